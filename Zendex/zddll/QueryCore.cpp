#include "QueryCore.h"

#include <sys/mman.h>

#include <cstring>
#include <cstdlib>

#include <algorithm>
#include <array>
#include <mutex>
#include <type_traits>

#include "IndexCore.h"
#include "Normalize.h"
#include "ZDCommon.h"
#include "ZDException.h"
#include "platform/text/Codec.h"
#include "zddll.h"

namespace zendex {

namespace {
// Blocks of hit lists given back (their bytes rounded to whole 2 MB pages), for
// lists of the same size. (Never destroyed: a query object may give its lists back
// while the process ends.)
struct KeptHitLists {
  std::mutex mutex;
  std::vector<std::pair<uint8_t*, size_t>> blocks;
};
KeptHitLists& Kept() {
  static KeptHitLists* const kept = new KeptHitLists;
  return *kept;
}
constexpr size_t kMostKeptHitLists = 4;
size_t InHugePages(size_t bytes) {
  constexpr size_t kHuge = size_t{2} << 20;
  return (bytes + kHuge - 1) & ~(kHuge - 1);
}
}  // namespace

void* AllocateHitList(size_t bytes) {
  {
    KeptHitLists& kept = Kept();
    std::lock_guard<std::mutex> lock(kept.mutex);
    for (auto it = kept.blocks.begin(); it != kept.blocks.end(); ++it)
      if (it->second == InHugePages(bytes)) {
        uint8_t* const p = it->first;
        kept.blocks.erase(it);
        return p;
      }
  }
  HugeBytes memory = NewHugeBytes(bytes);
  if (!memory) throw std::bad_alloc();
  return memory.release();
}

void FreeHitList(void* p, size_t bytes) {
  {
    KeptHitLists& kept = Kept();
    std::lock_guard<std::mutex> lock(kept.mutex);
    if (kept.blocks.size() < kMostKeptHitLists) {
      kept.blocks.emplace_back(static_cast<uint8_t*>(p), InHugePages(bytes));
      return;
    }
  }
  HugeFree{bytes}(static_cast<uint8_t*>(p));
}

void HitRecords::ScoreAndFilter(const std::vector<QueryTerm>& terms,
                                HitList& out) {
  const size_t n = std::min(terms.size(), m_termCount);
  const size_t records = m_packed ? m_packedRecords : m_docs.size();
  const auto marksOf = [&](size_t r, size_t j) -> uint8_t {
    return m_packed ? (m_docMarks[m_docs[r]] >> (2 * j)) & 3 : m_marks[r * m_termCount + j];
  };
  // Per term and marks (none, exact, weak, both) what the term adds and whether it
  // keeps the document out; a term's weight falls with the documents it marked.
  const std::vector<int64_t>& matching = m_matching;
  int64_t scoring = 0;  // terms that count in the score: all but the excluded ones
  std::vector<int32_t> add(n * 4, 0);
  std::vector<uint8_t> refuse(n * 4, 0);
  for (size_t j = 0; j < n; ++j) {
    if (terms[j].kind != kTermExcluded) ++scoring;
    for (uint8_t marks = 0; marks < 4; ++marks) {
      if (terms[j].kind == kTermExcluded) {
        refuse[j * 4 + marks] = (marks & kExact) != 0;
        continue;
      }
      refuse[j * 4 + marks] = terms[j].kind == kTermRequired && !(marks & kExact);
      add[j * 4 + marks] = TermScore(marks & kExact, marks & kWeak, matching[j]);
    }
  }
  // The score of a document from its marks; 0 when it is left out.
  const auto scoreOf = [&](auto&& marks) -> int32_t {
    int64_t total = 0;
    bool pass = true;
    for (size_t j = 0; j < n; ++j) {
      const size_t k = j * 4 + (marks(j) & 3);
      if (refuse[k]) pass = false;
      total += add[k];
    }
    int64_t score = scoring > 0 ? total / scoring : 0;
    if (total > 0 && score < 1) score = 1;  // a document that matched stays found
    return pass ? static_cast<int32_t>(score) : 0;
  };
  // By document up. The tables are left all 0.
  if (m_packed) {
    // Every document looked at is written out and kept only when it scores (no
    // branch on the score, which follows no pattern).
    int32_t scoreOfMarks[256];
    for (size_t v = 0; v < 256; ++v) scoreOfMarks[v] = scoreOf([v](size_t j) { return (v >> (2 * j)) & 3; });
    scoreOfMarks[0] = 0;
    // (only a document with marks scores: the one written past the last kept is at
    // most one past the records)
    const size_t base = out.size();
    out.resize(base + records + 1);
    std::pair<uint32_t, int32_t>* to = out.data() + base;
    size_t kept = 0;
    uint8_t* marks = m_docMarks.data();
    // With a required term, a document stays exactly when it holds every required
    // term exactly and no excluded one: a test of its marks byte, made on eight
    // documents at a time. When many documents have marks, that scan over the whole
    // table beats a visit to each of them; the table is then emptied at once.
    uint64_t required = 0, excluded = 0;  // the exact-match bits, in each byte
    for (size_t j = 0; j < n; ++j) {
      const uint64_t bit = uint64_t{kExact} << (2 * j);
      if (terms[j].kind == kTermRequired) required |= bit;
      if (terms[j].kind == kTermExcluded) excluded |= bit;
    }
    const size_t documents = m_docMarks.size();
    if (required != 0 && records * 8 > documents) {
      constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
      const uint64_t requiredAll = required * kOnes, excludedAll = excluded * kOnes;
      for (size_t doc = 0; doc < documents; doc += 8) {
        uint64_t v = 0;
        std::memcpy(&v, marks + doc, std::min<size_t>(8, documents - doc));
        // a byte of t is 0 exactly for a document that stays
        const uint64_t t = ((v & requiredAll) ^ requiredAll) | (v & excludedAll);
        if ((((t - kOnes) & ~t) & kHigh) == 0) continue;  // no byte is 0
        // (written out and kept only when it stays: no branch on that, which
        // follows no pattern when many documents stay)
        for (size_t k = 0; k < 8 && doc + k < documents; ++k) {
          const uint8_t m = marks[doc + k];
          to[kept] = {static_cast<uint32_t>(doc + k), scoreOfMarks[m]};
          kept += static_cast<size_t>((m & required) == required) & static_cast<size_t>((m & excluded) == 0);
        }
      }
      std::memset(marks, 0, documents);
      std::fill(m_touched.begin(), m_touched.end(), 0);
      m_packedRecords = 0;
      out.resize(base + kept);
      m_docs.clear();
      m_marks.clear();
      return;
    }
    // the documents with marks, in order, by the bits of the touched table
    for (size_t w = 0; w < m_touched.size(); ++w) {
      for (uint64_t bits = m_touched[w]; bits != 0; bits &= bits - 1) {
        const uint32_t doc = static_cast<uint32_t>(w * 64 + static_cast<size_t>(__builtin_ctzll(bits)));
        const int32_t score = scoreOfMarks[marks[doc]];
        marks[doc] = 0;
        to[kept] = {doc, score};
        kept += score != 0;
      }
      m_touched[w] = 0;
    }
    m_packedRecords = 0;
    out.resize(base + kept);
  } else {
    // over the whole table when it is mostly used, else over the documents sorted
    const bool scan = records * 16 >= m_slotOfDoc.size();
    if (!scan) std::sort(m_docs.begin(), m_docs.end());
    out.reserve(out.size() + records);
    // Calls emit(document, its entry) for every document with an entry in table.
    const auto byDocument = [&](auto& table, auto&& emit) {
      if (scan) {
        for (size_t doc = 0; doc < table.size(); ++doc)
          if (table[doc]) emit(static_cast<uint32_t>(doc), table[doc]);
      } else {
        for (uint32_t doc : m_docs) emit(doc, table[doc]);
      }
    };
    byDocument(m_slotOfDoc, [&](uint32_t doc, uint32_t& slot) {
      const size_t r = slot - 1;
      if (const int32_t score = scoreOf([&](size_t j) { return marksOf(r, j); })) out.emplace_back(doc, score);
      slot = 0;
    });
  }
  m_docs.clear();
  m_marks.clear();
}

void HitRecords::Abandon() {
  for (size_t w = 0; w < m_touched.size(); ++w) {
    for (uint64_t bits = m_touched[w]; bits != 0; bits &= bits - 1)
      m_docMarks[w * 64 + static_cast<size_t>(__builtin_ctzll(bits))] = 0;
    m_touched[w] = 0;
  }
  m_packedRecords = 0;
  for (uint32_t doc : m_docs)
    if (doc < m_slotOfDoc.size()) m_slotOfDoc[doc] = 0;
  m_docs.clear();
  m_marks.clear();
}

namespace {
// The exact-match bits of the terms of the mask (a bit a term) in a marks byte.
uint8_t ExactBits(uint32_t termMask) {
  uint8_t bits = 0;
  for (size_t j = 0; j < HitRecords::kPackedTerms; ++j)
    if (termMask >> j & 1) bits = static_cast<uint8_t>(bits | HitRecords::kExact << (2 * j));
  return bits;
}
}  // namespace

bool HitRecords::MarkWhereAllMarked(ChainCache::Reader& reader, size_t count, size_t term, uint8_t kind,
                                    uint32_t termMask) {
  const uint8_t wanted = ExactBits(termMask);
  const auto mark = static_cast<uint8_t>(kExact << (2 * term));
  uint8_t* const marks = m_docMarks.data();
  const size_t size = m_docMarks.size();
  return reader.Take(count, [&](uint32_t e) {
    const uint32_t doc = e >> 8;
    if (doc < size && (e & 0xFF) == kind && (marks[doc] & wanted) == wanted) marks[doc] |= mark;
    return true;
  });
}

void HitRecords::ExactlyMarkedByAll(uint32_t termMask, std::vector<uint32_t>& out) const {
  out.clear();
  const uint8_t wanted = ExactBits(termMask);
  for (size_t w = m_touched.size(); w-- > 0;) {
    for (uint64_t bits = m_touched[w]; bits != 0;) {
      const unsigned top = 63u - static_cast<unsigned>(__builtin_clzll(bits));
      bits &= ~(uint64_t{1} << top);
      const size_t doc = w * 64 + top;
      if ((m_docMarks[doc] & wanted) == wanted) out.push_back(static_cast<uint32_t>(doc));
    }
  }
}

bool HitRecords::AddTable(std::span<const uint64_t> table, size_t term, bool weak, const uint8_t* blank,
                          size_t blankSize) {
  if (!m_packed) return false;
  if (m_docMarks.size() < blankSize) FitPacked(blankSize);
  uint8_t* const marks = m_docMarks.data();
  uint64_t* const touched = m_touched.data();
  const unsigned shift = static_cast<unsigned>(2 * term);
  const uint8_t bits = static_cast<uint8_t>(3u << shift);
  const uint8_t mark = static_cast<uint8_t>((weak ? kWeak : kExact) << shift);
  int64_t matching = m_matching[term];
  size_t records = m_packedRecords;
  const size_t words = std::min(table.size(), (blankSize + 63) / 64);
  for (size_t w = 0; w < words; ++w) {
    uint64_t set = table[w];
    if ((w + 1) * 64 > blankSize) set &= (uint64_t{1} << (blankSize - w * 64)) - 1;  // (beyond the list: blank)
    for (; set != 0; set &= set - 1) {
      const size_t doc = w * 64 + static_cast<size_t>(__builtin_ctzll(set));
      if (blank && blank[doc]) continue;
      const uint8_t m = marks[doc];
      const uint64_t fresh = m == 0;
      touched[w] |= fresh << (doc % 64);
      records += fresh;
      matching += (m & bits) == 0;
      marks[doc] = m | mark;
    }
  }
  m_matching[term] = matching;
  m_packedRecords = records;
  return true;
}

HitRecords::Added HitRecords::AddEntries(ChainCache::Reader& reader, size_t count, size_t term, bool weak, int kind,
                                         const uint8_t* blank, size_t blankSize, int64_t stopAt) {
  if (!m_packed) return Added::kNotHere;
  // Everything the loop uses in locals: a store through a byte pointer could change
  // any member, so the compiler would load them all again for every entry.
  if (m_docMarks.size() < blankSize) FitPacked(blankSize);
  uint8_t* const marks = m_docMarks.data();
  uint64_t* const touched = m_touched.data();
  const unsigned shift = static_cast<unsigned>(2 * term);
  const uint8_t bits = static_cast<uint8_t>(3u << shift);
  const uint8_t mark = static_cast<uint8_t>((weak ? kWeak : kExact) << shift);
  const uint32_t anyKind = kind < 0 ? 1 : 0;
  const uint32_t wantedKind = static_cast<uint32_t>(kind) & 0xFF;
  int64_t matching = m_matching[term];
  size_t records = m_packedRecords;
  // (a loop of its own without the blank table when no document is blank, and
  // without the count's test when the chain is not counted to a number)
  const auto walk = [&](auto blanks, auto counted) {
    return reader.Take(count, [&](uint32_t e) {
      const uint32_t doc = e >> 8;  // 0xFFFFFF (no document) is beyond the table
      if (doc >= blankSize) return true;
      if constexpr (decltype(blanks)::value) {
        if (blank[doc]) return true;
      }
      if (!(anyKind | ((e & 0xFF) == wantedKind))) return true;
      const uint8_t m = marks[doc];
      // (no branch on whether the document is new: half of them are in a dense pass)
      const uint64_t fresh = m == 0;
      touched[doc / 64] |= fresh << (doc % 64);
      records += fresh;
      matching += (m & bits) == 0;
      marks[doc] = m | mark;
      if constexpr (decltype(counted)::value) return matching < stopAt;
      return true;
    });
  };
  using Yes = std::true_type;
  using No = std::false_type;
  const bool counted = stopAt != INT64_MAX;
  const bool ended = matching >= stopAt || (blank ? (counted ? walk(Yes{}, Yes{}) : walk(Yes{}, No{}))
                                                  : (counted ? walk(No{}, Yes{}) : walk(No{}, No{})));
  m_matching[term] = matching;
  m_packedRecords = records;
  return ended || matching >= stopAt ? Added::kDone : Added::kGoOn;
}

QueryCore::QueryCore(const std::string& folder, const std::vector<std::string>& configFolders)
    : m_folder(folder), m_filters(configFolders), m_contexts(m_plainStops, m_soundStops) {
  m_store = std::make_unique<WordStore>(UseGeneration32(folder));
  const IndexFileNames names = FileNames(m_store->Gen32());
  for (const char* name : {names.trie, names.locations, names.documents, kDirtyMarkerName})
    m_statePaths.push_back(OsPath(JoinPath(folder, name)));
  m_soundStops.Load(configFolders, kStopFileName);
  m_plainStops.Load(configFolders, kStopFileName);
}

QueryCore::~QueryCore() {
  try {
    m_store->Close();
  } catch (...) {
  }
}

void QueryCore::FindNothingWhileWritten() {
  // a writer is still writing: nothing is found rather than half of it
  LogLine("Index " + m_folder + " is being written: queries find nothing until it is complete");
  m_documents = std::make_shared<const DocumentList>(m_folder, std::string(), true);
  m_nodesAtOpen = 0;
}

FileState QueryCore::FilesState() const {
  FileState state;
  for (const std::string& path : m_statePaths) {
    const FileState one = FileStateOf(path);
    state.insert(state.end(), one.begin(), one.end());
  }
  return state;
}

void QueryCore::Open() {
  m_words.reset();
  m_chains.reset();
  if (!m_store->OpenForReading(m_folder, m_writerWaitMs)) {
    FindNothingWhileWritten();
    return;
  }
  // (taken under the lock, before anything is read: what this search reads)
  m_openState = FilesState();
  m_documents = DocumentList::Shared(m_folder, FileNames(m_store->Gen32()).documents);
  m_nodesAtOpen = m_store->NodeCount();
  IndexFileNames names = FileNames(m_store->Gen32());
  m_chains = ChainCache::ForFiles(OsPath(JoinPath(m_folder, names.trie)), OsPath(JoinPath(m_folder, names.locations)));
  KeepRoomForHits();
  if (PathExists(JoinPath(m_folder, kDirtyMarkerName))) {
    // left inconsistent by a writer that did not finish: nothing in it is trusted
    // until an index object rebuilds it
    LogLine("Index " + m_folder + " is inconsistent: queries find nothing until it is rebuilt");
    m_nodesAtOpen = 0;
  } else if (m_documents->Damaged() || !m_store->CountsHold(m_documents->Size())) {
    Distrust("the document list or the file sizes");
  } else if (m_chains) {
    m_chains->DecodeAhead(OsPath(JoinPath(m_folder, names.locations)), m_store->Gen32(), m_store->LocationCount(),
                          m_documents->Size(), OsPath(JoinPath(m_folder, names.chains)),
                          OsPath(JoinPath(m_folder, names.trie)));
  }
}

void QueryCore::Distrust(const std::string& why) {
  LogLine("Index " + m_folder + " is damaged (" + why + "): queries find nothing until it is rebuilt");
  m_nodesAtOpen = 0;
  // the next index object rebuilds it (this object holds the readers' lock: no
  // writer writes)
  if (!PutDirtyMarker(m_folder)) LogLine("Index " + m_folder + ": the marker could not be put in place");
}

void QueryCore::OpenOrResume() {
  if (m_store->IsOpen()) {
    if (!m_store->ResumeReading(m_writerWaitMs)) {
      CloseFiles();
      FindNothingWhileWritten();
      return;
    }
    if (FilesState() == m_openState) return;
    // changed or replaced since: nothing of the old files is read again (a file cut
    // shorter must not be read through its old mapping)
    CloseFiles();
  }
  Open();
}

void QueryCore::PauseFiles() {
  if (m_store->IsOpen()) m_store->PauseReading();
}

void QueryCore::CloseFiles() {
  m_store->Close();
  m_words.reset();
}

void QueryCore::Cancel() {
  m_cancelled.store(true, std::memory_order_relaxed);
  m_deadline.store(CoarseSteadyMs() - 1, std::memory_order_relaxed);
  m_contexts.Cancel();
}

TrieNode QueryCore::Node(int32_t n) { return m_store->ReadNodeChecked(static_cast<uint32_t>(n)); }

int QueryCore::Score(int hit) const {
  if (hit < 0 || hit >= HitCount()) return -1;
  return m_hits[static_cast<size_t>(hit)].second;
}

namespace {
// Gives the list room for that many items, its pages entered at once (see
// KeepRoomForHits), keeping what it holds.
template <class List>
void KeepRoom(List& list, size_t items) {
  using T = typename List::value_type;
  if (list.capacity() >= items) return;
  List grown;
  grown.reserve(items);
  bool entered = false;
#ifdef MADV_POPULATE_WRITE
  // (the whole pages inside the list's storage: one call, where a fault for each
  // page cost many times more)
  const auto start = reinterpret_cast<uintptr_t>(grown.data());
  const uintptr_t first = (start + 4095) & ~uintptr_t{4095}, end = (start + items * sizeof(T)) & ~uintptr_t{4095};
  entered = end <= first || ::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE) == 0;
#endif
  if (!entered) {  // written, so entered (a grown list's records are not written)
    grown.resize(items);
    std::memset(static_cast<void*>(grown.data()), 0, items * sizeof(T));
  }
  grown.assign(list.begin(), list.end());
  list.swap(grown);
}
}  // namespace

