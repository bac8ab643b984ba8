// The calendar's day and week lists in a parent that reflects their notifications and
// records what they send: shown periods, the months asked for, slots under clicks and
// double clicks, tips asked once per event, and the week and month layouts.
#include <gtest/gtest.h>

#include "kelmirshare/controls/calendar/CalendarList.h"
#include "kelmirshare/controls/calendar/CalendarWeekList.h"
#include "platform/time/Clock.h"

namespace kel::test {
namespace {

using namespace CalendarData;

// 25569 is the OLE date number of 1 January 1970, so the sum is a whole day on the scale that At
// extends with a fraction for the hours.
LONG ListsDay(int y, int m, int d) { return static_cast<LONG>(kel::DaysFromCivil(y, m, d) + 25569); }

// The defaulted comparison lets a test check a whole vector of messages, order included, in one
// EXPECT_EQ.
struct Sent {
  UINT msg;
  LONG w;
  LONG l;
  bool operator==(const Sent&) const = default;
};

// Stands in for the lists' owner. The calendar messages are recorded, and notifications go back to
// the child that raised them, so a list can handle its own.
class CalendarParent : public ATL::CWindowImpl<CalendarParent> {
 public:
  DECLARE_WND_CLASS_EX(u"KelCalendarListsParent", 0, -1)
  std::vector<Sent> sent;
  CString tip = u"Room 4";
  BEGIN_MSG_MAP(CalendarParent)
    MESSAGE_RANGE_HANDLER(CLN_GET_DATA, CLN_SEL_CHANGE, OnCalendar)
    REFLECT_NOTIFICATIONS()
  END_MSG_MAP()
  LRESULT OnCalendar(UINT m, WPARAM w, LPARAM l, BOOL&) {
    // Both parameters are narrowed to LONG, which is enough for day numbers and event ids and
    // keeps a -1 readable as -1.
    sent.push_back({m, static_cast<LONG>(w), static_cast<LONG>(l)});
    // The list receives a pointer into the member string, not a copy, so the tip must stay
    // unchanged and alive while a list may still use it. The other messages answer 0.
    return m == CLN_GET_TOOLTIP ? reinterpret_cast<LRESULT>(tip.GetString()) : 0;
  }
  std::vector<Sent> Of(UINT m) const {
    std::vector<Sent> out;
    for (const Sent& s : sent)
      if (s.msg == m) out.push_back(s);
    return out;
  }
};

// Hours become a fraction of a day: At(day, 9.5) is day + 0.3958, and At(day, 0) is the midnight
// at which the day begins.
double At(LONG day, double hours) { return day + hours / 24.0; }

class DayList : public ::testing::Test {
 protected:
  CalendarParent parent;
  CCalendarList list;
  const LONG monday = ListsDay(2026, 3, 9);

  void SetUp() override {
    RECT rc{0, 0, 900, 1400};
    ASSERT_NE(parent.Create(nullptr, rc, u"calendar", WS_OVERLAPPEDWINDOW), nullptr);
    ASSERT_NE(list.Create(parent, rc, nullptr, WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_NOSORTHEADER), nullptr);
  }
  // Runs even when an ASSERT in SetUp has failed, hence the check that the list was created. The
  // child goes before its parent.
  void TearDown() override {
    if (list.IsWindow()) list.DestroyWindow();
    parent.DestroyWindow();
  }
  int Columns() { return static_cast<int>(::SendMessageW(list.GetHeader(), HDM_GETITEMCOUNT, 0, 0)); }
  // The centre of a slot of the cell (row, column) in client coordinates.
  POINT SlotPoint(int row, int column, int slot, int slotCount) {
    // The horizontal extent comes from the header, because the bounds of subitem 0 would cover the
    // whole row. The header's coordinates match the list's as long as it isn't scrolled sideways.
    RECT header{};
    ::SendMessageW(list.GetHeader(), HDM_GETITEMRECT, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&header));
    // LVM_GETSUBITEMRECT reads its input from the rectangle: left holds the kind of bounds, top
    // the column.
    RECT cell{LVIR_BOUNDS, column, 0, 0};
    list.SendMessage(LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&cell));
    const int width = header.right - header.left;
    // Slot centres lie at odd multiples of half a slot: slot 1 of 2 in a column 100 wide is 3 *
    // 100 / 4 = 75 from its left edge.
    return POINT{header.left + (2 * slot + 1) * width / (2 * slotCount), (cell.top + cell.bottom) / 2};
  }
  // Follows the platform's order, where the second press of a double click arrives as
  // WM_LBUTTONDBLCLK. A double click therefore performs a plain click first, which may report a
  // selection too.
  void Click(POINT p, bool twice = false) {
    const LPARAM at = MAKELPARAM(p.x, p.y);
    list.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
    list.SendMessage(WM_LBUTTONUP, 0, at);
    if (twice) list.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, at);
  }
};

