/*
 * Lists folders and works out where searches over the disk may start. ListFolder asks the file
 * system for each entry. ScanRootOf first puts the path into a lexical normal form, then takes the
 * first folder below the home folder or the mount point. LocalDiskRoots reads the mount table and
 * hands its text to the overload that parses it. Both kinds of start folder pass through
 * IsSystemFolder.
 */
#include "kelmirshare/foundation/FolderList.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kel {

bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries, std::vector<std::string>* specials) {
  entries.clear();
  if (specials) specials->clear();
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  // From here the descriptor belongs to the DIR, and closedir closes it too; only when fdopendir
  // fails must it be closed by hand.
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return false;
  }
  std::string base = folder;
  if (base.empty() || base.back() != '/') base += '/';
  while (dirent* d = ::readdir(dir)) {
    std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    // Looked up relative to the open descriptor, so the entry is found even if the folder is
    // renamed meanwhile. An entry that has vanished since readdir is skipped.
    if (::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {  // links, FIFOs, devices
      if (specials && !S_ISLNK(st.st_mode)) specials->push_back(base + name);
      continue;
    }
    FolderEntry e;
    e.name = name;
    e.path = base + name;
    e.isDirectory = S_ISDIR(st.st_mode);
    e.size = static_cast<uint64_t>(st.st_size);
    e.modified = st.st_mtim.tv_sec;
    e.changed = st.st_ctim.tv_sec;
    entries.push_back(std::move(e));
  }
  ::closedir(dir);
  return true;
}

namespace {

// "/a/b" gives "/a", and both "/a" and "/" give "/"; loops that climb with it must therefore stop
// at "/" themselves.
std::string Parent(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The first folder of path below base ("" when path is base or not below it).
std::string FirstBelow(const std::string& base, const std::string& path) {
  // The closing slash keeps "/home/u2" from counting as below "/home/u". With base "/home/u", the
  // path "/home/u/docs/x/f" gives "/home/u/docs".
  std::string prefix = base == "/" ? "/" : base + "/";
  if (path.compare(0, prefix.size(), prefix) != 0) return "";
  size_t end = path.find('/', prefix.size());
  if (end == std::string::npos) return "";  // a file directly in base: no folder
  return path.substr(0, end);
}

// A lexical normal form: absolute, single slashes, no "." or ".." parts.
std::string Normal(const std::string& path) {
  if (path.empty() || path[0] != '/') return "";
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string part = path.substr(i, j - i);
    if (part == "..") {
      // A ".." at the root is dropped: "/a/../../b" becomes "/b".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

bool IsSystemFolder(const std::string& path) {
  // Comparing with a slash appended leaves a folder such as "/devices" out of the match for
  // "/dev".
  for (std::string system : {"/proc", "/sys", "/dev"})
    if (path == system || path.compare(0, system.size() + 1, system + "/") == 0) return true;
  return false;
}

}  // namespace

std::string ScanRootOf(const std::string& path) {
  std::string p = Normal(path);
  if (p.empty() || p == "/") return "";
  std::string root;
  const char* home = std::getenv("HOME");
  std::string h = home ? Normal(home) : "";
  // Home is tried before the mount point: with home on the root file system, "/home/u/docs/f"
  // would otherwise give "/home", far more than the user's own "/home/u/docs".
  if (!h.empty() && h != "/" && p.compare(0, h.size() + 1, h + "/") == 0) {
    root = FirstBelow(h, p);
  } else {
    // The mount point: the highest existing folder above the path on the same device.
    std::string at = Parent(p);
    struct stat st;
    while (!at.empty() && ::stat(at.c_str(), &st) != 0) at = Parent(at);
    if (at.empty()) return "";
    dev_t dev = st.st_dev;
    std::string mount = at;
    // Climbs until the parent lies on another device. For a disk mounted at "/media/d", the path
    // "/media/d/pics/f" stops at "/media/d" and gives "/media/d/pics".
    while (mount != "/") {
      std::string up = Parent(mount);
      struct stat su;
      if (::stat(up.c_str(), &su) != 0 || su.st_dev != dev) break;
      mount = up;
    }
    root = FirstBelow(mount, p);
  }
  if (root.empty() || root == "/") return "";
  return IsSystemFolder(root) ? "" : root;
}

namespace {

// A field of the mount table: octal escapes of three digits stand for their byte.
std::string UnescapeMountField(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // Needs three octal digits after the backslash; anything else is copied as it stands. "\040"
    // is 4 * 8 = 32, a blank.
    if (field[i] == '\\' && i + 3 < field.size() &&
        std::all_of(field.begin() + i + 1, field.begin() + i + 4, [](char c) { return c >= '0' && c <= '7'; })) {
      out += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> LocalDiskRoots(const std::string& mountTable) {
  static const char* const kDiskTypes[] = {"ext2", "ext3", "ext4",  "xfs",   "btrfs", "f2fs", "jfs",
                                           "reiserfs", "vfat", "exfat", "ntfs", "ntfs3", "hfsplus", "zfs"};
  std::vector<std::string> roots;
  std::istringstream lines(mountTable);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string device, mountPoint, type;
    if (!(fields >> device >> mountPoint >> type)) continue;
    // A zfs mount names its dataset instead of a path in "/dev", so the type alone is enough
    // there.
    const bool onDevice = device.compare(0, 5, "/dev/") == 0 || type == "zfs";
    const bool diskType = std::any_of(std::begin(kDiskTypes), std::end(kDiskTypes),
                                      [&](const char* t) { return type == t; });
    if (!onDevice || !diskType) continue;
    // Undone only after the line is split, since a blank inside the mount point would otherwise
    // end the field early.
    const std::string root = UnescapeMountField(mountPoint);
    if (root.empty() || root[0] != '/' || IsSystemFolder(root)) continue;
    if (std::find(roots.begin(), roots.end(), root) == roots.end()) roots.push_back(root);
  }
  return roots;
}

std::vector<std::string> LocalDiskRoots() {
  std::ifstream in("/proc/self/mounts");
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return LocalDiskRoots(text.str());
}

}  // namespace kel
