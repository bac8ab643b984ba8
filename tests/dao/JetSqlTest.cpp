// The Jet-to-SQLite translation, construct by construct: the text it produces,
// and where the meaning matters, what the result does on a small database.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "platform/dao/JetEscape.h"
#include "platform/dao/JetFunctions.h"
#include "platform/text/Codec.h"
#include "tests/dao/DaoTestUtil.h"

namespace kel::test {
namespace {

using dao::DaoError;
using dao::TranslateJetSql;

// A Jet statement and the exact SQLite text it must become. The texts are compared whole, so
// spacing, quotes and parentheses count as much as the words.
struct Case {
  const char* jet;
  const char* sqlite;
};

// SQLite takes no LIMIT on a single branch of a UNION, so a branch with TOP is wrapped in SELECT *
// FROM (...). Its division of two integers drops the fraction, hence the * 1.0 before a slash.
// #03/05/2008# is read month first and gives day 39512, and 23:59:59 adds 86399/86400 of a day,
// about 0.999988. COUNTER(101, 1) stores 100 in sqlite_sequence, because AUTOINCREMENT hands out
// one more than the stored number. Index names are prefixed with their table's, since SQLite wants
// them unique in the whole database.
const Case kCases[] = {
    // TOP n, also inside derived tables and UNION branches
    {"SELECT TOP 1 * FROM Role WHERE IsYours=1 AND RoleTheme=5 ORDER BY (IsPersonal MOD 2) DESC",
     "SELECT * FROM Role WHERE IsYours = 1 AND RoleTheme = 5 ORDER BY (IsPersonal % 2) DESC LIMIT 1"},
    {"SELECT TOP 5 * FROM ( SELECT Article.* FROM Article WHERE (1=1) ORDER BY ArtID DESC )",
     "SELECT * FROM (SELECT Article.* FROM Article WHERE (1 = 1) ORDER BY ArtID DESC) LIMIT 5"},
    {"SELECT TOP 1 a FROM t WHERE x=1 UNION ALL SELECT TOP 1 b FROM u UNION ALL SELECT c FROM v ORDER BY a",
     "SELECT * FROM (SELECT a FROM t WHERE x = 1 LIMIT 1) UNION ALL SELECT * FROM (SELECT b FROM u LIMIT 1) "
     "UNION ALL SELECT c FROM v ORDER BY a"},
    {"SELECT DISTINCT TOP 2 a FROM t", "SELECT DISTINCT a FROM t LIMIT 2"},
    {"SELECT x FROM t WHERE y IN (SELECT TOP 1 y FROM u)", "SELECT x FROM t WHERE y IN (SELECT y FROM u LIMIT 1)"},
    {"SELECT TOP 1 * FROM t;", "SELECT * FROM t LIMIT 1"},
    // parenthesised UNION operands
    {"(SELECT a FROM t) UNION (SELECT b FROM u)", "SELECT * FROM (SELECT a FROM t) UNION SELECT * FROM (SELECT b FROM u)"},
    // text literals and the quote convention
    {"SELECT * FROM t WHERE n = \"it's \"\"quoted\"\"\"", "SELECT * FROM t WHERE n = 'it''s \"quoted\"'"},
    {"SELECT * FROM t WHERE n = \"a\" + chr(34) + \"b\"", "SELECT * FROM t WHERE n = jet_strplus('a', jet_chr(34), 'b')"},
    {"SELECT * FROM t WHERE n = 'x'", "SELECT * FROM t WHERE n = 'x'"},
    // #date# literals, US and ISO, to OLE day numbers
    {"SELECT * FROM t WHERE d >= #03/05/2008# AND d < #2008-03-05 23:59:59#",
     "SELECT * FROM t WHERE d >= 39512.0 AND d < 39512.999988425923"},
    {"SELECT * FROM t WHERE d = #1899-12-30 12:00:00#", "SELECT * FROM t WHERE d = 0.5"},
    {"SELECT * FROM t WHERE d = #01/01/2003#", "SELECT * FROM t WHERE d = 37622.0"},
    // iif, functions
    {"SELECT iif(a > 1, \"x\", \"y\") AS r FROM t", "SELECT (CASE WHEN a > 1 THEN 'x' ELSE 'y' END) AS r FROM t"},
    {"SELECT Sum(iif( PropValueL<>0, 1, 0 )) AS Unread FROM t",
     "SELECT Sum((CASE WHEN PropValueL <> 0 THEN 1 ELSE 0 END)) AS Unread FROM t"},
    {"UPDATE Themes Set LastUsed=Now() WHERE ThemeID=3", "UPDATE \"Themes\" SET \"LastUsed\" = jet_now() WHERE ThemeID = 3"},
    {"SELECT * FROM t WHERE DateDiff('d', ModUpdate, Now()) < 7",
     "SELECT * FROM t WHERE jet_datediff('d', ModUpdate, jet_now()) < 7"},
    {"SELECT CDate(SetData), CStr(x), Len(s), Left(s, 2), Right(s, 2), RTrim(s), Mid(s, 2), Mid(s, 2, 3) FROM t",
     "SELECT jet_cdate(SetData), jet_cstr(x), jet_len(s), jet_left(s, 2), jet_right(s, 2), jet_rtrim(s), "
     "jet_mid(s, 2), jet_mid(s, 2, 3) FROM t"},
    {"SELECT InStr(s, 'x'), Int(f), StrComp(a, b, 1) FROM t LEFT JOIN u ON t.a = u.a",
     "SELECT jet_instr(s, 'x'), jet_int(f), jet_strcomp(a, b, 1) FROM t LEFT JOIN u ON t.a = u.a"},
    // operators: \ MOD / & and Round over a division
    {"SELECT a \\ b, a MOD b, a / b * c, a - b / c, x * y \\ z FROM t",
     "SELECT jet_idiv(a, b), a % b, a * 1.0 / b * c, a - b * 1.0 / c, jet_idiv(x * y, z) FROM t"},
    {"SELECT Round(Count(ThemeID) / 3) as Val FROM Themes",
     "SELECT jet_round(Count(ThemeID) * 1.0 / 3) AS Val FROM Themes"},
    {"SELECT a & b & \"c\", \"x\" & 1 FROM t", "SELECT jet_concat(a, b, 'c'), jet_concat('x', 1) FROM t"},
    {"SELECT * FROM t WHERE a = -5 AND b = x - -1", "SELECT * FROM t WHERE a = -5 AND b = x - -1"},
    // True/False, Is Null
    {"SELECT * FROM t WHERE f = True OR g = False AND h Is Null AND k IS NOT NULL",
     "SELECT * FROM t WHERE f = -1 OR g = 0 AND h IS NULL AND k IS NOT NULL"},
    // names: the column Group, brackets, !, SQLite's reserved words
    {"SELECT Group FROM GroupRole WHERE GroupRole.Group = 1 GROUP BY Member",
     "SELECT \"Group\" FROM GroupRole WHERE GroupRole.\"Group\" = 1 GROUP BY Member"},
    {"SELECT [GUID] AS [My Name], t!col FROM t", "SELECT \"GUID\" AS \"My Name\", t.col FROM t"},
    {"SELECT * FROM t WHERE Limit = 1", "SELECT * FROM t WHERE \"Limit\" = 1"},
    // LIKE keeps Jet's pattern (the engine's like() reads it)
    {"SELECT * FROM t WHERE a LIKE \"*x?#[a-c]*\"", "SELECT * FROM t WHERE a LIKE '*x?#[a-c]*'"},
    // DELETE with a join, DELETE *
    {"DELETE ArtPropertyValue.* FROM ArtPropertyValue INNER JOIN Article as AR ON ArtPropertyValue.ArtID=AR.ArtID "
     "WHERE PropID=1 AND ArtTheme=2",
     "DELETE FROM \"ArtPropertyValue\" WHERE rowid IN (SELECT ArtPropertyValue.rowid FROM ArtPropertyValue INNER JOIN "
     "Article AS AR ON ArtPropertyValue.ArtID = AR.ArtID WHERE PropID = 1 AND ArtTheme = 2)"},
    {"DELETE CA.* FROM CatAssign AS CA INNER JOIN Category AS CT ON CA.CatID=CT.CatID WHERE CatTheme=1",
     "DELETE FROM \"CatAssign\" WHERE rowid IN (SELECT CA.rowid FROM CatAssign AS CA INNER JOIN Category AS CT ON "
     "CA.CatID = CT.CatID WHERE CatTheme = 1)"},
    {"DELETE * FROM t WHERE a=1", "DELETE FROM t WHERE a = 1"},
    // UPDATE with a join: a constant, and a value read from the joined table
    {"UPDATE ModInfo INNER JOIN Article ON ModInfo.ModEntID=Article.ArtID SET Article.ArtShareState = -3 WHERE ArtTheme=1",
     "UPDATE \"Article\" AS kel_upd SET \"ArtShareState\" = -3 WHERE rowid IN (SELECT Article.rowid FROM ModInfo "
     "INNER JOIN Article ON ModInfo.ModEntID = Article.ArtID WHERE ArtTheme = 1)"},
    {"UPDATE a INNER JOIN b ON a.id = b.id SET a.x = b.y + 1 WHERE b.z = 2",
     "UPDATE \"a\" AS kel_upd SET \"x\" = (SELECT b.y + 1 FROM a INNER JOIN b ON a.id = b.id WHERE a.rowid = "
     "kel_upd.rowid AND (b.z = 2) LIMIT 1) WHERE rowid IN (SELECT a.rowid FROM a INNER JOIN b ON a.id = b.id WHERE "
     "b.z = 2)"},
    // INSERT ... SELECT matched by alias
    {"INSERT INTO ArtPropertyValue SELECT MIF.ModEntID as ArtID, 5 as PropID, 1 as PropValueL FROM ModInfo AS MIF",
     "INSERT INTO \"ArtPropertyValue\"(\"ArtID\", \"PropID\", \"PropValueL\") SELECT MIF.ModEntID AS ArtID, 5 AS PropID, "
     "1 AS PropValueL FROM ModInfo AS MIF"},
    {"INSERT INTO InstantMember(AccountID, Name) VALUES(5, 'x')",
     "INSERT INTO \"InstantMember\"(AccountID, Name) VALUES (5, 'x')"},
    // a derived table's columns named by the table they came from
    {"SELECT DISTINCT Article.ArtID FROM (SELECT Article.ArtID FROM Article) as tblArt WHERE Article.ArtID > 1",
     "SELECT DISTINCT tblArt.ArtID FROM (SELECT Article.ArtID FROM Article) AS tblArt WHERE tblArt.ArtID > 1"},
    // DDL of the upgrade rows and Jet's types
    {"CREATE TABLE EntPropertyValue (EntType SMALLINT NOT NULL, EntID INT NOT NULL, PropID INT NOT NULL, PropValueL INT)",
     "CREATE TABLE \"EntPropertyValue\" (\"EntType\" SMALLINT NOT NULL, \"EntID\" LONG NOT NULL, \"PropID\" LONG NOT "
     "NULL, \"PropValueL\" LONG)"},
    {"CREATE INDEX pkEntPropertyValue ON EntPropertyValue (EntType, EntID, PropID) WITH PRIMARY",
     "CREATE UNIQUE INDEX \"EntPropertyValue.pkEntPropertyValue.primary\" ON \"EntPropertyValue\" (\"EntType\", "
     "\"EntID\", \"PropID\")"},
    {"ALTER TABLE Servers ADD Login VARCHAR(255)", "ALTER TABLE \"Servers\" ADD COLUMN \"Login\" TEXT(255) COLLATE JETNOCASE"},
    {"ALTER TABLE Themes ADD Dirty INT", "ALTER TABLE \"Themes\" ADD COLUMN \"Dirty\" LONG"},
    {"ALTER TABLE t DROP COLUMN c", "ALTER TABLE \"t\" DROP COLUMN \"c\""},
    {"DROP INDEX ModID ON ModInfo", "DROP INDEX \"ModInfo.ModID\""},
    {"DROP TABLE t", "DROP TABLE \"t\""},
    {"CREATE TABLE T (ID COUNTER(101, 1) CONSTRAINT pk PRIMARY KEY, A TEXT(50), B MEMO, C DATETIME, D YESNO, E GUID, "
     "F DOUBLE, G LONG, H BYTE, I CURRENCY, J TEXT)",
     "CREATE TABLE \"T\" (\"ID\" INTEGER CONSTRAINT \"pk\" PRIMARY KEY AUTOINCREMENT, \"A\" TEXT(50) COLLATE JETNOCASE, "
     "\"B\" LONGTEXT COLLATE JETNOCASE, \"C\" DATETIME, \"D\" BIT, \"E\" GUID COLLATE JETNOCASE, \"F\" DOUBLE, \"G\" "
     "LONG, \"H\" BYTE, \"I\" CURRENCY, \"J\" TEXT(255) COLLATE JETNOCASE); INSERT INTO sqlite_sequence (name, seq) "
     "VALUES ('T', 100)"},
    {"CREATE TABLE S (A LONG, B SHORT, CONSTRAINT PrimaryKey PRIMARY KEY (A, B))",
     "CREATE TABLE \"S\" (\"A\" LONG, \"B\" SMALLINT, CONSTRAINT \"PrimaryKey\" PRIMARY KEY (\"A\", \"B\"))"},
    {"CREATE UNIQUE INDEX ix ON T (A DESC, G)", "CREATE UNIQUE INDEX \"T.ix\" ON \"T\" (\"A\" DESC, \"G\")"},
    // rows whose indexed fields are all Null stay out of the index
    {"CREATE INDEX idxMIModSyncID ON ModInfo (ModSyncID) WITH IGNORE NULL",
     "CREATE INDEX \"ModInfo.idxMIModSyncID\" ON \"ModInfo\" (\"ModSyncID\") WHERE \"ModSyncID\" IS NOT NULL"},
    {"CREATE INDEX ix ON T (A, G) WITH IGNORE NULL",
     "CREATE INDEX \"T.ix\" ON \"T\" (\"A\", \"G\") WHERE \"A\" IS NOT NULL OR \"G\" IS NOT NULL"},
    {"CREATE INDEX ix ON T (A) WITH DISALLOW NULL", "CREATE INDEX \"T.ix\" ON \"T\" (\"A\")"},
};

TEST(JetSql, TranslatesEachConstruct) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.jet);
    EXPECT_EQ(U8(TranslateJetSql(Utf8ToUtf16(c.jet))), c.sqlite);
  }
}

