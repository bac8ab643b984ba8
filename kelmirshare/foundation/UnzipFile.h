// Reads zip archives: walks the entries, finds entries by file extension and extracts
// the current entry to a file, creating its folders. Paths are narrow "ANSI"
// (Windows-1252) text; '\' and '/' both separate folders.
//
// Extraction is guarded against hostile archives: an entry whose name is absolute,
// starts with a drive letter or has a ".." part is never extracted (its name would
// leave the folder it is unpacked into); a CRC mismatch is a failure; and an entry
// larger than the per-entry limit, or one that would take the archive's extracted
// total past the total limit, is refused. A failed extraction removes the file it
// created.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/WinTypes.h"

// One entry of the archive as the central directory describes it.
struct UZ_FileInfo {
  char szFileName[MAX_PATH + 1];  // path inside the archive, '/' turned into '\'
  char szComment[255 + 1];
  DWORD dwVersion;
  DWORD dwVersionNeeded;
  DWORD dwFlags;
  DWORD dwCompressionMethod;
  DWORD dwDosDate;
  DWORD dwCRC;
  DWORD dwCompressedSize;
  DWORD dwUncompressedSize;
  DWORD dwInternalAttrib;
  DWORD dwExternalAttrib;
  bool bFolder;  // the name ends with '\'
};

class CUnzipFile {
 public:
  static constexpr uint64_t kDefaultMaxEntrySize = 512ULL << 20;  // 512 MiB
  static constexpr uint64_t kDefaultMaxTotalSize = 1ULL << 30;    // 1 GiB per opened archive

  // Opens the archive when a path is given; a path that does not open leaves none open.
  explicit CUnzipFile(LPCSTR path = nullptr);
  virtual ~CUnzipFile();
  CUnzipFile(const CUnzipFile&) = delete;
  CUnzipFile& operator=(const CUnzipFile&) = delete;

  // Closes any open archive and opens this one; true when it is open.
  bool Open(LPCSTR path);
  // Closes the current entry and the archive; true when the archive closed cleanly.
  bool Close();

  // Fills info from the current entry; false when no archive is open or it fails.
  bool GetCurrentFileInfo(UZ_FileInfo& info);
  // With no extension: moves to the first (next) entry and tells whether there is one.
  // With one (without the dot): moves on to the first (next) entry whose name's text
  // after its last '.' equals it without regard to ASCII case; false at the end.
  bool FindFirstByExt(LPCSTR ext);
  bool FindNextByExt(LPCSTR ext);
  // Extracts the current entry to targetPath, creating the missing folders of the
  // path; true when the whole entry was written and its CRC matched.
  bool ExtractCurrent(LPCSTR targetPath);

  // Limits on extraction: bytes of one entry, and bytes of all entries extracted
  // since the archive was opened.
  void SetExtractLimits(uint64_t maxEntryBytes, uint64_t maxTotalBytes);

  // True for a name that stays inside the folder it is unpacked into: not empty, not
  // absolute, no drive letter and no ".." part ('\' and '/' both separate parts).
  static bool IsSafeEntryName(const char* name);

 private:
  void* m_uf = nullptr;        // the minizip archive handle
  std::string m_pathNoExt;     // the archive's path up to its last '.'
  uint64_t m_maxEntry = kDefaultMaxEntrySize;
  uint64_t m_maxTotal = kDefaultMaxTotalSize;
  uint64_t m_extracted = 0;    // bytes written since the archive was opened
};
