/*
 * Wraps the Win32 critical section, mutex and event so that destructors do the cleanup: the
 * lockers undo an entry they made, and the handle owner closes whatever handle a derived
 * constructor stored.
 */
#include "kelmirshare/foundation/Sync.h"

CCriticalSection::CCriticalSection() { InitializeCriticalSection(&m_cs); }
CCriticalSection::~CCriticalSection() { DeleteCriticalSection(&m_cs); }
void CCriticalSection::Enter() { EnterCriticalSection(&m_cs); }
void CCriticalSection::Leave() { LeaveCriticalSection(&m_cs); }

CCritSectLocker::CCritSectLocker(CCriticalSection* cs) : m_pCS(cs) {
  // With a null section the locker does nothing, here and on destruction.
  if (m_pCS) m_pCS->Enter();
}

CCritSectLocker::~CCritSectLocker() {
  if (m_pCS) m_pCS->Leave();
}

CHandleHolder::~CHandleHolder() {
  if (m_h) CloseHandle(m_h);
}

CMutex::CMutex(LPCWSTR name, bool initiallyOwned) {
  m_h = CreateMutexW(nullptr, initiallyOwned, name);
}

bool CMutex::Enter(DWORD milliseconds) {
  if (!m_h) return false;
  DWORD r = WaitForSingleObject(m_h, milliseconds);
  // This result does grant ownership. Without the release the mutex would stay held, because
  // CMutexLocker releases only after a true result.
  if (r == WAIT_ABANDONED) {
    ReleaseMutex(m_h);
    return false;
  }
  return r == WAIT_OBJECT_0;
}

bool CMutex::Release() { return m_h && ReleaseMutex(m_h); }

CMutexLocker::CMutexLocker(CMutex* mutex, DWORD milliseconds)
    : m_pMutex(mutex), m_bLocked(mutex && mutex->Enter(milliseconds)) {}

CMutexLocker::~CMutexLocker() {
  if (m_bLocked) m_pMutex->Release();
}

CEvent::CEvent(LPCWSTR name, bool manualReset, bool initiallySignaled) {
  m_h = CreateEventW(nullptr, manualReset, initiallySignaled, name);
}

bool CEvent::SetEvent() { return m_h && ::SetEvent(m_h); }
bool CEvent::ResetEvent() { return m_h && ::ResetEvent(m_h); }
