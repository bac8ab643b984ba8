/*
 * Finds the XML report templates whose file names begin with a given kind and settles on one of
 * them, asking the user when needed. The constructor reads the folder once into m_files, and the
 * later steps work from that list. Rows of the dialog carry indexes into m_files, so the vector
 * must not change while the dialog is open. TakeChoice turns the selected row back into a file
 * name in m_chosen, which GetReport returns after IDOK.
 */
#include "kelmirshare/dialogs/ReportSelect.h"

#include <dirent.h>

#include <algorithm>

#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/interchange/Report.h"
#include "platform/paths/PathText.h"
#include "platform/text/Codec.h"
#include "platform/win/Keyboard.h"
#include "platform/win/controls/BasicControls.h"
#include "platform/win/controls/CommCtrl.h"
#include "platform/wtl/CtrlWrappers.h"

namespace VyxReport {
namespace {
constexpr const char16_t* kDefaultsSection = u"Reports\\Default";
// GetKeyState sets the high bit of its SHORT result while the key is down, so a held key reads as
// negative.
bool CtrlHeld() { return GetKeyState(VK_CONTROL) < 0; }
}  // namespace

CReportSelect::CReportSelect(const CString& kind) : m_kind(kind) { ListFiles(); }

void CReportSelect::ListFiles() {
  m_files.clear();
  const std::string folder = kel::ToPosixPath(GetReportsDir());
  DIR* dir = opendir(folder.c_str());
  // A folder that cannot be opened leaves the list empty, and GetReport then answers with an empty
  // string.
  if (!dir) return;
  const std::u16string kind(m_kind.View());
  while (dirent* e = readdir(dir)) {
    // The length test below keeps prefix and extension from overlapping: kind "a.x" needs at least
    // 7 characters, so "a.xml" is passed over.
    const std::u16string name = kel::Utf8ToUtf16(e->d_name);
    // The pattern "<kind>*.xml", matched without case as the file system search does.
    if (name.size() < kind.size() + 4 || !kel::StartsWithNoCase(name, kind) || !kel::EndsWithNoCase(name, u".xml"))
      continue;
    m_files.push_back(CString(name));
  }
  closedir(dir);
  // The directory's own order differs between file systems: list by name.
  std::sort(m_files.begin(), m_files.end(), [](const CString& a, const CString& b) { return a.View() < b.View(); });
}

CString CReportSelect::GetReportTitle(const CString& name) {
  const CString path = GetReportsFName(name);
  return path.IsEmpty() ? CString() : CReportTemplate::ReadTitle(path);
}

CString CReportSelect::GetReport() {
  if (m_files.empty()) return CString();
  // A single file is returned without looking at its title; holding Ctrl still opens the dialog,
  // so the default can be changed.
  if (m_files.size() == 1 && !CtrlHeld()) return m_files[0];
  m_chosen.Empty();
  if (DoModal(::GetActiveWindow()) != IDOK) return CString();
  return m_chosen;
}

LRESULT CReportSelect::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  WTL::CListViewCtrl list(GetDlgItem(kList));
  list.SetExtendedListViewStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
  RECT rc{};
  ::GetClientRect(list.m_hWnd, &rc);
  const int width = rc.right - rc.left;
  // The second column takes the remainder, so rounding loses no pixel: a width of 301 gives 200
  // and 101.
  const int first = width * 2 / 3;
  const CString titles[2] = {CStringResource(2000), CStringResource(2239)};
  for (int i = 0; i < 2; ++i) {
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH;
    col.pszText = const_cast<LPWSTR>(titles[i].GetString());
    col.cx = i == 0 ? first : std::max(0, width - first);
    list.InsertColumn(i, &col);
  }
  const CString def = ReadAppString(kDefaultsSection, m_kind);
  int defRow = -1;
  for (size_t i = 0; i < m_files.size(); ++i) {
    const CString title = GetReportTitle(m_files[i]);
    // Files without a title get no row, so row numbers and m_files indexes can differ; the item
    // data set below keeps the link.
    if (title.IsEmpty()) continue;
    const int row = list.InsertItem(list.GetItemCount(), title.GetString());
    list.SetItemText(row, 1, m_files[i].GetString());
    list.SetItemData(row, static_cast<DWORD_PTR>(i));
    if (m_files[i] == def) defRow = row;
  }
  if (list.GetItemCount() > 0) list.SelectItem(defRow >= 0 ? defRow : 0);
  if (defRow >= 0) CheckDlgButton(kDefaultCheck, BST_CHECKED);
  return TRUE;
}

bool CReportSelect::TakeChoice() {
  WTL::CListViewCtrl list(GetDlgItem(kList));
  const int row = list.GetNextItem(-1, LVNI_SELECTED);
  if (row < 0) {
    ShowInfo(m_hWnd, 1092);
    return false;
  }
  const size_t index = static_cast<size_t>(list.GetItemData(row));
  if (index >= m_files.size()) return false;
  m_chosen = m_files[index];
  WriteAppString(kDefaultsSection, m_kind, IsDlgButtonChecked(kDefaultCheck) == BST_CHECKED ? m_chosen.GetString() : u"");
  EndDialog(IDOK);
  return true;
}

LRESULT CReportSelect::OnClose(WORD, WORD id, HWND, BOOL&) {
  // TakeChoice ends the dialog itself once it has a file; its result is ignored here because a
  // failed choice just leaves the dialog open.
  if (id == IDOK) TakeChoice();
  else EndDialog(IDCANCEL);
  return 0;
}

LRESULT CReportSelect::OnDblClick(int, LPNMHDR, BOOL&) {
  TakeChoice();
  return 0;
}

}  // namespace VyxReport
