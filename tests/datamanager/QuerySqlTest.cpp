// The find engine's SQL pieces the article layer uses: kind bits to article types,
// the article-kind filter (as text and as it selects rows), the theme condition,
// the quoting of double-quoted literals, the base64 form of GUIDs and the long
// values of other entities.
#include <gtest/gtest.h>

#include <vector>

#include "kelmirshare/datamanager/Article.h"
#include "kelmirshare/datamanager/RecordImpl.h"
#include "kelmirshare/find/EntPropValue.h"
#include "kelmirshare/find/GuidBase64.h"
#include "kelmirshare/find/QuerySql.h"
#include "kelmirshare/foundation/StringRes.h"
#include "tests/datamanager/DataManTestUtil.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// The mapping takes one kind bit at a time. Two type bits together, such as queryContacts |
// queryMembers, give 0 just as an unknown bit does, so a set of kinds has to go through
// QueryArtTypeToSQL instead.
TEST(QuerySql, EachKindBitNamesOneArticleType) {
  const std::pair<long, long> table[] = {
      {queryComments, 7},         {queryFolders, 11},         {queryDocuments, 2},      {queryTasks, 19},
      {queryEvents, 12},          {queryContacts, 13},        {queryUrls, 3},           {queryEmails, 9},
      {queryVOX, 23},             {queryMembers, 14},         {queryBusinessCases, 27}, {queryBusinessTickets, 26},
      {queryThemeShortCuts, 28},  {queryDefault, 0},          {queryAll, 0},            {queryItems, 0},
      {0x800, 0},                 {queryContacts | queryMembers, 0}, {queryHidden, 0},  {queryRelParentOf, 0},
  };
  for (auto [kind, type] : table) EXPECT_EQ(QueryArtTypeToArtType(kind), type) << std::hex << kind;
}

// The excluded states keep the fixed order 4, 1, 2, 3, 5, 7, and a state bit takes its own number
// out: queryVersions drops 3, queryExpired drops 5. queryDeleted, queryHidden or queryAllHidden
// without a type also add 0, which shuts out ordinary articles; queryDownloading alone does not.
// Types follow the filter's own order, so queryEmails | queryComments gives (7, 9). The unknown
// bit 0x800 still yields a type condition, ArtType in (0), while queryItems yields none.
TEST(QuerySql, TheKindFilterExcludesHiddenStatesAndListsTypes) {
  const std::pair<long, const char16_t*> table[] = {
      {0, u" AND ArtHidden NOT IN (4, 1, 2, 3, 5, 7) "},
      {queryAll, u" AND ArtHidden NOT IN (4, 1, 2, 3, 5, 7) "},
      {queryItems, u" AND ArtHidden NOT IN (4, 1, 2, 3, 5, 7) "},
      {queryTasks, u" AND ArtHidden NOT IN (4, 1, 2, 3, 5, 7)  AND ArtType in (19) "},
      {queryContacts | queryMembers, u" AND ArtHidden NOT IN (4, 1, 2, 3, 5, 7)  AND ArtType in (13, 14) "},
      {queryDeleted, u" AND ArtHidden NOT IN (4, 1, 3, 5, 7, 0) "},
      {queryHidden, u" AND ArtHidden NOT IN (4, 2, 3, 5, 7, 0) "},
      {queryAllHidden, u" AND ArtHidden NOT IN (4, 7, 0) "},
      {queryDownloading, u" AND ArtHidden NOT IN (4, 1, 2, 3, 5) "},
      {queryTasks | queryVersions, u" AND ArtHidden NOT IN (4, 1, 2, 5, 7)  AND ArtType in (19) "},
      {queryAll | queryExpired, u" AND ArtHidden NOT IN (4, 1, 2, 3, 7) "},
      {0x800, u" AND ArtHidden NOT IN (4, 1, 2, 3, 5, 7)  AND ArtType in (0) "},
      {queryRelParentOf, u" AND ArtHidden NOT IN (4, 1, 2, 3, 5, 7) "},
      {queryAllTypes,
       u" AND ArtHidden NOT IN (4, 1, 2, 3, 5, 7)  AND ArtType in (7, 11, 2, 19, 12, 13, 3, 9, 23, 14, 27, 26, 28) "},
      {queryEmails | queryComments | queryDownloading,
       u" AND ArtHidden NOT IN (4, 1, 2, 3, 5)  AND ArtType in (7, 9) "},
  };
  for (auto [kinds, sql] : table) EXPECT_EQ(QueryArtTypeToSQL(kinds), CString(sql)) << std::hex << kinds;
}

