// The extended theme: a new theme with its data folder, role, map, query folders,
// relations and settings (and nothing of it after a failure); making local, moving
// the data folder and deleting; group flags, server identity and the server
// operations this build refuses; roles and tracking; the special article; cleaning;
// discussion topics; the Outlook link check; the one-theme backup. Also the query
// documents of the special views and the completion of server addresses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "Zendex/zddll/zddll.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/CredentialStore.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/Server.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/find/SpecialViews.h"
#include "kelmirshare/find/StoredQuery.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/MD5.h"
#include "kelmirshare/foundation/Paths.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/sync/SyncEx.h"
#include "platform/time/Clock.h"
#include "tests/datamanager/ArticleTestUtil.h"
#include "tests/datamanager/DataManTestUtil.h"
#include "tests/support/TestSupport.h"

namespace kel::test {
namespace {

namespace fs = std::filesystem;
using namespace QelDataMan;

// 2026-03-10 10:00:00 UTC.
constexpr int64_t kPinnedNow = 1773136800LL * 1000000;

// The type elements as the query builder writes them for a theme whose options were not changed.
// The documents are compared as whole strings, so the order here has to match the builder's.
const char16_t kAllTypes[] =
    u"<Type>Comment</Type><Type>Folder</Type><Type>Document</Type><Type>Task</Type><Type>Event</Type>"
    u"<Type>Contact</Type><Type>Url</Type><Type>EMail</Type><Type>Vox</Type><Type>Member</Type>"
    u"<Type>BusProc</Type><Type>Ticket</Type>";

// Theme folders are kept with backslashes and a trailing one, so they are converted before
// std::filesystem or a stream sees them.
std::string ThemeExPosix(const CString& path) { return kel::ToPosixPath(path); }

// The helpers below write rows by plain SQL, past the theme and article classes. That lets a test
// set up states such as foreign creators or old marks, but such rows bring no tracking record or
// properties with them.
class ThemeExTest : public ::testing::Test {
 protected:
  // Runs before each test, so each works on a database file of its own. The data manager is open
  // but not yet in a theme; Create or an explicit Login changes that.
  void SetUp() override {
    path = NewDatabaseFile("themex");
    man = std::make_unique<MManagerEx>();
    man->Open(CString::FromUtf8(path));
  }

  dao::Database& Dao() const { return *man->GetDatabase()->GetDatabase(); }
  long Long(const CString& sql) const { return QueryValue(Dao(), sql).Long(); }
  CString Text(const CString& sql) const { return QueryValue(Dao(), sql).ToText(); }
  void Sql(const CString& sql) const { Dao().Execute(sql); }

  // A new theme made by the extended theme (the data manager is then in it).
  long Create(const CString& name) {
    // Update on a theme without an ID creates it, and the ID can be read from the object
    // afterwards.
    MThemeEx theme(man.get());
    theme.SetName(name);
    theme.Update();
    return theme.GetThemeID();
  }
  // Returns a separate copy read from the row. EXPECT_TRUE is used because the ASSERT macros work
  // only in functions that return void.
  MThemeEx Read(long id) const {
    MThemeEx theme(man.get());
    EXPECT_TRUE(theme.Read(id));
    return theme;
  }
  // The highest ArtID is taken as the new article's, which holds as long as new rows get rising
  // IDs and nothing else inserts in between.
  long AddArticle(long themeId, long type, long hidden = 0) const {
    Sql(Fmt(u"INSERT INTO Article (ArtTheme, ArtType, ArtTitle, ArtHidden, ArtShareState, ArtShareType) "
            u"VALUES (%d, %d, 'a', %d, 0, 0)",
            static_cast<int>(themeId), static_cast<int>(type), static_cast<int>(hidden)));
    return Long(u"SELECT Max(ArtID) FROM Article");
  }
  // Inserts a row and does not look for an existing one, so it suits a property that the article
  // does not have yet.
  void Prop(long article, long prop, long value) const {
    Sql(Fmt(u"INSERT INTO ArtPropertyValue (ArtID, PropID, PropValueL) VALUES (%d, %d, %d)",
            static_cast<int>(article), static_cast<int>(prop), static_cast<int>(value)));
  }
  // Counts rows instead of reading the value, so that a property stored as 0 can be told from one
  // that is absent.
  bool HasProp(long article, long prop) const {
    return Long(Fmt(u"SELECT Count(*) FROM ArtPropertyValue WHERE ArtID=%d AND PropID=%d", static_cast<int>(article),
                    static_cast<int>(prop))) > 0;
  }
  long PropL(long article, long prop) const {
    return Long(Fmt(u"SELECT PropValueL FROM ArtPropertyValue WHERE ArtID=%d AND PropID=%d",
                    static_cast<int>(article), static_cast<int>(prop)));
  }
  // The default type places the child under its parent. The discussion test passes 1 for an answer
  // to a comment.
  void Relate(long parent, long child, int type = 2) const {
    Sql(Fmt(u"INSERT INTO Relation (ArtID1, ArtID2, RelType) VALUES (%d, %d, %d)", static_cast<int>(parent),
            static_cast<int>(child), type));
  }
  // The tracking record of an article with its creator.
  void Track(long themeId, long article, long creator) const {
    // The creator matters for the expiry cleaning, which hides the user's own articles and leaves
    // another role's alone.
    Sql(Fmt(u"INSERT INTO ModInfo (ModThemeID, ModType, ModEntID, ModEntType, ModCreator, ModDirty) "
            u"VALUES (%d, 1, %d, 1, %d, 0)",
            static_cast<int>(themeId), static_cast<int>(article), static_cast<int>(creator)));
  }

