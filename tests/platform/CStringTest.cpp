/*
 * Checks the CString class and the text conversion functions in kel against fixed examples. The
 * CString tests cover shared storage, searching, splitting, formatting and direct buffer access;
 * the Codec tests cover Windows-1252, UTF-8, little-endian UTF-16 bytes and small comparison
 * helpers. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "platform/text/CString.h"
#include "platform/text/Codec.h"

namespace {

// Equal pointers show that the copy has no text of its own yet. SetAt must separate b first, or a
// would change with it.
TEST(CString, CopiesShareUntilChanged) {
  CString a(u"hello");
  CString b = a;
  EXPECT_EQ(a.GetString(), b.GetString());
  b.SetAt(0, u'J');
  EXPECT_EQ(a, u"hello");
  EXPECT_EQ(b, u"Jello");
}

TEST(CString, FindMidAndTrim) {
  CString s(u"  a,b,,c  ");
  // Leaves "a,b,,c", where the commas are at 1, 3 and 4; the positions below count from there.
  s.Trim();
  EXPECT_EQ(s, u"a,b,,c");
  EXPECT_EQ(s.Find(u','), 1);
  EXPECT_EQ(s.Find(u",,"), 3);
  // Positions and lengths beyond the end are no error: Find gives -1, Mid an empty string and Left
  // the whole text.
  EXPECT_EQ(s.Find(u',', 10), -1);
  EXPECT_EQ(s.ReverseFind(u','), 4);
  EXPECT_EQ(s.Mid(2, 1), u"b");
  EXPECT_EQ(s.Mid(4), u",c");
  EXPECT_EQ(s.Mid(40), u"");
  EXPECT_EQ(s.Left(99), s);
  EXPECT_EQ(s.Right(1), u"c");
  // Returns the number of replacements. Three commas become six semicolons, the count Remove then
  // reports.
  EXPECT_EQ(s.Replace(u",", u";;"), 3);
  EXPECT_EQ(s, u"a;;b;;;;c");
  EXPECT_EQ(s.Remove(u';'), 6);
  EXPECT_EQ(s, u"abc");
}

TEST(CString, TokenizeSkipsEmptyPieces) {
  CString s(u";x;;y;");
  int pos = 0;
  std::vector<CString> parts;
  // Tokenize moves pos forward and makes it negative once no piece is left, so the loop tests pos
  // and not the returned text.
  for (CString t = s.Tokenize(u";", pos); pos >= 0; t = s.Tokenize(u";", pos)) parts.push_back(t);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0], u"x");
  EXPECT_EQ(parts[1], u"y");
}

// A function pointer for each case lets it call Format with its own number and types of arguments,
// which a plain table of values could not hold.
struct FormatCase {
  const char16_t* expected;
  CString (*make)();
};

// In these wide formats %s takes wide text and %S narrow text, and %I64d takes a 64-bit integer. A
// null string prints as "(null)".
TEST(CString, FormatFollowsWindowsConversions) {
  const FormatCase cases[] = {
      {u"[40,20,760,580,0]", [] { CString s; s.Format(u"[%d,%d,%d,%d,%d]", 40, 20, 760, 580, 0); return s; }},
      {u"wide narrow", [] { CString s; s.Format(u"%s %S", u"wide", "narrow"); return s; }},
      {u"-12345678901", [] { CString s; s.Format(u"%I64d", static_cast<long long>(-12345678901LL)); return s; }},
      {u"07:05", [] { CString s; s.Format(u"%02d:%02d", 7, 5); return s; }},
      {u"0xFF ff", [] { CString s; s.Format(u"0x%X %x", 255u, 255u); return s; }},
      {u"3.14|  ab|ab  |a", [] { CString s; s.Format(u"%.2f|%4s|%-4s|%.1s", 3.14159, u"ab", u"ab", u"abc"); return s; }},
      {u"100% \u00e9", [] { CString s; s.Format(u"%d%% %c", 100, 0xE9); return s; }},
      {u"(null)", [] { CString s; s.Format(u"%s", static_cast<const char16_t*>(nullptr)); return s; }},
  };
  for (const auto& c : cases) EXPECT_EQ(c.make(), c.expected);
}

// The argument points into the string being replaced, so the result must be complete before the
// old text goes away.
TEST(CString, FormatMayUseItsOwnTextAsArgument) {
  CString s(u"abc");
  s.Format(u"<%s>", s.GetString());
  EXPECT_EQ(s, u"<abc>");
}

TEST(CString, BufferRoundTrip) {
  CString s;
  char16_t* p = s.GetBuffer(10);
  p[0] = u'o';
  p[1] = u'k';
  // ReleaseBuffer without a length finds the new length by looking for this terminator.
  p[2] = 0;
  s.ReleaseBuffer();
  EXPECT_EQ(s.GetLength(), 2);
  EXPECT_EQ(s, u"ok");
}

TEST(Codec, AnsiIsWindows1252) {
  EXPECT_EQ(kel::AnsiToUtf16("\x80\x9f\xe4"), u"\u20ac\u0178\u00e4");
  // U+4E2D does not exist in Windows-1252 and becomes a question mark.
  EXPECT_EQ(kel::Utf16ToAnsi(u"\u20ac\u00e4\u4e2d"), "\x80\xe4?");
}

TEST(Codec, Utf8RoundTripAndInvalidBytes) {
  std::u16string s = u"a\u00e9\u4e2d\U0001F600";
  EXPECT_EQ(kel::Utf8ToUtf16(kel::Utf16ToUtf8(s)), s);
  // Each of the two invalid bytes gives its own replacement character.
  EXPECT_EQ(kel::Utf8ToUtf16("\xc0\xaf"), u"\ufffd\ufffd");  // overlong form
  EXPECT_EQ(kel::Utf16ToUtf8(u"\xd800"), "\xef\xbf\xbd");      // lone surrogate
}

TEST(CString, CaseMappingIsUnicodeAware) {
  CString s(u"\u00c4rger \u0416");
  s.MakeLower();
  EXPECT_EQ(s, u"\u00e4rger \u0436");
  EXPECT_EQ(CString(u"STRASSE").CompareNoCase(u"strasse"), 0);
}

TEST(Codec, LittleEndianUtf16Bytes) {
  const std::u16string text = u"A\u00e9\u20ac\U0001F600";
  const std::string bytes = kel::Utf16ToLeBytes(text);
  // U+1F600 is the surrogate pair D83D DE00, stored as 3D D8 00 DE. The explicit length keeps the
  // zero bytes in the literal.
  EXPECT_EQ(bytes, std::string("A\0\xE9\0\xAC\x20\x3D\xD8\x00\xDE", 10));
  EXPECT_EQ(kel::LeBytesToUtf16(bytes), text);
  EXPECT_EQ(kel::LeBytesToUtf16(bytes + "\x41"), text);  // an odd last byte is dropped
  const std::string zero("a\0\0\0b\0", 6);
  EXPECT_EQ(kel::LeBytesToUtf16(zero), std::u16string(u"a\0b", 3));
  // With true, reading stops at the first zero character; without it, the zero is kept as text.
  EXPECT_EQ(kel::LeBytesToUtf16(zero, true), u"a");
  EXPECT_EQ(kel::LeBytesToUtf16(""), u"");
}

TEST(Codec, AffixesWithoutCaseAndHexDigits) {
  EXPECT_TRUE(kel::StartsWithNoCase(u"HTTP://a", u"http://"));
  EXPECT_TRUE(kel::StartsWithNoCase(u"\u00c4rger", u"\u00e4"));
  EXPECT_TRUE(kel::StartsWithNoCase(u"abc", u""));
  EXPECT_FALSE(kel::StartsWithNoCase(u"htt", u"http"));
  EXPECT_FALSE(kel::StartsWithNoCase(u" http", u"http"));
  EXPECT_TRUE(kel::EndsWithNoCase(u"Link.LNK", u".lnk"));
  EXPECT_FALSE(kel::EndsWithNoCase(u"lnk", u".lnk"));
  EXPECT_FALSE(kel::EndsWithNoCase(u"a.lnkx", u".lnk"));
  const std::u16string digits = u"0123456789abcdefABCDEF";
  const int values[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
  for (size_t i = 0; i < digits.size(); ++i) EXPECT_EQ(kel::HexDigitValue(digits[i]), values[i]) << i;
  // Includes the direct neighbours of the valid ranges, such as "/" before "0" and ":" after "9",
  // and a full-width zero, which is no hex digit here.
  for (char16_t c : {u'g', u'G', u'/', u':', u'@', u'`', u' ', u'\uff10', u'\0'}) EXPECT_EQ(kel::HexDigitValue(c), -1);
}

}  // namespace
