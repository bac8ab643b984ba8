// The shared article commands as the shell reaches them, on the frame over the theme
// of every kind: the new task about articles, the receipt comment, the business-ticket
// dialog under a folder and the check of a folder before filing into it; the context
// pane's menu and what each of its commands does; and the new-item dialog commands,
// which the frame offers to the current view before its own dialog.
#include "tests/client/ClientViewsFixture.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "client/ArticleCommands.h"
#include "client/CommentWnd.h"
#include "client/FloatPageWnd.h"
#include "client/EmailPage.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/Theme.h"
#include "client/FloatWnd.h"
#include "client/TaskPage.h"
#include "client/TicketPage.h"
#include "client/ThemeTopView.h"
#include "client/views/ListCommandIds.h"
#include "client/views/MainContextTree.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/dialogs/NewItemDlg.h"
#include "kelmirshare/find/StoredQuery.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/OpenedThemeCache.h"
#include "platform/ui/CommonDialogs.h"
#include "tests/client/ArticleWndInput.h"
#include "tests/platform/RecordingLauncher.h"
#include "tests/support/RecordingMenuService.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace QelDataMan;

// Every new-item dialog that shows while it lives: its caption and how many kinds it
// offers, recorded once it has started; each is cancelled at once.
class NewItemDialogs {
 public:
  struct Shown {
    std::u16string caption;
    int kinds = -1;
  };
  NewItemDialogs() {
    s_active = this;
    m_hook = ::SetWindowsHookExW(WH_CALLWNDPROCRET, &Hook, nullptr, ::GetCurrentThreadId());
  }
  ~NewItemDialogs() {
    ::UnhookWindowsHookEx(m_hook);
    s_active = nullptr;
  }
  NewItemDialogs(const NewItemDialogs&) = delete;
  NewItemDialogs& operator=(const NewItemDialogs&) = delete;
  std::vector<Shown> shown;

 private:
  static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
    auto* ret = reinterpret_cast<CWPRETSTRUCT*>(lParam);
    if (code >= 0 && ret && ret->message == WM_INITDIALOG && s_active &&
        !(::GetWindowLongW(ret->hwnd, GWL_STYLE) & WS_CHILD) && ::GetDlgItem(ret->hwnd, MNewDlgBase::kKinds)) {
      char16_t text[200] = {};
      ::GetWindowTextW(ret->hwnd, text, 200);
      const int kinds =
          static_cast<int>(::SendMessageW(::GetDlgItem(ret->hwnd, MNewDlgBase::kKinds), LVM_GETITEMCOUNT, 0, 0));
      s_active->shown.push_back({text, kinds});
      ::PostMessageW(ret->hwnd, WM_COMMAND, IDCANCEL, 0);
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
  }
  static inline NewItemDialogs* s_active = nullptr;
  HHOOK m_hook = nullptr;
};

