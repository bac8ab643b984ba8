// Word 97-2003 documents.
//
// The file information block at the start of "WordDocument" tells where the text
// is. Word 97 and later (nFib above 104) always keep a piece table in the table
// stream ("1Table" or "0Table"): it maps the document's character positions to
// runs of 8-bit (Windows-1252) or 16-bit (UTF-16) characters in "WordDocument",
// whether the file was fast-saved or not, so the text is read through it. Older
// documents, and Word 97 documents whose piece table is missing, keep their text as
// the 8-bit bytes from fcMin to fcMac.
#include <algorithm>

#include "Zendex/zddll/office/CompoundStream.h"
#include "Zendex/zddll/office/OfficeFilter.h"

namespace zendex::office {

namespace {

constexpr uint16_t kFlagFastSaved = 0x0004;
constexpr uint16_t kFlagEncrypted = 0x0100;
constexpr uint16_t kFlagTable1 = 0x0200;
constexpr uint16_t kLastWord6Fib = 104;
constexpr size_t kFibBaseSize = 32;
constexpr size_t kClxAt = 0x1A2;  // fcClx, then lcbClx
constexpr uint32_t kCompressedBit = 0x40000000;
constexpr size_t kCharsPerProduce = 256;

struct Piece {
  uint32_t cpStart = 0;
  uint32_t cpEnd = 0;
  uint64_t fc = 0;  // byte offset in "WordDocument" of the piece's first character
  bool compressed = false;
};

// The complex file information at the table stream's current position: property
// groups (skipped), then the piece table. False when there is none.
bool ReadPieceTable(StorageInputStream& table, std::vector<Piece>& pieces) {
  uint8_t kind = 0;
  if (!table.GetByte(kind)) return false;
  while (kind == 1) {
    uint16_t size = 0;
    if (!table.Read16(size)) return false;
    if (size > 0 && size <= 0x7FFF) table.SeekCur(size);
    if (!table.GetByte(kind)) return false;
  }
  uint32_t lcb = 0;
  if (kind != 2 || !table.Read32(lcb) || lcb < 4 || lcb > table.Remaining()) return false;
  const size_t n = (lcb - 4) / 12;
  std::vector<uint32_t> cps(n + 1);
  for (uint32_t& cp : cps)
    if (!table.Read32(cp)) return false;
  pieces.clear();
  pieces.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    uint8_t pcd[8];
    if (!table.Read(pcd, sizeof(pcd))) return false;
    // Character positions never go back; a table that does is cut there.
    if (cps[i + 1] < cps[i]) break;
    const uint32_t fc = static_cast<uint32_t>(pcd[2]) | (static_cast<uint32_t>(pcd[3]) << 8) |
                        (static_cast<uint32_t>(pcd[4]) << 16) | (static_cast<uint32_t>(pcd[5]) << 24);
    Piece p;
    p.cpStart = cps[i];
    p.cpEnd = cps[i + 1];
    p.compressed = (fc & kCompressedBit) != 0;
    p.fc = p.compressed ? (fc & ~kCompressedBit) / 2 : fc;
    pieces.push_back(p);
  }
  return !pieces.empty();
}

}  // namespace

struct WordFilter::State {
  StorageInputStream doc;
  bool usePieces = false;
  // Piece table: the piece being read and the current character position.
  std::vector<Piece> pieces;
  size_t piece = 0;
  uint32_t cp = 0;
  // 8-bit text: the byte range [pos, end) of "WordDocument".
  uint64_t pos = 0;
  uint64_t end = 0;
  // A document has at most as many characters as its stream has bytes; a piece
  // table that claims more (pieces sharing bytes) is cut there.
  uint64_t budget = 0;
  bool ended = false;

  // The next character of the text as a Windows-1252 byte; false at the end.
  bool NextByte(unsigned char& b) {
    if (ended || budget == 0) return false;
    --budget;
    if (!usePieces) {
      uint8_t v = 0;
      if (pos >= end || !doc.SeekSet(pos) || !doc.GetByte(v)) return false;
      ++pos;
      b = v;
      return true;
    }
    while (piece < pieces.size() && cp >= pieces[piece].cpEnd) ++piece;
    if (piece >= pieces.size() || cp < pieces[piece].cpStart) return false;
    const Piece& p = pieces[piece];
    const uint64_t index = cp - p.cpStart;
    ++cp;
    if (p.compressed) {
      uint8_t v = 0;
      if (!doc.SeekSet(p.fc + index) || !doc.GetByte(v)) return false;
      b = v;
    } else {
      uint16_t unit = 0;
      if (!doc.SeekSet(p.fc + 2 * index) || !doc.Read16(unit)) return false;
      b = AnsiByte(static_cast<char16_t>(unit));
    }
    return true;
  }
};

WordFilter::WordFilter() = default;
WordFilter::~WordFilter() = default;

bool WordFilter::OpenDocument(const CompoundFile& file) {
  m_state = std::make_unique<State>();
  State& s = *m_state;
  if (!s.doc.Open(file, u"WordDocument")) return false;
  s.budget = s.doc.Size();
  uint8_t fib[kFibBaseSize];
  if (!s.doc.Read(fib, sizeof(fib))) {
    s.ended = true;  // no text, but the summary information still counts
    return true;
  }
  const std::vector<uint8_t> base(fib, fib + sizeof(fib));
  const uint16_t nFib = Le16(base, 2);
  const uint16_t flags = Le16(base, 10);
  if (flags & kFlagEncrypted) {
    s.ended = true;  // encrypted text would come out as noise
    return true;
  }
  const bool fastSaved = (flags & kFlagFastSaved) && nFib > kLastWord6Fib;
  if (nFib > kLastWord6Fib) {
    uint32_t fcClx = 0;
    StorageInputStream table;
    if (s.doc.SeekSet(kClxAt) && s.doc.Read32(fcClx) &&
        table.Open(file, (flags & kFlagTable1) ? u"1Table" : u"0Table") && table.SeekSet(fcClx) &&
        ReadPieceTable(table, s.pieces)) {
      s.usePieces = true;
      return true;
    }
    s.pieces.clear();
    if (fastSaved) {
      s.ended = true;  // a fast-saved document without its piece table has no readable text
      return true;
    }
  }
  s.pos = Le32(base, 24);
  s.end = std::min<uint64_t>(Le32(base, 28), s.doc.Size());
  return true;
}

void WordFilter::CloseDocument() { m_state.reset(); }

bool WordFilter::Produce() {
  if (!m_state) return false;
  for (size_t n = 0; n < kCharsPerProduce; ++n) {
    unsigned char b = 0;
    if (!m_state->NextByte(b)) {
      m_state->ended = true;
      return false;
    }
    switch (b) {
      case 0x0D: Emit("<par/>"); break;  // paragraph end
      case 0x0C: Emit("<par/>"); break;  // page or section break
      case 0x0B: Emit("<break/>"); break;  // line break
      case 0x07: Emit("<break/>"); break;  // end of a table cell or row
      case 0x0E: Emit("<break/>"); break;  // column break
      case 0x09: Emit("    "); break;
      case 0x13: case 0x14: case 0x15:  // field begin, separator, end
      case 0xA0: Emit(' '); break;  // non-breaking space
      case 0x1E: case 0x2D: Emit('-'); break;  // non-breaking hyphen, hyphen
      case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x29: break;
      default:
        if (b >= 0x20) EmitText(b);
        break;
    }
  }
  return true;
}

}  // namespace zendex::office
