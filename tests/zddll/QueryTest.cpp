// Word queries: passes, hits, scores, required and excluded terms, wildcards,
// cancelling.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <span>
#include <thread>

#include "Zendex/zddll/QueryCore.h"
#include "tests/zddll/ZdTestSupport.h"

using namespace zdtest;

namespace {

// d0 cat; d1 cats catalog; d2 concatenate bobcat; d3 dog; d4 cat dog
class QueryTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_folder = new std::string(NewIndexFolder("q"));
    ZendexIndex index(W(*s_folder).c_str(), W(*s_folder).c_str());
    const char* texts[] = {"cat", "cats catalog", "concatenate bobcat", "dog", "cat dog"};
    for (int i = 0; i < 5; ++i) IndexText(index, "d" + std::to_string(i), texts[i], SEARCHTYPE_BOTH);
  }
  static void TearDownTestSuite() {
    delete s_folder;
    s_folder = nullptr;
  }
  static std::string* s_folder;
};
std::string* QueryTest::s_folder = nullptr;

using HitList = std::vector<Hit>;

}  // namespace

TEST_F(QueryTest, QueriesAndTheirHits) {
  struct {
    const char* query;
    SEARCHTYPE kinds;
    HitList hits;
    bool broader;
  } cases[] = {
      // cat with kinds 2: pass 1 finds the word cat (100) and its extensions cats,
      // catalog (20); pass 3, the contains-search, also finds concatenate and bobcat
      // (20); a document found by both passes keeps the lower score (4 documents
      // match in pass 3: 99 and 19)
      {"cat", SEARCHTYPE_EXACT, {{"d0", 99}, {"d4", 99}, {"d1", 19}, {"d2", 19}}, true},
      // all three passes give the same
      {"cat", SEARCHTYPE_BOTH, {{"d0", 99}, {"d4", 99}, {"d1", 19}, {"d2", 19}}, true},
      {"CAT", SEARCHTYPE_EXACT, {{"d0", 99}, {"d4", 99}, {"d1", 19}, {"d2", 19}}, true},
      // the sound-alike pass alone runs no contains-search
      // (cats sounds like cat)
      {"cat", SEARCHTYPE_BROADER, {{"d0", 100}, {"d1", 100}, {"d4", 100}}, false},
      // an explicit contains-search: both spellings are the same
      {"cat*", SEARCHTYPE_EXACT, {{"d0", 99}, {"d4", 99}, {"d1", 19}, {"d2", 19}}, true},
      {"*cat", SEARCHTYPE_EXACT, {{"d0", 99}, {"d4", 99}, {"d1", 19}, {"d2", 19}}, true},
      {"**cat**", SEARCHTYPE_EXACT, {{"d0", 99}, {"d4", 99}, {"d1", 19}, {"d2", 19}}, true},
      // c*t: a word that starts with c and has a later t; all weak
      {"c*t", SEARCHTYPE_EXACT, {{"d0", 19}, {"d1", 19}, {"d2", 19}, {"d4", 19}}, true},
      // excluded terms only filter: -cat alone finds nothing, and cat's weak hits
      // (d1) add nothing to dog
      {"-cat", SEARCHTYPE_EXACT, {}, true},
      {"-cat", SEARCHTYPE_BOTH, {}, true},
      {"dog -cat", SEARCHTYPE_EXACT, {{"d3", 100}}, true},
      {"dog -cat", SEARCHTYPE_BOTH, {{"d3", 100}}, true},
      // required: only documents with the word cat itself
      {"+cat dog", SEARCHTYPE_EXACT, {{"d4", 100}, {"d0", 50}}, true},
      {"+cat dog", SEARCHTYPE_BOTH, {{"d4", 100}, {"d0", 50}}, true},
      {"+cats", SEARCHTYPE_BOTH, {{"d1", 100}}, true},
      // terms under 3 characters are not searched but count
      {"a b", SEARCHTYPE_BOTH, {}, true},
      {"dog xy", SEARCHTYPE_EXACT, {{"d3", 50}, {"d4", 50}}, true},
      {"", SEARCHTYPE_BOTH, {}, false},
      {"+ - *", SEARCHTYPE_BOTH, {}, false},
      // sound-alike: dogg sounds like dog
      {"dogg", SEARCHTYPE_BROADER, {{"d3", 100}, {"d4", 100}}, false},
      {"dogg", SEARCHTYPE_EXACT, {}, true},
      {"horse", SEARCHTYPE_BOTH, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.query) + " kinds " + std::to_string(c.kinds));
    ZendexQuery query(W(*s_folder).c_str(), W(*s_folder).c_str());
    EXPECT_EQ(query.Find(W(c.query).c_str(), c.kinds), !c.hits.empty());
    EXPECT_EQ(Hits(query), c.hits);
    EXPECT_EQ(query.IsBroaderSearch(), c.broader);
  }
}

