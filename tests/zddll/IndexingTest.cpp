// Indexing documents: word counters, stop lists, tags, repeated and removed
// documents, the reading time of a document.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Zendex/zddll/IndexCore.h"
#include "Zendex/zddll/Normalize.h"
#include "Zendex/zddll/StopList.h"
#include "platform/paths/Folders.h"
#include "tests/support/TestSupport.h"
#include "tests/zddll/ZdTestSupport.h"

using namespace zdtest;
using kel::test::ReadFile;
using kel::test::WriteFile;

namespace {

// Indexes short texts and files through ZendexIndex or, for scripted sources and time limits,
// through zendex::IndexCore, and loads stop lists on their own. Counts gathers the three word
// counters so that a test can compare them in one step. Tests that read the folder's files or
// search it first let the index object go out of scope, because its changes reach the folder when
// it closes.
struct Counts {
  unsigned words, stop, ignored;
  bool operator==(const Counts& o) const { return words == o.words && stop == o.stop && ignored == o.ignored; }
};
// GoogleTest finds this by argument type and prints a failed comparison as words/stop/ignored,
// such as 2/0/0.
std::ostream& operator<<(std::ostream& os, const Counts& c) {
  return os << c.words << "/" << c.stop << "/" << c.ignored;
}
// The braces fill Counts by position, so the getters must stay in the order of its fields.
Counts CountsOf(const ZendexIndex& index) {
  return Counts{index.GetWords(), index.GetStopIgnoredWords(), index.GetShortIgnoredWords()};
}

}  // namespace

TEST(Indexing, WordCountersPerKind) {
  const std::string folder = NewIndexFolder();
  const std::string config = NewIndexFolder("cfg");
  WriteFile(config + "zdd_stop.cfg", "; Der alpha beta\r\nand\tthe\r\n");
  struct {
    const char* text;
    SEARCHTYPE kinds;
    // SEARCHTYPE_BOTH counts a token once per kind: the four tokens of the first case give 8. Stop
    // words are expected in the third counter, together with the short ones; the middle one stays
    // 0 in all cases.
    Counts counts;
  } cases[] = {
      {"I a 7 ---", SEARCHTYPE_BOTH, {0, 0, 8}},      // one character or nothing: ignored per kind
      {"M\xFCller", SEARCHTYPE_BOTH, {2, 0, 0}},       // muller and mul
      {"M\xFCller", SEARCHTYPE_EXACT, {1, 0, 0}},
      {"M\xFCller", SEARCHTYPE_BROADER, {1, 0, 0}},
      {"and", SEARCHTYPE_BOTH, {0, 0, 2}},            // and (plain) and ant (sound-alike) are stop words
      {"ant", SEARCHTYPE_BOTH, {1, 0, 1}},            // only its sound-alike form is stopped
      {"alpha beta", SEARCHTYPE_EXACT, {0, 0, 2}},    // words after the semicolon token are stop words
      {"der", SEARCHTYPE_EXACT, {0, 0, 1}},
      {"Der dert", SEARCHTYPE_BROADER, {1, 0, 1}},    // "t" (1 char) is never a stop word; dert is "tert"
      {"x <BREAK/> y", SEARCHTYPE_BOTH, {0, 0, 4}},
      {"words", SEARCHTYPE_NONE, {0, 0, 0}},
  };
  // Kept in a variable because the array below stores a bare pointer into it; a temporary would be
  // gone before the index is built.
  const std::u16string configText = W(config);
  const char16_t* configs[] = {configText.c_str(), nullptr};  // the second stands for the index folder
  ZendexIndex index(W(folder).c_str(), configs, 2);
  EXPECT_EQ(CountsOf(index), (Counts{0, 0, 0}));
  index.ClearWordCount();  // not open: nothing happens
  int doc = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    IndexText(index, std::to_string(doc++), c.text, c.kinds);
    EXPECT_EQ(CountsOf(index), c.counts);
    // The counters add up over documents, so without this reset each case would also see the
    // counts of those before it.
    index.ClearWordCount();
  }
  index.Clear();
  EXPECT_EQ(CountsOf(index), (Counts{0, 0, 0}));
}