TEST_F(DayList, ShowsAtMostSevenDaysAndTheWorkWeekOfTheFirstDay) {
  // Ten days are requested, and the end is cut back to the seventh.
  list.SetShowedPeriod(monday, monday + 9);
  EXPECT_EQ(Columns(), 8) << "the time column and seven days";
  EXPECT_EQ(list.GetShowedPeriodTill(), monday + 6);
  EXPECT_EQ(list.GetColumnWidth(0), list.GetTimeColumnWidth()) << "fitting leaves the time column alone";

  // In the work week any requested day is moved back to its Monday: asking for Wednesday alone
  // shows Monday to Friday, five columns beside the time column.
  list.SetViewType(vtWorkWeek);
  list.SetShowedPeriod(monday + 2, monday + 2);
  EXPECT_EQ(list.GetShowedPeriodFrom(), monday);
  EXPECT_EQ(list.GetShowedPeriodTill(), monday + 4) << "Friday";
  EXPECT_EQ(Columns(), 6);

  // No new period is set here. The day view keeps the first day of the period already shown.
  list.SetViewType(vtDay);
  EXPECT_EQ(list.GetShowedPeriodFrom(), monday);
  EXPECT_EQ(list.GetShowedPeriodTill(), monday);
  EXPECT_EQ(Columns(), 2);
  list.SetViewType(vtMonth);
  EXPECT_EQ(list.GetViewType(), vtDay) << "the week types are the week list's";
}

TEST_F(DayList, AsksForEachMonthOnceUntilReloaded) {
  const LONG jan30 = ListsDay(2026, 1, 30);
  list.SetShowedPeriod(jan30, jan30 + 6);
  // Each request covers a month in whole weeks, Monday to Sunday. January 2026 begins on a
  // Thursday, so its range starts on 29 December and ends on Sunday 1 February. The ranges of
  // neighbouring months overlap.
  const std::vector<Sent> expected{{CLN_GET_DATA, ListsDay(2025, 12, 29), ListsDay(2026, 2, 1)},
                                   {CLN_GET_DATA, ListsDay(2026, 1, 26), ListsDay(2026, 3, 1)}};
  EXPECT_EQ(parent.Of(CLN_GET_DATA), expected);
  list.SetShowedPeriod(jan30 + 3, jan30 + 4);
  EXPECT_EQ(parent.Of(CLN_GET_DATA).size(), 2u) << "February was asked for already";
  // Only February is in view now, so a single request is added although two months had been
  // loaded.
  list.Reload(true);
  EXPECT_EQ(parent.Of(CLN_GET_DATA).size(), 3u) << "a reload asks for the shown month again";
}

