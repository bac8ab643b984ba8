/*
 * Runs the modal dialog in which the user reorders the bar's items and shows or hides them. Fill
 * copies the items into a checkbox list, and each row carries its item's id. Moves and check marks
 * change only that list until OnOK writes them back to the bar by id, while a reset goes straight
 * to the bar and refills the list.
 */
#include "kelmirshare/controls/outlbar/OutlBar2CustomizeDlg.h"

namespace OutlBar2 {

INT_PTR COutlBar2::ShowCustomizeDlg() {
  COutlBar2CustomizeDlg dialog(*this);
  return dialog.DoModal(::GetActiveWindow());
}

LRESULT COutlBar2CustomizeDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  // Centred on the owner.
  if (HWND owner = ::GetWindow(m_hWnd, GW_OWNER)) {
    RECT o{}, d{};
    ::GetWindowRect(owner, &o);
    ::GetWindowRect(m_hWnd, &d);
    const int w = d.right - d.left, h = d.bottom - d.top;
    ::SetWindowPos(m_hWnd, nullptr, o.left + (o.right - o.left - w) / 2, o.top + (o.bottom - o.top - h) / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  m_list = GetDlgItem(IDC_LIST);
  m_list.SetExtendedListViewStyle(LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES,
                                  LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES);
  LVCOLUMNW column{};
  column.mask = LVCF_WIDTH | LVCF_TEXT;
  column.pszText = const_cast<LPWSTR>(u"");
  column.cx = 100;
  m_list.InsertColumn(0, &column);
  m_list.FitColumns(-1);
  Fill();
  return TRUE;
}

void COutlBar2CustomizeDlg::Fill() {
  m_list.DeleteAllItems();
  int row = 0;
  for (const COutlBar2Item& item : m_bar.GetItems()) {
    // The system item gets no row, so it can be neither hidden nor moved here, and row numbers
    // need not match indexes in the bar's items.
    if (item.IsSystem()) continue;
    m_list.InsertItem(row, item.GetText().GetString());
    m_list.SetItemData(row, static_cast<DWORD_PTR>(item.GetID()));
    m_list.SetCheckState(row, !item.IsHidden());
    ++row;
  }
  if (row > 0) m_list.SelectItem(0);
  UpdateButtons();
}

// With three rows, selecting row 0 enables only Down, row 2 only Up; a negative selection disables
// both.
void COutlBar2CustomizeDlg::UpdateButtons() {
  const long selected = m_list.GetSingleSel();
  const int count = m_list.GetItemCount();
  ::EnableWindow(GetDlgItem(IDC_UP), selected > 0);
  ::EnableWindow(GetDlgItem(IDC_DOWN), selected >= 0 && selected < count - 1);
}

LRESULT COutlBar2CustomizeDlg::OnItemChanged(int, LPNMHDR hdr, BOOL&) {
  const auto* change = reinterpret_cast<const NMLISTVIEW*>(hdr);
  // Check mark changes also arrive as state changes; only a flip of the selected bit affects the
  // buttons.
  if ((change->uChanged & LVIF_STATE) && ((change->uNewState ^ change->uOldState) & LVIS_SELECTED)) UpdateButtons();
  return 0;
}

LRESULT COutlBar2CustomizeDlg::OnMove(WORD, WORD id, HWND, BOOL&) {
  const long from = m_list.GetSingleSel();
  const long to = id == IDC_UP ? from - 1 : from + 1;
  // Stops when no row is selected or the move would pass either end.
  if (from < 0 || to < 0 || to >= m_list.GetItemCount()) return 0;
  const int a = static_cast<int>(from), b = static_cast<int>(to);
  const CString textA = m_list.GetItemText(a, 0), textB = m_list.GetItemText(b, 0);
  const DWORD_PTR dataA = m_list.GetItemData(a), dataB = m_list.GetItemData(b);
  const BOOL checkA = m_list.GetCheckState(a), checkB = m_list.GetCheckState(b);
  m_list.SetItemText(a, 0, textB.GetString());
  m_list.SetItemText(b, 0, textA.GetString());
  m_list.SetItemData(a, dataB);
  m_list.SetItemData(b, dataA);
  m_list.SetCheckState(a, checkB);
  m_list.SetCheckState(b, checkA);
  // Deselects the old row first, so that the selection follows the moved item.
  m_list.SetItemState(a, 0, LVIS_SELECTED | LVIS_FOCUSED);
  m_list.SelectItem(b);
  ::SetFocus(m_list.m_hWnd);
  UpdateButtons();
  return 0;
}

LRESULT COutlBar2CustomizeDlg::OnReset(WORD, WORD, HWND, BOOL&) {
  m_bar.RunResetItems();
  Fill();
  return 0;
}

// Puts the item of each row at that row's index by swapping. With items A, B, C and rows C, A, B,
// row 0 gives C, B, A and row 1 gives C, A, B.
LRESULT COutlBar2CustomizeDlg::OnOK(WORD, WORD, HWND, BOOL&) {
  COutlBar2Items& items = m_bar.GetItems();
  auto active = items.GetActiveItem();
  const bool hadActive = active != items.end();
  const long activeId = hadActive ? active->GetID() : 0;
  const int count = m_list.GetItemCount();
  for (int row = 0; row < count && row < static_cast<int>(items.size()); ++row) {
    auto it = items.FindByID(static_cast<long>(m_list.GetItemData(row)));
    if (it == items.end()) continue;
    it->SetHidden(!m_list.GetCheckState(row));
    const size_t at = static_cast<size_t>(it - items.begin());
    if (at != static_cast<size_t>(row)) std::swap(items[at], items[static_cast<size_t>(row)]);
  }
  // The active item is kept as an index, which the swaps may have left on another item, so it is
  // set again by id.
  if (hadActive) items.SetActiveItemByID(activeId);
  m_bar.AfterItemsChanged();
  EndDialog(IDOK);
  return 0;
}

LRESULT COutlBar2CustomizeDlg::OnCancel(WORD, WORD, HWND, BOOL&) {
  EndDialog(IDCANCEL);
  return 0;
}

}  // namespace OutlBar2
