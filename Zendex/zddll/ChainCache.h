// Location chains as searches read them, decoded once and shared by the query
// objects of this process that open the same, unchanged index files. A search walks
// a word's chain record by record, each record a random read; a cached chain is one
// sequential array (packed, about a byte an entry, when decoded in one pass);
// likewise the list of the words the tree holds. Once a query object has opened the
// files, every chain of the location file is decoded in one sequential pass over it (a small file at once, a larger one on a thread of its
// own, so that opening and the first searches wait for nothing); until that pass is
// done, and for whatever it declines, searches walk the chains and keep those they
// walked. The cache of a folder holds only while its word tree and location
// files keep the identity (device, inode, size, modification time) they had when it
// was made, and an index object of this process that closes the files drops it: any
// write to the index makes a new one, which decodes its chains from those of the
// one before where they still serve (Extend).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zendex {

// Memory for a large array filled once, in 2 MB pages where the system gives them:
// every fresh page first touched costs a fault, and with small pages those faults
// took most of a decoding pass.
struct HugeFree {
  size_t bytes = 0;
  void operator()(uint8_t* p) const;
};
using HugeBytes = std::unique_ptr<uint8_t[], HugeFree>;
// Null when no memory is to be had.
HugeBytes NewHugeBytes(size_t bytes);

class ChainCache : public std::enable_shared_from_this<ChainCache> {
 public:
  // Every word that ends at a node of the word tree, with the head of its chain: a
  // search for a term inside words reads this list instead of every node. Built in
  // text and words (then IndexTriples), or read from the chains file.
  struct WordList {
    struct Word {
      uint32_t offset;  // in the text
      uint32_t length;
      int32_t head;
    };
    std::string text;
    std::vector<Word> words;
    std::string_view Text() const { return m_mapping ? m_text : std::string_view(text); }
    std::span<const Word> List() const { return m_mapping ? m_words : std::span<const Word>(words); }
    std::string_view At(const Word& w) const {
      const std::string_view t = Text();
      return w.offset <= t.size() ? t.substr(w.offset, w.length) : std::string_view();
    }
    // The words of a word tree of that many nodes, depth first: a node's word is the
    // characters of the nodes on the way to it. read gives node n (and may throw on
    // a damaged one); null when keepGoing answers false.
    template <class ReadNode, class KeepGoing>
    static std::shared_ptr<WordList> Walk(uint32_t nodes, ReadNode&& read, KeepGoing&& keepGoing);
    // For every three characters in a row that some word holds, the words (by their
    // number in words, up) that hold them: a search for a pattern of three
    // characters or more looks only at the words holding its rarest three.
    void IndexTriples();
    // The numbers of the words that may hold the pattern (at least 3 characters,
    // the triples indexed), up: every word that holds it is among them.
    std::span<const uint32_t> MayHold(std::string_view pattern) const;
    bool TriplesIndexed() const { return !m_tripleStarts.empty(); }

