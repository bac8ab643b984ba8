// Plain text filters: the file filter and the string filter give the same markup.
#include <gtest/gtest.h>

#include "tests/zddll/FilterTestUtil.h"

namespace {

using zdtest::MarkupCase;

// Each row runs through both the file filter and the string filter, so its one output must hold
// for both; two more tests cover reading past the end and a failed open. Rows with NUL bytes give
// std::string a length, as it would otherwise stop at the first NUL. The split literal keeps "b"
// from being read as another hex digit of \x1f.
const MarkupCase kTextMarkupCases[] = {
    {"plain words", "Hello world", "Hello world"},
    {"line feed gives a break", "one\ntwo", "one<break/>two"},
    {"carriage return dropped", "one\r\ntwo\r\n", "one<break/>two<break/>"},
    {"tab gives four spaces", "a\tb", "a    b"},
    {"markup characters escaped", "a<b & c>d", "a&lt;b &amp; c&gt;d"},
    {"a lone < is text, not a tag", "x < " + std::string(200, 'y'), "x &lt; " + std::string(200, 'y')},
    {"control bytes dropped", std::string("a\x01\x08\x0b\x1f" "b", 6), "ab"},
    {"NUL bytes dropped", std::string("a\0b", 3), "ab"},
    {"high bytes kept", "M\xFCller \x80", "M\xFCller \x80"},
    {"UTF-16 Latin text reads as text", std::string("H\0i\0 \0y\0o\0u\0", 12), "Hi you"},
    {"empty", "", ""},
};

class TextFilterCases : public ::testing::TestWithParam<MarkupCase> {};

TEST_P(TextFilterCases, FileAndStringGiveTheMarkup) {
  const MarkupCase& c = GetParam();
  EXPECT_EQ(zdtest::FilterText(DOCTYPE_TEXT, c.input), c.output);
  EXPECT_EQ(zdtest::FilterText(DOCTYPE_TEXTSTRING, c.input), c.output);
}

// GoogleTest takes only letters, digits and '_' in these names, so two rows must still differ
// after CaseName.
INSTANTIATE_TEST_SUITE_P(Table, TextFilterCases, ::testing::ValuesIn(kTextMarkupCases),
                         [](const auto& info) { return zdtest::CaseName(info.param.name); });

TEST(TextFilter, KeepsReturningZeroAtTheEnd) {
  auto f = Filters::GetFilter(DOCTYPE_TEXTSTRING);
  ASSERT_TRUE(f->Open("ab"));
  EXPECT_EQ(f->GetChar(), 'a');
  // The pushed-back character comes out again before 'b'.
  EXPECT_TRUE(f->UngetChar('a'));
  EXPECT_FALSE(f->UngetChar('z'));  // one pushed-back character at most
  EXPECT_EQ(f->GetChar(), 'a');
  EXPECT_EQ(f->GetChar(), 'b');
  EXPECT_EQ(f->GetChar(), 0);
  EXPECT_EQ(f->GetChar(), 0);
  EXPECT_STREQ(f->GetName(), "TEXT");
}

TEST(TextFilter, MissingFileDoesNotOpen) {
  auto f = Filters::GetFilter(DOCTYPE_TEXT);
  EXPECT_FALSE(f->Open("/nonexistent/file.txt"));
  // After a failed Open the filter reads as if at its end.
  EXPECT_EQ(f->GetChar(), 0);
}

}  // namespace