void QueryCore::LeadingNumbers(std::vector<long>& out) {
  if (m_hits.empty()) return;
  if (!m_documents) {  // (no list: every id is the empty text)
    out.push_back(0);
    return;
  }
  // The hits by document up (their order in the document list, which is the order
  // the documents were first added: the order of their ids where ids are given as
  // they are made, as the client's are), from a bit per document.
  const size_t documents = m_documents->Size();
  // Every document's number is read at the first call for a list, in one pass over
  // it: read at each document's first hit instead, the first search that found
  // many documents paid for a walk over the list's scattered lines.
  if (m_numbered != m_documents) {
    KeepRoom(m_numberOfDocument, documents);
    m_numberOfDocument.resize(documents);
    for (uint32_t doc = 0; doc < documents; ++doc) m_numberOfDocument[doc] = LeadingNumber(m_documents->Item(doc));
    m_numbered = m_documents;
  }
  // (Locals and plain arrays throughout: a store through a vector's element could
  // change the vector itself as far as the compiler knows.)
  const long* const numberOf = m_numberOfDocument.data();
  m_hitDocuments.assign(documents / 64 + 1, 0);
  uint64_t* const bits = m_hitDocuments.data();
  const size_t words = m_hitDocuments.size();
  bool beyond = false;  // a hit past the list's end (none in a sound list) has the empty id
  for (const auto& h : m_hits) {
    if (h.first < documents)
      bits[h.first / 64] |= uint64_t{1} << (h.first % 64);
    else
      beyond = true;
  }
  // The numbers ascending as they come, written straight into out, and those that
  // come after a greater one apart (a document indexed again, or an id that is no
  // number), to be sorted and merged in: in the usual list only a few come out of
  // order. (The caller's list is often new: its room is made here with its pages
  // entered at once, where a fault for each page cost more than reading the numbers.)
  const size_t base = out.size();
  const size_t most = m_hits.size() + 1;
  KeepRoom(out, base + most);
  out.resize(base + most);
  long* const first = out.data() + base;
  long* to = first;
  std::vector<long>& later = m_laterNumbers;
  later.clear();
  long last = -1;  // (no number is negative)
  if (beyond) *to++ = last = 0;
  for (size_t w = 0; w < words; ++w)
    for (uint64_t b = bits[w]; b != 0; b &= b - 1) {
      const size_t doc = w * 64 + static_cast<size_t>(__builtin_ctzll(b));
      const long n = numberOf[doc];
      if (n > last)
        *to++ = last = n;
      else if (n != last)
        later.push_back(n);
    }
  out.resize(base + static_cast<size_t>(to - first));
  if (later.empty()) return;
  std::sort(later.begin(), later.end());
  const size_t ascending = out.size();
  out.insert(out.end(), later.begin(), later.end());
  std::inplace_merge(out.begin() + static_cast<std::ptrdiff_t>(base), out.begin() + static_cast<std::ptrdiff_t>(ascending),
                     out.end());
  out.erase(std::unique(out.begin() + static_cast<std::ptrdiff_t>(base), out.end()), out.end());
}

