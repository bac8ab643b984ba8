// Articles over full-text hits: the search of the theme's index turned into an
// enumeration of articles in score order, one per article, hidden and vanished
// articles left out; hit contexts as text; the ids handed over; removal of an
// article's documents; the errors of a search that cannot run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "Zendex/zddll/zddll.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ArticleZD.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/File.h"
#include "platform/paths/PathText.h"
#include "tests/datamanager/ArticleTestUtil.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

class ArticleHitsTest : public ArticleTestBase {
 protected:
  long Store(const CString& title, const CString& text, short hidden = hdnNon) {
    MArticleEx a(m.get());
    a.ArtType = artComment;
    a.SetTitle(title);
    a.SetText(text);
    a.ArtHidden = hidden;
    a.UpdateModDirtyRules();
    return a.ArtID;
  }
  // Indexes a text under a document id of the theme's index.
  void IndexText(const CString& docId, const CString& text) {
    m->GetCurrentTheme()->GetZDIndexer()->Index(DOCTYPE_TEXTSTRING, SEARCHTYPE_BOTH, docId.GetString(),
                                                text.GetString());
  }
  void IndexArticle(long id) {
    MArticleEx(m.get(), id).BuildSearchIndex();
  }
  // Done with indexing: the index files are closed for the queries.
  void CloseIndex() { m->GetCurrentTheme()->CloseZDIndexer(); }

  // The raw hits of a query of the index.
  std::vector<CString> RawHits(const char16_t* word, std::vector<int>* scores = nullptr) {
    CString data = MakeDataPath();
    ZendexQuery query(m->GetCurrentTheme()->GetThemeSysDir().GetString(), data.GetString());
    std::vector<CString> ids;
    if (query.Find(word, SEARCHTYPE_BOTH))
      for (int i = 0; i < query.GetHitCount(); ++i) {
        ids.push_back(CString(query.GetDocID(i)));
        if (scores) scores->push_back(query.GetScore(i));
      }
    return ids;
  }
  std::vector<long> Walk(MArticleEnumZD& e) {
    std::vector<long> ids;
    while (e.MoveNext()) ids.push_back(e.GetCurrent()->ArtID);
    return ids;
  }
  MArticleEnumZDPtr Find(const CString& text, long findType = 0) {
    return MArticleColZD(m.get()).Find(text, static_cast<VyxFindType>(findType));
  }
};

TEST_F(ArticleHitsTest, IndexedArticlesComeInScoreOrderEachOnce) {
  const long few = Store(u"Few", u"zebra and more words around");
  const long many = Store(u"Many", u"zebra zebra zebra zebra zebra");
  const long none = Store(u"None", u"nothing to see");
  IndexArticle(few);
  IndexArticle(many);
  IndexArticle(none);
  CloseIndex();

  std::vector<int> scores;
  const std::vector<CString> raw = RawHits(u"zebra", &scores);
  ASSERT_EQ(raw.size(), 2u);
  EXPECT_GE(scores[0], scores[1]);
  const std::vector<long> expected{SearchIndexKey(many, 1) == raw[0] ? many : few,
                                   SearchIndexKey(many, 1) == raw[0] ? few : many};

  MArticleEnumZDPtr e = Find(u"zebra");
  EXPECT_EQ(Walk(*e), expected);
  EXPECT_EQ(e->GetCount(), 2);
  EXPECT_EQ(e->GetIndex(), 1);

  // After a reset the same articles come again, without a new search.
  e->Reset();
  EXPECT_EQ(e->GetIndex(), -1);
  EXPECT_EQ(Walk(*e), expected);

  // Membership walks from the start.
  EXPECT_TRUE(e->IsIDWithin(few));
  EXPECT_FALSE(e->IsIDWithin(none));
  EXPECT_EQ(DataManErrorOf([&] { e->IsEmpty(); }), 12049);

  e.Free();  // the index takes one open query at a time

  // An exact search finds the word too; an unknown word finds nothing.
  {
    MArticleEnumZDPtr exact = Find(u"zebra", fndEqualExactly);
    EXPECT_EQ(Walk(*exact).size(), 2u);
  }
  MArticleEnumZDPtr nothing = Find(u"quagga");
  EXPECT_FALSE(nothing->MoveNext());
  EXPECT_EQ(nothing->GetCount(), 0);
}

