/*
 * Converts field values between the kinds a variant can hold, and turns numbers, OLE dates and
 * GUIDs into text and back. A read that the header's inline accessors can't answer from the stored
 * slot lands here, where text is tried first as a number and then as a date. Date work goes
 * through a count of civil days shifted to the OLE epoch, so parsing, building, splitting and
 * formatting share one calendar. Before that epoch the day count is negative while the time of day
 * still counts forward, and the date code has to keep to this sign rule. The parsers report
 * unusable text by returning false, and the value reads turn that into a type mismatch error.
 */
#include "platform/dao/DaoValue.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/dao/DaoError.h"
#include "platform/dao/DaoInternal.h"
#include "platform/dao/DaoTypes.h"
#include "platform/text/Codec.h"

namespace kel::dao {

namespace {

// Parses a decimal number (optionally signed, with fraction and exponent) from text
// with surrounding blanks; false when the text is no number.
bool ParseNumber(std::u16string_view s, double* out) {
  // Copied to a plain string because strtod needs a terminated text; any character beyond ASCII
  // already rules out a number.
  std::string a;
  for (char16_t c : s) {
    if (c > 127) return false;
    a.push_back(static_cast<char>(c));
  }
  size_t b = a.find_first_not_of(" \t");
  size_t e = a.find_last_not_of(" \t");
  if (b == std::string::npos) return false;
  a = a.substr(b, e - b + 1);
  char* end = nullptr;
  double v = std::strtod(a.c_str(), &end);
  // The whole text must be consumed: "12abc" stops at the a and is refused.
  if (end == a.c_str() || *end != 0) return false;
  if (a.find_first_of("xXnN") != std::string::npos) return false;  // no hex, nan, inf
  *out = v;
  return true;
}

// Days from 1970-01-01 to a Gregorian date, negative before it. Years are counted from March, so a
// leap day falls at the end of its year and shifts no month. For 1899-12-30: era 4, year of era
// 299, day of year 304, day of era 109511, result -25569.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first to round down; year -1
  // then belongs to era -1 as its year 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // March counts as month 0 and February as 11; (153 * month + 2) / 5 gives the days before it,
  // such as 31 for April and 61 for May.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil, on the same March-based years: -25569 gives day of era 109511,
// year of era 299, day of year 304, and so 1899-12-30.
void CivilFromDays(int64_t z, int* y, int* m, int* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Leap days are taken out before dividing by 365; the last term keeps day 146096, the final day
  // of an era, in year 399 instead of 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = static_cast<int>(yy + (*m <= 2));
}

const int64_t kOleEpochDays = DaysFromCivil(1899, 12, 30);

}  // namespace

Value Value::Binary(std::vector<uint8_t> bytes) {
  Value v;
  v.m_type = VarType::Binary;
  // Copies of the value share this one constant buffer, so copying a row's value does not copy its
  // bytes.
  v.m_bytes = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
  return v;
}

const std::vector<uint8_t>& Value::Bytes() const {
  // Kinds without bytes get a reference to this lasting empty vector, so the caller never receives
  // a dangling one.
  static const std::vector<uint8_t> kNone;
  return m_bytes ? *m_bytes : kNone;
}

bool Value::IsNumeric() const {
  switch (m_type) {
    case VarType::I2: case VarType::I4: case VarType::UI1: case VarType::Bool:
    case VarType::R4: case VarType::R8: case VarType::Currency: case VarType::Date:
      return true;
    default:
      return false;
  }
}

double Value::DoubleOfOther() const {
  switch (m_type) {
    case VarType::Empty: case VarType::Null: return 0.0;
    case VarType::I2: case VarType::I4: case VarType::UI1: case VarType::Bool: return static_cast<double>(m_int);
    case VarType::R4: case VarType::R8: case VarType::Currency: case VarType::Date: return m_real;
    case VarType::Text: {
      double d = 0;
      // A number is tried before a date, so "1.5" is 1.5, while "1.2.2020" fails as a number and
      // is read as a date.
      if (ParseNumber(m_text.View(), &d)) return d;
      if (ParseDateText(m_text.View(), &d)) return d;
      ThrowJet(jetTypeMismatch);
    }
    default:
      ThrowJet(jetTypeMismatch);
  }
}

int32_t Value::LongOfOther() const {
  switch (m_type) {
    case VarType::I2: case VarType::I4: case VarType::UI1: case VarType::Bool:
      return static_cast<int32_t>(m_int);
    default: {
      double d = RoundHalfEven(Double());
      // Checked after rounding and before the cast, which is undefined outside the range:
      // 2147483647.4 rounds down and passes, 2147483647.5 rounds to 2147483648 and raises the
      // overflow error.
      if (d > 2147483647.0 || d < -2147483648.0) ThrowJet(jetNumericOverflow);
      return static_cast<int32_t>(d);
    }
  }
}

bool Value::Bool() const {
  if (IsNull()) return false;
  // Only the two words are special; other text goes through Double(), so "0" is false, "-1" is
  // true and "yes" raises a type mismatch.
  if (m_type == VarType::Text) {
    if (m_text.CompareNoCase(u"true") == 0) return true;
    if (m_text.CompareNoCase(u"false") == 0) return false;
  }
  return Double() != 0.0;
}

namespace {
CString FormatReal(double d) {
  char buf[40];
  // Fifteen significant digits hide binary noise: 0.1 + 0.2 prints as 0.3.
  std::snprintf(buf, sizeof buf, "%.15g", d);
  return CString(buf);
}
}  // namespace

CString Value::ToText() const {
  switch (m_type) {
    case VarType::Empty: case VarType::Null: return CString();
    case VarType::Text: return m_text;
    case VarType::Bool: return m_int ? CString(u"True") : CString(u"False");
    case VarType::I2: case VarType::I4: case VarType::UI1: return CString(std::to_string(m_int).c_str());
    case VarType::R4: case VarType::R8: case VarType::Currency: return FormatReal(m_real);
    case VarType::Date: return FormatDateText(m_real);
    case VarType::Binary: {
      std::u16string s;
      // Each byte becomes one UTF-16 unit of the same number, with no decoding.
      for (uint8_t b : Bytes()) s.push_back(b);
      return CString(s);
    }
  }
  return CString();
}

bool Value::operator==(const Value& o) const {
  // Kinds are compared before contents, so a Short 1 differs from a Long 1, and Empty differs from
  // Null although IsNull() holds for both.
  if (m_type != o.m_type) return false;
  switch (m_type) {
    case VarType::Empty: case VarType::Null: return true;
    case VarType::I2: case VarType::I4: case VarType::UI1: case VarType::Bool: return m_int == o.m_int;
    case VarType::R4: case VarType::R8: case VarType::Currency: case VarType::Date: return m_real == o.m_real;
    case VarType::Text: return m_text == o.m_text;
    case VarType::Binary: return Bytes() == o.Bytes();
  }
  return false;
}

double RoundHalfEven(double v) {
  // Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. A thread that changes the
  // floating-point rounding mode changes this result too.
  double r = std::nearbyint(v);  // default rounding mode: to nearest, ties to even
  return r;
}

double OleDateFromParts(int year, int month, int day, int hour, int minute, double second) {
  // Months outside 1-12 carry into the year, as DateSerial does.
  int64_t y = year + (month - 1 >= 0 ? (month - 1) / 12 : (month - 12) / 12);
  // Month 14 of 2020 becomes February 2021, and month 0 becomes December of the year before.
  int m = ((month - 1) % 12 + 12) % 12 + 1;
  // Counting from the first of the month lets any day number carry over: day 0 is the last day of
  // the previous month.
  int64_t days = DaysFromCivil(y, static_cast<unsigned>(m), 1) + (day - 1) - kOleEpochDays;
  double time = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
  // With the branch below, 06:00 on 1899-12-29 is day -1 less 0.25, stored as -1.25.
  if (days >= 0) return static_cast<double>(days) + time;
  // Before 1899-12-30 the fraction still counts forward within the day.
  return static_cast<double>(days) - time;
}

DateParts OleDateToParts(double oleDate) {
  double whole = std::trunc(oleDate);
  double frac = std::fabs(oleDate - whole);
  // Rounded to the nearest second, since a stored fraction may come back a hair under the whole
  // second and truncating would lose one.
  int64_t secs = static_cast<int64_t>(std::llround(frac * 86400.0));
  int64_t days = static_cast<int64_t>(whole);
  if (secs >= 86400) {
    secs -= 86400;
    days += oleDate < 0 ? -1 : 1;
  }
  DateParts p{};
  CivilFromDays(days + kOleEpochDays, &p.year, &p.month, &p.day);
  p.hour = static_cast<int>(secs / 3600);
  p.minute = static_cast<int>(secs / 60 % 60);
  p.second = static_cast<int>(secs % 60);
  int64_t dow = (days + kOleEpochDays + 4) % 7;  // 1970-01-01 was a Thursday (4)
  // The remainder takes the sign of the dividend: day 0 gives -25565 % 7 = -1, corrected to 6,
  // which is Saturday.
  if (dow < 0) dow += 7;
  p.dayOfWeek = static_cast<int>(dow) + 1;
  return p;
}

namespace {

// A cursor over text it does not own. A failed Number or Eat leaves the position alone, so the
// caller can try another reading.
struct Scanner {
  std::u16string_view s;
  size_t i = 0;
  void Blanks() { while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i; }
  // Reaching maxDigits ends the number without failing: of "12345" with a limit of 4 it takes 1234
  // and leaves the 5 for the next step.
  bool Number(int* out, int maxDigits = 4) {
    size_t b = i;
    int v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && static_cast<int>(i - b) < maxDigits) v = v * 10 + (s[i++] - '0');
    if (i == b) return false;
    *out = v;
    return true;
  }
  bool Eat(char16_t c) {
    if (i < s.size() && s[i] == c) { ++i; return true; }
    return false;
  }
  bool End() const { return i >= s.size(); }
};

// h:mm[:ss][ AM|PM]; seconds may carry a fraction.
bool ParseTime(Scanner& sc, double* dayFraction) {
  int h = 0, m = 0;
  double sec = 0;
  if (!sc.Number(&h, 2) || !sc.Eat(':') || !sc.Number(&m, 2)) return false;
  if (sc.Eat(':')) {
    int si = 0;
    if (!sc.Number(&si, 2)) return false;
    sec = si;
    if (sc.Eat('.')) {
      double scale = 0.1;
      while (!sc.End() && sc.s[sc.i] >= '0' && sc.s[sc.i] <= '9') { sec += (sc.s[sc.i++] - '0') * scale; scale /= 10; }
    }
  }
  sc.Blanks();
  if (sc.i + 2 <= sc.s.size()) {
    char16_t a = ToUpper(sc.s[sc.i]), b = ToUpper(sc.s[sc.i + 1]);
    if ((a == 'A' || a == 'P') && b == 'M') {
      // Checked before the shift to 24 hours, so "13:00 PM" is refused; 12:30 AM becomes 0:30 and
      // 12:30 PM stays 12:30.
      if (h < 1 || h > 12) return false;
      if (a == 'A' && h == 12) h = 0;
      if (a == 'P' && h != 12) h += 12;
      sc.i += 2;
    }
  }
  if (h > 23 || m > 59 || sec >= 60) return false;
  *dayFraction = (h * 3600.0 + m * 60.0 + sec) / 86400.0;
  return true;
}

bool ValidDate(int y, int m, int d) {
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is tested before it indexes the table. The table allows 29 February, which the next
  // test refuses outside leap years: 1900 fails, 2000 passes.
  if (y < 100 || y > 9999 || m < 1 || m > 12 || d < 1 || d > kDays[m - 1]) return false;
  if (m == 2 && d == 29 && !((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return false;
  return true;
}

}  // namespace

// The separator after the first number decides the form. "2024-03-05 06:00" gives day 45356 and
// fraction 0.25, so 45356.25; on false, oleDate is left unchanged.
bool ParseDateText(std::u16string_view text, double* oleDate) {
  Scanner sc{text};
  sc.Blanks();
  size_t start = sc.i;
  int a = 0, b = 0, c = 0;
  bool haveDate = false;
  double day = 0;
  if (sc.Number(&a, 4)) {
    size_t afterFirst = sc.i;
    char16_t sep = sc.i < text.size() ? text[sc.i] : 0;
    if ((sep == '-' || sep == '/' || sep == '.') && afterFirst - start == 4) {
      // yyyy-mm-dd, yyyy/mm/dd
      ++sc.i;
      if (!sc.Number(&b, 2) || !sc.Eat(sep) || !sc.Number(&c, 2)) return false;
      if (!ValidDate(a, b, c)) return false;
      day = OleDateFromParts(a, b, c);
      haveDate = true;
    } else if (sep == '/' || sep == '.' || sep == '-') {
      // m/d/yyyy (US) or d.m.yyyy (dotted)
      ++sc.i;
      if (!sc.Number(&b, 2) || !sc.Eat(sep) || !sc.Number(&c, 4)) return false;
      // Dots put the day first, slashes and dashes the month: 3.4.2020 is 3 April, 3/4/2020 is
      // March 4.
      int y = c, m = sep == '.' ? b : a, d = sep == '.' ? a : b;
      // Two-digit years split at 30: 29 means 2029 and 30 means 1930.
      if (y < 30) y += 2000; else if (y < 100) y += 1900;
      if (!ValidDate(y, m, d)) return false;
      day = OleDateFromParts(y, m, d);
      haveDate = true;
    } else {
      // Rewound so that ParseTime reads the hour again from its first digit; a lone number then
      // fails there for want of a colon.
      sc.i = start;  // a time alone
    }
  }
  if (haveDate) {
    if (!sc.Eat('T')) sc.Blanks();
  }
  // Kept apart from the day until the end, because it is subtracted when the day is negative.
  double frac = 0;
  if (!sc.End()) {
    if (!ParseTime(sc, &frac)) return false;
  } else if (!haveDate) {
    return false;
  }
  sc.Blanks();
  if (!sc.End()) return false;
  *oleDate = day >= 0 ? day + frac : day - frac;
  return true;
}

CString FormatDateText(double oleDate) {
  DateParts p = OleDateToParts(oleDate);
  char buf[40];
  bool hasTime = p.hour || p.minute || p.second;
  // Zero has neither part, so it is written as the date 1899-12-30; 0.25 is written as 06:00:00
  // alone.
  bool hasDate = std::trunc(oleDate) != 0 || !hasTime;
  if (hasDate && hasTime)
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute, p.second);
  else if (hasDate)
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.year, p.month, p.day);
  else
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", p.hour, p.minute, p.second);
  return CString(buf);
}

// Takes a bare, braced or "{guid {...}}" text. The result has no terminating zero, and out may be
// partly filled when this returns false.
bool BracedGuid(std::u16string_view text, char16_t (&out)[38]) {
  std::u16string_view t = text;
  while (!t.empty() && (t.front() == ' ')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ')) t.remove_suffix(1);
  // Six characters of prefix, 38 of braced GUID and the closing brace make 45; the inner part then
  // passes the same brace check as a plain braced text.
  if (t.size() == 45 && t.substr(0, 6) == u"{guid " && t.back() == '}') t = t.substr(6, 38);
  if (t.size() == 36) {
  } else if (t.size() == 38 && t.front() == '{' && t.back() == '}') {
    t = t.substr(1, 36);
  } else {
    return false;
  }
  out[0] = u'{';
  for (size_t i = 0; i < 36; ++i) {
    const char16_t c = t[i];
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
    // Among the characters let through, only the lower-case letters are at or above 'a', so
    // digits, dashes and capitals are copied unchanged.
    out[i + 1] = c >= 'a' ? static_cast<char16_t>(c - 'a' + 'A') : c;
  }
  out[37] = u'}';
  return true;
}

bool NormalizeGuidText(std::u16string_view text, CString* braced) {
  // The result is built here first, so text may be a view into braced itself.
  char16_t out[38];
  if (!BracedGuid(text, out)) return false;
  // A text already in that form (as GUIDs mostly come) is kept as it is, with no new
  // text made.
  const std::u16string_view made(out, 38);
  if (braced->View() != made) *braced = CString(made);
  return true;
}

bool GuidValueText(std::u16string_view text, CString* value) {
  char16_t out[45] = {u'{', u'g', u'u', u'i', u'd', u' '};
  char16_t braced[38];
  if (!BracedGuid(text, braced)) return false;
  // The braced form fills places 6 to 43, leaving 44 for the outer closing brace.
  std::copy(std::begin(braced), std::end(braced), out + 6);
  out[44] = u'}';
  const std::u16string_view made(out, 45);
  if (value->View() != made) *value = CString(made);
  return true;
}

}  // namespace kel::dao
