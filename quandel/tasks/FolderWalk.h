// Safe walks over disk folders for the background tasks: symbolic links are never
// followed, only directories and regular files are reported (a FIFO, socket or device
// is never opened), and walks stop at a depth bound. The folder a search for lost
// files starts from is never "/" or a system folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kelmirshare/foundation/FolderList.h"

namespace autogroom {

// The entries of a folder (links not followed, special files left out).
using kel::FolderEntry;
using kel::ListFolder;

// How deep the walks go below their start folder.
inline constexpr int kMaxWalkDepth = 32;

// The folder a search for a lost file starts from: the first folder below the home
// folder when the path lies inside it, else the first folder below the mount point the
// path lies on. Empty for a path without such a folder, and never "/" or anything in
// "/proc", "/sys" or "/dev".
std::string ScanRootOf(const std::string& path);

}  // namespace autogroom
