/*
 * Lets the user edit which theme folder Outlook categories or whole item kinds go to. The settings
 * dialog reads the mapping from the theme's setting into m_entries and shows one list row per
 * entry, row n standing for entry n. Adding and editing hand an entry to the category dialog
 * through EditEntry, and the result enters the list only after OK there. The theme keeps its old
 * mapping until OK of the settings dialog writes the whole list back as XML; Cancel drops the
 * changes.
 */
#include "kelmirshare/interchange/outlook/LocalSyncDlg.h"

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/win/controls/BasicControls.h"
#include "platform/win/controls/CommCtrl.h"

namespace {

constexpr int kEdit = 1176;
constexpr int kFolderCombo = 1175;
constexpr int kList = 1049;

// The names of the selected kinds (lines 0-2 of text 2247 for the bits 1, 2, 4).
CString KindNames(long type) {
  CString all;
  all.LoadString(2247);
  std::vector<CString> lines;
  int start = 0;
  for (CString line = all.Tokenize(u"\n", start); start >= 0; line = all.Tokenize(u"\n", start)) lines.push_back(line);
  CString text;
  const long bits[] = {1, 2, 4};
  for (size_t i = 0; i < 3; ++i) {
    if (!(type & bits[i])) continue;
    if (!text.IsEmpty()) text += u", ";
    // A text with fewer lines than kinds gives an empty name here instead of an access past the
    // vector's end.
    text += i < lines.size() ? lines[i] : CString();
  }
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------
// The category dialog.

CLocalSyncCategoryDlg::CLocalSyncCategoryDlg(QelDataMan::MManagerEx& man, const COutlookCategoryMap& entry)
    : m_man(man), m_entry(entry), m_folders(man, m_images) {}

// Read from the boxes at each call, so it needs the dialog's window. 1327 and 1329 checked give 1
// | 4 = 5; 0 means the entry goes by category names.
long CLocalSyncCategoryDlg::CheckedType() const {
  long type = 0;
  if (::IsDlgButtonChecked(m_hWnd, 1327) == BST_CHECKED) type |= 1;
  if (::IsDlgButtonChecked(m_hWnd, 1328) == BST_CHECKED) type |= 2;
  if (::IsDlgButtonChecked(m_hWnd, 1329) == BST_CHECKED) type |= 4;
  return type;
}

LRESULT CLocalSyncCategoryDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  // An entry has either a type or names, so names held beside a type are dropped and the edit box
  // starts blank.
  if (m_entry.type != 0) m_entry.categories.clear();
  SetDlgItemTextW(m_hWnd, kEdit, m_entry.CategoryText());
  m_folders = GetDlgItem(kFolderCombo);
  // The item data of the combo holds the folder's article id. If no item carries the entry's
  // folder, the selection is left as it was.
  for (int i = 0; i < m_folders.GetCount(); ++i) {
    if (static_cast<long>(m_folders.GetItemData(i)) == m_entry.folder) {
      m_folders.SetCurSel(i);
      break;
    }
  }
  ::CheckDlgButton(m_hWnd, 1327, (m_entry.type & 1) ? BST_CHECKED : BST_UNCHECKED);
  ::CheckDlgButton(m_hWnd, 1328, (m_entry.type & 2) ? BST_CHECKED : BST_UNCHECKED);
  ::CheckDlgButton(m_hWnd, 1329, (m_entry.type & 4) ? BST_CHECKED : BST_UNCHECKED);
  ::EnableWindow(GetDlgItem(kEdit), CheckedType() == 0);
  return TRUE;
}

LRESULT CLocalSyncCategoryDlg::OnCheck(WORD, WORD, HWND, BOOL&) {
  ::EnableWindow(GetDlgItem(kEdit), CheckedType() == 0);
  return 0;
}

LRESULT CLocalSyncCategoryDlg::OnOK(WORD, WORD, HWND, BOOL&) {
  try {
    // m_entry is filled before the checks below have passed. A refusal returns without EndDialog,
    // so the dialog stays open and the next OK fills it again; EditEntry takes Entry() only after
    // IDOK.
    m_entry.type = CheckedType();
    if (m_entry.type != 0) {
      m_entry.categories.clear();
    } else {
      // Text such as " , ;" yields no names and is refused, because an entry without a type needs
      // at least one name.
      m_entry.categories = SplitCategories(GetDlgItemText(kEdit));
      if (m_entry.categories.empty()) {
        ShowInfo(m_hWnd, 1549);
        ::SetFocus(GetDlgItem(kEdit));
        return 0;
      }
    }
    const int selected = m_folders.GetCurSel();
    // No selection (a negative index) gives folder 0, meaning none, which also skips the
    // permission check below.
    m_entry.folder = selected >= 0 ? static_cast<long>(m_folders.GetItemData(selected)) : 0;
    if (m_entry.folder > 0) {
      QelDataMan::MArticleEx folder(&m_man);
      if (m_man.GetArticles(queryAll)->Read(m_entry.folder, folder) &&
          !(folder.GetUserPermission(0) & prmReference)) {
        ShowInfo(m_hWnd, 1518, folder.GetTitleUser().GetString());
        return 0;
      }
    }
  } catch (const mySTL::Error&) {
    ShowCaughtError();
    return 0;
  }
  EndDialog(IDOK);
  return 0;
}

LRESULT CLocalSyncCategoryDlg::OnCancel(WORD, WORD, HWND, BOOL&) {
  EndDialog(IDCANCEL);
  return 0;
}

// ---------------------------------------------------------------------------
// The settings dialog.

void CLocalSyncSettingsDlg::DlgSzMinLInitResize() {
  Initialize(m_hWnd, 0, 0);
  AnchorControl(TOP_LEFT, TOP_LEFT, kList);
  AnchorControl(BOTTOM_RIGHT, BOTTOM_RIGHT, kList);
  for (int id : {1091, 1092, 1090, IDOK, IDCANCEL, 9}) {
    AnchorControl(TOP_RIGHT, TOP_RIGHT, id);
  }
}

// The dialog works on its own copy, so the caller's entry is unchanged unless the answer is OK.
bool CLocalSyncSettingsDlg::EditEntry(COutlookCategoryMap& entry) {
  CLocalSyncCategoryDlg dialog(m_man, entry);
  if (dialog.DoModal(m_hWnd) != IDOK) return false;
  entry = dialog.Entry();
  return true;
}

LRESULT CLocalSyncSettingsDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  // The list has to be attached and given its columns before FillRows puts rows into it.
  m_list = GetDlgItem(kList);
  m_list.SetExtendedListViewStyle(LVS_EX_FULLROWSELECT | LVS_EX_SUBITEMIMAGES);
  const int widths[] = {3, 1};
  m_list.BuildColumns(2, widths, 2178u);
  try {
    m_entries = ReadCategoryMap(m_man.GetCurrentTheme()->GetSetting(LocalSync::kSettingOutlookCategories));
  } catch (const mySTL::Error&) {
    LogCaughtError("outlook mapping: reading the theme's mapping");
  }
  FillRows();
  m_list.FitColumns();
  return TRUE;
}

