// The frames' rebar and toolbars: CReBarCtrlEx finds bands by id, shows and hides
// them and writes and applies the band layout text (order, width and row breaks of
// the frame's own bands, kept by the frames as a registry string); ToolBarEx makes
// flat toolbars from a table of button descriptions, from a toolbar resource, or of
// text buttons only (the frames' main toolbars), and gives a toolbar button's tooltip
// from its command's resource string; LayoutFrameBars places a frame's bars and view.
//
// The layout text: <ReBarInfo><Item><id>n</id><cx>n</cx><BreakLine>true|false
// </BreakLine></Item>...</ReBarInfo>, one Item per band whose child has a control id
// of the frame's bars (59392-59394) or bands (59648-59903). Applying it puts the
// listed bands first in the listed order; other bands follow in their former order.
#pragma once

#include <cstdint>

#include "platform/text/CString.h"
#include "platform/wtl/BarWrappers.h"

class CReBarCtrlEx : public WTL::CReBarCtrl {
 public:
  explicit CReBarCtrlEx(HWND hwnd = nullptr) : WTL::CReBarCtrl(hwnd) {}
  CReBarCtrlEx& operator=(HWND hwnd) {
    m_hWnd = hwnd;
    return *this;
  }

  // The index of the first band with the id, -1 when none.
  int FindByID(UINT id) const;
  UINT GetBandID(int index) const;
  bool IsVisibleBand(int index) const;
  bool IsVisibleBandByID(UINT id) const;
  void ShowBand(UINT id, bool show);

  CString Serialize() const;
  // Texts with another root, items whose id no band has and anything after the first
  // XML error change nothing more.
  void LoadSerialize(const CString& text);
};

// Lays out a frame's client area: the rebar along the top, as high as its bands; the
// status bar along the bottom; the view between them. A bar without the visible
// style takes no room.
void LayoutFrameBars(HWND frame, HWND rebar, HWND status, HWND view);
// Whether the window has the visible style (whatever its parent's state).
bool HasVisibleStyle(HWND hwnd);

namespace ToolBarEx {

#pragma pack(push, 1)
// One button of CreateToolBar. A command id of 0 or less makes a separator (whose
// command id is the negated value).
struct MBUTTON {
  int32_t id;
  int32_t image;
  BYTE style;
  BYTE flags;  // 1: a text label from the command's string, 2: hidden
};

// The toolbar resource (type 241): 16-bit little-endian fields, then one command id
// per item, 0 for a separator.
struct _ToolBarData {
  WORD wVersion;
  WORD wWidth;
  WORD wHeight;
  WORD wItemCount;
  const WORD* items() const { return reinterpret_cast<const WORD*>(this + 1); }
};
#pragma pack(pop)
static_assert(sizeof(MBUTTON) == 10, "MBUTTON is packed");
static_assert(sizeof(_ToolBarData) == 8, "the resource header is four 16-bit fields");

constexpr BYTE kLabelFlag = 1;
constexpr BYTE kHiddenFlag = 2;

// A flat list toolbar of the buttons, its images the strip bitmapId of the resource
// library (count images of cx x cy).
HWND CreateToolBar(WTL::CToolBarCtrl& toolbar, int count, const MBUTTON* buttons, UINT bitmapId, HWND parent, int cx,
                   int cy, UINT ctrlId);
// The same with a strip the caller holds (and keeps while the toolbar lives).
HWND CreateToolBar(WTL::CToolBarCtrl& toolbar, int count, const MBUTTON* buttons, HBITMAP strip, HWND parent, int cx,
                   int cy, UINT ctrlId);

// A toolbar of the toolbar resource id of the resource library, its images the
// bitmap of the same id; empty when the resource is missing.
HWND LoadToolBar(WTL::CToolBarCtrl& toolbar, HWND parent, UINT id, bool leadingSeparator, DWORD style);
// The same from a toolbar resource's bytes and a strip the caller holds.
HWND LoadToolBar(WTL::CToolBarCtrl& toolbar, HWND parent, const void* data, size_t size, HBITMAP strip,
                 bool leadingSeparator, DWORD style);

// One button of a frame's text toolbar (no images). Command 0 is a separator;
// sepWidth is its width (a place kept for another control, with its command id) or
// 0 for the usual gap. The label is the part of the command's string after its line
// feed (all of it without one), shown always, never, or when shorter than 12.
struct TextButton {
  enum Label : BYTE { lblNever, lblAlways, lblWhenShort };
  int command;
  Label label;
  bool drop;
  bool hidden;
  int sepWidth;
};
// The frame's flat list toolbar of those buttons: a child of the rebar (of the frame
// without one) whose notifications go to the frame.
HWND CreateTextToolBar(WTL::CToolBarCtrl& toolbar, HWND frame, HWND rebar, UINT ctrlId, const TextButton* buttons,
                       int count);

// TTN_GETDISPINFOW of a toolbar's tooltip: the part of the command's string after its
// first line feed (at most 79 characters); always answers 0.
LRESULT OnDefToolTipTextW(UINT id, NMHDR* notification);
// The narrow form of the same request (TTN_GETDISPINFOA).
struct NMTTDISPINFOA_ {
  NMHDR hdr;
  char* lpszText;
  char szText[80];
  HINSTANCE hinst;
  UINT uFlags;
  LPARAM lParam;
};
LRESULT OnDefToolTipTextA(UINT id, NMHDR* notification);

}  // namespace ToolBarEx
