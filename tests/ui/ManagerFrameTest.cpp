// The manager's frame in this process: hiding from the title bar, closing by the exit
// command, showing from another thread, the daily compaction with its log line and
// the close for the restart, the sync error that asks for a restart, and opening a
// theme's client on request (2352).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/TaskEvent.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/shell/Tray.h"
#include "tests/ui/ShownTray.h"
#include "platform/ui/MessageBox.h"
#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/datamanager/ArtPropValues.h"
#include "quandel/InstThread.h"
#include "quandel/NoticePopup.h"
#include "quandel/ReminderDlg.h"
#include "tests/datamanager/DataManTestUtil.h"
#include "tests/platform/RecordingLauncher.h"
#include "quandel/ManagerFrameWnd.h"
#include "quandel/ManagerProgram.h"
#include "quandel/CallServer.h"
#include "kelmirshare/controls/bars/StatBar.h"
#include "platform/win/controls/BarCtrls.h"
#include "platform/wtl/BarWrappers.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/ModalSteps.h"
#include "platform/win/PropSheet.h"

namespace {

using kel::test::ShownTray;

// Dispatches this thread's messages until done or the time is over.
bool FramePumpUntil(const std::function<bool()>& done, DWORD milliseconds) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > milliseconds) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  return true;
}


class ManagerFrameWndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(frame.CreateFrame(), nullptr);
    EXPECT_EQ(GetFrameWnd(), frame.m_hWnd);
  }
  void TearDown() override {
    SetCompactionGate(nullptr);
    ReleaseManager();
    if (IsWindow(frame.m_hWnd)) DestroyWindow(frame.m_hWnd);
  }
  CManagerFrame frame;
};

