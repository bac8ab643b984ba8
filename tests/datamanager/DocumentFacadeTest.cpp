// The document facade: the version chain (built, repaired on delete, loops that
// cannot hang a walk), the broken-link mark, relinking and deleting files, errors.
#include <gtest/gtest.h>

#include <filesystem>

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/DocInfo.h"
#include "kelmirshare/datamanager/Document.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/foundation/File.h"
#include "tests/datamanager/ArticleTestUtil.h"

namespace kel::test {
namespace {

using namespace QelDataMan;
namespace fs = std::filesystem;

// Stores documents, most through StoreDoc, runs the document facade on them and then checks the
// result mostly in the database. The version chain is kept as Relation rows of type 4, with the
// newer article in ArtID1 and the older in ArtID2, so counting these rows shows the links without
// trusting the facade's own walk. The older ends are also marked hidden in the Article table. The
// file tests work on real files in the data folder.
class DocumentFacadeTest : public ArticleTestBase {
 protected:
  // A stored document; with a file name, its file in the data folder.
  MArticleEx StoreDoc(const CString& title, const std::string& file = "") {
    // The title and link are set in memory first, and the update at the end stores them together.
    // The file's content is "text of " plus its name, so its size can be worked out from the name.
    MArticleEx doc(m.get());
    doc.ArtType = artDocument;
    doc.SetTitle(title);
    if (!file.empty()) doc.SetDocLink(CString::FromUtf8(MakeFile(file, "text of " + file)));
    doc.UpdateModDirtyRules();
    return doc;
  }
  // The order of the arguments matters: a link stored the wrong way round counts as 0 here.
  long VersionRows(long newer, long older) const {
    return Count(Fmt(u"SELECT Count(*) FROM Relation WHERE ArtID1=%d AND ArtID2=%d AND RelType=4",
                     static_cast<int>(newer), static_cast<int>(older)));
  }
  long AllVersionRows() const { return Count(u"SELECT Count(*) FROM Relation WHERE RelType=4"); }
  long Hidden(long id) const {
    return Count(Fmt(u"SELECT ArtHidden FROM Article WHERE ArtID=%d", static_cast<int>(id)));
  }
  long ArticleRows(long id) const {
    return Count(Fmt(u"SELECT Count(*) FROM Article WHERE ArtID=%d", static_cast<int>(id)));
  }
  // Reads the article again by id, so a mark that was set in memory but not stored would not show.
  // The default -7 tells "no value stored" from a stored 0 or 1.
  long StoredMark(long id) const { return MArticleEx(m.get(), id).GetValueLQuick(propBrokenLink, -7); }
};

TEST_F(DocumentFacadeTest, InsertedVersionsFormAChainOfHiddenOlderArticles) {
  MArticleEx newest = StoreDoc(u"v3", "v3.txt");
  MArticleEx middle = StoreDoc(u"v2", "v2.txt");
  MArticleEx oldest = StoreDoc(u"v1", "v1.txt");
  const long n = newest.ArtID, mid = middle.ArtID, o = oldest.ArtID;

  CDocument(&newest).InsertVer(o);
  EXPECT_EQ(VersionRows(n, o), 1);
  EXPECT_EQ(Hidden(o), hdnVersion);
  // Holds when the mdArticle bit is already set in the stored mark, whatever other bits are there.
  // Hiding the older article is thus a change that has to be sent.
  EXPECT_EQ(Dirty(o), Dirty(o) | mdArticle);

  // A version inserted behind the newest goes before the older ones: the old link
  // is replaced by two.
  CDocument(&newest).InsertVer(mid);
  // The chain is now v3 -> v2 -> v1. Had the row v3 -> v1 stayed, the newest would have two
  // previous versions, which is why the total of two rows is checked as well.
  EXPECT_EQ(VersionRows(n, mid), 1);
  EXPECT_EQ(VersionRows(mid, o), 1);
  EXPECT_EQ(VersionRows(n, o), 0);
  EXPECT_EQ(AllVersionRows(), 2);
  EXPECT_EQ(Hidden(mid), hdnVersion);
  EXPECT_EQ(Hidden(n), hdnNon);

  // Both ends of the chain answer 0: the oldest has no previous version and the newest has no next
  // one.
  EXPECT_EQ(GetPrevVer(m.get(), n), mid);
  EXPECT_EQ(GetPrevVer(m.get(), mid), o);
  EXPECT_EQ(GetPrevVer(m.get(), o), 0);
  EXPECT_EQ(GetNextVer(m.get(), o), mid);
  EXPECT_EQ(GetNextVer(m.get(), n), 0);

  MArticleEx prev;
  ASSERT_TRUE(CDocument(&newest).GetPrevVersion(prev));
  EXPECT_EQ(prev.ArtID, mid);
  EXPECT_EQ(prev.ArtTitle.Get(), CString(u"v2"));
  MArticleExPtr viaPtr = CDocument(&middle).GetPrevVersion();
  ASSERT_NE(viaPtr.get(), nullptr);
  EXPECT_EQ(viaPtr->ArtID, o);

  // Loaded with the newest article on purpose: when there is no previous version the call returns
  // false and must leave the caller's article as it was.
  MArticleEx untouched(m.get(), n);
  EXPECT_FALSE(CDocument(&oldest).GetPrevVersion(untouched));
  EXPECT_EQ(untouched.ArtID, n);
  EXPECT_EQ(CDocument(&oldest).GetPrevVersion().get(), nullptr);
}

TEST_F(DocumentFacadeTest, InsertingAChainMovesItsOldestAheadOfTheFormerPrevious) {
  MArticleEx a = StoreDoc(u"a"), b = StoreDoc(u"b"), c = StoreDoc(u"c"), d = StoreDoc(u"d");
  CDocument(&a).InsertVer(b.ArtID);  // a -> b
  CDocument(&c).InsertVer(d.ArtID);  // c -> d
  // The whole chain c -> d goes in behind a. Its head c is linked to a, and its oldest member d,
  // not c, takes over the former previous version b.
  CDocument(&a).InsertVer(c.ArtID);  // a -> c -> d -> b
  EXPECT_EQ(VersionRows(a.ArtID, c.ArtID), 1);
  EXPECT_EQ(VersionRows(c.ArtID, d.ArtID), 1);
  EXPECT_EQ(VersionRows(d.ArtID, b.ArtID), 1);
  // The three expected rows were just found, so a total of three proves that the old row a -> b is
  // gone.
  EXPECT_EQ(AllVersionRows(), 3);
  for (long id : {b.ArtID, c.ArtID, d.ArtID}) EXPECT_EQ(Hidden(id), hdnVersion) << id;
}

// With two rows new -> mid -> old, deleting an end drops one row and leaves one. Deleting the
// middle drops both and writes new -> old, so one row is left there too. That is why the link
// between the neighbours is checked apart from the count.
TEST_F(DocumentFacadeTest, DeletingAVersionRepairsTheChain) {
  struct Case {
    const char* name;
    int victim;              // 0 newest, 1 middle, 2 oldest
    long rowsLeft;           // version rows after the deletion
    bool neighboursLinked;   // newest -> oldest
  };
  const Case cases[] = {
      {"newest", 0, 1, false},
      {"middle", 1, 1, true},
      {"oldest", 2, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Articles of the earlier rounds stay in the database, but their version rows must go, because
    // AllVersionRows counts over the whole table.
    Sql(u"DELETE FROM Relation");
    MArticleEx docs[3] = {StoreDoc(u"new"), StoreDoc(u"mid"), StoreDoc(u"old")};
    // The older pair is linked first. The second insertion then puts a chain of two behind the
    // newest, and must keep mid -> old.
    CDocument(&docs[1]).InsertVer(docs[2].ArtID);
    CDocument(&docs[0]).InsertVer(docs[1].ArtID);
    ASSERT_EQ(AllVersionRows(), 2);

    // Read again by id, because the insertions changed the stored rows of the older articles after
    // the objects in docs were made.
    MArticleEx victim(m.get(), docs[c.victim].ArtID);
    CDocument(&victim).Delete(false);
    EXPECT_EQ(ArticleRows(docs[c.victim].ArtID), 0);
    EXPECT_EQ(AllVersionRows(), c.rowsLeft);
    EXPECT_EQ(VersionRows(docs[0].ArtID, docs[2].ArtID), c.neighboursLinked ? 1 : 0);
    EXPECT_EQ(Count(Fmt(u"SELECT Count(*) FROM Relation WHERE ArtID1=%d OR ArtID2=%d",
                        static_cast<int>(docs[c.victim].ArtID), static_cast<int>(docs[c.victim].ArtID))),
              0);
  }
}

TEST_F(DocumentFacadeTest, SelfLinksAndLoopsNeitherCountNorHang) {
  MArticleEx x = StoreDoc(u"x"), y = StoreDoc(u"y"), z = StoreDoc(u"z");
  // Written with SQL because InsertVer refuses an article as its own version with 12023. Such a
  // row has to be read as "no previous version".
  Sql(Fmt(u"INSERT INTO Relation (ArtID1, ArtID2, RelType) VALUES (%d, %d, 4)", static_cast<int>(x.ArtID),
          static_cast<int>(x.ArtID)));
  EXPECT_EQ(GetPrevVer(m.get(), x.ArtID), 0);
  EXPECT_EQ(CDocument(&x).GetPrevVersion().get(), nullptr);

  // A chain that loops back (x -> y -> x) is walked once.
  Sql(u"DELETE FROM Relation");
  Sql(Fmt(u"INSERT INTO Relation (ArtID1, ArtID2, RelType) VALUES (%d, %d, 4)", static_cast<int>(x.ArtID),
          static_cast<int>(y.ArtID)));
  Sql(Fmt(u"INSERT INTO Relation (ArtID1, ArtID2, RelType) VALUES (%d, %d, 4)", static_cast<int>(y.ArtID),
          static_cast<int>(x.ArtID)));
  // Inserting x has to walk its chain to the oldest member, and x -> y -> x has no end. The walk
  // must stop at an article it has already met, yet still hide both x and y.
  CDocument(&z).InsertVer(x.ArtID);
  EXPECT_EQ(VersionRows(z.ArtID, x.ArtID), 1);
  EXPECT_EQ(Hidden(x.ArtID), hdnVersion);
  EXPECT_EQ(Hidden(y.ArtID), hdnVersion);
}

TEST_F(DocumentFacadeTest, Errors) {
  MArticleEx doc = StoreDoc(u"doc");
  CDocument none;
  // 12000 means that no article is attached to the facade, and it comes before the argument is
  // looked at. 12023 refuses the article's own id, and 12009 an id of 0 or an article that was not
  // stored.
  EXPECT_EQ(DataManErrorOf([&] { none.GetLink(); }), 12000);
  EXPECT_EQ(DataManErrorOf([&] { none.InsertVer(doc.ArtID); }), 12000);
  EXPECT_EQ(DataManErrorOf([&] { CDocument(&doc).InsertVer(doc.ArtID); }), 12023);
  EXPECT_EQ(AllVersionRows(), 0);
  // Id 0 would leave a version row without its older end.
  EXPECT_EQ(DataManErrorOf([&] { CDocument(&doc).InsertVer(0); }), 12009);
  EXPECT_EQ(AllVersionRows(), 0);
  MArticleEx unsaved(m.get());
  EXPECT_EQ(DataManErrorOf([&] { CDocument(&unsaved).MakeObsolete(); }), 12009);
  // Any article type is accepted.
  MArticleEx task(m.get());
  task.ArtType = artTask;
  CDocument facade;
  EXPECT_NO_THROW(facade.SetPArt(&task));
}

TEST_F(DocumentFacadeTest, BrokenLinkMarkFollowsTheFile) {
  MArticleEx doc = StoreDoc(u"doc", "here.txt");
  CDocument facade(&doc);
  const std::string file = dataDir + "/here.txt";
  // The return value says whether the link is broken now. The property is written just when this
  // differs from what is stored, and a missing value counts as not broken.
  EXPECT_FALSE(facade.MarkBrokenLink());
  EXPECT_EQ(StoredMark(doc.ArtID), -7);  // nothing written while unchanged

  fs::remove(file);
  EXPECT_TRUE(facade.MarkBrokenLink());
  EXPECT_EQ(StoredMark(doc.ArtID), 1);
  EXPECT_TRUE(facade.MarkBrokenLink());
  EXPECT_EQ(StoredMark(doc.ArtID), 1);

  MakeFile("here.txt", "back again");
  EXPECT_FALSE(facade.MarkBrokenLink());
  // The repaired link is stored as 0, not removed, so from here on the article differs from one
  // that was never marked.
  EXPECT_EQ(StoredMark(doc.ArtID), 0);

  // A document without a link has nothing that could be broken: the answer is false and no mark is
  // written.
  MArticleEx noLink = StoreDoc(u"no link");
  EXPECT_FALSE(CDocument(&noLink).MarkBrokenLink());
  EXPECT_EQ(StoredMark(noLink.ArtID), -7);
}

TEST_F(DocumentFacadeTest, FilesAreRelinkedNamedAndDeleted) {
  MArticleEx doc = StoreDoc(u"doc", "first.txt");
  CDocument facade(&doc);
  EXPECT_EQ(facade.GetDocName(), CString(u"first.txt"));
  EXPECT_EQ(facade.GetState(dcsExists | dcsWasExists), dcsExists | dcsWasExists);

  // Another file replaces the link; inside the data folder it is kept relative.
  const CString second = CString::FromUtf8(MakeFile("second.txt", "the second file"));
  facade.SetLink(second);
  EXPECT_EQ(facade.GetDocName(), CString(u"second.txt"));
  // The stored name is relative to the data folder, while GetLink turns it back into the full
  // path. "the second file" has 15 characters, hence the size below.
  EXPECT_EQ(doc.GetDocInfo()->GetFileName(), CString(u".\\second.txt"));
  EXPECT_EQ(facade.GetLink(), CFile(second).GetPath());
  EXPECT_EQ(facade.GetSize(), 15);  // unpublished: the file's own size

  facade.SetOrdered(true);
  facade.SetUpload(false);
  EXPECT_TRUE(facade.IsOrdered());
  EXPECT_FALSE(facade.IsUploadIm());
  EXPECT_TRUE(doc.GetDocInfo()->IsChanged());

  // A name without a link takes a free place in the data folder.
  MArticleEx named = StoreDoc(u"named");
  CDocument(&named).SetDocName(u"second.txt");
  // second.txt already lies in the data folder, so the new document gets a subfolder instead of
  // taking over the other document's file.
  EXPECT_EQ(named.GetDocInfo()->GetFileName(), CString(u".\\Slot1\\second.txt"));

  // Deleting with the file removes it; without, the file stays.
  MArticleEx keep = StoreDoc(u"keep", "keep.txt");
  CDocument(&keep).Delete(false);
  EXPECT_TRUE(fs::exists(dataDir + "/keep.txt"));
  // The file removed is the one linked now, second.txt, although the document was stored with
  // first.txt.
  CDocument(&doc).Delete(true);
  EXPECT_FALSE(fs::exists(dataDir + "/second.txt"));
  EXPECT_EQ(ArticleRows(doc.ArtID), 0);
}

TEST_F(DocumentFacadeTest, DatesAndSizesComeFromTheServerOnlyWhenNothingIsPending) {
  MArticleEx doc = StoreDoc(u"doc", "sized.txt");  // 17 bytes
  MDocInfoBase& row = *doc.GetDocInfo();
  // Server and local values differ on purpose (40000.5 against 41000.25 for the date, 99 against
  // 17 for the size), so each answer shows which side it came from. "text of sized.txt" has 17
  // characters.
  row.SetServerDate(40000.5);
  row.DocSize = 99;
  row.SetDate(41000.25);
  CDocument facade(&doc);

  // Not published: the local file.
  EXPECT_DOUBLE_EQ(facade.GetDate(), 41000.25);
  EXPECT_EQ(facade.GetSize(), 17);

  // Being published is not enough for the server's values: the change marks of both the article
  // and its document record are cleared too, so that SyncNeed is false.
  doc.ArtShareState = shrPublished;
  SetDirty(doc.ArtID, entArticle, 0);
  SetDirty(doc.ArtID, entDocument, 0);
  ASSERT_FALSE(doc.SyncNeed());
  EXPECT_DOUBLE_EQ(facade.GetDate(), 40000.5);
  EXPECT_EQ(facade.GetSize(), 99);
  EXPECT_EQ(facade.GetServerSize(), 99);

  // A change not sent yet: the local values again.
  SetDirty(doc.ArtID, entArticle, mdArticle);
  ASSERT_TRUE(doc.SyncNeed());
  EXPECT_DOUBLE_EQ(facade.GetDate(), 41000.25);
  EXPECT_EQ(facade.GetSize(), 17);

  // The document record's change tracking.
  EXPECT_GT(facade.GetCreateDate(), 0.0);
  MModInfoExPtr info = facade.GetModifyInfo();
  // The document record has no id of its own here: it is tracked under the article's id with the
  // entity type entDocument.
  EXPECT_EQ(info->ModEntID, doc.ArtID);
  EXPECT_EQ(info->ModEntType, entDocument);
  MArticleEx plain = StoreDoc(u"plain");
  EXPECT_EQ(CDocument(&plain).GetCreateDate(), 0.0);
}

}  // namespace
}  // namespace kel::test
