#include "deploy/common/ProgramWindows.h"

#include "platform/kernel/Kernel.h"
#include "platform/win/Message.h"
#include "platform/win/RemoteWindows.h"

namespace Deploy {
namespace {

constexpr DWORD kEventLookMs = 50;

// Waits until the manager's single-instance event is gone, up to the tick count given.
bool WaitForEventGone(ULONGLONG until) {
  for (;;) {
    if (!IsManagerHeld()) return true;
    if (::GetTickCount64() >= until) return false;
    ::Sleep(kEventLookMs);
  }
}

}  // namespace

void CloseClientWindows() {
  HWND current = ::FindWindowExW(nullptr, nullptr, kClientFrameClass, nullptr);
  while (current) {
    // The next one is looked up first: the closed window leaves the window order.
    HWND next = ::FindWindowExW(nullptr, current, kClientFrameClass, nullptr);
    ::SendMessageW(current, WM_CLOSE, kUpdateCloseParam, 0);
    current = next;
  }
}

bool IsManagerRunning() { return ::FindWindowExW(nullptr, nullptr, kManagerFrameClass, nullptr) != nullptr; }

bool IsManagerHeld() {
  HANDLE event = ::OpenEventW(SYNCHRONIZE, FALSE, kManagerInstanceEvent);
  if (!event) return false;
  ::CloseHandle(event);
  return true;
}

bool WaitForManagerEnd(DWORD waitMs) { return WaitForEventGone(::GetTickCount64() + waitMs); }

bool CloseManager(DWORD waitMs) {
  const ULONGLONG until = ::GetTickCount64() + waitMs;
  HWND manager = ::FindWindowExW(nullptr, nullptr, kManagerFrameClass, nullptr);
  if (!manager) return WaitForEventGone(until);
  // The process is opened before the close, while its frame still names it. A frame
  // of this process (never the manager's own) has no process to wait for.
  DWORD pid = 0;
  ::GetWindowThreadProcessId(manager, &pid);
  HANDLE process = pid && pid != ::GetCurrentProcessId() ? ::OpenProcess(SYNCHRONIZE, FALSE, pid) : nullptr;
  DWORD_PTR result = 0;
  ::SendMessageTimeoutW(manager, WM_CLOSE, 0, 0, SMTO_NORMAL, kCloseTimeoutMs, &result);
  bool ended = true;
  if (process) {
    const ULONGLONG now = ::GetTickCount64();
    ended = ::WaitForSingleObject(process, now < until ? static_cast<DWORD>(until - now) : 0) == WAIT_OBJECT_0;
    ::CloseHandle(process);
  }
  return ended && WaitForEventGone(until);
}

void CloseManagerAndClients() {
  CloseManager();
  DWORD_PTR result = 0;
  HWND after = nullptr;
  for (;;) {
    HWND client = ::FindWindowExW(nullptr, after, kClientFrameClass, nullptr);
    if (!client) return;
    ::SendMessageTimeoutW(client, WM_CLOSE, 0, 0, SMTO_NORMAL, kCloseTimeoutMs, &result);
    // A window that refused to close stays; the search goes on after it. One that
    // closed left the order, so the search starts again from the first.
    after = ::IsWindow(client) ? client : nullptr;
  }
}

}  // namespace Deploy