TEST_F(ArticleHitsTest, SubDocumentsDuplicatesHiddenAndVanishedArticlesAreSkipped) {
  const long shown = Store(u"Shown", u"");
  const long hidden = Store(u"Hidden", u"", hdnDeleted);
  const long gone = Store(u"Gone", u"");
  const long later = Store(u"Later", u"");
  // Scores fall with the number of occurrences: the order of the hits is the order
  // of this table.
  IndexText(SearchIndexKey(shown, 0), u"yak yak yak yak yak yak yak");
  IndexText(SearchIndexKey(shown, 1), u"yak yak yak yak yak yak");
  IndexText(SearchIndexKey(hidden, 0), u"yak yak yak yak yak");
  IndexText(SearchIndexKey(gone, 0), u"yak yak yak yak");
  IndexText(SearchIndexKey(later, 2), u"yak yak yak");
  IndexText(u"notanumber", u"yak yak");
  CloseIndex();
  Sql(Fmt(u"DELETE FROM Article WHERE ArtID=%d", static_cast<int>(gone)));

  const std::vector<CString> raw = RawHits(u"yak");
  ASSERT_EQ(raw.size(), 6u);
  ASSERT_EQ(raw[0], SearchIndexKey(shown, 0));
  ASSERT_EQ(raw[1], SearchIndexKey(shown, 1));

  MArticleEnumZDPtr e = Find(u"yak");
  ASSERT_TRUE(e->MoveNext());
  EXPECT_EQ(e->GetCurrent()->ArtID, shown);
  EXPECT_EQ(e->GetIndex(), 0);
  ASSERT_TRUE(e->MoveNext());
  EXPECT_EQ(e->GetCurrent()->ArtID, later) << "the second hit of Shown, Hidden and Gone are skipped";
  EXPECT_EQ(e->GetIndex(), 4);
  EXPECT_FALSE(e->MoveNext());
  EXPECT_EQ(e->GetCount(), 6) << "the raw hits, skipped ones included";

  // The ids: swapped into an empty vector (the enumerator keeps the empty one) ...
  std::vector<long> ids;
  e->GetIDs(ids);
  EXPECT_EQ(ids, (std::vector<long>{shown, later}));
  std::vector<long> again;
  e->GetIDs(again);
  EXPECT_TRUE(again.empty()) << "the enumerator's list went to the first caller";
  // ... appended to a filled one.
  e.Free();
  MArticleEnumZDPtr second = Find(u"yak");
  std::vector<long> filled{99};
  second->GetIDs(filled);
  EXPECT_EQ(filled, (std::vector<long>{99, shown, later}));
}

// The hits' article ids as the find engine takes them for its statement: each
// article once, ascending, whatever order its documents were indexed in, hidden and
// vanished ones included (the statement's rows tell those), 0 for a document whose id
// starts with no number or with one beyond any id; merged into the ids asked before.
TEST_F(ArticleHitsTest, TheHitIDsAreEachHitsArticleOnceAscending) {
  const long first = Store(u"First", u"");
  const long hidden = Store(u"Hidden", u"", hdnDeleted);
  const long gone = Store(u"Gone", u"");
  const long last = Store(u"Last", u"");
  IndexText(SearchIndexKey(last, 0), u"ibex");
  IndexText(SearchIndexKey(first, 2), u"ibex ibex");
  IndexText(SearchIndexKey(gone, 1), u"ibex");
  IndexText(SearchIndexKey(hidden, 0), u"ibex ibex ibex");
  IndexText(SearchIndexKey(first, 0), u"ibex ibex ibex ibex");
  IndexText(u"notanumber", u"ibex");
  IndexText(u"123456789012345678901234", u"ibex ibex");
  // indexed again: its document is the last of the index's list
  m->GetCurrentTheme()->GetZDIndexer()->Remove(SearchIndexKey(last, 0).GetString());
  IndexText(SearchIndexKey(last, 0), u"ibex");
  CloseIndex();
  Sql(Fmt(u"DELETE FROM Article WHERE ArtID=%d", static_cast<int>(gone)));
  ASSERT_EQ(RawHits(u"ibex").size(), 7u);

  const std::set<long> all{0, first, hidden, gone, last};
  std::vector<long> ids;
  Find(u"ibex")->GetHitIDs(ids);
  EXPECT_EQ(ids, std::vector<long>(all.begin(), all.end()));
  // merged into those of an earlier search (of another theme)
  std::vector<long> merged{last + 1000, hidden};
  Find(u"ibex")->GetHitIDs(merged);
  std::set<long> both = all;
  both.insert(last + 1000);
  EXPECT_EQ(merged, std::vector<long>(both.begin(), both.end()));
}

