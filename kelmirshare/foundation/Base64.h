// Base64 (standard alphabet, '=' fill) of byte buffers and narrow texts, and the
// base64 form of a GUID. Encoded lines hold 57 input bytes (76 characters) and are
// separated by "\r\n"; the last group of a text may make its line 80 characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/text/CString.h"
#include "platform/win/WinTypes.h"

// The encoding of length bytes of text (-1: up to its terminating zero); a null
// text gives an empty string.
std::string Base64Encode(const char* text, int length = -1);
// The encoding of count bytes.
std::string Base64Encode(const BYTE* data, int count);
// Decodes text into out and returns the number of bytes written: three for every
// group of four characters, fewer for a group ending in '=' fill. Characters
// outside the alphabet (line breaks, blanks) are passed over; an incomplete last
// group is dropped. With limit >= 0 decoding stops at the first group whose bytes
// would not fit within limit bytes.
int Base64Decode(const char* text, BYTE* out, int limit = -1);
// Decodes base64 text given in pieces of any size, as Base64Decode decodes the
// pieces joined: a group of four characters may span pieces.
class MBase64Stream {
 public:
  // With limit >= 0, decoding stops for good at the first group whose bytes would
  // not fit within limit bytes over all pieces.
  explicit MBase64Stream(long long limit = -1) : m_room(limit) {}
  // The most bytes the next piece of length characters can give.
  size_t RoomFor(size_t length) const { return (static_cast<size_t>(m_filled) + length) / 4 * 3; }
  // Decodes the piece into out and returns the number of bytes written.
  size_t Decode(const char* text, size_t length, BYTE* out);
  // The characters of the alphabet and the fill seen so far.
  size_t Significant() const { return m_significant; }

 private:
  unsigned char m_values[4] = {};
  int m_filled = 0;
  size_t m_significant = 0;
  long long m_room;  // the bytes still allowed; -1 without a limit
  bool m_stopped = false;
};
// Whether the text is base64 and nothing else: whole groups of four alphabet
// characters, with '=' fill only in the last one or two places of the last group.
bool IsBase64(std::string_view text);
// The encoding of the GUID's 16 bytes in memory order (Data1, Data2 and Data3
// little-endian): 24 characters ending in "==".
CString GuidToBase64(const GUID& guid);
// The GUID of that encoding; the null GUID when the text holds fewer than 16 bytes.
GUID GuidFromBase64(const std::string& text);
// The narrow ("ANSI", Windows-1252) text as a wide string.
std::u16string StringA2W(const std::string& text);
