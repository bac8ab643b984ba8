// The background task manager with fake task kinds, a recording host, a pinned clock
// and the idle hook's test seams.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <utime.h>

#include <chrono>
#include <thread>

#include "kelmirshare/foundation/AppSettings.h"
#include "platform/time/Clock.h"
#include "quandel/tasks/LogFile.h"
#include "stilmon/StilmonSource.h"
#include "tests/quandel/TaskTestSupport.h"
#include "tests/support/TestSupport.h"

extern char** environ;

namespace {

using kel::test::FakeTask;
using kel::test::Gate;
using kel::test::RecordingTaskHost;
using kel::test::WaitUntil;

// Atomic because the tick source can be read from a thread other than the one that moves it.
std::atomic<uint32_t> g_tick{1000000};
uint32_t TestTick() { return g_tick.load(); }

// Microseconds, the unit of the pinned clock. A day is 86,400,000,000 of them, more than 32 bits
// hold, so the LL has to stay.
constexpr int64_t kDay = 86400LL * 1000000;
constexpr int64_t kTasksMinute = 60LL * 1000000;
// 2026-06-15 12:00 UTC (the tests run with TZ=UTC).
constexpr int64_t kStart = 1781524800LL * 1000000;

// Unless a test calls CreateThread, no loop runs: the test itself calls StartDueTasks and
// EndFinishedTasks, so it decides when work starts and when a finished task is taken off the
// running list. The tasks run on their own threads and stay at the gate, closed at first, until
// the test opens it or they are cancelled.
class TasksManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stilmon::SetSourceFactory(stilmon::MakeSilentSource);
    stilmon::SetTickSource(TestTick);
    m_clock = kStart;
    kel::SetFixedClock(m_clock);
    manager = std::make_unique<CTasksManager>(host);
    // The lambda reads honourCancel when a task is made and FakeTask copies it, so a test has to
    // set the flag before it starts the task. The null answer for kNoKindType stands for a type
    // that has no task kind.
    manager->SetTaskFactory([this](CTasksManager& m, const TaskEntryPtr& e) -> AutoGroomTask* {
      if (e->type == kNoKindType) return nullptr;
      return new FakeTask(m, e, gate, log, honourCancel);
    });
    SetIdle(true);
  }
  void TearDown() override {
    // The gate opens first so that a task ignoring its cancel flag can still leave. The stop has
    // to succeed before the members go, because running fakes hold references to gate and log.
    gate.Open();
    EXPECT_TRUE(manager->StopWithin(5000));
    manager.reset();
    // Settings outlive the fixture, so values a test wrote are deleted here or the next StartUp
    // would read them.
    for (const char16_t* v : {u"Task1", u"Task10", u"Task4", u"Task5"}) DeleteAppKey(u"AutoGroom", v);
    DeleteAppKey(u"Options", u"AutoGroom");
    kel::ResetClock();
    stilmon::SetTickSource(nullptr);
    stilmon::SetSourceFactory(nullptr);
  }

  // Idle moves the tick to 60000 past the last input, which clears the 59000 that Idle() asks for.
  // Active leaves the tick alone and reports a key press instead, so the last input becomes
  // recent.
  void SetIdle(bool idle) {
    if (idle) {
      g_tick = StilmonGetLastTickCount() + 60000;
    } else {
      StilmonKeyboardEvent();
    }
  }
  // Time passes for the manager only through this call, so intervals of hours are tested without
  // waiting. The real clock has no part in what is due.
  void Advance(int64_t micros) {
    m_clock += micros;
    kel::SetFixedClock(m_clock);
  }
  // Entries keep times as OLE dates, counted in days. kStart gives 46188.5, noon of day 46188, and
  // one minute is 1/1440. The division drops fractions of a second.
  double Now() const { return kel::SecondsToOle(m_clock / 1000000); }
  bool Idle() const { return IsIdle(59000); }

  // Starts what is due, lets it run to its end and ends it.
  void RunPass() {
    // StartDueTasks is called once, so a pass runs a single ordinary task even when several are
    // due. The gate is closed again at the end so that later starts can be held. A failed ASSERT
    // leaves this helper but not the test that called it.
    gate.Open();
    manager->StartDueTasks(Idle());
    ASSERT_TRUE(WaitUntil([&] {
      manager->EndFinishedTasks();
      return manager->RunningCount() == 0;
    }));
    gate.Close();
  }
  // Returns a copy taken under the lock, since task threads append to the list while the test
  // looks at it.
  std::vector<std::pair<long, long>> Started() {
    std::lock_guard<std::mutex> lock(log.mutex);
    return log.started;
  }
  void ClearStarted() {
    std::lock_guard<std::mutex> lock(log.mutex);
    log.started.clear();
  }
  std::vector<long> RunningTypes() {
    std::vector<long> out;
    for (const TaskEntryPtr& e : manager->RunningEntries()) out.push_back(e->type);
    return out;
  }
  // Waits until the fake tasks have begun their work.
  void WaitRunning(int n) {
    // RunningCount tells what the manager has started; log.running tells which fakes have reached
    // their work. Waiting for the second closes the gap between them. The comparison is exact, so
    // n is the total running, not the number just added.
    ASSERT_TRUE(WaitUntil([&] { return log.running.load() == n; })) << log.running.load();
  }

  static constexpr long kNoKindType = 8;
  RecordingTaskHost host;
  Gate gate;
  FakeTask::Log log;
  bool honourCancel = true;
  // Declared after host, gate and log, and so destroyed before them: the manager and its tasks use
  // all three by reference.
  std::unique_ptr<CTasksManager> manager;
  int64_t m_clock = kStart;
};

