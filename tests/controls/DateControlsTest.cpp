// The date-time picker, the month calendar and the small common controls (up-down,
// tab, link, animation), driven headless through their messages with a recording
// parent. The locale is the default English (US) one, the time zone UTC.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/wtl/BarWrappers.h"
#include "tests/controls/Recorder.h"

namespace kel::test {
namespace {

using namespace kel::win::controls;

// A mouse message's position: x in the low word, y in the high word, in the control's client
// coordinates.
LPARAM DatePt(int x, int y) { return MAKELPARAM(x, y); }

// Goes through the day number so that the weekday is filled in as well. The time of day starts at
// zero; tests that need an hour set it afterwards.
SYSTEMTIME DateDay(int y, int m, int d) {
  SYSTEMTIME st{};
  FromDayNumber(DayNumber(y, m, d), &st);
  return st;
}

// The text the picker shows at this moment. Callback fields are asked of the owner again, so a
// changed answer appears without a new format. A failed view is reported as a test failure, but
// the caller still gets a string.
std::u16string PickerText(HWND picker) {
  DatePickView v;
  EXPECT_TRUE(GetDatePickView(picker, &v));
  return v.text;
}

// ---------------------------------------------------------------- days

TEST(DayNumbers, RoundTripAcrossLeapYearsAndKnowTheWeekday) {
  // The cases take in the first day SYSTEMTIME allows, 1 January 1601, a Monday, the end of
  // February in 1900, which was no leap year, 29 February 2000, which existed, and the last day of
  // year 9999.
  struct Case {
    int y, m, d;
    WORD weekday;  // 0 Sunday
  } cases[] = {{1601, 1, 1, 1}, {1900, 2, 28, 3}, {2000, 2, 29, 2}, {2026, 3, 1, 0}, {2026, 6, 1, 1}, {9999, 12, 31, 5}};
  for (const Case& c : cases) {
    SYSTEMTIME st{};
    FromDayNumber(DayNumber(c.y, c.m, c.d), &st);
    EXPECT_EQ(st.wYear, c.y);
    EXPECT_EQ(st.wMonth, c.m);
    EXPECT_EQ(st.wDay, c.d);
    EXPECT_EQ(st.wDayOfWeek, c.weekday) << c.y << "-" << c.m << "-" << c.d;
  }
  // 2000 is divisible by 400 and so a leap year, which puts 366 days between the two New Year's
  // Days.
  EXPECT_EQ(DayNumber(2001, 1, 1) - DayNumber(2000, 1, 1), 366);
}

// ---------------------------------------------------------------- picker

TEST(DatePicker, CallbackFieldsShowTheOwnersTextAsked) {
  Recorder rec;
  std::vector<std::u16string> queried;
  // The control asks how much room a callback field may need; the handler notes the field's name
  // and answers with a size.
  rec.answers[DTN_FORMATQUERYW] = [&](NMHDR* h) {
    auto* q = reinterpret_cast<NMDATETIMEFORMATQUERYW*>(h);
    queried.push_back(q->pszFormat);
    q->szMax = SIZE{80, 16};
    return LRESULT{0};
  };
  std::u16string answer = u"next week";
  std::vector<SYSTEMTIME> asked;
  rec.answers[DTN_FORMATW] = [&](NMHDR* h) {
    auto* f = reinterpret_cast<NMDATETIMEFORMATW*>(h);
    asked.push_back(f->st);
    // The answer is copied into the notification's own buffer of 64 characters and ended with a
    // zero. "next week" fits easily; a longer text would have to stay below that limit.
    std::copy(answer.begin(), answer.end(), f->szDisplay);
    f->szDisplay[answer.size()] = 0;
    return LRESULT{0};
  };
  WTL::CDateTimePickerCtrl dt(rec.Create(DATETIMEPICK_CLASSW, 0));
  SYSTEMTIME st = DateDay(2026, 3, 9);
  ASSERT_TRUE(dt.SetSystemTime(GDT_VALID, &st));
  EXPECT_EQ(PickerText(dt), u"3/9/2026") << "the locale's short date without a format";

  // Quoted parts are literal text, XX is a field the owner fills, and ddd is the short weekday. 9
  // March 2026 is a Monday, hence "Due: " + "next week" + " on " + "Mon".
  ASSERT_TRUE(dt.SetFormat(u"'Due: 'XX' on 'ddd"));
  ASSERT_EQ(queried.size(), 1u);
  EXPECT_EQ(queried[0], u"XX");
  EXPECT_EQ(PickerText(dt), u"Due: next week on Mon");
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.back().wDay, 9) << "the field is asked with the control's date";

