// The window-and-message kernel: queues, sending across threads, posting order, the
// loop calls, MsgWaitForMultipleObjects, windows and timers.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/win/Window.h"
#include "platform/win/WindowUi.h"
#include "tests/platform/KernelTestSupport.h"

namespace {

using kel::test::Watchdog;
using Handler = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

const char16_t* const kClass = u"KelMessageTest";

// The class procedure hands every message to the Handler given at creation.
LRESULT CALLBACK TestProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The pointer is stored before the lookup below, so the Handler sees WM_NCCREATE itself too.
  // Only the address is kept: the Handler must outlive the window.
  if (msg == WM_NCCREATE)
    SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
  auto* h = reinterpret_cast<Handler*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // With no pointer stored yet, or with an empty Handler, messages get the default treatment.
  // Tests that only need a plain window pass an empty Handler for this.
  if (h && *h) return (*h)(hwnd, msg, wParam, lParam);
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// The static makes registration happen once per process, even when UiThread threads get here at
// the same time. The function returns void because ASSERT_NE needs that.
void RegisterTestClass() {
  static const ATOM atom = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = TestProc;
    // Gives each window extra bytes at offsets 0 to 15, which the test of extra bytes reads and
    // writes at 8 and 12.
    wc.cbWndExtra = 16;
    wc.lpszClassName = kClass;
    return RegisterClassExW(&wc);
  }();
  ASSERT_NE(atom, 0);
}

// The menu argument carries the control id, which is what it means for a WS_CHILD window. The
// Handler goes in as the creation parameter, where TestProc picks it up.
HWND MakeWindow(Handler* h, HWND parent = nullptr, DWORD style = 0, int id = 0, const char16_t* title = u"") {
  RegisterTestClass();
  return CreateWindowExW(0, kClass, title, style, 0, 0, 10, 10, parent,
                         reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, h);
}

// A manual-reset event, unset at first. Once set it stays set, so a thread that starts waiting
// late still gets through.
struct Ev {
  HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ~Ev() { CloseHandle(h); }
  operator HANDLE() const { return h; }  // NOLINT
};

// A thread with a window and a message loop that ends on WM_QUIT.
class UiThread {
 public:
  // Returns once the window exists, so hwnd and tid can be read without a lock: both are written
  // before m_ready is set. beforeLoop runs after that, which lets a test hold the thread in a
  // state where it owns a window but takes no messages.
  explicit UiThread(Handler* h, std::function<void()> beforeLoop = {}) {
    m_thread = std::thread([this, h, beforeLoop] {
      tid = GetCurrentThreadId();
      hwnd = MakeWindow(h);
      SetEvent(m_ready);
      if (beforeLoop) beforeLoop();
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    });
    WaitForSingleObject(m_ready, 10000);
  }
  // The quit message ends the loop, and the window goes with its thread. The join also waits for
  // beforeLoop, so whatever that waits on must be set before the object goes out of scope.
  ~UiThread() {
    PostThreadMessageW(tid, WM_QUIT, 0, 0);
    m_thread.join();
  }
  HWND hwnd = nullptr;
  DWORD tid = 0;

 private:
  Ev m_ready;
  std::thread m_thread;
};

// ---------------------------------------------------------------------------
// Posting and the loop.

