// Statements, their columns and their translations are kept from one use to the
// next: a change of the schema, made through the same connection or another one,
// must still be seen by the next use.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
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

// Adds a row of S and L through a recordset that adds rows to W, standing on it
// afterwards; returns its key as read back.
long AddRow(dao::Recordset& rs, const char16_t* s, long l) {
  rs.AddNew();
  rs.SetValue(u"S", Value::Text(s));
  rs.SetValue(u"L", Value::Long(l));
  rs.Update();
  rs.SetBookmark(rs.LastModified());
  return rs.GetValue(u"ID").Long();
}

// The keys of the rows a recordset holds, in order.
std::vector<long> KeysHeld(dao::Recordset& rs) {
  std::vector<long> keys;
  if (rs.RecordCount() == 0) return keys;
  for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) keys.push_back(rs.GetValue(u"ID").Long());
  return keys;
}

// Recordsets opened one after another to add rows to a table: each is as new (none
// of the rows added through an earlier one, no edit under way), the key of each
// added row comes back, and two open at once are two.
TEST(DaoKeptShape, RecordsetsAddingRowsOneAfterAnotherAreEachAsNew) {
  TemplateDb t = MakeEmptyDb();
  t.db->ExecuteScript(u"CREATE TABLE W (ID COUNTER CONSTRAINT pk PRIMARY KEY, S TEXT(50), L LONG);"
                      u"CREATE UNIQUE INDEX S ON W (S);");
  auto open = [&] { return t.db->OpenRecordset(u"W", dao::dbOpenDynaset, dao::dbAppendOnly); };
  {
    auto rs = open();
    EXPECT_EQ(AddRow(*rs, u"one", 1), 1);
    EXPECT_EQ(AddRow(*rs, u"two", 2), 2);
    // Left in the middle of an addition, and after one the table refused.
    rs->AddNew();
    rs->SetValue(u"S", Value::Text(u"one"));
    EXPECT_EQ(JetErrorOf([&] { rs->Update(); }), dao::jetDuplicateKey);
  }
  {
    auto rs = open();
    EXPECT_TRUE(rs->IsEOF());
    EXPECT_EQ(rs->RecordCount(), 0);
    EXPECT_EQ(rs->EditMode(), dao::dbEditNone);
    EXPECT_EQ(JetErrorOf([&] { rs->LastModified(); }), dao::jetNoCurrentRecord);
    EXPECT_EQ(AddRow(*rs, u"three", 3), 3);
    EXPECT_EQ(rs->GetValue(u"S").Text(), CString(u"three"));
    // Another opened while this one is held adds apart from it.
    auto second = open();
    EXPECT_NE(second.get(), rs.get());
    EXPECT_EQ(AddRow(*second, u"four", 4), 4);
    EXPECT_EQ(AddRow(*rs, u"five", 5), 5);
    const dao::Bookmark five = rs->GetBookmark();
    EXPECT_EQ(KeysHeld(*rs), (std::vector<long>{3, 5}));
    EXPECT_EQ(KeysHeld(*second), (std::vector<long>{4}));
    // A row just added is edited with the usual check against other writers.
    RunSql(t, "UPDATE W SET L = 50 WHERE ID = 5", true);
    rs->SetBookmark(five);
    rs->Edit();
    rs->SetValue(u"L", Value::Long(51));
    EXPECT_EQ(JetErrorOf([&] { rs->Update(); }), dao::jetDataChanged);
  }
  for (int round = 0; round < 2; ++round) {
    auto rs = open();
    EXPECT_EQ(KeysHeld(*rs), std::vector<long>{});
    EXPECT_EQ(AddRow(*rs, round == 0 ? u"six" : u"seven", 6 + round), 6 + round);
  }
  auto all = t.db->OpenRecordset(u"SELECT ID, S, L FROM W ORDER BY ID");
  std::vector<std::string> rows;
  for (; !all->IsEOF(); all->MoveNext())
    rows.push_back(std::to_string(all->GetValue(0).Long()) + all->GetValue(1).Text().ToUtf8() +
                   std::to_string(all->GetValue(2).Long()));
  EXPECT_EQ(rows, (std::vector<std::string>{"1one1", "2two2", "3three3", "4four4", "5five50", "6six6", "7seven7"}));
}

