/*
 * Asks for confirmation with a warning sound and keeps the check box's state for Monitor().
 */
#include "kelmirshare/dialogs/ImportFolderDlg.h"

#include "platform/gdi/Gdi.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/controls/BasicControls.h"

LRESULT CImportFolderDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  ::SendDlgItemMessageW(m_hWnd, kIcon, STM_SETICON, reinterpret_cast<WPARAM>(::LoadIconW(nullptr, IDI_WARNING)), 0);
  kel::ui::GetMessageBoxService().Beep(MB_ICONWARNING);
  CenterWindow();
  return TRUE;
}

// The box is read while its window still exists. Cancel stores it too, so check DoModal's result
// first.
LRESULT CImportFolderDlg::OnEnd(WORD, WORD id, HWND, BOOL&) {
  m_monitor = ::IsDlgButtonChecked(m_hWnd, kMonitor) == BST_CHECKED;
  EndDialog(id);
  return 0;
}
