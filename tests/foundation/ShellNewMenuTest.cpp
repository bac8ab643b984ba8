/*
 * Exercises the list of document templates a New menu offers and the making of files from its
 * items. The menu tests write extension and class keys into the registry, build a CShellNewMenu,
 * then read its items through the cast to a vector or by extension. Registry templates come from
 * the classes root or, when that has none, from the machine's classes; with neither, the user's
 * template files and built-in kinds serve. The item tests need no menu: they fill in an item's
 * extension, data or fileName by hand and call it directly. Registry and template folders are
 * shared state, so what a test leaves there can change a later menu.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/Paths.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/ShellNewMenu.h"
#include "kelmirshare/interchange/outlook/OfficePresent.h"
#include "platform/paths/Folders.h"
#include "platform/shell/ShellFolder.h"
#include "platform/ui/MessageBox.h"
#include "tests/support/TestSupport.h"

namespace {

using Item = CShellNewMenu::CItem;
CString C(const std::string& s) { return CString::FromUtf8(s); }

// Creates the key when it is absent and stores the bytes as given, so a caller can write a value
// whose type and contents do not fit together. A failed ASSERT_EQ leaves only this helper; the
// calling test goes on.
void SetValue(HKEY root, const std::u16string& key, const char16_t* name, DWORD type, const std::string& bytes) {
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr), 0);
  RegSetValueExW(h, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
  RegCloseKey(h);
}
// Gives the raw bytes of a REG_SZ value, two per UTF-16 unit with the terminating null counted in:
// "cells" makes (5 + 1) * 2 = 12 bytes.
std::string Sz(const std::u16string& text) {
  return std::string(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * 2);
}
void SetText(HKEY root, const std::u16string& key, const char16_t* name, const std::u16string& text) {
  SetValue(root, key, name, REG_SZ, Sz(text));
}

// Starts each test with both class roots emptied, since one leftover ShellNew key would add an
// item to the menu or keep the fallback lists from being used.
class ShellNewMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With a null subkey the contents of the root go and the root itself stays, ready for new
    // keys.
    RegDeleteTreeW(HKEY_CLASSES_ROOT, nullptr);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes");
    m_icon = kel::test::NewTempDir("icons") + "/doc.png";
    // The file has to exist, because a type whose icon file is missing is not offered; its
    // contents are no real image.
    kel::test::WriteFile(m_icon, "png");
  }
  void TearDown() override {
    RegDeleteTreeW(HKEY_CLASSES_ROOT, nullptr);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes");
  }
  // An extension with its class, type name and icon.
  void AddType(HKEY root, const std::u16string& ext, const std::u16string& cls, const std::u16string& name,
               bool icon = true) {
    // The default value of the extension key names the class, and the default value of the class
    // key is the type name shown in the menu. The string cls serves both as that value and as the
    // key path, which matters when the keys lie deeper than the root.
    SetText(root, ext, nullptr, cls);
    SetText(root, cls, nullptr, name);
    if (icon) SetText(root, cls + u"\\DefaultIcon", nullptr, C(m_icon).Str() + u",0");
  }
  static std::vector<std::u16string> Names(CShellNewMenu& menu) {
    std::vector<std::u16string> names;
    for (const Item& item : static_cast<const std::vector<Item>&>(menu)) names.push_back(item.typeName.Str());
    return names;
  }
  std::string m_icon;
};

TEST_F(ShellNewMenuTest, OffersCompleteTemplatesWordAndExcelLast) {
  AddType(HKEY_CLASSES_ROOT, u".kdoc", u"Kel.Word", u"Microsoft Word Document");
  // ShellNew sits here below a subkey named after the class, while the other types have it
  // directly below the extension. Both places must be searched.
  SetValue(HKEY_CLASSES_ROOT, u".kdoc\\Kel.Word\\ShellNew", u"NullFile", REG_SZ, Sz(u""));
  AddType(HKEY_CLASSES_ROOT, u".kxls", u"Kel.Excel", u"Microsoft Excel Worksheet");
  SetText(HKEY_CLASSES_ROOT, u".kxls\\ShellNew", u"Data", u"cells");
  AddType(HKEY_CLASSES_ROOT, u".ka", u"Kel.A", u"alpha Document");
  SetText(HKEY_CLASSES_ROOT, u".ka\\ShellNew", u"Command", u"make-alpha");
  AddType(HKEY_CLASSES_ROOT, u".kz", u"Kel.Z", u"Zeta Document");
  SetValue(HKEY_CLASSES_ROOT, u".kz\\ShellNew", u"NullFile", REG_SZ, Sz(u""));
  // The icon of the perceived type stands in for a missing one.
  AddType(HKEY_CLASSES_ROOT, u".kp", u"Kel.P", u"Perceived Document", false);
  SetText(HKEY_CLASSES_ROOT, u".kp", u"PerceivedType", u"text");
  SetText(HKEY_CLASSES_ROOT, u"SystemFileAssociations\\text\\DefaultIcon", nullptr, C(m_icon).Str());
  SetValue(HKEY_CLASSES_ROOT, u".kp\\ShellNew", u"NullFile", REG_SZ, Sz(u""));
  // Not offered: no icon; a FileName that cannot be read as text; no type name; no
  // ShellNew key; an icon file that is not there.
  AddType(HKEY_CLASSES_ROOT, u".kn", u"Kel.N", u"No Icon", false);
  SetValue(HKEY_CLASSES_ROOT, u".kn\\ShellNew", u"NullFile", REG_SZ, Sz(u""));
  AddType(HKEY_CLASSES_ROOT, u".kf", u"Kel.F", u"Bad FileName");
  // The length is passed explicitly because a string built from the bare literal would end at the
  // first zero byte, giving one byte instead of four.
  SetValue(HKEY_CLASSES_ROOT, u".kf\\ShellNew", u"FileName", REG_DWORD, std::string("\1\0\0\0", 4));
  AddType(HKEY_CLASSES_ROOT, u".kl", u"Kel.L", u"Long FileName");
  // A value of the right type can be refused as well: 300 characters exceed the Windows MAX_PATH
  // of 260.
  SetText(HKEY_CLASSES_ROOT, u".kl\\ShellNew", u"FileName", std::u16string(300, u'a'));
  AddType(HKEY_CLASSES_ROOT, u".kt", u"Kel.T", u"");
  SetValue(HKEY_CLASSES_ROOT, u".kt\\ShellNew", u"NullFile", REG_SZ, Sz(u""));
  AddType(HKEY_CLASSES_ROOT, u".ks", u"Kel.S", u"No ShellNew");
  AddType(HKEY_CLASSES_ROOT, u".ki", u"Kel.I", u"Missing Icon", false);
  SetText(HKEY_CLASSES_ROOT, u"Kel.I\\DefaultIcon", nullptr, u"/no/such/icon.png");
  SetValue(HKEY_CLASSES_ROOT, u".ki\\ShellNew", u"NullFile", REG_SZ, Sz(u""));

  CShellNewMenu menu;
  // Excel and then Word close the list, although .kdoc was registered first and "Microsoft" would
  // fall between "Perceived" and "alpha" by name. The five types left out must not appear at all.
  EXPECT_EQ(Names(menu), (std::vector<std::u16string>{u"Zeta Document", u"Perceived Document", u"alpha Document",
                                                       u"Microsoft Excel Worksheet", u"Microsoft Word Document"}));
  // The lookup ignores case: .KDOC finds the item registered as .kdoc.
  const Item* word = menu.FindByExt(u".KDOC");
  ASSERT_NE(word, nullptr);
  EXPECT_EQ(word->className, CString(u"Kel.Word"));
  EXPECT_FALSE(word->icon.IsNull());
  // The suggested file name is the type name followed by the extension.
  EXPECT_EQ(word->GetDefFName(), CString(u"Microsoft Word Document.kdoc"));
  // Data stored as UTF-16 text comes back as eight-bit text without its terminator.
  EXPECT_EQ(menu.FindByExt(u".kxls")->data, "cells");
  EXPECT_EQ(menu.FindByExt(u".ka")->command, CString(u"make-alpha"));
  EXPECT_EQ(menu.FindByExt(u".kn"), nullptr);
  // Loaded once: later registry changes do not show.
  RegDeleteTreeW(HKEY_CLASSES_ROOT, u".kz");
  EXPECT_EQ(Names(menu).size(), 5u);
  // The copy takes over the loaded items. Had it read the registry again, it would find four, as
  // .kz is gone by now.
  CShellNewMenu copy(menu);
  EXPECT_EQ(Names(copy).size(), 5u);
}

TEST_F(ShellNewMenuTest, BinaryDataKeepsItsBytes) {
  AddType(HKEY_CLASSES_ROOT, u".kbin", u"Kel.Bin", u"Binary Document");
  // Ten bytes with zeros inside and at the ninth place, so any step that treats the data as
  // null-terminated text would cut it short. The explicit length keeps the literal whole.
  const std::string bytes("PK\3\4\0\0\xFF\x80\0z", 10);
  SetValue(HKEY_CLASSES_ROOT, u".kbin\\ShellNew", u"Data", REG_BINARY, bytes);
  AddType(HKEY_CLASSES_ROOT, u".ktxt", u"Kel.Txt", u"Text Document");
  SetText(HKEY_CLASSES_ROOT, u".ktxt\\ShellNew", u"Data", u"caf\u00E9\u20AC");
  CShellNewMenu menu;
  const Item* bin = menu.FindByExt(u".kbin");
  ASSERT_NE(bin, nullptr);
  EXPECT_EQ(bin->data, bytes);
  std::string dir = kel::test::NewTempDir("new");
  CString path = C(dir + "/archive");
  // CreateFileW takes the path by reference and writes back the name it really used: "archive"
  // becomes "archive.kbin".
  ASSERT_TRUE(bin->CreateFileW(path));
  EXPECT_EQ(path, C(dir + "/archive.kbin"));
  EXPECT_EQ(kel::test::ReadFile(dir + "/archive.kbin"), bytes);
  const Item* text = menu.FindByExt(u".ktxt");
  ASSERT_NE(text, nullptr);
  CString textPath = C(dir + "/note.ktxt");
  ASSERT_TRUE(text->CreateFileW(textPath));
  // The text is written in Windows-1252, where U+00E9 is the byte E9 and U+20AC the byte 80, so
  // five characters give five bytes and no terminator. The path already ended in .ktxt and gets no
  // second extension.
  EXPECT_EQ(kel::test::ReadFile(dir + "/note.ktxt"), "caf\xE9\x80");
}

TEST_F(ShellNewMenuTest, WithoutTemplatesInTheClassesRootTheMachinesClassesServe) {
  // AddType stores its cls argument as the extension's default value too, here the full path below
  // the root. The next call replaces that value with the bare class name.
  AddType(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes\\.km", u"SOFTWARE\\Classes\\Kel.M", u"Machine Document");
  // The class key is looked up under the same root, by the class's name.
  SetText(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes\\.km", nullptr, u"Kel.M");
  SetValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes\\.km\\ShellNew", u"NullFile", REG_SZ, Sz(u""));
  // Overwrites the icon text from AddType with the path alone, so a location without an index is
  // covered too.
  SetText(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes\\Kel.M\\DefaultIcon", nullptr, C(m_icon).Str());
  CShellNewMenu menu;
  EXPECT_EQ(Names(menu), std::vector<std::u16string>{u"Machine Document"});
}

// A desktop registers no templates in either classes root: the menu offers the user's
// template files (each under its name, copied when made), an empty text document and
// the kinds LibreOffice makes where it can; what the registry offers keeps it out.
TEST_F(ShellNewMenuTest, WithNoTemplateRegisteredTheDesktopsKindsServe) {
  const std::string templates = kel::shell::SpecialFolderPath(CSIDL_TEMPLATES);
  std::filesystem::create_directories(templates);
  kel::test::WriteFile(templates + "/Letter.odt", "letter template");
  kel::test::WriteFile(templates + "/Budget.ods", "budget template");
  kel::test::WriteFile(templates + "/.hidden.txt", "hidden");
  kel::test::WriteFile(templates + "/README", "no kind");
  // Removes the four files by its destructor, so they also go when an ASSERT leaves the test
  // early. Left behind, they would turn up in the menu of a later run.
  struct Restore {
    std::string folder;
    ~Restore() {
      for (const char* name : {"Letter.odt", "Budget.ods", ".hidden.txt", "README"})
        std::filesystem::remove(folder + "/" + name);
    }
  } restore{templates};
  CShellNewMenu menu;
  // Holds pointers into the menu's own items, so the menu must outlive the map and keep its list
  // unchanged.
  std::map<std::u16string, const Item*> byName;
  for (const Item& item : static_cast<const std::vector<Item>&>(menu)) byName[item.typeName.Str()] = &item;
  std::vector<std::u16string> extensions;
  for (const Item& item : static_cast<const std::vector<Item>&>(menu)) extensions.push_back(item.extension.Str());
  // This has to be fatal: operator[] on a missing name would insert a null pointer, and the lines
  // below dereference it.
  ASSERT_TRUE(byName.count(u"Letter") && byName.count(u"Budget")) << "the user's templates";
  EXPECT_EQ(byName[u"Letter"]->extension, C(".odt"));
  EXPECT_EQ(byName[u"Letter"]->GetDefFName(), C("Letter.odt"));
  EXPECT_EQ(byName.count(u"README") + byName.count(u".hidden"), 0u) << "no kind, or hidden";
  // Counts the items of a kind that start from nothing. The fileName test keeps the user's own
  // templates out: Letter also has .odt, but it is copied from a file.
  const auto blank = [&](const char16_t* extension) {
    return std::count_if(byName.begin(), byName.end(), [&](const auto& entry) {
      return entry.second->extension == CString(extension) && entry.second->fileName.IsEmpty();
    });
  };
  EXPECT_EQ(blank(u".txt"), 1);
  // The expected count follows what is installed on the machine running the test: one blank item
  // for a kind LibreOffice can make, none otherwise.
  for (const auto& [extension, kind] : {std::pair{u".odt", MOffice::odkText}, std::pair{u".ods", MOffice::odkSpreadsheet},
                                        std::pair{u".odp", MOffice::odkPresentation}})
    EXPECT_EQ(blank(extension), MOffice::CLibreOfficePresent(kind).IsPresent() ? 1 : 0) << CString(extension);
  for (const auto& [name, item] : byName) {
    EXPECT_FALSE(item->typeName.IsEmpty());
    EXPECT_FALSE(item->icon.IsNull()) << CString(name.c_str()) << ": the desktop's icon for its kind";
  }
  // Made from the menu: a template's bytes, an empty text.
  const std::string dir = kel::test::NewTempDir("made");
  CString letter = C(dir + "/For Anna");
  ASSERT_TRUE(byName[u"Letter"]->CreateFileW(letter));
  // Reads through the updated path, because CreateFileW has put the extension on "For Anna".
  EXPECT_EQ(kel::test::ReadFile(kel::ToPosixPath(letter)), "letter template");
  const auto text = std::find_if(byName.begin(), byName.end(),
                                 [](const auto& entry) { return entry.second->extension == CString(u".txt"); });
  ASSERT_NE(text, byName.end());
  CString note = C(dir + "/note");
  ASSERT_TRUE(text->second->CreateFileW(note));
  EXPECT_EQ(note, C(dir + "/note.txt"));
  EXPECT_EQ(kel::test::ReadFile(dir + "/note.txt"), "");
  // With a template in the classes root, the registry's list stands alone.
  SetValue(HKEY_CLASSES_ROOT, u".kn\\ShellNew", u"NullFile", REG_SZ, Sz(u""));
  AddType(HKEY_CLASSES_ROOT, u".kn", u"Kel.N", u"Registered Document");
  // A new menu is needed, as the first one keeps the list it loaded. The template files are still
  // in their folder here, so their absence from the result shows that the registry list is not
  // mixed with them.
  CShellNewMenu registered;
  EXPECT_EQ(Names(registered), std::vector<std::u16string>{u"Registered Document"});
}

TEST(ShellNewItem, SetExtension) {
  Item item;
  item.extension = u".doc";
  struct Row {
    const char16_t* path;
    bool replace;
    const char16_t* result;
  };
  // Without replace the extension is appended unless the path already ends in it, and that
  // comparison regards case: letter.DOC becomes letter.DOC.doc. With replace the old extension is
  // exchanged, or the new one added where there was none.
  const Row rows[] = {
      {u"/d/letter.doc", false, u"/d/letter.doc"},  {u"/d/letter.txt", false, u"/d/letter.txt.doc"},
      {u"/d/letter.DOC", false, u"/d/letter.DOC.doc"}, {u"/d/letter.txt", true, u"/d/letter.doc"},
      {u"/d/letter", true, u"/d/letter.doc"},
  };
  for (const Row& r : rows) EXPECT_EQ(item.SetExtension(r.path, r.replace), CString(r.result)) << CString(r.path);
}

TEST(ShellNewItem, AnExistingFileIsNeverReplaced) {
  // Takes the message box the failing call raises, so the test can read its text.
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::ScopedMessageBoxService scoped(&boxes);
  std::string dir = kel::test::NewTempDir("new");
  kel::test::WriteFile(dir + "/taken.doc", "keep");
  Item item;
  item.extension = u".doc";
  item.data = "new";
  CString path = C(dir + "/taken");
  EXPECT_FALSE(item.CreateFileW(path));
  // The path is updated even when the call fails, so the caller can see which file was in the way.
  EXPECT_EQ(path, C(dir + "/taken.doc"));
  EXPECT_EQ(kel::test::ReadFile(dir + "/taken.doc"), "keep");
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, CStringResource(1032).Str());
}

TEST(ShellNewItem, TemplateFilesComeFromTheShellNewFolderThenTheUsersTemplates) {
  std::string shellNew = kel::shell::SpecialFolderPath(CSIDL_WINDOWS) + "/ShellNew";
  std::string templates = kel::shell::SpecialFolderPath(CSIDL_TEMPLATES);
  kel::MakeDirs(shellNew);
  kel::MakeDirs(templates);
  kel::test::WriteFile(shellNew + "/machine.odt", "machine template");
  kel::test::WriteFile(templates + "/user.odt", "user template");
  std::string outside = kel::test::NewTempDir("outside");
  kel::test::WriteFile(outside + "/secret.odt", "secret");
  std::string dir = kel::test::NewTempDir("new");
  struct Row {
    std::string fileName;
    bool ok;
    std::string content;
  };
  // The first two rows find a file in either folder. The last two name a file outside them, by
  // climbing with ".." and by an absolute path; secret.odt exists, so the refusal of the absolute
  // path cannot come from a missing file.
  const Row rows[] = {
      {"machine.odt", true, "machine template"},
      {"user.odt", true, "user template"},
      {"missing.odt", false, ""},
      {"../../" + outside.substr(outside.rfind('/') + 1) + "/secret.odt", false, ""},
      {outside + "/secret.odt", false, ""},
  };
  int n = 0;
  for (const Row& r : rows) {
    Item item;
    item.extension = u".odt";
    item.fileName = C(r.fileName);
    // Numbered names, new1 to new5, give each row a fresh target, since a file already there would
    // make the call fail for another reason.
    CString path = C(dir + "/new" + std::to_string(++n));
    EXPECT_EQ(item.CreateFileW(path), r.ok) << r.fileName;
    // A refused template must leave no empty file behind.
    EXPECT_EQ(CFile(path).IsFileExists(), r.ok) << r.fileName;
    if (r.ok) {
      EXPECT_EQ(kel::test::ReadFile(kel::ToPosixPath(path)), r.content);
    }
  }
}

}  // namespace
