// The theme tree on the navigation bar's themes page, in a frame of this process over
// a database whose theme "Work" files the other themes in folders: no tree without a
// tree theme, choosing folders by mouse and by keyboard, themes dropped on folders
// (moved, or with Ctrl filed a second time), bold folders of themes with new items,
// and the user's expansions kept.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "platform/ui/MessageBox.h"
#include "quandel/ManagerFrameWnd.h"
#include "quandel/ManagerProgram.h"
#include "quandel/QuandelBar.h"
#include "quandel/ThemeShortcutsWnd.h"
#include "quandel/ThemeTree.h"
#include "tests/controls/FolderFixture.h"
#include "tests/datamanager/ArticleTestUtil.h"
#include "tests/ui/UiTestSupport.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// Runs the real frame over the process-wide manager, opened on the database file of the base
// fixture. SetUp builds the themes and folders, OpenFrame then chooses the tree theme and shows
// the frame, and Tree and Node reach into its bar, so OpenFrame has to come before them.
class ThemeTree : public ArticleTestBase {
 protected:
  void SetUp() override {
    ArticleTestBase::SetUp();
    ASSERT_TRUE(CreateManager());
    MManagerEx& man = *GetManager();
    man.Open(CString::FromUtf8(m.path));
    alpha = AddTheme(u"Alpha", stGlobal, 0);
    beta = AddTheme(u"Beta", stGlobal, 0);
    // The folders are added while the tree's theme is logged in, since they belong to it. Old lies
    // inside Archive, which gives the tree a second level.
    man.Login(theme, false);
    projects = AddFolder(man, u"Projects");
    archive = AddFolder(man, u"Archive");
    old = AddFolder(man, u"Old", archive);
    man.Logout(ltNormal);
    // Bar settings left by an earlier run could change how the bar comes up, so they are removed
    // here and again in TearDown.
    DeleteAppKey(u"Initial", u"QuandelBarSettings");
  }
  void TearDown() override {
    // The window goes first, then the frame object, then the registered pointer to mainWnd, and
    // last the manager that all of them worked on.
    if (frame && IsWindow(frame->m_hWnd)) DestroyWindow(frame->m_hWnd);
    frame.reset();
    KelmirShare::InitKelmirShareMainWnd(nullptr);
    ReleaseManager();
    DeleteAppKey(u"Initial", u"QuandelBarSettings");
  }
  CManagerViewContainer& OpenFrame(long treeTheme) {
    // Has to precede the frame, whose tree is built from this property; 0 means there is no tree
    // theme.
    GetManager()->PutProp(CThemeTreeCtrl::kPropTreeTheme, treeTheme);
    frame = std::make_unique<CManagerFrame>();
    EXPECT_NE(frame->CreateFrame(), nullptr);
    mainWnd = frame->m_hWnd;
    // The address is handed over and not the handle, so mainWnd is a member that lives until
    // TearDown registers null.
    KelmirShare::InitKelmirShareMainWnd(&mainWnd);
    MoveWindow(frame->m_hWnd, 0, 0, 1000, 700, TRUE);
    ShowWindow(frame->m_hWnd, SW_SHOWNORMAL);
    PumpUi();
    return frame->GetViewContainer();
  }
  CThemeTreeCtrl* Tree() { return frame->GetViewContainer().GetBar()->ThemeTree(); }
  // Tree nodes carry the folder's id as their data. The result is null when no node has it.
  HTREEITEM Node(long folder) { return Tree()->SearchItemByData(folder, true); }
  // The themes filed in the folder, by name.
  std::set<std::u16string> Filed(long folder) {
    // A set makes the order irrelevant but would hide a theme filed twice in one folder; Shortcuts
    // does the counting.
    std::set<std::u16string> names;
    MThemeEnumPtr themes = GetManager()->FindThemesViaShortCut(folder);
    while (themes.get() && themes->MoveNext()) names.insert(themes->GetCurrent()->GetName().Str());
    return names;
  }
  long Shortcuts(const CString& name) {
    // A theme's shortcut is an article of type 28 that refers to the theme by name.
    return Count(u"SELECT Count(*) FROM Article WHERE ArtType=28 AND ArtReference='" + name + u"'");
  }

  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::ScopedMessageBoxService useBoxes{&boxes};
  HWND mainWnd = nullptr;
  std::unique_ptr<CManagerFrame> frame;
  long alpha = 0, beta = 0, projects = 0, archive = 0, old = 0;
};

