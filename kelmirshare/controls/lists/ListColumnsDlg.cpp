/*
 * Lets the user choose and order the columns of a list window. The rows are built from two
 * layouts, the view's default and the window's current one, and each row carries as item data its
 * column's index in the default layout. That index, not the row number, identifies a column while
 * rows move. Check marks hold what is shown, and OK reads the rows from top to bottom into a new
 * layout, which the window stores.
 */
#include "kelmirshare/controls/lists/ListColumnsDlg.h"

#include "kelmirshare/controls/lists/BaseListWnd.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "platform/win/controls/BasicControls.h"

namespace {
const char16_t kTitle[] = u"Title";
}

// The default layout is read past any stored text. The current one starts empty and is filled by
// the window, which knows its own columns.
CListColumnsCustomizeDlg::CListColumnsCustomizeDlg(MBaseListWnd& window)
    : m_window(window), m_default(window.GetViewID(), true, true), m_current(0, false, false) {
  window.InitColumnsGetData(false, m_current);
}

bool ShowColumnsCustomize(MBaseListWnd& window) {
  CListColumnsCustomizeDlg dialog(window);
  return dialog.DoModal(::GetActiveWindow()) == IDOK;
}

LRESULT CListColumnsCustomizeDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  m_list = GetDlgItem(IDC_LIST);
  m_list.SetExtendedListViewStyle(LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
  LVCOLUMNW column{};
  column.mask = LVCF_WIDTH | LVCF_TEXT;
  column.pszText = const_cast<LPWSTR>(u"");
  column.cx = 100;
  m_list.InsertColumn(0, &column);
  int row = 0;
  // Marks the default columns that already have a row, so that none is listed twice when the
  // current layout repeats a name.
  std::vector<bool> listed(m_default.size(), false);
  auto add = [&](size_t index, bool checked) {
    const CString title = m_window.GetColumnTitle(m_default[index].m_name);
    m_list.InsertItem(row, title.GetString());
    m_list.SetItemData(row, static_cast<DWORD_PTR>(index));
    m_list.SetCheckState(row, checked);
    listed[index] = true;
    ++row;
  };
  // The first pass lists the current columns in their order, the second the remaining default
  // columns, unchecked. A current column that the default layout lacks gets no row.
  for (const CListColumn& c : m_current) {
    for (size_t i = 0; i < m_default.size(); ++i) {
      if (listed[i] || m_default[i].m_name != c.m_name) continue;
      if (c.m_name == kTitle) m_titleIndex = static_cast<long>(i);
      add(i, true);
      break;
    }
  }
  for (size_t i = 0; i < m_default.size(); ++i)
    if (!listed[i]) add(i, false);
  CheckDlgButton(IDC_AUTOPREVIEW, m_current.IsAutoPrev() ? BST_CHECKED : BST_UNCHECKED);
  m_list.FitColumns(-1);
  if (row > 0) m_list.SelectItem(0);
  UpdateButtons();
  return TRUE;
}

// Without a known title index no row counts as the title.
bool CListColumnsCustomizeDlg::IsTitle(int row) const {
  return m_titleIndex >= 0 && row >= 0 && static_cast<long>(m_list.GetItemData(row)) == m_titleIndex;
}

void CListColumnsCustomizeDlg::UpdateButtons() {
  // The row is -1 unless exactly one row is selected, and then all four buttons are disabled. With
  // three rows and the last selected, Up is enabled and Down is not, as 2 < 2 fails.
  const long row = m_list.GetSingleSel();
  const int count = m_list.GetItemCount();
  const bool checked = row >= 0 && m_list.GetCheckState(static_cast<int>(row));
  const bool title = IsTitle(static_cast<int>(row));
  ::EnableWindow(GetDlgItem(IDC_UP), row > 0);
  ::EnableWindow(GetDlgItem(IDC_DOWN), row >= 0 && row < count - 1);
  ::EnableWindow(GetDlgItem(IDC_SHOW), row >= 0 && !title && !checked);
  ::EnableWindow(GetDlgItem(IDC_HIDE), row >= 0 && !title && checked);
}

