// The article collection: queries by kinds, parent and stored code, counting, the
// text searches (with user text taken literally in LIKE), filing (one transaction,
// one place for a folder, permissions passed on), unfiling and stored queries.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/DocInfo.h"
#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/find/QueryCodes.h"
#include "kelmirshare/find/StoredQuery.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/dao/JetFunctions.h"
#include "tests/support/TestSupport.h"
#include "tests/datamanager/ArticleTestUtil.h"

namespace kel::test {
namespace {

using namespace QelDataMan;
using Titles = std::vector<std::string>;

// Fixture with shorthand on top of ArticleTestBase: Make stores an article without filing it,
// Folder and File put it in its place, Query and Search return titles. The tests therefore compare
// plain lists of strings instead of ids that depend on the order of creation.
class ArticleColTest : public ArticleTestBase {
 protected:
  MArticleEx Make(long type, const CString& title, short shareState = 0) {
    return MakeArticle(type, title, shareState);
  }
  // A folder needs a place of its own, so it is added through a queryFolders collection at once.
  // Parent 0 puts it at the top, which is stored as a relRoot relation; another parent gives a
  // relParentOf relation.
  MArticleEx Folder(const CString& title, long parent = 0) {
    MArticleEx f = Make(artFolder, title);
    MArticleCol(m.get(), queryFolders, parent).Add(f);
    return f;
  }
  // The article goes in by reference because Add changes the object as well as the database:
  // filing clears its "new and unfiled" flag and may change its share state. Pass queryFolders as
  // kinds to move a folder; the default suits items.
  void File(long parent, MArticleEx& a, long kinds = queryAll) { MArticleCol(m.get(), kinds, parent).Add(a); }