  // The owner may point at a text of its own instead of filling the buffer.
  static const char16_t kOwn[] = u"(none)";
  // The control reads the text through this pointer after the handler has returned, so it must
  // outlive the call; that is why kOwn is static.
  rec.answers[DTN_FORMATW] = [&](NMHDR* h) {
    reinterpret_cast<NMDATETIMEFORMATW*>(h)->pszDisplay = kOwn;
    return LRESULT{0};
  };
  EXPECT_EQ(PickerText(dt), u"Due: (none) on Mon");
}

TEST(DatePicker, UserChangesNotifyAndProgramChangesDoNot) {
  Recorder rec;
  WTL::CDateTimePickerCtrl dt(rec.Create(DATETIMEPICK_CLASSW, 0));
  // The 31st is chosen because the next month is shorter: stepping the month has to do something
  // about the day.
  SYSTEMTIME st = DateDay(2026, 1, 31);
  dt.SetSystemTime(GDT_VALID, &st);
  EXPECT_TRUE(rec.Of(WM_NOTIFY, DTN_DATETIMECHANGE).empty());

  std::vector<SYSTEMTIME> changes;
  rec.answers[DTN_DATETIMECHANGE] = [&](NMHDR* h) {
    auto* c = reinterpret_cast<NMDATETIMECHANGE*>(h);
    EXPECT_EQ(c->dwFlags, static_cast<DWORD>(GDT_VALID));
    changes.push_back(c->st);
    return LRESULT{0};
  };
  SendMessageW(dt, WM_SETFOCUS, 0, 0);
  // January becomes February, and the 31st becomes the 28th, as 2026 is no leap year. This counts
  // as a user's change and is reported once, with the whole new date.
  SendMessageW(dt, WM_KEYDOWN, VK_UP, 0);  // the month field (M/d/yyyy) has the focus
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].wMonth, 2);
  EXPECT_EQ(changes[0].wDay, 28) << "the day is kept inside the shorter month";
  // Right moves from the month field to the day field and changes no date by itself, so the Down
  // after it accounts for the second notice: 28 becomes 27.
  SendMessageW(dt, WM_KEYDOWN, VK_RIGHT, 0);
  SendMessageW(dt, WM_KEYDOWN, VK_DOWN, 0);  // the day field rolls within its month
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[1].wDay, 27);
  SYSTEMTIME now{};
  EXPECT_EQ(dt.GetSystemTime(&now), static_cast<DWORD>(GDT_VALID));
  EXPECT_EQ(now.wDay, 27);

  // The impossible day is written into a valid date by hand, since DateDay works with day numbers
  // and none stands for 30 February.
  SYSTEMTIME bad = DateDay(2026, 2, 1);
  bad.wDay = 30;
  EXPECT_FALSE(dt.SetSystemTime(GDT_VALID, &bad)) << "30 February";
  EXPECT_FALSE(dt.SetSystemTime(GDT_NONE, nullptr)) << "no date only with DTS_SHOWNONE";
}

