// Clicks of a new user on a real X server that must each do what they show: the mind
// map's items chosen, opened and worked by the mouse and its right-click menus; Open
// With chosen from a document's menu; a task made from a category's list; a row dragged
// onto Theme Map.
#include <gtest/gtest.h>


#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "client/ArticleCmd.h"
#include "client/ArticleListWnd.h"
#include "client/views/MainContextTree.h"
#include "kelmirshare/controls/html/PreviewWnd.h"
#include "kelmirshare/datamanager/Category.h"
#include "kelmirshare/datamanager/DocInfo.h"
#include "kelmirshare/datamanager/TaskEvent.h"
#include "kelmirshare/foundation/DateTime.h"
#include "client/DocWatch.h"
#include "client/themewizard/ThemeWizard.h"
#include "tests/ui/ModalSteps.h"
#include "client/ShortcutBar.h"
#include "kelmirshare/controls/bars/ReBarEx.h"
#include "kelmirshare/services/ArticlesToolTip.h"
#include "platform/win/controls/ControlStore.h"
#include "client/ThemeTopIconList.h"
#include "client/ThemeTopView.h"
#include "client/mindmap/MindMapWnd.h"
#include "platform/paths/PathText.h"
#include "platform/qtui/QtUi.h"
#include "platform/ui/CommonDialogs.h"
#include "tests/platform/RecordingLauncher.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/ModalSteps.h"
#include "tests/xclient/ClientOnScreen.h"
#include "tests/xclient/MenuBarOnScreen.h"

namespace {

using namespace kel::xtest;

class ClicksOnScreen : public ClientOnScreen {
 protected:
  static std::vector<std::string> MoveTo(POINT p) {
    return {"xdotool", "mousemove", std::to_string(p.x), std::to_string(p.y)};
  }
  static std::vector<std::string> Click(const char* button = "1") { return {"xdotool", "click", button}; }
  static std::vector<std::string> DoubleClick() { return {"xdotool", "click", "--repeat", "2", "--delay", "80", "1"}; }

  // A comment and a document (its file in the test's folder) filed in a new folder.
  struct Filed {
    long folder = 0, note = 0, document = 0;
    std::string file;
  };
  // New > Task of the toolbar's New button, chosen by the mouse; the title typed in the
  // task window, stored by Ctrl+S.
  testing::AssertionResult NewTaskByTheNewButton(const char* title) {
    constexpr UINT kNewItemButton = 34137, kNewTask = 32785;
    RECT button{};
    ::SendMessageW(frame->GetToolBar(), TB_GETRECT, kNewItemButton, reinterpret_cast<LPARAM>(&button));
    POINT arrow{button.right - 4, (button.top + button.bottom) / 2};
    ::ClientToScreen(frame->GetToolBar(), &arrow);
    MenuBarOnScreen menus(nullptr);
    if (!menus.ChooseAt(arrow, kNewTask)) return testing::AssertionFailure() << "New > Task: " << menus.Problem();
    if (!PumpUntil([&] { return frame->GetFloatWnds().Windows().size() == 1; }, 10000))
      return testing::AssertionFailure() << "no task window";
    CFloatWndBase& wnd = *frame->GetFloatWnds().Windows().back();
    if (!Settled(wnd.m_hWnd)) return testing::AssertionFailure() << "the task window did not settle";
    Tool(Type(title));
    const std::u16string typed(title, title + std::strlen(title));
    if (!PumpUntil([&] { return TextOf(wnd.GetTitleEdit()) == typed; }))
      return testing::AssertionFailure() << "the title typed";
    Tool(Key("ctrl+s"));
    if (!PumpUntil([&] { return frame->GetFloatWnds().Windows().empty(); }, 10000))
      return testing::AssertionFailure() << "not stored and closed";
    return testing::AssertionSuccess();
  }
  Filed FolderWithNoteAndDocument(const CString& title) {
    Filed f;
    f.folder = FolderInTree(title);
    MArticleEx folder(man.get(), f.folder);
    MArticleEx note(man.get());
    man->GetArticles(queryComments)->New(note);
    note.SetTitleUser(u"Note");
    note.Update();
    CFolder(&folder).GetArticles(queryAllTypes)->Add(note);
    f.note = note.GetID();
    f.file = kel::test::NewTempDir("clicks") + "/report.txt";
    kel::test::WriteFile(f.file, "the report\n");
    MArticleEx doc(man.get());
    man->GetArticles(queryDocuments)->New(doc);
    doc.SetTitleUser(u"Report");
    doc.SetLinkUser(kel::FromPosixPath(f.file));
    doc.Update();
    CFolder(&folder).GetArticles(queryAllTypes)->Add(doc);
    f.document = doc.GetID();
    return f;
  }
};

}  // namespace

