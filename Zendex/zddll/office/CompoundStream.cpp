/*
 * Gives byte-wise and block-wise reading of one stream inside a compound file. StorageInputStream
 * keeps an absolute position and a buffer holding a window of the stream; GetByte and Read take
 * from the window and call Fill when the position lies outside it. One pushed-back byte is held
 * apart from both and is read before anything else. The stream keeps a pointer to its
 * CompoundFile, which must therefore outlive its use.
 */
#include "Zendex/zddll/office/CompoundStream.h"

#include <algorithm>
#include <cstring>

#include "platform/text/Codec.h"

namespace zendex::office {

namespace {
constexpr size_t kBufferSize = 4096;
}

bool CompoundFile::OpenFile(const std::string& path) { return SUCCEEDED(m_reader.OpenFile(path)); }

bool CompoundFile::OpenMemory(const void* data, size_t size) { return SUCCEEDED(m_reader.OpenMemory(data, size)); }

uint32_t CompoundFile::FindStream(std::u16string_view name) const {
  if (name.empty()) return kel::cfb::Reader::kNone;
  const uint32_t id = m_reader.Find(kel::cfb::Reader::RootId(), name);
  // A storage can bear the name as well, so the type is checked before the entry is accepted.
  if (id == kel::cfb::Reader::kNone || m_reader.GetEntry(id).type != kel::cfb::EntryType::Stream)
    return kel::cfb::Reader::kNone;
  return id;
}

bool StorageInputStream::Open(const CompoundFile& file, std::u16string_view first, std::u16string_view second) {
  Close();
  uint32_t id = file.FindStream(first);
  // The second name is tried when the first one is not there.
  if (id == kel::cfb::Reader::kNone) id = file.FindStream(second);
  if (id == kel::cfb::Reader::kNone) return false;
  m_file = &file;
  m_id = id;
  // A stream whose sector chain is broken reads as empty: its declared size is not
  // backed by the file and must not size anything.
  size_t none = 0;
  m_size = SUCCEEDED(file.Reader().ReadAt(id, 0, nullptr, 0, &none)) ? file.Reader().GetEntry(id).size : 0;
  return true;
}

void StorageInputStream::Close() {
  m_file = nullptr;
  m_id = 0;
  m_size = 0;
  m_pos = 0;
  m_buf.clear();
  m_bufStart = 0;
  m_hasPushedBack = false;
}

bool StorageInputStream::Fill() {
  if (!m_file || m_pos >= m_size) return false;
  // Near the end the request shrinks: with 5000 bytes and the position at 4096, 904 are asked for.
  const size_t want = static_cast<size_t>(std::min<uint64_t>(kBufferSize, m_size - m_pos));
  m_buf.resize(want);
  size_t done = 0;
  HRESULT hr = m_file->Reader().ReadAt(m_id, m_pos, m_buf.data(), want, &done);
  // After a failed read the buffer is empty, so no bytes of the previous window can be taken for
  // the new position.
  m_buf.resize(FAILED(hr) ? 0 : done);
  m_bufStart = m_pos;
  return !m_buf.empty();
}

bool StorageInputStream::GetByte(uint8_t& b) {
  if (m_hasPushedBack) {
    m_hasPushedBack = false;
    b = m_pushedBack;
    return true;
  }
  if (m_pos < m_bufStart || m_pos >= m_bufStart + m_buf.size()) {
    if (!Fill()) return false;
  }
  b = m_buf[static_cast<size_t>(m_pos - m_bufStart)];
  ++m_pos;
  return true;
}

void StorageInputStream::UngetByte(uint8_t b) {
  // There is room for one byte; a second one is ignored until the first has been read.
  if (m_hasPushedBack) return;
  m_hasPushedBack = true;
  m_pushedBack = b;
}

bool StorageInputStream::SeekSet(uint64_t offset) {
  if (!m_file) return false;
  m_hasPushedBack = false;
  // The offset is not compared with the size; a position past the end makes the next Fill fail.
  // The buffer stays, so a seek within its window needs no new read.
  m_pos = offset;
  return true;
}

bool StorageInputStream::SeekFromEnd(uint64_t distance) {
  if (!m_file || distance > m_size) return false;
  return SeekSet(m_size - distance);
}

bool StorageInputStream::SeekCur(int64_t distance) {
  if (!m_file) return false;
  // Adding 1 before negating keeps the smallest int64_t value from overflowing.
  if (distance < 0 && static_cast<uint64_t>(-(distance + 1)) + 1 > m_pos) return false;
  if (distance > 0 && static_cast<uint64_t>(distance) > UINT64_MAX - m_pos) return false;
  // A negative distance works through unsigned wrap-around: 10 plus the converted -3 gives 7.
  return SeekSet(m_pos + static_cast<uint64_t>(distance));
}

bool StorageInputStream::Read(void* out, size_t n) {
  uint8_t* dst = static_cast<uint8_t*>(out);
  // A request longer than the rest fails before anything is consumed.
  if (n > Remaining() + (m_hasPushedBack ? 1 : 0)) return false;
  for (size_t i = 0; i < n;) {
    // GetByte serves the pushed-back byte and refills the buffer; the rest is copied in blocks.
    // Ten bytes with four left in the window become a copy of 4, one byte through GetByte and a
    // copy of 5.
    if (m_hasPushedBack || m_pos < m_bufStart || m_pos >= m_bufStart + m_buf.size()) {
      if (!GetByte(dst[i])) return false;
      ++i;
      continue;
    }
    const size_t at = static_cast<size_t>(m_pos - m_bufStart);
    const size_t take = std::min(n - i, m_buf.size() - at);
    std::memcpy(dst + i, m_buf.data() + at, take);
    i += take;
    m_pos += take;
  }
  return true;
}

bool StorageInputStream::Read16(uint16_t& v) {
  uint8_t b[2];
  if (!Read(b, 2)) return false;
  // The low byte comes first: 34 12 reads as 0x1234.
  v = static_cast<uint16_t>(b[0] | (b[1] << 8));
  return true;
}

bool StorageInputStream::Read32(uint32_t& v) {
  uint8_t b[4];
  if (!Read(b, 4)) return false;
  // Each byte is widened before its shift, because a top byte of 0x80 or more would not fit a
  // signed int.
  v = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
      (static_cast<uint32_t>(b[3]) << 24);
  return true;
}

bool StorageInputStream::ReadAll(std::vector<uint8_t>& out) const {
  out.clear();
  if (!m_file) return false;
  // The whole stream is read regardless of the current position, which stays as it is.
  return SUCCEEDED(m_file->Reader().ReadStream(m_id, out));
}

unsigned char AnsiByte(char16_t c) {
  const int b = kel::Utf16CharToAnsi(c);
  return b < 0 ? static_cast<unsigned char>('?') : static_cast<unsigned char>(b);
}

}  // namespace zendex::office
