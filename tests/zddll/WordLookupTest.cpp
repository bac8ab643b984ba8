// The index's table of known words and the shortcuts indexing takes through it: a
// known word found without a walk of the word tree, the sound-alike form of a plain
// form seen before taken from the table. The files must come out as without them.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Zendex/zddll/IndexCore.h"
#include "Zendex/zddll/Normalize.h"
#include "Zendex/zddll/StopList.h"
#include "Zendex/zddll/WordStore.h"
#include "Zendex/zddll/ZDCommon.h"
#include "tests/support/TestSupport.h"
#include "tests/zddll/ZdTestSupport.h"

using namespace zdtest;
using kel::test::ReadFile;
using kel::test::WriteFile;
using zendex::WordEndTable;

TEST(WordLookup, TableFindsEveryWordByItsBytes) {
  WordEndTable table;
  EXPECT_EQ(table.Find("cat"), WordEndTable::kNoWord);  // empty
  // Words on both sides of the length kept inside a record (15), words that differ
  // only in their last byte or in a byte past it, a NUL inside, the longest kept.
  const std::string nul("ab\0", 3);
  std::vector<std::string> words = {"ab",
                                    nul,
                                    "a",
                                    std::string(15, 'x'),
                                    std::string(15, 'x') + "y",
                                    std::string(16, 'x'),
                                    std::string(14, 'x') + "y",
                                    std::string(40, 'q') + "a",
                                    std::string(40, 'q') + "b",
                                    std::string(WordEndTable::kMaxLength, 'z')};
  // enough generated words that the index grows several times
  std::mt19937 rng(5);
  std::set<std::string> seen(words.begin(), words.end());
  while (words.size() < 5000) {
    std::string w;
    for (int n = 1 + static_cast<int>(rng() % 30); n > 0; --n) w += static_cast<char>('a' + rng() % 26);
    if (seen.insert(w).second) words.push_back(w);
  }
  std::vector<uint32_t> numbers;
  for (size_t i = 0; i < words.size(); ++i) {
    const uint32_t n = table.Insert(words[i], {static_cast<uint32_t>(i), static_cast<int32_t>(i) * 2});
    ASSERT_EQ(n, i) << "numbered in the order added";
    numbers.push_back(n);
    table.SetTag(n, n + 7);
  }
  for (size_t i = 0; i < words.size(); ++i) {
    SCOPED_TRACE(words[i]);
    const uint32_t n = table.Find(words[i]);
    ASSERT_EQ(n, numbers[i]);
    // a word inserted again keeps its first entry and tag
    EXPECT_EQ(table.Insert(words[i], {999, 999}), n);
    EXPECT_EQ(table.At(n).node, n);
    EXPECT_EQ(table.At(n).head, static_cast<int32_t>(n) * 2);
    EXPECT_EQ(table.Tag(n), n + 7);
  }
  struct {
    std::string word;
    const char* why;
  } absent[] = {
      {"", "empty"},
      {"abc", "a longer word of a known start"},
      {std::string("ab\0\0", 4), "more padding"},
      {std::string(17, 'x'), "one past a known long word"},
      {std::string(40, 'q') + "c", "a long word differing in its last byte"},
      {std::string(WordEndTable::kMaxLength + 1, 'z'), "too long to be kept"},
  };
  for (const auto& c : absent) EXPECT_EQ(table.Find(c.word), WordEndTable::kNoWord) << c.why;
  EXPECT_EQ(table.Insert(std::string(WordEndTable::kMaxLength + 1, 'z'), {1, 1}), WordEndTable::kNoWord);
  const size_t size = table.Size();
  table.Clear();
  EXPECT_EQ(table.Size(), 0u);
  EXPECT_EQ(table.Find("ab"), WordEndTable::kNoWord);
  EXPECT_EQ(table.Insert("ab", {1, 2}), 0u);  // numbered from the start again
  EXPECT_EQ(size, words.size());
}

