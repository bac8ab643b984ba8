/*
 * Runs background tasks from a schedule: one loop thread starts what is due, sleeps, and ends what
 * has finished, while each task works on a thread of its own. Requests from other threads change
 * the schedule and call Notify, so that the loop looks again. m_lock guards the schedule, the
 * running list, the process locks and the set of themes being synced; waits for tasks are made
 * without it, since tasks take it too. Ending a task records its last run, which decides when its
 * entry is due again or whether it can be dropped.
 */
#include "quandel/tasks/TasksManager.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/DateTime.h"
#include "quandel/tasks/AutoGroomTask.h"
#include "quandel/tasks/LogFile.h"
#include "stilmon/Stilmon.h"

namespace {

// An ordinary task starts only when nothing runs, so the further places are filled by urgent theme
// syncs alone.
constexpr size_t kMaxRunning = 3;
// Just below the 60000 ms that WaitWhenIdleLoop allows for an active user: a full wait begun at
// the last input ends with the user counted as idle.
constexpr uint32_t kIdleMs = 59000;

double Now() { return kel::OleNowLocal(); }
CString TimeNow() { return CDateTime().FormatTime(); }
void Log(const CString& text) { AutoGroomLog().Write(text); }
// Arguments must match the format exactly: callers cast long to int for %d and a CString to const
// char16_t* for %s, since nothing converts them here.
void LogF(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  CString text;
  text.FormatV(format, args);
  va_end(args);
  Log(text);
}

// The minutes are a default that the application setting for the type can replace.
struct DefaultTask {
  long type;
  long minutes;
  long priority;
};
// Added for each theme that takes default tasks. Type 5 is missing because its interval comes from
// the theme's own setting, and types 10 and 14 because StartUp adds them once, for theme -1.
constexpr DefaultTask kDefaultTasks[] = {
    {1, 60, 5},   {2, 30, 5},   {3, 30, 5},     {4, 180, 0},    {11, 180, 5},   {12, 180, 5},   {13, 180, 5},
    {16, 360, 5}, {18, 1440, 0}, {21, 1440, 0}, {22, 1440, 0}, {23, 1440, 0}, {24, 1440, 0}, {27, 180, 0},
};

}  // namespace

// No thread starts here: StartTasksManager calls CreateThread after it has published the object.
// The host is kept by reference and must outlive the manager.
CTasksManager::CTasksManager(ITaskHost& host) : m_host(host), m_factory(CreateTaskByType) { StilmonInit(); }

CTasksManager::~CTasksManager() {
  StopWithin(10000);
  StilmonTerm();
}

void CTasksManager::SetTaskFactory(TaskFactory factory) {
  CCritSectLocker lock(m_lock);
  // An empty factory brings the default back, so m_factory stays callable.
  m_factory = factory ? std::move(factory) : TaskFactory(CreateTaskByType);
}

// ---- The schedule -----------------------------------------------------------------------

void CTasksManager::AddOrUpdate(long theme, long type, long priority, long item, long extra, double interval) {
  {
    CCritSectLocker lock(m_lock);
    for (const TaskEntryPtr& e : m_schedule) {
      if (!e->SameWork(theme, type, item)) continue;
      // An existing entry takes the request over if its priority is at least as high, or if both
      // are one-shots. A one-shot request of priority 5 thus makes a repeating entry of priority 5
      // due now, and that entry goes on repeating; a one-shot of priority 10 gets an entry of its
      // own beside it.
      if (!(e->priority >= priority || (e->IsOneShot() && interval == -1.0))) continue;
      // Reached with a higher priority only when both are one-shots; a repeating entry keeps its
      // own.
      if (priority > e->priority) e->priority = priority;
      if (interval == -1.0)
        e->lastRun = 0;  // due at once
      else
        e->interval = interval;
      Notify();
      return;
    }
    // The new entry's lastRun is 0, so it is due at once, a repeating one too.
    auto e = std::make_shared<TaskEntry>();
    e->type = type;
    e->priority = priority;
    e->themeId = theme;
    e->itemId = item;
    e->interval = interval;
    e->extra = extra;
    m_schedule.push_back(std::move(e));
  }
  Notify();
}

void CTasksManager::ExecTask(long theme, long type, long priority, long item, long argument) {
  AddOrUpdate(theme, type, priority, item, argument, -1.0);
}

