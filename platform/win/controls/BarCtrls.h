// The frame's bars: status bar ("msctls_statusbar32"), toolbar ("ToolbarWindow32")
// and rebar ("ReBarWindow32"), with the platform's message numbers, notification
// codes and structures. Like the other standard controls they are window procedures
// over state of their own, registered when the platform library loads, answering
// headless; a painted widget of the window layer shows them at the rectangles the
// procedures answer (SB_GETRECT, TB_GETITEMRECT, RB_GETRECT), so clicks and picture
// agree.
//
// Our layout rules (fixed, the display being fixed at 96 dpi):
// - status bar: 22 pixels high; borders 0 horizontal, 2 vertical, 2 between parts;
//   part i runs from the right edge of part i-1 plus 2 (part 0 from 0) to its right
//   edge from SB_SETPARTS (-1: the client's right edge), from 2 to the height - 2.
//   A part shows its icon (16 pixels) 3 pixels in from its left edge, its text after
//   the icon and a gap of 2 (or where the icon would start), ending 2 pixels before
//   its right edge (StatusPartWidth).
// - toolbar: buttons left to right from x 0 (TBSTYLE_WRAPABLE wraps at the client's
//   right edge); a button is the button size wide (TB_SETBUTTONSIZE; by default the
//   image size + 7 and + 7), with TBSTYLE_LIST or BTNS_AUTOSIZE the image and its label
//   side by side; a separator is its iBitmap wide (8 when 0); a drop-down button gets
//   a 14-pixel arrow part with TBSTYLE_EX_DRAWDDARROWS.
// - rebar: bands in rows; a row holds bands until one has RBBS_BREAK; a band is a
//   10-pixel gripper, then its child; its height is the tallest child (cyMinChild) in
//   the row plus 4; hidden bands take no place; the last band of a row takes the rest
//   of the width. A band with RBBS_USECHEVRON narrower than its ideal width (cxIdeal,
//   or its toolbar's width with every button shown when it sets none) ends in a
//   14-pixel chevron; its toolbar then keeps only the leading buttons that fit fully
//   left of it. Pressing the chevron (or RB_PUSHCHEVRON) sends RBN_CHEVRONPUSHED.
#pragma once

#include <string>
#include <vector>

#include "platform/win/controls/CommCtrl.h"

#define STATUSCLASSNAMEW u"msctls_statusbar32"
#define TOOLBARCLASSNAMEW u"ToolbarWindow32"
#define REBARCLASSNAMEW u"ReBarWindow32"
#define STATUSCLASSNAME STATUSCLASSNAMEW
#define TOOLBARCLASSNAME TOOLBARCLASSNAMEW
#define REBARCLASSNAME REBARCLASSNAMEW

// Common control styles.
#define CCS_TOP 0x00000001L
#define CCS_NOMOVEY 0x00000002L
#define CCS_BOTTOM 0x00000003L
#define CCS_NORESIZE 0x00000004L
#define CCS_NOPARENTALIGN 0x00000008L
#define CCS_ADJUSTABLE 0x00000020L
#define CCS_NODIVIDER 0x00000040L
#define CCS_VERT 0x00000080L
#define CCM_FIRST 0x2000
#define CCM_SETBKCOLOR (CCM_FIRST + 1)

// ---------------------------------------------------------------- status bar
#define SBARS_SIZEGRIP 0x0100
#define SBARS_TOOLTIPS 0x0800
#define SB_SETTEXTW (WM_USER + 11)
#define SB_GETTEXTW (WM_USER + 13)
#define SB_GETTEXTLENGTHW (WM_USER + 12)
#define SB_SETTEXT SB_SETTEXTW
#define SB_GETTEXT SB_GETTEXTW
#define SB_GETTEXTLENGTH SB_GETTEXTLENGTHW
#define SB_SETPARTS (WM_USER + 4)
#define SB_GETPARTS (WM_USER + 6)
#define SB_GETBORDERS (WM_USER + 7)
#define SB_SETMINHEIGHT (WM_USER + 8)
#define SB_SIMPLE (WM_USER + 9)
#define SB_GETRECT (WM_USER + 10)
#define SB_ISSIMPLE (WM_USER + 14)
#define SB_SETICON (WM_USER + 15)
#define SB_SETTIPTEXTW (WM_USER + 17)
#define SB_GETICON (WM_USER + 20)
#define SB_SIMPLEID 0x00ff
#define SBT_OWNERDRAW 0x1000
#define SBT_NOBORDERS 0x0100
#define SBT_POPOUT 0x0200
#define SBT_RTLREADING 0x0400

