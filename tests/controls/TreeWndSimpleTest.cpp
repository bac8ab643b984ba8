// The tree-view helpers and the lazily loaded folder tree over a real database, in a
// parent that reflects the tree's notifications back to it.
#include <gtest/gtest.h>

#include "kelmirshare/controls/trees/TreeWndSimple.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "tests/datamanager/DataManTestUtil.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// The control reports to its parent window alone, so without this reflection handlers inside the
// tree class would not receive its notifications.
class SimpleTreeParent : public ATL::CWindowImpl<SimpleTreeParent> {
 public:
  // Differs from the window class name in the other tree test, so both can be registered in one
  // process.
  DECLARE_WND_CLASS_EX(u"KelFolderTreeParent", 0, -1)
  BEGIN_MSG_MAP(SimpleTreeParent)
    REFLECT_NOTIFICATIONS()
  END_MSG_MAP()
};

// A tree that can refuse every article.
class SimpleTestTree : public MTreeWndSimple {
 public:
  using MTreeWndSimple::MTreeWndSimple;
  // Looked up on every call, so a test can load the top level first and start refusing articles
  // before a branch is expanded.
  bool refuseAll = false;
  bool IsNeedBeShowed(const MArticleEx& a) const override { return !refuseAll; }
};

// The tree keeps a pointer to man and is declared after it, so it is destroyed first. The folders
// form A with A1 and A2, A11 below A1, and B without children.
struct FolderTree : ::testing::Test {
  std::string path = NewDatabaseFile("tree");
  MManagerEx man;
  SimpleTreeParent parent;
  SimpleTestTree tree{&man};
  long a = 0, a1 = 0, a2 = 0, a11 = 0, b = 0;

  void SetUp() override {
    man.Open(CString::FromUtf8(path));
    man.Login(AddThemeRow(*man.GetDatabase()->GetDatabase(), u"Team"), false);
    // Created out of title order, B before A and A2 before A1, so a sorted result cannot come from
    // the order of insertion.
    b = Folder(u"B");
    a = Folder(u"A");
    a2 = Folder(u"A2", a);
    a1 = Folder(u"A1", a);
    a11 = Folder(u"A11", a1);
    RECT rc{0, 0, 300, 400};
    ASSERT_NE(parent.Create(nullptr, rc, u"parent", WS_OVERLAPPEDWINDOW), nullptr);
    RECT inner{0, 0, 280, 380};
    ASSERT_NE(tree.Create(parent, inner, nullptr, TVS_HASBUTTONS), nullptr);
  }
  void TearDown() override {
    if (tree.IsWindow()) tree.DestroyWindow();
    parent.DestroyWindow();
  }
  // Update stores the folder before Add links it below the given parent; 0 means the top level.
  long Folder(const CString& title, long under = 0) {
    MArticleExPtr f = man.GetArticles(queryFolders)->New();
    f->SetTitleUser(title);
    f->Update();
    MArticleCol(&man, queryFolders, under).Add(*f);
    return f->GetID();
  }
  // Lists the titles of the nodes already loaded, in display order, without expanding anything.
  // TVI_ROOT is a pseudo handle and not a real item, so the top level starts from GetRootItem
  // instead of GetChildItem.
  std::vector<CString> Children(HTREEITEM node) {
    std::vector<CString> texts;
    for (HTREEITEM c = node == TVI_ROOT ? tree.GetRootItem() : tree.GetChildItem(node); c; c = tree.GetNextSiblingItem(c)) {
      CString text;
      tree.GetItemText(c, text);
      texts.push_back(text);
    }
    return texts;
  }
  bool Expanded(HTREEITEM node) { return (tree.GetItemState(node, TVIS_EXPANDED) & TVIS_EXPANDED) != 0; }
};

TEST_F(FolderTree, TopLevelFirstChildrenOnExpansionSortedByTitle) {
  tree.Refresh();
  EXPECT_EQ(Children(TVI_ROOT), (std::vector<CString>{u"A", u"B"}));
  HTREEITEM na = tree.SearchItemByData(a, false);
  HTREEITEM nb = tree.SearchItemByData(b, false);
  ASSERT_TRUE(na && nb);
  // The button flag is known before any child node exists: A has the flag while IsHasChild is
  // still false. That is what lets a branch load on expansion.
  EXPECT_TRUE(tree.GetChildFlag(na));
  EXPECT_FALSE(tree.GetChildFlag(nb)) << "a folder without sub-folders has no button";
  EXPECT_FALSE(tree.IsHasChild(na)) << "nothing loaded yet";
  tree.Expand(na, TVE_EXPAND);
  EXPECT_EQ(Children(na), (std::vector<CString>{u"A1", u"A2"}));
  EXPECT_TRUE(tree.IsExpandedOnce(na));
  // The pseudo root is accepted and simply has no flag; with nothing selected, the selected id is
  // -1.
  EXPECT_FALSE(tree.GetChildFlag(TVI_ROOT));
  EXPECT_EQ(tree.GetSelectedItemId(), -1);
}

