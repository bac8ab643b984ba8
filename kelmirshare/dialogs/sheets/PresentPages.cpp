/*
 * Edits an article's named properties as rows of a list and lists the read receipts other roles
 * have given. On the first page, NamedProps::Read turns the stored text into rows, the handlers
 * change the rows directly in the list control, and NamedProps::Write builds the text again from
 * that list. The list itself is the working copy, and m_edited decides both whether it may be
 * refilled and whether it is written back, so a handler that changes a row has to set it. The
 * second page only displays: it walks the article's permission rows and writes nothing back.
 */
#include "kelmirshare/dialogs/sheets/PresentPages.h"

#include <cwctype>

#include "kelmirshare/datamanager/Permission.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/XMLParse.h"
#include "platform/gdi/Gdi.h"
#include "platform/win/controls/BasicControls.h"
#include "platform/win/controls/CommCtrl.h"
#include "platform/richedit/RichEdit.h"

using namespace QelDataMan;

// ---- the stored form

namespace NamedProps {
namespace {

// Outside ASCII, letters count only from U+00C0 on, where iswalpha decides. A letter-like sign
// below that, such as U+00AA, is refused.
bool IsLetter(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= 0xC0 && std::iswalpha(static_cast<wint_t>(c)));
}
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace

// Surrounding blanks are ignored: " 2nd " is tested as "2nd" and gives 1579, "my prop" gives 1554
// for the inner blank, and "_a-1" gives 0. The digit test has to come before the letter test, or a
// leading digit would give 1554. Duplicate names are not tested.
long CheckName(const CString& name) {
  const CStringTrim trimmed(name);
  const std::u16string_view text(trimmed.GetString(), static_cast<size_t>(trimmed.GetLength()));
  if (text.empty()) return 1029;
  if (IsDigit(text[0])) return 1579;
  if (!IsLetter(text[0]) && text[0] != u'_') return 1554;
  for (char16_t c : text)
    if (!IsLetter(c) && !IsDigit(c) && c != u'-' && c != u'_') return 1554;
  return 0;
}

// Only values are escaped, so R&D is stored as R&amp;D. Names go out as they are and must
// therefore already satisfy CheckName.
CString Write(const Rows& rows) {
  std::u16string out;
  for (const auto& [name, value] : rows) {
    out += u'<';
    out += name.GetString();
    out += u'>';
    for (const char16_t* p = value.GetString(); *p; ++p) {
      switch (*p) {
        case u'&': out += u"&amp;"; break;
        case u'<': out += u"&lt;"; break;
        case u'>': out += u"&gt;"; break;
        case u'"': out += u"&quot;"; break;
        case u'\'': out += u"&apos;"; break;
        default: out += *p;
      }
    }
    out += u"</";
    out += name.GetString();
    out += u'>';
  }
  return CString(out.c_str());
}

Rows Read(const CString& text) {
  Rows rows;
  if (CStringTrim(text).IsEmpty()) return rows;
  CXMLParseString reader(text.GetString());
  reader.parse();
  // Only the direct children of the root become rows. They keep their order, and a repeated name
  // gives a row of its own.
  for (const XMLParse::XMLNode& node : reader.m_root.children)
    rows.emplace_back(CString(node.name.c_str()), CString(node.value.c_str()));
  return rows;
}

}  // namespace NamedProps

// ---- one property

CPropertyDlg::CPropertyDlg(const char16_t* name, const char16_t* value)
    : m_name(name ? name : u""), m_value(value ? value : u"") {}

LRESULT CPropertyDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  CenterWindow();
  ::SetDlgItemTextW(m_hWnd, kName, m_name);
  ::SetDlgItemTextW(m_hWnd, kValue, m_value);
  return TRUE;
}

LRESULT CPropertyDlg::OnOK(WORD, WORD, HWND, BOOL&) {
  const CString name = GetDlgItemTextTrim(kName);
  // A refused name keeps the dialog open with both members unchanged, so callers read them only
  // after IDOK.
  if (const long refusal = NamedProps::CheckName(name)) {
    ShowInfo(m_hWnd, static_cast<int>(refusal));
    ::SetFocus(GetDlgItem(kName));
    return 0;
  }
  m_name = name;
  // Unlike the name, the value keeps its leading and trailing blanks.
  m_value = GetDlgItemText(kValue);
  EndDialog(IDOK);
  return 0;
}

LRESULT CPropertyDlg::OnCancel(WORD, WORD, HWND, BOOL&) {
  EndDialog(IDCANCEL);
  return 0;
}

// ---- presentation page

