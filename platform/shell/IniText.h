// Reading the small INI-style files of the shell (internet shortcuts, a folder's
// "desktop.ini"), and reading the shell's small files whole (they are written with
// kel::WriteFileReplacing, platform/paths/FileIO.h).
#pragma once

#include <string>
#include <string_view>

#include "platform/paths/FileIO.h"

namespace kel::shell {

// The text of an INI file's bytes: by its byte-order mark (UTF-16LE or UTF-8), else
// Windows-1252.
std::u16string IniText(std::string_view bytes);

// The value of the first "key=value" line of the section (names compared without
// case; blanks around lines, names and values are ignored); false when there is none.
bool IniValue(std::u16string_view text, std::u16string_view section, std::u16string_view key,
              std::u16string* value);

// Reads a whole small file (at most 1 MiB); false when it cannot be read or is larger.
inline bool ReadSmallFile(const std::string& posixPath, std::string* bytes) {
  return kel::ReadWholeFile(posixPath, bytes, 1 << 20);
}

}  // namespace kel::shell
