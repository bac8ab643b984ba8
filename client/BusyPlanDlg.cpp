/*
 * Shows when the members of a theme are free or busy over a range of days and turns a chosen
 * interval into an invitation. A request sends the member ids and the range to a replaceable
 * source or to the sync server, and the XML answer is then parsed member by member into marks on
 * the grid. The grid and its commands are enabled only after an answer was parsed, and a changed
 * range disables them again. The user's own row is added first, and the selection of other members
 * builds on that order.
 */
#include "client/BusyPlanDlg.h"

#include <algorithm>
#include <cmath>

#include "client/ClientLog.h"
#include "client/MessageWindows.h"
#include "client/WaitDlg.h"
#include "kelmirshare/controls/graphics/GUIPrimitives.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/TaskEvent.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/dialogs/SelectRolesDlg.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/Error.h"
#include "kelmirshare/foundation/KelmirHelp.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/KelmirOptions.h"
#include "kelmirshare/services/QuandelClient.h"
#include "kelmirshare/sync/SyncEx.h"
#include "platform/gdi/ImageList.h"

using namespace QelDataMan;

namespace {

// These hours stand in for a working time that the answer leaves out or that does not convert to a
// valid date.
constexpr int kDefaultWorkStart = 8, kDefaultWorkEnd = 17;
// The five low bits are set (1 + 2 + 4 + 8 + 16 = 31), one for each day; used when a member's
// answer has no WorkDays.
constexpr long kMondayToFriday = 31;
constexpr int kAskAppointmentSync = 1530;
constexpr UINT kMemberIconBitmap = 230;
// Counted from 0: with cells 16 pixels wide this is the fourth picture of the strip, pixels 48 to
// 63.
constexpr int kMemberIconCell = 3;
constexpr COLORREF kMemberIconMask = RGB(0, 128, 128);
constexpr long kRolesOfMembers = 26;
constexpr long kSelectionType = 2;

// One source serves all dialogs. While it is empty, OnRequest asks the server through SyncEx.
CBusyPlanDlg::BusyTimesSource& BusySource() {
  static CBusyPlanDlg::BusyTimesSource source;
  return source;
}

// The member icons: the faces and, last, the default member icon; made once.
HIMAGELIST MemberImages(int* defaultIcon) {
  static HIMAGELIST list = nullptr;
  static int fallback = 0;
  if (!list) {
    // A copy is taken because the member icon is added below, and the shared list of faces must
    // not grow. The faces keep their indexes in the copy, so a role's icon number can be used
    // directly.
    list = ImageList_Duplicate(KelmirGUIPrimitives::GetImlFacesSmall().GetHandle());
    if (!list) list = ImageList_Create(16, 16, ILC_COLOR24 | ILC_MASK, 8, 4);
    HIMAGELIST strip = ImageList_Create(16, 16, ILC_COLOR24 | ILC_MASK, 8, 4);
    HBITMAP bitmap = LoadBitmapW(GetShareBaseModule().GetResourceInstance(),
                                 MAKEINTRESOURCEW(kMemberIconBitmap));
    if (bitmap) {
      ImageList_AddMasked(strip, bitmap, kMemberIconMask);
      DeleteObject(bitmap);
    }
    // The new icon goes behind the faces: with 12 faces, numbered 0 to 11, it gets index 12.
    fallback = ImageList_GetImageCount(list);
    if (HICON icon = ImageList_GetIcon(strip, kMemberIconCell, ILD_NORMAL)) {
      fallback = ImageList_AddIcon(list, icon);
      // The image list holds its own copy of the picture, so the icon can be destroyed at once.
      DestroyIcon(icon);
    }
    ImageList_Destroy(strip);
  }
  if (defaultIcon) *defaultIcon = fallback;
  return list;
}

// A missing child and an empty one both give an empty text, so callers need only one test.
std::u16string ChildValue(const XMLParse::XMLNode& node, const char16_t* name) {
  return node.hasChild(name) ? node.getChild(name).value : std::u16string();
}

double LocalOf(const std::u16string& iso) { return CDateTimeISO::ToLocal(iso.c_str()); }

// Only the full hour counts: a local time of 17:45 gives 17. An empty text or a date that converts
// to 0 or less gives the fallback.
int LocalHour(const std::u16string& iso, int fallback) {
  if (iso.empty()) return fallback;
  const double local = LocalOf(iso);
  if (local <= 0) return fallback;
  return CDateTime(local).GetHours();
}

}  // namespace

