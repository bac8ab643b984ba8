// The client program's spine: the entry, the one data manager of the process, the
// main frame and its message loop, and the accessors the rest of the client uses.
// One client process shows one theme in one frame.
#pragma once

#include "platform/text/CString.h"
#include "platform/win/Window.h"

namespace QelDataMan {
class MManagerEx;
}
class CMainFrame;

namespace Kelmir {

// The name of the mutex that brackets "is the theme shown elsewhere?" and the
// opening of a theme, across the client processes of the user.
inline constexpr const char16_t* kOpenThemeMutex = u"KelmirOpenThemeMutex";
// How long an opening waits for that mutex.
inline constexpr DWORD kOpenThemeMutexWait = 10000;

// The process's data manager (null before CreateDataManager and after the end).
QelDataMan::MManagerEx* GetManager();
// Puts a data manager in place (not owned; tests, and CreateDataManager).
void SetManager(QelDataMan::MManagerEx* man);
// The frame object and its window (null when there is none).
CMainFrame* GetMainFrame();
HWND GetMainFrameWnd();
void SetMainFrame(CMainFrame* frame);

// Makes the data manager and registers it with the opened-theme cache; on failure
// shows "Cannot load Kelmir Manager" and answers false.
bool CreateDataManager();
// Logs out (type 4) and deletes the data manager; errors are swallowed.
void ReleaseDataManager();

// The id of the first theme whose name is the text; 0 when none (or on errors).
long FindThemeIdByTitle(const CString& title);
// A decimal long as the system reads numbers from text: leading blanks, an optional
// sign, digits up to the first other character; 0 without digits.
long ParseDecimalLong(const CString& text);
// The theme a start names: 0 for an empty line, else the theme of that title, else
// the line read as a number.
long ThemeIdFromCommandLine(const CString& line);
// Another client window that shows the theme (exclude: this process's frame), or null.
HWND FindThemeWindow(long themeId, HWND exclude);
// The show command the frame is first shown with: maximized when the stored
// placement was, unless the start asks for a minimized window.
int FirstShowCommand(bool storedMaximized, int showCommand);

// The program entry: returns 2 after a first start, -1 when the data manager cannot
// be made, 0 otherwise.
int KelmirWinMain(const CString& commandLine, int showCommand);
// The frame, the theme, the message loop: the loop's result, or 0 when no theme
// could be opened.
int Run(const CString& commandLine, int showCommand);

}  // namespace Kelmir