TEST(DatePicker, NoDateWithShowNone) {
  Recorder rec;
  WTL::CDateTimePickerCtrl dt(rec.Create(DATETIMEPICK_CLASSW, DTS_SHOWNONE));
  // With DTS_SHOWNONE the control accepts having no date; the test before this one shows the same
  // call refused without that style.
  ASSERT_TRUE(dt.SetSystemTime(GDT_NONE, nullptr));
  SYSTEMTIME st{};
  EXPECT_EQ(dt.GetSystemTime(&st), static_cast<DWORD>(GDT_NONE));
  DatePickView v;
  GetDatePickView(dt, &v);
  EXPECT_TRUE(v.none);
  SendMessageW(dt, WM_KEYDOWN, VK_UP, 0);
  EXPECT_TRUE(rec.Of(WM_NOTIFY, DTN_DATETIMECHANGE).empty()) << "no date to step";
  // Ticking the box gives the control a date again. It is a user's action, so it is reported once,
  // where the Up key just before was not.
  SendMessageW(dt, WM_LBUTTONDOWN, MK_LBUTTON, DatePt(5, 5));  // the check box
  auto changes = rec.Of(WM_NOTIFY, DTN_DATETIMECHANGE);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(dt.GetSystemTime(&st), static_cast<DWORD>(GDT_VALID));
}

TEST(DatePicker, APickInTheDroppedDownCalendarChangesTheDateAndClosesIt) {
  Recorder rec;
  WTL::CDateTimePickerCtrl dt(rec.Create(DATETIMEPICK_CLASSW, 0, 100, 150, 22));
  SYSTEMTIME st = DateDay(2026, 3, 9);
  // An hour is set so that the test can tell a pick that replaces only the date from one that
  // resets the whole time.
  st.wHour = 14;
  dt.SetSystemTime(GDT_VALID, &st);
  HWND calAtDropDown = nullptr;
  // The handler asks for the calendar while the notice is being sent, which works only if the
  // window is made before the owner is told.
  rec.answers[DTN_DROPDOWN] = [&](NMHDR*) {
    calAtDropDown = dt.GetMonthCal();
    return LRESULT{0};
  };
  SendMessageW(dt, WM_KEYDOWN, VK_F4, 0);
  HWND cal = dt.GetMonthCal();
  ASSERT_NE(cal, nullptr);
  EXPECT_EQ(calAtDropDown, cal) << "the owner can reach the calendar in DTN_DROPDOWN";
  // The calendar opens on the picker's date, the 9th, so the 12th clicked below is a real change.
  SYSTEMTIME sel{};
  ASSERT_TRUE(SendMessageW(cal, MCM_GETCURSEL, 0, reinterpret_cast<LPARAM>(&sel)));
  EXPECT_EQ(sel.wDay, 9);

  // The click position comes from the calendar's own layout, not from fixed pixels. The pointer
  // found here points into the view, which must therefore stay alive and unchanged until the
  // click.
  MonthCalView view;
  ASSERT_TRUE(GetMonthCalView(cal, &view));
  const CalendarDayView* twelfth = nullptr;
  for (const auto& d : view.months[0].days)
    if (d.inMonth && d.st.wDay == 12) twelfth = &d;
  ASSERT_NE(twelfth, nullptr);
  // Pressing the button is enough to pick a day; no release is sent.
  SendMessageW(cal, WM_LBUTTONDOWN, MK_LBUTTON, DatePt(twelfth->rc.left + 2, twelfth->rc.top + 2));

  auto changes = rec.Of(WM_NOTIFY, DTN_DATETIMECHANGE);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(dt.GetSystemTime(&st), static_cast<DWORD>(GDT_VALID));
  EXPECT_EQ(st.wDay, 12);
  EXPECT_EQ(st.wHour, 14) << "the time of day stays";
  EXPECT_EQ(rec.Of(WM_NOTIFY, DTN_CLOSEUP).size(), 1u);
  // After the pick the picker holds no calendar any more, and the window itself is gone, not just
  // hidden.
  EXPECT_EQ(dt.GetMonthCal(), nullptr);
  EXPECT_FALSE(IsWindow(cal));
}

// ---------------------------------------------------------------- month calendar