TEST(Messages, PostedMessagesKeepTheirOrderAndQuitComesLast) {
  Watchdog dog("posted order");
  std::vector<UINT> dispatched;
  Handler h = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    // Keeps the messages of creation out of the list, so that it holds just what the test posted.
    if (m >= WM_USER) dispatched.push_back(m);
    return DefWindowProcW(w, m, wp, lp);
  };
  HWND w = MakeWindow(&h);
  ASSERT_TRUE(w);
  EXPECT_TRUE(PostMessageW(w, WM_USER + 1, 0, 0));
  EXPECT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_USER + 2, 0, 0));
  EXPECT_TRUE(PostMessageW(w, WM_USER + 3, 0, 0));
  // Quit is asked for in the middle of the posts, yet the loop must still deliver WM_USER + 4 and
  // + 5 first: WM_QUIT comes when no posted message is left.
  PostQuitMessage(7);
  EXPECT_TRUE(PostMessageW(nullptr, WM_USER + 4, 0, 0));  // no window: a thread message
  EXPECT_TRUE(PostMessageW(w, WM_USER + 5, 0, 0));
  std::vector<UINT> got;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    got.push_back(msg.message);
    DispatchMessageW(&msg);
  }
  EXPECT_EQ(got, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_USER + 3, WM_USER + 4, WM_USER + 5}));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 7u);
  // Messages 2 and 4 carry no window, so DispatchMessageW has no procedure to call for them. They
  // show up in got but not here.
  EXPECT_EQ(dispatched, (std::vector<UINT>{WM_USER + 1, WM_USER + 3, WM_USER + 5}));
  DestroyWindow(w);
}

TEST(Messages, PeekFiltersByWindowAndRangeAndCanLeaveTheMessage) {
  Handler h;
  HWND w1 = MakeWindow(&h), w2 = MakeWindow(&h);
  PostMessageW(w1, WM_USER + 1, 0, 0);
  PostMessageW(w2, WM_USER + 2, 0, 0);
  PostThreadMessageW(GetCurrentThreadId(), WM_USER + 3, 0, 0);
  PostMessageW(w1, WM_USER + 10, 0, 0);
  struct Step {
    HWND filter;
    UINT lo, hi, remove;
    UINT expect;  // 0: nothing
  };
  // As a filter, -1 selects messages without a window, while nullptr selects every message of the
  // thread.
  const HWND threadOnly = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));
  // The steps build on each other. The first only looks, so w1's message 1 stays queued; w2's
  // message 2 and the thread message 3 are taken by filter, and the range 5 to 20 takes message 10
  // past the older message 1. Then w2 has nothing left, message 1 is still there to take, and the
  // queue is empty. A range of 0 to 0 means no range.
  const Step steps[] = {
      {nullptr, 0, 0, PM_NOREMOVE, WM_USER + 1}, {w2, 0, 0, PM_REMOVE, WM_USER + 2},
      {threadOnly, 0, 0, PM_REMOVE, WM_USER + 3}, {nullptr, WM_USER + 5, WM_USER + 20, PM_REMOVE, WM_USER + 10},
      {w2, 0, 0, PM_REMOVE, 0}, {nullptr, 0, 0, PM_REMOVE, WM_USER + 1}, {nullptr, 0, 0, PM_REMOVE, 0},
  };
  int i = 0;
  for (const Step& s : steps) {
    MSG msg{};
    BOOL found = PeekMessageW(&msg, s.filter, s.lo, s.hi, s.remove);
    EXPECT_EQ(found != FALSE, s.expect != 0) << "step " << i;
    if (found) {
      EXPECT_EQ(msg.message, s.expect) << "step " << i;
    }
    ++i;
  }
  DestroyWindow(w1);
  DestroyWindow(w2);
}

