/*
 * Converts between OLE dates, calendar parts, locale or ISO text and typed times of day. Calendar
 * questions go through SplitDate, which cuts a date into a whole day number and a second of that
 * day; the kel helpers count days from 1970, so the epoch offset is added or removed around them.
 * The date formatters write into the object's one string, m_str, so a second call on the same
 * object overwrites the text the first one returned. CTime works apart from this on plain hours
 * and minutes, and its arithmetic stops at the ends of the day.
 */
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/StringRes.h"

#include <cmath>
#include <vector>

#include "platform/text/Codec.h"

namespace {

// In days, so a little under a millisecond: the formatters treat anything smaller as nothing, and
// the month and week methods add it before splitting a date.
constexpr double kNoDate = 1e-8;

// OLE day number (days since 1899-12-30) of a date, and its seconds within the day.
bool SplitDate(double date, int64_t* day, int* secondOfDay) {
  int64_t secs;
  if (!kel::OleToSeconds(date, &secs)) return false;
  // Division truncates toward zero, so a negative remainder needs one day less to keep the second
  // within 0 to 86399. For secs = -1 the quotient 0 becomes day -1, and the second is -1 + 86400 =
  // 86399.
  int64_t d = secs / 86400 - (secs % 86400 < 0 ? 1 : 0);
  *day = d + static_cast<int64_t>(kel::kOleUnixEpoch);
  *secondOfDay = static_cast<int>(secs - d * 86400);
  return true;
}

int64_t OleDayOf(int year, int month, int day) {
  return kel::DaysFromCivil(year, month, day) + static_cast<int64_t>(kel::kOleUnixEpoch);
}

void CivilOfOleDay(int64_t oleDay, int* y, int* m, int* d) {
  kel::CivilFromDays(oleDay - static_cast<int64_t>(kel::kOleUnixEpoch), y, m, d);
}

// A null picture leaves the layout to the locale and the flags. A date that cannot be converted,
// or a text that does not fit the buffer, gives an empty string.
std::u16string FormatWithPicture(double date, bool time, DWORD flags, const char16_t* picture) {
  SYSTEMTIME st;
  if (!VariantTimeToSystemTime(date, &st)) return std::u16string();
  char16_t buf[256];
  int n = time ? GetTimeFormatW(LOCALE_USER_DEFAULT, flags, &st, picture, buf, 256)
               : GetDateFormatW(LOCALE_USER_DEFAULT, flags, &st, picture, buf, 256);
  return n > 0 ? std::u16string(buf) : std::u16string();
}


// The C runtime's _wtoi: leading blanks, a sign, the leading digits; 0 without digits.
int LeadingInt(std::u16string_view s) {
  size_t i = 0;
  while (i < s.size() && kel::IsSpace(s[i])) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) neg = s[i++] == u'-';
  long long v = 0;
  while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') {
    v = v * 10 + (s[i++] - u'0');
    // Held at the limit inside the loop, so that a long run of digits cannot overflow v:
    // "99999999999" gives 2147483647.
    if (v > 0x7FFFFFFF) v = 0x7FFFFFFF;
  }
  return static_cast<int>(neg ? -v : v);
}

// Whether a trimmed text has the form of a time: hours, or hours, ":" and minutes, each
// of one or two digits, followed at most by a duration in parentheses (an entry of an
// end time list, "9:30 (30 mins)"). "9:008:00", what typing before a time that was not
// selected leaves, is no time.
bool HasTimeForm(std::u16string_view s) {
  // Moves i past a run of digits and reports whether the run had one or two. In "9:008:00" the run
  // after the colon is "008", three digits, so the text is refused.
  auto digits = [&](size_t& i) {
    const size_t from = i;
    while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') ++i;
    return i > from && i - from <= 2;
  };
  size_t i = 0;
  if (!digits(i)) return false;
  if (i < s.size() && s[i] == u':') {
    ++i;
    if (!digits(i)) return false;
  }
  while (i < s.size() && kel::IsSpace(s[i])) ++i;
  if (i == s.size()) return true;
  return s[i] == u'(' && s.back() == u')';
}

}  // namespace

bool IsValidDate(double date) { return date > 25569.0 && date < 50406.0; }

// ---- CDateTime ------------------------------------------------------------------------

CDateTime::CDateTime() : m_dt(kel::OleNowLocal()) {}

CDateTime::CDateTime(double date) : m_dt(date) {}

