// The panes of the manager's client area beside the views: a pane header that frames
// one child pane under the navigation bar's header look, the context tree and the
// preview of the selected article, the pending events, the view host that shows one
// view at a time, and the calendar view.
#pragma once

#include <memory>

#include "kelmirshare/controls/calendar/CalendarWnd.h"
#include "kelmirshare/controls/outlbar/OutlBar2.h"
#include "kelmirshare/controls/trees/ContextTree.h"
#include "kelmirshare/controls/views/ViewContainer.h"
#include "platform/atl/AtlWin.h"
#include "platform/text/CString.h"

class MPreviewWnd;
class MRefreshHint;
namespace QelDataMan {
class MManagerEx;
class MArticleEx;
}  // namespace QelDataMan

// A frame around one child pane: the header with the title on top, the child below
// it inset by 10 pixels, a line around it with a folded upper-left corner and a small
// triangle in the lower-right corner.
class CPaneHeader : public ATL::CWindowImpl<CPaneHeader> {
 public:
  DECLARE_WND_CLASS_EX(u"QEL_PaneHeader", 0, COLOR_WINDOW)
  static constexpr int kInset = 10;

  explicit CPaneHeader(const CString& title);
  ~CPaneHeader() override;

  HWND Child() const { return m_child; }
  const CString& Title() const { return m_title; }
  // The child's place in a client area of this size.
  RECT ChildRect(const RECT& client) const;

  BEGIN_MSG_MAP(CPaneHeader)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_SETFOCUS, OnSetFocus)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    MESSAGE_HANDLER(WM_PAINT, OnPaint)
    REFLECT_NOTIFICATIONS()
  END_MSG_MAP()

 protected:
  // Makes the child pane inside this window; its handle.
  virtual HWND CreateChild() = 0;

 private:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSetFocus(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);

  CString m_title;
  std::unique_ptr<OutlBar2::COutlBar2Draw> m_draw;
  HWND m_child = nullptr;
};

// The context tree of the selected article: opening an item shows it in its client
// (2352 to the frame), selecting one shows it in the preview (1537 with source 1).
class CContextTreePane : public CPaneHeader {
 public:
  static constexpr int kStrTitle = 34226;  // element 1
  static constexpr UINT kMsgSelected = 1537;
  static constexpr WPARAM kFromContextTree = 1;

  explicit CContextTreePane(QelDataMan::MManagerEx& man);
  ~CContextTreePane() override;
  MTreeContextImpl& Tree();

 protected:
  HWND CreateChild() override;

 private:
  class CTree;
  std::unique_ptr<CTree> m_tree;
};

// The preview of the selected article.
class CPreviewPane : public CPaneHeader {
 public:
  static constexpr int kStrTitle = 34095;  // element 1

  explicit CPreviewPane(QelDataMan::MManagerEx& man);
  ~CPreviewPane() override;
  MPreviewWnd& Preview() { return *m_preview; }

 protected:
  HWND CreateChild() override;

 private:
  class CPreview;
  std::unique_ptr<MPreviewWnd> m_preview;
};

// The events still waiting for an answer: group 1 those the user made that someone
// has not answered, group 2 those the user has not answered. A double click shows
// the event in its client.
class CPendingEventsPane : public ATL::CWindowImpl<CPendingEventsPane, ATL::CWindow> {
 public:
  DECLARE_WND_SUPERCLASS(nullptr, WC_LISTVIEWW)
  static constexpr int kStrGroups = 2264;
  enum : int { kMineGroup = 1, kToAnswerGroup = 2 };

  explicit CPendingEventsPane(QelDataMan::MManagerEx& man) : m_man(man) {}

  // The two queries (1: made by the user, 2: waiting for the user's answer).
  static CString Query(int group);
  void Fill();
  void Refresh(MRefreshHint::Action action, long theme, long id);
  void Refresh(const MRefreshHint* hint);
  int Count() const;
  // The group of the event's row (0: not listed).
  int GroupOf(long id) const;
  // Sets the list's look after the window exists.
  void Init();

  BEGIN_MSG_MAP(CPendingEventsPane)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    REFLECTED_NOTIFY_CODE_HANDLER(LVN_GETINFOTIPW, OnInfoTip)
    REFLECTED_NOTIFY_CODE_HANDLER(NM_DBLCLK, OnDoubleClick)
  END_MSG_MAP()

 private:
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnInfoTip(int, LPNMHDR, BOOL&);
  LRESULT OnDoubleClick(int, LPNMHDR, BOOL&);
  int FindRow(long id) const;
  void Insert(const QelDataMan::MArticleEx& article, int group);

  QelDataMan::MManagerEx& m_man;
};

class CEventsPane : public CPaneHeader {
 public:
  static constexpr int kStrTitle = 2265;
  explicit CEventsPane(QelDataMan::MManagerEx& man);
  CPendingEventsPane& List() { return m_list; }

 protected:
  HWND CreateChild() override;

 private:
  CPendingEventsPane m_list;
};

// The calendar view (33904): the shared calendar window over the process's data
// manager; 1126 from its lists opens the item in its client.
class CManagerCalendarView : public CCalendarSimpleWnd, public IViewContainerItemImpl<CManagerCalendarView> {
 public:
  static constexpr UINT kViewId = 33904;
  static constexpr UINT kMsgOpenItem = 1126;

  CManagerCalendarView();
  QelDataMan::MManagerEx& GetDataManager() override;
  void Refresh(MRefreshHint::Action action, long theme, long id) override;
  void Refresh(MRefreshHint* hint) override;

  BEGIN_MSG_MAP(CManagerCalendarView)
    MESSAGE_HANDLER(kMsgOpenItem, OnOpenItem)
    CHAIN_MSG_MAP(CCalendarSimpleWnd)
  END_MSG_MAP()

 private:
  LRESULT OnOpenItem(UINT, WPARAM, LPARAM, BOOL&);
};

// The host of the current view: at most one, made by view id.
class CPaneViewHost : public ATL::CWindowImpl<CPaneViewHost> {
 public:
  DECLARE_WND_CLASS_EX(u"QEL_PaneViewHost", 0, COLOR_WINDOW)

  CPaneViewHost();
  ~CPaneViewHost() override;

  // Shows the page: the same page again changes nothing; another page of the shown
  // view id opens in the same view; another id makes a new view. True only when a
  // new view shows.
  bool Open(const MPageParms& page);
  // The view of an id (null for an id without one).
  std::unique_ptr<IViewContainerItem> CreateViewById(UINT viewId);
  void CloseView();
  void FitView();
  // The keyboard of the active frame that is nowhere a person can type goes to the
  // current view.
  void TakeKeyboardIfAdrift();
  IViewContainerItem* Current() const { return m_current.get(); }
  UINT CurrentViewId() const { return m_current ? m_current->GetViewID() : 0; }
  HWND CurrentWnd() const { return m_current ? m_current->getWindow().m_hWnd : nullptr; }
  // Reads the current view again (with the process's data manager).
  void Reload();

  BEGIN_MSG_MAP(CPaneViewHost)
    MESSAGE_HANDLER(WM_SETFOCUS, OnSetFocus)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    REFLECT_NOTIFICATIONS()
  END_MSG_MAP()

 private:
  LRESULT OnSetFocus(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCommand(UINT, WPARAM, LPARAM, BOOL&);
  std::unique_ptr<IViewContainerItem> m_current;
};
