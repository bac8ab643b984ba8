// The sharing dialog over its model (CSharingModel): the roles of the theme not
// granted anything on the left (CSharingRolesListView on control 1008), the
// permission list on the right (CPermListBox: a role column and seven three-state
// check columns), Add 1010, Remove 1014 and the extended columns 1135. The dialog
// writes nothing: its owner reads GetSettings and applies the rows. The client's
// sharing dialog derives from it; the new-item wizard embeds it on page 1084.
#pragma once

#include <vector>

#include "kelmirshare/controls/lists/MultiLinesListBox.h"
#include "kelmirshare/controls/lists/RolesListView.h"
#include "kelmirshare/dialogs/DialogBase.h"
#include "kelmirshare/services/SharingModel.h"

// The roles list of the sharing dialogs: group roles first, then the others by name.
class CSharingRolesListView : public CRolesListView {
 public:
  CSharingRolesListView(const QelDataMan::MManagerEx& man, LPCWSTR title, Type type)
      : CRolesListView(man, title, type) {}
  void FillItemsSort() override;
  int CompareSort(int lhs, int rhs) const;
  static int CALLBACK stCompareSort(LPARAM lhs, LPARAM rhs, LPARAM list);
  // The role ids of the selected rows, in list order.
  std::vector<long> SelectedRoles() const;
  int FindRole(long roleId) const;
};

// The permission list: shows the rows of the model and turns clicks on cells into
// the model's next states.
class CPermListBox : public CMultiLinesListBoxImpl {
 public:
  static constexpr int kColumns = CPermListModel::colCount;
  static COLORREF m_clrDisable;  // locked cells: the grey-text colour (set at load)

  explicit CPermListBox(CPermListModel& model);
  ~CPermListBox() override;

  // Creates the columns and the check images (bitmap 230).
  void InitColumns();
  // Shows the model's rows again (the selection of role ids is kept).
  void Refresh();
  // The extended columns (reference, delete, notify, alarm, receipt) shown or not.
  void SetExtStyle(bool extended);
  // A click on a cell: the model's next state; true when the cell changed.
  bool OnCellClick(int row, int column);
  // The model's rows of the selected list rows.
  std::vector<int> SelectedRows() const;

 private:
  CPermListModel& m_model;
  HIMAGELIST m_checks = nullptr;
};

class CSharingDlgBase : public MDialogImpl<CSharingDlgBase> {
 public:
  static constexpr int kRoles = 1008, kAdd = 1010, kRemove = 1014, kMore = 1135;

  CSharingDlgBase(QelDataMan::MManagerEx& man, long templateId);
  ~CSharingDlgBase() override = default;

  int IDD;

  void GetSettings(std::vector<CPermFlowItem>& settings) const { m_model.GetSettings(settings); }
  void SetDefPermNewItem(QelDataMan::VyxPermissionType perm) { m_model.SetDefPermNewItem(perm); }
  void SetChangeable(QelDataMan::VyxPermissionType mask) { m_model.SetChangeable(mask); }
  void SetOwnRoleOnly(bool on) { m_model.SetOwnRoleOnly(on); }
  bool IsChngPerm(QelDataMan::VyxPermissionType bits) const { return m_model.IsChngPerm(bits); }
  // Owner role, Everyone and the roles list read again; the permission list emptied.
  void ReInitialize();
  void InitDefSharingByThemeType();
  static bool IsSupervisorRole(QelDataMan::MManagerEx& man, long roleId) {
    return CSharingModel::IsSupervisorRole(man, roleId);
  }
  // Adds the roles selected in the roles list; the first added row, -1 for none.
  int OnAdd();
  // Removes the selected rows; their roles go back to the roles list.
  void OnDel();

  CSharingModel& Model() { return m_model; }
  CSharingRolesListView& RolesList() { return m_roles; }
  CPermListBox& PermList() { return m_perms; }

  BEGIN_MSG_MAP(CSharingDlgBase)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_ID_HANDLER(kAdd, OnAddCmd)
    COMMAND_ID_HANDLER(kRemove, OnDelCmd)
    COMMAND_ID_HANDLER(kMore, OnExtStyle)
    NOTIFY_HANDLER(kRoles, LVN_KEYDOWN, OnLvwKeyDown)
    NOTIFY_HANDLER(kRoles, LVN_ITEMCHANGED, OnRolesItemChanged)
    NOTIFY_HANDLER(kRoles, NM_DBLCLK, OnRolesDblClick)
    NOTIFY_CODE_HANDLER(CMultiLinesListBoxImpl::MLN_SELCHANGE, OnPermSelChange)
    NOTIFY_CODE_HANDLER(CMultiLinesListBoxImpl::MLN_LBUTTONDOWN, OnPermClick)
    NOTIFY_CODE_HANDLER(CMultiLinesListBoxImpl::MLN_LDBLCLK, OnDblClick)
    REFLECT_NOTIFICATIONS()
  END_MSG_MAP()

 protected:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnAddCmd(WORD, WORD, HWND, BOOL&) {
    OnAdd();
    return 0;
  }
  LRESULT OnDelCmd(WORD, WORD, HWND, BOOL&) {
    OnDel();
    return 0;
  }
  LRESULT OnExtStyle(WORD, WORD, HWND, BOOL&);
  LRESULT OnLvwKeyDown(int, LPNMHDR hdr, BOOL&);
  LRESULT OnRolesItemChanged(int, LPNMHDR hdr, BOOL&);
  LRESULT OnRolesDblClick(int, LPNMHDR, BOOL&) {
    OnAdd();
    return 0;
  }
  LRESULT OnPermSelChange(int, LPNMHDR, BOOL&);
  LRESULT OnPermClick(int, LPNMHDR hdr, BOOL&);
  LRESULT OnDblClick(int, LPNMHDR hdr, BOOL& bHandled);
  void CreatePermWnd();
  void UpdateButtons();

  QelDataMan::MManagerEx& m_man;
  CSharingModel m_model;
  CSharingRolesListView m_roles;
  CPermListBox m_perms;
};