MArtPresentPropsPage::MArtPresentPropsPage(MArticleEx& article) : MPropPage(276, article) {}

void MArtPresentPropsPage::InitDialog() {
  m_list = GetDlgItem(kList);
  const int widths[] = {1, 1};
  m_list.BuildColumns(2, widths, static_cast<unsigned>(kColumnsList));
  m_layout.Initialize(m_hWnd);
  m_layout.AnchorControl(CUILayout::TOP_LEFT, CUILayout::BOTTOM_RIGHT, kList);
  m_layout.AnchorControl(CUILayout::TOP_RIGHT, CUILayout::TOP_RIGHT, kAdd);
  m_layout.AnchorControl(CUILayout::TOP_RIGHT, CUILayout::TOP_RIGHT, kDelete);
  MPropPage::InitDialog();
}

void MArtPresentPropsPage::DataExchange(DataExDirection dir) {
  if (dir == ddxToControls) {
    // Rows the user changed on this page stay as they are when it is shown again.
    if (!m_edited) {
      try {
        const NamedProps::Rows rows = NamedProps::Read(m_article.GetNamedProps());
        if (!rows.empty()) {
          m_list.DeleteAllItems();
          for (const auto& [name, value] : rows) AddItem(name, value);
        }
      } catch (const XMLParse::XMLError& e) {
        ShowInfo(m_hWnd, static_cast<int>(kParseError), e.GetMessage().c_str());
      }
    }
    EnableDelete();
    return;
  }
  if (!m_edited) return;  // nothing changed: the stored text stays byte for byte
  NamedProps::Rows rows;
  for (int i = 0, n = m_list.GetItemCount(); i < n; ++i) rows.emplace_back(m_list.GetItemText(i, 0), m_list.GetItemText(i, 1));
  // After the last row has been deleted, rows is empty and Write returns an empty string, which
  // replaces the stored properties.
  m_article.SetNamedProps(NamedProps::Write(rows));
}

int MArtPresentPropsPage::AddItem(const CString& name, const CString& value) {
  const int index = m_list.InsertItem(m_list.GetItemCount(), name);
  m_list.SetItemText(index, 1, value);
  return index;
}

void MArtPresentPropsPage::FillItem(int index, const CString& name, const CString& value) {
  m_list.SetItemText(index, 0, name);
  m_list.SetItemText(index, 1, value);
}

void MArtPresentPropsPage::EnableDelete() {
  ::EnableWindow(GetDlgItem(kDelete), !IsReadOnly() && m_list.GetSelectedCount() > 0);
}

LRESULT MArtPresentPropsPage::OnSize(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  handled = FALSE;
  m_layout.AdjustControls(LOWORD(lParam), HIWORD(lParam));
  // WM_SIZE can arrive before InitDialog has attached the list, hence the test of its handle.
  if (m_list.m_hWnd) m_list.FitColumns();
  return 0;
}