void CLocalSyncSettingsDlg::FillRows() {
  m_list.DeleteAllItems();
  for (int i = 0; i < static_cast<int>(m_entries.size()); ++i) {
    m_list.InsertItem(i, u"");
    FillRow(i);
  }
}

// Expects the row to exist in the list and its index to be valid in m_entries; both texts are
// written anew.
void CLocalSyncSettingsDlg::FillRow(int row) {
  const COutlookCategoryMap& e = m_entries[static_cast<size_t>(row)];
  try {
    m_list.SetItemData(row, static_cast<DWORD_PTR>(row));
    CString folderTitle;
    if (e.folder > 0) {
      QelDataMan::MArticleEx folder(&m_man);
      // Thrown only to reach the handler below. The texts are set after this point, so a new row
      // whose folder is gone stays blank while its entry remains in m_entries.
      if (!m_man.GetArticles(queryFolders)->Read(e.folder, folder)) mySTL::ThrowNotInitialized();
      folderTitle = folder.GetTitleUser();
    }
    m_list.SetItemText(row, 0, e.type != 0 ? KindNames(e.type) : e.CategoryText());
    m_list.SetItemText(row, 1, folderTitle);
  } catch (const mySTL::Error&) {
    LogCaughtError("outlook mapping: naming an entry's folder");
    // a folder that no longer exists: the row stays as far as it was filled
  }
}

