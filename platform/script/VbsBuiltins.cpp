// The report script language's built-in functions and constants. Texts of numbers and
// dates follow the engine's locale (the host's, else the user's); date literals and
// the invariant forms follow English (US).
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/com/TypeLib.h"
#include "platform/script/VbsCore.h"
#include "platform/text/Codec.h"
#include "platform/time/Clock.h"

namespace kel::vbs {
namespace {

using Args = std::vector<Value>;

// True when an optional argument was really given: one left out between commas counts as absent,
// just like one past the end of the list.
bool Has(const Args& a, size_t i) { return i < a.size() && !a[i].IsMissing(); }

// ---- Dates: OLE dates through wall-clock seconds since 1970.
struct Civil {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  // Negative before 1970, while secs still counts forward from midnight, from 0 to 86399.
  int64_t days = 0;  // since 1970-01-01
  int64_t secs = 0;  // of the day
};

Civil ToCivil(double date) {
  int64_t t = 0;
  if (!kel::OleToSeconds(date, &t)) Raise(5);
  Civil c;
  // Rounds down, where plain division would round towards zero. One second before 1970, t = -1,
  // gives day -1 and second 86399, that is 23:59:59 on 31 December 1969.
  c.days = t >= 0 ? t / 86400 : -((-t + 86399) / 86400);
  c.secs = t - c.days * 86400;
  kel::CivilFromDays(c.days, &c.y, &c.mo, &c.d);
  c.h = static_cast<int>(c.secs / 3600);
  c.mi = static_cast<int>(c.secs / 60 % 60);
  c.s = static_cast<int>(c.secs % 60);
  return c;
}

double FromDaysSecs(int64_t days, int64_t secs) { return kel::SecondsToOle(days * 86400 + secs); }

// Two-digit years fall between 1930 and 2029: 25 becomes 2025 and 85 becomes 1985. Other values
// pass unchanged and are left to the range test in DaysOf.
int FixYear(int y) {
  if (y >= 0 && y < 30) return y + 2000;
  if (y >= 30 && y < 100) return y + 1900;
  return y;
}

// The day of a year and month that may lie outside 1-12, and a day that may lie outside the month.
int64_t DaysOf(int64_t y, int64_t m, int64_t d) {
  // Carries months outside 1-12 into the year, rounding down. Month 14 of 2023 is February 2024,
  // and month 0 of 2023 is December 2022.
  y += (m - 1 >= 0) ? (m - 1) / 12 : -((12 - m) / 12);
  m = ((m - 1) % 12 + 12) % 12 + 1;
  // Tested after the carry, as the months can move the year across either limit.
  if (y < 100 || y > 9999) Raise(5);
  // The day is an offset from the first of the month and needs no range: day 0 of March 2024 is 29
  // February 2024.
  return kel::DaysFromCivil(static_cast<int>(y), static_cast<int>(m), 1) + d - 1;
}

SYSTEMTIME SystemTimeOf(double date) {
  SYSTEMTIME st{};
  if (!VariantTimeToSystemTime(date, &st)) Raise(5);
  return st;
}

// Sunday = 1 ... Saturday = 7 for a first day of the week of 1 (Sunday).
int WeekdayOf(int64_t days, int first) {
  const int sun0 = kel::WeekdayFromDays(days);  // 0 Sunday
  // 0 stands for the system's setting in the language and is taken as Sunday here.
  if (first == 0) first = 1;
  if (first < 1 || first > 7) Raise(5);
  // Adding 7 keeps the remainder from going negative. With Monday first (2), a Sunday gives (0 - 1
  // + 7) % 7 + 1 = 7.
  return (sun0 - (first - 1) + 7) % 7 + 1;
}

std::u16string Interval(Interpreter& in, const Value& v) { return Lower(in.ToStr(v)); }

// ---- Text helpers
std::u16string Str(Interpreter& in, const Value& v) { return in.ToStr(v); }

// Callers use positions found in the folded copy on the original text, so folding must not change
// the length of a text.
std::u16string Folded(const std::u16string& s) { return Lower(s); }

size_t FindText(const std::u16string& hay, const std::u16string& needle, size_t from, bool text) {
  if (!text) return hay.find(needle, from);
  return Folded(hay).find(Folded(needle), from);
}

size_t FindTextRev(const std::u16string& hay, const std::u16string& needle, size_t from, bool text) {
  if (!text) return hay.rfind(needle, from);
  return Folded(hay).rfind(Folded(needle), from);
}

// A left-out argument means binary comparison, and so does a number other than 1.
bool Compare(Interpreter& in, const Args& a, size_t i) { return Has(a, i) && in.ToLong(a[i]) == 1; }

int32_t Count(Interpreter& in, const Value& v) {
  const int32_t n = in.ToLong(v);
  if (n < 0) Raise(5);
  return n;
}

// A length of a text to be made.
size_t MadeLength(Interpreter& in, const Value& v) {
  const size_t n = static_cast<size_t>(Count(in, v));
  // Tested before the caller builds the text, so that an excessive length is refused without
  // allocating it.
  CheckTextLength(n);
  return n;
}

// Shared by the functions that turn one text into another. Null comes back as Null and is not
// converted to a text.
Value StrFn(Interpreter& in, const Args& a, std::u16string (*f)(const std::u16string&)) {
  if (a[0].IsNull()) return Value::Null();
  return Value::Str(f(Str(in, a[0])));
}

// Trimming takes off spaces alone; tabs and line breaks stay.
std::u16string TrimL(const std::u16string& s) {
  size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  return s.substr(b);
}
std::u16string TrimR(const std::u16string& s) {
  size_t e = s.size();
  while (e > 0 && s[e - 1] == ' ') --e;
  return s.substr(0, e);
}
std::u16string TrimB(const std::u16string& s) { return TrimL(TrimR(s)); }
std::u16string Upper(const std::u16string& s) {
  std::u16string o = s;
  for (auto& c : o) c = kel::ToUpper(c);
  return o;
}
std::u16string LowerS(const std::u16string& s) { return Lower(s); }

Value MakeArray(std::vector<Value> items) {
  auto arr = std::make_shared<Array>();
  // Bounds start at 0, so the upper one is the count less one. An empty list gets -1, which is
  // what UBound returns for Split("").
  arr->upper.push_back(static_cast<int32_t>(items.size()) - 1);
  arr->items = std::move(items);
  return Value::Arr(std::move(arr));
}

// The reference points into the array that v holds, so v has to outlive its use.
const Array& ArrayArg(const Value& v) {
  if (!v.IsArray() || !v.A()) Raise(13);
  return *v.A();
}

// A number kept in its own type for Int, Fix, Abs and Round.
Value SameType(const Value& like, double d) {
  switch (like.Type()) {
    case VT_UI1: case VT_I2: case VT_BOOL: case VT_EMPTY:
      // A result that no longer fits moves to the next wider type. Abs of the Integer -32768 is
      // 32768 and becomes a Long; Abs of the lowest Long becomes a Double.
      if (d >= -32768 && d <= 32767) return Value::Integer(static_cast<int16_t>(d));
      [[fallthrough]];
    case VT_I4:
      if (d >= -2147483648.0 && d <= 2147483647.0) return Value::Long(static_cast<int32_t>(d));
      return Value::Double(d);
    case VT_DATE: return Value::Date(d);
    default: return Value::Double(d);
  }
}

Value Numeric(Interpreter& in, const Value& v, double (*f)(double)) {
  const Value s = in.Scalar(v);
  if (s.IsNull()) return Value::Null();
  // Numbers given as text come back as Double, even whole ones: Int("3.7") is the Double 3.
  if (s.IsString()) return Value::Double(f(in.ToDouble(s)));
  return SameType(s, f(in.ToDouble(s)));
}

// ---- The functions
Value FnLen(Interpreter& in, Args& a) {
  if (a[0].IsNull()) return Value::Null();
  return Value::Long(static_cast<int32_t>(Str(in, a[0]).size()));
}
Value FnLeft(Interpreter& in, Args& a) {
  // Read before the Null test, so a negative length is an error even when the text is Null.
  const int32_t n = Count(in, a[1]);
  if (a[0].IsNull()) return Value::Null();
  return Value::Str(Str(in, a[0]).substr(0, static_cast<size_t>(n)));
}
Value FnRight(Interpreter& in, Args& a) {
  const size_t n = static_cast<size_t>(Count(in, a[1]));
  if (a[0].IsNull()) return Value::Null();
  const std::u16string s = Str(in, a[0]);
  // A length beyond the text returns all of it. Without the test the unsigned subtraction would
  // wrap round.
  return Value::Str(n >= s.size() ? s : s.substr(s.size() - n));
}
Value FnMid(Interpreter& in, Args& a) {
  const int32_t start = in.ToLong(a[1]);
  if (start < 1) Raise(5);
  // With no length given the largest number stands in, and substr stops at the end of the text.
  const int32_t len = Has(a, 2) ? Count(in, a[2]) : INT32_MAX;
  if (a[0].IsNull()) return Value::Null();
  const std::u16string s = Str(in, a[0]);
  // substr throws when its position lies beyond the end, so a start past the text is answered here
  // with an empty one.
  if (static_cast<size_t>(start) > s.size()) return Value::Str({});
  return Value::Str(s.substr(static_cast<size_t>(start) - 1, static_cast<size_t>(len)));
}
Value FnInStr(Interpreter& in, Args& a) {
  size_t i = 0;
  int32_t start = 1;
  // With three or more arguments the first is the start position and the texts move up by one; i
  // is the index of the text searched.
  if (a.size() >= 3) {
    if (a[0].IsNull()) Raise(94);
    start = in.ToLong(a[0]);
    if (start < 1) Raise(5);
    i = 1;
  }
  if (a[i].IsNull() || a[i + 1].IsNull()) return Value::Null();
  const std::u16string hay = Str(in, a[i]), needle = Str(in, a[i + 1]);
  const bool text = Compare(in, a, i + 2);
  if (static_cast<size_t>(start) > hay.size()) return Value::Long(needle.empty() && hay.empty() && start == 1 ? 1 : 0);
  // An empty text is found right where the search begins.
  if (needle.empty()) return Value::Long(start);
  const size_t at = FindText(hay, needle, static_cast<size_t>(start) - 1, text);
  // Positions in the language count from 1, which leaves 0 free for "not found".
  return Value::Long(at == std::u16string::npos ? 0 : static_cast<int32_t>(at) + 1);
}
Value FnInStrRev(Interpreter& in, Args& a) {
  if (a[0].IsNull() || a[1].IsNull()) return Value::Null();
  const std::u16string hay = Str(in, a[0]), needle = Str(in, a[1]);
  int32_t start = Has(a, 2) ? in.ToLong(a[2]) : -1;
  if (start == 0 || start < -1) Raise(5);
  // -1, also used when the argument is left out, means searching from the last character.
  if (start == -1) start = static_cast<int32_t>(hay.size());
  if (needle.empty()) return Value::Long(start);
  // Also protects the subtraction below, which is unsigned and would wrap round if the start were
  // smaller than the length sought.
  if (static_cast<size_t>(start) > hay.size() || static_cast<size_t>(start) < needle.size()) {
    if (static_cast<size_t>(start) > hay.size()) return Value::Long(0);
    return Value::Long(0);
  }
  // The whole match must lie within the first start characters, so rfind gets the last index at
  // which it can begin. For "bc" in "abcabc" with start 5 that is index 3; the match at index 4 is
  // passed over and the result is 2.
  const size_t at = FindTextRev(hay, needle, static_cast<size_t>(start) - needle.size(), Compare(in, a, 3));
  return Value::Long(at == std::u16string::npos ? 0 : static_cast<int32_t>(at) + 1);
}
Value FnReplace(Interpreter& in, Args& a) {
  if (a[0].IsNull()) return Value::Null();
  const std::u16string s = Str(in, a[0]), find = Str(in, a[1]), repl = Str(in, a[2]);
  const int32_t start = Has(a, 3) ? in.ToLong(a[3]) : 1;
  int32_t count = Has(a, 4) ? in.ToLong(a[4]) : -1;
  if (start < 1 || count < -1) Raise(5);
  const bool text = Compare(in, a, 5);
  if (static_cast<size_t>(start) > s.size()) return Value::Str({});
  // The result starts at the start position, as the language's Replace returns it.
  std::u16string src = s.substr(static_cast<size_t>(start) - 1);
  if (find.empty() || count == 0) return Value::Str(src);
  const std::u16string folded = text ? Folded(src) : std::u16string();
  const std::u16string key = text ? Folded(find) : find;
  // The search runs over the folded copy when case is ignored, but the pieces are copied from src,
  // so the text that is kept retains its case.
  const std::u16string& look = text ? folded : src;
  std::u16string out;
  size_t pos = 0;
  // A count of -1 never reaches 0, so the loop then runs until no match is left. Replace("aaa",
  // "a", "b", 1, 2) stops after two and gives "bba".
  while (count != 0) {
    const size_t at = look.find(key, pos);
    if (at == std::u16string::npos) break;
    out.append(src, pos, at - pos);
    out += repl;
    // Tested at each replacement, because a long replacement for a short key can make the result
    // grow far beyond the source.
    CheckTextLength(out.size());
    // Goes on behind the match in the source, so the inserted text is never searched and a
    // replacement containing the key cannot loop for ever.
    pos = at + find.size();
    if (count > 0) --count;
  }
  out.append(src, pos, std::u16string::npos);
  return Value::Str(std::move(out));
}
Value FnTrim(Interpreter& in, Args& a) { return StrFn(in, a, TrimB); }
Value FnLTrim(Interpreter& in, Args& a) { return StrFn(in, a, TrimL); }
Value FnRTrim(Interpreter& in, Args& a) { return StrFn(in, a, TrimR); }
Value FnUCase(Interpreter& in, Args& a) { return StrFn(in, a, Upper); }
Value FnLCase(Interpreter& in, Args& a) { return StrFn(in, a, LowerS); }
Value FnSplit(Interpreter& in, Args& a) {
  if (a[0].IsNull()) Raise(94);
  const std::u16string s = Str(in, a[0]);
  const std::u16string delim = Has(a, 1) ? Str(in, a[1]) : u" ";
  int32_t count = Has(a, 2) ? in.ToLong(a[2]) : -1;
  if (count < -1) Raise(5);
  const bool text = Compare(in, a, 3);
  std::vector<Value> items;
  // An empty text gives an array without elements, not one with an empty element.
  if (s.empty() || count == 0) return MakeArray(std::move(items));
  if (delim.empty()) {
    items.push_back(Value::Str(s));
    return MakeArray(std::move(items));
  }
  size_t pos = 0;
  for (;;) {
    // Stops one piece short of the count, so that the last one takes the whole rest:
    // Split("a,b,c", ",", 2) gives "a" and "b,c".
    if (count > 0 && static_cast<int32_t>(items.size()) == count - 1) break;
    const size_t at = FindText(s, delim, pos, text);
    if (at == std::u16string::npos) break;
    items.push_back(Value::Str(s.substr(pos, at - pos)));
    // Announces the list's size every 16,384 items, so a long split is held to the memory budget
    // while it is still growing.
    if ((items.size() & 0x3FFF) == 0) ReserveMemory(items.size() * sizeof(Value));
    pos = at + delim.size();
  }
  // The rest after the last delimiter is an element even when empty: "a," gives "a" and "".
  items.push_back(Value::Str(s.substr(pos)));
  return MakeArray(std::move(items));
}
Value FnJoin(Interpreter& in, Args& a) {
  const Array& arr = ArrayArg(a[0]);
  // Several dimensions are refused, as the items are stored in one flat list and would be joined
  // without regard to rows.
  if (arr.upper.size() > 1) Raise(5);
  const std::u16string delim = Has(a, 1) ? Str(in, a[1]) : u" ";
  std::u16string out;
  for (size_t i = 0; i < arr.items.size(); ++i) {
    if (i) out += delim;
    // A Null element adds no text but keeps its delimiter, where converting it could raise an
    // error.
    if (!arr.items[i].IsNull()) out += Str(in, arr.items[i]);
    CheckTextLength(out.size());
  }
  return Value::Str(std::move(out));
}
Value Bound(Interpreter& in, Args& a, bool upper) {
  const Array& arr = ArrayArg(a[0]);
  const int32_t dim = Has(a, 1) ? in.ToLong(a[1]) : 1;
  // Dimensions count from 1. An array that has none yet fails for each number asked, with error 9.
  // The lower bound is 0 in all dimensions.
  if (dim < 1 || static_cast<size_t>(dim) > arr.upper.size()) Raise(9);
  return Value::Long(upper ? arr.upper[static_cast<size_t>(dim) - 1] : 0);
}
Value FnUBound(Interpreter& in, Args& a) { return Bound(in, a, true); }
Value FnLBound(Interpreter& in, Args& a) { return Bound(in, a, false); }
Value FnSpace(Interpreter& in, Args& a) { return Value::Str(std::u16string(MadeLength(in, a[0]), u' ')); }
Value FnString(Interpreter& in, Args& a) {
  const size_t n = MadeLength(in, a[0]);
  if (a[1].IsNull()) return Value::Null();
  char16_t c;
  const Value ch = in.Scalar(a[1]);
  if (ch.IsString()) {
    if (ch.S().empty()) Raise(5);
    c = ch.S()[0];
  } else {
    // Only the low byte of a number counts, read through the ANSI code page: 321 & 0xFF is 65, so
    // String(3, 321) is "AAA".
    c = static_cast<char16_t>(in.ToLong(ch) & 0xFF);
    c = kel::AnsiCharToUtf16(static_cast<unsigned char>(c));
  }
  return Value::Str(std::u16string(n, c));
}
Value FnChr(Interpreter& in, Args& a) {
  const int32_t n = in.ToLong(a[0]);
  if (n < 0 || n > 255) Raise(5);
  return Value::Str(std::u16string(1, kel::AnsiCharToUtf16(static_cast<unsigned char>(n))));
}
Value FnChrW(Interpreter& in, Args& a) {
  const int32_t n = in.ToLong(a[0]);
  // Negative numbers are accepted because AscW returns them for codes above 32767. U+FF21 gives
  // -223 there, and -223 + 65536 is 65313 again.
  if (n < -32768 || n > 65535) Raise(5);
  return Value::Str(std::u16string(1, static_cast<char16_t>(n < 0 ? n + 65536 : n)));
}
Value FnAsc(Interpreter& in, Args& a) {
  const std::u16string s = Str(in, a[0]);
  if (s.empty()) Raise(5);
  const int c = kel::Utf16CharToAnsi(s[0]);
  // A character outside the code page is reported as the code of "?", 63.
  return Value::Integer(static_cast<int16_t>(c < 0 ? '?' : c));
}
Value FnAscW(Interpreter& in, Args& a) {
  const std::u16string s = Str(in, a[0]);
  if (s.empty()) Raise(5);
  return Value::Integer(static_cast<int16_t>(s[0]));
}
Value FnCStr(Interpreter& in, Args& a) { return Value::Str(Str(in, a[0])); }
Value FnCLng(Interpreter& in, Args& a) { return Value::Long(in.ToLong(a[0])); }
Value FnCInt(Interpreter& in, Args& a) {
  const int32_t v = in.ToLong(a[0]);
  // The conversion goes through Long, so the narrower range is tested here, before the cast could
  // cut the value.
  if (v < -32768 || v > 32767) Raise(6);
  return Value::Integer(static_cast<int16_t>(v));
}
Value FnCDbl(Interpreter& in, Args& a) { return Value::Double(in.ToDouble(a[0])); }
Value FnCBool(Interpreter& in, Args& a) { return Value::Bool(in.ToBool(a[0])); }
Value FnCDate(Interpreter& in, Args& a) { return Value::Date(in.ToDate(a[0])); }
Value FnIsEmpty(Interpreter&, Args& a) { return Value::Bool(a[0].IsEmpty()); }
Value FnIsNull(Interpreter&, Args& a) { return Value::Bool(a[0].IsNull()); }
Value FnIsObject(Interpreter&, Args& a) { return Value::Bool(a[0].IsObject()); }
Value FnIsArray(Interpreter&, Args& a) { return Value::Bool(a[0].IsArray()); }
Value FnIsNumeric(Interpreter& in, Args& a) {
  const Value& v = a[0];
  switch (v.Type()) {
    // Dates are not in the list, so IsNumeric is False for them; a text counts when TryNumber can
    // read it.
    case VT_EMPTY: case VT_BOOL: case VT_UI1: case VT_I2: case VT_I4: case VT_R8: return Value::Bool(true);
    case VT_BSTR: {
      double d;
      return Value::Bool(in.TryNumber(v.S(), &d));
    }
    default: return Value::Bool(false);
  }
}
Value FnIsDate(Interpreter& in, Args& a) {
  const Value& v = a[0];
  if (v.Type() == VT_DATE) return Value::Bool(true);
  if (!v.IsString()) return Value::Bool(false);
  double d;
  // Accepts a text that is a date in the engine's locale or in the user's, as the two may differ.
  return Value::Bool(kel::ParseOleDate(v.S(), in.Locale().lcid, &d) || kel::ParseOleDate(v.S(), LOCALE_USER_DEFAULT, &d));
}
Value FnTypeName(Interpreter&, Args& a) {
  const Value& v = a[0];
  switch (v.Type()) {
    case VT_EMPTY: return Value::Str(u"Empty");
    case VT_NULL: return Value::Str(u"Null");
    case VT_BOOL: return Value::Str(u"Boolean");
    case VT_UI1: return Value::Str(u"Byte");
    case VT_I2: return Value::Str(u"Integer");
    case VT_I4: return Value::Str(u"Long");
    case VT_R8: return Value::Str(u"Double");
    case VT_DATE: return Value::Str(u"Date");
    case VT_BSTR: return Value::Str(u"String");
    case VT_DISPATCH: {
      if (!v.O()) return Value::Str(u"Nothing");
      ITypeInfo* info = nullptr;
      // Stays the answer when the object offers no type information or its type has no name.
      std::u16string name = u"Object";
      if (SUCCEEDED(v.O()->GetTypeInfo(0, 0, &info)) && info) {
        BSTR b = nullptr;
        // MEMBERID_NIL asks for the name of the type itself and not of a member. The string
        // belongs to the caller and is freed below; SysFreeString accepts null, so a failed call
        // needs no branch.
        if (SUCCEEDED(info->GetDocumentation(MEMBERID_NIL, &b, nullptr, nullptr, nullptr)) && b) name.assign(b, SysStringLen(b));
        SysFreeString(b);
        info->Release();
      }
      return Value::Str(name);
    }
    default: return Value::Str(v.IsArray() ? u"Variant()" : u"Unknown");
  }
}
Value FnVarType(Interpreter&, Args& a) { return Value::Integer(static_cast<int16_t>(a[0].Type())); }

Value DatePart(Interpreter& in, Args& a, int which) {
  if (a[0].IsNull()) return Value::Null();
  const Civil c = ToCivil(in.ToDate(a[0]));
  // The order is what the numbers passed by FnYear to FnSecond refer to, so the two have to be
  // changed together.
  const int parts[] = {c.y, c.mo, c.d, c.h, c.mi, c.s};
  return Value::Integer(static_cast<int16_t>(parts[which]));
}
Value FnYear(Interpreter& in, Args& a) { return DatePart(in, a, 0); }
Value FnMonth(Interpreter& in, Args& a) { return DatePart(in, a, 1); }
Value FnDay(Interpreter& in, Args& a) { return DatePart(in, a, 2); }
Value FnHour(Interpreter& in, Args& a) { return DatePart(in, a, 3); }
Value FnMinute(Interpreter& in, Args& a) { return DatePart(in, a, 4); }
Value FnSecond(Interpreter& in, Args& a) { return DatePart(in, a, 5); }
Value FnWeekday(Interpreter& in, Args& a) {
  if (a[0].IsNull()) return Value::Null();
  const Civil c = ToCivil(in.ToDate(a[0]));
  return Value::Integer(static_cast<int16_t>(WeekdayOf(c.days, Has(a, 1) ? in.ToLong(a[1]) : 1)));
}
Value FnWeekdayName(Interpreter& in, Args& a) {
  const int32_t n = in.ToLong(a[0]);
  const bool abbrev = Has(a, 1) && in.ToBool(a[1]);
  int first = Has(a, 2) ? in.ToLong(a[2]) : 1;
  if (first == 0) first = 1;
  if (n < 1 || n > 7 || first < 1 || first > 7) Raise(5);
  // Turns a position in a week that starts on first into a fixed day. Position 1 with Monday first
  // (2) gives 1, Monday, and mon0 then becomes 0, the first of the locale's names.
  const int sun0 = (n - 1 + first - 1) % 7;  // 0 Sunday
  const int mon0 = (sun0 + 6) % 7;            // the locale's names start on Monday
  const auto& loc = in.Locale();
  return Value::Str(abbrev ? loc.abbrevDayNames[static_cast<size_t>(mon0)] : loc.dayNames[static_cast<size_t>(mon0)]);
}
Value FnMonthName(Interpreter& in, Args& a) {
  const int32_t n = in.ToLong(a[0]);
  if (n < 1 || n > 12) Raise(5);
  const bool abbrev = Has(a, 1) && in.ToBool(a[1]);
  const auto& loc = in.Locale();
  return Value::Str(abbrev ? loc.abbrevMonthNames[static_cast<size_t>(n - 1)] : loc.monthNames[static_cast<size_t>(n - 1)]);
}
Value FnNow(Interpreter&, Args&) { return Value::Date(kel::OleNowLocal()); }
Value FnDate(Interpreter&, Args&) {
  const Civil c = ToCivil(kel::OleNowLocal());
  return Value::Date(FromDaysSecs(c.days, 0));
}
Value FnTime(Interpreter&, Args&) {
  const Civil c = ToCivil(kel::OleNowLocal());
  // A time without a date is the fraction of a day: 06:00 is 21600 / 86400 = 0.25.
  return Value::Date(static_cast<double>(c.secs) / 86400.0);
}
Value FnDateSerial(Interpreter& in, Args& a) {
  // The short-year rule is applied before months are carried, so DateSerial(25, 13, 1) is 1
  // January 2026.
  const int y = FixYear(in.ToLong(a[0]));
  const int64_t days = DaysOf(y, in.ToLong(a[1]), in.ToLong(a[2]));
  return Value::Date(FromDaysSecs(days, 0));
}
Value FnDateAdd(Interpreter& in, Args& a) {
  const std::u16string iv = Interval(in, a[0]);
  // Fractions of an interval are cut off towards zero: 1.9 adds one and -1.9 takes one away.
  const int64_t n = static_cast<int64_t>(std::trunc(in.ToDouble(a[1])));
  if (a[2].IsNull()) return Value::Null();
  const Civil c = ToCivil(in.ToDate(a[2]));
  int64_t days = c.days, secs = c.secs;
  int64_t months = 0;
  if (iv == u"yyyy") months = n * 12;
  else if (iv == u"q") months = n * 3;
  else if (iv == u"m") months = n;
  else if (iv == u"y" || iv == u"d" || iv == u"w") days += n;
  else if (iv == u"ww") days += n * 7;
  else if (iv == u"h" || iv == u"n" || iv == u"s") {
    // Worked out in seconds since 1970 so that hours can cross midnight, then split again rounding
    // down. 23:30 plus one hour is second 88200 of the day, which becomes the next day and second
    // 1800.
    int64_t total = days * 86400 + secs + n * (iv == u"h" ? 3600 : iv == u"n" ? 60 : 1);
    days = total >= 0 ? total / 86400 : -((-total + 86399) / 86400);
    secs = total - days * 86400;
  } else {
    Raise(5);
  }
  if (months) {
    // Counts months from year 0 so that the year carries by itself. 31 January 2023 plus one month
    // is 24277, which splits into year 2023 and month 2.
    const int64_t m0 = static_cast<int64_t>(c.y) * 12 + (c.mo - 1) + months;
    const int64_t y = m0 >= 0 ? m0 / 12 : -((-m0 + 11) / 12);
    const int mo = static_cast<int>(m0 - y * 12) + 1;
    if (y < 100 || y > 9999) Raise(5);
    // Clips the day to the length of the new month, so the date does not run into the one after:
    // 31 January 2023 plus a month is 28 February. The time of day is kept.
    const int d = std::min(c.d, kel::DaysInMonth(static_cast<int>(y), mo));
    days = kel::DaysFromCivil(static_cast<int>(y), mo, d);
  }
  return Value::Date(FromDaysSecs(days, secs));
}
Value FnDateDiff(Interpreter& in, Args& a) {
  const std::u16string iv = Interval(in, a[0]);
  if (a[1].IsNull() || a[2].IsNull()) return Value::Null();
  const Civil p = ToCivil(in.ToDate(a[1])), q = ToCivil(in.ToDate(a[2]));
  const int first = Has(a, 3) ? in.ToLong(a[3]) : 1;
  // Rounds down for times before 1970 too, so that each hour, minute or week is equally long on
  // both sides of that date.
  auto floorDiv = [](int64_t x, int64_t d) { return x >= 0 ? x / d : -((-x + d - 1) / d); };
  const int64_t tp = p.days * 86400 + p.secs, tq = q.days * 86400 + q.secs;
  // Most intervals count the boundaries crossed and not the time elapsed: 31 December to 1 January
  // is one year, and 10:59 to 11:01 is one hour. "ww" does the same with weeks, so Saturday to
  // Sunday is 1 when weeks start on Sunday. "w" instead counts full spans of seven days.
  int64_t r = 0;
  if (iv == u"yyyy") r = q.y - p.y;
  else if (iv == u"q") r = (q.y * 4 + (q.mo - 1) / 3) - (p.y * 4 + (p.mo - 1) / 3);
  else if (iv == u"m") r = (q.y * 12 + q.mo) - (p.y * 12 + p.mo);
  else if (iv == u"y" || iv == u"d") r = q.days - p.days;
  else if (iv == u"w") r = (q.days - p.days) / 7;
  else if (iv == u"ww") {
    // Week boundaries crossed: the first day of the week counts as the boundary.
    const int64_t shift = (first == 0 ? 1 : first) - 1;  // 0 for Sunday
    // 1970-01-01 was a Thursday (4 days after Sunday).
    r = floorDiv(q.days + 4 - shift, 7) - floorDiv(p.days + 4 - shift, 7);
  } else if (iv == u"h") r = floorDiv(tq, 3600) - floorDiv(tp, 3600);
  else if (iv == u"n") r = floorDiv(tq, 60) - floorDiv(tp, 60);
  else if (iv == u"s") r = tq - tp;
  else Raise(5);
  // Seconds over a long span can exceed a Long, which is error 6 and not a wrapped number.
  if (r < INT32_MIN || r > INT32_MAX) Raise(6);
  return Value::Long(static_cast<int32_t>(r));
}
Value FnFormatDateTime(Interpreter& in, Args& a) {
  if (a[0].IsNull()) Raise(13);
  const double d = in.ToDate(a[0]);
  const int32_t kind = Has(a, 1) ? in.ToLong(a[1]) : 0;
  const LCID lcid = in.Locale().lcid;
  // The general form is the same text that converting the date to a string gives, so it is left to
  // ToStr.
  if (kind == 0) return Value::Str(in.ToStr(Value::Date(d)));
  const SYSTEMTIME st = SystemTimeOf(d);
  char16_t buf[256] = {};
  int n = 0;
  switch (kind) {
    case 1: n = GetDateFormatW(lcid, DATE_LONGDATE, &st, nullptr, buf, 256); break;
    case 2: n = GetDateFormatW(lcid, DATE_SHORTDATE, &st, nullptr, buf, 256); break;
    case 3: n = GetTimeFormatW(lcid, 0, &st, nullptr, buf, 256); break;
    case 4: n = GetTimeFormatW(lcid, 0, &st, u"HH:mm", buf, 256); break;
    default: Raise(5);
  }
  if (n <= 0) Raise(5);
  // The length returned by the formatting functions includes the closing null, which is not part
  // of the text.
  return Value::Str(std::u16string(buf, static_cast<size_t>(n - 1)));
}
Value FnFormatNumber(Interpreter& in, Args& a) {
  if (a[0].IsNull()) Raise(13);
  const double v = in.ToDouble(a[0]);
  const auto& loc = in.Locale();
  // -1 asks for the locale's number of decimals. For the three arguments below it is -2 that means
  // the locale's own setting.
  int32_t digits = Has(a, 1) ? in.ToLong(a[1]) : -1;
  if (digits < -1 || digits > 99) Raise(5);
  if (digits == -1) digits = loc.digits;
  const int32_t lead = Has(a, 2) ? in.ToLong(a[2]) : -2;
  const int32_t parens = Has(a, 3) ? in.ToLong(a[3]) : -2;
  const int32_t group = Has(a, 4) ? in.ToLong(a[4]) : -2;
  // Copies, because the format structure wants pointers to writable text. They have to live until
  // GetNumberFormatW has returned.
  std::u16string dec = loc.decimalSeparator, thou = loc.thousandSeparator;
  NUMBERFMTW fmt{};
  fmt.NumDigits = static_cast<UINT>(digits);
  fmt.LeadingZero = lead == -2 ? (loc.leadingZero ? 1 : 0) : (lead != 0 ? 1 : 0);
  UINT grouping = 0;
  for (char16_t c : loc.grouping) {
    // Joins the group sizes into the number Windows expects, leaving out separators and zeros:
    // "3;0" becomes 3 and "3;2;0" becomes 32.
    if (c >= '1' && c <= '9') grouping = grouping * 10 + static_cast<UINT>(c - '0');
  }
  fmt.Grouping = group == 0 ? 0 : grouping;
  fmt.lpDecimalSep = dec.data();
  fmt.lpThousandSep = thou.data();
  // For Windows 0 puts a negative number in parentheses and 1 puts a minus sign in front.
  fmt.NegativeOrder = parens == -2 ? static_cast<UINT>(loc.negativeOrder) : (parens != 0 ? 0 : 1);
  // The value in the invariant form, rounded half to even at the digits asked for.
  const double scale = std::pow(10.0, digits);
  double rounded = std::nearbyint(v * scale) / scale;
  // Scaling a very large value can overflow to infinity; the value is then used unrounded.
  if (!std::isfinite(rounded)) rounded = v;
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", static_cast<int>(digits), rounded);
  std::u16string text;
  for (const char* p = buf; *p; ++p) text += static_cast<char16_t>(*p);
  char16_t out[512] = {};
  // The input has to be plain digits with "." as the decimal point, whatever the locale; the
  // separators come from fmt.
  const int n = GetNumberFormatW(loc.lcid, 0, text.c_str(), &fmt, out, 512);
  if (n <= 0) Raise(5);
  return Value::Str(std::u16string(out, static_cast<size_t>(n - 1)));
}
Value FnAbs(Interpreter& in, Args& a) { return Numeric(in, a[0], [](double d) { return std::fabs(d); }); }
// Int rounds down and Fix cuts off towards zero, which differs for negative numbers: -3.7 gives -4
// and -3.
Value FnInt(Interpreter& in, Args& a) { return Numeric(in, a[0], [](double d) { return std::floor(d); }); }
Value FnFix(Interpreter& in, Args& a) { return Numeric(in, a[0], [](double d) { return std::trunc(d); }); }
Value FnRound(Interpreter& in, Args& a) {
  const Value v = in.Scalar(a[0]);
  if (v.IsNull()) return Value::Null();
  const int32_t digits = Has(a, 1) ? in.ToLong(a[1]) : 0;
  if (digits < 0) Raise(5);
  const double x = in.ToDouble(v);
  const double scale = std::pow(10.0, digits);
  // nearbyint in its default mode takes a half to the even neighbour, so Round(2.5) is 2 and
  // Round(3.5) is 4.
  double r = std::nearbyint(x * scale) / scale;
  if (!std::isfinite(r)) r = x;
  if (v.IsString()) return Value::Double(r);
  return SameType(v, r);
}
Value FnHex(Interpreter& in, Args& a) {
  const Value v = in.Scalar(a[0]);
  if (v.IsNull()) return Value::Null();
  const int32_t n = in.ToLong(v);
  char buf[16];
  // The small types print as 16 bits and the rest as 32, which shows in negative numbers: -1 is
  // FFFF as an Integer and FFFFFFFF as a Long.
  if ((v.Type() == VT_I2 || v.Type() == VT_UI1 || v.Type() == VT_BOOL || v.IsEmpty()) && n >= -32768 && n <= 32767)
    std::snprintf(buf, sizeof buf, "%X", static_cast<unsigned>(static_cast<uint16_t>(n)));
  else
    std::snprintf(buf, sizeof buf, "%X", static_cast<unsigned>(n));
  std::u16string s;
  for (const char* p = buf; *p; ++p) s += static_cast<char16_t>(*p);
  return Value::Str(s);
}

// Each row gives the name, the least and the most arguments, and the function. The functions index
// their required arguments without a test, so a call must respect the first number. Names are in
// lower case because KeyIs does not fold; the order of rows does not matter.
const Builtin kBuiltins[] = {
    {"abs", 1, 1, FnAbs}, {"asc", 1, 1, FnAsc}, {"ascw", 1, 1, FnAscW}, {"cbool", 1, 1, FnCBool},
    {"cdate", 1, 1, FnCDate}, {"cdbl", 1, 1, FnCDbl}, {"chr", 1, 1, FnChr}, {"chrw", 1, 1, FnChrW},
    {"cint", 1, 1, FnCInt}, {"clng", 1, 1, FnCLng}, {"cstr", 1, 1, FnCStr}, {"date", 0, 0, FnDate},
    {"dateadd", 3, 3, FnDateAdd}, {"datediff", 3, 5, FnDateDiff}, {"dateserial", 3, 3, FnDateSerial},
    {"day", 1, 1, FnDay}, {"fix", 1, 1, FnFix}, {"formatdatetime", 1, 2, FnFormatDateTime},
    {"formatnumber", 1, 5, FnFormatNumber}, {"hex", 1, 1, FnHex}, {"hour", 1, 1, FnHour},
    {"instr", 2, 4, FnInStr}, {"instrrev", 2, 4, FnInStrRev}, {"int", 1, 1, FnInt}, {"isarray", 1, 1, FnIsArray},
    {"isdate", 1, 1, FnIsDate}, {"isempty", 1, 1, FnIsEmpty}, {"isnull", 1, 1, FnIsNull},
    {"isnumeric", 1, 1, FnIsNumeric}, {"isobject", 1, 1, FnIsObject}, {"join", 1, 2, FnJoin},
    {"lbound", 1, 2, FnLBound}, {"lcase", 1, 1, FnLCase}, {"left", 2, 2, FnLeft}, {"len", 1, 1, FnLen},
    {"ltrim", 1, 1, FnLTrim}, {"mid", 2, 3, FnMid}, {"minute", 1, 1, FnMinute}, {"month", 1, 1, FnMonth},
    {"monthname", 1, 2, FnMonthName}, {"now", 0, 0, FnNow}, {"replace", 3, 6, FnReplace},
    {"right", 2, 2, FnRight}, {"round", 1, 2, FnRound}, {"rtrim", 1, 1, FnRTrim}, {"second", 1, 1, FnSecond},
    {"space", 1, 1, FnSpace}, {"split", 1, 4, FnSplit}, {"string", 2, 2, FnString}, {"time", 0, 0, FnTime},
    {"trim", 1, 1, FnTrim}, {"typename", 1, 1, FnTypeName}, {"ubound", 1, 2, FnUBound},
    {"ucase", 1, 1, FnUCase}, {"vartype", 1, 1, FnVarType}, {"weekday", 1, 2, FnWeekday},
    {"weekdayname", 1, 3, FnWeekdayName}, {"year", 1, 1, FnYear},
};

// kind decides which of the two values counts: number is 0 in the text rows, and text is null in
// the integer ones.
struct Constant {
  const char* name;
  int kind;  // 0 integer, 1 text
  int32_t number;
  const char16_t* text;
};

const Constant kConstants[] = {
    {"vbcrlf", 1, 0, u"\r\n"}, {"vbnewline", 1, 0, u"\r\n"}, {"vbcr", 1, 0, u"\r"}, {"vblf", 1, 0, u"\n"},
    {"vbtab", 1, 0, u"\t"}, {"vbnullstring", 1, 0, u""}, {"vbgeneraldate", 0, 0, nullptr},
    {"vblongdate", 0, 1, nullptr}, {"vbshortdate", 0, 2, nullptr}, {"vblongtime", 0, 3, nullptr},
    {"vbshorttime", 0, 4, nullptr}, {"vbusesystemdayofweek", 0, 0, nullptr}, {"vbsunday", 0, 1, nullptr},
    {"vbmonday", 0, 2, nullptr}, {"vbtuesday", 0, 3, nullptr}, {"vbwednesday", 0, 4, nullptr},
    {"vbthursday", 0, 5, nullptr}, {"vbfriday", 0, 6, nullptr}, {"vbsaturday", 0, 7, nullptr},
    {"vbbinarycompare", 0, 0, nullptr}, {"vbtextcompare", 0, 1, nullptr}, {"vbtrue", 0, -1, nullptr},
    {"vbfalse", 0, 0, nullptr}, {"vbusedefault", 0, -2, nullptr}, {"vbempty", 0, 0, nullptr},
    {"vbnull", 0, 1, nullptr}, {"vbinteger", 0, 2, nullptr}, {"vblong", 0, 3, nullptr},
    {"vbsingle", 0, 4, nullptr}, {"vbdouble", 0, 5, nullptr}, {"vbcurrency", 0, 6, nullptr},
    {"vbdate", 0, 7, nullptr}, {"vbstring", 0, 8, nullptr}, {"vbobject", 0, 9, nullptr},
    {"vberror", 0, 10, nullptr}, {"vbboolean", 0, 11, nullptr}, {"vbvariant", 0, 12, nullptr},
    {"vbbyte", 0, 17, nullptr}, {"vbarray", 0, 8192, nullptr},
};

// Compares exactly, so the key must already be in lower case. The final length test keeps a longer
// key from matching its beginning: "chrw" is not "chr".
bool KeyIs(const std::u16string& key, const char* name) {
  size_t i = 0;
  for (; name[i]; ++i)
    if (i >= key.size() || key[i] != static_cast<char16_t>(name[i])) return false;
  return i == key.size();
}

}  // namespace

// The pointer refers to the static table, so it stays valid and is not the caller's to free. Null
// means that there is no such function.
const Builtin* FindBuiltin(const std::u16string& key) {
  for (const Builtin& b : kBuiltins)
    if (KeyIs(key, b.name)) return &b;
  return nullptr;
}

bool FindConstant(const std::u16string& key, Value* out) {
  // The constants in the table start with "vb", so other names are turned away without a scan. On
  // false, out is left as it was.
  if (key.size() < 3 || key[0] != 'v' || key[1] != 'b') return false;
  for (const Constant& c : kConstants) {
    if (!KeyIs(key, c.name)) continue;
    *out = c.kind == 1 ? Value::Str(c.text) : Value::Int(c.number);
    return true;
  }
  return false;
}

}  // namespace kel::vbs
