/*
 * Hosts the day list and the week and month list over one set of calendar data and fills it with
 * event articles from the data manager. When the day list lacks a period, OnGetData builds a
 * query, AddEvents runs it and InsertItem turns each article found into a calendar event. A
 * changed article takes the same path with a query for its id alone, so the same filter decides
 * whether it is shown. Loading needs a month calendar, which InitCalendar hands to the link. View
 * type and event filter are kept in the application settings between windows.
 */
#include "kelmirshare/controls/calendar/CalendarWnd.h"

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/TaskEvent.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/find/SpecialViews.h"
#include "kelmirshare/find/StoredQuery.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "kelmirshare/foundation/XMLError.h"

using namespace CalendarData;
using namespace QelDataMan;

// Shared by all windows of the class, so a new window can open on the period the last one showed;
// 0 means none yet, and InitCalendar puts today in.
LONG CCalendarSimpleWnd::m_LastShowedFrom = 0;
LONG CCalendarSimpleWnd::m_LastShowedTo = 0;

namespace {

constexpr int kStrParticipants = 2194;
constexpr long kArtMember = 14;
constexpr long kArtEvent = 12;

// Text lines joined by a separator, empty ones skipped.
void AddLine(CString& text, const CString& line, const char16_t* separator) {
  if (line.IsEmpty()) return;
  if (!text.IsEmpty()) text += separator;
  text += line;
}


}  // namespace

// m_weekList keeps a reference to the data inside m_list, so m_list must be constructed before it
// and destroyed after it.
CCalendarSimpleWnd::CCalendarSimpleWnd(ThemeType themeType) : m_weekList(m_list.GetData()), m_link(m_list, m_weekList, m_trackTip), m_themeType(themeType) {}

CCalendarSimpleWnd::~CCalendarSimpleWnd() = default;

// Yields a null pointer when the article can't be read. Callers also catch mySTL::Error around it.
MArticleExPtr CCalendarSimpleWnd::ReadItem(LONG id) {
  MManagerEx& man = GetDataManager();
  MArticleExPtr article(new MArticleEx(&man));
  if (!man.GetArticles(queryAll)->Read(id, *article)) return MArticleExPtr();
  return article;
}

// ---- creation and layout

LRESULT CCalendarSimpleWnd::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  const LRESULT result = DefWindowProc();
  RECT rc{0, 0, 0, 0};
  m_list.Create(m_hWnd, rc, nullptr, WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_SHAREIMAGELISTS |
                                         LVS_NOSORTHEADER);
  m_trackTip.Attach(m_hWnd, m_list.m_hWnd);
  m_weekList.Create(m_hWnd, rc, nullptr, WS_CHILD | WS_CLIPSIBLINGS);
  m_selType = static_cast<SelType>(ReadAppLong(u"Views", u"CalendarEventsType", 0));
  const LONG type = ReadAppLong(u"Views", u"CalendarType", -1);
  // A value of -1 means no type was stored, and the view keeps its default.
  if (type != -1) SetViewType(static_cast<ViewType>(type));
  return result;
}

LRESULT CCalendarSimpleWnd::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  WriteAppLong(u"Views", u"CalendarType", GetViewType());
  WriteAppLong(u"Views", u"CalendarEventsType", m_selType);
  StoreLastShowedPeriod();
  handled = FALSE;
  return 0;
}

LRESULT CCalendarSimpleWnd::OnSize(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  const UINT flags = SWP_NOACTIVATE | SWP_NOZORDER;
  // Both lists take the full client area, the hidden one too, so switching between them needs no
  // resize.
  if (m_list.m_hWnd) ::SetWindowPos(m_list.m_hWnd, nullptr, 0, 0, client.right, client.bottom, flags);
  if (m_weekList.m_hWnd) ::SetWindowPos(m_weekList.m_hWnd, nullptr, 0, 0, client.right, client.bottom, flags);
  if (m_list.m_hWnd) m_list.FitColumns(-1);
  return 0;
}

void CCalendarSimpleWnd::StoreLastShowedPeriod() {
  m_LastShowedFrom = m_list.GetShowedPeriodFrom();
  m_LastShowedTo = m_list.GetShowedPeriodTill();
}

// ---- the month calendar

void CCalendarSimpleWnd::InitCalendar(HWND monthCalendar) {
  // The link must have the calendar before a period is shown, since OnGetData loads nothing while
  // there is none.
  m_link.SetCalendar(monthCalendar);
  m_link.SetMaxSelCount();
  m_link.SetTitleColors();
  if (m_LastShowedFrom == 0 || m_LastShowedTo == 0) m_LastShowedFrom = m_LastShowedTo = DayOf(CDateTime());
  if (!monthCalendar) {
    Reload(true);
    return;
  }
  // Ranges asked for before there was a calendar were answered with nothing: they
  // are asked for again now.
  m_list.Clear();
  m_link.ShowPeriod(m_LastShowedFrom, m_LastShowedTo);
  // An empty m_requested means that ShowPeriod made the list ask for nothing; Reload shows the
  // period again and so sends the request.
  if (m_list.GetData().m_requested.empty()) m_list.Reload(true);
}