std::string_view QueryCore::DocId(int hit) const {
  if (hit < 0 || hit >= HitCount() || !m_documents) return std::string_view();
  return m_documents->Item(m_hits[static_cast<size_t>(hit)].first);
}

bool QueryCore::WalkQueuedChains(size_t term, HitRecords& hits, int value, WeakHits weakHits) {
  const uint32_t documents = m_documents->Size();
  // Whether a weak chain has nothing more to give (see WeakHits).
  const auto enough = [&](const QueuedChain& c) {
    return c.weak && (weakHits == WeakHits::kIgnored ||
                      (weakHits == WeakHits::kCounted && hits.Matching(term) >= kExactScoreFloorDocuments));
  };
  // (none when no document is blank)
  const uint8_t* const blank = BlankDocuments().empty() ? nullptr : m_documents->BlankTable();
  const auto visit = [&](const QueuedChain& c, const ChainCache::Chain& chain) {
    const bool counted = c.weak && weakHits == WeakHits::kCounted;
    const int64_t stopAt = counted ? kExactScoreFloorDocuments : INT64_MAX;
    constexpr size_t kStretch = ChainCache::Reader::kStretch;
    // a stretch of entries at a time, the deadline checked between stretches
    for (ChainCache::Reader reader(chain);;) {
      if (Expired()) return false;
      if (!onHit) {
        const HitRecords::Added added =
            hits.AddEntries(reader, kStretch, term, c.weak, c.anyKind ? -1 : value, blank, documents, stopAt);
        if (added == HitRecords::Added::kDone) return true;
        if (added == HitRecords::Added::kGoOn) continue;
      }
      // a pass of many terms, or a hook on every hit: one by one
      const ChainCache::Entry* const stretch = reader.Next();
      for (const ChainCache::Entry* p = stretch; p != stretch + kStretch; ++p) {
        const ChainCache::Entry e = *p;
        if (e == ChainCache::kEnd) return true;
        if (Expired()) return false;
        if (counted && hits.Matching(term) >= kExactScoreFloorDocuments) return true;
        const int32_t doc = ChainCache::DocOf(e);
        if (doc == kNone || m_documents->IsBlank(static_cast<uint32_t>(doc))) continue;
        if (c.anyKind || ChainCache::KindOf(e) == value) AddHit(hits, doc, term, c.weak);
      }
    }
  };
  m_cold.clear();
  const std::shared_ptr<const ChainCache::Decoded> decoded = m_chains ? m_chains->DecodedFor(documents) : nullptr;
  for (const QueuedChain& c : m_queued) {
    if (enough(c)) continue;
    if (decoded)
      if (const ChainCache::Chain chain = decoded->ChainOf(c.head)) {
        // Only the chain's entries of kind 2 count (and none is counted to a
        // number): where its documents of that kind are a table, the table's are
        // marked.
        if (!c.anyKind && value == 2 && !onHit && !(c.weak && weakHits == WeakHits::kCounted)) {
          const std::span<const uint64_t> table = decoded->SkipsOf(c.head).plainDocuments;
          if (!table.empty() && hits.AddTable(table, term, c.weak, blank, documents)) {
            if (Expired()) return false;
            continue;
          }
        }
        if (!visit(c, chain)) return false;
        continue;
      }
    if (m_chains)
      if (ChainCache::Chain chain = m_chains->Find(c.head, documents)) {
        if (!visit(c, chain)) return false;
        continue;
      }
    m_cold.push_back(c);
  }
  std::vector<ChainCursor>& cursors = m_cursors;
  cursors.clear();
  size_t started = 0;
  while (true) {
    while (cursors.size() < kChainsAtOnce && started < m_cold.size()) {
      if (enough(m_cold[started])) {
        ++started;
        continue;
      }
      const int32_t head = m_cold[started].head;
      m_store->PrefetchLocation(static_cast<uint32_t>(head));
      cursors.push_back(ChainCursor{head, started++, {}});
    }
    if (cursors.empty()) return true;
    for (size_t i = 0; i < cursors.size();) {
      if (Expired()) return false;
      ChainCursor& c = cursors[i];
      const LocationRecord loc = m_store->ReadLocationChecked(static_cast<uint32_t>(c.next));
      if (static_cast<uint32_t>(loc.doc) >= documents)
        throw IndexDamaged("location record " + std::to_string(c.next) + " names a document beyond the list");
      c.entries.push_back(ChainCache::MakeEntry(loc.doc, loc.kind));
      c.next = loc.next;  // next links run backward: every walk ends
      if (c.next != kNone) {
        m_store->PrefetchLocation(static_cast<uint32_t>(c.next));
        ++i;
        continue;
      }
      const QueuedChain& done = m_cold[c.chain];
      c.entries.push_back(ChainCache::kEnd);
      if (!visit(done, ChainCache::Chain{nullptr, c.entries.data(), nullptr})) return false;
      if (m_chains) m_chains->Store(done.head, std::move(c.entries));
      if (i + 1 != cursors.size()) c = std::move(cursors.back());
      cursors.pop_back();
    }
  }
}

