// The frame's menus by keyboard on a real X server: the command bar's mnemonics with
// Alt, Alt alone or F10 to the bar, the arrows, Enter and Escape; a group box with a
// menu's mnemonic in its title leaves it to the menu bar.
#include <gtest/gtest.h>

#include "platform/win/controls/BasicControls.h"
#include "platform/wtl/AtlCtrlw.h"
#include "tests/xserver/XServer.h"

namespace {

using namespace kel::xtest;

struct MenuHeard {
  std::vector<HMENU> popups;  // WM_INITMENUPOPUP, in order
  std::vector<UINT> commands;
  int menuLoops = 0;  // WM_EXITMENULOOP
};
MenuHeard g_menuHeard;

LRESULT CALLBACK FrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITMENUPOPUP: g_menuHeard.popups.push_back(reinterpret_cast<HMENU>(wParam)); break;
    case WM_EXITMENULOOP: ++g_menuHeard.menuLoops; break;
    case WM_COMMAND:
      if (lParam == 0) g_menuHeard.commands.push_back(LOWORD(wParam));
      break;
    default: break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

HMENU MakeMenu() {
  HMENU bar = CreateMenu();
  struct Popup {
    const char16_t* text;
    std::vector<std::pair<UINT, const char16_t*>> items;
  };
  for (const Popup& p : {Popup{u"&File", {{101, u"&New"}, {102, u"&Open"}}}, Popup{u"&View", {{111, u"&Large"}}},
                         Popup{u"&Help", {{121, u"&About"}}}}) {
    HMENU sub = CreatePopupMenu();
    for (auto& [id, text] : p.items) AppendMenuW(sub, MF_STRING, id, text);
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), p.text);
  }
  return bar;
}

struct MenuKeysCase {
  const char* name;
  std::vector<std::vector<std::string>> steps;
  int popup;      // the menu whose popup opened first (-1: none)
  UINT command;   // the command chosen (0: none)
  const char16_t* typedAfter;  // what typing after the steps puts into the focused edit
};

std::vector<std::string> Key(const char* k) { return {"xdotool", "key", k}; }
std::vector<std::string> Wait() { return {"sleep", "0.4"}; }

using MenusOnScreen = ScreenTest;

TEST_F(MenusOnScreen, TheCommandBarsMenusOpenAndChooseByKeyboard) {
  RegisterTestClass(u"KelXMenuFrame", FrameProc);
  const MenuKeysCase cases[] = {
      {"Alt+F opens File and Escape closes it", {Key("alt+f"), Wait(), Key("Escape"), Wait()}, 0, 0, u"ok"},
      {"Alt+V, Down and Enter choose in View", {Key("alt+v"), Wait(), Key("Down"), Key("Return"), Wait()}, 1, 111,
       u"ok"},
      {"F10, Right and Down open View", {Key("F10"), Key("Right"), Key("Down"), Wait(), Key("Down"), Key("Return"), Wait()},
       1, 111, u"ok"},
      {"F10 with Left goes round to Help", {Key("F10"), Key("Left"), Key("Return"), Wait(), Key("Escape"), Wait()}, 2, 0,
       u"ok"},
      {"Alt alone, then a mnemonic", {Key("alt"), Key("h"), Wait(), Key("Escape"), Wait()}, 2, 0, u"ok"},
      {"F10 and Escape leave the bar to the typing", {Key("F10"), Key("Escape")}, -1, 0, u"ok"},
      {"Alt with a letter of no menu opens none", {Key("alt+q"), Wait()}, -1, 0, u"ok"},
  };
  for (const MenuKeysCase& c : cases) {
    SCOPED_TRACE(c.name);
    HWND frame = CreateWindowExW(0, u"KelXMenuFrame", u"menus", WS_OVERLAPPEDWINDOW, 40, 40, 500, 300, nullptr,
                                 nullptr, nullptr, nullptr);
    WTL::CCommandBarCtrl bar;
    bar.Create(frame, RECT{0, 0, 480, 24});
    HMENU menu = MakeMenu();
    bar.AttachMenu(menu);
    HWND edit = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 40, 200, 24, frame, nullptr,
                                nullptr, nullptr);
    // A group box whose title has the View menu's mnemonic, with a check box in it: the
    // box's title does not take Alt+V from the menu bar.
    CreateWindowExW(0, u"Button", u"&View options", WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 10, 80, 240, 80, frame, nullptr,
                    nullptr, nullptr);
    CreateWindowExW(0, u"Button", u"&Large", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 20, 110, 200, 24, frame,
                    nullptr, nullptr, nullptr);
    ShowWindow(frame, SW_SHOWNORMAL);
    SetFocus(edit);
    ASSERT_TRUE(Settled(frame));
    g_menuHeard = MenuHeard{};
    {
      ToolScript script(c.steps);
      PumpUntil([&] { return script.Done(); }, 10000);
      Pump(200);
    }
    if (c.popup < 0) {
      EXPECT_TRUE(g_menuHeard.popups.empty());
    } else {
      ASSERT_FALSE(g_menuHeard.popups.empty());
      EXPECT_EQ(g_menuHeard.popups.front(), GetSubMenu(menu, c.popup));
      EXPECT_EQ(g_menuHeard.menuLoops, 1) << "the menu closed";
    }
    EXPECT_EQ(g_menuHeard.commands, c.command ? std::vector<UINT>{c.command} : std::vector<UINT>{});
    EXPECT_EQ(GetFocus(), edit) << "the keyboard is back where it was";
    Tool({"xdotool", "type", "--delay", "20", "ok"});
    PumpUntil([&] { return TextOf(edit) == c.typedAfter; }, 2000);
    EXPECT_EQ(TextOf(edit), c.typedAfter);
    DestroyWindow(frame);
    DestroyMenu(menu);
  }
}

}  // namespace
