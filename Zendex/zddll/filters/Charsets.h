// Character sets and transfer encodings of mail and web archives.
#pragma once

#include <string>
#include <string_view>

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
