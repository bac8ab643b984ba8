// Theme settings through the extended theme: types and defaults, the side effects of
// keys 34 and 74, long values, dates as ISO text, and the clear error for texts too
// long for their column.
#include <gtest/gtest.h>

#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Setting.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/StringRes.h"
#include "tests/datamanager/DataManTestUtil.h"
#include "tests/support/TestSupport.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// Checks the settings of one stored theme, mostly through the typed getters and setters of
// MThemeEx, and what writing certain keys does to other tables. SetUp stores a plain theme row
// first so that it has an id, builds the extended theme from it and logs the manager in to it. The
// helpers create articles and read their change flags with SQL, which lets a test set up exact
// starting states and see the stored result.
class SettingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m = OpenManager();
    MTheme row(m.get());
    row.SetName(u"Settings");
    row.Update();
    theme = MThemeEx(row);
    m->Login(theme.GetThemeID(), false);
  }
  // An article of the theme with its change record (ModDirty as given).
  long AddArticle(long shareType, long hidden, long dirty, long themeId = 0) {
    CString sql;
    // A themeId of 0 stands for the fixture's own theme; another id places the article outside it,
    // for checks that a setting leaves other themes alone.
    sql.Format(u"INSERT INTO Article (ArtTheme, ArtTitle, ArtShareType, ArtHidden) VALUES (%d, 'a', %d, %d)",
               static_cast<int>(themeId ? themeId : theme.GetThemeID()), static_cast<int>(shareType),
               static_cast<int>(hidden));
    m.Dao().Execute(sql);
    long id = QueryValue(m.Dao(), u"SELECT Max(ArtID) FROM Article").Long();
    // The change record has to exist before the statement below can set ModDirty; an UPDATE
    // without a matching row would change nothing.
    UpdateModInfo(m.get(), id, themeId ? themeId : theme.GetThemeID(), entArticle, mdArticle, modifyCreated);
    // The entity type is part of the condition because ids of different kinds of entity can
    // coincide in ModInfo.
    sql.Format(u"UPDATE ModInfo SET ModDirty=%d WHERE ModEntID=%d AND ModEntType=1", static_cast<int>(dirty),
               static_cast<int>(id));
    m.Dao().Execute(sql);
    return id;
  }
  long DirtyOf(long article) {
    CString sql;
    sql.Format(u"SELECT ModDirty FROM ModInfo WHERE ModEntID=%d AND ModEntType=1", static_cast<int>(article));
    return QueryValue(m.Dao(), sql).Long();
  }
  Manager m;
  MThemeEx theme;
};

TEST_F(SettingTest, KeysReadWithTheirTypesAndDefaults) {
  EXPECT_EQ(theme.GetSetting(38), CString());
  EXPECT_EQ(theme.GetSettingL(36), 0);
  EXPECT_EQ(theme.GetSettingL(36, 7), 7);
  // Numbers and switches share one text store, so -30 written as a number can be read as the text
  // "-30".
  theme.SetSettingL(19, -30);
  EXPECT_EQ(theme.GetSetting(19), CString(u"-30"));
  EXPECT_EQ(theme.GetSettingL(19), -30);
  theme.SetSetting(19, CString());
  EXPECT_EQ(theme.GetSettingL(19, 30), 30) << "a key written empty reads as the default";

  theme.SetSettingL(43, 2);
  EXPECT_FALSE(theme.GetSettingB(43)) << "switches are on only at 1";
  theme.SetSetting(43, true);
  EXPECT_TRUE(theme.GetSettingB(43));
  EXPECT_EQ(theme.GetSetting(43), CString(u"1"));
  theme.SetSetting(43, false);
  // Switching off stores a 0 instead of deleting the key; with the key missing, the default 5
  // would come back.
  EXPECT_EQ(theme.GetSettingL(43, 5), 0);
  EXPECT_FALSE(theme.IsMobilitySync());

  MSetting setting(m.get());
  // No theme is passed here, and the setting found is that of the theme logged in to by SetUp.
  ASSERT_TRUE(setting.Read(43));
  EXPECT_EQ(setting.GetTheme(), theme.GetThemeID());
  EXPECT_EQ(setting.GetKey(), 43);
  MSettingBinder other;
  EXPECT_FALSE(setting.Read(theme.GetThemeID() + 1, 43, &other));
}

TEST_F(SettingTest, UnboundedTextsAreKeptWhole) {
  CString roles;
  // Joins the numbers 101 to 1199 into 5693 characters: 899 numbers of three digits, 200 of four,
  // and 1098 separators of two characters.
  for (int i = 101; i < 1200; ++i) roles += (i > 101 ? u", " : u"") + sitoa(i);
  ASSERT_GT(roles.GetLength(), 255);
  CString xml = u"<categories>" + CString(u'c', 4000) + u"</categories>";
  theme.SetSetting(11, roles);
  theme.SetSetting(29, xml);
  theme.SetSetting(16, CString(u"{1,2}") + CString(u'9', 600));
  theme.SetSetting(71, CString(u'L', 2000));
  EXPECT_EQ(theme.GetSetting(11), roles);
  EXPECT_EQ(theme.GetSetting(29), xml);
  // The five characters of {1,2} and the 600 nines make 605.
  EXPECT_EQ(theme.GetSetting(16).GetLength(), 605);
  EXPECT_EQ(theme.GetSetting(71).GetLength(), 2000);
}