TEST(Messages, PostThreadMessageNeedsTheThreadToHaveAQueue) {
  Watchdog dog("thread queue");
  // The events fix the order: the first post happens while the thread is running but has made no
  // message call, the second after its PeekMessageW.
  Ev started, go, queued;
  std::atomic<DWORD> tid{0};
  UINT received = 0;
  std::thread t([&] {
    tid = GetCurrentThreadId();
    SetEvent(started);
    WaitForSingleObject(go, 10000);
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // makes the queue
    SetEvent(queued);
    if (GetMessageW(&msg, nullptr, 0, 0) > 0) received = msg.message;
  });
  WaitForSingleObject(started, 10000);
  // The thread is alive, held at go, so the failure comes from the queue it lacks and not from a
  // wrong id.
  EXPECT_FALSE(PostThreadMessageW(tid, WM_USER + 1, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
  SetEvent(go);
  WaitForSingleObject(queued, 10000);
  EXPECT_TRUE(PostThreadMessageW(tid, WM_USER + 1, 0, 0));
  t.join();
  EXPECT_EQ(received, static_cast<UINT>(WM_USER + 1));
}

// ---------------------------------------------------------------------------
// Sending.

TEST(Messages, SendAcrossThreadsWhileTheSenderAnswersMessagesSentToIt) {
  Watchdog dog("send across threads");
  Handler mine = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    return m == WM_USER + 1 ? 100 + static_cast<LRESULT>(wp) : DefWindowProcW(w, m, wp, lp);
  };
  HWND a = MakeWindow(&mine);
  // Takes the handle a by value, since this runs on the other thread while the test's thread is
  // blocked in its send.
  Handler theirs = [a](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    // Sends back to the thread that is waiting for this very answer.
    if (m == WM_USER + 2) return SendMessageW(a, WM_USER + 1, wp, 0) + 1;
    return DefWindowProcW(w, m, wp, lp);
  };
  UiThread ui(&theirs);
  DWORD pid = 0;
  EXPECT_EQ(GetWindowThreadProcessId(ui.hwnd, &pid), ui.tid);
  EXPECT_EQ(pid, GetCurrentProcessId());
  DWORD_PTR r = 0;
  // With wParam 5, the other thread sends 5 back to window a, whose Handler gives 100 + 5 = 105,
  // and adds 1 for 106. This works only if the waiting sender runs messages sent to its own
  // windows; otherwise both threads would wait until the time-out.
  EXPECT_TRUE(SendMessageTimeoutW(ui.hwnd, WM_USER + 2, 5, 0, SMTO_NORMAL, 10000, &r));
  EXPECT_EQ(r, 106u);
  EXPECT_EQ(SendMessageW(ui.hwnd, WM_USER + 2, 6, 0), 107);
  DestroyWindow(a);
}

TEST(Messages, TwoThreadsSendingToEachOtherAtOnceDoNotDeadlock) {
  Watchdog dog("crossed sends");
  Handler mine = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    return m == WM_USER ? 1 : DefWindowProcW(w, m, wp, lp);
  };
  HWND a = MakeWindow(&mine);
  // Held back until the UiThread is built, so that both threads start their sends at about the
  // same time.
  Ev go;
  std::atomic<LRESULT> workerGot{0};
  Handler theirs = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    return m == WM_USER ? 2 : DefWindowProcW(w, m, wp, lp);
  };
  {
    // The worker sends from beforeLoop, so it never reaches GetMessageW before its own send is
    // answered. The send from this thread can only be answered from inside the worker's
    // SendMessageW, or by its loop afterwards.
    UiThread ui(&theirs, [&] {
      WaitForSingleObject(go, 10000);
      workerGot = SendMessageW(a, WM_USER, 0, 0);  // not in its loop: answers while it waits
    });
    SetEvent(go);
    EXPECT_EQ(SendMessageW(ui.hwnd, WM_USER, 0, 0), 2);
    // The worker's send is answered by this thread's next look into its queue.
    MSG msg;
    // The two sends may not overlap: if the worker's came after this thread's had returned, nobody
    // would answer it without this loop. The peek runs the waiting sent message. The loop is
    // bounded to 2000 waits of 5 ms, about 10 seconds, so a failure ends in the check below.
    for (int i = 0; i < 2000 && workerGot == 0; ++i) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_SENDMESSAGE);
      PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    }
  }
  // Read after the UiThread is joined, so the value is final. Window a has to live until then, as
  // it is the target of the worker's send.
  EXPECT_EQ(workerGot.load(), 1);
  DestroyWindow(a);
}

TEST(Messages, SendTimeoutWithdrawsTheMessageAndReportsTimeout) {
  Watchdog dog("send time-out");
  int calls = 0;
  Handler h = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_USER + 1) ++calls;
    // Hands the count back as the answer, so the test reads it through a send and not from a
    // variable that another thread changes.
    if (m == WM_USER + 2) return calls;
    return DefWindowProcW(w, m, wp, lp);
  };
  Ev pump;
  UiThread ui(&h, [&] { WaitForSingleObject(pump, 10000); });  // busy: not answering yet
  DWORD_PTR r = 99;
  // The worker is held at pump and cannot answer within 50 ms.
  EXPECT_FALSE(SendMessageTimeoutW(ui.hwnd, WM_USER + 1, 0, 0, SMTO_NORMAL, 50, &r));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  // Lets the worker into its loop. If the timed-out message were still queued, it would run before
  // the next send and make the answer 1.
  SetEvent(pump);
  EXPECT_EQ(SendMessageW(ui.hwnd, WM_USER + 2, 0, 0), 0);  // the withdrawn message never ran
}

