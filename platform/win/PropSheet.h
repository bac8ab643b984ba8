// Property sheets and wizards: a "#32770" window holding a tab control (0x3020,
// "SysTabControl32" where that class exists), the pages as child dialogs made from
// their templates when first shown, and the buttons OK, Cancel, Apply (0x3021) and
// Help (9), or for a wizard Back (0x3023), Next (0x3024), Finish (0x3025), Cancel
// and Help.
//
// Pages hear WM_NOTIFY with a PSHNOTIFY from the sheet and answer through
// DWLP_MSGRESULT: PSN_SETACTIVE when shown (-1 refuses), PSN_KILLACTIVE before
// another page is shown or the sheet applies (TRUE keeps the page), PSN_APPLY to
// every created page in tab order on OK (lParam TRUE) and Apply (FALSE):
// PSNRET_INVALID shows that page and keeps the sheet open, PSNRET_INVALID_NOCHANGEPAGE
// keeps it open on the page it shows. PSN_QUERYCANCEL (TRUE keeps the sheet open),
// then PSN_RESET on Cancel; PSN_HELP on Help; a wizard sends PSN_WIZBACK, PSN_WIZNEXT
// (0 the neighbour, -1 stay, else the resource id of the page to show) and
// PSN_WIZFINISH (TRUE keeps it open), and follows PSM_SETWIZBUTTONS.
// A wizard with PSH_WIZARD97 | PSH_WATERMARK shows its watermark bitmap at the left of
// the pages that hide the header (PSP_HIDEHEADER); with PSH_WIZARD97 | PSH_HEADER its
// other pages lie below a white header band that shows the page's header title (bold)
// and subtitle (PSP_USEHEADERTITLE, PSP_USEHEADERSUBTITLE) and the header bitmap at
// its right, the band's window titled by the header title; a wizard given no caption is titled
// by the page it shows (its PSP_USETITLE title, else its template's caption).
// PropertySheetW returns 1 after OK or Finish, 0 after Cancel, -1 when the sheet
// could not be made; with PSH_MODELESS it returns the sheet window.
#pragma once

#include "platform/win/Dialog.h"

struct _PSP;
typedef _PSP* HPROPSHEETPAGE;
struct PROPSHEETPAGEW;
typedef UINT(CALLBACK* LPFNPSPCALLBACKW)(HWND hwnd, UINT msg, PROPSHEETPAGEW* page);
typedef int(CALLBACK* PFNPROPSHEETCALLBACK)(HWND hwnd, UINT msg, LPARAM lParam);

struct PROPSHEETPAGEW {
  DWORD dwSize;
  DWORD dwFlags;
  HINSTANCE hInstance;
  LPCWSTR pszTemplate;
  HICON hIcon;
  LPCWSTR pszTitle;
  DLGPROC pfnDlgProc;
  LPARAM lParam;
  LPFNPSPCALLBACKW pfnCallback;
  UINT* pcRefParent;
  LPCWSTR pszHeaderTitle;
  LPCWSTR pszHeaderSubTitle;
};
typedef PROPSHEETPAGEW* LPPROPSHEETPAGEW;

struct PROPSHEETHEADERW {
  DWORD dwSize;
  DWORD dwFlags;
  HWND hwndParent;
  HINSTANCE hInstance;
  HICON hIcon;
  LPCWSTR pszCaption;
  UINT nPages;
  UINT nStartPage;
  HPROPSHEETPAGE* phpage;
  PFNPROPSHEETCALLBACK pfnCallback;
  union {
    HBITMAP hbmWatermark;      // with PSH_USEHBMWATERMARK
    LPCWSTR pszbmWatermark;    // else the bitmap of hInstance
  };
  union {
    HBITMAP hbmHeader;         // with PSH_USEHBMHEADER
    LPCWSTR pszbmHeader;
  };
};
typedef PROPSHEETHEADERW* LPPROPSHEETHEADERW;

struct PSHNOTIFY {
  NMHDR hdr;
  LPARAM lParam;
};
typedef PSHNOTIFY* LPPSHNOTIFY;

#define PSP_DEFAULT 0x00000000
#define PSP_DLGINDIRECT 0x00000001
#define PSP_USEHICON 0x00000002
#define PSP_USEICONID 0x00000004
#define PSP_USETITLE 0x00000008
#define PSP_HASHELP 0x00000020
#define PSP_USEREFPARENT 0x00000040
#define PSP_USECALLBACK 0x00000080
#define PSP_HIDEHEADER 0x00000800
#define PSP_USEHEADERTITLE 0x00001000
#define PSP_USEHEADERSUBTITLE 0x00002000
#define PSPCB_ADDREF 0
#define PSPCB_RELEASE 1
#define PSPCB_CREATE 2

