/*
 * Implements a UTF-16 string whose copies share one buffer until one of them changes. Edits either
 * go through Mutable, which first gives this object a buffer of its own, or build a new CString
 * and assign it over the old one. Positions and lengths are ints counted in UTF-16 code units, and
 * out-of-range values are mostly clamped or ignored. The Format family loads or copies the format
 * text, expands it into a separate string with AppendFormatTo, and assigns the result last, so
 * arguments may point into the string being formatted.
 */
#include "platform/text/CString.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/text/Codec.h"

namespace {
// Null until a loader is installed, and until then LoadString fails. Being atomic, it can be
// replaced while other threads load strings.
std::atomic<CStringResourceLoader> g_loader{nullptr};

// A null set contains nothing. The terminator is never a member, so a NUL inside a string is not
// matched by the span, trim and token methods.
bool InSet(char16_t c, const char16_t* set) {
  for (; set && *set; ++set)
    if (*set == c) return true;
  return false;
}
}  // namespace

size_t WcsLen(const char16_t* s) {
  if (!s) return 0;
  const char16_t* p = s;
  while (*p) ++p;
  return static_cast<size_t>(p - s);
}

void SetCStringResourceLoader(CStringResourceLoader loader) { g_loader.store(loader); }
CStringResourceLoader GetCStringResourceLoader() { return g_loader.load(); }

CString::CString(const char16_t* s) {
  // A string id arrives as a pointer with a small integer value, for example 101, and must not be
  // dereferenced. Null is excluded first because it would also look like such an id.
  if (s && IS_INTRESOURCE(s)) {
    LoadString(static_cast<UINT>(reinterpret_cast<uintptr_t>(s)));
    return;
  }
  // Empty input leaves m_p null, so empty strings cost no allocation.
  if (s && *s) m_p = std::make_shared<std::u16string>(s);
}

// With an explicit length the text need not be terminated and may contain NULs. Null or a length
// of zero or less gives an empty string.
CString::CString(const char16_t* s, int length) {
  if (s && length > 0) m_p = std::make_shared<std::u16string>(s, static_cast<size_t>(length));
}

CString::CString(char16_t ch, int repeat) {
  if (repeat > 0) m_p = std::make_shared<std::u16string>(static_cast<size_t>(repeat), ch);
}

CString::CString(const char* s) {
  if (s && *s) m_p = std::make_shared<std::u16string>(kel::AnsiToUtf16(s));
}

// length counts bytes of the narrow text, not code units of the converted result.
CString::CString(const char* s, int length) {
  if (s && length > 0)
    m_p = std::make_shared<std::u16string>(kel::AnsiToUtf16(std::string_view(s, static_cast<size_t>(length))));
}

CString::CString(std::u16string_view s) {
  if (!s.empty()) m_p = std::make_shared<std::u16string>(s);
}

CString::CString(const std::u16string& s) : CString(std::u16string_view(s)) {}

// Takes over the caller's buffer instead of copying the characters.
CString::CString(std::u16string&& s) {
  if (!s.empty()) m_p = std::make_shared<std::u16string>(std::move(s));
}

CString CString::FromUtf8(std::string_view s) { return CString(kel::Utf8ToUtf16(s)); }
std::string CString::ToUtf8() const { return kel::Utf16ToUtf8(View()); }
std::string CString::ToAnsi() const { return kel::Utf16ToAnsi(View()); }

// The single gateway for changes in place. If a and b share "abc" and b.SetAt(0, u'x') is called,
// the use count is 2, so b gets its own copy and a keeps "abc". A null m_p becomes an allocated
// empty string, which is why many callers return early when there is nothing to change.
std::u16string& CString::Mutable() {
  if (!m_p)
    m_p = std::make_shared<std::u16string>();
  else if (m_p.use_count() > 1)
    m_p = std::make_shared<std::u16string>(*m_p);
  return *m_p;
}

char16_t CString::GetAt(int i) const {
  if (i < 0 || i >= GetLength()) return 0;
  return (*m_p)[static_cast<size_t>(i)];
}