struct CalendarFixture : ::testing::Test {
  Recorder rec;
  // A copy of each request for day states. The tests read only its count and start date: the array
  // it points to belongs to the notification and is not to be used later.
  std::vector<NMDAYSTATE> asked;
  WTL::CMonthCalendarCtrl cal;
  // The handler is set before the window exists, so a request made during creation is answered
  // too. The first weekday and today's date are fixed, so no result depends on the locale or the
  // clock. The default width of 360 shows two months side by side, 180 shows one.
  HWND Make(DWORD style, int cx = 360, int cy = 160) {
    rec.answers[MCN_GETDAYSTATE] = [this](NMHDR* h) {
      auto* ds = reinterpret_cast<NMDAYSTATE*>(h);
      // In a month's mask, day n is bit n - 1: the 10th is bit 9 and the 20th is bit 19. Each
      // month in the request has one such mask.
      asked.push_back(*ds);
      // The 10th and the 20th of every month are bold.
      for (int i = 0; i < ds->cDayState; ++i) ds->prgDayState[i] = (1u << 9) | (1u << 19);
      return LRESULT{0};
    };
    cal = rec.Create(MONTHCAL_CLASSW, style, 100, cx, cy);
    cal.SetFirstDayOfWeek(0);  // Monday
    SYSTEMTIME today = DateDay(2026, 3, 15);
    cal.SetToday(&today);
    return cal;
  }
};

TEST_F(CalendarFixture, MonthRangesCountThePartialMonthsForDayStates) {
  Make(MCS_DAYSTATE);
  SYSTEMTIME sel = DateDay(2026, 3, 10);
  ASSERT_TRUE(cal.SetCurSel(&sel));
  // Two months side by side: March and April 2026. March 1 is a Sunday, so the grid
  // starts on Monday 23 February; April's grid ends on Sunday 10 May.
  SYSTEMTIME range[2] = {};
  // GMR_VISIBLE leaves out the greyed days of neighbouring months: 1 March to 30 April, two
  // months.
  EXPECT_EQ(cal.GetMonthRange(GMR_VISIBLE, range), 2);
  EXPECT_EQ(range[0].wMonth, 3);
  EXPECT_EQ(range[0].wDay, 1);
  EXPECT_EQ(range[1].wMonth, 4);
  EXPECT_EQ(range[1].wDay, 30);
  // GMR_DAYSTATE counts the months shown in part as well: February, March, April and May make
  // four, from the first greyed day to the last.
  EXPECT_EQ(cal.GetMonthRange(GMR_DAYSTATE, range), 4);
  EXPECT_EQ(range[0].wMonth, 2);
  EXPECT_EQ(range[0].wDay, 23);
  EXPECT_EQ(range[1].wMonth, 5);
  EXPECT_EQ(range[1].wDay, 10);

  ASSERT_FALSE(asked.empty());
  // The owner is asked for as many masks as GMR_DAYSTATE counts. An owner that sizes its array by
  // that number relies on the two agreeing.
  EXPECT_EQ(asked.back().cDayState, 4);
  EXPECT_EQ(asked.back().stStart.wMonth, 2);
  EXPECT_EQ(asked.back().stStart.wDay, 1) << "the day states start on the 1st of the first partial month";

  MonthCalView view;
  ASSERT_TRUE(GetMonthCalView(cal, &view));
  ASSERT_EQ(view.months.size(), 2u);
  int boldInMarch = 0, greyInMarch = 0;
  for (const auto& d : view.months[0].days) {
    if (d.bold && d.inMonth) ++boldInMarch;
    if (!d.inMonth) ++greyInMarch;
  }
  // The 10th and the 20th, from the handler's mask.
  EXPECT_EQ(boldInMarch, 2);
  // Days after the end of March are not drawn in its grid, or there would be more than the six
  // leading ones; only the last month shows trailing days.
  EXPECT_EQ(greyInMarch, 6) << "23 to 28 February";
  EXPECT_TRUE(std::any_of(view.months[1].days.begin(), view.months[1].days.end(),
                          [](const CalendarDayView& d) { return !d.inMonth && d.bold && d.st.wMonth == 5 && d.st.wDay == 10; }))
      << "10 May, a day of the partial month after April, is bold too";
}

