// Thread message queues, sending and posting, the message loop calls, timers and the
// wait on objects and input.
#include <algorithm>
#include <unordered_map>

#include "platform/win/MessageQueue.h"
#include "platform/win/WindowUiInternal.h"
#include "platform/win/RemoteDelivery.h"

namespace kel::win {
namespace {

using kel::kernel::Ticks;
using kel::kernel::Waiter;

constexpr size_t kMaxPosted = 10000;  // as the platform's per-queue limit
// A post raises both bits, so a wait whose mask holds just one of them wakes too; QS_ALLINPUT, for
// one, holds QS_POSTMESSAGE alone.
constexpr DWORD kPostBits = QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;

// m guards the map alone; what is inside a queue is guarded by that queue's own m.
struct QueueRegistry {
  std::mutex m;
  std::unordered_map<DWORD, std::shared_ptr<Queue>> queues;
};

QueueRegistry& Registry() {
  // Allocated once and not freed, so that a thread ending while static objects are being destroyed
  // still finds a live mutex and map.
  static QueueRegistry* r = new QueueRegistry;
  return *r;
}

thread_local std::shared_ptr<Queue> t_queue;

// The thread ends: its windows go, senders waiting on it are let go with a failure,
// and its queue stops taking messages.
void OnThreadDetach() {
  DWORD tid = kel::kernel::CurrentThread().tid;
  std::shared_ptr<Queue> q;
  {
    // The queue leaves the registry first, so QueueOfThread stops handing it out. Windows and
    // senders may still hold it, which is why it is marked dead below as well.
    QueueRegistry& r = Registry();
    std::lock_guard<std::mutex> lock(r.m);
    auto it = r.queues.find(tid);
    if (it == r.queues.end()) return;
    q = std::move(it->second);
    r.queues.erase(it);
  }
  ForgetThreadWindows(tid);
  std::deque<std::shared_ptr<SentMessage>> sent;
  {
    // SendImpl and Post test dead under this same lock. A message therefore either got into the
    // queue before the swap and is failed below, or is refused; no sender is left waiting on a
    // thread that has gone.
    std::lock_guard<std::mutex> lock(q->m);
    q->dead = true;
    sent.swap(q->sent);
    q->posted.clear();
    q->timers.clear();
  }
  // Runs with q->m released: each sender's own lock is taken here, and holding two queue locks at
  // once could deadlock with a thread doing the same the other way round.
  for (auto& s : sent) {
    int expected = SentMessage::Pending;
    // Only a message still Pending is failed. One Canceled by a sender that ran out of time stays
    // as it is, and nobody needs waking for it.
    if (s->state.compare_exchange_strong(expected, SentMessage::Failed)) {
      std::lock_guard<std::mutex> lock(s->sender->m);
      s->sender->waiters.WakeAll();
    }
  }
}

// The initializer installs the hook during static initialization; the comma expression merely
// gives the constant a value.
[[maybe_unused]] const bool g_threadDetachHooked = (kel::kernel::AddThreadDetachHook(OnThreadDetach), true);

// The window filter is tested first and holds for a posted WM_QUIT too; just the range lets
// WM_QUIT through. With lo 0x0100 and hi 0x0109, WM_CHAR (0x0102) passes and WM_COMMAND (0x0111)
// does not.
bool Matches(const MSG& m, HWND hwnd, UINT lo, UINT hi) {
  if (hwnd == reinterpret_cast<HWND>(static_cast<intptr_t>(-1))) {
    if (m.hwnd) return false;
  } else if (hwnd && m.hwnd != hwnd) {
    return false;
  }
  if (m.message == WM_QUIT || (lo == 0 && hi == 0)) return true;
  return m.message >= lo && m.message <= hi;
}

MSG MakeMsg(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  MSG m{};
  m.hwnd = hwnd;
  m.message = msg;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = GetTickCount();
  return m;
}

// Under q.m: timers that have come due since the last look are new input.
void AnnounceDueTimers(Queue& q, uint64_t now) {
  // fired makes a due timer raise QS_TIMER once until Peek takes it. Without it, each poll would
  // set again the bit that Peek had cleared, and a thread that leaves the timer untaken would
  // never sleep.
  for (Timer& t : q.timers) {
    if (!t.fired && t.due <= now) {
      t.fired = true;
      q.newBits |= QS_TIMER;
    }
  }
}

// Runs the messages other threads have sent to this one. The thread's last error is
// left as it was.
void ProcessSent(Queue& q) {
  q.lastLook.store(Ticks());
  DWORD savedError = GetLastError();
  // One message is taken per turn and run with q.m released, because the window procedure may
  // post, send or look into this queue again. Such a nested call simply goes on with the next
  // message.
  for (;;) {
    std::shared_ptr<SentMessage> s;
    {
      std::lock_guard<std::mutex> lock(q.m);
      while (!q.sent.empty()) {
        s = std::move(q.sent.front());
        q.sent.pop_front();
        int expected = SentMessage::Pending;
        // Competes with the sender's timeout in SendImpl, which moves Pending to Canceled. Exactly
        // one of the two exchanges succeeds, so a withdrawn message is not run.
        if (s->state.compare_exchange_strong(expected, SentMessage::Running)) break;
        s.reset();  // withdrawn by its sender
      }
    }
    if (!s) break;
    LRESULT r = 0;
    // The window is looked up now, not when the message was sent, as it may have been destroyed in
    // between. The message then counts as answered, with result 0.
    std::shared_ptr<Window> w = FindWnd(s->hwnd);
    if (w && w->tid == q.tid) {
      r = CallProc(*w, s->msg, s->wParam, s->lParam);
      RunCallWndProcRetHooks(s->hwnd, s->msg, s->wParam, s->lParam, r);
    }
    // The result must be stored before the state turns Done: the release here pairs with the
    // acquire load in SendImpl. If the sender has given up meanwhile, the exchange fails and the
    // answer is dropped.
    s->result = r;
    int expected = SentMessage::Running;
    if (s->state.compare_exchange_strong(expected, SentMessage::Done, std::memory_order_acq_rel)) {
      std::lock_guard<std::mutex> lock(s->sender->m);
      s->sender->waiters.WakeAll();
    }
  }
  SetLastError(savedError);
}

// Something a thread waits for in its own queue; woken by whatever changes the queue.
class QueueWait : public kel::kernel::WaitSource {
 public:
  QueueWait(Queue& q, bool answers) : m_q(q), m_answers(answers) {}
  void Attach(Waiter* w) override {
    std::lock_guard<std::mutex> lock(m_q.m);
    m_q.waiters.Add(w);
    // Counted under the queue's lock and matched by Detach, so each Attach needs its Detach.
    if (m_answers) ++m_q.answeringWaits;
  }
  void Detach(Waiter* w) override {
    std::lock_guard<std::mutex> lock(m_q.m);
    m_q.waiters.Remove(w);
    if (m_answers) {
      --m_q.answeringWaits;
      // The thread did not look at its queue while asleep; a fresh time keeps a long wait from
      // showing up as an old last look.
      m_q.lastLook.store(Ticks());
    }
  }

