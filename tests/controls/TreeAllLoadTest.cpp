// The fully loaded folder tree with check boxes over a real database: the root node,
// stored expanded folders, query folders left out, automatic sub-tree boxes, the
// picked folders as GUIDs (loaded branches, lists with blanks after the commas, tree
// order), new folders, and a parent cycle that must not make loading run on.
#include <gtest/gtest.h>

#include "kelmirshare/controls/trees/TreeAllLoad.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "tests/controls/FolderFixture.h"
#include "tests/datamanager/DataManTestUtil.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// Builds a small folder hierarchy in a new database, shows it in a tree below a parent window that
// reflects notifications, and checks which nodes get loaded, expanded and checked. The tree reads
// stored expansion and filing when it is initialized, so tests prepare those in the database
// before calling Make. Later changes reach it through RefreshUpdate. Whether a node exists is
// itself a result, since branches that were not expanded stay unloaded.
class AllLoadParent : public ATL::CWindowImpl<AllLoadParent> {
 public:
  DECLARE_WND_CLASS_EX(u"KelAllLoadTreeParent", 0, -1)
  BEGIN_MSG_MAP(AllLoadParent)
    REFLECT_NOTIFICATIONS()
  END_MSG_MAP()
};

// A holds A1, which holds A11, and B stands beside A at the top level.
struct AllLoadTree : ::testing::Test {
  std::string path = NewDatabaseFile("allload");
  MManagerEx man;
  AllLoadParent parent;
  std::unique_ptr<CTreeAllLoadBase> tree;
  long a = 0, a1 = 0, a11 = 0, b = 0;

  void SetUp() override {
    man.Open(CString::FromUtf8(path));
    man.Login(AddThemeRow(*man.GetDatabase()->GetDatabase(), u"Team"), false);
    a = Folder(u"A");
    a1 = Folder(u"A1", a);
    a11 = Folder(u"A11", a1);
    b = Folder(u"B");
    RECT rc{0, 0, 300, 400};
    ASSERT_NE(parent.Create(nullptr, rc, u"parent", WS_OVERLAPPEDWINDOW), nullptr);
  }
  void TearDown() override {
    // The window is destroyed before the object that handles its messages, and before the parent.
    // A test that failed before Make has no tree at all, hence the check.
    if (tree && tree->IsWindow()) tree->DestroyWindow();
    tree.reset();
    parent.DestroyWindow();
  }
  CTreeAllLoadBase& Make(long type) {
    tree = std::make_unique<CTreeAllLoadBase>(man, type);
    RECT inner{0, 0, 280, 380};
    // The check box style follows the lowest bit of the type, so the window and the tree's own
    // mode agree.
    EXPECT_NE(tree->Create(parent, inner, nullptr, TVS_HASBUTTONS | (type & 1 ? TVS_CHECKBOXES : 0)), nullptr);
    tree->Init();
    return *tree;
  }
  long Folder(const CString& title, long under = 0) { return AddFolder(man, title, under); }
  void AlsoBelow(long folder, long parentId) { FileAlsoBelow(man, folder, parentId); }
  void StoreExpanded(long id) {
    MArticleEx folder;
    man.GetArticles(queryFolders)->Read(id, folder);
    folder.PutValue(CTreeAllLoadBase::kPropExpanded, 1L);
    // PutValue alone changes the article in memory; UpdateProps is what stores the property for
    // the tree to find.
    folder.UpdateProps();
  }
  CString Guid(long id) {
    MArticleEx folder;
    man.GetArticles(queryFolders)->Read(id, folder);
    return folder.GetModifyInfo()->GetGUIDStr();
  }
  // Without load only nodes already in the tree are found, so a null result proves that a branch
  // was not loaded. With load the branches on the way are filled first.
  HTREEITEM Node(long id, bool load = false) { return tree->SearchItemByData(id, load); }
  bool Expanded(HTREEITEM node) { return (tree->GetItemState(node, TVIS_EXPANDED) & TVIS_EXPANDED) != 0; }
  // Counts loaded nodes at all depths below the given one; the default starts from the top and
  // includes the root node.
  int Count(HTREEITEM node = TVI_ROOT) {
    int n = 0;
    for (HTREEITEM c = node == TVI_ROOT ? tree->GetRootItem() : tree->GetChildItem(node); c; c = tree->GetNextSiblingItem(c))
      n += 1 + Count(c);
    return n;
  }
};

TEST_F(AllLoadTree, TheRootCannotBeCollapsedAndStoredExpandedFoldersComeUpExpanded) {
  StoreExpanded(a);
  CTreeAllLoadBase& t = Make(CTreeAllLoadBase::tChecks);
  HTREEITEM root = t.GetRootNode();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(t.GetData(root), -1);
  EXPECT_TRUE(t.IsHideCheck(root));
  EXPECT_TRUE(Expanded(root));
  t.SelectItem(root);
  // The left arrow collapses an expanded selected item in a tree view, so the key takes the same
  // route as a user's collapse.
  t.SendMessage(WM_KEYDOWN, VK_LEFT, 0);  // the user collapses it
  EXPECT_TRUE(Expanded(root)) << "refused";
  ASSERT_NE(Node(a1), nullptr) << "A was stored expanded, so A1 is loaded";
  EXPECT_TRUE(Expanded(Node(a)));
  EXPECT_EQ(Node(a11), nullptr) << "A1 was not stored expanded";
  EXPECT_EQ(t.GetParentItem(Node(b)), root);
}