LRESULT MArtPresentPropsPage::OnAdd(WORD, WORD, HWND, BOOL&) {
  CPropertyDlg dlg(nullptr, nullptr);
  if (dlg.DoModal(::GetActiveWindow()) != IDOK) return 0;
  const int index = AddItem(dlg.GetName(), dlg.GetValue());
  // Selecting the new row lets the Delete button act on it at once.
  m_list.SetItemState(index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  m_edited = true;
  EnableDelete();
  return 0;
}

LRESULT MArtPresentPropsPage::OnDel(WORD, WORD, HWND, BOOL&) {
  // The search starts before the first row, so each click deletes the first selected row only.
  const int index = m_list.GetNextItem(-1, LVNI_SELECTED);
  if (index >= 0) {
    m_list.DeleteItem(index);
    m_edited = true;
  }
  EnableDelete();
  return 0;
}

LRESULT MArtPresentPropsPage::OnEndLabelEdit(int, LPNMHDR hdr, BOOL&) {
  const auto* info = reinterpret_cast<const NMLVDISPINFOW*>(hdr);
  if (!info->item.pszText) return FALSE;  // editing cancelled
  const CString name(info->item.pszText);
  if (const long refusal = NamedProps::CheckName(name)) {
    ShowInfo(m_hWnd, static_cast<int>(refusal));
    return FALSE;
  }
  m_edited = true;
  // TRUE lets the list take over the new label; the FALSE returns above keep the old one.
  return TRUE;
}

LRESULT MArtPresentPropsPage::OnDblClick(int, LPNMHDR, BOOL&) {
  const int index = m_list.GetNextItem(-1, LVNI_SELECTED);
  if (index < 0 || IsReadOnly()) return 0;
  CPropertyDlg dlg(m_list.GetItemText(index, 0), m_list.GetItemText(index, 1));
  if (dlg.DoModal(::GetActiveWindow()) != IDOK) return 0;
  FillItem(index, dlg.GetName(), dlg.GetValue());
  m_edited = true;
  return 0;
}

// Also handles LVN_ITEMCHANGED, so the Delete button follows a selection made with the keyboard as
// well as the mouse.
LRESULT MArtPresentPropsPage::OnClick(int, LPNMHDR, BOOL&) {
  EnableDelete();
  return 0;
}

// ---- tracking page

namespace {
constexpr double kFirstDay = 25569.0;  // 1970-01-01
constexpr double kEndDay = 50406.0;    // 2038-01-01
constexpr long kReceiptRequested = 4;
}  // namespace

MTrackingPropsPage::MTrackingPropsPage(MArticleEx& article) : MPropPage(1077, article) {}

// Uses the same row test as DataExchange, a receipt request from a role other than the current
// one; if the two differ, the page could appear with an empty list. A failed read answers false.
bool MTrackingPropsPage::IsNeedShowed(MArticleEx& article) {
  if (article.GetID() <= 0) return false;
  const short state = article.GetSharedState();
  if (state == shrNotPublished || state == shrOrphan) return false;
  try {
    const long me = article.GetCurrentRoleID();
    MPermissionEnumPtr rows = article.GetPermissions()->GetEnumerator();
    for (const MPermissionEx& row : rows->GetItems())
      if ((row.GetFlowControl() & kReceiptRequested) && row.GetRoleID() != me) return true;
  } catch (const mySTL::Error&) {
    LogCaughtError("tracking page: checking for requested receipts");
  }
  return false;
}

void MTrackingPropsPage::InitDialog() {
  m_list = GetDlgItem(kList);
  m_list.SetExtendedListViewStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
  const int widths[] = {1, 1};
  m_list.BuildColumns(2, widths, static_cast<unsigned>(kTexts));
  ::SendDlgItemMessageW(m_hWnd, kIcon, STM_SETICON, reinterpret_cast<WPARAM>(::LoadIconW(nullptr, IDI_INFORMATION)), 0);
  ::SendDlgItemMessageW(m_hWnd, kSummary, EM_SETBKGNDCOLOR, 0, ::GetSysColor(COLOR_INFOBK));
  m_layout.Initialize(m_hWnd);
  m_layout.AnchorControl(CUILayout::TOP_LEFT, CUILayout::TOP_RIGHT, kSummary);
  m_layout.AnchorControl(CUILayout::TOP_LEFT, CUILayout::BOTTOM_RIGHT, kList);
  MPropPage::InitDialog();
}

void MTrackingPropsPage::DataExchange(DataExDirection dir) {
  if (dir != ddxToControls) return;
  m_list.DeleteAllItems();
  const CStringResArray texts(kTexts, true);
  // The summary format is the third entry of the string list that InitDialog also passes to
  // BuildColumns.
  const CString format = texts[2];
  int confirmed = 0;
  int rowsShown = 0;
  try {
    const long me = m_article.GetCurrentRoleID();
    MPermissionEnumPtr rows = m_article.GetPermissions()->GetEnumerator();
    for (const MPermissionEx& row : rows->GetItems()) {
      if (!(row.GetFlowControl() & kReceiptRequested) || row.GetRoleID() == me) continue;
      const int index = m_list.InsertItem(m_list.GetItemCount(), row.GetRole()->GetName());
      const double receipt = row.GetReceiptDate();
      // Both bounds are exclusive. A receipt date of 0.0 fails the test, so the row is shown with
      // an empty date and counted only in rowsShown; 45292.0 (2024-01-01) passes and also counts
      // as confirmed.
      if (receipt > kFirstDay && receipt < kEndDay) {
        ++confirmed;
        m_list.SetItemText(index, 1, CDateTime(receipt).FormatWithoutSec());
      }
      ++rowsShown;
      CString summary;
      // Rewritten for each row, so a failure midway leaves the counts of the rows completed before
      // it. Three rows with two valid dates end with 2 and 3.
      summary.Format(format, confirmed, rowsShown);
      ::SetDlgItemTextW(m_hWnd, kSummary, summary);
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("tracking page: listing the receipts");
    // The list stops where reading failed.
  }
}

LRESULT MTrackingPropsPage::OnSize(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  handled = FALSE;
  m_layout.AdjustControls(LOWORD(lParam), HIWORD(lParam));
  if (m_list.m_hWnd) m_list.FitColumns();
  return 0;
}
