/*
 * Carries out file, folder, date and standard path operations on Windows-style paths by means of
 * POSIX calls. A CFile holds only a path: its methods convert it with kel::ToPosixPath when they
 * need the disk, and take an empty result as "no such local file". Operations that change the disk
 * report failure through FailWith, which turns errno into a Windows error code, while queries
 * return a fallback value. Copying, and renaming across file systems, both run through
 * CopyRegularFile, and success moves the object to the new path. The cached number formats are the
 * changeable state shared between threads, guarded by a mutex.
 */
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "platform/win/Module.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>

#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/Paths.h"
#include "platform/paths/FileIO.h"
#include "platform/paths/Folders.h"
#include "platform/shell/ShellFiles.h"
#include "platform/text/Codec.h"
#include "platform/time/Locale.h"

#ifndef ERROR_NOT_SAME_DEVICE
#define ERROR_NOT_SAME_DEVICE 17L
#endif
#ifndef ERROR_WRITE_FAULT
#define ERROR_WRITE_FAULT 29L
#endif
#ifndef ERROR_GEN_FAILURE
#define ERROR_GEN_FAILURE 31L
#endif
#ifndef ERROR_NOT_SUPPORTED
#define ERROR_NOT_SUPPORTED 50L
#endif
#ifndef ERROR_DISK_FULL
#define ERROR_DISK_FULL 112L
#endif
#ifndef ERROR_DIRECTORY
#define ERROR_DIRECTORY 267L
#endif

namespace {

// ---- Errors and handles ------------------------------------------------------------------

DWORD Win32Error(int err) {
  // Several errno values fall together, so the errno cannot be recovered from the result. A value
  // without a case of its own becomes ERROR_GEN_FAILURE, so that a real failure does not read as
  // success.
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EEXIST:
    case ENOTEMPTY: return ERROR_ALREADY_EXISTS;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EISDIR: return ERROR_DIRECTORY;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EIO: return ERROR_WRITE_FAULT;
    default: return ERROR_GEN_FAILURE;
  }
}

// Always returns false, so that a method can set the error and leave in one statement. Pass errno
// before any other call can change it.
bool FailWith(int err) {
  SetLastError(Win32Error(err));
  return false;
}

// Closes a file descriptor when it goes out of scope.
class FdHolder {
 public:
  explicit FdHolder(int fd) : m_fd(fd) {}
  ~FdHolder() {
    if (m_fd >= 0) close(m_fd);
  }
  // Two holders of one descriptor would close it twice, and the second close could hit a file
  // opened since under the same number.
  FdHolder(const FdHolder&) = delete;
  FdHolder& operator=(const FdHolder&) = delete;
  int get() const { return m_fd; }
  // Hands the descriptor to the caller, who must now close it; the destructor then does nothing.
  int release() {
    int fd = m_fd;
    m_fd = -1;
    return fd;
  }

 private:
  int m_fd;
};

// ---- Path parts (the platform's path splitter, both separators) -------------------------

struct PathParts {
  CString drive, dir, name, ext;
};

// Cuts the path as text, without looking at the disk. "C:\docs\a.tar.gz" gives "C:", "\docs\",
// "a.tar" and ".gz". The folder keeps its last separator and the extension its dot, so the four
// parts joined give the path again. A name such as ".profile" has an empty name part and is all
// extension.
PathParts Split(const CString& path) {
  PathParts p;
  CString rest = path;
  if (rest.GetLength() >= 2 && rest[1] == u':') {
    p.drive = rest.Left(2);
    rest = rest.Mid(2);
  }
  int last = -1;
  for (int i = 0; i < rest.GetLength(); ++i)
    if (kel::IsPathSeparator(rest[i])) last = i;
  p.dir = rest.Left(last + 1);
  CString file = rest.Mid(last + 1);
  int dot = file.ReverseFind(u'.');
  p.name = dot < 0 ? file : file.Left(dot);
  p.ext = dot < 0 ? CString() : file.Mid(dot);
  return p;
}

// Stops at one character, so the root "/" stays a path instead of becoming empty.
CString TrimTrailingSeparators(CString s) {
  while (s.GetLength() > 1 && kel::IsPathSeparator(s[s.GetLength() - 1])) s.Truncate(s.GetLength() - 1);
  return s;
}

// ---- Times ------------------------------------------------------------------------------

