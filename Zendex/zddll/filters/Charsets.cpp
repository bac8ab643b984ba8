#include "Zendex/zddll/filters/Charsets.h"

#include <errno.h>
#include <iconv.h>

#include <cctype>
#include <cstring>

#include "platform/text/Codec.h"

namespace {

std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (std::isspace(static_cast<unsigned char>(s.front())) || s.front() == '"' || s.front() == '\''))
    s.remove_prefix(1);
  while (!s.empty() && (std::isspace(static_cast<unsigned char>(s.back())) || s.back() == '"' || s.back() == '\''))
    s.remove_suffix(1);
  return s;
}

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int extra;
    if (c < 0x80) extra = 0;
    else if (c >= 0xC2 && c <= 0xDF) extra = 1;
    else if (c >= 0xE0 && c <= 0xEF) extra = 2;
    else if (c >= 0xF0 && c <= 0xF4) extra = 3;
    else return false;
    if (i + extra >= s.size() && extra > 0) return false;
    for (int k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += extra + 1;
  }
  return true;
}

std::u16string DecodeWithIconv(std::string_view bytes, const std::string& charset, bool* known) {
  *known = false;
  iconv_t cd = iconv_open("UTF-16LE", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::u16string();
  *known = true;
  std::u16string out;
  std::string buf(4096, '\0');
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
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
      if (errno == E2BIG) continue;
      // An invalid or incomplete sequence: one '?' for its first byte.
      out.push_back(u'?');
      ++in;
      --inLeft;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  char* o = buf.data();
  size_t oLeft = buf.size();
  iconv(cd, nullptr, nullptr, &o, &oLeft);
  flush(buf.size() - oLeft);
  iconv_close(cd);
  return out;
}

std::u16string DecodeLooseText(std::string_view s) {
  return IsValidUtf8(s) ? kel::Utf8ToUtf16(s) : kel::AnsiToUtf16(s);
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
  size_t q1 = s.find('?', i + 2);
  if (q1 == std::string_view::npos || q1 + 2 >= s.size() || s[q1 + 2] != '?') return false;
  char kind = static_cast<char>(std::toupper(static_cast<unsigned char>(s[q1 + 1])));
  if (kind != 'B' && kind != 'Q') return false;
  size_t end = s.find("?=", q1 + 3);
  if (end == std::string_view::npos) return false;
  std::string_view charset = s.substr(i + 2, q1 - i - 2);
  std::string_view encoded = s.substr(q1 + 3, end - q1 - 3);
  if (charset.empty() || encoded.find_first_of(" \t") != std::string_view::npos) return false;
  // RFC 2231 adds a language after '*'.
  charset = charset.substr(0, charset.find('*'));
  std::string bytes;
  if (kind == 'B') {
    bytes = Base64Decode(encoded);
  } else {
    for (size_t k = 0; k < encoded.size(); ++k) {
      unsigned char c = static_cast<unsigned char>(encoded[k]);
      if (c == '_') {
        bytes.push_back(' ');
      } else if (c == '=' && k + 2 < encoded.size() && HexDigit(encoded[k + 1]) >= 0 && HexDigit(encoded[k + 2]) >= 0) {
        bytes.push_back(static_cast<char>(HexDigit(encoded[k + 1]) * 16 + HexDigit(encoded[k + 2])));
        k += 2;
      } else {
        bytes.push_back(static_cast<char>(c));
      }
    }
  }
  text = DecodeCharset(bytes, charset);
  after = end + 2;
  return true;
}

}  // namespace

std::u16string DecodeCharset(std::string_view bytes, std::string_view charset) {
  std::string cs = LowerAscii(Trim(charset));
  if (cs == "utf-8" || cs == "utf8") return kel::Utf8ToUtf16(bytes);
  if (cs.empty() || cs == "us-ascii" || cs == "ascii" || cs == "iso-8859-1" || cs == "iso8859-1" ||
      cs == "latin1" || cs == "iso_8859-1" || cs == "windows-1252" || cs == "cp1252" || cs == "x-cp1252" ||
      cs == "ansi_x3.4-1968")
    return kel::AnsiToUtf16(bytes);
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
    if (raw[i] == '=' && EncodedWord(raw, i, word, after)) {
      bool onlySpace = plain.find_first_not_of(" \t\r\n") == std::string::npos;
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

void TransferDecoder::Feed(std::string_view in, std::string& out) {
  switch (m_kind) {
    case Identity:
      out.append(in);
      return;
    case Base64:
      for (unsigned char c : in) {
        if (m_ended) return;
        if (c == '=') {
          m_ended = true;
          return;
        }
        int v = Base64Value(c);
        if (v < 0) continue;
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
              m_qpState = 3;
            } else if (HexDigit(c) >= 0) {
              m_qpHex = c;
              m_qpState = 2;
            } else {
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
