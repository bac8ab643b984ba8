/*
 * Walks a zip archive through minizip and extracts single entries within size limits. Open
 * attaches an archive, the two Find methods move minizip's cursor, and GetCurrentFileInfo and
 * ExtractCurrent act on the entry under it. A null m_uf means that no archive is open, and the
 * methods then return false. m_extracted adds up the bytes of successful extractions, so the total
 * limit spans several calls until another archive is opened.
 */
#include "kelmirshare/foundation/UnzipFile.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <minizip/unzip.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/paths/FileIO.h"
#include "platform/paths/Folders.h"
#include "platform/paths/PathText.h"
#include "platform/text/Codec.h"

namespace {

constexpr unsigned kBlockSize = 0x5000;

unzFile Handle(void* p) { return static_cast<unzFile>(p); }

// The text after the last '.' of the entry's name equals ext (ASCII case ignored).
bool HasExtension(const UZ_FileInfo& info, LPCSTR ext) {
  // ext is given without its dot: "txt" matches "A.TXT". A name without a dot never matches.
  const char* dot = std::strrchr(info.szFileName, '.');
  return dot && strcasecmp(dot + 1, ext) == 0;
}

}  // namespace

CUnzipFile::CUnzipFile(LPCSTR path) {
  if (path) Open(path);
}

CUnzipFile::~CUnzipFile() { Close(); }

bool CUnzipFile::Open(LPCSTR path) {
  // An archive still open is closed first, even when the new path is null, so its handle is not
  // lost.
  Close();
  if (!path) return false;
  const std::string_view given(path);
  const size_t dot = given.rfind('.');
  m_pathNoExt = std::string(dot == std::string_view::npos ? given : given.substr(0, dot));
  m_extracted = 0;
  m_uf = unzOpen(kel::ToPosixPath(CString(path)).c_str());
  return m_uf != nullptr;
}

bool CUnzipFile::Close() {
  if (!m_uf) return false;
  // The result is ignored, because often no entry is open at this point.
  unzCloseCurrentFile(Handle(m_uf));
  const int rc = unzClose(Handle(m_uf));
  m_uf = nullptr;
  return rc == UNZ_OK;
}

// Takes effect at the next extraction; bytes already extracted still count towards the total.
void CUnzipFile::SetExtractLimits(uint64_t maxEntryBytes, uint64_t maxTotalBytes) {
  m_maxEntry = maxEntryBytes;
  m_maxTotal = maxTotalBytes;
}

bool CUnzipFile::GetCurrentFileInfo(UZ_FileInfo& info) {
  std::memset(&info, 0, sizeof info);
  if (!m_uf) return false;
  unz_file_info fi{};
  if (unzGetCurrentFileInfo(Handle(m_uf), &fi, info.szFileName, MAX_PATH, nullptr, 0, info.szComment, 255) !=
      UNZ_OK) {
    // Clears whatever the failed call may have filled in, so the caller sees only zeros.
    std::memset(&info, 0, sizeof info);
    return false;
  }
  std::replace(info.szFileName, info.szFileName + std::strlen(info.szFileName), '/', '\\');
  info.dwVersion = static_cast<DWORD>(fi.version);
  info.dwVersionNeeded = static_cast<DWORD>(fi.version_needed);
  info.dwFlags = static_cast<DWORD>(fi.flag);
  info.dwCompressionMethod = static_cast<DWORD>(fi.compression_method);
  info.dwDosDate = static_cast<DWORD>(fi.dosDate);
  info.dwCRC = static_cast<DWORD>(fi.crc);
  info.dwCompressedSize = static_cast<DWORD>(fi.compressed_size);
  info.dwUncompressedSize = static_cast<DWORD>(fi.uncompressed_size);
  info.dwInternalAttrib = static_cast<DWORD>(fi.internal_fa);
  info.dwExternalAttrib = static_cast<DWORD>(fi.external_fa);
  const size_t len = std::strlen(info.szFileName);
  // A folder is known only by the separator ending its name, already turned round above: "docs/"
  // arrives here as "docs\".
  info.bFolder = len > 0 && info.szFileName[len - 1] == '\\';
  return true;
}