 protected:
  Queue& m_q;
  bool m_answers;  // the thread answers sent messages when this wait ends
};

// A thread waiting for the answer to its message, answering messages sent to it.
class SendWait : public QueueWait {
 public:
  // A blocking sender does not answer others, hence the inverted flag for the base class.
  SendWait(Queue& q, SentMessage& s, bool block) : QueueWait(q, !block), m_s(s), m_block(block) {}
  bool Poll() override {
    int st = m_s.state.load(std::memory_order_acquire);
    if (st == SentMessage::Done || st == SentMessage::Failed) return true;
    // With SMTO_BLOCK only the answer or a failure ends the wait. Otherwise an incoming sent
    // message ends it too, so that SendImpl can run it and then wait again.
    if (m_block) return false;
    std::lock_guard<std::mutex> lock(m_q.m);
    return !m_q.sent.empty();
  }

 private:
  SentMessage& m_s;
  bool m_block;
};

// A thread waiting for input in its queue.
class InputWait : public QueueWait {
 public:
  InputWait(Queue& q, DWORD mask, bool anyInput)
      : QueueWait(q, (mask & QS_SENDMESSAGE) != 0), m_mask(mask), m_any(anyInput) {}
  bool Poll() override {
    std::lock_guard<std::mutex> lock(m_q.m);
    uint64_t now = TimerTicks();
    AnnounceDueTimers(m_q, now);
    // newBits holds what came since the last Peek. After a PeekMessage with PM_NOREMOVE the
    // message is still queued but its bits are gone, so a plain wait sleeps on, while one with
    // MWMO_INPUTAVAILABLE gets past this line and returns for the message itself.
    if (m_q.newBits & m_mask) return true;
    // Sent messages are answered at every look into the queue: waiting ones are new.
    if ((m_mask & QS_SENDMESSAGE) && !m_q.sent.empty()) return true;
    if (!m_any) return false;
    if ((m_mask & kPostBits) && (!m_q.posted.empty() || m_q.quit)) return true;
    if (m_mask & QS_TIMER)
      for (const Timer& t : m_q.timers)
        if (t.due <= now) return true;
    return false;
  }
  uint64_t NextDue() override {
    if (!(m_mask & QS_TIMER)) return UINT64_MAX;
    std::lock_guard<std::mutex> lock(m_q.m);
    uint64_t due = UINT64_MAX;
    // Announced timers are left out: their due time has passed, and counting them would cut short
    // every further wait until they are taken.
    for (const Timer& t : m_q.timers)
      if (!t.fired) due = std::min(due, t.due);
    return TimerDueAsTicks(due);
  }