TEST_F(SettingTest, TextsTooLongForTheirColumnGiveAClearError) {
  // One character over the limit. The error must name the field and the limit of 255, and a name
  // of exactly 255 characters must then be accepted by the same object.
  theme.SetName(CString(u'n', 256));
  CString text;
  EXPECT_EQ(DataManErrorOf([&] { theme.Update(); }, &text), msgTextTooLong);
  EXPECT_NE(text.Find(u"\"Name\""), -1) << text;
  EXPECT_NE(text.Find(u"255"), -1) << text;
  theme.SetName(CString(u'n', 255));
  theme.Update();
  MThemeEx back(m.get());
  back.Read(theme.GetThemeID());
  EXPECT_EQ(back.GetName().GetLength(), 255);
}

TEST_F(SettingTest, DatesAreStoredAsIsoTextWhateverTheLocale) {
  ScopedTimeZone zone("Europe/Berlin");
  const double when = 45000.5 + 1.0 / 86400 * 7;  // 2023-03-15 12:00:07
  theme.SetSettingDate(54, when);
  EXPECT_EQ(theme.GetSetting(54), CString(u"2023-03-15 12:00:07"));
  // The tolerance of 1e-8 days is just under a millisecond, enough for rounding but far below the
  // one-second step of the stored text.
  EXPECT_NEAR(theme.GetSettingDate(54), when, 1e-8);
  EXPECT_EQ(theme.GetSettingDate(42), 0.0);

  // The statements that compare change dates with the last full resend read it.
  long old = AddArticle(10, 0, 0);
  long recent = AddArticle(10, 0, 0);
  CString sql;
  sql.Format(u"UPDATE ModInfo SET ModSync=%d WHERE ModEntID=%d", 44000, static_cast<int>(old));
  m.Dao().Execute(sql);
  sql.Format(u"UPDATE ModInfo SET ModSync=%d WHERE ModEntID=%d", 46000, static_cast<int>(recent));
  m.Dao().Execute(sql);
  MRecord rec(m->GetDatabase());
  rec.ExecuteStat(86, theme.GetThemeID(), theme.GetThemeID());
  sql.Format(u"SELECT ModSync FROM ModInfo WHERE ModEntID=%d", static_cast<int>(old));
  EXPECT_TRUE(QueryValue(m.Dao(), sql).IsNull()) << "synced before the resend: cleared";
  sql.Format(u"SELECT ModSync FROM ModInfo WHERE ModEntID=%d", static_cast<int>(recent));
  EXPECT_EQ(QueryValue(m.Dao(), sql).Double(), 46000.0);
}

// Each article that must stay unmarked differs from the shared one in a single condition: not
// shared, hidden, or in another theme. The one already marked shows that the flag is merged with
// existing bits and not written over them.
TEST_F(SettingTest, SwitchingOnMobilitySyncMarksTheSharedVisibleArticles) {
  long shared = AddArticle(10, 0, 0);
  long marked = AddArticle(11, 0, mdGlobalProps | mdMobilProps);
  long priv = AddArticle(0, 0, 0);
  long hidden = AddArticle(10, 2, 0);
  long otherTheme = AddArticle(10, 0, 0, AddThemeRow(m.Dao(), u"Other"));
  theme.SetSettingL(34, 1);
  EXPECT_EQ(DirtyOf(shared), mdMobilProps);
  EXPECT_EQ(DirtyOf(marked), mdGlobalProps | mdMobilProps);
  EXPECT_EQ(DirtyOf(priv), 0);
  EXPECT_EQ(DirtyOf(hidden), 0);
  EXPECT_EQ(DirtyOf(otherTheme), 0);
  EXPECT_TRUE(theme.IsMobilitySync());

  // Already on: nothing is marked again.
  m.Dao().Execute(u"UPDATE ModInfo SET ModDirty=0");
  theme.SetSettingL(34, 1);
  EXPECT_EQ(DirtyOf(shared), 0);
}

TEST_F(SettingTest, SwitchingOffUnreadMarksClearsThem) {
  long art = AddArticle(0, 0, 0);
  long otherArt = AddArticle(0, 0, 0, AddThemeRow(m.Dao(), u"Other"));
  auto mark = [&](long id) {
    CString sql;
    // The property id 0x20007 is 131079 in decimal, the number the counting query below uses.
    sql.Format(u"INSERT INTO ArtPropertyValue (ArtID, PropID, PropValueL) VALUES (%d, %d, 1)", static_cast<int>(id),
               0x20007);
    m.Dao().Execute(sql);
  };
  auto marks = [&] { return QueryValue(m.Dao(), u"SELECT Count(*) FROM ArtPropertyValue WHERE PropID=131079").Long(); };
  mark(art);
  mark(otherArt);
  theme.SetSettingL(74, 0);
  EXPECT_EQ(marks(), 2) << "74 = 0 never clears";
  // The change from 0 to 1 triggers the clearing: of the two marks, the one in this theme goes and
  // 1 remains.
  theme.SetSettingL(74, 1);
  EXPECT_EQ(marks(), 1) << "the theme's marks are gone, the other theme's stay";
  mark(art);
  theme.SetSettingL(74, 1);
  // The new mark in this theme and the untouched one in the other theme make 2.
  EXPECT_EQ(marks(), 2) << "already on: nothing cleared";
  EXPECT_EQ(theme.GetSettingL(74), 1);
}

}  // namespace
}  // namespace kel::test
