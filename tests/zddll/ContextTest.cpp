// Hit contexts: windows around the hits, marks, separators, the kept windows.
#include <gtest/gtest.h>

#include <map>

#include "tests/support/TestSupport.h"
#include "tests/zddll/ZdTestSupport.h"

using namespace zdtest;

namespace {

// A document of n words "w01", "w02", ... with the given words at 1-based places.
std::vector<std::string> Document(int n, const std::map<int, std::string>& at) {
  std::vector<std::string> words;
  char buf[16];
  for (int i = 1; i <= n; ++i) {
    auto it = at.find(i);
    std::snprintf(buf, sizeof buf, "w%02d", i);
    words.push_back(it != at.end() ? it->second : buf);
  }
  return words;
}

std::string Join(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
  return text;
}

// The words from..to (1-based, inclusive), the hit places marked.
std::string Window(const std::vector<std::string>& doc, int from, int to, std::initializer_list<int> hits) {
  std::string out;
  for (int i = from; i <= to; ++i) {
    std::string w = doc[static_cast<size_t>(i - 1)];
    for (int h : hits)
      if (h == i) w = "#hit#" + w + "#/hit#";
    out += (out.empty() ? "" : " ") + w;
  }
  return out;
}

const std::string kGap = "  ...  ";

class ContextTest : public testing::Test {
 protected:
  void SetUp() override {
    folder = NewIndexFolder("ctx");
    kel::test::WriteFile(folder + "zdd_stop.cfg", "the and");
    query = std::make_unique<ZendexQuery>(W(folder).c_str(), W(folder).c_str());
  }
  std::string Plain(const std::string& terms, const std::string& text) {
    query->PrepareContextExtract(W(terms).c_str());
    return A(query->GetContextPlain(W(text).c_str()));
  }
  std::string folder;
  std::unique_ptr<ZendexQuery> query;
};

}  // namespace

TEST_F(ContextTest, WindowsAroundHits) {
  auto one = Document(40, {{20, "solar"}, {24, "power"}});
  EXPECT_EQ(Plain("solar power", Join(one)), Window(one, 12, 31, {20, 24}));

  auto two = Document(60, {{10, "solar"}, {30, "solar"}});
  EXPECT_EQ(Plain("solar", Join(two)), Window(two, 2, 17, {10}) + kGap + Window(two, 22, 37, {30}));

  auto first = Document(20, {{1, "solar"}});
  EXPECT_EQ(Plain("solar", Join(first)), Window(first, 1, 8, {1}));

  // a hit 6 words on is not taken as the window's last hit but is marked in its tail
  auto tail = Document(30, {{10, "solar"}, {16, "solar"}});
  EXPECT_EQ(Plain("solar", Join(tail)), Window(tail, 2, 17, {10, 16}));

  // a hit up to 5 words on extends the window
  auto chain = Document(40, {{10, "solar"}, {15, "solar"}, {20, "solar"}});
  EXPECT_EQ(Plain("solar", Join(chain)), Window(chain, 2, 27, {10, 15, 20}));

  // short document: the window ends with the document
  EXPECT_EQ(Plain("solar", "the solar panel"), "the #hit#solar#/hit# panel");
}

TEST_F(ContextTest, TheBestThreeWindowsAreKeptInDocumentOrder) {
  // window scores: one hit 0, two hits 1, one hit 0, three hits 3; the first goes
  auto doc = Document(90, {{10, "solar"}, {30, "solar"}, {31, "solar"}, {50, "solar"},
                           {70, "solar"}, {71, "solar"}, {72, "solar"}});
  EXPECT_EQ(Plain("solar", Join(doc)), Window(doc, 22, 38, {30, 31}) + kGap + Window(doc, 42, 57, {50}) + kGap +
                                           Window(doc, 62, 79, {70, 71, 72}));
}

TEST_F(ContextTest, WhichWordsATermMarks) {
  struct {
    const char* terms;
    const char* text;
    const char* context;
  } cases[] = {
      {"port", "airport w02 portable w04 sport", "#hit#airport#/hit# w02 #hit#portable#/hit# w04 #hit#sport#/hit#"},
      {"ab*cd", "abxcd cdab xabcdx", "#hit#abxcd#/hit# cdab #hit#xabcdx#/hit#"},
      {"so", "so solar", ""},          // a term of two letters marks nothing
      {"the", "the theory", ""},       // a stop word marks nothing
      {"-solar", "solar", ""},         // an excluded term never marks
      {"solar", "", ""},
      {"", "solar", ""},               // no terms
      {"solar", "SOLAR Solar", "#hit#SOLAR#/hit# #hit#Solar#/hit#"},
      {"mueller", "M\xFCller Mueller", "M\xFCller #hit#Mueller#/hit#"},  // plain forms muller / mueller
      {"+solar", "solaris", "#hit#solaris#/hit#"},
      {"power solar", "solar power", "#hit#solar#/hit# #hit#power#/hit#"},
      {"and solar", "and solar", "and #hit#solar#/hit#"},  // and is a stop word of the document too
      {"sol", "so solar", "so #hit#solar#/hit#"},  // words under 3 characters never hit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.terms) + " / " + c.text);
    EXPECT_EQ(Plain(c.terms, c.text), c.context);
  }
}

TEST_F(ContextTest, ContextsOfFilesHitsAndXml) {
  const std::string file = folder + "doc.txt";
  kel::test::WriteFile(file, "The solar\tpanel\ngives power.");
  {
    ZendexIndex index(W(folder).c_str(), W(folder).c_str());
    index.Index(SEARCHTYPE_BOTH, W(file).c_str(), W(file).c_str());  // the id is the file's path
  }
  ZendexQuery q(W(folder).c_str(), W(folder).c_str());
  ASSERT_TRUE(q.Find(u"solar", SEARCHTYPE_BOTH));
  ASSERT_EQ(q.GetHitCount(), 1);
  EXPECT_EQ(A(q.GetContext(0)), "The #hit#solar#/hit# panel gives power.");
  EXPECT_EQ(A(q.GetContext(W(file).c_str())), "The #hit#solar#/hit# panel gives power.");
  EXPECT_EQ(A(q.GetContext(-1)), "");
  EXPECT_EQ(A(q.GetContext(1)), "");
  EXPECT_EQ(A(q.GetContext(W(folder + "missing.txt").c_str())), "");
  EXPECT_EQ(A(q.GetContextXML(u"<a>12 <b>345</b> 6</a>")), "");
  EXPECT_EQ(A(q.GetContextXML(u"<art><t>Solar</t><x>2024</x><d>panel &amp; power</d></art>")),
            "#hit#Solar#/hit# panel & power");
  EXPECT_EQ(A(q.GetContextXML(nullptr)), "");
  // preparing terms clears the hits
  q.PrepareContextExtract(u"panel");
  EXPECT_EQ(q.GetHitCount(), 0);
  EXPECT_EQ(A(q.GetContextPlain(u"solar panel")), "solar #hit#panel#/hit#");
}

TEST_F(ContextTest, NeverOpenedQueryGivesNull) {
  ZendexQuery q(W(folder).c_str(), W(folder).c_str());
  EXPECT_EQ(q.GetContext(u"x"), nullptr);
  EXPECT_EQ(q.GetContext(0), nullptr);
  EXPECT_EQ(q.GetContextPlain(u"x"), nullptr);
  EXPECT_EQ(q.GetContextXML(u"x"), nullptr);
}
