// Streams of an Office document's compound file, read through the platform's
// compound-file reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/storage/CompoundReader.h"

namespace zendex::office {

// An open compound file. Its streams are opened by name below the root.
class CompoundFile {
 public:
  // False when the file cannot be read or is not a compound file.
  bool OpenFile(const std::string& path);
  bool OpenMemory(const void* data, size_t size);
  // The id of a stream of the root storage, or kel::cfb::Reader::kNone.
  uint32_t FindStream(std::u16string_view name) const;
  const kel::cfb::Reader& Reader() const { return m_reader; }

 private:
  kel::cfb::Reader m_reader;
};

// One stream of a compound file, read in order or at offsets through a small
// buffer. Reads past the end of the stream fail; nothing is read beyond it. Its size
// is backed by the file (a stream with a broken chain is empty), so it bounds
// every size read from the stream.
class StorageInputStream {
 public:
  StorageInputStream() = default;
  StorageInputStream(const StorageInputStream&) = delete;
  StorageInputStream& operator=(const StorageInputStream&) = delete;

  // Opens the stream first, or when it is missing the stream second (either may be
  // empty). The file must outlive the stream.
  bool Open(const CompoundFile& file, std::u16string_view first, std::u16string_view second = {});
  void Close();
  bool IsOpen() const { return m_file != nullptr; }

  uint64_t Size() const { return m_size; }
  uint64_t Tell() const { return m_pos; }
  uint64_t Remaining() const { return m_pos < m_size ? m_size - m_pos : 0; }

  // One byte; false at the end of the stream or on a read error.
  bool GetByte(uint8_t& b);
  // Pushes one byte back; a second one before the next GetByte is ignored.
  void UngetByte(uint8_t b);
  // Moves to an offset from the start, back from the end, or from here. Offsets
  // beyond the end are allowed (reads there fail); false for one before the start.
  bool SeekSet(uint64_t offset);
  bool SeekFromEnd(uint64_t distance);
  bool SeekCur(int64_t distance);

  // Exactly n bytes, or false (the position is then undefined).
  bool Read(void* out, size_t n);
  bool Read16(uint16_t& v);
  bool Read32(uint32_t& v);
  // The whole stream.
  bool ReadAll(std::vector<uint8_t>& out) const;

 private:
  bool Fill();

  const CompoundFile* m_file = nullptr;
  uint32_t m_id = 0;
  uint64_t m_size = 0;
  uint64_t m_pos = 0;
  // Buffered bytes of the stream from m_bufStart.
  std::vector<uint8_t> m_buf;
  uint64_t m_bufStart = 0;
  bool m_hasPushedBack = false;
  uint8_t m_pushedBack = 0;
};

// Little-endian numbers in a byte buffer; out of range reads give 0.
inline uint16_t Le16(const std::vector<uint8_t>& d, size_t at) {
  return at + 2 <= d.size() ? static_cast<uint16_t>(d[at] | (d[at + 1] << 8)) : 0;
}
inline uint32_t Le32(const std::vector<uint8_t>& d, size_t at) {
  return at + 4 <= d.size() ? static_cast<uint32_t>(d[at]) | (static_cast<uint32_t>(d[at + 1]) << 8) |
                                  (static_cast<uint32_t>(d[at + 2]) << 16) | (static_cast<uint32_t>(d[at + 3]) << 24)
                            : 0;
}

// The Windows-1252 byte of a UTF-16 code unit; '?' when the code page has none.
unsigned char AnsiByte(char16_t c);

}  // namespace zendex::office
