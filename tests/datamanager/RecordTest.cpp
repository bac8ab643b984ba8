// Recordset access: queries, typed reads, rows by their column maps with the Null
// rules, keys of new rows, missing rows, the duplicate-key repair and table creation.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstddef>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "kelmirshare/datamanager/ArtPropValues.h"
#include "kelmirshare/datamanager/Article.h"
#include "kelmirshare/datamanager/BusyPlan.h"
#include "kelmirshare/datamanager/Category.h"
#include "kelmirshare/datamanager/DocInfo.h"
#include "kelmirshare/datamanager/InstantMember.h"
#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/MRecord.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Permission.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/Server.h"
#include "kelmirshare/datamanager/Setting.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/find/EntPropValue.h"
#include "kelmirshare/foundation/StringRes.h"
#include "tests/datamanager/DataManTestUtil.h"

namespace kel::test {
namespace {

using namespace QelDataMan;
using dao::Value;

// A row of table T with every kind of column.
struct Row : QelDataMan::MBoundRow {
  // Has to stay the first data member: the compile-time check further down demands offset 0 for
  // it, and a field put before it breaks the build.
  QelDataMan::MRowLife m_rowLife;
  // The zero initializers are part of the tests: a Row left as constructed has id 0, which makes
  // Update add a new row, and zeros in the other fields, which the Null tests store as they are.
  LONG id = 0;
  SHORT small = 0;
  LONG number = 0;
  double date = 0.0;
  CString text;
  GUID guid{};
};

// Must match the table that SetUp creates, as it is handed to Read, Update and Delete together
// with a map.
const char16_t kTable[] = u"T";

// Entry 0 is the automatic key; with nullEmpty every column has flag 8.
const VYXBIND* MapOf(bool nullEmpty) {
  // The key entry keeps its own flags in both maps, so only the five other columns change their
  // Null behaviour.
  const DWORD f = vbfAlways | vbfNullEmpty;
  // Static, since the caller receives a pointer into the array. No length goes with it:
  // KEL_BIND_END is what stops a reader of the map.
  static const VYXBIND plain[] = {
      KEL_BIND(0x30007, u"ID", vbtLong, Row, id),       KEL_BIND(vbfAlways, u"S", vbtShort, Row, small),
      KEL_BIND(vbfAlways, u"N", vbtLong, Row, number),  KEL_BIND(vbfAlways, u"D", vbtDate, Row, date),
      KEL_BIND(vbfAlways, u"Tx", vbtText, Row, text),   KEL_BIND(vbfAlways, u"G", vbtGuid, Row, guid),
      KEL_BIND_END};
  static const VYXBIND nulls[] = {
      KEL_BIND(0x30007, u"ID", vbtLong, Row, id),       KEL_BIND(f, u"S", vbtShort, Row, small),
      KEL_BIND(f, u"N", vbtLong, Row, number),          KEL_BIND(f, u"D", vbtDate, Row, date),
      KEL_BIND(f, u"Tx", vbtText, Row, text),           KEL_BIND(f, u"G", vbtGuid, Row, guid),
      KEL_BIND_END};
  return nullEmpty ? nulls : plain;
}

// A row with a value in every column.
Row FilledRow() {
  // The id is left at 0, so the first Update with this row adds it and fills in the key.
  Row row;
  row.small = -7;
  row.number = 123456;
  // A date counted in days: the .5 is noon, so a time of day lost on the way to the table or back
  // shows as a difference.
  row.date = 40000.5;
  row.text = u"first";
  // The eight bytes all differ, so swapped bytes would show. As text this is
  // {12345678-9ABC-DEF0-0102-030405060708}, the form GetGUIDString is checked against.
  row.guid = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
  return row;
}

// A new fixture is built for each test, so each one starts with an empty T whose counter begins at
// 1. Several tests rely on that when they expect particular keys.
class RecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    o = OpenTemplate();
    o.Dao().Execute(u"CREATE TABLE T (ID COUNTER CONSTRAINT pkID PRIMARY KEY, S SHORT, N LONG, D DATETIME, "
                    u"Tx TEXT(20), G GUID)");
  }
  // Reads one stored value through the database object instead of an MRecord, so what a test wrote
  // with MRecord is checked by another path. The cast fits %d, as a long may be wider than an int
  // in a variable argument list.
  Value Column(long id, const char16_t* column) {
    CString sql;
    sql.Format(u"SELECT %s FROM T WHERE ID=%d", column, static_cast<int>(id));
    return QueryValue(o.Dao(), sql);
  }
  OpenDb o;
};

