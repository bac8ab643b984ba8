// Window messages with the platform's semantics, without any toolkit: per-thread
// message queues, sent and posted messages, the message loop calls, timers, and the
// wait that also wakes on input (MsgWaitForMultipleObjects).
//
// - A thread gets its queue on its first call of this layer (PeekMessage, GetMessage,
//   a send, a window creation, ...); PostThreadMessage to a thread without one fails.
// - SendMessage to a window of the calling thread calls its procedure directly. To a
//   window of another thread it blocks until that thread has processed the message
//   (which it does inside PeekMessage, GetMessage, WaitMessage, MsgWait... or its
//   own SendMessage); while blocked, the sender answers the messages sent to it, so
//   two threads sending to each other do not deadlock. SendMessageTimeout with
//   SMTO_BLOCK does not answer them.
// - Posted messages are kept in order. GetMessage/PeekMessage take, in this order:
//   the sent messages (processed, never returned), the posted messages, WM_QUIT
//   (PostQuitMessage), then due timers (WM_TIMER).
// - MsgWaitForMultipleObjects wakes for input that arrived since the thread last
//   looked at its queue (PeekMessage, GetMessage); MWMO_INPUTAVAILABLE for any input.
// Messages stay within the process; messages carrying pointers (WM_COPYDATA) are
// only ever sent, never posted.
#pragma once

#include "platform/kernel/Kernel.h"

#ifndef CALLBACK
#define CALLBACK
#endif

typedef LRESULT(CALLBACK* WNDPROC)(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
typedef void(CALLBACK* TIMERPROC)(HWND hwnd, UINT msg, UINT_PTR idEvent, DWORD time);

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};
typedef MSG* LPMSG;

// Data handed over by WM_COPYDATA (lParam points to it; wParam is the sender's window).
struct COPYDATASTRUCT {
  ULONG_PTR dwData;
  DWORD cbData;
  LPVOID lpData;
};
typedef COPYDATASTRUCT* PCOPYDATASTRUCT;

// Messages this layer knows.
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_COPYDATA 0x004A
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_TIMER 0x0113
#define WM_USER 0x0400
#define WM_APP 0x8000

// PeekMessage.
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

// Kinds of queue input (wake masks).
#define QS_KEY 0x0001
#define QS_MOUSEMOVE 0x0002
#define QS_MOUSEBUTTON 0x0004
#define QS_POSTMESSAGE 0x0008
#define QS_TIMER 0x0010
#define QS_PAINT 0x0020
#define QS_SENDMESSAGE 0x0040
#define QS_HOTKEY 0x0080
#define QS_ALLPOSTMESSAGE 0x0100
#define QS_RAWINPUT 0x0400
#define QS_MOUSE (QS_MOUSEMOVE | QS_MOUSEBUTTON)
#define QS_INPUT (QS_MOUSE | QS_KEY | QS_RAWINPUT)
#define QS_ALLEVENTS (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY)
#define QS_ALLINPUT (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY | QS_SENDMESSAGE)

// MsgWaitForMultipleObjectsEx.
#define MWMO_WAITALL 0x0001
#define MWMO_ALERTABLE 0x0002
#define MWMO_INPUTAVAILABLE 0x0004

// SendMessageTimeout.
#define SMTO_NORMAL 0x0000
#define SMTO_BLOCK 0x0001
#define SMTO_ABORTIFHUNG 0x0002
#define SMTO_NOTIMEOUTIFNOTHUNG 0x0008
#define SMTO_ERRORONEXIT 0x0020

#define USER_TIMER_MINIMUM 0x0000000A
#define USER_TIMER_MAXIMUM 0x7FFFFFFF

#define ERROR_MESSAGE_SYNC_ONLY 1159L
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#define ERROR_INVALID_THREAD_ID 1444L
#define ERROR_NOT_ENOUGH_QUOTA 1816L

// Sending.
LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Nonzero on success with *result set; 0 with ERROR_TIMEOUT when the time ran out
// (a message not yet taken is withdrawn; the answer of one under way is dropped) or
// ERROR_INVALID_WINDOW_HANDLE.
LRESULT SendMessageTimeoutW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout,
                            DWORD_PTR* result);

// Posting. hwnd NULL posts a thread message to the calling thread.
BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessageW(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);

// The message loop. hwnd filters: NULL any, (HWND)-1 thread messages only, else that
// window. A filter range of 0, 0 takes every message; WM_QUIT is always taken.
// GetMessage returns 0 for WM_QUIT, -1 for an invalid window filter.
BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax);
BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg);
BOOL TranslateMessage(const MSG* msg);  // no keyboard translation here: FALSE
LRESULT DispatchMessageW(const MSG* msg);
BOOL WaitMessage();

// Waits for the objects or for input of the kinds in wakeMask: WAIT_OBJECT_0 + count
// means input.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL bWaitAll, DWORD milliseconds,
                                DWORD wakeMask);
DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds, DWORD wakeMask,
                                  DWORD flags);

// Timers of the calling thread's queue (a window's timers belong to its thread).
// With hwnd NULL the result is a new timer id (or idEvent when it names an existing
// thread timer); WM_TIMER carries the id in wParam and the TIMERPROC in lParam.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR idEvent, UINT elapse, TIMERPROC timerFunc);
BOOL KillTimer(HWND hwnd, UINT_PTR idEvent);

// The names without the W suffix.
inline LRESULT SendMessage(HWND h, UINT m, WPARAM w, LPARAM l) { return SendMessageW(h, m, w, l); }
inline LRESULT SendMessageTimeout(HWND h, UINT m, WPARAM w, LPARAM l, UINT flags, UINT timeout, DWORD_PTR* r) {
  return SendMessageTimeoutW(h, m, w, l, flags, timeout, r);
}
inline BOOL PostMessage(HWND h, UINT m, WPARAM w, LPARAM l) { return PostMessageW(h, m, w, l); }
inline BOOL PostThreadMessage(DWORD t, UINT m, WPARAM w, LPARAM l) { return PostThreadMessageW(t, m, w, l); }
inline BOOL GetMessage(LPMSG msg, HWND h, UINT a, UINT b) { return GetMessageW(msg, h, a, b); }
inline BOOL PeekMessage(LPMSG msg, HWND h, UINT a, UINT b, UINT r) { return PeekMessageW(msg, h, a, b, r); }
inline LRESULT DispatchMessage(const MSG* msg) { return DispatchMessageW(msg); }
