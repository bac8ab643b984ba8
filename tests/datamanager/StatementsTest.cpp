// The statement table and the filling of statements: numbers, fragments, values
// escaped or bound for the literal that encloses them (and numbers after an equals
// sign bound), LIKE wildcards made literal.
#include <gtest/gtest.h>

#include "kelmirshare/datamanager/MRecord.h"
#include "kelmirshare/datamanager/Statements.h"
#include "tests/datamanager/DataManTestUtil.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

TEST(Statements, TheTableHoldsAllNumberedStatements) {
  for (int n = 0; n < kStatementCount; ++n) EXPECT_FALSE(GetStatement(n).IsEmpty()) << n;
  EXPECT_TRUE(GetStatement(-1).IsEmpty());
  EXPECT_TRUE(GetStatement(kStatementCount).IsEmpty());
  EXPECT_EQ(GetStatement(121), CString(u"SELECT TOP 1 * FROM Role WHERE IsYours=1 AND RoleTheme=%d ORDER BY (IsPersonal MOD 2) DESC"));
  EXPECT_EQ(GetStatement(59), CString(u" AND DocSize <= %d"));
  EXPECT_NE(GetStatement(168).Find(u'\t'), -1) << "\\t in the file stands for a tab";
  EXPECT_EQ(GetStatement(168).Find(u"\\t"), -1);
}

struct FillCase {
  const char16_t* format;
  std::vector<SqlArg> args;
  const char16_t* escaped;  // values in the text
  const char16_t* bound;    // values as parameters
  std::vector<const char16_t*> params;
};

BoundSql Fill(const FillCase& c, bool bind) {
  // The arguments as an initializer list, as callers pass them.
  switch (c.args.size()) {
    case 0: return BuildStatement(c.format, {}, bind);
    case 1: return BuildStatement(c.format, {c.args[0]}, bind);
    case 2: return BuildStatement(c.format, {c.args[0], c.args[1]}, bind);
    default: return BuildStatement(c.format, {c.args[0], c.args[1], c.args[2]}, bind);
  }
}

TEST(Statements, ValuesAreEscapedOrBoundForTheirLiteral) {
  const std::vector<FillCase> cases = {
      {u"SELECT * FROM Themes WHERE Name='%s'", {u"O'Neil"}, u"SELECT * FROM Themes WHERE Name='O''Neil'",
       u"SELECT * FROM Themes WHERE Name=?", {u"O'Neil"}},
      {u"SELECT * FROM Servers WHERE Server=\"%s\"", {u"a\"b"},
       u"SELECT * FROM Servers WHERE Server=\"a\" + chr(34) + \"b\"", u"SELECT * FROM Servers WHERE Server=?",
       {u"a\"b"}},
      {u"RelData LIKE \"%s*\"", {u"50%_*?#[x"}, u"RelData LIKE \"50%_[*][?][#][[]x*\"", u"RelData LIKE ?",
       {u"50%_[*][?][#][[]x*"}},
      {u"ArtTitle LIKE \"*%s*\" AND PropID=%d", {u"a*b", 7}, u"ArtTitle LIKE \"*a[*]b*\" AND PropID=7",
       u"ArtTitle LIKE ? AND PropID=?", {u"*a[*]b*", u"7"}},
      {u"X='%s' AND Y='fixed''s'", {u"v"}, u"X='v' AND Y='fixed''s'", u"X=? AND Y='fixed''s'", {u"v"}},
      {u"SELECT %s FROM Article WHERE ArtID1=%d %s", {u"ArtID, ArtTitle", 12, u" AND ArtType=2"},
       u"SELECT ArtID, ArtTitle FROM Article WHERE ArtID1=12  AND ArtType=2",
       u"SELECT ArtID, ArtTitle FROM Article WHERE ArtID1=?  AND ArtType=2", {u"12"}},
      {u"SET ArtPropertyValue.PropValue%c=%d", {u'L', -3}, u"SET ArtPropertyValue.PropValueL=-3",
       u"SET ArtPropertyValue.PropValueL=?", {u"-3"}},
      // Only a number after an equals sign is bound: TOP and the like take no parameter;
      // a number too large for the column's type stays in the text.
      {u"SELECT TOP %d * FROM T WHERE A <= %d AND B=%d", {5, 9, 5000000000L},
       u"SELECT TOP 5 * FROM T WHERE A <= 9 AND B=5000000000", u"SELECT TOP 5 * FROM T WHERE A <= ? AND B=5000000000",
       {u"9"}},
      {u"SELECT 100%% FROM T", {}, u"SELECT 100% FROM T", u"SELECT 100% FROM T", {}},
  };
  for (const FillCase& c : cases) {
    BoundSql text = Fill(c, false);
    EXPECT_EQ(text.sql, CString(c.escaped)) << CString(c.format);
    EXPECT_TRUE(text.params.empty());
    BoundSql bound = Fill(c, true);
    EXPECT_EQ(bound.sql, CString(c.bound)) << CString(c.format);
    ASSERT_EQ(bound.params.size(), c.params.size()) << CString(c.format);
    for (size_t i = 0; i < c.params.size(); ++i) EXPECT_EQ(bound.params[i].ToText(), CString(c.params[i]));
  }
}

TEST(Statements, ArgumentsMustMatchThePlaceholders) {
  const std::vector<FillCase> bad = {
      {u"WHERE ID=%d", {}, nullptr, nullptr, {}},                 // too few
      {u"WHERE ID=%d", {1, 2}, nullptr, nullptr, {}},             // too many
      {u"WHERE ID=%d", {u"1"}, nullptr, nullptr, {}},             // text for a number
      {u"SET PropValue%c=1", {u'\''}, nullptr, nullptr, {}},      // a letter that is no name
      {u"WHERE Name='%s", {u"x"}, nullptr, nullptr, {}},          // an open literal
  };
  for (const FillCase& c : bad) EXPECT_EQ(DataManErrorOf([&] { Fill(c, true); }), 12000) << CString(c.format);
}

TEST(Statements, NamesWithQuotesAreFoundExactlyAsWritten) {
  OpenDb o = OpenTemplate();
  const CString names[] = {u"O'Neil's theme", u"say \"hi\"", u"50% [off]*"};
  for (const CString& name : names) {
    MRecord add(o.db.get());
    ASSERT_FALSE(add.ExecQuery(150, name));
    add.AddNew();
    add.PutString(u"Name", name);
    add.Update();
  }
  for (const CString& name : names) {
    MRecord rec(o.db.get());
    ASSERT_TRUE(rec.ExecQuery(150, name)) << name;
    EXPECT_EQ(rec.GetString(u"Name"), name);
    EXPECT_FALSE(rec.MoveNext());
    // The same with the value escaped into the text.
    ASSERT_TRUE(rec.ExecQuery(FormatStatement(150, {name}))) << name;
    EXPECT_EQ(rec.GetString(u"Name"), name);
  }
  // A prefix search finds wildcard characters only as themselves.
  MRecord rel(o.db.get());
  rel.Execute(CString(u"INSERT INTO Relation (ArtID1, ArtID2, RelType, RelData) VALUES (1, 2, 2, '50% [off]* and more')"));
  rel.Execute(CString(u"INSERT INTO Relation (ArtID1, ArtID2, RelType, RelData) VALUES (1, 2, 2, '50% Xoff]* and more')"));
  ASSERT_TRUE(rel.ExecQuery(118, 1, 2, CString(u"50% [off]*")));
  EXPECT_EQ(rel.GetString(u"RelData"), CString(u"50% [off]* and more"));
  EXPECT_FALSE(rel.MoveNext());
}

}  // namespace
}  // namespace kel::test
