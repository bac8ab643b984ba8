// The manager's navigation bar: big buttons for the themes, the calendar, the tasks,
// the messages and today, each with its page below the buttons. A page's type buttons (or the
// today page's switches) open the matching view in the frame's view pane (2372 to the
// main window with the page's query). Which items are big, small or hidden, the active
// item and each page's choice are kept in "Initial"/"QuandelBarSettings".
//
// The calendar item's page binds its month calendar to the calendar view it opens and
// steers it (the kind of events, day, work week, week or month). The find item's page
// searches and keeps saved queries (BarFindDlg.h).
#pragma once

#include <functional>
#include <memory>

#include "kelmirshare/controls/outlbar/OutlBar2.h"
#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/controls/outlbar/OutlBarPages.h"

class CBarFindDlg;
class CThemeTreeCtrl;

class CQuandelBar : public OutlBar2::COutlBar2 {
 public:
  enum : long { kThemesItem = 1, kCalendarItem = 2, kTasksItem = 3, kMessagesItem = 4, kFindItem = 6, kTodayItem = 7 };
  enum : UINT { kPageThemes = 402, kPageTasks = 403, kPageMessages = 1104 };

  CQuandelBar();
  ~CQuandelBar() override;

  // Creates the bar in the parent and restores its stored state, with the active
  // item's page.
  HWND CreateBar(HWND parent);
  void InitItems() override;
  // The messages page with the unread messages (the tray's double click).
  void ShowUnreadMessages();
  // The find page (shown first when another page shows) with the query of a saved
  // query document (1539) or of a saved query file (1540); false when the file
  // cannot be read.
  void LoadSavedQuery(long articleId);
  bool LoadSavedQueryFile(const CString& path);
  CBarFindDlg* FindPage() const;
  // The theme tree of the themes page (null while another page shows).
  CThemeTreeCtrl* ThemeTree() const;
  void RefreshTree(MRefreshHint::Action action, long theme, long id);
  void RefreshTree(const MRefreshHint* hint);
  // The tree theme changed (1542): the themes page reads it again.
  void TreeThemeChanged();
  static constexpr UINT kMsgTreeThemeChanged = 1542;
  // The query of a page's type, as the view opens it: the view id and its "FindXML".
  static MPageParms PageOf(long item, UINT type);
  OutlBar2::IOutlBar2Wnd* Page() const { return m_page.get(); }
  // The id of the item whose page shows (0: none).
  long ActiveItemId();
  // What the bar asks of its host: the calendar view shown now (null: none), and that
  // the active page or the calendar's kind changed.
  struct Hooks {
    std::function<CCalendarSimpleWnd*()> calendarView;
    std::function<void()> navigationChanged;
  };
  void SetHooks(Hooks hooks) { m_hooks = std::move(hooks); }
  const Hooks& GetHooks() const { return m_hooks; }
  // Offers a command to the active page; true when it took it.
  bool OnPageCommand(WPARAM wParam, LPARAM lParam);

  BEGIN_MSG_MAP(CQuandelBar)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    MESSAGE_HANDLER(WM_OUTLBAR_GETCONTENT, OnGetContent)
    MESSAGE_HANDLER(WM_OUTLBAR_STORESTATE, OnStoreState)
    CHAIN_MSG_MAP(COutlBar2)
  END_MSG_MAP()

 private:
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnGetContent(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnStoreState(UINT, WPARAM, LPARAM, BOOL&);
  void DropPage();

  std::unique_ptr<OutlBar2::IOutlBar2Wnd> m_page;
  Hooks m_hooks;
  HIMAGELIST m_images = nullptr;  // the list-view images and the find item's tools image
  int m_findImage = 0;
};
