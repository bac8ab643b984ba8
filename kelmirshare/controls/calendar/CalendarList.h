// The calendar's day and work-week list: a report list view with one row per half
// hour (48 rows), a time column and one column per shown day (at most seven), every
// cell painted by custom draw into one off-screen buffer per paint pass. Events that
// overlap in time stand side by side in slots (CalendarLayout.h). It owns the
// calendar data the week list reads, asks its parent for the months of the shown
// period (CLN_GET_DATA) and reports clicks, double clicks and tip needs to it.
#pragma once

#include <map>

#include "kelmirshare/controls/calendar/CalendarLayout.h"
#include "kelmirshare/controls/lists/ListViewCtrl.h"
#include "platform/gdi/ImageList.h"
#include "platform/win/controls/DateCtrls.h"

namespace DrawHelpers {
class CPaintBuffer;
}

class CCalendarList : public ATL::CWindowImpl<CCalendarList, MListViewCtrl> {
 public:
  DECLARE_WND_SUPERCLASS(u"Kelmir_CCalendarList", WC_LISTVIEWW)

  CCalendarList();
  ~CCalendarList() override;
  CCalendarList(const CCalendarList&) = delete;
  CCalendarList& operator=(const CCalendarList&) = delete;

  // Takes over an existing list-view control and sets it up as on creation.
  BOOL SubclassWindow(HWND hwnd);

  void SetShowedPeriod(LONG first, LONG last);
  LONG GetShowedPeriodFrom() const;
  LONG GetShowedPeriodTill() const;
  // Types above work week are ignored.
  void SetViewType(CalendarData::ViewType type);
  CalendarData::ViewType GetViewType() const { return m_viewType; }
  // Forgets every event and asked-for range and shows the period again, which asks
  // for its data again.
  void Reload(bool redraw);
  void Clear() { m_data.Clear(); }
  // Adds the event or updates the one with the id; the reference stays valid until
  // the next event is added or deleted.
  CalendarData::CEvent& SetEvent(LONG id, double begin, double end, const CString& title);
  CalendarData::CEvent& SetEvent(LONG id, double begin, double end, const char16_t* title) {
    return SetEvent(id, begin, end, CString(title ? title : u""));
  }
  void DeleteEvent(LONG id, bool redraw);
  void SetWorkDay(LONG firstHour, LONG lastHour) {
    m_data.m_firstHour = firstHour;
    m_data.m_lastHour = lastHour;
  }
  CalendarData::CCalendarData& GetData() { return m_data; }
  const CalendarData::CCalendarData& GetData() const { return m_data; }

  void GetCalendGetDayState(int count, double firstMonthDate, DWORD* states) const;
  void GetCalendGetDayState(NMDAYSTATE* request) const;
  // The track tip's text for the cell under the pointer; false when it is over no event.
  bool OnToolTip(NMTTDISPINFOW* info);
  // The same for a point in client coordinates.
  bool ToolTipAt(POINT point, NMTTDISPINFOW* info);
  int GetTimeColumnWidth() const { return m_minuteWidth + m_hourWidth + 10; }

  // The slot cell of a day column under the point in the row: null when none (the
  // time column, a day without events, a point outside every slot). The day's layout
  // is made when it is missing.
  const CalendarData::CShowedCell* HitTest(int row, int column, POINT point);

  BEGIN_MSG_MAP(CCalendarList)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBkgnd)
    REFLECTED_NOTIFY_CODE_HANDLER(NM_CUSTOMDRAW, OnCustomDraw)
    REFLECTED_NOTIFY_CODE_HANDLER(NM_DBLCLK, OnDblClick)
    REFLECTED_NOTIFY_CODE_HANDLER(NM_CLICK, OnClick)
    DEFAULT_REFLECTION_HANDLER()
  END_MSG_MAP()

 private:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEraseBkgnd(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  LRESULT OnCustomDraw(int, LPNMHDR, BOOL&);
  LRESULT OnDblClick(int, LPNMHDR, BOOL&);
  LRESULT OnClick(int, LPNMHDR, BOOL&);

  void Init();
  void SetShowedPeriodImpl(LONG first, LONG last);
  void DrawTimeCell(HDC dc, int row, RECT cell);
  void DrawDayCell(HDC dc, int row, int column, RECT cell, bool focused);
  void DrawEvent(HDC dc, int row, LONG day, const CalendarData::CShowedCell& slot, const RECT& rect);
  bool IsWorkingDay(LONG day);
  LRESULT Parent(UINT message, WPARAM wParam, LPARAM lParam);

  CalendarData::CCalendarData m_data;
  HBRUSH m_workBrush = nullptr;
  HBRUSH m_otherBrush = nullptr;
  HIMAGELIST m_images = nullptr;
  HFONT m_hourFont = nullptr;
  HFONT m_minuteFont = nullptr;
  int m_hourWidth = 0;
  int m_minuteWidth = 0;
  CString m_hours[24];
  LONG m_first = 0;
  LONG m_last = 0;
  CalendarData::ViewType m_viewType = CalendarData::vtDay;
  RECT m_rowRect{};
  bool m_firstItem = false;
  DrawHelpers::CPaintBuffer* m_buffer = nullptr;
  std::map<LONG, int> m_weekDays;
  CalendarData::CShowedData m_showed;
  CString m_tipText;
  LONG m_tipId = -1;
};