class ShellCommandsTest : public kel::test::ClientViewsFixture {
 protected:
  // The frame's article windows.
  CFloatWndManager& Floats() { return Frame().GetFloatWnds(); }
  CFloatWndBase* LastWindow() { return Floats().Windows().empty() ? nullptr : Floats().Windows().back().get(); }
  bool PumpUntilNoWindows() {
    for (int waited = 0; waited < 5000 && !Floats().Windows().empty(); waited += 10) {
      Pump();
      Sleep(10);
    }
    return Floats().Windows().empty();
  }
  UINT CurrentViewId() {
    IViewContainerItem* view = Frame().GetMainView().GetCurrentViewPage();
    return view ? view->GetViewID() : 0;
  }
  bool PumpUntilDone(const std::function<bool()>& done) {
    for (int waited = 0; waited < 5000 && !done(); waited += 10) {
      Pump();
      Sleep(10);
    }
    return done();
  }
  void CloseWindows() {
    Floats().CloseAll();
    Pump();
  }
  // The caption of the new-item dialog without a parent, and under one.
  static std::u16string Caption(const char16_t* parent = nullptr) {
    std::u16string caption = CStringResArray(57600)[0].Str();
    if (parent) caption += std::u16string(u" (") + parent + u")";
    return caption;
  }
  // A stored folder of the theme's folders.
  long MakeFolder(const CString& title, const std::function<void(MArticleEx&)>& fill = nullptr) {
    MArticleEx folder(man.get());
    man->GetArticles(queryFolders)->New(folder);
    folder.SetTitleUser(title);
    if (fill) fill(folder);
    folder.Update();
    man->GetArticles(queryFolders)->Add(folder);
    return folder.GetID();
  }
  enum Offer { kAbsent, kGreyed, kEnabled };
  // The context pane's menu on the article, shown by the pane and chosen there, the
  // command answered (0: none); how the menu offered the command.
  Offer ChooseInPane(long id, UINT command, bool choose = true) {
    CMainContextTree* tree = Frame().GetMainView().GetContextTree();
    if (!tree) return kAbsent;
    tree->Show(id);
    tree->FillTree();
    HTREEITEM node = tree->SearchItemByData(id, false);
    EXPECT_TRUE(node) << "the pane shows the article";
    if (!node) return kAbsent;
    tree->SelectItem(node);
    // (The choice would show the article through the frame a moment later.)
    KillTimer(Frame().m_hWnd, CMainFrame::kViewInitTimer);
    SetFocus(tree->m_hWnd);
    kel::test::RecordingMenuService menus;
    const auto offered = [&] {
      if (menus.shown.empty()) return kAbsent;
      const kel::ui::MenuItemSnapshot* item = kel::test::FindItem(menus.shown[0].items, command);
      return !item ? kAbsent : item->grayed ? kGreyed : kEnabled;
    };
    if (choose) menus.Answer(command);
    SendMessageW(tree->m_hWnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(tree->m_hWnd), MAKELPARAM(-1, -1));
    Pump();
    KillTimer(Frame().m_hWnd, CMainFrame::kViewInitTimer);
    return offered();
  }
  // The theme's items may be shared and the user has a role of its own and another
  // member beside: messages and e-mails can be sent.
  void MakeThemeShared() {
    MThemeExPtr theme = man->GetCurrentTheme();
    theme->SetType(0);
    theme->Update();
    MRoleExPtr role = theme->GetCurrentRole();
    role->SetPersonal(1);
    role->SetName(u"Me");
    role->Update();
    OpenedThemeGlobalCache::GetCache().Clean();
  }
  // A business case makes the theme one of work flows (and gives the ticket dialog
  // its one kind).
  void MakeWorkFlowTheme() {
    Store(artBusinessCase, u"Repair");
    OpenedThemeGlobalCache::GetCache().Clean();
    SendMessageW(Frame().m_hWnd, 2363, 0, 0);  // everything refreshed
  }
};

// ---- the shared commands themselves

