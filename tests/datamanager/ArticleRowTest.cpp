// The article row: defaults, limits, the withheld form, the row rules (hidden state,
// auto-sharing kinds, import, change test), the query values a binder carries, and
// rows of Article and Relation written and read back.
#include <gtest/gtest.h>

#include "kelmirshare/datamanager/Article.h"
#include "kelmirshare/datamanager/RecordImpl.h"
#include "kelmirshare/find/QuerySql.h"
#include "kelmirshare/foundation/StringRes.h"
#include "tests/datamanager/DataManTestUtil.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// The master location, sharing and hidden state stay at the binder's defaults, so a row built here
// differs from a new binder only in type, title and reference.
MArticleBinder Row(long type, const CString& title = u"Plan", const CString& reference = CString()) {
  MArticleBinder row;
  row.SetType(type);
  row.SetTitle(title);
  row.SetArtRef(reference);
  return row;
}

TEST(ArticleRow, ANewBinderIsAnEmptyDocumentHeldByTheServer) {
  MArticleBinder row;
  EXPECT_EQ(row.ArtID, 0);
  EXPECT_EQ(row.GetType(), artDocument);
  EXPECT_EQ(row.GetMasterLoc(), mlcServer);
  EXPECT_EQ(row.GetSharedState(), 0);
  EXPECT_EQ(row.GetSharedType(), 0);
  EXPECT_EQ(row.GetHidden(), 0);
  EXPECT_EQ(row.GetTheme(), 0);
  EXPECT_TRUE(row.GetTitle().IsEmpty());
  EXPECT_TRUE(row.GetText().IsEmpty());
  EXPECT_TRUE(row.GetArtRef().IsEmpty());
  EXPECT_EQ(row.GetExpiry(), 0.0);
  EXPECT_EQ(CString(MArticleBinder::GetTableName()), CString(u"Article"));
  // Compared as addresses, because the bind pointer must be the binder's own data; with a copy,
  // values bound through it would not reach the getters.
  EXPECT_EQ(row.GetBindData(), static_cast<void*>(&row.GetData()));

  row.InitLocalNew();
  EXPECT_TRUE(row.IsLocaluserML());
  // The same binder is initialised again, so these checks also show that each call replaces the
  // type left by the one before: artTask here, then artUndefined rather than a leftover artTask.
  row.InitLocalNew(queryTasks, 7);
  EXPECT_EQ(row.GetType(), artTask);
  EXPECT_EQ(row.GetTheme(), 7);
  EXPECT_EQ(row.GetMasterLoc(), mlcLocalUser);
  row.InitLocalNew(queryAllTypes, 7);
  EXPECT_EQ(row.GetType(), artUndefined) << "only a single kind bit names a type";
}

// The setters cut silently. A title of 300 characters keeps its first 255, and a reference of 256,
// the shortest that is too long, loses one.
TEST(ArticleRow, TitleAndReferenceAreCutTo255CharactersTheTextIsNot) {
  MArticleBinder row;
  row.SetTitle(CString(u't', 300));
  row.SetArtRef(CString(u'r', 256));
  row.SetText(CString(u'x', 100000));
  EXPECT_EQ(row.GetTitle(), CString(u't', 255));
  EXPECT_EQ(row.GetArtRef().GetLength(), 255);
  EXPECT_EQ(row.GetText().GetLength(), 100000);
}

