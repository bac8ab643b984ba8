// The move-to-folder dialog over a real database: OK without a selected node, the
// theme root, a folder the user may not file into (message 1518, the dialog stays),
// and a click on empty space clearing the selection.
#include <gtest/gtest.h>

#include <functional>

#include "kelmirshare/controls/trees/MoveToFldDlg.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Theme.h"
#include "platform/ui/MessageBox.h"
#include "tests/controls/FolderFixture.h"
#include "tests/datamanager/DataManTestUtil.h"

#include "tests/ui/ScriptedDialog.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// Both helpers work on the real tree and the real OK command. Ok uses SendMessage, so the dialog
// has dealt with the command when the call returns and a step can check the result at once.
class ScriptedMoveDlg : public ScriptedDialog<SendToKelmir::CMoveToFldDlg> {
 public:
  using ScriptedDialog::ScriptedDialog;
  void Ok() { SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, 0), 0); }
  void Select(long id) { GetTree().SelectItem(GetTree().SearchItemByData(id, true)); }
};

struct MoveToFolderDlg : ::testing::Test {
  std::string path = NewDatabaseFile("movetofld");
  MManagerEx man;
  kel::ui::RecordingMessageBoxService boxes;
  // Points at boxes, so it must be declared after it: members are destroyed in reverse order, and
  // this one goes first.
  kel::ui::ScopedMessageBoxService scopedBoxes{&boxes};
  long open = 0, closed = 0;

  void SetUp() override {
    man.Open(CString::FromUtf8(path));
    // The theme row has to exist before the login that names it, and the folders are added only
    // after the login.
    man.Login(AddThemeRow(*man.GetDatabase()->GetDatabase(), u"Team"), false);
    open = Folder(u"Open");
    closed = Folder(u"Closed");
    // A shared folder made by someone else that the user may only read.
    const long role = man.GetCurrentTheme()->GetCurrentRoleID();
    MArticleBase folder(&man, closed);
    // What the role had is removed before the read right is granted.
    folder.RemovePermission(role);
    folder.GrantPermission(role, prmRead);
    CString sql;
    sql.Format(u"UPDATE Article SET ArtShareState=1 WHERE ArtID=%d", static_cast<int>(closed));
    man.GetDatabase()->GetDatabase()->Execute(sql);
    // Gives the folder a creator other than the user's own role: role + 1000, for example 1003 for
    // role 3.
    sql.Format(u"UPDATE ModInfo SET ModCreator=%d WHERE ModEntID=%d AND ModEntType=1", static_cast<int>(role + 1000),
               static_cast<int>(closed));
    man.GetDatabase()->GetDatabase()->Execute(sql);
  }
  long Folder(const CString& title) { return AddFolder(man, title); }
};

TEST_F(MoveToFolderDlg, OkNeedsAFolderTheUserMayFileInto) {
  ScriptedMoveDlg dialog(&man);
  // Counted between the steps: 1 shows that OK without a node raised no box and that OK on the
  // closed folder raised exactly one.
  size_t boxesAfterClosed = 0;
  dialog.steps = {
      [&](auto&) {
        ScriptedMoveDlg& d = dialog;
        d.GetTree().SelectItem(nullptr);
        d.Ok();  // nothing selected: nothing happens
      },
      [&](auto&) {
        ScriptedMoveDlg& d = dialog;
        d.Select(closed);
        d.Ok();
        boxesAfterClosed = boxes.Boxes().size();
      },
      [&](auto&) {
        ScriptedMoveDlg& d = dialog;
        d.Select(open);
        d.Ok();
      },
  };
  EXPECT_EQ(dialog.DoModal(nullptr), IDOK);
  EXPECT_FALSE(dialog.openAfterSteps);
  EXPECT_EQ(dialog.FolderID, open);
  ASSERT_EQ(boxesAfterClosed, 1u);
  EXPECT_NE(boxes.Boxes()[0].text.find(u"\"Closed\""), std::u16string::npos) << "message 1518 names the folder";
}

// The row is deleted from the table while its node is still selected in the tree, so OK meets a
// folder that is gone. One box appears and the dialog stays open.
TEST_F(MoveToFolderDlg, AFolderThatCannotBeReadIsNeverReturned) {
  ScriptedMoveDlg dialog(&man);
  dialog.steps = {[&](auto&) {
        ScriptedMoveDlg& d = dialog;
    d.Select(open);
    CString sql;
    sql.Format(u"DELETE FROM Article WHERE ArtID=%d", static_cast<int>(open));
    man.GetDatabase()->GetDatabase()->Execute(sql);
    d.Ok();
  }};
  EXPECT_EQ(dialog.DoModal(nullptr), IDCANCEL);
  EXPECT_TRUE(dialog.openAfterSteps);
  EXPECT_EQ(boxes.Boxes().size(), 1u);
}

TEST_F(MoveToFolderDlg, TheThemeRootStandsForTheTopLevel) {
  ScriptedMoveDlg dialog(&man);
  dialog.steps = {[&](auto&) {
        ScriptedMoveDlg& d = dialog;
    // The root's node carries -1 as its data, and the same -1 comes back in FolderID.
    d.Select(-1);
    d.Ok();
  }};
  EXPECT_EQ(dialog.DoModal(nullptr), IDOK);
  EXPECT_EQ(dialog.FolderID, -1);
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(MoveToFolderDlg, AClickOnEmptySpaceClearsTheSelectionAndOkThenDoesNothing) {
  ScriptedMoveDlg dialog(&man);
  dialog.steps = {
      [&](auto&) {
        ScriptedMoveDlg& d = dialog;
        d.Select(open);
        // The NMHDR of NM_CLICK carries no point, so the cursor itself is put 5 pixels above the
        // tree's lower edge, under the few nodes this database has.
        RECT rc{};
        ::GetWindowRect(d.GetTree().m_hWnd, &rc);
        ::SetCursorPos(rc.left + 20, rc.bottom - 5);
        NMHDR click{d.GetTree().m_hWnd, SendToKelmir::CMoveToFldDlg::IDC_TREE, static_cast<UINT>(NM_CLICK)};
        d.SendMessage(WM_NOTIFY, SendToKelmir::CMoveToFldDlg::IDC_TREE, reinterpret_cast<LPARAM>(&click));
      },
      [&](auto&) {
        ScriptedMoveDlg& d = dialog;
        EXPECT_EQ(d.GetTree().GetSelectedItem(), nullptr);
        d.Ok();
      },
  };
  EXPECT_EQ(dialog.DoModal(nullptr), IDCANCEL);
  EXPECT_TRUE(dialog.openAfterSteps) << "still open after OK without a folder";
}

}  // namespace
}  // namespace kel::test