namespace {

class MindMapOnScreen : public ClicksOnScreen {
 protected:
  CMindMapWnd* ShowMap() {
    frame->GetMainView().OpenView(33001);
    CMindMapWnd* map = nullptr;
    PumpUntil([&] {
      map = dynamic_cast<CMindMapWnd*>(frame->GetMainView().GetCurrentViewPage());
      return map && !map->IsRelayoutDue();
    });
    return map;
  }
  // The screen point of a part of the node (its title, or an item by index), found by
  // the map's own hit test; {-1, -1} when no point of the node's box has it.
  POINT PointOf(CMindMapWnd& map, CMindMapNode* node, long part) {
    if (!node) return POINT{-1, -1};
    const POINT topLeft = map.MapToClient(POINT{node->x, node->y});
    const POINT bottomRight = map.MapToClient(POINT{node->x + node->boxWidth, node->y + node->boxHeight});
    const LONG y = (topLeft.y + bottomRight.y) / 2;
    for (LONG x = topLeft.x + 1; x < bottomRight.x; ++x) {
      long hit = kMindMapPartNone;
      if (map.NodeAt(POINT{x, y}) != node || !map.HitTestPart(node, POINT{x, y}, &hit) || hit != part) continue;
      // The middle of the run of points that hit the part.
      LONG end = x;
      while (end + 1 < bottomRight.x && map.HitTestPart(node, POINT{end + 1, y}, &hit) && hit == part) ++end;
      POINT p{(x + end) / 2, y};
      ::ClientToScreen(map.m_hWnd, &p);
      return p;
    }
    return POINT{-1, -1};
  }
  // The middle of an item's icon as the map draws it in a right-side node: after the
  // title's space (its width and 10 pixels) and a gap of 5, each item in a cell of its
  // 16-pixel icon and 1, the icon one pixel in. Found on the screen by where it shows,
  // not by the map's hit test, as a person finds it.
  POINT DrawnItem(CMindMapWnd& map, CMindMapNode* node, int item) {
    if (!node || node->IsLeft()) return POINT{-1, -1};
    const LONG left = node->x + node->titleWidth + 10 + 5 + item * (16 + 1) + 1;
    POINT p = map.MapToClient(POINT{left + 8, node->y + node->boxHeight / 2});
    ::ClientToScreen(map.m_hWnd, &p);
    return p;
  }
  static std::vector<long> SelectedIds(CMindMapWnd& map) {
    std::vector<long> ids;
    for (const CMindMapEntry& e : map.SelectionEntries()) ids.push_back(e.item ? e.item->articleId : e.node->GetArticleId());
    return ids;
  }
};

// The items of a folder below the map's root, clicked where they show: a click chooses
// one (a document's icon among them), a double click opens the document, and a right
// click chooses the item and shows its commands as they apply to it (the sharing ones
// greyed in a theme kept here alone), one of which is then clicked. A right click on
// the empty map shows the map's menu with nothing chosen, and its Print Preview says
// so when there is no printer.
TEST_F(MindMapOnScreen, ItemsAreChosenOpenedAndWorkedByTheMouse) {
  const Filed f = FolderWithNoteAndDocument(u"Plans");
  FolderInTree(u"Archive");  // two folders: the theme is the map's root
  CMindMapWnd* map = ShowMap();
  ASSERT_NE(map, nullptr);
  ASSERT_TRUE(Settled(frame->m_hWnd));
  CMindMapNode* plans = map->FindNode(f.folder);
  ASSERT_NE(plans, nullptr);
  ASSERT_NE(plans, map->GetRoot());
  ASSERT_EQ(plans->Items().size(), 2u);
  // The items in the order the folder lists them.
  int docItem = plans->Items()[0].articleId == f.document ? 0 : 1;
  const POINT doc = DrawnItem(*map, plans, docItem), note = DrawnItem(*map, plans, 1 - docItem);

  struct Pick {
    const char* what;
    POINT at;
    long chosen;
  } picks[] = {{"the document's icon", doc, f.document}, {"the comment's icon", note, f.note}};
  for (const Pick& c : picks) {
    SCOPED_TRACE(c.what);
    Steps({MoveTo(c.at), Wait("0.3"), Click(), Wait("0.3")});
    EXPECT_TRUE(PumpUntil([&] { return SelectedIds(*map) == std::vector<long>{c.chosen}; }))
        << "chosen: " << SelectedIds(*map).size();
  }

  // A double click on the document opens its file in the desktop's program for it.
  {
    kel::test::RecordingLauncher launcher;
    WindowsShown shown;
    Steps({MoveTo(doc), Wait("0.3"), DoubleClick(), Wait("0.8")});
    EXPECT_TRUE(PumpUntil([&] { return !launcher.opened.empty(); })) << "the document opened";
    if (!launcher.opened.empty()) EXPECT_EQ(launcher.opened.front(), f.file);
    PumpUntil([&] { return shown.AllClosed(); });
    EXPECT_TRUE(shown.Titles().empty()) << "no other window: " << CString(shown.Titles().front().c_str()).ToUtf8();
    CDocWatch::Instance().Shutdown();  // the file is not edited here
  }

  // A right click on the comment chooses it and shows what may be done with it.
  MenuBarOnScreen menus(nullptr);
  std::vector<ShownMenuItem> shownItems;
  auto keep = [&](const std::vector<ShownMenuItem>& items) { shownItems = items; };
  auto item = [&](UINT id) -> const ShownMenuItem* {
    for (const ShownMenuItem& i : shownItems) {
      if (i.id == id && !i.popup) return &i;
      for (const ShownMenuItem& j : i.submenu)
        if (j.id == id) return &j;
    }
    return nullptr;
  };
  ASSERT_TRUE(menus.LookAtContextMenu(note, keep)) << menus.Problem();
  EXPECT_EQ(SelectedIds(*map), std::vector<long>{f.note});
  for (UINT id : {32835u, 34033u, 57634u, 32804u}) {
    ASSERT_NE(item(id), nullptr) << id;
    EXPECT_TRUE(item(id)->enabled) << id;
  }
  // Shared with nobody in a theme of this computer alone: the sharing is greyed.
  for (UINT id : {34071u, 34111u, 34072u, 34011u}) {
    ASSERT_NE(item(id), nullptr) << id;
    EXPECT_FALSE(item(id)->enabled) << id;
  }
  ASSERT_TRUE(menus.ChooseFromContextMenu(note, 34033)) << menus.Problem();
  EXPECT_TRUE(PumpUntil([&] { return frame->GetFloatWnds().FindWnd(f.note, 1) != nullptr; }))
      << "the comment in its own window";

  // The empty map's menu: nothing chosen, so nothing to open or copy.
  RECT area{};
  ::GetWindowRect(map->m_hWnd, &area);
  const POINT empty{area.left + 12, area.bottom - 12};
  ASSERT_EQ(map->NodeAt(POINT{12, area.bottom - area.top - 12}), nullptr);
  ASSERT_TRUE(menus.LookAtContextMenu(empty, keep)) << menus.Problem();
  EXPECT_TRUE(map->SelectionEntries().empty());
  EXPECT_EQ(item(57634), nullptr) << "no Copy without a choice";
  ASSERT_NE(item(32835), nullptr);
  EXPECT_FALSE(item(32835)->enabled);
  ASSERT_NE(item(34010), nullptr);
  EXPECT_TRUE(item(34010)->enabled);
  if (!map->HasPrinter()) {
    boxes.Clear();
    ASSERT_TRUE(menus.ChooseFromContextMenu(empty, 34010)) << menus.Problem();
    ASSERT_TRUE(PumpUntil([&] { return boxes.Boxes().size() == 1; })) << "Print Preview says why it shows nothing";
    EXPECT_EQ(boxes.Boxes()[0].text, CStringResource(2530).GetString());
  }
}

}  // namespace

