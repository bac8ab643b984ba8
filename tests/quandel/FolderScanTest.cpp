// Walks over disk folders of the maintenance tasks: where a search for lost files
// starts, the search itself (size, then digest; links, FIFOs and loops), the clean-up
// of temporary files and of local copies.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "platform/time/Clock.h"
#include "kelmirshare/services/LinkedFilesCheck.h"
#include "kelmirshare/foundation/FolderList.h"
#include "quandel/tasks/MaintenanceTasks.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Runs tables of paths and facts through the plain functions, and the scanner and the clean-ups
// over real folders. A scanner takes its candidates first, then CollectFolders turns their old
// paths into start folders, and Scan walks these and calls the repair callback for a match. The
// fixture's callbacks share the read counts, the repaired ids and the cancel limit with the tests,
// which judge a scan by them.
std::string Home() { return std::getenv("HOME"); }

void Touch(const std::string& path, const std::string& text, int64_t modified = 0) {
  fs::create_directories(fs::path(path).parent_path());
  kel::test::WriteFile(path, text);
  // Zero leaves the time of writing. The time is set last because writing the file would change it
  // again.
  if (modified) {
    struct utimbuf t;
    t.actime = t.modtime = static_cast<time_t>(modified);
    utime(path.c_str(), &t);
  }
}

// Below home the root is the first folder under it, so Docs/2006/plan.doc gives Docs; a file
// directly in home gives an empty root, not home itself. The .. is resolved first:
// Docs/../Other/x/y.doc gives Other.
TEST(ScanRootTest, TheSearchStartsBelowHomeOrTheMountPointNeverAtTheRoot) {
  const std::string h = Home();
  struct Case {
    std::string path, root;
  } cases[] = {
      {h + "/Docs/2006/plan.doc", h + "/Docs"},
      {h + "/Docs/plan.doc", h + "/Docs"},
      {h + "/plan.doc", ""},
      {h + "/Docs/../Other/x/y.doc", h + "/Other"},
      {"/plan.doc", ""},
      {"/", ""},
      {"/proc/self/status", ""},
      {"/sys/kernel/x", ""},
      {"/dev/shm/x/y", ""},
      {"relative/plan.doc", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(kel::ScanRootOf(c.path), c.root) << c.path;
  // Elsewhere: a folder below the mount point, never "/" itself.
  std::string other = kel::ScanRootOf("/usr/share/doc/x/y.txt");
  EXPECT_FALSE(other.empty());
  EXPECT_NE(other, "/");
  // The mount point differs between machines, so only the form of the answer is checked: rfind at
  // position 0 tests for a prefix, and the added slash makes it end at a whole folder name.
  EXPECT_EQ(std::string("/usr/share/doc/x/y.txt").rfind(other + "/", 0), 0u) << other;
}

// A search of every local disk starts at the mount points of the disk file systems of
// the mount table: not the memory, network, image or system ones, each point once.
TEST(LocalDiskRootsTest, TheMountTablesDiskFileSystemsOnly) {
  const std::string table =
      "/dev/sda2 / ext4 rw,relatime 0 0\n"
      "proc /proc proc rw,nosuid 0 0\n"
      "sysfs /sys sysfs rw 0 0\n"
      "tmpfs /tmp tmpfs rw 0 0\n"
      "/dev/sda1 /boot/efi vfat rw 0 0\n"
      "/dev/sdb1 /media/My\\040Disk ntfs3 rw 0 0\n"
      "/dev/sda3 /home btrfs rw 0 0\n"
      "/dev/sda3 /home btrfs rw 0 0\n"
      "/dev/loop0 /snap/core/1 squashfs ro 0 0\n"
      "/dev/sr0 /media/cdrom iso9660 ro 0 0\n"
      "server:/export /mnt/share nfs4 rw 0 0\n"
      "/dev/sdc1 /dev/odd ext4 rw 0 0\n"
      "pool/data /data zfs rw 0 0\n"
      "broken line\n"
      "\n";
  // Points keep the table's order. The escape \040 becomes a space, the second /home is dropped,
  // and the zfs pool counts although its source is no /dev path; the ext4 entry on /dev/odd is
  // left out for its mount point.
  EXPECT_EQ(kel::LocalDiskRoots(table),
            (std::vector<std::string>{"/", "/boot/efi", "/media/My Disk", "/home", "/data"}));
  EXPECT_TRUE(kel::LocalDiskRoots("").empty());
}

// Works in a Docs folder directly below HOME, so that this is the start folder of every lost path
// under it. The folder is deleted with all its content before and after each test, so HOME must be
// a directory the tests may change.
class BrokenLinkScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = Home() + "/Docs";
    fs::remove_all(root);
    fs::create_directories(root);
  }
  void TearDown() override { fs::remove_all(root); }

  // The "digest" of a file is its text; each read is counted.
  BrokenLinkScanner Make() {
    // The size of reads counts different paths: with cancelAfter 1 this turns true once two files
    // have been read, and a negative value never cancels. The callbacks use the fixture itself, so
    // its fields can still be changed after Make.
    return BrokenLinkScanner([this] { return cancelAfter >= 0 && static_cast<int>(reads.size()) > cancelAfter; },
                             [this](const std::string& p) {
                               ++reads[p];
                               return CString::FromUtf8(kel::test::ReadFile(p));
                             },
                             [this](LostDocument& d) { repaired.push_back(d.articleId); });
  }
  LostDocument Lost(long id, const std::string& oldPath, const std::string& text) {
    LostDocument d;
    d.articleId = id;
    d.oldPath = CString::FromUtf8(oldPath);
    d.size = text.size();
    // The text is its own digest, as in the callback of Make, so texts of four letters agree in
    // size and differ only here.
    d.md5 = CString::FromUtf8(text);
    return d;
  }

  std::string root;
  std::map<std::string, int> reads;
  std::vector<long> repaired;
  int cancelAfter = -1;
};

