// The data manager facade: log-in shortcuts, logging out with compaction of the
// database file (every step of the file replacement made to fail in turn), moving
// the data folder, counters, reading articles by GUID, importing articles from another
// theme, and the collections and find requests it hands out.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/CredentialStore.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/find/StoredQuery.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/MD5.h"
#include "kelmirshare/foundation/Paths.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/Sync.h"
#include "kelmirshare/sync/SyncEx.h"
#include "platform/time/Clock.h"
#include "tests/datamanager/ArticleTestUtil.h"
#include "tests/datamanager/DataManTestUtil.h"
#include "tests/support/TestSupport.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// Tells whether the file at the path was replaced: a file renamed into place brings its own inode,
// while a file left alone keeps its number. Gives 0 if the path cannot be read.
ino_t InodeOf(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// 2030-03-01 12:00 UTC plus whole days, in microseconds.
int64_t Day(int days) { return (1898683200LL + days * 86400LL) * 1000000LL; }

// ---------------------------------------------------------------------------
// Log-in, log-out and compaction.

class ManagerExFileTest : public ::testing::Test {
 protected:
  // The qualified MManager::Open opens the file without the login that the facade's own Open adds.
  // Zulu is inserted before Alpha, so the first theme by name is not the first row, and a test can
  // tell the two orders apart. The article 'kept' is the mark that ExpectIntact looks for.
  void SetUp() override {
    path = NewDatabaseFile("ex");
    facade.MManager::Open(CString::FromUtf8(path));
    AddThemeRow(Dao(), u"Zulu");
    alpha = AddThemeRow(Dao(), u"Alpha");
    Dao().Execute(u"INSERT INTO Article (ArtTitle, ArtTheme, ArtType) VALUES ('kept', 1, 2)");
  }
  // The hook is static and would outlive the test, so it is cleared here even if a test ended
  // early.
  void TearDown() override { MManagerEx::SetCompactStepHook(nullptr); }

  // Compaction closes the database, so a test that logs out several times calls this before each
  // round. The login is separate because the base Open makes none.
  void Reopen() {
    facade.MManager::Open(CString::FromUtf8(path));
    facade.Login(alpha, false);
  }
  // Asks the facade on each call and keeps no pointer, since a logout may close the database in
  // between. Usable only while the facade has it open.
  kel::dao::Database& Dao() const { return *facade.GetDatabase()->GetDatabase(); }
  // The article written in SetUp is still in the file.
  void ExpectIntact() {
    // A manager of its own reads what is really on disk, independent of the facade's state.
    MManager reader;
    reader.Open(CString::FromUtf8(path));
    EXPECT_EQ(QueryValue(*reader.GetDatabase()->GetDatabase(), u"SELECT Count(*) FROM Article WHERE ArtTitle='kept'")
                  .Long(),
              1);
    // The reader must let go of the file, because an open manager elsewhere makes the next
    // compaction fail.
    reader.Logout(true);
    EXPECT_FALSE(Exists(path + ".compress"));
  }

  std::string path;
  MManagerEx facade;
  // The id of the theme that sorts first by name.
  long alpha = 0;
};

TEST_F(ManagerExFileTest, LoginShortcutsAndOpenIntoTheFirstThemeByName) {
  MManagerEx engineOnly;
  // The id -2 loads the database engine and neither opens a file nor enters a theme.
  engineOnly.Login(-2, true);
  EXPECT_FALSE(engineOnly.IsOpened());
  EXPECT_FALSE(engineOnly.IsLoggedToTheme());
  EXPECT_NE(engineOnly.GetDatabase()->GetEngine(), nullptr) << "only the engine is loaded";

  MManagerEx opened;
  // Unlike the base class's Open, this one also logs in.
  opened.Open(CString::FromUtf8(path));
  ASSERT_TRUE(opened.IsLoggedToTheme());
  EXPECT_EQ(opened.GetCurrentThemeID(), alpha) << "the first theme by name";
  // Read through the fixture's facade, a second manager on the same file, so the value comes from
  // the database and not from the state of `opened`.
  EXPECT_TRUE(QueryValue(Dao(), Fmt(u"SELECT LastUsed FROM Themes WHERE ThemeID=%d", static_cast<int>(alpha))).IsNull())
      << "not stored as last used";

  // With true the login is remembered twice: in the theme's LastUsed column and in the application
  // setting.
  opened.Login(alpha, true);
  EXPECT_FALSE(
      QueryValue(Dao(), Fmt(u"SELECT LastUsed FROM Themes WHERE ThemeID=%d", static_cast<int>(alpha))).IsNull());
  EXPECT_EQ(ReadAppLong(u"Themes", u"LastUsed", -1), alpha);

  MThemeEx theme;
  // This form fills the caller's object and returns whether there is a theme; the form without
  // arguments returns a pointer, null if there is none.
  ASSERT_TRUE(opened.GetCurrentTheme(theme));
  EXPECT_EQ(theme.GetName(), CString(u"Alpha"));
  EXPECT_EQ(theme.GetPMan(), &opened);
  EXPECT_EQ(opened.GetCurrentTheme()->GetThemeID(), alpha);

  // The two logouts differ in depth: this one keeps the file open, while ltFullClose below closes
  // it and unloads the engine as well.
  opened.Logout(ltNormal);
  EXPECT_TRUE(opened.IsOpened()) << "0 only leaves the theme";
  EXPECT_FALSE(opened.GetCurrentTheme(theme));
  EXPECT_EQ(opened.GetCurrentTheme(), 0);
  opened.Logout(ltFullClose);
  EXPECT_FALSE(opened.IsOpened());
  EXPECT_EQ(opened.GetDatabase()->GetEngine(), nullptr);
}

// A file whose theme cannot be logged into (its rows' ids are no theme's) is closed
// again: it does not stay the manager's database, and once mended it opens anew.
TEST_F(ManagerExFileTest, AFileWhoseThemeCannotBeLoggedIntoIsClosedAgain) {
  // Negating every id leaves the rows readable but makes each id one that no theme may have. The
  // fixture's facade does this while `opened` still has nothing open.
  Dao().Execute(u"UPDATE Themes SET ThemeID=-ThemeID");
  MManagerEx opened;
  EXPECT_EQ(DataManErrorOf([&] { opened.Open(CString::FromUtf8(path)); }), msgNoSuchObject);
  EXPECT_FALSE(opened.IsOpened()) << "the file is not left open";
  EXPECT_FALSE(opened.IsLoggedToTheme());

  // Negating twice gives the old ids back, e.g. 2 to -2 to 2.
  Dao().Execute(u"UPDATE Themes SET ThemeID=-ThemeID");
  // DataManErrorOf gives 0 when the call throws no data manager error.
  EXPECT_EQ(DataManErrorOf([&] { opened.Open(CString::FromUtf8(path)); }), 0);
  EXPECT_TRUE(opened.IsLoggedToTheme());
  EXPECT_EQ(opened.GetCurrentThemeID(), alpha);
  opened.Logout(ltFullClose);
}

TEST_F(ManagerExFileTest, ThemeLogerLogsOutAlsoWhenTheBlockThrows) {
  try {
    // Logs in on construction and out on destruction, so stack unwinding is enough to leave the
    // theme.
    CVyxManThemeLoger loger(&facade, alpha);
    EXPECT_EQ(facade.GetCurrentThemeID(), alpha);
    throw std::runtime_error("leave");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(facade.IsLoggedToTheme());
  // Only the theme is left; the database stays open for the caller.
  EXPECT_TRUE(facade.IsOpened());
}

TEST_F(ManagerExFileTest, CompactionReplacesTheFileAndResetsItsCreationTime) {
  // Compaction by age compares the clock with the file's creation time, so the test sets the clock
  // itself.
  kel::ScopedFixedClock clock(Day(0));
  const ino_t before = InodeOf(path);
  facade.Logout(ltCompactMDBObl);
  EXPECT_FALSE(facade.IsOpened());
  EXPECT_NE(InodeOf(path), before) << "a new, compacted file";
  EXPECT_FALSE(Exists(path + ".compact-old"));
  ExpectIntact();
  // Times are counted in days, so 1e-4 allows about 8.6 seconds.
  EXPECT_NEAR(MManagerEx::GetDbaCreateTime(CString::FromUtf8(path)), kel::OleNowLocal(), 1e-4);

  // LogoutType 1 waits 3 whole days after the compaction.
  const ino_t compacted = InodeOf(path);
  // Exactly 3 days after the compaction on day 0. The age has to exceed 3, so day 3 leaves the
  // file alone and day 4 replaces it.
  kel::SetFixedClock(Day(3));
  Reopen();
  facade.Logout(ltCompactMDB);
  EXPECT_EQ(InodeOf(path), compacted) << "3 days later: not yet";
  kel::SetFixedClock(Day(4));
  Reopen();
  // The whole part of the time is the date. With noon on day 4 as N+4.5, the expression gives
  // N+4-4 = N, while the creation time is N+0.5. The tolerance of one day covers that half day and
  // the shift to local time.
  EXPECT_NEAR(facade.GetDbaCreateTime(), static_cast<double>(static_cast<long>(kel::OleNowLocal())) - 4, 1.0);
  facade.Logout(ltCompactMDB);
  EXPECT_NE(InodeOf(path), compacted) << "4 days later";
  ExpectIntact();

  // 4 alone closes and unloads the engine without compacting.
  const ino_t last = InodeOf(path);
  // 36 days after the last compaction, so one by age would be due; the unchanged inode shows that
  // ltFullClose alone doesn't start it.
  kel::SetFixedClock(Day(40));
  Reopen();
  facade.Logout(ltFullClose);
  EXPECT_EQ(InodeOf(path), last);
  EXPECT_EQ(facade.GetDatabase()->GetEngine(), nullptr);
  // The next operation that needs the database loads the engine again.
  Reopen();
  EXPECT_TRUE(facade.IsOpened());
}

// Runs the compaction once for each case with a hook that makes a chosen step fail. Whatever
// fails, the path must hold a complete database afterwards, either the original or the compacted
// copy.
TEST_F(ManagerExFileTest, AFailureAtAnyStepOfTheCompactionLeavesAGoodDatabase) {
  // `failing` is the step to fail and `restoreFails` makes the rollback fail too. `error` is the
  // number the caller must see, 0 for none, and `compactedInPlace` says whether the path ends up
  // with a new file.
  struct Case {
    CompactStep failing;
    bool restoreFails;
    long error;
    bool compactedInPlace;
  };
  // Only a failure of the compaction itself reaches the caller. When a later step fails, a whole
  // database is still in place, and the logout ends without an error.
  const Case cases[] = {
      {CompactStep::Compact, false, 12000, false},
      {CompactStep::Backup, false, 0, false},
      {CompactStep::Replace, false, 0, false},
      {CompactStep::DropBackup, false, 0, false},  // rolled back to the original
      {CompactStep::DropBackup, true, 0, true},    // the compacted copy stays: whole as well
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.failing));
    // The logout of the previous round closed the database.
    Reopen();
    const ino_t before = InodeOf(path);
    // The hook is asked about each step, and returning false makes that step fail.
    MManagerEx::SetCompactStepHook([&](CompactStep step) {
      if (step == CompactStep::Compact && c.failing == CompactStep::Compact)
        WriteFile(path + ".compress", "half a database");  // what a failing engine leaves
      // Answered ahead of the general rule, so the rollback follows its own flag. In the fourth
      // case DropBackup fails and Restore succeeds, giving the old inode; in the fifth both fail,
      // and the new file stays.
      if (step == CompactStep::Restore) return !c.restoreFails;
      return step != c.failing;
    });
    EXPECT_EQ(DataManErrorOf([&] { facade.Logout(ltCompactMDBObl); }), c.error);
    // The hook holds a reference to the loop's case, so it is removed before the round ends.
    MManagerEx::SetCompactStepHook(nullptr);
    EXPECT_EQ(InodeOf(path) != before, c.compactedInPlace);
    ExpectIntact();
    // When the rollback fails too, the backup may still lie beside the database, so its absence is
    // not demanded.
    if (!c.restoreFails) {
      EXPECT_FALSE(Exists(path + ".compact-old"));
    }
  }
  // A later compaction clears what the last case left and goes through.
  Reopen();
  const ino_t before = InodeOf(path);
  facade.Logout(ltCompactMDBObl);
  EXPECT_NE(InodeOf(path), before);
  EXPECT_FALSE(Exists(path + ".compact-old"));
  ExpectIntact();
}

