// Kernel objects: named objects shared by processes (real child processes), waits,
// mutex ownership and abandonment, mappings, threads.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <string>
#include <vector>
#include <thread>

#include "platform/kernel/Kernel.h"
#include "platform/paths/Folders.h"
#include "platform/text/Codec.h"
#include "tests/platform/KernelTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using kel::test::ChildProcess;

std::u16string U(const std::string& s) { return kel::Utf8ToUtf16(s); }

// The process id keeps two runs of this program at the same time from meeting in the shared name
// space: Name("mutex") in process 1234 gives "kt.mutex.1234". A child has another id, so it must
// be handed the finished name and never build it itself.
std::string Name(const char* base) { return std::string("kt.") + base + "." + std::to_string(getpid()); }

// Closes a handle at the end of a scope.
struct H {
  HANDLE h;
  // Implicit, so that a Create or Open result initializes an H directly. As copying is deleted,
  // that form relies on C++17 building the object in place.
  H(HANDLE v = nullptr) : h(v) {}  // NOLINT
  ~H() {
    if (h) CloseHandle(h);
  }
  // A copy would close the same handle a second time at the end of its scope.
  H(const H&) = delete;
  H& operator=(const H&) = delete;
  // Lets an H stand in calls and HANDLE arrays. The array holds only the plain value, so the H
  // must outlive every use of it.
  operator HANDLE() const { return h; }  // NOLINT
};

// ---------------------------------------------------------------------------
// Roles run in child processes. The argument is an object name.

HANDLE OpenEv(const std::string& name) { return OpenEventW(EVENT_ALL_ACCESS, FALSE, U(name).c_str()); }

// Takes the mutex, tells the parent, waits for "go", releases.
int HoldMutexRole(const std::string& name) {
  // Opens and never creates, so the parent must have made the mutex and both events before it
  // starts this role.
  HANDLE m = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, U(name).c_str());
  if (!m || WaitForSingleObject(m, 5000) != WAIT_OBJECT_0) return 10;
  // Set only once the mutex is owned, so a parent that has seen "ready" knows that its own waits
  // time out because of this hold.
  SetEvent(OpenEv(name + ".ready"));
  // The limit lets the child end by itself, with code 11, when the parent stops before it sets
  // "go".
  if (WaitForSingleObject(OpenEv(name + ".go"), 20000) != WAIT_OBJECT_0) return 11;
  return ReleaseMutex(m) ? 0 : 12;
}
KEL_CHILD_ROLE("hold-mutex", HoldMutexRole);

// Takes the mutex, tells the parent and stays until killed.
int HoldMutexForeverRole(const std::string& name) {
  HANDLE m = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, U(name).c_str());
  if (!m || WaitForSingleObject(m, 5000) != WAIT_OBJECT_0) return 10;
  SetEvent(OpenEv(name + ".ready"));
  // Longer than the 10 seconds the parent waits for "ready", so the mutex is still held when the
  // kill comes. Code 11 shows that no kill came.
  Sleep(30000);
  return 11;
}
KEL_CHILD_ROLE("hold-mutex-forever", HoldMutexForeverRole);

// 0 when it got the mutex normally, 1 when abandoned, 2 otherwise; releases it.
int TakeMutexRole(const std::string& name) {
  HANDLE m = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, U(name).c_str());
  if (!m) return 3;
  DWORD r = WaitForSingleObject(m, 10000);
  // An abandoned wait gives ownership too, so both results need a release; without it the end of
  // this process would abandon the mutex again.
  if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) ReleaseMutex(m);
  return r == WAIT_OBJECT_0 ? 0 : r == WAIT_ABANDONED ? 1 : 2;
}
KEL_CHILD_ROLE("take-mutex", TakeMutexRole);

int SetEventsRole(const std::string& name) {
  HANDLE a = OpenEv(name + ".auto");
  HANDLE m = OpenEv(name + ".manual");
  // Both events must exist already, even for a test that waits on only one of them.
  if (!a || !m) return 10;
  return SetEvent(a) && SetEvent(m) ? 0 : 11;
}
KEL_CHILD_ROLE("set-events", SetEventsRole);

