// The client's main frame in this process, on the offscreen platform, over the
// user's database of the test and a recording manager frame with its call server
// (so that no background manager is started): opening themes and what a frame that
// shows one keeps, the private messages and view-init documents, the layout kept per
// theme, the theme list menu, the article windows, and the main job end to end
// through the real widgets.
#include <gtest/gtest.h>

#include "tests/client/ArticleWndInput.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QTextBrowser>
#include <QWidget>
#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <filesystem>

#include "kelmirshare/datamanager/Document.h"
#include "kelmirshare/foundation/File.h"
#include "platform/win/Keyboard.h"
#include "kelmirshare/foundation/IEUrlImport.h"
#include "platform/paths/PathText.h"
#include "platform/ui/CommonDialogs.h"
#include "kelmirshare/datamanager/MRecord.h"
#include "kelmirshare/datamanager/RecordImpl.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/services/ShareTool.h"
#include "client/ShareCmd.h"
#include "kelmirshare/services/ManLight.h"
#include <thread>

#include "client/ArticleCmd.h"
#include "client/ArticleListWnd.h"
#include "client/views/QueryViews.h"
#include "client/ClientProgram.h"
#include "client/MainFrame.h"
#include "client/TaskPage.h"
#include "client/TipOfTheDay.h"
#include "client/transfer/Export.h"
#include "kelmirshare/controls/calendar/CalendarWnd.h"
#include "client/ThemeTopView.h"
#include "kelmirshare/datamanager/Folder.h"
#include "client/NavigationPane.h"
#include "kelmirshare/datamanager/Category.h"
#include "client/FrameDrops.h"
#include "platform/ole/OleTransfer.h"
#include "client/views/ClientFindDlg.h"
#include "kelmirshare/controls/html/HtmlEdit.h"
#include "platform/html/HtmlView.h"
#include "client/ThemeTopIconList.h"
#include "Zendex/zddll/zddll.h"
#include "kelmirshare/foundation/File.h"
#include "Zendex/zddll/ZDException.h"
#include "kelmirshare/find/SpecialViews.h"
#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/controls/bars/ReBarEx.h"
#include "kelmirshare/datamanager/ArticleBase.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Contact.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/services/KelmirOptions.h"
#include "kelmirshare/services/KelmirWnds.h"
#include "kelmirshare/services/SharedStaff.h"
#include "kelmirshare/services/DefItemEvents.h"
#include "kelmirshare/services/QuandelClient.h"
#include "platform/kernel/Kernel.h"
#include "platform/qtui/Presenter.h"
#include "platform/shell/ShellRun.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/PropSheet.h"
#include "platform/win/RemoteWindows.h"
#include "platform/shell/ShellInfo.h"
#include "tests/quandel/CallChannelTestSupport.h"
#include "tests/support/RecordingHelpViewer.h"
#include "tests/support/RecordingMenuService.h"
#include "tests/platform/RecordingLauncher.h"
#include "kelmirshare/foundation/OnWeb.h"
#include "platform/win/controls/MoreCtrls.h"
#include "tests/interchange/fakes/FakeOutlook.h"
#include "quandel/ManagerFrame.h"
#include "quandel/ManagerMessages.h"
#include "tests/support/TestSupport.h"
#include "tests/support/DesktopStoreSession.h"
#include "kelmirshare/interchange/outlook/DesktopStore.h"
#include "platform/paths/Folders.h"
#include "kelmirshare/foundation/StringRes.h"
#include "tests/ui/ModalSteps.h"
#include "tests/ui/UiTestSupport.h"

namespace {

using namespace QelDataMan;

std::string PeerPath() {
  const std::string self = kel::test::SelfPath();
  return self.substr(0, self.rfind('/')) + "/WindowMessagePeer";
}

// A client window of another process that shows the theme.
struct PeerClient {
  explicit PeerClient(long theme) {
    kel::shell::StartOptions options;
    kel::shell::StartedProcess started;
    if (!kel::shell::GetLauncher().StartProcess(PeerPath(), {"window", "QEL_MainFrame", std::to_string(theme)}, options,
                                                &started))
      return;
    process = started.process;
    for (int i = 0; i < 1000 && !wnd; ++i) {
      wnd = KelmirWnds::CKelmirWnds(theme, nullptr).GetHwnd();
      if (!wnd) Sleep(10);
    }
  }
  ~PeerClient() {
    if (wnd && IsWindow(wnd)) PostMessageW(wnd, WM_CLOSE, 0, 0);
    if (process) {
      WaitForSingleObject(process, 5000);
      CloseHandle(process);
    }
  }
  HANDLE process = nullptr;
  HWND wnd = nullptr;
};

class ClientFrameTest : public kel::test::ManagerFrameTest {
 protected:
  void SetUp() override {
    kel::test::ManagerFrameTest::SetUp();
    StartServer();
    KelmirWnds::RegisterRemoteMessages();
    QuietClientStart();
    oldBoxes = kel::ui::SetMessageBoxService(&boxes);
    man = std::make_unique<MManagerEx>();
    Kelmir::SetManager(man.get());
  }
  void TearDown() override {
    CloseFrame();
    Kelmir::SetManager(nullptr);
    try {
      man->Logout(ltFullClose);
    } catch (...) {
    }
    man.reset();
    kel::ui::SetMessageBoxService(oldBoxes);
    kel::test::ManagerFrameTest::TearDown();
  }
  long MakeTheme(const CString& name, bool shared = false) {
    MThemeExPtr theme = man->GetThemes()->New();
    theme->SetName(name);
    // A shared theme syncs with its server; the user made it and administers its roles.
    if (shared) theme->Type = static_cast<SHORT>((theme->Type & ~stLocal) | stIsRoleAdmin);
    theme->Update();
    return theme->GetThemeID();
  }
  CMainFrame& Frame() {
    if (!frame) {
      frame = std::make_unique<CMainFrame>();
      Kelmir::SetMainFrame(frame.get());
      RECT rc{0, 0, 900, 600};
      EXPECT_TRUE(frame->CreateFrame(rc));
      KelmirShare::InitKelmirShareMainWnd(&frame->m_hWnd);
      ShowWindow(frame->m_hWnd, SW_SHOWNORMAL);
    }
    return *frame;
  }
  void CloseFrame() {
    if (!frame) return;
    KelmirShare::InitKelmirShareMainWnd(nullptr);
    frame.reset();
    Kelmir::SetMainFrame(nullptr);
  }
  // The loop of the program: the frame's filter first.
  void Pump() {
    QApplication::processEvents();
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (frame && frame->m_hWnd && frame->PreTranslateMessage(&msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    QApplication::processEvents();
  }
  bool PumpUntil(const std::function<bool()>& done, int ms = 10000) {
    for (int waited = 0; waited < ms; waited += 10) {
      Pump();
      if (done()) return true;
      Sleep(10);
    }
    return done();
  }
  long Shown() { return static_cast<long>(SendMessageW(Frame().m_hWnd, 2361, 0, 0)); }
  // Runs inside on the modal window that the step shows, once it is shown (a thread
  // timer of the modal loop looks for it); inside ends it.
  void OnModal(std::function<void(HWND)> inside, const std::function<void()>& step) {
    static std::function<void(HWND)> s_inside;
    static HWND s_owner = nullptr;
    s_inside = std::move(inside);
    s_owner = Frame().m_hWnd;
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR, DWORD) {
      const HWND active = GetActiveWindow();
      if (!s_inside || !active || active == s_owner || !IsWindowVisible(active)) return;
      auto run = std::move(s_inside);
      s_inside = nullptr;
      run(active);
    });
    step();
    KillTimer(nullptr, timer);
    s_inside = nullptr;
  }
  // The caption of the modal window that the step shows ("(untitled)" for one
  // without), cancelled at once; "" when none shows.
  CString CaptionOfModal(const std::function<void()>& step) {
    CString caption;
    OnModal(
        [&](HWND dialog) {
          char16_t text[128] = {};
          GetWindowTextW(dialog, text, 128);
          caption = text[0] ? CString(text) : CString(u"(untitled)");
          PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        },
        step);
    return caption;
  }
  // The drop-down arrow of the main toolbar's button pressed.
  LRESULT DropDown(UINT button) {
    NMTOOLBARW nm{};
    nm.hdr.hwndFrom = Frame().GetToolBar();
    nm.hdr.idFrom = 0xE800;
    nm.hdr.code = TBN_DROPDOWN;
    nm.iItem = static_cast<int>(button);
    return SendMessageW(Frame().m_hWnd, WM_NOTIFY, 0xE800, reinterpret_cast<LPARAM>(&nm));
  }
  // A theme (a new local one when none is given) with a folder of two comments, shown
  // in its list; null when it fails.
  CFolderContentsWnd* ShowFolderOfTwo(long& folderId, long theme = 0) {
    if (Frame().OpenTheme(theme ? theme : MakeTheme(u"Two comments"), false) != 1) return nullptr;
    MArticleEx folder(man.get());
    man->GetArticles(queryFolders)->New(folder);
    folder.SetTitleUser(u"Plans");
    folder.Update();
    man->GetArticles(queryFolders)->Add(folder);
    folderId = folder.GetID();
    Store(artComment, u"First", folderId);
    Store(artComment, u"Second", folderId);
    Frame().GetMainView().GetFolderTree().Refresh(nullptr);
    Pump();
    SendMessageW(Frame().m_hWnd, 2345, static_cast<WPARAM>(folderId), 0);
    if (!PumpUntil([&] { return CurrentView() == 33210; })) return nullptr;
    auto* list = dynamic_cast<CFolderContentsWnd*>(Frame().GetMainView().GetCurrentViewPage());
    if (!list || !PumpUntil([&] { return list->GetItemCount() == 2; })) return nullptr;
    return list;
  }
  // The folder tree refreshed and the folder chosen in it: its list, filled (null
  // when it does not show).
  CFolderContentsWnd* ShowFilledFolder(long folderId) {
    SendMessageW(Frame().m_hWnd, 2337, 0, 0);
    Frame().GetMainView().GetFolderTree().MTreeWndBase::Refresh();
    if (!Frame().GetMainView().GetFolderTree().SelectFolder(folderId)) return nullptr;
    if (!PumpUntil([&] { return CurrentView() == 33210; })) return nullptr;
    auto* list = dynamic_cast<CFolderContentsWnd*>(Frame().GetMainView().GetCurrentViewPage());
    if (!list) return nullptr;
    while (SendMessageW(list->m_hWnd, kMsgListPump, 0, 0) != 0) {
    }
    return list;
  }
  UINT CurrentView() {
    IViewContainerItem* view = Frame().GetMainView().GetCurrentViewPage();
    return view ? view->GetViewID() : 0;
  }
  // The text of the status bar's first pane, where the frame tells what a command did.
  CString StatusText() {
    char16_t text[512] = {};
    SendMessageW(Frame().GetStatusBar(), SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(text));
    return CString(text);
  }
  MArticleEx Store(long type, const CString& title, long folder, const CString& text = CString()) {
    MArticleEx a(man.get());
    const long kinds = type == artComment ? queryComments
                       : type == artTask  ? queryTasks
                       : type == artEvent ? queryEvents
                       : type == artContact ? queryContacts
                                            : queryFolders;
    man->GetArticles(kinds)->New(a);
    a.SetTitleUser(title);
    a.SetTextUser(text);
    a.Update();
    NewItem::CNewItemInit init;
    if (folder > 0) init = NewItem::CNewItemInit(std::vector<long>{folder});
    init.InitItem(a);
    return a;
  }