TEST(JetSql, RefusesWhatItCannotRead) {
  struct Bad {
    const char* jet;
    long number;
  };
  // Neither 13 nor 45 can be a month, so no order of day and month saves that date. The last row
  // holds two statements, which one call does not take, although kCases shows that a single
  // closing semicolon is accepted.
  const Bad kBad[] = {
      {"SELECT 'open", dao::jetSyntaxInExpression},
      {"SELECT (1", dao::jetSyntaxInExpression},
      {"SELECT * FROM t WHERE d = #13/45/2008#", dao::jetSyntaxInExpression},
      {"SELECT TOP 10 PERCENT * FROM t", dao::jetOperationNotSupported},
      {"TRANSFORM Count(a) SELECT b FROM t", dao::jetInvalidSql},
      {"", dao::jetInvalidSql},
      {"SELECT 1; SELECT 2", dao::jetSyntaxInExpression},
  };
  for (const Bad& b : kBad) {
    SCOPED_TRACE(b.jet);
    try {
      TranslateJetSql(Utf8ToUtf16(b.jet));
      ADD_FAILURE() << "no error";
    } catch (const DaoError& e) {
      EXPECT_EQ(e.Number(), b.number);
    }
  }
}

TEST(JetSql, SplitsScriptsOutsideLiteralsAndComments) {
  // Of the six semicolons only two separate statements; those in the comment, the two kinds of
  // quotes and the square brackets do not. The parts come back without the comment and the white
  // space around them, and the last one needs no semicolon to end it.
  auto parts = dao::SplitJetScript(u"-- a comment; with a semicolon\nSELECT 'a;b';\n\nSELECT \"c;\" ; SELECT [x;y]");
  // An ASSERT, because three parts are read next and a shorter list would be read past its end.
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(U8(parts[0]), "SELECT 'a;b'");
  EXPECT_EQ(U8(parts[1]), "SELECT \"c;\"");
  EXPECT_EQ(U8(parts[2]), "SELECT [x;y]");
}