void CCalendarSimpleWnd::SetViewType(ViewType type) { m_link.SetViewType(type); }

LRESULT CCalendarSimpleWnd::OnSelChange(int, LPNMHDR hdr, BOOL& handled) {
  handled = m_link.OnSelChange(hdr) ? TRUE : FALSE;
  return 0;
}

LRESULT CCalendarSimpleWnd::OnGetDayState(int, LPNMHDR hdr, BOOL& handled) {
  handled = m_link.OnGetDayState(hdr) ? TRUE : FALSE;
  return 0;
}

LRESULT CCalendarSimpleWnd::OnToolTipText(int, LPNMHDR hdr, BOOL& handled) {
  handled = m_link.OnToolTipText(hdr) ? TRUE : FALSE;
  return 0;
}

void CCalendarSimpleWnd::SetSelType(SelType type, bool reload) {
  if (type == m_selType) return;
  m_selType = type;
  // Without reload the events loaded under the old filter stay until the caller reloads.
  if (reload) Reload(true);
}

void CCalendarSimpleWnd::Reload(bool redraw) {
  // The day list goes first: it empties the shared data and asks for it again, while the week list
  // merely repaints from it.
  m_list.Reload(redraw);
  m_weekList.Reload(redraw);
}

// ---- loading events

CString CCalendarSimpleWnd::GetXMLQuery(LONG from, LONG till, LONG id) const {
  try {
    CXMLQueryBuild query;
    if (id > 0) query.WriteElement(u"ArtID", static_cast<LONG>(id));
    query.WriteElement(u"Type", u"Event");
    // A start of 0 leaves the dates out, as when one changed event is looked up by id.
    if (from != 0) {
      query.OpenTag(u"EventWithinPeriod");
      query.OpenTag(u"DateRange");
      query.WriteElement(u"From", CDateTimeISO::ToUTC(static_cast<double>(from)).GetString());
      // One day is added because till is itself a shown day: 100 to 106 asks from midnight of day
      // 100 to midnight of day 107, both converted to UTC.
      query.WriteElement(u"Till", CDateTimeISO::ToUTC(static_cast<double>(till) + 1).GetString());
      query.CloseTag(u"DateRange");
      query.CloseTag(u"EventWithinPeriod");
    }
    if (m_selType == selInvited) query.WriteElement(u"EventInvited", u"CurrentUser");
    return query;
  } catch (const XMLError::XMLError&) {
    return CString();
  }
}

void CCalendarSimpleWnd::AddEvents(const CString& query, long scope) {
  MManagerEx& man = GetDataManager();
  MArticleEnumPtr found = scope == 0 ? man.FindXMLArtRes(query) : man.FindXMLThemesArtRes(scope, query);
  if (!found.get()) return;
  while (found->MoveNext()) InsertItem(*found->GetCurrent());
}

LRESULT CCalendarSimpleWnd::OnGetData(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  if (!GetMonthCalendar()) return 0;
  {
    CWaitCursorScope wait;
    try {
      AddEvents(GetXMLQuery(static_cast<LONG>(wParam), static_cast<LONG>(lParam), 0),
                m_themeType == thmCurrentTheme ? 0L : static_cast<long>(fxttCalendarThemes));
    } catch (const mySTL::Error&) {
      LogCaughtError("calendar: loading the events of a month");
      // What was loaded stays; the next request asks again for other months only.
    }
  }
  // Runs after a failure too, since events added before the error stay in the list.
  UpdateCalDayStates();
  return 0;
}

bool CCalendarSimpleWnd::IsLocalTheme(LONG themeId) {
  auto it = m_localThemes.find(themeId);
  if (it != m_localThemes.end()) return it->second;
  bool local = false;
  // The answer is kept per theme, as many events can share one; a theme that can't be read is
  // remembered as not local.
  MThemeExPtr theme = GetDataManager().GetThemes()->Read(themeId);
  if (theme.get()) local = (theme->GetType() & stLocal) != 0;
  m_localThemes[themeId] = local;
  return local;
}

