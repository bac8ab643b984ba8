// Locks and events of the system: critical sections, mutexes and events, each owning
// its system object, with scope lockers. None of them is copied.
#pragma once

#include "platform/kernel/Kernel.h"

// A recursive lock within the process.
class CCriticalSection {
 public:
  CCriticalSection();
  virtual ~CCriticalSection();
  CCriticalSection(const CCriticalSection&) = delete;
  CCriticalSection& operator=(const CCriticalSection&) = delete;

  void Enter();
  void Leave();

 private:
  CRITICAL_SECTION m_cs;
};

// Enters the critical section for its lifetime.
class CCritSectLocker {
 public:
  explicit CCritSectLocker(CCriticalSection& cs) : CCritSectLocker(&cs) {}
  explicit CCritSectLocker(CCriticalSection* cs);
  ~CCritSectLocker();
  CCritSectLocker(const CCritSectLocker&) = delete;
  CCritSectLocker& operator=(const CCritSectLocker&) = delete;

 private:
  CCriticalSection* m_pCS;
};

// Owns a kernel handle (none when creation failed) and closes it when destroyed.
class CHandleHolder {
 public:
  CHandleHolder() = default;
  virtual ~CHandleHolder();
  CHandleHolder(const CHandleHolder&) = delete;
  CHandleHolder& operator=(const CHandleHolder&) = delete;

  // The handle, to wait on it.
  operator HANDLE() const { return m_h; }  // NOLINT(google-explicit-constructor)

 protected:
  HANDLE m_h = nullptr;
};

// A mutex, named (shared by the user's processes) or unnamed. After construction
// GetLastError() tells ERROR_ALREADY_EXISTS when a named mutex existed before.
class CMutex : public CHandleHolder {
 public:
  explicit CMutex(LPCWSTR name = nullptr, bool initiallyOwned = false);

  // True only when the wait acquired the mutex normally. A time-out, no handle, or a
  // mutex abandoned by a thread or process that died give false; an abandoned mutex
  // is released again at once, so that it does not stay owned by a caller that was
  // told it did not get it, and the next Enter acquires it normally.
  bool Enter(DWORD milliseconds);
  bool Release();
};

// Waits for the mutex on construction and releases it on destruction, but only when
// the wait acquired it.
class CMutexLocker {
 public:
  CMutexLocker(CMutex& mutex, DWORD milliseconds) : CMutexLocker(&mutex, milliseconds) {}
  CMutexLocker(CMutex* mutex, DWORD milliseconds);
  ~CMutexLocker();
  CMutexLocker(const CMutexLocker&) = delete;
  CMutexLocker& operator=(const CMutexLocker&) = delete;

  bool IsLocked() const { return m_bLocked; }

 private:
  CMutex* m_pMutex;
  bool m_bLocked;
};

// An event, named or unnamed; auto-reset unless manualReset.
class CEvent : public CHandleHolder {
 public:
  explicit CEvent(LPCWSTR name = nullptr, bool manualReset = false, bool initiallySignaled = false);

  bool SetEvent();
  bool ResetEvent();
};
