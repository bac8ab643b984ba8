// The user's locale for dates, times and numbers, as the system's code asks for it
// (GetLocaleInfo, GetDateFormat, GetTimeFormat, GetNumberFormat and the OLE date text
// conversions). The user locale is injectable: it starts as an English (US) locale and
// tests pin their own with kel::SetUserLocale.
//
// Locale identifiers understood: LOCALE_USER_DEFAULT, LOCALE_SYSTEM_DEFAULT and the user
// locale's own id (the user locale), 0x0409 (English, US, fixed), and 29 (the fixed locale
// whose short date is yyyy-MM-dd and time HH:mm:ss: the system's ISO text form). Any other
// id fails with ERROR_INVALID_PARAMETER.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/time/Clock.h"
#include "platform/win/WinTypes.h"

typedef DWORD LCID;
typedef DWORD LCTYPE;

#define LOCALE_USER_DEFAULT 0x0400u
#define LOCALE_SYSTEM_DEFAULT 0x0800u
#define LOCALE_NOUSEROVERRIDE 0x80000000u

#define LOCALE_IDIGITS 0x00000011u
#define LOCALE_ILZERO 0x00000012u
#define LOCALE_SDECIMAL 0x0000000Eu
#define LOCALE_STHOUSAND 0x0000000Fu
#define LOCALE_SGROUPING 0x00000010u
#define LOCALE_INEGNUMBER 0x00001010u
#define LOCALE_SDATE 0x0000001Du
#define LOCALE_STIME 0x0000001Eu
#define LOCALE_SSHORTDATE 0x0000001Fu
#define LOCALE_SLONGDATE 0x00000020u
#define LOCALE_STIMEFORMAT 0x00001003u
#define LOCALE_ITLZERO 0x00000025u
#define LOCALE_S1159 0x00000028u
#define LOCALE_S2359 0x00000029u
#define LOCALE_SDAYNAME1 0x0000002Au        // Monday; ..7 = Sunday
#define LOCALE_SABBREVDAYNAME1 0x00000031u  // Monday; ..7 = Sunday
#define LOCALE_SMONTHNAME1 0x00000038u
#define LOCALE_SABBREVMONTHNAME1 0x00000044u

#define DATE_SHORTDATE 0x00000001u
#define DATE_LONGDATE 0x00000002u
#define TIME_NOMINUTESORSECONDS 0x00000001u
#define TIME_NOSECONDS 0x00000002u
#define TIME_NOTIMEMARKER 0x00000004u
#define TIME_FORCE24HOURFORMAT 0x00000008u

#ifndef VAR_TIMEVALUEONLY
#define VAR_TIMEVALUEONLY 0x00000001u
#endif
#ifndef VAR_DATEVALUEONLY
#define VAR_DATEVALUEONLY 0x00000002u
#endif

struct NUMBERFMTW {
  UINT NumDigits;
  UINT LeadingZero;
  UINT Grouping;  // digits per group, most significant digit first: 3 = 3;0, 32 = 3;2;0
  LPWSTR lpDecimalSep;
  LPWSTR lpThousandSep;
  UINT NegativeOrder;  // 0 (1.1), 1 -1.1, 2 - 1.1, 3 1.1-, 4 1.1 -
};

LCID GetUserDefaultLCID();
// Each returns the number of characters written including the terminating zero (or, with
// a size of 0, the size needed); 0 on failure with GetLastError set
// (ERROR_INVALID_PARAMETER, ERROR_INSUFFICIENT_BUFFER).
int GetLocaleInfoW(LCID lcid, LCTYPE type, LPWSTR data, int cch);
int GetNumberFormatW(LCID lcid, DWORD flags, LPCWSTR value, const NUMBERFMTW* format, LPWSTR out, int cch);
// A null time means now; a null format means the locale's short (or with DATE_LONGDATE
// long) date, or its time format.
int GetDateFormatW(LCID lcid, DWORD flags, const SYSTEMTIME* st, LPCWSTR format, LPWSTR out, int cch);
int GetTimeFormatW(LCID lcid, DWORD flags, const SYSTEMTIME* st, LPCWSTR format, LPWSTR out, int cch);

namespace kel {

struct LocaleData {
  LCID lcid = 0x0409;
  std::u16string shortDate = u"M/d/yyyy";
  std::u16string longDate = u"dddd, MMMM d, yyyy";
  // The time format; a two-letter hour element (hh, HH) means times show leading zeros
  // (LOCALE_ITLZERO).
  std::u16string timeFormat = u"h:mm:ss tt";
  std::u16string dateSeparator = u"/";
  std::u16string timeSeparator = u":";
  std::u16string am = u"AM";
  std::u16string pm = u"PM";
  std::u16string decimalSeparator = u".";
  std::u16string thousandSeparator = u",";
  std::u16string grouping = u"3;0";
  int digits = 2;
  bool leadingZero = true;
  int negativeOrder = 1;
  // Monday first, as LOCALE_SDAYNAME1..7.
  std::array<std::u16string, 7> dayNames{u"Monday", u"Tuesday", u"Wednesday", u"Thursday",
                                         u"Friday", u"Saturday", u"Sunday"};
  std::array<std::u16string, 7> abbrevDayNames{u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat", u"Sun"};
  std::array<std::u16string, 12> monthNames{u"January", u"February", u"March",     u"April",
                                            u"May",     u"June",     u"July",      u"August",
                                            u"September", u"October", u"November", u"December"};
  std::array<std::u16string, 12> abbrevMonthNames{u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                                  u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
};

// English (US): the default user locale.
LocaleData EnglishUsLocale();
// The fixed locale 29 used for the ISO text form.
const LocaleData& IsoLocale();

LocaleData UserLocale();
void SetUserLocale(const LocaleData& locale);
void ResetUserLocale();
// Changes whenever the user locale is set, so that callers may cache formats built from it.
unsigned UserLocaleGeneration();

// The locale data of an id; false for an unknown id.
bool LocaleForId(LCID lcid, LocaleData* out);

// An OLE date as text in a locale, as the variant date conversion writes it: with
// VAR_DATEVALUEONLY the short date, with VAR_TIMEVALUEONLY the time with seconds, else the
// date (left out when its whole part is 0) and the time (left out at midnight). Empty when
// the date cannot be converted or the locale is unknown.
std::u16string FormatOleDate(double date, LCID lcid, DWORD flags);
// Parses a date and/or time text as the locale writes it (day, month and year in the
// order of its short date, month names, 12/24-hour times with AM/PM; a four-digit first
// number is a year, as in the ISO form). False when the text is no date.
bool ParseOleDate(std::u16string_view text, LCID lcid, double* date);

}  // namespace kel