TEST_F(TasksManagerTest, ARepeatedRequestUpdatesTheWaitingEntryInsteadOfAddingOne) {
  // The arguments are theme, type, priority, item and the urgent flag. AddTask takes theme, type,
  // interval in days and priority.
  manager->ExecTask(1, 5, 10, -1, 0);
  manager->ExecTask(1, 5, 15, 0, 1);  // the same work: item 0 and -1 are the whole theme
  std::vector<TaskEntry> e = manager->Entries();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].priority, 15);
  EXPECT_EQ(e[0].interval, -1.0);
  EXPECT_TRUE(e[0].IsDue(Now()));
  manager->ExecTask(1, 5, 10, -1, 0);  // lower: still the same entry, priority kept
  e = manager->Entries();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].priority, 15);

  // A repeating entry with an equal or higher priority only takes the new interval.
  manager->AddTask(2, 4, 1.0, 5);
  manager->AddTask(2, 4, 2.0, 5);
  // The priority stays 5 through these calls while the interval goes from 1.0 to 2.0 to 3.0: a
  // request with a lower priority still changes the interval but does not lower the entry's rank.
  manager->AddTask(2, 4, 3.0, 0);
  e = manager->Entries();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[1].interval, 3.0);
  EXPECT_EQ(e[1].priority, 5);
  // A higher priority lives beside it.
  manager->AddTask(2, 4, 0.5, 9);
  EXPECT_EQ(manager->Entries().size(), 3u);
}

