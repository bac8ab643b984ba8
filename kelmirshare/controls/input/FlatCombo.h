// Flat combo boxes and the search box of the main toolbar:
// - kFlatComboT (kFlatCombo): a combo box drawn with a thin frame that lights up while
//   the pointer is over it or it has the focus and looks pressed while the button is
//   down, with prefix completion of what is typed; its owner reflects notifications;
// - CDimEdit: an edit that shows a grey hint while it is empty and unfocused;
// - CQelFindCboToolbar: the search box over a toolbar button with a history of the
//   texts searched.
// The flat frame is drawn on the combo box's window DC after the combo box painted.
#pragma once

#include "kelmirshare/controls/input/ComboBox.h"
#include "platform/text/CString.h"
#include "platform/wtl/BarWrappers.h"

// Turns the toolbar button of the command into a separator `chars` average characters
// of the GUI font wide (a box is laid over it); the font's metrics (an estimate without
// a window layer) go to *metrics.
struct TEXTMETRICW;
void MakeToolbarButtonSeparator(HWND toolbar, UINT commandId, int chars, TEXTMETRICW* metrics);

class kFlatComboImpl : public ATL::CWindowImpl<kFlatComboImpl, MComboBox> {
 public:
  DECLARE_WND_SUPERCLASS(u"KelFlatCombo", WC_COMBOBOXW)
  enum STATE { FC_NORMAL = 1, FC_RAISED = 2, FC_PRESSED = 3 };

  kFlatComboImpl();
  ~kFlatComboImpl() override;
  kFlatComboImpl(const kFlatComboImpl&) = delete;
  kFlatComboImpl& operator=(const kFlatComboImpl&) = delete;

  BOOL SubclassWindow(HWND hwnd);
  void EnableAutoCompletion(bool enable) { m_autoComplete = enable; }
  BOOL PreTranslateMessage(MSG* msg) { return msg && msg->message == WM_SYSCHAR; }
  void DrawCombo(STATE state, COLORREF topLeft, COLORREF bottomRight);
  // The state last drawn (for the window layer's tests).
  STATE LastDrawn() const { return m_lastDrawn; }

  BEGIN_MSG_MAP(kFlatComboImpl)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_PAINT, OnPaint)
    MESSAGE_HANDLER(WM_SYSCOLORCHANGE, OnSysColorChange)
    MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
    MESSAGE_HANDLER(WM_LBUTTONDOWN, OnLButtonDown)
    MESSAGE_HANDLER(WM_LBUTTONUP, OnLButtonUp)
    MESSAGE_HANDLER(WM_TIMER, OnTimer)
    REFLECTED_COMMAND_CODE_HANDLER(CBN_SETFOCUS, OnSetFocusNotify)
    REFLECTED_COMMAND_CODE_HANDLER(CBN_KILLFOCUS, OnKillFocusNotify)
    REFLECTED_COMMAND_CODE_HANDLER(CBN_EDITUPDATE, OnEditUpdateNotify)
  END_MSG_MAP()

  // The contained edit's messages (Enter).
  LRESULT OnCharEdit(UINT, WPARAM, LPARAM, BOOL&);

 protected:
  bool m_enterAlwaysNotifies = false;
  void HookEdit();
  HWND Edit() const { return m_edit.m_hWnd; }

 private:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSysColorChange(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnMouseMove(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnLButtonDown(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnLButtonUp(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSetFocusNotify(WORD, WORD, HWND, BOOL&);
  LRESULT OnKillFocusNotify(WORD, WORD, HWND, BOOL&);
  LRESULT OnEditUpdateNotify(WORD, WORD, HWND, BOOL&);
  void TimerStep();
  void StopTimer();
  void ReadColours();
  bool CursorInside() const;

  class EditHook : public ATL::CWindowImpl<EditHook> {
   public:
    explicit EditHook(kFlatComboImpl& owner) : m_owner(owner) {}
    BEGIN_MSG_MAP(EditHook)
      MESSAGE_HANDLER(WM_CHAR, OnChar)
    END_MSG_MAP()
    LRESULT OnChar(UINT m, WPARAM w, LPARAM l, BOOL& h) { return m_owner.OnCharEdit(m, w, l, h); }

   private:
    kFlatComboImpl& m_owner;
  };

  int m_buttonWidth;
  bool m_pressed = false, m_hot = false, m_focused = false, m_autoComplete = true;
  COLORREF m_highlight = 0, m_shadow = 0, m_face = 0;
  UINT_PTR m_timer = 0;
  STATE m_lastDrawn = FC_NORMAL;
  EditHook m_edit{*this};
};

template <class TBase = MComboBox>
class kFlatComboT : public kFlatComboImpl {};
using kFlatCombo = kFlatComboT<MComboBox>;

class CDimEdit : public ATL::CWindowImpl<CDimEdit> {
 public:
  BOOL SubclassWindow(HWND edit);
  void SetDimText(const CString& text) { m_dimText = text; }
  bool IsDimmed() const { return m_dimmed; }

  BEGIN_MSG_MAP(CDimEdit)
    MESSAGE_HANDLER(WM_PAINT, OnPaint)
    MESSAGE_HANDLER(WM_SETFOCUS, OnSetFocus)
    MESSAGE_HANDLER(WM_KILLFOCUS, OnKillFocus)
  END_MSG_MAP()

 private:
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSetFocus(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnKillFocus(UINT, WPARAM, LPARAM, BOOL&);
  bool Empty() const { return ::GetWindowTextLengthW(m_hWnd) == 0; }
  CString m_dimText;
  bool m_dimmed = false;
};

class CQelFindCboToolbar : public kFlatComboT<MComboBox> {
 public:
  static constexpr int kHint = 2241;
  explicit CQelFindCboToolbar(UINT commandId) : m_id(commandId) {}
  HWND Create(HWND parent);
  // Covers the toolbar button of the command with the search box.
  void PutToToolbar(HWND toolbar, UINT commandId);
  void AddToList(const CString& text);
  // The selected entry's text, else the typed text trimmed; with add, a new typed
  // text goes to the top of the list.
  CString GetToolSearchStr(bool add);

 private:
  UINT m_id;
  CDimEdit m_dimEdit;
};
