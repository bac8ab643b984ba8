// The small common controls: up-down ("msctls_updown32"), tab ("SysTabControl32"),
// link ("SysLink") and animation ("SysAnimate32"), with the platform's message
// numbers, notification codes and structures. Window procedures over state of their
// own, registered when the platform library loads, answering headless; the window
// layer shows them from the views below.
//
// Up-down: the upper half (left half with UDS_HORZ) steps towards the upper end of the
// range; UDN_DELTAPOS may refuse a step; the buddy shows the position as text with
// UDS_SETBUDDYINT; the parent gets WM_VSCROLL (WM_HSCROLL) with SB_THUMBPOSITION.
// Tab: tabs 20 pixels high in one row from the left, each its label's width + 12
// (TCS_FIXEDWIDTH: the TCM_SETITEMSIZE width); the display area lies below.
// Link: the window text with <a href="..." id="...">label</a> parts, a line of
// kLinkLineHeight pixels for each line feed of the text; a click on a label sends
// NM_CLICK with NMLINK, Enter on the focused link NM_RETURN.
// Animation: a GIF file opened by path, or a module's "GIF" resource by id (ACM_OPENW; wParam
// the module, null: the control's own), played by the window layer's
// movie player; ACN_START and ACN_STOP go to the parent as WM_COMMAND.
#pragma once

#include <string>
#include <vector>

#include "platform/win/controls/CommCtrl.h"

#define UPDOWN_CLASSW u"msctls_updown32"
#define WC_TABCONTROLW u"SysTabControl32"
#define WC_LINK u"SysLink"
#define ANIMATE_CLASSW u"SysAnimate32"
#define UPDOWN_CLASS UPDOWN_CLASSW
#define WC_TABCONTROL WC_TABCONTROLW
#define ANIMATE_CLASS ANIMATE_CLASSW

// ---------------------------------------------------------------- up-down
#define UDS_WRAP 0x0001
#define UDS_SETBUDDYINT 0x0002
#define UDS_ALIGNRIGHT 0x0004
#define UDS_ALIGNLEFT 0x0008
#define UDS_AUTOBUDDY 0x0010
#define UDS_ARROWKEYS 0x0020
#define UDS_HORZ 0x0040
#define UDS_NOTHOUSANDS 0x0080
#define UDS_HOTTRACK 0x0100

#define UD_MAXVAL 0x7fff
#define UD_MINVAL (-UD_MAXVAL)

#define UDM_SETRANGE (WM_USER + 101)
#define UDM_GETRANGE (WM_USER + 102)
#define UDM_SETPOS (WM_USER + 103)
#define UDM_GETPOS (WM_USER + 104)
#define UDM_SETBUDDY (WM_USER + 105)
#define UDM_GETBUDDY (WM_USER + 106)
#define UDM_SETACCEL (WM_USER + 107)
#define UDM_GETACCEL (WM_USER + 108)
#define UDM_SETBASE (WM_USER + 109)
#define UDM_GETBASE (WM_USER + 110)
#define UDM_SETRANGE32 (WM_USER + 111)
#define UDM_GETRANGE32 (WM_USER + 112)
#define UDM_SETPOS32 (WM_USER + 113)
#define UDM_GETPOS32 (WM_USER + 114)

#define UDN_FIRST (0U - 721U)
#define UDN_DELTAPOS (UDN_FIRST - 1)

struct NMUPDOWN {
  NMHDR hdr;
  int iPos;
  int iDelta;
};
typedef NMUPDOWN* LPNMUPDOWN;

struct UDACCEL {
  UINT nSec;
  UINT nInc;
};

#ifndef SB_THUMBPOSITION
#define SB_LINEUP 0
#define SB_LINEDOWN 1
#define SB_THUMBPOSITION 4
#define SB_ENDSCROLL 8
#endif

// ---------------------------------------------------------------- tab
#define TCS_BOTTOM 0x0002
#define TCS_FOCUSONBUTTONDOWN 0x1000
#define TCS_BUTTONS 0x0100
#define TCS_MULTILINE 0x0200
#define TCS_FIXEDWIDTH 0x0400
#define TCS_TOOLTIPS 0x4000
#define TCS_FOCUSNEVER 0x8000

#define TCM_FIRST 0x1300
#define TCM_GETIMAGELIST (TCM_FIRST + 2)
#define TCM_SETIMAGELIST (TCM_FIRST + 3)
#define TCM_GETITEMCOUNT (TCM_FIRST + 4)
#define TCM_DELETEITEM (TCM_FIRST + 8)
#define TCM_DELETEALLITEMS (TCM_FIRST + 9)
#define TCM_GETITEMRECT (TCM_FIRST + 10)
#define TCM_GETCURSEL (TCM_FIRST + 11)
#define TCM_SETCURSEL (TCM_FIRST + 12)
#define TCM_HITTEST (TCM_FIRST + 13)
#define TCM_SETITEMEXTRA (TCM_FIRST + 14)
#define TCM_ADJUSTRECT (TCM_FIRST + 40)
#define TCM_SETITEMSIZE (TCM_FIRST + 41)
#define TCM_GETROWCOUNT (TCM_FIRST + 44)
#define TCM_GETCURFOCUS (TCM_FIRST + 47)
#define TCM_SETCURFOCUS (TCM_FIRST + 48)
#define TCM_GETITEMW (TCM_FIRST + 60)
#define TCM_SETITEMW (TCM_FIRST + 61)
#define TCM_INSERTITEMW (TCM_FIRST + 62)
#define TCM_GETITEM TCM_GETITEMW
#define TCM_SETITEM TCM_SETITEMW
#define TCM_INSERTITEM TCM_INSERTITEMW

