// The client's status bar over a real status bar control in a parent that hands the
// bar's double clicks back to it, as the main frame does: the sync pane's states,
// icons, tool tips and double clicks, and the problem-items pane's double click.
#include <gtest/gtest.h>

#include <vector>

#include "client/ClientStatBar.h"
#include "platform/wtl/BarWrappers.h"

namespace {

class Parent : public ATL::CWindowImpl<Parent> {
 public:
  DECLARE_WND_CLASS(u"KelClientStatBarParent")
  CClientStatBar* bar = nullptr;
  std::vector<UINT> commands;
  int problemRequests = 0;

  BEGIN_MSG_MAP(Parent)
    MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
    MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    MESSAGE_HANDLER(CClientStatBar::kMsgOpenProblemItems, OnProblems)
  END_MSG_MAP()

 private:
  LRESULT OnNotify(UINT, WPARAM, LPARAM lParam, BOOL&) {
    auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    if (bar && hdr->code == NM_DBLCLK) bar->OnDoubleClick(*reinterpret_cast<NMMOUSE*>(lParam), m_hWnd);
    return 0;
  }
  LRESULT OnCommand(UINT, WPARAM wParam, LPARAM, BOOL&) {
    commands.push_back(LOWORD(wParam));
    return 0;
  }
  LRESULT OnProblems(UINT, WPARAM, LPARAM, BOOL&) {
    ++problemRequests;
    return 0;
  }
};

class ClientStatBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RECT rc{0, 0, 600, 200};
    ASSERT_NE(parent.Create(nullptr, rc, u"frame", WS_OVERLAPPEDWINDOW), nullptr);
    ASSERT_NE(bar.Create(parent.m_hWnd, 18), nullptr);
    parent.bar = &bar;
    bar.UpdateLayout();
  }
  void TearDown() override {
    bar.DestroyWindow();
    parent.DestroyWindow();
  }
  RECT Pane(int pane) {
    RECT rc{};
    WTL::CStatusBarCtrl(bar.m_hWnd).GetRect(pane, &rc);
    return rc;
  }
  // A double click of the mouse x pixels right of the pane's left edge.
  void DoubleClick(int pane, int x) {
    const RECT rc = Pane(pane);
    bar.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(rc.left + x, (rc.top + rc.bottom) / 2));
  }
  std::vector<int> Frames(int n) {
    std::vector<int> shown{bar.GetSyncImage()};
    for (int i = 1; i < n; ++i) {
      bar.SendMessage(WM_TIMER, CClientStatBar::kSyncTimerId, 0);
      shown.push_back(bar.GetSyncImage());
    }
    return shown;
  }

  Parent parent;
  CClientStatBar bar;
};

TEST_F(ClientStatBarTest, TheSyncPaneShowsWhatWaitsAndOpensItsListOnADoubleClick) {
  struct Case {
    long sync, hold;
    int state;
    std::vector<int> frames;  // the images of five timer ticks
    const char16_t* tip;
    std::vector<UINT> leftCell, rightCell;  // the commands of a double click on each 16-pixel cell
  } cases[] = {
      {3, 0, CClientStatBar::stateSync, {81, 82, 83, 84, 81}, u"3 items need synchronising", {33102}, {}},
      {0, 2, CClientStatBar::stateHold, {77, 78, 79, 80, 77}, u"2 documents are on hold", {33100}, {}},
      {3, 2, CClientStatBar::stateBoth, {-2, -2, -2, -2, -2}, u"2 documents are on hold, 3 items need synchronising",
       {33100}, {33102}},
      {0, 0, CClientStatBar::stateNone, {-1, -1, -1, -1, -1}, u"", {}, {}},
      {-1, -5, CClientStatBar::stateNone, {-1, -1, -1, -1, -1}, u"", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sync << "/" << c.hold);
    bar.SetSyncInfo(c.sync, c.hold);
    EXPECT_EQ(bar.GetSyncState(), c.state);
    EXPECT_EQ(bar.IsSyncTimerRunning(), c.state == CClientStatBar::stateSync || c.state == CClientStatBar::stateHold);
    EXPECT_EQ(Frames(5), c.frames);
    EXPECT_EQ(bar.GetSyncTip(), CString(c.tip));
    parent.commands.clear();
    DoubleClick(CClientStatBar::kSyncPane, 4);
    EXPECT_EQ(parent.commands, c.leftCell);
    parent.commands.clear();
    DoubleClick(CClientStatBar::kSyncPane, 20);
    EXPECT_EQ(parent.commands, c.rightCell);
    parent.commands.clear();
    DoubleClick(CClientStatBar::kSyncPane, 40);
    EXPECT_TRUE(parent.commands.empty()) << "beyond the two cells";
  }
  // Other timers are the shared bar's: they do not move the sync pane.
  bar.SetSyncInfo(3, 0);
  bar.SendMessage(WM_TIMER, MStatBar::kIconTimerId, 0);
  EXPECT_EQ(bar.GetSyncImage(), 81);
}

TEST_F(ClientStatBarTest, ADoubleClickOnTheProblemPaneAsksForTheProblemItemsEvenWithoutAny) {
  bar.SetProblemItems(true);
  DoubleClick(2, 4);
  EXPECT_EQ(parent.problemRequests, 1);
  DoubleClick(2, 4);
  EXPECT_EQ(parent.problemRequests, 2) << "also when the display is off";
  // The information pane does nothing.
  DoubleClick(0, 4);
  EXPECT_EQ(parent.problemRequests, 2);
  EXPECT_TRUE(parent.commands.empty());
}

}  // namespace