  std::unique_ptr<MManagerEx> man;
  std::unique_ptr<CMainFrame> frame;
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::MessageBoxService* oldBoxes = nullptr;
};

// ---- opening themes

// The frame carries the program's icon of the desktop's icon theme, big and small.
TEST_F(ClientFrameTest, TheFrameCarriesTheProgramsIcon) {
  for (WPARAM which : {ICON_BIG, ICON_SMALL}) {
    HICON icon = reinterpret_cast<HICON>(SendMessageW(Frame().m_hWnd, WM_GETICON, which, 0));
    kel::shell::IconSource source;
    ASSERT_TRUE(kel::shell::GetIconSource(icon, &source)) << which;
    EXPECT_EQ(source.themeNames, std::vector<std::string>{"kelmir"});
  }
}

TEST_F(ClientFrameTest, AFrameShowingAThemeKeepsItWhenTheChosenThemeIsShownElsewhereOrGone) {
  const long mine = MakeTheme(u"Mine");
  const long other = MakeTheme(u"Other");
  ASSERT_EQ(Frame().OpenTheme(mine, false), 1);
  EXPECT_EQ(Shown(), mine);
  PeerClient elsewhere(other);
  ASSERT_NE(elsewhere.wnd, nullptr);
  EXPECT_EQ(SendMessageW(Frame().m_hWnd, 2362, static_cast<WPARAM>(other), 0), 0);
  ASSERT_TRUE(IsWindow(Frame().m_hWnd)) << "the frame stays";
  EXPECT_EQ(Shown(), mine);
  EXPECT_TRUE(PumpUntil([&] { return FindWindowExW(nullptr, nullptr, KelmirWnds::kMainFrameClass, nullptr) == elsewhere.wnd; }))
      << "the other window was brought forward";

  boxes.Clear();
  EXPECT_EQ(Frame().OpenTheme(other + 500, true), 0);
  ASSERT_TRUE(IsWindow(Frame().m_hWnd));
  EXPECT_EQ(Shown(), mine);
  ASSERT_EQ(boxes.Boxes().size(), 1u) << "the missing theme is named";
}

TEST_F(ClientFrameTest, TheStartUpFrameGoesWhenItsThemeIsShownElsewhere) {
  const long theme = MakeTheme(u"Busy");
  PeerClient elsewhere(theme);
  ASSERT_NE(elsewhere.wnd, nullptr);
  Frame().SetStarting(true);
  EXPECT_EQ(Frame().OpenTheme(theme, false), 0);
  EXPECT_FALSE(IsWindow(Frame().m_hWnd));
}

TEST_F(ClientFrameTest, AFailedThemeFileLeavesAFrameWithoutThemeThatOffersTheThemes) {
  MakeTheme(u"Offered");
  const std::string bad = kel::test::NewTempDir("badfile") + "/broken.mdb";
  kel::test::WriteFile(bad, "not a database");
  EXPECT_FALSE(Frame().OpenThemeFile(CString::FromUtf8(bad)));
  // A database whose theme row lacks one of a theme's columns (a damaged file).
  const std::string damaged = kel::test::NewTempDir("damagedfile") + "/damaged.mdb";
  std::filesystem::copy_file(kel::test::FixturesFolder("client") + "/theme-row-missing-column.mdb", damaged);
  EXPECT_FALSE(Frame().OpenThemeFile(CString::FromUtf8(damaged)));
  ASSERT_TRUE(IsWindow(Frame().m_hWnd));
  EXPECT_EQ(Shown(), -1);
  EXPECT_FALSE(Frame().HasTheme());
  EXPECT_FALSE(Frame().BuildThemeMenu(false).empty()) << "the theme list menu offers a theme";
  EXPECT_EQ(Frame().UIGetState(33000) & UPDUI_DISABLED, static_cast<DWORD>(UPDUI_DISABLED));
  // No command reaches a theme that is not there.
  for (UINT command : {59395u, 32782u, 34122u, 32785u, 33000u, 32776u, 33207u, 33105u})
    SendMessageW(Frame().m_hWnd, WM_COMMAND, command, 0);
  SendMessageW(Frame().m_hWnd, 2376, 5, 1);
  SendMessageW(Frame().m_hWnd, 2345, 5, 0);
  EXPECT_EQ(SendMessageW(Frame().m_hWnd, 2341, 0, 2), 0);
  Pump();
  EXPECT_EQ(Frame().GetMainView().GetCurrentViewPage(), nullptr);
}

TEST_F(ClientFrameTest, AFrameOnAThemeFileAnswersNoThemeId) {
  const long theme = MakeTheme(u"Filed");
  // The file's themes have ids of their own: a copy of the database stands for a
  // theme file here.
  man->Logout(ltFullClose);
  const std::string copy = kel::test::NewTempDir("themefile") + "/theme.mdb";
  std::filesystem::copy_file(MManagerEx::GetDefKelmirMdb().ToUtf8(), copy);
  EXPECT_TRUE(Frame().OpenThemeFile(CString::FromUtf8(copy)));
  EXPECT_TRUE(Frame().HasTheme());
  EXPECT_EQ(Shown(), -1) << "not to be taken for theme " << theme << " of the user's database";
}

TEST_F(ClientFrameTest, OpeningWaitsForTheOpenThemeMutexAndTakesOverAnAbandonedOne) {
  const long theme = MakeTheme(u"Locked");
  std::atomic<bool> holding{false}, released{false};
  std::thread holder([&] {
    HANDLE m = CreateMutexW(nullptr, TRUE, Kelmir::kOpenThemeMutex);
    holding = true;
    Sleep(400);
    released = true;
    ReleaseMutex(m);
    CloseHandle(m);
  });
  while (!holding) Sleep(1);
  EXPECT_EQ(Frame().OpenTheme(theme, false), 1);
  EXPECT_TRUE(released) << "the opening waited for the other opening";
  holder.join();

  const long second = MakeTheme(u"Abandoned");
  std::thread quitter([] { CreateMutexW(nullptr, TRUE, Kelmir::kOpenThemeMutex); });  // ends owning it
  quitter.join();
  EXPECT_EQ(Frame().OpenTheme(second, false), 1);
  EXPECT_EQ(Shown(), second);
}

TEST_F(ClientFrameTest, CancelOnTheSaveQuestionKeepsTheTheme) {
  const long first = MakeTheme(u"First");
  const long second = MakeTheme(u"Second");
  ASSERT_EQ(Frame().OpenTheme(first, false), 1);
  auto* wnd = reinterpret_cast<CFloatWndBase*>(SendMessageW(Frame().m_hWnd, 2343, 0, 2));
  ASSERT_NE(wnd, nullptr);
  wnd->SetBodyText(u"typed");
  EXPECT_TRUE(wnd->IsModified());
  boxes.QueueAnswer(IDCANCEL);
  EXPECT_EQ(Frame().OpenTheme(second, true), -1);
  EXPECT_EQ(Shown(), first);
  EXPECT_EQ(Frame().GetFloatWnds().Windows().size(), 1u);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
}

// ---- messages

TEST_F(ClientFrameTest, MessagesWithoutAThemeAndOtherDataCodesChangeNothing) {
  EXPECT_EQ(Shown(), -1);
  const std::u16string text = u"<KelmirViewInit><ShowView>33207</ShowView></KelmirViewInit>";
  COPYDATASTRUCT data{12, static_cast<DWORD>(text.size() * 2), const_cast<char16_t*>(text.data())};
  EXPECT_EQ(SendMessageW(Frame().m_hWnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), TRUE);
  EXPECT_TRUE(Frame().GetViewInitText().IsEmpty());
}

TEST_F(ClientFrameTest, OfTwoViewInitDocumentsInQuickSuccessionOnlyTheLaterRuns) {
  const long theme = MakeTheme(u"Docs");
  ASSERT_EQ(Frame().OpenTheme(theme, false), 1);
  const MArticleEx folder = Store(artFolder, u"Inbox", 0);
  auto send = [&](const std::u16string& text) {
    COPYDATASTRUCT data{13, static_cast<DWORD>(text.size() * 2), const_cast<char16_t*>(text.data())};
    EXPECT_EQ(SendMessageW(Frame().m_hWnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), TRUE);
  };
  send(u"<KelmirViewInit><ShowView>33207</ShowView></KelmirViewInit>");
  send(u"<KelmirViewInit><ShowFolder>" + std::u16string(CString::FromUtf8(std::to_string(folder.GetID())).GetString()) +
       u"</ShowFolder><ShowItem>abc</ShowItem></KelmirViewInit>");
  EXPECT_TRUE(PumpUntil([&] { return CurrentView() == 33210; }));
  PumpUntil([] { return false; }, 700);
  EXPECT_EQ(CurrentView(), 33210u) << "the first document never ran";
  EXPECT_EQ(Frame().GetMainView().GetCurrentViewPage()->GetParams().GetValueL(u"FldId"), folder.GetID());
}

TEST_F(ClientFrameTest, ASpecialViewCommandOpensTheFindResultsOfItsType) {
  const long theme = MakeTheme(u"Views");
  ASSERT_EQ(Frame().OpenTheme(theme, false), 1);
  SendMessageW(Frame().m_hWnd, WM_COMMAND, 33105, 0);
  EXPECT_EQ(CurrentView(), 33199u);
  EXPECT_EQ(Frame().GetMainView().GetCurrentViewPage()->GetParams().GetValueL(u"type"), 33105);
  // The same page again keeps the view and the history.
  IViewContainerItem* view = Frame().GetMainView().GetCurrentViewPage();
  const size_t history = Frame().GetMainView().HistorySize();
  SendMessageW(Frame().m_hWnd, WM_COMMAND, 33105, 0);
  EXPECT_EQ(Frame().GetMainView().GetCurrentViewPage(), view);
  EXPECT_EQ(Frame().GetMainView().HistorySize(), history);
  // An empty search only puts the focus into the search box.
  SendMessageW(Frame().m_hWnd, WM_COMMAND, 32782, 0);
  EXPECT_EQ(Frame().GetMainView().GetCurrentViewPage(), view);
}

// ---- the find dialog

// Where the keyboard is: the window with the focus or one of its children.
bool HasFocusIn(HWND wnd) {
  HWND focus = GetFocus();
  return wnd && focus && (focus == wnd || IsChild(wnd, focus));
}

TEST_F(ClientFrameTest, TheFindDialogOpensByItsKeyAndMenusAndShowsWhatItFindsOrSaysNothingWasFound) {
  ASSERT_EQ(Frame().OpenTheme(MakeTheme(u"Find"), false), 1);
  Store(artTask, u"Quarterly plan", 0);
  Store(artComment, u"Minutes", 0);
  CMainView& view = Frame().GetMainView();
  ASSERT_FALSE(view.IsFindPageShown());

  // F3 where the folder tree has the keyboard, as the program's loop hands it to the
  // frame's filter (the toolkit's own dispatch in this test runs no filter).
  SetFocus(view.GetFolderTree().m_hWnd);
  ASSERT_TRUE(HasFocusIn(view.GetFolderTree().m_hWnd));
  MSG f3{view.GetFolderTree().m_hWnd, WM_KEYDOWN, VK_F3, 0, GetTickCount(), {}};
  EXPECT_TRUE(Frame().PreTranslateMessage(&f3));
  ASSERT_TRUE(PumpUntil([&] { return view.IsFindPageShown(); }));
  CClientFindDlg* dlg = view.GetFindDlg();
  ASSERT_NE(dlg, nullptr);
  EXPECT_TRUE(HasFocusIn(dlg->m_hWnd)) << "the keyboard goes into the find dialog";
  EXPECT_FALSE(IsWindowVisible(view.GetFolderTree().m_hWnd));

  // The theme top page brings the tree back; the search button's drop-down offers the
  // dialog again.
  SendMessageW(Frame().m_hWnd, WM_COMMAND, 33000, 0);
  EXPECT_FALSE(view.IsFindPageShown());
  EXPECT_TRUE(IsWindowVisible(view.GetFolderTree().m_hWnd));
  kel::test::RecordingMenuService menus;
  menus.Answer(CClientFindDlg::kCmdFind);
  NMTOOLBARW nm{};
  nm.hdr.hwndFrom = Frame().GetToolBar();
  nm.hdr.idFrom = 0xE800;
  nm.hdr.code = TBN_DROPDOWN;
  nm.iItem = 32782;
  SendMessageW(Frame().m_hWnd, WM_NOTIFY, 0xE800, reinterpret_cast<LPARAM>(&nm));
  ASSERT_EQ(menus.shown.size(), 1u);
  const kel::ui::MenuItemSnapshot* item = kel::test::FindItem(menus.shown[0].items, CClientFindDlg::kCmdFind);
  ASSERT_NE(item, nullptr);
  EXPECT_FALSE(item->grayed);
  ASSERT_TRUE(PumpUntil([&] { return view.IsFindPageShown(); }));
  EXPECT_TRUE(HasFocusIn(dlg->m_hWnd));

  // A criterion set in the form finds the task, and only it.
  struct Search {
    const char16_t* box;
    const char16_t* title;  // the one row found; null: none
  } searches[] = {{u"chkArtTypeTask", u"Quarterly plan"}, {u"chkArtTypeEvent", nullptr}};
  for (const Search& s : searches) {
    dlg->Navigate2(FindDlg::CFindDlg::GetHtmlResUrl(u"find_datatype.htm"));
    ASSERT_TRUE(PumpUntil([&] { return static_cast<bool>(dlg->GetElement(s.box)); }));
    dlg->GetElement(s.box)->click();
    dlg->GetElement(u"cmdSubmit")->click();
    ASSERT_TRUE(PumpUntil([&] { return dynamic_cast<CArticleListWnd*>(view.GetCurrentViewPage()) != nullptr; }))
        << CString(s.box).ToUtf8();
    auto* list = dynamic_cast<CArticleListWnd*>(view.GetCurrentViewPage());
    EXPECT_FALSE(list->GetParams().GetValue(u"FindXML").IsEmpty());
    while (SendMessageW(list->m_hWnd, kMsgListPump, 0, 0) != 0) {
    }
    if (s.title) {
      ASSERT_EQ(list->GetItemCount(), 1) << CString(s.box).ToUtf8();
      MArticleEx found(man.get());
      ASSERT_TRUE(man->GetArticles(queryAllTypes)->Read(static_cast<long>(list->GetItemData(0)), found));
      EXPECT_EQ(found.GetTitleUser(), CString(s.title));
    } else {
      EXPECT_EQ(list->GetItemCount(), 0);
      EXPECT_EQ(list->GetEmptyText(), CStringResArray(2119)[2]);
      EXPECT_FALSE(list->GetEmptyText().IsEmpty()) << "an empty result says so";
    }
  }
}

// ---- layout and the theme list

TEST_F(ClientFrameTest, TheLayoutDocumentRoundTripsAndIgnoresUnknownBands) {
  const long theme = MakeTheme(u"Layout");
  ASSERT_EQ(Frame().OpenTheme(theme, false), 1);
  Frame().ApplyLayoutDocument(
      u"<FrameLayoutPersist><ReBar><Band><ID>60162</ID><Visible>false</Visible></Band>"
      u"<Band><ID>61111</ID><Visible>true</Visible></Band></ReBar>"
      u"<StatusBar><Visible>false</Visible></StatusBar></FrameLayoutPersist>");
  EXPECT_FALSE(CReBarCtrlEx(Frame().GetReBar()).IsVisibleBandByID(CMainFrame::kToolbarBand));
  EXPECT_FALSE(IsWindowVisible(Frame().GetStatusBar()));
  // Every band but the menu's, the shortcut bar's too (hidden: the theme has no shortcuts).
  EXPECT_EQ(Frame().GetLayoutDocument(),
            CString(u"<FrameLayoutPersist><ReBar><Band><ID>60162</ID><Visible>false</Visible></Band>"
                    u"<Band><ID>60163</ID><Visible>false</Visible></Band></ReBar>"
                    u"<StatusBar><Visible>false</Visible></StatusBar></FrameLayoutPersist>"));
  // Stored when the theme is left, read when it opens again.
  Frame().SaveThemeLayout();
  EXPECT_EQ(man->GetThemes()->Read(theme)->GetSetting(71), Frame().GetLayoutDocument());
  Frame().ApplyLayoutDocument(u"<Other/>");
  Frame().ApplyLayoutDocument(u"<FrameLayoutPersist><StatusBar><Visible>true</Visible></StatusBar></FrameLayoutPersist>");
  EXPECT_TRUE(IsWindowVisible(Frame().GetStatusBar()));
}

TEST_F(ClientFrameTest, AReadOnlyThemeFileHidesTheSearchAndNeverWritesItsLayout) {
  MakeTheme(u"Reader");
  man->Logout(ltFullClose);
  const std::string copy = kel::test::NewTempDir("readonly") + "/reader.mdb";
  std::filesystem::copy_file(MManagerEx::GetDefKelmirMdb().ToUtf8(), copy);
  std::filesystem::permissions(copy, std::filesystem::perms::owner_read);
  const std::string before = kel::test::ReadFile(copy);
  ASSERT_TRUE(Frame().OpenThemeFile(CString::FromUtf8(copy)));
  EXPECT_FALSE(IsWindowVisible(Frame().GetSearchBox().m_hWnd));
  EXPECT_FALSE(kel::ole::DropTargetAt(Frame().m_hWnd)) << "a read-only theme takes no drops";
  Frame().ApplyLayoutDocument(u"<FrameLayoutPersist><StatusBar><Visible>false</Visible></StatusBar></FrameLayoutPersist>");
  Frame().SaveThemeLayout();
  SendMessageW(Frame().m_hWnd, WM_CLOSE, 0, 0);
  CloseFrame();
  EXPECT_TRUE(kel::test::ReadFile(copy) == before) << "the theme file is unchanged";
}

TEST_F(ClientFrameTest, TheThemeListPutsCountedThemesFirstThenRecentOnes) {
  std::vector<long> ids;
  for (int i = 0; i < 20; ++i) {
    CString name;
    name.Format(u"Theme %02d", i);
    ids.push_back(MakeTheme(name));
  }
  ASSERT_EQ(Frame().OpenTheme(ids[0], false), 1);
  CKelmirOptions().SetThemeShortCut(ids[5], 10);
  const std::vector<CMainFrame::ThemeMenuEntry> shortList = Frame().BuildThemeMenu(false);
  ASSERT_FALSE(shortList.empty());
  EXPECT_EQ(shortList.back().id, CMainFrame::kMoreThemesItem);
  EXPECT_GE(shortList.size() - 1, 3u);
  EXPECT_LE(shortList.size() - 1, 14u);
  const std::vector<CMainFrame::ThemeMenuEntry> full = Frame().BuildThemeMenu(true);
  EXPECT_EQ(static_cast<long>(full.size()), man->GetThemes()->GetEnumerator()->GetCount() - 1)
      << "every theme but the shown one";
  for (const auto& e : full) {
    EXPECT_NE(e.id, ids[0]);
    if (e.id == ids[5]) { EXPECT_EQ(e.text, CString(u"Theme 05\tCtrl-0")); }
  }
  CKelmirOptions().SetThemeShortCut(ids[5], 0);  // the number is bound to no theme again
}

// Ctrl with a digit opens the theme bound to that number (Ctrl+0 to number 10) in
// this frame; a number bound to nothing, the theme shown, or the digit without Ctrl
// leave the key to the window that has the keyboard.
TEST_F(ClientFrameTest, CtrlWithADigitOpensTheThemeOfThatShortcutNumber) {
  const long first = MakeTheme(u"First"), one = MakeTheme(u"One"), ten = MakeTheme(u"Ten");
  ASSERT_EQ(Frame().OpenTheme(first, false), 1);
  CKelmirOptions options;
  struct Bound {
    CKelmirOptions& options;
    std::vector<long> themes;
    ~Bound() {
      for (long theme : themes) options.SetThemeShortCut(theme, 0);
    }
  } bound{options, {one, ten, first}};
  options.SetThemeShortCut(one, 1);
  options.SetThemeShortCut(ten, 10);
  options.SetThemeShortCut(first, 3);
  bool ctrl = true;
  static bool* s_ctrl = nullptr;
  s_ctrl = &ctrl;
  const kel::win::KeyStateSource previous =
      kel::win::SetKeyStateSource([](int vk) { return vk == VK_CONTROL && *s_ctrl; });
  struct Case {
    const char* what;
    WPARAM key;
    bool ctrl;
    bool taken;
    long shown;
  } cases[] = {
      {"Ctrl+1", '1', true, true, one},
      {"Ctrl+0 is number 10", '0', true, true, ten},
      {"a number bound to nothing", '5', true, false, ten},
      {"the digit alone", '1', false, false, ten},
      {"Ctrl+1 again", '1', true, true, one},
      {"Ctrl+3: back to the first", '3', true, true, first},
      {"the theme shown", '3', true, false, first},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ctrl = c.ctrl;
    MSG key{Frame().m_hWnd, WM_KEYDOWN, c.key, 1, GetTickCount(), {}};
    EXPECT_EQ(Frame().PreTranslateMessage(&key) != FALSE, c.taken);
    Pump();
    EXPECT_EQ(Shown(), c.shown);
  }
  kel::win::SetKeyStateSource(previous);
}

// The more-themes item completes the open menu in place: the themes shown first keep
// their order, every other theme joins, and the chosen one opens.
TEST_F(ClientFrameTest, TheMoreThemesItemCompletesTheThemeListInPlace) {
  std::vector<long> ids;
  for (int i = 0; i < 16; ++i) {
    CString name;
    name.Format(u"Theme %02d", 15 - i);
    ids.push_back(MakeTheme(name));
  }
  ASSERT_EQ(Frame().OpenTheme(ids[0], false), 1);
  kel::test::RecordingMenuService menus;
  menus.Answer(static_cast<UINT>(CMainFrame::kMoreThemesItem));
  menus.Answer(static_cast<UINT>(ids[7]));
  DropDown(32795);
  ASSERT_EQ(menus.shown.size(), 2u);
  auto idsOf = [](const std::vector<kel::ui::MenuItemSnapshot>& items) {
    std::vector<long> out;
    for (const auto& item : items) out.push_back(static_cast<long>(static_cast<int>(item.id)));
    return out;
  };
  const std::vector<long> first = idsOf(menus.shown[0].items), all = idsOf(menus.shown[1].items);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.back(), CMainFrame::kMoreThemesItem);
  EXPECT_LT(first.size(), all.size());
  EXPECT_EQ(static_cast<long>(all.size()), man->GetThemes()->GetEnumerator()->GetCount() - 1)
      << "every theme but the shown one, without the more-themes item";
  EXPECT_EQ(std::count(all.begin(), all.end(), CMainFrame::kMoreThemesItem), 0);
  // The first list's themes keep their order in the completed menu.
  std::vector<long> kept;
  for (long id : all)
    if (std::find(first.begin(), first.end(), id) != first.end()) kept.push_back(id);
  EXPECT_EQ(kept, std::vector<long>(first.begin(), first.end() - 1));
  EXPECT_EQ(Shown(), ids[7]);
}

// ---- toolbar drop-down menus and new items

// The drop-down arrow of a toolbar button shows its menu below the button; the chosen
// command runs as any command does.
TEST_F(ClientFrameTest, ToolbarDropDownsShowTheirMenusAndRunTheChosenCommand) {
  ASSERT_EQ(Frame().OpenTheme(MakeTheme(u"Menus"), false), 1);
  kel::test::RecordingMenuService menus;
  auto dropDown = [&](UINT button) { return DropDown(button); };
  // New items: the task of the menu opens a task window.
  menus.Answer(32785);
  EXPECT_EQ(dropDown(34137), TBDDRET_DEFAULT);
  ASSERT_EQ(menus.shown.size(), 1u);
  for (UINT id : {32785u, 32786u, 34122u, 32787u, 32813u, 32828u, 34278u, 34121u, 34124u})
    EXPECT_TRUE(kel::test::FindItem(menus.shown[0].items, id)) << id;
  RECT button{};
  SendMessageW(Frame().GetToolBar(), TB_GETRECT, 34137, reinterpret_cast<LPARAM>(&button));
  POINT below{button.left, button.bottom};
  ClientToScreen(Frame().GetToolBar(), &below);
  EXPECT_EQ(menus.shown[0].pt.x, below.x);
  EXPECT_EQ(menus.shown[0].pt.y, below.y);
  ASSERT_TRUE(PumpUntil([&] { return Frame().GetFloatWnds().Windows().size() == 1; }));
  EXPECT_EQ(Frame().GetFloatWnds().Windows().back()->GetKind(), 6) << "a task window";

  // Search: the server search is greyed in a local theme.
  menus.shown.clear();
  dropDown(32782);
  ASSERT_EQ(menus.shown.size(), 1u);
  const kel::ui::MenuItemSnapshot* server = kel::test::FindItem(menus.shown[0].items, 34288);
  ASSERT_NE(server, nullptr);
  EXPECT_TRUE(server->grayed);
  EXPECT_FALSE(kel::test::FindItem(menus.shown[0].items, 34351)->grayed);

  // Sync: its button is hidden in a local theme, its menu is the sync menu.
  EXPECT_TRUE(SendMessageW(Frame().GetToolBar(), TB_ISBUTTONHIDDEN, 32773, 0));
  menus.shown.clear();
  dropDown(32773);
  ASSERT_EQ(menus.shown.size(), 1u);
  EXPECT_TRUE(kel::test::FindItem(menus.shown[0].items, 34286));
  // Buttons without a menu show none.
  menus.shown.clear();
  dropDown(59395);
  EXPECT_TRUE(menus.shown.empty());
}

// Each new-item command makes its own kind: comments and tasks in their windows.
TEST_F(ClientFrameTest, NewItemCommandsMakeTheirOwnKinds) {
  ASSERT_EQ(Frame().OpenTheme(MakeTheme(u"Kinds"), false), 1);
  struct Case {
    UINT command;
    long windowKind;
  } cases[] = {{34122, 2}, {32785, 6}};
  for (const Case& c : cases) {
    const size_t before = Frame().GetFloatWnds().Windows().size();
    SendMessageW(Frame().m_hWnd, WM_COMMAND, c.command, 0);
    ASSERT_TRUE(PumpUntil([&] { return Frame().GetFloatWnds().Windows().size() == before + 1; })) << c.command;
    EXPECT_EQ(Frame().GetFloatWnds().Windows().back()->GetKind(), c.windowKind) << c.command;
  }
  // A folder is edited in its sheet and stored only when it ends with OK (the table
  // of every kind is in ArticleWndTest).
  const long folders = man->GetArticles(queryFolders)->GetEnumeratorCount();
  {
    kel::test::ActiveModalStep ok(
        Frame().m_hWnd,
        [](HWND sheet) {
          SetDlgItemTextW(reinterpret_cast<HWND>(SendMessageW(sheet, PSM_INDEXTOHWND, 0, 0)), 1003, u"Named");
          SendMessageW(sheet, WM_COMMAND, IDOK, 0);
        },
        u"KELMIR_FloatWnd");
    SendMessageW(Frame().m_hWnd, WM_COMMAND, 34124, 0);
    EXPECT_TRUE(ok.Ran());
  }
  Pump();
  EXPECT_EQ(man->GetArticles(queryFolders)->GetEnumeratorCount(), folders + 1);
}

// The documents-on-hold button lists the held documents; choosing one releases it.
TEST_F(ClientFrameTest, TheOnHoldMenuListsHeldDocumentsAndReleasesTheChosenOne) {
  ASSERT_EQ(Frame().OpenTheme(MakeTheme(u"Held"), false), 1);
  const std::string file = kel::test::NewTempDir("held") + "/minutes.txt";
  kel::test::WriteFile(file, "minutes");
  MArticleEx doc(man.get());
  man->GetArticles(queryDocuments)->New(doc);
  doc.SetTitleUser(u"Minutes");
  doc.SetLinkUser(CString::FromUtf8(file));
  doc.Update();
  doc.SetSharedStateUser(shrOnHold);
  doc.Update();
  ASSERT_EQ(MArticleEx(man.get(), doc.GetID()).GetSharedState(), shrOnHold);

  kel::test::RecordingMenuService menus;
  menus.Answer(static_cast<UINT>(doc.GetID()) + 10000000);
  DropDown(34363);
  ASSERT_EQ(menus.shown.size(), 1u);
  const kel::ui::MenuItemSnapshot* item = kel::test::FindItem(menus.shown[0].items, static_cast<UINT>(doc.GetID()) + 10000000);
  ASSERT_NE(item, nullptr);
  EXPECT_NE(item->text.find(u"Minutes"), std::u16string::npos);
  EXPECT_EQ(menus.shown[0].items.front().id, 34365u) << "after release-all";
  EXPECT_NE(MArticleEx(man.get(), doc.GetID()).GetSharedState(), shrOnHold) << "released";
}

// A right click on the bars offers the bands; customising only from the toolbar.
TEST_F(ClientFrameTest, TheBarMenuTurnsTheToolbarOffAndOn) {
  ASSERT_EQ(Frame().OpenTheme(MakeTheme(u"Bars"), false), 1);
  kel::test::RecordingMenuService menus;
  auto rightClick = [&](HWND from, UINT answer) {
    menus.shown.clear();
    menus.Answer(answer);
    NMHDR hdr{from, static_cast<UINT_PTR>(GetDlgCtrlID(from)), static_cast<UINT>(NM_RCLICK)};
    SendMessageW(Frame().m_hWnd, WM_NOTIFY, hdr.idFrom, reinterpret_cast<LPARAM>(&hdr));
    return menus.shown.size() == 1 ? menus.shown[0].items : std::vector<kel::ui::MenuItemSnapshot>();
  };
  CReBarCtrlEx rebar(Frame().GetReBar());
  ASSERT_TRUE(rebar.IsVisibleBandByID(CMainFrame::kToolbarBand));
  std::vector<kel::ui::MenuItemSnapshot> items = rightClick(Frame().GetToolBar(), 34051);
  ASSERT_FALSE(items.empty());
  EXPECT_TRUE(kel::test::FindItem(items, 34051)->checked);
  EXPECT_FALSE(kel::test::FindItem(items, 34053)->grayed);
  EXPECT_FALSE(rebar.IsVisibleBandByID(CMainFrame::kToolbarBand)) << "turned off";
  EXPECT_EQ(Frame().UIGetState(59392) & UPDUI_CHECKED, 0u);

  HWND commandBar = GetDlgItem(Frame().GetReBar(), 0xE802);
  ASSERT_NE(commandBar, nullptr);
  items = rightClick(commandBar, 34051);
  ASSERT_FALSE(items.empty());
  EXPECT_FALSE(kel::test::FindItem(items, 34051)->checked);
  EXPECT_TRUE(kel::test::FindItem(items, 34053)->grayed) << "not from the command bar";
  EXPECT_TRUE(rebar.IsVisibleBandByID(CMainFrame::kToolbarBand)) << "on again";
}

// The sharing button's menu asks the pane that holds the focus what its selection
// allows; with no pane answering everything is greyed and "everyone" is left out.
TEST_F(ClientFrameTest, TheSharingMenuAsksThePaneWithTheFocus) {
  long folder = 0;
  CFolderContentsWnd* list = ShowFolderOfTwo(folder);
  ASSERT_NE(list, nullptr);
  kel::test::RecordingMenuService menus;
  auto shareMenu = [&] {
    menus.shown.clear();
    NMTOOLBARW nm{};
    nm.hdr.hwndFrom = Frame().GetToolBar();
    nm.hdr.code = TBN_DROPDOWN;
    nm.iItem = 34260;
    SendMessageW(Frame().m_hWnd, WM_NOTIFY, 0xE800, reinterpret_cast<LPARAM>(&nm));
    return menus.shown.size() == 1 ? menus.shown[0].items : std::vector<kel::ui::MenuItemSnapshot>();
  };
  SetFocus(Frame().GetSearchBox().m_hWnd);
  std::vector<kel::ui::MenuItemSnapshot> items = shareMenu();
  ASSERT_FALSE(items.empty());
  EXPECT_FALSE(kel::test::FindItem(items, 34072));
  for (UINT id : {34071u, 34111u, 34073u, 34268u, 34011u}) EXPECT_TRUE(kel::test::FindItem(items, id)->grayed) << id;

  // The list with a selected row: taking off hold is offered for it.
  list->SelectSingleItem(0);
  SetFocus(list->GetListHwnd());
  EXPECT_EQ(SendMessageW(list->m_hWnd, WM_COMMAND, 34074, 0) & 0x01, 1);
  items = shareMenu();
  ASSERT_FALSE(items.empty());
  EXPECT_FALSE(kel::test::FindItem(items, 34073)->grayed);
}