// A one-shot that has run is still due, because its interval of -1 counts as 0. Telling it from
// waiting work therefore needs IsFinishedOneShot as well. The 2038 case uses day 60000, whose Unix
// seconds no longer fit a signed 32-bit number.
TEST(TaskEntryTest, DueTestAndFinishedOneShots) {
  struct Case {
    const char* what;
    double lastRun, interval, now;
    bool due, finishedOneShot;
  } cases[] = {
      {"disabled is never due", 0, 0, 46000, false, false},
      {"almost zero is disabled", 0, 1e-9, 46000, false, false},
      {"never ran", 0, 1.0, 46000, true, false},
      {"1970-01-02 counts as never", 25570, 1.0, 25570.5, true, false},
      {"not yet", 46000, 1.0, 46000.5, false, false},
      {"exactly the interval", 46000, 0.5, 46000.5, true, false},
      {"a negative interval counts as 0", 46000, -0.5, 46000, true, false},
      {"one-shot waiting", 0, -1, 46000, true, false},
      {"one-shot ran", 46000, -1, 46000, true, true},
      {"one-shot ran after 2038", 60000, -1, 60000.25, true, true},
      {"one-shot whose run lies in the future", 46001, -1, 46000, false, false},
  };
  for (const Case& c : cases) {
    TaskEntry e;
    e.lastRun = c.lastRun;
    e.interval = c.interval;
    // The remaining fields keep their defaults, so both answers rest on the last run, the interval
    // and the time passed in.
    EXPECT_EQ(e.IsDue(c.now), c.due) << c.what;
    EXPECT_EQ(e.IsFinishedOneShot(c.now), c.finishedOneShot) << c.what;
  }
}

TEST_F(TasksManagerTest, TheLoopWaitsUntilTheNextDueEntryWithinItsBounds) {
  EXPECT_EQ(manager->WaitWhenIdleLoop(true), 3600000u) << "nothing scheduled: an hour";
  EXPECT_EQ(manager->WaitWhenIdleLoop(false), 60000u) << "the user is active: a minute at most";
  manager->AddTask(1, 12, 30.0 / 1440, 5);
  // The run sets the entry's last run to the pinned time, which puts its next one exactly 30
  // minutes ahead.
  RunPass();
  EXPECT_EQ(manager->WaitWhenIdleLoop(true), 30u * 60000);
  // Stops one second short of the interval, so the wait must come out as 1000 ms and not as a
  // rounded minute or zero.
  Advance(30 * kTasksMinute - 1000000);  // the clock counts whole seconds
  EXPECT_EQ(manager->WaitWhenIdleLoop(true), 1000u);
  Advance(1000000);
  // A due entry that is locked: the loop looks again every 500 ms.
  manager->LockTasks(1, 12, Quandel::ltoLock);
  manager->StartDueTasks(true);
  EXPECT_EQ(manager->RunningCount(), 0u);
  EXPECT_EQ(manager->WaitWhenIdleLoop(true), 500u);
  // Idle-only entries do not count while the user is active.
  manager->LockTasks(1, 12, Quandel::ltoRemoveLock);
  manager->RemoveTask(1, 12, -1);
  manager->EndFinishedTasks();
  manager->AddTask(1, 4, 1.0, 0);
  // The entry has never run and is due, yet with the user active the answer is the one-minute
  // bound. Once idle counts, the same entry brings the wait down to 500 ms.
  EXPECT_EQ(manager->WaitWhenIdleLoop(false), 60000u);
  EXPECT_EQ(manager->WaitWhenIdleLoop(true), 500u);
}

