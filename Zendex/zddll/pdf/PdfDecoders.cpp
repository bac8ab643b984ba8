/*
 * Stacks pull-style decoders: a request for one byte at the top runs down through GetChar to the
 * stream data at the bottom, and each layer turns what it receives into its own output. Flate
 * collects its whole input before it hands out a byte, LZW decodes in small steps, and the others
 * work by byte or by group. The base class keeps the byte given back and charges decoded bytes to
 * the shared budget. The end of the data is -1, while input that a decoder refuses raises
 * PdfError.
 */
#include "Zendex/zddll/pdf/PdfDecoders.h"

#include <zlib.h>

#include <algorithm>

#include "Zendex/zddll/pdf/PdfError.h"
#include "Zendex/zddll/pdf/PdfObjects.h"

namespace zendex::pdf {

// The amount is taken before the test, so spending exactly the last byte passes, and once left is
// negative later calls keep failing.
void ReadBudget::Spend(int64_t n) {
  left -= n;
  if (left < 0) Fail("reading limit of the document reached");
}

FilterInterface::FilterInterface(std::unique_ptr<FilterInterface> source, ReadBudget* budget)
    : m_source(std::move(source)), m_budget(budget) {}

// The budget is read through m_source because source has already been moved from; this needs
// m_source to stay declared before m_budget.
FilterInterface::FilterInterface(std::unique_ptr<FilterInterface> source)
    : m_source(std::move(source)), m_budget(m_source ? m_source->m_budget : nullptr) {}

int FilterInterface::GetChar() {
  if (m_end) return -1;
  if (m_hasPutBack) {
    m_hasPutBack = false;
    return m_putBack;
  }
  const int c = GetNextChar();
  // The bottom of a chain has no source and pays nothing here. With two decoders on top of it,
  // each one pays for its own output; a byte given back was paid for when first read.
  if (c >= 0 && m_source && m_budget) m_budget->Spend(1);
  return c;
}

void FilterInterface::UnGetChar(int c) {
  if (m_hasPutBack) Fail("FilterInterface: UnGetChar: cannot do multiple ungets");
  m_hasPutBack = true;
  m_putBack = c;
}

// ---------------------------------------------------------------------------

StreamDataFilter::StreamDataFilter(const std::string& data, ReadBudget* budget)
    : FilterInterface(nullptr, budget), m_data(data) {}

int StreamDataFilter::GetNextChar() {
  if (m_pos >= m_data.size()) return -1;
  return static_cast<unsigned char>(m_data[m_pos++]);
}

// ---------------------------------------------------------------------------

void FlateFilter::Decode() {
  std::vector<unsigned char> in;
  in.reserve(65536);
  for (int c = SourceChar(); c >= 0; c = SourceChar()) {
    if (in.size() >= kFlateLimit) Fail("FlateFilter: compressed data too large");
    in.push_back(static_cast<unsigned char>(c));
  }

  // Zeroed allocator fields make zlib use its default allocation.
  z_stream z{};
  if (inflateInit(&z) != Z_OK) Fail("FlateFilter: Uncompress: Z_MEM_ERROR");
  z.next_in = in.data();
  z.avail_in = static_cast<uInt>(in.size());
  // The output grows as it is produced, up to a fixed limit whatever the input.
  m_out.resize(std::min(kFlateLimit, std::max<size_t>(65536, in.size() * 4)));
  size_t produced = 0;
  int rc;
  for (;;) {
    // Both output fields are set again each round, because the resize below can move the buffer.
    z.next_out = m_out.data() + produced;
    z.avail_out = static_cast<uInt>(m_out.size() - produced);
    rc = inflate(&z, Z_NO_FLUSH);
    produced = m_out.size() - z.avail_out;
    if (rc == Z_STREAM_END) break;
    if (rc == Z_OK && z.avail_out == 0) {
      if (m_out.size() >= kFlateLimit) {
        // Full: the data may still end without another byte; else it is too much.
        unsigned char spare;
        z.next_out = &spare;
        z.avail_out = 1;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_STREAM_END || z.avail_out == 0) rc = Z_BUF_ERROR;
        break;
      }
      // Doubling keeps the copying low: 20000 input bytes start with 80000 of output, then 160000,
      // and so on up to the limit.
      m_out.resize(std::min(kFlateLimit, m_out.size() * 2));
      continue;
    }
    if (rc == Z_OK) continue;
    break;  // Z_BUF_ERROR: the data ended early; or a failure
  }
  inflateEnd(&z);
  std::vector<unsigned char>().swap(in);
  // inflateEnd has already run, so throwing from here leaves no zlib state behind. Data that ended
  // early fails as a whole; no partial output is handed out.
  switch (rc) {
    case Z_STREAM_END:
      break;
    case Z_BUF_ERROR:
      Fail("FlateFilter: Uncompress: Z_BUF_ERROR");
    case Z_MEM_ERROR:
      Fail("FlateFilter: Uncompress: Z_MEM_ERROR");
    case Z_DATA_ERROR:
    case Z_NEED_DICT:
      Fail("FlateFilter: Uncompress: Z_DATA_ERROR");
    default:
      break;
  }
  m_out.resize(produced);
}