void CTasksManager::AddTask(long theme, long type, double interval, long priority) {
  AddOrUpdate(theme, type, priority, -1, 0, interval);
}

void CTasksManager::RemoveTask(long theme, long type, long item) {
  {
    CCritSectLocker lock(m_lock);
    // The entry is only disabled, since a task may still hold it; RemoveEndedEntries drops it once
    // it no longer runs. The item must be equal exactly: 0 and -1 differ here, unlike in SameWork.
    for (const TaskEntryPtr& e : m_schedule)
      if (e->themeId == theme && e->type == type && e->itemId == item) e->interval = 0;
  }
  Notify();
}

void CTasksManager::LockTasksOf(long theme, long type, long operation, unsigned long pid) {
  {
    CCritSectLocker lock(m_lock);
    // A lock is looked at when a task is about to start, so one that already runs goes on.
    // Unlocking counts down by one, removing drops all holders at once.
    switch (operation) {
      case Quandel::ltoLock:
        LogF(u"\n---Lock Task Theme=%d Type=%d\n", static_cast<int>(theme), static_cast<int>(type));
        m_locks.Lock(theme, type, static_cast<DWORD>(pid));
        break;
      case Quandel::ltoUnlock:
        LogF(u"\n---UnLock Task Theme=%d Type=%d\n", static_cast<int>(theme), static_cast<int>(type));
        m_locks.Unlock(theme, type, static_cast<DWORD>(pid));
        break;
      case Quandel::ltoRemoveLock:
        LogF(u"\n---Remove Tasks locking Theme=%d Type=%d\n", static_cast<int>(theme), static_cast<int>(type));
        m_locks.Remove(theme, type);
        break;
      default:
        return;
    }
  }
  Notify();
}

// The caller must hold m_lock. Holders of ended processes are dropped first, so a program that
// died with a lock set does not block the theme's tasks.
bool CTasksManager::IsLockedLocked(long theme, long type) {
  if (int dropped = m_locks.DropEnded())
    LogF(u"\n---Dropped %d lock(s) of ended processes\n", dropped);
  return m_locks.IsLocked(theme, type);
}

long CTasksManager::LockCount(long theme, long type) {
  CCritSectLocker lock(m_lock);
  m_locks.DropEnded();
  return m_locks.Count(theme, type);
}

// The two selectors treat an item at or below 0 differently. For a task on item 7, asking with
// item 0 finds it among the running ones but not in the queue, where SameWork wants an entry for
// the whole theme. A queued entry counts only when it is due.
bool CTasksManager::IsExistTask(long selector, long type, long theme, long item) {
  CCritSectLocker lock(m_lock);
  if (selector & Quandel::ietRunning)
    for (const auto& t : m_running)
      if (t->Type() == type && t->ThemeId() == theme && (item <= 0 || t->ItemId() == item)) return true;
  if (selector & Quandel::ietQueued) {
    const double now = Now();
    for (const TaskEntryPtr& e : m_schedule)
      if (e->SameWork(theme, type, item) && e->IsDue(now)) return true;
  }
  return false;
}

bool CTasksManager::IsTaskTypeRunning(long type) {
  CCritSectLocker lock(m_lock);
  return std::any_of(m_running.begin(), m_running.end(), [&](const auto& t) { return t->Type() == type; });
}

std::vector<TaskEntry> CTasksManager::Entries() {
  CCritSectLocker lock(m_lock);
  std::vector<TaskEntry> out;
  for (const TaskEntryPtr& e : m_schedule) out.push_back(*e);
  return out;
}

// The records are shared, not copied: their changing fields must be read through SnapshotEntry.
std::vector<TaskEntryPtr> CTasksManager::RunningEntries() {
  CCritSectLocker lock(m_lock);
  std::vector<TaskEntryPtr> out;
  for (const auto& t : m_running) out.push_back(t->Entry());
  return out;
}

size_t CTasksManager::RunningCount() {
  CCritSectLocker lock(m_lock);
  return m_running.size();
}

void CTasksManager::SetEntryInterval(const TaskEntryPtr& entry, double interval) {
  CCritSectLocker lock(m_lock);
  entry->interval = interval;
}

void CTasksManager::SetEntryRunning(const TaskEntryPtr& entry, bool running) {
  CCritSectLocker lock(m_lock);
  entry->running = running;
}

