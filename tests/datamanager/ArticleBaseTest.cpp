// The article base object: values, storing with the right dirty bits, sharing and
// permissions, marks, the full-text index, GUID lists, obsolete copies, withholding
// and deletion with every dependent row (in one transaction).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <map>

#include "Zendex/zddll/zddll.h"
#include "kelmirshare/datamanager/ArticleBase.h"
#include "kelmirshare/datamanager/Category.h"
#include "kelmirshare/datamanager/DocInfo.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/find/GuidBase64.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/StringRes.h"
#include "tests/datamanager/ArticleTestUtil.h"
#include "tests/support/TestSupport.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

class ArticleBaseTest : public ArticleTestBase {
 protected:
  MArticleBase Store(long type, const CString& title, short shareState = 0) {
    return MakeArticle(type, title, shareState);
  }
  // The two ways differ: GrantPermission adds to what the role already holds and reports the
  // outcome, while CreateNewPerm is used when a flow control has to be set, and then the
  // permission asked for is simply handed back. An object that knows just the article's id is
  // enough for both.
  long Grant(long articleId, long role, long permission, long flow = fcnEmpty) {
    MArticleBase a(m.get(), articleId);
    if (flow == fcnEmpty) return a.GrantPermission(role, static_cast<VyxPermissionType>(permission));
    a.CreateNewPerm(role, static_cast<VyxPermissionType>(permission), static_cast<VyxFlowControlType>(flow));
    return permission;
  }
  // The column can be named because in Relation the article stands in ArtID1 or ArtID2, depending
  // on which end it is.
  long Rows(const char16_t* table, long articleId, const char16_t* column = u"ArtID") {
    CString sql;
    sql.Format(u"SELECT Count(*) FROM %s WHERE %s=%d", table, column, static_cast<int>(articleId));
    return Count(sql);
  }
  // A document with a value and another role's permission, filed in a folder.
  struct FiledDocument {
    MArticleBase doc;
    MArticleBase folder;
    std::string file;
    long permission;
    long relation;
  };
  // The document is stored before the rest, since the value, the permission and the relation all
  // need its ArtID. The folder is the first end of the relation and the document the second. The
  // permission's id can be looked up by article alone because just one role has been granted
  // anything.
  FiledDocument StoreFiledDocument() {
    MArticleBase doc = StoreDocument(u"Plan", "plan.txt");
    MArticleBase folder = Store(artFolder, u"Folder");
    doc.PutValue(11, 1);
    doc.UpdateProps();
    doc.GrantPermission(other, prmRead);
    const long permission = Count(Fmt(u"SELECT PermID FROM Permission WHERE ArtID=%d", static_cast<int>(doc.ArtID)));
    const long relation = MArticleBase::CreateRelation(m.get(), folder.ArtID, doc.ArtID, relReferedBy, CString());
    const std::string file = doc.GetDocLink().ToUtf8();
    return {doc, folder, file, permission, relation};
  }
  // A document of the theme whose DocInfo row links a file of the data folder.
  MArticleBase StoreDocument(const CString& title, const std::string& file) {
    // Type, title and link are set before the one store, which gives the document its id and
    // writes its DocInfo row along with the article.
    MArticleBase doc(m.get());
    doc.ArtType = artDocument;
    doc.SetTitle(title);
    doc.SetDocLink(CString::FromUtf8(MakeFile(file, "words of " + file)));
    doc.UpdateModDirtyRules();
    return doc;
  }
};

// A missing date reads as -1 and a missing text as empty, while for longs the caller gives the
// default. Here GetValueB takes 2 as true, unlike the same method of a single value, which wants a
// 1.
TEST_F(ArticleBaseTest, ValuesReadWithTheirDefaultsAndQuickly) {
  MArticleBase a = Store(artTask, u"Plan");
  EXPECT_EQ(a.GetValueD(0x20010), -1.0) << "an absent date";
  EXPECT_EQ(a.GetValue(11), CString());
  EXPECT_EQ(a.GetValueL(11, 7), 7);
  a.PutValue(11, 2);
  EXPECT_TRUE(a.GetValueB(11)) << "any long but 0";
  // The argument's type picks the column: true and 5u are kept as longs (true reads back as 1),
  // the others as text and date.
  a.PutValue(12, true);
  a.PutValue(13, 5u);
  a.PutValue(14, CString(u"text"));
  a.PutValue(15, 40000.5);
  EXPECT_EQ(a.UpdateProps(), mdGlobalProps);

  // A second object with the same id has loaded nothing yet, so these quick reads have to find the
  // values in the database.
  MArticleBase fresh(m.get(), a.ArtID);
  EXPECT_EQ(fresh.GetValueLQuick(12, -1), 1);
  EXPECT_EQ(fresh.GetValueLQuick(99, -1), -1);
  EXPECT_EQ(fresh.GetValueQuick(14), CString(u"text"));
  EXPECT_EQ(fresh.GetValueL(13, 0), 5);
  EXPECT_DOUBLE_EQ(fresh.GetValueD(15), 40000.5);
  // Once loaded, the quick reads answer from memory.
  fresh.PutValue(14, CString(u"changed"));
  EXPECT_EQ(fresh.GetValueQuick(14), CString(u"changed"));
}

