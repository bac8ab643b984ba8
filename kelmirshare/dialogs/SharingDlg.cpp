/*
 * Runs a two-list dialog that moves roles between "not granted" and "granted" and lets the user
 * click through permission states. The model holds the truth: both lists are views of it, and each
 * change goes to the model first, after which the permission list is rebuilt by Refresh. Both
 * lists carry the role id as item data, which is how a list row is matched to a model row.
 * OnInitDialog must have created both windows before rows can be moved, and the button states are
 * recomputed after moves and selection changes.
 */
#include "kelmirshare/dialogs/SharingDlg.h"

#include "kelmirshare/controls/graphics/GUIPrimitives.h"
#include "kelmirshare/datamanager/Contact.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/KelmirOptions.h"
#include "kelmirshare/services/ManLight.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/ImageList.h"
#include "platform/win/Keyboard.h"
#include "platform/win/controls/BasicControls.h"
#include "platform/win/controls/CommCtrl.h"

namespace {

constexpr int kCheckBitmap = 230;
constexpr COLORREF kCheckMask = 0x808000;
constexpr int kColumnTexts = 2069;  // title and tool tip of each check column
constexpr int kListTitles = 2108;   // the roles list's column, the role column
constexpr int kGroupIcon = 2;

// The string-list entries of the seven check columns (title; tool tip the next one).
constexpr int kColumnEntry[CPermListBox::kColumns] = {0, 2, 4, 12, 6, 8, 10};
// Relies on the enum order of the model: each column from colReference to the last one counts as
// extended, so a new basic column has to be put before colReference.
constexpr bool IsExtendedColumn(int column) { return column >= CPermListModel::colReference; }

}  // namespace

// ---- CSharingRolesListView

void CSharingRolesListView::FillItemsSort() {
  // The extended sort hands the callback item indexes, not item data, so CompareSort can read both
  // the role id and the text of a row.
  SortItemsEx(&CSharingRolesListView::stCompareSort, reinterpret_cast<LPARAM>(this));
}

// The base class's sort order decides first. Only on a tie do group roles go before the others,
// and within one kind the names decide: groups ignoring case, other roles by the contact name
// comparison.
int CSharingRolesListView::CompareSort(int lhs, int rhs) const {
  const int order = CompareSortSortOrder(lhs, rhs);
  if (order != 0) return order;
  const bool groupL = GetRoleIcon(m_man, static_cast<long>(GetItemData(lhs))) == kGroupIcon;
  const bool groupR = GetRoleIcon(m_man, static_cast<long>(GetItemData(rhs))) == kGroupIcon;
  if (groupL != groupR) return groupL ? -1 : 1;
  const CString a = GetItemText(lhs, 0), b = GetItemText(rhs, 0);
  if (groupL) return a.CompareNoCase(b.GetString());
  return QelDataMan::CContact::CompareSortImpl(a, b);
}

int CALLBACK CSharingRolesListView::stCompareSort(LPARAM lhs, LPARAM rhs, LPARAM list) {
  return reinterpret_cast<const CSharingRolesListView*>(list)->CompareSort(static_cast<int>(lhs),
                                                                            static_cast<int>(rhs));
}

std::vector<long> CSharingRolesListView::SelectedRoles() const {
  std::vector<long> ids;
  for (int i = GetNextItem(-1, LVNI_SELECTED); i >= 0; i = GetNextItem(i, LVNI_SELECTED))
    ids.push_back(static_cast<long>(GetItemData(i)));
  return ids;
}

int CSharingRolesListView::FindRole(long roleId) const { return static_cast<int>(FindItemByData(roleId)); }

// ---- CPermListBox

CPermListBox::CPermListBox(CPermListModel& model) : m_model(model) {}

CPermListBox::~CPermListBox() {
  if (m_checks) ImageList_Destroy(m_checks);
}

