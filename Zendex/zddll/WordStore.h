// The word tree file and the location file of an index, in either generation:
// every indexed word form is a path of one-character nodes (first child / next
// sibling); the node where a word ends heads a chain of location records, newest
// first, one per document and index kind, with how often the word occurs there.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "RecordFile.h"

namespace zendex {

// The byte layouts of the two files, little-endian, no header. "None" is every bit
// of a field set. The old generation keeps node and location numbers in 24 bits.
namespace layout {
struct NodeOld {
  uint8_t sibling[3];
  uint8_t child[3];
  uint8_t location[3];
  uint8_t ch;
};
struct Node32 {
  uint8_t sibling[4];
  uint8_t child[4];
  uint8_t location[4];
  uint8_t ch;
};
struct LocationOld {
  uint8_t next[3];
  uint8_t kind;
  uint8_t count;
  uint8_t doc[3];
};
struct Location32 {
  uint8_t next[4];
  uint8_t kind;
  uint8_t count;
  uint8_t doc[3];
};
static_assert(sizeof(NodeOld) == 10, "old word tree record is 10 bytes");
static_assert(sizeof(Node32) == 13, "word tree record is 13 bytes");
static_assert(sizeof(LocationOld) == 8, "old location record is 8 bytes");
static_assert(sizeof(Location32) == 9, "location record is 9 bytes");
}  // namespace layout

inline constexpr int32_t kNone = -1;
inline constexpr uint32_t kNone24 = 0xFFFFFF;
inline constexpr uint32_t kMaxDocument = 0xFFFFFE;  // document numbers are 24-bit

struct TrieNode {
  int32_t sibling = kNone;
  int32_t child = kNone;
  int32_t location = kNone;
  uint8_t ch = 0;
  bool unwritten = false;  // the record was all zero bytes
};

struct LocationRecord {
  int32_t next = kNone;
  uint8_t kind = 0;
  uint8_t count = 0;
  int32_t doc = kNone;
};

// A record read breaks the structure every writer keeps: the files are damaged.
// Caught by the index and query objects, which treat the index as one left
// inconsistent (emptied and reported rebuilt). The text says what was wrong.
class IndexDamaged : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// File names of the two generations.
struct IndexFileNames {
  const char* trie;
  const char* locations;
  const char* documents;
  // The location chains as searches read them (ChainCache::Save): made from the
  // location file by the first search after it changed, never needed (a file that
  // is missing, damaged or older than the location file is made again).
  const char* chains;
};
IndexFileNames FileNames(bool gen32);

// Normalised words, the node where each ends in the word tree and that node's first
// location. The words sit in one array in the order they were added (short words
// inside their 32-byte record, longer ones in one byte arena), reached through an
// open-addressing index of 8-byte slots (the word's hash and its place in the
// array). The index stays small enough for the processor's caches, and the most
// frequent words, being met first, share the array's first cache lines, so that a
// lookup of a known word rarely waits for memory. Nothing is allocated per lookup.
// Words are numbered in the order they were added, until Clear; each carries a tag,
// a number its user keeps with it (kNoWord until set).
class WordEndTable {
 public:
  // The node, its first location, and that record's document << 8 | kind when
  // known (kUnknownHead when not).
  static constexpr uint32_t kUnknownHead = 0xFFFFFFFF;
  struct Entry {
    uint32_t node;
    int32_t head;
    uint32_t headDocKind = kUnknownHead;
  };
  static constexpr uint32_t kNoWord = 0xFFFFFFFF;
  // The hash a lookup of the word starts with: Find and Insert compute it, or take
  // it ready-made from a caller that had it computed before (HashOf(word) only).
  static uint32_t HashOf(std::string_view word);
  // The number of the word, or kNoWord.
  uint32_t Find(std::string_view word) const { return Find(word, HashOf(word)); }
  uint32_t Find(std::string_view word, uint32_t hash) const;
  // Adds the word unless it is there; its number (kNoWord for a word too long).
  uint32_t Insert(std::string_view word, const Entry& entry) { return Insert(word, entry, HashOf(word)); }
  uint32_t Insert(std::string_view word, const Entry& entry, uint32_t hash);
  // Hints for a lookup of the word with this hash that comes soon; each asks the
  // processor for the next memory the lookup reads, once the memory before
  // had time to arrive: the index slot the hash leads to, then the record that slot
  // names, then the record that record's tag names when the tag is a word's number.
  // They change nothing and fetch nothing else (a slot of another word of the same
  // hash fetches that word's record: only a useless fetch).
  void PrefetchSlot(uint32_t hash) const {
    if (!m_index.empty()) __builtin_prefetch(&m_index[hash & (m_index.size() - 1)]);
  }
  void PrefetchRecord(uint32_t hash) const {
    if (const Word* w = SlotRecord(hash)) __builtin_prefetch(w);
  }
  void PrefetchTagged(uint32_t hash) const {
    if (const Word* w = SlotRecord(hash); w && w->tag < m_words.size()) __builtin_prefetch(&m_words[w->tag]);
  }
  // The entry of a word by number; valid until the next Insert.
  Entry& At(uint32_t number) { return m_words[number].entry; }
  uint32_t Tag(uint32_t number) const { return m_words[number].tag; }
  void SetTag(uint32_t number, uint32_t tag) { m_words[number].tag = tag; }
  void Clear();
  size_t Size() const { return m_words.size(); }