  // Sorts unless told otherwise, so a test that only cares which articles come back does not
  // depend on the query's order. Pass false where the order itself is being tested.
  static Titles TitlesOf(MArticleEnum& e, bool sorted = true) {
    Titles t;
    for (const MArticleEx& a : e.GetItems()) t.push_back(a.ArtTitle.Get().ToUtf8());
    if (sorted) std::sort(t.begin(), t.end());
    return t;
  }
  // Runs the same query twice, once as a count and once as a read. Each Query call in these tests
  // thus also checks that the two agree, including for lists expected to be empty.
  Titles Query(long kinds, long parent, long code = 0, bool sorted = true) {
    MArticleCol col;
    col.Initialize(m.get(), kinds, parent, code);
    MArticleEnumPtr e = col.GetEnumerator();
    EXPECT_EQ(col.GetEnumeratorCount(), e->GetCount()) << "counting agrees with reading";
    return TitlesOf(*e, sorted);
  }
  // Runs Find on a temporary collection, so kinds and parent narrow the search along with the
  // text. The result is sorted by TitlesOf; the order Find gives is not tested here.
  Titles Search(const CString& text, long findType, long kinds = queryAll, long parent = 0) {
    MArticleEnumPtr e = MArticleCol(m.get(), kinds, parent).Find(text, findType);
    return TitlesOf(*e);
  }
};

// ---------------------------------------------------------------------------
// Queries.

TEST_F(ArticleColTest, FoldersAtTheTopAndBelowAndTheContentsOfAFolder) {
  // B is made before A, so a list that came back in order of creation would fail the "by title"
  // check below.
  MArticleEx b = Folder(u"B folder");
  MArticleEx a = Folder(u"A folder");
  MArticleEx sub = Folder(u"Sub", a.ArtID);
  MArticleEx task = Make(artTask, u"A task");
  MArticleEx doc = Make(artDocument, u"A doc");
  File(a.ArtID, task);
  File(a.ArtID, doc);

  EXPECT_EQ(Query(queryFolders, 0, qcdFolder, false), (Titles{"A folder", "B folder"})) << "by title";
  EXPECT_EQ(Query(queryFolders, a.ArtID, qcdFolder), (Titles{"Sub"}));
  // Read unsorted. "A doc" and "A task" come before "Sub" by title, so "Sub" can only be first if
  // folders are placed ahead of items.
  EXPECT_EQ(Query(queryAll, a.ArtID, 0, false).front(), "Sub") << "folders first";
  EXPECT_EQ(Query(queryAll, a.ArtID), (Titles{"A doc", "A task", "Sub"}));
  EXPECT_EQ(Query(queryTasks, a.ArtID), (Titles{"A task"}));
  EXPECT_EQ(Query(queryFolders, a.ArtID), (Titles{"Sub"}));
  EXPECT_EQ(Query(queryRelParentOf, a.ArtID), (Titles{"Sub"}));
  EXPECT_EQ(Query(queryDocuments | queryTasks, 0), (Titles{"A doc", "A task"}));
  // With queryAll, parent 0 stands for the whole theme and not just its top level: A folder, B
  // folder, Sub, the task and the document make five.
  EXPECT_EQ(Query(queryAll, 0).size(), 5u);

  MArticleCol parents(m.get(), queryAll, task.ArtID);
  // Initialize on a collection already built replaces its kinds, parent and code. With qcdParents
  // the id is the article whose parents are wanted, not the folder to look into.
  parents.Initialize(m.get(), queryAll, task.ArtID, qcdParents);
  EXPECT_EQ(TitlesOf(*parents.GetEnumerator()), (Titles{"A folder"}));
  // Kinds 0 is accepted together with qcdParents, whereas below kinds 0 without a code or a parent
  // raises 12014.
  parents.Initialize(m.get(), 0, sub.ArtID, qcdParents);
  EXPECT_EQ(TitlesOf(*parents.GetEnumerator()), (Titles{"A folder"})) << "a folder's parent folder";

  EXPECT_EQ(DataManErrorOf([&] { MArticleCol(m.get(), 0, 0).GetEnumerator(); }), 12014);
  // A parents query needs an article to start from; id 0 raises 12009 when the enumerator is asked
  // for, not earlier in Initialize.
  EXPECT_EQ(DataManErrorOf([&] {
              MArticleCol col;
              col.Initialize(m.get(), queryAll, 0, qcdParents);
              col.GetEnumerator();
            }),
            12009);
}

TEST_F(ArticleColTest, QueriesStayInTheCurrentThemeAndLeaveHiddenArticlesOut) {
  Make(artTask, u"Mine");
  MArticleEx hidden = Make(artTask, u"Hidden");
  hidden.SetHidden(hdnHidden);
  hidden.Update();
  // The article made next belongs to the theme logged in at that moment, so the login has to come
  // before Make.
  const long second = AddTheme(u"Second", stGlobal, 0);
  LoginTo(second);
  Make(artTask, u"Elsewhere");
  EXPECT_EQ(Query(queryTasks, 0), (Titles{"Elsewhere"}));
  LoginTo(theme);
  EXPECT_EQ(Query(queryTasks, 0), (Titles{"Mine"}));
  EXPECT_EQ(Query(queryTasks | queryHidden, 0), (Titles{"Hidden", "Mine"}));
  // Without a current theme the theme condition falls away but the hidden one stays: "Hidden" is
  // still missing from the list.
  m->Logout(false);
  EXPECT_EQ(Query(queryTasks, 0), (Titles{"Elsewhere", "Mine"})) << "all themes without a current one";
}

TEST_F(ArticleColTest, StoredCodesListWhatTheyName) {
  // Each article below carries the trait that one or more codes look for, and the others serve as
  // the counterexamples. Adding an article here can therefore change several expected lists in the
  // table.
  MArticleEx held = Make(artDocument, u"Held", shrOnHold);
  MArticleEx shared = Make(artTask, u"Shared", shrPublished);
  // Shared, Theirs and Master are all stored as shrPublished, but only this one, granted to
  // ROLE_EVERYONE and created by the current user, is expected under qcdPublished.
  shared.GrantPermission(ROLE_EVERYONE, prmRead);
  MArticleEx marked = Make(artTask, u"Marked");
  marked.PutValue(0x20006, 1);
  marked.PutValue(56, 1);
  marked.Update();
  MArticleEx theirs = Make(artTask, u"Theirs", shrPublished);
  // The creator is changed on the stored row, by id, so the article must exist first. It moves
  // "Theirs" out of qcdCreatedByMe and qcdMyShares and into qcdShWithMe.
  SetCreator(theirs.ArtID, other);
  MArticleEx master = Make(artDocument, u"Master", shrPublished);
  // The master location is not part of what a store compares: set as the sync does.
  Sql(Fmt(u"UPDATE Article SET ArtMasterLocation=1 WHERE ArtID=%d", static_cast<int>(master.ArtID)));
  MArticleBase(m.get(), master.ArtID).GrantPermission(other, prmRead | prmWrite);
  MArticleEx folder = Folder(u"Search folder");
  folder.PutValue(propQueryXML, CString(u"<KelmirFind/>"));
  folder.Update();
  MArticleEx linked = Make(artDocument, u"Linked");
  linked.SetLinkUser(CString::FromUtf8(MakeFile("linked.txt", "x")));
  linked.Update();
  MArticleEx unread = Make(artComment, u"Unread");
  // One comment serves two codes: the property puts it in the unread list, SetUsedNow in the
  // recently used one. Both wait for the Update to reach the database.
  unread.PutValue(propUnread, 1);
  unread.SetUsedNow();
  unread.Update();

  struct Case {
    long code;
    long kinds;
    Titles titles;
  };
  // The titles are written in sorted order because Query sorts what it reads. Kinds narrower than
  // queryAll keep a row to one type: with queryTasks, for example, the folder, the documents and
  // the comment cannot appear.
  const std::vector<Case> cases = {
      {qcdOnHold, queryAll, {"Held"}},
      {qcdPublished, queryAll, {"Shared"}},
      {qcdMarked, queryAll, {"Marked"}},
      {qcdDiscTopics, queryAll, {"Marked"}},
      {qcdShWithMe, queryAll, {"Theirs"}},
      {qcdPrivate, queryTasks, {"Marked"}},
      {qcdShWYourself, queryAll, {}},
      {qcdMasterNeedReleaseMobTheme, queryAll, {"Master"}},
      {qcdMasterLocation, queryDocuments, {"Master"}},
      {qcdXMLQueryFolders, queryAll, {"Search folder"}},
      {qcdNotEmptyDocFileName, queryAll, {"Linked"}},
      {qcdUnread, queryAll, {"Unread"}},
      {qcdRecentlyUsed, queryAll, {"Unread"}},
      {qcdEmpty, queryAll, {}},
      {qcdSyncLast, queryAll, {}},  // a theme never synchronised: "Empty"
      {qcdCreatedByMe, queryTasks, {"Marked", "Shared"}},
      {qcdMyShares, queryAll, {"Held", "Master", "Shared"}},
      {qcdNewModiDuringLast, queryTasks, {"Marked", "Shared", "Theirs"}},
      {qcdUnfiled, queryDocuments, {"Held", "Linked", "Master"}},
      {qcdSynchronize, queryTasks, {"Shared", "Theirs"}},
      {qcdOnHoldSyncNeed, queryDocuments, {"Held", "Master"}},
  };
  for (const Case& c : cases) {
    // All rows share one EXPECT line, so the trace is what tells which code failed.
    SCOPED_TRACE(c.code);
    EXPECT_EQ(Query(c.kinds, 0, c.code), c.titles);
  }

  // The folder list with each folder's parent.
  MArticleEx sub = Folder(u"Sub", folder.ArtID);
  MArticleCol withParents;
  withParents.Initialize(m.get(), queryFolders, 0, qcdFoldersWithParent);
  MArticleEnumPtr e = withParents.GetEnumerator();
  // ASSERT and not EXPECT, because the next lines index the first two items. "Search folder" comes
  // before "Sub" by title, so item 0 is the top-level folder with parent 0 and item 1 the one
  // below it.
  ASSERT_EQ(e->GetCount(), 2);
  EXPECT_EQ(e->GetItems()[0].GetQueryAddValueI(u"Parent"), 0);
  EXPECT_EQ(e->GetItems()[1].GetQueryAddValueI(u"Parent"), folder.ArtID);
  EXPECT_EQ(withParents.GetEnumeratorCount(), 2);

  // The participants of an event.
  MArticleEx event = Make(artEvent, u"Meeting");
  MArticleEx ann = Make(artContact, u"Ann");
  MArticleEx bob = Make(artContact, u"Bob");
  MArticleCol participants;
  participants.Initialize(m.get(), queryContacts, event.ArtID, qcdEventParticips);
  // Ann is added through the collection with the participants code, which marks the relation with
  // RelData 'Participant'. Bob is filed under the same event without that code, so he is related
  // to it but must not be listed.
  participants.Add(ann);
  File(event.ArtID, bob, queryContacts);
  EXPECT_EQ(TitlesOf(*participants.GetEnumerator()), (Titles{"Ann"}));
  EXPECT_EQ(Count(Fmt(u"SELECT Count(*) FROM Relation WHERE RelData='Participant' AND ArtID2=%d", ann.ArtID)), 1);
  // The code has no meaning without an event, so parent 0 is refused with 12014 when the list is
  // read.
  participants.Initialize(m.get(), queryContacts, 0, qcdEventParticips);
  EXPECT_EQ(DataManErrorOf([&] { participants.GetEnumerator(); }), 12014);

  // This code takes its theme from the query data and not from the session: it fails with 12014
  // although a theme is logged in, and works once SetTheme names one. qcdMasterNeedReleaseMobTheme
  // in the table above ran without that.
  CVyxQueryData noTheme;
  noTheme.SetCode(qcdMasterNeedRelease);
  EXPECT_EQ(DataManErrorOf([&] { MArticleCol(m.get(), &noTheme).GetEnumerator(); }), 12014);
  noTheme.SetTheme(theme);
  EXPECT_EQ(TitlesOf(*MArticleCol(m.get(), &noTheme).GetEnumerator()), (Titles{"Master"}));
}

// The lists read in title order (the folder list with parents, the business cases)
// come in title order, articles of one title (the comparison ignores case) by id,
// whatever plan the database's statistics lead to: none, true ones, and ones that
// make a kind look as common as any other.
TEST_F(ArticleColTest, ListsInTitleOrderKeepTheirOrderWithAndWithoutStatistics) {
  using Rows = std::vector<std::pair<long, long>>;  // id, parent (0 for the business cases)
  // Made out of title order, with two titles that differ only in case. A comparison by bytes would
  // give Alpha, Gamma, alpha, beta; the expected order is Alpha, alpha, beta, Gamma, the two
  // alphas by id.
  MArticleEx beta = Folder(u"beta");
  MArticleEx upper = Folder(u"Alpha");
  MArticleEx gamma = Folder(u"Gamma", beta.ArtID);
  MArticleEx lower = Folder(u"alpha");
  // "Aardvark" here and "Audit" below would come first in their lists if the condition on hidden
  // articles were lost, so either would show up at once.
  MArticleEx hidden = Folder(u"Aardvark");
  MArticleEx caseB = Make(artBusinessCase, u"Sale");
  MArticleEx caseA = Make(artBusinessCase, u"hiring");
  MArticleEx caseC = Make(artBusinessCase, u"Hiring");
  MArticleEx hiddenCase = Make(artBusinessCase, u"Audit");
  for (long id : {hidden.ArtID, hiddenCase.ArtID})
    Sql(Fmt(u"UPDATE Article SET ArtHidden=1 WHERE ArtID=%d", static_cast<int>(id)));
  // Filler that makes folders and business cases a small part of the tables: 15 tasks and 15
  // contacts, 20 filed in beta and 10 in Gamma. With this much else present, true statistics can
  // lead to another plan than none at all.
  for (int i = 0; i < 30; ++i) {
    MArticleEx item = Make(i % 2 ? artTask : artContact, CString(u"Aa item"));
    File(i % 3 ? beta.ArtID : gamma.ArtID, item);
  }
  // "hiring" was made before "Hiring", so it comes first although the two compare as equal; "Sale"
  // was made before both and still comes last.
  const Rows folders = {{upper.ArtID, 0}, {lower.ArtID, 0}, {beta.ArtID, 0}, {gamma.ArtID, beta.ArtID}};
  const Rows cases = {{caseA.ArtID, 0}, {caseC.ArtID, 0}, {caseB.ArtID, 0}};
  // Keeps the rows in the order they were read, unlike Query, since the order is what is tested.
  // The Parent column is asked for only with the code that adds it.
  auto list = [&](long kinds, long code) {
    MArticleCol col;
    col.Initialize(m.get(), kinds, 0, code);
    MArticleEnumPtr e = col.GetEnumerator();
    EXPECT_EQ(col.GetEnumeratorCount(), e->GetCount());
    Rows rows;
    for (const MArticleEx& a : e->GetItems())
      rows.emplace_back(a.ArtID, code == qcdFoldersWithParent ? a.GetQueryAddValueI(u"Parent") : 0);
    return rows;
  };
  // Takes the same two lists at each stage. The first call must come before the ANALYZE, as SQLite
  // keeps the statistics in the database once they are gathered.
  auto check = [&](const char* stage) {
    SCOPED_TRACE(stage);
    EXPECT_EQ(list(queryFolders, qcdFoldersWithParent), folders);
    EXPECT_EQ(list(queryBusinessCases, 0), cases);
  };
  check("without statistics");
  Trigger("ANALYZE");
  check("with statistics");
  // In sqlite_stat1 the first number is the rows in the index and the second the average rows
  // sharing one value of its first column, so a RelType looks as if it matched 50,000 of 100,000
  // relations. ANALYZE on sqlite_master gathers nothing; it makes SQLite load the edited numbers.
  Trigger("UPDATE sqlite_stat1 SET stat='100000 3' WHERE idx='Article.idxArtType';"
          "UPDATE sqlite_stat1 SET stat='100000 50000' WHERE idx='Relation.RelType';"
          "ANALYZE sqlite_master");
  check("with statistics that make every kind look common");
}

TEST_F(ArticleColTest, TheThemeTopsAndAStoredCodeWithNothingToList) {
  MArticleEx start = Folder(u"Start");
  // A folder can be a theme top in two ways, by a property on the folder itself or by its id in a
  // theme setting. "Plain" has neither and must stay out.
  MArticleEx pinned = Folder(u"Pinned");
  pinned.PutValue(72, 1);
  pinned.Update();
  Folder(u"Plain");
  m->PutThemeSetting(24, start.ArtID);
  EXPECT_EQ(Query(queryAll, 0, qcdThemeTops), (Titles{"Pinned", "Start"}));

  Sql(Fmt(u"UPDATE Themes SET LastSync=39239 WHERE ThemeID=%d", static_cast<int>(theme)));
  // Logs in again after the direct UPDATE, so that the queries below do not rest on theme data
  // read at the earlier login.
  LoginTo(theme);
  // The folders were made long after day 39239, but the query goes by ModSync, and none of them
  // has been synchronised.
  EXPECT_EQ(Query(queryAll, 0, qcdSyncLast), Titles{}) << "nothing synchronised since";
  EXPECT_GE(QueryCodeToSQL(m.get(), qcdSyncLast, queryAll, 0).Find(u"ModSync>=39239.0000000000"), 0)
      << "the date as a number, whatever the locale";
  // A code the engine does not handle gives an empty string and no error, so a caller has to check
  // for that before using the text as SQL.
  EXPECT_EQ(QueryCodeToSQL(m.get(), qcdEveryThing, queryAll, 0), CString()) << "not an engine code";
  m->Logout(false);
  // The last synchronisation belongs to a theme; with no current one there is no date to compare
  // with, and building the SQL raises 12045.
  EXPECT_EQ(DataManErrorOf([&] { QueryCodeToSQL(m.get(), qcdSyncLast, queryAll, 0); }), 12045);
}

TEST_F(ArticleColTest, ArticlesToIndexAgainIncludeDocumentsWhoseFileChanged) {
  MArticleEx task = Make(artTask, u"Task");
  MArticleEx doc = Make(artDocument, u"Doc");
  doc.SetLinkUser(CString::FromUtf8(MakeFile("doc.txt", "first")));
  doc.Update();
  EXPECT_EQ(Query(queryAll, 0, qcdNeedZDRebuild), (Titles{"Doc", "Task"})) << "never indexed";

  task.BuildSearchIndex();
  doc.BuildSearchIndex();
  // Indexed a moment after their last change.
  Sql(u"UPDATE ArtPropertyValue SET PropValueD=PropValueD+0.001 WHERE PropID=65546");
  // Dates are counted in days, so the 0.001 added above puts the index 86 seconds later. Without
  // it, index and last change could fall so close together that the comparison could go either
  // way.
  EXPECT_EQ(Query(queryAll, 0, qcdNeedZDRebuild), Titles{});

  // The document's file changes: its own record moves on, the article's does not.
  Sql(Fmt(u"UPDATE ModInfo SET ModUpdate=ModUpdate+0.01 WHERE ModType=1 AND ModEntType=14 AND ModEntID=%d",
          static_cast<int>(doc.ArtID)));
  // The file's record moved by 0.01 days, about 14 minutes, which is more than the 86 seconds
  // given to the index. The article's own record, of entity type 1, was left alone, so the
  // document is listed because of its file alone.
  EXPECT_EQ(Query(queryAll, 0, qcdNeedZDRebuild), (Titles{"Doc"}));
}

// ---------------------------------------------------------------------------
// The articles changed during the last days (a theme setting, 7 by default): newest
// change first, at most 999, a day counted as DateDiff('d', ...) counts it (the
// midnights passed, on the local clock of the Jet functions). A date in the future
// counts, Null does not, a date another program stored as text is read as a date
// (and, a text, sorts before every number).

constexpr long kSettingNewDays = 36;
// Global because the Jet clock is set as a plain function, which has no fixture to read the time
// from.
double g_pinnedNow = 0;
double PinnedNow() { return g_pinnedNow; }

// Runs the list of recent changes against a fixed clock, so that "today" and the edges of the days
// are the same on whatever date the tests run.
class RecentChangesTest : public ArticleColTest {
 protected:
  void SetUp() override {
    ArticleColTest::SetUp();
    today = dao::OleDateFromParts(2026, 3, 29);  // the night the clocks go forward here
    // Half past two in the afternoon: the time of day must not matter for a count of midnights,
    // and a "now" at midnight would not show whether it does.
    g_pinnedNow = today + 14.5 / 24;
    dao::SetJetClock(PinnedNow);
  }
  void TearDown() override {
    // The clock is shared by the whole process. Left in place, later tests would go on reading the
    // pinned time.
    dao::SetJetClock(nullptr);
    ArticleColTest::TearDown();
  }

