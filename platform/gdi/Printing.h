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
#pragma once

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
