// The frame's client area: the navigation bar on the left, the current view in the
// middle and, beside it in a splitter, the members pane in its pane window on the
// right. The navigation bar's page opens the first view; the themes list (32795) when
// it opened none. Notifications of the view's controls are reflected back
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
class CQuandelBar;

class CManagerViewContainer : public ATL::CWindowImpl<CManagerViewContainer> {
 public:
  DECLARE_WND_CLASS(u"QEL_ManagerViewContainer")

  static constexpr UINT kThemesView = CThemesWnd::kViewId;
  static constexpr int kMinRightWidth = 180;
  static constexpr int kMinBarWidth = 250;

  CManagerViewContainer();
  ~CManagerViewContainer() override;

  // Opens the view of the page (CreateViewById); false when it shows no new view:
  // an unknown id, or the same page again (which changes nothing). Another page of the
  // shown view id opens in the same view; another view id replaces the view.
  bool OpenView(const MPageParms& page);
  bool OpenView(UINT viewId) { return OpenView(MPageParms(viewId)); }
  UINT GetCurrentViewId() const { return m_viewId; }
  HWND GetCurrentViewWnd() const { return m_current ? m_current->m_hWnd : nullptr; }
  IViewContainerItem* CurrentView() const { return m_current.get(); }
  // The current view when it is a themes list (32795, 33910).
  CThemesWnd* GetThemesWnd() const { return dynamic_cast<CThemesWnd*>(m_current.get()); }
  // The view of an id: the themes list (32795), the theme shortcuts (33910, "FldId"),
  // the tasks (33900), the messages (33901), a query's result (33906), the saved query
  // files (33907), today (33908); null for any other id.
  std::unique_ptr<MBaseListWnd> CreateViewById(UINT viewId) const;
  CQuandelBar* GetBar() const { return m_bar.get(); }
  // A changed or deleted item of another process (action 3 or 4).
  void RefreshItem(MRefreshHint::Action action, long theme, long item);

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
  WTL::CSplitterWindowT<true> m_navSplit;  // the navigation bar | the rest
  WTL::CSplitterWindowT<true> m_split;     // the view | the members pane
  std::unique_ptr<CQuandelBar> m_bar;
  std::unique_ptr<MBaseListWnd> m_current;
  std::unique_ptr<CMembersPaneWnd> m_members;
  bool m_membersShown = false;
};