// A role of the sharing button's menu shares the selected rows of the list with the
// focus with that role (the role items' ids do not fit a command's low word).
TEST_F(ClientFrameTest, ARoleChosenFromTheSharingButtonSharesTheSelectionWithIt) {
  const long theme = MakeTheme(u"Shared with a role", true);
  // The theme's own role (which the menu leaves out) and a role of its group.
  long role = 0;
  {
    MRecordImpl<MRoleBinder, 0, 1> record(man.get());
    MRoleBinder own;
    own.SetTheme(theme);
    own.SetName(u"Shared with a role");
    const long themeRole = record.Update(0, &own);
    ASSERT_GT(themeRole, 0);
    MRoleBinder row;
    row.SetTheme(theme);
    row.SetParent(themeRole);
    row.SetName(u"Reviewers");
    role = record.Update(0, &row);
  }
  ASSERT_GT(role, 0);
  long folder = 0;
  CFolderContentsWnd* list = ShowFolderOfTwo(folder, theme);
  ASSERT_NE(list, nullptr);
  list->SelectSingleItem(0);
  SetFocus(list->GetListHwnd());
  const long chosen = static_cast<long>(list->GetItemData(0)), left = static_cast<long>(list->GetItemData(1));
  ASSERT_TRUE(ShareTool::IsNotSharedWith(*man, {chosen, left}, role, prmRead));

  const UINT item = kShareRoleItemBase + static_cast<UINT>(role);
  kel::test::RecordingMenuService menus;
  menus.Answer(item);
  DropDown(34260);
  ASSERT_EQ(menus.shown.size(), 1u);
  const kel::ui::MenuItemSnapshot* offered = kel::test::FindItem(menus.shown[0].items, item);
  ASSERT_NE(offered, nullptr) << "the theme's role is offered";
  EXPECT_FALSE(offered->grayed);
  Pump();
  EXPECT_FALSE(ShareTool::IsNotSharedWith(*man, {chosen}, role, prmRead)) << "the selected row is shared";
  EXPECT_TRUE(ShareTool::IsNotSharedWith(*man, {left}, role, prmRead)) << "the other row is not";
}

// ---- preview pane

// The preview pane follows the list: a shown folder, then the single selected row,
// and nothing while several rows are selected.
TEST_F(ClientFrameTest, ThePreviewShowsTheFolderThenTheSingleSelectedArticle) {
  long folder = 0;
  CFolderContentsWnd* list = ShowFolderOfTwo(folder);
  ASSERT_NE(list, nullptr);
  MPreviewWnd* preview = Frame().GetMainView().GetPreview();
  ASSERT_NE(preview, nullptr);
  ASSERT_TRUE(preview->IsVisible());
  EXPECT_EQ(preview->GetShownArticle(), folder);

  SetFocus(list->GetListHwnd());
  SendMessageW(list->GetListHwnd(), WM_KEYDOWN, VK_DOWN, 0);
  Pump();
  ASSERT_EQ(list->GetSelCount(), 1);
  EXPECT_EQ(preview->GetShownArticle(), static_cast<long>(list->GetItemData(list->GetSingleSelItem())));

  // Both rows selected: the list box says its selection changed, the preview empties.
  list->SelectItem(0);
  list->SelectItem(1);
  ASSERT_EQ(list->GetSelCount(), 2);
  HWND box = list->GetListHwnd();
  SendMessageW(GetParent(box), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(box), LBN_SELCHANGE), reinterpret_cast<LPARAM>(box));
  EXPECT_EQ(preview->GetShownArticle(), 0);
}

// ---- article windows

TEST_F(ClientFrameTest, OneWindowPerArticleAndKindCascadedByTwentyPixels) {
  const long theme = MakeTheme(u"Windows");
  ASSERT_EQ(Frame().OpenTheme(theme, false), 1);
  const MArticleEx c1 = Store(artComment, u"One", 0, u"1");
  const MArticleEx c2 = Store(artComment, u"Two", 0, u"2");
  CFloatWndManager& floats = Frame().GetFloatWnds();
  CFloatWndBase* a = floats.OpenWnd(Frame().m_hWnd, c1.GetID(), 2);
  CFloatWndBase* again = floats.OpenWnd(Frame().m_hWnd, c1.GetID(), 2);
  EXPECT_EQ(a, again);
  CFloatWndBase* b = floats.OpenWnd(Frame().m_hWnd, c2.GetID(), 2);
  ASSERT_NE(b, nullptr);
  RECT ra{}, rb{};
  GetWindowRect(a->m_hWnd, &ra);
  GetWindowRect(b->m_hWnd, &rb);
  EXPECT_EQ(rb.left - ra.left, 20);
  EXPECT_EQ(rb.top - ra.top, 20);
  EXPECT_EQ(floats.OpenWnd(Frame().m_hWnd, 0, 0), nullptr);
  EXPECT_EQ(floats.OpenWnd(Frame().m_hWnd, 0, 11), nullptr);
  // A deletion notice closes the deleted article's window.
  MRefreshHint deleted(MRefreshHint::Deleted, c1.GetID(), entArticle);
  SendMessageW(Frame().m_hWnd, 2337, 0, reinterpret_cast<LPARAM>(&deleted));
  EXPECT_EQ(floats.FindWnd(c1.GetID(), 2), nullptr);
  EXPECT_NE(floats.FindWnd(c2.GetID(), 2), nullptr);
}

TEST_F(ClientFrameTest, ANewCommentWithoutParentKeepsItsTextWhenArticlesAreDeleted) {
  const long theme = MakeTheme(u"Orphans");
  ASSERT_EQ(Frame().OpenTheme(theme, false), 1);
  const MArticleEx parent = Store(artFolder, u"Parent", 0);
  const MArticleEx unrelated = Store(artFolder, u"Unrelated", 0);
  CFloatWndManager& floats = Frame().GetFloatWnds();
  CFloatWndBase* loose = NewItemWndFromMainFrame(*man, 2, NewItem::CNewItemInit());
  CFloatWndBase* child = NewItemWndFromMainFrame(*man, 2, NewItem::CNewItemInit(std::vector<long>{parent.GetID()}));
  ASSERT_NE(loose, nullptr);
  ASSERT_NE(child, nullptr);
  loose->SetBodyText(u"typed text");
  MRefreshHint other(MRefreshHint::Deleted, unrelated.GetID(), entArticle);
  SendMessageW(Frame().m_hWnd, 2337, 0, reinterpret_cast<LPARAM>(&other));
  EXPECT_EQ(floats.Windows().size(), 2u) << "no window loses its parents";
  MRefreshHint gone(MRefreshHint::Deleted, parent.GetID(), entArticle);
  SendMessageW(Frame().m_hWnd, 2337, 0, reinterpret_cast<LPARAM>(&gone));
  ASSERT_EQ(floats.Windows().size(), 1u) << "the window whose only parent went closes";
  EXPECT_EQ(floats.Windows()[0].get(), loose);
  EXPECT_EQ(loose->GetBodyText(), CString(u"typed text"));
}

TEST_F(ClientFrameTest, ArticleActionFiveOpensTheArticleAndMarksItRead) {
  const long theme = MakeTheme(u"Actions");
  ASSERT_EQ(Frame().OpenTheme(theme, false), 1);
  MArticleEx comment = Store(artComment, u"Unread", 0, u"x");
  comment.PutValue(0x20007, 1L);
  comment.Update();
  SendMessageW(Frame().m_hWnd, 2349, static_cast<WPARAM>(comment.GetID()), 5);
  EXPECT_TRUE(PumpUntil([&] { return Frame().GetFloatWnds().FindWnd(comment.GetID(), 2) != nullptr; }));
  MArticleEx read;
  ASSERT_TRUE(man->GetArticles(-1)->Read(comment.GetID(), read));
  EXPECT_EQ(read.GetValueL(0x20007, 0), 0);
  // Folders have no window: nothing opens and nothing changes.
  const MArticleEx folder = Store(artFolder, u"Folder", 0);
  SendMessageW(Frame().m_hWnd, 2349, static_cast<WPARAM>(folder.GetID()), 5);
  Pump();
  EXPECT_EQ(Frame().GetFloatWnds().Windows().size(), 1u);
}

// ---- opening documents and links

TEST(RunnableFiles, ProgramsAreKnownByNameBitTypeOrFirstBytes) {
  const std::string dir = kel::test::NewTempDir("runnable");
  auto file = [&](const std::string& name, const std::string& bytes, bool exec) {
    const std::string path = dir + "/" + name;
    kel::test::WriteFile(path, bytes);
    if (exec) std::filesystem::permissions(path, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
    return CString::FromUtf8(path);
  };
  struct Case {
    CString path;
    bool runnable;
  };
  const Case cases[] = {
      {file("report.txt", "plain", false), false},
      {file("photo.png", "\x89PNG", false), false},
      {file("setup.EXE", "x", false), true},
      {file("..run.Bat", "x", false), true},
      {file("tool", "plain", true), true},                     // the exec bit
      {file("notes.txt", "#!/bin/sh\necho", false), true},   // a script whatever its name
      {file("blob.dat", "\x7f" "ELF....", false), true},       // a program
      {file("launcher.desktop", "[Desktop Entry]", false), true},
      {file("app.AppImage", "x", false), true},
      {file("lib.jar", "PK", false), true},
      {CString(u"/nonexistent/readme.md"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsRunnableFile(c.path), c.runnable) << c.path.ToUtf8();
}

TEST_F(ClientFrameTest, ARunnableDocumentIsAskedAboutAndCancelLeavesItUnopened) {
  const long theme = MakeTheme(u"Docs");
  ASSERT_EQ(Frame().OpenTheme(theme, false), 1);
  const std::string dir = kel::test::NewTempDir("docs");
  const std::string marker = dir + "/ran";
  const std::string script = dir + "/Tool.SH";
  kel::test::WriteFile(script, "#!/bin/sh\ntouch '" + marker + "'\n");
  MArticleEx doc(man.get());
  man->GetArticles(queryDocuments)->New(doc);
  doc.SetTitleUser(u"Tool");
  doc.Update();
  doc.SetDocLink(CString::FromUtf8(script));
  doc.Update();
  boxes.QueueAnswer(IDCANCEL);
  CArticleCmd cmd(man.get(), doc.GetID());
  EXPECT_TRUE(cmd.Open(Frame().m_hWnd, true, false)) << "declining is an answer, not a failure";
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_NE(boxes.Boxes()[0].text.find(u"Tool.SH"), std::u16string::npos);
  PumpUntil([] { return false; }, 300);
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(ClientFrameTest, ALinkOfAnotherSchemeIsAskedAboutFirst) {
  const long theme = MakeTheme(u"Links");
  ASSERT_EQ(Frame().OpenTheme(theme, false), 1);
  boxes.QueueAnswer(IDCANCEL);
  EXPECT_FALSE(OpenUrlArticleLink(Frame().m_hWnd, u"smb://server/share/run.exe"));
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_NE(boxes.Boxes()[0].text.find(u"smb://server"), std::u16string::npos);
}

// A link to an item of the desktop's store is the system's own: it is not asked about
// and never goes to the opener; what keeps it from being shown is said.
TEST_F(ClientFrameTest, ALinkToTheDesktopStoreOpensThroughTheStore) {
  const long theme = MakeTheme(u"Store links");
  ASSERT_EQ(Frame().OpenTheme(theme, false), 1);
  kel::test::RecordingLauncher launcher;
  kel::test::ScopedSessionBus none("");
  DesktopStore::Forget();
  const struct {
    const char16_t* link;
    const char16_t* says;
  } cases[] = {{u"kelmir-eds:system-task-list/a%0Ab", u"cannot be read"},
               {u"KELMIR-EDS:system-task-list/item-1", u"cannot be reached"}};
  for (const auto& c : cases) {
    boxes.Clear();
    EXPECT_FALSE(OpenUrlArticleLink(Frame().m_hWnd, c.link));
    ASSERT_EQ(boxes.Boxes().size(), 1u) << "no question first";
    EXPECT_NE(boxes.Boxes()[0].text.find(c.says), std::u16string::npos);
  }
  EXPECT_TRUE(launcher.opened.empty());
  EXPECT_TRUE(launcher.started.empty());
  DesktopStore::Forget();
}

// Under its title a row of the folder's list shows the article's text, and nothing
// when the article has none: never the title a second time.
TEST_F(ClientFrameTest, TheSecondLineOfAFolderListRowIsTheArticlesTextNotItsTitle) {
  const long theme = MakeTheme(u"Lines");
  ASSERT_EQ(Frame().OpenTheme(theme, false), 1);
  const MArticleEx folder = Store(artFolder, u"Projects", 0);
  const long notes = Store(artComment, u"Kickoff notes", folder.GetID(), u"<p>We start on Monday.</p>").GetID();
  const long task = Store(artTask, u"Order seeds", folder.GetID()).GetID();
  CFolderContentsWnd* list = ShowFilledFolder(folder.GetID());
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetItemCount(), 2);
  const struct {
    long id;
    const char16_t* text;
  } rows[] = {{notes, u"We start on Monday."}, {task, u""}};
  for (const auto& row : rows) {
    const int r = list->FindItemByData(row.id);
    ASSERT_GE(r, 0) << row.id;
    EXPECT_EQ(list->GetItemText(r), CString(row.text)) << row.id;
  }
}

// ---- the picture

// The frame on a theme with a folder holding a comment and a task, the task's window
// open beside it, against tests/fixtures/ui/goldens/client_frame.png
// (KELMIR_UPDATE_GOLDENS=1 writes it; docs/client.png is a copy).
TEST_F(ClientFrameTest, FrameWithTheFolderTreeAListAndATaskWindow) {
  // What earlier frames of this process stored would change the picture.
  for (const char16_t* value : {u"ReBarLayout", u"MainSplitters2", u"ContextSplitter2", u"WindowPosition", u"BarSettings"})
    DeleteAppKey(u"Initial", value);
  const long theme = MakeTheme(u"Garden");
  ASSERT_EQ(Frame().OpenTheme(theme, false), 1);
  MoveWindow(Frame().m_hWnd, 0, 0, 1040, 560, FALSE);
  const MArticleEx folder = Store(artFolder, u"Projects", 0);
  Store(artComment, u"Kickoff notes", folder.GetID(), u"We start on Monday.");
  const MArticleEx task = Store(artTask, u"Order seeds", folder.GetID(), u"Tomatoes and beans.");
  CFolderContentsWnd* list = ShowFilledFolder(folder.GetID());
  ASSERT_NE(list, nullptr);
  CFloatWndBase* wnd = Frame().GetFloatWnds().OpenWnd(Frame().m_hWnd, task.GetID(), 6);
  ASSERT_NE(wnd, nullptr);
  // The task window at its least size: its editor page whole.
  const SIZE least = wnd->GetDefaultSize();
  MoveWindow(wnd->m_hWnd, 540, 60, least.cx, least.cy, FALSE);
  SetFocus(nullptr);
  Pump();
  QImage picture = kel::test::GrabWindow(Frame().m_hWnd);
  const QImage window = kel::test::GrabWindow(wnd->m_hWnd);
  {
    QPainter painter(&picture);
    painter.drawImage(QPoint(540, 60), window);
    painter.setPen(Qt::darkGray);
    painter.drawRect(QRect(540, 60, window.width() - 1, window.height() - 1));
  }
  kel::test::ExpectMatchesGolden(picture, "goldens/client_frame.png");
}

// ---- the main job through the real widgets

TEST_F(ClientFrameTest, AFolderACommentAndATaskAreMadeShownFoundAndOpened) {
  const long theme = MakeTheme(u"Work");
  ASSERT_EQ(Frame().OpenTheme(theme, false), 1);
  Pump();
  CFolderTreeView& tree = Frame().GetMainView().GetFolderTree();
  QWidget* treeWidget = kel::qtui::WidgetOf(tree.m_hWnd);
  ASSERT_NE(treeWidget, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(treeWidget->window()));

  // A folder: "New Folder" from the menu, its sheet confirmed with the proposed name,
  // then its name typed over the proposed one.
  treeWidget->setFocus();
  SetFocus(tree.m_hWnd);
  kel::test::ActiveModalStep sheet(Frame().m_hWnd, [](HWND s) { SendMessageW(s, WM_COMMAND, IDOK, 0); });
  PostMessageW(Frame().m_hWnd, WM_COMMAND, 32796, 0);
  ASSERT_TRUE(PumpUntil([&] { return tree.GetEditControl() != nullptr; }));
  EXPECT_TRUE(sheet.Ran());
  QWidget* label = kel::qtui::WidgetOf(tree.GetEditControl());
  ASSERT_NE(label, nullptr);
  SetFocus(tree.GetEditControl());
  SendMessageW(tree.GetEditControl(), EM_SETSEL, 0, -1);
  QTest::keyClicks(label, QStringLiteral("Projects"));
  QTest::keyClick(label, Qt::Key_Return);
  ASSERT_TRUE(PumpUntil([&] { return tree.GetEditControl() == nullptr; }));
  long folderId = 0;
  for (MArticleEnumPtr all = man->GetArticles(queryFolders)->GetEnumerator(); all->MoveNext();)
    if (all->GetCurrent()->GetTitleUser() == u"Projects") folderId = all->GetCurrent()->GetID();
  ASSERT_GT(folderId, 0) << "the folder is stored under its name";

  // Choosing it shows its contents.
  ASSERT_TRUE(tree.SelectFolder(folderId));
  ASSERT_TRUE(PumpUntil([&] { return CurrentView() == 33210; }));

  // A comment and a task, typed into their windows and saved: each has a subject
  // field, an HTML editor and a button that saves and closes.
  auto makeItem = [&](UINT command, const char* title, const char* text) {
    const size_t before = Frame().GetFloatWnds().Windows().size();
    SendMessageW(Frame().m_hWnd, WM_COMMAND, command, 0);
    ASSERT_TRUE(PumpUntil([&] { return Frame().GetFloatWnds().Windows().size() == before + 1; }));
    CFloatWndBase* wnd = Frame().GetFloatWnds().Windows().back().get();
    QWidget* titleEdit = kel::qtui::WidgetOf(wnd->GetTitleEdit());
    ASSERT_NE(titleEdit, nullptr);
    SetFocus(wnd->GetTitleEdit());
    QTest::keyClicks(titleEdit, QString::fromLatin1(title));
    Pump();
    ASSERT_NE(wnd->GetEditor(), nullptr);
    HWND doc = kel::html::DocumentWindow(wnd->GetEditor()->m_hWnd);
    ASSERT_NE(doc, nullptr);
    auto* body = kel::qtui::WidgetOf(doc)->findChild<QTextBrowser*>();
    ASSERT_NE(body, nullptr);
    wnd->GetEditor()->SetFocus();
    QTest::keyClicks(body, QString::fromLatin1(text));
    Pump();
    EXPECT_TRUE(wnd->IsModified());
    kel::test::ClickSave(*wnd);
    ASSERT_TRUE(PumpUntil([&] { return Frame().GetFloatWnds().Windows().size() == before; })) << "saved and closed";
  };
  // (Typed keys arrive without their Shift here: the texts are lower case.)
  makeItem(34122, "kickoff notes", "we start on monday.");
  makeItem(32785, "order paper", "buy printer paper for the zeppelin office.");

  auto* list = dynamic_cast<CFolderContentsWnd*>(Frame().GetMainView().GetCurrentViewPage());
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return list->GetItemCount() == 2; }));

  // The background manager was asked to index both (and the folder its sheet made);
  // its task does so here.
  // (The requests reach the recording manager on the call server's worker thread.)
  std::vector<long> indexed;
  auto gather = [&] {
    indexed.clear();
    for (const kel::test::TaskCall& call : tasks.Calls())
      if (call.name == "Exec" && call.b == Quandel::ttRebuildZD && call.a == theme && call.d != folderId)
        indexed.push_back(call.d);
    return indexed.size() >= 2;
  };
  PumpUntil(gather);
  ASSERT_EQ(indexed.size(), 2u);
  for (long id : indexed) {
    MArticleEx a;
    ASSERT_TRUE(man->GetArticles(-1)->Read(id, a));
    a.BuildSearchIndex();
  }
  // The manager's task ends by closing the index it wrote.
  man->MManager::GetCurrentTheme()->CloseZDIndexer();

  // The search box finds the task by a word of its text.
  QWidget* search = kel::qtui::WidgetOf(GetDlgItem(Frame().GetSearchBox().m_hWnd, 1001));
  ASSERT_NE(search, nullptr);
  search->setFocus();
  SetFocus(GetDlgItem(Frame().GetSearchBox().m_hWnd, 1001));
  QTest::keyClicks(search, QStringLiteral("zeppelin"));
  Pump();
  // Enter, as the program's loop hands it to the frame's filter (the toolkit's own
  // dispatch in this test runs no filter).
  MSG enter{GetDlgItem(Frame().GetSearchBox().m_hWnd, 1001), WM_KEYDOWN, VK_RETURN, 1, GetTickCount(), {}};
  EXPECT_TRUE(Frame().PreTranslateMessage(&enter));
  ASSERT_TRUE(PumpUntil([&] { return CurrentView() == 32782; }));
  auto* found = dynamic_cast<CFolderContentsWnd*>(Frame().GetMainView().GetCurrentViewPage());
  ASSERT_NE(found, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return found->GetItemCount() == 1; }));
  MArticleEx task;
  ASSERT_TRUE(man->GetArticles(-1)->Read(found->GetItemData(0), task));
  EXPECT_EQ(task.GetType(), artTask);
  EXPECT_EQ(task.GetTitleUser(), CString(u"order paper"));

  // Back at the folder, a change another process announces refreshes the list.
  SendMessageW(Frame().m_hWnd, WM_COMMAND, 32776, 0);
  ASSERT_TRUE(PumpUntil([&] { return CurrentView() == 33210; }));
  auto* contents = dynamic_cast<CFolderContentsWnd*>(Frame().GetMainView().GetCurrentViewPage());
  ASSERT_NE(contents, nullptr);
  PumpUntil([&] { return contents->GetItemCount() == 2; });
  const MArticleEx added = Store(artComment, u"Added elsewhere", folderId, u"from a plug-in");
  kel::shell::StartOptions options;
  kel::shell::StartedProcess peer;
  ASSERT_TRUE(kel::shell::GetLauncher().StartProcess(
      PeerPath(), {"send", "QEL_MainFrame", "2376", std::to_string(added.GetID()), "1"}, options, &peer));
  EXPECT_TRUE(PumpUntil([&] { return WaitForSingleObject(peer.process, 0) == WAIT_OBJECT_0; }));
  DWORD peerCode = 99;
  GetExitCodeProcess(peer.process, &peerCode);
  CloseHandle(peer.process);
  EXPECT_EQ(peerCode, 0u) << "the message was delivered";
  ASSERT_TRUE(PumpUntil([&] { return contents->GetItemCount() == 3; }));

  // The comment's window opens for the comment.
  MArticleEx comment;
  long commentId = 0;
  for (int row = 0; row < contents->GetItemCount(); ++row) {
    ASSERT_TRUE(man->GetArticles(-1)->Read(contents->GetItemData(row), comment));
    if (comment.GetTitleUser() == u"kickoff notes") {
      commentId = comment.GetID();
      contents->OpenRow(row);
    }
  }
  ASSERT_GT(commentId, 0);
  ASSERT_TRUE(PumpUntil([&] { return Frame().GetFloatWnds().FindWnd(commentId, 2) != nullptr; }));
  CFloatWndBase* opened = Frame().GetFloatWnds().FindWnd(commentId, 2);
  EXPECT_EQ(opened->GetBodyText(), CString(u"we start on monday."));
}

}  // namespace

