/*
 * Keeps normalised words as a tree of fixed-size records, with a chain of location records for
 * each word, and speeds up repeated words with a hash table in memory. AddWord asks the table
 * first: a hit goes to AddKnownWord, while a miss walks the tree, appends what is new and
 * remembers where the word ends. New records take the numbers m_nodeCount and m_locationCount, so
 * both counts must match what has been written. The table's head of a chain can be newer than the
 * one in the word's node, so WriteBackHeads must run before the files are synced or closed.
 */
#include "WordStore.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "ZDException.h"

namespace zendex {
namespace {

inline void Put(uint8_t* p, int bytes, uint32_t v) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t Get(const uint8_t* p, int bytes) {
  // A four-byte field is loaded whole and swapped only on a big-endian machine. A three-byte field
  // is put together byte by byte, so the first byte of the next field never gets into it.
  if (bytes == 4) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v;
  }
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
  return v;
}
// A link field: -1 is none (all bits set).
inline uint32_t LinkField(int32_t v, int bytes) {
  if (v < 0) return bytes == 3 ? kNone24 : 0xFFFFFFFFu;
  return static_cast<uint32_t>(v);
}
inline int32_t LinkValue(uint32_t field, int bytes) {
  if (bytes == 3 ? field == kNone24 : field == 0xFFFFFFFFu) return kNone;
  return static_cast<int32_t>(field);
}
// The old generation holds numbers below 0xFFFFFF only.
inline void CheckOld(int32_t v, ZDException::Code code) {
  // 0xFFFFFF is refused because it would read back as none, so 0xFFFFFE is the largest number that
  // passes. A negative number passes, as it is stored as none.
  if (v >= 0 && static_cast<uint32_t>(v) >= kNone24) throw ZDException(code);
}

}  // namespace

uint32_t WordEndTable::HashOf(std::string_view word) {
  const size_t n = word.size();
  const char* p = word.data();
  // 8 bytes at a time, each step mixed by a multiply; the length goes into the seed
  uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
  const auto mix = [&h](uint64_t v) {
    h = (h ^ v) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
  };
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t v;
    std::memcpy(&v, p + i, 8);
    mix(v);
  }
  if (i < n) {
    // The last 1 to 7 bytes are padded with zeros to a full step. The length in the seed tells a
    // word from the same word followed by zero bytes, which would be mixed from the same value
    // here.
    uint64_t v = 0;
    std::memcpy(&v, p + i, n - i);
    mix(v);
  }
  h *= 0x94D049BB133111EBull;
  return static_cast<uint32_t>(h >> 32) | 1u;  // never 0, so a slot is never all zero
}

WordEndTable::Key WordEndTable::MakeKey(std::string_view word, uint32_t hash) {
  Key key;
  key.word = word;
  key.hash = hash;
  std::memset(key.padded, 0, sizeof key.padded);
  // For a word longer than kInline the padding stays zero and is not used: Same and Insert then
  // take the bytes from key.word, which must outlive the key.
  if (word.size() <= kInline) std::memcpy(key.padded, word.data(), word.size());
  return key;
}

bool WordEndTable::Same(const Word& w, const Key& key) const {
  // The equal length matters for both comparisons below: it makes the padded one exact, and it
  // keeps the arena one within the stored word's bytes.
  if (w.hash != key.hash || w.length != key.word.size()) return false;
  // a short word is compared whole with its padding (a fixed size the compiler unrolls)
  if (key.word.size() <= kInline) return std::memcmp(w.text, key.padded, kInline) == 0;
  uint32_t offset;
  std::memcpy(&offset, w.text, sizeof offset);
  return std::memcmp(m_arena.data() + offset, key.word.data(), key.word.size()) == 0;
}

// Probes slot after slot from the hash's place, wrapping at the end. The mask works because the
// size is a power of two (1024, then doubled), and the loop ends because Insert keeps at least
// half the slots empty. The index must not be empty: Find tests for that, and Insert grows it
// first.
size_t WordEndTable::SlotOf(const Key& key) const {
  const size_t mask = m_index.size() - 1;
  for (size_t i = key.hash & mask;; i = (i + 1) & mask) {
    const uint64_t slot = m_index[i];
    if (slot == 0) return i;
    if (static_cast<uint32_t>(slot) == key.hash && Same(m_words[(slot >> 32) - 1], key)) return i;
  }
}

