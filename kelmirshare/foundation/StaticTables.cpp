#include "kelmirshare/foundation/StaticTables.h"

#include "kelmirshare/dialogs/SharingDlg.h"

#include <dlfcn.h>

// Definitions come in the order of set-up; the set-up object at the end of this file
// fills what needs the running system and releases in reverse order at exit.

// ---- List-box colours and fonts ----------------------------------------------------
COLORREF CMultiLinesListBoxImpl::m_DefClrBackGorund = 0;
COLORREF CMultiLinesListBoxImpl::m_DefClrText = 0;
HFONT CMultiLinesListBoxImpl::m_fontHeader = nullptr;
HFONT CMultiLinesListBoxImpl::m_fontListBox = nullptr;
HFONT CMultiLinesListBoxImpl::m_fontListBoxBold = nullptr;
HFONT CMultiLinesListBoxImpl::m_fontListBoxItalic = nullptr;
HFONT CMultiLinesListBoxImpl::m_fontListBoxUnderline = nullptr;
HFONT CMultiLinesListBoxImpl::m_fontListBoxItBld = nullptr;

// ---- Named colours ----------------------------------------------------------------
const KelmirNamedColor gKelmirNamedColors[kKelmirNamedColorCount] = {
    {0x000000, u"Black"},  {0x000080, u"Maroon"}, {0x00FF00, u"Green"},  {0x008080, u"Olive"},
    {0x800000, u"Navy"},   {0xDB7093, u"Purple"}, {0x808000, u"Teal"},   {0x808080, u"Grey"},
    {0xC0C0C0, u"Silver"}, {0x0000FF, u"Red"},    {0x00FF00, u"Lime"},   {0x00FFFF, u"Yellow"},
    {0xFF0000, u"Blue"},   {0xFF00FF, u"Magenta"}, {0xFFFF00, u"Cyan"},  {0xFFFFFF, u"White"},
};

int FindKelmirNamedColor(COLORREF color) {
  for (int i = 0; i < kKelmirNamedColorCount; ++i)
    if (gKelmirNamedColors[i].color == color) return i;
  return -1;
}

// ---- Remaining process-wide objects ------------------------------------------------
COLORREF CPermListBox::m_clrDisable = 0;
void* CUXThemeWrap::m_hThemeLib = nullptr;
// Defined here, before the set-up object below, so that they exist when it fills them.
CString CIEFavorites::m_IntShortCutTag;
CString CIEFavorites::m_ChanShortcutTag;
UINT gKelmirArtsClipFrmt = 0;
UINT gKelmirViewsClipFrmt = 0;
UINT gKelmirThemesClipFrmt = 0;
OleDropTarget::CFormatEtc gFileGroupDescriptorFmt;
OleDropTarget::CFormatEtc gFileGroupDescriptorWFmt;
OleDropTarget::CFormatEtc gFileContentsFmt;

namespace {

// The system colours of the platform's default scheme (window, window text, grey text).
constexpr COLORREF kSysColorWindow = 0xFFFFFF;
constexpr COLORREF kSysColorWindowText = 0x000000;
constexpr COLORREF kSysColorGrayText = 0x6D6D6D;

class StaticTables {
 public:
  StaticTables() {
    CMultiLinesListBoxImpl::m_DefClrBackGorund = kSysColorWindow;
    CMultiLinesListBoxImpl::m_DefClrText = kSysColorWindowText;
    CPermListBox::m_clrDisable = kSysColorGrayText;
    CIEFavorites::m_IntShortCutTag = CIEFavorites::InitShortCutName(u"InternetShortcut", u"Internet Shortcut");
    CIEFavorites::m_ChanShortcutTag = CIEFavorites::InitShortCutName(u"ChannelShortcut", u"Channel Shortcut");
    gKelmirArtsClipFrmt = RegisterClipboardFormatW(u"KelmirArtsClipFrmt");
    gKelmirViewsClipFrmt = RegisterClipboardFormatW(u"KelmirViewsClipFrmt");
    gKelmirThemesClipFrmt = RegisterClipboardFormatW(u"KelmirThemesClipFrmt");
    gFileGroupDescriptorFmt =
        OleDropTarget::CFormatEtc(static_cast<CLIPFORMAT>(RegisterClipboardFormatW(CFSTR_FILEDESCRIPTORA)), -1,
                                  TYMED_HGLOBAL);
    gFileGroupDescriptorWFmt =
        OleDropTarget::CFormatEtc(static_cast<CLIPFORMAT>(RegisterClipboardFormatW(CFSTR_FILEDESCRIPTORW)), -1,
                                  TYMED_HGLOBAL);
    gFileContentsFmt = OleDropTarget::CFormatEtc(
        static_cast<CLIPFORMAT>(RegisterClipboardFormatW(CFSTR_FILECONTENTS)), 0, TYMED_ISTREAM);
  }

  ~StaticTables() {
    if (CUXThemeWrap::m_hThemeLib) dlclose(CUXThemeWrap::m_hThemeLib);
    CUXThemeWrap::m_hThemeLib = nullptr;
    // The list box's fonts are window-system objects; with no window system loaded
    // none were made, and the handles are simply forgotten.
    for (HFONT* font : {&CMultiLinesListBoxImpl::m_fontHeader, &CMultiLinesListBoxImpl::m_fontListBox,
                        &CMultiLinesListBoxImpl::m_fontListBoxBold, &CMultiLinesListBoxImpl::m_fontListBoxItalic,
                        &CMultiLinesListBoxImpl::m_fontListBoxUnderline,
                        &CMultiLinesListBoxImpl::m_fontListBoxItBld})
      *font = nullptr;
  }
};

StaticTables g_staticTables;

}  // namespace