TEST_F(BrokenLinkScanTest, TwinsAreBothRepairedAndAnEqualSizeAloneRepairsNothing) {
  Touch(root + "/a/b/twin.txt", "same");
  Touch(root + "/c/other.txt", "diff");
  BrokenLinkScanner s = Make();
  s.AddCandidate(Lost(1, root + "/old/one.txt", "same"));
  s.AddCandidate(Lost(2, root + "/old2/two.txt", "same"));
  s.AddCandidate(Lost(3, root + "/x.txt", "none"));
  LostDocument noDigest = Lost(4, root + "/y.txt", "diff");
  noDigest.md5 = CString();
  s.AddCandidate(noDigest);
  s.CollectFolders();
  EXPECT_EQ(s.Folders(), std::vector<std::string>{root}) << "one folder, scanned once";
  s.Scan();
  EXPECT_EQ(repaired, (std::vector<long>{1, 2}));
  EXPECT_TRUE(s.Candidates()[0].found);
  EXPECT_EQ(s.Candidates()[1].newPath, CString::FromUtf8(root + "/a/b/twin.txt"));
  EXPECT_FALSE(s.Candidates()[2].found) << "same size, other content";
  EXPECT_FALSE(s.Candidates()[3].found) << "a document without a digest";
  EXPECT_EQ(s.NotFound(), 2);
  for (const auto& r : reads) EXPECT_EQ(r.second, 1) << r.first << ": one digest per file";
}

TEST_F(BrokenLinkScanTest, LinksLoopsAndFifosAreNeverFollowedOrOpened) {
  Touch(root + "/deep/file.txt", "abcd");
  fs::create_directory_symlink(root, root + "/deep/loop");  // a loop back to the top
  fs::create_directory_symlink("/", root + "/rootlink");
  fs::create_symlink(root + "/deep/file.txt", root + "/alias.txt");
  ASSERT_EQ(mkfifo((root + "/pipe").c_str(), 0600), 0);  // opening it would block
  BrokenLinkScanner s = Make();
  s.AddCandidate(Lost(1, root + "/gone.txt", "none"));  // size 4: every 4-byte file is read
  s.AddCandidate(Lost(2, root + "/gone2.txt", ""));     // size 0, as the FIFO's
  s.CollectFolders();
  s.Scan();
  // The count is by path, so reaching the file through a link would add an entry such as
  // deep/loop/deep/file.txt.
  EXPECT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads.count(root + "/deep/file.txt"), 1u);
  EXPECT_TRUE(repaired.empty());
}