// The range is checked before Mutable, so an ignored call does not split a shared buffer. The
// length cannot be changed this way.
void CString::SetAt(int i, char16_t ch) {
  if (i < 0 || i >= GetLength()) return;
  Mutable()[static_cast<size_t>(i)] = ch;
}

// The temporary is complete before the old buffer is let go, so s may point into this very string.
// String ids work here too, through the constructor.
CString& CString::operator=(const char16_t* s) {
  *this = CString(s);
  return *this;
}
CString& CString::operator=(const char* s) {
  *this = CString(s);
  return *this;
}
CString& CString::operator=(char16_t ch) {
  *this = CString(ch, 1);
  return *this;
}

// s must have at least length readable code units; a null s or a length of zero or less appends
// nothing.
void CString::Append(const char16_t* s, int length) {
  if (!s || length <= 0) return;
  // s may point into our own buffer; copy first.
  std::u16string tmp(s, static_cast<size_t>(length));
  Mutable().append(tmp);
}

CString& CString::operator+=(const CString& s) {
  if (s.IsEmpty()) return *this;
  // Appending to an empty string just shares the other buffer. A later edit of either string
  // separates them in Mutable.
  if (IsEmpty()) {
    m_p = s.m_p;
    return *this;
  }
  Append(s.GetString(), s.GetLength());
  return *this;
}
CString& CString::operator+=(const char16_t* s) {
  Append(s, static_cast<int>(WcsLen(s)));
  return *this;
}
CString& CString::operator+=(const char* s) { return *this += CString(s); }
CString& CString::operator+=(char16_t ch) {
  Mutable().push_back(ch);
  return *this;
}

