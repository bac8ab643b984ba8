// The zip archive reader: walking and finding entries, extraction with folders, and
// the guards against hostile archives (escaping names, CRC errors, oversized entries).
#include <gtest/gtest.h>

#include <minizip/zip.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "kelmirshare/foundation/UnzipFile.h"
#include "tests/support/TestSupport.h"

namespace {

// One entry for MakeZip. The tests fill it with brace lists by position, so the order of the
// fields matters: {"bad.txt", data, 0, true, size, crc} is a stored, raw entry with a declared
// size and CRC.
struct UnzipItem {
  std::string name;
  std::string data;
  int method = Z_DEFLATED;
  // Raw items are stored as given and declare this size and CRC instead of the true ones.
  bool raw = false;
  uLong declaredSize = 0;
  uLong declaredCrc = 0;
};

// The usual zip CRC-32, worked out bit by bit and independently of the reader under test. Empty
// input gives 0, the inverse of the starting value.
uLong Crc32(const std::string& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : data) {
    crc ^= b;
    // The mask replaces a branch: a low bit of 1 gives 0u - 1u, all ones, which keeps the
    // polynomial, while a low bit of 0 gives 0, which drops it.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Writes the entries in the order given, which the walking tests rely on, and returns the
// archive's path. Errors are recorded with EXPECT, so the function runs on and still returns a
// path.
std::string MakeZip(const std::vector<UnzipItem>& items) {
  const std::string path = kel::test::NewTempDir("zip") + "/archive.zip";
  zipFile zf = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
  EXPECT_NE(zf, nullptr);
  for (const UnzipItem& it : items) {
    zip_fileinfo zi{};
    // Raw data reaches the archive uncompressed, so its header has to say stored (0), whatever the
    // item's method is.
    const int method = it.raw ? 0 : it.method;
    EXPECT_EQ(zipOpenNewFileInZip2(zf, it.name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, method,
                                   method ? Z_DEFAULT_COMPRESSION : 0, it.raw ? 1 : 0),
              ZIP_OK);
    // An empty item skips the write but is still opened and closed, so the archive gets an entry
    // of size zero.
    if (!it.data.empty()) {
      EXPECT_EQ(zipWriteInFileInZip(zf, it.data.data(), static_cast<unsigned>(it.data.size())), ZIP_OK);
    }
    // The raw close writes the caller's size and CRC into the archive, which is how the tests make
    // entries that lie. The normal close uses the values counted while writing.
    const int closed = it.raw ? zipCloseFileInZipRaw(zf, it.declaredSize, it.declaredCrc) : zipCloseFileInZip(zf);
    EXPECT_EQ(closed, ZIP_OK);
  }
  EXPECT_EQ(zipClose(zf, nullptr), ZIP_OK);
  return path;
}

// True for folders as well as files, which lets a test check that a target folder was never made.
bool UnzipExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(UnzipFile, WalksAndExtractsNestedFolders) {
  // 15 characters repeated 8000 times, 120000 bytes that deflate to far less, so the entry really
  // has to be inflated.
  const std::string big = Repeat("nested content ", 8000);
  // Only "a/" has a folder entry of its own. "a/b" and "stored" appear just as parts of file
  // names, so extraction has to create them.
  const std::string zip = MakeZip({{"top.txt", "top"},
                                   {"a/", ""},
                                   {"a/b/c.txt", "deep text"},
                                   {"a/b/e.bin", big},
                                   {"a/empty.dat", ""},
                                   {"stored/raw.txt", "stored bytes", 0}});
  const std::string out = kel::test::NewTempDir("out");
  CUnzipFile unzip(zip.c_str());
  std::vector<std::string> names;
  UZ_FileInfo info;
  // A null extension matches every entry, which turns the search into a plain walk over the
  // archive.
  for (bool more = unzip.FindFirstByExt(nullptr); more; more = unzip.FindNextByExt(nullptr)) {
    ASSERT_TRUE(unzip.GetCurrentFileInfo(info));
    names.push_back(info.szFileName);
    // Names come back with backslashes, and a trailing one marks a folder: "a/" is reported as
    // "a\".
    EXPECT_EQ(info.bFolder, std::string(info.szFileName) == "a\\");
    if (info.bFolder) continue;
    // The target is written Windows-style, as the callers build it.
    ASSERT_TRUE(unzip.ExtractCurrent((out + "\\" + info.szFileName).c_str())) << info.szFileName;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"top.txt", "a\\", "a\\b\\c.txt", "a\\b\\e.bin", "a\\empty.dat",
                                             "stored\\raw.txt"}));
  EXPECT_EQ(kel::test::ReadFile(out + "/top.txt"), "top");
  EXPECT_EQ(kel::test::ReadFile(out + "/a/b/c.txt"), "deep text");
  EXPECT_EQ(kel::test::ReadFile(out + "/a/b/e.bin"), big);
  EXPECT_EQ(kel::test::ReadFile(out + "/a/empty.dat"), "");
  EXPECT_EQ(kel::test::ReadFile(out + "/stored/raw.txt"), "stored bytes");
}

