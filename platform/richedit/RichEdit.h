// The rich-edit control "RichEdit20W": text with character formats (bold, italic,
// underline, link, colour, face, size), selection, automatic URL detection, RTF
// streaming in and out, and the EN_LINK and EN_MSGFILTER notifications.
//
// The control's state is the text model here (Qt-free, headless like the other
// controls); a paragraph break is one character ('\r'), as the control counts
// positions; WM_GETTEXT gives it as "\r\n". RTF is read for the subset the system
// writes and the control itself writes: font and colour tables, \b \i \ul \ulnone
// \par \line \tab \fs \cf \plain, \'xx through the Windows-1252 codec, \uN with \ucN,
// HYPERLINK fields (their result text becomes a link); other destinations are
// skipped; nesting deeper than 64 groups is not followed. The writer names character
// set 0 in its font table.
//
// On screen a presenter shows the model (GetView) after every change and reports the
// pointer's selection back (UserSelected); keys are the control's own: the widget
// never edits.
#pragma once

#include <string>
#include <vector>

#include "platform/richedit/RtfText.h"
#include "platform/win/Message.h"
#include "platform/win/Window.h"
#include "platform/win/controls/BasicControls.h"

#define RICHEDIT_CLASSW u"RichEdit20W"

#define EM_EXGETSEL (WM_USER + 52)
#define EM_EXLIMITTEXT (WM_USER + 53)
#define EM_EXSETSEL (WM_USER + 55)
#define EM_GETCHARFORMAT (WM_USER + 58)
#define EM_GETEVENTMASK (WM_USER + 59)
#define EM_SETBKGNDCOLOR (WM_USER + 67)
#define EM_SETCHARFORMAT (WM_USER + 68)
#define EM_SETEVENTMASK (WM_USER + 69)
#define EM_STREAMIN (WM_USER + 73)
#define EM_STREAMOUT (WM_USER + 74)
#define EM_GETTEXTRANGE (WM_USER + 75)
#define EM_AUTOURLDETECT (WM_USER + 91)
#define EM_GETAUTOURLDETECT (WM_USER + 92)

#define EN_MSGFILTER 0x0700
#define EN_LINK 0x070B

#define ENM_NONE 0x00000000
#define ENM_CHANGE 0x00000001
#define ENM_KEYEVENTS 0x00010000
#define ENM_MOUSEEVENTS 0x00020000
#define ENM_LINK 0x04000000

#define SCF_DEFAULT 0x0000
#define SCF_SELECTION 0x0001
#define SCF_WORD 0x0002
#define SCF_ALL 0x0004

#define CFM_BOLD 0x00000001
#define CFM_ITALIC 0x00000002
#define CFM_UNDERLINE 0x00000004
#define CFM_STRIKEOUT 0x00000008
#define CFM_PROTECTED 0x00000010
#define CFM_LINK 0x00000020
#define CFM_CHARSET 0x08000000
#define CFM_OFFSET 0x10000000
#define CFM_FACE 0x20000000
#define CFM_COLOR 0x40000000
#define CFM_SIZE 0x80000000
#define CFE_BOLD CFM_BOLD
#define CFE_ITALIC CFM_ITALIC
#define CFE_UNDERLINE CFM_UNDERLINE
#define CFE_STRIKEOUT CFM_STRIKEOUT
#define CFE_LINK CFM_LINK
#define CFE_AUTOCOLOR 0x40000000

#define SF_TEXT 0x0001
#define SF_RTF 0x0002
#define SF_UNICODE 0x0010
#define SFF_SELECTION 0x8000

#define LF_FACESIZE 32

struct CHARFORMATW {
  UINT cbSize;
  DWORD dwMask;
  DWORD dwEffects;
  LONG yHeight;  // twips
  LONG yOffset;
  COLORREF crTextColor;
  BYTE bCharSet;
  BYTE bPitchAndFamily;
  char16_t szFaceName[LF_FACESIZE];
};
struct CHARFORMAT2W : CHARFORMATW {
  WORD wWeight;
  SHORT sSpacing;
  COLORREF crBackColor;
  DWORD lcid;
  DWORD dwReserved;
  SHORT sStyle;
  WORD wKerning;
  BYTE bUnderlineType;
  BYTE bAnimation;
  BYTE bRevAuthor;
  BYTE bReserved1;
};
typedef CHARFORMATW CHARFORMAT;
typedef CHARFORMAT2W CHARFORMAT2;

struct CHARRANGE {
  LONG cpMin;
  LONG cpMax;
};
struct TEXTRANGEW {
  CHARRANGE chrg;
  LPWSTR lpstrText;
};
typedef TEXTRANGEW TEXTRANGE;

typedef DWORD (*EDITSTREAMCALLBACK)(DWORD_PTR cookie, BYTE* buffer, LONG bytes, LONG* done);
struct EDITSTREAM {
  DWORD_PTR dwCookie;
  DWORD dwError;
  EDITSTREAMCALLBACK pfnCallback;
};

struct ENLINK {
  NMHDR nmhdr;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  CHARRANGE chrg;
};
struct MSGFILTER {
  NMHDR nmhdr;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

namespace kel::richedit {

// The link under character position cp receives the mouse message (the presenter's
// clicks, tests): EN_LINK goes to the parent when the control's event mask asks for
// it; the parent's answer is returned (0 without a link there).
LRESULT LinkMouse(HWND edit, LONG cp, UINT mouseMessage);

// What the presenter shows: the text with its formats, which characters are detected
// addresses, the selection, the background colour and whether it is read-only.
struct View {
  RichText content;
  std::vector<bool> autoLink;
  LONG selMin = 0;
  LONG selMax = 0;
  COLORREF background = 0;
  bool readOnly = false;
};
View GetView(HWND edit);
// The user selected with the pointer (positions as the control counts them).
void UserSelected(HWND edit, LONG anchor, LONG active);

}  // namespace kel::richedit
