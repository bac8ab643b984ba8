// The client side of the call channel: every process but the background manager
// asks the one running manager for work through these functions. One call takes the
// named lock "QelQuandelCallLock", writes its request into the call block with a tag
// of its own, signals "QelQuandelCallEvent" and waits up to 3 s for
// "QelQuandelCallAnswerEvent" with its tag answered (CallChannelRecord.h).
//
// Bounds: the lock wait ends after 10 s (a hung holder costs a caller no more), a
// holder that died is taken over; a manager that cannot be started is tried again at
// most once every 30 s and its start is waited for only when the start succeeded.
// None of these functions throws; failure shows only in the result.
#pragma once

#include "kelmirshare/services/CallChannelRecord.h"
#include "platform/text/CString.h"
#include "platform/win/Window.h"

namespace Quandel {

// Time limits of a call, in milliseconds.
inline constexpr DWORD kStartWait = 5000;
inline constexpr DWORD kAnswerWait = 3000;
inline constexpr DWORD kLockWait = 10000;
inline constexpr DWORD kRelaunchPause = 30000;

// The manager's frame window (class "QEL_ThemeFrame"), or null.
HWND GetQuandelHWND();
// Starts the manager program ("Quandel" in the program folder) when its window is
// missing; hidden: waits up to 5 s for its call server to start. True when the
// manager's window exists or the started manager signalled its start.
bool StartQuandel(bool hidden);

void RegKelmirWnd(HWND wnd);
void UnRegKelmirWnd(HWND wnd);

void AGExecTask(TaskType type, TaskPriority priority, long theme, long item, long argument);
void AGExecTask(TaskType type, long theme, long item, long argument);
// interval: the repeat interval in days.
void AGAddTask(TaskType type, long theme, double interval, TaskPriority priority);
void AGRemoveTask(TaskType type, long theme, long item);
void AGSyncArticle(long theme, long item, bool urgent);
void AGSyncTheme(long theme, bool urgent);
void AGSyncThemeGetAll(long theme);
void AGLocalSync(long theme);
void AGMarkDiscTopic(long theme);
void AGMarkBrokenLinks(long theme);
void AGExportFolders(long theme);
void AGSyncOutl(long theme);
void AGReleaseML(long theme, long item);
void AGFetchML(long theme, long item);
void AGUpdateURL(long theme, long item);
// True when the manager took the request.
bool AGRebuildZD(long theme, long item);
void AGRestoreArticle(long theme, long item);
void AGFindProblematicItems(long theme);
void AGLockTasks(long theme, TaskType type, LockTasksOperationType operation);
void AGLockSyncTask(long theme, bool lock);
void AGRemoveLockSyncTask(long theme);
bool AGIsExistTask(IsExistTaskType kind, TaskType type, long theme, long item);
bool AGIsThemeSyncNow(long theme, bool alsoQueued);

void Show();
void ShowOnlineSupport();
void ShowSyncNeeded();
// Asks the manager to show the theme in a client, then looks for that client's
// window among every client frame of the user's processes (KelmirWnds::CKelmirWnds)
// for about 3 s and brings it forward; null when none came.
HWND ShowTheme(long theme);
KelmirWorkingState GetState();
bool StateIsWorkOnline();
void SetState(KelmirWorkingState state);
void StateSetOnline(bool online);
void NotifyChangedItem(ChangedItemType kind, long theme, long item);
void NotifyRead(long theme);
void NotifyDelete(long theme, long item);
void NotifyUpdate(long theme, long item);
void NotifySyncNeedState(long theme);
void NotifyThemeUsed(long theme);
void ShowQelQmlFile(const CString& path);

// One call with the header as given (extrasize unchanged) and raw payload bytes;
// the building block of the functions above. With answer, the answer value is read
// while the lock is still held: the long of an answer whose tag is this call's and
// whose code is the request's with 0x10000, else 0. True when the call was answered.
bool MakeCall(const CallInitParam& init, const void* payload, DWORD bytes, LONG* answer = nullptr);

}  // namespace Quandel