CDateTime::CDateTime(long seconds) {
  // Negative seconds are not converted and leave m_dt at its initial 0.
  if (seconds >= 0) m_dt = kel::SecondsToOle(kel::UtcToLocalSeconds(seconds));
}

CDateTime::CDateTime(const SYSTEMTIME& st) { *this = st; }

CDateTime::CDateTime(const FILETIME& ft) { *this = ft; }

CDateTime::CDateTime(const char16_t* text) {
  double d;
  if (text && kel::ParseOleDate(text, LOCALE_USER_DEFAULT, &d)) m_dt = d;
}

CDateTime& CDateTime::operator=(double date) {
  m_dt = date;
  return *this;
}

CDateTime& CDateTime::operator=(const SYSTEMTIME& st) {
  double d = 0;
  m_dt = SystemTimeToVariantTime(&st, &d) ? d : 0;
  return *this;
}

CDateTime& CDateTime::operator=(const FILETIME& ft) {
  SYSTEMTIME st;
  double d = 0;
  m_dt = FileTimeToSystemTime(&ft, &st) && SystemTimeToVariantTime(&st, &d) ? d : 0;
  return *this;
}

CDateTime& CDateTime::operator=(const CDateTime& other) {
  m_dt = other.m_dt;
  return *this;
}

CDateTime& CDateTime::operator-(const CDateTime& other) {
  m_dt -= other.m_dt;
  return *this;
}

CDateTime::operator SYSTEMTIME*() const {
  // One structure per thread serves all CDateTime objects, so two conversions within one
  // expression yield the same pointer.
  thread_local SYSTEMTIME st;
  if (!VariantTimeToSystemTime(m_dt, &st)) st = SYSTEMTIME{};
  return &st;
}

CDateTime::operator FILETIME*() const {
  thread_local FILETIME ft;
  SYSTEMTIME st;
  if (!VariantTimeToSystemTime(m_dt, &st) || !SystemTimeToFileTime(&st, &ft)) ft = FILETIME{};
  return &ft;
}

int CDateTime::GetDay() const {
  int64_t day;
  int sec;
  if (!SplitDate(m_dt, &day, &sec)) return 0;
  int weekday = kel::WeekdayFromDays(day - static_cast<int64_t>(kel::kOleUnixEpoch));  // 0 Sunday
  // Adding 6 modulo 7 moves the week's start from Sunday to Monday: Monday 1 becomes bit 0 (value
  // 1), Sunday 0 becomes bit 6 (value 64).
  return 1 << ((weekday + 6) % 7);
}

int CDateTime::GetHours() const {
  int64_t day;
  int sec;
  return SplitDate(m_dt, &day, &sec) ? sec / 3600 : 0;
}

int CDateTime::GetMinutes() const {
  int64_t day;
  int sec;
  return SplitDate(m_dt, &day, &sec) ? sec / 60 % 60 : 0;
}

long CDateTime::GetMonthBegDay() const {
  int64_t day;
  int sec, y, m, d;
  if (!SplitDate(m_dt + kNoDate, &day, &sec)) return 0;
  CivilOfOleDay(day, &y, &m, &d);
  return static_cast<long>(OleDayOf(y, m, 1));
}

long CDateTime::GetMonthEndDay() const {
  int64_t day;
  int sec, y, m, d;
  if (!SplitDate(m_dt + kNoDate, &day, &sec)) return 0;
  CivilOfOleDay(day, &y, &m, &d);
  return static_cast<long>(OleDayOf(y, m, kel::DaysInMonth(y, m)));
}

long CDateTime::GetWeekBegDay() const {
  int64_t day;
  int sec;
  if (!SplitDate(m_dt + kNoDate, &day, &sec)) return 0;
  int weekday = kel::WeekdayFromDays(day - static_cast<int64_t>(kel::kOleUnixEpoch));
  // (weekday + 6) % 7 is the number of days since Monday: 3 for a Thursday (4), 6 for a Sunday
  // (0), which therefore belongs to the week that began six days earlier.
  return static_cast<long>(day - (weekday + 6) % 7);
}

long CDateTime::GetWeekEndDay() const {
  int64_t day;
  int sec;
  if (!SplitDate(m_dt + kNoDate, &day, &sec)) return 0;
  int weekday = kel::WeekdayFromDays(day - static_cast<int64_t>(kel::kOleUnixEpoch));
  // Days left until Sunday: 6 for a Monday (1). The modulo keeps a Sunday (0) on its own day
  // instead of moving it a week on.
  return static_cast<long>(day + (7 - weekday) % 7);
}

