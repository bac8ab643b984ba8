// The date picker over a real date-time picker control, in a parent that reflects
// the controls' notifications as the system's dialogs do. English (US) locale
// (M/d/yyyy), UTC, a fixed clock.
#include <gtest/gtest.h>

#include <vector>

#include "kelmirshare/controls/input/DatePicker.h"
#include "platform/gdi/Gdi.h"
#include "platform/time/Clock.h"
#include "tests/controls/OleDate.h"

namespace kel::test {
namespace {

// 2026-03-09 12:00 UTC.
constexpr int64_t kNow = (20521LL * 86400 + 12 * 3600) * 1000000;

class ReflectingParent : public ATL::CWindowImpl<ReflectingParent> {
 public:
  DECLARE_WND_CLASS_EX(u"KelDatePickerParent", 0, COLOR_WINDOW)
  struct Change {
    DWORD flags;
    SYSTEMTIME st;
  };
  std::vector<Change> changes;
  // Entries are tried in order, and a handled message ends the search. Recording therefore stands
  // before the reflection: a control that handled its reflected notification would otherwise keep
  // it from reaching OnChange.
  BEGIN_MSG_MAP(ReflectingParent)
    NOTIFY_CODE_HANDLER(DTN_DATETIMECHANGE, OnChange)
    REFLECT_NOTIFICATIONS()
  END_MSG_MAP()
  LRESULT OnChange(int, NMHDR* hdr, BOOL& bHandled) {
    // NMDATETIMECHANGE begins with its NMHDR, so the header's address is that of the whole
    // structure. The fields are copied out because the sender's structure is good only for the
    // time of the message.
    auto* c = reinterpret_cast<NMDATETIMECHANGE*>(hdr);
    changes.push_back({c->dwFlags, c->st});
    bHandled = FALSE;  // and on to the control
    return 0;
  }
};

struct PickerFixture : ::testing::Test {
  // Declared first, so the fixed time is in force before the picker is built and until after it is
  // gone.
  ScopedFixedClock clock{kNow};
  ReflectingParent parent;
  CDatePicker picker;
  HWND other = nullptr;
  void SetUp() override {
    RECT where{0, 0, 300, 200};
    ASSERT_NE(parent.Create(nullptr, where, u"dlg", WS_OVERLAPPEDWINDOW), nullptr);
    HWND dtp = CreateWindowExW(0, DATETIMEPICK_CLASSW, nullptr, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 10, 120, 22,
                               parent, reinterpret_cast<HMENU>(1001), nullptr, nullptr);
    other = CreateWindowExW(0, u"Edit", nullptr, WS_CHILD | WS_VISIBLE, 10, 50, 120, 22, parent,
                            reinterpret_cast<HMENU>(1002), nullptr, nullptr);
    ASSERT_TRUE(picker.SubclassWindow(dtp));
  }
  // The windows go while the ATL objects still exist: parent and picker handle the messages of
  // their windows and must outlive them. Destroying the parent takes the picker and the edit
  // along.
  void TearDown() override { parent.DestroyWindow(); }
  std::u16string Shown() {
    kel::win::controls::DatePickView v;
    EXPECT_TRUE(kel::win::controls::GetDatePickView(picker, &v));
    return v.text;
  }
  // Focus into the picker, type, focus away.
  void Type(const char16_t* text) {
    ::SetFocus(picker);
    ASSERT_NE(picker.GetEdit(), nullptr) << "the edit lies over the control while it has the focus";
    ::SetWindowTextW(picker.GetEdit(), text);
    ::SetFocus(other);
  }
  static double Ole(int y, int m, int d) { return kel::test::OleDate(y, m, d); }
};

TEST_F(PickerFixture, ShowsItsOwnTextThroughTheCallbackField) {
  picker.SetDate(Ole(2026, 3, 15) + 0.5);
  EXPECT_EQ(Shown(), u"3/15/2026");
  EXPECT_DOUBLE_EQ(picker.GetDate(), Ole(2026, 3, 15)) << "the whole day";
  EXPECT_TRUE(parent.changes.empty()) << "a date set by the program is no change to report";
}

TEST_F(PickerFixture, NoDateShowsTheNoneTextOnlyWhenAllowed) {
  picker.SetDate(Ole(2026, 3, 15));
  // An OLE date counts days from 30 December 1899, so 25570.0 is midnight of 2 January 1970.
  // Exactly this value means no date to the picker, while 25570.5 below, noon of the same day, is
  // an ordinary date.
  picker.SetDate(25570.0);
  EXPECT_FALSE(picker.IsEmpty()) << "empty dates are not allowed";
  EXPECT_EQ(Shown(), u"3/15/2026");
  picker.AllowEmptyDate(true);
  picker.SetDate(25570.0);
  EXPECT_TRUE(picker.IsEmpty());
  EXPECT_EQ(Shown(), u"") << "the none text";
  // No date reads back as 0.0, not as the 25570.0 that set it.
  EXPECT_EQ(picker.GetDate(), 0.0);
  picker.SetDate(25570.5);
  EXPECT_FALSE(picker.IsEmpty());
  EXPECT_EQ(Shown(), u"1/2/1970");
}

TEST_F(PickerFixture, TypedDatesAreParsedAndReported) {
  picker.SetDate(Ole(2026, 3, 15));
  Type(u"4/1/2026");
  ASSERT_EQ(parent.changes.size(), 1u);
  EXPECT_EQ(parent.changes[0].flags, static_cast<DWORD>(GDT_VALID));
  EXPECT_EQ(parent.changes[0].st.wMonth, 4);
  EXPECT_EQ(picker.IsValid(false), 0);
  EXPECT_EQ(Shown(), u"4/1/2026");
  EXPECT_DOUBLE_EQ(picker.GetDate(), Ole(2026, 4, 1));

  // Leaving without a change sends nothing.
  ::SetFocus(picker);
  ::SetFocus(other);
  EXPECT_EQ(parent.changes.size(), 1u);

  Type(u"no date");
  ASSERT_EQ(parent.changes.size(), 2u);
  EXPECT_EQ(parent.changes[1].flags, static_cast<DWORD>(GDT_NONE));
  EXPECT_EQ(picker.IsValid(false), 1);
  EXPECT_EQ(Shown(), u"no date") << "the typed text stays on show";

  Type(u"  ./ ");
  // Blanks and date separators alone count as no text, so this is empty and not a misspelt date.
  // Whether empty is acceptable is a separate question, which AllowEmptyDate decides below.
  EXPECT_TRUE(picker.IsEmpty());
  EXPECT_EQ(picker.IsValid(false), 1) << "empty only when allowed";
  EXPECT_EQ(parent.changes.back().flags, static_cast<DWORD>(GDT_NONE));
  picker.AllowEmptyDate(true);
  Type(u"");
  EXPECT_EQ(picker.IsValid(false), 0);
}

TEST_F(PickerFixture, BareNumbersAreAYearOrADayOfThisMonth) {
  struct Case {
    // Missing parts come from the fixed clock, 9 March 2026: 2030 as a year gives 9 March 2030, 17
    // as a day gives 17 March 2026. 0, 32 and 3000 fit neither reading and are refused.
    const char16_t* typed;
    bool valid;
    int y, m, d;
  } cases[] = {{u"2030", true, 2030, 3, 9}, {u"1602", true, 1602, 3, 9}, {u"17", true, 2026, 3, 17},
               {u"0", false, 0, 0, 0},      {u"32", false, 0, 0, 0},     {u"3000", false, 0, 0, 0}};
  for (const Case& c : cases) {
    // The 15th in the picker differs from the clock's 9th, so a result that took its day from the
    // control would show.
    picker.SetDate(Ole(2026, 3, 15));
    SYSTEMTIME st{};
    bool parsed = CDatePicker::ParseDate(CString(c.typed), st);
    EXPECT_EQ(parsed, c.valid) << std::u16string(c.typed).size();
    if (parsed) {
      EXPECT_EQ(st.wYear, c.y);
      EXPECT_EQ(st.wMonth, c.m);
      EXPECT_EQ(st.wDay, c.d);
    }
  }
}

TEST_F(PickerFixture, UpAndDownStepTheFieldBeforeTheCaret) {
  picker.SetDate(Ole(2026, 1, 31));
  // The text "1/31/2026" read as laid out like the format "M/d/yyyy".
  struct Case {
    // Positions index the text 1/31/2026, nine characters, but the field letters come from the
    // format M/d/yyyy, eight characters. At 5 the format has a y; the text's last character, index
    // 8, has no counterpart.
    int caret;
    int step;
    bool stepped;
    int y, m, d;
  } cases[] = {
      {0, 1, true, 2026, 2, 31},    // the month (the day stays, leaving no writable date)
      {1, 1, true, 2026, 2, 31},    // on "/": the character before the caret, the month
      {2, -1, true, 2026, 1, 30},   // the day
      {5, 1, true, 2027, 1, 31},    // the year
      {9, 1, false, 2026, 1, 31},   // the text's last character lies past the format
      {10, 1, false, 2026, 1, 31},  // a caret outside the text
  };
  for (const Case& c : cases) {
    // ProcessUpDown changes the structure in place, so each case starts again from 31 January.
    SYSTEMTIME st{};
    st.wYear = 2026;
    st.wMonth = 1;
    st.wDay = 31;
    EXPECT_EQ(picker.ProcessUpDown(st, c.step, c.caret), c.stepped) << c.caret;
    EXPECT_EQ(st.wYear, c.y) << c.caret;
    EXPECT_EQ(st.wMonth, c.m) << c.caret;
    EXPECT_EQ(st.wDay, c.d) << c.caret;
  }

  // Through the keys: the whole text selected, Up goes back one day.
  ::SetFocus(picker);
  ::SendMessageW(picker.GetEdit(), EM_SETSEL, 0, -1);
  ::SendMessageW(picker.GetEdit(), WM_KEYDOWN, VK_UP, 0);
  ASSERT_FALSE(parent.changes.empty());
  EXPECT_EQ(parent.changes.back().st.wDay, 30);
  EXPECT_EQ(Shown(), u"1/30/2026");
  // A month step onto 31 February is no date.
  picker.SetDate(Ole(2026, 1, 31));
  ::SetFocus(other);
  ::SetFocus(picker);
  ::SendMessageW(picker.GetEdit(), EM_SETSEL, 0, 0);
  ::SendMessageW(picker.GetEdit(), WM_KEYDOWN, VK_DOWN, 0);
  // Down steps forward here: one month back would be 31 December 2025, a real date, and IsValid
  // would give 0. Forward leads to 31 February.
  EXPECT_EQ(picker.IsValid(false), 1) << "31 January stepped by a month";
}

TEST_F(PickerFixture, APickInTheCalendarComesBackAsTheNewDate) {
  picker.SetDate(Ole(2026, 3, 15));
  ::SetFocus(picker);
  ::SendMessageW(picker.GetEdit(), WM_KEYDOWN, VK_F4, 0);
  HWND cal = picker.GetMonthCal();
  ASSERT_NE(cal, nullptr);
  EXPECT_TRUE(picker.IsCalDisplayed());
  EXPECT_EQ(picker.GetEdit(), nullptr) << "no edit while the calendar is open";
  // MCM_SETCURSEL only moves the selection; it is Return that confirms it, closes the calendar and
  // reports the date.
  SYSTEMTIME day{};
  day.wYear = 2026;
  day.wMonth = 3;
  day.wDay = 20;
  ::SendMessageW(cal, MCM_SETCURSEL, 0, reinterpret_cast<LPARAM>(&day));
  ::SendMessageW(cal, WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_FALSE(picker.IsCalDisplayed());
  EXPECT_EQ(Shown(), u"3/20/2026");
  EXPECT_NE(picker.GetEdit(), nullptr) << "the edit opens again";
  ASSERT_FALSE(parent.changes.empty());
  EXPECT_EQ(parent.changes.back().st.wDay, 20);
}

}  // namespace
}  // namespace kel::test
