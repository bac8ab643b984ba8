/*
 * Implements two byte readers behind one interface, one over a block of memory and one over a C
 * stdio file. A byte given back is held beside the data and never written into it, and a
 * successful seek drops it, so a caller can peek and then jump. Offsets are 32-bit, so Tell caps a
 * larger position at the int32_t maximum.
 */
#include "Zendex/zddll/pdf/PdfByteSource.h"

#include <limits>

namespace zendex::pdf {

MemoryByteSource::MemoryByteSource(const void* data, size_t size)
    : m_data(static_cast<const unsigned char*>(data)), m_size(static_cast<int64_t>(size)) {}

bool MemoryByteSource::GetByte(unsigned char& byte) {
  if (m_hasPutBack) {
    m_hasPutBack = false;
    byte = m_putBack;
    return true;
  }
  if (m_pos >= m_size) return false;
  byte = m_data[m_pos++];
  return true;
}

void MemoryByteSource::UngetByte(unsigned char byte) {
  m_hasPutBack = true;
  m_putBack = byte;
}

bool MemoryByteSource::SeekSet(int32_t offset) {
  // An offset past the end is accepted; the next GetByte then reports the end.
  if (offset < 0) return false;
  m_hasPutBack = false;
  m_pos = offset;
  return true;
}

bool MemoryByteSource::SeekFromEnd(int32_t n) {
  if (n < 0 || n > m_size) return false;
  m_hasPutBack = false;
  m_pos = m_size - n;
  return true;
}

int32_t MemoryByteSource::Tell() {
  // Reading has already moved m_pos past the byte given back: read offset 4, give it back, and
  // m_pos is 5 but the answer 4.
  const int64_t pos = m_hasPutBack ? m_pos - 1 : m_pos;
  return pos > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(pos);
}

FileByteSource::~FileByteSource() { Close(); }

bool FileByteSource::Open(const std::string& path) {
  Close();
  m_file = std::fopen(path.c_str(), "rb");
  return m_file != nullptr;
}

void FileByteSource::Close() {
  if (m_file) std::fclose(m_file);
  m_file = nullptr;
}

bool FileByteSource::GetByte(unsigned char& byte) {
  if (!m_file) return false;
  const int c = std::getc(m_file);
  if (c == EOF) return false;
  byte = static_cast<unsigned char>(c);
  return true;
}

void FileByteSource::UngetByte(unsigned char byte) {
  if (m_file) std::ungetc(byte, m_file);
}

bool FileByteSource::SeekSet(int32_t offset) {
  if (!m_file || offset < 0) return false;
  // Clears a sticky read error too; fseek alone resets just the end-of-file mark.
  std::clearerr(m_file);
  return std::fseek(m_file, offset, SEEK_SET) == 0;
}

bool FileByteSource::SeekFromEnd(int32_t n) {
  if (!m_file || n < 0) return false;
  std::clearerr(m_file);
  return std::fseek(m_file, -static_cast<long>(n), SEEK_END) == 0;
}

int32_t FileByteSource::Tell() {
  if (!m_file) return 0;
  const long pos = std::ftell(m_file);
  if (pos < 0) return 0;
  return pos > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(pos);
}

}  // namespace zendex::pdf
