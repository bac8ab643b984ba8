// The theme sync driver: the loop with its error reporting, the rounds in their
// order, the send round of the theme's changes and the fetch round of the server's.
// The appliers of received changes live in SyncApply.cpp.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <exception>
#include <map>
#include <optional>

#include "kelmirshare/datamanager/ArticleBase.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/Category.h"
#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/MRecord.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Permission.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/Statements.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/datamanager/Transaction.h"
#include "kelmirshare/foundation/Base64.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/DocInfo.h"
#include "kelmirshare/datamanager/MDatabase.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/MD5.h"
#include "kelmirshare/foundation/QelErrDataMan.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/sync/SyncError.h"
#include "kelmirshare/sync/SyncRows.h"
#include "kelmirshare/sync/SyncSession.h"
#include "kelmirshare/sync/SyncText.h"
#include "kelmirshare/sync/SyncTransport.h"
#include "platform/dao/Dao.h"
#include "platform/kernel/Kernel.h"
#include "platform/text/Codec.h"

namespace QelDataMan {

namespace {

constexpr long kRowsPerRequest = 64;

}  // namespace

// ---- The per-theme sync lock -----------------------------------------------------------------

ThemeSyncLock::ThemeSyncLock(const MManager* man, long themeId, unsigned long waitMs) {
  // The name holds the database, since theme ids are numbers of one database.
  std::string key = SyncUtf8(man ? man->GetLastOpenedDbaName() : CString()) + "#" + std::to_string(themeId);
  unsigned char digest[16];
  md5(key.data(), key.size(), digest);
  CString name(u"KelmirThemeSync_");
  name += BinaryToString(digest, 8);
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name.GetString());
  if (!mutex) return;
  m_mutex = mutex;
  const DWORD wait = WaitForSingleObject(mutex, waitMs);
  m_held = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
}

ThemeSyncLock::~ThemeSyncLock() {
  if (!m_mutex) return;
  if (m_held) ReleaseMutex(static_cast<HANDLE>(m_mutex));
  CloseHandle(static_cast<HANDLE>(m_mutex));
}

// ---- The loop --------------------------------------------------------------------------------

bool MSyncSession::SyncThemeLoop(long themeId) {
  const bool login = themeId != -1;
  MSyncFile::RemoveStale();
  for (;;) {
    bool setupDone = false;
    m_receiveFailed = false;
    try {
      MManager* man = m_man.GetPManNC();
      if (login) man->Login(themeId, false);
      const long current = man->GetCurrentThemeID();
      ThemeSyncLock lock(man, current);
      if (!lock.Held()) throw KelmirShare::QelErrDataMan(12045, CString(u"The theme is being synchronised already."));
      m_mobility = man->GetThemeSettingL(34, 0) != 0;
      m_lastSyncBefore = man->GetCurrentTheme()->GetLastSyncDate();
      PrepareThemeSync();
      try {
        SyncThemeRounds();
      } catch (...) {
        setupDone = man->GetThemeSettingL(67, 0) == 1;
        throw;
      }
      // A fetch round that failed reported its error itself: the sync went on to its
      // Terminate, but it is no success.
      const bool fetched = !m_receiveFailed;
      if (fetched) man->PutThemeSetting(55, 0L);
      if (login) man->Logout(false);
      return fetched;
    } catch (const MSyncError& error) {
      SetTransport(nullptr);
      if (!m_cancel && CanRetryWithoutRelay() && error.IsFatal() && error.IsConnection()) {
        GiveUpRelay();
        continue;
      }
      if (setupDone) KeepLastSyncBefore();
      // A transfer the user stopped is no failure to tell of.
      if (!m_cancel) ReportFailureOnce(error.GetText(), error.GetDeliveryCode());
      return false;
    } catch (const mySTL::Error& error) {
      SetTransport(nullptr);
      if (setupDone) KeepLastSyncBefore();
      ReportFailureOnce(error.GetText(), error.GetCode());
      return false;
    } catch (const _com_error& error) {
      SetTransport(nullptr);
      if (setupDone) KeepLastSyncBefore();
      const CString text(error.ErrorMessage());
      ReportFailureOnce(text, 12005);
      return false;
    }
  }
}

void MSyncSession::ReportFailure(const CString& text, long code) {
  if (!m_sink) throw KelmirShare::QelErrDataMan(12505, text);
  Notify(syncShowError, text, code);
}

void MSyncSession::ReportFailureOnce(const CString& text, long code) {
  // After a failed fetch round (reported already), a failing Terminate adds nothing.
  if (m_receiveFailed && m_sink) return;
  ReportFailure(text, code);
}

void MSyncSession::KeepLastSyncBefore() {
  try {
    if (m_man.IsPManSet() && m_man.GetPMan()->IsLoggedToTheme())
      m_man.GetPMan()->GetCurrentTheme()->SetLastSyncDate(m_lastSyncBefore);
  } catch (...) {
    LogCaughtError("sync: storing the theme's last sync");
    // The theme's last sync is bookkeeping; the failure itself is what is reported.
  }
  m_pendingLastSync.Empty();
}

void MSyncSession::SyncThemeRounds() {
  const MManager* man = m_man.GetPMan();
  MTheme* theme = man->GetCurrentTheme();
  MSyncTransport transport;
  struct Release {
    MSyncSession& s;
    ~Release() { s.SetTransport(nullptr); }
  } release{*this};
  BeginSession(transport);
  SendSyncSetup();
  man->PutThemeSetting(67, 1L);
  if (m_fullResend) {
    PrepareFullResend();
  } else {
    if (!m_requestList.empty()) SendModifyRound(nullptr);
    const long roleId = theme->GetCurrentRoleID();
    bool personal = false;
    if (roleId > 0) {
      MRecord rec(DatabaseOf(man));
      CString sql;
      sql.Format(u"SELECT IsPersonal FROM Role WHERE RoleID=%d", static_cast<int>(roleId));
      personal = rec.ExecQuery(sql) && (rec.GetLong(0) & 1);
    }
    if (personal) {
      if (!m_cancel) SendDeletionsWithoutAssignments();
      if (!m_cancel) SendThemeChanges();
      if (!m_cancel) SendAssignmentDeletions();
    }
  }
  m_fetchCompleted = false;
  if (!m_cancel) ReceiveChanges();
  if (!m_fetchCompleted) KeepLastSyncBefore();
  if (!m_receiveFailed) {
    if (!m_cancel && !m_fullResend) {
      MarkDocumentsForDownload();
      DownloadDocuments(0, true);
      ReleaseMasterLocations();
    }
    if (!m_receiveFailed && !m_cancel) {
      if (m_initialSync || theme->GetFlags() == 0) RequestThemeRecord();
      if (m_fullResend) CleanUpAfterFullResend();
    }
  }
  NewRequest();
  WriteTag(seTerminate, wtStart);
  WriteElementLong(seCmdID, 1);
  WriteElementText(seReason, "OK");
  WriteTag(seTerminate, wtEnd);
  Exchange();
  ReadReplyEnd(true);
  man->PutThemeSetting(67, 0L);
  UpdateThemeState();
  if (!m_cancel && !m_joining) AdaptAutoSyncInterval();
  FinishThemeSync();
  if (!m_receiveFailed) ClearShareTypeMarks();
  for (long id : m_uploaded) MoveCommentsToPreviousVersion(id);
  m_uploaded.clear();
  Notify(syncShowThemeEnd, CString(), m_joining && man->GetThemeSettingL(72, 0) <= 0 ? 1 : 0);
}

