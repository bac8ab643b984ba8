// Places a window above the task bar at the bottom right of the screen and keeps a
// moved window on the screen.
#pragma once

#include "platform/atl/AtlWin.h"
#include "platform/win/WindowUi.h"

namespace WTL {

template <class T>
class CWndFitScreen {
 public:
  // The task bar's height ("Shell_TrayWnd"), found once; 25 when it is missing or
  // lower than 26 pixels.
  static int GetShellTrayHeight() {
    static const int height = [] {
      RECT rc{};
      HWND tray = ::FindWindowW(u"Shell_TrayWnd", nullptr);
      if (!tray || !::GetWindowRect(tray, &rc) || rc.bottom - rc.top < 26) return 25;
      return static_cast<int>(rc.bottom - rc.top);
    }();
    return height;
  }

  void MoveToTray() {
    T* self = static_cast<T*>(this);
    RECT rc{};
    ::GetWindowRect(self->m_hWnd, &rc);
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    ::MoveWindow(self->m_hWnd, ::GetSystemMetrics(SM_CXFULLSCREEN) - w - 5,
                 ::GetSystemMetrics(SM_CYFULLSCREEN) - h - GetShellTrayHeight(), w, h, TRUE);
  }

  // WM_MOVING: a rectangle beyond one edge comes back; past two edges at once it is
  // brought back on both axes (a corner).
  LRESULT OnMoving(UINT, WPARAM, LPARAM lParam, BOOL& bHandled) {
    auto* rc = reinterpret_cast<RECT*>(lParam);
    if (!rc) {
      bHandled = FALSE;
      return 0;
    }
    const int right = ::GetSystemMetrics(SM_CXFULLSCREEN);
    const int bottom = ::GetSystemMetrics(SM_CYFULLSCREEN) - GetShellTrayHeight();
    int dx = 0, dy = 0;
    if (rc->right > right) dx = right - rc->right;
    else if (rc->left < 0) dx = -rc->left;
    if (rc->top < 0) dy = -rc->top;
    else if (rc->bottom > bottom) dy = bottom - rc->bottom;
    ::OffsetRect(rc, dx, dy);
    return TRUE;
  }
};

}  // namespace WTL
