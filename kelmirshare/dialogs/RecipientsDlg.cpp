/*
 * Runs a two-list picker: candidate rows are copied into a recipients list, and OK turns that list
 * into the result. The base dialog handles controls, timer, focus and button states, and calls
 * virtual operations of the derived dialog to fill, add, load and store. Opening chooses the list
 * type, fills the candidates, then loads the given recipients; closing stores the recipients on OK
 * and the list type in either case. The e-mail dialog draws its candidates from vCards. While the
 * dialog is open the recipients exist only as rows of the right-hand list, so adding and storing
 * work on row texts.
 */
#include "kelmirshare/dialogs/RecipientsDlg.h"

#include <algorithm>

#include "kelmirshare/controls/graphics/GUIPrimitives.h"
#include "kelmirshare/controls/input/ColorCombo.h"
#include "kelmirshare/datamanager/Contact.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/find/SpecialViews.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/interchange/VCard.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/controls/BasicControls.h"

#include <cstdlib>

using namespace QelDataMan;

namespace {
constexpr int kRowImage = 3;
// Key of the theme setting that remembers the list type; GetDefListType and StoreDefListType must
// use the same number.
constexpr long kListTypeSetting = 73;

// Hands back the previous cursor, which the caller has to set again when the work is done.
void SetWaitCursor(HCURSOR* old) { *old = ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT)); }
}  // namespace

// ---------------------------------------------------------------- the base dialog

LRESULT CRecipientsBaseDlg::CWantsReturn::OnGetDlgCode(UINT, WPARAM, LPARAM lParam, BOOL&) {
  // The message pointer is null when Windows asks in general rather than about one key. All keys
  // are claimed for Enter alone, so Tab and Escape still reach the dialog. Without this Enter
  // would press the default button and never arrive as LVN_KEYDOWN in OnNotify.
  auto* msg = reinterpret_cast<MSG*>(lParam);
  if (msg && msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST && msg->wParam == VK_RETURN)
    return DLGC_WANTARROWS | DLGC_WANTALLKEYS;
  return DLGC_WANTARROWS;
}

// Down is swallowed and moves the focus to the next tab stop after the edit, so the target depends
// on the tab order of the template; other keys go on to the edit control.
LRESULT CRecipientsBaseDlg::CSearchEdit::OnKeyDown(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  if (wParam != VK_DOWN) {
    handled = FALSE;
    return 0;
  }
  ::SetFocus(::GetNextDlgTabItem(m_dialog, m_hWnd, FALSE));
  return 0;
}

// Reads the key of the chosen combo entry as a decimal number. A dialog without the combo, or with
// nothing chosen, counts as type 0.
long CRecipientsBaseDlg::CurrentListType() const {
  HWND combo = ::GetDlgItem(m_hWnd, kType);
  if (!combo) return 0;
  CString key = ComboBoxReg_GetCurSel(combo, m_comboRes);
  return key.IsEmpty() ? 0 : std::strtol(key.ToUtf8().c_str(), nullptr, 10);
}