bool MSyncSession::ReleaseMasterLocations() {
  constexpr long kPropReleaseMaster = 0x10012;
  const MManager* man = m_man.GetPMan();
  const long themeId = man->GetCurrentThemeID();
  std::vector<long> ids;
  {
    MRecord rec(DatabaseOf(man));
    if (rec.ExecQuery(FormatStatement(15, {themeId, kPropReleaseMaster,
                                           CString(u"PropValueL>0 AND ArtMasterLocation=1 AND ArtShareState=1")}))) {
      do ids.push_back(rec.GetLong(u"ArtID"));
      while (rec.MoveNext());
    }
  }
  if (ids.empty()) return false;
  NewRequest();
  OpenCommandData(10001);
  for (long id : ids) WriteElementLong(seSendMaster, ServerId(id, entArticle));
  WriteTag(seData, wtEnd);
  GetDataRound();
  CString list;
  MRecord rec(DatabaseOf(man));
  for (long id : ids) {
    CString sql;
    sql.Format(u"UPDATE Article SET ArtMasterLocation=2 WHERE ArtID=%d AND ArtTheme=%d", static_cast<int>(id),
               static_cast<int>(themeId));
    rec.Execute(sql);
    if (!list.IsEmpty()) list += u",";
    list += sitoa(static_cast<int>(id));
  }
  rec.ExecuteStat(49, themeId, kPropReleaseMaster, CString(u"AND ArtPropertyValue.ArtID IN (") + list + u")");
  return true;
}

void MSyncSession::RequestThemeRecord() {
  NewRequest();
  WriteQuickSetup(0);
  WriteTag(seEntityOrder, wtStart);
  WriteElementLong(seEntityType, entTheme);
  WriteLong(ServerId(m_man.GetPMan()->GetCurrentThemeID(), entTheme));
  WriteTag(seEntityOrder, wtEnd);
  WriteTag(seQuickSetup, wtEnd);
  GetDataRound();
}

// ---- The send round --------------------------------------------------------------------------

bool AnyChangeWaiting(const MManager* man) {
  MRecord rec(DatabaseOf(man));
  return rec.ExecQueryForward(BoundSql{
      u"SELECT ModID FROM ModInfo WHERE ModDirty<>0 OR (ModType>3 AND (ModSync IS NULL OR ModDelete IS NOT NULL)) "
      u"UNION ALL SELECT ArtID FROM DocInfo WHERE DocOrdered=1",
      {}});
}

void MSyncSession::SendThemeChanges() {
  // Each part of the list takes a change record marked as changed (ModType 1) or an
  // article's record of a later kind not synchronised.
  if (!AnyChangeWaiting(m_man.GetPMan())) return;
  const long t = m_man.GetPMan()->GetCurrentThemeID();
  const CString none;
  const CString sql = FormatStatement(72, {t, t, t, t, none, t, t, none, t, t, none, t, t, none, t, t, none, t, t, t,
                                           none});
  SendModifyRound(&sql);
}

CString MSyncSession::ArticleChangesSelection(long articleId) {
  const MManager* man = m_man.GetPMan();
  CString ids = sitoa(static_cast<int>(articleId));
  {
    MRecord rec(DatabaseOf(man));
    CString sql;
    sql.Format(u"SELECT ArtID2 FROM Relation WHERE ArtID1=%d AND RelType=2 AND ArtID2>0", static_cast<int>(articleId));
    if (rec.ExecQuery(sql)) {
      do ids += CString(u",") + sitoa(static_cast<int>(rec.GetLong(0)));
      while (rec.MoveNext());
    }
  }
  const long t = man->GetCurrentThemeID();
  const CString article = u" AND Article.ArtID IN (" + ids + u")";
  const CString relation = u" AND (Relation.ArtID1 IN (" + ids + u") OR Relation.ArtID2 IN (" + ids + u"))";
  const CString permission = u" AND tblArt.ArtID IN (" + ids + u")";
  return FormatStatement(72, {t, t, t, t, article, t, t, article, t, t, relation, t, t, permission, t, t, article, t,
                              t, t, article});
}

bool MSyncSession::SyncOneArticle(long themeId, long articleId) {
  MManager* man = m_man.GetPManNC();
  try {
    man->Login(themeId, false);
    ThemeSyncLock lock(man, themeId);
    if (!lock.Held()) throw KelmirShare::QelErrDataMan(12045, CString(u"The theme is being synchronised already."));
    m_mobility = man->GetThemeSettingL(34, 0) != 0;
    MRecord(DatabaseOf(man))
        .ExecuteStat(49, themeId, kPropSyncErrorText,
                     CString(u"AND ArtPropertyValue.ArtID=") + sitoa(static_cast<int>(articleId)));
    MSyncTransport transport;
    struct Release {
      MSyncSession& s;
      ~Release() { s.SetTransport(nullptr); }
    } release{*this};
    BeginSession(transport);
    SendSyncSetup();
    if (!m_cancel) {
      const CString sql = ArticleChangesSelection(articleId);
      SendModifyRound(&sql);
      if (!m_cancel && !ReleaseMasterLocations()) {
        NewRequest();
        GetDataRound();
      }
    }
    NewRequest();
    WriteTag(seTerminate, wtStart);
    WriteElementLong(seCmdID, 1);
    WriteElementText(seReason, "OK");
    WriteTag(seTerminate, wtEnd);
    Exchange();
    ReadReplyEnd(true);
    for (long id : m_uploaded) MoveCommentsToPreviousVersion(id);
    m_uploaded.clear();
    UpdateThemeDirty();
    Notify(syncShowThemeEnd, CString(), themeId);
    man->Logout(false);
    return true;
  } catch (const MSyncError& error) {
    SetTransport(nullptr);
    ReportFailure(error.GetText(), error.GetDeliveryCode());
  } catch (const mySTL::Error& error) {
    SetTransport(nullptr);
    ReportFailure(error.GetText(), error.GetCode());
  } catch (const _com_error& error) {
    SetTransport(nullptr);
    const CString text(error.ErrorMessage());
    ReportFailure(text, 12005);
  }
  return false;
}