TEST(ArticleRow, AWithheldArticleKeepsItsTitleAsReferenceAndShowsString2224) {
  MArticleBinder row = Row(artDocument);
  row.SetText(u"x");
  EXPECT_FALSE(row.IsMutilate());
  EXPECT_EQ(row.GetTitleUser(), CString(u"Plan"));
  // Mutilate moves "Plan" into the reference, puts the marker "~~~" in the title and empties the
  // text. IsMutilate then goes by the title alone, and GetTitleUser shows the string resource
  // instead of the marker.
  row.Mutilate();
  EXPECT_TRUE(row.IsMutilate());
  EXPECT_EQ(row.GetTitle(), CString(u"~~~"));
  EXPECT_EQ(row.GetArtRef(), CString(u"Plan"));
  EXPECT_TRUE(row.GetText().IsEmpty());
  EXPECT_EQ(row.GetTitleUser(), CString(CStringResource(2224)));
  // Without this check the comparison above would also pass if the string resource were missing
  // and both sides were empty.
  EXPECT_FALSE(row.GetTitleUser().IsEmpty());

  // The trailing space must survive SetTitle and count in the comparison, so the marker is neither
  // trimmed nor matched as a prefix.
  row.SetTitle(u"~~~ ");
  EXPECT_FALSE(row.IsMutilate()) << "only the exact title withholds";
}

TEST(ArticleRow, AWithheldArticleCannotBecomeVisibleHiddenExpiredOrDownloading) {
  struct Case {
    short given;
    short normal, withheld;
  };
  // While withheld, 0, 1, 5 and 7 turn into 2, and 2, 3, 4 and 9 stay. For example, 5 is stored as
  // 5 on a normal row but as 2 on a withheld one. The 9 shows that the rule replaces particular
  // states and does not clamp to a range.
  const Case cases[] = {{0, 0, 2}, {1, 1, 2}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}, {5, 5, 2}, {7, 7, 2}, {9, 9, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    MArticleBinder row = Row(artDocument);
    // The argument is a short, which selects the overload that applies the withheld rule. The
    // enumeration overload, used after the loop, bypasses it.
    row.SetHidden(c.given);
    EXPECT_EQ(row.GetHidden(), c.normal);
    row.Mutilate();
    row.SetHidden(c.given);
    EXPECT_EQ(row.GetHidden(), c.withheld);
  }
  MArticleBinder row = Row(artDocument);
  row.Mutilate();
  row.SetHidden(hdnHidden);
  EXPECT_EQ(row.GetHidden(), hdnHidden) << "the enumeration form stores the state as given";
}

// The three answers are separate: a folder gets false for all of them, artVOX is excluded by both
// of the last two, and an email with the reference "send" only by the last. That reference is
// compared with case, so "Send" behaves like an empty one.
TEST(ArticleRow, AutoSharingKindsByType) {
  struct Case {
    long type;
    const char16_t* reference;
    bool writeType, notShared, notUnfiled;
  };
  const Case cases[] = {
      {artDocument, u"", true, false, false},  {artURL, u"http://x", true, false, false},
      {artEvent, u"", true, false, false},     {artContact, u"", true, false, false},
      {artTask, u"", true, false, false},      {artFolder, u"", false, false, false},
      {artComment, u"", false, false, false},  {artMember, u"", false, false, false},
      {artVOX, u"", false, true, true},        {artEmail, u"send", false, false, true},
      {artEmail, u"Send", false, false, false}, {artEmail, u"", false, false, false},
  };
  for (const Case& c : cases) {
    // The reference is part of the trace because three cases share the type artEmail.
    SCOPED_TRACE(testing::Message() << c.type << " " << CString(c.reference));
    MArticleBinder row = Row(c.type, u"t", c.reference);
    EXPECT_EQ(row.IsAutoSharingWriteType(), c.writeType);
    EXPECT_EQ(row.IsNotAutoSharingType(), c.notShared);
    EXPECT_EQ(row.IsNotAutoSharingUnfiled(), c.notUnfiled);
  }
}

TEST(ArticleRow, NormalisingReplacesTypographicQuotes) {
  MArticleBinder row = Row(artDocument, u"\u201Cq\u201D");
  row.SetText(u"say \u201Chi\u201D");
  // Each call works on its own field, so both are needed. The opening and the closing quote both
  // become the plain double quote.
  row.NormalizeTitle();
  row.NormalizeText();
  EXPECT_EQ(row.GetTitle(), CString(u"\"q\""));
  EXPECT_EQ(row.GetText(), CString(u"say \"hi\""));
}