// 1 when the event existed, 2 when this created it.
int CreateEventRole(const std::string& name) {
  HANDLE e = CreateEventW(nullptr, TRUE, FALSE, U(name).c_str());
  if (!e) return 10;
  // Creation succeeds either way and only the last error tells the cases apart, so nothing may
  // come between it and the check of the handle. The handle stays open until the process ends.
  return GetLastError() == ERROR_ALREADY_EXISTS ? 1 : 2;
}
KEL_CHILD_ROLE("create-event", CreateEventRole);

int CreateEventForeverRole(const std::string& name) {
  // The handle is not kept in a variable, but it stays open as long as the process lives, and that
  // is what holds the name. It is made before "ready" is set, so the parent can count on finding
  // it.
  if (!CreateEventW(nullptr, TRUE, FALSE, U(name).c_str())) return 10;
  SetEvent(OpenEv(name + ".ready"));
  Sleep(30000);
  return 11;
}
KEL_CHILD_ROLE("create-event-forever", CreateEventForeverRole);

int MappingRole(const std::string& name) {
  HANDLE m = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, U(name).c_str());
  if (!m) return 10;
  auto* p = static_cast<char*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  if (!p) return 11;
  if (strcmp(p, "hello from the parent") != 0) return 12;
  // Offset 4096 is past the first 4 KiB, so more than the start of the mapping has to be shared.
  // The parent's 5120 bytes leave 1024 for this text.
  strcpy(p + 4096, "hello from the child");
  // Set after the text is written: the parent reads it once this event is signalled.
  return SetEvent(OpenEv(name + ".done")) ? 0 : 13;
}
KEL_CHILD_ROLE("mapping", MappingRole);

// Waits for the go file, then adds one to the counter file 20 times, each time
// under the named mutex. The argument is the folder holding both files.
int CountUnderMutexRole(const std::string& folder) {
  const std::string go = folder + "/go", counter = folder + "/counter";
  struct stat st{};
  // Polls a file, not a named event, because the object table itself is what the children must
  // meet first at the same moment. It gives up after 4000 tries and counts anyway.
  for (int i = 0; i < 4000 && stat(go.c_str(), &st) != 0; ++i) Sleep(1);
  // A fixed name without a process id, since all the children must reach the same mutex. Whichever
  // comes first makes it and the others get the existing one.
  HANDLE m = CreateMutexW(nullptr, FALSE, u"kt.count");
  if (!m) return 10;
  for (int i = 0; i < 20; ++i) {
    // An abandoned mutex counts as a failure here as well: no child should end while it owns it.
    if (WaitForSingleObject(m, 10000) != WAIT_OBJECT_0) return 11;
    // Stays 0 when there is no counter file yet, which is the case for the very first count.
    long n = 0;
    if (FILE* f = fopen(counter.c_str(), "r")) {
      // An empty file means another process was between truncating and writing, so the mutex did
      // not exclude it. From -1000 the count cannot climb back to the expected 120, so the parent
      // is sure to notice.
      if (fscanf(f, "%ld", &n) != 1) n = -1000;
      fclose(f);
    }
    if (FILE* f = fopen(counter.c_str(), "w")) {
      fprintf(f, "%ld", n + 1);
      // Closing flushes the number to the file, and this must come before the release, or the next
      // owner could read the old value and one count would be lost.
      fclose(f);
    }
    if (!ReleaseMutex(m)) return 12;
  }
  return 0;
}
KEL_CHILD_ROLE("count-under-mutex", CountUnderMutexRole);

// ---------------------------------------------------------------------------
// Named mutexes across processes.