// Needs the list window, so CreatePermWnd calls it right after Create. The image list made here
// belongs to this object and is destroyed in the destructor.
void CPermListBox::InitColumns() {
  m_checks = KelmirGUIPrimitives::CreateImlFromBitmap(kCheckBitmap, 16, 16, kCheckMask);
  SetImageList(m_checks, nullptr);
  const CStringResArray titles(kListTitles, true);
  const CStringResArray texts(kColumnTexts, true);
  AddColumn(titles[1], CT_TEXT | CT_IMAGES, 6);
  // Each check column takes its title from its entry and its tool tip from the next one: column 3
  // has entry 12, so texts 12 and 13. Extended columns start with width 0, which hides them until
  // SetExtStyle gives them 2.
  for (int c = 0; c < kColumns; ++c)
    AddColumn(texts[kColumnEntry[c]], CT_IMAGES | CT_CENTER, IsExtendedColumn(c) ? 0 : 2, -1,
              texts[kColumnEntry[c] + 1]);
  SetPreviewMode(false);
}

void CPermListBox::SetExtStyle(bool extended) {
  // List column 0 is the role, so model column c is list column c + 1 here, in Refresh and in
  // OnCellClick.
  for (int c = CPermListModel::colReference; c < kColumns; ++c) SetColumnOrigWidth(c + 1, extended ? 2 : 0);
  FitColumns();
  Invalidate();
}

std::vector<int> CPermListBox::SelectedRows() const {
  std::vector<int> rows;
  for (int row = 0; row < GetItemCount(); ++row)
    if (IsItemSelect(row)) rows.push_back(m_model.FindRow(GetItemData(row)));
  return rows;
}

// The selection is remembered by role id because all rows are removed and added again, and row
// numbers may then mean other roles. Ids that have left the model simply have no row to select.
void CPermListBox::Refresh() {
  std::vector<long> selected;
  for (int row = 0; row < GetItemCount(); ++row)
    if (IsItemSelect(row)) selected.push_back(GetItemData(row));
  RemoveAllItems();
  for (int r = 0; r < m_model.GetCount(); ++r) {
    const CPermListModel::Row& model = m_model.GetRow(r);
    // The role cell: the role's icon (images 2, 3 and 5 of the check bitmap) and its
    // name. The row's own text is the preview line, which this list does not show.
    const int row = AddItem(CString(), model.roleId);
    SetItemValue(row, 0, model.name);
    SetItemValue(row, 0, CMLImage(static_cast<int>(GetRoleIcon(m_model.Manager(), model.roleId)), -1L));
    for (int c = 0; c < kColumns; ++c) {
      const CPermListModel::Cell& cell = model.cells[c];
      // A cell without an image gets no value at all, so it stays blank.
      if (cell.image == CPermListModel::imgNone) continue;
      // A locked cell is drawn disabled; its second index tells a cell that began mixed.
      CMLImage image(cell.image, CString(), 0, !cell.locked);
      image.m_data = cell.second;
      SetItemValue(row, c + 1, image);
    }
  }
  if (!selected.empty()) SelectItems(selected);
  Invalidate();
}

bool CPermListBox::OnCellClick(int row, int column) {
  if (row < 0 || row >= GetItemCount() || column < 1 || column > kColumns) return false;
  const int modelRow = m_model.FindRow(GetItemData(row));
  if (modelRow < 0) return false;
  // A copy, not a reference: Click changes the cell in place, and a reference would compare the
  // new state with itself.
  const CPermListModel::Cell before = m_model.GetRow(modelRow).cells[column - 1];
  m_model.Click(modelRow, column - 1);
  const CPermListModel::Cell& after = m_model.GetRow(modelRow).cells[column - 1];
  if (after.image == before.image) return false;
  Refresh();
  return true;
}

// ---- CSharingDlgBase

