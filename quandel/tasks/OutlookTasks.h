// The Outlook task kinds: the local sync (type 16) runs the Outlook integration of
// each theme that has local changes waiting; the appointment sync (type 10) keeps the
// user's busy periods.
#pragma once

#include <vector>

#include "kelmirshare/interchange/outlook/Automation.h"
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

// The appointment sync (type 10): the user's busy Outlook appointments (recurring ones
// for the next 90 days) and the theme events the user accepted become busy periods;
// periods no longer seen are deleted, but only after a walk that met no error, so a
// folder that could not be read never loses its periods. Lines go to "AppSync.log"
// while "Debug"/"AppSyncLog" is set.
class AppointmentSyncTask : public AutoGroomTask {
 public:
  AppointmentSyncTask(CTasksManager& manager, TaskEntryPtr entry);
  void ProcessTheme() override;

  // The two times of this hour that Outlook may use for a broken appointment.
  static void BrokenDates(double now, double dates[2]);

 private:
  bool OutlookPart();
  void EventPart();
  void DeleteUnseen();
  void WalkFolders(IDispatch* folders);
  void HandleFolder(IDispatch* folder);
  void HandleItem(IDispatch* item);
  void HandleAppointment(IDispatch* appointment, const CString& id);
  void Store(const CString& id, double start, double end, const CString& title);
  void AppLog(const CString& text);

  double m_today;
  double m_broken[2] = {0, 0};
  int m_mode = 0;  // 0 calendar, 1 all folders, 2 selected folders
  std::vector<CString> m_excluded;
  std::vector<CString> m_selected;
  std::vector<long> m_seen;
  // Hands the busy plan to the default server (a synchroniser of CreateSyncObject).
  void PublishBusyPlan();
  bool m_complete = true;  // no error met in this run
  bool m_desktopStore = false;  // the desktop's store answers in Outlook's place
};
