// The system's small rich-text areas (information and error dialogs with links,
// short formatted texts): a "RichEdit20W" control with a fixed default format, URL
// detection, a table of links it inserted itself (display text at a position, target
// elsewhere), text with links built from one marked-up string, Ctrl+B/I/U, an edit
// context menu and RTF in and out.
//
// Links open only when they are web or mail addresses (kel::IsWebLink, scheme in any
// case, the address as written); any other target, and any detected text that is not
// such an address, goes to the parent as message 1125 (wParam the target's
// characters, valid while the parent handles the message; lParam the link's first
// character position). The message is posted: it reaches the parent, sent by the
// control, when the control's thread next dispatches.
#pragma once

#include <deque>
#include <map>

#include "platform/atl/AtlWin.h"
#include "platform/richedit/RichEdit.h"
#include "platform/text/CString.h"

class CPopupMenu;

inline constexpr UINT WM_RICHEDIT_LINK = WM_USER + 101;  // 1125

class MRichEditCtrl : public ATL::CWindowImpl<MRichEditCtrl, ATL::CWindow> {
 public:
  DECLARE_WND_SUPERCLASS(nullptr, RICHEDIT_CLASSW)

  explicit MRichEditCtrl(UINT popupMenuId = 0) : m_nPopupMenuId(popupMenuId) {}

  // The character set the RTF writer names: 0 (Western); no device context gives
  // another on this platform.
  static int m_nDefCharset;

  BEGIN_MSG_MAP(MRichEditCtrl)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(kDeliverLink, OnDeliverLink)
    REFLECTED_NOTIFY_CODE_HANDLER(EN_LINK, OnLink)
    REFLECTED_NOTIFY_CODE_HANDLER(EN_MSGFILTER, OnMsgFilter)
    COMMAND_ID_HANDLER(57632, OnEditCommand)  // clear
    COMMAND_ID_HANDLER(57633, OnEditCommand)  // clear all
    COMMAND_ID_HANDLER(57634, OnEditCommand)  // copy
    COMMAND_ID_HANDLER(57635, OnEditCommand)  // cut
    COMMAND_ID_HANDLER(57637, OnEditCommand)  // paste
    COMMAND_ID_HANDLER(57642, OnEditCommand)  // select all
    COMMAND_ID_HANDLER(57643, OnEditCommand)  // undo
    COMMAND_ID_HANDLER(57644, OnEditCommand)  // redo
  END_MSG_MAP()

  BOOL SubclassWindow(HWND hWnd);

  void InvertSelectionBold() { InvertSelectionCharStyle(CFM_BOLD, CFE_BOLD); }
  void InvertSelectionItalic() { InvertSelectionCharStyle(CFM_ITALIC, CFE_ITALIC); }
  void InvertSelectionUnderlined() { InvertSelectionCharStyle(CFM_UNDERLINE, CFE_UNDERLINE); }
  void InvertSelectionCharStyle(DWORD mask, DWORD effect);
  void ChangeSelectionColor(COLORREF color);
  COLORREF GetBkColor();
  bool GetTextRange(const CHARRANGE& range, CString& text);

  int AppendHyperLink(const CString& text);
  int AppendHyperLink(const CString& text, const CString& target);
  void AddHyperLinkMark(int position, const CString& target) { m_links[position] = target; }
  void InitHLinks();
  void LoadHLinksText(const CString& text);
  void LoadHLinksText(UINT stringId);
  void InitDefPopupMnu(CPopupMenu& menu);

  void SetRTF(const char* rtf);
  CString GetRTF();

  const std::map<int, CString>& Links() const { return m_links; }

 protected:
  LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  LRESULT OnDeliverLink(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  LRESULT OnLink(int idCtrl, LPNMHDR pnmh, BOOL& bHandled);
  LRESULT OnMsgFilter(int idCtrl, LPNMHDR pnmh, BOOL& bHandled);
  LRESULT OnEditCommand(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);

 private:
  static constexpr UINT kDeliverLink = WM_APP + 0x3E51;
  void SetDefStyle();
  void InitDefCharset();
  bool IsReadOnly() const;
  void AppendText(const CString& text);
  void Open(const CString& target, LONG position);

  UINT m_nPopupMenuId;
  bool m_bTempReadOnly = false;
  std::map<int, CString> m_links;
  // Targets on their way to the parent, in the order they were clicked.
  std::deque<std::pair<CString, LONG>> m_pending;
};
