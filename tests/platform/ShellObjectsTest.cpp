/*
 * Tests the shell's COM classes for internet shortcuts and link files by creating them with
 * CoCreateInstance and reaching their files through IPersistFile. Both interfaces belong to one
 * object, so a URL or path set through one is what Save writes through the other, and Load
 * supplies what the getters answer. Reading is checked with raw bytes written by the test, writing
 * by saving and loading again, and in one case by looking at the saved bytes. The remaining tests
 * cover names for new links, requests for unknown classes or interfaces, and the shell's
 * allocator.
 */
#include <gtest/gtest.h>

#include "platform/shell/ShellObjects.h"
#include "platform/text/Codec.h"
#include "tests/support/TestSupport.h"

namespace {

std::u16string ObjectsU(const std::string& s) { return kel::Utf8ToUtf16(s); }

// Loads an internet shortcut file and answers its URL ("" when the load fails).
std::u16string LoadUrl(const std::string& path) {
  IUniformResourceLocatorWPtr url;
  EXPECT_EQ(CoCreateInstance(CLSID_InternetShortcut, nullptr, CLSCTX_INPROC_SERVER, IID_IUniformResourceLocatorW,
                             reinterpret_cast<void**>(&url)),
            S_OK);
  IPersistFilePtr file;
  EXPECT_EQ(url->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)), S_OK);
  // A load that fails gives the same "" as a file that loads but has no URL.
  if (FAILED(file->Load(ObjectsU(path).c_str(), 0))) return u"";
  LPWSTR text = nullptr;
  // GetURL allocates the text for the caller. The pointer stays null if no URL is set, which
  // CoTaskMemFree accepts.
  url->GetURL(&text);
  std::u16string result = text ? text : u"";
  CoTaskMemFree(text);
  return result;
}

TEST(InternetShortcut, ReadsTheUrlInEachEncodingTheFilesCome) {
  std::string dir = kel::test::NewTempDir("url");
  struct Row {
    const char* name;
    std::string bytes;
    std::u16string url;
  };
  // FF FE marks little-endian UTF-16. Following each byte with a zero is enough here because all
  // the characters are below U+0100: E9 becomes E9 00, which is U+00E9.
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string("[InternetShortcut]\r\nURL=http://x.example/\xE9\r\n")) {
    utf16.push_back(c == '\xE9' ? '\xE9' : c);
    utf16.push_back('\0');
  }
  // The rows also fix which section counts: BASEURL under [DEFAULT] and URL under [Other] must not
  // be picked up. In wide.url, the UTF-7 run +ZeVnLA- is base64 for the bytes 65 E5 67 2C, the two
  // characters U+65E5 and U+672C.
  const Row rows[] = {
      {"ansi.url", "[DEFAULT]\r\nBASEURL=http://other/\r\n[InternetShortcut]\r\nURL=http://a.example/caf\xE9\r\n",
       u"http://a.example/caf\u00E9"},
      {"bom8.url", "\xEF\xBB\xBF[InternetShortcut]\nURL=http://b.example/\xE2\x82\xAC\n", u"http://b.example/\u20AC"},
      {"bom16.url", utf16, u"http://x.example/\u00E9"},
      // The Unicode form, in UTF-7, wins over the ANSI one.
      {"wide.url", "[InternetShortcut]\r\nURL=http://c.example/?\r\n[InternetShortcut.W]\r\nURL=http://c.example/+ZeVnLA-\r\n",
       u"http://c.example/\u65E5\u672C"},
      {"spaces.url", "  [internetshortcut]  \r\n  url = http://d.example/  \r\n", u"http://d.example/"},
      {"none.url", "[Other]\r\nURL=http://e.example/\r\n", u""},
  };
  for (const Row& r : rows) {
    kel::test::WriteFile(dir + "/" + r.name, r.bytes);
    EXPECT_EQ(LoadUrl(dir + "/" + r.name), r.url) << r.name;
  }
  // Key names are matched without regard to case, so Url works like URL.
  kel::test::WriteFile(dir + "/key.url", "[InternetShortcut]\r\nUrl=http://f.example/\r\n");
  EXPECT_EQ(LoadUrl(dir + "/key.url"), u"http://f.example/");
  EXPECT_EQ(LoadUrl(dir + "/missing.url"), u"");
}

TEST(InternetShortcut, SavesUrlsOutsideTheAnsiCodePageInUtf7) {
  std::string path = kel::test::NewTempDir("url") + "/saved.url";
  // Both URLs contain a plus sign, which starts an encoded run in UTF-7, so it has to survive
  // whether or not that form is written. Both are saved to the same path, and the second replaces
  // the first.
  for (std::u16string url : {std::u16string(u"http://plain.example/a+b"),
                             std::u16string(u"http://\u65E5\u672C.example/\u00E9+\u20AC")}) {
    IUniformResourceLocatorWPtr locator;
    ASSERT_EQ(CoCreateInstance(CLSID_InternetShortcut, nullptr, CLSCTX_INPROC_SERVER, IID_IUniformResourceLocatorW,
                               reinterpret_cast<void**>(&locator)),
              S_OK);
    locator->SetURL(url.c_str(), 0);
    IPersistFilePtr file;
    locator->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
    ASSERT_EQ(file->Save(ObjectsU(path).c_str(), TRUE), S_OK);
    EXPECT_EQ(LoadUrl(path), url);
  }
  std::string text = kel::test::ReadFile(path);
  // The ANSI line keeps what the code page can hold, E9 for U+00E9 and 80 for the euro sign, and
  // puts a question mark for each of the two Japanese characters. Position 0 pins the start of the
  // file; the UTF-7 text after the last URL= is covered by the reload above.
  EXPECT_EQ(text.find("[InternetShortcut]\r\nURL=http://??.example/\xE9+\x80\r\n[InternetShortcut.W]\r\nURL="), 0u)
      << text;
}

