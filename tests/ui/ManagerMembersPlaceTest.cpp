// The members pane's place in the manager's frame: the right column of the view
// container, shown or hidden by the sign of "QuandelRightSplitter" and by 34235/34219,
// at least 180 pixels wide, its width stored back unchanged; presence news (1531)
// sent to the frame reach the pane.
#include <gtest/gtest.h>

#include "kelmirshare/foundation/AppSettings.h"
#include "quandel/ManagerFrameWnd.h"
#include "quandel/ManagerProgram.h"
#include "quandel/MembersPane.h"
#include "quandel/ThemeShortcutsWnd.h"

namespace {

// The window's own flag: the frame itself stays hidden in these tests.
bool PlaceVisible(HWND hwnd) { return (GetWindowLongW(hwnd, GWL_STYLE) & WS_VISIBLE) != 0; }

// Each test starts from a stored splitter value and a new frame. The value lives in the
// application settings, outside the fixture, so what one test leaves there would set the layout of
// the next.
class ManagerMembersPlace : public ::testing::Test {
 protected:
  void TearDown() override {
    // CloseAndRead may already have destroyed the window and reset the frame, hence both checks;
    // the window goes before the object that serves it.
    if (frame && IsWindow(frame->m_hWnd)) DestroyWindow(frame->m_hWnd);
    frame.reset();
    // Puts back a hidden pane at the minimum width, whatever the test stored or closing the frame
    // wrote.
    WriteAppLong(u"Initial", u"QuandelRightSplitter", -180);
  }
  // The value has to be stored before the frame is created, because the pane takes its width and
  // visibility from it. The returned reference points into the frame and dies with CloseAndRead,
  // so a test that opens again has to fetch the container anew.
  CManagerViewContainer& Open(LONG stored) {
    WriteAppLong(u"Initial", u"QuandelRightSplitter", stored);
    frame = std::make_unique<CManagerFrame>();
    // EXPECT rather than ASSERT: a fatal assertion returns without a value, which this non-void
    // function cannot do.
    EXPECT_NE(frame->CreateFrame(), nullptr);
    MoveWindow(frame->m_hWnd, 0, 0, 800, 500, TRUE);
    return frame->GetViewContainer();
  }
  int PaneWidth() {
    RECT rc{};
    GetWindowRect(frame->GetViewContainer().GetMembersPaneWnd(), &rc);
    return rc.right - rc.left;
  }
  int ViewWidth() {
    RECT rc{};
    GetWindowRect(frame->GetViewContainer().GetCurrentViewWnd(), &rc);
    return rc.right - rc.left;
  }
  int SplitWidth() {
    RECT rc{};
    GetClientRect(frame->GetViewContainer().Splitter().m_hWnd, &rc);
    return rc.right;
  }
  // Destroying the window is what stores the width, so the read comes after it. The default 0
  // matches no expected width, so a value never written fails the test.
  LONG CloseAndRead() {
    DestroyWindow(frame->m_hWnd);
    frame.reset();
    return ReadAppLong(u"Initial", u"QuandelRightSplitter", 0);
  }
  std::unique_ptr<CManagerFrame> frame;
};

TEST_F(ManagerMembersPlace, TheStoredSignHidesThePaneAndTheCommandsShowAndHideIt) {
  // The sign hides the pane and the magnitude stays its width: -250 opens hidden, and 34235 later
  // shows it 250 pixels wide.
  CManagerViewContainer& view = Open(-250);
  ASSERT_NE(view.GetMembersPaneWnd(), nullptr);
  EXPECT_FALSE(view.MembersPaneShown());
  EXPECT_FALSE(PlaceVisible(view.GetMembersPaneWnd()));
  EXPECT_EQ(ViewWidth(), SplitWidth()) << "the view has the whole width";

  SendMessageW(frame->m_hWnd, WM_COMMAND, 34235, 0);
  EXPECT_TRUE(view.MembersPaneShown());
  EXPECT_TRUE(PlaceVisible(view.GetMembersPaneWnd()));
  EXPECT_EQ(PaneWidth(), 250);
  // Strictly less, since the splitter bar between the view and the pane takes some pixels too.
  EXPECT_LT(ViewWidth(), SplitWidth() - 250);
  EXPECT_TRUE(frame->UIGetState(34235) & UPDUI_CHECKED);

  SendMessageW(frame->m_hWnd, WM_COMMAND, 34219, 0);
  EXPECT_FALSE(view.MembersPaneShown());
  EXPECT_FALSE(PlaceVisible(view.GetMembersPaneWnd()));
  EXPECT_FALSE(frame->UIGetState(34235) & UPDUI_CHECKED);
  EXPECT_EQ(CloseAndRead(), -250) << "hidden, the width kept";
}

TEST_F(ManagerMembersPlace, AShownPaneKeepsItsWidthAcrossStartsAndANarrowOneIsWidened) {
  Open(260);
  EXPECT_TRUE(frame->GetViewContainer().MembersPaneShown());
  EXPECT_EQ(PaneWidth(), 260);
  EXPECT_EQ(CloseAndRead(), 260) << "the same width again, not the bar's width less";

  Open(50);
  EXPECT_TRUE(frame->GetViewContainer().MembersPaneShown());
  EXPECT_EQ(PaneWidth(), 180);
  EXPECT_EQ(CloseAndRead(), 180);

  // The minimum applies to the magnitude and the sign survives: -50 comes back as -180, still
  // hidden.
  Open(-50);
  EXPECT_FALSE(frame->GetViewContainer().MembersPaneShown());
  EXPECT_EQ(CloseAndRead(), -180);
}

TEST_F(ManagerMembersPlace, APresenceNoticeSentToTheFrameReplacesThePanesControls) {
  CManagerViewContainer& view = Open(200);
  HWND dialog = view.GetMembersDialog();
  ASSERT_NE(dialog, nullptr);
  const char16_t notice[] = u"The presence server is not reachable.";
  // The message carries a bare pointer to the local array; SendMessageW returns only after the
  // frame has handled it, so the text outlives its use.
  SendMessageW(frame->m_hWnd, 1531, reinterpret_cast<WPARAM>(notice), 0);
  EXPECT_TRUE(GetWindowLongW(GetDlgItem(dialog, CMembersPane::kNotice), GWL_STYLE) & WS_VISIBLE);
  EXPECT_FALSE(GetWindowLongW(GetDlgItem(dialog, CMembersPane::kList), GWL_STYLE) & WS_VISIBLE);
  char16_t text[128] = {};
  GetDlgItemTextW(dialog, CMembersPane::kNotice, text, 128);
  EXPECT_EQ(CString(text), CString(notice));
  // A null text ends the notice and hides its control again.
  SendMessageW(frame->m_hWnd, 1531, 0, 0);
  EXPECT_FALSE(GetWindowLongW(GetDlgItem(dialog, CMembersPane::kNotice), GWL_STYLE) & WS_VISIBLE);
}

TEST_F(ManagerMembersPlace, AnotherViewIdReplacesTheViewBesideThePane) {
  CManagerViewContainer& view = Open(200);
  EXPECT_EQ(view.GetCurrentViewId(), CManagerViewContainer::kThemesView);
  MPageParms page(CThemeShortcutsWnd::kViewId);
  page[u"FldId"] = 12;
  ASSERT_TRUE(view.OpenView(page));
  EXPECT_EQ(view.GetCurrentViewId(), CThemeShortcutsWnd::kViewId);
  ASSERT_NE(dynamic_cast<CThemeShortcutsWnd*>(view.GetThemesWnd()), nullptr);
  // The splitter keeps the host as its left pane; changing the view replaces only the child inside
  // the host, so the layout around it stays.
  EXPECT_EQ(view.Splitter().GetSplitterPane(SPLIT_PANE_LEFT), view.Host().m_hWnd);
  EXPECT_EQ(GetParent(view.GetCurrentViewWnd()), view.Host().m_hWnd) << "the view lives in the view host";
  EXPECT_TRUE(view.MembersPaneShown());
  EXPECT_FALSE(view.OpenView(33999)) << "an id without a view";
  // A refused id leaves the current view in place.
  EXPECT_EQ(view.GetCurrentViewId(), CThemeShortcutsWnd::kViewId);
  ASSERT_TRUE(view.OpenView(CManagerViewContainer::kThemesView));
  EXPECT_EQ(dynamic_cast<CThemeShortcutsWnd*>(view.GetThemesWnd()), nullptr);
}

}  // namespace
