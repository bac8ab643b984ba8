// Statements, their columns and their translations are kept from one use to the
// next: a change of the schema, made through the same connection or another one,
// must still be seen by the next use.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "tests/dao/DaoTestUtil.h"

namespace kel::test {
namespace {

using dao::Value;

// Runs SQLite statements through a connection of their own, or through the
// database's own connection.
void RunSql(const TemplateDb& t, const char* sql, bool otherConnection) {
  if (!otherConnection) {
    ASSERT_EQ(sqlite3_exec(t.db->Handle(), sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(t.db->Handle());
    return;
  }
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(t.path.c_str(), &other), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(other, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(other);
  sqlite3_close(other);
}

// One text column of row 1 as the file holds it, with its storage class.
std::string StoredOfRow1(const TemplateDb& t, const char* column) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(t.path.c_str(), &db), SQLITE_OK);
  const std::string sql = std::string("SELECT typeof(") + column + ") || ':' || " + column + " FROM W WHERE ID = 1";
  sqlite3_stmt* stmt = nullptr;
  std::string out;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
    out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return out;
}

std::vector<std::string> FieldNames(const dao::Recordset& rs) {
  std::vector<std::string> names;
  for (int i = 0; i < rs.FieldCount(); ++i) names.push_back(rs.GetFieldInfo(i).Name.ToUtf8());
  return names;
}

// A query read once before the schema changes and once after, by each of the ways a
// query is run: its columns, values, rules and key are those of the table as it is.
TEST(DaoKeptShape, AQueryRunAgainHasTheColumnsOfTheChangedTable) {
  struct Change {
    const char* name;
    const char* sql;
    bool otherConnection;
    std::vector<std::string> columns;  // afterwards
    const char16_t* requiredColumn;    // a column that refuses Null afterwards (nullptr: none)
  };
  const Change changes[] = {
      {"a column added by this connection", "ALTER TABLE W ADD COLUMN Extra LONG DEFAULT 5", false,
       {"ID", "S", "L", "Extra"}, nullptr},
      {"a column added by another connection", "ALTER TABLE W ADD COLUMN Extra LONG DEFAULT 5", true,
       {"ID", "S", "L", "Extra"}, nullptr},
      {"the table made anew in another order by this connection",
       "DROP TABLE W; CREATE TABLE W (S TEXT NOT NULL, Extra LONG, ID INTEGER PRIMARY KEY, L LONG);"
       "INSERT INTO W VALUES ('one', 5, 1, 10)",
       false, {"S", "Extra", "ID", "L"}, u"S"},
      {"the table made anew in another order by another connection",
       "DROP TABLE W; CREATE TABLE W (S TEXT NOT NULL, Extra LONG, ID INTEGER PRIMARY KEY, L LONG);"
       "INSERT INTO W VALUES ('one', 5, 1, 10)",
       true, {"S", "Extra", "ID", "L"}, u"S"},
  };
  enum Way { kPrepared, kQuery, kRequery, kReadInto };
  for (Way way : {kPrepared, kQuery, kRequery, kReadInto}) {
    for (const Change& c : changes) {
      SCOPED_TRACE(std::string(c.name) + (way == kPrepared ? ", prepared"
                                          : way == kQuery  ? ", query"
                                          : way == kRequery ? ", requery"
                                                            : ", read into the recordset kept"));
      TemplateDb t = MakeEmptyDb();
      t.db->ExecuteScript(u"CREATE TABLE W (ID COUNTER CONSTRAINT pk PRIMARY KEY, S TEXT(50), L LONG);"
                          u"INSERT INTO W (S, L) VALUES ('one', 10);");
      std::shared_ptr<dao::Recordset> kept;
      auto open = [&] {
        if (way == kPrepared) {
          auto stmt = t.db->Prepare(u"SELECT * FROM W WHERE ID = ?");
          stmt->Bind(1, Value::Long(1));
          return stmt->OpenRecordset();
        }
        if (way == kRequery && kept) {
          kept->Requery();
          return kept;
        }
        if (way == kReadInto) {
          auto stmt = t.db->Prepare(u"SELECT * FROM W WHERE ID = ?");
          stmt->Bind(1, Value::Long(1));
          stmt->OpenRecordsetInto(kept);
          return kept;
        }
        return t.db->OpenRecordset(u"SELECT * FROM W WHERE ID = 1");
      };
      kept = open();
      EXPECT_EQ(FieldNames(*kept), (std::vector<std::string>{"ID", "S", "L"}));
      const bool keep = way == kRequery || way == kReadInto;
      if (!keep) kept = open();  // the statement and its columns as kept
      EXPECT_FALSE(kept->GetFieldInfo(1).Required);
      if (!keep) kept.reset();

      RunSql(t, c.sql, c.otherConnection);

      auto rs = open();
      ASSERT_FALSE(rs->IsEOF());
      EXPECT_EQ(FieldNames(*rs), c.columns);
      EXPECT_EQ(rs->GetValue(u"L").Long(), 10);
      EXPECT_EQ(rs->GetValue(u"Extra").Long(), 5);
      EXPECT_EQ(rs->GetValue(u"S").Text(), CString(u"one"));
      for (int i = 0; i < rs->FieldCount(); ++i) {
        const bool required = c.requiredColumn && rs->GetFieldInfo(i).Name == CString(c.requiredColumn);
        EXPECT_EQ(rs->GetFieldInfo(i).Required, required) << i;
      }
      // The row is changed through the key of the table as it is now.
      ASSERT_TRUE(rs->Updatable());
      rs->Edit();
      rs->SetValue(u"L", Value::Long(77));
      rs->Update();
      EXPECT_EQ(StoredOfRow1(t, "L"), "integer:77");
      EXPECT_EQ(StoredOfRow1(t, "S"), "text:one");
    }
  }
}

// Recordsets of one table or one query, made one after another, write different sets
// of columns (the texts of their writes are kept per table and query): each insert
// and edit stores its own columns and leaves the others as they were, and the table
// named in other letter case is the same table.
TEST(DaoKeptShape, RecordsetsOfOneShapeWriteEachTheirOwnColumns) {
  TemplateDb t = MakeEmptyDb();
  t.db->ExecuteScript(u"CREATE TABLE W (ID COUNTER CONSTRAINT pk PRIMARY KEY, S TEXT(50), L LONG);");
  auto stored = [&](long id) {
    auto rs = t.db->OpenRecordset(CString::FromUtf8("SELECT S, L FROM W WHERE ID = " + std::to_string(id)));
    return rs->GetValue(0).IsNull() ? "null/" + std::to_string(rs->GetValue(1).Long())
                                    : rs->GetValue(0).Text().ToUtf8() + "/" +
                                          (rs->GetValue(1).IsNull() ? "null" : std::to_string(rs->GetValue(1).Long()));
  };
  for (const char16_t* source : {u"W", u"w", u"SELECT * FROM W"}) {
    SCOPED_TRACE(CString(source).ToUtf8());
    t.db->Execute(u"DELETE FROM W");
    long ids[3] = {};
    for (int round = 0; round < 2; ++round) {
      // Inserts of S alone, of L alone, of both.
      for (int k = 0; k < 3; ++k) {
        auto rs = t.db->OpenRecordset(source);
        rs->AddNew();
        if (k != 1) rs->SetValue(u"S", dao::Value::Text(CString(u"s")));
        if (k != 0) rs->SetValue(u"L", dao::Value::Long(k));
        rs->Update();
        rs->SetBookmark(rs->LastModified());
        if (round == 0) ids[k] = rs->GetValue(u"ID").Long();
      }
    }
    EXPECT_EQ(stored(ids[0]), "s/null");
    EXPECT_EQ(stored(ids[1]), "null/1");
    EXPECT_EQ(stored(ids[2]), "s/2");
    // Edits of L alone, then S alone, each through a new recordset on the first row.
    for (int k = 0; k < 2; ++k) {
      auto rs = t.db->OpenRecordset(source);
      while (rs->GetValue(u"ID").Long() != ids[2]) rs->MoveNext();
      rs->Edit();
      if (k == 0)
        rs->SetValue(u"L", dao::Value::Long(20));
      else
        rs->SetValue(u"S", dao::Value::Text(CString(u"t")));
      rs->Update();
    }
    EXPECT_EQ(stored(ids[2]), "t/20");
    EXPECT_EQ(stored(ids[1]), "null/1");
  }
}

// An action statement run again after a column changed its type is translated for
// the new type: a date column takes a text as a date, a text column as it is. Run
// directly, or prepared (the prepared statement waits with its translation between
// its uses).
TEST(DaoKeptShape, AnActionStatementRunAgainFollowsTheChangedColumnType) {
  for (bool prepared : {false, true}) {
    for (bool otherConnection : {false, true}) {
      SCOPED_TRACE(std::string(prepared ? "prepared, " : "executed, ") +
                   (otherConnection ? "changed by another connection" : "changed by this connection"));
      TemplateDb t = MakeEmptyDb();
      t.db->ExecuteScript(u"CREATE TABLE W (ID COUNTER CONSTRAINT pk PRIMARY KEY, D DATETIME);"
                          u"INSERT INTO W (D) VALUES (NULL);");
      const CString update(u"UPDATE W SET D = '2020-01-02' WHERE ID = ?");
      auto run = [&] {
        if (prepared) {
          auto stmt = t.db->Prepare(update);
          stmt->Bind(1, Value::Long(1));
          EXPECT_EQ(stmt->Execute(), 1);
        } else {
          t.db->Execute(CString(u"UPDATE W SET D = '2020-01-02' WHERE ID = 1"));
        }
      };
      run();
      EXPECT_EQ(StoredOfRow1(t, "D"), "integer:43832");
      RunSql(t, "UPDATE W SET D = NULL", otherConnection);
      run();  // the statement as kept
      EXPECT_EQ(StoredOfRow1(t, "D"), "integer:43832");
      RunSql(t, "DROP TABLE W; CREATE TABLE W (ID INTEGER PRIMARY KEY, D TEXT); INSERT INTO W VALUES (1, NULL)",
             otherConnection);
      run();
      EXPECT_EQ(StoredOfRow1(t, "D"), "text:2020-01-02");
    }
  }
}

}  // namespace
}  // namespace kel::test
