/*
 * Implements Jet's expression functions, its LIKE matching and its case-blind text order on top of
 * SQLite. RegisterJetFunctions installs them on a connection; SQLite then calls a function with
 * its argument values, which pass through Text, Number or Num before the work is done and leave
 * through a sqlite3_result call. Dates travel as OLE day numbers in doubles, and Jet's True is -1.
 * The current time comes from one process-wide clock that SetJetClock can replace. The two
 * collation callbacks must agree on order, since they serve one collation name.
 */
#include "platform/dao/JetFunctions.h"

#include <sqlite3.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include "platform/dao/DaoValue.h"
#include "platform/text/Codec.h"

namespace kel::dao {

namespace {

// Null selects the system clock. It is atomic because the clock may be set while another thread is
// evaluating a query.
std::atomic<JetClock> g_clock{nullptr};

// ---- argument helpers -------------------------------------------------------

bool IsNull(sqlite3_value* v) { return sqlite3_value_type(v) == SQLITE_NULL; }

// Text form of a value. Numbers are formatted here rather than by SQLite, which would write the
// real 2.0 as "2.0"; %.15g gives "2", and 0.1 stays "0.1". Null comes back as empty text, so
// callers that must tell the two apart test IsNull first.
std::u16string Text(sqlite3_value* v) {
  int t = sqlite3_value_type(v);
  if (t == SQLITE_INTEGER) {
    std::string s = std::to_string(sqlite3_value_int64(v));
    return std::u16string(s.begin(), s.end());
  }
  if (t == SQLITE_FLOAT) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15g", sqlite3_value_double(v));
    std::string s(buf);
    return std::u16string(s.begin(), s.end());
  }
  // The text call comes before the byte count: it may convert the value to UTF-16, and the count
  // must be that of the converted form.
  const void* p = sqlite3_value_text16(v);
  int n = sqlite3_value_bytes16(v);
  if (!p) return {};
  return std::u16string(static_cast<const char16_t*>(p), static_cast<size_t>(n) / 2);
}

// A number from a value: numbers as they are, numeric or date text parsed.
std::optional<double> Number(sqlite3_value* v) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: return static_cast<double>(sqlite3_value_int64(v));
    case SQLITE_FLOAT: return sqlite3_value_double(v);
    case SQLITE_TEXT: {
      std::u16string t = Text(v);
      std::string a;
      // Characters above ASCII become '?', which strtod cannot read, so such text fails the number
      // test below. The date parser still gets the original text.
      for (char16_t c : t) a.push_back(c < 128 ? static_cast<char>(c) : '?');
      char* end = nullptr;
      double d = std::strtod(a.c_str(), &end);
      while (end && *end == ' ') ++end;
      // The whole text must be a number, apart from trailing spaces: "12 " gives 12, while "12abc"
      // and empty text go on to the date parser.
      if (end && end != a.c_str() && *end == 0) return d;
      if (ParseDateText(t, &d)) return d;
      return std::nullopt;
    }
    default: return std::nullopt;
  }
}

// The length is in bytes, two for each code unit. SQLITE_TRANSIENT makes SQLite take its own copy,
// which is needed because callers pass strings that die when they return.
void ResultText(sqlite3_context* c, const std::u16string& s) {
  sqlite3_result_text16(c, s.data(), static_cast<int>(s.size() * 2), SQLITE_TRANSIENT);
}

void Mismatch(sqlite3_context* c) { sqlite3_result_error(c, "Data type mismatch in criteria expression.", -1); }

// Reads numeric argument i; on Null sets a Null result and returns false; on a
// value that is no number reports a mismatch.
bool Num(sqlite3_context* c, sqlite3_value** a, int i, double* out) {
  // On false the result or error is already set, so the caller must return at once without setting
  // another. With several arguments the first one that is Null or unreadable decides the outcome.
  if (IsNull(a[i])) {
    sqlite3_result_null(c);
    return false;
  }
  auto n = Number(a[i]);
  if (!n) {
    Mismatch(c);
    return false;
  }
  *out = *n;
  return true;
}

// Gives whole values back as SQLite integers, so that 2.0 reads as 2. The limit of 9e15 lies just
// under 2^53 (about 9.007e15), below which a double holds whole numbers exactly; larger values
// stay real.
void ResultNumber(sqlite3_context* c, double d) {
  if (std::trunc(d) == d && std::fabs(d) < 9e15)
    sqlite3_result_int64(c, static_cast<sqlite3_int64>(d));
  else
    sqlite3_result_double(c, d);
}

// Folds unit by unit, so the length and the positions stay the same; InStr relies on that to
// report places in the original text.
std::u16string Lower(std::u16string s) {
  for (auto& ch : s) ch = ToLower(ch);
  return s;
}

// ---- dates -------------------------------------------------------------------

double SystemNow() {
  time_t t = time(nullptr);
  struct tm lt {};
  localtime_r(&t, &lt);
  // struct tm counts years from 1900 and months from 0, hence the two additions. The result is
  // local time in whole seconds.
  return OleDateFromParts(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec);
}