TEST(JetSql, LikeReadsJetPatternsIgnoringCase) {
  struct L {
    const char16_t* pattern;
    const char16_t* text;
    bool match;
  };
  // A pattern has to cover the whole text: *.txt does not match report.txt.bak, and a?c does not
  // match ac, since ? takes exactly one character. # takes one digit. Inside brackets *, ? and #
  // stand for themselves, and a leading ! reverses the set.
  const L kLike[] = {
      {u"*abc*", u"xxABCxx", true},   {u"a?c", u"abc", true},       {u"a?c", u"ac", false},
      {u"a#c", u"a5c", true},         {u"a#c", u"abc", false},      {u"[a-c]x", u"Bx", true},
      {u"[!a-c]x", u"bx", false},     {u"[!a-c]x", u"dx", true},    {u"a[*]b", u"a*b", true},
      {u"a[*]b", u"axb", false},      {u"*", u"", true},            {u"Participant*", u"participant 1", true},
      {u"*.txt", u"report.TXT", true}, {u"*.txt", u"report.txt.bak", false}, {u"ÄB*", u"äbc", true},
      {u"[?]", u"?", true},           {u"[#]1", u"#1", true},
  };
  for (const L& l : kLike) {
    SCOPED_TRACE(U8(l.pattern) + " / " + U8(l.text));
    EXPECT_EQ(dao::JetLike(l.pattern, l.text), l.match);
  }
}

