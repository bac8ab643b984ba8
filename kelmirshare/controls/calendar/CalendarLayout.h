// The layout of one day of the day and work-week list: 48 half-hour rows, each divided
// into the same number of slots; the day's events (in event order) take the first slot
// that is free in every row from their start row through their end row, and a new slot
// is added to all rows when none is. The end row is never above the start row, so a
// zero-length or reversed event still takes its start row, and an event ending at
// midnight ends in row 47 of its own day.
#pragma once

#include <map>
#include <vector>

#include "kelmirshare/controls/calendar/CalendarData.h"

namespace CalendarData {

struct CShowedCell {
  LONG id = 0;  // 0: a free slot
  BYTE begin = 0;
  BYTE end = 0;
  BYTE secondRow = 0;
};

class CShowedCellMatrix {
 public:
  static constexpr int kRows = 48;
  CShowedCellMatrix() : m_rows(kRows) {}
  // Appends one free slot to every row.
  void InsertColumn() {
    for (auto& row : m_rows) row.emplace_back();
  }
  int GetSlotCount() const { return static_cast<int>(m_rows[0].size()); }
  const CShowedCell& Cell(int row, int slot) const { return m_rows[static_cast<size_t>(row)][static_cast<size_t>(slot)]; }
  // Places the event in the first slot free from start through end row.
  int FindSlot(int startRow, int endRow, LONG id);

 private:
  std::vector<std::vector<CShowedCell>> m_rows;
};

// The rows an event takes on a day: from its start row (0 when it began before the
// day) to its end row (47 when it goes on after the day).
void EventRows(const CEvent& event, LONG day, int& startRow, int& endRow);

class CShowedData : public std::map<LONG, CShowedCellMatrix> {
 public:
  // The layout of the day, built from the data on first use.
  const CShowedCellMatrix& Get(LONG day, const CCalendarData& data);
  // Drops the layouts of the days from the day of `from` through the day of `to`.
  void Clear(double from, double to);
  bool IsSet(LONG day) const { return find(day) != end(); }
};

// The bold days of `count` months from the month of firstMonthDate: bit (day - first
// day of the month) of states[i] is set when an event covers that day.
void GetDayStates(const CCalendarData& data, int count, double firstMonthDate, DWORD* states);

}  // namespace CalendarData
