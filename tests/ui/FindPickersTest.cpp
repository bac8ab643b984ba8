// The find dialog's keyword and themes pickers from their templates, driven inside
// their modal loops, over themes and categories of a real database.
#include <gtest/gtest.h>

#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/dialogs/find/FindPickers.h"
#include "platform/win/controls/BasicControls.h"
#include "tests/datamanager/DataManTestUtil.h"
#include "tests/ui/ModalSteps.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

struct PickersFixture : ::testing::Test {
  std::string path = NewDatabaseFile("pickers");
  MManagerEx man;
  long t1 = 0, t2 = 0;
  void SetUp() override {
    man.Open(CString::FromUtf8(path));
    t1 = AddThemeRow(Db(), u"One");
    t2 = AddThemeRow(Db(), u"Two");
    for (long theme : {t1, t2}) {
      man.Login(theme, false);
      const long projects = Cat(u"Projects", 0);
      Cat(u"Customers", projects);
    }
    man.Login(t1, false);
    Cat(u"Alpha", 0);
  }
  kel::dao::Database& Db() { return *man.GetDatabase()->GetDatabase(); }
  long Cat(const CString& name, long parent) {
    MCategoryEx c;
    man.GetCategories(ctyGeneric)->New(c);
    c.SetName(name);
    c.SetParentID(parent);
    c.Update();
    return c.GetID();
  }
  static HTREEITEM Find(CMyTreeViewCtrl& tree, HTREEITEM under, const char16_t* name) {
    for (HTREEITEM c = tree.GetChildItem(under); c; c = tree.GetNextSiblingItem(c)) {
      CString t;
      tree.GetItemText(c, t);
      if (t == CString(name)) return c;
    }
    return nullptr;
  }
  static void Press(HWND d, int id, WORD code = BN_CLICKED) {
    ::SendMessageW(d, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(::GetDlgItem(d, id)));
  }
};

TEST_F(PickersFixture, EqualPathsOfTwoThemesShowOnceAndComeBackOnce) {
  int projectsItems = 0, customersItems = 0;
  bool alphaChecked = false;
  ModalSteps steps([&](HWND d) {
    CMyTreeViewCtrl tree(::GetDlgItem(d, 1245));
    HTREEITEM root = tree.GetRootItem();
    for (HTREEITEM c = tree.GetChildItem(root); c; c = tree.GetNextSiblingItem(c)) {
      CString t;
      tree.GetItemText(c, t);
      if (t == u"Projects") {
        ++projectsItems;
        for (HTREEITEM g = tree.GetChildItem(c); g; g = tree.GetNextSiblingItem(g)) ++customersItems;
      }
    }
    alphaChecked = tree.StateImage(Find(tree, root, u"Alpha")) == 2;
    HTREEITEM projects = Find(tree, root, u"Projects");
    tree.SetStateImage(projects, 2);
    tree.SetStateImage(Find(tree, projects, u"Customers"), 2);
    Press(d, IDOK);
  });
  EXPECT_EQ(RunKeywordsPicker(man, CString(), u"Gone->Path, Alpha"), CString(u"Alpha, Projects, Projects->Customers"));
  EXPECT_EQ(projectsItems, 1);
  EXPECT_EQ(customersItems, 1);
  EXPECT_TRUE(alphaChecked) << "the second path of the given text is found too";
}

TEST_F(PickersFixture, TheKeywordLinkClearsAndCancelKeepsTheText) {
  ModalSteps steps([](HWND d) { Press(d, IDCANCEL); });
  EXPECT_EQ(RunKeywordsPicker(man, CString(), u"Gone->Path"), CString(u"Gone->Path"));
  ModalSteps clear([](HWND d) {
    Press(d, 1200, 0);
    Press(d, IDOK);
  });
  EXPECT_EQ(RunKeywordsPicker(man, CString(), u"Alpha"), CString());
}

TEST_F(PickersFixture, AllThemesCheckedMeansAnEmptyTextAndNoneCannotBeConfirmed) {
  int checked = 0;
  ModalSteps all([&](HWND d) {
    MListViewCtrl list(::GetDlgItem(d, 1049));
    for (int i = 0; i < list.GetItemCount(); ++i) checked += list.GetCheckState(i) ? 1 : 0;
    Press(d, IDOK);
  });
  EXPECT_EQ(RunThemesPicker(man, CString()), CString());
  EXPECT_EQ(checked, 2);

  bool okEnabled = true, stillOpen = false;
  ModalSteps none([&](HWND d) {
    Press(d, 1200, 0);
    okEnabled = ::IsWindowEnabled(::GetDlgItem(d, IDOK)) != FALSE;
    Press(d, IDOK);
    stillOpen = ::IsWindow(d) != FALSE;
    Press(d, IDCANCEL);
  });
  EXPECT_EQ(RunThemesPicker(man, u"x"), CString(u"x"));
  EXPECT_FALSE(okEnabled);
  EXPECT_TRUE(stillOpen);
}

}  // namespace
}  // namespace kel::test