namespace {

// Runs a step on the modal window of the caption once it is shown (a thread timer of
// the modal loop looks for it).
class SheetStep {
 public:
  SheetStep(const CString& caption, std::function<void(HWND)> step) {
    s_caption = caption;
    s_step = std::move(step);
    s_ran = false;
    m_timer = SetTimer(nullptr, 0, 20, &Tick);
  }
  ~SheetStep() { KillTimer(nullptr, m_timer); }
  bool Ran() const { return s_ran; }

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    if (s_ran) return;
    HWND sheet = GetActiveWindow();
    char16_t text[128] = {};
    if (sheet) GetWindowTextW(sheet, text, 128);
    if (!sheet || !IsWindowVisible(sheet) || CString(text) != s_caption) return;
    s_ran = true;
    s_step(sheet);
  }
  static inline CString s_caption;
  static inline std::function<void(HWND)> s_step;
  static inline bool s_ran = false;
  UINT_PTR m_timer = 0;
};

TEST_F(ClientFrameTest, PropertiesOfContactsAndMembersOpenTheContactSheet) {
  const long theme = MakeTheme(u"Contacts");
  ASSERT_EQ(Frame().OpenTheme(theme, false), 1);
  Pump();
  for (long type : {long{artContact}, long{artMember}}) {
    SCOPED_TRACE(type);
    MArticleEx a(man.get());
    man->GetArticles(queryAll)->New(a);
    a.SetType(type);
    a.SetTitleUser(type == artMember ? u"Bob Stone" : u"Ann Lee");
    CContact(&a).SetUserVCard(type == artMember ? u"BEGIN:VCARD\r\nFN:Bob Stone\r\nEND:VCARD"
                                                : u"BEGIN:VCARD\r\nFN:Ann Lee\r\nEND:VCARD");
    a.Update();
    bool memberFields = false;
    SheetStep ok(CStringResource(2029), [&](HWND sheet) {
      HWND first = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_INDEXTOHWND, 0, 0));
      memberFields = GetDlgItem(first, 1012) != nullptr && GetDlgItem(first, 1013) != nullptr;
      SendMessageW(sheet, WM_COMMAND, IDOK, 0);
    });
    CArticleCmd cmd(man.get(), a.GetID());
    EXPECT_EQ(cmd.ShowProperties(0, true), 1);
    EXPECT_TRUE(ok.Ran());
    EXPECT_EQ(memberFields, type == artMember);
  }
}

TEST_F(ClientFrameTest, PropertiesOpenTheSheetOfTheTypeStoreTheReadMarkAndAskForTheIndexOnOk) {
  const long theme = MakeTheme(u"Sheets");
  ASSERT_EQ(Frame().OpenTheme(theme, false), 1);
  Pump();
  const long taskId = Store(artTask, u"Unread task", 0).GetID();
  auto unread = [&] {
    MArticleEx a;
    EXPECT_TRUE(man->GetArticles(-1)->Read(taskId, a));
    return a.GetValueL(propUnread, 0);
  };
  auto rebuilds = [&] {
    size_t n = 0;
    for (const kel::test::TaskCall& call : tasks.Calls())
      if (call.name == "Exec" && call.b == Quandel::ttRebuildZD && call.a == theme && call.d == taskId) ++n;
    return n;
  };
  {
    MArticleEx a;
    ASSERT_TRUE(man->GetArticles(-1)->Read(taskId, a));
    a.PutValue(propUnread, 1L);
    a.Update();
  }
  ASSERT_EQ(unread(), 1);
  // Cancel: the sheet stores nothing, the read mark is stored all the same.
  CString caption;  // set once the sheet of the task's caption was found
  {
    SheetStep cancel(CStringResource(2007), [&](HWND sheet) {
      caption = CStringResource(2007);
      SendMessageW(sheet, WM_COMMAND, IDCANCEL, 0);
    });
    CArticleCmd cmd(man.get(), taskId);
    EXPECT_NE(cmd.ShowProperties(0, true), 1);
    EXPECT_TRUE(cancel.Ran());
  }
  EXPECT_FALSE(caption.IsEmpty());
  EXPECT_EQ(unread(), 0);
  EXPECT_EQ(rebuilds(), 0u);
  // OK: the manager is asked to index the item again.
  {
    SheetStep ok(CStringResource(2007), [&](HWND sheet) { SendMessageW(sheet, WM_COMMAND, IDOK, 0); });
    CArticleCmd cmd(man.get(), taskId);
    EXPECT_EQ(cmd.ShowProperties(0, true), 1);
    EXPECT_TRUE(ok.Ran());
  }
  // The request reaches the recording manager through the call channel: wait for it.
  // Exactly one: the cancelled sheet asked for none.
  EXPECT_TRUE(PumpUntil([&] { return rebuilds() >= 1u; }));
  EXPECT_EQ(rebuilds(), 1u);
  // A type without a sheet answers -1 and shows nothing.
  MArticleEx note(man.get());
  man->GetArticles(queryAll)->New(note);
  note.SetType(artNews);
  note.SetTitleUser(u"News");
  note.Update();
  CArticleCmd news(man.get(), note.GetID());
  EXPECT_EQ(news.ShowProperties(0, true), -1);
}

}  // namespace