TaskEntry CTasksManager::SnapshotEntry(const TaskEntryPtr& entry) {
  CCritSectLocker lock(m_lock);
  return *entry;
}

// ---- Default tasks ----------------------------------------------------------------------

void CTasksManager::AppendDefault(long theme, long type, long defMinutes, long priority) {
  CString name;
  name.Format(u"Task%d", static_cast<int>(type));
  long minutes = ReadAppLong(u"AutoGroom", name, defMinutes);
  // A setting of 0 or less switches the type off. A negative default, as for type 10, leaves it
  // off until a setting turns it on. The caller holds m_lock.
  if (minutes <= 0) return;
  auto e = std::make_shared<TaskEntry>();
  e->type = type;
  e->priority = priority;
  e->themeId = theme;
  e->itemId = -1;
  // Minutes become days: 180 / 1440 = 0.125.
  e->interval = minutes / 1440.0;
  m_schedule.push_back(std::move(e));
}

void CTasksManager::DelayTheme(long theme, long delayMinutes, double now) {
  // Moves the last run so that the rest of the interval equals the delay. With an interval of
  // 0.125 and a delay of 3 minutes, lastRun becomes now - 0.125 + 0.00208, and the entry is due in
  // 3 minutes. One-shots and entries not yet due keep their time.
  for (const TaskEntryPtr& e : m_schedule)
    if (e->themeId == theme && !e->IsOneShot() && e->IsDue(now)) e->lastRun = now - e->interval + delayMinutes / 1440.0;
}

void CTasksManager::AddDefaultTasks(long theme, const CString& title, long delayMinutes) {
  LogF(u"\tAdd default tasks for Theme %d - %s\n", static_cast<int>(theme), static_cast<const char16_t*>(title));
  // Read before the lock is taken, so that a slow database does not hold up the other threads.
  const long syncMinutes = m_host.GetAutoSyncTimeOut(theme);
  CCritSectLocker lock(m_lock);
  for (const DefaultTask& d : kDefaultTasks) AppendDefault(theme, d.type, d.minutes, d.priority);
  if (syncMinutes > 0) {
    auto e = std::make_shared<TaskEntry>();
    e->type = 5;
    e->priority = Quandel::kPriorityDefault;
    e->themeId = theme;
    e->itemId = -1;
    // At least 5 minutes lie between syncs: a setting of 2 is used as 5.
    e->interval = std::max(syncMinutes, 5L) / 1440.0;
    m_schedule.push_back(std::move(e));
  }
  if (delayMinutes > 0) DelayTheme(theme, delayMinutes, Now());
}

void CTasksManager::StartUp() {
  Log(TimeNow() + u"\tAutoGroom has been started\n");
  Log(TimeNow() + u"\tCTasksManager::GetThemesList()\n");
  std::vector<ITaskHost::Theme> themes;
  for (ITaskHost::Theme& t : m_host.GetThemes())
    if (t.noDefaultTasks == 0) themes.push_back(t);
  {
    CCritSectLocker lock(m_lock);
    m_themes = themes;
  }
  // With the option at 0 no default tasks are added, but the loop still runs what ExecTask or
  // AddTask asks for.
  if (ReadAppLong(u"Options", u"AutoGroom", 1) == 0) return;
  for (const ITaskHost::Theme& t : themes) AddDefaultTasks(t.id, t.title, 3);
  CCritSectLocker lock(m_lock);
  AppendDefault(-1, 10, -60, Quandel::kPriorityDefault);
  AppendDefault(-1, 14, 720, Quandel::kPriorityLow);
  // The themes' entries were delayed as they were added; this covers the two entries of theme -1.
  DelayTheme(-1, 3, Now());
}

void CTasksManager::AddThemeTasks(long theme) {
  ITaskHost::Theme t;
  if (!m_host.GetTheme(theme, t)) return;
  {
    CCritSectLocker lock(m_lock);
    m_themes.push_back(t);
  }
  // A delay of 0 leaves the new entries due at once, unlike the 3 minutes at start-up.
  if (t.noDefaultTasks == 0 && ReadAppLong(u"Options", u"AutoGroom", 1) != 0) AddDefaultTasks(t.id, t.title, 0);
  Notify();
}

// ---- Running tasks ----------------------------------------------------------------------

bool CTasksManager::IsEligible(const TaskEntry& e, bool idle, double now) const {
  // A one-shot of an idle-only type runs while the user is active too: somebody asked for it.
  return !e.running && e.IsDue(now) && (idle || e.IsOneShot() || !IsIdleOnlyTaskType(e.type));
}

