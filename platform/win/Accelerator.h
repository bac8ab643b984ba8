// Accelerator tables: key combinations that stand for commands. A table is built at
// run time (CreateAcceleratorTableW) or loaded from a resource library by id
// (LoadAcceleratorsW); TranslateAcceleratorW turns a matching key message into
// WM_COMMAND for a window.
//
// - An FVIRTKEY entry matches WM_KEYDOWN or WM_SYSKEYDOWN of its virtual key when
//   Shift, Ctrl and Alt are held exactly as the entry says (FSHIFT, FCONTROL, FALT),
//   read with GetKeyState (Alt also from the context bit of WM_SYSKEYDOWN).
// - Any other entry is a character: it matches WM_CHAR (or WM_SYSCHAR with FALT) of
//   that character code.
// - A match sends WM_COMMAND with MAKEWPARAM(cmd, 1) and lParam 0 to the window and
//   answers TRUE; the first matching entry wins.
// A table loaded by id is kept per module and id: loading it again gives the same
// handle, and DestroyAcceleratorTable leaves it alone (the module owns it).
#pragma once

#include "platform/win/Message.h"

#define FVIRTKEY TRUE
#define FNOINVERT 0x02
#define FSHIFT 0x04
#define FCONTROL 0x08
#define FALT 0x10

struct ACCEL {
  BYTE fVirt;
  WORD key;
  WORD cmd;
};
typedef ACCEL* LPACCEL;

// Null with ERROR_INVALID_PARAMETER for no entries.
HACCEL CreateAcceleratorTableW(LPACCEL entries, int count);
BOOL DestroyAcceleratorTable(HACCEL table);
// With a null destination: the number of entries; else copies up to count entries
// and answers the number copied.
int CopyAcceleratorTableW(HACCEL table, LPACCEL destination, int count);
// Null with ERROR_RESOURCE_NAME_NOT_FOUND when the module has no such table.
HACCEL LoadAcceleratorsW(HINSTANCE instance, LPCWSTR name);
int TranslateAcceleratorW(HWND hwnd, HACCEL table, LPMSG msg);

inline HACCEL CreateAcceleratorTable(LPACCEL e, int n) { return CreateAcceleratorTableW(e, n); }
inline int CopyAcceleratorTable(HACCEL t, LPACCEL d, int n) { return CopyAcceleratorTableW(t, d, n); }
inline HACCEL LoadAccelerators(HINSTANCE inst, LPCWSTR name) { return LoadAcceleratorsW(inst, name); }
inline int TranslateAccelerator(HWND h, HACCEL t, LPMSG m) { return TranslateAcceleratorW(h, t, m); }
