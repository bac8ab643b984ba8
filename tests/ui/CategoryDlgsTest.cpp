// The category dialogs from their templates, driven inside their modal loops, over a
// real database.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "kelmirshare/controls/input/ComboBox.h"
#include "kelmirshare/controls/trees/CategoryDlgs.h"
#include "kelmirshare/controls/trees/ShapeImageList.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/dialogs/DialogBase.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/OpenedThemeCache.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/controls/BasicControls.h"
#include "tests/datamanager/DataManTestUtil.h"
#include "tests/ui/ModalSteps.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// Each test gets its own database file and a manager logged in to a new theme. The message box
// service is replaced for the length of the test, so a box raised inside a modal loop is recorded
// in boxes and answered from its queue instead of waiting for a user.
struct CategoryDlgFixture : ::testing::Test {
  std::string path = NewDatabaseFile("catdlg");
  MManagerEx man;
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::MessageBoxService* previous = nullptr;
  long theme = 0;

  void SetUp() override {
    // The recorder goes in before the database is opened, and the service it replaces is kept.
    // TearDown must put that one back, because boxes dies with the fixture and the service pointer
    // would outlive it.
    previous = kel::ui::SetMessageBoxService(&boxes);
    man.Open(CString::FromUtf8(path));
    theme = AddThemeRow(Db(), u"Team");
    man.Login(theme, false);
  }
  void TearDown() override {
    // AssignDlgFixture points this global cache at man and has no TearDown of its own, so the
    // pointer is dropped here, before man is destroyed.
    OpenedThemeGlobalCache::GetCache().SetVyxMan(nullptr);
    kel::ui::SetMessageBoxService(previous);
  }
  kel::dao::Database& Db() { return *man.GetDatabase()->GetDatabase(); }
  // Changes the theme row directly in the database and then logs in again, so the session is set
  // up from the changed row. Call it after the test has stored its data, while the first login
  // still applies.
  void MakeNonAdmin() {
    CString sql;
    sql.Format(u"UPDATE Themes SET Type = 32 WHERE ThemeID = %d", static_cast<int>(theme));
    Db().Execute(sql);
    man.Login(theme, false);
  }
  // CB_SETCURSEL changes the selection without notifying the parent, so the CBN_SELCHANGE a user's
  // choice would cause is sent by hand. Without it the dialog would not refill or empty the shape
  // list when a colour is picked.
  static void Pick(HWND dialog, int combo, int index) {
    ::SendDlgItemMessageW(dialog, combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(combo, CBN_SELCHANGE),
                   reinterpret_cast<LPARAM>(::GetDlgItem(dialog, combo)));
  }
  // Sends the click straight to the dialog, so its handler has finished when this returns. The
  // button's enabled state is not consulted: pressing a disabled OK still reaches the dialog.
  static void Press(HWND dialog, int id) {
    ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
  }
};

TEST_F(CategoryDlgFixture, ANewCategoryIsStoredWithItsTrimmedNameColourAndShape) {
  MCategoryEx category;
  man.GetCategories(ctyGeneric)->New(category);
  // The steps must be set up before ShowCategoryProp, which does not return until the dialog
  // closes. They run inside its loop and have to end with a button that closes it.
  ModalSteps steps([](HWND d) {
    ::SetDlgItemTextW(d, 1003, u"  Urgent ");
    // Entry 0 of the colour list is "no colour", so list index 1 stands for gShapeColors[0].
    // Picking a colour is what enables the shape list and fills it.
    Pick(d, 1300, 1);
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(d, 1301)));
    EXPECT_EQ(::SendDlgItemMessageW(d, 1301, CB_GETCOUNT, 0, 0), 7);
    // Shape index 2 is the circle; the square in the next test sits at index 1.
    Pick(d, 1301, 2);
    Press(d, IDOK);
  });
  ASSERT_TRUE(Category::ShowCategoryProp(category, man, nullptr));
  // An unstored category has ID 0, so a positive ID shows that the dialog stored it.
  ASSERT_GT(category.GetID(), 0);
  MCategoryExPtr stored = man.GetCategories(ctyGeneric)->Read(category.GetID());
  EXPECT_EQ(stored->GetName(), CString(u"Urgent"));
  EXPECT_EQ(stored->GetColor(), static_cast<long>(Category::gShapeColors[0]));
  EXPECT_EQ(stored->GetShape(), shpCircle);
}