TEST_F(CalendarFixture, AMonthStartingOnTheFirstWeekdayShowsTheWeekBefore) {
  Make(0, 180, 160);
  SYSTEMTIME sel = DateDay(2026, 6, 3);  // 1 June 2026 is a Monday
  ASSERT_TRUE(cal.SetCurSel(&sel));
  SYSTEMTIME range[2] = {};
  EXPECT_EQ(cal.GetMonthRange(GMR_VISIBLE, range), 1);
  // 1 June would fill the first cell, so the grid starts a week earlier, on 25 May. May, June and
  // July then make three months, though just one is shown whole.
  EXPECT_EQ(cal.GetMonthRange(GMR_DAYSTATE, range), 3);
  EXPECT_EQ(range[0].wMonth, 5);
  EXPECT_EQ(range[0].wDay, 25);
  EXPECT_TRUE(asked.empty()) << "no MCN_GETDAYSTATE without MCS_DAYSTATE";
  // Scrolling asks again and keeps the count right.
  MonthCalView view;
  GetMonthCalView(cal, &view);
  // A click on the arrow at the view's "next" rectangle scrolls from June to July, leaving one
  // whole month visible.
  SendMessageW(cal, WM_LBUTTONDOWN, MK_LBUTTON, DatePt(view.next.left + 2, view.next.top + 2));
  EXPECT_EQ(cal.GetMonthRange(GMR_VISIBLE, range), 1);
  EXPECT_EQ(range[0].wMonth, 7);
}

TEST_F(CalendarFixture, SelRangeNeedsMultiSelectAndKeepsToTheMaximum) {
  Make(MCS_MULTISELECT);
  // The range is given backwards on purpose: the 12th, then the 10th.
  SYSTEMTIME r[2] = {DateDay(2026, 3, 12), DateDay(2026, 3, 10)};
  ASSERT_TRUE(cal.SetSelRange(r));
  SYSTEMTIME back[2] = {};
  ASSERT_TRUE(cal.GetSelRange(back));
  EXPECT_EQ(back[0].wDay, 10) << "the range is ordered";
  EXPECT_EQ(back[1].wDay, 12);
  // Both ends count: 1 to 8 March is eight days, one more than the initial maximum. The same range
  // is accepted once the maximum is 8.
  SYSTEMTIME tooLong[2] = {DateDay(2026, 3, 1), DateDay(2026, 3, 8)};
  EXPECT_FALSE(cal.SetSelRange(tooLong)) << "8 days with a maximum of 7";
  ASSERT_TRUE(cal.SetMaxSelCount(8));
  EXPECT_TRUE(cal.SetSelRange(tooLong));
  SYSTEMTIME one{};
  EXPECT_FALSE(cal.GetCurSel(&one)) << "a multi-selection calendar has no single selection";

  MonthCalView view;
  GetMonthCalView(cal, &view);
  // Only days within their own month are counted, so a selected day that also appeared greyed in a
  // neighbour's grid would not count twice.
  int selected = 0;
  for (const auto& m : view.months)
    for (const auto& d : m.days) selected += d.selected && d.inMonth;
  EXPECT_EQ(selected, 8);

  // The range accepted above is refused by a calendar without MCS_MULTISELECT, so the style
  // decides here and not the dates.
  WTL::CMonthCalendarCtrl single(rec.Create(MONTHCAL_CLASSW, 0));
  EXPECT_FALSE(single.SetSelRange(r));
}