TEST_F(TasksManagerTest, DefaultTasksComeFromTheRegistryAndTheThemeSettings) {
  // The third value of a theme is its setting 27; theme 2 has it set and must end up without
  // default tasks.
  host.themes = {{1, CString(u"One"), 0}, {2, CString(u"Two"), 1}, {3, CString(u"Three"), 0}};
  // Minutes between syncs. Theme 1's value of 2 lies below the floor and is raised to 5, theme 3's
  // 20 is taken as it is.
  host.syncTimeOut = {{1, 2}, {3, 20}};
  WriteAppLong(u"AutoGroom", u"Task1", -5);
  manager->StartUp();
  std::vector<TaskEntry> e = manager->Entries();
  // Returns a pointer into e, good only as long as e is not changed. The ASSERT_NE before a
  // dereference keeps a missing entry from crashing the whole test program.
  auto find = [&](long theme, long type) -> const TaskEntry* {
    for (const TaskEntry& x : e)
      if (x.themeId == theme && x.type == type) return &x;
    return nullptr;
  };
  EXPECT_EQ(find(1, 1), nullptr) << "Task1=-5 disables type 1";
  ASSERT_NE(find(1, 2), nullptr);
  EXPECT_DOUBLE_EQ(find(1, 2)->interval, 30.0 / 1440);
  EXPECT_EQ(find(1, 2)->priority, 5);
  ASSERT_NE(find(1, 18), nullptr);
  EXPECT_EQ(find(1, 18)->priority, 0);
  ASSERT_NE(find(1, 5), nullptr);
  EXPECT_DOUBLE_EQ(find(1, 5)->interval, 5.0 / 1440) << "setting 19 = 2: at least 5 minutes";
  ASSERT_NE(find(3, 5), nullptr);
  EXPECT_DOUBLE_EQ(find(3, 5)->interval, 20.0 / 1440);
  for (const TaskEntry& x : e) EXPECT_NE(x.themeId, 2) << "setting 27 set: no default tasks";
  EXPECT_EQ(find(-1, 10), nullptr) << "type 10 defaults to -60: nothing";
  ASSERT_NE(find(-1, 14), nullptr);
  EXPECT_DOUBLE_EQ(find(-1, 14)->interval, 720.0 / 1440);
  // Everything becomes due 3 minutes from now.
  for (const TaskEntry& x : e) {
    EXPECT_FALSE(x.IsDue(Now())) << x.type;
    // A new default entry has never run and would otherwise count as due at once, so the delay
    // after StartUp has to be held by the entry itself: 3/1440 of a day.
    EXPECT_NEAR(x.TimeUntilDue(Now()), 3.0 / 1440, 1e-9) << x.type;
  }
  Advance(3 * kTasksMinute);
  for (const TaskEntry& x : manager->Entries()) EXPECT_TRUE(x.IsDue(Now())) << x.type;
}

TEST_F(TasksManagerTest, TheOptionOffKeepsDefaultTasksAwayButRequestsStillRun) {
  host.themes = {{1, CString(u"One"), 0}};
  // Written while the option is off, so the first StartUp must ignore it and the second, with the
  // option back at its default, must add the entry. Without the value, type 10 would add nothing
  // in either case.
  WriteAppLong(u"AutoGroom", u"Task10", 30);
  WriteAppLong(u"Options", u"AutoGroom", 0);
  manager->StartUp();
  EXPECT_TRUE(manager->Entries().empty());
  manager->ExecTask(1, 12, 10, -1, 0);
  RunPass();
  EXPECT_EQ(Started(), (std::vector<std::pair<long, long>>{{12, 1}}));
  EXPECT_TRUE(manager->Entries().empty()) << "a one-shot is removed once it ran";

  DeleteAppKey(u"Options", u"AutoGroom");
  manager->StartUp();
  bool type10 = false;
  for (const TaskEntry& x : manager->Entries()) type10 |= x.themeId == -1 && x.type == 10;
  EXPECT_TRUE(type10) << "Task10 set to 30 adds the entry";
}

