// The main frame following the open theme's state, offscreen: the page a theme opens
// on (what needs mending first), the sync pane and the automatic sync after a change
// that needs a sync, the documents-on-hold button, the please-wait box while closing
// waits for document fetches, and publishing a private theme on the test server.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>

#include "client/PublishInviteDlgs.h"
#include "client/WaitDlg.h"
#include "kelmirshare/dialogs/DialogBase.h"
#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/datamanager/Document.h"
#include "kelmirshare/datamanager/Server.h"
#include "kelmirshare/foundation/MD5.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/CallChannelRecord.h"
#include "kelmirshare/services/OpenedThemeCache.h"
#include "platform/paths/PathText.h"
#include "quandel/ClientWindowList.h"
#include "platform/win/controls/BasicControls.h"
#include "platform/win/controls/CommCtrl.h"
#include "tests/client/ClientLogCapture.h"
#include "tests/client/ClientViewsFixture.h"
#include "tests/interchange/fakes/FakeOutlook.h"
#include "tests/peers/themeserver/ThemeServer.h"
#include "tests/support/TestSupport.h"
#include "tests/sync/SyncTestUtil.h"
#include "tests/ui/ModalSteps.h"

namespace {

using namespace QelDataMan;

class FrameThemeStateTest : public kel::test::ClientViewsFixture {
 protected:
  // A theme of its own; a shared one syncs with a server (the user administers it).
  // syncedToday: the theme's last sync is now, so opening it starts no sync of its own.
  long NewTheme(const CString& name, bool shared, bool syncedToday = false) {
    MThemeExPtr theme = man->GetThemes()->New();
    theme->SetName(name);
    if (shared) theme->Type = static_cast<SHORT>((theme->Type & ~stLocal) | stIsRoleAdmin);
    theme->Update();
    if (syncedToday) theme->SetLastSyncDate(static_cast<double>(CDateTime()));
    return theme->GetThemeID();
  }
  UINT CurrentView() {
    IViewContainerItem* view = Frame().GetMainView().GetCurrentViewPage();
    return view ? view->GetViewID() : 0;
  }
  bool PumpUntil(const std::function<bool()>& done, int ms = 5000) {
    for (int waited = 0; waited < ms; waited += 10) {
      Pump();
      if (done()) return true;
      Sleep(10);
    }
    return done();
  }
  // The syncs of the theme asked of the background manager.
  size_t SyncsOf(long theme) {
    size_t n = 0;
    for (const kel::test::TaskCall& call : tasks.Calls())
      if (call.name == "Exec" && call.a == theme && call.b == Quandel::ttSync) ++n;
    return n;
  }
  bool ButtonShown(UINT id) { return SendMessageW(Frame().GetToolBar(), TB_ISBUTTONHIDDEN, id, 0) == 0; }
};

// A theme opens on the documents whose files are gone, else on the items the server
// refused, and only then on its top page.
TEST_F(FrameThemeStateTest, AThemeOpensOnWhatNeedsMendingFirst) {
  struct Case {
    const char* what;
    bool brokenLink, syncProblem;
    UINT page;
  } cases[] = {
      {"nothing to mend", false, false, 33000},
      {"a document whose file is gone", true, false, 33600},
      {"an item the server refused", false, true, 33005},
      {"both", true, true, 33600},
  };
  const std::string dir = kel::test::NewTempDir("first-page");
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CloseFrameForNextCase();
    const long theme = NewTheme(CString::FromUtf8("Mending " + std::to_string(++n)), false);
    man->Login(theme, false);
    if (c.brokenLink) {
      const long doc = Store(artDocument, u"Plan", 0, [&](MArticleEx& d) {
        d.SetLinkUser(CString::FromUtf8(dir + "/gone-" + std::to_string(n) + ".txt"));
      });
      MArticleEx document(man.get(), doc);
      ASSERT_TRUE(CDocument(&document).MarkBrokenLink());
    }
    if (c.syncProblem)
      Store(artComment, u"Refused", 0, [](MArticleEx& a) { a.PutValue(0x10019, CString(u"refused by the server")); });
    Store(artComment, u"Fine", 0);
    ASSERT_EQ(Frame().OpenTheme(theme, false), 1);
    Pump();
    EXPECT_EQ(CurrentView(), c.page);
  }
}

