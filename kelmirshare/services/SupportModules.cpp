/*
 * Names the support programs and their archives by module number, gives the folder they live in,
 * reads a version text out of a program file and checks a program against the signature file
 * beside it. The version is found by scanning the raw bytes for its key, so no resource structure
 * is parsed. The signing key is shared state under a lock and is read afresh for each check.
 */
#include "kelmirshare/services/SupportModules.h"

#include <algorithm>
#include <fstream>
#include <mutex>

#include "kelmirshare/foundation/Paths.h"
#include "kelmirshare/foundation/SignatureCheck.h"
#include "platform/paths/FileIO.h"
#include "platform/paths/Folders.h"
#include "platform/text/Codec.h"

namespace OnlineSupport {

namespace {

// The accessors index kModules by module number, so the rows have to keep that order.
struct ModuleRow {
  const char16_t* program;
  const char16_t* archive;
};
// The archive names are spelled as the download server stores them ("mmet").
const ModuleRow kModules[modCount] = {
    {u"NetViewer.exe", u"/NetViewer%s.zip"},
    {u"NVone2meetMod.exe", u"/NVone2mmetMod%s.zip"},
    {u"NVone2meetPart.exe", u"/NVone2mmetPart%s.zip"},
};

// The maker's module-signing key.
const char kBuiltInKey[] =
    "-----BEGIN PUBLIC KEY-----\n"
    "MCowBQYDK2VwAyEA/AEIIU86CdPyHBbdzIDJl5FoVyQKf0Q1oKvCy9wUvsY=\n"
    "-----END PUBLIC KEY-----\n";

std::mutex g_keyLock;
std::string g_keyOverride;

constexpr size_t kMaxModuleSize = 256u << 20;   // larger files are not read for a version or a check
constexpr size_t kMaxSignatureSize = 1024;

}  // namespace

const char16_t* ModuleProgramName(int module) {
  return module >= 0 && module < modCount ? kModules[module].program : u"";
}

const char16_t* ModuleArchivePath(int module) {
  return module >= 0 && module < modCount ? kModules[module].archive : u"";
}

CString GetModuleFolder() {
  const std::string folder = kel::DataHomeFolder() + "/Kelmir/SupportModules";
  kel::MakeDirs(folder, 0700);
  return CString::FromUtf8(folder + "/");
}

CString GetModulePath(int module) { return GetModuleFolder() + ModuleProgramName(module); }

bool ReadVersionString(const CString& path, const char16_t* key, CString& value) {
  // A version resource keeps each string as its UTF-16 key, zero padding, then the
  // UTF-16 value. The file is read a block at a time up to the key and its value (a
  // program keeps its record near its start), never past the size limit.
  const std::string name = kel::Utf16ToLeBytes(key) + std::string(2, '\0');
  std::ifstream file(kel::ToPosixPath(path), std::ios::binary | std::ios::ate);
  if (!file || static_cast<unsigned long long>(file.tellg()) > kMaxModuleSize) return false;
  file.seekg(0);
  std::string bytes;
  size_t at = std::string::npos;
  constexpr size_t kBlock = 1u << 20, kValueRoom = 1024;
  while (file && bytes.size() < kMaxModuleSize) {
    // The search starts a key's length before the new block, so a key split over two blocks is
    // found. FileVersion makes 22 bytes plus 2 zeros, so 24 bytes are looked at again.
    const size_t from = bytes.size() > name.size() ? bytes.size() - name.size() : 0;
    const size_t old = bytes.size();
    bytes.resize(std::min(old + kBlock, kMaxModuleSize));
    file.read(bytes.data() + old, static_cast<std::streamsize>(bytes.size() - old));
    bytes.resize(old + static_cast<size_t>(file.gcount()));
    if (at == std::string::npos) at = bytes.find(name, from);
    // Reading goes on until 1024 bytes follow the key, enough for padding and the 256 characters
    // (512 bytes) taken below; a shorter file just ends the loop.
    if (at != std::string::npos && bytes.size() >= at + name.size() + kValueRoom) break;
  }
  if (at == std::string::npos) return false;
  // Steps back onto the key's own zero, so the loop skips it and the padding alike.
  size_t pos = at + name.size() - 2;
  while (pos + 1 < bytes.size() && bytes[pos] == 0 && bytes[pos + 1] == 0) pos += 2;
  std::u16string text;
  for (; pos + 1 < bytes.size() && text.size() < 256; pos += 2) {
    const char16_t c = static_cast<char16_t>(static_cast<unsigned char>(bytes[pos]) |
                                             (static_cast<unsigned char>(bytes[pos + 1]) << 8));
    if (c == 0) break;
    text += c;
  }
  value = CString(text.c_str());
  return true;
}

bool ReadFileVersion(const CString& path, long parts[4]) {
  CString text;
  if (!ReadVersionString(path, u"FileVersion", text)) return false;
  std::u16string value = static_cast<const char16_t*>(text);
  if (value.size() > 64) value.resize(64);
  for (int i = 0; i < 4; ++i) parts[i] = 0;
  int index = 0;
  bool digits = false;
  // Commas count as dots and blanks are passed over: "5, 2, 0, 17" gives 5, 2, 0 and 17, while
  // "7.1 beta" stops at the b with 7, 1, 0 and 0.
  for (char16_t c : value) {
    if (c == u'.' || c == u',') {
      if (++index == 4) break;
    } else if (kel::IsDigit(c)) {
      parts[index] = parts[index] * 10 + (c - u'0');
      digits = true;
      // Tested after each digit, so a long number is refused before it can overflow.
      if (parts[index] > 0xFFFF) return false;
    } else if (c != u' ') {
      break;
    }
  }
  return digits;
}

// Later versions compare higher only while b stays below 100; d has five digits of room. 5, 2 and
// 17 give 50000000 + 200000 + 17 = 50200017.
long ModuleVersionNumber(long a, long b, long d) { return a * 10000000L + b * 100000L + d; }

void SetModuleSigningKey(const std::string& publicKeyPem) {
  std::lock_guard<std::mutex> guard(g_keyLock);
  // An empty key brings the built-in one back.
  g_keyOverride = publicKeyPem;
}

bool IsModuleSignatureValid(const CString& programPath) {
  const std::string path = kel::ToPosixPath(programPath);
  std::string program, signature;
  if (path.empty() || !kel::ReadWholeFile(path, &program, kMaxModuleSize) ||
      !kel::ReadWholeFile(path + ".sig", &signature, kMaxSignatureSize))
    return false;
  std::string pem;
  {
    // The key is copied so that the lock is not held during the check.
    std::lock_guard<std::mutex> guard(g_keyLock);
    pem = g_keyOverride.empty() ? std::string(kBuiltInKey) : g_keyOverride;
  }
  return kel::VerifyEd25519(pem, program, signature);
}

}  // namespace OnlineSupport
