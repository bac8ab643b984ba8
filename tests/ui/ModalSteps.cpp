/*
 * Two helpers drive a modal window from outside the call that blocks on it: a hook or a repeating
 * timer waits for the window, then calls the test's step once. The callbacks receive no object, so
 * each helper is reached through a pointer of its own in this file, and a newer object of the same
 * kind takes over from an older one.
 */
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
    // Kept so that a later dialog is ignored. The step waits for a timer because this hook runs
    // before the dialog's modal loop.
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

namespace {
ActiveModalStep* gActiveStep = nullptr;
}

ActiveModalStep::ActiveModalStep(HWND except, std::function<void(HWND)> step, const char16_t* skipClass)
    : m_except(except), m_step(std::move(step)), m_skipClass(skipClass ? skipClass : u"") {
  gActiveStep = this;
  m_timer = ::SetTimer(nullptr, 0, 20, &Tick);
}

ActiveModalStep::~ActiveModalStep() {
  ::KillTimer(nullptr, m_timer);
  if (gActiveStep == this) gActiveStep = nullptr;
}

void CALLBACK ActiveModalStep::Tick(HWND, UINT, UINT_PTR, DWORD) {
  ActiveModalStep* self = gActiveStep;
  if (!self || self->m_ran) return;
  HWND active = ::GetActiveWindow();
  if (!active || active == self->m_except || !::IsWindowVisible(active)) return;
  char16_t cls[64] = {};
  ::GetClassNameW(active, cls, 64);
  if (!self->m_skipClass.empty() && self->m_skipClass == cls) return;
  // Set before the call: the step may run a message loop, in which this timer ticks again.
  self->m_ran = true;
  self->m_step(active);
}

}  // namespace kel::test