// A theme that opens on its broken links leaves the start-up work for later, but its
// window is made known to the background manager all the same (as for a client that
// started after the manager): the manager tells it of the working state and the themes.
TEST_F(FrameThemeStateTest, AWindowOpeningOnBrokenLinksIsKnownToTheBackgroundManager) {
  const std::string dir = kel::test::NewTempDir("broken-first");
  const long theme = NewTheme(u"Broken first", false);
  man->Login(theme, false);
  const long doc = Store(artDocument, u"Plan", 0,
                         [&](MArticleEx& d) { d.SetLinkUser(CString::FromUtf8(dir + "/gone.txt")); });
  MArticleEx document(man.get(), doc);
  ASSERT_TRUE(CDocument(&document).MarkBrokenLink());
  const HWND frame = Frame().m_hWnd;
  GetClientWindowList().Remove(frame);
  auto known = [&] {
    const std::vector<HWND> windows = GetClientWindowList().GetWindows();
    return std::find(windows.begin(), windows.end(), frame) != windows.end();
  };
  ASSERT_FALSE(known());
  ASSERT_EQ(Frame().OpenTheme(theme, false), 1);
  ASSERT_EQ(CurrentView(), 33600u);
  EXPECT_TRUE(PumpUntil(known, 3000));
}

// A published task stored after the opening's look at the theme shows in the sync pane
// a second later, and the automatic sync gets going.
TEST_F(FrameThemeStateTest, AChangeThatNeedsASyncShowsInTheSyncPaneAndStartsTheAutomaticSync) {
  // Synchronised today, so the opening's start-up work (a second later) asks no sync
  // that could be counted as the automatic one.
  const long theme = NewTheme(u"Waiting", true, true);
  ASSERT_EQ(Frame().OpenTheme(theme, false), 1);
  SendMessageW(Frame().m_hWnd, WM_TIMER, CMainFrame::kSyncInfoTimer, 0);
  ASSERT_EQ(Frame().GetStatBar().GetSyncState(), CClientStatBar::stateNone);
  ASSERT_FALSE(Frame().IsAutoSyncPending());
  const bool wasOnline = Quandel::StateIsWorkOnline();
  Quandel::StateSetOnline(true);

  const long task = Store(artTask, u"Call back", 0, [](MArticleEx& a) { a.ArtShareState = shrPublished; });
  ASSERT_TRUE(MArticleEx(man.get(), task).SyncNeed());
  SendRefreshHint(MRefreshHint::Created, task, entArticle, nullptr);
  EXPECT_TRUE(PumpUntil([&] { return Frame().GetStatBar().GetSyncState() == CClientStatBar::stateSync; }))
      << "the sync pane follows the change";
  EXPECT_TRUE(Frame().IsAutoSyncPending());
  tasks.Clear();
  SendMessageW(Frame().m_hWnd, WM_TIMER, CMainFrame::kAutoSyncTimer, 0);
  // The manager takes the task from the call and runs it on its worker thread.
  EXPECT_TRUE(PumpUntil([&] { return SyncsOf(theme) >= 1u; }));
  EXPECT_EQ(SyncsOf(theme), 1u) << "the automatic sync asks the background manager";
  EXPECT_FALSE(Frame().IsAutoSyncPending());

  // The task synchronised (and deleted) needs nothing more: the pane goes quiet.
  SendRefreshHint(MRefreshHint::Deleted, task, entArticle, nullptr);
  EXPECT_TRUE(PumpUntil([&] { return Frame().GetStatBar().GetSyncState() == CClientStatBar::stateNone; }));
  EXPECT_FALSE(Frame().IsAutoSyncPending());
  Quandel::StateSetOnline(wasOnline);
}

// The documents-on-hold button shows while the theme holds a document back, and goes
// when it no longer does; the sync information never fails on its way.
TEST_F(FrameThemeStateTest, TheOnHoldButtonFollowsTheThemesDocumentsOnHold) {
  const long theme = NewTheme(u"Holding", true);
  ASSERT_EQ(Frame().OpenTheme(theme, false), 1);
  kel::test::ClientLogCapture log;
  SendMessageW(Frame().m_hWnd, WM_TIMER, CMainFrame::kSyncInfoTimer, 0);
  EXPECT_FALSE(ButtonShown(34363)) << "nothing held";
  const std::string file = kel::test::NewTempDir("on-hold") + "/held.txt";
  kel::test::WriteFile(file, "held back");
  const long doc = Store(artDocument, u"Held", 0, [&](MArticleEx& d) {
    d.SetLinkUser(CString::FromUtf8(file));
    d.ArtShareState = shrOnHold;
  });
  SendMessageW(Frame().m_hWnd, WM_TIMER, CMainFrame::kSyncInfoTimer, 0);
  EXPECT_TRUE(ButtonShown(34363)) << "a document on hold";
  EXPECT_EQ(Frame().GetStatBar().GetSyncState(), CClientStatBar::stateHold);
  MArticleEx held(man.get(), doc);
  held.SetSharedStateUser(shrPublished);
  held.Update();
  SendMessageW(Frame().m_hWnd, WM_TIMER, CMainFrame::kSyncInfoTimer, 0);
  EXPECT_FALSE(ButtonShown(34363)) << "released";
  EXPECT_TRUE(kel::test::ClientLogCapture::Lines().empty())
      << kel::test::ClientLogCapture::Lines().front();
}

