// Threads, per-thread state, suspension, priorities, critical sections, the tick
// count and sleeping.
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>

#include "platform/kernel/KernelObject.h"

namespace kel::kernel {

// Milliseconds on the monotonic clock, so setting the wall clock does not move it. Fractions are
// cut off: 12 s and 345678901 ns give 12345.
uint64_t Ticks() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// ---------------------------------------------------------------------------
// Per-thread state.

namespace {

constexpr int kMaxHooks = 8;
void (*g_hooks[kMaxHooks])() = {};
std::atomic<int> g_hookCount{0};

DWORD SystemThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }

}  // namespace

// Each caller reserves its own slot by the atomic increment. Hooks past the eighth are dropped
// silently while the count keeps growing, which is why Detach caps it: after ten calls the count
// is 10, but 8 slots are run.
void AddThreadDetachHook(void (*hook)()) {
  int i = g_hookCount.fetch_add(1);
  if (i < kMaxHooks) g_hooks[i] = hook;
}

ThreadCtx::ThreadCtx() : tid(SystemThreadId()) {}

ThreadCtx::~ThreadCtx() { Detach(); }

// Runs once per thread. ThreadMain calls it explicitly, and the destructor of the thread-local
// context calls it again later, when the flag makes it a no-op. Threads not started by
// CreateThread get here through the destructor alone.
void ThreadCtx::Detach() {
  if (detached) return;
  detached = true;
  int n = std::min(g_hookCount.load(), kMaxHooks);
  // A slot can be counted before its pointer is stored, hence the null test.
  for (int i = 0; i < n; ++i)
    if (g_hooks[i]) g_hooks[i]();
  // The list moves to a local first, so the loop walks a vector that nothing reached through this
  // context can change. The shared pointers keep every mutex alive until its Abandon has returned.
  std::vector<std::shared_ptr<Object>> held = std::move(heldMutexes);
  heldMutexes.clear();
  for (auto& o : held) static_cast<MutexObject&>(*o).Abandon(*this);
  held.clear();
}

ThreadCtx& CurrentThread() {
  static thread_local ThreadCtx ctx;
  return ctx;
}

// ---------------------------------------------------------------------------
// Thread objects.

namespace {

class ThreadObject : public EndingObject {
 public:
  ThreadObject(LPTHREAD_START_ROUTINE start, LPVOID param)
      : EndingObject(Kind::Thread), m_start(start), m_param(param) {}

  DWORD ExitCode() {
    std::lock_guard<std::mutex> lock(LocalLock());
    return m_ended ? m_exitCode : static_cast<DWORD>(STILL_ACTIVE);
  }

  LPTHREAD_START_ROUTINE m_start;
  LPVOID m_param;
  pthread_t m_pthread{};
  std::atomic<uint32_t> m_tid{0};
  int m_priority = THREAD_PRIORITY_NORMAL;

  // Suspension: the count, a word bumped by every resume, and 1 while the thread
  // sits parked. m_exitMutex keeps a signal from being sent to a thread that has
  // left its routine (and may be gone).
  std::atomic<int> m_suspendCount{0};
  std::atomic<uint32_t> m_resumeWord{0};
  std::atomic<uint32_t> m_parked{0};
  std::mutex m_exitMutex;
  bool m_exited = false;
};

// The signal handler reads this variable. The initial-exec model gives it a fixed place in the
// thread's static block, so the read cannot trigger a lazy allocation inside the handler.
__attribute__((tls_model("initial-exec"))) thread_local ThreadObject* t_self = nullptr;

// Announces the stop through m_parked, which SuspendThread waits on, then sleeps until the count
// is back to zero. It runs on the suspended thread itself: from the signal handler, from
// ThreadMain before the start routine, or from SuspendThread on the caller's own handle.
void ParkWhileSuspended(ThreadObject* self) {
  self->m_parked.store(1);
  FutexWake(&self->m_parked, INT_MAX, false);
  for (;;) {
    // The word must be read before the count. If a resume lands between the two reads and the
    // wait, the word no longer equals seq and the futex wait returns at once; in the other order
    // that wake could be lost.
    uint32_t seq = self->m_resumeWord.load();
    if (self->m_suspendCount.load() <= 0) break;
    FutexWait(&self->m_resumeWord, seq, UINT64_MAX, false);
  }
  self->m_parked.store(0);
}

// A function and not a constant, because SIGRTMIN is a run-time value in the C library.
int SuspendSignal() { return SIGRTMIN + 5; }

// Parking makes futex calls that may change errno, so the interrupted code gets its own value
// back. With t_self null, as outside ThreadMain's span, the signal does nothing.
void OnSuspendSignal(int) {
  int saved = errno;
  if (ThreadObject* self = t_self) ParkWhileSuspended(self);
  errno = saved;
}

void InstallSuspendHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa{};
    sa.sa_handler = OnSuspendSignal;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SuspendSignal(), &sa, nullptr);
  });
}

