// The user-level article: storing with the automatic sharing of new items and the
// theme's sync-need mark, the user setters and readers, the collections that hang
// off an article and the permission shortcuts.
#include <gtest/gtest.h>

#include <filesystem>

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/Category.h"
#include "kelmirshare/datamanager/DocInfo.h"
#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/SmartCopy.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/find/StoredQuery.h"
#include "kelmirshare/foundation/StringRes.h"
#include "tests/datamanager/ArticleTestUtil.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// Fixture for tests that compare an article object with what is stored. Its helpers change the
// theme by SQL and log in again, and read rows back past the article object under test.
class ArticleExTest : public ArticleTestBase {
 protected:
  // Replaces all the flags of the theme, not just adds some. The new login follows because the
  // change was made by SQL, behind the manager's back.
  void SetThemeFlags(long flags) {
    Sql(Fmt(u"UPDATE Themes SET Flags=%d WHERE ThemeID=%d", static_cast<int>(flags), static_cast<int>(theme)));
    LoginTo(theme);
  }
  // Reads the stored row by itself, so a value changed in an article object but not yet stored
  // doesn't show here.
  MArticleBinderData Row(long id) {
    MArticleBinderData row;
    MRecordImpl<MArticleBinderData, 0, 1>(m.get()).Read(id, &row);
    return row;
  }
  // Tests a single bit of the theme's dirty mask; other bits may be set without affecting the
  // answer.
  bool ThemeSyncNeed() {
    return (Count(Fmt(u"SELECT Dirty FROM Themes WHERE ThemeID=%d", static_cast<int>(theme))) & tdySyncNeed) != 0;
  }
  // Clears the whole mask. Call it right before the store under test, since earlier stores may
  // have left the mark.
  void ClearThemeDirty() {
    Sql(Fmt(u"UPDATE Themes SET Dirty=0 WHERE ThemeID=%d", static_cast<int>(theme)));
    LoginTo(theme);
  }
};

TEST_F(ArticleExTest, ANewItemOfAPassingOnThemeWaitsForFilingAndIsGroupSharedWhenDropped) {
  SetThemeFlags(gfInherit);
  // Declared outside the block because the row is looked at again after the article object is
  // gone.
  long id = 0;
  {
    MArticleEx task(m.get());
    task.ArtType = artTask;
    task.SetTitleUser(u"Call \u201cAnn\u201d");
    task.Update();
    id = task.ArtID;
    EXPECT_EQ(task.ArtTitle.Get(), CString(u"Call \"Ann\"")) << "typographic quotes become plain";
    EXPECT_TRUE(task.IsAutoShareNewUnfiled());
    EXPECT_EQ(Row(id).ArtShareState, shrNotPublished) << "the decision waits";
  }
  // The end of the block destroyed the article, and that is what shared it: no call in between
  // did. The user gets all rights, the theme's group reading and referencing.
  const MArticleBinderData row = Row(id);
  EXPECT_EQ(row.ArtShareState, shrPublished);
  EXPECT_EQ(row.ArtShareType, shrGroup);
  EXPECT_EQ(PermissionOf(id, me), prmAll);
  EXPECT_EQ(PermissionOf(id, group), prmRead | prmReference);

  // An item already shared gets read and reference for the theme's role.
  MArticleEx shared(m.get());
  // The sharing is applied by an explicit call here instead of by the destructor. The call also
  // clears the waiting flag, so nothing is left to do when the object goes.
  shared.ArtType = artTask;
  shared.Update();
  MArticleBase(m.get(), shared.ArtID).GrantPermission(other, prmRead);
  shared.ArtShareType = shrGroup;
  shared.ApplyAutoShareNewUnfiled();
  EXPECT_FALSE(shared.IsAutoShareNewUnfiled());
  EXPECT_EQ(PermissionOf(shared.ArtID, group), prmRead | prmReference);
  EXPECT_EQ(Row(shared.ArtID).ArtShareState, shrPublished);

  // Without automatic sharing nothing waits.
  MArticleEx quiet(m.get());
  // This store differs from the first one in its argument alone, which keeps the waiting flag from
  // being set.
  quiet.Update2(autNoAutoSharing);
  EXPECT_FALSE(quiet.IsAutoShareNewUnfiled());
}