namespace {

// A row of a folder's list dragged with the mouse onto Theme Map in the folder tree:
// the article goes onto the theme's start page (its folder), out of the folder it
// came from, and shows there when Theme Map is clicked.
TEST_F(ClicksOnScreen, ARowDraggedOntoThemeMapShowsOnTheThemeMapPage) {
  MArticleExPtr top = man->GetDefaultThemeTop();
  ASSERT_TRUE(top.get()) << "a new theme has its start page";
  const DragScene scene = SceneForDrag(u"Archive");
  ASSERT_GT(scene.note, 0);
  HTREEITEM themeMap = Tree().SearchItemByData(CFolderTreeView::kTopPage, false);
  RECT label{};
  ASSERT_TRUE(themeMap && Tree().GetItemRect(themeMap, &label, TRUE));
  POINT to{(label.left + label.right) / 2, (label.top + label.bottom) / 2};
  ::ClientToScreen(Tree().m_hWnd, &to);
  ASSERT_TRUE(Settled(frame->m_hWnd));
  const POINT from = scene.row;
  Steps({MoveTo(from), Wait("0.3"), {"xdotool", "mousedown", "1"}, Wait("0.2"), MoveTo({from.x + 8, from.y + 6}),
         Wait("0.2"), MoveTo({from.x + 30, from.y + 10}), Wait("0.3"), MoveTo({(from.x + to.x) / 2, (from.y + to.y) / 2}),
         Wait("0.3"), MoveTo(to), Wait("0.4"), MoveTo({to.x + 2, to.y}), Wait("0.4"), {"xdotool", "mouseup", "1"},
         Wait("0.3")});
  EXPECT_TRUE(PumpUntil([&] { return Has(ArticlesIn(top->GetID()), scene.note); })) << "filed on the start page";
  EXPECT_FALSE(Has(ArticlesIn(scene.inbox), scene.note)) << "a drag within the theme moves";

  Steps({MoveTo(to), Wait("0.3"), Click(), Wait("0.5")});
  CThemeTopView* page = nullptr;
  ASSERT_TRUE(PumpUntil([&] {
    page = dynamic_cast<CThemeTopView*>(frame->GetMainView().GetCurrentViewPage());
    return page != nullptr;
  })) << "Theme Map shows the start page";
  EXPECT_TRUE(PumpUntil([&] { return page->GetIcons().FindArticle(scene.note) >= 0; })) << "the note shows on it";
}

}  // namespace

