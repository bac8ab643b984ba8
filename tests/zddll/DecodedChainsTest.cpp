// Location chains decoded in one pass over the file: every chain exactly as a walk
// from its head reads it, nothing from a file a walk would find damaged, and the
// same hits and scores for searches before and after the pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <thread>

#include <sys/stat.h>

#include "Zendex/zddll/ChainCache.h"
#include "Zendex/zddll/QueryCore.h"
#include "Zendex/zddll/WordStore.h"
#include "Zendex/zddll/ZDCommon.h"
#include "tests/support/TestSupport.h"
#include "tests/zddll/ZdTestSupport.h"

using namespace zdtest;
using kel::test::ReadFile;
using kel::test::WriteFile;
using zendex::ChainCache;

namespace {

// Documents are numbered below this (the highest number a record can hold, plus one).
constexpr uint32_t kDocuments = 0xFFFFFF;

// A word store of many chains: words of shared beginnings in both kinds, some
// occurring many times in a document, some in one document only; before them, a
// word in 600 documents taken out of order (a chain longer than a stretch a reader
// hands out, whose documents go down and up) and a word in documents far apart, up
// to the highest number.
std::string BuildStore(bool gen32) {
  const std::string folder = NewIndexFolder("chains");
  zendex::WordStore store(gen32);
  store.Open(folder);
  std::mt19937 rng(77);
  const char* words[] = {"ant", "anthem", "antler", "bee", "beetle", "cat", "catalog", "dog", "dove", "eel"};
  for (uint32_t i = 0; i < 600; ++i) {
    store.AddWord("common", i * 7 % 600, 2);
    store.AddWord("common", i * 7 % 600, 1);
  }
  for (uint32_t doc : {0xFFFFFEu, 3u, 0x123456u, 0x7Fu, 0x80u, 0x3FFFu, 0x4000u, 0u})
    store.AddWord("far", doc, static_cast<uint8_t>(1 + doc % 2));
  for (uint32_t doc = 0; doc < 60; ++doc) {
    for (int i = 0; i < 12; ++i) store.AddWord(words[rng() % std::size(words)], doc, static_cast<uint8_t>(1 + rng() % 2));
    store.AddWord("only" + std::to_string(doc), doc, 2);
  }
  EXPECT_TRUE(store.Close());
  return folder;
}

std::string LocationsPath(const std::string& folder, bool gen32) {
  return zendex::OsPath(folder + zendex::FileNames(gen32).locations);
}

uint32_t RecordSize(bool gen32) {
  return gen32 ? sizeof(zendex::layout::Location32) : sizeof(zendex::layout::LocationOld);
}

std::shared_ptr<const ChainCache::Decoded> DecodeFile(const std::string& folder, bool gen32,
                                                      uint32_t documents = kDocuments) {
  const std::string path = LocationsPath(folder, gen32);
  const auto records = static_cast<uint32_t>(ReadFile(path).size() / RecordSize(gen32));
  return ChainCache::Decode(path, gen32, records, documents, [] { return true; });
}

// A chain's entries as a reader hands them out.
std::vector<ChainCache::Entry> Entries(const ChainCache::Chain& chain) {
  std::vector<ChainCache::Entry> out;
  ChainCache::Reader reader(chain);
  for (;;) {
    const ChainCache::Entry* stretch = reader.Next();
    for (size_t i = 0; i < ChainCache::Reader::kStretch; ++i) {
      if (stretch[i] == ChainCache::kEnd) return out;
      out.push_back(stretch[i]);
    }
  }
}

}  // namespace

TEST(DecodedChains, GiveEveryChainAsAWalkFromItsHeadReadsIt) {
  for (bool gen32 : {true, false}) {
    SCOPED_TRACE(gen32 ? "32-bit files" : "old files");
    const std::string folder = BuildStore(gen32);
    const std::shared_ptr<const ChainCache::Decoded> decoded = DecodeFile(folder, gen32);
    ASSERT_NE(decoded, nullptr);
    zendex::WordStore store(gen32);
    store.Open(folder);
    size_t chains = 0, records = 0, longest = 0;
    for (uint32_t n = 0; n < store.NodeCount(); ++n) {
      const int32_t head = store.ReadNode(n).location;
      if (head == zendex::kNone) continue;
      std::vector<ChainCache::Entry> walked;
      for (int32_t r = head; r != zendex::kNone;) {
        const zendex::LocationRecord loc = store.ReadLocation(static_cast<uint32_t>(r));
        walked.push_back(ChainCache::MakeEntry(loc.doc, loc.kind));
        r = loc.next;
      }
      const ChainCache::Chain chain = decoded->ChainOf(head);
      ASSERT_TRUE(chain) << "node " << n;
      EXPECT_EQ(Entries(chain), walked) << "node " << n;
      // read as walked chains are kept, the same
      walked.push_back(ChainCache::kEnd);
      EXPECT_EQ(Entries(ChainCache::Chain{nullptr, walked.data(), nullptr}).size(), walked.size() - 1);
      longest = std::max(longest, walked.size() - 1);
      // a record inside a chain heads none
      const int32_t second = store.ReadLocation(static_cast<uint32_t>(head)).next;
      if (second != zendex::kNone) {
        EXPECT_FALSE(decoded->ChainOf(second));
      }
      ++chains;
      records += walked.size() - 1;
    }
    EXPECT_EQ(records, store.LocationCount());
    EXPECT_GT(chains, 60u);
    EXPECT_GT(longest, ChainCache::Reader::kStretch);
    EXPECT_FALSE(decoded->ChainOf(-1));
    EXPECT_FALSE(decoded->ChainOf(static_cast<int32_t>(store.LocationCount())));
    store.Close();
  }
}

