// The time distance combo box over a real combo box and the resource library's
// formats (string 2182); notifications are reflected to it as an owner would.
#include <gtest/gtest.h>

#include "kelmirshare/controls/input/TimeDistCbo.h"
#include "tests/controls/Recorder.h"

namespace kel::test {
namespace {

// Drives the combo box as a user and its owner would: text is typed into the window, a reflected
// notification makes the control act on it, and the resulting text, selection or distance is read
// back. Distances are in days. Expected texts come from the control's own format functions, so the
// tests hold in any resource language.
struct TimeDistFixture : ::testing::Test {
  Recorder rec;
  CTimeDistCbo cbo;
  HWND combo = nullptr;
  void SetUp() override {
    combo = rec.Create(WC_COMBOBOXW, CBS_DROPDOWN, 40, 150, 200);
    ASSERT_TRUE(cbo.SubclassWindow(combo));
  }
  // The window goes first, while the cbo object that subclasses it is still alive to receive its
  // last messages.
  void TearDown() override { DestroyWindow(combo); }
  void Type(const char16_t* text) { SetWindowTextW(combo, text); }
  CString Text() { return cbo.GetWindowTextW(); }
  // WM_COMMAND carries the control id in the low word, the same 40 as at creation, and the
  // notification code in the high word.
  void Reflect(WORD code) { SendMessageW(combo, OCM_COMMAND, MAKEWPARAM(40, code), reinterpret_cast<LPARAM>(combo)); }
};

TEST_F(TimeDistFixture, TheListHoldsTheUsualSpans) {
  ASSERT_EQ(cbo.GetCount(), 21);
  CString first, last;
  cbo.GetLBText(0, first);
  cbo.GetLBText(20, last);
  EXPECT_EQ(first, CTimeDistCbo::GetMinutesText(0));
  EXPECT_EQ(last, CTimeDistCbo::GetDaysText(4));
  EXPECT_NE(CTimeDistCbo::GetHoursText(1), CTimeDistCbo::GetHoursText(2)) << "singular and plural differ";
}

// A bare number counts as minutes and is shown in the largest unit that divides it: 1440 becomes
// one day and 120 two hours, while 90 stays in minutes.
TEST_F(TimeDistFixture, TypedNumbersBecomeMinuteHourOrDayTexts) {
  struct Case {
    const char16_t* typed;
    CString shown;
    double days;
  } cases[] = {
      {u"1440", CTimeDistCbo::GetDaysText(1), 1.0},
      {u"45", CTimeDistCbo::GetMinutesText(45), 45 / 1440.0},
      {u"0", CTimeDistCbo::GetMinutesText(0), 0.0},
      {u"120", CTimeDistCbo::GetHoursText(2), 2 / 24.0},
      {u"  90 ", CTimeDistCbo::GetMinutesText(90), 90 / 1440.0},
  };
  for (const Case& c : cases) {
    Type(c.typed);
    Reflect(CBN_KILLFOCUS);
    EXPECT_EQ(Text(), c.shown);
    EXPECT_DOUBLE_EQ(cbo.GetDistance(), c.days);
  }
}

TEST_F(TimeDistFixture, SetDistanceRoundsUpToWholeMinutes) {
  cbo.SetDistance(1.0 / 24);
  EXPECT_EQ(Text(), CTimeDistCbo::GetHoursText(1));
  // 0.0001 days are 0.144 minutes, which rounds up to one minute.
  cbo.SetDistance(0.0001);
  EXPECT_EQ(Text(), CTimeDistCbo::GetMinutesText(1));
  cbo.SetDistance(0);
  EXPECT_EQ(Text(), CTimeDistCbo::GetMinutesText(1)) << "unchanged";
  cbo.SetDistance(3.0);
  EXPECT_EQ(Text(), CTimeDistCbo::GetDaysText(3));
}

TEST_F(TimeDistFixture, OnlyTheResourceFormatsAreValid) {
  CString twoHours = CTimeDistCbo::GetHoursText(2);
  CString upper = twoHours;
  upper.MakeUpper();
  Type(upper);
  EXPECT_TRUE(cbo.IsValid(false)) << "letter case does not matter";
  CString spaced = twoHours;
  spaced.Insert(1, u' ');
  Type(spaced);
  EXPECT_FALSE(cbo.IsValid(false));
  // An invalid text reports -1, because 0 is itself a valid distance.
  EXPECT_DOUBLE_EQ(cbo.GetDistance(), -1.0);
  Type(u"soon");
  EXPECT_FALSE(cbo.IsValid(false));
  CString pluralOfOne = CTimeDistCbo::GetHoursText(2);
  pluralOfOne.Replace(u"2", u"1");
  Type(pluralOfOne);
  EXPECT_FALSE(cbo.IsValid(false)) << "the plural with 1 is not the resource's text";

  Type(u"");
  EXPECT_FALSE(cbo.IsValid(false));
  EXPECT_DOUBLE_EQ(cbo.GetDistance(), -1.0);
  // The style turns an empty box from invalid into a distance of 0.
  cbo.SetStyle(CTimeDistCbo::tdsEmptyValid);
  EXPECT_TRUE(cbo.IsValid(false));
  EXPECT_DOUBLE_EQ(cbo.GetDistance(), 0.0);
}

TEST_F(TimeDistFixture, OpeningTheListSelectsTheNearestShorterSpan) {
  struct Case {
    CString typed;
    CString selected;
  } cases[] = {{CTimeDistCbo::GetMinutesText(45), CTimeDistCbo::GetMinutesText(30)},
               {CTimeDistCbo::GetDaysText(5), CTimeDistCbo::GetDaysText(4)},
               {CTimeDistCbo::GetHoursText(3), CTimeDistCbo::GetHoursText(3)}};
  for (const Case& c : cases) {
    // Clearing the selection also clears the edit text, so it must come before typing. It also
    // keeps the previous case's selection from passing for this one.
    cbo.SetCurSel(-1);
    Type(c.typed);
    Reflect(CBN_DROPDOWN);
    CString sel;
    ASSERT_GE(cbo.GetCurSel(), 0);
    cbo.GetLBText(cbo.GetCurSel(), sel);
    // 45 minutes falls back to the entry for 30, five days to the longest entry of four, and three
    // hours matches its own entry.
    EXPECT_EQ(sel, c.selected);
  }
}

}  // namespace
}  // namespace kel::test