TEST_F(RecordTest, WithoutARecordsetHasDataIsZeroAndMovesFail) {
  // This record has a database but has run no query. HasData answers 0 quietly in that state,
  // while moving, counting, reading and adding all throw 12003.
  MRecord rec(o.db.get());
  EXPECT_EQ(rec.HasData(), 0);
  EXPECT_EQ(DataManErrorOf([&] { rec.MoveNext(); }), 12003);
  EXPECT_EQ(DataManErrorOf([&] { rec.GetCount(); }), 12003);
  EXPECT_EQ(DataManErrorOf([&] { rec.GetString(u"Name"); }), 12003);
  EXPECT_EQ(DataManErrorOf([&] { rec.AddNew(); }), 12003);
  // Without a database the failure is another one: the query itself throws 12000, before there
  // could be a recordset to miss.
  MRecord none;
  EXPECT_EQ(DataManErrorOf([&] { none.ExecQuery(CString(u"SELECT * FROM Role")); }), 12000);
}

TEST_F(RecordTest, QueriesMoveAndReadTypedColumns) {
  MRecord rec(o.db.get());
  // The database comes with roles 1, 2 and 4, so key 3 finds nothing. An empty result is reported
  // by the return value false and is not an error.
  EXPECT_FALSE(rec.ExecQuery(CString(u"SELECT * FROM Role WHERE RoleID=3")));
  EXPECT_EQ(rec.HasData(), 0);

  EXPECT_FALSE(rec.ExecQueryStat(149)) << "no themes yet";
  EXPECT_TRUE(rec.ExecQueryStat(179)) << "the default server";
  ASSERT_TRUE(rec.ExecQuery(CString(u"SELECT * FROM Role ORDER BY RoleID")));
  EXPECT_EQ(rec.GetLong(u"RoleID"), 1);
  EXPECT_EQ(rec.GetString(u"RoleName"), CString(u"Web"));
  EXPECT_EQ(rec.GetString(u"RoleID"), CString()) << "numbers are not read as text";
  EXPECT_EQ(rec.GetLong(u"RoleTheme"), 0) << "Null reads as 0";
  EXPECT_EQ(rec.GetString(u"NotifyAddress"), CString()) << "Null reads as empty";
  EXPECT_EQ(rec.GetLong(8), -1) << "RoleIcon by position";
  EXPECT_TRUE(rec.IsNull(1));
  EXPECT_EQ(rec.GetValue(u"RoleName").vt, VT_BSTR);
  EXPECT_EQ(rec.GetValue(u"RoleTheme").vt, VT_NULL);
  // From role 1 two moves lead over role 2 to role 4, the one named System. The third move leaves
  // the last row and returns false.
  EXPECT_TRUE(rec.MoveNext());
  EXPECT_TRUE(rec.MoveNext());
  EXPECT_EQ(rec.GetString(u"RoleName"), CString(u"System"));
  EXPECT_FALSE(rec.MoveNext());
  EXPECT_EQ(rec.GetCount(), 3);
  // The first move past the last row only returned false; a second one from there throws.
  // MoveFirst makes the same recordset readable again.
  EXPECT_EQ(DataManErrorOf([&] { rec.MoveNext(); }), 12005) << "moving past the end";
  rec.MoveFirst();
  EXPECT_EQ(rec.GetShort(u"RoleID"), 1);

  EXPECT_EQ(DataManErrorOf([&] { rec.ExecQuery(CString(u"SELECT * FROM NoSuchTable")); }), 12000);
  // Execute returns the number of rows changed, here roles 1, 2 and 4. It works on the same record
  // right after a query on it has failed.
  EXPECT_EQ(rec.Execute(CString(u"UPDATE Role SET RoleIcon=3 WHERE RoleID<100")), 3);
}

