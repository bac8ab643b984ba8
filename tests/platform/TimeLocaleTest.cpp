#include <gtest/gtest.h>

#include <string>

#include "platform/text/CString.h"
#include "platform/time/Clock.h"
#include "platform/time/Locale.h"
#include "tests/platform/TestLocales.h"
#include "tests/support/TestSupport.h"

namespace {

int64_t Utc(int y, int mo, int d, int h, int mi, int s = 0) {
  return kel::DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
}

SYSTEMTIME St(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(y);
  st.wMonth = static_cast<WORD>(mo);
  st.wDay = static_cast<WORD>(d);
  st.wHour = static_cast<WORD>(h);
  st.wMinute = static_cast<WORD>(mi);
  st.wSecond = static_cast<WORD>(s);
  return st;
}

std::u16string DateText(const SYSTEMTIME& st, const char16_t* picture, LCID lcid = LOCALE_USER_DEFAULT,
                        DWORD flags = 0) {
  char16_t buf[128];
  int n = GetDateFormatW(lcid, flags, &st, picture, buf, 128);
  return n > 0 ? std::u16string(buf) : u"<fail>";
}

std::u16string TimeText(const SYSTEMTIME& st, const char16_t* picture, DWORD flags = 0,
                        LCID lcid = LOCALE_USER_DEFAULT) {
  char16_t buf[128];
  int n = GetTimeFormatW(lcid, flags, &st, picture, buf, 128);
  return n > 0 ? std::u16string(buf) : u"<fail>";
}



}  // namespace