// The caller holds m_lock. False means that no task was started, and the entry stays in the
// schedule.
bool CTasksManager::StartTask(const TaskEntryPtr& entry) {
  if (m_running.size() >= kMaxRunning) return false;
  const bool syncLike = IsSyncLikeTaskType(entry->type);
  // One sync-like task per theme, across types: a running type 5 keeps type 19 of the same theme
  // waiting.
  if (syncLike && m_syncThemes.count(entry->themeId)) return false;
  std::unique_ptr<AutoGroomTask> task(m_factory ? m_factory(*this, entry) : nullptr);
  if (!task) {
    // A type without a kind would be chosen again and again: it is disabled instead.
    LogF(u"\tNo task of type %d: the entry is removed\n", static_cast<int>(entry->type));
    entry->interval = 0;
    return false;
  }
  if (!task->CreateThread()) return false;  // deleting it clears the running flag
  task->SetThreadPriority(THREAD_PRIORITY_IDLE);
  m_running.push_back(std::move(task));
  // EndTask takes the theme out again; until then its other sync-like entries cannot start.
  if (syncLike) m_syncThemes.insert(entry->themeId);
  return true;
}

void CTasksManager::StartDueTasks(bool idle) {
  CCritSectLocker lock(m_lock);
  const double now = Now();
  // Urgent theme syncs beside whatever runs.
  while (m_running.size() < kMaxRunning) {
    TaskEntryPtr urgent;
    for (const TaskEntryPtr& e : m_schedule)
      // A theme whose sync runs keeps its urgent sync waiting, not the other themes'.
      if (!e->running && e->IsDue(now) && e->priority == Quandel::tpUrgent && e->itemId <= 0 && e->type == 5 &&
          !m_syncThemes.count(e->themeId) && !IsLockedLocked(e->themeId, e->type)) {
        urgent = e;
        break;
      }
    // A failed start must leave the loop, because the entry would still be due and be picked again
    // without end.
    if (!urgent || !StartTask(urgent)) break;
  }
  if (!m_running.empty()) return;
  // One ordinary task: the highest priority, then the later last run, then list order.
  TaskEntryPtr best;
  for (const TaskEntryPtr& e : m_schedule) {
    if (!IsEligible(*e, idle, now) || IsLockedLocked(e->themeId, e->type)) continue;
    // Both comparisons are strict, so of two equal entries the earlier in the list wins.
    if (!best || e->priority > best->priority || (e->priority == best->priority && e->lastRun > best->lastRun))
      best = e;
  }
  if (best) StartTask(best);
}

DWORD CTasksManager::WaitWhenIdleLoop(bool idle) {
  CCritSectLocker lock(m_lock);
  const double now = Now();
  // One hour is the longest sleep, even with an empty schedule.
  double least = 1.0 / 24;
  for (const TaskEntryPtr& e : m_schedule)
    if (idle || e->IsOneShot() || !IsIdleOnlyTaskType(e->type)) least = std::min(least, e->TimeUntilDue(now));
  double ms = std::floor(least * 86400000.0 + 0.5);  // whole ms, free of rounding dust
  // A due entry whose theme is locked gives 0; the lower bound turns that into a look every half
  // second instead of a busy loop. An entry due in 0.0001 days gives 8640 ms.
  if (ms < 500) ms = 500;
  // Idle-only entries were left out above, so the sleep is kept short enough to notice that the
  // user has gone.
  if (!idle && ms > 60000) ms = 60000;
  return static_cast<DWORD>(ms);
}

void CTasksManager::CancelIdleOnlyTasks() {
  CCritSectLocker lock(m_lock);
  // Cancelling only asks: the task ends in its own time. One-shots go on although the user is
  // back.
  for (const auto& t : m_running)
    if (!t->Entry()->IsOneShot() && IsIdleOnlyTaskType(t->Type()) && !t->HasEnded()) t->Cancel();
}

// The caller holds m_lock and walks from the back, since the erase moves the later tasks down.
void CTasksManager::EndTask(size_t index, double now) {
  std::unique_ptr<AutoGroomTask> task = std::move(m_running[index]);
  m_running.erase(m_running.begin() + static_cast<long>(index));
  // A cancelled task leaves lastRun untouched, so an idle-only task stopped by the user's return
  // is still due when the user is idle again.
  if (!task->IsCanceled()) task->Entry()->lastRun = now;
  if (IsSyncLikeTaskType(task->Type())) m_syncThemes.erase(task->ThemeId());
  task->Stop();  // its body has returned: this only waits for the thread's exit
}

