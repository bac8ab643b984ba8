// Helpers of the call-channel tests: a headless manager frame that records what it
// receives, a recording task manager, a capture server that keeps every request's
// bytes and answers only by the event, and a message pump for the calling thread.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kelmirshare/services/QuandelCall.h"
#include "kelmirshare/services/QuandelClient.h"
#include "quandel/AutoGroom.h"
#include "platform/win/Window.h"

namespace kel::test {

// A message a recording window received.
struct Received {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  std::u16string text;  // 1540: the path; WM_COPYDATA: the data as UTF-16
  ULONG_PTR dataCode = 0;
  DWORD dataBytes = 0;
  // 2337 with wParam -1: the hint's action, first id and entity type (the hint is freed).
  long hintAction = 0, hintId = 0, hintEntity = 0;
};

// Windows of a class whose procedure records every message from WM_USER on, and
// WM_COMMAND, WM_COPYDATA; 2352 answers openThemeAnswer, 2361 answers theme.
class RecordingWindows {
 public:
  static RecordingWindows& Get();
  HWND Create(const char16_t* className);
  std::vector<Received> Take();
  std::vector<Received> Of(HWND hwnd, UINT msg);
  void Clear();
  std::atomic<LONG> openThemeAnswer{0};
  std::atomic<LONG> theme{0};

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  std::mutex m_mutex;
  std::vector<Received> m_received;
};

// Dispatches the calling thread's messages until done is set or the time ran out.
bool PumpUntil(const std::function<bool()>& done, unsigned milliseconds = 20000);
// Runs work on another thread while this thread dispatches its messages.
void RunPumping(const std::function<void()>& work);

// One task-manager call as recorded.
struct TaskCall {
  std::string name;  // Exec, Add, Remove, Lock, Exists
  long a, b, c, d, e;
  double interval;
  bool operator==(const TaskCall& o) const {
    return name == o.name && a == o.a && b == o.b && c == o.c && d == o.d && e == o.e && interval == o.interval;
  }
};
std::string ToString(const TaskCall& c);

// Records the calls; IsExistTask answers true for odd themes, after 3.5 s for themes
// ending in 501 (beyond the answer wait). Theme 13 throws,
// theme 666 blocks until released (or 60 s), theme 100 blocks Exec until released.
class RecordingTaskManager : public AutoGroom::ILocalInterface {
 public:
  RecordingTaskManager();
  ~RecordingTaskManager() override;
  void ExecTask(long theme, long type, long priority, long item, long argument) override;
  void AddTask(long theme, long type, double interval, long priority) override;
  void RemoveTask(long theme, long type, long item) override;
  void LockTasks(long theme, long type, long operation) override;
  bool IsExistTask(long selector, long type, long theme, long item) override;
  std::vector<TaskCall> Calls();
  void Clear();
  void Release() { m_release = true; }
  // Called with each record (for a process that writes them to a file).
  std::function<void(const TaskCall&)> onCall;
  std::atomic<int> blocked{0};

 private:
  void Record(TaskCall c);
  void BlockUntilReleased();
  std::mutex m_mutex;
  std::vector<TaskCall> m_calls;
  std::atomic<bool> m_release{false};
  AutoGroom::ILocalInterface* m_previous;
};

// Takes every call, keeps a copy of the block as it came, and answers by the event
// only (no answer value), as a manager does for most codes.
class CaptureServer {
 public:
  CaptureServer();
  ~CaptureServer();
  std::vector<std::vector<BYTE>> Blocks();

  // A manager slow to answer: the next call is kept (recorded at once) and answered
  // when Release is called or the time is up.
  void HoldNext(std::chrono::milliseconds limit);
  // Whether a call is kept unanswered now; how many were kept so far.
  bool Holding();
  int Held();
  void Release();

 private:
  void Run();
  std::condition_variable m_released;
  bool m_holdNext = false, m_holding = false, m_release = false;
  int m_held = 0;
  std::chrono::milliseconds m_holdLimit{0};
  ::CEvent m_call{Quandel::kCallEventName};
  ::CEvent m_answer{Quandel::kCallAnswerEventName};
  ::CEvent m_stop;
  std::mutex m_mutex;
  std::vector<std::vector<BYTE>> m_blocks;
  std::thread m_thread;
};

// A manager frame of this process (so that the client starts no manager), with the
// recording task manager installed; StartServer runs the call server on it.
class ManagerFrameTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  void StartServer();
  // A client frame of the test starts quietly: no tip of the day, no settings of a theme
  // opened for the first time, no version check on the net.
  static void QuietClientStart();
  // The block as it is now.
  std::vector<BYTE> BlockBytes();

  HWND frame = nullptr;
  RecordingTaskManager tasks;
  bool serverRunning = false;
};

// Bytes from hex text; blanks and '|' are skipped.
std::vector<BYTE> Hex(const std::string& text);
std::string ToHex(const BYTE* p, size_t n);

}  // namespace kel::test
