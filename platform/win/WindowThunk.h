// Window procedures bound to an object: what the class frameworks need to route a
// window's messages to the C++ object behind it without using the window's user
// data (which the system's code uses for itself). Each bound procedure is a distinct
// WNDPROC value, so a window subclassed by several objects keeps a chain of
// procedures that can be compared and restored exactly as with plain procedures.
//
// As on the platform, a WNDPROC read from a window (GetWindowLongPtr GWLP_WNDPROC)
// may be such a handle rather than a function: call it through CallWindowProc, never
// directly. The kernel calls every window procedure through InvokeWindowProc.
#pragma once

#include "platform/win/Message.h"

namespace kel::win {

using BoundWindowProc = LRESULT (*)(void* object, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// A procedure handle that calls fn(object, ...).
WNDPROC BindWindowProc(BoundWindowProc fn, void* object);
// Forgets a bound procedure (null and plain procedures are ignored); calling it
// afterwards does nothing and answers 0.
void ReleaseWindowProc(WNDPROC proc);
// The object a bound procedure calls, null for any other procedure.
void* BoundWindowObject(WNDPROC proc);
// Calls a plain or bound procedure; a null or released one answers 0.
LRESULT InvokeWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace kel::win
