// The seam between the window kernel and a toolkit (platform/qtui implements it on
// Qt and installs it when the application starts). Qt-free.
//
// The kernel keeps every window's state (geometry, visibility, enable state, focus,
// update area, control state) and tells the backend of each change; the backend
// mirrors it on the widgets of windows of the GUI thread and feeds the toolkit's
// input and paint events back as messages. Windows of other threads, and all windows
// while no backend is installed, never reach it (headless).
#pragma once

#include <vector>

#include "platform/win/Window.h"

namespace kel::win {

struct ScreenInfo {
  RECT rect;  // screen coordinates
  RECT work;  // the part not taken by panels
};

// What changed, for UiBackend::Changed (controls use their own codes from
// kChangeControl on).
enum : UINT {
  kChangeText = 1,
  kChangeStyle = 2,
  // The pointer's shape over the window's top-level window (wParam: the HCURSOR, a
  // standard shape's id; IDC_ARROW or null: the toolkit's own shapes).
  kChangeCursor = 3,
  kChangeShowState = 4,  // a top-level window was minimized, maximized or restored
  // A top-level window runs a modal loop over its owner (wParam TRUE) or no longer
  // (FALSE): the screen keeps it modal to its owner.
  kChangeModal = 5,
  // The icon a top-level window shows (lParam: the HICON, null for none).
  kChangeIcon = 6,
  kChangeControl = 0x100,
};

class UiBackend {
 public:
  virtual ~UiBackend() = default;
  // The thread whose windows get widgets.
  virtual DWORD GuiThread() const = 0;
  // Runs the toolkit's pending events without waiting (GUI thread only).
  virtual void ProcessPending() = 0;

  // Makes the window's widget through the presenter registered for kind (a system
  // class name; "" the generic window). Called in WM_NCCREATE on the GUI thread;
  // false when no presenter could be made (the window stays headless).
  virtual bool Attach(HWND hwnd, const char16_t* kind, const CREATESTRUCTW& cs) = 0;
  // The window is gone (after WM_NCDESTROY): its widget goes.
  virtual void Detach(HWND hwnd) = 0;
  // rect in the parent's client coordinates (top-level: screen).
  virtual void SetGeometry(HWND hwnd, const RECT& rect) = 0;
  virtual void SetVisible(HWND hwnd, bool visible) = 0;
  virtual void SetEnabled(HWND hwnd, bool enabled) = 0;
  // The children of parent (NULL: the top-level windows) got a new order, topmost
  // first.
  virtual void Restack(HWND parent, const std::vector<HWND>& topFirst) = 0;
  // The keyboard focus moved to hwnd (NULL: nowhere) / hwnd became active.
  virtual void SetFocus(HWND hwnd) = 0;
  virtual void Activate(HWND hwnd) = 0;
  // The update area grew (rect in client coordinates, NULL: all) / paint it now.
  virtual void Invalidate(HWND hwnd, const RECT* rect) = 0;
  virtual void UpdateNow(HWND hwnd) = 0;
  // Text, style or control state changed (what: kChange...).
  virtual void Changed(HWND hwnd, UINT what, WPARAM wParam, LPARAM lParam) = 0;
  // Default processing of an input message: replays the toolkit event kept for it
  // (or one made from the message) into the window's widget. True when replayed.
  virtual bool Replay(HWND hwnd, const MSG& msg) = 0;
  // The screens, primary first.
  virtual std::vector<ScreenInfo> Screens() = 0;
  // The device context of the paint event under way for hwnd, or NULL.
  virtual HDC PaintDC(HWND hwnd, RECT* paintRect) = 0;
  // The pointer where the display server has it now (screen coordinates), asked on
  // the GUI thread: the pointer may be over no window of the program (a tray icon of
  // the desktop's panel, another program). False where the screen keeps no pointer
  // of its own (an offscreen screen): the position the input last showed holds.
  virtual bool PointerPosition(POINT*) { return false; }
  // Moves the display server's pointer (GUI thread); false where it has none.
  virtual bool MovePointer(POINT) { return false; }
};

// Installs (null: removes) the process's backend; call on the GUI thread.
void SetUiBackend(UiBackend* backend);
UiBackend* GetUiBackend();
// The backend when hwnd is a window with a widget (a window of the GUI thread that
// got one at creation), else null.
UiBackend* BackendOf(HWND hwnd);
// Makes the window's widget of the given kind when it lives on the GUI thread; the
// class procedures of the system classes call it in WM_NCCREATE (DefWindowProc makes
// the generic one for windows that have none yet). A visible window created on any
// other thread stays headless and is logged.
void AttachPresenter(HWND hwnd, const char16_t* kind, const CREATESTRUCTW& cs);

// The window's rectangle in its parent's client coordinates (top-level: screen) and
// whether it has WS_VISIBLE / lacks WS_DISABLED; for a backend making a widget.
RECT WindowRectInParent(HWND hwnd);

// Whether the window's class asks for double clicks (CS_DBLCLKS).
bool WantsDoubleClicks(HWND hwnd);
// Milliseconds until the calling thread's next timer comes due (0: due now;
// INFINITE: none, or only a pinned clock can bring one due).
DWORD MsUntilNextTimer();
// Puts an input message made from a toolkit event into the queue of the window's
// thread with its own time and point.
BOOL PostInputMessage(const MSG& msg);

// The window layer's log (refused or degraded requests); stderr unless replaced.
using UiLogSink = void (*)(const char* line);
UiLogSink SetUiLogSink(UiLogSink sink);
void UiLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The input layer: the state of keys and the mouse kept from the toolkit's events
// (GetAsyncKeyState). GetKeyState follows the input messages as the program takes
// them from its queue (PostInputMessage notes what each carries).
void NoteKey(int virtualKey, bool down);
void NoteInputPosted(const MSG& msg);
void NoteInputTaken(const MSG& msg);
// After a loop of the toolkit's own (a popup menu, a drag) that had the keyboard: the
// modifiers not held now are up (their releases went to that loop).
void ReleaseModifiersNotHeld(bool shift, bool control, bool alt);
void NoteMousePos(POINT screen);
// The position the input last showed (what NoteMousePos kept), without asking the
// display server: the point of an input message made from a toolkit event.
POINT KeptMousePos();
// A mouse message taken from the queue: unless a window holds the capture, the window
// under the pointer is asked for its shape (WM_SETCURSOR, HTCLIENT).
void AskForCursor(const MSG& msg);
// SetCursor's shape reaches the screen over the window last asked.
void ShowCursorShape(HCURSOR cursor);
// The cursor of the window's class (null: none).
HCURSOR ClassCursor(HWND hwnd);
// The pointer left the window's widget: WM_MOUSELEAVE when leave tracking is armed.
void NoteMouseLeft(HWND hwnd);
// Text a key press produced, for TranslateMessage (keyed by the WM_KEYDOWN's time
// and lParam); dropped when taken or after a few newer ones.
void KeepKeyText(const MSG& keyDown, const char16_t* text, size_t length);

}  // namespace kel::win