class QuerySqlDbTest : public ::testing::Test {
 protected:
  void SetUp() override { m = OpenManager(); }
  // The record was not read before, so Update(0) inserts a row and returns its new key.
  long Add(long type, short hidden, long theme = 1) {
    MRecordImpl<MArticleBinder, 0, 1> rec(m.get());
    rec.SetType(type);
    rec.SetHidden(hidden);
    rec.SetTheme(theme);
    rec.SetTitle(u"a");
    return rec.Update(0);
  }
  std::vector<long> Select(const CString& filter) {
    // The filter starts with " AND", so it needs a condition before it; WHERE 1=1 supplies one
    // that holds for every row.
    MRecord rec(m->GetDatabase());
    std::vector<long> ids;
    // False means no row matched and gives an empty list. Otherwise the first row is already
    // current, which is why the loop below reads before it moves.
    if (!rec.ExecQuery(CString(u"SELECT ArtID FROM Article WHERE 1=1") + filter + u" ORDER BY ArtID")) return ids;
    do ids.push_back(rec.GetLong(u"ArtID"));
    while (rec.MoveNext());
    return ids;
  }
  Manager m;
};

TEST_F(QuerySqlDbTest, TheKindFilterSelectsTheArticlesItNames) {
  // The declarators are evaluated from left to right, so the keys rise in this order. Select sorts
  // by ArtID, and the expected lists below rely on the same order.
  const long task = Add(artTask, hdnNon), hiddenTask = Add(artTask, hdnHidden), doc = Add(artDocument, hdnNon),
             deletedDoc = Add(artDocument, hdnDeleted), noPerm = Add(artDocument, hdnDelNoPerm),
             loading = Add(artDocument, hdnDownloading), contact = Add(artContact, hdnNon),
             member = Add(artMember, hdnNon), version = Add(artDocument, hdnVersion);
  struct Case {
    long kinds;
    std::vector<long> ids;
  };
  // queryAllHidden leaves out 4, 7 and 0, so the rows with states 1, 2 and 3 remain: hiddenTask,
  // deletedDoc and version. queryDownloading without a type keeps state 0 beside 7, so it returns
  // the ordinary articles as well as the loading one.
  const Case cases[] = {
      {queryDefault, {task, doc, contact, member}},
      {queryTasks, {task}},
      {queryTasks | queryHidden, {task, hiddenTask}},
      {queryContacts | queryMembers, {contact, member}},
      {queryDeleted, {deletedDoc}},
      {queryDocuments | queryDownloading, {doc, loading}},
      {queryDownloading, {task, doc, loading, contact, member}},
      {queryAllHidden, {hiddenTask, deletedDoc, version}},
  };
  for (const Case& c : cases) EXPECT_EQ(Select(QueryArtTypeToSQL(c.kinds)), c.ids) << std::hex << c.kinds;
  (void)noPerm;  // never selected: deleted for lack of permission
}

TEST_F(QuerySqlDbTest, TheThemeConditionFollowsTheCurrentThemeOrTheGivenOne) {
  EXPECT_EQ(QueryArtTypeThemeToSQL(m.get(), queryTasks), QueryArtTypeToSQL(queryTasks)) << "no current theme";
  const long theme = AddThemeRow(m.Dao(), u"Kinds");
  // Login makes the theme current, and from here on the overload that takes a manager appends the
  // theme condition.
  m->Login(theme, false);
  EXPECT_EQ(QueryArtTypeThemeToSQL(m.get(), queryTasks),
            QueryArtTypeToSQL(queryTasks) + u" AND ArtTheme=" + sitoa(static_cast<int>(theme)));
  // This overload takes the theme itself and needs no manager. Kind 0 adds no type list, so the
  // theme follows the hidden states directly.
  EXPECT_EQ(QueryArtTypeThemeToSQL(12, 0), CString(u" AND ArtHidden NOT IN (4, 1, 2, 3, 5, 7)  AND ArtTheme=12"));

  const long mine = Add(artTask, hdnNon, theme);
  // This task differs from the one above in its theme alone, so nothing but the theme condition
  // can keep it out.
  Add(artTask, hdnNon, theme + 1);
  EXPECT_EQ(Select(QueryArtTypeThemeToSQL(m.get(), queryTasks)), std::vector<long>{mine});
}

