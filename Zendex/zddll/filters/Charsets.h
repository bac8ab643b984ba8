// Character sets and transfer encodings of mail and web archives.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Zendex/zddll/filters/Filters.h"

// Decodes bytes in a named character set to UTF-16. UTF-8, US-ASCII, ISO-8859-1 and
// Windows-1252 are decoded here (US-ASCII and ISO-8859-1 as their superset
// Windows-1252, as mail programs and browsers do); other sets through iconv. An
// unknown or empty name decodes as Windows-1252; bytes invalid in the set become '?'.
std::u16string DecodeCharset(std::string_view bytes, std::string_view charset);

// Decodes an unfolded header value: RFC 2047 encoded words ("=?utf-8?B?...?=",
// "=?iso-8859-1?Q?...?="; white space between two encoded words is dropped); other
// text is UTF-8 when it is valid UTF-8, else Windows-1252.
std::u16string DecodeHeaderValue(std::string_view raw);

// Decodes a transfer encoding piece by piece ("base64", "quoted-printable"; any
// other encoding passes the bytes through).
class TransferDecoder {
 public:
  enum Kind { Identity, Base64, QuotedPrintable };
  explicit TransferDecoder(Kind kind = Identity) : m_kind(kind) {}
  static Kind KindOf(std::string_view encodingName);
  // Appends the decoded bytes of the next piece of input to out.
  void Feed(std::string_view in, std::string& out);
  // Appends what is left at the end of the input.
  void Finish(std::string& out);

 private:
  Kind m_kind;
  unsigned m_bits = 0;    // base64: collected bits
  int m_bitCount = 0;
  bool m_ended = false;   // base64: '=' seen
  int m_qpState = 0;      // 0 text, 1 after '=', 2 after '=' and one hex digit, 3 after "=\r"
  unsigned char m_qpHex = 0;
};

// Decodes base64 text at once (characters outside the alphabet are skipped).
std::string Base64Decode(std::string_view in);

// The character set an HTML or XML document declares in its head ("<?xml
// encoding=...?>", "<meta charset=...>", "<meta http-equiv=Content-Type
// content=...; charset=...>"), lower-cased; empty when it declares none.
std::string DeclaredMarkupCharset(std::string_view head);

// A text or markup file read as Windows-1252 bytes, whatever its character set.
// Opening decides the set once: a UTF-8 or UTF-16 byte-order mark; for markup, the
// charset its head declares (a declared UTF-16 without a mark reads as UTF-8, since
// the declaration itself was plain ASCII); else UTF-8 when the whole file is valid
// UTF-8 with at least one multi-byte sequence; else Windows-1252 (the bytes as
// they are). Reading then converts piece by piece; characters Windows-1252 lacks
// become '?', invalid sequences one '?' a byte.
class DecodedTextStream final : public InputStream {
 public:
  explicit DecodedTextStream(bool markup) : m_markup(markup) {}
  ~DecodedTextStream() override;
  bool Open(const std::string& path) override;
  void Close() override;
  bool IsOpen() const override { return m_file.IsOpen(); }
  bool GetByte(unsigned char& b) override {
    if (m_unget >= 0) {
      b = static_cast<unsigned char>(m_unget);
      m_unget = -1;
      return true;
    }
    if (m_pos == m_out.size() && !Refill()) return false;
    b = static_cast<unsigned char>(m_out[m_pos++]);
    ++m_delivered;
    return true;
  }
  void UngetByte(unsigned char b) override { m_unget = b; }
  // Only the start can be sought (the decoded text has no byte offsets).
  bool SeekSet(int64_t offset) override;
  bool SeekFromEnd(int64_t) override { return false; }
  int64_t Tell() override { return m_delivered - (m_unget >= 0 ? 1 : 0); }

  enum class Mode { Ansi, Utf8, Utf16LE, Utf16BE, Iconv };
  Mode DecidedMode() const { return m_mode; }

 private:
  bool Refill();
  void DecodeUtf8(bool atEnd);
  void DecodeUtf16(bool atEnd);
  void DecodeIconv(bool atEnd);

  bool m_markup;
  FileInputStream m_file;
  Mode m_mode = Mode::Ansi;
  void* m_iconv = nullptr;  // an iconv descriptor to UTF-16LE (Mode::Iconv)
  int64_t m_start = 0;     // the first byte after a byte-order mark
  std::string m_raw;       // bytes read and not yet decoded (a sequence split by a read)
  std::string m_out;       // decoded Windows-1252 bytes
  size_t m_pos = 0;
  bool m_atEnd = false;
  int m_unget = -1;
  int64_t m_delivered = 0;
};
