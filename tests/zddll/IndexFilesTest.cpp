// The index files: byte layouts of both generations, the word store, the document
// list, the choice of generation, and the detection of an index left inconsistent.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "Zendex/zddll/DocumentList.h"
#include "Zendex/zddll/IndexCore.h"
#include "Zendex/zddll/WordStore.h"
#include "tests/support/TestSupport.h"
#include "tests/zddll/ZdTestSupport.h"

using namespace zdtest;
using kel::test::ReadFile;
using kel::test::WriteFile;

namespace {

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

long SizeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

struct Golden {
  bool gen32;
  const char* trie;
  const char* locations;
};

// The words cat and car of one document in kind 2, then cat twice in a second one.
const Golden kGolden[] = {
    {true,
     "FF FF FF FF 01 00 00 00 FF FF FF FF 63 "
     "FF FF FF FF 02 00 00 00 FF FF FF FF 61 "
     "03 00 00 00 FF FF FF FF 02 00 00 00 74 "
     "FF FF FF FF FF FF FF FF 01 00 00 00 72",
     "FF FF FF FF 02 01 00 00 00 "
     "FF FF FF FF 02 01 00 00 00 "
     "00 00 00 00 02 02 01 00 00"},
    {false,
     "FF FF FF 01 00 00 FF FF FF 63 "
     "FF FF FF 02 00 00 FF FF FF 61 "
     "03 00 00 FF FF FF 02 00 00 74 "
     "FF FF FF FF FF FF 01 00 00 72",
     "FF FF FF 02 01 00 00 00 "
     "FF FF FF 02 01 00 00 00 "
     "00 00 00 02 02 01 00 00"},
};

}  // namespace

TEST(IndexFiles, GoldenFilesOfBothGenerations) {
  PolicyGuard policy(INDEXPOLICY_OLD);
  for (const Golden& g : kGolden) {
    SCOPED_TRACE(g.gen32 ? "32" : "old");
    const std::string folder = NewIndexFolder();
    zendex::IndexFileNames names = zendex::FileNames(g.gen32);
    if (!g.gen32) WriteFile(folder + names.trie, "");  // an existing old index keeps its generation
    {
      ZendexIndex index(W(folder).c_str(), W(folder).c_str());
      IndexText(index, "doc1", "cat car", SEARCHTYPE_EXACT);
      // after the first document: two chains, node 2's next sibling is node 3
      IndexText(index, "doc2", "cat cat", SEARCHTYPE_EXACT);
    }
    EXPECT_EQ(Hex(ReadFile(folder + names.trie)), g.trie);
    EXPECT_EQ(Hex(ReadFile(folder + names.locations)), g.locations);
    EXPECT_EQ(ReadFile(folder + names.documents), "doc1\r\ndoc2\r\n");
    EXPECT_FALSE(Exists(folder + zendex::FileNames(!g.gen32).trie));
    EXPECT_FALSE(Exists(folder + zendex::kDirtyMarkerName));
  }
}

// The index holds the words of the user's documents: every file of it is the user's
// alone (0600) whatever the process's umask, and an index file an older version left
// readable to others is narrowed when it is opened.
TEST(IndexFiles, EveryIndexFileIsTheUsersAlone) {
  const mode_t umaskBefore = ::umask(022);
  for (const bool gen32 : {true, false}) {
    SCOPED_TRACE(gen32 ? "32" : "old");
    PolicyGuard policy(gen32 ? INDEXPOLICY_NEW : INDEXPOLICY_OLD);
    const std::string folder = NewIndexFolder();
    const zendex::IndexFileNames names = zendex::FileNames(gen32);
    if (!gen32) {
      WriteFile(folder + names.trie, "");  // an existing old index keeps its generation
      ::chmod((folder + names.trie).c_str(), 0644);
    }
    {
      ZendexIndex index(W(folder).c_str(), W(folder).c_str());
      IndexText(index, "doc1", "cat car", SEARCHTYPE_EXACT);
    }
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      struct stat st {};
      ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u) << e.path();
      ++files;
    }
    EXPECT_GE(files, 3) << "the trie, the locations and the documents";
  }
  ::umask(umaskBefore);
}

