// The sync session: one conversation with a theme server at a time, on the caller's
// thread. It holds the data manager instance of the operation, the server identity
// (address, login, password digest), what the server handed out (session key,
// challenge, server version) and the counter of authenticated requests.
//
// A conversation: session start (clock check, login, server address, Init with its
// challenge), requests that each carry SessionKey, MsgId and the Auth digest, and a
// Terminate. Auth for MsgId n is base64 of MD5 over the login's first min(length,
// 496) ANSI bytes, the 16 bytes of the password digest, the challenge up to its first
// zero byte and n in decimal.
//
// The account, theme-list, publish, invite and online-key flows run here too, each
// with a transport of its own. Account creation sends the password digest itself
// (AuthInfo), so it is refused over plain http unless Options\UseSSL is 0 (12520).
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/PManHandler.h"
#include "kelmirshare/foundation/MD5.h"
#include "kelmirshare/datamanager/ServIdent.h"
#include "kelmirshare/sync/SyncChunkWriter.h"
#include "kelmirshare/sync/SyncCodec.h"
#include "kelmirshare/sync/SyncNotify.h"

class ZendexQuery;

namespace QelDataMan {

class MArticleEnum;
class MDocInfoRecord;
class MManager;
class MSyncSession;
class MServerBinder;
class SyncRow;
class MTheme;
class MThemeBinder;

// The account stored on this computer (Initial\UserID, and its password digest in the
// credential store; an Initial\Serial left in the registry moves there on first read).
CString GetStoredAccountLogin();
CString GetStoredAccountPassword();
void SetStoredAccount(const CString& login, const CString& digest);

// Keeps a flow's transport in the session for the flow's time only (and its time-out,
// when one is given).
class TransportScope {
 public:
  TransportScope(MSyncSession& session, MSyncTransport& transport, long timeout);
  ~TransportScope();
  TransportScope(const TransportScope&) = delete;
  TransportScope& operator=(const TransportScope&) = delete;

 private:
  MSyncSession& m_session;
  long m_oldTimeout;
  bool m_timeoutSet = false;
};

class MSyncSession : public MSyncCodec {
 public:
  static constexpr const char* kClientVersion = "3.02.382";

  explicit MSyncSession(const MManager* man = nullptr);
  ~MSyncSession() override;
  MSyncSession(const MSyncSession&) = delete;
  MSyncSession& operator=(const MSyncSession&) = delete;

  // ---- Set-up ----
  MPManHandler& Man() { return m_man; }
  void SetNotify(ISyncNotify* sink) { m_sink = sink; }
  ISyncNotify* GetNotify() const { return m_sink; }
  void SetLanguage(const CString& language) { m_language = language; }
  const CString& GetLanguage() const { return m_language; }
  void SetSyncType(SyncType type) { m_syncType = type; }
  CServIdent& Ident() { return m_ident; }
  bool IsCancelled() const { return m_cancel; }
  bool TransferAborted() const override { return m_cancel; }
  void SetTimeout(long ms) { m_timeout = ms; }
  long GetTimeout() const { return m_timeout; }

  // ---- The frame ----
  void BeginSession(MSyncTransport& transport);
  void PrepareLogin();
  void Connect(int flags, bool allowRedirect);
  void SelectServerAddress(const MTheme* theme, CString& address, CString& traceFolder, bool allowRedirect);
  void OpenServer(int flags, const CString& address, const CString& traceFolder);
  // Completes an address: the default server for an empty one, the scheme by
  // Options\UseSSL when none, the path when none follows the host.
  static void MakeServerUrl(CString& address, const char16_t* path);
  void SendInit(const CString& displayName, const CString* password, const CString& invitationLogin,
                bool passwordIsDigest);
  void NewRequest();
  void Exchange();
  short ReadStatus(bool expectStatus);
  // The rest of a reply must be its end (with statuses, Status elements may come
  // first and are passed over, as in the reply to a Terminate): a reply that holds
  // more than its request is answered by is another request's, sent again or in its
  // place, and is refused (RefuseReply).
  void ReadReplyEnd(bool statuses);
  // Refuses the reply being read as no answer to the request sent: sync error 12530,
  // with the theme's LastSync put back as for a failed exchange.
  [[noreturn]] void RefuseReply();
  // Opens a Data of a command of the client that the server answers with a status
  // (the fetch round that may follow in the same request expects it).
  void OpenCommandData(long command);
  void SendTerminate(long statusCmdId);
  void Notify(VyxSyncNotifyCode code, const CString& text, long value);
  void SyncProgress(VyxSyncNotifyCode code, long value, const CString& text) override;
  bool CanRetryWithoutRelay() const { return m_relayUsed && !m_relayGivenUp; }
  void GiveUpRelay() { m_relayGivenUp = true; }
  // A new operation: no cancel, the relay not given up, no flags of earlier rounds.
  void BeginOperation();
  void SetMobility(bool on) { m_mobility = on; }
  bool IsMobility() const { return m_mobility; }
  void SetInitialSync(bool on) { m_initialSync = on; }
  bool IsInitialSync() const { return m_initialSync; }
  bool IsReceiveFailed() const { return m_receiveFailed; }