TEST_F(CalendarFixture, AClickOnADaySelectsItAndNotifies) {
  Make(0);
  SYSTEMTIME sel = DateDay(2026, 3, 10);
  cal.SetCurSel(&sel);
  MonthCalView view;
  GetMonthCalView(cal, &view);
  const CalendarDayView* target = nullptr;
  // April's grid runs on to 10 May and so holds a second 7. Without the inMonth test the loop,
  // which keeps the last match, would end on 7 May.
  for (const auto& d : view.months[1].days)
    if (d.inMonth && d.st.wDay == 7) target = &d;  // 7 April
  ASSERT_NE(target, nullptr);
  MCHITTESTINFO hit{sizeof(MCHITTESTINFO), {target->rc.left + 1, target->rc.top + 1}, 0, {}};
  EXPECT_EQ(cal.HitTest(&hit), static_cast<DWORD>(MCHT_CALENDARDATE));
  EXPECT_EQ(hit.st.wMonth, 4);
  std::vector<UINT> order;
  SYSTEMTIME picked{};
  rec.answers[MCN_SELECT] = [&](NMHDR* h) {
    picked = reinterpret_cast<NMSELCHANGE*>(h)->stSelStart;
    return LRESULT{0};
  };
  // Notices from creating the calendar and setting its date are dropped, since the next check
  // compares the complete list.
  rec.Clear();
  SendMessageW(cal, WM_LBUTTONDOWN, MK_LBUTTON, DatePt(target->rc.left + 1, target->rc.top + 1));
  // MCN_SELCHANGE comes first, then MCN_SELECT for the finished choice, which is the one carrying
  // the date checked below.
  EXPECT_EQ(rec.Codes(WM_NOTIFY), (std::vector<UINT>{MCN_SELCHANGE, MCN_SELECT}));
  EXPECT_EQ(picked.wMonth, 4);
  EXPECT_EQ(picked.wDay, 7);
  cal.GetCurSel(&sel);
  EXPECT_EQ(sel.wDay, 7);
}

// ---------------------------------------------------------------- up-down, tab, link, animation

TEST(UpDown, StepsItsBuddyWithinTheRangeAndAsksTheParentFirst) {
  Recorder rec;
  HWND edit = rec.Create(WC_EDITW, 0, 10, 60, 20);
  // UDS_SETBUDDYINT writes the position into the buddy as text, and UDS_ALIGNRIGHT puts the
  // control at its right edge. The edit therefore shrinks from 60 to 60 - 16 = 44 pixels.
  WTL::CUpDownCtrl ud(rec.Create(UPDOWN_CLASSW, UDS_SETBUDDYINT | UDS_ALIGNRIGHT, 11, 16, 20));
  // The range comes before the position, because a position outside the range is limited to it.
  ud.SetRange32(0, 1500);
  ud.SetBuddy(edit);
  ud.SetPos32(999);
  char16_t text[16] = {};
  GetWindowTextW(edit, text, 16);
  EXPECT_EQ(std::u16string(text), u"999");
  RECT b{};
  GetWindowRect(edit, &b);
  EXPECT_EQ(b.right - b.left, 44) << "the buddy gives up the control's width";

  // One step from 999 crosses a thousand, which shows that the buddy's text gets the separator.
  // The release ends the press before the next one begins.
  SendMessageW(ud, WM_LBUTTONDOWN, MK_LBUTTON, DatePt(4, 2));  // the upper arrow
  SendMessageW(ud, WM_LBUTTONUP, 0, DatePt(4, 2));
  GetWindowTextW(edit, text, 16);
  EXPECT_EQ(std::u16string(text), u"1,000");
  ASSERT_EQ(rec.Of(WM_NOTIFY, UDN_DELTAPOS).size(), 1u);

  // A nonzero answer to UDN_DELTAPOS cancels the step, so the position stays at 1000.
  rec.answers[UDN_DELTAPOS] = [](NMHDR*) { return LRESULT{1}; };
  SendMessageW(ud, WM_LBUTTONDOWN, MK_LBUTTON, DatePt(4, 2));
  EXPECT_EQ(ud.GetPos32(), 1000) << "the parent refused the step";

  // A typed buddy text is read back; one that is no number is an error.
  SetWindowTextW(edit, u"1,200");
  // Starts as TRUE so that a successful read has to clear it. "1,200" is read as 1200 with its
  // separator, while "12a" is an error and not taken as 12.
  BOOL error = TRUE;
  EXPECT_EQ(ud.GetPos32(&error), 1200);
  EXPECT_FALSE(error);
  SetWindowTextW(edit, u"12a");
  ud.GetPos32(&error);
  EXPECT_TRUE(error);
}

