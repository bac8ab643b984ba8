/*
 * Turns bytes in various character sets into UTF-16 or Windows-1252 and undoes base64 and
 * quoted-printable. Whole strings go through DecodeCharset, which DecodeHeaderValue also uses for
 * the encoded words it finds. Files go through DecodedTextStream: Open settles the mode, then
 * Refill reads chunks and passes them to the decoder for that mode. Both paths share the tests for
 * common names and leave other sets to iconv. TransferDecoder and the stream keep unfinished input
 * between calls, so a sequence may be split anywhere; a TransferDecoder needs a Finish after its
 * last piece.
 */
#include "Zendex/zddll/filters/Charsets.h"

#include <errno.h>
#include <iconv.h>

#include <cctype>
#include <cstring>

#include "platform/text/Codec.h"
#include "platform/text/TextEncoding.h"

namespace {

// Only A to Z change, whatever the locale, so the length and the bytes above 0x7F stay as they
// were.
std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Blanks and quotes go in any mixture, so a quoted name with spaces around it comes out bare. The
// casts matter because isspace is undefined for negative values.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (std::isspace(static_cast<unsigned char>(s.front())) || s.front() == '"' || s.front() == '\''))
    s.remove_prefix(1);
  while (!s.empty() && (std::isspace(static_cast<unsigned char>(s.back())) || s.back() == '"' || s.back() == '\''))
    s.remove_suffix(1);
  return s;
}

