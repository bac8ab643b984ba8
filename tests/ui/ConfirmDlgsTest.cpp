// The delete questions and the drop dialog from their templates, answered inside their
// modal loops; folder contents come from a real database.
#include <gtest/gtest.h>

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/dialogs/ConfirmDlgs.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/win/controls/BasicControls.h"
#include "tests/datamanager/DataManTestUtil.h"
#include "tests/ui/ModalSteps.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

void Press(HWND d, int id) {
  ::SendMessageW(d, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(d, id)));
}
// True only if the control and its parents are visible, so it has to be asked while the dialog is
// up.
bool Visible(HWND d, int id) { return ::IsWindowVisible(::GetDlgItem(d, id)) != FALSE; }
// Checks one radio button and clears the rest. The list covers the buttons of more than one
// dialog, so IDs the open dialog lacks are skipped. No click is sent: the dialog must read the
// buttons when it is answered.
void Choose(HWND d, int radio) {
  for (int id : {1090, 1335, 1091, 1006, 1384, 1385})
    if (::GetDlgItem(d, id)) ::CheckDlgButton(d, id, id == radio ? BST_CHECKED : BST_UNCHECKED);
}

TEST(RemoveDlg, WithoutChoicesYesDeletesAndNoFileIsTakenFromAHiddenBox) {
  CRemoveDlg dlg(0L, nullptr);
  bool fileShown = true, folderShown = true;
  CString question;
  ModalSteps steps([&](HWND d) {
    fileShown = Visible(d, 1091);
    folderShown = Visible(d, 1335);
    question = kel::dialogs::ControlText(d, 1002);
    ::CheckDlgButton(d, 1091, BST_CHECKED);  // hidden: never counts
    // 6 is the Yes answer (IDYES) and 7 is No (IDNO); DoModal returns the same values.
    Press(d, 6);
  });
  EXPECT_EQ(dlg.DoModal(nullptr), 6);
  EXPECT_FALSE(fileShown);
  EXPECT_FALSE(folderShown);
  EXPECT_EQ(question, CStringResource(1508));
  EXPECT_TRUE(dlg.IsDelPermanent());
  // The box was ticked while hidden, so reading its state alone would wrongly report that the file
  // is to be deleted.
  EXPECT_FALSE(dlg.IsDelFile());
}

TEST(RemoveDlg, CancelAnswersNo) {
  CRemoveDlg dlg;
  ModalSteps steps([](HWND d) { Press(d, IDCANCEL); });
  // Closing by Cancel is reported as 7, so callers need to handle just Yes and No.
  EXPECT_EQ(dlg.DoModal(nullptr), 7);
}

TEST(RemoveDlg, APreselectedFolderChoiceRemovesOnly) {
  CRemoveDlg dlg(CRemoveDlg::rdtFromFolder | CRemoveDlg::rdtDelFile, u"Inbox");
  // Set before DoModal, because the controls exist only once the dialog runs; the dialog applies
  // the value when it opens.
  dlg.SetRemoveFromFolderVal(true);
  bool preselected = false;
  CString label;
  ModalSteps steps([&](HWND d) {
    preselected = ::IsDlgButtonChecked(d, 1335) == BST_CHECKED;
    label = kel::dialogs::ControlText(d, 1335);
    ::CheckDlgButton(d, 1091, BST_CHECKED);
    Press(d, 6);
  });
  EXPECT_EQ(dlg.DoModal(nullptr), 6);
  EXPECT_TRUE(preselected);
  EXPECT_TRUE(label.Find(u"Inbox") >= 0) << label;
  // Removing from the folder and deleting for good exclude each other. The file choice is
  // separate: its box is offered here through rdtDelFile, so its tick counts.
  EXPECT_FALSE(dlg.IsDelPermanent());
  EXPECT_TRUE(dlg.IsDelFile());
}