enum class Interval { Year, Quarter, Month, DayOfYear, Day, Weekday, Week, Hour, Minute, Second, Bad };

// The codes are matched without regard to case. Minutes are "n" because "m" means months, and "w"
// and "ww" are different intervals. Unknown text gives Bad, which the callers report as a
// mismatch.
Interval ParseInterval(const std::u16string& s) {
  std::u16string l = Lower(s);
  if (l == u"yyyy") return Interval::Year;
  if (l == u"q") return Interval::Quarter;
  if (l == u"m") return Interval::Month;
  if (l == u"y") return Interval::DayOfYear;
  if (l == u"d") return Interval::Day;
  if (l == u"w") return Interval::Weekday;
  if (l == u"ww") return Interval::Week;
  if (l == u"h") return Interval::Hour;
  if (l == u"n") return Interval::Minute;
  if (l == u"s") return Interval::Second;
  return Interval::Bad;
}

// Seconds since 1899-12-30, for counting boundaries.
int64_t SecondNumber(double d) {
  // Built from the whole-second parts rather than by multiplying the double by 86400, so rounding
  // noise in the day fraction cannot move a time across an hour or minute boundary.
  DateParts p = OleDateToParts(d);
  return JetDayNumber(OleDateFromParts(p.year, p.month, p.day)) * 86400 + p.hour * 3600 + p.minute * 60 + p.second;
}

// Counts the boundaries crossed from the first date to the second, not the elapsed time; the
// result is negative when the second is earlier. Null dates are tested first, so they give Null
// even when the interval code is unknown.
void DateDiff(sqlite3_context* c, int n, sqlite3_value** a) {
  if (IsNull(a[1]) || IsNull(a[2])) return sqlite3_result_null(c);
  Interval iv = ParseInterval(Text(a[0]));
  auto d1 = Number(a[1]), d2 = Number(a[2]);
  if (iv == Interval::Bad || !d1 || !d2) return Mismatch(c);
  (void)n;
  DateParts p1 = OleDateToParts(*d1), p2 = OleDateToParts(*d2);
  int64_t r = 0;
  switch (iv) {
    // From 31 December to 1 January is one year, though a single day has passed.
    case Interval::Year: r = p2.year - p1.year; break;
    // Integer division numbers the quarters from 0: March gives (3-1)/3 = 0 and April (4-1)/3 = 1,
    // so going from March to April counts as one quarter.
    case Interval::Quarter: r = (p2.year - p1.year) * 4 + (p2.month - 1) / 3 - (p1.month - 1) / 3; break;
    case Interval::Month: r = (p2.year - p1.year) * 12 + p2.month - p1.month; break;
    case Interval::DayOfYear:
    case Interval::Day: r = JetDayNumber(*d2) - JetDayNumber(*d1); break;
    // Whole spans of seven days, whatever weekday they start on: 13 days give 1. Week below counts
    // Sundays instead.
    case Interval::Weekday: r = (JetDayNumber(*d2) - JetDayNumber(*d1)) / 7; break;
    case Interval::Week: {
      // Sundays crossed: weeks counted from a Sunday.
      auto weekIndex = [](double d) {
        int64_t day = JetDayNumber(d) - 1;  // OLE day 1 (1899-12-31) was a Sunday
        // Rounds down on both sides of zero, which plain division would not: -1 gives -((1+6)/7) =
        // -1 and -8 gives -2. For later dates, Saturday at day 7 has index 6/7 = 0 and Sunday at
        // day 8 has 7/7 = 1, a difference of one week.
        return day >= 0 ? day / 7 : -((-day + 6) / 7);
      };
      r = weekIndex(*d2) - weekIndex(*d1);
      break;
    }
    // Both ends are cut to whole hours before subtracting: 10:59 to 11:00 on one day gives 11 - 10
    // = 1.
    case Interval::Hour: r = SecondNumber(*d2) / 3600 - SecondNumber(*d1) / 3600; break;
    case Interval::Minute: r = SecondNumber(*d2) / 60 - SecondNumber(*d1) / 60; break;
    case Interval::Second: r = SecondNumber(*d2) - SecondNumber(*d1); break;
    case Interval::Bad: break;
  }
  sqlite3_result_int64(c, r);
}

