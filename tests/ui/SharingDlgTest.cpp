// The sharing dialog on page 1084 over a theme with the user's role, another member
// and a group: adding roles (the user's own role comes along with the first), the
// supervisor refused, a click cycling a cell, the extended columns, removing a row
// back into the roles list, and the result rows.
#include <gtest/gtest.h>

#include <algorithm>

#include "kelmirshare/dialogs/SharingDlg.h"
#include "kelmirshare/services/KelmirOptions.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/controls/BasicControls.h"
#include "tests/datamanager/ManLightTestUtil.h"

namespace {

using QelDataMan::prmDelete;
using QelDataMan::prmRead;
using QelDataMan::prmReference;
using QelDataMan::prmWrite;

class SharingDlgTest : public kel::test::ManLightTestBase {
 protected:
  void SetUp() override {
    ManLightTestBase::SetUp();
    supervisor = AddRole(theme, u"SUPERVISOR", false, group);
    LoginTo(theme);
    man.Logout(true);
    man.Open(CString::FromUtf8(m.path));
    man.Login(theme, false);
    parent = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 600, 400, nullptr, nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    if (dialog && dialog->IsWindow()) dialog->DestroyWindow();
    dialog.reset();
    DestroyWindow(parent);
    ManLightTestBase::TearDown();
  }
  CSharingDlgBase& Open() {
    dialog = std::make_unique<CSharingDlgBase>(man, 1084);
    EXPECT_NE(dialog->Create(parent), nullptr);
    return *dialog;
  }
  // Selects exactly these roles in the roles list and presses Add.
  void Add(std::initializer_list<long> roles) {
    CSharingRolesListView& list = dialog->RolesList();
    list.SelectItem(-1);
    for (long id : roles) list.SetItemState(list.FindRole(id), LVIS_SELECTED, LVIS_SELECTED);
    Press(CSharingDlgBase::kAdd);
  }
  void Press(int id) {
    dialog->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(dialog->GetDlgItem(id)));
  }
  CPermFlowItem Result(long role) {
    std::vector<CPermFlowItem> rows;
    dialog->GetSettings(rows);
    for (const CPermFlowItem& r : rows)
      if (r.roleId == role) return r;
    return {-1, QelDataMan::prmEmpty, {}};
  }
  // A click on a cell of the role's row, as the list reports it.
  void ClickCell(long role, int column) {
    CPermListBox& list = dialog->PermList();
    CMultiLinesListBoxImpl::NOTIFY n{};
    n.hdr.hwndFrom = list.m_hWnd;
    n.hdr.idFrom = 0;
    n.hdr.code = CMultiLinesListBoxImpl::MLN_LBUTTONDOWN;
    n.pos.m_row = list.FindItemByData(role);
    n.pos.m_column = column;
    n.pos.m_image = 0;
    dialog->SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
  }

  HWND parent = nullptr;
  long supervisor = 0;
  std::unique_ptr<CSharingDlgBase> dialog;
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::ScopedMessageBoxService useBoxes{&boxes};
};

TEST_F(SharingDlgTest, TheFirstRoleAddedBringsTheOwnRoleAndTheSupervisorIsRefused) {
  CSharingDlgBase& d = Open();
  CSharingRolesListView& roles = d.RolesList();
  ASSERT_GE(roles.FindRole(other), 0);
  ASSERT_GE(roles.FindRole(supervisor), 0);
  EXPECT_EQ(d.PermList().GetItemCount(), 0);

  Add({supervisor});
  EXPECT_EQ(d.PermList().GetItemCount(), 0);
  EXPECT_GE(roles.FindRole(supervisor), 0);

  Add({other});
  EXPECT_EQ(d.PermList().GetItemCount(), 2);
  EXPECT_LT(roles.FindRole(other), 0);
  EXPECT_LT(roles.FindRole(me), 0);
  // The own role with every right; the other with the default read and reference.
  EXPECT_EQ(Result(me).perm, prmRead | prmWrite | prmReference | prmDelete);
  EXPECT_EQ(Result(other).perm, prmRead | prmReference);
  EXPECT_EQ(d.PermList().GetSingleSelItemData(), other);
  EXPECT_TRUE(IsWindowEnabled(d.GetDlgItem(CSharingDlgBase::kRemove)));
}

TEST_F(SharingDlgTest, AClickTurnsACellAndWriteBringsRead) {
  CSharingDlgBase& d = Open();
  Add({other});
  ClickCell(other, 1 + CPermListModel::colWrite);
  EXPECT_EQ(Result(other).perm, prmRead | prmWrite | prmReference);
  ClickCell(other, 1 + CPermListModel::colRead);
  // Write still implies read in the result.
  EXPECT_EQ(Result(other).perm, prmRead | prmWrite | prmReference);
  ClickCell(other, 1 + CPermListModel::colWrite);
  EXPECT_EQ(Result(other).perm, prmReference);
  // The role column is no cell.
  ClickCell(other, 0);
  EXPECT_EQ(Result(other).perm, prmReference);
  (void)d;
}

TEST_F(SharingDlgTest, TheExtendedColumnsShowWithTheMoreOptionsBox) {
  CSharingDlgBase& d = Open();
  CPermListBox& list = d.PermList();
  ASSERT_EQ(list.GetColumnCount(), 8);
  EXPECT_GT(list.GetColumnOrigWidth(1 + CPermListModel::colWrite), 0);
  EXPECT_EQ(list.GetColumnOrigWidth(1 + CPermListModel::colDelete), 0);
  d.CheckDlgButton(CSharingDlgBase::kMore, BST_CHECKED);
  Press(CSharingDlgBase::kMore);
  for (int c = CPermListModel::colReference; c < CPermListModel::colCount; ++c)
    EXPECT_GT(list.GetColumnOrigWidth(1 + c), 0) << c;
  // A dialog opened with the option stored starts extended.
  CKelmirOptions().SetShareDlgMoreOpts(true);
  CSharingDlgBase second(man, 1084);
  ASSERT_NE(second.Create(parent), nullptr);
  EXPECT_EQ(second.IsDlgButtonChecked(CSharingDlgBase::kMore), static_cast<UINT>(BST_CHECKED));
  EXPECT_GT(second.PermList().GetColumnOrigWidth(1 + CPermListModel::colReceipt), 0);
  second.DestroyWindow();
  CKelmirOptions().SetShareDlgMoreOpts(false);
}

TEST_F(SharingDlgTest, ARemovedRowGoesBackToTheRolesList) {
  CSharingDlgBase& d = Open();
  Add({other});
  CPermListBox& list = d.PermList();
  list.SelectSingleItem(list.FindItemByData(other));
  Press(CSharingDlgBase::kRemove);
  EXPECT_LT(list.FindItemByData(other), 0);
  const int back = d.RolesList().FindRole(other);
  ASSERT_GE(back, 0);
  EXPECT_TRUE(d.RolesList().GetItemState(back, LVIS_SELECTED) & LVIS_SELECTED);
  std::vector<CPermFlowItem> rows;
  d.GetSettings(rows);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].roleId, me);
}

}  // namespace