TEST(ArticleRow, ImportTakesTheContentAndKeepsIdentitySharingAndState) {
  MArticleBinder source = Row(artMember, u"Ann", u"ref");
  source.SetText(u"body");
  source.SetTheme(3);
  source.SetExpiry(45000.5);
  source.SetSharedState(shrPublished);
  source.SetSharedType(shrGlobal);
  source.SetHidden(hdnHidden);

  MArticleBinder fresh;
  // The theme is taken over only because the new row has none: its 0 becomes 3. Sharing, hidden
  // state and master location remain the new binder's defaults, although the source had its
  // sharing and hidden state set.
  fresh.Import(source);
  EXPECT_EQ(fresh.GetType(), artContact) << "a member becomes a contact";
  EXPECT_EQ(fresh.GetTheme(), 3);
  EXPECT_EQ(fresh.GetTitle(), CString(u"Ann"));
  EXPECT_EQ(fresh.GetText(), CString(u"body"));
  EXPECT_EQ(fresh.GetArtRef(), CString(u"ref"));
  EXPECT_EQ(fresh.GetExpiry(), 45000.5);
  EXPECT_EQ(fresh.GetSharedState(), 0);
  EXPECT_EQ(fresh.GetSharedType(), 0);
  EXPECT_EQ(fresh.GetHidden(), 0);
  EXPECT_EQ(fresh.GetMasterLoc(), mlcServer);

  MArticleBinder placed;
  // This row already has an ID and a theme, so Import leaves 12 and 9 alone and does not bring in
  // the source's 3. The type is still replaced, and artTask comes through unchanged, unlike
  // artMember.
  placed.ArtID = 12;
  placed.SetTheme(9);
  source.SetType(artTask);
  placed.Import(source);
  EXPECT_EQ(placed.GetTheme(), 9);
  EXPECT_EQ(placed.GetType(), artTask);
  EXPECT_EQ(placed.ArtID, 12);
}