  // The change date of the articles' own tracking records, written straight into
  // the file: a number, a text or Null.
  void SetChanged(const std::vector<long>& ids, const dao::Value& date) const {
    // Prepared once and run per id. The ASSERT around it leaves only this helper and not the
    // calling test, and it compiles here because the function returns void.
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(m.Dao().Handle(),
                                 "UPDATE ModInfo SET ModUpdate=?1 WHERE ModType=1 AND ModEntType=1 AND ModEntID=?2",
                                 -1, &s, nullptr),
              SQLITE_OK);
    for (long id : ids) {
      // The value is bound by its own type, because SQLite sorts and compares numbers, texts and
      // Null differently. The text needs SQLITE_TRANSIENT: the UTF-8 string is a temporary that is
      // gone before the statement runs.
      if (date.IsNull())
        sqlite3_bind_null(s, 1);
      else if (date.Type() == dao::VarType::Text)
        sqlite3_bind_text(s, 1, date.Text().ToUtf8().c_str(), -1, SQLITE_TRANSIENT);
      else
        sqlite3_bind_double(s, 1, date.Double());
      sqlite3_bind_int64(s, 2, id);
      EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
      // Exactly one own tracking record must match. An id without such a record would otherwise
      // leave its date as it was, and the test would go wrong much later.
      EXPECT_EQ(sqlite3_changes(m.Dao().Handle()), 1);
      sqlite3_reset(s);
    }
    sqlite3_finalize(s);
  }

