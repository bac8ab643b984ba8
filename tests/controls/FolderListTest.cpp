// The flat folder list and the folder combo box over a real database, cycles included.
#include <gtest/gtest.h>

#include "kelmirshare/controls/trees/FolderList.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "tests/controls/Recorder.h"
#include "tests/datamanager/DataManTestUtil.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// Each test files its folders first and creates the combo box afterwards, because the box takes
// its rows from the database when it gets its window.
struct FolderList : ::testing::Test {
  std::string path = NewDatabaseFile("folders");
  MManagerEx man;
  Recorder rec;
  void SetUp() override {
    man.Open(CString::FromUtf8(path));
    long theme = AddThemeRow(*man.GetDatabase()->GetDatabase(), u"Team");
    man.Login(theme, false);
  }
  // Stores a folder and files it below the parent, where 0 stands for the top level. The returned
  // id is what the tests expect as item data.
  long Folder(const CString& title, long parent = 0) {
    MArticleExPtr f = man.GetArticles(queryFolders)->New();
    f->SetTitleUser(title);
    f->Update();
    MArticleCol(&man, queryFolders, parent).Add(*f);
    return f->GetID();
  }
  // Files the folder below another one more time, without any check.
  void AlsoBelow(long folder, long parent) {
    CString sql;
    // The parent goes into ArtID1 and the child into ArtID2. Writing the row directly allows the
    // cycles that a test needs.
    sql.Format(u"INSERT INTO Relation (ArtID1, ArtID2, RelType) VALUES (%d, %d, 1)", static_cast<int>(parent),
               static_cast<int>(folder));
    man.GetDatabase()->GetDatabase()->Execute(sql);
  }
  struct Item {
    CString text;
    long data;
    int indent;
    // EXPECT_EQ on the vectors needs this comparison, and the stream operator below makes a
    // failing list readable.
    bool operator==(const Item& o) const { return text == o.text && data == o.data && indent == o.indent; }
    friend std::ostream& operator<<(std::ostream& os, const Item& i) {
      return os << i.text.ToUtf8() << "/" << i.data << "/" << i.indent;
    }
  };
  // Reads the rows in display order, so a comparison checks the order and the nesting together
  // with the texts.
  std::vector<Item> Items(WTL::CComboBoxEx& combo) {
    std::vector<Item> items;
    for (int i = 0; i < combo.GetCount(); ++i) {
      char16_t text[128] = {};
      COMBOBOXEXITEMW it{};
      // The control fills in only the fields named in the mask, and it copies the text into the
      // buffer supplied here.
      it.mask = CBEIF_TEXT | CBEIF_INDENT | CBEIF_LPARAM;
      it.iItem = i;
      it.pszText = text;
      it.cchTextMax = 128;
      combo.GetItem(&it);
      items.push_back({CString(text), static_cast<long>(it.lParam), it.iIndent});
    }
    return items;
  }
};

TEST_F(FolderList, AThemeWithoutFoldersShowsOnlyNoneSelected) {
  WTL::CImageList images;
  CTreeCombo combo(man, images);
  // Nothing else happens between construction and reading the items, so assigning the window is
  // what fills the list and selects its first row.
  combo = rec.Create(WC_COMBOBOXEXW, CBS_DROPDOWNLIST);
  EXPECT_EQ(Items(combo), (std::vector<Item>{{u"None", 0, 0}}));
  EXPECT_EQ(combo.GetCurSel(), 0);
}

// B is created before A and Zed before Mid, so an order by id would fail here. Children follow
// their parent directly, one indent deeper.
TEST_F(FolderList, DepthFirstWithSiblingsByTitle) {
  long b = Folder(u"B");
  long a = Folder(u"A");
  long a2 = Folder(u"Zed", a);
  long a1 = Folder(u"Mid", a);
  long a11 = Folder(u"Deep", a1);
  WTL::CImageList images;
  CTreeCombo combo(man, images);
  combo = rec.Create(WC_COMBOBOXEXW, CBS_DROPDOWNLIST);
  EXPECT_EQ(Items(combo), (std::vector<Item>{{u"None", 0, 0},
                                             {u"A", a, 0},
                                             {u"Mid", a1, 1},
                                             {u"Deep", a11, 2},
                                             {u"Zed", a2, 1},
                                             {u"B", b, 0}}));

  KelmirLoadTree::CFolderInitDatas list(man);
  list.InitFoldersList();
  // The None row belongs to the combo box alone, so the list holds just the five folders.
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list.FindByID(a1)->GetParentID(), a);
  EXPECT_EQ(list.FindByID(4711), list.end());
  EXPECT_EQ(list.GetOnlyOneSubFolder(a), nullptr) << "two sub-folders";
  ASSERT_NE(list.GetOnlyOneSubFolder(a1), nullptr);
  EXPECT_EQ(list.GetOnlyOneSubFolder(a1)->GetID(), a11);
  // A null previous item starts the walk over the children of a folder, and passing the last
  // result moves it on.
  const KelmirLoadTree::CFolderInitData* first = list.GetNextItem(a, nullptr);
  const KelmirLoadTree::CFolderInitData* second = list.GetNextItem(a, first);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(list.GetNextItem(a, second), nullptr) << "after the last child";
  EXPECT_EQ(first->GetArtPtr()->GetTitle(), CString(u"Mid"));
}

// The filings form the cycle Sub, Deep, Sub. The walk has to stop where a folder would appear
// below itself, yet it may not skip every folder already seen, because Sub and Deep must be listed
// under Other and again under Top.
TEST_F(FolderList, ACycleOfFoldersEndsAndAFolderFiledTwiceShowsUnderBothParents) {
  long top = Folder(u"Top");
  long sub = Folder(u"Sub", top);
  long deep = Folder(u"Deep", sub);
  long other = Folder(u"Other");
  AlsoBelow(sub, other);  // Sub filed twice
  AlsoBelow(sub, deep);   // and below its own sub-folder
  WTL::CImageList images;
  CTreeCombo combo(man, images);
  combo = rec.Create(WC_COMBOBOXEXW, CBS_DROPDOWNLIST);
  EXPECT_EQ(Items(combo), (std::vector<Item>{{u"None", 0, 0},
                                             {u"Other", other, 0},
                                             {u"Sub", sub, 1},
                                             {u"Deep", deep, 2},
                                             {u"Top", top, 0},
                                             {u"Sub", sub, 1},
                                             {u"Deep", deep, 2}}));
}

}  // namespace
}  // namespace kel::test
