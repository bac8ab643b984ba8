// Damaged index files: whatever a damaged word tree, location file or document
// list holds, no query returns a document that does not hold the word, the index
// is emptied and reported rebuilt, and documents indexed afterwards are found as in
// a fresh index.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <set>

#include "Zendex/zddll/IndexCore.h"
#include "Zendex/zddll/WordStore.h"
#include "tests/support/TestSupport.h"
#include "tests/zddll/ZdTestSupport.h"

using namespace zdtest;
using kel::test::ReadFile;
using kel::test::WriteFile;

namespace {

struct Doc {
  const char* id;
  const char* text;
};

// Words with shared beginnings, so that the tree has sibling lists and long chains.
const Doc kDocs[] = {
    {"d0", "apple apricot banana"},       {"d1", "apple band bandit cherry"},
    {"d2", "chess cherry apricot april"}, {"d3", "banana bandage chess dolphin"},
    {"d4", "dolphin door doorway apple"}, {"d5", "april apricot band"},
    {"d6", "cherry doorway banana"},      {"d7", "bandit dolphin chess door"},
};
// Every word of kDocs, and quince, which no old document holds: a search for it in a damaged copy
// has to stay empty until n1 is added.
const char* const kWords[] = {"apple", "apricot", "april",   "banana", "band",    "bandit", "bandage",
                              "cherry", "chess",  "dolphin", "door",   "doorway", "quince"};

// What is indexed after the damage: one old document again and a new one.
const Doc kAfter[] = {{"d1", "apple band bandit cherry"}, {"n1", "quince apple doorway"}};

enum class File { Trie, Locations, Documents };

using Bytes = std::string;

// XOR with 0xFF turns every bit, so the byte always changes. A position past the end, such as the
// npos of a failed find, fails the test and leaves b as it was.
void Flip(Bytes& b, size_t at) {
  ASSERT_LT(at, b.size());
  b[at] = static_cast<char>(b[at] ^ 0xFF);
}

// A byte of the middle record of a file of fixed-size records.
size_t MiddleRecordByte(const Bytes& b, size_t recordSize, size_t field) {
  // Dividing first rounds down to a record's start: 95 bytes of 9-byte records give 95 / 9 / 2 =
  // 5, so field 3 is byte 5 * 9 + 3 = 48. The file must hold at least one whole record.
  return (b.size() / recordSize / 2) * recordSize + field;
}

struct Case {
  const char* name;
  File file;
  // Changes the file's bytes in memory; the tests write them back to their own copy of the index.
  std::function<void(Bytes&)> damage;
  bool writerMeetsIt;  // re-adding every old word reads the damaged part
};

const size_t kNode = sizeof(zendex::layout::Node32), kLoc = sizeof(zendex::layout::Location32);

std::vector<Case> Cases() {
  // Keeps about half the records and half of one more: 180 bytes of 9-byte records become 90 + 4 =
  // 94, a length that is no multiple of the record size.
  auto truncateMid = [](size_t rec) {
    return [rec](Bytes& b) { b.resize(b.size() / 2 / rec * rec + rec / 2); };
  };
  // The length stays a multiple of the record size (180 bytes become 90), so only links or counts
  // reaching past the end can show the cut.
  auto truncateWhole = [](size_t rec) { return [rec](Bytes& b) { b.resize(b.size() / 2 / rec * rec); }; };
  auto zero = [](Bytes& b) { std::fill(b.begin(), b.end(), '\0'); };
  // The fixed seed gives the same bytes on each run, so a failing case can be repeated.
  auto random = [](Bytes& b) {
    std::mt19937 gen(1234);
    for (char& c : b) c = static_cast<char>(gen() & 0xFF);
  };
  // Captures by value, since rec and field are gone when the damage runs; the position is worked
  // out then, from the size of the file at hand.
  auto flip = [](size_t rec, size_t field) { return [=](Bytes& b) { Flip(b, MiddleRecordByte(b, rec, field)); }; };
  return {
      {"word tree cut inside a record", File::Trie, truncateMid(kNode), true},
      {"word tree cut at a record", File::Trie, truncateWhole(kNode), true},
      {"word tree zeroed", File::Trie, zero, true},
      {"word tree random", File::Trie, random, true},
      {"word tree sibling link flipped", File::Trie, flip(kNode, 3), true},
      {"word tree child link flipped", File::Trie, flip(kNode, 7), true},
      {"word tree location link flipped", File::Trie, flip(kNode, 11), true},
      {"word tree character zeroed", File::Trie, [](Bytes& b) { b[MiddleRecordByte(b, kNode, 12)] = 0; }, true},
      {"locations cut inside a record", File::Locations, truncateMid(kLoc), true},
      {"locations cut at a record", File::Locations, truncateWhole(kLoc), true},
      {"locations zeroed", File::Locations, zero, true},
      {"locations random", File::Locations, random, true},
      {"location next link flipped", File::Locations, flip(kLoc, 3), false},
      {"location kind flipped", File::Locations, flip(kLoc, 4), false},
      {"location document flipped", File::Locations, flip(kLoc, 8), false},
      {"document list cut inside a line", File::Documents,
       [](Bytes& b) {
         // Steps back over line ends so that the cut leaves a last line without its end: for
         // "ab\r\ncd\r\n" at goes 4, 3, 2 and "ab" remains. A cut right after a line end would
         // leave a shorter but well-formed list.
         size_t at = b.size() / 2;
         while (at > 0 && (b[at - 1] == '\n' || b[at - 1] == '\r')) --at;
         b.resize(at);
       },
       true},
      {"document list zeroed", File::Documents, zero, true},
      {"document list random", File::Documents, random, true},
      {"document list line end flipped", File::Documents, [](Bytes& b) { Flip(b, b.find('\n', 4)); }, true},
  };
}

// The name is joined without a separator, so folder has to end with one.
std::string PathOf(const std::string& folder, File file) {
  const zendex::IndexFileNames names = zendex::FileNames(true);
  return folder + (file == File::Trie ? names.trie : file == File::Locations ? names.locations : names.documents);
}

std::string BuildIndex(const Doc* begin, const Doc* end) {
  const std::string folder = NewIndexFolder("damage");
  ZendexIndex index(W(folder).c_str(), W(folder).c_str());
  for (const Doc* d = begin; d != end; ++d) IndexText(index, d->id, d->text);
  return folder;
}

// Takes only the three index files into a new folder, so nothing else saved beside the source
// comes along and damage to one copy reaches no other case.
std::string CopyIndex(const std::string& from) {
  const std::string folder = NewIndexFolder("damage");
  for (File f : {File::Trie, File::Locations, File::Documents}) WriteFile(PathOf(folder, f), ReadFile(PathOf(from, f)));
  return folder;
}

// Drops scores and order, for checks where only the documents found matter.
std::set<std::string> Ids(const std::vector<Hit>& hits) {
  std::set<std::string> ids;
  for (const Hit& h : hits) ids.insert(h.id);
  return ids;
}

// Built on the first call and shared by the tests, so it is only searched or copied, never written
// to.
const std::string& GoodIndex() {
  static const std::string folder = BuildIndex(std::begin(kDocs), std::end(kDocs));
  return folder;
}

// After the rebuild: the documents indexed since are found exactly as in a fresh
// index of them.
void ExpectFoundAsInAFreshIndex(const std::string& folder) {
  static const std::string fresh = BuildIndex(std::begin(kAfter), std::end(kAfter));
  for (const char* word : kWords) {
    SCOPED_TRACE(word);
    // Compares whole hits, not just ids, so an old document left over, such as d0 for apple, shows
    // as a difference.
    EXPECT_EQ(Search(folder, word, SEARCHTYPE_BOTH), Search(fresh, word, SEARCHTYPE_BOTH));
  }
  // Two empty results would also compare equal; this makes sure that something is found.
  EXPECT_EQ(Ids(Search(folder, "quince", SEARCHTYPE_EXACT)), (std::set<std::string>{"n1"}));
}

}  // namespace