struct DelFolderFixture : ::testing::Test {
  std::string path = NewDatabaseFile("delfld");
  MManagerEx man;
  void SetUp() override {
    man.Open(CString::FromUtf8(path));
    man.Login(AddThemeRow(*man.GetDatabase()->GetDatabase(), u"Team"), false);
  }
  // Creates and stores an article, then places it in the folder with ID under; 0 leaves it without
  // a folder. Update comes first so that the article is already stored when it is linked.
  long Add(long kind, const CString& title, long under) {
    MArticleExPtr a = man.GetArticles(kind)->New();
    a->SetTitleUser(title);
    a->Update();
    if (under) MArticleCol(&man, kind, under).Add(*a);
    return a->GetID();
  }
  // Runs the dialog on the folder: the enabled state of the two content choices.
  std::pair<bool, bool> Offered(CDelFldDlg& dlg, int choose, int answer = 6) {
    std::pair<bool, bool> offered;
    ModalSteps steps([&](HWND d) {
      // Read before Choose touches the buttons, so it shows what the dialog itself offers on
      // opening.
      offered = {::IsWindowEnabled(::GetDlgItem(d, 1335)) != FALSE, ::IsWindowEnabled(::GetDlgItem(d, 1091)) != FALSE};
      Choose(d, choose);
      Press(d, answer);
    });
    EXPECT_EQ(dlg.DoModal(nullptr), answer);
    return offered;
  }
};

TEST_F(DelFolderFixture, WhatTheFolderHoldsDecidesTheChoices) {
  const long empty = Add(queryFolders, u"Empty", 0);
  const long parent = Add(queryFolders, u"Parent", 0);
  Add(queryFolders, u"Child", parent);
  const long notes = Add(queryFolders, u"Notes", 0);
  Add(queryTasks, u"A task", notes);
  struct Case {
    long folder;
    long type;
  } cases[] = {{empty, 0}, {parent, 2}, {notes, 1}};
  // A subfolder alone gives type 2 and a task gives type 1, so the kind of content decides, not
  // just whether there is any.
  for (const Case& c : cases) EXPECT_EQ(CDelFldDlg(c.folder, man).GetType(), c.type) << c.folder;

  CDelFldDlg onEmpty(empty, man);
  // With nothing inside, both content choices are disabled and 1090 is the one picked.
  EXPECT_EQ(Offered(onEmpty, 1090), std::make_pair(false, false));
  EXPECT_FALSE(onEmpty.IsDelContent());

  CDelFldDlg onParent(parent, man);
  EXPECT_EQ(onParent.GetName(), CString(u"Parent"));
  EXPECT_EQ(Offered(onParent, 1091), std::make_pair(true, true)) << "only subfolders: the contents are offered";
  EXPECT_TRUE(onParent.IsDelFiles());
}

TEST_F(DelFolderFixture, AFolderThatCannotBeReadOffersEveryChoice) {
  // No folder in the fresh database has this ID. The dialog must not mistake the failed read for
  // an empty folder, so it falls back to the type with the widest choice.
  CDelFldDlg dlg(987654, man);
  EXPECT_EQ(dlg.GetType(), CDelFldDlg::dftContentFiles);
  EXPECT_EQ(Offered(dlg, 1335, 7), std::make_pair(true, true));
  // The answer was 7, yet the picked choice is still reported. Callers must look at DoModal's
  // result before they use it.
  EXPECT_TRUE(dlg.IsDelContent());
  EXPECT_FALSE(dlg.IsDelFiles());
}

TEST(DropDocDlg, TheChosenWayIsReportedAndCancelAddsNothing) {
  CDropDocDlg keep;
  // OK without touching a button: the preset choice is reported as type 0.
  ModalSteps first([](HWND d) { Press(d, IDOK); });
  EXPECT_EQ(keep.DoModal(nullptr), IDOK);
  EXPECT_EQ(keep.GetType(), 0);

  CDropDocDlg cancelled;
  ModalSteps second([](HWND d) {
    Choose(d, 1384);
    Press(d, IDCANCEL);
  });
  // After a cancel the result alone counts; the way picked before it is not asked for.
  EXPECT_EQ(cancelled.DoModal(nullptr), IDCANCEL);

  CDropDocDlg copy;
  ModalSteps third([](HWND d) {
    Choose(d, 1385);
    Press(d, IDOK);
  });
  EXPECT_EQ(copy.DoModal(nullptr), IDOK);
  EXPECT_EQ(copy.GetType(), CVyxManLight::aftCopy);
}

}  // namespace
}  // namespace kel::test
