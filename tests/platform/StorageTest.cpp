// Compound files: the reader on hand-made fixtures (512- and 4096-byte sectors, DIFAT,
// mini stream, scattered chains), files we write read back by us and by an independent
// reader (olefile), the directory trees we write, hostile input, and the IStorage /
// IStream semantics the system relies on.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <sstream>

#include "platform/storage/CompoundReader.h"
#include "platform/storage/CompoundWriter.h"
#include "platform/storage/Storage.h"
#include "platform/text/Codec.h"
#include "tests/support/TestSupport.h"

namespace {

using kel::cfb::Node;
using kel::cfb::Reader;

// Repeatable test data: byte i is (i * 31 + seed) mod 256, so seed 1 gives 1, 32, 63 and so on.
// Streams written with different small seeds differ at every position, which shows when a reader
// returns another stream's bytes.
std::vector<uint8_t> Pattern(int seed, size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * 31 + static_cast<size_t>(seed)) & 0xFF);
  return v;
}

std::vector<uint8_t> Bytes(std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The common reflected CRC-32, worked bit by bit without a table. 0u - (crc & 1u) is all ones when
// the low bit is set and zero otherwise, so the polynomial is applied without a branch. Empty data
// gives 0. The values must agree with those the Python script prints, or the listings cannot
// match.
uint32_t Crc32(const std::vector<uint8_t>& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t b : data) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// tests/fixtures/storage.
std::string FixtureDir() { return kel::test::FixturesFolder("storage"); }

std::string Utf8(const std::u16string& s) { return kel::Utf16ToUtf8(s); }

// The tree as oledump.py prints it: sorted lines "storage\tpath" and
// "stream\tpath\tsize\tcrc32".
std::string Listing(const Reader& r) {
  std::vector<std::string> lines;
  // A std::function rather than auto, because the lambda calls itself to go down into storages.
  // The prefix grows by one name and a slash per level, so the entries of B inside A are listed as
  // A/B/name.
  std::function<void(uint32_t, const std::string&)> walk = [&](uint32_t id, const std::string& prefix) {
    for (uint32_t c : r.Children(id)) {
      const auto& e = r.GetEntry(c);
      const std::string path = prefix + Utf8(e.name);
      if (e.type == kel::cfb::EntryType::Storage) {
        lines.push_back("storage\t" + path);
        walk(c, path + "/");
      } else {
        std::vector<uint8_t> data;
        // A failed read marks the test as failed with the path, yet the walk goes on, so the
        // listing still shows the other entries.
        EXPECT_EQ(r.ReadStream(c, data), S_OK) << path;
        char crc[16];
        std::snprintf(crc, sizeof crc, "%08x", Crc32(data));
        lines.push_back("stream\t" + path + "\t" + std::to_string(data.size()) + "\t" + crc);
      }
    }
  };
  walk(Reader::RootId(), "");
  // Sorting makes the text independent of the order in which either reader walks the tree, so two
  // listings can be compared as plain strings.
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// olefile's listing of a file; false (and a reason) when olefile cannot be run here.
bool OlefileListing(const std::string& path, std::string& out, std::string& why) {
  if (access("/usr/bin/python3", X_OK) != 0) {
    why = "no /usr/bin/python3";
    return false;
  }
  const std::string script = FixtureDir() + "/oledump.py";
  // Error output is merged into out, so a Python traceback appears in the failure message. The
  // single quotes keep paths with blanks whole.
  int rc = kel::test::RunCommand(kel::test::SystemPython() + " '" + script + "' '" + path + "' 2>&1", &out);
  // Exit code 3 is the script's way of saying that olefile is missing, which leads to a skip. Any
  // other nonzero code fails the test but still returns true, so a broken script or an unreadable
  // file is not mistaken for a missing tool.
  if (rc == 3) {
    why = "python3-olefile is not installed";
    return false;
  }
  EXPECT_EQ(rc, 0) << out;
  return true;
}

std::shared_ptr<Node> Storage(const std::u16string& name, std::vector<std::shared_ptr<Node>> children = {}) {
  auto n = std::make_shared<Node>();
  n->name = name;
  n->storage = true;
  n->children = std::move(children);
  return n;
}
std::shared_ptr<Node> Stream(const std::u16string& name, std::vector<uint8_t> data) {
  auto n = std::make_shared<Node>();
  n->name = name;
  n->data = std::move(data);
  return n;
}

// A tree with streams of the sizes around every boundary of the format.
Node SampleTree() {
  Node root;
  root.storage = true;
  int seed = 10;
  // 64 bytes is the size of a mini sector and 4096 the size from which a stream leaves the mini
  // stream for ordinary sectors, so sizes just below, at and above both are covered, plus an empty
  // stream. The seed goes up with each stream: S0 gets 10 and S10000 gets 18, so no two share a
  // pattern.
  for (size_t size : {0, 1, 63, 64, 65, 4095, 4096, 4097, 10000})
    root.children.push_back(Stream(u"S" + kel::Utf8ToUtf16(std::to_string(size)), Pattern(seed++, size)));
  std::vector<std::shared_ptr<Node>> many;
  // 23 siblings, Item0 to Item22, give the directory tree several levels and spread its entries
  // over several sectors.
  for (int i = 0; i < 23; ++i) many.push_back(Stream(u"Item" + kel::Utf8ToUtf16(std::to_string(i)), Pattern(i, 100)));
  root.children.push_back(Storage(u"Many", many));
  // Two nested storages and a name outside ASCII check both path building and the UTF-16 names;
  // the test below looks for this name as UTF-8 bytes.
  root.children.push_back(Storage(u"A", {Storage(u"B", {Stream(u"Deep \u00e9\u4e2d", Bytes("deep"))})}));
  return root;
}

std::string WriteBytes(const std::vector<uint8_t>& bytes, const std::string& name) {
  const std::string path = kel::test::NewTempDir("cfb") + "/" + name;
  kel::test::WriteFile(path, std::string(bytes.begin(), bytes.end()));
  return path;
}

// ---------------------------------------------------------------------------------

struct FixtureCase {
  const char* file;
  uint32_t sectorSize;
};

class CompoundReaderFixture : public ::testing::TestWithParam<FixtureCase> {};

// Runs the same checks on a reader over the file and one over its bytes in memory, so both sources
// must behave alike. Big and Leaf, at 9000 and 4100 bytes, lie in ordinary sectors; Small and
// Inner, at 26 and 300 bytes, lie in the mini stream.
TEST_P(CompoundReaderFixture, ReadsTreeAndStreamsFromFileAndMemory) {
  const std::string dir = FixtureDir();
  ASSERT_FALSE(dir.empty()) << "tests/fixtures/storage not found";
  const std::string path = dir + "/" + GetParam().file;
  Reader fromFile, fromMemory;
  ASSERT_EQ(fromFile.OpenFile(path), S_OK);
  const std::string bytes = kel::test::ReadFile(path);
  ASSERT_EQ(fromMemory.OpenMemory(bytes.data(), bytes.size()), S_OK);

  for (const Reader* r : {&fromFile, &fromMemory}) {
    EXPECT_EQ(r->SectorSize(), GetParam().sectorSize);
    // The tree's order is the format's name order, whatever the tree's shape.
    std::vector<std::string> names;
    for (uint32_t c : r->Children(Reader::RootId())) names.push_back(Utf8(r->GetEntry(c).name));
    // The format orders names by length first and then by upper-cased characters: Big has 3, Empty
    // and Small have 5, Folder has 6. Plain alphabetical order would put Folder before Small.
    EXPECT_EQ(names, (std::vector<std::string>{"Big", "Empty", "Small", "Folder"}));

    std::vector<uint8_t> data;
    EXPECT_EQ(r->ReadStream(r->FindPath(u"Big"), data), S_OK);
    EXPECT_EQ(data, Pattern(1, 9000));
    EXPECT_EQ(r->ReadStream(r->FindPath(u"Small"), data), S_OK);
    EXPECT_EQ(data, Bytes("Hello from the mini stream"));
    EXPECT_EQ(r->ReadStream(r->FindPath(u"folder/INNER"), data), S_OK);  // names ignore case
    EXPECT_EQ(data, Pattern(2, 300));
    EXPECT_EQ(r->ReadStream(r->FindPath(u"Folder/Sub/Leaf"), data), S_OK);
    EXPECT_EQ(data, Pattern(3, 4100));
    EXPECT_EQ(r->ReadStream(r->FindPath(u"Empty"), data), S_OK);
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(r->FindPath(u"Folder/Missing"), Reader::kNone);

    const auto& folder = r->GetEntry(r->FindPath(u"Folder"));
    EXPECT_EQ(folder.type, kel::cfb::EntryType::Storage);
    EXPECT_EQ(folder.clsid.Data1, 0x01234567u);
    EXPECT_EQ(folder.clsid.Data3, 0xCDEF);
    EXPECT_EQ(folder.stateBits, 0x11u);

    // Reads at any offset cross mini sectors and sectors alike.
    const uint32_t big = r->FindPath(u"Big");
    uint8_t part[700];
    size_t done = 0;
    // Only 9000 - 8500 = 500 bytes are left for the 700 asked for. A short read at the end still
    // returns S_OK, so callers must go by the count in done.
    EXPECT_EQ(r->ReadAt(big, 8500, part, sizeof part, &done), S_OK);
    EXPECT_EQ(done, 500u);
    EXPECT_TRUE(std::equal(part, part + 500, Pattern(1, 9000).begin() + 8500));
    // Small holds 26 bytes, so reading from offset 20 gives the last six.
    EXPECT_EQ(r->ReadAt(r->FindPath(u"Small"), 20, part, sizeof part, &done), S_OK);
    EXPECT_EQ(std::string(part, part + done), "stream");
  }
}

TEST_P(CompoundReaderFixture, OpensThroughIStorage) {
  const std::string path = FixtureDir() + "/" + GetParam().file;
  IStoragePtr root;
  ASSERT_EQ(StgOpenStorage(kel::Utf8ToUtf16(path).c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                           &root),
            S_OK);
  IStoragePtr folder, sub;
  ASSERT_EQ(root->OpenStorage(u"Folder", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &folder), S_OK);
  ASSERT_EQ(folder->OpenStorage(u"Sub", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &sub), S_OK);
  IStreamPtr leaf;
  // Lookup ignores case, but Stat below must give the name as stored, Leaf, and not the spelling
  // used to open it.
  ASSERT_EQ(sub->OpenStream(u"LEAF", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &leaf), S_OK);
  std::vector<uint8_t> data(5000);
  ULONG read = 0;
  EXPECT_EQ(leaf->Read(data.data(), 5000, &read), S_OK);
  // Read was asked for 5000 bytes and succeeds with the 4100 there are, so the buffer is cut to
  // the reported count before comparing.
  data.resize(read);
  EXPECT_EQ(data, Pattern(3, 4100));
  STATSTG st;
  ASSERT_EQ(leaf->Stat(&st, STATFLAG_DEFAULT), S_OK);
  EXPECT_EQ(std::u16string(st.pwcsName), u"Leaf");
  EXPECT_EQ(st.cbSize.QuadPart, 4100u);
  EXPECT_EQ(st.type, static_cast<DWORD>(STGTY_STREAM));
  // With STATFLAG_DEFAULT, Stat allocates the name and the caller owns it, so it is freed here.
  CoTaskMemFree(st.pwcsName);
  // Starts at 1 so that the check for 0 proves that a refused Write sets the count itself.
  ULONG written = 1;
  EXPECT_EQ(leaf->Write("x", 1, &written), STG_E_ACCESSDENIED);
  EXPECT_EQ(written, 0u);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CompoundReaderFixture,
                         ::testing::Values(FixtureCase{"v3_512.cfb", 512}, FixtureCase{"v4_4096.cfb", 4096}),
                         [](const auto& info) { return "Sectors" + std::to_string(info.param.sectorSize); });

// ---------------------------------------------------------------------------------

TEST(CompoundStorage, CreatedFileReadsBackStreamByStream) {
  const std::string path = kel::test::NewTempDir("cfb") + "/doc.cfb";
  const std::u16string wpath = kel::Utf8ToUtf16(path);
  const DWORD create = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
  {
    // The smart pointers live in this block so that they are released before the Reader opens the
    // file. The text written after Commit reaches the disk only through that release.
    IStoragePtr root;
    ASSERT_EQ(StgCreateDocfile(wpath.c_str(), create, 0, &root), S_OK);
    IStreamPtr a, b;
    ASSERT_EQ(root->CreateStream(u"Alpha", create, 0, 0, &a), S_OK);
    ASSERT_EQ(a->Write("first part,", 11, nullptr), S_OK);
    IStoragePtr sub;
    ASSERT_EQ(root->CreateStorage(u"Sub", create, 0, 0, &sub), S_OK);
    ASSERT_EQ(sub->CreateStream(u"Beta", create, 0, 0, &b), S_OK);
    const auto big = Pattern(7, 20000);
    ASSERT_EQ(b->Write(big.data(), static_cast<ULONG>(big.size()), nullptr), S_OK);
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    // Written after the commit: saved when the last object of the file goes.
    ASSERT_EQ(a->Write(" second part", 12, nullptr), S_OK);
  }
  Reader r;
  ASSERT_EQ(r.OpenFile(path), S_OK);
  std::vector<uint8_t> data;
  ASSERT_EQ(r.ReadStream(r.FindPath(u"Alpha"), data), S_OK);
  EXPECT_EQ(data, Bytes("first part, second part"));
  ASSERT_EQ(r.ReadStream(r.FindPath(u"Sub/Beta"), data), S_OK);
  EXPECT_EQ(data, Pattern(7, 20000));
}

// One file layout to write: version 3 uses 512-byte sectors and version 4 uses 4096-byte ones.
// With difat set, a large stream is added to the sample tree; label becomes the test's name
// suffix.
struct WrittenCase {
  const char* name;
  unsigned version;
  bool difat;
  const char* label;
};

class WrittenFile : public ::testing::TestWithParam<WrittenCase> {};

// What we write, an independent reader lists and reads exactly as we do.
TEST_P(WrittenFile, ListsAndReadsTheSameWithOlefile) {
  Node root = SampleTree();
  // 7,500,000 bytes take 14,649 sectors of 512. A FAT sector maps 128 of them, so at least 115 FAT
  // sectors are needed, while the header has room for the numbers of only 109. The rest must go
  // into a DIFAT sector.
  if (GetParam().difat)  // more than 109 FAT sectors
    root.children.push_back(Stream(u"Huge", Pattern(5, 7500000)));
  std::vector<uint8_t> bytes;
  ASSERT_EQ(kel::cfb::Serialize(root, GetParam().version, bytes), S_OK);
  if (GetParam().difat) {
    // Proves that the file really has a DIFAT sector; a smaller stream would let the case pass
    // without testing that path.
    EXPECT_GT(kel::cfb::Get32(bytes.data() + kel::cfb::hdr::kNumDifat), 0u);
  }
  const std::string path = WriteBytes(bytes, GetParam().name);

  Reader r;
  ASSERT_EQ(r.OpenFile(path), S_OK);
  const std::string ours = Listing(r);
  // These two checks come before the possible skip, so our own reader is still tested on our own
  // files where olefile cannot be run.
  EXPECT_NE(ours.find("stream\tA/B/Deep \xc3\xa9\xe4\xb8\xad\t4\t"), std::string::npos) << ours;
  EXPECT_NE(ours.find("stream\tMany/Item22\t100\t"), std::string::npos) << ours;

  std::string theirs, why;
  if (!OlefileListing(path, theirs, why)) GTEST_SKIP() << why;
  EXPECT_EQ(theirs, ours);
}

INSTANTIATE_TEST_SUITE_P(Layouts, WrittenFile,
                         ::testing::Values(WrittenCase{"v3.cfb", 3, false, "Sectors512"},
                                           WrittenCase{"v4.cfb", 4, false, "Sectors4096"},
                                           WrittenCase{"difat.cfb", 3, true, "WithDifat"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(CompoundStorage, FileFromIStorageReadsWithOlefile) {
  const std::string path = kel::test::NewTempDir("cfb") + "/report.cfb";
  const DWORD create = STGM_CREATE | STGM_WRITE | STGM_SHARE_EXCLUSIVE;
  {
    IStoragePtr root;
    ASSERT_EQ(StgCreateDocfile(kel::Utf8ToUtf16(path).c_str(), create, 0, &root), S_OK);
    // Each stream is released at the end of its pass, and Commit is not called: releasing the
    // storage at the end of the block has to write the file. QelDescr holds its name plus " text",
    // 8 + 5 = 13 bytes, which is the size looked for at the end.
    for (const char16_t* name : {u"QelDescr", u"Item1", u"Item2"}) {
      IStreamPtr s;
      ASSERT_EQ(root->CreateStream(name, create, 0, 0, &s), S_OK);
      const std::string text = kel::Utf16ToUtf8(name) + " text";
      ASSERT_EQ(s->Write(text.data(), static_cast<ULONG>(text.size()), nullptr), S_OK);
    }
  }
  std::string theirs, why;
  if (!OlefileListing(path, theirs, why)) GTEST_SKIP() << why;
  Reader r;
  ASSERT_EQ(r.OpenFile(path), S_OK);
  EXPECT_EQ(theirs, Listing(r));
  EXPECT_NE(theirs.find("stream\tQelDescr\t13\t"), std::string::npos) << theirs;
}

// ---------------------------------------------------------------------------------
// The directory we write: in-order by the format's name order, and a red-black tree.

struct RawEntry {
  // A directory entry as it stands on disk. In color 0 is red and 1 is black; left and right link
  // siblings within one storage, and child is the top of a storage's own tree. The links are entry
  // indexes, with kNoStream for none.
  std::u16string name;
  uint8_t type, color;
  uint32_t left, right, child;
};

// Decodes the directory straight from the bytes, without Reader, so that a mistake shared by
// writer and reader cannot hide. It looks up FAT sectors in the header's own list only, which is
// enough for the small files used here, and expects a well-formed chain. Unused entries are kept,
// so an entry's position in the result is its id.
std::vector<RawEntry> RawDirectory(const std::vector<uint8_t>& f) {
  using namespace kel::cfb;
  const uint32_t ss = 1u << Get16(f.data() + hdr::kSectorShift);
  // The header fills the first sector's space, so sector n starts at (n + 1) * ss; with 512-byte
  // sectors, sector 0 is at byte 512.
  auto sector = [&](uint32_t n) { return f.data() + (uint64_t{n} + 1) * ss; };
  auto fatNext = [&](uint32_t s) {
    // Each FAT sector holds ss / 4 links of 4 bytes. With 512-byte sectors that is 128, so the
    // link for sector 130 is entry 2 of the second FAT sector.
    const uint32_t fatSector = Get32(f.data() + hdr::kDifat + 4 * (s / (ss / 4)));
    return Get32(sector(fatSector) + 4 * (s % (ss / 4)));
  };
  std::vector<RawEntry> out;
  for (uint32_t s = Get32(f.data() + hdr::kFirstDirSector); s != kEndOfChain; s = fatNext(s)) {
    for (uint32_t k = 0; k < ss / kDirEntrySize; ++k) {
      const uint8_t* p = sector(s) + k * kDirEntrySize;
      RawEntry e{{}, p[dir::kType], p[dir::kColor], Get32(p + dir::kLeft), Get32(p + dir::kRight),
                 Get32(p + dir::kChild)};
      // A name has at most 31 UTF-16 units before its terminator, so the loop stops at the first
      // zero or after 31.
      for (int c = 0; c < 31 && Get16(p + 2 * c); ++c) e.name.push_back(Get16(p + 2 * c));
      out.push_back(e);
    }
  }
  return out;
}

// Checks the subtree at id; returns its black height, or -1 when it breaks a rule.
int CheckRedBlack(const std::vector<RawEntry>& d, uint32_t id, bool parentRed, std::vector<std::u16string>& order) {
  // A missing child counts as a black leaf of height 1. This also makes an empty storage valid, as
  // the test with 0 children expects.
  if (id == kel::cfb::kNoStream) return 1;
  const RawEntry& e = d[id];
  const bool red = e.color == 0;
  if (red && parentRed) return -1;
  // Going left, then this entry, then right collects the names in tree order, which the caller
  // then compares with the format's name order.
  const int l = CheckRedBlack(d, e.left, red, order);
  order.push_back(e.name);
  const int r = CheckRedBlack(d, e.right, red, order);
  // Both sides must have the same black height. A black entry with two red leaves gets 1 from
  // each, since red adds nothing, and returns 2; if one of those leaves were black, it would
  // return 2 against 1 and the tree would be refused.
  if (l < 0 || r < 0 || l != r) return -1;
  return l + (red ? 0 : 1);
}

TEST(CompoundWriter, EveryStorageTreeIsAValidRedBlackTree) {
  for (int count = 0; count <= 40; ++count) {
    Node root;
    root.storage = true;
    // Names of mixed lengths and cases so the name order matters.
    for (int i = 0; i < count; ++i) {
      // 7 and 41 share no factor, so i * 7 % 41 gives a different number for every i below 40 and
      // no two names clash; a duplicate would make Serialize fail. For example, i = 4 gives Yy28.
      std::u16string name = (i % 3 == 0 ? u"x" : i % 3 == 1 ? u"Yy" : u"zZz") + kel::Utf8ToUtf16(std::to_string(i * 7 % 41));
      root.children.push_back(Stream(name, {}));
    }
    std::vector<uint8_t> bytes;
    ASSERT_EQ(kel::cfb::Serialize(root, 3, bytes), S_OK);
    const auto d = RawDirectory(bytes);
    ASSERT_EQ(d[0].type, 5);
    std::vector<std::u16string> order;
    const uint32_t top = d[0].child;
    if (top != kel::cfb::kNoStream) {
      EXPECT_EQ(d[top].color, 1) << "the tree's root is black";
    }
    // An empty tree gives 1 and a broken one -1, so any value above 0 means that the rules hold.
    EXPECT_GT(CheckRedBlack(d, top, false, order), 0) << count << " children";
    // Shows that each child was reached exactly once, when taken together with the strictly rising
    // order checked next.
    ASSERT_EQ(order.size(), static_cast<size_t>(count));
    for (size_t i = 1; i < order.size(); ++i)
      EXPECT_LT(kel::cfb::CompareNames(order[i - 1], order[i]), 0) << count << " children";
  }
}

TEST(CompoundWriter, RefusesNamesTheFormatCannotHold) {
  // An empty name, each of the four forbidden characters, and 32 units, one more than the 31 that
  // fit beside the terminator.
  for (const std::u16string& bad : {std::u16string(u""), std::u16string(u"a/b"), std::u16string(u"a\\b"),
                                     std::u16string(u"a:b"), std::u16string(u"a!b"), std::u16string(32, u'n')}) {
    Node root;
    root.storage = true;
    root.children.push_back(Stream(bad, {}));
    std::vector<uint8_t> bytes;
    EXPECT_EQ(kel::cfb::Serialize(root, 3, bytes), STG_E_INVALIDNAME) << Utf8(bad);
  }
  Node root;
  root.storage = true;
  // Names are compared without case, so these two siblings are duplicates, and the whole write is
  // refused.
  root.children = {Stream(u"Same", {}), Stream(u"SAME", {})};
  std::vector<uint8_t> bytes;
  EXPECT_EQ(kel::cfb::Serialize(root, 3, bytes), STG_E_INVALIDNAME);
}

// ---------------------------------------------------------------------------------
// Hostile input.

struct Layout {
  // The last three fields are sector numbers, not byte offsets; At() turns them into positions in
  // bytes.
  std::vector<uint8_t> bytes;
  uint32_t fatSector, dirSector, miniFatSector;
};

// A small file of ours and where its structures lie (one FAT sector; directory and
// mini FAT contiguous).
Layout SmallFile() {
  Node root;
  root.storage = true;
  // Big takes ten ordinary sectors; Small and Inner take four and two mini sectors. With the root
  // and Folder that makes five directory entries, which spill into a second sector since one holds
  // four.
  root.children = {Stream(u"Big", Pattern(1, 5000)), Stream(u"Small", Pattern(2, 200)),
                   Storage(u"Folder", {Stream(u"Inner", Pattern(3, 70))})};
  Layout l;
  EXPECT_EQ(kel::cfb::Serialize(root, 3, l.bytes), S_OK);
  const uint8_t* h = l.bytes.data();
  l.fatSector = kel::cfb::Get32(h + kel::cfb::hdr::kDifat);
  l.dirSector = kel::cfb::Get32(h + kel::cfb::hdr::kFirstDirSector);
  l.miniFatSector = kel::cfb::Get32(h + kel::cfb::hdr::kFirstMiniFat);
  return l;
}

// Fixed to 512-byte sectors, which matches the version 3 file SmallFile writes; the + 1 steps over
// the header. The pointer goes into l.bytes, so resizing that vector makes it invalid.
uint8_t* At(Layout& l, uint32_t sector, size_t offset = 0) { return l.bytes.data() + (sector + 1) * 512 + offset; }
// Entry 4 lands at offset 512, in the sector after dirSector. That is right only because the
// directory's sectors are contiguous here.
uint8_t* DirEntry(Layout& l, uint32_t id) { return At(l, l.dirSector, id * kel::cfb::kDirEntrySize); }
uint32_t IdOf(const Reader& r, const char16_t* path) { return r.FindPath(path); }

TEST(CompoundReaderHostile, DamagedStructuresAreRefusedOrContained) {
  using namespace kel::cfb;
  Layout base = SmallFile();
  Reader good;
  // The undamaged file must open first, so that later refusals come from the damage. The ids and
  // start sectors taken from it hold for each case, because every case starts from a copy of the
  // same bytes.
  ASSERT_EQ(good.OpenMemory(base.bytes), S_OK);
  const uint32_t bigId = IdOf(good, u"Big"), smallId = IdOf(good, u"Small"), folderId = IdOf(good, u"Folder");
  const uint32_t bigStart = Get32(DirEntry(base, bigId) + dir::kStart);
  const uint32_t smallStart = Get32(DirEntry(base, smallId) + dir::kStart);

  struct Case {
    const char* what;
    std::function<void(Layout&)> damage;
    HRESULT open;               // expected from OpenMemory
    const char16_t* brokenStream;  // a stream that must fail to read (others read)
  };
  // Damage to the header, the FAT's location or the directory's structure must make OpenMemory
  // fail. Damage confined to one stream's chain, start or size must leave the file open and fail
  // only when that stream is read. Cutting Big's chain after its third sector, for instance,
  // leaves 1536 of its 5000 bytes.
  const Case cases[] = {
      {"cut short", [](Layout& l) { l.bytes.resize(100); }, STG_E_FILEALREADYEXISTS, nullptr},
      {"not a compound file", [](Layout& l) { l.bytes[0] = 'P'; }, STG_E_FILEALREADYEXISTS, nullptr},
      {"unknown version", [](Layout& l) { Put16(l.bytes.data() + hdr::kMajorVersion, 5); }, STG_E_INVALIDHEADER,
       nullptr},
      {"sector size not of its version",
       [](Layout& l) { Put16(l.bytes.data() + hdr::kSectorShift, 12); }, STG_E_INVALIDHEADER, nullptr},
      {"FAT larger than the file",
       [](Layout& l) { Put32(l.bytes.data() + hdr::kNumFatSectors, 0xFFFFFFF0); }, STG_E_DOCFILECORRUPT, nullptr},
      {"FAT sector beyond the file",
       [](Layout& l) { Put32(l.bytes.data() + hdr::kDifat, 0x00FFFFFF); }, STG_E_DOCFILECORRUPT, nullptr},
      {"directory chain loops",
       [](Layout& l) { Put32(At(l, l.fatSector, 4 * l.dirSector), l.dirSector); }, STG_E_DOCFILECORRUPT, nullptr},
      {"directory starts past the end",
       [](Layout& l) { Put32(l.bytes.data() + hdr::kFirstDirSector, 100000); }, STG_E_DOCFILECORRUPT, nullptr},
      {"entry 0 is no root", [](Layout& l) { DirEntry(l, 0)[dir::kType] = 1; }, STG_E_DOCFILECORRUPT, nullptr},
      {"child link out of range",
       [](Layout& l) { Put32(DirEntry(l, 0) + dir::kChild, 5000); }, STG_E_DOCFILECORRUPT, nullptr},
      {"sibling link back to the tree's root",
       [&](Layout& l) {
         // The root's child is the top of its sibling tree; pointing that entry's left link at
         // itself makes a cycle that a naive walk would follow forever.
         const uint32_t top = Get32(DirEntry(l, 0) + dir::kChild);
         Put32(DirEntry(l, top) + dir::kLeft, top);
       },
       STG_E_DOCFILECORRUPT, nullptr},
      {"storage's child is its own ancestor",
       [&](Layout& l) { Put32(DirEntry(l, folderId) + dir::kChild, folderId); }, STG_E_DOCFILECORRUPT, nullptr},
      {"link to an unused entry",
       [&](Layout& l) { Put32(DirEntry(l, folderId) + dir::kChild, 7); }, STG_E_DOCFILECORRUPT, nullptr},
      {"stream chain loops",
       [&](Layout& l) { Put32(At(l, l.fatSector, 4 * (bigStart + 3)), bigStart + 1); }, S_OK, u"Big"},
      {"stream chain ends early",
       [&](Layout& l) { Put32(At(l, l.fatSector, 4 * (bigStart + 2)), kEndOfChain); }, S_OK, u"Big"},
      {"stream chain runs into a free sector",
       [&](Layout& l) { Put32(At(l, l.fatSector, 4 * bigStart), kFreeSect); }, S_OK, u"Big"},
      {"stream size beyond its chain",
       [&](Layout& l) { Put32(DirEntry(l, bigId) + dir::kSize, 0x7FFFFFFF); }, S_OK, u"Big"},
      {"mini chain loops",
       [&](Layout& l) { Put32(At(l, l.miniFatSector, 4 * (smallStart + 1)), smallStart); }, S_OK, u"Small"},
      {"mini stream starts past its end",
       [&](Layout& l) { Put32(DirEntry(l, smallId) + dir::kStart, 900); }, S_OK, u"Small"},
  };
  for (const Case& c : cases) {
    Layout l = base;
    c.damage(l);
    Reader r;
    ASSERT_EQ(r.OpenMemory(l.bytes), c.open) << c.what;
    if (FAILED(c.open)) {
      EXPECT_FALSE(r.IsOpen()) << c.what;
      continue;
    }
    std::vector<uint8_t> data;
    for (const char16_t* name : {u"Big", u"Small", u"Folder/Inner"}) {
      const HRESULT hr = r.ReadStream(r.FindPath(name), data);
      // The damage must stay with its own stream: the named one fails and the other two still
      // read.
      if (c.brokenStream && std::u16string(name) == c.brokenStream) {
        EXPECT_EQ(hr, STG_E_DOCFILECORRUPT) << c.what;
        // The same vector is used for every read, so a failed read has to clear it; otherwise
        // bytes of the stream read before would remain.
        EXPECT_TRUE(data.empty()) << c.what;
      } else {
        EXPECT_EQ(hr, S_OK) << c.what << ": " << Utf8(name);
      }
    }
  }
}

TEST(CompoundReaderHostile, DifatChainThatLoopsIsRefused) {
  using namespace kel::cfb;
  Node root;
  root.storage = true;
  root.children.push_back(Stream(u"Huge", std::vector<uint8_t>(7500000, 1)));
  std::vector<uint8_t> bytes;
  ASSERT_EQ(Serialize(root, 3, bytes), S_OK);
  const uint32_t difat = Get32(bytes.data() + hdr::kFirstDifat);
  ASSERT_NE(difat, kEndOfChain);
  Reader ok;
  ASSERT_EQ(ok.OpenMemory(bytes), S_OK);
  // Claim more FAT sectors than the one DIFAT sector holds, and let it point to itself.
  const uint32_t sectors = static_cast<uint32_t>(bytes.size() / 512 - 1);
  Put32(bytes.data() + hdr::kNumFatSectors, sectors);
  // The last 4 bytes of a DIFAT sector, at offset 508, link to the next. Pointing it to itself
  // gives a chain that never ends, which the reader must notice.
  Put32(bytes.data() + (difat + 1) * 512 + 508, difat);
  Reader r;
  EXPECT_EQ(r.OpenMemory(bytes), STG_E_DOCFILECORRUPT);
}

// Random damage to the structures of a file never crashes, hangs or over-allocates:
// every open either fails or gives streams no larger than the file.
TEST(CompoundReaderHostile, RandomDamageIsContained) {
  Layout base = SmallFile();
  // Byte offset of the first of the three structures, again with one sector added for the header.
  const size_t structStart = (std::min({base.fatSector, base.dirSector, base.miniFatSector}) + 1) * 512;
  // The fixed seed gives the same damage in every run, so a failing round can be repeated.
  std::mt19937 rng(12345);
  int opened = 0;
  for (int round = 0; round < 20000; ++round) {
    std::vector<uint8_t> bytes = base.bytes;
    const int flips = 1 + static_cast<int>(rng() % 6);
    for (int k = 0; k < flips; ++k) {
      // About half of the hits fall in the 512-byte header, the rest anywhere from the first
      // structure to the end of the file. Spread evenly over the whole file, many more would land
      // in stream data, which the reader does not interpret.
      size_t pos = rng() % 2 ? rng() % 512 : structStart + rng() % (bytes.size() - structStart);
      bytes[pos] = static_cast<uint8_t>(rng() % 3 == 0 ? 0xFF : rng());
    }
    Reader r;
    if (FAILED(r.OpenMemory(bytes))) continue;
    ++opened;
    // Goes over every id, storages and unused entries included, so calls on the wrong kind of
    // entry are tried too; a failure is acceptable there.
    for (uint32_t id = 0; id < r.EntryCount(); ++id) {
      (void)r.Children(id);
      std::vector<uint8_t> data;
      if (SUCCEEDED(r.ReadStream(id, data))) {
        ASSERT_LE(data.size(), bytes.size());
      }
    }
  }
  // Guards against an empty test: if nearly every damaged file were refused at open, the checks
  // inside the loop would hardly run.
  EXPECT_GT(opened, 100);
}

// ---------------------------------------------------------------------------------
// IStorage / IStream semantics.

class StorageSemantics : public ::testing::Test {
 protected:
  // Only the path is prepared and no file is created; OpenAndCreateFailures relies on that for its
  // first check.
  void SetUp() override {
    path = kel::test::NewTempDir("stg") + "/file.cfb";
    wpath = kel::Utf8ToUtf16(path);
  }
  std::string path;
  std::u16string wpath;
  const DWORD create = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
  const DWORD readExclusive = STGM_READ | STGM_SHARE_EXCLUSIVE;
};

TEST_F(StorageSemantics, ElementRules) {
  IStoragePtr root;
  ASSERT_EQ(StgCreateDocfile(wpath.c_str(), create, 0, &root), S_OK);
  IStreamPtr s, again;
  ASSERT_EQ(root->CreateStream(u"Data", create, 0, 0, &s), S_OK);
  // Without STGM_CREATE an existing name is an error, and DATA counts as the existing Data. With
  // the flag, the same call further down fails for another reason: the stream is still open.
  EXPECT_EQ(root->CreateStream(u"DATA", STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &again),
            STG_E_FILEALREADYEXISTS);
  EXPECT_EQ(root->OpenStream(u"data", nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &again),
            STG_E_ACCESSDENIED)
      << "an element is open once at a time";
  EXPECT_EQ(root->CreateStream(u"Data", create, 0, 0, &again), STG_E_ACCESSDENIED) << "cannot replace an open stream";
  EXPECT_EQ(root->CreateStream(u"Other", STGM_CREATE | STGM_READWRITE | STGM_SHARE_DENY_NONE, 0, 0, &again),
            STG_E_INVALIDFLAG);
  EXPECT_EQ(root->CreateStream(u"a/b", create, 0, 0, &again), STG_E_INVALIDNAME);
  EXPECT_EQ(root->CreateStream(std::u16string(32, u'x').c_str(), create, 0, 0, &again), STG_E_INVALIDNAME);
  EXPECT_EQ(root->OpenStream(u"Missing", nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &again),
            STG_E_FILENOTFOUND);
  // None of the failed calls above may have left a pointer behind.
  EXPECT_FALSE(again);

  // Stream positioning: a write past the end leaves zeros between.
  LARGE_INTEGER to{};
  to.QuadPart = 4;
  // The stream is empty, so this moves past its end. Writing two bytes at position 4 makes it 6
  // bytes long, with zeros in bytes 0 to 3.
  ASSERT_EQ(s->Seek(to, STREAM_SEEK_SET, nullptr), S_OK);
  ASSERT_EQ(s->Write("xy", 2, nullptr), S_OK);
  to.QuadPart = -1;
  EXPECT_EQ(s->Seek(to, STREAM_SEEK_SET, nullptr), STG_E_INVALIDFUNCTION);
  to.QuadPart = 0;
  ULARGE_INTEGER pos{};
  ASSERT_EQ(s->Seek(to, STREAM_SEEK_SET, &pos), S_OK);
  char buf[8] = {};
  ULONG got = 0;
  ASSERT_EQ(s->Read(buf, 8, &got), S_OK);
  // The length 6 is given explicitly because the text starts with zero bytes; without it the
  // expected string would be empty.
  EXPECT_EQ(std::string(buf, got), std::string("\0\0\0\0xy", 6));
  s.Release();
  ASSERT_EQ(root->CreateStream(u"Data", create, 0, 0, &again), S_OK) << "replaced once closed";
  STATSTG st;
  // STATFLAG_NONAME leaves the name null, so there is nothing to free. Size 0 shows that the
  // replaced stream lost its six bytes.
  ASSERT_EQ(again->Stat(&st, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(st.pwcsName, nullptr);
  EXPECT_EQ(st.cbSize.QuadPart, 0u);
}

TEST_F(StorageSemantics, OpenAndCreateFailures) {
  IStoragePtr stg;
  EXPECT_EQ(StgOpenStorage(wpath.c_str(), nullptr, readExclusive, nullptr, 0, &stg), STG_E_FILENOTFOUND);
  // A file that exists but is no compound file. Opening it gives the same code as creating over it
  // without STGM_CREATE, so that code alone does not tell the two apart.
  kel::test::WriteFile(path, std::string(2000, 'x'));
  EXPECT_EQ(StgOpenStorage(wpath.c_str(), nullptr, readExclusive, nullptr, 0, &stg), STG_E_FILEALREADYEXISTS);
  EXPECT_EQ(StgCreateDocfile(wpath.c_str(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &stg), STG_E_FILEALREADYEXISTS);
  // Opening an existing file for writing is refused because of the flags, even though this file's
  // content would fail as well.
  EXPECT_EQ(StgOpenStorage(wpath.c_str(), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0, &stg),
            STG_E_INVALIDFLAG);
  // A missing folder is reported as a path not found, unlike the missing file at the start of this
  // test.
  const std::u16string noFolder = kel::Utf8ToUtf16(kel::test::Root() + "/no/such/folder/x.cfb");
  EXPECT_EQ(StgCreateDocfile(noFolder.c_str(), create, 0, &stg), STG_E_PATHNOTFOUND);
  EXPECT_FALSE(stg);
  // Creating over an existing file replaces it.
  ASSERT_EQ(StgCreateDocfile(wpath.c_str(), create, 0, &stg), S_OK);
  // The new storage was created exclusive, so it has to be released before the file can be opened
  // again; that it then opens shows that the 2000 bytes of text were replaced by a valid compound
  // file.
  stg.Release();
  ASSERT_EQ(StgOpenStorage(wpath.c_str(), nullptr, readExclusive, nullptr, 0, &stg), S_OK);
}

TEST_F(StorageSemantics, ExclusiveAccessHoldsWhileTheFileIsOpen) {
  IStoragePtr writer, other;
  ASSERT_EQ(StgCreateDocfile(wpath.c_str(), create, 0, &writer), S_OK);
  IStreamPtr s;
  ASSERT_EQ(writer->CreateStream(u"Keep", create, 0, 0, &s), S_OK);
  ASSERT_EQ(s->Write("kept", 4, nullptr), S_OK);
  ASSERT_EQ(writer->Commit(STGC_DEFAULT), S_OK);
  // The commit has already put a complete file on disk, yet neither a reader nor a second creator
  // gets in while the writer is open.
  EXPECT_EQ(StgOpenStorage(wpath.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, &other),
            STG_E_SHAREVIOLATION);
  EXPECT_EQ(StgCreateDocfile(wpath.c_str(), create, 0, &other), STG_E_SHAREVIOLATION);
  writer.Release();
  // The stream still holds the file; the file is complete once it goes too.
  EXPECT_EQ(StgOpenStorage(wpath.c_str(), nullptr, readExclusive, nullptr, 0, &other), STG_E_SHAREVIOLATION);
  s.Release();

  IStoragePtr r1, r2;
  ASSERT_EQ(StgOpenStorage(wpath.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, &r1), S_OK);
  EXPECT_EQ(StgOpenStorage(wpath.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, &r2), S_OK)
      << "readers share";
  // Exclusive access needs the file to itself, so even a read-only open fails while the two
  // sharing readers hold it.
  EXPECT_EQ(StgOpenStorage(wpath.c_str(), nullptr, readExclusive, nullptr, 0, &other), STG_E_SHAREVIOLATION);
  IStreamPtr kept;
  // An element is opened exclusive although its root was opened shared: the sharing mode of an
  // element is separate from that of the file.
  ASSERT_EQ(r1->OpenStream(u"Keep", nullptr, readExclusive, 0, &kept), S_OK);
  char buf[8];
  ULONG got = 0;
  ASSERT_EQ(kept->Read(buf, sizeof buf, &got), S_OK);
  EXPECT_EQ(std::string(buf, got), "kept");
}

}  // namespace
