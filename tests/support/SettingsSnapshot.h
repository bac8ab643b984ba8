// The program's settings (the application key of the registry, with every key and
// value below it) as they were when the snapshot was taken, put back when it ends: a
// test that shows views, binds shortcuts or switches warnings off leaves the settings
// as it found them, so the next test of the same process starts from them too.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/registry/Registry.h"

namespace kel::test {

class SettingsSnapshot {
 public:
  static constexpr const char16_t* kAppKey = u"Software\\Kelmir Ltd\\Kelmir";

  SettingsSnapshot() : m_root(Read(kAppKey)) {}
  ~SettingsSnapshot() { Restore(); }
  SettingsSnapshot(const SettingsSnapshot&) = delete;
  SettingsSnapshot& operator=(const SettingsSnapshot&) = delete;

  // Puts the settings back as they were taken (the key absent when it was).
  void Restore() const {
    RegDeleteTreeW(HKEY_CURRENT_USER, kAppKey);
    if (m_root) Write(kAppKey, *m_root);
  }

 private:
  struct Value {
    std::u16string name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
  };
  struct Key {
    std::vector<Value> values;
    std::vector<std::pair<std::u16string, std::unique_ptr<Key>>> children;
  };

  static std::unique_ptr<Key> Read(const std::u16string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return nullptr;
    auto out = std::make_unique<Key>();
    for (DWORD i = 0;; ++i) {
      char16_t name[1024];
      DWORD nameLength = 1024, type = 0, size = 0;
      if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
      Value v{std::u16string(name, nameLength), type, std::vector<BYTE>(size)};
      DWORD got = size;
      if (RegQueryValueExW(key, v.name.c_str(), nullptr, &v.type, v.data.empty() ? nullptr : v.data.data(), &got) ==
          ERROR_SUCCESS)
        v.data.resize(got);
      out->values.push_back(std::move(v));
    }
    for (DWORD i = 0;; ++i) {
      char16_t name[1024];
      DWORD nameLength = 1024;
      if (RegEnumKeyExW(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      const std::u16string child(name, nameLength);
      if (std::unique_ptr<Key> sub = Read(path + u"\\" + child)) out->children.emplace_back(child, std::move(sub));
    }
    RegCloseKey(key);
    return out;
  }

  static void Write(const std::u16string& path, const Key& from) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
      return;
    for (const Value& v : from.values)
      RegSetValueExW(key, v.name.c_str(), 0, v.type, v.data.data(), static_cast<DWORD>(v.data.size()));
    RegCloseKey(key);
    for (const auto& [name, child] : from.children) Write(path + u"\\" + name, *child);
  }

  std::unique_ptr<Key> m_root;
};

// Takes a snapshot of the settings before each test of the program and puts them
// back after it (after its TearDown): a program whose tests show windows that store
// their layouts, or answer warnings for good, runs whole in one process as each test
// would alone. RestoreSettingsAfterEachTest() registers it once (the shared test main
// does, for every test program).
class SettingsPerTestListener : public testing::EmptyTestEventListener {
 public:
  void OnTestStart(const testing::TestInfo&) override { m_snapshot = std::make_unique<SettingsSnapshot>(); }
  void OnTestEnd(const testing::TestInfo&) override { m_snapshot.reset(); }

 private:
  std::unique_ptr<SettingsSnapshot> m_snapshot;
};

inline bool RestoreSettingsAfterEachTest() {
  testing::UnitTest::GetInstance()->listeners().Append(new SettingsPerTestListener);
  return true;
}

}  // namespace kel::test
