// The main view's lower area (context tree and preview) as the user switches it with
// its command and moves between pages: each view keeps its own height and whether the
// area is shown, the command's check mark follows, and Back brings the view's state.
#include "tests/client/ClientViewsFixture.h"

#include "kelmirshare/services/KelmirOptions.h"

namespace kel::test {
namespace {

class LowerAreaTest : public ClientViewsFixture {
 protected:
  static constexpr UINT kToggle = CMainView::kTogglePreview;
  static constexpr UINT kTopPage = CMainView::kThemeTopView;
  static constexpr UINT kRecent = 33049;
  static constexpr UINT kBack = 32776;

  CMainView& View() { return Frame().GetMainView(); }
  UINT CurrentView() {
    IViewContainerItem* view = View().GetCurrentViewPage();
    return view ? view->GetViewID() : 0;
  }
  void Command(UINT id) {
    ::SendMessageW(Frame().m_hWnd, WM_COMMAND, id, 0);
    Pump();
  }
  bool Checked() { return (Frame().UIGetState(static_cast<int>(kToggle)) & UPDUI_CHECKED) != 0; }
  long Stored(UINT view) { return CKelmirOptions().GetShowPreview(view, 0); }
};

TEST_F(LowerAreaTest, EachViewKeepsItsLowerAreaAndTheCommandShowsWhetherItIsThere) {
  OpenFixtureTheme();
  Pump();
  ASSERT_EQ(CurrentView(), kTopPage);
  ASSERT_TRUE(View().IsPreviewShown()) << "a view without a stored height shows the area";
  EXPECT_EQ(View().PreviewHeight(), CMainView::kDefaultPreview);
  EXPECT_TRUE(Checked());

  // Hiding it on the top page: the mark goes, the top page keeps it hidden at its height.
  Command(kToggle);
  EXPECT_FALSE(View().IsPreviewShown());
  EXPECT_FALSE(Checked());
  EXPECT_EQ(Stored(kTopPage), -CMainView::kDefaultPreview);

  // Another view comes with its own area (shown), then is given a taller one.
  Command(kRecent);
  ASSERT_EQ(CurrentView(), kRecent);
  EXPECT_TRUE(View().IsPreviewShown());
  EXPECT_TRUE(Checked());
  View().ShowPreview(220);

  // Back on the top page: hidden as it was left; the other view kept its height.
  Command(kBack);
  ASSERT_EQ(CurrentView(), kTopPage);
  EXPECT_FALSE(View().IsPreviewShown());
  EXPECT_FALSE(Checked());
  EXPECT_EQ(Stored(kRecent), 220);

  // Shown again at the height it had, and kept so.
  Command(kToggle);
  EXPECT_TRUE(View().IsPreviewShown());
  EXPECT_TRUE(Checked());
  EXPECT_EQ(View().PreviewHeight(), CMainView::kDefaultPreview);
  EXPECT_EQ(Stored(kTopPage), CMainView::kDefaultPreview);

  Command(kRecent);
  EXPECT_EQ(View().PreviewHeight(), 220);
}

// A height stored hidden opens hidden, and the command shows it at that height.
TEST_F(LowerAreaTest, AViewStoredHiddenOpensHiddenAndShowsAtItsHeight) {
  CKelmirOptions().SetShowPreview(kRecent, -180);
  OpenFixtureTheme();
  Pump();
  Command(kRecent);
  ASSERT_EQ(CurrentView(), kRecent);
  EXPECT_FALSE(View().IsPreviewShown());
  EXPECT_FALSE(Checked());
  Command(kToggle);
  EXPECT_TRUE(View().IsPreviewShown());
  EXPECT_EQ(View().PreviewHeight(), 180);
  EXPECT_EQ(Stored(kRecent), 180);
}

}  // namespace
}  // namespace kel::test
