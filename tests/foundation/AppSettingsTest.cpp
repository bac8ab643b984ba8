/*
 * Checks the settings helpers by writing through one route and reading through another. KeyExists,
 * RawSet and RawGet call the registry API directly, so the tests can see side effects, stored
 * types and exact bytes that the helpers hide, or plant values the helpers would not write. Most
 * tests work on the same application key under HKEY_CURRENT_USER, and several expect a default
 * first, so they need a registry without values left from earlier runs. Later tests cover window
 * positions, recursive deletion, table-driven registration, dialog settings with their export, and
 * the system report.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <vector>

#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/Paths.h"
#include "tests/support/TestSupport.h"

namespace {

// Opening never creates a key, so this check does not disturb what it observes. Any failure to
// open counts as absent.
bool KeyExists(const char16_t* path) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}

// Creates the key and its missing parents, then stores the bytes unchanged under the given type,
// which lets a test plant values whose type or length does not fit the reader.
LONG RawSet(const char16_t* path, const char16_t* name, DWORD type, const std::vector<BYTE>& data) {
  HKEY k = nullptr;
  LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  rc = RegSetValueExW(k, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
  RegCloseKey(k);
  return rc;
}

// Gives an empty vector when the key or value is missing. If the key cannot be opened, type keeps
// its old content, so callers should set it beforehand.
std::vector<BYTE> RawGet(const char16_t* path, const char16_t* name, DWORD* type) {
  HKEY k = nullptr;
  std::vector<BYTE> data;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &k) != ERROR_SUCCESS) return data;
  DWORD size = 0;
  // The first query passes no buffer and only fetches the type and the size in bytes; the second
  // fills the buffer sized from it.
  if (RegQueryValueExW(k, name, nullptr, type, nullptr, &size) == ERROR_SUCCESS) {
    data.resize(size);
    RegQueryValueExW(k, name, nullptr, type, data.data(), &size);
  }
  RegCloseKey(k);
  return data;
}

}  // namespace

TEST(AppSettings, ReadingGivesTheDefaultAndCreatesTheSection) {
  // This must come before the first read, because reading a setting creates its section as a side
  // effect.
  EXPECT_FALSE(KeyExists(u"Software\\Kelmir Ltd\\Kelmir\\Options"));
  EXPECT_EQ(ReadAppLong(u"Options", u"ShowHelpInfo", 1), 1);
  EXPECT_TRUE(KeyExists(u"Software\\Kelmir Ltd\\Kelmir\\Options"));
  EXPECT_EQ(ReadAppString(u"Initial", u"UserID", u"nobody"), u"nobody");
  EXPECT_EQ(ReadAppString(u"Initial", u"UserID"), u"");
  EXPECT_EQ(ReadAppString(u"Themes\\G12", u"Name", u"x"), u"x");
  EXPECT_TRUE(KeyExists(u"Software\\Kelmir Ltd\\Kelmir\\Themes\\G12"));
}

TEST(AppSettings, WrittenValuesReadBackWithTheirTypes) {
  ASSERT_EQ(WriteAppLong(u"Options", u"ShowHelpInfo", 0), 1);
  ASSERT_EQ(WriteAppLong(u"Options", u"Negative", -5), 1);
  ASSERT_EQ(WriteAppString(u"Initial", u"UserID", u"J\u00FCrgen"), 1);
  ASSERT_EQ(WriteAppString(u"", u"DefaultDataPath", u"/data"), 1);
  EXPECT_EQ(ReadAppLong(u"Options", u"ShowHelpInfo", 1), 0);
  // Registry key and value names ignore case, so this finds the value written as Negative.
  EXPECT_EQ(ReadAppLong(u"options", u"NEGATIVE", 0), -5);
  EXPECT_EQ(ReadAppString(u"Initial", u"UserID", u""), u"J\u00FCrgen");
  // A null section and an empty one both mean the application key itself: the value was written
  // with an empty section.
  EXPECT_EQ(ReadAppString(nullptr, u"DefaultDataPath", u""), u"/data");
  DeleteAppKey(u"", u"DefaultDataPath");

  DWORD type = 0;
  std::vector<BYTE> sz = RawGet(u"Software\\Kelmir Ltd\\Kelmir\\Initial", u"UserID", &type);
  EXPECT_EQ(type, REG_SZ);
  // The text is stored as UTF-16, low byte first, with its terminator: six characters and a zero
  // make 14 bytes, and U+00FC becomes FC 00.
  EXPECT_EQ(sz, (std::vector<BYTE>{'J', 0, 0xFC, 0, 'r', 0, 'g', 0, 'e', 0, 'n', 0, 0, 0}));
  std::vector<BYTE> dw = RawGet(u"Software\\Kelmir Ltd\\Kelmir\\Options", u"ShowHelpInfo", &type);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(dw.size(), 4u);

  // A number read takes any value of up to 4 bytes; longer ones give the default.
  RawSet(u"Software\\Kelmir Ltd\\Kelmir\\Options", u"Short", REG_BINARY, {0x34, 0x12});
  RawSet(u"Software\\Kelmir Ltd\\Kelmir\\Options", u"Long", REG_BINARY, {1, 2, 3, 4, 5});
  // The two bytes are read low byte first and the missing upper ones count as zero, so 34 12 gives
  // 0x1234.
  EXPECT_EQ(ReadAppLong(u"Options", u"Short", 9), 0x1234);
  EXPECT_EQ(ReadAppLong(u"Options", u"Long", 9), 9);
  // A string read of a number gives the default.
  EXPECT_EQ(ReadAppString(u"Options", u"ShowHelpInfo", u"def"), u"def");

  // Deleting removes the value only.
  ASSERT_EQ(DeleteAppKey(u"Options", u"ShowHelpInfo"), 1);
  EXPECT_EQ(ReadAppLong(u"Options", u"ShowHelpInfo", 1), 1);
  EXPECT_EQ(ReadAppLong(u"Options", u"Negative", 0), -5);
  EXPECT_TRUE(KeyExists(u"Software\\Kelmir Ltd\\Kelmir\\Options"));
  // The value is already gone, so a second delete reports 0 instead of 1.
  EXPECT_EQ(DeleteAppKey(u"Options", u"ShowHelpInfo"), 0);
}

TEST(AppSettings, RegKeyClass) {
  MRegKey key;
  // Without an open key, writes return false and reads return the caller's default.
  EXPECT_FALSE(key.WriteString(u"x", u"y"));
  EXPECT_EQ(key.GetInt(u"x", 7u), 7u);
  ASSERT_TRUE(key.OpenKey(u"Software\\Vendor", u"Product"));
  EXPECT_TRUE(key.WriteInt(u"n", 0xFFFFFFFFu));
  // A null text is stored as an empty string. Reading it gives the empty text and not the default,
  // which is kept for missing values.
  EXPECT_TRUE(key.WriteString(u"s", nullptr));
  EXPECT_EQ(key.GetInt(u"n", 0), 0xFFFFFFFFu);
  EXPECT_EQ(key.GetString(u"s", u"def"), u"");
  EXPECT_EQ(key.GetString(u"missing", u"def"), u"def");
  // OpenAppKey puts Software in front of the first argument and adds the second as a subkey.
  ASSERT_TRUE(key.OpenAppKey(u"Vendor\\Product", u"Sub", HKEY_CURRENT_USER));
  EXPECT_TRUE(KeyExists(u"Software\\Vendor\\Product\\Sub"));
  // "software" must exist in the root.
  EXPECT_FALSE(key.OpenAppKey(u"Vendor", u"x", HKEY_CLASSES_ROOT));
  // The failed open also gave up the key opened before it, so this write cannot land in the old
  // key.
  EXPECT_FALSE(key.WriteInt(u"n", 1));
}

TEST(AppSettings, WindowPlacement) {
  // Starts as true so that the false expected below proves the call wrote it.
  bool maximized = true;
  // Nothing is stored yet, so the default text is parsed, in the order left, top, right, bottom,
  // maximized.
  MWindowRect r = MRegSetting::GetWindowPos(u"WindowPosition", u"[40,20,760,580,0]", &maximized);
  EXPECT_EQ(r.left, 40);
  EXPECT_EQ(r.top, 20);
  EXPECT_EQ(r.right, 760);
  EXPECT_EQ(r.bottom, 580);
  EXPECT_FALSE(maximized);
  ASSERT_TRUE(MRegSetting::SetWindowPos(MWindowRect{-8, 10, 1290, 1010}, true, u"WindowPosition"));
  EXPECT_EQ(ReadAppString(u"Initial", u"WindowPosition"), u"[-8,10,1290,1010,1]");
  r = MRegSetting::GetWindowPos(u"WindowPosition", u"[40,20,760,580,0]", &maximized);
  EXPECT_EQ(r.left, -8);
  EXPECT_EQ(r.bottom, 1010);
  EXPECT_TRUE(maximized);
  // Text that does not parse is treated like a missing value: the rectangle and the maximized flag
  // both come from the default.
  WriteAppString(u"Initial", u"WindowPosition", u"garbage");
  r = MRegSetting::GetWindowPos(u"WindowPosition", u"[1,2,3,4,0]", &maximized);
  EXPECT_EQ(r.right, 3);
  EXPECT_FALSE(maximized);
}

TEST(AppSettings, SyncDbInstanceDefaultsToTheHostName) {
  char host[260] = {0};
  // The last byte of the zeroed buffer is held back, so the name stays terminated even if it fills
  // the rest.
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(MRegSetting::SyncDBInstance(), CString::FromUtf8(host));
  WriteAppString(u"Options", u"SyncDbInstance", u"office-pc");
  EXPECT_EQ(MRegSetting::SyncDBInstance(), u"office-pc");
}

TEST(AppSettings, RecursiveDeleteKey) {
  HKEY parent = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Del", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &parent,
                            nullptr),
            ERROR_SUCCESS);
  // Victim gets nested subkeys because a plain registry delete refuses a key that still has
  // children; the helper has to empty the tree from the bottom up.
  RawSet(u"Software\\Del\\Victim\\A\\B", u"x", REG_DWORD, {1, 0, 0, 0});
  RawSet(u"Software\\Del\\Victim\\C", u"y", REG_DWORD, {1, 0, 0, 0});
  RawSet(u"Software\\Del\\Keep", u"z", REG_DWORD, {1, 0, 0, 0});
  EXPECT_EQ(RecursiveDeleteKey(parent, u"Victim"), ERROR_SUCCESS);
  EXPECT_FALSE(KeyExists(u"Software\\Del\\Victim"));
  EXPECT_TRUE(KeyExists(u"Software\\Del\\Keep"));
  EXPECT_EQ(RecursiveDeleteKey(parent, u"Victim"), ERROR_SUCCESS);  // nothing to delete
  // A path whose parents are missing as well still counts as success.
  EXPECT_EQ(RecursiveDeleteKey(HKEY_CURRENT_USER, u"Software\\Nothing\\Here"), ERROR_SUCCESS);
  RegCloseKey(parent);
}

TEST(AppSettings, RegistrationTable) {
  const char16_t* clsid = u"{47E74556-BC9E-4EAF-A8E0-08855106738A}";
  std::u16string longText(300, u'x');
  // Each row gives root, key path, value name and data, with %s replaced by the class ID. A null
  // name means the key's unnamed value, null data an empty string, and the row of nulls ends the
  // table.
  const DOREGSTRUCT table[] = {
      {HKEY_CLASSES_ROOT, u"CLSID\\%s", nullptr, u"Kelmir Extension"},
      {HKEY_CLASSES_ROOT, u"CLSID\\%s\\InprocServer32", u"ThreadingModel", u"Apartment"},
      {HKEY_CURRENT_USER, u"Software\\Ext\\%s", u"Long", longText.c_str()},
      {HKEY_CURRENT_USER, u"Software\\Ext\\%s", u"Empty", nullptr},
      {nullptr, nullptr, nullptr, nullptr},
  };
  ASSERT_TRUE(RegistryCreate(table, clsid));
  MRegKey key;
  ASSERT_TRUE(key.OpenKey(u"CLSID", clsid, HKEY_CLASSES_ROOT));
  EXPECT_EQ(key.GetString(nullptr), u"Kelmir Extension");
  ASSERT_TRUE(key.OpenKey(u"CLSID\\{47E74556-BC9E-4EAF-A8E0-08855106738A}\\InprocServer32", nullptr, HKEY_CLASSES_ROOT));
  EXPECT_EQ(key.GetString(u"ThreadingModel"), u"Apartment");
  ASSERT_TRUE(key.OpenKey(u"Software\\Ext", clsid));
  // Data is cut at 260 characters, so the 300 written come back shortened.
  EXPECT_EQ(key.GetString(u"Long").GetLength(), 260);
  EXPECT_EQ(key.GetString(u"Empty", u"def"), u"");

  // A row whose key cannot be created stops the table; the rows before it stay.
  const DOREGSTRUCT broken[] = {
      {HKEY_CURRENT_USER, u"Software\\Broken\\%s", u"a", u"1"},
      {HKEY_CURRENT_USER, u"\\Software\\Broken", u"b", u"2"},
      {HKEY_CURRENT_USER, u"Software\\Broken\\%s", u"c", u"3"},
      {nullptr, nullptr, nullptr, nullptr},
  };
  EXPECT_FALSE(RegistryCreate(broken, u"k"));
  ASSERT_TRUE(key.OpenKey(u"Software\\Broken\\k"));
  EXPECT_EQ(key.GetString(u"a"), u"1");
  // The third row was never reached, although its own key is valid and already exists.
  EXPECT_EQ(key.GetString(u"c", u"none"), u"none");

  GUID g = {0x47E74556, 0xBC9E, 0x4EAF, {0xA8, 0xE0, 0x08, 0x85, 0x51, 0x06, 0x73, 0x8A}};
  EXPECT_EQ(StringFromIID(g), clsid);
}

TEST(AppSettings, DialogSettingsAndExport) {
  MDialogSettings dlg(410);
  EXPECT_EQ(dlg.GetSection(), u"Dialogs\\410");
  EXPECT_EQ(dlg.ReadSettingL(u"Width", 300), 300);
  EXPECT_TRUE(dlg.SaveSetting(u"Width", 512));
  EXPECT_TRUE(dlg.SaveSetting(u"Column", u"Title"));
  EXPECT_EQ(dlg.ReadSettingL(u"Width", 300), 512);
  EXPECT_EQ(dlg.ReadSetting(u"Column", u""), u"Title");
  // Dialog settings are ordinary application settings in their own section, so both interfaces see
  // the same value.
  EXPECT_EQ(ReadAppLong(u"Dialogs\\410", u"Width", 0), 512);

  // The application key exported as the error report does it.
  std::string file = kel::test::NewTempDir("regexport") + "/UserSettings.reg";
  ASSERT_EQ(kel::RegExportKey(HKEY_CURRENT_USER, KELMIR_APP_KEY, file, kel::RegExportFormat::Ansi), ERROR_SUCCESS);
  std::string text = kel::test::ReadFile(file);
  // 512 is 200 in hexadecimal, padded to eight digits. The search text also fixes the order: Width
  // was written first and comes before Column, so values are not sorted by name.
  EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Kelmir Ltd\\Kelmir\\Dialogs\\410]\r\n\"Width\"=dword:00000200\r\n"
                      "\"Column\"=\"Title\"\r\n"),
            std::string::npos)
      << text;
}

TEST(AppSettings, SystemInformationReport) {
  CString path = OSVer::GenerateSysInfo32File();
  ASSERT_FALSE(path.IsEmpty());
  std::string bytes = kel::test::ReadFile(kel::ToPosixPath(path));
  // Asks for more than the two-byte mark FF FE, which announces UTF-16 with the low byte first.
  ASSERT_GT(bytes.size(), 4u);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  EXPECT_EQ(path.Right(8), u".tmp.txt");
  EXPECT_EQ(OSVer::GetOSVersion(), OSVer::osUnknown);
}