TEST_F(QuerySqlDbTest, EscapedTextStandsBetweenDoubleQuotesAsWritten) {
  // Each double quote closes the literal, appends chr(34) and opens the literal again. The result
  // is therefore only valid between double quotes that the caller writes. The apostrophe has no
  // meaning there and stays as it is.
  EXPECT_EQ(EscapeSQLQuotes(u"say \"hi\" it's"), CString(u"say \" + chr(34) + \"hi\" + chr(34) + \" it's"));
  EXPECT_EQ(EscapeSQLQuotes(CString()), CString());
  EXPECT_EQ(EscapeSQLQuotes(static_cast<const char16_t*>(nullptr)), CString());
  for (const char16_t* text : {u"plain", u"\"", u"a\"\"b", u"x\" OR 1=1 OR \"y", u"it's \"quoted\""}) {
    SCOPED_TRACE(CString(text).ToUtf8());
    // The engine evaluates the finished expression, so the value that comes back must equal the
    // text before quoting, even where that text looks like SQL.
    CString sql = CString(u"SELECT \"") + EscapeSQLQuotes(text) + u"\" AS v";
    EXPECT_EQ(QueryValue(m.Dao(), sql).Text(), CString(text));
  }
}

TEST(GuidBase64, GuidsTravelAsBase64OfTheirBytes) {
  const CString guid = u"{00112233-4455-6677-8899-AABBCCDDEEFF}";
  // The first three GUID fields are stored with their low byte first: 00112233 becomes the bytes
  // 33 22 11 00, and 33 22 11 encodes as MyIR. Sixteen bytes make 24 characters, the last two
  // being padding.
  EXPECT_EQ(GuidStringToBase64(guid), CString(u"MyIRAFVEd2aImaq7zN3u/w=="));
  EXPECT_EQ(GuidStringToBase64(u"{00112233-4455-6677-8899-aabbccddeeff}"), CString(u"MyIRAFVEd2aImaq7zN3u/w=="));
  EXPECT_EQ(Base64ToGuidString(u"MyIRAFVEd2aImaq7zN3u/w=="), guid);
  EXPECT_EQ(Base64ToGuidString(u"MyIRAFVEd2aImaq7zN3u/w==\r\n"), guid) << "line breaks are passed over";

  const CString fresh = StringFromGuid(NewGuid());
  EXPECT_EQ(Base64ToGuidString(GuidStringToBase64(fresh)), fresh);

  EXPECT_TRUE(Base64ToGuidString(CString()).IsEmpty());
  // Four characters decode to 3 bytes, not 16.
  EXPECT_TRUE(Base64ToGuidString(u"AAAA").IsEmpty()) << "too short for a GUID";
  // With AA in place of the padding, the 24 characters decode to 18 bytes.
  EXPECT_TRUE(Base64ToGuidString(u"MyIRAFVEd2aImaq7zN3u/wAA").IsEmpty()) << "longer than a GUID";
  EXPECT_TRUE(GuidStringToBase64(u"not a guid").IsEmpty());
  EXPECT_TRUE(GuidStringToBase64(CString()).IsEmpty());
}

TEST(EntPropValue, LongValuesOfOtherEntitiesAreKeptOneRowPerKey) {
  Manager m = OpenManager();
  auto rows = [&] { return QueryValue(m.Dao(), u"SELECT Count(*) FROM EntPropertyValue").Long(); };
  // The last argument is what comes back when no row exists for the key.
  EXPECT_EQ(GetEntPropValueL(m.get(), entCategory, 1001, 1, -5), -5);
  EXPECT_FALSE(IsEntPropValueSet(m.get(), entCategory, 1001, 1));

  PutEntPropValue(m.get(), entCategory, 1001, 1, 7);
  // A second value for the same key replaces the first, so three calls leave two rows.
  PutEntPropValue(m.get(), entCategory, 1001, 1, 9);
  PutEntPropValue(m.get(), entCategory, 1002, 1, 3);
  EXPECT_EQ(rows(), 2);
  EXPECT_EQ(GetEntPropValueL(m.get(), entCategory, 1001, 1, 0), 9);
  EXPECT_EQ(GetEntPropValueL(m.get(), entCategory, 1001, 2, 0), 0);
  EXPECT_EQ(GetEntPropValueL(m.get(), entArticle, 1001, 1, 0), 0) << "the entity type is part of the key";
  EXPECT_TRUE(IsEntPropValueSet(m.get(), entCategory, 1001, 1));

  // Since 0 is kept as the absence of a row, a stored 0 cannot be told from a value that was never
  // set, and a later read returns the caller's default.
  PutEntPropValue(m.get(), entCategory, 1002, 1, 0);
  EXPECT_EQ(rows(), 1) << "storing 0 removes the row";
  DeleteEntPropValue(m.get(), entCategory, 1001, 1);
  // Deleting a key that has no row raises nothing.
  DeleteEntPropValue(m.get(), entCategory, 1001, 1);
  EXPECT_EQ(rows(), 0);
  EXPECT_EQ(DataManErrorOf([] { GetEntPropValueL(nullptr, entCategory, 1, 1, 0); }), 12046);
}

}  // namespace
}  // namespace kel::test