// ---------------------------------------------------------------- toolbar
#define TBSTATE_CHECKED 0x01
#define TBSTATE_PRESSED 0x02
#define TBSTATE_ENABLED 0x04
#define TBSTATE_HIDDEN 0x08
#define TBSTATE_INDETERMINATE 0x10
#define TBSTATE_WRAP 0x20
#define TBSTATE_ELLIPSES 0x40
#define TBSTATE_MARKED 0x80

#define TBSTYLE_BUTTON 0x0000
#define TBSTYLE_SEP 0x0001
#define TBSTYLE_CHECK 0x0002
#define TBSTYLE_GROUP 0x0004
#define TBSTYLE_CHECKGROUP (TBSTYLE_GROUP | TBSTYLE_CHECK)
#define TBSTYLE_DROPDOWN 0x0008
#define TBSTYLE_AUTOSIZE 0x0010
#define TBSTYLE_NOPREFIX 0x0020
#define BTNS_BUTTON TBSTYLE_BUTTON
#define BTNS_SEP TBSTYLE_SEP
#define BTNS_CHECK TBSTYLE_CHECK
#define BTNS_GROUP TBSTYLE_GROUP
#define BTNS_CHECKGROUP TBSTYLE_CHECKGROUP
#define BTNS_DROPDOWN TBSTYLE_DROPDOWN
#define BTNS_AUTOSIZE TBSTYLE_AUTOSIZE
#define BTNS_NOPREFIX TBSTYLE_NOPREFIX
#define BTNS_SHOWTEXT 0x0040
#define BTNS_WHOLEDROPDOWN 0x0080

#define TBSTYLE_TOOLTIPS 0x0100
#define TBSTYLE_WRAPABLE 0x0200
#define TBSTYLE_ALTDRAG 0x0400
#define TBSTYLE_FLAT 0x0800
#define TBSTYLE_LIST 0x1000
#define TBSTYLE_CUSTOMERASE 0x2000
#define TBSTYLE_REGISTERDROP 0x4000
#define TBSTYLE_TRANSPARENT 0x8000
#define TBSTYLE_EX_DRAWDDARROWS 0x00000001
#define TBSTYLE_EX_MIXEDBUTTONS 0x00000008
#define TBSTYLE_EX_HIDECLIPPEDBUTTONS 0x00000010
#define TBSTYLE_EX_DOUBLEBUFFER 0x00000080

