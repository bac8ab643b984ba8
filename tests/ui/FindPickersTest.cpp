// The find dialog's keyword, folder and themes pickers from their templates, driven inside
// their modal loops, over themes and categories of a real database.
#include <gtest/gtest.h>

#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/dialogs/find/FindDlg.h"
#include "kelmirshare/dialogs/find/FindPickers.h"
#include "tests/ui/UiTestSupport.h"
#include "platform/win/controls/BasicControls.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "tests/controls/FolderFixture.h"
#include "tests/datamanager/DataManTestUtil.h"
#include "tests/ui/ModalSteps.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// Runs the keyword, themes and folders pickers over a database with two themes and checks the text
// they return for the text they were given. A picker call does not return until its dialog closes,
// so a ModalSteps with the actions is set up beforehand; its function gets the dialog's handle,
// reads or changes the boxes, and ends the loop with OK or Cancel. What it saw comes out through
// captured locals that are checked after the call. The derived fixture adds three folders to the
// theme that is logged in last.
struct PickersFixture : ::testing::Test {
  std::string path = NewDatabaseFile("pickers");
  MManagerEx man;
  long t1 = 0, t2 = 0;
  void SetUp() override {
    man.Open(CString::FromUtf8(path));
    t1 = AddThemeRow(Db(), u"One");
    t2 = AddThemeRow(Db(), u"Two");
    // Both themes get the same two paths, Projects and Projects->Customers, which the merging test
    // needs. Alpha is added after the loop, in the first theme alone.
    for (long theme : {t1, t2}) {
      man.Login(theme, false);
      const long projects = Cat(u"Projects", 0);
      Cat(u"Customers", projects);
    }
    man.Login(t1, false);
    Cat(u"Alpha", 0);
  }
  kel::dao::Database& Db() { return *man.GetDatabase()->GetDatabase(); }
  // The parent 0 puts the category at the top level. The id is read after Update and can serve as
  // the parent of the next call.
  long Cat(const CString& name, long parent) {
    MCategoryEx c;
    man.GetCategories(ctyGeneric)->New(c);
    c.SetName(name);
    c.SetParentID(parent);
    c.Update();
    return c.GetID();
  }
  // Looks at the direct children of one item, not deeper, so Customers has to be searched under
  // Projects and not under the root. Gives nullptr when no child has the name.
  static HTREEITEM Find(CMyTreeViewCtrl& tree, HTREEITEM under, const char16_t* name) {
    for (HTREEITEM c = tree.GetChildItem(under); c; c = tree.GetNextSiblingItem(c)) {
      CString t;
      tree.GetItemText(c, t);
      if (t == CString(name)) return c;
    }
    return nullptr;
  }
  // Sends the command straight to the dialog, which therefore gets it even when the button is
  // disabled; the themes test relies on that. The call returns after the dialog has handled it.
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
        // Counts over every Projects item found, so a second copy of the path would raise this
        // number as well.
        for (HTREEITEM g = tree.GetChildItem(c); g; g = tree.GetNextSiblingItem(g)) ++customersItems;
      }
    }
    // State image 2 is a checked box, 1 an unchecked one. This is read before the test checks
    // anything itself, so it shows what the given text did.
    alphaChecked = tree.StateImage(Find(tree, root, u"Alpha")) == 2;
    HTREEITEM projects = Find(tree, root, u"Projects");
    tree.SetStateImage(projects, 2);
    tree.SetStateImage(Find(tree, projects, u"Customers"), 2);
    Press(d, IDOK);
  });
  // Gone->Path names no category and drops out, Alpha stays from the given text, and the two boxes
  // checked above add their paths. Paths are joined by a comma and a blank, levels by an arrow.
  EXPECT_EQ(RunKeywordsPicker(man, CString(), u"Gone->Path, Alpha"), CString(u"Alpha, Projects, Projects->Customers"));
  EXPECT_EQ(projectsItems, 1);
  EXPECT_EQ(customersItems, 1);
  EXPECT_TRUE(alphaChecked) << "the second path of the given text is found too";
}

TEST_F(PickersFixture, TheKeywordLinkClearsAndCancelKeepsTheText) {
  ModalSteps steps([](HWND d) { Press(d, IDCANCEL); });
  // The path does not exist, yet Cancel returns it: the text comes back as given and is not
  // rebuilt from the boxes.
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
    // An empty text opens with both themes checked, and confirming that state gives the empty text
    // again.
    for (int i = 0; i < list.GetItemCount(); ++i) checked += list.GetCheckState(i) ? 1 : 0;
    Press(d, IDOK);
  });
  EXPECT_EQ(RunThemesPicker(man, CString()), CString());
  EXPECT_EQ(checked, 2);

  // Both start with the value that fails the test, so steps that did not run cannot pass for a
  // good result.
  bool okEnabled = true, stillOpen = false;
  ModalSteps none([&](HWND d) {
    Press(d, 1200, 0);
    okEnabled = ::IsWindowEnabled(::GetDlgItem(d, IDOK)) != FALSE;
    Press(d, IDOK);
    stillOpen = ::IsWindow(d) != FALSE;
    // OK had no effect, so Cancel is needed to end the modal loop; without it the picker call
    // would not return.
    Press(d, IDCANCEL);
  });
  EXPECT_EQ(RunThemesPicker(man, u"x"), CString(u"x"));
  EXPECT_FALSE(okEnabled);
  EXPECT_TRUE(stillOpen);
}

// ---- folders