void QueryCore::CollectBelow(int32_t first) {
  if (++m_depth >= kMaxCollectDepth) {
    --m_depth;
    return;
  }
  for (int32_t n = first; n != kNone;) {
    if (Expired()) break;
    TrieNode node = Node(n);
    QueueChain(node.location, true, true);
    if (node.child != kNone) CollectBelow(node.child);
    n = node.sibling;
  }
  --m_depth;
}

void QueryCore::MatchPattern(int32_t start, const std::string& pattern) {
  if (pattern.empty()) return;
  int32_t list = start;
  size_t pos = 0;
  int32_t found = kNone;
  TrieNode node;
  while (true) {
    const char c = pattern[pos];
    if (c == '*') {
      MatchAnywhere(list, pattern.substr(pos + 1));
      return;
    }
    found = kNone;
    for (int32_t n = list; n != kNone;) {
      if (Expired()) return;
      node = Node(n);
      if (node.ch == static_cast<uint8_t>(c) && c != 0) {
        found = n;
        break;
      }
      n = node.sibling;
    }
    if (found == kNone) return;
    if (pos + 1 == pattern.size()) break;
    if (node.child == kNone) return;
    list = node.child;
    ++pos;
  }
  // the whole pattern matched, ending at this node: its records of the kind searched,
  // and those of every word that goes on from there (weak)
  QueueChain(node.location, false, start != 0);
  if (m_deferBelow && start == 0) {
    m_below = node.child;
    return;
  }
  if (node.child != kNone) CollectBelow(node.child);
}