namespace {

class ListMenusOnScreen : public ClicksOnScreen {
 protected:
  static const ShownMenuItem* Item(const std::vector<ShownMenuItem>& items, UINT id) {
    for (const ShownMenuItem& i : items)
      if (i.id == id && !i.popup) return &i;
    return nullptr;
  }
};

// Open With in a document's menu, chosen by the mouse, offers the desktop's programs for
// the file; the one chosen opens it. A comment's menu has it greyed.
TEST_F(ListMenusOnScreen, OpenWithChosenFromADocumentsMenuOpensItInTheProgramChosen) {
  kel::test::PrivateDesktop desktop;
  const std::string apps = desktop.root + "/share/applications";
  std::filesystem::create_directories(apps);
  kel::test::WriteFile(apps + "/stand-in-editor.desktop",
                       "[Desktop Entry]\nType=Application\nName=Stand-in Editor\nExec=stand-in-editor %f\n"
                       "MimeType=text/plain;application/octet-stream;\n");
  kel::test::RecordingLauncher launcher;
  kel::ui::ScopedCommonDialogService screenDialogs(kel::qtui::ScreenCommonDialogService());
  const Filed f = FolderWithNoteAndDocument(u"Plans");
  CArticleListWnd* list = ShowFolder(f.folder, 2);
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(Settled(frame->m_hWnd));
  MenuBarOnScreen menus(nullptr);

  std::vector<ShownMenuItem> shown;
  ASSERT_TRUE(menus.LookAtContextMenu(RowPoint(*list, f.note), [&](const auto& items) { shown = items; }))
      << menus.Problem();
  ASSERT_NE(Item(shown, 34034), nullptr) << "Open With is in the menu";
  EXPECT_FALSE(Item(shown, 34034)->enabled) << "greyed for a comment";

  ASSERT_TRUE(menus.LookAtContextMenu(RowPoint(*list, f.document), [&](const auto& items) { shown = items; }))
      << menus.Problem();
  ASSERT_NE(Item(shown, 34034), nullptr);
  EXPECT_TRUE(Item(shown, 34034)->enabled) << "enabled for a document";

  // The chooser of the desktop's programs comes up: Enter takes the one offered.
  WindowsShown chooser;
  chooser.AnswerWith("Return");
  ASSERT_TRUE(menus.ChooseFromContextMenu(RowPoint(*list, f.document), 34034)) << menus.Problem();
  EXPECT_TRUE(PumpUntil([&] { return !launcher.started.empty(); }, 10000)) << "a program started";
  EXPECT_EQ(chooser.Titles(), std::vector<std::u16string>{u"Open With"});
  if (!launcher.started.empty()) {
    EXPECT_EQ(launcher.started[0].program, "stand-in-editor");
    EXPECT_EQ(launcher.started[0].args, std::vector<std::string>{f.file});
  }
  EXPECT_TRUE(launcher.opened.empty()) << "not with the default program";
  CDocWatch::Instance().Shutdown();  // the file is not edited here
}

// A document whose original lies with the theme server, opened by a member who may
// edit it, asks first (warning 5017) with three buttons: OK orders the original,
// Cancel stops, and the third opens the copy at hand only. Each is clicked by the
// mouse: Cancel opens nothing, "Open a copy only" opens the local file at once.
TEST_F(ListMenusOnScreen, AMemberWhoMayEditOpensACopyOnlyByTheDocumentWarningsThirdButton) {
  kel::test::RecordingLauncher launcher;
  kel::ui::ScopedMessageBoxService screenBoxes(kel::qtui::ScreenMessageBoxService());
  const Filed f = FolderWithNoteAndDocument(u"Plans");
  // As the sync leaves a document another member made: the original is the server's,
  // and the local file is the copy fetched of its current version.
  {
    const CString identity = MArticleEx(man.get(), f.document).GetDocInfo()->CalcLocalMD5();
    ASSERT_FALSE(identity.IsEmpty());
    CString sql;
    sql.Format(u"UPDATE Article SET ArtMasterLocation=%d WHERE ArtID=%d", static_cast<int>(mlcServer),
               static_cast<int>(f.document));
    man->GetDatabase()->GetDatabase()->Execute(sql);
    sql.Format(u"UPDATE DocInfo SET DocIDServer='%s', DocIDDownload='%s' WHERE ArtID=%d", identity.GetString(),
               identity.GetString(), static_cast<int>(f.document));
    man->GetDatabase()->GetDatabase()->Execute(sql);
    MArticleEx doc(man.get(), f.document);
    ASSERT_EQ(doc.GetMasterLoc(), mlcServer);
    ASSERT_NE(doc.GetUserPermission(0) & prmWrite, 0) << "the member may edit the document";
  }
  CArticleListWnd* list = ShowFolder(f.folder, 2);
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(Settled(frame->m_hWnd));
  struct Case {
    const char* name;
    int button;
    std::vector<std::string> opened;
  } cases[] = {
      {"Cancel", IDCANCEL, {}},
      {"Open a copy only", IDYES, {f.file}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    launcher.opened.clear();
    bool settled = false, shown = false, ended = false;
    std::u16string thirdText;
    // Inside the warning's own loop, once it is up: its button clicked as a person would.
    kel::test::ModalSteps step([&](HWND warning) {
      settled = Settled(warning);
      shown = true;
      for (int id : {IDOK, IDCANCEL, IDYES}) shown = shown && ::IsWindowVisible(::GetDlgItem(warning, id));
      thirdText = TextOf(::GetDlgItem(warning, IDYES));
      if (!shown) {
        // A missing button is not clicked: the click would land on another one.
        ::EndDialog(warning, IDCANCEL);
        return;
      }
      RECT r{};
      ::GetWindowRect(::GetDlgItem(warning, c.button), &r);
      Tool(MoveTo({(r.left + r.right) / 2, (r.top + r.bottom) / 2}));
      Tool(Click());
      ended = PumpUntil([&] { return !::IsWindowVisible(warning); }, 5000);
      if (!ended) ::EndDialog(warning, IDCANCEL);
    });
    Tool(MoveTo(RowPoint(*list, f.document)));
    Tool(DoubleClick());
    ASSERT_TRUE(PumpUntil([&] { return step.Ran(); }, 10000)) << "the warning came";
    EXPECT_TRUE(settled) << "the warning is active on the screen";
    EXPECT_TRUE(shown) << "OK, Cancel and the third button show";
    EXPECT_EQ(thirdText, u"Open a &copy only");
    EXPECT_TRUE(ended) << "the click answered the warning";
    PumpUntil([&] { return !launcher.opened.empty(); }, c.opened.empty() ? 500 : 5000);
    EXPECT_EQ(launcher.opened, c.opened);
    CDocWatch::Instance().Shutdown();
  }
}

}  // namespace

namespace {

// A task made from a category's list through the New button's menu, chosen by the
// mouse: it carries the category and shows in that list.
// The user's buttons of the shortcut bar, hovered by the pointer, show the tips of
// their articles, also after a button before them went and they moved along.
TEST_F(ClicksOnScreen, AShortcutButtonHoveredShowsItsArticlesTip) {
  constexpr UINT kToggleShortcuts = 34360, kShortcutBand = 60163;
  auto comment = [&](const CString& title) {
    MArticleEx note(man.get());
    man->GetArticles(queryComments)->New(note);
    note.SetTitleUser(title);
    note.SetTextUser(title + u" for the team");
    note.Update();
    return note.GetID();
  };
  // Articles of two kinds: their tips differ.
  const long plan = comment(u"Weekly plan"), budget = FolderInTree(u"Budget");
  CShortcutBar& bar = frame->GetShortcutBar();
  const HWND toolbar = bar.GetToolBar();
  ASSERT_GT(bar.AddArticleButton(plan, static_cast<int>(::SendMessageW(toolbar, TB_BUTTONCOUNT, 0, 0))), 0);
  ASSERT_GT(bar.AddArticleButton(budget, static_cast<int>(::SendMessageW(toolbar, TB_BUTTONCOUNT, 0, 0))), 0);
  if (!CReBarCtrlEx(frame->GetReBar()).IsVisibleBandByID(kShortcutBand))
    ::SendMessageW(frame->m_hWnd, WM_COMMAND, kToggleShortcuts, 0);
  PumpOnce();
  ASSERT_TRUE(Settled(frame->m_hWnd));
  const HWND tips = reinterpret_cast<HWND>(::SendMessageW(toolbar, TB_GETTOOLTIPS, 0, 0));
  ASSERT_NE(tips, nullptr);
  auto hover = [&](long id) -> std::u16string {
    const int count = static_cast<int>(::SendMessageW(toolbar, TB_BUTTONCOUNT, 0, 0));
    RECT button{};
    // The article's button: the last one for the last article added.
    const int index = id == budget ? count - 1 : count - 2;
    if (!::SendMessageW(toolbar, TB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&button)))
      return u"(no button)";
    POINT at{(button.left + button.right) / 2, (button.top + button.bottom) / 2};
    ::ClientToScreen(toolbar, &at);
    // From the window's middle onto the button, where the pointer rests.
    RECT window{};
    ::GetWindowRect(frame->m_hWnd, &window);
    Steps({MoveTo(POINT{(window.left + window.right) / 2, (window.top + window.bottom) / 2}), Wait("0.3"), MoveTo(at),
           Wait("0.3")});
    kel::win::controls::TipView view;
    PumpUntil([&] { return kel::win::controls::GetTipView(tips, &view) && view.visible; }, 5000);
    return view.visible ? view.text : u"(no tip)";
  };
  MArticleEx budgetArticle(man.get(), budget), planArticle(man.get(), plan);
  const CString budgetTip = ArticlesToolTip::GetGeneralTip(budgetArticle, 0);
  ASSERT_FALSE(budgetTip.IsEmpty());
  ASSERT_NE(budgetTip, ArticlesToolTip::GetGeneralTip(planArticle, 0));
  EXPECT_EQ(CString(hover(budget).c_str()), budgetTip);
  EXPECT_EQ(CString(hover(plan).c_str()), ArticlesToolTip::GetGeneralTip(planArticle, 0));
  bar.RemoveButton(plan, 0);
  PumpOnce();
  EXPECT_EQ(CString(hover(budget).c_str()), budgetTip) << "the button moved into the place of the one removed";
}

// Theme Settings chosen in the Tools menu by the mouse: the theme wizard offers the
// folder templates shipped with the program; a click on one and on Finish gives the
// theme that template's folders.
TEST_F(ClicksOnScreen, AFolderTemplateClickedInTheThemeWizardGivesTheThemeItsFolders) {
  MenuBarOnScreen bar(frame->GetCommandBar());
  int tools = -1;
  for (int m = 0; m < bar.MenuCount(); ++m)
    if (bar.MenuTitle(m) == u"Tools") tools = m;
  ASSERT_GE(tools, 0);
  bool clicked = false, ended = false;
  kel::test::ActiveModalStep step(frame->m_hWnd, [&](HWND sheet) {
    SetMessageFilter([sheet](MSG* msg) { return ::IsDialogMessageW(sheet, msg) != FALSE; });
    HWND page = reinterpret_cast<HWND>(::SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
    HWND list = page ? ::GetDlgItem(page, CFolderTemplatePage::kChoices) : nullptr;
    int row = -1;
    for (int i = 0; list && i < static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); ++i) {
      WCHAR text[64] = {};
      LVITEMW item{};
      item.iSubItem = 0;
      item.pszText = text;
      item.cchTextMax = 64;
      ::SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
      if (std::u16string(text) == u"Project") row = i;
    }
    RECT rowRect{LVIR_LABEL, 0, 0, 0}, finish{};
    if (Settled(sheet) && row >= 0 &&
        ::SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rowRect)) &&
        ::GetWindowRect(::GetDlgItem(sheet, ID_WIZFINISH), &finish)) {
      POINT at{rowRect.left + 10, (rowRect.top + rowRect.bottom) / 2};
      ::ClientToScreen(list, &at);
      ToolScript script({MoveTo(at), Click(), Wait("0.5"),
                         MoveTo(POINT{(finish.left + finish.right) / 2, (finish.top + finish.bottom) / 2}), Click()});
      PumpUntil([&] { return script.Done(); }, 15000);
      clicked = script.Succeeded();
      // The wizard gives its owner back once it ends.
      ended = PumpUntil([&] { return ::IsWindowEnabled(frame->m_hWnd) != FALSE; }, 10000);
    }
    if (!ended) ::EndDialog(sheet, IDCANCEL);
    FrameLoop();
  });
  ASSERT_TRUE(bar.Choose(tools, 34192)) << bar.Problem();
  ASSERT_TRUE(PumpUntil([&] { return step.Ran(); }, 15000)) << "the theme wizard opened";
  EXPECT_TRUE(clicked) << "no template \"Project\" on the wizard's first page";
  EXPECT_TRUE(ended) << "Finish ended the wizard";
  std::map<std::u16string, long> folders;
  for (MArticleEnumPtr e = man->GetArticles(queryFolders)->GetEnumerator(); e->MoveNext();)
    folders[e->GetCurrent()->GetTitle().Str()] = e->GetCurrent()->GetID();
  for (const char16_t* title : {u"Planning", u"Milestones", u"Requirements", u"Documents", u"Meetings", u"Archive"})
    EXPECT_EQ(folders.count(title), 1u) << CString(title).ToUtf8();
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(ClicksOnScreen, ATaskMadeFromACategorysListCarriesTheCategory) {
  MCategoryEx category;
  man->GetCategories(ctyGeneric)->New(category);
  category.SetName(u"Budget");
  category.Update();
  ::PostMessageW(frame->m_hWnd, CMainFrame::kMsgShowCategory, static_cast<WPARAM>(category.GetID()), 0);
  CArticleListWnd* list = nullptr;
  ASSERT_TRUE(PumpUntil([&] {
    list = dynamic_cast<CArticleListWnd*>(frame->GetMainView().GetCurrentViewPage());
    return list && list->GetViewID() == 33228;
  })) << "the category's list";
  ASSERT_TRUE(Settled(frame->m_hWnd));

  ASSERT_TRUE(NewTaskByTheNewButton("Quarterly figures"));

  long task = 0;
  for (MArticleEnumPtr all = man->GetArticles(queryTasks)->GetEnumerator(); all->MoveNext();)
    if (all->GetCurrent()->GetTitleUser() == CString(u"Quarterly figures")) task = all->GetCurrent()->GetID();
  ASSERT_GT(task, 0);
  bool carries = false;
  MArticleEx stored(man.get(), task);
  for (MCategoryEnumPtr cats = stored.GetCategories(ctyGeneric)->GetEnum(); cats->MoveNext();)
    carries = carries || cats->GetCurrent()->GetID() == category.GetID();
  EXPECT_TRUE(carries) << "the task carries the category";
  EXPECT_TRUE(PumpUntil([&] { return list->FindItemByData(task) >= 0; })) << "and shows in its list";
}

}  // namespace