TEST(Messages, SendToAThreadThatEndsWithoutAnsweringFails) {
  Watchdog dog("send to ending thread");
  Handler h;
  Ev ready;
  std::atomic<HWND> target{nullptr};
  // The wait wakes for a sent message without running it, so the thread ends with the message
  // still unanswered.
  std::thread t([&] {
    target = MakeWindow(&h);
    SetEvent(ready);
    // Returns as soon as a message is sent to this thread, and ends without taking it.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10000, QS_SENDMESSAGE);
  });
  WaitForSingleObject(ready, 10000);
  DWORD_PTR r = 0;
  // The sender has to be released when the target's thread ends. The error tells this from an
  // expired wait, which would give ERROR_TIMEOUT after 10 seconds.
  EXPECT_FALSE(SendMessageTimeoutW(target, WM_USER, 0, 0, SMTO_NORMAL, 10000, &r));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  t.join();
  EXPECT_FALSE(IsWindow(target));  // windows go with their thread
}

TEST(Messages, CopyDataIsSentAcrossThreadsAndNeverPosted) {
  Watchdog dog("copy data");
  std::string received;
  ULONG_PTR code = 0;
  Handler h = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m != WM_COPYDATA) return DefWindowProcW(w, m, wp, lp);
    auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lp);
    code = cds->dwData;
    // The bytes are copied here because the sender's block is only good for the length of the
    // call. The length comes from cbData, as the sender does not count a terminator.
    received.assign(static_cast<const char*>(cds->lpData), cds->cbData);
    return TRUE;
  };
  UiThread ui(&h);
  std::string text = "<KelmirViewInit/>";
  COPYDATASTRUCT cds{13, static_cast<DWORD>(text.size()), text.data()};
  // A post returns before the receiver has run, when the structure that lParam points to may be
  // gone, so this message is refused at the call.
  EXPECT_FALSE(PostMessageW(ui.hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MESSAGE_SYNC_ONLY));
  EXPECT_EQ(SendMessageW(ui.hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), TRUE);
  // No lock is needed: the Handler wrote both values before SendMessageW returned.
  EXPECT_EQ(code, 13u);
  EXPECT_EQ(received, text);
}

// ---------------------------------------------------------------------------
// Waiting for objects and input.

TEST(Messages, MsgWaitWakesForObjectsAndForNewInput) {
  Watchdog dog("msg wait");
  // An auto-reset event: the wait that sees it set also resets it, so the later waits find it
  // unset.
  HANDLE e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  DWORD me = GetCurrentThreadId();
  MSG msg;
  // Without a queue, the post from the other thread below would be refused.
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // this thread's queue exists

  std::thread([e] { SetEvent(e); }).detach();
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &e, FALSE, 10000, QS_ALLINPUT), static_cast<DWORD>(WAIT_OBJECT_0));

  std::thread([me] { PostThreadMessageW(me, WM_USER + 1, 0, 0); }).detach();
  // With one handle, WAIT_OBJECT_0 is the event and WAIT_OBJECT_0 + 1, the handle count, stands
  // for input.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &e, FALSE, 10000, QS_ALLINPUT), static_cast<DWORD>(WAIT_OBJECT_0 + 1));
  EXPECT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));

  // The event was reset by the first wait and the message was removed, so nothing is left to wake
  // for.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &e, FALSE, 20, QS_ALLINPUT), static_cast<DWORD>(WAIT_TIMEOUT));

  // Input already looked at is not new; MWMO_INPUTAVAILABLE counts it all the same.
  PostThreadMessageW(me, WM_USER + 2, 0, 0);
  // The mask asks for timers only, so a posted message does not end the wait.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &e, FALSE, 0, QS_TIMER), static_cast<DWORD>(WAIT_TIMEOUT));
  // Looking without removing is enough to make the message old: the next wait ignores it although
  // it is still queued.
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &e, FALSE, 0, QS_ALLINPUT), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(MsgWaitForMultipleObjectsEx(1, &e, 0, QS_ALLINPUT, MWMO_INPUTAVAILABLE),
            static_cast<DWORD>(WAIT_OBJECT_0 + 1));
  EXPECT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  CloseHandle(e);
}

