// Themes: reading and storing, password digests at rest, change marks, last sync
// date, data folders, the full-text indexer, current roles, sharing rights, the
// collection, and deletion with the theme's rows and folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "Zendex/zddll/zddll.h"
#include "kelmirshare/datamanager/CredentialStore.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/MD5.h"
#include "kelmirshare/foundation/Paths.h"
#include "kelmirshare/foundation/StringRes.h"
#include "tests/datamanager/DataManTestUtil.h"
#include "tests/support/TestSupport.h"

namespace kel::test {
namespace {

namespace fs = std::filesystem;
using namespace QelDataMan;

// Builds a statement around one id. The format must hold exactly one %d, and the cast is needed
// because %d takes an int while a long may be wider. Article, category and role ids go through it
// as well as theme ids.
CString ThemeSql(const char16_t* format, long id) {
  CString s;
  s.Format(format, static_cast<int>(id));
  return s;
}

class ThemeTest : public ::testing::Test {
 protected:
  // Each test gets a fixture of its own, so each starts with a manager it opened itself.
  void SetUp() override { m = OpenManager(); }
  // A stored theme with the given name; its folder (when given) is created.
  long NewTheme(const CString& name, const CString& dataDir = u".\\") {
    // The row and its id come from Update: before it a new theme has id 0, so the id can be read
    // only afterwards.
    MTheme t(m.get());
    t.SetName(name);
    t.SetDataDir(dataDir);
    t.Update();
    return t.GetThemeID();
  }
  // Writes the role by plain SQL, past any MTheme object, so a theme that has already looked up
  // its current roles doesn't learn of the new one. The id returned is the highest in the table,
  // which is the new row as long as ids grow.
  long AddRole(long theme, bool yours, short personal, long parent = 0) {
    CString sql;
    sql.Format(u"INSERT INTO Role (RoleTheme, RoleName, IsYours, IsPersonal, RoleParent) VALUES (%d, 'r', %d, %d, %d)",
               static_cast<int>(theme), yours ? 1 : 0, personal, static_cast<int>(parent));
    m.Dao().Execute(sql);
    return QueryValue(m.Dao(), u"SELECT Max(RoleID) FROM Role").Long();
  }
  Manager m;
};

TEST_F(ThemeTest, ReadsAndStoresRows) {
  MTheme theme(m.get());
  theme.SetName(u"kept");
  // Ids of 0 and below are refused without touching the object, which is why the name set before
  // is still there afterwards.
  EXPECT_FALSE(theme.Read(0));
  EXPECT_FALSE(theme.Read(-1));
  EXPECT_EQ(theme.GetName(), CString(u"kept"));
  EXPECT_FALSE(theme.Read(77));
  EXPECT_EQ(theme.GetThemeID(), 0);

  MTheme fresh(m.get());
  EXPECT_EQ(fresh.GetType(), stLocal | stNoSyncID) << "a new row";
  fresh.SetName(u"Work");
  fresh.SetTitle(u"Work things");
  fresh.SetFavorite(true);
  fresh.AddFlags(gfInherit);
  fresh.Update();
  ASSERT_GT(fresh.GetThemeID(), 0);
  MTheme back(m.get());
  ASSERT_TRUE(back.Read(fresh.GetThemeID()));
  EXPECT_EQ(back.GetTitle(), CString(u"Work things"));
  EXPECT_TRUE(back.IsFavorite());
  EXPECT_TRUE(back.IsInheritFlag());
  EXPECT_FALSE(back.IsDoSync());
  // An empty title is stored as NULL, not as an empty string, so a query for missing titles has to
  // test for NULL.
  back.SetTitle(u"");
  back.Update();
  EXPECT_TRUE(QueryValue(m.Dao(), ThemeSql(u"SELECT Title FROM Themes WHERE ThemeID=%d", back.GetThemeID())).IsNull());

  // Short columns read true only when they hold exactly 1.
  m.Dao().Execute(ThemeSql(u"UPDATE Themes SET DoSync=2, IsFavorite=2 WHERE ThemeID=%d", back.GetThemeID()));
  // The statement above bypassed the object, so the row has to be read again before its getters
  // show the new values.
  back.Read(back.GetThemeID());
  EXPECT_FALSE(back.IsDoSync());
  EXPECT_FALSE(back.IsFavorite());

  back.CreateInstGUID();
  EXPECT_FALSE(back.IsNullInstGUID());
  // 38 characters are the 36 of a GUID with its hyphens plus the two braces.
  EXPECT_EQ(back.GetInstGUIDStr().GetLength(), 38);
  // Gives MakeLocal something to undo: sync on, a global type, an instance GUID, and the gfInherit
  // flag still set from the stored row. Afterwards the type is exactly stLocal, without the
  // stNoSyncID that a new theme carries.
  back.SetDoSync(true);
  back.SetType(stGlobal);
  back.MakeLocal();
  EXPECT_TRUE(back.IsNullInstGUID());
  EXPECT_EQ(back.GetType(), stLocal);
  EXPECT_FALSE(back.IsDoSync());
  EXPECT_EQ(back.GetFlags(), 0);
}

TEST_F(ThemeTest, PasswordDigestsLiveOnlyInTheUsersCredentialFile) {
  // the credential file is the user's: earlier cases of this program may have left
  // entries of their own in it
  const auto oldEntries = [] {
    const std::string text = ReadFile(CCredentialStore::FilePath());
    size_t n = 0;
    // Counts digests, not matches: the digest used below is 32 characters of repeated "old", so
    // the search word occurs in it several times. Stepping 32 on from a hit passes the whole
    // digest and counts it once.
    for (size_t pos = 0; (pos = text.find("oldoldold", pos)) != std::string::npos; pos += 32) ++n;
    return n;
  };
  // The file may not exist until a first digest is written; that counts as no entries.
  const size_t entriesBefore = std::filesystem::exists(CCredentialStore::FilePath()) ? oldEntries() : 0;
  MTheme theme(m.get());
  theme.SetName(u"Shared");
  theme.SetServer(u"srv.example");
  theme.SetLoginPass(u"Someone", u"abc");
  // The login is lowered when it is set ("Someone" becomes "someone"), while the password is kept
  // as its digest and not as the text given.
  EXPECT_EQ(theme.GetUserID(), CString(u"someone"));
  EXPECT_EQ(theme.GetPassword(), PasswordToString(u"abc"));
  theme.Update();
  const long id = theme.GetThemeID();
  EXPECT_TRUE(QueryValue(m.Dao(), ThemeSql(u"SELECT Password FROM Themes WHERE ThemeID=%d", id)).IsNull())
      << "no digest in the database";

  std::string file = CCredentialStore::FilePath();
  struct stat st{};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // Read and write for the owner and nothing for group or others; the mask drops the file type
  // bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(ReadFile(file).find(PasswordToString(u"abc").ToUtf8()), std::string::npos);

  MThemeEx back(m.get());
  ASSERT_TRUE(back.Read(id));
  EXPECT_EQ(back.GetPassword(), PasswordToString(u"abc"));
  MThemeEnum all(m.get());
  m->EnumThemes(all);
  // The enumerator starts before its first theme, so MoveNext has to come before GetCurrent.
  ASSERT_TRUE(all.MoveNext());
  EXPECT_EQ(all.GetCurrent()->GetPassword(), PasswordToString(u"abc")) << "listed themes have their digest";

  // A digest belongs to its account: another login on the row reads none.
  m.Dao().Execute(ThemeSql(u"UPDATE Themes SET UserID='other' WHERE ThemeID=%d", id));
  // The row still has its id and server, but the stored entry was made for "someone". The account
  // is part of the match, so the result is an empty digest and not an error.
  back.Read(id);
  EXPECT_TRUE(back.GetPassword().IsEmpty());

  // An old file's digest in the column is taken over and moved out of the database.
  m.Dao().Execute(ThemeSql(u"UPDATE Themes SET UserID='someone', Password='oldoldoldoldoldoldoldoldoldoldol' WHERE ThemeID=%d", id));
  // The login is back to "someone" and the column now holds a digest, and it is the column's value
  // that the read returns, not the one for "abc" stored earlier. After Update the column is NULL,
  // and a second object still reads the same digest, so it must have come from the credential
  // file.
  back.Read(id);
  EXPECT_EQ(back.GetPassword(), CString(u"oldoldoldoldoldoldoldoldoldoldol"));
  back.Update();
  EXPECT_TRUE(QueryValue(m.Dao(), ThemeSql(u"SELECT Password FROM Themes WHERE ThemeID=%d", id)).IsNull());
  MThemeEx again(m.get());
  again.Read(id);
  EXPECT_EQ(again.GetPassword(), CString(u"oldoldoldoldoldoldoldoldoldoldol"));

  // The 0 leaves the data folder alone; the credential entry is removed whatever becomes of the
  // folder.
  MThemeCol(m.get()).Remove(id, 0);
  EXPECT_EQ(oldEntries(), entriesBefore) << "the entry goes with the theme";
}

TEST_F(ThemeTest, ChangeMarksAndTheLastSyncDateAreWrittenAlone) {
  long id = NewTheme(u"Marks");
  MTheme theme(m.get());
  theme.Read(id);
  theme.SetTitle(u"not stored");
  // The two marks are separate bits that together make the 5 expected below. StoreDirty writes the
  // marks by themselves, so the title changed just before stays in memory and the column stays
  // NULL.
  theme.MarkDirty(tdySyncNeed | tdyOnHold);
  theme.StoreDirty();
  EXPECT_EQ(QueryValue(m.Dao(), ThemeSql(u"SELECT Dirty FROM Themes WHERE ThemeID=%d", id)).Long(), 5);
  EXPECT_TRUE(QueryValue(m.Dao(), ThemeSql(u"SELECT Title FROM Themes WHERE ThemeID=%d", id)).IsNull());

  MTheme none(m.get());
  // A theme that was never stored has no row to take the date, and this is reported as error 12009
  // instead of being passed over.
  EXPECT_EQ(DataManErrorOf([&] { none.SetLastSyncDate(40000.0); }), 12009);
  // The date is stored as a value: no locale's text form can change it.
  ScopedTimeZone zone("Europe/Berlin");
  // Many decimals on purpose: rounding on the way into or out of the database would show.
  const double when = 41234.5678901;
  theme.SetLastSyncDate(when);
  EXPECT_EQ(theme.GetLastSyncDate(), when);
  EXPECT_DOUBLE_EQ(QueryValue(m.Dao(), ThemeSql(u"SELECT LastSync FROM Themes WHERE ThemeID=%d", id)).Double(), when);
  // Update stores the title this time, so the check after it covers a real write of the row and
  // not an Update with nothing to do.
  theme.SetTitle(u"stored");
  theme.Update();
  EXPECT_DOUBLE_EQ(QueryValue(m.Dao(), ThemeSql(u"SELECT LastSync FROM Themes WHERE ThemeID=%d", id)).Double(), when)
      << "Update leaves LastSync alone";
}

TEST_F(ThemeTest, DataFoldersAndTheIndexer) {
  MTheme theme(m.get());
  // ".\" stands for the folder of the database file, so such a theme moves along with its
  // database.
  theme.SetDataDir(u".\\");
  CString dbFolder = CFile(m->GetDatabase()->GetName()).GetFullPath();
  EXPECT_EQ(theme.GetDataDir(), dbFolder);
  theme.SetDataDir(u"/some/where");
  // The getter adds a closing backslash even to a path written with slashes, and the system folder
  // is that result plus "System\". Code that appends a file name can rely on the separator being
  // there.
  EXPECT_EQ(theme.GetDataDir(), CString(u"/some/where\\"));
  EXPECT_EQ(theme.GetThemeSysDir(), CString(u"/some/where\\System\\"));
  theme.SetDataDir(u"");
  // Goes through a const reference to the base class. With no folder set the result is the bare
  // separator, not an empty string, so testing it for emptiness would not detect a missing folder.
  EXPECT_EQ(static_cast<const MThemeBinder&>(theme).GetDataDir(), CString(u"\\"));

  // The indexer keeps the theme's full-text index in its system folder.
  std::string folder = NewTempDir("zd");
  // The system folder is made first because this theme is not stored and its data folder is a bare
  // temporary one.
  fs::create_directories(folder + "/System");
  theme.SetDataDir(CString::FromUtf8(folder));
  ZendexIndex* index = theme.GetZDIndexer();
  ASSERT_NE(index, nullptr);
  // The second call must return the same pointer, so callers share one open index and none of them
  // may delete it.
  EXPECT_EQ(theme.GetZDIndexer(), index) << "opened once";
  index->Index(DOCTYPE_TEXTSTRING, SEARCHTYPE_BOTH, u"42", u"quarterly gooseberry report");
  // The query below is a separate object that opens the same folder by its path. Closing the index
  // first means the query depends on what was written to disk and not on the indexer's memory.
  theme.CloseZDIndexer();
  ZendexQuery query(theme.GetThemeSysDir().GetString(), MakeDataPath().GetString());
  ASSERT_TRUE(query.Find(u"gooseberry", SEARCHTYPE_EXACT));
  EXPECT_EQ(CString(query.GetDocID(0)), CString(u"42"));

  // The copy is made after the index was closed, and what is compared is the folder setting.
  MTheme copy(theme);
  EXPECT_EQ(copy.GetDataDir(), theme.GetDataDir());
}

TEST_F(ThemeTest, CurrentRolesFollowTheRolesOfTheTheme) {
  MTheme none(m.get());
  EXPECT_EQ(none.GetCurrentRoleID(), ROLE_UNKNOWN) << "a theme without id";
  // The two getters have different values for "none": ROLE_UNKNOWN for the current role, 0 for the
  // theme role. A caller can't test both in the same way.
  EXPECT_EQ(none.GetCurrentThemeRoleID(), 0);

  long id = NewTheme(u"Roles");
  MTheme theme(m.get());
  theme.Read(id);
  // This call also fills the cache with "no role", which the check after the inserts depends on.
  EXPECT_EQ(theme.GetCurrentRoleID(), ROLE_UNKNOWN) << "no role of the user";
  // Three roles: an own group without a parent, an own personal role below that group, and a
  // personal role of somebody else. The last must not be picked although it is personal and has
  // the highest id.
  long group = AddRole(id, true, 0);
  long top = group;
  long personal = AddRole(id, true, rlpPersonal, group);
  AddRole(id, false, rlpPersonal);
  EXPECT_EQ(theme.GetCurrentRoleID(), ROLE_UNKNOWN) << "cached until cleaned";
  // Code that changes roles outside the theme object has to call this, or the theme goes on
  // answering with the role it looked up before.
  theme.CleanCurrentRoles();
  EXPECT_EQ(theme.GetCurrentRoleID(), personal) << "a personal own role comes first";
  // The personal role is the current one, and the group above it is the theme role.
  EXPECT_EQ(theme.GetCurrentThemeRoleID(), top);

  // Sharing needs a personal role, and for a local theme it is never possible.
  EXPECT_FALSE(theme.IsPossibleShare());
  theme.SetType(stGlobal | stIsRoleAdmin);
  EXPECT_TRUE(theme.IsPossibleShare());
  EXPECT_TRUE(theme.IsPossibleShareFolder());
  // Without the stIsRoleAdmin bit, the flag set on the next line is enough to refuse sharing of
  // folders.
  theme.SetType(stGlobal);
  theme.SetFlags(gfThemeMapEditedOnlyAdm);
  EXPECT_FALSE(theme.IsPossibleShareFolder());
  // The flag is still set here; the admin bit is what lets folder sharing through again, while
  // stLocal rules out sharing the theme.
  theme.SetType(stLocal | stIsRoleAdmin);
  EXPECT_FALSE(theme.IsPossibleShare());
  EXPECT_TRUE(theme.IsPossibleShareFolder()) << "folders do not look at stLocal";

  // These values are static and kept by theme id, without a theme object. Another id doesn't see
  // them and gets the default passed in.
  MTheme::PutGroupString(id, u"LastBackup", u"2024-01-02");
  EXPECT_EQ(MTheme::GetGroupString(id, u"LastBackup"), CString(u"2024-01-02"));
  EXPECT_EQ(MTheme::GetGroupString(id + 1, u"LastBackup", u"none"), CString(u"none"));
}

TEST_F(ThemeTest, DeletingRemovesTheRowsOfTheThemeOnly) {
  long gone = NewTheme(u"Gone"), kept = NewTheme(u"Kept");
  // Both themes get the same set of rows, so a delete that lacks its theme condition shows up as a
  // count that fell too far.
  for (long theme : {gone, kept}) {
    m.Dao().Execute(ThemeSql(u"INSERT INTO Article (ArtTheme, ArtTitle) VALUES (%d, 'a')", theme));
    // Rows such as Permission and DocInfo carry no theme id and belong to the theme through its
    // article, so the article's id is needed for them. It is taken right after the insert, while
    // it is still the highest.
    long art = QueryValue(m.Dao(), u"SELECT Max(ArtID) FROM Article").Long();
    long role = AddRole(theme, true, 1);
    m.Dao().Execute(ThemeSql(u"INSERT INTO Category (CatTheme, CatName) VALUES (%d, 'c')", theme));
    long cat = QueryValue(m.Dao(), u"SELECT Max(CatID) FROM Category").Long();
    // CatAssign gets two rows per theme, one tied by its article and one by its category with an
    // article number from elsewhere. Deletion has to follow both ways to remove them.
    for (const CString& sql :
         {ThemeSql(u"INSERT INTO ModInfo (ModThemeID, ModType, ModEntID, ModEntType) VALUES (%d, 1, 1, 1)", theme),
          ThemeSql(u"INSERT INTO Permission (ArtID, RoleID) VALUES (%d, 1)", art),
          ThemeSql(u"INSERT INTO Relation (ArtID1, ArtID2, RelType) VALUES (%d, 1, 2)", art),
          ThemeSql(u"INSERT INTO CatAssign (ArtID, CatID) VALUES (%d, 1)", art),
          ThemeSql(u"INSERT INTO CatAssign (ArtID, CatID) VALUES (99999, %d)", cat),
          ThemeSql(u"INSERT INTO ArtPropertyValue (ArtID, PropID, PropValueL) VALUES (%d, 5, 1)", art),
          ThemeSql(u"INSERT INTO DocInfo (ArtID, DocFileName) VALUES (%d, 'x')", art),
          ThemeSql(u"INSERT INTO GroupRole ([Group], Member) VALUES (%d, 1)", role),
          ThemeSql(u"INSERT INTO Setting (Theme, SetKey, SetData) VALUES (%d, 36, '7')", theme)})
      m.Dao().Execute(sql);
  }
  const char16_t* tables[] = {u"ModInfo", u"Permission", u"Relation", u"CatAssign", u"Category", u"ArtPropertyValue",
                              u"DocInfo", u"Article", u"GroupRole", u"Setting", u"Themes"};
  std::map<std::u16string, long> before;
  // Totals of whole tables are compared before and after, so rows that were already there don't
  // matter.
  for (const char16_t* t : tables) before[t] = QueryValue(m.Dao(), CString(u"SELECT Count(*) FROM ") + t).Long();
  long rolesBefore = QueryValue(m.Dao(), u"SELECT Count(*) FROM Role").Long();

  MThemeCol themes(m.get());
  // Logs in to the theme about to be removed, to cover the case where the manager's current theme
  // disappears.
  m->Login(gone, false);
  themes.Remove(gone, 0);
  EXPECT_FALSE(m->IsLoggedToTheme()) << "removing the current theme logs out";
  for (const char16_t* t : tables) {
    long after = QueryValue(m.Dao(), CString(u"SELECT Count(*) FROM ") + t).Long();
    // One row per table goes with the theme, two in CatAssign: a count of 4 there has to become 2.
    long expected = before[t] - (std::u16string(t) == u"CatAssign" ? 2 : 1);
    EXPECT_EQ(after, expected) << CString(t);
  }
  EXPECT_EQ(QueryValue(m.Dao(), u"SELECT Count(*) FROM Role").Long(), rolesBefore - 1);
  // The total alone would also fit if the wrong role had gone; this shows that the kept theme
  // still has its own.
  EXPECT_EQ(QueryValue(m.Dao(), ThemeSql(u"SELECT Count(*) FROM Role WHERE RoleTheme=%d", kept)).Long(), 1);
  // Removing a theme that no longer exists is an error, with the same code as setting the sync
  // date on a theme without a row.
  EXPECT_EQ(DataManErrorOf([&] { themes.Remove(gone, 0); }), 12009);
}

TEST_F(ThemeTest, OnlyAThemesOwnFolderBelowMyKelmirIsDeletedWithIt) {
  CString myKelmir = MakeMyKelmirPath();
  std::string own = ToPosixPath(kel::AppendPath(myKelmir, u"Own"));
  // The folder gets a subfolder and a file, so its removal has to work on a folder that isn't
  // empty.
  fs::create_directories(own + "/System");
  WriteFile(own + "/doc.txt", "x");
  std::string outside = NewTempDir("outside");
  std::string dbFolder = fs::path(m.path).parent_path().string();

  // dataDir is what the theme stores, folder is the directory looked at on disk, and removed says
  // whether that directory should be gone afterwards.
  struct Case {
    CString dataDir;
    short deleteFolder;
    std::string folder;
    bool removed;
  };
  // The order matters: the second row deletes Own, so the last row starts without it. That last
  // path begins with My Kelmir as text, but its two ".." steps lead to a neighbour of it, so a
  // plain comparison of prefixes would take it for a folder below.
  const Case cases[] = {
      {CString::FromUtf8(own), 0, own, false},               // not asked
      {CString::FromUtf8(own) + u"\\", 1, own, true},        // its folder below My Kelmir
      {u".\\", 1, dbFolder, false},                          // the database's folder
      {CString::FromUtf8(outside), 1, outside, false},       // outside My Kelmir
      {myKelmir, 1, ToPosixPath(myKelmir), false},           // My Kelmir itself
      {kel::AppendPath(myKelmir, u"Own\\..\\..\\x"), 1, own, false},
  };
  for (const Case& c : cases) {
    // Noted before the removal, so a folder that an earlier row deleted is expected to stay absent
    // and not to come back.
    bool existed = fs::exists(c.folder);
    long id = NewTheme(u"F", c.dataDir);
    MThemeCol(m.get()).Remove(id, c.deleteFolder);
    EXPECT_EQ(fs::exists(c.folder), existed && !c.removed) << c.dataDir;
  }
  EXPECT_TRUE(fs::exists(m.path)) << "the database stays";
}

TEST_F(ThemeTest, TheCollectionFindsThemesByNameAndGuid) {
  // Quotes of both kinds and an asterisk have a meaning in SQL text or in search patterns; here
  // they must count as plain characters of the name.
  long quoted = NewTheme(u"Bob's \"best\" * theme"), plain = NewTheme(u"Plain");
  MThemeCol themes(m.get());
  MThemeEnum found(nullptr);
  // This form fills an enumerator that the caller made, even one made without a manager; the form
  // with two arguments returns a new one.
  themes.Find(u"Bob's \"best\" * theme", fndName, found);
  ASSERT_EQ(found.GetCount(), 1);
  EXPECT_TRUE(found.IsIDWithin(quoted));
  EXPECT_EQ(themes.Find(u"Bob's", fndName)->GetCount(), 0) << "the name exactly";
  EXPECT_EQ(themes.Find(u"plain", fndName)->GetCount(), 1) << "names compare without case";

  // The GUID searched for is that of the theme's "created" record in ModInfo, not its instance
  // GUID, so that record has to exist before the search.
  UpdateModInfo(m.get(), plain, plain, entTheme, mdArticle, modifyCreated);
  MModInfo info(m.get());
  ASSERT_TRUE(info.Read(plain, entTheme, modifyCreated, false));
  CString guid = info.GetGUIDStr();
  // The same GUID in three spellings: in braces, as the 36 characters between them, and in lower
  // case. The last works on a copy because MakeLower changes the string it is called on.
  for (const CString& text : {guid, guid.Mid(1, 36), CString(guid).MakeLower()}) {
    MThemeEnumPtr byGuid = themes.Find(text, fndGUID);
    ASSERT_EQ(byGuid->GetCount(), 1) << text;
    EXPECT_TRUE(byGuid->IsIDWithin(plain));
  }
  // Text that isn't a GUID gives an empty list, not an error and not every theme.
  EXPECT_EQ(themes.Find(u"{not-a-guid}' OR 1=1 --", fndGUID)->GetCount(), 0);
  EXPECT_EQ(themes.Find(u"Plain", 3)->GetCount(), 0) << "another find type lists nothing";

  EXPECT_EQ(themes.GetEnumerator()->GetCount(), 2);
  EXPECT_TRUE(themes.Read(77) == 0) << "a missing theme gives an empty holder";
  MThemeExPtr read = themes.Read(plain);
  EXPECT_EQ(read->GetName(), CString(u"Plain"));
  // New stores nothing: the object is tied to the manager but has id 0 until Update is called on
  // it.
  MThemeExPtr made = themes.New();
  EXPECT_EQ(made->GetThemeID(), 0);
  EXPECT_EQ(made->GetPMan(), m.get());
}

}  // namespace
}  // namespace kel::test

