/*
 * Runs each document fetch on a worker thread while its progress window stays on the thread that
 * asked for it. FetchDocument refuses or prepares the request, creates the gauge and starts the
 * thread, which queues on a named mutex, calls the sync engine and then posts the outcome to the
 * main window. Progress travels by SendMessage to the gauge, and the gauge's answer carries the
 * user's cancel back to the engine. A process-wide list under one lock lets other calls find,
 * count or cancel the running fetches. The theme's sync lock is taken before the thread exists and
 * removed when it ends.
 */
#include "client/DocFetch.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "client/DocWatch.h"
#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/controls/graphics/ArticleIcon.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/Error.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/services/QuandelClient.h"
#include "kelmirshare/sync/SyncEx.h"
#include "platform/kernel/Kernel.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/LayeredWindow.h"
#include "platform/paths/FileIO.h"
#include "platform/paths/PathText.h"

using namespace QelDataMan;

namespace {

constexpr UINT kMsgArticleAction = 2349;
constexpr UINT kMsgWhichTheme = 2361;
constexpr UINT kIconMs = 500;
// The wait for the mutex is cut into steps so that a queued fetch notices a cancel within about a
// quarter of a second.
constexpr DWORD kMutexStepMs = 250;
constexpr char16_t kFetchMutex[] = u"Kelmir::MThreadSync::Thread::Start";
constexpr int kStrNoText = 1011, kStrCreateFolder = 2200, kStrThemeSyncing = 2208;
constexpr long kResultDocument = 6, kResultRight = 3, kResultMode4 = 7, kResultOutOfDate = 5;
constexpr long kOutOfDateError = 2512;

class CDocFetchThread;

// The running fetches of the process.
struct FetchList {
  // Guards both the list and the flag; it is not recursive, so no thread object may be built or
  // deleted while holding it.
  std::mutex lock;
  std::vector<CDocFetchThread*> running;
  bool allCancelled = false;
};
FetchList& Fetches() {
  static FetchList list;
  return list;
}

// Forwards the sync engine's notifications to the gauge; its answer stops the transfer.
class CGaugeNotify : public ISyncNotify {
 public:
  explicit CGaugeNotify(HWND gauge) : m_gauge(gauge) {}
  // SendMessage returns only after the gauge has handled the record, so the record can live on
  // this stack. The call waits for the gauge's thread to process messages.
  VyxSyncNotifyReply ShowSyncInfo(const CSyncInfo& info) override {
    CGaugeRecord record{info.GetCode(), info.GetValue(), info.GetText()};
    const LRESULT answer =
        ::SendMessageW(m_gauge, kMsgGaugeShowText, static_cast<WPARAM>(info.GetCode()), reinterpret_cast<LPARAM>(&record));
    return answer == 1 ? syncUserAbort : syncContinue;
  }

 private:
  HWND m_gauge;
};

class CDocFetchThread : public MThreadBase {
 public:
  // Registration happens at construction, so a fetch still waiting for the mutex already counts as
  // running.
  CDocFetchThread(const CFetchRequest& request, HWND mainWnd) : m_request(request), m_main(mainWnd) {
    std::lock_guard<std::mutex> lock(Fetches().lock);
    Fetches().running.push_back(this);
  }
  ~CDocFetchThread() override {
    std::lock_guard<std::mutex> lock(Fetches().lock);
    auto& r = Fetches().running;
    r.erase(std::remove(r.begin(), r.end(), this), r.end());
  }
  CGaugeDlg& Gauge() { return m_gauge; }
  long ArticleId() const { return m_request.articleId; }

