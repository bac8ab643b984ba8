// The filters' temporary files: those a process left when it ended while unpacking
// go when the library next starts; those of a live process stay.
#include <gtest/gtest.h>
#include <sys/time.h>

#include <ctime>
#include <filesystem>

#include "Zendex/zddll/filters/Filters.h"
#include "platform/paths/Folders.h"
#include "tests/support/TestSupport.h"
#include "tests/zddll/ZdTestSupport.h"

using namespace zdtest;

namespace {

void Backdate(const std::string& path) {
  const time_t then = time(nullptr) - 3600;
  struct timeval tv[2] = {{then, 0}, {then, 0}};
  ASSERT_EQ(utimes(path.c_str(), tv), 0) << path;
}

}  // namespace

// Child: starts the library's work (an index object) and ends.
TEST(ChildProcess, DISABLED_OpenAnIndex) {
  const std::string folder = ChildFolder();
  if (folder.empty()) GTEST_SKIP();
  ZendexIndex index(W(folder).c_str(), W(folder).c_str());
  index.Remove(u"nothing");
}

TEST(TempFiles, StaleFilesOfAnEndedProcessGoWhenTheLibraryStarts) {
  namespace fs = std::filesystem;
  const std::string temp = kel::TempFolder();
  const std::string stale = temp + "/zdfA1b2C3", fresh = temp + "/zdfD4e5F6", other = temp + "/zdfnotours.txt";
  for (const std::string& path : {stale, fresh, other}) kel::test::WriteFile(path, "left behind");
  Backdate(stale);
  Backdate(other);
  TempFile held;  // a live process's file, however old
  ASSERT_TRUE(held.Create());
  held.Write("x", 1);
  ASSERT_TRUE(held.Finish());
  Backdate(held.Path());

  ASSERT_EQ(RunChild("ChildProcess.DISABLED_OpenAnIndex", NewIndexFolder()), 0);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(held.Path()));
  EXPECT_TRUE(fs::exists(fresh)) << "a file made a moment ago may not be locked yet";
  EXPECT_TRUE(fs::exists(other)) << "not a name of ours";
  const std::string path = held.Path();
  held.Remove();
  EXPECT_FALSE(fs::exists(path));
  fs::remove(fresh);
  fs::remove(other);
}
