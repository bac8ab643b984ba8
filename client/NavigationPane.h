// The navigation pane on the left of the main view: the shared library's navigation
// bar with the client's pages: the folder tree (1), the category tree (2, shown while
// the theme has categories), today (3), the find dialog (4), the calendar (5), the
// list of all views (6, hidden at first) and the mind map (8). The active page and the
// bar's state are kept in "Initial"/"BarSettings".
#pragma once

#include <memory>

#include "client/CategoryTreeView.h"
#include "client/views/ClientFindDlg.h"
#include "kelmirshare/controls/outlbar/OutlBar2.h"
#include "kelmirshare/controls/outlbar/OutlBarPages.h"

class CFolderTreeView;
class MRefreshHint;

// The list of every view: item-type views, then special views, in two groups; a click
// shows the view, a drag carries it ("KelmirViewsClipFrmt").
class CNavViewsList : public ATL::CWindowImpl<CNavViewsList, ATL::CWindow>, public OutlBar2::IOutlBar2Wnd {
 public:
  DECLARE_WND_SUPERCLASS(u"KELMIR_NavViewsList", u"SysListView32")
  enum : int { kSpecialGroup = 1, kItemTypeGroup = 2 };

  HWND Create(HWND parent) override;
  BOOL PreTranslateMessage(MSG*) override { return FALSE; }
  CString Serialize() override { return CString(); }
  void LoadSerialize(const CString&) override {}
  BOOL IsWindow() override { return ::IsWindow(m_hWnd); }
  BOOL DestroyWindow() override { return ::DestroyWindow(m_hWnd); }
  BOOL IProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD mapId) override {
    return ProcessWindowMessage(hwnd, msg, wParam, lParam, result, mapId);
  }
  // The view command of a row.
  UINT CommandOf(int row) const;
  // Shows the row's view (WM_COMMAND to the main window) and clears the row's marks.
  void Activate(int row);

  BEGIN_MSG_MAP(CNavViewsList)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    MESSAGE_HANDLER(OCM__BASE + WM_NOTIFY, OnNotify)
  END_MSG_MAP()

 private:
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnNotify(UINT, WPARAM, LPARAM, BOOL&);
};

class CNavigationPane : public OutlBar2::COutlBar2 {
 public:
  DECLARE_WND_CLASS_EX(u"KELMIR_NavigationPane", CS_HREDRAW | CS_VREDRAW, -1)
  enum : long { kFolders = 1, kCategories = 2, kToday = 3, kFind = 4, kCalendar = 5, kViews = 6, kMindMap = 8 };

  CNavigationPane(QelDataMan::MManagerEx* man, CFolderTreeView& tree);
  ~CNavigationPane() override;

  // The bar as a child of the parent with its pages and its stored state.
  HWND CreatePane(HWND parent);
  void InitItems() override;

  long GetActiveID() const;
  CCategoryTreeView& GetCategoryTree() { return m_categories; }
  CClientFindDlg* GetFindDlg() const { return m_find.get(); }
  // The page of items 3, 5, 6 and 8 while it is active.
  OutlBar2::IOutlBar2Wnd* GetPage() const { return m_page.get(); }
  // The find page, within the folder when one is given, with the keyboard in it.
  void ShowFindPage(long folderId);
  // The folder page when another one is active.
  void ShowFolderPage();
  // The bar's answer when the main view shows a view: true when it followed it.
  bool OnViewShown(UINT viewId);
  // The theme's folders, categories and searches read anew.
  void OnThemeChanged();
  // Item 2 shows exactly while the theme has categories of type 0.
  void UpdateCategoryItem();
  void Refresh(MRefreshHint* hint);
  // Messages 2373 (search in the folder of wParam) and 2374 (the category item).
  LRESULT OnNavigationMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  // A command for the part that holds the focus; false when none took it.
  bool RouteCommand(WPARAM wParam, LPARAM lParam, LRESULT& result);

  BEGIN_MSG_MAP(CNavigationPane)
    MESSAGE_HANDLER(WM_OUTLBAR_GETCONTENT, OnGetContent)
    MESSAGE_HANDLER(WM_OUTLBAR_STORESTATE, OnStoreState)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    CHAIN_MSG_MAP(OutlBar2::COutlBar2)
    REFLECT_NOTIFICATIONS()
  END_MSG_MAP()

 private:
  LRESULT OnGetContent(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnStoreState(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCommand(UINT, WPARAM, LPARAM, BOOL&);
  HWND FindPage();
  void DropPage();

  QelDataMan::MManagerEx* m_man;
  CFolderTreeView& m_tree;
  CCategoryTreeView m_categories;
  std::unique_ptr<CClientFindDlg> m_find;
  std::unique_ptr<OutlBar2::IOutlBar2Wnd> m_page;
  HICON m_findIcon = nullptr;
};