// Records that run a bound query each, one after another or while others still
// read theirs (the recordset one lets go serves the next): each reads its own rows
// and nothing of another's, also after a query that failed.
TEST_F(RecordTest, RecordsRunningQueriesInTurnEachReadTheirOwnRows) {
  // In the empty table the counter gives these rows the keys 1 to 6, equal to N, which is why
  // reading key 3 further down finds 'row 3'.
  for (int n = 1; n <= 6; ++n) {
    CString sql;
    sql.Format(u"INSERT INTO T (N, Tx) VALUES (%d, 'row %d')", n, n);
    o.Dao().Execute(sql);
  }
  // The SQL text is the same for every n and only the bound value differs. A recordset passed on
  // with its old value would therefore show at once as rows of another n.
  auto from = [](int n) { return BoundSql{CString(u"SELECT * FROM T WHERE N >= ? ORDER BY N"), {Value::Long(n)}}; };
  // Starts at the current row without going back to the first and leaves the record past its end.
  // The check for data comes first because the loop reads before it moves.
  auto numbers = [](MRecord& rec) {
    std::vector<long> read;
    if (!rec.HasData()) return read;
    do read.push_back(rec.GetLong(u"N"));
    while (rec.MoveNext());
    return read;
  };
  // Stays open on row 2 while all the records below come and go. Its remaining rows are read only
  // at the end, to show that none of them disturbed its position.
  MRecord reading(o.db.get());
  ASSERT_TRUE(reading.ExecQuery(from(2)));
  EXPECT_EQ(reading.GetLong(u"N"), 2);
  {
    // The inner scope ends this record before the next one starts, so its recordset is released
    // while the outer one is still in use.
    MRecord once(o.db.get());
    ASSERT_TRUE(once.ExecQuery(from(5)));
    EXPECT_EQ(numbers(once), (std::vector<long>{5, 6}));
  }
  {
    MRecord byKey(o.db.get());
    Row row;
    row.id = 3;
    // Read takes the key from row.id and leaves the record on the row found. Columns can then be
    // read by name, with no BindGet into the row.
    ASSERT_TRUE(byKey.Read(&row, MapOf(false), kTable));
    EXPECT_EQ(byKey.GetString(u"Tx"), CString(u"row 3"));
  }
  for (int k = 0; k < 3; ++k) {
    MRecord next(o.db.get());
    // An empty result comes first and the same record then runs the query again with a value that
    // has rows, so leftovers of the empty run would show in the reads that follow.
    EXPECT_EQ(next.ExecQuery(from(7)), false);
    EXPECT_EQ(next.HasData(), 0);
    ASSERT_TRUE(next.ExecQuery(from(4 + k)));
    EXPECT_EQ(next.GetString(u"Tx"), CString::FromUtf8("row " + std::to_string(4 + k)));
    // GetCount tells how many rows have been visited so far, not how many the query has: for k = 0
    // the rows 4, 5 and 6 match, yet the count is 1 right after opening. The full number needs a
    // move to the end first.
    EXPECT_EQ(next.GetCount(), 1);
    // Declared inside the loop, so a record whose query failed is destroyed in each round before
    // the next round opens its own.
    MRecord failing(o.db.get());
    EXPECT_EQ(DataManErrorOf([&] { failing.ExecQuery(BoundSql{CString(u"SELECT * FROM NoSuchTable WHERE N = ?"),
                                                               {Value::Long(1)}}); }),
              12000);
  }
  EXPECT_EQ(numbers(reading), (std::vector<long>{2, 3, 4, 5, 6}));
  // Gives up the recordset while the record itself lives on; the query after it must still see
  // only row 6.
  reading.CloseRecordset();
  MRecord last(o.db.get());
  ASSERT_TRUE(last.ExecQuery(from(6)));
  EXPECT_EQ(numbers(last), (std::vector<long>{6}));
}

TEST_F(RecordTest, NewRowsGetTheirKeyAndTheNullRulesHold) {
  MRecord rec(o.db.get());
  Row row;
  row.small = 0;
  row.number = 0;
  row.date = 0.0;
  // No query has to run first: with id 0 in the row, Update adds it to the named table and returns
  // the new key.
  long key = rec.Update(&row, MapOf(false), kTable);
  EXPECT_GT(key, 0);
  EXPECT_EQ(row.id, key) << "the assigned key is stored in the row";
  EXPECT_EQ(Column(key, u"N").Type(), dao::VarType::I4) << "0 stays 0 without flag 8";
  EXPECT_TRUE(Column(key, u"D").IsNull()) << "a date of 0.0 is always Null";
  EXPECT_EQ(Column(key, u"Tx").Text(), CString()) << "an empty text stays text";
  EXPECT_FALSE(Column(key, u"Tx").IsNull());
  // Without flag 8 a zero GUID is stored as a value. Text() of the value has the long form with
  // the word guid, unlike GetGUIDString, which gives the braces and digits alone.
  EXPECT_EQ(Column(key, u"G").Text(), CString(u"{guid {00000000-0000-0000-0000-000000000000}}"));

  Row nulls;
  // The same record adds a second row directly after the first. This row is all zeros too, so the
  // differences that follow come from the map alone.
  long key2 = rec.Update(&nulls, MapOf(true), kTable);
  EXPECT_NE(key2, key);
  EXPECT_EQ(Column(key2, u"S").Long(), 0) << "a 16-bit 0 is never Null";
  EXPECT_FALSE(Column(key2, u"S").IsNull());
  for (const char16_t* c : {u"N", u"D", u"Tx", u"G"}) EXPECT_TRUE(Column(key2, c).IsNull()) << CString(c);

  // Read back: Null gives 0, 0.0, "" and a zero GUID.
  Row back;
  back.id = static_cast<LONG>(key2);
  // Fields are preset to something other than zero, so the zeros seen after BindGet prove that
  // Null was written into them and that they were not merely skipped.
  back.number = 5;
  back.text = u"x";
  back.guid.Data1 = 9;
  ASSERT_TRUE(rec.Read(&back, MapOf(true), kTable));
  // Read only places the record on the row; it takes BindGet to copy the columns into the fields.
  rec.BindGet(&back, MapOf(true));
  EXPECT_EQ(back.number, 0);
  EXPECT_EQ(back.text, CString());
  EXPECT_EQ(back.guid, GUID{});
  EXPECT_EQ(rec.GetGUIDString(u"G"), CString());
}

