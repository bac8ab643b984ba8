/*
 * Collects what the sync threads report and passes it on to one watcher. Notices enter through
 * OnSyncInfo, OnSyncError and OnSyncBeginEnd, update m_progress or m_errors under m_lock, and go
 * to the watcher as copies or indexes after the lock is released. m_calling counts the calls under
 * way, and SetObserver and RemoveObserver wait for it to reach zero.
 */
#include "quandel/SyncLog.h"

#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/StringRes.h"
#include "quandel/ManagerFrame.h"

namespace {

constexpr int kStrSyncing = 2061;
constexpr char16_t kExtended[] = u"#Exten#";

CString MainPart(const CString& text) {
  const int at = text.Find(kExtended);
  return at < 0 ? text : text.Left(at);
}

}  // namespace

CSyncLog::CSyncLog(const CString& path) : m_file(path) {}

void CSyncLog::OnMessage(long code, const CString& text) {
  CString line = text;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_progress.code = code;
    if (code == kThemeStart) {
      m_progress.theme = text;
      line = CString(CStringResource(kStrSyncing)) + u": " + text;
    }
  }
  m_file.Write(u"\n" + CDateTime().FormatTime() + u"\t" + line);
  // These codes stay out of the shown log and do not wake the watcher, though m_progress.code
  // already holds them.
  if (code == kSessionKey || IsQuiet(code)) return;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    CString add = MainPart(line);
    // CR LF is folded to LF first; otherwise the next step would turn it into CR CR LF.
    // "a\r\nb\nc" becomes "a\r\nb\r\nc".
    add.Replace(u"\r\n", u"\n");
    add.Replace(u"\n", u"\r\n");
    if (m_progress.log.IsEmpty())
      while (add.Left(2) == u"\r\n") add = add.Mid(2);
    m_progress.log += add + u"\r\n";
  }
  TellProgress();
}

// Choosing the watcher and counting the call happen under one lock, so SetObserver cannot miss a
// call about to start. Each non-null result needs its LeaveObserver, or SetObserver waits forever.
ISyncLogObserver* CSyncLog::EnterObserver() {
  // m_lock is held by the caller.
  if (m_observer) ++m_calling;
  return m_observer;
}

void CSyncLog::LeaveObserver() {
  std::lock_guard<std::mutex> lock(m_lock);
  if (--m_calling == 0) m_idle.notify_all();
}

bool CSyncLog::TellProgress() {
  ISyncLogObserver* observer;
  CSyncProgress copy;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    observer = EnterObserver();
    if (!observer) return true;
    copy = m_progress;
  }
  const bool goOn = observer->OnProgress(copy);
  LeaveObserver();
  return goOn;
}

// Messages and warnings return true whatever the watcher says, because OnMessage drops its answer.
// A wish to stop therefore reaches the engine with the next notice that ends in TellProgress here,
// such as sent bytes or a percentage.
bool CSyncLog::OnSyncInfo(long code, long themeId, long value, const CString& text) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_progress.code = code;
    m_progress.value = value;
  }
  switch (code) {
    case kText:
    case kThemeStart:
    case kSessionKey:
      OnMessage(code, text);
      return true;
    case kWarning:
      OnMessage(code, text);
      if (value < 0) {
        std::lock_guard<std::mutex> lock(m_lock);
        // A warning without a theme id is booked to the theme of the sync begun last.
        m_errors.push_back({themeId > 0 ? themeId : m_theme, code, MainPart(text), CString(),
                            static_cast<double>(CDateTime())});
      }
      return true;
    default:
      break;
  }
  {
    std::lock_guard<std::mutex> lock(m_lock);
    switch (code) {
      case kSentBytes: m_progress.sent += value; break;
      case kReceivedBytes: m_progress.received += value; break;
      case kProgressText: m_progress.status = text; break;
      case kThemeEnd:
        m_progress.running = false;
        m_progress.theme.Empty();
        // Set again because m_lock was free since the first block, and another thread's notice may
        // have replaced the code.
        m_progress.code = kThemeEnd;
        break;
      default: break;
    }
  }
  return TellProgress();
}

long CSyncLog::OnSyncBeginEnd(long what, long themeId) {
  if (what == 0) {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      // Syncs can overlap: only the step from 0 to 1 clears the log, and a second sync adds to it.
      if (++m_running == 1) {
        m_progress.log.Empty();
        m_progress.code = kThemeStart;
      }
      m_progress.running = true;
      if (themeId > 0) m_theme = themeId;
    }
    if (themeId <= 0) return themeId;
    HWND frame = GetFrameWnd();
    // SendMessageW returns only after the frame has handled the message, so m_lock is released
    // first; a frame that asked for Progress() meanwhile would otherwise block both threads.
    return frame ? static_cast<long>(::SendMessageW(frame, kMsgSyncProgress, static_cast<WPARAM>(themeId), 3)) : 0;
  }
  if (what == 1) {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      if (m_running > 0) --m_running;
    }
    HWND frame = GetFrameWnd();
    return frame ? static_cast<long>(::SendMessageW(frame, kMsgSyncProgress, static_cast<WPARAM>(themeId), 2)) : 0;
  }
  return what - 1;
}

void CSyncLog::OnSyncError(long code, const CString& text, long themeId) {
  OnMessage(code, text);
  if (IsQuiet(code)) return;
  ISyncLogObserver* observer;
  size_t index;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    const int at = text.Find(kExtended);
    // 7 is the length of "#Exten#". In "Disk full#Exten#code 5" the marker is at 9, so the details
    // start at 16 and read "code 5".
    m_errors.push_back({themeId, code, MainPart(text), at < 0 ? CString() : text.Mid(at + 7),
                        static_cast<double>(CDateTime())});
    // Entries are only ever appended, so the index still fits after the lock is released.
    index = m_errors.size() - 1;
    observer = EnterObserver();
  }
  if (!observer) return;
  observer->OnNewError(index);
  LeaveObserver();
}

void CSyncLog::SetObserver(ISyncLogObserver* observer) {
  std::unique_lock<std::mutex> lock(m_lock);
  m_observer = observer;
  // The new watcher is in place before the wait, so no further call to the old one can begin. The
  // wait gives up m_lock, which LeaveObserver needs to count down.
  m_idle.wait(lock, [this] { return m_calling == 0; });
}

void CSyncLog::RemoveObserver(ISyncLogObserver* observer) {
  std::unique_lock<std::mutex> lock(m_lock);
  if (m_observer != observer) return;  // replaced already, which waited for its calls
  m_observer = nullptr;
  m_idle.wait(lock, [this] { return m_calling == 0; });
}

CSyncProgress CSyncLog::Progress() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_progress;
}

std::vector<CSyncErrorEntry> CSyncLog::Errors() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_errors;
}

CSyncLog& GetSyncTraceLog() {
  // The path is worked out at the first call only; a data folder moved later does not move this
  // log.
  static CSyncLog log(MakeMyKelmirPath(u"Synchronize.log"));
  return log;
}