TEST_F(FolderTree, AnExpandingSearchLoadsCollapsedAncestorsAndLeavesThemCollapsed) {
  tree.Refresh();
  // With false, the search covers loaded nodes alone, so an existing folder below a closed branch
  // is not found.
  EXPECT_EQ(tree.SearchItemByData(a11, false), nullptr);
  // With true, the search loads A and then A1 to reach A11. Both count as expanded once
  // afterwards, yet neither is shown open, and redrawing is on again.
  HTREEITEM found = tree.SearchItemByData(a11, true);
  ASSERT_NE(found, nullptr);
  HTREEITEM na1 = tree.GetParentItem(found);
  HTREEITEM na = tree.GetParentItem(na1);
  EXPECT_EQ(tree.GetData(na), a);
  EXPECT_TRUE(tree.IsExpandedOnce(na));
  EXPECT_FALSE(Expanded(na));
  EXPECT_FALSE(Expanded(na1));
  EXPECT_TRUE(tree.IsRedraw());

  std::vector<HTREEITEM> nodes;
  // The results line up with the ids asked for: nodes[0] belongs to b, nodes[1] to a2, and the
  // unknown 999 leaves a null in nodes[2]. The return value counts the hits, here 2 of 3.
  EXPECT_EQ(tree.SearchItemByData({b, a2, 999}, nodes, false), 2u);
  EXPECT_EQ(tree.GetData(nodes[0]), b);
  EXPECT_EQ(nodes[2], nullptr);
  EXPECT_TRUE(tree.SelectFolder(a11));
  EXPECT_EQ(tree.GetSelectedItemId(), a11);
}

TEST_F(FolderTree, AStoredExpandedStateExpandsTheFolderAsItAppears) {
  MArticleExPtr folder = man.GetArticles(queryFolders)->New();
  ASSERT_TRUE(man.GetArticles(queryFolders)->Read(a, *folder));
  // Stored before Refresh, because the state is applied while the node is being inserted. No
  // Expand call follows, so the open branch comes from this value.
  folder->PutValue(MTreeWndSimple::kPropExpanded, 1L);
  folder->Update();
  tree.Refresh();
  HTREEITEM na = tree.SearchItemByData(a, false);
  EXPECT_TRUE(Expanded(na));
  EXPECT_EQ(Children(na), (std::vector<CString>{u"A1", u"A2"}));
}

TEST_F(FolderTree, ANodeWhoseChildrenAreAllRefusedLosesItsButton) {
  tree.Refresh();
  HTREEITEM na = tree.SearchItemByData(a, false);
  // Set after Refresh, so A itself is shown with its button. Expanding it then offers A1 and A2,
  // both are refused, and the flag has to be withdrawn.
  tree.refuseAll = true;
  tree.Expand(na, TVE_EXPAND);
  EXPECT_FALSE(tree.GetChildFlag(na));
  EXPECT_FALSE(tree.IsHasChild(na));
}

TEST_F(FolderTree, MovingOntoANeverExpandedFolderReloadsItAndSelectsTheMovedNode) {
  tree.Refresh();
  HTREEITEM nb = tree.SearchItemByData(b, false);
  // The expanding search loads A's children so that A2 has a node to move, while B stays
  // unexpanded and without children.
  HTREEITEM na2 = tree.SearchItemByData(a2, true);
  ASSERT_TRUE(nb && na2);
  // The move itself, as the folder tree makes it: A2 now lies below B.
  MArticleExPtr moved = man.GetArticles(queryFolders)->New();
  ASSERT_TRUE(man.GetArticles(queryFolders)->Read(a2, *moved));
  CString sql;
  // The database has to change before MoveItem: B is reloaded from the stored relations, and with
  // the old row it would come up without A2.
  sql.Format(u"UPDATE Relation SET ArtID1=%d WHERE ArtID2=%d AND RelType=1", static_cast<int>(b), static_cast<int>(a2));
  man.GetDatabase()->GetDatabase()->Execute(sql);
  tree.MoveItem(na2, nb);
  EXPECT_EQ(Children(nb), (std::vector<CString>{u"A2"}));
  EXPECT_EQ(tree.GetSelectedItemId(), a2);
  EXPECT_EQ(Children(tree.SearchItemByData(a, false)), (std::vector<CString>{u"A1"}));
}

TEST_F(FolderTree, CheckBoxesOfABranch) {
  tree.Refresh();
  HTREEITEM na = tree.SearchItemByData(a, false);
  tree.Expand(na, TVE_EXPAND);
  HTREEITEM na1 = tree.SearchItemByData(a1, false);
  HTREEITEM na2 = tree.SearchItemByData(a2, false);
  // Hiding puts the boxes below A at state 0. A2 is then set to 2 by hand, so showing them again
  // meets both cases: A1 goes from 0 to 1, A2 stays at 2.
  tree.HideCheckSubTree(na);
  tree.SetStateImage(na2, 2);
  tree.ShowCheckSubTree(na);
  EXPECT_EQ(tree.StateImage(na1), 1) << "a hidden box becomes unchecked";
  EXPECT_EQ(tree.StateImage(na2), 2) << "a shown box keeps its state";
  EXPECT_EQ(tree.StateImage(na), 0) << "the node itself is left alone";
  tree.SetStateImage(na, 2);
  std::vector<long> checked;
  // Collects the ids of nodes in state 2, the node A included. The list is replaced, not extended:
  // the second call below reuses the vector with two ids in it and ends with one.
  tree.GetChecks(checked);
  EXPECT_EQ(checked, (std::vector<long>{a, a2}));
  // Unchecks the nodes below A and leaves A's own box, so a remains in the list.
  tree.EmptyCheckSubTree(na);
  tree.GetChecks(checked);
  EXPECT_EQ(checked, (std::vector<long>{a}));
  // Both children go in one call, which leaves A empty and makes it drop its button.
  tree.RefreshDelete(std::vector<long>{a1, a2});
  EXPECT_FALSE(tree.GetChildFlag(na)) << "the parent left without children loses its button";
}

}  // namespace
}  // namespace kel::test
