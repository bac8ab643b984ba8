// Inside the kernel layer: the objects behind handles, the wait machinery and the
// per-thread state. Other platform layers (the message queues, the folder watch)
// build their waitable things on this; the system itself uses Kernel.h only.
//
// How a wait works: a waiting thread has a Waiter whose 32-bit word it sleeps on
// (futex). It reads the word, checks its objects under their locks, and sleeps only
// while the word still holds the value it read; whoever changes an object's state
// bumps the word of every waiter registered with that object and wakes it. Waits on
// process-local objects use the thread's own word; a wait that includes a named
// object sleeps on the shared word of the user's object table instead, which every
// change of a named object bumps (and local objects bump it too for such waiters).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/kernel/Kernel.h"

namespace kel::kernel {

struct Waiter {
  std::atomic<uint32_t>* word = nullptr;
  bool shared = false;  // the word lives in the shared table: wake every sleeper
  int fd = -1;          // an eventfd written on every wake (a thread sleeping in a toolkit's loop)
};

// Bumps the waiter's word and wakes the thread(s) sleeping on it.
void Wake(const Waiter* w);

// Futex operations on a 32-bit word; shared for words in the shared table.
// FutexWait sleeps while *word == expected, at most ms milliseconds (UINT64_MAX: no
// limit); it may return early for no reason.
void FutexWait(std::atomic<uint32_t>* word, uint32_t expected, uint64_t ms, bool shared);
void FutexWake(std::atomic<uint32_t>* word, int count, bool shared);

// The waiters of one object; guarded by whatever lock guards the object.
class WaiterList {
 public:
  void Add(Waiter* w) { m_waiters.push_back(w); }
  void Remove(Waiter* w);
  void WakeAll() const;
  bool Empty() const { return m_waiters.empty(); }

 private:
  std::vector<Waiter*> m_waiters;
};

// The lock of every process-local object's state.
std::mutex& LocalLock();

struct ThreadCtx;

enum class Kind { Event, Mutex, Semaphore, Thread, Mapping, ChangeNotification, Process };

// A kernel object. Local objects keep their state in the process and are guarded by
// LocalLock(); named objects keep it in the user's shared table, guarded by its lock.
class Object : public std::enable_shared_from_this<Object> {
 public:
  explicit Object(Kind kind) : m_kind(kind) {}
  virtual ~Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  Kind GetKind() const { return m_kind; }
  virtual bool IsNamed() const { return false; }
  virtual bool IsWaitable() const { return true; }

  // Wait protocol, called with the object's lock held. TryAcquire takes the object
  // when it is signalled (resetting an auto-reset event, counting down a semaphore,
  // owning a mutex) and tells whether a mutex came abandoned. UndoAcquire gives it
  // back unseen (a wait for all objects that could not take every one).
  virtual bool TryAcquire(ThreadCtx& ctx, bool* abandoned) = 0;
  virtual void UndoAcquire(ThreadCtx& ctx, bool abandoned) {}
  // A named mutex owned by someone else: its owner may die without anyone being told,
  // so a waiter looks again every little while.
  virtual bool NeedsPolling() const { return false; }

  WaiterList waiters;  // local objects only

 private:
  Kind m_kind;
};

// A thread or a process (always local): signalled once it has ended, with its exit
// code from then on.
class EndingObject : public Object {
 public:
  using Object::Object;
  bool TryAcquire(ThreadCtx&, bool* abandoned) override {
    *abandoned = false;
    return m_ended;
  }
  void End(DWORD code) {
    std::lock_guard<std::mutex> lock(LocalLock());
    m_exitCode = code;
    m_ended = true;
    waiters.WakeAll();
  }

 protected:
  // Under LocalLock().
  bool m_ended = false;
  DWORD m_exitCode = STILL_ACTIVE;
};

// The kinds with operations of their own; each has a local and a named form.
class EventObject : public Object {
 public:
  using Object::Object;
  virtual void SetState(bool signaled) = 0;
};

// A mutex: owned by one thread at a time, which may enter it again. The ownership
// within the process is kept here; the derived class keeps whether it is free (for
// a named one, across processes) under its own lock.
class MutexObject : public Object {
 public:
  MutexObject() : Object(Kind::Mutex) {}
  bool TryAcquire(ThreadCtx& ctx, bool* abandoned) final;
  void UndoAcquire(ThreadCtx& ctx, bool abandoned) final;
  // Gives up one level of ownership; ERROR_SUCCESS or ERROR_NOT_OWNER.
  DWORD Release(ThreadCtx& ctx);
  // The owning thread ends: the mutex becomes free and the next owner is told.
  void Abandon(ThreadCtx& ctx);

 protected:
  // Under the object's lock. Take: the mutex is not owned in this process; take it
  // if it is free, telling whether its last owner died owning it. Give: let it go,
  // marked abandoned for the next owner when asked.
  virtual bool Take(bool* abandoned) = 0;
  virtual void Give(bool abandoned) = 0;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  // Wakes the waiters after Give.
  virtual void Changed() = 0;

