// Excel workbooks (BIFF5 "Book" and BIFF8 "Workbook" streams).
//
// The workbook is a sequence of records: a 16-bit type, a 16-bit length and the
// body. A record too long for one body goes on in CONTINUE records (0x003C) right
// after it, so a record is read here together with the CONTINUE records that follow
// it. BIFF8 strings are UTF-16, stored "compressed" (one byte a character, the high
// byte 0) or not, and a string whose characters run into a CONTINUE record starts
// that record with a new flags byte: the rest may be stored the other way.
#include <algorithm>

#include "Zendex/zddll/office/CompoundStream.h"
#include "Zendex/zddll/office/OfficeFilter.h"

namespace zendex::office {

namespace {

enum : uint16_t {
  kBof2 = 0x0009,
  kBof3 = 0x0209,
  kBof4 = 0x0409,
  kBof8 = 0x0809,
  kLabel2 = 0x0004,
  kString2 = 0x0007,
  kContinue = 0x003C,
  kSst = 0x00FC,
  kTxo = 0x01B6,
  kLabel = 0x0204,
  kString = 0x0207,
};
constexpr uint16_t kBiff8Version = 0x0600;

constexpr uint8_t kHighByte = 0x01;
constexpr uint8_t kExtString = 0x04;
constexpr uint8_t kRichString = 0x08;

// The body of one record and of the CONTINUE records after it, read as one run of
// bytes that knows where each record ends.
class RecordReader {
 public:
  struct Segment {
    size_t begin;
    size_t end;
  };

  RecordReader(const std::vector<uint8_t>& data, std::vector<Segment> segments)
      : m_d(data), m_segs(std::move(segments)), m_pos(m_segs.empty() ? 0 : m_segs[0].begin) {}

  bool Byte(uint8_t& b) {
    if (!SkipEmpty()) return false;
    b = m_d[m_pos++];
    return true;
  }
  bool U16(uint16_t& v) {
    uint8_t a = 0, b = 0;
    if (!Byte(a) || !Byte(b)) return false;
    v = static_cast<uint16_t>(a | (b << 8));
    return true;
  }
  bool U32(uint32_t& v) {
    uint16_t a = 0, b = 0;
    if (!U16(a) || !U16(b)) return false;
    v = a | (static_cast<uint32_t>(b) << 16);
    return true;
  }
  bool Skip(uint64_t n) {
    while (n > 0) {
      if (!SkipEmpty()) return false;
      const size_t take = static_cast<size_t>(std::min<uint64_t>(n, m_segs[m_seg].end - m_pos));
      m_pos += take;
      n -= take;
    }
    return true;
  }
  // Moves to the end of the first record, where the CONTINUE records begin.
  void SeekToFirstContinue() {
    if (!m_segs.empty()) {
      m_seg = 0;
      m_pos = m_segs[0].end;
    }
  }

  // count characters, one byte each (high false) or two; where the characters run
  // into the next record, that record begins with a flags byte that says how the
  // rest is stored. Characters are converted to Windows-1252.
  bool Chars(uint32_t count, bool high, std::string& out) {
    while (count > 0) {
      if (m_seg >= m_segs.size()) return false;
      if (m_pos >= m_segs[m_seg].end) {
        if (++m_seg >= m_segs.size()) return false;
        m_pos = m_segs[m_seg].begin;
        if (m_pos >= m_segs[m_seg].end) continue;  // an empty record carries nothing
        high = (m_d[m_pos++] & kHighByte) != 0;
        continue;
      }
      const size_t unit = high ? 2 : 1;
      const size_t fit = std::min<size_t>(count, (m_segs[m_seg].end - m_pos) / unit);
      if (fit == 0) {  // half a character at the end of a record: not a character
        m_pos = m_segs[m_seg].end;
        continue;
      }
      for (size_t i = 0; i < fit; ++i) {
        const char16_t c = high ? static_cast<char16_t>(m_d[m_pos] | (m_d[m_pos + 1] << 8)) : m_d[m_pos];
        out.push_back(static_cast<char>(AnsiByte(c)));
        m_pos += unit;
      }
      count -= static_cast<uint32_t>(fit);
    }
    return true;
  }

  // A BIFF8 string: 16-bit count, flags, the counts of formatting runs and of
  // phonetic data when the flags say so, the characters, then the runs and the
  // phonetic data (both skipped).
  bool UnicodeString(std::string& out) {
    uint16_t count = 0;
    uint8_t flags = 0;
    uint16_t runs = 0;
    uint32_t ext = 0;
    if (!U16(count) || !Byte(flags)) return false;
    if ((flags & kRichString) && !U16(runs)) return false;
    if ((flags & kExtString) && !U32(ext)) return false;
    if (!Chars(count, (flags & kHighByte) != 0, out)) return false;
    return Skip(4ULL * runs) && Skip(ext);
  }
  // A BIFF5 string: 16-bit count and the bytes in the workbook's code page.
  bool ByteString(std::string& out) {
    uint16_t count = 0;
    return U16(count) && Bytes(count, out);
  }
  bool Bytes(uint32_t count, std::string& out) {
    for (uint32_t i = 0; i < count; ++i) {
      uint8_t b = 0;
      if (!Byte(b)) return false;
      out.push_back(static_cast<char>(b));
    }
    return true;
  }

