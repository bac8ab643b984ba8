// The background manager's frame made narrow: its menu bar and toolbar bands end in
// chevrons (pictured against tests/fixtures/ui/goldens/manager_rebar_chevron.png;
// KELMIR_UPDATE_GOLDENS=1 writes it), and the toolbar's chevron offers the buttons
// the band cuts off, greyed as they are on the bar.
#include <gtest/gtest.h>

#include <QImage>
#include <memory>
#include <string>
#include <vector>

#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "platform/win/controls/BarCtrls.h"
#include "platform/wtl/BarWrappers.h"
#include "quandel/ManagerFrameWnd.h"
#include "quandel/ManagerProgram.h"
#include "tests/datamanager/DataManTestUtil.h"
#include "tests/support/RecordingMenuService.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"

namespace {

constexpr UINT kRebarId = 59392;

class ManagerChevronTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreateManager());
    GetManager()->Open(CString::FromUtf8(kel::test::NewDatabaseFile("managerchevron")));
    // A theme that syncs with a server, so that syncing all themes is offered.
    kel::dao::Database& db = *GetManager()->GetDatabase()->GetDatabase();
    CString syncs;
    syncs.Format(u"UPDATE Themes SET Type=8, DoSync=1 WHERE ThemeID=%d",
                 static_cast<int>(kel::test::AddThemeRow(db, u"Team")));
    db.Execute(syncs);
    for (const char16_t* value : {u"QuandelBarSettings", u"QuandelReBarLayout"}) DeleteAppKey(u"Initial", value);
    frame = std::make_unique<CManagerFrame>();
    ASSERT_NE(frame->CreateFrame(), nullptr);
    rebar = GetDlgItem(frame->m_hWnd, kRebarId);
    ASSERT_NE(rebar.m_hWnd, nullptr);
  }
  void TearDown() override {
    if (frame && IsWindow(frame->m_hWnd)) DestroyWindow(frame->m_hWnd);
    frame.reset();
    ReleaseManager();
  }
  // The index of the band holding the window.
  int BandOf(HWND child) {
    for (UINT i = 0; i < rebar.GetBandCount(); ++i) {
      REBARBANDINFOW band{};
      band.cbSize = sizeof band;
      band.fMask = RBBIM_CHILD | RBBIM_STYLE;
      rebar.GetBandInfo(static_cast<int>(i), &band);
      if (band.hwndChild == child) {
        style = band.fStyle;
        return static_cast<int>(i);
      }
    }
    return -1;
  }
  std::unique_ptr<CManagerFrame> frame;
  WTL::CReBarCtrl rebar;
  UINT style = 0;
};

TEST_F(ManagerChevronTest, ANarrowFramesBandsEndInChevronsThatOfferTheCutOffButtons) {
  const int toolBand = BandOf(frame->GetToolBar());
  ASSERT_GE(toolBand, 0);
  EXPECT_TRUE(style & RBBS_USECHEVRON);
  ASSERT_GE(BandOf(GetDlgItem(rebar, 0xE802)), 0);
  EXPECT_TRUE(style & RBBS_USECHEVRON) << "the menu bar's band";

  MoveWindow(frame->m_hWnd, 0, 0, 150, 300, FALSE);
  ShowWindow(frame->m_hWnd, SW_SHOWNORMAL);
  SetFocus(nullptr);
  kel::test::ExpectMatchesGolden(kel::test::GrabWindow(rebar), "goldens/manager_rebar_chevron.png");

  // A button greyed on the bar is greyed in the menu; what the band shows is not in it.
  SendMessageW(frame->GetToolBar(), TB_ENABLEBUTTON, 34010, FALSE);
  kel::test::RecordingMenuService menus;
  SendMessageW(rebar, RB_PUSHCHEVRON, static_cast<WPARAM>(toolBand), 0);
  ASSERT_EQ(menus.shown.size(), 1u);
  struct Line {
    UINT id;
    std::u16string text;
    bool separator, grayed;
    bool operator==(const Line&) const = default;
  };
  std::vector<Line> lines;
  for (const auto& item : menus.shown[0].items) lines.push_back({item.id, item.text, item.separator, item.grayed});
  const std::vector<Line> expected = {{34013, u"Join", false, false},
                                      {32774, u"Sync All", false, false},
                                      {0, u"", true, false},
                                      {59395, u"Refresh", false, false},
                                      {34010, u"Print", false, true}};
  EXPECT_EQ(lines, expected);
}

}  // namespace
