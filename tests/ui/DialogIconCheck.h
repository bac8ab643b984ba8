// The icon a dialog's icon control (1061) holds after WM_INITDIALOG, for the tests of
// the dialogs that put a system icon there.
#pragma once

#include "platform/gdi/Gdi.h"
#include "platform/win/Dialog.h"
#include "platform/win/controls/BasicControls.h"

namespace kel::test {

inline HICON IconOfControl1061(HWND dialog) {
  return reinterpret_cast<HICON>(::SendDlgItemMessageW(dialog, 1061, STM_GETICON, 0, 0));
}

// Makes the (ATL) dialog modeless, gives back the icon of its control 1061 and
// destroys it; null when it could not be made.
template <typename Dialog>
HICON IconOfDialog(Dialog& dialog) {
  if (!dialog.Create(nullptr)) return nullptr;
  HICON icon = IconOfControl1061(dialog.m_hWnd);
  dialog.DestroyWindow();
  return icon;
}

}  // namespace kel::test