namespace {

// A double click on the header of a group of the Today list ("Tasks Due") opens nothing
// and says nothing: a header is no article. One on a task below it opens the task.
TEST_F(ListMenusOnScreen, ADoubleClickOnATodayGroupsHeaderOpensNothing) {
  MArticleEx task(man.get());
  man->GetArticles(queryTasks)->New(task);
  task.SetTitleUser(u"Pay the bill");
  CTask(&task).SetStatus(tskNotStarted);
  CTask(&task).SetDueDate(static_cast<long>(static_cast<double>(CDateTime()) + 1e-8));
  task.Update();
  MPageParms page(33229);
  page[u"ParamXML"] = u"<Today><Task>1</Task></Today>";
  frame->GetMainView().OpenPage(page);
  CArticleListWnd* list = nullptr;
  ASSERT_TRUE(PumpUntil([&] {
    list = dynamic_cast<CArticleListWnd*>(frame->GetMainView().GetCurrentViewPage());
    return list && list->GetItemCount() == 2;
  })) << "the header and the task";
  ASSERT_LE(static_cast<long>(list->GetItemData(0)), 0) << "the first row is the group's header";
  ASSERT_TRUE(Settled(frame->m_hWnd));
  RECT header{};
  ::SendMessageW(list->GetListHwnd(), LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&header));
  POINT at{header.left + 40, (header.top + header.bottom) / 2};
  ::ClientToScreen(list->GetListHwnd(), &at);
  Steps({MoveTo(at), Wait("0.3"), DoubleClick(), Wait("0.8")});
  EXPECT_TRUE(boxes.Boxes().empty()) << CString(boxes.Boxes().front().text.c_str()).ToUtf8();
  EXPECT_TRUE(frame->GetFloatWnds().Windows().empty());