TEST_F(TasksManagerTest, TheNextTaskIsChosenByPriorityThenLaterLastRunThenListOrder) {
  // Priority first.
  manager->AddTask(1, 18, 1.0, 0);
  manager->AddTask(1, 12, 1.0, 5);
  RunPass();
  EXPECT_EQ(Started().back(), std::make_pair(12L, 1L));
  // Type 12 has just run and is not due for a day, which lets the lower priority have its turn.
  RunPass();
  EXPECT_EQ(Started().back(), std::make_pair(18L, 1L));
  // Equal priorities: the entry that ran more recently.
  ClearStarted();
  // Added before the day passes, so this entry is still without a run when theme 1's entries are
  // taken away.
  manager->AddTask(2, 12, 90.0 / 1440, 5);
  Advance(kDay);  // theme 1's entries are due again too; theirs rank as before
  manager->RemoveTask(1, 12, -1);
  manager->RemoveTask(1, 18, -1);
  manager->EndFinishedTasks();
  RunPass();  // theme 2 type 12 runs at t0
  Advance(60 * kTasksMinute);
  manager->AddTask(2, 18, 90.0 / 1440, 5);
  RunPass();  // type 18 runs at t0 + 60 min (type 12 not due)
  // Now t0 + 200 minutes. Type 12 last ran 200 minutes ago and type 18 140 minutes ago, both past
  // their 90, so type 18 with the later run goes first although type 12 stands earlier in the
  // list.
  Advance(140 * kTasksMinute);
  RunPass();
  std::vector<std::pair<long, long>> expected = {{12, 2}, {18, 2}, {18, 2}};
  EXPECT_EQ(Started(), expected) << "both due: the later last run first";
  // Equal priorities and last runs: list order.
  ClearStarted();
  // Type 22 is queued before 21, so an order by type number would fail here. Theme 2's type 12 is
  // still due, but its priority 5 loses to 10.
  manager->ExecTask(3, 22, 10, -1, 0);
  manager->ExecTask(3, 21, 10, -1, 0);
  RunPass();
  EXPECT_EQ(Started().front(), std::make_pair(22L, 3L));
}

TEST_F(TasksManagerTest, UrgentSyncsRunBesideOneOrdinaryTaskOneSyncPerTheme) {
  manager->AddTask(1, 5, 1.0, 5);  // an ordinary sync of theme 1
  manager->StartDueTasks(true);
  WaitRunning(1);
  manager->ExecTask(1, 5, 15, -1, 1);  // its theme's urgent sync must wait
  manager->ExecTask(2, 5, 15, -1, 1);
  manager->ExecTask(3, 5, 15, -1, 1);
  manager->ExecTask(4, 5, 15, -1, 1);
  manager->ExecTask(5, 12, 15, -1, 0);  // no urgent sync: waits for the ordinary one
  // Themes 2 and 3 join the sync already running. Theme 1 is held back by its own running sync,
  // theme 4 because three tasks are at work, and theme 5's request because it is not an urgent
  // sync.
  manager->StartDueTasks(true);
  WaitRunning(3);
  std::vector<TaskEntryPtr> running = manager->RunningEntries();
  ASSERT_EQ(running.size(), 3u);
  EXPECT_EQ(running[0]->themeId, 1);
  EXPECT_EQ(running[1]->themeId, 2);
  EXPECT_EQ(running[2]->themeId, 3);
  // IsExistTask takes the type before the theme, the reverse of ExecTask and LockTasks. Item 0
  // finds an entry queued with -1, as both mean the whole theme.
  EXPECT_TRUE(manager->IsExistTask(Quandel::ietRunning, 5, 2, -1));
  EXPECT_FALSE(manager->IsExistTask(Quandel::ietRunning, 5, 4, -1));
  EXPECT_TRUE(manager->IsExistTask(Quandel::ietQueued, 5, 4, -1));
  EXPECT_TRUE(manager->IsExistTask(Quandel::ietAny, 5, 4, 0));
  EXPECT_FALSE(manager->IsExistTask(Quandel::ietAny, 5, 9, -1));
  EXPECT_TRUE(manager->IsTaskTypeRunning(5));
  EXPECT_FALSE(manager->IsTaskTypeRunning(12));
  gate.Open();
  ASSERT_TRUE(WaitUntil([&] {
    manager->EndFinishedTasks();
    manager->StartDueTasks(true);
    // Six starts in all: the ordinary sync, four urgent ones and theme 5's task. Starting inside
    // the wait lets queued work move up whenever a running task ends.
    return Started().size() == 6;
  }));
  std::vector<std::pair<long, long>> started = Started();
  // Whether theme 1 or theme 4 comes first is left open; what matters is that a sync goes before
  // the ordinary task.
  EXPECT_EQ(started[3].first, 5);  // urgent syncs of themes 1 and 4 next
  EXPECT_EQ(started[5], std::make_pair(12L, 5L)) << "the ordinary task when nothing runs";
}

