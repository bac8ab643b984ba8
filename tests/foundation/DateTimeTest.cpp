/*
 * Checks date, duration and typed-time handling against expected values written out by hand or
 * computed by a slower reference route. Expected dates are built as day numbers from calendar
 * parts by one helper, so a text, a system structure and a clock reading can be compared as
 * doubles. Zone, user locale, clock and text loader are process-wide inputs here, so cases replace
 * them through scoped objects that must exist before the calls they influence. Most tolerances are
 * a tiny fraction of a second, because converted day fractions are rarely exact in binary.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kelmirshare/foundation/DateTime.h"
#include "tests/platform/TestLocales.h"
#include "tests/foundation/ScopedStringLoader.h"
#include "tests/support/TestSupport.h"

namespace {

// Builds the expected day number from calendar parts by way of seconds since 1970, with no zone
// involved. Day 0 is 30 December 1899, so Ole(2010, 7, 1, 12) gives 40360.5: 40360 whole days and
// half a day for noon.
double Ole(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return kel::SecondsToOle(kel::DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s);
}



// One text holds all the wordings, split by line breaks: plural before singular for minutes, hours
// and days, then the overdue suffix. The order is what tells them apart, so a swapped pair would
// print "1 days".
const char16_t* g_durationTexts = u"%d minutes\n%d minute\n%d hours\n%d hour\n%d days\n%d day\n overdue";

// Answers for the one text the duration code needs and refuses every other number, leaving out
// untouched, so a request for a different text cannot silently receive the duration wordings.
bool DurationLoader(UINT id, CString& out) {
  if (id != 2182) return false;
  out = g_durationTexts;
  return true;
}

}  // namespace

// The valid range is open at both ends: 25569 is 1 January 1970 and 50406 is 1 January 2038, and
// neither midnight belongs to it. Emptiness has its own limit one day higher: 25570.0 still counts
// as empty, while 0.0001 of a day more, about 9 seconds, does not.
TEST(DateTime, ValidDateRange) {
  EXPECT_FALSE(IsValidDate(25569.0));
  EXPECT_TRUE(IsValidDate(25569.5));
  EXPECT_TRUE(IsValidDate(50405.99));
  EXPECT_FALSE(IsValidDate(50406.0));
  EXPECT_FALSE(IsValidDate(0.0));
  EXPECT_TRUE(CDateTime(25570.0).IsEmpty());
  EXPECT_TRUE(CDateTime(0.0).IsEmpty());
  EXPECT_FALSE(CDateTime(25570.0001).IsEmpty());
}

// UTC and local time by the zone's rules of each date: also every summer after 2009.
TEST(DateTime, IsoTextConvertsBetweenUtcAndLocalTime) {
  struct Case {
    const char* zone;
    const char16_t* utc;
    // Expected wall-clock value in that zone, stored without the zone. Two UTC texts may therefore
    // share one value, as 00:30 and 01:30 UTC do in the Berlin autumn switch, where both read
    // 02:30.
    double local;
  };
  // The pairs around a switch lie close together on purpose. In Berlin 00:59:59 UTC is still
  // 01:59:59, and one second later it is 03:00:00. In New York 05:59 UTC is 1:59 and 06:00 UTC is
  // 1:00 again. An offset taken from the month or from today's rule would miss one side of such a
  // pair.
  const Case cases[] = {
      {"Europe/Berlin", u"2007-07-01 12:00:00", Ole(2007, 7, 1, 14)},
      {"Europe/Berlin", u"2010-07-01 12:00:00", Ole(2010, 7, 1, 14)},  // the old table said 13:00
      {"Europe/Berlin", u"2024-08-15 06:30:15", Ole(2024, 8, 15, 8, 30, 15)},
      {"Europe/Berlin", u"2024-01-15 06:30:00", Ole(2024, 1, 15, 7, 30)},
      // Around the switches of 2023: 26 March 01:00 UTC and 29 October 01:00 UTC.
      {"Europe/Berlin", u"2023-03-26 00:59:59", Ole(2023, 3, 26, 1, 59, 59)},
      {"Europe/Berlin", u"2023-03-26 01:00:00", Ole(2023, 3, 26, 3, 0)},
      {"Europe/Berlin", u"2023-10-29 00:30:00", Ole(2023, 10, 29, 2, 30)},
      {"Europe/Berlin", u"2023-10-29 01:30:00", Ole(2023, 10, 29, 2, 30)},
      {"America/New_York", u"2007-07-01 12:00:00", Ole(2007, 7, 1, 8)},
      {"America/New_York", u"2015-11-01 05:59:00", Ole(2015, 11, 1, 1, 59)},
      {"America/New_York", u"2015-11-01 06:00:00", Ole(2015, 11, 1, 1, 0)},
      {"America/New_York", u"2030-03-10 07:00:00", Ole(2030, 3, 10, 3, 0)},
      {"America/New_York", u"2030-01-10 12:00:00", Ole(2030, 1, 10, 7, 0)},
  };
  for (const Case& c : cases) {
    // The zone has to be set before the conversions and lasts for one pass of the loop, since
    // consecutive rows may belong to different zones.
    kel::test::ScopedTimeZone tz(c.zone);
    // 1e-9 of a day is under 0.1 milliseconds, so rounding noise passes while an error of a single
    // second, about 1.2e-5 of a day, fails.
    EXPECT_NEAR(CDateTimeISO::ToLocal(c.utc), c.local, 1e-9) << c.zone << " " << CString(c.utc);
    EXPECT_NEAR(static_cast<double>(CDateTimeISO::ToLocalDT(c.utc)), c.local, 1e-9);
  }
  // And back: a local time that occurs twice is its first occurrence.
  kel::test::ScopedTimeZone berlin("Europe/Berlin");
  // Summer takes two hours off and the December date below only one, so the offset must come from
  // the date being converted and not from the current season.
  EXPECT_EQ(CDateTimeISO::ToUTC(Ole(2010, 7, 1, 14)), u"2010-07-01 12:00:00");
  EXPECT_EQ(CDateTimeISO::ToUTC(Ole(2012, 12, 24, 18, 5, 9)), u"2012-12-24 17:05:09");
  EXPECT_EQ(CDateTimeISO::ToUTC(Ole(2023, 10, 29, 2, 30)), u"2023-10-29 00:30:00");
  EXPECT_EQ(CDateTimeISO::ToUTC(Ole(2023, 3, 26, 3, 0)), u"2023-03-26 01:00:00");
  // Outside 1970-2038 nothing is converted.
  EXPECT_EQ(CDateTimeISO::ToUTC(Ole(2040, 7, 1, 14)), u"2040-07-01 14:00:00");
  // The early end of the range behaves like the late one: noon in 1960 comes back as noon, without
  // Berlin's hour being added.
  EXPECT_NEAR(CDateTimeISO::ToLocal(u"1960-07-01 12:00:00"), Ole(1960, 7, 1, 12), 1e-9);
  // Fractions of a second survive the conversion.
  CDateTimeISO precise(Ole(2016, 6, 1, 10) + 0.25 / 86400);
  // Both calls change the object in place, so the second undoes the first. The quarter second is
  // about 2.9e-6 of a day, far above the tolerance of 1e-10, so a conversion that went through
  // whole seconds would fail here.
  precise.ConvertToUTC();
  precise.ConvertToLocal();
  EXPECT_NEAR(static_cast<double>(precise), Ole(2016, 6, 1, 10) + 0.25 / 86400, 1e-10);

  // Fills the static bias fields from the zone in force, so it must run after Berlin is set. They
  // are fractions of a day to be added to local time to reach UTC: -60 minutes for the zone and a
  // further -60 for summer time.
  CDateTimeISO::InitBias();
  EXPECT_NEAR(CDateTimeISO::m_dtBias, -60.0 / 1440, 1e-12);
  EXPECT_NEAR(CDateTimeISO::m_dtDaylightBias, -60.0 / 1440, 1e-12);
  // The clock counts microseconds since 1970, hence the factor of a million. On a July date the
  // total is -60 + -60 = -120 minutes, given in minutes and not as a day fraction like the fields
  // above.
  kel::ScopedFixedClock summer((kel::DaysFromCivil(2031, 7, 1) * 86400) * 1000000LL);
  EXPECT_EQ(CDateTimeISO::GetCurrentDaylightBias(), -120);
}

TEST(DateTime, IsoTextForm) {
  kel::test::ScopedUserLocale german(kel::test::GermanLocale());  // the ISO form does not follow the user's locale
  EXPECT_EQ(CDateTimeISO(Ole(2010, 7, 1, 9, 5, 7)).FormatISO(), u"2010-07-01 09:05:07");
  EXPECT_EQ(CDateTimeISO(Ole(2010, 7, 1)).FormatISO(), u"2010-07-01 00:00:00");
  // Exactly zero means no date and gives an empty text. Half a day is a real value, noon on day 0,
  // and is written with its date.
  EXPECT_EQ(CDateTimeISO(0.0).FormatISO(), u"");
  EXPECT_EQ(CDateTimeISO(0.5).FormatISO(), u"1899-12-30 12:00:00");
  EXPECT_NEAR(static_cast<double>(CDateTimeISO(u"2010-07-01 09:05:07")), Ole(2010, 7, 1, 9, 5, 7), 1e-9);
  // A text that cannot be read gives the empty value 0.0, so callers have to test for it; the
  // constructor reports nothing else.
  EXPECT_EQ(static_cast<double>(CDateTimeISO(u"not a date")), 0.0);
  CDateTimeISO copy(u"2001-02-03 04:05:06");
  CDateTimeISO other;
  other = copy;
  EXPECT_EQ(other.FormatISO(), u"2001-02-03 04:05:06");
}

// The ISO text is written and read straight for four-digit years; every value must
// come out as the locale's own formatting and parsing give it, at the edges of the
// rounding to seconds as well.
TEST(DateTime, IsoTextMatchesTheLocalesFormattingAndParsing) {
  // The slow reference: date and time are formatted separately through the locale code and joined.
  // An empty time part stands for midnight and is spelled out, because the ISO form has to carry
  // the time; an empty day leaves the time alone.
  const auto byLocale = [](double date) {
    const CString day(kel::FormatOleDate(date, CDateTimeISO::ISOID, VAR_DATEVALUEONLY));
    const CString time(kel::FormatOleDate(date, CDateTimeISO::ISOID, VAR_TIMEVALUEONLY));
    if (time.IsEmpty()) return day + u" 00:00:00";
    return day.IsEmpty() ? time : day + u' ' + time;
  };
  // Each value sits on an edge: years 999 and 1000 around the four-digit limit, the last second of
  // 9999, and half a second past 23:59:59, where rounding would carry into the next year. Below
  // day 0 the fraction still counts forward from midnight, so -1.25 is 29 December 1899 at 06:00,
  // not 18:00 on the day before.
  std::vector<double> dates = {Ole(1000, 1, 1),         Ole(999, 12, 31, 23, 59, 59), Ole(9999, 12, 31, 23, 59, 59),
                               Ole(2000, 2, 29, 12),    Ole(1899, 12, 30, 0, 0, 1),   Ole(1899, 12, 29, 6),
                               Ole(1900, 3, 1),         Ole(2024, 12, 31, 23, 59, 59) + 0.4999 / 86400,
                               Ole(2024, 12, 31, 23, 59, 59) + 0.5 / 86400,   0.5, -1.25, -0.75, 1e-9};
  // A fixed seed yields the same 20000 dates on every run, so a failing value can be reproduced.
  uint64_t seed = 12345;
  for (int i = 0; i < 20000; ++i) {
    // The unsigned product wraps around by design. Shifting right by 11 keeps 53 bits, as many as
    // a double holds exactly, and dividing by 2^53 gives a fraction from 0 up to but not including
    // 1.
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    // Days from about the year 700 to 9999, with fractions off whole seconds.
    dates.push_back(-438000.0 + static_cast<double>(seed >> 11) / static_cast<double>(1ULL << 53) * 3396000.0);
  }
  for (double date : dates) {
    const CString text = CDateTimeISO(date).FormatISO();
    // Leaves the test at the first mismatch, since a wrong rule would otherwise be reported for
    // thousands of dates.
    ASSERT_EQ(text, byLocale(date)) << date;
    double parsed = 0;
    const bool ok = kel::ParseOleDate(text.View(), CDateTimeISO::ISOID, &parsed);
    // Reading is held to the parser's answer, not to the original date: the text has lost
    // fractions of a second. Where the parser refuses the text, the constructor has to give 0.0.
    EXPECT_EQ(static_cast<double>(CDateTimeISO(text.GetString())), ok ? parsed : 0.0) << CString(text);
  }
  // Texts off the straight form read as the locale reads them.
  for (const char16_t* text : {u"2010-07-01T09:05:07", u"2010-07-01 09:05", u"2010-07-01", u"0999-07-01 09:05:07",
                               u"2010-13-01 09:05:07", u"2010-02-30 09:05:07", u"2010-07-01 24:00:00",
                               u"2010-07-01 09:60:00", u"2010-07-01 09:05:60", u"2010-07-01 09:05:07 ",
                               u" 2010-07-01 09:05:07", u"2010-07-01 09:05:0x", u"2010/07/01 09:05:07",
                               u"2010-07-01  9:05:07", u"", u"12:00:00"}) {
    double parsed = 0;
    const bool ok = kel::ParseOleDate(text, CDateTimeISO::ISOID, &parsed);
    // The expected value is whatever the locale parser decides, so the list need not say which
    // texts are acceptable. The comparison is exact: a shortcut that accepted 30 February or a
    // 60th second on its own terms would show up here.
    EXPECT_EQ(static_cast<double>(CDateTimeISO(text)), ok ? parsed : 0.0) << CString(text);
  }
}

TEST(DateTime, NowAndConstructors) {
  kel::test::ScopedTimeZone tz("America/New_York");
  // The clock stands at 15:04:05.7 UTC, which is 10:04:05 in New York in winter. The 0.7 seconds
  // tell cutting from rounding: a rounded value would end in :06.
  kel::ScopedFixedClock clock((kel::DaysFromCivil(2020, 1, 2) * 86400 + 15 * 3600 + 4 * 60 + 5) * 1000000LL + 700000);
  EXPECT_NEAR(static_cast<double>(CDateTime()), Ole(2020, 1, 2, 10, 4, 5), 1e-9);  // whole seconds
  EXPECT_NEAR(static_cast<double>(CDateTimeISO()), Ole(2020, 1, 2, 10, 4, 5), 1e-9);
  EXPECT_NEAR(static_cast<double>(CDateTime(1278000000L)), Ole(2010, 7, 1, 12), 1e-9);  // 16:00 UTC
  // A negative count of seconds gives the empty value, not a moment before 1970.
  EXPECT_EQ(static_cast<double>(CDateTime(-5L)), 0.0);
  // Zeroed first, so the minutes, seconds and milliseconds not set below are 0 and the structure
  // means exactly noon.
  SYSTEMTIME st{};
  st.wYear = 2010;
  st.wMonth = 7;
  st.wDay = 1;
  st.wHour = 12;
  EXPECT_NEAR(static_cast<double>(CDateTime(st)), Ole(2010, 7, 1, 12), 1e-9);
  FILETIME ft{};
  ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
  EXPECT_NEAR(static_cast<double>(CDateTime(ft)), Ole(2010, 7, 1, 12), 1e-9);  // no zone conversion
  CDateTime d(Ole(2010, 7, 1, 12));
  // Conversion to a pointer type splits the date into calendar fields; the FILETIME conversion
  // further down must lead back to the value that the system call made from the same noon.
  SYSTEMTIME* out = d;
  EXPECT_EQ(out->wDay, 1);
  EXPECT_EQ(out->wHour, 12);
  FILETIME* fout = d;
  EXPECT_EQ(fout->dwLowDateTime, ft.dwLowDateTime);
  EXPECT_NEAR(static_cast<double>(CDateTime(u"7/1/2010 12:00:00 PM")), Ole(2010, 7, 1, 12), 1e-9);
  // 32 fits neither a month nor a day, so no order of the parts can rescue the text and the result
  // is 0.0.
  EXPECT_EQ(static_cast<double>(CDateTime(u"32/1/2010")), 0.0);

  CDateTime a(Ole(2010, 7, 3)), b(Ole(2010, 7, 1, 12));
  // The minus operator changes a and returns a reference to it: 40362 - 40360.5 leaves 1.5 in a.
  // Code that needs the old value must copy it before subtracting.
  CDateTime& diff = a - b;  // subtracts into the left one
  EXPECT_EQ(&diff, &a);
  EXPECT_DOUBLE_EQ(static_cast<double>(a), 1.5);
  a.AddDays(2);
  EXPECT_DOUBLE_EQ(static_cast<double>(a), 3.5);
}

TEST(DateTime, CalendarParts) {
  CDateTime monday(Ole(2010, 7, 5, 13, 20));
  EXPECT_EQ(monday.GetDay(), 1);
  // Weekdays are single bits starting with Monday as 1, so Sunday is 1 shifted by six, 64. That
  // allows sets of days in one number, but it is not the 1 to 7 numbering that GetDayWeekName
  // takes.
  EXPECT_EQ(CDateTime(Ole(2010, 7, 11)).GetDay(), 64);
  // Weeks run from Monday to Sunday and the results are whole day numbers. For Monday the 5th,
  // 40364, the week ends at 40370 and the working week on Friday, 40368.
  EXPECT_EQ(monday.GetWeekBegDay(), static_cast<long>(Ole(2010, 7, 5)));
  EXPECT_EQ(monday.GetWeekEndDay(), static_cast<long>(Ole(2010, 7, 11)));
  EXPECT_EQ(monday.GetWorkWeekEndDay(), static_cast<long>(Ole(2010, 7, 9)));
  // The last minute of a Sunday still belongs to the week begun six days earlier; a week starting
  // on Sunday would return the 11th here.
  CDateTime sunday(Ole(2010, 7, 11, 23, 59));
  EXPECT_EQ(sunday.GetWeekBegDay(), static_cast<long>(Ole(2010, 7, 5)));
  EXPECT_EQ(sunday.GetWeekEndDay(), static_cast<long>(Ole(2010, 7, 11)));
  EXPECT_EQ(CDateTime(Ole(2012, 2, 10)).GetMonthEndDay(), static_cast<long>(Ole(2012, 2, 29)));
  EXPECT_EQ(CDateTime(Ole(2011, 2, 10)).GetMonthEndDay(), static_cast<long>(Ole(2011, 2, 28)));
  EXPECT_EQ(CDateTime(Ole(2011, 12, 31, 18)).GetMonthBegDay(), static_cast<long>(Ole(2011, 12, 1)));
  EXPECT_EQ(monday.GetHours(), 13);
  EXPECT_EQ(monday.GetMinutes(), 20);
  // Rounded to the nearest second first.
  CDateTime almost(Ole(2010, 7, 5, 13, 59, 59) + 0.6 / 86400);
  // 13:59:59.6 becomes 14:00:00 before it is split. Rounding the parts separately could give 13:00
  // or 14:59.
  EXPECT_EQ(almost.GetHours(), 14);
  EXPECT_EQ(almost.GetMinutes(), 0);
  // For negative values the fraction keeps its forward meaning: a quarter of a day is 6 hours, not
  // 18.
  EXPECT_EQ(CDateTime(-1.25).GetHours(), 6);
  // A number far beyond the last date that can be represented gives 0, which matches none of the
  // weekday bits.
  EXPECT_EQ(CDateTime(1e9).GetDay(), 0);
}

TEST(DateTime, FormatsInTheUsersLocale) {
  CDateTime d(Ole(2010, 7, 4, 9, 5, 7));
  EXPECT_EQ(d.FormatDate(), u"7/4/2010");
  EXPECT_EQ(d.FormatTime(), u"9:05:07 AM");
  EXPECT_EQ(d.FormatTimeWithoutSec(), u"9:05 AM");
  EXPECT_EQ(d.Format(), u"7/4/2010 9:05:07 AM");
  EXPECT_EQ(d.FormatWithoutSec(), u"7/4/2010 9:05 AM");
  EXPECT_EQ(d.FormatLongDate(), u"Sunday, July 4, 2010");
  EXPECT_EQ(CString(static_cast<const char16_t*>(d)), u"7/4/2010 9:05:07 AM");
  CDateTime midnight(Ole(2010, 7, 4));
  // Midnight is written out in full, although its day fraction is zero; just the zero date below
  // turns into an empty text.
  EXPECT_EQ(midnight.Format(), u"7/4/2010 12:00:00 AM");
  CDateTime none(0.0);
  EXPECT_EQ(none.FormatDate(), u"");
  EXPECT_EQ(none.FormatTime(), u"");
  EXPECT_EQ(none.FormatLongDate(), u"");
  EXPECT_EQ(none.Format(), u"");
  CDateTime timeOnly(0.75);  // only 0 (and below 1e-8) counts as no date
  EXPECT_EQ(timeOnly.Format(), u"12/30/1899 6:00:00 PM");
  // Days count from 1 for Monday to 7 for Sunday, and the second argument picks the short form.
  EXPECT_EQ(CDateTime::GetDayWeekName(1, false), u"Monday");
  EXPECT_EQ(CDateTime::GetDayWeekName(7, true), u"Sun");
  EXPECT_EQ(CDateTime::GetMonthName(3, false), u"March");
  EXPECT_EQ(CDateTime::GetMonthName(12, true), u"Dec");

  // From here to the end of the test the same d is formatted under German rules, so a text kept
  // from the calls above would be caught.
  kel::test::ScopedUserLocale german(kel::test::GermanLocale());
  EXPECT_EQ(d.Format(), u"04.07.2010 09:05:07");
  EXPECT_EQ(d.FormatWithoutSec(), u"04.07.2010 09:05");
  EXPECT_EQ(d.FormatLongDate(), u"Sonntag, 4. Juli 2010");
  EXPECT_EQ(CDateTime::GetMonthName(3, false), u"M\u00E4rz");
  EXPECT_EQ(CDateTime::GetDayWeekName(2, true), u"Di");
  EXPECT_TRUE(CLocaleInfo().IsTimeLeadingZero());
  EXPECT_EQ(CLocaleInfo().GetShortDateFormat(), u"dd.MM.yyyy");
  EXPECT_EQ(CLocaleInfo().GetTimeSeparator(), u":");
}

TEST(DateTime, Durations) {
  const kel::test::ScopedStringLoader strings(&DurationLoader);  // later cases read the library's texts again
  // The whole part counts days and picks singular or plural. The fraction is written as a time of
  // day, so 2.5 gives 2 days and 12:00 PM; with no whole day only the time remains.
  EXPECT_EQ(CDateTime(1.0).FormatDuration(), u"1 day");
  EXPECT_EQ(CDateTime(3.0).FormatDuration(), u"3 days");
  EXPECT_EQ(CDateTime(2.5).FormatDuration(), u"2 days 12:00 PM");
  EXPECT_EQ(CDateTime(0.5 + 1.0 / 24).FormatDuration(), u"1:00 PM");
}

TEST(Time, ParsesTypedTimes) {
  // The hours and minutes are what the parser read, even from a text it then judges invalid, so a
  // failing row shows which part went wrong.
  struct Case {
    const char16_t* text;
    bool valid;
    bool empty;
    int h, m;
  };
  // Midnight is accepted only when typed in full as "00:00"; "0:00" and "0" are invalid though
  // they read as the same numbers. Blanks around a time are ignored, a lone number is an hour, and
  // a duration in brackets after the time is permitted.
  const Case cases[] = {
      {u"7", true, false, 7, 0},
      {u" 7:30 ", true, false, 7, 30},
      {u"00:00", true, false, 0, 0},
      {u"0:00", false, false, 0, 0},
      {u"0", false, false, 0, 0},
      {u"23:59", true, false, 23, 59},
      {u"24:00", false, false, 24, 0},
      {u"7:60", false, false, 7, 60},
      {u"-1:10", false, false, -1, 10},
      // A text with more than a time is no time: typed before a time left unselected,
      // "09:00" and "8:00" make "09:008:00", which is not read as 9:08.
      {u"12:3x", false, false, 12, 3},
      {u"09:008:00", false, false, 9, 8},
      {u"123", false, false, 123, 0},
      {u"9:30 (30 mins)", true, false, 9, 30},
      {u"09:00", true, false, 9, 0},
      {u"abc", false, false, 0, 0},
      {u"", true, true, 0, 0},
  };
  for (const Case& c : cases) {
    CTime t;
    // FromStr returns true even for "abc", so its result says nothing about the text; validity has
    // to be asked for separately.
    EXPECT_TRUE(t.FromStr(c.text));
    EXPECT_EQ(t.IsValid(), c.valid) << CString(c.text);
    EXPECT_EQ(t.IsEmpty(), c.empty) << CString(c.text);
    if (!c.empty) {
      EXPECT_EQ(t.GetHours(), c.h) << CString(c.text);
      EXPECT_EQ(t.GetMinutes(), c.m) << CString(c.text);
    }
  }
  // Emptiness and validity are separate: blanks alone still count as empty, but once empty is
  // disallowed the time is no longer valid.
  CTime strict;
  strict.AllowEmpty(false);
  strict.FromStr(u"  ");
  EXPECT_TRUE(strict.IsEmpty());
  EXPECT_FALSE(strict.IsValid());
  CTime bad;
  bad.FromStr(u"0:00");
  EXPECT_EQ(bad.StrRep(), u"0:00");  // the text as typed
}

TEST(Time, ArithmeticDisplayAndChecks) {
  CTime late(23, 30);
  // Sums stop at the ends of the day instead of wrapping: 23:30 plus 45 minutes would be 24:15 and
  // becomes 23:59, and 0:10 minus 20 becomes 0:00. Inside the day minutes carry over, so 9:50 plus
  // 25 is 10:15.
  EXPECT_EQ(late + 45, CTime(23, 59));
  EXPECT_EQ(CTime(0, 10) - 20, CTime(0, 0));
  EXPECT_EQ(CTime(9, 50) + 25, CTime(10, 15));
  EXPECT_EQ(CTime(10, 30) - CTime(9, 45), CTime(0, 45));
  EXPECT_EQ(CTime(1, 0) + CTime(2, 30), CTime(3, 30));
  // 23:59, where additions stop, and anything above it count as the limit.
  EXPECT_TRUE(CTime(23, 59).IsLimitTime());
  EXPECT_TRUE(CTime(24, 0).IsLimitTime());
  EXPECT_FALSE(CTime(23, 58).IsLimitTime());
  EXPECT_LT(CTime(9, 59), CTime(10, 0));
  EXPECT_GE(CTime(10, 0), CTime(10, 0));
  EXPECT_TRUE(!CTime(0, 0));
  EXPECT_DOUBLE_EQ(static_cast<double>(CTime(6, 0)), 0.25);
  EXPECT_DOUBLE_EQ(static_cast<double>(CTime()), 0.0);

  CTime t(10, 30);
  EXPECT_EQ(t.StrRep(), u"10:30");
  EXPECT_EQ(CTime(7, 5).StrRep(), u"7:05");
  // The bracket holds the time since the argument: 10:30 less 9:00 is 90 minutes, shown as 1 h 30
  // mins. Below an hour the hour part is dropped, a form that FromStr reads back.
  EXPECT_EQ(t.StrRepWithDuring(CTime(9, 0), true), u"10:30 (1 h 30 mins)");
  EXPECT_EQ(t.StrRepWithDuring(CTime(10, 0), true), u"10:30 (30 mins)");
  EXPECT_EQ(t.StrRepWithDuring(CTime(9, 0), false), u"10:30");
  EXPECT_EQ(t.StrHours(), u"10");
  EXPECT_EQ(t.StrMins(), u"30");

  // The limits are whole hours and both belong to the range: 18:00 passes, 18:01 does not.
  EXPECT_TRUE(CTime(8, 0).Check(8, 18));
  EXPECT_TRUE(CTime(18, 0).Check(8, 18));
  EXPECT_FALSE(CTime(18, 1).Check(8, 18));
  EXPECT_FALSE(CTime(7, 59).Check(8, 18));
  CTime empty;
  // An empty time passes the range check as long as empty is permitted.
  EXPECT_TRUE(empty.Check(8, 18));
  empty.AllowEmpty(false);
  EXPECT_FALSE(empty.IsValid());
  empty.SetEmpty(false);
  // A plain number is assigned as an hour, so 9 means 9:00.
  empty = 9;
  EXPECT_EQ(empty, CTime(9, 0));
  EXPECT_TRUE(empty.IsValid());

  // Copies take hours and minutes only from a valid time.
  CTime invalid;
  invalid.FromStr(u"25");
  CTime target(5, 5);
  target = invalid;
  EXPECT_FALSE(target.IsValid());
  // The target takes over the invalid state but keeps its old hour 5 instead of 25, so the hours
  // of a time have to be read together with IsValid.
  EXPECT_EQ(target.GetHours(), 5);

  kel::test::ScopedUserLocale german(kel::test::GermanLocale());
  EXPECT_EQ(CTime(7, 5).StrRep(), u"07:05");
}