void MSyncSession::RestoreOneArticle(long articleId) {
  if (articleId == 0) return;
  const MManager* man = m_man.GetPMan();
  MRecord(DatabaseOf(man))
      .ExecuteStat(49, man->GetCurrentThemeID(), kPropSyncErrorText,
                   CString(u"AND ArtPropertyValue.ArtID=") + sitoa(static_cast<int>(articleId)));
  NewRequest();
  WriteQuickSetup(1);
  WriteEntityOrder(articleId);
  WriteTag(seQuickSetup, wtEnd);
  GetDataRound();
  RemoveUnconfirmedLinks(articleId);
}

// ---- Master locations -------------------------------------------------------------------------

void MSyncSession::SetMasterLocation(long articleId, long value) {
  const MManager* man = m_man.GetPMan();
  CString sql;
  sql.Format(u"UPDATE Article SET ArtMasterLocation=%d WHERE ArtID=%d", static_cast<int>(value),
             static_cast<int>(articleId));
  MRecord(DatabaseOf(man)).Execute(sql);
  MArticleEx article(man);
  if (MArticleCol(man).Read(articleId, article)) article.SetFileReadOnlyFlag();
}

void MSyncSession::ApplySendMaster() {
  const long serverId = std::strtol(ReadCurrentText().c_str(), nullptr, 10);
  const MManager* man = m_man.GetPMan();
  const long id = LocalId(man->GetCurrentThemeID(), serverId, entArticle);
  SetMasterLocation(id, 1);
  MArticleEx article(man);
  if (MArticleCol(man).Read(id, article)) {
    article.PutValue(0x10010, CString());
    article.UpdateProps();
    ClearArticleChanges(man, id);
  }
}

void MSyncSession::FetchMasterLocation(long articleId, bool onlyToken) {
  const MManager* man = m_man.GetPMan();
  const long t = man->GetCurrentThemeID();
  const CString selection = ArticleChangesSelection(articleId);
  bool changes = false, deletions = false;
  {
    MRecord rec(DatabaseOf(man));
    changes = rec.ExecQuery(selection);
  }
  {
    MRecord rec(DatabaseOf(man));
    deletions = rec.ExecQuery(80, t, t, t, t, t, t);
  }
  if (changes || deletions) {
    SendSyncSetup();
    SendModifyRound(&selection);
    if (deletions) SendAllDeletions();
    NewRequest();
    WriteQuickSetup(0);
  } else {
    NewRequest();
    WriteQuickSetup(1);
    WriteElementLong(seOnlyDocs, 1);
  }
  WriteEntityOrder(articleId);
  WriteTag(seQuickSetup, wtEnd);
  MArticleEx article(man);
  if (!MArticleCol(man).Read(articleId, article))
    throw KelmirShare::QelErrDataMan(12010, static_cast<const _com_error*>(nullptr), u"Article",
                                     static_cast<int>(articleId));
  const bool wasRead = article.GetValueL(0x20007, 0) == 0;
  OpenCommandData(10000);
  WriteElementLong(seGetMaster, ServerId(articleId, entArticle));
  WriteTag(seData, wtEnd);
  GetDataRound();
  if (wasRead) {
    MArticleEx again(man);
    if (!MArticleCol(man).Read(articleId, again))
      throw KelmirShare::QelErrDataMan(12010, static_cast<const _com_error*>(nullptr), u"Article",
                                       static_cast<int>(articleId));
    if (again.GetValueL(0x20007, 0) != 0) {
      again.PutValue(0x20007, 0L);
      again.UpdateProps();
    }
  }
  // The document goes with the editing right: a newer one on the server comes first.
  MDocInfoRecord doc(man);
  if (!doc.Read(articleId) || doc.DocIDServer.IsEmpty()) return;
  Notify(syncShowProgText, doc.GetDocLink(), 0);
  if (doc.DocIDServer == doc.DocIDDownload) return;
  if (onlyToken) throw MSyncError(12512L);
  DownloadDocument(articleId, false);
  MDocInfoRecord after(man);
  if (after.Read(articleId) && after.DocIDServer != after.DocIDDownload)
    throw MSyncError(2139L, article.GetTitle().GetString());
}

CString MSyncSession::RequestBusyPlans(double from, double until, const CString& members) {
  NewRequest();
  WriteQuickSetup(3);
  WriteTag(seRequestBusy, wtStart);
  WriteElementLong(seCmdID, 10003);
  WriteElementDate(seRequestFrom, from);
  WriteElementDate(seRequestUntil, until);
  const std::string list = members.ToUtf8();
  for (size_t i = 0; i < list.size();) {
    if (!std::isdigit(static_cast<unsigned char>(list[i]))) {
      ++i;
      continue;
    }
    char* end = nullptr;
    const long id = std::strtol(list.c_str() + i, &end, 10);
    i = static_cast<size_t>(end - list.c_str());
    WriteElementLong(seMemberID, id);
  }
  WriteTag(seRequestBusy, wtEnd);
  Exchange();
  ReadStatus(true);
  ReadStatus(true);
  CString plan;
  for (;;) {
    const MSyncOpenElement* element = ReadTag(seAny);
    if (element->number == seEnd) break;
    if (element->number != seBusyPlan) {
      ReadTag(seEnd);
      continue;
    }
    // The element as it stands, its tags included.
    const std::string inner = m_pendingEmpty ? std::string("</BusyPlan>") : ReadInnerXml(seBusyPlan);
    m_pendingEmpty = false;
    m_open.pop_back();
    plan = CString(kel::Utf8ToUtf16("<BusyPlan>" + inner).c_str());
  }
  return plan;
}

void MSyncSession::ReleaseMasterLocation(long articleId) {
  NewRequest();
  WriteQuickSetup(3);
  OpenCommandData(10001);
  WriteElementLong(seSendMaster, ServerId(articleId, entArticle));
  WriteTag(seData, wtEnd);
  GetDataRound();
  SetMasterLocation(articleId, 2);
}

// A row on its way to the server carries a time of change a hair past its own, which
// no change writes (changes write whole seconds): a change made before the reply,
// even within the same second, writes over it, and the row stays dirty. The time
// as it was comes back when the row is marked sent.
namespace {
constexpr double kOnItsWay = 1e-7;  // days: about 9 ms

// The time of change without the mark: its whole second. A row whose request failed
// keeps its mark, and is marked again from the same second, so that no failed round
// moves its time.
double WithoutMark(double modUpdate) { return std::round(modUpdate * 86400.0) / 86400.0; }

double MarkOnItsWay(const MModInfoBinder& row) {
  return row.ModID <= 0 ? row.ModUpdate : WithoutMark(row.ModUpdate) + kOnItsWay;
}

// Stores the marks of the rows a request carries, in one transaction.
void StoreMarksOnTheirWay(const MManager* man, const std::vector<std::pair<const MModInfoBinder*, double>>& marks) {
  if (marks.empty()) return;
  MTransaction transaction(man);
  MRecord rec(DatabaseOf(man));
  for (const auto& [row, marked] : marks) {
    // Only as the row was read: a row changed since keeps its time and so stays dirty.
    rec.Execute(BoundSql{u"UPDATE ModInfo SET ModUpdate=? WHERE ModID=? AND ModUpdate=?",
                         {kel::dao::Value::Date(marked), kel::dao::Value::Long(static_cast<int32_t>(row->ModID)),
                          kel::dao::Value::Date(row->ModUpdate)}});
  }
  transaction.Commit();
}

}  // namespace

