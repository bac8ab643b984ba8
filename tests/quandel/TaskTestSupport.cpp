#include "tests/quandel/TaskTestSupport.h"

#include <chrono>
#include <thread>

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/find/SpecialViews.h"

namespace kel::test {

std::vector<ITaskHost::Theme> RecordingTaskHost::GetThemes() { return themes; }

bool RecordingTaskHost::GetTheme(long themeId, Theme& theme) {
  for (const Theme& t : themes)
    if (t.id == themeId) {
      theme = t;
      return true;
    }
  return false;
}

long RecordingTaskHost::GetAutoSyncTimeOut(long themeId) {
  auto it = syncTimeOut.find(themeId);
  return it == syncTimeOut.end() ? 0 : it->second;
}

void RecordingTaskHost::Record(const std::string& to, UINT message, long w, long l, const std::string& text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_messages.push_back({to, message, w, l, text});
}

void RecordingTaskHost::PostToFrame(UINT message, WPARAM wParam, LPARAM lParam) {
  Record("frame", message, static_cast<long>(wParam), static_cast<long>(lParam));
}

void RecordingTaskHost::SendToMain(UINT message, WPARAM wParam, LPARAM lParam) {
  // 2367 carries the error text in lParam (within the process).
  std::string text = message == 2367 && lParam ? CString(reinterpret_cast<const char16_t*>(lParam)).ToUtf8() : "";
  Record("main", message, static_cast<long>(wParam), message == 2367 ? 0 : static_cast<long>(lParam), text);
}

void RecordingTaskHost::PostToMain(UINT message, WPARAM wParam, LPARAM lParam) {
  Record("main-post", message, static_cast<long>(wParam), static_cast<long>(lParam));
}

void RecordingTaskHost::SendThemeRefreshHint(long themeId) { Record("hint", 0, themeId, 0); }

void RecordingTaskHost::NotifyClient(long themeId, long taskType, long itemId) {
  Record("client", 2364, taskType, itemId, std::to_string(themeId));
}

void RecordingTaskHost::ShowThemeWindow(long themeId) { Record("show", 0, themeId, 0); }

// The sync log's calls as messages to "synclog": 0 begin/end (wParam end, lParam
// theme), 1 message, 2 info (wParam code, lParam value), 3 error (wParam code,
// lParam theme).
void RecordingTaskHost::SyncLogBeginEnd(int end, long themeId) { Record("synclog", 0, end, themeId); }

void RecordingTaskHost::SyncLogMessage(long code, const CString& text) { Record("synclog", 1, code, 0, text.ToUtf8()); }

bool RecordingTaskHost::SyncLogInfo(long code, long value, const CString& text) {
  Record("synclog", 2, code, value, text.ToUtf8());
  return true;
}

void RecordingTaskHost::SyncLogError(long code, const CString& text, long themeId) {
  Record("synclog", 3, code, themeId, text.ToUtf8());
}

std::vector<RecordingTaskHost::Message> RecordingTaskHost::Messages() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_messages;
}

std::vector<RecordingTaskHost::Message> RecordingTaskHost::MessagesTo(const std::string& to) {
  std::vector<Message> out;
  for (const Message& m : Messages())
    if (m.to == to) out.push_back(m);
  return out;
}

void RecordingTaskHost::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_messages.clear();
}

void Gate::Open() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_open = true;
  m_cv.notify_all();
}

void Gate::Close() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_open = false;
}

void Gate::Wait(const AutoGroomTask& task, bool honourCancel) {
  std::unique_lock<std::mutex> lock(m_mutex);
  while (!m_open && !(honourCancel && task.IsCanceled())) m_cv.wait_for(lock, std::chrono::milliseconds(5));
}

void FakeTask::Run() {
  {
    std::lock_guard<std::mutex> lock(m_log.mutex);
    m_log.started.emplace_back(Type(), ThemeId());
  }
  ++m_log.running;
  m_gate.Wait(*this, m_honourCancel);
  // The entry is the task's own, even when the schedule dropped it meanwhile.
  m_manager.SnapshotEntry(Entry());
  --m_log.running;
}

bool RunDueTasks(CTasksManager& manager, bool idle) {
  manager.StartDueTasks(idle);
  return WaitUntil([&] {
    manager.EndFinishedTasks();
    return manager.RunningCount() == 0;
  });
}

bool WaitUntil(const std::function<bool()>& condition) {
  // Up to 120 s: a task that searches the disk walks the whole file system of a lost
  // file when one stays lost, which took over 30 s beside a dozen other test programs;
  // the wait costs that only when a case fails.
  for (int i = 0; i < 12000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

long FoundByText(QelDataMan::MManagerEx& man, const char16_t* word) {
  CXMLQueryBuild query(u"Articles");
  query.WriteElement(u"Text", word);
  QelDataMan::MArticleEnumPtr hits = man.FindXMLArtRes(query);
  long n = 0;
  while (hits->MoveNext()) ++n;
  return n;
}

}  // namespace kel::test
