#include "kelmirshare/dialogs/ImportFolderDlg.h"

#include "platform/ui/MessageBox.h"
#include "platform/win/controls/BasicControls.h"

LRESULT CImportFolderDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  kel::ui::GetMessageBoxService().Beep(MB_ICONWARNING);
  CenterWindow();
  return TRUE;
}

LRESULT CImportFolderDlg::OnEnd(WORD, WORD id, HWND, BOOL&) {
  m_monitor = ::IsDlgButtonChecked(m_hWnd, kMonitor) == BST_CHECKED;
  EndDialog(id);
  return 0;
}