 private:
  // Steps over ends of records; false at the end of the last one.
  bool SkipEmpty() {
    while (m_seg < m_segs.size() && m_pos >= m_segs[m_seg].end) {
      if (++m_seg < m_segs.size()) m_pos = m_segs[m_seg].begin;
    }
    return m_seg < m_segs.size();
  }

  const std::vector<uint8_t>& m_d;
  std::vector<Segment> m_segs;
  size_t m_seg = 0;
  size_t m_pos = 0;
};

// One cell text as the markup carries it, followed by a space; empty when the text
// has no characters.
std::string Chunk(const std::string& text) {
  std::string out;
  bool any = false;
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == 0) continue;
    any = true;
    switch (c) {
      case '\n': out += "<break/>"; break;
      case '\t': out += "    "; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      default:
        if (c >= 0x20) out.push_back(static_cast<char>(c));
        break;
    }
  }
  if (!any) return {};
  out.push_back(' ');
  return out;
}

}  // namespace

ExcelFilter::ExcelFilter() = default;
ExcelFilter::~ExcelFilter() = default;

bool ExcelFilter::OpenDocument(const CompoundFile& file) {
  m_chunks.clear();
  m_next = 0;
  StorageInputStream stream;
  if (!stream.Open(file, u"Workbook", u"Book")) return false;
  std::vector<uint8_t> d;
  if (!stream.ReadAll(d)) return true;  // a broken stream has no text

  // Before the first BOF record the stream's name tells the version.
  bool biff8 = file.FindStream(u"Workbook") != kel::cfb::Reader::kNone;
  auto add = [this](const std::string& text) {
    std::string chunk = Chunk(text);
    if (!chunk.empty()) m_chunks.push_back(std::move(chunk));
  };

  size_t pos = 0;
  while (pos + 4 <= d.size()) {
    const uint16_t type = Le16(d, pos);
    const uint16_t len = Le16(d, pos + 2);
    if (type == 0xFFFF || len == 0xFFFF) break;
    std::vector<RecordReader::Segment> segs;
    segs.push_back({pos + 4, std::min<size_t>(pos + 4 + len, d.size())});
    size_t next = pos + 4 + len;
    while (next + 4 <= d.size() && Le16(d, next) == kContinue) {
      const size_t clen = Le16(d, next + 2);
      segs.push_back({next + 4, std::min<size_t>(next + 4 + clen, d.size())});
      next += 4 + clen;
    }
    RecordReader r(d, std::move(segs));
    std::string text;
    switch (type) {
      case kBof8: {
        uint16_t version = 0;
        biff8 = r.U16(version) && version == kBiff8Version;
        break;
      }
      case kBof2:
      case kBof3:
      case kBof4: biff8 = false; break;
      case kSst: {
        uint32_t total = 0, count = 0;
        if (!r.U32(total) || !r.U32(count)) break;
        // Each string takes at least three bytes, so the data ends the loop long
        // before a hostile count could.
        for (uint32_t i = 0; i < count; ++i) {
          text.clear();
          const bool whole = r.UnicodeString(text);
          add(text);  // a string cut off by the end of the data still counts
          if (!whole) break;
        }
        break;
      }
      case kLabel:
        if (r.Skip(6)) {
          biff8 ? r.UnicodeString(text) : r.ByteString(text);
          add(text);  // a text cut off by the end of the data still counts
        }
        break;
      case kString:
        biff8 ? r.UnicodeString(text) : r.ByteString(text);
        add(text);
        break;
      case kLabel2: {
        uint8_t n = 0;
        if (r.Skip(7) && r.Byte(n)) r.Bytes(n, text);
        add(text);
        break;
      }
      case kString2: {
        uint8_t n = 0;
        if (r.Byte(n)) r.Bytes(n, text);
        add(text);
        break;
      }
      case kTxo: {
        // A text box or a cell comment: the characters fill the first CONTINUE
        // records (each starting with a flags byte), the formatting runs follow.
        uint16_t count = 0;
        if (biff8 && r.Skip(10) && r.U16(count) && count > 0) {
          r.SeekToFirstContinue();
          r.Chars(count, false, text);
          add(text);
        }
        break;
      }
      default: break;  // other records, and the CONTINUE records that belong to them
    }
    pos = next;
  }
  return true;
}

void ExcelFilter::CloseDocument() {
  m_chunks.clear();
  m_next = 0;
}

bool ExcelFilter::Produce() {
  if (m_next >= m_chunks.size()) return false;
  Emit(m_chunks[m_next].c_str());
  m_chunks[m_next].clear();
  m_chunks[m_next].shrink_to_fit();
  ++m_next;
  return true;
}

}  // namespace zendex::office