// Local OLE date of a UTC time, by the zone's rules for that instant.
CDateTime LocalDate(const struct timespec& ts) {
  // The zone conversion works on whole seconds; the nanoseconds are added afterwards as a fraction
  // of a day. Half a second adds 0.5 / 86400, about 0.0000058.
  int64_t local = kel::UtcToLocalSeconds(ts.tv_sec);
  return CDateTime(kel::SecondsToOle(local) + static_cast<double>(ts.tv_nsec) / 1e9 / 86400.0);
}

bool CreateTimeOf(int dirfd, const char* path, int flags, struct timespec* out) {
  struct statx sx{};
  if (statx(dirfd, path, flags, STATX_BTIME | STATX_MTIME, &sx) != 0) return false;
  // Not every file system records a creation time. The returned mask tells whether it was filled
  // in; otherwise the modification time stands in for it.
  const struct statx_timestamp& t = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime;
  out->tv_sec = t.tv_sec;
  out->tv_nsec = t.tv_nsec;
  return true;
}

// ---- Number formats (from the user's locale, rebuilt when it changes) --------------------

struct NumberFormats {
  // The locale generation for which the formats below were built; a different current value makes
  // FormatNumberText rebuild them.
  unsigned generation = 0;
  std::u16string decimal, thousand;
  // Both formats hold pointers into the decimal and thousand strings above. Changing those strings
  // or copying this struct without setting the pointers anew would leave them pointing to the
  // wrong text.
  NUMBERFMTW whole{}, fraction{};
};

std::mutex g_formatMutex;
NumberFormats g_formats;

UINT LocaleNumber(LCTYPE type) {
  char16_t buf[16];
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, type, buf, 16) <= 0) return 0;
  UINT v = 0;
  // Stops at the first character that is not a digit, so "3;0" gives 3. Text that does not start
  // with a digit gives 0, as does a failed query.
  for (const char16_t* p = buf; *p >= u'0' && *p <= u'9'; ++p) v = v * 10 + static_cast<UINT>(*p - u'0');
  return v;
}

std::u16string LocaleText(LCTYPE type) {
  char16_t buf[16];
  return GetLocaleInfoW(LOCALE_USER_DEFAULT, type, buf, 16) > 0 ? std::u16string(buf) : std::u16string();
}

CString FormatNumberText(const CString& text, bool whole) {
  // Held until the text is formatted, not just during the rebuild, because GetNumberFormatW reads
  // the separators through pointers into the shared strings.
  std::lock_guard<std::mutex> lock(g_formatMutex);
  NumberFormats& f = g_formats;
  if (f.generation != kel::UserLocaleGeneration()) {
    // Stored before the locale values are read: if the locale changes during the rebuild, the
    // numbers differ on the next call and the formats are built again.
    f.generation = kel::UserLocaleGeneration();
    f.decimal = LocaleText(LOCALE_SDECIMAL);
    f.thousand = LocaleText(LOCALE_STHOUSAND);
    NUMBERFMTW base{};
    base.LeadingZero = LocaleNumber(LOCALE_ILZERO);
    base.Grouping = LocaleNumber(LOCALE_SGROUPING);  // the first number of "3;0"
    base.NegativeOrder = LocaleNumber(LOCALE_INEGNUMBER);
    base.lpDecimalSep = f.decimal.data();
    base.lpThousandSep = f.thousand.data();
    f.whole = base;
    f.whole.NumDigits = 0;
    f.fraction = base;
    f.fraction.NumDigits = LocaleNumber(LOCALE_IDIGITS);
  }
  char16_t buf[30];
  int n = GetNumberFormatW(LOCALE_USER_DEFAULT, 0, text, whole ? &f.whole : &f.fraction, buf, 30);
  // If formatting fails, for example because the result does not fit into the 30 characters, the
  // caller gets the unformatted text back.
  return n > 0 ? CString(buf) : text;
}

// ---- Files ------------------------------------------------------------------------------

using kel::EntryExists;

// Creates a new file exclusively (mode 0600, no link followed): folder/prefix + unique +
// suffix. Returns the path, or "" with errno set.
std::string CreateUniqueFile(const std::string& folder, const std::string& prefix, const std::string& suffix) {
  std::string path;
  int fd = kel::CreateUniqueFile(folder, prefix, suffix, 0600, &path);
  if (fd < 0) return std::string();
  // Only the descriptor is closed. The empty file stays and keeps the name taken until the caller
  // uses or removes it.
  close(fd);
  return path;
}

