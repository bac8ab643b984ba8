// Presses a button of the thread's running wizard from inside its own modal loop: a
// thread timer, set before the wizard starts, posts the command to the top-level
// window that answers PSM_GETCURRENTPAGEHWND (the sheet). Works headless and on screen.
#pragma once

#include "platform/win/PropSheet.h"
#include "platform/win/Window.h"
#include "platform/win/controls/BasicControls.h"

namespace kel::test {

inline UINT& RunningWizardButton() {
  static UINT button = 0;
  return button;
}

inline void CALLBACK RunningWizardTimer(HWND, UINT, UINT_PTR id, DWORD) {
  ::KillTimer(nullptr, id);
  ::EnumWindows(
      [](HWND wnd, LPARAM) -> BOOL {
        if (!::SendMessageW(wnd, PSM_GETCURRENTPAGEHWND, 0, 0)) return TRUE;
        ::PostMessageW(wnd, WM_COMMAND, MAKEWPARAM(RunningWizardButton(), BN_CLICKED), 0);
        return FALSE;
      },
      0);
}

// The next wizard the thread runs gets the button (ID_WIZFINISH, IDCANCEL, ...).
inline void PressInRunningWizard(UINT button) {
  RunningWizardButton() = button;
  ::SetTimer(nullptr, 0, 10, &RunningWizardTimer);
}

}  // namespace kel::test