void QueryCore::MatchAnywhere(int32_t start, const std::string& pattern) {
  // Depth-first over the lists below start; each entry of the stack is the next
  // sibling to come back to at that level.
  std::vector<int32_t> stack;
  stack.push_back(start);
  bool match = true;  // run the pattern on the list at the top of the stack
  while (!stack.empty()) {
    if (Expired()) return;
    int32_t n = stack.back();
    if (match) MatchPattern(n, pattern);
    match = false;
    bool descended = false;
    while (n != kNone) {
      if (Expired()) break;
      TrieNode node = Node(n);
      if (node.child != kNone && stack.size() <= kMaxAnywhereStack) {
        stack.back() = node.sibling;
        stack.push_back(node.child);
        descended = true;
        break;
      }
      n = node.sibling;
    }
    if (descended) {
      match = true;
      continue;
    }
    // the list is done: go back to the saved siblings
    while (true) {
      stack.pop_back();
      if (stack.empty()) return;
      if (stack.back() != kNone) break;
    }
  }
}

void QueryCore::StartTerm() {
  m_cancelled.store(false, std::memory_order_relaxed);
  m_deadline.store(CoarseSteadyMs() + m_termBudgetMs, std::memory_order_relaxed);
  m_clockCountdown = 0;
  m_timedOut = false;
  m_depth = 0;
}

void QueryCore::SearchTerm(const std::string& text, size_t term, HitRecords& hits, int value, bool contains,
                           WeakHits weakHits) {
  if (text.empty() || m_nodesAtOpen == 0) return;
  StartTerm();
  std::string pattern = text;
  TrimWildcards(pattern, -1);
  m_queued.clear();
  if (contains && pattern.find('*') == std::string::npos)
    MatchInWords(pattern);
  else if (contains)
    MatchAnywhere(0, pattern);
  else
    MatchPattern(0, pattern);
  WalkQueuedChains(term, hits, value, weakHits);
}

std::shared_ptr<const ChainCache::WordList> QueryCore::Words() {
  if (m_words) return m_words;
  if (m_chains) m_words = m_chains->Words();
  if (m_words) return m_words;
  // One walk over the whole tree (a damaged node throws, as in every walk).
  std::shared_ptr<ChainCache::WordList> list =
      ChainCache::WordList::Walk(m_nodesAtOpen, [this](int32_t n) { return Node(n); }, [this] { return !Expired(); });
  if (!list) return nullptr;
  list->IndexTriples();
  m_words = std::move(list);
  if (m_chains) m_chains->StoreWords(m_words);
  return m_words;
}

void QueryCore::MatchInWords(const std::string& pattern) {
  // As the walk of the tree finds them: the pattern starting at a depth of at most
  // kMaxAnywhereStack; where it ends a word, that word's records of the kind
  // searched (exact when the pattern is the whole word, else weak); the words that
  // go on from there for less than kMaxCollectDepth characters, all their records,
  // weak.
  if (pattern.empty()) return;
  std::shared_ptr<const ChainCache::WordList> words = Words();
  if (!words) return;
  const size_t m = pattern.size();
  const std::span<const ChainCache::WordList::Word> list = words->List();
  // Queues the word's chain as the walk would, given where the pattern first
  // starts in it.
  const auto take = [&](const ChainCache::WordList::Word& entry, size_t first) {
    const std::string_view word = words->At(entry);
    bool endsWord = false, goesOn = false;
    for (size_t p = first; p != std::string_view::npos && p <= kMaxAnywhereStack; p = word.find(pattern, p + 1)) {
      const size_t rest = word.size() - (p + m);
      if (rest == 0)
        endsWord = true;
      else if (rest < static_cast<size_t>(kMaxCollectDepth))
        goesOn = true;
    }
    if (!endsWord && !goesOn) return;
    // where the word goes on past the pattern, all its records (weak); else its
    // records of the kind searched, exact when the pattern is the whole word
    const bool whole = word.size() == m;
    QueueChain(entry.head, goesOn, goesOn || !whole);
  };
  if (m >= 3 && words->TriplesIndexed()) {
    // only the words that hold the pattern's rarest three characters
    for (const uint32_t i : words->MayHold(pattern)) {
      if (Expired()) return;
      if (i >= list.size()) continue;  // (a damaged chains file)
      const size_t first = words->At(list[i]).find(pattern);
      if (first != std::string_view::npos) take(list[i], first);
    }
    return;
  }
  // The words holding the pattern, found by searching the list's text (the words
  // back to back, in order) rather than each word apart.
  const std::string_view text = words->Text();
  auto w = list.begin();
  size_t from = 0;
  while (from + m <= text.size()) {
    if (Expired()) return;
    const size_t at0 = FindText(text, from, pattern);
    if (at0 == std::string_view::npos) return;
    // the word holding the match's first character: the last that starts at or before it
    w = std::upper_bound(w, list.end(), at0, [](size_t p, const ChainCache::WordList::Word& x) { return p < x.offset; }) - 1;
    const ChainCache::WordList::Word& entry = *w;
    from = entry.offset + entry.length;  // the next word
    if (at0 + m > from) {
      from = at0 + 1;  // the match runs into the next word
      continue;
    }
    ++w;
    take(entry, at0 - entry.offset);
  }
}

