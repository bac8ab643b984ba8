/*
 * Runs a dialog in which the user picks rows of a list, and builds an account picker on top of it.
 * CSelectRolesDlg owns its list view, marks the rows whose ids came through InitSelection and on
 * OK copies ids and names into m_answer for the caller to read. SelectAccounts gathers entries
 * with CollectAccounts, shows them in a CAccountsListView and turns the checked ids back into
 * text. Those ids are positions in the entry vector, so its order must stay the same from parsing
 * the old value to writing the new one.
 */
#include "kelmirshare/dialogs/SelectRolesDlg.h"

#include <algorithm>
#include <cstdlib>

#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/StringRes.h"

using namespace QelDataMan;

// ---------------------------------------------------------------- CSelectRolesDlg

CSelectRolesDlg::~CSelectRolesDlg() {
  // Detaches the list object from a window that still exists; otherwise that window would go on
  // calling into a destroyed object.
  if (m_list && m_list->m_hWnd) m_list->UnsubclassWindow();
}

void CSelectRolesDlg::DlgSzMinLInitResize() {
  Initialize(m_hWnd, 0, 0);
  // The list stretches with the dialog while the buttons keep to its right edge. The -1 ends the
  // variable list of control ids.
  AnchorControl(TOP_LEFT, BOTTOM_RIGHT, kList);
  AnchorControls(TOP_RIGHT, TOP_RIGHT, false, IDOK, IDCANCEL, kCheckAll, kClearAll, -1);
}

LRESULT CSelectRolesDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  m_list->SubclassWindow(GetDlgItem(kList));
  if (m_type & srtCheckBoxes) {
    m_list->SetExtendedListViewStyle(LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
    m_list->ModifyStyle(0, LVS_SINGLESEL);
    // Every row gets its (unchecked) box.
    for (int i = 0; i < m_list->GetItemCount(); ++i)
      if (m_list->GetItemState(i, LVIS_STATEIMAGEMASK) == 0) m_list->SetCheckState(i, FALSE);
  } else {
    ::ShowWindow(GetDlgItem(kCheckAll), SW_HIDE);
    ::ShowWindow(GetDlgItem(kClearAll), SW_HIDE);
  }
  // Runs after the list is attached and its check-box style is set, since it looks up and checks
  // rows. EnableDisOk comes last because it counts the result.
  InitSelectionImpl(m_initial);
  EnableDisOk();
  return FALSE;
}

// Ids that match no row are passed over without a message.
void CSelectRolesDlg::InitSelectionImpl(const std::vector<long>& ids) {
  for (long id : ids) {
    const long row = m_list->FindItemByData(id);
    if (row >= 0) m_list->SetCheckState(static_cast<int>(row), TRUE);
  }
}

// Greys out OK while nothing is chosen. With srtEmptyAllowed the button is left as it is.
void CSelectRolesDlg::EnableDisOk() {
  if (m_type & srtEmptyAllowed) return;
  bool any = false;
  if (m_type & srtCheckBoxes) {
    std::vector<long> checked;
    m_list->GetChecks(checked);
    any = !checked.empty();
  } else {
    any = m_list->GetSelectedCount() > 0;
  }
  ::EnableWindow(GetDlgItem(IDOK), any);
}

// Rebuilds m_answer from the list. The modes read it differently: GetSelection yields row numbers,
// from which id and text are fetched, while GetChecks yields the item data, so the row has to be
// searched for to get the name. False means that a required choice is absent, and OnOK and
// OnDblClk then leave the dialog open.
bool CSelectRolesDlg::GetSelect() {
  m_answer.clear();
  if (m_type & srtSelection) {
    std::vector<long> rows;
    m_list->GetSelection(rows);
    if (rows.empty() && !(m_type & srtEmptyAllowed)) return false;
    // Item data is unsigned and may be wider than 32 bits. Going through int32_t brings negative
    // ids back: 0xFFFFFFFF becomes -1.
    for (long row : rows)
      m_answer.emplace_back(static_cast<long>(static_cast<int32_t>(m_list->GetItemData(static_cast<int>(row)))),
                            m_list->GetItemText(static_cast<int>(row), 0));
    return true;
  }
  std::vector<long> checked;
  m_list->GetChecks(checked);
  if (checked.empty() && !(m_type & srtEmptyAllowed)) return false;
  for (long data : checked) {
    const long row = m_list->FindItemByData(data);
    // An id whose row is not found is still returned, with an empty name.
    m_answer.emplace_back(data, row >= 0 ? m_list->GetItemText(static_cast<int>(row), 0) : CString());
  }
  return true;
}

