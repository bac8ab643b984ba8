/*
 * Checks how shortcuts are resolved and opened and how the favorites folder is walked, using files
 * in temporary folders. The fixture points the user's Favorites entry in the registry at such a
 * folder, and MakeFavorites fills it with shortcuts, a link, a channel and symbolic links that
 * lead outside. Walk then goes through it as an importer would, and the tests compare the
 * collected entries. Launches go to a recording launcher, so nothing is really opened. Registry
 * keys made here are deleted again, because later tests read the same registry.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>

#include "kelmirshare/foundation/IEFavorites.h"
#include "kelmirshare/foundation/Paths.h"
#include "platform/paths/Folders.h"
#include "platform/registry/Registry.h"
#include "platform/shell/ShellLinkFormat.h"
#include "tests/platform/RecordingLauncher.h"
#include "tests/support/TestSupport.h"

namespace {

CString FavC(const std::string& s) { return CString::FromUtf8(s); }

TEST(UrlTool, ResolvesInternetShortcutsByTheirExtensionOnly) {
  std::string dir = kel::test::NewTempDir("url");
  // The extension is in capitals to show that its case does not matter.
  kel::test::WriteFile(dir + "/Site.URL", "[InternetShortcut]\r\nURL=https://example.org/\r\n");
  kel::shell::ShellLinkData link;
  link.targetPath = u"/srv/doc.txt";
  kel::test::WriteFile(dir + "/Doc.lnk", kel::shell::SerializeShellLink(link));
  kel::test::WriteFile(dir + "/Empty.url", "[InternetShortcut]\r\n");
  CUrlTool tool;
  CString out;
  EXPECT_TRUE(tool.ResolveInternetShortcut(FavC(dir + "/Site.URL"), out));
  EXPECT_EQ(out, CString(u"https://example.org/"));
  EXPECT_FALSE(tool.ResolveInternetShortcut(FavC(dir + "/Doc.lnk"), out));
  EXPECT_FALSE(tool.ResolveInternetShortcut(FavC(dir + "/Empty.url"), out));
  EXPECT_TRUE(tool.ResolveLink(FavC(dir + "/Doc.lnk"), out));
  EXPECT_EQ(out, CString(u"/srv/doc.txt"));
  EXPECT_FALSE(tool.ResolveLink(FavC(dir + "/Site.URL"), out));
  // The output still held the target of the link before; a failed call clears it.
  EXPECT_TRUE(out.IsEmpty());
}

TEST(UrlTool, StrRetTextsOfEveryKind) {
  STRRET wide{};
  wide.uType = STRRET_WSTR;
  // Eight bytes are the three characters and the terminator at two bytes each. The block comes
  // from CoTaskMemAlloc because the conversion takes it over, and the pointer is null afterwards.
  wide.pOleStr = static_cast<LPWSTR>(CoTaskMemAlloc(8));
  std::memcpy(wide.pOleStr, u"abc", 8);
  EXPECT_EQ(CUrlTool::StrRetToStrW(wide, nullptr), CString(u"abc"));
  EXPECT_EQ(wide.pOleStr, nullptr);
  STRRET narrow{};
  narrow.uType = STRRET_CSTR;
  // E9 is a single byte of the ANSI code page and must arrive as U+00E9; read as UTF-8 it would be
  // invalid.
  std::strcpy(narrow.cStr, "caf\xE9");
  EXPECT_EQ(CUrlTool::StrRetToStrW(narrow, nullptr), CString(u"caf\u00E9"));
  const char pidl[] = "\0\0\0\0name";
  STRRET offset{};
  offset.uType = STRRET_OFFSET;
  // The text lies inside the item itself: the offset 4 skips the four zero bytes and lands on
  // "name".
  offset.uOffset = 4;
  EXPECT_EQ(CUrlTool::StrRetToStrW(offset, reinterpret_cast<LPCITEMIDLIST>(pidl)), CString(u"name"));
  STRRET other{};
  other.uType = 7;
  EXPECT_TRUE(CUrlTool::StrRetToStrW(other, nullptr).IsEmpty());
}

TEST(UrlTool, OpensWebTargetsAndFilesOnlyInsideTheirFolder) {
  kel::test::RecordingLauncher launcher;
  std::string dir = kel::test::NewTempDir("targets");
  kel::test::WriteFile(dir + "/in side.txt", "x");
  kel::test::WriteFile(dir + "/\xF0\x9F\x98\x80 face.txt", "x");  // a character outside the BMP
  std::string outside = kel::test::NewTempDir("elsewhere") + "/x.txt";
  kel::test::WriteFile(outside, "x");
  struct Row {
    std::string target;
    bool withFolder;
    bool opens;
  };
  // Web and mail targets open without a folder, while a file needs one and must lie inside it,
  // whether given as a path or as a file URL. The row with "/../" starts with the folder's own
  // path but leaves it, so comparing the beginnings of the paths would not be enough. A file URL
  // that names another host is refused even though its path would fit.
  const Row rows[] = {
      {"https://example.org/", false, true},   {"HTTP://example.org/", false, true},
      {"mailto:a@example.org", false, true},    {"javascript:alert(1)", true, false},
      {"ftp://example.org/", true, false},      {"file://" + dir + "/in%20side.txt", false, false},
      {"file://" + dir + "/in%20side.txt", true, true}, {"file://" + outside, true, false},
      {dir + "/in side.txt", true, true},       {dir + "/../" + outside.substr(outside.find("elsewhere")), true, false},
      {"file://otherhost" + dir + "/in%20side.txt", true, false}, {"relative.txt", true, false},
      {"file://" + dir + "/\xF0\x9F\x98\x80%20face.txt", true, true},
  };
  for (const Row& r : rows) {
    size_t before = launcher.opened.size();
    EXPECT_EQ(CUrlTool::OpenShortcutTarget(FavC(r.target), r.withFolder ? FavC(dir).GetString() : nullptr), r.opens)
        << r.target;
    // A refused target must not reach the launcher at all, so the count is checked along with the
    // result.
    EXPECT_EQ(launcher.opened.size(), before + (r.opens ? 1 : 0)) << r.target;
  }
  // The launcher gets a plain path: the file scheme is gone, %20 is a blank again, and the
  // character outside the BMP has survived the conversions.
  EXPECT_EQ(launcher.opened.back(), dir + "/\xF0\x9F\x98\x80 face.txt");
}

class IEFavoritesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_root = kel::test::NewTempDir("fav");
    // Only the name is set here. The folder is created by the tests that need it, so that one of
    // them can find it missing.
    m_fav = m_root + "/Favorites";
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kShellFolders, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr), 0);
    std::u16string value = FavC(m_fav).Str();
    RegSetValueExW(h, u"Favorites", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), (value.size() + 1) * 2);
    RegCloseKey(h);
  }
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, kShellFolders); }
  void MakeFavorites() {
    kel::MakeDirs(m_fav + "/News/Daily");
    kel::test::WriteFile(m_fav + "/Search.url", "[InternetShortcut]\r\nURL=https://search.example/\r\n");
    kel::test::WriteFile(m_fav + "/News/Paper.url", "[InternetShortcut]\r\nURL=https://paper.example/\r\n");
    kel::shell::ShellLinkData link;
    link.targetPath = u"/srv/notes.txt";
    kel::test::WriteFile(m_fav + "/Notes.lnk", kel::shell::SerializeShellLink(link));
    kel::MakeDirs(m_fav + "/Channel");
    // The CDFURL entry in desktop.ini makes this folder a channel, which the walk must report as a
    // shortcut with that address and not as a folder.
    kel::test::WriteFile(m_fav + "/Channel/desktop.ini", "[Channel]\r\nCDFURL=https://channel.example/c.cdf\r\n");
    // Entries that lead out of the favorites folder.
    kel::MakeDirs(m_root + "/Private");
    kel::test::WriteFile(m_root + "/Private/Secret.url", "[InternetShortcut]\r\nURL=https://secret.example/\r\n");
    // One link leads to a folder and one to a file, so both the walking and the reading of a URL
    // are tried on targets outside.
    ASSERT_EQ(symlink((m_root + "/Private").c_str(), (m_fav + "/Escape").c_str()), 0);
    ASSERT_EQ(symlink((m_root + "/Private/Secret.url").c_str(), (m_fav + "/Secret.url").c_str()), 0);
  }
  struct Entry {
    bool folder;
    std::u16string typeName;
    std::u16string url;
  };
  // The walk an importer makes: every entry by its shown name, recursing into folders.
  void Walk(CIEFavorites& fav, IShellFolder* folder, const std::u16string& prefix, std::map<std::u16string, Entry>& out) {
    IEnumIDList* e = nullptr;
    ASSERT_EQ(folder->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, &e), S_OK);
    LPITEMIDLIST item = nullptr;
    // Each item handed out by Next belongs to the caller, so it is freed at the end of the round,
    // after its name, type and URL have been read and any subfolder has been walked.
    while (e->Next(1, &item, nullptr) == S_OK) {
      std::u16string name = prefix + CIEFavorites::GetName(folder, item).Str();
      CString typeName;
      // Values in braces are evaluated from left to right, so IsFolder has filled typeName before
      // it is copied. With parentheses that order would not be guaranteed.
      Entry entry{fav.IsFolder(folder, item, typeName), typeName.Str(), {}};
      if (entry.folder) {
        IShellFolderPtr sub = fav.BindFolder(folder, item);
        if (sub) Walk(fav, sub.GetInterfacePtr(), name + u"/", out);
      } else {
        // Uses the type name that IsFolder has just filled, so that call has to come first.
        entry.url = fav.GetURL(folder, item, typeName).Str();
      }
      out[name] = entry;
      ILFree(item);
    }
    e->Release();
  }
  static constexpr const char16_t* kShellFolders =
      u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  std::string m_root;
  std::string m_fav;
};

TEST_F(IEFavoritesTest, WalksFoldersShortcutsLinksAndChannels) {
  MakeFavorites();
  CIEFavorites fav;
  IShellFolder* root = fav.Init();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(fav.GetFolderPath(), FavC(m_fav));
  std::map<std::u16string, Entry> entries;
  Walk(fav, root, u"", entries);
  // The eight are News, Daily and Paper below it, Search, Notes, Channel, Escape and Secret. The
  // size is checked before the look-ups because the index operator of a map adds a missing key.
  ASSERT_EQ(entries.size(), 8u);
  EXPECT_TRUE(entries[u"News"].folder);
  EXPECT_TRUE(entries[u"News/Daily"].folder);
  EXPECT_EQ(entries[u"News/Paper"].url, u"https://paper.example/");
  EXPECT_EQ(entries[u"Search"].url, u"https://search.example/");
  EXPECT_EQ(entries[u"Search"].typeName, u"Internet Shortcut");
  EXPECT_EQ(entries[u"Notes"].url, u"/srv/notes.txt");
  EXPECT_FALSE(entries[u"Channel"].folder);  // a channel shortcut counts as a shortcut
  EXPECT_EQ(entries[u"Channel"].typeName, u"Channel Shortcut");
  EXPECT_EQ(entries[u"Channel"].url, u"https://channel.example/c.cdf");
  // What lies outside the folder is neither walked nor read.
  EXPECT_FALSE(entries[u"Escape"].folder);
  // The link itself is listed, but the URL in the file it points to is not given out.
  EXPECT_TRUE(entries[u"Secret"].url.empty());
  // Uses count, since the index operator would create the very entry that must be absent.
  EXPECT_EQ(entries.count(u"Escape/Secret"), 0u);
}

TEST_F(IEFavoritesTest, AnEmptyFolderHasNoEntriesAndAMissingOneThrows) {
  CIEFavorites missing;
  // The fixture has named the folder without creating it, and Init reports that by an exception
  // rather than a null pointer.
  EXPECT_THROW(missing.Init(), _com_error);
  kel::MakeDirs(m_fav);
  CIEFavorites fav;
  std::map<std::u16string, Entry> entries;
  Walk(fav, fav.Init(), u"", entries);
  EXPECT_TRUE(entries.empty());
}

TEST(IEFavoritesTags, ShortcutTypeNamesComeFromTheClassesRoot) {
  EXPECT_EQ(CIEFavorites::m_IntShortCutTag, CString(u"Internet Shortcut"));
  EXPECT_TRUE(CIEFavorites::IsIntShortCutTag(u"internet SHORTCUT"));
  EXPECT_TRUE(CIEFavorites::IsChanShortcutTag(u"Channel Shortcut"));
  EXPECT_FALSE(CIEFavorites::IsChanShortcutTag(u"Internet Shortcut"));
  EXPECT_EQ(CIEFavorites::InitShortCutName(u"KelNoSuchClass", u"Fallback"), CString(u"Fallback"));
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"KelTestClass", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr), 0);
  std::u16string name = u"Test Shortcut";
  // Without a value name this sets the default value of the key, which is where InitShortCutName
  // finds the text to show.
  RegSetValueExW(h, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()), (name.size() + 1) * 2);
  RegCloseKey(h);
  EXPECT_EQ(CIEFavorites::InitShortCutName(u"KelTestClass", u"Fallback"), CString(u"Test Shortcut"));
  RegDeleteTreeW(HKEY_CLASSES_ROOT, u"KelTestClass");
}

}  // namespace
