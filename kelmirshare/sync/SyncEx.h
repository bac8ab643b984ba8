// The server synchronisation as far as the data store reaches it: the completion of
// a theme server's address, publishing a theme, inviting people to it, its online
// key and the server-side full-text search of the article collection.
//
// This build has no synchronisation with theme servers: every server request of
// SyncEx raises QelErrDataMan 12049 (operation not supported) with a text that says
// so, and changes nothing. Completing an address is plain text work and is done.
#pragma once

#include "kelmirshare/datamanager/PManHandler.h"
#include "kelmirshare/datamanager/Server.h"
#include "platform/text/CString.h"

namespace QelDataMan {

class MArticleEnum;
class MThemeEx;

class SyncEx : public MPManHandler {
 public:
  explicit SyncEx(const MManager* man = nullptr) : MPManHandler(man) {}
  virtual ~SyncEx() = default;

  // Completes the server address in place and returns it: an empty address becomes
  // the default server host; without "://" the scheme "https://" is put in front
  // ("http://" when the option "UseSSL" of section "Options" is 0); without a "/"
  // after the "://" the path "/kelmir" is appended.
  static CString GetHttpServer(CString& address);
  // The default server's full address.
  static CString GetHttpServer();
  // The host of the default theme server (a setting of the build).
  static CString GetDefaultServerHost();

  // Publishes the theme on the server under the name. Raises 12049.
  void PublishTheme(MThemeEx& theme, const MServer& server, const CString& name);
  // Sends one invitation to the theme per address (split at ";", "," and blanks).
  // Raises 12049.
  void InviteUser(MThemeEx& theme, const CString& addresses, const CString& text1, const CString& text2);
  // The online key of the current theme. Raises 12049.
  CString GetOnlineKey();
  // Asks the theme server of the current theme for a full-text search and fills the
  // enumerator with the articles of the hits (findType 8, or 9 with hit contexts).
  // Raises 12049.
  void FindZD(const CString& text, MArticleEnum& result, long findType);
};

}  // namespace QelDataMan