  // The Auth digest (24 base64 characters) of a request.
  static std::string ComputeAuth(const CString& login, const CString& passwordLetters, const std::string& challenge,
                                 long msgId);

  const CString& GetSessionKey() const { return m_sessionKey; }
  double GetServerVersion() const { return m_serverVersion; }
  long GetMsgId() const { return m_msgId; }

  // ---- Flows ----
  CString ListServerThemes(const MServerBinder& server);
  bool CreateServerAccount(const CString& login, const CString& displayName, const CString& password,
                           const CString& alias, bool passwordIsDigest);
  void CheckServerLogin(const CString& login, const CString& password, bool passwordIsDigest);
  void CreateServerGroup();
  void InviteToTheme(const MThemeBinder& theme, const CString& logins, const CString& message,
                     const CString& language);
  CString FetchOnlineKey();
  // The whole sync of a theme with its server, its errors reported (themeId -1: the
  // instance is logged in already and stays so). True on success; with a sink a
  // failure is one syncShowError and false, without one QelErrDataMan 12505.
  // Runs under the theme's named sync lock (ThemeSyncLock).
  bool SyncThemeLoop(long themeId);
  // The rounds of a theme sync in their order, from the session start to the end
  // notification.
  void SyncThemeRounds();
  // ---- Exchange rounds ----
  // The send round over the change records of a statement (the theme's Modify
  // selection), or, with none, over the document records of the articles the
  // server ordered.
  void SendThemeChanges();
  // The Modify selection restricted to one article, the articles it refers to, and
  // the relations and permissions of those (roles and categories as in a theme sync).
  CString ArticleChangesSelection(long articleId);
  // One article with the server: its changes out, the server's in, under the theme's
  // sync lock; failures reported like a theme sync's.
  bool SyncOneArticle(long themeId, long articleId);
  // Inside a per-theme operation: the article as the server holds it, its links the
  // server never confirmed removed.
  void RestoreOneArticle(long articleId);
  // ---- Master locations (the right to edit an article) ----
  // Sends the article's waiting changes, asks for its newest state and its master
  // location (a refusal's reason lands in property 0x10010), and fetches a newer
  // document unless onlyToken (then 12512 when the server holds a newer one).
  void FetchMasterLocation(long articleId, bool onlyToken);
  void ReleaseMasterLocation(long articleId);
  void SetMasterLocation(long articleId, long value);
  // The busy periods of members (ids separated by commas; only the numbers are
  // taken) between two OLE dates: the server's BusyPlan element as XML text.
  CString RequestBusyPlans(double from, double until, const CString& members);
  // ---- Server search and the user's own busy plan (SyncSearch.cpp) ----
  // Asks the theme servers to search their copies: the current theme's server for it
  // alone, else every shared theme, one request per server address holding one
  // Search per theme. Hits become the local articles of the GUIDs the server names
  // (only in the themes asked about); with find type 9 their text is the hit context.
  // A server that cannot be reached gives no hits; the next one is still asked.
  void SearchServers(const CString& text, MArticleEnum& result, long findType);
  // Sends the user's changed busy periods and working time to the default server
  // (everything when forced), then marks them as sent.
  void SyncBusyPlans(bool force);
  // The session's server becomes the default server (database property 11).
  void UseDefaultServer();
  void SendModifyRound(const CString* sql);
  // One change record as a Modify; false when it was not written (nothing to send,
  // or a document, whose transfer is not part of this round).
  bool WriteModify(const MModInfoBinder& row);
  // The fetch round with its error capture: a failure is reported and marks the
  // receive as failed; the theme's LastSync then goes back to its value before this
  // sync, so a server that selects by it sends the missed changes again.
  void ReceiveChanges();
  // GetData until the server has nothing more; fix-ups worked off also on failure.
  void GetDataRound();
  void RequestThemeRecord();
  // One document (the server's description, then its chunks into a new file checked
  // chunk by chunk), or with 0 every document of the theme marked for download.
  void DownloadDocuments(long articleId, bool themeFields);
  void DownloadDocument(long articleId, bool themeFields);
  void ReceiveDocument(long articleId);
  // The entities a received change referred to that are missing here: asked for in
  // the next request.
  void RequestMissingEntities();
  void RunFixUps();
  // Relations and permissions of published articles the server never confirmed
  // (article 0: all of the theme).
  void RemoveUnconfirmedLinks(long articleId);
  // Everything a full resend did not get confirmed is orphaned or removed.
  void CleanUpAfterFullResend();
  // The id the last applied entity got here (0 when none was stored).
  long GetLastAppliedId() const { return m_lastAppliedId; }
  // ---- Steps of the theme sync ----
  // The id the server knows a local entity by: the change record's server id when
  // one is recorded, else the local id. 0 for 0.
  long ServerId(long localId, VyxEntityType type);
  // The local id of an id the server sent: the entity whose change record carries
  // it, else the number itself (always so while the theme takes server ids as local).
  long LocalId(long themeId, long serverId, VyxEntityType type);
  // The same for a change record of a later kind than created (ModType above 1): the
  // ModID of the record of the theme that carries the server's id, else the number.
  long LocalChangeRecordId(long themeId, long serverId);
  // Whether any change record of the database holds a server id (ModSyncID): only
  // then can a look-up by one find anything. Asked once for each request and its
  // reply.
  bool ServerIdsHeld();
  // A date the server sent (ISO text in UTC) as a local date; 0 for no text. The last
  // one is kept: a received row's dates are mostly one time, as are a batch's rows.
  double LocalDate(const std::string& text);
  // Before the rounds: theme settings 68 and 70 to 0, setting 55 counts one more
  // start, the per-article sync error texts of the theme deleted.
  void PrepareThemeSync();
  // The SyncSetup round: announces the theme (and its last sync), moves the theme's
  // LastSync to now at once, asks for a full resend when setting 23 is 1, and reads
  // the documents the server orders.
  void SendSyncSetup();
  void WriteSyncSetup();
  // QuickSetup: flags 1 adds the theme data, 2 closes the element.
  void WriteQuickSetup(int flags);
  void WriteEntityOrder(long articleId);
  // Deletion rounds: the deletion records of the theme in requests of at most 64,
  // each record deleted once sent (whatever the server answered).
  void SendAllDeletions();
  void SendDeletionsWithoutAssignments();
  void SendAssignmentDeletions();
  // The local side of a full resend: no recorded server ids any more (and the theme
  // takes server ids as local ids from now on), hidden versions visible again, the
  // editing right of every shared article with the server.
  void PrepareFullResend();
  // Marks the theme's documents that are newer on the server for download: all of
  // them for a get-all sync or with setting 8; else those up to setting 10 KB, those
  // the current role has a permission on (setting 9), those last changed by the roles
  // of setting 11. Hidden articles and documents that failed before are never marked.
  void MarkDocumentsForDownload();
  // Automatic sync off: a positive interval (theme setting 19) turns negative.
  void DisableAutoSync();
  // After a failed transmission or a fatal status before the SyncSetup's status was
  // read: the theme's LastSync goes back to the value it had, while the new one is
  // less than 10 minutes old.
  void RestoreLastSync();
  bool IsFullResend() const { return m_fullResend; }
  // The theme's LastSync as it was before this sync's SyncSetup moved it.
  double GetLastSyncBefore() const { return m_lastSyncBefore; }
  bool IsJoining() const { return m_joining; }
  // The documents the server ordered ({1, article server id} each).
  const std::vector<std::pair<long, long>>& GetRequestList() const { return m_requestList; }

