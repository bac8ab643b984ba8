/*
 * Loads a popup menu from the resource library and shows it, first moving x back to the nearest
 * monitor when the requested point lies on none.
 */
#include "kelmirshare/controls/views/PopupMenu.h"

#include "kelmirshare/foundation/ShareModule.h"
#include "platform/win/Window.h"

int FitPopupPosToMonitor(int x, int y) {
  POINT pt{x, y};
  if (MonitorFromPoint(pt, MONITOR_DEFAULTTONULL)) return x;
  HMONITOR nearest = MonitorFromPoint(pt, MONITOR_DEFAULTTONEAREST);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!nearest || !GetMonitorInfoW(nearest, &info)) return x;
  // With a work area from 0 to 1920, x = -50 becomes 0 and x = 2000 becomes 1920. An x in between
  // stays, as then only y is outside.
  if (x < info.rcWork.left) return info.rcWork.left;
  if (x > info.rcWork.right) return info.rcWork.right;
  return x;
}

CPopupMenu::CPopupMenu(UINT menuId) {
  m_hMenu = LoadMenuW(GetShareBaseModule().GetResourceInstance(), MAKEINTRESOURCEW(menuId));
  if (m_hMenu) m_hPopup = GetSubMenu(m_hMenu, 0);
}

CPopupMenu::~CPopupMenu() {
  if (m_hMenu) DestroyMenu(m_hMenu);
}

BOOL CPopupMenu::Track(UINT flags, int x, int y, HWND owner, const RECT* exclude) {
  if (!m_hPopup) return 0;
  int fittedX = FitPopupPosToMonitor(x, y);
  if (!exclude) return TrackPopupMenu(m_hPopup, flags, fittedX, y, 0, owner, nullptr);
  TPMPARAMS params{sizeof(TPMPARAMS), *exclude};
  return TrackPopupMenuEx(m_hPopup, flags, fittedX, y, owner, &params);
}