uint32_t WordEndTable::Find(std::string_view word, uint32_t hash) const {
  if (m_index.empty() || word.size() > kMaxLength) return kNoWord;
  const uint64_t slot = m_index[SlotOf(MakeKey(word, hash))];
  return slot ? static_cast<uint32_t>(slot >> 32) - 1 : kNoWord;
}

uint32_t WordEndTable::Insert(std::string_view word, const Entry& entry, uint32_t hash) {
  if (word.size() > kMaxLength) return kNoWord;
  // Growing comes before SlotOf, since it moves the slots and would make a position found earlier
  // wrong. With 1024 slots, the 513th word gives 513 * 2 = 1026 and doubles the index. This may
  // grow it even when the word turns out to be there already.
  if ((m_words.size() + 1) * 2 > m_index.size()) Grow();
  const Key key = MakeKey(word, hash);
  const size_t i = SlotOf(key);
  // A word already present keeps its entry; the one passed in is ignored.
  if (m_index[i] != 0) return static_cast<uint32_t>(m_index[i] >> 32) - 1;
  Word w;
  w.entry = entry;
  w.hash = key.hash;
  w.length = static_cast<uint8_t>(word.size());
  if (word.size() <= kInline) {
    std::memcpy(w.text, key.padded, kInline);
  } else {
    const uint32_t offset = static_cast<uint32_t>(m_arena.size());
    std::memcpy(w.text, &offset, sizeof offset);
    m_arena.append(word.data(), word.size());
  }
  m_words.push_back(w);
  // After the push the size is the new word's number plus 1, which is what the upper half of a
  // slot holds. Word 0 is thus stored as 1.
  m_index[i] = static_cast<uint64_t>(m_words.size()) << 32 | key.hash;
  return static_cast<uint32_t>(m_words.size() - 1);
}

void WordEndTable::Grow() {
  m_index.assign(m_index.empty() ? 1024 : m_index.size() * 2, 0);
  const size_t mask = m_index.size() - 1;
  // The words are all different, so each goes into the first free slot from its stored hash
  // without comparing text. Their numbers don't change, so marks and tags kept by number stay
  // right.
  for (size_t n = 0; n < m_words.size(); ++n) {
    size_t i = m_words[n].hash & mask;
    while (m_index[i] != 0) i = (i + 1) & mask;
    m_index[i] = static_cast<uint64_t>(n + 1) << 32 | m_words[n].hash;
  }
}

void WordEndTable::Clear() {
  m_index.clear();
  m_index.shrink_to_fit();
  m_words.clear();
  m_words.shrink_to_fit();
  m_arena.clear();
  m_arena.shrink_to_fit();
}

IndexFileNames FileNames(bool gen32) {
  if (gen32) return {"zd_trie.dat32", "zd_loc.dat32", "zd_fil.dat32", "zd_chn.dat32"};
  return {"zd_trie.dat", "zd_loc.dat", "zd_fil.dat", "zd_chn.dat"};
}

WordStore::WordStore(bool gen32)
    : m_gen32(gen32),
      m_trie(gen32 ? static_cast<int>(sizeof(layout::Node32)) : static_cast<int>(sizeof(layout::NodeOld))),
      m_locations(gen32 ? static_cast<int>(sizeof(layout::Location32))
                        : static_cast<int>(sizeof(layout::LocationOld))) {}

void WordStore::Open(const std::string& folder) {
  IndexFileNames names = FileNames(m_gen32);
  // The tree file comes first because its lock is the one that keeps out a second writer. If the
  // location file then fails, the tree file is closed again, so that the lock is not left held.
  m_trie.Open(folder, names.trie, false);
  try {
    m_locations.Open(folder, names.locations, false, false);
  } catch (...) {
    m_trie.Close();
    throw;
  }
  m_nodeCount = m_trie.RecordCount();
  m_locationCount = m_locations.RecordCount();
}

