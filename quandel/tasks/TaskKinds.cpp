// The factory of task kinds by type.
#include "quandel/tasks/AutoGroomTask.h"
#include "quandel/tasks/MaintenanceTasks.h"
#include "quandel/tasks/OutlookTasks.h"
#include "quandel/tasks/SyncTask.h"

// Turns an entry's type into a new task object, which the caller owns: StartTask puts it into a
// unique_ptr at once. Several types may share a class, and the task gets the whole entry, so it
// can still tell them apart: 5, 6, 7, 9 and 25 all become a SyncTask.
AutoGroomTask* CreateTaskByType(CTasksManager& manager, const TaskEntryPtr& entry) {
  switch (entry->type) {
    case 5:
    case 6:
    case 7:
    case 9:
    case 25:
      return new SyncTask(manager, entry);
    case 19:
      return new RestoreArticleTask(manager, entry);
    case 1:
      return new UrlTitleTask(manager, entry);
    case 2:
      return new OnHoldTask(manager, entry);
    case 3:
      return new FolderImportTask(manager, entry);
    case 4:
    case 26:
      return new ReindexTask(manager, entry);
    case 11:
      return new FavoritesImportTask(manager, entry);
    case 22:
    case 23:
    case 24:
      return new ProblemItemTask(manager, entry);
    case 27:
      return new SmartCopyTask(manager, entry);
    case 12:
      return new DiscussionMarkTask(manager, entry);
    case 13:
      return new BrokenLinkTask(manager, entry);
    case 18:
      return new ThemeCleanTask(manager, entry);
    case 14:
      return new TempCleanupTask(manager, entry);
    case 21:
      return new LocalCopyCleanupTask(manager, entry);
    case 16:
      return new LocalSyncTask(manager, entry);
    case 10:
      return new AppointmentSyncTask(manager, entry);
    // An unknown type gives null, not an exception; StartTask answers it by setting the entry's
    // interval to 0.
    default:
      return nullptr;
  }
}