TEST_F(QueryTest, QueriesOfManyTermsScoreAsShortOnes) {
  // Excluded terms that match nothing change neither the hits nor their scores,
  // whatever the number of terms of the query.
  for (const char* query : {"cat dog", "+cat dog", "cat* dog", "+dog -cat"}) {
    for (SEARCHTYPE kinds : {SEARCHTYPE_EXACT, SEARCHTYPE_BOTH}) {
      SCOPED_TRACE(std::string(query) + " kinds " + std::to_string(kinds));
      const HitList expected = Search(*s_folder, query, kinds);
      EXPECT_FALSE(expected.empty());
      std::string longer = query;
      for (const char* none : {" -qqqa", " -qqqb", " -qqqc", " -qqqd", " -qqqe"}) {
        longer += none;
        EXPECT_EQ(Search(*s_folder, longer, kinds), expected) << longer;
      }
    }
  }
}

TEST_F(QueryTest, OutOfRangeAndUnusedObjects) {
  ZendexQuery unused(W(*s_folder).c_str(), W(*s_folder).c_str());
  EXPECT_EQ(unused.GetDocID(0), nullptr);
  EXPECT_EQ(unused.GetHitCount(), 0);
  EXPECT_EQ(unused.GetScore(0), -1);
  EXPECT_FALSE(unused.IsBroaderSearch());
  unused.CancelFind();

  ZendexQuery query(W(*s_folder).c_str(), W(*s_folder).c_str());
  ASSERT_TRUE(query.Find(u"dog", SEARCHTYPE_EXACT));
  ASSERT_EQ(query.GetHitCount(), 2);
  for (int i : {-1, 2}) {
    EXPECT_EQ(query.GetScore(i), -1);
    ASSERT_NE(query.GetDocID(i), nullptr);
    EXPECT_EQ(std::u16string(query.GetDocID(i)), u"");
  }
  EXPECT_EQ(std::u16string(query.GetDocID(1)), u"d4");
  // a query without terms clears the hits
  EXPECT_FALSE(query.Find(u"  ", SEARCHTYPE_BOTH));
  EXPECT_EQ(query.GetHitCount(), 0);
  EXPECT_FALSE(query.Find(nullptr, SEARCHTYPE_BOTH));
}

TEST(Query, TermScores) {
  struct {
    bool exact;
    bool weak;
    int documents;
    int score;
  } cases[] = {
      {true, false, 1, 100},   {true, false, 3, 100},   {true, false, 4, 99},   {true, false, 5, 99},
      {true, false, 100, 95},  {true, false, 1980, 1},  {true, false, 1981, 1}, {true, false, 2000, 1},
      {true, false, 2019, 1},  {true, false, 2020, 1},  {true, true, 50, 97},   {false, true, 3, 20},
      {false, true, 4, 19},    {false, true, 76, 1},    {false, true, 77, 1},   {false, true, 80, 1},
      {false, true, 83, 1},    {false, true, 84, 1},    {false, false, 5, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.exact << c.weak << " " << c.documents);
    EXPECT_EQ(zendex::TermScore(c.exact, c.weak, c.documents), c.score);
  }
}