bool WordStore::OpenForReading(const std::string& folder, int waitMs) {
  IndexFileNames names = FileNames(m_gen32);
  m_trie.Open(folder, names.trie, false, false);
  try {
    m_locations.Open(folder, names.locations, false, false);
  } catch (...) {
    m_trie.Close();
    throw;
  }
  if (!m_locations.LockShared(waitMs)) {
    m_locations.Close();
    m_trie.Close();
    return false;
  }
  // measured under the lock: what the last writer left complete
  // (a file that can't be mapped is read in blocks, as by a writer)
  m_trie.MapForReading(true);
  m_locations.MapForReading();
  m_nodeCount = m_trie.RecordCount();
  m_locationCount = m_locations.RecordCount();
  return true;
}

void WordStore::LockForWriting() { m_locations.LockExclusive(); }

void WordStore::UnlockWriting() { m_locations.Unlock(); }

bool WordStore::Close() {
  // The heads go back first, while the table that holds them and the tree file are still there. A
  // failure is only noted, so both files are closed in any case.
  bool ok = WriteBackHeads();
  m_wordEnds.Clear();
  m_marks.clear();
  if (!m_trie.Close()) ok = false;
  if (!m_locations.Close()) ok = false;
  return ok;
}

void WordStore::Clear() {
  // The pending heads belong to word numbers and nodes that are about to vanish; written back
  // later, they would reach into an empty table.
  DropHeadsBehind();
  m_wordEnds.Clear();
  m_marks.clear();
  m_trie.Truncate();
  m_locations.Truncate();
  m_nodeCount = 0;
  m_locationCount = 0;
}

bool WordStore::Sync() {
  bool ok = WriteBackHeads();
  if (!m_trie.Sync()) ok = false;
  if (!m_locations.Sync()) ok = false;
  return ok;
}

void WordStore::ThrowDamagedNode(uint32_t n) const {
  throw IndexDamaged("word tree record " + std::to_string(n) + " of " + std::to_string(m_nodeCount) +
                     " breaks the tree");
}

void WordStore::ThrowDamagedLocation(uint32_t n) const {
  throw IndexDamaged("location record " + std::to_string(n) + " of " + std::to_string(m_locationCount) +
                     " breaks its chain");
}

TrieNode WordStore::ReadNodeSlow(uint32_t n) {
  if (!m_gen32 && n >= kNone24) throw ZDException(ZDException::NodeTooLarge);
  const uint8_t* rec = m_trie.Peek(n);
  // Sized for the larger record, so it takes either generation. It is used only when the record
  // can't be reached in place.
  uint8_t copy[sizeof(layout::Node32)];
  if (!rec) {
    m_trie.Read(n, copy);
    rec = copy;
  }
  return DecodeNode(rec, m_gen32);
}

TrieNode WordStore::DecodeNode(const uint8_t* rec, bool gen32) {
  const int w = gen32 ? 4 : 3;
  const uint32_t sibling = Get(rec, w), child = Get(rec + w, w), location = Get(rec + 2 * w, w);
  TrieNode node;
  node.ch = rec[3 * w];
  // Tested on the raw fields, before they become links: 0 is a valid record number, and only a
  // record with all its bytes zero counts as unwritten.
  node.unwritten = (sibling | child | location) == 0 && node.ch == 0;
  node.sibling = LinkValue(sibling, w);
  node.child = LinkValue(child, w);
  node.location = LinkValue(location, w);
  return node;
}

void WordStore::WriteNode(uint32_t n, const TrieNode& node) {
  const int w = m_gen32 ? 4 : 3;
  // All three links are checked before the record is built, so a number too large for 24 bits
  // leaves the file's record as it was.
  if (!m_gen32) {
    CheckOld(node.sibling, ZDException::NodeTooLarge);
    CheckOld(node.child, ZDException::NodeTooLarge);
    CheckOld(node.location, ZDException::LocationTooLarge);
  }
  uint8_t rec[sizeof(layout::Node32)];
  Put(rec, w, LinkField(node.sibling, w));
  Put(rec + w, w, LinkField(node.child, w));
  Put(rec + 2 * w, w, LinkField(node.location, w));
  rec[3 * w] = node.ch;
  m_trie.Write(n, rec);
}