TEST(JetSql, EscapingHelpersKeepTextLiteral) {
  // A quote inside a double-quoted Jet text closes the literal, joins chr(34) and opens a new
  // literal. The result therefore has its meaning only between double quotes that the caller
  // writes. The single-quoted form just doubles the apostrophe.
  EXPECT_EQ(U8(dao::EscapeDoubleQuoted(u"say \"hi\"").Str()), "say \" + chr(34) + \"hi\" + chr(34) + \"");
  EXPECT_EQ(U8(dao::EscapeSingleQuoted(u"it's").Str()), "it''s");
  // Each of * ? # [ is put in brackets of its own. The % stays as it is, being no wildcard in
  // Jet's patterns, and so does the closing bracket.
  EXPECT_EQ(U8(dao::EscapeLikePattern(u"50%*?#[x]").Str()), "50%[*][?][#][[]x]");
  // Round trip through the engine: the text comes back exactly as written.
  TemplateDb t = MakeEmptyDb();
  t.db->Execute(u"CREATE TABLE T (A TEXT(100))");
  const char16_t* nasty = u"a \"quoted\" 'word' *?#[ and ;";
  t.db->Execute(CString(u"INSERT INTO T (A) VALUES (") + dao::QuoteText(nasty) + u")");
  auto rs = t.db->OpenRecordset(CString(u"SELECT A FROM T WHERE A = ") + dao::QuoteText(nasty));
  ASSERT_FALSE(rs->IsEOF());
  // The stored text is compared too, since the WHERE above would also hold if QuoteText had
  // changed the text the same way both times.
  EXPECT_EQ(rs->GetValue(0).Text(), CString(nasty));
  // Escaped wildcards match themselves only.
  rs = t.db->OpenRecordset(CString(u"SELECT A FROM T WHERE A LIKE \"*") +
                           dao::EscapeDoubleQuoted(dao::EscapeLikePattern(u"*?#[")) + u"*\"");
  EXPECT_FALSE(rs->IsEOF());
  rs = t.db->OpenRecordset(CString(u"SELECT A FROM T WHERE A LIKE \"*") + dao::EscapeLikePattern(u"a?b") + u"*\"");
  EXPECT_TRUE(rs->IsEOF());
}