TEST_F(TasksManagerTest, IdleOnlyWorkWaitsWhileTheUserIsActive) {
  SetIdle(false);
  manager->AddTask(1, 4, 1.0, 5);
  manager->StartDueTasks(Idle());
  EXPECT_EQ(manager->RunningCount(), 0u) << "a repeating idle-only entry waits";
  manager->ExecTask(2, 4, 10, -1, 0);
  manager->StartDueTasks(Idle());
  WaitRunning(1);
  EXPECT_EQ(RunningTypes(), std::vector<long>{4}) << "a one-shot of the type runs";
  manager->CancelIdleOnlyTasks();
  EXPECT_EQ(log.running.load(), 1) << "a one-shot is not cancelled";
  gate.Open();
  ASSERT_TRUE(WaitUntil([&] {
    manager->EndFinishedTasks();
    return manager->RunningCount() == 0;
  }));
  // Closed again so that the repeating task stays at the gate and can end only through its cancel
  // flag.
  gate.Close();
  // The repeating one runs once the user is idle, and is cancelled when the user
  // comes back; its last run stays, so it runs again later.
  SetIdle(true);
  manager->StartDueTasks(Idle());
  WaitRunning(1);
  SetIdle(false);
  manager->CancelIdleOnlyTasks();
  ASSERT_TRUE(WaitUntil([&] {
    manager->EndFinishedTasks();
    return manager->RunningCount() == 0;
  }));
  std::vector<TaskEntry> e = manager->Entries();
  ASSERT_EQ(e.size(), 1u);
  // A cancelled run is not recorded as a run. If it were, the work would be put off for a full
  // interval without having been done.
  EXPECT_EQ(e[0].lastRun, 0.0);
  EXPECT_TRUE(e[0].IsDue(Now()));
}

TEST_F(TasksManagerTest, LocksCountAndAnUnlockedPairStarts) {
  manager->ExecTask(1, 12, 10, -1, 0);
  manager->LockTasks(1, 12, Quandel::ltoLock);
  manager->LockTasks(1, 12, Quandel::ltoLock);
  EXPECT_EQ(manager->LockCount(1, 12), 2);
  manager->StartDueTasks(true);
  EXPECT_EQ(manager->RunningCount(), 0u);
  manager->LockTasks(1, 12, Quandel::ltoUnlock);
  manager->StartDueTasks(true);
  EXPECT_EQ(manager->RunningCount(), 0u) << "one lock left";
  manager->LockTasks(1, 12, Quandel::ltoUnlock);
  EXPECT_EQ(manager->LockCount(1, 12), 0);
  manager->StartDueTasks(true);
  EXPECT_EQ(manager->RunningCount(), 1u);
  gate.Open();
  // Remove-lock drops every count at once.
  manager->LockTasks(2, 12, Quandel::ltoLock);
  manager->LockTasks(2, 12, Quandel::ltoLock);
  manager->LockTasks(2, 12, Quandel::ltoRemoveLock);
  EXPECT_EQ(manager->LockCount(2, 12), 0);
  manager->LockTasks(2, 12, 7);  // unknown operations do nothing
  EXPECT_EQ(manager->LockCount(2, 12), 0);
}

