// The identity of an account on a theme server: address, login and password digest.
#pragma once

#include "platform/text/CString.h"

namespace QelDataMan {

class CServIdent {
 public:
  const CString& GetServer() const { return m_server; }
  void SetServer(const CString& server) { m_server = server; }
  const CString& GetLogin() const { return m_login; }
  // Stores the login in lower case.
  void SetLogin(const CString& login) {
    m_login = login;
    m_login.MakeLower();
  }
  const CString& GetPassword() const { return m_password; }
  // Stores the text unchanged (a digest taken from a row stays a digest).
  void SetPassword(const CString& password) { m_password = password; }
  // Both unchanged; the login is not lower-cased.
  void SetLoginPass(const CString& login, const CString& password) {
    m_login = login;
    m_password = password;
  }
  bool IsEmptyLogin() const { return m_login.IsEmpty(); }

  CString m_server;
  CString m_login;
  CString m_password;
};

}  // namespace QelDataMan