 private:
  DWORD m_owner = 0;
  uint32_t m_recursion = 0;
};

class SemaphoreObject : public Object {
 public:
  SemaphoreObject() : Object(Kind::Semaphore) {}
  // ERROR_SUCCESS or ERROR_TOO_MANY_POSTS.
  virtual DWORD Release(LONG count, LONG* previous) = 0;
};

class MappingObject : public Object {
 public:
  MappingObject(int fd, uint64_t size) : Object(Kind::Mapping), m_fd(fd), m_size(size) {}
  ~MappingObject() override;
  bool IsWaitable() const override { return false; }
  bool TryAcquire(ThreadCtx&, bool*) override { return false; }
  int Fd() const { return m_fd; }
  uint64_t Size() const { return m_size; }

 private:
  int m_fd;
  uint64_t m_size;
};

// A local event (also the base of change notifications); its state is guarded by
// LocalLock(), which SetState takes.
class LocalEvent : public EventObject {
 public:
  LocalEvent(Kind kind, bool manualReset, bool signaled)
      : EventObject(kind), m_manual(manualReset), m_signaled(signaled) {}
  void SetState(bool signaled) override;
  bool TryAcquire(ThreadCtx& ctx, bool* abandoned) override;
  void UndoAcquire(ThreadCtx& ctx, bool abandoned) override;

 private:
  bool m_manual;
  bool m_signaled;
};

// Handle table.
HANDLE NewHandle(std::shared_ptr<Object> obj);
// The object behind a handle, or null with ERROR_INVALID_HANDLE set.
std::shared_ptr<Object> Lookup(HANDLE h);

// Something besides handles that a wait can watch (a thread's message queue).
// Poll takes the source's own lock; it is never called with kernel locks held.
class WaitSource {
 public:
  virtual ~WaitSource() = default;
  virtual bool Poll() = 0;
  virtual void Attach(Waiter* w) = 0;
  virtual void Detach(Waiter* w) = 0;
  // Tick (GetTickCount64) at which Poll may become true by itself; UINT64_MAX: never.
  virtual uint64_t NextDue() { return UINT64_MAX; }
};

// A thread whose waits on its message queue run a toolkit's event loop instead of
// sleeping on the futex (the GUI thread). Sleep returns when the wake fd was
// written, when the toolkit handled events, or after ms milliseconds (UINT64_MAX:
// no limit); like FutexWait it may return early for no reason. Waits without a
// source (WaitForSingleObject) never run the toolkit.
class QueueSleeper {
 public:
  virtual ~QueueSleeper() = default;
  virtual int WakeFd() const = 0;
  virtual void Sleep(uint64_t ms) = 0;
};
// Installs (null: removes) the calling thread's sleeper.
void SetThreadQueueSleeper(QueueSleeper* sleeper);
QueueSleeper* ThreadQueueSleeper();

// The common wait: as WaitForMultipleObjects; with a source, its readiness returns
// WAIT_OBJECT_0 + count (for bWaitAll, the objects and the source together give
// WAIT_OBJECT_0). count may be 0 when a source is given.
DWORD Wait(DWORD count, const HANDLE* handles, bool waitAll, DWORD milliseconds, WaitSource* source);

// Per-thread state of the layer.
struct ThreadCtx {
  ThreadCtx();
  ~ThreadCtx();
  DWORD tid;
  std::atomic<uint32_t> word{0};
  std::vector<std::shared_ptr<Object>> heldMutexes;  // owned mutexes, local and named
  bool detached = false;
  // Ends the thread's part in the layer: runs the detach hooks (message queues) and
  // abandons every mutex it still owns. Runs when a thread made by CreateThread
  // returns (before its handle is signalled) and at the exit of any other thread.
  void Detach();
};
ThreadCtx& CurrentThread();

// Drops the thread's record of owning the mutex o; the reference comes back so that
// the caller lets it go after leaving its locks.
std::shared_ptr<Object> ForgetHeld(ThreadCtx& ctx, Object* o);

// Called on every thread's detach, in the order added; for layers with per-thread
// state (the message queue). Add at start-up (static initialisation).
void AddThreadDetachHook(void (*hook)());

// A handle to a child process this process has just started (posix_spawn): it is
// signalled when the child ends, whose end (and exit code) is collected here, so no
// one else may wait for that pid. Null with the last error set when no handle is
// left (the child's end is collected all the same).
HANDLE NewChildProcessHandle(int pid);

// The slot of this process in the user's shared table (0..63), attaching on first
// use; -1 when the table cannot be used.
int ProcessSlot();

// Steady milliseconds, as GetTickCount64.
uint64_t Ticks();

}  // namespace kel::kernel
