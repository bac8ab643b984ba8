// The data manager instance: opening, logging in and out of themes, database
// properties and theme settings by number, and the manager link of entity objects.
#include <gtest/gtest.h>

#include <filesystem>

#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/Paths.h"
#include "kelmirshare/foundation/StringRes.h"
#include "tests/datamanager/DataManTestUtil.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// Runs MManager against real database files, mostly ones supplied by OpenManager. The login is the
// state that matters: calls that name no theme work on the current one and fail with 12045 while
// there is none. The cases mix manager calls with direct SQL through Dao(), which tells values the
// manager holds in memory from values in the tables. DataManErrorOf turns a failure into its
// number, so the cases compare error numbers rather than messages.
TEST(Manager, LoginWithoutAnOpenDatabaseCreatesAndOpensTheDefaultOne) {
  EXPECT_EQ(MManager::GetDefKelmirMdb(), MakeMyKelmirPath(u"Kelmir.mdb"));
  // a default database an earlier case of this program made is not the new one
  for (const char16_t* name : {u"Kelmir.mdb", u"Kelmir.mdb-wal", u"Kelmir.mdb-shm", u"Kelmir.mdb.created", u"Desktop.ini"})
    std::filesystem::remove(ToPosixPath(MakeMyKelmirPath(name)));
  MManager man;
  EXPECT_FALSE(man.IsOpened());
  // Theme id 0 leaves the choice to the manager. The file is created and opened before a theme is
  // looked for, so the error comes from the empty Themes table and not from the missing file.
  EXPECT_EQ(DataManErrorOf([&] { man.Login(0, false); }), 12009) << "a new database has no theme";
  EXPECT_TRUE(man.IsOpened()) << "a failed login leaves the database open";
  EXPECT_FALSE(man.IsLoggedToTheme());
  EXPECT_EQ(man.GetLastOpenedDbaName(), MManager::GetDefKelmirMdb());
  EXPECT_EQ(man.GetPropL(13, 0), 10) << "brought to the current schema version";
  EXPECT_TRUE(std::filesystem::exists(ToPosixPath(MakeMyKelmirPath(u"Desktop.ini"))));

  // The first manager still has the same file open, so this also covers two managers on one
  // database.
  MManager other;
  other.OpenDefaultIfNeeded();
  EXPECT_TRUE(other.IsOpened());
}

TEST(Manager, LoginFollowsTheLastUsedThemeElseTheSmallestId) {
  Manager m = OpenManager();
  long a = AddThemeRow(m.Dao(), u"A"), b = AddThemeRow(m.Dao(), u"B");
  // With true as second argument the id is written to the Themes/LastUsed setting, which Login(0,
  // false) reads further down.
  m->Login(b, true);
  EXPECT_EQ(ReadAppLong(u"Themes", u"LastUsed", -1), b);
  // False ends only the theme login and keeps the database open; the Logout(true) at the end
  // closes it as well.
  m->Logout(false);
  EXPECT_FALSE(m->IsLoggedToTheme());
  EXPECT_EQ(DataManErrorOf([&] { m->GetCurrentThemeID(); }), 12045);

  m->Login(0, false);
  EXPECT_EQ(m->GetCurrentThemeID(), b) << "the registry's last used theme";
  EXPECT_EQ(m->GetCurrentTheme()->GetName(), CString(u"B"));
  // The setting still names b after this, so Login must check that the remembered theme has a row
  // before using it.
  m.Dao().Execute(CString(u"DELETE FROM Themes WHERE ThemeID=") + sitoa(b));
  m->Login(0, false);
  EXPECT_EQ(m->GetCurrentThemeID(), a) << "the last used theme is gone: the smallest id";
  EXPECT_EQ(MTheme::GetDefaultTheme(m.get()), a);

  // The failed attempt also ends the login to a that was in force before it; there is no return to
  // the earlier theme.
  EXPECT_EQ(DataManErrorOf([&] { m->Login(b, false); }), 12009) << "a theme that does not exist";
  EXPECT_FALSE(m->IsLoggedToTheme());
  EXPECT_TRUE(m->IsOpened());
  m.Dao().Execute(u"DELETE FROM Themes");
  EXPECT_EQ(MTheme::GetDefaultTheme(m.get()), -1);

  m->Logout(true);
  EXPECT_FALSE(m->IsOpened());
}