TEST_F(ArticleExTest, SentMailsAndInternalMessagesAreNeverSharedUnfiled) {
  SetThemeFlags(gfInherit);
  struct Case {
    long type;
    const char16_t* reference;
  };
  // The mail is told as a sent one by its reference "send"; the internal message needs no
  // reference, its type is enough.
  for (const Case& c : {Case{artEmail, u"send"}, Case{artVOX, u""}}) {
    long id = 0;
    {
      MArticleEx a(m.get());
      a.ArtType = static_cast<LONG>(c.type);
      a.SetArtRef(c.reference);
      a.Update();
      // The flag is forced on after storing, so the refusal has to come when the object is
      // dropped, not merely from a flag that was never set.
      a.SetAutoShareNewUnfiled(true);
      id = a.ArtID;
    }
    EXPECT_EQ(Row(id).ArtShareState, shrNotPublished) << c.type;
    // Not even a row for the creator may be written.
    EXPECT_EQ(Count(Fmt(u"SELECT Count(*) FROM Permission WHERE ArtID=%d", static_cast<int>(id))), 0);
  }
}

TEST_F(ArticleExTest, AMobilityThemePublishesNewItemsAtOnce) {
  SetThemeFlags(gfMobilityThemeType);
  MArticleEx a(m.get());
  a.ArtType = artContact;
  a.Update();
  // The object is still alive here: the store itself published the article, and no sharing is left
  // waiting for its end.
  EXPECT_EQ(a.ArtShareState, shrPublished);
  EXPECT_EQ(a.GetSharedType(), shrMobility);
  EXPECT_EQ(PermissionOf(a.ArtID, me), prmAll);
  EXPECT_FALSE(a.IsAutoShareNewUnfiled());

  // With both flags set, the business flag wins and the new item stays unpublished after its
  // store.
  SetThemeFlags(gfMobilityThemeType | gfBusinessThemeType);
  MArticleEx business(m.get());
  business.Update();
  EXPECT_EQ(business.ArtShareState, shrNotPublished) << "business themes are no mobility themes";
}

TEST_F(ArticleExTest, ExplicitSharingOfAShortcutAndToEveryone) {
  MArticleEx shortcut(m.get());
  shortcut.ArtType = artThemeShortcut;
  shortcut.PutValue(propShortcutGuid, CString(u"{00000000-0000-0000-0000-0000000000AA}"));
  shortcut.Update2(autNoAutoSharing);
  // The article is stored without sharing first, so the rights checked next come from this call.
  // For a shortcut the full rights go to ROLE_AUTOGROOM, while the user gets just prmAllShortCut.
  shortcut.AutoShareNewItem(shrMobility);
  EXPECT_EQ(PermissionOf(shortcut.ArtID, ROLE_AUTOGROOM), prmAll);
  EXPECT_EQ(PermissionOf(shortcut.ArtID, me), prmAllShortCut);
  EXPECT_EQ(Row(shortcut.ArtID).ArtShareState, shrPublished);

  MArticleEx global(m.get());
  global.Update2(autNoAutoSharing);
  global.AutoShareNewItem(shrGlobal);
  EXPECT_EQ(PermissionOf(global.ArtID, ROLE_EVERYONE), prmRead | prmReference);
  EXPECT_EQ(Row(global.ArtID).ArtShareType, shrGlobal);
  // A repeated call must leave the number of rows at two, or each sharing would add to the
  // permissions.
  global.AutoShareNewItem(shrGlobal);
  EXPECT_EQ(Count(Fmt(u"SELECT Count(*) FROM Permission WHERE ArtID=%d", static_cast<int>(global.ArtID))), 2)
      << "sharing again writes the same rows";
}

TEST_F(ArticleExTest, StoringMarksTheThemeForSyncOnlyForChangesToSend) {
  MArticleEx a(m.get());
  a.Update2(autNoAutoSharing);
  EXPECT_FALSE(ThemeSyncNeed()) << "unpublished";

  // Publishing is what makes changes worth sending. The record's mask is then reduced to the
  // mobility bit and the theme cleared, so that the next store is judged by the mobility value
  // alone.
  a.ArtShareState = shrPublished;
  SetDirty(a.ArtID, entArticle, mdMobilProps);
  ClearThemeDirty();
  a.PutValue(0x20006, 1);
  a.Update();
  EXPECT_FALSE(ThemeSyncNeed()) << "a change of mobility values only";

  // The title is an ordinary change of the same published article, so this time the store marks
  // the theme.
  a.SetTitleUser(u"Changed");
  a.Update();
  EXPECT_TRUE(ThemeSyncNeed());

  // A document ordered for download, with a clean record.
  ClearThemeDirty();
  MArticleEx doc(m.get());
  doc.ArtType = artDocument;
  doc.ArtShareState = shrPublished;
  doc.SetLinkUser(CString::FromUtf8(MakeFile("d.txt", "d")));
  doc.Update2(autNoAutoSharing);
  // Both records of the document are made clean, the article's and the document's. A leftover mark
  // on either could set the theme's mark and hide what the order does.
  SetDirty(doc.ArtID, entArticle, 0);
  SetDirty(doc.ArtID, entDocument, 0);
  ClearThemeDirty();
  // A fresh object starts from the stored state, and storing it unchanged must leave the theme
  // alone. Ordering the document is then the one difference before the second store.
  MArticleEx reread(m.get(), doc.ArtID);
  reread.Update();
  EXPECT_FALSE(ThemeSyncNeed());
  reread.GetDocInfo()->SetOrdered(true);
  reread.Update();
  EXPECT_TRUE(ThemeSyncNeed());
}