// A plain function, so that its address can go to SetJetClock. The fraction .75 is 18 of 24 hours,
// and the day is the 39512 that kCases expects for #03/05/2008#.
double PinnedNow() { return 39512.75; }  // 2008-03-05 18:00

// What translated statements compute, on a small table.
class JetSqlResults : public ::testing::Test {
 protected:
  // COUNTER numbers the rows in the order of the inserts, and the tests pick them by ID: Alpha is
  // 1, beta 2, GAMMA 3. GAMMA has no date and a negative F. The database is new for each test, so
  // a test may change or delete the rows.
  void SetUp() override {
    t = MakeEmptyDb();
    t.db->ExecuteScript(
        u"CREATE TABLE N (ID COUNTER CONSTRAINT pk PRIMARY KEY, S TEXT(50), L LONG, D DATETIME, F DOUBLE);"
        u"INSERT INTO N (S, L, D, F) VALUES ('Alpha', 7, #2008-03-01 10:30:00#, 2.5);"
        u"INSERT INTO N (S, L, D, F) VALUES ('beta', 3, #2008-03-05#, 3.5);"
        u"INSERT INTO N (S, L, D, F) VALUES ('GAMMA', 10, NULL, -2.5);");
    dao::SetJetClock(PinnedNow);
  }
  // The clock is set through a free function and not tied to the fixture, so PinnedNow is taken
  // out again before other tests run.
  void TearDown() override { dao::SetJetClock(nullptr); }

  // The first column of each row of a query, as text.
  std::vector<std::string> Column(const char16_t* jet) {
    // Values become text whatever their stored type, so tests compare with plain strings. A query
    // without rows gives an empty list.
    std::vector<std::string> out;
    auto rs = t.db->OpenRecordset(jet);
    for (; !rs->IsEOF(); rs->MoveNext()) out.push_back(rs->GetValue(0).ToText().ToUtf8());
    return out;
  }
  TemplateDb t;
};

using V = std::vector<std::string>;

TEST_F(JetSqlResults, ComparesAndSortsTextIgnoringCase) {
  EXPECT_EQ(Column(u"SELECT S FROM N WHERE S = 'ALPHA'"), V{"Alpha"});
  // GAMMA follows beta only because case is ignored; by byte values G (71) would come before b
  // (98). A list of several values stands in parentheses, since the preprocessor splits macro
  // arguments at commas that only braces enclose.
  EXPECT_EQ(Column(u"SELECT S FROM N ORDER BY S"), (V{"Alpha", "beta", "GAMMA"}));
  EXPECT_EQ(Column(u"SELECT S FROM N WHERE S LIKE 'g*'"), V{"GAMMA"});
  EXPECT_EQ(Column(u"SELECT S FROM N WHERE S > 'B' ORDER BY S"), (V{"beta", "GAMMA"}));
}

