// The popup-menu service: the one place where a tracked popup menu is shown to the
// user and a choice comes back. TrackPopupMenu(Ex) (platform/win/Menu.h) hands it a
// snapshot of the menu as the caller left it; the service answers the chosen command
// id, 0 for none. The service is chosen process-wide: the headless service (the
// default: no choice), a recording service for tests, and the window layer's real
// menus.
#pragma once

#include <string>
#include <vector>

#include "platform/win/WinTypes.h"

namespace kel::ui {

// One item of a menu as it is when shown. A presenter builds its menu from this
// alone: the text with its '&' mnemonic and '\t' shortcut part as stored, the
// command id, the state, and the submenu's items.
struct MenuItemSnapshot {
  UINT id = 0;  // the command id (0 for separators and submenus)
  std::u16string text;
  bool separator = false;
  bool grayed = false;   // MF_GRAYED or MF_DISABLED: shown, cannot be chosen
  bool checked = false;
  bool radio = false;    // a check shows as a radio mark
  bool isDefault = false;
  bool popup = false;    // has a submenu (in submenu)
  std::vector<MenuItemSnapshot> submenu;
};

// What TrackPopupMenu(Ex) asks the service to show.
struct PopupMenuRequest {
  HMENU menu = nullptr;
  std::vector<MenuItemSnapshot> items;
  UINT flags = 0;  // TPM_ flags as given (alignment, button, ...)
  POINT pt{};      // screen position
  HWND owner = nullptr;
  bool hasExclude = false;
  RECT exclude{};  // TPMPARAMS::rcExclude
};

class MenuService {
 public:
  virtual ~MenuService() = default;
  // Shows the menu modally and answers the chosen command id, 0 when the user chose
  // nothing. Called on the owner's thread.
  virtual UINT TrackPopup(const PopupMenuRequest& request) = 0;
};

// Without a screen: nothing is shown and nothing chosen.
class HeadlessMenuService : public MenuService {
 public:
  UINT TrackPopup(const PopupMenuRequest& request) override;
};

// Makes service the process-wide one (null: the headless service) and returns the
// previous one. The caller keeps the service alive while it is in force.
MenuService* SetMenuService(MenuService* service);
MenuService& GetMenuService();

// The menu's items as they are now (an invalid menu gives no items).
std::vector<MenuItemSnapshot> SnapshotMenu(HMENU menu);

}  // namespace kel::ui