struct FoldersPickerFixture : PickersFixture {
  long projects = 0, archive = 0, old = 0;
  void SetUp() override {
    // Must come first: it opens the database and logs in to the theme that receives the folders.
    PickersFixture::SetUp();
    projects = AddFolder(man, u"Projects");
    archive = AddFolder(man, u"Archive");
    old = AddFolder(man, u"Old", archive);
  }
  // Reads the stored folder to get its GUID as text, the form in which the folders picker takes
  // and returns folders.
  CString Guid(long id) {
    MArticleEx folder;
    man.GetArticles(queryFolders)->Read(id, folder);
    return folder.GetModifyInfo()->GetGUIDStr();
  }
};

TEST_F(FoldersPickerFixture, TheGivenFoldersAreCheckedAndOkAnswersTheCheckedOnes) {
  bool projectsChecked = false, archiveChecked = true;
  ModalSteps steps([&](HWND d) {
    CMyTreeViewCtrl tree(::GetDlgItem(d, CFoldersPickerDlg::kTree));
    HTREEITEM p = tree.SearchItemByData(projects, true);
    HTREEITEM a = tree.SearchItemByData(archive, true);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(a, nullptr);
    projectsChecked = tree.StateImage(p) == 2;
    archiveChecked = tree.StateImage(a) == 2;
    // Comes after both states were read, so archiveChecked still tells how the dialog opened.
    tree.SetStateImage(a, 2);
    Press(d, IDOK);
  });
  // The given text's later item (after ", ") is found like the first.
  const CString given = u"{00000000-0000-0000-0000-000000000001}, " + Guid(projects);
  // Projects was created first and was the one given, yet Archive leads. The unknown GUID at the
  // front of the given text is dropped.
  EXPECT_EQ(RunFoldersPicker(man, given), Guid(archive) + u", " + Guid(projects)) << "in tree order";
  EXPECT_TRUE(steps.Ran());
  EXPECT_TRUE(projectsChecked);
  EXPECT_FALSE(archiveChecked);
}

TEST_F(FoldersPickerFixture, TheLinkClearsEveryBoxAndCancelKeepsTheText) {
  ModalSteps clear([&](HWND d) {
    Press(d, CFoldersPickerDlg::kClear, 0);
    Press(d, IDOK);
  });
  EXPECT_EQ(RunFoldersPicker(man, Guid(projects)), CString());
  ModalSteps cancel([&](HWND d) {
    // The boxes are cleared before Cancel, so the unchanged result shows that their state is
    // discarded.
    Press(d, CFoldersPickerDlg::kClear, 0);
    Press(d, IDCANCEL);
  });
  EXPECT_EQ(RunFoldersPicker(man, Guid(projects)), Guid(projects));
}

TEST_F(FoldersPickerFixture, ThePickerKeepsItsSizeButNeverShrinksBelowItsTemplate) {
  RECT first{}, second{};
  ModalSteps grow([&](HWND d) {
    RECT rc{};
    ::GetWindowRect(d, &rc);
    ::MoveWindow(d, 30, 40, rc.right - rc.left + 100, rc.bottom - rc.top + 60, TRUE);
    ::GetWindowRect(d, &first);
    Press(d, IDCANCEL);
  });
  RunFoldersPicker(man, CString());
  MINMAXINFO limits{};
  ModalSteps reopen([&](HWND d) {
    ::GetWindowRect(d, &second);
    ::SendMessageW(d, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    Press(d, IDCANCEL);
  });
  RunFoldersPicker(man, CString());
  // The sizes are compared without the position, which the first run changed too.
  EXPECT_EQ(second.right - second.left, first.right - first.left);
  EXPECT_EQ(second.bottom - second.top, first.bottom - first.top);
  // The template's size (320 x 340 dialog units' pixels and the frame) is the least.
  EXPECT_GE(limits.ptMinTrackSize.x, 320);
  EXPECT_GE(limits.ptMinTrackSize.y, 340);
  // The limit must lie below the enlarged size; otherwise the remembered size would have become
  // the new minimum.
  EXPECT_LT(limits.ptMinTrackSize.x, first.right - first.left);
}

TEST_F(FoldersPickerFixture, TheDocumentPagesFolderButtonRunsThePickerAndFillsTheForm) {
  HWND top = CreateWindowExW(0, u"Static", u"", WS_POPUP | WS_VISIBLE, 0, 0, 420, 560, nullptr, nullptr, nullptr,
                             nullptr);
  FindDlg::CFindDlg dlg(&man);
  RECT rc{0, 0, 420, 560};
  ASSERT_TRUE(dlg.Create(top, rc, nullptr, WS_CHILD | WS_VISIBLE));
  dlg.Navigate2(FindDlg::CFindDlg::GetHtmlResUrl(u"find_doc.htm"));
  PumpUi();
  IHTMLElementPtr button = dlg.GetElement(u"cmdFolders");
  ASSERT_TRUE(button);
  // Set up before the click, because the click is what brings up the modal picker.
  ModalSteps steps([&](HWND d) {
    CMyTreeViewCtrl tree(::GetDlgItem(d, CFoldersPickerDlg::kTree));
    tree.SetStateImage(tree.SearchItemByData(projects, true), 2);
    Press(d, IDOK);
  });
  button->click();
  PumpUi();
  EXPECT_TRUE(steps.Ran());
  auto value = [&](const char16_t* name) {
    _variant_t v;
    dlg.GetElement(name)->getAttribute(_bstr_t(u"value"), 0, &v);
    // An attribute that is no string, or a null one, reads as an empty text.
    return v.vt == VT_BSTR && v.bstrVal ? CString(static_cast<const char16_t*>(v.bstrVal)) : CString();
  };
  // The form holds the choice twice: the GUIDs in one field and the readable names in the other.
  EXPECT_EQ(value(u"txtFoldersGUIDS"), Guid(projects));
  EXPECT_EQ(value(u"txtFolders"), u"Projects");
  DestroyWindow(top);
}

}  // namespace
}  // namespace kel::test