TEST(Query, CommonTermsKeepTheirHits) {
  // 1990 documents hold "common", 10 more "commonly": 2000 documents match the term,
  // which used to score 0 and vanish
  const std::string folder = NewIndexFolder();
  {
    ZendexIndex index(W(folder).c_str(), W(folder).c_str());
    for (int i = 0; i < 2000; ++i) IndexText(index, std::to_string(i), i < 1990 ? "common" : "commonly", SEARCHTYPE_EXACT);
    for (int i = 0; i < 80; ++i) IndexText(index, "r" + std::to_string(i), "rarely", SEARCHTYPE_EXACT);
  }
  ZendexQuery query(W(folder).c_str(), W(folder).c_str());
  ASSERT_TRUE(query.Find(u"common", SEARCHTYPE_EXACT));
  ASSERT_EQ(query.GetHitCount(), 2000);
  EXPECT_EQ(query.GetScore(0), 1);
  EXPECT_EQ(query.GetScore(1999), 1);
  EXPECT_EQ(std::u16string(query.GetDocID(0)), u"0");  // equal scores: older documents first
  EXPECT_EQ(std::u16string(query.GetDocID(1999)), u"1999");
  // only weak matches in 80 documents
  ASSERT_TRUE(query.Find(u"rare", SEARCHTYPE_EXACT));
  EXPECT_EQ(query.GetHitCount(), 80);
  EXPECT_EQ(query.GetScore(79), 1);
  // a document matching one term of several still counts
  ASSERT_TRUE(query.Find(u"rare xyzzy plugh", SEARCHTYPE_EXACT));
  EXPECT_EQ(query.GetHitCount(), 80);
  EXPECT_EQ(query.GetScore(0), 1);
}

TEST(Query, ScoresFallWithTheNumberOfDocuments) {
  const std::string folder = NewIndexFolder();
  {
    ZendexIndex index(W(folder).c_str(), W(folder).c_str());
    for (int i = 0; i < 5; ++i) IndexText(index, "z" + std::to_string(i), "zebra", SEARCHTYPE_BOTH);
    for (int i = 0; i < 3; ++i) IndexText(index, "y" + std::to_string(i), "yak", SEARCHTYPE_BOTH);
    index.Remove(u"z2");
  }
  // the removed document is never found, although its locations stay in the files
  EXPECT_EQ(Search(folder, "zebra", SEARCHTYPE_EXACT),
            (HitList{{"z0", 99}, {"z1", 99}, {"z3", 99}, {"z4", 99}}));
  EXPECT_EQ(Search(folder, "yak", SEARCHTYPE_EXACT), (HitList{{"y0", 100}, {"y1", 100}, {"y2", 100}}));
}

TEST(Query, TheExactSearchFindsWordsInsideApostropheAndHyphenWords) {
  // words joined by an apostrophe or a hyphen are indexed as one word; the exact
  // search finds a part of them through its contains pass
  const std::string folder = NewIndexFolder();
  {
    ZendexIndex index(W(folder).c_str(), W(folder).c_str());
    IndexText(index, "fr", "l'h\xF4tel de ville", SEARCHTYPE_BOTH);
    IndexText(index, "de", "im Rhein-Main-Gebiet", SEARCHTYPE_BOTH);
    IndexText(index, "plain", "ein Hotel und ein Gebiet", SEARCHTYPE_BOTH);
  }
  // (the plain form drops the accent: Hotel is the same word)
  EXPECT_EQ(Search(folder, "h\xF4tel", SEARCHTYPE_EXACT), (HitList{{"plain", 100}, {"fr", 20}}));
  EXPECT_EQ(Search(folder, "gebiet", SEARCHTYPE_EXACT), (HitList{{"plain", 100}, {"de", 20}}));
  EXPECT_EQ(Search(folder, "main", SEARCHTYPE_EXACT), (HitList{{"de", 20}}));
}

