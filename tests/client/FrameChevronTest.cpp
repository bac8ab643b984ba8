// The client frame made narrower than its bars: the rebar's chevrons offer what the
// bands cut off (the toolbar's buttons with their states, the command bar's menus),
// and a chosen item runs its command.
#include <gtest/gtest.h>

#include <QTest>
#include <iterator>
#include <QWidget>
#include <string>
#include <vector>

#include "kelmirshare/controls/bars/ReBarEx.h"
#include "platform/qtui/Presenter.h"
#include "platform/win/controls/BarCtrls.h"
#include "platform/wtl/AtlCtrlw.h"
#include "tests/client/ClientViewsFixture.h"
#include "tests/support/RecordingMenuService.h"

namespace {

class FrameChevronTest : public kel::test::ClientViewsFixture {
 protected:
  void SetUp() override {
    ClientViewsFixture::SetUp();
    // The band widths an earlier frame of this process stored would change the layout.
    for (const char16_t* value : {u"ReBarLayout", u"BarSettings", u"WindowPosition"}) DeleteAppKey(u"Initial", value);
  }
  // The frame at the width, its bars laid out and its commands' states brought up to
  // date as after an idle moment.
  void Narrow(int width) {
    MoveWindow(Frame().m_hWnd, 0, 0, width, 500, TRUE);
    Pump();
    Frame().OnIdle();
  }
  UINT BandStyle(UINT id) {
    WTL::CReBarCtrl rebar(Frame().GetReBar());
    REBARBANDINFOW band{};
    band.cbSize = sizeof band;
    band.fMask = RBBIM_STYLE;
    rebar.GetBandInfo(rebar.IdToIndex(id), &band);
    return band.fStyle;
  }
  RECT Chevron(UINT id) {
    WTL::CReBarCtrl rebar(Frame().GetReBar());
    std::vector<kel::win::controls::ReBarBandView> bands;
    kel::win::controls::GetReBarView(rebar, &bands);
    // The view lists the shown bands in order; all of the frame's bands show here.
    const int index = rebar.IdToIndex(id);
    return index >= 0 && index < static_cast<int>(bands.size()) ? bands[static_cast<size_t>(index)].chevron : RECT{};
  }
  // The commands of the toolbar's buttons that lie whole inside its width.
  std::vector<int> ShownButtons() {
    HWND tb = Frame().GetToolBar();
    RECT client{};
    GetClientRect(tb, &client);
    std::vector<int> shown;
    const int n = static_cast<int>(SendMessageW(tb, TB_BUTTONCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      TBBUTTON b{};
      RECT rc{};
      SendMessageW(tb, TB_GETBUTTON, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&b));
      SendMessageW(tb, TB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&rc));
      if (!(b.fsStyle & BTNS_SEP) && !(b.fsState & TBSTATE_HIDDEN) && rc.right <= client.right) shown.push_back(b.idCommand);
    }
    return shown;
  }
  UINT CurrentView() {
    IViewContainerItem* view = Frame().GetMainView().GetCurrentViewPage();
    return view ? view->GetViewID() : 0;
  }
};