CSharingDlgBase::CSharingDlgBase(QelDataMan::MManagerEx& man, long templateId)
    : IDD(static_cast<int>(templateId)),
      m_man(man),
      m_model(man),
      m_roles(man, CString(CStringResArray(kListTitles, true)[0]), CRolesListView::typeDefault),
      m_perms(m_model.List()) {}

LRESULT CSharingDlgBase::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  try {
    // If this check throws, the list keeps typeDefault from the constructor and the dialog still
    // opens.
    if (!CVyxManLight(m_man).IsPossiblePblOnWeb()) m_roles.SetType(CRolesListView::typeNoEveryone);
  } catch (const mySTL::Error&) {
    LogCaughtError("sharing dialog: checking web publishing");
  }
  m_model.List().InitRoleOwnerID();
  m_roles.SubclassWindow(GetDlgItem(kRoles));
  LVCOLUMNW column{};
  column.mask = LVCF_TEXT;
  column.pszText = const_cast<LPWSTR>(u"");
  m_roles.SendMessage(LVM_SETCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
  CreatePermWnd();
  // Has to follow CreatePermWnd, because SetExtStyle changes the widths of columns that
  // InitColumns adds there.
  if (CKelmirOptions().GetShareDlgMoreOpts()) {
    CheckDlgButton(kMore, BST_CHECKED);
    m_perms.SetExtStyle(true);
  }
  UpdateButtons();
  return 1;
}

void CSharingDlgBase::CreatePermWnd() {
  // Only the roles rectangle is mapped to client coordinates, as two points. Of the Add button
  // just the width is used, which is the same in both systems.
  RECT roles{}, add{};
  ::GetWindowRect(GetDlgItem(kRoles), &roles);
  ::GetWindowRect(GetDlgItem(kAdd), &add);
  ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&roles), 2);
  const int width = roles.right - roles.left;
  // The permission list is as wide as the roles list and leaves room for the buttons between them.
  // With roles from 10 to 160 and a button 60 wide it starts at 10 + 150 + 60 + 10 = 230 and ends
  // at 380.
  const int left = roles.left + width + (add.right - add.left) + 10;
  RECT rc{left, roles.top, left + width, roles.bottom};
  m_perms.Create(m_hWnd, rc, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_BORDER | WS_TABSTOP,
                 WS_EX_CLIENTEDGE);
  m_perms.ModifyIntStyle(CMultiLinesListBoxImpl::IS_INACTIVESEL | CMultiLinesListBoxImpl::IS_FITCOLUMNS, 0);
  m_perms.InitColumns();
  m_perms.FitColumns();
}

// The window checks matter because the roles list is subclassed before the permission list exists,
// and a notification may call this in between.
void CSharingDlgBase::UpdateButtons() {
  if (HWND add = GetDlgItem(kAdd)) ::EnableWindow(add, m_roles.m_hWnd && m_roles.GetNextItem(-1, LVNI_SELECTED) >= 0);
  if (HWND remove = GetDlgItem(kRemove)) ::EnableWindow(remove, m_perms.m_hWnd && m_perms.GetSelCount() > 0);
}

int CSharingDlgBase::OnAdd() {
  const std::vector<long> selected = m_roles.SelectedRoles();
  if (selected.empty()) return -1;
  const int first = m_model.OnAdd(selected);
  if (first < 0) return -1;
  // The roles now granted leave the roles list.
  for (int i = m_roles.GetItemCount() - 1; i >= 0; --i)
    if (m_model.List().FindRow(static_cast<long>(m_roles.GetItemData(i))) >= 0) m_roles.DeleteItem(i);
  m_perms.Refresh();
  // The new row is found by role id, so this does not depend on list rows and model rows having
  // the same numbers.
  const long firstRole = m_model.List().GetRow(first).roleId;
  m_perms.SelectSingleItem(m_perms.FindItemByData(firstRole));
  ::SetFocus(m_perms.GetListHwnd());
  UpdateButtons();
  return first;
}

