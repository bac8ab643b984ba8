// Closing the system's running programs before their files are replaced, through the
// window layer that reaches the windows of all the user's processes: the manager's
// frame (class "QEL_ThemeFrame") and the clients' main frames (class "QEL_MainFrame").
// Both frames take WM_CLOSE from other processes of the user.
//
// The manager's frame goes early in its shutdown; the manager holds its single-instance
// event (named as its frame class) until the shutdown has ended, and a manager started
// while the event is held takes the running one for itself. So a manager counts as
// ended only once its process has ended and its event is gone.
#pragma once

#include "platform/win/WinTypes.h"

namespace Deploy {

inline constexpr char16_t kManagerFrameClass[] = u"QEL_ThemeFrame";
inline constexpr char16_t kManagerInstanceEvent[] = u"QEL_ThemeFrame";
inline constexpr char16_t kClientFrameClass[] = u"QEL_MainFrame";
// wParam of the update program's WM_CLOSE to a client frame.
inline constexpr WPARAM kUpdateCloseParam = 13;
// How long CloseQuandel waits for each window to handle its WM_CLOSE.
inline constexpr UINT kCloseTimeoutMs = 15000;
// How long a closed manager may take to end: longer than its own wait for running
// background tasks (35 s) before it asks whether to stop them.
inline constexpr DWORD kManagerEndWaitMs = 60000;

// Whether the manager's frame is there.
bool IsManagerRunning();
// Whether a manager runs or is still ending: its single-instance event is held.
bool IsManagerHeld();
// Sends every client frame WM_CLOSE (13, 0), one after the other, each waited for.
void CloseClientWindows();
// Sends the manager's frame WM_CLOSE (waiting up to 15 s for it to handle it), then
// waits up to waitMs for the manager to end. True when no manager is left (also when
// none ran); false when one still runs or ends.
bool CloseManager(DWORD waitMs = kManagerEndWaitMs);
// Waits up to waitMs for a manager that is ending to be gone: true when none is left.
bool WaitForManagerEnd(DWORD waitMs);
// Closes the manager (CloseManager), then sends every client frame WM_CLOSE, each with
// a 15 s time-out; a client frame that stays is passed over and the search goes on
// after it.
void CloseManagerAndClients();

}  // namespace Deploy
