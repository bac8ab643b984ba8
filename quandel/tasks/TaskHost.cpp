/*
 * Answers the tasks' questions about themes and carries their news to the windows and the sync
 * log. Theme data comes from the data manager through Light(), while window handles are looked up
 * at each call, so a message for a window that is not there is dropped. Database errors of type
 * mySTL::Error end here: they are caught, written through Report and turned into a partial list,
 * false or 0, which the callers must take as an ordinary answer. The sync log calls go straight on
 * to GetSyncTraceLog().
 */
#include "quandel/tasks/TaskHost.h"

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/Error.h"
#include "kelmirshare/foundation/HttpRec.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/services/KelmirWnds.h"
#include "quandel/CallServer.h"
#include "quandel/ManagerFrame.h"
#include "quandel/SyncLog.h"
#include "quandel/tasks/AutoGroomTask.h"
#include "quandel/tasks/LogFile.h"

namespace {

constexpr UINT kMsgClientSyncEnded = 2364;
constexpr long kArticleBusinessTicket = 26;

// A front end of the task manager's own, for the database only.
CAutoGroomManLight& Light() {
  // One front end per thread, made at the thread's first use and destroyed with the thread, so the
  // loop thread and the task threads do not share one.
  thread_local CAutoGroomManLight light(-2);
  return light;
}

void Report(const char16_t* where, const mySTL::Error& e) {
  CString text = CString(where) + e.GetText();
  Light().CommErrorLog(kErrorReport, static_cast<const char16_t*>(text));
}

}  // namespace

std::vector<ITaskHost::Theme> DataManTaskHost::GetThemes() {
  std::vector<Theme> out;
  try {
    QelDataMan::MThemeColPtr themes = Light()->GetThemes();
    QelDataMan::MThemeEnumPtr all = themes->GetEnumerator();
    while (all->MoveNext()) {
      const QelDataMan::MThemeEx* t = all->GetCurrent();
      out.push_back({t->GetThemeID(), t->GetTitle(), t->GetSettingL(27)});
    }
  } catch (const mySTL::Error& e) {
    Report(u"CTasksManager::GetThemesList() - ", e);
  }
  return out;
}

bool DataManTaskHost::GetTheme(long themeId, Theme& theme) {
  try {
    QelDataMan::MThemeColPtr themes = Light()->GetThemes();
    QelDataMan::MThemeExPtr t = themes->Read(themeId);
    // A missing theme gives false without a log entry, a failed read gives false with one. Either
    // way the caller's theme stays as it was, since it is assigned after all three values have
    // been read.
    if (!t.get()) return false;
    theme = {t->GetThemeID(), t->GetTitle(), t->GetSettingL(27)};
    return true;
  } catch (const mySTL::Error& e) {
    Report(u"AutoGroom::AddThemeTasks() - ", e);
    return false;
  }
}

long DataManTaskHost::GetAutoSyncTimeOut(long themeId) {
  try {
    // The 0 of an error reads the same as no automatic sync: AddDefaultTasks then adds no entry of
    // type 5.
    return Light()->GetThemeSettingTL(themeId, 19, 0);
  } catch (const mySTL::Error& e) {
    Report(u"CTasksSchedule::GetAutoSyncTimeOut() - ", e);
    return 0;
  }
}

void DataManTaskHost::PostToFrame(UINT message, WPARAM wParam, LPARAM lParam) {
  if (HWND frame = GetFrameWnd()) PostMessageW(frame, message, wParam, lParam);
}

void DataManTaskHost::SendToMain(UINT message, WPARAM wParam, LPARAM lParam) {
  // SendMessageW returns after the window has handled the message, so the calling task waits for
  // the main window's thread. PostToMain does not wait.
  if (HWND main = KelmirShare::GetKelmirShareMainWnd()) SendMessageW(main, message, wParam, lParam);
}

void DataManTaskHost::PostToMain(UINT message, WPARAM wParam, LPARAM lParam) {
  if (HWND main = KelmirShare::GetKelmirShareMainWnd()) PostMessageW(main, message, wParam, lParam);
}

void DataManTaskHost::SendThemeRefreshHint(long themeId) {
  // The manager's frame (the shared main window) refreshes its views and passes the
  // hint on to the clients.
  SendRefreshHint(MRefreshHint::StateChanged, themeId, QelDataMan::entTheme, nullptr);
}

void DataManTaskHost::NotifyClient(long themeId, long taskType, long itemId) {
  try {
    KelmirWnds::CKelmirWnds client(themeId, nullptr);
    // Without a window for the theme there is nobody to tell, and the article is not read at all.
    if (!client.GetHwnd()) return;
    if (itemId > 0) {
      QelDataMan::MArticleCol articles(&Light().GetVyxManager());
      QelDataMan::MArticleExPtr a = articles.Read(itemId);
      // Article 12 of type 26 is posted as 0, article 12 of another type as 12; an item of -1
      // becomes 0 at the post.
      if (a.get() && a->GetType() == kArticleBusinessTicket) itemId = 0;
    }
    PostMessageW(client, kMsgClientSyncEnded, static_cast<WPARAM>(taskType), itemId > 0 ? itemId : 0);
  } catch (const mySTL::Error& e) {
    // The notice is a courtesy: the error goes to the task manager's log.
    Report(u"DataManTaskHost::NotifyClient() - ", e);
  }
}

void DataManTaskHost::ShowThemeWindow(long themeId) {
  if (!KelmirWnds::CKelmirWnds(themeId, nullptr).GetHwnd()) KelmirWnds::ExecKelmir(GetFrameWnd(), themeId);
}

// The leading :: picks the global function; without it the method would call itself without end.
bool DataManTaskHost::IsWorkingOnline() { return ::IsWorkingOnline(); }

bool DataManTaskHost::IsOnline() { return CHttpRec::IsOnline(); }

bool DataManTaskHost::IsThemePublished(long themeId) {
  try {
    QelDataMan::MThemeColPtr themes = Light()->GetThemes();
    QelDataMan::MThemeExPtr t = themes->Read(themeId);
    // A local theme has the local bit of its type; its flags' first bit marks a
    // suspended theme, not a published one.
    return t.get() && (t->GetType() & QelDataMan::stLocal) == 0;
  } catch (const mySTL::Error& e) {
    Report(u"SyncTask - ", e);
    return false;
  }
}

// The manager's sync log ("Synchronize.log", the sync window, the tray through 1529).
void DataManTaskHost::SyncLogBeginEnd(int end, long themeId) { GetSyncTraceLog().OnSyncBeginEnd(end, themeId); }

void DataManTaskHost::SyncLogMessage(long code, const CString& text) { GetSyncTraceLog().OnMessage(code, text); }

bool DataManTaskHost::SyncLogInfo(long code, long value, const CString& text) {
  return GetSyncTraceLog().OnSyncInfo(code, 0, value, text);
}

void DataManTaskHost::SyncLogError(long code, const CString& text, long themeId) {
  GetSyncTraceLog().OnSyncError(code, text, themeId);
}
