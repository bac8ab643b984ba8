// The logo of the main frame's rebar: an animation control showing animation 131 of
// the resource library. It plays while a page opens (the busy frames over and over,
// then the closing frames once) and a click opens the product's web site in the
// desktop's browser. The cursor over it is the hand of a link.
#pragma once

#include "platform/atl/AtlWin.h"
#include "platform/text/CString.h"
#include "platform/win/controls/MoreCtrls.h"

class CLogoLink : public ATL::CWindowImpl<CLogoLink, ATL::CWindow> {
 public:
  DECLARE_WND_SUPERCLASS(u"KELMIR_LogoLink", ANIMATE_CLASSW)
  enum : UINT { kAnimation = 131 };
  // Frames of the animation: the busy ones, played over and over while a page opens,
  // and the closing ones, played once when it is done.
  static constexpr UINT kBusyFrom = 11, kBusyTo = 59, kClosingFrom = 35, kClosingTo = 59;
  // The smallest size of its band.
  static constexpr UINT kMinWidth = 38, kMinHeight = 24;

  // The window with animation 131 of the resource library opened in it; the address
  // a click opens (none: clicks do nothing).
  HWND Create(HWND parent, HINSTANCE resources, const CString& address);
  const CString& GetTarget() const { return m_target; }
  void PlayBusy();
  void PlayClosing();

  BEGIN_MSG_MAP(CLogoLink)
    MESSAGE_HANDLER(WM_NCHITTEST, OnNcHitTest)
    MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
    MESSAGE_HANDLER(WM_LBUTTONDOWN, OnLButtonDown)
  END_MSG_MAP()

 private:
  LRESULT OnNcHitTest(UINT, WPARAM, LPARAM, BOOL&) { return HTCLIENT; }
  LRESULT OnMouseMove(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnLButtonDown(UINT, WPARAM, LPARAM, BOOL&);

  CString m_target;
};
