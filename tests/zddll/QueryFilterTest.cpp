// Queries of required and excluded terms over many documents: the documents found
// are those that hold every required word and no excluded one, whether few or most
// of the documents hold the words.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/zddll/ZdTestSupport.h"

using namespace zdtest;

TEST(QueryFilter, RequiredAndExcludedTermsOverManyDocuments) {
  // 203 documents (the last stretch of eight is short); "alphabet" is a longer word
  // of "alpha" (a weak match, which never makes a required term); "delta" is rare.
  constexpr int kDocuments = 203;
  const auto has = [](int i, const std::string& word) {
    if (word == "alpha") return i % 2 == 0;
    if (word == "beta") return i % 3 == 0;
    if (word == "gamma") return i % 5 == 0;
    if (word == "delta") return i == 7 || i == 200 || i == 202;
    if (word == "alphabet") return i % 7 == 0;
    return false;
  };
  const std::string folder = NewIndexFolder();
  {
    ZendexIndex index(W(folder).c_str(), nullptr);
    for (int i = 0; i < kDocuments; ++i) {
      std::string text = "filler";
      for (const char* w : {"alpha", "beta", "gamma", "delta", "alphabet"})
        if (has(i, w)) text += std::string(" ") + w;
      IndexText(index, "d" + std::to_string(i), text);
    }
  }
  struct {
    const char* query;
    std::vector<std::string> required, excluded;
  } cases[] = {
      {"+alpha +beta", {"alpha", "beta"}, {}},
      {"+alpha +beta +gamma", {"alpha", "beta", "gamma"}, {}},
      {"+alpha -beta", {"alpha"}, {"beta"}},
      {"+filler -alpha -gamma", {"filler"}, {"alpha", "gamma"}},
      {"+delta +alpha", {"delta", "alpha"}, {}},
      {"+delta -alpha", {"delta"}, {"alpha"}},
      {"+alphabet -beta", {"alphabet"}, {"beta"}},
      {"+beta +nothing", {"beta", "nothing"}, {}},
      {"+filler", {"filler"}, {}},
  };
  for (SEARCHTYPE kinds : {SEARCHTYPE_EXACT, SEARCHTYPE_BOTH}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.query) + " kinds " + std::to_string(kinds));
      std::vector<std::string> want;
      for (int i = 0; i < kDocuments; ++i) {
        const auto holds = [&](const std::string& w) { return w == "filler" || has(i, w); };
        if (std::all_of(c.required.begin(), c.required.end(), holds) &&
            std::none_of(c.excluded.begin(), c.excluded.end(), holds))
          want.push_back("d" + std::to_string(i));
      }
      const std::vector<Hit> hits = Search(folder, c.query, kinds);
      std::vector<std::string> ids;
      for (const Hit& h : hits) {
        ids.push_back(h.id);
        EXPECT_GT(h.score, 0);
        EXPECT_EQ(h.score, hits.front().score) << "every term required: one score";
      }
      std::sort(ids.begin(), ids.end());
      std::sort(want.begin(), want.end());
      EXPECT_EQ(ids, want);
    }
  }
}
