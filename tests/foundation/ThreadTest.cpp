// Worker threads: the stop protocol (cancel, wait, answer messages, WM_QUIT), the
// cooperative terminate, restart, pause, and the notify event.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "kelmirshare/foundation/Thread.h"
#include "platform/com/ComBase.h"
#include "platform/win/Window.h"
#include "tests/platform/KernelTestSupport.h"

namespace {

using kel::test::Watchdog;

class Worker : public MThreadBase {
 public:
  explicit Worker(std::function<DWORD(Worker&)> body) : m_body(std::move(body)) {}
  ~Worker() override { Stop(); }
  DWORD Thread() override { return m_body(*this); }
  void Cancel() override {
    ++cancels;
    MThreadBase::Cancel();
  }
  // Polls the flag as a worker does; gives up after ten seconds.
  bool WaitCanceled() {
    for (int i = 0; i < 10000 && !IsCanceled(); ++i) ::Sleep(1);
    return IsCanceled();
  }
  std::atomic<int> cancels{0};

 private:
  std::function<DWORD(Worker&)> m_body;
};

bool Eventually(const std::function<bool()>& f) {
  for (int i = 0; i < 5000; ++i) {
    if (f()) return true;
    ::Sleep(2);
  }
  return f();
}

TEST(MThreadBase, StopCancelsARunningWorkerAndWaitsForItsEnd) {
  Watchdog dog("stop");
  std::atomic<bool> finished{false};
  Worker w([&](Worker& self) -> DWORD {
    self.WaitCanceled();
    finished = true;
    return 42;
  });
  ASSERT_TRUE(w.CreateThread());
  EXPECT_TRUE(w.IsThreadPresent(0));
  w.Stop();
  EXPECT_TRUE(finished.load());
  EXPECT_EQ(w.cancels.load(), 1);
  EXPECT_FALSE(w.IsThreadPresent(0));
}

TEST(MThreadBase, StopOnAnEndedWorkerOnlyClosesTheHandle) {
  Worker w([](Worker&) -> DWORD { return 1; });
  ASSERT_TRUE(w.CreateThread());
  EXPECT_FALSE(w.IsThreadPresent(10000));  // ends within the wait
  w.Stop();
  EXPECT_EQ(w.cancels.load(), 0);
  w.Stop();  // nothing left to stop
  EXPECT_EQ(w.cancels.load(), 0);
}

TEST(MThreadBase, StopKeepsAnsweringMessagesSentAndPostedToTheCaller) {
  Watchdog dog("stop with messages");
  int sent = 0, posted = 0;
  HANDLE ack = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  WNDCLASSW wc{};
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    auto* counts = reinterpret_cast<int*>(GetWindowLongPtrW(h, GWLP_USERDATA));
    if (m == WM_USER + 1) return ++counts[0] + 100;
    if (m == WM_USER + 2) {
      ++counts[1];
      SetEvent(reinterpret_cast<HANDLE>(wp));
      return 0;
    }
    return DefWindowProcW(h, m, wp, lp);
  };
  wc.lpszClassName = u"KelStopTest";
  RegisterClassW(&wc);
  HWND owner = CreateWindowExW(0, u"KelStopTest", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  int counts[2] = {0, 0};
  SetWindowLongPtrW(owner, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(counts));

  std::atomic<LRESULT> answer{0};
  Worker w([&](Worker& self) -> DWORD {
    self.WaitCanceled();
    // Blocks until the stopping thread answers: it must keep its messages running.
    answer = SendMessageW(owner, WM_USER + 1, 0, 0);
    PostMessageW(owner, WM_USER + 2, reinterpret_cast<WPARAM>(ack), 0);
    WaitForSingleObject(ack, 10000);
    return 0;
  });
  ASSERT_TRUE(w.CreateThread());
  w.Stop();
  sent = counts[0];
  posted = counts[1];
  EXPECT_EQ(sent, 1);
  EXPECT_EQ(posted, 1);
  EXPECT_EQ(answer.load(), 101);
  DestroyWindow(owner);
  CloseHandle(ack);
}

TEST(MThreadBase, StopDispatchesMessagesQueuedBeforeItStarted) {
  Watchdog dog("stop with queued messages");
  HANDLE ack = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  WNDCLASSW wc{};
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_USER + 3) SetEvent(reinterpret_cast<HANDLE>(wp));
    return DefWindowProcW(h, m, wp, lp);
  };
  wc.lpszClassName = u"KelStopQueuedTest";
  RegisterClassW(&wc);
  HWND owner = CreateWindowExW(0, u"KelStopQueuedTest", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  std::atomic<bool> acked{false};
  Worker w([&](Worker&) -> DWORD {
    PostMessageW(owner, WM_USER + 3, reinterpret_cast<WPARAM>(ack), 0);
    acked = WaitForSingleObject(ack, 10000) == WAIT_OBJECT_0;  // ends once its message is handled
    return 0;
  });
  ASSERT_TRUE(w.CreateThread());
  // The owner has already looked at its queue, as inside a window procedure called
  // from its message loop, when it stops the worker.
  MSG msg;
  while (!PeekMessageW(&msg, nullptr, WM_USER + 3, WM_USER + 3, PM_NOREMOVE)) ::Sleep(1);
  w.Stop();
  EXPECT_TRUE(acked.load());
  DestroyWindow(owner);
  CloseHandle(ack);
}