void MSyncSession::SendModifyRound(const CString* sql) {
  const MManager* man = m_man.GetPMan();
  std::vector<MModInfoBinder> rows;
  {
    MRecord rec(DatabaseOf(man));
    bool any = false;
    if (sql) {
      any = rec.ExecQuery(*sql);
    } else {
      CString ids;
      for (const auto& [type, id] : m_requestList) {
        if (type != entArticle) continue;
        if (!ids.IsEmpty()) ids += u",";
        ids += sitoa(static_cast<int>(LocalId(man->GetCurrentThemeID(), id, entArticle)));
      }
      if (ids.IsEmpty()) return;
      CString text;
      text.Format(u"SELECT * FROM ModInfo WHERE ModThemeID=%d AND ModType=1 AND ModEntType=14 AND ModEntID IN (%s)",
                  static_cast<int>(man->GetCurrentThemeID()), ids.GetString());
      any = rec.ExecQuery(text);
    }
    if (any) {
      do {
        MModInfoBinder row;
        rec.BindGet(row.GetBindData(), MModInfoBinder::GetBindMap());
        rows.push_back(row);
      } while (rec.MoveNext());
    }
  }
  size_t next = 0;
  while (next < rows.size() && !m_cancel) {
    std::vector<SentRow> sent;
    m_sentRows = &sent;
    struct Clear {
      MSyncSession& s;
      ~Clear() { s.m_sentRows = nullptr; }
    } clear{*this};
    NewRequest();
    WriteTag(seData, wtStart);
    WriteElementLong(seCmdID, 10004);
    long counted = 0;
    std::vector<std::pair<const MModInfoBinder*, double>> marks;
    const auto isDocument = [](const MModInfoBinder& row) {
      return row.ModType == modifyCreated && row.ModEntType == entDocument;
    };
    // The rows of a request without a document are read, and their marks stored, in
    // one transaction: one lock for the request rather than one for each of its reads,
    // and no writer comes between a row's reading and its mark. A document goes in a
    // request of its own, outside: its upload exchanges with the server as it goes.
    // When the database refuses to begin one, each read and the marks go as before.
    std::optional<MTransaction> reading;
    if (next < rows.size() && !isDocument(rows[next])) {
      try {
        reading.emplace(man);
      } catch (const KelmirShare::QelErrDataMan&) {
        LogCaughtError("sync: beginning a request's transaction");
      }
    }
    while (next < rows.size() && counted < kRowsPerRequest) {
      const MModInfoBinder& row = rows[next];
      const bool document = isDocument(row);
      // A document starts a request of its own: its upload begins further requests,
      // and rows written before it would not reach the server.
      if (document && counted > 0) break;
      ++next;
      if (!WriteModify(row)) {
        // A document that did not go up may have left the request in its chunks' Data:
        // the rows after it go in a request of their own.
        if (document) break;
        continue;
      }
      const double marked = MarkOnItsWay(row);
      if (row.ModID > 0) marks.emplace_back(&row, marked);
      sent.push_back(SentRow{row.ModEntID, row.ModType, row.ModEntType, row.ModID, marked, row.ModDirty});
      counted += document ? kRowsPerRequest : 1;
    }
    StoreMarksOnTheirWay(man, marks);
    if (reading) reading->Commit();
    WriteTag(seData, wtEnd);
    if (m_cancel) return;
    if (sent.empty()) {
      // Nothing of these rows went out: the request carries an empty Data only.
      WriteTag(seNop, wtStart);
      WriteElementLong(seCmdID, 1);
      WriteTag(seNop, wtEnd);
    }
    Exchange();
    const short code = ReadStatus(true);
    ReadReplyEnd(sent.empty());  // the Nop's status follows
    m_pendingLastSync.Empty();
    MarkSentRows(code);
  }
}

void MSyncSession::MarkSentRows(short code) {
  const MManager* man = m_man.GetPMan();
  const auto isDocument = [](const SentRow& r) { return r.modType == modifyCreated && r.entType == entDocument; };
  {
    // The rows are marked in one transaction: all of them, or none when the database
    // fails part way. A row left unmarked stays dirty and goes again with the next
    // sync, which the server takes as the same change once more; a row marked sent
    // that was not would be a change lost. The change records are read inside it, so
    // no writer comes between the check and the mark.
    MTransaction transaction(man);
    MRecord rec(DatabaseOf(man));
    // The change records as they are now, by ModID: read at once.
    struct Now {
      double modUpdate;
      long modDirty;
    };
    std::map<long, Now> now;
    CString ids;
    for (const SentRow& r : *m_sentRows)
      if (r.modId > 0 && !(isDocument(r) && code != 0)) {
        if (!ids.IsEmpty()) ids += u",";
        ids += sitoa(static_cast<int>(r.modId));
      }
    if (!ids.IsEmpty() &&
        rec.ExecQuery(CString(u"SELECT ModID, ModUpdate, ModDirty FROM ModInfo WHERE ModID IN (") + ids + u")")) {
      do now[rec.GetLong(0)] = Now{rec.GetDate(1), rec.GetLong(2)};
      while (rec.MoveNext());
    }
    for (const SentRow& r : *m_sentRows) {
      const bool document = isDocument(r);
      if (document && code != 0) continue;  // stays dirty
      if (document) {
        MDocInfoRecord doc(man);
        if (doc.Read(r.entId)) {
          doc.DocIDServer = doc.DocIDRelease;
          doc.DocIDDownload = doc.DocIDRelease;
          doc.DocServerDate = doc.DocDate;
          doc.Update(false, man->GetCurrentThemeID());
        }
      }
      if (r.modId > 0) {
        // Changed again while the request was under way: it stays dirty. (A change of
        // the mobility values alone keeps the time of change: a new group tells it.)
        const auto found = now.find(r.modId);
        if (found != now.end() && (std::abs(found->second.modUpdate - r.modUpdate) >= 1e-8 ||
                                   (found->second.modDirty & ~r.modDirty) != 0))
          continue;
        rec.Execute(BoundSql{u"UPDATE ModInfo SET ModSync=NOW(), ModDirty=0, ModUpdate=? WHERE ModID=?",
                             {kel::dao::Value::Date(WithoutMark(r.modUpdate)),
                              kel::dao::Value::Long(static_cast<int32_t>(r.modId))}});
        continue;
      }
      using kel::dao::Value;
      rec.Execute(BoundSql{u"UPDATE ModInfo SET ModSync=NOW(), ModDirty=0 WHERE ModThemeID=? AND ModType=? AND "
                           u"ModEntID=? AND ModEntType=?",
                           {Value::Long(static_cast<int32_t>(man->GetCurrentThemeID())),
                            Value::Long(static_cast<int32_t>(r.modType)), Value::Long(static_cast<int32_t>(r.entId)),
                            Value::Long(static_cast<int32_t>(r.entType))}});
    }
    transaction.Commit();
  }
  // The notices, once the marks are stored: the display they call out to runs with
  // no write lock held.
  if (code != 0) return;
  for (const SentRow& r : *m_sentRows) {
    Notify(syncShowSentEnt, CString(), 1);
    if (isDocument(r)) Notify(syncShowSentDoc, CString(), 1);
  }
}

