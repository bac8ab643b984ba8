// The date and time interval over real date pickers and combo boxes in a dialog-like
// parent that chains its messages to the interval and reflects notifications.
// English (US) locale: dates M/d/yyyy, times h:mm.
#include <gtest/gtest.h>

#include <cmath>

#include "kelmirshare/controls/input/DatePicker.h"
#include "platform/gdi/Gdi.h"
#include "platform/win/controls/ControlStore.h"
#include "platform/wtl/CtrlWrappers.h"
#include "tests/controls/OleDate.h"

namespace kel::test {
namespace {

// Drives a CDTIntervalPicker through real window messages and checks that its start and end stay
// consistent. SetUp creates the child controls under these ids and binds four of them to the
// interval; the fifth is an edit that only takes the focus away. The typing and picking helpers
// imitate a user, the parent's message map hands the resulting notifications to the interval, and
// the tests read the dates back as days with a fraction for the time.
constexpr UINT kStartDate = 1001, kEndDate = 1002, kStartTime = 1003, kEndTime = 1004, kOther = 1005;

class Dialog : public ATL::CWindowImpl<Dialog> {
 public:
  DECLARE_WND_CLASS_EX(u"KelIntervalDialog", 0, COLOR_WINDOW)
  CDTIntervalPicker interval;
  // The interval is offered a message first, and one it handles stops there; what remains is
  // reflected to the child that sent it.
  BEGIN_MSG_MAP(Dialog)
    CHAIN_MSG_MAP_MEMBER(interval)
    REFLECT_NOTIFICATIONS()
  END_MSG_MAP()
};

// Without a time this is a whole number of days, so the cast to long for SetRange loses nothing.
double Ole(int y, int m, int d, int h = 0, int min = 0) { return kel::test::OleDate(y, m, d, h, min); }

struct IntervalFixture : ::testing::Test {
  Dialog dlg;
  HWND startTime = nullptr, endTime = nullptr, other = nullptr;
  void SetUp() override {
    RECT where{0, 0, 400, 300};
    ASSERT_NE(dlg.Create(nullptr, where, u"dlg", WS_OVERLAPPEDWINDOW), nullptr);
    // For a child window the menu parameter carries the control id, hence the cast.
    auto make = [&](LPCWSTR cls, DWORD style, UINT id) {
      return CreateWindowExW(0, cls, nullptr, WS_CHILD | WS_VISIBLE | style, 0, 0, 120, 22, dlg,
                             reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
    };
    make(DATETIMEPICK_CLASSW, 0, kStartDate);
    make(DATETIMEPICK_CLASSW, 0, kEndDate);
    startTime = make(WC_COMBOBOXW, CBS_DROPDOWN, kStartTime);
    endTime = make(WC_COMBOBOXW, CBS_DROPDOWN, kEndTime);
    other = make(u"Edit", 0, kOther);
    // Comes after the four controls exist, because it gets only the parent and their ids.
    dlg.interval.Init(dlg, kStartDate, kEndDate, kStartTime, kEndTime);
  }
  void TearDown() override { dlg.DestroyWindow(); }
  CString Text(HWND combo) {
    int n = GetWindowTextLengthW(combo);
    // One character more than the length, for the terminator that GetWindowTextW writes.
    std::u16string buf(static_cast<size_t>(n) + 1, u'\0');
    GetWindowTextW(combo, buf.data(), n + 1);
    return CString(buf.c_str());
  }
  CString Entry(HWND combo, int index) {
    CString t;
    WTL::CComboBox(combo).GetLBText(index, t);
    return t;
  }
  // Setting the text is not enough: the focus goes in first and then on to another control, so the
  // picker takes the text as when a user leaves the field.
  void TypeDate(CDatePicker& picker, const char16_t* text) {
    SetFocus(picker);
    SetWindowTextW(picker.GetEdit(), text);
    SetFocus(other);
  }
  void Pick(HWND combo, const char16_t* text) {
    // Searches from the top for the first entry that begins with the text, so entries may carry
    // more after the time.
    int i = static_cast<int>(SendMessageW(combo, CB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text)));
    ASSERT_GE(i, 0);
    kel::win::controls::ComboPickItem(combo, i);
  }
  void Enter(HWND combo, UINT id, const char16_t* text) {
    SetWindowTextW(combo, text);
    // Setting the text sends no focus notification, so it is sent by hand; the id must belong to
    // the same combo box.
    SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, CBN_KILLFOCUS), reinterpret_cast<LPARAM>(combo));
  }
  // Minutes since midnight: 10:00 is 0.41666 of a day, times 1440 gives 600. The 1e-8 keeps a date
  // a hair below midnight from counting as 1440 of the day before.
  static int Minutes(double date) { return static_cast<int>(std::lround((date - std::floor(date + 1e-8)) * 1440)); }
};