void DateAdd(sqlite3_context* c, int, sqlite3_value** a) {
  if (IsNull(a[1]) || IsNull(a[2])) return sqlite3_result_null(c);
  Interval iv = ParseInterval(Text(a[0]));
  auto n = Number(a[1]), d = Number(a[2]);
  if (iv == Interval::Bad || !n || !d) return Mismatch(c);
  // A fractional count is cut toward zero, so adding 1.9 months adds one.
  int64_t k = static_cast<int64_t>(std::trunc(*n));
  DateParts p = OleDateToParts(*d);
  // The time of day is set aside as a positive fraction, because in an OLE date the fraction runs
  // forward from midnight even when the day number is negative. addMonths puts it back with the
  // sign of the new day.
  double time = std::fabs(*d - std::trunc(*d));
  auto addMonths = [&](int64_t months) {
    // Months are counted from year 0 with January as 0, so carrying into another year is plain
    // division. January 2023 plus one month: 2023*12 + 0 + 1 = 24277, which splits into year 2023
    // and remainder 1, that is February.
    int64_t total = p.year * 12 + (p.month - 1) + months;
    int y = static_cast<int>(total / 12), m = static_cast<int>(total % 12) + 1;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // A day past the end of the target month is pulled back to its last day: 31 January plus one
    // month is 28 February, or 29 in a leap year.
    int last = kDays[m - 1] + (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0));
    double day = OleDateFromParts(y, m, std::min(p.day, last));
    return day >= 0 ? day + time : day - time;
  };
  double r = *d;
  switch (iv) {
    case Interval::Year: r = addMonths(k * 12); break;
    case Interval::Quarter: r = addMonths(k * 3); break;
    case Interval::Month: r = addMonths(k); break;
    // These three codes act alike here: each adds whole days, and weekends are not skipped.
    case Interval::DayOfYear: case Interval::Day: case Interval::Weekday: r = *d + static_cast<double>(k); break;
    case Interval::Week: r = *d + 7.0 * static_cast<double>(k); break;
    case Interval::Hour: r = *d + static_cast<double>(k) / 24.0; break;
    case Interval::Minute: r = *d + static_cast<double>(k) / 1440.0; break;
    case Interval::Second: r = *d + static_cast<double>(k) / 86400.0; break;
    case Interval::Bad: break;
  }
  sqlite3_result_double(c, r);
}

void DatePart(sqlite3_context* c, int, sqlite3_value** a) {
  if (IsNull(a[1])) return sqlite3_result_null(c);
  Interval iv = ParseInterval(Text(a[0]));
  auto d = Number(a[1]);
  if (iv == Interval::Bad || !d) return Mismatch(c);
  DateParts p = OleDateToParts(*d);
  int64_t r = 0;
  switch (iv) {
    case Interval::Year: r = p.year; break;
    case Interval::Quarter: r = (p.month - 1) / 3 + 1; break;
    case Interval::Month: r = p.month; break;
    // Distance from 1 January plus one, so 1 January itself is day 1.
    case Interval::DayOfYear: r = JetDayNumber(*d) - JetDayNumber(OleDateFromParts(p.year, 1, 1)) + 1; break;
    case Interval::Day: r = p.day; break;
    case Interval::Weekday: r = p.dayOfWeek; break;
    case Interval::Week: {
      double jan1 = OleDateFromParts(p.year, 1, 1);
      int jan1Dow = OleDateToParts(jan1).dayOfWeek;
      // Week 1 is the one holding 1 January, and the offset of that day within its week is added
      // before dividing. If 1 January has dayOfWeek 7, it gives (0+7-1)/7+1 = 1 and 2 January
      // gives (1+6)/7+1 = 2.
      r = (JetDayNumber(*d) - JetDayNumber(jan1) + jan1Dow - 1) / 7 + 1;
      break;
    }
    case Interval::Hour: r = p.hour; break;
    case Interval::Minute: r = p.minute; break;
    case Interval::Second: r = p.second; break;
    case Interval::Bad: break;
  }
  sqlite3_result_int64(c, r);
}

// Field is an index into the array v below. The registration table uses these numbers, so the
// order of v and the table must change together.
template <int Field>
void DateField(sqlite3_context* c, int, sqlite3_value** a) {
  double d;
  if (!Num(c, a, 0, &d)) return;
  DateParts p = OleDateToParts(d);
  int v[] = {p.year, p.month, p.day, p.hour, p.minute, p.second, p.dayOfWeek};
  sqlite3_result_int(c, v[Field]);
}

void DateSerial(sqlite3_context* c, int, sqlite3_value** a) {
  double y, m, d;
  if (!Num(c, a, 0, &y) || !Num(c, a, 1, &m) || !Num(c, a, 2, &d)) return;
  // The day is added as an offset from the first of the month, so it may lie outside the month:
  // day 0 of March 2024 is 1 March minus one, 29 February.
  sqlite3_result_double(c, OleDateFromParts(static_cast<int>(y), static_cast<int>(m), 1) + (d - 1));
}

void CDate(sqlite3_context* c, int, sqlite3_value** a) {
  double d;
  if (!Num(c, a, 0, &d)) return;
  sqlite3_result_double(c, d);
}

// A value stored into a date column: text becomes a date; numbers stay.
void ToDate(sqlite3_context* c, int, sqlite3_value** a) {
  if (IsNull(a[0])) return sqlite3_result_null(c);
  auto n = Number(a[0]);
  // Storing into a column has its own error text, different from the criteria mismatch that Num
  // would report; that is why Num is not used here.
  if (!n) return sqlite3_result_error(c, "Data type conversion error.", -1);
  sqlite3_result_double(c, *n);
}

void ToGuid(sqlite3_context* c, int, sqlite3_value** a) {
  if (IsNull(a[0])) return sqlite3_result_null(c);
  CString g;
  if (!NormalizeGuidText(Text(a[0]), &g)) return sqlite3_result_error(c, "Data type conversion error.", -1);
  ResultText(c, g.Str());
}