  DWORD Thread() override {
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, kFetchMutex);
    bool held = false;
    while (mutex && !IsCanceled() && !m_gauge.IsCancelled()) {
      const DWORD wait = ::WaitForSingleObject(mutex, kMutexStepMs);
      // An abandoned mutex is owned just like a signalled one: its last holder ended without
      // releasing it, and the queue must go on.
      if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) {
        held = true;
        break;
      }
    }
    // Either way the gauge is closed by a message, because only the thread that created a window
    // can destroy it.
    if (held && !IsCanceled() && !m_gauge.IsCancelled()) Fetch();
    else ::SendMessageW(m_gauge.m_hWnd, kMsgGaugeDestroy, 0, 0);
    // Pairs with the lock FetchDocument took, and is reached after a cancel too.
    Quandel::AGRemoveLockSyncTask(m_request.themeId);
    if (held) ::ReleaseMutex(mutex);
    if (mutex) ::CloseHandle(mutex);
    // The thread's object goes with it (nothing touches it after Thread returns).
    delete this;
    return 0;
  }

 private:
  void Fetch() {
    CCoInitialize com(true);
    // The action code follows the mode: 0 gives 6, 4 gives 7, and others such as 1 or 2 give 3. A
    // result of 0 later means that no action is posted.
    long result = m_request.mode == 0 ? kResultDocument : m_request.mode == 4 ? kResultMode4 : kResultRight;
    long article = m_request.articleId;
    try {
      SyncEx sync;
      CGaugeNotify notify(m_gauge.m_hWnd);
      sync.SetNotify(&notify);
      // The link flag counts only in mode 0. GetDocumentLinkPrav may return another article id,
      // and the outcome is then reported for that one.
      if (m_request.mode != 0)
        sync.FetchMLoc(m_request.themeId, article, m_request.mode == 2);
      else if (m_request.link)
        article = sync.GetDocumentLinkPrav(article, m_request.themeId);
      else
        sync.GetDocument(article, m_request.themeId);
    } catch (const mySTL::Error& e) {
      // Not shown in the gauge: the main window receives result 5 instead.
      if (e.GetCode() == kOutOfDateError) {
        result = kResultOutOfDate;
      } else if (m_gauge.IsCancelled()) {
        // Stopped by the user: what the stop left undone is no error to show.
        result = 0;
      } else {
        // The error box opens on the gauge's thread and this call waits until it is closed.
        // Afterwards modes 0 and 1 post no action, while the other modes still post theirs.
        CGaugeRecord record{syncShowEnd, e.GetCode(), e.GetText()};
        ::SendMessageW(m_gauge.m_hWnd, kMsgGaugeShowText, syncShowEnd, reinterpret_cast<LPARAM>(&record));
        if (m_request.mode == 0 || m_request.mode == 1) result = 0;
      }
    }
    const bool cancelled = m_gauge.IsCancelled();
    ::SendMessageW(m_gauge.m_hWnd, kMsgGaugeDestroy, 0, 0);
    if (cancelled || !m_main) return;
    // Only a window that still shows this fetch's theme hears of it.
    if (static_cast<long>(::SendMessageW(m_main, kMsgWhichTheme, 0, 0)) != m_request.themeId) return;
    // Posted, so the worker does not wait for the main window to act; the refresh hint goes out
    // even when result is 0.
    if (result != 0) ::PostMessageW(m_main, kMsgArticleAction, static_cast<WPARAM>(article), result);
    SendRefreshHint(MRefreshHint::Changed, article, entArticle, nullptr);
  }

  CFetchRequest m_request;
  HWND m_main;
  CGaugeDlg m_gauge;
};

}  // namespace

// ---- the gauge

LRESULT CGaugeDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  NextIcon();
  SetTimer(kIconTimer, kIconMs);
  return TRUE;
}

void CGaugeDlg::NextIcon() {
  static CKelmirStateIml icons;
  const int count = CKelmirStateIml::Icon_SyncLast - CKelmirStateIml::Icon_SyncFirst + 1;
  // ImageList_GetIcon creates an icon the caller owns, so the one WM_SETICON hands back is
  // destroyed here, or one would leak every half second.
  if (HICON icon = ImageList_GetIcon(icons.GetHandle(), CKelmirStateIml::Icon_SyncFirst + m_icon % count, ILD_NORMAL)) {
    HICON old = reinterpret_cast<HICON>(::SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon)));
    if (old) DestroyIcon(old);
  }
  ++m_icon;
}

LRESULT CGaugeDlg::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  if (wParam != kIconTimer) {
    handled = FALSE;
    return 0;
  }
  NextIcon();
  return 0;
}

LRESULT CGaugeDlg::OnShowText(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  const auto* record = reinterpret_cast<const CGaugeRecord*>(lParam);
  switch (static_cast<long>(wParam)) {
    case syncShowEnd:
      if (::IsIconic(m_hWnd)) ::ShowWindow(m_hWnd, SW_RESTORE);
      if (record && !record->text.IsEmpty())
        ShowInfo(m_hWnd, u"%s", GetVyxManErrMain(record->text).GetString());
      else
        ShowInfo(m_hWnd, kStrNoText);
      // Set once the message has been closed; from then on Cancel destroys the window instead of
      // asking a transfer to stop.
      m_finished = true;
      return 1;
    case syncShowRecdBytes: {
      // Each notification carries an increment: 1000 followed by 500 shows the size of 1500 bytes.
      m_received += record ? record->value : 0;
      const CString size = CFile::GetFileSizeCaption(static_cast<ULONGLONG>(m_received));
      SetDlgItemText(kSize, size.GetString());
      SetWindowText((m_name.IsEmpty() ? size : size + u" - " + m_name).GetString());
      break;
    }
    case syncShowProgText:
      if (record) m_name = record->text;
      SetDlgItemText(kName, m_name.GetString());
      ::ShowWindow(m_hWnd, SW_MINIMIZE);
      break;
    default:
      break;
  }
  return m_cancelled ? 1 : 0;
}

