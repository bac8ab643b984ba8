// The byte source the PDF reader reads a document from: a seekable binary reader
// with room for one byte given back. The document filter wraps its own file stream
// in one; a file and a block of memory come with the reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace zendex::pdf {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads the next byte; false at the end of the data.
  virtual bool GetByte(unsigned char& byte) = 0;
  // Gives one byte back: the next GetByte returns it. One byte at most.
  virtual void UngetByte(unsigned char byte) = 0;
  // Moves to an absolute offset; false when the offset lies before the start.
  virtual bool SeekSet(int32_t offset) = 0;
  // Moves to n bytes before the end; false when that lies before the start.
  virtual bool SeekFromEnd(int32_t n) = 0;
  // The current offset.
  virtual int32_t Tell() = 0;
};

// Reads a block of memory that the caller keeps alive.
class MemoryByteSource : public ByteSource {
 public:
  MemoryByteSource(const void* data, size_t size);
  bool GetByte(unsigned char& byte) override;
  void UngetByte(unsigned char byte) override;
  bool SeekSet(int32_t offset) override;
  bool SeekFromEnd(int32_t n) override;
  int32_t Tell() override;

 private:
  const unsigned char* m_data;
  int64_t m_size;
  int64_t m_pos = 0;
  bool m_hasPutBack = false;
  unsigned char m_putBack = 0;
};

// Reads a file in binary mode.
class FileByteSource : public ByteSource {
 public:
  FileByteSource() = default;
  ~FileByteSource() override;
  FileByteSource(const FileByteSource&) = delete;
  FileByteSource& operator=(const FileByteSource&) = delete;

  // Opens the file at a UTF-8 path (closing one already open); true when open.
  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const { return m_file != nullptr; }

  bool GetByte(unsigned char& byte) override;
  void UngetByte(unsigned char byte) override;
  bool SeekSet(int32_t offset) override;
  bool SeekFromEnd(int32_t n) override;
  int32_t Tell() override;

 private:
  std::FILE* m_file = nullptr;
};

}  // namespace zendex::pdf
