// The shell link file format (".lnk", MS-SHLLINK): the part of it that links to a
// file need. Reading takes the target path from the link info (local base path and
// common path suffix, or network name and suffix; the Unicode forms when present) or
// from the environment-variables block, and the name, relative path, working folder,
// arguments and icon location strings; an item id list and other extra blocks are
// skipped. Writing gives a header, a link info with the target's path in ANSI and
// Unicode, and the string data in Unicode.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kel::shell {

struct ShellLinkData {
  std::u16string targetPath;
  std::u16string description;  // the NAME_STRING
  std::u16string relativePath;
  std::u16string workingDir;
  std::u16string arguments;
  std::u16string iconLocation;
  int32_t iconIndex = 0;
  uint32_t showCommand = 1;  // SW_SHOWNORMAL
  // Of the target when the link was written (FILETIME values and attributes).
  uint32_t fileAttributes = 0;
  uint64_t creationTime = 0;
  uint64_t accessTime = 0;
  uint64_t writeTime = 0;
  uint32_t fileSize = 0;
};

// False for bytes that are not a shell link or whose structures run past the end.
bool ParseShellLink(std::string_view bytes, ShellLinkData* link);
std::string SerializeShellLink(const ShellLinkData& link);

}  // namespace kel::shell