TEST_F(ThemeTree, WithoutATreeThemeThePageShowsNoTreeButItsTypesWork) {
  // With no tree theme the control still exists, but it is hidden and has no root.
  CManagerViewContainer& view = OpenFrame(0);
  ASSERT_NE(Tree(), nullptr);
  EXPECT_FALSE(IsWindowVisible(Tree()->m_hWnd));
  EXPECT_EQ(Tree()->GetRootNode(), nullptr);
  HWND page = view.GetBar()->GetContentWnd();
  SendMessageW(page, WM_COMMAND, MAKEWPARAM(1364, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(page, 1364)));
  EXPECT_EQ(view.GetCurrentViewId(), CManagerViewContainer::kThemesView);
  // Find gives -1 for text not found. The button click must have opened the themes list with a
  // query for favourites.
  EXPECT_NE(view.CurrentView()->GetParams().GetValue(u"FindXML").Find(u"<Favorite>1</Favorite>"), -1);
}

TEST_F(ThemeTree, AFolderChosenByMouseOpensAtOnceByKeyboardAfterARest) {
  CManagerViewContainer& view = OpenFrame(theme);
  CThemeTreeCtrl* tree = Tree();
  ASSERT_NE(tree, nullptr);
  EXPECT_TRUE(IsWindowVisible(tree->m_hWnd));
  ASSERT_NE(tree->GetRootNode(), nullptr);
  CString root;
  tree->GetItemText(tree->GetRootNode(), root);
  EXPECT_EQ(root, CString(u"Themes"));  // the second text of string 32795, the client's toolbar text too
  ASSERT_NE(Node(projects), nullptr);
  ASSERT_NE(Node(old), nullptr);

  // The checks follow without handling messages in between, so the choice has to open the list
  // within this call.
  tree->SelectItem(Node(projects));  // as a click does
  EXPECT_EQ(view.GetCurrentViewId(), CThemeShortcutsWnd::kViewId);
  EXPECT_EQ(view.CurrentView()->GetParams().GetValueL(u"FldId"), projects);

  // The arrow keys move the selection; the list follows once the keys rest.
  SetFocus(tree->m_hWnd);
  EXPECT_EQ(GetFocus(), tree->m_hWnd);
  SendMessageW(tree->m_hWnd, WM_KEYDOWN, VK_UP, 0);  // Projects comes last
  EXPECT_EQ(GetFocus(), tree->m_hWnd) << "the keyboard stays in the tree";
  // Read from the tree, so the test need not know which folder lies above Projects.
  const long chosen = static_cast<long>(tree->GetItemData(tree->GetSelectedItem()));
  // If the key had not moved the selection, the "not yet" check below would hold for the wrong
  // reason.
  ASSERT_NE(chosen, projects);
  EXPECT_EQ(view.CurrentView()->GetParams().GetValueL(u"FldId"), projects) << "not yet";
  // Messages are handled until the delayed change arrives, with 3000 as the limit of the wait.
  EXPECT_TRUE(PumpUiUntil([&] { return view.CurrentView()->GetParams().GetValueL(u"FldId") == chosen; }, 3000));

  // The root runs the page's type: the themes list.
  tree->SelectItem(tree->GetRootNode());
  EXPECT_TRUE(PumpUiUntil([&] { return view.GetCurrentViewId() == CManagerViewContainer::kThemesView; }, 3000));
}

