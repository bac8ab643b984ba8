// Creation of the database file from the template (folder, Desktop.ini, version 8,
// atomic appearance, several creating processes) and the schema and language
// upgrades of an opened file.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "kelmirshare/datamanager/MDatabase.h"
#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/Paths.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/kernel/Kernel.h"
#include "platform/text/Codec.h"
#include "tests/datamanager/DataManTestUtil.h"
#include "tests/platform/KernelTestSupport.h"
#include "tests/support/TestSupport.h"

namespace QelDataMan {
// Reaches the language upgrade, which runs only with a German resource library.
class MManagerTestAccess {
 public:
  static void LangDE(MManager& man) { man.CheckAndUpdateDBLangDE(); }
};
}  // namespace QelDataMan

namespace kel::test {
namespace {

namespace fs = std::filesystem;
using namespace QelDataMan;

// Reads a finished database file without the data manager: its version and tables.
struct FileCheck {
  long version = -2;
  int tables = 0;
  long roles = 0;
};
FileCheck CheckFile(const std::string& path) {
  FileCheck c;
  dao::DBEngine engine;
  auto ws = engine.CreateWorkspace(u"", u"", u"");
  auto db = ws->OpenDatabase(CString::FromUtf8(path));
  c.version = QueryValue(*db, u"SELECT PropValueL FROM Properties WHERE PropID=13").Long();
  c.tables = db->GetTableDefs().Count();
  c.roles = QueryValue(*db, u"SELECT Count(*) FROM Role").Long();
  return c;
}

bool Leftovers(const std::string& folder) {
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().find(".creating-") != std::string::npos) return true;
  return false;
}

// Child processes: create or open the database at the path once the go file exists.
void WaitForGo(const std::string& path) {
  for (int i = 0; i < 2000 && !fs::exists(path + ".go"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

int ChildCreate(const std::string& arg) {
  bool wait = arg.rfind("go:", 0) == 0;
  std::string path = wait ? arg.substr(3) : arg;
  if (wait) WaitForGo(path);
  try {
    MManager::CreateKelmirMdb(CString::FromUtf8(path));
    return 0;
  } catch (const KelmirShare::QelErrDataMan& e) {
    std::fprintf(stderr, "create failed: %d\n", static_cast<int>(e.GetCode()));
    return 1;
  }
}
KEL_CHILD_ROLE("ds-create", ChildCreate);

int ChildOpen(const std::string& path) {
  WaitForGo(path);
  try {
    MManager man;
    man.Open(CString::FromUtf8(path));
    return man.GetPropL(13, 0) == 10 ? 0 : 2;
  } catch (const KelmirShare::QelErrDataMan& e) {
    std::fprintf(stderr, "open failed: %d\n", static_cast<int>(e.GetCode()));
    return 1;
  }
}
KEL_CHILD_ROLE("ds-open", ChildOpen);

TEST(DatabaseFile, ANewInstallationGetsItsFolderDesktopIniAndTheTemplateAtVersionEight) {
  std::string folder = NewTempDir("install") + "/deeper/My Kelmir";
  std::string path = folder + "/Kelmir.mdb";
  MManager::CreateKelmirMdb(CString::FromUtf8(path));
  ASSERT_TRUE(fs::exists(path));
  FileCheck c = CheckFile(path);
  EXPECT_EQ(c.version, 8);
  EXPECT_EQ(c.tables, 21);
  EXPECT_EQ(c.roles, 3);
  EXPECT_FALSE(Leftovers(folder));

  // Desktop.ini holds string 20001 with the client's path, as UTF-16 text.
  std::string ini = ReadFile(folder + "/Desktop.ini");
  ASSERT_EQ(ini.size() % 2, 0u);
  std::u16string text;
  for (size_t i = 0; i < ini.size(); i += 2)
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(ini[i]) | (static_cast<unsigned char>(ini[i + 1]) << 8)));
  CString expected;
  expected.Format(20001u, MakeAppPath(u"Kelmir.exe").GetString());
  EXPECT_EQ(CString(text), expected);
  EXPECT_NE(CString(text).Find(u"Kelmir.exe"), -1);

  // The saved query of the template works.
  dao::DBEngine engine;
  auto db = engine.CreateWorkspace(u"", u"", u"")->OpenDatabase(CString::FromUtf8(path));
  EXPECT_EQ(QueryValue(*db, u"SELECT Count(*) FROM qryThemeArticles").Long(), 0);
  db->Close();

  // Creating again leaves the file alone.
  MManager man;
  man.Open(CString::FromUtf8(path));
  man.PutProp(57, 5);
  man.Logout(true);
  MManager::CreateKelmirMdb(CString::FromUtf8(path));
  MManager again;
  again.Open(CString::FromUtf8(path));
  EXPECT_EQ(again.GetPropL(57, 0), 5);
}

TEST(DatabaseFile, TheDataFolderAndTheDatabaseFilesAreTheUsersAlone) {
  const mode_t old = ::umask(022);
  std::string folder = NewTempDir("private") + "/My Kelmir";
  std::string path = folder + "/Kelmir.mdb";
  MManager::CreateKelmirMdb(CString::FromUtf8(path));
  MManager man;
  man.Open(CString::FromUtf8(path));
  man.PutProp(57, 5);
  ::umask(old);
  auto mode = [](const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
  };
  EXPECT_EQ(mode(folder), 0700);
  for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_EQ(mode(path + suffix), 0600) << suffix;
}

TEST(DatabaseFile, AFileWhoseHeaderForbidsWritingIsOpenedReadOnly) {
  std::string path = NewDatabaseFile("newer");
  {
    dao::DBEngine engine;
    auto db = engine.CreateWorkspace(u"", u"", u"")->OpenDatabase(CString::FromUtf8(path));
    ASSERT_EQ(sqlite3_exec(db->Handle(), "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  std::string bytes = ReadFile(path);
  bytes[18] = 3;  // the format version a writer needs
  WriteFile(path, bytes);
  MDatabase db;
  db.Login(CString::FromUtf8(path).GetString());
  EXPECT_TRUE(db.IsReadOnly());
}

TEST(DatabaseFile, TheFirstWritableOpenUpgradesToTen) {
  std::string path = NewTempDir("upgrade") + "/Kelmir.mdb";
  MManager::CreateKelmirMdb(CString::FromUtf8(path));
  MManager man;
  man.Open(CString::FromUtf8(path));
  EXPECT_EQ(man.GetPropL(13, 0), 10);
  EXPECT_TRUE(man.GetDatabase()->GetDatabase()->GetTableDefs().Item(u"DocInfo")->GetIndex(u"idxDocFileName").Fields.size() == 1);
  // The sync looks change records up by the server's id.
  EXPECT_TRUE(man.GetDatabase()->GetDatabase()->GetTableDefs().Item(u"ModInfo")->GetIndex(u"idxMIModSyncID").Fields.size() == 1);
  EXPECT_EQ(man.GetDefServerStr(), CString(u"themes.kelmir.invalid")) << "a host name: the sync adds scheme and path";
}

// The sync finds an entity by its server id through the index, also when the
// planner's statistics were taken while most change records had no server id yet
// (such records stay out of the index).
TEST(DatabaseFile, ChangeRecordsAreFoundByServerIdThroughItsIndex) {
  Manager m = OpenManager();
  dao::Database& db = m.Dao();
  const int kinds[] = {1, 2, 4, 5, 7, 8, 14, 16};
  db.BeginTrans();
  for (int i = 0; i < 2000; ++i) {
    CString sql;
    sql.Format(u"INSERT INTO ModInfo (ModThemeID, ModType, ModEntID, ModEntType, ModSyncID) VALUES (1, 1, %d, %d, %s)",
               i, kinds[i % 8], i < 1998 ? u"NULL" : CString::FromUtf8(std::to_string(i)).GetString());
    db.Execute(sql);
  }
  db.CommitTrans();
  ASSERT_EQ(sqlite3_exec(db.Handle(), "ANALYZE", nullptr, nullptr, nullptr), SQLITE_OK);
  const std::u16string query = db.Translate(u"SELECT ModEntID FROM ModInfo Where ModThemeID=1 AND ModSyncID=1999 "
                                            u"AND ModType=1 AND ModEntType=1");
  sqlite3_stmt* plan = nullptr;
  const std::u16string explain = u"EXPLAIN QUERY PLAN " + query;
  ASSERT_EQ(sqlite3_prepare16_v2(db.Handle(), explain.data(), static_cast<int>(explain.size() * 2), &plan, nullptr),
            SQLITE_OK);
  std::string steps;
  while (sqlite3_step(plan) == SQLITE_ROW) steps += reinterpret_cast<const char*>(sqlite3_column_text(plan, 3));
  sqlite3_finalize(plan);
  EXPECT_NE(steps.find("idxMIModSyncID"), std::string::npos) << steps;
}

TEST(DatabaseFile, AnOlderDatabaseInTheDataFolderBlocksCreation) {
  std::string themes = ToPosixPath(MakeMyKelmirPath(u"Themes.mdb"));
  fs::create_directories(fs::path(themes).parent_path());
  WriteFile(themes, "old");
  std::string path = NewTempDir("blocked") + "/Kelmir.mdb";
  EXPECT_EQ(DataManErrorOf([&] { MManager::CreateKelmirMdb(CString::FromUtf8(path)); }), 12047);
  EXPECT_FALSE(fs::exists(path));
  fs::remove(themes);
}

TEST(DatabaseFile, AFolderThatCannotBeMadeIsReported) {
  std::string file = NewTempDir("notdir") + "/file";
  WriteFile(file, "x");
  EXPECT_EQ(DataManErrorOf([&] { MManager::CreateKelmirMdb(CString::FromUtf8(file + "/sub/Kelmir.mdb")); }), 12037);
}

TEST(DatabaseFile, TwoProcessesCreatingAtOnceEndWithOneGoodFile) {
  Watchdog watchdog("two creating processes");
  std::string folder = NewTempDir("race");
  std::string path = folder + "/Kelmir.mdb";
  ChildProcess a("ds-create", "go:" + path), b("ds-create", "go:" + path);
  ASSERT_TRUE(a.Started() && b.Started());
  WriteFile(path + ".go", "");
  EXPECT_EQ(a.Wait(), 0);
  EXPECT_EQ(b.Wait(), 0);
  FileCheck c = CheckFile(path);
  EXPECT_EQ(c.version, 8);
  EXPECT_EQ(c.roles, 3) << "the template rows once";
  EXPECT_FALSE(Leftovers(folder));
}

TEST(DatabaseFile, ACreatorThatDiesLeavesNoHalfWrittenDatabase) {
  Watchdog watchdog("killed creators");
  for (int delayMs : {0, 3, 8, 15, 30, 60}) {
    SCOPED_TRACE(delayMs);
    std::string folder = NewTempDir("killed");
    std::string path = folder + "/Kelmir.mdb";
    ChildProcess child("ds-create", path);
    ASSERT_TRUE(child.Started());
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    child.Kill();
    // Whatever moment it died at, a file under the final name is a whole database.
    if (fs::exists(path)) {
      EXPECT_EQ(CheckFile(path).version, 8);
    }
    // The next creator finishes the work, also when the dead one held the mutex.
    MManager::CreateKelmirMdb(CString::FromUtf8(path));
    FileCheck c = CheckFile(path);
    EXPECT_EQ(c.version, 8);
    EXPECT_EQ(c.tables, 21);
    EXPECT_FALSE(Leftovers(folder));
  }
}

TEST(DatabaseFile, TwoProcessesOpeningAnOldFileUpgradeItOnce) {
  Watchdog watchdog("two upgrading processes");
  std::string path = NewTempDir("both") + "/Kelmir.mdb";
  MManager::CreateKelmirMdb(CString::FromUtf8(path));
  ChildProcess a("ds-open", path), b("ds-open", path);
  WriteFile(path + ".go", "");
  // A row run twice would fail on its index, which exists after the first run.
  EXPECT_EQ(a.Wait(), 0);
  EXPECT_EQ(b.Wait(), 0);
  EXPECT_EQ(CheckFile(path).version, 10);
}

// A file brought back to the state of schema version 4.
std::string VersionFourFile() {
  std::string path = NewTemplateFile("v4");
  dao::DBEngine engine;
  auto db = engine.CreateWorkspace(u"", u"", u"")->OpenDatabase(CString::FromUtf8(path));
  for (const char16_t* sql :
       {u"DROP INDEX idxMIModThemeID ON ModInfo", u"DROP INDEX idxArtTitle ON Article",
        u"DROP INDEX idxMIModCreate ON ModInfo", u"DROP INDEX idxMIModUpdate ON ModInfo",
        u"DROP INDEX idxArtHidden ON Article", u"DROP INDEX idxArtType ON Article",
        u"CREATE INDEX ModID ON ModInfo (ModID)", u"CREATE INDEX ThemeID ON ModInfo (ModThemeID)",
        u"CREATE INDEX ArtIndex2 ON Article (ArtTitle)", u"CREATE INDEX CatAssignCatID ON CatAssign (CatID)",
        u"CREATE INDEX RelationIndex2 ON Relation (ArtID2)",
        u"UPDATE Properties SET PropValueL=4 WHERE PropID=13",
        u"INSERT INTO Themes (ThemeID, Name, Type) VALUES (1, 'Synced', 2)",
        u"INSERT INTO Themes (ThemeID, Name, Type) VALUES (2, 'Never', 1)",
        u"INSERT INTO ModInfo (ModThemeID, ModType, ModEntID, ModEntType, ModSyncID) VALUES (1, 1, 5, 1, 77)",
        u"INSERT INTO ModInfo (ModThemeID, ModType, ModEntID, ModEntType) VALUES (2, 1, 6, 1)"})
    db->Execute(sql);
  db->Close();
  return path;
}

TEST(DatabaseFile, AFileAtVersionFourRunsTheRemainingRowsAndMarksNeverSyncedThemes) {
  std::string path = VersionFourFile();
  MManager man;
  man.Open(CString::FromUtf8(path));
  EXPECT_EQ(man.GetPropL(13, 0), 10);
  dao::Database& db = *man.GetDatabase()->GetDatabase();
  EXPECT_EQ(QueryValue(db, u"SELECT Type FROM Themes WHERE ThemeID=1").Long(), 2);
  EXPECT_EQ(QueryValue(db, u"SELECT Type FROM Themes WHERE ThemeID=2").Long(), 1 | 32);
  auto modInfo = db.GetTableDefs().Item(u"ModInfo");
  EXPECT_THROW(modInfo->GetIndex(u"ModID"), dao::DaoError);
  EXPECT_EQ(modInfo->GetIndex(u"idxMIModUpdate").Fields.size(), 1u);
}

// Runs statements on a closed database file with the engine alone.
void Change(const std::string& path, std::initializer_list<const char16_t*> statements) {
  dao::DBEngine engine;
  auto db = engine.CreateWorkspace(u"", u"", u"")->OpenDatabase(CString::FromUtf8(path));
  for (const char16_t* sql : statements) db->Execute(sql);
  db->Close();
}

// A file whose tables lack a column the data store reads (a damaged or foreign
// database) is refused at opening with the error of a damaged file, closed again and
// left as it was, even where an upgrade would have run; the columns of the tables kept
// for other programs are not needed.
TEST(DatabaseFile, AFileLackingAColumnTheDataStoreReadsIsRefusedAsDamagedAndLeftUnwritten) {
  struct Case {
    const char16_t* change;
    bool current;   // a file at the current version; else at the template's (8)
    bool readOnly;
    long error;
  } cases[] = {
      // Every article read (a folder's list) would fail on it.
      {u"ALTER TABLE Article DROP COLUMN ArtReference", true, false, 12004},
      {u"ALTER TABLE Article DROP COLUMN ArtReference", false, false, 12004},
      {u"ALTER TABLE Properties DROP COLUMN PropValueD", true, false, 12004},
      {u"ALTER TABLE Themes DROP COLUMN Password", true, false, 12004},
      {u"ALTER TABLE DocInfo DROP COLUMN DocIDRelease", true, true, 12004},
      {u"DROP TABLE Relation", true, false, 12004},
      // A column an upgrade row adds, in a file past that row.
      {u"ALTER TABLE Themes DROP COLUMN Dirty", true, false, 12004},
      {u"ALTER TABLE Servers DROP COLUMN Login", false, false, 12004},
      {u"DROP TABLE BusCaseStep", true, false, 0},
      {u"ALTER TABLE Account DROP COLUMN AccLogin", false, false, 0},
  };
  for (const Case& c : cases) {
    const std::string path = c.current ? NewDatabaseFile("lacking") : NewTemplateFile("lacking");
    {
      dao::DBEngine engine;
      auto db = engine.CreateWorkspace(u"", u"", u"")->OpenDatabase(CString::FromUtf8(path));
      AddThemeRow(*db, u"Outside");
    }
    Change(path, {c.change});
    const std::string before = ReadFile(path);
    MManagerEx man;
    if (c.readOnly) man.KeepReadOnly();
    CString text;
    EXPECT_EQ(DataManErrorOf([&] { man.Open(CString::FromUtf8(path)); }, &text), c.error) << Utf16ToUtf8(c.change);
    if (c.error != 0) {
      EXPECT_FALSE(man.IsOpened()) << Utf16ToUtf8(c.change);
      EXPECT_NE(text.Find(CString::FromUtf8(path)), -1) << text.ToUtf8();
      EXPECT_EQ(ReadFile(path), before) << Utf16ToUtf8(c.change);
    } else {
      EXPECT_TRUE(man.IsLoggedToTheme()) << Utf16ToUtf8(c.change);
    }
  }
}

// A file from before schema version 2 lacks columns and a table that the upgrade
// adds: it opens and is upgraded, and opens again with the table as the upgrade made
// it (fewer columns than a new file's). Read-only it gets no upgrade and is refused.
TEST(DatabaseFile, AFileFromVersionOneGetsTheColumnsOfItsUpgradeAndOpensAgain) {
  auto versionOne = [] {
    std::string path = VersionFourFile();
    Change(path, {u"DROP TABLE EntPropertyValue", u"ALTER TABLE Themes DROP COLUMN Dirty",
                  u"ALTER TABLE Servers DROP COLUMN Login", u"ALTER TABLE Servers DROP COLUMN Password",
                  u"UPDATE Properties SET PropValueL=1 WHERE PropID=13"});
    return path;
  };
  const std::string readOnly = versionOne();
  {
    MManagerEx man;
    man.KeepReadOnly();
    EXPECT_EQ(DataManErrorOf([&] { man.Open(CString::FromUtf8(readOnly)); }), 12004);
  }
  EXPECT_EQ(CheckFile(readOnly).version, 1);

  const std::string path = versionOne();
  for (int open = 0; open < 2; ++open) {
    MManagerEx man;
    EXPECT_EQ(DataManErrorOf([&] { man.Open(CString::FromUtf8(path)); }), 0) << open;
    EXPECT_EQ(man.GetPropL(13, 0), 10);
    EXPECT_TRUE(man.IsLoggedToTheme());
    EXPECT_EQ(man.GetDatabase()->GetDatabase()->GetTableDefs().Item(u"EntPropertyValue")->Fields().size(), 4u);
  }
}

TEST(DatabaseFile, FilesThatNeedNoUpgradeDoNotTouchTheUpgradeMutex) {
  Watchdog watchdog("upgrade mutex");
  std::vector<std::string> files;
  for (long version : {10L, 11L, -1L}) {
    files.push_back(NewDatabaseFile());
    MManager man;
    man.Open(CString::FromUtf8(files.back()));
    man.PutProp(13, version);
  }
  std::string old = NewTemplateFile("old");
  // Another thread holds the upgrade mutex all along.
  HANDLE holderReady = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread holder([&] {
    HANDLE m = CreateMutexW(nullptr, TRUE, u"KelmirDatabaseVerUpdate");
    SetEvent(holderReady);
    WaitForSingleObject(release, INFINITE);
    ReleaseMutex(m);
    CloseHandle(m);
  });
  WaitForSingleObject(holderReady, INFINITE);
  for (const std::string& path : files) {
    MManager man;
    EXPECT_EQ(DataManErrorOf([&] { man.Open(CString::FromUtf8(path)); }), 0) << path;
  }
  // A file that needs the upgrade waits 5 s for the mutex and gives up.
  MManager man;
  EXPECT_EQ(DataManErrorOf([&] { man.Open(CString::FromUtf8(old)); }), 12041);
  SetEvent(release);
  holder.join();
  CloseHandle(holderReady);
  CloseHandle(release);
  EXPECT_EQ(CheckFile(old).version, 8);
}

// An upgrade that stops (a version no row raises, a statement the file refuses) is
// reported, and the file is closed again: opened anew once it is mended, the same
// manager upgrades it rather than taking the path as opened already.
TEST(DatabaseFile, AnUpgradeThatStopsLeavesTheFileClosedAndReported) {
  struct Case {
    const char16_t* damage;
    const char16_t* mend;
    long error;
    long versionAfter;  // the stored version the failed upgrade leaves
  } cases[] = {
      {u"UPDATE Properties SET PropValueL=0 WHERE PropID=13", u"UPDATE Properties SET PropValueL=8 WHERE PropID=13",
       msgUnknownVersion, 0},
      {u"UPDATE Properties SET PropValueL=-5 WHERE PropID=13", u"UPDATE Properties SET PropValueL=8 WHERE PropID=13",
       msgUnknownVersion, -5},
      // The index the row of version 8 creates is there already.
      {u"CREATE INDEX idxDocFileName ON DocInfo (DocFileName)", u"DROP INDEX idxDocFileName ON DocInfo", 12000, 8},
  };
  for (const Case& c : cases) {
    const std::string path = NewTemplateFile("stops");
    Change(path, {c.damage});
    MManager man;
    CString text;
    EXPECT_EQ(DataManErrorOf([&] { man.Open(CString::FromUtf8(path)); }, &text), c.error) << Utf16ToUtf8(c.damage);
    EXPECT_FALSE(man.IsOpened()) << Utf16ToUtf8(c.damage);
    EXPECT_EQ(CheckFile(path).version, c.versionAfter);
    EXPECT_EQ(DataManErrorOf([&] { man.Open(CString::FromUtf8(path)); }), c.error) << "again: " << Utf16ToUtf8(c.damage);

    Change(path, {c.mend});
    EXPECT_EQ(DataManErrorOf([&] { man.Open(CString::FromUtf8(path)); }), 0) << Utf16ToUtf8(c.damage);
    EXPECT_EQ(man.GetPropL(13, 0), 10) << Utf16ToUtf8(c.damage);
    man.Logout(true);
    EXPECT_TRUE(fs::remove(path));
  }
}

TEST(DatabaseFile, TheGermanInterfaceRenamesTheBuiltInCategoriesOnce) {
  Manager m = OpenManager();
  MManagerTestAccess::LangDE(*m.man);
  auto name = [&](int id) {
    CString sql;
    sql.Format(u"SELECT CatName FROM Category WHERE CatID=%d", id);
    return QueryValue(m.Dao(), sql).Text();
  };
  EXPECT_EQ(name(1), CString(u"Niedrig"));
  EXPECT_EQ(name(2), CString(u"Normal"));
  EXPECT_EQ(name(3), CString(u"Hoch"));
  EXPECT_EQ(name(4), CString(u"Entwurf"));
  EXPECT_EQ(name(7), CString(u"bewilligt"));
  EXPECT_EQ(name(8), CString(u"veraltet"));
  EXPECT_EQ(name(9), CString(u"vertraulich"));
  CStringResArray names(2212);
  EXPECT_EQ(name(5), names[1]);
  EXPECT_EQ(name(6), names[2]);
  EXPECT_EQ(m->GetPropL(14, 0), 1);
  m.Dao().Execute(u"UPDATE Category SET CatName='Mine' WHERE CatID=1");
  MManagerTestAccess::LangDE(*m.man);
  EXPECT_EQ(name(1), CString(u"Mine")) << "the second run changes nothing";
}

}  // namespace
}  // namespace kel::test

KEL_CHILD_DISPATCH();
