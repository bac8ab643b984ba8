// The frames' status bar over a real status bar control: pane layout, the animation
// driven by the bar's own timer messages, and the texts of its panes.
#include <gtest/gtest.h>

#include "kelmirshare/controls/bars/StatBar.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/win/controls/BarCtrls.h"
#include "platform/wtl/BarWrappers.h"
#include "tests/controls/Recorder.h"

namespace kel::test {
namespace {

// Checks the status bar on two levels. The layout tests call PaneEdges as a plain function and
// compare whole rows of pane edges, so they need no window. The fixture tests create a bar under
// the recorder's window, send it states and timer messages, and read texts back from the control
// itself. The activity pane, its image and its timer are shared by syncs and background tasks, so
// several tests start one on top of another. Two last tests cover a bar without a window and
// button drawing without visual styles.
TEST(StatBarLayout, PaneEdgesShareTheFreeWidth) {
  struct Case {
    // At width 300 the fourth edge is 250, shared as 50, 100, 75 and 25: a fifth, two fifths,
    // three tenths and a tenth. The last pane gets the other 50. With borders of 2 and 2 it takes
    // 28 pixels more, 328, to reach the same edges. The last edge is -1, which makes a status bar
    // extend that part to its right end.
    int width;
    int borders[3];
    std::array<int, 5> edges;
  } cases[] = {
      {300, {0, 0, 0}, {50, 150, 225, 250, -1}},
      {328, {0, 2, 2}, {50, 150, 225, 250, -1}},
      {60, {0, 2, 2}, {0, 0, 0, 0, -1}},  // narrower than the fixed parts: never negative
      {0, {0, 0, 0}, {0, 0, 0, 0, -1}},
  };
  for (const Case& c : cases) EXPECT_EQ(MStatBar::PaneEdges(c.width, c.borders), c.edges) << c.width;
}

// The online pane is at least as wide as its text needs: the activity pane gives up
// the difference, as far as it can; a pane wide enough already keeps its tenth.
TEST(StatBarLayout, TheOnlinePaneKeepsRoomForItsText) {
  struct Case {
    // With 70 asked for, the online pane grows from 25 to 70 and the activity pane shrinks from
    // 100 to 55, so the edges between them move left by 45 while 250 stays. With 500 the activity
    // pane falls to zero width and the online pane ends at 125 wide.
    int width, onlineWidth;
    std::array<int, 5> edges;
  } cases[] = {
      {300, 25, {50, 150, 225, 250, -1}},   // the tenth is enough
      {300, 70, {50, 105, 180, 250, -1}},   // 45 more, taken from the activity pane
      {300, 500, {50, 50, 125, 250, -1}},   // no more than the activity pane has
      {0, 70, {0, 0, 0, 0, -1}},
  };
  const int borders[3] = {0, 0, 0};
  for (const Case& c : cases) {
    EXPECT_EQ(MStatBar::PaneEdges(c.width, borders, c.onlineWidth), c.edges) << c.width << ", " << c.onlineWidth;
  }
}

// The info pane is as wide as its text needs where the activity pane and then the
// marker pane have room beyond their own texts.
TEST(StatBarLayout, TheInfoPaneTakesTheRoomItsTextNeeds) {
  struct Case {
    const char* what;
    // The needed widths stand in pane order: info, activity, marker. For {120, 80, 0} the info
    // pane lacks 70: the activity pane gives 20 of its 100, the marker pane 50 of its 75. For
    // {400, 90, 70} they can spare only 10 and 5, so the info pane stops at 65.
    std::array<int, 3> texts;
    std::array<int, 5> edges;
  } cases[] = {
      {"its fifth is enough", {40, 0, 0}, {50, 150, 225, 250, -1}},
      {"from the empty activity pane", {120, 0, 0}, {120, 150, 225, 250, -1}},
      {"the activity pane keeps its text, the marker pane gives the rest", {120, 80, 0}, {120, 200, 225, 250, -1}},
      {"no more than both have", {400, 0, 0}, {225, 225, 225, 250, -1}},
      {"both keep their texts", {400, 90, 70}, {65, 155, 225, 250, -1}},
  };
  const int borders[3] = {0, 0, 0};
  for (const Case& c : cases) EXPECT_EQ(MStatBar::PaneEdges(300, borders, 0, c.texts), c.edges) << c.what;
}

struct StatBarFixture : ::testing::Test {
  Recorder rec;
  MStatBar bar;
  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a bar without a
    // window.
    ASSERT_NE(bar.Create(rec.hwnd(), 59393), nullptr);
    bar.UpdateLayout();
  }
  CString Text(int pane) {
    CString text;
    WTL::CStatusBarCtrl(bar.m_hWnd).GetText(pane, text);
    return text;
  }
  // SendMessage runs the bar's window procedure directly, so a tick is finished on return and the
  // tests need neither a message loop nor real waiting.
  void Tick(UINT id = MStatBar::kIconTimerId) { bar.SendMessage(WM_TIMER, id, 0); }
  // The image already shown counts as the first frame, so n frames take n - 1 ticks, and the bar
  // is left on the last image returned.
  std::vector<int> Frames(int n) {
    std::vector<int> shown{bar.GetShownImage()};
    for (int i = 1; i < n; ++i) {
      Tick();
      shown.push_back(bar.GetShownImage());
    }
    return shown;
  }
};

TEST_F(StatBarFixture, TheLayoutSetsFivePanesAndReadsTheIconPane) {
  int rights[5] = {};
  ASSERT_EQ(WTL::CStatusBarCtrl(bar.m_hWnd).GetParts(5, rights), 5);
  int borders[3] = {};
  WTL::CStatusBarCtrl(bar.m_hWnd).GetBorders(borders);
  RECT client{};
  ::GetClientRect(bar.m_hWnd, &client);
  // A bar no wider than its fixed parts has zero for its first four edges, and comparing those
  // would prove nothing about the shares.
  ASSERT_GT(client.right, 100);
  // The texts are left out of this call because nothing has been shown yet. The borders come from
  // the control, as they depend on the system's look.
  const std::array<int, 5> expected = MStatBar::PaneEdges(client.right, borders, bar.OnlinePaneWidth());
  for (int i = 0; i < 4; ++i) EXPECT_EQ(rights[i], expected[i]) << i;
  EXPECT_EQ(rights[4], -1);
  EXPECT_GT(bar.GetIconPaneRect().right, bar.GetIconPaneRect().left);
}

TEST_F(StatBarFixture, ASyncStartShowsItsPrefixAndCyclesItsFrames) {
  // State 0 starts a sync. The second argument picks the image range: 1 cycles through 0 to 2, 3
  // through 7 to 10, each wrapping back to its first image.
  bar.SetSyncInfo(0, 1, CString(u"Projects"));
  EXPECT_EQ(Text(1), CStringResource(2061) + u": Projects");
  EXPECT_TRUE(bar.IsIconTimerRunning());
  EXPECT_EQ(Frames(5), (std::vector<int>{0, 1, 2, 0, 1}));

  // This start arrives while the first animation is still running, and must begin at the new
  // range's first image, not carry on from the old position.
  bar.SetSyncInfo(0, 3, CString());
  EXPECT_EQ(Text(1), CString()) << "an empty text leaves the pane empty";
  EXPECT_EQ(Frames(5), (std::vector<int>{7, 8, 9, 10, 7}));
}

TEST_F(StatBarFixture, TheEndOfASyncStopsTheAnimation) {
  bar.SetSyncInfo(0, 1, CString(u"x"));
  bar.SetSyncInfo(2, 1, CString());
  EXPECT_FALSE(bar.IsIconTimerRunning());
  EXPECT_EQ(bar.GetShownImage(), 11) << "an error leaves its image";
  // KillTimer does not remove a WM_TIMER already in the queue, so a tick may still arrive after
  // the stop and must not overwrite the error image.
  Tick();
  EXPECT_EQ(bar.GetShownImage(), 11) << "a late tick moves nothing";

  // Started again so that state 1 ends a running sync; otherwise the -1 below would be tested only
  // against the leftover error image.
  bar.SetSyncInfo(0, 1, CString(u"x"));
  bar.SetSyncInfo(1, 1, CString());
  EXPECT_EQ(bar.GetShownImage(), -1);
  EXPECT_EQ(Text(1), CString());

  bar.SetSyncInfo(7, 1, CString(u"ignored"));
  EXPECT_EQ(bar.GetShownImage(), -1) << "an unknown state changes nothing";
}

TEST_F(StatBarFixture, ABackgroundTaskThenASyncSwitchesTheRange) {
  bar.SetAutoGroomInfo(13, CString(u"3 of 9"));
  CString name = Text(1);
  // Find gives -1 for no match and 0 for a match at the start, so a result above 0 also proves
  // that a task name stands before the bracket.
  EXPECT_TRUE(name.Find(u" (3 of 9)") > 0) << name;
  EXPECT_EQ(Frames(4), (std::vector<int>{4, 5, 6, 4}));
  // The running task's images 4 to 6 give way to 0 to 2 without the task being ended first.
  bar.SetSyncInfo(0, 1, CString());
  EXPECT_TRUE(bar.IsIconTimerRunning());
  EXPECT_EQ(Frames(3), (std::vector<int>{0, 1, 2}));
  // Task 0 means no task. It stops the animation even though a sync started the present one,
  // because both use the same timer and image.
  bar.SetAutoGroomInfo(0, CString());
  EXPECT_FALSE(bar.IsIconTimerRunning());
  EXPECT_EQ(bar.GetShownImage(), -1);
}

TEST_F(StatBarFixture, OtherTimersAreNotTheAnimations) {
  bar.SetSyncInfo(0, 1, CString());
  // Only kIconTimerId may advance the image; any other id leaves it on the first one.
  Tick(7);
  EXPECT_EQ(bar.GetShownImage(), 0);
}

// A long info text, as the re-indexing's end shows it, stands whole in its pane.
TEST_F(StatBarFixture, TheInfoTextIsShownWhole) {
  ::MoveWindow(rec.hwnd(), 0, 0, 900, 200, TRUE);
  ::MoveWindow(bar.m_hWnd, 0, 170, 900, 24, TRUE);
  // The free width is now at most 850, so the info pane's own fifth is at most 170. The check for
  // an empty pane at the end relies on the text needing more than that.
  bar.UpdateLayout();
  const CString text = u"The search index of kbtheme was rebuilt: 15 items indexed.";
  bar.ShowIno(text);
  EXPECT_EQ(Text(0), text);
  RECT pane{};
  ASSERT_TRUE(WTL::CStatusBarCtrl(bar.m_hWnd).GetRect(0, &pane));
  const int needed = kel::win::controls::StatusPartWidth(MStatBar::TextWidth(bar.m_hWnd, text), false);
  EXPECT_GE(pane.right - pane.left, needed) << "the text is clipped";
  bar.ShowIno(CString());
  WTL::CStatusBarCtrl(bar.m_hWnd).GetRect(0, &pane);
  EXPECT_LT(pane.right - pane.left, needed) << "an empty pane gives the room back";
}

TEST_F(StatBarFixture, TheMarkerPaneKeepsTheLaterCall) {
  bar.SetProblemItems(true);
  EXPECT_EQ(Text(2), CStringResArray(33112)[0]);
  // Both setters write to the same pane, so switching the theme marker off also clears the text
  // that the problem marker left there.
  bar.SetThemeWithinSync(false);
  EXPECT_EQ(Text(2), CString());
  bar.SetThemeWithinSync(true);
  EXPECT_EQ(Text(2), CStringResource(2252));
}

TEST_F(StatBarFixture, TheOnlinePaneShowsTheLineOfTheState) {
  bar.SetOnlineMode(true);
  EXPECT_EQ(Text(3), CStringResArray(2204)[1]);
  bar.SetOnlineMode(false);
  EXPECT_EQ(Text(3), CStringResArray(2204)[0]);
  // If both resource lines were equal, the two checks above would pass whatever the state was.
  EXPECT_NE(Text(3), CStringResArray(2204)[1]);
}

TEST(StatBarWithoutWindow, SettersBeforeCreateDoNothing) {
  MStatBar bar;
  bar.SetAutoGroomInfo(13, CString(u"x"));
  bar.SetOnlineMode(true);
  bar.ShowIno(CString(u"x"));
  // With a window, task 13 would show image 4 and start the timer; here neither may be left behind
  // as state.
  EXPECT_EQ(bar.GetShownImage(), -1);
  EXPECT_FALSE(bar.IsIconTimerRunning());
}

TEST(ThemedButtons, WithoutAVisualStylesLibraryTheCallerDraws) {
  UXTheme::CUXThemeWrap wrap;
  EXPECT_FALSE(UXTheme::CUXThemeWrap::IsDllLoad());
  DRAWITEMSTRUCT item{};
  RECT rc{0, 0, 80, 24};
  // False tells the caller that nothing was drawn. The zeroed item has no device context to draw
  // on.
  EXPECT_FALSE(wrap.DrawButton(&item, &rc, nullptr));
}

}  // namespace
}  // namespace kel::test
