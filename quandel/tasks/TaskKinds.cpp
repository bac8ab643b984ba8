// The factory of task kinds by type.
#include "quandel/tasks/AutoGroomTask.h"

AutoGroomTask* CreateTaskByType(CTasksManager& manager, const TaskEntryPtr& entry) {
  switch (entry->type) {
    default:
      return nullptr;
  }
}