TEST_F(DayList, ClicksAndDoubleClicksReportSlotsEventsAndEmptyHalfHours) {
  list.SetShowedPeriod(monday, monday + 2);
  const LONG tuesday = monday + 1;
  // Rows are half hours from midnight, so 9:30 is row 19. At most two of these events overlap at
  // one time, which gives the day two slots: Standup takes slot 0, Review slot 1, and Call reuses
  // slot 0 once Standup has ended at 10:00.
  list.SetEvent(1, At(tuesday, 9), At(tuesday, 10), u"Standup");
  list.SetEvent(2, At(tuesday, 9.5), At(tuesday, 11), u"Review");
  list.SetEvent(3, At(tuesday, 10), At(tuesday, 10.5), u"Call");
  // Drops what showing the period and adding the events sent, leaving just the clicks.
  parent.sent.clear();

  Click(SlotPoint(19, 2, 1, 2));
  Click(SlotPoint(20, 2, 0, 2));
  Click(SlotPoint(30, 2, 0, 2));
  // Monday has no events and so a single slot across its whole column. The id 0 is reported again
  // although the previous click already gave 0.
  Click(SlotPoint(19, 1, 0, 1));
  const std::vector<Sent> selections{
      {CLN_SEL_CHANGE, 2, 0}, {CLN_SEL_CHANGE, 3, 0}, {CLN_SEL_CHANGE, 0, 0}, {CLN_SEL_CHANGE, 0, 0}};
  EXPECT_EQ(parent.Of(CLN_SEL_CHANGE), selections) << "slot 1 in 9:30, slot 0 in 10:00, a free row, an empty day";

  parent.sent.clear();
  // Row 17 is 8:30, before Standup begins, so the double click asks for a new event with the day
  // and the row. Row 21 is 10:30, still inside Review, so that event is opened.
  Click(SlotPoint(17, 2, 0, 2), true);
  Click(SlotPoint(21, 2, 1, 2), true);
  EXPECT_EQ(parent.Of(CLN_NEW_EVENT), (std::vector<Sent>{{CLN_NEW_EVENT, tuesday, 17}})) << "8:30 on the second day";
  EXPECT_EQ(parent.Of(CLN_OPEN_EVENT), (std::vector<Sent>{{CLN_OPEN_EVENT, 2, 0}}));
}

TEST_F(DayList, AnEventMovedOrDeletedLeavesNoSlotOnItsOldDay) {
  list.SetShowedPeriod(monday, monday + 2);
  list.SetEvent(7, At(monday, 9), At(monday, 10), u"Moved");
  // The point is kept and used again after the move, so both lookups ask about the same place.
  const POINT mondayNine = SlotPoint(18, 1, 0, 1);
  ASSERT_NE(list.HitTest(18, 1, mondayNine), nullptr);
  EXPECT_EQ(list.HitTest(18, 1, mondayNine)->id, 7);

  // Setting an event under an id already in use replaces it, and the layout of the day it left has
  // to be rebuilt as well as that of its new day.
  list.SetEvent(7, At(monday + 1, 9), At(monday + 1, 10), u"Moved");
  EXPECT_EQ(list.HitTest(18, 1, mondayNine), nullptr) << "Monday keeps no slot for the moved event";
  ASSERT_NE(list.HitTest(18, 2, SlotPoint(18, 2, 0, 1)), nullptr);
  EXPECT_EQ(list.HitTest(18, 2, SlotPoint(18, 2, 0, 1))->id, 7);

  list.DeleteEvent(7, true);
  EXPECT_EQ(list.HitTest(18, 2, SlotPoint(18, 2, 0, 1)), nullptr);
  EXPECT_TRUE(list.GetData().m_events.empty());
}

TEST_F(DayList, TheParentIsAskedForATipOncePerEvent) {
  list.SetShowedPeriod(monday, monday);
  list.SetEvent(4, At(monday, 14), At(monday, 15), u"Planning");
  // Rows 28 and 29 are 14:00 and 14:30, both within the same one-hour event, so the second lookup
  // is answered from the tip kept after the first.
  const POINT over = SlotPoint(28, 1, 0, 1);
  NMTTDISPINFOW info{};
  ASSERT_TRUE(list.ToolTipAt(over, &info));
  EXPECT_EQ(CString(info.lpszText), CString(u"Room 4"));
  EXPECT_TRUE(list.ToolTipAt(SlotPoint(29, 1, 0, 1), &info));
  EXPECT_EQ(parent.Of(CLN_GET_TOOLTIP).size(), 1u) << "the same event again";

  Click(over, true);
  EXPECT_TRUE(list.ToolTipAt(over, &info));
  EXPECT_EQ(parent.Of(CLN_GET_TOOLTIP).size(), 2u) << "opening the event forgets its tip";
  EXPECT_FALSE(list.ToolTipAt(SlotPoint(2, 1, 0, 1), &info)) << "a free slot has no tip";
  EXPECT_FALSE(list.ToolTipAt(SlotPoint(28, 0, 0, 1), &info)) << "nor has the time column";
}

