// The text field of the article editors, the reminder description, the vCard editor
// and the preview pane: the HTML view in edit mode showing a text or a page, giving
// back the edited HTML in the simplified form the database stores. CHtmlEditDlgItem is
// the same control placed in a dialog (tab order, dialog keys, special links).
//
// The content type put into the page's META element must be a MIME type with at most
// a token charset parameter ("text/html; charset=UTF-8"); anything else is left out.
// Special links ("sms:\\", "qelnetviewone2meet://", "mailto:") call the services of
// CHtmlEditServices, which the front end installs; without one they do nothing.
#pragma once

#include <functional>

#include "kelmirshare/controls/html/HtmlWnd.h"
#include "platform/atl/AtlWin.h"
#include "platform/ole/OleTransfer.h"
#include "platform/text/CString.h"

// The services special links start.
struct CHtmlEditServices {
  std::function<void(const CString& text)> smsCreate;
  std::function<void(const CString& meeting)> joinOne2Meet;
  std::function<void(const CString& text)> emailCreate;
};
// Installs the services (empty functions: none); returns the previous set.
CHtmlEditServices SetHtmlEditServices(CHtmlEditServices services);

inline constexpr UINT WM_HTMLEDIT_SETREADONLY = WM_USER + 1347;  // 2371
inline constexpr UINT HTMLEDIT_NOTIFY_CHANGED = WM_USER + 1335;  // 2359
inline constexpr UINT WM_HTMLEDIT_SPECIALLINK = WM_USER + 303;   // 1327

class CHtmlEdit : public MHtmlWndQelImpl<CHtmlEdit> {
 public:
  enum Type : DWORD {
    typeFocusAfterLoad = 0x1,
    typePendingHtml = 0x2,
    typeWholeDocument = 0x4,
    typeEmptyAsUtf8Page = 0x8,
    typeNotifySpecialLink = 0x10,
  };
  enum ShowType : DWORD {
    showStream = 0,
    showWrite = 1,
    showBody = 2,
    showKeepFocus = 0x10,
    showConvertCharset = 0x20,
  };

  CHtmlEdit() = default;
  ~CHtmlEdit() override;

  BEGIN_MSG_MAP(CHtmlEdit)
    MESSAGE_HANDLER(WM_SETFOCUS, OnSetFocus)
    MESSAGE_HANDLER(WM_HTMLEDIT_SETREADONLY, OnSetReadOnly)
    MESSAGE_HANDLER(WM_TIMER, OnTimer)
    COMMAND_ID_HANDLER(57634, OnCopy)
    COMMAND_ID_HANDLER(57642, OnSelectAll)
    CHAIN_MSG_MAP(MHtmlWndQelImpl<CHtmlEdit>)
  END_MSG_MAP()

  HWND Create(HWND parent, DWORD exStyle, const RECT& rect);
  HWND Create(HWND parent, const RECT& rect) { return Create(parent, WS_EX_STATICEDGE, rect); }

  void SetType(DWORD type) { m_type = type; }
  void ModifyType(DWORD add, DWORD remove) { m_type = (m_type | add) & ~remove; }
  DWORD GetType() const { return m_type; }

  void ShowText(const CString& text, DWORD showType = showStream, const char16_t* contentType = nullptr);
  void ShowHTML(const CString& html, DWORD showType = showStream);
  _bstr_t GetTextBSTR(bool oldStyle);
  CString GetText(bool oldStyle);
  CString GetPlainText();
  bool IsChanged();
  void ConvertToOldStyle(CString& text) const;

  void SetReadOnly(bool readOnly);
  static void SetReadOnly(HWND editor, bool readOnly);
  bool IsReadOnly() const { return m_readOnly; }
  void SetBackgroundColor(COLORREF color);
  void MakeBold() { ExecCommand(u"Bold"); }
  void MakeItalic() { ExecCommand(u"Italic"); }
  void MakeUnderline() { ExecCommand(u"Underline"); }
  void AddHtmlAfterLoading(const CString& html);
  void SetAlternativeDropTarget(IDropTarget* target);
  void SetFocus();
  virtual bool SetBodyFocus();
  virtual void OnDocCompletePost() {}
  BOOL PreTranslateMessageImpl(MSG* msg, bool* enter);
  void SwapEditMode();
  int GetSourceMode() const { return m_sourceMode; }

