// A row added through a recordset on a table, or on a query of it, reads, right
// after Update, exactly as the file holds it: whether the layer kept what it bound or read the row back.
// Each case is a value SQLite may store otherwise than it is bound.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "tests/dao/DaoTestUtil.h"

namespace kel::test {
namespace {

using dao::Value;
using dao::VarType;

// Type, text and (for numbers) the bits of a value, so -0.0 and 0.0 differ.
std::string Describe(const Value& v) {
  std::string out = std::to_string(static_cast<int>(v.Type())) + ":" + v.ToText().ToUtf8();
  if (v.IsNumeric()) {
    const double d = v.Double();
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    out += ":" + std::to_string(bits);
  }
  if (v.IsText()) {
    out += ":";
    for (char16_t c : v.Text().View()) out += std::to_string(static_cast<unsigned>(c)) + ",";
  }
  return out;
}

struct AddedValue {
  const char* name;
  const char16_t* column;
  Value value;
};

TEST(DaoAddedRow, ReadsAsStoredWhateverTheValue) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const AddedValue cases[] = {
      {"plain text", u"S", Value::Text(u"plain words")},
      {"text with a pair of surrogates", u"S", Value::Text(u"face \U0001F600")},
      {"text with a lone surrogate", u"S", Value::Text(CString(std::u16string{u'a', char16_t(0xD800), u'b'}))},
      {"text with a lone low surrogate past its eighth unit", u"S",
       Value::Text(CString(std::u16string(u"abcdefghijk") + char16_t(0xDC00)))},
      {"text with a lone surrogate as its ninth unit", u"S",
       Value::Text(CString(std::u16string(u"abcdefgh") + char16_t(0xDBFF) + u"abcdefgh"))},
      {"empty text", u"S", Value::Text(CString(u""))},
      // Texts of two- and three-byte characters among runs of ASCII longer and
      // shorter than eight units, a byte-order mark first and a NUL inside.
      {"text of characters beyond ASCII", u"S",
       Value::Text(u"Gr\u00FC\u00DFe aus Z\u00FCrich \u2014 \u00BD \u20AC \u65E5\u672C")},
      {"text of one three-byte character after eight ASCII units", u"S", Value::Text(u"abcdefgh\uFFFD")},
      {"text led by a byte-order mark", u"S", Value::Text(u"\uFEFFmarked")},
      {"text with a NUL inside", u"S", Value::Text(CString(std::u16string{u'a', u'\0', u'b'}))},
      {"number-like text in a text column of numeric affinity", u"Str", Value::Text(u"1.50")},
      {"plain text in a text column of numeric affinity", u"Str", Value::Text(u"words")},
      {"a number into a text column", u"S", Value::Double(0.30000000000000004)},
      {"a whole number", u"L", Value::Long(-7)},
      {"a whole double in a double column", u"N", Value::Double(3.0)},
      {"negative zero", u"N", Value::Double(-0.0)},
      {"negative zero as currency", u"C", Value::Currency(-0.0)},
      {"not a number", u"N", Value::Double(nan)},
      {"a date", u"D", Value::Date(39512.75)},
      {"a GUID", u"G", Value::Text(u"{6F9619FF-8B86-D011-B42D-00C04FC964FF}")},
      {"Yes", u"B", Value::Bool(true)},
      {"bytes", u"Bin", Value::Binary({0, 1, 0xFF})},
  };
  // The row is added through the table, or through a query of it: all its columns,
  // its columns with others of a second table and an expression, or one of its
  // columns twice.
  struct Way {
    const char* name;
    const char16_t* source;
  };
  const Way ways[] = {
      {"table", u"W"},
      {"query of the table", u"SELECT * FROM W WHERE ID = 0"},
      {"query of the table, another table and an expression",
       u"SELECT W.*, X.Name, X.XID, W.L + 1 AS Next FROM W LEFT JOIN X ON X.XID = W.L WHERE W.ID = 0"},
      {"query with a column twice", u"SELECT W.*, W.S AS S2 FROM W WHERE W.ID = 0"},
  };
  for (const Way& way : ways) {
    TemplateDb t = MakeEmptyDb();
    t.db->ExecuteScript(
        u"CREATE TABLE W (ID COUNTER CONSTRAINT pk PRIMARY KEY, S TEXT(50), L LONG, N DOUBLE, C CURRENCY,"
        u" D DATETIME, G GUID, B BIT, Bin LONGBINARY);"
        u"CREATE TABLE X (XID COUNTER CONSTRAINT pkx PRIMARY KEY, Name TEXT(20));"
        u"INSERT INTO X (Name) VALUES ('x one');");
    // A column of another make: text by its Jet name, numeric by SQLite's affinity.
    ASSERT_EQ(sqlite3_exec(t.db->Handle(), "ALTER TABLE W ADD COLUMN Str STRING", nullptr, nullptr, nullptr),
              SQLITE_OK);
    for (bool withDefault : {false, true}) {
      if (withDefault) {
        ASSERT_EQ(
            sqlite3_exec(t.db->Handle(), "ALTER TABLE W ADD COLUMN Def LONG DEFAULT 42", nullptr, nullptr, nullptr),
            SQLITE_OK);
      }
      for (const AddedValue& c : cases) {
        SCOPED_TRACE(std::string(way.name) + ", " + c.name + (withDefault ? ", with a column of a default" : ""));
        auto rs = t.db->OpenRecordset(CString(way.source));
        ASSERT_TRUE(rs->Updatable());
        rs->AddNew();
        rs->SetValue(CString(c.column), c.value);
        rs->Update();
        rs->SetBookmark(rs->LastModified());
        const long id = rs->GetValue(u"ID").Long();
        auto stored =
            t.db->OpenRecordset(CString(u"SELECT * FROM W WHERE ID = ") + CString::FromUtf8(std::to_string(id)));
        ASSERT_FALSE(stored->IsEOF());
        // Each column of W as stored; the others Null, as they are in a row just added.
        for (int i = 0; i < rs->FieldCount(); ++i) {
          const dao::RecordsetField& f = rs->GetFieldInfo(i);
          const bool ofW = f.SourceTable == CString(u"W");
          EXPECT_EQ(Describe(rs->GetValue(i)), Describe(ofW ? stored->GetValue(f.SourceField) : Value::Null()))
              << f.Name.ToUtf8();
        }
        if (withDefault) {
          EXPECT_EQ(rs->GetValue(u"Def").Long(), 42);
        }
      }
    }
  }
}

// How many rows of W hold S = text, read by a connection of its own (one without
// the layer's collation, so the column is compared as plain text).
int RowsWith(const std::string& path, const char* text) {
  sqlite3* other = nullptr;
  EXPECT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(other, "SELECT count(*) FROM W WHERE S || '' = ?", -1, &stmt, nullptr), SQLITE_OK)
      << sqlite3_errmsg(other);
  sqlite3_bind_text(stmt, 1, text, -1, SQLITE_TRANSIENT);
  const int n = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : -1;
  sqlite3_finalize(stmt);
  sqlite3_close(other);
  return n;
}

