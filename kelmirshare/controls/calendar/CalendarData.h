// The shared data of the calendar: day numbers (whole OLE dates), the view types, the
// shown events with the ranges already asked for, the order of a day's events, and the
// messages by which the calendar lists ask their owner for data and report what the
// user did. Weeks run Monday to Sunday whatever the locale.
//
// An event covers the days from the day of its begin to the day of
// max(begin, end - 1 ms): an event that ends at midnight does not reach into the next
// day, and a zero-length or reversed event stays on its first day.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "platform/text/CString.h"
#include "platform/win/Window.h"

namespace CalendarData {

enum ViewType : LONG { vtDay = 0, vtWorkWeek = 1, vtWeek = 2, vtMonth = 3 };

enum : UINT {
  CLN_GET_DATA = WM_USER + 101,     // wParam first day, lParam last day
  CLN_OPEN_EVENT = WM_USER + 102,   // wParam event id
  CLN_GET_TOOLTIP = WM_USER + 103,  // wParam event id; answer: address of a wide text
  CLN_NEW_EVENT = WM_USER + 104,    // wParam day, lParam half-hour row 0-47
  CLN_SEL_CHANGE = WM_USER + 105,   // wParam event id (0 or below: none), lParam the day or 0
};

constexpr double kDayTolerance = 1e-8;
constexpr double kOneSecond = 1.0 / 86400;
constexpr double kOneMillisecond = 1.0 / 86400000;

// The day of a date-time: add 1e-8 and truncate toward zero.
inline LONG DayOf(double date) { return static_cast<LONG>(date + kDayTolerance); }

class CEvent {
 public:
  explicit CEvent(LONG id = 0) : m_id(id) {}
  LONG GetID() const { return m_id; }
  double GetBegin() const { return m_begin; }
  double GetEnd() const { return m_end; }
  const CString& GetTitle() const { return m_title; }
  const CString& GetText() const { return m_text; }
  COLORREF GetBorderColor() const { return m_border; }
  bool IsAllDay() const { return m_allDay; }
  void SetPeriod(double begin, double end) {
    m_begin = begin;
    m_end = end;
  }
  void SetTitle(const CString& title) { m_title = title; }
  void SetText(const CString& text) { m_text = text; }
  void SetBorderColor(COLORREF colour) { m_border = colour; }
  // An all-day event also ends one second earlier, inside its last day.
  void SetAllDay(bool on) {
    if (on && !m_allDay) m_end -= kOneSecond;
    m_allDay = on;
  }
  bool IsBegin(double from, double to) const { return from <= m_begin && m_begin < to; }
  bool IsEnd(double from, double to) const { return from < m_end && m_end <= to; }
  LONG GetFirstDay() const { return DayOf(m_begin); }
  // The day of max(begin, end - 1 ms).
  LONG GetLastDay() const;
  // Whether the event covers the day.
  bool IsOnDay(LONG day) const { return GetFirstDay() <= day && day <= GetLastDay(); }

 private:
  LONG m_id;
  double m_begin = 0;
  double m_end = 0;
  CString m_title;
  CString m_text;
  COLORREF m_border = 0xFF0000;
  bool m_allDay = false;
};

// The order of a day's events: by begin, then end (equal within 1e-8 day), all-day
// before timed, then by id.
bool EventLess(const CEvent& a, const CEvent& b);
// Sorts stably by that order.
void SortEvents(std::vector<CEvent>& events);

class CCalendarData {
 public:
  std::vector<CEvent> m_events;
  LONG m_workDays = 31;  // wdMonday 1 ... wdSunday 64
  LONG m_firstHour = 8;
  LONG m_lastHour = 17;
  std::map<std::pair<LONG, LONG>, bool> m_requested;

  void Clear() {
    m_events.clear();
    m_requested.clear();
  }
  // Asks the window once per month of first..last for that month widened to whole weeks.
  void SendGetData(LONG first, LONG last, HWND window);
  // The events covering the day, in event order.
  std::vector<const CEvent*> EventsOfDay(LONG day) const;
};

// The start of a new event from the parameters of CLN_NEW_EVENT.
double CLN_NEW_EVENTParamToDat(LONG day, LONG row);

}  // namespace CalendarData
