/*
 * Turns button clicks on a bar page into changes of a few static values and reports the choice to
 * the host. On the today page OnButton edits the value behind a table row, then ShowActive packs
 * the kinds that are on into XML and sends it to the main window. The type pages hold one control
 * id instead, and the calendar page talks to the calendar window directly. LoadSerialize changes
 * only the values, not the buttons, so it has to run before OnInitDialog, which sets the buttons
 * from them.
 */
#include "kelmirshare/controls/outlbar/OutlBarPages.h"

#include <cstdlib>

#include "kelmirshare/controls/calendar/CalendarWnd.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/foundation/XMLParse.h"
#include "kelmirshare/foundation/XMLWrite.h"

namespace OutlBar2 {

namespace {

// One row per kind. The value points at the static member, so a write through the const table
// changes the state shared by all today pages.
struct TodayKind {
  LONG* value;
  UINT switchId;
  std::vector<UINT> options;
  const char16_t* element;
};

const std::vector<TodayKind>& Kinds() {
  static const std::vector<TodayKind> kinds{
      {&CBarTodayDlg::m_Events, CBarTodayDlg::IDC_EVENTS, {1364, 1368}, u"Event"},
      {&CBarTodayDlg::m_Tasks, CBarTodayDlg::IDC_TASKS, {1395, 1396, 1397, 1398}, u"Task"},
      {&CBarTodayDlg::m_Documents, CBarTodayDlg::IDC_DOCUMENTS, {1369, 1370, 1371}, u"Document"},
      {&CBarTodayDlg::m_VOX, CBarTodayDlg::IDC_VOX, {1372, 1373, 1374}, u"Vox"},
  };
  return kinds;
}

bool Holds(const std::vector<UINT>& ids, LONG id) {
  for (UINT i : ids)
    if (static_cast<LONG>(i) == id) return true;
  return false;
}

// The root element of a page state; null when the text does not parse or its root
// is not "ExtraInfo".
const XMLParse::XMLNode* StateRoot(CXMLParseString& parser) {
  try {
    parser.parse();
  } catch (const XMLError::XMLError&) {
    return nullptr;
  }
  if (parser.m_root.getChildCount() == 0) return nullptr;
  // The result points into parser.m_root, so the parser must outlive it.
  const XMLParse::XMLNode& root = parser.m_root.getChild(0);
  return root.name == u"ExtraInfo" ? &root : nullptr;
}

}  // namespace

LONG CBarTodayDlg::m_Events = 1368;
LONG CBarTodayDlg::m_Tasks = 1395;
LONG CBarTodayDlg::m_Documents = 1371;
LONG CBarTodayDlg::m_VOX = 1372;
UINT CBarCalendarDlg::m_Type = CBarCalendarDlg::IDC_INVITED;

// ---- every page

BOOL CBarDlgBase::PreTranslateMessage(MSG* msg) {
  if (!m_hWnd || !msg) return FALSE;
  HWND focus = ::GetFocus();
  // With the focus elsewhere the message is left alone, so the page does not take Tab or arrow
  // keys from other windows.
  if (focus != m_hWnd && !::IsChild(m_hWnd, focus)) return FALSE;
  return ::IsDialogMessageW(m_hWnd, msg);
}

// ---- today

BOOL CBarTodayDlg::OnInitDialog() {
  for (size_t k = 0; k < Kinds().size(); ++k) {
    const TodayKind& kind = Kinds()[k];
    CheckDlgButton(static_cast<int>(kind.switchId), *kind.value > 0 ? BST_CHECKED : BST_UNCHECKED);
    // The absolute value finds the option even of a kind that is off: -1368 leaves switch 1393
    // clear but still checks 1368, which EnableKind then greys.
    CheckDlgButton(std::abs(*kind.value), BST_CHECKED);
    EnableKind(k);
  }
  ShowActive();
  return TRUE;
}

void CBarTodayDlg::EnableKind(size_t k) {
  const TodayKind& kind = Kinds()[k];
  for (UINT id : kind.options) ::EnableWindow(GetDlgItem(static_cast<int>(id)), *kind.value > 0);
}

bool CBarTodayDlg::OnButton(UINT id) {
  for (size_t k = 0; k < Kinds().size(); ++k) {
    const TodayKind& kind = Kinds()[k];
    // Flipping the sign keeps the option: 1395 becomes -1395, and the next click brings 1395 back.
    if (id == kind.switchId) {
      *kind.value = -*kind.value;
      EnableKind(k);
      ShowActive();
      return true;
    }
    if (Holds(kind.options, static_cast<LONG>(id))) {
      *kind.value = static_cast<LONG>(id);
      ShowActive();
      return true;
    }
  }
  return false;
}

CString CBarTodayDlg::GetParamXML() {
  XMLWrite::CXMLWriteString xml;
  xml.OpenTag(u"ParamXML");
  // With the default values and tasks switched off this yields Event 1368, Document 1371 and Vox
  // 1372, without a Task element.
  for (const TodayKind& kind : Kinds())
    if (*kind.value > 0) xml.WriteElement(kind.element, *kind.value);
  xml.CloseTag(u"ParamXML");
  return CString(xml.m_strXML.c_str());
}

void CBarTodayDlg::ShowActive() {
  MPageParms parms(static_cast<UINT>(GetViewID()));
  parms[u"ParamXML"] = GetParamXML();
  ShowActive(parms);
}

void CBarTodayDlg::ShowActive(const MPageParms& parms) {
  // The parameters travel by address and are a local of ShowActive(), so the receiver may use them
  // only during the call.
  KelmirShare::SendMessageQelShareMainWnd(kMsgOpenPage, reinterpret_cast<WPARAM>(&parms), 0);
}

CString CBarTodayDlg::Serialize() {
  XMLWrite::CXMLWriteString xml;
  xml.OpenTag(u"ExtraInfo");
  // Kinds that are off are written too, as negative ids, so that their option comes back with
  // LoadSerialize.
  for (const TodayKind& kind : Kinds()) xml.WriteElement(kind.element, *kind.value);
  xml.CloseTag(u"ExtraInfo");
  return CString(xml.m_strXML.c_str());
}

void CBarTodayDlg::LoadSerialize(const CString& text) {
  CXMLParseString parser(text.GetString());
  const XMLParse::XMLNode* root = StateRoot(parser);
  if (!root) return;
  for (const TodayKind& kind : Kinds()) {
    if (!root->hasChild(kind.element)) continue;
    LONG value = 0;
    root->getChild(kind.element) >> value;
    // Only one of the kind's own options, switched on or off.
    if (value != 0 && Holds(kind.options, std::abs(value))) *kind.value = value;
  }
}

// ---- type buttons

bool CBarDlgBaseType::IsTypeButton(UINT id) const {
  for (UINT b : m_typeButtons)
    if (b == id) return true;
  return false;
}

BOOL CBarDlgBaseType::OnInitDialog() {
  CheckDlgButton(static_cast<int>(GetType()), BST_CHECKED);
  ShowActive();
  return TRUE;
}

void CBarDlgBaseType::OnTypeClick(UINT id) {
  SetType(id);
  ShowActive();
}

CString CBarDlgBaseType::Serialize() {
  XMLWrite::CXMLWriteString xml;
  xml.OpenTag(u"ExtraInfo");
  xml.WriteElement(u"Type", static_cast<LONG>(GetType()));
  xml.CloseTag(u"ExtraInfo");
  return CString(xml.m_strXML.c_str());
}

void CBarDlgBaseType::LoadSerialize(const CString& text) {
  CXMLParseString parser(text.GetString());
  const XMLParse::XMLNode* root = StateRoot(parser);
  if (!root || !root->hasChild(u"Type")) return;
  LONG value = 0;
  root->getChild(u"Type") >> value;
  if (value > 0 && IsTypeButton(static_cast<UINT>(value))) SetType(static_cast<UINT>(value));
}

// ---- calendar

CBarCalendarDlg::CBarCalendarDlg() : CBarDlgBaseType(IDD_CALENDAR, m_Type) { m_typeButtons = {IDC_ALL, IDC_INVITED}; }

LRESULT CBarCalendarDlg::OnCalendar(NMHDR* hdr) {
  CCalendarSimpleWnd* calendar = GetCalendarWnd();
  if (!calendar || !calendar->m_hWnd) return 0;
  return calendar->SendMessage(WM_NOTIFY, static_cast<WPARAM>(hdr->idFrom), reinterpret_cast<LPARAM>(hdr));
}

LRESULT CBarCalendarDlg::OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  // Other notifications stay unhandled and pass on to the chained maps.
  if (!hdr || (hdr->code != MCN_GETDAYSTATE && hdr->code != MCN_SELCHANGE)) {
    handled = FALSE;
    return 0;
  }
  return OnCalendar(hdr);
}

// The page's map names both buttons before it chains to CBarDlgBaseType, so their clicks end here
// and not in OnTypeClick. The choice is kept even when no calendar is shown.
LRESULT CBarCalendarDlg::OnEventType(WORD, WORD id, HWND, BOOL&) {
  if (CCalendarSimpleWnd* calendar = GetCalendarWnd())
    calendar->SetSelType(id == IDC_ALL ? CCalendarSimpleWnd::selAll : CCalendarSimpleWnd::selInvited, true);
  m_Type = id;
  return 0;
}

LRESULT CBarCalendarDlg::OnViewCalendarType(WORD, WORD id, HWND, BOOL&) {
  CCalendarSimpleWnd* calendar = GetCalendarWnd();
  if (!calendar) return 0;
  // The command ids are consecutive, so ID_VIEW_WEEK gives 34251 - 34249 = 2; the ViewType values
  // must keep the same order.
  calendar->SetViewType(static_cast<CalendarData::ViewType>(id - ID_VIEW_DAY));
  UpdateViewTypeCmds();
  return 0;
}

}  // namespace OutlBar2