   private:
    friend class ChainCache;
    std::span<const uint32_t> m_tripleKeys;    // each triple once, up
    std::span<const uint32_t> m_tripleStarts;  // per key, where its words start; and the end
    std::span<const uint32_t> m_tripleWords;
    std::vector<uint32_t> m_keyMemory, m_startMemory, m_wordMemory;
    // read from the chains file
    std::shared_ptr<const void> m_mapping;
    std::string_view m_text;
    std::span<const Word> m_words;
  };
  // One record of a chain: document number (24 bits, 0xFFFFFF none) << 8 | kind.
  using Entry = uint32_t;
  // Closes every chain as kept here (no record makes it: a record names a document).
  static constexpr Entry kEnd = 0xFFFFFFFFu;
  // A chain as held here: walked entries up to kEnd, or packed by the one-pass
  // decoding (see Decoded); neither when not held.
  struct Chain {
    std::shared_ptr<const void> owner;
    const Entry* first = nullptr;
    const uint8_t* packed = nullptr;
    explicit operator bool() const { return first != nullptr || packed != nullptr; }
  };
  // The packed entry at p (see Decoded), after the entry of document doc: false at
  // the chain's end (its 0 byte); else p moves past it, and doc and kind are its.
  static bool Unpack(const uint8_t*& p, int64_t& doc, uint8_t& kind) {
    uint32_t v = *p;
    if (v == 0) return false;
    ++p;
    if (v & 0x80) {
      v &= 0x7F;
      for (unsigned shift = 7;; shift += 7) {
        const uint32_t b = *p++;
        v |= (b & 0x7F) << shift;
        if (!(b & 0x80)) break;
      }
    }
    --v;
    const uint32_t zigzag = v >> 1;
    doc += (zigzag & 1) ? -static_cast<int64_t>((zigzag >> 1) + 1) : static_cast<int64_t>(zigzag >> 1);
    kind = (v & 1) ? 2 : 1;
    return true;
  }
  // Reads a chain's entries, newest record first, a stretch at a time.
  class Reader {
   public:
    static constexpr size_t kStretch = 1024;
    explicit Reader(const Chain& chain) : m_first(chain.first), m_packed(chain.packed) {}
    // The next kStretch entries; a kEnd among them ends the chain, and nothing past
    // it may be read. After the end, a stretch of kEnd alone.
    const Entry* Next();
    // Hands the next entries, at most max, to take (which answers whether to go on:
    // the entry it answers false for is read all the same); true once the chain has
    // ended.
    template <class F>
    bool Take(size_t max, F&& take) {
      if (m_first) {
        for (size_t n = 0; n < max; ++n) {
          const Entry e = *m_first;
          if (e == kEnd) {
            m_first = nullptr;
            return true;
          }
          ++m_first;
          if (!take(e)) return false;
        }
        return false;
      }
      if (!m_packed) return true;
      const uint8_t* p = m_packed;
      int64_t doc = m_doc;
      bool ended = false;
      for (size_t n = 0; n < max; ++n) {
        uint8_t kind;
        if (!Unpack(p, doc, kind)) {
          ended = true;
          break;
        }
        if (!take(MakeEntry(static_cast<int32_t>(doc), kind))) break;
      }
      m_packed = ended ? nullptr : p;
      m_doc = doc;
      return ended;
    }

   private:
    const Entry* m_first;
    const uint8_t* m_packed;
    int64_t m_doc = 0;  // of the entry before
    Entry m_buffer[kStretch];
  };
  // Walked chains are kept up to this many entries a folder.
  static constexpr size_t kMaxEntries = size_t{16} << 20;  // 64 MB a folder
  // Location files of at most this many records are decoded in one pass (the pass
  // needs 4 bytes a record while it runs, about 1.3 after).
  static constexpr uint32_t kMaxDecodedRecords = uint32_t{1} << 27;
  static constexpr size_t kMaxFolders = 8;
  // Location files of at most this many records are decoded at once when opened.
  static constexpr uint32_t kDecodeAtOnce = 1u << 14;

  // Skip points of a long chain whose documents never rise from its newest record to
  // its oldest (the usual case: a document gets its number when first indexed, and
  // chains grow at their heads; a document indexed again keeps its number, and its
  // new records break the order): for every kSkipEntries entries after the first
  // stretch, where the stretch starts in packed and the document of the entry
  // before it (from which its first entry's difference is taken). A search for the
  // documents that hold every one of several words walks the rarest word's chain and
  // looks up its documents in the others through these (Seeker), rather than
  // reading every entry of theirs.
  struct Skip {
    uint32_t doc;
    uint32_t offset;
  };
  static constexpr uint32_t kSkipEntries = 64;
  // Chains of at least this many entries have a skip list.
  static constexpr uint32_t kSkipMinEntries = 2 * kSkipEntries;
  struct SkipList {
    bool found = false;    // the chain has a skip list (it is long enough)
    bool ordered = false;  // its documents never rise: the points and counts below hold
    // The documents with an entry of kind 1, of kind 2.
    std::array<uint32_t, 2> documentsOfKind{};
    std::span<const Skip> points;
    const uint8_t* chain = nullptr;  // its first byte in packed
    // A chain with entries of kind 2 for at least one document in kBitmapShare: a bit
    // for every document (up to the decoded chains' documents), set for those.
    std::span<const uint64_t> plainDocuments;
  };
  static constexpr uint32_t kBitmapShare = 8;
  // Looks up documents in an ordered chain with skip points.
  class Seeker {
   public:
    Seeker(const uint8_t* packed, size_t bytes, const SkipList& list)
        : m_packed(packed), m_bytes(bytes), m_p(list.chain), m_points(list.points) {}
    // Whether the chain holds an entry of the document of that kind. The documents
    // asked never rise from one call to the next.
    bool Holds(uint32_t doc, uint8_t kind);