// ---------------------------------------------------------------------------
// Windows.

TEST(Windows, CreationAndDestructionSendTheirMessagesInOrder) {
  std::vector<std::pair<HWND, UINT>> log;
  void* seenParam = nullptr;
  // One Handler serves parent and child, so the log shows how their messages interleave.
  Handler h = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_NCCREATE || m == WM_CREATE || m == WM_DESTROY || m == WM_NCDESTROY) log.emplace_back(w, m);
    if (m == WM_CREATE) seenParam = reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams;
    return DefWindowProcW(w, m, wp, lp);
  };
  HWND parent = MakeWindow(&h);
  ASSERT_TRUE(parent);
  EXPECT_EQ(seenParam, &h);
  EXPECT_EQ(log, (std::vector<std::pair<HWND, UINT>>{{parent, WM_NCCREATE}, {parent, WM_CREATE}}));
  HWND child = MakeWindow(&h, parent, WS_CHILD, 77);
  ASSERT_TRUE(child);
  EXPECT_EQ(GetParent(child), parent);
  EXPECT_EQ(GetDlgCtrlID(child), 77);
  EXPECT_EQ(GetDlgItem(parent, 77), child);
  EXPECT_TRUE(IsChild(parent, child));
  EXPECT_FALSE(IsChild(child, parent));
  // Queued on purpose and left there, to show below that destroying the window drops its messages.
  EXPECT_TRUE(PostMessageW(child, WM_USER, 0, 0));

  log.clear();
  EXPECT_TRUE(DestroyWindow(parent));
  // WM_DESTROY runs from the parent down, while its child still exists; WM_NCDESTROY runs from the
  // child up, so the parent's comes last.
  EXPECT_EQ(log, (std::vector<std::pair<HWND, UINT>>{
                     {parent, WM_DESTROY}, {child, WM_DESTROY}, {child, WM_NCDESTROY}, {parent, WM_NCDESTROY}}));
  EXPECT_FALSE(IsWindow(parent));
  EXPECT_FALSE(IsWindow(child));
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));  // the queued message went with it
  EXPECT_FALSE(PostMessageW(parent, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  // A send to a window that is gone returns 0 at once, the same value as an ordinary answer of 0.
  EXPECT_EQ(SendMessageW(parent, WM_USER, 0, 0), 0);
  EXPECT_FALSE(DestroyWindow(parent));
}

TEST(Windows, DestroyingAParentDestroysAChildOfAnotherThreadOnThatThread) {
  Watchdog dog("child on another thread");
  Handler plain;
  HWND parent = MakeWindow(&plain);
  std::vector<std::pair<DWORD, UINT>> childLog;
  Handler childH = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_DESTROY || m == WM_NCDESTROY) childLog.emplace_back(GetCurrentThreadId(), m);
    return DefWindowProcW(w, m, wp, lp);
  };
  std::atomic<HWND> child{nullptr};
  std::atomic<DWORD> childTid{0};
  Ev ready;
  // The child belongs to this thread, whose loop must be running for the parent's destruction to
  // reach it.
  std::thread t([&] {
    childTid = GetCurrentThreadId();
    child = MakeWindow(&childH, parent, WS_CHILD, 3);
    SetEvent(ready);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  });
  WaitForSingleObject(ready, 10000);
  EXPECT_EQ(GetDlgItem(parent, 3), child.load());
  // Called on the parent's thread, yet it returns only after the child is gone too, as the next
  // check shows.
  EXPECT_TRUE(DestroyWindow(parent));
  EXPECT_FALSE(IsWindow(child));
  PostThreadMessageW(childTid, WM_QUIT, 0, 0);
  t.join();
  // The log is filled on the child's thread and read after the join. Both entries must carry that
  // thread's id, not the id of the caller of DestroyWindow.
  EXPECT_EQ(childLog, (std::vector<std::pair<DWORD, UINT>>{{childTid.load(), WM_DESTROY},
                                                           {childTid.load(), WM_NCDESTROY}}));
}