TEST_F(DayList, BoldDaysReachEveryMonthAskedFor) {
  list.SetEvent(1, At(ListsDay(2026, 3, 3), 22), At(ListsDay(2026, 3, 4), 0), u"Late");
  list.SetEvent(2, At(ListsDay(2026, 2, 27), 9), At(ListsDay(2026, 3, 1), 12), u"Trip");
  // Starting from 1 rather than 0 shows that the method overwrites each entry: January has no
  // events and must come back as 0.
  DWORD states[3] = {1, 1, 1};
  // Three months are filled from the one containing 30 January. Bit d - 1 stands for day d, so 27
  // February is bit 26. Trip crosses the month's end and marks days in two entries.
  list.GetCalendGetDayState(3, ListsDay(2026, 1, 30), states);
  EXPECT_EQ(states[0], 0u);
  EXPECT_EQ(states[1], (1u << 26) | (1u << 27)) << "27 and 28 February";
  EXPECT_EQ(states[2], 1u | (1u << 2)) << "1 and 3 March; the event ending at midnight leaves the 4th";
}

class WeekList : public ::testing::Test {
 protected:
  CalendarParent parent;
  CCalendarData data;
  // The list works on the fixture's data by reference, so data must be declared first, and events
  // added later are found without reloading.
  CCalendarWeekList list{data};

  void SetUp() override {
    RECT rc{0, 0, 700, 600};
    ASSERT_NE(parent.Create(nullptr, rc, u"calendar", WS_OVERLAPPEDWINDOW), nullptr);
    ASSERT_NE(list.Create(parent, rc, nullptr, WS_CHILD | WS_VISIBLE), nullptr);
  }
  void TearDown() override {
    if (list.IsWindow()) list.DestroyWindow();
    parent.DestroyWindow();
  }
  void Add(LONG id, double begin, double end, bool allDay = false) {
    CEvent e(id);
    e.SetPeriod(begin, end);
    e.SetAllDay(allDay);
    data.m_events.push_back(e);
  }
  // No button release follows, since the week list reports on the press itself.
  void Press(POINT p, UINT msg = WM_LBUTTONDOWN) { list.SendMessage(msg, MK_LBUTTON, MAKELPARAM(p.x, p.y)); }
};

TEST_F(WeekList, AWeekRunsMondayToSundayOfTheRequestedDay) {
  const LONG wednesday = ListsDay(2026, 3, 11);
  list.SetViewType(vtWeek);
  list.SetShowedPeriod(wednesday);
  EXPECT_EQ(list.GetShowedFrom(), wednesday - 2);
  EXPECT_EQ(list.GetShowedTo(), wednesday + 4);
  // Monday and Thursday are the tops of the two columns, while Saturday and Sunday share the last
  // box of the right one. Neighbouring boxes overlap by a pixel, so that their borders coincide.
  RECT mon{}, thu{}, sat{}, sun{};
  list.GetItemRect(0, mon);
  list.GetItemRect(3, thu);
  list.GetItemRect(5, sat);
  list.GetItemRect(6, sun);
  EXPECT_EQ(mon.left, 2);
  EXPECT_EQ(mon.right, thu.left + 1) << "a left box reaches one pixel into the right column";
  EXPECT_EQ(thu.top, mon.top);
  EXPECT_EQ(sat.left, sun.left);
  EXPECT_LT(sat.top, sun.top);
  EXPECT_EQ(sat.bottom, sun.top + 1) << "Saturday the upper half, Sunday the lower";
}