  // Events of the host.
  bool OnHDContextMenu();
  void OnKeyboard();
  void OnDonloadComplete();
  void OnDocComplete() { OnDocCompletePost(); }

  static CString GetBeginHtml(const char16_t* contentType, bool systemFont);
  static CString GetEndHtml() { return CString(u"</body></html>"); }
  static const CString& GetSystemFontHtmlFormat();
  // "#rrggbb" in lower case.
  static CString GetColorHtml(COLORREF color);

 protected:
  LRESULT OnSetFocus(UINT, WPARAM, LPARAM, BOOL& bHandled);
  LRESULT OnSetReadOnly(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& bHandled);
  LRESULT OnCopy(WORD, WORD, HWND, BOOL&);
  LRESULT OnSelectAll(WORD, WORD, HWND, BOOL&);
  void ExecCommand(const char16_t* command);
  void ApplyReadOnly();
  void ApplyBackground();
  bool IsFocusInside() const;
  void GiveFocusBack();

  static constexpr UINT_PTR kFocusTimer = 1313;

  bool m_readOnly = false;
  bool m_backgroundSet = false;
  COLORREF m_background = 0;
  CString m_lastText;
  CString m_loadedText;
  CString m_pendingHtml;
  DWORD m_type = 0;
  IDropTarget* m_altDropTarget = nullptr;
  int m_sourceMode = 0;
  HWND m_focusWnd = nullptr;
  unsigned long m_pressesAtShow = 0;  // the key and button presses taken when the page was given
  UINT_PTR m_focusTimer = 0;
};

class CHtmlEditDlgItem : public CHtmlEdit {
 public:
  // Type 1: Esc closes the dialog and the inner window's keys pass through
  // PreTranslateMessageImpl; type 0 neither.
  explicit CHtmlEditDlgItem(int type = 0);
  ~CHtmlEditDlgItem() override;

  BEGIN_MSG_MAP(CHtmlEditDlgItem)
    MESSAGE_HANDLER(WM_GETDLGCODE, OnGetDlgCode)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroyItem)
    CHAIN_MSG_MAP(CHtmlEdit)
  ALT_MSG_MAP(1)
    MESSAGE_HANDLER(WM_GETDLGCODE, OnInnerGetDlgCode)
    MESSAGE_HANDLER(WM_KEYDOWN, OnInnerKeyDown)
  END_MSG_MAP()

  // Creates the editor over the placeholder control 1002 of the dialog.
  bool Init(HWND dialog);
  HWND GetHDlg() const { return m_dialog; }
  HWND GetInnerWindow() const { return m_inner.m_hWnd; }
  BOOL PreTranslateMessageImpl(MSG* msg, bool* enter);
  bool SetBodyFocus() override;
  void OnHDClick(const _bstr_t& href) override;
  using CHtmlEdit::OnHDClick;
  void OnHDClickPostQelItems();
  void OnDocCompletePost() override;

 protected:
  LRESULT OnGetDlgCode(UINT, WPARAM, LPARAM, BOOL&) { return 133; }
  LRESULT OnDestroyItem(UINT, WPARAM, LPARAM, BOOL& bHandled);
  LRESULT OnInnerGetDlgCode(UINT, WPARAM, LPARAM, BOOL&) { return 5; }
  LRESULT OnInnerKeyDown(UINT, WPARAM wParam, LPARAM lParam, BOOL& bHandled);

 private:
  ATL::CContainedWindowT<ATL::CWindow> m_inner;
  int m_kind;
  HWND m_dialog = nullptr;
};