TEST(Windows, CreationRefusedByTheProcedureFails) {
  for (UINT refusing : {static_cast<UINT>(WM_NCCREATE), static_cast<UINT>(WM_CREATE)}) {
    std::vector<UINT> log;
    Handler h = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
      log.push_back(m);
      // The two messages refuse in different ways: WM_NCCREATE with FALSE, WM_CREATE with -1. A 0
      // from WM_CREATE would mean success.
      if (m == refusing) return m == WM_NCCREATE ? FALSE : -1;
      return DefWindowProcW(w, m, wp, lp);
    };
    EXPECT_EQ(MakeWindow(&h), nullptr) << refusing;
    // A refused window is still taken down in order, so a procedure can free in WM_NCDESTROY what
    // it set up earlier.
    EXPECT_EQ(log.back(), static_cast<UINT>(WM_NCDESTROY)) << refusing;
  }
  Handler h;
  EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
  HWND gone = MakeWindow(&h);
  DestroyWindow(gone);
  // The parent's handle was valid once but its window is destroyed, so the child is refused.
  EXPECT_EQ(MakeWindow(&h, gone, WS_CHILD), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

// A main window made at the default place and size takes three quarters of the work
// area (the manager's frame, at 640x480, cut its calendar toolbar and its day labels);
// a small screen still gives 640x480; a child gets no size of its own.
TEST(Windows, TheDefaultSizeIsThreeQuartersOfTheWorkArea) {
  // 1024 x 740 gives 768 x 555. For 800 x 560 three quarters would be 600 x 420, below the minimum
  // in both directions, so 640 x 480 is used.
  struct Case {
    RECT work;
    int width, height;
  } cases[] = {{RECT{0, 0, 1024, 740}, 768, 555}, {RECT{0, 0, 1600, 1160}, 1200, 870}, {RECT{0, 0, 800, 560}, 640, 480}};
  RegisterTestClass();
  Handler h;
  for (const Case& c : cases) {
    // The monitor is 40 taller than its work area, so a height taken from the wrong one shows up:
    // 780 would give 585 where 555 is expected.
    kel::win::SetMonitors({{RECT{0, 0, c.work.right, c.work.bottom + 40}, c.work, true}});
    HWND w = CreateWindowExW(0, kClass, u"", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, nullptr, nullptr, nullptr, &h);
    ASSERT_NE(w, nullptr);
    RECT r{};
    GetWindowRect(w, &r);
    EXPECT_EQ(r.right - r.left, c.width) << c.work.right;
    EXPECT_EQ(r.bottom - r.top, c.height) << c.work.right;
    HWND child = CreateWindowExW(0, kClass, u"", WS_CHILD, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                 w, nullptr, nullptr, &h);
    GetWindowRect(child, &r);
    EXPECT_EQ(r.right - r.left, 0);
    DestroyWindow(w);
  }
  // The monitor list belongs to the process and not to a window, so the last case's list is
  // removed before other tests run.
  kel::win::SetMonitors({});
}

// Kept at file level because a window procedure is a plain function and cannot capture it. It must
// be set before a message other than WM_USER + 5 reaches SubclassProc.
WNDPROC g_previousProc = nullptr;

LRESULT CALLBACK SubclassProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_USER + 5) return 55;
  return CallWindowProcW(g_previousProc, w, m, wp, lp);
}

