// Context menus: a menu resource of the resource library shown through its first
// submenu, at a position kept on a monitor.
#pragma once

#include "platform/win/Menu.h"

// x moved into the work area of the monitor nearest to (x, y) when the point lies
// on no monitor: to the work area's left edge when x lies left of it, to its right
// edge when x lies right of it. Unchanged when the point is on a monitor or nothing
// is known of the monitors. y is never changed.
int FitPopupPosToMonitor(int x, int y);

class CPopupMenu {
 public:
  // Loads the menu with that id from the resource library and takes its first
  // submenu as the popup; both are null when the menu cannot be loaded.
  explicit CPopupMenu(UINT menuId);
  // Destroys the loaded menu, and with it the popup.
  ~CPopupMenu();
  // Owns its menu: not copyable.
  CPopupMenu(const CPopupMenu&) = delete;
  CPopupMenu& operator=(const CPopupMenu&) = delete;

  // Shows the popup at (FitPopupPosToMonitor(x, y), y), owned by owner, avoiding
  // exclude when given; answers what TrackPopupMenu answers (0 without a popup).
  BOOL Track(UINT flags, int x, int y, HWND owner, const RECT* exclude = nullptr);

  HMENU GetPopup() const { return m_hPopup; }
  operator HMENU() const { return m_hPopup; }  // NOLINT(google-explicit-constructor)

  HMENU m_hPopup = nullptr;  // the first submenu of the loaded menu: what is shown
  HMENU m_hMenu = nullptr;   // the loaded menu, owned
};