LRESULT CSelectRolesDlg::OnOK(WORD, WORD, HWND, BOOL&) {
  if (GetSelect()) EndDialog(IDOK);
  return 0;
}

LRESULT CSelectRolesDlg::OnCancel(WORD, WORD, HWND, BOOL&) {
  EndDialog(IDCANCEL);
  return 0;
}

LRESULT CSelectRolesDlg::OnCheckAll(WORD, WORD, HWND, BOOL&) {
  for (int i = 0; i < m_list->GetItemCount(); ++i)
    if (static_cast<int32_t>(m_list->GetItemData(i)) > 0) m_list->SetCheckState(i, TRUE);
  ::SetFocus(m_list->m_hWnd);
  return 0;
}

LRESULT CSelectRolesDlg::OnClearAll(WORD, WORD, HWND, BOOL&) {
  for (int i = 0; i < m_list->GetItemCount(); ++i) m_list->SetCheckState(i, FALSE);
  ::SetFocus(m_list->m_hWnd);
  return 0;
}

LRESULT CSelectRolesDlg::OnDblClk(int, LPNMHDR, BOOL&) {
  if (GetSelect()) EndDialog(IDOK);
  return 0;
}

LRESULT CSelectRolesDlg::OnItemChanged(int, LPNMHDR hdr, BOOL&) {
  auto* change = reinterpret_cast<NMLISTVIEW*>(hdr);
  constexpr UINT kStateImage1 = INDEXTOSTATEIMAGEMASK(1);
  // A box toggles between state image 1 (unchecked, 0x1000) and 2 (checked, 0x2000), so a toggle
  // in either direction has the 0x1000 bit in its old or new state.
  if ((change->uOldState | change->uNewState) & kStateImage1) EnableDisOk();
  return 0;
}

LRESULT CSelectRolesDlg::OnSize(UINT, WPARAM, LPARAM, BOOL& handled) {
  // WM_SIZE can arrive before OnInitDialog has attached the list.
  if (m_list->m_hWnd) m_list->FitColumns();
  handled = FALSE;
  return 0;
}

// ---------------------------------------------------------------- the account picker

namespace {

struct ThemeServer {
  long theme;
  CString server;
  // Orders by theme id alone, so lower_bound can search with a key whose server is empty.
  bool operator<(const ThemeServer& other) const { return theme < other.theme; }
};

class CAccountsListView : public CRolesListView {
 public:
  CAccountsListView(const MManagerEx& man, std::vector<CAccountEntry> entries)
      : CRolesListView(man, typeDefault), m_entries(std::move(entries)) {}
  void FillItems() override {
    DeleteAllItems();
    for (size_t i = 0; i < m_entries.size(); ++i) {
      const int row = InsertItem(GetItemCount(), AccountRowText(m_entries, i));
      // Position + 1: "check all" leaves rows with data 0 or less alone.
      SetItemData(row, static_cast<DWORD_PTR>(i + 1));
    }
  }
  const std::vector<CAccountEntry>& Entries() const { return m_entries; }

 private:
  std::vector<CAccountEntry> m_entries;
};

// Works on a copy because MakeComparableQelServer changes its argument in place. The entries hold
// this form, and SelectAccounts compares it exactly with the servers in the old value.
CString ComparableServer(const CString& server) {
  CString text = server;
  MakeComparableQelServer(text);
  return text;
}

}  // namespace

