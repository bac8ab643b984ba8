/*
 * Hosts the members pane as a child dialog below a caption that it paints itself. The dialog is
 * created with the window, kept fitted to the area under the caption and destroyed before its
 * object is freed. Focus, commands and presence messages go on to the dialog, and are dropped
 * while there is none.
 */
#include "quandel/MembersPaneWnd.h"

#include "kelmirshare/foundation/StringRes.h"
#include "platform/gdi/Gdi.h"
#include "quandel/ManagerProgram.h"
#include "quandel/MembersPane.h"

namespace {

// The pane of the frame reads through the process's data manager, which the daily
// compaction replaces.
class CFrameMembersPane : public CMembersPane {
 protected:
  // This pane is made without a manager of its own, so the inherited version would return null.
  QelDataMan::MManagerEx* DataManager() override { return GetManager(); }
};

}  // namespace

CMembersPaneWnd::CMembersPaneWnd() = default;
CMembersPaneWnd::~CMembersPaneWnd() = default;

HWND CMembersPaneWnd::GetDialog() const { return m_pane ? m_pane->m_hWnd : nullptr; }

LRESULT CMembersPaneWnd::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  const LRESULT result = DefWindowProc();
  auto pane = std::make_unique<CFrameMembersPane>();
  // Ownership moves to the member only after success. If the dialog cannot be made, the window
  // still exists with its caption alone.
  if (pane->Create(m_hWnd)) {
    ::ShowWindow(pane->m_hWnd, SW_SHOW);
    m_pane = std::move(pane);
  }
  return result;
}

LRESULT CMembersPaneWnd::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  // The window goes first, because its messages are handled by the object released next.
  if (m_pane && m_pane->m_hWnd && ::IsWindow(m_pane->m_hWnd)) ::DestroyWindow(m_pane->m_hWnd);
  m_pane.reset();
  handled = FALSE;
  return 0;
}

LRESULT CMembersPaneWnd::OnSize(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  if (wParam == SIZE_MINIMIZED || !GetDialog()) return 0;
  // A client height of 300 leaves 280 for the dialog; at 20 or less it gets 0 rather than a
  // negative height.
  const int height = HIWORD(lParam) > kCaptionHeight ? HIWORD(lParam) - kCaptionHeight : 0;
  ::SetWindowPos(GetDialog(), nullptr, 0, kCaptionHeight, LOWORD(lParam), height, SWP_NOZORDER | SWP_NOACTIVATE);
  return 0;
}

LRESULT CMembersPaneWnd::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  PAINTSTRUCT ps{};
  HDC dc = ::BeginPaint(m_hWnd, &ps);
  RECT rc{};
  ::GetClientRect(m_hWnd, &rc);
  // Only the caption strip is painted, as the dialog covers the rest.
  rc.bottom = kCaptionHeight;
  ::FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNFACE));
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  RECT text = rc;
  text.left += 6;
  const CString caption = CStringResArray(34235)[1];
  ::DrawTextW(dc, caption.GetString(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_END_ELLIPSIS);
  ::EndPaint(m_hWnd, &ps);
  return 0;
}

LRESULT CMembersPaneWnd::OnSetFocus(UINT, WPARAM, LPARAM, BOOL&) {
  if (HWND dialog = GetDialog()) ::SetFocus(dialog);
  return 0;
}

LRESULT CMembersPaneWnd::OnPass(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
  HWND dialog = GetDialog();
  return dialog ? ::SendMessageW(dialog, message, wParam, lParam) : 0;
}
