// What the task manager's tests share: a recording host, fake task kinds that run
// until the test lets them go, a pinned clock and the idle hook's test seams.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "quandel/tasks/AutoGroomTask.h"
#include "quandel/tasks/TaskHost.h"
#include "quandel/tasks/TasksManager.h"
#include "stilmon/StilmonSource.h"

namespace QelDataMan {
class MManagerEx;
}

namespace kel::test {

class RecordingTaskHost : public ITaskHost {
 public:
  struct Message {
    std::string to;  // frame, main, main-post, client, hint, show
    UINT message;
    long wParam;
    long lParam;
    std::string text;
  };
  std::vector<Theme> GetThemes() override;
  bool GetTheme(long themeId, Theme& theme) override;
  long GetAutoSyncTimeOut(long themeId) override;
  void PostToFrame(UINT message, WPARAM wParam, LPARAM lParam) override;
  void SendToMain(UINT message, WPARAM wParam, LPARAM lParam) override;
  void PostToMain(UINT message, WPARAM wParam, LPARAM lParam) override;
  void SendThemeRefreshHint(long themeId) override;
  void NotifyClient(long themeId, long taskType, long itemId) override;
  void ShowThemeWindow(long themeId) override;
  bool IsWorkingOnline() override { return workingOnline; }
  bool IsOnline() override { return online; }
  bool IsThemePublished(long themeId) override { return themeId != localTheme; }
  void SyncLogBeginEnd(int end, long themeId) override;
  void SyncLogMessage(long code, const CString& text) override;
  bool SyncLogInfo(long code, long value, const CString& text) override;
  void SyncLogError(long code, const CString& text, long themeId) override;

  std::vector<Message> Messages();
  std::vector<Message> MessagesTo(const std::string& to);
  void Clear();

  std::vector<Theme> themes;
  std::map<long, long> syncTimeOut;  // setting 19 by theme
  std::atomic<bool> workingOnline{true};
  std::atomic<bool> online{true};
  long localTheme = -100;  // the one theme that is not published

 private:
  void Record(const std::string& to, UINT message, long w, long l, const std::string& text = {});
  std::mutex m_mutex;
  std::vector<Message> m_messages;
};

// A gate the fake tasks wait at until the test opens it.
class Gate {
 public:
  void Open();
  void Close();
  // Waits until open or cancelled (when honourCancel), polling the task's flag.
  void Wait(const AutoGroomTask& task, bool honourCancel);

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_open = false;
};

// A task kind of every type: records that it ran, waits at the gate, then ends.
class FakeTask : public AutoGroomTask {
 public:
  struct Log {
    std::mutex mutex;
    std::vector<std::pair<long, long>> started;  // (type, theme)
    std::atomic<int> running{0};
  };
  FakeTask(CTasksManager& m, const TaskEntryPtr& e, Gate& gate, Log& log, bool honourCancel)
      : AutoGroomTask(m, e), m_gate(gate), m_log(log), m_honourCancel(honourCancel) {}
  void Run() override;

 private:
  Gate& m_gate;
  Log& m_log;
  bool m_honourCancel;
};

// Waits up to 30 s for the condition.
bool WaitUntil(const std::function<bool()>& condition);

// Starts what is due and waits until every task has ended and been ended.
bool RunDueTasks(CTasksManager& manager, bool idle = true);

// How many articles of the current theme the full-text search finds for the word.
long FoundByText(QelDataMan::MManagerEx& man, const char16_t* word);

}  // namespace kel::test