TEST(Windows, UserDataExtraBytesAndSubclassing) {
  Handler h = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    return m == WM_USER + 6 ? 66 : DefWindowProcW(w, m, wp, lp);
  };
  HWND w = MakeWindow(&h);
  // The call returns the value it replaces, and extra bytes start as zero. Eight bytes at offset 8
  // just fit into the 16.
  EXPECT_EQ(SetWindowLongPtrW(w, 8, 1234), 0);
  EXPECT_EQ(GetWindowLongPtrW(w, 8), 1234);
  // Writes the upper half of the eight bytes stored above. 1234 fits in the lower half on a
  // little-endian machine, so the old value here is 0.
  EXPECT_EQ(SetWindowLongW(w, 12, 7), 0);
  EXPECT_EQ(GetWindowLongW(w, 12), 7);
  // 12 + 8 = 20 goes past the end. Since 0 can also be a valid old value, the error code is what
  // tells the failure.
  EXPECT_EQ(SetWindowLongPtrW(w, 12, 1), 0);  // 8 bytes do not fit at 12 of 16
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
  EXPECT_EQ(GetWindowLongPtrW(w, -100), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));

  g_previousProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SubclassProc)));
  EXPECT_EQ(g_previousProc, TestProc);
  EXPECT_EQ(SendMessageW(w, WM_USER + 5, 0, 0), 55);
  EXPECT_EQ(SendMessageW(w, WM_USER + 6, 0, 0), 66);  // passed on to the class procedure
  // With the class procedure back in place, WM_USER + 5 falls through to DefWindowProcW and gives
  // 0.
  SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_previousProc));
  EXPECT_EQ(SendMessageW(w, WM_USER + 5, 0, 0), 0);
  DestroyWindow(w);
}

TEST(Windows, ClassesAreRegisteredOnceAndKeptWhileUsed) {
  auto proc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT { return DefWindowProcW(w, m, wp, lp); };
  WNDCLASSW wc{};
  wc.lpfnWndProc = proc;
  wc.lpszClassName = u"KelClassTest";
  ATOM atom = RegisterClassW(&wc);
  ASSERT_NE(atom, 0);
  // Class names are compared without regard to case, so this counts as the same class.
  wc.lpszClassName = u"kelclasstest";
  EXPECT_EQ(RegisterClassW(&wc), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
  WNDCLASSEXW info{};
  EXPECT_TRUE(GetClassInfoExW(nullptr, u"KELCLASSTEST", &info));
  EXPECT_EQ(info.lpfnWndProc, static_cast<WNDPROC>(proc));
  // The atom can stand in for the name: its number is passed in the pointer argument.
  HWND w = CreateWindowExW(0, reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(atom)), u"", 0, 0, 0, 0, 0, nullptr,
                           nullptr, nullptr, nullptr);
  ASSERT_TRUE(w);
  char16_t name[64];
  // The length of 12 leaves out the terminator, and the spelling is the registered one, whatever
  // case later lookups used.
  EXPECT_EQ(GetClassNameW(w, name, 64), 12);
  EXPECT_EQ(std::u16string(name), u"KelClassTest");
  EXPECT_FALSE(UnregisterClassW(u"KelClassTest", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
  DestroyWindow(w);
  EXPECT_TRUE(UnregisterClassW(u"KelClassTest", nullptr));
}

TEST(Windows, TextFindCloseAndThreadOwnership) {
  Watchdog dog("window text");
  Handler h;
  HWND w = MakeWindow(&h, nullptr, 0, 0, u"Kelmir frame");
  HWND hidden = MakeWindow(&h, HWND_MESSAGE, 0, 0, u"Kelmir frame");
  char16_t buf[8];
  // A buffer of 8 takes 7 characters and the terminator, so the title is cut after the space.
  EXPECT_EQ(GetWindowTextW(w, buf, 8), 7);
  EXPECT_EQ(std::u16string(buf), u"Kelmir ");
  EXPECT_TRUE(SetWindowTextW(w, u"Other title"));
  EXPECT_EQ(GetWindowTextLengthW(w), 11);
  EXPECT_EQ(FindWindowW(kClass, u"other TITLE"), w);
  EXPECT_EQ(FindWindowW(nullptr, u"Kelmir frame"), nullptr);  // message-only windows are not found
  EXPECT_EQ(FindWindowW(u"NoSuchClass", nullptr), nullptr);

  BOOL destroyed = TRUE;
  DWORD error = 0;
  std::thread([&] {
    destroyed = DestroyWindow(w);
    // The last error is kept per thread, so it has to be read on the thread whose call failed.
    error = GetLastError();
  }).join();
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // From another thread the window text goes through its thread: answered here.
  std::thread reader([&] { SetWindowTextW(w, u"From afar"); });
  MSG msg;
  // "From afar" has 9 characters and the old title 11, so the loop ends when the new text has
  // arrived. The peek lets this thread run the other's request; joining first would leave both
  // threads waiting.
  while (GetWindowTextLengthW(w) != 9) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_SENDMESSAGE);
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  }
  reader.join();

  uintptr_t value = reinterpret_cast<uintptr_t>(w);
  EXPECT_LE(value, 0xFFFFFFFFu);   // travels in 32 bits
  EXPECT_GT(value, 0xFFFFFFu);     // carries the process's slot
  // The empty Handler leaves WM_CLOSE to DefWindowProcW, which destroys the window.
  EXPECT_EQ(SendMessageW(w, WM_CLOSE, 0, 0), 0);
  EXPECT_FALSE(IsWindow(w));
  DestroyWindow(hidden);
}