// known turns false only when iconv refuses the name; DecodeCharset then falls back to
// Windows-1252. Bad input bytes don't affect it.
std::u16string DecodeWithIconv(std::string_view bytes, const std::string& charset, bool* known) {
  *known = false;
  iconv_t cd = iconv_open("UTF-16LE", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::u16string();
  *known = true;
  std::u16string out;
  std::string buf(4096, '\0');
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  // iconv was asked for UTF-16LE, so the low byte comes first whatever the machine's own order: E9
  // 00 gives 0x00E9.
  auto flush = [&](size_t produced) {
    for (size_t k = 0; k + 1 < produced; k += 2)
      out.push_back(static_cast<char16_t>(static_cast<unsigned char>(buf[k]) |
                                          (static_cast<unsigned char>(buf[k + 1]) << 8)));
  };
  while (inLeft > 0) {
    char* o = buf.data();
    size_t oLeft = buf.size();
    size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    flush(buf.size() - oLeft);
    if (r == static_cast<size_t>(-1)) {
      // The output buffer was full. What it held is already flushed and in has moved on, so the
      // loop just goes on with an empty buffer.
      if (errno == E2BIG) continue;
      // An invalid or incomplete sequence: one '?' for its first byte.
      out.push_back(u'?');
      ++in;
      --inLeft;
      // Puts the converter back in its initial state, so the bad sequence can't affect the bytes
      // after it.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  char* o = buf.data();
  size_t oLeft = buf.size();
  // Some converters hold a character back until they see what follows; a call without input makes
  // them write it.
  iconv(cd, nullptr, nullptr, &o, &oLeft);
  flush(buf.size() - oLeft);
  iconv_close(cd);
  return out;
}

// UTF-8 is tried first because its strict form makes a false match unlikely, while nearly any
// bytes can be read as Windows-1252.
std::u16string DecodeLooseText(std::string_view s) {
  return kel::IsValidUtf8(s) ? kel::Utf8ToUtf16(s) : kel::AnsiToUtf16(s);
}

int HexDigit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

int Base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// One encoded word "=?charset?B?text?=" starting at i; on success its decoded text
// and the position after it.
bool EncodedWord(std::string_view s, size_t i, std::u16string& text, size_t& after) {
  if (s.compare(i, 2, "=?") != 0) return false;
  // For "=?utf-8?Q?a=3Db?=" at 0, q1 is 7, the kind is at 8, the text runs from 10 to 14, end is
  // 15 and after is 17. The result is "a=b".
  size_t q1 = s.find('?', i + 2);
  if (q1 == std::string_view::npos || q1 + 2 >= s.size() || s[q1 + 2] != '?') return false;
  char kind = static_cast<char>(std::toupper(static_cast<unsigned char>(s[q1 + 1])));
  if (kind != 'B' && kind != 'Q') return false;
  // The search starts behind the third '?'. In "=?utf-8?Q?=41?=" that '?' and the '=' after it
  // would otherwise pass for the end mark.
  size_t end = s.find("?=", q1 + 3);
  if (end == std::string_view::npos) return false;
  std::string_view charset = s.substr(i + 2, q1 - i - 2);
  std::string_view encoded = s.substr(q1 + 3, end - q1 - 3);
  // Blanks inside mean this is no encoded word; the caller then keeps the '=' as plain text.
  if (charset.empty() || encoded.find_first_of(" \t") != std::string_view::npos) return false;
  // RFC 2231 adds a language after '*'.
  charset = charset.substr(0, charset.find('*'));
  std::string bytes;
  if (kind == 'B') {
    bytes = Base64Decode(encoded);
  } else {
    for (size_t k = 0; k < encoded.size(); ++k) {
      unsigned char c = static_cast<unsigned char>(encoded[k]);
      // In Q text an underscore stands for a space.
      if (c == '_') {
        bytes.push_back(' ');
      } else if (c == '=' && k + 2 < encoded.size() && HexDigit(encoded[k + 1]) >= 0 && HexDigit(encoded[k + 2]) >= 0) {
        // For "=E9" this is 14 * 16 + 9 = 233. An escape that is cut off or has a wrong digit
        // keeps its '=' as text.
        bytes.push_back(static_cast<char>(HexDigit(encoded[k + 1]) * 16 + HexDigit(encoded[k + 2])));
        k += 2;
      } else {
        bytes.push_back(static_cast<char>(c));
      }
    }
  }
  // The bytes are decoded together because one character may take several escapes, as =C3=A9 does
  // in UTF-8. A charset left empty by the cut at '*' reads as Windows-1252.
  text = DecodeCharset(bytes, charset);
  after = end + 2;
  return true;
}

}  // namespace

namespace {

bool IsUtf8Name(const std::string& cs) { return cs == "utf-8" || cs == "utf8"; }

// The names read as Windows-1252 (US-ASCII and ISO-8859-1 as their superset).
bool IsAnsiName(const std::string& cs) {
  return cs.empty() || cs == "us-ascii" || cs == "ascii" || cs == "iso-8859-1" || cs == "iso8859-1" ||
         cs == "latin1" || cs == "iso_8859-1" || cs == "windows-1252" || cs == "cp1252" || cs == "x-cp1252" ||
         cs == "ansi_x3.4-1968";
}

}  // namespace

std::u16string DecodeCharset(std::string_view bytes, std::string_view charset) {
  std::string cs = LowerAscii(Trim(charset));
  if (IsUtf8Name(cs)) return kel::Utf8ToUtf16(bytes);
  if (IsAnsiName(cs)) return kel::AnsiToUtf16(bytes);
  bool known = false;
  std::u16string out = DecodeWithIconv(bytes, cs, &known);
  return known ? out : kel::AnsiToUtf16(bytes);
}

std::u16string DecodeHeaderValue(std::string_view raw) {
  std::u16string out;
  std::string plain;      // undecoded text since the last encoded word
  bool afterWord = false;  // the last thing seen was an encoded word
  size_t i = 0;
  while (i < raw.size()) {
    std::u16string word;
    size_t after = 0;
    // A '=' that opens no valid encoded word is kept as ordinary text.
    if (raw[i] == '=' && EncodedWord(raw, i, word, after)) {
      bool onlySpace = plain.find_first_not_of(" \t\r\n") == std::string::npos;
      // Two encoded words for "a" and "b" with a blank between them give "ab", but "x " before a
      // word keeps its blank. afterWord needn't be cleared by text in between, since such text
      // fails the onlySpace test.
      if (!(afterWord && onlySpace)) out += DecodeLooseText(plain);
      plain.clear();
      out += word;
      afterWord = true;
      i = after;
    } else {
      plain.push_back(raw[i++]);
    }
  }
  out += DecodeLooseText(plain);
  return out;
}

TransferDecoder::Kind TransferDecoder::KindOf(std::string_view encodingName) {
  std::string e = LowerAscii(Trim(encodingName));
  if (e == "base64") return Base64;
  if (e == "quoted-printable") return QuotedPrintable;
  return Identity;
}

// State lives in the members, so the input may be cut anywhere, even inside an escape or a base64
// group.
void TransferDecoder::Feed(std::string_view in, std::string& out) {
  switch (m_kind) {
    case Identity:
      out.append(in);
      return;
    case Base64:
      for (unsigned char c : in) {
        if (m_ended) return;
        if (c == '=') {
          // The flag outlives this call: later pieces deliver nothing, and Finish doesn't clear
          // it, so another base64 text needs a new decoder.
          m_ended = true;
          return;
        }
        int v = Base64Value(c);
        // Line breaks and other foreign characters are skipped without disturbing the bits
        // collected so far.
        if (v < 0) continue;
        // For "TWFu", T (19) and W (22) give 12 bits; the upper eight are 77, 'M', and four wait
        // for the next character. Bits already delivered drift out at the top, which is harmless
        // since at most 12 are in use.
        m_bits = (m_bits << 6) | static_cast<unsigned>(v);
        m_bitCount += 6;
        if (m_bitCount >= 8) {
          m_bitCount -= 8;
          out.push_back(static_cast<char>((m_bits >> m_bitCount) & 0xFF));
        }
      }
      return;
    case QuotedPrintable:
      for (unsigned char c : in) {
        switch (m_qpState) {
          case 0:
            if (c == '=') m_qpState = 1;
            else out.push_back(static_cast<char>(c));
            break;
          case 1:
            if (c == '\n') {
              m_qpState = 0;  // soft line break
            } else if (c == '\r') {
              // The break may be CR LF, so the LF is awaited before text resumes.
              m_qpState = 3;
            } else if (HexDigit(c) >= 0) {
              // The digit is kept as written, so that "=4x" can be given back unchanged.
              m_qpHex = c;
              m_qpState = 2;
            } else {
              // This was no escape, so the '=' is restored. The current character is then treated
              // as in state 0, since it may open an escape itself: "==41" gives "=A".
              out.push_back('=');
              m_qpState = 0;
              if (c == '=') m_qpState = 1;
              else out.push_back(static_cast<char>(c));
            }
            break;
          case 2:
            if (HexDigit(c) >= 0) {
              out.push_back(static_cast<char>(HexDigit(m_qpHex) * 16 + HexDigit(c)));
              m_qpState = 0;
            } else {
              out.push_back('=');
              out.push_back(static_cast<char>(m_qpHex));
              m_qpState = 0;
              if (c == '=') m_qpState = 1;
              else out.push_back(static_cast<char>(c));
            }
            break;
          case 3:
            m_qpState = 0;
            // A CR alone also counts as the soft break; the character after it is handled as text.
            if (c != '\n') {
              if (c == '=') m_qpState = 1;
              else out.push_back(static_cast<char>(c));
            }
            break;
        }
      }
      return;
  }
}

void TransferDecoder::Finish(std::string& out) {
  if (m_kind == QuotedPrintable) {
    // Input that ends inside an escape gets its characters back: "a=" stays "a=" and "a=4" stays
    // "a=4". An unfinished "=\r" is dropped as a soft break.
    if (m_qpState == 1) out.push_back('=');
    if (m_qpState == 2) {
      out.push_back('=');
      out.push_back(static_cast<char>(m_qpHex));
    }
    m_qpState = 0;
  }
}

std::string Base64Decode(std::string_view in) {
  TransferDecoder d(TransferDecoder::Base64);
  std::string out;
  d.Feed(in, out);
  d.Finish(out);
  return out;
}

// ---- Declared charsets of markup ----

namespace {

// The value after "charset" (blanks, '=', blanks, an optional quote) at i, or empty.
std::string CharsetValueAt(std::string_view lower, size_t i) {
  i += 7;  // "charset"
  while (i < lower.size() && (lower[i] == ' ' || lower[i] == '\t' || lower[i] == '\r' || lower[i] == '\n')) ++i;
  // Without '=' the word is no assignment; the empty result makes the caller look further in the
  // tag.
  if (i >= lower.size() || lower[i] != '=') return std::string();
  ++i;
  while (i < lower.size() && (lower[i] == ' ' || lower[i] == '\t' || lower[i] == '"' || lower[i] == '\'')) ++i;
  std::string name;
  // A quote, semicolon or blank ends the name, and so does its fortieth character.
  while (i < lower.size() && name.size() < 40 &&
         (std::isalnum(static_cast<unsigned char>(lower[i])) || lower[i] == '-' || lower[i] == '_' ||
          lower[i] == '.' || lower[i] == ':'))
    name.push_back(lower[i++]);
  return name;
}

}  // namespace

std::string DeclaredMarkupCharset(std::string_view head) {
  const std::string lower = LowerAscii(head);
  if (lower.compare(0, 5, "<?xml") == 0) {
    const size_t end = lower.find("?>");
    const size_t enc = lower.find("encoding", 5);
    // An "encoding" behind the "?>" belongs to the document's content and doesn't count. When the
    // closing mark is missing, end is npos, which is greater than any position found.
    if (enc != std::string::npos && enc < end) {
      size_t i = enc + 8;
      while (i < lower.size() && (lower[i] == ' ' || lower[i] == '=' || lower[i] == '"' || lower[i] == '\'')) ++i;
      std::string name;
      while (i < lower.size() && name.size() < 40 && lower[i] != '"' && lower[i] != '\'' && lower[i] != '?' &&
             lower[i] != ' ')
        name.push_back(lower[i++]);
      if (!name.empty()) return name;
    }
  }
  // Also reached when an XML declaration names no encoding. The first meta tag that yields a name
  // wins.
  for (size_t meta = lower.find("<meta"); meta != std::string::npos; meta = lower.find("<meta", meta + 5)) {
    const size_t end = lower.find('>', meta);
    const std::string_view tag =
        std::string_view(lower).substr(meta, end == std::string::npos ? std::string::npos : end - meta);
    // One tag may hold the word twice: in <meta name="charset" charset="utf-8"> the first has no
    // '=' directly behind it, and the second gives utf-8.
    for (size_t cs = tag.find("charset"); cs != std::string_view::npos; cs = tag.find("charset", cs + 7)) {
      std::string name = CharsetValueAt(tag, cs);
      if (!name.empty()) return name;
    }
  }
  return std::string();
}

// ---- DecodedTextStream ----

namespace {

constexpr size_t kHeadBytes = 4096;   // where a declared charset is looked for
constexpr size_t kChunkBytes = 1 << 16;

iconv_t AsIconv(void* p) { return static_cast<iconv_t>(p); }

// The Windows-1252 byte of a code point; '?' when the code page lacks it.
inline char AnsiByte(uint32_t cp) {
  if (cp < 0x80) return static_cast<char>(cp);
  // Must come before the cast below, which would cut a larger code point down to an unrelated
  // character.
  if (cp > 0xFFFF) return '?';
  const int b = kel::Utf16CharToAnsi(static_cast<char16_t>(cp));
  return b > 0 ? static_cast<char>(b) : '?';
}

}  // namespace

DecodedTextStream::~DecodedTextStream() { Close(); }

void DecodedTextStream::Close() {
  m_file.Close();
  // The descriptor is cleared once closed, so a repeated Close, such as the one from the
  // destructor, doesn't free it twice.
  if (m_iconv) iconv_close(AsIconv(m_iconv));
  m_iconv = nullptr;
  m_raw.clear();
  m_out.clear();
  m_pos = 0;
  m_unget = -1;
}

bool DecodedTextStream::Open(const std::string& path) {
  Close();
  if (!m_file.Open(path)) return false;
  std::string head(kHeadBytes, '\0');
  head.resize(m_file.Read(head.data(), head.size()));
  kel::TextEncoding mark = kel::TextEncoding::Ansi;
  const size_t markLength = kel::ByteOrderMark(head, &mark);
  bool decided = true;
  if (markLength) {
    m_mode = mark == kel::TextEncoding::Utf8      ? Mode::Utf8
             : mark == kel::TextEncoding::Utf16LE ? Mode::Utf16LE
                                                  : Mode::Utf16BE;
  } else {
    const std::string declared = m_markup ? DeclaredMarkupCharset(head) : std::string();
    if (declared.empty()) {
      decided = false;
    } else if (IsUtf8Name(declared) || declared.compare(0, 6, "utf-16") == 0) {
      m_mode = Mode::Utf8;
    } else if (IsAnsiName(declared)) {
      m_mode = Mode::Ansi;
    } else {
      iconv_t cd = iconv_open("UTF-16LE", declared.c_str());
      if (cd == reinterpret_cast<iconv_t>(-1)) {
        decided = false;  // a name iconv doesn't know: as if none were declared
      } else {
        m_iconv = cd;
        m_mode = Mode::Iconv;
      }
    }
  }
  if (!decided) {
    // valid UTF-8 with a multi-byte sequence, else the bytes as they are
    kel::Utf8Check check;
    std::string chunk = std::move(head);
    // The first round checks the head already read, so the scan goes on from there. It stops when
    // Feed returns false or a read brings nothing. Plain ASCII ends up as Ansi, which gives the
    // same bytes without conversion.
    while (check.Feed(chunk) && !chunk.empty()) {
      chunk.resize(kChunkBytes);
      chunk.resize(m_file.Read(chunk.data(), chunk.size()));
    }
    m_mode = check.Valid() && check.SawMultiByte() ? Mode::Utf8 : Mode::Ansi;
  }
  m_start = static_cast<int64_t>(markLength);
  // The file now stands behind the head or at its end. This goes back to just after the mark, so
  // m_start must be set first.
  return SeekSet(0);
}

bool DecodedTextStream::SeekSet(int64_t offset) {
  if (offset != 0 || !m_file.SeekSet(m_start)) return false;
  // State left from an earlier reading would garble the first characters.
  if (m_iconv) iconv(AsIconv(m_iconv), nullptr, nullptr, nullptr, nullptr);
  m_raw.clear();
  m_out.clear();
  m_pos = 0;
  m_atEnd = false;
  m_unget = -1;
  m_delivered = 0;
  return true;
}

bool DecodedTextStream::Refill() {
  m_out.clear();
  m_pos = 0;
  // A chunk can decode to nothing, for instance when it holds only part of a sequence, so reading
  // goes on until there is output or the input is used up.
  while (m_out.empty()) {
    if (m_atEnd && m_raw.empty()) return false;
    if (!m_atEnd) {
      const size_t had = m_raw.size();
      m_raw.resize(had + kChunkBytes);
      const size_t got = m_file.Read(m_raw.data() + had, kChunkBytes);
      m_raw.resize(had + got);
      // Only an empty read counts as the end. The decoder then runs once more on what is left and
      // must consume it entirely, or this loop would not finish.
      if (got == 0) m_atEnd = true;
    }
    switch (m_mode) {
      case Mode::Ansi:
        m_out.swap(m_raw);
        m_raw.clear();
        break;
      case Mode::Utf8: DecodeUtf8(m_atEnd); break;
      case Mode::Utf16LE:
      case Mode::Utf16BE: DecodeUtf16(m_atEnd); break;
      case Mode::Iconv: DecodeIconv(m_atEnd); break;
    }
  }
  return true;
}

void DecodedTextStream::DecodeUtf8(bool atEnd) {
  const std::string_view in = m_raw;
  size_t i = 0;
  m_out.reserve(in.size());
  while (i < in.size()) {
    const unsigned char c = static_cast<unsigned char>(in[i]);
    if (c < 0x80) {
      m_out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // C0, C1 and F5 upward can't begin a valid sequence; they and stray continuation bytes get
    // length 0 and become '?'.
    size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (len && i + len > in.size() && !atEnd) break;  // the rest comes with the next read
    if (len && i + len <= in.size() && kel::IsValidUtf8(in.substr(i, len))) {
      // For E2 82 AC the lead gives 2, then 2 * 64 + 2 = 130, then 130 * 64 + 44 = 8364, which is
      // U+20AC.
      uint32_t cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
      for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(in[i + k]) & 0x3F);
      m_out.push_back(AnsiByte(cp));
      i += len;
    } else {
      m_out.push_back('?');
      // Moving on by just one byte saves what follows: E2 41 42 gives "?AB".
      ++i;
    }
  }
  m_raw.erase(0, i);
}

void DecodedTextStream::DecodeUtf16(bool atEnd) {
  const bool le = m_mode == Mode::Utf16LE;
  const std::string_view in = m_raw;
  auto unit = [&](size_t at) {
    const unsigned a = static_cast<unsigned char>(in[at]), b = static_cast<unsigned char>(in[at + 1]);
    return static_cast<char16_t>(le ? (a | (b << 8)) : ((a << 8) | b));
  };
  size_t i = 0;
  m_out.reserve(in.size() / 2);
  while (i + 1 < in.size()) {
    const char16_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 3 >= in.size() && !atEnd) break;  // its pair comes with the next read
      // With the step at the loop's end a full pair moves 4 bytes for one '?'. A high half without
      // its partner moves 2, and the next unit is read by itself.
      if (i + 3 < in.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) <= 0xDFFF) i += 2;  // beyond 1252
      m_out.push_back('?');
    } else {
      m_out.push_back(AnsiByte(u));
    }
    i += 2;
  }
  // It is dropped without output, but it must leave m_raw or Refill would go round forever.
  if (atEnd && i < in.size()) i = in.size();  // an odd last byte
  m_raw.erase(0, i);
}