// Orders by code unit value, not by language rules: "Z" (0x5A) comes before "a" (0x61). Null
// compares as an empty string, and the result is reduced to -1, 0 or 1.
int CString::Compare(const char16_t* s) const {
  std::u16string_view b(s ? s : u"");
  int r = View().compare(b);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int CString::CompareNoCase(const char16_t* s) const { return kel::CompareNoCase(View(), s ? s : u""); }

// A start beyond the end makes the count negative, which the two-argument form turns into an empty
// result.
CString CString::Mid(int first) const { return Mid(first, GetLength() - std::max(first, 0)); }

// Clamps instead of failing. On "abcdef", Mid(4, 10) gives "ef", and Mid(-2, 3) gives "abc", since
// a negative start becomes 0 without shortening the count.
CString CString::Mid(int first, int count) const {
  int len = GetLength();
  if (first < 0) first = 0;
  if (count < 0) count = 0;
  if (first > len) first = len;
  // first is already within 0 to len, so the difference cannot be negative. Comparing with len -
  // first also avoids the overflow that first + count could cause for a very large count.
  if (count > len - first) count = len - first;
  // Asking for the whole string returns a copy that shares the buffer.
  if (first == 0 && count == len) return *this;
  return CString(GetString() + first, count);
}

CString CString::Left(int count) const { return Mid(0, count); }

// On "abcdef", Right(2) becomes Mid(4, 2), which is "ef". Clamping count first keeps the start
// from going negative.
CString CString::Right(int count) const {
  int len = GetLength();
  if (count < 0) count = 0;
  if (count > len) count = len;
  return Mid(len - count, count);
}

// With a null or empty set the result is empty, while SpanExcluding then returns the whole string.
CString CString::SpanIncluding(const char16_t* chars) const {
  int i = 0, len = GetLength();
  while (i < len && InSet(GetAt(i), chars)) ++i;
  return Left(i);
}

CString CString::SpanExcluding(const char16_t* chars) const {
  int i = 0, len = GetLength();
  while (i < len && !InSet(GetAt(i), chars)) ++i;
  return Left(i);
}

CString& CString::MakeUpper() {
  // Returns before Mutable, which would allocate a buffer for an empty string.
  if (IsEmpty()) return *this;
  for (auto& c : Mutable()) c = kel::ToUpper(c);
  return *this;
}

CString& CString::MakeLower() {
  if (IsEmpty()) return *this;
  for (auto& c : Mutable()) c = kel::ToLower(c);
  return *this;
}

CString& CString::MakeReverse() {
  if (IsEmpty()) return *this;
  auto& s = Mutable();
  std::reverse(s.begin(), s.end());
  return *this;
}

CString& CString::TrimLeft() {
  int i = 0, len = GetLength();
  while (i < len && kel::IsSpace(GetAt(i))) ++i;
  // Assigns only when something was trimmed, so an unaffected string keeps sharing its buffer.
  if (i) *this = Mid(i);
  return *this;
}
CString& CString::TrimLeft(char16_t ch) {
  // The zero ends the one-character set; passing 0 as ch therefore gives an empty set and trims
  // nothing.
  char16_t set[2] = {ch, 0};
  return TrimLeft(set);
}
CString& CString::TrimLeft(const char16_t* chars) {
  int i = 0, len = GetLength();
  while (i < len && InSet(GetAt(i), chars)) ++i;
  if (i) *this = Mid(i);
  return *this;
}
CString& CString::TrimRight() {
  // e is one past the last character kept, so it can fall to 0 when the whole string is trimmed
  // away.
  int len = GetLength(), e = len;
  while (e > 0 && kel::IsSpace(GetAt(e - 1))) --e;
  if (e != len) *this = Left(e);
  return *this;
}
CString& CString::TrimRight(char16_t ch) {
  char16_t set[2] = {ch, 0};
  return TrimRight(set);
}
CString& CString::TrimRight(const char16_t* chars) {
  int len = GetLength(), e = len;
  while (e > 0 && InSet(GetAt(e - 1), chars)) --e;
  if (e != len) *this = Left(e);
  return *this;
}
CString& CString::Trim() { return TrimRight().TrimLeft(); }
CString& CString::Trim(char16_t ch) { return TrimRight(ch).TrimLeft(ch); }
CString& CString::Trim(const char16_t* chars) { return TrimRight(chars).TrimLeft(chars); }

// Only shortens; a length at or above the current one changes nothing, and a negative one empties
// the string.
CString& CString::Truncate(int length) {
  if (length < 0) length = 0;
  if (length < GetLength()) *this = Left(length);
  return *this;
}

int CString::Find(char16_t ch, int start) const {
  if (start < 0 || start >= GetLength()) return -1;
  size_t p = View().find(ch, static_cast<size_t>(start));
  return p == std::u16string_view::npos ? -1 : static_cast<int>(p);
}

int CString::Find(const char16_t* sub, int start) const {
  // Unlike the single-character form, start may equal the length, so an empty sub is found at the
  // very end: on "abc" with start 3 the result is 3.
  if (!sub || start < 0 || start > GetLength()) return -1;
  size_t p = View().find(std::u16string_view(sub), static_cast<size_t>(start));
  return p == std::u16string_view::npos ? -1 : static_cast<int>(p);
}

int CString::ReverseFind(char16_t ch) const {
  size_t p = View().rfind(ch);
  return p == std::u16string_view::npos ? -1 : static_cast<int>(p);
}

int CString::FindOneOf(const char16_t* chars) const {
  for (int i = 0; i < GetLength(); ++i)
    if (InSet(GetAt(i), chars)) return i;
  return -1;
}

int CString::Replace(char16_t oldCh, char16_t newCh) {
  // Searching first keeps a shared buffer shared when there is nothing to replace.
  if (Find(oldCh) < 0) return 0;
  int n = 0;
  for (auto& c : Mutable())
    if (c == oldCh) {
      c = newCh;
      ++n;
    }
  return n;
}

// Scans from left to right and does not look again at text it has inserted: replacing "aa" by "b"
// in "aaa" gives "ba" and returns 1. A null newText deletes the matches.
int CString::Replace(const char16_t* oldText, const char16_t* newText) {
  size_t oldLen = WcsLen(oldText);
  // An empty search text would match at the same place forever, as pos would not advance.
  if (oldLen == 0 || IsEmpty()) return 0;
  std::u16string_view from(oldText, oldLen);
  std::u16string_view to(newText ? newText : u"");
  // Built apart from the source because from, to and src are views that may all look into the
  // current buffer, which has to stay intact until the loop is done.
  std::u16string out;
  std::u16string_view src = View();
  int n = 0;
  size_t pos = 0;
  for (;;) {
    size_t p = src.find(from, pos);
    if (p == std::u16string_view::npos) break;
    out.append(src.substr(pos, p - pos));
    out.append(to);
    pos = p + oldLen;
    ++n;
  }
  if (n == 0) return 0;
  out.append(src.substr(pos));
  *this = CString(out);
  return n;
}

int CString::Remove(char16_t ch) {
  if (Find(ch) < 0) return 0;
  auto& s = Mutable();
  size_t before = s.size();
  // If each character is removed, m_p is left pointing to an empty string, so a non-null m_p does
  // not prove that there is text.
  s.erase(std::remove(s.begin(), s.end(), ch), s.end());
  return static_cast<int>(before - s.size());
}

int CString::Insert(int index, char16_t ch) {
  char16_t s[2] = {ch, 0};
  return Insert(index, s);
}

// Clamps the index and returns the new length: inserting "X" at 10 in "abc" gives "abcX" and
// returns 4.
int CString::Insert(int index, const char16_t* s) {
  if (index < 0) index = 0;
  if (index > GetLength()) index = GetLength();
  // Copied first because s may point into this string, whose buffer the insertion can move.
  std::u16string tmp(s ? s : u"");
  if (!tmp.empty()) Mutable().insert(static_cast<size_t>(index), tmp);
  return GetLength();
}

int CString::Delete(int index, int count) {
  int len = GetLength();
  if (index < 0) index = 0;
  if (count > 0 && index < len) {
    // Limits the count to what follows index: on "abcdef", Delete(4, 10) removes two characters
    // and returns 4.
    if (count > len - index) count = len - index;
    Mutable().erase(static_cast<size_t>(index), static_cast<size_t>(count));
  }
  return GetLength();
}

// Call repeatedly with the same start variable, first set to 0. For "a,,b" and "," the first call
// returns "a" and sets start to 2, the second skips the other comma, returns "b" and sets start to
// 5, and the third returns an empty string with start -1. Empty tokens are never returned.
CString CString::Tokenize(const char16_t* tokens, int& start) const {
  int len = GetLength();
  if (start < 0 || start >= len) {
    start = -1;
    return CString();
  }
  int i = start;
  while (i < len && InSet(GetAt(i), tokens)) ++i;
  if (i >= len) {
    start = -1;
    return CString();
  }
  int e = i;
  while (e < len && !InSet(GetAt(e), tokens)) ++e;
  // Steps over the delimiter. After the last token this lies past the end but is not yet -1, so a
  // loop must handle the returned token before testing start.
  start = e + 1;
  return Mid(i, e - i);
}

bool CString::LoadString(UINT id) {
  // Cleared before the loader is looked up, so without a loader the old text does not survive the
  // failed call.
  Empty();
  CStringResourceLoader loader = g_loader.load();
  if (!loader) return false;
  // An empty string delivered by the loader counts as a failure, even if the loader itself reports
  // success.
  return loader(id, *this) && !IsEmpty();
}

char16_t* CString::GetBuffer() { return GetBuffer(0); }

// Gives direct write access to an unshared buffer. Growing to minLength also grows the reported
// length, with zeros in the new part, until ReleaseBuffer sets the real one. The pointer is good
// only until the string is next changed, and copying the CString before then would let the copy
// see later writes.
char16_t* CString::GetBuffer(int minLength) {
  auto& s = Mutable();
  if (minLength > static_cast<int>(s.size())) s.resize(static_cast<size_t>(minLength));
  return s.data();
}

// Sets the length exactly, so unlike GetBuffer it can also cut the text; a negative length is
// taken as 0.
char16_t* CString::GetBufferSetLength(int length) {
  auto& s = Mutable();
  s.resize(static_cast<size_t>(std::max(length, 0)));
  return s.data();
}

void CString::ReleaseBuffer(int newLength) {
  if (!m_p) return;
  auto& s = Mutable();
  // A negative length means up to the first NUL. After GetBuffer(260) and four characters written
  // with a terminator, this reduces the length from 260 to 4.
  if (newLength < 0) newLength = static_cast<int>(WcsLen(s.c_str()));
  // Releasing never lengthens the string, whatever the caller passes.
  if (newLength > static_cast<int>(s.size())) newLength = static_cast<int>(s.size());
  s.resize(static_cast<size_t>(newLength));
  // Returns an empty string to the null form the constructors use.
  if (s.empty()) m_p.reset();
}

// Reserves room for later appends without changing the length.
void CString::Preallocate(int length) {
  if (length > 0) Mutable().reserve(static_cast<size_t>(length));
}

CString operator+(const CString& a, const CString& b) {
  // r starts out sharing a's buffer; the append separates them, so a is left as it was.
  CString r(a);
  r += b;
  return r;
}
CString operator+(const CString& a, const char16_t* b) {
  CString r(a);
  r += b;
  return r;
}
CString operator+(const char16_t* a, const CString& b) {
  CString r(a);
  r += b;
  return r;
}
CString operator+(const CString& a, char16_t b) {
  CString r(a);
  r += b;
  return r;
}
CString operator+(char16_t a, const CString& b) {
  CString r(a, 1);
  r += b;
  return r;
}

// ---- Formatting ----------------------------------------------------------------------

namespace {

// Pads with spaces only and never cuts. Width 5 and "ab" give three spaces, before or after the
// text; the value -1 for a missing width gives a negative count and so no padding.
void Pad(std::u16string& out, const std::u16string& body, int width, bool left) {
  int padN = width - static_cast<int>(body.size());
  if (padN > 0 && !left) out.append(static_cast<size_t>(padN), u' ');
  out += body;
  if (padN > 0 && left) out.append(static_cast<size_t>(padN), u' ');
}

}  // namespace

namespace {
// Appends the formatted text to out. Arguments may point into the string being
// formatted, so callers assign the result only at the end.
void AppendFormatTo(std::u16string& out, const char16_t* fmt, va_list args) {
  if (!fmt) return;
  const char16_t* p = fmt;
  while (*p) {
    if (*p != u'%') {
      out.push_back(*p++);
      continue;
    }
    ++p;
    if (*p == u'%') {
      out.push_back(u'%');
      ++p;
      continue;
    }
    // The flags are kept as written, since the numeric cases pass them on to snprintf, while the
    // text cases use only the left flag.
    std::string flags;
    while (*p == u'-' || *p == u'+' || *p == u' ' || *p == u'#' || *p == u'0') flags.push_back(static_cast<char>(*p++));
    bool left = flags.find('-') != std::string::npos;
    // -1 stands for no width given, which differs from an explicit 0 when the specification is
    // rebuilt.
    int width = -1;
    if (*p == u'*') {
      width = va_arg(args, int);
      // As in C, a negative width argument means left alignment with the absolute value, so the
      // flag is added for snprintf as well.
      if (width < 0) {
        left = true;
        flags.push_back('-');
        width = -width;
      }
      ++p;
    } else if (*p >= u'0' && *p <= u'9') {
      width = 0;
      while (*p >= u'0' && *p <= u'9') width = width * 10 + (*p++ - u'0');
    }
    int prec = -1;
    if (*p == u'.') {
      ++p;
      // A point without digits means precision 0, not a missing precision. A negative value taken
      // from an argument stays negative and is later treated as missing.
      prec = 0;
      if (*p == u'*') {
        prec = va_arg(args, int);
        ++p;
      } else {
        while (*p >= u'0' && *p <= u'9') prec = prec * 10 + (*p++ - u'0');
      }
    }
    // Size prefixes. 0 int, 1 short, 2 long, 3 64-bit, 4 char, 5 size_t.
    int size = 0;
    bool narrow = false, wide = false;
    if (p[0] == u'I' && p[1] == u'6' && p[2] == u'4') {
      size = 3;
      p += 3;
    } else if (p[0] == u'I' && p[1] == u'3' && p[2] == u'2') {
      size = 0;
      p += 3;
    } else if (*p == u'I') {
      size = 5;
      ++p;
    } else if (p[0] == u'l' && p[1] == u'l') {
      size = 3;
      p += 2;
    } else if (p[0] == u'h' && p[1] == u'h') {
      size = 4;
      narrow = true;
      p += 2;
    } else if (*p == u'l' || *p == u'w') {
      size = 2;
      wide = true;
      ++p;
    } else if (*p == u'h') {
      size = 1;
      narrow = true;
      ++p;
    } else if (*p == u'z') {
      size = 5;
      ++p;
    } else if (*p == u'L') {
      ++p;
    }
    char16_t type = *p;
    // The format ended inside a specification. Stopping here keeps p from moving past the
    // terminator, and the unfinished part is not written.
    if (!type) break;
    ++p;
    char cfmt[64];
    // Rebuilds the specification for snprintf with star values already filled in and the size
    // prefix replaced: "%*I64d" with a width argument of 10 becomes "%10lld".
    auto buildSpec = [&](const char* lenMod, char conv) {
      std::string s = "%" + flags;
      if (width >= 0) s += std::to_string(width);
      if (prec >= 0) s += "." + std::to_string(prec);
      s += lenMod;
      s.push_back(conv);
      std::snprintf(cfmt, sizeof cfmt, "%s", s.c_str());
    };
    char buf[512];
    switch (type) {
      case u'd':
      case u'i': {
        long long v;
        // Each size must read exactly the type the caller passed, or the arguments after it would
        // be misread. short and char are promoted to int in a variadic call, so they are read as
        // int and then narrowed: 70000 under %hd prints 4464.
        if (size == 3)
          v = va_arg(args, long long);
        else if (size == 2)
          v = va_arg(args, long);
        else if (size == 5)
          v = static_cast<long long>(va_arg(args, ptrdiff_t));
        else if (size == 1)
          v = static_cast<short>(va_arg(args, int));
        else if (size == 4)
          v = static_cast<signed char>(va_arg(args, int));
        else
          v = va_arg(args, int);
        // v has been widened to long long by now, so ll is right for each of the sizes.
        buildSpec("ll", 'd');
        std::snprintf(buf, sizeof buf, cfmt, v);
        out += kel::AnsiToUtf16(buf);
        break;
      }
      case u'u':
      case u'x':
      case u'X':
      case u'o': {
        // The unsigned twin of the case above: 300 under %hhu is cut to one byte and prints 44.
        unsigned long long v;
        if (size == 3)
          v = va_arg(args, unsigned long long);
        else if (size == 2)
          v = va_arg(args, unsigned long);
        else if (size == 5)
          v = va_arg(args, size_t);
        else if (size == 1)
          v = static_cast<unsigned short>(va_arg(args, unsigned int));
        else if (size == 4)
          v = static_cast<unsigned char>(va_arg(args, unsigned int));
        else
          v = va_arg(args, unsigned int);
        buildSpec("ll", static_cast<char>(type));
        std::snprintf(buf, sizeof buf, cfmt, v);
        out += kel::AnsiToUtf16(buf);
        break;
      }
      case u'f':
      case u'F':
      case u'e':
      case u'E':
      case u'g':
      case u'G':
      case u'a':
      case u'A': {
        double v = va_arg(args, double);
        buildSpec("", static_cast<char>(type));
        int n = std::snprintf(buf, sizeof buf, cfmt, v);
        // snprintf returns the full length even when the text did not fit. %.600f of 1.0 needs 602
        // characters, so it is formatted again into a string of that size plus the terminator,
        // which is then dropped.
        if (n >= static_cast<int>(sizeof buf)) {
          std::string big(static_cast<size_t>(n) + 1, '\0');
          std::snprintf(big.data(), big.size(), cfmt, v);
          big.resize(static_cast<size_t>(n));
          out += kel::AnsiToUtf16(big);
        } else {
          out += kel::AnsiToUtf16(buf);
        }
        break;
      }
      case u'p': {
        void* v = va_arg(args, void*);
        // Uppercase hexadecimal without a prefix, filled with zeros to two digits per byte of a
        // pointer, so 16 digits on a 64-bit platform.
        std::snprintf(buf, sizeof buf, "%0*llX", static_cast<int>(2 * sizeof(void*)),
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(v)));
        Pad(out, kel::AnsiToUtf16(buf), width, left);
        break;
      }
      case u'c':
      case u'C': {
        int v = va_arg(args, int);
        // Plain c is wide and C is narrow; h forces narrow, and l or w makes C wide.
        bool isNarrow = narrow || (type == u'C' && !wide);
        char16_t ch = isNarrow ? kel::AnsiCharToUtf16(static_cast<unsigned char>(v)) : static_cast<char16_t>(v);
        Pad(out, std::u16string(1, ch), width, left);
        break;
      }
      case u's':
      case u'S': {
        // The same rule for strings: %s and %ls take UTF-16 text, %S and %hs take narrow text, and
        // %lS is wide again. Passing the other kind would misread the memory.
        bool isNarrow = narrow || (type == u'S' && !wide);
        std::u16string body;
        if (isNarrow) {
          const char* s = va_arg(args, const char*);
          if (!s) s = "(null)";
          size_t n = std::strlen(s);
          // The precision counts bytes and is applied before conversion. The length is measured
          // first, so the text must be terminated even when a precision is given.
          if (prec >= 0 && static_cast<size_t>(prec) < n) n = static_cast<size_t>(prec);
          body = kel::AnsiToUtf16(std::string_view(s, n));
        } else {
          const char16_t* s = va_arg(args, const char16_t*);
          if (!s) s = u"(null)";
          size_t n = WcsLen(s);
          // Here the precision counts UTF-16 code units: %.3s of "abcdef" gives "abc".
          if (prec >= 0 && static_cast<size_t>(prec) < n) n = static_cast<size_t>(prec);
          body.assign(s, n);
        }
        Pad(out, body, width, left);
        break;
      }
      case u'n':
        // Never writes through a pointer: the argument is consumed and ignored.
        (void)va_arg(args, void*);
        break;
      default:
        // Unknown conversion: written as it stands.
        out.push_back(u'%');
        out.push_back(type);
        break;
    }
  }
}
}  // namespace