void CTasksManager::RemoveEndedEntries(double now) {
  std::erase_if(m_schedule, [&](const TaskEntryPtr& e) {
    // A one-shot ended in this turn has lastRun equal to now and so counts as finished. It has to
    // go under the same lock, as it would otherwise be due again.
    return !e->running && (e->IsDisabled() || e->IsFinishedOneShot(now));
  });
}

void CTasksManager::EndFinishedTasks() {
  CCritSectLocker lock(m_lock);
  const double now = Now();
  for (size_t i = m_running.size(); i-- > 0;)
    if (m_running[i]->HasEnded()) EndTask(i, now);
  RemoveEndedEntries(now);
}

bool CTasksManager::WaitForTasks(const std::vector<AutoGroomTask*>& tasks, DWORD milliseconds) {
  // With 0 milliseconds the tasks are checked once, and those that have not ended are logged. An
  // empty list gives true.
  const ULONGLONG end = GetTickCount64() + milliseconds;
  // The loop thread ends and frees a finished task meanwhile: a task no longer among
  // the running ones has ended and is never looked at again (the lock is held).
  auto running = [this](AutoGroomTask* t) {
    return std::any_of(m_running.begin(), m_running.end(), [t](const auto& r) { return r.get() == t; });
  };
  for (;;) {
    bool all = true;
    {
      CCritSectLocker lock(m_lock);
      for (AutoGroomTask* t : tasks)
        if (running(t) && !t->HasEnded()) all = false;
    }
    if (all) return true;
    if (GetTickCount64() >= end) break;
    ::Sleep(10);
  }
  CCritSectLocker lock(m_lock);
  for (AutoGroomTask* t : tasks)
    if (running(t) && !t->HasEnded())
      LogF(u"%s\tTask does not end: %s (theme %d)\n", static_cast<const char16_t*>(TimeNow()),
           static_cast<const char16_t*>(t->DisplayName()), static_cast<int>(t->ThemeId()));
  return false;
}

void CTasksManager::RemoveThemeTasks(long theme) {
  LogF(u"\n%s\tCTasksManager::RemoveThemeTasks - theme id = %d\n", static_cast<const char16_t*>(TimeNow()),
       static_cast<int>(theme));
  std::vector<AutoGroomTask*> tasks;
  {
    CCritSectLocker lock(m_lock);
    for (const auto& t : m_running)
      if (t->ThemeId() == theme) {
        t->Cancel();
        tasks.push_back(t.get());
      }
  }
  // Tasks take the lock for a moment now and then: the wait holds none. A task that
  // does not end keeps its entry (it holds it) and is ended when it does.
  WaitForTasks(tasks, 30000);
  {
    CCritSectLocker lock(m_lock);
    // Running entries go too: a task still holds its own through the shared pointer.
    std::erase_if(m_schedule, [&](const TaskEntryPtr& e) { return e->themeId == theme; });
    std::erase_if(m_themes, [&](const ITaskHost::Theme& t) { return t.id == theme; });
  }
  // Ends the tasks on the caller's thread, without waiting for the loop's next turn.
  EndFinishedTasks();
  Notify();
}

// ---- The loop ----------------------------------------------------------------------------

void CTasksManager::Cancel() {
  {
    CCritSectLocker lock(m_lock);
    for (const auto& t : m_running) t->Cancel();
  }
  MThreadBaseNotify::Cancel();
}