// The statements a connection runs, as SQLite expands them.
int CollectStatement(unsigned, void* context, void* stmt, void*) {
  // The expanded text is allocated by SQLite and has to go back through sqlite3_free. It can be
  // null, for example when memory runs out, and such a statement is then left out.
  if (char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt))) {
    // The context is the vector handed over as the last argument of sqlite3_trace_v2, and for a
    // statement event the third argument is the prepared statement.
    static_cast<std::vector<std::string>*>(context)->push_back(sql);
    sqlite3_free(sql);
  }
  return 0;
}

TEST_F(RecordTest, AddingARowReadsNoneOfTheTablesRows) {
  // Fifty rows use up the keys 1 to 50, so the row added below must get 51.
  for (int i = 0; i < 50; ++i) o.Dao().Execute(u"INSERT INTO T (N) VALUES (1)");
  std::vector<std::string> statements;
  // Tracing begins after the inserts, so the list holds only what Update runs. A search through
  // the existing keys would appear there as a SELECT of rowid.
  sqlite3_trace_v2(o.Dao().Handle(), SQLITE_TRACE_STMT, CollectStatement, &statements);
  MRecord rec(o.db.get());
  Row row;
  row.number = 7;
  EXPECT_EQ(rec.Update(&row, MapOf(false), kTable), 51);
  // Tracing has to end within the test: the vector is a local, while the connection lives on in
  // the fixture and would go on calling back with a dangling pointer.
  sqlite3_trace_v2(o.Dao().Handle(), 0, nullptr, nullptr);
  for (const std::string& sql : statements)
    EXPECT_TRUE(sql.find("SELECT rowid FROM") == std::string::npos) << sql;
  EXPECT_EQ(Column(51, u"N").Long(), 7);
}

TEST_F(RecordTest, ExistingRowsAreEditedAndDeletedByKey) {
  MRecord rec(o.db.get());
  Row row = FilledRow();
  long key = rec.Update(&row, MapOf(false), kTable);

  // A second record does the reading, so the values must come from the table and not from anything
  // the writing record still holds.
  MRecord reader(o.db.get());
  Row back;
  back.id = static_cast<LONG>(key);
  ASSERT_TRUE(reader.Read(&back, MapOf(false), kTable));
  reader.BindGet(&back, MapOf(false));
  EXPECT_EQ(back.small, -7);
  EXPECT_EQ(back.number, 123456);
  EXPECT_DOUBLE_EQ(back.date, 40000.5);
  EXPECT_EQ(back.text, CString(u"first"));
  EXPECT_EQ(back.guid, row.guid);
  EXPECT_EQ(reader.GetGUIDString(u"G"), CString(u"{12345678-9ABC-DEF0-0102-030405060708}"));

  back.text = u"second";
  // With a key in the row Update changes that row instead of adding one, and returns the same key.
  EXPECT_EQ(reader.Update(&back, MapOf(false), kTable), key);
  EXPECT_EQ(Column(key, u"Tx").Text(), CString(u"second"));

  reader.Delete(&back, MapOf(false), kTable);
  EXPECT_EQ(QueryValue(o.Dao(), u"SELECT Count(*) FROM T").Long(), 0);

  CString text;
  // A key whose row is gone is an error and is not turned into a new row. The message has to name
  // the table in quotes and the key; deleting once more fails with the same code.
  EXPECT_EQ(DataManErrorOf([&] { reader.Update(&back, MapOf(false), kTable); }, &text), 12010);
  EXPECT_NE(text.Find(u"\"T\""), -1) << text;
  CString keyText;
  keyText.Format(u"%d", static_cast<int>(key));
  EXPECT_NE(text.Find(keyText), -1) << text;
  EXPECT_EQ(DataManErrorOf([&] { reader.Delete(&back, MapOf(false), kTable); }), 12010);
}

// Every binder row starts with its life number, where MBoundRow reads it, and its
// fields lie where the maps' offsets say.
template <class... B>
constexpr bool StartWithTheirLife() {
  // Standard layout comes first because offsetof is only certain to work for such types. It also
  // allows data members in just one class of a hierarchy, so each row declares m_rowLife itself
  // instead of inheriting it.
  return ((std::is_standard_layout_v<B> && offsetof(B, m_rowLife) == 0) && ...);
}
// The list is kept by hand: a new binder row is checked only once it is added here. A violation
// stops the build, so no test has to run to find it.
static_assert(StartWithTheirLife<Row, MArticleBinderData, MRelationBinder, MPermissionBinder,
                                 MArtPropValueBinder, MCategoryBinder, MCatAssignBinder, MPropertyBinder,
                                 MSettingBinder, MInstantMemberBinder, MBusyPlanBinder, MRoleBinder,
                                 MGroupRoleBinder, MModInfoBinderTStamp, MDocInfoBinder, MServerBinder,
                                 MThemeBinder, MEntPropValueBinder>());

