/*
 * Opens a compound file from a path or from memory and turns its structure into tables that later
 * reads use. Both kinds of open clear the object, set the byte source and run Parse, whose order
 * is fixed because each part is needed to find the next: header, DIFAT, FAT, directory, mini
 * stream and mini FAT, storage trees, stream chains. Lookups then scan the child lists, and ReadAt
 * turns a stream offset into a file offset through the stored chains. File contents are fetched
 * through ReadRaw, which hides whether they come from a descriptor or a buffer.
 */
#include "platform/storage/CompoundReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/storage/Storage.h"

namespace kel::cfb {

// What Parse works out for an entry beyond its directory fields, kept at the same index as in
// m_entries. When mini is set, reaching the file takes a second step through m_miniStreamChain.
struct Reader::Slot {
  std::vector<uint32_t> children;  // storages: ids in tree order
  std::vector<uint32_t> chain;     // streams: sectors, or mini sectors when mini
  bool mini = false;
  bool readable = false;
};

namespace {

const std::vector<uint32_t> kNoChildren;
const Entry kEmptyEntry;
constexpr uint64_t kUnbounded = ~0ULL;

// Follows a chain through table (the FAT or the mini FAT) from start. Entries at or
// beyond limit are not sectors of the file. With want == kUnbounded the chain must end
// in ENDOFCHAIN; otherwise exactly want links are taken (whatever follows is ignored)
// and an earlier end is an error. A link that comes back to a sector already in the
// chain is a cycle. stamp/gen mark the sectors of the current walk in O(1) each.
bool FollowChain(const std::vector<uint32_t>& table, uint64_t limit, uint32_t start, uint64_t want,
                 std::vector<uint32_t>& stamp, uint32_t& gen, std::vector<uint32_t>& out) {
  out.clear();
  // A new generation makes earlier marks stale without clearing the vector. Marks start at 0 and
  // the first walk uses 1, so a fresh vector gives no false hits.
  ++gen;
  uint32_t cur = start;
  while (out.size() < want) {
    if (cur == kEndOfChain) return want == kUnbounded;
    // Markers other than ENDOFCHAIN fail here too: for the FAT, limit is at most 0xFFFFFFFB, below
    // all of them. The table needs its own test because a FAT may cover fewer sectors than the
    // file has.
    if (cur >= limit || cur >= table.size() || cur >= stamp.size()) return false;
    if (stamp[cur] == gen) return false;
    stamp[cur] = gen;
    out.push_back(cur);
    cur = table[cur];
  }
  return true;
}

}  // namespace

// Defined here and not in the header because the vector of Slot needs the complete type to destroy
// its elements.
Reader::Reader() = default;
Reader::~Reader() { Reset(); }

// Brings the object back to its state before any open. GetEntry, Children and EntryCount do not
// test m_open, so after a failed open they rely on the vectors being emptied here.
void Reader::Reset() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_memory.clear();
  m_memory.shrink_to_fit();
  m_fileSize = 0;
  m_open = false;
  m_major = 0;
  m_sectorSize = 512;
  m_entries.clear();
  m_slots.clear();
  m_miniStreamChain.clear();
}

bool Reader::IsOpen() const { return m_open; }

HRESULT Reader::OpenFile(const std::string& path) {
  Reset();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ErrorFromErrno(errno, false);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int e = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    return ErrorFromErrno(e, false);
  }
  // From here the object owns the descriptor: Reset closes it if Parse fails, otherwise it stays
  // open for ReadAt.
  m_fd = fd;
  m_fileSize = static_cast<uint64_t>(st.st_size);
  HRESULT hr = Parse();
  if (FAILED(hr)) Reset();
  return hr;
}

HRESULT Reader::OpenMemory(const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  return OpenMemory(std::vector<uint8_t>(p, p + (p ? size : 0)));
}

HRESULT Reader::OpenMemory(std::vector<uint8_t> bytes) {
  Reset();
  m_memory = std::move(bytes);
  m_fileSize = m_memory.size();
  HRESULT hr = Parse();
  if (FAILED(hr)) Reset();
  return hr;
}