#define TCIF_TEXT 0x0001
#define TCIF_IMAGE 0x0002
#define TCIF_RTLREADING 0x0004
#define TCIF_PARAM 0x0008
#define TCIF_STATE 0x0010
#define TCIS_BUTTONPRESSED 0x0001
#define TCIS_HIGHLIGHTED 0x0002

#define TCHT_NOWHERE 0x0001
#define TCHT_ONITEMICON 0x0002
#define TCHT_ONITEMLABEL 0x0004
#define TCHT_ONITEM (TCHT_ONITEMICON | TCHT_ONITEMLABEL)

#define TCN_FIRST (0U - 550U)
#define TCN_KEYDOWN (TCN_FIRST - 0)
#define TCN_SELCHANGE (TCN_FIRST - 1)
#define TCN_SELCHANGING (TCN_FIRST - 2)

struct TCITEMW {
  UINT mask;
  DWORD dwState;
  DWORD dwStateMask;
  LPWSTR pszText;
  int cchTextMax;
  int iImage;
  LPARAM lParam;
};
typedef TCITEMW TCITEM;
typedef TCITEMW* LPTCITEMW;

struct TCHITTESTINFO {
  POINT pt;
  UINT flags;
};

// ---------------------------------------------------------------- link
#define LWS_TRANSPARENT 0x0001
#define LWS_IGNORERETURN 0x0002
#define LM_HITTEST (WM_USER + 0x300)
#define LM_GETIDEALHEIGHT (WM_USER + 0x301)
#define LM_SETITEM (WM_USER + 0x302)
#define LM_GETITEM (WM_USER + 0x303)
#define MAX_LINKID_TEXT 48
#define L_MAX_URL_LENGTH (2048 + 32 + 4)
#define LIF_ITEMINDEX 0x00000001
#define LIF_STATE 0x00000002
#define LIF_ITEMID 0x00000004
#define LIF_URL 0x00000008
#define LIS_FOCUSED 0x00000001
#define LIS_ENABLED 0x00000002
#define LIS_VISITED 0x00000004

struct LITEM {
  UINT mask;
  int iLink;
  UINT state;
  UINT stateMask;
  WCHAR szID[MAX_LINKID_TEXT];
  WCHAR szUrl[L_MAX_URL_LENGTH];
};
typedef LITEM* PLITEM;

struct LHITTESTINFO {
  POINT pt;
  LITEM item;
};

struct NMLINK {
  NMHDR hdr;
  LITEM item;
};
typedef NMLINK* PNMLINK;

// ---------------------------------------------------------------- animation
#define ACS_CENTER 0x0001
#define ACS_TRANSPARENT 0x0002
#define ACS_AUTOPLAY 0x0004
#define ACS_TIMER 0x0008
#define ACM_OPENW (WM_USER + 103)
#define ACM_PLAY (WM_USER + 101)
#define ACM_STOP (WM_USER + 102)
#define ACM_ISPLAYING (WM_USER + 104)
#define ACM_OPEN ACM_OPENW
#define ACN_START 1
#define ACN_STOP 2

namespace kel::win::controls {

LRESULT CALLBACK UpDownProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK TabProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK LinkProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK AnimateProc(HWND, UINT, WPARAM, LPARAM);

struct UpDownView {
  bool horizontal = false;
  int pressed = 0;  // +1 the upper (or left) arrow held, -1 the other, 0 none
};
bool GetUpDownView(HWND upDown, UpDownView* view);

struct TabView {
  struct Tab {
    RECT rc;
    std::u16string text;
    int image = -1;
    bool selected = false;
  };
  std::vector<Tab> tabs;
  HIMAGELIST images = nullptr;
  RECT display{0, 0, 0, 0};
};
bool GetTabView(HWND tab, TabView* view);

inline constexpr int kLinkLineHeight = 16;
struct LinkView {
  struct Run {
    std::u16string text;
    int link = -1;  // -1 plain text, else the link's index
    UINT state = 0;
  };
  std::vector<Run> runs;
};
bool GetLinkView(HWND link, LinkView* view);

struct AnimateView {
  std::u16string path;  // the GIF file, empty when closed
  // Or the GIF's bytes in a module (ACM_OPENW by id); they live while the module does.
  const unsigned char* data = nullptr;
  size_t size = 0;
  bool playing = false;
  int from = 0, to = -1, repeat = -1;
  bool center = false;
  unsigned generation = 0;  // grows with every open, play and stop
};
bool GetAnimateView(HWND animate, AnimateView* view);

}  // namespace kel::win::controls