TEST(IndexFiles, WordStoreAddsWordsAsChainsAndLocations) {
  const std::string folder = NewIndexFolder();
  zendex::WordStore store(true);
  store.Open(folder);
  EXPECT_TRUE(store.AddWord("cat", 0, 2));
  EXPECT_TRUE(store.AddWord("car", 0, 2));
  EXPECT_EQ(store.NodeCount(), 4u);
  EXPECT_EQ(store.LocationCount(), 2u);
  EXPECT_EQ(store.ReadNode(2).sibling, 3);
  EXPECT_FALSE(store.AddWord("", 0, 2));

  // the same word, document and kind many times: one record, counting up to 255
  for (int i = 0; i < 300; ++i) store.AddWord("dog", 1, 2);
  EXPECT_EQ(store.LocationCount(), 3u);
  zendex::TrieNode g = store.ReadNode(6);
  ASSERT_EQ(g.ch, 'g');
  EXPECT_EQ(store.ReadLocation(static_cast<uint32_t>(g.location)).count, 255);

  // the same word in both kinds: a record per kind, newest first
  store.AddWord("dog", 1, 1);
  EXPECT_EQ(store.LocationCount(), 4u);
  zendex::LocationRecord head = store.ReadLocation(static_cast<uint32_t>(store.ReadNode(6).location));
  EXPECT_EQ(head.kind, 1);
  EXPECT_EQ(head.count, 1);
  EXPECT_EQ(store.ReadLocation(static_cast<uint32_t>(head.next)).kind, 2);

  // a prefix of an existing word ends at an inner node
  store.AddWord("ca", 2, 2);
  EXPECT_EQ(store.NodeCount(), 7u);
  EXPECT_NE(store.ReadNode(1).location, zendex::kNone);
  EXPECT_TRUE(store.Close());
}

TEST(IndexFiles, RecordsOfADocumentAtTheHeadGiveTheSameFilesAsAFullSearch) {
  // The shortcut for a new document must not change a byte of the files.
  const std::string a = NewIndexFolder(), b = NewIndexFolder();
  const char* words[] = {"alpha", "beta", "alpha", "gamma", "beta", "alpha"};
  for (int pass = 0; pass < 2; ++pass) {
    zendex::WordStore store(true);
    store.Open(pass == 0 ? a : b);
    for (uint32_t doc = 0; doc < 4; ++doc)
      for (const char* w : words)
        for (uint8_t kind : {1, 2}) store.AddWord(w, doc, kind, pass == 1);
    store.Close();
  }
  EXPECT_EQ(ReadFile(a + "zd_trie.dat32"), ReadFile(b + "zd_trie.dat32"));
  EXPECT_EQ(ReadFile(a + "zd_loc.dat32"), ReadFile(b + "zd_loc.dat32"));
}

TEST(IndexFiles, OldGenerationLimitsRaiseCodes5And6) {
  const std::string folder = NewIndexFolder();
  // sparse files whose record counts reach the 24-bit limit
  const off_t limit = 0xFFFFFF;
  {
    std::ofstream(folder + "zd_trie.dat");
    std::ofstream(folder + "zd_loc.dat");
  }
  ASSERT_EQ(truncate((folder + "zd_loc.dat").c_str(), limit * 8), 0);
  {
    zendex::WordStore store(false);
    store.Open(folder);
    ASSERT_EQ(store.LocationCount(), 0xFFFFFFu);
    try {
      store.AddWord("x", 0, 2);  // its first node would name location 0xFFFFFF
      FAIL() << "no exception";
    } catch (const ZDException& e) {
      EXPECT_EQ(e.code(), ZDException::LocationTooLarge);
    }
    EXPECT_THROW(store.ReadLocation(0xFFFFFF), ZDException);
    store.Close();
  }
  // node 0 is the word x, with its one location record
  WriteFile(folder + "zd_loc.dat", std::string("\xFF\xFF\xFF\x02\x01\x00\x00\x00", 8));
  WriteFile(folder + "zd_trie.dat", std::string("\xFF\xFF\xFF\xFF\xFF\xFF\x00\x00\x00" "x", 10));
  ASSERT_EQ(truncate((folder + "zd_trie.dat").c_str(), limit * 10), 0);
  zendex::WordStore store(false);
  store.Open(folder);
  try {
    store.AddWord("y", 0, 2);  // node 0 would get node 0xFFFFFF as its sibling
    FAIL() << "no exception";
  } catch (const ZDException& e) {
    EXPECT_EQ(e.code(), ZDException::NodeTooLarge);
  }
  try {
    store.ReadNode(0xFFFFFF);
    FAIL() << "no exception";
  } catch (const ZDException& e) {
    EXPECT_EQ(e.code(), ZDException::NodeTooLarge);
  }
  store.Close();
}