LRESULT CRecipientsBaseDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  // A template at 0,0 opens centred on its owner.
  if (HWND combo = ::GetDlgItem(m_hWnd, kType)) {
    // The type must be chosen before FillList, which reads it back from the combo. CB_SETCURSEL
    // sends no CBN_SELCHANGE, so OnTypeChange does not run here and the list is filled explicitly
    // below.
    ComboBoxReg_Init(combo, m_comboRes, 0);
    ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(ComboBoxReg_FindByKey(combo, GetDefListType(), m_comboRes)), 0);
  }
  // Set before subclassing, because the key handler uses it to find the next control.
  m_search.m_dialog = m_hWnd;
  m_search.SubclassWindow(GetDlgItem(kSearch));
  m_candidates = GetDlgItem(kCandidates);
  m_candidatesHook.SubclassWindow(m_candidates.m_hWnd);
  // Both lists are attached before any row is inserted or selected, since a selection change
  // reaches EnableAddRemove, which reads both.
  m_recipients = GetDlgItem(kRecipients);
  m_candidates.SetImageList(KelmirGUIPrimitives::GetImlListView(), LVSIL_SMALL);
  m_recipients.SetImageList(KelmirGUIPrimitives::GetImlListView(), LVSIL_SMALL);
  InitListColumns();
  FillList();
  LoadRecipients();
  EnableOk();
  EnableAddRemove();
  m_recipients.FitColumns();

  m_layout.Initialize(m_hWnd, 0, 0);
  m_layout.AnchorControls(CUILayout::TOP_LEFT, CUILayout::BOTTOM_CENTER, false, kSearch, kCandidates, -1);
  m_layout.AnchorControls(CUILayout::TOP_CENTER, CUILayout::TOP_CENTER, false, kAdd, kRemove, -1);
  m_layout.AnchorControl(CUILayout::TOP_CENTER, CUILayout::BOTTOM_RIGHT, kRecipients);
  m_layout.AnchorControls(CUILayout::TOP_RIGHT, CUILayout::TOP_RIGHT, false, kAddAll, kRemoveAll, -1);
  m_layout.AnchorControls(CUILayout::BOTTOM_CENTER, CUILayout::BOTTOM_CENTER, false, IDOK, IDCANCEL, -1);
  m_layout.AnchorControl(CUILayout::TOP_LEFT, CUILayout::TOP_RIGHT, kTop);
  return TRUE;
}

LRESULT CRecipientsBaseDlg::OnSize(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  m_layout.AdjustControls(LOWORD(lParam), HIWORD(lParam));
  handled = FALSE;
  return 0;
}

// Only the texts of column 0 are exchanged between the existing rows; images and item data stay
// where they are. A dialog whose rows carry more than that text must move it as well. Rows with
// equal keys keep the order in which they were filled.
void CRecipientsBaseDlg::SortCandidates(CString (*key)(const CString& text)) {
  struct Row {
    CString text;
    CString key;
  };
  std::vector<Row> rows;
  const int n = m_candidates.GetItemCount();
  for (int i = 0; i < n; ++i) {
    CString text = m_candidates.GetItemText(i, 0);
    rows.push_back({text, key(text)});
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Row& a, const Row& b) { return CContact::CompareSortImpl(a.key, b.key) < 0; });
  for (int i = 0; i < n; ++i) m_candidates.SetItemText(i, 0, rows[static_cast<size_t>(i)].text);
}

void CRecipientsBaseDlg::FillListSort() {
  SortCandidates([](const CString& text) { return text; });
}

void CRecipientsBaseDlg::FillList() {
  HCURSOR old = nullptr;
  SetWaitCursor(&old);
  m_candidates.SendMessage(WM_SETREDRAW, FALSE);
  m_candidates.DeleteAllItems();
  try {
    FillList(CurrentListType());
  } catch (const mySTL::Error&) {
    // A failed fill is logged and the dialog goes on with the rows inserted so far.
    LogCaughtError("recipients: filling the list");
  }
  // A list control with a sorting style of its own already orders its rows on insertion.
  if (!(m_candidates.GetStyle() & (LVS_SORTASCENDING | LVS_SORTDESCENDING))) FillListSort();
  m_candidates.SelectItem(0);
  m_candidates.SendMessage(WM_SETREDRAW, TRUE);
  m_candidates.FitColumns();
  ::SetCursor(old);
}

// The column is the cell that was double-clicked, or -1 when the button or a key asked for the
// addition.
void CRecipientsBaseDlg::Add(int column) {
  const long row = m_candidates.GetSingleSel();
  if (row < 0) return;
  AddImpl(static_cast<int>(row), column);
  AddPostProcess();
}

void CRecipientsBaseDlg::RemoveRecipient() {
  const long row = m_recipients.GetSingleSel();
  if (row < 0) return;
  m_recipients.DeleteItem(static_cast<int>(row));
  RemoveRecipientPostProcess();
}

void CRecipientsBaseDlg::AddPostProcess() {
  m_recipients.FitColumns();
  EnableOk();
  EnableAddRemove();
}

void CRecipientsBaseDlg::RemoveRecipientPostProcess() {
  EnableOk();
  EnableAddRemove();
}

// At least one recipient is needed for OK, so an emptied list can only be left with Cancel.
void CRecipientsBaseDlg::EnableOk() { ::EnableWindow(GetDlgItem(IDOK), m_recipients.GetItemCount() > 0); }

