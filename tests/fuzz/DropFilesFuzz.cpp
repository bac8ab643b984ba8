// libFuzzer target for CF_HDROP blocks (platform/ole/DropFiles), as drops from other
// programs bring them (built and run by scripts/fuzz-inputs.sh; replayed in CI). Besides
// crashes and sanitizer reports it checks that the paths read write back into a block
// that reads as the same paths.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/ole/DropFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::u16string> paths = kel::ole::ReadDropFiles(data, size);
  bool plain = true;
  for (const std::u16string& p : paths) plain = plain && !p.empty() && p.find(u'\0') == std::u16string::npos;
  if (!plain) return 0;
  const std::string block = kel::ole::MakeDropFiles(paths);
  if (kel::ole::ReadDropFiles(reinterpret_cast<const unsigned char*>(block.data()), block.size()) != paths) {
    std::fprintf(stderr, "paths read do not survive a write and a read\n");
    std::abort();
  }
  return 0;
}