TEST_F(BrokenLinkScanTest, CancelStopsAtTheNextEntryAndAllFoundStopsTheScan) {
  for (int i = 0; i < 5; ++i) Touch(root + "/f" + std::to_string(i) + ".txt", "data");
  cancelAfter = 1;
  BrokenLinkScanner s = Make();
  // Same size as the five files but other content: none can match, so only the cancel ends this
  // scan early.
  s.AddCandidate(Lost(1, root + "/gone.txt", "none"));
  s.CollectFolders();
  s.Scan();
  EXPECT_EQ(reads.size(), 2u) << "the first entry after the cancel is not read";

  // The second scan shares these fields, so they are reset; repaired is still empty because
  // nothing matched.
  reads.clear();
  cancelAfter = -1;
  BrokenLinkScanner found = Make();
  found.AddCandidate(Lost(1, root + "/gone.txt", "data"));
  found.CollectFolders();
  found.Scan();
  EXPECT_EQ(reads.size(), 1u) << "the first match ends the scan";
  EXPECT_EQ(repaired, std::vector<long>{1});
}

TEST(TempCleanupTest, OnlyOldQelFilesGo) {
  const int64_t now = 1781524800;
  std::string dir = kel::test::NewTempDir("tmpclean");
  // Ages are in seconds before now. Exactly one day, 86400, is enough to be deleted; the prefix
  // Qel is matched with its case, so qelcase.tmp stays.
  struct Case {
    const char* name;
    int64_t age;
    bool deleted;
  } cases[] = {
      {"Qel1234.tmp", 2 * 86400, true}, {"Qel5678.tmp", 86400, true}, {"QelFresh.tmp", 3600, false},
      {"Other.tmp", 5 * 86400, false},  {"qelcase.tmp", 5 * 86400, false},
  };
  for (const Case& c : cases) Touch(dir + "/" + c.name, "x", now - c.age);
  fs::create_directory(dir + "/QelFolder");
  // Five days old, so a clean-up that took the age of the link's target would find QelLink old
  // enough to delete.
  Touch(dir + "/target.txt", "keep", now - 5 * 86400);
  fs::create_symlink(dir + "/target.txt", dir + "/QelLink");
  EXPECT_EQ(TempCleanupTask::CleanFolder(dir, now, [] { return false; }), 2);
  for (const Case& c : cases) EXPECT_EQ(!fs::exists(dir + "/" + c.name), c.deleted) << c.name;
  EXPECT_TRUE(fs::exists(dir + "/QelFolder"));
  EXPECT_TRUE(fs::is_symlink(dir + "/QelLink"));
  EXPECT_TRUE(fs::exists(dir + "/target.txt"));
}

TEST(LocalCopyTest, OnlyOldUnchangedCopiesOfSharedDocumentsQualify) {
  const double cutOff = 46000;
  // Each row changes one fact of the first. The flag 0x1 marks a local copy, and the 0x8 added in
  // 0x9 one being edited. The date must lie before the cut-off: 45990.5 does, 46000.2 does not,
  // and 0 means no date although it is smaller.
  struct Case {
    const char* what;
    LocalCopyFacts facts;
    bool old;
  } cases[] = {
      {"old shared copy", {1, false, 0x1, 45990.5}, true},
      {"not shared", {0, false, 0x1, 45990.5}, false},
      {"last changed by my role", {1, true, 0x1, 45990.5}, false},
      {"no local copy", {1, false, 0x0, 45990.5}, false},
      {"being edited", {1, false, 0x9, 45990.5}, false},
      {"the cut-off day itself", {1, false, 0x1, 46000.2}, false},
      {"no date", {1, false, 0x1, 0}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(LocalCopyCleanupTask::IsOldLocalCopy(c.facts, cutOff), c.old) << c.what;
}

TEST(LocalCopyTest, OnlyFilesInsideTheDataFolderAreDeleted) {
  std::string base = kel::test::NewTempDir("copies");
  std::string data = base + "/data";
  Touch(data + "/Slot1/a.txt", "copy");
  Touch(base + "/outside.txt", "precious");
  fs::create_symlink(base + "/outside.txt", data + "/Slot1/link.txt");
  CString folder = CString::FromUtf8(data);
  // The second path begins with the data folder's own path, so comparing text alone would accept
  // it; the link lies inside the folder but points to a file outside.
  struct Case {
    std::string file;
    bool deleted;
  } cases[] = {
      {base + "/outside.txt", false},
      {data + "/../outside.txt", false},
      {data + "/Slot1/link.txt", false},
      {data + "/Slot1/missing.txt", false},
      {data + "/Slot1/a.txt", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LocalCopyCleanupTask::DeleteLocalCopy(folder, CString::FromUtf8(c.file)), c.deleted) << c.file;
  EXPECT_EQ(kel::test::ReadFile(base + "/outside.txt"), "precious");
  EXPECT_FALSE(fs::exists(data + "/Slot1/a.txt"));
}

}  // namespace
