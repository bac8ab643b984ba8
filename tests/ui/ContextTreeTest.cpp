// The article context tree over a real database: the parent chains of an article
// filed twice, a parent cycle, the shown article's related articles and categories,
// delayed refills and keyboard selections, and context menus.
#include <gtest/gtest.h>

#include "kelmirshare/controls/trees/ContextTree.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Category.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "tests/controls/FolderFixture.h"
#include "tests/datamanager/DataManTestUtil.h"
#include "tests/support/RecordingMenuService.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// Builds a small folder hierarchy in a new database, puts the tree control in a parent window and
// checks the nodes it makes. SetUp creates folder A with sub-folder A1, folder B, and a note filed
// in both A1 and B. Tests may add links or categories, then call Fill, which names the article to
// show and sends the fill timer's message itself. Node data holds an article id or a negated
// category id, and the helpers search by that value. Selections and opens come back through
// overridden callbacks into vectors.
class ContextParent : public ATL::CWindowImpl<ContextParent> {
 public:
  DECLARE_WND_CLASS_EX(u"KelContextTreeParent", 0, -1)
  BEGIN_MSG_MAP(ContextParent)
    REFLECT_NOTIFICATIONS()
  END_MSG_MAP()
};

class TestContextTree : public MTreeContextImpl {
 public:
  using MTreeContextImpl::MTreeContextImpl;
  // Kept in call order with repeats, so a test can tell one notification from two.
  std::vector<long> selected, opened;
  void OnSelect(long id) override { selected.push_back(id); }
  void OnOpen(long id) override { opened.push_back(id); }
};

struct ContextTree : ::testing::Test {
  std::string path = NewDatabaseFile("contexttree");
  MManagerEx man;
  ContextParent parent;
  // Built from man, so it must stay declared after it: members are destroyed in reverse order, and
  // the manager then outlives the tree.
  TestContextTree tree{man};
  long a = 0, b = 0, a1 = 0, note = 0;