void CString::AppendFormatV(const char16_t* fmt, va_list args) {
  // Starts from a copy of the current text, which stays untouched while arguments that may refer
  // to it are being read.
  std::u16string out(View());
  AppendFormatTo(out, fmt, args);
  *this = CString(out);
}

void CString::FormatV(const char16_t* fmt, va_list args) {
  std::u16string out;
  AppendFormatTo(out, fmt, args);
  *this = CString(out);
}

void CString::Format(const char16_t* fmt, ...) {
  CString f(fmt);  // the format may be a string id, or this string itself
  va_list ap;
  va_start(ap, fmt);
  FormatV(f.GetString(), ap);
  va_end(ap);
}

void CString::AppendFormat(const char16_t* fmt, ...) {
  // Makes string ids usable as formats and keeps the format text alive on its own while this
  // string is replaced.
  CString f(fmt);
  va_list ap;
  va_start(ap, fmt);
  AppendFormatV(f.GetString(), ap);
  va_end(ap);
}

void CString::Format(UINT formatId, ...) {
  CString f;
  // If the id cannot be loaded, f has no text to expand and this string ends up empty. The
  // arguments have to match the conversions in the loaded text, which the compiler cannot check.
  f.LoadString(formatId);
  va_list ap;
  va_start(ap, formatId);
  FormatV(f.GetString(), ap);
  va_end(ap);
}
