/*
 * Decides when an entry is due and counts the locks that keep a theme's tasks of one type from
 * starting. Times are days held as doubles, and the caller passes in the present time, so one turn
 * of the manager can judge its entries by the same moment. Locks are counted per process, and the
 * handle kept for a foreign process lets DropEnded find locks whose owner has gone. Nothing here
 * synchronises itself: the manager calls it under its own lock.
 */
#include "quandel/tasks/TaskSchedule.h"

#include <algorithm>
#include <cmath>

const long IdleOnlyTaskTypes[14] = {1, 2, 3, 4, 10, 11, 13, 14, 16, 21, 22, 23, 24, 27};

bool IsIdleOnlyTaskType(long type) {
  return std::find(std::begin(IdleOnlyTaskTypes), std::end(IdleOnlyTaskTypes), type) != std::end(IdleOnlyTaskTypes);
}

bool IsSyncLikeTaskType(long type) { return type == 5 || type == 6 || type == 7 || type == 19; }

namespace {
constexpr double kEmptyDate = 25570.0;  // 1970-01-02: on or before it, a date counts as never
constexpr double kRealDate = 25569.0;   // 1970-01-01
// Sums of dates and day fractions are not exact: within a millisecond counts as due.
constexpr double kDueSlack = 1e-8;
}  // namespace

// A one-shot's -1 lies outside the range, so it is not disabled.
bool TaskEntry::IsDisabled() const { return interval >= 0 && interval <= 1e-8; }

bool TaskEntry::IsDue(double now) const {
  if (IsDisabled()) return false;
  if (lastRun <= kEmptyDate) return true;
  // A one-shot's -1 becomes 0 here. With an interval of 0.125 and a last run at 45000.0 the entry
  // is due from 45000.125 on; at 45000.1 it has 0.025 days, or 36 minutes, to wait.
  return now - lastRun >= std::max(interval, 0.0) - kDueSlack;
}

double TaskEntry::TimeUntilDue(double now) const {
  if (IsDisabled()) return 1.0 / 24;
  if (IsOneShot() || IsDue(now)) return 0;
  return lastRun + interval - now;
}

bool TaskEntry::IsFinishedOneShot(double now) const { return IsOneShot() && lastRun > kRealDate && lastRun <= now; }

bool TaskEntry::SameWork(long theme, long taskType, long item) const {
  // Items 0 and -1 match each other, 7 and 0 do not.
  return themeId == theme && type == taskType && (itemId == item || (itemId <= 0 && item <= 0));
}

long TaskLock::Count() const {
  long n = 0;
  for (const Holder& h : holders) n += h.count;
  return n;
}

TaskLocks::~TaskLocks() {
  // A Holder does not close its handle itself, so whoever drops one must do it.
  for (TaskLock& l : m_locks)
    for (TaskLock::Holder& h : l.holders)
      if (h.process) CloseHandle(h.process);
}

TaskLock* TaskLocks::Find(long theme, long type) {
  for (TaskLock& l : m_locks)
    if (l.themeId == theme && l.type == type) return &l;
  return nullptr;
}

const TaskLock* TaskLocks::Find(long theme, long type) const {
  return const_cast<TaskLocks*>(this)->Find(theme, type);
}

void TaskLocks::Erase(TaskLock* lock) {
  for (TaskLock::Holder& h : lock->holders)
    if (h.process) CloseHandle(h.process);
  // The pointer must point into m_locks, as its distance from the start gives the index. Pointers
  // from an earlier Find are not valid after the erase.
  m_locks.erase(m_locks.begin() + (lock - m_locks.data()));
}

void TaskLocks::Lock(long theme, long type, DWORD pid) {
  // This process is stored as 0 and without a handle, so DropEnded passes its holder over.
  if (pid == GetCurrentProcessId()) pid = 0;
  HANDLE process = nullptr;
  // The process is known by a handle taken now, so a later process with the same
  // number is never taken for it. A process that has already ended locks nothing.
  if (pid != 0 && !(process = OpenProcess(SYNCHRONIZE, FALSE, pid))) return;
  TaskLock* l = Find(theme, type);
  if (!l) {
    m_locks.push_back(TaskLock{theme, type, {}});
    l = &m_locks.back();
  }
  for (TaskLock::Holder& h : l->holders)
    if (h.pid == pid) {
      ++h.count;
      // The holder already keeps a handle to this process; the second one would leak.
      if (process) CloseHandle(process);
      return;
    }
  TaskLock::Holder h;
  h.pid = pid;
  h.process = process;
  h.count = 1;
  l->holders.push_back(h);
}

void TaskLocks::Unlock(long theme, long type, DWORD pid) {
  if (pid == GetCurrentProcessId()) pid = 0;
  TaskLock* l = Find(theme, type);
  if (!l || l->holders.empty()) return;
  auto it = std::find_if(l->holders.begin(), l->holders.end(), [&](const TaskLock::Holder& h) { return h.pid == pid; });
  if (it == l->holders.end()) it = l->holders.begin();  // an unlock counts down the lock whoever set it
  // If process A holds one count and B unlocks, A's count falls to 0, its handle is closed and the
  // lock is gone.
  if (--it->count <= 0) {
    if (it->process) CloseHandle(it->process);
    l->holders.erase(it);
  }
  if (l->Count() <= 0) Erase(l);
}

void TaskLocks::Remove(long theme, long type) {
  if (TaskLock* l = Find(theme, type)) Erase(l);
}

bool TaskLocks::IsLocked(long theme, long type) const {
  const TaskLock* l = Find(theme, type);
  return l && l->Count() != 0;
}

long TaskLocks::Count(long theme, long type) const {
  const TaskLock* l = Find(theme, type);
  return l ? l->Count() : 0;
}

int TaskLocks::DropEnded() {
  int dropped = 0;
  // Both loops run backwards, so an erase does not move the elements still to be visited.
  for (size_t i = m_locks.size(); i-- > 0;) {
    TaskLock& l = m_locks[i];
    for (size_t k = l.holders.size(); k-- > 0;) {
      TaskLock::Holder& h = l.holders[k];
      // A wait of 0 only asks: the handle is signalled once the process has ended.
      if (!h.process || WaitForSingleObject(h.process, 0) != WAIT_OBJECT_0) continue;
      CloseHandle(h.process);
      l.holders.erase(l.holders.begin() + static_cast<long>(k));
      ++dropped;
    }
    if (l.holders.empty()) Erase(&l);
  }
  return dropped;
}
