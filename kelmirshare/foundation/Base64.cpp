#include "kelmirshare/foundation/Base64.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/text/Codec.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kLineBytes = 57;  // 19 groups, 76 characters

// The two characters of every twelve bits: a group of three bytes is two lookups.
constexpr auto kPairs = [] {
  std::array<std::array<char, 2>, 4096> pairs{};
  for (size_t i = 0; i < pairs.size(); ++i) pairs[i] = {kAlphabet[i >> 6], kAlphabet[i & 0x3F]};
  return pairs;
}();

void EncodeGroup(const BYTE* in, int count, std::string& out) {
  unsigned b0 = in[0], b1 = count > 1 ? in[1] : 0, b2 = count > 2 ? in[2] : 0;
  out.push_back(kAlphabet[b0 >> 2]);
  out.push_back(kAlphabet[((b0 & 0x03) << 4) | (b1 >> 4)]);
  out.push_back(count > 1 ? kAlphabet[((b1 & 0x0F) << 2) | (b2 >> 6)] : '=');
  out.push_back(count > 2 ? kAlphabet[b2 & 0x3F] : '=');
}

// The six-bit value of an alphabet character, 64 for the fill, -1 for others.
constexpr int DecodeValue(int c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  if (c == '=') return 64;
  return -1;
}

// The same by table, for decoding long texts: 0-63 for the alphabet, 64 for the fill,
// 255 for the others.
constexpr auto kDecodeTable = [] {
  std::array<unsigned char, 256> values{};
  for (int i = 0; i < 256; ++i) {
    const int v = DecodeValue(i);
    values[static_cast<size_t>(i)] = static_cast<unsigned char>(v < 0 ? 255 : v);
  }
  return values;
}();

// The values of a group's four places shifted to their bits of the group's 24; any
// character outside the alphabet (the fill included) sets the top bit instead.
constexpr uint32_t kNotAlphabet = 0x80000000u;
constexpr auto kPlaceTables = [] {
  std::array<std::array<uint32_t, 256>, 4> tables{};
  for (size_t place = 0; place < 4; ++place)
    for (size_t c = 0; c < 256; ++c)
      tables[place][c] = kDecodeTable[c] < 64 ? uint32_t{kDecodeTable[c]} << (18 - 6 * place) : kNotAlphabet;
  return tables;
}();

unsigned TableValue(const char* p) { return kDecodeTable[static_cast<unsigned char>(*p)]; }

#if defined(__x86_64__)
// Sixteen alphabet characters in a row at a time, where the processor has SSSE3 (a
// line of a document's text is four such blocks and three groups): each character's
// value found by two lookups of its halves, which also tell characters outside the
// alphabet (the fill, a line break), and the values packed into twelve bytes. Stops
// at the first block that holds another character and returns the bytes written; p
// moves past the blocks decoded.
__attribute__((target("ssse3"))) size_t DecodeBlocks(const unsigned char*& p, const unsigned char* end, BYTE* out) {
  // By the low half of a character: the classes of characters it may be in; by the
  // high half: the class it is in. A character whose two agree is outside the alphabet.
  const __m128i lowClasses =
      _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m128i highClass =
      _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  // What to add to a character for its value, by its high half ('/' apart).
  const __m128i shift = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m128i slash = _mm_set1_epi8(0x2F);
  const __m128i zero = _mm_setzero_si128();
  size_t written = 0;
  while (end - p >= 16) {
    const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i high = _mm_and_si128(_mm_srli_epi32(text, 4), slash);
    const __m128i low = _mm_and_si128(text, slash);
    const __m128i outside = _mm_and_si128(_mm_shuffle_epi8(lowClasses, low), _mm_shuffle_epi8(highClass, high));
    if (_mm_movemask_epi8(_mm_cmpgt_epi8(outside, zero)) != 0) break;
    const __m128i values =
        _mm_add_epi8(text, _mm_shuffle_epi8(shift, _mm_add_epi8(_mm_cmpeq_epi8(text, slash), high)));
    // Two values to twelve bits, two of those to a group's 24, the groups' bytes in order.
    const __m128i pairs = _mm_maddubs_epi16(values, _mm_set1_epi32(0x01400140));
    const __m128i groups = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
    const __m128i bytes =
        _mm_shuffle_epi8(groups, _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + written), bytes);
    const uint32_t last = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(bytes, 8)));
    std::memcpy(out + written + 8, &last, 4);
    written += 12;
    p += 16;
  }
  return written;
}

bool HasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}
#endif

}  // namespace

std::string Base64Encode(const BYTE* data, int count) {
  std::string out;
  if (!data || count <= 0) return out;
  // Full groups in lines of 57 bytes; a last partial group stays on the last line.
  const size_t size = static_cast<size_t>(count), full = size / 3 * 3;
  const size_t breaks = full > 0 ? (full - 1) / kLineBytes : 0;
  out.resize((size + 2) / 3 * 4 + breaks * 2);
  char* o = out.data();
  // A line at a time: its groups, then the break when more groups follow.
  for (size_t line = 0; line < full; line += kLineBytes) {
    const size_t end = std::min(full, line + kLineBytes);
    for (size_t i = line; i < end; i += 3) {
      const unsigned bits = unsigned(data[i]) << 16 | unsigned(data[i + 1]) << 8 | data[i + 2];
      std::memcpy(o, kPairs[bits >> 12].data(), 2);
      std::memcpy(o + 2, kPairs[bits & 0xFFF].data(), 2);
      o += 4;
    }
    if (end < full) {
      o[0] = '\r';
      o[1] = '\n';
      o += 2;
    }
  }
  if (full < size) {
    std::string last;
    EncodeGroup(data + full, static_cast<int>(size - full), last);
    std::memcpy(o, last.data(), 4);
  }
  return out;
}