  // The list's article ids, in its order.
  std::vector<long> Recent(long kinds = queryAll) {
    MArticleCol col;
    col.Initialize(m.get(), kinds, 0, qcdNewModiDuringLast);
    MArticleEnumPtr e = col.GetEnumerator();
    EXPECT_EQ(col.GetEnumeratorCount(), e->GetCount()) << "counting agrees with reading";
    // Not sorted, since newest first is part of what is tested.
    std::vector<long> ids;
    for (const MArticleEx& a : e->GetItems()) ids.push_back(a.ArtID);
    return ids;
  }

  // Midnight of the pinned day as an OLE date: whole days, with the time as a fraction. So today -
  // 1.5 is noon on 27 March and today + 1.25 is six in the morning on 30 March.
  double today = 0;
};

TEST_F(RecentChangesTest, DaysAreCountedByMidnightsPassedNewestFirst) {
  // In this zone 29 March 2026 has only 23 hours. Counting elapsed hours and dividing by 24 could
  // go wrong at the edges of the days; counting midnights does not.
  const ScopedTimeZone zone("Europe/Berlin");
  const double second = 1.0 / 86400;
  struct Row {
    const char* title;
    dao::Value date;
    // A comment unless stated otherwise, so that a query for tasks sees the three ties alone.
    long type = artComment;
  };
  // An article is listed while its DateDiff to now is less than the setting. With 7 days, 23 March
  // 00:00:00 gives 6 and is in; one second earlier is 22 March, gives 7 and is out. The 1e-10 rows
  // lie about 9 microseconds before a midnight and still count in the day that follows.
  const std::vector<Row> rows = {
      {"now", dao::Value::Date(g_pinnedNow)},
      {"today 00:00:00", dao::Value::Date(today)},
      {"a hair before today", dao::Value::Date(today - 1e-10)},  // DateDiff counts it in today
      {"6 days back 00:00:00", dao::Value::Date(today - 6)},
      {"6 days back 00:00:01", dao::Value::Date(today - 6 + second)},
      {"a hair before 6 days back", dao::Value::Date(today - 6 - 1e-10)},
      {"7 days back 23:59:59", dao::Value::Date(today - 6 - second)},
      {"7 days back noon", dao::Value::Date(today - 6.5)},
      {"tomorrow", dao::Value::Date(today + 1.25)},
      {"next year", dao::Value::Date(today + 365)},
      {"no date", dao::Value::Null()},
      {"text 2 days back", dao::Value::Text(CString(u"2026-03-27 08:00:00"))},
      {"text last month", dao::Value::Text(CString(u"2026-02-27 08:00:00"))},
      {"tie 1", dao::Value::Date(today - 1.5), artTask},
      {"tie 2", dao::Value::Date(today - 1.5), artTask},
      {"tie 3", dao::Value::Date(today - 1.5), artTask},
  };
  std::map<long, std::string> titles;
  for (const Row& r : rows) {
    const MArticleEx a = Make(r.type, CString::FromUtf8(r.title));
    titles[a.ArtID] = r.title;
    // The date is set after Make, because storing the article writes a tracking record of its own.
    SetChanged({a.ArtID}, r.date);
  }
  // Changed today, but the record is the article's file's, not the article's own.
  const MArticleEx file = Make(artDocument, u"file changed");
  Sql(Fmt(u"UPDATE ModInfo SET ModEntType=14 WHERE ModEntID=%d", static_cast<int>(file.ArtID)));
  // Turns ids into titles for readable failures. An article outside the table, such as the one
  // whose file changed, would show as "article" with its number and not as an empty string.
  auto recent = [&](long kinds) {
    std::vector<std::string> out;
    for (long id : Recent(kinds)) out.push_back(titles.count(id) ? titles[id] : "article " + std::to_string(id));
    return out;
  };

  using Titles = std::vector<std::string>;
  // The text date leads although it is two days old, because the order is descending and SQLite
  // ranks texts above numbers. The ties have the same date, so the record made last comes first.
  const Titles week = {"text 2 days back", "next year", "tomorrow", "now", "today 00:00:00", "a hair before today",
                       "tie 3", "tie 2", "tie 1", "6 days back 00:00:01", "6 days back 00:00:00",
                       "a hair before 6 days back"};
  Titles eightDays = week, monthAndADay = week;
  eightDays.insert(eightDays.end(), {"7 days back 23:59:59", "7 days back noon"});
  monthAndADay.insert(monthAndADay.end(), {"7 days back 23:59:59", "7 days back noon"});
  // Goes in second place because two text dates compare as strings, and "2026-03-27" is greater
  // than "2026-02-27".
  monthAndADay.insert(monthAndADay.begin() + 1, "text last month");
  constexpr long kUnset = -99;  // the setting left as the theme has it
  struct Case {
    long days;
    long kinds;
    Titles titles;
  };
  // The edges of the setting: from 27 February to 29 March is 30 midnights, so 30 days leave the
  // older text out and 31 take it in. With 0 only future days pass; with -1 tomorrow, whose
  // difference is -1, drops out as well and next year stays.
  const std::vector<Case> cases = {
      {kUnset, queryAll, week},
      {kUnset, queryTasks, {"tie 3", "tie 2", "tie 1"}},  // equal dates: the later record first
      {7, queryAll, week},
      {8, queryAll, eightDays},
      {30, queryAll, eightDays},
      {31, queryAll, monthAndADay},
      {1, queryAll, {"next year", "tomorrow", "now", "today 00:00:00", "a hair before today"}},
      {0, queryAll, {"next year", "tomorrow"}},
      {-1, queryAll, {"next year"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.days);
    // The setting stays in the theme from one row to the next, so the rows that rely on the
    // default have to come before the first one that sets a value.
    if (c.days != kUnset) m->PutThemeSetting(kSettingNewDays, c.days);
    EXPECT_EQ(recent(c.kinds), c.titles);
  }
}

// The first 999 by change date, newest first, the later record first among equal
// dates, whatever plan the database's statistics lead to: none, true ones, and ones
// taken when the theme had a fifth of its articles.
TEST_F(RecentChangesTest, AtMost999NewestFirstWithAndWithoutStatistics) {
  const MArticleEx first = Make(artTask, u"Bulk");
  const int id = static_cast<int>(first.ArtID);
  // Older than the copies, whose dates run from today back to today - 1.5. The template is thus
  // the last of the 1,201 and falls outside the 999.
  SetChanged({first.ArtID}, dao::Value::Date(today - 2));
  Sql(Fmt(u"UPDATE ModInfo SET ModUpdate=ModUpdate-1000 WHERE ModEntID<>%d", id));  // out of the list
  // 1,200 more, their tracking records made in an order of their own, so that neither
  // order stands in for the other: seven dates, one of them cut by the 999th.
  Trigger(Fmt(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<1200) "
                 u"INSERT INTO Article (ArtTheme, ArtType, ArtTitle, ArtHidden, ArtShareState, ArtShareType) "
                 u"SELECT ArtTheme, ArtType, ArtTitle, ArtHidden, ArtShareState, ArtShareType FROM Article, n "
                 u"WHERE ArtID=%d;"
                 u"INSERT INTO ModInfo (ModThemeID, ModType, ModEntID, ModEntType, ModUpdate) "
                 u"SELECT ArtTheme, 1, ArtID, 1, %d - (ArtID %% 7) * 0.25 FROM Article WHERE ArtID>%d "
                 u"ORDER BY (ArtID * 37) %% 1201;",
                 id, static_cast<int>(today), id).ToUtf8().c_str());
  // The expected list is worked out here from the raw tracking records, apart from the query under
  // test, so a mistake in its ordering cannot repeat itself in the expectation.
  struct Change {
    long modId, artId;
    double date;
  };
  std::vector<Change> changes;
  {
    // Read in a block of its own, so the recordset is gone before the queries and the ANALYZE run
    // on the same connection.
    auto rs = m.Dao().OpenRecordset(
        Fmt(u"SELECT ModID, ModEntID, ModUpdate FROM ModInfo WHERE ModType=1 AND ModEntType=1 AND ModEntID>=%d", id));
    for (; !rs->IsEOF(); rs->MoveNext())
      changes.push_back({rs->GetValue(0).Long(), rs->GetValue(1).Long(), rs->GetValue(2).Double()});
  }
  // The template and its 1,200 copies. The check also guards the fixed indexes 998 and 999 used
  // below.
  ASSERT_EQ(changes.size(), 1201u);
  std::sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) {
    // ModID is unique and settles equal dates, so no two records compare as equal and the sorted
    // order is fully determined.
    return a.date != b.date ? a.date > b.date : a.modId > b.modId;
  });
  std::vector<long> expected;
  for (size_t i = 0; i < 999; ++i) expected.push_back(changes[i].artId);
  // Each of the seven dates has 171 or 172 copies: the first five hold at most 858, the first six
  // at least 1,026, so the cut falls inside the sixth, today - 1.25. The dates are multiples of a
  // quarter, which a double holds exactly, so comparing them with == is sound.
  ASSERT_EQ(changes[998].date, changes[999].date) << "the 999th shares its date with the next";

  auto check = [&](const char* stage) {
    SCOPED_TRACE(stage);
    EXPECT_EQ(Recent(queryTasks), expected);
  };
  check("without statistics");
  Trigger("ANALYZE");
  check("with statistics");
  // Numbers from a much smaller table: 250 rows in each index, where there are now over 1,200
  // articles. They mislead the planner about the cost of each index, which may change the plan but
  // must not change the list.
  Trigger("UPDATE sqlite_stat1 SET stat='250 125' WHERE idx='Article.idxArtHidden';"
          "UPDATE sqlite_stat1 SET stat='250 100' WHERE idx='Article.idxArtType';"
          "UPDATE sqlite_stat1 SET stat='250 250' WHERE idx='Article.ThemeID';"
          "ANALYZE sqlite_master");
  check("with statistics of a fifth of the articles");
}

