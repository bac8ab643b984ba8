// The client program's main windows (one per open theme) across the user's
// processes: finding the one that shows a theme, starting the client for a theme,
// and closing a client window. Also the lists of messages the two frame windows take
// from other processes.
#pragma once

#include "platform/win/Window.h"

namespace KelmirWnds {

// The window classes of the client's main frame and the background manager's frame.
extern const char16_t* const kMainFrameClass;   // "QEL_MainFrame"
extern const char16_t* const kThemeFrameClass;  // "QEL_ThemeFrame"

// The first client main window (in window order) other than exclude that shows the
// theme (any theme with 0); null when there is none. Each window is asked which
// theme it shows (message 2361, abandoned after 10 s or at once when its thread is
// hung: then it does not match).
class CKelmirWnds {
 public:
  CKelmirWnds() : CKelmirWnds(0, nullptr) {}
  CKelmirWnds(long themeId, HWND exclude);

  HWND GetHwnd() const { return m_hWnd; }
  operator HWND() const { return m_hWnd; }  // NOLINT: the window, as a handle

  // The next client main window after the given one (null: the first).
  static HWND GetWnd(HWND after);

 private:
  HWND m_hWnd = nullptr;
};

// Waits for a starting client to show the theme: looks after 100, 200, 300, 400 and
// 500 ms (about 1.5 s in all) and gives the first window found, or null.
HWND KelmirWnds_FindTimeout(long themeId);

// Starts the client program (Kelmir in the folder of the running program, which is
// also its working folder) with the parameters split as a command line into its
// arguments: no shell ever reads them. False when it could not be started.
bool ExecKelmir(HWND owner, const char16_t* parameters);
// The same with the theme id in decimal as the only argument.
bool ExecKelmir(HWND owner, long themeId);

// Closes the theme's client window: WM_CLOSE (1 s at most), then waits up to 2 s for
// its process to end. Returns within about 3 s whatever the window and process do; a
// foreign window is never destroyed from outside.
void CloseKelmirWnd(long themeId);

// Registers, for this process, what the two frame classes take from other processes
// (the client frame: 2342, 2352, 2361, 2362, 2364, 2370, 2376, WM_COMMAND 33005,
// WM_CLOSE and WM_COPYDATA code 13 up to 1 MiB; the manager frame: WM_CLOSE and
// WM_COMMAND 32840). Every other message, and every one that carries a pointer,
// stays in its process. Programs call it before they create their frame.
void RegisterRemoteMessages();

}  // namespace KelmirWnds