// A row's image as read belongs to the object that read it, not to its address: a
// later object at the same address that was never read writes every column. It
// neither takes another writer's change for a conflict of its own nor leaves out a
// value that happens to equal what the earlier object read.
TEST_F(RecordTest, ALaterRowAtTheSameAddressDoesNotTakeTheImageOfTheRowReadThere) {
  MRecord rec(o.db.get());
  Row filled = FilledRow();
  const long key = rec.Update(&filled, MapOf(false), kTable);
  // Raw storage with placement new guarantees that both objects lie at the same address, which two
  // ordinary locals would not. The destructors must then be called by hand, or the text members
  // would leak.
  alignas(Row) unsigned char place[sizeof(Row)];
  Row* first = new (place) Row;
  first->id = static_cast<LONG>(key);
  ASSERT_TRUE(rec.Read(first, MapOf(false), kTable));
  rec.BindGet(first, MapOf(false));
  first->~Row();

  // Changes two columns behind the record's back, in different ways for the later object: Tx will
  // differ from what it writes, while its N equals the value read before the change.
  o.Dao().Execute(CString(u"UPDATE T SET N=5, Tx='other' WHERE ID=") + CString::FromUtf8(std::to_string(key)));
  // Its number is again 123456, just what the first object read. With that object's image N would
  // look unchanged and the 5 would stay in the table.
  Row* later = new (place) Row(FilledRow());
  ASSERT_EQ(static_cast<void*>(later), static_cast<void*>(first));
  later->id = static_cast<LONG>(key);
  later->text = u"later";
  EXPECT_EQ(rec.Update(later, MapOf(false), kTable), key) << "not refused as changed by another writer";
  EXPECT_EQ(Column(key, u"Tx").Text(), CString(u"later"));
  EXPECT_EQ(Column(key, u"N").Long(), 123456) << "written, though the earlier object read the same value";

  // The object that read the row keeps its image across its own update.
  rec.BindGet(later, MapOf(false));
  o.Dao().Execute(CString(u"UPDATE T SET Tx='theirs' WHERE ID=") + CString::FromUtf8(std::to_string(key)));
  later->number = 6;
  // Compared with the image only N differs, so only N is written and the other writer's Tx
  // survives.
  EXPECT_EQ(rec.Update(later, MapOf(false), kTable), key);
  EXPECT_EQ(Column(key, u"Tx").Text(), CString(u"theirs")) << "a column it left alone is not written back";
  later->text = u"mine";
  // Three values now meet in Tx: the image holds 'later', the table 'theirs' and the object wants
  // 'mine'. A changed column whose stored value no longer equals the image is refused.
  EXPECT_EQ(DataManErrorOf([&] { rec.Update(later, MapOf(false), kTable); }), 12005) << "a conflict is still seen";
  later->~Row();
}

