// Quoted-printable codec: encoding and decoding as tables of input and output bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kelmirshare/interchange/QuotedPrintable.h"

namespace {

// One row of a codec table. The texts are std::string and not char pointers, so a row can hold
// zero bytes; such rows give the length or build the string by hand.
struct Case {
  const char* name;
  std::string in;
  int flags;
  std::string out;
};

// Gives n characters that need no escape, repeating the alphabet after 26, so each input letter
// takes exactly one output column and the place of a line break can be counted.
std::string Letters(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

TEST(QuotedPrintable, EncodesByTable) {
  // Five letters more than fit before a soft break: 65 stay on the first line and 5 go to the
  // next.
  const std::string seventy = Letters(70);
  // In the row with the dot after a soft break, 65 letters fill the line, the break follows, and
  // the dot then stands in the first column of a new line, so it is doubled like a dot at the
  // start of the text.
  const Case cases[] = {
      {"printable ASCII unchanged", "Hello, World!", 0, "Hello, World!"},
      {"equals sign", "a=b", 0, "a=3Db"},
      {"byte above 127", "\xE9", 0, "=E9"},
      {"CR LF", "\r\n", 0, "=0D=0A"},
      {"controls, DEL, 0xFF", std::string("\x00\x01\x7F\xFF", 4), 0, "=00=01=7F=FF"},
      {"tab and blank early", "a\tb c", 0, "a\tb c"},
      {"soft break after 65 columns", seventy, 0, seventy.substr(0, 65) + "=\r\n" + seventy.substr(65)},
      {"no soft breaks with flag 4", seventy, qpNoSoftBreaks, seventy},
      {"final soft break with flag 2", "ab", qpFinalSoftBreak, "ab=\r\n"},
      {"leading dot doubled with flag 1", ".x", qpDoubleLeadingDot, "..x"},
      {"leading dot unchanged without flag 1", ".x", 0, ".x"},
      {"dot after the first column unchanged", "x.", qpDoubleLeadingDot, "x."},
      {"dot after a soft break doubled", Letters(65) + ".", qpDoubleLeadingDot,
       Letters(65) + "=\r\n.."},
      {"empty input", "", 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(EncodeQuotedPrintable(c.in, c.flags), c.out) << c.name;
}

TEST(QuotedPrintable, EncodesBlanksFromColumn64) {
  // Blanks stay until 64 characters stand on the line, then are written =20; with no
  // soft breaks the column keeps growing.
  std::string in = Letters(63) + " " + " x";
  EXPECT_EQ(EncodeQuotedPrintable(in, qpNoSoftBreaks), Letters(63) + " =20x");
  std::string tabs = Letters(64) + "\t";
  EXPECT_EQ(EncodeQuotedPrintable(tabs, qpNoSoftBreaks), Letters(64) + "=09");
  // No line ever ends in a blank.
  std::string blanks(100, ' ');
  std::string encoded = EncodeQuotedPrintable(blanks, 0);
  // Looks at the character before each soft break. A break comes only after a filled line, so at -
  // 1 stays inside the string.
  for (size_t at = encoded.find("=\r\n"); at != std::string::npos; at = encoded.find("=\r\n", at + 1))
    EXPECT_NE(encoded[at - 1], ' ');
  // Checks that blanks written as =20 and blanks left alone both come back, and that the breaks
  // add nothing.
  EXPECT_EQ(DecodeQuotedPrintable(encoded), blanks);
}

TEST(QuotedPrintable, DecodesByTable) {
  // In the "==41" row the first "=" is not followed by two hex digits and stands for itself.
  // Decoding goes on at the very next character, so the second "=" still starts the escape =41, an
  // A.
  const Case cases[] = {
      {"hex escape", "a=3Db", 0, "a=b"},
      {"lower-case hex", "=e9=c3=a4", 0, "\xE9\xC3\xA4"},
      {"soft line break CR LF", "two=\r\nwords", 0, "twowords"},
      {"soft line break LF", "two=\nwords", 0, "twowords"},
      {"soft line break CR", "two=\rwords", 0, "twowords"},
      {"hard line break dropped", "two\r\nwords", 0, "twowords"},
      {"bare CR and LF dropped", "a\rb\nc", 0, "abc"},
      // A malformed "=" stands for itself, with what follows.
      {"= and a non-hex letter", "a=G1b", 0, "a=G1b"},
      {"= and one hex digit", "=3X", 0, "=3X"},
      {"= at the end", "abc=", 0, "abc="},
      {"= and a single hex digit at the end", "abc=4", 0, "abc=4"},
      {"= and a blank", "a= b", 0, "a= b"},
      {"= = pair", "==41", 0, "=A"},
      {"NUL escape kept as byte", "=00", 0, std::string("\0", 1)},
      {"leading dot dropped with flag 1", "..x", qpDoubleLeadingDot, ".x"},
      {"dot after line break dropped with flag 1", "a\r\n.b", qpDoubleLeadingDot, "ab"},
      {"dot kept without flag 1", "..x", 0, "..x"},
      {"empty input", "", 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeQuotedPrintable(c.in, c.flags), c.out) << c.name;
}

TEST(QuotedPrintable, RoundTripsEveryByte) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  for (int flags : {0, int(qpNoSoftBreaks), int(qpFinalSoftBreak)}) {
    // The bytes are taken twice so that 0xFF is followed by 0x00 and the text is long enough for
    // many soft breaks.
    std::string encoded = EncodeQuotedPrintable(all + all, flags);
    // Everything written must be a tab, a line end or a character from 32 to 126, whatever the
    // input byte was.
    for (unsigned char c : encoded) EXPECT_TRUE(c == '\r' || c == '\n' || c == '\t' || (c >= 32 && c < 127));
    // Decoding needs none of the encoder's flags here: soft breaks vanish wherever they stand, the
    // final one included.
    EXPECT_EQ(DecodeQuotedPrintable(encoded), all + all) << flags;
  }
  // The second dot follows a line end that the encoder writes as =0D=0A. Both directions must
  // agree on whether such a dot begins a line, or the round trip would gain or lose a dot.
  std::string dots = ".a\r\n.b";
  EXPECT_EQ(DecodeQuotedPrintable(EncodeQuotedPrintable(dots, qpDoubleLeadingDot), qpDoubleLeadingDot), dots);
}

TEST(QuotedPrintable, ByteInterfaceChecksPointersAndTerminates) {
  // The bytes spell a=41. Decoding uses all four, while the encoder call at the end takes only the
  // first two.
  BYTE in[] = {'a', '=', '4', '1'};
  BYTE out[16];
  int count = -1;
  // A null input, output or count pointer makes either function return false.
  EXPECT_FALSE(EncodeQuotedPrintable(nullptr, 1, out, &count, 0));
  EXPECT_FALSE(EncodeQuotedPrintable(in, 1, nullptr, &count, 0));
  EXPECT_FALSE(EncodeQuotedPrintable(in, 1, out, nullptr, 0));
  EXPECT_FALSE(DecodeQuotedPrintable(nullptr, 1, out, &count, 0));
  EXPECT_FALSE(DecodeQuotedPrintable(in, 1, nullptr, &count, 0));
  EXPECT_FALSE(DecodeQuotedPrintable(in, 1, out, nullptr, 0));

  // The fill makes every untouched byte an x, so a missing terminator would show up as trailing
  // letters.
  std::memset(out, 'x', sizeof out);
  ASSERT_TRUE(DecodeQuotedPrintable(in, 4, out, &count, 0));
  // The count covers the decoded bytes and leaves out the terminating zero, so the output buffer
  // needs one byte more than the count.
  EXPECT_EQ(count, 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out)), "aA");  // zero byte after the output

  // The encoder writes no terminator and stores the count.
  std::memset(out, 'x', sizeof out);
  ASSERT_TRUE(EncodeQuotedPrintable(in, 2, out, &count, 0));
  EXPECT_EQ(count, 4);
  // Five bytes are compared though four were written: the fifth is still the x of the fill, which
  // shows that nothing was put after the output. Callers of the encoder must go by the count.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 5), "a=3Dx");
}

}  // namespace