#define TB_ENABLEBUTTON (WM_USER + 1)
#define TB_CHECKBUTTON (WM_USER + 2)
#define TB_PRESSBUTTON (WM_USER + 3)
#define TB_HIDEBUTTON (WM_USER + 4)
#define TB_INDETERMINATE (WM_USER + 5)
#define TB_MARKBUTTON (WM_USER + 6)
#define TB_ISBUTTONENABLED (WM_USER + 9)
#define TB_ISBUTTONCHECKED (WM_USER + 10)
#define TB_ISBUTTONPRESSED (WM_USER + 11)
#define TB_ISBUTTONHIDDEN (WM_USER + 12)
#define TB_ISBUTTONINDETERMINATE (WM_USER + 13)
#define TB_SETSTATE (WM_USER + 17)
#define TB_GETSTATE (WM_USER + 18)
#define TB_ADDBITMAP (WM_USER + 19)
#define TB_DELETEBUTTON (WM_USER + 22)
#define TB_GETBUTTON (WM_USER + 23)
#define TB_BUTTONCOUNT (WM_USER + 24)
#define TB_COMMANDTOINDEX (WM_USER + 25)
#define TB_GETITEMRECT (WM_USER + 29)
#define TB_BUTTONSTRUCTSIZE (WM_USER + 30)
#define TB_SETBUTTONSIZE (WM_USER + 31)
#define TB_SETBITMAPSIZE (WM_USER + 32)
#define TB_AUTOSIZE (WM_USER + 33)
#define TB_GETTOOLTIPS (WM_USER + 35)
#define TB_SETTOOLTIPS (WM_USER + 36)
#define TB_SETPARENT (WM_USER + 37)
#define TB_SETROWS (WM_USER + 39)
#define TB_GETROWS (WM_USER + 40)
#define TB_SETCMDID (WM_USER + 42)
#define TB_GETBITMAP (WM_USER + 44)
#define TB_SETINDENT (WM_USER + 47)
#define TB_SETIMAGELIST (WM_USER + 48)
#define TB_GETIMAGELIST (WM_USER + 49)
#define TB_GETRECT (WM_USER + 51)
#define TB_SETHOTIMAGELIST (WM_USER + 52)
#define TB_GETHOTIMAGELIST (WM_USER + 53)
#define TB_SETDISABLEDIMAGELIST (WM_USER + 54)
#define TB_GETDISABLEDIMAGELIST (WM_USER + 55)
#define TB_SETSTYLE (WM_USER + 56)
#define TB_GETSTYLE (WM_USER + 57)
#define TB_GETBUTTONSIZE (WM_USER + 58)
#define TB_SETMAXTEXTROWS (WM_USER + 60)
#define TB_GETBUTTONINFOW (WM_USER + 63)
#define TB_SETBUTTONINFOW (WM_USER + 64)
#define TB_INSERTBUTTONW (WM_USER + 67)
#define TB_ADDBUTTONSW (WM_USER + 68)
#define TB_HITTEST (WM_USER + 69)
#define TB_GETHOTITEM (WM_USER + 71)
#define TB_SETHOTITEM (WM_USER + 72)
#define TB_GETBUTTONTEXTW (WM_USER + 75)
#define TB_GETINSERTMARK (WM_USER + 79)
#define TB_SETINSERTMARK (WM_USER + 80)
#define TB_INSERTMARKHITTEST (WM_USER + 81)
#define TB_ADDSTRINGW (WM_USER + 77)
#define TB_GETMAXSIZE (WM_USER + 83)
#define TB_SETEXTENDEDSTYLE (WM_USER + 84)
#define TB_GETEXTENDEDSTYLE (WM_USER + 85)
#define TB_GETBUTTONINFO TB_GETBUTTONINFOW
#define TB_SETBUTTONINFO TB_SETBUTTONINFOW
#define TB_INSERTBUTTON TB_INSERTBUTTONW
#define TB_ADDBUTTONS TB_ADDBUTTONSW
#define TB_GETBUTTONTEXT TB_GETBUTTONTEXTW
#define TB_ADDSTRING TB_ADDSTRINGW

#define TBIF_IMAGE 0x00000001
#define TBIF_TEXT 0x00000002
#define TBIF_STATE 0x00000004
#define TBIF_STYLE 0x00000008
#define TBIF_LPARAM 0x00000010
#define TBIF_COMMAND 0x00000020
#define TBIF_SIZE 0x00000040
#define TBIF_BYINDEX 0x80000000

#define HINST_COMMCTRL (reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(-1)))

#define TBN_FIRST (0U - 700U)
#define TBN_GETBUTTONINFOW (TBN_FIRST - 20)
#define TBN_DROPDOWN (TBN_FIRST - 10)
#define TBN_HOTITEMCHANGE (TBN_FIRST - 13)
#define TBN_GETINFOTIPW (TBN_FIRST - 19)
#define TBN_DRAGOUT (TBN_FIRST - 14)
#define TBDDRET_DEFAULT 0
#define TBDDRET_NODEFAULT 1
#define TBDDRET_TREATPRESSED 2

struct TBBUTTON {
  int iBitmap;
  int idCommand;
  BYTE fsState;
  BYTE fsStyle;
  BYTE bReserved[2];
  DWORD_PTR dwData;
  INT_PTR iString;  // an index into the toolbar's strings, or a text
};
typedef TBBUTTON* LPTBBUTTON;
typedef const TBBUTTON* LPCTBBUTTON;

// The insert mark: the button it stands beside (-1: none) and whether it stands after
// that button (TBIMHT_AFTER) rather than before it. TB_INSERTMARKHITTEST answers the
// mark for a point: on a button the half it falls in; elsewhere the nearest button,
// with TBIMHT_BACKGROUND (and TBIMHT_AFTER past its middle); TRUE only on a button.
#define TBIMHT_AFTER 0x00000001
#define TBIMHT_BACKGROUND 0x00000002
struct TBINSERTMARK {
  int iButton;
  DWORD dwFlags;
};
typedef TBINSERTMARK* LPTBINSERTMARK;