  // Words longer than this are never kept (Find gives kNoWord, Insert does nothing).
  static constexpr size_t kMaxLength = 255;

 private:
  static constexpr size_t kInline = 11;
  struct Word {
    Entry entry{};
    uint32_t hash = 0;
    uint32_t tag = kNoWord;
    uint8_t length = 0;
    char text[kInline] = {};  // the word, zero-padded, or (longer words) its offset in the arena
  };
  static_assert(sizeof(Word) == 32, "a word's record is half a cache line");
  // The word's bytes as a lookup compares them: zero-padded to kInline for a short
  // word, the hash taken once.
  struct Key {
    std::string_view word;
    uint32_t hash;
    char padded[kInline];
  };
  static Key MakeKey(std::string_view word, uint32_t hash);
  // The record the hash's first slot names when the slot's hash is the same.
  const Word* SlotRecord(uint32_t hash) const {
    if (m_index.empty()) return nullptr;
    const uint64_t slot = m_index[hash & (m_index.size() - 1)];
    if (slot == 0 || static_cast<uint32_t>(slot) != hash || (slot >> 32) > m_words.size()) return nullptr;
    return &m_words[(slot >> 32) - 1];
  }
  bool Same(const Word& w, const Key& key) const;
  // The index slot that holds the key, or the empty slot where it belongs.
  size_t SlotOf(const Key& key) const;
  void Grow();

  std::vector<uint64_t> m_index;  // 0: empty; else the hash (low half) and the word's number + 1
  std::vector<Word> m_words;
  std::string m_arena;
};

class WordStore {
 public:
  explicit WordStore(bool gen32);

  bool Gen32() const { return m_gen32; }
  // The two files' locks. The word tree file's lock is the writers': a writer holds
  // it exclusive while it has the files open, so a second writer, in this process
  // or another, is refused. The location file's lock is between writers and
  // readers: a reader holds it shared while it reads, a writer exclusive while it
  // writes to either file. What a writer has only in its cache no reader sees, so a
  // reader always finds the files as the last writer left them complete.
  //
  // Opens both files of the folder for a writer (creating them when missing) and
  // takes the counts from their sizes. Throws ZDException 4 when another writer has
  // them or a file can't be opened (nothing stays open then).
  void Open(const std::string& folder);
  // Opens both files for a reader, holding the readers' lock, and maps them
  // (RecordFile::MapForReading): adding words is refused then. False (nothing open)
  // when a writer went on writing for waitMs; ZDException 4 as Open.
  bool OpenForReading(const std::string& folder, int waitMs);
  // A reader between searches: gives the readers' lock up and keeps the files open
  // and mapped (no writer waits for an idle reader), and takes it again, trying for
  // up to waitMs (false when a writer went on writing that long). Whoever reads
  // after taking it again must first see that the files are still those it mapped.
  void PauseReading() { m_locations.Unlock(); }
  bool ResumeReading(int waitMs) { return m_locations.LockShared(waitMs); }
  // A writer: takes the readers' lock exclusive (waiting for the readers reading),
  // and gives it up again. Closing gives it up too.
  void LockForWriting();
  void UnlockWriting();
  // Called before anything is written to either file (RecordFile::SetBeforeWrite).
  void SetBeforeWrite(const std::function<bool()>& beforeWrite) {
    m_trie.SetBeforeWrite(beforeWrite);
    m_locations.SetBeforeWrite(beforeWrite);
  }
  // Flushes and closes both files; false when writing back failed.
  bool Close();
  bool IsOpen() const { return m_trie.IsOpen(); }
  // Empties both files.
  void Clear();
  // Flushes both files and makes them durable; false when writing failed.
  bool Sync();
  // Writes the first locations the table holds newer than their nodes into the word
  // tree (its cache): Sync and Close do so first. False when one can't be written.
  bool WriteBackHeads();

