// The database file: opening shared, exclusive and read-only, the errors the
// data store's retry loop sees, compaction, and two processes writing at once.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <set>

#include "platform/text/Codec.h"
#include "tests/dao/DaoTestUtil.h"
#include "tests/support/TestSupport.h"

namespace kel::test {
namespace {

using dao::Value;

TEST(DaoFile, OpenErrorsCarryJetNumbers) {
  dao::DBEngine engine;
  // Neither option is read back: both calls come before any workspace exists and only have to be
  // accepted without an error.
  engine.SetOption(dao::dbFlushTransactionTimeout, Value::Long(0));
  engine.SetOption(dao::dbPageTimeout, Value::Long(0));
  auto ws = engine.CreateWorkspace(u"", u"", u"");
  EXPECT_EQ(ws->UserName(), CString(u"Admin"));
  std::string dir = NewTempDir("open");
  EXPECT_EQ(JetErrorOf([&] { ws->OpenDatabase(CString::FromUtf8(dir + "/missing.mdb")); }), dao::jetFileNotFound);
  // The file exists but does not start with SQLite's header, so this failure is about the content,
  // where the one before was about the path.
  WriteFile(dir + "/junk.mdb", std::string(4096, 'x'));
  EXPECT_EQ(JetErrorOf([&] { ws->OpenDatabase(CString::FromUtf8(dir + "/junk.mdb")); }), dao::jetUnrecognizedFormat);
  auto db = ws->CreateDatabase(CString::FromUtf8(dir + "/new.mdb"));
  EXPECT_EQ(db->Name(), CString::FromUtf8(dir + "/new.mdb"));
  EXPECT_EQ(JetErrorOf([&] { ws->CreateDatabase(CString::FromUtf8(dir + "/new.mdb")); }), dao::jetDatabaseExists);
}

TEST(DaoFile, ExclusiveOpenKeepsOthersOut) {
  TemplateDb t = MakeTemplateDb(false);
  // The template's own connection is closed first, so that it does not hold the file while the
  // exclusive open is made.
  t.db->Close();
  CString path = CString::FromUtf8(t.path);
  auto exclusive = t.ws->OpenDatabase(path, dao::dbExclusive);
  exclusive->Execute(u"UPDATE Properties SET PropFlag = 1 WHERE PropID = 10");
  dao::DBEngine other;
  auto ws = other.CreateWorkspace(u"", u"", u"");
  // Open and first read sit in one lambda, so the error counts whichever of the two calls raises
  // it.
  EXPECT_EQ(JetErrorOf([&] { ws->OpenDatabase(path)->OpenRecordset(u"Properties"); }), dao::jetFileInUse);
  exclusive->Close();
  auto shared = ws->OpenDatabase(path);
  // The 1 was written through the exclusive connection and is read through another engine, so it
  // must have reached the file itself.
  EXPECT_EQ(shared->OpenRecordset(u"SELECT PropFlag FROM Properties WHERE PropID = 10")->GetValue(0).Long(), 1);
}

TEST(DaoFile, ReadOnlyOpenRefusesWrites) {
  TemplateDb t = MakeTemplateDb(false);
  t.db->Close();
  auto ro = t.ws->OpenDatabase(CString::FromUtf8(t.path), dao::dbExclusive, true);
  EXPECT_TRUE(ro->ReadOnly());
  EXPECT_EQ(ro->OpenRecordset(u"SELECT PropValueL FROM Properties WHERE PropID = 13")->GetValue(0).Long(), 8);
  EXPECT_EQ(JetErrorOf([&] { ro->Execute(u"DELETE FROM Properties"); }), dao::jetReadOnly);
  auto rs = ro->OpenRecordset(u"Properties");
  // The refusal comes at AddNew, before a value is set or Update is reached, so no edit can be
  // started on a read-only database.
  EXPECT_EQ(JetErrorOf([&] { rs->AddNew(); }), dao::jetReadOnly);
}

// SQLite by itself takes a file of zero bytes for a new, empty database, so the refusal has to
// come from the layer above it. Without it, a data file cut to nothing would open as a database
// without tables.
TEST(DaoFile, AnEmptyFileIsRefusedAndLeftEmpty) {
  dao::DBEngine engine;
  auto ws = engine.CreateWorkspace(u"", u"", u"");
  std::string dir = NewTempDir("empty");
  WriteFile(dir + "/Kelmir.mdb", "");
  for (int options : {dao::dbShared, dao::dbExclusive})
    EXPECT_EQ(JetErrorOf([&] { ws->OpenDatabase(CString::FromUtf8(dir + "/Kelmir.mdb"), options); }),
              dao::jetUnrecognizedFormat);
  EXPECT_EQ(ReadFile(dir + "/Kelmir.mdb"), "") << "a failed open writes nothing";
  struct stat st {};
  // A write-ahead log beside the file would show that the refused open had already begun to set
  // the database up.
  EXPECT_NE(::stat((dir + "/Kelmir.mdb-wal").c_str(), &st), 0);
}

TEST(DaoFile, AFileWhoseHeaderForbidsWritingOpensReadOnly) {
  TemplateDb t = MakeTemplateDb(false);
  // Leaving write-ahead logging sets both format versions in the header to 1 and keeps the content
  // in the main file alone, which is then read and patched as plain bytes.
  ASSERT_EQ(sqlite3_exec(t.db->Handle(), "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr), SQLITE_OK);
  t.db->Close();
  // Byte 18 of the header is the format version a writer needs: 3 is beyond this engine.
  std::string bytes = ReadFile(t.path);
  // Byte 19, the version a reader needs, keeps its value of 1. SQLite therefore still reads the
  // file and only refuses to write it.
  bytes[18] = 3;
  WriteFile(t.path, bytes);
  // No read-only argument is passed here, unlike in ReadOnlyOpenRefusesWrites: ReadOnly() has to
  // follow from the file's header under both options.
  for (int options : {dao::dbShared, dao::dbExclusive}) {
    auto db = t.ws->OpenDatabase(CString::FromUtf8(t.path), options);
    EXPECT_TRUE(db->ReadOnly()) << "said at open";
    EXPECT_EQ(db->OpenRecordset(u"SELECT PropValueL FROM Properties WHERE PropID = 13")->GetValue(0).Long(), 8);
    EXPECT_FALSE(db->OpenRecordset(u"Properties")->Updatable());
    EXPECT_EQ(JetErrorOf([&] { db->Execute(u"DELETE FROM Properties"); }), dao::jetReadOnly);
    db->Close();
  }
  // The comparison covers both opens and both refused deletes: not one byte of the file may have
  // changed.
  EXPECT_EQ(ReadFile(t.path), bytes);
}

TEST(DaoFile, FilesAreTheOwnersAloneAndDeletedContentIsOverwritten) {
  std::string dir = NewTempDir("modes");
  dao::DBEngine engine;
  auto ws = engine.CreateWorkspace(u"", u"", u"");
  // Gives the permission bits, or -1 when the file cannot be examined, so a missing file fails the
  // comparison with 0600 instead of passing unnoticed.
  auto mode = [](const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
  };
  // Under this mask a file asked for with 0666 would come out as 0644, so 0600 cannot be the
  // mask's doing. The mask belongs to the whole process, hence the old one is kept and put back at
  // the end.
  const mode_t old = ::umask(022);
  auto db = ws->CreateDatabase(CString::FromUtf8(dir + "/Kelmir.mdb"));
  db->Execute(u"CREATE TABLE T (N LONG)");
  db->Close();
  db = ws->OpenDatabase(CString::FromUtf8(dir + "/Kelmir.mdb"));
  db->Execute(u"INSERT INTO T (N) VALUES (1)");
  // The modes are read while the connection is open, because SQLite normally removes the -wal and
  // -shm files when the last connection closes.
  EXPECT_EQ(mode(dir + "/Kelmir.mdb"), 0600);
  EXPECT_EQ(mode(dir + "/Kelmir.mdb-wal"), 0600);
  EXPECT_EQ(mode(dir + "/Kelmir.mdb-shm"), 0600);
  // These settings belong to a connection and not to the file, so they are asked for through db
  // itself; a second connection would report its own.
  auto secure = db->OpenRecordset(u"SELECT secure_delete FROM pragma_secure_delete");
  EXPECT_EQ(secure->GetValue(0).Long(), 1);
  // Statement journals stay in memory (2): none is written to a temporary file.
  EXPECT_EQ(db->OpenRecordset(u"SELECT temp_store FROM pragma_temp_store")->GetValue(0).Long(), 2);
  db->Close();
  engine.CompactDatabase(CString::FromUtf8(dir + "/Kelmir.mdb"), CString::FromUtf8(dir + "/Compact.mdb"));
  EXPECT_EQ(mode(dir + "/Compact.mdb"), 0600);
  ::umask(old);
}

// The plan SQLite gives a query (EXPLAIN QUERY PLAN's details, joined).
std::string PlanOf(dao::Database& db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  std::string plan;
  // A statement that cannot be prepared leaves stmt null, so nothing needs finalizing here. The
  // empty plan returned contains no index name, which makes the caller's search fail.
  if (sqlite3_prepare_v2(db.Handle(), (std::string("EXPLAIN QUERY PLAN ") + sql).c_str(), -1, &stmt, nullptr) !=
      SQLITE_OK)
    return plan;
  while (sqlite3_step(stmt) == SQLITE_ROW) plan += reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3));
  sqlite3_finalize(stmt);
  return plan;
}

TEST(DaoFile, AGrowingTableIsSearchedThroughItsSelectiveIndex) {
  TemplateDb t = MakeEmptyDb();
  // Every row has the same theme; the entity tells them apart. The index that
  // looks as good as the other without statistics is the one that reads them all.
  t.db->ExecuteScript(
      u"CREATE TABLE Track (ID COUNTER CONSTRAINT pkID PRIMARY KEY, Entity LONG, Theme LONG);"
      u"CREATE INDEX iEntity ON Track (Entity);"
      u"CREATE INDEX iTheme ON Track (Theme);");
  const char16_t* query = u"SELECT * FROM Track WHERE Theme = 1 AND Entity = 5";
  // The first run meets an empty table, when nothing can be known yet about how the values of
  // either column are spread.
  t.db->OpenRecordset(query);
  // Entity takes 0 to 249, each once, while Theme is 1 throughout: for Entity = 5 one index leads
  // to a single row, the other to all 250.
  for (int i = 0; i < 250; ++i) {
    CString sql;
    sql.Format(u"INSERT INTO Track (Entity, Theme) VALUES (%d, 1)", i);
    t.db->Execute(sql);
  }
  EXPECT_EQ(t.db->OpenRecordset(query)->GetValue(u"Entity").Long(), 5);
  // The plan is asked of the same connection that ran the inserts. The index created as iEntity on
  // Track goes by Track.iEntity in SQLite, where index names are shared by the whole database.
  EXPECT_NE(PlanOf(*t.db, "SELECT * FROM Track WHERE Theme = 1 AND Entity = 5").find("Track.iEntity"),
            std::string::npos);
}

TEST(DaoFile, CompactsAClosedFileIntoANewOne) {
  TemplateDb t = MakeTemplateDb();
  for (int i = 0; i < 50; ++i) t.db->Execute(u"INSERT INTO Article (ArtTitle, ArtText) VALUES ('t', 'some text')");
  // Of the keys 1 to 50 only 1 to 10 stay, so the compacted copy must hold 10 rows.
  t.db->Execute(u"DELETE FROM Article WHERE ArtID > 10");
  t.db->Close();
  std::string out = t.path + ".compact";
  t.engine->CompactDatabase(CString::FromUtf8(t.path), CString::FromUtf8(out));
  auto db = t.ws->OpenDatabase(CString::FromUtf8(out));
  EXPECT_EQ(db->OpenRecordset(u"Article")->RecordCount(), 10);
  EXPECT_EQ(db->GetTableDefs().Count(), 21);
  // The counter goes on after the highest key ever given.
  db->Execute(u"INSERT INTO Article (ArtTitle) VALUES ('next')");
  // 51 and not 11: the copy must carry the counter over, since the rows with keys 11 to 50 are
  // gone and the highest key left is 10.
  EXPECT_EQ(db->OpenRecordset(u"SELECT ArtID FROM Article WHERE ArtTitle = 'next'")->GetValue(0).Long(), 51);
  EXPECT_EQ(JetErrorOf([&] { t.engine->CompactDatabase(CString::FromUtf8(t.path), CString::FromUtf8(out)); }),
            dao::jetDatabaseExists);
  EXPECT_EQ(JetErrorOf([&] { t.engine->CompactDatabase(CString::FromUtf8(t.path + ".none"), u"x"); }),
            dao::jetFileNotFound);
}

// Started as a child process by TwoProcessesWriteTheSameFile.
TEST(DaoFile, ChildWriter) {
  const char* path = std::getenv("KEL_DAO_CHILD_DB");
  const char* tag = std::getenv("KEL_DAO_CHILD_TAG");
  // A skipped test also ends with exit code 0, so a child that lost its variables would look
  // successful; the parent's row counts are what would reveal it.
  if (!path || !tag) GTEST_SKIP() << "runs as a child of TwoProcessesWriteTheSameFile";
  dao::DBEngine engine;
  auto ws = engine.CreateWorkspace(u"", u"", u"");
  auto db = ws->OpenDatabase(CString::FromUtf8(path));
  for (int i = 0; i < 100; ++i) {
    auto rs = db->OpenRecordset(u"Article");
    rs->AddNew();
    rs->SetValue(u"ArtTitle", Value::Text(CString::FromUtf8(std::string(tag) + "-" + std::to_string(i))));
    rs->SetValue(u"ArtTheme", Value::Long(std::atoi(tag)));
    rs->Update();
    // After Update the recordset has to be moved to the new row before its key can be read;
    // LastModified gives the bookmark for that.
    rs->SetBookmark(rs->LastModified());
    ASSERT_GT(rs->GetValue(u"ArtID").Long(), 0);
    // The addition happens inside one statement, so no other writer can come between reading the
    // old value and storing the new one. Reading and writing separately could lose counts.
    db->Execute(u"UPDATE Properties SET PropValueL = PropValueL + 1 WHERE PropID = 10");
    // The two updates cancel out and leave PropFlag at 0. They make each round also hold a
    // transaction of several statements while the other process wants to write.
    db->BeginTrans();
    db->Execute(u"UPDATE Properties SET PropFlag = 1 WHERE PropID = 11");
    db->Execute(u"UPDATE Properties SET PropFlag = 0 WHERE PropID = 11");
    db->CommitTrans();
  }
}

TEST(DaoFile, TwoProcessesWriteTheSameFile) {
  TemplateDb t = MakeTemplateDb();
  // Opened before the children start and kept until the end, so both write while the parent has a
  // recordset on a table they change.
  auto reader = t.db->OpenRecordset(u"SELECT PropValueL FROM Properties WHERE PropID = 10");
  EXPECT_EQ(reader->GetValue(0).Long(), 12);
  std::string self = SelfPath();
  std::string cmd;
  // Each child is this same test program, limited to ChildWriter and put in the background with
  // its process number saved. Both are started before either is waited for, so that their writes
  // overlap.
  for (int tag = 1; tag <= 2; ++tag)
    cmd += "KEL_DAO_CHILD_DB='" + t.path + "' KEL_DAO_CHILD_TAG=" + std::to_string(tag) + " '" + self +
           "' --gtest_filter=DaoFile.ChildWriter > /dev/null 2>&1 & pid" + std::to_string(tag) + "=$!; ";
  // The exit codes are added up, so the command returns 0 only if both children passed.
  cmd += "wait $pid1; a=$?; wait $pid2; b=$?; exit $((a + b))";
  EXPECT_EQ(RunCommand(cmd), 0);
  // This connection, open all along, sees both processes' rows.
  auto rs = t.db->OpenRecordset(u"SELECT ArtID, ArtTheme FROM Article");
  // 200 distinct keys, with 100 rows for each tag, mean that no key was given to both processes
  // and no insert was lost.
  std::set<long> keys;
  int perTag[3] = {0, 0, 0};
  for (; !rs->IsEOF(); rs->MoveNext()) {
    keys.insert(rs->GetValue(0).Long());
    ++perTag[rs->GetValue(1).Long()];
  }
  EXPECT_EQ(keys.size(), 200u);
  EXPECT_EQ(perTag[1], 100);
  EXPECT_EQ(perTag[2], 100);
  // The select is run again to see the children's work: 12 at the start plus 2 times 100 gives
  // 212.
  reader->Requery();
  EXPECT_EQ(reader->GetValue(0).Long(), 212);
}

// Real statements of the data store on the template, for what they compute.
class DaoTemplateStatements : public ::testing::Test {
 protected:
  void SetUp() override {
    t = MakeTemplateDb();
    s = ReadStatements();
  }
  // Replaces each % and the one character after it by the next argument, as raw text: "ID = %d"
  // with 10 becomes "ID = 10". Quotes must already be doubled by the caller. Once the arguments
  // are used up, a % is copied as it stands; an earlier literal % would swallow an argument. An
  // unknown number gives an empty text, because the map's operator[] adds an empty entry.
  CString Stmt(int n, std::initializer_list<std::u16string> args) {
    std::u16string text = s[n], out;
    auto it = args.begin();
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '%' && i + 1 < text.size() && it != args.end()) {
        out += *it++;
        ++i;
      } else {
        out.push_back(text[i]);
      }
    }
    return CString(out);
  }
  TemplateDb t;
  std::map<int, std::u16string> s;
};

