// The frame's client area, arranged by five splitters: the navigation bar on the
// left (S1); to its right the upper area (S2 top) with the view host and the right
// column (S3), the right column holding the members pane over the pending events
// (S5); and the lower area (S2 bottom) with the context tree beside the preview (S4).
// The navigation bar's page opens the first view; the themes list (32795) when it
// opened none. A page without "ShowPreview" hides the lower area.
//
// The sizes are kept in "Initial": "QuandelSplitter2" (the bar's width, at least 250),
// "QuandelRightSplitter" (the right column's width, at least 180, its sign telling
// whether the members pane is shown), "QuandelInstSplitter" (the members pane's
// height, at least 300), "QuandelPreviewSplitter" (the lower area's height, at least
// 150) and "QuandelContextSplitter" (the context tree's width, at least 200). The
// right column shows while the members pane is shown or events wait for an answer.
//
// Commands the frame does not handle itself go to the members pane and the events
// pane while the focus is inside them, then to the current view; an article selected
// in a list (1537) shows in the context tree and the preview.
#pragma once

#include <memory>

#include "platform/atl/AtlWin.h"
#include "platform/wtl/AtlSplit.h"
#include "quandel/ManagerPanes.h"
#include "quandel/QuandelBar.h"
#include "quandel/ThemesWnd.h"

class MRefreshHint;
class CMembersPaneWnd;
class CQuandelBar;

class CManagerViewContainer : public ATL::CWindowImpl<CManagerViewContainer> {
 public:
  DECLARE_WND_CLASS(u"Qel_QuandelMainView")

  static constexpr UINT kThemesView = CThemesWnd::kViewId;
  static constexpr int kMinRightWidth = 180;
  static constexpr int kMinBarWidth = 250;
  static constexpr int kMinMembersHeight = 300;
  static constexpr int kMinLowerHeight = 150;
  static constexpr int kMinContextWidth = 200;
  static constexpr int kMinRightPane = 200;  // the members pane and the events pane
  static constexpr UINT kMsgArticleSelected = 1537;  // wParam item, lParam source (1: the context tree)
  static constexpr UINT kMsgPreviewArticle = 1538;   // wParam item
  static constexpr UINT kMsgLoadSavedQuery = 1539;      // wParam the saved query document
  static constexpr UINT kMsgLoadSavedQueryFile = 1540;  // wParam the path's text (in-process)
  static constexpr UINT kMsgTreeThemeChanged = 1542;    // the theme tree's theme changed

  CManagerViewContainer();
  ~CManagerViewContainer() override;

  // Opens the view of the page in the view host; false when it shows no new view: an
  // unknown id, or the same page again (which changes nothing). Another page of the
  // shown view id opens in the same view; another view id replaces the view.
  bool OpenView(const MPageParms& page);
  bool OpenView(UINT viewId) { return OpenView(MPageParms(viewId)); }
  UINT GetCurrentViewId() const { return m_host.CurrentViewId(); }
  HWND GetCurrentViewWnd() const { return m_host.CurrentWnd(); }
  // Gives the current view the keyboard when it is nowhere a person can type.
  void TakeKeyboardIfAdrift() { m_host.TakeKeyboardIfAdrift(); }
  IViewContainerItem* CurrentView() const { return m_host.Current(); }
  // The current view when it is a themes list (32795, 33910).
  CThemesWnd* GetThemesWnd() const { return dynamic_cast<CThemesWnd*>(m_host.Current()); }
  CQuandelBar* GetBar() const { return m_bar.get(); }
  // What the bar asks of the frame, given to it before its first page opens (a page
  // chosen at the last exit opens as the container is made: the calendar page binds
  // its month to the calendar view then).
  void SetBarHooks(CQuandelBar::Hooks hooks) { m_barHooks = std::move(hooks); }
  CPaneViewHost& Host() { return m_host; }
  CContextTreePane* ContextPane() const { return m_context.get(); }
  CPreviewPane* PreviewPane() const { return m_preview.get(); }
  CEventsPane* EventsPane() const { return m_events.get(); }
  // A changed or deleted item of another process (action 3 or 4).
  void RefreshItem(MRefreshHint::Action action, long theme, long item);

  // A change the frame was told of, passed to the current view and the events.
  void Refresh(MRefreshHint& hint);
  // Reads the current view's rows again.
  void Reload();
  // Offers a command to the members pane and the events pane (while the focus is in
  // them), then to the current view; true when one took it.
  bool OnViewCommand(WPARAM wParam, LPARAM lParam);
  // The current view's keys (a message meant for it or its children), then the
  // navigation bar's page and the members pane's dialog keys.
  BOOL PreTranslateMessage(MSG* msg);

  bool MembersPaneShown() const { return m_membersShown; }
  void ToggleMembersPane();
  // The members pane shows its controls for the current presence option again.
  void ReloadMembersMode();
  HWND GetMembersPaneWnd() const;
  HWND GetMembersDialog() const;
  // The splitter of the view host and the right column (S3).
  WTL::CSplitterWindowT<true>& Splitter() { return m_viewSplit; }
  // The upper and lower areas (S2), the context tree and the preview (S4).
  WTL::CSplitterWindowT<false>& LowerSplitter() { return m_lowerSplit; }
  WTL::CSplitterWindowT<true>& ContextSplitter() { return m_contextSplit; }

  BEGIN_MSG_MAP(CManagerViewContainer)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    MESSAGE_HANDLER(WM_SETFOCUS, OnSetFocus)
    MESSAGE_HANDLER(WM_PAINT, OnPaint)
    MESSAGE_HANDLER(1530, OnPresence)
    MESSAGE_HANDLER(1531, OnPresence)
    MESSAGE_HANDLER(kMsgArticleSelected, OnArticleSelected)
    MESSAGE_HANDLER(kMsgPreviewArticle, OnArticleSelected)
    MESSAGE_HANDLER(kMsgLoadSavedQuery, OnLoadSavedQuery)
    MESSAGE_HANDLER(kMsgLoadSavedQueryFile, OnLoadSavedQuery)
    MESSAGE_HANDLER(kMsgTreeThemeChanged, OnTreeThemeChanged)
    REFLECT_NOTIFICATIONS()
  END_MSG_MAP()

 private:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSetFocus(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnPresence(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnArticleSelected(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnLoadSavedQuery(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnTreeThemeChanged(UINT, WPARAM, LPARAM, BOOL&);
  void ApplyPaneModes();
  // The lower area shows for a page that asks for the preview.
  void ShowLowerArea(bool show);
  void PlaceContextSplitter();
  bool HasEvents() const;

  WTL::CSplitterWindowT<true> m_navSplit;       // S1: the navigation bar | the rest
  WTL::CSplitterWindowT<false> m_lowerSplit;    // S2: upper area / context and preview
  WTL::CSplitterWindowT<true> m_viewSplit;      // S3: the view host | the right column
  WTL::CSplitterWindowT<true> m_contextSplit;   // S4: the context tree | the preview
  WTL::CSplitterWindowT<false> m_rightSplit;    // S5: members / events
  CPaneViewHost m_host;
  std::unique_ptr<CQuandelBar> m_bar;
  CQuandelBar::Hooks m_barHooks;
  std::unique_ptr<CMembersPaneWnd> m_members;
  std::unique_ptr<CEventsPane> m_events;
  std::unique_ptr<CContextTreePane> m_context;
  std::unique_ptr<CPreviewPane> m_preview;
  bool m_membersShown = false;
  bool m_lowerShown = true;
};