TEST(Query, CancelFromAnotherThreadCutsOnlyTheCurrentTerm) {
  const std::string folder = NewIndexFolder();
  {
    ZendexIndex index(W(folder).c_str(), W(folder).c_str());
    for (int i = 0; i < 300; ++i) IndexText(index, std::to_string(i), "alpha beta", SEARCHTYPE_BOTH);
  }
  zendex::QueryCore core(folder, {folder});
  core.Open();
  int calls = 0;
  core.onHit = [&] {
    if (++calls == 10) {
      std::thread other([&core] { core.Cancel(); });
      other.join();
    }
  };
  // one pass (the sound-alike one)
  ASSERT_TRUE(core.Find("alpha beta", SEARCHTYPE_BROADER));
  EXPECT_EQ(calls, 310);  // 10 of alpha, then all of beta
  ASSERT_EQ(core.HitCount(), 300);
  // 10 documents (the newest, 299 to 290) with both terms: (99 + 85) / 2
  EXPECT_EQ(core.Score(0), 92);
  EXPECT_EQ(core.DocId(0), "290");
  EXPECT_EQ(core.Score(9), 92);
  EXPECT_EQ(core.Score(10), 42);
}

TEST(Query, TermBudgetEndsALongTraversal) {
  const std::string folder = NewIndexFolder();
  {
    ZendexIndex index(W(folder).c_str(), W(folder).c_str());
    IndexText(index, "1", "needle haystack", SEARCHTYPE_EXACT);
  }
  zendex::QueryCore core(folder, {folder});
  core.Open();
  core.SetTermBudgetMs(-1);  // every term's deadline has passed before it starts
  EXPECT_FALSE(core.Find("needle haystack", SEARCHTYPE_BOTH));
  core.SetTermBudgetMs(zendex::QueryCore::kTermBudgetMs);
  EXPECT_TRUE(core.Find("needle haystack", SEARCHTYPE_BOTH));
}

TEST(Query, NewQueriesSeeEveryChangeOfTheIndex) {
  const std::string folder = NewIndexFolder();
  auto index = [&](const std::function<void(ZendexIndex&)>& body) {
    ZendexIndex ix(W(folder).c_str(), W(folder).c_str());
    body(ix);
  };
  index([](ZendexIndex& ix) { IndexText(ix, "x", "kiwi lime", SEARCHTYPE_EXACT); });
  EXPECT_EQ(Search(folder, "lime", SEARCHTYPE_EXACT), (HitList{{"x", 100}}));
  // the same file sizes, other contents: lime's records now name the second document
  index([](ZendexIndex& ix) {
    ix.Clear();
    IndexText(ix, "p", "kiwi", SEARCHTYPE_EXACT);
    IndexText(ix, "q", "lime", SEARCHTYPE_EXACT);
  });
  EXPECT_EQ(Search(folder, "lime", SEARCHTYPE_EXACT), (HitList{{"q", 100}}));
  index([](ZendexIndex& ix) { IndexText(ix, "r", "lime", SEARCHTYPE_EXACT); });
  EXPECT_EQ(Search(folder, "lime", SEARCHTYPE_EXACT), (HitList{{"q", 100}, {"r", 100}}));
  index([](ZendexIndex& ix) { ix.Remove(u"q"); });
  EXPECT_EQ(Search(folder, "lime", SEARCHTYPE_EXACT), (HitList{{"r", 100}}));
}

