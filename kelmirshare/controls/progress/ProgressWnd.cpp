/*
 * Ties the life of a modal dialog to that of a worker thread. Initialising the dialog hands this
 * object to the thread and starts it; the worker's reports then become messages to the text and
 * progress controls. The timer polls for the end of the thread and is what normally closes the
 * dialog, since Cancel merely passes on the request. Destruction takes the pointer back from the
 * thread and restores the cursor.
 */
#include "kelmirshare/controls/progress/ProgressWnd.h"

#include "kelmirshare/controls/progress/ProgressBar.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/ProgressThread.h"
#include "platform/gdi/Gdi.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/WindowUi.h"
#include "platform/win/controls/BasicControls.h"
#include "platform/win/controls/MoreCtrls.h"

// The thread object is held by reference and must outlive the dialog.
CProgressWnd::CProgressWnd(CProgressThread& thread, int titleId) : m_thread(thread), m_titleId(titleId) {}

LRESULT CProgressWnd::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  CenterWindow();
  ::SendDlgItemMessageW(m_hWnd, kIconControl, STM_SETICON, reinterpret_cast<WPARAM>(::LoadIconW(nullptr, IDI_INFORMATION)), 0);
  if (m_titleId != -1) SetWindowTextW(m_hWnd, CStringResource(m_titleId));
  // Stays null if the template lacks the control; BeginProgress and NextProgress then do nothing.
  m_progress = GetDlgItem(kProgressControl);
  if (HWND animation = GetDlgItem(kAnimationControl)) {
    const HINSTANCE module = ATL::DialogResourceInstance();
    if (::SendMessageW(animation, ACM_OPENW, reinterpret_cast<WPARAM>(module),
                       reinterpret_cast<LPARAM>(MAKEINTRESOURCEW(kAnimation))))
      ::SendMessageW(animation, ACM_PLAY, static_cast<WPARAM>(-1), MAKELPARAM(0, static_cast<WORD>(-1)));
  }
  m_previousCursor = ::SetCursor(LoadCursorW(nullptr, IDC_APPSTARTING));
  ::SetTimer(m_hWnd, 0, 100, nullptr);
  // Must precede CreateThread, so that the worker has its dialog from its first report on.
  m_thread.SetProgressWnd(this);
  if (!m_thread.CreateThread()) ::EndDialog(m_hWnd, 0);  // nothing runs: nothing to wait for
  return TRUE;
}

LRESULT CProgressWnd::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL&) {
  if (wParam == 0 && !m_thread.IsThreadPresent(0)) {
    ::KillTimer(m_hWnd, 0);
    ::EndDialog(m_hWnd, 0);
  }
  return 0;
}

LRESULT CProgressWnd::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  m_thread.SetProgressWnd(nullptr);
  ::SetCursor(m_previousCursor ? m_previousCursor : LoadCursorW(nullptr, IDC_ARROW));
  // Marks the message as unhandled so that the default processing of WM_DESTROY still takes place.
  handled = FALSE;
  return 0;
}

LRESULT CProgressWnd::OnCancel(WORD, WORD, HWND, BOOL&) {
  m_thread.Cancel();
  if (HWND cancel = GetDlgItem(IDCANCEL)) ::EnableWindow(cancel, FALSE);
  return 0;
}

void CProgressWnd::ShowInfo(LPCWSTR text) { ::SetDlgItemTextW(m_hWnd, kTextControl, text ? text : u""); }

void CProgressWnd::SetTiltle(LPCWSTR text) { ::SetWindowTextW(m_hWnd, text ? text : u""); }

void CProgressWnd::BeginProgress(int steps) {
  if (!m_progress) return;
  ::SendMessageW(m_progress, PBM_SETRANGE, 0, MAKELPARAM(0, static_cast<WORD>(steps)));
  ::SendMessageW(m_progress, PBM_SETPOS, 0, 0);
  ::SendMessageW(m_progress, PBM_SETBARCOLOR, 0, static_cast<LPARAM>(CProgressBar::kBarColour));
  ::ShowWindow(m_progress, SW_SHOW);
}

void CProgressWnd::NextProgress() {
  if (m_progress) ::SendMessageW(m_progress, PBM_DELTAPOS, 1, 0);
}