LRESULT CLocalSyncSettingsDlg::OnSize(UINT, WPARAM, LPARAM, BOOL& handled) {
  // WM_SIZE can come before OnInitDialog has attached the list. Clearing handled lets the message
  // go on to the other handlers.
  if (m_list.m_hWnd) m_list.FitColumns();
  handled = FALSE;
  return 0;
}

LRESULT CLocalSyncSettingsDlg::OnAdd(WORD, WORD, HWND, BOOL&) {
  COutlookCategoryMap entry;
  if (EditEntry(entry)) {
    // Appending to both the vector and the list keeps row and index equal: with three entries
    // present, the new one gets index 3 and row 3.
    m_entries.push_back(entry);
    const int row = static_cast<int>(m_entries.size()) - 1;
    m_list.InsertItem(row, u"");
    FillRow(row);
    m_list.SelectItem(row);
  }
  ::SetFocus(m_list.m_hWnd);
  return 0;
}

LRESULT CLocalSyncSettingsDlg::OnEdit(WORD, WORD, HWND, BOOL&) {
  const int row = static_cast<int>(m_list.GetSingleSel());
  if (row >= 0 && row < static_cast<int>(m_entries.size())) {
    COutlookCategoryMap entry = m_entries[static_cast<size_t>(row)];
    if (EditEntry(entry)) {
      m_entries[static_cast<size_t>(row)] = entry;
      FillRow(row);
    }
  }
  ::SetFocus(m_list.m_hWnd);
  return 0;
}

LRESULT CLocalSyncSettingsDlg::OnDelete(WORD, WORD, HWND, BOOL&) {
  const int row = static_cast<int>(m_list.GetSingleSel());
  if (row >= 0 && row < static_cast<int>(m_entries.size()) && ShowEntityDeleteQuery() == IDYES) {
    // Erasing moves the later entries down by one, so all rows are rebuilt to make row and item
    // data match the indices again.
    m_entries.erase(m_entries.begin() + row);
    FillRows();
  }
  ::SetFocus(m_list.m_hWnd);
  return 0;
}

LRESULT CLocalSyncSettingsDlg::OnDoubleClick(int, LPNMHDR, BOOL& handled) {
  BOOL unused = FALSE;
  // A double click with a row selected edits it, and one without a selection adds an entry. The
  // handlers ignore their arguments, so empty ones will do.
  if (static_cast<int>(m_list.GetSingleSel()) >= 0)
    OnEdit(0, 0, nullptr, unused);
  else
    OnAdd(0, 0, nullptr, unused);
  return 0;
}

LRESULT CLocalSyncSettingsDlg::OnOK(WORD, WORD, HWND, BOOL&) {
  try {
    // Stores the list as a whole in place of the former mapping; with no entries left, the setting
    // becomes an empty text.
    m_man.GetCurrentTheme()->SetSetting(LocalSync::kSettingOutlookCategories, WriteCategoryMap(m_entries));
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
  EndDialog(IDOK);
  return 0;
}

LRESULT CLocalSyncSettingsDlg::OnCancel(WORD, WORD, HWND, BOOL&) {
  EndDialog(IDCANCEL);
  return 0;
}

namespace LocalSync {

void ShowLocalSyncSettings(QelDataMan::MManagerEx& man) {
  CLocalSyncSettingsDlg dialog(man);
  dialog.DoModal(GetActiveWindow());
}

}  // namespace LocalSync
