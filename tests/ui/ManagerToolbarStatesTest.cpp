// The manager frame's toolbar follows the frame's command states: after the idle
// update each button is greyed exactly when its command is (as its menu item is), so
// no enabled button does nothing. Printing the list works in the themes list with a
// report engine and in the item lists whose report kind has a template (the shipped
// "tasks" and "articles"); elsewhere (the calendar) its button is greyed.
#include <gtest/gtest.h>

#include "tests/datamanager/DataManTestUtil.h"

#include <algorithm>
#include <map>
#include <vector>

#include "kelmirshare/controls/lists/ThemesWnd.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/Menu.h"
#include "quandel/ManagerFrameWnd.h"
#include "quandel/ManagerPanes.h"
#include "quandel/ManagerProgram.h"
#include "quandel/QuandelBar.h"
#include "tests/datamanager/ArticleTestUtil.h"
#include "tests/ui/UiTestSupport.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

struct ToolbarReport : IThemesReport {
  std::vector<std::vector<long>> shown;
  bool HasTemplate() override { return true; }
  void Show(const std::vector<long>& ids, MManagerEx&) override { shown.push_back(ids); }
};

class ManagerToolbarStates : public ArticleTestBase {
 protected:
  void SetUp() override {
    ArticleTestBase::SetUp();
    ASSERT_TRUE(CreateManager());
    GetManager()->Open(CString::FromUtf8(m.path));
    // A theme that syncs with a server, so that syncing all themes is offered.
    kel::dao::Database& db = *GetManager()->GetDatabase()->GetDatabase();
    CString syncs;
    syncs.Format(u"UPDATE Themes SET Type=8, DoSync=1 WHERE ThemeID=%d",
                 static_cast<int>(kel::test::AddThemeRow(db, u"Team")));
    db.Execute(syncs);
    ASSERT_NE(frame.CreateFrame(), nullptr);
    mainWnd = frame.m_hWnd;
    KelmirShare::InitKelmirShareMainWnd(&mainWnd);
    MoveWindow(frame.m_hWnd, 0, 0, 1000, 700, TRUE);
    ShowWindow(frame.m_hWnd, SW_SHOWNORMAL);
    PumpUi();
    menu = LoadMenuW(GetShareBaseModule().GetResourceInstance(), MAKEINTRESOURCEW(131));
    ASSERT_NE(menu, nullptr);
  }
  void TearDown() override {
    CThemesWndBase::SetReport(nullptr);
    if (menu) DestroyMenu(menu);
    if (IsWindow(frame.m_hWnd)) DestroyWindow(frame.m_hWnd);
    KelmirShare::InitKelmirShareMainWnd(nullptr);
    ReleaseManager();
  }
  // The toolbar's buttons (no separators) and whether each is enabled.
  std::map<int, bool> Buttons() {
    std::map<int, bool> buttons;
    HWND toolbar = frame.GetToolBar();
    const int count = static_cast<int>(SendMessageW(toolbar, TB_BUTTONCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      TBBUTTON button{};
      SendMessageW(toolbar, TB_GETBUTTON, i, reinterpret_cast<LPARAM>(&button));
      if (button.fsStyle & BTNS_SEP) continue;
      const LRESULT state = SendMessageW(toolbar, TB_GETSTATE, button.idCommand, 0);
      buttons[button.idCommand] = (state & TBSTATE_ENABLED) != 0;
    }
    return buttons;
  }
  // Whether the frame's menu shows the command greyed (-1: the menu has no such item),
  // as a popup shows it when it opens.
  int MenuGreyed(int id) {
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
      HMENU popup = GetSubMenu(menu, i);
      SendMessageW(frame.m_hWnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), i);
      const UINT state = GetMenuState(popup, static_cast<UINT>(id), MF_BYCOMMAND);
      if (state != static_cast<UINT>(-1)) return (state & MF_GRAYED) != 0;
    }
    return -1;
  }

  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::ScopedMessageBoxService useBoxes{&boxes};
  HWND mainWnd = nullptr;
  CManagerFrame frame;
  HMENU menu = nullptr;
  ToolbarReport report;
};

TEST_F(ManagerToolbarStates, EachButtonIsGreyedExactlyWhenItsCommandIs) {
  constexpr int kPrint = CThemesWndBase::ID_PRINT;
  struct Case {
    const char* state;
    MPageParms page;
    bool reportEngine;
    std::vector<int> greyed;
  };
  const MPageParms themes(CManagerViewContainer::kThemesView);
  const Case cases[] = {
      {"the themes list with a report engine", themes, true, {}},
      {"the themes list without a report engine", themes, false, {kPrint}},
      {"the tasks list, printed with its template", CQuandelBar::PageOf(CQuandelBar::kTasksItem, 1363), false, {}},
      {"the messages list, printed as articles", CQuandelBar::PageOf(CQuandelBar::kMessagesItem, 1369), false, {}},
      {"the calendar, which does not print", MPageParms(CManagerCalendarView::kViewId), true, {kPrint}},
      {"back in the themes list", themes, true, {}},
  };
  const std::vector<int> expectedButtons = {57600, 34013, 32774, 59395, 34010, 34249, 34250, 34251, 34252};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    CThemesWndBase::SetReport(c.reportEngine ? &report : nullptr);
    CManagerViewContainer& view = frame.GetViewContainer();
    view.OpenView(c.page);
    ASSERT_NE(view.CurrentView(), nullptr);
    ASSERT_EQ(view.CurrentView()->GetViewID(), c.page.GetViewID());
    frame.OnIdle();
    const std::map<int, bool> buttons = Buttons();
    std::vector<int> ids;
    for (const auto& [id, enabled] : buttons) ids.push_back(id);
    std::vector<int> sorted = expectedButtons;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(ids, sorted);
    for (const auto& [id, enabled] : buttons) {
      SCOPED_TRACE(id);
      const bool greyed = std::find(c.greyed.begin(), c.greyed.end(), id) != c.greyed.end();
      EXPECT_EQ(enabled, !greyed);
      EXPECT_EQ((frame.UIGetState(id) & UPDUI_DISABLED) != 0, greyed) << "the command's state";
      const int inMenu = MenuGreyed(id);
      if (inMenu >= 0) { EXPECT_EQ(inMenu != 0, greyed) << "the menu item's state"; }
    }
  }
  // Enabled, the print button prints the listed themes.
  report.shown.clear();
  SendMessageW(frame.m_hWnd, WM_COMMAND, kPrint, 0);
  EXPECT_EQ(report.shown.size(), 1u);
}

}  // namespace
}  // namespace kel::test