// ---------------------------------------------------------------------------
// Finding.

TEST_F(ArticleColTest, TextSearchesMatchWordsAndTakeWildcardsLiterally) {
  Make(artTask, u"Quarterly report");
  Make(artTask, u"Annual report");
  // These come in pairs. If the star worked as a wildcard, "a*b" would find "axxb" too; if the
  // percent sign did, "50%" would find "50 and more off".
  Make(artTask, u"a*b");
  Make(artTask, u"axxb");
  Make(artTask, u"50% off");
  Make(artTask, u"50 and more off");
  // In a Jet pattern "[draft]" means any one of those letters and "#" any digit, so "d 11" would
  // match both searches if the characters were not taken literally.
  Make(artTask, u"[draft] #1");
  Make(artTask, u"d 11");
  // "body" is in the text and not in the title, which lets the searches below show that fndTitle
  // and fndText each look in their own place.
  MArticleEx quoted = Make(artTask, u"The \"big\" one");
  quoted.SetText(u"body text");
  quoted.Update();

  EXPECT_EQ(Search(u"report", fndTitle), (Titles{"Annual report", "Quarterly report"}));
  // The words may stand in any order: "report annual" finds "Annual report", while "Quarterly
  // report" lacks a word and is left out.
  EXPECT_EQ(Search(u"report annual", fndTitle), (Titles{"Annual report"})) << "every word";
  EXPECT_EQ(Search(u"  report  ", fndTitle), (Titles{"Annual report", "Quarterly report"}));
  EXPECT_EQ(Search(u"a*b", fndTitle), (Titles{"a*b"}));
  EXPECT_EQ(Search(u"50%", fndTitle), (Titles{"50% off"}));
  EXPECT_EQ(Search(u"[draft]", fndTitle), (Titles{"[draft] #1"}));
  EXPECT_EQ(Search(u"#1", fndTitle), (Titles{"[draft] #1"}));
  EXPECT_EQ(Search(u"\"big\"", fndTitle), (Titles{"The \"big\" one"}));
  // With fndEqualExactly the whole title has to equal the text, so it is not split into words and
  // "big" alone finds nothing.
  EXPECT_EQ(Search(u"The \"big\" one", fndTitle | fndEqualExactly), (Titles{"The \"big\" one"}));
  EXPECT_EQ(Search(u"big", fndTitle | fndEqualExactly), Titles{});
  EXPECT_EQ(Search(u"body", fndText), (Titles{"The \"big\" one"}));
  EXPECT_EQ(Search(u"body", fndTitle), Titles{});
  EXPECT_EQ(Search(sitoa(static_cast<int>(quoted.ArtID)), fndID), (Titles{"The \"big\" one"}));
  // Blanks alone and an empty text are different cases: blanks find nothing, while the empty text
  // below sets no text condition and finds all nine tasks.
  EXPECT_EQ(Search(u"   ", fndTitle), Titles{}) << "no words, no condition";
  EXPECT_EQ(Search(u"", fndTitle).size(), 9u) << "an empty text: kinds and theme only";
}