TEST(MThreadBase, QuitMessageEndsTheStopAndIsLeftForTheCallersLoop) {
  Watchdog dog("stop at quit");
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the caller's queue exists
  DWORD owner = GetCurrentThreadId();
  std::atomic<bool> release{false};
  HANDLE finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // The thread outlives Stop here: its object goes only once the thread has done
  // its last step with it (the event below).
  auto* w = new Worker([&](Worker& self) -> DWORD {
    self.WaitCanceled();
    PostThreadMessageW(owner, WM_QUIT, 7, 0);
    Eventually([&] { return release.load(); });  // ignores the cancel for now
    SetEvent(finished);
    return 0;
  });
  ASSERT_TRUE(w->CreateThread());
  w->Stop();
  EXPECT_FALSE(w->IsThreadPresent(0));  // the handle is closed though the thread runs on
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 7u);
  EXPECT_EQ(WaitForSingleObject(finished, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  release = true;
  ASSERT_EQ(WaitForSingleObject(finished, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  delete w;  // its handle is closed: nothing to stop
  CloseHandle(finished);
}

TEST(MThreadBase, TerminateAsksTheWorkerAndWaitsForItsCleanup) {
  Watchdog dog("terminate");
  std::atomic<bool> cleanedUp{false};
  Worker w([&](Worker& self) -> DWORD {
    self.WaitCanceled();
    cleanedUp = true;
    return 5;
  });
  ASSERT_TRUE(w.CreateThread());
  w.Terminate();
  EXPECT_TRUE(cleanedUp.load());
  EXPECT_EQ(w.cancels.load(), 1);
  EXPECT_FALSE(w.IsThreadPresent(0));
}

TEST(MThreadBase, CreateThreadStopsTheEarlierRunFirst) {
  Watchdog dog("restart");
  std::atomic<int> runs{0}, ended{0};
  Worker w([&](Worker& self) -> DWORD {
    ++runs;
    self.WaitCanceled();
    ++ended;
    return 0;
  });
  ASSERT_TRUE(w.CreateThread());
  ASSERT_TRUE(w.CreateThread());
  EXPECT_EQ(ended.load(), 1);
  EXPECT_EQ(w.cancels.load(), 1);
  EXPECT_FALSE(w.IsCanceled());  // cleared for the new run
  w.Stop();
  EXPECT_EQ(runs.load(), 2);
  EXPECT_EQ(ended.load(), 2);
}

TEST(MThreadBase, PauseResumeAndPriority) {
  Watchdog dog("pause");
  std::atomic<long> counter{0};
  Worker w([&](Worker& self) -> DWORD {
    while (!self.IsCanceled()) ++counter;
    return 0;
  });
  EXPECT_FALSE(w.Pause());  // no thread
  EXPECT_FALSE(w.SetThreadPriority(THREAD_PRIORITY_BELOW_NORMAL));
  ASSERT_TRUE(w.CreateThread());
  EXPECT_TRUE(w.SetThreadPriority(THREAD_PRIORITY_BELOW_NORMAL));
  EXPECT_TRUE(Eventually([&] { return counter.load() > 0; }));
  EXPECT_TRUE(w.Pause());
  long frozen = counter.load();
  ::Sleep(20);
  EXPECT_EQ(counter.load(), frozen);
  EXPECT_TRUE(w.Resume());
  EXPECT_TRUE(Eventually([&] { return counter.load() != frozen; }));
  w.Stop();
}

TEST(MThreadBase, AWorkerCanUseItsOwnHandleFromItsFirstStep) {
  // Workers lower their own priority as they start; the handle they use for it must
  // be stored before they run, on every start.
  Watchdog dog("own handle");
  std::atomic<int> failures{0};
  Worker w([&](Worker& self) -> DWORD {
    if (!self.SetThreadPriority(THREAD_PRIORITY_BELOW_NORMAL)) ++failures;
    return 0;
  });
  for (int run = 0; run < 50; ++run) {
    ASSERT_TRUE(w.CreateThread());
    w.Stop();
  }
  EXPECT_EQ(failures.load(), 0);
}

class Sleeper : public MThreadBaseNotify {
 public:
  ~Sleeper() override { Stop(); }
  DWORD Thread() override {
    while (!IsCanceled())
      if (Sleep(INFINITE)) ++wakes;
    return 0;
  }
  std::atomic<int> wakes{0};
};

TEST(MThreadBaseNotify, SleepWakesOncePerSignal) {
  Sleeper s;  // no thread: Sleep runs on the caller here
  s.Notify();
  EXPECT_TRUE(s.Sleep(10000));
  EXPECT_FALSE(s.Sleep(20));
  s.Notify();
  s.Notify();
  EXPECT_TRUE(s.Sleep(0));
  EXPECT_FALSE(s.Sleep(0));
  s.Cancel();
  EXPECT_TRUE(s.IsCanceled());
  EXPECT_TRUE(s.Sleep(0));
}

TEST(MThreadBaseNotify, NotifyWakesTheWorkerAndCancelEndsItsSleep) {
  Watchdog dog("notify");
  Sleeper s;
  ASSERT_TRUE(s.CreateThread());
  s.Notify();
  EXPECT_TRUE(Eventually([&] { return s.wakes.load() == 1; }));
  s.Stop();  // the worker sleeps without a time limit: only the cancel's signal ends it
  EXPECT_FALSE(s.IsThreadPresent(0));
}

}  // namespace

namespace {

TEST(CoInitializeScope, LeavesTheThreadsComStateAsBefore) {
  ASSERT_EQ(kel::com::ThreadInitCount(), 0);
  {
    CCoInitialize com(true);
    EXPECT_EQ(kel::com::ThreadInitCount(), 1);
  }
  EXPECT_EQ(kel::com::ThreadInitCount(), 0);

  // Already initialised by the caller: the scope adds one and takes only that one back.
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  {
    CCoInitialize com(true);
    com.Init();  // counted, but undone with one call as the class promises
    EXPECT_EQ(kel::com::ThreadInitCount(), 3);
  }
  EXPECT_EQ(kel::com::ThreadInitCount(), 2);
  CoUninitialize();
  CoUninitialize();
  EXPECT_EQ(kel::com::ThreadInitCount(), 0);

  // Another threading model is refused and not counted.
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  {
    CCoInitialize com(true);
    EXPECT_EQ(kel::com::ThreadInitCount(), 1);
  }
  EXPECT_EQ(kel::com::ThreadInitCount(), 1);
  CoUninitialize();
}

}  // namespace
