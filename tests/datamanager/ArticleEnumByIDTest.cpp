// Articles walked by their ids: the ids' order across the blocks read together, ids
// named twice, articles gone since the ids were taken, changes after a block was
// read, and the walk's ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelmirshare/datamanager/ArticleEnumByID.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "tests/datamanager/ArticleTestUtil.h"
#include "tests/datamanager/DataManTestUtil.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

class ArticleEnumByIDTest : public ArticleTestBase {
 protected:
  // Starts from wherever the enumerator stands and leaves it past the end, so a second full walk
  // needs Reset first. Titles are appended in step with the ids, which lets a caller compare both
  // lists by position.
  std::vector<long> Walk(MArticleEnumByID& e, std::vector<CString>* titles = nullptr) {
    std::vector<long> ids;
    while (e.MoveNext()) {
      ids.push_back(e.GetCurrent()->ArtID);
      if (titles) titles->push_back(e.GetCurrent()->GetTitleUser());
    }
    return ids;
  }
};

TEST_F(ArticleEnumByIDTest, WalksTheIdsInTheirOrderAcrossBlocksPassingOverArticlesGoneSince) {
  std::vector<long> made;
  for (int n = 0; n < 600; ++n)
    made.push_back(MakeArticle(artComment, CString::FromUtf8("Note " + std::to_string(n))).ArtID);
  // Newest first, one id named twice within a block and one again in a later block.
  std::vector<long> ids(made.rbegin(), made.rend());
  // The reversed list starts with made[599] and has made[590] at index 9. Inserting made[590] at
  // index 6 moves the original to index 10, so both fall close together. With made[599] appended
  // as well, the list holds 602 ids.
  ids.insert(ids.begin() + 6, made[590]);
  ids.push_back(made[599]);
  std::vector<long> expected;
  // An id named twice stays twice in the expected walk. Only the ids with remainder 4 by 9 drop
  // out, and those are the articles deleted below.
  for (long id : ids)
    if (id % 9 != 4) expected.push_back(id);
  // The ids are handed over while all the articles still exist. The deletions come before the
  // first move, so the enumerator meets ids without a row when it reads its blocks.
  MArticleEnumByID e(m.get());
  e.SetIDs(ids);
  for (long id : made)
    if (id % 9 == 4) Sql(Fmt(u"DELETE FROM Article WHERE ArtID=%d", static_cast<int>(id)));

  // The count is that of the ids handed over, 602, with repeated ids and deleted articles
  // included. It is no measure of how many times MoveNext succeeds.
  EXPECT_EQ(e.GetCount(), static_cast<long>(ids.size()));
  EXPECT_EQ(DataManErrorOf([&] { e.GetCurrent(); }), 12009) << "before the first move";
  std::vector<CString> titles;
  EXPECT_EQ(Walk(e, &titles), expected);
  ASSERT_EQ(titles.size(), expected.size());
  // Comparing with articles read singly shows that the content read in blocks is matched to the
  // right id, which the ids alone would not prove.
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(titles[i], MArticleEx(m.get(), expected[i]).GetTitleUser()) << i;
  // Past the end the index equals the count, even though articles were passed over, and a further
  // move returns false without an error.
  EXPECT_EQ(e.GetIndex(), e.GetCount());
  EXPECT_FALSE(e.MoveNext());
  EXPECT_EQ(DataManErrorOf([&] { e.GetCurrent(); }), 12009) << "past the end";

  e.Reset();
  EXPECT_EQ(e.GetIndex(), -1);
  EXPECT_EQ(Walk(e), expected) << "walked again";
}

