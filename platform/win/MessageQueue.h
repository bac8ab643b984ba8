// Inside the window layer: thread message queues and window records, shared by
// Message.cpp (queues, sending, posting, the loop) and Window.cpp (windows).
//
// Locks: WindowLock() guards the window records and classes; each queue has its own
// mutex. Neither is held while a window procedure runs, and a queue's mutex is never
// held while taking the window lock or a kernel lock (waking a waiter takes none).
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kernel/KernelObject.h"
#include "platform/win/Window.h"

namespace kel::win {

class Queue;

// A message sent to another thread. The state moves Pending -> Running -> Done by
// the receiver; the sender may withdraw it (Pending or Running -> Canceled) when its
// time-out runs out; Failed when the receiver's thread ended first.
struct SentMessage {
  enum State { Pending, Running, Done, Failed, Canceled };
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  std::shared_ptr<Queue> sender;
  std::atomic<int> state{Pending};
  LRESULT result = 0;
};

struct Timer {
  HWND hwnd;
  UINT_PTR id;
  UINT elapse;
  TIMERPROC proc;
  uint64_t due;
  bool fired;  // its coming due has been announced as new input
};

class Queue {
 public:
  explicit Queue(DWORD threadId) : tid(threadId) {}
  // Marks input of the kinds in bits as new and wakes the waiting thread. Under m.
  void Signal(DWORD bits) {
    newBits |= bits;
    waiters.WakeAll();
  }

  const DWORD tid;
  std::mutex m;
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<SentMessage>> sent;
  bool quit = false;
  int quitCode = 0;
  std::vector<Timer> timers;
  UINT_PTR nextThreadTimer = 1;
  DWORD newBits = 0;  // QS_ kinds arrived since the thread last looked
  kel::kernel::WaiterList waiters;
  bool dead = false;  // its thread has ended
  // For "hung": when the thread last looked into its queue, and how many of its
  // waits that answer sent messages are under way.
  std::atomic<uint64_t> lastLook{kel::kernel::Ticks()};
  std::atomic<int> answeringWaits{0};
};

// A thread that has neither looked into its queue nor waited in it for 5 s.
inline bool IsHung(const Queue& q) {
  return q.answeringWaits.load() == 0 && kel::kernel::Ticks() - q.lastLook.load() >= 5000;
}

// The calling thread's queue, made on first use.
std::shared_ptr<Queue> CurrentQueue();
// The queue of a thread, or null when it has none (or has ended).
std::shared_ptr<Queue> QueueOfThread(DWORD tid);

struct WndClass {
  std::u16string name;
  ATOM atom = 0;
  WNDCLASSEXW info{};
  int windows = 0;
};

struct UiState;  // geometry, update area, widget: WindowUi.cpp

struct Window {
  HWND hwnd = nullptr;
  DWORD tid = 0;
  std::shared_ptr<Queue> queue;
  std::shared_ptr<WndClass> cls;
  WNDPROC proc = nullptr;
  LONG_PTR userData = 0;
  LONG_PTR id = 0;
  LONG style = 0;
  DWORD exStyle = 0;
  HINSTANCE instance = nullptr;
  HWND parent = nullptr;
  bool messageOnly = false;
  bool destroying = false;
  std::vector<HWND> children;
  std::u16string text;
  std::vector<unsigned char> extra;
  std::shared_ptr<UiState> ui;
};

std::mutex& WindowLock();
// A live window, or null with ERROR_INVALID_WINDOW_HANDLE set.
std::shared_ptr<Window> FindWnd(HWND hwnd);
// The same, for a caller that holds the window lock (no last error set).
std::shared_ptr<Window> FindWndLocked(HWND hwnd);
// Calls the window's current procedure (read under the window lock, called outside).
LRESULT CallProc(const Window& w, UINT msg, WPARAM wParam, LPARAM lParam);
// Removes every window of an ending thread, without messages.
void ForgetThreadWindows(DWORD tid);
// Drops the timers and the queued posted messages of a window being destroyed.
void ForgetWindowInQueue(Queue& q, HWND hwnd);

}  // namespace kel::win
