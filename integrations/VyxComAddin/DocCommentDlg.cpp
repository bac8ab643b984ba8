/*
 * Shows the values given at construction and, on OK, copies the user's choices back into the
 * public members for the caller to read once the dialog has closed; Cancel leaves them alone.
 */
#include "integrations/VyxComAddin/DocCommentDlg.h"

#include "platform/gdi/Gdi.h"
#include "platform/win/controls/BasicControls.h"

namespace OfficeAddin {

LRESULT CDocCommentDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  ::SendDlgItemMessageW(m_hWnd, kIcon, STM_SETICON, reinterpret_cast<WPARAM>(::LoadIconW(nullptr, IDI_QUESTION)), 0);
  ::CheckDlgButton(m_hWnd, kKeepComments, BST_CHECKED);
  if (m_editor.Init(m_hWnd)) m_editor.ShowHTML(m_text);
  if (m_hasComments) return TRUE;
  // Without the box the keyboard starts at OK.
  ::ShowWindow(GetDlgItem(kKeepComments), SW_HIDE);
  ::SetFocus(GetDlgItem(IDOK));
  // FALSE keeps the focus set here; TRUE would let the dialog manager choose the control.
  return FALSE;
}

LRESULT CDocCommentDlg::OnOK(WORD, WORD, HWND, BOOL&) {
  m_keepComments = ::IsDlgButtonChecked(m_hWnd, kKeepComments) == BST_CHECKED;
  // An untouched text stays exactly as given.
  if (m_editor.m_hWnd && m_editor.IsChanged()) m_text = m_editor.GetText(false);
  EndDialog(IDOK);
  return 0;
}

LRESULT CDocCommentDlg::OnCancel(WORD, WORD, HWND, BOOL&) {
  EndDialog(IDCANCEL);
  return 0;
}

}  // namespace OfficeAddin