TEST_F(TasksManagerTest, ALockEndsWithTheProcessThatSetIt) {
  pid_t child = 0;
  // Sleeps far longer than the test needs, so the client is alive until the test kills it.
  const char* argv[] = {"/bin/sleep", "30", nullptr};
  ASSERT_EQ(posix_spawn(&child, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  manager->LockTasksOf(1, 5, Quandel::ltoLock, static_cast<unsigned long>(child));
  // Owner 0 is a lock without a client process. The two owners add up in one count, but an unlock
  // takes from its own owner's share.
  manager->LockTasksOf(1, 5, Quandel::ltoLock, 0);
  EXPECT_EQ(manager->LockCount(1, 5), 2);
  manager->LockTasksOf(1, 5, Quandel::ltoUnlock, 0);
  EXPECT_EQ(manager->LockCount(1, 5), 1) << "the client's lock holds while it runs";
  kill(child, SIGKILL);  // the client crashes holding its lock
  // The wait reaps the child. Until then the ended process would still hold its pid and could pass
  // for a living one.
  waitpid(child, nullptr, 0);
  EXPECT_TRUE(WaitUntil([&] { return manager->LockCount(1, 5) == 0; }));
  // A lock of a process that has already ended is never taken.
  manager->LockTasksOf(1, 5, Quandel::ltoLock, static_cast<unsigned long>(child));
  EXPECT_EQ(manager->LockCount(1, 5), 0);
}

TEST_F(TasksManagerTest, RemovedEntriesOfRunningTasksStayUntilTheTaskEnds) {
  manager->AddTask(1, 12, 1.0, 5);
  manager->AddTask(1, 18, 1.0, 5);
  manager->AddTask(2, 18, 1.0, 5);
  // The three entries are equal in priority and none has run, so list order picks theme 1's type
  // 12, the one removed next.
  manager->StartDueTasks(true);
  WaitRunning(1);
  manager->RemoveTask(1, 12, -1);
  manager->EndFinishedTasks();
  EXPECT_EQ(manager->Entries().size(), 3u) << "the running entry stays until its task ended";
  gate.Open();
  ASSERT_TRUE(WaitUntil([&] {
    manager->EndFinishedTasks();
    return manager->RunningCount() == 0;
  }));
  EXPECT_EQ(manager->Entries().size(), 2u);
  // Removing a theme cancels its running task, waits for it and drops its entries.
  gate.Close();
  manager->StartDueTasks(true);
  WaitRunning(1);
  // The gate is closed, so the call can return only because the fake honours its cancel flag. The
  // count is checked without EndFinishedTasks in between: the call itself has to finish the task
  // off.
  manager->RemoveThemeTasks(1);
  EXPECT_EQ(manager->RunningCount(), 0u);
  std::vector<TaskEntry> e = manager->Entries();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].themeId, 2);
}

TEST_F(TasksManagerTest, ATypeWithoutAKindDoesNotHoldBackOthers) {
  // The higher priority makes the manager pick this entry first. It has to be dropped when no task
  // can be made for it, or it would win again on the next pass and type 12 would wait forever.
  manager->ExecTask(1, kNoKindType, 15, -1, 0);
  manager->ExecTask(1, 12, 5, -1, 0);
  manager->StartDueTasks(true);
  manager->EndFinishedTasks();
  manager->StartDueTasks(true);
  WaitRunning(1);
  EXPECT_EQ(RunningTypes(), std::vector<long>{12});
  for (const TaskEntry& x : manager->Entries()) EXPECT_NE(x.type, kNoKindType);
}

TEST_F(TasksManagerTest, StoppingWaitsWithABoundAndLogsATaskThatHangs) {
  honourCancel = false;  // this task ignores its cancel flag
  manager->ExecTask(1, 12, 10, -1, 0);
  manager->StartDueTasks(true);
  WaitRunning(1);
  // The gate is closed and the flag ignored, so the 200 ms run out. The manager stays usable
  // afterwards: the second stop, with the gate open, succeeds.
  EXPECT_FALSE(manager->StopWithin(200));
  std::string logText = kel::test::ReadFile(AutoGroomLog().GetPath().ToUtf8());
  EXPECT_NE(logText.find("Task does not end: Discussion marks (theme 1)"), std::string::npos) << logText;
  gate.Open();
  EXPECT_TRUE(manager->StopWithin(5000));
  EXPECT_EQ(manager->RunningCount(), 0u);
}

