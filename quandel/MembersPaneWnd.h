// The pane window around the members pane: a caption line (item 1 of string list
// 34235) above the pane's dialog, which gets the rest of the window. Messages 1530 and
// 1531 and commands are passed on to the dialog. The dialog reads members through the
// process's data manager at the moment it needs them.
#pragma once

#include <memory>

#include "platform/atl/AtlWin.h"
#include "platform/gdi/Gdi.h"

class CMembersPane;

class CMembersPaneWnd : public ATL::CWindowImpl<CMembersPaneWnd> {
 public:
  DECLARE_WND_CLASS_EX(u"QEL_MembersPaneWnd", 0, COLOR_WINDOW)
  static constexpr int kCaptionHeight = 20;

  CMembersPaneWnd();
  ~CMembersPaneWnd() override;

  CMembersPane* Pane() const { return m_pane.get(); }
  HWND GetDialog() const;

  BEGIN_MSG_MAP(CMembersPaneWnd)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    MESSAGE_HANDLER(WM_PAINT, OnPaint)
    MESSAGE_HANDLER(WM_SETFOCUS, OnSetFocus)
    MESSAGE_HANDLER(1530, OnPass)
    MESSAGE_HANDLER(1531, OnPass)
    MESSAGE_HANDLER(WM_COMMAND, OnPass)
  END_MSG_MAP()

 private:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSetFocus(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnPass(UINT, WPARAM, LPARAM, BOOL&);

  std::unique_ptr<CMembersPane> m_pane;
};