#define PSH_DEFAULT 0x00000000
#define PSH_PROPTITLE 0x00000001
#define PSH_USEHICON 0x00000002
#define PSH_USEICONID 0x00000004
#define PSH_PROPSHEETPAGE 0x00000008
#define PSH_WIZARDHASFINISH 0x00000010
#define PSH_WIZARD 0x00000020
#define PSH_USEPSTARTPAGE 0x00000040
#define PSH_NOAPPLYNOW 0x00000080
#define PSH_USECALLBACK 0x00000100
#define PSH_HASHELP 0x00000200
#define PSH_MODELESS 0x00000400
#define PSH_WIZARD97 0x01000000
#define PSH_WATERMARK 0x00008000
#define PSH_USEHBMWATERMARK 0x00010000
#define PSH_USEHBMHEADER 0x00100000
#define PSH_HEADER 0x00080000
#define PSCB_INITIALIZED 1
#define PSCB_PRECREATE 2

#define PSN_FIRST (0U - 200U)
#define PSN_SETACTIVE (PSN_FIRST - 0)
#define PSN_KILLACTIVE (PSN_FIRST - 1)
#define PSN_APPLY (PSN_FIRST - 2)
#define PSN_RESET (PSN_FIRST - 3)
#define PSN_HELP (PSN_FIRST - 5)
#define PSN_WIZBACK (PSN_FIRST - 6)
#define PSN_WIZNEXT (PSN_FIRST - 7)
#define PSN_WIZFINISH (PSN_FIRST - 8)
#define PSN_QUERYCANCEL (PSN_FIRST - 9)
#define PSN_TRANSLATEACCELERATOR (PSN_FIRST - 12)
#define PSNRET_NOERROR 0
#define PSNRET_INVALID 1
#define PSNRET_INVALID_NOCHANGEPAGE 2
#define PSNRET_MESSAGEHANDLED 3

#define PSM_SETCURSEL (WM_USER + 101)
#define PSM_REMOVEPAGE (WM_USER + 102)
#define PSM_ADDPAGE (WM_USER + 103)
#define PSM_CHANGED (WM_USER + 104)
#define PSM_CANCELTOCLOSE (WM_USER + 107)
#define PSM_QUERYSIBLINGS (WM_USER + 108)
#define PSM_UNCHANGED (WM_USER + 109)
#define PSM_APPLY (WM_USER + 110)
#define PSM_SETWIZBUTTONS (WM_USER + 112)
#define PSM_PRESSBUTTON (WM_USER + 113)
#define PSM_SETCURSELID (WM_USER + 114)
#define PSM_GETTABCONTROL (WM_USER + 116)
#define PSM_ISDIALOGMESSAGE (WM_USER + 117)
#define PSM_GETCURRENTPAGEHWND (WM_USER + 118)
#define PSM_SETTITLEW (WM_USER + 120)
#define PSM_SETFINISHTEXTW (WM_USER + 121)
#define PSM_HWNDTOINDEX (WM_USER + 129)
#define PSM_INDEXTOHWND (WM_USER + 130)
#define PSM_PAGETOINDEX (WM_USER + 131)
#define PSM_INDEXTOPAGE (WM_USER + 132)
#define PSM_IDTOINDEX (WM_USER + 133)
#define PSM_INDEXTOID (WM_USER + 134)

#define PSWIZB_BACK 0x00000001
#define PSWIZB_NEXT 0x00000002
#define PSWIZB_FINISH 0x00000004
#define PSWIZB_DISABLEDFINISH 0x00000008
#define PSBTN_BACK 0
#define PSBTN_NEXT 1
#define PSBTN_FINISH 2
#define PSBTN_OK 3
#define PSBTN_APPLYNOW 4
#define PSBTN_CANCEL 5
#define PSBTN_HELP 6

#define ID_APPLY_NOW 0x3021
#define ID_WIZBACK 0x3023
#define ID_WIZNEXT 0x3024
#define ID_WIZFINISH 0x3025
#define ID_PROPSHEET_TAB 0x3020

HPROPSHEETPAGE CreatePropertySheetPageW(const PROPSHEETPAGEW* page);
BOOL DestroyPropertySheetPage(HPROPSHEETPAGE page);
INT_PTR PropertySheetW(const PROPSHEETHEADERW* header);

inline HPROPSHEETPAGE CreatePropertySheetPage(const PROPSHEETPAGEW* p) { return CreatePropertySheetPageW(p); }
inline INT_PTR PropertySheet(const PROPSHEETHEADERW* h) { return PropertySheetW(h); }
