/*
 * A hidden popup window carries the wait. Then stores the step and posts WM_APP; Proc runs from
 * whatever message loop is pumping, the modal dialog's own included, and posts the message again
 * until the dialog is active, then runs the step.
 */
#include "tests/ui/SteppedDialog.h"

#include "platform/win/Dialog.h"
#include "platform/win/WindowUi.h"

namespace kel::test {

NextDialogStep::NextDialogStep(int controlId) : m_control(controlId) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = &Proc;
  wc.lpszClassName = u"KelNextDialogStep";
  RegisterClassW(&wc);
  m_hwnd = CreateWindowExW(0, u"KelNextDialogStep", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

NextDialogStep::~NextDialogStep() { DestroyWindow(m_hwnd); }

void NextDialogStep::Then(std::function<void(HWND)> step) {
  m_step = std::move(step);
  PostMessageW(m_hwnd, WM_APP, 0, 0);
}

LRESULT CALLBACK NextDialogStep::Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg != WM_APP) return DefWindowProcW(hwnd, msg, wParam, lParam);
  auto* self = reinterpret_cast<NextDialogStep*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  HWND dialog = GetActiveWindow();
  if (!dialog || !GetDlgItem(dialog, self->m_control)) {
    PostMessageW(hwnd, WM_APP, 0, 0);  // not open yet
    return 0;
  }
  // The member is emptied before the call, so a step that calls Then again keeps its new step.
  auto step = std::move(self->m_step);
  self->m_step = nullptr;
  if (step) step(dialog);
  return 0;
}

}  // namespace kel::test