// ---- conversions and numbers ------------------------------------------------------

void CStr(sqlite3_context* c, int, sqlite3_value** a) {
  if (IsNull(a[0])) return sqlite3_result_null(c);
  ResultText(c, Text(a[0]));
}

template <int Bits>
void CInteger(sqlite3_context* c, int, sqlite3_value** a) {
  double d;
  if (!Num(c, a, 0, &d)) return;
  // The range is tested after rounding, since rounding can leave it: 32767.6 becomes 32768 and
  // overflows a 16-bit integer. The lower limit itself, -32768, is accepted.
  double r = RoundHalfEven(d);
  double lim = Bits == 16 ? 32768.0 : 2147483648.0;
  if (r >= lim || r < -lim) return sqlite3_result_error(c, "Overflow.", -1);
  sqlite3_result_int64(c, static_cast<sqlite3_int64>(r));
}

void CDbl(sqlite3_context* c, int, sqlite3_value** a) {
  double d;
  if (!Num(c, a, 0, &d)) return;
  sqlite3_result_double(c, d);
}

void CBool(sqlite3_context* c, int, sqlite3_value** a) {
  double d;
  if (!Num(c, a, 0, &d)) return;
  // Jet's True is -1, not 1. Any nonzero number counts, so 0.5 is True.
  sqlite3_result_int(c, d != 0 ? -1 : 0);
}

void Int(sqlite3_context* c, int, sqlite3_value** a) {
  double d;
  if (!Num(c, a, 0, &d)) return;
  // Rounds toward minus infinity: -2.5 gives -3, where Fix gives -2.
  ResultNumber(c, std::floor(d));
}

void Fix(sqlite3_context* c, int, sqlite3_value** a) {
  double d;
  if (!Num(c, a, 0, &d)) return;
  ResultNumber(c, std::trunc(d));
}

void Round(sqlite3_context* c, int n, sqlite3_value** a) {
  double d, places = 0;
  if (!Num(c, a, 0, &d)) return;
  if (n > 1 && !Num(c, a, 1, &places)) return;
  // Shifts the wanted digits in front of the decimal point, rounds and shifts back: 1.26 to one
  // place is 12.6, then 13, then 1.3.
  double scale = std::pow(10.0, static_cast<int>(places));
  double r = RoundHalfEven(d * scale) / scale;
  // With no decimal places asked for, a whole result goes back as an integer; with places it stays
  // real even if it happens to be whole.
  if (places <= 0 && (sqlite3_value_type(a[0]) == SQLITE_INTEGER || std::fabs(r) < 9e15))
    ResultNumber(c, r);
  else
    sqlite3_result_double(c, r);
}

void Sgn(sqlite3_context* c, int, sqlite3_value** a) {
  double d;
  if (!Num(c, a, 0, &d)) return;
  sqlite3_result_int(c, d > 0 ? 1 : d < 0 ? -1 : 0);
}

// Jet's \: both operands rounded to whole numbers, the quotient truncated.
void IDiv(sqlite3_context* c, int, sqlite3_value** a) {
  double x, y;
  if (!Num(c, a, 0, &x) || !Num(c, a, 1, &y)) return;
  int64_t ix = static_cast<int64_t>(RoundHalfEven(x)), iy = static_cast<int64_t>(RoundHalfEven(y));
  // Tested after rounding, because a divisor such as 0.4 becomes 0 only then, and integer division
  // by it would be undefined.
  if (iy == 0) return sqlite3_result_error(c, "Division by zero.", -1);
  sqlite3_result_int64(c, ix / iy);
}

void Val(sqlite3_context* c, int, sqlite3_value** a) {
  if (IsNull(a[0])) return sqlite3_result_null(c);
  std::u16string t = Text(a[0]);
  std::string s;
  // Blanks are dropped wherever they stand, and strtod then reads the longest number at the start:
  // "1 2 3x" gives 123. Text that starts with no number gives 0, not an error.
  for (char16_t ch : t)
    if (ch != ' ' && ch != '\t') s.push_back(ch < 128 ? static_cast<char>(ch) : '?');
  ResultNumber(c, std::strtod(s.c_str(), nullptr));
}

void IsNullFn(sqlite3_context* c, int, sqlite3_value** a) { sqlite3_result_int(c, IsNull(a[0]) ? -1 : 0); }

// ---- text --------------------------------------------------------------------------

void Len(sqlite3_context* c, int, sqlite3_value** a) {
  if (IsNull(a[0])) return sqlite3_result_null(c);
  sqlite3_result_int64(c, static_cast<sqlite3_int64>(Text(a[0]).size()));
}

void LeftFn(sqlite3_context* c, int, sqlite3_value** a) {
  double n;
  if (IsNull(a[0])) return sqlite3_result_null(c);
  if (!Num(c, a, 1, &n)) return;
  if (n < 0) return sqlite3_result_error(c, "Invalid procedure call or argument.", -1);
  std::u16string s = Text(a[0]);
  ResultText(c, s.substr(0, std::min(s.size(), static_cast<size_t>(n))));
}

