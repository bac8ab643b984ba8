/*
 * Keeps one read-only descriptor together with its path; both are set only after the open has
 * succeeded, so a failed OpenRead leaves the stream closed, also when another file was open
 * before.
 */
#include "kelmirshare/foundation/FileStream.h"

#include <fcntl.h>
#include <unistd.h>

#include "kelmirshare/foundation/Paths.h"

bool MFileStream::OpenRead(const CString& path, bool lockWhole) {
  Close();
  std::string p = kel::ToPosixPath(path);
  if (p.empty()) return false;
  int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  if (lockWhole) {
    // An open-file-description lock: it ends with the descriptor.
    struct flock lock = {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    fcntl(fd, F_OFD_SETLK, &lock);
  }
  m_fd = fd;
  m_path = path;
  return true;
}

void MFileStream::Close() {
  // Close may be called again, since m_fd is -1 by then.
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
  m_path.Empty();
}
