// The common dialogs' Win32 functions over the process-wide common-dialog service
// (platform/ui/CommonDialogs.h): the caller's structure becomes a request, the
// answer is copied back into the caller's buffers, each copy checked against the
// buffer's size. A cancelled dialog leaves every buffer as it was. Hooks and custom
// templates are not called: the dialogs are the service's.
//
// Printing: the printer settings travel in a movable DEVMODEW block and the printer's
// names in a DEVNAMES block, both GlobalAlloc'ed; a dialog that answers OK frees the
// caller's blocks and gives new ones. A job printed to a file (PD_PRINTTOFILE in the
// answer) names its PDF file as the DEVNAMES output, which StartDocW takes as
// lpszOutput; CreateDCW of the device name makes the printer DC (PD_RETURNDC).
#pragma once

#include "platform/gdi/Gdi.h"
#include "platform/gdi/Printing.h"
#include "platform/win/WinTypes.h"

typedef HANDLE HGLOBAL;

typedef UINT_PTR(CALLBACK* LPOFNHOOKPROC)(HWND, UINT, WPARAM, LPARAM);
typedef UINT_PTR(CALLBACK* LPCFHOOKPROC)(HWND, UINT, WPARAM, LPARAM);
typedef UINT_PTR(CALLBACK* LPCCHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

#define OFN_READONLY 0x00000001
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_SHOWHELP 0x00000010
#define OFN_ENABLEHOOK 0x00000020
#define OFN_ENABLETEMPLATE 0x00000040
#define OFN_NOVALIDATE 0x00000100
#define OFN_ALLOWMULTISELECT 0x00000200
#define OFN_EXTENSIONDIFFERENT 0x00000400
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_CREATEPROMPT 0x00002000
#define OFN_SHAREAWARE 0x00004000
#define OFN_NOREADONLYRETURN 0x00008000
#define OFN_NOTESTFILECREATE 0x00010000
#define OFN_EXPLORER 0x00080000
#define OFN_NODEREFERENCELINKS 0x00100000
#define OFN_LONGNAMES 0x00200000
#define OFN_ENABLESIZING 0x00800000

// CommDlgExtendedError.
#define CDERR_GENERALCODES 0x0000
#define CDERR_STRUCTSIZE 0x0001
#define FNERR_BUFFERTOOSMALL 0x3003

struct OPENFILENAMEW {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCWSTR lpstrFilter;  // name\0patterns\0...\0\0
  LPWSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;   // 1-based; 0 the first
  LPWSTR lpstrFile;     // in: the proposed name; out: the path (or folder\0name\0name\0\0)
  DWORD nMaxFile;
  LPWSTR lpstrFileTitle;
  DWORD nMaxFileTitle;
  LPCWSTR lpstrInitialDir;
  LPCWSTR lpstrTitle;
  DWORD Flags;
  WORD nFileOffset;
  WORD nFileExtension;
  LPCWSTR lpstrDefExt;
  LPARAM lCustData;
  LPOFNHOOKPROC lpfnHook;
  LPCWSTR lpTemplateName;
  void* pvReserved;
  DWORD dwReserved;
  DWORD FlagsEx;
};
typedef OPENFILENAMEW* LPOPENFILENAMEW;

BOOL GetOpenFileNameW(LPOPENFILENAMEW ofn);
BOOL GetSaveFileNameW(LPOPENFILENAMEW ofn);
// The reason the last dialog of this thread failed (0 after a cancel).
DWORD CommDlgExtendedError();

#define CF_SCREENFONTS 0x00000001
#define CF_SHOWHELP 0x00000004
#define CF_ENABLEHOOK 0x00000008
#define CF_INITTOLOGFONTSTRUCT 0x00000040
#define CF_EFFECTS 0x00000100
#define CF_APPLY 0x00000200
#define CF_NOVECTORFONTS 0x00000800
#define CF_LIMITSIZE 0x00002000
#define CF_FIXEDPITCHONLY 0x00004000
#define CF_FORCEFONTEXIST 0x00010000
#define CF_SCALABLEONLY 0x00020000
#define CF_TTONLY 0x00040000
#define CF_NOSCRIPTSEL 0x00800000

struct CHOOSEFONTW {
  DWORD lStructSize;
  HWND hwndOwner;
  HDC hDC;
  LPLOGFONTW lpLogFont;  // in with CF_INITTOLOGFONTSTRUCT; out
  INT iPointSize;        // out: tenths of a point
  DWORD Flags;
  COLORREF rgbColors;    // with CF_EFFECTS
  LPARAM lCustData;
  LPCFHOOKPROC lpfnHook;
  LPCWSTR lpTemplateName;
  HINSTANCE hInstance;
  LPWSTR lpszStyle;
  WORD nFontType;
  WORD ___MISSING_ALIGNMENT__;
  INT nSizeMin;
  INT nSizeMax;
};
typedef CHOOSEFONTW* LPCHOOSEFONTW;
BOOL ChooseFontW(LPCHOOSEFONTW cf);

#define CC_RGBINIT 0x00000001
#define CC_FULLOPEN 0x00000002
#define CC_PREVENTFULLOPEN 0x00000004
#define CC_SHOWHELP 0x00000008
#define CC_ENABLEHOOK 0x00000010
#define CC_SOLIDCOLOR 0x00000080
#define CC_ANYCOLOR 0x00000100

struct CHOOSECOLORW {
  DWORD lStructSize;
  HWND hwndOwner;
  HWND hInstance;
  COLORREF rgbResult;     // in with CC_RGBINIT; out
  COLORREF* lpCustColors; // 16 colours, in and out
  DWORD Flags;
  LPARAM lCustData;
  LPCCHOOKPROC lpfnHook;
  LPCWSTR lpTemplateName;
};
typedef CHOOSECOLORW* LPCHOOSECOLORW;
BOOL ChooseColorW(LPCHOOSECOLORW cc);

// ---- Printer settings, names, and the print and page-setup dialogs.
// DEVMODEW and DEVNAMES: platform/gdi/Printing.h.

typedef UINT_PTR(CALLBACK* LPPRINTHOOKPROC)(HWND, UINT, WPARAM, LPARAM);
typedef UINT_PTR(CALLBACK* LPSETUPHOOKPROC)(HWND, UINT, WPARAM, LPARAM);
typedef UINT_PTR(CALLBACK* LPPAGESETUPHOOK)(HWND, UINT, WPARAM, LPARAM);
typedef UINT_PTR(CALLBACK* LPPAGEPAINTHOOK)(HWND, UINT, WPARAM, LPARAM);

#define PD_ALLPAGES 0x00000000
#define PD_SELECTION 0x00000001
#define PD_PAGENUMS 0x00000002
#define PD_NOSELECTION 0x00000004
#define PD_NOPAGENUMS 0x00000008
#define PD_COLLATE 0x00000010
#define PD_PRINTTOFILE 0x00000020
#define PD_PRINTSETUP 0x00000040
#define PD_NOWARNING 0x00000080
#define PD_RETURNDC 0x00000100
#define PD_RETURNIC 0x00000200
#define PD_RETURNDEFAULT 0x00000400
#define PD_SHOWHELP 0x00000800
#define PD_USEDEVMODECOPIES 0x00040000
#define PD_USEDEVMODECOPIESANDCOLLATE 0x00040000
#define PD_DISABLEPRINTTOFILE 0x00080000
#define PD_HIDEPRINTTOFILE 0x00100000

struct PRINTDLGW {
  DWORD lStructSize;
  HWND hwndOwner;
  HGLOBAL hDevMode;
  HGLOBAL hDevNames;
  HDC hDC;
  DWORD Flags;
  WORD nFromPage;
  WORD nToPage;
  WORD nMinPage;
  WORD nMaxPage;
  WORD nCopies;
  HINSTANCE hInstance;
  LPARAM lCustData;
  LPPRINTHOOKPROC lpfnPrintHook;
  LPSETUPHOOKPROC lpfnSetupHook;
  LPCWSTR lpPrintTemplateName;
  LPCWSTR lpSetupTemplateName;
  HGLOBAL hPrintTemplate;
  HGLOBAL hSetupTemplate;
};
typedef PRINTDLGW* LPPRINTDLGW;

#define PSD_DEFAULTMINMARGINS 0x00000000
#define PSD_MINMARGINS 0x00000001
#define PSD_MARGINS 0x00000002
#define PSD_INTHOUSANDTHSOFINCHES 0x00000004
#define PSD_INHUNDREDTHSOFMILLIMETERS 0x00000008
#define PSD_DISABLEMARGINS 0x00000010
#define PSD_DISABLEPRINTER 0x00000020
#define PSD_DISABLEORIENTATION 0x00000100
#define PSD_DISABLEPAPER 0x00000200
#define PSD_RETURNDEFAULT 0x00000400

struct PAGESETUPDLGW {
  DWORD lStructSize;
  HWND hwndOwner;
  HGLOBAL hDevMode;
  HGLOBAL hDevNames;
  DWORD Flags;
  POINT ptPaperSize;  // out: the sheet in the structure's units (portrait or as turned)
  RECT rtMinMargin;
  RECT rtMargin;      // in with PSD_MARGINS; out
  HINSTANCE hInstance;
  LPARAM lCustData;
  LPPAGESETUPHOOK lpfnPageSetupHook;
  LPPAGEPAINTHOOK lpfnPagePaintHook;
  LPCWSTR lpPageSetupTemplateName;
  HGLOBAL hPageSetupTemplate;
};
typedef PAGESETUPDLGW* LPPAGESETUPDLGW;

// PD_RETURNDEFAULT / PSD_RETURNDEFAULT: no dialog, the default printer's blocks (the
// caller's must be null). Errors: CDERR_STRUCTSIZE, CDERR_INITIALIZATION (blocks
// given with a return-default request, or unreadable), CDERR_MEMALLOCFAILURE.
BOOL PrintDlgW(LPPRINTDLGW pd);
BOOL PageSetupDlgW(LPPAGESETUPDLGW psd);
#define CDERR_INITIALIZATION 0x0002
#define CDERR_MEMALLOCFAILURE 0x0009
#define PDERR_CREATEICFAILURE 0x100A

inline BOOL GetOpenFileName(LPOPENFILENAMEW o) { return GetOpenFileNameW(o); }
inline BOOL PrintDlg(LPPRINTDLGW p) { return PrintDlgW(p); }
inline BOOL PageSetupDlg(LPPAGESETUPDLGW p) { return PageSetupDlgW(p); }
inline BOOL GetSaveFileName(LPOPENFILENAMEW o) { return GetSaveFileNameW(o); }
inline BOOL ChooseFont(LPCHOOSEFONTW c) { return ChooseFontW(c); }
inline BOOL ChooseColor(LPCHOOSECOLORW c) { return ChooseColorW(c); }