LRESULT CGaugeDlg::OnDestroyWnd(UINT, WPARAM, LPARAM, BOOL&) {
  DestroyWindow();
  return 0;
}

LRESULT CGaugeDlg::OnCancel(WORD, WORD, HWND, BOOL&) {
  // During a transfer only the flag is set. The window stays until the worker sees the flag, at
  // its next notification or mutex step, and sends the destroy message.
  if (m_finished)
    DestroyWindow();
  else
    m_cancelled = true;
  return 0;
}

// ---- starting

void FetchDocument(MManagerEx& man, long articleId, long mode) {
  {
    // Holding the lock keeps the listed objects alive, since their destructor needs it too. The
    // block ends before a new thread object is built, whose constructor takes the same lock.
    std::lock_guard<std::mutex> lock(Fetches().lock);
    for (CDocFetchThread* running : Fetches().running)
      if (running->ArticleId() == articleId && running->Gauge().m_hWnd) {
        HWND gauge = running->Gauge().m_hWnd;
        if (::IsIconic(gauge)) ::ShowWindow(gauge, SW_RESTORE);
        MessageBeep(MB_ICONWARNING);
        ::SetActiveWindow(gauge);
        return;
      }
  }
  MArticleEx article(&man);
  if (!man.GetArticles(queryAll)->Read(articleId, article)) return;
  CFetchRequest request;
  request.articleId = articleId;
  request.themeId = article.ArtTheme;
  request.mode = mode;
  // Locked before asking whether the theme is being synchronised, so that the answer still holds
  // when the fetch starts. Each early return below has to undo it.
  Quandel::AGLockSyncTask(request.themeId, true);
  if (Quandel::AGIsThemeSyncNow(request.themeId, false)) {
    MThemeEx theme(&man);
    CString name;
    if (MThemeCol(&man).Read(request.themeId, theme)) name = theme.GetName();
    ShowInfo(kStrThemeSyncing, name.GetString());
    Quandel::AGLockSyncTask(request.themeId, false);
    return;
  }
  const CString link = article.GetDocLink();
  // A missing file in an existing folder needs no question; the fetch goes ahead unchanged.
  if (article.GetType() == artDocument && !link.IsEmpty() && !kel::EntryExists(kel::ToPosixPath(link))) {
    // The document's folder must be there for the file to come; without it the server's
    // version goes into a new file once the user agrees.
    if (!kel::EntryExists(kel::ParentFolder(kel::ToPosixPath(link)))) {
      if (ShowQuestionBtnType(MB_YESNO | MB_ICONQUESTION, kStrCreateFolder, link.GetString()) != IDYES) {
        Quandel::AGLockSyncTask(request.themeId, false);
        return;
      }
      request.link = true;
      // Mode 1 would go to FetchMLoc, which takes no link, so it becomes a plain document fetch.
      if (request.mode == 1) request.mode = 0;
    }
  }
  CDocWatch::Instance().StopWatching(articleId);
  auto* thread = new CDocFetchThread(request, KelmirShare::GetKelmirShareMainWnd());
  // The gauge must exist before the thread starts, because the worker sends to its handle from the
  // beginning.
  thread->Gauge().Create(nullptr);
  ::ShowWindow(thread->Gauge().m_hWnd, SW_SHOWNORMAL);
  // Once started, the thread deletes itself, so the pointer must not be used after success. On
  // failure the window, the sync lock and the object are released here.
  if (!thread->CreateThread()) {
    thread->Gauge().DestroyWindow();
    Quandel::AGRemoveLockSyncTask(request.themeId);
    delete thread;
  }
}

// Blocks the caller and is not in the list, so NoFetchRunning does not count it and
// CancelAllFetches does not reach it.
bool FetchMLocNow(long themeId, long articleId) {
  try {
    SyncEx sync;
    sync.FetchMLoc(themeId, articleId, true);  // committed when it returns
    return true;
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
    return false;
  }
}

bool NoFetchRunning() {
  std::lock_guard<std::mutex> lock(Fetches().lock);
  return Fetches().running.empty();
}

void CancelAllFetches() {
  std::vector<HWND> gauges;
  {
    std::lock_guard<std::mutex> lock(Fetches().lock);
    if (Fetches().allCancelled) return;
    // Never reset, so a second call returns at once, even for fetches started since.
    Fetches().allCancelled = true;
    for (CDocFetchThread* running : Fetches().running)
      if (running->Gauge().m_hWnd) gauges.push_back(running->Gauge().m_hWnd);
  }
  // Sent after the lock is released, so the handlers run without it; IDCANCEL takes the same path
  // as the gauge's own cancel button.
  for (HWND gauge : gauges) ::SendMessageW(gauge, WM_COMMAND, IDCANCEL, 0);
}
