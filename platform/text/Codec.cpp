/*
 * Converts text between UTF-16 and UTF-8, Windows-1252 or little-endian bytes, and supplies the
 * character tests, case mapping and field escaping that work on the same code units. The string
 * converters put a substitute for what they cannot map and carry on, while UnescapeLineField stops
 * and returns false. Case and class tests answer ASCII by range checks and take the rest from one
 * shared locale object, so setlocale does not affect them. The case-insensitive comparisons all go
 * through CompareNoCase and so through ToLower.
 */
#include "platform/text/Codec.h"

#include <clocale>
#include <cwctype>
#include <locale.h>

namespace kel {

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      // A high surrogate counts only with a low one right after it. D83D DE00 gives 0x10000 +
      // (0x3D << 10) + 0x200 = U+1F600, and the extra step of i keeps the low half from being read
      // again as unpaired.
      if (i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
        ++i;
      } else {
        cp = 0xFFFD;
      }
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      // The lead byte carries the top bits and each following byte six more: U+00E9 becomes C3 A9.
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp;
    size_t len;
    if (c < 0x80) {
      cp = c;
      len = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      len = 3;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      len = 4;
    } else {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // A sequence cut off by the end of the text replaces its lead byte alone. The leftover
    // continuation bytes then fail as lead bytes, so a final E2 82 yields two U+FFFD.
    if (i + len > n) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    bool ok = true;
    for (size_t k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Reject overlong forms, surrogates and values beyond U+10FFFF.
    static const uint32_t minCp[5] = {0, 0, 0x80, 0x800, 0x10000};
    // minCp is indexed by sequence length: C0 AF decodes to 0x2F, below the 0x80 that two bytes
    // require. Stepping on by one byte, not len, keeps good text behind a bad lead: E2 41 42 gives
    // U+FFFD, then "AB".
    if (!ok || cp < minCp[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

namespace {
// Windows-1252 bytes 0x80..0x9F.
const char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Created on first use and kept for the life of the process. If C.UTF-8 is not available, the
// plain "C" locale takes its place.
locale_t Utf8Locale() {
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (!l) l = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
    return l;
  }();
  return loc;
}
}  // namespace

char16_t AnsiCharToUtf16(unsigned char c) {
  if (c >= 0x80 && c <= 0x9F) return kCp1252High[c - 0x80];
  return c;
}

int Utf16CharToAnsi(char16_t c) {
  // In these two ranges the code page and Unicode agree. Other characters are searched in the
  // table, where the index gives the byte: U+20AC is entry 0, so 0x80. U+0080 is not in the table
  // and returns -1.
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return c;
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] == c) return 0x80 + i;
  return -1;
}

std::string Utf16ToAnsi(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char16_t c : s) {
    int b = Utf16CharToAnsi(c);
    // One byte comes out per code unit, so a surrogate pair turns into two question marks.
    out.push_back(b < 0 ? '?' : static_cast<char>(b));
  }
  return out;
}

std::u16string AnsiToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (char c : s) out.push_back(AnsiCharToUtf16(static_cast<unsigned char>(c)));
  return out;
}

char16_t ToUpper(char16_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? static_cast<char16_t>(c - 32) : c;
  // Half of a surrogate pair has no case of its own, so characters beyond the BMP stay unchanged.
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  wint_t r = towupper_l(static_cast<wint_t>(c), Utf8Locale());
  return r <= 0xFFFF ? static_cast<char16_t>(r) : c;
}

char16_t ToLower(char16_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? static_cast<char16_t>(c + 32) : c;
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  wint_t r = towlower_l(static_cast<wint_t>(c), Utf8Locale());
  return r <= 0xFFFF ? static_cast<char16_t>(r) : c;
}

bool IsSpace(char16_t c) {
  if (c < 0x80) return c == ' ' || (c >= 9 && c <= 13);
  // The no-break space is added by hand because C libraries commonly do not class it as white
  // space.
  return iswspace_l(static_cast<wint_t>(c), Utf8Locale()) != 0 || c == 0xA0;
}

bool IsDigit(char16_t c) { return c >= '0' && c <= '9'; }

bool IsAlpha(char16_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return iswalpha_l(static_cast<wint_t>(c), Utf8Locale()) != 0;
}

bool IsAlnum(char16_t c) { return IsDigit(c) || IsAlpha(c); }

// Letters order by their lower-case value, so "_" (0x5F) comes before "Z", compared as 0x7A. When
// one text is the start of the other, the shorter is less.
int CompareNoCase(std::u16string_view a, std::u16string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;  // the common case, without a case lookup
    char16_t x = ToLower(a[i]), y = ToLower(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

std::string Utf16ToLeBytes(std::u16string_view s) {
  std::string out;
  out.reserve(s.size() * 2);
  for (char16_t c : s) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

std::u16string LeBytesToUtf16(std::string_view bytes, bool toFirstZero) {
  std::u16string out;
  out.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    // Without the unsigned casts a signed char would extend its sign: E9 00 would give 0xFFE9, not
    // 0x00E9.
    const auto c =
        static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
    if (c == 0 && toFirstZero) break;
    out.push_back(c);
  }
  return out;
}

bool EqualNoCase(std::u16string_view a, std::u16string_view b) { return CompareNoCase(a, b) == 0; }

bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && CompareNoCase(text.substr(0, prefix.size()), prefix) == 0;
}

bool EndsWithNoCase(std::u16string_view text, std::u16string_view suffix) {
  // The length test comes first because the subtraction would wrap for a suffix longer than the
  // text. An empty suffix matches.
  return text.size() >= suffix.size() && CompareNoCase(text.substr(text.size() - suffix.size()), suffix) == 0;
}

int HexDigitValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

std::string EscapeLineField(std::string_view field) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(field.size());
  for (unsigned char c : field) {
    // The percent sign is escaped too, so that decoding is unambiguous: a literal "%09" is written
    // "%2509", and a tab "%09".
    if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The field is cleared before text is read, so text must not view the same string. On failure it
// holds what was decoded up to the bad escape.
bool UnescapeLineField(std::string_view text, std::string* field) {
  field->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      *field += text[i];
      continue;
    }
    // A digit past the end counts as invalid, so "%4" at the end fails. Either letter case is
    // accepted, and "%0A" gives 0 * 16 + 10, a line feed.
    const int hi = i + 1 < text.size() ? HexDigitValue(static_cast<unsigned char>(text[i + 1])) : -1;
    const int lo = i + 2 < text.size() ? HexDigitValue(static_cast<unsigned char>(text[i + 2])) : -1;
    if (hi < 0 || lo < 0) return false;
    *field += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

}  // namespace kel