  std::string path;
  std::unique_ptr<MManagerEx> man;
};

// ---------------------------------------------------------------------------
// A new theme.

TEST_F(ThemeExTest, ANewThemeEndsWithItsRoleMapQueryFoldersRelationsAndSettings) {
  // The query folder for new or modified articles contains a date reckoned from the present. With
  // the clock pinned, the document made again further down has the same date, even if the test
  // runs across midnight.
  ScopedFixedClock clock(kPinnedNow);
  const long id = Create(u"Alpha");
  ASSERT_GT(id, 0);
  EXPECT_TRUE(man->IsLoggedToTheme());
  EXPECT_EQ(man->GetCurrentThemeID(), id) << "the data manager works in the new theme";

  MThemeEx theme = Read(id);
  // The cast picks the binder's GetDataDir, which gives the folder as the row has it. MThemeEx has
  // its own GetDataDir that resolves it: in the backup test the first gives ".\" and the second a
  // full path.
  const CString dir = static_cast<const MThemeBinder&>(theme).GetDataDir();
  EXPECT_EQ(dir, MakeMyKelmirPath(u"Alpha") + u"\\");
  EXPECT_TRUE(fs::is_directory(ThemeExPosix(dir)));
  EXPECT_TRUE(fs::is_directory(ThemeExPosix(theme.GetThemeSysDir()))) << "the full-text index folder";

  // One role: the user's own, personal one, and nothing of it waiting for the server.
  EXPECT_EQ(Long(Fmt(u"SELECT Count(*) FROM Role WHERE RoleTheme=%d", static_cast<int>(id))), 1);
  const long role = theme.GetCurrentRoleID();
  MRoleEx me(man.get());
  me.Initialize(role);
  EXPECT_TRUE(me.IsMyPersonal());
  EXPECT_EQ(me.GetName(), CString(u"Me")) << "the text of its string, not a character of that number";
  // The role's tracking record is found by entity type 8. A dirty value of 0 means that the role
  // is not waiting to be sent, although it was just created.
  EXPECT_EQ(Long(Fmt(u"SELECT ModDirty FROM ModInfo WHERE ModEntType=8 AND ModEntID=%d", static_cast<int>(role))), 0);
  MModInfoExPtr info = theme.GetModifyInfo();
  EXPECT_EQ(info->GetCreator(), role);
  EXPECT_EQ(info->GetModifier(), role);
  EXPECT_EQ(info->GetDirty(), 0);

  // Four hidden folders: the map and three query folders.
  EXPECT_EQ(Long(Fmt(u"SELECT Count(*) FROM Article WHERE ArtTheme=%d", static_cast<int>(id))), 4);
  EXPECT_EQ(Long(Fmt(u"SELECT Count(*) FROM Article WHERE ArtTheme=%d AND ArtType=11 AND ArtHidden=1",
                     static_cast<int>(id))),
            4);
  // Setting 24 holds the ArtID of the map folder. Other tests here use it in the same way to find
  // the map.
  const long root = theme.GetSettingL(24);
  MArticleEx map(man.get(), root);
  EXPECT_EQ(map.GetTitle(), CString(u"Theme Map"));
  EXPECT_EQ(PropL(root, 72), 1);
  EXPECT_EQ(PropL(root, 0x10018), 1);
  // The map has one relation of type 3 without a second article. Together with one relation for
  // each of the three query folders, that makes the four counted next.
  EXPECT_EQ(Long(Fmt(u"SELECT Count(*) FROM Relation WHERE ArtID1=%d AND RelType=3 AND ArtID2 IS NULL",
                     static_cast<int>(root))),
            1);
  EXPECT_EQ(Long(Fmt(u"SELECT Count(*) FROM Relation WHERE ArtID1=%d", static_cast<int>(root))), 4);

  const CStringResArray captions(2082);
  // Each row gives the view ID, the index of the caption in string array 2082 and the position
  // text. The position is stored in RelData and compared as text, so the padding blanks in "3,
  // 209,263,370" belong to it.
  const struct {
    long view;
    size_t caption;
    const char16_t* rectangle;
  } folders[] = {{33110, 0, u"3,  209,263,370"}, {33105, 3, u"272,6,  545,199"}, {33049, 2, u"272,209,545,370"}};
  // Starts with the map's own ID, so the rising IDs show that the map was made first and the
  // folders after it in the order of the table.
  long previous = root;
  for (const auto& f : folders) {
    SCOPED_TRACE(f.view);
    const long folder = Long(Fmt(u"SELECT ArtID2 FROM Relation WHERE ArtID1=%d AND RelType=2 AND RelData='%s'",
                                 static_cast<int>(root), CString(f.rectangle).GetString()));
    ASSERT_GT(folder, 0);
    EXPECT_GT(folder, previous) << "made in the order new-or-modified, unread, recently used";
    previous = folder;
    MArticleEx article(man.get(), folder);
    EXPECT_EQ(article.GetTitle(), captions[f.caption]);
    // The folder holds the complete query document, the same one that the view gives when it is
    // asked for it now.
    EXPECT_EQ(article.GetValue(propQueryXML),
              SpecialViewsData::GetXMLQueryByViewID(f.view, man.get())->m_strXMLQuery);
  }

  EXPECT_EQ(theme.GetSetting(19), CString(u"30"));
  EXPECT_EQ(theme.GetSetting(32), CString(u"1"));
  EXPECT_EQ(theme.GetSetting(39), CString(u"1"));
  EXPECT_GT(root, 0);
}

TEST_F(ThemeExTest, TwoThemesOfOneNameGetTwoFolders) {
  // The second theme finds the folder Same already taken and gets a 1 appended to the name. The
  // theme names themselves may be equal.
  const long first = Create(u"Same"), second = Create(u"Same");
  EXPECT_EQ(static_cast<const MThemeBinder&>(Read(first)).GetDataDir(), MakeMyKelmirPath(u"Same") + u"\\");
  EXPECT_EQ(static_cast<const MThemeBinder&>(Read(second)).GetDataDir(), MakeMyKelmirPath(u"Same1") + u"\\");
  EXPECT_EQ(man->GetCurrentThemeID(), second);
}

TEST_F(ThemeExTest, ANewThemesDataAndIndexFoldersAreTheUsersAlone) {
  // Under this mask a folder made with the usual 0777 would come out as 0755. Finding 0700
  // therefore shows that the code sets the rights itself. The old mask is put back right after the
  // creation, as it belongs to the whole process.
  const mode_t old = ::umask(022);
  const long id = Create(u"Private");
  ::umask(old);
  const std::string data = ToPosixPath(static_cast<const MThemeBinder&>(Read(id)).GetDataDir());
  for (const std::string& folder : {data, data + "/System"}) {
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }
}

TEST_F(ThemeExTest, ThemeNamesBecomeSafeFolderNamesInsideMyKelmir) {
  // Names that are empty, blank or just dots become Theme, and so do the Windows device names, in
  // either case and with an extension. COM0, COM10 and CONSOLE are ordinary names. Separators and
  // colons are dropped, not replaced: "a/b\c:d" gives "abcd" and "../../etc" gives "....etc".
  const struct {
    const char16_t* name;
    const char16_t* folder;
  } cases[] = {
      {u"Work", u"Work"},       {u"", u"Theme"},          {u"  ", u"Theme"},       {u".", u"Theme"},
      {u"..", u"Theme"},        {u"CON", u"Theme"},       {u"con.txt", u"Theme"},  {u"Lpt9", u"Theme"},
      {u"aux.tar.gz", u"Theme"}, {u"nul ", u"Theme"},     {u"COM1", u"Theme"},     {u"COM0", u"COM0"},
      {u"COM10", u"COM10"},     {u"CONSOLE", u"CONSOLE"}, {u"a/b\\c:d", u"abcd"},  {u"../../etc", u"....etc"},
      {u"\\\\server\\share", u"servershare"},
  };
  for (const auto& c : cases) EXPECT_EQ(MThemeEx::SafeFolderName(c.name), CString(c.folder)) << CString(c.name);

  // Stored themes: each folder lies inside "My Kelmir".
  const CString root = MakeMyKelmirPath();
  // The first two names lose their separators and stay inside as "....outside" and "etc". PRN.log
  // is a device name with an extension and becomes Theme, which the check after the loop finds as
  // the folder of the last theme made.
  for (const char16_t* name : {u"..\\..\\outside", u"/etc", u"PRN.log"}) {
    const long id = Create(name);
    const CString dir = static_cast<const MThemeBinder&>(Read(id)).GetDataDir();
    EXPECT_TRUE(kel::IsPathInside(root, dir)) << dir;
    EXPECT_TRUE(fs::is_directory(ThemeExPosix(dir))) << dir;
  }
  EXPECT_EQ(static_cast<const MThemeBinder&>(Read(man->GetCurrentThemeID())).GetDataDir(),
            MakeMyKelmirPath(u"Theme") + u"\\");

  // A taken name that leads elsewhere is passed over.
  const std::string outside = NewTempDir("elsewhere");
  fs::create_directories(ThemeExPosix(root));
  // Link points to a real folder outside. Dangling, below, points to a place that does not exist;
  // a check that follows links would report that name as free, yet it has to count as taken as
  // well.
  fs::create_directory_symlink(outside, ThemeExPosix(MakeMyKelmirPath(u"Link")));
  EXPECT_EQ(MThemeEx::ChooseNewDataDir(u"Link"), MakeMyKelmirPath(u"Link1") + u"\\");
  fs::create_directory_symlink(outside + "/none", ThemeExPosix(MakeMyKelmirPath(u"Dangling")));
  EXPECT_EQ(MThemeEx::ChooseNewDataDir(u"Dangling"), MakeMyKelmirPath(u"Dangling1") + u"\\");
}

TEST_F(ThemeExTest, AFailedCreationLeavesNoRowOfTheThemeAndTheFormerLogin) {
  // A plain data manager cannot give the query folders: the content fails.
  MManager plain;
  const std::string file = NewDatabaseFile("plain");
  plain.Open(CString::FromUtf8(file));
  const long prior = AddThemeRow(*plain.GetDatabase()->GetDatabase(), u"Prior");
  // The plain manager is logged in to a stored theme first, so the test can see that a failed
  // creation returns to that theme and not just to no theme.
  plain.Login(prior, false);
  auto count = [&](const char16_t* sql) { return QueryValue(*plain.GetDatabase()->GetDatabase(), sql).Long(); };
  // Counted after the login, so any records written up to here are in both numbers and the
  // comparison shows just what the failed creation left.
  const long modRows = count(u"SELECT Count(*) FROM ModInfo");

  MThemeEx theme(&plain);
  theme.SetName(u"Broken");
  EXPECT_EQ(DataManErrorOf([&] { theme.Update(); }), 12046);

  // The object gives up its ID along with the row, so it reads as an unsaved theme again.
  EXPECT_EQ(theme.GetThemeID(), 0);
  EXPECT_EQ(count(u"SELECT Count(*) FROM Themes"), 1);
  // Role IDs below 100 belong to the predefined roles, which are in the database from the start
  // and must not be counted.
  EXPECT_EQ(count(u"SELECT Count(*) FROM Role WHERE RoleID>99"), 0);
  EXPECT_EQ(count(u"SELECT Count(*) FROM ModInfo"), modRows);
  EXPECT_EQ(count(u"SELECT Count(*) FROM Article"), 0);
  EXPECT_EQ(count(u"SELECT Count(*) FROM Setting"), 0);
  EXPECT_TRUE(plain.IsLoggedToTheme());
  EXPECT_EQ(plain.GetCurrentThemeID(), prior);
  EXPECT_FALSE(fs::exists(ThemeExPosix(MakeMyKelmirPath(u"Broken")))) << "refused before any folder is made";

  // Logged out before, logged out after.
  plain.Logout(false);
  MThemeEx again(&plain);
  again.SetName(u"Broken");
  EXPECT_EQ(DataManErrorOf([&] { again.Update(); }), 12046);
  EXPECT_FALSE(plain.IsLoggedToTheme());

  // A failure at the last step takes the role, the folders and their relations back.
  Sql(u"DROP TABLE Setting");
  MThemeEx late(man.get());
  late.SetName(u"Late");
  // With a server and a login the creation also writes a digest to the credential file, which lies
  // outside the database. Undoing the rows would not remove it, so the failure has to take it back
  // separately.
  late.SetServer(u"srv.example");
  late.SetLoginPass(u"someone", u"secret");
  // The error comes from the database when the Setting table is missing, so the test asks for some
  // error and not for a certain number.
  EXPECT_NE(DataManErrorOf([&] { late.Update(); }), 0);
  EXPECT_EQ(late.GetThemeID(), 0);
  for (const char16_t* sql : {u"SELECT Count(*) FROM Themes", u"SELECT Count(*) FROM Role WHERE RoleID>99",
                              u"SELECT Count(*) FROM Article", u"SELECT Count(*) FROM Relation",
                              u"SELECT Count(*) FROM ArtPropertyValue", u"SELECT Count(*) FROM ModInfo"})
    EXPECT_EQ(Long(sql), 0) << CString(sql);
  EXPECT_FALSE(man->IsLoggedToTheme());
  EXPECT_TRUE(fs::is_directory(ThemeExPosix(MakeMyKelmirPath(u"Late") + u"/System"))) << "the folders stay on disk";
  ASSERT_TRUE(fs::exists(CCredentialStore::FilePath())) << "the digest was written with the row";
  // PasswordToString gives the form in which the password is kept. Searching the raw file for it
  // finds a leftover entry whatever key it is stored under.
  EXPECT_EQ(ReadFile(CCredentialStore::FilePath()).find(PasswordToString(u"secret").ToUtf8()), std::string::npos)
      << "and went with it";
}

// ---------------------------------------------------------------------------
// Making local, moving the data folder, deleting.

TEST_F(ThemeExTest, MakingLocalDropsPermissionsRoleRecordsAndSharing) {
  const long id = Create(u"Shared");
  const long other = Create(u"Other");
  const long root = Read(id).GetSettingL(24), otherRoot = Read(other).GetSettingL(24);
  // Puts the row into the state of a shared theme by SQL. These are values that MakeLocal has to
  // reset: the type, the flags, the synchronisation switch and the instance GUID.
  Sql(Fmt(u"UPDATE Themes SET Type=2, Flags=32768, DoSync=1, InstGuid='{01234567-89AB-CDEF-0123-456789ABCDEF}', "
          u"LastSync=40000 WHERE ThemeID=%d",
          static_cast<int>(id)));
  // Both themes get the same permission and tracking rows. The second theme is the control: its
  // counts at the end show that MakeLocal keeps to its own theme.
  for (long art : {root, otherRoot}) {
    Sql(Fmt(u"INSERT INTO Permission (ArtID, RoleID, PermRead) VALUES (%d, 1, 1)", static_cast<int>(art)));
    const long perm = Long(u"SELECT Max(PermID) FROM Permission");
    const long themeOf = art == root ? id : other;
    // Entity type 7 marks the record of a permission. With the record of the theme's own role,
    // type 8, each theme now has two records that making local would remove.
    Sql(Fmt(u"INSERT INTO ModInfo (ModThemeID, ModType, ModEntID, ModEntType, ModDirty) VALUES (%d, 1, %d, 7, 0)",
            static_cast<int>(themeOf), static_cast<int>(perm)));
  }
  Sql(u"UPDATE Article SET ArtShareState=1, ArtShareType=2");
  // Creating the second theme left the data manager there. Logging in to the first one now, after
  // the SQL, gives the manager a current theme with the shared values, so the later check shows
  // that MakeLocal changed that copy too.
  man->Logout(false);
  man->Login(id, false);

  MThemeEx theme = Read(id);
  theme.MakeLocal();

  MThemeEx back = Read(id);
  EXPECT_EQ(back.GetType(), stLocal);
  EXPECT_EQ(back.GetFlags(), 0);
  EXPECT_FALSE(back.IsDoSync());
  EXPECT_TRUE(back.IsNullInstGUID());
  EXPECT_EQ(man->GetCurrentTheme()->GetType(), stLocal) << "the data manager's copy follows";
  auto inTheme = [&](const char16_t* format, long t) { return Long(Fmt(format, static_cast<int>(t))); };
  EXPECT_EQ(inTheme(u"SELECT Count(*) FROM Permission WHERE ArtID=%d", root), 0);
  EXPECT_EQ(inTheme(u"SELECT Count(*) FROM ModInfo WHERE ModThemeID=%d AND ModEntType IN (7, 8)", id), 0);
  EXPECT_EQ(inTheme(u"SELECT Count(*) FROM Article WHERE ArtTheme=%d AND (ArtShareState<>0 OR ArtShareType<>0)", id),
            0);
  // The theme's own tracking record, entity type 9, stays. Just the records of permissions and
  // roles go.
  EXPECT_EQ(inTheme(u"SELECT Count(*) FROM ModInfo WHERE ModThemeID=%d AND ModEntType=9", id), 1);
  // The other theme keeps all of it.
  EXPECT_EQ(inTheme(u"SELECT Count(*) FROM Permission WHERE ArtID=%d", otherRoot), 1);
  EXPECT_EQ(inTheme(u"SELECT Count(*) FROM ModInfo WHERE ModThemeID=%d AND ModEntType IN (7, 8)", other), 2);
  EXPECT_EQ(inTheme(u"SELECT Count(*) FROM Article WHERE ArtTheme=%d AND ArtShareState=1", other), 4);
}

TEST_F(ThemeExTest, MovingTheDataFolderMakesRelativeLinksAbsoluteAndMovesNoFile) {
  const long id = Create(u"Move");
  const long elsewhere = AddThemeRow(Dao(), u"Elsewhere");
  MThemeEx theme = Read(id);
  const CString oldDir = static_cast<const MThemeBinder&>(theme).GetDataDir();
  WriteFile(ThemeExPosix(oldDir) + "/a.txt", "a");

  // The links cover the cases of the move: a file in the folder, one in a subfolder, an absolute
  // path, a relative path that climbs out, and a document of another theme. The first two have to
  // change and the other three must stay as they are.
  struct Doc {
    long theme;
    const char16_t* link;
    long id = 0;
  } docs[] = {{id, u".\\a.txt"}, {id, u".\\Slot1\\c.txt"}, {id, u"/abs/b.txt"}, {id, u".\\..\\..\\escape.txt"},
              {elsewhere, u".\\x.txt"}};
  for (Doc& d : docs) {
    d.id = AddArticle(d.theme, 2);
    Sql(Fmt(u"INSERT INTO DocInfo (ArtID, DocFileName) VALUES (%d, '%s')", static_cast<int>(d.id),
            CString(d.link).GetString()));
  }
  auto linkOf = [&](long art) {
    return Text(Fmt(u"SELECT DocFileName FROM DocInfo WHERE ArtID=%d", static_cast<int>(art)));
  };

  // Nothing changes for no folder or the same folder written otherwise.
  CString trimmed = oldDir.Left(oldDir.GetLength() - 1);
  // An empty path, a missing separator at the end, a slash in place of the backslash and a "/./"
  // all mean the present folder. The paths therefore have to be compared by what they lead to;
  // otherwise the links would be made absolute without need.
  for (const CString& same : {CString(), trimmed, trimmed + u"/", oldDir, trimmed + u"/./"}) {
    theme.SetDataDirUser(same);
    EXPECT_EQ(static_cast<const MThemeBinder&>(Read(id)).GetDataDir(), oldDir) << same;
    EXPECT_EQ(linkOf(docs[0].id), CString(u".\\a.txt")) << same;
  }

  const CString newDir = CString::FromUtf8(NewTempDir("moved"));
  theme.SetDataDirUser(newDir);
  // The row holds the path as it was given, without a separator at the end. The data manager's
  // copy, checked further down, gives it with the backslash added.
  EXPECT_EQ(Text(Fmt(u"SELECT DataDir FROM Themes WHERE ThemeID=%d", static_cast<int>(id))), newDir);
  // The expected path starts from the old folder, because the files stay there. A relative link
  // would now be looked up in the new folder and miss the file.
  EXPECT_EQ(linkOf(docs[0].id), kel::MakePathInside(oldDir, u".\\a.txt"));
  EXPECT_EQ(linkOf(docs[1].id), kel::MakePathInside(oldDir, u".\\Slot1\\c.txt"));
  EXPECT_EQ(linkOf(docs[2].id), CString(u"/abs/b.txt"));
  EXPECT_EQ(linkOf(docs[3].id), CString(u".\\..\\..\\escape.txt")) << "a link out of the folder names no file";
  EXPECT_EQ(linkOf(docs[4].id), CString(u".\\x.txt")) << "another theme's documents stay";
  EXPECT_TRUE(fs::exists(ThemeExPosix(oldDir) + "/a.txt")) << "no file moves";
  EXPECT_EQ(man->GetCurrentTheme()->GetDataDir(), newDir + u"\\") << "the data manager's copy follows";
  MArticleEx doc(man.get(), docs[0].id);
  EXPECT_EQ(doc.GetDocLink(), kel::MakePathInside(oldDir, u".\\a.txt"));
}

TEST_F(ThemeExTest, ANewThemeIsDeletedWithItsRowsAndFolder) {
  const long keep = Create(u"Kept");
  const long id = Create(u"Gone");
  const CString dir = static_cast<const MThemeBinder&>(Read(id)).GetDataDir();
  ASSERT_TRUE(fs::is_directory(ThemeExPosix(dir)));
  const long relations = Long(u"SELECT Count(*) FROM Relation");

  // The theme removed is the one the data manager is in, so the manager ends up logged out. It
  // does not go back to the theme that is kept.
  MThemeCol(man.get()).Remove(id, 1);
  EXPECT_FALSE(fs::exists(ThemeExPosix(dir)));
  EXPECT_FALSE(man->IsLoggedToTheme());
  for (const char16_t* sql :
       {u"SELECT Count(*) FROM Themes WHERE ThemeID=%d", u"SELECT Count(*) FROM Article WHERE ArtTheme=%d",
        u"SELECT Count(*) FROM Role WHERE RoleTheme=%d", u"SELECT Count(*) FROM Setting WHERE Theme=%d",
        u"SELECT Count(*) FROM ModInfo WHERE ModThemeID=%d"})
    EXPECT_EQ(Long(Fmt(sql, static_cast<int>(id))), 0) << CString(sql);
  // The four relations are those of the theme's map: three to its query folders and the one
  // without a second article. They have no theme column, so the check goes by the total.
  EXPECT_EQ(Long(u"SELECT Count(*) FROM Relation"), relations - 4);
  EXPECT_EQ(Long(Fmt(u"SELECT Count(*) FROM Article WHERE ArtTheme=%d", static_cast<int>(keep))), 4);
}

// ---------------------------------------------------------------------------
// Flags, server identity, server operations.

TEST_F(ThemeExTest, OnlyMobilityAndBusinessFlagsAreSetByTheUser) {
  const long id = Create(u"Flags");
  MThemeEx theme = Read(id);
  // gfSuspend is not for the user to set, so the call changes neither the flags nor setting 34.
  theme.SetFlagsUser(gfSuspend);
  EXPECT_EQ(theme.GetFlags(), 0);
  EXPECT_EQ(theme.GetSettingL(34), 0);

  // The mobility bit passes and the suspend bit beside it is dropped. The call also writes setting
  // 34 and brings the data manager's copy up to date, while the Flags column of the row keeps its
  // 0.
  theme.SetFlagsUser(static_cast<GroupFlags>(gfMobilityThemeType | gfSuspend));
  EXPECT_EQ(theme.GetFlags(), gfMobilityThemeType);
  EXPECT_EQ(theme.GetSettingL(34), 1);
  EXPECT_EQ(man->GetCurrentTheme()->GetFlags(), gfMobilityThemeType);
  EXPECT_EQ(Long(Fmt(u"SELECT Flags FROM Themes WHERE ThemeID=%d", static_cast<int>(id))), 0) << "not stored";
  theme.SetFlagsUser(gfBusinessThemeType);
  EXPECT_EQ(theme.GetFlags(), gfMobilityThemeType | gfBusinessThemeType) << "bits are never cleared";
}

TEST_F(ThemeExTest, TheServerIdentityComesFromAServerRowOrAnAddress) {
  const long id = Create(u"Ident");
  MServerEx server(man.get());
  server.SetServer(u"srv.example");
  server.GetServIdent().SetLogin(u"bob");
  // The plain password is turned into its digest here, which is why the theme's password is
  // compared with PasswordToString and not with the text itself.
  server.SetPasswordUser(u"pw");
  server.Update();

  MThemeEx theme = Read(id);
  theme.SetServerUser(server.GetServerID());
  EXPECT_EQ(theme.GetServer(), CString(u"srv.example"));
  EXPECT_EQ(theme.GetUserID(), CString(u"bob"));
  EXPECT_EQ(theme.GetPassword(), PasswordToString(u"pw"));
  for (long missing : {0L, -1L, 999L}) {
    // The valid server is set again on each pass, so that the three empty values come from the
    // missing ID just tried and not from the pass before.
    theme.SetServerUser(server.GetServerID());
    theme.SetServerUser(missing);
    EXPECT_TRUE(theme.GetServer().IsEmpty() && theme.GetUserID().IsEmpty() && theme.GetPassword().IsEmpty())
        << missing;
  }
  // This form takes an address and not a row's ID. GetServerFull completes it with https and the
  // path /kelmir, and an empty address falls back to the default server.
  theme.SetServerUser(CString(u"other.example"));
  EXPECT_EQ(theme.GetServerFull(), CString(u"https://other.example/kelmir"));
  theme.SetServerUser(CString());
  EXPECT_EQ(theme.GetServer(), man->GetDefServerStr());
  EXPECT_EQ(theme.GetServerFull(), SyncEx::GetHttpServer());
  EXPECT_TRUE(Text(Fmt(u"SELECT Server FROM Themes WHERE ThemeID=%d", static_cast<int>(id))).IsEmpty())
      << "the row is not stored";
}

TEST_F(ThemeExTest, PublishingChecksTheThemeAndTheServerBeforeTheServerIsAsked) {
  const long notCurrent = Create(u"Elsewhere");
  const long id = Create(u"Publish");
  const long serverId = Long(u"SELECT Min(ServerID) FROM Servers");
  // Creating the second theme moved the data manager there, so the first is not the current theme
  // and publishing it fails with 12045.
  EXPECT_EQ(DataManErrorOf([&] { Read(notCurrent).PublishTheme(u"name", serverId); }), 12045);

  MThemeEx theme = Read(id);
  // A server ID without a row fails with 12010, and the message names the table that was searched.
  for (long bad : {0L, 999L}) {
    CString text;
    EXPECT_EQ(DataManErrorOf([&] { theme.PublishTheme(u"name", bad); }, &text), 12010);
    EXPECT_NE(text.Find(u"Servers"), -1) << text;
  }
  // A server that cannot be reached: the transfer fails and the stored theme keeps
  // its name. Publishing, invitations and the online key against a theme server are
  // run by tests/sync with the test theme server.
  Sql(Fmt(u"UPDATE Servers SET Server='http://127.0.0.1:1' WHERE ServerID=%d", static_cast<int>(serverId)));
  EXPECT_EQ(DataManErrorOf([&] { theme.PublishTheme(u"Published", serverId); }), 12504);
  EXPECT_EQ(Text(Fmt(u"SELECT Name FROM Themes WHERE ThemeID=%d", static_cast<int>(id))), CString(u"Publish"));

  Sql(Fmt(u"UPDATE ModInfo SET ModSync=40000 WHERE ModThemeID=%d AND ModEntType=8", static_cast<int>(id)));
  // The ModSync date on the role's record tells that the theme was synchronised before. The server
  // still cannot be reached, so getting 12044 and not 12504 shows that this check comes before the
  // transfer.
  EXPECT_EQ(DataManErrorOf([&] { theme.PublishTheme(u"name", serverId); }), 12044) << "synchronised once";
}

TEST(SyncExTest, ServerAddressesAreCompleted) {
  const CString host = SyncEx::GetDefaultServerHost();
  ASSERT_FALSE(host.IsEmpty());
  const struct {
    const char16_t* in;
    long useSsl;  // -1: not set
    CString out;
  } cases[] = {
      {u"", -1, u"https://" + host + u"/kelmir"},
      {u"srv.example", -1, u"https://srv.example/kelmir"},
      {u"srv.example:8080", 1, u"https://srv.example:8080/kelmir"},
      {u"srv.example/other", -1, u"https://srv.example/other"},
      {u"http://srv.example", -1, u"http://srv.example/kelmir"},
      {u"https://srv.example/x/y", -1, u"https://srv.example/x/y"},
      {u"srv.example", 0, u"http://srv.example/kelmir"},
      {u"", 0, u"http://" + host + u"/kelmir"},
      {u"https://srv.example", 0, u"https://srv.example/kelmir"},
  };
  for (const auto& c : cases) {
    // The setting is stored and outlasts a pass of the loop, so it has to be deleted for the rows
    // that test its absence. It is deleted once more after the loop, before the form without an
    // argument is tried.
    if (c.useSsl < 0)
      DeleteAppKey(u"Options", u"UseSSL");
    else
      WriteAppLong(u"Options", u"UseSSL", c.useSsl);
    // A separate variable, because GetHttpServer takes the address by reference and writes the
    // completed one back into it.
    CString address = c.in;
    EXPECT_EQ(SyncEx::GetHttpServer(address), c.out) << CString(c.in) << " " << c.useSsl;
    EXPECT_EQ(address, c.out) << "completed in place";
  }
  DeleteAppKey(u"Options", u"UseSSL");
  EXPECT_EQ(SyncEx::GetHttpServer(), u"https://" + host + u"/kelmir");
}

// ---------------------------------------------------------------------------
// Roles, tracking, the special article.

TEST_F(ThemeExTest, RolesTrackingAndReadOnly) {
  const long id = Create(u"Roles");
  MThemeEx theme = Read(id);
  MRoleExPtr current = theme.GetCurrentRole();
  EXPECT_EQ(current->GetRoleID(), theme.GetCurrentRoleID());
  EXPECT_TRUE(current->IsMyPersonal());

  EXPECT_EQ(theme.GetThemeRole()->GetRoleID(), 0) << "the new theme has no group role";
  // A role without a parent that is not the user's own is taken as the group's role. Before this
  // row exists, GetThemeRole gives a role object with ID 0 and not a null pointer.
  Sql(Fmt(u"INSERT INTO Role (RoleTheme, RoleName, RoleParent, IsYours) VALUES (%d, 'Team', 0, 0)",
          static_cast<int>(id)));
  const long team = Long(u"SELECT Max(RoleID) FROM Role");
  MRoleEx group(man.get());
  theme.GetThemeRole(group);
  EXPECT_EQ(group.GetRoleID(), team);

  MModInfoEx info(man.get());
  theme.GetModifyInfo(info);
  EXPECT_EQ(info.GetEntID(), id);
  EXPECT_EQ(info.ModEntType, entTheme);
  MThemeEx unsaved(man.get());
  // A theme that was not stored has no ID to find a tracking record by, and the call fails with
  // 12009.
  EXPECT_EQ(DataManErrorOf([&] { unsaved.GetModifyInfo(); }), 12009);
  EXPECT_FALSE(theme.IsReadOnly());
}

TEST_F(ThemeExTest, TheFavouritesFolderIsTheThemesSpecialArticle) {
  const long other = Create(u"Other");
  const long otherFolder = AddArticle(other, 11);
  Prop(otherFolder, 0x20008, 1);
  const long id = Create(u"Favourites");
  MThemeEx theme = Read(id);
  MArticleEx found(man.get());
  EXPECT_FALSE(theme.GetSpecialArt(satUrlFavorFolder, found)) << "another theme's folder is not this one's";
  EXPECT_EQ(theme.GetSpecialArt(satUrlFavorFolder).get(), nullptr);

  // The mark needs a value other than 0. A folder whose property is stored as 0 is passed over as
  // if it had none.
  const long zero = AddArticle(id, 11);
  Prop(zero, 0x20008, 0);
  EXPECT_FALSE(theme.GetSpecialArt(satUrlFavorFolder, found));

  MArticleEx folder(man.get(), AddArticle(id, 11));
  // The property is in the database right after this call; the test stores neither the theme nor
  // the folder before it reads the value with SQL.
  theme.SetSpecialArt(satUrlFavorFolder, folder);
  EXPECT_EQ(PropL(folder.GetID(), 0x20008), 1);
  ASSERT_TRUE(theme.GetSpecialArt(satUrlFavorFolder, found));
  EXPECT_EQ(found.GetID(), folder.GetID());
  EXPECT_EQ(theme.GetSpecialArt(satUrlFavorFolder)->GetID(), folder.GetID());

  MArticleEx another(man.get(), AddArticle(id, 11));
  theme.SetSpecialArt(static_cast<SpecialArtType>(2), another);
  EXPECT_FALSE(HasProp(another.GetID(), 0x20008)) << "other kinds do nothing";
  EXPECT_FALSE(theme.GetSpecialArt(static_cast<SpecialArtType>(2), found));
}

// ---------------------------------------------------------------------------
// Cleaning and maintenance.

TEST_F(ThemeExTest, CleaningRemovesWhatEachKindNamesInThisThemeOnly) {
  // The other theme is made first, so that the data manager is in the theme being cleaned. Most of
  // the articles below have a twin in the other theme to show that the cleaning stays within one.
  const long other = Create(u"Other");
  const long id = Create(u"Clean");
  MThemeEx theme = Read(id);
  const long me = theme.GetCurrentRoleID();
  const long stranger = 3;

  // Problem marks.
  const long problem = AddArticle(id, 2), otherProblem = AddArticle(other, 2);
  // Four marks are set, but the cleaning of problematic items removes three of them. 0x1001F has
  // to survive.
  for (long prop : {0x1001C, 0x1001E, 0x1001D, 0x1001F}) Prop(problem, prop, 1);
  Prop(otherProblem, 0x1001C, 1);
  // Expiry: mine expired, mine not yet, another role's expired, mine in another theme.
  const long expired = AddArticle(id, 19), fresh = AddArticle(id, 19), strangers = AddArticle(id, 19),
             otherExpired = AddArticle(other, 19);
  // ArtExpires counts days like the other dates, so 1 is long past and 100000 lies far ahead. Of
  // the four articles, just the one that is expired, the user's own and in this theme may be
  // hidden.
  Sql(Fmt(u"UPDATE Article SET ArtExpires=1 WHERE ArtID IN (%d, %d, %d)", static_cast<int>(expired),
          static_cast<int>(strangers), static_cast<int>(otherExpired)));
  Sql(Fmt(u"UPDATE Article SET ArtExpires=100000 WHERE ArtID=%d", static_cast<int>(fresh)));
  Track(id, expired, me);
  Track(id, fresh, me);
  Track(id, strangers, stranger);
  Track(other, otherExpired, me);
  // Master copies: free, written by another role, kept, and in another theme.
  const long free = AddArticle(id, 2), written = AddArticle(id, 2), kept = AddArticle(id, 2),
             otherFree = AddArticle(other, 2);
  Sql(Fmt(u"UPDATE Article SET ArtMasterLocation=1, ArtShareState=1 WHERE ArtID IN (%d, %d, %d, %d)",
          static_cast<int>(free), static_cast<int>(written), static_cast<int>(kept), static_cast<int>(otherFree)));
  Sql(Fmt(u"INSERT INTO Permission (ArtID, RoleID, PermWrite) VALUES (%d, %d, 1)", static_cast<int>(written),
          static_cast<int>(stranger)));
  // A write permission for the user's own role does not hold an article back. It takes the
  // stranger's permission on written, or the property on kept, to keep the release mark away.
  Sql(Fmt(u"INSERT INTO Permission (ArtID, RoleID, PermWrite) VALUES (%d, %d, 1)", static_cast<int>(free),
          static_cast<int>(me)));
  Prop(kept, 0x10024, 1);
  // Unread marks.
  const long unread = AddArticle(id, 2), otherUnread = AddArticle(other, 2);
  Prop(unread, 0x20007, 1);
  Prop(otherUnread, 0x20007, 1);

  // Joins the number of property rows and the sum of the hidden values, so a mark added or removed
  // or an article hidden by kinds 4 and 7 would show as a different text.
  auto snapshot = [&] {
    return Text(u"SELECT Count(*) FROM ArtPropertyValue") + u"/" + Text(u"SELECT Sum(ArtHidden) FROM Article");
  };
  const CString before = snapshot();
  theme.Clean(static_cast<IVyxThemeCleanType>(4));
  theme.Clean(static_cast<IVyxThemeCleanType>(7));
  EXPECT_EQ(snapshot(), before) << "kinds 4 and 7 do nothing";

  theme.Clean(tctProblematicItems);
  EXPECT_FALSE(HasProp(problem, 0x1001C) || HasProp(problem, 0x1001E) || HasProp(problem, 0x1001D));
  EXPECT_TRUE(HasProp(problem, 0x1001F));
  EXPECT_TRUE(HasProp(otherProblem, 0x1001C));

  theme.Clean(tctHideExpiredItems);
  auto hidden = [&](long art) { return Long(Fmt(u"SELECT ArtHidden FROM Article WHERE ArtID=%d", static_cast<int>(art))); };
  EXPECT_EQ(hidden(expired), hdnExpired);
  EXPECT_EQ(hidden(fresh), 0);
  EXPECT_EQ(hidden(strangers), 0);
  EXPECT_EQ(hidden(otherExpired), 0) << "another theme's articles stay";
  // Shown again by SQL, so the static call has to do the work anew. It gets no theme and goes by
  // the one the data manager is in.
  Sql(Fmt(u"UPDATE Article SET ArtHidden=0 WHERE ArtID=%d", static_cast<int>(expired)));
  MThemeEx::HideExpiredItems(man.get());
  EXPECT_EQ(hidden(expired), hdnExpired) << "the static form works in the current theme";

  theme.Clean(tctReleaseUnusedMobilML);
  EXPECT_EQ(PropL(free, 0x10012), 1);
  EXPECT_FALSE(HasProp(written, 0x10012));
  EXPECT_FALSE(HasProp(kept, 0x10012));
  EXPECT_FALSE(HasProp(otherFree, 0x10012)) << "another theme's articles stay";

  theme.Clean(tctUnread);
  EXPECT_FALSE(HasProp(unread, 0x20007));
  EXPECT_TRUE(HasProp(otherUnread, 0x20007));
}

TEST_F(ThemeExTest, CleaningUnreadRemovesTheUnreadQueryFoldersOfTheMap) {
  const long id = Create(u"Unread");
  MThemeEx theme = Read(id);
  const long root = theme.GetSettingL(24);
  // Finds a folder of the map by its position text, as the creation stored it. This has to happen
  // before the cleaning, since the unread folder and its relation are gone afterwards.
  auto childOfRoot = [&](const char16_t* rectangle) {
    return Long(Fmt(u"SELECT ArtID2 FROM Relation WHERE ArtID1=%d AND RelData='%s'", static_cast<int>(root),
                    CString(rectangle).GetString()));
  };
  const long unreadFolder = childOfRoot(u"272,6,  545,199"), newFolder = childOfRoot(u"3,  209,263,370");
  const CString unreadQuery = MArticleEx(man.get(), unreadFolder).GetValue(propQueryXML);
  // The same query in a folder that is not on the map, and a map folder with another query.
  const long loose = AddArticle(id, 11, hdnHidden), other = AddArticle(id, 11, hdnHidden);
  for (long f : {loose, other}) {
    MArticleEx folder(man.get(), f);
    // One blank at the end makes the second query a different text, although it would select the
    // same articles. Folders are matched by the exact document, so this one stays.
    folder.PutValue(propQueryXML, f == loose ? unreadQuery : unreadQuery + u" ");
    folder.UpdateModDirtyRules();
  }
  Relate(root, other);
  // A shared copy of the unread folder that the user may read but not delete.
  const long shared = AddArticle(id, 11, hdnHidden);
  {
    MArticleEx folder(man.get(), shared);
    folder.PutValue(propQueryXML, unreadQuery);
    folder.UpdateModDirtyRules();
  }
  Relate(root, shared);
  // The shared copy has the right query and is on the map, so nothing but the missing right to
  // delete can save it. For that it needs to be shared, to have another creator and to have a
  // permission without PermDelete for the user's role.
  Sql(Fmt(u"UPDATE Article SET ArtShareState=1 WHERE ArtID=%d", static_cast<int>(shared)));
  // AddArticle makes no tracking record, so this UPDATE has to come after the folder was stored
  // with UpdateModDirtyRules.
  Sql(Fmt(u"UPDATE ModInfo SET ModCreator=3 WHERE ModEntType=1 AND ModEntID=%d", static_cast<int>(shared)));
  Sql(Fmt(u"INSERT INTO Permission (ArtID, RoleID, PermRead, PermDelete) VALUES (%d, %d, 1, 0)",
          static_cast<int>(shared), static_cast<int>(theme.GetCurrentRoleID())));
  const long unreadItem = AddArticle(id, 2);
  Prop(unreadItem, 0x20007, 1);

  theme.Clean(tctUnread);
  auto exists = [&](long art) { return Long(Fmt(u"SELECT Count(*) FROM Article WHERE ArtID=%d", static_cast<int>(art))) > 0; };
  EXPECT_FALSE(HasProp(unreadItem, 0x20007));
  EXPECT_FALSE(exists(unreadFolder));
  EXPECT_EQ(Long(Fmt(u"SELECT Count(*) FROM Relation WHERE ArtID2=%d", static_cast<int>(unreadFolder))), 0);
  EXPECT_TRUE(exists(newFolder));
  EXPECT_TRUE(exists(root));
  EXPECT_TRUE(exists(loose)) << "only the map's folders";
  EXPECT_TRUE(exists(other)) << "only the exact query";
  EXPECT_TRUE(exists(shared)) << "only where the user may delete";
}

TEST_F(ThemeExTest, CleaningTheIndexEmptiesItAndAsksForEveryArticleAgain) {
  ScopedFixedClock clock(kPinnedNow);
  const long id = Create(u"Index");
  MThemeEx theme = Read(id);
  // Puts one text into the index and closes the indexer, so that there is something to empty and
  // the folder is free when the cleaning opens it.
  theme.GetZDIndexer()->Index(DOCTYPE_TEXTSTRING, SEARCHTYPE_BOTH, u"42", u"quarterly gooseberry report");
  theme.CloseZDIndexer();
  const long art = AddArticle(id, 2);
  Prop(art, 0x1000A, 1);

  theme.Clean(tctZD);
  {
    ZendexQuery query(theme.GetThemeSysDir().GetString(), MakeDataPath().GetString());
    // An emptied index may answer with a failed search or with no hits; both are accepted. The
    // query object ends with its block, before the next indexer opens the same folder.
    EXPECT_TRUE(!query.Find(u"gooseberry", SEARCHTYPE_EXACT) || query.GetHitCount() == 0);
  }
  // The property that marks an article as indexed goes with the index. If it stayed, the article
  // would count as done and be missing from the new index.
  EXPECT_FALSE(HasProp(art, 0x1000A));
  // Setting 42 holds the time of the cleaning as text. The two texts can be compared for equality
  // because the clock is pinned.
  EXPECT_EQ(theme.GetSetting(42), CString(CDateTime().Format()));
  // The folder is free again for the next indexer.
  theme.GetZDIndexer()->Index(DOCTYPE_TEXTSTRING, SEARCHTYPE_BOTH, u"7", u"again");
  theme.CloseZDIndexer();
}

TEST_F(ThemeExTest, ThemesAndDocumentsNamedInAnyScriptAreIndexedAndFound) {
  // a theme's index folder is named after the theme; document names are the user's
  const char16_t* names[] = {u"\u041E\u0442\u0447\u0451\u0442", u"\u0391\u03BD\u03B1\u03C6\u03BF\u03C1\u03AC",
                             u"\u65E5\u672C", u"Notes \U0001F4DD"};
  for (const char16_t* name : names) {
    SCOPED_TRACE(CString(name).ToUtf8());
    const long id = Create(name);
    MThemeEx theme = Read(id);
    EXPECT_NE(theme.GetDataDir().Find(name), -1);
    const CString file = theme.GetDataDir() + name + u".txt";
    WriteFile(ThemeExPosix(file), "marigolds and peonies");
    MArticleBase doc(man.get());
    doc.ArtType = artDocument;
    doc.SetTitle(u"Letter");
    doc.SetDocLink(file);
    doc.UpdateModDirtyRules();
    doc.BuildSearchIndex();
    EXPECT_GT(doc.GetValueD(propLastIndexed), 40000.0);
    // The indexer is closed before the folder is searched. It is closed through the data manager's
    // current theme, as the local theme object is a separate copy.
    man->MManager::GetCurrentTheme()->CloseZDIndexer();
    ZendexQuery query(theme.GetThemeSysDir().GetString(), MakeDataPath().GetString());
    ASSERT_TRUE(query.Find(u"peonies", SEARCHTYPE_EXACT));
    // The second part of the key tells the texts of an article apart: 0 is the document's file,
    // and 1, in the next test, the article's own texts such as its title.
    EXPECT_EQ(CString(query.GetDocID(0)), SearchIndexKey(doc.ArtID, 0));
  }
}

TEST_F(ThemeExTest, ADocumentThatCannotBeReadIsReportedAndNotStampedAsIndexed) {
  Create(u"Unreadable");
  MArticleBase doc(man.get());
  doc.ArtType = artDocument;
  doc.SetTitle(u"Quarterly zeppelin letter");
  const CString file = man->GetCurrentTheme()->GetDataDir() + u"gone.txt";
  WriteFile(ThemeExPosix(file), "marigolds");
  doc.SetDocLink(file);
  doc.UpdateModDirtyRules();
  // The file has to exist while the link is set and stored, and to be gone before the index is
  // built.
  ASSERT_EQ(::unlink(ThemeExPosix(doc.GetDocLink()).c_str()), 0);
  EXPECT_EQ(DataManErrorOf([&] { doc.BuildSearchIndex(); }), 12025);
  // Read again from the database, so the missing stamp is the stored state. -1.0 is the answer for
  // a date that was not set; a stamp here would keep the document from being tried again.
  MArticleBase reread(man.get(), doc.ArtID);
  EXPECT_EQ(reread.GetValueD(propLastIndexed), -1.0) << "tried again next time";
  man->MManager::GetCurrentTheme()->CloseZDIndexer();
  // the article's own texts went in all the same
  ZendexQuery query(man->GetCurrentTheme()->GetThemeSysDir().GetString(), MakeDataPath().GetString());
  ASSERT_TRUE(query.Find(u"zeppelin", SEARCHTYPE_EXACT));
  EXPECT_EQ(CString(query.GetDocID(0)), SearchIndexKey(doc.ArtID, 1));
}

TEST_F(ThemeExTest, DiscussionTopicsAreTheArticlesWithComments) {
  const long other = Create(u"Other");
  const long id = Create(u"Talk");
  const long topic = AddArticle(id, 2), comment = AddArticle(id, 7), answer = AddArticle(id, 7);
  // A document with a comment, which has an answer of its own. The document becomes the topic; the
  // comment does not, because it already belongs to the discussion above it.
  Relate(topic, comment);
  Relate(comment, answer, 1);
  const long quiet = AddArticle(id, 2);
  // This article has a mark but no comments. Marking works the marks out afresh, so an outdated
  // one has to disappear.
  Prop(quiet, 0x10015, 1);  // an old mark
  const long refused = AddArticle(id, 2), refusedComment = AddArticle(id, 23);
  Relate(refused, refusedComment);
  Prop(refused, 56, 1);
  // The contrast to the first case: here the comment lies in a folder. It starts a discussion of
  // its own and is marked because it has a reply, and the folder is marked too because a comment
  // lies in it.
  const long folder = AddArticle(id, 11), filedComment = AddArticle(id, 7), reply = AddArticle(id, 7);
  Relate(folder, filedComment);
  Relate(filedComment, reply, 1);
  const long deletedOnly = AddArticle(id, 2), deletedComment = AddArticle(id, 7, hdnDeleted);
  Relate(deletedOnly, deletedComment);
  const long otherOld = AddArticle(other, 2);
  Prop(otherOld, 0x10015, 1);

  Read(id).MarkDiscTopic();
  EXPECT_EQ(PropL(topic, 0x10015), 1);
  EXPECT_FALSE(HasProp(comment, 0x10015)) << "a comment under a document is no topic, even with a reply";
  EXPECT_FALSE(HasProp(quiet, 0x10015)) << "the old mark goes";
  EXPECT_FALSE(HasProp(refused, 0x10015)) << "property 56 says never";
  EXPECT_EQ(PropL(filedComment, 0x10015), 1) << "a filed comment with a reply is a topic";
  EXPECT_EQ(PropL(folder, 0x10015), 1);
  EXPECT_FALSE(HasProp(deletedOnly, 0x10015)) << "deleted comments do not count";
  EXPECT_TRUE(HasProp(otherOld, 0x10015)) << "another theme's marks stay";
}

TEST_F(ThemeExTest, TheOutlookLinkHasWorkWithCategoriesOrLinkedItems) {
  const long id = Create(u"Outlook");
  MThemeEx theme = Read(id);
  EXPECT_FALSE(theme.IsLocalSyncNeed());
  auto link = [&](long art, const char16_t* value) {
    Sql(Fmt(u"INSERT INTO ArtPropertyValue (ArtID, PropID, PropValueS) VALUES (%d, 65537, '%s')",
            static_cast<int>(art), CString(value).GetString()));
  };
  // Three links that give no work: on an article of a type the link does not handle, on a hidden
  // article, and one with an empty value. Together they must still answer false.
  link(AddArticle(id, 2), u"doc");          // documents are not the link's
  link(AddArticle(id, 13, hdnHidden), u"h");  // hidden
  link(AddArticle(id, 19), u"");            // empty
  EXPECT_FALSE(theme.IsLocalSyncNeed());
  const long contact = AddArticle(id, 13);
  link(contact, u"outlook-id");
  EXPECT_TRUE(theme.IsLocalSyncNeed());
  // The contact's link is removed, so the next true answer must come from setting 29 alone. An
  // element without any categories in it is enough.
  Sql(Fmt(u"DELETE FROM ArtPropertyValue WHERE ArtID=%d", static_cast<int>(contact)));
  theme.SetSetting(29, u"<categories></categories>");
  EXPECT_EQ(theme.GetSetting(29), CString(u"<categories></categories>"));
  EXPECT_TRUE(theme.IsLocalSyncNeed());
}

// ---------------------------------------------------------------------------
// The one-theme backup.

TEST_F(ThemeExTest, ABackupHoldsOnlyItsThemeAndNoLoginOrDigestOfAnotherOne) {
  // Three themes, each with its rows.
  long ids[3];
  const char16_t* names[] = {u"Three", u"Five", u"Eight"};
  // Each theme gets rows in the tables the backup has to sort out. The account number is 100 plus
  // the theme's ID, which ties the role, the member and the account to the theme; the counting
  // queries further down use the same sum.
  for (int i = 0; i < 3; ++i) {
    const long t = ids[i] = AddThemeRow(Dao(), names[i], u"/data/x");
    Sql(Fmt(u"INSERT INTO Role (RoleTheme, RoleName, IsYours, AccountID) VALUES (%d, 'r', 1, %d)", static_cast<int>(t),
            static_cast<int>(100 + t)));
    const long role = Long(u"SELECT Max(RoleID) FROM Role");
    const long art = AddArticle(t, 2), child = AddArticle(t, 7);
    Relate(art, child);
    Prop(art, 5, 1);
    Track(t, art, role);
    Sql(Fmt(u"INSERT INTO DocInfo (ArtID, DocFileName) VALUES (%d, '.\\a.txt')", static_cast<int>(art)));
    Sql(Fmt(u"INSERT INTO Permission (ArtID, RoleID, PermRead) VALUES (%d, %d, 1)", static_cast<int>(art),
            static_cast<int>(role)));
    Sql(Fmt(u"INSERT INTO Setting (Theme, SetKey, SetData) VALUES (%d, 19, '30')", static_cast<int>(t)));
    Sql(Fmt(u"INSERT INTO Category (CatTheme, CatName) VALUES (%d, 'c')", static_cast<int>(t)));
    const long cat = Long(u"SELECT Max(CatID) FROM Category");
    Sql(Fmt(u"INSERT INTO CatAssign (ArtID, CatID) VALUES (%d, %d)", static_cast<int>(art), static_cast<int>(cat)));
    Sql(Fmt(u"INSERT INTO EntPropertyValue (EntType, EntID, PropID, PropValueL) VALUES (4, %d, 1, 1)",
            static_cast<int>(cat)));
    Sql(Fmt(u"INSERT INTO InstantMember (AccountID, Name) VALUES (%d, 'person%d')", static_cast<int>(100 + t),
            static_cast<int>(t)));
    Sql(Fmt(u"INSERT INTO Account (AccountID, AccName, AccLogin) VALUES (%d, 'acc', 'login%d')",
            static_cast<int>(100 + t), static_cast<int>(t)));
  }
  // The middle theme is kept, so that foreign rows lie both before and after its own in the
  // tables.
  const long keep = ids[1];
  Sql(u"INSERT INTO BusyPlan (BPlanOutlookID) VALUES ('busy')");

  // The kept theme's own account, and another server with an old file's digest.
  MThemeEx theme = Read(keep);
  // The theme's address has a scheme and capitals, while the server row below has just the host in
  // small letters. The backup must still recognise them as the same server, or the copy would lose
  // its account.
  theme.SetServer(u"https://SRV.keep.example");
  theme.SetLoginPass(u"keeper", u"keeperpw");
  theme.Update();
  MServerEx keptServer(man.get());
  keptServer.SetServer(u"srv.keep.example");
  keptServer.GetServIdent().SetLogin(u"keeper");
  keptServer.SetPasswordUser(u"keeperpw");
  keptServer.Update();
  Sql(u"INSERT INTO Servers (Name, Server, Login, Password) VALUES ('x', 'srv.other.example', 'stranger', "
      u"'oldstyledigestoldstyledigest1234')");
  const long otherServer = Long(u"SELECT Max(ServerID) FROM Servers");
  Sql(Fmt(u"UPDATE Themes SET UserID='someoneelse', Password='anotherolddigestanotherolddigest' WHERE ThemeID=%d",
          static_cast<int>(ids[2])));
  // Both properties point to rows that will not be in the copy. There the default server has to
  // become the kept one and the manager's theme 0.
  man->PutProp(propDefServer, otherServer);
  man->PutProp(propManagerTheme, ids[0]);

  // A file, a stale journal and a stale credential are where the backup goes.
  const std::string folder = NewTempDir("backup");
  const std::string target = folder + "/One.mdb";
  WriteFile(target, "not a database");
  // SQLite keeps its write-ahead journal under this suffix. One left over from an earlier file
  // must not be taken for the journal of the new database.
  WriteFile(target + "-wal", "stale");
  const CString targetText = CString::FromUtf8(target);
  // Stored under the very key that the copy's theme will have: file, table, ID, server and login.
  // Without removing it, the copy would find this digest when it is opened.
  CCredentialStore::Write(targetText, u"Themes", keep, u"https://SRV.keep.example", u"keeper", u"staledigest");

  theme.BackupDba(targetText);

  // Makes sure that the folder is not empty, as the loop after it would otherwise pass without
  // checking anything.
  EXPECT_EQ(fs::directory_iterator(folder) == fs::directory_iterator(), false);
  for (const auto& entry : fs::directory_iterator(folder))
    EXPECT_EQ(entry.path().filename().string().rfind("One.mdb", 0), 0u) << "no work file left: " << entry.path();
  // The raw bytes are searched because deleted rows can leave their text in unused parts of a
  // database file, where no query shows it. The numbered names such as login1 and person3 rest on
  // the three themes having the IDs 1 to 3 in a new database.
  const std::string bytes = ReadFile(target);
  for (const char* secret : {"stranger", "oldstyledigest", "anotherolddigest", "someoneelse", "login1", "login3",
                             "person1", "person3", "Three", "Eight", "busy", "srv.other"})
    EXPECT_EQ(bytes.find(secret), std::string::npos)
        << secret << " is in the file: " << bytes.substr(bytes.find(secret) < 60 ? 0 : bytes.find(secret) - 60, 100);
  EXPECT_EQ(bytes.find(PasswordToString(u"keeperpw").ToUtf8()), std::string::npos);

  MManager copy;
  copy.Open(targetText);
  dao::Database& c = *copy.GetDatabase()->GetDatabase();
  auto count = [&](const CString& sql) { return QueryValue(c, sql).Long(); };
  const int k = static_cast<int>(keep);
  EXPECT_EQ(count(u"SELECT Count(*) FROM Themes"), 1);
  MThemeEx copied(&copy);
  ASSERT_TRUE(copied.Read(keep));
  // The copy's folder is relative to the database file, so the backup can be moved together with
  // its files.
  EXPECT_EQ(static_cast<const MThemeBinder&>(copied).GetDataDir(), CString(u".\\"));
  EXPECT_EQ(copied.GetDataDir(), CFile(targetText).GetFullPath()) << "its files beside the copy";
  EXPECT_EQ(copied.GetUserID(), CString(u"keeper"));
  EXPECT_TRUE(copied.GetPassword().IsEmpty()) << "no digest for the copy";
  EXPECT_TRUE(CCredentialStore::Read(targetText, u"Themes", keep, u"https://SRV.keep.example", u"keeper").IsEmpty());
  EXPECT_EQ(count(u"SELECT Count(*) FROM Themes WHERE Password IS NOT NULL"), 0);

  // Each pair counts a whole table and the part that belongs to the kept theme. Equal numbers show
  // that no foreign row is left, and the check against 0 that the kept theme's rows were not lost
  // with the others.
  const struct {
    const char16_t* all;
    const char16_t* kept;
  } tables[] = {
      {u"SELECT Count(*) FROM Article", u"SELECT Count(*) FROM Article WHERE ArtTheme=%d"},
      {u"SELECT Count(*) FROM Role WHERE RoleID>99", u"SELECT Count(*) FROM Role WHERE RoleTheme=%d"},
      {u"SELECT Count(*) FROM Setting", u"SELECT Count(*) FROM Setting WHERE Theme=%d"},
      {u"SELECT Count(*) FROM ModInfo", u"SELECT Count(*) FROM ModInfo WHERE ModThemeID=%d"},
      {u"SELECT Count(*) FROM Category WHERE CatTheme>0", u"SELECT Count(*) FROM Category WHERE CatTheme=%d"},
      {u"SELECT Count(*) FROM ArtPropertyValue",
       u"SELECT Count(*) FROM ArtPropertyValue INNER JOIN Article ON ArtPropertyValue.ArtID=Article.ArtID "
       u"WHERE ArtTheme=%d"},
      {u"SELECT Count(*) FROM DocInfo", u"SELECT Count(*) FROM DocInfo WHERE ArtID IN (SELECT ArtID FROM Article "
                                        u"WHERE ArtTheme=%d)"},
      {u"SELECT Count(*) FROM Relation", u"SELECT Count(*) FROM Relation WHERE ArtID1 IN (SELECT ArtID FROM Article "
                                         u"WHERE ArtTheme=%d)"},
      {u"SELECT Count(*) FROM Permission", u"SELECT Count(*) FROM Permission WHERE ArtID IN (SELECT ArtID FROM "
                                           u"Article WHERE ArtTheme=%d)"},
      {u"SELECT Count(*) FROM CatAssign", u"SELECT Count(*) FROM CatAssign WHERE ArtID IN (SELECT ArtID FROM Article "
                                          u"WHERE ArtTheme=%d)"},
      {u"SELECT Count(*) FROM EntPropertyValue", u"SELECT Count(*) FROM EntPropertyValue WHERE EntID IN (SELECT "
                                                 u"CatID FROM Category WHERE CatTheme=%d)"},
      {u"SELECT Count(*) FROM InstantMember", u"SELECT Count(*) FROM InstantMember WHERE AccountID=100+%d"},
      {u"SELECT Count(*) FROM Account", u"SELECT Count(*) FROM Account WHERE AccountID=100+%d"},
  };
  for (const auto& t : tables) {
    const long all = count(t.all);
    EXPECT_GT(all, 0) << CString(t.all);
    EXPECT_EQ(all, count(Fmt(t.kept, k))) << CString(t.all);
  }
  EXPECT_EQ(count(u"SELECT Count(*) FROM Role WHERE RoleID<100"), 3) << "the predefined roles stay";
  EXPECT_EQ(count(u"SELECT Count(*) FROM BusyPlan"), 0);

  // Server accounts: the theme's own server alone, without a digest.
  EXPECT_EQ(count(u"SELECT Count(*) FROM Servers"), 1);
  EXPECT_EQ(count(u"SELECT Count(*) FROM Servers WHERE Password IS NOT NULL"), 0);
  MServerEx server(&copy);
  // Reads through the default server property, so it also fails if that still names the row of the
  // server that was removed.
  ASSERT_TRUE(MServerCol(&copy).Read(copy.GetDefServer(), server)) << "the default server is the kept one";
  EXPECT_EQ(server.GetServer(), CString(u"srv.keep.example"));
  EXPECT_EQ(server.GetLogin(), CString(u"keeper"));
  EXPECT_TRUE(server.GetPassword().IsEmpty());
  // The default of -1 tells a missing property from one that was set to 0; the copy must have it
  // as 0.
  EXPECT_EQ(copy.GetPropL(propManagerTheme, -1), 0);
  copy.Logout(true);

  // The database it came from is untouched.
  EXPECT_EQ(Long(u"SELECT Count(*) FROM Themes"), 3);
  EXPECT_EQ(Long(u"SELECT Count(*) FROM InstantMember"), 3);
  // The digest is missing from the copy alone. The theme in the original database can still log in
  // with its own.
  EXPECT_EQ(Read(keep).GetPassword(), PasswordToString(u"keeperpw"));
}

TEST_F(ThemeExTest, ABackupIsRefusedWithoutAThemeOrAPlaceToWrite) {
  const long id = AddThemeRow(Dao(), u"Only");
  MThemeEx unsaved(man.get());
  EXPECT_EQ(DataManErrorOf([&] { unsaved.BackupDba(CString::FromUtf8(NewTempDir("b") + "/x.mdb")); }), 12009);

  MThemeEx theme = Read(id);
  CString text;
  // The message has to contain the refused path, so the user can see which file was meant.
  EXPECT_EQ(DataManErrorOf([&] { theme.BackupDba(CString::FromUtf8(path)); }, &text), 12011)
      << "never over the database itself";
  EXPECT_NE(text.Find(CString::FromUtf8(path)), -1) << text;
  const std::string link = NewTempDir("b") + "/link.mdb";
  // A hard link is a second name for the same file. Comparing the path texts would not notice it,
  // so the target has to be compared as a file.
  fs::create_hard_link(path, link);
  EXPECT_EQ(DataManErrorOf([&] { theme.BackupDba(CString::FromUtf8(link)); }), 12011) << "nor through a link";
  const std::string file = NewTempDir("b") + "/file";
  WriteFile(file, "x");
  // Here the parent of the target is a plain file, so nothing can be created below it; this gives
  // the same 12011.
  EXPECT_EQ(DataManErrorOf([&] { theme.BackupDba(CString::FromUtf8(file + "/x.mdb")); }), 12011);
  EXPECT_EQ(Long(u"SELECT Count(*) FROM Themes"), 1);
}

// ---------------------------------------------------------------------------
// The special views' query documents.

TEST_F(ThemeExTest, SpecialViewsWriteTheirQueryDocuments) {
  ScopedTimeZone zone("Europe/Berlin");
  ScopedFixedClock clock(kPinnedNow);  // 11:00 on 2026-03-10 in Berlin
  const long id = Create(u"Views");
  // The lambda dereferences the result, so it suits known views. The unknown IDs below are asked
  // directly, because they give a null pointer.
  auto xml = [&](long view) { return SpecialViewsData::GetXMLQueryByViewID(view, man.get())->m_strXMLQuery; };
  const CString head = u"<KelmirFind><Version>1</Version><Meta><MiniWndSrcViewID>";
  // The period reaches back seven days to a local midnight and is written in UTC: 10 March less
  // seven days is 3 March 00:00 in Berlin, which is 2 March 23:00 UTC, as Berlin is one hour ahead
  // in winter.
  EXPECT_EQ(xml(33110), head + u"33110</MiniWndSrcViewID></Meta><Articles><Modified><DateRange><From>"
                                u"2026-03-02 23:00:00</From></DateRange></Modified>" +
                            kAllTypes + u"</Articles></KelmirFind>");
  EXPECT_EQ(xml(33105), head + u"33105</MiniWndSrcViewID></Meta><Articles><ArtRead>Unread</ArtRead>" + kAllTypes +
                            u"</Articles></KelmirFind>");
  EXPECT_EQ(xml(33049), head + u"33049</MiniWndSrcViewID></Meta><Articles><Type>Comment</Type><Type>Document</Type>"
                               u"<Type>Task</Type><Type>Event</Type><Type>Url</Type><Type>EMail</Type>"
                               u"<Type>BusProc</Type><Type>Ticket</Type><Top>25</Top><Sort><desc>RecentUsed</desc>"
                               u"</Sort></Articles></KelmirFind>");
  EXPECT_EQ(xml(33104), head + u"33104</MiniWndSrcViewID></Meta><Articles><WithinFolder>WithinFolderUnFiled"
                               u"</WithinFolder><Type>Document</Type><Type>Url</Type><Type>EMail</Type></Articles>"
                               u"</KelmirFind>");
  const CStringResArray captions(2082);
  auto unread = SpecialViewsData::GetXMLQueryByViewID(33105, man.get());
  EXPECT_EQ(unread->m_strCaption, captions[3]);
  EXPECT_FALSE(unread->m_strCaption.IsEmpty());
  EXPECT_EQ(unread->m_nFolderView, 0);

  // The kinds and the period come from the theme's options.
  MThemeEx theme = Read(id);
  // Setting 25 is a bit mask of the kinds, and setting 36 the number of days. With 2 days the
  // period starts on 8 March 00:00 in Berlin, written as 7 March 23:00.
  theme.SetSettingL(25, queryComments | queryTasks);
  theme.SetSettingL(36, 2);
  EXPECT_EQ(xml(33105), head + u"33105</MiniWndSrcViewID></Meta><Articles><ArtRead>Unread</ArtRead>"
                               u"<Type>Comment</Type><Type>Task</Type></Articles></KelmirFind>");
  EXPECT_NE(xml(33110).Find(u"<From>2026-03-07 23:00:00</From>"), -1);

  for (long unknown : {33208L, 33001L, 0L}) EXPECT_EQ(SpecialViewsData::GetXMLQueryByViewID(unknown, man.get()).get(), nullptr);
  man->Logout(false);
  // The kinds are read from the current theme's settings when the document is made, so after the
  // logout the call fails with 12045 and gives no document with default values.
  EXPECT_EQ(DataManErrorOf([&] { xml(33105); }), 12045) << "the options need a current theme";
}

TEST(QueryBuildTest, TheBuilderWritesTheFrameAndTypesInTheirOrder) {
  // The builder without an argument opens an Articles section; with a null pointer the section is
  // left out and just the version remains.
  EXPECT_EQ(CString(CXMLQueryBuild()), CString(u"<KelmirFind><Version>1</Version><Articles></Articles></KelmirFind>"));
  EXPECT_EQ(CString(CXMLQueryBuild(nullptr)), CString(u"<KelmirFind><Version>1</Version></KelmirFind>"));
  CXMLQueryBuild types;
  // An unknown bit or an empty mask gives false and adds nothing, which the complete text at the
  // end confirms: it has the four types of the successful call and no others.
  EXPECT_FALSE(types.AddArtType(0));
  EXPECT_FALSE(types.AddArtType(queryThemeShortCuts | 0x800)) << "no text for these bits";
  // The types come out in the builder's own order, Contact, Member, Hidden, Expired, and not in
  // the order in which the call names the flags.
  EXPECT_TRUE(types.AddArtType(queryExpired | queryMembers | queryContacts | queryHidden));
  types.AddSorting(u"ArtTitle", true);
  EXPECT_EQ(CString(types), CString(u"<KelmirFind><Version>1</Version><Articles><Type>Contact</Type><Type>Member"
                                    u"</Type><Type>Hidden</Type><Type>Expired</Type><Sort><asc>ArtTitle</asc></Sort>"
                                    u"</Articles></KelmirFind>"));
}

}  // namespace
}  // namespace kel::test
