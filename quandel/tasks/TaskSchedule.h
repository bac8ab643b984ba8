// The task manager's schedule: typed entries per theme with priorities, repeat
// intervals and due times, and the locks other processes set per theme and type.
//
// Entries are shared records (TaskEntryPtr): a running task holds its entry, so an
// entry removed from the schedule stays valid until its task has ended, and the
// schedule drops a disabled entry only once no task runs for it. Every field that
// changes after creation is read and written under the schedule's lock.
#pragma once

#include <memory>
#include <vector>

#include "kelmirshare/services/CallChannelRecord.h"
#include "platform/kernel/Kernel.h"

// The priorities of the default repeating tasks (beside tpNormal and tpUrgent).
namespace Quandel {
inline constexpr long kPriorityLow = 0;
inline constexpr long kPriorityDefault = 5;
}  // namespace Quandel

// The fourteen types that repeat only while the user is idle.
extern const long IdleOnlyTaskTypes[14];
bool IsIdleOnlyTaskType(long type);
// Types that work through the theme's server connection: one at a time per theme.
bool IsSyncLikeTaskType(long type);

struct TaskEntry {
  long type = 0;
  long priority = 0;
  long themeId = -1;
  long itemId = -1;
  double lastRun = 0;   // OLE date; 0: never ran
  double interval = 0;  // days; > 0 repeats, -1 one-shot, 0 disabled
  long extra = 0;
  bool running = false;  // a task object exists for the entry

  bool IsOneShot() const { return interval == -1.0; }
  bool IsDisabled() const;
  bool IsDue(double now) const;
  // Days until the entry is due (0 when due or one-shot; one hour when disabled).
  double TimeUntilDue(double now) const;
  // A one-shot that ran: its last run is a real date (after 1970-01-01) not in the
  // future. Later dates than 2038 count too.
  bool IsFinishedOneShot(double now) const;
  // Same theme and type, and the same item (all items at or below 0 are the whole
  // theme).
  bool SameWork(long theme, long taskType, long item) const;
};
using TaskEntryPtr = std::shared_ptr<TaskEntry>;

// The locks of one theme and type, by the process that set them (pid 0: this
// process). A holder whose process has ended no longer locks.
struct TaskLock {
  struct Holder {
    DWORD pid = 0;
    HANDLE process = nullptr;  // waitable while the process runs; null for pid 0
    long count = 0;
  };
  long themeId = 0;
  long type = 0;
  std::vector<Holder> holders;

  long Count() const;
};

class TaskLocks {
 public:
  TaskLocks() = default;
  ~TaskLocks();
  TaskLocks(const TaskLocks&) = delete;
  TaskLocks& operator=(const TaskLocks&) = delete;

  void Lock(long theme, long type, DWORD pid);
  void Unlock(long theme, long type, DWORD pid);
  void Remove(long theme, long type);
  bool IsLocked(long theme, long type) const;
  // Drops the holders whose process has ended; the number dropped.
  int DropEnded();
  long Count(long theme, long type) const;

 private:
  TaskLock* Find(long theme, long type);
  const TaskLock* Find(long theme, long type) const;
  void Erase(TaskLock* lock);
  std::vector<TaskLock> m_locks;
};
