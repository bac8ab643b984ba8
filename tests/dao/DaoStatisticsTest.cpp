// The statistics SQLite's planner works from: taken over whole indexes once a table
// has grown, whether it grew through this connection or before the file was opened
// (by a program that keeps none), never by a connection that may not write and
// never waited for; and what a query answers is the same with them and without.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>

#include "tests/dao/DaoTestUtil.h"
#include "tests/support/TestSupport.h"

namespace kel::test {
namespace {

// The statistics line of an index as another connection reads it ("" for none).
std::string Stat(const std::string& path, const char* index) {
  sqlite3* db = nullptr;
  std::string stat;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT stat FROM sqlite_stat1 WHERE idx = ?", -1, &st, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(st, 1, index, -1, SQLITE_STATIC);
      if (sqlite3_step(st) == SQLITE_ROW) stat = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      sqlite3_finalize(st);
    }
  }
  sqlite3_close_v2(db);
  return stat;
}

void Raw(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  sqlite3_close_v2(db);
}

// The questions of the theme's first page and its windows: articles of theme 1
// with a property (none of the values has an index of its own).
struct Answers {
  long problems = 0, unread = 0, checksum = 0;
  bool operator==(const Answers&) const = default;
};

Answers Ask(dao::Database& db) {
  Answers a;
  a.problems = db.OpenRecordset(
                     u"SELECT Count(*) FROM (SELECT Article.* FROM Article INNER JOIN ArtPropertyValue ON "
                     u"Article.ArtID = ArtPropertyValue.ArtID WHERE PropID = 65561 AND Len(PropValueS) > 0 AND "
                     u"ArtHidden NOT IN (1, 2) AND ArtTheme = 1)")
                   ->GetValue(0)
                   .Long();
  auto rs = db.OpenRecordset(
      u"SELECT Article.ArtID FROM Article INNER JOIN ArtPropertyValue AS tblArtRead ON Article.ArtID = "
      u"tblArtRead.ArtID WHERE tblArtRead.PropID = 131079 AND ArtTheme = 1 AND tblArtRead.PropValueL = 1 "
      u"ORDER BY Article.ArtID");
  for (; !rs->IsEOF(); rs->MoveNext()) {
    ++a.unread;
    a.checksum = (a.checksum * 31 + rs->GetValue(0).Long()) % 1000003;
  }
  return a;
}

TEST(DaoStatistics, GrownTablesGetWholeStatisticsAndAnswersStayTheSame) {
  TemplateDb t = MakeTemplateDb();
  // 3,000 articles of theme 1 and 1,000 of theme 2, each with its unread mark
  // (every other one unread), every 100th of theme 1 with a sync problem.
  t.db->BeginTrans();
  for (long id = 1; id <= 4000; ++id) {
    const long theme = id <= 3000 ? 1 : 2;
    t.db->Execute(CString::FromUtf8("INSERT INTO Article (ArtID, ArtTheme, ArtType, ArtTitle, ArtHidden) VALUES (" +
                                    std::to_string(id) + ", " + std::to_string(theme) + ", " +
                                    std::to_string(id % 7 == 0 ? 11 : 3) + ", 'Note " + std::to_string(id) + "', 0)"));
    t.db->Execute(CString::FromUtf8("INSERT INTO ArtPropertyValue (ArtID, PropID, PropValueL) VALUES (" +
                                    std::to_string(id) + ", 131079, " + std::to_string(id % 2) + ")"));
    if (id % 100 == 0 && theme == 1)
      t.db->Execute(CString::FromUtf8("INSERT INTO ArtPropertyValue (ArtID, PropID, PropValueS) VALUES (" +
                                      std::to_string(id) + ", 65561, 'refused')"));
  }
  // Planned without statistics: the writes are not committed yet.
  const Answers expected{30, 1500, Ask(*t.db).checksum};
  EXPECT_EQ(Ask(*t.db), expected);
  EXPECT_EQ(Stat(t.path, "Article.ThemeID"), "");
  t.db->CommitTrans();
  // The commit of that many rows analysed the tables, every entry of their indexes:
  // a sample of the first ones would make one theme look like a few hundred rows.
  EXPECT_EQ(Stat(t.path, "Article.ThemeID"), "4000 2000");
  EXPECT_EQ(Stat(t.path, "ArtPropertyValue.ArtID"), "4030 1");
  EXPECT_EQ(Ask(*t.db), expected);

  // A file whose tables grew in a program that keeps no statistics gets them when
  // opened for writing, not when opened read-only.
  t.db->Close();
  Raw(t.path, "DELETE FROM sqlite_stat1");
  auto readOnly = t.ws->OpenDatabase(CString::FromUtf8(t.path), 0, true);
  EXPECT_EQ(Ask(*readOnly), expected) << "without statistics";
  EXPECT_EQ(Stat(t.path, "Article.ThemeID"), "");
  readOnly->Close();
  auto db = t.ws->OpenDatabase(CString::FromUtf8(t.path));
  EXPECT_EQ(Stat(t.path, "Article.ThemeID"), "4000 2000");
  EXPECT_EQ(Ask(*db), expected);
  db->Close();

  // Another writer holding the file: the open neither waits for it nor fails.
  Raw(t.path, "DELETE FROM sqlite_stat1");
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open_v2(t.path.c_str(), &holder, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  db = t.ws->OpenDatabase(CString::FromUtf8(t.path));
  EXPECT_EQ(Ask(*db), expected);
  sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close_v2(holder);
  EXPECT_EQ(Stat(t.path, "Article.ThemeID"), "");
  db->Close();
}

TEST(DaoStatistics, SmallTablesAndTablesWithoutGrowthAreLeftAlone) {
  TemplateDb t = MakeTemplateDb();
  t.db->BeginTrans();
  for (long id = 1; id <= 99; ++id)
    t.db->Execute(CString::FromUtf8("INSERT INTO Article (ArtID, ArtTheme, ArtType) VALUES (" + std::to_string(id) +
                                    ", 1, 3)"));
  for (long id = 1; id <= 60; ++id)
    t.db->Execute(CString::FromUtf8("INSERT INTO ArtPropertyValue (ArtID, PropID, PropValueL) VALUES (" +
                                    std::to_string(id) + ", 131079, 1)"));
  t.db->CommitTrans();
  EXPECT_EQ(Stat(t.path, "Article.ThemeID"), "") << "under a hundred rows any plan is quick";
  t.db->Execute(u"INSERT INTO Article (ArtID, ArtTheme, ArtType) VALUES (100, 2, 3)");
  t.db->Close();
  auto db = t.ws->OpenDatabase(CString::FromUtf8(t.path));
  EXPECT_EQ(Stat(t.path, "Article.ThemeID"), "100 50");
  EXPECT_EQ(Stat(t.path, "ArtPropertyValue.ArtID"), "");
  db->Close();
  // Statistics as taken stay until the table has grown fourfold.
  Raw(t.path, "UPDATE sqlite_stat1 SET stat = '30 7' WHERE tbl = 'Article'");
  db = t.ws->OpenDatabase(CString::FromUtf8(t.path));
  EXPECT_EQ(Stat(t.path, "Article.ThemeID"), "30 7");
  db->Close();
  Raw(t.path, "UPDATE sqlite_stat1 SET stat = '25 7' WHERE tbl = 'Article'");
  db = t.ws->OpenDatabase(CString::FromUtf8(t.path));
  EXPECT_EQ(Stat(t.path, "Article.ThemeID"), "100 50");
}

}  // namespace
}  // namespace kel::test
