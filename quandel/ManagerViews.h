// The frame's client area: a container that shows one view at a time. The themes
// list (32795) is the view the frame opens at start. Notifications of the view's
// controls are reflected back to them; commands the frame does not handle itself go
// to the current view.
#pragma once

#include <memory>

#include "platform/atl/AtlWin.h"
#include "quandel/ThemesWnd.h"

class MRefreshHint;

class CManagerViewContainer : public ATL::CWindowImpl<CManagerViewContainer> {
 public:
  DECLARE_WND_CLASS(u"QEL_ManagerViewContainer")

  static constexpr UINT kThemesView = CThemesWnd::kViewId;

  CManagerViewContainer();
  ~CManagerViewContainer() override;

  // Opens the view (only the themes list exists); false for any other id.
  bool OpenView(UINT viewId);
  UINT GetCurrentViewId() const { return m_viewId; }
  HWND GetCurrentViewWnd() const { return m_themes ? m_themes->m_hWnd : nullptr; }
  CThemesWnd* GetThemesWnd() const { return m_themes.get(); }

  // A change the frame was told of, passed to the current view.
  void Refresh(MRefreshHint& hint);
  // Reads the current view's rows again.
  void Reload();
  // Offers a command to the current view; true when it took it.
  bool OnViewCommand(WPARAM wParam, LPARAM lParam);
  // The current view's keys (a message meant for it or its children).
  BOOL PreTranslateMessage(MSG* msg);

  BEGIN_MSG_MAP(CManagerViewContainer)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    REFLECT_NOTIFICATIONS()
  END_MSG_MAP()

 private:
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
  void Layout();

  UINT m_viewId = 0;
  std::unique_ptr<CThemesWnd> m_themes;
};