void MSyncSession::WriteModifyHeader(const MModInfoBinder& row, long entType) {
  WriteElementLong(seEntityType, entType);
  WriteElementLong(seID, row.GetSyncID());
  WriteElementText(seGUID, SyncUtf8(GuidToBase64(row.GUIDValue)));
  WriteElementDate(seCreationDate, row.ModCreate);
  WriteElementLong(seCreator, ServerId(row.ModCreator, entRole));
  WriteElementDate(seLastMod, row.ModUpdate);
  WriteElementLong(seModifier, ServerId(row.ModUpdator, entRole));
}

bool MSyncSession::WriteModify(const MModInfoBinder& row) {
  const MManager* man = m_man.GetPMan();
  if (row.ModType != modifyCreated) {
    MModInfo record(man);
    if (!record.ReadByModID(row.ModID)) return false;
    WriteTag(seModify, wtStart);
    WriteModifyHeader(record, entModInfo);
    WriteElementLong(seModEntityType, record.ModEntType);
    WriteElementLong(seModEntityID, record.ModEntID);
    WriteElementLong(seModifier, ServerId(record.ModUpdator, entRole));
    WriteElementLong(seModType, record.ModType);
    WriteElementDate(seModDate, record.ModUpdate);
    WriteTag(seModify, wtEnd);
    return true;
  }
  if (row.ModEntType == entDocument) return WriteDocument(row);
  SyncRow r;
  if (!r.Make(row.ModEntType, man)) return false;
  r.SetKey(row.ModEntID);
  MRecord rec(DatabaseOf(man));
  if (row.ModEntID < 1 || !rec.Read(r.data, r.map, r.table)) return false;
  rec.BindGet(r.data, r.map);
  MArticleEx* article = r.article.get();
  MPermissionBinder* permission = r.permission.get();
  MRoleBinder* role = r.role.get();
  const VYXBIND* map = r.map;
  const void* data = r.data;
  if (article && article->GetData().GetTheme() != man->GetCurrentThemeID()) return false;
  const long dirty = row.ModDirty;
  const bool articleRow = !article || (dirty & (mdArticle | mdGlobalProps)) || dirty == mdSyncAll;
  if (articleRow) {
    WriteTag(seModify, wtStart);
    WriteModifyHeader(row, row.ModEntType);
    for (const VYXBIND* e = map + 1; e->column; ++e) {
      if (e->flags & vbfLocal || e->type == vbtGuid) continue;
      const VyxEntityType ref = ReferenceType(e->flags);
      if (ref && row.ModEntType != entGroupRole) {
        LONG value = 0;
        std::memcpy(&value, static_cast<const char*>(data) + e->offset, sizeof value);
        if (value == 0 && (e->flags & vbfNullEmpty)) continue;
        WriteElementLongNamed(e->column, ServerId(value, ref));
        continue;
      }
      WriteColumn(data, *e);
    }
    if (article) {
      WriteElementWide(seArtExtension, article->SyncPropsToXML(mdGlobalProps));
    } else if (permission) {
      WriteElementLong(sePrivilege, permission->GetPermission());
      WriteElementLong(seFlowControl, permission->GetFlowControl());
    } else if (role) {
      WriteElementLong(seIsPublisher, (role->RoleFlags & 4) ? 1 : 0);
      WriteElementLong(seIsCatAdmin, (role->RoleFlags & 2) ? 1 : 0);
    }
    WriteTag(seModify, wtEnd);
  }
  if (article && m_mobility && (dirty & mdMobilProps)) {
    MModInfoBinder stamp = row;
    stamp.ModCreator = stamp.ModUpdator = man->GetCurrentTheme()->GetCurrentRoleID();
    stamp.ModUpdate = kel::OleNowLocal();
    WriteTag(seModify, wtStart);
    WriteModifyHeader(stamp, entLocalInfo);
    WriteElementWide(seLocalExtension, article->SyncPropsToXML(mdMobilProps));
    WriteTag(seModify, wtEnd);
  }
  return true;
}

// ---- The fetch round -------------------------------------------------------------------------

void MSyncSession::ReceiveChanges() {
  m_receiveFailed = false;
  try {
    NewRequest();
    GetDataRound();
    m_fetchCompleted = !m_cancel;
  } catch (const MSyncError& error) {
    m_receiveFailed = true;
    ReportFailure(error.GetText(), error.GetCode());
  } catch (const mySTL::Error& error) {
    m_receiveFailed = true;
    ReportFailure(error.GetText(), error.GetCode());
  } catch (const _com_error& error) {
    m_receiveFailed = true;
    const CString text(error.ErrorMessage());
    ReportFailure(text, 12005);
  }
}

void MSyncSession::WriteAcknowledgements(const std::vector<long>& commands) {
  for (long command : commands) {
    WriteTag(seStatus, wtStart);
    WriteElementLong(seCode, 0);
    WriteElementLong(seCmdID, command);
    WriteTag(seStatus, wtEnd);
  }
  WriteTag(seMap, wtStart);
  WriteElementLong(seCmdID, 999);
  for (const MapEntry& e : m_mapEntries) {
    WriteElementLong(seEntityType, e.entType);
    WriteElementLong(e.temporary ? seTmpID : seOldID, e.serverId);
    WriteElementLong(seID, e.localId);
  }
  WriteTag(seMap, wtEnd);
}