TEST_F(ArticleColTest, SearchesByLinkedIdsContactValuesAndRecipients) {
  MArticleEx outlook = Make(artEvent, u"From Outlook");
  // The foreign id is an ordinary property of the article, and the search compares with its value;
  // the Notes id below works in the same way under its own number.
  outlook.PutValue(0x10001, CString(u"EID-1"));
  outlook.Update();
  MArticleEx notes = Make(artTask, u"From Notes");
  notes.PutValue(0x1001A, CString(u"N-7"));
  notes.Update();
  MArticleEx ann = Make(artContact, u"Ann Lee");
  ann.PutValue(propEMail, CString(u"ann@example.org"));
  ann.PutValue(propHandy, CString(u"+49 170 1"));
  ann.Update();
  MArticleEx bob = Make(artMember, u"Bob");
  bob.PutValue(propEMail, CString(u"bob@example.org"));
  bob.Update();
  // Has neither e-mail nor mobile number, so she must be missing both from the empty e-mail search
  // and from the search for SMS recipients named Ann.
  Make(artContact, u"Ann Nophone");

  EXPECT_EQ(Search(u"EID-1", fndOutlookID), (Titles{"From Outlook"}));
  EXPECT_EQ(Search(u"EID-2", fndOutlookID), Titles{});
  EXPECT_EQ(Search(u"", fndLotusNotesID), (Titles{"From Notes"})) << "every article with a Notes id";
  EXPECT_EQ(Search(u"N-7", fndLotusNotesID), (Titles{"From Notes"}));
  // Part of the address is enough, and members are searched as well as contacts. An empty text
  // asks for all that have an address.
  EXPECT_EQ(Search(u"example.org", fndEMail), (Titles{"Ann Lee", "Bob"}));
  EXPECT_EQ(Search(u"ann@", fndEMail), (Titles{"Ann Lee"}));
  EXPECT_EQ(Search(u"", fndEMail), (Titles{"Ann Lee", "Bob"}));
  EXPECT_EQ(Search(u"170", fndHandy), (Titles{"Ann Lee"}));
  EXPECT_EQ(Search(u"Ann", fndSmsRecipient), (Titles{"Ann Lee"})) << "only with a mobile number";
  // Taken as a wildcard, "A*" would find Ann Lee, who does have a mobile number.
  EXPECT_EQ(Search(u"A*", fndSmsRecipient), Titles{}) << "the wildcard is taken literally";
  EXPECT_EQ(Search(u"x", fndZDServer), Titles{}) << "a local theme has no server to search";
}

TEST_F(ArticleColTest, DocumentsAreFoundByPathAndByTheIdentityOfTheirContent) {
  const std::string inside = MakeFile("inside.txt", "inside content");
  const std::string outsideDir = NewTempDir("outside");
  const std::string outside = outsideDir + "/outside.txt";
  WriteFile(outside, "outside content");
  MArticleEx in = Make(artDocument, u"In");
  in.SetLinkUser(CString::FromUtf8(inside));
  in.Update();
  MArticleEx out = Make(artDocument, u"Out");
  out.SetLinkUser(CString::FromUtf8(outside));
  out.Update();
  // The path tests rest on this: a file inside the theme's folder is stored relative to it, so a
  // search by full path has to convert the path before it compares. The outside file covers paths
  // that cannot be made relative.
  ASSERT_EQ(in.GetDocInfo()->GetFileName(), CString(u".\\inside.txt"));

  EXPECT_EQ(Search(CString::FromUtf8(inside), fndDocumPath), (Titles{"In"}));
  EXPECT_EQ(Search(CString::FromUtf8(outside), fndDocumPath), (Titles{"Out"}));
  EXPECT_EQ(Search(CString::FromUtf8(outsideDir + "/none.txt"), fndDocumPath), Titles{});
  // Without a current theme there is no single folder to make the path relative to, yet both ways
  // of storing a path must still be found.
  m->Logout(false);
  EXPECT_EQ(Search(CString::FromUtf8(inside), fndDocumPath), (Titles{"In"})) << "through every theme's folder";
  EXPECT_EQ(Search(CString::FromUtf8(outside), fndDocumPath), (Titles{"Out"}));
  LoginTo(theme);

  // Same content under another folder and another name, so only the content can lead back to "In".
  const std::string copy = NewTempDir("copy") + "/copy.txt";
  WriteFile(copy, "inside content");
  EXPECT_EQ(Search(CString::FromUtf8(copy), fndDocIdentity), (Titles{"In"}));
  EXPECT_EQ(Search(CString::FromUtf8(outsideDir + "/none.txt"), fndDocIdentity), Titles{}) << "no readable file";

  EXPECT_EQ(MArticleCol::DoFindDocumPathConvParam(CString::FromUtf8(inside), CString::FromUtf8(dataDir)),
            CString(u".\\inside.txt"));
  // An empty result means that the path is not below the folder and has no relative form.
  EXPECT_EQ(MArticleCol::DoFindDocumPathConvParam(CString::FromUtf8(outside), CString::FromUtf8(dataDir)), CString());
}

// ---------------------------------------------------------------------------
// Filing.

TEST_F(ArticleColTest, FilingChecksTheArticleAndItsPlace) {
  MArticleEx task = Make(artTask, u"Task");
  MArticleEx folder = Folder(u"Folder");
  // Made in memory and not stored, so it has no id that a relation could name.
  MArticleEx unstored(m.get());
  EXPECT_EQ(DataManErrorOf([&] { MArticleCol(m.get(), queryAll, folder.ArtID).Add(unstored); }), 12009);
  // The top level takes folders only, and the error tells the cases apart: 12016 for a task added
  // to a folder collection, 12015 for one added to a mixed collection without a parent.
  EXPECT_EQ(DataManErrorOf([&] { MArticleCol(m.get(), queryFolders, 0).Add(task); }), 12016);
  EXPECT_EQ(DataManErrorOf([&] { MArticleCol(m.get(), queryAll, 0).Add(task); }), 12015);
  EXPECT_EQ(DataManErrorOf([&] { MArticleCol(m.get(), queryAll, 987654).Add(task); }), 12009);
  const long second = AddTheme(u"Second", stGlobal, 0);
  LoginTo(second);
  // Made while the second theme was current, then filed from the first: an article can only go
  // into a folder of its own theme.
  MArticleEx foreign = Make(artTask, u"Foreign");
  LoginTo(theme);
  EXPECT_EQ(DataManErrorOf([&] { MArticleCol(m.get(), queryAll, folder.ArtID).Add(foreign); }), 12048);
  // None of the refused calls left a relation behind. The folder's own top-level relation is of
  // type 3 and is not counted here.
  EXPECT_EQ(Count(u"SELECT Count(*) FROM Relation WHERE RelType=2"), 0);
}