namespace {
// Whether a table of a bit a document has the document's bit set.
bool InTable(std::span<const uint64_t> table, uint32_t doc) {
  return doc / 64 < table.size() && (table[doc / 64] >> (doc % 64) & 1);
}
}  // namespace

void QueryCore::KeepRoomForHits() {
  // The hit lists of a search trade their storage (swapped from one to the next), and
  // each may hold a record of every document. Each keeps room for that many, its
  // pages entered once here: a list of a few hundred kilobytes allocated afresh is
  // fresh pages from the system, and their faults took most of a search that found
  // many documents in a process that had just started.
  const size_t room = size_t{m_documents->Size()} + 1;
  for (HitList* list : {&m_hits, &m_found, &m_pass, &m_sortPairs}) KeepRoom(*list, room);
  KeepRoom(m_candidates, room);
  KeepRoom(m_kept, room);
  // The caller's list of the hits' numbers (LeadingNumbers) takes up to a long a
  // document, from the process's allocator. The system allocator serves a block of
  // a few hundred kilobytes from a mapping of its own, unmapped again at its free
  // (which cost a search that found many documents about a millisecond), until a
  // block of that size was once given back: then it serves such blocks from its heap
  // and keeps them there. One such block is taken and given back here, once a
  // process for a size, so that the searches after the first find it so.
  static std::atomic<size_t> primed{0};
  const size_t bytes = room * sizeof(long);
  if (primed.load(std::memory_order_relaxed) < bytes) {
    void* volatile block = std::malloc(bytes);
    std::free(block);
    primed.store(bytes, std::memory_order_relaxed);
  }
}

const std::vector<uint32_t>& QueryCore::BlankDocuments() {
  if (m_blankOf != m_documents) {
    m_blanks.clear();
    const uint8_t* const blank = m_documents->BlankTable();
    for (uint32_t n = m_documents->Size(); n-- > 0;)
      if (blank[n]) m_blanks.push_back(n);
    m_blankOf = m_documents;
  }
  return m_blanks;
}

bool QueryCore::SearchRequiredTerms(const std::vector<QueryTerm>& terms, int value, HitRecords& hits) {
  if (!m_lookUpRequiredWords || terms.size() < 2 || terms.size() > HitRecords::kPackedTerms || onHit ||
      m_nodesAtOpen == 0 || !m_chains)
    return false;
  for (const QueryTerm& t : terms)
    if (t.kind != kTermRequired || t.text.size() < 3 || t.text.find('*') != std::string::npos) return false;
  const uint32_t documents = m_documents->Size();
  const std::shared_ptr<const ChainCache::Decoded> decoded = m_chains->DecodedFor(documents);
  if (!decoded || decoded->skipHeads.empty()) return false;
  const auto kind = static_cast<uint8_t>(value);  // (a required word is searched in the plain form)
  // Each word's own chain (only its entries of the kind searched count, exactly)
  // and the words going on from it, as SearchTerm queues them; the words going on
  // are left for later (only a word whose own documents number less than
  // kExactScoreFloorDocuments needs them, to count its documents).
  struct Plan {
    int64_t documents = 0;
    ChainCache::SkipList skips;
    ChainCache::Chain chain;
    int32_t below = kNone;
    bool lookUp = false;  // its documents looked up through the skip points
    bool cut = false;     // its search was cut short (deadline, cancelled)
  };
  std::array<Plan, HitRecords::kPackedTerms> plans{};
  m_termQueues.resize(terms.size());
  bool anyWalked = false;
  for (size_t i = 0; i < terms.size(); ++i) {
    Plan& plan = plans[i];
    StartTerm();
    m_queued.clear();
    m_deferBelow = true;
    m_below = kNone;
    MatchPattern(0, terms[i].text);
    m_deferBelow = false;
    plan.below = m_below;
    plan.cut = Expired();
    m_termQueues[i].swap(m_queued);
    const std::vector<QueuedChain>& queued = m_termQueues[i];
    // (the word's own chain is the one queued not weak)
    const auto own = std::find_if(queued.begin(), queued.end(), [](const QueuedChain& c) { return !c.weak; });
    if (own == queued.end() && !plan.cut) return true;  // no document holds the word: none holds them all
    if (own != queued.end() && !plan.cut) {
      plan.skips = decoded->SkipsOf(own->head);
      plan.chain = decoded->ChainOf(own->head);
      // its documents: those with an entry of the kind, less the blank ones among them
      const std::vector<uint32_t>& blanks = BlankDocuments();
      constexpr size_t kMostBlanksLookedUp = 4096;
      const std::span<const uint64_t> table = kind == 2 ? plan.skips.plainDocuments : std::span<const uint64_t>();
      if (!table.empty()) {
        plan.documents = plan.skips.documentsOfKind[1];
        for (const uint32_t blank : blanks) plan.documents -= InTable(table, blank);
      } else if (plan.skips.ordered && blanks.size() <= kMostBlanksLookedUp) {
        plan.documents = plan.skips.documentsOfKind[kind == 2 ? 1 : 0];
        ChainCache::Seeker seeker(decoded->packed, decoded->bytes, plan.skips);
        for (const uint32_t blank : blanks) plan.documents -= seeker.Holds(blank, kind);
      }
      plan.lookUp = plan.documents >= kExactScoreFloorDocuments;
    }
    anyWalked = anyWalked || !plan.lookUp;
  }
  if (!anyWalked) {
    // the rarest word is walked
    size_t rarest = 0;
    for (size_t i = 1; i < terms.size(); ++i)
      if (plans[i].documents < plans[rarest].documents) rarest = i;
    plans[rarest].lookUp = false;
  }
  uint32_t walked = 0;  // a bit a term
  for (size_t i = 0; i < terms.size(); ++i) {
    Plan& plan = plans[i];
    if (plan.lookUp) continue;
    walked |= 1u << i;
    if (plan.cut) continue;  // (marks nothing, as a walk after the deadline)
    StartTerm();
    m_queued.swap(m_termQueues[i]);
    if (plan.below != kNone) CollectBelow(plan.below);
    WalkQueuedChains(i, hits, value, WeakHitsOf(kTermRequired));
    m_queued.swap(m_termQueues[i]);
  }
  // The documents the walked words hold, looked up in the others' chains, rarest
  // first; those one lacks are not looked up further.
  std::vector<uint32_t>& candidates = m_candidates;
  hits.ExactlyMarkedByAll(walked, candidates);
  std::array<size_t, HitRecords::kPackedTerms> order{};
  size_t lookUps = 0;
  for (size_t i = 0; i < terms.size(); ++i)
    if (plans[i].lookUp) order[lookUps++] = i;
  for (size_t k = 1; k < lookUps; ++k)  // (by documents up)
    for (size_t m = k; m > 0 && plans[order[m]].documents < plans[order[m - 1]].documents; --m)
      std::swap(order[m], order[m - 1]);
  uint32_t marked = walked;  // the terms whose exact marks the documents found hold
  bool listed = true;        // candidates lists them
  for (size_t k = 0; k < lookUps; ++k) {
    const size_t i = order[k];
    StartTerm();
    const std::span<const uint64_t> table = kind == 2 ? plans[i].skips.plainDocuments : std::span<const uint64_t>();
    if (!table.empty()) {
      // a bit a document
      if (!listed) hits.ExactlyMarkedByAll(marked, candidates);
      listed = true;
      m_kept.clear();
      for (const uint32_t doc : candidates) {
        if (!InTable(table, doc)) continue;
        hits.Add(doc, i, false);
        m_kept.push_back(doc);
      }
      candidates.swap(m_kept);
    } else if (candidates.size() * (ChainCache::kSkipEntries / 2) >= static_cast<uint64_t>(plans[i].documents)) {
      // About as many entries read as the chain has: it is read whole (a tighter
      // loop), its entries marked where the documents found lie.
      ChainCache::Reader reader(plans[i].chain);
      while (!Expired() && !hits.MarkWhereAllMarked(reader, ChainCache::Reader::kStretch, i, kind, marked)) {
      }
      listed = false;
    } else {
      if (!listed) hits.ExactlyMarkedByAll(marked, candidates);
      listed = true;
      ChainCache::Seeker seeker(decoded->packed, decoded->bytes, plans[i].skips);
      m_kept.clear();
      for (size_t c = 0; c < candidates.size(); ++c) {
        if (c % 64 == 0 && Expired()) break;
        if (!seeker.Holds(candidates[c], kind)) continue;
        hits.Add(candidates[c], i, false);
        m_kept.push_back(candidates[c]);
      }
      candidates.swap(m_kept);
    }
    marked |= 1u << i;
    // (a word of this many documents has the floor's score: the words going on from
    // it would count no further)
    hits.SetMatching(i, plans[i].documents);
  }
  return true;
}

