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

  // Publishes the theme as a new group on the server (its address and identity, the
  // group name), then runs its first sync; the caller's sink is back afterwards
  // however the call ends. A failed first sync raises QelErrDataMan with the last
  // error the sync reported.
  void PublishTheme(MThemeEx& theme, const MServer& server, const CString& name);
  // One sync of a theme with its server (the instance logged into the theme for the
  // time of it); false when it failed (reported to the sink), or QelErrDataMan 12505.
  bool SyncTheme(long themeId, SyncType type);
  // One article with the server (its changes, the server's changes).
  void SyncArticle(long themeId, long articleId);
  // Readies a theme the user joins (its own earlier role and change records go) and
  // runs its first sync; a failed first sync removes the theme again.
  void JoinTheme(long themeId);
  // Searches on the theme servers (find type 9: hits with their contexts), on the
  // linked instance: the current theme's server, else all servers of shared themes.
  // Hits are appended to result; an unreachable server gives none.
  void FindZD(const CString& text, MArticleEnum& result, long findType);
  // Sends the user's changed busy periods and working time to the default server
  // (force: also when nothing changed), on an instance of its own.
  void SyncOutlAppnts(bool force);

  // ---- Operations on one theme, each in the frame of RunThemeOperation ----
  // The editing right (master location) of an article: fetched (without its document
  // when onlyToken) and given back.
  void FetchMLoc(long themeId, long articleId, bool onlyToken);
  void ReleaseMLoc(long themeId, long articleId);
  // The document of an article into its local file; the second form returns the id
  // the download gave (the first field of the parameter block after the call).
  void GetDocument(long articleId, long themeId);
  long GetDocumentLinkPrav(long articleId, long themeId);
  // The article as the server holds it.
  void RestoreArticle(long themeId, long articleId);
  // The busy plans of members between two OLE dates.
  CString RequestOutlAppnts(long themeId, const CString& members, double from, double until);

  // The work of an operation on one theme, with the operation's own parameter block.
  using ThemeOperation = void (*)(MSyncSession& session, void* parameter);
  // The frame of the operations above: a fresh transport and data manager instance
  // logged into the theme; with forbiddenCheck, QelErrDataMan 12521 before any
  // contact when the theme forbids such access (theme setting 23); the session start,
  // the work, the Terminate, the log out and a pause of 500 ms. A fatal connection
  // failure while the relay was in use runs the whole frame once more without the
  // relay. A sync error leaves as QelErrDataMan with the delivery code, never through
  // the sink.
  void RunThemeOperation(long themeId, void* parameter, ThemeOperation operation, bool forbiddenCheck);

 private:
  std::unique_ptr<MSyncSession> m_session;
};

}  // namespace QelDataMan
