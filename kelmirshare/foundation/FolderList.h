// The entries of a disk folder, as the walks over folders take them: symbolic links are
// never followed (a link that loops back cannot make a walk endless), and only
// directories and regular files are reported (a FIFO, socket or device is never
// opened). Names are the file system's bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kel {

struct FolderEntry {
  std::string name;
  std::string path;  // the folder's path, "/", the name
  bool isDirectory = false;
  uint64_t size = 0;
  int64_t modified = 0;  // seconds since 1970 (UTC)
  int64_t changed = 0;   // status change, the nearest to a creation time here
};

// The directories and regular files directly in the folder, in the order the system
// lists them; symbolic links and special files are left out (the paths of the special
// files, pipes, devices and sockets, go to specials when given). False when the folder
// cannot be read (or is itself a symbolic link).
bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries,
                std::vector<std::string>* specials = nullptr);

// How deep the walks go below their start folder.
inline constexpr int kMaxWalkDepth = 32;

// The folder a search for a lost file starts from: the first folder below the home
// folder when the path lies inside it, else the first folder below the mount point the
// path lies on. Empty for a path without such a folder, and never "/" or anything in
// "/proc", "/sys" or "/dev".
std::string ScanRootOf(const std::string& path);

// The mount points of the local disks, as a search of "every fixed drive" takes them:
// the file systems of the mount table (text as /proc/self/mounts gives it) that sit on
// a block device and hold a disk file system (not a CD image, a squashfs or a network
// or memory file system), each mount point once, in the table's order, never anything
// in "/proc", "/sys" or "/dev". The table's escapes (\040 for a space) are undone.
std::vector<std::string> LocalDiskRoots(const std::string& mountTable);
// The same over the running system's table (an empty list when it cannot be read).
std::vector<std::string> LocalDiskRoots();

}  // namespace kel