TEST_F(ArticleExTest, AnEmptyLinkPublishesAnOnHoldDocumentAndDropsItsPendingTransfer) {
  MArticleEx doc(m.get());
  doc.ArtType = artDocument;
  doc.ArtShareState = shrOnHold;
  doc.SetLinkUser(CString::FromUtf8(MakeFile("a.txt", "a")));
  EXPECT_EQ(doc.ArtShareState, shrOnHold) << "a link changes only the link";
  doc.Update2(autNoAutoSharing);
  ASSERT_NE(Dirty(doc.ArtID, entDocument), -99);
  // Clearing the link does more than setting one: it publishes the document held back and asks for
  // a new calculation of its sharing. The pending mark of the document record is cleared in the
  // database without an Update.
  doc.SetLinkUser(CString());
  EXPECT_EQ(doc.ArtShareState, shrPublished);
  EXPECT_TRUE(doc.IsShareRecalcPending());
  EXPECT_EQ(Dirty(doc.ArtID, entDocument), 0) << "written at once";
  EXPECT_TRUE(doc.GetDocLink().IsEmpty());
}

TEST_F(ArticleExTest, MovingALinkWritesTheDocumentRecordAtOnce) {
  MArticleEx doc(m.get());
  doc.ArtType = artDocument;
  doc.SetLinkUser(CString::FromUtf8(MakeFile("old.txt", "a")));
  doc.Update2(autNoAutoSharing);
  const CString moved = CString::FromUtf8(MakeFile("new.txt", "a"));
  // No Update follows, so the fresh article below can know the new path only if MoveLink stored
  // it. The link is the full path, while the document record holds the file name relative, as
  // ".\new.txt".
  doc.MoveLink(moved);
  MArticleEx reread(m.get(), doc.ArtID);
  EXPECT_EQ(reread.GetDocLink(), moved);
  EXPECT_EQ(reread.GetDocInfo()->GetFileName(), CString(u".\\new.txt"));
}

TEST_F(ArticleExTest, ReadersOfNamedPropertiesTopicsTitlesAndPermissions) {
  MArticleEx a(m.get());
  a.SetNamedProps(u"alpha ");
  // The values are joined as they stand, with their own trailing blanks. Value 36 is left out, so
  // the reading ends after 35 and "delta" in 37 is not reached.
  a.PutValue(35, CString(u"beta "));
  a.PutValue(37, CString(u"delta"));
  EXPECT_EQ(a.GetNamedProps(), CString(u"alpha beta ")) << "up to the first empty one";
  EXPECT_FALSE(a.IsDiscTopic());
  a.PutValue(0x10015, 1);
  EXPECT_TRUE(a.IsDiscTopic());
  a.Update2(autNoAutoSharing);

  MArticleEx withheld(m.get());
  withheld.SetTitleUser(u"Secret");
  withheld.Update2(autNoAutoSharing);
  // A withheld article shows a text from the string resources instead of its title. An article
  // whose title is simply empty still gives an empty one.
  withheld.Mutilate(false);
  EXPECT_EQ(withheld.GetTitleUser(), CString(CStringResource(2224)));
  EXPECT_EQ(a.GetTitleUser(), CString());

  // With 0 the question is about the logged-in user. Another role gets nothing, because the
  // article was never published.
  EXPECT_EQ(a.GetUserPermission(0), prmAll);
  EXPECT_EQ(a.GetUserPermission(other), prmEmpty) << "an unpublished article is the user's own";

  MThemeExPtr t = a.GetThemeEx();
  EXPECT_EQ(t->GetThemeID(), theme);
  MModInfoExPtr info = a.GetModifyInfo();
  ASSERT_NE(info.get(), nullptr);
  EXPECT_EQ(info->GetCreator(), me);
  // An article never stored has no modification record; the result is a null pointer, which
  // callers must check.
  EXPECT_EQ(MArticleEx(m.get()).GetModifyInfo().get(), nullptr);

  MCategoryColPtr categories = a.GetCategories(ctyGeneric);
  // The assignment is found right after Add, with no Update of the article. For category 2, never
  // assigned, the reader returns false.
  categories->Add(1);
  MModInfoEx assignment(m.get());
  EXPECT_TRUE(a.GetCategoryAssMI(1, assignment));
  EXPECT_FALSE(a.GetCategoryAssMI(2, assignment));

  // The query is set up with the article as both parent and holder; it is not run here.
  CQueryPtr relations = a.GetRelations(queryAll);
  EXPECT_EQ(relations->GetParentID(), a.ArtID);
  EXPECT_EQ(relations->GetQueryHolder(), a.ArtID);
  EXPECT_EQ(relations->GetArtType(), queryAll);

  MPermissionColPtr permissions = a.GetPermissions();
  EXPECT_EQ(permissions->GetArtID(), a.ArtID);
  // After the permission collection is handed out, the article counts as needing its sharing
  // calculated again. Rights can be changed through that collection without the article taking
  // part.
  EXPECT_TRUE(a.IsShareRecalcPending());
}

