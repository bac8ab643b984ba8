/*
 * Carries out sync entries: the entry's type and item pick one operation of a synchroniser, which
 * a replaceable factory makes. A sink follows the operation, adds up the traffic, passes errors
 * and progress to the host's log and windows, and answers whether to go on. Run checks first
 * whether a sync makes sense; RunSync then does the work, closes the log and may renew the entry's
 * interval. Restoring an article goes straight to RunSync.
 */
#include "quandel/tasks/SyncTask.h"

#include <algorithm>
#include <atomic>

#include "kelmirshare/foundation/Error.h"
#include "kelmirshare/foundation/QelErrDataMan.h"
#include "kelmirshare/sync/SyncEx.h"
#include "quandel/tasks/TaskHost.h"
#include "quandel/tasks/TasksManager.h"

namespace {

constexpr UINT kMsgSyncError = 2367;     // shared main window: theme id, error text
constexpr UINT kMsgJoinFailed = 1533;    // shared main window: theme id
constexpr UINT kMsgJoinEnded = 1534;     // shared main window: theme id
constexpr UINT kMsgSyncErrorCode = 2366;  // posted: the error code
constexpr long kTypeJoin = 9;

// Errors the user is not shown: 10325 (except for a join), 10406 and 10444 (posted
// as 2366 instead), 10502 and 10503.
bool IsSilentError(long code, long type) {
  return (code == 10325 && type != kTypeJoin) || code == 10406 || code == 10444 || code == 10502 || code == 10503;
}

// The program's synchroniser: the shared library's SyncEx on the task's own data
// manager instance. The operations on one article raise their failures (the task logs
// them); theme and article syncs report theirs to the sink.
class SyncExSyncer : public ITaskSyncer {
 public:
  explicit SyncExSyncer(AutoGroomTask& task) : m_sync(&task.Light().GetVyxManager()) {}
  void SetNotify(ISyncNotify* sink) override { m_sync.SetNotify(sink); }
  // Passes on the library's own result, which RunSync needs before it renews the interval. The
  // other operations give true whenever their call returns.
  bool SyncTheme(long themeId, bool getAll) override {
    return m_sync.SyncTheme(themeId, getAll ? QelDataMan::stGetAll : QelDataMan::stStanard);
  }
  bool JoinTheme(long themeId) override {
    m_sync.JoinTheme(themeId);
    return true;
  }
  bool ReleaseMLoc(long themeId, long itemId) override {
    m_sync.ReleaseMLoc(themeId, itemId);
    return true;
  }
  bool FetchMLoc(long themeId, long itemId, bool onlyToken) override {
    m_sync.FetchMLoc(themeId, itemId, onlyToken);
    return true;
  }
  bool SyncArticle(long themeId, long itemId) override {
    m_sync.SyncArticle(themeId, itemId);
    return true;
  }
  bool RestoreArticle(long themeId, long itemId) override {
    m_sync.RestoreArticle(themeId, itemId);
    return true;
  }
  bool SyncOutlAppnts(bool force) override {
    m_sync.SyncOutlAppnts(force);
    return true;
  }

 private:
  QelDataMan::SyncEx m_sync;
};

std::unique_ptr<ITaskSyncer> MakeSyncExSyncer(AutoGroomTask& task) { return std::make_unique<SyncExSyncer>(task); }

// Null stands for the built-in synchroniser. Atomic, so it can be replaced while a task on another
// thread reads it.
std::atomic<CreateSyncObjectFn> g_createSync{nullptr};

// Lives for one RunSync call. m_currentTheme is the theme the synchroniser is working on, used for
// the log; window messages carry the entry's own theme id, which may be -1.
class SyncNotifySink : public ISyncNotify {
 public:
  SyncNotifySink(SyncTask& task, bool cancellable) : m_task(task), m_cancellable(cancellable) {}

