/*
 * Turns a tree of nodes into the bytes of a compound file in three passes. Serialize first
 * flattens the tree into a list whose index is the directory entry id, checking names and sizes on
 * the way. It then gives every part its run of sectors and builds the FAT and mini FAT in memory.
 * Last it fills a zeroed buffer of the final size. The checks come before that buffer is
 * allocated, so out is empty whenever an error is returned.
 */
#include "platform/storage/CompoundWriter.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "platform/storage/Storage.h"

namespace kel::cfb {

namespace {

// One directory entry in the making. node points into the caller's tree and is not owned. start
// counts mini sectors for streams below the cutoff and file sectors for larger ones.
struct Flat {
  const Node* node = nullptr;
  EntryType type = EntryType::Empty;
  uint32_t left = kNoStream, right = kNoStream, child = kNoStream;
  Color color = Color::Black;
  uint32_t start = kEndOfChain;
  uint64_t size = 0;
};

uint64_t CeilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// Links flat[base + lo, base + hi) (sorted) as a balanced tree; nodes at redDepth
// (the incomplete last level) are red. Returns the id of the subtree's root.
uint32_t BuildTree(std::vector<Flat>& flat, uint32_t base, uint32_t lo, uint32_t hi, unsigned depth,
                   unsigned redDepth) {
  if (lo >= hi) return kNoStream;
  const uint32_t mid = lo + (hi - lo) / 2;
  const uint32_t id = base + mid;
  flat[id].left = BuildTree(flat, base, lo, mid, depth + 1, redDepth);
  flat[id].right = BuildTree(flat, base, mid + 1, hi, depth + 1, redDepth);
  flat[id].color = depth == redDepth ? Color::Red : Color::Black;
  return id;
}

unsigned FloorLog2(uint64_t v) {
  unsigned r = 0;
  while (v >>= 1) ++r;
  return r;
}

void PutChain(std::vector<uint32_t>& table, uint32_t start, uint64_t count) {
  // Start 5 and count 3 give table[5] = 6, table[6] = 7 and table[7] = ENDOFCHAIN. A count of 0
  // writes nothing, so callers need not test for empty parts.
  for (uint64_t i = 0; i < count; ++i)
    table[start + i] = i + 1 < count ? static_cast<uint32_t>(start + i + 1) : kEndOfChain;
}

void PutName(uint8_t* p, std::u16string_view name) {
  for (size_t i = 0; i < name.size(); ++i) Put16(p + dir::kName + 2 * i, name[i]);
  // The length is in bytes and counts the terminating zero, so 31 characters give 64. The zero
  // itself is not written: it is already there in the cleared buffer.
  Put16(p + dir::kNameLength, static_cast<uint16_t>((name.size() + 1) * 2));
}

void PutClsid(uint8_t* p, const GUID& g) {
  Put32(p, g.Data1);
  Put16(p + 4, g.Data2);
  Put16(p + 6, g.Data3);
  std::memcpy(p + 8, g.Data4, 8);
}

}  // namespace

HRESULT Serialize(const Node& root, unsigned majorVersion, std::vector<uint8_t>& out) {
  out.clear();
  if (majorVersion != 3 && majorVersion != 4) return STG_E_INVALIDPARAMETER;
  const uint32_t ss = majorVersion == 3 ? 512 : 4096;
  const uint32_t perSector = ss / 4;
  const uint64_t maxStream = majorVersion == 3 ? 0x80000000ULL : (uint64_t{kMaxRegSect} * ss);

  // Directory entries: the root first, then each storage's children (sorted) together.
  std::vector<Flat> flat;
  flat.push_back(Flat{&root, EntryType::Root});
  std::unordered_set<const Node*> seen{&root};
  // The list grows while it is walked, which visits the tree level by level. Entries are reached
  // by index because push_back may move them, and a reference to flat[i] held across the loop body
  // would dangle.
  for (size_t i = 0; i < flat.size(); ++i) {
    if (flat[i].type == EntryType::Stream) continue;
    std::vector<const Node*> kids;
    for (const auto& c : flat[i].node->children) {
      // Refusing a node seen before keeps a child list that leads back to an ancestor from making
      // this loop endless.
      if (!c || !seen.insert(c.get()).second) return STG_E_INVALIDPARAMETER;
      if (!IsValidName(c->name)) return STG_E_INVALIDNAME;
      kids.push_back(c.get());
    }
    std::sort(kids.begin(), kids.end(),
              [](const Node* a, const Node* b) { return CompareNames(a->name, b->name) < 0; });
    // Equal names are neighbours after the sort, so comparing adjacent pairs finds every
    // duplicate.
    for (size_t k = 1; k < kids.size(); ++k)
      if (CompareNames(kids[k - 1]->name, kids[k]->name) == 0) return STG_E_INVALIDNAME;
    if (flat.size() + kids.size() >= kNoStream) return STG_E_INVALIDPARAMETER;
    // The children take consecutive ids from base on in sorted order, which lets BuildTree turn a
    // sorted position into an id by addition.
    const uint32_t base = static_cast<uint32_t>(flat.size());
    for (const Node* k : kids) {
      Flat f{k, k->storage ? EntryType::Storage : EntryType::Stream};
      if (!k->storage && k->data.size() > maxStream) return STG_E_INVALIDPARAMETER;
      f.size = k->storage ? 0 : k->data.size();
      f.start = k->storage ? 0 : kEndOfChain;
      flat.push_back(f);
    }
    const uint32_t m = static_cast<uint32_t>(kids.size());
    // The last argument is the depth of the first level that is not full. Four children give
    // FloorLog2(5) = 2: position 2 is on top, 1 and 3 below it, and 0 alone at depth 2 becomes
    // red. Three give FloorLog2(4) = 2, a depth no node reaches, so all stay black.
    flat[i].child = BuildTree(flat, base, 0, m, 0, FloorLog2(uint64_t{m} + 1));
  }

  // Sectors: large streams, the mini stream, the directory, the mini FAT, the FAT, the DIFAT.
  uint64_t next = 0, miniSectors = 0;
  for (Flat& f : flat) {
    if (f.type != EntryType::Stream || f.size == 0) continue;
    if (f.size < kMiniStreamCutoff) {
      f.start = static_cast<uint32_t>(miniSectors);
      miniSectors += CeilDiv(f.size, kMiniSectorSize);
    } else {
      f.start = static_cast<uint32_t>(next);
      next += CeilDiv(f.size, ss);
      if (next > kMaxRegSect) return STG_E_INVALIDPARAMETER;
    }
  }
  const uint64_t miniStreamSectors = CeilDiv(miniSectors * kMiniSectorSize, ss);
  const uint64_t miniStreamStart = next;
  next += miniStreamSectors;
  const uint64_t dirStart = next, dirSectors = CeilDiv(flat.size() * kDirEntrySize, ss);
  next += dirSectors;
  const uint64_t miniFatStart = next, miniFatSectors = CeilDiv(miniSectors * 4, ss);
  next += miniFatSectors;
  uint64_t fatSectors = 0, difatSectors = 0;
  // The FAT also needs entries for its own sectors and the DIFAT's, so the counts are raised until
  // a pass changes nothing. With 128 entries per sector and next = 128, the first pass gives 1 FAT
  // sector, the second needs room for 129 and gives 2, and the third confirms 2.
  for (;;) {
    const uint64_t f = CeilDiv(next + fatSectors + difatSectors, perSector);
    const uint64_t d = f > kHeaderDifatCount ? CeilDiv(f - kHeaderDifatCount, perSector - 1) : 0;
    if (f == fatSectors && d == difatSectors) break;
    fatSectors = f;
    difatSectors = d;
  }
  const uint64_t fatStart = next, difatStart = next + fatSectors;
  const uint64_t total = difatStart + difatSectors;
  if (total > kMaxRegSect) return STG_E_INVALIDPARAMETER;

  // Entries past the last sector used keep this value and so read as free.
  std::vector<uint32_t> fat(fatSectors * perSector, kFreeSect);
  std::vector<uint32_t> miniFat(miniFatSectors * perSector, kFreeSect);
  for (const Flat& f : flat) {
    if (f.type != EntryType::Stream || f.size == 0) continue;
    if (f.size < kMiniStreamCutoff)
      PutChain(miniFat, f.start, CeilDiv(f.size, kMiniSectorSize));
    else
      PutChain(fat, f.start, CeilDiv(f.size, ss));
  }
  PutChain(fat, static_cast<uint32_t>(miniStreamStart), miniStreamSectors);
  PutChain(fat, static_cast<uint32_t>(dirStart), dirSectors);
  PutChain(fat, static_cast<uint32_t>(miniFatStart), miniFatSectors);
  for (uint64_t i = 0; i < fatSectors; ++i) fat[fatStart + i] = kFatSect;
  for (uint64_t i = 0; i < difatSectors; ++i) fat[difatStart + i] = kDifSect;
  // The root entry locates the mini stream, whose place is known only now. Without small streams
  // it keeps ENDOFCHAIN and size 0. The size counts whole mini sectors, including the padding of
  // each stream.
  if (miniSectors > 0) {
    flat[0].start = static_cast<uint32_t>(miniStreamStart);
    flat[0].size = miniSectors * kMiniSectorSize;
  }

  // One extra sector holds the header. The zero fill is relied on later: it pads short streams,
  // ends the names and leaves both timestamps unset.
  out.assign((total + 1) * ss, 0);
  auto sector = [&](uint64_t n) { return out.data() + (n + 1) * ss; };

  // Header.
  uint8_t* h = out.data();
  std::memcpy(h, kSignature, sizeof kSignature);
  Put16(h + hdr::kMinorVersion, 0x003E);
  Put16(h + hdr::kMajorVersion, static_cast<uint16_t>(majorVersion));
  Put16(h + hdr::kByteOrder, 0xFFFE);
  Put16(h + hdr::kSectorShift, majorVersion == 3 ? 9 : 12);
  Put16(h + hdr::kMiniSectorShift, kMiniSectorShift);
  Put32(h + hdr::kNumDirSectors, majorVersion == 3 ? 0 : static_cast<uint32_t>(dirSectors));
  Put32(h + hdr::kNumFatSectors, static_cast<uint32_t>(fatSectors));
  Put32(h + hdr::kFirstDirSector, static_cast<uint32_t>(dirStart));
  Put32(h + hdr::kMiniCutoff, kMiniStreamCutoff);
  Put32(h + hdr::kFirstMiniFat, miniFatSectors ? static_cast<uint32_t>(miniFatStart) : kEndOfChain);
  Put32(h + hdr::kNumMiniFat, static_cast<uint32_t>(miniFatSectors));
  Put32(h + hdr::kFirstDifat, difatSectors ? static_cast<uint32_t>(difatStart) : kEndOfChain);
  Put32(h + hdr::kNumDifat, static_cast<uint32_t>(difatSectors));
  for (uint32_t i = 0; i < kHeaderDifatCount; ++i)
    Put32(h + hdr::kDifat + 4 * i, i < fatSectors ? static_cast<uint32_t>(fatStart + i) : kFreeSect);

  // DIFAT sectors: FAT sector numbers past the first 109, then the next DIFAT sector.
  for (uint64_t d = 0; d < difatSectors; ++d) {
    uint8_t* p = sector(difatStart + d);
    for (uint32_t j = 0; j + 1 < perSector; ++j) {
      // Each DIFAT sector gives its last entry to the link, so with 512-byte sectors the second
      // one (d = 1) starts at index 109 + 127 = 236.
      const uint64_t index = kHeaderDifatCount + d * (perSector - 1) + j;
      Put32(p + 4 * j, index < fatSectors ? static_cast<uint32_t>(fatStart + index) : kFreeSect);
    }
    Put32(p + ss - 4, d + 1 < difatSectors ? static_cast<uint32_t>(difatStart + d + 1) : kEndOfChain);
  }
  for (uint64_t i = 0; i < fat.size(); ++i) Put32(sector(fatStart) + 4 * i, fat[i]);
  for (uint64_t i = 0; i < miniFat.size(); ++i) Put32(sector(miniFatStart) + 4 * i, miniFat[i]);

  // Stream contents.
  for (const Flat& f : flat) {
    if (f.type != EntryType::Stream || f.size == 0) continue;
    // The mini stream's sectors are contiguous here, so a mini sector's place is a plain multiple
    // of 64 from its start, with no chain to follow.
    uint8_t* dst = f.size < kMiniStreamCutoff ? sector(miniStreamStart) + uint64_t{f.start} * kMiniSectorSize
                                              : sector(f.start);
    std::memcpy(dst, f.node->data.data(), f.size);
  }

  // Directory; unused entries carry NOSTREAM links and nothing else.
  uint8_t* d = sector(dirStart);
  const uint64_t slots = dirSectors * (ss / kDirEntrySize);
  for (uint64_t i = 0; i < slots; ++i) {
    uint8_t* p = d + i * kDirEntrySize;
    Put32(p + dir::kLeft, kNoStream);
    Put32(p + dir::kRight, kNoStream);
    Put32(p + dir::kChild, kNoStream);
    if (i >= flat.size()) continue;
    const Flat& f = flat[i];
    PutName(p, f.type == EntryType::Root ? std::u16string_view(u"Root Entry") : std::u16string_view(f.node->name));
    p[dir::kType] = static_cast<uint8_t>(f.type);
    p[dir::kColor] = static_cast<uint8_t>(f.color);
    Put32(p + dir::kLeft, f.left);
    Put32(p + dir::kRight, f.right);
    Put32(p + dir::kChild, f.child);
    // A class id or state bits set on a stream node are not written; those fields stay zero.
    if (f.type != EntryType::Stream) {
      PutClsid(p + dir::kClsid, f.node->clsid);
      Put32(p + dir::kStateBits, f.node->stateBits);
    }
    Put32(p + dir::kStart, f.type == EntryType::Storage ? 0 : f.start);
    Put64(p + dir::kSize, f.size);
  }
  return S_OK;
}

}  // namespace kel::cfb