void CBusyPlanDlg::SetBusyTimesSource(BusyTimesSource source) { BusySource() = std::move(source); }

CBusyPlanDlg::CBusyPlanDlg(MManagerEx& man, MArticleEx* article) : m_man(man), m_article(article) {
  SetImageList(MemberImages(&m_defaultIcon));
  try {
    // When the current role cannot be read the id stays 0 and the dialog can still be used.
    m_ownRole = static_cast<const MManager&>(m_man).GetCurrentTheme()->GetCurrentRoleID();
  } catch (const mySTL::Error&) {
    m_ownRole = 0;
  }
}

CBusyPlanDlg::~CBusyPlanDlg() = default;

void CBusyPlanDlg::OnInitDialogEx() {
  if (m_article) {
    try {
      const CString title = m_article->GetTitleUser();
      char16_t buffer[512] = {};
      ::GetWindowTextW(m_hWnd, buffer, 512);
      // The title is added to the caption already there, so "Plan" and an article "Budget" give
      // "Plan (Budget)".
      SetWindowText((CString(buffer) + u" (" + title + u")").GetString());
    } catch (const mySTL::Error&) {
      // the caption stays as it is
      LogCaughtError("free/busy plan: reading the article's title");
    }
  }
  m_range.Init(m_hWnd, kRangeFirst, kRangeLast);
  m_range.AllowEmpty(false);
  // The time of day is cut off so that the range starts on a whole day. Both ends count, so today
  // + 6 covers seven days.
  const double today = std::floor(static_cast<double>(CDateTime()));
  m_range.SetStartDate(today);
  m_range.SetEndDate(today + 6);
  ResetMembers();
  // No busy times yet: nothing to select until a request answered.
  EnableSelection(false);
}

// Empties the list and adds the user as its first row. OnSelectMembers relies on this when it
// leaves out the first id.
void CBusyPlanDlg::ResetMembers() {
  try {
    ClearMembers();
    MRoleExPtr own = m_man.GetCurrentTheme()->GetCurrentRole();
    if (own.get()) AddRoleMember(*own);
  } catch (const mySTL::Error&) {
    // a member list without the user
    LogCaughtError("free/busy plan: adding the user's row");
  }
}

void CBusyPlanDlg::AddRoleMember(MRoleEx& role) {
  const long icon = role.GetIcon();
  // An icon of -1 means the role has none and gets the default member icon; other values index the
  // list made by MemberImages.
  AddMember(role.GetRoleID(), role.GetName(), icon == -1 ? m_defaultIcon : static_cast<int>(icon));
}

// Only sets the range, with the last day included; busy times are not fetched until OnRequest
// runs.
void CBusyPlanDlg::SetRequestedDays(double first, double last) {
  m_range.SetStartDate(first);
  m_range.SetEndDate(last);
}

std::vector<long> CBusyPlanDlg::GetMemberIDs() const {
  std::vector<long> ids;
  for (const FreeBusyMember& m : Members()) ids.push_back(m.id);
  return ids;
}

// The form both busy time sources receive: ids 5 and 12 give "5, 12", and no members give an empty
// text.
CString CBusyPlanDlg::GetMemberIDsText() const {
  CString text;
  for (long id : GetMemberIDs()) {
    if (!text.IsEmpty()) text += u", ";
    text += sitoa(static_cast<int>(id));
  }
  return text;
}

void CBusyPlanDlg::EnableSelection(bool enable) {
  // Controls that the dialog does not have are passed over. IDOK is switched here with the rest
  // and may be disabled again just below.
  for (int id : {static_cast<int>(kGrid), IDOK, 1057, 1044, 1058, 1046})
    if (HWND control = GetDlgItem(id)) ::EnableWindow(control, enable);
  // The invitation needs the client's message window.
  if (!MessageWindows::Available()) ::EnableWindow(GetDlgItem(IDOK), FALSE);
  ::InvalidateRect(GetDlgItem(kGrid), nullptr, FALSE);
}