// Copies a regular file: into a temporary file in the destination's folder (with the
// source's permissions and times), synced, then renamed over the destination.
bool CopyRegularFile(const std::string& from, const std::string& to) {
  FdHolder in(open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return false;
  struct stat st{};
  if (fstat(in.get(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  struct stat dst{};
  // Comparing device and inode also finds the same file behind another spelling, a symbolic link
  // or a hard link. A destination that does not exist yet makes stat fail, and the copy goes on.
  if (stat(to.c_str(), &dst) == 0 && dst.st_dev == st.st_dev && dst.st_ino == st.st_ino) {
    errno = EINVAL;  // copying a file onto itself
    return false;
  }
  size_t slash = to.rfind('/');
  // The temporary file must be in the destination's folder, because rename works only within one
  // file system. "/a/b.txt" gives "/a", "/b.txt" gives "/", and a bare "b.txt" gives ".".
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : to.substr(0, slash));
  std::string tmp;
  bool ok;
  {
    FdHolder out(kel::CreateUniqueFile(dir, ".kelcopy-", ".tmp", 0600, &tmp));
    if (out.get() < 0) return false;
    ok = kel::CopyAll(in.get(), out.get());
    if (ok) {
      // The times are set after the data, since writing would change the modification time again.
      // The sync comes before the rename, so that the new name does not lead to contents not yet
      // on the disk.
      struct timespec times[2] = {st.st_atim, st.st_mtim};
      ok = fchmod(out.get(), st.st_mode & 07777) == 0 && futimens(out.get(), times) == 0 && fsync(out.get()) == 0;
    }
    // Closing can report a late write error, so it is done by hand and checked. Releasing first
    // keeps the holder from closing the descriptor again.
    if (ok) ok = close(out.release()) == 0;
  }
  // The rename swaps the file in one step: other programs see the old file or the complete new
  // one. If the destination is a symbolic link, the link itself is replaced and not the file it
  // leads to.
  if (ok) ok = rename(tmp.c_str(), to.c_str()) == 0;
  if (!ok) {
    // Removing the temporary file may overwrite errno, which the callers turn into the error code.
    int err = errno;
    unlink(tmp.c_str());
    errno = err;
  }
  return ok;
}

bool SameText(const CString& a, const CString& b) { return a.CompareNoCase(b) == 0; }

}  // namespace

// ---- CFile ------------------------------------------------------------------------------

CFile::CFile(LPCWSTR path) : m_path(path) {}

CFile::~CFile() = default;

CString CFile::GetDrive() const { return Split(m_path).drive; }

CString CFile::GetFullPath() const {
  PathParts p = Split(m_path);
  return p.drive + p.dir;
}

CString CFile::GetFileName() const { return Split(m_path).name; }

CString CFile::GetFileExt() const { return Split(m_path).ext; }

CString CFile::GetNameWithouPath() const {
  PathParts p = Split(m_path);
  return p.name + p.ext;
}

// Gives the drive and the first folder without its closing separator: "C:\docs\old\a.txt" gives
// "C:\docs". The search starts at index 1 to pass over the leading separator. A file directly in
// the root gives "C:\", and a path without a folder gives an empty text.
CString CFile::GetTopLevelFolderPath() const {
  PathParts p = Split(m_path);
  if (p.dir.IsEmpty()) return CString();
  for (int i = 1; i < p.dir.GetLength(); ++i)
    if (kel::IsPathSeparator(p.dir[i])) return p.drive + p.dir.Left(i);
  return p.drive + p.dir;
}

bool CFile::IsFileExists() const {
  std::string p = kel::ToPosixPath(m_path);
  // Asks whether the entry can be read, not just whether it is there, and is true for folders too.
  // Code that must know whether a name is taken uses EntryExists instead, as GetNewFilePos does.
  return !p.empty() && access(p.c_str(), R_OK) == 0;
}

bool CFile::IsDirectory() const {
  struct stat st{};
  std::string p = kel::ToPosixPath(m_path);
  return !p.empty() && stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CFile::IsReadOnly() const {
  struct stat st{};
  std::string p = kel::ToPosixPath(m_path);
  // A file whose state cannot be read counts as read-only.
  if (p.empty() || stat(p.c_str(), &st) != 0) return true;
  // Read-only means that no write bit is set for anyone: 0444 is read-only, 0464 is not. Whether
  // the current user may write is not tested.
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool CFile::SetReadOnly() {
  struct stat st{};
  std::string p = kel::ToPosixPath(m_path);
  if (p.empty()) return FailWith(ENOENT);
  // Takes the write bits from everyone and keeps the rest, so 0664 becomes 0444. The mask 07777
  // strips the file type, which chmod does not take.
  if (stat(p.c_str(), &st) != 0 || chmod(p.c_str(), st.st_mode & 07777 & ~(S_IWUSR | S_IWGRP | S_IWOTH)) != 0)
    return FailWith(errno);
  return true;
}

bool CFile::SetNormalAtrib() {
  struct stat st{};
  std::string p = kel::ToPosixPath(m_path);
  if (p.empty()) return FailWith(ENOENT);
  // Gives back the write bit of the owner only, so this does not fully undo SetReadOnly: 0664
  // turns into 0444 there and into 0644 here.
  if (stat(p.c_str(), &st) != 0 || chmod(p.c_str(), (st.st_mode & 07777) | S_IWUSR) != 0) return FailWith(errno);
  return true;
}

bool CFile::ClearExecBits() {
  struct stat st{};
  std::string p = kel::ToPosixPath(m_path);
  if (p.empty()) return FailWith(ENOENT);
  if (stat(p.c_str(), &st) != 0) return FailWith(errno);
  // With no execute bit set there is nothing to change, and the method succeeds even where the
  // user would not be allowed to call chmod. Otherwise 0755 becomes 0644.
  if ((st.st_mode & 0111) == 0) return true;
  if (chmod(p.c_str(), st.st_mode & 07777 & ~0111) != 0) return FailWith(errno);
  return true;
}

UINT CFile::GetDriveTypeW() const {
  std::string p = kel::ToPosixPath(m_path);
  if (p.empty()) return DRIVE_NO_ROOT_DIR;
  // The file system of the path, or of its nearest existing folder.
  std::string probe = kel::NormalizePath(p);
  struct stat st{};
  // Climbs one folder at a time, so the method also answers for a file yet to be created:
  // "/mnt/usb/new/a.txt" may end at "/mnt/usb". The st left by the last successful call also
  // supplies the device number used further down.
  while (stat(probe.c_str(), &st) != 0) {
    if (probe == "/") return DRIVE_NO_ROOT_DIR;
    size_t slash = probe.rfind('/');
    probe = slash == 0 ? "/" : probe.substr(0, slash);
  }
  struct statfs fs{};
  if (statfs(probe.c_str(), &fs) == 0) {
    switch (static_cast<unsigned long>(fs.f_type)) {
      case 0x6969UL:      // NFS
      case 0x517BUL:      // SMB
      case 0xFF534D42UL:  // CIFS
      case 0xFE534D42UL:  // SMB2
        return DRIVE_REMOTE;
      case 0x9660UL:      // ISO 9660
      case 0x15013346UL:  // UDF
        return DRIVE_CDROM;
      case 0x01021994UL:  // tmpfs
      case 0x858458F6UL:  // ramfs
        return DRIVE_RAMDISK;
      default:
        break;
    }
  }
  // A block device that the kernel marks removable (the device, or the disk of a partition).
  char sys[96];
  std::snprintf(sys, sizeof sys, "/sys/dev/block/%u:%u", major(st.st_dev), minor(st.st_dev));
  // A partition has no "removable" entry of its own. Its sysfs folder lies inside that of its
  // disk, so one level up leads to the disk's entry. File systems without a block device have
  // neither and count as fixed.
  for (const char* leaf : {"/removable", "/../removable"}) {
    std::ifstream f(std::string(sys) + leaf);
    char c = 0;
    if (f.get(c)) return c == '1' ? DRIVE_REMOVABLE : DRIVE_FIXED;
  }
  return DRIVE_FIXED;
}

bool CFile::IsRemoveable() const {
  UINT t = GetDriveTypeW();
  return t == DRIVE_REMOVABLE || t == DRIVE_CDROM;
}

bool CFile::IsEmptyDirectory() const {
  std::string p = kel::ToPosixPath(m_path);
  if (p.empty()) return false;
  DIR* d = opendir(p.c_str());
  // A folder that cannot be opened, or a path that is no folder, is reported as not empty, so that
  // false never promises contents.
  if (!d) return false;
  bool empty = true;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      empty = false;
      break;
    }
  }
  closedir(d);
  return empty;
}

bool CFile::IsInTmpFldr() const {
  for (const std::string& tmp : {kel::TempFolder(), kel::SystemTempFolder(), kel::CacheFolder()})
    if (!tmp.empty() && kel::IsPathInside(kel::FromPosixPath(tmp), m_path)) return true;
  return false;
}

CDateTime CFile::GetCreateTime() const {
  std::string p = kel::ToPosixPath(m_path);
  struct timespec ts{};
  // Date 0.0, which is 30 December 1899 as an OLE date, stands for "unknown" in all the time
  // queries here.
  if (p.empty() || !CreateTimeOf(AT_FDCWD, p.c_str(), 0, &ts)) return CDateTime(0.0);
  return LocalDate(ts);
}

CDateTime CFile::GetModifyTime() const {
  std::string p = kel::ToPosixPath(m_path);
  struct stat st{};
  if (p.empty() || stat(p.c_str(), &st) != 0) return CDateTime(0.0);
  return LocalDate(st.st_mtim);
}

CDateTime CFile::GetAccessTime() const {
  std::string p = kel::ToPosixPath(m_path);
  struct stat st{};
  if (p.empty() || stat(p.c_str(), &st) != 0) return CDateTime(0.0);
  return LocalDate(st.st_atim);
}

CDateTime CFile::GetCreateTime(int fd) {
  struct timespec ts{};
  // The empty path with AT_EMPTY_PATH makes statx describe the descriptor itself. The descriptor
  // stays open and belongs to the caller.
  if (fd < 0 || !CreateTimeOf(fd, "", AT_EMPTY_PATH, &ts)) return CDateTime(0.0);
  return LocalDate(ts);
}

CDateTime CFile::GetModifyTime(int fd) {
  struct stat st{};
  if (fd < 0 || fstat(fd, &st) != 0) return CDateTime(0.0);
  return LocalDate(st.st_mtim);
}

// POSIX has no call that sets a file's creation time, so this always fails with
// ERROR_NOT_SUPPORTED.
bool CFile::SetCreateTime(double) {
  SetLastError(ERROR_NOT_SUPPORTED);
  return false;
}

bool CFile::SetModifyTime(double localDate) {
  std::string p = kel::ToPosixPath(m_path);
  int64_t local;
  if (p.empty() || !kel::OleToSeconds(localDate, &local)) return FailWith(p.empty() ? ENOENT : EINVAL);
  int64_t utc = kel::LocalToUtcSeconds(local);
  struct timespec times[2];
  times[0].tv_sec = 0;
  // Leaves the access time as it is; only the modification time is set, in whole seconds.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(utc);
  times[1].tv_nsec = 0;
  if (utimensat(AT_FDCWD, p.c_str(), times, 0) != 0) return FailWith(errno);
  return true;
}

ULONGLONG CFile::GetFileSize() const {
  std::string p = kel::ToPosixPath(m_path);
  struct stat st{};
  // A missing file and an empty one both give 0. GetFileSizeCaption tells them apart: it gives an
  // empty text for the first and "0 bytes" for the second.
  if (p.empty() || stat(p.c_str(), &st) != 0) return 0;
  return static_cast<ULONGLONG>(st.st_size);
}

CString CFile::GetFileSizeCaption(ULONGLONG size) {
  CString s;
  if (size < 800) {
    s.Format(u"%I64u bytes", size);
  } else if (size <= 1023999) {
    // Adding 512 rounds to the nearest KB: 1536 gives 2048 / 1024 = 2, and 800 gives 1312 / 1024 =
    // 1. The limit 1023999 still gives 1000 KB, while 1024000 is shown in MB, as 0.98 with two
    // decimals. The limit also keeps the value well inside an int.
    s = GetNumberFormatW(static_cast<int>((size + 512) / 1024)) + u" KB";
  } else {
    s = GetNumberFormatW(static_cast<float>(static_cast<double>(size) / 1048576.0)) + u" MB";
  }
  return s;
}

CString CFile::GetFileSizeCaption() const {
  std::string p = kel::ToPosixPath(m_path);
  struct stat st{};
  if (p.empty() || stat(p.c_str(), &st) != 0) return CString();
  return GetFileSizeCaption(static_cast<ULONGLONG>(st.st_size));
}

CString CFile::GetNumberFormatW(LPCWSTR text) { return FormatNumberText(text, false); }

CString CFile::GetNumberFormatW(int number) {
  CString s;
  s.Format(u"%d", number);
  return FormatNumberText(s, true);
}

CString CFile::GetNumberFormatW(float number) {
  CString s;
  s.Format(u"%.2f", static_cast<double>(number));
  return FormatNumberText(s, false);
}

bool CFile::CopyFileW(LPCWSTR destination, bool useShell) {
  CString dest = destination;
  std::string from = kel::ToPosixPath(m_path), to = kel::ToPosixPath(dest);
  if (from.empty() || to.empty()) return FailWith(ENOENT);
  // The result is not checked here; if the folder is still missing, the copy below fails and
  // reports the error.
  CreateDirForNewFile(dest);
  if (!useShell) {
    // A read-only destination is made writable first, as the copy replaces it.
    CFile target(dest);
    if (target.IsFileExists() && target.IsReadOnly()) target.SetNormalAtrib();
  }
  if (!CopyRegularFile(from, to)) return FailWith(errno);
  // From here on the object stands for the copy, not the source. After a failure it keeps the old
  // path.
  m_path = dest;
  return true;
}

bool CFile::CopyFilePath(LPCWSTR folder, bool useShell) {
  CString f = folder;
  return CopyFileW(kel::AppendPath(f, GetNameWithouPath()), useShell);
}

bool CFile::CopyFilePathNewSlot(LPCWSTR folder, bool useShell) {
  // Only the folder of the found place is used, and the name is then appended again. GetNewFilePos
  // may already have created Slot folders by the time the copy starts.
  CFile place(GetNewFilePos(folder, GetNameWithouPath()));
  return CopyFileW(kel::AppendPath(place.GetFullPath(), GetNameWithouPath()), useShell);
}

bool CFile::Rename(LPCWSTR newPath) {
  CString dest = newPath;
  std::string from = kel::ToPosixPath(m_path), to = kel::ToPosixPath(dest);
  if (from.empty() || to.empty()) return FailWith(ENOENT);
  // With RENAME_NOREPLACE the kernel checks and renames in one step, so an existing target gives
  // EEXIST and is not overwritten.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    int err = errno;
    if (err == EINVAL || err == ENOSYS) {
      // A file system without no-replace renames: refuse an existing target ourselves.
      if (EntryExists(to)) return FailWith(EEXIST);
      if (rename(from.c_str(), to.c_str()) != 0) return FailWith(errno);
    } else if (err == EXDEV) {
      // Another file system: copy, then remove the original.
      if (EntryExists(to)) return FailWith(EEXIST);
      // Only regular files can move to another file system this way; a folder fails with EISDIR,
      // reported as ERROR_DIRECTORY.
      if (!CopyRegularFile(from, to)) return FailWith(errno);
      if (unlink(from.c_str()) != 0) {
        int e = errno;
        // If the original cannot be removed, the copy is taken back, so that a failed rename does
        // not leave two files. The error reported is the one from removing the original.
        unlink(to.c_str());
        return FailWith(e);
      }
    } else {
      return FailWith(err);
    }
  }
  m_path = dest;
  return true;
}

bool CFile::DeleteFileW() {
  // Having nothing to delete counts as success. Otherwise the file goes to the trash rather than
  // being removed for good.
  if (m_path.IsEmpty() || !IsFileExists()) return true;
  if (!kel::MoveToTrash(kel::ToPosixPath(m_path))) return FailWith(errno);
  return true;
}

bool CFile::CreateDirectoryW() const {
  std::string p = kel::ToPosixPath(m_path);
  if (p.empty()) return FailWith(ENOENT);
  // An errno of 0 would be reported as ERROR_SUCCESS together with a false result, so ENOTDIR
  // takes its place.
  if (!kel::MakeDirs(p, 0755)) return FailWith(errno ? errno : ENOTDIR);
  return true;
}

bool CFile::CreateDirForNewFile(LPCWSTR path) { return CFile(CFile(path).GetFullPath()).CreateDirectoryW(); }

bool CFile::IsEqualDirPath(LPCWSTR a, LPCWSTR b) {
  // Compares the texts without regard to case and does not look at the disk, so "C:\Data\" equals
  // "c:\data", but a link and its target are different.
  return SameText(TrimTrailingSeparators(CString(a)), TrimTrailingSeparators(CString(b)));
}

bool CFile::IsParentDir(LPCWSTR parent, LPCWSTR child) {
  CString p = TrimTrailingSeparators(CString(parent)), c = TrimTrailingSeparators(CString(child));
  return c.GetLength() >= p.GetLength() && SameText(c.Left(p.GetLength()), p);
}

// Tries the folder itself, then Slot1, Slot2 and so on, until the name is free. If "D:\out\a.txt"
// exists, the next try is "D:\out\Slot1\a.txt". The Slot folders are created on the way, but the
// file is not, so the returned name is not reserved.
CString CFile::GetNewFilePos(LPCWSTR folder, LPCWSTR name) {
  CString dir = folder;
  bool backslashes = dir.Find(u'/') < 0;
  if (dir.IsEmpty() || !kel::IsPathSeparator(dir[dir.GetLength() - 1])) dir += backslashes ? u'\\' : u'/';
  for (int n = 0;; ++n) {
    CString candidate;
    if (n == 0) {
      candidate = dir + name;
    } else {
      CString slot;
      slot.Format(u"%sSlot%d", dir.GetString(), n);
      CFile(slot).CreateDirectoryW();
      candidate = kel::AppendPath(slot, name);
    }
    // Any entry holds the place, also one we may not read.
    std::string p = kel::ToPosixPath(candidate);
    // A path with no local form cannot be checked and is returned as it is. The bound on n ends
    // the search before the counter could overflow.
    if (p.empty() || !EntryExists(p) || n >= INT_MAX - 1) return candidate;
  }
}

CString CFile::CorrectFileName(LPCWSTR text) {
  CString s = text;
  // Removes each character that Windows forbids in file names, wherever it occurs: "a:b?.txt"
  // becomes "ab.txt". Separators go too, so pass a bare name and not a path. The result may be
  // empty.
  for (const char16_t* c = u"\\/:*?\"<>|"; *c; ++c) s.Remove(*c);
  s.Trim();
  return s;
}

CString CFile::FileNameFromTitle(LPCWSTR title) {
  CString s = CorrectFileName(title);
  // Leading dots would make a hidden file or a name like "..", so they go along with the blanks:
  // ".. Plan: A" becomes "Plan A". A title of dots alone gives an empty name.
  s.TrimLeft(u". ");
  return s;
}

CString CFile::CorrectFileName() {
  PathParts p = Split(m_path);
  // Cleans the name and the extension but leaves drive and folder alone, as their separators would
  // be removed. Only the stored path changes; a file on the disk keeps its name.
  m_path = p.drive + p.dir + CorrectFileName(p.name) + CorrectFileName(p.ext);
  return m_path;
}

CString CFile::GetTmpFileName() const {
  std::string folder = IsDirectory() ? kel::ToPosixPath(m_path) : kel::TempFolder();
  if (folder.empty()) return CString();
  std::string path = CreateUniqueFile(folder, "tmp", ".tmp");
  if (path.empty()) {
    FailWith(errno);
    return CString();
  }
  // The file served only to find a free name and is removed again, so the caller gets a name
  // without a file. MakeTempFileName leaves its file in place.
  unlink(path.c_str());
  return kel::FromPosixPath(path);
}

CString CFile::GetDocumentTypeName(LPCWSTR path) {
  if (!path || !*path) return CString();
  return CString(kel::FileTypeName(path));
}

CString CFile::GetDocumentTypeName() const { return GetDocumentTypeName(m_path); }

// ---- Standard paths -----------------------------------------------------------------------

bool mySHGetFolderPath(int csidl, LPWSTR buffer) {
  CString path = mySHGetFolderPath(csidl);
  if (buffer) buffer[0] = 0;
  // The buffer must hold MAX_PATH characters. A path of that length or more is refused, because
  // the closing zero needs the last place: with 260, at most 259 characters fit. On failure the
  // buffer holds an empty string.
  if (path.IsEmpty() || path.GetLength() >= MAX_PATH || !buffer) return false;
  for (int i = 0; i < path.GetLength(); ++i) buffer[i] = path[i];
  buffer[path.GetLength()] = 0;
  return true;
}

CString mySHGetFolderPath(int csidl) {
  std::string path;
  switch (csidl) {
    case CSIDL_PROFILE: path = kel::UserDataFolder(); break;
    case CSIDL_PERSONAL: path = kel::UserDataFolder() + "/Documents"; break;
    case CSIDL_DESKTOPDIRECTORY: path = kel::UserDataFolder() + "/Desktop"; break;
    case CSIDL_APPDATA: {
      // The settings folder is "<config>/Kelmir Ltd/Kelmir".
      std::string s = kel::SettingsFolder();
      // Drops the last two folders to get from the settings folder to the configuration root:
      // "/c/x/y" becomes "/c/x" and then "/c".
      for (int i = 0; i < 2; ++i) s = s.substr(0, s.rfind('/'));
      path = s;
      break;
    }
    case CSIDL_LOCAL_APPDATA: path = kel::DataHomeFolder(); break;
    case CSIDL_INTERNET_CACHE: path = kel::CacheFolder(); break;
    default: break;
  }
  return kel::FromPosixPath(path);
}

namespace {

// The folder of the module's file. With no module, or the module of this library, the
// folder of the shared library itself (all files of the system live in one folder).
CString ModuleFolder(HINSTANCE module) {
  // Paths beside the program follow the module in force (the host's, once handed over).
  if (!module) module = GetShareBaseModule().GetModuleInstance();
  std::string path = module ? kel::win::ModuleFilePath(module) : std::string();
  // The address of this function lies inside the shared library, which is how the library's own
  // file is found.
  if (path.empty()) path = kel::ModulePathOf(reinterpret_cast<const void*>(&ModuleFolder));
  size_t slash = path.rfind('/');
  return kel::FromPosixPath(slash == std::string::npos ? std::string() : path.substr(0, slash));
}

}  // namespace

CString MakeAppPath(LPCWSTR name, HINSTANCE module) {
  CString folder = ModuleFolder(module);
  // With no known folder the name comes back alone, as a relative path.
  if (folder.IsEmpty()) return CString(name);
  return kel::AppendPath(folder, CString(name));
}

CString MakeDataPath(LPCWSTR name) {
  // With a null or empty name the result is the data folder itself, without a closing separator.
  CString data = TrimTrailingSeparators(MakeAppPath(u"Data"));
  if (name && *name) data = kel::AppendPath(data, name);
  return data;
}

CString MakeFullPathName(LPCWSTR fileName, LPCWSTR folder, CString* namePart) {
  CString name = fileName;
  std::string p = kel::ToPosixPath(name);
  CString result;
  if (p.empty()) {
    result = name;  // a drive or network path: no file here to resolve against
  } else {
    // The folder counts only for a relative name: "sub/a.txt" with "/srv/docs" gives
    // "/srv/docs/sub/a.txt", while "/tmp/a.txt" ignores it.
    if (p[0] != '/' && folder && *folder) {
      std::string base = kel::ToPosixPath(CString(folder));
      if (!base.empty()) p = base + "/" + p;
    }
    result = kel::FromPosixPath(kel::NormalizePath(p));
  }
  if (namePart) {
    PathParts parts = Split(result);
    *namePart = parts.name + parts.ext;
  }
  return result;
}

CString MakeMyKelmirPath(LPCWSTR name) {
  // The user's setting comes first, then the profile folder, then the documents folder. The path
  // is only put together here; no folder is created.
  CString base = ReadAppString(u"", u"DefaultDataPath", u"");
  if (base.IsEmpty()) base = mySHGetFolderPath(CSIDL_PROFILE);
  if (base.IsEmpty()) base = mySHGetFolderPath(CSIDL_PERSONAL);
  CString path = kel::AppendPath(base, u"My Kelmir");
  if (name && *name) path = kel::AppendPath(path, name);
  return path;
}

CString MakeTempFileName(LPCWSTR suffix) {
  std::string folder = kel::TempFolder();
  if (folder.empty()) return CString();
  // The suffix follows ".tmp", so ".xml" gives a name ending in ".tmp.xml". The file exists and is
  // empty on return, and the caller has to remove it.
  std::string path = CreateUniqueFile(folder, "Qel", ".tmp" + kel::Utf16ToUtf8(CString(suffix).View()));
  if (path.empty()) {
    FailWith(errno);
    return CString();
  }
  return kel::FromPosixPath(path);
}

// No share name is looked up: the local path is returned unchanged.
CString GetUNCFromLocalPath(LPCWSTR path) { return CString(path); }