// The first store takes the logged-in theme in place of the 9999 set by hand, assigns the id,
// writes the value put before there was an id, and adds the tracking record with the user as
// creator.
TEST_F(ArticleBaseTest, ANewArticleGetsTheThemeAnIdAndATrackingRecordAndUnchangedStoresWriteNothing) {
  MArticleBase a(m.get());
  a.ArtTheme = 9999;
  a.ArtType = artContact;
  a.SetTitle(u"Ann");
  a.PutValue(5, CString(u"ann@example.org"));
  a.UpdateModDirtyRules();
  ASSERT_GT(a.ArtID, 0);
  EXPECT_EQ(a.ArtTheme, theme);
  // A new record has every dirty bit set: -1 is all ones, so a test for any one group succeeds.
  EXPECT_EQ(Dirty(a.ArtID), -1);
  EXPECT_EQ(Count(Fmt(u"SELECT ModCreator FROM ModInfo WHERE ModType=1 AND ModEntType=1 AND ModEntID=%d",
                      static_cast<int>(a.ArtID))),
            me);
  EXPECT_EQ(Count(Fmt(u"SELECT Count(*) FROM ArtPropertyValue WHERE ArtID=%d AND PropID=5", static_cast<int>(a.ArtID))),
            1);

  // Clearing the bits first makes a later change visible; a record still at -1 would look the same
  // whether or not the second store touched it.
  SetDirty(a.ArtID, entArticle, 0);
  // A column the comparison leaves out shows whether the row was written again.
  Sql(Fmt(u"UPDATE Article SET ArtMasterLocation=0 WHERE ArtID=%d", static_cast<int>(a.ArtID)));
  a.UpdateModDirtyRules();
  EXPECT_EQ(Dirty(a.ArtID), 0) << "nothing changed";
  EXPECT_EQ(Count(Fmt(u"SELECT ArtMasterLocation FROM Article WHERE ArtID=%d", static_cast<int>(a.ArtID))), 0)
      << "an unchanged row is not written";
}

// The hidden state, the share state and local properties leave the dirty bits at 0, yet the row
// itself must still be written, as the last comparisons show. Where two kinds of change meet in
// one store their bits are joined.
TEST_F(ArticleBaseTest, DirtyBitsNameWhatChanged) {
  struct Case {
    const char* name;
    void (*change)(MArticleBase&);
    long dirty;
  };
  const Case cases[] = {
      {"hidden state only", [](MArticleBase& a) { a.SetHidden(hdnHidden); }, 0},
      {"share state only", [](MArticleBase& a) { a.ArtShareState = shrOnHold; }, 0},
      {"title", [](MArticleBase& a) { a.SetTitle(u"New title"); }, mdArticle},
      {"text", [](MArticleBase& a) { a.SetText(u"body"); }, mdArticle},
      {"global property", [](MArticleBase& a) { a.PutValue(11, 3); }, mdGlobalProps},
      {"mobility property", [](MArticleBase& a) { a.PutValue(0x20006, 1); }, mdMobilProps},
      {"master transfer", [](MArticleBase& a) { a.PutValue(0x10012, 1); }, mdOrigTransfer},
      {"local property", [](MArticleBase& a) { a.PutValue(0x10016, CString(u"x")); }, 0},
      {"title and property", [](MArticleBase& a) { a.SetTitle(u"Both"); a.PutValue(11, 4); }, mdArticle | mdGlobalProps},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MArticleBase a = Store(artTask, u"Plan");
    // A newly stored article stands at -1, which would hide the bit the case adds.
    SetDirty(a.ArtID, entArticle, 0);
    MArticleBase loaded(m.get(), a.ArtID);
    // The stored row is read in first, so the case's change is the one difference the store can
    // find. The extra parentheses keep the macro from splitting the template arguments at their
    // commas.
    ASSERT_TRUE((MRecordImpl<MArticleBinderData, 0, 1>(m.get()).Read(a.ArtID, &loaded)));
    c.change(loaded);
    loaded.UpdateModDirtyRules();
    EXPECT_EQ(Dirty(a.ArtID), c.dirty);
    MArticleBinderData stored;
    ASSERT_TRUE((MRecordImpl<MArticleBinderData, 0, 1>(m.get()).Read(a.ArtID, &stored)));
    EXPECT_EQ(stored.ArtHidden, loaded.ArtHidden);
    EXPECT_EQ(stored.ArtShareState, loaded.ArtShareState);
    EXPECT_EQ(stored.ArtTitle.Get(), loaded.ArtTitle.Get());
  }
}