 private:
  DWORD m_mask;
  bool m_any;
};

BOOL Post(Queue& q, const MSG& m) {
  std::lock_guard<std::mutex> lock(q.m);
  // A window's shared hold on the queue can outlast the thread, so a post may still get this far
  // after OnThreadDetach.
  if (q.dead) {
    SetLastError(m.hwnd ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  // With 10000 messages waiting, the next one is refused; nothing already queued is dropped.
  if (q.posted.size() >= kMaxPosted) {
    SetLastError(ERROR_NOT_ENOUGH_QUOTA);
    return FALSE;
  }
  q.posted.push_back(m);
  q.Signal(kPostBits);
  return TRUE;
}

bool Peek(Queue& q, LPMSG out, HWND hwnd, UINT lo, UINT hi, bool remove, bool timers = true) {
  // Must come before the lock: it takes q.m itself and runs window procedures.
  ProcessSent(q);
  std::lock_guard<std::mutex> lock(q.m);
  // All bits are cleared, even if the filter then passes over everything. Messages left behind no
  // longer count as new for a later wait.
  q.newBits = 0;
  for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
    if (!Matches(*it, hwnd, lo, hi)) continue;
    *out = *it;
    if (remove) q.posted.erase(it);
    return true;
  }
  // Quit is a flag, not a queued message, and skips both filters. A message posted after
  // PostQuitMessage is thus still returned before WM_QUIT, if it matches.
  if (q.quit) {
    *out = MakeMsg(nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0);
    if (remove) q.quit = false;
    return true;
  }
  if (!timers) return false;
  uint64_t now = TimerTicks();
  for (Timer& t : q.timers) {
    if (t.due > now) continue;
    MSG m = MakeMsg(t.hwnd, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc));
    if (!Matches(m, hwnd, lo, hi)) continue;
    *out = m;
    if (remove) {
      // The next period starts when the timer is taken, and missed periods are not made up. With
      // elapse 100 and due 1000, taking it at 1350 gives one WM_TIMER and a new due time of 1450.
      t.due = now + t.elapse;
      t.fired = false;
    }
    return true;
  }
  return false;
}

BOOL SendImpl(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, DWORD timeout, LRESULT* result) {
  *result = 0;
  std::shared_ptr<Window> w = FindWnd(hwnd);
  if (!w) return RemoteSend(hwnd, msg, wParam, lParam, flags, timeout, result);
  std::shared_ptr<Queue> me = CurrentQueue();
  // Within one thread the procedure runs directly: no queue is involved, and flags and timeout
  // have no effect.
  if (w->tid == me->tid) {
    *result = CallProc(*w, msg, wParam, lParam);
    RunCallWndProcRetHooks(hwnd, msg, wParam, lParam, *result);
    return TRUE;
  }
  auto s = std::make_shared<SentMessage>();
  s->hwnd = hwnd;
  s->msg = msg;
  s->wParam = wParam;
  s->lParam = lParam;
  s->sender = me;
  Queue& target = *w->queue;
  if ((flags & SMTO_ABORTIFHUNG) && IsHung(target)) {
    SetLastError(ERROR_TIMEOUT);
    return FALSE;
  }
  {
    std::lock_guard<std::mutex> lock(target.m);
    // Tested under the lock that OnThreadDetach takes to empty the list, so nothing is added after
    // that.
    if (target.dead) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    target.sent.push_back(s);
    target.Signal(QS_SENDMESSAGE);
  }
  bool block = (flags & SMTO_BLOCK) != 0;
  SendWait wait(*me, *s, block);
  const uint64_t start = Ticks();
  for (;;) {
    // Runs before the state is read, and the state before the clock, so an answer that has already
    // arrived is taken even when the time is up.
    if (!block) ProcessSent(*me);
    int st = s->state.load(std::memory_order_acquire);
    if (st == SentMessage::Done) {
      *result = s->result;
      return TRUE;
    }
    if (st == SentMessage::Failed) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    DWORD remaining = INFINITE;
    if (timeout != INFINITE) {
      uint64_t spent = Ticks() - start;
      if (spent >= timeout) {
        // Three outcomes: still Pending, the message is withdrawn and taken off the target's list;
        // Running, its procedure carries on but the answer is dropped; otherwise the outcome is
        // already there and the next turn returns it. A failed exchange puts the actual state into
        // expected, which the branches rely on.
        int expected = SentMessage::Pending;
        if (s->state.compare_exchange_strong(expected, SentMessage::Canceled)) {
          std::lock_guard<std::mutex> lock(target.m);
          auto it = std::find(target.sent.begin(), target.sent.end(), s);
          if (it != target.sent.end()) target.sent.erase(it);
        } else if (expected == SentMessage::Running) {
          if (!s->state.compare_exchange_strong(expected, SentMessage::Canceled)) continue;  // just answered
        } else {
          continue;  // answered or failed meanwhile: take that
        }
        SetLastError(ERROR_TIMEOUT);
        return FALSE;
      }
      // Cannot wrap, as spent is below timeout here. With a timeout of 500 and a wake after 200
      // for someone else's message, the next wait gets 300.
      remaining = static_cast<DWORD>(timeout - spent);
    }
    kel::kernel::Wait(0, nullptr, false, remaining, &wait);
  }
}

}  // namespace

std::shared_ptr<Queue> CurrentQueue() {
  if (t_queue) return t_queue;
  DWORD tid = kel::kernel::CurrentThread().tid;  // also makes sure the thread's detach runs
  auto q = std::make_shared<Queue>(tid);
  {
    QueueRegistry& r = Registry();
    std::lock_guard<std::mutex> lock(r.m);
    r.queues[tid] = q;
  }
  t_queue = q;
  return q;
}

std::shared_ptr<Queue> QueueOfThread(DWORD tid) {
  QueueRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.m);
  // Null for a thread that has not made a queue yet or has ended. The shared pointer keeps the
  // queue valid if the thread ends right afterwards; Post then finds it dead.
  auto it = r.queues.find(tid);
  return it == r.queues.end() ? nullptr : it->second;
}