LRESULT CListColumnsCustomizeDlg::OnListClick(int, LPNMHDR hdr, BOOL&) {
  const auto* click = reinterpret_cast<const NMITEMACTIVATE*>(hdr);
  // A click on a check box selects its row as well, so the buttons refer to the row just clicked.
  // A click outside the rows has the index -1.
  if (click->iItem >= 0) m_list.SelectItem(click->iItem);
  UpdateButtons();
  return 0;
}

LRESULT CListColumnsCustomizeDlg::OnItemChanging(int, LPNMHDR hdr, BOOL&) {
  const auto* change = reinterpret_cast<const NMLISTVIEW*>(hdr);
  // The title column always stays.
  const bool unchecking = (change->uChanged & LVIF_STATE) && (change->uNewState & LVIS_STATEIMAGEMASK) &&
                          (change->uNewState & LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(1);
  // TRUE makes the list view refuse the change. State image 1 is the empty check box; selection
  // changes carry no state image and pass.
  return unchecking && IsTitle(change->iItem) ? TRUE : FALSE;
}

LRESULT CListColumnsCustomizeDlg::OnItemChanged(int, LPNMHDR, BOOL&) {
  UpdateButtons();
  return 0;
}

LRESULT CListColumnsCustomizeDlg::OnMove(WORD, WORD id, HWND, BOOL&) {
  const long from = m_list.GetSingleSel();
  const long to = id == IDC_UP ? from - 1 : from + 1;
  // The test of from is needed besides that of to: without a selection from is -1, and Down would
  // give the valid row 0.
  if (from < 0 || to < 0 || to >= m_list.GetItemCount()) return 0;
  const int a = static_cast<int>(from);
  const CString text = m_list.GetItemText(a, 0);
  const DWORD_PTR data = m_list.GetItemData(a);
  const BOOL checked = m_list.GetCheckState(a);
  // The row is deleted and inserted again at its new place. With A, B, C, moving A down leaves B,
  // C, and inserting at 1 gives B, A, C.
  m_list.DeleteItem(a);
  const int b = static_cast<int>(to);
  m_list.InsertItem(b, text.GetString());
  // The data goes in before the check mark, because the change handlers recognise the title row by
  // its data.
  m_list.SetItemData(b, data);
  m_list.SetCheckState(b, checked);
  m_list.SelectItem(b);
  UpdateButtons();
  return 0;
}

LRESULT CListColumnsCustomizeDlg::OnShowHide(WORD, WORD id, HWND, BOOL&) {
  const long row = m_list.GetSingleSel();
  if (row < 0 || IsTitle(static_cast<int>(row))) return 0;
  m_list.SetCheckState(static_cast<int>(row), id == IDC_SHOW);
  UpdateButtons();
  return 0;
}

LRESULT CListColumnsCustomizeDlg::OnOK(WORD, WORD, HWND, BOOL&) {
  CListColumns layout(m_window.GetViewID(), false, false);
  for (int row = 0; row < m_list.GetItemCount(); ++row) {
    if (!m_list.GetCheckState(row)) continue;
    // Width, fixed mark and sort are copied from the default layout. A column hidden there by a
    // negative width, say -120, becomes 120 wide; a width of 0 stays 0.
    CListColumn column = m_default[static_cast<size_t>(m_list.GetItemData(row))];
    column.MakeVisible();
    layout.push_back(column);
  }
  // With no row checked the dialog stays open after the message, so an empty layout never reaches
  // the window.
  if (layout.empty()) {
    ShowError(m_hWnd, kMsgNoColumn);
    return 0;
  }
  layout.AutoPrev(IsDlgButtonChecked(IDC_AUTOPREVIEW) == BST_CHECKED);
  // Only the names, their order and the preview are compared, as nothing else can be edited here.
  // An unchanged layout ends like a cancel, and nothing is stored.
  bool same = layout.size() == m_current.size() && layout.IsAutoPrev() == m_current.IsAutoPrev();
  for (size_t i = 0; same && i < layout.size(); ++i) same = layout[i].m_name == m_current[i].m_name;
  if (same) {
    EndDialog(IDCANCEL);
    return 0;
  }
  m_window.StoreColumns(layout);
  EndDialog(IDOK);
  return 0;
}

LRESULT CListColumnsCustomizeDlg::OnCancel(WORD, WORD, HWND, BOOL&) {
  EndDialog(IDCANCEL);
  return 0;
}
