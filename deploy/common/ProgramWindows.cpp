#include "deploy/common/ProgramWindows.h"

#include "platform/win/Message.h"
#include "platform/win/RemoteWindows.h"

namespace Deploy {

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

void CloseManager() {
  DWORD_PTR result = 0;
  if (HWND manager = ::FindWindowExW(nullptr, nullptr, kManagerFrameClass, nullptr))
    ::SendMessageTimeoutW(manager, WM_CLOSE, 0, 0, SMTO_NORMAL, kCloseTimeoutMs, &result);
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