TEST(Manager, CurrentThemeDataIsReadAgainAndStampedAsUsed) {
  Manager m = OpenManager();
  long id = AddThemeRow(m.Dao(), u"Stamp");
  m->Login(id, false);
  // The statement goes past the manager, so the current theme keeps the empty title it was loaded
  // with until ReadCurrThemeData fetches the row again.
  m.Dao().Execute(CString(u"UPDATE Themes SET Title='later' WHERE ThemeID=") + sitoa(id));
  EXPECT_EQ(m->GetCurrentTheme()->GetTitle(), CString());
  m->ReadCurrThemeData();
  EXPECT_EQ(m->GetCurrentTheme()->GetTitle(), CString(u"later"));

  m->FillLastUsed(id);
  double used = QueryValue(m.Dao(), CString(u"SELECT LastUsed FROM Themes WHERE ThemeID=") + sitoa(id)).Double();
  // Dates are stored as day counts, so 1.0 / 24 allows a difference of one hour.
  EXPECT_NEAR(used, static_cast<double>(CDateTime()), 1.0 / 24);

  std::vector<long> ids;
  // The rows are added as Stamp, Zeta, Aleph, so the expected order Aleph, Stamp, Zeta cannot come
  // from the ids.
  long z = AddThemeRow(m.Dao(), u"Zeta"), a = AddThemeRow(m.Dao(), u"Aleph");
  m->EnumThemes(ids);
  EXPECT_EQ(ids, (std::vector<long>{a, id, z})) << "by name";
}

TEST(Manager, OpeningThePathThatIsOpenDoesNothing) {
  Manager m = OpenManager();
  // Property 13 holds the schema version. An Open that did its full work would raise the 8 to the
  // current 10, so the unchanged 8 shows that it returned early.
  m->PutProp(13, 8);
  m->Open(CString::FromUtf8(m.path));
  EXPECT_EQ(m->GetPropL(13, 0), 8) << "not even the upgrade check";
}

TEST(Manager, ThemeSettingsByNumberWithDefaults) {
  Manager m = OpenManager();
  long id = AddThemeRow(m.Dao(), u"S");
  EXPECT_EQ(m->GetThemeSettingTL(id, 36, 5), 5);
  EXPECT_EQ(m->GetThemeSettingT(id, 36, u"dflt"), CString(u"dflt"));
  m->PutThemeSetting(id, 36, 7L);
  EXPECT_EQ(m->GetThemeSettingTL(id, 36, 5), 7);
  EXPECT_EQ(m->GetThemeSettingT(id, 36), CString(u"7"));
  m->PutThemeSetting(id, 36, CString());
  // The text form tells a missing row from an empty one, while the number form gives the default
  // for both.
  EXPECT_EQ(m->GetThemeSettingTL(id, 36, 5), 5) << "an empty text reads as the default number";
  EXPECT_EQ(m->GetThemeSettingT(id, 36, u"dflt"), CString()) << "a row with an empty text is found";
  // Two writes to setting 36 leave one row: the second replaced the value of the first.
  EXPECT_EQ(QueryValue(m.Dao(), u"SELECT Count(*) FROM Setting WHERE SetKey=36").Long(), 1);

  // The leading decimal number of the text.
  struct Case {
    const char16_t* text;
    long value;
  };
  // Leading blanks and a sign are accepted and reading stops at the first other character, so
  // "+12abc" gives 12. Text without digits gives 0 and not the default 99, because the row exists
  // and is not empty. 2147483648 is one above the largest 32-bit value and is held at 2147483647.
  for (const Case& c : {Case{u"  -30", -30}, Case{u"+12abc", 12}, Case{u"abc", 0}, Case{u"2147483648", 2147483647}})
  {
    m->PutThemeSetting(id, 19, CString(c.text));
    EXPECT_EQ(m->GetThemeSettingTL(id, 19, 99), c.value) << CString(c.text);
  }

  // The forms without a theme work on the current theme.
  EXPECT_EQ(DataManErrorOf([&] { m->GetThemeSettingL(36, 1); }), 12045);
  EXPECT_EQ(DataManErrorOf([&] { m->PutThemeSetting(36, 1L); }), 12045);
  m->Login(id, false);
  m->PutThemeSetting(14, 50920L);
  EXPECT_EQ(m->GetThemeSettingL(14, 0), 50920);
  m->PutThemeSetting(38, CString(u"alt.example"));
  EXPECT_EQ(m->GetThemeSetting(38), CString(u"alt.example"));
  EXPECT_EQ(m->GetThemeSettingTL(id + 1, 14, 3), 3) << "settings belong to their theme";
}

