/*
 * Holds a conversation with a theme server: a session opens a transport, sends an Init that brings
 * back a session key and a challenge, and then sends numbered requests whose replies are read tag
 * by tag. A request runs in a fixed order: NewRequest writes the head, the caller writes its
 * command, Exchange sends it and reads the reply's key, and ReadStatus comes before the data. The
 * login, key, challenge and message number are session state shared by these steps, so requests
 * can't be nested or reordered. The steps of a theme sync build on the same cycle and keep their
 * own progress in numbered theme settings, in the theme's row and in the ModInfo change records. A
 * transport failure or a fatal status ends in an MSyncError, after an attempt to put back the
 * theme's last sync date.
 */
#include "kelmirshare/sync/SyncSession.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <utility>

#include "kelmirshare/datamanager/ArtPropValues.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/CredentialStore.h"
#include "kelmirshare/datamanager/Document.h"
#include "kelmirshare/datamanager/Statements.h"
#include "kelmirshare/find/QueryCodes.h"
#include "kelmirshare/find/QuerySql.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/services/KelmirWnds.h"
#include "kelmirshare/sync/SyncRows.h"
#include "kelmirshare/datamanager/Enumerators.h"
#include "kelmirshare/datamanager/MRecord.h"
#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/foundation/QelErrDataMan.h"
#include "kelmirshare/datamanager/Server.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/Base64.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/MD5.h"
#include "kelmirshare/foundation/OnWeb.h"
#include "kelmirshare/sync/SyncEx.h"
#include "kelmirshare/sync/SyncError.h"
#include "kelmirshare/sync/SyncText.h"
#include "platform/text/Codec.h"
#include "platform/time/Clock.h"

