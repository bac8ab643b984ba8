// The background task manager's local interface, as the rest of the manager calls
// it. The task manager installs its implementation while it exists; without one
// every call does nothing (IsExistTask answers false).
#pragma once

namespace AutoGroom {

class ILocalInterface {
 public:
  virtual ~ILocalInterface() = default;
  virtual void ExecTask(long theme, long type, long priority, long item, long argument) = 0;
  // interval: the repeat interval in days.
  virtual void AddTask(long theme, long type, double interval, long priority) = 0;
  virtual void RemoveTask(long theme, long type, long item) = 0;
  virtual void LockTasks(long theme, long type, long operation) = 0;
  virtual bool IsExistTask(long selector, long type, long theme, long item) = 0;
  // A lock operation of a process (0: this one); a lock is dropped when its process
  // has ended.
  virtual void LockTasksOf(long theme, long type, long operation, unsigned long pid) {
    LockTasks(theme, type, operation);
  }
};

// Installs the implementation (null: none) and returns the previous one.
ILocalInterface* SetLocalInterface(ILocalInterface* local);

void ExecTask(long theme, long type, long priority, long item, long argument);
void AddTask(long theme, long type, double interval, long priority);
void RemoveTask(long theme, long type, long item);
void LockTasks(long theme, long type, long operation);
void LockTasks(long theme, long type, long operation, unsigned long pid);
bool IsExistTask(long selector, long type, long theme, long item);

}  // namespace AutoGroom
