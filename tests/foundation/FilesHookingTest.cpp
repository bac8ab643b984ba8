// The folder watch of the foundation. A second watch on another folder serves as a
// sentinel: once it has seen its change, every earlier change has been seen too.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "kelmirshare/foundation/FilesHooking.h"
#include "tests/platform/KernelTestSupport.h"

namespace {

using kel::test::NewTempDir;
using kel::test::WriteFile;

CString HookC(const std::string& s) { return CString::FromUtf8(s); }

void Append(const std::string& path) {
  FILE* f = fopen(path.c_str(), "a");
  fputs("more", f);
  fclose(f);
}

class FilesHookingTest : public ::testing::Test {
 protected:
  // The sentinel watches names, not contents, so it reacts to the new files of Settle and needs no
  // subfolders.
  FilesHookingTest()
      : m_sentinelDir(NewTempDir("sentinel")), m_sentinel(HookC(m_sentinelDir), false, FILE_NOTIFY_CHANGE_FILE_NAME) {}
  // Returns once every change made before the call has been seen.
  void Settle() {
    // The counter gives each call a file name not used before; writing to an existing file again
    // would not change a name and the sentinel would stay silent.
    WriteFile(m_sentinelDir + "/s" + std::to_string(m_n++), "");
    // The limit of 5000 rounds of 2 ms, about ten seconds, turns a lost notification into a failed
    // expectation instead of a hang. The IsNotify that ends the loop also uses up the sentinel's
    // notification, which leaves it ready for the next call.
    for (int i = 0; i < 5000 && !m_sentinel.IsNotify(); ++i) Sleep(2);
  }

 private:
  // Must stay declared before m_sentinel: members are built in this order and the watch is opened
  // on this path.
  std::string m_sentinelDir;
  CFilesHooking m_sentinel;
  int m_n = 0;
};

TEST_F(FilesHookingTest, NotifiesOnceAfterAWriteThenNotUntilTheNextOne) {
  std::string dir = NewTempDir("docs");
  WriteFile(dir + "/doc.txt", "text");
  WriteFile(dir + "/other.txt", "text");
  CFilesHooking w(HookC(dir));
  ASSERT_TRUE(w.IsRun());
  EXPECT_FALSE(w.IsNotify());
  Append(dir + "/doc.txt");
  Settle();
  EXPECT_TRUE(w.IsNotify());
  EXPECT_FALSE(w.IsNotify());
  // No write to the watched folder lies between the two calls, so a second notification here would
  // be a leftover of the first write.
  Settle();
  EXPECT_FALSE(w.IsNotify());
  Append(dir + "/other.txt");  // any write in the folder counts
  Settle();
  EXPECT_TRUE(w.IsNotify());
}

TEST_F(FilesHookingTest, WatchesSubfoldersWhenAsked) {
  std::string dir = NewTempDir("tree");
  mkdir((dir + "/sub").c_str(), 0700);
  WriteFile(dir + "/sub/doc.txt", "text");
  CFilesHooking tree(HookC(dir), true);
  CFilesHooking flat(HookC(dir), false);
  Append(dir + "/sub/doc.txt");
  Settle();
  EXPECT_TRUE(tree.IsNotify());
  EXPECT_FALSE(flat.IsNotify());
}

TEST_F(FilesHookingTest, AssignmentMovesTheWatch) {
  std::string dir = NewTempDir("moved");
  WriteFile(dir + "/doc.txt", "text");
  CFilesHooking a(HookC(dir));
  CFilesHooking b;
  EXPECT_FALSE(b.IsRun());
  // The source is changed by the assignment: a gives up its watch and stops running, so two
  // objects do not share one handle.
  b = a;
  EXPECT_FALSE(a.IsRun());
  EXPECT_TRUE(b.IsRun());
  CFilesHooking c(std::move(b));
  EXPECT_FALSE(b.IsRun());
  Append(dir + "/doc.txt");
  Settle();
  EXPECT_FALSE(a.IsNotify());
  EXPECT_TRUE(c.IsNotify());
  c.Stop();
  EXPECT_FALSE(c.IsRun());
  EXPECT_FALSE(c.IsNotify());
}

TEST_F(FilesHookingTest, NothingToWatchIsNeverNotified) {
  CFilesHooking none;
  EXPECT_FALSE(none.IsRun());
  EXPECT_FALSE(none.IsNotify());
  EXPECT_FALSE(none.Open(CString()));
  EXPECT_FALSE(none.Open(HookC(NewTempDir("x") + "/missing")));
  EXPECT_FALSE(none.IsRun());
  none.FindNext();  // harmless
  EXPECT_FALSE(none.IsNotify());
}

TEST_F(FilesHookingTest, TheWatchIsWaitedOnWithOtherObjects) {
  kel::test::Watchdog dog("wait on watch");
  std::string dir = NewTempDir("wait");
  WriteFile(dir + "/doc.txt", "text");
  CFilesHooking w(HookC(dir));
  // Manual reset and never set, so the first slot cannot end the wait and the index returned must
  // be that of the watch.
  HANDLE process = CreateEventW(nullptr, TRUE, FALSE, nullptr);  // stands for a process handle
  HANDLE both[] = {process, w};
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  Append(dir + "/doc.txt");
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 10000), static_cast<DWORD>(WAIT_OBJECT_0 + 1));
  // The wait has not used up the notification; IsNotify still reports it afterwards.
  EXPECT_TRUE(w.IsNotify());
  CloseHandle(process);
}

}  // namespace