void CRecipientsBaseDlg::EnableAddRemove() {
  ::EnableWindow(GetDlgItem(kAdd), m_candidates.GetSingleSel() >= 0);
  ::EnableWindow(GetDlgItem(kRemove), m_recipients.GetSingleSel() >= 0);
}

void CRecipientsBaseDlg::MakeSearch() {
  CString text = GetDlgItemTextTrim(kSearch);
  if (text.IsEmpty()) return;
  LVFINDINFOW find{};
  // Matches the start of a row text: "smi" finds "Smith (s@x)" but not "John Smith (j@x)". Without
  // a match the selection stays as it is.
  find.flags = LVFI_PARTIAL | LVFI_WRAP | LVFI_STRING;
  find.psz = text;
  const int row = m_candidates.FindItem(&find, -1);
  if (row >= 0) {
    m_candidates.SelectItem(row);
    m_candidates.EnsureVisible(row, FALSE);
  }
}

LRESULT CRecipientsBaseDlg::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  if (wParam != kSearchTimer) {
    handled = FALSE;
    return 0;
  }
  // A window timer repeats until killed; clearing the id as well lets the next change start a new
  // one.
  KillTimer(kSearchTimer);
  m_searchTimer = 0;
  MakeSearch();
  return 0;
}

LRESULT CRecipientsBaseDlg::OnSearchChange(WORD, WORD, HWND, BOOL&) {
  // A running timer is not restarted, so the search comes 500 ms after the first change and takes
  // the text as it is then. With changes at 0, 200 and 600 ms, the first search runs at about 500
  // with two of them, and the third starts another for about 1100.
  if (!m_searchTimer) m_searchTimer = SetTimer(kSearchTimer, kSearchDelay);
  return 0;
}

LRESULT CRecipientsBaseDlg::OnTypeChange(WORD, WORD, HWND, BOOL&) {
  FillList();
  EnableAddRemove();
  return 0;
}

LRESULT CRecipientsBaseDlg::OnAddButton(WORD, WORD, HWND, BOOL&) {
  Add(-1);
  return 0;
}

LRESULT CRecipientsBaseDlg::OnRemoveButton(WORD, WORD, HWND, BOOL&) {
  RemoveRecipient();
  return 0;
}

LRESULT CRecipientsBaseDlg::OnAddAll(WORD, WORD, HWND, BOOL&) {
  const int n = m_candidates.GetItemCount();
  // Buttons and columns are updated once after the loop instead of per row. For e-mails each row
  // is compared with the recipients already there, so 200 different rows added to an empty list
  // cost 0+1+...+199 = 19900 comparisons.
  for (int i = 0; i < n; ++i) AddImpl(i, 0);
  m_recipients.FitColumns();
  EnableOk();
  EnableAddRemove();
  ::SetFocus(m_recipients.m_hWnd);
  return 0;
}

LRESULT CRecipientsBaseDlg::OnRemoveAll(WORD, WORD, HWND, BOOL&) {
  m_recipients.DeleteAllItems();
  EnableOk();
  EnableAddRemove();
  ::SetFocus(m_candidates.m_hWnd);
  return 0;
}

// Serves both OK and Cancel, told apart by the id. The recipients are stored on OK only, the list
// type on both.
LRESULT CRecipientsBaseDlg::OnClose(WORD, WORD id, HWND, BOOL&) {
  if (id == IDOK) StoreData();
  if (::GetDlgItem(m_hWnd, kType)) StoreDefListType(static_cast<int>(CurrentListType()));
  if (m_searchTimer) KillTimer(kSearchTimer);
  EndDialog(id);
  return 0;
}