TEST(DecodedChains, SkipPointsAndTablesFindEveryDocumentOfAChain) {
  // Chains long and short, in order and not: a word in every third document of two
  // thousand, in both kinds for some; one in every fifth, of either kind; one whose
  // documents go down and up at its head (a document indexed again keeps its
  // number); one in far documents (entries of several bytes); short ones. Decoded
  // for up to the highest document number (no tables) and for 2,000 documents (a
  // word in one of eight or more keeps a table).
  for (const bool gen32 : {true, false}) {
    for (const uint32_t documents : {kDocuments, 2000u}) {
      SCOPED_TRACE(std::string(gen32 ? "32-bit files" : "old files") + ", documents " + std::to_string(documents));
      const std::string folder = NewIndexFolder("skips");
      zendex::WordStore store(gen32);
      store.Open(folder);
      for (uint32_t doc = 0; doc < 2000; ++doc) {
        if (doc % 3 == 0) store.AddWord("third", doc, 2);
        if (doc % 3 == 0 && doc % 2 == 0) store.AddWord("third", doc, 1);
        if (doc % 5 == 1) store.AddWord("fifth", doc, doc % 4 == 1 ? 1 : 2);
        store.AddWord(doc % 500 == 0 ? "rare" : "plenty", doc, 2);
        if (documents == kDocuments && doc % 8 == 0) store.AddWord("far", doc * 4001, 2);
      }
      for (uint32_t doc : {7u, 1500u, 3u, 1999u}) store.AddWord("plenty", doc, 1);  // out of order at the head
      ASSERT_TRUE(store.Close());
      const std::shared_ptr<const ChainCache::Decoded> decoded = DecodeFile(folder, gen32, documents);
      ASSERT_NE(decoded, nullptr);
      zendex::WordStore reader(gen32);
      reader.Open(folder);
      size_t ordered = 0, unordered = 0, tables = 0;
      for (uint32_t n = 0; n < reader.NodeCount(); ++n) {
        const int32_t head = reader.ReadNode(n).location;
        if (head == zendex::kNone) continue;
        const std::vector<ChainCache::Entry> entries = Entries(decoded->ChainOf(head));
        std::set<std::pair<uint32_t, uint8_t>> held;
        std::array<std::set<uint32_t>, 2> ofKind;
        bool inOrder = true;
        for (size_t i = 0; i < entries.size(); ++i) {
          const auto doc = static_cast<uint32_t>(ChainCache::DocOf(entries[i]));
          held.emplace(doc, ChainCache::KindOf(entries[i]));
          ofKind[ChainCache::KindOf(entries[i]) - 1].insert(doc);
          if (i > 0 && ChainCache::DocOf(entries[i]) > ChainCache::DocOf(entries[i - 1])) inOrder = false;
        }
        const ChainCache::SkipList list = decoded->SkipsOf(head);
        SCOPED_TRACE("head " + std::to_string(head) + ", " + std::to_string(entries.size()) + " entries");
        ASSERT_EQ(list.found, entries.size() >= ChainCache::kSkipMinEntries);
        if (!list.found) continue;
        EXPECT_EQ(list.ordered, inOrder);
        EXPECT_EQ(list.documentsOfKind[1], ofKind[1].size());
        if (inOrder) {
          EXPECT_EQ(list.documentsOfKind[0], ofKind[0].size());
        }
        (inOrder ? ordered : unordered) += 1;
        // a table where kind 2 is in one document of eight or more
        const bool table = ofKind[1].size() >= decoded->documents / ChainCache::kBitmapShare;
        ASSERT_EQ(!list.plainDocuments.empty(), table);
        if (table) {
          ++tables;
          for (uint32_t doc = 0; doc < decoded->documents; ++doc)
            ASSERT_EQ((list.plainDocuments[doc / 64] >> (doc % 64) & 1) != 0, ofKind[1].count(doc) != 0) << doc;
        }
        if (!inOrder) continue;
        // every document from above the highest down, every seventh, every 301st:
        // found exactly where the chain holds it, of that kind
        const uint32_t highest = held.rbegin()->first + 2;
        for (const uint8_t kind : {uint8_t{1}, uint8_t{2}}) {
          for (const uint32_t step : {1u, 7u, 301u}) {
            ChainCache::Seeker seeker(decoded->packed, decoded->bytes, list);
            for (uint32_t doc = highest;; doc = doc >= step ? doc - step : 0) {
              ASSERT_EQ(seeker.Holds(doc, kind), held.count({doc, kind}) != 0)
                  << "document " << doc << " kind " << int{kind} << " step " << step;
              if (doc == 0) break;
            }
          }
        }
      }
      reader.Close();
      EXPECT_GE(ordered, 2u);
      EXPECT_EQ(unordered, 1u);  // plenty
      EXPECT_EQ(tables > 0, documents != kDocuments);
    }
  }
}

