// The manager's frame as its background services reach it: its window, whether it
// shows, showing it. The frame registers its window when it is created; until the
// frame keeps its own state, shown or hidden is remembered here, and its last active
// pop-up is the frame itself.
#pragma once

#include "platform/win/Window.h"

HWND GetFrameWnd();
void SetFrameWnd(HWND frame);
// Shows or hides the frame.
void ShowManagerFrame(bool show);
bool IsManagerFrameVisible();
// The window a "show the manager" call brings forward.
HWND GetFrameLastActivePopup();