LocationRecord WordStore::ReadLocationSlow(uint32_t n) {
  if (!m_gen32 && n >= kNone24) throw ZDException(ZDException::LocationTooLarge);
  const uint8_t* rec = m_locations.Peek(n);
  uint8_t copy[sizeof(layout::Location32)];
  if (!rec) {
    m_locations.Read(n, copy);
    rec = copy;
  }
  return DecodeLocationAny(rec, m_gen32);
}

LocationRecord WordStore::DecodeLocationAny(const uint8_t* rec, bool gen32) {
  const int w = gen32 ? 4 : 3;
  LocationRecord loc;
  loc.next = LinkValue(Get(rec, w), w);
  loc.kind = rec[w];
  loc.count = rec[w + 1];
  loc.doc = LinkValue(Get(rec + w + 2, 3), 3);
  return loc;
}

void WordStore::WriteLocation(uint32_t n, const LocationRecord& loc) {
  const int w = m_gen32 ? 4 : 3;
  if (!m_gen32) CheckOld(loc.next, ZDException::LocationTooLarge);
  uint8_t rec[sizeof(layout::Location32)];
  Put(rec, w, LinkField(loc.next, w));
  rec[w] = loc.kind;
  rec[w + 1] = loc.count;
  Put(rec + w + 2, 3, LinkField(loc.doc, 3));
  m_locations.Write(n, rec);
}

// Appends a record with a count of 1 and returns its number. The document number must not exceed
// kMaxDocument, as only its low 24 bits are stored. The count of records goes up only after the
// record is written.
uint32_t WordStore::NewLocation(int32_t next, uint32_t doc, uint8_t kind) {
  const uint32_t number = m_locationCount;
  if (m_gen32) {
    // written in place in the cached block
    if (uint8_t* rec = m_locations.PeekForWrite(number)) {
      Put(rec, 4, LinkField(next, 4));
      rec[4] = kind;
      rec[5] = 1;
      Put(rec + 6, 3, doc);
      ++m_locationCount;
      return number;
    }
  }
  LocationRecord loc;
  loc.next = next;
  loc.kind = kind;
  loc.count = 1;
  loc.doc = static_cast<int32_t>(doc);
  WriteLocation(number, loc);
  ++m_locationCount;
  return number;
}

// Appends one node per character, each the child of the one before, and then the word's first
// location. For "cat" with 10 nodes in the tree, node 10 is 'c' with child 11, node 11 is 'a' with
// child 12, and node 12 is 't' with the location. The rest must not be empty, or the location
// would belong to no node.
void WordStore::AppendChain(std::string_view rest, uint32_t doc, uint8_t kind) {
  const uint32_t first = m_nodeCount;
  const uint32_t k = static_cast<uint32_t>(rest.size());
  for (uint32_t i = 0; i < k; ++i) {
    TrieNode node;
    node.ch = static_cast<uint8_t>(rest[i]);
    if (i + 1 < k) {
      node.child = static_cast<int32_t>(first + i + 1);
    } else {
      // This is the number the NewLocation call below will give out, so no other location may be
      // added in between.
      node.location = static_cast<int32_t>(m_locationCount);
    }
    WriteNode(first + i, node);
  }
  m_nodeCount = first + k;
  NewLocation(kNone, doc, kind);
}

void WordStore::SetNodeLocation(uint32_t nodeNumber, int32_t location) {
  if (!m_gen32) {
    if (nodeNumber >= kNone24) throw ZDException(ZDException::NodeTooLarge);
    CheckOld(location, ZDException::LocationTooLarge);
  }
  const int w = m_gen32 ? 4 : 3;
  // Only the location field is overwritten, at byte 8 of a record (6 in the old generation); the
  // sibling and child links stay untouched.
  if (uint8_t* rec = m_trie.PeekForWrite(nodeNumber)) {
    Put(rec + 2 * w, w, LinkField(location, w));
    return;
  }
  TrieNode node = ReadNode(nodeNumber);
  node.location = location;
  WriteNode(nodeNumber, node);
}

