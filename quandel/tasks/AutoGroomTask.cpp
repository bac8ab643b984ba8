/*
 * Carries one schedule entry from construction to its end notice on a thread of its own. The
 * constructor marks the entry as running and copies its values; Thread then builds up the log line
 * in pieces, lets Run choose between article, theme and theme-less work, logs the front end out
 * and reports back to the manager. Errors of the work end in Run, so the closing steps follow even
 * when the work fails.
 */
#include "quandel/tasks/AutoGroomTask.h"

#include <cstdarg>

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/Error.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/SharedStaff.h"
#include "quandel/tasks/LogFile.h"
#include "quandel/tasks/TasksManager.h"

namespace {
constexpr UINT kMsgTaskStartEnd = 1532;
}  // namespace

CAutoGroomManLight::CAutoGroomManLight(long themeId) : CVyxManLightFileError(AutoGroomLog().GetPath(), themeId) {}

void CAutoGroomManLight::CommErrorLog(const char16_t* text) const {
  AutoGroomLog().Write(CString(text ? text : u"") + u"\n");
}

AutoGroomTask::AutoGroomTask(CTasksManager& manager, TaskEntryPtr entry) : m_manager(manager), m_entry(std::move(entry)) {
  // The running mark follows the object's life, not the thread's: it stays set after Thread has
  // returned, until the destructor clears it.
  m_manager.SetEntryRunning(m_entry, true);
  m_at = m_manager.SnapshotEntry(m_entry);
}

AutoGroomTask::~AutoGroomTask() { m_manager.SetEntryRunning(m_entry, false); }

CString AutoGroomTask::DisplayName(long type) { return KelmirSharedStaff::AG_GetTaskName(static_cast<int>(type)); }

ITaskHost& AutoGroomTask::Host() { return m_manager.Host(); }

// ReportError comes through here as well, so a task that fails before using its front end still
// creates one for the error line.
CVyxManLight& AutoGroomTask::Light() {
  if (!m_light) m_light = std::make_unique<CAutoGroomManLight>(ThemeId());
  return *m_light;
}

void AutoGroomTask::Log(const CString& text) { AutoGroomLog().Write(text); }

void AutoGroomTask::LogF(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  CString text;
  text.FormatV(format, args);
  va_end(args);
  Log(text);
}

void AutoGroomTask::ReportError(const CString& text) {
  CString message = DisplayName() + u"\n" + text;
  Light().CommErrorLog(kErrorReport, static_cast<const char16_t*>(message));
}

void AutoGroomTask::PauseBetweenItems() {
  if (Priority() >= 10) return;
  // Priority 0 waits 500 ms in ten steps and priority 9 a single step of 50 ms. The short steps
  // let a cancelled task stop waiting within about one step.
  for (long left = 500 - 50 * Priority(); left > 0 && !IsCanceled(); left -= 50) ::Sleep(50);
}

DWORD AutoGroomTask::Thread() {
  CString start = CDateTime().FormatTime() + u"\t" + DisplayName() + u"\t";
  if (!IsOneShot() && IsIdleOnlyTaskType(Type())) start += u"idle\t";
  Log(start);
  Host().PostToFrame(kMsgTaskStartEnd, static_cast<WPARAM>(Type()), static_cast<LPARAM>(ThemeId()));
  {
    CCoInitialize co;
    Run();
    // The logout stays inside the scope of co and needs its own handlers, because those in Run no
    // longer cover it.
    if (m_light && !m_light->IsNull()) {
      try {
        m_light->GetVyxManager().Logout(4);
      } catch (const mySTL::Error& e) {
        ReportError(e.GetText());
      } catch (...) {
        ReportError(u"Unexpected internal error");
      }
    }
  }
  Host().PostToFrame(kMsgTaskStartEnd, 0, static_cast<LPARAM>(ThemeId()));
  static const CStringResArray ends(35001);
  Log(CDateTime().FormatTime() + u"\t" + ends[IsCanceled() ? 1 : 0] + u"\n");
  // Once it has ended the manager may delete this task: nothing of it is touched after.
  CTasksManager& manager = m_manager;
  // The release store pairs with the acquire load in HasEnded: whoever reads true also sees the
  // task's earlier writes. The reference was copied out beforehand because m_manager is itself a
  // member.
  m_ended.store(true, std::memory_order_release);
  manager.TaskEnded();
  return 0;
}

void AutoGroomTask::Run() {
  try {
    // The item id decides first. Item 7 handles just that article, item 0 with theme 3 the whole
    // theme, and item 0 with theme -1 calls ProcessTheme without asking IsThemeEnabled.
    if (ItemId() > 0) {
      CVyxManLight& light = Light();
      QelDataMan::MThemeExPtr theme = light->GetCurrentTheme();
      if (theme.get() && IsThemeEnabled(*theme)) {
        QelDataMan::MArticleCol articles(&light.GetVyxManager());
        QelDataMan::MArticleExPtr article = articles.Read(ItemId());
        if (article.get()) {
          Log(u"\tArticle: " + article->GetTitle() + u"\t");
          ProcessArticle(*article);
        }
      }
    } else if (ThemeId() != -1) {
      CVyxManLight& light = Light();
      QelDataMan::MThemeExPtr theme = light->GetCurrentTheme();
      if (theme.get()) {
        LogF(u"\tTheme: %d %s\t", static_cast<int>(theme->GetThemeID()), static_cast<const char16_t*>(theme->GetTitle()));
        if (IsThemeEnabled(*theme))
          ProcessTheme();
        else
          Log(u"\tTask is blocked.");
      }
    } else {
      ProcessTheme();
    }
  } catch (const mySTL::Error& e) {
    ReportError(e.GetText());
  } catch (...) {
    ReportError(u"Unexpected internal error");
  }
}