TEST(IndexFiles, PartialRecordAtTheEndIsIgnoredAndOverwritten) {
  const std::string folder = NewIndexFolder();
  {
    zendex::WordStore store(true);
    store.Open(folder);
    store.AddWord("cat", 0, 2);
    store.Close();
  }
  std::string trie = ReadFile(folder + "zd_trie.dat32");
  WriteFile(folder + "zd_trie.dat32", trie + std::string(6, '\x55'));
  zendex::WordStore store(true);
  store.Open(folder);
  EXPECT_EQ(store.NodeCount(), 3u);
  store.AddWord("dog", 0, 2);
  store.Close();
  EXPECT_EQ(SizeOf(folder + "zd_trie.dat32"), 6 * 13);
}

TEST(IndexFiles, ReadsPastTheEndAreZeroAndAnUnwrittenNodeIsDamage) {
  const std::string folder = NewIndexFolder();
  WriteFile(folder + "zd_trie.dat32", std::string(13, '\0'));  // one unwritten node
  zendex::WordStore store(true);
  store.Open(folder);
  EXPECT_TRUE(store.ReadNode(500000).unwritten);
  EXPECT_THROW(store.AddWord("cat", 0, 2), zendex::IndexDamaged);
  EXPECT_EQ(store.NodeCount(), 1u);
  store.Close();
}

TEST(IndexFiles, RecordFileCachesAcrossBlocksAndFlushesRuns) {
  const std::string folder = NewIndexFolder();
  zendex::RecordFile file(9);
  file.Open(folder, "records", false);
  uint8_t rec[9];
  for (uint32_t n : {0u, 1u, 2u, 9999u, 10000u, 25001u}) {
    for (int i = 0; i < 9; ++i) rec[i] = static_cast<uint8_t>(n + i);
    file.Write(n, rec);
  }
  EXPECT_TRUE(file.Flush());
  EXPECT_EQ(SizeOf(folder + "records"), 25002 * 9);
  EXPECT_THROW(file.Open(folder, "records", false), ZDException);  // already open: code 3
  EXPECT_TRUE(file.Close());
  EXPECT_THROW(file.Read(0, rec), ZDException);
  std::string bytes = ReadFile(folder + "records");
  EXPECT_EQ(static_cast<uint8_t>(bytes[10000 * 9 + 3]), static_cast<uint8_t>(10000 + 3));
  EXPECT_EQ(bytes[5000 * 9], '\0');  // never written: zero
  zendex::RecordFile again(9);
  again.Open(folder, "records", true);  // create empties the file
  EXPECT_EQ(again.RecordCount(), 0u);
}

namespace {

// The bytes of record n of a test file of records of that size, varied by salt.
void TestRecord(uint32_t n, uint8_t salt, int size, uint8_t* rec) {
  for (int i = 0; i < size; ++i) rec[i] = static_cast<uint8_t>(n * 31 + static_cast<uint32_t>(i) + salt);
}

}  // namespace

