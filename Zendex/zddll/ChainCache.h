// Location chains as searches read them, decoded once and shared by the query
// objects of this process that open the same, unchanged index files. A search walks
// a word's chain record by record, each record a random read; a cached chain is one
// sequential array; likewise the list of the words the tree holds. The cache of a
// folder holds only while its word tree and location
// files keep the identity (device, inode, size, modification time) they had when it
// was made, and an index object of this process that closes the files drops it: any
// write to the index makes a new one.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zendex {

class ChainCache {
 public:
  // One record of a chain: document number (24 bits, 0xFFFFFF none) << 8 | kind.
  using Entry = uint32_t;
  using Chain = std::shared_ptr<const std::vector<Entry>>;
  static constexpr size_t kMaxEntries = size_t{8} << 20;  // 32 MB a folder
  static constexpr size_t kMaxFolders = 8;

  // The cache for the files as they are now (open and locked by the caller);
  // null when they can't be examined.
  static std::shared_ptr<ChainCache> ForFiles(const std::string& trieOsPath, const std::string& locationsOsPath);

  // Forgets the cache of these files (an index object of this process wrote them).
  static void Forget(const std::string& trieOsPath, const std::string& locationsOsPath);

  Chain Find(int32_t head);
  void Store(int32_t head, std::vector<Entry>&& chain);

  // Every word that ends at a node of the word tree, with the head of its chain: a
  // search for a term inside words reads this list instead of every node.
  struct WordList {
    struct Word {
      uint32_t offset;  // in text
      uint32_t length;
      int32_t head;
    };
    std::string text;
    std::vector<Word> words;
    std::string_view At(const Word& w) const { return std::string_view(text).substr(w.offset, w.length); }
  };
  std::shared_ptr<const WordList> Words();
  void StoreWords(std::shared_ptr<const WordList> words);

  static Entry MakeEntry(int32_t doc, uint8_t kind) {
    return (static_cast<uint32_t>(doc < 0 ? 0xFFFFFF : doc) << 8) | kind;
  }
  static int32_t DocOf(Entry e) { return (e >> 8) == 0xFFFFFF ? -1 : static_cast<int32_t>(e >> 8); }
  static uint8_t KindOf(Entry e) { return static_cast<uint8_t>(e & 0xFF); }

 private:
  std::mutex m_mutex;
  std::unordered_map<int32_t, Chain> m_chains;
  size_t m_entries = 0;
  std::shared_ptr<const WordList> m_words;
};

}  // namespace zendex