// Texts beyond ASCII order and match as their UTF-16 forms compared without case
// (the order the data store's lists and indexes rely on), with an index on the
// column and without one.
TEST_F(JetSqlResults, TextBeyondAsciiSortsAndMatchesAsItsUtf16FormWithoutCase) {
  // The position of a text here becomes its L in the table, and the lists expected further down
  // are these positions: Zebra is 0, the spelling with sharp s 11, the last text 39. A new text
  // belongs at the end, or those numbers shift.
  const std::u16string texts[] = {
      u"Zebra", u"zebra", u"\u00e4pfel", u"\u00c4PFEL", u"Apfel", u"", u"a", u"A", u"ab", u"aB\u00e9", u"abc",
      u"stra\u00dfe", u"STRASSE", u"\u03a9mega", u"\u03c9MEGA",
      u"\U0001F600 face",  // a surrogate pair: before U+FF21 in UTF-16, after it as a code point
      u"\uFF21 wide", u"\uFF41 wide", u"x\U0001F600", u"x\uFFFD", u"\u00e9t\u00e9", u"\u00c9T\u00c9!",
      // Long shared starts, differing (in case, in a letter, beyond ASCII, in length)
      // before, at and after eight-byte boundaries.
      u"Minutes of the meeting 1", u"MINUTES OF THE MEETING 1", u"Minutes of the meeting 2", u"Minutes of the meeting",
      u"Minutes of the meeting \u00e9", u"Minutes of the meeting \u00c9!", u"Minutes of the meetinG 1",
      u"01234567\u00e9", u"01234567\u00c9", u"0123456789abcdef", u"0123456789ABCDEF0", u"0123456789abcdeg",
      u"{guid {0A1B2C3D-0000-0000-0000-000000000001}}", u"{GUID {0a1b2c3d-0000-0000-0000-000000000001}}",
      u"{guid {0A1B2C3D-0000-0000-0000-000000000002}}", u"0123456\u00e9 long", u"0123456\u00c9 LONG",
      u"0123456\u00ea long",
  };
  t.db->Execute(u"DELETE FROM N");
  // One statement serves all the rows, bound anew for each. Binding keeps the texts out of the
  // SQL, so no quoting is involved.
  auto insert = t.db->Prepare(u"INSERT INTO N (S, L) VALUES (?, ?)");
  for (size_t i = 0; i < std::size(texts); ++i) {
    insert->Bind(1, dao::Value::Text(CString(texts[i])));
    insert->Bind(2, dao::Value::Long(static_cast<int32_t>(i)));
    insert->Execute();
  }
  // The expected order: case-insensitive UTF-16 comparison, ties by insertion.
  std::vector<size_t> order(std::size(texts));
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Equal texts keep their order, as the L in ORDER BY S, L does in the query: Zebra 0 stays
  // before zebra 1. By UTF-16 units text 18, whose second unit is 0xD83D, comes before text 19
  // with 0xFFFD, although its code point 0x1F600 is the larger.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return CompareNoCase(texts[a], texts[b]) < 0; });
  V expected;
  for (size_t i : order) expected.push_back(std::to_string(i));
  // The pass that creates idxS builds it over the rows already there and asks the same questions
  // again, so the answers must not depend on the way SQLite finds the rows.
  for (const char16_t* index : {u"", u"CREATE INDEX idxS ON N (S)"}) {
    SCOPED_TRACE(CString(index).ToUtf8());
    if (*index) t.db->Execute(index);
    EXPECT_EQ(Column(u"SELECT L FROM N ORDER BY S, L"), expected);
    auto matches = [&](const std::u16string& text) {
      auto q = t.db->Prepare(u"SELECT L FROM N WHERE S = ? ORDER BY L");
      q->Bind(1, dao::Value::Text(CString(text)));
      V out;
      for (auto rs = q->OpenRecordset(); !rs->IsEOF(); rs->MoveNext()) out.push_back(rs->GetValue(0).ToText().ToUtf8());
      return out;
    };
    EXPECT_EQ(matches(u"ZEBRA"), (V{"0", "1"}));
    EXPECT_EQ(matches(u"\u00c4pfel"), (V{"2", "3"}));
    EXPECT_EQ(matches(u"STRA\u00dfE"), V{"11"});  // no folding of sharp s into ss
    EXPECT_EQ(matches(u"\u03a9MEGA"), (V{"13", "14"}));
    EXPECT_EQ(matches(u"\U0001F600 FACE"), V{"15"});
    EXPECT_EQ(matches(u"\uFF21 WIDE"), (V{"16", "17"}));
    EXPECT_EQ(matches(u"\u00c9t\u00e9!"), V{"21"});
    // Positions 24 and 25 share the first 22 characters but end in 2 or have no number, so a
    // comparison that stopped early would let them in.
    EXPECT_EQ(matches(u"minutes of the MEETING 1"), (V{"22", "23", "28"}));
    EXPECT_EQ(matches(u"Minutes of the meeting \u00c9"), V{"26"});
    EXPECT_EQ(matches(u"01234567\u00c9"), (V{"29", "30"}));
    EXPECT_EQ(matches(u"{GUID {0A1B2C3D-0000-0000-0000-000000000001}}"), (V{"34", "35"}));
    // Position 39 stays out: its eighth character is U+00EA, where these two have U+00E9 and its
    // capital.
    EXPECT_EQ(matches(u"0123456\u00c9 Long"), (V{"37", "38"}));
  }
}

TEST_F(JetSqlResults, ArithmeticFollowsJet) {
  // Row 1 has L = 7. A slash keeps the fraction, 3.5, though both sides are integers; the
  // backslash, written twice for C++, drops it and gives 3.
  EXPECT_EQ(Column(u"SELECT L / 2 FROM N WHERE ID = 1"), V{"3.5"});
  EXPECT_EQ(Column(u"SELECT L \\ 2 FROM N WHERE ID = 1"), V{"3"});
  EXPECT_EQ(Column(u"SELECT L MOD 4 FROM N WHERE ID = 1"), V{"3"});
  EXPECT_EQ(Column(u"SELECT Round(F) FROM N ORDER BY ID"), (V{"2", "4", "-2"}));  // half to even
  EXPECT_EQ(Column(u"SELECT Round(Count(ID) / 3) FROM N"), V{"1"});
  // Int goes down and not toward zero: -2.5 gives -3, where Round gave -2.
  EXPECT_EQ(Column(u"SELECT Int(F) FROM N ORDER BY ID"), (V{"2", "3", "-3"}));
  EXPECT_EQ(Column(u"SELECT iif(L > 5, 'big', 'small') FROM N ORDER BY ID"), (V{"big", "small", "big"}));
  EXPECT_EQ(Column(u"SELECT TOP 2 L FROM N ORDER BY L DESC"), (V{"10", "7"}));
}