namespace {

// ---- the status bar

TEST_F(ClientFrameTest, TheStatusBarShowsTheBackgroundTaskAndTheSyncPaneOfTheTheme) {
  const long theme = MakeTheme(u"Garden");
  ASSERT_EQ(Frame().OpenTheme(theme, false), 1);
  Pump();
  auto paneText = [&](int pane) {
    CString text;
    WTL::CStatusBarCtrl(Frame().GetStatusBar()).GetText(pane, text);
    return text;
  };
  EXPECT_EQ(GetDlgCtrlID(Frame().GetStatusBar()), 18);
  // The background manager's task, with the name of its theme.
  SendMessageW(Frame().m_hWnd, 2342, 3, theme);
  EXPECT_EQ(paneText(1), KelmirSharedStaff::AG_GetTaskName(3) + u" (Garden)");
  SendMessageW(Frame().m_hWnd, 2342, 0, 0);
  EXPECT_EQ(paneText(1), CString());
  // A theme with nothing waiting shows no sync icon; a double click on the
  // problem-items pane opens nothing when there are none.
  SendMessageW(Frame().m_hWnd, WM_TIMER, 2, 0);
  EXPECT_EQ(Frame().GetStatBar().GetSyncState(), CClientStatBar::stateNone);
  const UINT view = CurrentView();
  RECT pane{};
  WTL::CStatusBarCtrl(Frame().GetStatusBar()).GetRect(2, &pane);
  SendMessageW(Frame().GetStatusBar(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(pane.left + 2, pane.top + 2));
  Pump();
  EXPECT_EQ(CurrentView(), view);
  // The sync pane's double click reaches the frame as its command.
  Frame().GetStatBar().SetSyncInfo(0, 4);
  WTL::CStatusBarCtrl(Frame().GetStatusBar()).GetRect(4, &pane);
  SendMessageW(Frame().GetStatusBar(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(pane.left + 2, pane.top + 2));
  EXPECT_TRUE(PumpUntil([&] { return CurrentView() == 33199; })) << "the special view of documents on hold";
}


// ---- every command of the frame

// The frame's commands, each sent to the frame on a theme with a folder, a task, a
// comment and a web link: it shows its view, dialog or menu, or changes what it
// changes; or it is greyed (in the menus and the toolbar) for the reason given, and
// then sending it changes nothing. Views are offered exactly when this program can
// make them: until then they are greyed.
TEST_F(ClientFrameTest, EveryFrameCommandRunsOrIsGreyedForItsReason) {
  kel::test::RecordingHelpViewer help;
  // Install the Local Help puts the program's own copy in the user's data folder: gone
  // again afterwards.
  struct UserHelpGone {
    ~UserHelpGone() {
      std::error_code error;
      std::filesystem::remove_all(kel::DataHomeFolder() + "/Kelmir/KelmirHelp", error);
    }
  } userHelpGone;
  const long theme = MakeTheme(u"Commands");
  ASSERT_EQ(Frame().OpenTheme(theme, false), 1);
  const long folder = Store(artFolder, u"Projects", 0).GetID();
  Store(artTask, u"Call the printer", folder);
  Store(artComment, u"Paper is out", folder);
  // An event and a contact, so that the Outlook exports of events and contacts have
  // something to export.
  Store(artEvent, u"Printer visit", folder);
  Store(artContact, u"Ann Printer", folder);
  Frame().GetMainView().GetFolderTree().MTreeWndBase::Refresh();
  Frame().UpdateThemeModeCommands();
  Pump();

  kel::test::RecordingMenuService menus;
  kel::test::RecordingLauncher launcher;
  kel::test::FakeMapiProvider mapi;
  kel::test::FakeOutlook outlook(mapi);
  Frame().UpdateThemeModeCommands();  // something answers as Outlook now
  const HWND main = Frame().m_hWnd;
  auto send = [&](UINT id) {
    SendMessageW(main, WM_COMMAND, id, 0);
    Pump();
  };
  auto dialogOf = [&](UINT id) { return CaptionOfModal([&] { send(id); }); };
  auto opensView = [&](UINT id, UINT view) {
    SendMessageW(main, WM_COMMAND, 33000, 0);
    Pump();
    send(id);
    return CurrentView() == view;
  };
  auto checked = [&](UINT id) { return (Frame().UIGetState(static_cast<int>(id)) & UPDUI_CHECKED) != 0; };
  // One export command: one item of the Outlook class made, and said in the status bar.
  auto exports = [&](UINT id, long outlookClass) {
    const int before = outlook.created;
    Frame().GetStatBar().ShowIno(CString());
    send(id);
    const kel::test::FakePtr item = outlook.LastItem();
    return outlook.created == before + 1 && item && static_cast<long>(item->Value(u"Class")) == outlookClass &&
           StatusText() == CString(u"Exported to Outlook: 1 items.");
  };
  const HWND manager = kel::test::ManagerFrameTest::frame;

  struct Case {
    UINT id;
    const char* greyedFor;  // null: the command runs
    std::function<bool()> runs;
  };
  // A new article window of the kind, in front of the frame.
  auto opensWindow = [&](UINT id, long kind) {
    const size_t before = Frame().GetFloatWnds().Windows().size();
    send(id);
    return PumpUntil([&] { return Frame().GetFloatWnds().Windows().size() == before + 1; }) &&
           Frame().GetFloatWnds().Windows().back()->GetKind() == kind;
  };
  auto refusedWithItsMessage = [&](UINT id) {
    const size_t before = Frame().GetFloatWnds().Windows().size();
    boxes.Clear();
    send(id);
    return boxes.Boxes().size() == 1 && Frame().GetFloatWnds().Windows().size() == before;
  };
  kel::ui::RecordingCommonDialogService commonDialogs;
  kel::ui::ScopedCommonDialogService useCommonDialogs(&commonDialogs);
  const std::vector<Case> cases = {
      {32773, "sync is for themes on a server: greyed in a local theme", nullptr},
      {34286, "sync is for themes on a server: greyed in a local theme", nullptr},
      {34155, "busy plans are those of a theme's members on its server: greyed in a local theme", nullptr},
      {34105, "inviting needs a theme whose roles the user administers on a server", nullptr},
      {34098, nullptr, [&] { return dialogOf(34098) == CString(u"Publish the Theme"); }},
      {32786, nullptr, [&] { return opensWindow(32786, 7); }},
      // A local theme shares no messages: the user is told so, and no window opens.
      {34278, nullptr, [&] { return refusedWithItsMessage(34278); }},
      {34121, nullptr, [&] { return refusedWithItsMessage(34121); }},
      {34207, "a business ticket is one of a business case: greyed in a theme without one", nullptr},
      {32813, nullptr, [&] { return !dialogOf(32813).IsEmpty(); }},
      {32828, nullptr, [&] { return !dialogOf(32828).IsEmpty(); }},
      {32843, nullptr, [&] {
         // The folder browser is asked; cancelled, nothing comes in.
         const long folders = man->GetArticles(queryFolders)->GetEnumeratorCount();
         commonDialogs.QueueFolder({false, std::u16string()});
         send(32843);
         return commonDialogs.FolderRequests().size() == 1 &&
                man->GetArticles(queryFolders)->GetEnumeratorCount() == folders;
       }},
      {34255, nullptr, [&] { return !dialogOf(34255).IsEmpty(); }},
      {34031, nullptr, [&] {
         // Its progress window closes by itself; the status bar then says it is done.
         send(34031);
         const std::string log = kel::test::ReadFile(MakeMyKelmirPath(u"ReIndex.log").ToUtf8());
         return log.find("Re-Indexing completed") != std::string::npos &&
                StatusText().Find(u"The search index of Commands was rebuilt") == 0;
       }},
      {34192, nullptr, [&] { return !dialogOf(34192).IsEmpty(); }},
      {34236, nullptr, [&] {
         send(34236);
         return Frame().GetMainView().IsFindPageShown();
       }},
      {34360, nullptr, [&] {
         const bool before = checked(34360);
         send(34360);
         const bool shown = CReBarCtrlEx(Frame().GetReBar()).IsVisibleBandByID(60163);
         send(34360);
         return shown == !before && checked(34360) == before;
       }},
      {34119, nullptr, [&] { return dialogOf(34119) == CString(u"Tip of the Day"); }},
      {32776, nullptr, [&] {
         send(33000);
         send(33207);
         send(32776);
         return CurrentView() == 33000u;
       }},
      {32777, nullptr, [&] {
         send(32777);
         return CurrentView() == 33207u;
       }},
      {32782, nullptr, [&] {
         Frame().GetSearchBox().SetWindowText(u"printer");
         return opensView(32782, 32782) &&
                Frame().GetMainView().GetCurrentViewPage()->GetParams().GetValue(u"text") == CString(u"printer");
       }},
      {34351, nullptr, [&] { return opensView(34351, 34351); }},
      {32785, nullptr, [&] {
         const size_t before = Frame().GetFloatWnds().Windows().size();
         send(32785);
         return PumpUntil([&] { return Frame().GetFloatWnds().Windows().size() == before + 1; }) &&
                Frame().GetFloatWnds().Windows().back()->GetKind() == 6;
       }},
      {34122, nullptr, [&] {
         const size_t before = Frame().GetFloatWnds().Windows().size();
         send(34122);
         return PumpUntil([&] { return Frame().GetFloatWnds().Windows().size() == before + 1; }) &&
                Frame().GetFloatWnds().Windows().back()->GetKind() == 2;
       }},
      {34124, nullptr, [&] {
         // The new folder's sheet; cancelled, no folder is stored.
         const long folders = man->GetArticles(queryFolders)->GetEnumeratorCount();
         return !dialogOf(34124).IsEmpty() && man->GetArticles(queryFolders)->GetEnumeratorCount() == folders;
       }},
      {32787, nullptr, [&] { return !dialogOf(32787).IsEmpty(); }},
      {34137, nullptr, [&] { return !dialogOf(34137).IsEmpty(); }},
      {57600, nullptr, [&] { return !dialogOf(57600).IsEmpty(); }},
      {32795, nullptr, [&] {
         ShowManagerFrame(false);
         send(32795);
         return kel::test::PumpUntil([] { return IsManagerFrameVisible(); }, 5000);
       }},
      // The theme's one task, one event and one contact: each export makes one Outlook
      // item of its kind.
      {32806, nullptr, [&] { return exports(32806, olTask); }},
      {32825, nullptr, [&] { return exports(32825, olAppointment); }},
      {32832, nullptr, [&] { return exports(32832, olContact); }},
      // The user has no favorites here: that is said, and no empty folder is made.
      {32841, nullptr, [&] {
         const long folders = man->GetArticles(queryFolders)->GetEnumeratorCount();
         boxes.Clear();
         send(32841);
         return man->GetArticles(queryFolders)->GetEnumeratorCount() == folders && boxes.Boxes().size() == 1 &&
                boxes.Boxes()[0].text == CStringResource(CIEUrlImport::kNoFavoritesText).View();
       }},
      {33000, nullptr, [&] { return opensView(33207, 33207) && opensView(33000, 33000); }},
      {33001, nullptr, [&] { return opensView(33001, 33001); }},
      {33207, nullptr, [&] { return opensView(33207, 33207); }},
      {33105, nullptr, [&] {
         if (!opensView(33105, 33199)) return false;
         return Frame().GetMainView().GetCurrentViewPage()->GetParams().GetValueL(u"type") == 33105;
       }},
      {33504, "the theme's pages on its server: a local theme has none", nullptr},
      {33500, nullptr, [&] {
         launcher.opened.clear();
         send(33500);
         return launcher.opened.size() == 1;
       }},
      // The help is not installed yet: installing the program's own copy is offered
      // (here: No).
      {57666, nullptr, [&] {
         boxes.Clear();
         boxes.QueueAnswer(IDNO);
         const size_t shown = help.Shown().size();
         send(57666);
         return boxes.Boxes().size() == 1 && boxes.Boxes()[0].text == CStringResource(2243).View() &&
                help.Shown().size() == shown;
       }},
      {34021, nullptr, [&] {
         tasks.Clear();
         send(34021);
         return kel::test::PumpUntil([&] { return !tasks.Calls().empty(); }, 5000) && tasks.Calls()[0].a == theme;
       }},
      {34142, nullptr, [&] { return !dialogOf(34142).IsEmpty(); }},
      {34149, nullptr, [&] { return dialogOf(34149) == CString(u"Outlook Categories"); }},
      {34237, nullptr, [&] { return dialogOf(34237) == CString(u"Categories"); }},
      {57664, nullptr, [&] { return dialogOf(57664) == CString(u"About Kelmir"); }},
      {34288, "the search on the theme's server: not in a local theme", nullptr},
      {34194, nullptr, [&] {
         const LONG before = ReadAppLong(u"Options", u"ShowHelpInfo", 1);
         send(34194);
         const LONG after = ReadAppLong(u"Options", u"ShowHelpInfo", 1);
         return after == (before == 0 ? 1 : 0) && checked(34194) == (after != 0);
       }},
      {34195, nullptr, [&] {
         WriteAppLong(u"ShowInfo", u"1109", 0);
         boxes.Clear();
         send(34195);
         return ReadAppLong(u"ShowInfo", u"1109", 1) == 1 && boxes.Boxes().size() == 1;
       }},
      // The program's own copy is installed and its contents shown.
      {34254, nullptr, [&] {
         launcher.started.clear();
         const size_t shown = help.Shown().size();
         send(34254);
         return launcher.started.empty() && help.Shown().size() == shown + 1 &&
                help.Shown().back().ends_with("/index.html") && (Frame().UIGetState(34254) & UPDUI_DISABLED);
       }},
      {34260, "sharing is for themes on a server: greyed in a local theme", nullptr},
      {34363, nullptr, [&] {
         menus.shown.clear();
         send(34363);
         return menus.shown.size() == 1 && kel::test::FindItem(menus.shown[0].items, 34365);
       }},
      {34261, nullptr, [&] {
         const bool online = Quandel::StateIsWorkOnline();
         send(34261);
         const bool now = Quandel::StateIsWorkOnline();
         send(34261);
         return now != online && Quandel::StateIsWorkOnline() == online && checked(34261) == !online;
       }},
      {34265, nullptr, [&] {
         kel::test::RecordingWindows::Get().Clear();
         send(34265);
         return kel::test::PumpUntil(
             [&] { return !kel::test::RecordingWindows::Get().Of(manager, WM_COMMAND).empty(); }, 5000);
       }},
      {57636, nullptr, [&] {
         SetFocus(Frame().GetMainView().GetFolderTree().m_hWnd);
         send(57636);
         const HWND focus = GetFocus();
         return focus && (focus == Frame().GetSearchBox().m_hWnd || IsChild(Frame().GetSearchBox().m_hWnd, focus));
       }},
      {59392, nullptr, [&] {
         send(59392);
         const bool hidden = !checked(59392) && !CReBarCtrlEx(Frame().GetReBar()).IsVisibleBandByID(60162);
         send(59392);
         return hidden && checked(59392);
       }},
      {59393, nullptr, [&] {
         send(59393);
         const bool hidden = !checked(59393) && !IsWindowVisible(Frame().GetStatusBar());
         send(59393);
         return hidden && checked(59393);
       }},
      {59395, nullptr, [&] {
         // A folder stored behind the program's back shows after the refresh.
         MArticleEx added(man.get());
         man->GetArticles(queryFolders)->New(added);
         added.SetTitleUser(u"Behind its back");
         added.Update();
         man->GetArticles(queryFolders)->Add(added);
         send(59395);
         return Frame().GetMainView().GetFolderTree().SearchItemByData(added.GetID(), true) != nullptr;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "command " << c.id);
    const bool greyed = (Frame().UIGetState(static_cast<int>(c.id)) & UPDUI_DISABLED) != 0;
    if (c.greyedFor) {
      EXPECT_TRUE(greyed) << "greyed for " << c.greyedFor;
      const UINT view = CurrentView();
      const size_t windows = Frame().GetFloatWnds().Windows().size();
      menus.shown.clear();
      send(c.id);
      EXPECT_EQ(CurrentView(), view);
      EXPECT_EQ(Frame().GetFloatWnds().Windows().size(), windows);
      EXPECT_TRUE(menus.shown.empty());
      continue;
    }
    EXPECT_FALSE(greyed);
    EXPECT_TRUE(c.runs()) << "does what it does";
  }
  // On a theme on a server whose roles the user administers: the busy plans and
  // inviting run; publishing is for local themes.
  ASSERT_EQ(Frame().OpenTheme(MakeTheme(u"Shared commands", true), false), 1);
  Pump();
  for (UINT id : {34155u, 34105u}) {
    SCOPED_TRACE(testing::Message() << "command " << id << " in a shared theme");
    EXPECT_FALSE(Frame().UIGetState(static_cast<int>(id)) & UPDUI_DISABLED);
    EXPECT_FALSE(dialogOf(id).IsEmpty());
  }
  EXPECT_TRUE(Frame().UIGetState(34098) & UPDUI_DISABLED);
  // A theme with a business case offers tickets of it: the dialog of business tickets.
  {
    MArticleEx businessCase(man.get());
    man->GetArticles(queryBusinessCases)->New(businessCase);
    businessCase.SetTitleUser(u"Repair");
    businessCase.Update();
    EXPECT_TRUE(Frame().UIGetState(34207) & UPDUI_DISABLED) << "until the views hear of it";
    SendMessageW(main, 2363, 0, 0);
    EXPECT_FALSE(Frame().UIGetState(34207) & UPDUI_DISABLED);
    EXPECT_FALSE(dialogOf(34207).IsEmpty());
  }
  // Closing ends the frame, by either command.
  for (UINT id : {32834u, 57665u}) {
    SCOPED_TRACE(testing::Message() << "command " << id);
    CloseFrame();
    ASSERT_EQ(Frame().OpenTheme(theme, false), 1);
    const HWND closing = Frame().m_hWnd;
    EXPECT_FALSE(Frame().UIGetState(static_cast<int>(id)) & UPDUI_DISABLED);
    SendMessageW(closing, WM_COMMAND, id, 0);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(closing); }));
  }
}

// Every command of the menu bar runs or is greyed: a command the frame's update-UI
// map does not keep runs whatever the theme, and every view command is offered
// exactly when its view can be made.
TEST_F(ClientFrameTest, EveryMenuBarCommandIsKeptByTheUpdateMapOrAlwaysRuns) {
  ASSERT_EQ(Frame().OpenTheme(MakeTheme(u"Menu bar"), false), 1);
  HMENU bar = LoadMenuW(GetShareBaseModule().GetResourceInstance(), MAKEINTRESOURCEW(128));
  ASSERT_NE(bar, nullptr);
  // Commands that run in every state of the frame and so are not in the map.
  const std::set<UINT> always = {32795, 57665, 57664, 57666, 33504, 34265, 34195};
  std::vector<UINT> commands;
  std::function<void(HMENU)> walk = [&](HMENU menu) {
    for (int i = 0, n = GetMenuItemCount(menu); i < n; ++i) {
      if (HMENU sub = GetSubMenu(menu, i)) {
        walk(sub);
        continue;
      }
      const UINT id = GetMenuItemID(menu, i);
      if (id != 0 && id != static_cast<UINT>(-1)) commands.push_back(id);
    }
  };
  walk(bar);
  DestroyMenu(bar);
  ASSERT_GT(commands.size(), 40u);
  for (UINT id : commands) {
    SCOPED_TRACE(testing::Message() << "command " << id);
    const bool kept = Frame().UISetState(static_cast<int>(id), Frame().UIGetState(static_cast<int>(id))) != FALSE;
    EXPECT_TRUE(kept || always.count(id)) << "neither kept by the map nor always running";
    const bool view = (id >= 33000 && id <= 33299) || id == 33600 || id == 34240;
    if (!view || id == 33220 || id == 33221 || id == 33222) continue;
    const bool greyed = (Frame().UIGetState(static_cast<int>(id)) & UPDUI_DISABLED) != 0;
    // The special views share one view, the problem items excepted.
    const UINT made = id >= 33100 && id <= 33199 && id != CMainFrame::kProblemItemsView ? 33199 : id;
    EXPECT_EQ(!greyed, Frame().CanOpenViewCommand(id));
    if (greyed) continue;
    // (A problem list with nothing in it leaves for the top page at once afterwards.)
    SendMessageW(Frame().m_hWnd, WM_COMMAND, id, 0);
    EXPECT_EQ(CurrentView(), made) << "an offered view opens";
    Pump();
  }
}

// A new frame's help items: Show Help Information ticked as the setting stands (on
// when none is stored), Install the Local Help offered only while the local help is
// not there.
TEST_F(ClientFrameTest, ANewFrameTicksTheHelpInformationAsStoredAndOffersTheLocalHelpOnlyWithoutIt) {
  enum : int { kHelpInfo = 34194, kInstallHelp = 34254 };
  const LONG helpInfoBefore = ReadAppLong(u"Options", u"ShowHelpInfo", -1);
  const CString helpVersionBefore = ReadAppString(u"Initial", u"KelmirHelpVer", u"");
  struct Case {
    const char* name;
    LONG helpInfo;               // -1: none stored
    const char16_t* helpVersion;  // the local help's version; empty: not installed
    bool ticked, offered;
  } cases[] = {
      {"nothing stored", -1, u"", true, true},
      {"help information switched off", 0, u"", false, true},
      {"help information on, the local help here", 1, u"5.0", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.helpInfo < 0)
      DeleteAppKey(u"Options", u"ShowHelpInfo");
    else
      WriteAppLong(u"Options", u"ShowHelpInfo", c.helpInfo);
    WriteAppString(u"Initial", u"KelmirHelpVer", c.helpVersion);
    CloseFrame();
    const DWORD info = Frame().UIGetState(kHelpInfo), install = Frame().UIGetState(kInstallHelp);
    EXPECT_EQ((info & UPDUI_CHECKED) != 0, c.ticked);
    EXPECT_EQ(!(install & UPDUI_DISABLED), c.offered);
  }
  if (helpInfoBefore < 0)
    DeleteAppKey(u"Options", u"ShowHelpInfo");
  else
    WriteAppLong(u"Options", u"ShowHelpInfo", helpInfoBefore);
  if (helpVersionBefore.IsEmpty())
    DeleteAppKey(u"Initial", u"KelmirHelpVer");
  else
    WriteAppString(u"Initial", u"KelmirHelpVer", helpVersionBefore);
}

// A search that cannot run says why, once, and leaves the keyboard in the search
// box.
TEST_F(ClientFrameTest, ASearchThatFailsShowsTheErrorAndKeepsTheKeyboardInTheBox) {
  ASSERT_EQ(Frame().OpenTheme(MakeTheme(u"Failing search"), false), 1);
  Pump();
  Frame().GetSearchBox().SetWindowText(u"anything");
  // The data manager loses its theme underneath the frame.
  man->Logout(ltNormal);
  boxes.Clear();
  SendMessageW(Frame().m_hWnd, WM_COMMAND, 32782, 0);
  Pump();
  ASSERT_EQ(boxes.Boxes().size(), 1u) << "the error is shown";
  EXPECT_NE(boxes.Boxes()[0].text, std::u16string());
  const HWND focus = GetFocus();
  EXPECT_TRUE(focus == Frame().GetSearchBox().m_hWnd || IsChild(Frame().GetSearchBox().m_hWnd, focus));
}

// ---- every private message of the frame

std::vector<std::pair<long, long>> g_fetches;
void RecordFetch(long articleId, long mode) { g_fetches.emplace_back(articleId, mode); }

// Each private message the frame handles, sent to it on a theme with a folder, a
// task, a comment and a document whose file is gone: what it does, or (for a page
// or window of another part of the program) that it changes nothing until that part
// is there. The messages that leave the theme run last.
TEST_F(ClientFrameTest, EveryPrivateMessageDoesWhatItSays) {
  const long theme = MakeTheme(u"Messages");
  const long other = MakeTheme(u"Other messages");
  ASSERT_EQ(Frame().OpenTheme(theme, false), 1);
  const long folder = Store(artFolder, u"Projects", 0).GetID();
  const long task = Store(artTask, u"Call the printer", folder).GetID();
  const long comment = Store(artComment, u"Paper is out", folder).GetID();
  MArticleEx doc(man.get());
  man->GetArticles(queryDocuments)->New(doc);
  doc.SetTitleUser(u"Minutes");
  doc.SetLinkUser(CString::FromUtf8(kel::test::NewTempDir("gone") + "/minutes.txt"));
  doc.Update();
  Frame().GetMainView().GetFolderTree().MTreeWndBase::Refresh();
  Pump();
  g_fetches.clear();
  CMainFrame::SetFetchStart(&RecordFetch);
  const HWND main = Frame().m_hWnd;
  auto send = [&](UINT msg, WPARAM wParam, LPARAM lParam) {
    const LRESULT r = SendMessageW(main, msg, wParam, lParam);
    Pump();
    return r;
  };
  auto params = [&]() -> const MPageParms* {
    IViewContainerItem* view = Frame().GetMainView().GetCurrentViewPage();
    return view ? &view->GetParams() : nullptr;
  };
  auto newBoxes = [&](const std::function<void()>& step) {
    boxes.Clear();
    step();
    return boxes.Boxes().size();
  };
  auto windows = [&] { return Frame().GetFloatWnds().Windows().size(); };
  // A page of a view another part of the program makes: shown when the factory can
  // make it, else the page stays.
  // The page of the view for the article, from the theme top page.
  auto opensPageOf = [&](UINT msg, WPARAM wParam, LPARAM lParam, UINT view) {
    send(WM_COMMAND, 33000, 0);
    send(msg, wParam, lParam);
    return CurrentView() == view && params()->GetValueL(u"ArtId") == static_cast<long>(wParam);
  };

  struct Case {
    UINT msg;
    const char* does;
    std::function<bool()> check;
  };
  const std::vector<Case> cases = {
      {2337, "refresh hint: the views show what was added; the manager hears of it", [&] {
         MArticleEx added(man.get());
         man->GetArticles(queryFolders)->New(added);
         added.SetTitleUser(u"Hinted");
         added.Update();
         man->GetArticles(queryFolders)->Add(added);
         kel::test::RecordingWindows::Get().Clear();
         MRefreshHint hint(MRefreshHint::Created, added.GetID(), entArticle);
         send(2337, 0, reinterpret_cast<LPARAM>(&hint));
         const HWND manager = kel::test::ManagerFrameTest::frame;
         return Frame().GetMainView().GetFolderTree().SearchItemByData(added.GetID(), true) != nullptr &&
                kel::test::PumpUntil([&] {
                  for (const kel::test::Received& r : kel::test::RecordingWindows::Get().Of(manager, quandel::kMsgItemUpdated))
                    if (r.lParam == added.GetID()) return true;
                  return false;
                }, 5000);
       }},
      {2340, "the article's property sheet",
       [&] { return !CaptionOfModal([&] { send(2340, static_cast<WPARAM>(task), 0); }).IsEmpty(); }},
      {2341, "an article window of the kind", [&] {
         const size_t before = windows();
         auto* wnd = reinterpret_cast<CFloatWndBase*>(send(2341, 0, 2));
         return wnd && windows() == before + 1 && wnd->GetKind() == 2;
       }},
      {2347, "the article's windows close", [&] {
         send(2341, static_cast<WPARAM>(task), 6);
         const size_t open = windows();
         send(2347, static_cast<WPARAM>(task), 0);
         return windows() == open - 1 && !Frame().GetFloatWnds().FindWnd(task, 6);
       }},
      {2343, "a new article window of the kind", [&] {
         const size_t before = windows();
         auto* wnd = reinterpret_cast<CFloatWndBase*>(send(2343, 0, 6));
         return wnd && windows() == before + 1 && wnd->GetKind() == 6 && wnd->GetArticleId() == 0;
       }},
      {2342, "the background task with its theme's name in the status bar", [&] {
         send(2342, 3, theme);
         CString text;
         WTL::CStatusBarCtrl(Frame().GetStatusBar()).GetText(1, text);
         send(2342, 0, 0);
         return text == KelmirSharedStaff::AG_GetTaskName(3) + u" (Messages)";
       }},
      {2344, "a new SMS: refused with its message where messages cannot be shared", [&] {
         const size_t before = windows();
         return newBoxes([&] { send(2344, 0, reinterpret_cast<LPARAM>(u"Call me")); }) == 1 && windows() == before;
       }},
      {2358, "a new message: refused where messages cannot be shared", [&] {
         gShowFloatWndInit::CNewMessageRequest request;
         request.kind = gShowFloatWndInit::tVoxNew;
         LRESULT answer = 1;
         return newBoxes([&] { answer = send(2358, reinterpret_cast<WPARAM>(&request), 0); }) == 1 && answer == 0;
       }},
      {2345, "the folder's page", [&] {
         send(2345, static_cast<WPARAM>(folder), 0);
         return PumpUntil([&] { return CurrentView() == 33210; }) && params()->GetValueL(u"FldId") == folder;
       }},
      {2346, "the discussion page of the article", [&] { return opensPageOf(2346, comment, 2, 34014); }},
      {2348, "the sharing dialog of the listed articles", [&] {
         std::vector<long> ids{task};
         return !CaptionOfModal([&] { send(2348, reinterpret_cast<WPARAM>(&ids), 0); }).IsEmpty();
       }},
      {2349, "article actions: fetches by mode, the local copy, the missing file", [&] {
         send(2349, static_cast<WPARAM>(doc.GetID()), MAKELPARAM(2, 5));
         send(2349, static_cast<WPARAM>(doc.GetID()), 2);
         send(2349, static_cast<WPARAM>(doc.GetID()), 4);
         send(2349, static_cast<WPARAM>(doc.GetID()), 8);
         const std::vector<std::pair<long, long>> expected{
             {doc.GetID(), 5}, {doc.GetID(), 1}, {doc.GetID(), 2}, {doc.GetID(), 0}};
         return g_fetches == expected && newBoxes([&] { send(2349, static_cast<WPARAM>(doc.GetID()), 6); }) == 1 &&
                boxes.Boxes()[0].text.find(u"Minutes") != std::u16string::npos;
       }},
      {2364, "an ended master-copy fetch opens the document or says it is missing", [&] {
         return newBoxes([&] { send(2364, 7, doc.GetID()); }) == 1;
       }},
      {2350, "the caption follows the view's title", [&] {
         send(WM_COMMAND, 33207, 0);
         Frame().GetMainView().GetViewHost().SetCaption(u"stale");
         send(2350, 0, 0);
         return Frame().GetMainView().GetViewHost().GetCaption() == Frame().GetMainView().GetCurrentViewPage()->GetTitle();
       }},
      {2352, "the article opens as a double click would", [&] {
         const size_t before = windows();
         send(2352, static_cast<WPARAM>(comment), 0);
         return PumpUntil([&] { return windows() == before + 1; }) && Frame().GetFloatWnds().FindWnd(comment, 2);
       }},
      {2353, "the find results of the query", [&] {
         const std::u16string query = u"<KelmirFind><Version>1</Version></KelmirFind>";
         send(2353, 33199, reinterpret_cast<LPARAM>(query.c_str()));
         return CurrentView() == 33199 && params()->GetValue(u"FindXML") == CString(query.c_str());
       }},
      {2356, "-10: the top page; a category: its articles", [&] {
         send(WM_COMMAND, 33207, 0);
         send(2356, static_cast<WPARAM>(-10), 0);
         return CurrentView() == 33000 && opensPageOf(2356, 5, 1, 33228);
       }},
      {2357, "the problem items, only when there are any", [&] {
         send(WM_COMMAND, 33207, 0);
         send(2357, 0, 0);
         return CurrentView() == 33207;
       }},
      {2361, "the theme shown", [&] { return send(2361, 0, 0) == theme; }},
      {2363, "refresh actions: everything, or the state of an article", [&] {
         send(2363, 0, 0);
         send(2363, 5, task);
         return IsWindow(main) != FALSE;
       }},
      {2369, "the article's sync is queued with the manager", [&] {
         tasks.Clear();
         send(2369, static_cast<WPARAM>(task), 1);
         return kel::test::PumpUntil([&] { return !tasks.Calls().empty(); }, 5000);
       }},
      {2370, "the working state's check follows the manager", [&] {
         send(2370, 0, 0);
         return ((Frame().UIGetState(34261) & UPDUI_CHECKED) != 0) == !Quandel::StateIsWorkOnline();
       }},
      {2372, "the page of the parameters, answered with the new page", [&] {
         MPageParms page(33207);
         send(WM_COMMAND, 33000, 0);
         const LRESULT r = send(2372, reinterpret_cast<WPARAM>(&page), 0);
         return r != 0 && reinterpret_cast<IViewContainerItem*>(r) == Frame().GetMainView().GetCurrentViewPage() &&
                CurrentView() == 33207;
       }},
      {2373, "for the navigation bar", [&] { return send(2373, 0, 0) == 0; }},
      {2374, "for the navigation bar", [&] { return send(2374, 0, 0) == 0; }},
      {2375, "the window becomes the active one", [&] {
         auto* wnd = reinterpret_cast<CFloatWndBase*>(send(2341, 0, 2));
         // The frame's own activation settles first.
         SetActiveWindow(main);
         Pump();
         send(2375, reinterpret_cast<WPARAM>(wnd->m_hWnd), 0);
         return GetActiveWindow() == wnd->m_hWnd;
       }},
      {2376, "an article changed by a plug-in shows", [&] {
         MArticleEx added(man.get());
         man->GetArticles(queryFolders)->New(added);
         added.SetTitleUser(u"From a plug-in");
         added.Update();
         man->GetArticles(queryFolders)->Add(added);
         send(2376, static_cast<WPARAM>(added.GetID()), 1);
         return Frame().GetMainView().GetFolderTree().SearchItemByData(added.GetID(), true) != nullptr;
       }},
      {2362, "another theme opens in this frame", [&] { return send(2362, static_cast<WPARAM>(other), 0) == 1 && Shown() == other; }},
      {2339, "the theme is left: no view, no theme, its commands greyed", [&] {
         send(2339, 0, 0);
         return Shown() == -1 && !Frame().GetMainView().GetCurrentViewPage() &&
                (Frame().UIGetState(33000) & UPDUI_DISABLED) != 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "message " << c.msg << ": " << c.does);
    EXPECT_TRUE(c.check());
  }
  CMainFrame::SetFetchStart(nullptr);
}

// ---- the tip of the day

// What the tip dialog shows each time it is opened on a tip file, and after each
// press of its next-tip button; how it leaves the settings.
class TipOfTheDayTest : public ClientFrameTest {
 protected:
  void SetUp() override {
    ClientFrameTest::SetUp();
    folder = kel::test::NewTempDir("tips");
    WriteAppLong(u"Tip", u"StartUp", 0);
    DeleteAppKey(u"Tip", u"FilePos");
    DeleteAppKey(u"Tip", u"TimeStamp");
  }
  CString Write(const std::string& name, const std::string& text) {
    kel::test::WriteFile(folder + "/" + name, text);
    return CString::FromUtf8(folder + "/" + name);
  }
  // The tips shown: the first one, then one after each press of the button; the
  // show-at-start-up box unchecked when asked; closed with Close.
  std::vector<CString> Show(const CString& path, int presses, bool uncheck = false, bool atStartUp = false) {
    std::vector<CString> tips;
    OnModal(
        [&](HWND dialog) {
          auto text = [&] {
            char16_t buffer[1100] = {};
            GetDlgItemTextW(dialog, CTipDlg::kTipText, buffer, 1100);
            return CString(buffer);
          };
          tips.push_back(text());
          for (int i = 0; i < presses; ++i) {
            SendMessageW(dialog, WM_COMMAND, CTipDlg::kNextTip, 0);
            tips.push_back(text());
          }
          nextEnabled = IsWindowEnabled(GetDlgItem(dialog, CTipDlg::kNextTip)) != FALSE;
          if (uncheck) CheckDlgButton(dialog, CTipDlg::kStartUp, BST_UNCHECKED);
          PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        },
        [&] { ShowTipOfTheDay(path, atStartUp); });
    return tips;
  }
  std::string folder;
  bool nextEnabled = false;
};

TEST_F(TipOfTheDayTest, EachShowingGoesOnWithTheNextTipAndWrapsAround) {
  Frame();
  const CString path = Write("a.tip", "; tips\n\nFirst tip\r\n\tindented: skipped\n Second: skipped\nSecond tip\nThird tip\n");
  EXPECT_EQ(Show(path, 3), (std::vector<CString>{u"First tip", u"Second tip", u"Third tip", u"First tip"}))
      << "after the last tip the first comes again";
  EXPECT_EQ(Show(path, 0), std::vector<CString>{u"Second tip"}) << "the next showing goes on after the last tip shown";
  EXPECT_TRUE(nextEnabled);
  EXPECT_EQ(ReadAppString(u"Tip", u"TimeStamp", u""), CTipDlg::FileTimeStamp(path));

  // A changed file starts from its first tip.
  const std::string file = folder + "/a.tip";
  kel::test::WriteFile(file, "New first\nNew second\n");
  std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::hours(1));
  EXPECT_EQ(Show(path, 0), std::vector<CString>{u"New first"});
}

TEST_F(TipOfTheDayTest, FilesWithoutTipsSayWhy) {
  Frame();
  struct Case {
    const char* file;  // null: no file
    UINT text;
    bool next;
  } cases[] = {{"; only a comment\n\n\t\n   \n", CTipDlg::kNoTip, true}, {nullptr, CTipDlg::kNoTipFile, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "no file");
    const CString path = c.file ? Write("empty.tip", c.file) : CString::FromUtf8(folder + "/missing.tip");
    EXPECT_EQ(Show(path, 2), std::vector<CString>(c.next ? 3 : 3, CStringResource(c.text)))
        << "the same message each time, and no endless search";
    EXPECT_EQ(nextEnabled, c.next);
  }
}

TEST_F(TipOfTheDayTest, SwitchedOffAtStartUpTheCommandStillShowsIt) {
  ASSERT_EQ(Frame().OpenTheme(MakeTheme(u"Tips"), false), 1);
  const CString path = Write("b.tip", "Only tip\n");
  EXPECT_EQ(Show(path, 0, true, true).size(), 1u) << "at start-up while switched on";
  EXPECT_EQ(ReadAppLong(u"Tip", u"StartUp", 0), 1) << "the cleared box switches it off";
  EXPECT_TRUE(Show(path, 0, false, true).empty()) << "no longer at start-up";
  EXPECT_EQ(Show(path, 0, false, false).size(), 1u) << "the command shows it";
  EXPECT_EQ(ReadAppLong(u"Tip", u"StartUp", 0), 1) << "its box shows the setting, which stays";
  WriteAppLong(u"Tip", u"StartUp", 0);

  // With another client window open the start-up tip is not shown; the frame's own
  // start-up work shows it when this is the only one.
  {
    PeerClient other(MakeTheme(u"Elsewhere"));
    ASSERT_NE(other.wnd, nullptr);
    EXPECT_TRUE(Show(path, 0, false, true).empty());
  }
  // The theme's first opening offers its settings instead, once.
  auto startupWork = [&] {
    CString caption;
    OnModal(
        [&](HWND dialog) {
          char16_t text[128] = {};
          GetWindowTextW(dialog, text, 128);
          caption = text;
          if (GetDlgItem(dialog, ID_WIZFINISH)) {
            caption = u"(the theme's settings)";
            PostMessageW(dialog, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
          } else {
            PostMessageW(dialog, WM_COMMAND, IDOK, 0);
          }
        },
        [&] {
          SendMessageW(Frame().m_hWnd, WM_TIMER, 1, 0);
          Pump();
        });
    return caption;
  };
  WriteAppLong(u"Options", u"ShowStartThemeWizard", 1);
  ASSERT_EQ(man->GetCurrentTheme()->GetSettingL(39, 0), 1) << "a new theme";
  EXPECT_EQ(startupWork(), CString(u"(the theme's settings)"));
  EXPECT_EQ(man->GetCurrentTheme()->GetSettingL(39, 0), 0) << "offered once";
  EXPECT_EQ(startupWork(), CString(u"Tip of the Day"));
  EXPECT_EQ(ReadAppString(u"Tip", u"TimeStamp", u""), CTipDlg::FileTimeStamp(MakeAppPath(u"Kelmir.tip")))
      << "the tips shipped in the program folder";
  EXPECT_EQ(CaptionOfModal([&] { SendMessageW(Frame().m_hWnd, WM_COMMAND, 34119, 0); }), CString(u"Tip of the Day"));
}

// ---- drops onto the frame

// Links, Outlook Express messages and Outlook items dropped onto the frame (not onto a
// pane of its own) become articles in no folder; links and messages then show the
// recently used view, Outlook items are counted in a message. Closing the last client
// window asks the manager to show what waits for a sync.
TEST_F(ClientFrameTest, TheFrameTakesLinksMessagesAndOutlookItemsDroppedOntoIt) {
  ASSERT_EQ(Frame().OpenTheme(MakeTheme(u"Drops"), false), 1);
  Pump();
  EXPECT_TRUE(kel::ole::DropTargetAt(Frame().m_hWnd)) << "registered for a theme that may be written";
  auto count = [&](long type, const char16_t* title) {
    long n = 0;
    MArticleEnumPtr all = man->GetArticles(-1)->GetEnumerator();
    while (all->MoveNext())
      if (all->GetCurrent()->GetType() == type && all->GetCurrent()->GetTitle() == CString(title)) ++n;
    return n;
  };
  kel::test::FakeMapiProvider mapi;
  kel::test::FakeOutlook outlook(mapi);
  struct Case {
    const char* what;
    std::function<void()> drop;
    long type;
    const char16_t* title;
    UINT view;      // the view shown afterwards (0: the page stays)
    size_t boxes;   // messages shown
  };
  const std::vector<Case> cases = {
      {"a link", [&] {
         std::list<OleDropTarget::COleDropTargetURL::CURL> urls{{u"https://example.invalid/plan", u"The plan"}};
         MainFrame_DropUrls(urls);
       }, artURL, u"The plan", 33049, 0},
      {"a message", [&] {
         std::list<OleDropTarget::CDropFile> files;
         IStream* raw = nullptr;
         ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &raw), S_OK);
         _com_ptr_t<IStream> stream(raw, false);
         const std::string message = "From: Jane Roe <jane@example.com>\r\nTo: max@example.com\r\nSubject: Minutes\r\n"
                                     "Content-Type: text/plain; charset=utf-8\r\n\r\nThe minutes.\r\n";
         ULONG written = 0;
         stream->Write(message.data(), static_cast<ULONG>(message.size()), &written);
         files.emplace_back(u"minutes.eml");
         files.back().SetStream(stream);
         MainFrame_DropOutlExpMessages(files);
       }, artEmail, u"Minutes", 33049, 0},
      {"an Outlook task", [&] {
         auto task = outlook.AddItem(outlook.Folder(olFolderTasks), olTaskItem);
         task->Set(u"Subject", _variant_t(u"Call the printer"));
         std::vector<_com_ptr_t<IDispatch>> items{IDispatchPtr(task.GetInterfacePtr())};
         MainFrame_DropOutlookItems(items);
       }, artTask, u"Call the printer", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SendMessageW(Frame().m_hWnd, WM_COMMAND, 33207, 0);
    Pump();
    boxes.Clear();
    c.drop();
    Pump();
    EXPECT_EQ(count(c.type, c.title), 1);
    EXPECT_EQ(CurrentView(), c.view ? c.view : 33207u);
    EXPECT_EQ(boxes.Boxes().size(), c.boxes);
  }

  kel::test::RecordingWindows::Get().Clear();
  const HWND closing = Frame().m_hWnd;
  SendMessageW(closing, WM_CLOSE, 0, 0);
  EXPECT_TRUE(PumpUntil([&] { return !IsWindow(closing); }));
  EXPECT_TRUE(kel::test::PumpUntil(
      [&] {
        for (const kel::test::Received& r : kel::test::RecordingWindows::Get().Of(kel::test::ManagerFrameTest::frame, WM_COMMAND))
          if (LOWORD(r.wParam) == quandel::kCmdShowSyncNeeded) return true;
        return false;
      },
      5000))
      << "the manager shows what waits for a sync";
}

// ---- the navigation pane, the category tree, back and forward

class NavigationTest : public ClientFrameTest {
 protected:
  void SetUp() override {
    ClientFrameTest::SetUp();
    DeleteAppKey(u"Initial", u"BarSettings");
  }
  CNavigationPane& Nav() { return *Frame().GetMainView().GetNavigation(); }
  long MakeCategory(const CString& name, long parent = 0) {
    MCategoryColPtr categories = man->GetCategories(ctyGeneric);
    MCategoryExPtr category = categories->New();
    category->SetName(name);
    if (parent > 0) category->SetParentID(parent);
    category->Update();
    return category->CatID;
  }
};

// Each item of the bar shows its page; the category item shows while the theme has
// categories; the active item and the bar's state come back with the next frame.
TEST_F(NavigationTest, EachItemShowsItsPageAndTheBarKeepsItsState) {
  ASSERT_EQ(Frame().OpenTheme(MakeTheme(u"Navigation"), false), 1);
  Pump();
  auto item = [&](long id) { return Nav().GetItems().FindByID(id); };
  EXPECT_TRUE(item(CNavigationPane::kCategories)->IsHidden()) << "a theme without categories";
  const long category = MakeCategory(u"Urgent");
  MRefreshHint added(MRefreshHint::Created, category, entCategory);
  SendMessageW(Frame().m_hWnd, 2337, 0, reinterpret_cast<LPARAM>(&added));
  EXPECT_FALSE(item(CNavigationPane::kCategories)->IsHidden()) << "its first category shows the item";

  struct Case {
    long item;
    std::function<bool(HWND content)> shows;
  } cases[] = {
      {CNavigationPane::kFolders, [&](HWND c) { return c == Frame().GetMainView().GetFolderTree().m_hWnd; }},
      {CNavigationPane::kCategories,
       [&](HWND c) { return c == Nav().GetCategoryTree().m_hWnd && Nav().GetCategoryTree().SearchItemByData(category, true); }},
      {CNavigationPane::kFind, [&](HWND c) { return Nav().GetFindDlg() && c == Nav().GetFindDlg()->m_hWnd; }},
      {CNavigationPane::kViews, [&](HWND c) {
         auto* list = dynamic_cast<CNavViewsList*>(Nav().GetPage());
         if (!list || c != list->m_hWnd) return false;
         const int rows = static_cast<int>(SendMessageW(c, LVM_GETITEMCOUNT, 0, 0));
         if (rows != SpecialViewsData::GetItemTypeViewsCount() + SpecialViewsData::GetSpecialViewsCount()) return false;
         // A row shows its view.
         for (int row = 0; row < rows; ++row)
           if (list->CommandOf(row) == 33207) list->Activate(row);
         return CurrentView() == 33207;
       }},
      {CNavigationPane::kMindMap, [&](HWND c) { return c && CurrentView() == 33001; }},
      {CNavigationPane::kToday, [&](HWND c) { return c && Nav().GetPage() && IsWindowVisible(c); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    Nav().SetActiveItem(c.item);
    Pump();
    EXPECT_EQ(Nav().GetActiveID(), c.item);
    const HWND content = Nav().GetContentWnd();
    EXPECT_TRUE(content && IsWindowVisible(content));
    EXPECT_TRUE(c.shows(content));
  }
  // The theme top page brings the folder page back with its top entry chosen.
  SendMessageW(Frame().m_hWnd, WM_COMMAND, 33000, 0);
  Pump();
  EXPECT_EQ(Nav().GetActiveID(), CNavigationPane::kFolders);
  EXPECT_EQ(Frame().GetMainView().GetFolderTree().GetSelectedItemId(), CFolderTreeView::kTopPage);

  Nav().SetActiveItem(CNavigationPane::kFind);
  CloseFrame();
  EXPECT_FALSE(ReadAppString(u"Initial", u"BarSettings", u"").IsEmpty());
  ASSERT_EQ(Frame().OpenTheme(MakeTheme(u"Navigation again"), false), 1);
  // The frame opened its top page, which brings the folder page; the stored state
  // had the find page active.
  EXPECT_NE(ReadAppString(u"Initial", u"BarSettings", u"").Find(u"4"), -1);
}

// Back and forward take the folder tree's choice along with the page.
TEST_F(NavigationTest, BackAndForwardMoveTheFolderChoiceWithThePage) {
  ASSERT_EQ(Frame().OpenTheme(MakeTheme(u"History"), false), 1);
  const long first = Store(artFolder, u"First", 0).GetID();
  const long second = Store(artFolder, u"Second", 0).GetID();
  CFolderTreeView& tree = Frame().GetMainView().GetFolderTree();
  tree.MTreeWndBase::Refresh();
  Pump();
  for (long folder : {first, second}) {
    SendMessageW(Frame().m_hWnd, 2345, static_cast<WPARAM>(folder), 0);
    ASSERT_TRUE(PumpUntil([&] { return tree.GetSelectedFolder() == folder && CurrentView() == 33210; }));
  }
  SendMessageW(Frame().m_hWnd, WM_COMMAND, 33207, 0);
  Pump();
  EXPECT_EQ(tree.GetSelectedFolder(), 0) << "a view of no folder chooses none";
  struct Step {
    UINT command;
    UINT view;
    long folder;
  } steps[] = {{32776, 33210, second}, {32776, 33210, first}, {32776, 33000, 0}, {32777, 33210, first},
               {32777, 33210, second}, {32777, 33207, 0}};
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << step.command << " to " << step.view << " " << step.folder);
    SendMessageW(Frame().m_hWnd, WM_COMMAND, step.command, 0);
    Pump();
    EXPECT_EQ(CurrentView(), step.view);
    EXPECT_EQ(tree.GetSelectedFolder(), step.folder);
    if (step.view == 33000) { EXPECT_EQ(tree.GetSelectedItemId(), CFolderTreeView::kTopPage); }
  }
}

// At most one category (with its sub-tree) is ticked; a tick and a choice ask the main
// window for the category's articles; dropped articles of the theme are assigned.
TEST_F(NavigationTest, TheCategoryTreeTicksOneCategoryAndAssignsDroppedArticles) {
  const long theme = MakeTheme(u"Categories");
  ASSERT_EQ(Frame().OpenTheme(theme, false), 1);
  const long a = MakeCategory(u"Alpha"), b = MakeCategory(u"Beta");
  const long child = MakeCategory(u"Beta child", b);
  CCategoryTreeView& tree = Nav().GetCategoryTree();
  tree.Reload();
  auto node = [&](long id) { return tree.SearchItemByData(id, true); };
  ASSERT_TRUE(node(a) && node(b) && node(child));
  struct Click {
    long category;
    long checked;  // the one ticked afterwards (0: none)
    bool childTicked;
  } clicks[] = {{a, a, false}, {b, b, true}, {b, 0, false}};
  for (const Click& c : clicks) {
    SCOPED_TRACE(c.category);
    // The tree toggles the box before it tells of the click.
    tree.SetStateImage(node(c.category), tree.StateImage(node(c.category)) == CCategoryTreeView::kChecked
                                             ? CCategoryTreeView::kUnchecked
                                             : CCategoryTreeView::kChecked);
    kel::test::RecordingWindows::Get().Clear();
    tree.OnCheckBoxClicked(node(c.category));
    EXPECT_EQ(tree.GetCheckedCategory(), c.checked);
    EXPECT_EQ(tree.StateImage(node(child)) == CCategoryTreeView::kChecked, c.childTicked);
    MSG msg;
    bool posted = false;
    while (PeekMessageW(&msg, Frame().m_hWnd, CMainFrame::kMsgShowCategory, CMainFrame::kMsgShowCategory, PM_REMOVE))
      posted = msg.wParam == static_cast<WPARAM>(c.category) && msg.lParam == 1;
    EXPECT_TRUE(posted) << "2356 with the category and 1, also when unticked";
  }
  // The root shows the theme top page.
  tree.ApplyCategory(Category::kTopItemData, false);
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, Frame().m_hWnd, CMainFrame::kMsgShowCategory, CMainFrame::kMsgShowCategory, PM_NOREMOVE));
  SendMessageW(Frame().m_hWnd, WM_COMMAND, 33207, 0);
  Pump();
  EXPECT_EQ(CurrentView(), 33000u);

  // Drops: articles of this theme get the category; another theme's do not.
  const long task = Store(artTask, u"Tagged", 0).GetID();
  EXPECT_FALSE(tree.AssignCategory(a, theme + 1, {task}));
  EXPECT_TRUE(tree.AssignCategory(a, theme, {task}));
  MArticleEx tagged(man.get(), task);
  MCategoryEnumPtr assigned = tagged.GetCategories(ctyGeneric)->GetEnum();
  ASSERT_TRUE(assigned->MoveNext());
  EXPECT_EQ(assigned->GetCurrent()->CatID, a);
}

