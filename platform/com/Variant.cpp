// VARIANT lifetime, copies and coercions, and OLE date conversions.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/com/OleAuto.h"
#include "platform/text/Codec.h"

namespace {

// ---- OLE dates

constexpr double kMinDate = -657434.0;            // 0100-01-01
constexpr double kMaxDate = 2958465.99999999999;  // 9999-12-31 23:59:59

// A date from its parts, through the time layer's one calendar.
bool MakeDate(int y, unsigned mo, unsigned d, unsigned h, unsigned mi, unsigned s, double* out) {
  // The year is tested here while still an int, before it is narrowed to WORD. Month, day and time
  // are passed on unchecked, and whatever SystemTimeToVariantTime refuses makes this return false.
  if (y < 100 || y > 9999) return false;
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(y);
  st.wMonth = static_cast<WORD>(mo);
  st.wDay = static_cast<WORD>(d);
  st.wHour = static_cast<WORD>(h);
  st.wMinute = static_cast<WORD>(mi);
  st.wSecond = static_cast<WORD>(s);
  return SystemTimeToVariantTime(&st, out) != FALSE;
}

// ---- Text forms of numbers and dates

std::u16string Ascii(const char* s) {
  std::u16string r;
  // Going through unsigned char keeps a byte above 0x7F from being sign-extended where char is
  // signed.
  for (; *s; ++s) r.push_back(static_cast<char16_t>(static_cast<unsigned char>(*s)));
  return r;
}

// %G drops trailing zeros and turns to exponent form once the exponent reaches digits: with 15
// digits, 0.1 + 0.2 gives "0.3" and 1e15 gives "1E+15".
std::u16string RealText(double d, int digits) {
  // -0.0 compares equal to 0, so the assignment replaces it with +0.0, which prints without a
  // sign.
  if (d == 0) d = 0;  // no "-0"
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*G", digits, d);
  return Ascii(buf);
}

// Currency in decimal, without trailing zeros of the fraction.
std::u16string CurrencyText(LONGLONG cy) {
  bool neg = cy < 0;
  // The negation is done in unsigned arithmetic because the lowest LONGLONG has no positive
  // counterpart; it comes out as 2^63.
  unsigned long long u = neg ? 0ull - static_cast<unsigned long long>(cy) : static_cast<unsigned long long>(cy);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s%llu.%04llu", neg ? "-" : "", u / 10000, u % 10000);
  std::string t = buf;
  while (t.back() == '0') t.pop_back();
  // The point stops the loop above, so zeros of the whole part survive: 100000 goes "10.0000",
  // "10.", "10", while -12500 goes "-1.2500", "-1.25".
  if (t.back() == '.') t.pop_back();
  return Ascii(t.c_str());
}

// Day 0 with a time shows the time alone, so 0.5 gives "12:00:00 PM" and 1.5 gives "12/31/1899
// 12:00:00 PM". A plain 0 has no time and shows "12/30/1899", so the text is never empty.
std::u16string DateText(double date) {
  SYSTEMTIME st;
  // A date the calendar call refuses is shown as its plain day number.
  if (!VariantTimeToSystemTime(date, &st)) return RealText(date, 15);
  char buf[64];
  std::string out;
  double whole = std::trunc(date);
  bool hasTime = st.wHour || st.wMinute || st.wSecond;
  if (whole != 0 || !hasTime) {
    std::snprintf(buf, sizeof buf, "%u/%u/%u", st.wMonth, st.wDay, st.wYear);
    out = buf;
  }
  if (hasTime) {
    // Hours 0 and 12 both show as 12, and 13 shows as 1; AM or PM is chosen from the 24-hour
    // value.
    unsigned h12 = st.wHour % 12 == 0 ? 12 : st.wHour % 12;
    std::snprintf(buf, sizeof buf, "%u:%02u:%02u %s", h12, st.wMinute, st.wSecond, st.wHour < 12 ? "AM" : "PM");
    if (!out.empty()) out += ' ';
    out += buf;
  }
  return Ascii(out.c_str());
}

// A small scanner over a trimmed text.
struct Scan {
  std::u16string_view s;
  size_t i = 0;
  bool End() const { return i >= s.size(); }
  // Gives 0 at the end, so callers can test the next character without asking End first. For the
  // same reason Take must not be called with 0: it would match at the end and push i past the
  // text.
  char16_t Peek() const { return End() ? 0 : s[i]; }
  bool Take(char16_t c) {
    if (Peek() != c) return false;
    ++i;
    return true;
  }
  // Only the text is folded to upper case, so word must be given in upper case. On a mismatch
  // nothing is consumed.
  bool TakeNoCase(const char* word) {
    size_t n = std::strlen(word);
    // The subtraction is unsigned and relies on i never passing s.size().
    if (s.size() - i < n) return false;
    for (size_t k = 0; k < n; ++k)
      if (kel::ToUpper(s[i + k]) != static_cast<char16_t>(word[k])) return false;
    i += n;
    return true;
  }
  // 1 to maxDigits decimal digits.
  bool Number(unsigned maxDigits, unsigned* out, unsigned* count = nullptr) {
    // Digits beyond maxDigits stay unread for the caller's next test to refuse: "123" read with a
    // limit of 2 gives 12 and leaves "3". Without digits *out becomes 0 and the result is false.
    unsigned v = 0, n = 0;
    while (n < maxDigits && kel::IsDigit(Peek())) {
      v = v * 10 + static_cast<unsigned>(s[i++] - u'0');
      ++n;
    }
    if (count) *count = n;
    *out = v;
    return n > 0;
  }
  void Blanks() {
    while (!End() && kel::IsSpace(s[i])) ++i;
  }
};

// The result is a view into the caller's characters, which must outlive it.
std::u16string_view Trimmed(std::u16string_view s) {
  while (!s.empty() && kel::IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && kel::IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// "h:mm[:ss][ AM|PM]"
bool ParseTime(Scan& sc, unsigned* h, unsigned* mi, unsigned* se) {
  *se = 0;
  // Ranges are left to the callers: ParseDate tests a time alone itself and hands a time after a
  // date to MakeDate. One digit is enough for each part, so "9:5" reads as 9:05.
  if (!sc.Number(2, h) || !sc.Take(u':') || !sc.Number(2, mi)) return false;
  if (sc.Take(u':') && !sc.Number(2, se)) return false;
  // Blanks are consumed for good only when AM or PM follows; otherwise the scanner returns to this
  // place.
  size_t mark = sc.i;
  sc.Blanks();
  bool pm = false, ampm = false;
  if (sc.TakeNoCase("AM"))
    ampm = true;
  else if (sc.TakeNoCase("PM"))
    ampm = pm = true;
  else
    sc.i = mark;
  if (ampm) {
    // With a marker the hour must be 1 to 12, and 12 counts as 0 before the PM half is added: 12
    // AM is 0, 12 PM is 12, 1 PM is 13.
    if (*h < 1 || *h > 12) return false;
    *h = (*h % 12) + (pm ? 12 : 0);
  }
  return true;
}

bool ParseDate(std::u16string_view text, double* out) {
  Scan sc{Trimmed(text)};
  unsigned a = 0, b = 0, c = 0, h = 0, mi = 0, se = 0, digits = 0;
  int year;
  unsigned month, day;
  size_t start = sc.i;
  // Exactly four digits and a dash select this form. Once the dash is taken there is no return to
  // the other forms, so a bad remainder fails the whole text.
  if (sc.Number(4, &a, &digits) && digits == 4 && sc.Take(u'-')) {  // ISO
    if (!sc.Number(2, &b) || !sc.Take(u'-') || !sc.Number(2, &c)) return false;
    year = static_cast<int>(a);
    month = b;
    day = c;
  } else {
    // The ISO attempt may have consumed digits, as with "12:30", so each further form starts again
    // from the beginning.
    sc.i = start;
    if (sc.Number(2, &a) && sc.Take(u'/')) {  // M/D/Y
      // The year may have one, two or four digits; three are refused.
      if (!sc.Number(2, &b) || !sc.Take(u'/') || !sc.Number(4, &c, &digits) || digits == 3) return false;
      month = a;
      day = b;
      year = static_cast<int>(c);
      // Short years fall in 1930 to 2029: 29 gives 2029 and 30 gives 1930. A year written "0029"
      // has four digits, stays 29 and is refused by MakeDate.
      if (digits <= 2) year += year < 30 ? 2000 : 1900;
    } else {  // a time alone
      sc.i = start;
      if (!ParseTime(sc, &h, &mi, &se)) return false;
      sc.Blanks();
      // A time alone does not go through MakeDate, so its ranges are tested here. The result is a
      // fraction of day 0: "6:00" is 21600 / 86400 = 0.25.
      if (!sc.End() || h > 23 || mi > 59 || se > 59) return false;
      *out = (h * 3600.0 + mi * 60.0 + se) / 86400.0;
      return true;
    }
  }
  if (!sc.End()) {
    // A "T" or a blank must part date and time, after either date form. The text is trimmed, so a
    // blank here means more follows, and it has to be a time.
    if (!sc.Take(u'T') && !kel::IsSpace(sc.Peek())) return false;
    sc.Blanks();
    if (!ParseTime(sc, &h, &mi, &se)) return false;
    sc.Blanks();
    if (!sc.End()) return false;
  }
  return MakeDate(year, month, day, h, mi, se, out);
}

// A number: [sign] digits with optional "," groups [. digits] [E [sign] digits].
// isInteger tells whether it had neither fraction nor exponent; whole then holds
// it exactly (when it fits 64 bits unsigned, else the parse fails as overflow).
enum class NumParse { Ok, NotNumber, Overflow };
// The outputs are written only when the result is Ok. A blank between sign and digits is refused,
// since no digit is then found.
NumParse ParseNumber(std::u16string_view text, double* real, bool* isInteger, __int128* whole) {
  Scan sc{Trimmed(text)};
  bool neg = false;
  if (sc.Take(u'-'))
    neg = true;
  else
    sc.Take(u'+');
  std::string ascii;
  unsigned __int128 acc = 0;
  bool accOverflow = false;
  size_t digits = 0;
  // Commas are skipped wherever they follow a digit of the whole part, without checking the group
  // size: "1,234" gives 1234 and so does "12,34". A leading comma, or one after the point, fails
  // the parse.
  while (kel::IsDigit(sc.Peek()) || (sc.Peek() == u',' && digits > 0)) {
    char16_t ch = sc.s[sc.i++];
    if (ch == u',') continue;
    ascii.push_back(static_cast<char>(ch));
    acc = acc * 10 + static_cast<unsigned>(ch - u'0');
    // The flag stays set once raised, so later wrapping of acc does not matter. Such a number
    // still parses as Ok, but with *isInteger false, so the caller goes by the double:
    // "20000000000000000000" can become a VT_R8, while VT_UI8 refuses it in ToWhole.
    if (acc > static_cast<unsigned __int128>(UINT64_MAX)) accOverflow = true;
    ++digits;
  }
  bool integer = true;
  if (sc.Take(u'.')) {
    integer = false;
    ascii.push_back('.');
    while (kel::IsDigit(sc.Peek())) {
      ascii.push_back(static_cast<char>(sc.s[sc.i++]));
      ++digits;
    }
  }
  // Digits on both sides of the point are counted, so "5." and ".5" pass and "." does not. Empty
  // text ends here too.
  if (digits == 0) return NumParse::NotNumber;
  if (sc.Peek() == u'e' || sc.Peek() == u'E') {
    integer = false;
    ++sc.i;
    ascii.push_back('e');
    if (sc.Peek() == u'-' || sc.Peek() == u'+') ascii.push_back(static_cast<char>(sc.s[sc.i++]));
    unsigned expDigits = 0;
    while (kel::IsDigit(sc.Peek())) {
      ascii.push_back(static_cast<char>(sc.s[sc.i++]));
      ++expDigits;
    }
    // An "e" must be followed by at least one digit. "1e3" is a number but not an integer, so it
    // travels as the double 1000.
    if (expDigits == 0) return NumParse::NotNumber;
  }
  if (!sc.End()) return NumParse::NotNumber;
  double d = std::strtod(ascii.c_str(), nullptr);
  // strtod gives infinity for a value too large for a double, such as "1e400". One too small comes
  // back as zero or nearly so and is accepted.
  if (std::isinf(d)) return NumParse::Overflow;
  *real = neg ? -d : d;
  *isInteger = integer && !accOverflow;
  *whole = neg ? -static_cast<__int128>(acc) : static_cast<__int128>(acc);
  return NumParse::Ok;
}

// ---- Coercion

bool IsKnownType(VARTYPE vt) {
  // Only VT_BYREF is masked off, so a type with another flag, such as VT_ARRAY, matches no case
  // and is refused.
  switch (vt & ~VT_BYREF) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BSTR:
    case VT_BOOL:
    case VT_ERROR:
    case VT_DISPATCH:
    case VT_UNKNOWN:
      // VT_EMPTY and VT_NULL have no value to point to, so they are refused with VT_BYREF;
      // VT_VARIANT below is the reverse and exists only by reference.
      return (vt & VT_BYREF) == 0 || ((vt & ~VT_BYREF) != VT_EMPTY && (vt & ~VT_BYREF) != VT_NULL);
    case VT_VARIANT:
      return (vt & VT_BYREF) != 0;
    default:
      return false;
  }
}

// The value a by-reference VARIANT points to, as a VARIANT that does not own it.
bool Deref(const VARIANT* src, VARIANT* view) {
  // The view shares strings and object pointers with the source. It must not be passed to
  // VariantClear, and it is good only while the source keeps its value.
  if (!(src->vt & VT_BYREF)) {
    *view = *src;
    return true;
  }
  VARTYPE base = src->vt & ~VT_BYREF;
  if (!src->byref) return false;
  if (base == VT_VARIANT) {
    // One level of reference is followed; a VARIANT that points to another by-reference VARIANT is
    // refused.
    if (src->pvarVal->vt & VT_BYREF) return false;
    *view = *src->pvarVal;
    return true;
  }
  VariantInit(view);
  view->vt = base;
  switch (base) {
    case VT_I1: view->cVal = *src->pcVal; break;
    case VT_UI1: view->bVal = *src->pbVal; break;
    case VT_I2: view->iVal = *src->piVal; break;
    case VT_UI2: view->uiVal = *src->puiVal; break;
    case VT_I4: view->lVal = *src->plVal; break;
    case VT_UI4: view->ulVal = *src->pulVal; break;
    case VT_INT: view->intVal = *src->pintVal; break;
    case VT_UINT: view->uintVal = *src->puintVal; break;
    case VT_I8: view->llVal = *src->pllVal; break;
    case VT_UI8: view->ullVal = *src->pullVal; break;
    case VT_R4: view->fltVal = *src->pfltVal; break;
    case VT_R8: view->dblVal = *src->pdblVal; break;
    case VT_CY: view->cyVal = *src->pcyVal; break;
    case VT_DATE: view->date = *src->pdate; break;
    case VT_BOOL: view->boolVal = *src->pboolVal; break;
    case VT_ERROR: view->scode = *src->pscode; break;
    case VT_BSTR: view->bstrVal = *src->pbstrVal; break;
    case VT_UNKNOWN: view->punkVal = *src->ppunkVal; break;
    case VT_DISPATCH: view->pdispVal = *src->ppdispVal; break;
    default: return false;
  }
  return true;
}

// A numeric value on its way between two types.
struct Num {
  // 128 bits hold the full ranges of both VT_I8 and VT_UI8 exactly, where a double starts to lose
  // units above 2^53.
  bool isInt = true;
  __int128 i = 0;
  double d = 0;
  double Real() const { return isInt ? static_cast<double>(i) : d; }
};

// Reads a scalar (non-text) source as a number; false for other types.
bool ToNum(const VARIANT& v, Num* n) {
  switch (v.vt) {
    // The integer cases rely on isInt still being true from construction, so n must be a fresh
    // Num.
    case VT_EMPTY: n->i = 0; return true;
    // VARIANT_TRUE is stored as -1 and keeps that value: True becomes -1 in a VT_I4.
    case VT_BOOL: n->i = v.boolVal; return true;
    case VT_I1: n->i = v.cVal; return true;
    case VT_UI1: n->i = v.bVal; return true;
    case VT_I2: n->i = v.iVal; return true;
    case VT_UI2: n->i = v.uiVal; return true;
    case VT_I4: n->i = v.lVal; return true;
    case VT_UI4: n->i = v.ulVal; return true;
    case VT_INT: n->i = v.intVal; return true;
    case VT_UINT: n->i = v.uintVal; return true;
    case VT_I8: n->i = v.llVal; return true;
    case VT_UI8: n->i = v.ullVal; return true;
    case VT_R4: n->isInt = false; n->d = v.fltVal; return true;
    case VT_R8: n->isInt = false; n->d = v.dblVal; return true;
    case VT_DATE: n->isInt = false; n->d = v.date; return true;
    case VT_CY: n->isInt = false; n->d = static_cast<double>(v.cyVal.int64) / 10000.0; return true;
    default: return false;
  }
}

// A whole number from n for a target range [lo, hi], rounding half to even.
HRESULT ToWhole(const Num& n, __int128 lo, __int128 hi, __int128* out) {
  __int128 w;
  if (n.isInt) {
    w = n.i;
  } else {
    if (!std::isfinite(n.d)) return DISP_E_OVERFLOW;
    // Rounding comes before the range test: for VT_UI1, 255.4 becomes 255 and fits, while 255.5
    // becomes 256 and is refused. 2.5 rounds to 2 and 3.5 to 4.
    double r = std::nearbyint(n.d);
    // Converting a double that __int128 cannot hold is undefined, so huge values stop here. The
    // limits lie just outside the 64-bit ranges, and the exact test against lo and hi follows.
    if (r < -1.8e19 || r > 1.9e19) return DISP_E_OVERFLOW;
    w = static_cast<__int128>(r);
  }
  if (w < lo || w > hi) return DISP_E_OVERFLOW;
  *out = w;
  return S_OK;
}

HRESULT NumToVariant(const Num& n, VARTYPE vt, VARIANT* out) {
  // ToWhole leaves w alone when it fails, so the member is then set from 0 and vt goes back to
  // VT_EMPTY at the end.
  __int128 w = 0;
  HRESULT hr = S_OK;
  out->vt = vt;
  switch (vt) {
    case VT_I1: hr = ToWhole(n, INT8_MIN, INT8_MAX, &w); out->cVal = static_cast<CHAR>(w); break;
    case VT_UI1: hr = ToWhole(n, 0, UINT8_MAX, &w); out->bVal = static_cast<BYTE>(w); break;
    case VT_I2: hr = ToWhole(n, INT16_MIN, INT16_MAX, &w); out->iVal = static_cast<SHORT>(w); break;
    case VT_UI2: hr = ToWhole(n, 0, UINT16_MAX, &w); out->uiVal = static_cast<USHORT>(w); break;
    case VT_I4: hr = ToWhole(n, INT32_MIN, INT32_MAX, &w); out->lVal = static_cast<LONG>(w); break;
    case VT_INT: hr = ToWhole(n, INT32_MIN, INT32_MAX, &w); out->intVal = static_cast<INT>(w); break;
    case VT_UI4: hr = ToWhole(n, 0, UINT32_MAX, &w); out->ulVal = static_cast<ULONG>(w); break;
    case VT_UINT: hr = ToWhole(n, 0, UINT32_MAX, &w); out->uintVal = static_cast<UINT>(w); break;
    case VT_I8: hr = ToWhole(n, INT64_MIN, INT64_MAX, &w); out->llVal = static_cast<LONGLONG>(w); break;
    case VT_UI8: hr = ToWhole(n, 0, UINT64_MAX, &w); out->ullVal = static_cast<ULONGLONG>(w); break;
    case VT_R4: {
      double d = n.Real();
      // A finite value beyond FLT_MAX, such as 1e39, is an overflow; infinities and NaN are
      // carried over as they are.
      if (std::isfinite(d) && std::fabs(d) > FLT_MAX) return DISP_E_OVERFLOW;
      out->fltVal = static_cast<FLOAT>(d);
      break;
    }
    case VT_R8: out->dblVal = n.Real(); break;
    case VT_CY: {
      double d = n.Real() * 10000.0;
      // The limits lie a little inside the LONGLONG range, so the cast below cannot overflow. The
      // value is rounded to four decimals: 1.23456 scales to 12345.6 and is stored as 12346.
      if (!std::isfinite(d) || d < -9.2e18 || d > 9.2e18) return DISP_E_OVERFLOW;
      out->cyVal.int64 = static_cast<LONGLONG>(std::nearbyint(d));
      break;
    }
    case VT_DATE: {
      double d = n.Real();
      // Written as a negated "in range" test so that NaN, which fails both comparisons, is refused
      // too.
      if (!(d >= kMinDate && d <= kMaxDate)) return DISP_E_OVERFLOW;
      out->date = d;
      break;
    }
    // The test is made on the unrounded value, so 0.4 is True.
    case VT_BOOL: out->boolVal = (n.isInt ? n.i != 0 : n.d != 0) ? VARIANT_TRUE : VARIANT_FALSE; break;
    default: return DISP_E_TYPEMISMATCH;
  }
  if (FAILED(hr)) out->vt = VT_EMPTY;
  return hr;
}

HRESULT ToText(const VARIANT& v, USHORT flags, std::u16string* out) {
  char buf[64];
  switch (v.vt) {
    case VT_EMPTY: out->clear(); return S_OK;
    // The length comes from the BSTR, so embedded zeros are kept. A null BSTR has length 0 and
    // gives empty text.
    case VT_BSTR: out->assign(v.bstrVal ? v.bstrVal : u"", SysStringLen(v.bstrVal)); return S_OK;
    case VT_BOOL:
      if (flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL))
        *out = v.boolVal ? u"True" : u"False";
      else
        *out = v.boolVal ? u"-1" : u"0";
      return S_OK;
    // Seven digits suit a float: 0.1f widened to double is about 0.10000000149 and still prints as
    // "0.1".
    case VT_R4: *out = RealText(v.fltVal, 7); return S_OK;
    case VT_R8: *out = RealText(v.dblVal, 15); return S_OK;
    case VT_CY: *out = CurrencyText(v.cyVal.int64); return S_OK;
    case VT_DATE:
      if (!(v.date >= kMinDate && v.date <= kMaxDate)) return DISP_E_OVERFLOW;
      *out = DateText(v.date);
      return S_OK;
    default: {
      // Reals, currency and dates were handled above, so a source ToNum accepts here is an integer
      // in n.i.
      Num n;
      if (!ToNum(v, &n)) return DISP_E_TYPEMISMATCH;
      bool neg = n.i < 0;
      unsigned __int128 u = neg ? static_cast<unsigned __int128>(-n.i) : static_cast<unsigned __int128>(n.i);
      size_t p = sizeof buf;
      buf[--p] = 0;
      // The digits are written backwards from the end of buf, as printf has no format for
      // __int128. The loop runs at least once, so 0 gives "0"; the longest result is 20 digits.
      do {
        buf[--p] = static_cast<char>('0' + static_cast<int>(u % 10));
        u /= 10;
      } while (u);
      if (neg) buf[--p] = '-';
      *out = Ascii(buf + p);
      return S_OK;
    }
  }
}

HRESULT FromText(std::u16string_view text, VARTYPE vt, VARIANT* out) {
  if (vt == VT_DATE) {
    double d;
    // Text becomes a date only in the forms ParseDate knows; a bare day number such as "45000" is
    // a type mismatch.
    if (!ParseDate(text, &d)) return DISP_E_TYPEMISMATCH;
    out->vt = VT_DATE;
    out->date = d;
    return S_OK;
  }
  if (vt == VT_BOOL) {
    std::u16string_view t = Trimmed(text);
    if (kel::CompareNoCase(t, u"True") == 0 || kel::CompareNoCase(t, u"False") == 0) {
      out->vt = VT_BOOL;
      // The text is one of the two words, so its length tells them apart. Other text goes on as a
      // number: "2" is True, "0" is False and "yes" is a type mismatch.
      out->boolVal = (t.size() == 4) ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    }
  }
  Num n;
  bool isInteger = false;
  switch (ParseNumber(text, &n.d, &isInteger, &n.i)) {
    case NumParse::NotNumber: return DISP_E_TYPEMISMATCH;
    case NumParse::Overflow: return DISP_E_OVERFLOW;
    case NumParse::Ok: break;
  }
  // ParseNumber has filled both n.d and n.i; this chooses which one NumToVariant goes by.
  n.isInt = isInteger;
  return NumToVariant(n, vt, out);
}

// Declared ahead because ValueOf and Coerce call each other.
HRESULT Coerce(const VARIANT& src, USHORT flags, VARTYPE vt, VARIANT* out, int depth);

// The value property of an object (DISPID_VALUE), coerced to vt.
HRESULT ValueOf(IDispatch* disp, USHORT flags, VARTYPE vt, VARIANT* out, int depth) {
  // An object's value may be an object again. The depth limit ends the chain after five Invoke
  // calls, so an object that returns itself cannot recurse without end.
  if (!disp || (flags & VARIANT_NOVALUEPROP) || depth > 4) return DISP_E_TYPEMISMATCH;
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  VARIANT value;
  VariantInit(&value);
  HRESULT hr = disp->Invoke(DISPID_VALUE, GUID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &value,
                            nullptr, nullptr);
  if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
  VARIANT view;
  hr = Deref(&value, &view) ? Coerce(view, flags, vt, out, depth + 1) : DISP_E_TYPEMISMATCH;
  // The view borrows from value, so value is released only after Coerce has made a result with its
  // own string or reference.
  VariantClear(&value);
  return hr;
}

// Builds into out (initialised, owning nothing) the value of src (not by reference)
// as type vt.
HRESULT Coerce(const VARIANT& src, USHORT flags, VARTYPE vt, VARIANT* out, int depth) {
  // out is already an empty VARIANT, so there is nothing to build, whatever the source holds.
  if (vt == VT_EMPTY) return S_OK;
  if (vt == VT_NULL) {
    if (src.vt != VT_NULL && src.vt != VT_EMPTY) return DISP_E_TYPEMISMATCH;
    out->vt = VT_NULL;
    return S_OK;
  }
  if (src.vt == VT_NULL) return DISP_E_TYPEMISMATCH;
  // This comes before the call to ValueOf, so converting an object to an object type asks for the
  // interface and does not read its value property.
  if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
    if (src.vt != VT_UNKNOWN && src.vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
    IUnknown* p = src.vt == VT_UNKNOWN ? src.punkVal : src.pdispVal;
    out->vt = vt;
    out->punkVal = nullptr;
    // A null object pointer converts to a null pointer of the new type, and that counts as
    // success.
    if (!p) return S_OK;
    if (vt == src.vt) {
      p->AddRef();
      out->punkVal = p;
      return S_OK;
    }
    // QueryInterface returns a reference already counted for the caller, so no AddRef is needed,
    // unlike in the same-type case above.
    void* q = nullptr;
    if (FAILED(p->QueryInterface(vt == VT_UNKNOWN ? IID_IUnknown : IID_IDispatch, &q))) {
      out->vt = VT_EMPTY;
      return DISP_E_TYPEMISMATCH;
    }
    if (vt == VT_UNKNOWN)
      out->punkVal = static_cast<IUnknown*>(q);
    else
      out->pdispVal = static_cast<IDispatch*>(q);
    return S_OK;
  }
  if (src.vt == VT_DISPATCH) return ValueOf(src.pdispVal, flags, vt, out, depth);
  if (src.vt == VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
  if (vt == VT_ERROR || src.vt == VT_ERROR) {
    if (vt != src.vt) return DISP_E_TYPEMISMATCH;
    out->vt = VT_ERROR;
    out->scode = src.scode;
    return S_OK;
  }
  if (vt == VT_BSTR) {
    std::u16string text;
    HRESULT hr = ToText(src, flags, &text);
    if (FAILED(hr)) return hr;
    BSTR b = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!b) return E_OUTOFMEMORY;
    out->vt = VT_BSTR;
    out->bstrVal = b;
    return S_OK;
  }
  if (src.vt == VT_BSTR)
    return FromText(std::u16string_view(src.bstrVal ? src.bstrVal : u"", SysStringLen(src.bstrVal)), vt, out);
  Num n;
  // VT_EMPTY counts as 0 here, whereas an empty BSTR has gone to FromText and is a type mismatch
  // for a number.
  if (!ToNum(src, &n)) return DISP_E_BADVARTYPE;
  return NumToVariant(n, vt, out);
}

}  // namespace