void RightFn(sqlite3_context* c, int, sqlite3_value** a) {
  double n;
  if (IsNull(a[0])) return sqlite3_result_null(c);
  if (!Num(c, a, 1, &n)) return;
  if (n < 0) return sqlite3_result_error(c, "Invalid procedure call or argument.", -1);
  std::u16string s = Text(a[0]);
  size_t k = std::min(s.size(), static_cast<size_t>(n));
  ResultText(c, s.substr(s.size() - k));
}

void Mid(sqlite3_context* c, int n, sqlite3_value** a) {
  double start, len = -1;
  if (IsNull(a[0])) return sqlite3_result_null(c);
  if (!Num(c, a, 1, &start)) return;
  if (n > 2 && !Num(c, a, 2, &len)) return;
  if (start < 1 || (n > 2 && len < 0)) return sqlite3_result_error(c, "Invalid procedure call or argument.", -1);
  std::u16string s = Text(a[0]);
  size_t b = static_cast<size_t>(start) - 1;
  // A start beyond the text is not an error and gives empty text. Positions count from 1: start 2
  // and length 3 on "abcdef" take "bcd".
  if (b >= s.size()) return ResultText(c, {});
  size_t k = n > 2 ? static_cast<size_t>(len) : std::u16string::npos;
  ResultText(c, s.substr(b, k));
}

// The optional start comes first in the argument list, so with three or more arguments the two
// texts move up by one; i is the index of the text searched. A comparison mode is read only in the
// four-argument form, where 0 means exact and other values ignore case.
void InStr(sqlite3_context* c, int n, sqlite3_value** a) {
  int i = 0;
  double start = 1;
  if (n >= 3) {
    if (!Num(c, a, 0, &start)) return;
    i = 1;
  }
  if (IsNull(a[i]) || IsNull(a[i + 1])) return sqlite3_result_null(c);
  bool binary = false;
  if (n == 4) {
    double mode;
    if (!Num(c, a, 3, &mode)) return;
    binary = mode == 0;
  }
  if (start < 1) return sqlite3_result_error(c, "Invalid procedure call or argument.", -1);
  std::u16string s = Text(a[i]), f = Text(a[i + 1]);
  if (!binary) {
    s = Lower(s);
    f = Lower(f);
  }
  size_t from = static_cast<size_t>(start) - 1;
  if (from > s.size()) return sqlite3_result_int(c, 0);
  size_t p = s.find(f, from);
  // The position counts from the start of the whole text, not from the search start: looking for
  // "c" in "abcabc" from 4 gives 6. Zero means not found.
  sqlite3_result_int64(c, p == std::u16string::npos ? 0 : static_cast<sqlite3_int64>(p + 1));
}

void StrComp(sqlite3_context* c, int n, sqlite3_value** a) {
  if (IsNull(a[0]) || IsNull(a[1])) return sqlite3_result_null(c);
  bool text = true;
  if (n > 2) {
    double mode;
    if (!Num(c, a, 2, &mode)) return;
    text = mode != 0;
  }
  std::u16string x = Text(a[0]), y = Text(a[1]);
  int r = text ? CompareNoCase(x, y) : x.compare(y);
  // The comparison may return other magnitudes; SQL callers get exactly -1, 0 or 1.
  sqlite3_result_int(c, r < 0 ? -1 : r > 0 ? 1 : 0);
}

template <int Sides>  // 1 left, 2 right, 3 both
void TrimFn(sqlite3_context* c, int, sqlite3_value** a) {
  if (IsNull(a[0])) return sqlite3_result_null(c);
  std::u16string s = Text(a[0]);
  size_t b = 0, e = s.size();
  // Sides is a bit mask, so 3 runs both loops. Only spaces are removed, not tabs. The bound b < e,
  // and e > b after it, leaves empty text when there is nothing but spaces.
  if (Sides & 1) while (b < e && s[b] == ' ') ++b;
  if (Sides & 2) while (e > b && s[e - 1] == ' ') --e;
  ResultText(c, s.substr(b, e - b));
}

template <bool Up>
void CaseFn(sqlite3_context* c, int, sqlite3_value** a) {
  if (IsNull(a[0])) return sqlite3_result_null(c);
  std::u16string s = Text(a[0]);
  for (auto& ch : s) ch = Up ? ToUpper(ch) : ToLower(ch);
  ResultText(c, s);
}

void Chr(sqlite3_context* c, int, sqlite3_value** a) {
  double d;
  if (!Num(c, a, 0, &d)) return;
  int n = static_cast<int>(d);
  if (n < 0 || n > 65535) return sqlite3_result_error(c, "Invalid procedure call or argument.", -1);
  // Codes below 256 are ANSI characters and go through the code page; higher ones are taken as
  // UTF-16 units. Asc takes the same route backwards.
  char16_t ch = n < 256 ? AnsiCharToUtf16(static_cast<unsigned char>(n)) : static_cast<char16_t>(n);
  ResultText(c, std::u16string(1, ch));
}