TEST(DamagedIndex, QueriesTrustNothingWrongAndTheNextIndexObjectRebuilds) {
  const std::string good = GoodIndex();
  // Enough nodes that the middle record has others on both sides and a cut removes many.
  ASSERT_GT(ReadFile(PathOf(good, File::Trie)).size(), 20 * kNode);
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const std::string folder = CopyIndex(good);
    Bytes bytes = ReadFile(PathOf(folder, c.file));
    c.damage(bytes);
    WriteFile(PathOf(folder, c.file), bytes);

    // Every word: nothing that the good index would not find.
    for (const char* word : kWords) {
      // The damaged copy may lose hits but may not add any, so its ids are checked to be a subset,
      // not equal.
      const std::set<std::string> allowed = Ids(Search(good, word, SEARCHTYPE_BOTH));
      for (const std::string& id : Ids(Search(folder, word, SEARCHTYPE_BOTH)))
        EXPECT_TRUE(allowed.count(id)) << word << " found in " << id;
    }
    {
      // Comes after the searches because the rebuild replaces the damaged files. In cases with
      // writerMeetsIt false, adding words does not read the damage, so the searches above have to
      // meet it first.
      ZendexIndex index(W(folder).c_str(), W(folder).c_str());
      for (const Doc& d : kAfter) IndexText(index, d.id, d.text);
      EXPECT_TRUE(index.WasRebuilt());
    }
    EXPECT_FALSE(std::filesystem::exists(folder + zendex::kDirtyMarkerName));
    ExpectFoundAsInAFreshIndex(folder);
  }
}

// No search runs before the index object here, so adding words alone has to discover the damage.
TEST(DamagedIndex, AnIndexObjectThatMeetsDamageWhileAddingRebuilds) {
  const std::string good = GoodIndex();
  for (const Case& c : Cases()) {
    if (!c.writerMeetsIt) continue;
    SCOPED_TRACE(c.name);
    const std::string folder = CopyIndex(good);
    Bytes bytes = ReadFile(PathOf(folder, c.file));
    c.damage(bytes);
    WriteFile(PathOf(folder, c.file), bytes);
    {
      // every old word again (each path of the tree is walked), then the new ones
      ZendexIndex index(W(folder).c_str(), W(folder).c_str());
      IndexText(index, "old", "apple apricot april banana band bandit bandage cherry chess dolphin door doorway");
      // Checked before the other changes, so the rebuild is tied to adding the old words.
      EXPECT_TRUE(index.WasRebuilt());
      // The fresh index compared with below holds only d1 and n1, so this document has to go
      // first.
      index.Remove(u"old");
      for (const Doc& d : kAfter) IndexText(index, d.id, d.text);
    }
    ExpectFoundAsInAFreshIndex(folder);
  }
}

// The counterpart of the damage cases: neither searching nor adding may report damage in an intact
// index.
TEST(DamagedIndex, AGoodIndexIsNeverTakenForADamagedOne) {
  const std::string folder = CopyIndex(GoodIndex());
  for (const char* word : kWords) Search(folder, word, SEARCHTYPE_BOTH);
  EXPECT_FALSE(std::filesystem::exists(folder + zendex::kDirtyMarkerName));
  ZendexIndex index(W(folder).c_str(), W(folder).c_str());
  // Mixes old words with a new one, so the writer both follows existing paths of the tree and
  // extends it.
  IndexText(index, "n1", "quince apple doorway bandage");
  EXPECT_FALSE(index.WasRebuilt());
}
