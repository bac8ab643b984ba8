// How the bytes of a text file are to be read when nothing outside the file says
// it: a byte-order mark, else UTF-8 when the bytes are valid UTF-8, else
// Windows-1252. The XML reader and the full-text library's text filters decide by
// these rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kel {

enum class TextEncoding { Ansi, Utf8, Utf16LE, Utf16BE };

// The encoding a byte-order mark at the start of the bytes names, and the mark's
// length; 0 (and encoding untouched) when there is none.
size_t ByteOrderMark(std::string_view bytes, TextEncoding* encoding);

// Checks UTF-8 piece by piece (a sequence may be split between pieces) by the rules
// of Utf8ToUtf16: no overlong forms, surrogates or values beyond U+10FFFF.
class Utf8Check {
 public:
  // Feeds the next piece; false once the bytes are known not to be UTF-8.
  bool Feed(std::string_view bytes);
  // True when every byte fed so far belongs to a complete valid sequence.
  bool Valid() const { return m_valid && m_need == 0; }
  // True when a sequence of more than one byte was seen.
  bool SawMultiByte() const { return m_multiByte; }

 private:
  bool m_valid = true;
  bool m_multiByte = false;
  int m_need = 0;            // continuation bytes still to come
  unsigned char m_lo = 0x80;  // the range of the next continuation byte
  unsigned char m_hi = 0xBF;
};

bool IsValidUtf8(std::string_view bytes);

}  // namespace kel
