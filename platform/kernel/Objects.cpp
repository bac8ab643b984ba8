// Handles, the local objects (events, mutexes, semaphores, unnamed mappings), file
// mapping views and the waits.
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <map>
#include <optional>
#include <string_view>

#include "platform/kernel/KernelObject.h"
#include "platform/kernel/NamedObjects.h"

namespace kel::kernel {

// ---------------------------------------------------------------------------
// Futex and waiters.

void FutexWait(std::atomic<uint32_t>* word, uint32_t expected, uint64_t ms, bool shared) {
  // ms is a relative timeout and UINT64_MAX means no timeout, passed as a null timespec. 1500 ms
  // becomes 1 s and 500000000 ns. The result of the call is dropped: a wake, a timeout, a signal
  // and a word that no longer equals expected all look the same, so the caller has to check its
  // condition again, as the loop in Wait does.
  timespec ts{};
  timespec* pts = nullptr;
  if (ms != UINT64_MAX) {
    ts.tv_sec = static_cast<time_t>(ms / 1000);
    ts.tv_nsec = static_cast<long>((ms % 1000) * 1000000);
    pts = &ts;
  }
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), shared ? FUTEX_WAIT : FUTEX_WAIT_PRIVATE, expected, pts,
          nullptr, 0);
}

void FutexWake(std::atomic<uint32_t>* word, int count, bool shared) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), shared ? FUTEX_WAKE : FUTEX_WAKE_PRIVATE, count, nullptr,
          nullptr, 0);
}

// The counter moves before anyone is woken, so a waiter that has read the old value but is not yet
// asleep finds a mismatch and does not sleep. A private word belongs to one thread, so one wake is
// enough. The shared word has sleepers from several threads and processes, and waking just one
// could pick a thread that waits for something else.
void Wake(const Waiter* w) {
  w->word->fetch_add(1, std::memory_order_acq_rel);
  FutexWake(w->word, w->shared ? INT_MAX : 1, w->shared);
  // Reaches a thread that sleeps in its QueueSleeper instead of on the futex.
  if (w->fd >= 0) {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(w->fd, &one, sizeof one);
  }
}

namespace {
thread_local QueueSleeper* t_sleeper = nullptr;
}

void SetThreadQueueSleeper(QueueSleeper* sleeper) { t_sleeper = sleeper; }
QueueSleeper* ThreadQueueSleeper() { return t_sleeper; }

// Removes by address; a waiter that is not in the list is ignored.
void WaiterList::Remove(Waiter* w) {
  auto it = std::find(m_waiters.begin(), m_waiters.end(), w);
  if (it != m_waiters.end()) m_waiters.erase(it);
}

// Call with LocalLock held: Wait adds and removes its waiters under that lock, and a Waiter lives
// on the stack of its waiting thread.
void WaiterList::WakeAll() const {
  for (const Waiter* w : m_waiters) Wake(w);
}

std::mutex& LocalLock() {
  static std::mutex* m = new std::mutex;  // never destroyed: threads may outlive static destruction
  return *m;
}

// ---------------------------------------------------------------------------
// Handle table. A handle is ((generation << 18) | (index + 1)) << 2: never 0, never
// INVALID_HANDLE_VALUE, fits 32 bits, and a stale handle is refused by its generation.

namespace {

constexpr uint32_t kIndexBits = 18;
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;

// An entry whose obj is null is free and its index is in freeList. Its generation stays, so that
// the next handle made from the slot differs from the last one.
struct HandleTable {
  struct Entry {
    std::shared_ptr<Object> obj;
    uint32_t gen = 0;
  };
  std::mutex m;
  std::vector<Entry> entries;
  std::vector<uint32_t> freeList;
};

HandleTable& Table() {
  static HandleTable* t = new HandleTable;
  return *t;
}

// Checks only the form of the handle; the caller still has to compare index, generation and object
// with the table. 0x100004 shifted right by 2 is 0x40001: the low 18 bits give 1, so index 0, and
// the rest gives generation 1.
bool Decode(HANDLE h, uint32_t* index, uint32_t* gen) {
  uintptr_t v = reinterpret_cast<uintptr_t>(h);
  if (v == 0 || (v & 3) != 0 || v > 0xFFFFFFFFu) return false;
  uint32_t x = static_cast<uint32_t>(v >> 2);
  if ((x & kIndexMask) == 0) return false;
  *index = (x & kIndexMask) - 1;
  *gen = x >> kIndexBits;
  return true;
}

}  // namespace

