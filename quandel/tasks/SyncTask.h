// The sync tasks (theme sync, article sync, master-location release and fetch, join,
// full sync) and the article restore, with the notification sink that follows a
// sync's progress, counts what went over the wire, tells the sync log and the windows
// and stops the sync when the task is cancelled.
//
// The synchroniser comes from CreateSyncObject, a seam: the program's default runs the
// shared library's SyncEx on the task's own data manager instance; tests put a fake
// synchroniser in its place.
#pragma once

#include <memory>

#include "kelmirshare/sync/SyncNotify.h"
#include "quandel/tasks/AutoGroomTask.h"

// What a sync task asks of a synchroniser. Errors reach the sink (code 1); an
// operation returns false when it did not complete.
class ITaskSyncer {
 public:
  virtual ~ITaskSyncer() = default;
  virtual void SetNotify(ISyncNotify* sink) = 0;
  virtual bool SyncTheme(long themeId, bool getAll) = 0;
  virtual bool JoinTheme(long themeId) = 0;
  virtual bool ReleaseMLoc(long themeId, long itemId) = 0;
  virtual bool FetchMLoc(long themeId, long itemId, bool onlyToken) = 0;
  virtual bool SyncArticle(long themeId, long itemId) = 0;
  virtual bool RestoreArticle(long themeId, long itemId) = 0;
  // The user's busy plan to the default server.
  virtual bool SyncOutlAppnts(bool force) = 0;
};

using CreateSyncObjectFn = std::unique_ptr<ITaskSyncer> (*)(AutoGroomTask& task);
// A synchroniser for the task (on the task's front end).
std::unique_ptr<ITaskSyncer> CreateSyncObject(AutoGroomTask& task);
// Puts a factory in place of the default (null: the default again).
void SetCreateSyncObject(CreateSyncObjectFn factory);

class SyncTask : public AutoGroomTask {
 public:
  using AutoGroomTask::AutoGroomTask;
  void Run() override;
  void ProcessTheme() override;

 protected:
  // Runs one synchroniser operation between the sync log's begin and end.
  void RunSync(bool cancellable);
};

// Type 19: restores one article from the server; cannot be cancelled through the sink.
class RestoreArticleTask : public SyncTask {
 public:
  using SyncTask::SyncTask;
  void Run() override;
};