void Asc(sqlite3_context* c, int, sqlite3_value** a) {
  if (IsNull(a[0])) return sqlite3_result_null(c);
  std::u16string s = Text(a[0]);
  if (s.empty()) return sqlite3_result_error(c, "Invalid procedure call or argument.", -1);
  int b = Utf16CharToAnsi(s[0]);
  // A first character with no ANSI code is reported by its UTF-16 value instead.
  sqlite3_result_int(c, b >= 0 ? b : s[0]);
}

void Space(sqlite3_context* c, int, sqlite3_value** a) {
  double d;
  if (!Num(c, a, 0, &d)) return;
  if (d < 0) return sqlite3_result_error(c, "Invalid procedure call or argument.", -1);
  ResultText(c, std::u16string(static_cast<size_t>(d), u' '));
}

// a & b & ...: Null counts as "" unless every part is Null.
void Concat(sqlite3_context* c, int n, sqlite3_value** a) {
  std::u16string r;
  bool any = false;
  for (int i = 0; i < n; ++i) {
    if (IsNull(a[i])) continue;
    any = true;
    r += Text(a[i]);
  }
  if (!any) return sqlite3_result_null(c);
  ResultText(c, r);
}

// a + b + ... on text: Null makes the whole Null.
void StrPlus(sqlite3_context* c, int n, sqlite3_value** a) {
  std::u16string r;
  for (int i = 0; i < n; ++i) {
    if (IsNull(a[i])) return sqlite3_result_null(c);
    r += Text(a[i]);
  }
  ResultText(c, r);
}

void NowFn(sqlite3_context* c, int, sqlite3_value**) { sqlite3_result_double(c, JetNow()); }
void DateFn(sqlite3_context* c, int, sqlite3_value**) { sqlite3_result_double(c, std::floor(JetNow())); }
void TimeFn(sqlite3_context* c, int, sqlite3_value**) {
  double d = JetNow();
  // The fraction of the day alone, so the result is a time on OLE day 0. The clock is read once,
  // so both terms belong to the same moment.
  sqlite3_result_double(c, d - std::floor(d));
}

void Like(sqlite3_context* c, int n, sqlite3_value** a) {
  if (IsNull(a[0]) || IsNull(a[1])) return sqlite3_result_null(c);
  if (n > 2) return sqlite3_result_error(c, "ESCAPE is not supported.", -1);
  // SQLite passes the pattern first: x LIKE y arrives as like(y, x), which is the order JetLike
  // takes.
  sqlite3_result_int(c, JetLike(Text(a[0]), Text(a[1])) ? 1 : 0);
}

// SQLite gives lengths in bytes and text without a terminator, hence the halving and the views.
int Collate(void*, int n1, const void* p1, int n2, const void* p2) {
  std::u16string_view a(static_cast<const char16_t*>(p1), static_cast<size_t>(n1) / 2);
  std::u16string_view b(static_cast<const char16_t*>(p2), static_cast<size_t>(n2) / 2);
  return CompareNoCase(a, b);
}

// The UTF-16 code units of a UTF-8 text, as SQLite's own conversion gives them
// (malformed sequences read as it reads them), so that the collation orders UTF-8
// texts exactly as the UTF-16 one orders their conversions.
class Utf16Units {
 public:
  Utf16Units(const unsigned char* p, size_t n) : m_p(p), m_end(p + n) {}
  bool AtEnd() const { return m_p == m_end && !m_low; }
  // Must not be called when AtEnd is true, as it reads a byte without checking. A character above
  // U+FFFF takes two calls: the first returns the high surrogate and keeps the low one in m_low,
  // which AtEnd therefore also checks.
  char16_t Next() {
    if (m_low) {
      const char16_t low = m_low;
      m_low = 0;
      return low;
    }
    uint32_t c = *m_p++;
    if (c >= 0xC0) {
      // The lead byte's own bits (as SQLite's table of them), then the continuations.
      c &= c < 0xE0 ? 0x1F : c < 0xF0 ? 0x0F : c < 0xF8 ? 0x07 : c < 0xFC ? 0x03 : c < 0xFE ? 0x01 : 0x00;
      while (m_p != m_end && (*m_p & 0xC0) == 0x80) c = (c << 6) + (0x3F & *m_p++);
      // Overlong forms of ASCII, surrogate values and U+FFFE or U+FFFF are read as the replacement
      // character U+FFFD.
      if (c < 0x80 || (c & 0xFFFFF800) == 0xD800 || (c & 0xFFFFFFFE) == 0xFFFE) c = 0xFFFD;
    }
    if (c <= 0xFFFF) return static_cast<char16_t>(c);
    // For U+1F600 the low half is 0xDC00 + 0x200 = 0xDE00, and the high half is 0xD800 + (0xF600
    // >> 10) = 0xD83D. A low half is at least 0xDC00, so 0 in m_low can mean that none is waiting.
    m_low = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    return static_cast<char16_t>(0xD800 + (((c - 0x10000) >> 10) & 0x3FF));
  }

 private:
  const unsigned char* m_p;
  const unsigned char* m_end;
  char16_t m_low = 0;
};

