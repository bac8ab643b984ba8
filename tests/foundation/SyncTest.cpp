// Locks and events: CMutex between processes (a real child process holds it),
// abandonment, the locker that releases only what it acquired, events, critical
// sections.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "kelmirshare/foundation/Sync.h"
#include "platform/text/Codec.h"
#include "tests/platform/KernelTestSupport.h"

namespace {

using kel::test::ChildProcess;
using kel::test::Watchdog;

// The platform's names are UTF-16 while the tests build theirs as std::string, so each name passes
// through here on its way into a constructor.
std::u16string SyncU(const std::string& s) { return kel::Utf8ToUtf16(s); }
// Named kernel objects are visible to other processes, so the process id keeps two runs of the
// tests from sharing a mutex or an event. A child receives the finished name as its argument;
// building it again there would put the child's own id in it.
std::string Name(const char* base) { return std::string("st.") + base + "." + std::to_string(getpid()); }

// Holds the mutex until "go" (or, with forever, until killed).
int Hold(const std::string& name, bool forever) {
  CMutex m(SyncU(name).c_str());
  if (!m.Enter(5000)) return 10;
  CEvent ready(SyncU(name + ".ready").c_str(), true);
  // Set only after Enter succeeded, so a parent that has seen "ready" knows the mutex is held.
  ready.SetEvent();
  if (forever) {
    Sleep(30000);
    return 11;
  }
  CEvent go(SyncU(name + ".go").c_str(), true);
  if (WaitForSingleObject(go, 20000) != WAIT_OBJECT_0) return 12;
  return m.Release() ? 0 : 13;
}
int HoldRole(const std::string& name) { return Hold(name, false); }
int HoldForeverRole(const std::string& name) { return Hold(name, true); }
KEL_CHILD_ROLE("cmutex-hold", HoldRole);
KEL_CHILD_ROLE("cmutex-hold-forever", HoldForeverRole);

TEST(CMutex, EnterFailsWhileAnotherProcessHoldsIt) {
  Watchdog dog("cmutex across processes");
  std::string name = Name("held");
  // Both events exist before the child starts, so the child opens these same objects, whichever
  // side gets to them first.
  CEvent ready(SyncU(name + ".ready").c_str(), true);
  CEvent go(SyncU(name + ".go").c_str(), true);
  CMutex m(SyncU(name).c_str());
  ChildProcess child("cmutex-hold", name);
  ASSERT_EQ(WaitForSingleObject(ready, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  CMutex same(SyncU(name).c_str());
  // Must directly follow the constructor, since a later call may overwrite the last error.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_FALSE(m.Enter(0));
  // Ownership belongs to the kernel object, not to the CMutex, so a second object on the same name
  // is shut out as well.
  EXPECT_FALSE(same.Enter(30));
  go.SetEvent();
  // Needs a real timeout: the child still has to wake up and release after "go".
  EXPECT_TRUE(m.Enter(10000));
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_TRUE(m.Release());
  // The one Enter that succeeded is already paid back, so this thread no longer owns the mutex.
  EXPECT_FALSE(m.Release());
}

TEST(CMutex, AbandonedMutexFailsOnceAndIsThenFree) {
  Watchdog dog("cmutex abandoned");
  std::string name = Name("abandoned");
  CEvent ready(SyncU(name + ".ready").c_str(), true);
  // Opened before the child is killed: this handle keeps the kernel object alive. Without it the
  // mutex would vanish with its last owner, and a later Enter would meet a new one instead of an
  // abandoned one.
  CMutex m(SyncU(name).c_str());
  ChildProcess child("cmutex-hold-forever", name);
  ASSERT_EQ(WaitForSingleObject(ready, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  child.Kill();
  EXPECT_FALSE(m.Enter(10000));  // abandoned: reported as not acquired...
  bool otherGotIt = false;
  // A mutex lets its owner enter again, so trying from this thread would succeed even if the
  // ownership had stayed here. Only another thread can tell.
  std::thread([&] {  // ...and not left owned by this thread either
    CMutex theirs(SyncU(name).c_str());
    otherGotIt = theirs.Enter(0);
    if (otherGotIt) theirs.Release();
  }).join();
  EXPECT_TRUE(otherGotIt);
  EXPECT_TRUE(m.Enter(0));
  EXPECT_TRUE(m.Release());
}

TEST(CMutex, InitiallyOwnedAndUnnamed) {
  CMutex m(nullptr, true);
  // Starts as the opposite of the expected result, so the check passes only if the thread ran and
  // was refused.
  bool other = true;
  std::thread([&] { other = m.Enter(0); }).join();
  EXPECT_FALSE(other);
  EXPECT_TRUE(m.Release());
  std::thread([&] {
    other = m.Enter(0);
    if (other) m.Release();
  }).join();
  EXPECT_TRUE(other);
}

TEST(CMutexLocker, ReleasesOnlyWhatItAcquired) {
  Watchdog dog("locker");
  CMutex m;
  // The two events fix the order: "held" says the holder owns the mutex, "done" lets it release
  // only after the checks.
  CEvent held(nullptr, true), done(nullptr, true);
  std::thread holder([&] {
    m.Enter(INFINITE);
    held.SetEvent();
    WaitForSingleObject(done, 10000);
    m.Release();
  });
  WaitForSingleObject(held, 10000);
  {
    CMutexLocker lock(m, 0);
    EXPECT_FALSE(lock.IsLocked());
  }
  EXPECT_FALSE(m.Enter(0));  // still the holder's: the failed locker released nothing
  done.SetEvent();
  holder.join();
  bool other = true;
  {
    CMutexLocker lock(m, 1000);
    EXPECT_TRUE(lock.IsLocked());
    std::thread([&] { other = m.Enter(0); }).join();
    EXPECT_FALSE(other);
  }
  std::thread([&] {
    other = m.Enter(0);
    // A thread that ended while owning the mutex would leave it abandoned.
    if (other) m.Release();
  }).join();
  EXPECT_TRUE(other);
}

TEST(CEvent, ResetKindsAndNames) {
  std::string name = Name("event");
  CEvent a(SyncU(name).c_str());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  CEvent b(SyncU(name).c_str(), true, true);  // exists: its kind and state stay
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(WaitForSingleObject(a, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  // Set through b and seen through a, so both are one object. The first wait consumes the signal
  // and the second times out: the event still resets itself, although b asked for a manual one
  // that starts set.
  EXPECT_TRUE(b.SetEvent());
  EXPECT_EQ(WaitForSingleObject(a, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(WaitForSingleObject(a, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  CEvent manual(nullptr, true, true);
  EXPECT_EQ(WaitForSingleObject(manual, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(WaitForSingleObject(manual, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_TRUE(manual.ResetEvent());
  EXPECT_EQ(WaitForSingleObject(manual, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(CCriticalSection, LockerExcludesOtherThreadsAndMayNest) {
  CCriticalSection cs;
  // Deliberately a plain long: two threads add 20000 each, and an increment lost to missing
  // exclusion would leave the sum below 40000.
  long total = 0;  // guarded by cs only
  auto add = [&] {
    for (int i = 0; i < 20000; ++i) {
      CCritSectLocker outer(cs);
      // The same thread enters a section it already holds; a lock that could not nest would hang
      // here. The two lockers also cover the reference and the pointer constructor.
      CCritSectLocker inner(&cs);
      ++total;
    }
  };
  std::thread a(add), b(add);
  a.join();
  b.join();
  EXPECT_EQ(total, 40000);
}

}  // namespace

KEL_CHILD_DISPATCH();