TEST_F(ArticleColTest, AFolderHasOnePlaceAnItemMany) {
  MArticleEx a = Folder(u"A");
  MArticleEx b = Folder(u"B");
  MArticleEx moving = Folder(u"Moving");
  EXPECT_EQ(Relations(moving.ArtID, 0, relRoot), 1);
  // Filing a folder is a move: the new place replaces the old one, be that the top level or
  // another folder. Items such as the task below gain a place and keep those they had.
  File(a.ArtID, moving, queryFolders);
  EXPECT_EQ(Relations(moving.ArtID, 0, relRoot), 0) << "no longer at the top";
  EXPECT_EQ(Relations(a.ArtID, moving.ArtID, relParentOf), 1);
  File(b.ArtID, moving, queryFolders);
  EXPECT_EQ(Relations(a.ArtID, moving.ArtID, relParentOf), 0);
  EXPECT_EQ(Relations(b.ArtID, moving.ArtID, relParentOf), 1);

  MArticleEx task = Make(artTask, u"Task");
  File(a.ArtID, task);
  File(b.ArtID, task);
  EXPECT_EQ(Relations(a.ArtID, task.ArtID, relReferedBy), 1);
  EXPECT_EQ(Relations(b.ArtID, task.ArtID, relReferedBy), 1);

  // The same relation again changes nothing, not even its change record.
  const long relId = Count(Fmt(u"SELECT RelID FROM Relation WHERE ArtID1=%d AND ArtID2=%d", static_cast<int>(a.ArtID),
                               static_cast<int>(task.ArtID)));
  // Clears the mark by hand, so that any write to the relation's change record during the second
  // filing would show.
  SetDirty(relId, entRelation, 0);
  File(a.ArtID, task);
  EXPECT_EQ(Dirty(relId, entRelation), 0);
  MArticleEx top = Folder(u"Top");
  const long rootId = Count(Fmt(u"SELECT RelID FROM Relation WHERE ArtID1=%d AND RelType=3", static_cast<int>(top.ArtID)));
  SetDirty(rootId, entRelation, 0);
  // Takes a higher relation id. Without it, a top relation deleted and made again could get the
  // same number back from SQLite and pass for one that was kept.
  Folder(u"unused");
  MArticleCol(m.get(), queryFolders, 0).Add(top);
  EXPECT_EQ(Count(Fmt(u"SELECT RelID FROM Relation WHERE ArtID1=%d AND RelType=3", static_cast<int>(top.ArtID))), rootId);
  EXPECT_EQ(Dirty(rootId, entRelation), 0) << "a top-level folder filed at the top again keeps its relation";

  // A synchronised old place stays as a deletion record.
  MArticleEx synced = Folder(u"Synced", a.ArtID);
  const long oldRel = Count(Fmt(u"SELECT RelID FROM Relation WHERE ArtID2=%d", static_cast<int>(synced.ArtID)));
  // Only a relation known to have been synchronised leaves a trace when it goes: the mark -1 on
  // its change record lets the deletion be passed on later.
  MarkSynced(oldRel, entRelation);
  File(b.ArtID, synced, queryFolders);
  EXPECT_EQ(Dirty(oldRel, entRelation), -1);
}

TEST_F(ArticleColTest, AFailedFilingOrMoveLeavesThePlacesAsTheyWere) {
  MArticleEx a = Folder(u"A");
  MArticleEx b = Folder(u"B");
  MArticleEx moving = Folder(u"Moving", a.ArtID);
  MArticleEx task = Make(artTask, u"Task");
  const long relations = Count(u"SELECT Count(*) FROM Relation");
  // The change record of a new relation cannot be written.
  Trigger("CREATE TRIGGER refuse BEFORE INSERT ON ModInfo WHEN NEW.ModEntType=2 BEGIN SELECT RAISE(ABORT, 'no'); END");
  // The relation is written before its change record. RAISE(ABORT) undoes just the statement that
  // failed, so the relation would stay if filing did not roll back its whole transaction.
  EXPECT_NE(DataManErrorOf([&] { File(b.ArtID, task); }), 0);
  // A move also removes the old place, so here the rollback has to bring a relation back and not
  // only take a new one away.
  EXPECT_NE(DataManErrorOf([&] { File(b.ArtID, moving, queryFolders); }), 0);
  EXPECT_EQ(Count(u"SELECT Count(*) FROM Relation"), relations) << "no relation without its record";
  EXPECT_EQ(Relations(a.ArtID, moving.ArtID, relParentOf), 1) << "the folder keeps its old place";
  Trigger("DROP TRIGGER refuse");
  // The same move now succeeds, which shows that the failures left no transaction open and no
  // half-made place behind.
  File(b.ArtID, moving, queryFolders);
  EXPECT_EQ(Relations(b.ArtID, moving.ArtID, relParentOf), 1);
}

TEST_F(ArticleColTest, UnfilingAndDeletingThroughTheCollection) {
  MArticleEx folder = Folder(u"Folder");
  MArticleEx task = Make(artTask, u"Task");
  MArticleEx doomed = Make(artTask, u"Doomed");
  File(folder.ArtID, task);
  File(folder.ArtID, doomed);
  MArticleCol contents(m.get(), queryAll, folder.ArtID);
  // The second argument decides: 0 takes the article out of the folder and keeps it, 1 deletes the
  // article itself.
  contents.Remove(task.ArtID, 0);
  EXPECT_EQ(Relations(folder.ArtID, task.ArtID, relReferedBy), 0);
  EXPECT_TRUE(contents.Read(task.ArtID).get() != nullptr) << "only unfiled";
  contents.Remove(doomed.ArtID, 1);
  EXPECT_EQ(contents.Read(doomed.ArtID).get(), nullptr);
  // This form of Read fills an object the caller already has. For id 0 it returns false and leaves
  // the object without an id.
  MArticleEx reused(m.get());
  EXPECT_FALSE(contents.Read(0, reused));
  EXPECT_EQ(reused.ArtID, 0);
}

