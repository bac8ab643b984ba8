/*
 * Reads, writes, locks and syncs files through POSIX calls on paths and descriptors.
 * ReadRegularFile refuses anything but plain data files before it reads through ReadAll, while
 * ReadWholeFile reads whatever opens. WriteFileReplacing joins CreateUniqueFile, WriteAll, a sync
 * and a rename, so that the target name changes from the old content to the new in one step.
 * Several functions report the reason for a failure in errno, which is why it is saved around
 * close and unlink.
 */
#include "platform/paths/FileIO.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace kel {
namespace {

// Twelve hexadecimal digits from the kernel's random source (a counter mixed with the
// process id when it has none to give).
std::string RandomPart() {
  // Six bytes give twelve digits, 0x3F becoming "3F". A clash is tolerable, since CreateUniqueFile
  // opens exclusively and tries another name.
  unsigned char bytes[6];
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    static std::atomic<unsigned> counter{0};
    unsigned v = static_cast<unsigned>(getpid()) * 2654435761u + ++counter;
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(v >>= 3);
  }
  static const char kChars[] = "0123456789ABCDEF";
  std::string s;
  for (unsigned char b : bytes) {
    s.push_back(kChars[b >> 4]);
    s.push_back(kChars[b & 0xF]);
  }
  return s;
}

// Whether a file system is one of the kernel's own, whose files report a size of 0 or
// 4096 whatever they give and may give without end.
bool IsKernelFileSystem(const struct statfs& fs) {
  // The type and signedness of f_type differ between architectures, so it is cast before the
  // comparison.
  switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case BPF_FS_MAGIC:
    case PSTOREFS_MAGIC:
    case EFIVARFS_MAGIC:
      return true;
    default:
      return false;
  }
}

// Whether an open file is a regular file of data: not a folder, pipe, device or socket,
// nor a file of the kernel's own file systems.
bool IsRegularData(int fd) {
  // Both checks go through the descriptor, so they describe the file that was opened, whatever its
  // path names by now.
  struct stat st{};
  struct statfs fs{};
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && fstatfs(fd, &fs) == 0 && !IsKernelFileSystem(fs);
}