// Nothing is released, so this is for storage that owns nothing; a VARIANT that holds a value
// needs VariantClear.
void VariantInit(VARIANTARG* v) {
  if (!v) return;
  std::memset(v, 0, sizeof(VARIANT));
  v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANTARG* v) {
  if (!v) return E_INVALIDARG;
  // With an unknown type there is no telling what to release, so the VARIANT is left untouched.
  if (!IsKnownType(v->vt)) return DISP_E_BADVARTYPE;
  // The whole vt is compared, so a by-reference type falls to the default: what it points to
  // belongs to someone else and is not released.
  switch (v->vt) {
    case VT_BSTR: SysFreeString(v->bstrVal); break;
    case VT_UNKNOWN:
      if (v->punkVal) v->punkVal->Release();
      break;
    case VT_DISPATCH:
      if (v->pdispVal) v->pdispVal->Release();
      break;
    default: break;
  }
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (!IsKnownType(src->vt)) return DISP_E_BADVARTYPE;
  // Returning early leaves a VARIANT copied onto itself as it is.
  if (dest == src) return S_OK;
  // The copy is completed before dest is cleared, so running out of memory leaves dest unchanged.
  // A by-reference source copies its pointer, not the value behind it.
  VARIANT copy = *src;
  if (src->vt == VT_BSTR && src->bstrVal) {
    copy.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
    if (!copy.bstrVal) return E_OUTOFMEMORY;
  } else if (src->vt == VT_UNKNOWN && src->punkVal) {
    src->punkVal->AddRef();
  } else if (src->vt == VT_DISPATCH && src->pdispVal) {
    src->pdispVal->AddRef();
  }
  HRESULT hr = VariantClear(dest);
  if (FAILED(hr)) {
    // dest had an unknown type and was not cleared; the new string or reference is given back so
    // that it does not leak.
    VariantClear(&copy);
    return hr;
  }
  *dest = copy;
  return S_OK;
}

