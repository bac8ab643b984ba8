// Context menus: loaded by id from the resource library, shown through the menu
// service at a position kept on a monitor.
#include <gtest/gtest.h>

#include <vector>

#include "kelmirshare/controls/views/PopupMenu.h"
#include "platform/win/Window.h"
#include "platform/win/Window.h"
#include "tests/support/RecordingMenuService.h"

namespace {

using kel::test::FindItem;
using kel::test::RecordingMenuService;

constexpr UINT kPreviewMenu = 319;

// Two monitors side by side; panels take the bottom 40 pixels of the first and the
// left 30 of the second.
class Monitors {
 public:
  Monitors() {
    kel::win::SetMonitors({{RECT{0, 0, 800, 600}, RECT{0, 0, 800, 560}, true},
                           {RECT{800, 100, 1440, 580}, RECT{830, 100, 1440, 580}, false}});
  }
  ~Monitors() { kel::win::SetMonitors({}); }
};

class Owner {
 public:
  Owner() {
    static const ATOM atom = [] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = DefWindowProcW;
      wc.lpszClassName = u"KelPopupOwner";
      return RegisterClassExW(&wc);
    }();
    EXPECT_NE(atom, 0);
    hwnd = CreateWindowExW(0, u"KelPopupOwner", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  }
  ~Owner() { DestroyWindow(hwnd); }
  std::vector<UINT> Commands() {
    std::vector<UINT> ids;
    MSG m;
    while (PeekMessageW(&m, hwnd, 0, 0, PM_REMOVE))
      if (m.message == WM_COMMAND) ids.push_back(LOWORD(m.wParam));
    return ids;
  }
  HWND hwnd;
};

TEST(FitPopupPosToMonitor, MovesOnlyPointsOutsideEveryMonitorIntoTheNearestWorkArea) {
  Monitors monitors;
  struct Case {
    int x, y, expected;
  } cases[] = {
      {100, 100, 100},    // on the first monitor
      {799, 590, 799},    // on it, in its panel: left as it is
      {-50, 70, 0},       // left of every monitor: the first's work area starts at 0
      {-50, 5000, 0},     // nearest is still the first
      {2000, 300, 1440},  // right of the second: its work area's right edge
      {810, 50, 800},     // above the second but nearer to the first: its right edge
      {1000, 50, 1000},   // above the second, within its work area's width
      {810, 585, 830},    // below the second, left of its work area (its panel)
  };
  for (const Case& c : cases) EXPECT_EQ(FitPopupPosToMonitor(c.x, c.y), c.expected) << c.x << "," << c.y;
}

TEST(FitPopupPosToMonitor, WithoutADisplayKeepsPointsOnTheOneDefaultScreen) {
  kel::win::SetMonitors({});
  EXPECT_EQ(FitPopupPosToMonitor(100, 70), 100);
  EXPECT_EQ(FitPopupPosToMonitor(-50, 70), 0);
  EXPECT_EQ(FitPopupPosToMonitor(5000, 70), 1024);
}

TEST(PopupMenu, LoadsTheMenuAndShowsItsFirstSubmenu) {
  RecordingMenuService service;
  Monitors monitors;
  Owner owner;
  CPopupMenu menu(kPreviewMenu);
  ASSERT_NE(menu.m_hMenu, nullptr);
  ASSERT_NE(menu.m_hPopup, nullptr);
  EXPECT_EQ(menu.m_hPopup, GetSubMenu(menu.m_hMenu, 0));

  service.Answer(57642);
  EXPECT_EQ(menu.Track(TPM_RIGHTBUTTON | TPM_RETURNCMD, -50, 70, owner.hwnd), 57642);
  ASSERT_EQ(service.shown.size(), 1u);
  const kel::ui::PopupMenuRequest& shown = service.shown[0];
  EXPECT_EQ(shown.menu, menu.m_hPopup);
  EXPECT_EQ(shown.pt.x, 0) << "moved onto the nearest monitor";
  EXPECT_EQ(shown.pt.y, 70) << "y stays as given";
  EXPECT_FALSE(shown.hasExclude);
  for (UINT id : {57634u, 57642u, 34140u}) EXPECT_NE(FindItem(shown.items, id), nullptr) << id;

  // Without TPM_RETURNCMD the command goes to the owner; an exclusion rectangle
  // reaches the menu.
  service.Answer(34140);
  RECT exclude{10, 20, 30, 40};
  EXPECT_TRUE(menu.Track(TPM_RIGHTBUTTON, 100, 100, owner.hwnd, &exclude));
  EXPECT_EQ(owner.Commands(), std::vector<UINT>{34140});
  EXPECT_TRUE(service.shown[1].hasExclude);
  EXPECT_EQ(service.shown[1].exclude.bottom, 40);
  EXPECT_EQ(service.shown[1].pt.x, 100);
}

TEST(PopupMenu, TheCallersChangesShowAndGreyedCommandsCannotBeChosen) {
  RecordingMenuService service;
  Owner owner;
  CPopupMenu menu(kPreviewMenu);
  EnableMenuItem(menu, 57634, MF_BYCOMMAND | MF_GRAYED);
  DeleteMenu(menu, 34140, MF_BYCOMMAND);
  service.Answer(57634);
  EXPECT_EQ(menu.Track(TPM_RETURNCMD, 0, 0, owner.hwnd), 0);
  const auto& items = service.shown.at(0).items;
  ASSERT_NE(FindItem(items, 57634), nullptr);
  EXPECT_TRUE(FindItem(items, 57634)->grayed);
  EXPECT_FALSE(FindItem(items, 57642)->grayed);
  EXPECT_EQ(FindItem(items, 34140), nullptr);
}

TEST(PopupMenu, AnUnknownMenuGivesNoMenuAndShowsNothing) {
  RecordingMenuService service;
  Owner owner;
  CPopupMenu menu(64999);
  EXPECT_EQ(menu.m_hMenu, nullptr);
  EXPECT_EQ(menu.m_hPopup, nullptr);
  EXPECT_EQ(menu.Track(TPM_RETURNCMD, 0, 0, owner.hwnd), 0);
  EXPECT_TRUE(service.shown.empty());
}

TEST(PopupMenu, TheLoadedMenuGoesWithTheObject) {
  HMENU loaded, popup;
  {
    CPopupMenu menu(kPreviewMenu);
    loaded = menu.m_hMenu;
    popup = menu.m_hPopup;
    EXPECT_TRUE(IsMenu(loaded));
  }
  EXPECT_FALSE(IsMenu(loaded));
  EXPECT_FALSE(IsMenu(popup));
}

}  // namespace
