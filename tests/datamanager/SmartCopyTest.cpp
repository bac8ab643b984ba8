// Smart copies: making a copy marks its source, a stored source refreshes its copies
// (only for changes that travel), published copies ask for their themes to be
// synchronised, and the facade finds the source in any theme.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <utility>
#include <vector>

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/DocInfo.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/SmartCopy.h"
#include "kelmirshare/datamanager/Theme.h"
#include "tests/datamanager/ArticleTestUtil.h"
#include "tests/support/TestSupport.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// Follows articles and their smart copies across themes: a copy is filled from its source by
// CSmartCopyCol, stored, and later refreshed either when the source is stored or by a direct call
// of SyncSmartCopies. The fixture installs a handler that records requests for theme
// synchronisation in place of the previous one, and puts that one back at the end. Tests change
// the source in memory or with SQL, depending on whether the automatic refresh should run, and
// judge the outcome on articles read again from the database.
class SmartCopyTest : public ArticleTestBase {
 protected:
  void SetUp() override {
    ArticleTestBase::SetUp();
    previous = SetThemeSyncRequestHandler([this](long themeId, bool now) { requests.emplace_back(themeId, now); });
  }
  // The installed handler captures this, so it has to be replaced before the fixture is destroyed;
  // a later request would otherwise reach a dead object.
  void TearDown() override { SetThemeSyncRequestHandler(std::move(previous)); }

  // A stored copy of the source in the current theme.
  MArticleEx MakeCopy(const MArticleBase& source, short shareState = shrNotPublished) {
    MArticleEx copy(m.get());
    // New only fills the object in memory. The share state is assigned after it and before
    // Update2, so that it is the state that gets stored.
    CSmartCopyCol(source).New(copy);
    copy.ArtShareState = shareState;
    copy.Update2(autNoAutoSharing);
    return copy;
  }
  // Objects held by a test are not refreshed when their row changes, so results are checked on a
  // newly loaded article.
  MArticleEx Reread(long id) { return MArticleEx(m.get(), id); }
  // The GUID is taken from the article's change record. It is the value a copy carries in
  // propShortcutGuid to name its source.
  CString GuidOf(long id) {
    MModInfo record(m.get());
    record.Read(id, entArticle, modifyCreated, false);
    return record.GetGUIDStr();
  }

  ThemeSyncRequest previous;
  // Requests in the order they arrived, as theme id and the flag for immediate synchronisation.
  std::vector<std::pair<long, bool>> requests;
};

TEST_F(SmartCopyTest, MakingACopyMarksTheSourceAtOnceAndTakesItsContent) {
  MArticleEx source = MakeArticle(artTask, u"Plan", shrNotPublished, u"Body");
  source.PutValue(propEMail, CString(u"a@b.c"));
  source.Update();
  {
    MArticleEx copy(m.get());
    CSmartCopyCol(source).New(copy);
    EXPECT_EQ(copy.ArtID, 0) << "nothing of the copy is stored";
    EXPECT_EQ(copy.ArtTitle.Get(), CString(u"Plan"));
    EXPECT_EQ(copy.ArtText, CString(u"Body"));
    EXPECT_EQ(copy.ArtTheme, theme);
    EXPECT_TRUE(copy.IsLocaluserML());
    EXPECT_EQ(copy.GetValue(propEMail), CString(u"a@b.c"));
    EXPECT_EQ(copy.GetValue(propShortcutGuid), GuidOf(source.ArtID));
    // The default of -1 tells a stored 0 from a missing value: the copy must really carry these
    // properties and not merely lack them.
    EXPECT_EQ(copy.GetValueL(propSourceMark, -1), 0);
    EXPECT_EQ(copy.GetValueL(propUnread, -1), 0);
    EXPECT_EQ(copy.GetValueL(propOrigTransfer, -1), 1);
  }
  EXPECT_EQ(Reread(source.ArtID).GetValueL(propSourceMark, 0), 1) << "even though the copy was never stored";
}

TEST_F(SmartCopyTest, ACollectionNeedsAStoredExistingSource) {
  MArticleEx unstored(m.get());
  EXPECT_EQ(DataManErrorOf([&] { CSmartCopyCol col(unstored); }), 12009);
  MArticleEx source = MakeArticle(artTask, u"Gone");
  // The collection is built while the source still exists and the row is deleted afterwards, so
  // New has to check for the source again itself.
  CSmartCopyCol col(source);
  Sql(Fmt(u"DELETE FROM Article WHERE ArtID=%d", static_cast<int>(source.ArtID)));
  MArticleEx copy(m.get());
  EXPECT_EQ(DataManErrorOf([&] { col.New(copy); }), 12009);
  // A collection made from the manager alone can be constructed, but it has no source to copy from
  // and fails in New with the same error.
  EXPECT_EQ(DataManErrorOf([&] { CSmartCopyCol(m.get()).New(copy); }), 12009);
}