// Rows read forward fill binder rows exactly as rows of a recordset of the same query
// do (Nulls, every kind of column, a row image that an update compares against);
// the reading ends at the last row or when closed, and nothing else reads its rows.
TEST_F(RecordTest, RowsReadForwardFillBindersAsTheRecordsetsRowsDo) {
  MRecord writer(o.db.get());
  Row full = FilledRow();
  writer.Update(&full, MapOf(false), kTable);
  Row nulls;
  writer.Update(&nulls, MapOf(true), kTable);
  Row third;
  third.text = u"caf\u00e9";
  writer.Update(&third, MapOf(false), kTable);
  // The order by ID lets the two readings be compared row by row; the key condition matches all
  // three rows and gives the query a bound value.
  const BoundSql all{CString(u"SELECT * FROM T WHERE ID > ? ORDER BY ID"), {Value::Long(0)}};

  MRecord whole(o.db.get()), forward(o.db.get());
  std::vector<Row> expected, read;
  ASSERT_TRUE(whole.ExecQuery(all));
  do {
    // This vector may grow and move its rows, as only their field values are compared later and
    // none of them is used for an update.
    expected.emplace_back();
    whole.BindGet(&expected.back(), MapOf(false));
  } while (whole.MoveNext());
  read.reserve(expected.size());
  ASSERT_TRUE(forward.ExecQueryForward(all));
  EXPECT_EQ(DataManErrorOf([&] { forward.GetLong(u"ID"); }), 12003) << "only the binders read the rows";
  do {
    read.emplace_back();  // in place: the room was made, so no row moves after its image is taken
    forward.BindGet(&read.back(), MapOf(false));
  } while (forward.MoveNext());
  ASSERT_EQ(read.size(), 3u);
  for (size_t i = 0; i < read.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read[i].id, expected[i].id);
    EXPECT_EQ(read[i].small, expected[i].small);
    EXPECT_EQ(read[i].number, expected[i].number);
    EXPECT_EQ(read[i].date, expected[i].date);
    EXPECT_EQ(read[i].text, expected[i].text);
    EXPECT_EQ(read[i].guid, expected[i].guid);
  }
  EXPECT_EQ(read[0].guid, full.guid);
  EXPECT_EQ(read[2].text, CString(u"caf\u00e9"));
  // When the last MoveNext returned false the forward reading was over, so another call finds no
  // recordset and throws 12003. An ordinary recordset moved past its end throws 12005.
  EXPECT_EQ(DataManErrorOf([&] { forward.MoveNext(); }), 12003) << "read to its end";

  // The row read forward carries its image: another writer's change of a column the
  // update leaves alone survives it.
  o.Dao().Execute(CString(u"UPDATE T SET N=99 WHERE ID=") + CString::FromUtf8(std::to_string(read[0].id)));
  // N in this row is still the 123456 it read, equal to its image, so the update writes Tx alone
  // and the 99 stays.
  read[0].text = u"second";
  writer.Update(&read[0], MapOf(false), kTable);
  EXPECT_EQ(Column(read[0].id, u"Tx").Text(), CString(u"second"));
  EXPECT_EQ(Column(read[0].id, u"N").Long(), 99);

  // Ended early, by a map that names a missing column, or with no row at all.
  ASSERT_TRUE(forward.ExecQueryForward(all));
  forward.CloseRecordset();
  EXPECT_EQ(DataManErrorOf([&] { forward.MoveNext(); }), 12003);
  ASSERT_TRUE(forward.ExecQueryForward(BoundSql{CString(u"SELECT ID, S FROM T"), {}}));
  Row partial;
  // The query delivers only ID and S, while the map also asks for N, D, Tx and G. The missing
  // column surfaces as _com_error, not as the coded error the other failures use.
  EXPECT_THROW(forward.BindGet(&partial, MapOf(false)), _com_error);
  // Starting a new forward query needs no close first, even after a BindGet that failed halfway.
  // Without rows it returns false, as ExecQuery does.
  EXPECT_FALSE(forward.ExecQueryForward(BoundSql{CString(u"SELECT * FROM T WHERE ID < 0"), {}}));
  EXPECT_EQ(DataManErrorOf([&] { forward.ExecQueryForward(BoundSql{CString(u"SELECT * FROM NoSuchTable"), {}}); }),
            12000);

  // Whole numbers by their column's position, as a recordset of the query gives them.
  ASSERT_TRUE(forward.ExecQueryForward(all));
  ASSERT_TRUE(whole.ExecQuery(all));
  // Reading by position is allowed here, though reading by name threw above. Column names are
  // found without regard to case, so n gives the position of N, and an unknown name gives -1.
  const int idAt = forward.GetPosition(u"ID"), numberAt = forward.GetPosition(u"n");
  EXPECT_EQ(idAt, whole.GetPosition(u"ID"));
  EXPECT_EQ(numberAt, whole.GetPosition(u"N"));
  EXPECT_EQ(forward.GetPosition(u"NoSuchColumn"), -1);
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(forward.GetLong(idAt), whole.GetLong(idAt));
    // N is Null in the second row, so this also compares how both kinds of reading turn Null into
    // a number.
    EXPECT_EQ(forward.GetLong(numberAt), whole.GetLong(numberAt));
    EXPECT_EQ(forward.MoveNext(), whole.MoveNext());
  }
  EXPECT_EQ(DataManErrorOf([&] { forward.GetLong(idAt); }), 12003) << "read to its end";
  ASSERT_TRUE(forward.ExecQueryForward(all));
  // There is a current row here, so the invalid position is reported as 12000 and not as the 12003
  // of a finished reading.
  EXPECT_EQ(DataManErrorOf([&] { forward.GetLong(-1); }), 12000);
}

TEST_F(RecordTest, AMapWhoseFirstEntryEndsItReadsAndWritesNothing) {
  static const VYXBIND empty[] = {KEL_BIND_END};
  MRecord rec(o.db.get());
  ASSERT_TRUE(rec.ExecQuery(CString(u"SELECT * FROM Role WHERE RoleID=1")));
  Row row;
  row.text = u"kept";
  rec.BindGet(&row, empty);
  EXPECT_EQ(row.text, CString(u"kept"));
  // The step-by-step way to change the current row: Edit, then BindPut, then Update without
  // arguments. The update must still succeed when no column was put in between.
  rec.Edit();
  rec.BindPut(&row, empty);
  rec.Update();
  EXPECT_EQ(QueryValue(o.Dao(), u"SELECT RoleName FROM Role WHERE RoleID=1").Text(), CString(u"Web"));
}

