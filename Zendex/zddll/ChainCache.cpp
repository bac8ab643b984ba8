#include "ChainCache.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cerrno>
#include <cstring>
#include <list>
#include <new>
#include <system_error>
#include <thread>

#include "WordStore.h"

namespace zendex {
namespace {

struct Identity {
  dev_t dev[2];
  ino_t ino[2];
  off_t size[2];
  int64_t mtimeNs[2];
  bool operator==(const Identity& o) const {
    for (int i = 0; i < 2; ++i)
      if (dev[i] != o.dev[i] || ino[i] != o.ino[i] || size[i] != o.size[i] || mtimeNs[i] != o.mtimeNs[i])
        return false;
    return true;
  }
};

struct Registered {
  std::string key;
  Identity identity;
  std::shared_ptr<ChainCache> cache;
};

std::mutex g_registryMutex;
std::list<Registered> g_registry;  // most recently used first

}  // namespace

std::shared_ptr<ChainCache> ChainCache::ForFiles(const std::string& trieOsPath, const std::string& locationsOsPath) {
  Identity id{};
  const std::string* paths[2] = {&trieOsPath, &locationsOsPath};
  for (int i = 0; i < 2; ++i) {
    struct stat st {};
    if (::stat(paths[i]->c_str(), &st) != 0) return nullptr;
    id.dev[i] = st.st_dev;
    id.ino[i] = st.st_ino;
    id.size[i] = st.st_size;
    id.mtimeNs[i] = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  }
  const std::string key = trieOsPath + '\n' + locationsOsPath;
  std::lock_guard<std::mutex> lock(g_registryMutex);
  std::shared_ptr<const Decoded> base;
  for (auto it = g_registry.begin(); it != g_registry.end(); ++it) {
    if (it->key != key) continue;
    if (!(it->identity == id)) {
      // the files changed: start afresh, from the chains decoded before where they serve
      {
        std::lock_guard<std::mutex> cacheLock(it->cache->m_mutex);
        base = it->cache->m_decoded ? it->cache->m_decoded : it->cache->m_base;
      }
      g_registry.erase(it);
      break;
    }
    g_registry.splice(g_registry.begin(), g_registry, it);
    return g_registry.front().cache;
  }
  auto cache = std::make_shared<ChainCache>();
  cache->m_base = std::move(base);
  g_registry.push_front(Registered{key, id, std::move(cache)});
  while (g_registry.size() > kMaxFolders) g_registry.pop_back();
  return g_registry.front().cache;
}

void ChainCache::Forget(const std::string& trieOsPath, const std::string& locationsOsPath) {
  const std::string key = trieOsPath + '\n' + locationsOsPath;
  std::lock_guard<std::mutex> lock(g_registryMutex);
  // (kept with an identity no file has, so that the next cache starts from its chains)
  for (Registered& r : g_registry)
    if (r.key == key) r.identity.size[0] = -1;
}

ChainCache::Chain ChainCache::Find(int32_t head, uint32_t documents) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_decoded && m_decoded->documents <= documents)
    if (Chain chain = m_decoded->ChainOf(head)) {
      chain.owner = m_decoded;
      return chain;
    }
  auto it = m_chains.find(head);
  return it == m_chains.end() ? Chain{} : Chain{it->second, it->second->data(), nullptr};
}

std::shared_ptr<const ChainCache::Decoded> ChainCache::DecodedFor(uint32_t documents) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_decoded && m_decoded->documents <= documents ? m_decoded : nullptr;
}

void ChainCache::Store(int32_t head, std::vector<Entry>&& chain) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_decoded || m_entries + chain.size() > kMaxEntries) return;
  m_entries += chain.size();
  m_chains.emplace(head, std::make_shared<const std::vector<Entry>>(std::move(chain)));
}

bool ChainCache::AllDecoded() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_decoded != nullptr;
}

namespace {

bool ReadAllAt(int fd, uint8_t* to, size_t bytes, off_t offset) {
  size_t got = 0;
  while (got < bytes) {
    const ssize_t r = ::pread(fd, to + got, bytes - got, offset + static_cast<off_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

size_t SlotOfHead(uint32_t key, size_t slots) {
  return static_cast<size_t>((uint64_t{key} * 0x9E3779B97F4A7C15ull) >> 32) & (slots - 1);
}
}  // namespace

namespace {
constexpr size_t kHugePage = size_t{2} << 20;
size_t HugeRounded(size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }
}  // namespace

void HugeFree::operator()(uint8_t* p) const {
  if (p) ::munmap(p, HugeRounded(bytes));
}

HugeBytes NewHugeBytes(size_t bytes) {
  const size_t size = HugeRounded(std::max<size_t>(bytes, 1));
  // twice a page more mapped, then cut to the aligned part
  void* raw = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return HugeBytes(nullptr, HugeFree{bytes});
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > start) ::munmap(raw, aligned - start);
  if (aligned + size < start + size + kHugePage)
    ::munmap(reinterpret_cast<void*>(aligned + size), start + size + kHugePage - (aligned + size));
#ifdef MADV_HUGEPAGE
  ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);  // advice only: small pages serve as well
#endif
  return HugeBytes(reinterpret_cast<uint8_t*>(aligned), HugeFree{bytes});
}

ChainCache::Chain ChainCache::Decoded::ChainOf(int32_t head) const {
  if (heads.empty() || head < 0) return Chain{};
  const uint32_t key = static_cast<uint32_t>(head) + 1;
  for (size_t i = SlotOfHead(key, heads.size());; i = (i + 1) & (heads.size() - 1)) {
    if (heads[i].first == key)
      return heads[i].second < bytes ? Chain{nullptr, nullptr, packed + heads[i].second} : Chain{};
    if (heads[i].first == 0) return Chain{};
  }
}

namespace {

// An entry as packed (see Decoded), after the entry of document before.
uint32_t PackedValue(int32_t doc, uint8_t kind, int64_t before) {
  const int64_t d = int64_t{doc} - before;
  const uint64_t zigzag = d < 0 ? (static_cast<uint64_t>(-d) << 1) - 1 : static_cast<uint64_t>(d) << 1;
  return static_cast<uint32_t>((zigzag << 1 | (kind == 2 ? 1u : 0u)) + 1);
}

size_t PackedBytes(uint32_t v) {
  size_t n = 1;
  while (v >= 0x80) {
    v >>= 7;
    ++n;
  }
  return n;
}

uint8_t* PutPacked(uint8_t* to, uint32_t v) {
  while (v >= 0x80) {
    *to++ = static_cast<uint8_t>(v | 0x80);
    v >>= 7;
  }
  *to++ = static_cast<uint8_t>(v);
  return to;
}

// The value packed at from (see PutPacked); from moves past it.
uint32_t GetPacked(const uint8_t*& from) {
  uint32_t v = 0;
  for (unsigned shift = 0;; shift += 7) {
    const uint32_t b = *from++;
    v |= (b & 0x7F) << shift;
    if (!(b & 0x80)) return v;
  }
}

// Takes record r into the digest of its block (see Decoded::digests).
void FoldIntoDigest(uint64_t& digest, const LocationRecord& loc) {
  const uint64_t v = (uint64_t{static_cast<uint32_t>(loc.next)} << 32) ^
                     (uint64_t{static_cast<uint32_t>(loc.doc)} << 8) ^ loc.kind;
  digest = (digest ^ v) * 0x9E3779B97F4A7C15ull;
  digest ^= digest >> 29;
}

size_t DigestBlocks(uint32_t records) {
  return (size_t{records} + ChainCache::kDigestRecords - 1) / ChainCache::kDigestRecords;
}

// Hands the records of a location file to take, a block at a time, forward or from
// the last record down; false when take, keepGoing or a read fails.
struct RecordReader {
  int fd;
  bool gen32;
  uint32_t records;
  const std::function<bool()>& keepGoing;
  static constexpr uint32_t kReadRecords = 1u << 14;
  std::vector<uint8_t> buffer = {};