// The same collation on the file's own UTF-8 texts: SQLite then compares index keys
// without converting both to UTF-16 first. Plain ASCII, the usual case, is compared
// byte by byte; the rest unit by unit as the UTF-16 collation does.
int CollateUtf8(void*, int n1, const void* p1, int n2, const void* p2) {
  const auto* a = static_cast<const unsigned char*>(p1);
  const auto* b = static_cast<const unsigned char*>(p2);
  const size_t na = static_cast<size_t>(n1), nb = static_cast<size_t>(n2);
  const size_t n = na < nb ? na : nb;
  size_t i = 0;
  // Index keys often share a long start (a title's words, a GUID's form): eight equal
  // ASCII bytes are passed at once.
  for (; i + 8 <= n; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    // A block that differs or holds a byte above ASCII is not decided here; the byte loop goes
    // over it again from its start.
    if (x != y || (x & 0x8080808080808080ULL) != 0) break;
  }
  for (; i < n; ++i) {
    unsigned char x = a[i], y = b[i];
    if ((x | y) & 0x80) break;
    if (x == y) continue;
    // Folding to lower case also fixes where punctuation sorts: "_" (95) comes before "Z", which
    // counts as "z" (122). Folding to upper case would reverse that and break agreement with the
    // UTF-16 form.
    x = (x >= 'A' && x <= 'Z') ? static_cast<unsigned char>(x + 32) : x;
    y = (y >= 'A' && y <= 'Z') ? static_cast<unsigned char>(y + 32) : y;
    if (x != y) return x < y ? -1 : 1;
  }
  // One text is used up with no difference found, so the shorter sorts first, whatever follows in
  // the longer one.
  if (i == n) return na == nb ? 0 : na < nb ? -1 : 1;
  // From the first byte above ASCII on (every byte before it was one whole character).
  Utf16Units ua(a + i, na - i), ub(b + i, nb - i);
  while (!ua.AtEnd() && !ub.AtEnd()) {
    const char16_t x = ToLower(ua.Next()), y = ToLower(ub.Next());
    if (x != y) return x < y ? -1 : 1;
  }
  if (ua.AtEnd() && ub.AtEnd()) return 0;
  return ua.AtEnd() ? -1 : 1;
}

// Matches one character against a [..] set starting after '['; returns the index
// after ']' or npos for a malformed set.
size_t MatchSet(std::u16string_view p, size_t i, char16_t ch, bool* matched) {
  bool negate = i < p.size() && p[i] == '!';
  if (negate) ++i;
  bool hit = false;
  char16_t lc = ToLower(ch);
  bool first = true;
  // A ] in first place, also right after !, is a member of the set and does not close it. So
  // "[]a]" matches ] or a.
  while (i < p.size() && (p[i] != ']' || first)) {
    first = false;
    char16_t lo = p[i];
    // A range needs a character after the dash that is not the closing ]; in "[a-]" the dash is
    // therefore an ordinary member.
    if (i + 2 < p.size() && p[i + 1] == '-' && p[i + 2] != ']') {
      char16_t hi = p[i + 2];
      // The range is tried as written and again with both ends and the character in lower case, so
      // [A-Z] also takes "q".
      if ((ch >= lo && ch <= hi) || (lc >= ToLower(lo) && lc <= ToLower(hi))) hit = true;
      i += 3;
    } else {
      if (ToLower(lo) == lc) hit = true;
      ++i;
    }
  }
  if (i >= p.size()) return std::u16string_view::npos;
  *matched = hit != negate;
  return i + 1;
}

}  // namespace