  void SetUp() override {
    man.Open(CString::FromUtf8(path));
    // The theme row goes in after Open and before Login, because Login takes the id of that row.
    man.Login(AddThemeRow(*man.GetDatabase()->GetDatabase(), u"Team"), false);
    a = Folder(u"A");
    a1 = Folder(u"A1", a);
    b = Folder(u"B");
    note = Comment(u"Note", a1);
    MArticleCol(&man, queryComments, b).Add(*man.GetArticles(queryAll)->Read(note));  // filed twice
    RECT rc{0, 0, 300, 400};
    ASSERT_NE(parent.Create(nullptr, rc, u"parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE), nullptr);
    RECT inner{0, 0, 280, 380};
    ASSERT_NE(tree.Create(parent, inner, nullptr, TVS_HASBUTTONS), nullptr);
  }
  // Runs even when an assertion ended SetUp early, hence the check for a tree window. The child
  // goes before its parent.
  void TearDown() override {
    if (tree.IsWindow()) tree.DestroyWindow();
    parent.DestroyWindow();
  }
  long Folder(const CString& title, long under = 0) { return AddFolder(man, title, under); }
  long Comment(const CString& title, long under) {
    MArticleExPtr c = man.GetArticles(queryComments)->New();
    c->SetTitleUser(title);
    c->Update();
    MArticleCol(&man, queryComments, under).Add(*c);
    return c->GetID();
  }
  void AlsoBelow(long article, long parentId) { FileAlsoBelow(man, article, parentId); }
  // Show leaves the refill to a timer. Sending WM_TIMER directly runs it before SendMessage
  // returns, so tests need neither a message loop nor a wait.
  void Fill(long id) {
    tree.Show(id);
    tree.SendMessage(WM_TIMER, MTreeContextImpl::kFillTimer, 0);
  }
  // Walks depth first and returns the matching nodes below under, not under itself. TVI_ROOT is no
  // real node, so the top level starts at GetRootItem instead of GetChildItem.
  std::vector<HTREEITEM> NodesOf(long id, HTREEITEM under = TVI_ROOT) {
    std::vector<HTREEITEM> found;
    for (HTREEITEM c = under == TVI_ROOT ? tree.GetRootItem() : tree.GetChildItem(under); c; c = tree.GetNextSiblingItem(c)) {
      if (tree.GetData(c) == id) found.push_back(c);
      auto deeper = NodesOf(id, c);
      found.insert(found.end(), deeper.begin(), deeper.end());
    }
    return found;
  }
  // Counts each node as one plus its descendants: A, A1, note in one chain beside B, note in
  // another gives 5.
  int Count(HTREEITEM under = TVI_ROOT) {
    int n = 0;
    for (HTREEITEM c = under == TVI_ROOT ? tree.GetRootItem() : tree.GetChildItem(under); c; c = tree.GetNextSiblingItem(c))
      n += 1 + Count(c);
    return n;
  }
  // Sends TVN_SELCHANGED in the reflected form the parent would send back, so a test can choose
  // the action code. The control's own selection does not move.
  void Selected(HTREEITEM node, UINT action) {
    NMTREEVIEWW tv{};
    tv.hdr = {tree.m_hWnd, 0, static_cast<UINT>(TVN_SELCHANGEDW)};
    tv.action = action;
    tv.itemNew.hItem = node;
    tv.itemNew.lParam = tree.GetData(node);
    tree.SendMessage(OCM__BASE + WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&tv));
  }
};

TEST_F(ContextTree, AnArticleFiledTwiceShowsUnderBothChains) {
  Fill(note);
  const auto notes = NodesOf(note);
  ASSERT_EQ(notes.size(), 2u);
  // Sorting makes the check independent of which chain comes first. The expected list relies on
  // A1, created before B, having the smaller id.
  std::vector<long> parents{tree.GetData(tree.GetParentItem(notes[0])), tree.GetData(tree.GetParentItem(notes[1]))};
  std::sort(parents.begin(), parents.end());
  EXPECT_EQ(parents, (std::vector<long>{a1, b}));
  ASSERT_EQ(NodesOf(a).size(), 1u);
  EXPECT_EQ(tree.GetParentItem(NodesOf(a)[0]), nullptr) << "A has no parent: the top level";
  EXPECT_TRUE(tree.GetItemState(NodesOf(a)[0], TVIS_EXPANDED) & TVIS_EXPANDED) << "ancestors come up expanded";
  // Id 0 stands for no article: the refill has to remove the old nodes too.
  Fill(0);
  EXPECT_EQ(Count(), 0);
}

TEST_F(ContextTree, AParentCycleEndsWithoutRepeatingChains) {
  // SetUp already put A1 below A, so this link closes the loop A, A1, A.
  AlsoBelow(a, a1);  // A below its own sub-folder
  AlsoBelow(b, a1);
  AlsoBelow(a1, b);  // and a second loop through B
  Fill(note);
  EXPECT_GT(Count(), 0);
  // A loose upper bound, not the exact number of nodes.
  EXPECT_LE(Count(), 40) << "each chain stops where it meets itself";
}

TEST_F(ContextTree, ExpandingTheShownArticleListsRelatedArticlesAndNestedCategories) {
  const long work = [&] {
    MCategoryEx c(&man);
    c.SetName(u"Work");
    c.Update();
    return c.CatID;
  }();
  // Index 0 becomes Code and index 1 Design, both below Work.
  long subs[2] = {};
  for (int i = 0; i < 2; ++i) {
    MCategoryEx c(&man);
    c.SetName(i ? u"Design" : u"Code");
    c.SetParentID(work);
    c.Update();
    subs[i] = c.CatID;
  }
  MCategoryCol categories(&man);
  categories.Initialize(&man, a1);
  // A1 gets the two sub-categories but not Work, so a Work node can only come from following their
  // parent.
  categories.Add(subs[0]);
  categories.Add(subs[1]);
  Fill(a1);
  HTREEITEM shown = NodesOf(a1).at(0);
  ASSERT_FALSE(NodesOf(note, shown).empty()) << "the note filed in A1";
  // Category nodes carry the negated id, which keeps them apart from articles: category 5 would be
  // searched as -5.
  EXPECT_EQ(NodesOf(-work, shown).size(), 1u) << "the shared parent category once";
  EXPECT_EQ(NodesOf(-subs[0], shown).size(), 1u);
  EXPECT_EQ(tree.GetParentItem(NodesOf(-subs[1], shown).at(0)), NodesOf(-work, shown).at(0));
}

TEST_F(ContextTree, KeyboardSelectionsWaitAndClicksSelectAtOnce) {
  Fill(note);
  HTREEITEM first = tree.GetRootItem();
  tree.SelectItem(first);
  ASSERT_EQ(tree.selected.size(), 1u) << "a selection not made with the keyboard counts at once";
  // Drops the entry from SelectItem, so what follows counts the key presses alone.
  tree.selected.clear();
  tree.SendMessage(WM_KEYDOWN, VK_DOWN, 0);
  tree.SendMessage(WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_TRUE(tree.selected.empty()) << "keys wait";
  HTREEITEM now = tree.GetSelectedItem();
  ASSERT_NE(now, first);
  // Stands in for the delay running out. Two key presses must give a single OnSelect, with the
  // node selected at that moment.
  tree.SendMessage(WM_TIMER, MTreeContextImpl::kSelectTimer, 0);
  EXPECT_EQ(tree.selected, (std::vector<long>{tree.GetData(now)})) << "once, for the last key";
  Selected(NodesOf(b).at(0), TVC_BYMOUSE);
  EXPECT_EQ(tree.selected.back(), b);
}

TEST_F(ContextTree, MenusAndCommandsOnlyForArticlesThatAreNotDeleted) {
  RecordingMenuService menus;
  Fill(note);
  tree.SelectItem(NodesOf(a).at(0));
  tree.SendMessage(WM_CONTEXTMENU, 0, MAKELPARAM(10, 10));
  EXPECT_TRUE(menus.shown.empty()) << "no menu id set";
  tree.SetContextMenuID(207);
  tree.SendMessage(WM_CONTEXTMENU, 0, MAKELPARAM(10, 10));
  EXPECT_EQ(menus.shown.size(), 1u);
  tree.SendMessage(WM_COMMAND, MTreeContextImpl::ID_OPEN, 0);
  EXPECT_EQ(tree.opened, (std::vector<long>{a}));

  CString sql;
  // Changes the row behind the manager's back; the refill below is what lets the tree see the
  // article as deleted.
  sql.Format(u"UPDATE Article SET ArtHidden=2 WHERE ArtID=%d", static_cast<int>(a));
  man.GetDatabase()->GetDatabase()->Execute(sql);
  Fill(note);
  ASSERT_TRUE(tree.IsDeleted(a));
  tree.SelectItem(NodesOf(a).at(0));
  tree.SendMessage(WM_CONTEXTMENU, 0, MAKELPARAM(10, 10));
  tree.SendMessage(WM_COMMAND, MTreeContextImpl::ID_OPEN, 0);
  // Still the one menu and the one open from before the deletion: neither message had an effect on
  // the deleted article.
  EXPECT_EQ(menus.shown.size(), 1u);
  EXPECT_EQ(tree.opened.size(), 1u);
  EXPECT_EQ(tree.GetContextMnuItemID(), 0);
}

}  // namespace
}  // namespace kel::test