  // ---- The theme's own bookkeeping after a sync (no server contact) ----
  // Type: global, mobility with exactly one member article, read-only without a
  // personal current role; Dirty: whether items wait to be sent. Errors are swallowed.
  void UpdateThemeState();
  // The Dirty part alone, errors swallowed.
  void UpdateThemeDirty();
  // A positive automatic interval (setting 19, with setting 32 on) grows by half up to
  // 1440 minutes while nothing came in since the sync started, else drops to 30 at most.
  void AdaptAutoSyncInterval();
  // A joined theme: unread marks cleared (not on a mobility theme), one initial sync
  // less unless cancelled; then the new-items counters.
  void FinishThemeSync();
  void CountNewItems();
  // The share-type marks of the theme's articles (256 and up) cleared.
  void ClearShareTypeMarks();
  // A document uploaded as a new version whose comments belong to the version before
  // (property 0x10022 = 1): the comments move there and the mark is cleared.
  void MoveCommentsToPreviousVersion(long articleId);
  // What arrived in this sync: 2 an article marked unread, 4 mobility properties.
  void AddChangeFlags(long flags) { m_changeFlags |= flags; }
  long GetChangeFlags() const { return m_changeFlags; }
  void SetJoining(bool on) { m_joining = on; }

  // Readies a theme the user joins before its first sync: theme setting 72 = 2, the
  // theme's own earlier role with its change records removed, the theme's own change
  // record removed. The instance is logged into the theme.
  void PrepareJoinedTheme();