TEST_F(ArticleColTest, FiledItemsTakeTheFoldersPermissionsOnce) {
  Sql(Fmt(u"UPDATE Themes SET Flags=%d WHERE ThemeID=%d", static_cast<int>(gfInherit), static_cast<int>(theme)));
  // Given the same prmAll on the folder as the other role, but expected to end with write
  // permission on the filed task where that role gets only read and reference.
  const long writers = AddRole(theme, u"!!!Writers", false, group);
  // The flag and the role were put in after the last login, so the theme is entered again before
  // anything is filed.
  LoginTo(theme);
  MArticleEx folder = Folder(u"Shared folder");
  MArticleBase(m.get(), folder.ArtID).GrantPermission(other, prmAll);
  MArticleBase(m.get(), folder.ArtID).GrantPermission(writers, prmAll);
  MArticleBase(m.get(), folder.ArtID).GrantPermission(group, prmRead);
  folder.ArtShareState = shrPublished;
  folder.SetShareRecalcPending();
  folder.Update();
  // The rest of the test depends on the folder really counting as shared with a group; a private
  // folder passes nothing on, as the end of the test shows.
  ASSERT_EQ(folder.GetSharedType(), shrGroup);

  // A new task with a comment attached, which points back at the task.
  MArticleEx task(m.get());
  // New prepares an article of the collection's kind, here a task, but does not file it. That
  // happens in the File call further down, after the title is stored.
  MArticleCol(m.get(), queryTasks, folder.ArtID).New(task);
  EXPECT_EQ(task.ArtType, artTask);
  task.SetTitleUser(u"Task");
  task.Update();
  ASSERT_TRUE(task.IsAutoShareNewUnfiled());
  MArticleEx comment = Make(artComment, u"Comment");
  // The two relations form a circle. Passing permissions on follows attached articles, so it has
  // to notice those already visited or it would not end.
  MArticleBase::CreateRelation(m.get(), task.ArtID, comment.ArtID, relReferedBy, CString());
  MArticleBase::CreateRelation(m.get(), comment.ArtID, task.ArtID, relReferedBy, CString());

  File(folder.ArtID, task);
  EXPECT_FALSE(task.IsAutoShareNewUnfiled());
  EXPECT_EQ(task.ArtShareState, shrPublished);
  EXPECT_EQ(PermissionOf(task.ArtID, other), prmRead | prmReference) << "no write for an ordinary role";
  EXPECT_EQ(PermissionOf(task.ArtID, writers), prmRead | prmReference | prmWrite) << "a writers' group writes";
  // What is passed on is limited by the folder: the group has read there, so it gets neither
  // reference nor write on the task.
  EXPECT_EQ(PermissionOf(task.ArtID, group), prmRead) << "no more than the folder gives";
  EXPECT_EQ(PermissionOf(task.ArtID, me), prmAll);
  EXPECT_EQ(PermissionOf(comment.ArtID, other), prmRead | prmReference) << "attached articles follow";
  EXPECT_EQ(PermissionOf(comment.ArtID, writers), -1) << "the rights wanted were all given before";

  // Filing into a private folder passes nothing on; the flag is cleared all the same.
  MArticleEx privateFolder = Folder(u"Private folder");
  MArticleEx note(m.get());
  note.ArtType = artComment;
  note.Update();
  File(privateFolder.ArtID, note);
  // The flag stands for the first filing and not for its result, so it goes even when nothing was
  // passed on. A later filing into a shared folder then no longer counts as the first.
  EXPECT_FALSE(note.IsAutoShareNewUnfiled());
  EXPECT_EQ(PermissionOf(note.ArtID, other), -1);
}

// ---------------------------------------------------------------------------
// Stored queries and cursors.

TEST_F(ArticleColTest, AStoredQueryLivesInItsFoldersProperties) {
  MArticleEx searchFolder = Folder(u"Search");
  Make(artTask, u"T1");
  Make(artTask, u"T2");
  Make(artDocument, u"D1");
  CQuery query(m.get(), qcdEveryThing, queryTasks);
  // Update needs an existing article to write to: with no holder, and with an id that does not
  // exist, it raises 12009.
  EXPECT_EQ(DataManErrorOf([&] { query.Update(); }), 12009) << "no holder";
  query.SetQueryHolder(987654);
  EXPECT_EQ(DataManErrorOf([&] { query.Update(); }), 12009) << "no such article";
  query.SetQueryHolder(searchFolder.ArtID);
  query.SetXMLQuery(CString());
  query.Update();

  // A second object, so that code and kinds can only come from what Update wrote to the folder.
  CQuery reread(m.get());
  EXPECT_TRUE(reread.ReadQuery(searchFolder.ArtID));
  EXPECT_EQ(reread.GetCode(), qcdEveryThing);
  EXPECT_EQ(reread.GetArtType(), queryTasks);
  EXPECT_EQ(reread.GetEnumeratorCount(), 2);
  EXPECT_EQ(TitlesOf(*reread.GetEnumerator()), (Titles{"T1", "T2"}));
  CQuery plain(m.get());
  MArticleEx plainFolder = Folder(u"Plain");
  // A folder without a stored query is an ordinary case: the result is false and the code stays
  // qcdUndefined, with no error raised.
  EXPECT_FALSE(plain.ReadQuery(plainFolder.ArtID));
  EXPECT_EQ(plain.GetCode(), qcdUndefined);

  CVyxQueryData xml;
  xml.SetXMLQuery(u"<KelmirFind><Articles><Type>Task</Type></Articles></KelmirFind>");
  EXPECT_EQ(MArticleCol(m.get(), &xml).GetEnumerator()->GetCount(), 2) << "the query document runs";
  // The cast picks the constructor that takes query data; a bare nullptr would not say which
  // overload is meant.
  EXPECT_EQ(DataManErrorOf([&] { MArticleCol(m.get(), static_cast<const CVyxQueryData*>(nullptr)); }), 12009);

  // Copies keep their own query data.
  CVyxQueryData data;
  data.SetArtType(queryDocuments);
  MArticleCol original(m.get(), &data);
  MArticleCol copy(original);
  // Read through the copy. Only one of the articles is a document, so the list shows that the copy
  // took over the kinds set in data.
  EXPECT_EQ(TitlesOf(*copy.GetEnumerator()), (Titles{"D1"}));
}

TEST_F(ArticleColTest, TheCursorWithExtraColumnsMakesArticlesOnDemand) {
  Make(artTask, u"First");
  Make(artTask, u"Second");
  MArticleEnumExtraData cursor(m.get());
  // Nothing has been loaded, so there is no current row and GetCurrent raises 12003 instead of
  // returning null.
  EXPECT_EQ(DataManErrorOf([&] { cursor.GetCurrent(); }), 12003);
  cursor.FillFromSQLQuery(u"SELECT Article.*, Len(ArtTitle) AS TitleLength FROM Article ORDER BY ArtTitle");
  MArticleEx* first = cursor.GetCurrent();
  EXPECT_EQ(first->ArtTitle.Get(), CString(u"First"));
  // The same pointer shows that the article is built once for a row and then kept. After MoveNext
  // the test fetches a new one and does not use the old pointer again.
  EXPECT_EQ(cursor.GetCurrent(), first) << "made once per row";
  // The computed column is not part of the article and is read from the record; "First" has five
  // letters.
  EXPECT_EQ(cursor.GetRecord()->GetLong(u"TitleLength"), 5);
  ASSERT_TRUE(cursor.MoveNext());
  EXPECT_EQ(cursor.GetCurrent()->ArtTitle.Get(), CString(u"Second"));
  EXPECT_EQ(cursor.GetCurrent()->GetPMan(), m.get());
}

}  // namespace
}  // namespace kel::test