TEST_F(ManagerExFileTest, CompactionIsRefusedWhileAnotherManagerHasTheFileOpen) {
  MManager other;
  // A second manager in the same process is enough to block the compaction.
  other.Open(CString::FromUtf8(path));
  const ino_t before = InodeOf(path);
  // The flags are combined to show that the refusal doesn't cancel the full close: the error is
  // raised, yet the engine is unloaded.
  EXPECT_EQ(DataManErrorOf([&] { facade.Logout(ltCompactMDBObl | ltFullClose); }), 12000);
  EXPECT_EQ(InodeOf(path), before);
  EXPECT_EQ(facade.GetDatabase()->GetEngine(), nullptr) << "unloaded all the same";
  other.Logout(true);
  ExpectIntact();
}

TEST(ManagerEx, CalcFileMD5) {
  const std::string file = NewTempDir("md5") + "/a.txt";
  WriteFile(file, "some content");
  // The expected digest comes from CMD5 for the same path, so no literal value is needed.
  EXPECT_EQ(MManagerEx::CalcFileMD5(CString::FromUtf8(file)), CMD5::CalcMD5Identity(CString::FromUtf8(file).GetString()));
  // A file that does not exist raises an error; no digest of empty content is returned.
  EXPECT_EQ(DataManErrorOf([&] { MManagerEx::CalcFileMD5(CString::FromUtf8(file + ".none")); }), 12028);
}