TEST(Tab, AClickSelectsUnlessTheParentRefuses) {
  Recorder rec;
  WTL::CTabCtrl tab(rec.Create(WC_TABCONTROLW, 0, 5, 300, 200));
  tab.InsertItem(0, u"General");
  tab.InsertItem(1, u"Members");
  tab.InsertItem(2, u"Server");
  // The first tab becomes the selected one when it is inserted, without a call to select it.
  EXPECT_EQ(tab.GetCurSel(), 0);
  RECT second{};
  ASSERT_TRUE(tab.GetItemRect(1, &second));
  SendMessageW(tab, WM_LBUTTONDOWN, MK_LBUTTON, DatePt(second.left + 3, 5));
  EXPECT_EQ(tab.GetCurSel(), 1);
  auto codes = rec.Codes(WM_NOTIFY);
  ASSERT_EQ(codes.size(), 3u);
  // The parent is asked before the tab changes and told afterwards; only the first of the two can
  // be refused.
  EXPECT_EQ(codes[1], TCN_SELCHANGING);
  EXPECT_EQ(codes[2], TCN_SELCHANGE);

  // A nonzero answer refuses the change. The arrow key asks just as a click does, so the second
  // tab stays selected.
  rec.answers[TCN_SELCHANGING] = [](NMHDR*) { return LRESULT{TRUE}; };
  SendMessageW(tab, WM_KEYDOWN, VK_RIGHT, 0);
  EXPECT_EQ(tab.GetCurSel(), 1) << "refused";
  RECT rc{0, 0, 300, 200};
  // FALSE turns the window's rectangle into the page area below the row of tabs, moving the top
  // from 0 to 22; TRUE does the reverse and brings it back to 0.
  tab.AdjustRect(FALSE, &rc);
  EXPECT_EQ(rc.top, 22);
  tab.AdjustRect(TRUE, &rc);
  EXPECT_EQ(rc.top, 0);
  // Deleting the selected tab does not move the selection to a neighbour.
  EXPECT_TRUE(tab.DeleteItem(1));
  EXPECT_EQ(tab.GetCurSel(), -1) << "the selected tab went";
}