void DecodedTextStream::DecodeIconv(bool atEnd) {
  char16_t wide[4096];
  char* in = m_raw.data();
  size_t inLeft = m_raw.size();
  while (inLeft > 0) {
    char* o = reinterpret_cast<char*>(wide);
    size_t oLeft = sizeof wide;
    const size_t r = iconv(AsIconv(m_iconv), &in, &inLeft, &o, &oLeft);
    const size_t produced = (sizeof wide - oLeft) / 2;
    for (size_t k = 0; k < produced; ++k) {
      const char16_t u = wide[k];
      if (u >= 0xDC00 && u <= 0xDFFF) continue;  // a pair gives one '?', at its first half
      m_out.push_back(u >= 0xD800 && u <= 0xDBFF ? '?' : AnsiByte(u));
    }
    if (r != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    if (errno == EINVAL && !atEnd) break;  // a sequence split by the read
    m_out.push_back('?');                  // invalid (or cut off at the end): one byte
    ++in;
    --inLeft;
    iconv(AsIconv(m_iconv), nullptr, nullptr, nullptr, nullptr);
  }
  // Keeps the inLeft bytes at the end for the next read. in points into m_raw, so the erase has to
  // wait until the loop is done. The converter's own state also carries over to the next chunk.
  m_raw.erase(0, m_raw.size() - inLeft);
}