// A chain's skip list, its points where they lie in the chain.
struct SkipsSeen {
  bool found, ordered;
  std::array<uint32_t, 2> documents;
  std::vector<std::pair<uint32_t, size_t>> points;  // document before, bytes into the chain
  std::vector<uint64_t> table;
  bool operator==(const SkipsSeen&) const = default;
};
SkipsSeen SkipsOf(const ChainCache::Decoded& d, int32_t head) {
  const ChainCache::SkipList list = d.SkipsOf(head);
  SkipsSeen seen{list.found, list.ordered, list.documentsOfKind, {}, {}};
  for (const ChainCache::Skip& s : list.points)
    seen.points.emplace_back(s.doc, static_cast<size_t>(d.packed + s.offset - list.chain));
  seen.table.assign(list.plainDocuments.begin(), list.plainDocuments.end());
  return seen;
}

// The chains of a decoded file and of another, head by head, are the same, with the
// same skip lists.
void ExpectSameChains(const ChainCache::Decoded& a, const ChainCache::Decoded& b) {
  size_t heads = 0;
  for (const auto& [key, offset] : b.heads) {
    if (key == 0) continue;
    ++heads;
    const ChainCache::Chain chain = a.ChainOf(static_cast<int32_t>(key - 1));
    ASSERT_TRUE(chain) << "head " << key - 1;
    EXPECT_EQ(Entries(chain), Entries(b.ChainOf(static_cast<int32_t>(key - 1)))) << "head " << key - 1;
    EXPECT_TRUE(SkipsOf(a, static_cast<int32_t>(key - 1)) == SkipsOf(b, static_cast<int32_t>(key - 1)))
        << "head " << key - 1;
  }
  EXPECT_EQ(std::count_if(a.heads.begin(), a.heads.end(), [](const auto& h) { return h.first != 0; }),
            static_cast<std::ptrdiff_t>(heads));
  EXPECT_EQ(a.bytes, b.bytes);
  EXPECT_EQ(a.records, b.records);
  EXPECT_TRUE(std::equal(a.digests.begin(), a.digests.end(), b.digests.begin(), b.digests.end()));
}

TEST(DecodedChains, AFileThatGrewIsDecodedFromItsChainsBeforeAsAWholePassDecodesIt) {
  for (bool gen32 : {true, false}) {
    SCOPED_TRACE(gen32 ? "32-bit files" : "old files");
    const std::string folder = BuildStore(gen32);
    const std::string path = LocationsPath(folder, gen32);
    std::shared_ptr<const ChainCache::Decoded> base = DecodeFile(folder, gen32);
    ASSERT_NE(base, nullptr);
    // Writers add records at chains' heads (old words, new documents far from the
    // last: entries of several bytes), start new chains, and raise counts in place.
    const auto grow = [&](uint32_t round) {
      zendex::WordStore store(gen32);
      store.Open(folder);
      for (uint32_t doc = 600 + round * 100; doc < 640 + round * 100; ++doc) {
        store.AddWord("common", doc, 2);
        store.AddWord("common", doc, 2);  // counted in place
        store.AddWord(doc % 2 ? "anthem" : "eel", doc * 997 % 0xFFFFF0, 1);
        store.AddWord("new" + std::to_string(round) + "-" + std::to_string(doc % 7), doc, 2);
      }
      store.AddWord("far", 0, 1);  // the head's count raised in place
      store.AddWord("far", 0xFFFFFEu, 2);
      ASSERT_TRUE(store.Close());
    };
    for (uint32_t round = 0; round < 2; ++round) {
      grow(round);
      const auto records = static_cast<uint32_t>(ReadFile(path).size() / RecordSize(gen32));
      ASSERT_GT(records, base->records);
      const std::shared_ptr<const ChainCache::Decoded> extended =
          ChainCache::Extend(*base, path, gen32, records, kDocuments, [] { return true; });
      const std::shared_ptr<const ChainCache::Decoded> whole = DecodeFile(folder, gen32);
      ASSERT_NE(extended, nullptr);
      ASSERT_NE(whole, nullptr);
      ExpectSameChains(*extended, *whole);
      base = extended;  // and grown once more from there
    }
    // unchanged records but for a count: the same chains
    const auto records = static_cast<uint32_t>(ReadFile(path).size() / RecordSize(gen32));
    std::string bytes = ReadFile(path);
    bytes[2 * RecordSize(gen32) + (gen32 ? 5 : 4)] = 9;
    WriteFile(path, bytes);
    const std::shared_ptr<const ChainCache::Decoded> counted =
        ChainCache::Extend(*base, path, gen32, records, kDocuments, [] { return true; });
    ASSERT_NE(counted, nullptr);
    ExpectSameChains(*counted, *DecodeFile(folder, gen32));
  }
}