  VyxSyncNotifyReply ShowSyncInfo(const CSyncInfo& info) override {
    if (Cancelled()) return syncUserAbort;
    ITaskHost& host = m_task.Host();
    const long theme = m_task.ThemeId();
    const long value = info.GetValue();
    switch (info.GetCode()) {
      case syncShowError:
        // Remembered so that RunSync leaves the automatic interval as it is after a failed sync.
        m_failed = true;
        host.SyncLogError(value, info.GetText(), m_currentTheme);
        // Only one-shots show the text. Code 12005 is shown for a join alone, and so is 10325.
        // Code 10406 on a one-shot is logged and posted as 2366, but its text is not sent. The
        // text pointer belongs to info, so it holds just for this notification.
        if (m_task.IsOneShot() && (m_task.Type() == kTypeJoin || value != 12005) &&
            !IsSilentError(value, m_task.Type()))
          host.SendToMain(kMsgSyncError, static_cast<WPARAM>(theme),
                          reinterpret_cast<LPARAM>(static_cast<const char16_t*>(info.GetText())));
        if (value == 10406 || value == 10444) host.PostToMain(kMsgSyncErrorCode, static_cast<WPARAM>(value), 0);
        if (m_task.Type() == kTypeJoin)
          host.SendToMain(kMsgJoinFailed, static_cast<WPARAM>(theme), 0);
        else
          host.SendThemeRefreshHint(theme);
        host.SyncLogBeginEnd(1, m_currentTheme);
        NotifyClient();
        // An error does not stop the synchroniser. Returning here also bypasses SyncLogInfo, as
        // the error has been logged above.
        return syncContinue;
      case syncShowSentEnt:
        m_sent += value;
        break;
      case syncShowRecdEnt:
        m_received += value;
        break;
      case syncShowSentDoc:
        m_docsUp += value;
        break;
      case syncShowRecdDoc:
        m_docsDown += value;
        break;
      case syncShowThemeStart:
        m_currentTheme = value;
        host.SyncLogBeginEnd(0, value);
        break;
      case syncShowThemeEnd:
        host.SendThemeRefreshHint(theme);
        host.SyncLogBeginEnd(1, m_currentTheme);
        NotifyClient();
        if (m_task.Type() == kTypeJoin) host.SendToMain(kMsgJoinEnded, static_cast<WPARAM>(theme), 0);
        if (value == 1) host.ShowThemeWindow(theme);
        // Reset last, because the log call above still needs the theme.
        m_currentTheme = 0;
        break;
      case syncShowWarning:
        if (m_task.IsOneShot() && value < 0)
          host.SendToMain(kMsgSyncError, static_cast<WPARAM>(theme),
                          reinterpret_cast<LPARAM>(static_cast<const char16_t*>(info.GetText())));
        break;
      default:
        break;
    }
    // The host can stop the sync with false, even one that ignores the task's cancel flag.
    if (!host.SyncLogInfo(info.GetCode(), value, info.GetText())) return syncUserAbort;
    // Asked again, since the task may have been cancelled during the host calls.
    return Cancelled() ? syncUserAbort : syncContinue;
  }

  // The casts matter: %d takes an int, and a long can be wider.
  CString Completed() const {
    CString text;
    text.Format(u"Completed: sent=%d, received=%d, doc uploaded=%d, downloaded=%d\n", static_cast<int>(m_sent),
                static_cast<int>(m_received), static_cast<int>(m_docsUp), static_cast<int>(m_docsDown));
    return text;
  }
  long CurrentTheme() const { return m_currentTheme; }
  bool Failed() const { return m_failed; }

 private:
  // Joins and restores are created as not cancellable, so a cancel request does not interrupt
  // them. NotifyClient asks the task directly and stays quiet after a cancel in those cases too.
  bool Cancelled() const { return m_cancellable && m_task.IsCanceled(); }
  void NotifyClient() {
    if (!m_task.IsCanceled()) m_task.Host().NotifyClient(m_task.ThemeId(), m_task.Type(), m_task.ItemId());
  }

  SyncTask& m_task;
  bool m_cancellable;
  long m_currentTheme = 0;
  long m_sent = 0, m_received = 0, m_docsUp = 0, m_docsDown = 0;
  bool m_failed = false;
};

}  // namespace