   private:
    // Reads the next entry into m_doc/m_kind; false at the end of the chain.
    inline bool Step();
    const uint8_t* m_packed;
    size_t m_bytes;
    const uint8_t* m_p;               // the next entry's first byte
    std::span<const Skip> m_points;
    size_t m_next = 0;                // the first point not passed
    int64_t m_doc = 0;                // of the entry read last (0 before the first)
    uint8_t m_kind = 0;
    bool m_have = false;              // the entry read last is not yet passed
    bool m_ended = false;
  };

  // Every chain of a location file, decoded in one pass and packed: chain after
  // chain, newest record first, each entry the difference of its document from the
  // entry's before (the first's from 0), zigzag-coded, shifted left by one for the
  // kind (set: 2), plus one, in 7-bit groups low first with the top bit set on all
  // but the last; a 0 byte closes a chain. A chain of documents added one after
  // the other takes a byte an entry.
  struct Decoded {
    using Head = std::pair<uint32_t, uint32_t>;
    const uint8_t* packed = nullptr;
    size_t bytes = 0;  // in packed
    // head record + 1 -> its chain's first byte, by open addressing (0: a free slot)
    std::span<const Head> heads;
    uint32_t documents = 0;  // every record names a document below this
    uint32_t records = 0;    // decoded from a file of that many records
    // Per kDigestRecords records of the file, a digest of what the chains hold of
    // them (links, kinds, documents; not the counts, which writers raise in place):
    // a file that grew since is decoded from these chains when its first records
    // still give the same digests (Extend).
    std::span<const uint64_t> digests;
    // The location file decoded, as it was then (device, inode, size, modification
    // time in nanoseconds).
    std::array<int64_t, 4> source{};
    bool gen32 = true;  // of the location file
    // The words of the word tree, when read with the chains, and the identity of the
    // word tree file they were read from.
    std::shared_ptr<const WordList> words;
    std::array<int64_t, 4> treeSource{};
    // The chain headed by record head (not held when none).
    Chain ChainOf(int32_t head) const;
    // The skip lists of the long chains: head record + 1 -> where the chain's list
    // starts in skips, by open addressing (0: a free slot); there two entries, {the
    // number of points (kUnordered: none, the documents not in order), where its
    // table of documents starts in bitmaps (kNoBitmap: none)} and {the documents with
    // an entry of kind 1, of kind 2}, then the points.
    static constexpr uint32_t kUnordered = 0xFFFFFFFFu, kNoBitmap = 0xFFFFFFFFu;
    std::span<const Head> skipHeads;
    std::span<const Skip> skips;
    std::span<const uint64_t> bitmaps;
    size_t BitmapWords() const { return (size_t{documents} + 63) / 64; }
    // The skip list of the chain headed by record head (not found when it has none).
    SkipList SkipsOf(int32_t head) const;
    // Makes the skip lists of every chain (Decode and Extend do).
    void IndexSkips();

    // What holds the arrays: memory of this process, or the chains file mapped.
    HugeBytes packedMemory;
    std::vector<Head> headMemory;
    std::vector<uint64_t> digestMemory;
    std::vector<Head> skipHeadMemory;
    std::vector<Skip> skipMemory;
    std::vector<uint64_t> bitmapMemory;
    std::shared_ptr<const void> mapping;
    size_t mappedBytes = 0;
  };
  // The identity of a file as Decoded::source keeps it; all zero when it can't be
  // examined.
  static std::array<int64_t, 4> IdentityOf(const std::string& osPath);
  // Writes the chains to the chains file (under a name of its own, then renamed over
  // it, made durable first), so that the searches of every process read them from
  // there, mapped, instead of decoding the location file. False when it can't.
  static bool Save(const Decoded& decoded, const std::string& chainsOsPath);
  // The chains of the chains file, mapped; null when it is missing, not whole or not
  // of the generation given.
  static std::shared_ptr<const Decoded> Load(const std::string& chainsOsPath, bool gen32);
  // Decodes the location file (of the generation given, holding records whole
  // records, naming documents below documents). Null when it does not hold exactly
  // that, when a record breaks the structure writers keep (a next link that is not
  // backward, or that another record already takes, kind, count or document out of
  // range: walks report such damage, this pass only declines), when it holds more
  // than kMaxDecodedRecords records, when the file changed while read, or when
  // keepGoing answers false.
  static std::shared_ptr<const Decoded> Decode(const std::string& locationsOsPath, bool gen32, uint32_t records,
                                               uint32_t documents, const std::function<bool()>& keepGoing);
  // The same from the chains of an earlier state of the file (base): writers only
  // append records (and raise counts in place), so the chains are those of base, the
  // new records at their heads. Reads the whole file once (the digests of its first
  // base.records records must be those of base) and packs only the new records; null
  // where Decode declines, or when the file's first records are not those base was
  // decoded from (then Decode reads it).
  static constexpr uint32_t kDigestRecords = 1u << 14;
  static std::shared_ptr<const Decoded> Extend(const Decoded& base, const std::string& locationsOsPath, bool gen32,
                                               uint32_t records, uint32_t documents,
                                               const std::function<bool()>& keepGoing);
  // Decodes the files' chains for this cache once (see the top), unless done or
  // under way: from the chains decoded for the files before their last change
  // where they still serve (Extend), else from the start.
  // A chains file (chainsOsPath, when not empty) made from the location file as it is
  // now serves at once; one made from it before it changed serves as the chains
  // before. A location file of more than kDecodeAtOnce records, once decoded, is
  // saved there and read from there (the pages mapped are the system's to drop,
  // shared by every process that searches the index).
  // The words of the word tree (treeOsPath) go with them, as the file is when
  // the chains are decoded (when it is still the file it was at this call).
  void DecodeAhead(const std::string& locationsOsPath, bool gen32, uint32_t records, uint32_t documents,
                   const std::string& chainsOsPath = std::string(), const std::string& treeOsPath = std::string());
  // Enters the pages of a mapping of the chains file in the process's page table
  // (on a thread of its own).
  static void PopulateAhead(std::shared_ptr<const void> mapping, size_t bytes);
  // Whether the one-pass decoding is done and kept.
  bool AllDecoded();

