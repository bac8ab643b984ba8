// Reads compound files (MS-CFB, 512- or 4096-byte sectors) from a path or a memory
// buffer: the tree of storages and streams, and the bytes of each stream.
//
// The whole structure (FAT through the DIFAT, directory, mini FAT, the sector chain of
// every reachable stream) is read and checked when the file is opened, so the
// object is immutable afterwards and may be read from several threads at once.
// Files come from outside: every count is checked against the file's size, every
// chain is bounded and cycle-checked, every directory link is range-checked and each
// entry may sit in one tree only. A structure the reader cannot trust fails the open
// (STG_E_DOCFILECORRUPT); a stream whose own chain is broken only fails its reads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/storage/CompoundFormat.h"
#include "platform/win/WinTypes.h"

namespace kel::cfb {

// One element of the file.
struct Entry {
  std::u16string name;
  EntryType type = EntryType::Empty;
  uint64_t size = 0;  // streams only
  GUID clsid{};
  uint32_t stateBits = 0;
  uint64_t created = 0;   // FILETIME values, 0 when not set
  uint64_t modified = 0;
};

class Reader {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFF;

  Reader();
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Opens a file (UTF-8 path) or a copy of a buffer. S_OK, or:
  // STG_E_FILENOTFOUND / STG_E_PATHNOTFOUND / STG_E_ACCESSDENIED / STG_E_READFAULT
  // when the file cannot be read, STG_E_FILEALREADYEXISTS when it is not a compound
  // file (as the platform answers), STG_E_INVALIDHEADER for an unsupported header,
  // STG_E_DOCFILECORRUPT for a damaged structure.
  HRESULT OpenFile(const std::string& path);
  HRESULT OpenMemory(const void* data, size_t size);
  HRESULT OpenMemory(std::vector<uint8_t> bytes);
  bool IsOpen() const;

  uint32_t SectorSize() const { return m_sectorSize; }
  uint16_t MajorVersion() const { return m_major; }

  // Entry ids run from 0 (the root storage) to EntryCount() - 1. Only entries
  // reachable from the root are reported as children; others read as Empty.
  static constexpr uint32_t RootId() { return 0; }
  uint32_t EntryCount() const { return static_cast<uint32_t>(m_entries.size()); }
  const Entry& GetEntry(uint32_t id) const;
  // The children of a storage in the tree's order; empty for streams and bad ids.
  const std::vector<uint32_t>& Children(uint32_t id) const;
  // The child of a storage with that name (case-insensitive), or kNone.
  uint32_t Find(uint32_t storageId, std::u16string_view name) const;
  // The element at a '/'-separated path below the root ("" is the root), or kNone.
  uint32_t FindPath(std::u16string_view path) const;

  // Reads up to len bytes of a stream from offset; *done gets the count (fewer at the
  // end of the stream). STG_E_INVALIDPARAMETER for a bad id or a storage,
  // STG_E_DOCFILECORRUPT when the stream's chain is broken, STG_E_READFAULT on I/O error.
  HRESULT ReadAt(uint32_t id, uint64_t offset, void* buf, size_t len, size_t* done) const;
  // The whole stream.
  HRESULT ReadStream(uint32_t id, std::vector<uint8_t>& out) const;

 private:
  struct Slot;
  HRESULT Parse();
  void Reset();

  int m_fd = -1;
  std::vector<uint8_t> m_memory;
  uint64_t m_fileSize = 0;
  bool m_open = false;
  uint16_t m_major = 0;
  uint32_t m_sectorSize = 512;
  std::vector<Entry> m_entries;
  std::vector<Slot> m_slots;
  std::vector<uint32_t> m_miniStreamChain;  // sectors of the mini stream
};

}  // namespace kel::cfb
