// The manager's frame as its background services reach it: its window, whether it
// shows, showing it. The frame registers its window when it is created. The
// program's frame (CManagerFrame) installs itself as the view of the frame, so a
// call from any thread shows or hides the real window; without one (a headless
// frame of a test) shown or hidden is only remembered here, and the last active
// pop-up is the frame itself.
#pragma once

#include "platform/text/CString.h"
#include "platform/win/Dialog.h"
#include "platform/win/Window.h"

// Shows a number in a control of one of the manager's pages.
inline void SetNumber(HWND page, int control, long value) {
  CString text;
  text.Format(u"%d", static_cast<int>(value));
  ::SetDlgItemTextW(page, control, text.GetString());
}

class IManagerFrameView {
 public:
  virtual ~IManagerFrameView() = default;
  // May be called from any thread.
  virtual void Show(bool show) = 0;
  virtual bool IsVisible() = 0;
  virtual HWND LastActivePopup() = 0;
};

// Installs the frame's view (null: none).
void SetManagerFrameView(IManagerFrameView* view);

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
