// A hover tip for any list view: after the pointer rests on a cell (row and column)
// for the tooltip's initial delay, a balloon shows beside the pointer with the text
// the owner answers to TTN_GETDISPINFOW (tool id = the list view) for the cell
// GetCurItem / GetCurSubItem. The owner chains its message map to this object so
// that the show timer (438, set on the owner) reaches it.
#pragma once

#include "platform/atl/AtlWin.h"
#include "platform/wtl/CtrlWrappers.h"

class CListViewTrackTip : public ATL::CMessageMap {
 public:
  static constexpr UINT_PTR kShowTimer = 438;

  CListViewTrackTip();
  // Copies the fields; the copy watches no list view (a list view is subclassed by
  // one object at a time).
  CListViewTrackTip(const CListViewTrackTip& other);
  CListViewTrackTip& operator=(const CListViewTrackTip&) = delete;
  virtual ~CListViewTrackTip();

  void Attach(HWND owner, HWND listView);
  int GetCurItem() const { return m_item; }
  int GetCurSubItem() const { return m_subItem; }
  WTL::CToolTipCtrl& GetCtrlTip() { return m_tip; }

  BEGIN_MSG_MAP(CListViewTrackTip)
    MESSAGE_HANDLER(WM_TIMER, OnTimer)
  ALT_MSG_MAP(1)
    MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
    MESSAGE_HANDLER(WM_MOUSELEAVE, OnMouseLeave)
  END_MSG_MAP()

 protected:
  LRESULT OnTimer(UINT, WPARAM id, LPARAM, BOOL& handled);
  LRESULT OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL& handled);
  LRESULT OnMouseLeave(UINT, WPARAM, LPARAM, BOOL& handled);

 private:
  void KillShowTimer();
  void ShowTip(bool show);

  HWND m_owner = nullptr;
  ATL::CContainedWindow m_list;
  WTL::CToolTipCtrl m_tip;
  TTTOOLINFOW m_tool{};
  UINT_PTR m_timerId = kShowTimer;
  UINT_PTR m_timer = 0;
  int m_delay = 0;
  int m_item = -1;
  int m_subItem = -1;
  bool m_tracking = false;
};