TEST(UnzipFile, EntryInformation) {
  const std::string zip = MakeZip({{"dir/file.TXT", "hello", 0}});
  CUnzipFile unzip(zip.c_str());
  ASSERT_TRUE(unzip.FindFirstByExt(nullptr));
  UZ_FileInfo info;
  ASSERT_TRUE(unzip.GetCurrentFileInfo(info));
  EXPECT_STREQ(info.szFileName, "dir\\file.TXT");
  EXPECT_FALSE(info.bFolder);
  EXPECT_EQ(info.dwCompressionMethod, 0u);
  EXPECT_EQ(info.dwUncompressedSize, 5u);
  // The entry is stored, so both sizes are the five bytes of "hello".
  EXPECT_EQ(info.dwCompressedSize, 5u);
  EXPECT_EQ(info.dwCRC, Crc32("hello"));
}

TEST(UnzipFile, FindsByExtensionIgnoringCase) {
  // The first entry's only dot is in its folder part, so its extension counts as "v2\readme" and
  // the search for TXT passes over it to "one.txt".
  const std::string zip = MakeZip({{"pkg.v2/readme", "r"}, {"one.txt", "1"}, {"two.dat", "2"}, {"sub/three.Txt", "3"}});
  CUnzipFile unzip(zip.c_str());
  UZ_FileInfo info;
  ASSERT_TRUE(unzip.FindFirstByExt("TXT"));
  ASSERT_TRUE(unzip.GetCurrentFileInfo(info));
  EXPECT_STREQ(info.szFileName, "one.txt");
  // The search goes on after the current entry: it skips "two.dat" and matches "Txt" in the
  // subfolder.
  ASSERT_TRUE(unzip.FindNextByExt("txt"));
  ASSERT_TRUE(unzip.GetCurrentFileInfo(info));
  EXPECT_STREQ(info.szFileName, "sub\\three.Txt");
  EXPECT_FALSE(unzip.FindNextByExt("txt"));
  // The text after the last dot anywhere in the name, folder parts included.
  ASSERT_TRUE(unzip.FindFirstByExt("v2\\readme"));
  // No entry has it: false, and the archive is left at its end (on the last entry,
  // with nothing after it).
  EXPECT_FALSE(unzip.FindFirstByExt("exe"));
  ASSERT_TRUE(unzip.GetCurrentFileInfo(info));
  EXPECT_STREQ(info.szFileName, "sub\\three.Txt");
  EXPECT_FALSE(unzip.FindNextByExt(nullptr));
}