TEST_F(ManagerFrameWndTest, TitleBarCloseAndMinimizeHideTheExitCommandCloses) {
  ShownTray tray(true);
  ShowWindow(frame.m_hWnd, SW_SHOWNORMAL);
  EXPECT_TRUE(IsManagerFrameVisible());
  SendMessageW(frame.m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_TRUE(IsWindow(frame.m_hWnd));
  EXPECT_FALSE(IsManagerFrameVisible());
  SendMessageW(frame.m_hWnd, WM_COMMAND, 32840, 0);  // "show the manager"
  EXPECT_TRUE(IsManagerFrameVisible());
  SendMessageW(frame.m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_FALSE(IsManagerFrameVisible());
  EXPECT_TRUE(IsWindow(frame.m_hWnd));
  // The exit command posts WM_CLOSE; with no task manager running the frame goes.
  HWND hwnd = frame.m_hWnd;
  SendMessageW(hwnd, WM_COMMAND, 57665, 0);
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_TRUE(FramePumpUntil([&] { return !IsWindow(hwnd); }, 5000));
  EXPECT_EQ(GetFrameWnd(), nullptr);
}


// Hiding "into the tray" where no tray shows would lose the manager: there it goes to
// the task bar (minimized), and whatever brings it back from the tray (the client's
// themes button and a second start reach it as "show", 32840) restores it.
TEST_F(ManagerFrameWndTest, WithoutATrayTheFrameMinimizesAndComesBackFromTheTaskBar) {
  struct Case {
    bool trayShown;
    std::function<void(HWND)> hide;
    const char* what;
  } cases[] = {
      {true, [](HWND f) { SendMessageW(f, WM_SYSCOMMAND, SC_MINIMIZE, 0); }, "minimize, tray"},
      {false, [](HWND f) { SendMessageW(f, WM_SYSCOMMAND, SC_MINIMIZE, 0); }, "minimize, no tray"},
      {false, [](HWND f) { SendMessageW(f, WM_SYSCOMMAND, SC_CLOSE, 0); }, "close box, no tray"},
      {false, [](HWND) { std::thread([] { ShowManagerFrame(false); }).join(); }, "call server hides, no tray"},
      {true, [](HWND) { std::thread([] { ShowManagerFrame(false); }).join(); }, "call server hides, tray"},
  };
  for (const Case& c : cases) {
    ShownTray tray(c.trayShown);
    ShowWindow(frame.m_hWnd, SW_SHOWNORMAL);
    c.hide(frame.m_hWnd);
    ASSERT_TRUE(FramePumpUntil([&] { return (IsWindowVisible(frame.m_hWnd) == FALSE) == c.trayShown; }, 5000)) << c.what;
    if (!c.trayShown) {
      EXPECT_TRUE(FramePumpUntil([&] { return IsIconic(frame.m_hWnd) != FALSE; }, 5000)) << c.what;
      EXPECT_TRUE(IsWindowVisible(frame.m_hWnd)) << c.what << ": in the task bar";
    }
    // The themes button of a client (call code 4) and a second start: "show".
    std::thread([] { ShowManagerFrame(true); }).join();
    EXPECT_TRUE(FramePumpUntil([&] { return IsWindowVisible(frame.m_hWnd) && !IsIconic(frame.m_hWnd); }, 5000)) << c.what;
    PostMessageW(frame.m_hWnd, WM_COMMAND, 32840, 0);
    FramePumpUntil([] { return false; }, 50);
    EXPECT_TRUE(IsWindowVisible(frame.m_hWnd) && !IsIconic(frame.m_hWnd)) << c.what;
  }
}

// The status bar tells whether the manager works online from the start, and after the
// working state is toggled, with the whole text in its pane even in a narrow frame.
TEST_F(ManagerFrameWndTest, TheStatusBarShowsTheWorkingStateWhole) {
  WTL::CStatusBarCtrl status(frame.GetStatusBar());
  const CStringResArray states(2204);
  auto expectShown = [&](const char* when) {
    const bool online = IsWorkingOnline();
    CString text;
    status.GetText(3, text);
    EXPECT_EQ(text, states[online ? 1 : 0]) << when;
    RECT part{};
    ASSERT_TRUE(status.GetRect(3, &part)) << when;
    const int needed = kel::win::controls::StatusPartWidth(MStatBar::TextWidth(frame.GetStatusBar(), text), true);
    EXPECT_GE(part.right - part.left, needed) << when << ": \"" << text.ToUtf8() << "\" is clipped";
  };
  expectShown("at the start");
  for (int width : {900, 420}) {
    MoveWindow(frame.m_hWnd, 0, 0, width, 400, TRUE);
    for (int toggle = 0; toggle < 2; ++toggle) {
      SendMessageW(frame.m_hWnd, WM_COMMAND, 34261, 0);
      FramePumpUntil([] { return false; }, 50);
      expectShown(width == 900 ? "toggled" : "toggled in a narrow frame");
    }
  }
}

TEST_F(ManagerFrameWndTest, ShowFromAnotherThreadReachesTheFrameThroughItsQueue) {
  ShownTray tray(true);
  std::thread([] { ShowManagerFrame(true); }).join();
  EXPECT_FALSE(IsWindowVisible(frame.m_hWnd));  // not yet: the frame's thread does it
  EXPECT_TRUE(FramePumpUntil([&] { return IsWindowVisible(frame.m_hWnd) != FALSE; }, 5000));
  std::thread([] { ShowManagerFrame(false); }).join();
  EXPECT_TRUE(FramePumpUntil([&] { return IsWindowVisible(frame.m_hWnd) == FALSE; }, 5000));
}

TEST_F(ManagerFrameWndTest, DailyCompactionWritesItsLineAndClosesForTheRestart) {
  ASSERT_TRUE(CreateManager());
  GetManager()->GetThemes();  // opens the database
  ASSERT_GT(GetManager()->GetDbaCreateTime(), 0.0);
  CompactionGate::Probes probes{[](DWORD) { return true; }, [] { return false; }, [] { return 45000.0; },
                                [] { return 45002.0; }, [] { return false; }};
  SetCompactionGate(std::make_unique<CompactionGate>(probes));
  ShowWindow(frame.m_hWnd, SW_SHOWNORMAL);
  HWND hwnd = frame.m_hWnd;
  CompactAndRestart();
  EXPECT_FALSE(IsWindowVisible(hwnd));
  EXPECT_EQ(GetManager(), nullptr);  // logged out with compaction and released
  EXPECT_TRUE(GetRestartFlag());
  const std::string log = kel::test::ReadFile(MakeMyKelmirPath(u"Kelmir.log").ToUtf8());
  EXPECT_EQ(log.substr(log.size() - 19), "\tTimerCompactDB\tOk\n") << log;
  EXPECT_TRUE(FramePumpUntil([&] { return !IsWindow(hwnd); }, 5000));
}

TEST_F(ManagerFrameWndTest, TheSyncErrorAskingForARestartClosesTheFrameForIt) {
  HWND hwnd = frame.m_hWnd;
  // Any other code shows the sync window: its errors, or with 0 its progress.
  for (const long code : {10406L, 0L}) {
    long page = -1;
    kel::test::ActiveModalStep steps(frame.m_hWnd, [&](HWND sheet) {
      page = static_cast<long>(
          SendMessageW(sheet, PSM_HWNDTOINDEX, SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0), 0));
      PostMessageW(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
    });
    SendMessageW(hwnd, 2366, static_cast<WPARAM>(code), 0);
    EXPECT_TRUE(steps.Ran()) << code;
    EXPECT_EQ(page, code != 0 ? 1 : 0) << code;
  }
  EXPECT_TRUE(IsWindow(hwnd));
  SendMessageW(hwnd, 2366, 10444, 0);
  EXPECT_TRUE(GetRestartFlag());
  EXPECT_TRUE(FramePumpUntil([&] { return !IsWindow(hwnd); }, 5000));
}

TEST_F(ManagerFrameWndTest, ClosingWaitsForRunningTasksThenAsksAndNoKeepsTheFrame) {
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::MessageBoxService* old = kel::ui::SetMessageBoxService(&boxes);
  bool running = true;
  int cancels = 0;
  frame.SetTaskProbes({[&] { ++cancels; }, [&] { return running; }});
  HWND hwnd = frame.m_hWnd;
  WTL::CStatusBarCtrl status(frame.GetStatusBar());
  auto statusText = [&] {
    CString text;
    status.GetText(0, text);
    return text;
  };

  // Tasks still run: the frame stays, asks them to stop and says it waits.
  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_EQ(cancels, 1);
  EXPECT_EQ(statusText(), CString(CStringResource(2135)));
  // A second close while waiting starts no second wait.
  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  // The wait ticks once a second; the question comes at the 35th tick, not before.
  for (int tick = 1; tick < CManagerFrame::kCloseWaitSeconds; ++tick)
    SendMessageW(hwnd, WM_TIMER, CManagerFrame::kCloseWaitTimer, 0);
  EXPECT_TRUE(boxes.Boxes().empty());
  boxes.QueueAnswer(IDNO);
  SendMessageW(hwnd, WM_TIMER, CManagerFrame::kCloseWaitTimer, 0);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(CString(boxes.Boxes()[0].text), CString(CStringResource(2136)));
  EXPECT_TRUE(IsWindow(hwnd)) << "No keeps the manager running";
  EXPECT_EQ(statusText(), CString());

  // Once the tasks have ended, a close ends the frame.
  running = false;
  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_TRUE(FramePumpUntil([&] { return !IsWindow(hwnd); }, 5000));
  EXPECT_EQ(boxes.Boxes().size(), 1u);
  kel::ui::SetMessageBoxService(old);
}

TEST_F(ManagerFrameWndTest, ATaskEndingDuringTheWaitClosesTheFrameWithoutAQuestion) {
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::MessageBoxService* old = kel::ui::SetMessageBoxService(&boxes);
  bool running = true;
  frame.SetTaskProbes({[] {}, [&] { return running; }});
  HWND hwnd = frame.m_hWnd;
  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  SendMessageW(hwnd, WM_TIMER, CManagerFrame::kCloseWaitTimer, 0);
  EXPECT_TRUE(IsWindow(hwnd));
  running = false;
  SendMessageW(hwnd, WM_TIMER, CManagerFrame::kCloseWaitTimer, 0);
  EXPECT_TRUE(FramePumpUntil([&] { return !IsWindow(hwnd); }, 5000));
  EXPECT_TRUE(boxes.Boxes().empty());
  kel::ui::SetMessageBoxService(old);
}

TEST_F(ManagerFrameWndTest, OpenRequestsStartTheClientOfAThemeThisDatabaseHolds) {
  ASSERT_TRUE(CreateManager());
  GetManager()->GetThemes();  // opens the database
  const long theme = kel::test::AddThemeRow(*GetManager()->GetDatabase()->GetDatabase(), u"Team");
  kel::test::RecordingLauncher launcher;
  launcher.answer = false;  // no client really starts
  struct Case {
    WPARAM item;
    long theme;
    bool started;
  };
  const Case cases[] = {{0, theme, true}, {0, 0, false}, {0, theme + 1000, false}, {4711, 0, false}};
  for (const Case& c : cases) {
    launcher.started.clear();
    EXPECT_EQ(SendMessageW(frame.m_hWnd, 2352, c.item, c.theme), 0) << c.theme;
    ASSERT_EQ(launcher.started.size(), c.started ? 1u : 0u) << c.theme;
    if (c.started) {
      const auto& args = launcher.started[0].args;
      EXPECT_NE(std::find(args.begin(), args.end(), std::to_string(theme)), args.end());
    }
  }
}

TEST_F(ManagerFrameWndTest, GateNotDueChangesNothing) {
  ASSERT_TRUE(CreateManager());
  CompactionGate::Probes probes{[](DWORD) { return false; }, [] { return false; }, [] { return 45000.0; },
                                [] { return 45002.0; }, [] { return false; }};
  SetCompactionGate(std::make_unique<CompactionGate>(probes));
  ShowWindow(frame.m_hWnd, SW_SHOWNORMAL);
  const std::string log = MakeMyKelmirPath(u"Kelmir.log").ToUtf8();
  const auto before = std::filesystem::exists(log) ? std::filesystem::file_size(log) : 0;
  CompactAndRestart();
  EXPECT_TRUE(IsWindowVisible(frame.m_hWnd));
  EXPECT_NE(GetManager(), nullptr);
  EXPECT_EQ(std::filesystem::exists(log) ? std::filesystem::file_size(log) : 0, before);
}

TEST_F(ManagerFrameWndTest, PresenceCommandsSwitchTheOptionAndThePresenceThread) {
  InstThread::Create();
  WriteAppLong(u"Options", u"Instant", 0);
  SendMessageW(frame.m_hWnd, WM_COMMAND, 34234, 0);  // toggle: on
  EXPECT_EQ(ReadAppLong(u"Options", u"Instant", -1), 1);
  EXPECT_TRUE(InstThread::Get()->IsThreadPresent(0));
  SendMessageW(frame.m_hWnd, WM_COMMAND, 34232, 0);  // on again: restarted
  EXPECT_EQ(ReadAppLong(u"Options", u"Instant", -1), 1);
  SendMessageW(frame.m_hWnd, WM_COMMAND, 34234, 0);  // toggle: off
  EXPECT_EQ(ReadAppLong(u"Options", u"Instant", -1), 0);
  EXPECT_TRUE(FramePumpUntil([] { return !InstThread::Get()->IsThreadPresent(0); }, 30000)) << "the thread ends";
  SendMessageW(frame.m_hWnd, WM_COMMAND, 34223, 0);  // away, chosen by hand
  EXPECT_EQ(InstThread::Get()->GetOwnState(), 2);
  EXPECT_FALSE(InstThread::Get()->IsOwnStateAutomatic());
  InstThread::Delete();
}

TEST_F(ManagerFrameWndTest, ADueReminderOpensTheReminderDialogAndADeletionEmptiesIt) {
  ASSERT_TRUE(CreateManager());
  QelDataMan::MManagerEx& man = *GetManager();
  man.OpenDefaultIfNeeded();
  const long theme = kel::test::AddThemeRow(*man.GetDatabase()->GetDatabase(), u"reminders");
  man.Login(theme, false);
  QelDataMan::MArticleEx art(&man);
  art.ArtType = QelDataMan::artEvent;
  art.SetTitleUser(u"Meeting");
  QelDataMan::CEvent event(&art);
  event.SetStartTime(static_cast<double>(CDateTime()) + 0.1);
  event.SetEndTime(static_cast<double>(CDateTime()) + 0.2);
  event.SetReminder(static_cast<double>(CDateTime()) - 0.01);
  event.Update();
  ASSERT_GT(art.ArtID, 0);
  SendMessageW(frame.m_hWnd, CManagerFrame::kMsgReminderDue, static_cast<WPARAM>(theme), art.ArtID);
  ASSERT_NE(frame.GetReminderDlg(), nullptr);
  EXPECT_TRUE(frame.GetReminderDlg()->IsOpen());
  EXPECT_EQ(frame.GetReminderDlg()->Items().Keys().size(), 1u);
  SendMessageW(frame.m_hWnd, CManagerFrame::kMsgItemDeleted, static_cast<WPARAM>(theme), art.ArtID);
  EXPECT_FALSE(frame.GetReminderDlg()->IsOpen()) << "empty: closed";
}

// The notices: the first show starts timer 21, whose tick shows the new messages in
// the tray and the first one not yet announced in the popup; a closed popup (1536)
// tries the next one after a second (26) and, while the user is away, every ten
// seconds (25) until it is no longer away; a synchronised theme brings the notices
// again after 13 s (24), an updated theme the last synchronised item after 5 s (27)
// unless the synced notices are due anyway.
TEST_F(ManagerFrameWndTest, TheNoticeTimersAnnounceNewMessagesOnceAndRetryWhileTheUserIsAway) {
  ShownTray tray(true);
  ASSERT_TRUE(CreateManager());
  QelDataMan::MManagerEx& man = *GetManager();
  man.OpenDefaultIfNeeded();
  const long theme = kel::test::AddThemeRow(*man.GetDatabase()->GetDatabase(), u"notices");
  man.Login(theme, false);
  auto message = [&](const char16_t* title) {
    QelDataMan::MArticleEx art(&man);
    art.ArtType = QelDataMan::artVOX;
    art.SetTitleUser(title);
    art.Update();
    QelDataMan::CVyxArtPropValues values(&man, art.ArtID);
    values.PutValue(0x20007, 1L);  // unread: a new message
    values.Update(art.ArtID);
    return art.ArtID;
  };
  const long first = message(u"First");
  bool away = false;
  CNoticePopup::SetIdleProbe([&](DWORD) { return away; });
  auto tick = [&](UINT_PTR timer) { SendMessageW(frame.m_hWnd, WM_TIMER, timer, 0); };

  EXPECT_FALSE(frame.IsTimerRunning(CManagerFrame::kFirstShowTimer));
  ShowWindow(frame.m_hWnd, SW_SHOWNORMAL);
  EXPECT_TRUE(frame.IsTimerRunning(CManagerFrame::kFirstShowTimer));
  tick(CManagerFrame::kFirstShowTimer);
  EXPECT_FALSE(frame.IsTimerRunning(CManagerFrame::kFirstShowTimer)) << "once per process";
  EXPECT_TRUE(frame.GetTray().IsSet(CManagerTray::kNewMessages));
  ASSERT_NE(frame.GetNoticePopup(), nullptr);
  EXPECT_EQ(frame.GetNoticePopup()->GetArticleId(), first);
  ASSERT_TRUE(IsWindow(frame.GetNoticePopup()->m_hWnd));

  // The popup closes: the next message is tried a second later; the user is away.
  const long second = message(u"Second");
  away = true;
  frame.GetNoticePopup()->DestroyWindow();
  EXPECT_TRUE(frame.IsTimerRunning(CManagerFrame::kPopupClosedTimer));
  tick(CManagerFrame::kPopupClosedTimer);
  EXPECT_FALSE(frame.IsTimerRunning(CManagerFrame::kPopupClosedTimer));
  EXPECT_TRUE(frame.IsTimerRunning(CManagerFrame::kNoticeRetryTimer)) << "retried while away";
  tick(CManagerFrame::kNoticeRetryTimer);
  EXPECT_TRUE(frame.IsTimerRunning(CManagerFrame::kNoticeRetryTimer));
  away = false;
  tick(CManagerFrame::kNoticeRetryTimer);
  EXPECT_FALSE(frame.IsTimerRunning(CManagerFrame::kNoticeRetryTimer));
  EXPECT_EQ(frame.GetNoticePopup()->GetArticleId(), second);
  frame.GetNoticePopup()->DestroyWindow();
  tick(CManagerFrame::kPopupClosedTimer);
  EXPECT_FALSE(IsWindow(frame.GetNoticePopup()->m_hWnd)) << "both were announced: nothing more";
  EXPECT_FALSE(frame.IsTimerRunning(CManagerFrame::kNoticeRetryTimer));

  // A synchronised theme, then an updated one.
  MRefreshHint synced(MRefreshHint::StateChanged, theme, QelDataMan::entTheme);
  SendMessageW(frame.m_hWnd, 2337, 0, reinterpret_cast<LPARAM>(&synced));
  EXPECT_TRUE(frame.IsTimerRunning(CManagerFrame::kSyncedTimer));
  MRefreshHint updated(MRefreshHint::Changed, theme, QelDataMan::entTheme);
  SendMessageW(frame.m_hWnd, 2337, 0, reinterpret_cast<LPARAM>(&updated));
  EXPECT_FALSE(frame.IsTimerRunning(CManagerFrame::kUpdatedTimer)) << "the synced notices come anyway";
  tick(CManagerFrame::kSyncedTimer);
  EXPECT_FALSE(frame.IsTimerRunning(CManagerFrame::kSyncedTimer));
  SendMessageW(frame.m_hWnd, 2337, 0, reinterpret_cast<LPARAM>(&updated));
  EXPECT_TRUE(frame.IsTimerRunning(CManagerFrame::kUpdatedTimer));
  tick(CManagerFrame::kUpdatedTimer);
  EXPECT_FALSE(frame.IsTimerRunning(CManagerFrame::kUpdatedTimer));
  CNoticePopup::SetIdleProbe(nullptr);
}

}  // namespace
