// Folder change notifications. The watcher thread reports events in the order they
// happened, so after a change in a second "sentinel" folder has been seen, every
// earlier change has been seen too: negative checks need no waiting on time.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "platform/fswatch/FolderWatch.h"
#include "platform/text/Codec.h"
#include "tests/platform/KernelTestSupport.h"

namespace {

using kel::test::NewTempDir;
using kel::test::WriteFile;

// Returns INVALID_HANDLE_VALUE on failure, with the reason in GetLastError. A good handle is
// closed with FindCloseChangeNotification, not CloseHandle.
HANDLE Watch(const std::string& dir, bool subtree, DWORD filter) {
  return FindFirstChangeNotificationW(kel::Utf8ToUtf16(dir).c_str(), subtree, filter);
}

// A zero timeout only polls. Looking does not clear the signal; that takes
// FindNextChangeNotification.
bool Signalled(HANDLE h) { return WaitForSingleObject(h, 0) == WAIT_OBJECT_0; }

// Owns a folder and a watch on it that exist only to be triggered. A test makes its change, calls
// Settle, and then reads its own handles without waiting.
class Sentinel {
 public:
  Sentinel() : m_dir(NewTempDir("sentinel")), m_h(Watch(m_dir, false, FILE_NOTIFY_CHANGE_FILE_NAME)) {}
  ~Sentinel() { FindCloseChangeNotification(m_h); }
  // Returns once every change made before the call has been seen.
  void Settle() {
    // A new name each time, s0, s1 and so on, because only a created file counts as a file name
    // change; rewriting an old one would not signal.
    WriteFile(m_dir + "/s" + std::to_string(m_n++), "");
    // The ten seconds only bound a hang. A failed ASSERT leaves Settle alone, so the calling test
    // goes on after it.
    ASSERT_EQ(WaitForSingleObject(m_h, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    // Re-armed for the next call, which would otherwise return at once on the old signal.
    FindNextChangeNotification(m_h);
  }

 private:
  // Must stay before m_h, since members are initialised in this order and the watch is opened on
  // this folder.
  std::string m_dir;
  HANDLE m_h;
  int m_n = 0;
};

struct FilterCase {
  const char* label;
  DWORD filter;
  // Receives the watched folder's path and makes one change in or below it.
  std::function<void(const std::string&)> change;
  bool seen;
};

void Append(const std::string& path) {
  FILE* f = fopen(path.c_str(), "a");
  fputs("more", f);
  fclose(f);
}

// The filters are told apart by near misses: a new empty file is a name change but no write, a new
// folder is not a file name, and a changed mode is not a changed size.
TEST(FolderWatch, EachFilterSeesItsKindOfChange) {
  const FilterCase cases[] = {
      {"write / last write", FILE_NOTIFY_CHANGE_LAST_WRITE, [](auto& d) { Append(d + "/a.txt"); }, true},
      {"new empty file / last write", FILE_NOTIFY_CHANGE_LAST_WRITE, [](auto& d) { WriteFile(d + "/b.txt", ""); },
       false},
      {"new file / file name", FILE_NOTIFY_CHANGE_FILE_NAME, [](auto& d) { WriteFile(d + "/b.txt", ""); }, true},
      {"new folder / file name", FILE_NOTIFY_CHANGE_FILE_NAME, [](auto& d) { mkdir((d + "/n").c_str(), 0700); },
       false},
      {"new folder / dir name", FILE_NOTIFY_CHANGE_DIR_NAME, [](auto& d) { mkdir((d + "/n").c_str(), 0700); }, true},
      {"rename / file name", FILE_NOTIFY_CHANGE_FILE_NAME,
       [](auto& d) { rename((d + "/a.txt").c_str(), (d + "/c.txt").c_str()); }, true},
      {"delete / file name", FILE_NOTIFY_CHANGE_FILE_NAME, [](auto& d) { unlink((d + "/a.txt").c_str()); }, true},
      {"mode / attributes", FILE_NOTIFY_CHANGE_ATTRIBUTES, [](auto& d) { chmod((d + "/a.txt").c_str(), 0640); }, true},
      {"mode / size", FILE_NOTIFY_CHANGE_SIZE, [](auto& d) { chmod((d + "/a.txt").c_str(), 0640); }, false},
      {"write in subfolder / not subtree", FILE_NOTIFY_CHANGE_LAST_WRITE, [](auto& d) { Append(d + "/sub/x"); },
       false},
  };
  Sentinel sentinel;
  for (const FilterCase& c : cases) {
    std::string dir = NewTempDir("watch");
    // The files are in place before the watch opens, so making them cannot signal it and only the
    // change under test counts.
    WriteFile(dir + "/a.txt", "text");
    mkdir((dir + "/sub").c_str(), 0700);
    WriteFile(dir + "/sub/x", "text");
    HANDLE h = Watch(dir, false, c.filter);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << c.label;
    c.change(dir);
    // Needed most for the cases that expect no signal: without it, a late event would look like
    // none.
    sentinel.Settle();
    EXPECT_EQ(Signalled(h), c.seen) << c.label;
    EXPECT_TRUE(FindCloseChangeNotification(h));
  }
}

TEST(FolderWatch, SignalStaysUntilRearmedAndSubtreeFollowsNewFolders) {
  Sentinel sentinel;
  std::string dir = NewTempDir("tree");
  mkdir((dir + "/sub").c_str(), 0700);
  WriteFile(dir + "/sub/x", "text");
  // Two watches on the same folder that differ only in the subtree flag, so a change in "sub" must
  // reach one and not the other.
  HANDLE tree = Watch(dir, true, FILE_NOTIFY_CHANGE_LAST_WRITE);
  HANDLE flat = Watch(dir, false, FILE_NOTIFY_CHANGE_LAST_WRITE);
  ASSERT_NE(tree, INVALID_HANDLE_VALUE);

  Append(dir + "/sub/x");
  sentinel.Settle();
  EXPECT_TRUE(Signalled(tree));
  EXPECT_TRUE(Signalled(tree));  // waiting does not re-arm
  EXPECT_FALSE(Signalled(flat));
  EXPECT_TRUE(FindNextChangeNotification(tree));
  sentinel.Settle();
  // Re-arming must not report the old change again; only a new one may signal.
  EXPECT_FALSE(Signalled(tree));

  mkdir((dir + "/later").c_str(), 0700);
  // Lets the watcher take in the new folder before a file is written there.
  sentinel.Settle();
  // The file needs content, since a new empty file is no last write.
  WriteFile(dir + "/later/y", "new text");
  sentinel.Settle();
  EXPECT_TRUE(Signalled(tree));
  EXPECT_FALSE(Signalled(flat));
  FindCloseChangeNotification(tree);
  FindCloseChangeNotification(flat);
}

TEST(FolderWatch, WatchesOnOneFolderKeepTheirOwnFilters) {
  Sentinel sentinel;
  std::string dir = NewTempDir("shared");
  WriteFile(dir + "/a.txt", "text");
  HANDLE names = Watch(dir, false, FILE_NOTIFY_CHANGE_FILE_NAME);
  HANDLE attrs = Watch(dir, false, FILE_NOTIFY_CHANGE_ATTRIBUTES);
  chmod((dir + "/a.txt").c_str(), 0640);
  sentinel.Settle();
  // The mode change must reach only the watch that asked for attributes, though both are on one
  // folder.
  EXPECT_FALSE(Signalled(names));
  EXPECT_TRUE(Signalled(attrs));
  // Closing one watch must not end the watching of the folder for the other.
  EXPECT_TRUE(FindCloseChangeNotification(attrs));
  WriteFile(dir + "/b.txt", "");  // the remaining watch still sees its changes
  sentinel.Settle();
  EXPECT_TRUE(Signalled(names));
  FindCloseChangeNotification(names);
}

TEST(FolderWatch, RefusesWhatCannotBeWatched) {
  std::string dir = NewTempDir("bad");
  WriteFile(dir + "/file", "");
  struct Case {
    std::string path;
    DWORD filter;
    DWORD error;
  };
  const Case cases[] = {
      {dir + "/missing", FILE_NOTIFY_CHANGE_LAST_WRITE, ERROR_FILE_NOT_FOUND},
      {dir + "/file", FILE_NOTIFY_CHANGE_LAST_WRITE, ERROR_DIRECTORY},
      {dir, 0, ERROR_INVALID_PARAMETER},
      {dir, 0x80000000u, ERROR_INVALID_PARAMETER},
      {"", FILE_NOTIFY_CHANGE_LAST_WRITE, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Watch(c.path, false, c.filter), INVALID_HANDLE_VALUE) << c.path;
    // The reasons differ: a missing folder, a file where a folder is needed, and an unusable
    // argument. An empty path counts as the last, not as a missing folder.
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
  // A valid handle of another kind must be refused too, and the refused close leaves it open, so
  // CloseHandle still has to release it.
  HANDLE e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  EXPECT_FALSE(FindNextChangeNotification(e));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(FindCloseChangeNotification(e));
  CloseHandle(e);
}

}  // namespace
