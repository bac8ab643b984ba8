// The words of our filters against the words independent tools read from the same
// samples (made by tests/fixtures/zddll/make-fixtures.sh): w3m for HTML, unrtf for
// RTF, eyeD3 for MP3 tags, Python's email and zipfile modules for MIME and ZIP.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/TestSupport.h"
#include "tests/zddll/FilterTestUtil.h"

namespace {

struct Sample {
  const char* file;
  int type;
};

const Sample kSamples[] = {
    {"html/article.html", DOCTYPE_HTML}, {"html/xhtml.html", DOCTYPE_HTML},   {"rtf/letter.rtf", DOCTYPE_RTF},
    {"rtf/simple.rtf", DOCTYPE_RTF},     {"mp3/v1.mp3", DOCTYPE_MP3},         {"mp3/v23.mp3", DOCTYPE_MP3},
    {"mp3/v24-utf8.mp3", DOCTYPE_MP3},   {"mp3/v23-utf16.mp3", DOCTYPE_MP3},  {"mime/mixed-crlf.eml", DOCTYPE_MHT},
    {"mime/nested.eml", DOCTYPE_MHT},    {"mime/page.mht", DOCTYPE_MHT},      {"zip/bundle.zip", DOCTYPE_ZIP},
};

void PrintTo(const Sample& s, std::ostream* os) { *os << s.file; }

class ToolSamples : public ::testing::TestWithParam<Sample> {};

TEST_P(ToolSamples, SameWordsAsTheIndependentTool) {
  const Sample& s = GetParam();
  std::string path = zdtest::FixturesDir() + "/" + s.file;
  auto filter = OpenFilter(s.type, path, &zdtest::ShippedTypeMap());
  ASSERT_TRUE(filter) << path;
  auto ours = zdtest::MarkupWords(ReadAllChars(*filter));
  auto theirs = zdtest::Utf8Words(kel::test::ReadFile(path + ".expected.txt"));
  // Words we read on purpose that the tool does not show (listed beside the sample).
  std::ifstream extra(path + ".extra.txt");
  std::string word;
  while (extra >> word) theirs.insert(*zdtest::Utf8Words(word).begin());
  EXPECT_FALSE(theirs.empty());
  EXPECT_EQ(ours, theirs) << zdtest::Difference(ours, theirs);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ToolSamples, ::testing::ValuesIn(kSamples), [](const auto& info) { return zdtest::CaseName(info.param.file); });

}  // namespace