TEST(Calendar, CivilDaysAndOleDates) {
  EXPECT_EQ(kel::DaysFromCivil(1970, 1, 1), 0);
  EXPECT_EQ(kel::DaysFromCivil(1899, 12, 30), -25569);
  EXPECT_EQ(kel::DaysFromCivil(2000, 3, 1), 11017);
  int y, m, d;
  kel::CivilFromDays(kel::DaysFromCivil(2024, 2, 29), &y, &m, &d);
  EXPECT_EQ(y * 10000 + m * 100 + d, 20240229);
  EXPECT_EQ(kel::WeekdayFromDays(kel::DaysFromCivil(2003, 1, 6)), 1);  // a Monday
  EXPECT_EQ(kel::DaysInMonth(1900, 2), 28);
  EXPECT_EQ(kel::DaysInMonth(2000, 2), 29);

  // OLE dates: before 1899-12-30 the fraction still counts forward from midnight.
  struct Case {
    double ole;
    SYSTEMTIME st;
  };
  const Case cases[] = {
      {0.0, St(1899, 12, 30)},        {1.5, St(1899, 12, 31, 12)},   {-1.25, St(1899, 12, 29, 6)},
      {-1.75, St(1899, 12, 29, 18)},  {25569.0, St(1970, 1, 1)},     {40360.5, St(2010, 7, 1, 12)},
      {2958465.0, St(9999, 12, 31)},
  };
  for (const Case& c : cases) {
    SYSTEMTIME st{};
    ASSERT_TRUE(VariantTimeToSystemTime(c.ole, &st)) << c.ole;
    EXPECT_EQ(st.wYear, c.st.wYear) << c.ole;
    EXPECT_EQ(st.wMonth, c.st.wMonth) << c.ole;
    EXPECT_EQ(st.wDay, c.st.wDay) << c.ole;
    EXPECT_EQ(st.wHour, c.st.wHour) << c.ole;
    double back = 0;
    ASSERT_TRUE(SystemTimeToVariantTime(&c.st, &back));
    EXPECT_DOUBLE_EQ(back, c.ole);
  }
  SYSTEMTIME st{};
  // Rounded to the nearest second.
  ASSERT_TRUE(VariantTimeToSystemTime(40360.5 - 0.4 / 86400, &st));
  EXPECT_EQ(st.wHour, 12);
  EXPECT_EQ(st.wSecond, 0);
  EXPECT_FALSE(VariantTimeToSystemTime(3e6, &st));
  SYSTEMTIME bad = St(2010, 2, 30);
  double out;
  EXPECT_FALSE(SystemTimeToVariantTime(&bad, &out));

  FILETIME ft{};
  SYSTEMTIME epoch = St(1970, 1, 1);
  ASSERT_TRUE(SystemTimeToFileTime(&epoch, &ft));
  EXPECT_EQ((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime, 116444736000000000ULL);
  ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
  EXPECT_EQ(st.wYear, 1970);
}

TEST(Clock, FixedClockGivesNowInUtcAndLocalTime) {
  kel::test::ScopedTimeZone tz("Europe/Berlin");
  kel::ScopedFixedClock clock(Utc(2015, 7, 1, 10, 0, 5) * 1000000 + 250000);
  SYSTEMTIME utc{}, local{};
  GetSystemTime(&utc);
  GetLocalTime(&local);
  EXPECT_EQ(utc.wHour, 10);
  EXPECT_EQ(utc.wSecond, 5);
  EXPECT_EQ(utc.wMilliseconds, 250);
  EXPECT_EQ(local.wHour, 12);  // summer time, +2
  EXPECT_EQ(local.wDayOfWeek, 3);
  EXPECT_DOUBLE_EQ(kel::OleNowLocal(), 42186.0 + (12 * 3600 + 5) / 86400.0);
}

// Local time to UTC by the zone's rules, in every year, across the switches.
TEST(TimeZone, LocalToUtcFollowsTheRulesOfTheDate) {
  struct Case {
    const char* zone;
    int y, mo, d, h, mi;  // local
    int utcH, utcMi;      // expected UTC on the same day
    bool dst;
  };
  const Case cases[] = {
      {"Europe/Berlin", 2007, 7, 1, 14, 0, 12, 0, true},
      {"Europe/Berlin", 2010, 7, 1, 14, 0, 12, 0, true},   // after the old fixed table
      {"Europe/Berlin", 2031, 8, 15, 9, 30, 7, 30, true},
      {"Europe/Berlin", 2010, 1, 15, 9, 30, 8, 30, false},
      // 2021-03-28: 02:00 jumps to 03:00. A skipped time is read with the offset before.
      {"Europe/Berlin", 2021, 3, 28, 1, 59, 0, 59, false},
      {"Europe/Berlin", 2021, 3, 28, 2, 30, 1, 30, true},
      {"Europe/Berlin", 2021, 3, 28, 3, 0, 1, 0, true},
      // 2021-10-31: 03:00 goes back to 02:00. A repeated time is its first occurrence.
      {"Europe/Berlin", 2021, 10, 31, 2, 30, 0, 30, true},
      {"Europe/Berlin", 2021, 10, 31, 3, 0, 2, 0, false},
      {"America/New_York", 2012, 7, 4, 8, 0, 12, 0, true},
      {"America/New_York", 2012, 12, 4, 8, 0, 13, 0, false},
      {"America/New_York", 2021, 3, 14, 3, 0, 7, 0, true},  // first hour of summer time
      {"UTC", 2010, 7, 1, 12, 0, 12, 0, false},
  };
  for (const Case& c : cases) {
    kel::test::ScopedTimeZone tz(c.zone);
    bool dst = !c.dst;
    int64_t utc = kel::LocalToUtcSeconds(Utc(c.y, c.mo, c.d, c.h, c.mi), &dst);
    EXPECT_EQ(utc, Utc(c.y, c.mo, c.d, c.utcH, c.utcMi)) << c.zone << " " << c.y << "-" << c.mo << "-" << c.d << " "
                                                          << c.h << ":" << c.mi;
    EXPECT_EQ(dst, c.dst) << c.zone << " " << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi;
  }
  kel::test::ScopedTimeZone tz("Europe/Berlin");
  int standard = 0, daylight = 0;
  kel::ZoneOffsetsOfYear(Utc(2030, 5, 1, 0, 0), &standard, &daylight);
  EXPECT_EQ(standard, 3600);
  EXPECT_EQ(daylight, 7200);
  EXPECT_EQ(kel::UtcToLocalSeconds(Utc(2021, 10, 31, 0, 59)), Utc(2021, 10, 31, 2, 59));
  EXPECT_EQ(kel::UtcToLocalSeconds(Utc(2021, 10, 31, 1, 0)), Utc(2021, 10, 31, 2, 0));
}

TEST(Locale, NumberFormatFollowsTheFormat) {
  char16_t dot[] = u".", comma[] = u",", space[] = u" ";
  struct Case {
    const char16_t* value;
    NUMBERFMTW fmt;
    const char16_t* expected;
  };
  const Case cases[] = {
      {u"1234567.891", {2, 1, 3, dot, comma, 1}, u"1,234,567.89"},
      {u"1234567.895", {2, 1, 3, dot, comma, 1}, u"1,234,567.90"},
      {u"999.995", {2, 1, 3, dot, comma, 1}, u"1,000.00"},
      {u"1023999", {0, 1, 3, dot, comma, 1}, u"1,023,999"},
      {u"0.5", {2, 0, 3, dot, comma, 1}, u".50"},
      {u"0.5", {2, 1, 3, dot, comma, 1}, u"0.50"},
      {u"123456789", {0, 1, 32, dot, comma, 1}, u"12,34,56,789"},
      {u"123456789", {0, 1, 30, dot, comma, 1}, u"123456,789"},
      {u"123456789", {0, 1, 0, dot, comma, 1}, u"123456789"},
      {u"1234.5", {1, 1, 3, comma, space, 1}, u"1 234,5"},
      {u"-1.1", {1, 1, 3, dot, comma, 0}, u"(1.1)"},
      {u"-1.1", {1, 1, 3, dot, comma, 2}, u"- 1.1"},
      {u"-1.1", {1, 1, 3, dot, comma, 3}, u"1.1-"},
      {u"-1.1", {1, 1, 3, dot, comma, 4}, u"1.1 -"},
      {u"-0.001", {2, 1, 3, dot, comma, 1}, u"0.00"},
      {u"5", {2, 1, 3, dot, comma, 1}, u"5.00"},
  };
  for (const Case& c : cases) {
    char16_t buf[64];
    ASSERT_GT(GetNumberFormatW(LOCALE_USER_DEFAULT, 0, c.value, &c.fmt, buf, 64), 0) << CString(c.value);
    EXPECT_EQ(std::u16string(buf), c.expected) << CString(c.value);
  }
  char16_t buf[4];
  for (const char16_t* bad : {u"", u"1.2.3", u"12a", u"+1", u"1,000"}) {
    EXPECT_EQ(GetNumberFormatW(LOCALE_USER_DEFAULT, 0, bad, nullptr, buf, 4), 0) << CString(bad);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  // Too small a buffer, and the size query.
  EXPECT_EQ(GetNumberFormatW(LOCALE_USER_DEFAULT, 0, u"1234", nullptr, buf, 4), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(GetNumberFormatW(LOCALE_USER_DEFAULT, 0, u"1234", nullptr, nullptr, 0), 9);  // "1,234.00"
  {
    kel::test::ScopedUserLocale german(kel::test::GermanLocale());
    char16_t out[32];
    ASSERT_GT(GetNumberFormatW(LOCALE_USER_DEFAULT, 0, u"-1234.5", nullptr, out, 32), 0);
    EXPECT_EQ(std::u16string(out), u"-1.234,50");
  }
}

TEST(Locale, DateAndTimePictures) {
  SYSTEMTIME st = St(2010, 7, 4, 9, 5, 7);
  EXPECT_EQ(DateText(st, nullptr), u"7/4/2010");
  EXPECT_EQ(DateText(st, nullptr, LOCALE_USER_DEFAULT, DATE_LONGDATE), u"Sunday, July 4, 2010");
  EXPECT_EQ(DateText(st, u"d dd ddd dddd M MM MMM MMMM y yy yyyy"),
            u"4 04 Sun Sunday 7 07 Jul July 10 10 2010");
  EXPECT_EQ(DateText(st, u"'Day' d 'o''clock' h"), u"Day 4 o'clock h");
  EXPECT_EQ(TimeText(st, nullptr), u"9:05:07 AM");
  EXPECT_EQ(TimeText(st, nullptr, TIME_NOSECONDS), u"9:05 AM");
  EXPECT_EQ(TimeText(St(2010, 7, 4, 0, 30), nullptr, TIME_NOSECONDS), u"12:30 AM");
  EXPECT_EQ(TimeText(St(2010, 7, 4, 23, 30), u"hh:mm:ss t"), u"11:30:00 P");
  EXPECT_EQ(TimeText(St(2010, 7, 4, 23, 30), nullptr, TIME_FORCE24HOURFORMAT | TIME_NOTIMEMARKER), u"23:30:00");
  // Locale 29: the ISO form.
  EXPECT_EQ(DateText(st, nullptr, 29), u"2010-07-04");
  EXPECT_EQ(TimeText(st, nullptr, 0, 29), u"09:05:07");
  SYSTEMTIME bad = St(2010, 13, 1);
  char16_t buf[32];
  EXPECT_EQ(GetDateFormatW(LOCALE_USER_DEFAULT, 0, &bad, nullptr, buf, 32), 0);
  EXPECT_EQ(GetDateFormatW(0x1234, 0, &st, nullptr, buf, 32), 0);

  char16_t info[16];
  ASSERT_GT(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ITLZERO, info, 16), 0);
  EXPECT_EQ(std::u16string(info), u"0");
  ASSERT_GT(GetLocaleInfoW(29, LOCALE_ITLZERO, info, 16), 0);
  EXPECT_EQ(std::u16string(info), u"1");
  ASSERT_GT(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SGROUPING, info, 16), 0);
  EXPECT_EQ(std::u16string(info), u"3;0");
  ASSERT_GT(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDAYNAME1 + 6, info, 16), 0);
  EXPECT_EQ(std::u16string(info), u"Sunday");
}

