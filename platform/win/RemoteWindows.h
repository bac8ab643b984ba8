// Windows of all the user's processes, and what may cross between processes.
//
// Every top-level window (no parent, not message-only) is entered in a per-user
// directory in the runtime folder with its class, title, process and thread, in
// window order (the newest or last brought forward first). FindWindowW,
// FindWindowExW, EnumWindows, IsWindow, GetWindowThreadProcessId and GetClassNameW
// see the windows of every live process of the user; a window whose process died is
// no window, and a handle of a dead process never names a window of the process that
// took its place (handles carry the process's generation).
//
// Messages reach a window of another process over that process's Unix socket (same
// user only, checked on every connection with SO_PEERCRED): SendMessageW,
// SendMessageTimeoutW (SMTO_ABORTIFHUNG: a thread that has neither looked into its
// queue nor waited in it for 5 s is hung) and PostMessageW carry numeric messages,
// WM_COPYDATA carries a copy of its data. The receiving process delivers only the
// messages its program listed for the window's class (SetRemoteAcceptList); anything
// else is dropped and logged, and the sender gets FALSE with ERROR_ACCESS_DENIED. So a
// message that carries a pointer never arrives from another process unless a program
// lists it. A sender waiting for an answer keeps answering the messages sent to it.
#pragma once

#include <vector>

#include "platform/win/Window.h"

typedef BOOL(CALLBACK* WNDENUMPROC)(HWND hwnd, LPARAM lParam);

// Top-level windows of the user's processes in window order; stops when proc returns
// FALSE.
BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam);
// parent NULL: the top-level windows of the user's processes, in window order, after
// childAfter (NULL: from the first); class name and title (NULL: any) compare without
// case. parent a window of this process: its children. HWND_MESSAGE: none here.
HWND FindWindowExW(HWND parent, HWND childAfter, LPCWSTR className, LPCWSTR windowName);
// Brings a top-level window to the front of the window order. For a window of another
// process this asks that process, which carries it out; TRUE when it was asked.
BOOL SetForegroundWindow(HWND hwnd);

inline HWND FindWindowEx(HWND p, HWND after, LPCWSTR cls, LPCWSTR name) { return FindWindowExW(p, after, cls, name); }

namespace kel::win {

constexpr ULONG_PTR kAnyParam = ~static_cast<ULONG_PTR>(0);

// A message a window class takes from other processes: only this wParam (for
// WM_COPYDATA: this dwData code) or any (kAnyParam).
struct RemoteMessage {
  UINT message;
  ULONG_PTR param = kAnyParam;
};

// The messages windows of this class (name without case) take from other processes
// of the user, replacing an earlier list; WM_COPYDATA data above maxCopyDataBytes is
// refused. A class without a list takes nothing from outside.
void SetRemoteAcceptList(LPCWSTR className, const std::vector<RemoteMessage>& messages, DWORD maxCopyDataBytes);

// Called when a window of this process is brought forward (also at another
// process's request), on the thread that asked; the window layer raises it on screen.
void SetForegroundHandler(void (*handler)(HWND hwnd));

// Where refused messages and connections are reported (one line each, no newline);
// null: standard error.
void SetRemoteDeliveryLog(void (*log)(const char* line));

}  // namespace kel::win