// More hits than the articles read together at once: the walk is the raw hits' own
// order, each article once, with hidden and vanished ones left out wherever they fall,
// also after a reset.
TEST_F(ArticleHitsTest, ManyHitsComeInHitOrderAcrossTheArticlesReadTogether) {
  std::set<long> skipped;
  std::vector<long> gone;
  for (int n = 0; n < 700; ++n) {
    const bool hidden = n % 7 == 3;
    const long id = Store(CString::FromUtf8("Gnu " + std::to_string(n)), u"", hidden ? hdnDeleted : hdnNon);
    IndexText(SearchIndexKey(id, 0), CString::FromUtf8("gnu " + std::to_string(n)));
    if (n % 5 == 0) IndexText(SearchIndexKey(id, 1), u"gnu again");  // a second hit of it
    if (hidden) skipped.insert(id);
    if (n % 11 == 4) gone.push_back(id);
  }
  CloseIndex();
  for (long id : gone) {
    Sql(Fmt(u"DELETE FROM Article WHERE ArtID=%d", static_cast<int>(id)));
    skipped.insert(id);
  }
  std::vector<long> expected;
  for (const CString& hit : RawHits(u"gnu")) {
    const long id = std::stol(hit.ToUtf8());
    if (!skipped.count(id) && std::find(expected.begin(), expected.end(), id) == expected.end()) expected.push_back(id);
  }
  ASSERT_GT(expected.size(), 500u);

  MArticleEnumZDPtr e = Find(u"gnu");
  const std::vector<long> walked = Walk(*e);
  EXPECT_EQ(walked, expected);
  e->Reset();
  ASSERT_TRUE(e->MoveNext());
  EXPECT_EQ(e->GetCurrent()->ArtID, expected.front());
  EXPECT_EQ(e->GetCurrent()->GetTitle(), MArticleEx(m.get(), expected.front()).GetTitle());
  EXPECT_EQ(Walk(*e).size(), expected.size() - 1) << "the rest after a reset";

  // An article changed after its block was read comes as read then, unless forgotten.
  e->Reset();
  ASSERT_TRUE(e->MoveNext());
  for (size_t k : {1u, 2u}) {
    MArticleEx later(m.get(), expected[k]);
    later.SetTitle(u"Renamed");
    later.UpdateModDirtyRules();
  }
  e->Forget(expected[2]);
  ASSERT_TRUE(e->MoveNext());
  EXPECT_NE(e->GetCurrent()->GetTitle(), CString(u"Renamed")) << "read with its block";
  ASSERT_TRUE(e->MoveNext());
  EXPECT_EQ(e->GetCurrent()->GetTitle(), CString(u"Renamed")) << "read again";
}

TEST_F(ArticleHitsTest, SearchesOneAfterAnotherSeeTheIndexAsItIsNowAndKeepTheirOwnHits) {
  const auto sorted = [](std::vector<long> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  const long first = Store(u"First", u"osprey over the lake");
  IndexArticle(first);
  CloseIndex();
  {
    MArticleEnumZDPtr e = Find(u"osprey");
    EXPECT_EQ(Walk(*e), std::vector<long>{first});
  }
  {
    MArticleEnumZDPtr e = Find(u"osprey");
    EXPECT_EQ(Walk(*e), std::vector<long>{first}) << "the same search again";
  }
  // indexed after the searches before: the next one finds it
  const long second = Store(u"Second", u"an osprey and a heron");
  IndexArticle(second);
  CloseIndex();
  {
    MArticleEnumZDPtr e = Find(u"osprey");
    EXPECT_EQ(sorted(Walk(*e)), sorted({first, second}));
  }
  // searches alive at once keep their own hits, whatever ran before or between
  MArticleEnumZDPtr osprey = Find(u"osprey");
  MArticleEnumZDPtr heron = Find(u"heron");
  EXPECT_EQ(Walk(*heron), std::vector<long>{second});
  EXPECT_EQ(sorted(Walk(*osprey)), sorted({first, second}));
  EXPECT_EQ(heron->GetCount(), 1);
  osprey.Free();
  heron.Free();
  // taken out of the index: gone from the next search
  MArticleColZD(m.get()).Remove(second);
  {
    MArticleEnumZDPtr e = Find(u"heron");
    EXPECT_FALSE(e->MoveNext());
  }
  MArticleEnumZDPtr e = Find(u"osprey", fndEqualExactly);
  EXPECT_EQ(Walk(*e), std::vector<long>{first});
}

// A search takes a query object kept from the searches before only while that object
// reads what the index folder holds: after the index was made again in the other
// generation of files, the next search finds what the new files hold.
TEST_F(ArticleHitsTest, ASearchAfterTheIndexWasMadeAgainInOtherFilesFindsWhatTheyHold) {
  const long before = Store(u"Before", u"");
  const long after = Store(u"After", u"");
  IndexText(SearchIndexKey(before, 0), u"ibex");
  CloseIndex();
  {
    MArticleEnumZDPtr e = Find(u"ibex");
    EXPECT_EQ(Walk(*e), std::vector<long>{before});
  }
  // the folder's index files replaced by an index of the old generation
  const std::filesystem::path folder = kel::ToPosixPath(m->GetCurrentTheme()->GetThemeSysDir());
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename().string().rfind("zd_", 0) == 0) std::filesystem::remove(entry.path());
  std::ofstream(folder / "zd_trie.dat").close();  // (a folder with old files keeps their generation)
  IndexText(SearchIndexKey(after, 0), u"ibex");
  CloseIndex();
  ASSERT_TRUE(std::filesystem::exists(folder / "zd_loc.dat"));
  ASSERT_FALSE(std::filesystem::exists(folder / "zd_loc.dat32"));
  MArticleEnumZDPtr e = Find(u"ibex");
  EXPECT_EQ(Walk(*e), std::vector<long>{after});
}