HRESULT VariantCopyInd(VARIANT* dest, const VARIANTARG* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (!IsKnownType(src->vt)) return DISP_E_BADVARTYPE;
  VARIANT view;
  if (!Deref(src, &view)) return E_INVALIDARG;
  VARIANT copy;
  VariantInit(&copy);
  // The view only borrows, so VariantCopy makes an owned copy before dest is cleared. This lets
  // dest be src itself, or the VARIANT that src points to.
  HRESULT hr = VariantCopy(&copy, &view);
  if (FAILED(hr)) return hr;
  hr = VariantClear(dest);
  if (FAILED(hr)) {
    VariantClear(&copy);
    return hr;
  }
  *dest = copy;
  return S_OK;
}

HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* src, USHORT flags, VARTYPE vt) {
  if (!dest || !src) return E_INVALIDARG;
  if (!IsKnownType(src->vt) || (vt & (VT_BYREF | VT_ARRAY)) || vt == VT_VARIANT || !IsKnownType(vt))
    return DISP_E_BADVARTYPE;
  VARIANT view;
  if (!Deref(src, &view)) return E_INVALIDARG;
  VARIANT result;
  VariantInit(&result);
  HRESULT hr;
  // vt carries no VT_BYREF, so this is the case of a source held directly in the wanted type. It
  // is copied as it stands, without rounding or range tests; a by-reference source goes through
  // Coerce.
  if (view.vt == vt && src->vt == vt) {
    hr = VariantCopy(&result, src);
  } else {
    hr = Coerce(view, flags, vt, &result, 0);
  }
  if (FAILED(hr)) {
    // dest has not been touched yet, so a failed conversion leaves its old value in place.
    VariantClear(&result);
    return hr;
  }
  // result owns its own copy of everything, so dest may be src.
  hr = VariantClear(dest);
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  *dest = result;
  return S_OK;
}