TEST(DecodedChains, AFileWhoseFirstRecordsChangedIsNotDecodedFromItsChainsBefore) {
  const bool gen32 = true;
  const std::string folder = BuildStore(gen32);
  const std::string path = LocationsPath(folder, gen32);
  const size_t size = RecordSize(gen32);
  const std::shared_ptr<const ChainCache::Decoded> base = DecodeFile(folder, gen32);
  ASSERT_NE(base, nullptr);
  {
    zendex::WordStore store(gen32);
    store.Open(folder);
    for (uint32_t doc = 700; doc < 720; ++doc) store.AddWord("dove", doc, 1);
    ASSERT_TRUE(store.Close());
  }
  const std::string grown = ReadFile(path);
  const auto records = static_cast<uint32_t>(grown.size() / size);
  const uint32_t old = base->records;
  const auto linkAt = [&](const std::string& b, size_t r) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[r * size + static_cast<size_t>(i)]);
    return v;
  };
  struct Case {
    const char* name;
    std::function<void(std::string&)> change;
    uint32_t documents = kDocuments;
    bool wholePassDecodes = true;
  };
  const Case cases[] = {
      // (every record still holds the structure: only this pass's check sees it)
      {"an old record's document changed", [&](std::string& b) { b[3 * size + 6] = static_cast<char>(b[3 * size + 6] ^ 1); }},
      {"an old record's kind changed", [&](std::string& b) { b[4 * size + 4] = static_cast<char>(3 - b[4 * size + 4]); }},
      {"the last old record's document changed",
       [&](std::string& b) { b[(old - 1) * size + 6] = static_cast<char>(b[(old - 1) * size + 6] ^ 1); }},
      {"a new record going on with an old record that heads no chain",
       [&](std::string& b) {
         // the newest record's next points at the record its old head links to
         const uint32_t oldHead = linkAt(b, records - 20);
         ASSERT_LT(oldHead, old);
         const uint32_t inside = linkAt(b, oldHead);
         ASSERT_NE(inside, 0xFFFFFFFFu);
         for (int i = 0; i < 4; ++i) b[(records - 20) * size + static_cast<size_t>(i)] = static_cast<char>(inside >> (8 * i));
       },
       kDocuments, false},
      {"fewer documents than before", [](std::string&) {}, base->documents - 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string changed = grown;
    c.change(changed);
    WriteFile(path, changed);
    EXPECT_EQ(ChainCache::Extend(*base, path, gen32, records, c.documents, [] { return true; }), nullptr);
    if (c.wholePassDecodes && c.documents == kDocuments) {
      EXPECT_NE(DecodeFile(folder, gen32), nullptr);
    }
  }
  // a file shorter than the one decoded, or a pass told to stop
  WriteFile(path, grown.substr(0, (old - 1) * size));
  EXPECT_EQ(ChainCache::Extend(*base, path, gen32, old - 1, kDocuments, [] { return true; }), nullptr);
  WriteFile(path, grown);
  EXPECT_EQ(ChainCache::Extend(*base, path, gen32, records, kDocuments, [] { return false; }), nullptr);
  EXPECT_NE(ChainCache::Extend(*base, path, gen32, records, kDocuments, [] { return true; }), nullptr);
}