TEST_F(TasksManagerTest, TheLoopThreadRunsRequestsAndTellsTheFrame) {
  manager->CreateThread();
  gate.Open();
  manager->ExecTask(7, 12, 10, -1, 0);
  ASSERT_TRUE(WaitUntil([&] { return host.MessagesTo("frame").size() == 2; }));
  std::vector<RecordingTaskHost::Message> m = host.MessagesTo("frame");
  // A start is posted with the type in wParam and the theme in lParam; the end is the same theme
  // with type 0.
  EXPECT_EQ(m[0].message, 1532u);
  EXPECT_EQ(m[0].wParam, 12);
  EXPECT_EQ(m[0].lParam, 7);
  EXPECT_EQ(m[1].wParam, 0);
  EXPECT_EQ(m[1].lParam, 7);
  // The one-shot is gone; the start added the clean-up of temporary files (theme -1).
  ASSERT_TRUE(WaitUntil([&] {
    std::vector<TaskEntry> e = manager->Entries();
    return e.size() == 1 && e[0].themeId == -1 && e[0].type == 14;
  }));
  // Changes from other threads while tasks start and end, and a theme removed under
  // its running task.
  std::thread other([&] {
    // The themes go round 1, 2, 3, and removals at i = 0, 7, 14 hit themes 1, 2 and 3 in turn. The
    // results are not compared: the test is that the calls return and the manager can still stop.
    for (int i = 0; i < 50; ++i) {
      manager->ExecTask(1 + i % 3, 12, 10, -1, 0);
      manager->ExecTask(1 + i % 3, 5, 15, -1, 1);
      if (i % 7 == 0) manager->RemoveThemeTasks(1 + i % 3);
      manager->IsExistTask(Quandel::ietAny, 5, 2, -1);
    }
  });
  // Joined before the stop, so that no request comes in while the manager shuts down and the
  // lambda's references stay good.
  other.join();
  EXPECT_TRUE(manager->StopWithin(5000));
}

TEST(LogFileTest, ALogOfAnEarlierDayMovesAsideAndTheNewOneStartsWithItsCreatedLine) {
  kel::ScopedFixedClock clock(kStart);
  std::string dir = kel::test::NewTempDir("log");
  std::string path = dir + "/AutoGroom.log";
  // An older backup is already there, which shows that the move replaces it instead of failing or
  // adding a second one.
  kel::test::WriteFile(path + ".bak", "older\n");
  kel::test::WriteFile(path, "yesterday\n");
  struct utimbuf times;
  // Noon of the day before the pinned one. The log's age is taken from the file's modification
  // time, so the test sets that and not the content.
  times.actime = times.modtime = static_cast<time_t>(kStart / 1000000 - 86400);
  ASSERT_EQ(utime(path.c_str(), &times), 0);
  {
    CLogFile logFile(CString(path.c_str()));
    logFile.Write(CString(u"first\n"));
    logFile.WriteF(u"%d %s\n", 42, u"second");
  }
  EXPECT_EQ(kel::test::ReadFile(path + ".bak"), "yesterday\n");
  std::string text = kel::test::ReadFile(path);
  std::string created = "//" + path + " created ";
  // A search limited to position 0 is a prefix test: the created line has to be the very first
  // thing in the file.
  ASSERT_EQ(text.rfind(created, 0), 0u) << text;
  EXPECT_NE(text.find("\nfirst\n42 second\n"), std::string::npos) << text;
  // Written today already: appended, no new created line.
  {
    CLogFile logFile(CString(path.c_str()));
    logFile.Write(CString(u"third\n"));
  }
  text = kel::test::ReadFile(path);
  // Starts at 1 to skip the line at the beginning, so any hit would be a second created line.
  EXPECT_EQ(text.find(created, 1), std::string::npos);
  EXPECT_NE(text.find("second\nthird\n"), std::string::npos);
  EXPECT_EQ(kel::test::ReadFile(path + ".bak"), "yesterday\n");
}

}  // namespace