TEST_F(JetSqlResults, TextFunctionsAndConcatenation) {
  EXPECT_EQ(Column(u"SELECT S & '-' & L FROM N WHERE ID = 1"), V{"Alpha-7"});
  // The & operator takes Null as empty text, where SQLite's own || would make the whole result
  // Null.
  EXPECT_EQ(Column(u"SELECT 'x' & NULL & 'y' FROM N WHERE ID = 1"), V{"xy"});
  EXPECT_EQ(Column(u"SELECT \"a\" + chr(34) + \"b\" FROM N WHERE ID = 1"), V{"a\"b"});
  // From Alpha come lph, A, ha and the length 5, in that order.
  EXPECT_EQ(Column(u"SELECT Mid(S, 2, 3) & Left(S, 1) & Right(S, 2) & Len(S) FROM N WHERE ID = 1"), V{"lphAha5"});
  EXPECT_EQ(Column(u"SELECT InStr(S, 'PH') FROM N WHERE ID = 1"), V{"3"});
  // Mode 1 ignores case and gives 0. Mode 0 does not, and A sorts before a, which gives -1;
  // joined, the two read 0-1.
  EXPECT_EQ(Column(u"SELECT StrComp(S, 'alpha', 1) & StrComp(S, 'alpha', 0) FROM N WHERE ID = 1"), V{"0-1"});
  EXPECT_EQ(Column(u"SELECT RTrim('ab  ') & '|' FROM N WHERE ID = 1"), V{"ab|"});
  // The prefix .\Slot has 6 characters, so Mid starts at the seventh and takes 12. A backslash
  // inside a Jet literal is an ordinary character, not the division operator.
  EXPECT_EQ(Column(u"SELECT Int(Mid('.\\Slot12\\a.txt', 1 + Len('.\\Slot'), 2)) FROM N WHERE ID = 1"), V{"12"});
  EXPECT_EQ(Column(u"SELECT CStr(L) & 'x' FROM N WHERE ID = 2"), V{"3x"});
}

TEST_F(JetSqlResults, DatesAreOleDayNumbers) {
  // GAMMA's date is Null, and a comparison with Null is not true, so its row drops out.
  EXPECT_EQ(Column(u"SELECT S FROM N WHERE D < #03/02/2008#"), V{"Alpha"});
  EXPECT_EQ(Column(u"SELECT S FROM N WHERE D >= #2008-03-05 00:00:00# AND D < #2008-03-05 23:59:59#"), V{"beta"});
  // Now() is pinned to 18:00 on 5 March: from 1 March that is 4 days, and from midnight of the
  // same day 0.
  EXPECT_EQ(Column(u"SELECT DateDiff('d', D, Now()) FROM N WHERE ID < 3 ORDER BY ID"), (V{"4", "0"}));
  EXPECT_EQ(Column(u"SELECT DateDiff('h', D, Now()) FROM N WHERE ID = 2"), V{"18"});
  // Months are counted by the calendar, so the single day from 31 December to 1 January makes 1.
  EXPECT_EQ(Column(u"SELECT DateDiff('m', #2007-12-31#, #2008-01-01#) FROM N WHERE ID = 1"), V{"1"});
  EXPECT_EQ(Column(u"SELECT S FROM N WHERE D < CDate('2008-03-02')"), V{"Alpha"});
  // The month comes first: read as 3 February, the bound would lie before Alpha's 1 March and give
  // no row.
  EXPECT_EQ(Column(u"SELECT S FROM N WHERE D < CDate('3/2/2008 1:00:00 PM')"), V{"Alpha"});
  EXPECT_EQ(Column(u"SELECT Now() FROM N WHERE ID = 1"), V{"39512.75"});
  // A text assigned to a date column is stored as a date.
  t.db->Execute(u"UPDATE N SET D = '2008-03-06 06:00:00' WHERE ID = 3");
  EXPECT_EQ(Column(u"SELECT S FROM N WHERE D > #2008-03-06#"), V{"GAMMA"});
  auto rs = t.db->OpenRecordset(u"SELECT D FROM N WHERE ID = 3");
  // The type shows that the text was converted when stored. 6:00 is a quarter of a day, hence
  // 39513.25.
  EXPECT_EQ(rs->GetValue(0).Type(), dao::VarType::Date);
  EXPECT_DOUBLE_EQ(rs->GetValue(0).Double(), 39513.25);
}