TEST(Query, SearchesInsideWordsSeeTheWordsAddedSince) {
  // A term searched inside words runs over a list of the index's words that this
  // process keeps while the files are unchanged: words indexed later are found.
  const std::string folder = NewIndexFolder();
  auto index = [&](const char* id, const char* text) {
    ZendexIndex ix(W(folder).c_str(), W(folder).c_str());
    IndexText(ix, id, text, SEARCHTYPE_EXACT);
  };
  index("a", "kiwi");
  EXPECT_EQ(Search(folder, "iwi", SEARCHTYPE_EXACT), (HitList{{"a", 20}}));
  index("b", "kiwifruit");
  index("c", "wikiwiki");
  EXPECT_EQ(Search(folder, "iwi", SEARCHTYPE_EXACT), (HitList{{"a", 20}, {"b", 20}, {"c", 20}}));
  EXPECT_EQ(Search(folder, "kiwi", SEARCHTYPE_EXACT), (HitList{{"a", 100}, {"b", 20}, {"c", 20}}));
}

TEST(Query, FindTextFindsThePatternWhereverItLies) {
  // The search inside words looks for a term in the list of all words sixteen
  // places at a time: a match at either end of the text, across a block's edge,
  // after candidates whose first and last characters agree, or only after from.
  const std::string text = "abcdefghijklmnopqrstuvwxyz0123456789aXa-aXXa-kiwikiwi";
  struct Case {
    const char* pattern;
    size_t from;
  };
  const Case cases[] = {
      {"abc", 0},  {"789", 0},   {"kiwi", 0}, {"kiwi", 46}, {"kiwi", 47}, {"opqr", 0},  {"pqrstu", 3},
      {"aXXa", 0}, {"aXa", 37},  {"wikiw", 0}, {"xyz0", 0},  {"ab", 1},    {"i", 49},    {"iwi", 53},
      {"zz", 0},   {"", 0},      {"abc", 99}, {"0123456789aXa-aXXa-kiwikiwiQ", 0},
  };
  for (const Case& c : cases) {
    const size_t expected = c.pattern[0] && c.from <= text.size() ? text.find(c.pattern, c.from) : std::string::npos;
    EXPECT_EQ(zendex::FindText(text, c.from, c.pattern), expected) << c.pattern << " from " << c.from;
  }
  // and against the plain search over texts of few letters, where near matches abound
  uint32_t seed = 7;
  const auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (int round = 0; round < 400; ++round) {
    std::string hay(next() % 80, 'a'), needle(1 + next() % 5, 'a');
    for (char& ch : hay) ch = static_cast<char>('a' + next() % 3);
    for (char& ch : needle) ch = static_cast<char>('a' + next() % 3);
    const size_t from = next() % 40;
    const size_t expected = from <= hay.size() ? hay.find(needle, from) : std::string::npos;
    ASSERT_EQ(zendex::FindText(hay, from, needle), expected) << needle << " in " << hay << " from " << from;
  }
}

TEST(Query, TheWordsHoldingThreeCharactersInARowAreEveryWordThatHoldsThePattern) {
  // A search inside words looks only at the words holding the pattern's rarest
  // three characters: for words of few letters (triples repeated within a word, and
  // characters past 127), those handed out are in order, each once, and include
  // every word that holds the pattern.
  uint32_t seed = 11;
  const auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  const char letters[] = {'a', 'b', 'c', static_cast<char>(0xE9)};
  zendex::ChainCache::WordList list;
  for (int i = 0; i < 300; ++i) {
    std::string word(1 + next() % 12, 'a');
    for (char& ch : word) ch = letters[next() % 4];
    list.words.push_back({static_cast<uint32_t>(list.text.size()), static_cast<uint32_t>(word.size()), i});
    list.text += word;
  }
  list.IndexTriples();
  ASSERT_TRUE(list.TriplesIndexed());
  for (int round = 0; round < 400; ++round) {
    std::string pattern(3 + next() % 4, 'a');
    for (char& ch : pattern) ch = letters[next() % 4];
    const std::span<const uint32_t> given = list.MayHold(pattern);
    EXPECT_TRUE(std::adjacent_find(given.begin(), given.end(), std::greater_equal<uint32_t>()) == given.end())
        << pattern;
    for (uint32_t i = 0; i < list.words.size(); ++i) {
      if (list.At(list.words[i]).find(pattern) == std::string_view::npos) continue;
      ASSERT_TRUE(std::binary_search(given.begin(), given.end(), i)) << pattern << " in " << list.At(list.words[i]);
    }
  }
  EXPECT_TRUE(list.MayHold("xyz").empty());
}

