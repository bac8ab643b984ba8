/*
 * Backs up a theme's database and the document files of the chosen kinds into a target folder,
 * reporting to a window by messages. Thread logs in to the source and calls Process, which takes
 * the kinds in a fixed order with the database first, so that documents copied later can be
 * relinked inside the copied database. The set m_copied runs through all of this: it keeps a
 * document from being copied twice and then decides which links in the copy are cleared.
 * SetTargetDir has to be called beforehand, because both the database path and the documents'
 * folder are built on it.
 */
#include "kelmirshare/services/Backup.h"

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/DocInfo.h"
#include "kelmirshare/datamanager/Document.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/Paths.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/KelmirOptions.h"
#include "kelmirshare/sync/SyncEx.h"
#include "platform/win/Message.h"
#include "platform/win/controls/BasicControls.h"

using namespace QelDataMan;

namespace Backup {

namespace {

constexpr int kStrDataManError = 1012;
constexpr int kStrDatabaseName = 2130;
constexpr int kStrErrors = 2134;  // 0 general, 1 copy failed, 2 folder failed, 3 fetch failed (%s)
// Property of an article in the copied database that keeps the path its file had in the source.
constexpr long kPropSourcePath = 0x1000F;
constexpr long kLogoutCompactClose = ltCompactMDBObl | ltFullClose;
constexpr DWORD kFinishPause = 500;
constexpr int kFetchPolls = 5;
constexpr DWORD kFetchPollWait = 500;
// The order in which Process runs the kinds (128 before 64).
const long kOrder[] = {CBackUp::bkDataBase,        CBackUp::bkPrivateDocs,           CBackUp::bkDocsSharedWithYourself,
                       CBackUp::bkDocsSharedByMe,  CBackUp::bkDocsSharedWithMe,      CBackUp::bkDocsSharedWithMeFetch,
                       CBackUp::bkAllDocs,         CBackUp::bkAllDocsMailsVersions};

CString ErrorItem(size_t index) { return CStringResArray(kStrErrors)[index]; }

// The extension of the database file name, from its last point on.
CString DatabaseExtension() {
  const CString name = CStringResource(kStrDatabaseName);
  const int dot = name.ReverseFind(u'.');
  // The point is included, so GetDBLocation can append the result straight to the theme's name.
  return dot < 0 ? CString() : name.Mid(dot);
}

}  // namespace

// ---- CBackUpProcess

CBackUpProcess::CBackUpProcess(long sourceTheme) : m_sourceTheme(sourceTheme) {}

// The thread base is constructed anew, so a thread belonging to the other object is not taken
// over; the other object also keeps its window handles.
CBackUpProcess::CBackUpProcess(CBackUpProcess&& other) noexcept
    : MThreadBase(),
      m_notifyWnd(other.m_notifyWnd),
      m_progress(other.m_progress),
      m_source(other.m_source),
      m_copy(other.m_copy),
      m_sourceTheme(other.m_sourceTheme) {}

CBackUpProcess& CBackUpProcess::operator=(CBackUpProcess&& other) noexcept {
  if (this != &other) {
    m_notifyWnd = other.m_notifyWnd;
    m_progress = other.m_progress;
    m_source = other.m_source;
    m_copy = other.m_copy;
    m_sourceTheme = other.m_sourceTheme;
  }
  return *this;
}

CBackUpProcess::~CBackUpProcess() { Stop(); }

// SendMessageW returns only after the window has handled the message, so the thread owning that
// window has to keep processing messages while a backup runs.
void CBackUpProcess::NotifyWnd(long code, long value) {
  if (m_notifyWnd) SendMessageW(m_notifyWnd, kNotifyMessage, static_cast<WPARAM>(code), static_cast<LPARAM>(value));
}

// The text is valid only during the call; a window that needs it longer has to copy it.
void CBackUpProcess::NotifyWnd(long code, const CString& text) {
  if (m_notifyWnd)
    SendMessageW(m_notifyWnd, kNotifyMessage, static_cast<WPARAM>(code), reinterpret_cast<LPARAM>(text.GetString()));
}

void CBackUpProcess::BeginOperation(long count) {
  if (!m_progress) return;
  SendMessageW(m_progress, PBM_SETRANGE32, 0, count);
  SendMessageW(m_progress, PBM_SETPOS, 0, 0);
}

void CBackUpProcess::NextStep(int steps) {
  if (m_progress) SendMessageW(m_progress, PBM_DELTAPOS, static_cast<WPARAM>(steps), 0);
}

void CBackUpProcess::EndOperation() {
  if (m_progress) SendMessageW(m_progress, PBM_SETPOS, 0, 0);
}

// Logout errors are logged and dropped here, so Thread still logs out of the other manager and
// still sends its closing message.
void CBackUpProcess::DelVyxMan(CVyxManLight& light) {
  try {
    light.LogOut();
  } catch (const mySTL::Error&) {
    LogCaughtError("backup: logging out of the source");
  }
}

void CBackUpProcess::ReportError(const mySTL::Error& error) {
  CString text;
  text.Format(CStringResource(kStrDataManError), error.GetText().GetString());
  NotifyWnd(ntfError, text);
}

void CBackUpProcess::ReportUnknownError() { NotifyWnd(ntfError, ErrorItem(0)); }

void CBackUpProcess::VyxManProcess() {
  m_source.Login(m_sourceTheme);
  Process();
}

DWORD CBackUpProcess::Thread() {
  // Declared first so that COM stays initialized until the procedure ends, the logouts below
  // included.
  CCoInitialize com;
  try {
    VyxManProcess();
  } catch (const mySTL::Error& error) {
    ReportError(error);
  } catch (...) {
    ReportUnknownError();
  }
  // Both handlers above swallow the error, so this part runs after success, failure and cancel
  // alike. After a failure the window therefore receives ntfError first and ntfEnd later.
  DelVyxMan(m_source);
  DelVyxMan(m_copy);
  if (!IsCanceled()) Sleep(kFinishPause);
  NotifyWnd(IsCanceled() ? ntfCanceled : ntfEnd, 0L);
  EndOperation();
  return 0;
}

// ---- CBackUp

CBackUp::CBackUp(long sourceTheme) : CBackUpProcess(sourceTheme) {}

CBackUp::CBackUp(long kinds, long sourceTheme) : CBackUpProcess(sourceTheme), m_kinds(kinds) { InitTypeQCodes(); }

// Stopping only in the base destructor would be too late: members of this class such as m_kinds
// are gone by then, while a thread still in Process would read them.
CBackUp::~CBackUp() { Stop(); }

MArticleEnumPtr CBackUp::CQueryCode::GetEnum(CVyxManLight& light) const {
  // An entry with a query code runs that query; one without lists the articles of its kinds
  // directly.
  if (code != qcdUndefined) return light.ExecQuery(code, kinds);
  return light->GetArticles(kinds)->GetEnumerator();
}

void CBackUp::InitTypeQCodes() {
  m_codes.clear();
  // The flag lets CopyDocs fetch documents whose files are not on this machine. That is why
  // qcdShWithMe appears twice below, once without fetching and once with it.
  m_codes[bkPrivateDocs] = CQueryCode(qcdPrivate, false);
  m_codes[bkDocsSharedWithYourself] = CQueryCode(qcdShWYourself, true);
  m_codes[bkDocsSharedByMe] = CQueryCode(qcdShByMe, false);
  m_codes[bkDocsSharedWithMe] = CQueryCode(qcdShWithMe, false);
  m_codes[bkDocsSharedWithMeFetch] = CQueryCode(qcdShWithMe, true);
  m_codes[bkAllDocs] = CQueryCode(static_cast<long>(queryDocuments), true);
  m_codes[bkAllDocsMailsVersions] = CQueryCode(static_cast<long>(queryDocuments | queryEmails | queryVersions), true);
}

// A non-empty folder ends in a separator afterwards, which GetDBLocation needs because it appends
// the name directly. A folder without any slash gets a backslash, while "/srv/save" becomes
// "/srv/save/".
void CBackUp::SetTargetDir(const CString& folder) {
  m_targetDir = folder;
  m_targetDir.TrimRight();
  // The separator the folder already uses (a Windows-form folder gets a backslash).
  if (!m_targetDir.IsEmpty() && !kel::IsPathSeparator(m_targetDir[m_targetDir.GetLength() - 1]))
    m_targetDir += m_targetDir.Find(u'/') >= 0 ? u'/' : u'\\';
}

CString CBackUp::GetDBLocation() {
  try {
    // A login made here is undone here, but a session that was already open is left alone, so a
    // call in the middle of a backup does not end it.
    const bool loggedIn = !m_source.IsNull() && m_source->IsLoggedToTheme();
    if (!loggedIn) m_source.Login(m_sourceTheme);
    const CString name = m_source->GetCurrentTheme()->Name;
    if (!loggedIn) m_source.LogOut();
    return m_targetDir + name + DatabaseExtension();
  } catch (const mySTL::Error&) {
    return CString();
  }
}

void CBackUp::Process() {
  // Both are results of a run: left over from an earlier one, they would make documents look
  // already copied and send files to the old folder.
  m_copied.clear();
  m_docsDir.Empty();
  InitTypeQCodes();
  if (IsCanceled()) return;
  try {
    for (long bit : kOrder) {
      if ((m_kinds & bit) == 0) continue;
      if (bit == bkDataBase)
        CopyDataBase();
      else
        CopyDocs(bit);
      if (IsCanceled()) return;  // the copies so far stay; no link pass, no read-only mark
    }
    // Has to wait for the last kind, because only then does m_copied hold all the documents of
    // this run.
    ClearDocLinks();
  } catch (const CError& error) {
    // CopyDoc and GeteDataSubDir throw CError when a file or folder cannot be made. The remaining
    // kinds and the link pass are then skipped, but the block below still closes the copy.
    NotifyWnd(ntfError, error.text);
  } catch (const mySTL::Error& error) {
    ReportError(error);
  } catch (...) {
    ReportUnknownError();
  }
  try {
    // The copy is closed before its file becomes read-only, since closing the database can still
    // write to it.
    if (!m_copy.IsNull()) m_copy->Logout(kLogoutCompactClose);
    DelVyxMan(m_copy);
    const CString location = GetDBLocation();
    if (!location.IsEmpty()) CFile(location).SetReadOnly();
  } catch (const mySTL::Error& error) {
    ReportError(error);
  } catch (...) {
    ReportUnknownError();
  }
}

void CBackUp::CopyDataBase() {
  NotifyBeginStep(bkDataBase);
  NotifyWnd(ntfDbCopying, 0L);
  const CString location = GetDBLocation();
  CFile existing(location);
  if (existing.IsFileExists()) existing.SetNormalAtrib();  // an older copy is replaced
  m_source->GetCurrentTheme()->BackupDba(location);
  // This session stays open after the step, because CopyDoc and ClearDocLinks change links in the
  // copy through it. When the database is not among the chosen kinds it is not opened, hence their
  // tests.
  m_copy->Open(CString::FromUtf8(kel::ToPosixPath(location)));
  m_copy->Login(m_sourceTheme, false);
  if (IsCanceled()) return;
  StoreOrigDocLinks();
  NotifyWnd(ntfDbCopied, 0L);
  NotifyStopStep(bkDataBase);
}

void CBackUp::StoreOrigDocLinks() {
  if (m_copy.IsNull() || !m_copy->IsLoggedToTheme()) return;
  for (MArticleEnumPtr docs = m_copy->GetArticles(queryDocuments)->GetEnumerator(); docs->MoveNext();) {
    if (IsCanceled()) return;
    MArticleEx* copy = docs->GetCurrent();
    MArticleEx source(&m_source.GetVyxManager(), copy->GetID());
    // The copy's article is looked up in the source by the same id; 0 means the source has none.
    if (source.GetID() == 0) continue;
    const CString link = CDocument(&source).GetLink();
    if (link.IsEmpty() || !CFile(link).IsFileExists()) continue;
    // Recorded now because the copy's own link is later moved to the new file or emptied. Paths
    // whose file is missing are not recorded.
    copy->PutValue(kPropSourcePath, link);
    copy->Update();
  }
}

void CBackUp::CopyDocs(long bit) {
  NotifyBeginStep(bit);
  CopyDocs(m_codes[bit]);
  if (!IsCanceled()) NotifyStopStep(bit);
}

void CBackUp::CopyDocs(const CQueryCode& query) {
  MArticleEnumPtr articles = query.GetEnum(m_source);
  long count = 0;
  // Counting uses up an enumerator, so it gets one of its own and the first still stands at the
  // beginning for the copying.
  for (MArticleEnumPtr counter = query.GetEnum(m_source); counter->MoveNext();) ++count;
  CopyDocs(*articles, count, query.fetch);
}

void CBackUp::CopyDocs(MArticleEnum& articles, long count, bool fetch) {
  // One step more than there are articles keeps the bar short of its end while the last one is
  // still being copied: with 3 articles it stands at 3 of 4.
  BeginOperation(count + 1);
  while (articles.MoveNext()) {
    NextStep();
    if (IsCanceled()) break;
    MArticleEx* article = articles.GetCurrent();
    // The kinds overlap, and a document belongs to the first one that copies it. After a pass
    // without fetching, the fetching pass over the same query therefore handles only what is left.
    if (m_copied.count(article->GetID())) continue;
    if (CDocument(article).GetState(dcsExists) & dcsExists) {
      CopyDoc(*article);
      continue;
    }
    if (!fetch) continue;
    const CString title = article->GetTitle();
    // A fetch that failed has told the window already.
    if (!GetDocument(article->GetID(), title)) continue;
    // Loaded again by id, because the enumerator's article was read before the fetch.
    MArticleEx fetched(&m_source.GetVyxManager(), article->GetID());
    // The link may show up only some time after the fetch returns. The article is reloaded up to
    // five times, half a second apart, so one document waits at most about 2.5 seconds here.
    for (int poll = 0; poll < kFetchPolls && CDocument(&fetched).GetLink().IsEmpty(); ++poll) {
      Sleep(kFetchPollWait);
      fetched = MArticleEx(&m_source.GetVyxManager(), article->GetID());
    }
    if (CDocument(&fetched).GetState(dcsExists) & dcsExists) {
      NotifyWnd(ntfFetched, 0L);
      CopyDoc(fetched);
    } else {
      CString text;
      text.Format(ErrorItem(3), title.GetString());
      NotifyWnd(ntfFetchFailed, text);
    }
  }
  EndOperation();
}

void CBackUp::CopyDoc(MArticleEx& article) {
  const CString link = CDocument(&article).GetLink();
  CFile file(link);
  // A missing file is passed over without a message and stays out of m_copied, so ClearDocLinks
  // empties its link in the copy.
  if (!file.IsFileExists()) return;
  const CString target = GetNewFilePos(link);
  if (!file.CopyFileW(target, false)) throw CError(ErrorItem(1) + u": " + target);
  CFile(target).SetReadOnly();
  // Entered only after the copy succeeded, since ClearDocLinks keeps the links of the documents in
  // this set.
  m_copied.insert(article.GetID());
  if (!m_copy.IsNull() && m_copy->IsLoggedToTheme()) {
    MArticleEx copy(&m_copy.GetVyxManager(), article.GetID());
    if (copy.GetID() != 0) copy.MoveLink(target);
  }
}

bool CBackUp::GetDocument(long articleId, const CString& title) {
  NotifyWnd(ntfFetching, title);
  try {
    QelDataMan::SyncEx sync;
    sync.GetDocument(articleId, m_source->GetCurrentThemeID());
  } catch (const mySTL::Error&) {
    CString text;
    text.Format(ErrorItem(3), title.GetString());
    NotifyWnd(ntfFetchFailed, text);
    return false;
  }
  // True means only that the call raised no error; CopyDocs still checks that the file has
  // arrived.
  return true;
}

CString CBackUp::GetNewFilePos(const CString& link) {
  const CString name = CFile(link).GetNameWithouPath();
  return CFile::GetNewFilePos(GeteDataSubDir(), name);
}

const CString& CBackUp::GeteDataSubDir() {
  // The folder is made when the first document needs it and then reused, so a run that copies no
  // documents leaves none behind.
  if (!m_docsDir.IsEmpty()) return m_docsDir;
  const CString location = GetDBLocation();
  CFile database(location);
  CString name = database.GetNameWithouPath();
  const int dot = name.ReverseFind(u'.');
  if (dot >= 0) name = name.Left(dot);
  // A database file "Sales.mdb" gives the folder "Data Sales" beside it.
  const CString folder = kel::AppendPath(m_targetDir, CString(u"Data ") + name);
  CFile old(folder);
  if (old.IsFileExists()) old.DeleteFileW();
  if (!CFile(folder).CreateDirectoryW()) throw CError(ErrorItem(2) + u": " + folder);
  // Remembered only once the folder exists, so a failed attempt is not taken for a usable folder.
  m_docsDir = folder;
  return m_docsDir;
}

void CBackUp::ClearDocLinks() {
  if (m_copy.IsNull() || !m_copy->IsLoggedToTheme()) return;
  for (MArticleEnumPtr docs = m_copy->GetArticles(queryDocuments)->GetEnumerator(); docs->MoveNext();) {
    if (IsCanceled()) return;
    MArticleEx* copy = docs->GetCurrent();
    // Otherwise the copied database would go on pointing to files outside the backup.
    if (m_copied.count(copy->GetID()) == 0) copy->MoveLink(CString());
  }
}

ULONGLONG CBackUp::GetReqSpaceDocs(long bit) {
  ULONGLONG bytes = 0;
  for (MArticleEnumPtr docs = m_codes[bit].GetEnum(m_source); docs->MoveNext();) {
    MArticleEx* article = docs->GetCurrent();
    // The set serves here to count a document once even when several kinds contain it. Sizes come
    // from the records, so a document without a local file counts too, even for a kind that does
    // not fetch, and the estimate can exceed what is copied.
    if (!m_copied.insert(article->GetID()).second) continue;
    const long size = CDocument(article).GetSize();
    if (size > 0) bytes += static_cast<ULONGLONG>(size);
  }
  return bytes;
}

ULONGLONG CBackUp::GetReqSpace() {
  m_copied.clear();
  InitTypeQCodes();
  ULONGLONG bytes = 0;
  try {
    if (m_kinds & bkDataBase) {
      const ULONGLONG fileSize = CFile(MakeMyKelmirPath(CStringResource(kStrDatabaseName))).GetFileSize();
      // The total is taken before the login and the theme's own count after it; their ratio scales
      // the file size. A file of 1,000,000 bytes with 300 articles, 30 of them in the theme, gives
      // 30 times 3333, or 99,990 bytes.
      const long all = m_source->GetItemsCounter(queryAll);
      m_source.Login(m_sourceTheme);
      const long mine = m_source->GetItemsCounter(queryAll);
      // Without any article the whole file is the estimate.
      bytes = all > 0 ? static_cast<ULONGLONG>(mine) * (fileSize / static_cast<ULONGLONG>(all)) : fileSize;
    } else {
      m_source.Login(m_sourceTheme);
    }
    for (long bit : {bkPrivateDocs, bkDocsSharedWithYourself, bkDocsSharedByMe, bkDocsSharedWithMe,
                     bkDocsSharedWithMeFetch, bkAllDocsMailsVersions, bkAllDocs})
      if (m_kinds & bit) bytes += GetReqSpaceDocs(bit);
  } catch (const mySTL::Error&) {
    LogCaughtError("backup: counting the bytes to copy");
    // what was counted so far
  }
  DelVyxMan(m_source);
  // Emptied because these documents were only counted, and CopyDocs would skip them as already
  // copied.
  m_copied.clear();
  return bytes;
}

void CBackUp::RunProcessFromOtherThread(MManagerEx& man) {
  try {
    SetTargetDir(CThemeOptions(man).GetBackUp());
    // Called directly, so the backup runs on the caller's thread and this returns only when it is
    // over. Thread handles the errors of the run itself; the handler below covers reading the
    // target folder from the options.
    Thread();
  } catch (const mySTL::Error&) {
    LogCaughtError("backup: the backup run from another thread");
  }
}

}  // namespace Backup
