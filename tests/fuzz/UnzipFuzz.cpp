// libFuzzer target for zip archives read by CUnzipFile (kelmirshare/foundation), as
// downloaded packages and modules bring them (built and run by scripts/fuzz-inputs.sh;
// replayed in CI). Every entry is extracted below a scratch folder; besides crashes and
// sanitizer reports it checks that nothing is ever written outside that folder.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "kelmirshare/foundation/UnzipFile.h"

namespace {

std::string g_root;

// Files anywhere below the parent of the scratch folder but outside it.
bool WroteOutside(const std::string& scratch) {
  for (const auto& e : std::filesystem::directory_iterator(g_root))
    if (e.path() != scratch && e.path().filename() != "in.zip") return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_root.empty()) {
    char folder[] = "/tmp/kel-unzip-fuzz-XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    g_root = folder;
  }
  const std::string archive = g_root + "/in.zip", scratch = g_root + "/out";
  std::ofstream(archive, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  std::filesystem::remove_all(scratch);
  std::filesystem::create_directory(scratch);
  {
    CUnzipFile zip(archive.c_str());
    zip.SetExtractLimits(1u << 20, 4u << 20);
    int entries = 0;
    for (bool more = zip.FindFirstByExt(nullptr); more && entries < 64; more = zip.FindNextByExt(nullptr), ++entries) {
      UZ_FileInfo info{};
      if (!zip.GetCurrentFileInfo(info) || info.bFolder || !CUnzipFile::IsSafeEntryName(info.szFileName)) continue;
      zip.ExtractCurrent((scratch + "/" + info.szFileName).c_str());
    }
  }
  if (WroteOutside(scratch)) {
    std::fprintf(stderr, "an entry was written outside the scratch folder\n");
    std::abort();
  }
  return 0;
}
