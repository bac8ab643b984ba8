/*
 * Turns events into rows and slots for one day and into bold-day bits for the month calendar.
 * CShowedData::Get takes the day's sorted events, has EventRows compute their rows and FindSlot
 * place them, and keeps the result. A kept layout does not follow later changes to the events, so
 * the caller has to Clear the days concerned.
 */
#include "kelmirshare/controls/calendar/CalendarLayout.h"

#include <algorithm>

#include "kelmirshare/foundation/DateTime.h"

namespace CalendarData {

int CShowedCellMatrix::FindSlot(int startRow, int endRow, LONG id) {
  startRow = std::clamp(startRow, 0, kRows - 1);
  endRow = std::clamp(endRow, startRow, kRows - 1);
  int slot = 0;
  // With events in rows 18-21, 20-23 and 22-23, the first takes slot 0, the second slot 1, and the
  // third slot 0 again, because rows 22 and 23 are free there.
  for (; slot < GetSlotCount(); ++slot) {
    bool free = true;
    for (int r = startRow; r <= endRow && free; ++r) free = m_rows[static_cast<size_t>(r)][static_cast<size_t>(slot)].id == 0;
    if (free) break;
  }
  // The new slot is appended, so its index equals slot and events placed earlier keep theirs. An
  // empty matrix has no slots and gets its first one here.
  if (slot == GetSlotCount()) InsertColumn();
  for (int r = startRow; r <= endRow; ++r) m_rows[static_cast<size_t>(r)][static_cast<size_t>(slot)].id = id;
  m_rows[static_cast<size_t>(startRow)][static_cast<size_t>(slot)].begin = 1;
  // Only a row of the event itself is its second row: a free cell keeps no mark that
  // a later event placed there would show as its own.
  if (startRow + 1 <= endRow) m_rows[static_cast<size_t>(startRow + 1)][static_cast<size_t>(slot)].secondRow = 1;
  m_rows[static_cast<size_t>(endRow)][static_cast<size_t>(slot)].end = 1;
  return slot;
}

void EventRows(const CEvent& event, LONG day, int& startRow, int& endRow) {
  // A begin at 9:30 gives row 19; the tolerance keeps a product just under 19 from being cut to
  // 18.
  startRow = event.GetFirstDay() == day ? static_cast<int>((event.GetBegin() - day) * 48 + kDayTolerance) : 0;
  endRow = 47;
  if (event.GetLastDay() == day) {
    // The millisecond keeps an event ending at 11:00 in row 21 instead of reaching into row 22.
    const double e = std::max(event.GetBegin(), event.GetEnd() - kOneMillisecond);
    endRow = static_cast<int>((e - DayOf(e)) * 48 + kDayTolerance);
  }
  startRow = std::clamp(startRow, 0, 47);
  endRow = std::clamp(endRow, startRow, 47);
}

const CShowedCellMatrix& CShowedData::Get(LONG day, const CCalendarData& data) {
  auto it = find(day);
  if (it != end()) return it->second;
  // A day without events is stored too, with no slots, and is not searched again until it is
  // cleared.
  CShowedCellMatrix& matrix = (*this)[day];
  for (const CEvent* event : data.EventsOfDay(day)) {
    int start = 0, last = 0;
    EventRows(*event, day, start, last);
    matrix.FindSlot(start, last, event->GetID());
  }
  return matrix;
}

void CShowedData::Clear(double from, double to) {
  const LONG first = DayOf(from), last = DayOf(to);
  for (auto it = lower_bound(first); it != end() && it->first <= last;) it = erase(it);
}

void GetDayStates(const CCalendarData& data, int count, double firstMonthDate, DWORD* states) {
  // Cleared before any return, so the caller gets defined values even without events or when the
  // months run out early.
  for (int i = 0; i < count; ++i) states[i] = 0;
  if (data.m_events.empty()) return;
  LONG month = CDateTime(firstMonthDate).GetMonthBegDay();
  for (int i = 0; i < count && month != 0; ++i) {
    const LONG monthEnd = CDateTime(static_cast<double>(month)).GetMonthEndDay();
    for (LONG day = month; day <= monthEnd; ++day)
      for (const CEvent& e : data.m_events)
        if (e.IsOnDay(day)) {
          // An event on the 3rd sets bit 2, value 4; one event is enough, hence the break.
          states[i] |= 1u << (day - month);
          break;
        }
    month = monthEnd + 1;
  }
}

}  // namespace CalendarData
