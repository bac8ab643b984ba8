// The calendar's shared data: the ranges asked for month by month, the order of a
// day's events, the days an event covers, and the start of a new event.
#include <gtest/gtest.h>

#include "kelmirshare/controls/calendar/CalendarData.h"
#include "kelmirshare/controls/calendar/CalendarLayout.h"
#include "platform/atl/AtlWin.h"
#include "platform/time/Clock.h"

namespace kel::test {
namespace {

using namespace CalendarData;

// Checks the calendar's data from request to drawing: which ranges CCalendarData asks its owner
// window for, how CEvent fixes the days it covers, and how CShowedData lays a day out in half-hour
// rows and slots. Times are day numbers with the time of day as the fraction, so d + 0.5 is noon
// on day d. Tests put events straight into m_events, and Get and GetDayStates then read them from
// there. Comparisons allow a tiny tolerance, because fractions such as 1/24 are not exact in a
// double.
LONG Day(int y, int m, int d) { return static_cast<LONG>(kel::DaysFromCivil(y, m, d) + 25569); }

class DataOwner : public ATL::CWindowImpl<DataOwner> {
 public:
  DECLARE_WND_CLASS_EX(u"KelCalendarDataOwner", 0, -1)
  std::vector<std::pair<LONG, LONG>> asked;
  BEGIN_MSG_MAP(DataOwner)
    MESSAGE_HANDLER(CLN_GET_DATA, OnGetData)
  END_MSG_MAP()
  LRESULT OnGetData(UINT, WPARAM w, LPARAM l, BOOL&) {
    // The message carries the first day in wParam and the last in lParam. Requests are kept in
    // order of arrival, which the tests rely on when they index into the list.
    asked.emplace_back(static_cast<LONG>(w), static_cast<LONG>(l));
    return 0;
  }
};

TEST(CalendarDataTest, APeriodAcrossTwoMonthsAsksForEachMonthInWholeWeeksOnce) {
  DataOwner owner;
  RECT rc{0, 0, 10, 10};
  ASSERT_NE(owner.Create(nullptr, rc, u"owner", WS_POPUP), nullptr);
  CCalendarData data;
  // 1 January 2026 is a Thursday, so its week starts on Monday 29 December; 31 January is a
  // Saturday, so the range ends on Sunday 1 February. February runs from 26 January to 1 March by
  // the same rule, so the week of 26 January is in both ranges.
  data.SendGetData(Day(2026, 1, 30), Day(2026, 2, 5), owner);
  const std::vector<std::pair<LONG, LONG>> expected{{Day(2025, 12, 29), Day(2026, 2, 1)},
                                                    {Day(2026, 1, 26), Day(2026, 3, 1)}};
  EXPECT_EQ(owner.asked, expected) << "January and February, Monday to Sunday";
  // This week lies wholly in February, whose range has been asked for already, so nothing new is
  // sent.
  data.SendGetData(Day(2026, 2, 2), Day(2026, 2, 8), owner);
  EXPECT_EQ(owner.asked, expected) << "each range once";
  // December adds the third request and January 2027 the fourth, hence index 3 below.
  data.SendGetData(Day(2026, 12, 28), Day(2027, 1, 3), owner);
  ASSERT_EQ(owner.asked.size(), 4u) << "over the year's end";
  EXPECT_EQ(owner.asked[3], std::make_pair(Day(2026, 12, 28), Day(2027, 1, 31))) << "January 2027 ends on a Sunday";
  data.Clear();
  // One day in January needs one month, so the count goes from 4 to 5; February is not asked for
  // again.
  data.SendGetData(Day(2026, 1, 30), Day(2026, 1, 30), owner);
  EXPECT_EQ(owner.asked.size(), 5u) << "asked again after Clear";
  owner.DestroyWindow();
}

TEST(CalendarDataTest, EventOrderAndAllDayEvents) {
  const double d = Day(2026, 3, 10);
  CEvent allDay(9);
  allDay.SetPeriod(d, d + 1);
  // Setting the flag pulls an end at the next midnight back by a second, so the period has to be
  // set first.
  allDay.SetAllDay(true);
  EXPECT_NEAR(allDay.GetEnd(), d + 1 - kOneSecond, 1e-9);
  allDay.SetAllDay(true);
  EXPECT_NEAR(allDay.GetEnd(), d + 1 - kOneSecond, 1e-9) << "set twice, moved once";
  CEvent timed(3);
  // Same begin and end as the adjusted all-day event, and a lower id: just the all-day flag can
  // put 9 before 3.
  timed.SetPeriod(d, d + 1 - kOneSecond);
  CEvent later(1);
  later.SetPeriod(d + 0.5, d + 0.6);
  CEvent shorter(7);
  // Starts 1e-9 of a day late, under a tenth of a millisecond, which counts as the same begin. Its
  // earlier end then puts it first; an exact comparison would place it after 9 and 3.
  shorter.SetPeriod(d + 1e-9, d + 0.2);
  std::vector<CEvent> events{later, timed, allDay, shorter};
  SortEvents(events);
  std::vector<LONG> ids;
  for (const CEvent& e : events) ids.push_back(e.GetID());
  EXPECT_EQ(ids, (std::vector<LONG>{7, 9, 3, 1})) << "begin, end, all-day first, then id";
}

TEST(CalendarDataTest, AnEventEndingAtMidnightStaysOnItsDay) {
  const LONG d = Day(2026, 3, 10);
  struct Case {
    double begin, end;
    LONG first, last;
  };
  // The end is exclusive at midnight: d + 1.0 still gives last day d, while 1:00 on the next day
  // gives d + 1. An end at or before the begin leaves the event on its first day. In the last row,
  // cutting off the fraction without a tolerance would give d - 1.
  const Case cases[] = {
      {d + 22.0 / 24, d + 1.0, d, d},        // 22:00-24:00
      {d + 10.0 / 24, d + 10.0 / 24, d, d},  // zero length
      {d + 10.0 / 24, d + 9.0 / 24, d, d},   // reversed
      {d + 0.5, d + 1.0 + 1.0 / 24, d, d + 1},
      {d - 1e-9, d + 0.1, d, d},  // within the day tolerance
  };
  CCalendarData data;
  for (const Case& c : cases) {
    CEvent e(1);
    e.SetPeriod(c.begin, c.end);
    EXPECT_EQ(e.GetFirstDay(), c.first);
    EXPECT_EQ(e.GetLastDay(), c.last) << c.begin - d << " to " << c.end - d;
    data.m_events.push_back(e);
  }
  EXPECT_EQ(data.EventsOfDay(d + 1).size(), 1u) << "only the event that runs past midnight";
}

TEST(CalendarDataTest, NewEventRowsAreHalfHours) {
  const LONG d = Day(2026, 3, 10);
  EXPECT_DOUBLE_EQ(CLN_NEW_EVENTParamToDat(d, 16), d + 8.0 / 24);
  // Rows count half hours from midnight, so row 17 is 17 / 48 of a day, or 8:30.
  EXPECT_DOUBLE_EQ(CLN_NEW_EVENTParamToDat(d, 17), d + 8.5 / 24);
  EXPECT_DOUBLE_EQ(CLN_NEW_EVENTParamToDat(d, 0), d);
}

}  // namespace
}  // namespace kel::test