TEST(IndexFiles, RecordFileOfManyBlocksReadsAndWritesEveryRecordInPlace) {
  // A file of 4 MB or more keeps its blocks in shared chunks of storage: records of
  // blocks loaded in any order read as written, and changes reach the file.
  const std::string folder = NewIndexFolder();
  constexpr uint32_t kRecords = 700000;  // 9.1 MB of 13-byte records: 70 blocks
  const auto recordOf = [](uint32_t n, uint8_t salt, uint8_t* rec) { TestRecord(n, salt, 13, rec); };
  {
    std::string bytes(static_cast<size_t>(kRecords) * 13, '\0');
    for (uint32_t n = 0; n < kRecords; ++n) recordOf(n, 0, reinterpret_cast<uint8_t*>(&bytes[n * 13]));
    WriteFile(folder + "records", bytes);
  }
  zendex::RecordFile file(13);
  file.Open(folder, "records", false);
  ASSERT_EQ(file.RecordCount(), kRecords);
  uint8_t rec[13], want[13];
  // blocks touched out of order, and across a block's edge
  const uint32_t probes[] = {699999, 3, 350000, 9999, 10000, 123457, 690001, 0, 480000, 20000};
  for (uint32_t n : probes) {
    file.Read(n, rec);
    recordOf(n, 0, want);
    EXPECT_EQ(std::memcmp(rec, want, 13), 0) << n;
    const uint8_t* peeked = file.Peek(n);
    ASSERT_NE(peeked, nullptr);
    EXPECT_EQ(std::memcmp(peeked, want, 13), 0) << n;
  }
  for (uint32_t n : probes) {
    recordOf(n, 7, rec);
    file.Write(n, rec);
  }
  EXPECT_TRUE(file.Close());
  const std::string bytes = ReadFile(folder + "records");
  ASSERT_EQ(bytes.size(), static_cast<size_t>(kRecords) * 13);
  for (uint32_t n : {0u, 2u, 9999u, 10001u, 350000u, 350001u, 699999u}) {
    const bool written = std::find(std::begin(probes), std::end(probes), n) != std::end(probes);
    recordOf(n, written ? 7 : 0, want);
    EXPECT_EQ(std::memcmp(bytes.data() + static_cast<size_t>(n) * 13, want, 13), 0) << n;
  }
}

TEST(IndexFiles, RecordFileThatGrowsInItsCacheKeepsEveryRecord) {
  // A new index's files grow in the cache: the first blocks are kept apart, the
  // blocks after 4 MB in shared chunks. Records on both sides read as written,
  // changed in place, and all reach the file.
  const std::string folder = NewIndexFolder();
  constexpr uint32_t kRecords = 600000;  // 5.4 MB of 9-byte records: 60 blocks
  std::string want(static_cast<size_t>(kRecords) * 9, '\0');
  zendex::RecordFile file(9);
  file.Open(folder, "records", false);
  const auto recordOf = [](uint32_t n, uint8_t salt, uint8_t* rec) { TestRecord(n, salt, 9, rec); };
  for (uint32_t n = 0; n < kRecords; ++n) {
    uint8_t* rec = reinterpret_cast<uint8_t*>(&want[static_cast<size_t>(n) * 9]);
    recordOf(n, 0, rec);
    if (n % 2) {
      file.Write(n, rec);
    } else {
      uint8_t* cached = file.PeekForWrite(n);
      ASSERT_NE(cached, nullptr);
      std::memcpy(cached, rec, 9);
    }
  }
  for (uint32_t n : {0u, 9999u, 10000u, 449999u, 450000u, 466033u, 599999u}) {
    uint8_t rec[9];
    file.Read(n, rec);
    EXPECT_EQ(std::memcmp(rec, &want[static_cast<size_t>(n) * 9], 9), 0) << n;
    recordOf(n, 5, reinterpret_cast<uint8_t*>(&want[static_cast<size_t>(n) * 9]));
    std::memcpy(file.PeekForWrite(n), &want[static_cast<size_t>(n) * 9], 9);
  }
  EXPECT_TRUE(file.Close());
  EXPECT_TRUE(ReadFile(folder + "records") == want);
}

