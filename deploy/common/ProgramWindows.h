// Closing the system's running programs before their files are replaced, through the
// window layer that reaches the windows of all the user's processes: the manager's
// frame (class "QEL_ThemeFrame") and the clients' main frames (class "QEL_MainFrame").
// Both frames take WM_CLOSE from other processes of the user.
#pragma once

#include "platform/win/WinTypes.h"

namespace Deploy {

inline constexpr char16_t kManagerFrameClass[] = u"QEL_ThemeFrame";
inline constexpr char16_t kClientFrameClass[] = u"QEL_MainFrame";
// wParam of the update program's WM_CLOSE to a client frame.
inline constexpr WPARAM kUpdateCloseParam = 13;
// How long CloseQuandel waits for each window to handle its WM_CLOSE.
inline constexpr UINT kCloseTimeoutMs = 15000;

// Whether the manager's frame is there.
bool IsManagerRunning();
// Sends every client frame WM_CLOSE (13, 0), one after the other, each waited for.
void CloseClientWindows();
// Sends the manager's frame WM_CLOSE, waiting up to 15 s for it to handle it.
void CloseManager();
// Sends the manager's frame WM_CLOSE, then every client frame, each with a 15 s
// time-out; a client frame that stays is passed over and the search goes on after it.
void CloseManagerAndClients();

}  // namespace Deploy