TEST(Locale, OleDateTextBothWays) {
  EXPECT_EQ(kel::FormatOleDate(40360.5, LOCALE_USER_DEFAULT, 0), u"7/1/2010 12:00:00 PM");
  EXPECT_EQ(kel::FormatOleDate(40360.0, LOCALE_USER_DEFAULT, 0), u"7/1/2010");
  EXPECT_EQ(kel::FormatOleDate(0.25, LOCALE_USER_DEFAULT, 0), u"6:00:00 AM");
  EXPECT_EQ(kel::FormatOleDate(40360.5, 29, VAR_DATEVALUEONLY), u"2010-07-01");
  EXPECT_EQ(kel::FormatOleDate(40360.0, 29, VAR_TIMEVALUEONLY), u"00:00:00");

  struct Case {
    const char16_t* text;
    LCID lcid;
    double expected;  // < 0: not a date
  };
  const double july1noon = 40360.5;
  const Case cases[] = {
      {u"2010-07-01 12:00:00", 29, july1noon},
      {u"2010-07-01T12:00:00", 29, july1noon},
      {u"2010-07-01", 29, 40360.0},
      {u"7/1/2010 12:00:00 PM", LOCALE_USER_DEFAULT, july1noon},
      {u"7/1/2010 12:00 AM", LOCALE_USER_DEFAULT, 40360.0},
      {u"July 1, 2010 1:30 pm", LOCALE_USER_DEFAULT, 40360.0 + 13.5 / 24},
      {u"Thursday, July 1, 2010", LOCALE_USER_DEFAULT, 40360.0},
      {u"1 Jul 2010", LOCALE_USER_DEFAULT, 40360.0},
      {u"2010-07-01 12:00", LOCALE_USER_DEFAULT, july1noon},
      {u"7/1/10", LOCALE_USER_DEFAULT, 40360.0},
      {u"7/1/99", LOCALE_USER_DEFAULT, 36342.0},
      {u"18:00", LOCALE_USER_DEFAULT, 0.75},
      {u"2/30/2010", LOCALE_USER_DEFAULT, -1},
      {u"13/1/2010", LOCALE_USER_DEFAULT, -1},
      {u"25:00", LOCALE_USER_DEFAULT, -1},
      {u"13:00 PM", LOCALE_USER_DEFAULT, -1},
      {u"hello", LOCALE_USER_DEFAULT, -1},
      {u"", LOCALE_USER_DEFAULT, -1},
      {u"7", LOCALE_USER_DEFAULT, -1},
  };
  for (const Case& c : cases) {
    double d = -99;
    bool ok = kel::ParseOleDate(c.text, c.lcid, &d);
    if (c.expected < 0) {
      EXPECT_FALSE(ok) << CString(c.text);
    } else {
      ASSERT_TRUE(ok) << CString(c.text);
      EXPECT_NEAR(d, c.expected, 1e-9) << CString(c.text);
    }
  }
  kel::test::ScopedUserLocale german(kel::test::GermanLocale());
  double d = 0;
  ASSERT_TRUE(kel::ParseOleDate(u"1.7.2010 12:00:00", LOCALE_USER_DEFAULT, &d));
  EXPECT_NEAR(d, july1noon, 1e-9);
  ASSERT_TRUE(kel::ParseOleDate(u"1. Juli 2010", LOCALE_USER_DEFAULT, &d));
  EXPECT_NEAR(d, 40360.0, 1e-9);
  EXPECT_EQ(kel::FormatOleDate(july1noon, LOCALE_USER_DEFAULT, 0), u"01.07.2010 12:00:00");
}