LRESULT CRecipientsBaseDlg::OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  auto* header = reinterpret_cast<NMHDR*>(lParam);
  const bool candidates = header->idFrom == static_cast<UINT_PTR>(kCandidates);
  const bool recipients = header->idFrom == static_cast<UINT_PTR>(kRecipients);
  if (!candidates && !recipients) {
    handled = FALSE;
    return 0;
  }
  switch (header->code) {
    case LVN_KEYDOWN: {
      const WORD key = reinterpret_cast<NMLVKEYDOWN*>(lParam)->wVKey;
      if (candidates && (key == VK_RIGHT || key == VK_RETURN)) Add(-1);
      if (recipients && (key == VK_DELETE || key == VK_LEFT)) RemoveRecipient();
      return 0;
    }
    case NM_CLICK:
    case NM_DBLCLK: {
      MListViewCtrl& list = candidates ? m_candidates : m_recipients;
      LVHITTESTINFO hit{};
      // The hit test turns the click point into a row and fills iSubItem with the column; a click
      // beside the rows gives a negative row and is ignored.
      hit.pt = reinterpret_cast<NMITEMACTIVATE*>(lParam)->ptAction;
      const int row = list.SubItemHitTest(&hit);
      if (row < 0) return 0;
      // Selected first because RemoveRecipient works on the selected row, not on the one hit.
      list.SelectItem(row);
      if (header->code == NM_DBLCLK) {
        if (candidates) {
          AddImpl(row, hit.iSubItem);
          AddPostProcess();
        } else {
          RemoveRecipient();
        }
      }
      return 0;
    }
    case LVN_ITEMCHANGED: {
      auto* change = reinterpret_cast<NMLISTVIEW*>(lParam);
      // The exclusive or keeps the bits that changed, so moving only the focus (0 to 1) is
      // ignored, while 0 to 3, focus and selection together, updates the buttons.
      if ((change->uChanged & LVIF_STATE) && ((change->uNewState ^ change->uOldState) & LVIS_SELECTED)) EnableAddRemove();
      return 0;
    }
    default:
      handled = FALSE;
      return 0;
  }
}

// ---------------------------------------------------------------- e-mail recipients

CEmailRecipsDlg::CEmailRecipsDlg(MManagerEx& man, const CString& recipients) : CRecipientsBaseDlg(man, 280) {
  m_emails = recipients;
  // Has to happen before the dialog opens, as OnInitDialog fills the combo from this resource.
  if (man.GetCurrentThemeID() > 0) SetComboTypeRes(2296);
}

CString CEmailRecipsDlg::GetEmailFromText(const CString& text) {
  const int open = text.ReverseFind(u'(');
  if (open < 0) return CString(text).Trim();
  CString address = text.Mid(open + 1);
  // Strips any trailing run of blanks and closing brackets, so "Ann (a@x) " gives "a@x".
  address.TrimRight(u" )");
  return address.Trim();
}

// Serves as the sort key of the candidates. In "Ann (a@x)" the bracket is at 4 and Left(3) drops
// the blank too; a bracket at 0 gives an empty name, and a bare address is its own key.
CString CEmailRecipsDlg::GetNameFromText(const CString& text) {
  const int open = text.ReverseFind(u'(');
  if (open < 0) return text;
  return text.Left(open > 0 ? open - 1 : 0);
}