TEST(Link, ClicksOnALinkReportItsIdAndUrl) {
  Recorder rec;
  // The two links differ in the case of their tags and in their quotation marks, and the second
  // has no id, so the markup is read in both forms.
  HWND h = CreateWindowExW(0, WC_LINK, u"See <a href=\"https://example.org/a\" id=\"help\">help</a> or <A HREF='mailto:x@y.z'>mail</A>.",
                           WS_CHILD | WS_VISIBLE, 0, 0, 400, 16, rec.hwnd(), reinterpret_cast<HMENU>(7), nullptr, nullptr);
  WTL::CLinkCtrl link(h);
  LinkView view;
  ASSERT_TRUE(GetLinkView(link, &view));
  // The runs joined together give the sentence without its tags.
  std::u16string shown;
  for (const auto& r : view.runs) shown += r.text;
  EXPECT_EQ(shown, u"See help or mail.");
  LITEM item{};
  // LIF_ITEMINDEX says that iLink picks the link; the other flags name what is to be filled in.
  // Links count from 0, so 1 is the mail link and 2 lies past the end.
  item.mask = LIF_ITEMINDEX | LIF_ITEMID | LIF_URL;
  item.iLink = 1;
  ASSERT_TRUE(link.GetItem(&item));
  EXPECT_EQ(std::u16string(item.szUrl), u"mailto:x@y.z");
  item.iLink = 2;
  EXPECT_FALSE(link.GetItem(&item));

  std::u16string clickedId, clickedUrl;
  rec.answers[NM_CLICK] = [&](NMHDR* hdr) {
    auto* nm = reinterpret_cast<NMLINK*>(hdr);
    clickedId = nm->item.szID;
    clickedUrl = nm->item.szUrl;
    return LRESULT{0};
  };
  // The first point over the first link, as the control's own hit test finds it.
  int x = -1;
  // Looking for the link by hit test keeps the test free of font widths. The result must be above
  // 0, because "See " comes first.
  for (int px = 0; px < 400 && x < 0; ++px) {
    LHITTESTINFO hit{};
    hit.pt = {px, 4};
    if (link.HitTest(&hit) && hit.item.iLink == 0) x = px;
  }
  ASSERT_GT(x, 0);
  // The release alone counts as a click on the link.
  SendMessageW(link, WM_LBUTTONUP, 0, DatePt(x, 4));
  EXPECT_EQ(clickedId, u"help");
  EXPECT_EQ(clickedUrl, u"https://example.org/a");
  rec.Clear();
  SendMessageW(link, WM_LBUTTONUP, 0, DatePt(2, 4));  // "See"
  EXPECT_TRUE(rec.Of(WM_NOTIFY, NM_CLICK).empty());
  // Enter is reported with its own code, NM_RETURN, and needs no mouse position.
  SendMessageW(link, WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_EQ(rec.Of(WM_NOTIFY, NM_RETURN).size(), 1u);
}

// A line feed starts a new line (a message's second line, "(Error code ...)", was
// drawn on the first after its end, where only its "(" still fitted): a link on the
// second line is hit there, and not on the first line.
TEST(Link, ALineFeedStartsANewLine) {
  Recorder rec;
  HWND h = CreateWindowExW(0, WC_LINK, u"Refused: no account\n(Error code 12506) <a href=\"https://example.org/h\">help</a>",
                           WS_CHILD | WS_VISIBLE, 0, 0, 400, 2 * kLinkLineHeight, rec.hwnd(), nullptr, nullptr, nullptr);
  WTL::CLinkCtrl link(h);
  // The index of the link at a point, or -1 where there is none.
  auto linkAt = [&](int x, int y) {
    LHITTESTINFO hit{};
    hit.pt = {x, y};
    return link.HitTest(&hit) ? hit.item.iLink : -1;
  };
  // The search runs along the second line only, 4 pixels below its top. The column found is then
  // tried at the same height in the first line, where no link may answer.
  int x = -1;
  for (int px = 0; px < 400 && x < 0; ++px)
    if (linkAt(px, kLinkLineHeight + 4) == 0) x = px;
  ASSERT_GT(x, 0) << "the link is on the second line";
  EXPECT_EQ(linkAt(x, 4), -1) << "not on the first";
  EXPECT_EQ(linkAt(2, kLinkLineHeight + 4), -1) << "\"(Error\" is no link";
}

TEST(Animate, OpensAFileAndPlaysWithStartAndStopNotices) {
  Recorder rec;
  WTL::CAnimateCtrl an(rec.Create(ANIMATE_CLASSW, ACS_AUTOPLAY | ACS_CENTER));
  // Opening by resource id fails and, as the complete list of codes below shows, sends the parent
  // nothing.
  EXPECT_FALSE(an.Open(MAKEINTRESOURCEW(205))) << "modules hold no animations by id";
  ASSERT_TRUE(an.Open(u"/tmp/anim.gif"));
  // ACS_AUTOPLAY starts the animation on opening, without a call of Play.
  EXPECT_TRUE(an.IsPlaying());
  an.Stop();
  EXPECT_FALSE(an.IsPlaying());
  // One start and one stop, in that order, sent as WM_COMMAND codes, not as WM_NOTIFY.
  EXPECT_EQ(rec.Codes(WM_COMMAND), (std::vector<UINT>{ACN_START, ACN_STOP}));
  AnimateView v;
  GetAnimateView(an, &v);
  EXPECT_EQ(v.path, u"/tmp/anim.gif");
  EXPECT_TRUE(an.Close());
  // With the file closed there is nothing to play, so Play fails, even with the plain request for
  // all frames once (-1 means up to the last frame).
  EXPECT_FALSE(an.Play(0, static_cast<UINT>(-1), 1));
}

}  // namespace
}  // namespace kel::test
