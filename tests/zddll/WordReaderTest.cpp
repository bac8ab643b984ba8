// The document word reader: words, separators, tags and the word time-out.
#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <random>
#include <thread>

#include "Zendex/zddll/WordReader.h"
#include "tests/zddll/ZdTestSupport.h"

using zdtest::ScriptSource;
using zendex::WordReader;

namespace {

// The words of a text, read on a worker thread and on the caller's thread (a filter
// that can't stall); both must agree.
std::vector<std::string> WordsOf(const std::string& text, int size = 128) {
  std::vector<std::string> byMode[2];
  for (bool mayStall : {true, false}) {
    WordReader reader(std::make_shared<ScriptSource>(text, std::string::npos, mayStall), size);
    std::vector<char> buffer(static_cast<size_t>(size));
    while (reader.NextWord(buffer.data(), size)) byMode[mayStall].emplace_back(buffer.data());
  }
  EXPECT_EQ(byMode[0], byMode[1]) << text;
  return byMode[1];
}

using Words = std::vector<std::string>;

}  // namespace

TEST(WordReader, CutsTextIntoWordsAndTags) {
  struct {
    const char* text;
    Words words;
  } cases[] = {
      {"see: (page 3)", {"see", "page", "3"}},
      {"(abc) def", {"(abc", "def"}},
      {"!!! word", {"", "word"}},
      {"a&amp;b x&lt;y&gt;z", {"a&b", "x<y>z"}},
      {"a&nbsp;b", {"a&nbsp;b"}},
      {"one<par/>two <keywords>red</keywords>", {"one", "<par/>", "two", "<keywords>", "red", "</keywords>"}},
      {"end. it's e-mail; ok", {"end.", "it's", "e-mail", "ok"}},
      {"a=b,c   d", {"a", "b", "c", "d"}},
      {"", {}},
      {"     ", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(WordsOf(c.text), c.words);
  }
}

TEST(WordReader, UnclosedOrOverlongTagIsText) {
  const std::string x126(126, 'x');
  struct {
    std::string text;
    Words words;
  } cases[] = {
      {"before <open", {"before", "<open"}},
      {"before <", {"before", ""}},
      {"a <b c", {"a", "<b", "c"}},
      // a tag runs to the first '>'
      {"a <b <par/> c", {"a", "<b <par/>", "c"}},
      {"<" + std::string(130, 'b') + " <par/> d", {"<" + std::string(126, 'b'), "bbbb", "<par/>", "d"}},
      {"<x &lt;y z", {"<x", "<y", "z"}},
      // no '>' within the 127 characters of a word: the '<' starts a word that comes in
      // pieces like any long word
      {"before <" + std::string(200, 'x') + "> after", {"before", "<" + x126, std::string(74, 'x') + ">", "after"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(WordsOf(c.text), c.words);
  }
  // the replayed text is cut at the buffer size like any other
  EXPECT_EQ(WordsOf("<abcdefg", 4), (Words{"<ab", "cde", "fg"}));
  // a '<' in the text read again opens a tag of its own
  EXPECT_EQ(WordsOf("<b <par/> d", 8), (Words{"<b", "<par/>", "d"}));
  // a tag of exactly 127 characters still fits a 128-byte buffer
  std::string tag = "<" + std::string(125, 't') + ">";
  EXPECT_EQ(WordsOf(tag + " after"), (Words{tag, "after"}));
}

TEST(WordReader, LongWordsComeInPieces) {
  std::string word(300, 'w');
  EXPECT_EQ(WordsOf(word + " x"), (Words{std::string(127, 'w'), std::string(127, 'w'), std::string(46, 'w'), "x"}));
  EXPECT_EQ(WordsOf("abcdefgh", 4), (Words{"abc", "def", "gh"}));
}

TEST(WordReader, ReadsAheadOverManyWords) {
  std::string text;
  Words expected;
  for (int i = 0; i < 1000; ++i) {
    text += "w" + std::to_string(i) + " ";
    expected.push_back("w" + std::to_string(i));
  }
  EXPECT_EQ(WordsOf(text), expected);
}

TEST(WordReader, ReadsTheSameWordsOnEitherThreadOverManyChunks) {
  // Texts of several of the reader's chunks from runs that end, follow or fill a
  // word in every way, so that words, separators, tags and their ends fall on the
  // chunks' edges and the buffer's limit: read on the caller's thread (whole words
  // cut from a chunk where they fit) and character by character on a worker, the
  // words must be the same.
  const std::string runs[] = {"word",  " ",     "   ",  "x",    ",",     "!?",     ")",    "(",
                              ";",     ":;",    "<",    ">",    "<par/>", "&amp;",  "&lt;", "&",
                              "a.b",   "e-mail", "\t",  "= ",   "[{",     "caf\xE9", std::string(126, 'l'),
                              std::string(130, 'm'), "<b", "}+#", "  <keywords> "};
  for (unsigned seed = 1; seed <= 6; ++seed) {
    std::mt19937 rng(seed);
    std::string text;
    while (text.size() < 20000) text += runs[rng() % std::size(runs)];
    for (int size : {128, 9, 2}) {
      SCOPED_TRACE(std::to_string(seed) + "/" + std::to_string(size));
      EXPECT_FALSE(WordsOf(text, size).empty());
    }
  }
}

TEST(WordReader, UnusedReaderStartsNothing) {
  auto source = std::make_shared<ScriptSource>("never read", 0);
  { WordReader reader(source); }
  EXPECT_FALSE(source->WaitingAtGate());
  WordReader none(nullptr);
  char buffer[8];
  EXPECT_FALSE(none.NextWord(buffer, sizeof buffer));
}

TEST(WordReader, FilterThatHangsEndsTheDocumentAfterTheWordTimeOut) {
  auto source = std::make_shared<ScriptSource>("first second third", 7);  // stops inside "second"
  std::string word;
  {
    WordReader reader(source, 128, /*wordTimeoutMs=*/200, /*stopWaitMs=*/50);
    ASSERT_TRUE(reader.NextWord(word));
    EXPECT_EQ(word, "first");
    EXPECT_FALSE(reader.NextWord(word));  // nothing within 200 ms
    EXPECT_FALSE(reader.NextWord(word));  // stopped for good
  }
  // the worker still waits inside the filter; it finishes once the filter returns
  EXPECT_TRUE(source->WaitingAtGate());
  source->Release();
  for (int i = 0; i < 500 && source.use_count() > 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(source.use_count(), 1);
}

TEST(WordReader, StopEndsAWorkerThatWaitsForSpace) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "word ";
  auto source = std::make_shared<ScriptSource>(text);
  WordReader reader(source);
  std::string word;
  ASSERT_TRUE(reader.NextWord(word));
  reader.Stop();
  EXPECT_FALSE(reader.NextWord(word));
  EXPECT_EQ(source.use_count(), 1);  // the worker ended and let go of the filter
}

TEST(WordReader, TextInMemoryReadsTheSameInChunksAndByCharacter) {
  zendex::FilterSet filters({});
  const std::string texts[] = {"plain words only", "tab\there\r\nline & <tag> \x01" "end", std::string(5000, 'x') + "\n<"};
  for (const std::string& text : texts) {
    std::string byChar;
    auto one = filters.OpenData(DOCTYPE_TEXTSTRING, text);
    for (int c = one->GetChar(); c != 0; c = one->GetChar()) byChar += static_cast<char>(c);
    for (size_t chunk : {1, 3, 7, 8, 9, 4096}) {
      auto source = filters.OpenData(DOCTYPE_TEXTSTRING, text);
      ASSERT_EQ(source->GetChar(), static_cast<unsigned char>(byChar[0]));
      source->UngetChar(byChar[0]);
      std::string read;
      std::vector<char> buffer(chunk);
      for (size_t n; (n = source->Read(buffer.data(), chunk)) > 0;) read.append(buffer.data(), n);
      EXPECT_EQ(read, byChar) << chunk;
    }
  }
  EXPECT_EQ(WordsOf("tab\there"), (Words{"tab\there"}));  // a tab from a filter stays inside a word
}