namespace kel::test {
namespace {

using namespace CalendarData;

// An hour of 24 becomes midnight of the next day, and toHour may lie below fromHour to make a
// reversed event.
CEvent Event(LONG id, LONG day, double fromHour, double toHour) {
  CEvent e(id);
  e.SetPeriod(day + fromHour / 24, day + toHour / 24);
  return e;
}

struct Layout {
  CCalendarData data;
  CShowedData showed;
  // A row is added once per slot that holds the id, so an event placed in two slots would show up
  // as a repeated row and fail the comparison.
  std::vector<int> RowsOf(LONG day, LONG id) {
    const CShowedCellMatrix& m = showed.Get(day, data);
    std::vector<int> rows;
    for (int r = 0; r < CShowedCellMatrix::kRows; ++r)
      for (int s = 0; s < m.GetSlotCount(); ++s)
        if (m.Cell(r, s).id == id) rows.push_back(r);
    return rows;
  }
};

TEST(CalendarLayoutTest, OverlappingEventsTakeTheFirstFreeSlot) {
  const LONG d = Day(2026, 3, 10);
  Layout l;
  // Listed out of order on purpose. By begin, 1 takes rows 18 and 19 in slot 0, 2 overlaps it and
  // takes rows 19 to 21 in slot 1, and 3 starts at 10:00, when slot 0 is free again.
  l.data.m_events = {Event(3, d, 10, 10.5), Event(1, d, 9, 10), Event(2, d, 9.5, 11)};
  const CShowedCellMatrix& m = l.showed.Get(d, l.data);
  ASSERT_EQ(m.GetSlotCount(), 2);
  EXPECT_EQ(m.Cell(18, 0).id, 1);
  EXPECT_EQ(m.Cell(20, 0).id, 3) << "the third shares slot 0 with the first";
  EXPECT_EQ(m.Cell(19, 1).id, 2);
  EXPECT_EQ(m.Cell(21, 1).id, 2);
  EXPECT_EQ(m.Cell(0, 1).id, 0) << "every row has both slots";
  EXPECT_TRUE(m.Cell(18, 0).begin);
  EXPECT_TRUE(m.Cell(19, 0).secondRow);
  EXPECT_TRUE(m.Cell(19, 0).end) << "9:00-10:00 ends in the 9:30 row";
}

TEST(CalendarLayoutTest, RowsOfShortMidnightEmptyAndMultiDayEvents) {
  const LONG d = Day(2026, 3, 10);
  Layout l;
  CEvent twoDays(5);
  // From 20:00 on d + 1 to 1:00 on d + 3: the last eight rows, a full day of 48, then the first
  // two rows.
  twoDays.SetPeriod(d + 1 + 20.0 / 24, d + 3 + 1.0 / 24);
  l.data.m_events = {Event(1, d, 14.25, 14.75), Event(2, d, 22, 24), Event(3, d, 10, 10), Event(4, d, 10, 9), twoDays};
  // A half hour touched in part counts whole: 14:15 falls in row 28 and 14:45 in row 29.
  EXPECT_EQ(l.RowsOf(d, 1), (std::vector<int>{28, 29}));
  EXPECT_EQ(l.RowsOf(d, 2), (std::vector<int>{44, 45, 46, 47}));
  EXPECT_EQ(l.RowsOf(d + 1, 2), std::vector<int>{}) << "22:00-24:00 leaves the next day empty";
  EXPECT_EQ(l.RowsOf(d, 3), (std::vector<int>{20})) << "a zero-length event shows in its row";
  EXPECT_EQ(l.RowsOf(d, 4), (std::vector<int>{20})) << "a reversed one too";
  EXPECT_EQ(l.RowsOf(d + 1, 5), (std::vector<int>{40, 41, 42, 43, 44, 45, 46, 47}));
  EXPECT_EQ(l.RowsOf(d + 2, 5).size(), 48u);
  EXPECT_EQ(l.RowsOf(d + 3, 5), (std::vector<int>{0, 1}));

  DWORD states[2] = {};
  // d - 9 is 1 March. Bit n stands for day n + 1 of the month, so the 10th sets bit 9; the second
  // element is April.
  GetDayStates(l.data, 2, d - 9, states);
  EXPECT_EQ(states[0], (1u << 9) | (1u << 10) | (1u << 11) | (1u << 12)) << "10th to 13th March, not the 14th";
  EXPECT_EQ(states[1], 0u);

  // Both ends of the cleared range are included. d + 2 was laid out by RowsOf above and has to
  // survive.
  l.showed.Clear(d, d + 1);
  EXPECT_FALSE(l.showed.IsSet(d));
  EXPECT_FALSE(l.showed.IsSet(d + 1));
  EXPECT_TRUE(l.showed.IsSet(d + 2));
}

TEST(CalendarLayoutTest, BoldDaysOfMonthsFromTheThirtieth) {
  CCalendarData data;
  data.m_events = {Event(1, Day(2026, 2, 3), 9, 10), Event(2, Day(2026, 3, 31), 9, 10)};
  // Filled with 7 so that bits left over from before the call would be noticed.
  DWORD states[3] = {7, 7, 7};
  // Starting on the 30th must still step to February, which has no 30th. The elements are January,
  // February and March, with bit 2 for 3 February and bit 30 for 31 March.
  GetDayStates(data, 3, Day(2026, 1, 30), states);
  EXPECT_EQ(states[0], 0u);
  EXPECT_EQ(states[1], 1u << 2);
  EXPECT_EQ(states[2], 1u << 30);
}

}  // namespace
}  // namespace kel::test