std::string Base64Encode(const char* text, int length) {
  if (!text) return std::string();
  if (length < 0) length = static_cast<int>(std::strlen(text));
  return Base64Encode(reinterpret_cast<const BYTE*>(text), length);
}

bool IsBase64(std::string_view text) {
  if (text.size() % 4 != 0) return false;
  size_t fill = 0;
  if (!text.empty() && text.back() == '=') fill = text[text.size() - 2] == '=' ? 2 : 1;
  for (size_t i = 0; i + fill < text.size(); ++i)
    if (TableValue(text.data() + i) >= 64) return false;
  return true;
}

int Base64Decode(const char* text, BYTE* out, int limit) {
  if (!text || !out) return 0;
  MBase64Stream stream(limit);
  return static_cast<int>(stream.Decode(text, std::strlen(text), out));
}

size_t MBase64Stream::Decode(const char* text, size_t length, BYTE* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* const end = p + length;
  const bool limited = m_room >= 0;
  size_t written = 0;
  const auto fits = [&](size_t bytes) { return !limited || static_cast<long long>(written + bytes) <= m_room; };
  while (p < end && !m_stopped) {
    // Whole groups of four alphabet characters in a row go at once; a line break,
    // the fill or any other character leaves them to the steps below.
    if (m_filled == 0) {
      const unsigned char* const from = p;
#if defined(__x86_64__)
      if (!limited && HasSsse3()) written += DecodeBlocks(p, end, out + written);
#endif
      size_t groups = static_cast<size_t>(end - p) / 4;
      if (limited) groups = std::min(groups, static_cast<size_t>(m_room - static_cast<long long>(written)) / 3);
      for (; groups > 0; --groups) {
        const uint32_t bits = kPlaceTables[0][p[0]] | kPlaceTables[1][p[1]] | kPlaceTables[2][p[2]] |
                              kPlaceTables[3][p[3]];
        if (bits & kNotAlphabet) break;
        out[written] = static_cast<BYTE>(bits >> 16);
        out[written + 1] = static_cast<BYTE>(bits >> 8);
        out[written + 2] = static_cast<BYTE>(bits);
        written += 3;
        p += 4;
      }
      m_significant += static_cast<size_t>(p - from);
      if (p == end) break;
    }
    const unsigned char v = kDecodeTable[*p++];
    if (v > 64) continue;
    ++m_significant;
    m_values[m_filled++] = v;
    if (m_filled < 4) continue;
    m_filled = 0;
    // Fill in the third or fourth place means two or one byte; elsewhere it counts as 0.
    const size_t bytes = m_values[2] == 64 ? 1 : m_values[3] == 64 ? 2 : 3;
    if (!fits(bytes)) {
      m_stopped = true;
      break;
    }
    for (unsigned char& value : m_values)
      if (value == 64) value = 0;
    const BYTE group[3] = {static_cast<BYTE>((m_values[0] << 2) | (m_values[1] >> 4)),
                           static_cast<BYTE>(((m_values[1] & 0x0F) << 4) | (m_values[2] >> 2)),
                           static_cast<BYTE>(((m_values[2] & 0x03) << 6) | m_values[3])};
    std::memcpy(out + written, group, bytes);
    written += bytes;
  }
  if (limited) m_room -= static_cast<long long>(written);
  return written;
}

CString GuidToBase64(const GUID& guid) {
  BYTE bytes[16] = {static_cast<BYTE>(guid.Data1),       static_cast<BYTE>(guid.Data1 >> 8),
                    static_cast<BYTE>(guid.Data1 >> 16), static_cast<BYTE>(guid.Data1 >> 24),
                    static_cast<BYTE>(guid.Data2),       static_cast<BYTE>(guid.Data2 >> 8),
                    static_cast<BYTE>(guid.Data3),       static_cast<BYTE>(guid.Data3 >> 8)};
  std::memcpy(bytes + 8, guid.Data4, 8);
  std::string encoded = Base64Encode(bytes, 16);
  return CString(encoded.c_str());  // the alphabet is ASCII
}

GUID GuidFromBase64(const std::string& text) {
  GUID guid{};
  BYTE b[24] = {};
  if (Base64Decode(text.c_str(), b, sizeof b) < 16) return guid;
  guid.Data1 = static_cast<DWORD>(b[0]) | static_cast<DWORD>(b[1]) << 8 | static_cast<DWORD>(b[2]) << 16 |
               static_cast<DWORD>(b[3]) << 24;
  guid.Data2 = static_cast<WORD>(b[4] | b[5] << 8);
  guid.Data3 = static_cast<WORD>(b[6] | b[7] << 8);
  std::memcpy(guid.Data4, b + 8, 8);
  return guid;
}

std::u16string StringA2W(const std::string& text) { return kel::AnsiToUtf16(text); }