TEST(Query, SearchesInsideWordsNeverMatchAcrossTwoWords) {
  // The index's words lie back to back in one list: whichever order they take
  // there, a term made of the end of one and the start of the other finds nothing,
  // and a match inside the next word after such a place is still found.
  const std::string folder = NewIndexFolder();
  {
    ZendexIndex ix(W(folder).c_str(), W(folder).c_str());
    IndexText(ix, "a", "xyab", SEARCHTYPE_EXACT);
    IndexText(ix, "b", "cdzzabcd", SEARCHTYPE_EXACT);
  }
  EXPECT_EQ(Search(folder, "abcd", SEARCHTYPE_EXACT), (HitList{{"b", 20}}));
  EXPECT_EQ(Search(folder, "bcdz", SEARCHTYPE_EXACT), HitList{});
  EXPECT_EQ(Search(folder, "cdxy", SEARCHTYPE_EXACT), HitList{});
  EXPECT_EQ(Search(folder, "zzab", SEARCHTYPE_EXACT), (HitList{{"b", 20}}));
}

TEST(Query, TermBudgetFollowsTheWallClock) {
  // A search that waits (here: in the hook) uses no processor time, yet its term
  // budget runs out: the deadline is kept on a steady clock.
  const std::string folder = NewIndexFolder();
  {
    ZendexIndex index(W(folder).c_str(), W(folder).c_str());
    for (int i = 0; i < 20; ++i) IndexText(index, std::to_string(i), "walnut", SEARCHTYPE_EXACT);
  }
  zendex::QueryCore core(folder, {folder});
  core.Open();
  core.SetTermBudgetMs(100);
  int calls = 0;
  core.onHit = [&] {
    ++calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  };
  core.Find("walnut", SEARCHTYPE_EXACT);
  EXPECT_LT(calls, 20);
  EXPECT_GE(calls, 1);
}

TEST(Query, ATypedWordFindsTheSameWithoutThePlainPassThatTheContainsPassHolds) {
  // Words that hold one another in every way a search reaches them: the word itself,
  // longer words from it (some more than 19 characters longer), words holding it
  // once or twice, sound-alikes, removed documents, and documents whose word counts
  // make the scores fall. (With two words the plain pass counts: a document holding
  // one word and the other only inside a longer word scores less there.)
  const std::string folder = NewIndexFolder();
  const char* texts[] = {"cat",          "cats catalog",   "concatenate bobcat", "dog cat",    "kat katze",
                         "catcatcat",    "scat cat cat",   "cattle catalogue",   "bananas ana", "anana banana",
                         "caterpillarsandbutterflies cat",  "dogma hotdog",       "cart card",  "mull muller",
                         "cat bananas", "dog scatter"};
  {
    ZendexIndex index(W(folder).c_str(), W(folder).c_str());
    for (int round = 0; round < 12; ++round)
      for (size_t i = 0; i < std::size(texts); ++i)
        IndexText(index, std::to_string(round) + "-" + std::to_string(i), texts[(i + round) % std::size(texts)],
                  SEARCHTYPE_BOTH);
    index.Remove(u"3-2");
    index.Remove(u"5-0");
  }
  zendex::QueryCore core(folder, {folder});
  core.Open();
  const auto hitsOf = [&core](const std::string& query, int kinds) {
    core.Find(query, kinds);
    std::vector<Hit> hits;
    for (int i = 0; i < core.HitCount(); ++i) hits.push_back(Hit{std::string(core.DocId(i)), core.Score(i)});
    return hits;
  };
  hitsOf("*ata", SEARCHTYPE_EXACT);  // the list of the tree's words made
  for (const char* query : {"cat", "CAT", "cats", "ana", "dog", "card", "muller", "katze", "caterpillar", "xyz", "ca",
                            "cat ana", "dog cat"}) {
    for (int kinds : {SEARCHTYPE_EXACT, SEARCHTYPE_BOTH}) {
      SCOPED_TRACE(std::string(query) + " kinds " + std::to_string(kinds));
      core.SetLeaveOutDominatedPass(false);
      const std::vector<Hit> all = hitsOf(query, kinds);
      const bool broader = core.IsBroaderSearch();
      core.SetLeaveOutDominatedPass(true);
      EXPECT_EQ(hitsOf(query, kinds), all);
      EXPECT_EQ(core.IsBroaderSearch(), broader);
    }
  }
}