// Takes over the heap-allocated shared pointer from CreateThread, so the object outlives the
// routine even if every handle is closed meanwhile.
void* ThreadMain(void* arg) {
  auto* holder = static_cast<std::shared_ptr<ThreadObject>*>(arg);
  std::shared_ptr<ThreadObject> self = std::move(*holder);
  delete holder;

  // A new thread inherits its creator's signal mask; with this signal blocked it could not be
  // suspended.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SuspendSignal());
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);

  ThreadCtx& ctx = CurrentThread();
  t_self = self.get();
  // Must be stored before m_tid: CreateThread hands out the handle once the id is nonzero, and
  // SuspendThread then uses m_pthread.
  self->m_pthread = pthread_self();
  self->m_tid.store(ctx.tid);
  FutexWake(&self->m_tid, INT_MAX, false);
  // A thread created suspended starts with a count of 1 and gets no signal for it, so it parks
  // here until ResumeThread.
  if (self->m_suspendCount.load() > 0) ParkWhileSuspended(self.get());

  DWORD code = self->m_start(self->m_param);

  {
    std::lock_guard<std::mutex> lock(self->m_exitMutex);
    self->m_exited = true;
  }
  // Detaching comes before End, so the hooks have run and the held mutexes are abandoned by the
  // time the exit code is published.
  ctx.Detach();
  t_self = nullptr;
  self->End(code);
  return nullptr;
}

// The result is borrowed from the shared pointer, which the caller must keep for as long as it
// uses the thread. A null object gives null without an error being set here.
ThreadObject* AsThread(const std::shared_ptr<Object>& o) {
  if (!o) return nullptr;
  if (o->GetKind() != Kind::Thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return static_cast<ThreadObject*>(o.get());
}

int BaseNice() {
  static int base = [] {
    // -1 is a valid nice value as well as the failure result, so errno has to be cleared first to
    // tell them apart.
    errno = 0;
    int n = getpriority(PRIO_PROCESS, 0);
    return errno ? 0 : n;
  }();
  return base;
}

}  // namespace

}  // namespace kel::kernel

using namespace kel::kernel;

// Cutting to 32 bits makes the count wrap after 2^32 ms, about 49.7 days; differences should be
// taken in unsigned arithmetic.
DWORD GetTickCount() { return static_cast<DWORD>(Ticks()); }
ULONGLONG GetTickCount64() { return Ticks(); }

void Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  if (milliseconds == INFINITE) {
    for (;;) pause();
  }
  timespec end{};
  clock_gettime(CLOCK_MONOTONIC, &end);
  end.tv_sec += milliseconds / 1000;
  end.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
  // Carries into the seconds: 1500 ms from x.7 s adds 1 s and 500000000 ns, giving 1200000000 ns,
  // which becomes one more second and 200000000 ns.
  if (end.tv_nsec >= 1000000000L) {
    end.tv_sec += 1;
    end.tv_nsec -= 1000000000L;
  }
  // The end time is absolute, so a sleep interrupted by a signal, such as a suspension, resumes
  // without growing longer. The call returns its error directly and not in errno.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &end, nullptr) == EINTR) {
  }
}

