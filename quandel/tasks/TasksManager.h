// The background task manager ("AutoGroom"): one schedule of typed task entries of
// all themes, run by priority and due time on task threads (at most 3: one ordinary
// task and urgent theme syncs beside it, one sync-like task per theme), idle-only
// work held back while the user is active (the idle hook), and locks per theme and
// type that other processes set through the call channel.
//
// Entries are shared records: a running task holds its own, so removing an entry (a
// theme removed, interval 0) never frees what a task still uses; an entry leaves the
// schedule only after its task has ended. A lock is kept with the process that set
// it and ends with that process. Stopping never kills a thread: it cancels, waits
// with a bound and logs the tasks that do not end.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "kelmirshare/foundation/Thread.h"
#include "quandel/AutoGroom.h"
#include "quandel/tasks/TaskHost.h"
#include "quandel/tasks/TaskSchedule.h"

class AutoGroomTask;

class CTasksManager : public MThreadBaseNotify, public AutoGroom::ILocalInterface {
 public:
  using TaskFactory = std::function<AutoGroomTask*(CTasksManager&, const TaskEntryPtr&)>;

  // The host stays the caller's. Counts one user of the idle hook.
  explicit CTasksManager(ITaskHost& host);
  // Ends the idle hook's user. The thread and the tasks must have ended (Stop).
  ~CTasksManager() override;

  DWORD Thread() override;  // AutoGroomLoop
  // Cancels every running task, then the loop.
  void Cancel() override;
  // Cancels the tasks and the loop and waits for them up to the bound; false when a
  // thread still runs (each one that hangs is logged; nothing is killed).
  bool StopWithin(DWORD milliseconds);
  void Stop() override { StopWithin(10000); }

  // The local interface (the call channel's operations).
  void ExecTask(long theme, long type, long priority, long item, long argument) override;
  void AddTask(long theme, long type, double interval, long priority) override;
  void RemoveTask(long theme, long type, long item) override;
  void LockTasks(long theme, long type, long operation) override { LockTasksOf(theme, type, operation, 0); }
  void LockTasksOf(long theme, long type, long operation, unsigned long pid) override;
  bool IsExistTask(long selector, long type, long theme, long item) override;
  void AddThemeTasks(long theme);
  void RemoveThemeTasks(long theme);
  bool IsTaskTypeRunning(long type);

  // The task kinds (tests put fakes in place; default CreateTaskByType).
  void SetTaskFactory(TaskFactory factory);
  ITaskHost& Host() { return m_host; }

  // ---- Steps of the loop, also driven directly by tests ----
  // The start: the themes list and the default tasks with a start delay of 3 minutes.
  void StartUp();
  // Starts urgent syncs, then the next ordinary task when none runs.
  void StartDueTasks(bool idle);
  // Milliseconds the loop waits while no task runs.
  DWORD WaitWhenIdleLoop(bool idle);
  // While tasks run and the user is active: cancels the running repeating idle-only
  // tasks.
  void CancelIdleOnlyTasks();
  // Ends the tasks whose thread body returned; removes finished one-shots and
  // disabled entries no task runs for.
  void EndFinishedTasks();
  // Default tasks of a theme (the registry's "AutoGroom\TaskN" values and theme
  // setting 19), due delayMinutes from now when delayMinutes > 0.
  void AddDefaultTasks(long theme, const CString& title, long delayMinutes);

  // What the schedule and the running list hold now (copies).
  std::vector<TaskEntry> Entries();
  std::vector<TaskEntryPtr> RunningEntries();
  size_t RunningCount();
  long LockCount(long theme, long type);

  // For tasks: the entry's interval, written under the schedule's lock; a task's end.
  void SetEntryInterval(const TaskEntryPtr& entry, double interval);
  void SetEntryRunning(const TaskEntryPtr& entry, bool running);
  TaskEntry SnapshotEntry(const TaskEntryPtr& entry);
  void TaskEnded() { Notify(); }

 private:
  void AddOrUpdate(long theme, long type, long priority, long item, long extra, double interval);
  bool IsEligible(const TaskEntry& e, bool idle, double now) const;
  bool IsLockedLocked(long theme, long type);
  bool StartTask(const TaskEntryPtr& entry);
  void EndTask(size_t index, double now);
  void RemoveEndedEntries(double now);
  void AppendDefault(long theme, long type, long defMinutes, long priority);
  void DelayTheme(long theme, long delayMinutes, double now);
  // Waits for the tasks to have ended, up to the bound; logs each that has not.
  bool WaitForTasks(const std::vector<AutoGroomTask*>& tasks, DWORD milliseconds);

  ITaskHost& m_host;
  TaskFactory m_factory;
  // One lock for the schedule, the locks and the running list: tasks take it only
  // for a moment, and nothing waits while holding it.
  CCriticalSection m_lock;
  std::vector<TaskEntryPtr> m_schedule;
  TaskLocks m_locks;
  std::vector<std::unique_ptr<AutoGroomTask>> m_running;
  std::set<long> m_syncThemes;
  std::vector<ITaskHost::Theme> m_themes;
  bool m_starting = false;  // the start adds the sync entries of the default tasks
};

namespace AutoGroom {
// The process-wide task manager: made and started by the manager program, installed as
// the call channel's local interface. Every operation does nothing and answers false
// when there is none.
void StartTasksManager(ITaskHost& host);
CTasksManager* GetTasksManager();
void ExecTask(long theme, long type, long item, long argument);
bool AddThemeTasks(long theme);
bool RemoveThemeTasks(long theme);
bool IsTaskTypeRunning(long type);
void Cancel();
bool IsRunning(DWORD milliseconds);
// Cancels, waits up to 1000 ms, then up to 10 s more while logging the tasks that
// hang; the manager is destroyed only when everything has ended (else it is left to
// the process's end: no thread is ever killed).
void Stop();
}  // namespace AutoGroom