TEST_F(CategoryDlgFixture, NoColourEmptiesTheShapesAndStoresNone) {
  MCategoryEx category;
  man.GetCategories(ctyGeneric)->New(category);
  category.SetName(u"Red");
  category.SetColor(static_cast<long>(Category::gShapeColors[0]));
  category.SetShape(shpSquare);
  // Stored before the dialog opens, so the dialog starts from an existing category and has to
  // select its colour and shape itself.
  category.Update();
  ModalSteps steps([](HWND d) {
    EXPECT_EQ(::SendDlgItemMessageW(d, 1300, CB_GETCURSEL, 0, 0), 1) << "the stored colour";
    EXPECT_EQ(::SendDlgItemMessageW(d, 1301, CB_GETCURSEL, 0, 0), 1) << "the stored shape";
    // Index 0 takes the colour away. A shape needs a colour, so the shape list must become empty
    // and disabled rather than keep the square.
    Pick(d, 1300, 0);
    EXPECT_EQ(::SendDlgItemMessageW(d, 1301, CB_GETCOUNT, 0, 0), 0);
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(d, 1301)));
    Press(d, IDOK);
  });
  ASSERT_TRUE(Category::ShowCategoryProp(category, man, nullptr));
  MCategoryExPtr stored = man.GetCategories(ctyGeneric)->Read(category.GetID());
  EXPECT_EQ(stored->GetColor(), 0);
  EXPECT_EQ(stored->GetShape(), shpEmpty);
}

TEST_F(CategoryDlgFixture, ABlankNameKeepsTheDialogOpen) {
  MCategoryEx category;
  man.GetCategories(ctyGeneric)->New(category);
  // Sampled inside the loop, right after OK, because the window is gone once ShowCategoryProp has
  // returned.
  bool stillOpen = false;
  ModalSteps steps([&](HWND d) {
    ::SetDlgItemTextW(d, 1003, u"   ");
    Press(d, IDOK);
    stillOpen = ::IsWindow(d) && ::IsWindowVisible(d);
    // The refused OK leaves the loop running, so Cancel is needed to end it; that is also why the
    // call returns false.
    Press(d, IDCANCEL);
  });
  EXPECT_FALSE(Category::ShowCategoryProp(category, man, nullptr));
  EXPECT_TRUE(stillOpen);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(CString(boxes.Boxes()[0].text.c_str()), CStringResource(1014));
  // The ID is still 0: neither the refused OK nor the Cancel stored a row.
  EXPECT_EQ(category.GetID(), 0);
}

TEST_F(CategoryDlgFixture, AFailedStoreIsShownAndTheDialogStaysOpen) {
  MCategoryEx category;
  man.GetCategories(ctyGeneric)->New(category);
  category.SetName(u"Old");
  category.Update();
  // The trigger makes SQLite abort each UPDATE on the Category table. It is created after
  // category.Update(), so the first store succeeds and the dialog's own store is the one that
  // fails. It lives in this test's database file and needs no removal.
  ASSERT_EQ(sqlite3_exec(Db().Handle(),
                         "CREATE TRIGGER refuse BEFORE UPDATE ON Category BEGIN SELECT RAISE(ABORT, 'refused'); END",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  bool stillOpen = false;
  ModalSteps steps([&](HWND d) {
    ::SetDlgItemTextW(d, 1003, u"New");
    Press(d, IDOK);
    stillOpen = ::IsWindow(d) != FALSE;
    Press(d, IDCANCEL);
  });
  EXPECT_FALSE(Category::ShowCategoryProp(category, man, nullptr));
  EXPECT_TRUE(stillOpen);
  // One box: the failure is reported once, and the Cancel that follows adds no message.
  EXPECT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(category.GetName(), CString(u"Old")) << "the caller's category is not changed";
}

TEST_F(CategoryDlgFixture, NonAdministratorsSeeThePropertiesReadOnly) {
  MCategoryEx category;
  man.GetCategories(ctyGeneric)->New(category);
  category.SetName(u"Fixed");
  category.Update();
  // The category has to be stored first, while the session still has its administrator rights.
  MakeNonAdmin();
  ModalSteps steps([](HWND d) {
    // The name field is read-only rather than disabled, and Cancel stays usable so that the dialog
    // can be left.
    EXPECT_TRUE(::GetWindowLongW(::GetDlgItem(d, 1003), GWL_STYLE) & ES_READONLY);
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(d, IDCANCEL)));
    ::SetDlgItemTextW(d, 1003, u"Changed");
    // ES_READONLY blocks typing but not SetDlgItemTextW, so the field really holds "Changed" when
    // OK is pressed. The name read back at the end therefore shows that the dialog itself does not
    // store it.
    Press(d, IDOK);
    Press(d, IDCANCEL);
  });
  EXPECT_FALSE(Category::ShowCategoryProp(category, man, nullptr));
  EXPECT_EQ(man.GetCategories(ctyGeneric)->Read(category.GetID())->GetName(), CString(u"Fixed"));
}