// ---------------------------------------------------------------------------
// Moving the data folder.

class ManagerExDataDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldBase = NewTempDir("base-old");
    // Written before ReInitDefKelmirMdb, which works out the default path anew from this setting.
    WriteAppString(u"", u"DefaultDataPath", CString::FromUtf8(oldBase));
    MManager::ReInitDefKelmirMdb();
    facade.OpenDefaultIfNeeded();  // creates the default database
    // Stops here on failure, as the database is used directly below.
    ASSERT_TRUE(facade.IsOpened());
    oldPath = MManager::GetDefKelmirMdb();
    // The setting holds the base folder only; the subfolder and file name are added to it.
    ASSERT_EQ(oldPath, CString::FromUtf8(oldBase + "/My Kelmir/Kelmir.mdb"));
    // A theme to recognise the data by after the move.
    facade.GetDatabase()->GetDatabase()->Execute(u"INSERT INTO Themes (Name, Type) VALUES ('Moved', 33)");
  }
  // The setting and the default path derived from it reach beyond this fixture, so both are put
  // back, the setting first.
  void TearDown() override {
    DeleteAppKey(u"", u"DefaultDataPath");
    MManager::ReInitDefKelmirMdb();
  }

  // The stored setting shows whether a move took effect or was undone.
  CString DataPath() const { return ReadAppString(u"", u"DefaultDataPath", u""); }

  std::string oldBase;
  CString oldPath;
  MManagerEx facade;
};

TEST_F(ManagerExDataDirTest, MovesTheDatabaseWithItsPasswordDigests) {
  // Returns the full data folder with a trailing slash, whereas SetDataDir takes the base folder
  // above it.
  EXPECT_EQ(MManagerEx::GetDataDir(), CString::FromUtf8(oldBase + "/My Kelmir/"));
  // Entries are stored under the database's path, so a move has to carry them over to the new path
  // or they would no longer be found.
  CCredentialStore::Write(oldPath, u"Servers", 1, u"srv", u"me", u"digest");
  const std::string newBase = NewTempDir("base-new") + "/nested";

  // Blanks at both ends and the trailing slash are dropped: "  X/nested/ " is stored as
  // "X/nested". The folder does not exist yet and is made.
  facade.SetDataDir(CString::FromUtf8("  " + newBase + "/ "));
  EXPECT_FALSE(facade.IsOpened()) << "the caller logs in again";
  EXPECT_EQ(DataPath(), CString::FromUtf8(newBase));
  const CString newPath = MManager::GetDefKelmirMdb();
  EXPECT_EQ(newPath, CString::FromUtf8(newBase + "/My Kelmir/Kelmir.mdb"));
  EXPECT_TRUE(Exists(oldBase + "/My Kelmir/Kelmir.mdb")) << "the old file stays";
  EXPECT_EQ(CCredentialStore::Read(newPath, u"Servers", 1, u"srv", u"me"), CString(u"digest"));

  // With theme id 0 and nothing open, Login opens the default database, now the new file. The
  // theme added in SetUp shows that the rows came along.
  facade.Login(0, false);
  EXPECT_EQ(facade.GetDatabase()->GetName(), newPath);
  EXPECT_EQ(facade.GetCurrentTheme()->GetName(), CString(u"Moved"));
}

TEST_F(ManagerExDataDirTest, TheCurrentFolderInAnotherCaseChangesNothing) {
  // Folder names are compared without regard to case and without the trailing slash. If they
  // counted as different, the database would be moved and the facade closed.
  CString same = CString::FromUtf8(oldBase);
  same.MakeUpper();
  facade.SetDataDir(same + u"/");
  EXPECT_TRUE(facade.IsOpened()) << "nothing happened";
  EXPECT_EQ(DataPath(), CString::FromUtf8(oldBase));
}