TEST(ArticleRow, IsDirtyLooksAtTheSynchronisedContentAndTheOrphanMark) {
  const MArticleBinder base = Row(artTask, u"Plan", u"r");
  struct Case {
    const char* what;
    // The lambdas capture nothing, so they convert to plain function pointers and the table needs
    // no std::function.
    void (*change)(MArticleBinder&);
    bool dirty;
  };
  const Case cases[] = {
      {"nothing", [](MArticleBinder&) {}, false},
      {"title", [](MArticleBinder& r) { r.SetTitle(u"plan"); }, true},
      {"text", [](MArticleBinder& r) { r.SetText(u"x"); }, true},
      {"reference", [](MArticleBinder& r) { r.SetArtRef(u"R"); }, true},
      {"type", [](MArticleBinder& r) { r.SetType(artEvent); }, true},
      {"expiry", [](MArticleBinder& r) { r.SetExpiry(40000.0); }, true},
      {"hidden", [](MArticleBinder& r) { r.SetHidden(hdnDeleted); }, false},
      {"share type", [](MArticleBinder& r) { r.SetSharedType(shrGlobal); }, false},
      {"theme", [](MArticleBinder& r) { r.SetTheme(4); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new copy for each case keeps one change from carrying over into the next comparison.
    MArticleBinder other = base;
    c.change(other);
    EXPECT_EQ(base.IsDirty(other), c.dirty);
  }
  MArticleBinder published = base, orphan = base;
  published.SetSharedState(shrPublished);
  orphan.SetSharedState(shrOrphan);
  // The orphan mark counts in one direction only: a published row is dirty against an orphan, but
  // an orphan is not dirty against a published row. The order of the operands therefore matters.
  EXPECT_TRUE(published.IsDirty(orphan));
  EXPECT_FALSE(orphan.IsDirty(orphan));
  EXPECT_FALSE(orphan.IsDirty(published));
}

// A missing number has two forms: 0 when the binder carries no query values at all, and -1 when it
// carries some but not the column asked for. The text is empty in both cases.
TEST(ArticleRow, QueryValuesAreReadByColumnAndMoveWithACopy) {
  MArticleBinder row;
  EXPECT_EQ(row.GetQueryAddValueI(u"Parent"), 0) << "no query values at all";
  EXPECT_TRUE(row.GetQueryAddValue(u"Parent").IsEmpty());
  // One entry holds a number and a text side by side; GetQueryAddValueI reads the first and
  // GetQueryAddValue the second.
  row.GetArtQueryValuesRef()[u"Parent"] = {17, u"seventeen"};
  EXPECT_EQ(row.GetQueryAddValueI(u"Parent"), 17);
  EXPECT_EQ(row.GetQueryAddValue(u"Parent"), CString(u"seventeen"));
  EXPECT_EQ(row.GetQueryAddValueI(u"Other"), -1) << "a column the query did not return";
  EXPECT_TRUE(row.GetQueryAddValue(u"Other").IsEmpty());

  // Copying hands the values over instead of duplicating them, so the source answers 0, not -1: it
  // is back to having none. Code that still needs the values must read them from the newest copy.
  MArticleBinder copy(row);
  EXPECT_EQ(copy.GetQueryAddValueI(u"Parent"), 17);
  EXPECT_EQ(row.GetQueryAddValueI(u"Parent"), 0) << "the source gave its values away";
  MArticleBinder assigned;
  // The target starts with a value of its own to show that assignment replaces the set and does
  // not merge it: "Old" then gives -1, a column not present among the values taken over.
  assigned.GetArtQueryValuesRef()[u"Old"] = {1, u""};
  assigned = copy;
  EXPECT_EQ(assigned.GetQueryAddValueI(u"Old"), -1);
  EXPECT_EQ(assigned.GetQueryAddValueI(u"Parent"), 17);
  EXPECT_EQ(copy.GetQueryAddValueI(u"Parent"), 0);
}

// GoogleTest builds a new fixture object for each test, so each one opens its own manager in SetUp
// and drops it with the fixture.
class ArticleTableTest : public ::testing::Test {
 protected:
  void SetUp() override { m = OpenManager(); }
  Manager m;
};

TEST_F(ArticleTableTest, RowsAreWrittenAndReadWithTheirTypesAndStates) {
  struct Case {
    long type;
    short hidden, state, shareType;
    long master;
    double expiry;
  };
  const Case cases[] = {
      {artDocument, hdnNon, shrNotPublished, shrPrivate, mlcServer, 0.0},
      {artTask, hdnHidden, shrPublished, shrGroup, mlcLocalUser, 45000.25},
      {artEmail, hdnDeleted, shrOnHold, shrGlobal + 256, mlcServer, 0.0},
      {artFolder, hdnVersion, shrOrphan, shrMobility, mlcUndefined, 0.0},
      {artThemeShortcut, hdnDownloading, shrPublished, shrBase, mlcLocalUser, 39239.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    MRecordImpl<MArticleBinder, 0, 1> rec(m.get());
    rec.SetType(c.type);
    // The title holds both kinds of quote, and the text is longer than 65535 characters, so a
    // quoting mistake or a 16-bit length would show when the row is read back.
    rec.SetTitle(u"T\"it'le");
    rec.SetText(CString(u'x', 70000));
    rec.SetArtRef(u"ref");
    rec.SetTheme(5);
    rec.SetHidden(c.hidden);
    rec.SetSharedState(c.state);
    rec.SetSharedType(c.shareType);
    rec.SetMasterLoc(c.master);
    rec.SetExpiry(c.expiry);
    const long id = rec.Update(0);
    // The reads below need a valid ID, so a failed insert ends the whole test here, with the
    // remaining cases.
    ASSERT_GT(id, 0);

    // A second record, loaded by ID, makes the checks see what the table holds and not what the
    // first record still has in memory.
    MRecordImpl<MArticleBinder, 0, 1> back(m.get(), id);
    EXPECT_EQ(back.ArtID, id);
    EXPECT_EQ(back.GetType(), c.type);
    EXPECT_EQ(back.GetTitle(), CString(u"T\"it'le"));
    EXPECT_EQ(back.GetText().GetLength(), 70000);
    EXPECT_EQ(back.GetArtRef(), CString(u"ref"));
    EXPECT_EQ(back.GetTheme(), 5);
    EXPECT_EQ(back.GetHidden(), c.hidden);
    EXPECT_EQ(back.GetSharedState(), c.state);
    EXPECT_EQ(back.GetSharedType(), c.shareType);
    EXPECT_EQ(back.GetMasterLoc(), c.master);
    EXPECT_DOUBLE_EQ(back.GetExpiry(), c.expiry);
    CString sql;
    sql.Format(u"SELECT ArtExpires FROM Article WHERE ArtID=%d", static_cast<int>(id));
    // The getter returns 0.0 for an article without expiry, so only a direct query can tell a
    // stored Null from a stored zero.
    EXPECT_EQ(QueryValue(m.Dao(), sql).IsNull(), c.expiry == 0.0) << "no expiry is stored as Null";
  }
}

TEST_F(ArticleTableTest, AWithheldRowReadsWithTheTitleOfString2224) {
  MRecordImpl<MArticleBinder, 0, 1> rec(m.get());
  rec.SetTitle(u"Secret plan");
  rec.SetText(u"content");
  rec.Mutilate();
  // The order and the cast both matter. Mutilate must come first and the short overload must be
  // chosen for hdnNon to be turned into hdnDeleted, which is what the row holds when read back;
  // the enumeration overload would store hdnNon.
  rec.SetHidden(static_cast<short>(hdnNon));
  const long id = rec.Update(0);

  MRecordImpl<MArticleBinder, 0, 1> back(m.get(), id);
  EXPECT_TRUE(back.IsMutilate());
  EXPECT_EQ(back.GetTitleUser(), CString(CStringResource(2224)));
  EXPECT_EQ(back.GetArtRef(), CString(u"Secret plan"));
  EXPECT_TRUE(back.GetText().IsEmpty());
  EXPECT_EQ(back.GetHidden(), hdnDeleted);
}

TEST_F(ArticleTableTest, RelationRowsLinkTwoArticlesOrMarkATopLevelFolder) {
  MRelationBinder fresh;
  EXPECT_EQ(fresh.GetType(), relReferedBy);
  EXPECT_EQ(fresh.GetArtID(1), 0);
  EXPECT_EQ(fresh.GetArtID(2), 0);

  MRecordImpl<MRelationBinder, 0, 1> root(m.get());
  // A second ID of 0 means there is no second article, and it is written as Null, which the direct
  // query below confirms.
  root.Set(10, 0, relRoot, CString());
  const long rootId = root.Update(0);
  MRecordImpl<MRelationBinder, 0, 1> link(m.get());
  link.Set(10, 11, relReferedBy, u"Participant;1");
  const long linkId = link.Update(0);

  EXPECT_TRUE(QueryValue(m.Dao(), CString(u"SELECT ArtID2 FROM Relation WHERE RelID=") + sitoa(rootId)).IsNull());
  MRecordImpl<MRelationBinder, 0, 1> back(m.get(), linkId);
  EXPECT_EQ(back.GetArtID(1), 10);
  EXPECT_EQ(back.GetArtID(2), 11);
  EXPECT_EQ(back.GetType(), relReferedBy);
  EXPECT_EQ(back.GetRelData(), CString(u"Participant;1"));
  // From here on only the record in memory changes, as no Update follows. Init clears the ID too,
  // so the record no longer refers to the stored row.
  back.ClearRelData();
  back.SetType(relParentOf);
  EXPECT_TRUE(back.GetRelData().IsEmpty());
  back.Init();
  EXPECT_EQ(back.RelID, 0);
  EXPECT_EQ(back.GetType(), relReferedBy);
}

}  // namespace
}  // namespace kel::test
