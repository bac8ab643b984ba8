// HTML filter: the markup of HTML and XML texts, case by case.
#include <gtest/gtest.h>

#include "Zendex/zddll/filters/HtmlFilter.h"
#include "tests/zddll/FilterTestUtil.h"

namespace {

using zdtest::MarkupCase;

// Each row holds a name, the input and the expected markup in Windows-1252 bytes. The output is
// itself markup, so a "<" or "&" that is mere text comes out escaped, as in "&bogus;" to
// "&amp;bogus;". In the long-line row 60 letters, a blank and 20 letters reach column 81; the next
// blank is the first one past column 70 and becomes the break, so no word is cut. The row with
// byte 0 needs its length of 8, as a plain literal would end at "ab".
const MarkupCase kHtmlMarkupCases[] = {
    {"paragraph with entity", "<p>Hello &auml;rger</p>", "<par/> Hello \xE4rger<par/> "},
    {"entities by full name", "&oslash; &laquo; &eacute; &copy;", "\xF8 \xAB \xE9 \xA9"},
    {"euro is the euro sign", "&euro;", "\x80"},
    {"numeric entities", "&#228;&#xE4;&#X41;", "\xE4\xE4" "A"},
    {"numeric entity above 255 with a 1252 form", "&#8364; &#8211;", "\x80 \x96"},
    {"numeric entity above 255 without one is ?", "&#1234;x", "?x"},
    {"numeric entity zero is no end of text", "a&#0;b", "a b"},
    {"unknown entity stays", "&bogus; &#zz;", "&amp;bogus; &amp;#zz;"},
    {"markup entities stay escaped", "&lt;b&gt; &amp; &quot;", "&lt;b&gt; &amp; \""},
    {"entity without semicolon", "&amp x", "&amp; x"},
    {"nbsp is a blank", "a&nbsp;b", "a b"},
    {"meta keywords", "<meta name=\"keywords\" content=\"red and blue\">",
     "<keywords>red and blue</keywords><break/> "},
    {"meta description", "<META NAME=\"Description\" CONTENT=\"Caf&eacute; list\">x",
     "<description>Caf\xE9 list</description><break/> x"},
    {"other meta ignored", "<meta charset=\"utf-8\">Text", "Text"},
    {"script style and comments hidden", "a<script>var x=1;</script>b<style>p{}</style>c<!-- d -->e",
     "a b ce"},
    {"unclosed comment hides the rest", "a<!-- b\nc\nd", "a"},
    {"list item", "<ul><li>one<li>two</ul>", "<break/>- one<break/>- two<break/> "},
    {"horizontal rule", "a<hr>b", "a<break/><break/>----<break/><break/> b"},
    {"break tags only after text", "<br>a<br>b", "a<break/> b"},
    {"table cells separated", "<tr><td>a</td><td>b</td></tr>", "a b "},
    {"inline tags keep words whole", "H<b>e</b>llo <i>you</i>", "Hello you"},
    {"block tags separate words", "<div>one</div><div>two</div>", "one <break/> two "},
    {"a < that starts no tag is text", "if a < b then c > d", "if a &lt; b then c &gt; d"},
    {"a < without > within 127 characters", "x <" + std::string(300, 'y'), "x &lt;" + std::string(300, 'y')},
    {"white space collapses", "a \t\r  b\n\nc", "a b c"},
    {"a tag over several lines", "a<a\nhref=\"x\">b</a>", "ab"},
    {"comment after text joins nothing", "c<!-- d -->e", "ce"},
    {"preformatted keeps", "<pre>a  b</pre>", "a b "},
    {"xml closing tags break", "<?xml version=\"1.0\"?><a><b>x</b><c>y</c></a>", "x<break/> y<break/> <break/> "},
    {"long line gets a break after column 70",
     std::string(60, 'a') + " " + std::string(20, 'b') + " c",
     std::string(60, 'a') + " " + std::string(20, 'b') + "<break/>c"},
    {"byte 0 ends the line's conversion", std::string("ab\0cd\nef", 8), "ab ef"},
};

// Each row runs as a test of its own, so one failing case does not hide the others.
class HtmlFilterCases : public ::testing::TestWithParam<MarkupCase> {};

// The same input goes through the in-memory type and the file type; both must give identical
// markup.
TEST_P(HtmlFilterCases, StringAndFileGiveTheMarkup) {
  const MarkupCase& c = GetParam();
  EXPECT_EQ(zdtest::FilterText(DOCTYPE_HTMLSTRING, c.input), c.output);
  EXPECT_EQ(zdtest::FilterText(DOCTYPE_HTML, c.input), c.output);
}

// Test names allow only letters, digits and underscores and must be unique, so the row's text is
// converted, and two rows must not share a name.
INSTANTIATE_TEST_SUITE_P(Table, HtmlFilterCases, ::testing::ValuesIn(kHtmlMarkupCases), [](const auto& info) { return zdtest::CaseName(info.param.name); });

// Names come without "&" and ";". The result is a Windows-1252 code, '?' for a known character the
// code page lacks, such as alpha, or -1 when there is no such entity. Case matters: "AMP" is
// known, "Amp" is not. "#" and "#x" without digits give -1 and not character 0.
TEST(HtmlEntity, Table) {
  struct {
    const char* name;
    int c;
  } cases[] = {{"amp", '&'}, {"AMP", '&'}, {"apos", '\''}, {"Auml", 0xC4}, {"szlig", 0xDF}, {"yuml", 0xFF},
               {"trade", 0x99}, {"mdash", 0x97}, {"alpha", '?'}, {"#65", 'A'}, {"#x41", 'A'}, {"#", -1},
               {"#x", -1}, {"Amp", -1}, {"verylongname", -1}};
  for (const auto& c : cases) EXPECT_EQ(HtmlEntityChar(c.name), c.c) << c.name;
}

TEST(HtmlFilter, LongLineIsConvertedInPieces) {
  // 3 MB on one line: memory stays bounded and no word is lost far into the line.
  std::string html = "<p>" + std::string(3 << 20, 'x') + " last";
  // The word "last" starts at byte 3,145,732: 3 for the tag, 3 << 20 letters and a blank. Only its
  // presence is checked, as breaks may be put into the text before it.
  std::string out = zdtest::FilterText(DOCTYPE_HTMLSTRING, html);
  EXPECT_NE(out.find("last"), std::string::npos);
}

// Without a byte-order mark the file is not taken for UTF-16. The first line gives "a" up to its
// NUL and a blank for the line end; the second begins with a NUL and gives nothing. The length of
// 10 keeps the NULs in the string.
TEST(HtmlFilter, Utf16FileStopsEachLineAtItsFirstNul) {
  // Bytes are Windows-1252; a NUL ends a line's conversion.
  std::string utf16("a\0b\0\n\0c\0d\0", 10);
  EXPECT_EQ(zdtest::FilterText(DOCTYPE_HTML, utf16), "a ");
}

}  // namespace
