/*
 * Decides which days an event covers and how a day's events are ordered, and asks the owner window
 * for the months it has not requested yet. EventLess is the one order behind both sorts, and
 * m_requested remembers the ranges already sent until Clear empties it.
 */
#include "kelmirshare/controls/calendar/CalendarData.h"

#include <algorithm>
#include <cmath>

#include "kelmirshare/foundation/DateTime.h"

namespace CalendarData {

// One millisecond is about 1.16e-8 day, just more than the 1e-8 that DayOf adds, so an end at
// midnight still lands on the day before.
LONG CEvent::GetLastDay() const { return DayOf(std::max(m_begin, m_end - kOneMillisecond)); }

bool EventLess(const CEvent& a, const CEvent& b) {
  if (std::fabs(a.GetBegin() - b.GetBegin()) >= kDayTolerance) return a.GetBegin() < b.GetBegin();
  if (std::fabs(a.GetEnd() - b.GetEnd()) >= kDayTolerance) return a.GetEnd() < b.GetEnd();
  if (a.IsAllDay() != b.IsAllDay()) return a.IsAllDay();
  return a.GetID() < b.GetID();
}

void SortEvents(std::vector<CEvent>& events) { std::stable_sort(events.begin(), events.end(), EventLess); }

std::vector<const CEvent*> CCalendarData::EventsOfDay(LONG day) const {
  std::vector<const CEvent*> found;
  for (const CEvent& e : m_events)
    if (e.IsOnDay(day)) found.push_back(&e);
  // m_events may be in any order, so the matches are sorted here; the pointers hold only until
  // m_events changes.
  std::stable_sort(found.begin(), found.end(), [](const CEvent* a, const CEvent* b) { return EventLess(*a, *b); });
  return found;
}

void CCalendarData::SendGetData(LONG first, LONG last, HWND window) {
  // Month by month, from the month of first through the month of last.
  LONG month = CDateTime(static_cast<double>(first)).GetMonthBegDay();
  const LONG lastMonth = CDateTime(static_cast<double>(last)).GetMonthBegDay();
  while (month != 0 && month <= lastMonth) {
    const LONG monthEnd = CDateTime(static_cast<double>(month)).GetMonthEndDay();
    // Whole weeks make the ranges of neighbouring months overlap, so the owner can be asked for
    // the same day twice.
    const std::pair<LONG, LONG> range{CDateTime(static_cast<double>(month)).GetWeekBegDay(),
                                      CDateTime(static_cast<double>(monthEnd)).GetWeekEndDay()};
    auto it = m_requested.find(range);
    if (it == m_requested.end() || !it->second) {
      ::SendMessageW(window, CLN_GET_DATA, static_cast<WPARAM>(range.first), static_cast<LPARAM>(range.second));
      m_requested[range] = true;
    }
    month = monthEnd + 1;
  }
}

double CLN_NEW_EVENTParamToDat(LONG day, LONG row) {
  // Row 19 gives 9/24 + 30/1440, that is 9:30.
  return static_cast<double>(day) + (row / 2) / 24.0 + ((row % 2) ? 30.0 / 1440.0 : 0.0);
}

}  // namespace CalendarData
