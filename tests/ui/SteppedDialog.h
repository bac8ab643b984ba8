// Test helpers for modal dialogs: a dialog class with steps that run one after the
// other once it is open, and a step for the modal dialog that some call opens next.
#pragma once

#include <functional>
#include <vector>

#include "platform/atl/AtlWin.h"
#include "platform/win/Message.h"

namespace kel::test {

// TDialog with `steps`: each runs from a message posted after the one before it, the
// first once WM_INITDIALOG is through; the last step ends the dialog itself.
template <class TDialog>
class SteppedDialog : public TDialog {
 public:
  using TDialog::TDialog;
  std::vector<std::function<void(SteppedDialog&)>> steps;

  BEGIN_MSG_MAP(SteppedDialog)
    MESSAGE_HANDLER(WM_INITDIALOG, OnStepsInit)
    MESSAGE_HANDLER(WM_APP, OnStep)
    CHAIN_MSG_MAP(TDialog)
  END_MSG_MAP()

 private:
  LRESULT OnStepsInit(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    this->PostMessage(WM_APP);
    bHandled = FALSE;
    return 0;
  }
  LRESULT OnStep(UINT, WPARAM, LPARAM, BOOL&) {
    if (m_next < steps.size()) {
      steps[m_next++](*this);
      if (this->IsWindow()) this->PostMessage(WM_APP);
    }
    return 0;
  }
  size_t m_next = 0;
};

// Runs a step on the modal dialog that opens next on this thread: the step is posted
// to a window of its own and waits (posting itself again) until the active window is a
// dialog holding the control.
class NextDialogStep {
 public:
  explicit NextDialogStep(int controlId);
  ~NextDialogStep();
  NextDialogStep(const NextDialogStep&) = delete;
  NextDialogStep& operator=(const NextDialogStep&) = delete;
  void Then(std::function<void(HWND)> step);

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  int m_control;
  std::function<void(HWND)> m_step;
  HWND m_hwnd = nullptr;
};

}  // namespace kel::test
