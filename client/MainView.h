// The frame's client window: on the left the navigation pane (the folder tree) above
// the context pane, on the right the view host above the preview pane. It opens
// pages (a view id with its values) in the host, keeps the back/forward history, and
// hands refresh hints and commands to its parts. The preview pane is MPreviewWnd
// (made when the view has a data manager), the context pane the tree of where the
// chosen article stands (CMainContextTree).
#pragma once

#include <memory>

#include "client/FolderTreeView.h"
#include "client/NavigationPane.h"
#include "client/views/MainContextTree.h"
#include "client/views/ClientFindDlg.h"
#include "client/ViewFactory.h"
#include "kelmirshare/controls/html/PreviewWnd.h"
#include "kelmirshare/controls/views/ViewContainer.h"
#include "platform/atl/AtlWin.h"
#include "platform/wtl/AtlSplit.h"

class CMainView : public ATL::CWindowImpl<CMainView> {
 public:
  DECLARE_WND_CLASS(u"KELMIR_MainView")
  static constexpr int kNavMinWidth = 250;
  static constexpr long kDefaultPreview = 150;
  // The command that shows or hides the lower area (context tree and preview), the
  // theme top page and the command that fits its windows to the page.
  static constexpr UINT kTogglePreview = 34095, kThemeTopView = 33000, kArrangeTopWindows = 34196;

  CMainView();
  ~CMainView() override;

  void SetManager(QelDataMan::MManagerEx* man);
  // Pages the navigation bar opens while Back and Forward switch its items are not
  // recorded.
  bool OpenPage(const MPageParms& parms) { return OpenPageImpl(parms, m_history); }
  bool OpenPageNoHistory(const MPageParms& parms) { return OpenPageImpl(parms, false); }
  bool OpenView(UINT viewId) { return OpenPage(MPageParms(viewId)); }
  bool CanGoBack() const { return m_stack.CanGoBack(); }
  bool CanGoForward() const { return m_stack.CanGoForward(); }
  void GoBack();
  void GoForward();
  size_t HistorySize() const { return m_stack.GetCount(); }
  // Empties the history, reads the theme's folders again and opens the top page
  // when asked.
  void Reset(bool openTopPage);
  void CloseCurrentView();
  // The caption becomes the current view's title (empty without a view).
  void UpdateCaption();
  // Messages 2373 and 2374, handled by the navigation bar.
  LRESULT OnNavigationMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  void Refresh(MRefreshHint* hint);
  // The folder selection of message 2345.
  void ShowFolder(long folderId, long selectArticle);
  // The find dialog in place of the folder tree, on its first page (within the folder
  // when one is given), with the keyboard in it; and the folder tree back again.
  void ShowFindPage(long folderId);
  void ShowFolderTree();
  bool IsFindPageShown() const;
  CClientFindDlg* GetFindDlg() const { return m_nav ? m_nav->GetFindDlg() : nullptr; }
  // The navigation bar (null before the window is made).
  CNavigationPane* GetNavigation() const { return m_nav.get(); }
  // Positive: both panes on the right, the lower one that high; otherwise the
  // view host alone.
  void ShowPreview(long value);
  bool IsPreviewShown() const;
  // Shows or hides the lower area at the height it had; the current view keeps it.
  void TogglePreview();
  // The lower area's height for the current view: positive while shown, negative
  // while hidden.
  long PreviewHeight() const;
  // Offers a command to the part that has the focus, then to the current view; the
  // handler's answer goes to answer when given.
  bool OnCommand(WPARAM wParam, LPARAM lParam, LRESULT* answer = nullptr);
  // The preview pane and the context pane show the article (0 or -1: none).
  void ShowArticle(long articleId);

  IViewContainerItem* GetCurrentViewPage() const { return m_host.GetView(); }
  // Whether the keyboard is in the current view's window.
  bool IsFocusInCurrentView() const;
  CFolderTreeView& GetFolderTree() { return m_tree; }
  CViewHost& GetViewHost() { return m_host; }
  // The context pane's tree; null without a data manager.
  CMainContextTree* GetContextTree() const { return m_contextTree.get(); }
  // The preview pane; null without a data manager.
  MPreviewWnd* GetPreview() const { return m_previewPane.get(); }
  int GetNavigationWidth() const { return m_outer.m_xySplitterPos; }
  // Whether the message is for the preview pane and the pane translated it.
  BOOL PreTranslatePreview(MSG* msg);
  // F6 and Tab (with Shift, backwards) move the keyboard round the panes: the navigation
  // pane's page, the current view, the preview (while shown). Tab stays with a control
  // that takes it and with a page of controls; true when the key moved the keyboard.
  BOOL PreTranslatePaneKeys(MSG* msg);
  // The keyboard to the next (or the previous) pane after the one that holds it; false
  // when there is no pane to go to.
  bool FocusNextPane(bool back);

  BEGIN_MSG_MAP(CMainView)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    MESSAGE_HANDLER(WM_SETFOCUS, OnSetFocus)
    REFLECT_NOTIFICATIONS()
  END_MSG_MAP()

 private:
  bool OpenPageImpl(const MPageParms& parms, bool history);
  void ShowHistoryPage(const MPageParms& parms);
  void StorePreviewHeight();
  void CheckPreviewCommand();
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSetFocus(UINT, WPARAM, LPARAM, BOOL&);

  QelDataMan::MManagerEx* m_man = nullptr;
  WTL::CSplitterWindowT<true> m_outer;
  WTL::CSplitterWindowT<false> m_left;
  WTL::CSplitterWindowT<false> m_right;
  CFolderTreeView m_tree;
  CViewHost m_host;
  HWND m_context = nullptr;
  HWND m_preview = nullptr;
  std::unique_ptr<MPreviewWnd> m_previewPane;
  std::unique_ptr<CNavigationPane> m_nav;
  bool m_history = true;
  std::unique_ptr<CMainContextTree> m_contextTree;
  MPageStack m_stack;
  long m_pendingSelect = -1;
  bool m_sized = false;
};

// What every client view calls when its selection changes: the main view of the
// process's frame shows that article (0 or -1: none) in its preview pane.
void ShowArticleContext(long articleId);
