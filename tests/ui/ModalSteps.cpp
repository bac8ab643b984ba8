#include "tests/ui/ModalSteps.h"

namespace kel::test {

namespace {
ModalSteps* gActive = nullptr;
}

ModalSteps::ModalSteps(std::function<void(HWND)> step) : m_step(std::move(step)) {
  gActive = this;
  m_hook = ::SetWindowsHookExW(WH_CALLWNDPROCRET, &Hook, nullptr, ::GetCurrentThreadId());
}

ModalSteps::~ModalSteps() {
  if (m_hook) ::UnhookWindowsHookEx(m_hook);
  if (gActive == this) gActive = nullptr;
}

LRESULT CALLBACK ModalSteps::Hook(int code, WPARAM wParam, LPARAM lParam) {
  auto* ret = reinterpret_cast<CWPRETSTRUCT*>(lParam);
  // Child dialogs (pages made while the dialog starts) are not the modal dialog.
  if (code >= 0 && ret && ret->message == WM_INITDIALOG && gActive && !gActive->m_dialog &&
      !(::GetWindowLongW(ret->hwnd, GWL_STYLE) & WS_CHILD)) {
    gActive->m_dialog = ret->hwnd;
    ::SetTimer(nullptr, 0, 0, &Timer);
  }
  return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

void CALLBACK ModalSteps::Timer(HWND, UINT, UINT_PTR id, DWORD) {
  ::KillTimer(nullptr, id);
  if (!gActive || gActive->m_ran) return;
  gActive->m_ran = true;
  gActive->m_step(gActive->m_dialog);
}

}  // namespace kel::test
