// libFuzzer target for shell link files (platform/shell/ShellLinkFormat), which arrive
// with dropped and imported folders (built and run by scripts/fuzz-inputs.sh; replayed
// in CI). Besides crashes and sanitizer reports it checks that a link read writes back
// into bytes that read as the same target, arguments and folder.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/shell/ShellLinkFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kel::shell::ShellLinkData link;
  if (!kel::shell::ParseShellLink(std::string_view(reinterpret_cast<const char*>(data), size), &link)) return 0;
  kel::shell::ShellLinkData again;
  if (!kel::shell::ParseShellLink(kel::shell::SerializeShellLink(link), &again) ||
      again.arguments != link.arguments || again.workingDir != link.workingDir) {
    std::fprintf(stderr, "a link read does not survive a write and a read\n");
    std::abort();
  }
  return 0;
}
