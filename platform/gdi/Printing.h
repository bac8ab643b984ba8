// Printer device contexts and print jobs. CreateDCW makes a DC for a printer by
// name (any name but "DISPLAY", which gives the screen's DC); StartDocW starts a
// job on it: with lpszOutput the job is printed to that file as PDF, otherwise it
// goes to the system's printer of the DC's name. StartPage/EndPage frame each page;
// between them the DC draws with every GDI call, in device pixels of the printable
// area (GetDeviceCaps: LOGPIXELSX/Y 300, HORZRES/VERTRES the printable area,
// PHYSICALWIDTH/HEIGHT the sheet, PHYSICALOFFSETX/Y the margins). EndDoc finishes
// the job; AbortDoc ends it and removes a file it was writing. Outside a page
// nothing is drawn. The calls answer SP_ERROR (or 0 for CreateDCW) when the DC is
// no printer DC or the order is wrong.
//
// Printers: the system's printers, and file printers a program adds
// (kel::gdi::AddFilePrinter) whose jobs are written as PDF to their file, as a
// "print to PDF" printer does. A printer's settings are a DEVMODEW of which the
// orientation and paper size are honoured; DEVNAMES names a printer as the print
// dialogs hand it over.
#pragma once

#include <string>

#include "platform/gdi/Gdi.h"

#define PHYSICALWIDTH 110
#define PHYSICALHEIGHT 111
#define PHYSICALOFFSETX 112
#define PHYSICALOFFSETY 113
#define SP_ERROR (-1)

struct DOCINFOW {
  int cbSize;
  LPCWSTR lpszDocName;
  LPCWSTR lpszOutput;
  LPCWSTR lpszDatatype;
  DWORD fwType;
};

#define CCHDEVICENAME 32
#define CCHFORMNAME 32
#define DM_ORIENTATION 0x00000001L
#define DM_PAPERSIZE 0x00000002L
#define DM_COPIES 0x00000100L
#define DM_COLLATE 0x00008000L
#define DMORIENT_PORTRAIT 1
#define DMORIENT_LANDSCAPE 2
#define DMPAPER_LETTER 1
#define DMPAPER_LEGAL 5
#define DMPAPER_A3 8
#define DMPAPER_A4 9
#define DMPAPER_A5 11
#define DMCOLLATE_FALSE 0
#define DMCOLLATE_TRUE 1
// DocumentPropertiesW modes.
#define DM_OUT_BUFFER 2
#define DM_IN_BUFFER 8

// The printer settings, as far as this layer reads them (dmSize: the size of this
// structure; there is no driver data).
struct DEVMODEW {
  WCHAR dmDeviceName[CCHDEVICENAME];
  WORD dmSpecVersion;
  WORD dmDriverVersion;
  WORD dmSize;
  WORD dmDriverExtra;
  DWORD dmFields;
  short dmOrientation;
  short dmPaperSize;
  short dmPaperLength;
  short dmPaperWidth;
  short dmScale;
  short dmCopies;
  short dmDefaultSource;
  short dmPrintQuality;
  short dmColor;
  short dmDuplex;
  short dmYResolution;
  short dmTTOption;
  short dmCollate;
  WCHAR dmFormName[CCHFORMNAME];
};
typedef DEVMODEW* LPDEVMODEW;
typedef DEVMODEW DEVMODE;

// Offsets in characters from the start of the block to the driver, device and port
// names, each ending with a NUL.
struct DEVNAMES {
  WORD wDriverOffset;
  WORD wDeviceOffset;
  WORD wOutputOffset;
  WORD wDefault;  // DN_DEFAULTPRN: the system's default printer
};
typedef DEVNAMES* LPDEVNAMES;
#define DN_DEFAULTPRN 0x0001

// The default printer's name into buf (size in characters, the NUL counted; on
// return the size needed). FALSE when there is no printer or buf is too small.
BOOL GetDefaultPrinterW(LPWSTR buf, DWORD* size);
// A handle of the named printer (FALSE when there is none); ClosePrinter frees it.
BOOL OpenPrinterW(LPWSTR name, HANDLE* printer, void* defaults);
BOOL ClosePrinter(HANDLE printer);
// With mode 0 the size of the printer's settings; with DM_OUT_BUFFER its default
// settings (or, with DM_IN_BUFFER too, those of in) into out. IDOK (1) or a
// negative value on failure.
LONG DocumentPropertiesW(HWND owner, HANDLE printer, LPWSTR device, DEVMODEW* out, const DEVMODEW* in, DWORD mode);

namespace kel::gdi {
// Adds a printer of this process whose jobs are written as PDF to path (a job's own
// output file still wins); with makeDefault it becomes the default printer.
// Adding a name again changes its file.
void AddFilePrinter(const std::u16string& name, const std::u16string& path, bool makeDefault);
// Removes the file printers this process added.
void RemoveFilePrinters();
// The whole name of the printer behind an OpenPrinterW handle ("" for none); the
// settings' dmDeviceName holds at most 31 characters of it.
std::u16string PrinterNameOf(HANDLE printer);
}  // namespace kel::gdi

HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR port, const void* devMode);
int StartDocW(HDC dc, const DOCINFOW* info);
int StartPage(HDC dc);
int EndPage(HDC dc);
int EndDoc(HDC dc);
int AbortDoc(HDC dc);

inline HDC CreateDC(LPCWSTR driver, LPCWSTR device, LPCWSTR port, const void* devMode) {
  return CreateDCW(driver, device, port, devMode);
}
inline int StartDoc(HDC dc, const DOCINFOW* info) { return StartDocW(dc, info); }
inline BOOL GetDefaultPrinter(LPWSTR buf, DWORD* size) { return GetDefaultPrinterW(buf, size); }
inline BOOL OpenPrinter(LPWSTR name, HANDLE* printer, void* defaults) { return OpenPrinterW(name, printer, defaults); }