TEST(Query, TheHitsLeadingNumbersAreTheNumbersTheirIdsStartWith) {
  // Documents added out of the order of their numbers, one of them indexed again
  // (a new line of the document list), ids that are no plain number.
  const std::string max = std::to_string(LONG_MAX);
  std::string aboveMax = max;
  ++aboveMax.back();  // (the largest long ends in 7)
  const struct {
    std::string id;
    long number;
  } docs[] = {
      {"30", 30},   {"10", 10},      {"20,1", 20},   {"20", 20},        {"5,2", 5},       {"007", 7},
      {"abc", 0},   {"12abc", 12},   {"-4", 0},      {"\xe9" "15", 0},  {"9\xe9", 9},     {max, LONG_MAX},
      {aboveMax, 0}, {"123456789012345678901234", 0}, {"30,2", 30},      {"2", 2},
  };
  const std::string folder = NewIndexFolder("lead");
  {
    ZendexIndex index(W(folder).c_str(), W(folder).c_str());
    int times = 0;
    for (const auto& d : docs) {
      std::string text;  // scores that differ: the hits are in no order of their ids
      for (int k = 0; k <= times % 5; ++k) text += "gnat ";
      IndexText(index, d.id, text);
      ++times;
    }
    index.Remove(u"10");  // indexed again: a line after all the others
    IndexText(index, "10", "gnat gnat gnat");
    IndexText(index, "99", "none of it");
  }
  ZendexQuery query(W(folder).c_str(), W(folder).c_str());
  EXPECT_EQ(query.GetLeadingNumber(0), 0) << "before a search";
  std::vector<long> untouched{3};
  query.GetLeadingNumbers(untouched);
  EXPECT_EQ(untouched, std::vector<long>{3});

  ASSERT_TRUE(query.Find(u"gnat", SEARCHTYPE_BOTH));
  ASSERT_EQ(query.GetHitCount(), static_cast<int>(std::size(docs)));
  std::vector<long> expected;
  for (int i = 0; i < query.GetHitCount(); ++i) {
    const std::string id = A(query.GetDocID(i));
    const auto doc = std::find_if(std::begin(docs), std::end(docs), [&](const auto& d) { return d.id == id; });
    ASSERT_NE(doc, std::end(docs)) << id;
    EXPECT_EQ(query.GetLeadingNumber(i), doc->number) << id;
    expected.push_back(doc->number);
  }
  for (int out : {-1, query.GetHitCount()}) EXPECT_EQ(query.GetLeadingNumber(out), 0);
  std::sort(expected.begin(), expected.end());
  expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
  std::vector<long> numbers;
  query.GetLeadingNumbers(numbers);
  EXPECT_EQ(numbers, expected);
  // appended to what the vector held
  std::vector<long> appended{99};
  query.GetLeadingNumbers(appended);
  expected.insert(expected.begin(), 99);
  EXPECT_EQ(appended, expected);
  // none found: nothing appended
  EXPECT_FALSE(query.Find(u"quagga", SEARCHTYPE_BOTH));
  query.GetLeadingNumbers(untouched);
  EXPECT_EQ(untouched, std::vector<long>{3});
}