namespace kel::test {
namespace {

TEST(CredentialStore, EntriesAreKeyedByDatabaseTableAndRowAndFollowAMovedDatabase) {
  using QelDataMan::CCredentialStore;
  std::string folder = NewTempDir("cred");
  // A tab, a percent sign and a line break in the path check that the key survives characters
  // which a text file could also use to separate or escape its fields.
  CString db = CString::FromUtf8(folder + "/odd\t%name\n/Kelmir.mdb");
  CString moved = CString::FromUtf8(folder + "/moved/Kelmir.mdb");
  // Both entries have row id 1, server and user in common and differ in the table, so a key
  // without the table would let the second overwrite the first.
  CCredentialStore::Write(db, u"Themes", 1, u"srv", u"me", u"aaaabbbbccccddddeeeeffffgggghhhh");
  CCredentialStore::Write(db, u"Servers", 1, u"srv", u"me", u"ppppppppppppppppppppppppppppppp1");
  EXPECT_EQ(CCredentialStore::Read(db, u"Themes", 1, u"srv", u"me"), CString(u"aaaabbbbccccddddeeeeffffgggghhhh"));
  EXPECT_EQ(CCredentialStore::Read(db, u"Servers", 1, u"srv", u"me"), CString(u"ppppppppppppppppppppppppppppppp1"));
  EXPECT_TRUE(CCredentialStore::Read(db, u"Themes", 2, u"srv", u"me").IsEmpty());
  EXPECT_TRUE(CCredentialStore::Read(db, u"Themes", 1, u"other", u"me").IsEmpty());
  // No database file exists at either path: the name is just a key here, and the move gives the
  // entries a new one. The old key must find nothing afterwards.
  CCredentialStore::MoveDatabase(db, moved);
  EXPECT_TRUE(CCredentialStore::Read(db, u"Themes", 1, u"srv", u"me").IsEmpty());
  EXPECT_FALSE(CCredentialStore::Read(moved, u"Themes", 1, u"srv", u"me").IsEmpty());
  // Takes no server or user, so the row's entry goes whatever account it was for. The Servers
  // entry with the same row id stays, which also shows that the move carried over both tables.
  CCredentialStore::Remove(moved, u"Themes", 1);
  EXPECT_TRUE(CCredentialStore::Read(moved, u"Themes", 1, u"srv", u"me").IsEmpty());
  EXPECT_FALSE(CCredentialStore::Read(moved, u"Servers", 1, u"srv", u"me").IsEmpty());
}

}  // namespace
}  // namespace kel::test
