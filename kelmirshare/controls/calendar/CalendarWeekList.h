// The calendar's week and month list: a week as seven boxes in the manner of a paper
// diary (Monday to Wednesday left, Thursday to Sunday right, the weekend sharing the
// last box), a month as whole weeks with a column per working day and one shared by
// the weekend. Events are one text line each, all-day events framed bars. It draws
// the calendar data the day list owns and never asks for data itself; clicks select
// a day and an event, double clicks open an event or ask for a new one, and a
// balloon shows the hovered event's tip.
#pragma once

#include <vector>

#include "kelmirshare/controls/calendar/CalendarData.h"
#include "platform/atl/AtlWin.h"
#include "platform/gdi/Gdi.h"

class CCalendarWeekList : public ATL::CWindowImpl<CCalendarWeekList> {
 public:
  DECLARE_WND_CLASS_EX(u"Kelmir_CCalendarWeekList", CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, COLOR_MENU)
  static constexpr UINT_PTR kToolId = 13;
  static constexpr int kHeader = 18;

  explicit CCalendarWeekList(CalendarData::CCalendarData& data);
  ~CCalendarWeekList() override;
  CCalendarWeekList(const CCalendarWeekList&) = delete;
  CCalendarWeekList& operator=(const CCalendarWeekList&) = delete;

  void SetShowedPeriod(LONG day);
  LONG GetShowedFrom() const { return m_first; }
  LONG GetShowedTo() const;
  void SetViewType(CalendarData::ViewType type);
  CalendarData::ViewType GetViewType() const { return m_viewType; }
  void Reload(bool redraw);

  void ClearSelection() { m_selDay = m_selEvent = -1; }
  bool IsDaySelected() const { return m_selDay != -1; }
  bool IsEventSelected() const { return m_selDay != -1 && m_selEvent != -1; }
  LONG GetSelectedDay() const { return m_selDay; }
  LONG GetSelectedEvent() const { return m_selEvent; }
  LONG GetToolTipEvent() const { return m_tipEvent; }

  // Copies of the events covering the day, in event order.
  void GetEvents(LONG day, std::vector<CalendarData::CEvent>& events) const;
  // The box of a weekday of the week (0 Monday ... 6 Sunday).
  void GetItemRect(int index, RECT& rect) const;
  void GetMonthPaintRange(LONG& first, LONG& last, int& weeks) const;
  static void GetMonthItemRect(int index, const RECT& client, int weeks, RECT& rect);
  static void InitWndRectDrawMonthEvents(RECT& rect) {
    rect.left += 1;
    rect.right -= 1;
  }
  // The day and the event (-1 for none) under the point; false when no day is hit.
  bool HitTest(POINT point, LONG& day, LONG& event, RECT* cell = nullptr) const;
  LONG HitTestEvent(POINT point, LONG day, RECT line, int step, int bottom) const;
  void HideTTip();
  void ClearSelectionRedraw();
  int GetWeekLineHeight() const { return m_weekLine; }
  int GetMonthLineHeight() const { return m_monthLine; }

  BEGIN_MSG_MAP(CCalendarWeekList)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_PAINT, OnPaint)
    MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBkgnd)
    MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
    MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
    MESSAGE_HANDLER(WM_LBUTTONDOWN, OnLButtonDown)
    MESSAGE_HANDLER(WM_LBUTTONDBLCLK, OnLButtonDblClk)
    DEFAULT_REFLECTION_HANDLER()
  END_MSG_MAP()

  // Draws the week or the month into the DC over the rectangle (the paint pass).
  void Draw(HDC dc, const RECT& client);

 private:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEraseBkgnd(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  LRESULT OnNotify(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnMouseMove(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnLButtonDown(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnLButtonDblClk(UINT, WPARAM, LPARAM, BOOL&);

  bool IsListType() const { return m_viewType == CalendarData::vtWeek || m_viewType == CalendarData::vtMonth; }
  void DrawWeek(HDC dc);
  void DrawMonth(HDC dc, const RECT& client);
  void DrawDayHeader(HDC dc, RECT rect, LONG day, const CString& text, UINT align);
  void DrawEvents(HDC dc, RECT rect, LONG day, int lineHeight, HFONT font, bool month);
  void DrawAllDayEvent(HDC dc, RECT rect, const CalendarData::CEvent& event, LONG day, HFONT font);
  void DrawMonthItem(HDC dc, const RECT& cell, LONG day, bool inMonth, bool firstCell);
  void Relay(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Parent(UINT message, WPARAM wParam, LPARAM lParam);

  CalendarData::ViewType m_viewType = CalendarData::vtWeek;
  CalendarData::CCalendarData& m_data;
  HFONT m_weekFont = nullptr;
  HFONT m_monthFont = nullptr;
  LONG m_requested = 0;
  LONG m_first = 0;
  int m_weekLine = 0;
  int m_monthLine = 0;
  HWND m_tip = nullptr;
  LONG m_tipDay = -1;
  LONG m_tipEvent = -1;
  LONG m_selDay = -1;
  LONG m_selEvent = -1;
  LONG m_today = 0;
};
