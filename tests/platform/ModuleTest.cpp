/*
 * Checks how Windows-style module calls work on shared objects: name mapping, loading, string
 * tables, raw resources, paths and handles from addresses. The tests load a small resource library
 * from the program folder, read from it through its handle and free it again, and use the platform
 * library and the test program as modules without such tables. A separate test drives key state
 * through a replaceable source function, which has to be put back afterwards because it is shared
 * by the process.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

#include "platform/text/CString.h"
#include "platform/win/Keyboard.h"
#include "platform/win/Module.h"

namespace {

std::string PathOf(HMODULE h) { return kel::win::ModuleFilePath(h); }

bool EndsWith(const std::string& s, const std::string& tail) {
  // The size test comes first because the subtraction would wrap around when tail is longer than
  // s.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(ModuleNames, DllNamesMapToSharedObjectsInTheSameFolder) {
  // The rows fix the mapping: ".dll" gives way to ".so" in either case, backslashes become
  // slashes, a name ending in ".so" stays, and a bare name gets ".so" added. In "dir.v2/Sorvel"
  // the dot belongs to the folder, so it does not count as an extension.
  struct Case {
    const char16_t* name;
    const char* file;
  } cases[] = {
      {u"KelTestRes.dll", "KelTestRes.so"},
      {u"SARVINERES.DLL", "SARVINERES.so"},
      {u"C:\\Kelmir\\bin\\VyxMan.dll", "C:/Kelmir/bin/VyxMan.so"},
      {u"/opt/kelmir/libKelmirShare.so", "/opt/kelmir/libKelmirShare.so"},
      {u"Sorvel", "Sorvel.so"},
      {u"dir.v2/Sorvel", "dir.v2/Sorvel.so"},
  };
  for (const Case& c : cases) EXPECT_EQ(kel::win::LibraryFileName(c.name), c.file);
}

// KelTestRes.so, a string table of the tests, lies in their program folder (build/bin).
TEST(Module, LoadsByPlainNameFromTheProgramFolderAndReadsStrings) {
  HMODULE res = LoadLibraryW(u"KelTestRes.dll");
  ASSERT_NE(res, nullptr);
  EXPECT_TRUE(EndsWith(PathOf(res), "/bin/KelTestRes.so")) << PathOf(res);

  WCHAR buf[256];
  int n = LoadStringW(res, 12009, buf, 256);
  EXPECT_EQ(std::u16string(buf), u"Row %d of \"%s\" is missing.#Exten#Details:Look in table %s.");
  // The returned count leaves out the terminator, so it equals the length of the text.
  EXPECT_EQ(n, static_cast<int>(WcsLen(buf)));
  LoadStringW(res, 4, buf, 256);  // escapes of the strings file
  EXPECT_EQ(std::u16string(buf), u"alpha\r\nbeta");

  // Cut to the buffer, terminated.
  EXPECT_EQ(LoadStringW(res, 12009, buf, 5), 4);
  EXPECT_EQ(WcsLen(buf), 4u);

  // With no buffer size: a pointer to the text itself.
  const WCHAR* text = nullptr;
  // In this mode the buffer argument is really the address of a pointer, hence the cast. The
  // length still comes back in full, as nothing is cut.
  int len = LoadStringW(res, 12009, reinterpret_cast<LPWSTR>(&text), 0);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(len, n);

  // Unknown ids and modules without a string table give nothing.
  EXPECT_EQ(LoadStringW(res, 999, buf, 256), 0);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  // A null name gives the handle of the test program itself, which has no string table.
  EXPECT_EQ(LoadStringW(GetModuleHandleW(nullptr), 12009, buf, 256), 0);

  EXPECT_NE(GetProcAddress(res, "ResStringTable"), nullptr);
  EXPECT_EQ(GetModuleHandleW(u"KelTestRes.dll"), res);
  EXPECT_TRUE(FreeLibrary(res));
}

TEST(Module, FileNamesAndHandlesFromAddresses) {
  HMODULE platform = nullptr;
  // FROM_ADDRESS makes the name argument an address inside the wanted module, and
  // UNCHANGED_REFCOUNT takes no reference, so no FreeLibrary is owed for this handle.
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCWSTR>(&LoadStringW), &platform));
  EXPECT_TRUE(EndsWith(PathOf(platform), "/libKelPlatform.so"));
  EXPECT_EQ(GetProcAddress(platform, "NoSuchFunction"), nullptr);

  HMODULE self = nullptr;
  // A static lies in the program's own image; a local variable would lie on the stack, which
  // belongs to no module.
  static int inProgram = 0;
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCWSTR>(&inProgram), &self));
  EXPECT_TRUE(EndsWith(PathOf(self), "/test_platform"));
  EXPECT_EQ(PathOf(nullptr), PathOf(self));

  WCHAR full[4096];
  DWORD n = GetModuleFileNameW(platform, full, 4096);
  EXPECT_EQ(CString(full).ToUtf8(), PathOf(platform));
  EXPECT_EQ(n, WcsLen(full));
  WCHAR small[8];
  // A cut path answers the buffer size, 8, and not the 7 characters stored before the terminator.
  // Callers tell a cut from a fit by this value and the last error.
  EXPECT_EQ(GetModuleFileNameW(platform, small, 8), 8u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(WcsLen(small), 7u);
}

TEST(Module, LoadsBesideAModuleOnlyFromItsFolder) {
  HMODULE platform = GetModuleHandleW(u"libKelPlatform.so");
  ASSERT_NE(platform, nullptr);
  HMODULE res = kel::win::LoadLibraryBeside(platform, u"KelTestRes.dll");
  ASSERT_NE(res, nullptr);
  EXPECT_TRUE(EndsWith(PathOf(res), "/KelTestRes.so"));
  FreeLibrary(res);

  // A name with a folder part is refused even though the file name itself exists beside the
  // module.
  EXPECT_EQ(kel::win::LoadLibraryBeside(platform, u"sub\\KelTestRes.dll"), nullptr);
  EXPECT_EQ(kel::win::LoadLibraryBeside(platform, u"NoSuchLibrary.dll"), nullptr);
  EXPECT_EQ(LoadLibraryW(u"NoSuchLibrary.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

std::atomic<int> g_downKeys{0};
// Bit 0 stands for VK_SHIFT and bit 1 for VK_CONTROL, the next code. With g_downKeys = 2, control
// gives (2 >> 1) & 1 = 1 and shift gives 2 & 1 = 0. Codes below VK_SHIFT must not be asked for, as
// the shift count would be negative.
bool FakeKeys(int vk) { return (g_downKeys.load() >> (vk - VK_SHIFT)) & 1; }

TEST(Keyboard, StateComesFromTheInstalledSource) {
  EXPECT_EQ(GetKeyState(VK_CONTROL), 0);  // no source: nothing is down
  kel::win::KeyStateSource old = kel::win::SetKeyStateSource(&FakeKeys);
  g_downKeys = 1 << (VK_CONTROL - VK_SHIFT);
  // A key that is down sets the top bit of the signed 16-bit result, which makes it negative.
  EXPECT_LT(GetKeyState(VK_CONTROL), 0);
  EXPECT_EQ(GetKeyState(VK_SHIFT), 0);
  // Setting a source returns the one it replaces, so this both restores the old state and proves
  // that FakeKeys was installed.
  EXPECT_EQ(kel::win::SetKeyStateSource(old), &FakeKeys);
}

}  // namespace

namespace {

// Raw resources of the test library: found by number, "#number" or name without
// case, with the file's bytes; a wrong type or name finds nothing.
TEST(ModuleResources, FindsRawResourcesByTypeAndIdOrName) {
  HMODULE res = LoadLibraryW(u"KelTestRes.dll");
  ASSERT_NE(res, nullptr);
  // A number is looked up within its type: 1001 is found as a bitmap but not as an icon group, and
  // 1002 the other way round. RT_HTML is the integer type 23, so both page rows reach the same
  // resource.
  struct Case {
    LPCWSTR name;
    LPCWSTR type;
    const char* head;  // the first bytes, or null when nothing is found
  } cases[] = {
      {MAKEINTRESOURCEW(1001), RT_BITMAP, "\x89PNG"},
      {u"#1001", RT_BITMAP, "\x89PNG"},
      {MAKEINTRESOURCEW(1002), RT_GROUP_ICON, "\x89PNG"},
      {MAKEINTRESOURCEW(205), u"gif", "GIF8"},
      {u"page.HTM", RT_HTML, "<html>"},
      {u"Page.htm", MAKEINTRESOURCEW(23), "<html>"},
      {MAKEINTRESOURCEW(1001), RT_GROUP_ICON, nullptr},
      {MAKEINTRESOURCEW(1002), RT_BITMAP, nullptr},
      {u"Missing.htm", RT_HTML, nullptr},
      {u"#abc", RT_BITMAP, nullptr},
  };
  for (const Case& c : cases) {
    HRSRC found = FindResourceW(res, c.name, c.type);
    if (!c.head) {
      EXPECT_EQ(found, nullptr);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
      continue;
    }
    ASSERT_NE(found, nullptr) << c.head;
    const char* bytes = static_cast<const char*>(LockResource(LoadResource(res, found)));
    ASSERT_NE(bytes, nullptr);
    // The bytes are raw file content with no promised terminator, so the string is built from
    // exactly as many bytes as head has.
    EXPECT_EQ(std::string(bytes, strlen(c.head)), c.head);
    EXPECT_GT(SizeofResource(res, found), strlen(c.head));
  }
  EXPECT_EQ(SizeofResource(res, FindResourceW(res, u"Page.htm", RT_HTML)), 31u);
  // A module without tables (the platform library itself) holds none.
  HMODULE platform = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCWSTR>(&LoadLibraryW), &platform));
  EXPECT_EQ(FindResourceW(platform, MAKEINTRESOURCEW(1001), RT_BITMAP), nullptr);
  FreeLibrary(res);
}

}  // namespace
