// The category tree over a real database, in a parent that reflects the tree's
// notifications: lazy loading, the commands and who may run them, renaming, moving,
// and an article's assignments.
#include <gtest/gtest.h>

#include <set>

#include "kelmirshare/controls/trees/CategoryTree.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/ui/MessageBox.h"
#include "tests/controls/CategoryTreeFixture.h"
#include "tests/controls/HintRecorder.h"
#include "tests/datamanager/DataManTestUtil.h"
#include "tests/support/RecordingMenuService.h"

namespace kel::test {
namespace {

using namespace QelDataMan;
using Category::MTreeCategory;

// Drives the category tree through its commands, notifications and direct calls, and checks the
// result in both the control and the database. Items exist just for loaded branches, so tests
// expand A and A1 before they look for A11, and look items up by id again after a rebuild. Rights
// are tested at each way in, since a menu that greys a command does not stop the command from
// being sent. The assignment tests go through LoadCategories and StoreCategories, with the check
// boxes as the state in between.
TEST_F(CategoryTreeFixture, TheTopLevelLoadsAtOnceAndBranchesWhenExpanded) {
  HTREEITEM top = tree.GetCategoryTop();
  ASSERT_NE(top, nullptr);
  CString caption;
  tree.GetItemText(top, caption);
  EXPECT_EQ(caption, CStringResArray(34237)[1]);
  EXPECT_EQ(ChildTexts(top), (std::vector<CString>{u"A", u"B", u"Shared"}));
  EXPECT_EQ(tree.StateImage(top), 0) << "the top item has no check box";
  // The child flag lets the control offer an expand button while no child item exists yet;
  // expanding then loads A1.
  EXPECT_TRUE(tree.GetChildFlag(Item(a)));
  EXPECT_FALSE(tree.IsHasChild(Item(a))) << "not loaded before it expands";
  tree.Expand(Item(a), TVE_EXPAND);
  EXPECT_EQ(ChildTexts(Item(a)), std::vector<CString>{u"A1"});

  // Passing true rebuilds the tree at once, so the caption and the items below can be read without
  // a LoadData. The fixture adds generic categories alone, so the six states come with the new
  // database.
  tree.SetCatType(ctyDocStates, true);
  tree.GetItemText(tree.GetCategoryTop(), caption);
  EXPECT_EQ(caption, CStringResArray(2213)[1]);
  EXPECT_EQ(ChildTexts(tree.GetCategoryTop()).size(), 6u);
}

TEST_F(CategoryTreeFixture, TheMenuOffersChangesOnlyToAdministrators) {
  tree.SelectItem(Item(a));
  tree.SendMessage(WM_CONTEXTMENU, 0, MAKELPARAM(10, 10));
  ASSERT_EQ(menus.shown.size(), 1u);
  ASSERT_NE(MenuItem(MTreeCategory::kCmdDeleteAll), nullptr);
  EXPECT_FALSE(MenuItem(MTreeCategory::kCmdNew)->grayed);
  EXPECT_FALSE(MenuItem(MTreeCategory::kCmdDelete)->grayed);

  tree.SelectItem(Item(shared));
  tree.SendMessage(WM_CONTEXTMENU, 0, MAKELPARAM(10, 10));
  EXPECT_TRUE(MenuItem(MTreeCategory::kCmdDelete)->grayed) << "a built-in category is not deletable";
  EXPECT_FALSE(MenuItem(MTreeCategory::kCmdProperties)->grayed);

  tree.SetCatType(ctyDocStates, true);
  tree.SendMessage(WM_CONTEXTMENU, 0, MAKELPARAM(10, 10));
  EXPECT_EQ(MenuItem(MTreeCategory::kCmdDeleteAll), nullptr) << "only generic categories";

  // Back to the generic type first, so that the missing "Delete all" below is due to the login and
  // not to the type.
  tree.SetCatType(ctyGeneric, true);
  MakeNonAdmin();
  tree.SelectItem(Item(a));
  tree.SendMessage(WM_CONTEXTMENU, 0, MAKELPARAM(10, 10));
  EXPECT_EQ(MenuItem(MTreeCategory::kCmdDeleteAll), nullptr);
  EXPECT_TRUE(MenuItem(MTreeCategory::kCmdNew)->grayed);
  EXPECT_TRUE(MenuItem(MTreeCategory::kCmdDelete)->grayed);
}

TEST_F(CategoryTreeFixture, DeletingACategoryTakesItsBranchAndTellsTheLists) {
  HintRecorder main;
  MArticleExPtr folder = man.GetArticles(queryFolders)->New();
  folder->SetTitleUser(u"F");
  folder->Update();
  // Assigned to the deepest category, so an empty CatAssign afterwards shows that deleting A
  // cleans up two levels down.
  folder->GetCategories(ctyGeneric)->Add(a11);
  tree.SelectItem(Item(a));
  // The answer has to be waiting before the command is sent, because the confirmation is asked for
  // while it runs.
  boxes.QueueAnswer(IDYES);
  Command(MTreeCategory::kCmdDelete);
  EXPECT_FALSE(Exists(a));
  EXPECT_FALSE(Exists(a11));
  EXPECT_EQ(QueryValue(Db(), u"SELECT Count(*) FROM CatAssign").Long(), 0);
  EXPECT_EQ(Item(a), nullptr);
  // Three categories go, but the lists get a single hint, which names the root of the branch.
  ASSERT_EQ(main.hints.size(), 1u);
  ASSERT_TRUE(main.hints[0].has_value());
  EXPECT_EQ(main.hints[0]->action, MRefreshHint::Deleted);
  EXPECT_EQ(main.hints[0]->GetID(), a);
}

TEST_F(CategoryTreeFixture, BuiltInCategoriesAreNeverDeleted) {
  tree.SelectItem(Item(shared));
  // With a yes waiting, a confirmation shown by mistake would let the deletion go ahead and be
  // noticed.
  boxes.QueueAnswer(IDYES);
  Command(MTreeCategory::kCmdDelete);
  EXPECT_TRUE(Exists(shared));
  EXPECT_TRUE(boxes.Boxes().empty()) << "not even asked";

  boxes.QueueAnswer(IDYES);
  Command(MTreeCategory::kCmdDeleteAll);
  EXPECT_TRUE(Exists(shared));
  EXPECT_FALSE(Exists(a));
  EXPECT_FALSE(Exists(b));
  EXPECT_EQ(ChildTexts(tree.GetCategoryTop()), std::vector<CString>{u"Shared"});
}

TEST_F(CategoryTreeFixture, NonAdministratorsChangeNothing) {
  MakeNonAdmin();
  tree.SelectItem(Item(a));
  boxes.QueueAnswer(IDYES);
  Command(MTreeCategory::kCmdDelete);
  boxes.QueueAnswer(IDYES);
  Command(MTreeCategory::kCmdDeleteAll);
  EXPECT_TRUE(Exists(a));
  EXPECT_TRUE(Exists(b));
  EXPECT_TRUE(boxes.Boxes().empty());
  // Nonzero keeps the edit from starting. The next line sends the end of an edit anyway, and 0
  // there rejects the new text.
  EXPECT_NE(Notify(TVN_BEGINLABELEDITW, Item(a)), 0) << "renaming in place needs an administrator";
  EXPECT_EQ(Notify(TVN_ENDLABELEDITW, Item(a), u"Z"), 0);
  NMTREEVIEWW drag{};
  drag.hdr.hwndFrom = tree.m_hWnd;
  drag.hdr.code = TVN_BEGINDRAGW;
  drag.itemNew.hItem = Item(a);
  tree.SendMessage(OCM__BASE + WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&drag));
  EXPECT_FALSE(tree.IsDragging()) << "no drag for them";
  // Starts the drag by a direct call, past the notification that was refused above, so DropOn has
  // to check the rights itself.
  tree.BeginDrag(Item(a));
  EXPECT_FALSE(tree.DropOn(Item(b))) << "nor a move by other means";
  EXPECT_EQ(ParentOf(a), 0);
}

TEST_F(CategoryTreeFixture, RenamingInPlaceTrimsAndRefusesBlanks) {
  EXPECT_NE(Notify(TVN_BEGINLABELEDITW, tree.GetCategoryTop()), 0) << "the top item keeps its caption";
  EXPECT_EQ(Notify(TVN_BEGINLABELEDITW, Item(a)), 0);
  // Blanks trim to nothing: the user gets one message, 0 rejects the text and the stored name
  // stays A.
  EXPECT_EQ(Notify(TVN_ENDLABELEDITW, Item(a), u"   "), 0);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(CString(boxes.Boxes()[0].text.c_str()), CStringResource(1014));
  EXPECT_EQ(man.GetCategories(ctyGeneric)->Read(a)->GetName(), CString(u"A"));
  // The text is accepted, and the name is stored without the blanks around it.
  EXPECT_NE(Notify(TVN_ENDLABELEDITW, Item(a), u"  Alpha "), 0);
  EXPECT_EQ(man.GetCategories(ctyGeneric)->Read(a)->GetName(), CString(u"Alpha"));
  EXPECT_NE(Notify(TVN_ENDLABELEDITW, Item(a), nullptr), 0) << "a cancelled edit";
}

TEST_F(CategoryTreeFixture, DropsOnItselfItsBranchOrItsParentAreRefused) {
  // A1 and A11 have no items until their parents are expanded, and IsCanDrop would be given null
  // instead.
  tree.Expand(Item(a), TVE_EXPAND);
  tree.Expand(Item(a1), TVE_EXPAND);
  tree.BeginDrag(Item(a1));
  EXPECT_FALSE(tree.IsCanDrop(Item(a1)));
  // A11 lies below A1, so this move would close a loop of parents. A is refused because it is A1's
  // parent already, and the move would change nothing.
  EXPECT_FALSE(tree.IsCanDrop(Item(a11)));
  EXPECT_FALSE(tree.IsCanDrop(Item(a)));
  EXPECT_FALSE(tree.IsCanDrop(nullptr));
  EXPECT_TRUE(tree.IsCanDrop(Item(b)));
  EXPECT_TRUE(tree.IsCanDrop(tree.GetCategoryTop()));
  // A refused drop ends the drag as well, which is why the next attempt has to begin a new one.
  EXPECT_FALSE(tree.DropOn(Item(a11)));
  EXPECT_EQ(ParentOf(a1), a);
  EXPECT_FALSE(tree.IsDragging());

  tree.BeginDrag(Item(a1));
  // The top item is no category itself; dropping there stores 0 as the parent.
  EXPECT_TRUE(tree.DropOn(tree.GetCategoryTop()));
  EXPECT_EQ(ParentOf(a1), 0) << "on the top item: a top-level category";
  EXPECT_EQ(tree.GetParentItem(Item(a1)), tree.GetCategoryTop());
  EXPECT_FALSE(tree.IsCanDrop(Item(b))) << "no drag runs";
}

TEST_F(CategoryTreeFixture, AStoredExpandedStateExpandsTheRebuiltTree) {
  // Expanding also writes the state to the category's stored value 1, which is where the rebuilt
  // tree finds it.
  tree.Expand(Item(a), TVE_EXPAND);
  EXPECT_TRUE(man.GetCategories(ctyGeneric)->Read(a)->GetValueB(1));
  tree.LoadData();
  // LoadData has replaced the items, so A is looked up again; a handle kept from before would be
  // stale.
  EXPECT_TRUE(tree.GetItemState(Item(a), TVIS_EXPANDED) & TVIS_EXPANDED);
  CollapseByUser(Item(a));
  EXPECT_FALSE(man.GetCategories(ctyGeneric)->Read(a)->GetValueB(1));
}

TEST_F(CategoryTreeFixture, ANewCategoryUnderANeverExpandedParentIsFoundThere) {
  const long c = NewCat(u"A12", a1);
  // A has never been expanded, so there is no A1 item to insert under. The category is in the
  // database all the same and appears once its branch loads.
  HTREEITEM item = tree.InsertCategory(c);
  EXPECT_EQ(item, nullptr) << "A1 is not in the tree yet";
  tree.Expand(Item(a), TVE_EXPAND);
  const long d = NewCat(u"A13", a1);
  // A1 now has an item, but its branch is still unloaded. The insert brings in A11 and A12 along
  // with A13, and A13 must not appear twice.
  item = tree.InsertCategory(d);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(tree.GetParentItem(item), Item(a1));
  EXPECT_EQ(ChildTexts(Item(a1)), (std::vector<CString>{u"A11", u"A12", u"A13"}));
}

struct AssignmentFixture : CategoryTreeFixture {
  MArticleExPtr folder;
  void SetUp() override {
    // The base comes first: the folder needs the logged-in manager and the ids a11 and b.
    CategoryTreeFixture::SetUp();
    folder = man.GetArticles(queryFolders)->New();
    folder->SetTitleUser(u"F");
    folder->Update();
    folder->GetCategories(ctyGeneric)->Add(a11);
    folder->GetCategories(ctyGeneric)->Add(b);
  }
  // Collects row ids instead of a count, because deleting a row and adding it again would leave
  // the count the same.
  std::set<long> AssignmentRows() {
    std::set<long> rows;
    auto rs = Db().OpenRecordset(u"SELECT CatAssID FROM CatAssign");
    for (; !rs->IsEOF(); rs->MoveNext()) rows.insert(rs->GetValue(0).Long());
    return rows;
  }
};

TEST_F(AssignmentFixture, LoadingChecksAssignedCategoriesInCollapsedBranches) {
  // A11 sits two levels down in branches not yet loaded, so loading the assignments has to load
  // those branches too. State image 2 is checked and 1 is unchecked.
  tree.LoadCategories(*folder);
  ASSERT_NE(Item(a11), nullptr) << "its branch was loaded";
  EXPECT_EQ(tree.StateImage(Item(a11)), 2);
  EXPECT_EQ(tree.StateImage(Item(b)), 2);
  EXPECT_EQ(tree.StateImage(Item(a)), 1);
  EXPECT_EQ(tree.GetSelectedItem(), tree.GetCategoryTop());
}

TEST_F(AssignmentFixture, StoringChangesOnlyWhatChanged) {
  tree.LoadCategories(*folder);
  const std::set<long> before = AssignmentRows();
  // Change records are counted too: storing an unchanged selection must not log anything.
  const long changes = QueryValue(Db(), u"SELECT Count(*) FROM ModInfo").Long();
  EXPECT_TRUE(tree.StoreCategories(*folder));
  EXPECT_EQ(AssignmentRows(), before) << "unchanged: nothing rewritten";
  EXPECT_EQ(QueryValue(Db(), u"SELECT Count(*) FROM ModInfo").Long(), changes);

  // One box cleared and one set: B goes, A is added and A11 stays. A category and one from its own
  // branch can be assigned together.
  tree.SetStateImage(Item(b), 1);
  tree.SetStateImage(Item(a), 2);
  EXPECT_TRUE(tree.StoreCategories(*folder));
  EXPECT_EQ(Category::GetCategoriesText(*folder, ctyGeneric), CString(u"A, A11"));
}

TEST(CategoryInitDatas, WalksChildrenByParent) {
  std::string path = NewDatabaseFile("catinit");
  MManagerEx man;
  man.Open(CString::FromUtf8(path));
  man.Login(AddThemeRow(*man.GetDatabase()->GetDatabase(), u"T"), false);
  auto add = [&](const char16_t* name, long parent) {
    MCategoryEx c;
    man.GetCategories(ctyGeneric)->New(c);
    c.SetName(name);
    c.SetParentID(parent);
    c.Update();
    return c.GetID();
  };
  long x = add(u"X", 0);
  long x1 = add(u"X1", x);
  add(u"Y", 0);
  // ctyAllLevels brings in nested categories as well, so X1 is among the three.
  Category::CCategoryInitDatas all(man, ctyGeneric | ctyAllLevels);
  ASSERT_EQ(all.size(), 3u);
  // A default-constructed iterator has two roles: passed in, it starts the search; returned, it
  // says that there is no further child. X has one child, so the second call already returns it.
  auto first = all.GetNextItem(Category::CCategoryInitDatas::const_iterator(), x);
  ASSERT_NE(first, Category::CCategoryInitDatas::const_iterator());
  EXPECT_EQ(first->GetID(), x1);
  EXPECT_EQ(all.GetNextItem(first, x), Category::CCategoryInitDatas::const_iterator());
  EXPECT_EQ(all.GetNextItem(Category::CCategoryInitDatas::const_iterator(), 12345),
            Category::CCategoryInitDatas::const_iterator());
  EXPECT_EQ(all.FindByID(x)->GetName(), CString(u"X"));

  // The copy takes the category out of its source, so the entry left in the list throws when its
  // name is read. Read what is needed from an entry before copying it.
  Category::CCategoryInitData moved = *all.FindByID(x);
  EXPECT_THROW(all.FindByID(x)->GetName(), mySTL::Error) << "copying hands the category over";
  EXPECT_EQ(moved.GetName(), CString(u"X"));
}

}  // namespace
}  // namespace kel::test