// Matches the whole text in one loop without recursion. On a mismatch it returns to the latest *
// and lets that take one more character; earlier stars need no second try, since the latest can
// absorb whatever they would. For "*ab" on "aab", b fails at the second a, the star takes the
// first a, and the rest matches.
bool JetLike(std::u16string_view p, std::u16string_view s) {
  size_t pi = 0, si = 0;
  size_t starP = std::u16string_view::npos, starS = 0;
  while (si < s.size()) {
    bool advanced = false;
    if (pi < p.size()) {
      char16_t pc = p[pi];
      if (pc == '*') {
        starP = ++pi;
        starS = si;
        continue;
      }
      size_t next = pi + 1;
      bool ok = false;
      if (pc == '?') {
        ok = true;
      } else if (pc == '#') {
        ok = IsDigit(s[si]);
      } else if (pc == '[') {
        next = MatchSet(p, pi + 1, s[si], &ok);
        // A set with no closing ] makes the match fail at once, without trying a longer stretch
        // for the star.
        if (next == std::u16string_view::npos) return false;
      } else {
        ok = ToLower(pc) == ToLower(s[si]);
      }
      if (ok) {
        pi = next;
        ++si;
        advanced = true;
      }
    }
    if (!advanced) {
      if (starP == std::u16string_view::npos) return false;
      pi = starP;
      si = ++starS;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  // The text is used up here, so what is left of the pattern may only be stars, which match
  // nothing.
  return pi == p.size();
}

void SetJetClock(JetClock clock) { g_clock.store(clock); }

// The small addition lets a date that rounding left just under midnight count for the day it was
// meant to be; 1e-9 of a day is about 0.09 milliseconds.
int64_t JetDayNumber(double oleDate) { return static_cast<int64_t>(std::floor(oleDate + 1e-9)); }

// The smallest date whose JetDayNumber is the given day. Comparing a date with this bound
// therefore gives the same answer as comparing day numbers.
double JetDayStart(int64_t day) {
  // Near day - 1e-9; the sum's rounding decides the last few steps, so the bound is
  // found by stepping one representable date at a time (the day number only grows
  // with the date).
  double d = static_cast<double>(day) - 1e-9;
  while (JetDayNumber(d) >= day) d = std::nextafter(d, -HUGE_VAL);
  while (JetDayNumber(d) < day) d = std::nextafter(d, HUGE_VAL);
  return d;
}

double JetNow() {
  // Loaded once, so that a clock reset to null between the test and the call cannot lead to
  // calling a null pointer.
  JetClock c = g_clock.load();
  return c ? c() : SystemNow();
}

// Works on one connection, so it has to run for each connection that uses these names. It stops at
// the first failure and leaves what was registered before it in place.
bool RegisterJetFunctions(sqlite3* db) {
  struct F {
    const char* name;
    int args;
    void (*fn)(sqlite3_context*, int, sqlite3_value**);
    bool deterministic;
  };
  // SQLite chooses an entry by name and argument count, so the functions can read their fixed
  // arguments without checking n; -1 accepts any count. The clock functions are not deterministic,
  // as SQLite could otherwise reuse an old result. The "like" entries replace the LIKE operator
  // itself.
  static const F kFns[] = {
      {"jet_now", 0, NowFn, false},          {"jet_date", 0, DateFn, false},
      {"jet_time", 0, TimeFn, false},        {"jet_datediff", 3, DateDiff, true},
      {"jet_datediff", 4, DateDiff, true},   {"jet_datediff", 5, DateDiff, true},
      {"jet_dateadd", 3, DateAdd, true},     {"jet_datepart", 2, DatePart, true},
      {"jet_datepart", 3, DatePart, true},   {"jet_datepart", 4, DatePart, true},
      {"jet_dateserial", 3, DateSerial, true}, {"jet_cdate", 1, CDate, true},
      {"jet_todate", 1, ToDate, true},       {"jet_toguid", 1, ToGuid, true},
      {"jet_cstr", 1, CStr, true},           {"jet_clng", 1, CInteger<32>, true},
      {"jet_cint", 1, CInteger<16>, true},   {"jet_cdbl", 1, CDbl, true},
      {"jet_cbool", 1, CBool, true},         {"jet_len", 1, Len, true},
      {"jet_left", 2, LeftFn, true},         {"jet_right", 2, RightFn, true},
      {"jet_mid", 2, Mid, true},             {"jet_mid", 3, Mid, true},
      {"jet_instr", 2, InStr, true},         {"jet_instr", 3, InStr, true},
      {"jet_instr", 4, InStr, true},         {"jet_int", 1, Int, true},
      {"jet_fix", 1, Fix, true},             {"jet_round", 1, Round, true},
      {"jet_round", 2, Round, true},         {"jet_strcomp", 2, StrComp, true},
      {"jet_strcomp", 3, StrComp, true},     {"jet_rtrim", 1, TrimFn<2>, true},
      {"jet_ltrim", 1, TrimFn<1>, true},     {"jet_trim", 1, TrimFn<3>, true},
      {"jet_ucase", 1, CaseFn<true>, true},  {"jet_lcase", 1, CaseFn<false>, true},
      {"jet_chr", 1, Chr, true},             {"jet_asc", 1, Asc, true},
      {"jet_space", 1, Space, true},         {"jet_val", 1, Val, true},
      {"jet_isnull", 1, IsNullFn, true},     {"jet_year", 1, DateField<0>, true},
      {"jet_month", 1, DateField<1>, true},  {"jet_day", 1, DateField<2>, true},
      {"jet_hour", 1, DateField<3>, true},   {"jet_minute", 1, DateField<4>, true},
      {"jet_second", 1, DateField<5>, true}, {"jet_weekday", 1, DateField<6>, true},
      {"jet_sgn", 1, Sgn, true},             {"jet_idiv", 2, IDiv, true},
      {"jet_concat", -1, Concat, true},      {"jet_strplus", -1, StrPlus, true},
      {"like", 2, Like, true},               {"like", 3, Like, true},
  };
  for (const F& f : kFns) {
    int flags = SQLITE_UTF8 | (f.deterministic ? SQLITE_DETERMINISTIC : 0);
    if (sqlite3_create_function_v2(db, f.name, f.args, flags, nullptr, f.fn, nullptr, nullptr, nullptr) != SQLITE_OK)
      return false;
  }
  // Both forms: SQLite takes the one in the file's encoding.
  return sqlite3_create_collation_v2(db, "JETNOCASE", SQLITE_UTF8, nullptr, CollateUtf8, nullptr) == SQLITE_OK &&
         sqlite3_create_collation_v2(db, "JETNOCASE", SQLITE_UTF16, nullptr, Collate, nullptr) == SQLITE_OK;
}

}  // namespace kel::dao
