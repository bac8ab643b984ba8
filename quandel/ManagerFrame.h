// The manager's frame as its background services reach it: its window, whether it
// shows, showing it. The frame registers its window when it is created; until the
// frame keeps its own state, shown or hidden is remembered here, and its last active
// pop-up is the frame itself.
#pragma once

#include "platform/win/Window.h"

// Makes the manager's frame: first registers, for this process, what the frame
// windows take from other processes (KelmirWnds::RegisterRemoteMessages), then the
// class "QEL_ThemeFrame" with this procedure, then creates the headless frame window
// and registers it (SetFrameWnd). Null when the window could not be made.
HWND CreateManagerFrame(WNDPROC proc);

HWND GetFrameWnd();
void SetFrameWnd(HWND frame);
// Shows or hides the frame.
void ShowManagerFrame(bool show);
bool IsManagerFrameVisible();
// The window a "show the manager" call brings forward.
HWND GetFrameLastActivePopup();
