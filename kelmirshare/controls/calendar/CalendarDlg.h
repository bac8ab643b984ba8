// The calendar as a dialog: the template holds a month calendar (1047) and a list view
// (1049), which becomes the day list; the week list is made hidden over the list
// view's rectangle and a track tip is attached to the day list. The month calendar
// drives both lists as in the calendar window (CCalendarLink). The dialog keeps no
// settings and loads no events: a derived dialog answers CLN_GET_DATA and
// CLN_GET_TOOLTIP and gives the template id.
#pragma once

#include "kelmirshare/controls/calendar/CalendarLink.h"
#include "kelmirshare/dialogs/DialogBase.h"

class CCalendarDlg : public MDialogImpl<CCalendarDlg> {
 public:
  enum : int { IDC_CALENDAR = 1047, IDC_LIST = 1049 };

  explicit CCalendarDlg(UINT templateId);
  ~CCalendarDlg() override;
  CCalendarDlg(const CCalendarDlg&) = delete;
  CCalendarDlg& operator=(const CCalendarDlg&) = delete;

  UINT IDD;

  void SetViewType(CalendarData::ViewType type) { m_link.SetViewType(type); }
  CalendarData::ViewType GetViewType() const { return m_link.GetViewType(); }
  void Reload(bool redraw);
  void UpdateCalDayStates() { m_link.UpdateCalDayStates(); }

  CCalendarList& GetDayList() { return m_list; }
  CCalendarWeekList& GetWeekList() { return m_weekList; }
  HWND GetMonthCalendar() const { return m_link.GetCalendar(); }

  BEGIN_MSG_MAP(CCalendarDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    NOTIFY_HANDLER(IDC_CALENDAR, MCN_GETDAYSTATE, OnGetDayState)
    NOTIFY_HANDLER(IDC_CALENDAR, MCN_SELCHANGE, OnSelChange)
    NOTIFY_CODE_HANDLER(TTN_GETDISPINFOW, OnToolTipText)
    CHAIN_MSG_MAP_MEMBER(m_trackTip)
    REFLECT_NOTIFICATIONS()
  END_MSG_MAP()

 protected:
  // Shows today in both lists.
  virtual void InitDefPeriod();

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnGetDayState(int, LPNMHDR, BOOL&);
  LRESULT OnSelChange(int, LPNMHDR, BOOL&);
  LRESULT OnToolTipText(int, LPNMHDR, BOOL&);

  CCalendarList m_list;
  CCalendarWeekList m_weekList;
  CListViewTrackTip m_trackTip;
  CCalendarLink m_link;
};