// A recordset adding rows opened again after the table changed, by this connection
// or another, has the table's columns as they are; after a rollback it holds
// nothing of what was rolled back, and the keys of the table as it is come back.
TEST(DaoKeptShape, ARecordsetAddingRowsFollowsTheSchemaAndRollbacks) {
  struct Change {
    const char* name;
    const char* sql;
    bool otherConnection;
    std::vector<std::string> columns;  // afterwards
  };
  const Change changes[] = {
      {"a column added by this connection", "ALTER TABLE W ADD COLUMN Extra LONG DEFAULT 5", false,
       {"ID", "S", "L", "Extra"}},
      {"a column added by another connection", "ALTER TABLE W ADD COLUMN Extra LONG DEFAULT 5", true,
       {"ID", "S", "L", "Extra"}},
      {"the table made anew in another order by another connection",
       "DROP TABLE W; CREATE TABLE W (S TEXT, Extra LONG DEFAULT 5, ID INTEGER PRIMARY KEY AUTOINCREMENT, L LONG);"
       "INSERT INTO W (S, L) VALUES ('x', 0)",
       true, {"S", "Extra", "ID", "L"}},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    TemplateDb t = MakeEmptyDb();
    t.db->ExecuteScript(u"CREATE TABLE W (ID COUNTER CONSTRAINT pk PRIMARY KEY, S TEXT(50), L LONG);");
    auto open = [&] { return t.db->OpenRecordset(u"W", dao::dbOpenDynaset, dao::dbAppendOnly); };
    EXPECT_EQ(AddRow(*open(), u"one", 1), 1);
    RunSql(t, c.sql, c.otherConnection);
    auto rs = open();
    EXPECT_EQ(FieldNames(*rs), c.columns);
    EXPECT_EQ(AddRow(*rs, u"two", 2), 2);
    EXPECT_EQ(rs->GetValue(u"Extra").Long(), 5);
    rs.reset();
    // Rows added inside a transaction that is rolled back.
    t.db->BeginTrans();
    EXPECT_EQ(AddRow(*open(), u"three", 3), 3);
    t.db->Execute(u"ALTER TABLE W ADD COLUMN Later LONG");
    EXPECT_EQ(AddRow(*open(), u"four", 4), 4);
    t.db->Rollback();
    rs = open();
    EXPECT_EQ(FieldNames(*rs), c.columns);
    EXPECT_EQ(KeysHeld(*rs), std::vector<long>{});
    EXPECT_EQ(AddRow(*rs, u"three again", 3), 3);
    EXPECT_EQ(t.db->OpenRecordset(u"SELECT count(*) FROM W")->GetValue(0).Long(), 3);
  }
}

// A schema change rolled back gives its version number back, and the next change
// takes the same number again: what was read of the rolled-back schema is not taken
// for the next one. A table opened after a column was added and rolled back, and
// another added: it has the columns of the table as it is, and the new one takes a
// value (opened to add rows, as a table, as a query; the change rolled back as the
// transaction or as a savepoint inside one).
TEST(DaoKeptShape, ATableOpenedAfterARolledBackChangeHasItsColumnsAsTheyAre) {
  enum Open { kAdding, kTable, kQuery };
  for (Open way : {kAdding, kTable, kQuery}) {
    for (bool savepoint : {false, true}) {
      SCOPED_TRACE(std::string(way == kAdding ? "adding rows" : way == kTable ? "a table" : "a query") +
                   (savepoint ? ", a savepoint rolled back" : ""));
      TemplateDb t = MakeEmptyDb();
      t.db->ExecuteScript(u"CREATE TABLE W (ID COUNTER CONSTRAINT pk PRIMARY KEY, S TEXT(50), L LONG);");
      auto open = [&] {
        return way == kAdding  ? t.db->OpenRecordset(u"W", dao::dbOpenDynaset, dao::dbAppendOnly)
               : way == kTable ? t.db->OpenRecordset(u"W")
                               : t.db->OpenRecordset(u"SELECT * FROM W");
      };
      if (savepoint) t.db->BeginTrans();
      t.db->BeginTrans();
      t.db->Execute(u"ALTER TABLE W ADD COLUMN Later LONG");
      EXPECT_EQ(FieldNames(*open()), (std::vector<std::string>{"ID", "S", "L", "Later"}));
      t.db->Rollback();
      t.db->Execute(u"ALTER TABLE W ADD COLUMN Other LONG");
      auto rs = open();
      EXPECT_EQ(FieldNames(*rs), (std::vector<std::string>{"ID", "S", "L", "Other"}));
      rs->AddNew();
      rs->SetValue(u"S", Value::Text(u"one"));
      EXPECT_EQ(JetErrorOf([&] { rs->SetValue(u"Other", Value::Long(7)); }), 0);
      rs->Update();
      if (savepoint) t.db->CommitTrans();
      EXPECT_EQ(StoredOfRow1(t, "Other"), "integer:7");
    }
  }
}

