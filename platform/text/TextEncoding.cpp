/*
 * Recognises a byte-order mark and validates UTF-8 piece by piece. Between Feed calls Utf8Check
 * keeps the number of continuation bytes due and the range allowed for the next, so a character
 * may be split across pieces.
 */
#include "platform/text/TextEncoding.h"

namespace kel {

size_t ByteOrderMark(std::string_view bytes, TextEncoding* encoding) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    *encoding = TextEncoding::Utf8;
    return 3;
  }
  if (bytes.substr(0, 2) == "\xFF\xFE") {
    *encoding = TextEncoding::Utf16LE;
    return 2;
  }
  if (bytes.substr(0, 2) == "\xFE\xFF") {
    *encoding = TextEncoding::Utf16BE;
    return 2;
  }
  // Without a mark, the caller's encoding value stays untouched.
  return 0;
}

bool Utf8Check::Feed(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size() && m_valid; ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (m_need > 0) {
      if (c < m_lo || c > m_hi) {
        m_valid = false;
        break;
      }
      // A range narrowed by the lead byte applies to the first continuation byte only.
      m_lo = 0x80;
      m_hi = 0xBF;
      --m_need;
      continue;
    }
    if (c < 0x80) continue;
    m_multiByte = true;
    if (c >= 0xC2 && c <= 0xDF) {
      m_need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      m_need = 2;
      if (c == 0xE0) m_lo = 0xA0;  // overlong below U+0800
      if (c == 0xED) m_hi = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      m_need = 3;
      if (c == 0xF0) m_lo = 0x90;  // overlong below U+10000
      if (c == 0xF4) m_hi = 0x8F;  // beyond U+10FFFF
    } else {
      m_valid = false;
    }
  }
  // A character still incomplete here is no error, since the next piece may finish it.
  return m_valid;
}

bool IsValidUtf8(std::string_view bytes) {
  Utf8Check check;
  check.Feed(bytes);
  return check.Valid();
}

}  // namespace kel
