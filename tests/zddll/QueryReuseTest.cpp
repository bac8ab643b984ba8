// Queries one after another on a folder that changes between them: what a query
// reads of the index and of the configuration is kept for the next one only while
// the files are the same, so each query sees the index as it is when it starts,
// whoever changed it (this process or another), and the stop words as they are.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/zddll/ZdTestSupport.h"

using namespace zdtest;

namespace {

// The ids a query finds, sorted.
std::vector<std::string> IdsFound(ZendexQuery& query, const std::string& text) {
  query.Find(W(text).c_str(), SEARCHTYPE_EXACT);
  std::vector<std::string> ids;
  for (const Hit& h : Hits(query)) ids.push_back(h.id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// The same with a query object of its own.
std::vector<std::string> IdsFound(const std::string& folder, const std::string& config, const std::string& text) {
  ZendexQuery query(W(folder).c_str(), W(config).c_str());
  return IdsFound(query, text);
}

}  // namespace

// Child: adds a document to the index folder it was given.
TEST(ChildProcess, DISABLED_AddAZebra) {
  const std::string folder = ChildFolder();
  if (folder.empty()) GTEST_SKIP();
  ZendexIndex index(W(folder).c_str(), W(folder).c_str());
  IndexText(index, "child", "a zebra of the child");
}

TEST(QueryReuse, EachQuerySeesTheIndexAsItIsWhenItStarts) {
  const std::string folder = NewIndexFolder("reuse");
  auto withIndex = [&](const std::function<void(ZendexIndex&)>& change) {
    ZendexIndex index(W(folder).c_str(), W(folder).c_str());
    change(index);
  };
  withIndex([](ZendexIndex& index) {
    IndexText(index, "1", "zebra one");
    IndexText(index, "2", "zebra two");
  });
  struct Step {
    const char* what;
    std::function<void()> change;
    std::vector<std::string> found;
  };
  const Step steps[] = {
      {"as indexed", [] {}, {"1", "2"}},
      {"asked again, nothing changed", [] {}, {"1", "2"}},
      {"a document added by another process", [&] { ASSERT_EQ(RunChild("ChildProcess.DISABLED_AddAZebra", folder), 0); },
       {"1", "2", "child"}},
      {"a document removed by this process", [&] { withIndex([](ZendexIndex& i) { i.Remove(u"1"); }); },
       {"2", "child"}},
      {"a document added by this process", [&] { withIndex([](ZendexIndex& i) { IndexText(i, "3", "zebra three"); }); },
       {"2", "3", "child"}},
      {"a document indexed again without the word",
       [&] {
         withIndex([](ZendexIndex& i) {
           i.Remove(u"2");
           IndexText(i, "2", "no stripes now");
         });
       },
       {"3", "child"}},
      {"the index cleared", [&] { withIndex([](ZendexIndex& i) { i.Clear(); }); }, {}},
      {"indexed again after clearing", [&] { withIndex([](ZendexIndex& i) { IndexText(i, "4", "zebra four"); }); },
       {"4"}},
      {"the folder marked unfinished, the files unchanged",
       [&] { kel::test::WriteFile(folder + "zd_dirty.dat", ""); }, {}},
      {"rebuilt by the next writer", [&] { withIndex([](ZendexIndex& i) { IndexText(i, "5", "zebra five"); }); },
       {"5"}},
  };
  // One object searches after every step too: it keeps the files open between
  // searches, and must read them as they are now (cut shorter, emptied, marked).
  ZendexQuery kept(W(folder).c_str(), W(folder).c_str());
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    EXPECT_EQ(IdsFound(folder, folder, "zebra"), step.found);
    // The same again (now from what the first query kept).
    EXPECT_EQ(IdsFound(folder, folder, "zebra"), step.found);
    EXPECT_EQ(IdsFound(kept, "zebra"), step.found);
  }
}

TEST(QueryReuse, AChangedStopListCountsFromTheNextQuery) {
  // Stop words are never marked in a hit's context: each query marks by the stop
  // list as the file holds it when the query is made.
  const std::string config = NewIndexFolder("stops");
  const std::string stopFile = config + "zdd_stop.cfg";
  struct Step {
    const char* what;
    const char* stopWords;  // null: no stop file
    const char* context;
  };
  const Step steps[] = {
      {"no stop file", nullptr, "a #hit#zebra#/hit# met a #hit#lion#/hit#"},
      {"zebra a stop word", "zebra", "a zebra met a #hit#lion#/hit#"},
      {"the file rewritten: lion a stop word", "lion", "a #hit#zebra#/hit# met a lion"},
      {"the file rewritten at the same size", "lyon", "a #hit#zebra#/hit# met a #hit#lion#/hit#"},
      {"the file removed", nullptr, "a #hit#zebra#/hit# met a #hit#lion#/hit#"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.stopWords)
      kel::test::WriteFile(stopFile, step.stopWords);
    else
      ::unlink(stopFile.c_str());
    for (int twice = 0; twice < 2; ++twice) {
      ZendexQuery query(W(config).c_str(), W(config).c_str());
      query.PrepareContextExtract(u"zebra lion");
      EXPECT_EQ(A(query.GetContextPlain(u"a zebra met a lion")), step.context);
    }
  }
}