// The same for what else is read of a schema: a table made and rolled back is no
// table after another table took its version, and a statement translated for a
// column's type (a date column takes a text as a date) is translated again for the
// column of the same name but another type.
TEST(DaoKeptShape, NamesAndTranslationsOfARolledBackSchemaAreNotKept) {
  TemplateDb t = MakeEmptyDb();
  t.db->ExecuteScript(u"CREATE TABLE W (ID COUNTER CONSTRAINT pk PRIMARY KEY, S TEXT(50), L LONG);"
                      u"INSERT INTO W (S, L) VALUES ('one', 10);");
  t.db->BeginTrans();
  t.db->Execute(u"CREATE TABLE X (ID COUNTER CONSTRAINT pk PRIMARY KEY, T TEXT(10))");
  EXPECT_EQ(t.db->OpenRecordset(u"X")->FieldCount(), 2);
  t.db->Rollback();
  t.db->Execute(u"CREATE TABLE Y (ID COUNTER CONSTRAINT pk PRIMARY KEY)");
  EXPECT_NE(JetErrorOf([&] { t.db->OpenRecordset(u"X"); }), 0) << "X is no table";

  const CString update(u"UPDATE W SET D = '2020-01-02' WHERE ID = 1");
  t.db->BeginTrans();
  t.db->Execute(u"ALTER TABLE W ADD COLUMN D DATETIME");
  t.db->Execute(update);
  t.db->Rollback();
  t.db->Execute(u"ALTER TABLE W ADD COLUMN D TEXT(20)");
  t.db->Execute(update);
  EXPECT_EQ(StoredOfRow1(t, "D"), "text:2020-01-02");
}

// A rollback lets go of the recordsets that added rows inside it, with the rows they
// hold, which the table no longer has: the next opening makes a recordset of its own.
TEST(DaoKeptShape, ARollbackLetsGoOfTheRecordsetsThatAddedRowsInIt) {
  TemplateDb t = MakeEmptyDb();
  t.db->ExecuteScript(u"CREATE TABLE W (ID COUNTER CONSTRAINT pk PRIMARY KEY, S TEXT(50), L LONG);");
  auto open = [&] { return t.db->OpenRecordset(u"W", dao::dbOpenDynaset, dao::dbAppendOnly); };
  std::weak_ptr<dao::Recordset> before, inside;
  before = open();
  EXPECT_EQ(before.expired(), !dao::Database::ReusesRecordsets()) << "kept for the next opening";
  t.db->BeginTrans();
  {
    auto rs = open();
    EXPECT_EQ(AddRow(*rs, u"gone", 1), 1);
    inside = rs;
  }
  EXPECT_EQ(inside.expired(), !dao::Database::ReusesRecordsets());
  t.db->Rollback();
  EXPECT_TRUE(inside.expired()) << "let go with the rows it added";
  auto rs = open();
  EXPECT_EQ(KeysHeld(*rs), std::vector<long>{});
  EXPECT_EQ(AddRow(*rs, u"kept", 1), 1);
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
