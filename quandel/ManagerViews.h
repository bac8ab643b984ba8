// The frame's client area: the current view on the left and, beside it in a splitter,
// the members pane in its pane window on the right. The themes list (32795) is the view
// the frame opens at start. Notifications of the view's controls are reflected back
// to them; commands the frame does not handle itself go to the members pane while the
// focus is inside it, else to the current view.
//
// The right column's width is kept as "Initial"/"QuandelRightSplitter", its sign telling
// whether the members pane is shown (positive) or hidden (negative); 34235 and 34219
// show or hide it. The stored width is the pane's own width, so it comes back the same
// at the next start.
#pragma once

#include <memory>

#include "platform/atl/AtlWin.h"
#include "platform/wtl/AtlSplit.h"
#include "quandel/ThemesWnd.h"

class MRefreshHint;
class CMembersPaneWnd;

class CManagerViewContainer : public ATL::CWindowImpl<CManagerViewContainer> {
 public:
  DECLARE_WND_CLASS(u"QEL_ManagerViewContainer")

  static constexpr UINT kThemesView = CThemesWnd::kViewId;
  static constexpr int kMinRightWidth = 180;

  CManagerViewContainer();
  ~CManagerViewContainer() override;

  // Opens the view of the page: the themes list (32795) or the theme-shortcut list
  // (33910, "FldId"); false for any other id. Another view id replaces the view.
  bool OpenView(const MPageParms& page);
  bool OpenView(UINT viewId) { return OpenView(MPageParms(viewId)); }
  UINT GetCurrentViewId() const { return m_viewId; }
  HWND GetCurrentViewWnd() const { return m_themes ? m_themes->m_hWnd : nullptr; }
  CThemesWnd* GetThemesWnd() const { return m_themes.get(); }

  // A change the frame was told of, passed to the current view.
  void Refresh(MRefreshHint& hint);
  // Reads the current view's rows again.
  void Reload();
  // Offers a command to the members pane (while the focus is in it), then to the
  // current view; true when one took it.
  bool OnViewCommand(WPARAM wParam, LPARAM lParam);
  // The current view's keys (a message meant for it or its children), then the
  // members pane's dialog keys.
  BOOL PreTranslateMessage(MSG* msg);

  bool MembersPaneShown() const { return m_membersShown; }
  void ToggleMembersPane();
  // The members pane shows its controls for the current presence option again.
  void ReloadMembersMode();
  HWND GetMembersPaneWnd() const;
  HWND GetMembersDialog() const;
  WTL::CSplitterWindowT<true>& Splitter() { return m_split; }

  BEGIN_MSG_MAP(CManagerViewContainer)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    MESSAGE_HANDLER(1530, OnPresence)
    MESSAGE_HANDLER(1531, OnPresence)
    REFLECT_NOTIFICATIONS()
  END_MSG_MAP()

 private:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnPresence(UINT, WPARAM, LPARAM, BOOL&);
  void ApplyPaneModes();

  UINT m_viewId = 0;
  WTL::CSplitterWindowT<true> m_split;
  std::unique_ptr<CThemesWnd> m_themes;
  std::unique_ptr<CMembersPaneWnd> m_members;
  bool m_membersShown = false;
};