void CCalendarSimpleWnd::InsertItem(MArticleEx& article) {
  QelDataMan::CEvent facade(&article);
  // The reference is good only until another event is added or deleted, so nothing below may do
  // either.
  CalendarData::CEvent& event =
      m_list.SetEvent(static_cast<LONG>(article.GetID()), facade.GetStartTime(), facade.GetEndTime(), article.GetTitleUser());
  switch (facade.GetBusyStatus()) {
    case ebsFree: event.SetBorderColor(RGB(255, 255, 255)); break;
    case ebsTentative: event.SetBorderColor(RGB(0, 0, 164)); break;
    case ebsOutOfOffice: event.SetBorderColor(RGB(128, 0, 128)); break;
    default: break;
  }
  if (facade.IsAllDay()) event.SetAllDay(true);
  bool participant = false;
  event.SetText(GetEventParticipants(article, &participant));
  // Comes last so that it overrides the colour of the busy status: an out-of-office event in a
  // theme that isn't local turns white when the user takes no part.
  if (!participant && !IsLocalTheme(static_cast<LONG>(article.ArtTheme))) event.SetBorderColor(RGB(255, 255, 255));
}

CString CCalendarSimpleWnd::GetEventParticipants(MArticleEx& article, bool* participant) {
  if (participant) *participant = false;
  CQueryPtr query = article.GetRelations(queryContacts | queryMembers);
  query->SetCode(qcdEventParticips);
  MArticleCol related(article.GetPMan(), query.get());
  MArticleEnumPtr members = related.GetEnumerator();
  const long count = members->GetCount();
  MThemeExPtr theme = article.GetThemeEx();
  const long role = theme.get() ? theme->GetCurrentRoleID() : 0;
  CString names;
  while (members->MoveNext()) {
    MArticleEx& member = *members->GetCurrent();
    bool isUser = false;
    if (member.GetType() == kArtMember) {
      // A member article stands for the user when its creator is the current role in the event's
      // theme.
      MModInfoExPtr info = member.GetModifyInfo();
      isUser = info.get() && info->GetCreator() == role;
    }
    if (isUser) {
      if (participant) *participant = true;
      // The user alone: no list of participants at all.
      if (count == 1) return CString();
    }
    AddLine(names, member.GetTitleUser(), u", ");
  }
  return names;
}

// ---- tips and updates

LRESULT CCalendarSimpleWnd::OnGetToolTip(UINT, WPARAM wParam, LPARAM, BOOL&) {
  // Static because the caller gets a bare pointer and reads it after this returns; the next
  // request overwrites the text.
  static CString text;
  text = GetToolTip(static_cast<LONG>(wParam));
  return reinterpret_cast<LRESULT>(text.GetString());
}

CString CCalendarSimpleWnd::GetToolTip(LONG id) {
  CString tip;
  if (id <= 0) return tip;
  try {
    MArticleExPtr article = ReadItem(id);
    if (!article.get()) return tip;
    MThemeExPtr theme = article->GetThemeEx();
    if (theme.get()) AddLine(tip, theme->GetName(), u"\n");
    const CString participants = GetEventParticipants(*article, nullptr);
    if (!participants.IsEmpty()) AddLine(tip, CStringResource(kStrParticipants) + u": " + participants, u"\n");
    AddLine(tip, article->GetTextTransformed(tetPlainText), u"\n");
  } catch (const mySTL::Error&) {
    // An error keeps the lines gathered so far, so a tip may hold the theme name alone.
    LogCaughtError("calendar: making a tooltip");
  }
  return tip;
}

void CCalendarSimpleWnd::UpdateChangedItem(LONG id) {
  MArticleExPtr article;
  try {
    article = ReadItem(id);
  } catch (const mySTL::Error&) {
    // An event that can't be read now stays on show as it was.
    return;
  }
  if (!article.get()) return;
  if (article->GetType() == kArtEvent) {
    // Removed first, because the query below may no longer find it; painting waits until that
    // query has run.
    m_list.DeleteEvent(id, false);
    try {
      // The event comes back only through the window's own query: within its themes,
      // and for selInvited only while the user is invited.
      AddEvents(GetXMLQuery(0, 0, id), m_themeType == thmCurrentTheme ? 0L : static_cast<long>(fxttCalendarThemes));
    } catch (const mySTL::Error&) {
      LogCaughtError("calendar: showing a changed event");
    }
  }
  if (IsListWeekView()) {
    if (m_weekList.m_hWnd) ::InvalidateRect(m_weekList.m_hWnd, nullptr, FALSE);
  } else if (m_list.m_hWnd) {
    ::InvalidateRect(m_list.m_hWnd, nullptr, FALSE);
  }
  UpdateCalDayStates();
}

void CCalendarSimpleWnd::UpdateDeleteItem(LONG id) {
  if (id <= 0) return;
  // The event leaves the shared data first, so that the day states are renewed without it.
  m_list.DeleteEvent(id, true);
  UpdateCalDayStates();
}