TEST_F(WeekList, MonthsAreDrawnInWholeWeeks) {
  struct Case {
    LONG day;
    int weeks;
    LONG first;
  };
  // Weeks are the days before the first, counted from Monday, plus the month's length, rounded up
  // to sevens. March 2026 gives 6 + 31 = 37 and so six weeks, April 2 + 30 = 32 and so five.
  const Case cases[] = {
      {ListsDay(2027, 2, 15), 4, ListsDay(2027, 2, 1)},   // 28 days from a Monday
      {ListsDay(2026, 3, 20), 6, ListsDay(2026, 2, 23)},  // 31 days from a Sunday
      {ListsDay(2026, 4, 2), 5, ListsDay(2026, 3, 30)},
  };
  list.SetViewType(vtMonth);
  for (const Case& c : cases) {
    list.SetShowedPeriod(c.day);
    LONG first = 0, last = 0;
    int weeks = 0;
    list.GetMonthPaintRange(first, last, weeks);
    EXPECT_EQ(weeks, c.weeks) << c.day;
    EXPECT_EQ(first, c.first) << c.day;
    EXPECT_EQ(last - first + 1, 7 * c.weeks);
  }
  // The sizes are chosen to divide evenly: 600 gives six columns of 100, the last shared by
  // Saturday and Sunday, and 418 less the 18 of the title band leaves 100 for each of four weeks.
  // Saturday takes 50 of those, and Sunday starts one pixel lower.
  RECT client{0, 0, 600, 418}, sat{}, sun{}, fri{};
  CCalendarWeekList::GetMonthItemRect(4, client, 4, fri);
  CCalendarWeekList::GetMonthItemRect(5, client, 4, sat);
  CCalendarWeekList::GetMonthItemRect(6, client, 4, sun);
  EXPECT_EQ(fri.right, 500);
  EXPECT_EQ(sat.left, 500);
  EXPECT_EQ(sat.right, 600);
  EXPECT_EQ(sat.top, 18);
  EXPECT_EQ(sat.bottom, 18 + 50);
  EXPECT_EQ(sun.top, 18 + 51);
  RECT last{};
  CCalendarWeekList::GetMonthItemRect(27, client, 4, last);
  EXPECT_EQ(last.bottom, 418) << "the last week reaches the bottom";
}

TEST_F(WeekList, ClicksSelectDayAndEventOnceAndDoubleClicksOpenOrAskForANewEvent) {
  const LONG wednesday = ListsDay(2026, 3, 11);
  list.SetViewType(vtWeek);
  list.SetShowedPeriod(wednesday);
  Add(5, At(wednesday, 9), At(wednesday, 10));
  RECT box{};
  list.GetItemRect(2, box);
  const int line = list.GetWeekLineHeight();
  // Half a line below the box's header lies the first event's line. The second point is just above
  // the bottom edge, under the events, and (1, 1) is outside the boxes, which begin at 2.
  const POINT onEvent{box.left + 20, box.top + CCalendarWeekList::kHeader + 1 + line / 2};
  const POINT empty{box.left + 20, box.bottom - 3};
  Press(onEvent);
  Press(onEvent);
  Press(empty);
  Press(POINT{1, 1});
  // The first value is the event's id, -1 for a day without an event under the pointer, or 0 when
  // no day was hit. The second is the day.
  const std::vector<Sent> expected{
      {CLN_SEL_CHANGE, 5, wednesday}, {CLN_SEL_CHANGE, -1, wednesday}, {CLN_SEL_CHANGE, 0, 0}};
  EXPECT_EQ(parent.Of(CLN_SEL_CHANGE), expected) << "the same event twice reports once";
  EXPECT_FALSE(list.IsDaySelected());

  // The press outside the boxes must send neither message, which the single entry in each expected
  // vector confirms.
  Press(onEvent, WM_LBUTTONDBLCLK);
  Press(empty, WM_LBUTTONDBLCLK);
  Press(POINT{1, 1}, WM_LBUTTONDBLCLK);
  EXPECT_EQ(parent.Of(CLN_OPEN_EVENT), (std::vector<Sent>{{CLN_OPEN_EVENT, 5, 0}}));
  EXPECT_EQ(parent.Of(CLN_NEW_EVENT), (std::vector<Sent>{{CLN_NEW_EVENT, wednesday, 16}})) << "8:00 of that day";
}

