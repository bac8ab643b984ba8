// The category combo box over a real database: one category of a type per article;
// and the keyword picker's category paths over a tree of categories under a theme.
#include <gtest/gtest.h>

#include "kelmirshare/controls/trees/CategoryDlgs.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "tests/controls/Recorder.h"
#include "tests/datamanager/DataManTestUtil.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// Runs the category combo box against a fresh database with one saved folder, and the path picker
// against a plain tree control. The box fills itself from the manager when it is given the combo's
// handle; Load then selects what the article has, and Store writes the selection back as its one
// category of that type. The picker needs no database: it works from the parent links handed to
// AddToMap and the tree's check boxes.
struct CategoriesCboFixture : ::testing::Test {
  std::string path = NewDatabaseFile("catcbo");
  MManagerEx man;
  Recorder rec;
  HWND combo = nullptr;
  MArticleExPtr folder;
  // The order matters: the theme row needs an open database, Login takes the id of that row, and
  // the folder is created through the logged-in manager.
  void SetUp() override {
    man.Open(CString::FromUtf8(path));
    man.Login(AddThemeRow(*man.GetDatabase()->GetDatabase(), u"Team"), false);
    combo = rec.Create(WC_COMBOBOXW, CBS_DROPDOWNLIST);
    folder = man.GetArticles(queryFolders)->New();
    folder->SetTitleUser(u"F");
    folder->Update();
  }
  // Asks the folder for its collection anew on each call, so the result reflects a Store made just
  // before.
  std::vector<long> Assigned() {
    std::vector<long> ids;
    MCategoryEnumPtr e = folder->GetCategories(ctyTaskPrior)->GetEnum();
    while (e->MoveNext()) ids.push_back(e->GetCurrent()->GetID());
    return ids;
  }
};

TEST_F(CategoriesCboFixture, SelectPicksThePriorityCategory) {
  Category::CCategoriesCbo box(ctyTaskPrior, man);
  box = combo;
  EXPECT_EQ(box.GetCount(), 3);
  // Select takes a priority value while GetCurSelData returns a category id, so priority 1 answers
  // with id 2.
  box.Select(1);
  EXPECT_EQ(box.GetCurSelData(), 2);
  box.Select(7);
  EXPECT_EQ(box.GetCurSelData(), 2) << "no such priority: unchanged";
}

// The priorities read from the highest down, not by name (High, Low, Normal).
TEST_F(CategoriesCboFixture, ThePrioritiesReadFromTheHighestDown) {
  Category::CCategoriesCbo box(ctyTaskPrior, man, Category::CCategoriesCbo::ccbEmptyItem);
  box = combo;
  std::vector<CString> shown;
  for (int i = 0; i < box.GetCount(); ++i) {
    CString text;
    box.GetLBText(i, text);
    shown.push_back(text);
  }
  EXPECT_EQ(shown, (std::vector<CString>{u"", u"High", u"Normal", u"Low"}));
}

TEST_F(CategoriesCboFixture, TheEmptyEntryOnAnArticleWithoutCategoriesChangesNothing) {
  Category::CCategoriesCbo box(ctyTaskPrior, man, Category::CCategoriesCbo::ccbEmptyItem);
  box = combo;
  // Three priorities plus the empty entry, which stands first and carries 0 as its data.
  EXPECT_EQ(box.GetCount(), 4);
  EXPECT_FALSE(box.Load(*folder));
  EXPECT_EQ(box.GetCurSelData(), 0);
  box.Store(*folder);
  EXPECT_TRUE(Assigned().empty());
}

TEST_F(CategoriesCboFixture, StoringKeepsExactlyOneCategoryOfTheType) {
  // The collection itself accepts two categories of the type; it is Store that brings them down to
  // one.
  folder->GetCategories(ctyTaskPrior)->Add(1);
  folder->GetCategories(ctyTaskPrior)->Add(3);
  Category::CCategoriesCbo box(ctyTaskPrior, man, Category::CCategoriesCbo::ccbEmptyItem);
  box = combo;
  EXPECT_TRUE(box.Load(*folder));
  EXPECT_EQ(box.GetCurSelData(), 3) << "the first by name: High";
  box.Select(1);
  box.Store(*folder);
  EXPECT_EQ(Assigned(), std::vector<long>{2});
  // Data 0 is the empty entry; storing it removes the assignment instead of adding a category with
  // id 0.
  box.SetCurSelByData(0);
  box.Store(*folder);
  EXPECT_TRUE(Assigned().empty());
}

TEST_F(CategoriesCboFixture, AnUnassignableChoiceKeepsTheArticlesCategories) {
  folder->GetCategories(ctyTaskPrior)->Add(2);
  Category::CCategoriesCbo box(ctyTaskPrior, man);
  box = combo;
  // Without an empty entry the three priorities take indexes 0 to 2, so this one lands at 3. Its
  // id belongs to no category, so Store throws, and the old assignment must still be there
  // afterwards.
  MComboBox(combo).AddString(u"Gone", 0x7FFF0000);
  MComboBox(combo).SetCurSel(3);
  EXPECT_ANY_THROW(box.Store(*folder));
  EXPECT_EQ(Assigned(), std::vector<long>{2});
}

TEST(CategoryPaths, PathsJoinNamesAndCheckExactParts) {
  Recorder rec;
  HWND hwnd = rec.Create(WC_TREEVIEWW, TVS_CHECKBOXES);
  CMyTreeViewCtrl tree(hwnd);
  Category::CCategoryPathPicker picker(hwnd);
  HTREEITEM theme = tree.InsertItemParam(u"Theme", 0, 0, TVI_ROOT, -5);
  HTREEITEM a = tree.InsertItemParam(u"A", 0, 0, theme, 1001);
  HTREEITEM b = tree.InsertItemParam(u"B", 0, 0, a, 1002);
  HTREEITEM c = tree.InsertItemParam(u"C", 0, 0, theme, 1003);
  // A null parent marks the start of a path. The theme item is never added, which is why its own
  // path is empty and "Theme" does not appear in the others.
  picker.AddToMap(a, nullptr);
  picker.AddToMap(b, a);
  picker.AddToMap(c, nullptr);
  EXPECT_EQ(picker.GetCategoryPath(b), CString(u"A->B"));
  EXPECT_EQ(picker.GetCategoryPath(a), CString(u"A"));
  EXPECT_EQ(picker.GetCategoryPath(theme), CString());

  picker.CheckCategoryPath(CString(u"A->b"));
  EXPECT_NE(tree.StateImage(b), 2) << "parts match exactly";
  picker.CheckCategoryPath(CString(u"A->B"));
  EXPECT_EQ(tree.StateImage(b), 2);
  // Checked directly in the tree, not by path: collecting goes by the check boxes below the theme
  // and joins the paths with a comma.
  tree.SetStateImage(c, 2);
  picker.CollectCheckedCategoryPaths(theme);
  EXPECT_EQ(static_cast<const CString&>(picker.m_paths), CString(u"A->B, C"));
}

}  // namespace
}  // namespace kel::test