TEST(KernelNamedMutex, OtherProcessHoldingItMakesWaitsTimeOutUntilReleased) {
  std::string name = Name("mutex");
  // Both events are made before the child starts, because the child only opens them by name.
  H ready = CreateEventW(nullptr, TRUE, FALSE, U(name + ".ready").c_str());
  H go = CreateEventW(nullptr, TRUE, FALSE, U(name + ".go").c_str());
  H m = CreateMutexW(nullptr, FALSE, U(name).c_str());
  ASSERT_TRUE(m.h);
  // Success here, not ERROR_ALREADY_EXISTS, shows that the name was new.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  ChildProcess child("hold-mutex", name);
  ASSERT_EQ(WaitForSingleObject(ready, 10000), static_cast<DWORD>(WAIT_OBJECT_0));

  H again = CreateMutexW(nullptr, TRUE, U(name).c_str());  // exists: ownership not taken
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(WaitForSingleObject(m, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  // A second handle to the same mutex is held off just like the first; this time the wait really
  // lasts a while before it gives up.
  EXPECT_EQ(WaitForSingleObject(again, 50), static_cast<DWORD>(WAIT_TIMEOUT));

  SetEvent(go);
  // WAIT_OBJECT_0 and not WAIT_ABANDONED: the child released the mutex before it ended.
  EXPECT_EQ(WaitForSingleObject(m, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_TRUE(ReleaseMutex(m));
}

TEST(KernelNamedMutex, HolderThatDiesIsReportedAbandonedThenTheMutexIsUsable) {
  std::string name = Name("abandoned");
  H ready = CreateEventW(nullptr, TRUE, FALSE, U(name + ".ready").c_str());
  H m = CreateMutexW(nullptr, FALSE, U(name).c_str());
  ChildProcess holder("hold-mutex-forever", name);
  ASSERT_EQ(WaitForSingleObject(ready, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(WaitForSingleObject(m, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  holder.Kill();
  EXPECT_EQ(WaitForSingleObject(m, 10000), static_cast<DWORD>(WAIT_ABANDONED));
  // The abandoned wait made this thread the owner, so it has to release before another process can
  // take the mutex.
  EXPECT_TRUE(ReleaseMutex(m));

  // Nothing is left poisoned: the next owner, here another process, gets it normally.
  ChildProcess taker("take-mutex", name);
  // Exit code 0 is a normal wait and 1 an abandoned one, so this shows that the abandoned state
  // was reported once and then cleared.
  EXPECT_EQ(taker.Wait(), 0);
  EXPECT_EQ(WaitForSingleObject(m, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_TRUE(ReleaseMutex(m));
}

// The label serves both as the suffix of the test's name and as part of the object's name; the
// unnamed case passes no name at all.
struct MutexCase {
  const char* label;
  bool named;
};

class KernelMutexOwnership : public ::testing::TestWithParam<MutexCase> {
 protected:
  HANDLE Make(bool owned = false) {
    std::string name = Name(GetParam().label);
    return CreateMutexW(nullptr, owned, GetParam().named ? U(name).c_str() : nullptr);
  }
};

TEST_P(KernelMutexOwnership, OwnerMayEnterAgainAndOnlyTheOwnerReleases) {
  H m = Make(true);
  // The mutex was created owned, at level one, so this wait by the same thread succeeds at once
  // and needs a release of its own.
  EXPECT_EQ(WaitForSingleObject(m, 0), static_cast<DWORD>(WAIT_OBJECT_0));  // second level
  DWORD otherResult = 0, otherError = 0;
  std::thread([&] {
    otherResult = ReleaseMutex(m);
    // The last error belongs to a thread, so it must be read in the thread whose call failed.
    otherError = GetLastError();
  }).join();
  EXPECT_FALSE(otherResult);
  EXPECT_EQ(otherError, static_cast<DWORD>(ERROR_NOT_OWNER));
  EXPECT_TRUE(ReleaseMutex(m));
  DWORD stillHeld = 0;
  // Asked from another thread, because the owner's own wait would succeed again and prove nothing.
  // One of two releases is done, so the mutex is still held.
  std::thread([&] { stillHeld = WaitForSingleObject(m, 0); }).join();
  EXPECT_EQ(stillHeld, static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_TRUE(ReleaseMutex(m));
  // Two levels were taken and two released; a third release finds no owner and is refused.
  EXPECT_FALSE(ReleaseMutex(m));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
}

TEST_P(KernelMutexOwnership, ThreadThatEndsOwningItAbandonsIt) {
  H m = Make();
  // The thread ends without a release on purpose. The join makes sure that it has ended before the
  // next wait.
  std::thread([&] { EXPECT_EQ(WaitForSingleObject(m, 0), static_cast<DWORD>(WAIT_OBJECT_0)); }).join();
  EXPECT_EQ(WaitForSingleObject(m, 5000), static_cast<DWORD>(WAIT_ABANDONED));
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_EQ(WaitForSingleObject(m, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_TRUE(ReleaseMutex(m));
}

TEST_P(KernelMutexOwnership, WaiterWakesWhenTheOwnerReleases) {
  H m = Make(true);
  H started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD result = 0;
  std::thread waiter([&] {
    // Only says that the thread runs, not that it already waits. The release may come before or
    // during the wait, and the result is the same in both orders.
    SetEvent(started);
    result = WaitForSingleObject(m, 10000);
    if (result == WAIT_OBJECT_0) ReleaseMutex(m);
  });
  WaitForSingleObject(started, 10000);
  ReleaseMutex(m);
  waiter.join();
  EXPECT_EQ(result, static_cast<DWORD>(WAIT_OBJECT_0));
}

INSTANTIATE_TEST_SUITE_P(All, KernelMutexOwnership,
                         ::testing::Values(MutexCase{"unnamed", false}, MutexCase{"named", true}),
                         [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------
// Named events across processes.

TEST(KernelNamedEvent, SetInAnotherProcessKeepsResetKinds) {
  std::string name = Name("events");
  H a = CreateEventW(nullptr, FALSE, FALSE, U(name + ".auto").c_str());
  H m = CreateEventW(nullptr, TRUE, FALSE, U(name + ".manual").c_str());
  ChildProcess child("set-events", name);
  HANDLE both[] = {a, m};
  // The child sets the events one after the other, and waiting for both covers the gap. Success
  // for all gives WAIT_OBJECT_0, and taking them resets the auto-reset one.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(WaitForSingleObject(a, 0), static_cast<DWORD>(WAIT_TIMEOUT));  // auto reset: taken
  EXPECT_EQ(WaitForSingleObject(m, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(WaitForSingleObject(m, 0), static_cast<DWORD>(WAIT_OBJECT_0));  // manual: stays
  EXPECT_TRUE(ResetEvent(m));
  EXPECT_EQ(WaitForSingleObject(m, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(KernelNamedEvent, NameLivesWhileAProcessHoldsItAndNotAfterACrash) {
  std::string name = Name("single");
  {
    // The inner scope closes this handle before the next child looks for the name.
    H e = CreateEventW(nullptr, TRUE, FALSE, U(name).c_str());
    ChildProcess child("create-event", name);
    EXPECT_EQ(child.Wait(), 1);  // existed
  }
  ChildProcess fresh("create-event", name);
  // The handle this child made went with its process, which is why the open that follows finds
  // nothing.
  EXPECT_EQ(fresh.Wait(), 2);  // all handles were closed: gone
  EXPECT_EQ(OpenEv(name), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  // A process that dies holding the only handle takes the name with it.
  H ready = CreateEventW(nullptr, TRUE, FALSE, U(name + ".ready").c_str());
  ChildProcess holder("create-event-forever", name);
  ASSERT_EQ(WaitForSingleObject(ready, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  {
    // Closed again before the kill, so that the child's handle is the only one left when it dies.
    H seen = OpenEv(name);
    EXPECT_TRUE(seen.h);
  }
  holder.Kill();
  H mine = CreateEventW(nullptr, TRUE, FALSE, U(name).c_str());
  ASSERT_TRUE(mine.h);
  // ERROR_SUCCESS means a new event was made. ERROR_ALREADY_EXISTS would mean that the dead
  // process still held the name.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
}

TEST(KernelNamedObjects, OneNameSpaceForAllKindsAndPrefixesIgnored) {
  std::string name = Name("space");
  H e = CreateEventW(nullptr, FALSE, FALSE, U(name).c_str());
  // The name already belongs to an event, so neither creating nor opening a mutex under it gives a
  // handle.
  EXPECT_EQ(CreateMutexW(nullptr, FALSE, U(name).c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(OpenMutexW(MUTEX_ALL_ACCESS, FALSE, U(name).c_str()), nullptr);
  H same = OpenEventW(EVENT_ALL_ACCESS, FALSE, U("Local\\" + name).c_str());
  ASSERT_TRUE(same.h);
  SetEvent(same);
  // Setting it through the prefixed name wakes the handle made without a prefix, so both reach one
  // object.
  EXPECT_EQ(WaitForSingleObject(e, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  // One character more than MAX_PATH; the name is refused and not cut short.
  std::u16string tooLong(MAX_PATH + 1, u'x');
  EXPECT_EQ(CreateEventW(nullptr, FALSE, FALSE, tooLong.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
}

// ---------------------------------------------------------------------------
// Waits.

TEST(KernelWait, AnyGivesTheLowestSignalledIndexAndAllTakesAllOrNothing) {
  H e0 = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  H e1 = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  H e2 = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  HANDLE any[] = {e0, e1, e2};
  // e1 and e2 are both signalled and the lower index wins. e2 must not be used up by this wait, as
  // the checks below count on its signal.
  EXPECT_EQ(WaitForMultipleObjects(3, any, FALSE, 0), static_cast<DWORD>(WAIT_OBJECT_0 + 1));

  HANDLE all[] = {e2, e0};
  EXPECT_EQ(WaitForMultipleObjects(2, all, TRUE, 20), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(WaitForSingleObject(e2, 0), static_cast<DWORD>(WAIT_OBJECT_0));  // not taken by the failed wait
  // The check above used up the signal of e2, so both events have to be set again before the wait
  // for all can succeed.
  SetEvent(e2);
  SetEvent(e0);
  EXPECT_EQ(WaitForMultipleObjects(2, all, TRUE, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(WaitForSingleObject(e0, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(WaitForSingleObject(e2, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(KernelWait, WaitForAllWithAMutexTakesItOnlyWithTheRest) {
  H m = CreateMutexW(nullptr, FALSE, nullptr);
  H e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE all[] = {m, e};
  EXPECT_EQ(WaitForMultipleObjects(2, all, TRUE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  DWORD other = 0;
  std::thread([&] {
    // Another thread must ask: had the failed wait kept the mutex, this thread would own it and
    // its own wait would still succeed.
    other = WaitForSingleObject(m, 0);
    if (other == WAIT_OBJECT_0) ReleaseMutex(m);
  }).join();
  EXPECT_EQ(other, static_cast<DWORD>(WAIT_OBJECT_0));  // the failed wait did not keep it
  SetEvent(e);
  EXPECT_EQ(WaitForMultipleObjects(2, all, TRUE, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_TRUE(ReleaseMutex(m));
}

TEST(KernelWait, WakesForLocalAndNamedObjectsInOneWait) {
  std::string name = Name("mixed");
  H named = CreateEventW(nullptr, FALSE, FALSE, U(name + ".auto").c_str());
  // No wait here uses this event, but the "set-events" role fails with 10 if it cannot open it.
  H manual = CreateEventW(nullptr, TRUE, FALSE, U(name + ".manual").c_str());
  H local = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE both[] = {named, local};
  std::thread setter([&] { SetEvent(local); });
  // Index 1 is the local event. Being auto-reset it is used up here, so the next wait can only be
  // ended by the child, at index 0.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 10000), static_cast<DWORD>(WAIT_OBJECT_0 + 1));
  setter.join();
  ChildProcess child("set-events", name);
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(child.Wait(), 0);
}

TEST(KernelWait, SemaphoreCountsDownAndRefusesTooManyPosts) {
  H s = CreateSemaphoreW(nullptr, 2, 2, nullptr);
  EXPECT_EQ(WaitForSingleObject(s, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(WaitForSingleObject(s, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(WaitForSingleObject(s, 10), static_cast<DWORD>(WAIT_TIMEOUT));
  // The count is 0 and the limit 2, so adding 3 is refused as a whole. The previous count of 0
  // read below shows that no part of it was added.
  EXPECT_FALSE(ReleaseSemaphore(s, 3, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
  LONG previous = -1;
  EXPECT_TRUE(ReleaseSemaphore(s, 1, &previous));
  EXPECT_EQ(previous, 0);
  EXPECT_EQ(WaitForSingleObject(s, 0), static_cast<DWORD>(WAIT_OBJECT_0));
}

TEST(KernelWait, RefusesBadArguments) {
  H e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  H map = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, nullptr);
  HANDLE closed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // No handle is opened between here and the last use of this one, so its value cannot come to
  // mean a new object.
  CloseHandle(closed);
  HANDLE dup[] = {e, e};
  // One handle over the limit. The wait is for any, not all, so the repeated object is not the
  // reason tested here.
  std::vector<HANDLE> many(MAXIMUM_WAIT_OBJECTS + 1, e.h);
  struct Case {
    const char* what;
    DWORD count;
    const HANDLE* handles;
    BOOL all;
    DWORD error;
  };
  HANDLE mapOnly[] = {map};
  HANDLE closedOnly[] = {closed};
  const Case cases[] = {
      {"closed handle", 1, closedOnly, FALSE, ERROR_INVALID_HANDLE},
      {"not waitable", 1, mapOnly, FALSE, ERROR_INVALID_HANDLE},
      {"same object twice for all", 2, dup, TRUE, ERROR_INVALID_PARAMETER},
      {"too many", MAXIMUM_WAIT_OBJECTS + 1, many.data(), FALSE, ERROR_INVALID_PARAMETER},
      {"none", 0, nullptr, FALSE, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, c.all, 0), WAIT_FAILED) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  EXPECT_FALSE(CloseHandle(closed));
  EXPECT_FALSE(SetEvent(map));
}

// ---------------------------------------------------------------------------
// File mappings.

TEST(KernelMapping, NamedMappingIsSharedByTwoProcesses) {
  std::string name = Name("mapping");
  H done = CreateEventW(nullptr, TRUE, FALSE, U(name + ".done").c_str());
  H m = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 5120, U(name).c_str());
  ASSERT_TRUE(m.h);
  auto* p = static_cast<char*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  ASSERT_TRUE(p);
  // Written before the child starts, so the child needs no signal that the text is there.
  strcpy(p, "hello from the parent");
  ChildProcess child("mapping", name);
  ASSERT_EQ(WaitForSingleObject(done, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_STREQ(p + 4096, "hello from the child");

  // The size of 100 is ignored because the mapping exists. The view of 5120 bytes below could not
  // be made if it counted.
  H again = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 100, U(name).c_str());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  auto* q = static_cast<char*>(MapViewOfFile(again, FILE_MAP_READ, 0, 0, 5120));  // the existing size holds
  ASSERT_TRUE(q);
  EXPECT_STREQ(q + 4096, "hello from the child");
  EXPECT_TRUE(UnmapViewOfFile(q));
  EXPECT_TRUE(UnmapViewOfFile(p));
  // The first unmapping ended the view, so its address no longer names one.
  EXPECT_FALSE(UnmapViewOfFile(p));
}

TEST(KernelMapping, AViewKeepsTheMappingAndItsNameAlive) {
  std::string name = Name("view");
  HANDLE m = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, U(name).c_str());
  auto* p = static_cast<char*>(MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_TRUE(p);
  // From here on only the view keeps the mapping, and with it the name, alive.
  CloseHandle(m);
  strcpy(p, "still here");
  {
    // The scope closes this handle before the last check, where the name must be gone once the
    // final view is unmapped.
    H reopened = OpenFileMappingW(FILE_MAP_READ, FALSE, U(name).c_str());
    ASSERT_TRUE(reopened.h);
    auto* q = static_cast<char*>(MapViewOfFile(reopened, FILE_MAP_READ, 0, 0, 0));
    EXPECT_STREQ(q, "still here");
    UnmapViewOfFile(q);
  }
  UnmapViewOfFile(p);
  EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, U(name).c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(KernelMapping, VirtualQueryBoundsAViewToItsWholePages) {
  H m = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 5000, nullptr);
  auto* p = static_cast<char*>(MapViewOfFile(m, FILE_MAP_READ, 0, 0, 0));
  ASSERT_TRUE(p);
  const SIZE_T page = static_cast<SIZE_T>(sysconf(_SC_PAGESIZE));
  // Rounds up to whole pages. With pages of 4096 bytes: (5000 + 4095) / 4096 = 2, times 4096 gives
  // 8192.
  const SIZE_T whole = (5000 + page - 1) / page * page;
  MEMORY_BASIC_INFORMATION info{};
  ASSERT_EQ(VirtualQuery(p, &info, sizeof info), sizeof info);
  EXPECT_EQ(info.BaseAddress, p);
  EXPECT_EQ(info.RegionSize, whole);
  ASSERT_EQ(VirtualQuery(p + 4999, &info, sizeof info), sizeof info);
  EXPECT_EQ(info.AllocationBase, p);
  // Asked about the last byte of the mapping, the region may start at a later page than the view,
  // so only its end is compared: p + 8192 with pages of 4096 bytes.
  EXPECT_EQ(static_cast<char*>(info.BaseAddress) + info.RegionSize, p + whole);
  // The first address after the view, and below a variable on the stack, belong to no view; the
  // query returns 0 for them.
  EXPECT_EQ(VirtualQuery(p + whole, &info, sizeof info), 0u);
  int local = 0;
  EXPECT_EQ(VirtualQuery(&local, &info, sizeof info), 0u);
  EXPECT_TRUE(UnmapViewOfFile(p));
  EXPECT_EQ(VirtualQuery(p, &info, sizeof info), 0u);
}

TEST(KernelMapping, UnnamedMappingViewsShareMemoryAndBadRequestsFail) {
  H m = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 70000, nullptr);
  auto* a = static_cast<char*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  // A view may start only at a multiple of 65536. This one covers the last 4464 of the 70000
  // bytes, so b[0] and a[65536] are the same byte.
  auto* b = static_cast<char*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 65536, 0));
  ASSERT_TRUE(a && b);
  a[65536] = 'x';
  EXPECT_EQ(b[0], 'x');
  UnmapViewOfFile(a);
  UnmapViewOfFile(b);
  // 4096 is a multiple of the usual page size but not of 65536, so the offset is refused.
  EXPECT_EQ(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 4096, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MAPPED_ALIGNMENT));
  EXPECT_EQ(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 80000), nullptr);
  // Without a file behind the mapping there is no size to take over, so a size of zero is an
  // error.
  EXPECT_EQ(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, U(Name("empty")).c_str()),
            nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(KernelNamedObjects, FilesInTheRuntimeFolderAreTheUsersOnly) {
  std::string name = Name("modes");
  H m = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, U(name).c_str());
  ASSERT_TRUE(m.h);
  std::string folder = kel::RuntimeFolder();
  int files = 0;
  DIR* d = opendir(folder.c_str());
  ASSERT_TRUE(d);
  while (dirent* e = readdir(d)) {
    // Skips "." and ".." along with any hidden file.
    if (e->d_name[0] == '.') continue;
    struct stat st{};
    ASSERT_EQ(stat((folder + "/" + e->d_name).c_str(), &st), 0);
    // the user's alone; sockets of the window layer (which an earlier case of this
    // program may have made) keep the execute bit a socket is made with
    EXPECT_EQ(st.st_mode & 0077, 0u) << e->d_name;
    if (S_ISREG(st.st_mode)) { EXPECT_EQ(st.st_mode & 0777, 0600u) << e->d_name; }
    EXPECT_EQ(st.st_uid, geteuid());
    ++files;
  }
  closedir(d);
  EXPECT_GE(files, 2);  // the object table and the mapping
  struct stat dir{};
  stat(folder.c_str(), &dir);
  EXPECT_EQ(dir.st_mode & 0777, 0700u);
}

// Processes that meet a runtime folder without an object table, all at once, set up
// one table between them: none may size or clear it under another's mapping.
TEST(KernelNamedObjects, ProcessesStartingTogetherOnANewTableShareOneMutex) {
  const std::string root = kel::test::NewTempDir("newtable");
  const char* old = std::getenv("KELMIR_ROOT");
  const std::string saved = old ? old : "";
  // Set only while the children are started, so that they use the new folder; the parent's own
  // value is put back right after.
  setenv("KELMIR_ROOT", root.c_str(), 1);
  std::vector<std::unique_ptr<ChildProcess>> children;
  for (int i = 0; i < 6; ++i) children.push_back(std::make_unique<ChildProcess>("count-under-mutex", root));
  setenv("KELMIR_ROOT", saved.c_str(), 1);
  // Written after the last child was started, so that those already polling for it go on together.
  if (FILE* f = fopen((root + "/go").c_str(), "w")) fclose(f);
  for (auto& child : children) EXPECT_EQ(child->Wait(), 0);
  long n = 0;
  if (FILE* f = fopen((root + "/counter").c_str(), "r")) {
    EXPECT_EQ(fscanf(f, "%ld", &n), 1);
    fclose(f);
  }
  // Six children add 20 each. A lost update, or two tables with a mutex each, would leave less
  // than 120.
  EXPECT_EQ(n, 6 * 20);
}

// ---------------------------------------------------------------------------
// Threads.

DWORD WINAPI WaitThenReturn(LPVOID p) {
  WaitForSingleObject(static_cast<HANDLE>(p), 10000);
  // Any value other than STILL_ACTIVE will do; the test must be able to tell it from a running
  // thread's code.
  return 42;
}

TEST(KernelThread, HandleIsSignalledAtTheEndWithTheExitCode) {
  H go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD tid = 0;
  H t = CreateThread(nullptr, 0, WaitThenReturn, go.h, 0, &tid);
  ASSERT_TRUE(t.h);
  EXPECT_NE(tid, 0u);
  EXPECT_EQ(GetThreadId(t), tid);
  EXPECT_NE(tid, GetCurrentThreadId());
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  // The thread is still waiting for "go", so this result does not depend on timing.
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_EQ(WaitForSingleObject(t, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  SetEvent(go);
  EXPECT_EQ(WaitForSingleObject(t, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 42u);
}

std::atomic<int> g_counter{0};
std::atomic<bool> g_stopCounting{false};

DWORD WINAPI Count(LPVOID) {
  while (!g_stopCounting.load()) g_counter.fetch_add(1);
  return 0;
}

// Returns as soon as the counter changes, and allows about five seconds for that, so a busy
// machine does not fail the test.
bool CounterMoves() {
  int start = g_counter.load();
  for (int i = 0; i < 1000; ++i) {
    if (g_counter.load() != start) return true;
    Sleep(5);
  }
  return false;
}

TEST(KernelThread, SuspendedThreadDoesNotRunUntilResumed) {
  // Both globals are reset before the thread exists, since values from an earlier run of this test
  // would spoil the checks.
  g_counter = 0;
  g_stopCounting = false;
  H t = CreateThread(nullptr, 0, Count, nullptr, CREATE_SUSPENDED, nullptr);
  Sleep(20);
  EXPECT_EQ(g_counter.load(), 0);
  // Resuming returns the suspend count from before the call, which is 1 for a thread created
  // suspended.
  EXPECT_EQ(ResumeThread(t), 1u);
  EXPECT_TRUE(CounterMoves());

  EXPECT_EQ(SuspendThread(t), 0u);
  // Suspending nests: the calls return 0 and then 1, which leaves a count of 2.
  EXPECT_EQ(SuspendThread(t), 1u);
  // Read after the suspend calls return; the thread must have stopped by then, or the counter
  // would run on past this value.
  int frozen = g_counter.load();
  Sleep(20);
  EXPECT_EQ(g_counter.load(), frozen);
  // Takes the count from 2 to 1, so the thread is still stopped. Only the next call, which returns
  // 1, lets it run.
  EXPECT_EQ(ResumeThread(t), 2u);
  EXPECT_EQ(ResumeThread(t), 1u);
  EXPECT_TRUE(CounterMoves());
  // The thread must be running to see this flag; set while it was suspended, the wait below would
  // time out.
  g_stopCounting = true;
  EXPECT_EQ(WaitForSingleObject(t, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(SuspendThread(t), static_cast<DWORD>(-1));
}

TEST(KernelThread, PriorityCanBeLowered) {
  H go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  H t = CreateThread(nullptr, 0, WaitThenReturn, go.h, 0, nullptr);
  EXPECT_TRUE(SetThreadPriority(t, THREAD_PRIORITY_BELOW_NORMAL));
  EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_BELOW_NORMAL);
  EXPECT_TRUE(SetThreadPriority(t, THREAD_PRIORITY_IDLE));
  EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_IDLE);
  // A value that is no priority level is refused.
  EXPECT_FALSE(SetThreadPriority(t, 7));
  SetEvent(go);
  WaitForSingleObject(t, 10000);
}

TEST(KernelCriticalSection, IsRecursiveAndExcludesOtherThreads) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EXPECT_TRUE(TryEnterCriticalSection(&cs));
  BOOL other = TRUE;
  // Tries and does not enter: a blocking entry would never return, as this thread holds the
  // section while it joins.
  std::thread([&] { other = TryEnterCriticalSection(&cs); }).join();
  EXPECT_FALSE(other);
  LeaveCriticalSection(&cs);
  // Entered twice, so left twice; after a single leave the second thread would still be kept out.
  LeaveCriticalSection(&cs);
  std::thread([&] {
    other = TryEnterCriticalSection(&cs);
    // Has to be left by the thread that took it, and before the section is deleted below.
    if (other) LeaveCriticalSection(&cs);
  }).join();
  EXPECT_TRUE(other);
  DeleteCriticalSection(&cs);
}

}  // namespace

KEL_CHILD_DISPATCH();