// A new task about articles opens a task window titled by the first and related to
// all of them; saved, the task is stored. A comment with a read receipt opens on the
// article with the receipt asked of its readers; an article that is not there opens
// nothing.
TEST_F(ShellCommandsTest, ANewTaskAndAReceiptCommentOpenOnTheirArticles) {
  const Articles a = OpenFixtureTheme();
  ASSERT_TRUE(ArticleCmd_NewTaskFor({a.note, a.document}, *man));
  auto* task = dynamic_cast<CFloatTaskWnd*>(LastWindow());
  ASSERT_NE(task, nullptr);
  EXPECT_EQ(task->GetKind(), 6);
  EXPECT_FALSE(task->GetNewItemInit().IsParent()) << "a task about articles is filed under nothing";
  EXPECT_EQ(task->GetPage().Relations().GetArticles(), (std::vector<long>{a.note, a.document}));
  EXPECT_EQ(kel::test::WindowTextOf(task->GetTitleEdit()), CString(u"Note"));
  const long tasks = man->GetArticles(queryTasks)->GetEnumeratorCount();
  kel::test::ClickSave(*task);
  ASSERT_TRUE(PumpUntilNoWindows());
  EXPECT_EQ(man->GetArticles(queryTasks)->GetEnumeratorCount(), tasks + 1) << "saved, the task is stored";

  struct Case {
    const char* what;
    long article;
    bool opens;
  } cases[] = {
      {"on the note", a.note, true},
      {"on the task", a.task, true},
      {"on an article that is not there", 999999, false},
      {"on no article", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CloseWindows();
    boxes.Clear();
    EXPECT_EQ(ArticleCmd_NewCommentWithReceiptByID(c.article, *man), c.opens);
    EXPECT_TRUE(boxes.Boxes().empty());
    if (!c.opens) {
      EXPECT_TRUE(Floats().Windows().empty());
      continue;
    }
    CFloatWndBase* comment = LastWindow();
    ASSERT_NE(comment, nullptr);
    EXPECT_EQ(comment->GetKind(), 2);
    const NewItem::CNewItemInit& init = comment->GetNewItemInit();
    EXPECT_EQ(init.GetParentIds(), std::vector<long>{c.article});
    EXPECT_EQ(static_cast<VyxFlowControlType>(init), fcnReceipt) << "its readers are asked for a receipt";
    EXPECT_EQ(static_cast<VyxPermissionType>(init), static_cast<VyxPermissionType>(prmRead | prmReference));
  }
}

// Whether articles may be filed into a folder: a plain folder of the user's yes; a
// search folder no, and the user is told why; a folder the user may only read no,
// and told; a facade without its folder no, silently.
TEST_F(ShellCommandsTest, AFolderTakesArticlesOnlyWhenPlainAndTheUserMayChangeIt) {
  const Articles a = OpenFixtureTheme();
  const long search = MakeFolder(u"Found", [](MArticleEx& f) { f.PutValue(propQueryKinds, static_cast<long>(queryComments)); });
  const long theirs = MakeFolder(u"Theirs");
  MakeOthersReadOnly(theirs);
  struct Case {
    const char* what;
    long folder;
    bool takes;
    size_t told;
  } cases[] = {
      {"a plain folder", a.folder, true, 0},
      {"a search folder", search, false, 1},
      {"a folder the user may only read", theirs, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MArticleEx folder(man.get());
    ASSERT_TRUE(man->GetArticles(queryFolders)->Read(c.folder, folder));
    boxes.Clear();
    EXPECT_EQ(ArticleCmd_CanAddToFolder(CFolder(&folder)), c.takes);
    EXPECT_EQ(boxes.Boxes().size(), c.told);
    if (c.folder == search) {
      ASSERT_EQ(boxes.Boxes().size(), 1u);
      EXPECT_EQ(CString(boxes.Boxes()[0].text.c_str()), CStringResource(ListCmd::InfoSearchFolder));
    }
    boxes.Clear();
    EXPECT_EQ(ArticleCmd_CanAddToFolderByID(c.folder, *man), c.takes) << "the same by id";
  }
  boxes.Clear();
  EXPECT_FALSE(ArticleCmd_CanAddToFolder(CFolder()));
  EXPECT_TRUE(boxes.Boxes().empty());
}

// The business-ticket dialog under a folder (what the frame, the lists and the theme
// top page ask for with 34207): under the folder the user may add to; a folder the
// user may not add to is named as an error and the dialog comes without it.
TEST_F(ShellCommandsTest, TheTicketDialogComesUnderItsFolderOrWithoutAFolderTheUserMayNotAddTo) {
  const Articles a = OpenFixtureTheme();
  MakeWorkFlowTheme();
  const long theirs = MakeFolder(u"Theirs");
  MakeOthersReadOnly(theirs);
  struct Case {
    const char* what;
    long parent;
    std::u16string caption;
    size_t errors;
  } cases[] = {
      {"under the folder", a.folder, Caption(u"Plans"), 0},
      {"without a folder", 0, Caption(), 0},
      {"under a folder the user may only read", theirs, Caption(), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boxes.Clear();
    NewItemDialogs dialogs;
    ArticleCmd_NewItemFromRef(c.parent, true, *man);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].caption, c.caption);
    EXPECT_EQ(dialogs.shown[0].kinds, 1) << "business tickets only";
    ASSERT_EQ(boxes.Boxes().size(), c.errors);
    if (c.errors) {
      EXPECT_NE(boxes.Boxes()[0].text.find(u"Theirs"), std::u16string::npos) << "the folder is named";
    }
  }
}

// ---- the context pane

// The context pane's menu offers the article's commands as far as the article and the
// theme allow them, and each does what it says on the article the pane shows.
TEST_F(ShellCommandsTest, TheContextPaneOffersTheArticlesCommandsAndEachDoesWhatItSays) {
  const Articles a = OpenFixtureTheme();
  const std::string disk = kel::test::NewTempDir("pane");
  kel::test::WriteFile(disk + "/minutes.txt", "Minutes");
  const long file = Store(artDocument, u"Minutes", a.folder,
                          [&](MArticleEx& d) { d.SetLinkUser(CString::FromUtf8(disk + "/minutes.txt")); });
  kel::test::RecordingLauncher launcher;
  kel::ui::RecordingCommonDialogService commonDialogs;
  kel::ui::ScopedCommonDialogService useCommonDialogs(&commonDialogs);
  NewItemDialogs dialogs;
  struct Case {
    const char* what;
    std::function<void()> before;  // the theme as the case needs it
    long article;
    UINT command;
    Offer offered;
    std::function<bool()> done;  // what the command did (offered cases)
  };
  const std::vector<Case> cases = {
      {"the note in its own window", nullptr, a.note, ListCmd::OpenFloat, kEnabled,
       [&] { return Floats().FindWnd(a.note, 1) != nullptr; }},
      {"a new task about the note, titled by it", nullptr, a.note, ListCmd::NewLinkedTask, kEnabled,
       [&] {
         auto* task = dynamic_cast<CFloatTaskWnd*>(LastWindow());
         return task && task->GetPage().Relations().GetArticles() == std::vector<long>{a.note} &&
                kel::test::WindowTextOf(task->GetTitleEdit()) == CString(u"Note");
       }},
      {"the report of the note's kind, opened", nullptr, a.note, ListCmd::ShowReport, kEnabled,
       [&] { return launcher.opened.size() == 1 && boxes.Boxes().empty(); }},
      {"a local theme sends no message about the note", nullptr, a.note, ListCmd::NewLinkedMessage, kGreyed, nullptr},
      {"a local theme sends no e-mail about the note", nullptr, a.note, ListCmd::NewLinkedEmail, kGreyed, nullptr},
      {"a ticket about the note only in a theme of work flows", nullptr, a.note, ListCmd::NewTicketAbout, kAbsent,
       nullptr},
      {"a note has no file to move", nullptr, a.note, ListCmd::RenameDocumentFile, kAbsent, nullptr},
      {"a local theme has no history on the web", nullptr, a.note, ListCmd::WebHistory, kAbsent, nullptr},
      {"the document's file to a folder the user chooses (cancelled: it stays)", nullptr, file,
       ListCmd::RenameDocumentFile, kEnabled,
       [&] {
         return commonDialogs.FolderRequests().size() == 1 &&
                MArticleEx(man.get(), file).GetDocLink() == CString::FromUtf8(disk + "/minutes.txt");
       }},
      {"a message about the note to the theme's members", [&] { MakeThemeShared(); }, a.note,
       ListCmd::NewLinkedMessage, kEnabled,
       [&] {
         auto* message = dynamic_cast<CFloatArticleWnd*>(LastWindow());
         return message && message->GetKind() == 3 &&
                message->Pane().Relations().GetArticles() == std::vector<long>{a.note};
       }},
      {"an e-mail with a link to the note", nullptr, a.note, ListCmd::NewLinkedEmail, kEnabled,
       [&] { return dynamic_cast<CFloatEmailWnd*>(LastWindow()) != nullptr; }},
      {"a ticket about the note in a theme of work flows", [&] { MakeWorkFlowTheme(); }, a.note,
       ListCmd::NewTicketAbout, kEnabled,
       [&] {
         return dialogs.shown.size() == 1 && dialogs.shown[0].caption == Caption(u"Note") && dialogs.shown[0].kinds == 1;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.before) c.before();
    CloseWindows();
    boxes.Clear();
    launcher.opened.clear();
    dialogs.shown.clear();
    commonDialogs.QueueFolder({false, std::u16string()});
    const size_t windows = Floats().Windows().size();
    EXPECT_EQ(ChooseInPane(c.article, c.command, c.offered == kEnabled), c.offered);
    if (c.done) {
      EXPECT_TRUE(PumpUntilDone(c.done)) << "does what it says";
    } else {
      EXPECT_EQ(Floats().Windows().size(), windows);
      EXPECT_TRUE(dialogs.shown.empty());
      EXPECT_TRUE(launcher.opened.empty());
    }
  }
}

// In a theme opened read-only the pane offers what reads the article (its own window,
// its report) and greys what would write: new articles about it, filing, sending.
TEST_F(ShellCommandsTest, InAThemeOpenedReadOnlyThePaneGreysWhatWouldWrite) {
  const Articles a = OpenFixtureTheme();
  CloseFrameForNextCase();
  man->Logout(ltFullClose);
  const std::string copy = kel::test::NewTempDir("readonly") + "/reader.mdb";
  std::filesystem::copy_file(MManagerEx::GetDefKelmirMdb().ToUtf8(), copy);
  std::filesystem::permissions(copy, std::filesystem::perms::owner_read);
  ASSERT_TRUE(Frame().OpenThemeFile(CString::FromUtf8(copy)));
  OpenedThemeGlobalCache::GetCache().Clean();
  ASSERT_TRUE(OpenedThemeGlobalCache::GetCache().IsReadOnlyThemeMode());
  struct Case {
    UINT command;
    Offer offered;
  } cases[] = {
      {ListCmd::Open, kEnabled},
      {ListCmd::OpenFloat, kEnabled},
      {ListCmd::ShowReport, kEnabled},
      {ListCmd::NewLinkedComment, kGreyed},
      {ListCmd::NewLinkedTask, kGreyed},
      {ListCmd::NewLinkedMessage, kGreyed},
      {ListCmd::NewLinkedEmail, kGreyed},
      {ListCmd::AddToThemeTop, kGreyed},
      {ListCmd::MoveToFolder, kGreyed},
      {ListCmd::SendToTheme, kGreyed},
      {ListCmd::NewTicketAbout, kAbsent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "command " << c.command);
    EXPECT_EQ(ChooseInPane(a.note, c.command, false), c.offered);
  }
  // What reads works: the report of the note opens.
  kel::test::RecordingLauncher launcher;
  EXPECT_EQ(ChooseInPane(a.note, ListCmd::ShowReport), kEnabled);
  EXPECT_TRUE(PumpUntilDone([&] { return launcher.opened.size() == 1; }));
}

// ---- the new-item dialog commands of the frame

// The frame offers the new-item commands to the current view first: the theme top page
// and a folder's list every one of them, the lists of one kind 34137 and 57600. A view
// that can make the item under its folder or of its kind takes the command; one that
// cannot (no plain folder shown) leaves it to the frame (its dialog without a parent),
// even while it holds the keyboard; a view that is not offered the command never sees
// it.
TEST_F(ShellCommandsTest, TheNewItemDialogCommandsGoToTheCurrentViewFirst) {
  const Articles a = OpenFixtureTheme();
  MakeWorkFlowTheme();
  NewItemDialogs dialogs;
  const auto topPage = [&](long folder) {
    return [this, folder] {
      ASSERT_TRUE(Frame().GetMainView().OpenPage(MPageParms(33000)) || CurrentViewId() == 33000);
      auto* top = dynamic_cast<CThemeTopView*>(Frame().GetMainView().GetCurrentViewPage());
      ASSERT_NE(top, nullptr);
      // The theme's own top folder unless another is given.
      if (folder > 0) top->GetCanvas().SwitchFolder(folder);
      ASSERT_TRUE(top->GetCanvas().HasTopFolder());
    };
  };
  const auto list = [&](const MPageParms& page) { return [this, page] { ASSERT_NE(Open(page), nullptr); }; };
  constexpr int kAny = -1, kTicketOnly = 1;
  // The theme's own top folder, which the top page shows.
  topPage(0)();
  const long themeMap = dynamic_cast<CThemeTopView&>(*Frame().GetMainView().GetCurrentViewPage()).GetCanvas().GetTopFolder().GetID();
  struct Case {
    const char* what;
    std::function<void()> show;
    bool keyboardInView;
    UINT command;
    std::u16string dialog;  // the new-item dialog's caption; empty: none
    int kinds;              // how many kinds it offers (kAny: more than one)
    long window;            // the kind of the article window that opens instead (0: none)
    long parent = -1;       // the parent of the new item in that window (0: none; -1: any)
  };
  const std::vector<Case> cases = {
      {"the top page, under its folder", topPage(0), false, 34137, Caption(u"Theme Map"), kAny, 0},
      {"the top page, a comment under its folder", topPage(0), false, 34122, u"", 0, 2, themeMap},
      {"the top page, any item under its folder", topPage(0), true, 57600, Caption(u"Theme Map"), kAny, 0},
      {"the top page showing another folder, a ticket under it", topPage(a.folder), false, 34207, Caption(u"Plans"),
       kTicketOnly, 0},
      {"a folder's list, under the folder", list(FolderPage(a.folder)), false, 34137, Caption(u"Plans"), kAny, 0},
      {"a folder's list, a ticket under the folder", list(FolderPage(a.folder)), false, 34207, Caption(u"Plans"),
       kTicketOnly, 0},
      {"a folder's list, its own new item", list(FolderPage(a.folder)), true, 57600, Caption(u"Plans"), kAny, 0},
      {"the tasks list shows no folder: the frame's dialog", list(MPageParms(33200)), false, 34137, Caption(), kAny, 0},
      {"the tasks list leaves it while it has the keyboard", list(MPageParms(33200)), true, 34137, Caption(), kAny, 0},
      {"the tasks list makes no new item outside a folder", list(MPageParms(33200)), true, 57600, Caption(), kAny, 0},
      {"the tasks list is not offered tickets", list(MPageParms(33200)), true, 34207, Caption(), kTicketOnly, 0},
      {"the events list makes a new event itself", list(MPageParms(33201)), false, 57600, u"", 0, 7},
      {"the top page showing a folder, a task under it", topPage(a.folder), false, 32785, u"", 0, 6, a.folder},
      {"a folder's list, a comment under the folder", list(FolderPage(a.folder)), false, 34122, u"", 0, 2, a.folder},
      {"the tasks list is not offered a new comment: the frame makes it", list(MPageParms(33200)), false, 34122, u"",
       0, 2, 0},
      {"a view not offered the commands", list(MPageParms(33206)), true, 34137, Caption(), kAny, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CloseWindows();
    c.show();
    IViewContainerItem* view = Frame().GetMainView().GetCurrentViewPage();
    ASSERT_NE(view, nullptr);
    SetFocus(c.keyboardInView ? view->getWindow().m_hWnd : Frame().GetMainView().GetFolderTree().m_hWnd);
    ASSERT_EQ(Frame().GetMainView().IsFocusInCurrentView(), c.keyboardInView);
    dialogs.shown.clear();
    boxes.Clear();
    SendMessageW(Frame().m_hWnd, WM_COMMAND, c.command, 0);
    Pump();
    if (c.dialog.empty()) {
      EXPECT_TRUE(dialogs.shown.empty());
    } else {
      ASSERT_EQ(dialogs.shown.size(), 1u) << "one dialog, from the view or from the frame";
      EXPECT_EQ(dialogs.shown[0].caption, c.dialog);
      if (c.kinds == kAny)
        EXPECT_GT(dialogs.shown[0].kinds, 1);
      else
        EXPECT_EQ(dialogs.shown[0].kinds, c.kinds);
    }
    if (c.window) {
      ASSERT_NE(LastWindow(), nullptr);
      EXPECT_EQ(LastWindow()->GetKind(), c.window);
      if (c.parent >= 0) {
        EXPECT_EQ(LastWindow()->GetNewItemInit().GetParentIds(),
                  c.parent ? std::vector<long>{c.parent} : std::vector<long>{});
      }
    } else {
      EXPECT_TRUE(Floats().Windows().empty());
    }
    EXPECT_TRUE(boxes.Boxes().empty());
  }
}

// The ticket button of the toolbar shows while the theme has a business case; its
// arrow lists the cases in the order of the theme's collection, and the chosen one
// gets a new ticket window started from it.
TEST_F(ShellCommandsTest, TheTicketButtonListsTheBusinessCasesAndStartsATicketOfTheChosenOne) {
  OpenFixtureTheme();
  const HWND toolbar = Frame().GetToolBar();
  EXPECT_TRUE(SendMessageW(toolbar, TB_ISBUTTONHIDDEN, 34207, 0)) << "no business case yet";
  EXPECT_TRUE(Frame().UIGetState(34207) & UPDUI_DISABLED);
  MakeWorkFlowTheme();
  const long second = Store(artBusinessCase, u"Leak");
  SendMessageW(Frame().m_hWnd, 2363, 0, 0);
  EXPECT_FALSE(SendMessageW(toolbar, TB_ISBUTTONHIDDEN, 34207, 0));
  EXPECT_FALSE(Frame().UIGetState(34207) & UPDUI_DISABLED);

  kel::test::RecordingMenuService menus;
  menus.Answer(static_cast<UINT>(second));
  NMTOOLBARW arrow{};
  arrow.hdr.hwndFrom = toolbar;
  arrow.hdr.idFrom = 0xE800;
  arrow.hdr.code = TBN_DROPDOWN;
  arrow.iItem = 34207;
  EXPECT_EQ(SendMessageW(Frame().m_hWnd, WM_NOTIFY, 0xE800, reinterpret_cast<LPARAM>(&arrow)), TBDDRET_DEFAULT);
  ASSERT_EQ(menus.shown.size(), 1u);
  std::vector<std::u16string> items;
  for (const kel::ui::MenuItemSnapshot& item : menus.shown[0].items) items.push_back(item.text);
  std::vector<std::u16string> cases;  // in the order the theme's collection gives them
  for (MArticleEnumPtr e = man->GetArticles(queryBusinessCases)->GetEnumerator(); e->MoveNext();)
    cases.push_back(e->GetCurrent()->GetTitleUser().Str());
  EXPECT_EQ(items, cases);
  EXPECT_EQ(std::set<std::u16string>(items.begin(), items.end()), (std::set<std::u16string>{u"Repair", u"Leak"}));
  RECT button{};
  SendMessageW(toolbar, TB_GETRECT, 34207, reinterpret_cast<LPARAM>(&button));
  POINT below{button.left, button.bottom};
  ClientToScreen(toolbar, &below);
  EXPECT_EQ(menus.shown[0].pt.x, below.x);
  EXPECT_EQ(menus.shown[0].pt.y, below.y);
  Pump();
  auto* ticket = dynamic_cast<CFloatTicketWnd*>(LastWindow());
  ASSERT_NE(ticket, nullptr);
  EXPECT_EQ(ticket->GetPage().CaseId(), second);
}

}  // namespace

// The toolbar offers publishing in a local theme. Its Print button prints the list the
// page shows, wherever the keyboard is, and is greyed on a page that shows no list.
TEST_F(ShellCommandsTest, TheToolbarPublishesALocalThemeAndPrintsTheListThePageShows) {
  const Articles a = OpenFixtureTheme();
  HWND bar = Frame().GetToolBar();
  Frame().OnIdle();
  EXPECT_FALSE(SendMessageW(bar, TB_ISBUTTONHIDDEN, 34098, 0)) << "a local theme may be published";
  EXPECT_TRUE(SendMessageW(bar, TB_ISBUTTONENABLED, 34098, 0));

  WriteAppString(u"Reports\\Default", u"articles", u"articles.xml");
  WriteAppString(u"Reports\\Default", u"tasks", u"articles.xml");
  kel::test::RecordingLauncher launcher;
  struct Case {
    const char* what;
    MPageParms page;
    bool printed;
    const char* shown;  // a title the report holds
  };
  const std::vector<Case> cases = {
      {"the top page shows no list", MPageParms(33000), false, ""},
      {"a folder's list", FolderPage(a.folder), true, "Note"},
      {"the tasks list", MPageParms(33200), true, "Call back"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Frame().GetMainView().OpenPage(c.page) || CurrentViewId() == c.page.GetViewID());
    Pump();
    // The keyboard in the folder tree, not in the list.
    SetFocus(Frame().GetMainView().GetFolderTree().m_hWnd);
    Frame().OnIdle();
    EXPECT_EQ(SendMessageW(bar, TB_ISBUTTONENABLED, 34010, 0) != 0, c.printed);
    launcher.opened.clear();
    SendMessageW(Frame().m_hWnd, WM_COMMAND, 34010, 0);
    Pump();
    ASSERT_EQ(launcher.opened.size(), c.printed ? 1u : 0u);
    if (c.printed) {
      std::ifstream in(launcher.opened[0]);
      const std::string report((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_NE(report.find(c.shown), std::string::npos);
    }
  }
}