TEST_F(CategoryDlgFixture, TheManagementDialogReopensOnScreen) {
  // One primary monitor of 1024 by 768 with a work area 740 high. The list is global to the
  // process, so it is reset after the dialog has closed.
  kel::win::SetMonitors({{{0, 0, 1024, 768}, {0, 0, 1024, 740}, true}});
  // The saved rectangle lies wholly beyond that monitor. Its width is 5400 - 5000 = 400, which the
  // dialog must keep while it moves back inside: right edge at most 1024, bottom at most 740.
  MDialogSettings(372).SaveSetting(u"size", u"[5000,5000,5400,5400]");
  RECT shown{};
  int types = 0;
  ModalSteps steps([&](HWND d) {
    ::GetWindowRect(d, &shown);
    types = static_cast<int>(::SendDlgItemMessageW(d, 1139, CB_GETCOUNT, 0, 0));
    Press(d, IDOK);
  });
  Category::ShowCategoryDlg(man);
  kel::win::SetMonitors({});
  EXPECT_EQ(types, 3);
  EXPECT_EQ(shown.right - shown.left, 400) << "its size kept";
  EXPECT_LE(shown.right, 1024);
  EXPECT_LE(shown.bottom, 740);
}

TEST_F(CategoryDlgFixture, TheDeleteKeyInTheTreeAsksToDeleteTheCategory) {
  MCategoryEx category;
  man.GetCategories(ctyGeneric)->New(category);
  category.SetName(u"Old");
  category.Update();
  // The answer is queued before the dialog opens, because the question comes up in the middle of
  // the steps, where nothing else could answer it.
  boxes.QueueAnswer(IDYES);
  ModalSteps steps([&](HWND d) {
    CMyTreeViewCtrl tree(::GetDlgItem(d, 1245));
    // The tree items carry the category ID as their data, which finds the item without relying on
    // its position or text.
    HTREEITEM item = tree.SearchItemByData(category.GetID(), false);
    ASSERT_NE(item, nullptr);
    tree.SelectItem(item);
    ::SetFocus(tree.m_hWnd);
    MSG key{};
    key.hwnd = tree.m_hWnd;
    key.message = WM_KEYDOWN;
    key.wParam = VK_DELETE;
    // Through the thread's queue, as a typed key comes: the dialog's key table turns it
    // into the tree's delete command.
    ::PostMessageW(key.hwnd, key.message, key.wParam, 0);
    MSG msg;
    // Drains the queue here, so the key has been translated, the question answered and the
    // category deleted before OK closes the dialog.
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    Press(d, IDOK);
  });
  Category::ShowCategoryDlg(man);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(CString(boxes.Boxes()[0].text.c_str()), CStringResource(1508));
  // Reading an ID that no longer exists gives an empty pointer.
  EXPECT_FALSE(man.GetCategories(ctyGeneric)->Read(category.GetID()).get()) << "deleted";
}

// Adds two categories and a folder with category A assigned. Since one assignment exists from the
// start, a count of 0 after the dialog can come only from what the dialog stored.
struct AssignDlgFixture : CategoryDlgFixture {
  MArticleExPtr folder;
  long a = 0, b = 0;
  void SetUp() override {
    CategoryDlgFixture::SetUp();
    a = NewCat(u"A");
    b = NewCat(u"B");
    folder = man.GetArticles(queryFolders)->New();
    folder->SetTitleUser(u"Plans");
    folder->Update();
    folder->GetCategories(ctyGeneric)->Add(a);
    OpenedThemeGlobalCache::GetCache().SetVyxMan(&man);
    OpenedThemeGlobalCache::GetCache().Clean();
  }
  // Returns the ID, which the category has once Update has stored it.
  long NewCat(const CString& name) {
    MCategoryEx c;
    man.GetCategories(ctyGeneric)->New(c);
    c.SetName(name);
    c.Update();
    return c.GetID();
  }
  // Counts the assignments in the whole table without filtering by article; that is enough because
  // the folder is the one article this fixture creates.
  long Assigned() { return QueryValue(Db(), u"SELECT Count(*) FROM CatAssign").Long(); }
};

TEST_F(AssignDlgFixture, TheLinkClearsEveryCheckAndOkStoresThat) {
  CString caption;
  ModalSteps steps([&](HWND d) {
    char16_t text[200] = {};
    ::GetWindowTextW(d, text, 199);
    caption = text;
    EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(d, 1200)));
    ::SendMessageW(d, WM_COMMAND, MAKEWPARAM(1200, 0), reinterpret_cast<LPARAM>(::GetDlgItem(d, 1200)));
    CMyTreeViewCtrl tree(::GetDlgItem(d, 1245));
    std::vector<long> checked;
    // The link works on the tree at once, so the checks are already gone before OK; OK then has to
    // write the empty set.
    tree.GetChecks(checked);
    EXPECT_TRUE(checked.empty());
    HTREEITEM top = tree.GetRootItem();
    // State image 0 means that the item shows no state image, which is where a tree view draws its
    // check box.
    EXPECT_EQ(tree.StateImage(top), 0) << "the top item gets no check box";
    Press(d, IDOK);
  });
  EXPECT_TRUE(Category::ShowCategoryAssignDlg(*folder, ctyGeneric));
  // Greater than 0, not at least 0: some caption text must stand before the folder's title.
  EXPECT_TRUE(caption.Find(u" - Plans") > 0) << caption;
  EXPECT_EQ(Assigned(), 0);
}

}  // namespace
}  // namespace kel::test