std::atomic<bool> g_fetching{false};
std::atomic<int> g_cancels{0};

// Closing while documents are fetched shows the please-wait box (not a line in the
// status bar), cancels the fetches once and closes when they have ended.
TEST_F(FrameThemeStateTest, ClosingWhileDocumentsAreFetchedWaitsInThePleaseWaitBox) {
  ASSERT_EQ(Frame().OpenTheme(NewTheme(u"Fetching", false), false), 1);
  g_fetching = true;
  g_cancels = 0;
  CMainFrame::SetFetchProbe([] { return g_fetching.load(); }, [] { ++g_cancels; });
  const HWND main = Frame().m_hWnd;
  SendMessageW(main, WM_CLOSE, 0, 0);
  ASSERT_TRUE(IsWindow(main)) << "the frame waits";
  const HWND wait = Frame().GetCloseWaitWindow();
  ASSERT_NE(wait, nullptr);
  EXPECT_TRUE(IsWindowVisible(wait));
  EXPECT_EQ(kel::dialogs::ControlText(wait, CWaitDlg::kText), CStringResource(2287));
  CString pane;
  WTL::CStatusBarCtrl(Frame().GetStatusBar()).GetText(0, pane);
  EXPECT_NE(pane, CString(CStringResource(2287)));
  EXPECT_EQ(g_cancels.load(), 1);
  // Asked again while waiting: the same box, no second cancel.
  SendMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(Frame().GetCloseWaitWindow(), wait);
  EXPECT_EQ(g_cancels.load(), 1);
  // The fetches end: the next retry closes the box and the frame.
  g_fetching = false;
  SendMessageW(main, WM_TIMER, CMainFrame::kCloseRetryTimer, 0);
  EXPECT_FALSE(IsWindow(wait));
  EXPECT_TRUE(PumpUntil([&] { return !IsWindow(main); }));
  CMainFrame::SetFetchProbe(nullptr, nullptr);
}

// Publishing a private theme: the kept state of the theme goes (it is a shared theme
// now), its tasks go to Outlook as the export command sends them, and it syncs.
TEST_F(FrameThemeStateTest, APublishedThemeIsSharedAtOnceItsTasksExportedAndSynced) {
  kel::test::ScopedAppLong plainHttp{u"Options", u"UseSSL", 0};
  kel::test::ThemeServer peer;
  peer.AddAccount("max@example.com", "other", "Max");
  man->OpenDefaultIfNeeded();
  MServerEx server(man.get());
  MServerCol(man.get()).New(server);
  server.SetName(u"Peer");
  server.SetServer(CString::FromUtf8(peer.HostPort()));
  server.GetServIdent().SetLoginPass(u"max@example.com", PasswordToString(u"other"));
  server.Update();
  man->PutProp(propDefServer, server.GetServerID());
  const long theme = NewTheme(u"private one", false);
  ASSERT_EQ(Frame().OpenTheme(theme, false), 1);
  std::filesystem::create_directories(kel::ToPosixPath(man->GetCurrentTheme()->GetThemeSysDir()));
  Store(artTask, u"Call back", 0);
  ASSERT_TRUE(OpenedThemeGlobalCache::GetCache().IsLocalThemeMode());

  kel::test::FakeMapiProvider mapi;
  kel::test::FakeOutlook outlook(mapi);
  const bool wasOnline = Quandel::StateIsWorkOnline();
  Quandel::StateSetOnline(true);
  tasks.Clear();
  kel::test::ModalSteps steps([](HWND d) {
    SetDlgItemTextW(d, CPublishThemeDlg::kName, u"team.two");
    SetDlgItemTextW(d, CPublishThemeDlg::kTitle, u"Our team");
    SendMessageW(d, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  });
  SendMessageW(Frame().m_hWnd, WM_COMMAND, 34098, 0);
  ASSERT_TRUE(steps.Ran());
  ASSERT_TRUE(peer.HasGroup("team.two"));
  EXPECT_FALSE(OpenedThemeGlobalCache::GetCache().IsLocalThemeMode()) << "the theme is a shared one now";
  EXPECT_EQ(outlook.created, 1) << "the theme's task went to Outlook";
  // The manager takes the task from the call and runs it on its worker thread.
  EXPECT_TRUE(PumpUntil([&] { return SyncsOf(theme) >= 1u; }));
  EXPECT_EQ(SyncsOf(theme), 1u);
  Quandel::StateSetOnline(wasOnline);
}

}  // namespace