TEST(IndexFiles, GenerationChosenByPolicy) {
  struct Case {
    INDEXPOLICY policy;
    bool old;
    bool gen32;
    bool expect32;
  } cases[] = {
      {INDEXPOLICY_EXISTING, false, false, true},  // a new index
      {INDEXPOLICY_EXISTING, true, false, false},
      {INDEXPOLICY_EXISTING, true, true, true},
      {INDEXPOLICY_EXISTING, false, true, true},
      {INDEXPOLICY_OLD, false, false, true},  // new indexes get the "32" files
      {INDEXPOLICY_OLD, true, false, false},  // old ones are kept
      {INDEXPOLICY_OLD, true, true, false},
      {INDEXPOLICY_NEW, true, false, true},
      {INDEXPOLICY_NEW, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.policy << c.old << c.gen32);
    PolicyGuard policy(c.policy);
    const std::string folder = NewIndexFolder();
    if (c.old) WriteFile(folder + "zd_trie.dat", "");
    if (c.gen32) WriteFile(folder + "zd_trie.dat32", "");
    EXPECT_EQ(zendex::UseGeneration32(folder), c.expect32);
  }
  PolicyGuard bad(static_cast<INDEXPOLICY>(7));
  try {
    zendex::UseGeneration32(NewIndexFolder());
    FAIL();
  } catch (const ZDException& e) {
    EXPECT_EQ(e.code(), ZDException::BadIndexPolicy);
  }
  ZendexIndex index(W(NewIndexFolder()).c_str(), nullptr);
  try {
    index.Clear();
    FAIL();
  } catch (const ZDException& e) {
    EXPECT_EQ(e.code(), ZDException::BadIndexPolicy);
  }
}

TEST(IndexFiles, DocumentListLinesBlanksAndNumbers) {
  const std::string folder = NewIndexFolder();
  const std::string longId(5000, 'x');
  WriteFile(folder + "list", "a\r\n\r\n" + longId + "\r\nb\r\n");
  {
    zendex::DocumentList list(folder, "list");
    ASSERT_EQ(list.Size(), 4u);  // a line of any length loads
    EXPECT_EQ(list.Item(2), longId);
    EXPECT_TRUE(list.IsBlank(1));
    EXPECT_EQ(list.Add("b"), 3u);
    EXPECT_FALSE(list.Changed());
    EXPECT_EQ(list.Add(""), 1u);  // an empty id finds the first blank line
    list.Remove("a");
    EXPECT_EQ(list.Add("a"), 4u);  // removed and added again: a new number
    EXPECT_EQ(list.Add(""), 0u);
    EXPECT_EQ(list.Item(99), "");
  }  // saved by the destructor
  EXPECT_EQ(ReadFile(folder + "list"), "\r\n\r\n" + longId + "\r\nb\r\na\r\n");
}

TEST(IndexFiles, RemoveAndIndexAgainRenumbers) {
  const std::string folder = NewIndexFolder();
  {
    ZendexIndex index(W(folder).c_str(), W(folder).c_str());
    IndexText(index, "1", "apple");
    IndexText(index, "2", "banana");
    index.Remove(u"1");
    index.Remove(u"99");  // not listed: no error
    IndexText(index, "1", "cherry");
  }
  EXPECT_EQ(ReadFile(folder + "zd_fil.dat32"), "\r\n2\r\n1\r\n");
  EXPECT_EQ(Search(folder, "apple", SEARCHTYPE_BOTH), std::vector<Hit>{});  // its locations stay, never found
  EXPECT_EQ(Search(folder, "cherry", SEARCHTYPE_EXACT), (std::vector<Hit>{{"1", 100}}));
}

TEST(IndexFiles, ClearEmptiesAndMovesAnOldIndexToThe32Files) {
  PolicyGuard policy(INDEXPOLICY_OLD);
  const std::string folder = NewIndexFolder();
  WriteFile(folder + "zd_trie.dat", "");
  {
    ZendexIndex index(W(folder).c_str(), W(folder).c_str());
    IndexText(index, "1", "apple");
  }
  ASSERT_GT(SizeOf(folder + "zd_trie.dat"), 0);
  {
    ZendexIndex index(W(folder).c_str(), W(folder).c_str());
    index.Clear();
    EXPECT_EQ(index.GetWords(), 0u);
    IndexText(index, "2", "pear");
  }
  EXPECT_FALSE(Exists(folder + "zd_trie.dat"));
  EXPECT_FALSE(Exists(folder + "zd_loc.dat"));
  EXPECT_EQ(ReadFile(folder + "zd_fil.dat32"), "2\r\n");
  EXPECT_EQ(Search(folder, "pear", SEARCHTYPE_EXACT), (std::vector<Hit>{{"2", 100}}));
  EXPECT_EQ(Search(folder, "apple", SEARCHTYPE_BOTH), std::vector<Hit>{});
}