TEST_F(DaoTemplateStatements, ComputeWhatTheirCallersRead) {
  // Theme B is inserted without a key and gets 2 from the counter, after the 1 given explicitly;
  // moving role 201 to theme 2 further down relies on that.
  t.db->ExecuteScript(
      u"INSERT INTO Themes (ThemeID, Name) VALUES (1, 'O''Brien');"
      u"INSERT INTO Themes (Name, Server) VALUES ('B', 'https://host.example/x');"
      u"INSERT INTO Role (RoleID, RoleTheme, RoleName, IsYours, IsPersonal, RoleParent, AccountID) "
      u"  VALUES (200, 1, 'team', 1, 2, 0, 0);"
      u"INSERT INTO Role (RoleID, RoleTheme, RoleName, IsYours, IsPersonal, RoleParent, AccountID) "
      u"  VALUES (201, 1, 'me', 1, 1, 200, 5);"
      u"INSERT INTO GroupRole ([Group], Member) VALUES (202, 201);"
      u"INSERT INTO Permission (ArtID, RoleID, PermRead, PermWrite) VALUES (10, 200, 1, 0);"
      u"INSERT INTO Permission (ArtID, RoleID, PermRead, PermWrite) VALUES (10, 202, 0, 1);"
      u"INSERT INTO DocInfo (ArtID, DocPath, DocFileName) VALUES (1, 'a.txt', '.\\Slot3\\a.txt');"
      u"INSERT INTO DocInfo (ArtID, DocPath, DocFileName) VALUES (2, 'a.txt', '.\\Slot12\\a.txt');"
      u"INSERT INTO DocInfo (ArtID, DocPath, DocFileName) VALUES (3, 'a.txt', '.\\a.txt');"
      u"INSERT INTO Article (ArtID, ArtTheme, ArtShareState) VALUES (10, 1, 1);"
      u"INSERT INTO ModInfo (ModThemeID, ModType, ModEntID, ModEntType, GUID, ModSync) "
      u"  VALUES (1, 1, 10, 1, '{00000000-0000-0000-0000-00000000000A}', #2008-01-01#);"
      u"INSERT INTO Setting (Theme, SetKey, SetData) VALUES (1, 54, '2008-02-01 12:00:00');");
  // 121: the personal role first (MOD), TOP 1.
  EXPECT_EQ(t.db->OpenRecordset(Stmt(121, {u"1"}))->GetValue(u"RoleID").Long(), 201);
  // 153: a third of the themes, at least 5, at most 10.
  EXPECT_EQ(t.db->OpenRecordset(Stmt(153, {}))->GetValue(0).Long(), 5);
  // 150 with an apostrophe escaped for its literal.
  EXPECT_FALSE(t.db->OpenRecordset(Stmt(150, {u"O''Brien"}))->IsEOF());
  // 102: the permissions of a role, its parent and its groups (column Group).
  auto perm = t.db->OpenRecordset(Stmt(102, {u"201", u"201", u"201", u"10"}));
  // Role 201 has no permission row of its own: reading comes from its parent 200 and writing from
  // its group 202. Each of those rows has 0 for the other right, so two ones show that they were
  // combined.
  EXPECT_EQ(perm->GetValue(u"PermRead").Long(), 1);
  EXPECT_EQ(perm->GetValue(u"PermWrite").Long(), 1);
  // 62: the slot numbers of a document name (Int, Mid, Len, InStr, LIKE "*name").
  auto slots = t.db->OpenRecordset(Stmt(62, {u".\\Slot", u".\\Slot", u"a.txt", u".\\Slot", u".\\Slot", u"a.txt"}));
  // A set, because the order of the slots does not matter. The third document lies in no slot
  // folder and must add nothing; Slot12 checks that both digits are read.
  std::set<long> found;
  for (; !slots->IsEOF(); slots->MoveNext()) found.insert(slots->GetValue(u"SlotNum").Long());
  EXPECT_EQ(found, (std::set<long>{3, 12}));
  // 185: StrComp over the server address without its scheme.
  EXPECT_TRUE(t.db->OpenRecordset(Stmt(185, {u"5", u"HOST.example/x"}))->IsEOF());  // role 201 is in theme 1
  t.db->Execute(u"UPDATE Role SET RoleTheme = 2 WHERE RoleID = 201");
  // Account 5 now has its role in theme 2, so theme 1 no longer stands in the way. The address
  // matches although HOST is in capitals here and in small letters in the table.
  EXPECT_EQ(t.db->OpenRecordset(Stmt(185, {u"5", u"HOST.example/x"}))->GetValue(u"Name").Text(), CString(u"B"));
  // 85: a joined update against a date kept as text (CDate).
  t.db->Execute(Stmt(85, {u"1", u"1"}));
  // The article was inserted with state 1, so -3 shows that the joined update reached it.
  EXPECT_EQ(t.db->OpenRecordset(u"SELECT ArtShareState FROM Article WHERE ArtID = 10")->GetValue(0).Long(), -3);
  // 191: INSERT ... SELECT by alias, then 41/42 by GUID.
  t.db->Execute(Stmt(191, {u"77", u"{00000000-0000-0000-0000-00000000000a}", u"77"}));
  // The GUID passed to 191 ends in a small a, the stored one in a capital A; finding the row for
  // article 10 shows that letter case does not matter.
  auto apv = t.db->OpenRecordset(Stmt(48, {u"10", u"77"}));
  EXPECT_EQ(apv->GetValue(u"PropValueL").Long(), 1);
  EXPECT_FALSE(t.db->OpenRecordset(Stmt(42, {u"{00000000-0000-0000-0000-00000000000A}"}))->IsEOF());
  // 46: a joined delete.
  t.db->Execute(Stmt(46, {u"77", u"1"}));
  // The same lookup found a row before the delete, so an empty result now is the delete's work.
  EXPECT_TRUE(t.db->OpenRecordset(Stmt(48, {u"10", u"77"}))->IsEOF());
  // 152: Now() into a date column.
  t.db->Execute(Stmt(152, {u"1"}));
  // Only the type is checked, as the value depends on the clock.
  EXPECT_EQ(t.db->OpenRecordset(u"SELECT LastUsed FROM Themes WHERE ThemeID = 1")->GetValue(0).Type(),
            dao::VarType::Date);
}

}  // namespace
}  // namespace kel::test
