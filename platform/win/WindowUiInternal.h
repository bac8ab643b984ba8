// Inside the window layer: what the kernel's queue and window code (Message.cpp,
// Window.cpp) call of the on-screen part (WindowUi.cpp, Input.cpp, TimerClock.cpp).
#pragma once

#include <cstdint>

#include "platform/win/WindowUi.h"

namespace kel::win {

struct Window;

// Timers run on the tick count, or on the fixed clock while tests pin it: frozen at
// the tick count of the moment it was pinned, moving as the pinned clock moves.
uint64_t TimerTicks();
// A timer due time as a tick count to sleep until (never while the clock is pinned:
// then only moving the clock brings a timer due, and that wakes every queue).
uint64_t TimerDueAsTicks(uint64_t due);
void WakeAllQueues();  // Message.cpp

// The hooks of the calling thread.
void RunGetMessageHooks(MSG* msg, UINT removeFlag);
void RunCallWndProcRetHooks(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT result);
// On the GUI thread: runs the toolkit's pending events; true when that was done.
bool PumpToolkitOnce();

// Window life. Creating: before WM_NCCREATE, with the creation rectangle (the style's
// WS_VISIBLE is taken off, to be shown after WM_CREATE). NcCreated: after WM_NCCREATE
// (WM_NCCALCSIZE). Created: after WM_CREATE (WM_SIZE, WM_MOVE, WM_PARENTNOTIFY, show).
void OnWindowCreating(Window& w, int x, int y, int width, int height);
void OnWindowNcCreated(HWND hwnd);
void OnWindowCreated(HWND hwnd, DWORD style);
// Before WM_DESTROY of the window DestroyWindow was called for: hides it and takes
// focus, activation and capture away.
void OnWindowDestroying(HWND hwnd);
// After WM_NCDESTROY of each window of the tree, once it is out of the registry.
void OnWindowGone(Window& w);
// DefWindowProc of the messages the on-screen part answers.
LRESULT DefWindowProcUi(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// DefWindowProc of WM_NCCREATE (generic widget) and WM_SETTEXT (presenter told).
void OnDefTextOrCreate(HWND hwnd, UINT msg, LPARAM lParam);

}  // namespace kel::win
