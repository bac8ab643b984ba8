#include "kelmirshare/foundation/Thread.h"

#include "platform/com/ComBase.h"

#include "platform/win/Message.h"

MThreadBase::MThreadBase() : m_hThread(nullptr), m_bCanceled(false) {}

MThreadBase::~MThreadBase() { Close(); }

DWORD WINAPI MThreadBase::ThreadProc(LPVOID param) { return static_cast<MThreadBase*>(param)->Thread(); }

void MThreadBase::Cancel() { m_bCanceled.store(true, std::memory_order_release); }

void MThreadBase::Stop() {
  if (!m_hThread) return;
  if (WaitForSingleObject(m_hThread, 0) != WAIT_OBJECT_0) {
    Cancel();
    bool done = false;
    while (!done) {
      // Messages already in the queue count too: Stop may be called from a window
      // procedure while messages the worker waits for are still queued.
      DWORD r = MsgWaitForMultipleObjectsEx(1, &m_hThread, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
      if (r != WAIT_OBJECT_0 + 1) break;  // the thread ended, or the wait failed
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
          // Left for the caller's message loop.
          PostQuitMessage(static_cast<int>(msg.wParam));
          done = true;
          break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
        if (WaitForSingleObject(m_hThread, 0) == WAIT_OBJECT_0) {
          done = true;
          break;
        }
      }
    }
  }
  Close();
}

bool MThreadBase::CreateThread() {
  Stop();
  m_bCanceled.store(false, std::memory_order_release);
  DWORD id = 0;
  // The thread starts suspended and runs only once its handle is stored: the worker
  // may use m_hThread at once (SetThreadPriority on itself), and the resume orders
  // the store before the worker's first step.
  HANDLE thread = ::CreateThread(nullptr, 0, ThreadProc, this, CREATE_SUSPENDED, &id);
  if (!thread) return false;
  m_hThread = thread;
  ::ResumeThread(thread);
  return true;
}

void MThreadBase::Terminate() { MThreadBase::Stop(); }

void MThreadBase::Close() {
  if (m_hThread) {
    CloseHandle(m_hThread);
    m_hThread = nullptr;
  }
}

bool MThreadBase::Pause() { return m_hThread && SuspendThread(m_hThread) != static_cast<DWORD>(-1); }

bool MThreadBase::Resume() { return m_hThread && ResumeThread(m_hThread) != static_cast<DWORD>(-1); }

bool MThreadBase::IsThreadPresent(DWORD milliseconds) const {
  return m_hThread && WaitForSingleObject(m_hThread, milliseconds) == WAIT_TIMEOUT;
}

bool MThreadBase::SetThreadPriority(int priority) {
  return m_hThread && ::SetThreadPriority(m_hThread, priority);
}

MThreadBaseNotify::MThreadBaseNotify() : m_event(nullptr, false, false) {}

MThreadBaseNotify::~MThreadBaseNotify() = default;

void MThreadBaseNotify::Cancel() {
  MThreadBase::Cancel();
  m_event.SetEvent();
}

void MThreadBaseNotify::Notify() { m_event.SetEvent(); }

bool MThreadBaseNotify::Sleep(DWORD milliseconds) { return WaitForSingleObject(m_event, milliseconds) == WAIT_OBJECT_0; }

CCoInitialize::CCoInitialize(bool initNow) {
  if (initNow) Init();
}

CCoInitialize::~CCoInitialize() { UnInit(); }

void CCoInitialize::Init() {
  HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (hr == S_OK || hr == S_FALSE) ++m_nInit;
}

void CCoInitialize::UnInit() {
  if (m_nInit != 0) {
    CoUninitialize();
    m_nInit = 0;
  }
}

