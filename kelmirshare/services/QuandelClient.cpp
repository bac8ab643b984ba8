/*
 * Turns each request to the manager into one blocking call. A public function fills a long, a
 * record or a string, a helper picks the matching Store overload, and Call tries to have the
 * manager running before Exchange writes the block and waits for the answer. The threads of a
 * process share the cached manager window, which is atomic, and the launch bookkeeping, which a
 * mutex guards. Functions that return nothing also give no sign of a failed call.
 */
#include "kelmirshare/services/QuandelClient.h"

#include <atomic>
#include <functional>
#include <mutex>

#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "kelmirshare/services/KelmirWnds.h"
#include "kelmirshare/services/QuandelCall.h"
#include "kelmirshare/services/QuandelExchange.h"
#include "platform/paths/PathText.h"
#include "platform/shell/ShellRun.h"
#include "platform/win/RemoteWindows.h"
#include "platform/win/WindowUi.h"

namespace Quandel {
namespace {

// May go stale when the manager exits, so it is read through GetQuandelHWND, which checks it
// first.
std::atomic<HWND> g_managerWnd{nullptr};

// One call: the manager started when it does not run, then the exchange.
bool Call(LONG code, const CallWriter& write, LONG* answer) {
  if (answer) *answer = 0;
  // The result is ignored: Exchange is tried even when the start failed or is paused, so without a
  // manager a call can still block for the whole of kAnswerWait.
  StartQuandel(true);
  return Exchange(code, write, answer);
}

bool CallNone(LONG code, LONG* answer = nullptr) {
  return Call(code, [](CQuandelCallData::CBufRet& v, CallInitParam& init) { v.Store(init); }, answer);
}

bool CallLong(LONG code, LONG value) {
  return Call(code, [value](CQuandelCallData::CBufRet& v, CallInitParam& init) { v.Store(init, value); }, nullptr);
}

bool CallRecord(const CallAutogroomInitParam& record, LONG* answer = nullptr) {
  return Call(ccAutogroom, [&record](CQuandelCallData::CBufRet& v, CallInitParam& init) { v.Store(init, record); },
              answer);
}

// True means the manager answered the request, not that the task has run.
bool Execute(TaskType type, TaskPriority priority, long theme, long item, long argument) {
  CallAutogroomInitParam r;
  r.operation = agoExecute;
  r.taskType = type;
  r.themeId = static_cast<LONG>(theme);
  r.itemId = static_cast<LONG>(item);
  r.argument = static_cast<LONG>(argument);
  r.priority = priority;
  return CallRecord(r);
}

// Starts the manager program, hidden or shown normally; the one place that knows
// how. The started process is not kept: the manager is found by its window.
bool LaunchManager(bool hidden) {
  std::string program = kel::ToPosixPath(MakeAppPath(u"Quandel"));
  if (program.empty()) return false;
  kel::shell::StartOptions options;
  options.showCommand = hidden ? SW_HIDE : SW_SHOWNORMAL;
  kel::shell::StartedProcess started;
  if (!kel::shell::GetLauncher().StartProcess(program, {}, options, &started)) return false;
  // Closing the handle does not end the manager; keeping it would leak one handle per launch.
  if (started.process) CloseHandle(started.process);
  return true;
}

std::mutex g_launchMutex;
ULONGLONG g_lastLaunch = 0;
// Tells "never launched" from a launch at tick 0; without it, a first start within 30 s of system
// boot would be refused.
bool g_launched = false;

}  // namespace

HWND GetQuandelHWND() {
  HWND wnd = g_managerWnd.load();
  if (wnd && IsWindow(wnd)) return wnd;
  wnd = FindWindowW(kManagerFrameClass, nullptr);
  // Stored even when null, so that the next call searches again.
  g_managerWnd.store(wnd);
  return wnd;
}

bool StartQuandel(bool hidden) {
  if (GetQuandelHWND()) return true;
  {
    // The attempt is recorded before the launch, so failed starts count too and two threads cannot
    // both launch: after a try at tick 100000, calls up to 129999 return false while no window
    // exists. The lock ends before the slow start, so other threads do not wait behind it.
    std::lock_guard<std::mutex> guard(g_launchMutex);
    const ULONGLONG now = GetTickCount64();
    if (g_launched && now - g_lastLaunch < kRelaunchPause) return false;
    g_launched = true;
    g_lastLaunch = now;
  }
  CWaitCursorScope wait;
  // Made before the start, so that the manager's signal cannot come while no one
  // holds the event.
  CEvent started(kCallStartEventName);
  // A hidden start must not leave the user's window behind the manager's.
  HWND active = hidden ? GetForegroundWindow() : nullptr;
  if (!LaunchManager(hidden)) return false;
  // A visible start is not waited for, so the call server may not be ready yet when this returns
  // true.
  if (!hidden) return true;
  const bool ok = WaitForSingleObject(started, kStartWait) == WAIT_OBJECT_0;
  // Done after a time-out as well, because the manager may have taken the foreground by then. The
  // window may have closed during the wait, hence the second check.
  if (active && IsWindow(active)) SetForegroundWindow(active);
  return ok;
}

bool MakeCall(const CallInitParam& header, const void* payload, DWORD bytes, LONG* answer) {
  // The writer ignores the init prepared by Exchange and stores the caller's header instead.
  // Capturing by reference works because the writer runs before Call returns.
  return Call(
      header.code,
      [&](CQuandelCallData::CBufRet& v, CallInitParam&) { v.StoreRaw(header, payload, bytes); }, answer);
}

void RegKelmirWnd(HWND wnd) { CallLong(ccRegWnd, WndToLong(wnd)); }
void UnRegKelmirWnd(HWND wnd) { CallLong(ccUnRegWnd, WndToLong(wnd)); }

void AGExecTask(TaskType type, TaskPriority priority, long theme, long item, long argument) {
  Execute(type, priority, theme, item, argument);
}
void AGExecTask(TaskType type, long theme, long item, long argument) {
  Execute(type, tpNormal, theme, item, argument);
}

void AGAddTask(TaskType type, long theme, double interval, TaskPriority priority) {
  CallAutogroomInitParam r;
  r.operation = agoAdd;
  r.taskType = type;
  r.themeId = static_cast<LONG>(theme);
  r.interval = interval;
  r.priority = priority;
  CallRecord(r);
}

void AGRemoveTask(TaskType type, long theme, long item) {
  CallAutogroomInitParam r;
  r.operation = agoRemove;
  r.taskType = type;
  r.themeId = static_cast<LONG>(theme);
  r.itemId = static_cast<LONG>(item);
  CallRecord(r);
}

void AGSyncArticle(long theme, long item, bool urgent) {
  Execute(ttSync, urgent ? tpUrgent : tpNormal, theme, item, urgent ? 1 : 0);
}
// Item -1 marks the theme-wide sync, where the theme-only requests below pass 0; AGIsThemeSyncNow
// asks with the same -1.
void AGSyncTheme(long theme, bool urgent) { Execute(ttSync, urgent ? tpUrgent : tpNormal, theme, -1, urgent ? 1 : 0); }
void AGSyncThemeGetAll(long theme) { Execute(ttSyncThemeGetAll, tpNormal, theme, 0, 1); }
void AGLocalSync(long theme) { Execute(ttLocalSync, tpNormal, theme, 0, 0); }
void AGMarkDiscTopic(long theme) { Execute(ttMarkDiscTopic, tpNormal, theme, 0, 0); }
void AGMarkBrokenLinks(long theme) { Execute(ttMarkBrokenLinks, tpNormal, theme, 0, 0); }
void AGExportFolders(long theme) { Execute(ttExportFolders, tpNormal, theme, 0, 0); }
void AGSyncOutl(long theme) { Execute(ttSyncOutl, tpNormal, theme, 0, 0); }
void AGReleaseML(long theme, long item) { Execute(ttReleaseML, tpNormal, theme, item, 0); }
void AGFetchML(long theme, long item) { Execute(ttFetchML, tpNormal, theme, item, 0); }
void AGUpdateURL(long theme, long item) { Execute(ttUpdateURL, tpNormal, theme, item, 0); }
bool AGRebuildZD(long theme, long item) { return Execute(ttRebuildZD, tpNormal, theme, item, 0); }
void AGRestoreArticle(long theme, long item) { Execute(ttRestoreArticle, tpNormal, theme, item, 0); }

void AGFindProblematicItems(long theme) {
  // These are three separate calls, each with its own lock and wait. A failed one does not stop
  // the next, so a silent manager can hold the caller through three time-outs.
  for (TaskType type : {ttFindProblematic1, ttFindProblematic2, ttFindProblematic3})
    Execute(type, tpNormal, theme, 0, 0);
}

void AGLockTasks(long theme, TaskType type, LockTasksOperationType operation) {
  CallAutogroomInitParam r;
  r.operation = agoLock;
  r.taskType = type;
  r.themeId = static_cast<LONG>(theme);
  r.lockOperation = operation;
  CallRecord(r);
}
// Unlocking sends ltoUnlock, a different operation from the ltoRemoveLock of AGRemoveLockSyncTask.
void AGLockSyncTask(long theme, bool lock) { AGLockTasks(theme, ttSync, lock ? ltoLock : ltoUnlock); }
void AGRemoveLockSyncTask(long theme) { AGLockTasks(theme, ttSync, ltoRemoveLock); }

bool AGIsExistTask(IsExistTaskType kind, TaskType type, long theme, long item) {
  CallAutogroomInitParam r;
  r.operation = agoExists;
  r.taskType = type;
  r.themeId = static_cast<LONG>(theme);
  r.itemId = static_cast<LONG>(item);
  r.argument = kind;  // the selector travels at offset 16
  LONG answer = 0;
  // False also covers a call that failed, so it does not prove that the task is absent.
  return CallRecord(r, &answer) && answer != 0;
}
bool AGIsThemeSyncNow(long theme, bool alsoQueued) {
  return AGIsExistTask(alsoQueued ? ietAny : ietRunning, ttSync, theme, -1);
}

void Show() {
  LONG wnd = 0;
  // The caller raises the window itself, since Windows generally lets only the foreground process
  // pass the foreground on.
  if (CallNone(ccShow, &wnd) && wnd) SetForegroundWindow(LongToWnd(wnd));
}

void ShowOnlineSupport() { CallNone(ccOnlineSupport); }

void ShowSyncNeeded() {
  CallNone(ccShowSyncNeeded);
  // Runs whether or not the call was answered, as the frame is looked up here and not taken from
  // the answer.
  if (HWND frame = GetQuandelHWND()) SetForegroundWindow(frame);
}

HWND ShowTheme(long theme) {
  CWaitCursorScope wait;
  CallLong(ccShowTheme, static_cast<LONG>(theme));
  // The search runs even when the call failed. Each round sleeps first, so a window that is
  // already open is still returned only after 100 ms.
  for (int i = 0; i < 30; ++i) {
    ::Sleep(100);
    if (HWND wnd = KelmirWnds::CKelmirWnds(theme, nullptr)) {
      SetForegroundWindow(wnd);
      return wnd;
    }
  }
  return nullptr;
}

KelmirWorkingState GetState() {
  LONG state = 0;
  // An unanswered call must not pass for state 0 sent by the manager, so it is reported separately
  // as kwsNone.
  if (!CallNone(ccGetState, &state)) return kwsNone;
  return static_cast<KelmirWorkingState>(state);
}

bool StateIsWorkOnline() { return (GetState() & kwsOnline) != 0; }
void SetState(KelmirWorkingState state) { CallLong(ccSetState, state); }
// Sends a complete state value without reading the current one, so no other flags are merged in.
void StateSetOnline(bool online) { SetState(online ? kwsOnline : kwsOffline); }

// A notice is a full call too: it can start the manager, and it blocks until answered or timed
// out.
void NotifyChangedItem(ChangedItemType kind, long theme, long item) {
  CallNotifyChangedItemInitParam n{kind, static_cast<LONG>(theme), static_cast<LONG>(item)};
  Call(ccNotifyChanged, [&n](CQuandelCallData::CBufRet& v, CallInitParam& init) { v.Store(init, n); }, nullptr);
}
void NotifyRead(long theme) { NotifyChangedItem(citRead, theme, 0); }
void NotifyDelete(long theme, long item) { NotifyChangedItem(citDelete, theme, item); }
void NotifyUpdate(long theme, long item) { NotifyChangedItem(citUpdate, theme, item); }
void NotifySyncNeedState(long theme) { NotifyChangedItem(citSyncNeedState, theme, 0); }
void NotifyThemeUsed(long theme) { NotifyChangedItem(citThemeUsed, theme, 0); }

void ShowQelQmlFile(const CString& path) {
  CWaitCursorScope wait;
  LONG wnd = 0;
  // A path of 1279 characters still fits. One of 1280 makes 2560 bytes, which Store refuses by
  // throwing; Exchange catches that, so ok is false and no window is raised.
  const bool ok =
      Call(ccShowQelQmlFile, [&path](CQuandelCallData::CBufRet& v, CallInitParam& init) { v.Store(init, path); }, &wnd);
  if (ok && wnd) SetForegroundWindow(LongToWnd(wnd));
}

}  // namespace Quandel