// ---- the theme top page

// The theme top page of a new theme, against tests/fixtures/ui/goldens/theme_top.png:
// every icon's label whole at the default font.
TEST_F(ClientFrameTest, TheThemeTopPageShowsItsIconsWithWholeLabels) {
  for (const char16_t* value : {u"ReBarLayout", u"MainSplitters2", u"ContextSplitter2", u"WindowPosition", u"BarSettings"})
    DeleteAppKey(u"Initial", value);
  // The frame has its size before the theme opens: the page arranges its windows for
  // the size it is shown at.
  MoveWindow(Frame().m_hWnd, 0, 0, 1040, 560, FALSE);
  Pump();
  ASSERT_EQ(Frame().OpenTheme(MakeTheme(u"Top"), false), 1);
  Pump();
  ASSERT_EQ(CurrentView(), 33000u);
  // Two articles on the page as icons, one with a title longer than an icon is wide.
  {
    MArticleExPtr start = man->GetDefaultThemeTop();
    ASSERT_TRUE(start.get());
    for (const char16_t* title : {u"Minutes", u"Recently used plans"}) {
      MArticleEx comment = Store(artComment, title, 0);
      CFolder(&*start).GetArticles(queryAll | queryHidden)->Add(comment, MArticleCol::addShare);
    }
    MRefreshHint page(MRefreshHint::PageChanged);
    Frame().GetMainView().GetCurrentViewPage()->Refresh(&page);
  }
  // A new theme's top page arranges its windows once, on its timer.
  MArticleExPtr top = man->GetDefaultThemeTop();
  ASSERT_TRUE(top.get());
  EXPECT_TRUE(PumpUntil([&] { return MArticleEx(man.get(), top->GetID()).GetValueL(65560, 0) == 0; }));
  // Arranged again at the size it now has (the first arrangement may have met the
  // page before its last resize), as the page's Arrange command does.
  const HWND page = Frame().GetMainView().GetCurrentViewPage()->getWindow().m_hWnd;
  SendMessageW(page, WM_COMMAND, 34196, 0);
  SetFocus(nullptr);
  Pump();
  kel::test::ExpectWindowMatchesGolden(page, "goldens/theme_top.png");
}

// The theme top page's windows: where they open, how they are fitted, closed and
// turned into icons; the icons' places; the default layout of a user.
class ThemeTopTest : public ClientFrameTest {
 protected:
  void SetUp() override {
    ClientFrameTest::SetUp();
    DeleteAppKey(u"Views", u"DefaultThemeTop");
  }
  CThemeTopView& Page() {
    auto* page = dynamic_cast<CThemeTopView*>(Frame().GetMainView().GetCurrentViewPage());
    EXPECT_NE(page, nullptr);
    return *page;
  }
  // A top folder with window children of the views (no stored places yet), shown by
  // the page.
  long TopFolderWith(const std::vector<UINT>& views) {
    const long top = Store(artFolder, u"Desk", 0).GetID();
    MArticleEx folder(man.get(), top);
    for (UINT view : views) {
      MArticleEx item(man.get());
      CFolder(&folder).GetChildren()->New(item);
      item.SetTitleUser(u"TTopItem");
      item.Update();
      CFolder(&folder).GetArticles(queryAll | queryHidden)->Add(item, MArticleCol::addShare);
      CThemeTopItem(man.get(), top, item).SetQueryFromView(view, CString());
    }
    Page().GetCanvas().SwitchFolder(top);
    Pump();
    return top;
  }
  std::vector<CThemeTopWnd*> Alive() {
    std::vector<CThemeTopWnd*> out;
    for (const auto& w : Page().GetCanvas().Windows())
      if (w->IsAlive()) out.push_back(w.get());
    return out;
  }
};

TEST_F(ThemeTopTest, NewWindowsCascadeAndArrangingFitsThemToThePage) {
  ASSERT_EQ(Frame().OpenTheme(MakeTheme(u"Desk"), false), 1);
  Pump();
  const long top = TopFolderWith({33105, 33110, 33049});
  std::vector<CThemeTopWnd*> windows = Alive();
  ASSERT_EQ(windows.size(), 3u) << "each child's window, with its view";
  for (size_t i = 0; i < windows.size(); ++i) {
    const int at = 50 + 50 * static_cast<int>(i);
    const RECT stored = windows[i]->Item().GetRect();
    EXPECT_EQ((std::vector<LONG>{stored.left, stored.top, stored.right, stored.bottom}),
              (std::vector<LONG>{at, at, at + 250, at + 150}))
        << "opened in cascade and stored at once";
    EXPECT_FALSE(windows[i]->Item().IsIcon());
  }
  MArticleExPtr start = man->GetDefaultThemeTop();
  ASSERT_TRUE(start.get());
  EXPECT_EQ(start->GetID(), top) << "the chosen folder is the theme's start page";

  // One window left: arranging stretches it to the page inset by 5.
  SendMessageW(windows[1]->m_hWnd, WM_CLOSE, 0, 0);
  SendMessageW(windows[2]->m_hWnd, WM_CLOSE, 0, 0);
  Pump();
  EXPECT_EQ(Alive().size(), 1u);
  EXPECT_EQ(CFolder(&*man->GetArticles(-1)->Read(top)).GetArticles(queryAll | queryHidden)->GetEnumeratorCount(), 1)
      << "closed windows take their items off the page";
  Page().GetCanvas().Arrange();
  RECT client{};
  GetClientRect(Page().GetCanvas().m_hWnd, &client);
  const RECT fitted = Alive()[0]->GetCanvasRect();
  EXPECT_EQ((std::vector<LONG>{fitted.left, fitted.top, fitted.right, fitted.bottom}),
            (std::vector<LONG>{5, 5, client.right - 5, client.bottom - 5}));
}

