/*
 * Keeps the month calendar and the two lists on the same period. A selection or a new view type
 * goes to the lists first; the period they then report is written back to the calendar, since a
 * list may widen or shorten what it was given. Without a calendar handle the lists are still
 * updated and the calendar calls are skipped.
 */
#include "kelmirshare/controls/calendar/CalendarLink.h"

#include "kelmirshare/foundation/DateTime.h"

using namespace CalendarData;

namespace {

#ifndef MCSC_TITLEBK
constexpr WPARAM MCSC_TITLEBK = 2;
constexpr WPARAM MCSC_TITLETEXT = 3;
#endif

void SelectRange(HWND calendar, LONG from, LONG to) {
  SYSTEMTIME range[2];
  // The pointer belongs to a temporary CDateTime that ends with the statement, so the SYSTEMTIME
  // is copied out at once.
  range[0] = *static_cast<SYSTEMTIME*>(CDateTime(static_cast<double>(from)));
  range[1] = *static_cast<SYSTEMTIME*>(CDateTime(static_cast<double>(to)));
  ::SendMessageW(calendar, MCM_SETSELRANGE, 0, reinterpret_cast<LPARAM>(range));
}

}  // namespace

void CCalendarLink::SetTitleColors() {
  if (!m_calendar) return;
  ::SendMessageW(m_calendar, MCM_SETCOLOR, MCSC_TITLEBK, static_cast<LPARAM>(GetSysColor(COLOR_WINDOW)));
  ::SendMessageW(m_calendar, MCM_SETCOLOR, MCSC_TITLETEXT, static_cast<LPARAM>(GetSysColor(COLOR_HIGHLIGHT)));
}

void CCalendarLink::SetMaxSelCount() {
  if (!m_calendar) return;
  const WPARAM count = m_viewType == vtWorkWeek ? 5 : m_viewType == vtMonth ? 31 : 7;
  ::SendMessageW(m_calendar, MCM_SETMAXSELCOUNT, count, 0);
}

void CCalendarLink::SetViewType(ViewType type) {
  if (type != m_viewType) {
    m_viewType = type;
    // The day list ignores the week and month types and keeps its last own type, so it can be told
    // every change.
    m_list.SetViewType(type);
    m_weekList.SetViewType(type);
    const bool week = IsListWeekView();
    if (m_list.m_hWnd) ::ShowWindow(m_list.m_hWnd, week ? SW_HIDE : SW_SHOW);
    if (m_weekList.m_hWnd) ::ShowWindow(m_weekList.m_hWnd, week ? SW_SHOW : SW_HIDE);
    // Set before the selection below, so that the calendar's limit already fits the new view's
    // period.
    SetMaxSelCount();
  }
  UpdateSelectedRange();
}

void CCalendarLink::ShowPeriod(LONG from, LONG to) {
  if (m_calendar) SelectRange(m_calendar, from, to);
  m_list.SetShowedPeriod(from, to);
  m_weekList.SetShowedPeriod(from);
  UpdateSelectedRange();
}

void CCalendarLink::UpdateSelectedRange() {
  if (!m_calendar) return;
  const bool week = IsListWeekView();
  const LONG from = week ? m_weekList.GetShowedFrom() : m_list.GetShowedPeriodFrom();
  const LONG to = week ? m_weekList.GetShowedTo() : m_list.GetShowedPeriodTill();
  SelectRange(m_calendar, from, to);
}

bool CCalendarLink::OnSelChange(const NMHDR* hdr) {
  if (!m_calendar || hdr->hwndFrom != m_calendar) return false;
  const auto* sel = reinterpret_cast<const NMSELCHANGE*>(hdr);
  const LONG from = DayOf(CDateTime(sel->stSelStart));
  const LONG to = DayOf(CDateTime(sel->stSelEnd));
  m_list.SetShowedPeriod(from, to);
  m_weekList.SetShowedPeriod(from);
  // In the work week a click on Wednesday comes back as Monday to Friday.
  UpdateSelectedRange();
  return true;
}

bool CCalendarLink::OnGetDayState(NMHDR* hdr) {
  if (!m_calendar || hdr->hwndFrom != m_calendar) return false;
  // Here the calendar asks and supplies the array; UpdateCalDayStates sends the states unasked,
  // for use after events have changed.
  m_list.GetCalendGetDayState(reinterpret_cast<NMDAYSTATE*>(hdr));
  return true;
}

void CCalendarLink::UpdateCalDayStates() {
  if (!m_calendar) return;
  SYSTEMTIME range[2]{};
  // GMR_DAYSTATE also counts months shown only in part, and range[0] receives the first visible
  // day, from whose month the states start.
  const int count = static_cast<int>(
      ::SendMessageW(m_calendar, MCM_GETMONTHRANGE, GMR_DAYSTATE, reinterpret_cast<LPARAM>(range)));
  // The count has to fit the array of 64 below; beyond that the calendar keeps its present states.
  if (count <= 0 || count > 64) return;
  DWORD states[64]{};
  m_list.GetCalendGetDayState(count, CDateTime(range[0]), states);
  ::SendMessageW(m_calendar, MCM_SETDAYSTATE, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(states));
}

bool CCalendarLink::OnToolTipText(NMHDR* hdr) {
  auto* info = reinterpret_cast<NMTTDISPINFOW*>(hdr);
  // The sender is tested first, so tooltips of other controls do not reach the day list.
  if (hdr->hwndFrom != m_trackTip.GetCtrlTip().m_hWnd || !m_list.OnToolTip(info)) return false;
  ::SendMessageW(hdr->hwndFrom, TTM_SETMAXTIPWIDTH, 0, 300);
  return true;
}