void QueryCore::SearchAllTerms(const std::vector<QueryTerm>& terms, int value,
                               HitList& found) {
  HitRecords& hits = m_records;
  hits.Reset(terms.size(), m_documents->Size());
  if (!SearchRequiredTerms(terms, SEARCHTYPE_EXACT, hits)) {
    for (size_t i = 0; i < terms.size(); ++i) {
      const QueryTerm& t = terms[i];
      const int v = (t.kind == kTermExcluded || t.kind == kTermRequired) ? SEARCHTYPE_EXACT : value;
      if (t.text.size() < 3) continue;
      SearchTerm(t.text, i, hits, v, t.kind == kTermContains, WeakHitsOf(t.kind));
    }
  }
  HitList& pass = m_pass;
  pass.clear();
  hits.ScoreAndFilter(terms, pass);
  if (found.empty()) {
    found.swap(pass);
    return;
  }
  // Into the records of the passes before, by document up; a document found by
  // several passes keeps its lowest score.
  // (Without a branch on which list goes first, which follows no pattern: the passes
  // of a typed word find much the same documents, interleaved.)
  // The vector only grows: a size once written is not written over with zeros again.
  // (At most a record a document, the room the lists keep, when both lists name
  // only documents of the list: written past that, the vector would move.)
  HitList& merged = m_sortPairs;
  const size_t documents = m_documents->Size();
  size_t most = found.size() + pass.size();
  if (found.back().first < documents && (pass.empty() || pass.back().first < documents))
    most = std::min(most, documents);
  if (merged.size() < most) merged.resize(most);
  std::pair<uint32_t, int32_t>* to = merged.data();
  const std::pair<uint32_t, int32_t>* a = found.data();
  const std::pair<uint32_t, int32_t>* b = pass.data();
  const std::pair<uint32_t, int32_t>* const aEnd = a + found.size();
  const std::pair<uint32_t, int32_t>* const bEnd = b + pass.size();
  while (a != aEnd && b != bEnd) {
    const uint32_t docA = a->first, docB = b->first;
    const bool takeA = docA <= docB, takeB = docB <= docA;
    const int32_t scoreA = takeA ? a->second : INT32_MAX, scoreB = takeB ? b->second : INT32_MAX;
    *to++ = {std::min(docA, docB), std::min(scoreA, scoreB)};
    a += takeA;
    b += takeB;
  }
  to = std::copy(a, aEnd, to);
  to = std::copy(b, bEnd, to);
  const size_t length = static_cast<size_t>(to - merged.data());
  found.swap(merged);
  found.resize(length);
}

void QueryCore::SortHits(HitList& hits) {
  // Best first from records by document up with scores of a small range (the usual
  // case: a term adds at most 100): one counting pass by score, which keeps the
  // documents of a score in their order.
  constexpr int32_t kCountedScores = 1024;
  if (!hits.empty()) {
    bool counted = true;
    int32_t top = 0, bottom = kCountedScores;
    for (size_t i = 0; i < hits.size() && counted; ++i) {
      const int32_t score = hits[i].second;
      counted = score >= 0 && score < kCountedScores && (i == 0 || hits[i].first > hits[i - 1].first);
      top = std::max(top, score);
      bottom = std::min(bottom, score);
    }
    if (counted && top == bottom) return;  // one score (every term required): in order already
    if (counted) {
      std::vector<size_t>& starts = m_scoreStarts;
      starts.assign(static_cast<size_t>(top) + 2, 0);
      for (const auto& h : hits) ++starts[static_cast<size_t>(top - h.second) + 1];
      for (size_t b = 1; b < starts.size(); ++b) starts[b] += starts[b - 1];
      m_sortPairs.resize(hits.size());
      for (const auto& h : hits) m_sortPairs[starts[static_cast<size_t>(top - h.second)]++] = h;
      hits.swap(m_sortPairs);
      return;
    }
  }
  // Otherwise each record as one 64-bit key that orders as wanted (score down, then
  // document up), sorted a byte at a time from the lowest (bytes that are the same
  // in every key are passed over).
  constexpr int64_t kMax = INT32_MAX;
  std::vector<uint64_t>& keys = m_sortKeys;
  std::vector<uint64_t>& other = m_sortScratch;
  keys.resize(hits.size());
  for (size_t i = 0; i < hits.size(); ++i) {
    const uint64_t doc = hits[i].first, score = static_cast<uint64_t>(kMax - hits[i].second);
    keys[i] = score << 32 | doc;
  }
  other.resize(keys.size());
  for (int shift = 0; shift < 64 && keys.size() > 1; shift += 8) {
    size_t counts[257] = {};
    for (uint64_t k : keys) ++counts[((k >> shift) & 0xFF) + 1];
    if (counts[((keys[0] >> shift) & 0xFF) + 1] == keys.size()) continue;  // all alike
    for (int b = 0; b < 256; ++b) counts[b + 1] += counts[b];
    for (uint64_t k : keys) other[counts[(k >> shift) & 0xFF]++] = k;
    keys.swap(other);
  }
  for (size_t i = 0; i < hits.size(); ++i) {
    const uint64_t k = keys[i];
    const uint64_t doc = k & 0xFFFFFFFFull, score = k >> 32;
    hits[i] = {static_cast<uint32_t>(doc), static_cast<int32_t>(kMax - static_cast<int64_t>(score))};
  }
}

