// The calendar as a dialog (template 104 of the test resources: month calendar 1047,
// list view 1049): the list view becomes the day list, the week list lies hidden over
// it, today is shown at start, the month calendar drives both lists and its bold
// days, and only its own notifications count. Events come from the derived dialog's
// answer to CLN_GET_DATA.
#include <gtest/gtest.h>

#include <vector>

#include "kelmirshare/controls/calendar/CalendarDlg.h"
#include "kelmirshare/foundation/DateTime.h"
#include "platform/atl/AtlDialog.h"
#include "platform/time/Clock.h"
#include "platform/win/Module.h"

namespace kel::test {
namespace {

using CalendarData::DayOf;

LONG Day(int y, int m, int d) { return static_cast<LONG>(kel::DaysFromCivil(y, m, d) + 25569); }

HINSTANCE TestResources() {
  static HMODULE res = LoadLibraryW(u"KelTestRes.dll");
  return res;
}

// Answers the lists' requests with one event on the 9th of every month asked for.
class TestCalendarDlg : public CCalendarDlg {
 public:
  TestCalendarDlg() : CCalendarDlg(104) {}
  std::vector<std::pair<LONG, LONG>> requests;
  BEGIN_MSG_MAP(TestCalendarDlg)
    MESSAGE_HANDLER(CalendarData::CLN_GET_DATA, OnGetData)
    CHAIN_MSG_MAP(CCalendarDlg)
  END_MSG_MAP()
  LRESULT OnGetData(UINT, WPARAM first, LPARAM last, BOOL&) {
    requests.emplace_back(static_cast<LONG>(first), static_cast<LONG>(last));
    for (LONG day = static_cast<LONG>(first); day <= static_cast<LONG>(last); ++day) {
      if (day - CDateTime(static_cast<double>(day)).GetMonthBegDay() == 8)
        GetDayList().SetEvent(day, day + 10 / 24.0, day + 11 / 24.0, u"Review");
    }
    return 0;
  }
};

class CalendarDlg : public ::testing::Test {
 protected:
  const LONG wednesday = Day(2026, 3, 11);
  TestCalendarDlg dlg;
  ATL::DialogInstanceSource previous = nullptr;

