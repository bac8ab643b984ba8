/*
 * Tests a registry kept in hive files, one for each root key, through the Windows registry calls
 * and a few helpers for text and export. Small helpers turn text and numbers into raw value bytes,
 * so comparisons are made on exactly what was stored. Tests that concern the file itself rewrite
 * or replace it behind the registry's back and then read again through the normal calls. Two tests
 * start this program again as child processes, which write values into the same hive; the child
 * case at the end takes its orders from an environment variable.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/paths/Folders.h"
#include "platform/paths/KeptFiles.h"
#include "platform/registry/Registry.h"
#include "platform/text/CString.h"
#include "platform/text/Codec.h"
#include "tests/support/TestSupport.h"

namespace {

// Builds the bytes of a terminated UTF-16 string, low byte first: "a" becomes 61 00 00 00. The
// text is taken by value because the terminator is appended to it.
std::vector<BYTE> Sz(std::u16string s) {
  s.push_back(0);
  std::vector<BYTE> b;
  for (char16_t c : s) {
    b.push_back(static_cast<BYTE>(c & 0xFF));
    b.push_back(static_cast<BYTE>(c >> 8));
  }
  return b;
}

std::vector<BYTE> Dword(DWORD v) {
  // Lowest byte first, as a REG_DWORD is stored: 0xFFFFFFFE becomes FE FF FF FF.
  return {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16), static_cast<BYTE>(v >> 24)};
}

LONG Set(HKEY k, const char16_t* name, DWORD type, const std::vector<BYTE>& data) {
  // The size is given in bytes, and a null name means the key's default value.
  return RegSetValueExW(k, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
}

// Asks twice: the first call, without a buffer, yields the size, the second fills a buffer of that
// size. When the first call fails, its error is returned and data keeps its old content.
LONG Get(HKEY k, const char16_t* name, DWORD* type, std::vector<BYTE>* data) {
  DWORD size = 0;
  LONG rc = RegQueryValueExW(k, name, nullptr, type, nullptr, &size);
  if (rc != ERROR_SUCCESS) return rc;
  data->assign(size, 0);
  return RegQueryValueExW(k, name, nullptr, type, data->data(), &size);
}

// Creates or opens the key, with missing parent keys made on the way. The caller closes the
// handle; it is null if the call failed, since the check reports but does not stop the test.
HKEY Create(HKEY root, const char16_t* path, DWORD* disposition = nullptr) {
  HKEY k = nullptr;
  EXPECT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, disposition), ERROR_SUCCESS);
  return k;
}

// The names of a key's subkeys (keys) or values, in enumeration order.
std::vector<std::u16string> Names(HKEY k, bool keys) {
  std::vector<std::u16string> names;
  for (DWORD i = 0;; ++i) {
    char16_t buf[256];
    // Holds the buffer size on the way in and the name's length on the way out, so it has to be
    // set afresh in each round.
    DWORD cch = 256;
    LONG rc = keys ? RegEnumKeyExW(k, i, buf, &cch, nullptr, nullptr, nullptr, nullptr)
                   : RegEnumValueW(k, i, buf, &cch, nullptr, nullptr, nullptr, nullptr);
    if (rc != ERROR_SUCCESS) {
      EXPECT_EQ(rc, ERROR_NO_MORE_ITEMS);
      break;
    }
    names.emplace_back(buf, cch);
  }
  return names;
}

std::vector<std::u16string> SubKeys(HKEY k) { return Names(k, true); }
std::vector<std::u16string> ValueNames(HKEY k) { return Names(k, false); }

// Rewrites the hive file with its own bytes, so that the next read parses it again.
void ReloadFromDisk(HKEY root) {
  std::string file = kel::RegHiveFile(root);
  std::string bytes = kel::test::ReadFile(file);
  // The added line feed changes the file but not any setting in it.
  kel::test::WriteFile(file, bytes + "\n");
}

// Starts this test program again running one child case with KELMIR_REG_CHILD set.
pid_t StartChild(const std::string& filter, const std::string& arg) {
  // The child replaces itself with a fresh run of the program, so it shares no registry state in
  // memory with the parent, only the files.
  pid_t pid = fork();
  if (pid == 0) {
    // Set after the fork, so the parent's own environment stays without the variable.
    setenv("KELMIR_REG_CHILD", arg.c_str(), 1);
    std::string self = kel::test::SelfPath();
    std::string f = "--gtest_filter=" + filter;
    execl(self.c_str(), self.c_str(), f.c_str(), "--gtest_brief=1", static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit skips the exit handlers and stream buffers copied from
    // the parent, and 127 makes WaitChild report a failure.
    _exit(127);
  }
  return pid;
}

// Blocks until the child ends. The result is its exit code, 0 when its test passed, or -1 when a
// signal ended it.
int WaitChild(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Null in a normal run, which is how the child case knows to skip itself.
const char* ChildArg() { return std::getenv("KELMIR_REG_CHILD"); }

}  // namespace

TEST(Registry, TypedValuesReadBackByNameWithoutRegardToCase) {
  DWORD disp = 0;
  HKEY k = Create(HKEY_CURRENT_USER, u"Software\\Test\\Typed", &disp);
  // Holds only while the settings used by the tests do not have this key yet.
  EXPECT_EQ(disp, REG_CREATED_NEW_KEY);
  ASSERT_EQ(Set(k, u"Name", REG_SZ, Sz(u"Kelmir \"quoted\" C:\\path")), ERROR_SUCCESS);
  ASSERT_EQ(Set(k, u"Count", REG_DWORD, Dword(0xFFFFFFFEu)), ERROR_SUCCESS);
  ASSERT_EQ(Set(k, u"Path", REG_EXPAND_SZ, Sz(u"%HOME%\\x")), ERROR_SUCCESS);
  ASSERT_EQ(Set(k, u"Blob", REG_BINARY, {0, 1, 2, 0xFF}), ERROR_SUCCESS);
  // Stored under a null name and read back below under an empty one: both mean the default value.
  ASSERT_EQ(Set(k, nullptr, REG_SZ, Sz(u"default")), ERROR_SUCCESS);

  DWORD type = 0;
  std::vector<BYTE> data;
  ASSERT_EQ(Get(k, u"NAME", &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(data, Sz(u"Kelmir \"quoted\" C:\\path"));
  ASSERT_EQ(Get(k, u"count", &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(data, Dword(0xFFFFFFFEu));
  ASSERT_EQ(Get(k, u"path", &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_EXPAND_SZ);
  ASSERT_EQ(Get(k, u"", &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(data, Sz(u"default"));
  EXPECT_EQ(Get(k, u"Missing", &type, &data), ERROR_FILE_NOT_FOUND);

  // Setting a value under another case keeps one value with the first name.
  ASSERT_EQ(Set(k, u"COUNT", REG_DWORD, Dword(7)), ERROR_SUCCESS);
  // Values are listed in the order they were first set, the default one under an empty name.
  // Setting "COUNT" neither adds an entry nor moves or renames "Count".
  EXPECT_EQ(ValueNames(k), (std::vector<std::u16string>{u"Name", u"Count", u"Path", u"Blob", u""}));

  // A buffer too small answers the size needed.
  BYTE small[2];
  DWORD size = sizeof small;
  EXPECT_EQ(RegQueryValueExW(k, u"Blob", nullptr, &type, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 4u);
  // A buffer without a size is refused, because the call could not know how much fits.
  EXPECT_EQ(RegQueryValueExW(k, u"Blob", nullptr, nullptr, small, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
  // The first close ended the handle, so a second one is an error and not silently accepted.
  EXPECT_EQ(RegCloseKey(k), ERROR_INVALID_HANDLE);

  HKEY again = Create(HKEY_CURRENT_USER, u"software\\TEST\\typed", &disp);
  EXPECT_EQ(disp, REG_OPENED_EXISTING_KEY);
  RegCloseKey(again);
}

TEST(Registry, QueryTextReadsTextValuesOfAnyLength) {
  HKEY k = Create(HKEY_CURRENT_USER, u"Software\\Test\\Text", nullptr);
  const std::u16string longText(5000, u'x');
  ASSERT_EQ(Set(k, nullptr, REG_SZ, Sz(u"default")), ERROR_SUCCESS);
  ASSERT_EQ(Set(k, u"Long", REG_SZ, Sz(longText)), ERROR_SUCCESS);
  ASSERT_EQ(Set(k, u"Path", REG_EXPAND_SZ, Sz(u"%HOME%\\x")), ERROR_SUCCESS);
  ASSERT_EQ(Set(k, u"Cut", REG_SZ, {'a', 0, 0, 0, 'b', 0}), ERROR_SUCCESS);  // up to the first zero
  ASSERT_EQ(Set(k, u"Bare", REG_SZ, {'a', 0, 'b', 0}), ERROR_SUCCESS);       // no terminator
  ASSERT_EQ(Set(k, u"Count", REG_DWORD, Dword(7)), ERROR_SUCCESS);
  RegCloseKey(k);

  // The limit counts characters without the terminator: 5000 admits the long text exactly, 4999
  // does not. A text over the limit is not cut but answered with an error and an empty string. A
  // value of another type, such as "Count", is refused instead of being converted.
  struct Case {
    const char16_t* subKey;
    const char16_t* value;
    size_t maxChars;
    LONG rc;
    std::u16string text;
  } cases[] = {
      {u"Software\\Test\\Text", nullptr, SIZE_MAX, ERROR_SUCCESS, u"default"},
      {u"software\\test\\TEXT", u"long", SIZE_MAX, ERROR_SUCCESS, longText},
      {u"Software\\Test\\Text", u"Long", 5000, ERROR_SUCCESS, longText},
      {u"Software\\Test\\Text", u"Long", 4999, ERROR_MORE_DATA, u""},
      {u"Software\\Test\\Text", u"Path", SIZE_MAX, ERROR_SUCCESS, u"%HOME%\\x"},
      {u"Software\\Test\\Text", u"Cut", SIZE_MAX, ERROR_SUCCESS, u"a"},
      {u"Software\\Test\\Text", u"Bare", SIZE_MAX, ERROR_SUCCESS, u"ab"},
      {u"Software\\Test\\Text", u"Count", SIZE_MAX, ERROR_INVALID_DATA, u""},
      {u"Software\\Test\\Text", u"Missing", SIZE_MAX, ERROR_FILE_NOT_FOUND, u""},
      {u"Software\\Test\\Missing", nullptr, SIZE_MAX, ERROR_FILE_NOT_FOUND, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(kel::Utf16ToUtf8(c.value ? c.value : u"(default)"));
    // Old content shows that failing calls empty the string too.
    std::u16string text = u"old";
    EXPECT_EQ(kel::RegQueryText(HKEY_CURRENT_USER, c.subKey, c.value, &text, c.maxChars), c.rc);
    EXPECT_EQ(text, c.text);
  }
  // Through an open key, without a subkey.
  HKEY open = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Test\\Text", 0, KEY_READ, &open), ERROR_SUCCESS);
  std::u16string text;
  // A null subkey means the open key itself. The text comes back with %HOME% unexpanded.
  EXPECT_EQ(kel::RegQueryText(open, nullptr, u"Path", &text), ERROR_SUCCESS);
  EXPECT_EQ(text, u"%HOME%\\x");
  RegCloseKey(open);

  // The writer: keys made on the way, the text stored with its terminator.
  ASSERT_EQ(kel::RegSetText(HKEY_CURRENT_USER, u"Software\\Test\\Text\\New\\Key", u"Name", u"\u00e9t\u00e9"),
            ERROR_SUCCESS);
  DWORD type = 0;
  std::vector<BYTE> data;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Test\\Text\\New\\Key", 0, KEY_ALL_ACCESS, &open),
            ERROR_SUCCESS);
  ASSERT_EQ(Get(open, u"Name", &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(data, Sz(u"\u00e9t\u00e9"));
  // Null for both names writes the default value of the open key, and an empty text is a value
  // that exists, not a missing one.
  EXPECT_EQ(kel::RegSetText(open, nullptr, nullptr, u""), ERROR_SUCCESS);
  EXPECT_EQ(kel::RegQueryText(open, nullptr, nullptr, &text), ERROR_SUCCESS);
  EXPECT_EQ(text, u"");
  RegCloseKey(open);
  RegDeleteTreeW(HKEY_CURRENT_USER, u"Software\\Test\\Text");
}

TEST(Registry, OpenErrorsAndAccessRights) {
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\NoSuchKey", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
  // A leading backslash makes the path malformed, which is a different answer from a key that is
  // not there.
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"\\Software", 0, KEY_READ, &k), ERROR_BAD_PATHNAME);
  EXPECT_EQ(RegOpenKeyExW(reinterpret_cast<HKEY>(0x1234), u"x", 0, KEY_READ, &k), ERROR_INVALID_HANDLE);
  // A fresh hive has its "Software" key.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ, &k), ERROR_SUCCESS);
  RegCloseKey(k);

  RegCloseKey(Create(HKEY_CURRENT_USER, u"Software\\Test\\Rights"));
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Test\\Rights", 0, KEY_READ, &k), ERROR_SUCCESS);
  // Rights belong to the handle, not to the key: this one was opened for reading, so it cannot set
  // a value in a key that the test has just created itself.
  EXPECT_EQ(Set(k, u"v", REG_DWORD, Dword(1)), ERROR_ACCESS_DENIED);
  HKEY sub = nullptr;
  // Making a subkey needs the right on the parent handle; asking for mere read access to the new
  // key does not help.
  EXPECT_EQ(RegCreateKeyExW(k, u"New", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr), ERROR_ACCESS_DENIED);
  RegCloseKey(k);
}

TEST(Registry, EnumeratesSubkeysInNameOrder) {
  HKEY k = Create(HKEY_CLASSES_ROOT, u"Enum");
  for (const char16_t* name : {u"beta", u"Alpha", u"gamma", u"Delta"}) {
    HKEY c = nullptr;
    ASSERT_EQ(RegCreateKeyExW(k, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &c, nullptr), ERROR_SUCCESS);
    RegCloseKey(c);
  }
  // The order disregards case. By plain character codes "Delta" would come before "beta".
  EXPECT_EQ(SubKeys(k), (std::vector<std::u16string>{u"Alpha", u"beta", u"Delta", u"gamma"}));
  // "Alpha" needs six characters with its terminator, so three are too few.
  char16_t tiny[3];
  DWORD cch = 3;
  EXPECT_EQ(RegEnumKeyExW(k, 0, tiny, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  RegCloseKey(k);
}

TEST(Registry, DeleteKeyAndTree) {
  HKEY k = Create(HKEY_CURRENT_USER, u"Software\\Test\\Tree\\A\\B");
  Set(k, u"x", REG_DWORD, Dword(1));
  HKEY tree = Create(HKEY_CURRENT_USER, u"Software\\Test\\Tree");
  EXPECT_EQ(RegDeleteKeyW(tree, u"A"), ERROR_ACCESS_DENIED);  // has a subkey
  // B has no subkeys, so it may go although it holds a value and k is still open on it.
  EXPECT_EQ(RegDeleteKeyW(tree, u"A\\B"), ERROR_SUCCESS);
  // The handle of a deleted key answers so.
  EXPECT_EQ(Set(k, u"y", REG_DWORD, Dword(2)), ERROR_KEY_DELETED);
  RegCloseKey(Create(HKEY_CURRENT_USER, u"Software\\Test\\Tree\\A\\B\\C"));
  // Removes A with everything below it, and finds it under the lower-case name; the second call
  // then has nothing left to delete.
  EXPECT_EQ(RegDeleteTreeW(tree, u"a"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTreeW(tree, u"a"), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(SubKeys(tree).empty());
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u""), ERROR_ACCESS_DENIED);  // a hive root stays
  RegCloseKey(k);
  RegCloseKey(tree);
}

TEST(Registry, EveryValueSurvivesTheFile) {
  HKEY k = Create(HKEY_CURRENT_USER, u"Software\\Test\\RoundTrip");
  // The data must come back byte for byte with its type, even where it does not fit the type:
  // strings without terminator or with an odd number of bytes, a two-byte dword, an empty binary
  // value. Names with quotes, equals signs, tabs or line feeds test the escaping.
  struct Case {
    const char16_t* name;
    DWORD type;
    std::vector<BYTE> data;
  };
  std::vector<BYTE> noTerminator = {'a', 0, 'b', 0};
  std::vector<BYTE> oddString = {'a', 0, 'b'};
  // The length is given because the text holds zeros that would otherwise end it after "one". Sz
  // adds one more zero, so the list ends with the two that REG_MULTI_SZ calls for.
  std::vector<BYTE> multi = Sz(std::u16string(u"one\0two\0", 8));
  const std::vector<Case> cases = {
      {u"plain", REG_SZ, Sz(u"text with \\ and \" and [brackets]")},
      {u"empty", REG_SZ, Sz(u"")},
      {u"lines", REG_SZ, Sz(u"line one\r\nline two")},
      {u"unicode", REG_SZ, Sz(u"Gr\u00FC\u00DFe \u4E2D \U0001F600")},
      {u"no terminator", REG_SZ, noTerminator},
      {u"odd", REG_SZ, oddString},
      {u"multi", REG_MULTI_SZ, multi},
      {u"expand", REG_EXPAND_SZ, Sz(u"%TEMP%")},
      {u"dword", REG_DWORD, Dword(0x80000000u)},
      {u"short dword", REG_DWORD, {1, 2}},
      {u"binary", REG_BINARY, {}},
      {u"qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
      {u"name with \"quote\" = and \\", REG_SZ, Sz(u"v")},
      {u"tab\tand\nnewline", REG_DWORD, Dword(3)},
      {u"", REG_SZ, Sz(u"the default")},
  };
  for (const Case& c : cases) ASSERT_EQ(Set(k, c.name, c.type, c.data), ERROR_SUCCESS) << CString(c.name);
  ReloadFromDisk(HKEY_CURRENT_USER);
  // The handle opened before the reload is used on, so an open key has to stay valid when the hive
  // is parsed again.
  for (const Case& c : cases) {
    DWORD type = 0;
    std::vector<BYTE> data;
    ASSERT_EQ(Get(k, c.name, &type, &data), ERROR_SUCCESS) << CString(c.name);
    EXPECT_EQ(type, c.type) << CString(c.name);
    EXPECT_EQ(data, c.data) << CString(c.name);
  }
  RegCloseKey(k);
}

// A hive file made by someone else: a key 100,000 levels deep (once a stack overflow
// at the next write), one at the depth limit, and a binary value continued over
// 200,000 lines (once quadratic). Each is read and written in time and memory bounded
// by the file: the deep key is dropped, the others kept.
TEST(Registry, HostileHiveFilesAreReadAndWrittenInBoundedSpace) {
  // Makes sure that the hive file exists and is well formed before the text below is appended to
  // it.
  RegCloseKey(Create(HKEY_CURRENT_USER, u"Software\\Hostile"));
  const std::string file = kel::RegHiveFile(HKEY_CURRENT_USER);
  std::string text = kel::test::ReadFile(file);
  text += "\n[HKEY_CURRENT_USER\\Software\\Hostile]\n\"Name\"=\"kept\"\n";
  std::string deep = "\n[HKEY_CURRENT_USER\\Software\\Hostile";
  for (int i = 0; i < 100000; ++i) deep += "\\d";
  text += deep + "]\n\"Deep\"=dword:00000001\n";
  std::string atLimit = "\n[HKEY_CURRENT_USER\\Software\\Hostile";
  std::u16string atLimitPath = u"Software\\Hostile";
  // With "Software" and "Hostile" the path is 2 + 510 = 512 keys deep, so the three further keys
  // tried below would go past the limit.
  for (int i = 0; i < 510; ++i) {
    atLimit += "\\k";
    atLimitPath += u"\\k";
  }
  text += atLimit + "]\n\"AtLimit\"=dword:00000002\n";
  text += "\n[HKEY_CURRENT_USER\\Software\\Hostile\\Long]\n\"Blob\"=hex:";
  std::vector<BYTE> blob;
  // Each line carries three bytes and a trailing backslash that continues the value. With the
  // final ff the value has 200,000 * 3 + 1 = 600,001 bytes.
  for (int i = 0; i < 200000; ++i) {
    text += "00,01,02,\\\n  ";
    blob.insert(blob.end(), {0, 1, 2});
  }
  text += "ff\n";
  blob.push_back(0xFF);
  kel::test::WriteFile(file, text);

  // The first pass reads the file made above, the second the one that the registry wrote itself,
  // so an error in writing shows up as well.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "as made" : "as written back");
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Hostile", 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
    std::u16string name;
    EXPECT_EQ(kel::RegQueryText(k, nullptr, u"Name", &name), ERROR_SUCCESS);
    EXPECT_EQ(name, u"kept");
    EXPECT_EQ(SubKeys(k), (std::vector<std::u16string>{u"k", u"Long"}));  // no "d": dropped whole
    // This write makes the registry store the hive again, which gives the second pass its input.
    ASSERT_EQ(Set(k, u"Written", REG_DWORD, Dword(static_cast<DWORD>(pass))), ERROR_SUCCESS);
    RegCloseKey(k);

    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, atLimitPath.c_str(), 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
    DWORD type = 0;
    std::vector<BYTE> data;
    EXPECT_EQ(Get(k, u"AtLimit", &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(data, Dword(2));
    HKEY deeper = nullptr;  // keys nest no deeper than the limit
    EXPECT_EQ(RegCreateKeyExW(k, u"x\\y\\z", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &deeper, nullptr),
              ERROR_INVALID_PARAMETER);
    RegCloseKey(k);

    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Hostile\\Long", 0, KEY_READ, &k), ERROR_SUCCESS);
    EXPECT_EQ(Get(k, u"Blob", &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    EXPECT_TRUE(data == blob) << data.size() << " bytes";
    RegCloseKey(k);
    ReloadFromDisk(HKEY_CURRENT_USER);
  }
  // The bound is 8 MiB. The binary value alone takes about 1.8 million characters at three per
  // byte.
  EXPECT_LT(kel::test::ReadFile(file).size(), 8u << 20);
  EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, u"Software\\Hostile"), ERROR_SUCCESS);
}

// The path is given in lower case, but the output shows the names as created. "Empty" comes before
// "Options" although it was made later, since keys follow name order, while values keep the order
// in which they were set.
TEST(Registry, ExportWritesTheBranchAsARegistryFile) {
  HKEY k = Create(HKEY_CURRENT_USER, u"Software\\Export Test\\Options");
  Set(k, u"Name", REG_SZ, Sz(u"a \"b\" \\c"));
  Set(k, u"Flag", REG_DWORD, Dword(1));
  Set(k, u"Bin", REG_BINARY, {0xAB, 0x01});
  RegCloseKey(Create(HKEY_CURRENT_USER, u"Software\\Export Test\\Empty"));
  RegCloseKey(k);

  std::string file = kel::test::NewTempDir("export") + "/out.reg";
  ASSERT_EQ(kel::RegExportKey(HKEY_CURRENT_USER, u"software\\export test", file), ERROR_SUCCESS);
  std::string bytes = kel::test::ReadFile(file);
  ASSERT_GE(bytes.size(), 2u);
  // The byte order mark of little-endian UTF-16.
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  std::u16string text;
  // Joins two bytes to one character, the low one first, starting after the mark. The casts to
  // unsigned char keep bytes of 0x80 and more from being sign-extended into the upper half.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2)
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                         (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  EXPECT_EQ(text,
            u"Windows Registry Editor Version 5.00\r\n"
            u"\r\n[HKEY_CURRENT_USER\\Software\\Export Test]\r\n"
            u"\r\n[HKEY_CURRENT_USER\\Software\\Export Test\\Empty]\r\n"
            u"\r\n[HKEY_CURRENT_USER\\Software\\Export Test\\Options]\r\n"
            u"\"Name\"=\"a \\\"b\\\" \\\\c\"\r\n"
            u"\"Flag\"=dword:00000001\r\n"
            u"\"Bin\"=hex:ab,01\r\n"
            u"\r\n");

  // Writes over the file from before. This format has one byte per character here, so its first
  // line is 8 + 2 = 10 bytes long.
  ASSERT_EQ(kel::RegExportKey(HKEY_CURRENT_USER, u"Software\\Export Test", file, kel::RegExportFormat::Ansi),
            ERROR_SUCCESS);
  EXPECT_EQ(kel::test::ReadFile(file).substr(0, 10), "REGEDIT4\r\n");
  EXPECT_EQ(kel::RegExportKey(HKEY_CURRENT_USER, u"Software\\No Such", file), ERROR_FILE_NOT_FOUND);
}

// Hives that are no file the system wrote: random bytes; good settings among damaged
// lines; a file larger than any hive; a pipe (once a start that never ended); a link
// to an endless device (once read until memory ran out). Reading goes on with what
// could be read, the damaged entry is kept beside the hive that replaces it, and the
// user is told of it once.
TEST(Registry, ADamagedHiveIsKeptBesideWhatCouldBeReadOfIt) {
  RegCloseKey(Create(HKEY_CURRENT_USER, u"Software\\Test\\Before"));
  const std::string file = kel::RegHiveFile(HKEY_CURRENT_USER);
  const std::string folder = kel::SettingsFolder() + "/registry";
  // The content is put back at the end, as the other tests share this hive.
  const std::string before = kel::test::ReadFile(file);
  const std::string good =
      "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Damage]\n\"Good\"=\"kept\"\n";
  // A fixed seed gives the same noise in each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::string noise(64 * 1024, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  struct Case {
    const char* name;
    // Puts the damaged entry in place of the hive file; the next registry call then has to deal
    // with it.
    std::function<void()> make;
    mode_t kept;        // the kind of entry kept
    bool goodRead;      // the good setting is read
  };
  // Non-null only during the pipe row, where the loop also asks whether the read waited on it.
  std::unique_ptr<kel::test::PipeWatch> pipe;
  const Case cases[] = {
      {"random bytes", [&] { kel::test::WriteFile(file, noise); }, S_IFREG, false},
      {"damaged lines among good ones",
       [&] {
         kel::test::WriteFile(file, good + "\x01\x02 no line of a hive\n\"Bad\"=dword:xyz\n[HKEY_CURRENT_USER\\Cut\n");
       },
       S_IFREG, true},
      {"larger than a hive",
       [&] {
         kel::test::WriteFile(file, good);
         // Extends the file with zeros to 9 MiB. The good lines stand at its front, so they can
         // still be read.
         ASSERT_EQ(truncate(file.c_str(), off_t{9} << 20), 0);
       },
       S_IFREG, true},
      {"a pipe", [&] { pipe = kel::test::ReplaceWithPipe(file); }, S_IFIFO, false},
      {"a link to an endless device", [&] { kel::test::ReplaceWithLinkToZero(file); }, S_IFLNK, false},
  };
  // Lists entries by their first 30 characters, up to the dash; what follows may differ for each
  // kept entry. A folder that cannot be opened gives an empty list.
  auto keptFiles = [&] {
    std::vector<std::string> found;
    DIR* d = opendir(folder.c_str());
    while (dirent* e = d ? readdir(d) : nullptr)
      if (std::strncmp(e->d_name, "HKEY_CURRENT_USER.reg.damaged-", 30) == 0) found.push_back(folder + "/" + e->d_name);
    if (d) closedir(d);
    return found;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    HKEY k = nullptr;
    // Opening the key is what makes the registry look at the replaced file.
    const LONG rc = RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Damage", 0, KEY_READ, &k);
    if (pipe) {
      EXPECT_FALSE(pipe->Waited()) << "the read waited on the pipe";
    }
    if (c.goodRead) {
      ASSERT_EQ(rc, ERROR_SUCCESS);
      std::u16string text;
      EXPECT_EQ(kel::RegQueryText(k, nullptr, u"Good", &text), ERROR_SUCCESS);
      EXPECT_EQ(text, u"kept");
      RegCloseKey(k);
    } else {
      EXPECT_EQ(rc, ERROR_FILE_NOT_FOUND) << "a new hive";
    }
    // The damaged entry, kept as it was; the hive a file of the settings again.
    const std::vector<std::string> kept = keptFiles();
    ASSERT_EQ(kept.size(), 1u);
    struct stat st {};
    // lstat looks at the entry itself; stat would follow the kept link and report the device.
    ASSERT_EQ(lstat(kept[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, c.kept);
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The new hive holds only what could be read, so it stays far below the 64 KiB of noise or the
    // 9 MiB file.
    EXPECT_LT(st.st_size, 4096);
    // The user is told of it once.
    const std::vector<kel::KeptFile> told = kel::TakeKeptFiles();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].original, file);
    EXPECT_EQ(told[0].kept, kept[0]);
    // Taking the list empties it, so a second call finds nothing.
    EXPECT_TRUE(kel::TakeKeptFiles().empty());
    // Read again: nothing more to keep.
    RegCloseKey(Create(HKEY_CURRENT_USER, u"Software\\Test\\After"));
    EXPECT_EQ(keptFiles().size(), 1u);
    // Removes the kept entry so that the next row again expects exactly one.
    unlink(kept[0].c_str());
    // Clears the pointer before the link row, which would otherwise check a pipe no longer in use.
    pipe.reset();
  }
  unlink(file.c_str());
  kel::test::WriteFile(file, before);
}

// Several processes write into one key at once: every write is kept.
TEST(Registry, ConcurrentWritersOfSeveralProcessesLoseNothing) {
  constexpr int kChildren = 4;
  constexpr int kValues = 30;
  std::vector<pid_t> pids;
  // Starts all children before waiting for any, since their writes are meant to overlap.
  for (int i = 0; i < kChildren; ++i)
    pids.push_back(StartChild("RegistryChild.WriteValues", "write:" + std::to_string(i) + ":" + std::to_string(kValues) + ":Concurrent"));
  for (pid_t pid : pids) EXPECT_EQ(WaitChild(pid), 0);

  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Test\\Concurrent", 0, KEY_READ, &k), ERROR_SUCCESS);
  // Each child has its own names, p0_0 to p3_29, so 4 * 30 = 120 values must exist; a hive
  // overwritten with stale content would show fewer.
  EXPECT_EQ(ValueNames(k).size(), static_cast<size_t>(kChildren * kValues));
  for (int i = 0; i < kChildren; ++i) {
    for (int v = 0; v < kValues; ++v) {
      std::u16string name = kel::Utf8ToUtf16("p" + std::to_string(i) + "_" + std::to_string(v));
      DWORD type = 0;
      std::vector<BYTE> data;
      ASSERT_EQ(Get(k, name.c_str(), &type, &data), ERROR_SUCCESS) << "lost " << kel::Utf16ToUtf8(name);
      // The data tells who wrote it: value 5 of child 2 is 2 * 1000 + 5 = 2005.
      EXPECT_EQ(data, Dword(static_cast<DWORD>(i * 1000 + v)));
    }
  }
  RegCloseKey(k);
}

// A writer killed at any moment leaves a whole hive behind: every value it finished is there.
TEST(Registry, AKilledWriterLeavesAWholeHive) {
  // The count is far more than is waited for, so the child should still be writing when it is
  // killed.
  pid_t pid = StartChild("RegistryChild.WriteValues", "write:9:100000:Crash");
  HKEY k = nullptr;
  size_t seen = 0;
  // Waits up to 2000 * 5 ms = 10 seconds for 25 values. The key may not exist at first, so opening
  // it is tried again in each round until it succeeds.
  for (int i = 0; i < 2000 && seen < 25; ++i) {
    usleep(5000);
    if (!k && RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Test\\Crash", 0, KEY_READ, &k) != ERROR_SUCCESS) continue;
    seen = ValueNames(k).size();
  }
  // SIGKILL cannot be caught, so the writer gets no chance to finish or tidy up.
  kill(pid, SIGKILL);
  // The result would be -1 and does not matter; waiting makes sure that the writer is gone before
  // its hive is examined.
  WaitChild(pid);
  ASSERT_NE(k, nullptr);
  ASSERT_GE(seen, 25u);
  ReloadFromDisk(HKEY_CURRENT_USER);
  std::vector<std::u16string> names = ValueNames(k);
  // There may be more than were seen, because the child went on writing between the last count and
  // the kill.
  ASSERT_GE(names.size(), seen);
  // The values came one after another: all of them up to the last one are there.
  for (size_t v = 0; v < names.size(); ++v) {
    std::u16string name = kel::Utf8ToUtf16("p9_" + std::to_string(v));
    DWORD type = 0;
    std::vector<BYTE> data;
    ASSERT_EQ(Get(k, name.c_str(), &type, &data), ERROR_SUCCESS) << kel::Utf16ToUtf8(name);
    EXPECT_EQ(data, Dword(static_cast<DWORD>(9000 + v)));
  }
  RegCloseKey(k);

  // The next write clears what the killed writer left half done.
  HKEY w = Create(HKEY_CURRENT_USER, u"Software\\Test\\AfterCrash");
  Set(w, u"x", REG_DWORD, Dword(1));
  RegCloseKey(w);
  DIR* d = opendir((kel::SettingsFolder() + "/registry").c_str());
  ASSERT_NE(d, nullptr);
  while (dirent* e = readdir(d)) EXPECT_EQ(std::strstr(e->d_name, "HKEY_CURRENT_USER.reg.tmp"), nullptr) << e->d_name;
  closedir(d);
}

// Child: "write:<id>:<count>:<key>" writes DWORD values p<id>_<n> = id*1000+n one by one
// into Software\Test\<key>.
TEST(RegistryChild, WriteValues) {
  const char* arg = ChildArg();
  if (!arg) GTEST_SKIP() << "runs as a child of the registry tests";
  int id = 0, count = 0;
  char key[64] = {0};
  // The width 63 leaves room for the terminator in key. %s stops at white space, so the key name
  // must not contain any.
  ASSERT_EQ(std::sscanf(arg, "write:%d:%d:%63s", &id, &count, key), 3);
  CString path = CString(u"Software\\Test\\") + CString(key);
  // Children given the same key may arrive in any order: the first creates it and the others open
  // it.
  HKEY k = Create(HKEY_CURRENT_USER, path);
  for (int v = 0; v < count; ++v) {
    std::u16string name = kel::Utf8ToUtf16("p" + std::to_string(id) + "_" + std::to_string(v));
    // A failed write ends the case at once, and the program's nonzero exit code carries the
    // failure to WaitChild in the parent.
    ASSERT_EQ(Set(k, name.c_str(), REG_DWORD, Dword(static_cast<DWORD>(id * 1000 + v))), ERROR_SUCCESS);
  }
  RegCloseKey(k);
}
