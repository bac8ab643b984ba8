// The manager's tray icon: the highest state shown, redrawn only when it matters, the
// rotation of running syncs under a sync error, the tray menu by presence and working
// state, the themes in progress, and the frame's sync messages and double click.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/Menu.h"
#include "quandel/ManagerFrame.h"
#include "quandel/ManagerFrameWnd.h"
#include "quandel/ManagerProgram.h"
#include "quandel/ManagerTray.h"
#include "tests/datamanager/DataManTestUtil.h"
#include "tests/platform/RecordingLauncher.h"
#include "tests/ui/ModalSteps.h"
#include "platform/win/PropSheet.h"

namespace {

// Exercises the tray icon from the inside out: CManagerTray objects on their own, the static menu
// preparation on a freshly loaded menu, the static ThemesInProgress registry, and then a real
// CManagerFrame that is sent sync and tray messages. The fixture swaps in a recording message box
// service, so beeps can be counted and no real box opens. The frame tests create and open the
// manager before the frame, and destroy the frame before releasing the manager.
class ManagerTrayTest : public ::testing::Test {
 protected:
  void SetUp() override { oldBoxes = kel::ui::SetMessageBoxService(&boxes); }
  void TearDown() override {
    // The registry is static, so a pair left by one test would still count as running in the next.
    ThemesInProgress::Clear();
    // The service points at this fixture's boxes member, so the old one must be back before the
    // fixture is destroyed.
    kel::ui::SetMessageBoxService(oldBoxes);
  }
  // The recorder keeps beeps in two places, with a box or pending without one; adding both counts
  // a beep that has no box.
  size_t Beeps() const {
    size_t n = 0;
    for (const auto& box : boxes.Boxes()) n += box.beeps.size();
    return n + boxes.PendingBeeps().size();
  }
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::MessageBoxService* oldBoxes = nullptr;
};

TEST_F(ManagerTrayTest, TheHighestStateIsShownAndRedrawnOnlyWhenItMatters) {
  CManagerTray tray;
  // A state that was never set reads -1, while one that was set and cleared reads 0, as
  // kLastSyncItem does below.
  EXPECT_EQ(tray.StateValue(CManagerTray::kRestorable), -1);
  tray.SetNewMessages(u"(work)");
  EXPECT_EQ(tray.Shown(), CManagerTray::kNewMessages);
  const int updates = tray.DisplayUpdates();
  tray.SetNewMessages(u"(work)");
  EXPECT_EQ(tray.DisplayUpdates(), updates) << "the same text again";
  tray.SetNewMessages(u"(home)");
  EXPECT_EQ(tray.DisplayUpdates(), updates + 1);
  // The value 7 is stored although the icon keeps showing the new messages, so a waiting state
  // loses nothing.
  tray.SetLastSyncItem(u"notes", 7);
  EXPECT_EQ(tray.Shown(), CManagerTray::kNewMessages) << "a lower state waits";
  EXPECT_EQ(tray.StateValue(CManagerTray::kLastSyncItem), 7);
  const int before = tray.DisplayUpdates();
  tray.ClearLastSyncItem();
  EXPECT_EQ(tray.DisplayUpdates(), before) << "clearing a lower state changes nothing shown";
  EXPECT_EQ(tray.StateValue(CManagerTray::kLastSyncItem), 0);
  tray.ClearNewMessages();
  EXPECT_EQ(tray.Shown(), 0);
}

TEST_F(ManagerTrayTest, ASyncErrorStopsTheRotationUntilItIsCleared) {
  CManagerTray tray;
  // Kind 1 shows as the server sync and kind 2 as the local sync. With both running the server
  // sync wins; when kind 1 ends, the icon falls back to kind 2.
  tray.SetSyncRunning(1, true);
  EXPECT_EQ(tray.Shown(), CManagerTray::kServerSync);
  EXPECT_TRUE(tray.IsRotating());
  tray.SetSyncError(u"12:00 (notes) refused");
  EXPECT_EQ(tray.Shown(), CManagerTray::kSyncError);
  EXPECT_FALSE(tray.IsRotating());
  EXPECT_EQ(Beeps(), 1u) << "a warning beep with the error";
  // This sync starts under the error, yet it is remembered: it is what remains shown once the
  // error is cleared and kind 1 has ended.
  tray.SetSyncRunning(2, true);
  EXPECT_EQ(tray.Shown(), CManagerTray::kSyncError) << "the error stays on top";
  tray.ClearSyncError();
  EXPECT_EQ(tray.Shown(), CManagerTray::kServerSync);
  EXPECT_TRUE(tray.IsRotating());
  tray.SetSyncRunning(1, false);
  EXPECT_EQ(tray.Shown(), CManagerTray::kLocalSync);
  tray.SetSyncRunning(2, false);
  EXPECT_FALSE(tray.IsRotating());
}

TEST_F(ManagerTrayTest, TheTrayMenuFollowsPresenceAndTheWorkingState) {
  struct Case {
    bool instant, offline, members;
    std::vector<UINT> gone, present;
    bool presenceGrey;
  };
  // Without presence, or offline, the same three items go and 34232 stays, greyed only when
  // presence is on but offline. Online, 34232 goes and 34233 stays; members then decide between
  // 34219 (some) and 34235 (none).
  const Case cases[] = {
      {false, false, false, {34233, 34235, 34219}, {34232, 32840, 57665}, false},
      {true, true, false, {34233, 34235, 34219}, {34232}, true},
      {true, false, false, {34232, 34219}, {34233, 34235}, false},
      {true, false, true, {34232, 34235}, {34233, 34219}, false},
  };
  for (const Case& c : cases) {
    // PrepareMenu deletes items from the popup, so each case needs its own copy of the menu.
    HMENU menu = LoadMenuW(GetShareBaseModule().GetResourceInstance(), MAKEINTRESOURCEW(229));
    ASSERT_NE(menu, nullptr);
    HMENU popup = GetSubMenu(menu, 0);
    const int count = GetMenuItemCount(popup);
    CManagerTray::PrepareMenu(popup, c.instant, c.offline, c.members);
    for (UINT id : c.gone) EXPECT_EQ(GetMenuState(popup, id, MF_BYCOMMAND), static_cast<UINT>(-1)) << id;
    for (UINT id : c.present) EXPECT_NE(GetMenuState(popup, id, MF_BYCOMMAND), static_cast<UINT>(-1)) << id;
    // The grey state is checked only where 34232 remains: for a missing item GetMenuState returns
    // -1, whose set bits would read as greyed.
    if (!c.instant || c.offline) {
      EXPECT_EQ(GetMenuItemCount(popup), count - 4) << "34219 goes with the item after it";
      EXPECT_EQ((GetMenuState(popup, 34232, MF_BYCOMMAND) & MF_GRAYED) != 0, c.presenceGrey);
    }
    EXPECT_EQ(GetMenuDefaultItem(popup, FALSE, 0), 32840u);
    DestroyMenu(menu);
  }
}

TEST_F(ManagerTrayTest, ThemesInProgressKeepEachThemeAndKindOnce) {
  ThemesInProgress::Set(5, true, 1);
  // The pair (5, 1) is set twice but removed once below; if it were stored twice, HasKind(1) would
  // still be true after the removal.
  ThemesInProgress::Set(5, true, 1);
  ThemesInProgress::Set(6, true, 2);
  EXPECT_TRUE(ThemesInProgress::HasKind(1));
  EXPECT_EQ(ThemesInProgress::KindOfTheme(6), 2);
  ThemesInProgress::Set(5, false, 1);
  EXPECT_FALSE(ThemesInProgress::HasKind(1)) << "no pair twice";
  EXPECT_EQ(ThemesInProgress::KindOfTheme(5), 0);
  EXPECT_TRUE(ThemesInProgress::IsAnyRunning());
  ThemesInProgress::Set(6, false, 2);
  EXPECT_FALSE(ThemesInProgress::IsAnyRunning());
}

TEST_F(ManagerTrayTest, TheFramesSyncMessagesReachTheTrayAndADoubleClickClearsTheError) {
  ASSERT_TRUE(CreateManager());
  GetManager()->OpenDefaultIfNeeded();
  const long theme = kel::test::AddThemeRow(*GetManager()->GetDatabase()->GetDatabase(), u"notes");
  CManagerFrame frame;
  ASSERT_NE(frame.CreateFrame(), nullptr);
  SendMessageW(frame.m_hWnd, CManagerFrame::kMsgSyncProgress, static_cast<WPARAM>(theme), 3);
  EXPECT_EQ(frame.GetTray().Shown(), CManagerTray::kServerSync);
  EXPECT_EQ(ThemesInProgress::KindOfTheme(theme), 1);
  // The error text also ends the theme's sync: its pair leaves the registry without a separate
  // message.
  SendMessageW(frame.m_hWnd, CManagerFrame::kMsgSyncErrorText, static_cast<WPARAM>(theme),
               reinterpret_cast<LPARAM>(u"The server refused#Exten#details"));
  EXPECT_EQ(frame.GetTray().Shown(), CManagerTray::kSyncError);
  EXPECT_FALSE(ThemesInProgress::IsAnyRunning());
  // The double click shows the errors in the sync window.
  long page = -1;
  // The step must be in place before the double click, because SendMessageW returns only after the
  // modal sheet has closed. Cancel is posted, so the step finishes before the sheet goes.
  kel::test::ActiveModalStep steps(frame.m_hWnd, [&](HWND sheet) {
    page = static_cast<long>(SendMessageW(sheet, PSM_HWNDTOINDEX, SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0), 0));
    PostMessageW(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
  });
  SendMessageW(frame.m_hWnd, CManagerFrame::kMsgTrayNotify, 0, WM_LBUTTONDBLCLK);
  EXPECT_TRUE(steps.Ran());
  EXPECT_EQ(page, 1) << "the errors page";
  EXPECT_FALSE(frame.GetTray().IsSet(CManagerTray::kSyncError));
  DestroyWindow(frame.m_hWnd);
  ReleaseManager();
}

// A double click brings what the tray shows: the restorable articles of a theme in
// its client, the new messages on the navigation bar's messages page (unread), or
// with nothing shown only the frame.
TEST_F(ManagerTrayTest, ADoubleClickOpensWhatTheTrayShows) {
  ASSERT_TRUE(CreateManager());
  GetManager()->OpenDefaultIfNeeded();
  const long theme = kel::test::AddThemeRow(*GetManager()->GetDatabase()->GetDatabase(), u"restore");
  kel::test::RecordingLauncher launcher;
  launcher.answer = false;  // no client really starts
  CManagerFrame frame;
  ASSERT_NE(frame.CreateFrame(), nullptr);
  HWND main = frame.m_hWnd;  // the navigation bar's pages ask the main window
  KelmirShare::InitKelmirShareMainWnd(&main);
  // The cases share one frame and run in order: the last one opens nothing and expects view 33901
  // because the case before left it there.
  struct Case {
    int state;
    bool clientStarted;
    UINT view;  // the view shown afterwards
  } cases[] = {
      {CManagerTray::kRestorable, true, CManagerViewContainer::kThemesView},
      {CManagerTray::kNewMessages, false, 33901},
      {0, false, 33901},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    launcher.started.clear();
    if (c.state == CManagerTray::kRestorable) frame.GetTray().SetRestorable(theme);
    if (c.state == CManagerTray::kNewMessages) frame.GetTray().SetNewMessages(u"(restore)");
    SendMessageW(frame.m_hWnd, CManagerFrame::kMsgTrayNotify, 0, WM_LBUTTONDBLCLK);
    EXPECT_EQ(launcher.started.size(), c.clientStarted ? 1u : 0u);
    if (c.clientStarted) { EXPECT_EQ(launcher.started[0].args, std::vector<std::string>{std::to_string(theme)}); }
    EXPECT_FALSE(frame.GetTray().IsSet(CManagerTray::kRestorable));
    EXPECT_EQ(frame.GetViewContainer().GetCurrentViewId(), c.view);
    // The double click is expected to clear the restorable state, but the new messages are cleared
    // here by hand so that the last case starts with nothing shown.
    frame.GetTray().ClearNewMessages();
  }
  // The registered pointer is the address of a local variable, so it is withdrawn before the test
  // returns.
  KelmirShare::InitKelmirShareMainWnd(nullptr);
  DestroyWindow(frame.m_hWnd);
  ReleaseManager();
}

}  // namespace
