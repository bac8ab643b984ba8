// Every statement of the data store's statement table, formatted with sample
// arguments, translates to SQLite and prepares against the template schema.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "platform/text/Codec.h"
#include "tests/dao/DaoTestUtil.h"

namespace kel::test {
namespace {

// A sample argument for the placeholder at pos, chosen by what stands before it.
std::u16string SampleFor(const std::u16string& s, size_t pos, char16_t conv) {
  if (conv == 'd') return u"3";
  if (conv == 'c') return u"L";
  size_t b = pos;
  while (b > 0 && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
  std::u16string before = s.substr(0, b);
  auto ends = [&](const char16_t* t) {
    std::u16string_view x(t);
    return before.size() >= x.size() && CompareNoCase(std::u16string_view(before).substr(before.size() - x.size()), x) == 0;
  };
  if (pos > 0 && (s[pos - 1] == '\'' || s[pos - 1] == '"' || s[pos - 1] == '*')) return u"a'b";
  if (ends(u"SELECT")) return u"*";
  if (ends(u"IN (") || ends(u"IN(")) return u"1, 2";
  if (ends(u"ORDER BY")) return u"ModUpdate";
  if (ends(u"GUID=")) return u"'{6B29FC40-CA47-1067-B31D-00DD010662DA}'";
  if (ends(u"=")) return u"7";
  if (ends(u"ArtTitle") || ends(u"RoleName")) return u"LIKE \"*x*\"";
  if (ends(u"WHERE") || ends(u"AND") || ends(u"(")) return u"1=1";
  return u" AND 1=1";
}

// Fills %d %s %c with samples; the values in quotes are escaped for their quotes.
std::u16string Format(const std::u16string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 1 < s.size() && (s[i + 1] == 'd' || s[i + 1] == 's' || s[i + 1] == 'c')) {
      std::u16string v = SampleFor(s, i, s[i + 1]);
      if (v == u"a'b" && s[i - 1] == '\'') v = u"a''b";
      if (v == u"a'b" && s[i - 1] != '\'') v = u"a\" + chr(34) + \"'b";
      out += v;
      ++i;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

TEST(DaoStatements, AllOfTheTableTranslateAndPrepareOnTheTemplate) {
  auto statements = ReadStatements();
  ASSERT_EQ(statements.size(), 192u);
  TemplateDb t = MakeTemplateDb();
  for (const auto& [n, text] : statements) {
    std::u16string jet = Format(text);
    if (n == 58) jet += Format(statements[59]);
    if (n == 59) jet = Format(statements[58]) + Format(text);  // a fragment of 58
    if (n == 79) jet = u"SELECT " + jet + u" AS Pending FROM Article";  // an expression fragment
    SCOPED_TRACE("statement " + std::to_string(n) + ": " + U8(jet));
    try {
      auto stmt = t.db->Prepare(CString(jet));
      EXPECT_FALSE(stmt->SqliteText().empty());
    } catch (const dao::DaoError& e) {
      ADD_FAILURE() << e.what() << "\n  sqlite: " << U8(t.db->Translate(CString(jet)));
    }
  }
}

TEST(DaoStatements, UpgradeRowsTranslate) {
  for (const auto& [version, sql] : ReadUpgradeRows()) {
    SCOPED_TRACE(U8(sql));
    EXPECT_NO_THROW(dao::TranslateJetSql(sql));
  }
}

}  // namespace
}  // namespace kel::test