int32_t WordStore::AddLocation(uint32_t nodeNumber, int32_t head, uint32_t doc, uint8_t kind,
                               bool docRecordsAtHead) {
  const int32_t newRecord = static_cast<int32_t>(m_locationCount);
  // The node ends no word so far: its first record is also the last of its chain.
  if (head == kNone) {
    SetNodeLocation(nodeNumber, newRecord);
    NewLocation(kNone, doc, kind);
    return newRecord;
  }
  // checked reads: next links run backward, so a chain always ends
  for (int32_t n = head; n != kNone;) {
    LocationRecord loc = ReadLocationChecked(static_cast<uint32_t>(n));
    if (loc.doc == static_cast<int32_t>(doc) && loc.kind == kind) {
      // The count is one byte and stays at 255 once there; further occurrences change nothing but
      // still count as added.
      if (loc.count < 255) {
        ++loc.count;
        // only the count changes: that byte is set in place when the block is cached
        if (uint8_t* rec = m_locations.PeekForWrite(static_cast<uint32_t>(n)))
          rec[(m_gen32 ? 4 : 3) + 1] = loc.count;
        else
          WriteLocation(static_cast<uint32_t>(n), loc);
      }
      return head;
    }
    // The document's records, one per kind at most, would all stand before this one. If document 9
    // is being added and the head belongs to document 8, the search ends after one read instead of
    // running down the whole chain.
    if (docRecordsAtHead && loc.doc != static_cast<int32_t>(doc)) break;
    n = loc.next;
  }
  return NewHead(nodeNumber, head, doc, kind);
}

int32_t WordStore::NewHead(uint32_t nodeNumber, int32_t head, uint32_t doc, uint8_t kind) {
  // a new record at the head of the chain: the node first, then the record
  const int32_t newRecord = static_cast<int32_t>(m_locationCount);
  SetNodeLocation(nodeNumber, newRecord);
  NewLocation(head, doc, kind);
  return newRecord;
}

void WordStore::AddKnownWord(uint32_t number, uint32_t doc, uint8_t kind, bool docRecordsAtHead) {
  // The reference holds until the next Insert, and nothing called from here inserts.
  WordEndTable::Entry& known = m_wordEnds.At(number);
  // Document 7 and kind 2 give 7 * 256 + 2 = 1794. The document number must fit in 24 bits, or its
  // top bits are lost.
  const uint32_t docKind = doc << 8 | kind;
  // What the table knows of the head record spares reading it: written in this
  // session, it holds the structure.
  if (known.headDocKind == docKind) {
    // the document's record of this kind heads the chain: its count goes up
    if (uint8_t* rec = m_locations.PeekForWrite(static_cast<uint32_t>(known.head))) {
      uint8_t& count = rec[(m_gen32 ? 4 : 3) + 1];
      if (count < 255) ++count;
      return;
    }
  } else if (docRecordsAtHead && known.headDocKind != WordEndTable::kUnknownHead && (known.headDocKind >> 8) != doc) {
    // Another document's record heads the chain, so this document has none: a new
    // record heads it. The table holds the new head; the node gets it later.
    if (!m_gen32) {
      // The limits are tested now because the node is written only in WriteBackHeads, which turns
      // the exception into a plain false after the record has long been added.
      if (known.node >= kNone24) throw ZDException(ZDException::NodeTooLarge);
      CheckOld(static_cast<int32_t>(m_locationCount), ZDException::LocationTooLarge);
    }
    known.head = static_cast<int32_t>(NewLocation(known.head, doc, kind));
    known.headDocKind = docKind;
    MarkHeadBehind(number);
    return;
  }
  // The general way, for an unknown head, another kind or a block that can't be changed in place.
  // It starts from the table's head, not the node's, so records the node doesn't know of yet are
  // searched too.
  const int32_t before = known.head;
  known.head = AddLocation(known.node, known.head, doc, kind, docRecordsAtHead);
  // A changed head is always the record just made. An unchanged one may mean that a record further
  // down was counted, which says nothing new about the head.
  if (known.head != before) known.headDocKind = docKind;
}