TEST(ShellLinkObject, SavesAndLoadsLinks) {
  std::string dir = kel::test::NewTempDir("lnk");
  kel::test::WriteFile(dir + "/target.txt", "12345");
  IShellLinkWPtr link;
  ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                             reinterpret_cast<void**>(&link)),
            S_OK);
  link->SetPath(ObjectsU(dir + "/target.txt").c_str());
  link->SetDescription(u"the target");
  IPersistFilePtr file;
  ASSERT_EQ(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)), S_OK);
  ASSERT_EQ(file->Save(ObjectsU(dir + "/t.lnk").c_str(), TRUE), S_OK);

  // A fresh object is used, so whatever it answers must have come from the file.
  IShellLinkWPtr loaded;
  CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, reinterpret_cast<void**>(&loaded));
  IPersistFilePtr loadedFile;
  loaded->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&loadedFile));
  ASSERT_EQ(loadedFile->Load(ObjectsU(dir + "/t.lnk").c_str(), 0), S_OK);
  // The target was created above, so Resolve can find it. SLR_NO_UI keeps a failure from opening a
  // dialog in a test run.
  EXPECT_EQ(loaded->Resolve(nullptr, SLR_NO_UI), S_OK);
  WCHAR buf[MAX_PATH];
  ASSERT_EQ(loaded->GetPath(buf, MAX_PATH, nullptr, SLGP_RAWPATH), S_OK);
  EXPECT_EQ(std::u16string(buf), ObjectsU(dir + "/target.txt"));
  // Room for 4 characters means three of text and the terminator.
  ASSERT_EQ(loaded->GetDescription(buf, 4), S_OK);
  EXPECT_EQ(std::u16string(buf), u"the");  // cut to the buffer
  // An internet shortcut is not a link file.
  kel::test::WriteFile(dir + "/x.url", "[InternetShortcut]\r\nURL=http://a/\r\n");
  EXPECT_EQ(loadedFile->Load(ObjectsU(dir + "/x.url").c_str(), 0), E_FAIL);
}

TEST(ShellLinkObject, NewLinkNamesAreNumberedWhenTaken) {
  std::string dir = kel::test::NewTempDir("lnk");
  WCHAR name[MAX_PATH];
  // Starts as TRUE so that the check below shows the call has written to it.
  BOOL mustCopy = TRUE;
  ASSERT_TRUE(SHGetNewLinkInfoW(u"/data/Report.odt", ObjectsU(dir).c_str(), name, &mustCopy, 0));
  EXPECT_FALSE(mustCopy);
  EXPECT_EQ(std::u16string(name), ObjectsU(dir + "/Report.odt.lnk"));
  // The plain name and number 2 are both taken, so the search has to go on to 3. The number goes
  // before .lnk, after the target's full name with its own extension.
  kel::test::WriteFile(dir + "/Report.odt.lnk", "");
  kel::test::WriteFile(dir + "/Report.odt (2).lnk", "");
  ASSERT_TRUE(SHGetNewLinkInfoW(u"\\data\\Report.odt", ObjectsU(dir).c_str(), name, &mustCopy, 0));
  EXPECT_EQ(std::u16string(name), ObjectsU(dir + "/Report.odt (3).lnk"));
  // SHGNLI_NOUNIQUE skips the search, so the plain name comes back although that file exists.
  ASSERT_TRUE(SHGetNewLinkInfoW(u"/data/Report.odt", ObjectsU(dir).c_str(), name, &mustCopy, SHGNLI_NOUNIQUE));
  EXPECT_EQ(std::u16string(name), ObjectsU(dir + "/Report.odt.lnk"));
  // The last part, "..", is no file name a link could be named after.
  EXPECT_FALSE(SHGetNewLinkInfoW(u"/data/..", ObjectsU(dir).c_str(), name, &mustCopy, 0));
}

TEST(ShellObjects, OnlyTheShellsClassesAreMade) {
  void* p = nullptr;
  // An interface id serves here as an id that no class is registered under.
  EXPECT_EQ(CoCreateInstance(IID_IMalloc, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
  // The class is known this time but lacks the requested interface, which has to give a different
  // error.
  EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IUniformResourceLocatorW, &p),
            E_NOINTERFACE);
  // Neither failure may hand out an object.
  EXPECT_EQ(p, nullptr);
  IMalloc* malloc = nullptr;
  ASSERT_EQ(SHGetMalloc(&malloc), S_OK);
  // The block goes back through the same allocator that supplied it.
  void* block = malloc->Alloc(10);
  ASSERT_NE(block, nullptr);
  malloc->Free(block);
}

}  // namespace