void CBusyPlanDlg::OnRequest() {
  // Any result other than 0 ends the request before the wait window appears or the grid is
  // touched.
  if (m_range.IsValid(true) != 0) return;
  CWaitDlg wait(kWaitText, m_hWnd);
  // The grid is not drawn while its rows change. An error caught below does not leave the method,
  // so drawing is switched on again after a failed request too.
  HWND grid = GetDlgItem(kGrid);
  ::SendMessageW(grid, WM_SETREDRAW, FALSE, 0);
  try {
    // Dates are floating point numbers: a value a rounding error below 45000 would be cut to 44999
    // without the small addition.
    const double first = std::trunc(m_range.GetStartDate() + QelDataMan::kDateEpsilon);
    const double last = std::trunc(m_range.GetEndDate() + QelDataMan::kDateEpsilon);
    SetDays(first, last);
    // The range ends one second before the day after the last: for a last day of 45006 that is
    // 45007 less a second, still inside day 45006.
    const double until = last + 1 - CFreeBusyScale::kSecond;
    CString answer;
    if (BusySource()) {
      answer = BusySource()(m_man.GetCurrentThemeID(), GetMemberIDsText(), first, until);
    } else {
      SyncEx sync;
      answer = sync.RequestOutlAppnts(m_man.GetCurrentThemeID(), GetMemberIDsText(), first, until);
    }
    // An answer that cannot be parsed leaves the selection disabled.
    EnableSelection(ParseMembersXML(answer));
  } catch (const mySTL::Error& e) {
    ShowInfo(m_hWnd, u"%s", GetVyxManErrMain(e.GetText()).GetString());
  }
  ::SendMessageW(grid, WM_SETREDRAW, TRUE, 0);
  ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

bool CBusyPlanDlg::ParseMembersXML(const CString& text) {
  try {
    CXMLParseString reader(std::u16string(text.GetString()));
    reader.parse();
    const XMLParse::XMLNode& document = reader.m_root.getChild(0);
    // The old busy times go only once the text has been parsed, so a malformed answer leaves them
    // in the grid while the false result disables the selection.
    ClearBusyTimes();
    for (const XMLParse::XMLNode& child : document.children) OnMemberNode(child);
    return true;
  } catch (const XMLError::XMLError& e) {
    ShowInfo(m_hWnd, kMalformedAnswer, e.GetMessage().c_str());
    return false;
  }
}

void CBusyPlanDlg::OnMemberNode(const XMLParse::XMLNode& node) {
  if (node.name != u"Member") return;
  LONG id = 0;
  node.getChild(u"ID") >> id;
  // Only when both times are missing does the member count as unknown. With one of them the other
  // takes its default: a WorkFrom of 9 o'clock alone gives 9 to 17.
  if (!node.hasChild(u"WorkFrom") && !node.hasChild(u"WorkUntil")) {
    const double first = std::trunc(m_range.GetStartDate() + QelDataMan::kDateEpsilon);
    const double last = std::trunc(m_range.GetEndDate() + QelDataMan::kDateEpsilon);
    // The whole requested range becomes one stretch without information, with the same end as in
    // OnRequest. WorkDays and Busy entries of such a member are not read.
    AddNoInfo(id, first, last + 1 - CFreeBusyScale::kSecond);
    return;
  }
  const int start = LocalHour(ChildValue(node, u"WorkFrom"), kDefaultWorkStart);
  const int end = LocalHour(ChildValue(node, u"WorkUntil"), kDefaultWorkEnd);
  MarkNonWorkingHours(id, start, end);
  // Every member's hours mark that member's own row, but only the user's hours are passed on as
  // the work time.
  if (id == m_ownRole) SetWorkTime(start, end);
  LONG days = kMondayToFriday;
  if (node.hasChild(u"WorkDays")) node.getChild(u"WorkDays") >> days;
  MarkNonWorkingDays(id, days);
  for (const XMLParse::XMLNode& busy : node.children) {
    if (busy.name != u"Busy") continue;
    const double from = LocalOf(busy.getChild(u"BusyFrom").value);
    const double until = LocalOf(busy.getChild(u"BusyUntil").value);
    CString text = CDateTime(from).FormatWithoutSec() + u" - " + CDateTime(until).FormatWithoutSec();
    // The text has one line for the times, then the title if the element exists, then the location
    // if it is not empty.
    if (busy.hasChild(u"BusyTitle")) text += CString(u"\n") + busy.getChild(u"BusyTitle").value.c_str();
    if (busy.hasChild(u"BusyLocation") && !busy.getChild(u"BusyLocation").value.empty())
      text += CString(u"\n") + busy.getChild(u"BusyLocation").value.c_str();
    AddBusy(id, from, until, text);
  }
}

void CBusyPlanDlg::OnSelectMembers() {
  const std::vector<long> before = GetMemberIDs();
  CSelectRolesDlg dialog(m_man, kSelectionType, static_cast<CRolesListView::Type>(kRolesOfMembers));
  dialog.InitSelection(before);
  if (dialog.DoModal(::GetActiveWindow()) != IDOK) return;
  std::vector<long> chosen;
  dialog.GetSelIDs(chosen);
  // The first id is the user's row, which ResetMembers adds by itself. With one id or none the
  // result is empty, and begin() + 1 is never formed on an empty list.
  const std::vector<long> others(before.size() > 1 ? before.begin() + 1 : before.end(), before.end());
  // With rows 7, 12, 15 a choice of 12, 15 changes nothing, so the rows and their busy times stay.
  // The order counts in this comparison.
  if (chosen == others) return;
  ResetMembers();
  try {
    for (long id : chosen) {
      MRoleEx role(&m_man);
      // A role that cannot be found is left out and the others still get their rows; an error ends
      // the loop but keeps the rows already added.
      if (!m_man.GetRoles()->Read(id, role)) continue;
      AddRoleMember(role);
    }
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
}

void CBusyPlanDlg::CreateInvitation() {
  if (!MessageWindows::Available()) return;
  try {
    double start = 0, end = 0;
    GetInterval(start, end);
    auto event = std::make_unique<MArticleEx>(&m_man);
    m_man.GetArticles(queryEvents)->New(*event);
    // The facade writes into the event through a plain pointer, so both times must be set before
    // the event is moved to the message window, which then owns it. m_article may be null here.
    QelDataMan::CEvent facade(event.get());
    facade.SetStartTime(start);
    facade.SetEndTime(end);
    MessageWindows::Open(GetMemberIDs(), {}, std::move(event), m_article);
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
}

LRESULT CBusyPlanDlg::OnRequestCmd(WORD, WORD, HWND, BOOL&) {
  OnRequest();
  return 0;
}

LRESULT CBusyPlanDlg::OnSelectMembersCmd(WORD, WORD, HWND, BOOL&) {
  OnSelectMembers();
  return 0;
}

LRESULT CBusyPlanDlg::OnInvitationCmd(WORD, WORD, HWND, BOOL&) {
  CreateInvitation();
  return 0;
}

LRESULT CBusyPlanDlg::OnCancelCmd(WORD, WORD, HWND, BOOL&) {
  EndDialog(IDCANCEL);
  return 0;
}

LRESULT CBusyPlanDlg::OnHelpCmd(WORD, WORD, HWND, BOOL&) {
  KelmirHelp::ShowLocalKelmirHelpDlg(m_hWnd, IDD);
  return 0;
}

LRESULT CBusyPlanDlg::OnHelp(UINT, WPARAM, LPARAM, BOOL&) {
  KelmirHelp::ShowLocalKelmirHelpDlg(m_hWnd, IDD);
  return TRUE;
}

LRESULT CBusyPlanDlg::OnRangeChanged(int id, LPNMHDR hdr, BOOL& handled) {
  // The busy times shown are stale until the next request.
  EnableSelection(false);
  LRESULT ignored = 0;
  // The range control handles the notification itself. Its result is dropped: the dialog reports
  // the message as handled and answers 0.
  m_range.ProcessWindowMessage(m_hWnd, WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(hdr), ignored, 0);
  handled = TRUE;
  return 0;
}

// Returns 0 after the dialog was closed and also after an error, which is shown here. Only a
// refusal to switch on appointment synchronisation returns something else, the answer itself (IDNO
// is 7).
int ShowBusyPlanDlgForArticle(MManagerEx& man, MArticleEx* article) {
  try {
    if (!IsOutlSyncAppoin()) {
      const int answer = ShowQuestionBtnType(MB_YESNO | MB_ICONQUESTION, kAskAppointmentSync);
      if (answer != IDYES) return answer;
      SwitchOnSyncAppoin();
    }
    // Runs before the dialog is created, so an error thrown here is shown and the dialog does not
    // open.
    Quandel::AGSyncOutl(man.GetCurrentThemeID());
    CBusyPlanDlg dialog(man, article);
    dialog.DoModal(::GetActiveWindow());
  } catch (const mySTL::Error&) {
    ShowCaughtError();
  }
  return 0;
}

// Without an article the caption stays plain and an invitation is opened with a null article.
int ShowBusyPlanDlg(MManagerEx& man) { return ShowBusyPlanDlgForArticle(man, nullptr); }
