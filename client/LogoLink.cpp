/*
 * Superclasses the animation control into a clickable logo: Create loads the frames, the two play
 * calls run parts of them, and a click opens the stored address.
 */
#include "client/LogoLink.h"

#include "platform/shell/ShellOpen.h"
#include "platform/ui/MessageBox.h"

HWND CLogoLink::Create(HWND parent, HINSTANCE resources, const CString& address) {
  m_target = address;
  RECT rc{0, 0, static_cast<LONG>(kMinWidth), static_cast<LONG>(kMinHeight)};
  if (!ATL::CWindowImpl<CLogoLink, ATL::CWindow>::Create(parent, rc, nullptr, WS_CHILD | WS_VISIBLE | ACS_TRANSPARENT))
    return nullptr;
  // The first parameter names the module that holds the animation resource.
  SendMessage(ACM_OPENW, reinterpret_cast<WPARAM>(resources), reinterpret_cast<LPARAM>(MAKEINTRESOURCEW(kAnimation)));
  return m_hWnd;
}

void CLogoLink::PlayBusy() {
  // A repeat count of -1 loops the frames until another play or stop message.
  if (m_hWnd) SendMessage(ACM_PLAY, static_cast<WPARAM>(-1), MAKELPARAM(kBusyFrom, kBusyTo));
}

void CLogoLink::PlayClosing() {
  if (m_hWnd) SendMessage(ACM_PLAY, 1, MAKELPARAM(kClosingFrom, kClosingTo));
}

LRESULT CLogoLink::OnMouseMove(UINT, WPARAM, LPARAM, BOOL&) {
  ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
  return 0;
}

LRESULT CLogoLink::OnLButtonDown(UINT, WPARAM, LPARAM, BOOL&) {
  if (!m_target.IsEmpty())
    ::ShellExecuteW(GetTopLevelParent().m_hWnd, nullptr, m_target.GetString(), nullptr, u"", SW_SHOWNORMAL);
  return 0;
}
