// The store flow's data side over the article fixture's database: stored copies found
// by their file across themes with their state and the user's right, a new document's
// article, and the update of a writable shared copy.
#include <gtest/gtest.h>

#include "integrations/VyxComAddin/ManLightStoreData.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "tests/datamanager/ManLightTestUtil.h"

using namespace OfficeAddin;
using kel::test::Fmt;

namespace {

// Exercises CManLightStoreData on the fixture's article database, with real files linked as
// document articles and their sharing columns set by SQL. The requestIndex callback collects
// (theme, article) pairs in indexed, so a test can check what was handed on for indexing. Tests
// that write call Relog before they read the article back.
class ManLightStoreDataTest : public kel::test::ManLightTestBase {
 protected:
  void Share(long id, long state) {
    // The casts match %d: long is wider than int on 64-bit Linux.
    Sql(Fmt(u"UPDATE Article SET ArtShareState=%d, ArtShareType=2 WHERE ArtID=%d", static_cast<int>(state),
            static_cast<int>(id)));
  }
  void SetUp() override {
    ManLightTestBase::SetUp();
    data.requestIndex = [this](long t, long a) { indexed.emplace_back(t, a); };
  }
  CManLightStoreData data;
  std::vector<std::pair<long, long>> indexed;
};

TEST_F(ManLightStoreDataTest, StoredCopiesAreFoundByTheirFileWithTheirStateAndTheUsersRight) {
  const CString path = CString::FromUtf8(MakeFile("plan.odt", "plan"));
  const long mine = LinkDocument(path);
  // The same file linked a second time gives a second article in the same theme, and the lookup
  // has to return both.
  const long theirs = LinkDocument(path);
  Share(mine, QelDataMan::shrPublished);
  Share(theirs, QelDataMan::shrPublished);
  MakeReadOnlyForMe(theirs);
  // A decoy: the size of 2 below shows that the lookup filters by path.
  LinkDocument(CString::FromUtf8(MakeFile("other.odt", "other")));

  std::vector<StoredDoc> docs = data.FindDocuments(path);
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_EQ(docs[0].id, mine);
  EXPECT_EQ(docs[0].theme, theme);
  EXPECT_EQ(docs[0].sharedState, kStatePublished);
  EXPECT_TRUE(docs[0].writable);
  EXPECT_EQ(docs[1].id, theirs);
  EXPECT_FALSE(docs[1].writable);
  EXPECT_EQ(data.ThemeOf(path, kSharedWritable), theme);
  // Both copies are published, so no private one exists and the answer is 0, the value for no
  // theme.
  EXPECT_EQ(data.ThemeOf(path, kPrivate), 0);
  EXPECT_TRUE(data.FindDocuments(CString::FromUtf8(dataDir + "/none.odt")).empty());
}

TEST_F(ManLightStoreDataTest, AWritableSharedCopyGetsTheCommentAndIsPublishedAgain) {
  const CString path = CString::FromUtf8(MakeFile("plan.odt", "plan"));
  const long id = LinkDocument(path);
  Share(id, QelDataMan::shrPublished);
  StoredDoc doc = data.FindDocuments(path).at(0);
  data.UpdateDocument(doc, u"<p>second version</p>", true);
  Relog();
  QelDataMan::MArticleExPtr a = man.GetArticles(QelDataMan::queryAll)->Read(id);
  // The default of -1 keeps a missing property from passing as a stored value; the 1 comes from
  // the true given to UpdateDocument.
  EXPECT_EQ(a->GetValueL(kPropKeepComments, -1), 1);
  EXPECT_NE(a->GetSharedState(), QelDataMan::shrOnHold);
  EXPECT_NE(a->GetText().Find(u"second version"), -1);
  // Comparing the whole list also fails on a second request for the same article.
  EXPECT_EQ(indexed, (std::vector<std::pair<long, long>>{{theme, id}}));
}

TEST_F(ManLightStoreDataTest, ANewFileBecomesADocumentArticleOfTheChosenTheme) {
  const CString path = CString::FromUtf8(MakeFile("Report.odt", "report"));
  NewItemChoice choice;
  choice.themeId = theme;
  const long id = data.AddFileArticle(choice, path);
  ASSERT_GT(id, 0);
  Relog();
  EXPECT_EQ(data.FindDocuments(path).at(0).id, id);
  // The same file again finds the article it has.
  EXPECT_EQ(data.AddFileArticle(choice, path), id);
}

}  // namespace
