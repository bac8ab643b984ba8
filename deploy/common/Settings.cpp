/*
 * Reads and writes the settings in the current user's registry. KeyPath builds the key's path for
 * readers and writers alike; the writers share WriteValue, which opens and closes the key within
 * one call. A failed read gives the caller's default, a failed write gives false. The update site
 * set for the process is kept in memory under a lock.
 */
#include "deploy/common/Settings.h"

#include <cstdint>
#include <mutex>
#include <string>

#include "platform/registry/Registry.h"

namespace Deploy {

namespace {

const char16_t kProgramKey[] = u"Software\\Kelmir Ltd\\Kelmir";
// The maker's update site.
const char16_t kMakerSite[] = u"https://update.kelmir.net/kelmir/";

std::mutex g_siteLock;
CString g_site;

// Null and "" both give the program key itself; u"Options" gives Software\Kelmir
// Ltd\Kelmir\Options.
std::u16string KeyPath(const char16_t* section) {
  std::u16string path = kProgramKey;
  if (section && *section) path += std::u16string(u"\\") + section;
  return path;
}

bool WriteValue(const char16_t* section, const char16_t* value, DWORD type, const void* data, DWORD bytes) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, KeyPath(section).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_READ | KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  const bool written = RegSetValueExW(key, value, 0, type, static_cast<const BYTE*>(data), bytes) == ERROR_SUCCESS;
  RegCloseKey(key);
  return written;
}

}  // namespace

CString ReadSettingString(const char16_t* section, const char16_t* value, const char16_t* def) {
  std::u16string text;
  if (kel::RegQueryText(HKEY_CURRENT_USER, KeyPath(section).c_str(), value, &text) != ERROR_SUCCESS) return CString(def);
  return CString(text.c_str());
}

long ReadSettingLong(const char16_t* section, const char16_t* value, long def) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, KeyPath(section).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return def;
  DWORD type = 0;
  DWORD number = 0;
  DWORD bytes = sizeof number;
  // The type is tested as well as the size: a REG_SZ of one character and its null also fills four
  // bytes and would pass for a number.
  const bool read = RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(&number), &bytes) ==
                        ERROR_SUCCESS &&
                    type == REG_DWORD && bytes == sizeof number;
  RegCloseKey(key);
  // Going through int32_t restores the sign where long has 64 bits: a stored 0xFFFFFFFF reads as
  // -1, not 4294967295.
  return read ? static_cast<long>(static_cast<int32_t>(number)) : def;
}

bool WriteSettingString(const char16_t* section, const char16_t* value, const CString& text) {
  // The size is in bytes and takes in the closing null: "abc" gives (3 + 1) * 2 = 8.
  const DWORD bytes = static_cast<DWORD>((text.GetLength() + 1) * sizeof(char16_t));
  return WriteValue(section, value, REG_SZ, text.GetString(), bytes);
}

bool WriteSettingLong(const char16_t* section, const char16_t* value, long number) {
  const DWORD dword = static_cast<DWORD>(number);
  return WriteValue(section, value, REG_DWORD, &dword, sizeof dword);
}

CString DefaultUpdateSite() {
  std::lock_guard<std::mutex> guard(g_siteLock);
  return g_site.IsEmpty() ? CString(kMakerSite) : g_site;
}

void SetDefaultUpdateSite(const CString& site) {
  std::lock_guard<std::mutex> guard(g_siteLock);
  g_site = site;
}

}  // namespace Deploy