TEST_F(ArticleEnumByIDTest, AnArticleChangedAfterItsBlockWasReadComesAsReadUnlessForgotten) {
  std::vector<long> ids;
  for (const char16_t* title : {u"One", u"Two", u"Three", u"Four"}) ids.push_back(MakeArticle(artTask, title).ArtID);
  MArticleEnumByID e(m.get());
  e.SetIDs(ids);
  ASSERT_TRUE(e.MoveNext());
  // The first move has already read the block with all four articles. "Two" and "Three" are now
  // changed through separate objects, of which the enumerator learns nothing.
  for (size_t k : {1u, 2u}) {
    MArticleEx later(m.get(), ids[k]);
    later.SetTitleUser(u"Renamed");
    later.Update();
  }
  // Forgetting just "Three" separates the two cases: "Two" still comes from the block, "Three" is
  // read from the database when its turn comes.
  e.Forget(ids[2]);
  ASSERT_TRUE(e.MoveNext());
  EXPECT_EQ(e.GetCurrent()->GetTitleUser(), CString(u"Two")) << "read with its block";
  ASSERT_TRUE(e.MoveNext());
  EXPECT_EQ(e.GetCurrent()->GetTitleUser(), CString(u"Renamed")) << "read again";
  e.Reset();
  std::vector<CString> titles;
  Walk(e, &titles);
  EXPECT_EQ(titles, (std::vector<CString>{u"One", u"Renamed", u"Renamed", u"Four"})) << "a new walk reads anew";

  // An enumerator that was never given ids is a valid empty one: it ends at once and raises no
  // error.
  MArticleEnumByID none(m.get());
  EXPECT_TRUE(none.IsEmpty());
  EXPECT_FALSE(none.MoveNext());
}

TEST_F(ArticleEnumByIDTest, ArticlesReadWithoutTheirTextsReadThemBeforeTheyAreStoredCopiedOrShown) {
  const CString text = u"<p>The minutes &amp; the plan</p>";
  std::vector<long> ids;
  for (const char16_t* title : {u"Edited", u"Shown", u"Copied", u"Rewritten", u"Emptied"})
    ids.push_back(MakeArticle(artComment, title, 0, text).ArtID);
  MArticleEnumByID e(m.get());
  e.SetIDs(ids);
  // Set before the first move, so that the articles are read without their texts from the start.
  e.SetReadsText(false);
  // The articles are copied out of the enumerator, so they can be worked on after the walk. None
  // is missing, so read[i] belongs to ids[i].
  std::vector<MArticleEx> read;
  while (e.MoveNext()) read.push_back(*e.GetCurrent());
  ASSERT_EQ(read.size(), ids.size());
  // An unread text looks like an empty one through GetText; IsTextUnread is what tells them apart.
  for (const MArticleEx& a : read) {
    EXPECT_TRUE(a.IsTextUnread()) << a.ArtID;
    EXPECT_TRUE(a.GetText().IsEmpty()) << a.ArtID;
    EXPECT_FALSE(a.GetTitleUser().IsEmpty()) << "the rest of the row is read";
  }
  // Storing a changed title must not write the empty placeholder over the stored text.
  read[0].SetTitleUser(u"Edited again");
  read[0].Update();
  EXPECT_EQ(MArticleEx(m.get(), ids[0]).GetText(), text) << "stored with the text it never read";
  EXPECT_EQ(MArticleEx(m.get(), ids[0]).GetTitleUser(), CString(u"Edited again"));

  // The expected text comes from an article read whole. Transforming the unread one fetches its
  // text first, after which it no longer counts as unread.
  const CString plain = MArticleEx(m.get(), ids[1]).GetTextTransformed(tetPlainText);
  EXPECT_FALSE(plain.IsEmpty());
  EXPECT_EQ(read[1].GetTextTransformed(tetPlainText), plain);
  EXPECT_FALSE(read[1].IsTextUnread());

  MArticleEx copy(m.get());
  copy.Import(read[2]);
  copy.Update2(autNoAutoSharing);
  EXPECT_EQ(MArticleEx(m.get(), copy.ArtID).GetText(), text) << "a copy takes the text";

  // A text set by the user counts as read: storing must keep it and not fetch the old one over it.
  read[3].SetTextUser(u"new words");
  read[3].Update();
  EXPECT_EQ(MArticleEx(m.get(), ids[3]).GetText(), CString(u"new words")) << "a text set since stays";

  // Read again before it is stored: the text it never read is the one in the database
  // now, not the one of the walk.
  Sql(Fmt(u"UPDATE Article SET ArtText='' WHERE ArtID=%d", static_cast<int>(ids[4])));
  read[4].SetTitleUser(u"Emptied and renamed");
  read[4].Update();
  EXPECT_TRUE(MArticleEx(m.get(), ids[4]).GetText().IsEmpty());

  // The walk above had run to its end, yet the next move succeeds without a Reset: switching the
  // reading of texts starts the walk anew. The first article still has the original text.
  e.SetReadsText(true);
  ASSERT_TRUE(e.MoveNext());
  EXPECT_FALSE(e.GetCurrent()->IsTextUnread());
  EXPECT_EQ(e.GetCurrent()->GetText(), text) << "read whole again";
}

}  // namespace
}  // namespace kel::test