void WakeAllQueues() {
  QueueRegistry& r = Registry();
  // Lock order is registry first, then queue. Code holding a queue's m must not call anything that
  // locks the registry, such as QueueOfThread. Woken threads poll again and sleep on if nothing is
  // there for them.
  std::lock_guard<std::mutex> lock(r.m);
  for (auto& [tid, q] : r.queues) {
    std::lock_guard<std::mutex> qlock(q->m);
    q->waiters.WakeAll();
  }
}
void AnswerSentMessages() { ProcessSent(*CurrentQueue()); }

void ForgetWindowInQueue(Queue& q, HWND hwnd) {
  // Takes q.m, so the caller must not hold it. Sent messages stay in the list: ProcessSent answers
  // those for a vanished window with 0, which releases their senders.
  std::lock_guard<std::mutex> lock(q.m);
  q.timers.erase(std::remove_if(q.timers.begin(), q.timers.end(), [&](const Timer& t) { return t.hwnd == hwnd; }),
                 q.timers.end());
  q.posted.erase(std::remove_if(q.posted.begin(), q.posted.end(), [&](const MSG& m) { return m.hwnd == hwnd; }),
                 q.posted.end());
}

}  // namespace kel::win

using namespace kel::win;

LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT r;
  // SendImpl sets the result to 0 before anything else, so a failed send returns 0, just like a
  // procedure that answered 0.
  SendImpl(hwnd, msg, wParam, lParam, SMTO_NORMAL, INFINITE, &r);
  return r;
}