TEST_F(ArticleExTest, AReadOnlyDatabaseGrantsReadingOnly) {
  MArticleEx a(m.get());
  a.Update2(autNoAutoSharing);
  const long id = a.ArtID;
  // The article had to be stored while the database was writable. The first manager logs out
  // before the file's mode changes and a second manager opens it.
  m->Logout(true);
  std::filesystem::permissions(m.path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  MManager readOnly;
  readOnly.Open(CString::FromUtf8(m.path));
  // Stops the test if the database opened writable after all, since the check of the rights would
  // then say nothing.
  ASSERT_TRUE(readOnly.IsReadOnly());
  readOnly.Login(theme, false);
  MArticleEx reread(&readOnly, id);
  // The same user has all rights to an own unpublished article in a writable database; here just
  // reading is left.
  EXPECT_EQ(reread.GetUserPermission(0), prmRead);
  readOnly.Logout(true);
}

TEST_F(ArticleExTest, PermissionShortcuts) {
  MArticleEx a(m.get());
  a.ArtShareState = shrPublished;
  a.Update2(autNoAutoSharing);
  // The article is given to another creator, so the user's rights are not those of an owner.
  SetCreator(a.ArtID, other);
  a.GrantPermission(me, prmRead | prmWrite);
  EXPECT_EQ(PermissionOf(a.ArtID, me), prmRead | prmWrite);
  // Takes away the named rights and keeps the rest: read and write less write leaves read, and the
  // row stays.
  a.RemovePermission(me, prmWrite);
  EXPECT_EQ(PermissionOf(a.ArtID, me), prmRead);
  // The row's id is fetched while the row exists, because its synchronisation record is looked up
  // by it after the removal. Marking that record as synchronised first is what makes the removal
  // leave a deletion behind.
  const long permId = Count(Fmt(u"SELECT PermID FROM Permission WHERE ArtID=%d", static_cast<int>(a.ArtID)));
  MarkSynced(permId, entPermission);
  a.RemovePermission(me, prmRead);
  EXPECT_EQ(PermissionOf(a.ArtID, me), -1) << "no right left: the row goes";
  EXPECT_EQ(Dirty(permId, entPermission), -1) << "its synchronised record stays as a deletion";

  a.GrantPermission(other, prmRead);
  // Needs no list of rights: the role's row goes whole.
  a.RemoveFullPermission(other);
  EXPECT_EQ(PermissionOf(a.ArtID, other), -1);
}

TEST_F(ArticleExTest, CopiedPermissionsKeepTheSupervisorsOwnRowsInABusinessTheme) {
  MArticleEx source(m.get());
  source.ArtShareState = shrPublished;
  source.Update2(autNoAutoSharing);
  const long supervisor = AddRole(theme, u"Supervisor", false, group);
  // A role of the same name in another theme. The exclusion below must hit the supervisor of the
  // current theme, not this one.
  AddRole(AddTheme(u"Elsewhere", stGlobal, 0), u"Supervisor", false);
  MArticleBase(m.get(), source.ArtID).GrantPermission(other, prmRead | prmWrite);
  MArticleBase(m.get(), source.ArtID).GrantPermission(supervisor, prmAll);

  MArticleEx target(m.get());
  target.Update2(autNoAutoSharing);
  // The mask is applied to each source row: read and write for the one role and all rights for the
  // supervisor both shrink to read. The theme is no business theme yet, so the supervisor's row is
  // copied like the other.
  EXPECT_TRUE(target.CopyPermissions(source.ArtID, acpCopy, prmRead, fcnAll));
  EXPECT_EQ(PermissionOf(target.ArtID, other), prmRead) << "masked";
  EXPECT_EQ(PermissionOf(target.ArtID, supervisor), prmRead);

  SetThemeFlags(gfBusinessThemeType);
  MArticleEx business(m.get());
  business.Update2(autNoAutoSharing);
  // The mask lets all rights through, so a missing supervisor row comes from the business theme
  // and not from masking. The copying also stores the article as published, without an Update.
  EXPECT_TRUE(business.CopyPermissions(source.ArtID, acpMerge, prmAll, fcnAll));
  EXPECT_EQ(PermissionOf(business.ArtID, other), prmRead | prmWrite);
  EXPECT_EQ(PermissionOf(business.ArtID, supervisor), -1) << "the supervisor is excluded";
  EXPECT_EQ(Row(business.ArtID).ArtShareState, shrPublished);

  // Turns the same theme into a local one. The copying is then refused by its return value, not by
  // an error.
  Sql(Fmt(u"UPDATE Themes SET Type=%d WHERE ThemeID=%d", static_cast<int>(stLocal), static_cast<int>(theme)));
  LoginTo(theme);
  EXPECT_FALSE(business.CopyPermissions(source.ArtID, acpCopy, prmAll, fcnAll)) << "a local theme shares nothing";
}

TEST_F(ArticleExTest, CopiesCarryRowAndValues) {
  MArticleEx a(m.get());
  a.SetTitleUser(u"Source");
  a.PutValue(0x10, 5);
  // The source was never stored, so the copy takes title and values from the object in memory.
  // Storing the copy writes the values along with its row.
  MArticleEx copy(m.get(), a);
  EXPECT_EQ(copy.ArtTitle.Get(), CString(u"Source"));
  EXPECT_EQ(copy.GetValueL(0x10, 0), 5);
  copy.Update2(autNoAutoSharing);
  EXPECT_EQ(MArticleEx(m.get(), copy.ArtID).GetValueL(0x10, 0), 5);
  // Reading an id without a row raises no error; callers recognise it by an ArtID of 0.
  EXPECT_EQ(MArticleEx(m.get(), 987654).ArtID, 0) << "no such article";
}

TEST_F(ArticleExTest, ARolesContactIsTheMemberArticleItCreated) {
  MArticleEx member(m.get());
  member.ArtType = artMember;
  member.SetTitleUser(u"Other, the person");
  member.Update2(autNoAutoSharing);
  MArticleEx contact(m.get());
  contact.ArtType = artContact;
  contact.Update2(autNoAutoSharing);
  // Both articles were stored by the logged-in user, so the creator is changed afterwards. The
  // role now has two candidates that differ in their type.
  SetCreator(member.ArtID, other);
  SetCreator(contact.ArtID, other);

  MRoleEx role(m.get());
  role.Initialize(other);
  // Left without a data manager on purpose: GetContact must bind it to the role's own, which the
  // check of GetPMan confirms.
  MArticleEx found;
  ASSERT_TRUE(role.GetContact(found));
  EXPECT_EQ(found.ArtID, member.ArtID) << "the member article, not a contact";
  EXPECT_EQ(found.GetPMan(), m.get());
  MArticleExPtr p = role.GetContact();
  ASSERT_NE(p.get(), nullptr);
  EXPECT_EQ(p->ArtTitle.Get(), CString(u"Other, the person"));

  MRoleEx mine(m.get());
  // The user's articles were both handed to the other role, so nothing is found: one form returns
  // false, the other a null pointer.
  mine.Initialize(me);
  EXPECT_FALSE(mine.GetContact(found));
  EXPECT_EQ(mine.GetContact().get(), nullptr);
}

TEST_F(ArticleExTest, TheTextIsGivenAsPlainTextOrAsAListPreview) {
  MArticleEx article(m.get());
  article.ArtType = artTask;
  article.ArtText = u"<html><head><title>Head</title></head><body><p>Line one<br>\r\nLine &amp; two</p></body></html>";
  // The head's title is dropped, "&amp;" becomes "&", and the tag followed by a line break in the
  // source gives one line break, not two.
  EXPECT_EQ(article.GetTextTransformed(tetPlainText), CString(u"Line one\r\nLine & two"));
  EXPECT_EQ(article.GetTextTransformed(tetListPreview), CString(u"Line one\r\nLine & two"));
  // Values outside the two known kinds give an empty text, not an error. The loop variable hides
  // the fixture's role of the same name.
  for (long other : {0L, 3L, -1L})
    EXPECT_EQ(article.GetTextTransformed(static_cast<TextTransforming>(other)), CString()) << other;

  // A preview is short; the plain text is whole.
  article.ArtText = CString(std::u16string(3000, u'x'));
  EXPECT_EQ(article.GetTextTransformed(tetPlainText).GetLength(), 3000);
  // Of the 3000 characters the preview keeps 1025, so a caller can't take it for the whole text.
  EXPECT_EQ(article.GetTextTransformed(tetListPreview).GetLength(), 1025);

  // An e-mail's preview starts at its body: nothing of the head's style shows.
  MArticleEx mail(m.get());
  mail.ArtType = artEmail;
  mail.ArtText = u"<HTML><HEAD><STYLE>p {color: red}</STYLE></HEAD>\r\n<BODY>Dear Ann,<BR>thanks</BODY></HTML>";
  // The tags are in capitals and still recognised, and a break tag alone makes a line break.
  EXPECT_EQ(mail.GetTextTransformed(tetListPreview), CString(u"Dear Ann,\r\nthanks"));
  mail.ArtText = u"no markup at all";
  // Without a body tag to start from, the preview takes the text from its beginning.
  EXPECT_EQ(mail.GetTextTransformed(tetListPreview), CString(u"no markup at all"));
  mail.ArtText = CString();
  EXPECT_EQ(mail.GetTextTransformed(tetPlainText), CString());
}

TEST_F(ArticleExTest, TheDataManagerAsFacadeOnlyWhenItIsOne) {
  MManagerEx facade;
  MArticleEx bound(&facade);
  const MArticleEx& constBound = bound;
  // Both the const and the plain form return the very manager the article was bound to.
  EXPECT_EQ(bound.GetPManEx(), &facade);
  EXPECT_EQ(constBound.GetPManEx(), &facade);

  MArticleEx plain(m.get());
  const MArticleEx& constPlain = plain;
  EXPECT_EQ(DataManErrorOf([&] { plain.GetPManEx(); }), 12046);
  EXPECT_EQ(DataManErrorOf([&] { constPlain.GetPManEx(); }), 12046);
  // An article with no manager at all gives the same error as one with a plain manager, so callers
  // get no null pointer to test for.
  MArticleEx unbound;
  EXPECT_EQ(DataManErrorOf([&] { unbound.GetPManEx(); }), 12046);
}

TEST_F(ArticleExTest, TheShortcutsCollectionIsSetUpForTheArticle) {
  MArticleEx unstored(m.get());
  CSmartCopyCol none(m.get());
  // Without a stored article there is no source to refer to. Both forms raise the error, even when
  // the collection already has its manager.
  EXPECT_EQ(DataManErrorOf([&] { unstored.GetShortcuts(none); }), 12009);
  EXPECT_EQ(DataManErrorOf([&] { unstored.GetShortcuts(); }), 12009);

  const MArticleEx source = MakeArticle(artTask, u"Source");
  // The collection starts without a manager; the call supplies the manager, the source's id and
  // its GUID.
  CSmartCopyCol col;
  source.GetShortcuts(col);
  EXPECT_EQ(col.GetPMan(), m.get());
  EXPECT_EQ(col.GetSourceID(), source.ArtID);
  EXPECT_FALSE(col.GetSourceGUID().IsEmpty());

  CSmartCopyColPtr p = source.GetShortcuts();
  ASSERT_NE(p.get(), nullptr);
  EXPECT_EQ(p->GetSourceGUID(), col.GetSourceGUID());
  MArticleEx copy(m.get());
  // New prepares the copy in memory and the store after it writes the row. The enumeration then
  // uses a newly obtained collection, and the source itself is not among the copies.
  p->New(copy);
  copy.Update2(autNoAutoSharing);
  MArticleEnum copies(m.get());
  source.GetShortcuts()->GetEnumerator(copies);
  ASSERT_EQ(copies.GetItems().size(), 1u);
  EXPECT_EQ(copies.GetItems()[0].ArtID, copy.ArtID);
}

}  // namespace
}  // namespace kel::test
