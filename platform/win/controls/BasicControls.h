// The simple system controls: "Static", "Button", "Edit" and "msctls_progress32".
// Their class procedures are registered as system classes when the library loads
// (GetClassInfoEx finds them, so they can be superclassed, and a subclassed control
// passes on to them). Each keeps its state in the kernel and answers its messages
// headless too; on the GUI thread a widget shows it (platform/qtui) and reports what
// the user did through the calls at the end of this header.
#pragma once

#include <string>

#include "platform/win/UiBackend.h"
#include "platform/win/controls/UserDefs.h"

#define WC_STATICW u"Static"
#define WC_BUTTONW u"Button"
#define WC_EDITW u"Edit"
#define PROGRESS_CLASSW u"msctls_progress32"

// Static.
#define SS_LEFT 0x00000000L
#define SS_CENTER 0x00000001L
#define SS_RIGHT 0x00000002L
#define SS_ICON 0x00000003L
#define SS_BITMAP 0x0000000EL
#define SS_NOTIFY 0x00000100L
#define SS_NOPREFIX 0x00000080L
#define SS_REALSIZECONTROL 0x00000040L
#define SS_CENTERIMAGE 0x00000200L
#define SS_REALSIZEIMAGE 0x00000800L
#define SS_TYPEMASK 0x0000001FL
#define STM_SETICON 0x0170
#define STM_GETICON 0x0171
#define STM_SETIMAGE 0x0172
#define STM_GETIMAGE 0x0173
#define STN_CLICKED 0
#define STN_DBLCLK 1

// Button.
#define BS_PUSHBUTTON 0x00000000L
#define BS_DEFPUSHBUTTON 0x00000001L
#define BS_CHECKBOX 0x00000002L
#define BS_AUTOCHECKBOX 0x00000003L
#define BS_RADIOBUTTON 0x00000004L
#define BS_3STATE 0x00000005L
#define BS_AUTO3STATE 0x00000006L
#define BS_GROUPBOX 0x00000007L
#define BS_AUTORADIOBUTTON 0x00000009L
#define BS_OWNERDRAW 0x0000000BL
#define BS_TYPEMASK 0x0000000FL
#define BS_LEFTTEXT 0x00000020L
#define BS_PUSHLIKE 0x00001000L
#define BS_FLAT 0x00008000L
#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BM_GETSTATE 0x00F2
#define BM_SETSTATE 0x00F3
#define BM_SETSTYLE 0x00F4
#define BM_CLICK 0x00F5
#define BST_UNCHECKED 0x0000
#define BST_CHECKED 0x0001
#define BST_INDETERMINATE 0x0002
#define BST_PUSHED 0x0004
#define BST_FOCUS 0x0008
#define BN_CLICKED 0
#define BN_DOUBLECLICKED 5

// Edit.
#define ES_LEFT 0x0000L
#define ES_CENTER 0x0001L
#define ES_RIGHT 0x0002L
#define ES_MULTILINE 0x0004L
#define ES_UPPERCASE 0x0008L
#define ES_LOWERCASE 0x0010L
#define ES_PASSWORD 0x0020L
#define ES_AUTOVSCROLL 0x0040L
#define ES_AUTOHSCROLL 0x0080L
#define ES_NOHIDESEL 0x0100L
#define ES_READONLY 0x0800L
#define ES_WANTRETURN 0x1000L
#define ES_NUMBER 0x2000L
#define EM_GETSEL 0x00B0
#define EM_SETSEL 0x00B1
#define EM_GETMODIFY 0x00B8
#define EM_SETMODIFY 0x00B9
#define EM_GETLINECOUNT 0x00BA
#define EM_REPLACESEL 0x00C2
#define EM_LIMITTEXT 0x00C5
#define EM_SETLIMITTEXT EM_LIMITTEXT
#define EM_SETREADONLY 0x00CF
#define EM_GETLIMITTEXT 0x00D5
#define EN_SETFOCUS 0x0100
#define EN_KILLFOCUS 0x0200
#define EN_CHANGE 0x0300
#define EN_UPDATE 0x0400
#define EN_MAXTEXT 0x0501

// Dialog codes (WM_GETDLGCODE).
#define DLGC_WANTARROWS 0x0001
#define DLGC_WANTTAB 0x0002
#define DLGC_WANTALLKEYS 0x0004
#define DLGC_HASSETSEL 0x0008
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_RADIOBUTTON 0x0040
#define DLGC_WANTCHARS 0x0080
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000

// Progress bar.
#define PBS_SMOOTH 0x01
#define PBS_VERTICAL 0x04
#define PBM_SETRANGE (WM_USER + 1)
#define PBM_SETPOS (WM_USER + 2)
#define PBM_DELTAPOS (WM_USER + 3)
#define PBM_SETSTEP (WM_USER + 4)
#define PBM_STEPIT (WM_USER + 5)
#define PBM_SETRANGE32 (WM_USER + 6)
#define PBM_GETRANGE (WM_USER + 7)
#define PBM_GETPOS (WM_USER + 8)
#define PBM_SETBARCOLOR (WM_USER + 9)
struct PBRANGE {
  int iLow;
  int iHigh;
};

// Owner drawing (WM_DRAWITEM's lParam): platform/win/controls/UserDefs.h.

namespace kel::win::controls {

// Codes of UiBackend::Changed for the controls' presenters.
enum : UINT { kChangeState = kChangeControl + 1 };

struct ButtonState {
  LONG kind = BS_PUSHBUTTON;  // style & BS_TYPEMASK
  int check = BST_UNCHECKED;
  bool pushed = false;
};
struct EditState {
  std::u16string text;  // lines separated by "\r\n"
  int selStart = 0;
  int selEnd = 0;
  int limit = 0x7FFFFFFE;
  bool readOnly = false;
  bool multiline = false;
  bool password = false;
};
struct ProgressState {
  int low = 0;
  int high = 100;
  int pos = 0;
  COLORREF bar = 0xFF000000;  // PBM_SETBARCOLOR; CLR_DEFAULT: the highlight colour
};

// The image an SS_ICON (an HICON) or SS_BITMAP (an HBITMAP) static holds, or null.
// At creation such a static takes the icon or bitmap resource its window text names
// ("#id" or a name) from the module it is created with; a new image resizes the
// control to the image's size unless SS_CENTERIMAGE, SS_REALSIZEIMAGE or
// SS_REALSIZECONTROL keeps the control's size.
HANDLE GetStaticImage(HWND hwnd);
// The window layer loads images, frees those a control loaded itself (when it is
// destroyed) and tells a bitmap's size (an icon's size the shell layer knows);
// without these hooks a template names no image and a bitmap keeps the control's size.
struct StaticImageHooks {
  HANDLE (*load)(HINSTANCE module, LPCWSTR name, bool icon) = nullptr;
  void (*free)(HANDLE image, bool icon) = nullptr;
  SIZE (*bitmapSize)(HANDLE bitmap) = nullptr;
};
void SetStaticImageHooks(const StaticImageHooks& hooks);

ButtonState GetButtonState(HWND hwnd);
EditState GetEditState(HWND hwnd);
ProgressState GetProgressState(HWND hwnd);

// What the user did to an edit's widget: its text changed (the parent gets EN_UPDATE
// and EN_CHANGE) or only the selection moved.
void EditUserChanged(HWND hwnd, const std::u16string& text, int selStart, int selEnd);
void EditUserSelected(HWND hwnd, int selStart, int selEnd);

}  // namespace kel::win::controls
