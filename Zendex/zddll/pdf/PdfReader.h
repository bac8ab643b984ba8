// The PDF reader: turns a PDF file into the run of 8-bit text that the document
// filter hands to the word reader. It follows the newest trailer's Root to the page
// tree and, page by page, collects the bytes of every literal string of every
// content stream, each followed by one blank. It interprets no operator, font or
// encoding.
//
// The document filter of type PDF calls NextPdfChar for every character it is
// asked for, with its own text buffer and its file wrapped as a ByteSource.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Zendex/zddll/pdf/PdfByteSource.h"

namespace zendex::pdf {

// The extracted text of one document and the position the filter reads at.
class TextBuffer {
 public:
  // Frees the bytes and rewinds; the document counts as not read.
  void Free() {
    std::string().swap(m_bytes);
    m_pos = 0;
    m_read = false;
  }
  // Whether an extraction ran into this buffer (also one that found no text), so a
  // document without text is not read again for every character asked for.
  bool WasRead() const { return m_read; }
  void SetRead() { m_read = true; }
  // Appends bytes and sets the read position back to the first byte.
  void Append(const std::string& bytes) {
    m_bytes += bytes;
    m_pos = 0;
  }
  bool Empty() const { return m_bytes.empty(); }
  const std::string& Bytes() const { return m_bytes; }
  // The byte at the read position (0-255), advancing; -1 at the end.
  int Next() { return m_pos < m_bytes.size() ? static_cast<unsigned char>(m_bytes[m_pos++]) : -1; }

 private:
  std::string m_bytes;
  size_t m_pos = 0;
  bool m_read = false;
};

// Frees text, reads the document from in and appends its text. Never throws: a
// failure ends the extraction and the text appended until then stays. Returns true
// when the whole document was read; otherwise *failure (when given) receives the
// reason. readLimit bounds the bytes read and decoded for the document (the
// library's own limit unless a test sets a smaller one).
bool ExtractPdfText(TextBuffer& text, ByteSource& in, std::string* failure = nullptr, int64_t readLimit = -1);
// The same over a file (UTF-8 path) or over bytes in memory.
bool ExtractPdfText(TextBuffer& text, const std::string& path, std::string* failure = nullptr);
bool ExtractPdfText(TextBuffer& text, const void* data, size_t size, std::string* failure = nullptr);

// The PDF filter's next character: on a request that finds the buffer empty the
// whole document is extracted first. Returns 0 at the end of the text, '?' for the
// bytes 1 to 31 and every other byte (1-255) as it is.
int NextPdfChar(TextBuffer& text, ByteSource& in);

}  // namespace zendex::pdf
