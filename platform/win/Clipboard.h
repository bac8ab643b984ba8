// Clipboard formats: registration of named formats and the description of a format
// in OLE data transfer (FORMATETC).
//
// RegisterClipboardFormat gives every process of the user the same number for the
// same name (names compare without regard to case), from 0xC000 up, as the platform
// does. The numbers live in a small table file in the runtime folder, guarded by
// flock, so they hold for the user's session (the runtime folder's life).
#pragma once

#include <string>
#include <utility>
#include <vector>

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

// ---- The clipboard: one per user session, shared by the user's processes.
//
// Without a display (and until the window layer puts the toolkit's clipboard in its
// place) the contents live in a per-user store in the runtime folder (0600, written
// whole and renamed into place under flock), so a block one process puts is read by
// another. One window (or thread, with a null owner) at a time holds it open.
#define CF_TEXT 1
#define CF_BITMAP 2
#define CF_DIB 8
#define CF_UNICODETEXT 13
#define CF_HDROP 15

#ifndef ERROR_CLIPBOARD_NOT_OPEN
#define ERROR_CLIPBOARD_NOT_OPEN 1418L
#endif

// FALSE (ERROR_ACCESS_DENIED) while another thread or process holds it open.
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
// Drops every format; the caller must hold the clipboard open.
BOOL EmptyClipboard();
// Places a global block under the format; the clipboard owns the block from then on
// (the caller must not free or use it). The block's handle on success, else null.
HANDLE SetClipboardData(UINT format, HANDLE block);
// The clipboard's block for the format (it stays the clipboard's, valid until the
// clipboard's contents are next changed by this process or read again); null when the
// format is absent or the clipboard is not open (ERROR_CLIPBOARD_NOT_OPEN).
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
// The formats in the order they were placed: 0 starts, 0 ends.
UINT EnumClipboardFormats(UINT format);
int CountClipboardFormats();

namespace kel::win {

// Where the clipboard's contents live: the per-user store unless the window layer
// sets another (a display's clipboard). Formats are numbers as RegisterClipboardFormat
// gives them; data are the blocks' bytes.
struct ClipboardContents {
  std::vector<std::pair<UINT, std::string>> formats;  // in the order placed
};
class ClipboardBackend {
 public:
  virtual ~ClipboardBackend() = default;
  virtual bool Read(ClipboardContents* contents) = 0;
  virtual bool Write(const ClipboardContents& contents) = 0;
};
// Installs a backend (null: the per-user store); returns the previous one.
ClipboardBackend* SetClipboardBackend(ClipboardBackend* backend);

}  // namespace kel::win