TEST_F(SmartCopyTest, ACopyFollowsChangesThatTravelOnly) {
  MArticleEx source = MakeArticle(artTask, u"Old");
  MArticleEx copy = MakeCopy(source);
  // Making the copy may leave change flags on it. They are cleared so that a flag seen later stems
  // from an update of the source.
  SetDirty(copy.ArtID, entArticle, mdEmpty);

  source.PutValue(propUnread, 1L);  // a mobility value: not passed on
  source.Update();
  EXPECT_EQ(Dirty(copy.ArtID), mdEmpty);

  source.SetTitleUser(u"New");
  source.Update();
  MArticleEx afterTitle = Reread(copy.ArtID);
  EXPECT_EQ(afterTitle.ArtTitle.Get(), CString(u"New"));
  EXPECT_NE(Dirty(copy.ArtID) & mdArticle, 0) << "the change reaches the copy's theme server";

  source.PutValue(propEMail, CString(u"x@y.z"));
  source.Update();
  EXPECT_EQ(Reread(copy.ArtID).GetValue(propEMail), CString(u"x@y.z"));
}

TEST_F(SmartCopyTest, AHiddenOrWithheldOrUnmarkedSourceDoesNotPush) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*spoil)(MArticleEx&);
  } cases[] = {
      {"hidden", [](MArticleEx& s) { s.ArtHidden = hdnDeleted; }},
      {"withheld", [](MArticleEx& s) { s.ArtTitle = CString(u"~~~"); }},
      {"unmarked",
       [](MArticleEx& s) {
         // The mark becomes 2 instead of 1 and is written on its own. Storing the whole article
         // would start a refresh before the text is changed.
         s.PutValue(propSourceMark, 2L);
         s.GetArtPropValues().Update(s.ArtID);
       }},
  };
  for (const Case& c : cases) {
    MArticleEx source = MakeArticle(artTask, u"Same");
    MArticleEx copy = MakeCopy(source);
    c.spoil(source);
    // The new text exists in memory alone and is handed over with the source object. If the
    // refresh were not blocked, the copies would take this text, so a copy that is still empty
    // proves that nothing was pushed.
    source.ArtText = CString(u"changed");
    SyncSmartCopies(source);
    EXPECT_EQ(Reread(copy.ArtID).ArtText, CString()) << c.what;
  }
}

TEST_F(SmartCopyTest, PublishedCopiesAskForTheirThemesOnceEach) {
  const long second = AddTheme(u"Second", stGlobal, 0);
  const long priv = AddTheme(u"Private", stGlobal, 0);
  MArticleEx source = MakeArticle(artTask, u"Shared");
  // Two published copies go into the first theme and one into the second. The rename must lead to
  // one request for each of these themes, not one for each copy, and none for the theme whose copy
  // is unpublished.
  const MArticleEx inFirst = MakeCopy(source, shrPublished);
  MakeCopy(source, shrPublished);
  LoginTo(second);
  const MArticleEx inSecond = MakeCopy(source, shrPublished);
  LoginTo(priv);
  const MArticleEx inPrivate = MakeCopy(source, shrNotPublished);
  LoginTo(theme);
  ASSERT_EQ(inSecond.ArtTheme, second);
  // Drops whatever was recorded while the copies were made, leaving the requests caused by the
  // rename.
  requests.clear();

  source.SetTitleUser(u"Renamed");
  source.Update();
  EXPECT_EQ((std::vector<std::pair<long, bool>>{{theme, false}, {second, false}}), requests);
  EXPECT_EQ(Reread(inPrivate.ArtID).ArtTitle.Get(), CString(u"Renamed")) << "unpublished copies follow too";
  EXPECT_EQ(Reread(inFirst.ArtID).ArtTitle.Get(), CString(u"Renamed"));
}