bool CUnzipFile::FindFirstByExt(LPCSTR ext) {
  if (!m_uf || unzGoToFirstFile(Handle(m_uf)) != UNZ_OK) return false;
  if (!ext) return true;
  UZ_FileInfo info;
  if (!GetCurrentFileInfo(info)) return false;
  if (HasExtension(info, ext)) return true;
  // The first entry did not match, so the search goes on from the second.
  return FindNextByExt(ext);
}

// Starts after the current entry, so repeated calls step through the matches. The end of the
// archive and an unreadable entry both end the search with false.
bool CUnzipFile::FindNextByExt(LPCSTR ext) {
  if (!m_uf) return false;
  for (;;) {
    if (unzGoToNextFile(Handle(m_uf)) != UNZ_OK) return false;
    if (!ext) return true;
    UZ_FileInfo info;
    if (!GetCurrentFileInfo(info)) return false;
    if (HasExtension(info, ext)) return true;
  }
}

bool CUnzipFile::IsSafeEntryName(const char* name) {
  if (!name || !*name) return false;
  std::string n(name);
  // Both kinds of slash become one, so the tests below catch either spelling.
  std::replace(n.begin(), n.end(), '\\', '/');
  if (n[0] == '/') return false;                                                            // absolute or UNC
  if (n.size() >= 2 && n[1] == ':' && std::isalpha(static_cast<unsigned char>(n[0]))) return false;  // drive
  for (size_t pos = 0; pos <= n.size();) {
    size_t end = n.find('/', pos);
    if (end == std::string::npos) end = n.size();
    // Whole pieces are compared: "a/../b" is refused, while "a..b" passes.
    if (n.compare(pos, end - pos, "..") == 0) return false;
    pos = end + 1;
  }
  return true;
}

// The entry's name is only checked; the data goes to targetPath, which the caller chooses.
bool CUnzipFile::ExtractCurrent(LPCSTR targetPath) {
  if (!m_uf || !targetPath) return false;
  UZ_FileInfo info;
  if (!GetCurrentFileInfo(info) || !IsSafeEntryName(info.szFileName)) return false;
  unz_file_info64 fi{};
  // Asked again in 64 bits, because the size in UZ_FileInfo is cut to a DWORD.
  if (unzGetCurrentFileInfo64(Handle(m_uf), &fi, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
  // std::min keeps the unsigned subtraction from wrapping when the limit was lowered after earlier
  // extractions: with a total of 100 and 130 already extracted, 0 bytes remain.
  if (fi.uncompressed_size > m_maxEntry || fi.uncompressed_size > m_maxTotal - std::min(m_maxTotal, m_extracted))
    return false;

  // The folders of the target path.
  const std::string target = kel::ToPosixPath(CString(targetPath));
  const size_t slash = target.rfind('/');
  if (slash == std::string::npos) return false;
  const std::string folder = target.substr(0, slash);
  // An empty folder means a target directly under the root, with nothing to create.
  if (!folder.empty() && !kel::MakeDirs(folder)) return false;

  // An existing target is emptied here, and a later failure deletes it.
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = unzOpenCurrentFile(Handle(m_uf)) == UNZ_OK;
  uint64_t written = 0;
  if (ok) {
    char buf[kBlockSize];
    for (;;) {
      const int n = unzReadCurrentFile(Handle(m_uf), buf, kBlockSize);
      if (n == 0) break;
      // The size checked above is only what the archive declares, so the limits are applied again
      // to the real data, before each block is written.
      if (n < 0 || written + static_cast<uint64_t>(n) > m_maxEntry ||
          m_extracted + written + static_cast<uint64_t>(n) > m_maxTotal ||
          !kel::WriteAll(fd, buf, static_cast<size_t>(n))) {
        ok = false;
        break;
      }
      written += static_cast<uint64_t>(n);
    }
    // The CRC is checked when the whole entry has been read and the entry is closed.
    if (unzCloseCurrentFile(Handle(m_uf)) != UNZ_OK) ok = false;
  }
  // Closing can still report a failed write, which makes the extraction fail too.
  if (::close(fd) != 0) ok = false;
  // Only a complete entry counts towards the total; a partial file is removed.
  if (ok)
    m_extracted += written;
  else
    ::unlink(target.c_str());
  return ok;
}