  // Adds one occurrence of a normalised word in a document for an index kind (1 or
  // 2). docRecordsAtHead tells that every location record of this document, if it
  // has any, stands at the head of its chain (the document was added to the list in
  // this session and nothing else was indexed since), so the search for its record
  // stops at the first record of another document. False when nothing was added.
  bool AddWord(std::string_view word, uint32_t doc, uint8_t kind, bool docRecordsAtHead = false) {
    return AddWord(word, WordHash(word), doc, kind, docRecordsAtHead);
  }
  // The same with the word's hash (WordHash) computed before.
  bool AddWord(std::string_view word, uint32_t hash, uint32_t doc, uint8_t kind, bool docRecordsAtHead);
  static uint32_t WordHash(std::string_view word) { return WordEndTable::HashOf(word); }
  // The number of a remembered word (below), or kUnknownWord.
  uint32_t KnownWord(std::string_view word, uint32_t hash) const { return m_wordEnds.Find(word, hash); }
  // Hints that the word of this hash is about to be added (WordEndTable::PrefetchSlot
  // and the others, in that order, some words apart): while a caller handles the
  // words before it, the memory its lookup reads is on its way.
  void PrefetchWordSlot(uint32_t hash) const { m_wordEnds.PrefetchSlot(hash); }
  void PrefetchWordRecord(uint32_t hash) const { m_wordEnds.PrefetchRecord(hash); }
  void PrefetchTaggedWord(uint32_t hash) const { m_wordEnds.PrefetchTagged(hash); }

  // The words the store remembers where they end (a bounded number, until Clear or
  // Close) are numbered. The number of the word the last AddWord added to, or
  // kUnknownWord when the store keeps none for it.
  static constexpr uint32_t kUnknownWord = WordEndTable::kNoWord;
  uint32_t LastWord() const { return m_lastWord; }
  // Adds an occurrence of a remembered word by its number, as AddWord does. When a
  // document's first occurrence puts a new record at the head of the word's chain
  // (docRecordsAtHead), the table keeps the new head, and the word's node is written
  // only once per session (WriteBackHeads), not once per document: until then,
  // ReadNode shows the node's first location as of before.
  void AddKnownWord(uint32_t number, uint32_t doc, uint8_t kind, bool docRecordsAtHead = false);
  // Bits the caller keeps with a remembered word: 0 until added.
  uint8_t Marks(uint32_t number) const { return number < m_marks.size() ? m_marks[number] : 0; }
  void AddMarks(uint32_t number, uint8_t marks) {
    if (number >= m_marks.size()) m_marks.resize(std::max<size_t>(number + 1, m_marks.size() * 2), 0);
    m_marks[number] |= marks;
  }
  // A number the caller keeps with a remembered word: kUnknownWord until set.
  uint32_t Tag(uint32_t number) const { return m_wordEnds.Tag(number); }
  void SetTag(uint32_t number, uint32_t tag) { m_wordEnds.SetTag(number, tag); }

  TrieNode ReadNode(uint32_t n) {
    if (m_gen32)
      if (const uint8_t* rec = m_trie.Peek(n)) return DecodeNode32(rec);
    return ReadNodeSlow(n);
  }
  LocationRecord ReadLocation(uint32_t n) {
    if (m_gen32)
      if (const uint8_t* rec = m_locations.Peek(n)) return DecodeLocation32(rec);
    return ReadLocationSlow(n);
  }
  // Asks the processor to fetch location record n ahead of its read (its block is
  // loaded now when it is not yet): a walk of several chains at once has the next
  // record of each on the way while it reads the others. Nothing for a record
  // beyond the file.
  void PrefetchLocation(uint32_t n) {
    if (n >= m_locationCount) return;
    if (const uint8_t* rec = m_locations.Peek(n)) {
      __builtin_prefetch(rec);
      __builtin_prefetch(rec + m_locations.RecordSize() - 1);  // a record may cross two cache lines
    }
  }
  // The same, for walks over the files as they are read: the record must hold the
  // structure that adding words always gives, else IndexDamaged. A node: within the
  // tree, written, a character that is not 0, sibling and child links that point
  // forward within the tree (a link is always made to a node appended after the
  // node), a first location within the location file, and a word end or a child.
  // A location record: within the file, a next link backward (a new record always
  // heads its chain), kind 1 or 2, a count and a document number.
  TrieNode ReadNodeChecked(uint32_t n) {
    const TrieNode node = ReadNode(n);
    if (n >= m_nodeCount || !NodeHolds(n, node)) ThrowDamagedNode(n);
    return node;
  }
  LocationRecord ReadLocationChecked(uint32_t n) {
    const LocationRecord loc = ReadLocation(n);
    if (n >= m_locationCount || !LocationHolds(n, loc)) ThrowDamagedLocation(n);
    return loc;
  }
  // Whether the counts of the files and of the document list agree: a word tree
  // and a location file both empty or both not, and documents for any location.
  bool CountsHold(uint32_t documents) const {
    return (m_nodeCount == 0) == (m_locationCount == 0) && (m_locationCount == 0 || documents > 0);
  }
  // A location record from its bytes in the file of either generation, and whether
  // record n holds the structure (as for ReadLocationChecked, less the bound).
  static LocationRecord DecodeLocation(const uint8_t* rec, bool gen32) {
    return gen32 ? DecodeLocation32(rec) : DecodeLocationAny(rec, false);
  }
  // A node from its bytes in the file of either generation, and whether node n of a
  // tree of that many nodes, with that many location records, holds the structure
  // (as for ReadNodeChecked).
  static TrieNode DecodeNode(const uint8_t* rec, bool gen32);
  static bool NodeHolds(uint32_t n, const TrieNode& node, uint32_t nodeCount, uint32_t locationCount) {
    const auto forward = [&](int32_t link) {
      return link == kNone || (static_cast<uint32_t>(link) > n && static_cast<uint32_t>(link) < nodeCount);
    };
    return node.ch != 0 && forward(node.sibling) && forward(node.child) &&
           (node.location == kNone || static_cast<uint32_t>(node.location) < locationCount) &&
           (node.location != kNone || node.child != kNone);
  }
  static bool LocationHolds(uint32_t n, const LocationRecord& loc) {
    return (loc.next == kNone || static_cast<uint32_t>(loc.next) < n) && (loc.kind == 1 || loc.kind == 2) &&
           loc.count != 0 && loc.doc != kNone;
  }
  void WriteNode(uint32_t n, const TrieNode& node);
  void WriteLocation(uint32_t n, const LocationRecord& loc);