TEST_F(ThemeTopTest, AMinimisedWindowBecomesAnIconWhosePlaceIsKept) {
  ASSERT_EQ(Frame().OpenTheme(MakeTheme(u"Icons"), false), 1);
  Pump();
  const long top = TopFolderWith({33105});
  Store(artComment, u"A note on the desk", top);
  MRefreshHint loaded(MRefreshHint::PageChanged);
  Page().Refresh(&loaded);
  Pump();
  CThemeTopIconList& icons = Page().GetIcons();
  ASSERT_EQ(icons.GetItemCount(), 1) << "the comment is an icon";
  ASSERT_EQ(Alive().size(), 1u);
  const long windowItem = Alive()[0]->Item().GetID();

  // The minimise glyph of the caption.
  const RECT glyph = Alive()[0]->MinimiseRect();
  SendMessageW(Alive()[0]->m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(glyph.left + 2, glyph.top + 2));
  Pump();
  EXPECT_TRUE(Alive().empty());
  ASSERT_EQ(icons.GetItemCount(), 2);
  EXPECT_GE(icons.FindArticle(windowItem), 0);

  // The places the icons are moved to come back with the page.
  const POINT place{300, 10};
  SendMessageW(icons.m_hWnd, LVM_SETITEMPOSITION32, static_cast<WPARAM>(icons.FindArticle(windowItem)),
               reinterpret_cast<LPARAM>(&place));
  icons.StorePositions();
  MArticleEx item(man.get(), windowItem);
  EXPECT_TRUE(CThemeTopItem(man.get(), top, item).IsIcon());
  icons.LoadIcons(false);
  POINT now{};
  SendMessageW(icons.m_hWnd, LVM_GETITEMPOSITION, static_cast<WPARAM>(icons.FindArticle(windowItem)),
               reinterpret_cast<LPARAM>(&now));
  EXPECT_EQ(now.x, place.x);
  EXPECT_EQ(now.y, place.y);

  // The icon of a folder becomes a window again.
  LVITEMW select{};
  select.state = select.stateMask = LVIS_SELECTED;
  SendMessageW(icons.m_hWnd, LVM_SETITEMSTATE, static_cast<WPARAM>(icons.FindArticle(windowItem)),
               reinterpret_cast<LPARAM>(&select));
  SendMessageW(icons.m_hWnd, WM_COMMAND, CThemeTopIconList::kCmdToWindow, 0);
  Pump();
  ASSERT_EQ(Alive().size(), 1u);
  EXPECT_EQ(Alive()[0]->Item().GetID(), windowItem);
  EXPECT_LT(icons.FindArticle(windowItem), 0);
}

// A user's set of windows saved on one theme's top page is built again on another's;
// a layout that does not parse changes nothing; a dropped view of the top page itself
// makes no window.
TEST_F(ThemeTopTest, TheDefaultLayoutCarriesTheWindowsToAnotherTheme) {
  ASSERT_EQ(Frame().OpenTheme(MakeTheme(u"First desk"), false), 1);
  Pump();
  TopFolderWith({33105, 33110});
  std::vector<std::vector<LONG>> saved;
  std::vector<UINT> views;
  for (CThemeTopWnd* w : Alive()) {
    const RECT r = w->GetCanvasRect();
    saved.push_back({r.left, r.top, r.right, r.bottom});
    views.push_back(w->Item().GetViewCommand());
  }
  SendMessageW(Page().GetCanvas().m_hWnd, WM_COMMAND, 34258, 0);
  const CString layout = ReadAppString(u"Views", u"DefaultThemeTop", u"");
  EXPECT_EQ(layout.Left(17), CString(u"<DefaultThemeTop>"));
  EXPECT_EQ(boxes.Boxes().size(), 1u) << "the user hears it was kept";

  ASSERT_EQ(Frame().OpenTheme(MakeTheme(u"Second desk"), false), 1);
  Pump();
  const long secondTop = TopFolderWith({33049});
  SendMessageW(Page().GetCanvas().m_hWnd, WM_COMMAND, 34259, 0);
  Pump();
  std::vector<UINT> built;
  for (CThemeTopWnd* w : Alive()) {
    built.push_back(w->Item().GetViewCommand());
    const RECT stored = w->Item().GetRect();
    EXPECT_NE(std::find(saved.begin(), saved.end(), std::vector<LONG>{stored.left, stored.top, stored.right, stored.bottom}),
              saved.end())
        << "stored as read (the page then fits them)";
  }
  EXPECT_EQ(built, views) << "the windows of the layout replace the page's own";

  for (const char16_t* broken : {u"", u"<DefaultThemeTop><Window></Other></DefaultThemeTop>"}) {
    WriteAppString(u"Views", u"DefaultThemeTop", broken);
    SendMessageW(Page().GetCanvas().m_hWnd, WM_COMMAND, 34259, 0);
    Pump();
    EXPECT_EQ(Alive().size(), views.size()) << "nothing changes for \"" << CString(broken).ToUtf8() << "\"";
  }
  EXPECT_EQ(Page().GetCanvas().DropView(33000, POINT{10, 10}), nullptr);
  EXPECT_NE(Page().GetCanvas().DropView(33105, POINT{10, 10}), nullptr);
  EXPECT_EQ(Alive().size(), views.size() + 1);
  EXPECT_EQ(Page().GetCanvas().GetTopFolder().GetID(), secondTop);
}

// ---- the shortcut bar

TEST(ShortcutBarText, LongTitlesAreCutAfterSevenCharacters) {
  struct Case {
    const char16_t* title;
    const char16_t* shown;
  } cases[] = {{u"", u""}, {u"Ten chars!", u"Ten chars!"}, {u"Eleven char", u"Eleven ..."}, {u"Quarterly plans", u"Quarter..."}};
  for (const Case& c : cases) EXPECT_EQ(CShortcutBar::ButtonText(c.title), CString(c.shown)) << CString(c.title).ToUtf8();
}

// The buttons come from the theme and go back to it; missing articles and unknown
// kinds are passed over; buttons follow deletions and renames; drops add or move
// buttons but never among the fixed ones; a click shows the folder or the view.
TEST_F(ClientFrameTest, TheShortcutBarKeepsTheThemesButtons) {
  const long theme = MakeTheme(u"Shortcuts");
  ASSERT_EQ(Frame().OpenTheme(theme, false), 1);
  const long folder = Store(artFolder, u"Projects", 0).GetID();
  const long task = Store(artTask, u"Call the printer", folder).GetID();
  CString stored;
  stored.Format(u"{0,%d}{1,33207}{0,999999}{7,1}{0,%d}", static_cast<int>(folder), static_cast<int>(task));
  man->GetCurrentTheme()->SetSetting(16, stored);
  CShortcutBar& bar = Frame().GetShortcutBar();
  bar.Load();
  using Buttons = std::vector<std::pair<int, long>>;
  EXPECT_EQ(bar.GetButtons(), (Buttons{{0, folder}, {1, 33207}, {0, task}}));
  EXPECT_EQ(bar.GetButtonText(2), CString(u"Call th..."));
  bar.Save();
  CString again;
  again.Format(u"{0,%d}{1,33207}{0,%d}", static_cast<int>(folder), static_cast<int>(task));
  EXPECT_EQ(man->GetCurrentTheme()->GetSetting(16), again);

  // A theme with shortcuts opens with the bar shown and the search box in it.
  CloseFrame();
  ASSERT_EQ(Frame().OpenTheme(theme, false), 1);
  Pump();
  EXPECT_TRUE(CReBarCtrlEx(Frame().GetReBar()).IsVisibleBandByID(60163));
  EXPECT_TRUE(SendMessageW(Frame().GetToolBar(), TB_ISBUTTONHIDDEN, 32782, 0)) << "the main toolbar's search goes";
  CShortcutBar& shown = Frame().GetShortcutBar();
  EXPECT_EQ(shown.GetButtons().size(), 3u);

  // Renamed and deleted articles.
  MArticleEx renamed(man.get(), task);
  renamed.SetTitleUser(u"Order paper");
  renamed.Update();
  MRefreshHint changed(MRefreshHint::Changed, task, entArticle);
  SendMessageW(Frame().m_hWnd, 2337, 0, reinterpret_cast<LPARAM>(&changed));
  EXPECT_EQ(shown.GetButtonText(2), CString(u"Order p..."));
  MRefreshHint deleted(MRefreshHint::Deleted, task, entArticle);
  SendMessageW(Frame().m_hWnd, 2337, 0, reinterpret_cast<LPARAM>(&deleted));
  EXPECT_EQ(shown.GetButtons(), (Buttons{{0, folder}, {1, 33207}}));

  // Drops: not among the fixed buttons; an article already there moves to the end.
  RECT fixed{};
  SendMessageW(shown.GetToolBar(), TB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&fixed));
  EXPECT_FALSE(shown.DropItems(CShortcutBar::kindView, {33105}, POINT{fixed.left + 1, fixed.top + 1}));
  EXPECT_TRUE(shown.DropItems(CShortcutBar::kindArticle, {folder}, POINT{30000, 1}));
  EXPECT_EQ(shown.GetButtons(), (Buttons{{1, 33207}, {0, folder}}));

  // Clicks: the view, then the folder.
  for (const auto& [kind, id] : shown.GetButtons()) {
    SCOPED_TRACE(id);
    int index = CShortcutBar::kFixedButtons;
    while (index < static_cast<int>(SendMessageW(shown.GetToolBar(), TB_BUTTONCOUNT, 0, 0))) {
      TBBUTTON button{};
      SendMessageW(shown.GetToolBar(), TB_GETBUTTON, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&button));
      if (shown.GetButtons()[static_cast<size_t>(index - CShortcutBar::kFixedButtons)].second == id) {
        SendMessageW(Frame().m_hWnd, WM_COMMAND, static_cast<WPARAM>(button.idCommand), 0);
        break;
      }
      ++index;
    }
    if (kind == CShortcutBar::kindView)
      EXPECT_TRUE(PumpUntil([&] { return CurrentView() == 33207u; }));
    else
      EXPECT_TRUE(PumpUntil([&] { return CurrentView() == 33210u && Frame().GetMainView().GetFolderTree().GetSelectedFolder() == folder; }));
  }
}

// ---- the folder tree's commands