 private:
  struct SentRow {
    long entId, modType, entType, modId;
    double modUpdate;
    long modDirty;  // the groups waiting to be sent when the row was read
  };
  struct MapEntry {
    long entType;
    bool temporary;  // TmpID, else OldID
    long serverId, localId;
  };
  struct FixUp {
    long kind, articleId, flag;
    bool operator==(const FixUp&) const = default;
  };
  // What one received element is applied to (SyncApply.cpp).
  void ReadItemErrors();
  // The error text of an item the server refused, kept on its article (only the
  // first one); whether the item's entity was found.
  bool RecordItemError(long entType, long id, const CString& reason);
  void ApplyModify();
  // ---- Documents (SyncDocuments.cpp) ----
  // The document branch of WriteModify: the description, the chunks the server lacks
  // (each read once into memory), in requests of their own; false when the upload
  // did not complete or the file changed during it (the row stays dirty).
  bool WriteDocument(const MModInfoBinder& row);
  // Before uploading a document the user holds no editing right for: asks for the
  // article's newest state. When another member's version reached the server
  // meanwhile, the local file stays as an obsolete version (warning -12518) and the
  // upload is refused; otherwise the local change record is kept as it was. Leaves a
  // new request with an open Data 10004 either way.
  // The role to tell once this upload is done (0: none): another member's version
  // waits on the server while this user holds the master location.
  long WaitingVersionRole(long articleId, const MDocInfoRecord& doc);
  // The notice to that member: a shared internal message related to the document.
  void NoticeWaitingVersion(long articleId, long role);
  bool CheckUploadConflict(const MModInfoBinder& row, MDocInfoRecord& doc);
  // Forgets the request under construction, never sent (its message id is used again).
  void DropUnsentRequest();
  void ApplyDocument();
  void ReceiveChunk();
  void CountDownloadFailure(long articleId);
  void CloseReceiving(bool keep);
  void SetColumnFromElement(SyncRow& row, const std::string& name, const std::string& text);
  // Stores a received row by the rules of its entity type; its id, or 0 when it waits
  // for entities it refers to (then asked for).
  long StoreReceivedRow(SyncRow& row, bool existed, const CString& extension, bool haveExtension);
  void AfterReceivedRow(SyncRow& row, bool existed, long modifier);
  void ApplyDelete();
  void ApplySendMaster();
  void ApplyTheme();
  void ApplyChangeRecord();
  void ApplyMobilityProps();
  void AddFixUp(long kind, long articleId, long flag);
  // The file of an article a received deletion deletes (a path inside the theme's data
  // folder) goes only once that deletion is committed: a commit refused, or a kill
  // before it, leaves the article with its file. DeleteCommittedFiles deletes, once no
  // transaction is open, the files whose articles are gone or deleted, and forgets
  // the others (their deletion was rolled back).
  void DeleteFileAfterCommit(long articleId, const CString& link);
  void DeleteCommittedFiles();
  void AddEntityOrder(long entType, long localId);
  void AddMapEntry(long entType, bool temporary, long serverId, long localId) {
    m_mapEntries.push_back(MapEntry{entType, temporary, serverId, localId});
  }
  void WriteModifyHeader(const MModInfoBinder& row, long entType);
  void MarkSentRows(short code);
  void WriteAcknowledgements(const std::vector<long>& commands);
  // Answers a Data whose change could not be applied with status 2.
  void AnswerFailedData(long command);
  // A failure as the caller sees it: QelErrDataMan 12505 with the text without a
  // sink, else one syncShowError with the code.
  void ReportFailure(const CString& text, long code);
  // As ReportFailure, but nothing when a failed fetch round told the sink already.
  void ReportFailureOnce(const CString& text, long code);
  // The theme's LastSync back to its value before this sync.
  void KeepLastSyncBefore();
  bool ReleaseMasterLocations();
  [[noreturn]] void RaiseServerError();
  void SendDeletionRound(int statement);
  CString ThemeInstanceText();
  void WriteSearchRequest(const MTheme& theme, const CString& text);
  void ReadSearchResults(MArticleEnum& result, const ZendexQuery* query, const std::vector<long>& themes);
  // Runs a flow on a transport of its own, released whatever happens.
  template <class F>
  auto WithTransport(F&& flow);

