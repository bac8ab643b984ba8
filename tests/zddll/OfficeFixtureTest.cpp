// The Office readers on documents made by LibreOffice (tests/fixtures/zddll/office,
// made by make_fixtures.sh there), compared word for word with what independent
// tools read from the same files: antiword and catdoc for Word, xls2csv for Excel,
// catppt and LibreOffice's own import for PowerPoint. Words are runs of letters and
// digits, compared without case. Every word on one side only is listed here with
// the reason.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "Zendex/zddll/office/OfficeFilter.h"
#include "platform/text/Codec.h"
#include "tests/support/TestSupport.h"

namespace {

using WordSet = std::set<std::string>;

std::string FixtureDir() { return kel::test::FixturesFolder("zddll/office"); }

WordSet FixtureWords(std::u16string_view text) {
  WordSet words;
  std::u16string cur;
  auto flush = [&] {
    if (!cur.empty()) words.insert(kel::Utf16ToUtf8(cur));
    cur.clear();
  };
  for (char16_t c : text) {
    if (kel::IsAlnum(c))
      cur.push_back(kel::ToLower(c));
    else
      flush();
  }
  flush();
  return words;
}

// The words a reader delivers: tags dropped, entities decoded, Windows-1252 text.
WordSet ReaderWords(int type, const std::string& path, std::string* markup = nullptr) {
  auto f = zendex::office::CreateOfficeFilter(type);
  EXPECT_TRUE(f->Open(path)) << path;
  std::string out;
  char buf[4096];
  for (size_t n; (n = f->Read(buf, sizeof(buf))) > 0;) out.append(buf, n);
  if (markup) *markup = out;
  for (const char* tag : {"<par/>", "<break/>", "<description>", "</description>", "<keywords>", "</keywords>"}) {
    for (size_t at; (at = out.find(tag)) != std::string::npos;) out.replace(at, std::strlen(tag), " ");
  }
  EXPECT_EQ(out.find('<'), std::string::npos) << "a '<' that is not a tag";
  for (auto [entity, c] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}}) {
    for (size_t at = 0; (at = out.find(entity, at)) != std::string::npos; ++at) out.replace(at, std::strlen(entity), c);
  }
  return FixtureWords(kel::AnsiToUtf16(out));
}

WordSet ToolWords(const std::string& path) { return FixtureWords(kel::Utf8ToUtf16(kel::test::ReadFile(path))); }

WordSet Minus(const WordSet& a, const WordSet& b) {
  WordSet out;
  for (const std::string& w : a)
    if (!b.count(w)) out.insert(w);
  return out;
}

std::string FixtureJoin(const WordSet& s) {
  std::string out;
  for (const std::string& w : s) out += (out.empty() ? "" : " ") + w;
  return out;
}

class OfficeFixtures : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = FixtureDir();
    ASSERT_FALSE(dir.empty()) << "tests/fixtures/zddll/office not found";
  }
  std::string dir;
};

// The text properties of each document (the tools don't print them).
const WordSet kHarvestSummary = {"quarterly", "harvest", "report", "orchard", "yields", "marta", "quill", "pomology",
                                 "internal",  "summary", "for",    "growers", "café",   "nord", "0"};

TEST_F(OfficeFixtures, WordDocumentGivesTheWordsOfAntiwordAndCatdoc) {
  std::string markup;
  const WordSet ours = ReaderWords(3, dir + "/harvest.doc", &markup);
  for (const char* tool : {"/harvest.antiword.txt", "/harvest.catdoc.txt"}) {
    const WordSet theirs = ToolWords(dir + tool);
    ASSERT_FALSE(theirs.empty()) << tool;
    // Nothing of the text is missing.
    EXPECT_EQ(FixtureJoin(Minus(theirs, ours)), "") << tool;
    // Only the summary information is extra; "for" is also a word of the text.
    EXPECT_EQ(FixtureJoin(Minus(ours, theirs)), FixtureJoin(Minus(kHarvestSummary, theirs))) << tool;
  }
  // Table cells and the tab are not glued together.
  EXPECT_NE(markup.find("alpha<break/>beta<break/><break/>gamma"), std::string::npos) << markup;
  EXPECT_NE(markup.find("Column    separated"), std::string::npos) << markup;
}

TEST_F(OfficeFixtures, ExcelWorkbookGivesTheWordsOfXls2csv) {
  const WordSet ours = ReaderWords(4, dir + "/ledger.xls");
  const WordSet theirs = ToolWords(dir + "/ledger.xls2csv.txt");
  ASSERT_GT(theirs.size(), 150u);
  // xls2csv prints number cells; only text cells are read here.
  EXPECT_EQ(FixtureJoin(Minus(theirs, ours)), "42");
  // The summary information, and the cell comment (a text object) xls2csv skips.
  EXPECT_EQ(FixtureJoin(Minus(ours, theirs)), "0 brandt ivo ledger remember seed watering");
}

TEST_F(OfficeFixtures, PowerPointPresentationGivesTheWordsOfLibreOffice) {
  std::string markup;
  const WordSet ours = ReaderWords(5, dir + "/garden.ppt", &markup);
  // catppt reads only the slide list's text, which LibreOffice leaves empty: all
  // text of its slides lies in the drawings.
  EXPECT_EQ(FixtureJoin(Minus(ToolWords(dir + "/garden.catppt.txt"), ours)), "");
  const WordSet theirs = ToolWords(dir + "/garden.lo.txt");
  ASSERT_FALSE(theirs.empty());
  // LibreOffice shows the slide number field of the notes master as "<number>";
  // the field is no text atom.
  EXPECT_EQ(FixtureJoin(Minus(theirs, ours)), "number");
  // The summary information, and the prompts of the master slide's placeholders.
  EXPECT_EQ(FixtureJoin(Minus(ours, theirs)),
            "0 berg click edit fifth format fourth garden level ola outline plans seventh sixth text the third title "
            "to");
  // Paragraphs, line breaks and tabs separate words.
  EXPECT_NE(markup.find("first paragraph<par/>second<break/>line    tabbed<par/>"), std::string::npos) << markup;
}

}  // namespace
