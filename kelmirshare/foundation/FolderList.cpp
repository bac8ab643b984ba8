#include "kelmirshare/foundation/FolderList.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kel {

bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries) {
  entries.clear();
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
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
    if (::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;  // links, FIFOs, devices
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

}  // namespace kel