// Child: indexes a document and ends without closing the index (as a crash would);
// with "empty" in its folder's name it empties the index first, which is written at
// once.
TEST(ChildProcess, DISABLED_IndexAndDie) {
  const std::string folder = ChildFolder();
  if (folder.empty()) GTEST_SKIP();
  auto* index = new ZendexIndex(W(folder).c_str(), W(folder).c_str());
  if (folder.find("empty") != std::string::npos) index->Clear();
  IndexText(*index, "7", "orange lemon");
  _exit(0);
}

TEST(IndexFiles, AProcessThatDiesWithChangesOnlyInMemoryLeavesTheLastCompleteIndex) {
  const std::string folder = NewIndexFolder();
  {
    ZendexIndex index(W(folder).c_str(), W(folder).c_str());
    IndexText(index, "1", "orange");
  }
  ASSERT_EQ(RunChild("ChildProcess.DISABLED_IndexAndDie", folder), 0);
  EXPECT_FALSE(Exists(folder + zendex::kDirtyMarkerName));
  EXPECT_EQ(Search(folder, "orange", SEARCHTYPE_EXACT), (std::vector<Hit>{{"1", 100}}));
  EXPECT_EQ(Search(folder, "lemon", SEARCHTYPE_EXACT), std::vector<Hit>{});
  ZendexIndex again(W(folder).c_str(), W(folder).c_str());
  again.Remove(u"nothing");
  EXPECT_FALSE(again.WasRebuilt());
}

TEST(IndexFiles, IndexLeftHalfWrittenByAProcessThatDiedIsRebuilt) {
  const std::string folder = NewIndexFolder("empty");
  {
    ZendexIndex index(W(folder).c_str(), W(folder).c_str());
    IndexText(index, "1", "orange");
  }
  ASSERT_EQ(RunChild("ChildProcess.DISABLED_IndexAndDie", folder), 0);
  ASSERT_TRUE(Exists(folder + zendex::kDirtyMarkerName));
  EXPECT_TRUE(ZendexIndex::IsLeftUnfinished(W(folder).c_str()));
  // a query does not trust it
  EXPECT_EQ(Search(folder, "orange", SEARCHTYPE_BOTH), std::vector<Hit>{});
  {
    ZendexIndex index(W(folder).c_str(), W(folder).c_str());
    EXPECT_FALSE(index.WasRebuilt());  // not open yet
    index.Remove(u"nothing");
    EXPECT_TRUE(index.WasRebuilt());
    EXPECT_FALSE(Exists(folder + zendex::kDirtyMarkerName));
    EXPECT_EQ(SizeOf(folder + "zd_trie.dat32"), 0);
    EXPECT_EQ(ReadFile(folder + "zd_fil.dat32"), "");
    IndexText(index, "1", "orange");  // the caller indexes again
  }
  EXPECT_EQ(Search(folder, "orange", SEARCHTYPE_EXACT), (std::vector<Hit>{{"1", 100}}));
  ZendexIndex again(W(folder).c_str(), W(folder).c_str());
  again.Remove(u"nothing");
  EXPECT_FALSE(again.WasRebuilt());
}

TEST(IndexFiles, TheMarkerStandsOnlyWhileTheFilesAreBeingWritten) {
  const std::string folder = NewIndexFolder();
  {
    ZendexIndex index(W(folder).c_str(), W(folder).c_str());
    index.Remove(u"nothing");
    IndexText(index, "1", "plum");
    EXPECT_FALSE(Exists(folder + zendex::kDirtyMarkerName)) << "changes only in memory";
  }
  EXPECT_FALSE(Exists(folder + zendex::kDirtyMarkerName));
  ZendexIndex index(W(folder).c_str(), W(folder).c_str());
  index.Clear();
  EXPECT_TRUE(Exists(folder + zendex::kDirtyMarkerName)) << "emptied on disk, not yet complete";
}