  void SetUp() override {
    ASSERT_NE(TestResources(), nullptr);
    previous = ATL::GetDialogInstanceSource();
    ATL::SetDialogInstanceSource(&TestResources);
    int64_t local = 0;
    kel::OleToSeconds(wednesday + 0.5, &local);
    kel::SetFixedClock(kel::LocalToUtcSeconds(local) * 1000000);
    ASSERT_NE(dlg.Create(nullptr), nullptr);
  }
  void TearDown() override {
    if (dlg.IsWindow()) dlg.DestroyWindow();
    ATL::SetDialogInstanceSource(previous);
    kel::ResetClock();
  }
  HWND Month() { return dlg.GetDlgItem(CCalendarDlg::IDC_CALENDAR); }
  std::pair<LONG, LONG> Selection() {
    SYSTEMTIME range[2]{};
    ::SendMessageW(Month(), MCM_GETSELRANGE, 0, reinterpret_cast<LPARAM>(range));
    return {DayOf(CDateTime(range[0])), DayOf(CDateTime(range[1]))};
  }
  LRESULT Select(LONG from, LONG to, UINT_PTR id, HWND from_window) {
    NMSELCHANGE sel{};
    sel.nmhdr.hwndFrom = from_window;
    sel.nmhdr.idFrom = id;
    sel.nmhdr.code = MCN_SELCHANGE;
    sel.stSelStart = *static_cast<SYSTEMTIME*>(CDateTime(static_cast<double>(from)));
    sel.stSelEnd = *static_cast<SYSTEMTIME*>(CDateTime(static_cast<double>(to)));
    return dlg.SendMessage(WM_NOTIFY, id, reinterpret_cast<LPARAM>(&sel));
  }
};

TEST_F(CalendarDlg, TheListViewBecomesTheDayListAndTodayIsShown) {
  HWND listView = dlg.GetDlgItem(CCalendarDlg::IDC_LIST);
  EXPECT_EQ(dlg.GetDayList().m_hWnd, listView);
  EXPECT_EQ(dlg.GetMonthCalendar(), Month());
  EXPECT_EQ(::SendMessageW(Month(), MCM_GETMAXSELCOUNT, 0, 0), 7);

  // The week list lies hidden exactly over the list view.
  ASSERT_TRUE(dlg.GetWeekList().IsWindow());
  EXPECT_FALSE(dlg.GetWeekList().GetStyle() & WS_VISIBLE);
  RECT list{}, week{};
  ::GetWindowRect(listView, &list);
  ::GetWindowRect(dlg.GetWeekList().m_hWnd, &week);
  EXPECT_EQ(list.left, week.left);
  EXPECT_EQ(list.top, week.top);
  EXPECT_EQ(list.right, week.right);
  EXPECT_EQ(list.bottom, week.bottom);

  EXPECT_EQ(dlg.GetDayList().GetShowedPeriodFrom(), wednesday);
  EXPECT_EQ(dlg.GetDayList().GetShowedPeriodTill(), wednesday);
  EXPECT_EQ(dlg.GetWeekList().GetShowedFrom(), Day(2026, 3, 9)) << "the week list's type is week: its Monday";
  EXPECT_EQ(Selection(), std::make_pair(wednesday, wednesday));
  // The day list asked its owner, the dialog, for the shown month.
  ASSERT_FALSE(dlg.requests.empty());
  EXPECT_LE(dlg.requests.front().first, wednesday);
  EXPECT_GE(dlg.requests.front().second, wednesday);
}

TEST_F(CalendarDlg, OnlyTheOwnMonthCalendarDrivesTheLists) {
  // The same notification from another control changes nothing.
  HWND other = dlg.GetDlgItem(CCalendarDlg::IDC_LIST);
  Select(wednesday + 7, wednesday + 9, 1048, other);
  EXPECT_EQ(dlg.GetDayList().GetShowedPeriodFrom(), wednesday);
  Select(wednesday + 7, wednesday + 9, CCalendarDlg::IDC_CALENDAR, other);
  EXPECT_EQ(dlg.GetDayList().GetShowedPeriodFrom(), wednesday);

  Select(wednesday + 7, wednesday + 9, CCalendarDlg::IDC_CALENDAR, Month());
  EXPECT_EQ(dlg.GetDayList().GetShowedPeriodFrom(), wednesday + 7);
  EXPECT_EQ(dlg.GetDayList().GetShowedPeriodTill(), wednesday + 9);
  EXPECT_EQ(dlg.GetWeekList().GetShowedFrom(), Day(2026, 3, 16));
  EXPECT_EQ(Selection(), std::make_pair(wednesday + 7, wednesday + 9));
}

TEST_F(CalendarDlg, TheViewTypeChoosesTheListAndTheCalendarFollowsWhatItShows) {
  dlg.SetViewType(CalendarData::vtMonth);
  EXPECT_FALSE(dlg.GetDayList().GetStyle() & WS_VISIBLE);
  EXPECT_TRUE(dlg.GetWeekList().GetStyle() & WS_VISIBLE);
  EXPECT_EQ(::SendMessageW(Month(), MCM_GETMAXSELCOUNT, 0, 0), 31);
  EXPECT_EQ(Selection(), std::make_pair(Day(2026, 3, 1), Day(2026, 3, 31)));

  dlg.SetViewType(CalendarData::vtWorkWeek);
  EXPECT_TRUE(dlg.GetDayList().GetStyle() & WS_VISIBLE);
  EXPECT_FALSE(dlg.GetWeekList().GetStyle() & WS_VISIBLE);
  EXPECT_EQ(::SendMessageW(Month(), MCM_GETMAXSELCOUNT, 0, 0), 5);
  EXPECT_EQ(Selection(), std::make_pair(Day(2026, 3, 9), Day(2026, 3, 13)));
}

TEST_F(CalendarDlg, BoldDaysComeFromTheEventsTheDerivedDialogLoaded) {
  MONTHDAYSTATE states[3]{};
  NMDAYSTATE request{};
  request.nmhdr.hwndFrom = Month();
  request.nmhdr.idFrom = CCalendarDlg::IDC_CALENDAR;
  request.nmhdr.code = MCN_GETDAYSTATE;
  request.stStart = *static_cast<SYSTEMTIME*>(CDateTime(static_cast<double>(Day(2026, 3, 1))));
  request.cDayState = 1;
  request.prgDayState = states;
  dlg.SendMessage(WM_NOTIFY, CCalendarDlg::IDC_CALENDAR, reinterpret_cast<LPARAM>(&request));
  EXPECT_EQ(states[0], 1u << 8) << "the 9th of March is bold";

  // From another control the request is left alone.
  states[0] = 0;
  request.nmhdr.idFrom = 1048;
  dlg.SendMessage(WM_NOTIFY, 1048, reinterpret_cast<LPARAM>(&request));
  EXPECT_EQ(states[0], 0u);

  // Reload forgets the events; the shown month is asked for again.
  const size_t asked = dlg.requests.size();
  dlg.Reload(true);
  EXPECT_GT(dlg.requests.size(), asked);
}

}  // namespace
}  // namespace kel::test