TEST(WordLookup, WordsTooLongToRememberAreStillCounted) {
  const std::string folder = NewIndexFolder();
  zendex::WordStore store(true);
  store.Open(folder);
  const std::string longWord(300, 'k');
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(store.AddWord(longWord, 4, 2));
    EXPECT_EQ(store.LastWord(), zendex::WordStore::kUnknownWord);
  }
  EXPECT_EQ(store.NodeCount(), 300u);
  EXPECT_EQ(store.LocationCount(), 1u);
  EXPECT_EQ(store.ReadLocation(0).count, 3);
  // a known word's number adds to its record
  ASSERT_TRUE(store.AddWord("kk", 4, 2));
  const uint32_t kk = store.LastWord();
  ASSERT_NE(kk, zendex::WordStore::kUnknownWord);
  store.AddKnownWord(kk, 4, 2);
  store.AddKnownWord(kk, 5, 2);
  const zendex::TrieNode end = store.ReadNode(1);
  ASSERT_NE(end.location, zendex::kNone);
  const zendex::LocationRecord head = store.ReadLocation(static_cast<uint32_t>(end.location));
  EXPECT_EQ(head.doc, 5);
  EXPECT_EQ(store.ReadLocation(static_cast<uint32_t>(head.next)).count, 2);
  EXPECT_TRUE(store.Close());
}

namespace {

// The files of documents indexed in both forms, each form normalised on its own
// from the words and added to a word store opened afresh for it (so that it walks
// the word tree and its chains, knowing no word): what indexing must write.
void ExpectedFiles(const std::string& folder, const std::string& config,
                   const std::vector<std::pair<uint32_t, std::string>>& docs, uint32_t* words) {
  zendex::StopList plainStops(true), soundStops(false);
  plainStops.Load({config}, zendex::kStopFileName);
  soundStops.Load({config}, zendex::kStopFileName);
  *words = 0;
  const auto add = [&](const std::string& form, const zendex::StopList& stops, uint32_t doc, uint8_t kind) {
    if (form.size() < 2 || stops.Contains(form)) return;
    zendex::WordStore store(true);
    store.Open(folder);
    store.AddWord(form, doc, kind);
    ASSERT_TRUE(store.Close());
    ++*words;
  };
  for (const auto& [doc, text] : docs) {
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
      std::string plain = word;
      zendex::NormalizeWord(plain, true);
      add(plain, plainStops, doc, SEARCHTYPE_EXACT);
      std::string sound = plain;
      zendex::NormalizeWord(sound, false);
      add(sound, soundStops, doc, SEARCHTYPE_BROADER);
    }
  }
}

}  // namespace

namespace {

// A document of many words (more than indexing reads ahead of the word it adds) from
// a few that share their starts and differ in case and accents, repeated in a
// random order.
std::string ManyWords(unsigned seed, size_t count) {
  static const char* const kWords[] = {"car",   "cart",  "Carton", "cartoon", "ca",     "cat",
                                       "CAT",   "c\xE0t", "catalog", "the",     "Mueller", "mul",
                                       "often", "man",   "he",     "cafe",    "Caf\xE9"};
  std::mt19937 rng(seed);
  std::string text;
  for (size_t i = 0; i < count; ++i) text += std::string(i ? " " : "") + kWords[rng() % std::size(kWords)];
  return text;
}

}  // namespace

