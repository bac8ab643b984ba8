/*
 * Runs the scheduled exchange with Outlook in two forms. The local sync goes theme by theme,
 * integrates those that need it and passes what the integration reported to the task's report. The
 * appointment sync collects busy times from Outlook folders and from accepted theme events, stores
 * each as a period under a stable id and notes the stored periods in m_seen. Periods not noted are
 * then deleted, and the plan goes to the server. Deletion relies on a full walk, so errors clear
 * m_complete and cancelling is checked before each stage.
 */
#include "quandel/tasks/OutlookTasks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kelmirshare/datamanager/BusyPlan.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/TaskEvent.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/HttpRec.h"
#include "kelmirshare/interchange/outlook/Outlook.h"
#include "platform/kernel/Kernel.h"
#include "platform/paths/PathText.h"
#include "platform/time/Clock.h"

#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/QelErrDataMan.h"
#include "kelmirshare/foundation/XMLError.h"
#include "kelmirshare/interchange/outlook/LocalSync.h"
#include "quandel/tasks/SyncTask.h"
#include "quandel/tasks/TaskHost.h"

// ThemeStep works on the theme that is current in Light(), so the loop logs in to each theme
// first. A theme whose login fails is reported and the next one follows. An entry for a single
// theme does no login here.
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

// A theme that needs no sync leaves before the first message. Once the frame was sent 1 it must
// also get 0, so the integration has an inner try: an error caught there is reported and the
// closing message still goes out.
void LocalSyncTask::ThemeStep(long themeId) {
  if (IsCanceled()) return;
  try {
    QelDataMan::MThemeExPtr theme = Light()->GetCurrentTheme();
    if (!theme.get() || !theme->IsLocalSyncNeed()) return;
    Host().PostToFrame(kMsgLocalSyncState, static_cast<WPARAM>(themeId), 1);
    try {
      CIntegrationReport report;
      // A scheduled run passes true, a one-shot false, and the log wording for an unreached
      // Outlook follows the same split. That case is logged, while the report lines count as
      // errors.
      const bool reached = IntegrateAll(Light().GetVyxManager(), !IsOneShot(), m_bCanceled, &report);
      // What failed or was decided on a conflict: the run is not a success.
      for (const CString& line : report) ReportError(line);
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

// ---- Appointment sync ------------------------------------------------------------------

namespace {

using namespace kel::automation;

constexpr long kItemAppointment = 26;

// Tokenize moves start on and sets it below zero once nothing is left, which ends the loop. Pieces
// are trimmed and blank ones dropped: "Work, ,Home " gives "Work" and "Home".
std::vector<CString> SplitList(const CString& text) {
  std::vector<CString> out;
  int start = 0;
  for (CString piece = text.Tokenize(u",", start); start >= 0; piece = text.Tokenize(u",", start)) {
    piece.Trim();
    if (!piece.IsEmpty()) out.push_back(piece);
  }
  return out;
}

bool Contains(const std::vector<CString>& list, const CString& text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

}  // namespace

// The day is fixed when the task is made, as a whole number in local time. The windows below count
// from it, so a run that passes midnight keeps the same limits to its end.
AppointmentSyncTask::AppointmentSyncTask(CTasksManager& manager, TaskEntryPtr entry)
    : AutoGroomTask(manager, std::move(entry)), m_today(std::floor(kel::OleNowLocal())) {}

// Rounds to whole minutes and gives two neighbouring half-hour marks. At 10:20, h is 10 and m is
// 20, giving 10:30 and 11:00; 10:30 itself gives the same pair, and 10:45 gives 11:00 and 11:30.
// At 23:45, h + 1 is 24, so the first date is midnight of the next day.
void AppointmentSyncTask::BrokenDates(double now, double dates[2]) {
  const double day = std::floor(now);
  const long minutes = std::lround((now - day) * 1440.0);
  const long h = minutes / 60;
  const long m = minutes % 60;
  if (m <= 30) {
    dates[0] = day + (h * 60 + 30) / 1440.0;
    dates[1] = day + (h + 1) * 60 / 1440.0;
  } else {
    dates[0] = day + (h + 1) * 60 / 1440.0;
    dates[1] = day + ((h + 1) * 60 + 30) / 1440.0;
  }
}

// The setting is read for each line, so logging can be switched during a run. The file is opened
// and closed per line, and a line is dropped when it cannot be opened.
void AppointmentSyncTask::AppLog(const CString& text) {
  if (ReadAppLong(u"Debug", u"AppSyncLog", 0) == 0) return;
  const std::string path = kel::ToPosixPath(MakeMyKelmirPath(u"AppSync.log"));
  if (FILE* f = std::fopen(path.c_str(), "a")) {
    const CString line = CString(CDateTime().Format()) + u"\t" + text + u"\n";
    std::fputs(line.ToUtf8().c_str(), f);
    std::fclose(f);
  }
}

void AppointmentSyncTask::ProcessTheme() {
  AppLog(u"******************************************************");
  AppLog(u"Start");
  if (!Host().IsWorkingOnline()) {
    Log(u"\nOffline Mode. Skip synchornization");
    AppLog(u"\nOffline Mode. Skip synchornization");
    return;
  }
  QelDataMan::MManagerEx& man = Light().GetVyxManager();
  // Defaults for a user without settings: 8:00 to 17:00 as fractions of a day, and the five lowest
  // day bits (31). OutlookPart replaces them with the calendar's own values when its walk gets
  // through.
  if (!QelDataMan::IsSetWorkingTime(&man)) QelDataMan::SetWorkingTime(&man, 1.0 / 3.0, 17.0 / 24.0);
  if (!QelDataMan::IsSetWorkingDays(&man)) QelDataMan::SetWorkingDays(&man, static_cast<VyxWeekDays>(31));
  if (!IsCanceled() && ReadAppLong(u"AutoGroom", u"Task10000", 0) > 0) {
    Log(u"\nRun for Outlook");
    AppLog(u"!Outlook:");
    // Leaving here also skips the deletion: without a walk the Outlook periods would all look
    // unseen.
    if (!OutlookPart()) {
      AppLog(u"\t!!!Outlook is offline, stop!");
      return;
    }
  }
  if (!IsCanceled()) {
    AppLog(u"!Kelmir appointments:");
    try {
      EventPart();
    } catch (...) {
      // The rethrow leaves before DeleteUnseen, which would take the events not yet stored for
      // gone.
      m_complete = false;
      throw;
    }
  }
  // A cancelled walk leaves m_seen short without clearing m_complete, so this check is what keeps
  // the deletion from running on a partial list.
  if (!IsCanceled()) {
    AppLog(u"!Deletion:");
    DeleteUnseen();
  }
  if (!IsCanceled()) {
    // The periods are already stored locally at this point; being offline skips just the hand-over
    // to the server.
    if (CHttpRec::IsOnline()) {
      Sleep(500);
      AppLog(u"!Sync:");
      PublishBusyPlan();
    } else {
      Log(u"\nIs not Online now. Skip synchornization");
    }
  }
  AppLog(u"End");
  AppLog(u"******************************************************");
  AppLog(u"");
}

namespace {

// Follows the busy-plan sync: keeps its errors for the task's log; it is never
// cancelled.
class BusyPlanSink : public ISyncNotify {
 public:
  VyxSyncNotifyReply ShowSyncInfo(const CSyncInfo& info) override {
    if (info.GetCode() == syncShowError) {
      CString line;
      line.Format(u"\n\t!!!\tBusy plan sync failed (%d): %s", static_cast<int>(info.GetValue()),
                  info.GetText().GetString());
      lines.push_back(line);
    }
    return syncContinue;
  }
  std::vector<CString> lines;
};

}  // namespace

// Errors reach the sink during the sync and are logged once it is over. A data manager error that
// is thrown becomes one more line, so it does not end the task.
void AppointmentSyncTask::PublishBusyPlan() {
  std::unique_ptr<ITaskSyncer> syncer = CreateSyncObject(*this);
  BusyPlanSink sink;
  syncer->SetNotify(&sink);
  try {
    syncer->SyncOutlAppnts(false);
  } catch (const KelmirShare::QelErrDataMan& e) {
    sink.lines.push_back(CString(u"\n\t!!!\t") + e.GetText());
  }
  for (const CString& line : sink.lines) Log(line);
}

// The result tells whether Outlook could be reached, not whether the walk went well. An error
// during the walk clears m_complete and still gives true, so theme events are stored but nothing
// is deleted.
bool AppointmentSyncTask::OutlookPart() {
  COutlook outlook(false);
  if (!outlook.IsAppCreate()) {
    Log(u"\n\t!!!\tCan not start or can not establish a connection to Outlook.");
    return false;
  }
  m_desktopStore = outlook.IsDesktopStore();
  try {
    // Taken before any folder is walked, because HandleAppointment compares each appointment with
    // these times.
    BrokenDates(kel::OleNowLocal(), m_broken);
    CString line;
    line.Format(u"!Outlook broken dates: %s %s", CDateTime(m_broken[0]).Format().GetString(),
                CDateTime(m_broken[1]).Format().GetString());
    AppLog(line);
    if (ReadAppLong(u"Crack", u"AppSyncAllFolders", 0) != 0) {
      m_mode = 1;
      AppLog(u"!All Folders mode.");
      for (int f : {10, 3, 16, 11, 12, 4, 5}) {
        // The desktop's store has only its four kinds' folders.
        if (m_desktopStore && f != olFolderContacts && f != olFolderNotes) continue;
        IDispatchPtr folder = outlook.GetDefFolder(static_cast<OlDefaultFolders>(f));
        // The ids must be complete before WalkFolders starts, as HandleFolder looks each folder up
        // in them.
        if (folder) m_excluded.push_back(Text(Get(folder.GetInterfacePtr(), u"EntryID")));
      }
      if (!IsCanceled()) WalkFolders(outlook.GetFolders().GetInterfacePtr());
    } else {
      AppLog(u"!Folder Calendar.");
      // With m_mode still 0 nothing is filtered, so the calendar's subfolders are read too.
      if (IDispatchPtr calendar = outlook.GetDefFolder(olFolderCalendar)) HandleFolder(calendar.GetInterfacePtr());
      if (!IsCanceled()) {
        const CString names = Light()->GetPropS(15);
        m_selected = SplitList(names);
        if (!m_selected.empty() && !IsCanceled()) {
          AppLog(u"!Used Selected Folders: " + names);
          // Set after the calendar was read and before the walk, since HandleFolder picks its
          // filter by it. A calendar folder that is also selected is met twice; Store then finds
          // the same id and writes the same period again.
          m_mode = 2;
          WalkFolders(outlook.GetFolders().GetInterfacePtr());
        }
      }
    }
    if (!IsCanceled()) {
      double start = 1.0 / 3.0;
      double end = 17.0 / 24.0;
      outlook.GetDefCalWorkPeriod(start, end);
      QelDataMan::SetWorkingTime(&Light().GetVyxManager(), start, end);
      QelDataMan::SetWorkingDays(&Light().GetVyxManager(), static_cast<VyxWeekDays>(outlook.GetCalWorkingDays()));
    }
  } catch (const mySTL::Error& e) {
    m_complete = false;
    ReportError(e.GetText());
  } catch (const _com_error&) {
    m_complete = false;
  }
  return true;
}

// Calls HandleFolder, which calls back here for subfolders, so the whole tree is covered depth
// first. A null collection ends the branch.
void AppointmentSyncTask::WalkFolders(IDispatch* folders) {
  if (!folders) return;
  COutLookItems list{IDispatchPtr(folders)};
  for (IDispatchPtr f = list.GetFirst(); f && !IsCanceled(); f = list.GetNext()) HandleFolder(f.GetInterfacePtr());
}

// Subfolders come before the folder's own items. An exclusion in mode 1 stops the descent into
// subfolders. In mode 2 the descent goes on through folders that are not selected, so a selected
// name is found at any depth.
void AppointmentSyncTask::HandleFolder(IDispatch* folder) {
  bool excluded = false;
  bool notSelected = false;
  if (m_mode == 1) excluded = Contains(m_excluded, Text(Get(folder, u"EntryID")));
  const CString name = Text(Get(folder, u"Name"));
  if (m_mode == 2) notSelected = !Contains(m_selected, name);
  if (!excluded) WalkFolders(AsDispatch(Get(folder, u"Folders")).GetInterfacePtr());
  if (IsCanceled() || (m_mode == 2 && notSelected)) return;
  AppLog(u"->" + name);
  try {
    COutLookItems items(AsDispatch(Get(folder, u"Items")));
    for (IDispatchPtr item = items.GetFirst(); item && !IsCanceled(); item = items.GetNext())
      HandleItem(item.GetInterfacePtr());
  } catch (const _com_error&) {
    AppLog(u"\t!pItems->GetFirst() is failed");
    m_complete = false;
  }
}

// Items of another class, or without a readable one, are passed over without marking the walk
// incomplete.
void AppointmentSyncTask::HandleItem(IDispatch* item) {
  _variant_t cls;
  if (!TryGet(item, u"Class", cls) || static_cast<long>(cls) != kItemAppointment || IsCanceled()) return;
  try {
    _variant_t recurring;
    if (TryGet(item, u"IsRecurring", recurring) && static_cast<bool>(recurring)) {
      IDispatchPtr pattern = AsDispatch(Call(item, u"GetRecurrencePattern"));
      double time = static_cast<double>(Get(pattern.GetInterfacePtr(), u"StartTime"));
      // Keeps the time of day, because GetOccurrence wants the exact start of an occurrence. With
      // m_today 45000 and a 9:00 series (0.375), day d = 2 asks for 45002.375.
      time -= std::floor(time);
      if (time < 0) time = 0;
      const CString entryId = Text(Get(item, u"EntryID"));
      for (int d = 0; d < 90 && !IsCanceled(); ++d) {
        IDispatchPtr occurrence;
        try {
          occurrence = AsDispatch(Call(pattern.GetInterfacePtr(), u"GetOccurrence", {_variant_t(m_today + d + time, VT_DATE)}));
        } catch (const _com_error&) {
          continue;  // no occurrence that day
        }
        if (!occurrence) break;
        const double start = static_cast<double>(Get(occurrence.GetInterfacePtr(), u"Start"));
        // The occurrences share the EntryID of their series, so the start is appended to give each
        // its own period.
        HandleAppointment(occurrence.GetInterfacePtr(), entryId + CDateTime(start).Format());
      }
    } else {
      HandleAppointment(item, Text(Get(item, u"EntryID")));
    }
  } catch (const mySTL::Error& e) {
    m_complete = false;
    Log(u"RunIterate error: " + e.GetText());
  }
}

void AppointmentSyncTask::HandleAppointment(IDispatch* appointment, const CString& id) {
  if (static_cast<long>(Get(appointment, u"BusyStatus")) == 0) return;  // free
  const double start = static_cast<double>(Get(appointment, u"Start"));
  const double end = static_cast<double>(Get(appointment, u"End"));
  // Nothing that starts more than 1095 days (three years of 365) ahead is kept.
  if (start > m_today + 1095) return;
  // Start and end must both equal the same mark, within about a millisecond. In a run at 10:20 an
  // entry from 10:30 to 10:30 is dropped, while one from 10:30 to 11:00 stays.
  for (double broken : m_broken)
    if (std::fabs(start - broken) < 1e-8 && std::fabs(end - broken) < 1e-8) return;
  Store(id, start, end, Text(Get(appointment, u"Subject")));
}

void AppointmentSyncTask::Store(const CString& id, double start, double end, const CString& title) {
  if (std::floor(end) < m_today - 7) return;
  QelDataMan::MBusyPlanEx period(&Light().GetVyxManager());
  CString line;
  if (!period.Read(id)) {
    period.SetGUID(id);
    line.Format(u"New: %s\t\t(%s)\t%s %s", id.GetString(), title.GetString(), CDateTime(start).Format().GetString(),
                CDateTime(end).Format().GetString());
    // The comparison serves the log alone; the period is written below in each case.
    AppLog(line);
  } else if (std::fabs(period.GetFrom() - start) >= 1e-8 || std::fabs(period.GetUntill() - end) >= 1e-8) {
    line.Format(u"Update: %s %s (%s %s)->(%s %s)", id.GetString(), title.GetString(),
                CDateTime(period.GetFrom()).Format().GetString(), CDateTime(period.GetUntill()).Format().GetString(),
                CDateTime(start).Format().GetString(), CDateTime(end).Format().GetString());
    AppLog(line);
  }
  period.SetFrom(start);
  period.SetUntill(end);
  period.Update();
  // Noted after Update; DeleteUnseen compares by this id, not by the text id.
  m_seen.push_back(period.BPlanID);
}

// Searches all themes, but judges acceptance by the contact of the user's role in the current
// theme. The search dates match the limits used for appointments, converted to UTC.
void AppointmentSyncTask::EventPart() {
  QelDataMan::MManagerEx& man = Light().GetVyxManager();
  QelDataMan::MThemeExPtr theme = man.GetCurrentTheme();
  if (!theme.get()) mySTL::ThrowNotInitialized();
  QelDataMan::MRoleExPtr role = theme->GetCurrentRole();
  if (!role.get()) return;
  QelDataMan::MArticleExPtr contact = role->GetContact();
  if (!contact.get()) return;
  CString xml;
  xml.Format(u"<KelmirFind><Articles><Type>Event</Type><EventInvited>CurrentUser</EventInvited>"
             u"<EventEndDate><DateRange><From>%s</From><Till>%s</Till></DateRange></EventEndDate></Articles></KelmirFind>",
             CDateTimeISO::ToUTC(m_today - 7).GetString(), CDateTimeISO::ToUTC(m_today + 1095).GetString());
  QelDataMan::MArticleEnumPtr events = man.FindXMLThemesArtRes(fxttAllThemes, xml);
  while (!IsCanceled() && events->MoveNext()) {
    QelDataMan::MArticleEx article(*events->GetCurrent());
    QelDataMan::CEvent event(&article);
    if (article.GetSharedState() != 1 || static_cast<long>(event.GetBusyStatus()) == 1) continue;
    if (event.GetAcceptParticipation(contact->ArtID) != apAccepted) continue;
    // The event's GUID serves as the period's id, so a later run updates the same period when the
    // event moves.
    Store(article.GetModifyInfo()->GetGUIDStr(), event.GetStartTime(), event.GetEndTime(), article.GetTitleUser());
  }
}

void AppointmentSyncTask::DeleteUnseen() {
  if (!m_complete) {
    AppLog(u"\tnot after an incomplete walk");
    return;
  }
  QelDataMan::MBusyPlanEnumPtr all = QelDataMan::MBusyPlanCol(&Light().GetVyxManager()).GetEnumerator();
  // Collected first and deleted afterwards, so that no period is removed while the enumerator
  // runs. Cancelling between two deletions leaves the rest for a later run.
  std::vector<QelDataMan::MBusyPlanEx> gone;
  while (all->MoveNext()) {
    const QelDataMan::MBusyPlanEx& p = *all->GetCurrent();
    if (p.GetFrom() == 0.0 && p.GetUntill() == 0.0) continue;  // deleted before, waiting for the server
    if (std::find(m_seen.begin(), m_seen.end(), p.BPlanID) == m_seen.end()) gone.push_back(p);
  }
  for (QelDataMan::MBusyPlanEx& p : gone) {
    if (IsCanceled()) return;
    AppLog(u"Delete: " + p.GetGUID());
    p.Delete();
  }
}