void MSyncSession::GetDataRound() {
  // The request under construction was begun by the caller.
  bool open = true;
  struct FixUpsAtEnd {
    MSyncSession& s;
    ~FixUpsAtEnd() {
      try {
        s.RunFixUps();
      } catch (...) {
        LogCaughtError("sync: the fix-ups at the end of a round");
      }
    }
  } fixUpsAtEnd{*this};
  for (;;) {
    if (!open) NewRequest();
    if (!m_cancel) {
      WriteTag(seGetData, wtStart);
      WriteElementLong(seCmdID, 2);
      WriteTag(seGetData, wtEnd);
    }
    Exchange();
    open = false;
    m_mapEntries.clear();
    m_entityOrders.clear();
    long handled = 0;
    // Every Data of the reply is acknowledged in the one next request, with one Map
    // of all local ids given while applying them.
    std::vector<long> commands;
    // What answers this request: the server's Data (each taken once in a session),
    // and statuses when the request holds a command of the client. Anything else is
    // another request's reply, refused before anything of it is applied.
    const bool statuses = m_statusAnswered;
    auto applyReply = [&] {
      for (;;) {
        const MSyncOpenElement* element = ReadTag(seAny);
        if (element->number == seEnd) break;
        if (element->number == seData) {
          const long command = ReadLong(seCmdID);
          if (!m_takenData.insert(command).second) RefuseReply();
          commands.push_back(command);
          for (;;) {
            const MSyncOpenElement* child = ReadTag(seAny);
            if (child->number == seEnd) break;
            ++handled;
            if (m_cancel) {
              ReadTag(seEnd);
              continue;
            }
            try {
              if (child->number == seModify)
                ApplyModify();
              else if (child->number == seDelete)
                ApplyDelete();
              else if (child->number == seChunk)
                ReceiveChunk();
              else if (child->number == seSendMaster)
                ApplySendMaster();
              else
                ReadTag(seEnd);
            } catch (const KelmirShare::QelErrDataMan&) {
              AnswerFailedData(command);
              throw;
            } catch (const MSyncError& error) {
              if (error.GetCode() == 12501 || error.GetCode() == 12502) throw;
              AnswerFailedData(command);
              throw;
            }
          }
        } else if (element->number == seStatus) {
          if (statuses)
            ReadStatus(false);
          else if (ReadLong(seCode) == 2)
            RaiseServerError();  // a refusal may answer any request
          else
            RefuseReply();
          m_pendingLastSync.Empty();
        } else {
          RefuseReply();
        }
      }
    };
    // The reply's items are applied in one transaction: one lock and one commit for
    // the batch rather than for every statement. What was applied stays when an item
    // fails, as with a commit per statement; when the database refuses to begin
    // one, the items are applied statement by statement.
    std::optional<MTransaction> batch;
    try {
      batch.emplace(m_man.GetPMan());
    } catch (const KelmirShare::QelErrDataMan&) {
      LogCaughtError("sync: beginning a batch");
      // No batch (BEGIN refused, e.g. inside a caller's transaction): the statements
      // run one by one, and a database that cannot take them reports it there.
    }
    try {
      applyReply();
    } catch (...) {
      if (batch) {
        try {
          batch->Commit();
        } catch (const KelmirShare::QelErrDataMan& e) {
          ReportFailure(e.GetText(), e.GetCode());
        }
        batch.reset();
      }
      DeleteCommittedFiles();
      throw;
    }
    // The fix-ups rewrite rows the items just wrote: inside the batch (a savepoint of
    // it) they are written with it in one commit. A refused commit takes them back
    // with the items; they are then left to run at the end of the round, as when
    // applying fails. Their own failure leaves the items to be committed.
    std::exception_ptr fixUpsFailed;
    if (batch) {
      const std::vector<FixUp> pending = m_fixUps;
      try {
        RunFixUps();
      } catch (...) {
        fixUpsFailed = std::current_exception();
      }
      try {
        batch->Commit();
      } catch (...) {
        m_fixUps = pending;
        batch.reset();
        DeleteCommittedFiles();
        throw;
      }
      DeleteCommittedFiles();
    }
    if (!m_mapEntries.empty()) {
      NewRequest();
      open = true;
      WriteAcknowledgements(commands);
    }
    if (fixUpsFailed) std::rethrow_exception(fixUpsFailed);
    if (!batch) RunFixUps();
    if (!m_entityOrders.empty()) {
      if (!open) {
        NewRequest();
        open = true;
      }
      RequestMissingEntities();
    }
    if (handled == 0 || m_cancel) {
      if (open) {
        // What is written still goes out (acknowledgements, the Map), without GetData.
        Exchange();
        ReadReplyEnd(true);
      }
      return;
    }
  }
}

void MSyncSession::AnswerFailedData(long command) {
  try {
    NewRequest();
    WriteTag(seStatus, wtStart);
    WriteElementLong(seCode, 2);
    WriteElementLong(seCmdID, command);
    WriteTag(seStatus, wtEnd);
    Exchange();
    ReadTag(seEnd);
  } catch (...) {
    LogCaughtError("sync: handling an applier's error");
    // The applier's error is the one reported.
  }
}

void MSyncSession::RequestMissingEntities() {
  WriteQuickSetup(0);
  for (const auto& [type, id] : m_entityOrders) {
    WriteTag(seEntityOrder, wtStart);
    WriteElementLong(seEntityType, type);
    WriteLong(ServerId(id, static_cast<VyxEntityType>(type)));
    WriteTag(seEntityOrder, wtEnd);
  }
  WriteTag(seQuickSetup, wtEnd);
  m_entityOrders.clear();
}

void MSyncSession::AddEntityOrder(long entType, long localId) {
  if (localId <= 0) return;
  const std::pair<long, long> entry{entType, localId};
  if (std::find(m_entityOrders.begin(), m_entityOrders.end(), entry) == m_entityOrders.end())
    m_entityOrders.push_back(entry);
}

void MSyncSession::AddFixUp(long kind, long articleId, long flag) {
  const FixUp entry{kind, articleId, flag};
  if (std::find(m_fixUps.begin(), m_fixUps.end(), entry) == m_fixUps.end()) m_fixUps.push_back(entry);
}

// ---- Item errors -----------------------------------------------------------------------------

bool MSyncSession::RecordItemError(long entType, long id, const CString& reason) {
  const MManager* man = m_man.GetPMan();
  const long themeId = man->GetCurrentThemeID();
  std::vector<std::pair<long, CString>> targets;
  if (entType == entArticle || entType == entDocument) {
    targets.emplace_back(LocalId(themeId, id, entArticle), reason);
  } else if (entType == entRelation) {
    MRecord rec(DatabaseOf(man));
    CString sql;
    sql.Format(u"SELECT ArtID1, ArtID2 FROM Relation WHERE RelID=%d",
               static_cast<int>(LocalId(themeId, id, entRelation)));
    if (!rec.ExecQuery(sql)) return false;
    targets.emplace_back(rec.GetLong(0), reason);
    if (rec.GetLong(1) > 0) targets.emplace_back(rec.GetLong(1), reason);
  } else if (entType == entPermission) {
    MRecord rec(DatabaseOf(man));
    CString sql;
    sql.Format(u"SELECT ArtID FROM Permission WHERE PermID=%d", static_cast<int>(LocalId(themeId, id, entPermission)));
    if (!rec.ExecQuery(sql)) return false;
    targets.emplace_back(rec.GetLong(0), reason);
  } else {
    return false;
  }
  bool found = false;
  for (const auto& [articleId, text] : targets) {
    MArticleEx article(man);
    if (!MArticleCol(man).Read(articleId, article) || article.GetData().GetTheme() != themeId) continue;
    found = true;
    if (!article.GetValue(kPropSyncErrorText).IsEmpty()) continue;
    article.PutValue(kPropSyncErrorText, text);
    article.UpdateProps();
  }
  return found;
}