// An unpublished article is private whatever its rows say. Once published, everyone with read
// makes it global, another role with read makes it a group, and the own role alone makes it
// mobility. A row for everyone without read and the automatic role are passed over, so the
// automatic role alone still gives private. The order of the rows has no influence: everyone comes
// last in the global case.
TEST_F(ArticleBaseTest, ShareTypeComesFromTheReadableRows) {
  struct Row {
    long role;
    long permission;
  };
  struct Case {
    const char* name;
    short state;
    std::vector<Row> rows;
    short type;
  };
  const std::vector<Case> cases = {
      {"unpublished", 0, {{ROLE_EVERYONE, prmRead}}, shrPrivate},
      {"no rows", 1, {}, shrPrivate},
      {"everyone without read, another role with read", 1, {{ROLE_EVERYONE, prmEmpty}, {other, prmRead}}, shrGroup},
      {"everyone reads, whatever else", 1, {{other, prmRead}, {me, prmAll}, {ROLE_EVERYONE, prmRead}}, shrGlobal},
      {"only the own role", 1, {{me, prmAll}}, shrMobility},
      {"own role and another", 1, {{me, prmAll}, {other, prmRead}}, shrGroup},
      {"the automatic role does not count", 1, {{ROLE_AUTOGROOM, prmAll}}, shrPrivate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MArticleBase a = Store(artDocument, u"Doc", c.state);
    for (const Row& r : c.rows) {
      // The rows are written directly and not through GrantPermission, so the case decides exactly
      // what is stored, including a row that permits nothing. The row must be tied to its article
      // and role before it is written.
      MPermissionEx p(m.get());
      p.Initialize(m.get(), a.ArtID);
      p.InitRole(r.role, static_cast<VyxPermissionType>(r.permission));
      p.Update();
    }
    a.SetShareType();
    EXPECT_EQ(a.ArtShareType, c.type);
  }
}

// Role 0 means something different in each call: GetPermission takes it as the current user,
// GrantPermission refuses it, and RemovePermission takes away the rows of every role.
TEST_F(ArticleBaseTest, PermissionsOfCreatorsShortcutsAndGrants) {
  MArticleBase mine = Store(artTask, u"Mine", shrPublished);
  // The creator has full permission without a Permission row.
  EXPECT_EQ(mine.GetPermission(0), prmAll);
  EXPECT_EQ(mine.GetFlowControl(0), fcnEmpty);

  MArticleBase shortcut(m.get());
  shortcut.ArtType = artThemeShortcut;
  shortcut.ArtShareState = shrPublished;
  shortcut.PutValue(propShortcutGuid, CString(u"{00000000-0000-0000-0000-000000000001}"));
  shortcut.UpdateModDirtyRules();
  // A shortcut gives its creator prmAllShortCut and not the prmAll of an ordinary article.
  EXPECT_TRUE(shortcut.IsShortCut());
  EXPECT_EQ(shortcut.GetPermission(me), prmAllShortCut);

  MArticleBase theirs = Store(artTask, u"Theirs", shrPublished);
  SetCreator(theirs.ArtID, other);
  EXPECT_EQ(theirs.GetPermission(0), prmEmpty);
  // The result is what the role holds afterwards, or prmEmpty if the call added nothing. Read and
  // then write therefore gives both, kept in one row, as the count below confirms.
  EXPECT_EQ(theirs.GrantPermission(me, prmRead), prmRead);
  EXPECT_EQ(theirs.GrantPermission(me, prmRead), prmEmpty) << "already held";
  EXPECT_EQ(theirs.GrantPermission(me, prmWrite), prmRead | prmWrite);
  EXPECT_EQ(theirs.GrantPermission(0, prmWrite), prmEmpty) << "no role";
  // A grant only notes that the share state has to be worked out again; the object's next store
  // does it.
  EXPECT_TRUE(theirs.IsShareRecalcPending());
  EXPECT_EQ(theirs.GetPermission(0), prmRead | prmWrite);
  EXPECT_EQ(Rows(u"Permission", theirs.ArtID), 1);
  const long permId = Count(Fmt(u"SELECT PermID FROM Permission WHERE ArtID=%d", static_cast<int>(theirs.ArtID)));
  EXPECT_EQ(Dirty(permId, entPermission), -1);

  // The role passed in is the one left out. After the next grant the answer contains prmRead too,
  // although just prmDelete was asked for.
  EXPECT_EQ(theirs.GetOthersPermission(me), prmEmpty);
  theirs.GrantPermission(other, prmDelete);
  EXPECT_EQ(theirs.GetOthersPermission(me), prmRead | prmDelete);

  theirs.RemovePermission(0);
  EXPECT_EQ(Rows(u"Permission", theirs.ArtID), 0);
  EXPECT_EQ(TrackingRows(permId, entPermission), 0) << "never synchronised: no deletion record";
}

// Goes through the recalculation in the order a user would cause it. With no other reader the
// article stays unpublished and nothing is handed over; write permission for another role
// publishes it and sets the transfer value. An article on hold stays on hold even when others may
// read it.
TEST_F(ArticleBaseTest, RecalculatedShareStatePublishesAndHandsTheMasterCopyOver) {
  MArticleBase a = Store(artDocument, u"Doc");
  a.SetLocaluserML();
  a.RecalcShareState();
  EXPECT_EQ(a.ArtShareState, shrNotPublished) << "nobody else may read it";
  EXPECT_EQ(a.GetValueL(propOrigTransfer, 0), 0);

  a.GrantPermission(other, prmWrite);
  a.RecalcShareState();
  EXPECT_EQ(a.ArtShareState, shrPublished);
  EXPECT_EQ(a.GetValueL(propOrigTransfer, 0), 1) << "others may write: the master copy goes to the server";
  // RecalcShareState settles the state; the share type and the pending mark are brought up to date
  // when the article is stored.
  a.UpdateModDirtyRules();
  EXPECT_EQ(a.ArtShareType, shrGroup) << "the pending recalculation ran";
  EXPECT_FALSE(a.IsShareRecalcPending());

  MArticleBase held = Store(artDocument, u"Held", shrOnHold);
  held.GrantPermission(other, prmRead);
  held.RecalcShareState();
  EXPECT_EQ(held.ArtShareState, shrOnHold);
}

// Once the master copy has gone to the server, the local file of a shared document is
// made read-only, and writable again while the user holds the master copy; a file the
// user linked from outside the theme's data folder is the user's own and keeps its
// rights either way.
TEST_F(ArticleBaseTest, OnlyFilesInTheDataFolderFollowTheMasterCopysRights) {
  const std::string outside = NewTempDir("own") + "/mine.txt";
  WriteFile(outside, "my own words");
  struct Case {
    const char* name;
    std::string file;
    bool readOnlyAfterHandOver;
  } cases[] = {
      {"a file of the data folder", MakeFile("kept.txt", "kept words"), true},
      {"the user's own file elsewhere", outside, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MArticleBase doc(m.get());
    doc.ArtType = artDocument;
    doc.SetTitle(u"Doc");
    doc.SetDocLink(CString::FromUtf8(c.file));
    doc.SetLocaluserML();
    doc.UpdateModDirtyRules();
    doc.GrantPermission(other, prmWrite);
    doc.RecalcShareState();
    // Without the hand-over neither file would become read-only, and the check on the user's own
    // file would pass for the wrong reason.
    ASSERT_EQ(doc.GetValueL(propOrigTransfer, 0), 1) << "the master copy goes to the server";
    doc.SetFileReadOnlyFlag();
    EXPECT_EQ(CFile(CString::FromUtf8(c.file)).IsReadOnly(), c.readOnlyAfterHandOver);
    // The flag follows the state held in the object, with no store in between, and the second call
    // has to take the protection off again.
    doc.ArtShareState = shrOnHold;
    doc.SetFileReadOnlyFlag();
    EXPECT_FALSE(CFile(CString::FromUtf8(c.file)).IsReadOnly()) << "held back: the user's to edit";
  }
}

TEST_F(ArticleBaseTest, ReadMarkFollowsTheUnreadValueWhenAReceiptIsAsked) {
  MArticleBase a = Store(artComment, u"Note", shrPublished);
  // The user must be a reader and not the creator, and must hold a permission that asks for a
  // receipt. The creator is therefore changed before the grant.
  SetCreator(a.ArtID, other);
  Grant(a.ArtID, me, prmRead, fcnReceipt);
  EXPECT_FALSE(a.IsModInfoSet(modifyRead));
  // The theme's own dirty state is cleared and stored, so the sync need seen below can only come
  // from what follows.
  m->GetCurrentTheme()->SetDirty(tdyEmpty);
  m->GetCurrentTheme()->StoreDirty();
  a.PutValue(propUnread, 0);
  a.UpdateModDirtyRules();
  EXPECT_TRUE(a.IsModInfoSet(modifyRead));
  EXPECT_TRUE(m->GetCurrentTheme()->IsDirty(tdySyncNeed)) << "a mark is sent with the next sync";

  a.PutValue(propUnread, 1);
  a.UpdateModDirtyRules();
  EXPECT_FALSE(a.IsModInfoSet(modifyRead));
  EXPECT_EQ(Count(Fmt(u"SELECT Count(*) FROM ModInfo WHERE ModType=4 AND ModEntID=%d", static_cast<int>(a.ArtID))), 0)
      << "a mark never synchronised goes away";

  // Once ModSync holds a date the server knows the mark, so taking it back must leave the row with
  // ModDelete set. IsModInfoSet has to look at that column too, as a row still exists while the
  // mark counts as unset.
  a.SetModInfo(modifyRead, true);
  Sql(Fmt(u"UPDATE ModInfo SET ModSync=39239 WHERE ModType=4 AND ModEntID=%d", static_cast<int>(a.ArtID)));
  a.SetModInfo(modifyRead, false);
  EXPECT_FALSE(a.IsModInfoSet(modifyRead));
  EXPECT_EQ(Count(Fmt(u"SELECT Count(*) FROM ModInfo WHERE ModType=4 AND ModDelete IS NOT NULL AND ModEntID=%d",
                      static_cast<int>(a.ArtID))),
            1)
      << "a synchronised mark stays as a deletion";
}

// The share state is taken from the object, unsaved as it is here, but the dirty bits from the
// tracking record, which the helper changes without the object knowing. Mobility values alone do
// not ask for a sync. A permission has a tracking record of its own, so the last case is true
// although the article's bits are 0.
TEST_F(ArticleBaseTest, SyncNeedOfPublishedArticlesWithUnsentChanges) {
  MArticleBase a = Store(artTask, u"Plan");
  EXPECT_FALSE(a.SyncNeed()) << "unpublished";
  a.ArtShareState = shrPublished;
  EXPECT_TRUE(a.SyncNeed()) << "a new tracking record";
  SetDirty(a.ArtID, entArticle, mdMobilProps);
  EXPECT_FALSE(a.SyncNeed()) << "mobility values only";
  SetDirty(a.ArtID, entArticle, 0);
  EXPECT_FALSE(a.SyncNeed());
  a.GrantPermission(other, prmRead);
  EXPECT_TRUE(a.SyncNeed()) << "a permission not sent yet";
}

TEST_F(ArticleBaseTest, GuidListsConvertBetweenTheirForms) {
  const CString g1 = u"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}";
  const CString g2 = u"{11111111-2222-3333-4444-555555555555}";
  // The list is joined by a bare comma and comes back with a comma and a space.
  CString list = GuidStringToBase64(g1) + u"," + GuidStringToBase64(g2);
  MArticleBase::mpBase64GuidsToStr(list);
  EXPECT_EQ(list, g1 + u", " + g2);
  CString braced = g1;
  MArticleBase::mpBase64GuidsToStr(braced);
  EXPECT_EQ(braced, g1) << "a text that begins with { stays";

  GUID guid;
  MArticleBase::GetGuid(GuidStringToBase64(g2), guid);
  EXPECT_EQ(StringFromGuid(guid), g2);
  // Four base64 letters make three bytes. The variable still holds the GUID from the call before,
  // so the result also shows that it is reset and not left as it was.
  MArticleBase::GetGuid(u"AAAA", guid);
  EXPECT_EQ(guid, GUID{}) << "fewer than 16 bytes";

  // The result follows the order of the list, not of the map. The id 8, which is not in the map,
  // and 9, whose GUID is empty, are left out without leaving an empty place; the stray spaces do
  // not matter.
  const std::map<long, CString> guids = {{5, g1}, {7, g2}, {9, CString()}};
  EXPECT_EQ(MArticleBase::mpGuidsFromIds(guids, u"7, 5,8 ,9"), g2 + u", " + g1);
  const std::map<CString, long> ids = {{g1, 5}, {g2, 7}};
  EXPECT_EQ(MArticleBase::mpIdsFromGuids(ids, g2 + u" , " + g1 + u",{nothing}"), CString(u"7, 5"));
}

// One article can have several entries, told apart by the second part of the key: 0 for the
// document's file, 1 for the article and 2 for its named properties. Removing the article has to
// take them all, which is why both of its words are searched again afterwards.
TEST_F(ArticleBaseTest, TheFullTextIndexHoldsTheArticleUntilItIsRemoved) {
  MArticleBase a = Store(artTask, u"Quarterly zeppelin review");
  a.PutValue(propNamedProps, CString(u"marmalade"));
  a.UpdateProps();
  MArticleBase doc = StoreDocument(u"Report", "report.txt");
  a.BuildSearchIndex();
  doc.BuildSearchIndex();
  EXPECT_GT(a.GetValueD(propLastIndexed), 40000.0);
  // The indexer is closed before the queries below open the index in the theme's system directory.
  m->GetCurrentTheme()->CloseZDIndexer();

  const CString sys = m->GetCurrentTheme()->GetThemeSysDir();
  const CString config = MakeDataPath();
  auto hits = [&](const char16_t* word) {
    ZendexQuery query(sys.GetString(), config.GetString());
    std::vector<CString> ids;
    // The keys are compared as whole lists, so a hit in some other article or a different order
    // fails as well.
    if (query.Find(word, SEARCHTYPE_BOTH))
      for (int i = 0; i < query.GetHitCount(); ++i) ids.push_back(CString(query.GetDocID(i)));
    return ids;
  };
  EXPECT_EQ(hits(u"zeppelin"), std::vector<CString>{SearchIndexKey(a.ArtID, 1)});
  EXPECT_EQ(hits(u"marmalade"), (std::vector<CString>{SearchIndexKey(a.ArtID, 1), SearchIndexKey(a.ArtID, 2)}))
      << "the named properties, also part of the article's XML";
  EXPECT_EQ(hits(u"words"), std::vector<CString>{SearchIndexKey(doc.ArtID, 0)}) << "the document's file";

  a.RemoveSearchIndex();
  EXPECT_TRUE(hits(u"zeppelin").empty());
  EXPECT_TRUE(hits(u"marmalade").empty());

  // Without a theme removing does nothing, while building raises an error. An article that was
  // never stored raises one even when removing, so the missing id is noticed before the missing
  // theme.
  m->Logout(false);
  a.RemoveSearchIndex();  // nothing to do without a theme
  EXPECT_EQ(DataManErrorOf([&] { a.BuildSearchIndex(); }), 12009);
  MArticleBase unstored(m.get());
  EXPECT_EQ(DataManErrorOf([&] { unstored.RemoveSearchIndex(); }), 12009);
}

TEST_F(ArticleBaseTest, AnObsoleteCopyTakesTheFileAndIsFiledUnderTheDocument) {
  MArticleBase doc = StoreDocument(u"Plan", "plan.txt");
  // The article starts on hold with the master copy here, so the published state and the transfer
  // value checked at the end must come from MakeObsolete.
  doc.ArtShareState = shrOnHold;
  doc.SetLocaluserML();
  doc.UpdateModDirtyRules();
  const CString oldLink = doc.GetDocLink();
  const long copyId = doc.MakeObsolete();
  ASSERT_GT(copyId, doc.ArtID);

  MArticleBase copy(m.get(), copyId);
  // The constructor is given just the id; the row has to be read before the title can be compared.
  ASSERT_TRUE((MRecordImpl<MArticleBinderData, 0, 1>(m.get()).Read(copyId, &copy)));
  EXPECT_EQ(copy.ArtTitle.Get(), CString(CStringResource(12700)) + u"Plan");
  EXPECT_EQ(Dirty(copyId), -1);
  EXPECT_GT(copy.GetValueD(propLastUsed), 40000.0);
  const CString copyLink = copy.GetDocLink();
  EXPECT_NE(copyLink, oldLink);
  EXPECT_TRUE(CFile(copyLink).IsFileExists());
  EXPECT_FALSE(CFile(oldLink).IsFileExists()) << "the file moved";
  // The document is the first end of the relation and the copy the second.
  EXPECT_EQ(Count(Fmt(u"SELECT Count(*) FROM Relation WHERE ArtID1=%d AND ArtID2=%d AND RelType=2",
                      static_cast<int>(doc.ArtID), static_cast<int>(copyId))),
            1);

  // A new object is used so that the file name and the upload mark come from the database and not
  // from what the first one still holds.
  MArticleBase reread(m.get(), doc.ArtID);
  EXPECT_TRUE(reread.GetDocInfo()->GetFileName().IsEmpty());
  EXPECT_FALSE(reread.GetDocInfo()->IsUpload());
  EXPECT_EQ(doc.ArtShareState, shrPublished);
  EXPECT_EQ(reread.GetValueL(propOrigTransfer, 0), 1);
  EXPECT_EQ(DataManErrorOf([&] { MArticleBase(m.get()).MakeObsolete(); }), 12009);
}

// ---------------------------------------------------------------------------
// Deletion.

TEST_F(ArticleBaseTest, DeletingRemovesEveryDependentRow) {
  FiledDocument filedDoc = StoreFiledDocument();
  MArticleBase& doc = filedDoc.doc;
  MArticleBase& folder = filedDoc.folder;
  const std::string file = filedDoc.file;
  const long permId = filedDoc.permission;
  const long filed = filedDoc.relation;
  // The document is the second end of the filing and the first end of this relation, so the
  // deletion has to look at both columns.
  const long version = MArticleBase::CreateRelation(m.get(), doc.ArtID, folder.ArtID, relObsoletedBy, CString());
  // Synchronised relations are the ones that could leave a deletion record. Marking them makes the
  // later zero counts mean that none was asked for, not that none was due.
  MarkSynced(filed, entRelation);
  MarkSynced(version, entRelation);
  MCategoryCol categories;
  categories.Initialize(m.get(), doc.ArtID);
  categories.Add(1);  // a built-in category
  // The ids of the dependent rows are kept now, because after the deletion they can no longer be
  // found through the article.
  const long assignment = Count(Fmt(u"SELECT CatAssID FROM CatAssign WHERE ArtID=%d", static_cast<int>(doc.ArtID)));
  ASSERT_GT(assignment, 0);
  doc.SetModInfo(modifyRead, true);

  // The third argument asks for deletion records, here none; the fourth lets the document's file
  // go too.
  MArticleBase::DeleteArticle(doc.ArtID, m.get(), false, true);
  for (const char16_t* table : {u"Article", u"ArtPropertyValue", u"DocInfo", u"Permission", u"CatAssign"})
    EXPECT_EQ(Rows(table, doc.ArtID), 0) << CString(table).ToUtf8();
  EXPECT_EQ(Count(Fmt(u"SELECT Count(*) FROM Relation WHERE ArtID1=%d OR ArtID2=%d", static_cast<int>(doc.ArtID),
                      static_cast<int>(doc.ArtID))),
            0);
  EXPECT_EQ(TrackingRows(doc.ArtID, entArticle), 0) << "no record and no marks are left";
  EXPECT_EQ(TrackingRows(permId, entPermission), 0);
  EXPECT_EQ(TrackingRows(assignment, entCatAssignment), 0);
  EXPECT_EQ(TrackingRows(filed, entRelation), 0) << "without records asked for";
  EXPECT_EQ(TrackingRows(version, entRelation), 0);
  EXPECT_FALSE(std::filesystem::exists(file)) << "the file went to the trash";
  EXPECT_EQ(Rows(u"Article", folder.ArtID), 1);
}

// A record is left when three things come together: records are asked for, the row was
// synchronised, and the relation is not a version relation. Each of the three relations differs in
// one of these points, and just the first one keeps its tracking row, with ModDelete set and all
// dirty bits on.
TEST_F(ArticleBaseTest, DeletionRecordsAreKeptForSynchronisedRowsOnlyWhenAsked) {
  MArticleBase a = Store(artTask, u"Task");
  MArticleBase folder = Store(artFolder, u"Folder");
  const long filed = MArticleBase::CreateRelation(m.get(), folder.ArtID, a.ArtID, relReferedBy, CString());
  const long version = MArticleBase::CreateRelation(m.get(), a.ArtID, folder.ArtID, relObsoletedBy, CString());
  const long unsynced = MArticleBase::CreateRelation(m.get(), folder.ArtID, a.ArtID, relSMS, CString());
  MarkSynced(filed, entRelation);
  MarkSynced(version, entRelation);
  a.DeleteArt(true, false, false);
  EXPECT_EQ(Rows(u"Article", a.ArtID), 0);
  EXPECT_EQ(Dirty(filed, entRelation), -1) << "kept as a deletion record";
  EXPECT_EQ(Count(Fmt(u"SELECT Count(*) FROM ModInfo WHERE ModEntType=2 AND ModDelete IS NOT NULL AND ModEntID=%d",
                      filed)),
            1);
  EXPECT_EQ(TrackingRows(version, entRelation), 0) << "version relations never leave one";
  EXPECT_EQ(TrackingRows(unsynced, entRelation), 0) << "the server never saw it";
}

// Withholding needs an article that is published, readable by others and already synchronised, and
// a caller who asks for records. The row then stays as a shell: the title moves to the reference,
// the values and the document record go, and users see a fixed text as the title.
TEST_F(ArticleBaseTest, ASharedSynchronisedArticleIsWithheldInsteadOfDeleted) {
  MArticleBase doc = StoreDocument(u"Secret plan", "secret.txt");
  const std::string file = doc.GetDocLink().ToUtf8();
  doc.PutValue(11, 5);
  doc.UpdateProps();
  doc.GrantPermission(other, prmRead);
  doc.ArtShareState = shrPublished;
  doc.UpdateModDirtyRules();
  MarkSynced(doc.ArtID, entArticle);
  // The bits are cleared so that the -1 found afterwards is the work of the withholding, which has
  // to be sent.
  SetDirty(doc.ArtID, entArticle, 0);

  MArticleBase::DeleteArticle(doc.ArtID, m.get(), true, false);
  MArticleBase after(m.get(), doc.ArtID);
  ASSERT_TRUE((MRecordImpl<MArticleBinderData, 0, 1>(m.get()).Read(doc.ArtID, &after)));
  EXPECT_TRUE(after.IsMutilate());
  EXPECT_EQ(after.ArtReference.Get(), CString(u"Secret plan"));
  EXPECT_EQ(after.ArtHidden, hdnDeleted);
  EXPECT_EQ(Dirty(doc.ArtID), -1);
  EXPECT_EQ(Rows(u"ArtPropertyValue", doc.ArtID), 0);
  EXPECT_EQ(Rows(u"DocInfo", doc.ArtID), 0);
  EXPECT_EQ(Rows(u"Permission", doc.ArtID), 1) << "permissions stay";
  EXPECT_TRUE(std::filesystem::exists(file)) << "the file stays when not asked to go";
  EXPECT_EQ(after.GetTitleUser(), CString(CStringResource(2224)));

  // Asked without records, the same article is deleted with all its tracking rows.
  MArticleBase::DeleteArticle(doc.ArtID, m.get(), false, false);
  EXPECT_EQ(Rows(u"Article", doc.ArtID), 0);
  EXPECT_EQ(TrackingRows(doc.ArtID, entArticle), 0);
}

// With read permission only, the article is not deleted: it is hidden, and a value records that
// the permission was missing. In a business theme the same call raises an error that names the
// article, and the row stays.
TEST_F(ArticleBaseTest, WithoutDeletePermissionTheArticleIsHiddenOrRefusedInABusinessTheme) {
  MArticleBase theirs = Store(artTask, u"Theirs", shrPublished);
  SetCreator(theirs.ArtID, other);
  theirs.GrantPermission(me, prmRead);
  MArticleBase::DeleteArticle(theirs.ArtID, m.get(), true, false);
  MArticleBase after(m.get(), theirs.ArtID);
  ASSERT_TRUE((MRecordImpl<MArticleBinderData, 0, 1>(m.get()).Read(theirs.ArtID, &after)));
  EXPECT_EQ(after.ArtHidden, hdnHidden);
  EXPECT_EQ(after.GetValueL(propDeletedNoPerm, 0), 1);

  Sql(Fmt(u"UPDATE Themes SET Flags=%d WHERE ThemeID=%d", static_cast<int>(gfBusinessThemeType), static_cast<int>(theme)));
  // The flag was written straight to the table, so the theme is opened again for it to take
  // effect.
  LoginTo(theme);
  CString text;
  EXPECT_EQ(DataManErrorOf([&] { MArticleBase::DeleteArticle(theirs.ArtID, m.get(), true, false); }, &text), 12040);
  EXPECT_GE(text.Find(u"Theirs"), 0);
  EXPECT_EQ(Rows(u"Article", theirs.ArtID), 1);
}

TEST_F(ArticleBaseTest, CommentsAndAttachmentsFiledOnlyHereGoWithTheArticle) {
  MArticleBase mail = Store(artEmail, u"Mail");
  MArticleBase comment = Store(artComment, u"Only here");
  MArticleBase shared = Store(artComment, u"Also elsewhere");
  MArticleBase elsewhere = Store(artTask, u"Elsewhere");
  MArticleBase attachment = StoreDocument(u"Attachment", "attached.txt");
  const std::string attachedFile = attachment.GetDocLink().ToUtf8();
  // This value marks the document as an attachment; its file then goes although the call below
  // does not ask for files to be deleted.
  attachment.PutValue(propAttachment, 1);
  attachment.UpdateProps();
  for (long child : {comment.ArtID, shared.ArtID, attachment.ArtID})
    MArticleBase::CreateRelation(m.get(), mail.ArtID, child, relReferedBy, CString());
  // The second filing is what saves this comment: a child goes with the mail only if no other
  // article refers to it.
  MArticleBase::CreateRelation(m.get(), elsewhere.ArtID, shared.ArtID, relReferedBy, CString());

  MArticleBase::DeleteArticle(mail.ArtID, m.get(), false, false);
  EXPECT_EQ(Rows(u"Article", mail.ArtID), 0);
  EXPECT_EQ(Rows(u"Article", comment.ArtID), 0);
  EXPECT_EQ(Rows(u"Article", attachment.ArtID), 0);
  EXPECT_FALSE(std::filesystem::exists(attachedFile)) << "an attachment's file always goes";
  EXPECT_EQ(Rows(u"Article", shared.ArtID), 1) << "filed elsewhere too";
  EXPECT_EQ(Rows(u"Article", elsewhere.ArtID), 1);

  MArticleBase member = Store(artMember, u"A member");
  MArticleBase::DeleteArticle(member.ArtID, m.get(), false, false);
  EXPECT_EQ(Rows(u"Article", member.ArtID), 1) << "members go only when withheld";
  // An id of 0 and an id without a row are passed over without an error.
  MArticleBase::DeleteArticle(0, m.get(), false, false);
  MArticleBase::DeleteArticle(987654, m.get(), false, false);
}

TEST_F(ArticleBaseTest, AFailedDeletionLeavesEveryRowInPlace) {
  FiledDocument filed = StoreFiledDocument();
  MArticleBase& doc = filed.doc;
  const std::string file = filed.file;
  // ModInfo is counted as a whole, since the tracking rows of the permission and the relation
  // carry their own ids and not the article's.
  auto counts = [&] {
    std::vector<long> n;
    for (const char16_t* table : {u"Article", u"ArtPropertyValue", u"DocInfo", u"Permission"})
      n.push_back(Rows(table, doc.ArtID));
    n.push_back(Rows(u"Relation", doc.ArtID, u"ArtID2"));
    n.push_back(Count(u"SELECT Count(*) FROM ModInfo"));
    return n;
  };
  const std::vector<long> before = counts();

  // The last step, the Article row itself, fails.
  sqlite3* db = m.Dao().Handle();
  // The trigger lets every earlier delete succeed and then stops the last one, so unchanged counts
  // mean that the whole transaction was rolled back. The file cannot be brought back that way, so
  // it must not be moved before the rows are gone.
  ASSERT_EQ(sqlite3_exec(db, "CREATE TRIGGER refuse BEFORE DELETE ON Article BEGIN SELECT RAISE(ABORT, 'refused'); END",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  EXPECT_NE(DataManErrorOf([&] { MArticleBase::DeleteArticle(doc.ArtID, m.get(), false, true); }), 0);
  EXPECT_EQ(counts(), before) << "no half-deleted article";
  EXPECT_TRUE(std::filesystem::exists(file)) << "the file stays with its rows";

  ASSERT_EQ(sqlite3_exec(db, "DROP TRIGGER refuse", nullptr, nullptr, nullptr), SQLITE_OK);
  // The same call succeeds once the trigger is gone, so the failed attempt left neither an open
  // transaction nor a lock behind.
  MArticleBase::DeleteArticle(doc.ArtID, m.get(), false, true);
  EXPECT_EQ(Rows(u"Article", doc.ArtID), 0);
}

// The later the failing table comes, the more has to be undone: when DocInfo refuses, the article,
// its value and its change record have already been inserted.
TEST_F(ArticleBaseTest, ANewArticleIsStoredWholeOrNotAtAll) {
  const char* tables[] = {"Article", "ArtPropertyValue", "ModInfo", "DocInfo"};
  auto counts = [&] {
    std::vector<long> n;
    for (const char* table : tables) n.push_back(Count(CString(u"SELECT Count(*) FROM ") + CString(table)));
    return n;
  };
  // Each step of the creation fails in turn: the row, its value, its change record,
  // its document record.
  for (const char* failing : tables) {
    SCOPED_TRACE(failing);
    const std::vector<long> before = counts();
    MArticleBase doc(m.get());
    doc.ArtType = artDocument;
    doc.SetTitle(u"Plan");
    doc.PutValue(5, CString(u"plan@example.org"));
    // Every round uses its own file, as the document of the round before has been stored with its
    // own by then.
    doc.SetDocLink(CString::FromUtf8(MakeFile(std::string("plan-") + failing + ".txt", "plan")));
    Trigger((std::string("CREATE TRIGGER refuse BEFORE INSERT ON ") + failing +
             " BEGIN SELECT RAISE(ABORT, 'refused'); END").c_str());
    EXPECT_NE(DataManErrorOf([&] { doc.UpdateModDirtyRules(); }), 0);
    EXPECT_EQ(counts(), before) << "nothing of the article is stored";
    // The id given during the attempt must be taken back; with an id left in place the object
    // would pass for an article that is already stored.
    EXPECT_EQ(doc.ArtID, 0) << "the object is still a new article";
    Trigger("DROP TRIGGER refuse");

    // Stored again, all of it is there.
    doc.UpdateModDirtyRules();
    ASSERT_GT(doc.ArtID, 0);
    EXPECT_EQ(Rows(u"Article", doc.ArtID), 1);
    EXPECT_EQ(Count(Fmt(u"SELECT Count(*) FROM ArtPropertyValue WHERE ArtID=%d AND PropID=5",
                        static_cast<int>(doc.ArtID))),
              1);
    EXPECT_EQ(Rows(u"DocInfo", doc.ArtID), 1);
    EXPECT_EQ(Count(Fmt(u"SELECT ModCreator FROM ModInfo WHERE ModType=1 AND ModEntType=1 AND ModEntID=%d",
                        static_cast<int>(doc.ArtID))),
              me);
  }
}

// ---------------------------------------------------------------------------
// Conversions for copies.

TEST_F(ArticleBaseTest, AMessageCopiedAsACommentNamesSenderAndRecipients) {
  MArticleBase message = Store(artVOX, u"Lunch?", shrPublished);
  // Two roles may read the message, but just the named one appears as a recipient in the expected
  // title; everyone is left out.
  message.GrantPermission(other, prmRead);
  message.GrantPermission(ROLE_EVERYONE, prmRead);
  MArticleBase copy(m.get());
  copy.Import(message);
  // Import comes first and brings the title over; the conversion then puts sender and recipients
  // in front of it. The original is passed as well, since the unstored copy has no permissions to
  // name recipients from. Types other than messages, such as the task below, keep type and title.
  ConvertMessageToComment(copy, message);
  EXPECT_EQ(copy.ArtType, artComment);
  CString expected;
  expected.Format(CStringResArray(2089)[2].GetString(), u"Me", u"Other");
  EXPECT_EQ(copy.ArtTitle.Get(), expected + u"Lunch?");

  MArticleBase task = Store(artTask, u"Task");
  MArticleBase taskCopy(m.get());
  taskCopy.Import(task);
  ConvertMessageToComment(taskCopy, task);
  EXPECT_EQ(taskCopy.ArtType, artTask);
  EXPECT_EQ(taskCopy.ArtTitle.Get(), CString(u"Task"));
}

// To be listed, a related article must be a contact and the relation must carry the text
// Participant: the task fails the first condition and Carl the second. The name already in the
// event's value comes first and is kept, although nothing was imported into the copy, so it is
// taken from the event itself.
TEST_F(ArticleBaseTest, AnEventCopyListsItsParticipantContacts) {
  MArticleBase event = Store(artEvent, u"Meeting");
  event.PutValue(propParticipants, CString(u"Bob"));
  event.UpdateProps();
  MArticleBase ann = Store(artContact, u"Ann");
  MArticleBase task = Store(artTask, u"Not a person");
  MArticleBase carl = Store(artContact, u"Carl");
  MArticleBase::CreateRelation(m.get(), event.ArtID, ann.ArtID, relReferedBy, u"Participant");
  MArticleBase::CreateRelation(m.get(), event.ArtID, task.ArtID, relReferedBy, u"Participant");
  MArticleBase::CreateRelation(m.get(), event.ArtID, carl.ArtID, relReferedBy, CString());
  MArticleBase copy(m.get());
  copy.ArtType = artEvent;
  ConvertEventParticipants(copy, event);
  EXPECT_EQ(copy.GetValue(propParticipants), CString(u"Bob, Ann"));
}

}  // namespace
}  // namespace kel::test