TEST_F(WeekList, TheFourthLineOfAMonthDayHitsTheFourthEvent) {
  const LONG day = ListsDay(2026, 3, 18);
  list.SetViewType(vtMonth);
  list.SetShowedPeriod(day);
  // The ids are 11 to 15, starting hourly from 9:00, so the fourth line belongs to 14.
  for (int i = 1; i <= 5; ++i) Add(10 + i, At(day, 8 + i), At(day, 8.5 + i));
  RECT client{};
  ::GetClientRect(list, &client);
  // The client area must go through this call before the cell is computed, or the point would be
  // taken from another rectangle than the one the list lays its cells out in.
  CCalendarWeekList::InitWndRectDrawMonthEvents(client);
  LONG first = 0, last = 0;
  int weeks = 0;
  list.GetMonthPaintRange(first, last, weeks);
  RECT cell{};
  // Cells are numbered by days since the first painted one: 18 March less 23 February is 23, the
  // Wednesday of the fourth week.
  CCalendarWeekList::GetMonthItemRect(static_cast<int>(day - first), client, weeks, cell);
  const int line = list.GetMonthLineHeight();
  LONG hitDay = 0, hitEvent = 0;
  // Below the label band of one line and a pixel come three event lines, and half a line more
  // reaches the middle of the fourth.
  ASSERT_TRUE(list.HitTest(POINT{cell.left + 10, cell.top + line + 1 + 3 * line + line / 2}, hitDay, hitEvent));
  EXPECT_EQ(hitDay, day);
  EXPECT_EQ(hitEvent, 14);
  ASSERT_TRUE(list.HitTest(POINT{cell.left + 10, cell.top + 2}, hitDay, hitEvent));
  EXPECT_EQ(hitEvent, -1) << "the day's label band";
}

TEST_F(WeekList, AMovingPointerRegistersOneToolPerEvent) {
  const LONG monday = ListsDay(2026, 3, 9);
  list.SetViewType(vtWeek);
  list.SetShowedPeriod(monday);
  Add(8, At(monday, 9), At(monday, 10));
  RECT box{};
  list.GetItemRect(0, box);
  const POINT over{box.left + 20, box.top + CCalendarWeekList::kHeader + 1 + list.GetWeekLineHeight() / 2};
  list.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(over.x, over.y));
  EXPECT_EQ(list.GetToolTipEvent(), 8);
  // Leaving the event for the empty part of the same box must drop its tool, even though the day
  // under the pointer is unchanged.
  list.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(box.left + 20, box.bottom - 3));
  EXPECT_EQ(list.GetToolTipEvent(), -1);
  list.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(over.x, over.y));
  list.SetShowedPeriod(monday + 7);
  EXPECT_EQ(list.GetToolTipEvent(), -1) << "a new period hides the tip";
}

TEST(CalendarLayoutRows, AOneRowEventLeavesTheNextRowUnmarked) {
  CCalendarData data;
  CEvent shortOne(1), next(2);
  const LONG day = ListsDay(2026, 3, 9);
  shortOne.SetPeriod(At(day, 9), At(day, 9.5));
  next.SetPeriod(At(day, 9.5), At(day, 11));
  data.m_events = {shortOne, next};
  CShowedData showed;
  const CShowedCellMatrix& m = showed.Get(day, data);
  // An event ending at 9:30 and one starting at 9:30 don't overlap, so they share the only slot:
  // row 18 is the first event's, rows 19 to 21 the second's.
  ASSERT_EQ(m.GetSlotCount(), 1);
  EXPECT_EQ(m.Cell(19, 0).id, 2);
  EXPECT_TRUE(m.Cell(19, 0).begin);
  // The first event has no second row of its own, and the mark for one must not spill over into
  // row 19, where another event begins.
  EXPECT_FALSE(m.Cell(19, 0).secondRow) << "the later event's first row is not its second";
  EXPECT_TRUE(m.Cell(20, 0).secondRow);
}

}  // namespace
}  // namespace kel::test