TEST_F(RecordTest, TooLongTextsAreRefusedNamingTheColumn) {
  MRecord rec(o.db.get());
  Row row;
  // One character more than the TEXT(20) column holds. The error text must give both the column
  // and the limit of 20.
  row.text = CString(u'x', 21);
  CString text;
  EXPECT_EQ(DataManErrorOf([&] { rec.Update(&row, MapOf(false), kTable); }, &text), msgTextTooLong);
  EXPECT_NE(text.Find(u"\"Tx\""), -1) << text;
  EXPECT_NE(text.Find(u"20"), -1) << text;

  ASSERT_TRUE(rec.ExecQuery(CString(u"SELECT * FROM Role WHERE RoleID=1")));
  rec.Edit();
  // The same refusal comes in two forms: PutString throws the code, while PutValue returns it as
  // an HRESULT.
  EXPECT_EQ(DataManErrorOf([&] { rec.PutString(u"RoleName", CString(u'y', 256)); }), msgTextTooLong);
  EXPECT_EQ(rec.PutValue(u"RoleName", CString(u'y', 256).GetString()),
            static_cast<HRESULT>(0x80040000u | msgTextTooLong));
}

TEST_F(RecordTest, ColumnAccessorsOfTheObjectModelAnswerWithResultCodes) {
  MRecord rec(o.db.get());
  LONG n = 0;
  BSTR b = nullptr;
  // The result codes are the plain error numbers added to 0x80040000: 12003 is 0x2EE3, giving
  // 0x80042EE3.
  const HRESULT noRecordset = static_cast<HRESULT>(0x80040000u | 12003);
  EXPECT_EQ(rec.GetValue(u"RoleID", &n), noRecordset);
  EXPECT_EQ(rec.PutValue(u"RoleID", static_cast<LONG>(1)), noRecordset);
  // Without a recordset the text form throws, whereas the number form above returns its code. A
  // caller of both has to handle both.
  EXPECT_EQ(DataManErrorOf([&] { rec.GetValue(u"RoleName", &b); }), 12003);

  ASSERT_TRUE(rec.ExecQuery(CString(u"SELECT * FROM Role WHERE RoleID=4")));
  EXPECT_EQ(rec.GetValue(u"RoleIcon", &n), S_OK);
  EXPECT_EQ(n, -1);
  // GetLong would read this Null as 0; the accessor reports it instead, so a caller can tell the
  // two apart.
  EXPECT_EQ(rec.GetValue(u"RoleTheme", &n), static_cast<HRESULT>(0x80040000u | 12002)) << "Null is no number";
  ASSERT_EQ(rec.GetValue(u"RoleName", &b), S_OK);
  EXPECT_EQ(CString(b), CString(u"System"));
  // The caller owns the text it receives and must free it, also the empty one that a Null column
  // gives below.
  SysFreeString(b);
  ASSERT_EQ(rec.GetValue(u"NotifyAddress", &b), S_OK);
  EXPECT_EQ(CString(b), CString());
  SysFreeString(b);
  EXPECT_EQ(rec.GetValue(u"NoSuchColumn", &b), static_cast<HRESULT>(0x80040000u | 12002));
  // Before the failing call b still held the pointer just freed. Null here shows that a failure
  // clears the output, so freeing it again by mistake is ruled out.
  EXPECT_EQ(b, nullptr);

  rec.Edit();
  EXPECT_EQ(rec.PutValue(u"RoleDescription", u"changed"), S_OK);
  EXPECT_EQ(rec.PutValue(u"RoleIcon", static_cast<LONG>(12)), S_OK);
  rec.Update();
  EXPECT_EQ(QueryValue(o.Dao(), u"SELECT RoleIcon FROM Role WHERE RoleID=4").Long(), 12);
}

// Exposes the duplicate-key repair.
class RepairingRecord : public MRecord {
 public:
  using MRecord::MRecord;
  using MRecord::_RepairE_DAO_KeyDuplicate;
  using MRecord::RepairE_DAO_KeyDuplicate;
};

TEST_F(RecordTest, TheKeyRepairMovesTheCounterPastTheHighestKey) {
  RepairingRecord rec(o.db.get());
  // The repair adds a dummy row with a high key, which pushes the counter up, and deletes it
  // again.
  EXPECT_TRUE(rec.RepairE_DAO_KeyDuplicate(u"Role"));
  EXPECT_EQ(QueryValue(o.Dao(), u"SELECT Count(*) FROM Role").Long(), 3) << "the dummy row is gone";
  o.Dao().Execute(u"INSERT INTO Role (RoleName) VALUES ('after')");
  // The highest key was 4 and the dummy lies 1000 above it, so the next automatic key is at least
  // 4 + 1001 = 1005.
  EXPECT_GE(QueryValue(o.Dao(), u"SELECT RoleID FROM Role WHERE RoleName='after'").Long(), 4 + 1001);

  // A table that cannot be repaired, or a record without a database, gives false and no exception.
  EXPECT_FALSE(rec.RepairE_DAO_KeyDuplicate(u"Themes")) << "a GUID column cannot take a dummy value";
  EXPECT_FALSE(rec.RepairE_DAO_KeyDuplicate(u"Setting")) << "no automatic key";
  RepairingRecord none;
  EXPECT_FALSE(none.RepairE_DAO_KeyDuplicate(u"Role")) << "no database";
}

