// libFuzzer target for registry hive files (platform/registry): the text a hive file
// holds, as another process, an older version or a damaged disk may have left it
// (built and run by scripts/fuzz-inputs.sh; replayed in CI). The input becomes the
// user's hive; every key and value is then walked and read through the registry
// functions, and a value written back. Crashes, hangs and sanitizer reports are the
// findings.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/registry/Registry.h"

namespace {

void Walk(HKEY key, int depth) {
  if (depth > 32) return;
  for (DWORD i = 0; i < 256; ++i) {
    char16_t name[512];
    DWORD cch = 512, type = 0;
    BYTE value[4096];
    DWORD cb = sizeof value;
    if (RegEnumValueW(key, i, name, &cch, nullptr, &type, value, &cb) != ERROR_SUCCESS) break;
  }
  for (DWORD i = 0; i < 256; ++i) {
    char16_t name[512];
    DWORD cch = 512;
    if (RegEnumKeyExW(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY sub = nullptr;
    if (RegOpenKeyExW(key, name, 0, KEY_READ, &sub) == ERROR_SUCCESS) {
      Walk(sub, depth + 1);
      RegCloseKey(sub);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A registry of its own: the hives live below KELMIR_ROOT.
  char folder[] = "/tmp/kel-registry-fuzz-XXXXXX";
  if (!mkdtemp(folder)) std::abort();
  setenv("KELMIR_ROOT", folder, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file = kel::RegHiveFile(HKEY_CURRENT_USER);
  if (file.empty()) return 0;
  {
    // Through a key write first, so that the hive's folder exists.
    HKEY made = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, u"Software", 0, nullptr, 0, KEY_WRITE, nullptr, &made, nullptr) ==
        ERROR_SUCCESS)
      RegCloseKey(made);
  }
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  Walk(HKEY_CURRENT_USER, 0);
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Fuzz", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) ==
      ERROR_SUCCESS) {
    const DWORD one = 1;
    RegSetValueExW(key, u"One", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
    RegCloseKey(key);
  }
  return 0;
}