int FlateFilter::GetNextChar() {
  if (!m_decoded) {
    m_decoded = true;
    Decode();
  }
  // The buffer is freed as soon as it is used up. With m_out empty and m_pos at 0, later calls
  // come here again and keep returning -1.
  if (m_pos >= m_out.size()) {
    std::vector<unsigned char>().swap(m_out);
    m_pos = 0;
    return -1;
  }
  return m_out[m_pos++];
}

// ---------------------------------------------------------------------------

namespace {
constexpr int kLzwClear = 256;
constexpr int kLzwEnd = 257;
constexpr int kLzwTableSize = 4096;
constexpr size_t kLzwStep = 100;
}  // namespace

// The 256 single-byte strings are entered once and stay. Reset merely moves m_nextCode back to
// 258, and the longer strings from there on are overwritten as new ones arrive.
LzwFilter::LzwFilter(std::unique_ptr<FilterInterface> source) : FilterInterface(std::move(source)) {
  m_table.resize(kLzwTableSize);
  for (int i = 0; i < 256; ++i)
    m_table[i] = Entry{-1, static_cast<unsigned char>(i), static_cast<unsigned char>(i), 1};
  Reset();
}

void LzwFilter::Reset() {
  m_nextCode = 258;
  m_width = 9;
  m_previous = -1;
}

// Codes are packed highest bit first. At width 9 with no bits left, two bytes give 16 bits: the
// upper 9 are the code and 7 remain, so the next call needs one byte more. Two reads suffice, as
// the width never exceeds 12.
int LzwFilter::GetCode() {
  if (m_bitCount < m_width) {
    const int c = SourceChar();
    if (c < 0) Fail("LzwFilter: GetBits: unexpected eof1");
    m_bits = (m_bits << 8) | static_cast<unsigned>(c);
    m_bitCount += 8;
    if (m_bitCount < m_width) {
      const int d = SourceChar();
      if (d < 0) Fail("LzwFilter: GetBits: unexpected eof2");
      m_bits = (m_bits << 8) | static_cast<unsigned>(d);
      m_bitCount += 8;
    }
  }
  m_bitCount -= m_width;
  const int code = static_cast<int>((m_bits >> m_bitCount) & ((1u << m_width) - 1));
  m_bits &= (1u << m_bitCount) - 1;
  return code;
}

// Following the prefixes yields the string back to front, so its full length is reserved first and
// then filled from the end.
void LzwFilter::AppendString(int code) {
  m_out.resize(m_out.size() + static_cast<size_t>(m_table[code].length));
  size_t at = m_out.size();
  for (int c = code; c >= 0; c = m_table[c].prefix) m_out[--at] = m_table[c].last;
}

void LzwFilter::DecodeStep() {
  m_out.clear();
  m_pos = 0;
  while (m_out.size() < kLzwStep) {
    const int code = GetCode();
    if (code == kLzwClear) {
      Reset();
      continue;
    }
    if (code == kLzwEnd) {
      m_sawEnd = true;
      return;
    }
    int current = code;
    // A known code also adds an entry: the previous string plus the first byte of this one.
    // Nothing is added right after a clear, when there is no previous string, or once all 4096
    // entries are used.
    if (code < m_nextCode && (code < 256 || code > kLzwEnd)) {
      if (m_previous >= 0 && m_nextCode < kLzwTableSize) {
        const Entry& p = m_table[m_previous];
        m_table[m_nextCode] = Entry{m_previous, m_table[code].first, p.first, p.length + 1};
        ++m_nextCode;
      }
    } else {
      // Not yet in the table: the previous string followed by its own first byte.
      if (m_previous < 0) Fail("LzwFilter: invalid code");
      const Entry& p = m_table[m_previous];
      // After 97 ('a'), the code 258 names the entry being built here and gives "aa". m_nextCode
      // is at most 4095 on this path, since a 12-bit code would otherwise have been below it, so
      // the write stays inside the table.
      current = m_nextCode;
      m_table[m_nextCode] = Entry{m_previous, p.first, p.first, p.length + 1};
      ++m_nextCode;
    }
    AppendString(current);
    m_previous = current;
    // The width grows one code early: with m_nextCode at 511 the next code is already read with 10
    // bits, though 511 still fits in 9.
    if (m_nextCode >= 2047)
      m_width = 12;
    else if (m_nextCode >= 1023)
      m_width = 11;
    else if (m_nextCode >= 511)
      m_width = 10;
  }
}