// ---------------------------------------------------------------------------
// Timers.

TEST(Timers, WindowTimerComesThroughTheLoopUntilKilled) {
  Watchdog dog("window timer");
  int ticks = 0;
  Handler h = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_TIMER && wp == 5) ++ticks;
    return DefWindowProcW(w, m, wp, lp);
  };
  HWND w = MakeWindow(&h);
  EXPECT_EQ(SetTimer(w, 5, 10, nullptr), 5u);
  MSG msg;
  // Ticks are counted by the Handler during dispatch on this same thread, so a plain int is
  // enough. Nothing else is posted, so each message must be a timer message for w.
  while (ticks < 2) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5000, QS_TIMER);
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
      EXPECT_EQ(msg.hwnd, w);
      DispatchMessageW(&msg);
    }
  }
  EXPECT_TRUE(KillTimer(w, 5));
  // Three periods of the 10 ms timer pass, so one that was still alive would have a message due.
  Sleep(30);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
  EXPECT_FALSE(KillTimer(w, 5));
  DestroyWindow(w);
}

// A timer procedure gets no user pointer, so it counts in a global, which the test resets before
// use.
std::atomic<int> g_timerCalls{0};
void CALLBACK CountTimer(HWND, UINT, UINT_PTR, DWORD) { ++g_timerCalls; }

TEST(Timers, ThreadTimerCallsItsProcedureAndForgedOnesAreIgnored) {
  Watchdog dog("thread timer");
  g_timerCalls = 0;
  // Without a window the id passed in is not used; the call hands out a new one, needed to
  // recognise the message and to kill the timer.
  UINT_PTR id = SetTimer(nullptr, 0, 10, CountTimer);
  ASSERT_NE(id, 0u);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    DispatchMessageW(&msg);
    // Leaves after the first tick, so that the count is exactly 1. It was DispatchMessageW that
    // called CountTimer, as the message has no window.
    if (msg.message == WM_TIMER && msg.wParam == id && msg.hwnd == nullptr) break;
  }
  EXPECT_EQ(g_timerCalls.load(), 1);
  EXPECT_TRUE(KillTimer(nullptr, id));

  Handler h;
  HWND w = MakeWindow(&h);
  // WM_TIMER carries the procedure's address in lParam. No timer 9 was set for w, so dispatching
  // this message must not call that address, and the count stays at 1.
  PostMessageW(w, WM_TIMER, 9, reinterpret_cast<LPARAM>(&CountTimer));
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  DispatchMessageW(&msg);
  EXPECT_EQ(g_timerCalls.load(), 1);  // a posted WM_TIMER names no timer of ours
  DestroyWindow(w);
}

}  // namespace
