/*
 * Runs the file helpers on real files: replacing a file as a whole, creating files with unique
 * names, writing and copying through descriptors, and reading with a size limit. Each test works
 * in its own new folder, so a listing shows exactly what a helper left behind. Where a failure's
 * reason matters, errno is read right after the call, before another call can change it.
 */
#include "platform/paths/FileIO.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace {

// The order is whatever readdir gives, so callers compare a single name or only the count. A
// folder that cannot be opened gives an empty list.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

unsigned ModeOf(const std::string& path) {
  struct stat st{};
  // The mask drops the file type bits. A failed stat gives 0, which cannot pass for the expected
  // 0600.
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

TEST(FileIO, WriteFileReplacingLeavesTheNewFileAndNothingElse) {
  const std::string dir = kel::test::NewTempDir("fileio");
  const std::string path = dir + "/hive.reg";
  ASSERT_TRUE(kel::WriteFileReplacing(path, "first", 0600));
  EXPECT_EQ(kel::test::ReadFile(path), "first");
  EXPECT_EQ(ModeOf(path), 0600u);
  const std::string big(200000, 'x');
  ASSERT_TRUE(kel::WriteFileReplacing(path, big, 0600));
  EXPECT_EQ(kel::test::ReadFile(path), big);
  // Going from 200000 bytes to none shows that nothing of the longer content stays behind.
  ASSERT_TRUE(kel::WriteFileReplacing(path, "", 0600));
  EXPECT_EQ(kel::test::ReadFile(path), "");
  EXPECT_EQ(Entries(dir), std::vector<std::string>{"hive.reg"});

  // A folder that is not there: nothing is written, nothing is left.
  EXPECT_FALSE(kel::WriteFileReplacing(dir + "/missing/x", "x", 0600));
  EXPECT_FALSE(kel::WriteFileReplacing("", "x", 0600));
  // A folder in the way: the folder stays, no temporary file is left.
  ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0700), 0);
  EXPECT_FALSE(kel::WriteFileReplacing(dir + "/sub", "x", 0600));
  // The two are "hive.reg" and "sub".
  EXPECT_EQ(Entries(dir).size(), 2u);
}

TEST(FileIO, UniqueFilesAreNewAndCopiesWhole) {
  const std::string dir = kel::test::NewTempDir("fileio");
  std::string a, b;
  int fa = kel::CreateUniqueFile(dir, "pre-", ".tmp", 0600, &a);
  int fb = kel::CreateUniqueFile(dir, "pre-", ".tmp", 0600, &b);
  ASSERT_GE(fa, 0);
  ASSERT_GE(fb, 0);
  EXPECT_NE(a, b);
  // Searching backwards from position 0 can only match at the start, so this is a prefix test.
  EXPECT_EQ(a.rfind(dir + "/pre-", 0), 0u);
  EXPECT_EQ(a.substr(a.size() - 4), ".tmp");
  EXPECT_EQ(ModeOf(a), 0600u);

  const std::string text(100000, 'k');
  ASSERT_TRUE(kel::WriteAll(fa, text.data(), text.size()));
  close(fa);
  // Opened anew because the offset of fa stood at the end after writing; a copy has to start at
  // the first byte.
  int in = open(a.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(in, 0);
  ASSERT_TRUE(kel::CopyAll(in, fb));
  close(in);
  close(fb);
  EXPECT_EQ(kel::test::ReadFile(b), text);

  std::string none;
  EXPECT_EQ(kel::CreateUniqueFile(dir + "/missing", "p", "", 0600, &none), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(kel::WriteAll(-1, "x", 1));
  EXPECT_EQ(errno, EBADF);
}

TEST(FileIO, WholeFilesAreReadUpToTheLimit) {
  const std::string dir = kel::test::NewTempDir("fileio");
  const std::string text(70000, 'r');  // more than one read
  kel::test::WriteFile(dir + "/a", text);
  // Old content must be replaced, not added to.
  std::string bytes = "old";
  ASSERT_TRUE(kel::ReadWholeFile(dir + "/a", &bytes));
  EXPECT_EQ(bytes, text);
  // The limit is inclusive: exactly 70000 bytes pass, while a limit of 69999 fails with EFBIG
  // below.
  ASSERT_TRUE(kel::ReadWholeFile(dir + "/a", &bytes, text.size()));
  EXPECT_EQ(bytes, text);
  struct Case {
    std::string path;
    size_t max;
    int error;
  } cases[] = {
      {dir + "/a", text.size() - 1, EFBIG},
      {dir + "/missing", SIZE_MAX, ENOENT},
      {dir, SIZE_MAX, EISDIR},
      {"", SIZE_MAX, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_FALSE(kel::ReadWholeFile(c.path, &bytes, c.max));
    EXPECT_EQ(errno, c.error);
  }
}

}  // namespace
