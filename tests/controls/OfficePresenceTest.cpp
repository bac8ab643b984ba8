// The Office presence checks over the registry stand-in of the test's own root.
#include <gtest/gtest.h>

#include "kelmirshare/interchange/outlook/OfficePresent.h"
#include "platform/registry/Registry.h"

namespace kel::test {
namespace {

// Checks that a presence object asks the registry once and then keeps its answer.
// SetClassesDefault creates a key under HKEY_CLASSES_ROOT and writes its default value only if one
// is given; changing the key between two questions tells a cached answer from a fresh one.
void SetClassesDefault(const char16_t* path, const char16_t* value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), ERROR_SUCCESS);
  if (value) {
    const CString text(value);
    // The size is in bytes and includes the terminator.
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.GetString()),
                   static_cast<DWORD>((text.GetLength() + 1) * sizeof(char16_t)));
  }
  RegCloseKey(key);
}

constexpr const char16_t* kWordKey = u"Interface\\{00020970-0000-0000-C000-000000000046}";

TEST(OfficePresence, AnObjectReadsTheRegistryOnceAndCopiesKeepItsAnswer) {
  // A key left from before would make the first answer true.
  RegDeleteTreeW(HKEY_CLASSES_ROOT, kWordKey);
  MOffice::CWordPresent word;
  EXPECT_FALSE(word.IsPresent());
  MOffice::CWordPresent copy(word);
  // No value is written: for Word the key's existence is enough.
  SetClassesDefault(kWordKey, nullptr);
  EXPECT_FALSE(word.IsPresent()) << "answered from its cache";
  EXPECT_FALSE(copy.IsPresent()) << "a copy of an answered object does not ask again";
  EXPECT_TRUE(MOffice::CWordPresent().IsPresent()) << "a fresh object reads the key";
  EXPECT_FALSE(MOffice::CProjectPresent().IsPresent());
  RegDeleteTreeW(HKEY_CLASSES_ROOT, kWordKey);
}

TEST(OfficePresence, OutlookIsTheProgramOfMessageFiles) {
  SetClassesDefault(u"msgfile\\shell\\Open\\command", u"\"C:\\Office\\outlook.exe\" /f \"%1\"");
  EXPECT_TRUE(MOffice::COutlookPresent().IsPresent());
  // The key remains, so here the program named in the command decides.
  SetClassesDefault(u"msgfile\\shell\\Open\\command", u"viewer.exe %1");
  EXPECT_FALSE(MOffice::COutlookPresent().IsPresent());
}

}  // namespace
}  // namespace kel::test