struct TBADDBITMAP {
  HINSTANCE hInst;  // NULL: nID is an HBITMAP
  UINT_PTR nID;
};

struct TBBUTTONINFOW {
  UINT cbSize;
  DWORD dwMask;
  int idCommand;
  int iImage;
  BYTE fsState;
  BYTE fsStyle;
  WORD cx;
  DWORD_PTR lParam;
  LPWSTR pszText;
  int cchText;
};
typedef TBBUTTONINFOW TBBUTTONINFO;

struct NMTOOLBARW {
  NMHDR hdr;
  int iItem;  // the command id
  TBBUTTON tbButton;
  int cchText;
  LPWSTR pszText;
  RECT rcButton;
};
typedef NMTOOLBARW NMTOOLBAR;
typedef NMTOOLBARW* LPNMTOOLBAR;

struct NMTBHOTITEM {
  NMHDR hdr;
  int idOld;
  int idNew;
  DWORD dwFlags;
};

// ---------------------------------------------------------------- rebar
#define RBS_TOOLTIPS 0x00000100
#define RBS_VARHEIGHT 0x00000200
#define RBS_BANDBORDERS 0x00000400
#define RBS_FIXEDORDER 0x00000800
#define RBS_REGISTERDROP 0x00001000
#define RBS_AUTOSIZE 0x00002000
#define RBS_VERTICALGRIPPER 0x00004000
#define RBS_DBLCLKTOGGLE 0x00008000

#define RBBS_BREAK 0x00000001
#define RBBS_FIXEDSIZE 0x00000002
#define RBBS_CHILDEDGE 0x00000004
#define RBBS_HIDDEN 0x00000008
#define RBBS_NOVERT 0x00000010
#define RBBS_FIXEDBMP 0x00000020
#define RBBS_VARIABLEHEIGHT 0x00000040
#define RBBS_GRIPPERALWAYS 0x00000080
#define RBBS_NOGRIPPER 0x00000100
#define RBBS_USECHEVRON 0x00000200
#define RBBS_HIDETITLE 0x00000400
#define RBBS_TOPALIGN 0x00000800

#define RBBIM_STYLE 0x00000001
#define RBBIM_COLORS 0x00000002
#define RBBIM_TEXT 0x00000004
#define RBBIM_IMAGE 0x00000008
#define RBBIM_CHILD 0x00000010
#define RBBIM_CHILDSIZE 0x00000020
#define RBBIM_SIZE 0x00000040
#define RBBIM_BACKGROUND 0x00000080
#define RBBIM_ID 0x00000100
#define RBBIM_IDEALSIZE 0x00000200
#define RBBIM_LPARAM 0x00000400
#define RBBIM_HEADERSIZE 0x00000800

#define RB_DELETEBAND (WM_USER + 2)
#define RB_GETBARINFO (WM_USER + 3)
#define RB_SETBARINFO (WM_USER + 4)
#define RB_GETRECT (WM_USER + 9)
#define RB_INSERTBANDW (WM_USER + 10)
#define RB_SETBANDINFOW (WM_USER + 11)
#define RB_GETBANDCOUNT (WM_USER + 12)
#define RB_GETROWCOUNT (WM_USER + 13)
#define RB_GETROWHEIGHT (WM_USER + 14)
#define RB_IDTOINDEX (WM_USER + 16)
#define RB_SIZETORECT (WM_USER + 23)
#define RB_GETBARHEIGHT (WM_USER + 27)
#define RB_GETBANDINFOW (WM_USER + 28)
#define RB_MINIMIZEBAND (WM_USER + 30)
#define RB_MAXIMIZEBAND (WM_USER + 31)
#define RB_GETBANDBORDERS (WM_USER + 34)
#define RB_SHOWBAND (WM_USER + 35)
#define RB_MOVEBAND (WM_USER + 39)
#define RB_PUSHCHEVRON (WM_USER + 43)
#define RB_INSERTBAND RB_INSERTBANDW
#define RB_SETBANDINFO RB_SETBANDINFOW
#define RB_GETBANDINFO RB_GETBANDINFOW

