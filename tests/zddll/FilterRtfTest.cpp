// Rich text filter, case by case.
#include <gtest/gtest.h>

#include "tests/zddll/FilterTestUtil.h"

namespace {

using zdtest::MarkupCase;

const MarkupCase kMarkupCases[] = {
    {"plain paragraph", "{\\rtf1 Hello world\\par}", "Hello world<par/>"},
    {"tables skipped", "{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red0;}{\\stylesheet{Normal;}}Text}", "Text"},
    {"info and star groups skipped", "{\\rtf1{\\info{\\title Secret}}{\\*\\generator Gen;}Body}", "Body"},
    {"picture skipped, binary too", "{\\rtf1 a{\\pict\\bin4 }}}}b}c}", "ac"},
    {"hex escape", "{\\rtf1 caf\\'e9 \\'E9t\\'e9}", "caf\xE9 \xE9t\xE9"},
    {"pard dropped, par kept", "{\\rtf1\\pard one\\par two}", "one<par/>two"},
    {"line break", "{\\rtf1 a\\line b}", "a<break/>b"},
    {"control word delimiter space is consumed", "{\\rtf1 Hel{\\b lo} wor\\i0 ld}", "Hello world"},
    {"control word with parameter", "{\\rtf1\\fs24 big\\fs20 small}", "bigsmall"},
    {"escaped braces and backslash", "{\\rtf1 a\\{b\\}c\\\\d}", "a{b}c\\d"},
    {"markup characters escaped", "{\\rtf1 x<y & z>w}", "x&lt;y &amp; z&gt;w"},
    {"a < without > within 127 characters", "{\\rtf1 <" + std::string(200, 'q') + "}", "&lt;" + std::string(200, 'q')},
    {"unicode with fallback", "{\\rtf1 \\u8364?  \\u-3844?x \\uc2\\u233XYz}", "\x80  ?x \xE9z"},
    {"unicode without 1252 form", "{\\rtf1 \\u1046?}", "?"},
    {"symbols", "{\\rtf1 a\\tab b\\emdash c\\~d\\-e\\_f}", "a b\x97" "c de-f"},
    {"table cells separated", "{\\rtf1 \\trowd a\\cell b\\cell\\row c}", "a b <break/>c"},
    {"leading spaces dropped", "{\\rtf1    x}", "x"},
    {"line ends dropped", "{\\rtf1 ab\r\ncd}", "abcd"},
    {"field result kept, instruction skipped",
     "{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"http://x\"}{\\fldrslt link}}}", "link"},
    {"unclosed skipped group hides the rest", "{\\rtf1 a{\\fonttbl b c", "a"},
    {"hex escape of NUL is dropped", "{\\rtf1 a\\'00b}", "ab"},
};

class RtfFilterCases : public ::testing::TestWithParam<MarkupCase> {};

TEST_P(RtfFilterCases, Markup) {
  const MarkupCase& c = GetParam();
  EXPECT_EQ(zdtest::FilterText(DOCTYPE_RTF, c.input), c.output);
}

INSTANTIATE_TEST_SUITE_P(Table, RtfFilterCases, ::testing::ValuesIn(kMarkupCases), [](const auto& info) { return zdtest::CaseName(info.param.name); });

}  // namespace

namespace {

TEST(RtfFilter, DeepNestingKeepsMemoryBoundedAndText) {
  std::string rtf = "{\\rtf1\\uc0 " + std::string(100000, '{') + "deep" + std::string(100000, '}') + " after\\u233}";
  EXPECT_EQ(zdtest::FilterText(DOCTYPE_RTF, rtf), "deep after\xE9");
}

}  // namespace
