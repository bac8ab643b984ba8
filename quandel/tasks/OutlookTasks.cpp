#include "quandel/tasks/OutlookTasks.h"

#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/QelErrDataMan.h"
#include "kelmirshare/foundation/XMLError.h"
#include "kelmirshare/interchange/outlook/LocalSync.h"
#include "quandel/tasks/TaskHost.h"

void LocalSyncTask::ProcessTheme() {
  if (ThemeId() != -1) {
    ThemeStep(ThemeId());
    return;
  }
  for (const ITaskHost::Theme& theme : Host().GetThemes()) {
    if (IsCanceled()) return;
    try {
      Light().Login(theme.id);
      ThemeStep(theme.id);
    } catch (const mySTL::Error& e) {
      ReportError(e.GetText());
    }
  }
}

void LocalSyncTask::ThemeStep(long themeId) {
  if (IsCanceled()) return;
  try {
    QelDataMan::MThemeExPtr theme = Light()->GetCurrentTheme();
    if (!theme.get() || !theme->IsLocalSyncNeed()) return;
    Host().PostToFrame(kMsgLocalSyncState, static_cast<WPARAM>(themeId), 1);
    try {
      const bool reached = IntegrateAll(Light().GetVyxManager(), !IsOneShot(), m_bCanceled);
      if (!reached) {
        Log(IsOneShot() ? CString(u"\n\t!!!\tCan not establish a connection to Outlook")
                        : CString(u"\n\t!!!\tOutlook is not running, skip task"));
      }
    } catch (const XMLError::XMLError& e) {
      ReportError(CString(e.GetMessage()));
    } catch (const mySTL::Error& e) {
      ReportError(e.GetText());
    }
    Host().PostToFrame(kMsgLocalSyncState, static_cast<WPARAM>(themeId), 0);
  } catch (const mySTL::Error& e) {
    ReportError(e.GetText());
  }
}