TEST(Indexing, StopListFile) {
  const std::string config = NewIndexFolder("cfg");
  // Here the semicolon is glued to "comment", so that word is lost with it, while a semicolon
  // standing alone takes nothing along. The last word ends at the end of the file, without a line
  // break.
  WriteFile(config + "zdd_stop.cfg", ";comment one two\nThe\n" + std::string(25, 'q') + " \xC4rger");
  zendex::StopList plain(true), sound(false);
  plain.Load({config, NewIndexFolder("none")}, "zdd_stop.cfg");
  sound.Load({config}, "zdd_stop.cfg");
  EXPECT_TRUE(plain.Contains("one"));
  EXPECT_TRUE(plain.Contains("two"));
  EXPECT_FALSE(plain.Contains("comment"));
  EXPECT_TRUE(plain.Contains("the"));
  EXPECT_TRUE(plain.Contains("arger"));
  EXPECT_TRUE(plain.Contains(std::string(19, 'q')));  // tokens are cut at 19 characters
  // The 25 letters become two entries, 19 and 6 long; the whole run is not one of them.
  EXPECT_TRUE(plain.Contains(std::string(6, 'q')));
  EXPECT_FALSE(plain.Contains(std::string(25, 'q')));
  EXPECT_FALSE(plain.Contains("th"));
  EXPECT_FALSE(plain.Contains("thee"));
  EXPECT_TRUE(sound.Contains("on"));  // one
  EXPECT_FALSE(sound.Contains("t"));   // the: one character is never inserted
  zendex::StopList empty(true);
  EXPECT_FALSE(empty.Contains("the"));

  // the shipped list holds English and German stop words
  zendex::StopList shipped(true);
  shipped.Load({kel::ProgramFolder() + "/Data"}, "zdd_stop.cfg");
  // The last literal is split because b and e are hex digits and would be read as part of the
  // escape.
  for (const char* w : {"the", "and", "which", "und", "der", "f\xFCr", "\xFC" "ber"}) {
    std::string form = w;
    // The list holds normalised forms, so the word has to be folded the same way before the
    // lookup.
    zendex::NormalizeWord(form, true);
    EXPECT_TRUE(shipped.Contains(form)) << w;
  }
  EXPECT_FALSE(shipped.Contains("kelmir"));
}

TEST(Indexing, TagsAndWordsThroughACore) {
  const std::string folder = NewIndexFolder();
  zendex::IndexCore core(folder, {folder});
  core.Open();
  core.IndexDocumentWords(SEARCHTYPE_EXACT, "1",
                          std::make_shared<ScriptSource>("<BREAK/> <par/> <Keywords> <table> kiwi</keywords>"));
  // BREAK, par and Keywords are taken as tags and touch neither counter; table is not, so its name
  // is indexed like a word.
  EXPECT_EQ(core.Words(), 2u);  // table and kiwi
  EXPECT_EQ(core.ShortIgnoredWords(), 0u);
  core.IndexDocumentWords(SEARCHTYPE_EXACT, "2", nullptr);  // no filter: not listed
  EXPECT_EQ(core.Documents().Size(), 1u);
}

TEST(Indexing, SameDocumentTwiceCountsInTheSameRecords) {
  const std::string folder = NewIndexFolder();
  {
    ZendexIndex index(W(folder).c_str(), W(folder).c_str());
    IndexText(index, "1", "kiwi kiwi", SEARCHTYPE_EXACT);
    IndexText(index, "2", "lime", SEARCHTYPE_EXACT);
    IndexText(index, "1", "kiwi", SEARCHTYPE_EXACT);
  }
  std::string loc = ReadFile(folder + "zd_loc.dat32");
  // One nine-byte record for kiwi in document 1 and one for lime in document 2; a separate record
  // for the repeat would make it 27 bytes.
  ASSERT_EQ(loc.size(), 2u * 9);
  // The 03 is the two kiwis of the first call plus the one of the third.
  EXPECT_EQ(Hex(loc.substr(0, 9)), "FF FF FF FF 02 03 00 00 00");
  EXPECT_EQ(ReadFile(folder + "zd_fil.dat32"), "1\r\n2\r\n");
}