std::unique_ptr<ITaskSyncer> CreateSyncObject(AutoGroomTask& task) {
  CreateSyncObjectFn f = g_createSync.load();
  return f ? f(task) : MakeSyncExSyncer(task);
}

// Takes effect for synchronisers made afterwards; null brings back the built-in one.
void SetCreateSyncObject(CreateSyncObjectFn factory) { g_createSync = factory; }

void SyncTask::Run() {
  LogF(u"\tThemeId=%d ArtId=%d\t", static_cast<int>(ThemeId()), static_cast<int>(ItemId()));
  try {
    // These go ahead unchecked: -1 names no single theme that could be tested for being published,
    // and a join has its own path.
    if (Type() == kTypeJoin || ThemeId() == -1) {
      ProcessTheme();
      return;
    }
    // An automatic theme sync waits for the network; one the user asked for goes
    // ahead and reports its failure.
    if (Type() == 5 && Extra() == 0 && (!Host().IsWorkingOnline() || !Host().IsOnline())) {
      Log(u"Not Online\t");
      return;
    }
    // Applies to syncs the user asked for as well; a theme that is not published ends here with a
    // log line.
    if (!Host().IsThemePublished(ThemeId())) {
      Log(u"non sync a local theme\t");
      return;
    }
    ProcessTheme();
  } catch (const mySTL::Error& e) {
    ReportError(e.GetText());
  } catch (...) {
    ReportError(u"Unexpected internal error");
  }
}

void SyncTask::ProcessTheme() { RunSync(Type() != kTypeJoin); }

// The sink is declared outside the try, so it outlives the synchroniser that points to it and can
// still name the current theme after an error.
void SyncTask::RunSync(bool cancellable) {
  ITaskHost& host = Host();
  SyncNotifySink sink(*this, cancellable);
  host.SyncLogBeginEnd(0, -1);
  try {
    std::unique_ptr<ITaskSyncer> sync = CreateSyncObject(*this);
    sync->SetNotify(&sink);
    const long theme = ThemeId(), item = ItemId(), type = Type();
    // The order of the tests decides. Type 5 with item 0 syncs the theme, while type 5 with item
    // 42 falls through to SyncArticle. Type 25 fetches everything.
    if (type == 19) {
      sync->RestoreArticle(theme, item);
    } else if (item <= 0 && (type == 5 || type == 25)) {
      bool ok = sync->SyncTheme(theme, type == 25);
      if (ok && !sink.Failed() && theme != -1 && !IsOneShot()) {
        // The theme's automatic sync interval, read anew after every sync; below one
        // minute the entry ends after this run.
        long minutes = host.GetAutoSyncTimeOut(theme);
        // Minutes become a fraction of a day, with five as the least: 3 gives 5/1440, 30 gives
        // 30/1440, and 0 gives -1.
        m_manager.SetEntryInterval(Entry(), minutes < 1 ? -1.0 : std::max(minutes, 5L) / 1440.0);
      }
    } else if (item <= 0 && type == kTypeJoin) {
      sync->JoinTheme(theme);
    } else if (type == 6) {
      sync->ReleaseMLoc(theme, item);
    } else if (type == 7) {
      sync->FetchMLoc(theme, item, false);
    } else {
      sync->SyncArticle(theme, item);
    }
    // Reached when nothing was thrown; errors that went to the sink do not prevent it.
    host.SyncLogMessage(0, sink.Completed());
  } catch (const mySTL::Error& e) {
    host.SyncLogError(-1, e.GetText(), ThemeId());
  }
  host.SyncLogBeginEnd(1, sink.CurrentTheme());
}

// Skips the online and published checks of SyncTask::Run. RunSync logs the library's errors
// itself, so the handler here is for other exceptions.
void RestoreArticleTask::Run() {
  LogF(u"\tThemeId=%d ArtId=%d\t", static_cast<int>(ThemeId()), static_cast<int>(ItemId()));
  try {
    RunSync(false);
  } catch (...) {
    ReportError(u"Unexpected internal error");
  }
}
