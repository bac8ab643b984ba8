// The client's calendar page (view 34240): the shared library's calendar window over
// the events of the current theme, as a view of the main view. A double click on an
// event opens it, a click shows it in the context pane, a press on a day's date
// (the top line of its box in the week and month views) opens that day in the day
// view, a double click on a free place opens a new event window for its half hour,
// refresh hints about events update the lists. Until the navigation pane hands over its month calendar, the view
// keeps one of its own, hidden, whose selection drives the lists.
#pragma once

#include "kelmirshare/controls/calendar/CalendarWnd.h"
#include "kelmirshare/controls/views/ViewContainer.h"

class CCalendarViewWnd : public CCalendarSimpleWnd, public IViewContainerItemImpl<CCalendarViewWnd> {
 public:
  explicit CCalendarViewWnd(QelDataMan::MManagerEx* man);
  ~CCalendarViewWnd() override;

  QelDataMan::MManagerEx& GetDataManager() override;
  void Open(const MPageParms& parms) override;
  void Refresh(MRefreshHint* hint) override;
  using IViewContainerItem::Refresh;
  // Shows the day (an OLE day number) in the day view.
  void OpenDay(LONG day);

  BEGIN_MSG_MAP(CCalendarViewWnd)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(CalendarData::CLN_OPEN_EVENT, OnOpenEvent)
    MESSAGE_HANDLER(CalendarData::CLN_NEW_EVENT, OnNewEvent)
    MESSAGE_HANDLER(CalendarData::CLN_SEL_CHANGE, OnSelChange)
    COMMAND_ID_HANDLER(kNewOfView, OnNewOfView)
    CHAIN_MSG_MAP(CCalendarSimpleWnd)
  ALT_MSG_MAP(1)
    MESSAGE_HANDLER(WM_LBUTTONDOWN, OnWeekButtonDown)
  END_MSG_MAP()

 private:
  enum : UINT { kNewOfView = 57600 };
  // The height of a day's date line in the week view's boxes.
  static constexpr int kWeekDateLine = 19;
  // The half-hour rows of a day; a new event lasts one of them.
  static constexpr LONG kHalfHoursPerDay = 48;
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnOpenEvent(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnNewEvent(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSelChange(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnNewOfView(WORD, WORD, HWND, BOOL&) { return 0; }
  // A press on a day's date line of the week list opens the day; anything else goes
  // on to the list.
  LRESULT OnWeekButtonDown(UINT, WPARAM, LPARAM, BOOL&);

  QelDataMan::MManagerEx* m_man;
  HWND m_ownMonth = nullptr;
  ATL::CContainedWindow m_weekHook{this, 1};
};