// The first date of a day bounds exactly the dates DateDiff('d', ...) counts in that
// day or later, however the sum near a midnight rounds: dates a few representable
// steps either side of midnights and of 1e-9 day before them, whole days (stored as
// integers), dates before 1899-12-30 and far ahead.
TEST_F(JetSqlResults, ADaysFirstDateBoundsWhatDateDiffCountsInIt) {
  // JetDayStart must give the very first double that JetDayNumber puts in the day, so the next
  // representable value below it already belongs to the day before.
  for (int64_t day : {int64_t{-700000}, int64_t{-2}, int64_t{0}, int64_t{1}, int64_t{39506}, int64_t{2958466}}) {
    SCOPED_TRACE(day);
    const double first = dao::JetDayStart(day);
    EXPECT_EQ(dao::JetDayNumber(first), day);
    EXPECT_EQ(dao::JetDayNumber(std::nextafter(first, -HUGE_VAL)), day - 1);
  }
  t.db->Execute(u"DELETE FROM N");
  auto insert = t.db->Prepare(u"INSERT INTO N (L, D) VALUES (?, ?)");
  int32_t n = 0;
  // Ten days with three points each (midnight, 1e-9 before it, noon) and nine neighbouring doubles
  // for each point make 270 rows. L numbers them from 1, so that two queries can be compared row
  // by row.
  for (double day : {-3.0, -1.0, 0.0, 1.0, 39500.0, 39506.0, 39507.0, 39512.0, 39513.0, 2958465.0}) {
    for (double edge : {day, day - 1e-9, day + 0.5}) {
      double d = edge;
      // Four steps down first, so that the nine values of the next loop run from four below the
      // point to four above it.
      for (int i = 0; i < 4; ++i) d = std::nextafter(d, -HUGE_VAL);
      for (int i = 0; i < 9; ++i, d = std::nextafter(d, HUGE_VAL)) {
        insert->Bind(1, dao::Value::Long(++n));
        insert->Bind(2, dao::Value::Double(d));
        insert->Execute();
      }
    }
  }
  // A DATETIME column has numeric affinity in SQLite, which stores a whole 39506.0 as an integer.
  // Without such rows the comparisons below would miss that form of storage.
  ASSERT_NE(Column(u"SELECT Count(*) FROM N WHERE TypeOf(D) = 'integer'"), V{"0"}) << "whole days as integers";
  for (int days : {-2, 0, 1, 6, 7, 8, 39513, 100000}) {
    SCOPED_TRACE(days);
    const std::u16string diff = u"SELECT L FROM N WHERE DateDiff('d', D, Now()) < " + Utf8ToUtf16(std::to_string(days)) +
                                u" ORDER BY L";
    auto q = t.db->Prepare(u"SELECT L FROM N WHERE D >= ? ORDER BY L");
    // A difference below days means that the day number of D is above today's minus days, so the
    // first day that counts is today - days + 1. With today 39512 and days 7 that is 39506, one of
    // the days inserted above, so its edge rows test the bound closely.
    q->Bind(1, dao::Value::Date(dao::JetDayStart(dao::JetDayNumber(dao::JetNow()) - days + 1)));
    V bounded;
    for (auto rs = q->OpenRecordset(); !rs->IsEOF(); rs->MoveNext()) bounded.push_back(rs->GetValue(0).ToText().ToUtf8());
    const V counted = Column(diff.c_str());
    EXPECT_EQ(bounded, counted);
    // Two empty lists would agree as well. The rows around day 2958465 lie past each limit tried
    // here, so some must be found.
    EXPECT_GT(counted.size(), 0u);
  }
}

TEST_F(JetSqlResults, JoinedUpdateDeleteAndInsertByAlias) {
  t.db->ExecuteScript(
      u"CREATE TABLE P (ID LONG, K LONG, V LONG, CONSTRAINT pk PRIMARY KEY (ID, K));"
      u"INSERT INTO P VALUES (1, 1, 0);"
      u"INSERT INTO P VALUES (2, 1, 0);"
      u"INSERT INTO P VALUES (3, 1, 0);");
  // Each row of P takes the L of its own partner: 7 * 2 = 14 for ID 1 and 10 * 2 = 20 for ID 3,
  // while ID 2 joins beta and keeps 0.
  t.db->Execute(u"UPDATE P INNER JOIN N ON P.ID = N.ID SET P.V = N.L * 2 WHERE N.S <> 'beta'");
  EXPECT_EQ(Column(u"SELECT V FROM P ORDER BY ID"), (V{"14", "0", "20"}));
  // The query just before must leave the count alone, so 2 is still the number of rows the UPDATE
  // changed.
  EXPECT_EQ(t.db->RecordsAffected(), 2);
  // Only P loses rows; N keeps its three, which the INSERT below reads.
  t.db->Execute(u"DELETE P.* FROM P INNER JOIN N ON P.ID = N.ID WHERE N.L > 5");
  EXPECT_EQ(Column(u"SELECT ID FROM P"), V{"2"});
  t.db->Execute(u"INSERT INTO P SELECT N.ID AS ID, 9 AS K, N.L AS V FROM N WHERE N.ID <> 2");
  EXPECT_EQ(Column(u"SELECT V FROM P WHERE K = 9 ORDER BY ID"), (V{"7", "10"}));
  // Each TOP 1 limits its own branch, giving one row from P and one from N, while ORDER BY 1 sorts
  // the two together by their first column.
  EXPECT_EQ(Column(u"SELECT TOP 1 ID FROM P WHERE K = 9 UNION ALL SELECT TOP 1 L FROM N ORDER BY 1"),
            (V{"1", "7"}));
}

}  // namespace
}  // namespace kel::test
