/*
 * Shows a modeless box with a wait cursor and undoes both in the destructor.
 */
#include "client/WaitDlg.h"

#include "kelmirshare/foundation/StringRes.h"
#include "platform/gdi/Gdi.h"
#include "platform/win/controls/BasicControls.h"

CWaitDlg::CWaitDlg(UINT textId, HWND parent) { Show(CString(), CStringResource(static_cast<int>(textId)), parent); }

CWaitDlg::~CWaitDlg() {
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
  if (m_cursorSet) ::SetCursor(m_previous);
}

void CWaitDlg::Show(const CString& caption, const CString& text, HWND parent) {
  // The cursor is saved on the first call alone: a second Show would otherwise save the wait
  // cursor itself and the destructor would leave it standing.
  if (!m_cursorSet) {
    m_previous = ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
    m_cursorSet = true;
  }
  if (!parent) parent = ::GetActiveWindow();
  if (!Create(parent)) return;
  if (!text.IsEmpty()) SetDlgItemText(kText, text.GetString());
  if (!caption.IsEmpty()) SetWindowText(caption.GetString());
  ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
  ::UpdateWindow(m_hWnd);
}

void CWaitDlg::SetText(const CString& text) {
  // Before the box exists the text is dropped, not kept for a later Show.
  if (m_hWnd) SetDlgItemText(kText, text.GetString());
}

LRESULT CWaitDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  CenterWindow(GetParent());
  ::SendDlgItemMessageW(m_hWnd, kIcon, STM_SETICON, reinterpret_cast<WPARAM>(::LoadIconW(nullptr, IDI_INFORMATION)), 0);
  return TRUE;
}