// ---- Fix-ups ---------------------------------------------------------------------------------

void MSyncSession::RunFixUps() {
  const MManager* man = m_man.GetPMan();
  std::vector<FixUp> list;
  list.swap(m_fixUps);
  // The change records to clear: of the articles marked unread on receipt and of
  // those fixed up below, cleared together at the end.
  std::vector<long> clear;
  clear.swap(m_clearChanges);
  if (list.empty() && clear.empty()) return;
  // The articles whose rights are fixed up, read together: no fix-up changes the row
  // of another article.
  std::vector<long> rightsIds;
  for (const FixUp& f : list)
    if (f.kind == 7) rightsIds.push_back(f.articleId);
  std::map<long, MArticleBinder> rightsRows;
  // And the rows of the user's rights on those of this theme that are shared.
  std::map<long, ArticleRightsRead> rights;
  try {
    rightsRows = ReadArticleRows(man, rightsIds);
    std::vector<long> shared;
    const long theme = man->IsLoggedToTheme() ? man->GetCurrentThemeID() : 0;
    for (const auto& [id, row] : rightsRows)
      if (row.GetData().ArtTheme == theme && row.GetData().ArtShareState != 0) shared.push_back(id);
    rights = ReadCurrentRights(man, shared);
  } catch (const KelmirShare::QelErrDataMan&) {
    LogCaughtError("sync: reading the articles to fix up");
    // Each is read by itself below.
  }
  // Each fix-up writes a few rows: one transaction for them all rather than one for
  // every statement. What is done stays when a later one fails, as without it; and
  // without it they run when the database refuses to begin one.
  std::optional<MTransaction> transaction;
  try {
    transaction.emplace(man);
  } catch (const KelmirShare::QelErrDataMan&) {
    LogCaughtError("sync: beginning the fix-ups' transaction");
  }
  for (const FixUp& f : list) {
    try {
      if (f.kind == 11) {
        man->PutThemeSetting(34, 1L);
        continue;
      }
      const auto read = f.kind == 7 ? rightsRows.find(f.articleId) : rightsRows.end();
      MArticleEx article = read != rightsRows.end() ? MArticleEx(read->second, man) : MArticleEx(man);
      const bool exists = read != rightsRows.end() || MArticleCol(man).Read(f.articleId, article);
      if (f.kind == 7) {
        if (!exists) {
          AddEntityOrder(entArticle, f.articleId);
          continue;
        }
        const short hidden = article.GetHidden();
        const short shareType = article.GetSharedType();
        // The user's rights matter only to an article hidden for want of them. An
        // article of this theme has them and its share type from one read of its
        // permission rows.
        const bool hiddenForRights = hidden == hdnDownloading || hidden == hdnDelNoPerm;
        const bool ownTheme = man->IsLoggedToTheme() && article.GetData().GetTheme() == man->GetCurrentThemeID();
        short newShareType = shareType;
        bool allowed = false;
        if (ownTheme) {
          const auto known = rights.find(f.articleId);
          const VyxPermissionType permission = GetCurrentPermissionAndShareType(
              man, article.GetData(), [&article] { return article.IsShortCut(); }, &newShareType,
              known != rights.end() ? &known->second : nullptr);
          allowed = hiddenForRights && permission != 0;
        } else {
          allowed = hiddenForRights && article.GetPermission(0) != 0;
        }
        if (hidden == hdnDownloading && allowed) {
          article.SetHidden(hdnNon);
        } else if (hidden == hdnDelNoPerm && allowed) {
          article.SetHidden(hdnNon);
          AddEntityOrder(entArticle, f.articleId);
        }
        if (ownTheme)
          article.ArtShareType = newShareType;
        else
          article.SetShareType();
        // Only these two columns changed since the read: they are written alone
        // rather than through a full store that reads the row again to find them.
        if (article.GetHidden() != hidden || article.GetSharedType() != shareType) article.StoreHiddenAndShareType();
        // The stored row is the server's: the share type is no change to send.
        clear.push_back(f.articleId);
        article.SetFileReadOnlyFlag();
      } else if (f.kind == 14 && exists) {
        const short hidden = article.GetHidden();
        if (hidden != hdnDeleted && hidden != hdnDelNoPerm) continue;
        const CString link = article.GetDocLink();
        CString inside;
        if (!link.IsEmpty() && DocLinkInsideFolder(man->GetCurrentTheme()->GetDataDir(), link, &inside))
          DeleteFileAfterCommit(f.articleId, link);
      }
    } catch (const KelmirShare::QelErrDataMan&) {
      LogCaughtError("sync: a fix-up");
      // One entry's failure leaves the others.
    }
  }
  ClearArticleChanges(man, clear);
  if (transaction) {
    try {
      transaction->Commit();
    } catch (const KelmirShare::QelErrDataMan& e) {
      // Refused and rolled back: the fix-ups of this round are not done, which the
      // sync reports rather than ending as if they were.
      ReportFailure(e.GetText(), e.GetCode());
    }
  }
  // Inside a reply's batch the files wait for its commit.
  DeleteCommittedFiles();
}

void MSyncSession::DeleteFileAfterCommit(long articleId, const CString& link) {
  m_filesAfterCommit.emplace_back(articleId, link);
}

void MSyncSession::DeleteCommittedFiles() {
  if (m_filesAfterCommit.empty()) return;
  const MManager* man = m_man.GetPMan();
  const std::shared_ptr<kel::dao::Database> db = DatabaseOf(man)->GetDatabase();
  if (db && db->InTransaction()) return;
  std::vector<std::pair<long, CString>> files;
  files.swap(m_filesAfterCommit);
  for (const auto& [articleId, link] : files) {
    try {
      MArticleEx article(man);
      if (MArticleCol(man).Read(articleId, article)) {
        const short hidden = article.GetHidden();
        // Still there as it was: its deletion did not reach the database.
        if (hidden != hdnDeleted && hidden != hdnDelNoPerm) continue;
        // Another file now, or none.
        if (article.GetDocLink().CompareNoCase(link) != 0) continue;
      }
      CFile file(link);
      if (file.IsFileExists()) file.DeleteFileW();
    } catch (const KelmirShare::QelErrDataMan&) {
      LogCaughtError("sync: deleting the file of a deleted article");
      // The file stays; the others go on.
    }
  }
}