DWORD GetCurrentThreadId() { return CurrentThread().tid; }
DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID param, DWORD flags,
                    DWORD* threadId) {
  if (!start) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto t = std::make_shared<ThreadObject>(start, param);
  if (flags & CREATE_SUSPENDED) t->m_suspendCount.store(1);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (stackSize > 0) {
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_t size = std::max<size_t>(stackSize, PTHREAD_STACK_MIN);
    // Rounds up to whole pages, since some systems refuse other sizes: 20000 bytes with 4096-byte
    // pages become 5 pages, 20480 bytes.
    size = (size + page - 1) / page * page;
    pthread_attr_setstacksize(&attr, size);
  }
  auto* holder = new std::shared_ptr<ThreadObject>(t);
  pthread_t pt;
  int rc = pthread_create(&pt, &attr, ThreadMain, holder);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    // ThreadMain did not run, so the holder still belongs to this function.
    delete holder;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // The id is known once the thread runs; the platform hands it out at once.
  while (t->m_tid.load() == 0) FutexWait(&t->m_tid, 0, 100, false);
  if (threadId) *threadId = t->m_tid.load();
  HANDLE h = NewHandle(t);
  if (h) SetLastError(ERROR_SUCCESS);
  return h;
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode) {
  std::shared_ptr<Object> o = Lookup(thread);
  ThreadObject* t = AsThread(o);
  if (!t || !exitCode) {
    if (t) SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *exitCode = t->ExitCode();
  return TRUE;
}

DWORD GetThreadId(HANDLE thread) {
  std::shared_ptr<Object> o = Lookup(thread);
  ThreadObject* t = AsThread(o);
  return t ? t->m_tid.load() : 0;
}

DWORD SuspendThread(HANDLE thread) {
  std::shared_ptr<Object> o = Lookup(thread);
  ThreadObject* t = AsThread(o);
  if (!t) return static_cast<DWORD>(-1);
  // The handler must be in place before the signal is sent, because the default action of a
  // real-time signal ends the process.
  InstallSuspendHandler();
  bool self = t->m_tid.load() == GetCurrentThreadId();
  int previous;
  {
    std::lock_guard<std::mutex> lock(t->m_exitMutex);
    if (t->m_exited) {
      SetLastError(ERROR_ACCESS_DENIED);
      return static_cast<DWORD>(-1);
    }
    previous = t->m_suspendCount.fetch_add(1);
    // Just the step from 0 to 1 needs a signal; deeper suspensions only count. The lock is held
    // across the send so that the thread cannot mark itself exited in between.
    if (previous == 0 && !self) pthread_kill(t->m_pthread, SuspendSignal());
  }
  if (previous == 0) {
    if (self) {
      // Parks after m_exitMutex is released; otherwise another thread's SuspendThread on this one
      // would block until the resume.
      ParkWhileSuspended(t);
    } else {
      // Returns once the thread has stopped, as the platform's call does.
      while (t->m_parked.load() == 0 && t->m_suspendCount.load() > 0) {
        {
          std::lock_guard<std::mutex> lock(t->m_exitMutex);
          if (t->m_exited) break;
        }
        // The wait is bounded because an exit sets m_exited without waking this word; the loop has
        // to look again.
        FutexWait(&t->m_parked, 0, 10, false);
      }
    }
  }
  return static_cast<DWORD>(previous);
}

DWORD ResumeThread(HANDLE thread) {
  std::shared_ptr<Object> o = Lookup(thread);
  ThreadObject* t = AsThread(o);
  if (!t) return static_cast<DWORD>(-1);
  int previous = t->m_suspendCount.load();
  // A failed exchange reloads previous, and the loop stops at zero, so extra resumes cannot drive
  // the count negative. From 2, one call returns 2 and wakes nobody; the next returns 1 and
  // releases the thread.
  while (previous > 0 && !t->m_suspendCount.compare_exchange_weak(previous, previous - 1)) {
  }
  if (previous == 1) {
    t->m_resumeWord.fetch_add(1);
    FutexWake(&t->m_resumeWord, INT_MAX, false);
  }
  return static_cast<DWORD>(std::max(previous, 0));
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
  std::shared_ptr<Object> o = Lookup(thread);
  ThreadObject* t = AsThread(o);
  if (!t) return FALSE;
  int offset;
  switch (priority) {
    case THREAD_PRIORITY_IDLE: offset = 19; break;
    case THREAD_PRIORITY_LOWEST: offset = 10; break;
    case THREAD_PRIORITY_BELOW_NORMAL: offset = 5; break;
    case THREAD_PRIORITY_NORMAL: offset = 0; break;
    case THREAD_PRIORITY_ABOVE_NORMAL: offset = -5; break;
    case THREAD_PRIORITY_HIGHEST: offset = -10; break;
    case THREAD_PRIORITY_TIME_CRITICAL: offset = -20; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
  }
  pid_t tid = static_cast<pid_t>(t->m_tid.load());
  sched_param sp{};
  int policy = priority == THREAD_PRIORITY_IDLE ? SCHED_IDLE : SCHED_OTHER;
  if (sched_setscheduler(tid, policy, &sp) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // The offset is relative to the process's own nice value and kept in range: with a base of 5,
  // LOWEST gives 15, and IDLE gives 24, cut to 19.
  int nice = std::clamp(BaseNice() + offset, -20, 19);
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Recorded after both system calls succeed; GetThreadPriority reports this value and does not
  // ask the system.
  t->m_priority = priority;
  return TRUE;
}

int GetThreadPriority(HANDLE thread) {
  std::shared_ptr<Object> o = Lookup(thread);
  ThreadObject* t = AsThread(o);
  return t ? t->m_priority : THREAD_PRIORITY_ERROR_RETURN;
}

void InitializeCriticalSection(LPCRITICAL_SECTION cs) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  // Recursive, so the owning thread may enter again, and must leave as many times as it entered.
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&cs->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
}

void DeleteCriticalSection(LPCRITICAL_SECTION cs) { pthread_mutex_destroy(&cs->mutex); }
void EnterCriticalSection(LPCRITICAL_SECTION cs) { pthread_mutex_lock(&cs->mutex); }
void LeaveCriticalSection(LPCRITICAL_SECTION cs) { pthread_mutex_unlock(&cs->mutex); }
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) { return pthread_mutex_trylock(&cs->mutex) == 0; }
