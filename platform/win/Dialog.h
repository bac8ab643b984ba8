// Dialogs from templates and the dialog manager.
//
// A dialog is a window of the system class "#32770" made from a template of a
// resource library (ResDialogTable, compiled from Designer forms): the dialog window
// (hidden), then its controls in template order (which is z-order and tab order),
// WM_SETFONT to the dialog and each control with the template's font, then
// WM_INITDIALOG; TRUE from it puts the focus on the first WS_TABSTOP control. A
// dialog whose template sits at 0,0 is centred on its owner (or on the work area).
// Template geometry is in pixels, so MapDialogRect leaves a rectangle as it is.
//
// DefDlgProcW calls the dialog procedure first (DWLP_DLGPROC, called through
// CallWindowProc, so a bound procedure works); when it returns TRUE the message's
// result is DWLP_MSGRESULT, except for the messages whose result is the return value
// itself (WM_INITDIALOG, WM_CTLCOLOR*, WM_COMPAREITEM, WM_VKEYTOITEM,
// WM_CHARTOITEM, WM_QUERYDRAGICON). Otherwise it handles WM_NEXTDLGCTL, DM_GETDEFID,
// DM_SETDEFID, WM_CLOSE (IDCANCEL), WM_SETFONT/WM_GETFONT and keeps the focused
// control across activation.
//
// IsDialogMessageW takes every message for the dialog or its descendants: Tab and
// Shift+Tab move over WS_TABSTOP controls, arrows within a WS_GROUP group (an
// automatic radio button reached is clicked), Enter clicks the focused push button or
// the default one (DM_GETDEFID, else IDOK), Esc sends IDCANCEL, a character without
// a control that wants it (and Alt+character always) goes to the control whose
// mnemonic it is (a label hands on to the next control), F1 sends WM_HELP to the
// dialog naming the focused control. A control keeps any key it asks for through
// WM_GETDLGCODE (DLGC_WANTTAB, DLGC_WANTARROWS, DLGC_WANTCHARS, DLGC_WANTALLKEYS);
// every other message is translated and dispatched.
//
// DialogBoxParamW disables the owner's top-level window while the dialog runs, runs
// its own message loop until EndDialog, enables the owner again before the dialog is
// destroyed and returns EndDialog's value (-1 when the dialog could not be made).
// WM_QUIT ends the loop and is posted again for the outer loop.
#pragma once

#include "platform/win/Module.h"
#include "platform/win/Window.h"

typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);

#define WC_DIALOG MAKEINTRESOURCEW(0x8002)
#define DLGWINDOWEXTRA 30
#define DWLP_MSGRESULT 0
#define DWLP_DLGPROC (DWLP_MSGRESULT + static_cast<int>(sizeof(LRESULT)))
#define DWLP_USER (DWLP_DLGPROC + static_cast<int>(sizeof(DLGPROC)))

#define DS_ABSALIGN 0x01L
#define DS_SYSMODAL 0x02L
#define DS_3DLOOK 0x04L
#define DS_FIXEDSYS 0x08L
#define DS_NOFAILCREATE 0x10L
#define DS_LOCALEDIT 0x20L
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_NOIDLEMSG 0x100L
#define DS_SETFOREGROUND 0x200L
#define DS_CONTROL 0x0400L
#define DS_CENTER 0x0800L
#define DS_CENTERMOUSE 0x1000L
#define DS_CONTEXTHELP 0x2000L

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDCLOSE 8
#define IDHELP 9
#define IDC_STATIC (-1)

#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
#define DM_REPOSITION (WM_USER + 2)
#define DC_HASDEFID 0x534B

#define WM_HELP 0x0053
#define HELPINFO_WINDOW 0x0001
#define HELPINFO_MENUITEM 0x0002
struct HELPINFO {
  UINT cbSize;
  int iContextType;
  int iCtrlId;
  HANDLE hItemHandle;
  DWORD_PTR dwContextId;
  POINT MousePos;
};
typedef HELPINFO* LPHELPINFO;

// Modal and modeless dialogs from a module's template (name: MAKEINTRESOURCEW(id)).
INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC proc, LPARAM param);
HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC proc, LPARAM param);
// Ends a modal dialog with the result (its loop returns after the current message);
// a modeless dialog is only hidden.
BOOL EndDialog(HWND dialog, INT_PTR result);
LRESULT CALLBACK DefDlgProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL IsDialogMessageW(HWND dialog, LPMSG msg);

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);
BOOL MapDialogRect(HWND dialog, LPRECT rect);
LONG GetDialogBaseUnits();

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int maxCount);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
BOOL CheckRadioButton(HWND dialog, int first, int last, int check);

namespace kel::win {
// Runs the modal loop of a dialog made without a template (a property sheet): the
// owner's top-level window disabled until EndDialog, the dialog destroyed after;
// returns EndDialog's value.
INT_PTR RunModalDialog(HWND dialog, HWND owner);
}  // namespace kel::win

inline INT_PTR DialogBoxParam(HINSTANCE i, LPCWSTR n, HWND o, DLGPROC p, LPARAM l) {
  return DialogBoxParamW(i, n, o, p, l);
}
inline HWND CreateDialogParam(HINSTANCE i, LPCWSTR n, HWND o, DLGPROC p, LPARAM l) {
  return CreateDialogParamW(i, n, o, p, l);
}
inline LRESULT DefDlgProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefDlgProcW(h, m, w, l); }
inline BOOL IsDialogMessage(HWND d, LPMSG m) { return IsDialogMessageW(d, m); }
inline LRESULT SendDlgItemMessage(HWND d, int id, UINT m, WPARAM w, LPARAM l) {
  return SendDlgItemMessageW(d, id, m, w, l);
}
inline BOOL SetDlgItemText(HWND d, int id, LPCWSTR t) { return SetDlgItemTextW(d, id, t); }
inline UINT GetDlgItemText(HWND d, int id, LPWSTR b, int n) { return GetDlgItemTextW(d, id, b, n); }
