// The Outlook task kinds: the local sync (type 16) runs the Outlook integration of
// each theme that has local changes waiting.
#pragma once

#include "quandel/tasks/AutoGroomTask.h"

class LocalSyncTask : public AutoGroomTask {
 public:
  using AutoGroomTask::AutoGroomTask;
  // The entry's theme, or every theme (-1), each logged into in turn.
  void ProcessTheme() override;

  // Sent to the frame around a theme's integration: (theme id, 1) and (theme id, 0).
  static constexpr UINT kMsgLocalSyncState = 1529;

 private:
  void ThemeStep(long themeId);
};