void MSyncSession::RemoveUnconfirmedLinks(long articleId) {
  if (m_receiveFailed) return;
  const MManager* man = m_man.GetPMan();
  const int themeId = static_cast<int>(man->GetCurrentThemeID());
  CString one;
  if (articleId) one.Format(u" AND Article.ArtID=%d", static_cast<int>(articleId));
  MRecord rec(DatabaseOf(man));
  CString sql;
  sql.Format(u"DELETE FROM Relation WHERE RelID IN (SELECT RelID FROM (Relation INNER JOIN Article ON "
             u"Relation.ArtID1=Article.ArtID) INNER JOIN ModInfo ON ModInfo.ModEntID=Relation.RelID WHERE "
             u"ModType=1 AND ModEntType=2 AND ModThemeID=%d AND ArtShareState>0 AND ModSync IS NULL%s)",
             themeId, one.GetString());
  CString records;
  records.Format(u"DELETE FROM ModInfo WHERE ModThemeID=%d AND ModType=1 AND ModEntType=2 AND ModSync IS NULL AND "
                 u"NOT EXISTS (SELECT * FROM Relation WHERE RelID=ModEntID)",
                 themeId);
  rec.Execute(sql);
  rec.Execute(records);
  sql.Format(u"DELETE FROM Permission WHERE PermID IN (SELECT PermID FROM (Permission INNER JOIN Article ON "
             u"Permission.ArtID=Article.ArtID) INNER JOIN ModInfo ON ModInfo.ModEntID=Permission.PermID WHERE "
             u"ModType=1 AND ModEntType=7 AND ModThemeID=%d AND ArtShareState>0 AND ModSync IS NULL%s)",
             themeId, one.GetString());
  records.Format(u"DELETE FROM ModInfo WHERE ModThemeID=%d AND ModType=1 AND ModEntType=7 AND ModSync IS NULL AND "
                 u"NOT EXISTS (SELECT * FROM Permission WHERE PermID=ModEntID)",
                 themeId);
  rec.Execute(sql);
  rec.Execute(records);
}

void MSyncSession::CleanUpAfterFullResend() {
  const MManager* man = m_man.GetPMan();
  const int t = static_cast<int>(man->GetCurrentThemeID());
  man->PutThemeSetting(23, 0L);
  MRecord rec(DatabaseOf(man));
  const CString since = u"(SELECT CDate(SetData) FROM Setting WHERE Theme=" + CString(sitoa(t)) + u" AND SetKey=54)";
  CString sql;
  sql.Format(u"UPDATE ModInfo INNER JOIN Article ON ModInfo.ModEntID=Article.ArtID SET Article.ArtShareState = -3 "
             u"WHERE ArtTheme=%d AND ModType=1 AND ModEntType=1 AND ArtShareState > 0 AND (ModSync IS NULL OR "
             u"ModSync < %s)",
             t, since.GetString());
  rec.Execute(sql);
  sql.Format(u"UPDATE ModInfo SET ModSync=NULL WHERE ModThemeID=%d AND ModSync < %s", t, since.GetString());
  rec.Execute(sql);
  const long role = man->GetCurrentTheme()->GetCurrentRoleID();
  std::vector<std::pair<long, bool>> orphans;  // id, to delete
  {
    MRecord list(DatabaseOf(man));
    sql.Format(u"SELECT Article.ArtID, ArtType, ArtHidden, ModCreator FROM Article LEFT JOIN ModInfo ON "
               u"ModInfo.ModEntID=Article.ArtID AND ModInfo.ModType=1 AND ModInfo.ModEntType=1 AND "
               u"ModInfo.ModThemeID=%d WHERE ArtTheme=%d AND ArtShareState=-3",
               t, t);
    if (list.ExecQuery(sql)) {
      do {
        const long creator = list.GetLong(3);
        const bool drop = list.GetLong(1) == 23 || list.GetLong(2) != 0 || (creator != 0 && creator != role);
        orphans.emplace_back(list.GetLong(0), drop);
      } while (list.MoveNext());
    }
  }
  for (const auto& [id, drop] : orphans) {
    MArticleEx article(man);
    if (!MArticleCol(man).Read(id, article)) continue;
    if (drop) {
      article.DeleteArt(false, true, false);
    } else {
      article.RemovePermission(0);
      article.UpdateModDirtyRules();
    }
  }
  // The theme's own categories the server did not confirm: their assignments, the
  // row and its change record go.
  std::vector<long> categories;
  {
    MRecord list(DatabaseOf(man));
    sql.Format(u"SELECT CatID FROM Category INNER JOIN ModInfo ON ModEntID=CatID WHERE CatTheme=%d AND CatID>=1000 "
               u"AND ModThemeID=%d AND ModType=1 AND ModEntType=4 AND ModSync IS NULL",
               t, t);
    if (list.ExecQuery(sql)) {
      do categories.push_back(list.GetLong(0));
      while (list.MoveNext());
    }
  }
  for (long category : categories) {
    MCategoryCol::RemoveAllAssign(man, category, false);
    sql.Format(u"DELETE FROM Category WHERE CatID=%d", static_cast<int>(category));
    rec.Execute(sql);
    sql.Format(u"DELETE FROM ModInfo WHERE ModThemeID=%d AND ModType=1 AND ModEntType=4 AND ModEntID=%d", t,
               static_cast<int>(category));
    rec.Execute(sql);
  }
  sql.Format(u"DELETE FROM CatAssign WHERE CatAssID IN (SELECT ModEntID FROM ModInfo WHERE ModThemeID=%d AND "
             u"ModType=1 AND ModEntType=5 AND ModSync IS NULL)",
             t);
  rec.Execute(sql);
  sql.Format(u"DELETE FROM GroupRole WHERE GroupRoleID IN (SELECT ModEntID FROM ModInfo WHERE ModThemeID=%d AND "
             u"ModType=1 AND ModEntType=16 AND ModSync IS NULL)",
             t);
  rec.Execute(sql);
  sql.Format(u"DELETE FROM ModInfo WHERE ModThemeID=%d AND ModType=1 AND ModEntType IN (5, 16) AND ModSync IS NULL",
             t);
  rec.Execute(sql);
  // Further records of shared articles (ModType above 3) the server did not confirm.
  sql.Format(u"DELETE FROM ModInfo WHERE ModThemeID=%d AND ModType>3 AND ModEntType=1 AND (ModSync IS NULL OR "
             u"ModSync<%s) AND NOT EXISTS (SELECT * FROM Article WHERE ArtTheme=%d AND ArtID=ModEntID AND "
             u"ArtShareState IN (0, -3))",
             t, since.GetString(), t);
  rec.Execute(sql);
  for (int prop : {16, 17}) {
    sql.Format(u"INSERT INTO ArtPropertyValue( ArtID, PropID, PropValueL) SELECT ArtID, %d, 0 FROM Article WHERE "
               u"ArtTheme=%d AND ArtType=19 AND NOT EXISTS(SELECT ArtID FROM ArtPropertyValue as tblProp WHERE "
               u"tblProp.ArtID=Article.ArtID AND PropID=%d)",
               prop, t, prop);
    rec.Execute(sql);
  }
  RemoveUnconfirmedLinks(0);
}

}  // namespace QelDataMan