// The folder tree's menu on a folder: its properties, its categories, a search in it
// and its export (the folder with its subfolders, nothing of the rest of the theme) run.
TEST_F(ClientFrameTest, TheFolderMenuShowsPropertiesCategoriesSearchesAndExportsTheFolder) {
  ASSERT_EQ(Frame().OpenTheme(MakeTheme(u"Folder menu"), false), 1);
  const long folder = Store(artFolder, u"Projects", 0).GetID();
  Store(artFolder, u"Plans", folder);
  Store(artFolder, u"Elsewhere", 0);
  CFolderTreeView& tree = Frame().GetMainView().GetFolderTree();
  tree.MTreeWndBase::Refresh();
  ASSERT_TRUE(tree.SelectFolder(folder));
  Pump();
  kel::test::RecordingMenuService menus;
  auto choose = [&](UINT command) {
    menus.shown.clear();
    menus.Answer(command);
    POINT at{10, 10};
    ClientToScreen(tree.m_hWnd, &at);
    SendMessageW(tree.m_hWnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(tree.m_hWnd), MAKELPARAM(at.x, at.y));
    Pump();
  };
  struct Case {
    UINT command;
    std::function<bool()> done;
  } cases[] = {
      {32804, [&] { return !CaptionOfModal([&] { choose(32804); }).IsEmpty(); }},
      {34238, [&] { return CaptionOfModal([&] { choose(34238); }) != CString(); }},
      {34311, [&] {
         choose(34311);
         return PumpUntil([&] { return Frame().GetMainView().IsFindPageShown(); });
       }},
      {34279, [&] {
         // The wizard's first page takes the target, Next runs the export, Finish ends it.
         const std::string target = kel::test::NewTempDir("folder-export");
         OnModal(
             [&](HWND sheet) {
               const HWND first = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
               SetDlgItemTextW(first, CExportOptionsPage::kTarget, kel::FromPosixPath(target));
               SendMessageW(sheet, PSM_PRESSBUTTON, PSBTN_NEXT, 0);
               PumpUntil([&] { return IsWindowEnabled(GetDlgItem(sheet, ID_WIZFINISH)) != FALSE; });
               PostMessageW(sheet, PSM_PRESSBUTTON, PSBTN_FINISH, 0);
             },
             [&] { choose(34279); });
         std::set<std::string> made;
         for (const auto& e : std::filesystem::recursive_directory_iterator(target))
           made.insert(std::filesystem::relative(e.path(), target).string());
         return made == std::set<std::string>{"Projects", "Projects/Plans"};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Frame().GetMainView().ShowFolderTree();
    ASSERT_TRUE(tree.SelectFolder(folder));
    EXPECT_TRUE(c.done());
    ASSERT_FALSE(menus.shown.empty());
    const kel::ui::MenuItemSnapshot* item = kel::test::FindItem(menus.shown[0].items, c.command);
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->grayed);
  }
}

// The calendar's buttons show only with the calendar and switch its days, a work
// week, a week or a month; back and forward bring them along.
TEST_F(ClientFrameTest, TheCalendarButtonsComeWithTheCalendar) {
  ASSERT_EQ(Frame().OpenTheme(MakeTheme(u"Calendar"), false), 1);
  Pump();
  auto hidden = [&](UINT id) { return SendMessageW(Frame().GetToolBar(), TB_ISBUTTONHIDDEN, id, 0) != 0; };
  auto checked = [&](UINT id) { return (Frame().UIGetState(static_cast<int>(id)) & UPDUI_CHECKED) != 0; };
  for (UINT id : {34253u, 34249u, 34250u, 34251u, 34252u}) EXPECT_TRUE(hidden(id)) << id;
  SendMessageW(Frame().m_hWnd, WM_COMMAND, 34240, 0);
  Pump();
  ASSERT_EQ(CurrentView(), 34240u);
  for (UINT id : {34249u, 34250u, 34251u, 34252u}) EXPECT_FALSE(hidden(id)) << id;
  struct Case {
    UINT command;
    CalendarData::ViewType type;
  } cases[] = {{34251, CalendarData::vtWeek}, {34252, CalendarData::vtMonth}, {34249, CalendarData::vtDay}};
  for (const Case& c : cases) {
    SendMessageW(Frame().m_hWnd, WM_COMMAND, c.command, 0);
    auto* calendar = dynamic_cast<CCalendarSimpleWnd*>(Frame().GetMainView().GetCurrentViewPage());
    ASSERT_NE(calendar, nullptr);
    EXPECT_EQ(calendar->GetViewType(), c.type) << c.command;
    for (UINT id : {34249u, 34250u, 34251u, 34252u}) EXPECT_EQ(checked(id), id == c.command) << id;
  }
  SendMessageW(Frame().m_hWnd, WM_COMMAND, 33207, 0);
  Pump();
  EXPECT_TRUE(hidden(34251));
  SendMessageW(Frame().m_hWnd, WM_COMMAND, 32776, 0);
  Pump();
  EXPECT_EQ(CurrentView(), 34240u);
  EXPECT_FALSE(hidden(34251)) << "back to the calendar";
}

// A theme shortcut brings up the theme its title names: the window that shows it,
// else a new client on it; a name no theme has is said.
// Dragging over the bar shows the insert mark only after a button that no fixed button
// follows, with the link effect; elsewhere no mark and no effect. A drop goes where the
// mark stood, moving the dropped article's own button; leaving clears the mark.
TEST_F(ClientFrameTest, TheShortcutBarTakesDropsOnlyWhereItsInsertMarkShows) {
  const long theme = MakeTheme(u"Marks");
  ASSERT_EQ(Frame().OpenTheme(theme, false), 1);
  const long a = Store(artFolder, u"Alpha", 0).GetID();
  const long b = Store(artFolder, u"Beta", 0).GetID();
  const long c = Store(artFolder, u"Gamma", 0).GetID();
  CShortcutBar& bar = Frame().GetShortcutBar();
  const HWND tb = bar.GetToolBar();
  using Buttons = std::vector<std::pair<int, long>>;
  auto reset = [&] {
    bar.RemoveAll(CShortcutBar::kindAny);
    bar.AddArticleButton(a, -1);
    bar.AddArticleButton(b, -1);
    ASSERT_EQ(bar.GetButtons(), (Buttons{{0, a}, {0, b}}));
  };
  auto rect = [&](int index) {
    RECT rc{};
    SendMessageW(tb, TB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&rc));
    return rc;
  };
  enum Where { LeftHalf, RightHalf, PastTheEnd };
  const int first = CShortcutBar::kFixedButtons;  // the first user's button
  struct Case {
    const char* what;
    int button;
    Where where;
    long dropped;
    bool allowed;
    Buttons after;  // when allowed
  } cases[] = {
      {"before the search button", 1, LeftHalf, c, false, {}},
      {"after the search button, a fixed one follows", 1, RightHalf, c, false, {}},
      {"after the find button, the separator follows", 2, RightHalf, c, false, {}},
      {"before the first user's button", first, LeftHalf, c, false, {}},
      {"after the separator", first - 1, RightHalf, c, true, {{0, c}, {0, a}, {0, b}}},
      {"after the first user's button", first, RightHalf, c, true, {{0, a}, {0, c}, {0, b}}},
      {"on the background past the end", first + 1, PastTheEnd, c, true, {{0, a}, {0, b}, {0, c}}},
      {"a button moved after its neighbour", first, RightHalf, b, true, {{0, a}, {0, b}}},
      {"a button moved to the front", first - 1, RightHalf, b, true, {{0, b}, {0, a}}},
      {"a button moved past the end", first + 1, PastTheEnd, a, true, {{0, b}, {0, a}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    reset();
    const RECT rc = rect(k.button);
    const int y = (rc.top + rc.bottom) / 2;
    POINT client{k.where == LeftHalf ? rc.left + 1 : k.where == RightHalf ? rc.right - 2 : rc.right + 40, y};
    POINT screen = client;
    ClientToScreen(tb, &screen);
    POINTL at{screen.x, screen.y};
    EXPECT_EQ(bar.DragOverAt(at), k.allowed ? static_cast<DWORD>(DROPEFFECT_LINK) : static_cast<DWORD>(DROPEFFECT_NONE));
    TBINSERTMARK shown{-7, 99};
    SendMessageW(tb, TB_GETINSERTMARK, 0, reinterpret_cast<LPARAM>(&shown));
    EXPECT_EQ(shown.iButton, k.allowed ? k.button : -1);
    if (k.allowed) { EXPECT_TRUE(shown.dwFlags & TBIMHT_AFTER); }
    EXPECT_EQ(bar.DropItems(CShortcutBar::kindArticle, {k.dropped}, client), k.allowed);
    SendMessageW(tb, TB_GETINSERTMARK, 0, reinterpret_cast<LPARAM>(&shown));
    EXPECT_EQ(shown.iButton, -1) << "the drop clears the mark";
    EXPECT_EQ(bar.GetButtons(), k.allowed ? k.after : (Buttons{{0, a}, {0, b}}));
  }
  // A drag over a place that takes it shows the mark; leaving (the targets' DragLeave)
  // clears it.
  const RECT last = rect(first + 1);
  POINT screen{last.right + 40, (last.top + last.bottom) / 2};
  ClientToScreen(tb, &screen);
  EXPECT_EQ(bar.DragOverAt(POINTL{screen.x, screen.y}), static_cast<DWORD>(DROPEFFECT_LINK));
  TBINSERTMARK shown{};
  SendMessageW(tb, TB_GETINSERTMARK, 0, reinterpret_cast<LPARAM>(&shown));
  EXPECT_EQ(shown.iButton, first + 1);
  bar.ShowInsertMark(nullptr);
  SendMessageW(tb, TB_GETINSERTMARK, 0, reinterpret_cast<LPARAM>(&shown));
  EXPECT_EQ(shown.iButton, -1);
}

TEST_F(ClientFrameTest, AThemeShortcutOpensTheThemeItNames) {
  const long home = MakeTheme(u"Home");
  ASSERT_EQ(Frame().OpenTheme(home, false), 1);
  const long elsewhere = MakeTheme(u"Elsewhere");
  const long closed = MakeTheme(u"Closed");
  auto shortcut = [&](const char16_t* title) {
    MArticleEx a(man.get());
    man->GetArticles(queryAll)->New(a);
    a.SetType(artThemeShortcut);
    a.SetTitleUser(title);
    a.Update();
    return a.GetID();
  };
  PeerClient peer(elsewhere);
  ASSERT_NE(peer.wnd, nullptr);
  kel::test::RecordingLauncher launcher;
  struct Case {
    const char16_t* title;
    bool opened;
    std::function<bool()> check;
  } cases[] = {
      {u"Elsewhere", true,
       [&] { return PumpUntil([&] { return FindWindowExW(nullptr, nullptr, KelmirWnds::kMainFrameClass, nullptr) == peer.wnd; }); }},
      {u"Closed", true,
       [&] {
         return launcher.started.size() == 1 && launcher.started[0].args == std::vector<std::string>{std::to_string(closed)};
       }},
      {u"Nowhere", false, [&] { return boxes.Boxes().size() == 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CString(c.title).ToUtf8());
    launcher.started.clear();
    boxes.Clear();
    CArticleCmd cmd(man.get(), shortcut(c.title));
    EXPECT_EQ(cmd.Open(Frame().m_hWnd, true, false), c.opened);
    EXPECT_TRUE(c.check());
    EXPECT_EQ(Shown(), home) << "this window keeps its theme";
  }
}

// Syncing now asks the background manager for an urgent sync of the theme (or one that
// fetches everything); a document waiting for sync whose file is gone is marked as a
// broken link and its view shows instead.
TEST_F(ClientFrameTest, SyncNowAsksTheManagerUnlessADocumentWaitingForSyncLostItsFile) {
  const long theme = MakeTheme(u"Sync now", true);
  ASSERT_EQ(Frame().OpenTheme(theme, false), 1);
  // The syncs asked for urgently, as the commands ask; the frame's own automatic sync
  // (argument 0) may come at any time once a change waits for sync.
  auto syncs = [&] {
    std::vector<std::pair<long, long>> out;  // type, argument
    for (const kel::test::TaskCall& call : tasks.Calls())
      if (call.name == "Exec" && call.a == theme && (call.b == Quandel::ttSync || call.b == Quandel::ttSyncThemeGetAll) &&
          call.e != 0)
        out.emplace_back(call.b, call.e);
    return out;
  };
  SendMessageW(Frame().m_hWnd, WM_COMMAND, 32773, 0);
  SendMessageW(Frame().m_hWnd, WM_COMMAND, 34286, 0);
  ASSERT_TRUE(PumpUntil([&] { return syncs().size() == 2; }));
  EXPECT_EQ(syncs(), (std::vector<std::pair<long, long>>{{Quandel::ttSync, 1}, {Quandel::ttSyncThemeGetAll, 1}}));
  // A shared document whose change waits and whose file is gone.
  const std::string path = kel::test::NewTempDir("sync-now") + "/gone.txt";
  kel::test::WriteFile(path, "x");
  MArticleEx doc(man.get());
  man->GetArticles(queryDocuments)->New(doc);
  doc.SetTitleUser(u"Gone");
  doc.SetLinkUser(CString::FromUtf8(path));
  doc.ArtShareState = shrPublished;
  doc.Update();
  MRecord(DatabaseOf(man.get()))
      .Execute(CString(u"UPDATE ModInfo SET ModDirty=-1 WHERE ModType=1 AND ModEntType=1 AND ModEntID=") +
               sitoa(static_cast<int>(doc.GetID())));
  std::filesystem::remove(path);
  tasks.Clear();
  SendMessageW(Frame().m_hWnd, WM_COMMAND, 32773, 0);
  Pump();
  EXPECT_EQ(MArticleEx(man.get(), doc.GetID()).GetValueL(propBrokenLink, -1), 1) << "marked as a broken link";
  EXPECT_TRUE(syncs().empty()) << "nothing is synchronised";
  // (The broken-links view 33600 is asked for; the view factory offers it once the
  // special lists are there.)
}

// What a person could notice of the frame after a command: a message box, the status
// bar's text, a new article window, the page shown, a page or program started by the
// desktop, a menu, a request to the background manager, a file or folder dialog, the
// keyboard's place, the bars, the check marks, the manager's window. A modal window
// is noticed apart (CaptionOfModal).
struct FrameSeen {
  std::string text;
  bool operator==(const FrameSeen&) const = default;
};

class CommandEffectsTest : public ClientFrameTest {
 protected:
  FrameSeen Now() {
    CMainFrame& f = Frame();
    std::ostringstream out;
    IViewContainerItem* page = f.GetMainView().GetCurrentViewPage();
    out << "boxes " << boxes.Boxes().size() + boxes.Warnings().size() << "; status '" << StatusText().ToUtf8()
        << "'; windows " << f.GetFloatWnds().Windows().size() << "; view " << CurrentView() << " type "
        << (page ? page->GetParams().GetValueL(u"type") : 0) << " text '"
        << (page ? page->GetParams().GetValue(u"text").ToUtf8() : std::string()) << "'; opened "
        << launcher.opened.size() << "; started " << launcher.started.size() << "; menus " << menus.shown.size()
        << "; manager calls " << tasks.Calls().size() << " commands "
        << kel::test::RecordingWindows::Get().Of(kel::test::ManagerFrameTest::frame, WM_COMMAND).size()
        << " shown " << IsManagerFrameVisible() << "; dialogs "
        << commonDialogs.FolderRequests().size() + commonDialogs.FileRequests().size() << "; focus "
        << static_cast<const void*>(GetFocus()) << "; find " << f.GetMainView().IsFindPageShown() << "; bars "
        << CReBarCtrlEx(f.GetReBar()).IsVisibleBandByID(60162) << CReBarCtrlEx(f.GetReBar()).IsVisibleBandByID(60163)
        << IsWindowVisible(f.GetStatusBar()) << "; checks";
    for (int id : {59392, 59393, 34360, 34095, 34194, 34261, 34254}) out << ' ' << f.UIGetState(id);
    return {out.str()};
  }
  // Posts the command as the menu service does and runs the program's loop until
  // something shows (a modal window is cancelled at once): its caption, or "" when
  // none came.
  CString Choose(UINT id, const FrameSeen& before) {
    return CaptionOfModal([&] {
      PostMessageW(Frame().m_hWnd, WM_COMMAND, id, 0);
      PumpUntil([&] { return !(Now() == before); }, 1500);
    });
  }
  bool Greyed(UINT id) { return (Frame().UIGetState(static_cast<int>(id)) & UPDUI_DISABLED) != 0; }
  kel::test::RecordingMenuService menus;
  kel::test::RecordingLauncher launcher;
  kel::ui::RecordingCommonDialogService commonDialogs;
  kel::ui::ScopedCommonDialogService useCommonDialogs{&commonDialogs};
};

// The commands whose offer depends on where the theme lives and on whether something
// answers as Outlook: in a local theme and in one on the test server, with and without
// an Outlook, each is greyed or enabled as its reason says, a greyed one does nothing
// when it comes all the same, and an enabled one shows that it ran.
TEST_F(CommandEffectsTest, CommandStatesFollowTheThemesPlaceAndWhetherOutlookIsThere) {
  kel::test::FakeMapiProvider mapi;
  struct Setup {
    const char* name;
    bool server, outlook;
  } setups[] = {{"local", false, false}, {"local with Outlook", false, true},
                {"on the server", true, false}, {"on the server with Outlook", true, true}};
  enum : int { kLocal = 1, kServer = 2, kOutlook = 4 };
  struct Case {
    UINT id;
    int needs;  // every bit must hold for the command to be offered; 0: always
    const char* why;
  } cases[] = {
      {32806, kOutlook, "the exports to Outlook need something that answers as Outlook"},
      {32825, kOutlook, "the exports to Outlook need something that answers as Outlook"},
      {32832, kOutlook, "the exports to Outlook need something that answers as Outlook"},
      {34021, kOutlook, "the local sync with Outlook needs Outlook"},
      {34149, kOutlook, "the Outlook categories feed only the local sync with Outlook"},
      {32773, kServer, "a sync is with the theme's server"},
      {34286, kServer, "a sync is with the theme's server"},
      {34260, kServer, "sharing is with the members of a theme on a server"},
      {34155, kServer, "busy plans are those of the members on the server"},
      {34105, kServer, "inviting is into a theme on a server whose roles the user administers"},
      {33505, kServer, "the theme's page on its server"},
      {34098, kLocal, "publishing puts a local theme on a server"},
      {32841, 0, "the favorites import says when there are none"},
      {34031, 0, "the index is rebuilt in every theme"},
  };
  long serverTheme = 0;
  for (const Setup& setup : setups) {
    SCOPED_TRACE(setup.name);
    std::unique_ptr<kel::test::FakeOutlook> outlook =
        setup.outlook ? std::make_unique<kel::test::FakeOutlook>(mapi) : nullptr;
    if (setup.server) {
      // A theme that syncs with its server, whose roles the user administers.
      if (!serverTheme) serverTheme = MakeTheme(u"On the server", true);
      ASSERT_EQ(Frame().OpenTheme(serverTheme, false), 1);
    } else {
      ASSERT_EQ(Frame().OpenTheme(MakeTheme(CString(setup.name)), false), 1);
    }
    MArticleEx task = Store(artTask, u"Call the printer", 0);
    Frame().UpdateThemeModeCommands();
    Frame().OnIdle();
    // The work after a theme opened (timer 1, its calls to the manager) is done first.
    PumpUntil([] { return false; }, 1500);
    const int holds = (setup.server ? kServer : kLocal) | (setup.outlook ? kOutlook : 0);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "command " << c.id << ": " << c.why);
      const bool offered = (c.needs & holds) == c.needs;
      ASSERT_EQ(!Greyed(c.id), offered);
      SetFocus(Frame().GetMainView().GetFolderTree().m_hWnd);
      Frame().GetStatBar().ShowIno(CString());
      const FrameSeen before = Now();
      // A greyed command that comes all the same (a key, another process) is taken at once.
      const CString modal = offered ? Choose(c.id, before) : CaptionOfModal([&] {
        SendMessageW(Frame().m_hWnd, WM_COMMAND, c.id, 0);
        Pump();
      });
      if (offered)
        EXPECT_TRUE(!modal.IsEmpty() || !(Now() == before)) << "nothing showed: " << before.text;
      else
        EXPECT_TRUE(modal.IsEmpty() && Now() == before) << "a greyed command did something: " << Now().text;
    }
  }
}

// Every item of the menu bar, as the menu service would post it, in a local theme
// without Outlook: each enabled one shows that it ran (a window, a page, a box, the
// status bar, a bar or check mark, the keyboard's place, the manager), and a greyed
// one is left alone. The few whose effect cannot show here are listed with the reason.
TEST_F(CommandEffectsTest, EveryEnabledMenuBarItemShowsThatItRan) {
  ASSERT_EQ(Frame().OpenTheme(MakeTheme(u"Menu walk"), false), 1);
  const long folder = Store(artFolder, u"Projects", 0).GetID();
  Store(artTask, u"Call the printer", folder);
  Frame().GetMainView().GetFolderTree().MTreeWndBase::Refresh();
  Frame().UpdateThemeModeCommands();
  Pump();
  const std::map<UINT, const char*> exceptions = {
      {57665, "closes the frame (its closing is tested with the frame's commands)"},
      {59395, "shows the database again: with nothing changed behind the frame's back it looks the same "
              "(what it shows anew is tested with the frame's commands)"},
  };
  commonDialogs.QueueFolder({false, std::u16string()});
  const bool online = Quandel::StateIsWorkOnline();
  // The bars and panes the walk turns off or on are put back afterwards, since the
  // frame keeps their layout for the next one.
  std::map<UINT, DWORD> shown;
  for (UINT id : {59392u, 34360u, 59393u, 34095u}) shown[id] = Frame().UIGetState(static_cast<int>(id)) & UPDUI_CHECKED;
  HMENU bar = LoadMenuW(GetShareBaseModule().GetResourceInstance(), MAKEINTRESOURCEW(128));
  ASSERT_NE(bar, nullptr);
  std::vector<UINT> items;
  std::function<void(HMENU)> walk = [&](HMENU menu) {
    for (int i = 0, n = GetMenuItemCount(menu); i < n; ++i) {
      if (HMENU sub = GetSubMenu(menu, i))
        walk(sub);
      else if (const UINT id = GetMenuItemID(menu, i); id != 0 && id != static_cast<UINT>(-1))
        items.push_back(id);
    }
  };
  walk(bar);
  DestroyMenu(bar);
  size_t chosen = 0;
  for (UINT id : items) {
    SCOPED_TRACE(testing::Message() << "command " << id);
    Frame().OnIdle();
    if (Greyed(id) || exceptions.count(id)) continue;
    // A view command from another page, so that its page is a change.
    const bool view = (id >= 33000 && id <= 33299) || id == 33600 || id == 34240;
    if (view) {
      SendMessageW(Frame().m_hWnd, WM_COMMAND, id == 33207 ? 33000 : 33207, 0);
      Pump();
    }
    SetFocus(Frame().GetMainView().GetFolderTree().m_hWnd);
    Frame().GetStatBar().ShowIno(CString());
    ShowManagerFrame(false);
    const FrameSeen before = Now();
    const CString modal = Choose(id, before);
    EXPECT_TRUE(!modal.IsEmpty() || !(Now() == before)) << "nothing showed: " << before.text;
    ++chosen;
  }
  EXPECT_GT(chosen, 40u);
  for (const auto& [id, check] : shown) {
    if ((Frame().UIGetState(static_cast<int>(id)) & UPDUI_CHECKED) != check) SendMessageW(Frame().m_hWnd, WM_COMMAND, id, 0);
  }
  Pump();
  if (Quandel::StateIsWorkOnline() != online) Quandel::StateSetOnline(online);
  WriteAppLong(u"Options", u"ShowHelpInfo", 1);
}

// Favorites kept in the user's favorites folder come in below the theme's favorites
// folder, which the folder tree then shows chosen.
TEST_F(CommandEffectsTest, ImportedFavoritesAreChosenInTheFolderTree) {
  ASSERT_EQ(Frame().OpenTheme(MakeTheme(u"Favorites"), false), 1);
  Pump();
  const std::string favorites = kel::UserDataFolder() + "/Favorites";
  ASSERT_TRUE(kel::MakeDirs(favorites + "/News"));
  kel::test::WriteFile(favorites + "/Search.url", "[InternetShortcut]\r\nURL=https://search.example/\r\n");
  kel::test::WriteFile(favorites + "/News/Paper.url", "[InternetShortcut]\r\nURL=https://paper.example/\r\n");
  const long folders = man->GetArticles(queryFolders)->GetEnumeratorCount();
  boxes.Clear();
  SendMessageW(Frame().m_hWnd, WM_COMMAND, 32841, 0);
  Pump();
  std::filesystem::remove_all(favorites);
  EXPECT_TRUE(boxes.Boxes().empty());
  EXPECT_EQ(man->GetArticles(queryFolders)->GetEnumeratorCount(), folders + 2);
  EXPECT_EQ(man->GetArticles(queryUrls)->GetEnumeratorCount(), 2);
  const long chosen = Frame().GetMainView().GetFolderTree().GetSelectedFolder();
  ASSERT_GT(chosen, 0);
  EXPECT_EQ(MArticleEx(man.get(), chosen).GetTitle(), CStringResource(CIEUrlImport::kFavoritesFolderTitle));
}

}  // namespace

// The logo's plays as the window receives them: repeat, first and last frame, and the
// page shown at that moment.
struct LogoPlayRecord {
  int repeat, from, to;
  void* page;
};
std::vector<LogoPlayRecord> g_logoPlays;
WNDPROC g_logoProc = nullptr;
LRESULT CALLBACK RecordingLogoProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == ACM_PLAY)
    g_logoPlays.push_back({static_cast<int>(wParam), static_cast<short>(LOWORD(lParam)),
                           static_cast<short>(HIWORD(lParam)),
                           Kelmir::GetMainFrame()->GetMainView().GetCurrentViewPage()});
  return CallWindowProcW(g_logoProc, hwnd, msg, wParam, lParam);
}

TEST_F(ClientFrameTest, TheLogoSitsInItsOwnBandPlaysWhileAPageOpensAndLinksToTheWebSite) {
  CLogoLink& logo = Frame().GetLogo();
  ASSERT_TRUE(logo.m_hWnd);
  // Its band: no id, the logo's smallest size, beside the command bar.
  WTL::CReBarCtrl rebar(Frame().GetReBar());
  int band = -1;
  for (int i = 0; i < static_cast<int>(rebar.GetBandCount()); ++i) {
    REBARBANDINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = RBBIM_CHILD | RBBIM_CHILDSIZE | RBBIM_ID | RBBIM_STYLE;
    ASSERT_TRUE(rebar.GetBandInfo(i, &info));
    if (info.hwndChild != logo.m_hWnd) continue;
    band = i;
    EXPECT_EQ(info.wID, 0u);
    EXPECT_EQ(info.cxMinChild, CLogoLink::kMinWidth);
    EXPECT_EQ(info.cyMinChild, CLogoLink::kMinHeight);
    EXPECT_EQ(info.fStyle & RBBS_BREAK, 0u) << "on the command bar's row";
  }
  ASSERT_GE(band, 0) << "the logo has a band";
  RECT logoBand{}, commandBand{}, bar{};
  rebar.GetRect(band, &logoBand);
  rebar.GetRect(rebar.IdToIndex(CMainFrame::kCommandBand), &commandBand);
  GetClientRect(rebar, &bar);
  EXPECT_EQ(logoBand.right, bar.right) << "at the end of its row";
  EXPECT_EQ(logoBand.right - logoBand.left, static_cast<LONG>(CLogoLink::kMinWidth)) << "keeping its size";
  EXPECT_EQ(commandBand.right, logoBand.left) << "the command bar takes the rest of the row";
  // Animation 131 of the resource library is open in it, and it rests.
  kel::win::controls::AnimateView view;
  ASSERT_TRUE(kel::win::controls::GetAnimateView(logo.m_hWnd, &view));
  EXPECT_TRUE(view.data && view.size > 0) << "animation 131 comes from the resource library";
  EXPECT_EQ(SendMessageW(logo.m_hWnd, WM_NCHITTEST, 0, 0), HTCLIENT);
  SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  SendMessageW(logo.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_HAND)) << "the hand of a link";

  // While a page opens the busy frames play over and over; once it is there (or refused,
  // as the page shown already) the closing frames play once.
  g_logoPlays.clear();
  g_logoProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(logo.m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RecordingLogoProc)));
  struct Case {
    UINT view;
    bool shown;
  };
  for (const Case& c : {Case{33000, true}, Case{33001, true}, Case{33001, false}}) {
    SCOPED_TRACE(c.view);
    g_logoPlays.clear();
    void* before = Frame().GetMainView().GetCurrentViewPage();
    Frame().GetStatBar().ShowIno(CString(u"before"));
    CMainContextTree* context = Frame().GetMainView().GetContextTree();
    ASSERT_TRUE(context && context->m_hWnd && ::IsWindowVisible(context->m_hWnd));
    context->Show(1);
    EXPECT_EQ(Frame().GetMainView().OpenView(c.view), c.shown);
    Pump();
    void* after = Frame().GetMainView().GetCurrentViewPage();
    EXPECT_EQ(after != before, c.shown);
    char16_t info[64] = {};
    SendMessageW(Frame().GetStatusBar(), SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(info));
    EXPECT_EQ(std::u16string(info), u"") << "the information text goes, also when the page is refused";
    EXPECT_EQ(context->GetShownID(), 0) << "the context tree is emptied in every case";
    ASSERT_EQ(g_logoPlays.size(), 2u);
    EXPECT_EQ(g_logoPlays[0].repeat, -1);
    EXPECT_EQ(g_logoPlays[0].from, static_cast<int>(CLogoLink::kBusyFrom));
    EXPECT_EQ(g_logoPlays[0].to, static_cast<int>(CLogoLink::kBusyTo));
    EXPECT_EQ(g_logoPlays[0].page, before) << "busy before the page is there";
    EXPECT_EQ(g_logoPlays[1].repeat, 1);
    EXPECT_EQ(g_logoPlays[1].from, static_cast<int>(CLogoLink::kClosingFrom));
    EXPECT_EQ(g_logoPlays[1].to, static_cast<int>(CLogoLink::kClosingTo));
    EXPECT_EQ(g_logoPlays[1].page, after) << "closing once the page is there";
    ASSERT_TRUE(kel::win::controls::GetAnimateView(logo.m_hWnd, &view));
    EXPECT_EQ(view.repeat, 1) << "no longer playing for ever";
  }
  SetWindowLongPtrW(logo.m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_logoProc));

  // A click hands the web site's address to the desktop's opener; a logo without an
  // address takes clicks for nothing.
  kel::test::RecordingLauncher launcher;
  SendMessageW(logo.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  EXPECT_EQ(launcher.opened, std::vector<std::string>{KelmirOnWeb::GetWebSiteRoot().ToUtf8()});
  EXPECT_EQ(launcher.opened.size(), 1u);
  EXPECT_EQ(launcher.opened.at(0).rfind("https://", 0), 0u) << launcher.opened.at(0);
  launcher.opened.clear();
  CLogoLink bare;
  ASSERT_TRUE(bare.Create(Frame().GetReBar(), nullptr, CString()));
  SendMessageW(bare.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  EXPECT_TRUE(launcher.opened.empty());
  bare.DestroyWindow();
}

// Where the desktop's store (Evolution Data Server, private to the test) answers in
// Outlook's place, the exports of tasks, events and contacts are offered and each puts
// the theme's item into the store's default folder of its kind; the local sync and its
// categories are offered too; without a session bus all of them are greyed again.
TEST_F(CommandEffectsTest, OutlookExportsGoToTheDesktopsStore) {
  std::string why;
  kel::test::DesktopStoreSession* session = kel::test::DesktopStoreSession::Get(why);
  if (!session) GTEST_SKIP() << why;
  ASSERT_EQ(Frame().OpenTheme(MakeTheme(u"Desk"), false), 1);
  Store(artTask, u"Call the printer", 0);
  Store(artEvent, u"Printer visit", 0);
  Store(artContact, u"Ann Printer", 0);
  auto titlesIn = [](OlDefaultFolders kind) {
    std::vector<CString> titles;
    COutlook outlook(false);
    IDispatchPtr folder = outlook.GetDefFolder(kind);
    if (!folder) return titles;
    COutLookItems items(kel::automation::AsDispatch(kel::automation::Get(folder.GetInterfacePtr(), u"Items")));
    for (IDispatchPtr item = items.GetFirst(); item; item = items.GetNext())
      titles.push_back(kel::automation::Text(
          kel::automation::Get(item.GetInterfacePtr(), kind == olFolderContacts ? u"FullName" : u"Subject")));
    return titles;
  };
  {
    kel::test::ScopedSessionBus bus(session->Address());
    DesktopStore::Forget();
    Frame().UpdateThemeModeCommands();
    for (UINT id : {32806u, 32825u, 32832u, 34021u, 34149u}) EXPECT_FALSE(Greyed(id)) << id;
    const struct {
      UINT id;
      OlDefaultFolders folder;
      const char16_t* title;
    } exports[] = {{32806, olFolderTasks, u"Call the printer"},
                   {32825, olFolderCalendar, u"Printer visit"},
                   {32832, olFolderContacts, u"Ann Printer"}};
    for (const auto& e : exports) {
      SCOPED_TRACE(e.id);
      Frame().GetStatBar().ShowIno(CString());
      SendMessageW(Frame().m_hWnd, WM_COMMAND, e.id, 0);
      Pump();
      EXPECT_EQ(StatusText(), CString(u"Exported to Outlook: 1 items."));
      EXPECT_EQ(titlesIn(e.folder), std::vector<CString>{CString(e.title)});
    }
    EXPECT_TRUE(boxes.Boxes().empty());
  }
  DesktopStore::Forget();
  Frame().UpdateThemeModeCommands();
  for (UINT id : {32806u, 32825u, 32832u, 34021u, 34149u}) EXPECT_TRUE(Greyed(id)) << id << ": no session bus";
}