long CDateTime::GetWorkWeekEndDay() const { return GetWeekEndDay() - 2; }

const CString& CDateTime::FormatDate() const {
  m_str = m_dt < kNoDate ? CString() : CString(kel::FormatOleDate(m_dt, LOCALE_USER_DEFAULT, VAR_DATEVALUEONLY));
  return m_str;
}

const CString& CDateTime::FormatLongDate() const {
  m_str = m_dt <= 0 ? CString() : CString(FormatWithPicture(m_dt, false, DATE_LONGDATE, nullptr));
  return m_str;
}

const CString& CDateTime::FormatTime() const {
  m_str = m_dt == 0 ? CString() : CString(kel::FormatOleDate(m_dt, LOCALE_USER_DEFAULT, VAR_TIMEVALUEONLY));
  return m_str;
}

const CString& CDateTime::FormatTimeWithoutSec() const {
  // Unlike FormatTime there is no test for 0, so the date 0 is written as midnight. Format
  // therefore gives an empty text for it, while FormatWithoutSec gives a time.
  m_str = FormatWithPicture(m_dt, true, TIME_NOSECONDS, nullptr);
  return m_str;
}

namespace {

// "date time", or the one of them that is not empty.
CString JoinDateTime(CString date, const CString& time) {
  if (!time.IsEmpty()) {
    if (!date.IsEmpty()) date += u' ';
    date += time;
  }
  return date;
}

}  // namespace

const CString& CDateTime::Format() const {
  // Must be a copy: FormatDate returns a reference to m_str, which FormatTime overwrites on the
  // next line.
  CString date = FormatDate();
  m_str = JoinDateTime(date, FormatTime());
  return m_str;
}

const CString& CDateTime::FormatWithoutSec() const {
  CString date = FormatDate();
  m_str = JoinDateTime(date, FormatTimeWithoutSec());
  return m_str;
}

const CString& CDateTime::FormatDuration() const {
  thread_local CString result;
  double days = std::trunc(m_dt);
  if (days <= 0) {
    // Less than one day: the value is written as a time of day alone, with no day text.
    result = FormatTimeWithoutSec();
    return result;
  }
  // Line 5 of string 2182 is the text for one day, line 4 for more days.
  CStringResArray lines(2182, false);
  CString format = lines[days == 1 ? 5 : 4];
  result.Format(format, static_cast<int>(days));
  double fraction = m_dt - days;
  if (fraction >= kNoDate) {
    result += u' ';
    result += CDateTime(fraction).FormatTimeWithoutSec();
  }
  return result;
}

namespace {

// A name of the user's locale, formatted from a day of January 2003 with a picture.
CString NameFrom2003(int month, int day, const char16_t* picture) {
  SYSTEMTIME st{};
  st.wYear = 2003;
  st.wMonth = static_cast<WORD>(month);
  st.wDay = static_cast<WORD>(day);
  char16_t buf[128];
  return GetDateFormatW(LOCALE_USER_DEFAULT, 0, &st, picture, buf, 128) > 0 ? CString(buf) : CString();
}

}  // namespace

CString CDateTime::GetDayWeekName(int day, bool shortName) {
  if (day < 1 || day > 7) return CString();
  // Day 1 gives 6 January, a Monday, and day 7 gives 12 January, the Sunday of the same week.
  return NameFrom2003(1, 5 + day, shortName ? u"ddd" : u"dddd");  // 2003-01-06 was a Monday
}

CString CDateTime::GetMonthName(int month, bool shortName) {
  if (month < 1 || month > 12) return CString();
  return NameFrom2003(month, 1, shortName ? u"MMM" : u"MMMM");
}

// ---- CDateTimeISO ----------------------------------------------------------------------

double CDateTimeISO::m_dtBias = 0;
double CDateTimeISO::m_dtDaylightBias = 0;