TEST_F(ArticleHitsTest, WithContextTheHitContextReplacesTheTextOfTheReturnedArticle) {
  const long note = Store(u"Note", u"the walrus sat on the warm rock by the sea");
  IndexArticle(note);
  CloseIndex();

  {
    MArticleEnumZDPtr plain = Find(u"walrus");
    ASSERT_TRUE(plain->MoveNext());
    EXPECT_EQ(plain->GetCurrent()->GetText(), CString(u"the walrus sat on the warm rock by the sea"));
  }

  MArticleEnumZDPtr context = Find(u"walrus", fndTextWithContext);
  ASSERT_TRUE(context->MoveNext());
  const CString text = context->GetCurrent()->GetText();
  EXPECT_NE(text, CString(u"the walrus sat on the warm rock by the sea"));
  EXPECT_GE(text.Find(u"walrus"), 0) << text.ToUtf8();
  EXPECT_EQ(MArticleEx(m.get(), note).GetText(), CString(u"the walrus sat on the warm rock by the sea"))
      << "nothing is written back";
}

TEST_F(ArticleHitsTest, RemoveTakesAllThreeDocumentsOfTheArticle) {
  const long a = Store(u"A", u"");
  const long b = Store(u"B", u"");
  IndexText(SearchIndexKey(a, 0), u"heron");
  IndexText(SearchIndexKey(b, 0), u"heron");
  IndexText(SearchIndexKey(b, 2), u"heron");
  CloseIndex();
  {
    MArticleColZD col(m.get());
    EXPECT_EQ(col.GetIndexer(), col.GetIndexer());
    col.Remove(a);  // only its first document was indexed
    col.Remove(b);
  }
  EXPECT_TRUE(RawHits(u"heron").empty());
}

TEST_F(ArticleHitsTest, ErrorsOfTheEnumerator) {
  MArticleEnumZD e(m.get());
  EXPECT_EQ(DataManErrorOf([&] { e.MoveNext(); }), 12009) << "no theme";
  EXPECT_EQ(DataManErrorOf([&] { e.GetCount(); }), 12009) << "no search yet";
  EXPECT_EQ(DataManErrorOf([&] { e.GetCurrent(); }), 12009);
  e.Initialize(m->GetCurrentTheme(), u"", static_cast<VyxFindType>(0));
  EXPECT_EQ(DataManErrorOf([&] { e.MoveNext(); }), 12009) << "no text";

  // A theme whose index folder cannot be read: the search fails with 12036.
  std::filesystem::remove_all(dataDir + "/System");
  std::filesystem::create_directories(dataDir);
  {
    std::ofstream blocker(dataDir + "/System");
  }
  MArticleEnumZDPtr broken = Find(u"anything");
  CString message;
  EXPECT_EQ(DataManErrorOf([&] { broken->MoveNext(); }, &message), 12036);
  EXPECT_EQ(message, CString(u"The full-text search failed.")) << message.ToUtf8();
}

}  // namespace
}  // namespace kel::test
