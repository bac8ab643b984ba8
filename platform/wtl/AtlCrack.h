// Message crackers: message-map entries that unpack a message's parameters into
// typed handler arguments. They belong in maps begun with BEGIN_MSG_MAP_EX, whose
// handlers call SetMsgHandled(FALSE) to pass a message on. Points, sizes, windows,
// device contexts and menus are passed as POINT, SIZE, HWND, HDC and HMENU, so
// handlers may take them or the wrapper classes built from them (CPoint, CSize,
// CWindow, CDCHandle, CMenuHandle).
#pragma once

#include "platform/atl/AtlWin.h"

// Entries run in order, and each sets the handled flag to TRUE before its handler; a handler that
// calls SetMsgHandled(FALSE) lets the search go on to later entries. A handler may send a message
// that enters this same map again, so ProcessWindowMessage saves and restores the flag; otherwise
// the inner message would change what the outer entry reads after its handler returns. The macro
// stops inside the open switch at map 0, so the map needs its closing macro, and members declared
// after it are public.
#define BEGIN_MSG_MAP_EX(theClass)                                                                          \
 public:                                                                                                    \
  BOOL m_bMsgHandled = TRUE;                                                                                \
  BOOL IsMsgHandled() const { return m_bMsgHandled; }                                                       \
  void SetMsgHandled(BOOL bHandled) { m_bMsgHandled = bHandled; }                                           \
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,           \
                            DWORD dwMsgMapID = 0) {                                                         \
    BOOL bOldMsgHandled = m_bMsgHandled;                                                                    \
    BOOL bRet = _ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);                    \
    m_bMsgHandled = bOldMsgHandled;                                                                         \
    return bRet;                                                                                            \
  }                                                                                                         \
  BOOL _ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,          \
                             DWORD dwMsgMapID) {                                                            \
    BOOL bHandled = TRUE;                                                                                   \
    (void)hWnd;                                                                                             \
    (void)uMsg;                                                                                             \
    (void)wParam;                                                                                           \
    (void)lParam;                                                                                           \
    (void)lResult;                                                                                          \
    (void)bHandled;                                                                                         \
    switch (dwMsgMapID) {                                                                                   \
      case 0:

// Runs a handler that answers lResult.
#define KEL_WTL_RESULT(cond, call)   \
  if (cond) {                        \
    SetMsgHandled(TRUE);             \
    lResult = (LRESULT)(call);       \
    if (IsMsgHandled()) return TRUE; \
  }
// Runs a handler without an answer (lResult 0).
#define KEL_WTL_VOID(cond, call)     \
  if (cond) {                        \
    SetMsgHandled(TRUE);             \
    call;                            \
    lResult = 0;                     \
    if (IsMsgHandled()) return TRUE; \
  }

// The coordinates are signed, as points left of or above the origin are negative: lParam
// 0x0014FFF6 gives x -10, y 20.
#define KEL_WTL_POINT (POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)})
// Width and height are unsigned words: lParam 0x02580320 gives 800 by 600.
#define KEL_WTL_SIZE (SIZE{LOWORD(lParam), HIWORD(lParam)})

// The handler's answer becomes the message result: 0 lets creation go on, -1 makes it fail.
#define MSG_WM_CREATE(func) KEL_WTL_RESULT(uMsg == WM_CREATE, func(reinterpret_cast<CREATESTRUCTW*>(lParam)))
#define MSG_WM_DESTROY(func) KEL_WTL_VOID(uMsg == WM_DESTROY, func())
#define MSG_WM_NCDESTROY(func) KEL_WTL_VOID(uMsg == WM_NCDESTROY, func())
// A handled WM_CLOSE does not reach the default procedure, which would destroy the window; the
// handler must destroy it itself or pass the message on.
#define MSG_WM_CLOSE(func) KEL_WTL_VOID(uMsg == WM_CLOSE, func())
#define MSG_WM_MOVE(func) KEL_WTL_VOID(uMsg == WM_MOVE, func(KEL_WTL_POINT))
#define MSG_WM_SIZE(func) KEL_WTL_VOID(uMsg == WM_SIZE, func(static_cast<UINT>(wParam), KEL_WTL_SIZE))
// The handler gets the activation state, whether the window is minimized, and the other window,
// which may be null.
#define MSG_WM_ACTIVATE(func)                                                                           \
  KEL_WTL_VOID(uMsg == WM_ACTIVATE,                                                                     \
               func(static_cast<UINT>(LOWORD(wParam)), static_cast<BOOL>(HIWORD(wParam)), reinterpret_cast<HWND>(lParam)))
#define MSG_WM_SETFOCUS(func) KEL_WTL_VOID(uMsg == WM_SETFOCUS, func(reinterpret_cast<HWND>(wParam)))
#define MSG_WM_KILLFOCUS(func) KEL_WTL_VOID(uMsg == WM_KILLFOCUS, func(reinterpret_cast<HWND>(wParam)))
#define MSG_WM_SHOWWINDOW(func) \
  KEL_WTL_VOID(uMsg == WM_SHOWWINDOW, func(static_cast<BOOL>(wParam), static_cast<UINT>(lParam)))
// An ordinary WM_PAINT carries no device context in wParam, so handlers should expect a null HDC
// and call BeginPaint, which also validates the update region.
#define MSG_WM_PAINT(func) KEL_WTL_VOID(uMsg == WM_PAINT, func(reinterpret_cast<HDC>(wParam)))
// A nonzero answer says that the background has been erased.
#define MSG_WM_ERASEBKGND(func) KEL_WTL_RESULT(uMsg == WM_ERASEBKGND, func(reinterpret_cast<HDC>(wParam)))
#define MSG_WM_TIMER(func) KEL_WTL_VOID(uMsg == WM_TIMER, func(static_cast<UINT_PTR>(wParam)))
// The point is in screen coordinates; a menu asked for by keyboard arrives as (-1, -1), so the
// handler has to choose a position.
#define MSG_WM_CONTEXTMENU(func) \
  KEL_WTL_VOID(uMsg == WM_CONTEXTMENU, func(reinterpret_cast<HWND>(wParam), KEL_WTL_POINT))
// The handler gets the window, the hit-test code and the mouse message; answering TRUE stops
// further cursor processing.
#define MSG_WM_SETCURSOR(func)                                                                      \
  KEL_WTL_RESULT(uMsg == WM_SETCURSOR, func(reinterpret_cast<HWND>(wParam), static_cast<UINT>(LOWORD(lParam)), \
                                            static_cast<UINT>(HIWORD(lParam))))
#define MSG_WM_GETDLGCODE(func) KEL_WTL_RESULT(uMsg == WM_GETDLGCODE, func(reinterpret_cast<LPMSG>(lParam)))
#define MSG_WM_INITMENUPOPUP(func)                                                                      \
  KEL_WTL_VOID(uMsg == WM_INITMENUPOPUP, func(reinterpret_cast<HMENU>(wParam), static_cast<UINT>(LOWORD(lParam)), \
                                              static_cast<BOOL>(HIWORD(lParam))))
// The data behind the pointer is valid only during the call, so a handler must copy what it keeps.
#define MSG_WM_COPYDATA(func) \
  KEL_WTL_RESULT(uMsg == WM_COPYDATA, func(reinterpret_cast<HWND>(wParam), reinterpret_cast<PCOPYDATASTRUCT>(lParam)))

// The handler gets the key and button flags, then the point in client coordinates.
#define KEL_WTL_MOUSE(msg, func) KEL_WTL_VOID(uMsg == (msg), func(static_cast<UINT>(wParam), KEL_WTL_POINT))
#define MSG_WM_MOUSEMOVE(func) KEL_WTL_MOUSE(WM_MOUSEMOVE, func)
#define MSG_WM_LBUTTONDOWN(func) KEL_WTL_MOUSE(WM_LBUTTONDOWN, func)
#define MSG_WM_LBUTTONUP(func) KEL_WTL_MOUSE(WM_LBUTTONUP, func)
#define MSG_WM_LBUTTONDBLCLK(func) KEL_WTL_MOUSE(WM_LBUTTONDBLCLK, func)
#define MSG_WM_RBUTTONDOWN(func) KEL_WTL_MOUSE(WM_RBUTTONDOWN, func)
#define MSG_WM_RBUTTONUP(func) KEL_WTL_MOUSE(WM_RBUTTONUP, func)
#define MSG_WM_RBUTTONDBLCLK(func) KEL_WTL_MOUSE(WM_RBUTTONDBLCLK, func)
#define MSG_WM_MBUTTONDOWN(func) KEL_WTL_MOUSE(WM_MBUTTONDOWN, func)
#define MSG_WM_MBUTTONUP(func) KEL_WTL_MOUSE(WM_MBUTTONUP, func)
// The point is in screen coordinates here, unlike the other mouse entries. The cast to short keeps
// the sign of the rotation: wParam 0xFF880000 gives flags 0 and -120.
#define MSG_WM_MOUSEWHEEL(func)                                                                              \
  KEL_WTL_RESULT(uMsg == WM_MOUSEWHEEL, func(static_cast<UINT>(LOWORD(wParam)), static_cast<short>(HIWORD(wParam)), \
                                             KEL_WTL_POINT))

// Passes the key or character, the repeat count and the flags word: lParam 0xC0390001 gives count
// 1 and flags 0xC039. The mask also drops sign-extended bits above the low 32 where LPARAM is
// wider.
#define KEL_WTL_KEY(msg, func)                                                                    \
  KEL_WTL_VOID(uMsg == (msg), func(static_cast<UINT>(wParam), static_cast<UINT>(lParam & 0xFFFF), \
                                   static_cast<UINT>((lParam & 0xFFFF0000) >> 16)))
#define MSG_WM_KEYDOWN(func) KEL_WTL_KEY(WM_KEYDOWN, func)
#define MSG_WM_KEYUP(func) KEL_WTL_KEY(WM_KEYUP, func)
#define MSG_WM_CHAR(func) KEL_WTL_KEY(WM_CHAR, func)
#define MSG_WM_SYSKEYDOWN(func) KEL_WTL_KEY(WM_SYSKEYDOWN, func)
#define MSG_WM_SYSKEYUP(func) KEL_WTL_KEY(WM_SYSKEYUP, func)
#define MSG_WM_SYSCHAR(func) KEL_WTL_KEY(WM_SYSCHAR, func)

// The position has only 16 bits, so longer ranges need GetScrollInfo. The window is null for a
// window's own scroll bar.
#define KEL_WTL_SCROLL(msg, func)                                                                 \
  KEL_WTL_VOID(uMsg == (msg), func(static_cast<UINT>(LOWORD(wParam)), static_cast<UINT>(HIWORD(wParam)), \
                                   reinterpret_cast<HWND>(lParam)))
#define MSG_WM_HSCROLL(func) KEL_WTL_SCROLL(WM_HSCROLL, func)
#define MSG_WM_VSCROLL(func) KEL_WTL_SCROLL(WM_VSCROLL, func)

// Takes every WM_COMMAND, so entries placed after it see a command only if the handler passes it
// on. The arguments are code, id, window: wParam 0x00010065 gives code 1, id 101.
#define MSG_WM_COMMAND(func)                                                                               \
  KEL_WTL_VOID(uMsg == WM_COMMAND, func(static_cast<UINT>(HIWORD(wParam)), static_cast<int>(LOWORD(wParam)), \
                                        reinterpret_cast<HWND>(lParam)))
#define MSG_WM_NOTIFY(func) \
  KEL_WTL_RESULT(uMsg == WM_NOTIFY, func(static_cast<int>(wParam), reinterpret_cast<LPNMHDR>(lParam)))

// The handler gets the raw parameters and, unlike a plain ATL handler, no bHandled reference; it
// passes a message on through SetMsgHandled(FALSE).
#define MESSAGE_HANDLER_EX(msg, func) KEL_WTL_RESULT(uMsg == (msg), func(uMsg, wParam, lParam))
#define MESSAGE_RANGE_HANDLER_EX(msgFirst, msgLast, func) \
  KEL_WTL_RESULT(uMsg >= (msgFirst) && uMsg <= (msgLast), func(uMsg, wParam, lParam))

#define KEL_WTL_COMMAND(cond, func)                                                          \
  KEL_WTL_VOID(uMsg == WM_COMMAND && (cond),                                                 \
               func(static_cast<UINT>(HIWORD(wParam)), static_cast<int>(LOWORD(wParam)), reinterpret_cast<HWND>(lParam)))
#define COMMAND_HANDLER_EX(id, code, func) KEL_WTL_COMMAND((code) == HIWORD(wParam) && (id) == LOWORD(wParam), func)
// Matches whatever the notification code is, so one entry serves a menu choice (code 0) and its
// accelerator (code 1).
#define COMMAND_ID_HANDLER_EX(id, func) KEL_WTL_COMMAND((id) == LOWORD(wParam), func)
#define COMMAND_CODE_HANDLER_EX(code, func) KEL_WTL_COMMAND((code) == HIWORD(wParam), func)
// Both ends belong to the range: 100 to 102 matches 100, 101 and 102.
#define COMMAND_RANGE_HANDLER_EX(idFirst, idLast, func) \
  KEL_WTL_COMMAND(LOWORD(wParam) >= (idFirst) && LOWORD(wParam) <= (idLast), func)

// The conditions below read through lParam, which is an NMHDR pointer only for notifications, so
// the message test must stay first in the &&.
#define KEL_WTL_NOTIFY(msg, cond, func) \
  KEL_WTL_RESULT(uMsg == (msg) && (cond), func(reinterpret_cast<LPNMHDR>(lParam)))
// The handler gets only the header pointer and casts it to the larger structure its notification
// code calls for.
#define NOTIFY_HANDLER_EX(id, cd, func)                                                                    \
  KEL_WTL_NOTIFY(WM_NOTIFY, (cd) == reinterpret_cast<LPNMHDR>(lParam)->code &&                            \
                                (id) == reinterpret_cast<LPNMHDR>(lParam)->idFrom,                        \
                 func)
#define NOTIFY_ID_HANDLER_EX(id, func) KEL_WTL_NOTIFY(WM_NOTIFY, (id) == reinterpret_cast<LPNMHDR>(lParam)->idFrom, func)
#define NOTIFY_CODE_HANDLER_EX(cd, func) KEL_WTL_NOTIFY(WM_NOTIFY, (cd) == reinterpret_cast<LPNMHDR>(lParam)->code, func)
// Matches OCM_NOTIFY, the form in which a parent reflects a notification back to the control that
// sent it; it belongs in the control's map and needs a parent that reflects.
#define REFLECTED_NOTIFY_CODE_HANDLER_EX(cd, func) \
  KEL_WTL_NOTIFY(OCM_NOTIFY, (cd) == reinterpret_cast<LPNMHDR>(lParam)->code, func)