// Reads len bytes at a file offset; bytes past the end of the file read as zero
// (the last sector of a file may be cut short). False on an I/O error.
static bool ReadRaw(int fd, const std::vector<uint8_t>& memory, uint64_t fileSize, uint64_t off, uint8_t* dst,
                    size_t len) {
  // With a file of 1300 bytes, a read of 512 at offset 1024 finds 276 bytes and zeroes the other
  // 236. Testing off first keeps the subtraction from wrapping.
  size_t avail = off >= fileSize ? 0 : static_cast<size_t>(std::min<uint64_t>(len, fileSize - off));
  if (avail < len) std::memset(dst + avail, 0, len - avail);
  if (avail == 0) return true;
  if (fd < 0) {
    std::memcpy(dst, memory.data() + off, avail);
    return true;
  }
  size_t got = 0;
  while (got < avail) {
    // pread takes its own offset and leaves the descriptor's position alone, so parallel ReadAt
    // calls do not disturb each other. It may return fewer bytes than asked, hence the loop.
    ssize_t n = ::pread(fd, dst + got, avail - got, static_cast<off_t>(off + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

// Fills the members as it goes and sets m_open at the very end. An early return leaves them half
// filled, so callers must follow a failure with Reset.
HRESULT Reader::Parse() {
  auto readRaw = [this](uint64_t off, uint8_t* dst, size_t len) {
    return ReadRaw(m_fd, m_memory, m_fileSize, off, dst, len);
  };

  // Header.
  uint8_t h[kHeaderSize];
  if (m_fileSize < kHeaderSize) return STG_E_FILEALREADYEXISTS;
  if (!readRaw(0, h, kHeaderSize)) return STG_E_READFAULT;
  if (std::memcmp(h, kSignature, sizeof kSignature) != 0) return STG_E_FILEALREADYEXISTS;
  const uint16_t major = Get16(h + hdr::kMajorVersion);
  const uint16_t shift = Get16(h + hdr::kSectorShift);
  if (Get16(h + hdr::kByteOrder) != 0xFFFE) return STG_E_INVALIDHEADER;
  if (!((major == 3 && shift == 9) || (major == 4 && shift == 12))) return STG_E_INVALIDHEADER;
  if (Get16(h + hdr::kMiniSectorShift) != kMiniSectorShift) return STG_E_INVALIDHEADER;
  if (Get32(h + hdr::kMiniCutoff) != kMiniStreamCutoff) return STG_E_INVALIDHEADER;
  m_major = major;
  m_sectorSize = 1u << shift;
  const uint32_t ss = m_sectorSize;
  const uint32_t perSector = ss / 4;
  if (m_fileSize <= ss) return STG_E_DOCFILECORRUPT;
  // The header takes up one whole sector, and a cut-off last sector still counts: 1300 bytes at
  // 512 per sector give (1300 - 512 + 511) / 512 = 2. The cap keeps marker values from passing as
  // sector numbers.
  const uint64_t sectorCount = std::min<uint64_t>((m_fileSize - ss + ss - 1) / ss, uint64_t{kMaxRegSect} + 1);

  std::vector<uint8_t> sec(ss);
  auto readSector = [&](uint32_t n) { return readRaw((uint64_t{n} + 1) * ss, sec.data(), ss); };
  std::vector<uint32_t> stamp(sectorCount, 0);
  uint32_t gen = 0;

  // FAT sector numbers: 109 in the header, the rest in the DIFAT chain.
  const uint32_t numFat = Get32(h + hdr::kNumFatSectors);
  if (numFat == 0 || numFat > sectorCount) return STG_E_DOCFILECORRUPT;
  std::vector<uint32_t> fatSectors;
  fatSectors.reserve(numFat);
  for (uint32_t i = 0; i < kHeaderDifatCount && fatSectors.size() < numFat; ++i)
    fatSectors.push_back(Get32(h + hdr::kDifat + 4 * i));
  ++gen;
  // FollowChain cannot serve here, as the FAT is not loaded yet and DIFAT links sit inside the
  // sectors themselves. A chain that ends before numFat numbers are in hand yields a marker, which
  // fails the range test. With 512-byte sectors, 300 FAT sectors take 109 numbers from the header,
  // 127 from the first DIFAT sector and 64 from the second.
  for (uint32_t next = Get32(h + hdr::kFirstDifat); fatSectors.size() < numFat;) {
    if (next >= sectorCount || stamp[next] == gen) return STG_E_DOCFILECORRUPT;
    stamp[next] = gen;
    if (!readSector(next)) return STG_E_READFAULT;
    for (uint32_t j = 0; j + 1 < perSector && fatSectors.size() < numFat; ++j)
      fatSectors.push_back(Get32(sec.data() + 4 * j));
    next = Get32(sec.data() + ss - 4);
  }

  // The FAT itself; entries past the last sector of the file are never used.
  std::vector<uint32_t> fat;
  fat.reserve(static_cast<size_t>(std::min<uint64_t>(uint64_t{numFat} * perSector, sectorCount)));
  for (uint32_t f : fatSectors) {
    if (f >= sectorCount) return STG_E_DOCFILECORRUPT;
    if (!readSector(f)) return STG_E_READFAULT;
    for (uint32_t j = 0; j < perSector && fat.size() < sectorCount; ++j) fat.push_back(Get32(sec.data() + 4 * j));
  }

  // Directory.
  std::vector<uint32_t> dirChain;
  if (!FollowChain(fat, sectorCount, Get32(h + hdr::kFirstDirSector), kUnbounded, stamp, gen, dirChain) ||
      dirChain.empty())
    return STG_E_DOCFILECORRUPT;
  const uint32_t perDirSector = ss / kDirEntrySize;
  const size_t n = dirChain.size() * perDirSector;
  m_entries.assign(n, Entry{});
  std::vector<uint32_t> left(n), right(n), child(n), start(n);
  for (size_t s = 0; s < dirChain.size(); ++s) {
    if (!readSector(dirChain[s])) return STG_E_READFAULT;
    for (uint32_t k = 0; k < perDirSector; ++k) {
      const size_t id = s * perDirSector + k;
      const uint8_t* p = sec.data() + k * kDirEntrySize;
      Entry& e = m_entries[id];
      const uint8_t type = p[dir::kType];
      if (type != 1 && type != 2 && type != 5) continue;  // unused or a kind we do not read
      e.type = static_cast<EntryType>(type);
      // The stored length is in bytes and includes the terminating zero: 10 for a four-letter name
      // gives 5 units, and the loop stops at the zero. The cap keeps a wrong length inside the
      // 64-byte field.
      const size_t chars = std::min<size_t>(Get16(p + dir::kNameLength), 64) / 2;
      for (size_t c = 0; c < chars; ++c) {
        char16_t ch = Get16(p + dir::kName + 2 * c);
        if (ch == 0) break;
        e.name.push_back(ch);
      }
      left[id] = Get32(p + dir::kLeft);
      right[id] = Get32(p + dir::kRight);
      child[id] = Get32(p + dir::kChild);
      e.clsid.Data1 = Get32(p + dir::kClsid);
      e.clsid.Data2 = Get16(p + dir::kClsid + 4);
      e.clsid.Data3 = Get16(p + dir::kClsid + 6);
      std::memcpy(e.clsid.Data4, p + dir::kClsid + 8, 8);
      e.stateBits = Get32(p + dir::kStateBits);
      e.created = Get64(p + dir::kCreated);
      e.modified = Get64(p + dir::kModified);
      start[id] = Get32(p + dir::kStart);
      // Version 3 files may leave garbage in the high half of the size.
      e.size = major == 3 ? Get32(p + dir::kSize) : Get64(p + dir::kSize);
    }
  }
  if (m_entries[0].type != EntryType::Root) return STG_E_DOCFILECORRUPT;

  // The mini stream (the root's chain) and the mini FAT.
  const uint64_t miniStreamSize = m_entries[0].size;
  uint64_t miniSectorCount = 0;
  if (miniStreamSize > 0) {
    const uint64_t want = (miniStreamSize + ss - 1) / ss;
    if (want > sectorCount || !FollowChain(fat, sectorCount, start[0], want, stamp, gen, m_miniStreamChain))
      return STG_E_DOCFILECORRUPT;
    miniSectorCount = (miniStreamSize + kMiniSectorSize - 1) / kMiniSectorSize;
  }
  std::vector<uint32_t> miniFat;
  const uint32_t firstMiniFat = Get32(h + hdr::kFirstMiniFat);
  if (firstMiniFat != kEndOfChain && firstMiniFat != kFreeSect) {
    std::vector<uint32_t> chain;
    if (!FollowChain(fat, sectorCount, firstMiniFat, kUnbounded, stamp, gen, chain))
      return STG_E_DOCFILECORRUPT;
    for (uint32_t c : chain) {
      if (!readSector(c)) return STG_E_READFAULT;
      for (uint32_t j = 0; j < perSector && miniFat.size() < miniSectorCount; ++j)
        miniFat.push_back(Get32(sec.data() + 4 * j));
    }
  }

  // The trees of the storages, from the root down. Every entry may be placed once;
  // a link out of range, to an unused entry or to an entry already placed (a cycle
  // or a shared subtree) makes the directory untrustworthy.
  m_slots.assign(n, Slot{});
  std::vector<uint8_t> placed(n, 0);
  placed[0] = 1;
  // Explicit stacks replace recursion, since a lopsided tree can be as deep as the directory is
  // long. Each storage is walked left, node, right: with B on top, A left and C right, the list
  // becomes A, B, C.
  std::vector<uint32_t> storages{0}, stack;
  while (!storages.empty()) {
    const uint32_t s = storages.back();
    storages.pop_back();
    uint32_t cur = child[s];
    stack.clear();
    while (cur != kNoStream || !stack.empty()) {
      while (cur != kNoStream) {
        if (cur >= n || placed[cur] ||
            (m_entries[cur].type != EntryType::Storage && m_entries[cur].type != EntryType::Stream))
          return STG_E_DOCFILECORRUPT;
        placed[cur] = 1;
        stack.push_back(cur);
        cur = left[cur];
      }
      cur = stack.back();
      stack.pop_back();
      m_slots[s].children.push_back(cur);
      if (m_entries[cur].type == EntryType::Storage) storages.push_back(cur);
      cur = right[cur];
    }
  }

  // Sector chains of the streams.
  std::vector<uint32_t> miniStamp(miniSectorCount, 0);
  uint32_t miniGen = 0;
  for (uint32_t id = 1; id < n; ++id) {
    Entry& e = m_entries[id];
    // Wiping an unreachable entry sets its type to Empty, which is what makes ReadAt and
    // ReadStream refuse its id.
    if (!placed[id]) {
      e = Entry{};
      continue;
    }
    if (e.type != EntryType::Stream) continue;
    Slot& slot = m_slots[id];
    if (e.size == 0) {
      slot.readable = true;
    } else if (e.size < kMiniStreamCutoff) {
      slot.mini = true;
      // A stream of 100 bytes needs (100 + 63) / 64 = 2 mini sectors.
      const uint64_t want = (e.size + kMiniSectorSize - 1) / kMiniSectorSize;
      slot.readable = want <= miniSectorCount &&
                      FollowChain(miniFat, miniSectorCount, start[id], want, miniStamp, miniGen, slot.chain);
    } else {
      const uint64_t want = (e.size + ss - 1) / ss;
      slot.readable = want <= sectorCount && FollowChain(fat, sectorCount, start[id], want, stamp, gen, slot.chain);
    }
    if (!slot.readable) slot.chain.clear();
  }
  m_open = true;
  return S_OK;
}

const Entry& Reader::GetEntry(uint32_t id) const { return id < m_entries.size() ? m_entries[id] : kEmptyEntry; }

const std::vector<uint32_t>& Reader::Children(uint32_t id) const {
  return id < m_slots.size() ? m_slots[id].children : kNoChildren;
}

uint32_t Reader::Find(uint32_t storageId, std::u16string_view name) const {
  // A linear scan, not a tree descent: Parse does not check that siblings follow the name order,
  // and a descent could then overlook a child. The first match in list order wins.
  for (uint32_t c : Children(storageId))
    if (CompareNames(m_entries[c].name, name) == 0) return c;
  return kNone;
}

uint32_t Reader::FindPath(std::u16string_view path) const {
  if (!m_open) return kNone;
  uint32_t cur = RootId();
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t end = path.find(u'/', pos);
    if (end == std::u16string_view::npos) end = path.size();
    // Empty parts are skipped, so /a//b/ finds the same element as a/b. A stream in the middle of
    // a path has no children, so the search ends there with kNone.
    if (end > pos) {
      cur = Find(cur, path.substr(pos, end - pos));
      if (cur == kNone) return kNone;
    }
    pos = end + 1;
  }
  return cur;
}

HRESULT Reader::ReadAt(uint32_t id, uint64_t offset, void* buf, size_t len, size_t* done) const {
  if (done) *done = 0;
  if (!m_open || id >= m_entries.size() || m_entries[id].type != EntryType::Stream) return STG_E_INVALIDPARAMETER;
  if (!buf && len) return STG_E_INVALIDPOINTER;
  const Slot& slot = m_slots[id];
  if (!slot.readable) return STG_E_DOCFILECORRUPT;
  const uint64_t size = m_entries[id].size;
  if (offset >= size || len == 0) return S_OK;
  uint64_t remaining = std::min<uint64_t>(len, size - offset);
  const uint32_t unit = slot.mini ? kMiniSectorSize : m_sectorSize;
  uint8_t* dst = static_cast<uint8_t*>(buf);
  uint64_t pos = offset;
  size_t got = 0;
  while (remaining > 0) {
    const uint64_t index = pos / unit;
    const uint32_t within = static_cast<uint32_t>(pos % unit);
    const size_t take = static_cast<size_t>(std::min<uint64_t>(unit - within, remaining));
    if (index >= slot.chain.size()) return STG_E_DOCFILECORRUPT;
    uint64_t fileOffset;
    if (slot.mini) {
      // With 512-byte sectors and a chain of 3, 20, offset 70 is byte 6 of mini sector 20. That is
      // byte 20 * 64 + 6 = 1286 of the mini stream, so byte 262 of the sector at
      // m_miniStreamChain[2]. One piece never straddles two sectors, because 64 divides the sector
      // size.
      const uint64_t inMini = uint64_t{slot.chain[index]} * kMiniSectorSize + within;
      const uint64_t rootIndex = inMini / m_sectorSize;
      if (rootIndex >= m_miniStreamChain.size()) return STG_E_DOCFILECORRUPT;
      fileOffset = (uint64_t{m_miniStreamChain[rootIndex]} + 1) * m_sectorSize + inMini % m_sectorSize;
    } else {
      fileOffset = (uint64_t{slot.chain[index]} + 1) * m_sectorSize + within;
    }
    if (!ReadRaw(m_fd, m_memory, m_fileSize, fileOffset, dst + got, take)) return STG_E_READFAULT;
    got += take;
    pos += take;
    remaining -= take;
    // Updated after each piece, so that after a failure the caller knows how many leading bytes
    // are valid.
    if (done) *done = got;
  }
  return S_OK;
}

HRESULT Reader::ReadStream(uint32_t id, std::vector<uint8_t>& out) const {
  out.clear();
  if (!m_open || id >= m_entries.size() || m_entries[id].type != EntryType::Stream) return STG_E_INVALIDPARAMETER;
  // A readable stream's size is covered by its chain, so it is bounded by the file.
  if (!m_slots[id].readable) return STG_E_DOCFILECORRUPT;
  out.resize(static_cast<size_t>(m_entries[id].size));
  size_t done = 0;
  HRESULT hr = ReadAt(id, 0, out.data(), out.size(), &done);
  out.resize(done);
  return hr;
}

}  // namespace kel::cfb