int LzwFilter::GetNextChar() {
  // A step that meets the end code may still have produced bytes; they are handed out before m_end
  // is set. If it produced none, the loop comes round and ends.
  while (m_pos >= m_out.size()) {
    if (m_sawEnd) {
      m_end = true;
      return -1;
    }
    DecodeStep();
  }
  return m_out[m_pos++];
}

// ---------------------------------------------------------------------------

int Ascii85Filter::GetNextChar() {
  if (m_index < m_count) return m_group[m_index++];
  if (m_final) {
    m_end = true;
    return -1;
  }
  uint32_t digits[5];
  int k = 0;
  for (;;) {
    const int c = SourceChar();
    if (c < 0) {
      // Input without the end marker ends as if the marker stood here.
      m_final = true;
      break;
    }
    if (IsWhiteSpace(c)) continue;
    if (c == 'z') {
      if (k != 0) Fail("z inside ascii85 5-tuple");
      // 'z' is short for four zero bytes: the first is returned now and m_index 1 leaves three for
      // the next calls.
      std::fill(m_group, m_group + 4, 0);
      m_count = 4;
      m_index = 1;
      return 0;
    }
    if (c == '~') {
      if (SourceChar() != '>') Fail("~ without > in ascii85 section");
      m_final = true;
      break;
    }
    digits[k++] = static_cast<uint32_t>(c - 33);
    if (k == 5) break;
  }
  m_count = 4;
  if (m_final) {
    // A partial group of k digits gives k - 1 bytes, the missing digits taken
    // as the highest.
    if (k < 2) {
      m_end = true;
      return -1;
    }
    m_count = k - 1;
    // "5l" has the digits 20 and 75; filled up with 84 the value is 1090685999, whose top byte is
    // 65, 'A'. Filling with zeros would give 64.
    for (int i = k; i < 5; ++i) digits[i] = 84;
  }
  uint32_t value = 0;
  for (uint32_t d : digits) value = value * 85 + d;
  for (int i = 0; i < 4; ++i) m_group[i] = static_cast<unsigned char>(value >> (24 - 8 * i));
  m_index = 1;
  return m_group[0];
}

// ---------------------------------------------------------------------------

int AsciiHexFilter::HexToInt(int c) {
  const int value = HexDigitValue(c);
  if (value < 0) Fail("AsciiHexFilter: HexToInt: invalid hex character");
  return value;
}

namespace {
bool IsHexSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
}  // namespace

int AsciiHexFilter::GetNextChar() {
  int first;
  do first = SourceChar();
  while (IsHexSpace(first));
  // Input that stops without '>' is a failure here, whereas Ascii85Filter accepts it.
  if (first < 0) Fail("AsciiHexFilter: GetNextChar: unexpected EOD");
  if (first == '>') {
    m_end = true;
    return -1;
  }
  int second;
  do second = SourceChar();
  while (IsHexSpace(second));
  if (second == '>') {
    // An odd last digit is taken as followed by 0, so "7>" gives 112. The '>' goes back for the
    // next call to find and end on.
    SourceUnget('>');
    second = '0';
  }
  const int high = HexToInt(first);
  return 16 * high + HexToInt(second);
}

// ---------------------------------------------------------------------------

int RunLengthFilter::GetNextChar() {
  if (m_repeat > 0) {
    --m_repeat;
    return m_byte;
  }
  int c;
  if (m_literal > 0) {
    --m_literal;
    c = SourceChar();
  } else {
    // A length of 0 to 127 copies length + 1 bytes, so 2 copies three: one now and m_literal 2.
    // From 129 on, one byte is repeated 257 - length times, so 254 gives it now and twice more.
    // 128 ends the data.
    const int length = SourceChar();
    if (length == 128 || length < 0) {
      m_end = true;
      return -1;
    }
    c = SourceChar();
    if (length > 128) {
      m_byte = c;
      m_repeat = 257 - length - 1;
    } else {
      m_literal = length;
    }
  }
  if (c < 0) {
    // The input ended inside a run.
    m_end = true;
    return -1;
  }
  return c;
}

// ---------------------------------------------------------------------------

std::unique_ptr<FilterInterface> ChainFilter(std::unique_ptr<FilterInterface> chain, const std::string& name) {
  // Names must match in full, case included.
  if (name == "ASCIIHexDecode") return std::make_unique<AsciiHexFilter>(std::move(chain));
  if (name == "ASCII85Decode") return std::make_unique<Ascii85Filter>(std::move(chain));
  if (name == "RunLengthDecode") return std::make_unique<RunLengthFilter>(std::move(chain));
  if (name == "FlateDecode") return std::make_unique<FlateFilter>(std::move(chain));
  if (name == "LZWDecode") return std::make_unique<LzwFilter>(std::move(chain));
  Fail("Page: ChainFilter: unsupported filter type");
}

}  // namespace zendex::pdf
