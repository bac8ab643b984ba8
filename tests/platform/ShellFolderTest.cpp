/*
 * Tests the shell's folder objects against a real temporary directory, and special folder paths
 * against registry values. The fixture fills a fresh directory, turns its path into an item id
 * list and has the desktop bind to it; the fixture's tests then drive the resulting IShellFolder,
 * either by enumerating it or by handing it item lists built by hand. Names that come back in a
 * STRRET pass through one helper, which also frees them. The last test uses no fixture: it writes
 * overrides under HKEY_CURRENT_USER and deletes them again, so it shares state with whatever else
 * reads that key.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/paths/Folders.h"
#include "platform/registry/Registry.h"
#include "platform/shell/ShellFolder.h"
#include "platform/shell/ShellObjects.h"
#include "platform/text/Codec.h"
#include "tests/support/TestSupport.h"

namespace {

std::u16string FolderU(const std::string& s) { return kel::Utf8ToUtf16(s); }

// Takes over the string in a STRRET: copies it, then frees the original, so each filled STRRET may
// be passed here just once. STRRET_WSTR is the form in which pOleStr is the union member in use. A
// null pointer gives an empty string.
std::u16string TakeStrRet(STRRET& s) {
  EXPECT_EQ(s.uType, static_cast<UINT>(STRRET_WSTR));
  std::u16string text = s.pOleStr ? s.pOleStr : u"";
  CoTaskMemFree(s.pOleStr);
  return text;
}

class ShellFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = kel::test::NewTempDir("fav");
    // b.url is made before A Site.url, so the order of creation differs from the name order the
    // listing has to show.
    kel::test::WriteFile(m_dir + "/b.url", "[InternetShortcut]\r\nURL=http://b.example/\r\n");
    kel::test::WriteFile(m_dir + "/A Site.url", "[InternetShortcut]\r\nURL=http://a.example/\r\n");
    kel::test::WriteFile(m_dir + "/.hidden", "x");
    kel::test::WriteFile(m_dir + "/desktop.ini", "[.ShellClassInfo]\r\n");
    mkdir((m_dir + "/Sub").c_str(), 0755);
    mkdir((m_dir + "/Channel").c_str(), 0755);
    // The CDFURL entry is what sets this folder apart from Sub, which stays empty.
    kel::test::WriteFile(m_dir + "/Channel/desktop.ini", "[Channel]\r\nCDFURL=http://channel.example/c.cdf\r\n");
    LPITEMIDLIST pidl = kel::shell::PidlFromPath(m_dir);
    IShellFolder* desktop = nullptr;
    ASSERT_EQ(SHGetDesktopFolder(&desktop), S_OK);
    // The id list is absolute, so it is bound from the desktop, the root of the namespace. The
    // bound folder is a reference of its own and outlives both the desktop pointer and the list.
    ASSERT_EQ(desktop->BindToObject(pidl, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&m_folder)), S_OK);
    desktop->Release();
    ILFree(pidl);
  }
  void TearDown() override {
    // TearDown runs even when an ASSERT in SetUp failed before the bind, and m_folder is then
    // still null.
    if (m_folder) m_folder->Release();
  }
  // Returns display names in the order the enumerator gives them, so callers can check sorting as
  // well as content. Items are fetched one at a time, and each belongs to the caller until ILFree;
  // the loop ends at the first result other than S_OK.
  std::vector<std::u16string> Names(DWORD flags) {
    std::vector<std::u16string> names;
    IEnumIDList* e = nullptr;
    EXPECT_EQ(m_folder->EnumObjects(nullptr, flags, &e), S_OK);
    LPITEMIDLIST item = nullptr;
    while (e->Next(1, &item, nullptr) == S_OK) {
      STRRET s{};
      EXPECT_EQ(m_folder->GetDisplayNameOf(item, SHGDN_NORMAL, &s), S_OK);
      names.push_back(TakeStrRet(s));
      ILFree(item);
    }
    e->Release();
    return names;
  }
  // A one-item list naming an entry by name, as the shell's items are laid out.
  static std::string Item(const std::u16string& name) {
    std::string b;
    // The size counts its own two bytes, the 'F' and two bytes per UTF-16 unit, but not the
    // terminator. "Sub" gives 3 + 3 * 2 = 9, stored low byte first as 09 00, then 'F', then 53 00
    // 75 00 62 00.
    size_t cb = 3 + name.size() * 2;
    b.push_back(char(cb));
    b.push_back(char(cb >> 8));
    b.push_back('F');
    for (char16_t c : name) {
      b.push_back(char(c & 0xFF));
      b.push_back(char(c >> 8));
    }
    // An item of size zero ends the list. Code that steps from item to item by size would
    // otherwise read past the string.
    b.append(2, '\0');
    return b;
  }

  std::string m_dir;
  IShellFolder* m_folder = nullptr;
};

TEST_F(ShellFolderTest, ListsEntriesByKindInNameOrderWithoutHiddenOnes) {
  EXPECT_EQ(Names(SHCONTF_NONFOLDERS), (std::vector<std::u16string>{u"A Site", u"b"}));
  EXPECT_EQ(Names(SHCONTF_FOLDERS), (std::vector<std::u16string>{u"Channel", u"Sub"}));
  // The six are the two shortcuts, the two folders, .hidden and the top desktop.ini. The one
  // inside Channel does not count, as only direct children are listed.
  EXPECT_EQ(Names(SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN).size(), 6u);
}

TEST_F(ShellFolderTest, NamesEntriesForParsingAndBindsSubfolders) {
  // The calls get a pointer into this string's buffer, so it has to stay alive and unchanged while
  // the item is in use.
  std::string item = Item(u"A Site.url");
  STRRET s{};
  ASSERT_EQ(m_folder->GetDisplayNameOf(reinterpret_cast<LPCITEMIDLIST>(item.data()), SHGDN_FORPARSING, &s), S_OK);
  EXPECT_EQ(TakeStrRet(s), FolderU(m_dir + "/A Site.url"));
  std::string sub = Item(u"Sub");
  IShellFolder* folder = nullptr;
  ASSERT_EQ(m_folder->BindToObject(reinterpret_cast<LPCITEMIDLIST>(sub.data()), nullptr, IID_IShellFolder,
                                   reinterpret_cast<void**>(&folder)),
            S_OK);
  // A null item asks for the name of the folder itself, which shows that the bind reached Sub.
  ASSERT_EQ(folder->GetDisplayNameOf(nullptr, SHGDN_FORPARSING, &s), S_OK);
  EXPECT_EQ(TakeStrRet(s), FolderU(m_dir + "/Sub"));
  folder->Release();
  // A file does not bind as a folder.
  EXPECT_TRUE(FAILED(m_folder->BindToObject(reinterpret_cast<LPCITEMIDLIST>(item.data()), nullptr, IID_IShellFolder,
                                            reinterpret_cast<void**>(&folder))));
}

TEST_F(ShellFolderTest, RefusesItemsThatAreNotNamesOfItsEntries) {
  // An item list can carry any text, so the folder has to judge the name itself. Looking for the
  // entry on disk would not be enough: "." and ".." exist in every directory, and a slash would
  // lead to something that is not a direct child.
  for (const std::u16string& bad : {std::u16string(u".."), std::u16string(u"."), std::u16string(u"a/b"),
                                    std::u16string(u"../../etc")}) {
    std::string item = Item(bad);
    IShellFolder* folder = nullptr;
    STRRET s{};
    EXPECT_EQ(m_folder->BindToObject(reinterpret_cast<LPCITEMIDLIST>(item.data()), nullptr, IID_IShellFolder,
                                     reinterpret_cast<void**>(&folder)),
              E_INVALIDARG);
    EXPECT_EQ(m_folder->GetDisplayNameOf(reinterpret_cast<LPCITEMIDLIST>(item.data()), SHGDN_FORPARSING, &s),
              E_INVALIDARG);
  }
}

TEST_F(ShellFolderTest, AChannelShortcutFolderIsALinkToItsUrl) {
  std::string item = Item(u"Channel");
  PCUITEMID_CHILD items[] = {reinterpret_cast<LPCITEMIDLIST>(item.data())};
  IShellLinkW* link = nullptr;
  ASSERT_EQ(m_folder->GetUIObjectOf(nullptr, 1, items, IID_IShellLinkW, nullptr, reinterpret_cast<void**>(&link)),
            S_OK);
  PIDLIST_ABSOLUTE target = nullptr;
  ASSERT_EQ(link->GetIDList(&target), S_OK);
  IShellFolder* desktop = nullptr;
  // The target is an absolute list that holds a URL, not a path, so the desktop is asked for its
  // text. The expected value is the CDFURL that SetUp wrote.
  SHGetDesktopFolder(&desktop);
  STRRET s{};
  ASSERT_EQ(desktop->GetDisplayNameOf(target, SHGDN_NORMAL, &s), S_OK);
  EXPECT_EQ(TakeStrRet(s), u"http://channel.example/c.cdf");
  desktop->Release();
  ILFree(target);
  link->Release();
  std::string sub = Item(u"Sub");
  items[0] = reinterpret_cast<LPCITEMIDLIST>(sub.data());
  EXPECT_EQ(m_folder->GetUIObjectOf(nullptr, 1, items, IID_IShellLinkW, nullptr, reinterpret_cast<void**>(&link)),
            E_NOINTERFACE);
}

TEST(ShellSpecialFolders, DocumentsFavoritesAndTemplatesFollowTheUserShellFolders) {
  const char16_t* key = u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  // Overrides left in the key would hide the defaults checked next.
  RegDeleteTreeW(HKEY_CURRENT_USER, key);
  EXPECT_EQ(kel::shell::SpecialFolderPath(CSIDL_PERSONAL), kel::UserDataFolder() + "/Documents");
  EXPECT_EQ(kel::shell::SpecialFolderPath(CSIDL_FAVORITES), kel::UserDataFolder() + "/Favorites");
  EXPECT_EQ(kel::shell::SpecialFolderPath(CSIDL_TEMPLATES), kel::UserDataFolder() + "/Templates");
  EXPECT_EQ(kel::shell::SpecialFolderPath(CSIDL_WINDOWS), kel::DataHomeFolder());
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr), 0);
  // Backslashes are read as separators, so \srv\fav has to come back as /srv/fav.
  std::u16string value = u"\\srv\\fav";
  // The size is in bytes and includes the terminator: 8 characters give (8 + 1) * 2 = 18.
  RegSetValueExW(h, u"Favorites", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), (value.size() + 1) * 2);
  std::u16string documents = u"/srv/papers";
  RegSetValueExW(h, u"Personal", 0, REG_SZ, reinterpret_cast<const BYTE*>(documents.c_str()), (documents.size() + 1) * 2);
  std::u16string drive = u"C:\\Templates";
  RegSetValueExW(h, u"Templates", 0, REG_SZ, reinterpret_cast<const BYTE*>(drive.c_str()), (drive.size() + 1) * 2);
  RegCloseKey(h);
  EXPECT_EQ(kel::shell::SpecialFolderPath(CSIDL_FAVORITES), "/srv/fav");
  EXPECT_EQ(kel::shell::SpecialFolderPath(CSIDL_PERSONAL), "/srv/papers");
  // A path that names no file here leaves the default.
  EXPECT_EQ(kel::shell::SpecialFolderPath(CSIDL_TEMPLATES), kel::UserDataFolder() + "/Templates");
  PIDLIST_ABSOLUTE pidl = nullptr;
  // The override has to reach callers that ask for an id list as well as those that ask for a
  // path.
  ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_FAVORITES, &pidl), S_OK);
  std::string path;
  std::u16string url;
  ASSERT_TRUE(kel::shell::DescribePidl(pidl, &path, &url));
  EXPECT_EQ(path, "/srv/fav");
  ILFree(pidl);
  RegDeleteTreeW(HKEY_CURRENT_USER, key);
}

}  // namespace
