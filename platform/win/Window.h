// Windows as message targets: window classes with their procedure, window handles
// with user data and extra bytes, creation and destruction with the platform's
// messages, parents and children, window texts. Headless: a window here is a handle
// with a procedure on its creating thread; what shows on screen is another layer's
// business (it hangs its widgets behind these handles).
//
// Window handles are 32-bit values unique among the user's processes (the high bits
// name the process's slot in the user's object table and its generation there), so
// that a handle can travel in a 32-bit message field between processes. IsWindow,
// GetWindowThreadProcessId and GetClassNameW also answer for the top-level windows of
// the user's other processes (RemoteWindows.h).
#pragma once

#include "platform/win/Message.h"

typedef WORD ATOM;

struct WNDCLASSEXW {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
  HICON hIconSm;
};

struct WNDCLASSW {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
};

// lParam of WM_NCCREATE and WM_CREATE.
struct CREATESTRUCTW {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
};

#define HWND_MESSAGE (reinterpret_cast<HWND>(static_cast<intptr_t>(-3)))
#define WS_CHILD 0x40000000L
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#define CS_GLOBALCLASS 0x4000
#define CW_USEDEFAULT (static_cast<int>(0x80000000))

#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
#define GWLP_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWLP_USERDATA (-21)

#define ERROR_CANNOT_FIND_WND_CLASS 1407L
#define ERROR_CLASS_ALREADY_EXISTS 1410L
#define ERROR_CLASS_DOES_NOT_EXIST 1411L
#define ERROR_CLASS_HAS_WINDOWS 1412L
#define ERROR_INVALID_INDEX 1413L
#define ERROR_CONTROL_ID_NOT_FOUND 1421L

// Classes are per process; names compare without case. A class name may also be
// given as its atom (a value below 0x10000 in the pointer).
ATOM RegisterClassExW(const WNDCLASSEXW* wc);
ATOM RegisterClassW(const WNDCLASSW* wc);
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance);
BOOL GetClassInfoExW(HINSTANCE instance, LPCWSTR className, WNDCLASSEXW* wc);

// Creates the window on the calling thread and sends it WM_NCCREATE (FALSE fails the
// creation) and WM_CREATE (-1 fails it). A WS_CHILD window takes hMenu as its id.
// A parent of HWND_MESSAGE makes a message-only window (FindWindow skips it).
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
// Only the window's own thread may destroy it. Sends WM_DESTROY to it, destroys its
// children, then sends WM_NCDESTROY; the handle is invalid afterwards. Its timers and
// the posted messages still queued for it go with it. Windows still alive when their
// thread ends are removed without messages.
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
// The thread of the window, and its process through *processId.
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId);

// WM_CLOSE destroys the window; WM_NCCREATE, WM_SETTEXT, WM_GETTEXT and
// WM_GETTEXTLENGTH keep the window text; anything else gives 0.
LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// proc may be a procedure handle bound to an object (WindowThunk.h), as a value
// read with GWLP_WNDPROC may be: call such values only through CallWindowProc.
LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// GWLP_WNDPROC, GWLP_HINSTANCE, GWLP_HWNDPARENT, GWLP_ID, GWL_STYLE, GWL_EXSTYLE,
// GWLP_USERDATA, or a byte offset into the class's window extra bytes. Set returns
// the previous value (0 and the last error on failure).
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index);
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value);
LONG GetWindowLongW(HWND hwnd, int index);
LONG SetWindowLongW(HWND hwnd, int index, LONG value);

HWND GetParent(HWND hwnd);
BOOL IsChild(HWND parent, HWND hwnd);
int GetDlgCtrlID(HWND hwnd);
HWND GetDlgItem(HWND parent, int id);

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text);
int GetWindowTextW(HWND hwnd, LPWSTR buffer, int maxCount);
int GetWindowTextLengthW(HWND hwnd);
int GetClassNameW(HWND hwnd, LPWSTR buffer, int maxCount);
// The first top-level window of the user's processes (in window order) by class name
// and/or title (NULL: any), both compared without case (see RemoteWindows.h).
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName);

// The names without the W suffix.
inline ATOM RegisterClassEx(const WNDCLASSEXW* wc) { return RegisterClassExW(wc); }
inline ATOM RegisterClass(const WNDCLASSW* wc) { return RegisterClassW(wc); }
inline BOOL UnregisterClass(LPCWSTR name, HINSTANCE inst) { return UnregisterClassW(name, inst); }
inline BOOL GetClassInfoEx(HINSTANCE inst, LPCWSTR name, WNDCLASSEXW* wc) { return GetClassInfoExW(inst, name, wc); }
inline HWND CreateWindowEx(DWORD exStyle, LPCWSTR cls, LPCWSTR name, DWORD style, int x, int y, int w, int h,
                           HWND parent, HMENU menu, HINSTANCE inst, LPVOID param) {
  return CreateWindowExW(exStyle, cls, name, style, x, y, w, h, parent, menu, inst, param);
}
inline LRESULT DefWindowProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }
inline LRESULT CallWindowProc(WNDPROC p, HWND h, UINT m, WPARAM w, LPARAM l) { return CallWindowProcW(p, h, m, w, l); }
inline LONG_PTR GetWindowLongPtr(HWND h, int i) { return GetWindowLongPtrW(h, i); }
inline LONG_PTR SetWindowLongPtr(HWND h, int i, LONG_PTR v) { return SetWindowLongPtrW(h, i, v); }
inline LONG GetWindowLong(HWND h, int i) { return GetWindowLongW(h, i); }
inline LONG SetWindowLong(HWND h, int i, LONG v) { return SetWindowLongW(h, i, v); }
inline BOOL SetWindowText(HWND h, LPCWSTR t) { return SetWindowTextW(h, t); }
inline int GetWindowText(HWND h, LPWSTR b, int n) { return GetWindowTextW(h, b, n); }
inline int GetWindowTextLength(HWND h) { return GetWindowTextLengthW(h); }
inline int GetClassName(HWND h, LPWSTR b, int n) { return GetClassNameW(h, b, n); }
inline HWND FindWindow(LPCWSTR cls, LPCWSTR name) { return FindWindowW(cls, name); }

// Geometry, visibility, focus, painting and the rest of windows on screen.
#include "platform/win/WindowUi.h"
#include "platform/win/RemoteWindows.h"