namespace QelDataMan {

namespace {

// 2007-06-06 00:00:00 as an OLE date: a clock before it cannot be right.
constexpr double kEarliestClock = 39239.0;
// ComputeAuth cuts the login to this many bytes, counted after the conversion to ANSI and not in
// characters.
constexpr size_t kMaxLoginBytes = 496;
// OLE dates of 1970-01-01 and 2038-01-01: a last sync outside is not sent.
constexpr double kOle1970 = 25569.0;
constexpr double kOle2038 = 50406.0;
// SendDeletionRound also reads this as its end mark: a batch smaller than this was the last one.
constexpr long kDeletionsPerRequest = 64;
// Roles below this id are the built-in roles every theme shares.
constexpr long kFirstOwnRole = 100;
// "The theme server's reply does not answer the request sent."
constexpr long kReplyOfAnotherSession = 12530;

// Where the stored account's digest lives in the credential store.
constexpr char16_t kAccountStore[] = u"(account)";
constexpr char16_t kAccountTable[] = u"Initial";
constexpr long kAccountRow = 1;

// Gives logins one normal form, so " User1 " and "user1" are the same account for the credential
// store, the account flows and the invitations.
CString TrimmedLower(const CString& text) {
  CString out = text;
  out.Trim();
  out.MakeLower();
  return out;
}

}  // namespace

// ---- The stored account ------------------------------------------------------------------

CString GetStoredAccountLogin() { return ReadAppString(u"Initial", u"UserID", u""); }

// Returns the letters of a digest, not the password as typed; ComputeAuth turns them back into 16
// bytes.
CString GetStoredAccountPassword() {
  const CString login = GetStoredAccountLogin();
  // A digest that older versions kept in the registry moves to the credential store.
  const CString old = ReadAppString(u"Initial", u"Serial", u"");
  if (!old.IsEmpty()) {
    // The store is written before the registry value is deleted: an interruption between the two
    // leaves the old value in place, and the next call moves it again.
    CCredentialStore::Write(kAccountStore, kAccountTable, kAccountRow, CString(), login, old);
    DeleteAppKey(u"Initial", u"Serial");
  }
  return CCredentialStore::Read(kAccountStore, kAccountTable, kAccountRow, CString(), login);
}

// The digest is filed under the normalised login, because GetStoredAccountPassword looks it up
// with the text it finds in UserID. Filing it under the login as typed would make it unfindable.
void SetStoredAccount(const CString& login, const CString& digest) {
  const CString stored = TrimmedLower(login);
  WriteAppString(u"Initial", u"UserID", stored.GetString());
  // An old registry digest left here would be moved over the new one by the next
  // GetStoredAccountPassword.
  DeleteAppKey(u"Initial", u"Serial");
  CCredentialStore::Write(kAccountStore, kAccountTable, kAccountRow, CString(), stored, digest);
}

// ---- The session ---------------------------------------------------------------------------

MSyncSession::MSyncSession(const MManager* man) : m_man(man), m_language(CStringResource(2058)) {}

MSyncSession::~MSyncSession() { CloseReceiving(false); }

// A sink that answers syncUserAbort only raises m_cancel. Nothing is thrown, so the running step
// goes on until some code looks at the flag.
void MSyncSession::Notify(VyxSyncNotifyCode code, const CString& text, long value) {
  if (!m_sink) return;
  long themeId = 0;
  try {
    if (m_man.IsPManSet() && m_man.GetPMan()->IsLoggedToTheme()) themeId = m_man.GetPMan()->GetCurrentThemeID();
  } catch (...) {
    // A notice must not fail because the current theme can't be asked for; it then goes out with
    // theme id 0.
    themeId = 0;
  }
  CSyncInfo info;
  info.Init(code, themeId, value, text);
  if (m_sink->ShowSyncInfo(info) == syncUserAbort) m_cancel = true;
}

// Lends a transport to the session for one block. The transport must be declared before the scope,
// as the flows below do: it is then destroyed after the scope has cleared the session's pointer. A
// timeout of 0 keeps the session's own; any other value holds until the scope ends.
TransportScope::TransportScope(MSyncSession& session, MSyncTransport& transport, long timeout)
    : m_session(session), m_oldTimeout(session.GetTimeout()) {
  m_session.SetTransport(&transport);
  if (timeout) m_session.SetTimeout(timeout);
  m_timeoutSet = timeout != 0;
}

TransportScope::~TransportScope() {
  m_session.SetTransport(nullptr);
  if (m_timeoutSet) m_session.SetTimeout(m_oldTimeout);
}

// Resets what belongs to one operation. The key, challenge and message number aren't touched here,
// since SendInit starts them anew, and m_syncType keeps its value as well.
void MSyncSession::BeginOperation() {
  m_cancel = false;
  m_relayUsed = false;
  m_relayGivenUp = false;
  m_mobility = false;
  m_initialSync = false;
  m_receiveFailed = false;
  m_fullResend = false;
  m_joining = false;
  m_changeFlags = 0;
  m_requestList.clear();
}

void MSyncSession::SyncProgress(VyxSyncNotifyCode code, long value, const CString& text) { Notify(code, text, value); }

// Sets the transport without a TransportScope, so that it stays in place for the requests that
// follow. The caller must keep it alive for that long and take it away again.
void MSyncSession::BeginSession(MSyncTransport& transport) {
  CString name;
  long themeId = 0;
  if (m_man.IsPManSet() && m_man.GetPMan()->IsLoggedToTheme()) {
    name = m_man.GetPMan()->GetCurrentTheme()->GetName();
    themeId = m_man.GetPMan()->GetCurrentThemeID();
  }
  Notify(syncShowThemeStart, name, themeId);
  SetTransport(&transport);
  PrepareLogin();
  Connect(2, true);
  SendInit(CString(), nullptr, CString(), false);
  Notify(syncShowSessionKey, m_sessionKey, 0);
}

// Looks for a login in three places and stops at the first that isn't empty: the current theme's
// user, the login kept for that theme's server, the stored account. Within a theme, m_ident is
// overwritten at once; outside one, a login the caller has already set is kept.
void MSyncSession::PrepareLogin() {
  // The sync dates in WriteSyncSetup come from this same clock, so a clock that is plainly wrong
  // stops the session before it can store or send one.
  if (kel::OleNowLocal() < kEarliestClock) throw MSyncError(12030L);
  if (m_man.IsPManSet() && m_man.GetPMan()->IsLoggedToTheme()) {
    const MTheme* theme = m_man.GetPMan()->GetCurrentTheme();
    m_ident.SetLoginPass(theme->GetUserID(), theme->GetPassword());
    if (m_ident.IsEmptyLogin()) {
      CServIdent server;
      server.SetServer(theme->GetServer());
      if (MServerCol(m_man.GetPMan()).FindLogin(server)) m_ident.SetLoginPass(server.GetLogin(), server.GetPassword());
    }
  }
  if (m_ident.IsEmptyLogin()) m_ident.SetLoginPass(GetStoredAccountLogin(), GetStoredAccountPassword());
}

// Theme setting 37 picks the address: 1 takes the one in setting 38, 0 allows the relay of the
// application options, and other values stay with the theme's own server. The relay also needs
// UseKeProxy switched on, setting 53 at 0 and m_relayGivenUp not raised. An address that comes out
// empty is filled in later by MakeServerUrl.
void MSyncSession::SelectServerAddress(const MTheme* theme, CString& address, CString& traceFolder,
                                       bool allowRedirect) {
  if (!theme) {
    address = m_ident.GetServer();
    traceFolder.Empty();
    return;
  }
  address = theme->GetServer();
  traceFolder = theme->GetThemeSysDir();
  if (!allowRedirect) return;
  const MManager* man = m_man.GetPMan();
  const long themeId = theme->GetThemeID();
  const long mode = man->GetThemeSettingTL(themeId, 37, 0);
  if (mode == 1) {
    address = man->GetThemeSettingT(themeId, 38);
  } else if (mode == 0 && !m_relayGivenUp && ReadAppLong(u"Options", u"UseKeProxy", 0) != 0 &&
             man->GetThemeSettingTL(themeId, 53, 0) == 0) {
    address = ReadAppString(u"Options", u"KeProxy", u"");
    m_relayUsed = true;
  }
}

// m_relayUsed is cleared first, so that afterwards it tells about this connection and not an
// earlier one.
void MSyncSession::Connect(int flags, bool allowRedirect) {
  m_relayUsed = false;
  const MTheme* theme = nullptr;
  if (m_man.IsPManSet() && m_man.GetPMan()->IsLoggedToTheme()) theme = m_man.GetPMan()->GetCurrentTheme();
  CString address, traceFolder;
  SelectServerAddress(theme, address, traceFolder, allowRedirect);
  OpenServer(flags, address, traceFolder);
}

void MSyncSession::MakeServerUrl(CString& address, const char16_t* path) {
  if (address.IsEmpty()) address = SyncEx::GetDefaultServerHost();
  int scheme = address.Find(u"://");
  if (scheme < 0) {
    address = KelmirOnWeb::GetWebScheme() + u"://" + address;
    scheme = address.Find(u"://");
  }
  // The search starts behind "://", or the slashes of the scheme would pass for a path and the
  // default path would never be added.
  if (address.Find(u'/', scheme + 3) < 0) address += path;
}

void MSyncSession::OpenServer(int flags, const CString& address, const CString& traceFolder) {
  CString url = address;
  MakeServerUrl(url, u"/kelmir/sync");
  // Bit 2 of the flags asks for the address to be shown: BeginSession passes 2, the short flows
  // pass 0 and connect silently.
  if ((flags & 2) && m_sink) {
    CString text;
    text.Format(12035u, url.GetString());
    Notify(syncShowText, text, 12035);
  }
  if (!m_transport->Open(url, m_timeout, traceFolder)) throw MSyncError(12507L, url.GetString());
}

// Proves knowledge of the password without sending it: Base64 of the MD5 over login, 16 digest
// bytes, challenge and message number as decimal text. The server has to arrive at the same bytes,
// so order, encodings and the cut of the login are part of the protocol. Message 12 adds the two
// characters "12", not a binary number.
std::string MSyncSession::ComputeAuth(const CString& login, const CString& passwordLetters,
                                      const std::string& challenge, long msgId) {
  std::string input = kel::Utf16ToAnsi(login.GetString());
  input.resize(std::min<size_t>(input.size(), kMaxLoginBytes));
  BYTE digest[16] = {};
  StringToBinary(kel::Utf16ToAnsi(passwordLetters.GetString()).c_str(), digest, 16);
  input.append(reinterpret_cast<const char*>(digest), 16);
  // The decoded challenge counts up to its first zero byte; bytes behind that don't enter the
  // hash.
  input.append(challenge.c_str(), std::strlen(challenge.c_str()));
  input += std::to_string(msgId);
  unsigned char auth[16];
  md5(input.data(), input.size(), auth);
  return Base64Encode(auth, 16);
}

// Starts a session in one of two ways. Without a password it names the login and receives a
// challenge, from which later requests compute their Auth. With a password it registers an
// account: the digest travels in the Init itself and the reply ends after the status, leaving
// m_challenge empty.
void MSyncSession::SendInit(const CString& displayName, const CString* password, const CString& invitationLogin,
                            bool passwordIsDigest) {
  // The old key must be gone before NewRequest: with an empty key it writes the version head
  // instead of key and Auth, and Exchange accepts whatever new key the reply brings.
  m_challenge.clear();
  m_sessionKey.Empty();
  m_transport->SetSessionKey(CString());
  m_serverVersion = 0;
  m_compression = false;
  // The Init itself carries no number, so the first request after it is message 1.
  m_msgId = 1;
  m_takenData.clear();
  const bool compression = ReadAppLong(u"Options", u"SyncCompression", 1) != 0;
  NewRequest();
  WriteTag(seInit, wtStart);
  WriteElementLong(seCmdID, 1);
  WriteElementText(seLogin, SyncUtf8(m_ident.GetLogin()));
  if (password) {
    // The text is either the letters of a digest, which are only converted, or the password as
    // typed, which is hashed here. Mixing up passwordIsDigest would register a digest that no
    // later login matches.
    const std::string ansi = kel::Utf16ToAnsi(password->GetString());
    BYTE digest[16] = {};
    if (passwordIsDigest)
      StringToBinary(ansi.c_str(), digest, 16);
    else
      md5(ansi.data(), ansi.size(), digest);
    WriteElementBinary16(seAuthInfo, digest);
    WriteElementText(seRealName, SyncUtf8(displayName));
    if (!invitationLogin.IsEmpty()) WriteElementText(seInvitationLogin, SyncUtf8(invitationLogin));
  }
  if (!m_language.IsEmpty()) WriteElementText(seLanguage, SyncUtf8(m_language));
  if (compression) WriteElementText(seCompression, "gzip");
  WriteElementText(seEncoding, "UTF-8");
  WriteTag(seInit, wtEnd);
  Exchange();
  // Compression starts after the Init exchange: the Init goes out uncompressed and names gzip, and
  // NewRequest uses the new value from the next request on.
  m_compression = compression;
  ReadStatus(true);
  if (password) {
    ReadTag(seEnd);
    return;
  }
  ReadTag(seChallenge);
  ReadText(seCmdID);
  m_challenge = ReadBase64();
  ReadTag(seEnd);
  // The reply may end right after the challenge, and then m_serverVersion stays 0. Otherwise one
  // more element follows: the server version, given as a date, or something else that is skipped.
  const MSyncOpenElement* next = ReadTag(seAny);
  if (next->number == seEnd) return;
  if (next->number == seServerVersion) {
    ReadText(seCmdID);
    CString text(kel::Utf8ToUtf16(ReadText(seAny)).c_str());
    text.Trim(u"\r\n ");
    m_serverVersion = CDateTime(text.GetString());
    ReadTag(seEnd);
  } else {
    ReadTag(seEnd);
  }
  ReadTag(seEnd);
}

// Starts a request and drops what was cached for the previous one, so server ids are looked up
// afresh. Without a session key, which means for an Init, the head holds versions; otherwise it
// holds key, message number and Auth.
void MSyncSession::NewRequest() {
  m_serverIds.clear();
  // -1 means not asked yet: ServerIdsHeld queries the database at its next call.
  m_serverIdsHeld = -1;
  m_lastDateText.clear();
  ResetCodec();
  m_statusAnswered = false;
  m_transport->OpenRequest(m_compression);
  // The message element stays open for the caller's commands; Exchange writes its end.
  WriteTag(seSVMessage, wtStart | wtKeepOpen);
  if (m_sessionKey.IsEmpty()) {
    WriteElementText(seSVMessageVersion, "1.0");
    WriteElementText(seClientVersion, kClientVersion);
    return;
  }
  m_transport->SetSessionKey(m_sessionKey);
  WriteElementText(seSessionKey, SyncUtf8(m_sessionKey));
  WriteElementLong(seMsgId, m_msgId);
  WriteElementText(seAuth, ComputeAuth(m_ident.GetLogin(), m_ident.GetPassword(), m_challenge, m_msgId));
  // The number is part of the Auth hash, so it moves on with each request of the session.
  // DropUnsentRequest steps it back when the request isn't sent after all.
  ++m_msgId;
}

// Gives back the number NewRequest took. If the unsent request was message 5, m_msgId stands at 6
// and returns to 5, so the server sees no gap. Call it at most once per dropped request. Without a
// session key no number was taken, and there is nothing to undo.
void MSyncSession::DropUnsentRequest() {
  if (!m_sessionKey.IsEmpty() && m_msgId > 1) --m_msgId;
}

// Sends the request and reads the reply as far as its session key. The rest of the reply is left
// for the caller, who must read it in the order the server wrote it, usually beginning with
// ReadStatus.
void MSyncSession::Exchange() {
  WriteTag(seSVMessage, wtEnd);
  // The key the request carried (none for a session's Init).
  const CString sentKey = m_sessionKey;
  try {
    m_transport->Transmit(*this);
  } catch (const MSyncError&) {
    RestoreLastSync();
    throw;
  }
  ReadTag(seSVMessage);
  const CString replyKey = ReadTextWide(seSessionKey);
  // Within a session a reply answers the request only with that session's key: a reply
  // of another conversation (replayed, or from a cache) is refused before anything of
  // it is applied. An empty key ends the session with the error the reply states.
  if (!sentKey.IsEmpty() && !replyKey.IsEmpty() && replyKey != sentKey) RefuseReply();
  // For an Init no key was sent, so this is where the new session gets its key. From now on
  // NewRequest writes the authenticated head.
  m_sessionKey = replyKey;
}

void MSyncSession::RefuseReply() {
  RestoreLastSync();
  throw MSyncError(kReplyOfAnotherSession);
}

// Reads what is left up to the end of the message. With statuses set, Status elements are passed
// over unread; any other element, or a status when they aren't allowed, refuses the reply.
void MSyncSession::ReadReplyEnd(bool statuses) {
  for (;;) {
    const MSyncOpenElement* element = ReadTag(seAny);
    if (element->number == seEnd) return;
    if (!statuses || element->number != seStatus) RefuseReply();
    // A status here closes the conversation (a session the server no longer knows
    // after an error already reported): nothing of it is applied or raised again.
    ReadTag(seEnd);
  }
}

// Leaves the Data element open: the caller writes the content and its end tag.
void MSyncSession::OpenCommandData(long command) {
  WriteTag(seData, wtStart);
  WriteElementLong(seCmdID, command);
  m_statusAnswered = true;
}

// Code 0 is success, 1 means that single items were refused and the request otherwise went
// through, and 2 throws from RaiseServerError. Pass false if the caller has already read the
// Status tag.
short MSyncSession::ReadStatus(bool expectStatus) {
  if (expectStatus) ReadTag(seStatus);
  const short code = static_cast<short>(ReadLong(seCode));
  if (code == 0)
    ReadTag(seEnd);
  else if (code == 1)
    ReadItemErrors();
  else if (code == 2)
    RaiseServerError();
  // The server has answered, so the sync date that WriteSyncSetup set now stands. A failure later
  // in the session finds nothing pending in RestoreLastSync. Code 2 doesn't get here, because it
  // throws after restoring.
  m_pendingLastSync.Empty();
  return code;
}

// Walks through groups of entity type, id, reason and error number until the end tag. What becomes
// of a refusal depends on the command it answers: 10000 keeps the reason on the article, 10004 and
// 10007 record it as an item error. A refusal that none of these handled is shown as a warning.
void MSyncSession::ReadItemErrors() {
  const long command = ReadLong(seCmdID);
  const bool inTheme = m_man.IsPManSet() && m_man.GetPMan()->IsLoggedToTheme();
  for (;;) {
    const MSyncOpenElement* element = ReadTag(seAny);
    if (element->number == seEnd) break;
    if (element->number != seEntityType)
      throw MSyncError(12501L, u"EntityType", kel::AnsiToUtf16(ElementName(element->number)).c_str());
    const long entType = std::strtol(ReadCurrentText().c_str(), nullptr, 10);
    const long id = ReadLong(seID);
    const CString reason = ReadTextWide(seReason);
    const long errNo = ReadLong(seErrNo);
    bool handled = false;
    if (inTheme && command == 10000) {
      // The master location refused: the reason is kept on the article.
      if (entType == entArticle && id > 0 && errNo != 0) {
        const MManager* man = m_man.GetPMan();
        MArticleEx article(man);
        // The id in the reply is the server's; the article has to be found under its local one.
        if (MArticleCol(man).Read(LocalId(man->GetCurrentThemeID(), id, entArticle), article)) {
          article.PutValue(0x10010, reason);
          article.UpdateProps();
          article.SetFileReadOnlyFlag();
          handled = true;
        }
      }
    } else if (inTheme && command == 10004) {
      if (m_sentRows) {
        // A refused row leaves the list of sent rows, so that it no longer counts as sent. An
        // error on local info is filed under the article, the type its row has in that list.
        const long type = entType == entLocalInfo ? static_cast<long>(entArticle) : entType;
        std::erase_if(*m_sentRows, [&](const SentRow& r) {
          return r.entId == id && r.modType == modifyCreated && r.entType == type;
        });
      }
      handled = RecordItemError(entType, id, reason);
    } else if (inTheme && command == 10007) {
      // A refused deletion keeps its record, to be sent again.
      m_refusedDeletions.emplace_back(entType, id);
      handled = RecordItemError(entType, id, reason);
    }
    // Error 199 on the theme itself, with either sign, goes its own way: it raises setting 68,
    // unless setting 43 is 1, and is shown only while joining. In an ordinary sync it therefore
    // passes silently, with the setting as its trace until PrepareThemeSync clears it.
    const bool themeError = (errNo == 199 || errNo == -199) && entType == entTheme;
    if (themeError && inTheme && m_man.GetPMan()->GetThemeSettingL(43, 0) != 1)
      m_man.GetPMan()->PutThemeSetting(68, 1L);
    if (themeError ? m_joining : !handled) {
      CString item, text;
      item.Format(12516u, reason.GetString());
      text.Format(12034u, item.GetString(), static_cast<int>(errNo));
      Notify(syncShowWarning, text, errNo);
    }
  }
}

// Always ends in an exception. Before that it stores what the error means for the next sync, and
// the sign of the number doesn't matter there: 118, 130 and 325 stop the automatic sync, while 124
// and 12345 request a full one through setting 23, which SendSyncSetup reads.
void MSyncSession::RaiseServerError() {
  const CString reason = ReadTextWide(seReason);
  const long errNo = ReadLong(seErrNo);
  if (m_man.IsPManSet() && m_man.GetPMan()->IsLoggedToTheme()) {
    const MManager* man = m_man.GetPMan();
    const long number = errNo < 0 ? -errNo : errNo;
    if (number == 118 || number == 130 || number == 325) DisableAutoSync();
    if (number == 124 || number == 12345) man->PutThemeSetting(23, 1L);
    if (number == 325) {
      MTheme* theme = man->GetCurrentTheme();
      theme->AddFlags(0x2);
      theme->Update();
    }
  }
  RestoreLastSync();
  MSyncError error(12506L, reason.GetString());
  // The error keeps the server's number with its original sign, unlike the absolute value used for
  // the tests above.
  error.SetServerCode(errNo);
  throw error;
}

// Ends the session. If the server's last reply carried a command of its own, its id is passed in
// and acknowledged first; 0 means there is nothing to acknowledge.
void MSyncSession::SendTerminate(long statusCmdId) {
  NewRequest();
  if (statusCmdId != 0) {
    WriteTag(seStatus, wtStart);
    WriteElementLong(seCode, 0);
    WriteElementLong(seCmdID, statusCmdId);
    WriteTag(seStatus, wtEnd);
  }
  WriteTag(seTerminate, wtStart);
  WriteElementLong(seCmdID, 1);
  WriteElementText(seReason, "OK");
  WriteTag(seTerminate, wtEnd);
  Exchange();
  ReadReplyEnd(true);
}

// ---- Flows -------------------------------------------------------------------------------

CString MSyncSession::ListServerThemes(const MServerBinder& server) {
  m_ident.SetServer(server.GetServer());
  m_ident.SetLoginPass(server.GetLogin(), server.GetPassword());
  PrepareLogin();
  MSyncTransport transport;
  // The scope limits this flow to a timeout of 30000 and gives the session its previous one back,
  // also when a step throws.
  TransportScope scope(*this, transport, 30000);
  Connect(0, true);
  SendInit(CString(), nullptr, CString(), false);
  NewRequest();
  WriteTag(seUnconnected, wtStart);
  WriteElementLong(seCmdID, 1);
  WriteTag(seUnconnected, wtEnd);
  Exchange();
  ReadStatus(true);
  ReadTag(seData);
  const long command = ReadLong(seCmdID);
  // Each theme becomes one line of name, tab and title, as in "plans\tOur plans\n". The parts are
  // added as they are read, so the format relies on the server sending the name before the title.
  CString list;
  while (ReadTag(seAny)->number != seEnd) {
    for (;;) {
      const MSyncOpenElement* child = ReadTag(seAny);
      if (child->number == seEnd) break;
      if (child->number == seGroupName) {
        list += CString(kel::Utf8ToUtf16(ReadCurrentText()).c_str()) + u"\t";
      } else if (child->number == seGroupTitle) {
        list += CString(kel::Utf8ToUtf16(ReadCurrentText()).c_str()) + u"\n";
      } else {
        ReadTag(seEnd);
      }
    }
  }
  ReadTag(seEnd);
  SendTerminate(command);
  return list;
}

// The Init with the password is the whole registration: a refusal throws from it, so the method
// either returns true or doesn't return. m_ident gets an empty password because the digest goes in
// the Init.
bool MSyncSession::CreateServerAccount(const CString& login, const CString& displayName, const CString& password,
                                       const CString& alias, bool passwordIsDigest) {
  m_ident.SetLoginPass(TrimmedLower(login), CString());
  if (m_man.IsPManSet()) {
    MServerEx server(m_man.GetPMan());
    if (MServerCol(m_man.GetPMan()).Read(m_man.GetPMan()->GetDefServer(), server)) m_ident.SetServer(server.GetServer());
  }
  // The Init of an account carries the password digest itself: never in the clear,
  // unless the user switched encryption off.
  CString url = m_ident.GetServer();
  MakeServerUrl(url, u"/kelmir/sync");
  if (url.Left(7).CompareNoCase(u"http://") == 0 && KelmirOnWeb::GetWebScheme().CompareNoCase(u"https") == 0)
    throw MSyncError(12520L);
  MSyncTransport transport;
  TransportScope scope(*this, transport, 0);
  Connect(0, true);
  SendInit(displayName, &password, alias, passwordIsDigest);
  return true;
}

// Returns normally if the server accepts the login and throws otherwise. PrepareLogin is left out
// on purpose: within a theme it would replace the login under test with the theme's own.
void MSyncSession::CheckServerLogin(const CString& login, const CString& password, bool passwordIsDigest) {
  // m_ident holds digest letters, the form ComputeAuth expects, so a typed password is converted
  // here first.
  m_ident.SetLoginPass(TrimmedLower(login), passwordIsDigest ? password : PasswordToString(password.GetString()));
  if (m_man.IsPManSet()) {
    MServerEx server(m_man.GetPMan());
    if (MServerCol(m_man.GetPMan()).Read(m_man.GetPMan()->GetDefServer(), server)) m_ident.SetServer(server.GetServer());
  }
  MSyncTransport transport;
  TransportScope scope(*this, transport, 0);
  Connect(0, true);
  SendInit(CString(), nullptr, CString(), false);
  // The Init named the login alone. This empty command is the first request whose Auth depends on
  // the password, so its status is the actual answer.
  NewRequest();
  WriteTag(seNop, wtStart);
  WriteElementLong(seCmdID, 1);
  WriteTag(seNop, wtEnd);
  Exchange();
  ReadStatus(true);
  ReadTag(seEnd);
  SendTerminate(0);
}

void MSyncSession::CreateServerGroup() {
  const MManager* man = m_man.GetPMan();
  MTheme* theme = man->GetCurrentTheme();
  MModInfo::DeleteModinfo(man, theme->GetThemeID(), entTheme, modifyCreated);
  PrepareLogin();
  MSyncTransport transport;
  TransportScope scope(*this, transport, 0);
  Connect(0, true);
  SendInit(CString(), nullptr, CString(), false);
  // The role and its record are read before anything of the group is sent.
  const long roleId = theme->GetCurrentRoleID();
  MRoleEx role(man);
  role.Initialize(roleId);
  // The role is read back and its id compared, because Initialize doesn't report here whether the
  // row exists.
  if (roleId <= 0 || role.GetRoleID() != roleId)
    throw KelmirShare::QelErrDataMan(12010, static_cast<const _com_error*>(nullptr), u"Role", static_cast<int>(roleId));
  MModInfo record(man);
  // The role's creation record supplies the GUID under which the server will know the role.
  if (!record.Read(roleId, entRole, modifyCreated, false))
    throw KelmirShare::QelErrDataMan(12010, static_cast<const _com_error*>(nullptr), u"ModInfo",
                                     static_cast<int>(roleId));
  NewRequest();
  WriteTag(seCreateGroup, wtStart);
  WriteElementLong(seCmdID, 1);
  WriteElementText(seGroupName, SyncUtf8(theme->GetName()));
  WriteElementText(seGroupTitle, SyncUtf8(theme->GetTitle()));
  WriteElementText(seRoleGUID, SyncUtf8(GuidToBase64(record.GUIDValue)));
  WriteElementText(seRoleName, SyncUtf8(role.GetName()));
  WriteElementText(seRoleDescription, SyncUtf8(role.GetDescription()));
  const GUID groupRole = NewGuid();
  WriteElementText(seGroupRoleGUID, SyncUtf8(GuidToBase64(groupRole)));
  // The same value goes to the theme object and into the request, so both sides agree on the
  // flags. The row is written by Update() at the end, which a failed transmission or a fatal
  // status never reaches.
  const long flags = static_cast<long>(theme->GetFlags()) | gfInherit;
  theme->SetFlags(flags);
  WriteElementLong(seGroupFlags, flags);
  WriteTag(seCreateGroup, wtEnd);
  Exchange();
  ReadStatus(true);
  ReadTag(seEnd);
  SendTerminate(0);
  theme->SetDoSync(true);
  // SetType takes the whole value: bits the theme had before are dropped and these two remain.
  theme->SetType(stMobility | stIsRoleAdmin);
  theme->Update();
}

// Puts all invitations into one request, one Invite per login, and reads a single status for them.
void MSyncSession::InviteToTheme(const MThemeBinder& theme, const CString& logins, const CString& message,
                                 const CString& language) {
  PrepareLogin();
  MSyncTransport transport;
  TransportScope scope(*this, transport, 0);
  Connect(0, true);
  SendInit(CString(), nullptr, CString(), false);
  NewRequest();
  long n = 0;
  const std::u16string all(logins.GetString());
  size_t pos = 0;
  // The list "A; b" splits into "a", an empty piece between the separators, and "b". Empty pieces
  // are skipped before the counter moves, so the command ids are 1 and 2 without a gap. At the end
  // of the text pos becomes size + 1, which ends the loop.
  while (pos <= all.size()) {
    size_t end = all.find_first_of(u";, ", pos);
    if (end == std::u16string::npos) end = all.size();
    const CString one = TrimmedLower(CString(all.substr(pos, end - pos).c_str()));
    pos = end + 1;
    if (one.IsEmpty()) continue;
    WriteTag(seInvite, wtStart);
    WriteElementLong(seCmdID, ++n);
    WriteElementText(seGroupName, SyncUtf8(theme.GetName()));
    WriteElementText(seLogin, SyncUtf8(one));
    WriteElementWide(seMessage, message);
    WriteElementText(seLanguage, SyncUtf8(language));
    WriteTag(seInvite, wtEnd);
  }
  Exchange();
  ReadStatus(true);
  ReadTag(seEnd);
  SendTerminate(0);
}

CString MSyncSession::FetchOnlineKey() {
  PrepareLogin();
  MSyncTransport transport;
  TransportScope scope(*this, transport, 20000);
  // This request goes straight to the theme's server: with false, SelectServerAddress looks at
  // neither the alternative address nor the relay.
  Connect(0, false);
  SendInit(CString(), nullptr, CString(), false);
  NewRequest();
  WriteTag(seGetKey, wtStart);
  WriteElementLong(seCmdID, 1);
  // Without a current theme this fails (12045) before anything more is sent.
  WriteElementText(seTheme, SyncUtf8(m_man.GetPMan()->GetCurrentTheme()->GetName()));
  WriteTag(seGetKey, wtEnd);
  Exchange();
  CString key;
  // The key is read only after status 0. With refused items the method still ends the session in
  // order and returns an empty text.
  if (ReadStatus(true) == 0) {
    ReadTag(seGetKey);
    ReadText(seCmdID);
    key = ReadTextWide(seAuth);
    ReadTag(seEnd);
  }
  ReadTag(seEnd);
  SendTerminate(0);
  return key;
}

// ---- Steps of the theme sync -----------------------------------------------------------------

long MSyncSession::ServerId(long localId, VyxEntityType type) {
  // A row can have different ids here and on the server, and its creation record then holds the
  // server's in ModSyncID. A local 500 with ModSyncID 812 gives 812; without one, 500 serves on
  // both sides.
  if (localId == 0) return 0;
  const auto known = m_serverIds.find({static_cast<long>(type), localId});
  if (known != m_serverIds.end()) return known->second;
  if (!ServerIdsHeld()) return localId;
  const MManager* man = m_man.GetPMan();
  MRecord rec(DatabaseOf(man));
  long id = localId;
  if (rec.ExecQuery(67, man->GetCurrentThemeID(), static_cast<long>(modifyCreated), localId, static_cast<long>(type))) {
    const long syncId = rec.GetLong(u"ModSyncID");
    if (syncId > 0) id = syncId;
  }
  // The fallback is cached too, so a row without a server id costs one query per request and not
  // one per mention.
  m_serverIds.emplace(std::make_pair(static_cast<long>(type), localId), id);
  return id;
}

// The reverse of ServerId, without a cache. A theme marked stNoSyncID uses the server's ids as its
// own, so there is nothing to translate. An id without a matching record comes back unchanged.
long MSyncSession::LocalId(long themeId, long serverId, VyxEntityType type) {
  if (serverId == 0 || themeId == 0) return 0;
  const MManager* man = m_man.GetPMan();
  if (man->IsLoggedToTheme() && (man->GetCurrentTheme()->GetType() & stNoSyncID)) return serverId;
  if (!ServerIdsHeld()) return serverId;
  MRecord rec(DatabaseOf(man));
  if (rec.ExecQuery(96, themeId, serverId, static_cast<long>(modifyCreated), static_cast<long>(type)))
    return rec.GetLong(u"ModEntID");
  return serverId;
}

// Does for change records what LocalId does for entities: the id translated is the record's own
// ModID, and ModType>1 leaves the creation records out.
long MSyncSession::LocalChangeRecordId(long themeId, long serverId) {
  if (!ServerIdsHeld()) return serverId;
  using kel::dao::Value;
  MRecord rec(DatabaseOf(m_man.GetPMan()));
  return rec.ExecQuery(BoundSql{u"SELECT ModID FROM ModInfo WHERE ModThemeID=? AND ModSyncID=? AND ModType>1",
                                {Value::Long(static_cast<int32_t>(themeId)), Value::Long(static_cast<int32_t>(serverId))}})
             ? rec.GetLong(0)
             : serverId;
}

// Answers from one query per request whether any server id is stored at all. Where none is, the
// translations above return their input without touching the database.
bool MSyncSession::ServerIdsHeld() {
  if (m_serverIdsHeld < 0) {
    // (The index of the column holds only the rows that have one.)
    MRecord rec(DatabaseOf(m_man.GetPMan()));
    m_serverIdsHeld = rec.ExecQuery(CString(u"SELECT TOP 1 ModID FROM ModInfo WHERE ModSyncID IS NOT NULL")) ? 1 : 0;
  }
  return m_serverIdsHeld != 0;
}

// Remembers the last date converted, since runs of equal dates would otherwise be parsed again and
// again. An empty text gives 0 and leaves the remembered pair alone.
double MSyncSession::LocalDate(const std::string& text) {
  if (text.empty()) return 0;
  if (text != m_lastDateText) {
    m_lastDate = CDateTimeISO::ToLocal(SyncWide(text).GetString());
    m_lastDateText = text;
  }
  return m_lastDate;
}

// Clears what the previous sync left behind before a new one starts: the theme error mark (68),
// the stored error texts and the count of fetched items (70). Setting 55 counts the syncs started.
void MSyncSession::PrepareThemeSync() {
  const MManager* man = m_man.GetPMan();
  man->PutThemeSetting(68, 0L);
  MRecord(DatabaseOf(man)).ExecuteStat(49, man->GetCurrentThemeID(), kPropSyncErrorText, CString());
  man->PutThemeSetting(55, man->GetThemeSettingL(55, 0) + 1);
  man->PutThemeSetting(70, 0L);
}

// The theme's instance GUID is made on first use and stored at once, so that later syncs present
// the same one.
CString MSyncSession::ThemeInstanceText() {
  MTheme* theme = m_man.GetPMan()->GetCurrentTheme();
  if (*theme->GetInstGUIDP() == GUID{}) {
    *theme->GetInstGUIDP() = NewGuid();
    theme->Update();
  }
  return StringFromGuid(theme->GetInstGUID());
}

// Leaves SyncSetup open, because SendSyncSetup may still add FullSync before it closes the
// element.
void MSyncSession::WriteSyncSetup() {
  MTheme* theme = m_man.GetPMan()->GetCurrentTheme();
  WriteTag(seSyncSetup, wtStart);
  WriteElementLong(seCmdID, 1);
  WriteElementText(seSVGroup, SyncUtf8(theme->GetName()));
  m_pendingLastSync.Empty();
  const double last = theme->GetLastSyncDate();
  if (last > kOle1970 && last < kOle2038) {
    // The previous date is kept as text until the server has answered. If there was none in range,
    // nothing is pending and RestoreLastSync does nothing.
    m_pendingLastSync = CDateTimeISO(last).FormatISO();
    WriteElementText(seLastSync, SyncUtf8(m_pendingLastSync));
  }
  const double now = kel::OleNowLocal();
  WriteElementText(seNextSync, SyncUtf8(CDateTimeISO(now).FormatISO()));
  // The theme takes the very moment sent as NextSync, so both sides start the next sync from the
  // same point. It is set before the reply is known, hence the pending copy above.
  theme->SetLastSyncDate(now);
  WriteElementText(seRoleElement, "Unknown");
  WriteElementText(seThemeInstance, SyncUtf8(ThemeInstanceText()));
  WriteElementText(seDBInstance, SyncUtf8(MRegSetting::SyncDBInstance()));
  if (ReadAppLong(u"Options", u"SyncHistoryNew", 1) != 0) WriteElementLong(seSendHistory, 1);
}

void MSyncSession::SendSyncSetup() {
  const MManager* man = m_man.GetPMan();
  NewRequest();
  WriteSyncSetup();
  m_joining = man->GetThemeSettingL(72, 0) != 0;
  // Setting 23 is 1 while a full sync is requested and 2 once the server has taken the request.
  // Both make this a full resend, but only 1 sends FullSync. If the exchange throws, the 1 stays
  // and the next sync asks again.
  const long fullSync = man->GetThemeSettingL(23, 0);
  m_fullResend = fullSync == 1 || fullSync == 2;
  if (fullSync == 1) WriteElementText(seFullSync, "1");
  WriteTag(seSyncSetup, wtEnd);
  Exchange();
  ReadStatus(true);
  if (fullSync == 1) {
    man->PutThemeSetting(23, 2L);
    man->PutThemeSetting(54, CDateTimeISO(kel::OleNowLocal()).FormatISO());
  }
  m_requestList.clear();
  ReadTag(seSyncSetup);
  for (;;) {
    const MSyncOpenElement* child = ReadTag(seAny);
    if (child->number == seEnd) break;
    if (child->number == seDocOrder) {
      const long id = std::strtol(ReadCurrentText().c_str(), nullptr, 10);
      // Text that isn't a number converts to 0 and is dropped here.
      if (id > 0) m_requestList.emplace_back(1, id);
    } else {
      ReadTag(seEnd);
    }
  }
  ReadTag(seEnd);
  m_initialSync = m_initialSync || m_fullResend || m_joining;
}

// Writes the element whole or in parts: 3 gives all of it, 1 opens it with the theme's data and
// leaves it open, 2 writes just the end tag, and 0 opens it with the command id alone.
void MSyncSession::WriteQuickSetup(int flags) {
  if (flags & 1 || !(flags & 2)) {
    WriteTag(seQuickSetup, wtStart);
    WriteElementLong(seCmdID, 1);
  }
  if (flags & 1) {
    WriteElementText(seSVGroup, SyncUtf8(m_man.GetPMan()->GetCurrentTheme()->GetName()));
    WriteElementText(seRoleElement, "Unknown");
    WriteElementText(seThemeInstance, SyncUtf8(ThemeInstanceText()));
    WriteElementText(seDBInstance, SyncUtf8(MRegSetting::SyncDBInstance()));
  }
  if (flags & 2) WriteTag(seQuickSetup, wtEnd);
}

void MSyncSession::WriteEntityOrder(long articleId) {
  WriteTag(seEntityOrder, wtStart);
  WriteElementLong(seEntityType, entArticle);
  WriteLong(ServerId(articleId, entArticle));
  WriteTag(seEntityOrder, wtEnd);
}

// Sends the deletions that one stored statement lists, in batches, reading the list again for each
// batch. With 150 records and no refusals the batches are 64, 64 and 22, and the short one ends
// the round. With exactly 64, a second read finds nothing and returns.
void MSyncSession::SendDeletionRound(int statement) {
  const MManager* man = m_man.GetPMan();
  const long themeId = man->GetCurrentThemeID();
  // Each of the lists takes records of deleted rows alone: without any in the
  // database, its walk over the theme's records (one for each part of it) is spared.
  // One read that stops at the first such record.
  if (!MRecord(DatabaseOf(man)).ExecQueryForward(
          BoundSql{u"SELECT ModID FROM ModInfo WHERE ModDelete IS NOT NULL", {}}))
    return;
  // Records the server refused stay in the table: each is sent once per round.
  std::set<long> seen;
  for (;;) {
    MRecord rec(DatabaseOf(man));
    // Statement 82 takes the theme id once, the other lists take it six times.
    const bool any = statement == 82 ? rec.ExecQuery(statement, themeId)
                                     : rec.ExecQuery(statement, themeId, themeId, themeId, themeId, themeId, themeId);
    if (!any) return;
    std::vector<MModInfoBinder> sent;
    do {
      MModInfoBinder row;
      rec.BindGet(row.GetBindData(), MModInfoBinder::GetBindMap());
      // If 10 of the first 64 were refused, the next read lists them again; they are already in
      // the set, so the batch fills with new ones and the round can't go on for ever.
      if (seen.insert(row.ModID).second) sent.push_back(row);
    } while (static_cast<long>(sent.size()) < kDeletionsPerRequest && rec.MoveNext());
    if (sent.empty()) return;
    NewRequest();
    WriteTag(seData, wtStart);
    WriteElementLong(seCmdID, 10007);
    for (const MModInfoBinder& row : sent) {
      WriteTag(seDelete, wtStart);
      // A creation record stands for the entity, so its type is sent. Any other record means that
      // the change record itself was deleted, which goes out as entModInfo.
      WriteElementLong(seEntityType, row.ModType == modifyCreated ? static_cast<long>(row.ModEntType) : static_cast<long>(entModInfo));
      WriteElementLong(seID, row.GetSyncID());
      WriteElementDate(seLastMod, row.ModDelete);
      WriteElementLong(seModifier, ServerId(row.ModUpdator, entRole));
      WriteTag(seDelete, wtEnd);
    }
    rec.CloseRecordset();
    WriteTag(seData, wtEnd);
    // The records of the rows sent go, also after a fatal answer; a deletion the
    // server refused by item keeps its record, so it is sent again.
    m_refusedDeletions.clear();
    struct Forget {
      const MManager* man;
      long themeId;
      const std::vector<MModInfoBinder>& rows;
      const std::vector<std::pair<long, long>>& refused;
      // Runs when the pass ends, after ReadStatus has filled the list of refusals and before the
      // list is read again. It holds references, so it must be declared after the vector it points
      // to.
      ~Forget() {
        MRecord del(DatabaseOf(man));
        for (const MModInfoBinder& r : rows) {
          // The type is derived exactly as in the request, because refusals come back as the pair
          // of type and id that was sent there.
          const long type = r.ModType == modifyCreated ? static_cast<long>(r.ModEntType) : static_cast<long>(entModInfo);
          if (std::find(refused.begin(), refused.end(), std::pair<long, long>(type, r.GetSyncID())) != refused.end())
            continue;
          del.ExecuteStat(68, themeId, static_cast<long>(r.ModType), static_cast<long>(r.ModEntID),
                          static_cast<long>(r.ModEntType));
        }
      }
    } forget{man, themeId, sent, m_refusedDeletions};
    Exchange();
    const short code = ReadStatus(true);
    ReadTag(seEnd);
    if (code == 0) Notify(syncShowSentEnt, CString(), static_cast<long>(sent.size()));
    if (static_cast<long>(sent.size()) < kDeletionsPerRequest) return;
  }
}

void MSyncSession::SendAllDeletions() { SendDeletionRound(80); }
void MSyncSession::SendDeletionsWithoutAssignments() { SendDeletionRound(81); }
void MSyncSession::SendAssignmentDeletions() { SendDeletionRound(82); }

// Makes the theme ready to send everything again. With stNoSyncID set, LocalId takes the server's
// ids as local ones from here on; the row is written only if the bit was missing.
void MSyncSession::PrepareFullResend() {
  const MManager* man = m_man.GetPMan();
  MTheme* theme = man->GetCurrentTheme();
  const long themeId = theme->GetThemeID();
  MRecord rec(DatabaseOf(man));
  rec.ExecuteStat(97, themeId);
  if (!(theme->GetType() & stNoSyncID)) {
    theme->SetType(static_cast<long>(theme->GetType()) | stNoSyncID);
    theme->Update();
  }
  rec.ExecuteStat(24, 0L, themeId, 3L);
  rec.ExecuteStat(25, 2L, themeId, CString(m_mobility ? u"ArtShareType IN (10, 11, 12)" : u"ArtShareType IN (10, 11)"));
}

namespace {

// The role ids of a list as a comma-separated list of numbers: whatever else the text
// holds never reaches the SQL.
CString RoleIdList(const CString& text) {
  // Takes each run of digits as one id and everything else as a separator: "12; x7" gives "12,7".
  // Text without digits gives an empty list, and the caller then skips its statement.
  CString list;
  const std::string all = text.ToUtf8();
  size_t i = 0;
  while (i < all.size()) {
    if (!std::isdigit(static_cast<unsigned char>(all[i]))) {
      ++i;
      continue;
    }
    long id = 0;
    // Stops after at most nine significant digits, so the number fits an int: "1234567890123"
    // becomes 123456789. The loop below then swallows the remaining digits, which would otherwise
    // turn into a second id.
    while (i < all.size() && std::isdigit(static_cast<unsigned char>(all[i])) && id < 100000000)
      id = id * 10 + (all[i++] - '0');
    while (i < all.size() && std::isdigit(static_cast<unsigned char>(all[i]))) ++i;
    if (!list.IsEmpty()) list += u",";
    list += sitoa(static_cast<int>(id));
  }
  return list;
}

}  // namespace

void MSyncSession::MarkDocumentsForDownload() {
  constexpr long kPropDocumentRetries = 0x1001F;
  const MManager* man = m_man.GetPMan();
  const long themeId = man->GetCurrentThemeID();
  MRecord rec(DatabaseOf(man));
  // Fetching everything makes the narrower rules below pointless. Those add up: size limit,
  // current role and listed roles each mark documents on their own.
  if (m_syncType == stGetAll || man->GetThemeSettingL(8, 0) != 0) {
    rec.ExecuteStat(58, themeId, kPropDocumentRetries);
    return;
  }
  // The product is formed in 64 bits and capped afterwards. A setting of 2000000 gives 2048000000
  // and passes, while 3000000 gives 3072000000 and is cut to 0x7FFFFFFF.
  const long long bytes = static_cast<long long>(man->GetThemeSettingL(10, 0)) * 1024;
  if (bytes > 0)
    rec.Execute(FormatStatement(58, {themeId, kPropDocumentRetries}) +
                FormatStatement(59, {static_cast<long>(std::min<long long>(bytes, 0x7FFFFFFF))}));
  if (man->GetThemeSettingL(9, 0) != 0)
    rec.ExecuteStat(61, themeId, man->GetCurrentTheme()->GetCurrentRoleID(), kPropDocumentRetries);
  const CString roles = RoleIdList(man->GetThemeSetting(11));
  if (!roles.IsEmpty()) rec.ExecuteStat(60, themeId, roles, kPropDocumentRetries);
}

// Switches the interval off by its sign and so keeps its value: 60 becomes -60. A value that isn't
// positive is left alone, so a second call doesn't switch it on again.
void MSyncSession::DisableAutoSync() {
  const MManager* man = m_man.GetPMan();
  const long interval = man->GetThemeSettingL(19, 0);
  if (interval > 0) man->PutThemeSetting(19, -interval);
}

// Takes back the date WriteSyncSetup set, so that the next sync covers the failed period again.
// The pending text is cleared first, which makes a repeated call harmless.
void MSyncSession::RestoreLastSync() {
  if (m_pendingLastSync.IsEmpty()) return;
  const CString previous = m_pendingLastSync;
  m_pendingLastSync.Empty();
  if (!m_man.IsPManSet() || !m_man.GetPMan()->IsLoggedToTheme()) return;
  MTheme* theme = m_man.GetPMan()->GetCurrentTheme();
  // 1/144 of a day is ten minutes. A failure four minutes after the setup restores the old date;
  // after fifteen minutes the theme's date no longer counts as the one just set, and it stays.
  if (kel::OleNowLocal() - theme->GetLastSyncDate() < 1.0 / 144) theme->SetLastSyncDate(CDateTimeISO(previous.GetString()));
}

// ---- The theme's own bookkeeping after a sync -----------------------------------------------

namespace {

// The rows of a stored query code of the theme ("Empty" counts none).
long CountCodeRows(const MManager* man, long code, long kinds, long themeId) {
  const CString sql = QueryCodeCountSQL(man, code, kinds, themeId);
  if (sql.IsEmpty() || sql == EmptyQueryText()) return 0;
  MRecord rec(DatabaseOf(man));
  return rec.ExecQuery(u"SELECT COUNT(*) FROM (" + sql + u")") ? rec.GetLong(0) : 0;
}

bool CodeHasRows(const MManager* man, long code, long themeId) {
  const CString sql = QueryCodeToSQL(man, code, 0, themeId);
  if (sql.IsEmpty() || sql == EmptyQueryText()) return false;
  MRecord rec(DatabaseOf(man));
  return rec.ExecQuery(sql);
}

// The two lists differ only in the changes to mobility properties alone, which the
// list with mobility takes and the other leaves out: when the wider list is empty,
// so is the narrower, and its query (a walk over the theme's change records) is
// spared.
long ThemeDirtyBits(const MManager* man, long dirty, long themeId) {
  // Recomputes the two sync bits and keeps the others. A change to mobility properties alone gives
  // tdySyncNeedMob, other waiting changes give both, and without waiting changes both stay
  // cleared.
  dirty &= ~(tdySyncNeed | tdySyncNeedMob);
  // Each part of the wider list takes a change record marked as changed, an article's
  // record of a later kind not synchronised or deleted, or a document ordered.
  if (!AnyChangeWaiting(man) || !CodeHasRows(man, qcdSynchronizeWithMobility, themeId)) return dirty;
  dirty |= tdySyncNeedMob;
  if (CodeHasRows(man, qcdSynchronize, themeId)) dirty |= tdySyncNeed;
  return dirty;
}

}  // namespace

void MSyncSession::UpdateThemeState() {
  try {
    const MManager* man = m_man.GetPMan();
    MTheme* theme = man->GetCurrentTheme();
    const long themeId = theme->GetThemeID();
    // After a sync the theme exists on the server, so global replaces local.
    long type = (static_cast<long>(theme->GetType()) & ~stLocal) | stGlobal;
    MRecord rec(DatabaseOf(man));
    CString sql;
    sql.Format(u"SELECT Count(*) FROM Article WHERE ArtTheme=%d", static_cast<int>(themeId));
    const long members = rec.ExecQuery(sql + QueryArtTypeToSQL(queryMembers)) ? rec.GetLong(0) : 0;
    // Exactly one member article makes it a mobility theme; none or several clear the bit.
    if (members == 1)
      type |= stMobility;
    else
      type &= ~stMobility;
    const long roleId = theme->GetCurrentRoleID();
    bool personal = false;
    if (roleId > 0) {
      sql.Format(u"SELECT IsPersonal FROM Role WHERE RoleID=%d", static_cast<int>(roleId));
      personal = rec.ExecQuery(sql) && (rec.GetLong(0) & 1);
    }
    // Only a current role whose lowest IsPersonal bit is set makes the theme writable. Without a
    // role, or if its row isn't found, it becomes read-only.
    if (personal)
      type &= ~stReadOnly;
    else
      type |= stReadOnly;
    theme->SetType(type);
    theme->SetDirty(ThemeDirtyBits(man, theme->GetDirty(), themeId));
    theme->Update();
  } catch (...) {
    LogCaughtError("sync: storing the theme's kind");
    // The theme's kind is bookkeeping: the sync itself has succeeded.
  }
}

// The part of UpdateThemeState that concerns the sync bits, for when the theme's kind needn't be
// worked out again. Here too a failure is logged and not passed on.
void MSyncSession::UpdateThemeDirty() {
  try {
    const MManager* man = m_man.GetPMan();
    MTheme* theme = man->GetCurrentTheme();
    theme->SetDirty(ThemeDirtyBits(man, theme->GetDirty(), theme->GetThemeID()));
    theme->Update();
  } catch (...) {
    LogCaughtError("sync: storing the theme's changed state");
  }
}

// Fits the automatic interval to the traffic. It leaves a switched-off interval, which is zero or
// negative, as it is, and needs setting 32 and a real last sync date.
void MSyncSession::AdaptAutoSyncInterval() {
  const MManager* man = m_man.GetPMan();
  long interval = man->GetThemeSettingL(19, 0);
  const double last = man->GetCurrentTheme()->GetLastSyncDate();
  if (interval <= 0 || man->GetThemeSettingL(32, 0) == 0 || last <= kEmptyDateLimit) return;
  CString since;
  since.Format(u"ModThemeID=%d AND ModSync>=%.10f AND ModUpdator<>100", static_cast<int>(man->GetCurrentThemeID()),
               last);
  MRecord rec(DatabaseOf(man));
  const bool incoming = rec.ExecQuery(FormatStatement(6, {1L, since, CString(u"ModSync")}));
  // News brings the interval down to 30 at most, silence stretches it by half up to 1440. From 60
  // it goes to 30 with news, or to 90, 135 and 202 over three quiet syncs, the fraction being cut
  // off.
  if (incoming)
    interval = std::min(interval, 30L);
  else
    interval = std::min(static_cast<long>(interval * 1.5), 1440L);
  man->PutThemeSetting(19, interval);
}

void MSyncSession::FinishThemeSync() {
  const MManager* man = m_man.GetPMan();
  if (m_joining) {
    // The unread marks are dealt with before CountNewItems, which counts unread rows.
    if (man->GetThemeSettingL(34, 0) == 0)
      MRecord(DatabaseOf(man))
          .ExecuteStat(52, u'L', CString(u"0"), man->GetCurrentThemeID(),
                       CString(u"PropID=") + sitoa(static_cast<int>(propUnread)));
    // PrepareJoinedTheme sets 72 to 2 and each sync that isn't cancelled takes one off. The first
    // two syncs therefore run as joining, and a cancelled one doesn't use up its turn.
    const long initial = man->GetThemeSettingL(72, 0);
    if (!m_cancel && initial > 0) man->PutThemeSetting(72, initial - 1);
  }
  CountNewItems();
}

// Leaves the old count and prefix standing if the sync neither joined nor raised bit 2 or 4 of the
// change flags.
void MSyncSession::CountNewItems() {
  if (!m_joining && !(m_changeFlags & 2) && !(m_changeFlags & 4)) return;
  const MManager* man = m_man.GetPMan();
  const long themeId = man->GetCurrentThemeID();
  const long fetched = CountCodeRows(man, qcdSyncLastDownload, 0, themeId);
  man->PutThemeSetting(70, fetched);
  // With a window open for the theme, the count is stored but the prefix isn't touched.
  if (KelmirWnds::CKelmirWnds(themeId, nullptr).GetHwnd()) return;
  const long unread = CountCodeRows(man, qcdUnread, man->GetThemeSettingL(25, 129016), themeId);
  CString prefix;
  // Unread rows decide whether a prefix appears, but the number in it is that of the fetched ones:
  // 5 fetched and 3 unread give "(5) ", and no unread ones give an empty prefix.
  if (unread > 0) prefix.Format(u"(%d) ", static_cast<int>(fetched));
  man->PutThemeSetting(12, prefix);
}

void MSyncSession::ClearShareTypeMarks() {
  const MManager* man = m_man.GetPMan();
  MRecord(DatabaseOf(man)).ExecuteStat(39, man->GetCurrentThemeID());
}

void MSyncSession::MoveCommentsToPreviousVersion(long articleId) {
  constexpr long kPropCommentsOfPrevious = 0x10022;
  const MManager* man = m_man.GetPMan();
  const MArticleCol all(man);
  MArticleEx article(man);
  if (!all.Read(articleId, article) || article.GetValueL(kPropCommentsOfPrevious, 0) != 1) return;
  const long previous = GetPrevVer(man, articleId);
  // Without a previous version the mark stays on the article, so a later call can still move the
  // comments.
  if (previous == 0) return;
  const MArticleCol from(man, queryComments, articleId);
  const MArticleCol to(man, queryComments, previous);
  std::vector<long> comments;
  // The ids are collected first, because removing comments while enumerating would change the list
  // being walked.
  for (MArticleEnumPtr found = from.GetEnumerator(); found->MoveNext();) comments.push_back(found->GetCurrent()->GetID());
  for (long id : comments) {
    MArticleEx comment(man);
    if (!all.Read(id, comment)) continue;
    from.Remove(id, 0);
    to.Add(comment);
  }
  // The mark goes last: if a move throws, it is still there and the next call takes up the
  // comments that remain.
  article.PutValue(kPropCommentsOfPrevious, 0L);
  article.UpdateProps();
}

void MSyncSession::PrepareJoinedTheme() {
  const MManager* man = m_man.GetPMan();
  MTheme* theme = man->GetCurrentTheme();
  const long themeId = theme->GetThemeID();
  // Counted down by FinishThemeSync; while it isn't 0, SendSyncSetup treats the sync as joining.
  man->PutThemeSetting(72, 2L);
  // The user's earlier role in this theme goes with the changes it made here. Only a
  // role of this theme itself: without one the current role is a built-in role (2,
  // Unknown) that every theme shares, whose row and changes elsewhere must stay.
  const long roleId = theme->GetCurrentRoleID();
  MRoleEx role(man);
  if (roleId >= kFirstOwnRole) role.Initialize(roleId);
  // The row must exist and belong to this theme, or the deletions below would hit a role used
  // elsewhere.
  if (roleId >= kFirstOwnRole && role.GetRoleID() == roleId && role.GetTheme() == themeId) {
    MRecord rec(DatabaseOf(man));
    CString sql;
    sql.Format(u"DELETE FROM ModInfo WHERE (ModCreator=%d OR ModUpdator=%d) AND ModThemeID=%d",
               static_cast<int>(roleId), static_cast<int>(roleId), static_cast<int>(themeId));
    rec.Execute(sql);
    MModInfo::DeleteModinfo(man, roleId, entRole, modifyCreated);
    sql.Format(u"DELETE FROM Role WHERE RoleID=%d AND RoleTheme=%d", static_cast<int>(roleId),
               static_cast<int>(themeId));
    rec.Execute(sql);
    // The theme must let go of the role id now that its row is deleted.
    theme->CleanCurrentRoles();
  }
  MModInfo::DeleteModinfo(man, themeId, entTheme, modifyCreated);
}

}  // namespace QelDataMan