TEST_F(ThemeTree, DroppedThemesAreFiledMovedOrFiledTwice) {
  OpenFrame(theme);
  CThemeTreeCtrl* tree = Tree();
  ASSERT_NE(tree, nullptr);
  // The casts match the unsigned result, as the DROPEFFECT constants are plain ints.
  EXPECT_EQ(tree->DropEffect(tree->GetRootNode(), 0), static_cast<DWORD>(DROPEFFECT_NONE)) << "not on the root";
  EXPECT_EQ(tree->DropEffect(Node(projects), 0), static_cast<DWORD>(DROPEFFECT_MOVE));
  EXPECT_EQ(tree->DropEffect(Node(projects), MK_CONTROL), static_cast<DWORD>(DROPEFFECT_COPY));
  // The steps build on one another, so their order matters. Alpha is in Projects after the first,
  // in Projects and Archive after the copy, and in Old alone after the move; Beta stays in
  // Projects throughout.
  struct Step {
    const char* what;
    long folder;
    bool copy;
    std::set<std::u16string> projects, archive, old;
  } steps[] = {
      {"new shortcuts", projects, false, {u"Alpha", u"Beta"}, {}, {}},
      {"Ctrl: Alpha filed a second time", archive, true, {u"Alpha", u"Beta"}, {u"Alpha"}, {}},
      {"a move takes Alpha out of every folder", old, false, {u"Beta"}, {}, {u"Alpha"}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    // Both themes are dropped in the first step, Alpha alone in the others.
    const std::vector<long> themes = s.folder == projects ? std::vector<long>{alpha, beta} : std::vector<long>{alpha};
    ASSERT_TRUE(tree->DropThemes(Node(s.folder), themes, s.copy));
    EXPECT_EQ(Filed(projects), s.projects);
    EXPECT_EQ(Filed(archive), s.archive);
    EXPECT_EQ(Filed(old), s.old);
    // Filing Alpha in a second folder must reuse its shortcut: the count stays 1 even while two
    // folders list it.
    EXPECT_EQ(Shortcuts(u"Alpha"), 1) << "one shortcut, filed where it belongs";
  }
}

TEST_F(ThemeTree, FoldersOfThemesWithNewItemsAreBoldAndExpansionsAreKept) {
  // Setting 12 of a theme holds its new-items caption; any text there makes the theme's folder
  // bold.
  GetManager()->PutThemeSetting(alpha, 12, CString(u"3 new"));
  CManagerViewContainer& view = OpenFrame(theme);
  CThemeTreeCtrl* tree = Tree();
  ASSERT_NE(tree, nullptr);
  ASSERT_TRUE(tree->DropThemes(Node(projects), {alpha}, false));
  ASSERT_TRUE(tree->DropThemes(Node(archive), {beta}, false));
  struct Step {
    const char16_t* caption;  // Alpha's new-items caption
    bool projectsBold;
  } steps[] = {{u"3 new", true}, {u"", false}, {u"1 new", true}};
  // On, off and on again, so that the refresh is seen both to set the bold state and to take it
  // away.
  for (const Step& s : steps) {
    SCOPED_TRACE(CString(s.caption).ToUtf8());
    GetManager()->PutThemeSetting(alpha, 12, CString(s.caption));
    // The hint names Alpha alone, and from that the tree has to find the folder it is filed in.
    MRefreshHint hint(MRefreshHint::StateChanged, alpha, entTheme);
    view.Refresh(hint);
    EXPECT_EQ(tree->IsBold(Node(projects)), s.projectsBold);
    EXPECT_FALSE(tree->IsBold(Node(archive))) << "Beta has no new items";
  }

  // The user's expansion is stored on the folder.
  tree->Expand(Node(archive), TVE_EXPAND);
  // Lets pending messages through before the stored value is read.
  PumpUi();
  // The articles are read from the manager's current theme, so the tree's theme has to be logged
  // in.
  GetManager()->Login(theme, false);
  MArticleEx folder;
  ASSERT_TRUE(GetManager()->GetArticles(queryFolders)->Read(archive, folder));
  // The fallback is 0, so a 1 can come just from a stored value.
  EXPECT_EQ(folder.GetValueL(CThemeTreeCtrl::kPropExpanded, 0), 1);
}

}  // namespace
}  // namespace kel::test
