// The client's main frame in this process, on the offscreen platform, over the
// user's database of the test and a recording manager frame with its call server
// (so that no background manager is started): opening themes and what a frame that
// shows one keeps, the private messages and view-init documents, the layout kept per
// theme, the theme list menu, the article windows, and the main job end to end
// through the real widgets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QTextBrowser>
#include <QWidget>
#include <atomic>
#include <functional>
#include <filesystem>

#include "kelmirshare/datamanager/Document.h"
#include "kelmirshare/datamanager/MRecord.h"
#include "kelmirshare/services/ManLight.h"
#include <thread>

#include "client/ArticleCmd.h"
#include "client/ArticleListWnd.h"
#include "client/views/QueryViews.h"
#include "client/ClientProgram.h"
#include "client/MainFrame.h"
#include "client/TaskPage.h"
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
#include "platform/kernel/Kernel.h"
#include "platform/qtui/Presenter.h"
#include "platform/shell/ShellRun.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/PropSheet.h"
#include "platform/win/RemoteWindows.h"
#include "tests/quandel/CallChannelTestSupport.h"
#include "tests/support/RecordingMenuService.h"
#include "tests/support/TestSupport.h"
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
    WriteAppLong(u"Initial", u"FirstStart", 0);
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
  long MakeTheme(const CString& name) {
    MThemeExPtr theme = man->GetThemes()->New();
    theme->SetName(name);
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
  // A theme with a folder of two comments, shown in its list; null when it fails.
  CFolderContentsWnd* ShowFolderOfTwo(long& folderId) {
    if (Frame().OpenTheme(MakeTheme(u"Two comments"), false) != 1) return nullptr;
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
  MArticleEx Store(long type, const CString& title, long folder, const CString& text = CString()) {
    MArticleEx a(man.get());
    man->GetArticles(type == artComment ? queryComments : type == artTask ? queryTasks : queryFolders)->New(a);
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
  EXPECT_EQ(Frame().GetLayoutDocument(),
            CString(u"<FrameLayoutPersist><ReBar><Band><ID>60162</ID><Visible>false</Visible></Band></ReBar>"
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
    if (e.id == ids[5]) EXPECT_EQ(e.text, CString(u"Theme 05\tCtrl-0"));
  }
}

// ---- toolbar drop-down menus and new items

// The drop-down arrow of a toolbar button shows its menu below the button; the chosen
// command runs as any command does.
TEST_F(ClientFrameTest, ToolbarDropDownsShowTheirMenusAndRunTheChosenCommand) {
  ASSERT_EQ(Frame().OpenTheme(MakeTheme(u"Menus"), false), 1);
  kel::test::RecordingMenuService menus;
  auto dropDown = [&](UINT button) {
    NMTOOLBARW nm{};
    nm.hdr.hwndFrom = Frame().GetToolBar();
    nm.hdr.idFrom = 0xE800;
    nm.hdr.code = TBN_DROPDOWN;
    nm.iItem = static_cast<int>(button);
    return SendMessageW(Frame().m_hWnd, WM_NOTIFY, 0xE800, reinterpret_cast<LPARAM>(&nm));
  };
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
  NMTOOLBARW nm{};
  nm.hdr.hwndFrom = Frame().GetToolBar();
  nm.hdr.code = TBN_DROPDOWN;
  nm.iItem = 34363;
  SendMessageW(Frame().m_hWnd, WM_NOTIFY, 0xE800, reinterpret_cast<LPARAM>(&nm));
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
  for (const char16_t* value : {u"ReBarLayout", u"MainSplitters2", u"ContextSplitter2", u"WindowPosition"})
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
    QWidget* save = kel::qtui::WidgetOf(wnd->GetSaveButton());
    ASSERT_NE(save, nullptr);
    QTest::mouseClick(save, Qt::LeftButton);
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


// Syncing now asks the background manager for an urgent sync of the theme (or one that
// fetches everything); a document waiting for sync whose file is gone is marked as a
// broken link and its view shows instead.
TEST_F(ClientFrameTest, SyncNowAsksTheManagerUnlessADocumentWaitingForSyncLostItsFile) {
  const long theme = MakeTheme(u"Sync now");
  ASSERT_EQ(Frame().OpenTheme(theme, false), 1);
  auto syncs = [&] {
    std::vector<std::pair<long, long>> out;  // type, argument
    for (const kel::test::TaskCall& call : tasks.Calls())
      if (call.name == "Exec" && call.a == theme && (call.b == Quandel::ttSync || call.b == Quandel::ttSyncThemeGetAll))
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

}  // namespace