TEST_F(SmartCopyTest, TheCollectionListsVisibleCopiesInAllThemes) {
  const long second = AddTheme(u"Second", stGlobal, 0);
  MArticleEx source = MakeArticle(artTask, u"Listed");
  // The collection is created before there are any copies and used again after they exist, so
  // GetEnumerator has to query the database at the time of the call.
  CSmartCopyCol col(source);
  MArticleEnum none(m.get());
  col.GetEnumerator(none);
  EXPECT_TRUE(none.GetItems().empty());

  const MArticleEx here = MakeCopy(source);
  LoginTo(second);
  const MArticleEx there = MakeCopy(source);
  MArticleEx hidden = MakeCopy(source);
  Sql(Fmt(u"UPDATE Article SET ArtHidden=%d WHERE ArtID=%d", static_cast<int>(hdnDeleted),
          static_cast<int>(hidden.ArtID)));

  MArticleEnum copies(m.get());
  col.GetEnumerator(copies);
  std::vector<long> ids;
  for (const MArticleEx& c : copies.GetItems()) ids.push_back(c.ArtID);
  // The order of the enumeration is not part of the check. After sorting, here comes before there
  // because it was stored first and has the lower id.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<long>{here.ArtID, there.ArtID}));

  source.ArtText = CString(u"new text");
  SyncSmartCopies(source);
  EXPECT_EQ(Reread(hidden.ArtID).ArtText, CString()) << "hidden copies are not refreshed";
  EXPECT_EQ(Reread(there.ArtID).ArtText, CString(u"new text"));
}

TEST_F(SmartCopyTest, TheFacadeFindsItsSourceInAnotherThemeAndRefreshesFromIt) {
  MArticleEx source = MakeArticle(artTask, u"Original");
  const long second = AddTheme(u"Second", stGlobal, 0);
  LoginTo(second);
  MArticleEx copy = MakeCopy(source);
  // The facade works on the article it is given by pointer, so copy has to outlive it.
  CSmartCopyEx facade(&copy);
  MArticleExPtr found = facade.GetOriginal();
  ASSERT_TRUE(found.get());
  EXPECT_EQ(found->ArtID, source.ArtID);
  EXPECT_EQ(found->ArtTheme, theme);

  // Editing with SQL bypasses the refresh that storing the source would start, so the new title
  // can reach the copy only through the facade's Update.
  Sql(Fmt(u"UPDATE Article SET ArtTitle='Edited' WHERE ArtID=%d", static_cast<int>(source.ArtID)));
  facade.Update();
  EXPECT_EQ(Reread(copy.ArtID).ArtTitle.Get(), CString(u"Edited"));

  Sql(Fmt(u"DELETE FROM Article WHERE ArtID=%d", static_cast<int>(source.ArtID)));
  MArticleEx target(m.get());
  // With the source gone, this overload returns false and the other an empty pointer; neither
  // throws.
  EXPECT_FALSE(facade.GetOriginal(target));
  EXPECT_FALSE(facade.GetOriginal().get());
  facade.Update();  // nothing to follow: the copy stays a plain article
  EXPECT_EQ(Reread(copy.ArtID).ArtTitle.Get(), CString(u"Edited"));
}

// A facade without an article can be created and fails on use with 12000, whereas an article that
// is no copy is refused in the constructor with 12049.
TEST_F(SmartCopyTest, TheFacadeChecksItsArticle) {
  CSmartCopyEx empty;
  EXPECT_EQ(DataManErrorOf([&] { empty.GetOriginal(); }), 12000);
  MArticleEx plain = MakeArticle(artTask, u"Plain");
  EXPECT_EQ(DataManErrorOf([&] { CSmartCopyEx facade(&plain); }), 12049);
}

TEST_F(SmartCopyTest, AnArrivingCopyMarksItsLocalSourceOnce) {
  MArticleEx source = MakeArticle(artTask, u"Remote");
  MarkOriginalChanged(m.get(), GuidOf(source.ArtID));
  EXPECT_EQ(Reread(source.ArtID).GetValueL(propSourceMark, 0), 1);
  // The second call finds the mark in place and must not insert another row for the same property.
  MarkOriginalChanged(m.get(), GuidOf(source.ArtID));
  EXPECT_EQ(Count(Fmt(u"SELECT Count(*) FROM ArtPropertyValue WHERE ArtID=%d AND PropID=%d",
                      static_cast<int>(source.ArtID), static_cast<int>(propSourceMark))),
            1);

  MArticleEx unmarked = MakeArticle(artTask, u"Kept");
  // A stored 0 counts as an existing value, unlike a missing one, so the call for an arriving copy
  // must not raise it to 1.
  unmarked.PutValue(propSourceMark, 0L);
  unmarked.Update();
  MarkOriginalChanged(m.get(), GuidOf(unmarked.ArtID));
  EXPECT_EQ(Reread(unmarked.ArtID).GetValueL(propSourceMark, -1), 0) << "an existing value stays";
}