TEST(Manager, DatabasePropertiesByNumber) {
  Manager m = OpenManager();
  EXPECT_EQ(m->GetPropL(10, 0), 12);
  EXPECT_EQ(m->GetDefServer(), 1);
  // Property numbers 0 and -1 raise no error; the caller's default comes back as for a missing
  // row.
  EXPECT_EQ(m->GetPropL(0, 42), 42);
  EXPECT_EQ(m->GetPropL(-1, 42), 42);
  EXPECT_EQ(m->GetPropS(0), CString());
  EXPECT_EQ(m->GetPropL(16, -7), -7) << "a missing row gives the default";

  m->PutPropS(11, u"text");
  EXPECT_EQ(m->GetPropS(11), CString(u"text"));
  // The row exists, so its cleared number reads as 0 and the default 9 is not used.
  EXPECT_EQ(m->GetPropL(11, 9), 0) << "the other value columns are cleared";
  m->PutProp(11, 3);
  EXPECT_EQ(m->GetPropL(11, 0), 3);
  EXPECT_EQ(m->GetPropS(11), CString());
  EXPECT_TRUE(QueryValue(m.Dao(), u"SELECT PropValueS FROM Properties WHERE PropID=11").IsNull());
  EXPECT_TRUE(QueryValue(m.Dao(), u"SELECT PropValueD FROM Properties WHERE PropID=11").IsNull());
  EXPECT_EQ(QueryValue(m.Dao(), u"SELECT Count(*) FROM Properties WHERE PropID=11").Long(), 1);
  // Property 11 now holds 3 and is taken as the default server's number; a number without a server
  // gives an empty text.
  EXPECT_EQ(m->GetDefServerStr(), CString()) << "server 3 does not exist";

  m->PutProp(57, 4);
  EXPECT_EQ(m->GetPropL(57, 0), 4) << "a new row";
  m.Dao().Execute(u"DELETE FROM Properties WHERE PropID=13");
  EXPECT_EQ(m->GetPropL(13, 0), 0);
}

TEST(Manager, TheThemeIsMarkedForSyncWhenAChangeRecordIsDirty) {
  Manager m = OpenManager();
  EXPECT_EQ(DataManErrorOf([&] { m->UpdateThemeDirty(1, entArticle); }), 12045);
  long id = AddThemeRow(m.Dao(), u"D");
  m->Login(id, false);
  // The entity has no record in ModInfo yet, so there is nothing to send and the theme stays
  // unmarked.
  m->UpdateThemeDirty(5, entArticle);
  EXPECT_FALSE(m->GetCurrentTheme()->IsDirty(tdySyncNeed)) << "no change record";
  UpdateModInfo(m.get(), 5, id, entArticle, mdArticle, modifyCreated);
  m->UpdateThemeDirty(5, entArticle);
  EXPECT_TRUE(m->GetCurrentTheme()->IsDirty(tdySyncNeed));
  // The mark must reach the Themes row too, not only the theme object in memory.
  EXPECT_EQ(QueryValue(m.Dao(), CString(u"SELECT Dirty FROM Themes WHERE ThemeID=") + sitoa(id)).Long(), 1);
}

TEST(Manager, ObjectsWithoutAManagerRefuseEveryOperation) {
  MPManHandler none;
  EXPECT_FALSE(none.IsPManSet());
  const std::vector<std::function<void()>> operations = {
      [&] { none.GetPMan(); },
      [&] { none.GetPManNC(); },
      [&] { none.Login(1, false); },
      [&] { none.Logout(); },
      [&] { none.OpenDefaultDbaIfNeeded(); },
      [&] { none.ReadCurrThemeData(); },
      [&] { none.GetCurrentThemeID(); },
      [&] { none.GetCurrentRoleID(); },
  };
  // Each call has to fail with 12046 before it uses the missing manager; the index in the message
  // tells which one did not.
  for (size_t i = 0; i < operations.size(); ++i) EXPECT_EQ(DataManErrorOf(operations[i]), 12046) << i;

  MManager man;
  MPManHandler set(&man);
  MPManHandler copy;
  // Assignment passes on the pointer, so both handlers refer to the same manager object.
  copy = set;
  EXPECT_TRUE(copy.IsPManSet());
  EXPECT_EQ(copy.GetPMan(), &man);
}

}  // namespace
}  // namespace kel::test
