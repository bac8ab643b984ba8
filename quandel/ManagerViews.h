// The frame's client area: a container that shows one view at a time. The view of
// the themes (32795) is the one the frame opens at start: every theme of the
// database, one row each, read again when a refresh hint concerns themes or a
// deletion.
#pragma once

#include "kelmirshare/controls/lists/ThemesListView.h"
#include "platform/atl/AtlWin.h"

class MRefreshHint;

class CManagerViewContainer : public ATL::CWindowImpl<CManagerViewContainer> {
 public:
  DECLARE_WND_CLASS(u"QEL_ManagerViewContainer")

  static constexpr UINT kThemesView = 32795;

  // Opens the view (only the themes view exists); false for any other id.
  bool OpenView(UINT viewId);
  UINT GetCurrentViewId() const { return m_viewId; }
  HWND GetCurrentViewWnd() const { return m_themes.m_hWnd; }

  // A change the frame was told of: the themes view reads the themes again when the
  // hint is about a theme or deletes something.
  void Refresh(const MRefreshHint& hint);
  // Reads the current view's rows again.
  void Reload();

  BEGIN_MSG_MAP(CManagerViewContainer)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
  END_MSG_MAP()

 private:
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnNotify(UINT, WPARAM, LPARAM, BOOL&);
  void Layout();

  UINT m_viewId = 0;
  CThemesListViewBase m_themes;
};