LRESULT SendMessageTimeoutW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout,
                            DWORD_PTR* result) {
  LRESULT r;
  BOOL ok = SendImpl(hwnd, msg, wParam, lParam, flags, timeout, &r);
  if (result) *result = static_cast<DWORD_PTR>(r);
  return ok;
}

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COPYDATA) {  // carries a pointer: only ever sent
    SetLastError(ERROR_MESSAGE_SYNC_ONLY);
    return FALSE;
  }
  if (!hwnd) return PostThreadMessageW(GetCurrentThreadId(), msg, wParam, lParam);
  std::shared_ptr<Window> w = FindWnd(hwnd);
  if (!w) return RemotePost(hwnd, msg, wParam, lParam);
  return Post(*w->queue, MakeMsg(hwnd, msg, wParam, lParam));
}

BOOL PostThreadMessageW(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COPYDATA) {
    SetLastError(ERROR_MESSAGE_SYNC_ONLY);
    return FALSE;
  }
  // The calling thread gets a queue made if it has none; another thread must already have its own.
  std::shared_ptr<Queue> q = threadId == GetCurrentThreadId() ? CurrentQueue() : QueueOfThread(threadId);
  if (!q) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  return Post(*q, MakeMsg(nullptr, msg, wParam, lParam));
}

void PostQuitMessage(int exitCode) {
  std::shared_ptr<Queue> q = CurrentQueue();
  std::lock_guard<std::mutex> lock(q->m);
  // A second call before WM_QUIT is taken just replaces the exit code; there is still one WM_QUIT.
  q->quit = true;
  q->quitCode = exitCode;
  q->Signal(QS_POSTMESSAGE | QS_ALLPOSTMESSAGE);
}

// The next message in the platform's order: posted messages and quit; then, on the GUI
// thread, what the toolkit's pending events (input, paint) bring; only then a due timer,
// so that a timer whose handling outlasts its period cannot keep the toolkit's events
// (a menu closing, a key) waiting for ever.
bool PeekInOrder(Queue& q, LPMSG msg, HWND hwnd, UINT lo, UINT hi, bool remove) {
  if (Peek(q, msg, hwnd, lo, hi, remove, false)) return true;
  if (PumpToolkitOnce() && Peek(q, msg, hwnd, lo, hi, remove, false)) return true;
  // Looks at posted messages once more, so one that arrived meanwhile still goes ahead of a due
  // timer.
  return Peek(q, msg, hwnd, lo, hi, remove, true);
}

BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  if (hwnd && hwnd != reinterpret_cast<HWND>(static_cast<intptr_t>(-1)) && !FindWnd(hwnd)) return -1;
  std::shared_ptr<Queue> q = CurrentQueue();
  // Waits for new input only. PeekInOrder has just passed over whatever is left, so waking for
  // input merely present would make the loop spin on a message the filter rejects.
  InputWait wait(*q, QS_ALLINPUT, false);
  for (;;) {
    if (PeekInOrder(*q, msg, hwnd, filterMin, filterMax, true)) {
      RunGetMessageHooks(msg, PM_REMOVE);
      return msg->message != WM_QUIT;
    }
    kel::kernel::Wait(0, nullptr, false, INFINITE, &wait);
  }
}

BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg) {
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::shared_ptr<Queue> q = CurrentQueue();
  bool remove = (removeMsg & PM_REMOVE) != 0;
  const bool found = PeekInOrder(*q, msg, hwnd, filterMin, filterMax, remove);
  if (found) RunGetMessageHooks(msg, remove ? PM_REMOVE : PM_NOREMOVE);
  return found;
}