// Opens a path that names a regular file for reading; a pipe or device is not opened
// at all (-1 with ENODEV), and one put in its place meanwhile is opened without waiting
// on it, to be refused by IsRegularData.
int OpenForReading(const std::string& posixPath) {
  // stat follows symbolic links, so a link is judged by what it points to.
  struct stat st{};
  if (posixPath.empty() || stat(posixPath.c_str(), &st) != 0) {
    if (posixPath.empty()) errno = ENOENT;
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    errno = ENODEV;
    return -1;
  }
  // O_NONBLOCK keeps the open of a pipe without a writer from hanging, and O_NOCTTY keeps a
  // terminal from becoming the controlling one.
  return open(posixPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

}  // namespace

FileRead ReadRegularFile(const std::string& posixPath, std::string* bytes, size_t maxBytes) {
  bytes->clear();
  const int fd = OpenForReading(posixPath);
  if (fd < 0) {
    if (errno == ENODEV) return FileRead::NotRegular;
    return errno == ENOENT || errno == ENOTDIR ? FileRead::Missing : FileRead::Failed;
  }
  FileRead result = FileRead::Read;
  if (!IsRegularData(fd)) {
    result = FileRead::NotRegular;
  } else {
    // Non-blocking mode was needed only for the open; the reads use ordinary blocking mode.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    errno = 0;
    if (!ReadAll(fd, bytes, maxBytes)) result = errno == EFBIG ? FileRead::TooLarge : FileRead::Failed;
  }
  // close may change errno, and the caller should see the value from the read.
  const int error = errno;
  close(fd);
  errno = error;
  return result;
}

int OpenLocked(const std::string& posixPath, bool exclusive, int extraFlags) {
  // O_RDONLY is raised to read and write, while O_WRONLY and O_RDWR stay as given.
  if ((extraFlags & O_ACCMODE) == O_RDONLY) extraFlags |= O_RDWR;
  const int fd = open(posixPath.c_str(), extraFlags | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  // Waits until the lock is granted, starting again after a signal. The lock lasts as long as the
  // open file, so the caller holds it until the returned descriptor and any duplicates are closed.
  while (flock(fd, exclusive ? LOCK_EX : LOCK_SH) != 0) {
    if (errno == EINTR) continue;
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// Makes the same checks as IsRegularData but by path, without opening the file.
bool IsRegularDataFile(const std::string& posixPath) {
  struct stat st{};
  struct statfs fs{};
  return !posixPath.empty() && stat(posixPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         statfs(posixPath.c_str(), &fs) == 0 && !IsKernelFileSystem(fs);
}

bool ReadAll(int fd, std::string* bytes, size_t maxBytes) {
  bytes->clear();
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    // The size never exceeds maxBytes, so the subtraction cannot wrap, whereas a sum could. With a
    // limit of 100000, a first read of 65536 leaves 34464, and a next one of 40000 fails; bytes
    // then keeps the first part.
    if (static_cast<size_t>(n) > maxBytes - bytes->size()) {
      errno = EFBIG;
      return false;
    }
    bytes->append(buf, static_cast<size_t>(n));
  }
}

// Does not check the kind of file, so it also reads the kernel's own files, and a pipe can make it
// wait.
bool ReadWholeFile(const std::string& posixPath, std::string* bytes, size_t maxBytes) {
  bytes->clear();
  if (posixPath.empty()) {
    errno = ENOENT;
    return false;
  }
  int fd = open(posixPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ReadAll(fd, bytes, maxBytes);
  const int error = errno;
  close(fd);
  errno = error;
  return ok;
}

bool WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so one is supplied for the caller.
      if (n == 0) errno = EIO;
      return false;
    }
    // write may take only part of the data; the loop goes on with the rest.
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Copies from the current position of in to its end; after a failure, out keeps what was already
// written.
bool CopyAll(int in, int out) {
  char buf[65536];
  for (;;) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!WriteAll(out, buf, static_cast<size_t>(n))) return false;
  }
}

int CreateUniqueFile(const std::string& folder, const std::string& prefix, const std::string& suffix, unsigned mode,
                     std::string* path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = folder + "/" + prefix + RandomPart() + suffix;
    // O_EXCL makes the open fail if the name exists, even as a dangling link, so the descriptor
    // belongs to a newly made file.
    int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      if (path) *path = std::move(candidate);
      return fd;
    }
    // Only a taken name is worth another try; other errors, such as a missing folder, would come
    // back for each name.
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

bool EntryExists(const std::string& posixPath) {
  struct stat st{};
  // lstat does not follow links, so a link whose target is gone still counts as an entry.
  return !posixPath.empty() && lstat(posixPath.c_str(), &st) == 0;
}

std::string ParentFolder(const std::string& posixPath) {
  const size_t slash = posixPath.rfind('/');
  // "a/b" gives "a", "/b" gives "/" and "b" gives ".".
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : posixPath.substr(0, slash));
}

bool SyncToDisk(const std::string& posixPath) {
  // fsync accepts a read-only descriptor, so this works for folders too.
  int fd = open(posixPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

bool WriteFileReplacing(const std::string& posixPath, std::string_view bytes, unsigned mode) {
  if (posixPath.empty()) return false;
  const size_t slash = posixPath.rfind('/');
  const std::string dir = ParentFolder(posixPath);
  const std::string name = slash == std::string::npos ? posixPath : posixPath.substr(slash + 1);
  std::string tmp;
  // The temporary file lies in the target's folder because rename cannot cross file systems. For
  // "/a/b.txt" it is "/a/.b.txt.tmp" and twelve digits.
  int fd = CreateUniqueFile(dir, "." + name + ".tmp", "", mode, &tmp);
  if (fd < 0) return false;
  // The data is synced before the rename, or a crash could leave the final name on incomplete
  // content.
  bool ok = WriteAll(fd, bytes.data(), bytes.size()) && fsync(fd) == 0;
  // close comes first in the expression so that it runs even when writing failed.
  ok = close(fd) == 0 && ok;
  if (ok) ok = rename(tmp.c_str(), posixPath.c_str()) == 0;
  if (!ok) {
    const int error = errno;
    unlink(tmp.c_str());
    errno = error;
    return false;
  }
  // Makes the rename itself durable. The result is ignored because the file has already been
  // replaced.
  SyncToDisk(dir);
  return true;
}

}  // namespace kel