TEST(Indexing, DocumentReadingTimeLimit) {
  const std::string folder = NewIndexFolder();
  zendex::IndexCore core(folder, {folder});
  core.Open();
  core.SetDocumentTimeLimitMs(400);
  auto source = std::make_shared<ScriptSource>("one two three four five", 15);  // stops inside "four"
  // The release comes at 800 ms, well past the 400 ms limit, so the rest of the text arrives too
  // late to be indexed. The lambda holds its own reference to the source.
  std::thread release([source] {
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    source->Release();
  });
  core.IndexDocumentWords(SEARCHTYPE_EXACT, "slow", source);
  release.join();
  EXPECT_EQ(core.Words(), 3u);  // cut at the limit; what came before stays indexed
  EXPECT_EQ(core.Documents().Size(), 1u);
}

TEST(Indexing, FilterThatHangsKeepsTheWordsReadSoFar) {
  const std::string folder = NewIndexFolder();
  zendex::IndexCore core(folder, {folder});
  core.Open();
  core.SetWordTimeoutMs(200);
  // Five characters are "one " and the t of "two", so only one word is complete when the source
  // stalls.
  auto source = std::make_shared<ScriptSource>("one two three", 5);
  core.IndexDocumentWords(SEARCHTYPE_EXACT, "hang", source);
  EXPECT_EQ(core.Words(), 1u);
  // Released only after the call has returned: the word timeout alone must end the wait, or the
  // test would never get here.
  source->Release();
  core.IndexDocumentWords(SEARCHTYPE_EXACT, "next", std::make_shared<ScriptSource>("four five"));
  // The same core goes on working after the timeout, and its counter runs on: 1 + 2.
  EXPECT_EQ(core.Words(), 3u);
}

TEST(Indexing, FilesAndMissingFiles) {
  const std::string folder = NewIndexFolder();
  const std::string file = folder + "doc.txt";
  WriteFile(file, "grape\tmelon\r\npapaya");
  // The first Index call names no document type, unlike the one with DOCTYPE_TEXT; this file ties
  // the txt ending to TEXT.
  WriteFile(folder + "zdd_type.cfg", "TEXT: txt");
  {
    ZendexIndex index(W(folder).c_str(), W(folder).c_str());
    index.Index(SEARCHTYPE_BOTH, u"f1", W(file).c_str());
    // a missing file is an error: not indexed, not listed
    EXPECT_THROW(index.Index(SEARCHTYPE_BOTH, u"f2", W(folder + "missing.txt").c_str()), ZDException);
    index.Index(SEARCHTYPE_BOTH, u"f4", nullptr);  // no path: nothing, and no error
    index.Index(DOCTYPE_TEXT, SEARCHTYPE_BOTH, u"f3", W(file).c_str());
    index.IndexXML(SEARCHTYPE_BOTH, u"x1", u"<a>mango &amp; <b>guava</b></a>");
    // Three words in two kinds for both f1 and f3 make 12, mango and guava in two kinds make 4;
    // the XML tags and the ampersand add nothing.
    EXPECT_EQ(index.GetWords(), 3u * 2 * 2 + 2u * 2);
  }
  EXPECT_EQ(ReadFile(folder + "zd_fil.dat32"), "f1\r\nf3\r\nx1\r\n");
  EXPECT_EQ(Search(folder, "guava", SEARCHTYPE_EXACT), (std::vector<Hit>{{"x1", 100}}));
  EXPECT_EQ(Search(folder, "papaya", SEARCHTYPE_EXACT), (std::vector<Hit>{{"f1", 100}, {"f3", 100}}));
}
