// PowerPoint 97-2003 presentations.
//
// "Current User" gives the offset of the last edit in "PowerPoint Document"; that
// user-edit record gives the persist directory, which maps the document's persist
// id to the offset of the document container. From there the stream is walked
// record by record to its end: containers are entered, the text atoms (UTF-16 or
// 8-bit) are read, everything else is stepped over by its length. So the text of
// every slide, note and master after the document container is read in stream
// order.
#include <algorithm>

#include "Zendex/zddll/office/CompoundStream.h"
#include "Zendex/zddll/office/OfficeFilter.h"

namespace zendex::office {

namespace {

constexpr uint32_t kCurrentUserSize = 20;
constexpr uint32_t kHeaderToken = 0xE391C05F;  // another token marks an encrypted document
constexpr uint16_t kMaxUserName = 255;
constexpr size_t kUserEditSize = 28;
constexpr uint16_t kTextCharsAtom = 4000;
constexpr uint16_t kTextBytesAtom = 4008;
constexpr size_t kRecordsPerProduce = 64;

struct RecordHeader {
  uint16_t verInstance = 0;
  uint16_t type = 0;
  uint32_t length = 0;
  bool IsContainer() const { return (verInstance & 0x000F) == 0x000F; }
};

bool ReadHeader(StorageInputStream& s, RecordHeader& h) {
  return s.Read16(h.verInstance) && s.Read16(h.type) && s.Read32(h.length);
}

}  // namespace

struct PptFilter::State {
  StorageInputStream doc;
  uint64_t pos = 0;  // the next record of the walk
  bool ended = false;
};

PptFilter::PptFilter() = default;
PptFilter::~PptFilter() = default;

bool PptFilter::OpenDocument(const CompoundFile& file) {
  m_state = std::make_unique<State>();
  State& s = *m_state;
  if (!s.doc.Open(file, u"PowerPoint Document")) return false;

  // The current-user atom: its size, the token of an unencrypted document, the
  // length of the user name and the offset of the current edit.
  StorageInputStream user;
  RecordHeader header;
  uint8_t cu[kCurrentUserSize];
  if (!user.Open(file, u"Current User") || !ReadHeader(user, header) || !user.Read(cu, sizeof(cu))) return false;
  const std::vector<uint8_t> current(cu, cu + sizeof(cu));
  if (Le32(current, 0) != kCurrentUserSize || Le32(current, 4) != kHeaderToken ||
      Le16(current, 12) > kMaxUserName)
    return false;

  // The user-edit record; bytes missing from it count as 0.
  std::vector<uint8_t> edit(kUserEditSize, 0);
  if (s.doc.SeekSet(Le32(current, 8)) && ReadHeader(s.doc, header)) {
    for (uint8_t& b : edit)
      if (!s.doc.GetByte(b)) break;
  }
  const uint32_t dirOffset = Le32(edit, 12);
  const uint32_t docId = Le32(edit, 16);

  // The persist directory: entries of a word holding the first persist id (low 20
  // bits) and a count (high 12 bits), followed by that many offsets.
  if (!s.doc.SeekSet(dirOffset) || !ReadHeader(s.doc, header) || header.length > s.doc.Remaining()) return false;
  std::vector<uint8_t> dir(header.length);
  if (!s.doc.Read(dir.data(), dir.size())) return false;
  uint64_t docOffset = 0xFFFFFFFF;  // not found: no record can be read there
  const size_t words = dir.size() / 4;
  for (size_t i = 0; i < words;) {
    const uint32_t entry = Le32(dir, 4 * i);
    const uint32_t first = entry & 0xFFFFF;
    const uint32_t count = entry >> 20;
    if (docId >= first && docId - first < count) {
      const size_t at = i + 1 + (docId - first);
      if (at < words) docOffset = Le32(dir, 4 * at);
      break;
    }
    i += size_t{count} + 1;
  }

  if (!s.doc.SeekSet(docOffset) || !ReadHeader(s.doc, header)) return false;
  s.pos = docOffset;
  return true;
}

void PptFilter::CloseDocument() { m_state.reset(); }

bool PptFilter::Produce() {
  if (!m_state || m_state->ended) return false;
  State& s = *m_state;
  for (size_t n = 0;; ++n) {
    if (n == kRecordsPerProduce) return true;  // more records to walk on the next call
    RecordHeader h;
    if (!s.doc.SeekSet(s.pos) || !ReadHeader(s.doc, h)) break;
    s.pos += 8;
    if (h.IsContainer()) continue;
    if (h.type != kTextCharsAtom && h.type != kTextBytesAtom) {
      if (h.length > s.doc.Remaining()) break;
      s.pos += h.length;
      continue;
    }
    if (h.length > s.doc.Remaining()) break;
    std::vector<uint8_t> atom(h.length);
    if (!s.doc.Read(atom.data(), atom.size())) break;
    s.pos += h.length;
    std::string text;
    if (h.type == kTextCharsAtom) {
      for (size_t i = 0; i + 1 < atom.size(); i += 2)
        text.push_back(static_cast<char>(AnsiByte(static_cast<char16_t>(atom[i] | (atom[i + 1] << 8)))));
    } else {
      text.assign(atom.begin(), atom.end());
    }
    for (char ch : text) {
      const unsigned char c = static_cast<unsigned char>(ch);
      switch (c) {
        case '\r': Emit("<par/>"); break;  // paragraph end
        case '\v':  // line break inside a paragraph
        case '\n': Emit("<break/>"); break;
        case '\t': Emit("    "); break;
        default:
          if (c >= 0x20) EmitText(c);
          break;
      }
    }
    Emit(' ');
    return true;
  }
  s.ended = true;
  return false;
}

}  // namespace zendex::office