TEST_F(FrameChevronTest, TheToolbarsChevronOffersTheCutOffButtonsAsTheyAreAndRunsTheChosenOne) {
  OpenFixtureTheme();
  SendMessageW(Frame().m_hWnd, WM_COMMAND, 33207, 0);  // the folders list: back is possible, forward not
  Pump();
  ASSERT_EQ(CurrentView(), 33207u);
  for (UINT band : {static_cast<UINT>(CMainFrame::kCommandBand), static_cast<UINT>(CMainFrame::kToolbarBand)})
    EXPECT_TRUE(BandStyle(band) & RBBS_USECHEVRON) << band;

  Narrow(1040);
  EXPECT_EQ(Chevron(CMainFrame::kToolbarBand).right, 0) << "a wide frame shows every button";
  Narrow(200);
  EXPECT_EQ(ShownButtons(), (std::vector<int>{34137, 32795}));
  const RECT chevron = Chevron(CMainFrame::kToolbarBand);
  ASSERT_GT(chevron.right, chevron.left);
  EXPECT_EQ(chevron.right, 200);

  // Pressed with the mouse; the menu lists what the band cuts off.
  kel::test::RecordingMenuService menus;
  menus.Answer(33000);
  QWidget* bar = kel::qtui::WidgetOf(Frame().GetReBar());
  ASSERT_NE(bar, nullptr);
  bar->window()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(bar->window()));
  QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier,
                    QPoint((chevron.left + chevron.right) / 2, (chevron.top + chevron.bottom) / 2));
  Pump();
  ASSERT_EQ(menus.shown.size(), 1u);
  const auto& items = menus.shown[0].items;
  struct Expected {
    UINT id;  // 0: a separator
    const char16_t* text;
  } expected[] = {{32776, u"Back"},    {32777, u"Forward"}, {59395, u"Refresh"}, {33000, u"Theme Top"},
                  {0, nullptr},        {34098, u"Publish"}, {0, nullptr},        {34010, u"Print"},
                  {0, nullptr},        {32782, u"Search"}};
  ASSERT_EQ(items.size(), std::size(expected));
  HWND tb = Frame().GetToolBar();
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(items[i].separator, expected[i].id == 0);
    if (expected[i].id == 0) continue;
    EXPECT_EQ(items[i].id, expected[i].id);
    EXPECT_EQ(items[i].text, expected[i].text);
    // A command greyed on the toolbar is greyed in the menu, and only then.
    EXPECT_EQ(items[i].grayed, !SendMessageW(tb, TB_ISBUTTONENABLED, expected[i].id, 0));
  }
  EXPECT_FALSE(kel::test::FindItem(items, 32776)->grayed) << "back goes to the theme top";
  EXPECT_TRUE(kel::test::FindItem(items, 32777)->grayed) << "nothing to go forward to";
  Pump();
  EXPECT_EQ(CurrentView(), 33000u) << "the chosen command ran";
}

TEST_F(FrameChevronTest, TheCommandBarsChevronOffersTheCutOffMenusWhoseItemsRun) {
  OpenFixtureTheme();
  WTL::CReBarCtrl rebar(Frame().GetReBar());
  // Just wide enough for the first menu: the logo's band, the menu bar's gripper, the
  // first menu's button and the chevron.
  Narrow(1040);
  const int commandBand = rebar.IdToIndex(CMainFrame::kCommandBand);
  RECT logo{}, first{};
  rebar.GetRect(commandBand + 1, &logo);
  SendMessageW(GetDlgItem(rebar, 0xE802), TB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first));
  Narrow(static_cast<int>((logo.right - logo.left) + 10 + first.right + 14 + 2));
  const RECT chevron = Chevron(CMainFrame::kCommandBand);
  ASSERT_GT(chevron.right, chevron.left);
  kel::test::RecordingMenuService menus;
  menus.Answer(33207);  // View, Item Views, Folders
  SendMessageW(rebar, RB_PUSHCHEVRON, static_cast<WPARAM>(commandBand), 0);
  ASSERT_EQ(menus.shown.size(), 1u);
  std::vector<std::u16string> texts;
  for (const auto& item : menus.shown[0].items) {
    EXPECT_TRUE(item.popup) << "each cut-off menu opens as it does from the bar";
    texts.push_back(item.text);
  }
  EXPECT_EQ(texts, (std::vector<std::u16string>{u"&View", u"&Tools", u"&Help"}));
  EXPECT_NE(kel::test::FindItem(menus.shown[0].items, 33207), nullptr);
  Pump();
  EXPECT_EQ(CurrentView(), 33207u);
  // The bar's menus are lent, not given: they still open from the bar.
  HMENU menu = reinterpret_cast<HMENU>(SendMessageW(GetDlgItem(rebar, 0xE802), CBRM_GETMENU, 0, 0));
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(GetMenuItemCount(menu), 4);
  EXPECT_NE(GetSubMenu(menu, 1), nullptr);
  EXPECT_GT(GetMenuItemCount(GetSubMenu(menu, 1)), 3);
}

}  // namespace
