// The alert popup of the background manager: a borderless layered window that fades
// in at the bottom right above the task bar (10 % every 50 ms), stays 13 s, fades out
// (5 % every 100 ms) and destroys itself; it stays fully visible while the pointer is
// over it. It offers the text as a link, a settings button and a close button;
// derived alerts react through OnClick.
#pragma once

#include "kelmirshare/controls/popup/WndFitScreen.h"
#include "platform/atl/AtlWin.h"
#include "platform/gdi/Gdi.h"
#include "platform/text/CString.h"

#ifndef WM_NCRBUTTONDOWN
// Fallback for platform headers without these names; the values are those of the Windows messages.
#define WM_NCRBUTTONDOWN 0x00A4
#define WM_NCRBUTTONUP 0x00A5
#endif
#ifndef HTBORDER
#define HTBORDER 18
#endif

// Create starts the cycle, and timers and mouse messages drive it from there. The layout is
// measured in OnCreate, so the accessors for the rectangles give useful values only after Create.
class COutlPopup : public ATL::CWindowImpl<COutlPopup>, public WTL::CWndFitScreen<COutlPopup> {
 public:
  enum HighLitePart { hlpNone = 0, hlpText = 1, hlpClose = 2, hlpSettings = 3 };
  // The timer walks through the first three. Pointer contact moves to ssHeld, a pressed button to
  // ssButtonDown, and from ssHeld the popup returns to ssShown for a second.
  enum ShowState { ssFadeIn = 0, ssShown = 1, ssFadeOut = 2, ssHeld = 3, ssButtonDown = 4 };

  // No class brush (-1), so Windows does not erase the background before OnPaint covers it.
  DECLARE_WND_CLASS_EX(nullptr, CS_HREDRAW | CS_VREDRAW, -1)

  COutlPopup(const CString& title, const CString& text, HICON icon);
  ~COutlPopup() override;

  // The non-client buttons are mapped as well because OnNcHitTest reports the free area as
  // caption, where clicks arrive as WM_NC messages. OnMoving comes from a base class.
  BEGIN_MSG_MAP(COutlPopup)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    MESSAGE_HANDLER(WM_NCCALCSIZE, OnNcCalcSize)
    MESSAGE_HANDLER(WM_NCPAINT, OnNcPaint)
    MESSAGE_HANDLER(WM_NCHITTEST, OnNcHitTest)
    MESSAGE_HANDLER(WM_PAINT, OnPaint)
    MESSAGE_HANDLER(WM_SETCURSOR, OnSetCursor)
    MESSAGE_HANDLER(WM_TIMER, OnTimer)
    MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
    MESSAGE_HANDLER(WM_LBUTTONDOWN, OnButtonDown)
    MESSAGE_HANDLER(WM_RBUTTONDOWN, OnButtonDown)
    MESSAGE_HANDLER(WM_NCLBUTTONDOWN, OnButtonDown)
    MESSAGE_HANDLER(WM_NCRBUTTONDOWN, OnButtonDown)
    MESSAGE_HANDLER(WM_LBUTTONUP, OnLButtonUp)
    MESSAGE_HANDLER(WM_RBUTTONUP, OnButtonOther)
    MESSAGE_HANDLER(WM_NCLBUTTONUP, OnButtonOther)
    MESSAGE_HANDLER(WM_NCRBUTTONUP, OnButtonOther)
    MESSAGE_HANDLER(WM_LBUTTONDBLCLK, OnButtonOther)
    MESSAGE_HANDLER(WM_RBUTTONDBLCLK, OnButtonOther)
    MESSAGE_HANDLER(WM_MOVING, OnMoving)
  END_MSG_MAP()

  void SetText(const CString& title, const CString& text);
  void SetIcon(HICON icon);
  HWND Create();
  // Gets hlpText or hlpSettings; the close button destroys the window without calling it.
  // OnLButtonUp does not close the popup after the call, so an override that wants that must do
  // it.
  virtual void OnClick(HighLitePart part) {}

  int GetShowState() const { return m_state; }
  int GetOpacity() const { return m_percent; }
  HighLitePart HitTest(POINT client) const;
  const RECT& CloseButton() const { return m_close; }
  const RECT& SettingsButton() const { return m_settings; }
  RECT TitleBand() const;
  RECT Body() const;
  int Margin() const { return m_margin; }

 protected:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnNcCalcSize(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnNcPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnNcHitTest(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSetCursor(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnMouseMove(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnButtonDown(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnLButtonUp(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnButtonOther(UINT, WPARAM, LPARAM, BOOL&);

 private:
  // One timer id serves every phase; setting it again replaces the interval.
  static constexpr UINT_PTR kShowTimer = 1;
  static constexpr UINT_PTR kHoverTimer = 2;
  void SetOpacity(int percent);
  void SwitchShow(UINT period);
  void SwitchShowStable();
  void ResizeWindow();
  void Measure();
  // An icon takes 32 pixels and one margin, so a margin of 8 shifts the text by 40.
  int IconArea() const { return m_icon ? m_margin + 32 : 0; }
  void DrawClient(HDC dc, const RECT& client);

  CString m_title;
  CString m_text;
  HICON m_icon;
  int m_state = ssFadeIn;
  int m_percent = 0;
  // True while kHoverTimer runs, so mouse moves do not start it again.
  bool m_hoverTimer = false;
  HFONT m_light = nullptr, m_lightUnder = nullptr, m_heavy = nullptr, m_heavyUnder = nullptr;
  int m_textWidth = 0, m_titleHeight = 0, m_bodyHeight = 0, m_margin = 0;
  RECT m_settings{}, m_close{};
  HighLitePart m_hot = hlpNone;
};