#define RBN_FIRST (0U - 831U)
#define RBN_HEIGHTCHANGE (RBN_FIRST - 0)
#define RBN_LAYOUTCHANGED (RBN_FIRST - 2)
#define RBN_AUTOSIZE (RBN_FIRST - 3)
#define RBN_BEGINDRAG (RBN_FIRST - 4)
#define RBN_ENDDRAG (RBN_FIRST - 5)
#define RBN_CHEVRONPUSHED (RBN_FIRST - 10)

struct REBARINFO {
  UINT cbSize;
  UINT fMask;
  HIMAGELIST himl;
};

struct REBARBANDINFOW {
  UINT cbSize;
  UINT fMask;
  UINT fStyle;
  COLORREF clrFore;
  COLORREF clrBack;
  LPWSTR lpText;
  UINT cch;
  int iImage;
  HWND hwndChild;
  UINT cxMinChild;
  UINT cyMinChild;
  UINT cx;
  HBITMAP hbmBack;
  UINT wID;
  UINT cyChild;
  UINT cyMaxChild;
  UINT cyIntegral;
  UINT cxIdeal;
  LPARAM lParam;
  UINT cxHeader;
};
typedef REBARBANDINFOW REBARBANDINFO;
typedef REBARBANDINFOW* LPREBARBANDINFOW;

// RBN_CHEVRONPUSHED: the band (index, id and lParam), the chevron's rectangle in the
// rebar's client coordinates, and RB_PUSHCHEVRON's lParam (0 for the mouse).
struct NMREBARCHEVRON {
  NMHDR hdr;
  UINT uBand;
  UINT wID;
  LPARAM lParam;
  RECT rc;
  LPARAM lParamNM;
};
typedef NMREBARCHEVRON* LPNMREBARCHEVRON;

namespace kel::win::controls {

// Where a status bar part draws: its left inset, the room of its icon (with the gap
// after it) and the space kept at its right edge.
constexpr int kStatusPartInset = 3, kStatusIconRoom = 18, kStatusPartEnd = 2;
// The width of a part that shows a text of textWidth pixels (and an icon) whole.
constexpr int StatusPartWidth(int textWidth, bool icon) {
  return kStatusPartInset + (icon ? kStatusIconRoom : 0) + textWidth + kStatusPartEnd;
}

LRESULT CALLBACK StatusBarProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ToolBarProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ReBarProc(HWND, UINT, WPARAM, LPARAM);

// What the painted widgets show (read on the control's thread).
struct StatusPartView {
  RECT rc;
  std::u16string text;
  UINT type = 0;  // SBT_ bits
  HICON icon = nullptr;
};
struct StatusBarView {
  bool simple = false;
  bool grip = false;
  std::vector<StatusPartView> parts;  // simple: the one simple part
};
bool GetStatusBarView(HWND statusBar, StatusBarView* view);

struct ToolButtonView {
  RECT rc;
  RECT arrow;  // the drop-down arrow part, empty when none
  int command = 0;
  int image = -1;
  BYTE state = 0;
  BYTE style = 0;
  bool hot = false;
  std::u16string text;
};
struct ToolBarView {
  HIMAGELIST images = nullptr;          // TB_SETIMAGELIST, or null
  HIMAGELIST disabledImages = nullptr;  // TB_SETDISABLEDIMAGELIST, or null
  // Without an image list: the strips TB_ADDBITMAP added (bitmap, image count), whose
  // images follow each other in the order added.
  std::vector<std::pair<HBITMAP, int>> strips;
  SIZE bitmap{16, 15};
  bool list = false;  // TBSTYLE_LIST: labels right of the images
  std::vector<ToolButtonView> buttons;  // hidden buttons left out
  RECT insertMark{0, 0, 0, 0};  // the insert mark's bar, empty when none is shown
};
bool GetToolBarView(HWND toolBar, ToolBarView* view);
// For the rebar's chevron: the width of a toolbar's buttons all shown (-1 for a window
// that is no toolbar), and the width of its leading buttons that fit fully in room.
int ToolBarFullWidth(HWND toolBar);
int ToolBarFittingWidth(HWND toolBar, int room);

struct ReBarBandView {
  RECT rc;       // the whole band (gripper included)
  RECT gripper;  // empty with RBBS_NOGRIPPER
  std::u16string text;
  RECT chevron{0, 0, 0, 0};  // empty when the band shows none
  bool chevronPushed = false;
};
bool GetReBarView(HWND reBar, std::vector<ReBarBandView>* bands);

}  // namespace kel::win::controls