TEST_F(IntervalFixture, TheTimeListsRunInHalfHours) {
  int n = static_cast<int>(SendMessageW(startTime, CB_GETCOUNT, 0, 0));
  EXPECT_EQ(n, 48);
  EXPECT_EQ(Entry(startTime, n - 1), CString(u"23:30"));
  EXPECT_EQ(Text(startTime), CString(u"8:00")) << "the work day's start";
  EXPECT_EQ(Entry(endTime, 0).Left(4), CString(u"8:30")) << "half an hour after the start";
  int m = static_cast<int>(SendMessageW(endTime, CB_GETCOUNT, 0, 0));
  // The list ends at 23:59, as 24:00 would already be the next day.
  EXPECT_EQ(Entry(endTime, m - 1).Left(5), CString(u"23:59"));
}

TEST_F(IntervalFixture, MovingTheStartTimeKeepsTheDuration) {
  dlg.interval.SetStartDate(Ole(2026, 3, 9, 10, 0));
  dlg.interval.SetEndDate(Ole(2026, 3, 9, 11, 0));
  EXPECT_EQ(Minutes(dlg.interval.GetStartDate()), 600);
  EXPECT_EQ(Minutes(dlg.interval.GetEndDate()), 660);

  // The duration is 60 minutes, so a start of 630 puts the end at 690, and the end list begins
  // again half an hour after the new start.
  Pick(startTime, u"10:30");
  EXPECT_EQ(Minutes(dlg.interval.GetStartDate()), 630);
  EXPECT_EQ(Minutes(dlg.interval.GetEndDate()), 690) << "11:30";
  EXPECT_EQ(Entry(endTime, 0).Left(5), CString(u"11:00"));

  // 9:00 lies before the start of 10:30. The start goes to 8:30, half an hour before the typed
  // time, and the kept hour of duration then puts the end at 9:30.
  Enter(endTime, kEndTime, u"9:00");
  EXPECT_EQ(Minutes(dlg.interval.GetStartDate()), 510) << "8:30";
  EXPECT_EQ(Minutes(dlg.interval.GetEndDate()), 570) << "9:30";
  EXPECT_EQ(dlg.interval.IsValid(false), 0);
}

TEST_F(IntervalFixture, MovingTheStartDateMovesTheEndDateWithinTheRange) {
  dlg.interval.SetStartDate(Ole(2026, 3, 9));
  dlg.interval.SetEndDate(Ole(2026, 3, 12));
  EXPECT_EQ(dlg.interval.GetDistance(), 3);
  TypeDate(dlg.interval.GetStartDateCtrl(), u"3/20/2026");
  EXPECT_DOUBLE_EQ(dlg.interval.GetEndDateCtrl().GetDate(), Ole(2026, 3, 23));

  dlg.interval.SetRange(static_cast<long>(Ole(2026, 4, 1)));
  // Three days on would be April 2, past the limit of April 1, so the end stops at March 31.
  TypeDate(dlg.interval.GetStartDateCtrl(), u"3/30/2026");
  EXPECT_DOUBLE_EQ(dlg.interval.GetEndDateCtrl().GetDate(), Ole(2026, 3, 31)) << "one day before the limit";

  // An end before the start pulls the start to it.
  TypeDate(dlg.interval.GetEndDateCtrl(), u"3/25/2026");
  EXPECT_DOUBLE_EQ(dlg.interval.GetStartDateCtrl().GetDate(), Ole(2026, 3, 25));
  EXPECT_EQ(dlg.interval.GetDistance(), 0);
}

TEST_F(IntervalFixture, AnEmptyEndTimeGetsHalfAnHourAfterTheStart) {
  dlg.interval.SetStartDate(Ole(2026, 3, 9, 9, 0));
  dlg.interval.AllowEmpty(false, true);
  EXPECT_TRUE(dlg.interval.IsEndEmpty());
  EXPECT_TRUE(dlg.interval.IsEndTimeEmpty());
  // Giving the empty end a date also fills its time: 9:00 plus 30 minutes is 570.
  TypeDate(dlg.interval.GetEndDateCtrl(), u"3/9/2026");
  EXPECT_FALSE(dlg.interval.IsEndTimeEmpty());
  EXPECT_EQ(Minutes(dlg.interval.GetEndDate()), 570) << "9:30";
}

TEST_F(IntervalFixture, ValidationReportsTheFirstFaultInItsOrder) {
  dlg.interval.SetStartDate(Ole(2026, 3, 9, 10, 0));
  dlg.interval.SetEndDate(Ole(2026, 3, 9, 11, 0));
  // Two faults are set up at once, so the answer shows which is reported first; mending the date
  // then uncovers the time.
  TypeDate(dlg.interval.GetEndDateCtrl(), u"not a date");
  Enter(startTime, kStartTime, u"25:00");
  // Fails only if the start time reads as non-negative and empty at once.
  EXPECT_FALSE(dlg.interval.GetStartTime() >= 0 && dlg.interval.IsStartTimeEmpty());
  EXPECT_EQ(dlg.interval.IsValid(false), CDTIntervalPicker::ipEndDate) << "the end date before the start time";
  TypeDate(dlg.interval.GetEndDateCtrl(), u"3/9/2026");
  EXPECT_EQ(dlg.interval.IsValid(false), CDTIntervalPicker::ipStartTime);
  Enter(startTime, kStartTime, u"10:00");
  EXPECT_EQ(dlg.interval.IsValid(false), 0);
}

}  // namespace
}  // namespace kel::test