void WordStore::MarkHeadBehind(uint32_t number) {
  const size_t word = number / 64;
  const uint64_t bit = uint64_t{1} << (number % 64);
  if (word >= m_headBehind.size()) m_headBehind.resize(std::max<size_t>(word + 1, m_headBehind.size() * 2), 0);
  // A word already marked is not listed twice, however many documents move its head. Word 130 is
  // bit 2 of element 2.
  if (m_headBehind[word] & bit) return;
  m_headBehind[word] |= bit;
  m_headsBehind.push_back(number);
}

void WordStore::DropHeadsBehind() {
  m_headBehind.clear();
  m_headsBehind.clear();
}

bool WordStore::WriteBackHeads() {
  try {
    for (const uint32_t number : m_headsBehind) {
      const WordEndTable::Entry& known = m_wordEnds.At(number);
      // Only the newest head is written; the records between it and the node's old one are already
      // linked by their next fields.
      SetNodeLocation(known.node, known.head);
    }
  } catch (const ZDException&) {
    // The list is emptied on failure as well, so a later call does not try these heads again.
    DropHeadsBehind();
    return false;
  }
  DropHeadsBehind();
  return true;
}

uint32_t WordStore::Remember(std::string_view word, uint32_t hash, uint32_t node, int32_t head,
                            uint32_t headDocKind) {
  // With the table full, new words are still indexed, but each later occurrence walks the tree
  // again.
  if (m_wordEnds.Size() >= kMaxKnownWords) return kUnknownWord;
  return m_wordEnds.Insert(word, WordEndTable::Entry{node, head, headDocKind}, hash);
}

bool WordStore::AddWord(std::string_view word, uint32_t hash, uint32_t doc, uint8_t kind, bool docRecordsAtHead) {
  m_lastWord = kUnknownWord;
  if (word.empty()) return false;
  // Node 0 doesn't exist yet, so there is nothing to walk: the first word's chain starts the tree,
  // and its first character becomes the node each later walk begins at.
  if (m_nodeCount == 0) {
    AppendChain(word, doc, kind);
    m_lastWord = Remember(word, hash, m_nodeCount - 1, static_cast<int32_t>(m_locationCount - 1), doc << 8 | kind);
    return true;
  }
  const uint32_t known = m_wordEnds.Find(word, hash);
  if (known != WordEndTable::kNoWord) {
    AddKnownWord(known, doc, kind, docRecordsAtHead);
    m_lastWord = known;
    return true;
  }
  size_t pos = 0;
  uint32_t current = 0;
  uint32_t previous = 0;
  bool matched = false;
  TrieNode node;
  while (true) {
    node = ReadNodeChecked(current);  // links run forward, so the walk always ends
    int32_t link;
    if (node.ch == static_cast<uint8_t>(word[pos])) {
      ++pos;
      link = node.child;
      matched = true;
    } else {
      link = node.sibling;
      matched = false;
    }
    previous = current;
    // The end of the word is tested before going on, since the next round reads word[pos].
    if (pos == word.size() || link == kNone) break;
    current = static_cast<uint32_t>(link);
  }
  if (pos == word.size()) {
    // The node's own location can be relied on here: only words in the table have heads that lag,
    // and this one was not found there. The head's document is left unknown, as AddLocation may
    // have counted a record further down.
    m_lastWord = Remember(word, hash, previous, AddLocation(previous, node.location, doc, kind, docRecordsAtHead));
    return true;
  }
  // The rest of the word is new: hang a new chain below or beside the last node.
  if (matched)
    node.child = static_cast<int32_t>(m_nodeCount);
  else
    node.sibling = static_cast<int32_t>(m_nodeCount);
  // The link must be set before AppendChain raises m_nodeCount, as it names the first node that
  // call appends.
  WriteNode(previous, node);
  AppendChain(word.substr(pos), doc, kind);
  m_lastWord = Remember(word, hash, m_nodeCount - 1, static_cast<int32_t>(m_locationCount - 1), doc << 8 | kind);
  return true;
}

}  // namespace zendex
