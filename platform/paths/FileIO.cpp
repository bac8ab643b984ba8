#include "platform/paths/FileIO.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace kel {
namespace {

// Twelve hexadecimal digits from the kernel's random source (a counter mixed with the
// process id when it has none to give).
std::string RandomPart() {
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

}  // namespace

bool ReadAll(int fd, std::string* bytes, size_t maxBytes) {
  bytes->clear();
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (static_cast<size_t>(n) > maxBytes - bytes->size()) {
      errno = EFBIG;
      return false;
    }
    bytes->append(buf, static_cast<size_t>(n));
  }
}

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
      if (n == 0) errno = EIO;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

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
    int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      if (path) *path = std::move(candidate);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

bool EntryExists(const std::string& posixPath) {
  struct stat st{};
  return !posixPath.empty() && lstat(posixPath.c_str(), &st) == 0;
}

std::string ParentFolder(const std::string& posixPath) {
  const size_t slash = posixPath.rfind('/');
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : posixPath.substr(0, slash));
}

bool SyncToDisk(const std::string& posixPath) {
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
  int fd = CreateUniqueFile(dir, "." + name + ".tmp", "", mode, &tmp);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, bytes.data(), bytes.size()) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (ok) ok = rename(tmp.c_str(), posixPath.c_str()) == 0;
  if (!ok) {
    const int error = errno;
    unlink(tmp.c_str());
    errno = error;
    return false;
  }
  SyncToDisk(dir);
  return true;
}

}  // namespace kel