TEST_F(SmartCopyTest, CopyingAnEMailCopiesItsAttachmentsAndRelatesThem) {
  MArticleEx mail = MakeArticle(artEmail, u"Mail");
  MArticleEx attachment = MakeArticle(artDocument, u"Attached");
  attachment.PutValue(propAttachment, 1L);
  attachment.Update();
  MArticleEx comment = MakeArticle(artComment, u"Remark");
  // The mail gets two relations of the same type, one to an attachment and one to a comment. What
  // separates them is propAttachment, set above on the document.
  MArticleBase::CreateRelation(m.get(), mail.ArtID, attachment.ArtID, relReferedBy, CString());
  MArticleBase::CreateRelation(m.get(), mail.ArtID, comment.ArtID, relReferedBy, CString());

  const MArticleEx copy = MakeCopy(mail);
  // The copied mail should have a single related article, so Max yields its id; with no relation
  // at all the check that follows stops the test.
  const CString sql = Fmt(u"SELECT Max(ArtID2) FROM Relation WHERE RelType=2 AND ArtID1=%d", static_cast<int>(copy.ArtID));
  const long attachmentCopy = Count(sql);
  ASSERT_GT(attachmentCopy, 0);
  EXPECT_EQ(Count(Fmt(u"SELECT Count(*) FROM Relation WHERE ArtID1=%d", static_cast<int>(copy.ArtID))), 1)
      << "only attachments are copied";
  MArticleEx reread = Reread(attachmentCopy);
  EXPECT_EQ(reread.ArtTitle.Get(), CString(u"Attached"));
  // The copied attachment points to the original attachment and not to the mail, which makes it a
  // smart copy in its own right whose source is marked as well.
  EXPECT_EQ(reread.GetShortcutGUID(), GuidOf(attachment.ArtID));
  EXPECT_EQ(Reread(attachment.ArtID).GetValueL(propSourceMark, 0), 1);
  EXPECT_EQ(Count(Fmt(u"SELECT Count(*) FROM ModInfo WHERE ModEntType=2 AND ModEntID IN (SELECT RelID FROM Relation "
                      u"WHERE ArtID1=%d)",
                      static_cast<int>(copy.ArtID))),
            1)
      << "the relation has its change record";
}

TEST_F(SmartCopyTest, ACopysDocumentFollowsTheSourcesFileAndStaysReadOnly) {
  MArticleEx source = MakeArticle(artDocument, u"Doc");
  source.SetLinkUser(CString::FromUtf8(MakeFile("source.txt", "one")));
  source.Update();
  // Copying takes over no file. The copy follows the source's file only after it has been given a
  // document of its own below.
  MArticleEx copy = MakeCopy(source);
  ASSERT_TRUE(Reread(copy.ArtID).GetDocLink().IsEmpty()) << "a copy without a document record gets no file";

  const std::string copyPath = MakeFile("copy.txt", "own");
  copy.SetLinkUser(CString::FromUtf8(copyPath));
  copy.Update();
  const auto refresh = [&](const char* content) {
    // The file is rewritten without storing the source, and the refresh is then called directly,
    // so the new content is the one thing that differs between rounds.
    WriteFile(dataDir + "/source.txt", content);
    SyncSmartCopies(source);
  };
  refresh("two");
  EXPECT_EQ(ReadFile(copyPath), "two");
  EXPECT_EQ(std::filesystem::status(copyPath).permissions() & std::filesystem::perms::owner_write,
            std::filesystem::perms::none)
      << "a copy's document is edited through its source";
  // The previous refresh removed the owner's write permission from the copy's file, so this one
  // has to get past that to replace the content.
  refresh("three");
  EXPECT_EQ(ReadFile(copyPath), "three") << "the read-only copy still follows";

  Sql(Fmt(u"UPDATE Article SET ArtShareState=%d WHERE ArtID=%d", static_cast<int>(shrOnHold),
          static_cast<int>(source.ArtID)));
  // The share state was changed with SQL, and SyncSmartCopies works from the object it is given,
  // so the source must be loaded again for the new state to count.
  source = Reread(source.ArtID);
  refresh("held");
  EXPECT_EQ(ReadFile(copyPath), "three") << "a source on hold is not copied";

  Sql(Fmt(u"UPDATE Article SET ArtShareState=%d WHERE ArtID=%d", static_cast<int>(shrNotPublished),
          static_cast<int>(source.ArtID)));
  // Taking the source off hold first leaves the missing file as the one reason for the copy to
  // stay unchanged.
  source = Reread(source.ArtID);
  std::filesystem::remove(dataDir + "/source.txt");
  SyncSmartCopies(source);
  EXPECT_EQ(ReadFile(copyPath), "three") << "a missing source file overwrites nothing";
}

}  // namespace
}  // namespace kel::test
