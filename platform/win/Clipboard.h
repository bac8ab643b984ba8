// Clipboard formats: registration of named formats and the description of a format
// in OLE data transfer (FORMATETC).
//
// RegisterClipboardFormat gives every process of the user the same number for the
// same name (names compare without regard to case), from 0xC000 up, as the platform
// does. The numbers live in a small table file in the runtime folder, guarded by
// flock, so they hold for the user's session (the runtime folder's life).
#pragma once

#include "platform/win/WinTypes.h"

typedef WORD CLIPFORMAT;

// Registers name (at most 255 characters) and returns its format number, the same
// one for every process of the user; 0 on failure (GetLastError tells why).
UINT RegisterClipboardFormatW(LPCWSTR name);
// The same for "ANSI" (Windows-1252) text.
UINT RegisterClipboardFormatA(LPCSTR name);
inline UINT RegisterClipboardFormat(LPCWSTR name) { return RegisterClipboardFormatW(name); }

// Copies the registered name of a format number (at most cchMax - 1 characters and a
// terminating zero) and returns its length; 0 for a number that was never registered.
int GetClipboardFormatNameW(UINT format, LPWSTR buffer, int cchMax);
inline int GetClipboardFormatName(UINT format, LPWSTR buffer, int cchMax) {
  return GetClipboardFormatNameW(format, buffer, cchMax);
}

// Registered names of the shell's virtual-file formats.
#define CFSTR_FILEDESCRIPTORA u"FileGroupDescriptor"
#define CFSTR_FILEDESCRIPTORW u"FileGroupDescriptorW"
#define CFSTR_FILECONTENTS u"FileContents"

// How data is described in OLE data transfer.
struct DVTARGETDEVICE;
enum DVASPECT { DVASPECT_CONTENT = 1, DVASPECT_THUMBNAIL = 2, DVASPECT_ICON = 4, DVASPECT_DOCPRINT = 8 };
enum TYMED {
  TYMED_NULL = 0,
  TYMED_HGLOBAL = 1,
  TYMED_FILE = 2,
  TYMED_ISTREAM = 4,
  TYMED_ISTORAGE = 8,
  TYMED_GDI = 16,
  TYMED_MFPICT = 32,
  TYMED_ENHMF = 64
};
struct FORMATETC {
  CLIPFORMAT cfFormat;
  DVTARGETDEVICE* ptd;
  DWORD dwAspect;
  LONG lindex;
  DWORD tymed;
};