TEST_F(AllLoadTree, PickedFoldersGoInAndOutAsGuidsInTreeOrder) {
  CTreeAllLoadBase& t = Make(CTreeAllLoadBase::tChecks);
  EXPECT_EQ(t.GetSelectedGUID(), CString()) << "nothing checked";
  // B is named before A11, and the blanks after the commas differ, so neither order nor spacing of
  // the input may affect the result.
  t.ShowSelectedGUID(Guid(b) + u", " + Guid(a11) + u",  " + u"{00000000-0000-0000-0000-000000000000}");
  ASSERT_NE(Node(a11), nullptr) << "the branch of A11 was loaded";
  // State image 2 is a checked box, 1 an unchecked one.
  EXPECT_EQ(t.StateImage(Node(a11)), 2);
  EXPECT_EQ(t.StateImage(Node(b)), 2) << "the item after \", \" matches too";
  EXPECT_EQ(t.GetSelectedGUID(), Guid(a11) + u", " + Guid(b)) << "in tree order";

  // A checked folder deleted meanwhile is left out; the rest stays.
  CString sql;
  sql.Format(u"DELETE FROM Article WHERE ArtID=%d", static_cast<int>(a11));
  // The row is removed behind the tree's back: the checked node stays, so the list must be
  // compared with the database when it is read.
  man.GetDatabase()->GetDatabase()->Execute(sql);
  EXPECT_EQ(t.GetSelectedGUID(), Guid(b));
}

TEST_F(AllLoadTree, CheckingAFolderHidesTheBoxesBelowItAndUncheckingShowsThem) {
  CTreeAllLoadBase& t = Make(CTreeAllLoadBase::tChecks | CTreeAllLoadBase::tAutoSubChecks);
  // A must be expanded before A1, because Node finds A1 only once A's children are loaded.
  t.Expand(Node(a), TVE_EXPAND);
  t.Expand(Node(a1), TVE_EXPAND);
  t.SetStateImage(Node(a), 1);
  t.SetStateImage(Node(a1), 1);
  t.SetStateImage(Node(a11), 1);
  RECT rc{};
  // TRUE asks for the label's rectangle alone, whose left edge is the starting point for finding
  // the box.
  t.GetItemRect(Node(a), &rc, TRUE);
  // The state icon lies left of the item's image and its label.
  int image = 0, height = 0;
  if (auto normal = reinterpret_cast<HIMAGELIST>(t.SendMessage(TVM_GETIMAGELIST, TVSIL_NORMAL, 0)))
    ImageList_GetIconSize(normal, &image, &height);
  // With an icon 16 wide and a label starting at 60, the point lies at x = 36, within the state
  // icon. The cursor is really moved there because NM_CLICK carries no position.
  POINT box{rc.left - image - 8, (rc.top + rc.bottom) / 2};
  ::ClientToScreen(t.m_hWnd, &box);
  ::SetCursorPos(box.x, box.y);
  NMHDR click{t.m_hWnd, 0, static_cast<UINT>(NM_CLICK)};
  // The control sends NM_CLICK before it toggles the box. A is still unchecked here, so the click
  // means it is about to be checked and the boxes below disappear.
  t.SendMessage(OCM__BASE + WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&click));
  EXPECT_TRUE(t.IsHideCheck(Node(a1)));
  EXPECT_TRUE(t.IsHideCheck(Node(a11)));
  // The sent notification toggles nothing by itself, so the checked state is set by hand before
  // the click that unchecks it.
  t.SetStateImage(Node(a), 2);
  t.SendMessage(OCM__BASE + WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&click));
  EXPECT_EQ(t.StateImage(Node(a1)), 1);
  EXPECT_EQ(t.StateImage(Node(a11)), 1);
}

TEST_F(AllLoadTree, NewFoldersAppearBelowTheirParentAlsoAtTheTopLevel) {
  CTreeAllLoadBase& t = Make(CTreeAllLoadBase::tChecks);
  const long top = Folder(u"C");
  t.RefreshUpdate(top);
  ASSERT_NE(Node(top), nullptr);
  EXPECT_EQ(t.GetParentItem(Node(top)), t.GetRootNode());
  const long below = Folder(u"A12", a1);
  t.RefreshUpdate(below);
  EXPECT_EQ(Node(below), nullptr) << "A1 was never expanded";
  // The new folder has no node yet, but A1 must show that it has children, or the user could not
  // expand it.
  EXPECT_TRUE(t.GetChildFlag(Node(a1, true)));
}

TEST_F(AllLoadTree, AParentCycleEndsAndAFolderFiledTwiceShowsUnderBoth) {
  AlsoBelow(a1, b);   // A1 filed twice
  AlsoBelow(a, a11);  // and A below its own sub-folder
  // With every folder stored as expanded, loading follows the cycle as far as it is allowed to.
  // Without this the tree would stop at collapsed nodes and never meet it.
  for (long id : {a, a1, a11, b}) StoreExpanded(id);
  CTreeAllLoadBase& t = Make(CTreeAllLoadBase::tChecks);
  // Root, A, A1, A11 (A not again), B, A1, A11, and A below that A11 once (not on
  // that path), whose A1 is on the path.
  EXPECT_LE(Count(), 20);
  int underB = 0;
  for (HTREEITEM c = t.GetChildItem(Node(b)); c; c = t.GetNextSiblingItem(c)) underB += t.GetData(c) == a1 ? 1 : 0;
  EXPECT_EQ(underB, 1);
  HTREEITEM first = Node(a11);
  ASSERT_NE(first, nullptr);
  // A already lies on the path from the root to this A11, so it may not appear again below it.
  for (HTREEITEM c = t.GetChildItem(first); c; c = t.GetNextSiblingItem(c)) EXPECT_NE(t.GetData(c), a);
}

}  // namespace
}  // namespace kel::test