HANDLE NewHandle(std::shared_ptr<Object> obj) {
  HandleTable& t = Table();
  std::lock_guard<std::mutex> lock(t.m);
  uint32_t index;
  if (!t.freeList.empty()) {
    index = t.freeList.back();
    t.freeList.pop_back();
  } else {
    // index + 1 has to fit in the 18 index bits, so the table stops at 262143 entries.
    if (t.entries.size() >= kIndexMask) {
      SetLastError(ERROR_NO_SYSTEM_RESOURCES);
      return nullptr;
    }
    index = static_cast<uint32_t>(t.entries.size());
    t.entries.emplace_back();
  }
  HandleTable::Entry& e = t.entries[index];
  // The generation has 12 bits, which with 18 index bits and the 2 low zero bits fills 32. It runs
  // from 1 to 4095 and then starts again at 1. Slot 0 first gives 0x100004 and, after a close,
  // 0x200004.
  e.gen = (e.gen + 1) & 0xFFF;
  if (e.gen == 0) e.gen = 1;
  e.obj = std::move(obj);
  uintptr_t v = static_cast<uintptr_t>((e.gen << kIndexBits) | (index + 1)) << 2;
  return reinterpret_cast<HANDLE>(v);
}

// Hands out a reference taken under the table lock, so the object survives a CloseHandle on
// another thread while the caller still uses it.
std::shared_ptr<Object> Lookup(HANDLE h) {
  uint32_t index, gen;
  if (Decode(h, &index, &gen)) {
    HandleTable& t = Table();
    std::lock_guard<std::mutex> lock(t.m);
    if (index < t.entries.size() && t.entries[index].gen == gen && t.entries[index].obj) return t.entries[index].obj;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

// ---------------------------------------------------------------------------
// Local objects.

void LocalEvent::SetState(bool signaled) {
  std::lock_guard<std::mutex> lock(LocalLock());
  m_signaled = signaled;
  // Wakes every waiter even for an auto-reset event. The first to get through TryAcquire clears
  // the signal, and the others find it cleared and go back to sleep.
  if (signaled) waiters.WakeAll();
}

bool LocalEvent::TryAcquire(ThreadCtx&, bool* abandoned) {
  *abandoned = false;
  if (!m_signaled) return false;
  // A successful wait consumes the signal of an auto-reset event; a manual one stays signaled
  // until SetState(false).
  if (!m_manual) m_signaled = false;
  return true;
}

// Takes back a TryAcquire made under the same hold of the lock. No other thread saw the state in
// between, so nobody needs waking.
void LocalEvent::UndoAcquire(ThreadCtx&, bool) {
  if (!m_manual) m_signaled = true;
}

// Takes the mutex off the thread's list and passes that reference to the caller, who decides when
// it is dropped. Null if the thread did not have it listed.
std::shared_ptr<Object> ForgetHeld(ThreadCtx& ctx, Object* o) {
  for (auto it = ctx.heldMutexes.begin(); it != ctx.heldMutexes.end(); ++it) {
    if (it->get() == o) {
      std::shared_ptr<Object> keep = std::move(*it);
      ctx.heldMutexes.erase(it);
      return keep;
    }
  }
  return nullptr;
}

bool MutexObject::TryAcquire(ThreadCtx& ctx, bool* abandoned) {
  *abandoned = false;
  // The owner enters again without calling Take, and the mutex is not listed a second time:
  // heldMutexes has one entry however deep the recursion is.
  if (m_owner == ctx.tid) {
    ++m_recursion;
    return true;
  }
  // m_owner settles it between threads using this object; Take then has the last word, and may
  // also report that the previous owner died.
  if (m_owner != 0 || !Take(abandoned)) return false;
  m_owner = ctx.tid;
  m_recursion = 1;
  ctx.heldMutexes.push_back(shared_from_this());
  return true;
}

// With recursion above 1 the thread owned the mutex before this attempt, so only the extra level
// goes. Otherwise the mutex becomes free again and Give gets the abandoned mark back, so that the
// next real owner still learns of it.
void MutexObject::UndoAcquire(ThreadCtx& ctx, bool abandoned) {
  if (m_recursion > 1) {
    --m_recursion;
    return;
  }
  m_owner = 0;
  m_recursion = 0;
  Give(abandoned);
  ForgetHeld(ctx, this);  // the waiter still holds a reference
}

// Only the owning thread may release. After two acquisitions the first Release just lowers the
// count to 1; the second frees the mutex, takes it off the thread's list and wakes the waiters.
DWORD MutexObject::Release(ThreadCtx& ctx) {
  std::shared_ptr<Object> keep;  // let go after the lock
  Lock();
  DWORD result = ERROR_SUCCESS;
  if (m_owner != ctx.tid) {
    result = ERROR_NOT_OWNER;
  } else if (--m_recursion == 0) {
    m_owner = 0;
    Give(false);
    keep = ForgetHeld(ctx, this);
    Changed();
  }
  Unlock();
  return result;
}

// Frees the mutex whatever its recursion depth and marks it abandoned for the next owner. It
// leaves ctx.heldMutexes as it is, unlike Release. Does nothing if the thread is not the owner.
void MutexObject::Abandon(ThreadCtx& ctx) {
  Lock();
  if (m_owner == ctx.tid) {
    m_owner = 0;
    m_recursion = 0;
    Give(true);
    Changed();
  }
  Unlock();
}

// The object owns the descriptor. Views made from it hold a reference to the object, so it stays
// open while a view is recorded.
MappingObject::~MappingObject() {
  if (m_fd >= 0) close(m_fd);
}

namespace {

class LocalMutex : public MutexObject {
 protected:
  // Cannot fail: TryAcquire has already seen, under LocalLock, that there is no owner. The
  // abandoned mark is cleared as it is read, so one owner gets it.
  bool Take(bool* abandoned) override {
    *abandoned = m_abandoned;
    m_abandoned = false;
    return true;
  }
  void Give(bool abandoned) override { m_abandoned = abandoned; }
  void Lock() override { LocalLock().lock(); }
  void Unlock() override { LocalLock().unlock(); }
  void Changed() override { waiters.WakeAll(); }

 private:
  bool m_abandoned = false;
};

class LocalSemaphore : public SemaphoreObject {
 public:
  LocalSemaphore(LONG count, LONG maximum) : m_count(count), m_max(maximum) {}
  bool TryAcquire(ThreadCtx&, bool* abandoned) override {
    *abandoned = false;
    if (m_count <= 0) return false;
    --m_count;
    return true;
  }
  void UndoAcquire(ThreadCtx&, bool) override { ++m_count; }
  DWORD Release(LONG count, LONG* previous) override {
    std::lock_guard<std::mutex> lock(LocalLock());
    // Written as a subtraction because m_count + count could overflow. With a maximum of 5 and a
    // count of 3, releasing 3 is refused since 3 > 2; the count and *previous then stay untouched.
    if (count > m_max - m_count) return ERROR_TOO_MANY_POSTS;
    if (previous) *previous = m_count;
    m_count += count;
    waiters.WakeAll();
    return ERROR_SUCCESS;
  }

 private:
  LONG m_count;
  LONG m_max;
};

// Null or empty: an unnamed object.
bool HasName(LPCWSTR name) { return name && name[0]; }

// The name must not be null; callers check HasName first.
std::u16string_view NameView(LPCWSTR name) { return std::u16string_view(name); }

// Sets the last error on success too, because ERROR_ALREADY_EXISTS is how a caller learns that its
// create call opened an existing object. When there is no object or no free handle, the error
// already set is left alone.
HANDLE Publish(std::shared_ptr<Object> obj, bool existed) {
  if (!obj) return nullptr;
  HANDLE h = NewHandle(std::move(obj));
  if (h) SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

HANDLE CreateNamed(const named::CreateParams& p, LPCWSTR name) {
  bool existed = false;
  std::shared_ptr<Object> o = named::Create(p, NameView(name), &existed);
  return Publish(std::move(o), existed);
}

HANDLE OpenNamed(Kind kind, LPCWSTR name) {
  // Creating without a name gives an unnamed object, but there is nothing to open without one.
  if (!HasName(name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return Publish(named::Open(kind, NameView(name)), false);
}

// The kind is checked before the static_cast, which checks nothing itself. The pointer is borrowed
// from o, so o must outlive it. For a null o the error set by Lookup stands.
template <class T>
T* As(const std::shared_ptr<Object>& o, Kind kind) {
  if (!o) return nullptr;
  if (o->GetKind() != kind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return static_cast<T*>(o.get());
}

}  // namespace

// ---------------------------------------------------------------------------
// The wait.

namespace {

// A process that is killed does not bump the change counter, so a wait blocked by a named mutex
// held elsewhere tries again at least this often.
constexpr uint64_t kOwnerPollMs = 50;
// Internal "nothing acquired" result, distinct from the values Wait returns.
constexpr DWORD kNothing = 0xFFFFFFF0u;

// Tries the objects under their locks. Sets *polling when a named mutex held by
// another process stood in the way.
DWORD TryObjects(ThreadCtx& ctx, std::vector<std::shared_ptr<Object>>& objs, bool waitAll, bool anyNamed,
                 bool* polling) {
  // The lock order is table lock first, then LocalLock. Both are held over the whole attempt, so a
  // wait for all objects takes them in one step as seen by others.
  std::optional<named::Guard> shared;
  if (anyNamed) shared.emplace();
  std::lock_guard<std::mutex> lock(LocalLock());
  size_t n = objs.size();
  if (!waitAll) {
    // The lowest ready index wins and only that object is acquired; later ones keep their state.
    for (size_t i = 0; i < n; ++i) {
      bool abandoned = false;
      if (objs[i]->TryAcquire(ctx, &abandoned))
        return static_cast<DWORD>((abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i);
      if (objs[i]->NeedsPolling()) *polling = true;
    }
    return kNothing;
  }
  std::vector<char> abandoned(n, 0);
  for (size_t i = 0; i < n; ++i) {
    bool ab = false;
    if (!objs[i]->TryAcquire(ctx, &ab)) {
      if (objs[i]->NeedsPolling()) *polling = true;
      // All or nothing: if the third object is not ready, the second and then the first are given
      // back, each with the abandoned mark it had reported.
      for (size_t j = i; j-- > 0;) objs[j]->UndoAcquire(ctx, abandoned[j] != 0);
      return kNothing;
    }
    abandoned[i] = ab;
  }
  for (size_t i = 0; i < n; ++i)
    if (abandoned[i]) return static_cast<DWORD>(WAIT_ABANDONED_0 + i);
  return WAIT_OBJECT_0;
}

}  // namespace

DWORD Wait(DWORD count, const HANDLE* handles, bool waitAll, DWORD milliseconds, WaitSource* source) {
  // Waiting on no handles makes sense only when a source can end the wait.
  if (count > MAXIMUM_WAIT_OBJECTS || (count > 0 && !handles) || (count == 0 && !source)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  // These references keep the objects alive until the wait returns, even if their handles are
  // closed meanwhile.
  std::vector<std::shared_ptr<Object>> objs;
  objs.reserve(count);
  bool anyNamed = false;
  for (DWORD i = 0; i < count; ++i) {
    std::shared_ptr<Object> o = Lookup(handles[i]);
    if (!o || !o->IsWaitable()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    anyNamed = anyNamed || o->IsNamed();
    objs.push_back(std::move(o));
  }
  // Compares objects, not handles, so two handles to one object count as a duplicate. An
  // auto-reset event listed twice could never be acquired twice in one attempt.
  if (waitAll) {
    for (size_t i = 0; i < objs.size(); ++i)
      for (size_t j = i + 1; j < objs.size(); ++j)
        if (objs[i] == objs[j]) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return WAIT_FAILED;
        }
  }

  ThreadCtx& ctx = CurrentThread();
  QueueSleeper* sleeper = source ? t_sleeper : nullptr;
  Waiter w;
  if (sleeper) w.fd = sleeper->WakeFd();
  // One named object puts the whole wait on the shared counter, since a thread can sleep on one
  // word only. Local objects in the same wait then bump that word too, through the Waiter.
  if (anyNamed) {
    w.word = named::SeqWord();
    w.shared = true;
    if (!w.word) return WAIT_FAILED;
  } else {
    w.word = &ctx.word;
  }
  {
    // Registered before the first attempt, so that a signal arriving between the attempt and the
    // sleep is not lost. Named objects are not registered; their changes show in the shared
    // counter.
    std::lock_guard<std::mutex> lock(LocalLock());
    for (auto& o : objs)
      if (!o->IsNamed()) o->waiters.Add(&w);
  }
  if (source) source->Attach(&w);

  const uint64_t start = Ticks();
  DWORD result = WAIT_TIMEOUT;
  for (;;) {
    // Must be read before the objects are tried. If it reads 7 and an object is signaled just
    // after the attempt, the word is 8 and FutexWait(7) returns at once.
    uint32_t seq = w.word->load(std::memory_order_acquire);
    bool polling = false;
    bool sourceReady = false;
    // When everything is required, the source is asked first and no object is acquired until it is
    // ready.
    if (source && waitAll) sourceReady = source->Poll();
    if (!source || !waitAll || sourceReady) {
      DWORD r = TryObjects(ctx, objs, waitAll, anyNamed, &polling);
      if (r != kNothing) {
        result = r;
        break;
      }
    }
    // Objects go before the source. The source counts as the entry after the last handle: with 2
    // handles the result is WAIT_OBJECT_0 + 2.
    if (source && !waitAll && source->Poll()) {
      result = WAIT_OBJECT_0 + count;
      break;
    }
    // The time is checked after the attempt, so a timeout of 0 still tries once without sleeping.
    uint64_t now = Ticks();
    uint64_t sleep = UINT64_MAX;
    if (milliseconds != INFINITE) {
      uint64_t end = start + milliseconds;
      if (now >= end) break;
      sleep = end - now;
    }
    if (polling) sleep = std::min(sleep, kOwnerPollMs);
    if (source) {
      uint64_t due = source->NextDue();
      // A due time that has already passed gives 0, which goes round the loop again without
      // sleeping.
      if (due != UINT64_MAX) sleep = std::min(sleep, due > now ? due - now : 0);
    }
    if (sleeper) {
      // Named objects bump only the shared word, which no toolkit loop watches.
      if (w.shared) sleep = std::min<uint64_t>(sleep, 10);
      // Sleep gets no expected value as the futex does, so the counter is compared here. A local
      // signal after the comparison still writes to the wake descriptor.
      if (sleep > 0 && w.word->load(std::memory_order_acquire) == seq) sleeper->Sleep(sleep);
    } else if (sleep > 0) {
      FutexWait(w.word, seq, sleep, w.shared);
    }
  }

  // w is on this stack, so it has to leave the source and every waiter list before the function
  // returns.
  if (source) source->Detach(&w);
  {
    std::lock_guard<std::mutex> lock(LocalLock());
    for (auto& o : objs)
      if (!o->IsNamed()) o->waiters.Remove(&w);
  }
  return result;
}

}  // namespace kel::kernel

using namespace kel::kernel;

// ---------------------------------------------------------------------------
// The API.

BOOL CloseHandle(HANDLE h) {
  uint32_t index, gen;
  std::shared_ptr<Object> drop;
  if (Decode(h, &index, &gen)) {
    HandleTable& t = Table();
    std::lock_guard<std::mutex> lock(t.m);
    if (index < t.entries.size() && t.entries[index].gen == gen && t.entries[index].obj) {
      // The slot is free at once, but the reference is only moved out here, so no destructor runs
      // under the table lock. The old handle is refused first for the missing object and, once the
      // slot is reused, for its generation.
      drop = std::move(t.entries[index].obj);
      t.freeList.push_back(index);
    }
  }
  if (!drop) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  drop.reset();  // outside the table lock: a named object leaves the shared table here
  return TRUE;
}

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCWSTR name) {
  if (HasName(name)) {
    named::CreateParams p;
    p.kind = Kind::Mutex;
    p.initialOwner = bInitialOwner != FALSE;
    return CreateNamed(p, name);
  }
  // Needs a shared_ptr owner, because TryAcquire puts shared_from_this() on the thread's list.
  auto m = std::make_shared<LocalMutex>();
  if (bInitialOwner) {
    bool abandoned;
    std::lock_guard<std::mutex> lock(LocalLock());
    m->TryAcquire(CurrentThread(), &abandoned);
  }
  return Publish(std::move(m), false);
}

HANDLE OpenMutexW(DWORD, BOOL, LPCWSTR name) {
  return OpenNamed(Kind::Mutex, name);
}

BOOL ReleaseMutex(HANDLE h) {
  std::shared_ptr<Object> o = Lookup(h);
  MutexObject* m = As<MutexObject>(o, Kind::Mutex);
  if (!m) return FALSE;
  DWORD err = m->Release(CurrentThread());
  if (err != ERROR_SUCCESS) {
    SetLastError(err);
    return FALSE;
  }
  return TRUE;
}

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCWSTR name) {
  if (HasName(name)) {
    named::CreateParams p;
    p.kind = Kind::Event;
    p.manualReset = bManualReset != FALSE;
    p.initialState = bInitialState != FALSE;
    return CreateNamed(p, name);
  }
  return Publish(std::make_shared<LocalEvent>(Kind::Event, bManualReset != FALSE, bInitialState != FALSE), false);
}

HANDLE OpenEventW(DWORD, BOOL, LPCWSTR name) {
  return OpenNamed(Kind::Event, name);
}

static BOOL SetEventState(HANDLE h, bool signaled) {
  std::shared_ptr<Object> o = Lookup(h);
  EventObject* e = As<EventObject>(o, Kind::Event);
  if (!e) return FALSE;
  e->SetState(signaled);
  return TRUE;
}

BOOL SetEvent(HANDLE h) { return SetEventState(h, true); }
BOOL ResetEvent(HANDLE h) { return SetEventState(h, false); }

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCWSTR name) {
  // Checked before the name, so bad counts fail even if a semaphore of that name exists.
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (HasName(name)) {
    named::CreateParams p;
    p.kind = Kind::Semaphore;
    p.count = initialCount;
    p.maximum = maximumCount;
    return CreateNamed(p, name);
  }
  return Publish(std::make_shared<LocalSemaphore>(initialCount, maximumCount), false);
}

HANDLE OpenSemaphoreW(DWORD, BOOL, LPCWSTR name) {
  return OpenNamed(Kind::Semaphore, name);
}

BOOL ReleaseSemaphore(HANDLE h, LONG releaseCount, LONG* previousCount) {
  std::shared_ptr<Object> o = Lookup(h);
  SemaphoreObject* s = As<SemaphoreObject>(o, Kind::Semaphore);
  if (!s) return FALSE;
  if (releaseCount <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD err = s->Release(releaseCount, previousCount);
  if (err != ERROR_SUCCESS) {
    SetLastError(err);
    return FALSE;
  }
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE h, DWORD milliseconds) { return Wait(1, &h, false, milliseconds, nullptr); }

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL bWaitAll, DWORD milliseconds) {
  return Wait(count, handles, bWaitAll != FALSE, milliseconds, nullptr);
}

// ---------------------------------------------------------------------------
// File mappings and views.

namespace {

struct View {
  std::shared_ptr<Object> mapping;  // a view keeps its mapping alive
  size_t length;
};

// Views by start address. The ranges do not overlap, which lets VirtualQuery find the one around
// an address.
struct ViewTable {
  std::mutex m;
  std::map<uintptr_t, View> views;
};

ViewTable& Views() {
  static ViewTable* t = new ViewTable;
  return *t;
}

}  // namespace

HANDLE CreateFileMappingW(HANDLE hFile, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCWSTR name) {
  // Only memory-backed mappings: the system shares blocks of memory, never files.
  if (hFile != INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  uint64_t size = (static_cast<uint64_t>(maximumSizeHigh) << 32) | maximumSizeLow;
  // Only the low byte holds the page protection; higher bits, such as SEC_COMMIT, are ignored.
  if ((protect & 0xFF) != PAGE_READWRITE && (protect & 0xFF) != PAGE_READONLY) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (HasName(name)) {
    named::CreateParams p;
    p.kind = Kind::Mapping;
    p.size = size;
    return CreateNamed(p, name);
  }
  // Only unnamed mappings are refused here for size 0, since the size is ignored when a named one
  // already exists.
  if (size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The memory file starts empty; ftruncate gives it its size, and its contents read as zeros.
  int fd = static_cast<int>(syscall(SYS_memfd_create, "kel-mapping", 1u /* MFD_CLOEXEC */));
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
    if (fd >= 0) close(fd);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return Publish(std::make_shared<MappingObject>(fd, size), false);
}

HANDLE OpenFileMappingW(DWORD, BOOL, LPCWSTR name) {
  return OpenNamed(Kind::Mapping, name);
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes) {
  std::shared_ptr<Object> o = Lookup(mapping);
  MappingObject* m = As<MappingObject>(o, Kind::Mapping);
  if (!m) return nullptr;
  uint64_t offset = (static_cast<uint64_t>(offsetHigh) << 32) | offsetLow;
  // Offsets go in steps of 64 KiB: 65536 is accepted, 4096 is not.
  if (offset % 65536 != 0) {
    SetLastError(ERROR_MAPPED_ALIGNMENT);
    return nullptr;
  }
  // The offset is checked first so that the subtraction cannot wrap. With a size of 196608 and an
  // offset of 65536, at most 131072 bytes can be asked for.
  if (offset > m->Size() || (bytes != 0 && bytes > m->Size() - offset)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  size_t length = bytes ? bytes : static_cast<size_t>(m->Size() - offset);
  // Reached when bytes is 0 and the offset is exactly the end; mmap refuses an empty length.
  if (length == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  int prot = PROT_READ;
  int flags = MAP_SHARED;
  // Compared as a whole value, because FILE_MAP_ALL_ACCESS also contains the FILE_MAP_COPY bit. A
  // copy view is private: its writes do not reach the mapping.
  if (access == FILE_MAP_COPY) {
    prot |= PROT_WRITE;
    flags = MAP_PRIVATE;
  } else if (access & FILE_MAP_WRITE) {
    prot |= PROT_WRITE;
  }
  void* p = mmap(nullptr, length, prot, flags, m->Fd(), static_cast<off_t>(offset));
  if (p == MAP_FAILED) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  ViewTable& t = Views();
  std::lock_guard<std::mutex> lock(t.m);
  // Moves the reference into the view, so m must not be used after this.
  t.views[reinterpret_cast<uintptr_t>(p)] = View{std::move(o), length};
  return p;
}

SIZE_T VirtualQuery(LPCVOID address, MEMORY_BASIC_INFORMATION* info, SIZE_T length) {
  if (!info || length < sizeof(MEMORY_BASIC_INFORMATION)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const uintptr_t a = reinterpret_cast<uintptr_t>(address);
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  ViewTable& t = Views();
  std::lock_guard<std::mutex> lock(t.m);
  // Finds the first view that starts after the address; the one before it is the only candidate.
  // With views at 0x10000 and 0x50000, 0x12345 finds the second and steps back to the first.
  auto it = t.views.upper_bound(a);
  if (it == t.views.begin()) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return 0;
  }
  --it;
  const uintptr_t start = it->first;
  // Memory is mapped in whole pages: a length of 5000 with pages of 4096 ends 8192 bytes after the
  // start.
  const uintptr_t end = start + (it->second.length + page - 1) / page * page;
  if (a >= end) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return 0;
  }
  // The reported size runs from the page of the address to the end of the view, not from its
  // start: asking about the second of two pages gives one page.
  const uintptr_t from = a / page * page;
  *info = MEMORY_BASIC_INFORMATION{reinterpret_cast<LPVOID>(from), reinterpret_cast<LPVOID>(start), PAGE_READWRITE,
                                   static_cast<SIZE_T>(end - from), MEM_COMMIT, PAGE_READWRITE, MEM_MAPPED};
  return sizeof(MEMORY_BASIC_INFORMATION);
}

BOOL UnmapViewOfFile(LPCVOID address) {
  // Declared outside the lock, so the mapping reference is dropped after the table is unlocked and
  // the memory unmapped.
  View view;
  {
    ViewTable& t = Views();
    std::lock_guard<std::mutex> lock(t.m);
    // Needs the exact start address that MapViewOfFile returned, unlike VirtualQuery.
    auto it = t.views.find(reinterpret_cast<uintptr_t>(address));
    if (it == t.views.end()) {
      SetLastError(ERROR_INVALID_ADDRESS);
      return FALSE;
    }
    view = std::move(it->second);
    t.views.erase(it);
  }
  // Comes after the entry is erased: once unmapped, the address may be given to a new view on
  // another thread, whose entry must not be the one removed.
  munmap(const_cast<void*>(address), view.length);
  return TRUE;
}