DWORD CTasksManager::Thread() {
  CCoInitialize co;
  // Themes are read on the loop thread, so whoever starts the manager does not wait for the
  // database.
  StartUp();
  while (!IsCanceled()) {
    StartDueTasks(IsIdle(kIdleMs));
    while (!IsCanceled()) {
      const bool idle = IsIdle(kIdleMs);
      if (RunningCount() == 0) {
        // Nothing runs: sleep until the next entry may be due, then leave the inner loop to start
        // it.
        Sleep(WaitWhenIdleLoop(idle));
        break;
      }
      if (!idle) CancelIdleOnlyTasks();
      // While the user is idle the loop looks each second, to notice the return and cancel
      // idle-only tasks. With an active user there is nothing to poll for, and it waits to be
      // woken.
      if (Sleep(idle ? 1000 : INFINITE)) break;
    }
    EndFinishedTasks();
  }
  Log(TimeNow() + u"\tTerminate all tasks\n");
  std::vector<AutoGroomTask*> tasks;
  {
    CCritSectLocker lock(m_lock);
    for (const auto& t : m_running) {
      // Cancelled once more, because a task may have started after Cancel went through the running
      // list.
      t->Cancel();
      tasks.push_back(t.get());
    }
  }
  // The thread does not return before its tasks have ended, as they use the manager. Each round of
  // 10 seconds logs those still working; the time limit for callers is in StopWithin.
  while (!WaitForTasks(tasks, 10000)) {
  }
  EndFinishedTasks();
  Log(TimeNow() + u"\tAutoGroom has been stopped\n*****************************\n\n");
  return 0;
}

// True means that the loop and all tasks have ended and the manager may be deleted. After false it
// can be called again to wait longer.
bool CTasksManager::StopWithin(DWORD milliseconds) {
  Cancel();
  if (IsThreadPresent(milliseconds)) {
    std::vector<AutoGroomTask*> tasks;
    {
      CCritSectLocker lock(m_lock);
      for (const auto& t : m_running) tasks.push_back(t.get());
    }
    WaitForTasks(tasks, 0);  // logs each task that hangs
    return false;
  }
  Close();
  // Without a loop thread (it never ran, or has ended): the tasks themselves.
  std::vector<AutoGroomTask*> tasks;
  {
    CCritSectLocker lock(m_lock);
    for (const auto& t : m_running) {
      t->Cancel();
      tasks.push_back(t.get());
    }
  }
  bool ended = WaitForTasks(tasks, milliseconds);
  EndFinishedTasks();
  return ended;
}

// ---- The process-wide manager -------------------------------------------------------------

namespace AutoGroom {
namespace {
std::atomic<CTasksManager*> g_manager{nullptr};
}

void StartTasksManager(ITaskHost& host) {
  if (g_manager.load()) return;
  auto* m = new CTasksManager(host);
  // Published before the thread starts, so a task that calls GetTasksManager finds it.
  g_manager = m;
  SetLocalInterface(m);
  m->CreateThread();
}

CTasksManager* GetTasksManager() { return g_manager.load(); }

void ExecTask(long theme, long type, long item, long argument) {
  // Without a manager the request is dropped silently.
  if (CTasksManager* m = g_manager.load()) m->ExecTask(theme, type, Quandel::tpNormal, item, argument);
}

bool AddThemeTasks(long theme) {
  CTasksManager* m = g_manager.load();
  if (!m) return false;
  try {
    m->AddThemeTasks(theme);
  } catch (const mySTL::Error&) {
    // The host logs the errors of its own reads; any other is logged here.
    LogCaughtError("background tasks: adding a theme's tasks");
  }
  // True says that a manager was there, not that the tasks were added.
  return true;
}

bool RemoveThemeTasks(long theme) {
  CTasksManager* m = g_manager.load();
  if (!m) return false;
  // Can take 30 seconds while the theme's tasks end.
  m->RemoveThemeTasks(theme);
  return true;
}

bool IsTaskTypeRunning(long type) {
  CTasksManager* m = g_manager.load();
  return m && m->IsTaskTypeRunning(type);
}

void Cancel() {
  if (CTasksManager* m = g_manager.load()) m->Cancel();
}

bool IsRunning(DWORD milliseconds) {
  CTasksManager* m = g_manager.load();
  return m && m->IsThreadPresent(milliseconds);
}

void Stop() {
  CTasksManager* m = g_manager.load();
  if (!m) return;
  SetLocalInterface(nullptr);
  // Withdrawn before the wait, so that later calls find no manager instead of one about to be
  // deleted.
  g_manager = nullptr;
  m->Cancel();
  // The second, longer wait is made only if the first second was not enough.
  if (m->StopWithin(1000) || m->StopWithin(10000)) {
    delete m;
    return;
  }
  // Threads are never killed: a manager whose threads still run is left to the end
  // of the process (their work is abandoned), never freed under them.
  Log(TimeNow() + u"\tAutoGroom does not stop: its threads are left running\n");
}

}  // namespace AutoGroom