  MPManHandler m_man;
  ISyncNotify* m_sink = nullptr;
  CString m_sessionKey;
  std::string m_challenge;
  CServIdent m_ident;
  CString m_language;
  CString m_pendingLastSync;
  bool m_cancel = false;
  bool m_compression = false;
  long m_timeout = 0;
  long m_msgId = 1;
  double m_serverVersion = 0;
  SyncType m_syncType = stStanard;
  bool m_relayUsed = false;
  bool m_relayGivenUp = false;
  bool m_mobility = false;
  bool m_initialSync = false;
  bool m_receiveFailed = false;
  bool m_fullResend = false;
  bool m_joining = false;
  long m_changeFlags = 0;
  std::vector<std::pair<long, long>> m_requestList;
  double m_lastSyncBefore = 0;
  std::vector<SentRow>* m_sentRows = nullptr;
  // Deletion records the server refused in the current deletion request.
  std::vector<std::pair<long, long>> m_refusedDeletions;
  std::vector<std::pair<long, long>> m_entityOrders;
  std::vector<FixUp> m_fixUps;
  std::vector<std::pair<long, CString>> m_filesAfterCommit;  // article id, its file
  // Articles whose change records are cleared with the fix-ups (marked unread on
  // receipt): one statement for many rather than one for each.
  std::vector<long> m_clearChanges;
  std::vector<MapEntry> m_mapEntries;
  // The server ids looked up while the request under construction is written, by
  // type and local id: a request names the same roles (creator, modifier) for every
  // row. Nothing changes a server id while a request is written (only replies, read
  // after it is sent, do), so NewRequest forgets them.
  std::map<std::pair<long, long>, long> m_serverIds;
  // ServerIdsHeld's answer for the request under construction and its reply: 1, 0, or
  // -1 before it is asked. Nothing this system writes gives a change record a server
  // id (they come only with databases of an older format, whose records keep theirs),
  // so a database without one gets none while a reply is applied; NewRequest asks
  // again all the same.
  int m_serverIdsHeld = -1;
  // LocalDate's last text and its answer (forgotten by NewRequest, as the time zone's
  // rules might change between requests).
  std::string m_lastDateText;
  double m_lastDate = 0;
  // The command ids of the server's Data this session took: a reply that brings one
  // again repeats an earlier reply.
  std::set<long> m_takenData;
  // The request under construction holds a command the server answers with a status.
  bool m_statusAnswered = false;
  long m_lastAppliedId = 0;
  bool m_fetchCompleted = false;
  // Articles whose documents this sync uploaded.
  std::vector<long> m_uploaded;
  long m_unreadSetting = -1;
  // The document being received: the server's chunk list and size, and the file the
  // chunks go to (a temporary file in its folder until every check passed).
  long m_chunkCount = -1;
  std::vector<CString> m_chunkList;
  long long m_serverDocSize = -1;
  int m_receiveFd = -1;
  std::string m_receivePath;
  size_t m_receiveIndex = 0;
  long long m_receivedBytes = 0;
  bool m_receiveBad = false;
  // Checks and writes the chunks of the download on a worker thread.
  std::unique_ptr<MChunkWriter> m_chunkWriter;
};

// Holds the per-theme named sync lock for its lifetime: only one process or thread
// syncs one theme at a time (the manager's theme sync and a client's article sync or
// document fetch would otherwise change the same change records at once). Waits up
// to the given time; Held() tells whether it was taken.
class ThemeSyncLock {
 public:
  ThemeSyncLock(const MManager* man, long themeId, unsigned long waitMs = 600000);
  ~ThemeSyncLock();
  ThemeSyncLock(const ThemeSyncLock&) = delete;
  ThemeSyncLock& operator=(const ThemeSyncLock&) = delete;
  bool Held() const { return m_held; }

 private:
  void* m_mutex = nullptr;
  bool m_held = false;
};

}  // namespace QelDataMan
