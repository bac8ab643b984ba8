// Paths of the system as text. Paths inside data keep their Windows form
// (".\Slot1\a.txt"); at the file-system boundary a path maps to the POSIX path it
// names, either separator accepted.
#pragma once

#include <string>
#include <string_view>

#include "platform/text/CString.h"

namespace kel {

bool IsPathSeparator(char16_t c);

// True when the path begins with a drive letter ("C:", "d:").
bool HasDriveLetter(std::u16string_view path);

// The POSIX path (UTF-8) that a path of the system names: backslashes become slashes.
// A path with a drive letter ("C:\...") or a network path ("\\server\share") names no
// file here: the result is then empty, so that every file operation on it fails.
std::string ToPosixPath(const CString& path);
CString FromPosixPath(const std::string& path);

}  // namespace kel