  // The cache for the files as they are now (open and locked by the caller);
  // null when they can't be examined.
  static std::shared_ptr<ChainCache> ForFiles(const std::string& trieOsPath, const std::string& locationsOsPath);

  // Forgets the cache of these files (an index object of this process wrote them):
  // the next ForFiles makes a new one, which decodes from its chains (Extend).
  static void Forget(const std::string& trieOsPath, const std::string& locationsOsPath);

  // The chain whose newest record is head, of an index of that many documents.
  Chain Find(int32_t head, uint32_t documents);
  // The chains decoded in one pass, for an index of that many documents; null while
  // there are none (a search that reads many chains looks them up there without
  // taking the cache's lock for each).
  std::shared_ptr<const Decoded> DecodedFor(uint32_t documents);
  // Keeps a walked chain (its entries closed by kEnd).
  void Store(int32_t head, std::vector<Entry>&& chain);

  // Every word that ends at a node of the word tree, with the head of its chain: a
  // search for a term inside words reads this list instead of every node.
  std::shared_ptr<const WordList> Words();
  void StoreWords(std::shared_ptr<const WordList> words);

  static Entry MakeEntry(int32_t doc, uint8_t kind) {
    return (static_cast<uint32_t>(doc < 0 ? 0xFFFFFF : doc) << 8) | kind;
  }
  static int32_t DocOf(Entry e) { return (e >> 8) == 0xFFFFFF ? -1 : static_cast<int32_t>(e >> 8); }
  static uint8_t KindOf(Entry e) { return static_cast<uint8_t>(e & 0xFF); }

 private:
  std::mutex m_mutex;
  std::unordered_map<int32_t, std::shared_ptr<const std::vector<Entry>>> m_chains;
  std::shared_ptr<const Decoded> m_decoded;
  // The chains of the files before they changed, until m_decoded is made from them.
  std::shared_ptr<const Decoded> m_base;
  bool m_decodeStarted = false;
  size_t m_entries = 0;
  std::shared_ptr<const WordList> m_words;
};

template <class ReadNode, class KeepGoing>
std::shared_ptr<ChainCache::WordList> ChainCache::WordList::Walk(uint32_t nodes, ReadNode&& read,
                                                                 KeepGoing&& keepGoing) {
  auto list = std::make_shared<WordList>();
  std::vector<int32_t> siblings;  // of the nodes on the way, to come back to
  std::string path;
  for (int32_t n = nodes ? 0 : -1;;) {
    if (n != -1) {
      if (!keepGoing()) return nullptr;
      const auto node = read(n);
      path.push_back(static_cast<char>(node.ch));
      siblings.push_back(node.sibling);
      if (node.location != -1) {
        list->words.push_back({static_cast<uint32_t>(list->text.size()), static_cast<uint32_t>(path.size()),
                               node.location});
        list->text += path;
      }
      n = node.child;
      continue;
    }
    if (siblings.empty()) break;
    n = siblings.back();
    siblings.pop_back();
    path.pop_back();
  }
  return list;
}

}  // namespace zendex