  template <class F>
  bool Each(bool forward, F&& take) {
    const size_t recordSize = gen32 ? sizeof(layout::Location32) : sizeof(layout::LocationOld);
    buffer.resize(static_cast<size_t>(std::min(kReadRecords, records)) * recordSize);
    for (uint32_t done = 0; done < records;) {
      if (!keepGoing()) return false;
      const uint32_t n = std::min(kReadRecords, records - done);
      const uint32_t first = forward ? done : records - done - n;
      if (!ReadAllAt(fd, buffer.data(), n * recordSize, static_cast<off_t>(first) * static_cast<off_t>(recordSize)))
        return false;
      for (uint32_t i = 0; i < n; ++i) {
        const uint32_t k = forward ? i : n - 1 - i;
        if (!take(first + k, WordStore::DecodeLocation(buffer.data() + k * recordSize, gen32))) return false;
      }
      done += n;
    }
    return true;
  }
};

// A location file opened for reading, when it holds exactly that many records (else
// fd is -1), with its state at the time.
struct LocationFile {
  int fd = -1;
  struct stat before {};
  LocationFile(const std::string& osPath, bool gen32, uint32_t records) {
    const size_t recordSize = gen32 ? sizeof(layout::Location32) : sizeof(layout::LocationOld);
    fd = ::open(osPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && (::fstat(fd, &before) != 0 || static_cast<uint64_t>(before.st_size) != uint64_t{records} * recordSize)) {
      ::close(fd);
      fd = -1;
    }
  }
  ~LocationFile() {
    if (fd >= 0) ::close(fd);
  }
  LocationFile(const LocationFile&) = delete;
  LocationFile& operator=(const LocationFile&) = delete;
};

std::array<int64_t, 4> Identity(const struct stat& st) {
  return {static_cast<int64_t>(st.st_dev), static_cast<int64_t>(st.st_ino), static_cast<int64_t>(st.st_size),
          static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

bool SameFileAfter(int fd, const struct stat& before) {
  struct stat after {};
  return ::fstat(fd, &after) == 0 && after.st_size == before.st_size && after.st_mtim.tv_sec == before.st_mtim.tv_sec &&
         after.st_mtim.tv_nsec == before.st_mtim.tv_nsec;
}

}  // namespace

ChainCache::SkipList ChainCache::Decoded::SkipsOf(int32_t head) const {
  SkipList list;
  if (skipHeads.empty() || head < 0) return list;
  const uint32_t key = static_cast<uint32_t>(head) + 1;
  size_t at = skips.size();
  for (size_t i = SlotOfHead(key, skipHeads.size()), probes = 0; probes < skipHeads.size();
       i = (i + 1) & (skipHeads.size() - 1), ++probes) {
    if (skipHeads[i].first == key) {
      at = skipHeads[i].second;
      break;
    }
    if (skipHeads[i].first == 0) return list;
  }
  const Chain chain = ChainOf(head);
  // (a damaged chains file: no list)
  if (!chain || at >= skips.size() || skips.size() - at < 2) return list;
  const uint32_t points = skips[at].doc, bitmap = skips[at].offset;
  list.chain = chain.packed;
  list.documentsOfKind = {skips[at + 1].doc, skips[at + 1].offset};
  const size_t words = BitmapWords();
  if (bitmap != kNoBitmap) {
    if (bitmap > bitmaps.size() || bitmaps.size() - bitmap < words) return list;
    list.plainDocuments = bitmaps.subspan(bitmap, words);
  }
  list.found = true;
  if (points == kUnordered) return list;
  if (points > skips.size() - at - 2) return SkipList{};
  list.points = skips.subspan(at + 2, points);
  list.ordered = true;
  return list;
}

void ChainCache::Decoded::IndexSkips() {
  skipMemory.clear();
  bitmapMemory.clear();
  std::vector<Head> lists;  // head record + 1, where its list starts
  std::vector<Skip> points;
  std::vector<uint32_t> plain;  // the documents of the entries of kind 2
  for (const auto& [key, offset] : heads) {
    if (key == 0 || offset >= bytes) continue;
    const uint8_t* p = packed + offset;
    points.clear();
    plain.clear();
    int64_t doc = 0, runDoc = -1;
    uint32_t entries = 0;
    bool ordered = true;
    unsigned runKinds = 0;  // the kinds of the entries of runDoc: bit 0 kind 1, bit 1 kind 2
    std::array<uint32_t, 2> documents{};
    const auto endRun = [&] {
      documents[0] += runKinds & 1;
      documents[1] += (runKinds >> 1) & 1;
      runKinds = 0;
    };
    for (;;) {
      const uint8_t* const at = p;
      const int64_t before = doc;
      uint8_t kind;
      if (!Unpack(p, doc, kind)) break;
      if (entries > 0 && doc > before) ordered = false;
      if (entries > 0 && entries % kSkipEntries == 0)
        points.push_back({static_cast<uint32_t>(before), static_cast<uint32_t>(at - packed)});
      if (doc != runDoc) {
        endRun();
        runDoc = doc;
      }
      runKinds |= kind;  // (bit 0 kind 1, bit 1 kind 2)
      if (kind == 2) plain.push_back(static_cast<uint32_t>(doc));
      ++entries;
    }
    endRun();
    if (entries < kSkipMinEntries) continue;
    uint32_t bitmap = kNoBitmap;
    if (plain.size() >= this->documents / kBitmapShare) {
      // as a table of a bit a document (its documents of kind 2 counted there: the
      // count above holds only where they are in order)
      bitmap = static_cast<uint32_t>(bitmapMemory.size());
      bitmapMemory.resize(bitmapMemory.size() + BitmapWords(), 0);
      uint64_t* const bits = bitmapMemory.data() + bitmap;
      for (const uint32_t d : plain)
        if (d < this->documents) bits[d / 64] |= uint64_t{1} << (d % 64);
      documents[1] = 0;
      for (size_t w = 0; w < BitmapWords(); ++w) documents[1] += static_cast<uint32_t>(__builtin_popcountll(bits[w]));
    }
    lists.push_back({key, static_cast<uint32_t>(skipMemory.size())});
    skipMemory.push_back({ordered ? static_cast<uint32_t>(points.size()) : kUnordered, bitmap});
    skipMemory.push_back({documents[0], documents[1]});
    if (ordered) skipMemory.insert(skipMemory.end(), points.begin(), points.end());
  }
  size_t slots = 16;
  while (slots < lists.size() * 2) slots *= 2;
  skipHeadMemory.assign(slots, {0, 0});
  for (const Head& h : lists) {
    size_t i = SlotOfHead(h.first, slots);
    while (skipHeadMemory[i].first != 0) i = (i + 1) & (slots - 1);
    skipHeadMemory[i] = h;
  }
  skipHeads = skipHeadMemory;
  skips = skipMemory;
  bitmaps = bitmapMemory;
}

bool ChainCache::Seeker::Step() {
  m_ended = !Unpack(m_p, m_doc, m_kind);
  return !m_ended;
}

bool ChainCache::Seeker::Holds(uint32_t doc, uint8_t kind) {
  if (m_ended) return false;
  const size_t n = m_points.size();
  while (m_next < n && m_packed + m_points[m_next].offset < m_p) ++m_next;  // (passed by reading on)
  if (m_next < n && m_points[m_next].doc > doc) {
    // The last point whose entry before lies above doc (galloping, then halving):
    // every entry before it lies above doc as well, so the walk goes on from there.
    size_t lo = m_next, step = 1, hi = m_next + 1;
    while (hi < n && m_points[hi].doc > doc) {
      lo = hi;
      step *= 2;
      hi = lo + step;
    }
    hi = std::min(hi, n);
    while (hi - lo > 1) {
      const size_t mid = lo + (hi - lo) / 2;
      if (m_points[mid].doc > doc)
        lo = mid;
      else
        hi = mid;
    }
    if (m_points[lo].offset < m_bytes && m_packed + m_points[lo].offset >= m_p) {
      m_p = m_packed + m_points[lo].offset;
      m_doc = m_points[lo].doc;
      m_have = false;
    }
    m_next = std::max(m_next, lo);
  }
  const int64_t wanted = doc;
  for (;;) {
    if (!m_have) {
      if (!Step()) return false;
      m_have = true;
    }
    if (m_doc < wanted) return false;  // (kept for the next call)
    if (m_doc == wanted && m_kind == kind) return true;
    m_have = false;
  }
}

const ChainCache::Entry* ChainCache::Reader::Next() {
  size_t n = 0;
  Take(kStretch, [this, &n](Entry e) {
    m_buffer[n++] = e;
    return true;
  });
  if (n < kStretch) m_buffer[n] = kEnd;
  return m_buffer;
}

namespace {

// The chains file: this header, then the heads (8 bytes a slot), the digests (8
// bytes each), the skip lists' heads (8 bytes a slot), the skip lists (8 bytes
// an entry) and their tables of documents (8 bytes a word), and the packed chains, all in the machine's byte order (the file is
// made and read on the same machine; one of another kind is not recognised and is
// made again).
// The words of the word tree follow, when there are any: the words (12 bytes each),
// the triple keys, their starts and the triples' words (4 bytes each), then the
// words' text.
struct ChainsHeader {
  char magic[8];
  uint64_t gen32;
  uint64_t records;
  uint64_t documents;
  int64_t source[4];
  uint64_t slots;
  uint64_t digests;
  uint64_t bytes;
  int64_t treeSource[4];
  uint64_t words;  // 0: none kept
  uint64_t tripleKeys;
  uint64_t tripleWords;
  uint64_t textBytes;
  uint64_t skipSlots;
  uint64_t skipEntries;
  uint64_t bitmapWords;
  uint64_t check;  // of the fields before
  uint64_t reserved[1];
};
static_assert(sizeof(ChainsHeader) == 192, "the chains file's header is 192 bytes");
// (a file of an earlier layout, without skip lists, is not recognised: made again)
constexpr char kChainsMagic[8] = {'K', 'Z', 'D', 'C', 'H', 'N', '0', '3'};

// The bytes the words take in the file after the chains.
uint64_t WordBytes(const ChainsHeader& h) {
  if (h.words == 0) return 0;
  return h.words * 12 + (h.tripleKeys * 2 + 1 + h.tripleWords) * 4 + h.textBytes;
}

uint64_t HeaderCheck(const ChainsHeader& h) {
  const auto* p = reinterpret_cast<const unsigned char*>(&h);
  uint64_t v = 1469598103934665603ull;
  for (size_t i = 0; i < offsetof(ChainsHeader, check); ++i) v = (v ^ p[i]) * 1099511628211ull;
  return v;
}

bool WriteAll(int fd, const void* data, size_t bytes) {
  const auto* from = static_cast<const uint8_t*>(data);
  while (bytes > 0) {
    const ssize_t w = ::write(fd, from, std::min<size_t>(bytes, size_t{1} << 30));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    from += w;
    bytes -= static_cast<size_t>(w);
  }
  return true;
}

std::atomic<uint32_t> g_saveCount{0};

}  // namespace

std::array<int64_t, 4> ChainCache::IdentityOf(const std::string& osPath) {
  struct stat st {};
  if (::stat(osPath.c_str(), &st) != 0) return {};
  return Identity(st);
}

bool ChainCache::Save(const Decoded& decoded, const std::string& chainsOsPath) {
  ChainsHeader h{};
  std::memcpy(h.magic, kChainsMagic, sizeof h.magic);
  h.gen32 = decoded.gen32 ? 1 : 0;
  h.records = decoded.records;
  h.documents = decoded.documents;
  for (size_t i = 0; i < 4; ++i) h.source[i] = decoded.source[i];
  h.slots = decoded.heads.size();
  h.digests = decoded.digests.size();
  h.bytes = decoded.bytes;
  h.skipSlots = decoded.skipHeads.size();
  h.skipEntries = decoded.skips.size();
  h.bitmapWords = decoded.bitmaps.size();
  static_assert(sizeof(Skip) == 8 && sizeof(Decoded::Head) == 8, "8 bytes a skip list entry and a slot");
  const WordList* words = decoded.words.get();
  if (words && words->TriplesIndexed() && !words->List().empty()) {
    for (size_t i = 0; i < 4; ++i) h.treeSource[i] = decoded.treeSource[i];
    h.words = words->List().size();
    h.tripleKeys = words->m_tripleKeys.size();
    h.tripleWords = words->m_tripleWords.size();
    h.textBytes = words->Text().size();
  } else {
    words = nullptr;
  }
  h.check = HeaderCheck(h);
  // (a name of this process's own: searches of other processes may save at once)
  const std::string temporary = chainsOsPath + ".new" + std::to_string(::getpid()) + "-" +
                                std::to_string(g_saveCount.fetch_add(1, std::memory_order_relaxed));
  // (the user's alone, as every index file)
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, &h, sizeof h) && WriteAll(fd, decoded.heads.data(), decoded.heads.size_bytes()) &&
            WriteAll(fd, decoded.digests.data(), decoded.digests.size_bytes()) &&
            WriteAll(fd, decoded.skipHeads.data(), decoded.skipHeads.size_bytes()) &&
            WriteAll(fd, decoded.skips.data(), decoded.skips.size_bytes()) &&
            WriteAll(fd, decoded.bitmaps.data(), decoded.bitmaps.size_bytes()) &&
            WriteAll(fd, decoded.packed, decoded.bytes);
  if (ok && words) {
    static_assert(sizeof(WordList::Word) == 12, "a word is 12 bytes in the file");
    static const uint8_t kZeros[8] = {};
    ok = WriteAll(fd, kZeros, (8 - decoded.bytes % 8) % 8) &&
         WriteAll(fd, words->List().data(), words->List().size_bytes()) &&
         WriteAll(fd, words->m_tripleKeys.data(), words->m_tripleKeys.size_bytes()) &&
         WriteAll(fd, words->m_tripleStarts.data(), words->m_tripleStarts.size_bytes()) &&
         WriteAll(fd, words->m_tripleWords.data(), words->m_tripleWords.size_bytes()) &&
         WriteAll(fd, words->Text().data(), words->Text().size());
  }
  ok = ok && ::fdatasync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(temporary.c_str(), chainsOsPath.c_str()) == 0;
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

std::shared_ptr<const ChainCache::Decoded> ChainCache::Load(const std::string& chainsOsPath, bool gen32) {
  const int fd = ::open(chainsOsPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  const bool sized = ::fstat(fd, &st) == 0 && st.st_size >= static_cast<off_t>(sizeof(ChainsHeader));
  // Mapped at a 2 MB boundary, with the advice to use large pages: where the system
  // keeps the file in 2 MB blocks, the mapping then takes a page table entry for
  // each (a search reads many chains across the file, and page walks for 4 KB
  // pages took a good part of it).
  void* map = MAP_FAILED;
  if (sized) {
    const size_t want = static_cast<size_t>(st.st_size);
    const size_t huge = size_t{2} << 20;
    void* room = ::mmap(nullptr, want + huge, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (room != MAP_FAILED) {
      const uintptr_t start = reinterpret_cast<uintptr_t>(room);
      const uintptr_t aligned = (start + huge - 1) & ~(huge - 1);
      map = ::mmap(reinterpret_cast<void*>(aligned), want, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0);
      if (aligned > start) ::munmap(room, aligned - start);
      const uintptr_t end = aligned + want, roomEnd = start + want + huge;
      if (roomEnd > end) ::munmap(reinterpret_cast<void*>(end), roomEnd - end);
      if (map == MAP_FAILED) ::munmap(reinterpret_cast<void*>(aligned), want);  // the room left
#ifdef MADV_HUGEPAGE
      if (map != MAP_FAILED) ::madvise(map, want, MADV_HUGEPAGE);  // advice only
#endif
    }
  }
  ::close(fd);
  if (map == MAP_FAILED) return nullptr;
  const size_t size = static_cast<size_t>(st.st_size);
  std::shared_ptr<const void> mapping(map, [size](const void* p) { ::munmap(const_cast<void*>(p), size); });
  ChainsHeader h;
  std::memcpy(&h, map, sizeof h);
  const uint64_t room = size - sizeof h;
  if (std::memcmp(h.magic, kChainsMagic, sizeof h.magic) != 0 || h.check != HeaderCheck(h) ||
      h.gen32 != (gen32 ? 1u : 0u) || h.records == 0 || h.records > kMaxDecodedRecords || h.slots < 16 ||
      (h.slots & (h.slots - 1)) != 0 || h.digests != DigestBlocks(static_cast<uint32_t>(h.records)) ||
      h.bytes == 0 || h.bytes > UINT32_MAX || h.slots > room / 8 || h.digests > room / 8 ||
      h.words > UINT32_MAX || h.tripleKeys > UINT32_MAX || h.tripleWords > UINT32_MAX || h.textBytes > UINT32_MAX ||
      h.skipSlots < 16 || (h.skipSlots & (h.skipSlots - 1)) != 0 || h.skipSlots > room / 8 || h.skipEntries > room / 8 ||
      h.bitmapWords > room / 8)
    return nullptr;
  const uint64_t chainBytes = (h.slots + h.digests + h.skipSlots + h.skipEntries + h.bitmapWords) * 8 + h.bytes;
  const uint64_t padding = h.words ? (8 - h.bytes % 8) % 8 : 0;
  if (room != chainBytes + padding + WordBytes(h)) return nullptr;
  const auto* base = static_cast<const uint8_t*>(map) + sizeof h;
  auto decoded = std::make_shared<Decoded>();
  decoded->mappedBytes = size;
  decoded->gen32 = gen32;
  decoded->records = static_cast<uint32_t>(h.records);
  decoded->documents = static_cast<uint32_t>(std::min<uint64_t>(h.documents, UINT32_MAX));
  for (size_t i = 0; i < 4; ++i) decoded->source[i] = h.source[i];
  decoded->heads = std::span<const Decoded::Head>(reinterpret_cast<const Decoded::Head*>(base), h.slots);
  decoded->digests = std::span<const uint64_t>(reinterpret_cast<const uint64_t*>(base + h.slots * 8), h.digests);
  decoded->skipHeads =
      std::span<const Decoded::Head>(reinterpret_cast<const Decoded::Head*>(base + (h.slots + h.digests) * 8), h.skipSlots);
  decoded->skips = std::span<const Skip>(reinterpret_cast<const Skip*>(base + (h.slots + h.digests + h.skipSlots) * 8),
                                         h.skipEntries);
  decoded->bitmaps = std::span<const uint64_t>(
      reinterpret_cast<const uint64_t*>(base + (h.slots + h.digests + h.skipSlots + h.skipEntries) * 8), h.bitmapWords);
  decoded->packed = base + (h.slots + h.digests + h.skipSlots + h.skipEntries + h.bitmapWords) * 8;
  decoded->bytes = static_cast<size_t>(h.bytes);
  // every chain ends with a 0 byte: a walk never runs past the end
  if (decoded->packed[decoded->bytes - 1] != 0) return nullptr;
  if (h.words) {
    auto words = std::make_shared<WordList>();
    const uint8_t* at = base + chainBytes + padding;
    const auto take = [&at](uint64_t count) {
      const auto* p = reinterpret_cast<const uint32_t*>(at);
      at += count * 4;
      return std::span<const uint32_t>(p, count);
    };
    words->m_words = std::span<const WordList::Word>(reinterpret_cast<const WordList::Word*>(at), h.words);
    at += h.words * 12;
    words->m_tripleKeys = take(h.tripleKeys);
    words->m_tripleStarts = take(h.tripleKeys + 1);
    words->m_tripleWords = take(h.tripleWords);
    words->m_text = std::string_view(reinterpret_cast<const char*>(at), h.textBytes);
    // (the words and the triples' starts are checked where read: a damaged file
    // must not make a search read outside it)
    words->m_mapping = mapping;
    for (size_t i = 0; i < 4; ++i) decoded->treeSource[i] = h.treeSource[i];
    decoded->words = std::move(words);
  }
  decoded->mapping = std::move(mapping);
  return decoded;
}

std::shared_ptr<const ChainCache::Decoded> ChainCache::Decode(const std::string& locationsOsPath, bool gen32,
                                                              uint32_t records, uint32_t documents,
                                                              const std::function<bool()>& keepGoing) {
  if (records == 0 || records > kMaxDecodedRecords) return nullptr;
  const LocationFile file(locationsOsPath, gen32, records);
  if (file.fd < 0) return nullptr;
  const int fd = file.fd;
  const struct stat& before = file.before;
  try {
    // The file is read three times, a block at a time (fresh memory is dear: every
    // page first touched costs a fault).
    RecordReader reader{fd, gen32, records, keepGoing};
    const auto eachRecord = [&reader](bool forward, auto&& take) { return reader.Each(forward, take); };
    // Forward: a record's next link points to an older record, so the chain of every
    // record is known when it comes. Each record is the next of at most one other
    // (chains never share records); those that are no record's next head their
    // chains (kTaken marks the others).
    constexpr uint32_t kTaken = 0x80000000u;
    // (written for every record before it is read: left uncleared)
    const HugeBytes chainOfBytes = NewHugeBytes(size_t{records} * sizeof(uint32_t));
    if (!chainOfBytes) return nullptr;
    uint32_t* const chainOf = reinterpret_cast<uint32_t*>(chainOfBytes.get());
    uint32_t chains = 0;
    std::vector<uint64_t> digests(DigestBlocks(records), 0);
    if (!eachRecord(true, [&](uint32_t r, const LocationRecord& loc) {
          if (!WordStore::LocationHolds(r, loc) || static_cast<uint32_t>(loc.doc) >= documents) return false;
          FoldIntoDigest(digests[r / kDigestRecords], loc);
          uint32_t chain;
          if (loc.next == kNone) {
            chain = chains++;
          } else {
            uint32_t& older = chainOf[static_cast<uint32_t>(loc.next)];
            if (older & kTaken) return false;
            older |= kTaken;
            chain = older & ~kTaken;
          }
          chainOf[r] = chain;
          return true;
        }))
      return nullptr;
    // Backward (from the last record down, so within a chain newest record first,
    // as a walk from its head reads it): the bytes of every chain packed, then the
    // chains packed one after the other, each closed by a 0 byte.
    std::vector<uint32_t> previous(chains, 0);  // per chain: the document of its entry before
    std::vector<uint32_t> place(chains, 1);   // per chain: its bytes, then where its next entry goes
    if (!eachRecord(false, [&](uint32_t r, const LocationRecord& loc) {
          const uint32_t chain = chainOf[r] & ~kTaken;
          place[chain] += static_cast<uint32_t>(PackedBytes(PackedValue(loc.doc, loc.kind, previous[chain])));
          previous[chain] = static_cast<uint32_t>(loc.doc);
          return true;
        }))
      return nullptr;
    auto decoded = std::make_shared<Decoded>();
    decoded->documents = documents;
    decoded->records = records;
    decoded->digestMemory = std::move(digests);
    decoded->digests = decoded->digestMemory;
    decoded->source = Identity(before);
    decoded->gen32 = gen32;
    uint64_t total = 0;
    for (uint32_t& p : place) {
      const uint64_t bytes = p;
      p = static_cast<uint32_t>(total);
      total += bytes;
    }
    if (total > UINT32_MAX) return nullptr;
    decoded->packedMemory = NewHugeBytes(static_cast<size_t>(total));  // every byte written below
    if (!decoded->packedMemory) return nullptr;
    decoded->packed = decoded->packedMemory.get();
    decoded->bytes = static_cast<size_t>(total);
    std::fill(previous.begin(), previous.end(), 0);
    size_t slots = 16;
    while (slots < size_t{chains} * 2) slots *= 2;
    decoded->headMemory.assign(slots, {0, 0});
    decoded->heads = decoded->headMemory;
    uint8_t* packed = decoded->packedMemory.get();
    auto& heads = decoded->headMemory;
    if (!eachRecord(false, [&](uint32_t r, const LocationRecord& loc) {
          const uint32_t chain = chainOf[r] & ~kTaken;
          if (!(chainOf[r] & kTaken)) {
            size_t i = SlotOfHead(r + 1, slots);
            while (heads[i].first != 0) i = (i + 1) & (slots - 1);
            heads[i] = {r + 1, place[chain]};
          }
          uint8_t* const at = packed + place[chain];
          place[chain] = static_cast<uint32_t>(PutPacked(at, PackedValue(loc.doc, loc.kind, previous[chain])) - packed);
          previous[chain] = static_cast<uint32_t>(loc.doc);
          return true;
        }))
      return nullptr;
    for (uint32_t end : place) packed[end] = 0;  // each chain's last byte
    // a file written meanwhile (by a writer of another process) is not trusted
    if (!SameFileAfter(fd, before)) return nullptr;
    decoded->IndexSkips();
    return decoded;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::shared_ptr<const ChainCache::Decoded> ChainCache::Extend(const Decoded& base, const std::string& locationsOsPath,
                                                              bool gen32, uint32_t records, uint32_t documents,
                                                              const std::function<bool()>& keepGoing) {
  const uint32_t old = base.records;
  if (old == 0 || records < old || records > kMaxDecodedRecords || documents < base.documents ||
      base.digests.size() != DigestBlocks(old))
    return nullptr;
  const LocationFile file(locationsOsPath, gen32, records);
  if (file.fd < 0) return nullptr;
  try {
    // One pass forward over the whole file: the digests of every block, that of the
    // block base ended in over base's records alone; and the new records, checked
    // as Decode checks them, each with its chain among those they make: a new chain
    // (ending in a new record, or going on with a chain of base: then its old head
    // is no other record's next) or one they already made.
    const uint32_t added = records - old;
    std::vector<uint64_t> digests(DigestBlocks(records), 0);
    uint64_t lastOldBlock = 0;
    std::vector<uint32_t> chainOf(added);
    std::vector<Entry> entries(added);
    std::vector<uint8_t> taken(added, 0);
    std::vector<int32_t> goesOn;  // per new chain: the head of base's chain it goes on with, or kNone
    std::unordered_map<uint32_t, uint32_t> extendedBy;  // base's head -> the new chain going on with it
    RecordReader reader{file.fd, gen32, records, keepGoing};
    if (!reader.Each(true, [&](uint32_t r, const LocationRecord& loc) {
          FoldIntoDigest(digests[r / kDigestRecords], loc);
          if (r < old) {
            if (r / kDigestRecords == old / kDigestRecords) FoldIntoDigest(lastOldBlock, loc);
            return true;
          }
          if (!WordStore::LocationHolds(r, loc) || static_cast<uint32_t>(loc.doc) >= documents) return false;
          uint32_t chain;
          if (loc.next == kNone || static_cast<uint32_t>(loc.next) < old) {
            chain = static_cast<uint32_t>(goesOn.size());
            if (loc.next != kNone &&
                (!base.ChainOf(loc.next) || !extendedBy.emplace(static_cast<uint32_t>(loc.next), chain).second))
              return false;
            goesOn.push_back(loc.next);
          } else {
            const uint32_t older = static_cast<uint32_t>(loc.next) - old;
            if (taken[older]) return false;
            taken[older] = 1;
            chain = chainOf[older];
          }
          chainOf[r - old] = chain;
          entries[r - old] = MakeEntry(loc.doc, loc.kind);
          return true;
        }))
      return nullptr;
    for (size_t b = 0; b < base.digests.size(); ++b) {
      const bool cut = b == old / kDigestRecords;  // the block holds new records too
      if ((cut ? lastOldBlock : digests[b]) != base.digests[b]) return nullptr;
    }
    // The new records of each new chain, newest first.
    const size_t newChains = goesOn.size();
    std::vector<uint32_t> start(newChains + 1, 0);
    for (uint32_t c : chainOf) ++start[c + 1];
    for (size_t c = 0; c < newChains; ++c) start[c + 1] += start[c];
    std::vector<uint32_t> order(added);
    {
      std::vector<uint32_t> fill(start.begin(), start.end() - 1);
      for (uint32_t i = added; i-- > 0;) order[fill[chainOf[i]]++] = i;
    }
    // base's chains in the order they are packed, each with its bytes
    struct OldChain {
      uint32_t offset, head;
    };
    std::vector<OldChain> oldChains;
    for (const auto& [key, offset] : base.heads)
      if (key != 0) oldChains.push_back({offset, key - 1});
    std::sort(oldChains.begin(), oldChains.end(), [](const OldChain& a, const OldChain& b) { return a.offset < b.offset; });
    const auto oldEnd = [&](size_t i) { return i + 1 < oldChains.size() ? oldChains[i + 1].offset : base.bytes; };
    std::vector<uint32_t> oldIndex(newChains, 0);  // of the chain of base a new one goes on with
    for (size_t i = 0; i < oldChains.size(); ++i)
      if (const auto it = extendedBy.find(oldChains[i].head); it != extendedBy.end()) oldIndex[it->second] = static_cast<uint32_t>(i);
    // A chain of base after the new records of a chain ending in document last: its
    // first entry packed again after that document (it was packed after 0), the rest
    // as it stands.
    const auto firstOld = [&](size_t i, int64_t last, uint32_t* value) {
      const uint8_t* p = base.packed + oldChains[i].offset;
      const uint32_t v = GetPacked(p) - 1;
      const uint32_t zigzag = v >> 1;
      const int64_t doc = (zigzag & 1) ? -static_cast<int64_t>((zigzag >> 1) + 1) : static_cast<int64_t>(zigzag >> 1);
      *value = PackedValue(static_cast<int32_t>(doc), (v & 1) ? 2 : 1, last);
      return p;  // the rest
    };
    uint64_t total = 0;
    for (size_t i = 0; i < oldChains.size(); ++i)
      if (!extendedBy.count(oldChains[i].head)) total += oldEnd(i) - oldChains[i].offset;
    for (size_t c = 0; c < newChains; ++c) {
      int64_t last = 0;
      for (uint32_t k = start[c]; k < start[c + 1]; ++k) {
        const Entry e = entries[order[k]];
        total += PackedBytes(PackedValue(DocOf(e), KindOf(e), last));
        last = DocOf(e);
      }
      if (goesOn[c] == kNone) {
        total += 1;
        continue;
      }
      uint32_t value = 0;
      const uint8_t* rest = firstOld(oldIndex[c], last, &value);
      total += PackedBytes(value) + (base.packed + oldEnd(oldIndex[c]) - rest);
    }
    if (total > UINT32_MAX) return nullptr;
    auto decoded = std::make_shared<Decoded>();
    decoded->documents = documents;
    decoded->records = records;
    decoded->digestMemory = std::move(digests);
    decoded->digests = decoded->digestMemory;
    decoded->source = Identity(file.before);
    decoded->gen32 = gen32;
    decoded->bytes = static_cast<size_t>(total);
    decoded->packedMemory = NewHugeBytes(decoded->bytes);  // every byte written below
    if (!decoded->packedMemory) return nullptr;
    decoded->packed = decoded->packedMemory.get();
    const size_t chains = oldChains.size() - extendedBy.size() + newChains;
    size_t slots = 16;
    while (slots < chains * 2) slots *= 2;
    decoded->headMemory.assign(slots, {0, 0});
    decoded->heads = decoded->headMemory;
    uint8_t* const packed = decoded->packedMemory.get();
    uint8_t* to = packed;
    const auto addHead = [&](uint32_t head) {
      size_t i = SlotOfHead(head + 1, slots);
      while (decoded->headMemory[i].first != 0) i = (i + 1) & (slots - 1);
      decoded->headMemory[i] = {head + 1, static_cast<uint32_t>(to - packed)};
    };
    for (size_t i = 0; i < oldChains.size(); ++i) {
      if (extendedBy.count(oldChains[i].head)) continue;
      addHead(oldChains[i].head);
      const size_t bytes = oldEnd(i) - oldChains[i].offset;
      std::memcpy(to, base.packed + oldChains[i].offset, bytes);
      to += bytes;
    }
    for (size_t c = 0; c < newChains; ++c) {
      addHead(old + order[start[c]]);
      int64_t last = 0;
      for (uint32_t k = start[c]; k < start[c + 1]; ++k) {
        const Entry e = entries[order[k]];
        to = PutPacked(to, PackedValue(DocOf(e), KindOf(e), last));
        last = DocOf(e);
      }
      if (goesOn[c] == kNone) {
        *to++ = 0;
        continue;
      }
      uint32_t value = 0;
      const uint8_t* rest = firstOld(oldIndex[c], last, &value);
      to = PutPacked(to, value);
      const size_t bytes = static_cast<size_t>(base.packed + oldEnd(oldIndex[c]) - rest);
      std::memcpy(to, rest, bytes);
      to += bytes;
    }
    if (!SameFileAfter(file.fd, file.before)) return nullptr;
    decoded->IndexSkips();
    return decoded;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

namespace {

// The words of the word tree file as it is now, when it is still the file of that
// identity, holds only whole nodes and its nodes keep the structure writers keep
// (else null: the searches' own walks report damage).
std::shared_ptr<const ChainCache::WordList> ReadWords(const std::string& treeOsPath, bool gen32, uint32_t locations,
                                                      const std::array<int64_t, 4>& identity,
                                                      const std::function<bool()>& keepGoing) {
  const int fd = ::open(treeOsPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat before {};
  if (::fstat(fd, &before) != 0 || Identity(before) != identity) return nullptr;
  const size_t nodeSize = gen32 ? sizeof(layout::Node32) : sizeof(layout::NodeOld);
  if (before.st_size <= 0 || static_cast<uint64_t>(before.st_size) % nodeSize != 0 ||
      static_cast<uint64_t>(before.st_size) / nodeSize > INT32_MAX)
    return nullptr;
  struct Damaged {};
  try {
    std::vector<uint8_t> bytes(static_cast<size_t>(before.st_size));
    if (!ReadAllAt(fd, bytes.data(), bytes.size(), 0) || !SameFileAfter(fd, before)) return nullptr;
    const auto nodes = static_cast<uint32_t>(bytes.size() / nodeSize);
    std::shared_ptr<ChainCache::WordList> words = ChainCache::WordList::Walk(
        nodes,
        [&](int32_t n) {
          if (n < 0 || static_cast<uint32_t>(n) >= nodes) throw Damaged{};
          const TrieNode node = WordStore::DecodeNode(bytes.data() + size_t(n) * nodeSize, gen32);
          if (!WordStore::NodeHolds(static_cast<uint32_t>(n), node, nodes, locations)) throw Damaged{};
          return node;
        },
        keepGoing);
    if (!words) return nullptr;
    words->IndexTriples();
    return words;
  } catch (const Damaged&) {
    return nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

void ChainCache::PopulateAhead(std::shared_ptr<const void> mapping, size_t bytes) {
  // Every page of a mapping read fresh faults when first read, at a cost that made
  // the searches of a process that just mapped the chains slower than those over
  // chains it decoded itself. When the system holds the file's pages (the usual
  // case: some process read it lately), entering them all at once costs about as
  // much as a few dozen faults, and is done here; else a thread reads them in while
  // the user types, and the searches meanwhile fault as before.
  auto* const first = static_cast<uint8_t*>(const_cast<void*>(mapping.get()));
#ifdef MADV_POPULATE_READ
  {
    const size_t pages = (bytes + 4095) / 4096;
    std::vector<unsigned char> resident(pages, 0);
    if (::mincore(first, bytes, resident.data()) == 0 &&
        static_cast<size_t>(std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; })) ==
            pages &&
        ::madvise(first, bytes, MADV_POPULATE_READ) == 0)
      return;
  }
#endif
  try {
    std::thread([mapping = std::move(mapping), bytes] {
      constexpr size_t kStep = size_t{4} << 20;
      auto* const start = static_cast<uint8_t*>(const_cast<void*>(mapping.get()));
      for (size_t done = 0; done < bytes; done += kStep) {
        if (mapping.use_count() == 1) return;  // nobody searches any more
#ifdef MADV_POPULATE_READ
        if (::madvise(start + done, std::min(kStep, bytes - done), MADV_POPULATE_READ) == 0) continue;
#endif
        volatile uint8_t sink = 0;
        for (size_t at = done; at < std::min(done + kStep, bytes); at += 4096) sink = sink + start[at];
      }
    }).detach();
  } catch (const std::system_error&) {
    // no thread to be had: the pages are entered as the searches read them
  }
}

void ChainCache::DecodeAhead(const std::string& locationsOsPath, bool gen32, uint32_t records, uint32_t documents,
                             const std::string& chainsOsPath, const std::string& treeOsPath) {
  std::shared_ptr<const Decoded> base;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_decodeStarted) return;
    m_decodeStarted = true;
    base = m_base;
  }
  if (records == 0 || records > kMaxDecodedRecords) return;
  // (the words only when read from the word tree file as it was at this call: the
  // searches of this cache read that one)
  const std::array<int64_t, 4> tree = treeOsPath.empty() ? std::array<int64_t, 4>{} : IdentityOf(treeOsPath);
  const auto keep = [tree](ChainCache& cache, std::shared_ptr<const Decoded> decoded) {
    std::lock_guard<std::mutex> lock(cache.m_mutex);
    cache.m_base.reset();
    if (!decoded) return;
    if (decoded->words && decoded->treeSource == tree && tree != std::array<int64_t, 4>{} && !cache.m_words)
      cache.m_words = decoded->words;
    if (decoded->mapping) PopulateAhead(decoded->mapping, decoded->mappedBytes);
    cache.m_decoded = std::move(decoded);
    cache.m_chains.clear();  // the decoded chains serve instead
    cache.m_entries = 0;
  };
  const bool saving = !chainsOsPath.empty() && records > kDecodeAtOnce;
  if (saving) {
    if (std::shared_ptr<const Decoded> saved = Load(chainsOsPath, gen32)) {
      if (saved->records == records && saved->documents <= documents && saved->source == IdentityOf(locationsOsPath)) {
        keep(*this, std::move(saved));
        return;
      }
      if (!base) base = std::move(saved);  // made before the file changed
    }
  }
  const auto decode = [locationsOsPath, gen32, records, documents, saving, chainsOsPath, treeOsPath, tree](
                          const std::shared_ptr<const Decoded>& base, const std::function<bool()>& keepGoing) {
    std::shared_ptr<const Decoded> decoded;
    if (base) decoded = Extend(*base, locationsOsPath, gen32, records, documents, keepGoing);
    if (!decoded && keepGoing()) decoded = Decode(locationsOsPath, gen32, records, documents, keepGoing);
    if (decoded && saving && !treeOsPath.empty()) {
      // the words go with the chains (made here, so nothing else holds them yet)
      auto withWords = std::const_pointer_cast<Decoded>(decoded);
      withWords->words = ReadWords(treeOsPath, gen32, records, tree, keepGoing);
      if (withWords->words) withWords->treeSource = tree;
    }
    // saved, then read from the file: the memory of the pass goes back
    if (decoded && saving && Save(*decoded, chainsOsPath))
      if (std::shared_ptr<const Decoded> saved = Load(chainsOsPath, gen32);
          saved && saved->records == records && saved->documents <= documents && saved->source == decoded->source)
        decoded = std::move(saved);
    return decoded;
  };
  if (records <= kDecodeAtOnce) {
    keep(*this, decode(base, [] { return true; }));
    return;
  }
  // The thread holds no claim on the cache: once no query object nor the registry
  // keeps it, the pass stops.
  std::weak_ptr<ChainCache> self = weak_from_this();
  try {
    std::thread([self, base = std::move(base), keep, decode]() mutable {
      std::shared_ptr<const Decoded> decoded = decode(base, [&self] { return !self.expired(); });
      base.reset();
      if (std::shared_ptr<ChainCache> cache = self.lock()) keep(*cache, std::move(decoded));
    }).detach();
  } catch (const std::system_error&) {
    // no thread to be had: searches walk the chains
  }
}

namespace {
// Three characters as one number.
uint32_t TripleAt(const char* p) {
  return static_cast<uint32_t>(static_cast<uint8_t>(p[0])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(p[1])) << 8 | static_cast<uint8_t>(p[2]);
}
}  // namespace

void ChainCache::WordList::IndexTriples() {
  // (triple << 32 | word), each triple once a word, in word order
  std::vector<uint64_t> pairs;
  pairs.reserve(text.size());
  const std::span<const Word> words = List();
  pairs.reserve(Text().size());
  for (uint32_t i = 0; i < words.size(); ++i) {
    const std::string_view w = At(words[i]);
    const size_t first = pairs.size();
    for (size_t p = 0; p + 3 <= w.size(); ++p) pairs.push_back(uint64_t{TripleAt(w.data() + p)} << 32 | i);
    std::sort(pairs.begin() + static_cast<std::ptrdiff_t>(first), pairs.end());
    pairs.erase(std::unique(pairs.begin() + static_cast<std::ptrdiff_t>(first), pairs.end()), pairs.end());
  }
  // By triple, a byte at a time from the lowest; each pass keeps the order before, so
  // a triple's words stay up.
  std::vector<uint64_t> other(pairs.size());
  for (unsigned shift = 32; shift < 56; shift += 8) {
    size_t counts[257] = {};
    for (uint64_t v : pairs) ++counts[((v >> shift) & 0xFF) + 1];
    for (int b = 0; b < 256; ++b) counts[b + 1] += counts[b];
    for (uint64_t v : pairs) other[counts[(v >> shift) & 0xFF]++] = v;
    pairs.swap(other);
  }
  m_keyMemory.clear();
  m_startMemory.clear();
  m_wordMemory.resize(pairs.size());
  for (size_t i = 0; i < pairs.size(); ++i) {
    const uint32_t key = static_cast<uint32_t>(pairs[i] >> 32);
    if (m_keyMemory.empty() || m_keyMemory.back() != key) {
      m_keyMemory.push_back(key);
      m_startMemory.push_back(static_cast<uint32_t>(i));
    }
    m_wordMemory[i] = static_cast<uint32_t>(pairs[i]);
  }
  m_startMemory.push_back(static_cast<uint32_t>(pairs.size()));
  m_tripleKeys = m_keyMemory;
  m_tripleStarts = m_startMemory;
  m_tripleWords = m_wordMemory;
}

std::span<const uint32_t> ChainCache::WordList::MayHold(std::string_view pattern) const {
  std::span<const uint32_t> fewest;
  for (size_t p = 0; p + 3 <= pattern.size(); ++p) {
    const uint32_t key = TripleAt(pattern.data() + p);
    const auto it = std::lower_bound(m_tripleKeys.begin(), m_tripleKeys.end(), key);
    if (it == m_tripleKeys.end() || *it != key) return {};  // no word holds these three
    const size_t k = static_cast<size_t>(it - m_tripleKeys.begin());
    if (k + 1 >= m_tripleStarts.size() || m_tripleStarts[k] > m_tripleStarts[k + 1] ||
        m_tripleStarts[k + 1] > m_tripleWords.size())
      return {};  // (a damaged chains file)
    const std::span<const uint32_t> holding(m_tripleWords.data() + m_tripleStarts[k],
                                            m_tripleStarts[k + 1] - m_tripleStarts[k]);
    if (p == 0 || holding.size() < fewest.size()) fewest = holding;
  }
  return fewest;
}

std::shared_ptr<const ChainCache::WordList> ChainCache::Words() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_words;
}

void ChainCache::StoreWords(std::shared_ptr<const WordList> words) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_words = std::move(words);
}

}  // namespace zendex