LRESULT DispatchMessageW(const MSG* msg) {
  if (!msg) return 0;
  if (msg->message == WM_TIMER && msg->lParam != 0) {
    // Only a procedure this thread registered with SetTimer is ever called: a
    // posted WM_TIMER cannot make the thread jump to an address of its choosing.
    TIMERPROC proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    bool known = false;
    {
      std::shared_ptr<Queue> q = CurrentQueue();
      std::lock_guard<std::mutex> lock(q->m);
      for (const Timer& t : q->timers)
        if (t.hwnd == msg->hwnd && t.id == msg->wParam && t.proc == proc) known = true;
    }
    // Called with the lock released, since the procedure may well call SetTimer or KillTimer,
    // which take it.
    if (known) proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    return 0;
  }
  if (!msg->hwnd) return 0;
  std::shared_ptr<Window> w = FindWnd(msg->hwnd);
  if (!w) return 0;
  if (w->tid != GetCurrentThreadId()) {
    SetLastError(ERROR_MESSAGE_SYNC_ONLY);
    return 0;
  }
  return CallProc(*w, msg->message, msg->wParam, msg->lParam);
}

BOOL WaitMessage() {
  std::shared_ptr<Queue> q = CurrentQueue();
  InputWait wait(*q, QS_ALLINPUT, false);
  return kel::kernel::Wait(0, nullptr, false, INFINITE, &wait) != WAIT_FAILED;
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL bWaitAll, DWORD milliseconds,
                                DWORD wakeMask) {
  return MsgWaitForMultipleObjectsEx(count, handles, milliseconds, wakeMask, bWaitAll ? MWMO_WAITALL : 0);
}

DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds, DWORD wakeMask,
                                  DWORD flags) {
  std::shared_ptr<Queue> q = CurrentQueue();
  // A sent message ends this wait but is not run here; the thread's next look into its queue runs
  // it.
  InputWait wait(*q, wakeMask, (flags & MWMO_INPUTAVAILABLE) != 0);
  return kel::kernel::Wait(count, handles, (flags & MWMO_WAITALL) != 0, milliseconds, &wait);
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR idEvent, UINT elapse, TIMERPROC timerFunc) {
  std::shared_ptr<Queue> q;
  if (hwnd) {
    std::shared_ptr<Window> w = FindWnd(hwnd);
    if (!w) return 0;
    if (w->tid != GetCurrentThreadId()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return 0;
    }
    q = w->queue;
  } else {
    q = CurrentQueue();
  }
  // Periods below 10 are raised to 10, so an elapse of 0 cannot give a timer that is due all the
  // time.
  elapse = std::clamp<UINT>(elapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
  std::lock_guard<std::mutex> lock(q->m);
  auto it = std::find_if(q->timers.begin(), q->timers.end(),
                         [&](const Timer& t) { return t.hwnd == hwnd && t.id == idEvent; });
  // A thread timer's idEvent counts only if it names an existing one; otherwise it is replaced by
  // the next number, and the caller must keep the returned id.
  if (!hwnd && it == q->timers.end()) idEvent = q->nextThreadTimer++;
  // Setting an existing timer again replaces its period and procedure and starts a full new
  // period, even if it was already due.
  Timer t{hwnd, idEvent, elapse, timerFunc, TimerTicks() + elapse, false};
  if (it != q->timers.end())
    *it = t;
  else
    q->timers.push_back(t);
  q->waiters.WakeAll();  // a waiting thread looks at its next due time again
  // Zero would mean failure, so a window timer with id 0 returns 1. It is still stored as 0:
  // WM_TIMER carries 0, and KillTimer needs 0.
  return hwnd && idEvent == 0 ? 1 : idEvent;
}

BOOL KillTimer(HWND hwnd, UINT_PTR idEvent) {
  std::shared_ptr<Queue> q;
  if (hwnd) {
    std::shared_ptr<Window> w = FindWnd(hwnd);
    if (!w) return FALSE;
    q = w->queue;
  } else {
    q = CurrentQueue();
  }
  std::lock_guard<std::mutex> lock(q->m);
  auto it = std::find_if(q->timers.begin(), q->timers.end(),
                         [&](const Timer& t) { return t.hwnd == hwnd && t.id == idEvent; });
  if (it == q->timers.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // No WM_TIMER needs removing from the posted messages, since Peek makes them only when asked. If
  // one was already taken, DispatchMessageW no longer finds its timer and does not call the
  // procedure.
  q->timers.erase(it);
  return TRUE;
}