TEST_F(ManagerExDataDirTest, RefusalsLeaveTheOldFolder) {
  const std::string newBase = NewTempDir("base-refused");
  // Another data manager has the database open: nothing is copied.
  {
    // Lives only in this block, so the refusals that follow have causes of their own.
    MManager other;
    other.Open(oldPath);
    CString text;
    EXPECT_EQ(DataManErrorOf([&] { facade.SetDataDir(CString::FromUtf8(newBase)); }, &text), 12011);
    // This case and the failed copy below share the number 12011; the text tells the user which
    // one it was.
    EXPECT_GE(text.Find(u"in use"), 0) << text;
    EXPECT_EQ(DataPath(), CString::FromUtf8(oldBase));
    EXPECT_FALSE(Exists(newBase + "/My Kelmir/Kelmir.mdb"));
  }
  // The copy fails: the registry value and the default path are back.
  std::filesystem::create_directories(newBase + "/My Kelmir/Kelmir.mdb");
  // A directory with the database's name stands in the way, so the copy fails after the new
  // setting was already written, and the setting has to be rolled back.
  EXPECT_EQ(DataManErrorOf([&] { facade.SetDataDir(CString::FromUtf8(newBase)); }), 12011);
  EXPECT_EQ(DataPath(), CString::FromUtf8(oldBase));
  EXPECT_EQ(MManager::GetDefKelmirMdb(), oldPath);
  // A folder that cannot be made.
  WriteFile(newBase + "/file", "x");
  // A plain file cannot have folders below it, so the path cannot be created.
  EXPECT_EQ(DataManErrorOf([&] { facade.SetDataDir(CString::FromUtf8(newBase + "/file/sub")); }), 12037);
  // Nothing is left after trimming, which is refused with the same number as a folder that cannot
  // be made.
  EXPECT_EQ(DataManErrorOf([&] { facade.SetDataDir(u"  "); }), 12037);
  EXPECT_EQ(DataPath(), CString::FromUtf8(oldBase));
}

TEST_F(ManagerExDataDirTest, WaitsForTheCreationMutex) {
  // Passed between the threads: 0 while the holder starts, 1 once it has the mutex, -1 if it could
  // not get it, and 2 to let it finish.
  std::atomic<int> state{0};
  std::thread holder([&] {
    CMutex mutex(u"KelmirThemesCreating");
    // Held until the thread's function ends, so SetDataDir cannot get the mutex meanwhile.
    CMutexLocker lock(mutex, 1000);
    state = lock.IsLocked() ? 1 : -1;
    while (state == 1) Sleep(10);
  });
  while (state == 0) Sleep(10);
  ASSERT_EQ(state, 1);
  // The wait for the mutex is limited: the call gives up with an error before it has touched the
  // setting or the open database.
  EXPECT_EQ(DataManErrorOf([&] { facade.SetDataDir(CString::FromUtf8(NewTempDir("base-wait"))); }), 12024);
  state = 2;
  holder.join();
  EXPECT_EQ(DataPath(), CString::FromUtf8(oldBase));
  EXPECT_TRUE(facade.IsOpened()) << "nothing was touched";
}

// ---------------------------------------------------------------------------
// Working in themes: a facade logged into the user's theme "Work" with a second
// theme "Source" to import from.

class ManagerExTest : public ArticleTestBase {
 protected:
  // Builds the manager as an MManagerEx, which ex() relies on. The base Open is called by name
  // because the facade's Open would log in, and the themes are only added afterwards. The login
  // into "Work" comes last, once both themes exist.
  void SetUp() override {
    m.path = NewDatabaseFile();
    m.man = std::make_unique<MManagerEx>();
    m->MManager::Open(CString::FromUtf8(m.path));
    theme = AddTheme(u"Work", stGlobal, 0, &me, &group);
    other = AddRole(theme, u"Other", false, group);
    source = AddTheme(u"Source", stGlobal, 0);
    sourceDir = QueryValue(m.Dao(), Fmt(u"SELECT DataDir FROM Themes WHERE ThemeID=%d", static_cast<int>(source)))
                    .Text()
                    .ToUtf8();
    LoginTo(theme);
  }

  // The cast is unchecked and holds only because SetUp created the object as an MManagerEx.
  MManagerEx& ex() const { return static_cast<MManagerEx&>(*m.man); }

  // A stored article of the theme; its id.
  long Make(long themeId, long type, const CString& title) {
    // New articles go into the current theme, so this logs into the wanted one and then back;
    // callers can count on being in `theme` afterwards.
    LoginTo(themeId);
    long id = MakeArticle(type, title).ArtID;
    LoginTo(theme);
    return id;
  }
  long MakeDocument(long themeId, const CString& title, const std::string& file, const std::string& text) {
    LoginTo(themeId);
    // Any theme other than `source` gets the fixture's own data folder.
    const std::string folder = themeId == source ? sourceDir : dataDir;
    WriteFile(folder + "/" + file, text);
    MArticleEx doc = MakeArticle(artDocument, title);
    doc.SetLinkUser(CString::FromUtf8(folder + "/" + file));
    doc.Update2(autNoAutoSharing);
    LoginTo(theme);
    return doc.ArtID;
  }
  // The first article becomes ArtID1, the parent or folder, and the second ArtID2, the child or
  // filed article. Children reads the relation in the same direction.
  void Relate(long a, long b, short type) { MArticleBase::CreateRelation(m.get(), a, b, type, CString()); }
  CString Title(long id) const {
    return QueryValue(m.Dao(), Fmt(u"SELECT ArtTitle FROM Article WHERE ArtID=%d", static_cast<int>(id))).Text();
  }
  // The articles related to the parent by the type, by title.
  std::vector<long> Children(long parent, int type) const {
    // Sorted by title, so tests may index the result: "Attachment" comes before "Remark".
    std::vector<long> ids;
    MRecord rec(m->GetDatabase());
    // A true result means that the record already stands on the first row, hence the loop that
    // reads before it moves.
    if (rec.ExecQuery(Fmt(u"SELECT ArtID2 FROM Relation INNER JOIN Article ON ArtID=ArtID2 WHERE ArtID1=%d AND "
                          u"RelType=%d ORDER BY ArtTitle",
                          static_cast<int>(parent), type)))
      do {
        ids.push_back(rec.GetLong(0));
      } while (rec.MoveNext());
    return ids;
  }
  CString Guid(long articleId) const {
    // The GUID is kept in the article's change record, not in its own row, so an article without
    // such a record fails here.
    MRecord rec(m->GetDatabase());
    EXPECT_TRUE(rec.ExecQuery(Fmt(u"SELECT GUID FROM ModInfo WHERE ModType=1 AND ModEntType=1 AND ModEntID=%d",
                                  static_cast<int>(articleId))));
    return rec.GetGUIDString(u"GUID");
  }

  long source = 0;
  std::string sourceDir;
};

