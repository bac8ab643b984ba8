// Program and theme options: registry values and theme settings as the rest of the
// system reads them.
#include <gtest/gtest.h>

#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/services/KelmirOptions.h"
#include "platform/win/Window.h"
#include "platform/wtl/CtrlWrappers.h"
#include "tests/datamanager/ManLightTestUtil.h"

namespace {

// Checks program options against the registry and theme options against the numbered settings of
// the current theme. The plain tests need only a CKelmirOptions, while the fixture tests build a
// CThemeOptions on the manager and theme that ManLightTestBase has logged in. Several write
// through a setter and then read the raw value, which pins the storage key and the text format as
// well as the getter. Registry values can outlive a test, so a value is deleted first where a
// leftover would hide the default.
class ThemeOptionsTest : public kel::test::ManLightTestBase {};

TEST(KelmirOptions, ThemeShortcutsBindAndUnbindNumbers) {
  CKelmirOptions options;
  for (long n = 1; n <= 10; ++n) options.SetThemeShortCut(0, 0);
  options.SetThemeShortCut(7, 3);
  options.SetThemeShortCut(7, 5);
  options.SetThemeShortCut(8, 4);
  // Binding 5 adds to theme 7 instead of replacing 3: the lookup by theme gives 3, while the
  // lookup by number below still leads from 5 to 7.
  EXPECT_EQ(options.GetThemeShortCut(7), 3);
  EXPECT_EQ(options.GetThemeShortCut(8), 4);
  EXPECT_EQ(options.GetThemeShortCut(9), 0);
  EXPECT_EQ(options.GetThemeByShortCut(5), 7);
  options.SetThemeShortCut(7, 0);  // every number of theme 7 goes
  EXPECT_EQ(options.GetThemeShortCut(7), 0);
  EXPECT_EQ(options.GetThemeByShortCut(3), 0);
  EXPECT_EQ(options.GetThemeByShortCut(5), 0);
  // Clearing theme 7 must leave the numbers of other themes alone, so 4 still leads to theme 8.
  EXPECT_EQ(options.GetThemeByShortCut(4), 8);
  options.SetThemeShortCut(8, 0);
}

TEST(KelmirOptions, FlagsReadTheirDefaultsAndOnlyOneAsTrueWhereAsked) {
  CKelmirOptions options;
  DeleteAppKey(u"Options", u"ShareDlg_More");
  EXPECT_FALSE(options.GetShareDlgMoreOpts());
  // 2 is stored and not zero, yet this flag reads as false, since only 1 counts as true.
  WriteAppLong(u"Options", u"ShareDlg_More", 2);
  EXPECT_FALSE(options.GetShareDlgMoreOpts());
  options.SetShareDlgMoreOpts(true);
  EXPECT_EQ(ReadAppLong(u"Options", u"ShareDlg_More", 0), 1);
  EXPECT_TRUE(options.GetShareDlgMoreOpts());
  EXPECT_TRUE(options.GetPPMarkItemAsRead(CKelmirOptions::ppmDefault));
  EXPECT_FALSE(options.GetPPMarkItemAsRead(CKelmirOptions::ppmCS));
  EXPECT_TRUE(options.GetPPMarkItemAsRead(CKelmirOptions::ppmSK));
  EXPECT_EQ(options.GetPPMarkItemAsReadTime(), 5);
  options.SetPPMarkItemAsRead(CKelmirOptions::ppmCS, true);
  EXPECT_EQ(ReadAppLong(u"Options", u"PPMarkItemAsReadCS", 0), 1);
  // With nothing stored the getter returns its second argument; -3 cannot be confused with a
  // stored 0 or 1.
  EXPECT_EQ(options.GetShowPreview(12, -3), -3);
  options.SetShowPreview(12, 1);
  // The item number is part of the value name, so 12 gives ShowPreview2_12 and each number keeps
  // its own state.
  EXPECT_EQ(ReadAppLong(u"Options", u"ShowPreview2_12", 0), 1);
}

TEST(KelmirOptions, OutlookSyncStateAndTheRegistryUpgrade) {
  DeleteAppKey(u"AutoGroom", u"Task10");
  EXPECT_FALSE(IsOutlSyncAppoin());  // -60 by default
  CKelmirOptions::UpdateReg6To7();
  // The fallback of -1 tells a stored 0 from a missing value: the upgrade wrote 0 because the sync
  // was off.
  EXPECT_EQ(GetTaskPeriod(10000, -1), 0);
  SetTaskPeriod(10, 120);
  EXPECT_TRUE(IsOutlSyncAppoin());
  // Running the upgrade again overwrites the earlier 0 with 1, now that task 10 has a positive
  // period.
  CKelmirOptions::UpdateReg6To7();
  EXPECT_EQ(GetTaskPeriod(10000, -1), 1);
}

TEST_F(ThemeOptionsTest, SettingsReadTheirDefaultsWhenEmpty) {
  CThemeOptions options(man);
  struct Case {
    QelDataMan::VyxQueryCode code;
    long expected;
  } defaults[] = {{QelDataMan::qcdRecentlyUsed, 50920},
                  {QelDataMan::qcdUnread, 129016},
                  {QelDataMan::qcdUnfiled, 1568},
                  {QelDataMan::qcdNewModiDuringLast, 129016},
                  {QelDataMan::qcdMasterLocation, 32},
                  {QelDataMan::qcdOnHold, 0}};
  for (const Case& c : defaults) EXPECT_EQ(options.GetQueryDefArtType(c.code), c.expected) << c.code;
  EXPECT_EQ(options.GetNewModifiedTimeout(), 7);
  options.SetNewModifiedTimeout(0);
  EXPECT_EQ(options.GetNewModifiedTimeout(), 0);  // "0" is a value, not an empty setting
  options.SetUnreadType(0x20);
  options.SetQueryDefArtType(QelDataMan::qcdMasterLocation, 0x40);  // not stored
  options.SetQueryDefArtType(QelDataMan::qcdOnHold, 0x40);          // not stored
  EXPECT_EQ(options.GetUnreadType(), 0x20);
  EXPECT_EQ(options.GetQueryDefArtType(QelDataMan::qcdMasterLocation), 32);
  EXPECT_EQ(options.GetQueryDefArtType(QelDataMan::qcdOnHold), 0);
  // Settings are kept as decimal text, so 0x20 is stored as "32".
  EXPECT_EQ(man.GetCurrentTheme()->GetSetting(25), CString(u"32"));
}

TEST_F(ThemeOptionsTest, FindHistoryKeepsTwentyEntriesBelow256Characters) {
  CThemeOptions options(man);
  std::vector<CString> many;
  // The first twenty entries take only 69 characters with their tabs, so here the count ends the
  // list and not the length; q20 to q24 are dropped.
  for (int i = 0; i < 25; ++i) {
    CString entry;
    entry.Format(u"q%d", i);
    many.push_back(entry);
  }
  options.SetFindHistory(many);
  std::vector<CString> read = options.GetFindHistory();
  ASSERT_EQ(read.size(), 20u);
  EXPECT_EQ(read[19], CString(u"q19"));

  // 50-character entries: four fit (4 * 50 + 3 tabs), the fifth would reach 256.
  std::vector<CString> longOnes(6, CString(std::u16string(50, u'x').c_str()));
  longOnes[4] = CString(std::u16string(49, u'y').c_str());
  longOnes[5] = CString(u"z");  // would fit, but the list ended before it
  options.SetFindHistory(longOnes);
  const CString stored = man.GetCurrentTheme()->GetSetting(17);
  EXPECT_LT(stored.GetLength(), 256);
  EXPECT_EQ(options.GetFindHistory().size(), 4u);

  // Through a combo box: emptied and filled in order, empty pieces skipped.
  man.GetCurrentTheme()->SetSetting(17, CString(u"a\t\tb\t"));
  HWND box = CreateWindowExW(0, WC_COMBOBOXW, u"", WS_CHILD, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(box, nullptr);
  WTL::CComboBox combo(box);
  combo.AddString(u"old");
  options.GetFindHistory(box);
  // A count of 2 proves both rules: "old" was removed before filling, and the empty pieces of
  // "a\t\tb\t" gave no items.
  ASSERT_EQ(combo.GetCount(), 2);
  CString first;
  combo.GetLBText(0, first);
  EXPECT_EQ(first, CString(u"a"));
  combo.AddString(u"c");
  options.SetFindHistory(box);
  EXPECT_EQ(man.GetCurrentTheme()->GetSetting(17), CString(u"a\tb\tc"));
  DestroyWindow(box);
}

TEST_F(ThemeOptionsTest, BackupFolderDefaultsToTheArchiveOfTheTheme) {
  CThemeOptions options(man);
  CString key;
  // The key holds the theme id, so each theme has its own backup folder.
  key.Format(u"Themes\\G%d", static_cast<int>(theme));
  DeleteAppKey(key, u"LastBackup");  // a value of an earlier case with the same theme id
  const CString name = man.GetCurrentTheme()->Name;
  EXPECT_EQ(options.GetBackUp(), MakeMyKelmirPath(CString(u"Archive\\") + name));
  options.SetBackup(u"/b/x");
  EXPECT_EQ(options.GetBackUp(), CString(u"/b/x"));
  options.SetThemeExportPath(u"/e");
  EXPECT_EQ(options.GetThemeExportPath(), CString(u"/e"));
  // Read after the export path was set, this shows that the two paths do not overwrite each other.
  EXPECT_EQ(ReadAppString(key, u"LastBackup"), CString(u"/b/x"));
}

TEST_F(ThemeOptionsTest, AManagerWithoutThemeFailsAtOnce) {
  QelDataMan::MManagerEx none;
  // The constructor itself throws, so a manager must be logged in to a theme before the options
  // are built on it.
  EXPECT_THROW(CThemeOptions options(none), mySTL::Error);
}

}  // namespace