TEST_F(RecordTest, ASecondDuplicateKeyFailurePassesTheErrorOn) {
  o.Dao().Execute(u"CREATE TABLE U (ID COUNTER CONSTRAINT pkID PRIMARY KEY, N LONG, Tx TEXT(20), D DATETIME)");
  // The clash comes from this index on N and not from the key, so moving the counter cannot cure
  // it: the repeated attempt fails just like the first.
  o.Dao().Execute(u"CREATE UNIQUE INDEX uN ON U (N)");
  o.Dao().Execute(u"INSERT INTO U (N) VALUES (5)");
  static const VYXBIND map[] = {KEL_BIND(0x30007, u"ID", vbtLong, Row, id),
                                KEL_BIND(vbfAlways, u"N", vbtLong, Row, number), KEL_BIND_END};
  MRecord rec(o.db.get());
  Row row;
  row.number = 5;
  try {
    rec.Update(&row, map, u"U");
    // Reached only when Update did not throw, which would otherwise let the test pass without a
    // check.
    FAIL() << "a duplicate value was stored";
  } catch (const KelmirShare::QelErrDataMan& e) {
    EXPECT_EQ(e.GetCode(), 12005);
    // The original database error travels inside the coded one. Its low part 0x0BCE is 3022, the
    // DAO number for duplicate values in an index.
    EXPECT_EQ(e.GetComErr().Error(), static_cast<HRESULT>(0x800A0BCE));
  }
  // The repair ran once: the counter now lies above the old highest key plus 1000.
  MRecord other(o.db.get());
  Row next;
  next.number = 6;
  // The old highest key was 1, so a key of at least 1002 proves that the repair took place
  // although the update failed in the end.
  EXPECT_GE(other.Update(&next, map, u"U"), 1 + 1001);
}

TEST_F(RecordTest, CreatesTablesFromMaps) {
  MRecord rec(o.db.get());
  static const VYXBIND map[] = {KEL_BIND(0x30007, u"ID", vbtLong, Row, id),
                                KEL_BIND(vbfAlways, u"S", vbtShort, Row, small),
                                KEL_BIND(vbfAlways, u"D", vbtDate, Row, date),
                                KEL_BIND(vbfAlways, u"Tx", vbtText, Row, text),
                                KEL_BIND(0x30008, u"Opt", vbtText, Row, text),
                                KEL_BIND(0x30008, u"G", vbtGuid, Row, guid),
                                KEL_BIND_END};
  // Only names, flags and types of the entries matter here and no row is read, so two columns may
  // point at the same field.
  rec.CreateTable(u"Made", map);
  auto def = o.Dao().GetTableDefs().Item(u"Made");
  EXPECT_TRUE(def->GetField(u"ID").Attributes & dao::dbAutoIncrField);
  EXPECT_EQ(def->GetField(u"ID").Type, dao::dbLong);
  // DAO calls its 16-bit type Integer and its 32-bit type Long, hence dbInteger for vbtShort.
  EXPECT_EQ(def->GetField(u"S").Type, dao::dbInteger);
  EXPECT_EQ(def->GetField(u"D").Type, dao::dbDate);
  EXPECT_EQ(def->GetField(u"Tx").Type, dao::dbText);
  EXPECT_FALSE(def->GetField(u"Tx").AllowZeroLength);
  EXPECT_EQ(def->GetField(u"G").Type, dao::dbGUID);
  EXPECT_TRUE(def->GetIndex(u"pkID").Primary);
  EXPECT_EQ(MRecord::GetFields(map), CString(u"ID,S,D,Tx,Opt,G"));

  static const VYXBIND memo[] = {KEL_BIND(0x30007, u"ID", vbtLong, Row, id),
                                 KEL_BIND(vbfAlways, u"M", vbtMemo, Row, text), KEL_BIND_END};
  CString text;
  // Memo columns can be bound in a map but not created from one; the message names the method that
  // refused.
  EXPECT_EQ(DataManErrorOf([&] { rec.CreateTable(u"Memo", memo); }, &text), 12000);
  EXPECT_NE(text.Find(u"MRecord::CreateTable - unsupported type"), -1) << text;
  MRecord none;
  // A missing database gives 12009 here, while ExecQuery reports the same state as 12000.
  EXPECT_EQ(DataManErrorOf([&] { none.CreateTable(u"X", map); }), 12009);
}

}  // namespace
}  // namespace kel::test
