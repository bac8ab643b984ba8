// The month calendar and the two calendar lists it drives, as the calendar window and
// the calendar dialog both hold them: the view type decides which list shows and how
// many days the month calendar lets the user select; a selection in the calendar
// becomes the lists' period and is then set back to what the view really shows; the
// calendar's bold days come from the day list; the track tip's text from the day list.
// Notifications are taken only from the calendar that was handed over.
#pragma once

#include "kelmirshare/controls/calendar/CalendarList.h"
#include "kelmirshare/controls/calendar/CalendarWeekList.h"
#include "kelmirshare/controls/lists/ListViewTrackTip.h"

class CCalendarLink {
 public:
  CCalendarLink(CCalendarList& list, CCalendarWeekList& weekList, CListViewTrackTip& trackTip)
      : m_list(list), m_weekList(weekList), m_trackTip(trackTip) {}
  CCalendarLink(const CCalendarLink&) = delete;
  CCalendarLink& operator=(const CCalendarLink&) = delete;

  void SetCalendar(HWND calendar) { m_calendar = calendar; }
  HWND GetCalendar() const { return m_calendar; }
  CalendarData::ViewType GetViewType() const { return m_viewType; }
  bool IsListWeekView() const {
    return m_viewType == CalendarData::vtWeek || m_viewType == CalendarData::vtMonth;
  }

  // Sets the month calendar's title colours: the window colour behind the highlight colour.
  void SetTitleColors();
  // The calendar's maximum selection by view type: 5 for the work week, 31 for the
  // month, otherwise 7.
  void SetMaxSelCount();
  // Passes a new view type to both lists, shows the list that draws it and sets the
  // maximum selection; then, changed or not, aligns the calendar's selection.
  void SetViewType(CalendarData::ViewType type);
  // Gives both lists the period and selects it in the calendar.
  void ShowPeriod(LONG from, LONG to);
  // Sets the calendar's selection to the period the current list shows.
  void UpdateSelectedRange();
  // Asks the calendar which months want day states and sets them from the day list.
  void UpdateCalDayStates();

  // The notifications; false when they are not the link's to answer.
  bool OnSelChange(const NMHDR* hdr);
  bool OnGetDayState(NMHDR* hdr);
  bool OnToolTipText(NMHDR* hdr);

 private:
  CCalendarList& m_list;
  CCalendarWeekList& m_weekList;
  CListViewTrackTip& m_trackTip;
  HWND m_calendar = nullptr;
  CalendarData::ViewType m_viewType = CalendarData::vtDay;
};
