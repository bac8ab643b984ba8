// The one public entry to the server sync. A SyncEx owns one sync session; each
// server operation runs one conversation with a theme server on the calling thread,
// on a data manager instance of its own where the operation needs one.
//
// Errors: a sync error never leaves SyncEx. With a notification sink set it becomes
// one syncShowError notification (text, and the delivery code as value: the server's
// error number plus 10000, or the client's code) and the operation returns its
// neutral result; without a sink it is raised as QelErrDataMan with that code and
// text. Data-manager errors pass unchanged.
//
// Built so far: the account operations (CheckUserPW, CreateAccount), the theme list
// of a server (GetThemes), invitations (InviteUser) and the online key
// (GetOnlineKey). Publishing (PublishTheme) and the server search (FindZD) rest on
// the theme sync, which is not here yet: they raise QelErrDataMan 12049 (operation
// not supported) and change nothing.
#pragma once

#include <memory>

#include "kelmirshare/datamanager/PManHandler.h"
#include "kelmirshare/datamanager/Server.h"
#include "kelmirshare/sync/SyncNotify.h"
#include "platform/text/CString.h"

namespace QelDataMan {

class MArticleEnum;
class MSyncSession;
class MThemeEx;

class SyncEx {
 public:
  explicit SyncEx(const MManager* man = nullptr);
  virtual ~SyncEx();
  SyncEx(const SyncEx&) = delete;
  SyncEx& operator=(const SyncEx&) = delete;

  void SetNotify(ISyncNotify* sink);
  void Initialize(const MManager* man);
  void SetLanguage(const CString& language);

  // Completes the server address in place and returns it: an empty address becomes
  // the default server host; without "://" the scheme "https://" is put in front
  // ("http://" when the option "UseSSL" of section "Options" is 0); without a "/"
  // after the "://" the path "/kelmir" is appended.
  static CString GetHttpServer(CString& address);
  // The default server's full address.
  static CString GetHttpServer();
  // The host of the default theme server (a setting of the build).
  static CString GetDefaultServerHost();

  // Checks a login and password on the default server (a failure is an error).
  void CheckUserPW(const CString& email, const CString& password, bool passwordIsMD5);
  // Creates an account on the default server; refused over plain http (12520)
  // unless Options\UseSSL is 0.
  bool CreateAccount(const CString& email, const CString& name, const CString& password, const CString& alias,
                     bool passwordIsMD5);
  // The groups a server offers the user: "name\ttitle\n" per group. 12010 for a
  // server id without a row, before any connection.
  CString GetThemes(long serverId);
  // Invites people (logins separated by ";", "," or blanks) into the theme.
  void InviteUser(MThemeEx& theme, const CString& logins, const CString& message, const CString& language);
  // The online key of the current theme of the linked data manager; empty when the
  // server refused it.
  CString GetOnlineKey();

  // Not built yet: each raises 12049.
  void PublishTheme(MThemeEx& theme, const MServer& server, const CString& name);
  void FindZD(const CString& text, MArticleEnum& result, long findType);

 private:
  std::unique_ptr<MSyncSession> m_session;
};

}  // namespace QelDataMan
