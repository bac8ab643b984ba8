// A frame's menu bar (its command bar) on a real X server, worked as a person works
// it: a menu opened by a click on its title (or by keys), what its popup shows read
// back from the screen's own menu (texts, greyed and checked marks, submenus and where
// each item lies), an item chosen by clicks (resting on each submenu until it opens),
// and Escape to close. The pointer and the keys are xdotool's, from a thread of their
// own, while the GUI thread runs the program's loop and the menu's.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/Window.h"

namespace kel::xtest {

// One item as the popup shows it.
struct ShownMenuItem {
  std::u16string text;  // as shown: its '&' mnemonic and "\t" key text included
  UINT id = 0;          // the command; 0 for a separator and for a submenu's item
  bool separator = false;
  bool enabled = false;
  bool checked = false;
  bool popup = false;                  // it opens a submenu ...
  std::vector<ShownMenuItem> submenu;  // ... showing these
  POINT at{-1, -1};                    // its middle on the screen while its menu is open
};

// Every command item of the items, submenus included, with the path of titles to it.
struct ShownCommand {
  const ShownMenuItem* item;
  std::u16string path;  // "File > New > &Event": the titles as shown, '&' dropped
};
std::vector<ShownCommand> CommandsShown(const std::vector<ShownMenuItem>& items, const std::u16string& menu);

class MenuBarOnScreen {
 public:
  // What is handed the popup's items while it is open, on the GUI thread (so that the
  // frame's state read there is the state at that moment).
  using Look = std::function<void(const std::vector<ShownMenuItem>&)>;

  explicit MenuBarOnScreen(HWND commandBar) : m_bar(commandBar) {}

  int MenuCount() const;
  // A menu's title as the bar shows it, '&' dropped.
  std::u16string MenuTitle(int menu) const;

  // Opens the menu by a click on its title, hands what its popup shows to look, and
  // closes it with Escape. False (with the reason in Problem) when no popup showed or
  // it stayed open.
  bool LookAt(int menu, const Look& look);
  // The same for a popup the keys open ("alt+f"; "F10 Down"): false when none opens.
  bool LookAtKeys(const std::vector<std::string>& keys, const Look& look);
  // Opens the menu by a click on its title and clicks the item of the command, first
  // resting on the submenus that lead to it. True once the click closed the menu: the
  // command then reaches the frame as the program's loop goes on (a dialog it opens
  // runs its loop before this returns, as when a person clicks). False (the menu
  // closed with Escape) when the command does not show or its click left the menu open.
  bool Choose(int menu, UINT command);
  // The same for the popup a click at a point of the screen opens (a toolbar button's
  // drop-down arrow), whichever window owns it.
  bool ChooseAt(POINT opener, UINT command);
  // The context menu a right click at a point of the screen opens: what it shows
  // handed to look (then Escape), or the command's item clicked.
  bool LookAtContextMenu(POINT at, const Look& look);
  bool ChooseFromContextMenu(POINT at, UINT command);

  // Why the last call failed ("" after a success).
  const std::string& Problem() const { return m_problem; }

 private:
  bool Run(const std::function<bool()>& open, const Look& look, UINT command);
  POINT TitlePoint(int menu) const;

  HWND m_bar;
  std::string m_problem;
};

// The index of the bar's menu with the title, as the bar shows it ('&' dropped); -1
// when there is none.
inline int MenuTitled(const MenuBarOnScreen& bar, const char16_t* title) {
  for (int menu = 0; menu < bar.MenuCount(); ++menu)
    if (bar.MenuTitle(menu) == title) return menu;
  return -1;
}

// The top-level windows that show on the screen while it lives (menus, tooltips and the
// windows showing as it starts aside): each one's title is noted as it shows, then it is
// closed as a person closes it: Escape once it has the keyboard, and its close box (the
// window manager's close) when Escape leaves it open. It watches from a timer of the
// toolkit's loop, which also runs inside a modal window's loop.
class WindowsShown {
 public:
  WindowsShown();
  ~WindowsShown();
  WindowsShown(const WindowsShown&) = delete;
  WindowsShown& operator=(const WindowsShown&) = delete;

  // The titles of the windows shown so far, in the order they showed.
  const std::vector<std::u16string>& Titles() const;
  // Titles of those that Escape left open (closed by their close box).
  const std::vector<std::u16string>& ClosedByCloseBox() const;
  // Whether every window it saw is closed again.
  bool AllClosed() const;
  // Forgets the windows seen: those showing now are left alone from here on.
  void Clear();
  // The windows shown from here on are left to close by themselves (a progress window
  // that Escape would cancel), until Clear.
  void LetFinish();
  // The windows shown from here on are answered with this key in place of Escape
  // ("Return": their default button), until Clear; the close box still follows.
  void AnswerWith(const std::string& key);

 private:
  struct State;
  std::unique_ptr<State> m;
};

}  // namespace kel::xtest