TEST(UnzipFile, EverythingAnswersFalseWithoutAnArchive) {
  CUnzipFile none;
  UZ_FileInfo info;
  EXPECT_FALSE(none.GetCurrentFileInfo(info));
  EXPECT_FALSE(none.FindFirstByExt(nullptr));
  EXPECT_FALSE(none.FindNextByExt("txt"));
  EXPECT_FALSE(none.ExtractCurrent((kel::test::Root() + "/x").c_str()));
  EXPECT_FALSE(none.Close());
  EXPECT_FALSE(none.Open((kel::test::Root() + "/missing.zip").c_str()));
  kel::test::WriteFile(kel::test::Root() + "/not.zip", "not a zip at all");
  EXPECT_FALSE(none.Open((kel::test::Root() + "/not.zip").c_str()));

  const std::string zip = MakeZip({{"f.txt", "x"}});
  // The same object is used again after the failed opens, which must not keep it from opening a
  // valid archive.
  ASSERT_TRUE(none.Open(zip.c_str()));
  EXPECT_TRUE(none.FindFirstByExt(nullptr));
  // Close answers true only when there was an archive to close; earlier, without one, it returned
  // false. After it, searches fail as they did before the first Open.
  EXPECT_TRUE(none.Close());
  EXPECT_FALSE(none.FindFirstByExt(nullptr));
}

TEST(UnzipFile, TargetFolderProblemsFail) {
  const std::string zip = MakeZip({{"f.txt", "x"}});
  CUnzipFile unzip(zip.c_str());
  ASSERT_TRUE(unzip.FindFirstByExt(nullptr));
  // Without a separator the path has no folder part to extract into.
  EXPECT_FALSE(unzip.ExtractCurrent("no-separator.txt"));
  const std::string dir = kel::test::NewTempDir("t");
  kel::test::WriteFile(dir + "/file", "a file, not a folder");
  // "file" is a regular file, so no folder can be created beneath it.
  EXPECT_FALSE(unzip.ExtractCurrent((dir + "/file/inside/f.txt").c_str()));
  // The refused attempts leave the current entry in place, so it can still be extracted, this time
  // into a folder that has to be created first.
  EXPECT_TRUE(unzip.ExtractCurrent((dir + "/ok/f.txt").c_str()));
}

// Names that would leave the folder they are unpacked into are never extracted.
TEST(UnzipFile, RefusesEntryNamesThatEscapeTheFolder) {
  // Covers parent steps with either slash, also behind a harmless first folder, rooted names,
  // drive letters with and without a slash, and names that are or end in "..".
  const std::vector<std::string> evil = {"../evil.txt",  "a/../../evil.txt", "..\\evil.txt", "a\\..\\..\\evil.txt",
                                         "/tmp/evil.txt", "\\evil.txt",      "C:\\evil.txt", "c:evil.txt",
                                         "a/..",          ".."};
  std::vector<UnzipItem> items;
  for (const auto& n : evil) items.push_back({n, "bad"});
  const std::string zip = MakeZip(items);
  const std::string base = kel::test::NewTempDir("esc");
  // Two levels below base and not created here. A name that climbs one step would land in
  // base/inner and one that climbs two in base, which is where the checks below look; out itself
  // must stay missing.
  const std::string out = base + "/inner/target";
  CUnzipFile unzip(zip.c_str());
  size_t seen = 0;
  UZ_FileInfo info;
  for (bool more = unzip.FindFirstByExt(nullptr); more; more = unzip.FindNextByExt(nullptr), ++seen) {
    ASSERT_TRUE(unzip.GetCurrentFileInfo(info));
    EXPECT_FALSE(CUnzipFile::IsSafeEntryName(info.szFileName)) << info.szFileName;
    EXPECT_FALSE(unzip.ExtractCurrent((out + "\\" + info.szFileName).c_str())) << info.szFileName;
  }
  // Refusing an entry does not end the walk: every bad name was reached and tried.
  EXPECT_EQ(seen, evil.size());
  EXPECT_FALSE(UnzipExists(base + "/inner/evil.txt"));
  EXPECT_FALSE(UnzipExists(base + "/evil.txt"));
  EXPECT_FALSE(UnzipExists(out)) << "nothing was created for refused entries";

  // Only a whole part equal to ".." is refused. Dots inside a name, three dots, a leading dot and
  // a single "." do not lead out of the folder.
  for (const char* ok : {"a/b.txt", "a..b/c", "...", ".hidden/x", "dir\\file", "a/./b"})
    EXPECT_TRUE(CUnzipFile::IsSafeEntryName(ok)) << ok;
  EXPECT_FALSE(CUnzipFile::IsSafeEntryName(""));
}

