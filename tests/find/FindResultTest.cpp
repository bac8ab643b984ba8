// The articles and themes that documents return from a database built through the
// data manager: kinds, theme scopes, groups, sorting, dates at their boundaries,
// full-text narrowing, the engine's own elements, themes queries, and documents that
// come from outside (a synchronised search folder) with a hostile sort key.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "kelmirshare/datamanager/ArtPropValues.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/Category.h"
#include "kelmirshare/datamanager/DocInfo.h"
#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/MRecord.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/find/GuidBase64.h"
#include "kelmirshare/find/StoredQuery.h"
#include "Zendex/zddll/zddll.h"
#include "platform/paths/FileIO.h"
#include "platform/paths/PathText.h"
#include "platform/time/Clock.h"
#include "tests/find/FindTestUtil.h"
#include "tests/support/TestSupport.h"

namespace kel::test {
namespace {

using namespace QelDataMan;
using Ids = std::vector<long>;

// 2008-03-05 00:00:00 in Berlin (UTC+1), in microseconds since 1970.
constexpr int64_t kDayStart = 1204671600LL * 1000000;
constexpr int64_t kSecond = 1000000;

// The engine's static helpers that tests read.
struct CFindXMLProbe : CFindXML {
  using CFindXML::GetRoleFilterVal;
  using CFindXML::IsSetCurrentUserRoleFilter;
};

// Builds one fixed set of articles in two themes that the tests below query by id. FindTestBase
// supplies the data manager and the starting theme, SetUp adds a second theme and seven articles,
// and a test may add its own on top. Expected row lists depend on this exact set, so a new article
// here changes the results of unrelated tests.
class FindResultTest : public FindTestBase {
 protected:
  // Titles, kinds and texts are picked to tell filters apart: zebra stands in the text of task,
  // shared, hidden and homeTask but not of comment, and the titles mix upper and lower case for
  // the sort test. The fixture keeps ids rather than objects, so a test that changes an article
  // loads it again by its id.
  void SetUp() override {
    FindTestBase::SetUp();
    home = AddTheme(u"Home", stGlobal, 0);
    // The clock stands at 10:00 Berlin time on 2008-03-05 until SetUp returns. The articles made
    // here therefore belong to the same day that the Today test asks about, and that test has to
    // leave them out by kind.
    kel::ScopedFixedClock clock(kDayStart + 10 * 3600 * kSecond);
    task = MakeArticle(artTask, u"Bravo task", 0, u"zebra crossing").ArtID;
    comment = MakeArticle(artComment, u"alpha note", 0, u"plain words").ArtID;
    folder = MakeArticle(artFolder, u"Charlie folder").ArtID;
    shared = MakeArticle(artComment, u"Delta shared", 1, u"zebra stripes").ArtID;
    // This article contains zebra as well, so a text search that forgets the hidden state shows up
    // as an extra row. It is stored a second time after SetHidden, because the helper has already
    // saved it as a visible article.
    MArticleEx hiddenArt = MakeArticle(artComment, u"Echo hidden", 0, u"zebra");
    hiddenArt.SetHidden(hdnHidden);
    hiddenArt.Update2(autNoAutoSharing);
    hidden = hiddenArt.ArtID;
    MArticleEx ref = MakeArticle(artComment, u"Foxtrot ref");
    // The double quote inside the reference checks that a value survives both the XML escaping in
    // the document and the quoting in the SQL statement.
    ref.SetArtRef(u"R\"1");
    ref.Update2(autNoAutoSharing);
    withRef = ref.ArtID;
    // New articles go into the theme that is logged in, so homeTask needs a login to Home. The
    // login back to the first theme must follow, since tests create further articles and expect
    // them there.
    LoginTo(home);
    homeTask = MakeArticle(artTask, u"Golf home task", 0, u"zebra at home").ArtID;
    LoginTo(theme);
  }

  // The GUID of an entity's change record.
  CString ChangeRecordGuid(long id, int entType) const {
    // Role, article and category GUIDs are read from the change record, the ModInfo row with
    // ModType 1, and not from the entity's own table. The entity type is part of the condition
    // because the id is matched against a column that holds ids of several kinds. Without such a
    // row the result is empty, which is why callers assert on it before they build a query from
    // it.
    MRecord rec(m->GetDatabase());
    if (!rec.ExecQuery(Fmt(u"SELECT GUID FROM ModInfo WHERE ModType=1 AND ModEntType=%d AND ModEntID=%d", entType,
                           static_cast<int>(id))))
      return CString();
    return rec.GetGUIDString(u"GUID");
  }

