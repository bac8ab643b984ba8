/*
 * Tests what SHGetFileInfoW reports about files, along with the system image list and the handling
 * of icon handles. Type names are checked twice, first with the test's classes deleted and then
 * with them registered under HKEY_CLASSES_ROOT, where the registered text has to win. The icon
 * tests get a handle from one call and ask GetIconSource what it refers to, so they compare theme
 * names or a file and index, not pixels. Registry keys and the live icon count outlast a single
 * call, so tests delete the keys they set and compare counts with a starting value.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/registry/Registry.h"
#include "platform/shell/ShellInfo.h"
#include "platform/text/Codec.h"
#include "tests/support/TestSupport.h"

namespace {

std::u16string InfoU(const std::string& s) { return kel::Utf8ToUtf16(s); }

// A null value name sets the key's default value. Type lookup follows two of these: the default of
// ".kelx" names the class "KelxFile", and the default of that class is the text to show.
void SetDefault(const char16_t* key, const char16_t* value) {
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr), 0);
  std::u16string v = value;
  RegSetValueExW(h, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()), (v.size() + 1) * 2);
  RegCloseKey(h);
}

std::u16string TypeName(const std::string& path, DWORD attributes = 0, UINT flags = 0) {
  SHFILEINFOW info{};
  if (!SHGetFileInfoW(InfoU(path).c_str(), attributes, &info, sizeof info, SHGFI_TYPENAME | flags)) return u"<none>";
  return info.szTypeName;
}

TEST(ShellInfo, TypeNamesComeFromTheClassesThenTheShellThenTheMimeDatabase) {
  std::string dir = kel::test::NewTempDir("info");
  kel::test::WriteFile(dir + "/a.url", "");
  kel::test::WriteFile(dir + "/a.lnk", "");
  kel::test::WriteFile(dir + "/a.kelx", "");
  kel::test::WriteFile(dir + "/a.txt", "");
  mkdir((dir + "/Channel").c_str(), 0755);
  kel::test::WriteFile(dir + "/Channel/desktop.ini", "[Channel]\r\nCDFURL=http://c/\r\n");
  // Classes left in the registry would take the place of the built-in names checked first.
  RegDeleteTreeW(HKEY_CLASSES_ROOT, u".kelx");
  RegDeleteTreeW(HKEY_CLASSES_ROOT, u"KelxFile");
  RegDeleteTreeW(HKEY_CLASSES_ROOT, u"InternetShortcut");
  EXPECT_EQ(TypeName(dir + "/a.url"), u"Internet Shortcut");
  EXPECT_EQ(TypeName(dir + "/a.lnk"), u"Shortcut");
  // With no class registered, the name is built from the extension in capitals.
  EXPECT_EQ(TypeName(dir + "/a.kelx"), u"KELX File");
  EXPECT_EQ(TypeName(dir + "/a.txt"), u"plain text document");
  EXPECT_EQ(TypeName(dir + "/Channel"), u"Channel Shortcut");
  EXPECT_EQ(TypeName(dir), u"File Folder");
  SetDefault(u".kelx", u"KelxFile");
  SetDefault(u"KelxFile", u"Kelmir Test Document");
  SetDefault(u"InternetShortcut", u"Web Link");
  EXPECT_EQ(TypeName(dir + "/a.kelx"), u"Kelmir Test Document");
  EXPECT_EQ(TypeName(dir + "/a.url"), u"Web Link");
  // Only names and given attributes count with SHGFI_USEFILEATTRIBUTES.
  EXPECT_EQ(TypeName("/nowhere/b.kelx", FILE_ATTRIBUTE_NORMAL, SHGFI_USEFILEATTRIBUTES), u"Kelmir Test Document");
  // Without the flag the file itself has to exist, so the same name that worked above now fails.
  EXPECT_EQ(TypeName("/nowhere/b.kelx"), u"<none>");
  RegDeleteTreeW(HKEY_CLASSES_ROOT, u".kelx");
  RegDeleteTreeW(HKEY_CLASSES_ROOT, u"KelxFile");
  RegDeleteTreeW(HKEY_CLASSES_ROOT, u"InternetShortcut");
}

TEST(ShellInfo, AttributesTellFoldersAndShortcuts) {
  std::string dir = kel::test::NewTempDir("info");
  kel::test::WriteFile(dir + "/a.url", "");
  mkdir((dir + "/Sub").c_str(), 0755);
  SHFILEINFOW info{};
  ASSERT_TRUE(SHGetFileInfoW(InfoU(dir + "/Sub").c_str(), 0, &info, sizeof info, SHGFI_ATTRIBUTES | SHGFI_DISPLAYNAME));
  EXPECT_TRUE(info.dwAttributes & SFGAO_FOLDER);
  EXPECT_EQ(std::u16string(info.szDisplayName), u"Sub");
  // The same struct is used again, so the call has to overwrite both fields: the folder bit and
  // the name "Sub" from the call before must not remain.
  ASSERT_TRUE(SHGetFileInfoW(InfoU(dir + "/a.url").c_str(), 0, &info, sizeof info, SHGFI_ATTRIBUTES | SHGFI_DISPLAYNAME));
  EXPECT_FALSE(info.dwAttributes & SFGAO_FOLDER);
  EXPECT_TRUE(info.dwAttributes & SFGAO_LINK);
  EXPECT_EQ(std::u16string(info.szDisplayName), u"a");
}

TEST(ShellInfo, TheSystemImageListHoldsOneImagePerKind) {
  SHFILEINFOW info{};
  // With SHGFI_SYSICONINDEX the return value is the image list itself and iIcon is an index into
  // it. SHGFI_USEFILEATTRIBUTES lets the test use file names that do not exist.
  UINT flags = SHGFI_SYSICONINDEX | SHGFI_USEFILEATTRIBUTES | SHGFI_SMALLICON;
  auto list = reinterpret_cast<HIMAGELIST>(SHGetFileInfoW(u"a.txt", FILE_ATTRIBUTE_NORMAL, &info, sizeof info, flags));
  ASSERT_NE(list, nullptr);
  int text = info.iIcon;
  // Case in the extension makes no difference: a.txt and other.TXT share one image.
  SHGetFileInfoW(u"other.TXT", FILE_ATTRIBUTE_NORMAL, &info, sizeof info, flags);
  EXPECT_EQ(info.iIcon, text);
  auto large = reinterpret_cast<HIMAGELIST>(
      SHGetFileInfoW(u"a.png", FILE_ATTRIBUTE_NORMAL, &info, sizeof info, flags & ~SHGFI_SMALLICON));
  EXPECT_NE(large, list);
  EXPECT_NE(info.iIcon, text);
  // The small and large lists have to be equally long, so that an index valid in one is valid in
  // the other.
  EXPECT_EQ(ImageList_GetImageCount(list), ImageList_GetImageCount(large));
  HICON icon = ImageList_GetIcon(list, text, ILD_NORMAL);
  kel::shell::IconSource source;
  ASSERT_TRUE(kel::shell::GetIconSource(icon, &source));
  ASSERT_FALSE(source.themeNames.empty());
  EXPECT_EQ(source.themeNames[0], "text-plain");
  EXPECT_TRUE(DestroyIcon(icon));
  // The count is one past the last valid index, so no icon is made.
  EXPECT_EQ(ImageList_GetIcon(list, ImageList_GetImageCount(list), ILD_NORMAL), nullptr);
}

TEST(ShellInfo, IconsOfFilesAreIdentitiesOwnedByTheirHandles) {
  std::string file = kel::test::NewTempDir("ico") + "/app.png";
  kel::test::WriteFile(file, "png");
  // Icons may already be alive, so the checks below use the difference from this count.
  size_t before = kel::shell::LiveIconCount();
  HICON small = nullptr;
  // The file holds just the text "png", yet index 3 is accepted: the icon records its file and
  // index, and the contents need not be an image.
  EXPECT_EQ(ExtractIconExW(InfoU(file).c_str(), 3, nullptr, &small, 1), 1u);
  HICON copy = CopyIcon(small);
  kel::shell::IconSource source;
  ASSERT_TRUE(kel::shell::GetIconSource(copy, &source));
  EXPECT_EQ(source.file, InfoU(file));
  EXPECT_EQ(source.index, 3);
  EXPECT_EQ(kel::shell::LiveIconCount(), before + 2);
  EXPECT_TRUE(DestroyIcon(small));
  EXPECT_TRUE(DestroyIcon(copy));
  // The handle is already gone, so a second destroy has to fail and leave the count alone.
  EXPECT_FALSE(DestroyIcon(copy));
  EXPECT_EQ(kel::shell::LiveIconCount(), before);
  EXPECT_EQ(ExtractIconExW(InfoU(file + ".missing").c_str(), 0, nullptr, &small, 1), 0u);
  // Index -1 without output arrays asks how many icons the file has and creates none.
  EXPECT_EQ(ExtractIconExW(InfoU(file).c_str(), -1, nullptr, nullptr, 0), 1u);
}

}  // namespace