TEST(DecodedChains, DeclineFilesAWalkWouldFindDamagedOrThatCannotBeTrusted) {
  const bool gen32 = true;
  const std::string good = BuildStore(gen32);
  const std::string bytes = ReadFile(LocationsPath(good, gen32));
  const size_t size = RecordSize(gen32);
  const size_t records = bytes.size() / size;
  ASSERT_NE(DecodeFile(good, gen32), nullptr);
  // the last record and the one it links to (an older record with a next link of its own)
  const auto linkOf = [&](const std::string& b, size_t r) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[r * size + static_cast<size_t>(i)]);
    return v;
  };
  const auto setLink = [&](std::string& b, size_t r, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[r * size + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
  };
  size_t linked = records - 1;
  while (linked > 0 && linkOf(bytes, linked) == 0xFFFFFFFFu) --linked;
  ASSERT_GT(linked, 0u);
  const uint32_t target = linkOf(bytes, linked);
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
    uint32_t documents = kDocuments;
  };
  const Case cases[] = {
      {"a next link pointing forward", [&](std::string& b) { setLink(b, 0, 1); }},
      {"a next link pointing at itself", [&](std::string& b) { setLink(b, 5, 5); }},
      {"two records linking to the same one",
       [&](std::string& b) {
         // another record newer than the target takes the same next
         size_t other = target + 1;
         if (other == linked) ++other;
         ASSERT_LT(other, records);
         setLink(b, other, target);
       }},
      {"kind 0", [&](std::string& b) { b[7 * size + 4] = 0; }},
      {"kind 3", [&](std::string& b) { b[7 * size + 4] = 3; }},
      {"count 0", [&](std::string& b) { b[9 * size + 5] = 0; }},
      {"no document", [&](std::string& b) { b[11 * size + 6] = b[11 * size + 7] = b[11 * size + 8] = '\xFF'; }},
      {"a document beyond the list", [](std::string&) {}, kDocuments - 1},
      {"half a record at the end", [&](std::string& b) { b.resize(b.size() - size / 2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string damaged = bytes;
    c.damage(damaged);
    const std::string folder = NewIndexFolder("chains");
    WriteFile(LocationsPath(folder, gen32), damaged);
    EXPECT_EQ(ChainCache::Decode(LocationsPath(folder, gen32), gen32, static_cast<uint32_t>(records), c.documents,
                                 [] { return true; }),
              nullptr);
  }
  // a file of another length than the records asked for, or a pass told to stop
  const std::string path = LocationsPath(good, gen32);
  EXPECT_EQ(ChainCache::Decode(path, gen32, static_cast<uint32_t>(records - 1), kDocuments, [] { return true; }),
            nullptr);
  EXPECT_EQ(ChainCache::Decode(path, gen32, static_cast<uint32_t>(records), kDocuments, [] { return false; }),
            nullptr);
  EXPECT_EQ(ChainCache::Decode(path + ".missing", gen32, static_cast<uint32_t>(records), kDocuments,
                               [] { return true; }),
            nullptr);
}

namespace {

// An index of enough records that the pass over its location file runs on a thread
// of its own after the first query object opens the files (searches meanwhile walk
// the chains): 600 documents of 60 words out of 400, one removed. Gives the
// documents holding each word.
void BuildLargeIndex(const std::string& folder, std::map<std::string, std::set<std::string>>& holders,
                     std::vector<std::string>& vocabulary) {
  for (int i = 0; i < 400; ++i) {
    std::string w = "wor";
    for (int v = i; v > 0 || w.size() == 3; v /= 26) w += static_cast<char>('a' + v % 26);
    vocabulary.push_back(w);
  }
  {
    ZendexIndex index(W(folder).c_str(), W(folder).c_str());
    std::mt19937 rng(5);
    for (int d = 0; d < 600; ++d) {
      const std::string id = "doc" + std::to_string(d);
      std::string text;
      for (int i = 0; i < 60; ++i) {
        // common words more often than rare ones
        const std::string& w = vocabulary[(rng() % 400) * (rng() % 400) / 400];
        text += w + ' ';
        holders[w].insert(id);
      }
      IndexText(index, id, text, SEARCHTYPE_EXACT);
    }
    index.Remove(u"doc3");  // a removed document is found by neither
    for (auto& [word, ids] : holders) ids.erase("doc3");
  }
}

void WaitUntilDecoded(ChainCache& cache) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!cache.AllDecoded() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(cache.AllDecoded());
}

}  // namespace

TEST(DecodedChains, SearchesFindTheSameBeforeAndAfterTheChainsOfALargeIndexAreDecoded) {
  const std::string folder = NewIndexFolder("chains");
  std::map<std::string, std::set<std::string>> holders;
  std::vector<std::string> vocabulary;
  BuildLargeIndex(folder, holders, vocabulary);
  const zendex::IndexFileNames names = zendex::FileNames(true);
  ASSERT_GT(ReadFile(folder + names.locations).size(),
            size_t{ChainCache::kDecodeAtOnce} * sizeof(zendex::layout::Location32));
  const std::vector<std::string> queries = {"+" + vocabulary[0], "+" + vocabulary[1] + " +" + vocabulary[2],
                                            vocabulary[3] + " " + vocabulary[250], "+" + vocabulary[0] + " -" + vocabulary[5],
                                            "wor*", vocabulary[1].substr(1), "+" + vocabulary[350]};
  std::vector<std::vector<Hit>> before;
  for (const std::string& q : queries) before.push_back(Search(folder, q, SEARCHTYPE_BOTH));

  const std::shared_ptr<ChainCache> cache = ChainCache::ForFiles(zendex::OsPath(folder + names.trie),
                                                                 zendex::OsPath(folder + names.locations));
  ASSERT_NE(cache, nullptr);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!cache->AllDecoded() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(cache->AllDecoded());

  for (size_t i = 0; i < queries.size(); ++i) {
    SCOPED_TRACE(queries[i]);
    const std::vector<Hit> after = Search(folder, queries[i], SEARCHTYPE_BOTH);
    EXPECT_EQ(after, before[i]);
  }
  // the single required terms find exactly their documents
  const auto holdersFound = [&] {
    for (const std::string& word : {vocabulary[0], vocabulary[350]}) {
      ASSERT_FALSE(holders[word].empty()) << word;
      std::set<std::string> found;
      for (const Hit& h : Search(folder, "+" + word, SEARCHTYPE_EXACT)) found.insert(h.id);
      EXPECT_EQ(found, holders[word]) << word;
    }
  };
  holdersFound();

  // Documents added: the files' chains are decoded again (from those decoded before),
  // and searches find the same before and after.
  {
    ZendexIndex index(W(folder).c_str(), W(folder).c_str());
    for (int d = 600; d < 620; ++d) {
      const std::string id = "doc" + std::to_string(d);
      const std::string text = vocabulary[0] + " " + vocabulary[static_cast<size_t>(d % 400)] + " newword" +
                               std::to_string(d % 3);
      IndexText(index, id, text, SEARCHTYPE_EXACT);
      holders[vocabulary[0]].insert(id);
      holders[vocabulary[static_cast<size_t>(d % 400)]].insert(id);
    }
  }
  before.clear();
  for (const std::string& q : queries) before.push_back(Search(folder, q, SEARCHTYPE_BOTH));
  const std::shared_ptr<ChainCache> grown = ChainCache::ForFiles(zendex::OsPath(folder + names.trie),
                                                                 zendex::OsPath(folder + names.locations));
  ASSERT_NE(grown, nullptr);
  ASSERT_NE(grown, cache);
  while (!grown->AllDecoded() && std::chrono::steady_clock::now() < until + std::chrono::seconds(30))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(grown->AllDecoded());
  for (size_t i = 0; i < queries.size(); ++i) {
    SCOPED_TRACE(queries[i] + " after documents were added");
    EXPECT_EQ(Search(folder, queries[i], SEARCHTYPE_BOTH), before[i]);
  }
  holdersFound();
}

namespace {

// The caches of this process forgotten, as in a process just started: the
// registry keeps the caches of the last few folders opened.
void OpenOtherFolders() {
  const zendex::IndexFileNames names = zendex::FileNames(true);
  for (size_t i = 0; i < ChainCache::kMaxFolders; ++i) {
    const std::string other = NewIndexFolder("other");
    {
      ZendexIndex index(W(other).c_str(), W(other).c_str());
      IndexText(index, "d", "word", SEARCHTYPE_EXACT);
    }
    ASSERT_NE(ChainCache::ForFiles(zendex::OsPath(other + names.trie), zendex::OsPath(other + names.locations)),
              nullptr);
  }
}

// A fresh index folder of the generation (the policy set for it by the caller): an
// empty word tree file of the old generation keeps an existing old index's.
std::string FolderOfGeneration(bool gen32, const std::string& hint) {
  const std::string folder = NewIndexFolder(hint);
  if (!gen32) WriteFile(folder + zendex::FileNames(gen32).trie, "");
  return folder;
}

// The identity of a file (device, inode, size, time): a file saved again is another.
std::array<int64_t, 4> FileIdentity(const std::string& path) { return ChainCache::IdentityOf(zendex::OsPath(path)); }

}  // namespace

TEST(DecodedChains, TheChainsFileServesAProcessThatStartsAndIsMadeAgainWhenOutOfDateOrDamaged) {
  for (const bool gen32 : {true, false}) {
    SCOPED_TRACE(gen32 ? "32-bit files" : "old files");
    PolicyGuard policy(gen32 ? INDEXPOLICY_NEW : INDEXPOLICY_OLD);
    const std::string folder = FolderOfGeneration(gen32, "chains");
    const zendex::IndexFileNames names = zendex::FileNames(gen32);
    std::map<std::string, std::set<std::string>> holders;
    std::vector<std::string> vocabulary;
    BuildLargeIndex(folder, holders, vocabulary);
    const std::string chainsPath = folder + names.chains;
    const std::string trie = zendex::OsPath(folder + names.trie), locations = zendex::OsPath(folder + names.locations);
    const std::vector<std::string> queries = {"+" + vocabulary[0], "+" + vocabulary[1] + " +" + vocabulary[2],
                                              vocabulary[3] + " " + vocabulary[250], "-" + vocabulary[5] + " " + vocabulary[0],
                                              "wor*", "+" + vocabulary[350] + " +" + vocabulary[0]};
    const auto searchAll = [&] {
      std::vector<std::vector<Hit>> found;
      for (const std::string& q : queries) found.push_back(Search(folder, q, SEARCHTYPE_BOTH));
      return found;
    };
    const auto expectFound = [&](const std::vector<std::vector<Hit>>& expected, const char* when) {
      const std::vector<std::vector<Hit>> found = searchAll();
      for (size_t i = 0; i < queries.size(); ++i) EXPECT_EQ(found[i], expected[i]) << queries[i] << " " << when;
    };

    // The first search walks the chains; the pass that decodes them saves them.
    EXPECT_FALSE(zendex::PathExists(chainsPath));
    const std::vector<std::vector<Hit>> walked = searchAll();
    WaitUntilDecoded(*ChainCache::ForFiles(trie, locations));
    ASSERT_TRUE(zendex::PathExists(chainsPath));
    {
      // the file holds every chain as a pass over the location file decodes it
      const std::shared_ptr<const ChainCache::Decoded> saved = ChainCache::Load(zendex::OsPath(chainsPath), gen32);
      ASSERT_NE(saved, nullptr);
      ExpectSameChains(*DecodeFile(folder, gen32, saved->documents), *saved);
      EXPECT_EQ(ChainCache::Load(zendex::OsPath(chainsPath), !gen32), nullptr);  // not of the other generation
      struct stat st {};
      ASSERT_EQ(::stat(zendex::OsPath(chainsPath).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u) << "the user's alone, as every index file";
      // with the words of the word tree, as a walk over its nodes lists them
      ASSERT_NE(saved->words, nullptr);
      EXPECT_EQ(saved->treeSource, ChainCache::IdentityOf(trie));
      zendex::WordStore store(gen32);
      store.Open(folder);
      const auto walked = ChainCache::WordList::Walk(
          store.NodeCount(), [&](int32_t n) { return store.ReadNode(static_cast<uint32_t>(n)); }, [] { return true; });
      store.Close();
      ASSERT_NE(walked, nullptr);
      EXPECT_EQ(saved->words->Text(), walked->Text());
      ASSERT_EQ(saved->words->List().size(), walked->List().size());
      for (size_t i = 0; i < walked->List().size(); ++i) {
        EXPECT_EQ(saved->words->At(saved->words->List()[i]), walked->At(walked->List()[i]));
        EXPECT_EQ(saved->words->List()[i].head, walked->List()[i].head);
      }
      EXPECT_TRUE(saved->words->TriplesIndexed());
    }
    expectFound(walked, "with the chains decoded");

    // A process that starts reads the chains from the file at once, decoding nothing
    // (the file is not made again).
    const std::array<int64_t, 4> made = FileIdentity(chainsPath);
    OpenOtherFolders();
    expectFound(walked, "read from the chains file");
    EXPECT_TRUE(ChainCache::ForFiles(trie, locations)->AllDecoded());
    EXPECT_NE(ChainCache::ForFiles(trie, locations)->Words(), nullptr);
    EXPECT_EQ(FileIdentity(chainsPath), made);

    // Documents added: the file is out of date; a process that starts goes on from
    // its chains and saves them again.
    {
      ZendexIndex index(W(folder).c_str(), W(folder).c_str());
      for (int d = 600; d < 620; ++d) {
        IndexText(index, "doc" + std::to_string(d), vocabulary[0] + " " + vocabulary[static_cast<size_t>(d % 400)],
                  SEARCHTYPE_EXACT);
        holders[vocabulary[0]].insert("doc" + std::to_string(d));
      }
    }
    OpenOtherFolders();
    const std::vector<std::vector<Hit>> grown = searchAll();
    std::set<std::string> found;
    for (const Hit& h : grown[0]) found.insert(h.id);
    EXPECT_EQ(found, holders[vocabulary[0]]);
    WaitUntilDecoded(*ChainCache::ForFiles(trie, locations));
    EXPECT_NE(FileIdentity(chainsPath), made);
    expectFound(grown, "with the chains decoded again");
    OpenOtherFolders();
    expectFound(grown, "read from the chains file made again");

    // A damaged file (cut short, or not a chains file at all) is not read: the chains
    // are decoded and saved again.
    for (const std::string& damage : {ReadFile(chainsPath).substr(0, 200), std::string(4096, 'x'), std::string()}) {
      // (put in place as a whole: a file mapped by this process is not cut under it)
      WriteFile(chainsPath + ".damaged", damage);
      std::filesystem::rename(zendex::OsPath(chainsPath + ".damaged"), zendex::OsPath(chainsPath));
      EXPECT_EQ(ChainCache::Load(zendex::OsPath(chainsPath), gen32), nullptr);
      OpenOtherFolders();
      expectFound(grown, "with a damaged chains file");
      WaitUntilDecoded(*ChainCache::ForFiles(trie, locations));
      EXPECT_NE(ChainCache::Load(zendex::OsPath(chainsPath), gen32), nullptr);
      expectFound(grown, "with the chains file saved again");
    }
  }
}

TEST(DecodedChains, RequiredWordsLookedUpThroughSkipPointsFindWhatAWalkOfEveryChainFinds) {
  // Twenty thousand documents: a word in all (kept as a table of a bit a document),
  // in half (a table), in one of nine and one of ten (more documents than the
  // score's floor, fewer than one in eight: looked up through skip points), in one
  // of 97 (with a longer word from it in one of 89: walked, its longer word counted)
  // and in twenty. Then documents removed, some indexed again under their ids (their
  // new entries out of order in the chain of one word in ten, which is then walked),
  // and removed ones added again (new numbers).
  for (const bool gen32 : {true, false}) {
    SCOPED_TRACE(gen32 ? "32-bit files" : "old files");
    PolicyGuard policy(gen32 ? INDEXPOLICY_NEW : INDEXPOLICY_OLD);
    const std::string folder = FolderOfGeneration(gen32, "required");
    const zendex::IndexFileNames names = zendex::FileNames(gen32);
    const std::string trie = zendex::OsPath(folder + names.trie), locations = zendex::OsPath(folder + names.locations);
    const std::string chainsPath = zendex::OsPath(folder + names.chains);
    constexpr int kCount = 20000;
    const auto textOf = [](int d) {
      std::string text = "allword";
      if (d % 2 == 0) text += " halfword";
      if (d % 9 == 2) text += " someword";
      if (d % 10 == 1) text += " tenword";
      if (d % 97 == 0) text += " fewword";
      if (d % 89 == 0) text += " fewwordy";
      if (d % 1000 == 1) text += " rareword";
      return text;
    };
    {
      ZendexIndex index(W(folder).c_str(), W(folder).c_str());
      for (int d = 0; d < kCount; ++d) IndexText(index, "d" + std::to_string(d), textOf(d), SEARCHTYPE_BOTH);
    }
    const std::vector<std::string> queries = {
        "+allword +rareword",  "+someword +fewword",          "+halfword +someword",
        "+allword +halfword",  "+someword +tenword",          "+allword +halfword +someword",
        "+fewword +someword +halfword", "+rareword +tenword +allword", "+missingword +allword",
        "+allword +someword +halfword +fewword", "+someword +tenword +allword", "+fewwordy +someword", "+rareword +someword"};
    // The hits and scores of every query with the documents looked up, then with
    // every chain walked whole.
    const auto expectSame = [&](const char* when) {
      zendex::QueryCore core(folder, {folder});
      core.Open();
      size_t found = 0;
      for (const std::string& q : queries) {
        std::vector<Hit> looked, walked;
        for (const bool lookUp : {true, false}) {
          core.SetLookUpRequiredWords(lookUp);
          core.Find(q, SEARCHTYPE_BOTH);
          for (int i = 0; i < core.HitCount(); ++i)
            (lookUp ? looked : walked).push_back(Hit{std::string(core.DocId(i)), core.Score(i)});
        }
        EXPECT_EQ(looked, walked) << q << " " << when;
        found += !looked.empty();
      }
      EXPECT_EQ(found, queries.size() - 1) << when;  // all but the missing word's
    };
    // The chains as searches read them, saved in the chains file: skip lists, tables
    // and walks where the words call for them.
    const auto expectLists = [&](bool tenInOrder) {
      const std::shared_ptr<const ChainCache::Decoded> saved = ChainCache::Load(chainsPath, gen32);
      ASSERT_NE(saved, nullptr);
      ASSERT_NE(saved->words, nullptr);
      std::map<std::string, ChainCache::SkipList> lists;
      for (const auto& w : saved->words->List()) lists[std::string(saved->words->At(w))] = saved->SkipsOf(w.head);
      EXPECT_FALSE(lists["allword"].plainDocuments.empty());
      EXPECT_FALSE(lists["halfword"].plainDocuments.empty());
      EXPECT_TRUE(lists["someword"].ordered);
      EXPECT_TRUE(lists["someword"].plainDocuments.empty());
      EXPECT_EQ(lists["tenword"].ordered, tenInOrder);
      EXPECT_TRUE(lists["tenword"].plainDocuments.empty());
      EXPECT_FALSE(lists["rareword"].found);
    };
    const auto decodeAndSave = [&] {
      Search(folder, "+allword", SEARCHTYPE_EXACT);
      WaitUntilDecoded(*ChainCache::ForFiles(trie, locations));
    };
    decodeAndSave();
    expectLists(true);
    expectSame("as built");

    // A chains file of the layout before (no skip lists) is not read: made again.
    {
      std::string bytes = ReadFile(folder + names.chains);
      ASSERT_GT(bytes.size(), 8u);
      bytes[7] = '2';
      WriteFile(folder + names.chains + ".old", bytes);
      std::filesystem::rename(zendex::OsPath(folder + names.chains + ".old"), chainsPath);
      EXPECT_EQ(ChainCache::Load(chainsPath, gen32), nullptr);
      OpenOtherFolders();
      decodeAndSave();
      expectLists(true);
      expectSame("with the chains file made again");
    }

    {
      ZendexIndex index(W(folder).c_str(), W(folder).c_str());
      for (int d = 5000; d < 5060; ++d) index.Remove(W("d" + std::to_string(d)).c_str());
      for (int d = 102; d < 160; d += 10) IndexText(index, "d" + std::to_string(d), "tenword allword", SEARCHTYPE_BOTH);
      for (int d = 5000; d < 5060; d += 3) IndexText(index, "d" + std::to_string(d), textOf(d), SEARCHTYPE_BOTH);
    }
    OpenOtherFolders();
    decodeAndSave();
    expectLists(false);
    expectSame("after documents were removed, indexed again and added again");
  }
}