  Steps({MoveTo(RowPoint(*list, task.GetID())), Wait("0.3"), DoubleClick(), Wait("0.5")});
  EXPECT_TRUE(PumpUntil([&] { return frame->GetFloatWnds().FindWnd(task.GetID(), 6) != nullptr; }, 10000))
      << "the task opens";
}

}  // namespace

namespace {

// A task made from a folder's list (the New button's menu, by the mouse) is the row
// chosen afterwards: the status bar counts it, and the context pane and the preview
// show it, not the row chosen before. A click on the chosen row shows its article again
// after another window showed its own.
TEST_F(ListMenusOnScreen, ANewTaskIsCountedAndShownAndAClickOnTheChosenRowShowsItAgain) {
  const long plans = FolderInTree(u"Plans");
  MArticleEx folder(man.get(), plans);
  std::vector<long> tasks;
  for (const char16_t* title : {u"Write the plan", u"Book the room"}) {
    MArticleEx t(man.get());
    man->GetArticles(queryTasks)->New(t);
    t.SetTitleUser(title);
    t.Update();
    CFolder(&folder).GetArticles(queryAllTypes)->Add(t);
    tasks.push_back(t.GetID());
  }
  CArticleListWnd* list = ShowFolder(plans, 2);
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(Settled(frame->m_hWnd));
  CMainContextTree* context = frame->GetMainView().GetContextTree();
  ASSERT_TRUE(context && ::IsWindowVisible(context->m_hWnd)) << "the context pane shows";
  auto status = [&] {
    char16_t text[256] = {};
    ::SendMessageW(frame->GetStatusBar(), SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(text));
    return std::u16string(text);
  };
  Steps({MoveTo(RowPoint(*list, tasks[0])), Wait("0.3"), Click(), Wait("0.3")});
  ASSERT_TRUE(PumpUntil([&] { return context->GetShownID() == tasks[0]; })) << "the row's article";

  ASSERT_TRUE(NewTaskByTheNewButton("Order the chairs"));
  ASSERT_TRUE(PumpUntil([&] { return list->GetItemCount() == 3; })) << "the new row";
  const long made = list->GetSingleSelItem() >= 0 ? static_cast<long>(list->GetItemData(list->GetSingleSelItem())) : 0;
  ASSERT_GT(made, 0) << "the new row is chosen";
  EXPECT_EQ(MArticleEx(man.get(), made).GetTitleUser(), CString(u"Order the chairs"));
  EXPECT_NE(status().find(u"of 3"), std::u16string::npos) << CString(status().c_str()).ToUtf8();
  EXPECT_TRUE(PumpUntil([&] { return context->GetShownID() == made; })) << "the context pane shows the new task";
  if (MPreviewWnd* preview = frame->GetMainView().GetPreview(); preview && preview->IsVisible())
    EXPECT_EQ(preview->GetShownArticle(), made) << "and so does the preview";

  // Another window shows its own article; a click on the chosen row shows the row's.
  ASSERT_TRUE(CArticleCmd(man.get(), tasks[1]).Open(frame->m_hWnd, false, false));
  ASSERT_TRUE(PumpUntil([&] { return context->GetShownID() == tasks[1]; }, 10000)) << "the window's article";
  CFloatWndBase* other = frame->GetFloatWnds().FindWnd(tasks[1], 6);
  ASSERT_TRUE(other && Settled(other->m_hWnd));
  Tool(Key("Escape"));  // closed unchanged: its article stays in the context pane
  ASSERT_TRUE(PumpUntil([&] { return frame->GetFloatWnds().Windows().empty(); }, 10000));
  ASSERT_EQ(context->GetShownID(), tasks[1]);
  Steps({MoveTo(RowPoint(*list, made)), Wait("0.3"), Click(), Wait("0.3")});
  EXPECT_TRUE(PumpUntil([&] { return context->GetShownID() == made; })) << "the chosen row's article again";
}

}  // namespace