  uint32_t NodeCount() const { return m_nodeCount; }
  uint32_t LocationCount() const { return m_locationCount; }

 private:
  static uint32_t Load32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
  }
  static int32_t Link32(uint32_t v) { return v == 0xFFFFFFFFu ? kNone : static_cast<int32_t>(v); }
  static TrieNode DecodeNode32(const uint8_t* rec) {
    TrieNode node;
    const uint32_t sibling = Load32(rec), child = Load32(rec + 4), location = Load32(rec + 8);
    node.ch = rec[12];
    node.unwritten = (sibling | child | location) == 0 && node.ch == 0;
    node.sibling = Link32(sibling);
    node.child = Link32(child);
    node.location = Link32(location);
    return node;
  }
  static LocationRecord DecodeLocation32(const uint8_t* rec) {
    LocationRecord loc;
    loc.next = Link32(Load32(rec));
    loc.kind = rec[4];
    loc.count = rec[5];
    const uint32_t doc = static_cast<uint32_t>(rec[6]) | static_cast<uint32_t>(rec[7]) << 8 |
                         static_cast<uint32_t>(rec[8]) << 16;
    loc.doc = doc == kNone24 ? kNone : static_cast<int32_t>(doc);
    return loc;
  }
  bool NodeHolds(uint32_t n, const TrieNode& node) const { return NodeHolds(n, node, m_nodeCount, m_locationCount); }
  [[noreturn]] void ThrowDamagedNode(uint32_t n) const;
  [[noreturn]] void ThrowDamagedLocation(uint32_t n) const;
  static LocationRecord DecodeLocationAny(const uint8_t* rec, bool gen32);
  TrieNode ReadNodeSlow(uint32_t n);
  LocationRecord ReadLocationSlow(uint32_t n);
  void AppendChain(std::string_view rest, uint32_t doc, uint8_t kind);
  // Adds an occurrence to the chain of the node whose first location is head;
  // returns the node's first location after.
  int32_t AddLocation(uint32_t nodeNumber, int32_t head, uint32_t doc, uint8_t kind, bool docRecordsAtHead);
  void SetNodeLocation(uint32_t nodeNumber, int32_t location);
  uint32_t NewLocation(int32_t next, uint32_t doc, uint8_t kind);

  // Where the words added or found so far end in the tree: nodes never move and
  // their links, once set, never change, so a known word needs no walk. Bounded.
  static constexpr size_t kMaxKnownWords = 1 << 20;
  uint32_t Remember(std::string_view word, uint32_t hash, uint32_t node, int32_t head,
                    uint32_t headDocKind = WordEndTable::kUnknownHead);
  // A record of the document and kind at the head of the node's chain (whose head
  // was head); the new head.
  int32_t NewHead(uint32_t nodeNumber, int32_t head, uint32_t doc, uint8_t kind);

  // The remembered words whose node's first location lags behind the table's head,
  // as a bit per word number and as a list.
  void MarkHeadBehind(uint32_t number);
  void DropHeadsBehind();
  std::vector<uint64_t> m_headBehind;
  std::vector<uint32_t> m_headsBehind;

  bool m_gen32;
  WordEndTable m_wordEnds;
  std::vector<uint8_t> m_marks;  // by word number
  uint32_t m_lastWord = kUnknownWord;
  RecordFile m_trie;
  RecordFile m_locations;
  uint32_t m_nodeCount = 0;
  uint32_t m_locationCount = 0;
};

}  // namespace zendex