// Builds a table of theme ids and servers, then matches the roles that have an account against it.
// An error is logged, and the entries gathered up to then are returned.
std::vector<CAccountEntry> CollectAccounts(const MManagerEx& man, const CString& themeGUIDs) {
  std::vector<ThemeServer> themes;
  std::vector<CAccountEntry> entries;
  try {
    std::vector<CString> guids;
    CComaSepStr::ComaSepToVStrings(themeGUIDs, guids, CString(u","));
    auto take = [&](MThemeEnum& found) {
      while (found.MoveNext()) {
        const MThemeEx& theme = *found.GetCurrent();
        CString server = theme.GetServer();
        if (server.IsEmpty()) server = man.GetDefServerStr();
        themes.push_back({theme.GetThemeID(), server});
      }
    };
    bool any = false;
    for (CString guid : guids) {
      guid.Trim();
      if (guid.IsEmpty()) continue;
      // Set for any GUID given, even one that matches no theme, so a list of unknown GUIDs yields
      // no accounts instead of all of them.
      any = true;
      take(*man.GetThemes()->Find(guid, fndGUID));
    }
    if (!any) take(*man.GetThemes()->GetEnumerator());
    std::sort(themes.begin(), themes.end());

    MRoleEnumPtr roles = man.GetRoles()->Find(CString(), fndRolesWithAccount);
    while (roles->MoveNext()) {
      const MRoleEx& role = *roles->GetCurrent();
      auto it = std::lower_bound(themes.begin(), themes.end(), ThemeServer{role.GetTheme(), CString()});
      // lower_bound gives the first theme id not below the role's, so equality must be checked:
      // with themes 3 and 8, a role of theme 5 lands on 8 and is skipped.
      if (it == themes.end() || it->theme != role.GetTheme()) continue;
      CAccountEntry entry{role.GetAccountID(), role.GetName(), ComparableServer(it->server)};
      // An account reached through several themes on one server is kept once, under the name of
      // the first role found.
      const bool known = std::any_of(entries.begin(), entries.end(), [&](const CAccountEntry& e) {
        return e.account == entry.account && e.server == entry.server;
      });
      if (!known) entries.push_back(entry);
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("roles dialog: listing the accounts");
  }
  return entries;
}

// The index must be below entries.size(). "Ann" and "ann" become "Ann(srv1)" and "ann(srv2)".
CString AccountRowText(const std::vector<CAccountEntry>& entries, size_t index) {
  const CAccountEntry& entry = entries[index];
  for (size_t i = 0; i < entries.size(); ++i)
    if (i != index && entries[i].name.CompareNoCase(entry.name) == 0) return entry.name + u"(" + entry.server + u")";
  return entry.name;
}

// With entries 12/srv1, 9/srv1 and 15/srv2, the value "12,srv1;15,srv2" checks ids 1 and 3. A pair
// that matches no entry gets no check, so the text written on OK lacks it.
CString SelectAccounts(const MManagerEx& man, const CString& themeGUIDs, const CString& value) {
  std::vector<CAccountEntry> entries = CollectAccounts(man, themeGUIDs);
  // The rows the value names, by position + 1.
  std::vector<long> checked;
  std::vector<CString> items;
  CComaSepStr::ComaSepToVStrings(value, items, CString(u";"));
  for (const CString& item : items) {
    std::vector<CString> fields;
    CComaSepStr::ComaSepToVStrings(item, fields, CString(u","));
    if (fields.size() < 2) continue;
    const long account = std::strtol(fields[0].ToUtf8().c_str(), nullptr, 10);
    for (size_t i = 0; i < entries.size(); ++i)
      if (entries[i].account == account && entries[i].server == fields[1]) checked.push_back(static_cast<long>(i + 1));
  }
  // The list gets a copy, because the entries are needed again after the dialog to translate ids
  // into accounts.
  auto list = std::make_unique<CAccountsListView>(man, entries);
  CSelectRolesDlg dlg(man, std::move(list), CSelectRolesDlg::srtCheckBoxes | CSelectRolesDlg::srtEmptyAllowed);
  dlg.InitSelection(checked);
  if (dlg.DoModal(::GetActiveWindow()) != IDOK) return value;
  CComaSepStr result(CString(u";"), false);
  std::vector<long> ids;
  dlg.GetSelIDs(ids);
  for (long id : ids) {
    if (id < 1 || static_cast<size_t>(id) > entries.size()) continue;
    const CAccountEntry& entry = entries[static_cast<size_t>(id - 1)];
    CString text;
    text.Format(u"%d,", static_cast<int>(entry.account));
    text += entry.server;
    result.Add(text);
  }
  return result;
}