bool QueryCore::Find(const std::string& query, int kinds) {
  LogLine("Querying " + query);
  std::vector<QueryTerm> parsed = ParseQuery(query);
  m_broader = false;
  m_hits.clear();
  docIdBuffer.clear();
  if (parsed.empty()) return false;

  std::vector<QueryTerm> working = parsed;
  for (QueryTerm& t : working) {
    if (t.kind == kTermNormal && !t.text.empty() && t.text.back() == '*') t.kind = kTermContains;
    NormalizeWord(t.text, true);
    t.index = 2;
    TrimWildcards(t.text, t.kind);
  }
  // The files are read under the readers' lock, given up when the query is done
  // (the files stay open for the next query).
  struct Release {
    QueryCore& core;
    ~Release() { core.PauseFiles(); }
  } release{*this};
  OpenOrResume();
  HitList& all = m_found;
  all.clear();
  // What the plain pass searched: a later pass over the very same terms finds the
  // very same records, so it is not run again.
  std::vector<QueryTerm> plainPass;
  const auto sameSearch = [](const std::vector<QueryTerm>& a, const std::vector<QueryTerm>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i].kind != b[i].kind || a[i].text != b[i].text) return false;
    return true;
  };
  // A query of one optional word without wildcards (a typed word): the contains pass
  // below reaches every chain the plain pass reaches, with the same kind and
  // exactness (the word itself from the top, exact; the words going on from it,
  // weak), and more besides, so it marks every document the plain pass marks, as
  // exact or weak as there, and counts as many documents or more for the word; each
  // such document's lower score is therefore the contains pass's, and the plain pass
  // adds nothing. It is left out when the list of the tree's words is at hand (the
  // contains pass then needs no walk of its own that a deadline could cut short).
  const bool plainPassDominated =
      m_leaveOutDominatedPass && (kinds & SEARCHTYPE_EXACT) && working.size() == 1 &&
      working[0].kind == kTermNormal && working[0].text.size() >= 3 &&
      working[0].text.find('*') == std::string::npos && (m_words || (m_chains && m_chains->Words()));
  try {
    if ((kinds & SEARCHTYPE_EXACT) && !plainPassDominated) {
      SearchAllTerms(working, SEARCHTYPE_EXACT, all);
      plainPass = working;
    }
    if (kinds & SEARCHTYPE_BROADER) {
      for (QueryTerm& t : working) {
        if (t.kind != kTermNormal && t.kind != kTermContains) continue;
        NormalizeWord(t.text, false);
        t.index = 1;
        TrimWildcards(t.text, t.kind);
      }
      // (required and excluded terms are searched in the plain form in every pass: a
      // query of only those would find here what the plain pass found)
      const bool soundAlike = std::any_of(working.begin(), working.end(), [](const QueryTerm& t) {
        return t.kind == kTermNormal || t.kind == kTermContains;
      });
      if (soundAlike || !(kinds & SEARCHTYPE_EXACT)) SearchAllTerms(working, SEARCHTYPE_BROADER, all);
    }
    // The contains-search in the plain form runs with every search of the plain form:
    // words joined by apostrophes and hyphens stay one indexed word ("l'hôtel",
    // "rhein-main-gebiet"), and only this pass finds a term inside them.
    if (kinds & SEARCHTYPE_EXACT) {
      m_broader = true;
      for (size_t i = 0; i < working.size(); ++i) {
        QueryTerm& t = working[i];
        if (t.kind == kTermNormal) t.kind = kTermContains;
        t.text = parsed[i].text;
        NormalizeWord(t.text, true);
        if (t.index == 1) t.index = 3;
        TrimWildcards(t.text, t.kind);
      }
      if (!sameSearch(working, plainPass)) {
        SearchAllTerms(working, SEARCHTYPE_EXACT, all);
      }
    }
  } catch (const IndexDamaged& e) {
    // nothing found in a damaged index is trusted
    Distrust(e.what());
    all.clear();
    m_records.Abandon();
  }

  SortHits(all);
  m_hits.swap(all);
  m_terms = working;
  m_contexts.SetTerms(m_terms);
  LogLine("Querying complete, got " + std::to_string(m_hits.size()) + " matches");
  return !m_hits.empty();
}

void QueryCore::PrepareContextExtract(const std::string& query) {
  LogLine("PrepareContextExtract " + query);
  std::vector<QueryTerm> terms = ParseQuery(query);
  for (QueryTerm& t : terms) {
    if (t.kind == kTermNormal && !t.text.empty()) t.kind = kTermContains;
    NormalizeWord(t.text, true);
    t.index = 2;
    TrimWildcards(t.text, t.kind);
  }
  m_terms = terms;
  m_contexts.SetTerms(m_terms);
  m_hits.clear();
  m_broader = false;
  docIdBuffer.clear();
  contextBuffer.clear();
}

std::string QueryCore::ContextOfFile(const std::string& path) { return m_contexts.Extract(m_filters.OpenFile(path)); }

std::string QueryCore::ContextOfHit(int hit) {
  if (hit < 0 || hit >= HitCount()) return std::string();
  // a document id is a Windows-1252 text; the path it names is UTF-8
  return ContextOfFile(kel::Utf16ToUtf8(FromAnsi(DocId(hit))));
}

std::string QueryCore::ContextOfText(const std::string& text) {
  return m_contexts.Extract(m_filters.OpenData(DOCTYPE_TEXTSTRING, text));
}

std::string QueryCore::ContextOfMarkup(const std::string& xml) {
  return ContextOfText(ContextExtractor::WordsOfMarkup(m_filters.OpenData(DOCTYPE_HTMLSTRING, xml)));
}

}  // namespace zendex
