/*
 * Forwards task requests to whichever ILocalInterface is registered, held in one atomic pointer
 * shared by all threads. Until one is set, commands do nothing and queries answer false.
 */
#include "quandel/AutoGroom.h"

#include <atomic>

namespace AutoGroom {
namespace {
std::atomic<ILocalInterface*> g_local{nullptr};
}  // namespace

// Returns the interface replaced; null detaches. It is not owned here and must outlive calls
// already under way.
ILocalInterface* SetLocalInterface(ILocalInterface* local) { return g_local.exchange(local); }

void ExecTask(long theme, long type, long priority, long item, long argument) {
  // Loaded once, so the test and the call use the same pointer.
  if (ILocalInterface* l = g_local.load()) l->ExecTask(theme, type, priority, item, argument);
}

void AddTask(long theme, long type, double interval, long priority) {
  if (ILocalInterface* l = g_local.load()) l->AddTask(theme, type, interval, priority);
}

void RemoveTask(long theme, long type, long item) {
  if (ILocalInterface* l = g_local.load()) l->RemoveTask(theme, type, item);
}

void LockTasks(long theme, long type, long operation) {
  if (ILocalInterface* l = g_local.load()) l->LockTasks(theme, type, operation);
}

void LockTasks(long theme, long type, long operation, unsigned long pid) {
  if (ILocalInterface* l = g_local.load()) l->LockTasksOf(theme, type, operation, pid);
}

bool IsExistTask(long selector, long type, long theme, long item) {
  ILocalInterface* l = g_local.load();
  return l && l->IsExistTask(selector, type, theme, item);
}

}  // namespace AutoGroom