// Makes table W (ID, S and L), with a column K of a default when asked.
void MakeW(TemplateDb& t, bool withDefault) {
  t.db->ExecuteScript(u"CREATE TABLE W (ID COUNTER CONSTRAINT pk PRIMARY KEY, S TEXT(50), L LONG);");
  if (withDefault) {
    ASSERT_EQ(sqlite3_exec(t.db->Handle(), "ALTER TABLE W ADD COLUMN K LONG DEFAULT 9", nullptr, nullptr, nullptr),
              SQLITE_OK);
  }
}

// A recordset keeps its insert prepared from one row to the next: what happens to
// the table, the transaction or the connection between two rows must still be seen
// by the next one. With a column of a default the insert reads the row back; without,
// it keeps what it bound: both kinds of insert go through every case.
TEST(DaoAddedRow, KeptInsertFollowsTheTableAndTheConnection) {
  struct Between {
    const char* name;
    const char* sql;       // run between two rows (nullptr: none)
    bool otherConnection;  // run by a connection of its own
    bool rolledBack;       // the second row is added in a transaction rolled back
  };
  const Between cases[] = {
      {"nothing", nullptr, false, false},
      {"a column added by this connection", "ALTER TABLE W ADD COLUMN Extra LONG DEFAULT 5", false, false},
      {"a column added by another connection", "ALTER TABLE W ADD COLUMN Extra LONG DEFAULT 5", true, false},
      {"an index made by another connection", "CREATE INDEX ixL ON W (L)", true, false},
      {"the table made anew by another connection",
       "DROP TABLE W; CREATE TABLE W (ID INTEGER PRIMARY KEY, S TEXT, L INTEGER, K INTEGER DEFAULT 9)", true, false},
      {"a transaction rolled back", nullptr, false, true},
  };
  for (bool withDefault : {false, true}) {
    for (const Between& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (withDefault ? ", with a column of a default" : ""));
      TemplateDb t = MakeEmptyDb();
      MakeW(t, withDefault);
      auto rs = t.db->OpenRecordset(u"W");
      auto add = [&](const char16_t* s, long l) {
        rs->AddNew();
        rs->SetValue(u"S", Value::Text(s));
        rs->SetValue(u"L", Value::Long(l));
        rs->Update();
      };
      add(u"first", 1);
      if (c.sql && c.otherConnection) {
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(t.path.c_str(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, c.sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(other);
        sqlite3_close(other);
      } else if (c.sql) {
        ASSERT_EQ(sqlite3_exec(t.db->Handle(), c.sql, nullptr, nullptr, nullptr), SQLITE_OK);
      }
      if (c.rolledBack) {
        t.db->BeginTrans();
        add(u"second", 2);
        t.db->Rollback();
        EXPECT_EQ(RowsWith(t.path, "second"), 0);
      } else {
        add(u"second", 2);
        EXPECT_EQ(RowsWith(t.path, "second"), 1);
      }
      // The statement was left reset: another connection may write, and a third row
      // goes in after it.
      sqlite3* other = nullptr;
      ASSERT_EQ(sqlite3_open(t.path.c_str(), &other), SQLITE_OK);
      EXPECT_EQ(sqlite3_exec(other, "INSERT INTO W (S, L) VALUES ('outside', 0)", nullptr, nullptr, nullptr), SQLITE_OK)
          << sqlite3_errmsg(other);
      sqlite3_close(other);
      add(u"third", 3);
      EXPECT_EQ(RowsWith(t.path, "third"), 1);
      rs->SetBookmark(rs->LastModified());
      EXPECT_EQ(rs->GetValue(u"L").Long(), 3);
      if (withDefault) { EXPECT_EQ(rs->GetValue(u"K").Long(), 9); }
    }
  }
}

// The insert a recordset let go is taken up by the next recordset of the table (the
// many short-lived recordsets that add a row each): two recordsets adding at once
// each have their own, and one given back after the table was made anew, or while
// another copy is still out, still writes the row the recordset was given.
TEST(DaoAddedRow, KeptInsertPassesFromOneRecordsetToTheNext) {
  struct Step {
    const char* name;
    const char* between;  // run by another connection after the first two recordsets closed
  };
  const Step steps[] = {
      {"nothing in between", nullptr},
      {"the table made anew with its columns in another order",
       "DROP TABLE W; CREATE TABLE W (L INTEGER, ID INTEGER PRIMARY KEY, S TEXT)"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    TemplateDb t = MakeEmptyDb();
    MakeW(t, false);
    auto add = [](dao::Recordset& rs, const char16_t* s, long l) {
      rs.AddNew();
      rs.SetValue(u"S", Value::Text(s));
      rs.SetValue(u"L", Value::Long(l));
      rs.Update();
    };
    {
      auto a = t.db->OpenRecordset(u"W");
      auto b = t.db->OpenRecordset(u"W");
      add(*a, u"a1", 1);
      add(*b, u"b1", 2);
      add(*a, u"a2", 3);
      a.reset();  // given back while b still holds its own
      add(*b, u"b2", 4);
    }
    if (step.between) {
      sqlite3* other = nullptr;
      ASSERT_EQ(sqlite3_open(t.path.c_str(), &other), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(other, step.between, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(other);
      sqlite3_close(other);
    }
    for (long i = 0; i < 3; ++i) {
      auto c = t.db->OpenRecordset(u"W");
      add(*c, u"c", 10 + i);
      c->SetBookmark(c->LastModified());
      EXPECT_EQ(c->GetValue(u"L").Long(), 10 + i);
      EXPECT_EQ(c->GetValue(u"S").Text(), CString(u"c"));
    }
    const bool kept = step.between == nullptr;
    for (const char* s : {"a1", "b1", "a2", "b2"}) EXPECT_EQ(RowsWith(t.path, s), kept ? 1 : 0) << s;
    EXPECT_EQ(RowsWith(t.path, "c"), 3);
  }
}

// A table dropped under an open recordset, and a database closed under it: the next
// insert fails with an error and adds nothing; the recordset outlives its database.
TEST(DaoAddedRow, KeptInsertAfterTheTableOrDatabaseIsGone) {
  for (bool withDefault : {false, true}) {
    SCOPED_TRACE(withDefault ? "with a column of a default" : "without defaults");
    TemplateDb t = MakeEmptyDb();
    MakeW(t, withDefault);
    auto rs = t.db->OpenRecordset(u"W");
    auto add = [&](const char16_t* s) {
      rs->AddNew();
      rs->SetValue(u"S", Value::Text(s));
      rs->Update();
    };
    add(u"first");
    t.db->Execute(u"DROP TABLE W");
    EXPECT_NE(JetErrorOf([&] { add(u"second"); }), 0);
    rs->CancelUpdate();
    // The same table made again takes the recordset's rows once more.
    MakeW(t, withDefault);
    add(u"third");
    EXPECT_EQ(RowsWith(t.path, "third"), 1);

    add(u"fourth");
    t.db->Close();
    EXPECT_EQ(JetErrorOf([&] { add(u"fifth"); }), dao::jetObjectInvalid);
    rs->CancelUpdate();
    EXPECT_EQ(RowsWith(t.path, "fourth"), 1);
    EXPECT_EQ(RowsWith(t.path, "fifth"), 0);
    // The file is free once closed, though the recordset still lives.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(t.path.c_str(), &other), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(other, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT", nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(other);
    sqlite3_close(other);
    t.db.reset();
    t.ws.reset();
    t.engine.reset();
    rs.reset();
  }
}

}  // namespace
}  // namespace kel::test
