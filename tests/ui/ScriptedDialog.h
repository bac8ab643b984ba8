// A modal dialog driven by a test: once the dialog is open, each step runs in turn
// from the dialog's own message loop; after the last step the dialog is cancelled
// unless a step ended it (openAfterSteps tells which).
#pragma once

#include <functional>
#include <vector>

#include "platform/atl/AtlWin.h"

namespace kel::test {

template <class TDialog>
class ScriptedDialog : public TDialog {
 public:
  using TDialog::TDialog;
  std::vector<std::function<void(ScriptedDialog&)>> steps;
  bool openAfterSteps = false;

  BEGIN_MSG_MAP(ScriptedDialog)
    MESSAGE_HANDLER(WM_APP, OnStep)
    if (uMsg == WM_INITDIALOG) this->PostMessage(WM_APP);
    CHAIN_MSG_MAP(TDialog)
  END_MSG_MAP()

  LRESULT OnStep(UINT, WPARAM, LPARAM, BOOL&) {
    if (m_next < steps.size()) {
      steps[m_next++](*this);
      if (this->m_hWnd) this->PostMessage(WM_APP);
    } else {
      openAfterSteps = true;
      this->EndDialog(IDCANCEL);
    }
    return 0;
  }

 private:
  size_t m_next = 0;
};

}  // namespace kel::test
