// Recordsets as the data store uses them: moving, counting, reading by the Jet
// type, adding with the new key read back, editing, deleting, and the errors.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "platform/text/Codec.h"
#include "tests/dao/DaoTestUtil.h"

namespace kel::test {
namespace {

using dao::DaoError;
using dao::Value;

class DaoRecordset : public ::testing::Test {
 protected:
  void SetUp() override {
    t = MakeEmptyDb();
    t.db->ExecuteScript(
        u"CREATE TABLE Item (ItemID COUNTER CONSTRAINT pkItemID PRIMARY KEY, Name TEXT(10), Num LONG, Small SHORT,"
        u" Stamp DATETIME, Flag YESNO, Guid GUID, Body MEMO, Ratio DOUBLE);"
        u"CREATE UNIQUE INDEX uName ON Item (Name);"
        u"INSERT INTO Item (Name, Num) VALUES ('one', 1);"
        u"INSERT INTO Item (Name, Num) VALUES ('two', 2);"
        u"INSERT INTO Item (Name, Num) VALUES ('three', 3);");
  }
  TemplateDb t;
};

TEST_F(DaoRecordset, EmptyResultIsBothEofAndBof) {
  auto rs = t.db->OpenRecordset(u"SELECT * FROM Item WHERE Num > 100");
  EXPECT_TRUE(rs->IsEOF());
  EXPECT_TRUE(rs->IsBOF());
  EXPECT_EQ(rs->RecordCount(), 0);
  EXPECT_EQ(JetErrorOf([&] { rs->MoveNext(); }), dao::jetNoCurrentRecord);
  EXPECT_EQ(JetErrorOf([&] { rs->MoveFirst(); }), dao::jetNoCurrentRecord);
  EXPECT_EQ(JetErrorOf([&] { rs->GetValue(u"Name"); }), dao::jetNoCurrentRecord);
}

TEST_F(DaoRecordset, MovesAndCountsRowsAsDaoDoes) {
  auto rs = t.db->OpenRecordset(u"SELECT * FROM Item ORDER BY Num");
  EXPECT_FALSE(rs->IsEOF());
  EXPECT_FALSE(rs->IsBOF());
  EXPECT_EQ(rs->RecordCount(), 1);  // a dynaset counts the rows reached
  rs->MoveNext();
  EXPECT_EQ(rs->RecordCount(), 2);
  rs->MoveLast();
  EXPECT_EQ(rs->RecordCount(), 3);
  EXPECT_EQ(rs->GetValue(u"Num").Long(), 3);
  rs->MovePrevious();
  EXPECT_EQ(rs->GetValue(1).Text(), CString(u"two"));
  rs->Move(-1);
  EXPECT_EQ(rs->GetValue(u"Num").Long(), 1);
  rs->MovePrevious();
  EXPECT_TRUE(rs->IsBOF());
  EXPECT_EQ(JetErrorOf([&] { rs->MovePrevious(); }), dao::jetNoCurrentRecord);
  rs->MoveFirst();
  rs->Move(5);
  EXPECT_TRUE(rs->IsEOF());
  EXPECT_EQ(JetErrorOf([&] { rs->MoveNext(); }), dao::jetNoCurrentRecord);
  // A table recordset knows its count at once.
  auto table = t.db->OpenRecordset(u"Item");
  EXPECT_EQ(table->Type(), dao::dbOpenTable);
  EXPECT_EQ(table->RecordCount(), 3);
}

TEST_F(DaoRecordset, FieldsByNameAndIndex) {
  auto rs = t.db->OpenRecordset(u"SELECT Item.Name, Num AS N, Num * 2 FROM Item WHERE Num = 2");
  ASSERT_EQ(rs->FieldCount(), 3);
  EXPECT_EQ(rs->GetFieldInfo(0).Type, dao::dbText);
  EXPECT_EQ(rs->GetFieldInfo(0).Size, 10);
  EXPECT_EQ(rs->GetFieldInfo(1).Name, CString(u"N"));
  EXPECT_EQ(rs->GetFieldInfo(2).Type, dao::dbLong);
  EXPECT_EQ(rs->FieldIndex(u"name"), 0);
  EXPECT_EQ(rs->FieldIndex(u"Item.Num"), 1);
  EXPECT_EQ(rs->FieldIndex(u"missing"), -1);
  EXPECT_EQ(rs->GetValue(u"NAME").Text(), CString(u"two"));
  EXPECT_EQ(rs->GetValue(2).Long(), 4);
  EXPECT_EQ(JetErrorOf([&] { rs->GetValue(u"missing"); }), dao::jetItemNotFound);
  EXPECT_EQ(JetErrorOf([&] { rs->GetValue(7); }), dao::jetItemNotFound);
}

TEST_F(DaoRecordset, AddNewReadsBackTheNewKey) {
  auto rs = t.db->OpenRecordset(u"Item");
  rs->AddNew();
  EXPECT_EQ(rs->EditMode(), dao::dbEditAdd);
  EXPECT_TRUE(rs->GetValue(u"ItemID").IsNull());
  rs->SetValue(u"Name", Value::Text(u"four"));
  rs->SetValue(u"Num", Value::Long(4));
  rs->Update();
  EXPECT_EQ(rs->EditMode(), dao::dbEditNone);
  EXPECT_EQ(rs->GetValue(u"Name").Text(), CString(u"one"));  // the current row stays
  rs->SetBookmark(rs->LastModified());
  EXPECT_EQ(rs->GetValue(u"ItemID").Long(), 4);
  EXPECT_EQ(rs->GetValue(u"Name").Text(), CString(u"four"));
  EXPECT_EQ(rs->RecordCount(), 4);
  // The same on a dynaset of a query, and the counter never reuses a key.
  t.db->Execute(u"DELETE FROM Item WHERE ItemID = 4");
  auto q = t.db->OpenRecordset(u"SELECT * FROM Item WHERE Num < 0");
  q->AddNew();
  q->SetValue(u"Name", Value::Text(u"five"));
  q->Update();
  q->SetBookmark(q->LastModified());
  EXPECT_EQ(q->GetValue(u"ItemID").Long(), 5);
  EXPECT_EQ(q->RecordCount(), 1);
  // Assigning the counter is refused.
  q->AddNew();
  EXPECT_EQ(JetErrorOf([&] { q->SetValue(u"ItemID", Value::Long(77)); }), dao::jetFieldNotUpdatable);
  q->CancelUpdate();
}

TEST_F(DaoRecordset, EditUpdateAndDelete) {
  auto rs = t.db->OpenRecordset(u"SELECT * FROM Item WHERE Num >= 2 ORDER BY Num");
  rs->Edit();
  rs->SetValue(u"Num", Value::Long(20));
  EXPECT_EQ(rs->GetValue(u"Num").Long(), 20);  // the edited value while editing
  rs->Update();
  EXPECT_EQ(rs->GetValue(u"Num").Long(), 20);
  auto check = t.db->OpenRecordset(u"SELECT Num FROM Item WHERE Name = 'two'");
  EXPECT_EQ(check->GetValue(0).Long(), 20);
  // CancelUpdate leaves the row alone; Update without Edit is an error.
  rs->Edit();
  rs->SetValue(u"Num", Value::Long(99));
  rs->CancelUpdate();
  EXPECT_EQ(rs->GetValue(u"Num").Long(), 20);
  EXPECT_EQ(JetErrorOf([&] { rs->Update(); }), dao::jetUpdateWithoutEdit);
  EXPECT_EQ(JetErrorOf([&] { rs->SetValue(u"Num", Value::Long(1)); }), dao::jetUpdateWithoutEdit);
  // Delete: the row is gone, reading it is an error, moving skips it.
  rs->Delete();
  EXPECT_EQ(JetErrorOf([&] { rs->GetValue(u"Num"); }), dao::jetRecordDeleted);
  rs->MoveNext();
  EXPECT_EQ(rs->GetValue(u"Name").Text(), CString(u"three"));
  rs->MoveFirst();
  EXPECT_EQ(rs->GetValue(u"Name").Text(), CString(u"three"));
  EXPECT_EQ(rs->RecordCount(), 1);
  EXPECT_TRUE(t.db->OpenRecordset(u"SELECT * FROM Item WHERE Name = 'two'")->IsEOF());
}

// Optimistic locking as Jet's edits have it: an edit writes only the fields it
// assigned, and refuses with 3197 to overwrite a field another writer changed
// since the row was read.
TEST_F(DaoRecordset, AnEditWritesOnlyItsFieldsAndRefusesToOverwriteAnotherWritersChange) {
  auto other = t.ws->OpenDatabase(CString::FromUtf8(t.path));
  auto num = [&] { return t.db->OpenRecordset(u"SELECT Num FROM Item WHERE Name = 'two'")->GetValue(0).Long(); };
  for (short type : {short(dao::dbOpenTable), short(dao::dbOpenDynaset)}) {
    SCOPED_TRACE(type);
    t.db->Execute(u"UPDATE Item SET Num = 2, Small = 0, Body = 'b' WHERE Name = 'two'");
    auto rs = type == dao::dbOpenTable ? t.db->OpenRecordset(u"Item")
                                       : t.db->OpenRecordset(u"SELECT * FROM Item WHERE Name = 'two'");
    // The table's second row, the query's first, read now (a table's row is read
    // when first reached).
    auto reread = [&] {
      rs->Requery();
      if (type == dao::dbOpenTable) rs->MoveNext();
      EXPECT_EQ(rs->GetValue(u"Name").Text(), CString(u"two"));
    };
    if (type == dao::dbOpenTable) rs->MoveNext();
    EXPECT_EQ(rs->GetValue(u"Name").Text(), CString(u"two"));
    // Another writer changes Num; this edit of Small keeps it.
    other->Execute(u"UPDATE Item SET Num = 22 WHERE Name = 'two'");
    rs->Edit();
    rs->SetValue(u"Small", Value::Short(7));
    rs->Update();
    EXPECT_EQ(num(), 22);
    EXPECT_EQ(rs->GetValue(u"Num").Long(), 22);  // the row as stored now
    // The same field changed by both: 3197, and the other writer's value stays.
    other->Execute(u"UPDATE Item SET Small = 8, Body = 'B' WHERE Name = 'two'");
    rs->Edit();
    rs->SetValue(u"Small", Value::Short(9));
    rs->SetValue(u"Num", Value::Long(23));
    EXPECT_EQ(JetErrorOf([&] { rs->Update(); }), dao::jetDataChanged);
    EXPECT_EQ(num(), 22);
    rs->CancelUpdate();
    // A text differing only in case is a change too, and so is a field the other
    // writer set to the very value assigned here (two increments, one kept).
    reread();
    other->Execute(u"UPDATE Item SET Body = 'b', Small = 9 WHERE Name = 'two'");
    rs->Edit();
    rs->SetValue(u"Body", Value::Text(u"c"));
    EXPECT_EQ(JetErrorOf([&] { rs->Update(); }), dao::jetDataChanged);
    rs->CancelUpdate();
    reread();
    other->Execute(u"UPDATE Item SET Small = 10 WHERE Name = 'two'");
    rs->Edit();
    rs->SetValue(u"Small", Value::Short(10));
    EXPECT_EQ(JetErrorOf([&] { rs->Update(); }), dao::jetDataChanged);
    rs->CancelUpdate();
    // A row another writer deleted.
    other->Execute(u"DELETE FROM Item WHERE Name = 'two'");
    rs->Edit();
    rs->SetValue(u"Small", Value::Short(11));
    EXPECT_EQ(JetErrorOf([&] { rs->Update(); }), dao::jetRecordDeleted);
    rs->CancelUpdate();
    t.db->Execute(u"DELETE FROM Item");
    t.db->Execute(u"INSERT INTO Item (Name, Num) VALUES ('one', 1)");
    t.db->Execute(u"INSERT INTO Item (Name, Num) VALUES ('two', 2)");
  }
  // Inside a transaction the check and the write hold the transaction's lock.
  auto rs = t.db->OpenRecordset(u"SELECT * FROM Item WHERE Name = 'one'");
  other->Execute(u"UPDATE Item SET Num = 100 WHERE Name = 'one'");
  t.db->BeginTrans();
  rs->Edit();
  rs->SetValue(u"Num", Value::Long(101));
  EXPECT_EQ(JetErrorOf([&] { rs->Update(); }), dao::jetDataChanged);
  t.db->Rollback();
  EXPECT_GE(dao::JetErrorText(dao::jetDataChanged).Find(u"another user"), 0);
}

TEST_F(DaoRecordset, AnAppendOnlyTableReadsNoRowsAndHoldsTheOnesAddedThroughIt) {
  auto rs = t.db->OpenRecordset(u"Item", dao::dbOpenDynaset, dao::dbAppendOnly);
  EXPECT_TRUE(rs->IsEOF());
  EXPECT_EQ(rs->RecordCount(), 0);
  EXPECT_EQ(rs->FieldCount(), 9);
  rs->AddNew();
  rs->SetValue(u"Name", Value::Text(u"four"));
  rs->Update();
  rs->SetBookmark(rs->LastModified());
  EXPECT_EQ(rs->GetValue(u"ItemID").Long(), 4);
  EXPECT_EQ(rs->GetValue(u"Name").Text(), CString(u"four"));
  rs->Requery();
  EXPECT_TRUE(rs->IsEOF());
  EXPECT_EQ(t.db->OpenRecordset(u"SELECT count(*) FROM Item")->GetValue(0).Long(), 4);
}

TEST_F(DaoRecordset, RowsAddedEarlierAreReadAgainWhenReached) {
  // A recordset that adds many rows keeps the earlier ones by key: reached again by
  // bookmark they show what the table holds then (changed, or gone).
  auto rs = t.db->OpenRecordset(u"Item", dao::dbOpenDynaset, dao::dbAppendOnly);
  std::vector<dao::Bookmark> added;
  for (const char16_t* name : {u"four", u"five", u"six"}) {
    rs->AddNew();
    rs->SetValue(u"Name", Value::Text(name));
    rs->SetValue(u"Body", Value::Text(CString(name) + u" body"));
    rs->Update();
    added.push_back(rs->LastModified());
  }
  t.db->Execute(u"UPDATE Item SET Num = 44 WHERE Name = 'four'");
  t.db->Execute(u"DELETE FROM Item WHERE Name = 'five'");
  rs->SetBookmark(added[0]);
  EXPECT_EQ(rs->GetValue(u"ItemID").Long(), 4);
  EXPECT_EQ(rs->GetValue(u"Body").Text(), CString(u"four body"));
  EXPECT_EQ(rs->GetValue(u"Num").Long(), 44);
  rs->SetBookmark(added[2]);
  EXPECT_EQ(rs->GetValue(u"Name").Text(), CString(u"six"));
  EXPECT_EQ(rs->RecordCount(), 3);
  rs->SetBookmark(added[1]);
  EXPECT_EQ(JetErrorOf([&] { rs->GetValue(u"Name"); }), dao::jetRecordDeleted);
  // An added row refused by the table leaves nothing behind.
  rs->AddNew();
  rs->SetValue(u"Name", Value::Text(u"six"));
  EXPECT_EQ(JetErrorOf([&] { rs->Update(); }), dao::jetDuplicateKey);
  EXPECT_EQ(t.db->OpenRecordset(u"SELECT count(*) FROM Item")->GetValue(0).Long(), 5);
}

TEST_F(DaoRecordset, ValuesFollowTheJetType) {
  auto rs = t.db->OpenRecordset(u"Item");
  rs->AddNew();
  rs->SetValue(u"Name", Value::Long(42));                    // a number into text becomes text
  rs->SetValue(u"Small", Value::Text(u"12"));                // numeric text into a number
  rs->SetValue(u"Stamp", Value::Date(0.0));                  // date 0 is stored as Null
  rs->SetValue(u"Flag", Value::Bool(true));
  rs->SetValue(u"Guid", Value::Text(u"{6b29fc40-ca47-1067-b31d-00dd010662da}"));
  rs->SetValue(u"Body", Value::Text(u"memo text"));
  rs->SetValue(u"Ratio", Value::Text(u"2.5"));
  rs->Update();
  rs->SetBookmark(rs->LastModified());
  EXPECT_EQ(rs->GetValue(u"Name").Type(), dao::VarType::Text);
  EXPECT_EQ(rs->GetValue(u"Name").Text(), CString(u"42"));
  EXPECT_EQ(rs->GetValue(u"Small").Type(), dao::VarType::I2);
  EXPECT_EQ(rs->GetValue(u"Small").Long(), 12);
  EXPECT_TRUE(rs->GetValue(u"Stamp").IsNull());
  EXPECT_EQ(rs->GetValue(u"Flag").Type(), dao::VarType::Bool);
  EXPECT_EQ(rs->GetValue(u"Flag").Long(), -1);
  CString guid = rs->GetValue(u"Guid").Text();
  EXPECT_EQ(guid, CString(u"{guid {6B29FC40-CA47-1067-B31D-00DD010662DA}}"));
  EXPECT_EQ(guid.Mid(6, 38), CString(u"{6B29FC40-CA47-1067-B31D-00DD010662DA}"));
  EXPECT_DOUBLE_EQ(rs->GetValue(u"Ratio").Double(), 2.5);
  // Reading rules: text of a number column is "", Null reads as 0 / 0.0 / "".
  EXPECT_EQ(rs->GetValue(u"Small").Text(), CString());
  EXPECT_EQ(rs->GetValue(u"Num").Long(), 0);
  EXPECT_EQ(rs->GetValue(u"Stamp").Double(), 0.0);
  EXPECT_EQ(rs->GetValue(u"Num").Text(), CString());
  // GUIDs compare in SQL as braced text, whatever the letter case.
  auto g = t.db->OpenRecordset(u"SELECT Name FROM Item WHERE Guid = '{6B29FC40-ca47-1067-B31D-00DD010662DA}'");
  EXPECT_FALSE(g->IsEOF());
  // Dates keep their time of day.
  rs->Edit();
  rs->SetValue(u"Stamp", Value::Text(u"2008-03-05 18:00:00"));
  rs->Update();
  EXPECT_EQ(rs->GetValue(u"Stamp").Type(), dao::VarType::Date);
  EXPECT_DOUBLE_EQ(rs->GetValue(u"Stamp").Double(), 39512.75);
}

// Texts are read back as written whatever their characters: plain ASCII of every
// length around the widths read at once, and texts whose other characters start at,
// before or after such a width.
TEST_F(DaoRecordset, TextsReadBackExactlyAsWritten) {
  const std::u16string a40(40, u'a');
  const std::u16string texts[] = {
      u"",
      u"x",
      std::u16string(7, u'b'),
      std::u16string(8, u'c'),
      std::u16string(15, u'd'),
      std::u16string(16, u'e'),
      std::u16string(17, u'f'),
      u"\x7f" + std::u16string(20, u'g'),
      u"\u00e9" + a40,
      a40.substr(0, 15) + u"\u00fc" + a40,
      a40.substr(0, 16) + u"\u4e2d\u6587" + a40,
      a40.substr(0, 9) + u"\U0001F600",
  };
  auto rs = t.db->OpenRecordset(u"Item");
  for (const std::u16string& text : texts) {
    rs->AddNew();
    rs->SetValue(u"Body", Value::Text(CString(std::u16string_view(text))));
    rs->Update();
  }
  auto read = t.db->OpenRecordset(u"SELECT Body FROM Item WHERE Name IS NULL ORDER BY ItemID");
  for (const std::u16string& text : texts) {
    ASSERT_FALSE(read->IsEOF());
    const Value v = read->GetValue(0);
    if (text.empty()) {
      EXPECT_TRUE(v.IsNull() || v.Text().IsEmpty());
    } else {
      EXPECT_EQ(std::u16string(v.Text().View()), text) << text.size() << " characters";
    }
    read->MoveNext();
  }
  EXPECT_TRUE(read->IsEOF());
}

// A query's rows read exactly as the table reads the same rows, whatever each
// column holds: every Jet type, Null, texts of every kind, and values stored by
// another writer in a storage class other than the column's (numeric text in a
// number column, a number in a text column, bytes in a memo). Moving away and back
// reads the same values again.
TEST_F(DaoRecordset, AQueryReadsEveryValueAsTheTableDoes) {
  sqlite3* db = t.db->Handle();
  ASSERT_EQ(sqlite3_exec(db,
                         "ALTER TABLE Item ADD COLUMN Pic LONGBINARY;"
                         "ALTER TABLE Item ADD COLUMN Tiny BYTE; ALTER TABLE Item ADD COLUMN Real4 SINGLE;"
                         "ALTER TABLE Item ADD COLUMN Money CURRENCY;"
                         "INSERT INTO Item (Name, Num, Small, Stamp, Flag, Guid, Body, Ratio, Pic, Tiny, Real4, Money)"
                         " VALUES ('caf\xc3\xa9', -7, 300, 39512.75, 1, '{6B29FC40-CA47-1067-B31D-00DD010662DA}',"
                         "  'long ' || hex(zeroblob(300)), 0.1, x'00ff10', 200, 0.1, 12.345);"
                         "INSERT INTO Item (Name, Tiny, Real4, Money) VALUES ('texts', '7', '1e3', '-0.5');"
                         "INSERT INTO Item (Name, Num, Small, Ratio, Body, Flag) VALUES"
                         " ('12', '42', '7.5', '2.5', x'4142', 0);"
                         "INSERT INTO Item (Name, Num, Small, Body) VALUES (17, 2147483647, -32768, '');"
                         "INSERT INTO Item (Name, Num, Body, Guid) VALUES ('\xe4\xb8\xad', 3.5, 'not ascii \xf0\x9f\x98\x80',"
                         " 'no guid');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(db);
  auto table = t.db->OpenRecordset(u"Item");
  auto query = t.db->OpenRecordset(u"SELECT * FROM Item ORDER BY ItemID");
  ASSERT_EQ(query->FieldCount(), table->FieldCount());
  std::vector<std::vector<Value>> rows;
  for (; !table->IsEOF(); table->MoveNext(), query->MoveNext()) {
    ASSERT_FALSE(query->IsEOF());
    std::vector<Value> row;
    for (int i = 0; i < table->FieldCount(); ++i) {
      SCOPED_TRACE(U8(query->GetFieldInfo(i).Name.Str()) + " of row " + std::to_string(rows.size()));
      EXPECT_EQ(query->GetFieldInfo(i).Type, table->GetFieldInfo(i).Type);
      const Value& v = query->GetValueRef(i);
      EXPECT_EQ(v, table->GetValue(i));
      EXPECT_EQ(v.Type(), table->GetValue(i).Type());
      row.push_back(v);
    }
    rows.push_back(row);
  }
  EXPECT_TRUE(query->IsEOF());
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows[3][1].Text(), CString(u"caf\u00e9"));
  EXPECT_EQ(rows[3][9].Bytes(), (std::vector<uint8_t>{0x00, 0xff, 0x10}));
  EXPECT_EQ(rows[3][10].Type(), dao::VarType::UI1);
  EXPECT_EQ(rows[3][11].Type(), dao::VarType::R4);
  EXPECT_EQ(rows[3][12].Type(), dao::VarType::Currency);
  EXPECT_EQ(rows[4][11].Double(), 1000.0);
  EXPECT_EQ(rows[7][7].Text(), CString(u"not ascii \U0001F600"));
  // Back and forth, by move and by bookmark: the same values.
  query->MoveLast();
  for (size_t r = rows.size(); r-- > 0;) {
    for (int i = 0; i < query->FieldCount(); ++i) EXPECT_EQ(query->GetValue(i), rows[r][static_cast<size_t>(i)]);
    query->MovePrevious();
  }
  EXPECT_TRUE(query->IsBOF());
  query->MoveFirst();
  query->Move(3);
  const dao::Bookmark third = query->GetBookmark();
  query->MoveFirst();
  query->SetBookmark(third);
  EXPECT_EQ(query->GetValue(u"Name"), rows[3][1]);
  EXPECT_EQ(query->RecordCount(), 8);

  // Read row by row through a statement, keeping nothing: the same values, and the
  // same columns as a recordset of the statement has; read to its end, it runs again.
  auto stmt = t.db->Prepare(u"SELECT * FROM Item ORDER BY ItemID");
  EXPECT_EQ(stmt->ColumnsIdentity(), nullptr) << "before the first row";
  std::shared_ptr<const void> columns;
  for (int pass = 0; pass < 2; ++pass) {
    size_t r = 0;
    for (; stmt->Next(); ++r) {
      SCOPED_TRACE("pass " + std::to_string(pass) + ", row " + std::to_string(r));
      ASSERT_LT(r, rows.size());
      for (int i = 0; i < query->FieldCount(); ++i) {
        const Value v = stmt->ColumnValue(i);
        EXPECT_EQ(v, rows[r][static_cast<size_t>(i)]) << i;
        EXPECT_EQ(v.Type(), rows[r][static_cast<size_t>(i)].Type()) << i;
      }
      EXPECT_EQ(stmt->ColumnIndex(u"name"), 1);
      EXPECT_EQ(stmt->ColumnIndex(u"Item.Num"), query->FieldIndex(u"Num"));
      EXPECT_EQ(stmt->ColumnIndex(u"Nothing"), -1);
      EXPECT_EQ(JetErrorOf([&] { stmt->ColumnValue(query->FieldCount()); }), dao::jetItemNotFound);
      columns = stmt->ColumnsIdentity();
    }
    EXPECT_EQ(r, rows.size());
  }
  EXPECT_EQ(JetErrorOf([&] { stmt->ColumnValue(0); }), dao::jetItemNotFound) << "no current row";
  ASSERT_NE(columns, nullptr);
  EXPECT_EQ(stmt->OpenRecordset()->ColumnsIdentity(), columns);
}

// Columns that are expressions take the type of their first value that is not
// Null; a column of Nulls only is text.
TEST_F(DaoRecordset, AQuerysExpressionsTakeTheTypeOfTheirValues) {
  auto rs = t.db->OpenRecordset(
      u"SELECT Num * 2 AS Twice, Name & '!' AS Loud, Num / 4 AS Part, IIf(Num = 3, Num, Null) AS Late,"
      u" Null AS Nothing FROM Item ORDER BY ItemID");
  EXPECT_EQ(rs->GetFieldInfo(0).Type, dao::dbLong);
  EXPECT_EQ(rs->GetFieldInfo(1).Type, dao::dbText);
  EXPECT_EQ(rs->GetFieldInfo(2).Type, dao::dbDouble);
  EXPECT_EQ(rs->GetFieldInfo(3).Type, dao::dbLong);
  EXPECT_EQ(rs->GetFieldInfo(4).Type, dao::dbText);
  EXPECT_EQ(rs->GetValue(0).Long(), 2);
  EXPECT_EQ(rs->GetValue(1).Text(), CString(u"one!"));
  EXPECT_DOUBLE_EQ(rs->GetValue(2).Double(), 0.25);
  EXPECT_TRUE(rs->GetValue(3).IsNull());
  rs->MoveLast();
  EXPECT_EQ(rs->GetValue(3).Long(), 3);
}

// Editing a row of a query over two tables writes the updated table and keeps the
// other table's columns as they were read; other rows keep their values.
TEST_F(DaoRecordset, AnEditedRowOfAJoinKeepsTheOtherTablesColumns) {
  t.db->ExecuteScript(
      u"CREATE TABLE Tag (TagID COUNTER CONSTRAINT pkTagID PRIMARY KEY, ItemRef LONG, Label TEXT(20));"
      u"INSERT INTO Tag (ItemRef, Label) VALUES (1, 'first');"
      u"INSERT INTO Tag (ItemRef, Label) VALUES (2, 'second');");
  auto rs = t.db->OpenRecordset(
      u"SELECT Tag.TagID, Tag.Label, Item.Name, Item.Num FROM Tag INNER JOIN Item ON Tag.ItemRef = Item.ItemID"
      u" ORDER BY Tag.TagID");
  ASSERT_TRUE(rs->Updatable());
  rs->MoveNext();
  const Value& label = rs->GetValueRef(1);
  EXPECT_EQ(label.Text(), CString(u"second"));
  rs->Edit();
  rs->SetValue(u"Label", Value::Text(u"changed"));
  rs->Update();
  EXPECT_EQ(rs->GetValue(u"Label").Text(), CString(u"changed"));
  EXPECT_EQ(rs->GetValue(u"Name").Text(), CString(u"two"));
  EXPECT_EQ(rs->GetValue(u"Num").Long(), 2);
  rs->MovePrevious();
  EXPECT_EQ(rs->GetValue(u"Label").Text(), CString(u"first"));
  EXPECT_EQ(rs->GetValue(u"Name").Text(), CString(u"one"));
  rs->MoveNext();
  EXPECT_EQ(rs->GetValue(u"Label").Text(), CString(u"changed"));
  EXPECT_EQ(rs->GetValue(u"Name").Text(), CString(u"two"));
  rs->Delete();
  EXPECT_EQ(JetErrorOf([&] { rs->GetValue(0); }), dao::jetRecordDeleted);
  rs->MoveFirst();
  EXPECT_EQ(rs->GetValue(u"Label").Text(), CString(u"first"));
}

// A GUID's text in each form it comes in becomes the braced upper-case form, also
// when the text is its own target; a text that is no GUID leaves the target alone.
// Through a GUID column: stored in the braced form, read as "{guid {...}}", and the
// value read written back unchanged; a text that is no GUID is refused.
TEST(DaoGuidText, EachFormBecomesTheBracedUpperCaseOne) {
  TemplateDb t = MakeEmptyDb();
  t.db->ExecuteScript(u"CREATE TABLE G (ID COUNTER CONSTRAINT pk PRIMARY KEY, G GUID, N LONG);");
  const CString canonical(u"{6B29FC40-CA47-1067-B31D-00DD010662DA}");
  struct Case {
    const char16_t* text;
    bool guid;
  };
  const Case cases[] = {
      {u"{6B29FC40-CA47-1067-B31D-00DD010662DA}", true},
      {u"{6b29fc40-ca47-1067-b31d-00dd010662da}", true},
      {u"6b29FC40-CA47-1067-b31d-00DD010662DA", true},
      {u"  {guid {6B29FC40-ca47-1067-B31D-00DD010662DA}} ", true},
      {u"{6B29FC40-CA47-1067-B31D-00DD010662DG}", false},
      {u"{6B29FC40+CA47-1067-B31D-00DD010662DA}", false},
      {u"{6B29FC40-CA47-1067-B31D-00DD010662D}", false},
      {u"6B29FC40-CA47-1067-B31D-00DD010662DA}", false},
      {u"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CString(c.text).ToUtf8());
    CString out(u"before");
    EXPECT_EQ(dao::NormalizeGuidText(CString(c.text).View(), &out), c.guid);
    EXPECT_EQ(out, c.guid ? canonical : CString(u"before"));
    CString self(c.text);
    EXPECT_EQ(dao::NormalizeGuidText(self.View(), &self), c.guid);
    EXPECT_EQ(self, c.guid ? canonical : CString(c.text));

    auto rs = t.db->OpenRecordset(u"G", dao::dbOpenDynaset, dao::dbAppendOnly);
    rs->AddNew();
    if (!c.guid) {
      EXPECT_EQ(JetErrorOf([&] { rs->SetValue(u"G", Value::Text(c.text)); }), dao::jetConversionError);
      continue;
    }
    rs->SetValue(u"G", Value::Text(c.text));
    rs->Update();
    rs->SetBookmark(rs->LastModified());
    const long id = rs->GetValue(u"ID").Long();
    const CString read = rs->GetValue(u"G").Text();
    EXPECT_EQ(read, CString(u"{guid ") + canonical + u"}");
    rs->Edit();
    rs->SetValue(u"G", Value::Text(read));
    rs->SetValue(u"N", Value::Long(id));
    rs->Update();
    auto stored = t.db->OpenRecordset(CString::FromUtf8("SELECT CStr(G) AS T, N FROM G WHERE ID = " + std::to_string(id)));
    ASSERT_FALSE(stored->IsEOF());
    EXPECT_EQ(stored->GetValue(u"T").Text(), canonical);
    EXPECT_EQ(stored->GetValue(u"N").Long(), id);
  }
}

// Values compare by kind and content: the same number of another kind, or bytes
// that differ, are different values.
TEST_F(DaoRecordset, ValuesCompareByKindAndContent) {
  EXPECT_EQ(Value::Long(3), Value::Long(3));
  EXPECT_NE(Value::Long(3), Value::Short(3));
  EXPECT_NE(Value::Double(3), Value::Date(3));
  EXPECT_EQ(Value::Date(39512.75), Value::Date(39512.75));
  EXPECT_EQ(Value::Null(), Value::Null());
  EXPECT_EQ(Value::Binary({1, 2, 3}), Value::Binary({1, 2, 3}));
  EXPECT_NE(Value::Binary({1, 2, 3}), Value::Binary({1, 2, 4}));
  EXPECT_EQ(Value::Binary({}), Value::Binary({}));
  EXPECT_TRUE(Value::Long(5).Bytes().empty());
  const Value bytes = Value::Binary({9, 8});
  const Value copy = bytes;
  EXPECT_EQ(copy.Bytes(), (std::vector<uint8_t>{9, 8}));
  EXPECT_EQ(Value::Text(u"a"), Value::Text(u"a"));
  EXPECT_NE(Value::Text(u"a"), Value::Text(u"b"));
}

TEST_F(DaoRecordset, RefusedValuesRaiseJetErrors) {
  auto rs = t.db->OpenRecordset(u"Item");
  rs->AddNew();
  EXPECT_EQ(JetErrorOf([&] { rs->SetValue(u"Name", Value::Text(u"eleven chars")); }), dao::jetFieldTooSmall);
  EXPECT_EQ(JetErrorOf([&] { rs->SetValue(u"Small", Value::Long(40000)); }), dao::jetNumericOverflow);
  EXPECT_EQ(JetErrorOf([&] { rs->SetValue(u"Num", Value::Text(u"abc")); }), dao::jetConversionError);
  EXPECT_EQ(JetErrorOf([&] { rs->SetValue(u"Guid", Value::Text(u"not a guid")); }), dao::jetConversionError);
  // A duplicate in a unique index: 3022, the HRESULT DAO gives, and the edit stays open.
  rs->SetValue(u"Name", Value::Text(u"ONE"));  // unique ignoring case, as Jet
  try {
    rs->Update();
    ADD_FAILURE() << "no duplicate error";
  } catch (const DaoError& e) {
    EXPECT_EQ(e.Number(), dao::jetDuplicateKey);
    EXPECT_EQ(static_cast<uint32_t>(e.HResult()), 0x800A0BCEu);
  }
  EXPECT_EQ(rs->EditMode(), dao::dbEditAdd);
  rs->CancelUpdate();
  // Execute gives the same number.
  EXPECT_EQ(JetErrorOf([&] { t.db->Execute(u"INSERT INTO Item (Name) VALUES ('Two')"); }), dao::jetDuplicateKey);
}

TEST_F(DaoRecordset, ReadOnlyAndKeylessResultsCannotChange) {
  auto joined = t.db->OpenRecordset(u"SELECT Name, Count(*) AS C FROM Item GROUP BY Name");
  EXPECT_FALSE(joined->Updatable());
  EXPECT_EQ(JetErrorOf([&] { joined->Edit(); }), dao::jetReadOnly);
  auto snap = t.db->OpenRecordset(u"SELECT * FROM Item", dao::dbOpenSnapshot);
  EXPECT_EQ(JetErrorOf([&] { snap->AddNew(); }), dao::jetReadOnly);
  EXPECT_EQ(JetErrorOf([&] { t.db->OpenRecordset(u"SELECT * FROM Nowhere"); }), dao::jetTableNotFound);
  EXPECT_EQ(JetErrorOf([&] { t.db->OpenRecordset(u"SELECT Nothing FROM Item"); }), dao::jetTooFewParameters);
  EXPECT_EQ(JetErrorOf([&] { t.db->OpenRecordset(u"SELECT NoSuchFn(1) FROM Item"); }), dao::jetUndefinedFunction);
  EXPECT_EQ(JetErrorOf([&] { t.db->Execute(u"SELECT * FROM Item"); }), dao::jetCannotExecuteSelect);
}

TEST_F(DaoRecordset, CounterNeverFallsBehindAndTheDummyRowMovesItOn) {
  // Even with its stored counter set back, a table hands out keys above its
  // rows, so adding never fails for a duplicate key.
  t.db->Execute(u"UPDATE sqlite_sequence SET seq = 1 WHERE name = 'Item'");
  auto rs = t.db->OpenRecordset(u"Item");
  rs->AddNew();
  rs->SetValue(u"Name", Value::Text(u"new"));
  rs->Update();
  rs->SetBookmark(rs->LastModified());
  EXPECT_EQ(rs->GetValue(u"ItemID").Long(), 4);
  // The data store's repair (a dummy row at the highest key plus 1000, deleted
  // again in one transaction) moves the counter past it.
  long dummy = t.db->OpenRecordset(u"SELECT max(ItemID) FROM Item")->GetValue(0).Long() + 1000;
  t.engine->BeginTrans();
  t.db->Execute(CString(u"INSERT INTO Item (ItemID, Num, Stamp, Name) VALUES (") +
                CString(std::to_string(dummy).c_str()) + u", 1, #01/01/2003#, 'a')");
  t.db->Execute(CString(u"DELETE FROM Item WHERE ItemID=") + CString(std::to_string(dummy).c_str()));
  t.engine->CommitTrans();
  rs->AddNew();
  rs->SetValue(u"Name", Value::Text(u"newer"));
  rs->Update();
  rs->SetBookmark(rs->LastModified());
  EXPECT_EQ(rs->GetValue(u"ItemID").Long(), dummy + 1);
}

TEST_F(DaoRecordset, TransactionsCommitAndRollBack) {
  t.db->BeginTrans();
  t.db->Execute(u"DELETE FROM Item");
  t.db->BeginTrans();
  t.db->Execute(u"INSERT INTO Item (Name) VALUES ('inner')");
  t.db->Rollback();
  EXPECT_TRUE(t.db->OpenRecordset(u"SELECT * FROM Item")->IsEOF());
  t.db->Rollback();
  EXPECT_EQ(t.db->OpenRecordset(u"Item")->RecordCount(), 3);
  EXPECT_EQ(JetErrorOf([&] { t.db->CommitTrans(); }), dao::jetTransactionError);
  // The engine's transactions act on its first workspace.
  t.engine->BeginTrans();
  t.db->Execute(u"DELETE FROM Item WHERE Num = 1");
  t.engine->CommitTrans();
  EXPECT_EQ(t.db->OpenRecordset(u"Item")->RecordCount(), 2);
}

// SQLite may end a transaction itself when its commit fails (a full disk; here a
// commit hook that refuses, which turns the commit into a rollback), at any depth:
// the commit reports the failure, the rollbacks that follow find nothing to undo and
// are no error, nothing of the transaction stays, and the next one begins and commits
// as a transaction of its own.
TEST_F(DaoRecordset, ACommitThatSQLiteEndsItselfLeavesTheTransactionsUsable) {
  static int refusals = 0;
  sqlite3_commit_hook(t.db->Handle(), [](void*) { return refusals-- > 0 ? 1 : 0; }, nullptr);
  for (int depth : {1, 2}) {
    SCOPED_TRACE(depth);
    refusals = 1;
    t.db->BeginTrans();
    if (depth == 2) t.db->BeginTrans();
    t.db->Execute(u"INSERT INTO Item (Name) VALUES ('refused')");
    if (depth == 2) t.db->CommitTrans();
    EXPECT_NE(JetErrorOf([&] { t.db->CommitTrans(); }), 0);
    EXPECT_EQ(JetErrorOf([&] { t.db->Rollback(); }), 0);
    EXPECT_FALSE(t.db->InTransaction());
    EXPECT_TRUE(t.db->OpenRecordset(u"SELECT * FROM Item WHERE Name = 'refused'")->IsEOF());
    // The next transaction is one of its own: its rollback takes its row back.
    t.db->BeginTrans();
    t.db->Execute(u"INSERT INTO Item (Name) VALUES ('rolled back')");
    t.db->Rollback();
    t.db->BeginTrans();
    t.db->Execute(u"INSERT INTO Item (Name) VALUES ('kept')");
    t.db->CommitTrans();
    EXPECT_TRUE(t.db->OpenRecordset(u"SELECT * FROM Item WHERE Name = 'rolled back'")->IsEOF());
    EXPECT_FALSE(t.db->OpenRecordset(u"SELECT * FROM Item WHERE Name = 'kept'")->IsEOF());
    t.db->Execute(u"DELETE FROM Item WHERE Name = 'kept'");
  }
  sqlite3_commit_hook(t.db->Handle(), nullptr, nullptr);
}

TEST_F(DaoRecordset, BoundParametersAndRequery) {
  auto ins = t.db->Prepare(u"INSERT INTO Item (Name, Num, Stamp) VALUES (?, ?, ?)");
  EXPECT_EQ(ins->ParameterCount(), 3);
  ins->Bind(1, Value::Text(u"o'\"k"));
  ins->Bind(2, Value::Long(9));
  ins->Bind(3, Value::Date(39512.5));
  EXPECT_EQ(ins->Execute(), 1);
  auto sel = t.db->Prepare(u"SELECT Name, Num FROM Item WHERE Stamp > ? AND Name LIKE ?");
  sel->Bind(1, Value::Date(39512.0));
  sel->Bind(2, Value::Text(u"O'*"));
  auto rs = sel->OpenRecordset();
  ASSERT_FALSE(rs->IsEOF());
  EXPECT_EQ(rs->GetValue(0).Text(), CString(u"o'\"k"));
  EXPECT_EQ(rs->GetValue(1).Long(), 9);
  EXPECT_EQ(JetErrorOf([&] { sel->Bind(5, Value::Long(1)); }), dao::jetItemNotFound);
  // Requery sees rows written meanwhile through another connection.
  auto all = t.db->OpenRecordset(u"SELECT * FROM Item");
  auto other = t.ws->OpenDatabase(CString::FromUtf8(t.path));
  other->Execute(u"INSERT INTO Item (Name) VALUES ('later')");
  all->MoveLast();
  EXPECT_EQ(all->RecordCount(), 4);
  all->Requery();
  all->MoveLast();
  EXPECT_EQ(all->RecordCount(), 5);
}

// A statement prepared again with the same text is the one used before, put back
// reset: its old values are gone, two alive at once are two statements, and one
// that outlives the database's connection is not handed to the next connection.
TEST_F(DaoRecordset, APreparedStatementUsedAgainStartsAfresh) {
  const CString select = u"SELECT Name FROM Item WHERE Num = ?";
  auto names = [&](dao::Statement& s) {
    std::vector<CString> out;
    auto rs = s.OpenRecordset();
    for (; !rs->IsEOF(); rs->MoveNext()) out.push_back(rs->GetValue(0).Text());
    return out;
  };
  t.db->Execute(u"DELETE FROM Item");
  t.db->Execute(u"INSERT INTO Item (Name, Num) VALUES ('one', 1)");
  t.db->Execute(u"INSERT INTO Item (Name, Num) VALUES ('two', 2)");
  {
    auto first = t.db->Prepare(select);
    first->Bind(1, Value::Long(1));
    EXPECT_EQ(names(*first), std::vector<CString>{u"one"});
    auto second = t.db->Prepare(select);  // the first still in use
    second->Bind(1, Value::Long(2));
    EXPECT_EQ(names(*second), std::vector<CString>{u"two"});
    EXPECT_EQ(names(*first), std::vector<CString>{u"one"});
  }
  auto again = t.db->Prepare(select);
  EXPECT_TRUE(names(*again).empty()) << "no value bound: Null matches no row";
  again->Bind(1, Value::Long(2));
  EXPECT_EQ(names(*again), std::vector<CString>{u"two"});
  // A change of the table's rows is seen by the statement kept from before.
  auto update = t.db->Prepare(u"UPDATE Item SET Name = ? WHERE Num = ?");
  update->Bind(1, Value::Text(u"deux"));
  update->Bind(2, Value::Long(2));
  EXPECT_EQ(update->Execute(), 1);
  update.reset();
  again.reset();
  auto after = t.db->Prepare(u"SELECT * FROM Item WHERE Num = ?");
  after->Bind(1, Value::Long(2));
  EXPECT_EQ(after->OpenRecordset()->GetValue(u"Name").Text(), CString(u"deux"));
  // A table made again with other columns: the statement kept gives the new ones.
  after.reset();
  t.db->Execute(u"DROP TABLE Item");
  t.db->Execute(u"CREATE TABLE Item (Num LONG, Extra TEXT(10), Name TEXT(10))");
  t.db->Execute(u"INSERT INTO Item (Num, Extra, Name) VALUES (2, 'x', 'zwei')");
  after = t.db->Prepare(u"SELECT * FROM Item WHERE Num = ?");
  after->Bind(1, Value::Long(2));
  auto row = after->OpenRecordset();
  ASSERT_FALSE(row->IsEOF());
  ASSERT_EQ(row->FieldCount(), 3);
  EXPECT_EQ(row->GetValue(2).Text(), CString(u"zwei"));
  // Outliving the connection: finalized, not kept.
  t.db->Close();
  after.reset();
}

// A recordset read into again by a statement (as a record reads row after row by
// its key): the one held nowhere else takes the new rows, as a new one would have
// them; one held elsewhere, or of a table, is replaced and keeps what it had.
TEST_F(DaoRecordset, ARecordsetReadIntoAgainIsAsNew) {
  // Enough rows of long texts that the rows read fill more than one block of them.
  t.db->BeginTrans();
  for (int i = 10; i < 1010; ++i)
    t.db->Execute(CString(u"INSERT INTO Item (Name, Num, Body) VALUES ('n") + CString::FromUtf8(std::to_string(i)) +
                  u"', " + CString::FromUtf8(std::to_string(i)) + u", '" + CString(std::u16string(600, u'b')) + u"')");
  t.db->CommitTrans();
  auto byNum = t.db->Prepare(u"SELECT * FROM Item WHERE Num = ?");
  auto from = t.db->Prepare(u"SELECT ItemID, Name, Num, Body FROM Item WHERE Num >= ? ORDER BY Num");
  auto count = [](dao::Recordset& rs) {
    rs.MoveLast();
    const long n = rs.RecordCount();
    rs.MoveFirst();
    return n;
  };
  enum Held { kAlone, kHeldElsewhere, kTable };
  for (Held held : {kAlone, kHeldElsewhere, kTable}) {
    SCOPED_TRACE(held);
    std::shared_ptr<dao::Recordset> rs = held == kTable ? t.db->OpenRecordset(u"Item") : nullptr;
    if (held != kTable) {
      byNum->Bind(1, Value::Long(2));
      byNum->OpenRecordsetInto(rs);
      // Left in the middle of an edit.
      rs->Edit();
      rs->SetValue(u"Name", Value::Text(u"changed"));
    }
    std::shared_ptr<dao::Recordset> other = held == kHeldElsewhere ? rs : nullptr;
    dao::Recordset* before = rs.get();
    // Many rows, one row, many rows again, no row: each read as a new recordset reads it.
    struct Read {
      dao::Statement* stmt;
      long from;
      long rows;
    };
    for (const Read& r : {Read{from.get(), 10, 1000}, Read{byNum.get(), 3, 1}, Read{from.get(), 500, 510},
                          Read{byNum.get(), 9999, 0}}) {
      r.stmt->Bind(1, Value::Long(r.from));
      r.stmt->OpenRecordsetInto(rs);
      ASSERT_TRUE(rs);
      if (held != kTable) {
        // (The table recordset let go may leave its address to the new one.) A build
        // that keeps nothing for reuse reads into a new one each time.
        EXPECT_EQ(rs.get() == before, held == kAlone && dao::Database::ReusesRecordsets());
      }
      EXPECT_EQ(rs->EditMode(), dao::dbEditNone);
      EXPECT_EQ(rs->Type(), dao::dbOpenDynaset);
      EXPECT_EQ(JetErrorOf([&] { rs->LastModified(); }), dao::jetNoCurrentRecord);
      EXPECT_TRUE(rs->Updatable());
      if (r.rows == 0) {
        EXPECT_TRUE(rs->IsEOF());
        continue;
      }
      EXPECT_EQ(count(*rs), r.rows);
      EXPECT_EQ(rs->FieldCount(), r.stmt == byNum.get() ? 9 : 4);
      for (long k = 0; k < r.rows; ++k, rs->MoveNext()) {
        ASSERT_FALSE(rs->IsEOF());
        EXPECT_EQ(rs->GetValue(u"Num").Long(), r.from + k);
        EXPECT_EQ(rs->GetValue(u"Body").Text().GetLength(), r.from + k >= 10 ? 600 : 0);
      }
      rs->MoveFirst();
    }
    // The rows read last are the table's: an edit writes them.
    from->Bind(1, Value::Long(700));
    from->OpenRecordsetInto(rs);
    rs->Edit();
    rs->SetValue(u"Name", Value::Text(u"seven"));
    rs->Update();
    EXPECT_EQ(t.db->OpenRecordset(u"SELECT Name FROM Item WHERE Num = 700")->GetValue(0).Text(), CString(u"seven"));
    t.db->Execute(u"UPDATE Item SET Name = 'n700' WHERE Num = 700");
    if (other) {
      // The recordset held elsewhere still stands on its own row, mid-edit.
      EXPECT_EQ(other->EditMode(), dao::dbEditInProgress);
      EXPECT_EQ(other->GetValue(u"Name").Text(), CString(u"changed"));
      other->CancelUpdate();
      EXPECT_EQ(other->GetValue(u"Num").Long(), 2);
    }
  }
}

// A query's recordset let go of waits in the database without its rows and serves
// the next query read into one; one held elsewhere, a table's, or one of a closed
// database does not wait. (In a build that keeps nothing for reuse none waits.)
TEST_F(DaoRecordset, ARecordsetLetGoWaitsForTheNextQueryWithoutItsRows) {
  if (!dao::Database::ReusesRecordsets()) {
    t.db->KeepSpareRecordset(t.db->OpenRecordset(u"SELECT * FROM Item"));
    EXPECT_EQ(t.db->TakeSpareRecordset(), nullptr);
    GTEST_SKIP() << "this build keeps no recordset for reuse";
  }
  t.db->BeginTrans();
  for (int i = 10; i < 300; ++i)
    t.db->Execute(CString(u"INSERT INTO Item (Name, Num) VALUES ('n") + CString::FromUtf8(std::to_string(i)) + u"', " +
                  CString::FromUtf8(std::to_string(i)) + u")");
  t.db->CommitTrans();
  auto from = t.db->Prepare(u"SELECT ItemID, Name, Num FROM Item WHERE Num >= ? ORDER BY Num");
  std::shared_ptr<dao::Recordset> rs;
  from->Bind(1, Value::Long(10));
  from->OpenRecordsetInto(rs);
  rs->MoveNext();
  rs->Edit();
  rs->SetValue(u"Name", Value::Text(u"changed"));
  dao::Recordset* before = rs.get();
  t.db->KeepSpareRecordset(std::move(rs));
  std::shared_ptr<dao::Recordset> spare = t.db->TakeSpareRecordset();
  ASSERT_EQ(spare.get(), before);
  EXPECT_EQ(t.db->TakeSpareRecordset(), nullptr);  // taken: it waits no more
  EXPECT_TRUE(spare->IsEOF());
  EXPECT_EQ(spare->RecordCount(), 0);
  EXPECT_EQ(spare->EditMode(), dao::dbEditNone);
  from->Bind(1, Value::Long(290));
  from->OpenRecordsetInto(spare);
  EXPECT_EQ(spare.get(), before);
  spare->MoveLast();
  EXPECT_EQ(spare->RecordCount(), 10);
  spare->MoveFirst();
  EXPECT_EQ(spare->GetValue(u"Num").Long(), 290);
  EXPECT_EQ(t.db->OpenRecordset(u"SELECT Name FROM Item WHERE Num = 11")->GetValue(0).Text(), CString(u"n11"));

  std::shared_ptr<dao::Recordset> other = spare;
  t.db->KeepSpareRecordset(std::move(spare));
  EXPECT_EQ(t.db->TakeSpareRecordset(), nullptr);
  EXPECT_EQ(other->RecordCount(), 10);  // its holder's rows stay
  t.db->KeepSpareRecordset(t.db->OpenRecordset(u"Item"));
  EXPECT_EQ(t.db->TakeSpareRecordset(), nullptr);
  t.db->KeepSpareRecordset(std::move(other));
  t.db->Close();
  EXPECT_EQ(t.db->TakeSpareRecordset(), nullptr);
}

// Read into again by one statement, row after row (the same columns each time): the
// fields keep the table's rules and an expression's field takes the type of this
// read's value, each as a new recordset of the read has them; edits write the row.
TEST_F(DaoRecordset, ARecordsetReadIntoAgainByOneStatementHasTheFieldsOfEachRead) {
  auto stmt = t.db->Prepare(u"SELECT ItemID, Name, Num, IIf(Num = 1, Name, IIf(Num = 2, Num, Null)) AS E "
                            u"FROM Item WHERE Num = ?");
  std::shared_ptr<dao::Recordset> rs;
  for (long num : {1L, 2L, 3L, 1L, 3L, 2L}) {
    SCOPED_TRACE(num);
    stmt->Bind(1, Value::Long(num));
    stmt->OpenRecordsetInto(rs);
    auto fresh = t.db->OpenRecordset(
        CString(u"SELECT ItemID, Name, Num, IIf(Num = 1, Name, IIf(Num = 2, Num, Null)) AS E FROM Item WHERE Num = ") +
        CString::FromUtf8(std::to_string(num)));
    ASSERT_EQ(rs->FieldCount(), fresh->FieldCount());
    for (int i = 0; i < rs->FieldCount(); ++i) {
      const dao::RecordsetField &a = rs->GetFieldInfo(i), &b = fresh->GetFieldInfo(i);
      EXPECT_EQ(a.Type, b.Type) << i;
      EXPECT_EQ(a.Size, b.Size) << i;
      EXPECT_EQ(a.Attributes, b.Attributes) << i;
      EXPECT_EQ(a.Required, b.Required) << i;
      EXPECT_EQ(a.AllowZeroLength, b.AllowZeroLength) << i;
    }
    EXPECT_EQ(rs->GetFieldInfo(3).Type, num == 2 ? dao::dbLong : dao::dbText);
    EXPECT_TRUE(rs->GetFieldInfo(0).Attributes & dao::dbAutoIncrField);
    EXPECT_EQ(rs->GetValue(2).Long(), num);
    rs->Edit();
    rs->SetValue(u"Name", Value::Text(CString(u"n") + CString::FromUtf8(std::to_string(num))));
    EXPECT_EQ(JetErrorOf([&] { rs->SetValue(u"ItemID", Value::Long(9)); }), dao::jetFieldNotUpdatable);
    rs->Update();
  }
  auto names = t.db->OpenRecordset(u"SELECT Name FROM Item ORDER BY Num");
  for (const char16_t* name : {u"n1", u"n2", u"n3"}) {
    EXPECT_EQ(names->GetValue(0).Text(), CString(name));
    names->MoveNext();
  }
}

// A text prepared time after time through what the database told of it the last
// time runs as Prepare runs it: after the database forgot its translations (more
// texts than it keeps), after the schema changed, and with what another database
// told.
TEST_F(DaoRecordset, ATextPreparedThroughWhatWasKeptOfItRunsAsPrepareRunsIt) {
  TemplateDb other = MakeEmptyDb();
  other.db->ExecuteScript(u"CREATE TABLE Item (ItemID COUNTER CONSTRAINT pkItemID PRIMARY KEY, Num LONG);"
                          u"INSERT INTO Item (Num) VALUES (1);");
  const CString text(u"SELECT * FROM Item WHERE Num = ?");
  dao::PreparedText known;
  auto fieldsOf = [&](dao::Database& db) {
    auto stmt = db.Prepare(text, known);
    stmt->Bind(1, Value::Long(1));
    auto rs = stmt->OpenRecordset();
    EXPECT_FALSE(rs->IsEOF());
    return rs->FieldCount();
  };
  EXPECT_EQ(fieldsOf(*t.db), 9);
  EXPECT_EQ(fieldsOf(*t.db), 9);
  for (int n = 0; n < 600; ++n)
    t.db->Prepare(CString(u"SELECT ") + CString::FromUtf8(std::to_string(n)) + u" AS N FROM Item");
  EXPECT_EQ(fieldsOf(*t.db), 9);
  ASSERT_EQ(sqlite3_exec(t.db->Handle(), "ALTER TABLE Item ADD COLUMN Extra LONG", nullptr, nullptr, nullptr),
            SQLITE_OK);
  EXPECT_EQ(fieldsOf(*t.db), 10);
  EXPECT_EQ(fieldsOf(*other.db), 2);
  EXPECT_EQ(fieldsOf(*t.db), 10);
  t.db->Execute(u"DROP TABLE Item");
  EXPECT_NE(JetErrorOf([&] { fieldsOf(*t.db); }), 0);
  EXPECT_EQ(fieldsOf(*other.db), 2);
}

// More statements than the cache keeps: each text still runs as itself when its
// statement was pushed out and when it is taken from the cache.
TEST_F(DaoRecordset, StatementsPastTheCachesSizeEachRunAsThemselves) {
  for (int pass = 0; pass < 3; ++pass)
    for (int n = 0; n < 90; ++n) {
      SCOPED_TRACE(n);
      const CString text = CString(u"SELECT Name, ") + CString::FromUtf8(std::to_string(n)) +
                           u" AS N FROM Item WHERE Num = ?";
      auto stmt = t.db->Prepare(text);
      stmt->Bind(1, Value::Long(n % 3 + 1));
      auto rs = stmt->OpenRecordset();
      ASSERT_FALSE(rs->IsEOF());
      EXPECT_EQ(rs->GetValue(u"N").Long(), n);
      EXPECT_EQ(rs->GetValue(u"Name").Text(), CString(n % 3 == 0 ? u"one" : n % 3 == 1 ? u"two" : u"three"));
    }
}

}  // namespace
}  // namespace kel::test
