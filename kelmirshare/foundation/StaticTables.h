// Process-wide tables of the shared library, set up once when the library is loaded
// (before any host code runs) and released when the process ends: the named colour
// table, the private clipboard formats of the system, the prepared descriptions of
// dragged virtual files, the default colours of two list boxes, the type names of
// Internet and channel shortcuts, and the objects that are only released at exit.
// All of them are exported under these names so host programs use the same values.
#pragma once

#include "kelmirshare/foundation/IEFavorites.h"
#include "platform/text/CString.h"
#include "platform/win/Clipboard.h"
#include "platform/win/WinTypes.h"
#include "kelmirshare/controls/lists/MultiLinesListBox.h"



// ---- Named colours --------------------------------------------------------------

struct KelmirNamedColor {
  COLORREF color;
  CString name;  // shown as it stands, not translated
};

constexpr int kKelmirNamedColorCount = 16;
// Black, Maroon, Green, Olive, Navy, Purple, Teal, Grey, Silver, Red, Lime, Yellow,
// Blue, Magenta, Cyan, White, in this order. "Green" has the value of "Lime"
// (0x00FF00) and "Purple" is 0xDB7093, as the system has always shown them.
extern const KelmirNamedColor gKelmirNamedColors[kKelmirNamedColorCount];

// The index of the first entry with this colour, or -1: how the colour combo box
// selects a colour, so 0x00FF00 always selects "Green".
int FindKelmirNamedColor(COLORREF color);

// ---- Private clipboard formats ----------------------------------------------------

extern UINT gKelmirArtsClipFrmt;    // "KelmirArtsClipFrmt": a list of articles
extern UINT gKelmirViewsClipFrmt;   // "KelmirViewsClipFrmt": views
extern UINT gKelmirThemesClipFrmt;  // "KelmirThemesClipFrmt": themes

// ---- Virtual-file format descriptions ----------------------------------------------

struct IDataObject;

namespace OleDropTarget {
// A FORMATETC with no target device and the content aspect.
class CFormatEtc : public FORMATETC {
 public:
  // Whether the data object lists the format among its DATADIR_GET formats (only the
  // number is compared; defined with the drop targets, controls/transfer).
  bool IsPresent(IDataObject* data) const;
  CFormatEtc(CLIPFORMAT format = 0, LONG index = -1, DWORD medium = TYMED_HGLOBAL) {
    cfFormat = format;
    ptd = nullptr;
    dwAspect = DVASPECT_CONTENT;
    lindex = index;
    tymed = medium;
  }
};
}  // namespace OleDropTarget

extern OleDropTarget::CFormatEtc gFileGroupDescriptorFmt;   // "FileGroupDescriptor", all, global memory
extern OleDropTarget::CFormatEtc gFileGroupDescriptorWFmt;  // "FileGroupDescriptorW", all, global memory
extern OleDropTarget::CFormatEtc gFileContentsFmt;          // "FileContents", index 0, stream

// ---- Static members filled or released here ---------------------------------------
// Only the static members the library's set-up touches; the classes themselves belong
// to the list controls and the visual-styles wrapper (and the browser favorites,
// IEFavorites.h).

// CMultiLinesListBoxImpl: kelmirshare/controls/lists/MultiLinesListBox.h.

// CPermListBox::m_clrDisable (the system's grey-text colour at load):
// kelmirshare/dialogs/SharingDlg.h.

class CUXThemeWrap {
 public:
  // The visual-styles library once loaded (a dlopen handle), freed at exit.
  static void* m_hThemeLib;
};

// CIEFavorites::m_IntShortCutTag and m_ChanShortcutTag: see IEFavorites.h.
