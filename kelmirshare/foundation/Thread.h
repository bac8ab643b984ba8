// Worker threads of the system. A worker derives from MThreadBase, puts its work in
// Thread() and polls IsCanceled() to end early. Threads are never killed: every way
// of ending one asks it (Cancel) and waits for it, and the waiting thread keeps
// answering its window messages meanwhile.
#pragma once

#include <atomic>

#include "kelmirshare/foundation/Sync.h"

class MThreadBase {
 public:
  MThreadBase();
  // Closes the thread handle only: owners call Stop before destroying a worker.
  virtual ~MThreadBase();
  MThreadBase(const MThreadBase&) = delete;
  MThreadBase& operator=(const MThreadBase&) = delete;

  // The worker body, run on the new thread; its result is the thread's exit code.
  virtual DWORD Thread() = 0;
  // Asks the worker to end: sets the canceled flag.
  virtual void Cancel();
  // When a thread runs: Cancel, then wait for its end while dispatching the calling
  // thread's messages; a WM_QUIT met meanwhile is posted again and ends the wait
  // (the thread then runs on unwatched). Closes the handle.
  virtual void Stop();

  // Stops an earlier run, clears the canceled flag and starts a thread running
  // Thread(); the handle is stored before Thread() begins. False when no thread
  // could be started.
  bool CreateThread();
  bool IsCanceled() const { return m_bCanceled.load(std::memory_order_acquire); }
  // Ends the thread the only safe way: asks it and waits for it, exactly as
  // MThreadBase::Stop (a thread that never polls its flag keeps the caller waiting,
  // with its messages answered, until a WM_QUIT arrives).
  void Terminate();
  // Closes the handle without waiting.
  void Close();
  // Suspend and resume the thread; true on success.
  bool Pause();
  bool Resume();
  // True when a thread exists and still runs after waiting up to milliseconds.
  bool IsThreadPresent(DWORD milliseconds) const;
  bool SetThreadPriority(int priority);

 protected:
  HANDLE m_hThread;
  std::atomic<bool> m_bCanceled;

 private:
  static DWORD WINAPI ThreadProc(LPVOID param);
};

// A worker with an auto-reset event that wakes it from Sleep: Notify wakes it,
// Cancel wakes it and asks it to end.
class MThreadBaseNotify : public MThreadBase {
 public:
  MThreadBaseNotify();
  ~MThreadBaseNotify() override;

  void Cancel() override;
  // Wakes a sleeping worker without canceling it.
  void Notify();
  // Called by the worker: waits up to milliseconds for the event; true when it was
  // signalled (canceled or notified), false when the time ran out. One signal wakes
  // one Sleep.
  bool Sleep(DWORD milliseconds);

 protected:
  ::CEvent m_event;
};

// Initialises COM for the calling thread (apartment model) and undoes it: counts the
// successful initialisations and uninitialises once when asked or destroyed.
class CCoInitialize {
 public:
  explicit CCoInitialize(bool initNow = true);
  virtual ~CCoInitialize();
  CCoInitialize(const CCoInitialize&) = delete;
  CCoInitialize& operator=(const CCoInitialize&) = delete;
  void Init();
  void UnInit();

 private:
  int m_nInit = 0;
};