void CSharingDlgBase::OnDel() {
  // The selected rows must be read before Refresh rebuilds the list. The model answers with the
  // roles that go back to the left.
  const std::vector<long> back = m_model.OnDel(m_perms.SelectedRows());
  m_perms.Refresh();
  if (!back.empty()) {
    m_roles.SelectItem(-1);
    int last = -1;
    for (long roleId : back) last = m_roles.AddItem(roleId);
    m_roles.FillItemsSort();
    // Sorting moves the rows, so the index from AddItem no longer holds and the role is looked up
    // again.
    last = m_roles.FindRole(back.back());
    if (last >= 0) m_roles.SelectItem(last);
    ::SetFocus(m_roles.m_hWnd);
  }
  UpdateButtons();
}

void CSharingDlgBase::ReInitialize() {
  m_model.List().InitRoleOwnerID();
  try {
    m_roles.SetType(CVyxManLight(m_man).IsPossiblePblOnWeb() ? CRolesListView::typeDefault
                                                               : CRolesListView::typeNoEveryone);
  } catch (const mySTL::Error&) {
    LogCaughtError("sharing dialog: checking web publishing");
  }
  if (m_roles.m_hWnd) m_roles.FillItems();
  if (m_perms.m_hWnd) {
    std::vector<int> all;
    for (int r = 0; r < m_model.List().GetCount(); ++r) all.push_back(r);
    // The returned role ids are not added to the roles list, which FillItems has just read anew.
    m_model.OnDel(all);
    m_perms.Refresh();
  }
}

void CSharingDlgBase::InitDefSharingByThemeType() {
  if (!m_roles.m_hWnd || !m_perms.m_hWnd) return;
  m_model.InitDefSharingByThemeType();
  // Backwards, because deleting a row shifts the ones after it and a forward loop would skip some.
  for (int i = m_roles.GetItemCount() - 1; i >= 0; --i)
    if (m_model.List().FindRow(static_cast<long>(m_roles.GetItemData(i))) >= 0) m_roles.DeleteItem(i);
  m_perms.Refresh();
}

LRESULT CSharingDlgBase::OnExtStyle(WORD, WORD, HWND, BOOL&) {
  m_perms.SetExtStyle(IsDlgButtonChecked(kMore) == BST_CHECKED);
  return 0;
}

LRESULT CSharingDlgBase::OnLvwKeyDown(int, LPNMHDR hdr, BOOL&) {
  const auto* key = reinterpret_cast<const NMLVKEYDOWN*>(hdr);
  if (key->wVKey == VK_SPACE || key->wVKey == VK_RIGHT) OnAdd();
  return 0;
}

LRESULT CSharingDlgBase::OnRolesItemChanged(int, LPNMHDR hdr, BOOL&) {
  const auto* change = reinterpret_cast<const NMLISTVIEW*>(hdr);
  if (!change || (change->uChanged & LVIF_STATE)) UpdateButtons();
  return 0;
}

LRESULT CSharingDlgBase::OnPermSelChange(int, LPNMHDR, BOOL&) {
  UpdateButtons();
  return 0;
}

LRESULT CSharingDlgBase::OnPermClick(int, LPNMHDR hdr, BOOL&) {
  const auto* n = reinterpret_cast<const CMultiLinesListBoxImpl::NOTIFY*>(hdr);
  // Code handlers see notifications from other controls too, hence the window check. A negative
  // image index means the click hit no image.
  if (n->hdr.hwndFrom != m_perms.m_hWnd || n->pos.m_image < 0) return 0;
  return m_perms.OnCellClick(n->pos.m_row, n->pos.m_column) ? 1 : 0;
}

LRESULT CSharingDlgBase::OnDblClick(int, LPNMHDR hdr, BOOL& bHandled) {
  if (hdr->hwndFrom != m_perms.m_hWnd) {
    // Leaves a double click of another control to the rest of the message map.
    bHandled = FALSE;
    return 0;
  }
  OnDel();
  return 0;
}