  // Zero until SetUp fills them. The first theme's id is not among them; it comes from the base
  // class as theme.
  long home = 0;
  long task = 0, comment = 0, folder = 0, shared = 0, hidden = 0, withRef = 0, homeTask = 0;
};

// Pairs each document fragment with a scope, which is either a theme id or a constant such as
// fxttAllThemes. Conditions side by side must hold together, so two different ArtID elements give
// no row, while the same two inside Or give both articles.
TEST_F(FindResultTest, KindsScopesGroupsAndOwnElementsSelectTheirRows) {
  struct Case {
    CString inner;
    long scope;
    Ids ids;
  };
  // Groups start from a neutral value: an empty Or becomes 1<>1 and matches nothing, an empty And
  // becomes 1=1 and changes nothing. An unknown element such as Wrapper is looked through and its
  // children still count. Hidden articles appear when the kind Hidden is named, alone or beside
  // other kinds. Reference compares the full value, so R does not find R"1.
  const Case cases[] = {
      {u"<Type>Task</Type>", theme, {task}},
      {u"<Type>Task</Type>", fxttAllThemes, {task, homeTask}},
      {u"<Type>Task</Type>", home, {homeTask}},
      {u"<Type>Comment</Type>", theme, {comment, shared, withRef}},
      {u"<Type>Hidden</Type>", theme, {hidden}},
      {u"<Type>Comment</Type><Type>Hidden</Type>", theme, {comment, shared, hidden, withRef}},
      {u"", theme, {task, comment, folder, shared, withRef}},
      {Fmt(u"<Or><ArtID>%d</ArtID><ArtID>%d</ArtID></Or>", static_cast<int>(task), static_cast<int>(homeTask)),
       fxttAllThemes, {task, homeTask}},
      {Fmt(u"<ArtID>%d</ArtID><ArtID>%d</ArtID>", static_cast<int>(task), static_cast<int>(homeTask)), fxttAllThemes,
       {}},
      {u"<Or></Or>", theme, {}},
      {u"<And></And>", theme, {task, comment, folder, shared, withRef}},
      {Fmt(u"<Wrapper><ArtID>%d</ArtID></Wrapper>", static_cast<int>(folder)), theme, {folder}},
      {u"<Reference>R&quot;1</Reference>", theme, {withRef}},
      {u"<Reference>R</Reference>", theme, {}},
      // Only shared articles take part in the sync state: the private ones never.
      {u"<SyncNeed>1</SyncNeed>", theme, {shared}},
      {u"<SyncNeed>0</SyncNeed>", theme, {}},
  };
  for (const Case& c : cases) {
    // SortedIdsOf returns ascending ids, so the expected list is sorted too and a case may name
    // its ids in whatever order reads best. Duplicates are kept on both sides, so a row returned
    // twice by mistake fails the comparison.
    Ids expected = c.ids;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(SortedIdsOf(Articles(c.inner), c.scope), expected) << c.inner;
  }
}

// The titles in play are alpha note, Bravo task, Charlie folder, Delta shared and Foxtrot ref. A
// comparison by character code would put the lower-case alpha last, after Foxtrot. Echo hidden is
// missing from the lists because the queries do not name the kind Hidden.
TEST_F(FindResultTest, SortingAndTopGiveTheRowsInOrder) {
  EXPECT_EQ(IdsOf(Articles(u"<Sort><asc>ArtTitle</asc></Sort>"), theme), (Ids{comment, task, folder, shared, withRef}))
      << "titles compare without letter case";
  // Top counts after sorting: descending order starts with Foxtrot ref and Delta shared, and the
  // limit of 2 keeps exactly these.
  EXPECT_EQ(IdsOf(Articles(u"<Sort><desc>ArtTitle</desc></Sort><Top>2</Top>"), theme), (Ids{withRef, shared}));
  // Several Sort elements add up, the earlier one weighing more. Folders come first, then the
  // titles decide among the rest, so Charlie folder moves ahead of alpha note.
  EXPECT_EQ(IdsOf(Articles(u"<Sort><asc>ArtFirstFolders</asc></Sort><Sort><asc>ArtTitle</asc></Sort>"), theme),
            (Ids{folder, comment, task, shared, withRef}));
}

// Four articles are made around the edges of one day. The start of the day is included, while the
// last second is outside the range: 23:59:58 is found and 23:59:59 is not.
TEST_F(FindResultTest, CreatedTodayKeepsTheDayUpToItsLastSecond) {
  // The day start constant is midnight in Berlin. In another zone the same instant would fall at a
  // different hour and the boundary articles would no longer sit on the edges of Today, so the
  // zone is set before anything is created.
  ScopedTimeZone zone("Europe/Berlin");
  const auto makeAt = [&](int64_t micros, const char16_t* title) {
    // The fixed clock lives for one call, so each article gets its own creation time and the clock
    // is free again for the next.
    kel::ScopedFixedClock clock(micros);
    return MakeArticle(artURL, title).ArtID;
  };
  makeAt(kDayStart - kSecond, u"day before");
  const long first = makeAt(kDayStart, u"midnight");
  const long late = makeAt(kDayStart + (86400 - 2) * kSecond, u"23:59:58");
  makeAt(kDayStart + (86400 - 1) * kSecond, u"23:59:59");
  // Today is worked out from the clock when the query is built. Noon on the same day makes it
  // 2008-03-05; the real date would find none of these articles.
  kel::ScopedFixedClock clock(kDayStart + 12 * 3600 * kSecond);
  // The kind Url separates these four articles from those of SetUp, which were created at 10:00 on
  // the same day and would match as well.
  EXPECT_EQ(SortedIdsOf(Articles(u"<Type>Url</Type><Created><Today/></Created>"), theme), (Ids{first, late}));
  EXPECT_EQ(SortedIdsOf(Articles(u"<Type>Url</Type><Created><Today/></Created>"), fxttAllThemes), (Ids{first, late}));
}

TEST_F(FindResultTest, TextKeepsOnlyTheHitsOfEveryThemeSearched) {
  // The hidden article is put into the index on purpose, so that its absence from the results
  // below comes from the search and not from a missing index entry. The comment is indexed too, as
  // a text without the word.
  for (long id : {task, comment, shared, hidden}) MArticleEx(m.get(), id).BuildSearchIndex();
  // CloseZDIndexer works on the theme that is current, so it has to be called before the login to
  // Home makes another theme current. Home's own indexer is closed in the same way before logging
  // back.
  m->GetCurrentTheme()->CloseZDIndexer();
  LoginTo(home);
  MArticleEx(m.get(), homeTask).BuildSearchIndex();
  m->GetCurrentTheme()->CloseZDIndexer();
  LoginTo(theme);

  // Task and shared contain the word in this theme. Hidden contains it too and is left out, and
  // comment is indexed without it.
  EXPECT_EQ(SortedIdsOf(Articles(u"<Text>zebra</Text>"), theme), (Ids{task, shared}));
  EXPECT_EQ(SortedIdsOf(Articles(u"<Text>zebra</Text>"), fxttAllThemes), (Ids{task, shared, homeTask}));
  EXPECT_EQ(SortedIdsOf(Articles(u"<Text>zebra</Text><Type>Task</Type>"), 0), (Ids{task, homeTask}))
      << "scope 0 searches every theme as its statement spans them";
  EXPECT_EQ(SortedIdsOf(Articles(u"<ExactText>zebra</ExactText>"), home), (Ids{homeTask}));
  EXPECT_EQ(SortedIdsOf(Articles(u"<Text>unicorn</Text>"), theme), Ids{}) << "no hits: no rows";
  // Hits of hidden articles stay out even where the query asks for hidden ones.
  EXPECT_EQ(SortedIdsOf(Articles(u"<Text>zebra</Text><Type>Comment</Type><Type>Hidden</Type>"), theme), (Ids{shared}));

  // The cursor with extra columns is narrowed too.
  for (const char16_t* inner : {u"<Text>zebra</Text>", u"<Text>zebra</Text><Type>Comment</Type><Type>Task</Type><Type>Hidden</Type>"}) {
    // MArticleEnumExtraData hands out one row at a time and is not a filled list, so its path
    // through Find is tested separately from the helper that returns ids.
    MArticleEnumExtraData cursor(m.get());
    CFindXML(m.get(), &cursor, theme).Find(Articles(inner));
    Ids seen;
    // After Find the cursor already stands on its first row, so the loop reads before it moves.
    // Starting with MoveNext would lose that row, and the test of GetRecord covers a result
    // without rows.
    if (cursor.GetRecord()) do seen.push_back(cursor.GetCurrent()->ArtID);
      while (cursor.MoveNext());
    std::sort(seen.begin(), seen.end());
    // The second document asks for hidden articles by kind, yet the result is the same as for the
    // first, because the text hits do not include them.
    EXPECT_EQ(seen, (Ids{task, shared})) << CString(inner);
  }
}

// Breaks the index of one theme on disk and checks that the failure reaches the caller as an error
// code, not as an empty result that would look like no hits.
TEST_F(FindResultTest, AFailingSearchIsReportedAndOnlyATextTermOpensTheIndex) {
  // The theme's index cannot be opened (its word tree file is a folder).
  const long broken = AddTheme(u"Busy", stGlobal, 0);
  LoginTo(broken);
  // The article is indexed first and the indexer closed, so the word tree file exists and can be
  // moved. If it had not been written, the rename below would throw and the test would fail there.
  const long mine = MakeArticle(artComment, u"in the busy theme", 0, u"zebra").ArtID;
  MArticleEx(m.get(), mine).BuildSearchIndex();
  m->GetCurrentTheme()->CloseZDIndexer();
  const std::string trie = kel::ToPosixPath(m->GetCurrentTheme()->GetThemeSysDir()) + "/zd_trie.dat32";
  std::filesystem::rename(trie, trie + ".aside");
  std::filesystem::create_directory(trie);
  // The destructor restores the file when the test body ends, also after a failed check, so the
  // teardown of the fixture finds the theme folder as it was. The empty folder must be removed
  // before the file can take its name back.
  struct PutBack {
    std::string path;
    ~PutBack() {
      std::filesystem::remove(path);
      std::filesystem::rename(path + ".aside", path);
    }
  } putBack{trie};
  EXPECT_EQ(DataManErrorOf([&] { IdsOf(Articles(u"<Text>zebra</Text>"), broken); }), 12036);
  // With three themes searched and one index unreadable, the search fails as a whole and does not
  // return the hits of the other two.
  EXPECT_EQ(DataManErrorOf([&] { IdsOf(Articles(u"<Text>zebra</Text>"), fxttAllThemes); }), 12036);
  EXPECT_EQ(IdsOf(Articles(u"<Type>Comment</Type>"), broken), Ids{mine}) << "no text term: the index stays shut";
}

// A saved query has two possible encodings, and the writer picks the one that the reader will
// recognise. Each case is written, checked for its leading mark and read back to the same text.
TEST(SavedQueryFileTest, WritesWindows1252WhereItReadsBackElseUtf8WithMark) {
  const std::string dir = NewTempDir("qelqml");
  struct Case {
    const char16_t* text;
    bool utf8;  // written as UTF-8 with its mark
  };
  // The first text fits Windows-1252, and its single byte FC for the u umlaut is not valid UTF-8,
  // so the reader falls back correctly. The second also fits, but its bytes C3 A9 form a valid
  // UTF-8 e acute and would come back as one character instead of two, so it needs the mark. The
  // third has no Windows-1252 form. An empty text gets no mark.
  const Case cases[] = {
      {u"<KelmirFind><Articles><Text>M\u00FCller \u20AC</Text></Articles></KelmirFind>", false},
      {u"<KelmirFind><Articles><Text>\u00C3\u00A9</Text></Articles></KelmirFind>", true},  // 1252 bytes that read as UTF-8
      {u"<KelmirFind><Articles><Text>\u65E5\u672C</Text></Articles></KelmirFind>", true},
      {u"", false},
  };
  for (const Case& c : cases) {
    const CString path = CString::FromUtf8(dir + "/query.qelqml");
    ASSERT_TRUE(WriteSavedQueryFile(path, c.text)) << CString(c.text);
    std::string bytes;
    ASSERT_TRUE(kel::ReadWholeFile(dir + "/query.qelqml", &bytes));
    // Searching backwards from position 0 can match at the very start only, so this is a test for
    // a prefix. An empty file gives no match and counts as written without the mark.
    EXPECT_EQ(bytes.rfind("\xEF\xBB\xBF", 0) == 0, c.utf8) << CString(c.text);
    CString back;
    ASSERT_TRUE(ReadSavedQueryFile(path, back));
    EXPECT_EQ(back, CString(c.text));
  }
  // Files other programs wrote: UTF-8 without mark, and Windows-1252.
  const struct {
    std::string bytes;
    const char16_t* text;
  } foreign[] = {{"<Text>K\xC3\xB6ln</Text>", u"<Text>K\u00F6ln</Text>"}, {"<Text>K\xF6ln</Text>", u"<Text>K\u00F6ln</Text>"}};
  // Without a mark the bytes decide: C3 B6 is valid UTF-8 for the o umlaut, whereas a lone F6
  // followed by a plain letter is not, so that file is read as Windows-1252. Both give the same
  // text.
  for (const auto& f : foreign) {
    ASSERT_TRUE(kel::WriteFileReplacing(dir + "/other.qelqml", f.bytes, 0644));
    CString back;
    ASSERT_TRUE(ReadSavedQueryFile(CString::FromUtf8(dir + "/other.qelqml"), back));
    EXPECT_EQ(back, CString(f.text));
  }
  CString none;
  // Failure is reported through the return value. A missing file cannot be read, and writing does
  // not create the folders of a path that does not exist.
  EXPECT_FALSE(ReadSavedQueryFile(CString::FromUtf8(dir + "/missing.qelqml"), none));
  EXPECT_FALSE(WriteSavedQueryFile(CString::FromUtf8(dir + "/no/such/folder.qelqml"), u"<KelmirFind/>"));
}

TEST_F(FindResultTest, ASavedQueryFileRunsThroughTheEngine) {
  const CString path = CString::FromUtf8(dataDir + "/tasks.qelqml");
  // The file holds the complete document, root element included, so the text read back goes to the
  // engine without being wrapped again.
  ASSERT_TRUE(WriteSavedQueryFile(path, Articles(u"<Type>Task</Type>")));
  CString doc;
  ASSERT_TRUE(ReadSavedQueryFile(path, doc));
  EXPECT_EQ(IdsOf(doc, theme), Ids{task});
}

// Covers filters on values kept as separate property rows, such as event dates, task state, read
// and marked, and filters on relations between articles.
TEST_F(FindResultTest, TypedAndStateFiltersSelectTheirRows) {
  ScopedTimeZone zone("Europe/Berlin");
  // Values are stored by property number, and the C++ type of the argument selects the matching
  // PutValue overload: double for dates, long for states, CString for the location in 60. An empty
  // text writes no row at all, which matters because some filters treat a missing row differently
  // from a stored value. Update2 comes last, after the values are in place.
  const auto withValues = [&](long type, const CString& title, std::initializer_list<std::pair<long, double>> dates,
                              std::initializer_list<std::pair<long, long>> longs = {}, const CString& text = {}) {
    MArticleEx a = MakeArticle(type, title);
    for (const auto& d : dates) a.GetArtPropValues().PutValue(d.first, d.second);
    for (const auto& l : longs) a.GetArtPropValues().PutValue(l.first, l.second);
    if (!text.IsEmpty()) a.GetArtPropValues().PutValue(60, text);
    a.Update2(autNoAutoSharing);
    return a.ArtID;
  };
  const double mar1 = 39508, apr1 = 39539;  // 2008-03-01, 2008-04-01
  // Dates are day numbers with the time as a fraction. This event runs from 28 February to 2 March
  // and so ends inside the month searched. The next one runs from 1 February to 30 April: it
  // covers March, but neither of its ends lies inside. The third fills March exactly, down to the
  // last second of the 31st.
  const long endsInside = withValues(artEvent, u"ends inside", {{11, mar1 - 2}, {12, mar1 + 1}}, {}, u"Room \"B\" east");
  const long around = withValues(artEvent, u"around", {{11, mar1 - 29}, {12, apr1 + 29}}, {}, u"Room B");
  const long exact = withValues(artEvent, u"exact", {{11, mar1}, {12, apr1 - 1.0 / 86400}});
  const long waiting = withValues(artTask, u"waiting", {}, {{16, 3}, {17, 2}});
  const long started = withValues(artTask, u"started", {}, {{16, 1}});
  // A LIKE pattern in which # stands for a digit would find About C1 code for the search text C#.
  // The C1 article is the decoy that must not appear, and the title with an open bracket does the
  // same job for character lists.
  const long sharp = MakeArticle(artEmail, u"About C# code").ArtID;
  MakeArticle(artEmail, u"About C1 code");
  const long bracket = MakeArticle(artEmail, u"a [draft").ArtID;
  // One relation serves two cases: the comment gains a parent and the folder gains a link.
  MArticleBase::CreateRelation(m.get(), folder, comment, 1, CString());
  MArticleEx read(m.get(), task);
  // A stored 0 in 131079 makes the article Read, while the marked state is a 1 in 131078. Articles
  // on which this test puts no mark, such as comment and withRef, are found as Unmarked.
  read.GetArtPropValues().PutValue(131079, 0L);
  read.Update2(autNoAutoSharing);
  MArticleEx marked(m.get(), shared);
  marked.GetArtPropValues().PutValue(131078, 1L);
  marked.Update2(autNoAutoSharing);

  struct Case {
    const char16_t* inner;
    Ids ids;
  };
  // Times in a document are UTC. 2008-02-29 23:00 is midnight on 1 March in Berlin, and 2008-03-31
  // 22:00 is midnight on 1 April, two hours ahead by then because summer time has begun. Repeated
  // elements of one filter are alternatives: NotStarted and Waiting together find the waiting
  // task, while tasks without a stored state stay out.
  const Case cases[] = {
      {u"<Type>Event</Type><EventWithinPeriod><DateRange><From>2008-02-29 23:00:00</From>"
       u"<Till>2008-03-31 22:00:00</Till></DateRange></EventWithinPeriod>",
       {endsInside, exact}},
      {u"<Type>Event</Type><EventWithinPeriodStrictOrEq><DateRange><From>2008-02-29 23:00:00</From>"
       u"<Till>2008-03-31 21:59:59</Till></DateRange></EventWithinPeriodStrictOrEq>",
       {endsInside, exact}},
      {u"<Type>Event</Type><EventLocation>Room \"B\"</EventLocation>", {endsInside}},
      {u"<Type>Event</Type><EventLocation>Room</EventLocation>", {endsInside, around}},
      {u"<Type>Task</Type><TaskState>NotStarted</TaskState><TaskState>Waiting</TaskState>", {waiting}},
      {u"<Type>Task</Type><TaskPriority>High</TaskPriority>", {waiting}},
      // The property joins are inner joins, in a group too: a task without a priority row drops out.
      {u"<Type>Task</Type><Or><TaskState>InProgress</TaskState><TaskPriority>High</TaskPriority></Or>", {waiting}},
      {u"<Type>Task</Type><TaskState>InProgress</TaskState>", {started}},
      // Wildcards in the user's text are taken as written.
      {u"<Type>EMail</Type><EmailSubject>C#</EmailSubject>", {sharp}},
      {u"<Type>EMail</Type><EmailSubject>[</EmailSubject>", {bracket}},
      {u"<Type>EMail</Type><EmailSubject>*</EmailSubject>", {}},
      {u"<Type>Comment</Type><Type>Task</Type><ArtRead>Read</ArtRead>", {task}},
      {u"<Type>Comment</Type><ArtMarked>Unmarked</ArtMarked>", {comment, withRef}},
      {u"<Type>Comment</Type><ArtMarked>Marked</ArtMarked>", {shared}},
      {u"<HasParent>HasParent</HasParent>", {comment}},
      {u"<HasLink>HasLink</HasLink>", {folder}},
      {u"<Type>Comment</Type><OnHold>NonOnHold</OnHold><SharedType>Private</SharedType>", {comment, shared, withRef}},
  };
  for (const Case& c : cases) {
    Ids expected = c.ids;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(SortedIdsOf(Articles(c.inner), theme), expected) << CString(c.inner);
  }
}

// Three documents cover the possible file states: a real file inside the data folder, a link to a
// path outside where no file exists, and no link at all.
TEST_F(FindResultTest, DocumentFiltersSelectByLinkNameTypeAvailabilityAndDate) {
  ScopedTimeZone zone("Europe/Berlin");
  // The link is set before the first save, and an empty file name skips it, which is how the third
  // document ends up without a file record.
  const auto document = [&](const CString& title, const std::string& file) {
    MArticleEx a(m.get());
    a.ArtType = artDocument;
    a.SetTitleUser(title);
    if (!file.empty()) a.SetLinkUser(CString::FromUtf8(file));
    a.Update2(autNoAutoSharing);
    return a.ArtID;
  };
  const std::string outside = NewTempDir("outside");
  const long inside = document(u"Quarterly", MakeFile("report.pdf", "pdf bytes"));
  // The file photo.png is never created, only its folder, so this document is both outside the
  // data folder and unavailable on disk.
  const long away = document(u"Holiday", outside + "/photo.png");
  const long bare = document(u"No file yet", "");
  // Ordered for download, and a server version that differs from the one downloaded.
  MArticleEx ordered(m.get(), away);
  // The flag is set through the object and saved first. The two document ids are then written
  // straight into the table, after the save, so that it cannot overwrite them.
  ordered.GetDocInfo()->SetOrdered(true);
  ordered.Update2(autNoAutoSharing);
  Sql(Fmt(u"UPDATE DocInfo SET DocIDServer='{S2}', DocIDDownload='{S1}' WHERE ArtID=%d", static_cast<int>(away)));
  // The file's date decides "Modified" for a document: 2008-03-05 12:00 local.
  Sql(Fmt(u"UPDATE DocInfo SET DocDate=39512.5 WHERE ArtID=%d", static_cast<int>(inside)));

  struct Case {
    const char16_t* inner;
    Ids ids;
  };
  // DocName looks at the file name and at the title: report matches report.pdf although that
  // document is titled Quarterly, and holi matches the title Holiday without regard to case.
  // DocType accepts a group such as .img, which includes png, as well as a bare extension, and
  // repeated types are alternatives.
  const Case cases[] = {
      {u"<Type>Document</Type><DocLocType>InTDA</DocLocType>", {inside}},
      {u"<Type>Document</Type><DocLocType>OutTDA</DocLocType>", {away}},
      {u"<Type>Document</Type><DocLocType>Any</DocLocType>", {inside, away}},
      {u"<Type>Document</Type><DocName>report</DocName>", {inside}},
      {u"<Type>Document</Type><DocName>holi</DocName>", {away}},
      {u"<Type>Document</Type><DocType>.img</DocType>", {away}},
      {u"<Type>Document</Type><DocType>.img</DocType><DocType>pdf</DocType>", {inside, away}},
      {u"<Type>Document</Type><DocLocalAvail>Available</DocLocalAvail>", {inside}},
      // A document that never had a file has no file record: the file filters leave it out.
      {u"<Type>Document</Type><DocLocalAvail>Unavailable</DocLocalAvail>", {away}},
      {u"<Type>Document</Type><MarkedDownload>Download</MarkedDownload>", {away}},
      {u"<Type>Document</Type><MarkedDownload>NoDownload</MarkedDownload>", {inside}},
      {u"<Type>Document</Type>", {inside, away, bare}},
      {u"<Type>Document</Type><Modified><DateRange><From>2008-03-05 00:00:00</From>"
       u"<Till>2008-03-05 23:00:00</Till></DateRange></Modified>",
       {inside}},
  };
  for (const Case& c : cases) {
    Ids expected = c.ids;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(SortedIdsOf(Articles(c.inner), theme), expected) << CString(c.inner);
  }
}

// Checks how far each folder filter descends. The walk through subfolders has to remember where it
// has been, or the loop would keep it from ending.
TEST_F(FindResultTest, FoldersReachTheirSubFoldersAndEndOnALoop) {
  // top > mid > low > deep, with an article at every level; deep contains mid again.
  const auto folderIn = [&](long parent, const CString& title) {
    // Relation type 1 places the second article inside the first. Folders and plain articles use
    // the same relation and differ in their kind alone.
    const long id = MakeArticle(artFolder, title).ArtID;
    MArticleBase::CreateRelation(m.get(), parent, id, 1, CString());
    return id;
  };
  const auto itemIn = [&](long parent, const CString& title) {
    const long id = MakeArticle(artComment, title).ArtID;
    MArticleBase::CreateRelation(m.get(), parent, id, 1, CString());
    return id;
  };
  // The title contains both quote characters, so the search by folder name works only if the name
  // is quoted correctly in the statement.
  const long top = MakeArticle(artFolder, u"Top \"quoted\" 'single'").ArtID;
  const long mid = folderIn(top, u"Mid");
  const long low = folderIn(mid, u"Low");
  const long deep = folderIn(low, u"Deep");
  const long a1 = itemIn(top, u"a1"), a2 = itemIn(mid, u"a2"), a3 = itemIn(low, u"a3"), a4 = itemIn(deep, u"a4");
  MArticleBase::CreateRelation(m.get(), deep, mid, 1, CString());  // the loop
  MArticleBase::CreateRelation(m.get(), top, a3, 1, CString());    // a3 lies in two folders
  // A document names a folder by the GUID of its change record in Base64 form. If the record were
  // missing, the condition would be built from an empty GUID, so the assertion below stops the
  // test first.
  const auto base64Of = [&](long id) { return GuidStringToBase64(ChangeRecordGuid(id, entArticle)); };
  ASSERT_FALSE(base64Of(low).IsEmpty());
  struct Case {
    CString inner;
    Ids ids;
  };
  // From low the walk reaches deep, then mid through the loop, and so finds a2, a3 and a4, but not
  // a1, because nothing leads back up to top. The search by name stays in the folder itself and
  // needs the full title: a1 and a3 lie directly in top. LinkFolderID yields one row per matching
  // relation, so a3, which lies in both folders, comes twice.
  const Case cases[] = {
      {CString(u"<Type>Comment</Type><WithinFolder>") + base64Of(top) + u"</WithinFolder>", {a1, a2, a3, a4}},
      {CString(u"<Type>Comment</Type><WithinFolder>") + base64Of(low) + u"</WithinFolder>", {a2, a3, a4}},
      {u"<Type>Comment</Type><WithinFolder>not a guid</WithinFolder>", {}},
      {u"<Type>Comment</Type><WithinFolderName>Top \"quoted\" 'single'</WithinFolderName>", {a1, a3}},
      {u"<Type>Comment</Type><WithinFolderName>Top</WithinFolderName>", {}},
      {Fmt(u"<Type>Comment</Type><LinkFolderID>%d</LinkFolderID><LinkFolderID>%d</LinkFolderID>",
           static_cast<int>(top), static_cast<int>(low)),
       {a1, a3, a3}},
      {u"<Type>Comment</Type><WithinFolder>WithinFolderFiled</WithinFolder>", {a1, a2, a3, a4}},
      {u"<Type>Comment</Type><WithinFolder>WithinFolderUnFiled</WithinFolder>", {comment, shared, withRef}},
      {CString(u"<Type>Comment</Type><Or><WithinFolder>WithinFolderUnFiled</WithinFolder><WithinFolder>") +
           base64Of(deep) + u"</WithinFolder></Or>",
       {comment, shared, withRef, a2, a3, a4}},
  };
  for (const Case& c : cases) {
    Ids expected = c.ids;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(SortedIdsOf(Articles(c.inner), theme), expected) << c.inner;
  }
}

// The GUID stands inside an Or group, yet its condition is added with And at the outermost level
// and so limits the entire statement. The group keeps ArtID=1 as its single alternative.
TEST_F(FindResultTest, ThemeGuidsScopeTheWholeStatementAsQuotedLiterals) {
  const CString guid = u"{00112233-4455-6677-8899-AABBCCDDEEFF}";
  const CString inner = CString(u"<Or><ArtID>1</ArtID><WithinThemeGUID>") + GuidStringToBase64(guid) +
                        u"</WithinThemeGUID></Or>";
  // The comparison covers the full text, including both joins, the default list of hidden states
  // and the spacing, so a change in how the statement is put together has to be repeated here. The
  // Base64 value comes back as a GUID in braces within single quotes.
  const CString sql = StatementOf(Articles(inner), fxttAllThemes);
  EXPECT_EQ(sql, CString(u"SELECT Article.* FROM ((Article INNER JOIN Themes as Thms ON Article.ArtTheme=Thms.ThemeID) "
                         u"INNER JOIN ModInfo as miThms ON Thms.ThemeID=miThms.ModEntID) WHERE (1=1 And (1<>1 Or "
                         u"(Article.ArtID=1)) And (1=1 AND ArtHidden NOT IN (4, 1, 2, 3, 5, 7) ) And (miThms.ModType=1 "
                         u"AND miThms.ModEntType=9 AND miThms.GUID IN ('") +
                     guid + u"')))");
}

// A person can be named as CurrentUser, as a role GUID or as an account on a server. All three
// forms have to lead to the articles that the user's role created in the first theme.
TEST_F(FindResultTest, PersonsByRoleAndByAccount) {
  // The user's role in this theme gets its change record (with its GUID) and an account.
  MRoleEx mine(m.get());
  ASSERT_TRUE(MRoleCol(m.get()).Read(me, mine));
  mine.SetAccountID(17);
  mine.SetName(u"Me myself");  // a synchronised column: the change leaves a change record
  mine.Update();
  ASSERT_FALSE(ChangeRecordGuid(me, entRole).IsEmpty());
  // Account numbers are meaningful together with their server, so the documents below must carry
  // the same server text that the data manager uses.
  const CString server = m->GetDefServerStr();
  struct Case {
    CString inner;
    long scope;
    Ids ids;
  };
  const Ids work = {task, comment, folder, shared, withRef};
  // An account list holds pairs of number and server, separated by semicolons. In 3,x;17,server
  // the first pair matches no theme and is passed over while the second still works. The right
  // number with a foreign server, or with none, finds nothing.
  const Case cases[] = {
      {u"<Creator>CurrentUser</Creator>", theme, work},
      {u"<Creator>CurrentUser</Creator>", fxttAllThemes, work},  // Home's own role has no change record
      {CString(u"<Creator>") + GuidStringToBase64(ChangeRecordGuid(me, entRole)) + u"</Creator>", fxttAllThemes, work},
      {u"<Creator>AAAAAAAAAAAAAAAAAAAAAA==</Creator>", fxttAllThemes, {}},
      {u"<Modifier>CurrentUser</Modifier><Type>Task</Type>", theme, {task}},
      {CString(u"<CreatorAccID>17,") + server + u"</CreatorAccID>", fxttAllThemes, work},
      {CString(u"<CreatorAccID>3,x;17,") + server + u"</CreatorAccID>", fxttAllThemes, work},
      {u"<CreatorAccID>17,elsewhere.example</CreatorAccID>", fxttAllThemes, {}},
      {u"<CreatorAccID>17</CreatorAccID>", fxttAllThemes, {}},
  };
  for (const Case& c : cases) {
    Ids expected = c.ids;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(SortedIdsOf(Articles(c.inner), c.scope), expected) << c.inner;
  }
  // One family in two groups would join its aliases twice: refused before it runs.
  EXPECT_EQ(DataManErrorOf([&] {
              IdsOf(Articles(u"<Or><Creator>CurrentUser</Creator></Or><Or><Creator>CurrentUser</Creator></Or>"), theme);
            }),
            12029);
}

TEST_F(FindResultTest, TaskAndEventPersonsAndPendingAnswers) {
  // Both roles get change records (their GUIDs are what tasks and invitations name).
  for (long role : {me, other}) {
    MRoleEx r(m.get());
    ASSERT_TRUE(MRoleCol(m.get()).Read(role, r));
    r.SetName(role == me ? CString(u"Me myself") : CString(u"Someone else"));
    r.Update();
  }
  const CString myGuid = ChangeRecordGuid(me, entRole), otherGuid = ChangeRecordGuid(other, entRole);
  ASSERT_FALSE(myGuid.IsEmpty());
  ASSERT_FALSE(otherGuid.IsEmpty());
  // The role is stored in the task as GUID text, under 59 for the assigned person and 57 for the
  // responsible one. The two are searched separately: the other person's GUID finds nothing under
  // TaskResponsible although a task is assigned to that person.
  const auto taskFor = [&](const CString& title, long propId, const CString& guid) {
    MArticleEx a = MakeArticle(artTask, title);
    a.GetArtPropValues().PutValue(propId, guid);
    a.Update2(autNoAutoSharing);
    return a.ArtID;
  };
  const long mineAssigned = taskFor(u"assigned to me", 59, myGuid);
  const long otherAssigned = taskFor(u"assigned to someone", 59, otherGuid);
  const long mineResponsible = taskFor(u"my responsibility", 57, myGuid);

  // Events with participants: member articles linked as "Participant" with an answer.
  const auto eventWith = [&](const CString& title, const CString& relData, long memberCreator) {
    const long event = MakeArticle(artEvent, title).ArtID;
    const long member = MakeArticle(artMember, title + u" guest").ArtID;
    SetCreator(member, memberCreator);
    MArticleBase::CreateRelation(m.get(), event, member, 2, relData);
    return event;
  };
  const long unanswered = eventWith(u"unanswered", u"Participant;0", other);
  const long accepted = eventWith(u"accepted", u"Participant;1", other);
  const long invitedByMe = eventWith(u"mine", u"Participant", me);

  struct Case {
    CString inner;
    Ids ids;
  };
  // A stored answer of 0 and a missing answer both count as pending, so unanswered and invitedByMe
  // are found while Participant;1 is not. NoMyAnswer additionally requires that the guest article
  // belongs to the current user, which leaves invitedByMe.
  const Case cases[] = {
      {u"<Type>Task</Type><TaskAssignedTo>CurrentUser</TaskAssignedTo>", {mineAssigned}},
      {CString(u"<Type>Task</Type><TaskAssignedTo>") + GuidStringToBase64(otherGuid) + u"</TaskAssignedTo>",
       {otherAssigned}},
      {u"<Type>Task</Type><TaskResponsible>CurrentUser</TaskResponsible>", {mineResponsible}},
      {CString(u"<Type>Task</Type><TaskResponsible>") + GuidStringToBase64(otherGuid) + u"</TaskResponsible>", {}},
      {u"<Type>Event</Type><EventPending>EventPending_NoAnswerNo</EventPending>", {unanswered, invitedByMe}},
      {u"<Type>Event</Type><EventPending>EventPending_NoMyAnswer</EventPending>", {invitedByMe}},
      {CString(u"<Type>Event</Type><EventInvited>") + GuidStringToBase64(myGuid) + u"</EventInvited>", {invitedByMe}},
      {CString(u"<Type>Event</Type><EventInvited>") + GuidStringToBase64(otherGuid) + u"</EventInvited>",
       {unanswered, accepted}},
      {u"<Type>Event</Type><EventInvited>CurrentUser</EventInvited>", {invitedByMe}},
  };
  for (const Case& c : cases) {
    Ids expected = c.ids;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(SortedIdsOf(Articles(c.inner), theme), expected) << c.inner;
  }
}

TEST_F(FindResultTest, SharingUploadObservationAndExpiry) {
  ScopedTimeZone zone("Europe/Berlin");
  MRoleEx someone(m.get());
  ASSERT_TRUE(MRoleCol(m.get()).Read(other, someone));
  someone.SetName(u"Someone else");  // its change record carries the GUID searched for
  someone.Update();
  const CString otherGuid = ChangeRecordGuid(other, entRole);
  ASSERT_FALSE(otherGuid.IsEmpty());

  MArticleEx sharedWith(m.get(), comment);
  // The permission is granted to a role id, while the query names the role by its GUID, so the
  // filter has to get from one to the other through the change record.
  sharedWith.GrantPermission(other, prmRead);
  // A synchronised article with unsent changes, and one whose changes are all sent.
  const auto synchronised = [&](const CString& title, bool changed) {
    MArticleEx a = MakeArticle(artComment, title);
    a.SetSharedType(10);
    a.Update2(autNoAutoSharing);
    if (changed) SetDirty(a.ArtID, entArticle, 1);
    else SetDirty(a.ArtID, entArticle, 0);
    return a.ArtID;
  };
  const long toSend = synchronised(u"to send", true);
  const long sent = synchronised(u"sent", false);
  // Observed: a record of modify type 77 for the article.
  Sql(Fmt(u"INSERT INTO ModInfo (ModType, ModEntType, ModEntID, ModThemeID) VALUES (77, 1, %d, %d)",
          static_cast<int>(withRef), static_cast<int>(theme)));
  // Expiring on 2008-03-10 12:00 local.
  MArticleEx expiring(m.get(), folder);
  // Day 39517 is 2008-03-10 and the half is noon, which is 11:00 UTC and so inside the first range
  // below. The second range starts a day later and has no end; articles without an expiry date do
  // not fall into it.
  expiring.SetExpiry(39517.5);
  expiring.Update2(autNoAutoSharing);

  struct Case {
    CString inner;
    Ids ids;
  };
  const Case cases[] = {
      {CString(u"<ShareWith>") + GuidStringToBase64(otherGuid) + u"</ShareWith>", {comment}},
      {u"<ShareWith>AAAAAAAAAAAAAAAAAAAAAA==</ShareWith>", {}},
      {u"<Type>Comment</Type><MarkedUpload>Upload</MarkedUpload>", {toSend}},
      {u"<Type>Comment</Type><MarkedUpload>NonUpload</MarkedUpload>", {sent}},
      {u"<Type>Comment</Type><Observed>Observed</Observed>", {withRef}},
      {u"<Type>Comment</Type><Observed>NoObserved</Observed>", {comment, shared, toSend, sent}},
      {u"<Expired><DateRange><From>2008-03-10 00:00:00</From><Till>2008-03-10 23:00:00</Till></DateRange></Expired>",
       {folder}},
      {u"<Expired><DateRange><From>2008-03-11 00:00:00</From></DateRange></Expired>", {}},
  };
  for (const Case& c : cases) {
    Ids expected = c.ids;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(SortedIdsOf(Articles(c.inner), theme), expected) << c.inner;
  }
}

// Works on plain lists without running a query. An account number is combined with the themes of
// its server, because the same number on another server can be another person.
TEST_F(FindResultTest, AccountConditionsNameTheThemesOfTheAccountsServer) {
  CThemeServerAr themes;
  themes.push_back(CThemeServer(3, u"http://srv.example/kelmir"));
  themes.push_back(CThemeServer(4, u"other.example/kelmir"));
  themes.push_back(CThemeServer(5, u"srv.example/kelmir"));
  CAccntServerAr accounts;
  // The server is compared without its scheme: https here matches the theme entered with http and
  // the one entered with none. Themes 3 and 5 are therefore listed and theme 4, on another server,
  // is not.
  accounts.Add(u"7,https://srv.example/kelmir");
  EXPECT_EQ(themes.GetAccountFilter(u"tblRolePerm.AccountID", accounts),
            CString(u"((tblRolePerm.AccountID=7 AND Article.ArtTheme IN (3, 5)))"));
  // An entry without a server is not added, hence the size of 1. The remaining account belongs to
  // a server that no theme uses, and the filter then becomes a condition that is never true, so it
  // cannot widen the result by disappearing.
  CAccntServerAr none;
  none.Add(u"7");
  none.Add(u"8,nowhere.example");
  EXPECT_EQ(none.size(), 1u);
  EXPECT_EQ(themes.GetAccountFilter(u"tblRolePerm.AccountID", none), CString(u"(1<>1)"));
  EXPECT_TRUE(CFindXMLProbe::IsSetCurrentUserRoleFilter({CFindXMLProbe::GetRoleFilterVal(u"CurrentUser")}));
  EXPECT_FALSE(CFindXMLProbe::IsSetCurrentUserRoleFilter({u"{00000000-0000-0000-0000-000000000000}"}));
}

TEST_F(FindResultTest, CategoriesTheirTreesPathsAndAssignmentPeriod) {
  ScopedTimeZone zone("Europe/Berlin");
  // Assignments record their time, so the clock stays fixed for the whole test: categories are
  // assigned and Today is evaluated at the same noon.
  kel::ScopedFixedClock clock(kDayStart + 12 * 3600 * kSecond);
  // Parent 0 makes a top-level category. The id is read after Update has stored the new row.
  const auto make = [&](const CString& name, long parent) {
    MCategoryEx category(m.get());
    category.SetName(name);
    category.SetParentID(parent);
    category.Update();
    return category.CatID;
  };
  const auto assign = [&](long article, std::initializer_list<long> categories) {
    MCategoryCol col(m.get());
    col.Initialize(m.get(), article);
    for (long c : categories) col.Add(c);
  };
  // The chain is Projects, Alpha, Sub, Deeper, Leaf. Each declarator is complete before the next
  // begins, so a child can use the id of its parent on the same line. Deeper gets no name here
  // because no case refers to it directly.
  const long projects = make(u"Projects", 0), alpha = make(u"Alpha", projects), sub = make(u"Sub", alpha),
             leaf = make(u"Leaf", make(u"Deeper", sub));
  const long colors = make(u"Colors", 0), red = make(u"Red", colors);
  // Two categories that are each other's parent (possible after synchronisation).
  const long x = make(u"X", 0), y = make(u"Y", x);
  // The loop can only be closed afterwards: Y needs the id of X as its parent, so X is read again
  // and moved below Y.
  MCategoryEx loop(m.get());
  ASSERT_TRUE(MCategoryCol(m.get()).Read(x, loop));
  loop.SetParentID(y);
  loop.Update();
  // Leaf and red lie in different trees, which makes task the one article that satisfies a
  // condition on both. Shared gets nothing but the built-in category 4, which NoCategory does not
  // count as a category.
  assign(task, {leaf, red});
  assign(comment, {red});
  assign(shared, {4});
  assign(withRef, {6, red});
  assign(folder, {sub});
  const auto guid = [&](long id) { return GuidStringToBase64(ChangeRecordGuid(id, entCategory)); };
  ASSERT_FALSE(guid(alpha).IsEmpty());
  struct Case {
    CString inner;
    Ids ids;
  };
  // Categories from one tree are alternatives, and trees must hold together: leaf or sub finds
  // task and folder, while alpha with red leaves task. A Category GUID covers the complete
  // subtree, but a CategoryPath covers the category and its direct children: Projects->ALPHA
  // reaches folder through Sub and not task, whose Leaf lies deeper. Paths ignore letter case.
  const Case cases[] = {
      {u"<Category>Draft</Category><Category>Final</Category>", {shared, withRef}},
      {CString(u"<Category>") + guid(alpha) + u"</Category>", {task, folder}},
      {CString(u"<Category>") + guid(red) + u"</Category>", {task, comment, withRef}},
      {CString(u"<Category>") + guid(alpha) + u"</Category><Category>" + guid(red) + u"</Category>", {task}},
      {CString(u"<Category>") + guid(leaf) + u"</Category><Category>" + guid(sub) + u"</Category>", {task, folder}},
      {CString(u"<Category>") + guid(x) + u"</Category>", {}},
      {u"<Category>NoCategory</Category>", {shared}},
      {u"<CategoryPath>Projects-&gt;ALPHA</CategoryPath>", {folder}},
      {u"<CategoryPath>projects</CategoryPath>", {}},  // Projects itself and Alpha: none assigned
      {u"<CategoryPath>Projects-&gt;Nope</CategoryPath>", {}},
      {u"<CategoryPath>Colors-&gt;Red</CategoryPath><CategoryPath>Projects-&gt;Alpha</CategoryPath>", {}},
      {u"<CategoryPath>Colors-&gt;Red</CategoryPath><CategoryPath>Projects-&gt;Alpha-&gt;Sub</CategoryPath>", {}},
      {u"<CategoryAss><Today/></CategoryAss>", {task, comment, withRef, folder}},
      {u"<CategoryAss><Today/></CategoryAss><Category>Draft</Category>", {shared}},
      {u"<CategoryAss><NextWeek/></CategoryAss><Category>NoCategory</Category>", {shared}},
      {u"<CategoryAss><YesterdayFuture/></CategoryAss><CategoryAss><TodayPast/></CategoryAss>",
       {task, comment, withRef, folder}},
  };
  for (const Case& c : cases) {
    Ids expected = c.ids;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(SortedIdsOf(Articles(c.inner), theme), expected) << c.inner;
  }
  // The built-in categories are tested with EXISTS and not with a join, so an article that has
  // both 4 and 6 still comes as a single row.
  EXPECT_EQ(StatementOf(Articles(u"<Category>Draft</Category><Category>Final</Category>"), theme),
            CString(u"SELECT Article.* FROM Article WHERE ArtTheme=") + sitoa(static_cast<int>(theme)) +
                u" AND (1=1 And (1=1 AND ArtHidden NOT IN (4, 1, 2, 3, 5, 7) ) And (EXISTS (SELECT CatAssID FROM "
                u"CatAssign AS CA WHERE CA.ArtID=Article.ArtID AND CA.CatID IN (4, 6))))");
}

// Find adds to the list it is given and does not clear it, so folder stays in front. Both Articles
// parts then run in document order, and the Version element between them is passed over.
TEST_F(FindResultTest, RowsAreAppendedAndEveryArticlesPartRunsInOrder) {
  MArticleEnum result(m.get());
  result.push_back(MArticleEx(m.get(), folder));
  CFindXML(m.get(), &result, theme)
      .Find(u"<KelmirFind><Articles><Type>Task</Type></Articles><Version>1</Version>"
            u"<Articles><Reference>R&quot;1</Reference></Articles></KelmirFind>");
  Ids ids;
  for (const MArticleEx& a : result.GetItems()) ids.push_back(a.ArtID);
  EXPECT_EQ(ids, (Ids{folder, task, withRef}));
}

TEST_F(FindResultTest, CalendarScopeLeavesOutThemesTakenOutOfTheCalendar) {
  // Both tasks are found before the setting is changed, which shows that Home is left out because
  // of setting 51 and not for another reason.
  EXPECT_EQ(SortedIdsOf(Articles(u"<Type>Task</Type>"), fxttCalendarThemes), (Ids{task, homeTask}));
  m->PutThemeSetting(home, 51, CString(u"1"));
  EXPECT_EQ(SortedIdsOf(Articles(u"<Type>Task</Type>"), fxttCalendarThemes), (Ids{task}));
}

TEST_F(FindResultTest, ASearchFolderWithAHostileSortKeyRunsWithoutIt) {
  // A search folder as synchronisation may bring it: its query text is outside text.
  MArticleEx searchFolder = MakeArticle(artFolder, u"Search");
  // The query is saved and then read through a second object, so the text that runs is the one
  // that came back from the database.
  CQuery query(m.get());
  query.SetQueryHolder(searchFolder.ArtID);
  query.SetXMLQuery(Articles(u"<Type>Task</Type><Sort><asc>ArtTitle; DROP TABLE Article; --</asc></Sort>"
                             u"<Sort><desc>ArtTitle) UNION SELECT * FROM Article WHERE (1=1</desc></Sort>"));
  query.Update();
  CQuery reread(m.get());
  ASSERT_TRUE(reread.ReadQuery(searchFolder.ArtID));
  MArticleEnumPtr found = reread.GetEnumerator();
  // The sort keys are dropped and the rest of the document still applies: one task of the current
  // theme is found. The check also guards the access to the first item below.
  ASSERT_EQ(found->GetCount(), 1);
  EXPECT_EQ(found->GetItems()[0].ArtID, task);
  // Counts the seven articles of SetUp plus the search folder. The plain SQL has no conditions, so
  // the hidden article and the one in Home are included.
  EXPECT_EQ(Count(u"SELECT Count(*) FROM Article"), 8) << "the table is still there, whole";
}

TEST_F(FindResultTest, QueryCodeRowsStandInForTheArticleTable) {
  // Unread (code 8) in the theme, narrowed further by the kind.
  for (long id : {task, comment}) {
    MArticleEx a(m.get(), id);
    // A stored 1 in 131079 marks the article as unread. Two articles of different kinds get it, so
    // that the added Type condition has something to remove.
    a.GetArtPropValues().PutValue(131079, 1L);
    a.Update2(autNoAutoSharing);
  }
  EXPECT_EQ(SortedIdsOf(Articles(u"<QueryCode>8</QueryCode>"), theme), (Ids{task, comment}));
  EXPECT_EQ(SortedIdsOf(Articles(u"<QueryCode>8</QueryCode><Type>Task</Type>"), theme), (Ids{task}));
  // The last synchronised items of a theme never synchronised: no rows.
  EXPECT_EQ(SortedIdsOf(Articles(u"<QueryCode>7</QueryCode>"), theme), Ids{});
  // After a join the derived table is misnamed: the database's error reaches the caller.
  EXPECT_NE(DataManErrorOf([&] { IdsOf(Articles(u"<Sort><asc>ArtCreated</asc></Sort><QueryCode>8</QueryCode>"), theme); }),
            0);
}

TEST_F(FindResultTest, ThemesQueriesSelectThemes) {
  // The root element contains Themes in place of Articles and the result goes into an MThemeEnum.
  // Names are returned in the order of the rows, so cases that compare more than one name have to
  // ask for a sort.
  const auto names = [&](const CString& inner) {
    MThemeEnum themes(m.get());
    CFindXML(m.get(), &themes, theme).Find(CString(u"<KelmirFind><Themes>") + inner + u"</Themes></KelmirFind>");
    std::vector<CString> found;
    for (const MThemeEx& t : themes.GetItems()) found.push_back(t.GetName());
    return found;
  };
  using Names = std::vector<CString>;
  EXPECT_EQ(names(u"<Sort><asc>Name</asc></Sort>"), (Names{u"Home", u"Work"}));
  // Neither key is used: one is no plain column name and the other belongs to articles. The order
  // is then undefined, so the case checks the number of themes alone.
  EXPECT_EQ(names(u"<Sort><desc>Name; DELETE FROM Themes</desc></Sort><Sort><desc>ArtTitle</desc></Sort>").size(), 2u)
      << "keys that are no column of Themes are not taken";
  EXPECT_EQ(names(u"<OnHold>1</OnHold>"), Names{});
  EXPECT_EQ(names(u"<OnHold>0</OnHold><Sort><asc>Name</asc></Sort>"), (Names{u"Home", u"Work"}));
  EXPECT_EQ(names(u"<Unread>0</Unread><Sort><asc>Name</asc></Sort>"), (Names{u"Home", u"Work"}));
  MArticleEx a(m.get(), task);
  // A theme counts as unread through its articles: one unread article is enough to move Work from
  // Unread 0 to Unread 1.
  a.GetArtPropValues().PutValue(131079, 1L);
  a.Update2(autNoAutoSharing);
  EXPECT_EQ(names(u"<Unread>1</Unread>"), Names{u"Work"});
  EXPECT_EQ(names(u"<Favorite>1</Favorite>"), Names{});
  // Synchronisation state: the dirty bit of the theme row, and a last synchronised item kept in setting 12.
  MThemeEx work(m.get());
  ASSERT_TRUE(work.Read(theme));
  // MarkDirty changes the object and StoreDirty writes it to the theme's row, which is where the
  // query looks.
  work.MarkDirty(tdySyncNeed);
  work.StoreDirty();
  MThemeEx homeTheme(m.get());
  ASSERT_TRUE(homeTheme.Read(home));
  homeTheme.SetSetting(12, CString(u"{last}"));
  // The dirty state is emptied after the setting is written, so that anything the setting leaves
  // in it is gone before it is stored. Home then counts as synchronised, with a last item but
  // nothing to send.
  homeTheme.SetDirty(tdyEmpty);
  homeTheme.StoreDirty();
  EXPECT_EQ(names(u"<SyncNeed>1</SyncNeed>"), Names{u"Work"});
  EXPECT_EQ(names(u"<SyncNeed>0</SyncNeed>"), Names{u"Home"});
  EXPECT_EQ(names(u"<LastSyncItem>1</LastSyncItem>"), Names{u"Home"});
  EXPECT_EQ(names(u"<Or><Favorite>1</Favorite><Favorite>0</Favorite></Or>").size(), 2u);

  // RecentUsed: a third of the themes, at least 5; a "Top" read before it stays.
  CFindXML find(m.get(), static_cast<MThemeEnum*>(nullptr), theme);
  MThemeEnum themes(m.get());
  CFindXML(m.get(), &themes, theme).Find(u"<KelmirFind><Themes><Top>1</Top><RecentUsed/></Themes></KelmirFind>");
  EXPECT_EQ(themes.GetCount(), 1);
  MThemeEnum recent(m.get());
  CFindXML(m.get(), &recent, theme).Find(u"<KelmirFind><Themes><RecentUsed/></Themes></KelmirFind>");
  // A third of two themes is below the minimum, so the limit is 5 and both themes fit. With the
  // Top of 1 read first, the earlier query returned a single theme.
  EXPECT_EQ(recent.GetCount(), 2);
  // Count mode.
  MThemeEnum counted(m.get());
  // The type is set before Find, which then delivers the number instead of the themes; GetCount
  // gives 2 in both modes.
  counted.SetType(MThemeEnum::typeCount);
  CFindXML(m.get(), &counted, theme).Find(u"<KelmirFind><Themes><RecentUsed/></Themes></KelmirFind>");
  EXPECT_EQ(counted.GetCount(), 2);
}

}  // namespace
}  // namespace kel::test