TEST(UnzipFile, CrcMismatchFailsAndLeavesNoFile) {
  const std::string data = "the content whose checksum is wrong";
  // The CRC is off by one bit while size and data are right, so nothing but the checksum can fail
  // this entry. "good.txt" is built the same way with the true CRC, showing that raw entries as
  // such do extract.
  const std::string zip = MakeZip({{"bad.txt", data, 0, true, data.size(), Crc32(data) ^ 1},
                                   {"good.txt", data, 0, true, data.size(), Crc32(data)}});
  const std::string out = kel::test::NewTempDir("crc");
  CUnzipFile unzip(zip.c_str());
  ASSERT_TRUE(unzip.FindFirstByExt(nullptr));
  EXPECT_FALSE(unzip.ExtractCurrent((out + "/bad.txt").c_str()));
  EXPECT_FALSE(UnzipExists(out + "/bad.txt"));
  ASSERT_TRUE(unzip.FindNextByExt(nullptr));
  EXPECT_TRUE(unzip.ExtractCurrent((out + "/good.txt").c_str()));
  EXPECT_EQ(kel::test::ReadFile(out + "/good.txt"), data);
}

TEST(UnzipFile, ExtractionIsCappedPerEntryAndInTotal) {
  const std::string zeros(5000, '\0');
  const std::string chunk(800, 'c');
  const std::string zip = MakeZip({{"bomb.bin", zeros}, {"one.bin", chunk}, {"two.bin", chunk}});
  const std::string out = kel::test::NewTempDir("cap");
  CUnzipFile unzip(zip.c_str());
  // At most 1000 bytes per entry and 1500 in total. "bomb.bin" has 5000 and fails the first limit;
  // "one.bin" brings the total to 800; "two.bin" would pass alone but makes it 1600.
  unzip.SetExtractLimits(1000, 1500);
  ASSERT_TRUE(unzip.FindFirstByExt(nullptr));
  EXPECT_FALSE(unzip.ExtractCurrent((out + "/bomb.bin").c_str())) << "larger than one entry may be";
  EXPECT_FALSE(UnzipExists(out + "/bomb.bin"));
  ASSERT_TRUE(unzip.FindNextByExt(nullptr));
  // Also shows that the refused 5000 bytes were not added to the total, or this entry would be
  // past it.
  EXPECT_TRUE(unzip.ExtractCurrent((out + "/one.bin").c_str()));
  ASSERT_TRUE(unzip.FindNextByExt(nullptr));
  EXPECT_FALSE(unzip.ExtractCurrent((out + "/two.bin").c_str())) << "past the total";
  EXPECT_FALSE(UnzipExists(out + "/two.bin"));

  // Opening an archive starts a new total.
  ASSERT_TRUE(unzip.Open(zip.c_str()));
  ASSERT_TRUE(unzip.FindFirstByExt(nullptr));
  ASSERT_TRUE(unzip.FindNextByExt(nullptr));
  // Had the old total of 800 been kept, these 800 bytes would make 1600 and be refused.
  EXPECT_TRUE(unzip.ExtractCurrent((out + "/one-again.bin").c_str()));
}

// An entry whose data is larger than its declared size never writes more than the
// declared size (which is what the caps are checked against).
TEST(UnzipFile, OutputNeverExceedsTheDeclaredSize) {
  const std::string data(5000, 'z');
  // 5000 bytes are stored but 100 declared, with the CRC of just those first 100. Reading stops at
  // the declared size, the checksum then matches, and the extraction succeeds with a file of 100
  // bytes.
  const std::string zip = MakeZip({{"liar.bin", data, 0, true, 100, Crc32(data.substr(0, 100))}});
  const std::string out = kel::test::NewTempDir("liar");
  CUnzipFile unzip(zip.c_str());
  // The limit lies between the declared 100 and the stored 5000, so the entry passes on its
  // declared size.
  unzip.SetExtractLimits(1000, 1000);
  ASSERT_TRUE(unzip.FindFirstByExt(nullptr));
  EXPECT_TRUE(unzip.ExtractCurrent((out + "/liar.bin").c_str()));
  EXPECT_EQ(kel::test::ReadFile(out + "/liar.bin"), data.substr(0, 100));
}

}  // namespace