namespace {

// The digits of text[at, at + count), or -1 when one of them is no digit.
int DigitsAt(const char16_t* text, int at, int count) {
  int value = 0;
  for (int i = at; i < at + count; ++i) {
    if (text[i] < u'0' || text[i] > u'9') return -1;
    value = value * 10 + (text[i] - u'0');
  }
  return value;
}

// "yyyy-MM-dd HH:mm:ss" with fields in range, read straight: the form every change
// record's dates travel in. Anything else is left to the locale's parser, which gives
// the same value for this form.
bool ParseIsoQuick(const char16_t* text, double* date) {
  // Proves that 19 characters are there before any fixed position is read; text[19] is then at
  // worst the terminator. Any further character makes the text too long for this form.
  for (int i = 0; i < 19; ++i)
    if (!text[i]) return false;
  if (text[19] || text[4] != u'-' || text[7] != u'-' || text[10] != u' ' || text[13] != u':' || text[16] != u':')
    return false;
  const int year = DigitsAt(text, 0, 4), month = DigitsAt(text, 5, 2), day = DigitsAt(text, 8, 2);
  const int hour = DigitsAt(text, 11, 2), minute = DigitsAt(text, 14, 2), second = DigitsAt(text, 17, 2);
  // The month is tested before DaysInMonth is asked about it. A field with a non-digit arrives as
  // -1 and fails its lower bound, so it needs no test of its own.
  if (year < 1000 || month < 1 || month > 12 || day < 1 || day > kel::DaysInMonth(year, month) || hour < 0 ||
      hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
    return false;
  *date = kel::SecondsToOle(kel::DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second);
  return true;
}

// Fills from the right, so short values get leading zeros: 7 in two places gives "07". Digits
// beyond count would be dropped, which is why FormatISO first checks that the year has four.
void PutDigits(char16_t* out, int value, int count) {
  for (int i = count - 1; i >= 0; --i) {
    out[i] = static_cast<char16_t>(u'0' + value % 10);
    value /= 10;
  }
}

}  // namespace

// The base is given 0.0 explicitly because its default constructor would take the current time. A
// null or unreadable text thus leaves the date 0.
CDateTimeISO::CDateTimeISO(const char16_t* isoText) : CDateTime(0.0) {
  double d;
  if (isoText && (ParseIsoQuick(isoText, &d) || kel::ParseOleDate(isoText, ISOID, &d))) m_dt = d;
}

const CString& CDateTimeISO::FormatISO() const {
  if (m_dt == 0) {
    m_str.Empty();
    return m_str;
  }
  // Years of four digits written straight, from the same rounding to the second as
  // the locale's formatting; others (and no date at all) go through the locale.
  SYSTEMTIME st;
  if (VariantTimeToSystemTime(m_dt, &st) && st.wYear >= 1000 && st.wYear <= 9999) {
    char16_t text[19] = {0, 0, 0, 0, u'-', 0, 0, u'-', 0, 0, u' ', 0, 0, u':', 0, 0, u':', 0, 0};
    PutDigits(text, st.wYear, 4);
    PutDigits(text + 5, st.wMonth, 2);
    PutDigits(text + 8, st.wDay, 2);
    PutDigits(text + 11, st.wHour, 2);
    PutDigits(text + 14, st.wMinute, 2);
    PutDigits(text + 17, st.wSecond, 2);
    // The array has no terminating zero, so the length has to be passed along.
    m_str = CString(std::u16string_view(text, 19));
    return m_str;
  }
  // Reached for years below 1000 and for values that have no SYSTEMTIME. Either part can come back
  // empty: a missing time is written as midnight, a missing date leaves the time alone.
  CString date(kel::FormatOleDate(m_dt, ISOID, VAR_DATEVALUEONLY));
  CString time(kel::FormatOleDate(m_dt, ISOID, VAR_TIMEVALUEONLY));
  if (time.IsEmpty())
    m_str = date + u" 00:00:00";
  else if (date.IsEmpty())
    m_str = time;
  else
    m_str = date + u' ' + time;
  return m_str;
}

void CDateTimeISO::ConvertToUTC() {
  int64_t local;
  if (!IsValidDate(m_dt) || !kel::OleToSeconds(m_dt, &local)) return;
  // The offset of the zone at that local time, by the tz rules of that date.
  int64_t utc = kel::LocalToUtcSeconds(local);
  // Shifts the value by the difference instead of storing the converted seconds, so a fraction
  // below one second survives. Where local time is two hours ahead of UTC, 7200 / 86400 = 0.0833
  // days are taken off.
  m_dt -= static_cast<double>(local - utc) / 86400.0;
}

void CDateTimeISO::ConvertToLocal() {
  int64_t utc;
  if (!IsValidDate(m_dt) || !kel::OleToSeconds(m_dt, &utc)) return;
  // The offset is looked up by the UTC moment and counts seconds ahead of UTC, so here it is
  // added.
  m_dt += static_cast<double>(kel::UtcOffsetAt(utc)) / 86400.0;
}

CString CDateTimeISO::ToUTC(double localDate) {
  CDateTimeISO dt(localDate);
  dt.ConvertToUTC();
  return dt.FormatISO();
}

// A text that cannot be parsed gives 0, which ConvertToLocal passes over, so the result is 0 as
// well.
double CDateTimeISO::ToLocal(const char16_t* isoText) {
  CDateTimeISO dt(isoText);
  dt.ConvertToLocal();
  return dt;
}

CDateTime CDateTimeISO::ToLocalDT(const char16_t* isoText) { return CDateTime(ToLocal(isoText)); }

void CDateTimeISO::InitBias() {
  int standard, daylight;
  // Both offsets are seconds ahead of UTC, while a bias is the reverse, in days. Offsets of 3600
  // and 7200 give -60 / 1440 = -0.0417 for the standard bias and the same for the daylight bias,
  // which holds only the extra hour.
  kel::ZoneOffsetsOfYear(kel::UtcNowMicros() / 1000000, &standard, &daylight);
  m_dtBias = -standard / 60.0 / 1440.0;
  m_dtDaylightBias = -(daylight - standard) / 60.0 / 1440.0;
}

long CDateTimeISO::GetCurrentDaylightBias() { return -kel::UtcOffsetAt(kel::UtcNowMicros() / 1000000) / 60; }

bool CDateTimeISO::IsWinterTime(double localDate) {
  int64_t local;
  if (!kel::OleToSeconds(localDate, &local)) return true;
  bool dst = false;
  // Called only for the flag it sets; the converted seconds are not used. A date that cannot be
  // converted has already counted as winter time above.
  kel::LocalToUtcSeconds(local, &dst);
  return !dst;
}

// ---- CTime ----------------------------------------------------------------------------

CTime::CTime() { LoadFormat(); }

// The numbers are taken unchecked and the time counts as valid; Check tests them against a range
// of hours.
CTime::CTime(int hours, int minutes) : m_empty(false), m_hours(hours), m_minutes(minutes) { LoadFormat(); }

CTime::CTime(int hours) : CTime(hours, 0) {}

CTime::CTime(const CTime& other) { *this = other; }

// An invalid source passes on its text but not its hours and minutes, so the target keeps the
// numbers it had. m_allowEmpty is not copied either: an assigned object keeps its own setting, a
// new copy starts with true.
CTime& CTime::operator=(const CTime& other) {
  if (this == &other) return *this;
  m_empty = other.m_empty;
  m_text = other.m_text;
  m_format = other.m_format;
  if (other.m_valid) {
    m_hours = other.m_hours;
    m_minutes = other.m_minutes;
    m_valid = true;
  } else {
    m_valid = false;
  }
  return *this;
}

CTime& CTime::operator=(int hours) {
  m_hours = hours;
  m_minutes = 0;
  m_valid = true;
  m_empty = false;
  return *this;
}

void CTime::LoadFormat() { m_format = CLocaleInfo().IsTimeLeadingZero() ? u"%02d:%02d" : u"%d:%02d"; }

// The result says nothing about the text, so callers have to ask IsValid. The trimmed text is kept
// because StrRep shows it again when it is no valid time.
bool CTime::FromStr(const char16_t* text) {
  m_text = text;
  m_text.Trim();
  if (m_text.IsEmpty()) {
    m_empty = true;
    // An empty field is valid only where AllowEmpty permits it. Hours and minutes keep their old
    // values, but the conversion to double gives 0 while m_empty is set.
    m_valid = m_allowEmpty;
    return true;
  }
  m_empty = false;
  int colon = m_text.Find(u':');
  if (colon >= 0) {
    CString h = m_text.Left(colon), m = m_text.Mid(colon + 1);
    // Midnight is accepted only in exactly this spelling. LeadingInt also returns 0 for text
    // without digits, so the test below refuses any other zero time, "0:00" included.
    if (h == u"00" && m == u"00") {
      m_hours = m_minutes = 0;
      m_valid = true;
      return true;
    }
    m_hours = LeadingInt(h.View());
    m_minutes = LeadingInt(m.View());
  } else {
    m_hours = LeadingInt(m_text.View());
    m_minutes = 0;
  }
  // HasTimeForm catches what LeadingInt reads past: "7x30" yields 7 hours, yet it is not a time.
  m_valid = m_hours >= 0 && m_hours <= 23 && m_minutes >= 0 && m_minutes < 60 && (m_hours != 0 || m_minutes != 0) &&
            HasTimeForm(m_text.View());
  return true;
}

const CString& CTime::StrRep() const {
  if (!m_valid || m_empty)
    m_display = m_text;
  else
    m_display.Format(m_format, m_hours, m_minutes);
  return m_display;
}

CString CTime::StrHours() const {
  CString s;
  s.Format(u"%d", m_hours);
  return s;
}

CString CTime::StrMins() const {
  CString s;
  s.Format(u"%d", m_minutes);
  return s;
}

CString CTime::StrRepWithDuring(const CTime& start, bool withDuration) const {
  CString text = StrRep();
  if (!withDuration || !start.m_valid || !m_valid || m_empty) return text;
  // The subtraction gives the duration as a time: 10:30 less 9:00 is 1:30, written as " (1 h 30
  // mins)". A part that is zero is left out.
  CTime diff = *this - start;
  text += u" (";
  if (diff.m_hours) text.AppendFormat(u"%d h", diff.m_hours);
  if (diff.m_hours && diff.m_minutes) text += u" ";
  if (diff.m_minutes) text.AppendFormat(u"%d mins", diff.m_minutes);
  text += u")";
  return text;
}

bool CTime::Check(int firstHour, int lastHour) {
  if (m_empty)
    m_valid = m_allowEmpty;
  else
    m_valid = m_hours >= firstHour && (m_hours < lastHour || (m_hours == lastHour && m_minutes == 0)) &&
              m_minutes >= 0 && m_minutes < 60;
  return m_valid;
}

void CTime::AllowEmpty(bool allow) {
  m_allowEmpty = allow;
  if (m_empty) m_valid = allow;
}

void CTime::SetEmpty(bool empty) {
  m_empty = empty;
  // Clearing the empty mark leaves m_valid as it was; only setting it decides validity anew.
  if (empty) m_valid = m_allowEmpty;
}

bool CTime::IsLimitTime() const { return (m_hours == 23 && m_minutes == 59) || (m_hours == 24 && m_minutes == 0); }

// Holds a time within one day: anything before midnight becomes 0:00 and anything from 24:00 on
// becomes 23:59. Nothing wraps into the next day.
void CTime::Layout() {
  if (m_hours < 0) {
    m_hours = 0;
    m_minutes = 0;
  } else if (m_hours > 23) {
    m_hours = 23;
    m_minutes = 59;
  }
}

// The fraction of a day, as in an OLE date, so it can be added to a whole day: 6:30 is 0.25 +
// 0.0208 = 0.2708.
CTime::operator double() const { return m_empty ? 0.0 : m_hours / 24.0 + m_minutes / 1440.0; }

CTime& CTime::operator+=(int minutes) {
  m_minutes += minutes;
  m_hours += m_minutes / 60;
  m_minutes %= 60;
  // The remainder keeps the sign of the minutes, so a negative one borrows an hour. 9:10 less 30
  // gives -20 minutes, which becomes 40 with the hour down to 8: 8:40.
  if (m_minutes < 0) {
    m_minutes += 60;
    --m_hours;
  }
  Layout();
  return *this;
}

CTime& CTime::operator-=(int minutes) { return *this += -minutes; }

CTime operator+(const CTime& a, const CTime& b) {
  CTime r(a);
  r += b.m_hours * 60 + b.m_minutes;
  return r;
}

CTime operator-(const CTime& a, const CTime& b) {
  CTime r(a);
  // Goes through Layout like every sum, so subtracting a later time gives 0:00, not a negative
  // one.
  r -= b.m_hours * 60 + b.m_minutes;
  return r;
}

CTime operator+(const CTime& a, int minutes) {
  CTime r(a);
  r += minutes;
  return r;
}

CTime operator-(const CTime& a, int minutes) {
  CTime r(a);
  r -= minutes;
  return r;
}

// ---- CLocaleInfo ------------------------------------------------------------------------

CLocaleInfo::CLocaleInfo() : m_lcid(GetUserDefaultLCID()) {}

CString CLocaleInfo::Info(LCTYPE type, int maxChars) const {
  char16_t buf[128];
  int n = GetLocaleInfoW(m_lcid, type, buf, 128);
  if (n <= 0) return CString();
  // Cuts the setting to maxChars characters; a setting that cannot be read gives an empty text,
  // which IsTimeLeadingZero takes as no leading zero.
  return CString(buf).Left(maxChars);
}

bool CLocaleInfo::IsTimeLeadingZero() const { return Info(LOCALE_ITLZERO, 2) == u"1"; }

CString CLocaleInfo::GetTimeSeparator() const { return Info(LOCALE_STIME, 3); }

CString CLocaleInfo::GetShortDateFormat() const { return Info(LOCALE_SSHORTDATE, 79); }