TEST_F(ManagerExTest, ImportsAFolderTreeWithItsArticlesAndDocumentFiles) {
  // The tree to import: Projects holds Plan and Sub; Sub holds Link and Deeper; Deeper holds
  // Notes. Three levels show that the import goes on below the direct subfolders.
  const long folder = Make(source, artFolder, u"Projects");
  const long sub = Make(source, artFolder, u"Sub");
  const long deeper = Make(source, artFolder, u"Deeper");
  const long doc = MakeDocument(source, u"Plan", "plan.txt", "the plan");
  const long url = Make(source, artURL, u"Link");
  const long deepDoc = MakeDocument(source, u"Notes", "notes.txt", "notes");
  // Folders are nested through relParentOf, while articles are filed in them through relReferedBy.
  // The import has to follow both.
  Relate(folder, sub, relParentOf);
  Relate(sub, deeper, relParentOf);
  Relate(folder, doc, relReferedBy);
  Relate(sub, url, relReferedBy);
  Relate(deeper, deepDoc, relReferedBy);
  // The document is changed while logged into the theme it belongs to.
  LoginTo(source);
  MArticleEx withValue(m.get(), doc);
  withValue.PutValue(propNamedProps, u"named");
  withValue.Update2(autNoAutoSharing);
  LoginTo(theme);

  // iatCopyDocs gives documents files of their own; iatCopyOfTitle puts string 2219 in front of
  // the titles.
  MArticleExPtr copy = ex().ImportArticle(folder, iatCopyDocs | iatCopyOfTitle);
  EXPECT_EQ(copy->ArtTheme, theme);
  EXPECT_EQ(copy->ArtType, artFolder);
  EXPECT_EQ(copy->GetTitle(), CString(CStringResource(2219)) + u"Projects");

  const std::vector<long> subs = Children(copy->ArtID, relParentOf);
  ASSERT_EQ(subs.size(), 1u);
  EXPECT_EQ(Title(subs[0]), CString(CStringResource(2219)) + u"Sub") << "the options hold for the whole tree";
  const std::vector<long> filed = Children(copy->ArtID, relReferedBy);
  ASSERT_EQ(filed.size(), 1u);
  const std::vector<long> subFiled = Children(subs[0], relReferedBy);
  ASSERT_EQ(subFiled.size(), 1u);
  EXPECT_EQ(Title(subFiled[0]), CString(CStringResource(2219)) + u"Link");
  const std::vector<long> deepers = Children(subs[0], relParentOf);
  ASSERT_EQ(deepers.size(), 1u);
  ASSERT_EQ(Children(deepers[0], relReferedBy).size(), 1u);
  // Three folders and three articles: Projects, Sub, Deeper, Plan, Link and Notes. Nothing came
  // twice.
  EXPECT_EQ(Count(Fmt(u"SELECT Count(*) FROM Article WHERE ArtTheme=%d", static_cast<int>(theme))), 6);

  // The document copy has a file of its own in this theme's folder, and the values.
  MArticleEx planCopy(m.get(), filed[0]);
  EXPECT_EQ(planCopy.GetValue(propNamedProps), CString(u"named"));
  const CString link = planCopy.GetDocLink();
  // The path is checked by folder only, so the copy is free to have another file name.
  EXPECT_TRUE(kel::IsPathInside(CString::FromUtf8(dataDir), link)) << link;
  EXPECT_EQ(ReadFile(kel::ToPosixPath(link)), "the plan");
  EXPECT_EQ(ReadFile(sourceDir + "/plan.txt"), "the plan") << "the source keeps its file";
  EXPECT_NE(Count(Fmt(u"SELECT Count(*) FROM ModInfo WHERE ModEntType=2 AND ModThemeID=%d", static_cast<int>(theme))),
            0)
      << "the new relations are tracked";
}

TEST_F(ManagerExTest, ImportsAttachmentsCommentsAndMessagesAsComments) {
  const long mail = Make(source, artEmail, u"Mail");
  const long attachment = MakeDocument(source, u"Attachment", "att.txt", "attached");
  const long comment = Make(source, artComment, u"Remark");
  // Attachment and comment hang on the mail by the same relation type; what separates them is the
  // attachment property set below and the article type.
  Relate(mail, attachment, relReferedBy);
  Relate(mail, comment, relReferedBy);
  LoginTo(source);
  MArticleEx att(m.get(), attachment);
  att.PutValue(propAttachment, 1L);
  att.Update2(autNoAutoSharing);
  LoginTo(theme);

  // Without flags: the attachment comes, linked to the same file; the comment does not.
  MArticleExPtr plain = ex().ImportArticle(mail, iatStanard);
  std::vector<long> linked = Children(plain->ArtID, relReferedBy);
  ASSERT_EQ(linked.size(), 1u);
  EXPECT_EQ(Title(linked[0]), CString(u"Attachment"));
  // Without iatCopyDocs the copy keeps the link into the source theme's folder.
  EXPECT_EQ(MArticleEx(m.get(), linked[0]).GetDocLink(), CString::FromUtf8(sourceDir + "/att.txt"));

  // A second import makes another copy of the mail, with its own list of linked articles.
  MArticleExPtr withComments = ex().ImportArticle(mail, iatCopyLinkedComments);
  linked = Children(withComments->ArtID, relReferedBy);
  ASSERT_EQ(linked.size(), 2u);
  EXPECT_EQ(Title(linked[1]), CString(u"Remark"));

  const long message = Make(source, artVOX, u"Hello");
  // A message changes its type on import and arrives as a comment.
  EXPECT_EQ(ex().ImportArticle(message, iatStanard)->ArtType, artComment);
}

