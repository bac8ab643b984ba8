// The working side of ZendexQuery: word queries over the word store and document
// list of one index folder, their hits and scores, and hit contexts.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ChainCache.h"
#include "ContextExtractor.h"
#include "DocumentList.h"
#include "DocumentSource.h"
#include "QueryTerms.h"
#include "StopList.h"
#include "WordStore.h"
#include "ZDCommon.h"

namespace zendex {

// Memory for a list of a record a document: a list of 256 KB or more lies in 2 MB
// pages where the system gives them (one fault for its first write, and one entry
// of the address cache for all of it, where a list in small pages took a fault for
// every page a search first wrote and much of a search's time in misses of that
// cache). The process keeps a few such blocks given back, for the next lists of
// their size (a query object made for one search would otherwise clear fresh pages
// for its lists every time). Every such allocator is the same.
void* AllocateHitList(size_t bytes);
void FreeHitList(void* p, size_t bytes);
template <class T>
struct HitListAllocator {
  using value_type = T;
  static constexpr size_t kLarge = size_t{256} << 10;
  HitListAllocator() = default;
  template <class U>
  HitListAllocator(const HitListAllocator<U>&) {}
  T* allocate(size_t n) {
    if (n * sizeof(T) < kLarge) return std::allocator<T>().allocate(n);
    return static_cast<T*>(AllocateHitList(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) {
    if (n * sizeof(T) < kLarge)
      std::allocator<T>().deallocate(p, n);
    else
      FreeHitList(p, n * sizeof(T));
  }
  // A record made without a value (a list grown to be written into) is left as the
  // memory holds it: every such list is written before it is read, and clearing
  // the room for a pass's records cost a tenth of a search of many hits.
  // (A record is a pair of numbers, copied and destroyed trivially: its storage holds
  // one as it is.)
  template <class U>
  void construct(U*) noexcept {
    static_assert(std::is_trivially_copy_constructible_v<U> && std::is_trivially_destructible_v<U>);
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <class U>
  bool operator==(const HitListAllocator<U>&) const { return true; }
};
// (document, score) records of a search.
using HitList = std::vector<std::pair<uint32_t, int32_t>, HitListAllocator<std::pair<uint32_t, int32_t>>>;

// The documents one pass found, with the terms that matched each exactly or only
// weakly (a longer word, a word containing the term, a wildcard match). A pass of
// up to kPackedTerms terms keeps a document's marks in one byte (two bits a term)
// indexed by document number; a longer one keeps a record per document, found
// through a table of slots.
class HitRecords {
 public:
  static constexpr uint8_t kExact = 1;
  static constexpr uint8_t kWeak = 2;
  static constexpr size_t kPackedTerms = 4;

  // Empties the records (keeping their storage) for a pass over termCount terms in
  // an index of that many documents.
  void Reset(size_t termCount, size_t documents) {
    m_termCount = termCount;
    m_packed = termCount <= kPackedTerms;
    m_docs.clear();
    m_marks.clear();
    m_packedRecords = 0;
    m_matching.assign(termCount, 0);
    if (m_packed) FitPacked(documents);
    if (!m_packed && m_slotOfDoc.size() < documents) m_slotOfDoc.resize(documents, 0);
  }
  void Add(uint32_t doc, size_t term, bool weak) {
    const uint8_t mark = weak ? kWeak : kExact;
    if (m_packed) {
      if (doc >= m_docMarks.size()) FitPacked(static_cast<size_t>(doc) + 1);
      uint8_t& marks = m_docMarks[doc];
      if (marks == 0) {
        m_touched[doc / 64] |= uint64_t{1} << (doc % 64);
        ++m_packedRecords;
      }
      const uint8_t bits = static_cast<uint8_t>(3u << (2 * term));
      m_matching[term] += (marks & bits) == 0;
      marks |= static_cast<uint8_t>(mark << (2 * term));
      return;
    }
    if (doc >= m_slotOfDoc.size()) m_slotOfDoc.resize(static_cast<size_t>(doc) + 1, 0);
    uint32_t& slot = m_slotOfDoc[doc];
    if (slot == 0) {
      m_docs.push_back(doc);
      m_marks.resize(m_marks.size() + m_termCount, 0);
      slot = static_cast<uint32_t>(m_docs.size());
    }
    uint8_t& marks = m_marks[(slot - 1) * m_termCount + term];
    m_matching[term] += marks == 0;
    marks |= mark;
  }
  // Scores every record over the terms (excluded terms only filter: they add
  // nothing and don't count) and appends (document, score) of those that stay to
  // out, by document up: not those of score 0, those that lack a required term or
  // those that hold an excluded term exactly. Leaves the records empty.
  void ScoreAndFilter(const std::vector<QueryTerm>& terms, HitList& out);
  // Drops the records of a pass that ended early (the tables are left all 0).
  void Abandon();
  // The documents the term marked so far.
  int64_t Matching(size_t term) const { return m_matching[term]; }
  // Sets the documents the term counts as matching (a pass that marked only some
  // of them, knowing how many there are).
  void SetMatching(size_t term, int64_t documents) { m_matching[term] = documents; }
  // Into out (emptied first), by document down: the documents every term of the mask
  // (a bit a term) marked exactly. Only for a pass of up to kPackedTerms terms.
  void ExactlyMarkedByAll(uint32_t termMask, std::vector<uint32_t>& out) const;
  // Marks exactly for the term the documents of the reader's next entries (at most
  // count) of the kind that every term of the mask marked exactly already, and
  // counts nothing; true once the chain has ended. Only for a pass of up to
  // kPackedTerms terms.
  bool MarkWhereAllMarked(ChainCache::Reader& reader, size_t count, size_t term, uint8_t kind, uint32_t termMask);
  // Marks for the term the documents of the reader's next entries (document << 8 |
  // kind): of the kind given (any kind when kind is -1), not blank by the table
  // (blank[doc] set, documents beyond the table blank too; a null table when none
  // below blankSize is). Reads at most count
  // entries, and stops at the end of the chain or once the term has marked stopAt
  // documents (then kDone, else kGoOn). Does what Add does for each, in one tight
  // loop (no hook, no clock) for a pass of up to kPackedTerms terms; kNotHere (nothing
  // read) when the pass has more terms (then Add them one by one).
  enum class Added { kGoOn, kDone, kNotHere };
  // Marks for the term the documents set in the table (a bit a document) that are
  // not blank by the blank table (as AddEntries), all of them; false (nothing done)
  // for a pass of more than kPackedTerms terms.
  bool AddTable(std::span<const uint64_t> table, size_t term, bool weak, const uint8_t* blank, size_t blankSize);
  Added AddEntries(ChainCache::Reader& reader, size_t count, size_t term, bool weak, int kind, const uint8_t* blank,
                   size_t blankSize, int64_t stopAt);

 private:
  // Sizes the packed tables for that many documents (they only grow).
  void FitPacked(size_t documents) {
    if (m_docMarks.size() < documents) m_docMarks.resize(documents, 0);
    if (m_touched.size() * 64 < documents) m_touched.resize((documents + 63) / 64, 0);
  }

  size_t m_termCount = 0;
  bool m_packed = true;
  std::vector<uint32_t> m_docs;           // else: in the order found
  size_t m_packedRecords = 0;             // packed: the documents with marks
  std::vector<uint64_t> m_touched;        // packed: a bit per document with marks
  std::vector<uint8_t> m_docMarks;        // packed: per document, two bits a term
  std::vector<uint8_t> m_marks;           // else: per record, a byte a term
  std::vector<uint32_t> m_slotOfDoc;      // else: per document, 0 or the record's index + 1
  std::vector<int64_t> m_matching;        // per term, the documents it marked
};

// The score a term adds to a document: 100 for an exact match, 20 for a weak one,
// less the more documents match the term (d), and at least 1 for any match.
constexpr int TermScore(bool exact, bool weak, int64_t documentsMatching) {
  int64_t b = exact ? 100 : weak ? 20 : 0;
  if (b == 0) return 0;
  if (documentsMatching > 3) b = (b * b - 5 * documentsMatching) / b;
  // a term that matched always counts: a common term must not hide its documents
  return static_cast<int>(b < 1 ? 1 : b);
}

// From this many documents matching a term on, an exact match of it adds the same
// (the least) whatever the number: a required term's weak matches, which only
// count the term's documents, need not be counted further.
inline constexpr int64_t kExactScoreFloorDocuments = 1961;
static_assert(TermScore(true, false, kExactScoreFloorDocuments) == 1 &&
                  TermScore(true, false, kExactScoreFloorDocuments - 1) > 1,
              "the floor is where an exact match's score stops falling");

class QueryCore {
 public:
  static constexpr int kTermBudgetMs = 5000;
  static constexpr int kMaxCollectDepth = 20;
  static constexpr size_t kMaxAnywhereStack = 20;

  QueryCore(const std::string& folder, const std::vector<std::string>& configFolders);
  ~QueryCore();
  QueryCore(const QueryCore&) = delete;
  QueryCore& operator=(const QueryCore&) = delete;

  // How long a query waits for a writer that is writing the files.
  static constexpr int kWriterWaitMs = 2000;

  // Opens the word store under the readers' lock (ZDException 4 when it cannot be
  // opened) and loads the document list; a writer that goes on writing past
  // kWriterWaitMs leaves nothing open and nothing to find. Between searches the
  // files stay open and mapped without the lock (PauseFiles): Find takes the lock
  // again and goes on with them while they are the files it opened, unchanged (the
  // word tree, location and document files and the unfinished-index marker keep
  // their identity: device, inode, size, times), else opens them afresh. Hits,
  // document ids and contexts stay.
  void Open();
  void PauseFiles();
  void CloseFiles();

  bool Find(const std::string& query, int kinds);
  int HitCount() const { return static_cast<int>(m_hits.size()); }
  int Score(int hit) const;
  // The document id of a hit, or the empty text out of range.
  std::string_view DocId(int hit) const;
  // The distinct numbers the hits' document ids start with (LeadingNumber),
  // ascending, appended to out.
  void LeadingNumbers(std::vector<long>& out);
  bool IsBroaderSearch() const { return m_broader; }
  void Cancel();

  void PrepareContextExtract(const std::string& query);
  std::string ContextOfFile(const std::string& path);
  std::string ContextOfHit(int hit);
  std::string ContextOfText(const std::string& text);
  std::string ContextOfMarkup(const std::string& xml);

  const std::vector<QueryTerm>& LastTerms() const { return m_terms; }
  const HitList& Hits() const { return m_hits; }
  ContextExtractor& Contexts() { return m_contexts; }

  // For tests: called after every hit found; the term budget; the wait for a writer.
  std::function<void()> onHit;
  void SetTermBudgetMs(int ms) { m_termBudgetMs = ms; }
  void SetWriterWaitMs(int ms) { m_writerWaitMs = ms; }
  // For tests: whether a plain pass whose every record the contains pass finds as
  // well (see Find) is left out; it is by default.
  void SetLeaveOutDominatedPass(bool on) { m_leaveOutDominatedPass = on; }
  // For tests: whether a pass of required words looks their documents up through the
  // chains' skip points (see SearchRequiredTerms); it does by default.
  void SetLookUpRequiredWords(bool on) { m_lookUpRequiredWords = on; }

  // The exported object's text buffers (document id, context), kept here.
  std::u16string docIdBuffer;
  std::u16string contextBuffer;

 private:
  void SearchAllTerms(const std::vector<QueryTerm>& terms, int value,
                      HitList& found);
  // A pass whose terms are all required words (the documents holding every one):
  // the rarest word's chains are walked as SearchTerm walks them, and the documents
  // found are looked up in the other words' chains through their skip points,
  // rather than every entry of those read; the same marks and counts, so the same
  // hits and scores. False (nothing done) where the pass is not of that form or the
  // decoded chains are not at hand.
  bool SearchRequiredTerms(const std::vector<QueryTerm>& terms, int value, HitRecords& hits);
  // Starts the deadline and clears the cancellation of a term's search.
  void StartTerm();
  // Gives the hit lists room for a record of every document (see the definition).
  void KeepRoomForHits();
  // The blank documents of the document list, by number down (kept for the list).
  const std::vector<uint32_t>& BlankDocuments();
  // What a term's weak matches (words that hold or go on from the term) are for:
  // an optional term scores them; a required term keeps only documents it matches
  // exactly, so they only count its documents, up to kExactScoreFloorDocuments; an
  // excluded term drops only documents it matches exactly, so they don't matter.
  enum class WeakHits { kScored, kCounted, kIgnored };
  static WeakHits WeakHitsOf(int termKind) {
    return termKind == kTermRequired   ? WeakHits::kCounted
           : termKind == kTermExcluded ? WeakHits::kIgnored
                                       : WeakHits::kScored;
  }
  void SearchTerm(const std::string& text, size_t term, HitRecords& hits, int value, bool contains,
                  WeakHits weakHits);
  // The matching walks of the word tree queue the chains whose records a term finds
  // (QueueChain); SearchTerm then reads them all at once (WalkQueuedChains).
  void MatchPattern(int32_t start, const std::string& pattern);
  // While set, MatchPattern from the top leaves the words that go on from the one it
  // matched unqueued, and keeps where they start in m_below (kNone: none): a
  // required word's pass may not need them.
  bool m_deferBelow = false;
  int32_t m_below = kNone;
  void MatchAnywhere(int32_t start, const std::string& pattern);
  void CollectBelow(int32_t node);
  // MatchAnywhere from the top of the tree for a pattern without wildcards, over the
  // list of the tree's words: the same hits, without reading every node.
  void MatchInWords(const std::string& pattern);
  // The words of the tree (built by one walk, then kept in the chain cache); null
  // when the walk was cut by the deadline.
  std::shared_ptr<const ChainCache::WordList> Words();
  void AddHit(HitRecords& hits, int32_t doc, size_t term, bool weak) {
    hits.Add(static_cast<uint32_t>(doc), term, weak);
    if (onHit) [[unlikely]] {
      onHit();
      m_clockCountdown = 0;
    }
  }
  // A chain a term reaches: its head, whether its records of every kind count
  // (else only those of the kind searched) and whether they are weak hits.
  struct QueuedChain {
    int32_t head;
    bool anyKind;
    bool weak;
  };
  void QueueChain(int32_t head, bool anyKind, bool weak) {
    if (head != kNone) m_queued.push_back({head, anyKind, weak});
  }
  // Adds the hits of the queued chains for the term, newest record first within a
  // chain: those the chain cache holds from there; the others are read from the
  // file, up to kChainsAtOnce of them side by side, one record of each in turn,
  // with the next record of each fetched ahead (a chain's records lie scattered
  // over the file: read one chain after the other, every record waits for memory
  // in turn), and then kept in the cache. False when the deadline cut the walk.
  bool WalkQueuedChains(size_t term, HitRecords& hits, int value, WeakHits weakHits);
  static constexpr size_t kChainsAtOnce = 16;
  // True once the term's deadline has passed or the search was cancelled. The
  // deadline is kept on the coarse steady clock, cheap enough to read at every check.
  // The clock is read at every 64th check (and at the first after a hit hook, which
  // may take any time): reading it at every node and record cost a tenth of a search.
  bool Expired() {
    if (m_cancelled.load(std::memory_order_relaxed) || m_timedOut) return true;
    if (--m_clockCountdown > 0) return false;
    m_clockCountdown = kChecksPerClockRead;
    m_timedOut = CoarseSteadyMs() > m_deadline.load(std::memory_order_relaxed);
    return m_timedOut;
  }
  static constexpr int kChecksPerClockRead = 64;
  TrieNode Node(int32_t n);
  // Orders (document, score) records best first: score down, then document up.
  void SortHits(HitList& hits);
  // A damaged index: nothing more is found, and the next index object rebuilds it.
  void Distrust(const std::string& why);
  // Opens the files, or takes the lock again on those kept open (see Open).
  void OpenOrResume();
  // Nothing is open and nothing is found: a writer is still writing.
  void FindNothingWhileWritten();
  // The identity of the files an open query reads, and the marker's presence.
  FileState FilesState() const;

  std::string m_folder;
  std::unique_ptr<WordStore> m_store;
  std::shared_ptr<const DocumentList> m_documents;  // shared with the other queries of the same file
  std::shared_ptr<ChainCache> m_chains;
  StopList m_soundStops{false};
  StopList m_plainStops{true};
  FilterSet m_filters;
  ContextExtractor m_contexts;
  uint32_t m_nodesAtOpen = 0;
  std::vector<std::string> m_statePaths;  // the files FilesState looks at, the marker last
  FileState m_openState;                  // as they were opened
  std::atomic<int64_t> m_deadline{0};
  std::atomic<bool> m_cancelled{false};
  int m_depth = 0;
  int m_clockCountdown = 0;
  bool m_timedOut = false;
  std::shared_ptr<const ChainCache::WordList> m_words;
  int m_termBudgetMs = kTermBudgetMs;
  int m_writerWaitMs = kWriterWaitMs;
  bool m_leaveOutDominatedPass = true;
  bool m_lookUpRequiredWords = true;
  bool m_broader = false;
  HitList m_hits;  // document number, score; best first
  std::vector<QueryTerm> m_terms;
  HitRecords m_records;  // storage reused from query to query
  HitList m_found;
  std::vector<uint64_t> m_sortKeys, m_sortScratch;  // storage reused from query to query
  HitList m_sortPairs, m_pass;
  std::vector<size_t> m_scoreStarts;
  // LeadingNumbers: a bit per document, set for a hit; room for the numbers out of
  // order; the leading number of each document of the list m_numbered (all read at
  // the first call for it).
  std::vector<uint64_t> m_hitDocuments;
  std::vector<long> m_laterNumbers;
  std::shared_ptr<const DocumentList> m_numbered;
  std::vector<long> m_numberOfDocument;
  std::vector<QueuedChain> m_queued, m_cold;  // storage reused from term to term
  std::vector<std::vector<QueuedChain>> m_termQueues;
  std::vector<uint32_t> m_candidates, m_kept;
  std::shared_ptr<const DocumentList> m_blankOf;  // the list m_blanks is of
  std::vector<uint32_t> m_blanks;
  struct ChainCursor {
    int32_t next;
    size_t chain;  // in m_cold
    std::vector<ChainCache::Entry> entries;
  };
  std::vector<ChainCursor> m_cursors;
};

}  // namespace zendex