// Without second, duplicates are judged by the whole row; with it, by address, and the first name
// found wins. If Ann and Bob share a@x, the first way gives two rows, the second only "Ann (a@x)".
// Both vectors must have equal length on entry to stay parallel. On an error they keep what was
// collected so far.
void CEmailRecipsDlg::GetAllEmails(const MManagerEx& man, long type, std::vector<CString>& first,
                                   std::vector<CString>* second) {
  // Types 1 and 3 take members, 2 and 4 contacts, and any other number, 0 included, takes both.
  // Types 3 and 4 also skip the search across all themes below.
  long kinds = queryContacts | queryMembers;
  if (type == 1 || type == 3) kinds = queryMembers;
  if (type == 2 || type == 4) kinds = queryContacts;
  CXMLQueryBuild query;
  query.AddArtType(kinds);
  const CString xml = query;
  try {
    MArticleEnumPtr found = (type == 3 || type == 4) ? man.FindXMLArtRes(xml) : man.FindXMLThemesArtRes(fxttAllThemes, xml);
    while (found->MoveNext()) {
      MArticleEx& article = *found->GetCurrent();
      vCard::CVcard card;
      card.ParseVal(CContact(&article).GetVCard());
      const CString name = card.Title();
      // One article can give up to three rows, one for each kind of address its card holds.
      for (vCard::EMailType kind : {vCard::emailDefault, vCard::emailHome, vCard::emailWork}) {
        const CString address = card.EMail(kind);
        if (address.IsEmpty()) continue;
        const CString row = name.IsEmpty() ? address : name + u" (" + address + u")";
        if (!second) {
          if (std::find(first.begin(), first.end(), row) == first.end()) first.push_back(row);
        } else if (std::find(first.begin(), first.end(), address) == first.end()) {
          first.push_back(address);
          second->push_back(row);
        }
      }
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("recipients: listing the addresses");
  }
}

void CEmailRecipsDlg::InitListColumns() {
  LVCOLUMNW column{};
  column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
  column.fmt = LVCFMT_LEFT;
  // A placeholder width; FitColumns sets the real one. The title string must live until
  // InsertColumn has run, since pszText points into it.
  column.cx = 1;
  CString title = CStringResource(2240);
  column.pszText = const_cast<LPWSTR>(static_cast<LPCWSTR>(title));
  m_candidates.InsertColumn(0, &column);
  column.pszText = const_cast<LPWSTR>(u"");
  m_recipients.InsertColumn(0, &column);
  m_candidates.FitColumns();
  m_recipients.FitColumns();
}

void CEmailRecipsDlg::FillList(long type) {
  std::vector<CString> rows;
  GetAllEmails(m_man, type, rows);
  for (const CString& row : rows) m_candidates.InsertItem(m_candidates.GetItemCount(), row, kRowImage);
}

void CEmailRecipsDlg::FillListSort() { SortCandidates(&CEmailRecipsDlg::GetNameFromText); }

void CEmailRecipsDlg::LoadRecipients() {
  std::vector<CString> pieces;
  CString text = m_emails;
  // All separators become commas: "a@x; b@x" turns into "a@x,,b@x", and the empty piece is dropped
  // below. Since blanks separate too, the text should hold bare addresses, not names.
  text.Replace(u";", u",");
  text.Replace(u" ", u",");
  CComaSepStr::ComaSepToVStrings(text, pieces, CString(u","));
  for (CString piece : pieces) {
    piece.Trim();
    if (!piece.IsEmpty()) m_recipients.InsertItem(m_recipients.GetItemCount(), piece, kRowImage);
  }
  // From here the list holds the recipients and only StoreData fills the text again, so after
  // Cancel GetEmails returns an empty text, not the one passed to the constructor.
  m_emails = CString();
}

// A row already present, ignoring case, is selected instead of added again. Whole texts are
// compared, so "a@x" and "Ann (a@x)" count as different rows.
void CEmailRecipsDlg::AddImpl(int row, int) {
  const CString text = m_candidates.GetItemText(row, 0);
  int found = -1;
  const int n = m_recipients.GetItemCount();
  for (int i = 0; i < n && found < 0; ++i)
    if (m_recipients.GetItemText(i, 0).CompareNoCase(text) == 0) found = i;
  if (found < 0) found = m_recipients.InsertItem(n, text, kRowImage);
  m_recipients.SelectItem(found);
}

void CEmailRecipsDlg::StoreData() {
  // Emptied first because Add appends.
  m_emails = CString();
  const int n = m_recipients.GetItemCount();
  for (int i = 0; i < n; ++i) {
    const CString address = GetEmailFromText(m_recipients.GetItemText(i, 0));
    if (!address.IsEmpty()) m_emails.Add(address);
  }
}

// No current theme, or a failure to read it, gives 0, the type that lists both contacts and
// members.
int CEmailRecipsDlg::GetDefListType() const {
  try {
    MThemeExPtr theme = const_cast<MManagerEx&>(m_man).GetCurrentTheme();
    return theme.get() ? static_cast<int>(theme->GetSettingL(kListTypeSetting)) : 0;
  } catch (const mySTL::Error&) {
    return 0;
  }
}

void CEmailRecipsDlg::StoreDefListType(int type) const {
  try {
    MThemeExPtr theme = const_cast<MManagerEx&>(m_man).GetCurrentTheme();
    if (theme.get()) theme->SetSettingL(kListTypeSetting, type);
  } catch (const mySTL::Error&) {
    // The error must not leave this method: OnClose calls it before EndDialog, and the dialog
    // would stay open.
    LogCaughtError("recipients: storing the list kind");
  }
}