// A document whose file may run as a program in its old theme comes in as a plain
// file: the copy is writable and has no execute bit.
TEST_F(ManagerExTest, AnImportedDocumentFileNeverHasAnExecuteBit) {
  const long doc = MakeDocument(source, u"Tool", "tool.sh", "#!/bin/sh\n");
  // Readable and executable for everyone and writable for no one, so a copy that merely took over
  // the mode would fail both checks below.
  ASSERT_EQ(chmod((sourceDir + "/tool.sh").c_str(), 0555), 0);
  MArticleExPtr copy = ex().ImportArticle(doc, iatCopyDocs);
  const std::string link = kel::ToPosixPath(MArticleEx(m.get(), copy->ArtID).GetDocLink());
  ASSERT_EQ(ReadFile(link), "#!/bin/sh\n");
  struct stat st{};
  ASSERT_EQ(stat(link.c_str(), &st), 0);
  // 0111 covers the execute bits of owner, group and others.
  EXPECT_EQ(st.st_mode & 0111, 0u);
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);
  ASSERT_EQ(stat((sourceDir + "/tool.sh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0555u) << "the source keeps its mode";
}

TEST_F(ManagerExTest, AFailedImportLeavesNoHalfArticle) {
  const long doc = MakeDocument(source, u"Gone", "gone.txt", "x");
  // The article still links to the file, so the import starts normally and fails when it comes to
  // copy it.
  std::filesystem::remove(sourceDir + "/gone.txt");
  // Counts taken before the attempt; equal counts afterwards show that every row already written
  // was taken back.
  const long articles = Count(u"SELECT Count(*) FROM Article");
  const long docs = Count(u"SELECT Count(*) FROM DocInfo");
  const long values = Count(u"SELECT Count(*) FROM ArtPropertyValue");
  CString text;
  EXPECT_EQ(DataManErrorOf([&] { ex().ImportArticle(doc, iatCopyDocs); }, &text), 12043);
  EXPECT_GE(text.Find(u"gone.txt"), 0) << text;
  EXPECT_EQ(Count(u"SELECT Count(*) FROM Article"), articles);
  EXPECT_EQ(Count(u"SELECT Count(*) FROM DocInfo"), docs);
  EXPECT_EQ(Count(u"SELECT Count(*) FROM ArtPropertyValue"), values);

  // A document record that cannot be stored (its link is longer than the column)
  // comes after the row, the values and the change record: none of them stays.
  MArticleEx source(m.get(), doc);
  // The local article hides the member of the same name, so the theme id needs `this->`.
  LoginTo(this->source);
  source.PutValue(propNamedProps, u"value");
  source.Update2(autNoAutoSharing);
  LoginTo(theme);
  // Written through SQL, past the article's own setters. The link has 5 + 300 + 4 = 309
  // characters. As iatStanard copies no file, the import gets as far as storing the document
  // record.
  Sql(Fmt(u"UPDATE DocInfo SET DocFileName='/tmp/%s.txt' WHERE ArtID=%d", CString(u'a', 300).GetString(),
          static_cast<int>(doc)));
  // Counted again because the update above added a value of its own.
  const long valuesNow = Count(u"SELECT Count(*) FROM ArtPropertyValue");
  const long records = Count(u"SELECT Count(*) FROM ModInfo");
  EXPECT_EQ(DataManErrorOf([&] { ex().ImportArticle(doc, iatStanard); }), 12051);
  EXPECT_EQ(Count(u"SELECT Count(*) FROM Article"), articles);
  EXPECT_EQ(Count(u"SELECT Count(*) FROM DocInfo"), docs);
  EXPECT_EQ(Count(u"SELECT Count(*) FROM ArtPropertyValue"), valuesNow);
  EXPECT_EQ(Count(u"SELECT Count(*) FROM ModInfo"), records);

  // An id that no article has and the id 0 give the same error.
  EXPECT_EQ(DataManErrorOf([&] { ex().ImportArticle(987654, iatStanard); }), 12010);
  EXPECT_EQ(DataManErrorOf([&] { ex().ImportArticle(0, iatStanard); }), 12010);
  // The article still exists, but there is no longer a theme to import it into, which is a
  // different error.
  m->Logout(false);
  EXPECT_EQ(DataManErrorOf([&] { ex().ImportArticle(doc, iatStanard); }), 12045);
}

TEST_F(ManagerExTest, ReadsArticlesByGuidInAllThemesOneThemeOrTheCurrentOne) {
  const long here = Make(theme, artTask, u"Here");
  const long there = Make(source, artTask, u"There");
  // `scope` is either one of the two codes or the id of the theme to search.
  struct Case {
    long id;
    long scope;
    bool found;
  };
  // The article in the other theme is found over all themes and under its own theme's id, but not
  // within the current theme; the local one is the reverse for `source`.
  const Case cases[] = {{here, ragtOverThemes, true},  {there, ragtOverThemes, true}, {here, ragtWithinTheme, true},
                        {there, ragtWithinTheme, false}, {there, source, true},   {here, source, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " in scope " << c.scope);
    MArticleEx article;
    // Blanks around the GUID are ignored.
    EXPECT_EQ(ex().ReadArtGUID(u" " + Guid(c.id) + u" ", c.scope, article), c.found);
    if (c.found) {
      EXPECT_EQ(article.ArtID, c.id);
      EXPECT_EQ(article.GetPMan(), m.get());
    }
    // The form without an output object returns a pointer, null if nothing is found, and has to
    // agree with the first form.
    EXPECT_EQ(ex().ReadArtGUID(Guid(c.id), c.scope) != 0, c.found);
  }
  // A well-formed GUID that no article has is an ordinary miss, not an error.
  EXPECT_FALSE(ex().ReadArtGUID(u"{00000000-0000-0000-0000-000000000001}", ragtOverThemes) != 0);
}

TEST_F(ManagerExTest, CountersByKindsByCodeAndPerTheme) {
  Make(theme, artTask, u"t1");
  Make(theme, artTask, u"t2");
  Make(theme, artFolder, u"f");
  // Must not show up in the counts of the current theme.
  Make(source, artTask, u"elsewhere");
  EXPECT_EQ(ex().GetItemsCounter(queryTasks), 2) << "the current theme";
  // Kinds are flags and can be combined: two tasks and one folder make 3.
  EXPECT_EQ(ex().GetItemsCounter(queryTasks | queryFolders), 3);

  // Documents on hold in both themes.
  const long a = MakeDocument(theme, u"held", "h1.txt", "1");
  const long b = MakeDocument(source, u"held2", "h2.txt", "2");
  const long c = MakeDocument(source, u"held3", "h3.txt", "3");
  // The share state is set straight in the table, as only the counter is under test.
  Sql(Fmt(u"UPDATE Article SET ArtShareState=-2 WHERE ArtID IN (%d,%d,%d)", static_cast<int>(a), static_cast<int>(b),
          static_cast<int>(c)));
  // For all themes the answer is a text of theme id and count in turn: one article on hold in
  // "Work", then two in "Source".
  EXPECT_EQ(ex().GetItemsCounter(fxttAllThemes, qcdOnHold),
            Fmt(u"%d,1,%d,2", static_cast<int>(theme), static_cast<int>(source)));
  // For a single theme the text is the bare count, without the id.
  EXPECT_EQ(ex().GetItemsCounter(source, qcdOnHold), CString(u"2"));

  // Unread and problem items.
  MArticleEx unread(m.get(), Make(theme, artTask, u"unread"));
  unread.PutValue(propUnread, 1L);
  unread.Update2(autNoAutoSharing);
  EXPECT_EQ(ex().GetItemsCounter(theme, qcdUnread), CString(u"1"));
  Sql(u"UPDATE Article SET ArtShareState=-3 WHERE ArtTitle='t1'");
  // "Source" has no problem items and is left out of the list; it doesn't appear with a count of
  // 0.
  EXPECT_EQ(ex().GetItemsCounter(fxttAllThemes, qcdProblemItems), Fmt(u"%d,1", static_cast<int>(theme)));

  // Neither value is a theme id or the code for all themes, so the scope is refused.
  for (long scope : {0L, -2L})
    EXPECT_EQ(DataManErrorOf([&] { ex().GetItemsCounter(scope, qcdOnHold); }), 12014);
  // Each form counts certain codes only and raises an error for the rest, so an unsupported code
  // is not mistaken for a count of 0.
  EXPECT_EQ(DataManErrorOf([&] { ex().GetItemsCounter(theme, qcdSynchronize); }), 12014);
  EXPECT_EQ(DataManErrorOf([&] { ex().GetItemsCounter(qcdOnHold, queryAll); }), 12014);
  EXPECT_EQ(DataManErrorOf([&] { ex().GetItemsCounter(qcdMasterNeedReleaseMobTheme, queryAll); }), 12014);
}

TEST_F(ManagerExTest, MasterCopiesWaitingForReleaseFollowTheThemeAndItsMobilitySetting) {
  // Published articles of the local master that a role may write.
  MArticleEx mine = MakeArticle(artTask, u"mine", shrPublished);
  MArticleEx shared = MakeArticle(artTask, u"shared", shrPublished);
  Sql(Fmt(u"UPDATE Article SET ArtMasterLocation=1 WHERE ArtTheme=%d", static_cast<int>(theme)));
  Sql(Fmt(u"INSERT INTO Permission (ArtID, RoleID, PermWrite) VALUES (%d, %d, 1)", static_cast<int>(mine.ArtID),
          static_cast<int>(me)));
  Sql(Fmt(u"INSERT INTO Permission (ArtID, RoleID, PermWrite) VALUES (%d, %d, 1)", static_cast<int>(shared.ArtID),
          static_cast<int>(other)));
  // What the on-hold menu lists and releasing releases: the stored query of the theme's
  // kind (49 for a theme of the usual kind, 50 for a mobility theme), which holds what
  // the counter of the button counts.
  auto listed = [&](VyxQueryCode code) {
    // Runs the stored query for the code and collects its article ids, so the list can be compared
    // with what the counter says.
    CVyxQueryData query;
    query.SetCode(code);
    query.SetArtType(queryAll);
    query.SetTheme(theme);
    // A set, because the order of the rows doesn't matter here.
    std::set<long> ids;
    for (MArticleEnumPtr e = MArticleCol(m.get(), &query).GetEnumerator(); e->MoveNext();) ids.insert(e->GetCurrent()->GetID());
    return ids;
  };
  // The article that only the current role may write needs no release in a theme of the usual
  // kind, so 1 of the 2 counts.
  EXPECT_EQ(ex().GetItemsCounter(qcdMasterNeedRelease, queryAll), 1) << "others may write";
  EXPECT_EQ(listed(qcdMasterNeedRelease), std::set<long>{static_cast<long>(shared.ArtID)});
  // Setting 34 turns the theme into a mobility theme, in which the article writable by the current
  // role alone counts too.
  m->PutThemeSetting(34, 1L);
  EXPECT_EQ(ex().GetItemsCounter(qcdMasterNeedRelease, queryAll), 2) << "synchronised for mobility";
  EXPECT_EQ(listed(qcdMasterNeedReleaseMobTheme),
            (std::set<long>{static_cast<long>(mine.ArtID), static_cast<long>(shared.ArtID)}));
  Sql(Fmt(u"UPDATE Themes SET Flags=1 WHERE ThemeID=%d", static_cast<int>(theme)));
  // The flag was changed through SQL, so a new login is needed for the manager to see it.
  LoginTo(theme);
  EXPECT_EQ(ex().GetItemsCounter(qcdMasterNeedRelease, queryAll), 0) << "a suspended theme";
}

TEST_F(ManagerExTest, CollectionsAndEnumeratorsAreBoundToTheFacade) {
  // Objects handed out carry the manager they came from, which they need for reading their rows.
  EXPECT_EQ(ex().GetThemes()->GetPMan(), m.get());
  EXPECT_EQ(ex().GetThemes()->GetEnumerator()->GetCount(), 2);
  EXPECT_EQ(ex().GetRoles()->GetPMan(), m.get());
  EXPECT_EQ(ex().GetServers()->GetPMan(), m.get());
  EXPECT_EQ(ex().GetCategories(ctyDocStates)->GetCatType(), ctyDocStates);
  Make(theme, artTask, u"task");
  Make(theme, artFolder, u"folder");
  MArticleEnumPtr tasks = ex().GetArticles(queryTasks)->GetEnumerator();
  ASSERT_EQ(tasks->GetCount(), 1);
  // Reset puts the enumerator before its first element, so one MoveNext leads to it.
  tasks->Reset();
  tasks->MoveNext();
  EXPECT_EQ(tasks->GetCurrent()->GetTitle(), CString(u"task"));

  // Theme shortcuts filed in a folder name themes; folders referring to them.
  const long folder = Make(theme, artFolder, u"Shortcuts");
  MArticleEx shortcut = MakeArticle(artThemeShortcut, u"To source");
  // The shortcut refers to the theme by name, not by id.
  shortcut.SetArtRef(u"Source");
  shortcut.Update2(autNoAutoSharing);
  Relate(folder, shortcut.ArtID, relReferedBy);
  // Goes from the folder to the themes its shortcuts name; FindPimFolders goes the other way, from
  // a theme name to the folders.
  MThemeEnumPtr named = ex().FindThemesViaShortCut(folder);
  ASSERT_EQ(named->GetCount(), 1);
  named->Reset();
  named->MoveNext();
  EXPECT_EQ(named->GetCurrent()->GetThemeID(), source);
  MArticleEnumPtr folders = ex().FindPimFolders(theme, u"Source");
  ASSERT_EQ(folders->GetCount(), 1);
  // A double quote in the name gives an empty result instead of a broken query.
  EXPECT_EQ(ex().FindPimFolders(theme, u"Sou\"rce")->GetCount(), 0);
  // Without a theme there is no enumerator at all, as opposed to an empty one.
  EXPECT_EQ(ex().FindPimFolders(0, u"Source"), 0);

  // Settings and properties.
  ex().SetDefaultServer(7);
  EXPECT_EQ(ex().GetDefaultServer(), 7);
  Sql(u"INSERT INTO BusyPlan (BPlanOutlookID) VALUES ('x')");
  ex().CleanBusyPlan();
  EXPECT_EQ(Count(u"SELECT Count(*) FROM BusyPlan"), 0);
}

TEST_F(ManagerExTest, StartFolderAndServerAddress) {
  EXPECT_EQ(ex().GetDefaultThemeTop(), 0) << "no start folder yet";
  const long folder = Make(theme, artFolder, u"Start");
  ex().SetDefaultThemeTop(MArticleEx(m.get(), folder));
  // The start folder is kept as its article id in theme setting 24, with 0 as the default if none
  // is set.
  EXPECT_EQ(m->GetThemeSettingL(24, 0), folder);
  MArticleEx top;
  // As with the current theme, one form fills an object and reports success and the other returns
  // a pointer.
  ASSERT_TRUE(ex().GetDefaultThemeTop(top));
  EXPECT_EQ(top.ArtID, folder);
  EXPECT_EQ(top.GetPMan(), m.get());
  EXPECT_EQ(ex().GetDefaultThemeTop()->GetTitle(), CString(u"Start"));

  EXPECT_EQ(ex().GetServer(), CString(u"https://") + SyncEx::GetDefaultServerHost() + u"/kelmir");
}

TEST_F(ManagerExTest, FindRequestsGoToTheFindEngine) {
  // One task in the current theme, one in the other and a comment: the first two test the scope,
  // the third the type condition.
  const long task = Make(theme, artTask, u"Mine");
  const long elsewhere = Make(source, artTask, u"Elsewhere");
  Make(theme, artComment, u"Note");
  const CString xml = u"<KelmirFind><Articles><Type>Task</Type></Articles><Themes/></KelmirFind>";
  // Collects the ids of an untyped enumerator. The cast is unchecked, so it may only be given
  // enumerators of articles.
  const auto ids = [](IEnumerator& e) {
    std::vector<long> found;
    e.Reset();
    while (e.MoveNext()) found.push_back(static_cast<MArticleEx*>(e.GetCurrentPure())->ArtID);
    return found;
  };
  EXPECT_EQ(ids(*ex().FindXMLArtRes(xml)), std::vector<long>{task}) << "the current theme is the scope";
  MArticleEnumExtraDataPtr cursor = ex().FindXMLArtExtraRes(xml);
  ASSERT_NE(cursor->GetRecord(), nullptr) << "the cursor stands on its first row";
  // Read without a MoveNext before it, unlike the plain enumerators; with a single hit the first
  // MoveNext already reports the end.
  EXPECT_EQ(cursor->GetCurrent()->ArtID, task);
  EXPECT_FALSE(cursor->MoveNext());
  // The same request without a limit to the current theme also finds the task in "Source", and
  // still not the comment.
  EXPECT_EQ(ids(*ex().FindXMLThemesArtRes(fxttAllThemes, xml)), (std::vector<long>{task, elsewhere}));
  EXPECT_EQ(ex().FindXMLThemeRes(xml)->GetCount(), 2) << "a themes query sees every theme";
  // Shows which calls depend on the current theme: the first search now fails, while those that
  // are given a theme go on working.
  m->Logout(false);
  EXPECT_EQ(DataManErrorOf([&] { ex().FindXMLArtRes(xml); }), 12045) << "the current theme is the scope";
  EXPECT_EQ(ids(*ex().FindXMLThemesArtRes(source, xml)), std::vector<long>{elsewhere});
  EXPECT_EQ(ex().FindXMLThemesThemeRes(source, xml)->GetCount(), 2);
}

TEST_F(ManagerExTest, CategoryAdministrationOfTheCurrentRole) {
  // The role starts without the right, so the true results below come from the changes made here.
  EXPECT_FALSE(ex().IsCurrRoleCatAdim());
  Sql(Fmt(u"UPDATE Role SET RoleFlags=2 WHERE RoleID=%d", static_cast<int>(me)));
  // Role and theme data are changed through SQL, and a new login makes the manager read them
  // again.
  LoginTo(theme);
  EXPECT_TRUE(ex().IsCurrRoleCatAdim());
  // The role's flags no longer hold the value that granted the right above, so the next true can
  // only come from the theme's type.
  Sql(Fmt(u"UPDATE Role SET RoleFlags=1 WHERE RoleID=%d", static_cast<int>(me)));
  Sql(Fmt(u"UPDATE Themes SET Type=1 WHERE ThemeID=%d", static_cast<int>(theme)));
  LoginTo(theme);
  EXPECT_TRUE(ex().IsCurrRoleCatAdim()) << "a local theme";
  m->Logout(false);
  EXPECT_FALSE(ex().IsCurrRoleCatAdim()) << "no theme";
}

}  // namespace
}  // namespace kel::test