TEST(WordLookup, BothFormsWriteTheFilesOfEachFormNormalisedApart) {
  const std::string config = NewIndexFolder("cfg");
  WriteFile(config + "zdd_stop.cfg", "the Mueller\n");  // sound-alike "mul": Muller's and mull's too
  const std::string longWord(100, 'w');  // longer than a normalised form and than a record's text
  // Words that normalise alike, sound-alike forms that are ignored ("he": "" ; a
  // stop word's sound-alike form), plain forms that are themselves stop words, a
  // plain form that is kept where the same text as a sound-alike form is a stop word
  // ("mul"), a word whose two forms are one ("man"), a word more often in a document
  // than its count holds, words sharing their starts, the same document indexed
  // again, a document removed (and its id indexed again as a new document), a
  // second session that starts with an empty table, documents longer than indexing
  // reads ahead.
  std::string often;
  for (int i = 0; i < 300; ++i) often += i % 7 ? " often" : " man often";
  struct Step {
    std::string id;
    std::string text;
    bool remove = false;
  };
  const std::vector<std::vector<Step>> sessions = {
      {{"doc0", "Caf\xE9 cafe CAF\xC9 cafes he he ha the The mul M\xFC" "ller Mueller muller mulle"},
       {"doc1", "phone fone fone Phone " + longWord + " " + longWord + "x " + longWord},
       {"doc2", "cafe he \xDF" "e sse 1999 1999 a$a aa colour color man woman man" + often},
       {"doc1", "again cafe he phone"},
       {"doc4", ManyWords(1, 400)},
       {"doc5", ManyWords(2, 50)},
       {"doc4", "", true},
       {"doc6", ManyWords(3, 300)}},
      {{"doc3", "cafe he M\xFCller fone " + longWord + " new words man"},
       {"doc0", "cafe cafe he man" + often},
       {"doc4", ManyWords(4, 200)},
       {"doc5", "", true},
       {"doc7", ManyWords(5, 100) + " cartography mu mull"},
       {"doc6", ManyWords(6, 30)}},
  };
  const std::string actual = NewIndexFolder(), expected = NewIndexFolder();
  std::vector<std::pair<uint32_t, std::string>> all;
  uint32_t indexed = 0;
  for (const auto& session : sessions) {
    zendex::IndexCore core(actual, {config});
    core.Open();
    for (const Step& step : session) {
      SCOPED_TRACE(step.id + ": " + step.text);
      if (step.remove) {
        core.Remove(step.id);
        continue;
      }
      core.IndexData(DOCTYPE_TEXTSTRING, SEARCHTYPE_BOTH, step.id, step.text);
      all.emplace_back(core.Documents().Add(step.id), step.text);
    }
    indexed += core.Words();
    ASSERT_TRUE(core.Close());
  }
  uint32_t words = 0;
  ExpectedFiles(expected, config, all, &words);
  EXPECT_EQ(indexed, words);
  EXPECT_EQ(Hex(ReadFile(actual + "zd_trie.dat32")), Hex(ReadFile(expected + "zd_trie.dat32")));
  EXPECT_EQ(Hex(ReadFile(actual + "zd_loc.dat32")), Hex(ReadFile(expected + "zd_loc.dat32")));
  // the removed documents' lines are blank, the id indexed again has a line of its own
  EXPECT_EQ(ReadFile(actual + "zd_fil.dat32"), "doc0\r\ndoc1\r\ndoc2\r\n\r\n\r\ndoc6\r\ndoc3\r\ndoc4\r\ndoc7\r\n");
}

TEST(WordLookup, IgnoredSoundAlikeFormsAreCountedEveryTime) {
  const std::string config = NewIndexFolder("cfg");
  WriteFile(config + "zdd_stop.cfg", "Mueller\n");
  struct {
    const char* text;
    unsigned words, ignored;
  } cases[] = {
      {"he he he", 3, 3},                      // plain "he" kept, its sound-alike form empty
      {"Mueller mueller", 0, 4},               // both forms stop words
      {"M\xFCller muller M\xDCLLER", 3, 3},    // plain "muller" kept, sound-alike "mul" stopped
      {"mull mull", 2, 2},                      // the same sound-alike form
      {"cafe Caf\xE9 cafe", 6, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string folder = NewIndexFolder();
    ZendexIndex index(W(folder).c_str(), W(config).c_str());
    IndexText(index, "a", c.text, SEARCHTYPE_BOTH);
    EXPECT_EQ(index.GetWords(), c.words);
    EXPECT_EQ(index.GetShortIgnoredWords(), c.ignored);
  }
}

TEST(WordLookup, AKnownWordSeenAgainAfterItsDocumentWasRemoved) {
  const std::string folder = NewIndexFolder();
  {
    ZendexIndex index(W(folder).c_str(), nullptr);
    IndexText(index, "one", "apple M\xFCller apple");
    index.Remove(W("one").c_str());
    IndexText(index, "two", "apple Mueller");
    IndexText(index, "one", "pear");  // the removed id back, without the words
    IndexText(index, "three", "Apple");
  }
  struct {
    const char* query;
    SEARCHTYPE kinds;
    std::vector<std::string> ids;
  } cases[] = {
      {"+apple", SEARCHTYPE_EXACT, {"two", "three"}},
      {"+muller", SEARCHTYPE_EXACT, {}},  // the plain forms differ: mueller
      {"m\xFCller", SEARCHTYPE_BROADER, {"two"}},  // the sound-alike form of Mueller
      {"+pear", SEARCHTYPE_BOTH, {"one"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    std::vector<std::string> ids;
    for (const Hit& h : Search(folder, c.query, c.kinds)) ids.push_back(h.id);
    std::sort(ids.begin(), ids.end());
    std::vector<std::string> want = c.ids;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(ids, want);
  }
}
