// The background manager's spine: the program entry, the single-instance rule, the
// one data manager of the process, the frame and the worker threads started in a
// fixed order, the message loop, the orderly stop, the daily compaction followed by
// a restart, and the accessors the rest of the manager uses.
#pragma once

#include <memory>

#include "platform/text/CString.h"
#include "platform/win/Window.h"
#include "kelmirshare/services/ProgramStart.h"
#include "quandel/ManagerStart.h"

namespace QelDataMan {
class MManagerEx;
}
class CManagerFrame;

// The process-wide data manager (null before CreateManager and after the release).
QelDataMan::MManagerEx* GetManager();
// The frame object, set once ManagerRun has made it.
CManagerFrame* GetFrame();
// The program starts itself again when it ends.
void SetRestartFlag();
bool GetRestartFlag();

// Makes the data manager ("Cannot load Kelmir Manager" and false when that fails).
bool CreateManager();
// Logs out with type 1 and deletes the instance; errors are swallowed (a failed
// log-out keeps the instance).
void ReleaseManager();
// Task manager, then the call server; each only when it runs.
void StopThreads();
void DeleteThreadObjects();

// The program entry: the query-file hand-over, the single instance, the data
// manager, ManagerRun, the clean-up and the restart. Returns the exit code.
int ManagerWinMain(const CString& commandLine, int showCommand);
// The frame, the threads, the message loop and the stop of the threads.
void ManagerRun(int showCommand);
// How the frame shows at the start asked with startShow, with or without a desktop
// tray to hide in.
int FrameShowCommand(int startShow, bool trayShown);

// The daily check of the frame's 5-minute timer: when the gate says so, the frame
// is hidden, the tasks end, the database is compacted with a line in "Kelmir.log",
// and the program closes to start again.
void CompactAndRestart();
// The gate the check asks; tests put one with their own probes in its place (null:
// the program's own, over the idle hook, the task manager, the database file, the
// clock and the client windows).
void SetCompactionGate(std::unique_ptr<CompactionGate> gate);
// Compacts the database (log-out type 2) after the threads have stopped and writes
// the line of "Kelmir.log".
void CompactDatabaseLogged();
// Asks the task manager to stop and waits, dispatching messages, until it has ended.
void WaitForTasksDialog(int titleId);

// Finds the client window of the theme, asks an open client to show it, or starts
// one; null when none came.
HWND OpenThemeWindow(long themeId);
// Opens the theme in a client (a new one when asked) and hides the frame.
HWND ShowThemeWindow(long themeId, bool newWindow);
// Opens the theme in a client and there its view of the articles a sync put aside
// (WM_COMMAND 33005 to the client window).
void ShowThemeRestorable(long themeId);
// "Initial"/"UserID", empty when missing.
CString ReadInitialUserID();
