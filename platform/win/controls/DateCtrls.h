// The date controls: date-time picker ("SysDateTimePick32") and month calendar
// ("SysMonthCal32"), with the platform's message numbers, notification codes and
// structures. Window procedures over state of their own, registered when the
// platform library loads, answering headless; painted widgets of the window layer
// show them from the views below.
//
// Picker: the display format is the style's locale format or DTM_SETFORMAT's picture
// (d, dd, ddd, dddd, M..MMMM, y, yy, yyyy, h, hh, H, HH, m, mm, s, ss, t, tt, 'text',
// and runs of X: callback fields whose text the owner gives through DTN_FORMATQUERYW
// (the field's size, asked when the format is set) and DTN_FORMATW (its text, asked
// whenever the text is made)). Up and Down step the field that has the keyboard
// focus; F4 and Alt+Down open the month calendar as a popup owned by the picker
// (DTN_DROPDOWN, DTN_CLOSEUP); a change by the user sends DTN_DATETIMECHANGE, one by
// DTM_SETSYSTEMTIME does not. GDT_NONE is taken only with DTS_SHOWNONE.
//
// Calendar: months are 180 x 140 pixels each, as many as the client area holds in
// columns and rows (at least one), with a 20-pixel today line below unless
// MCS_NOTODAY. Each month shows six weeks starting on the week's first day (the
// locale's, Monday unless MCM_SETFIRSTDAYOFWEEK says otherwise) on or before its 1st;
// a month starting on that day shows the week before it. Only the first month shows
// days of the month before and only the last the days of the month after (partial
// months). MCM_GETMONTHRANGE with GMR_DAYSTATE counts those partial months;
// MCN_GETDAYSTATE asks for one bold-day mask per month of that range, whenever the
// shown months change.
#pragma once

#include <string>
#include <vector>

#include "platform/win/controls/CommCtrl.h"

#define DATETIMEPICK_CLASSW u"SysDateTimePick32"
#define MONTHCAL_CLASSW u"SysMonthCal32"
#define DATETIMEPICK_CLASS DATETIMEPICK_CLASSW
#define MONTHCAL_CLASS MONTHCAL_CLASSW

// ---------------------------------------------------------------- date-time picker
#define DTS_UPDOWN 0x0001
#define DTS_SHOWNONE 0x0002
#define DTS_SHORTDATEFORMAT 0x0000
#define DTS_LONGDATEFORMAT 0x0004
#define DTS_SHORTDATECENTURYFORMAT 0x000C
#define DTS_TIMEFORMAT 0x0009
#define DTS_APPCANPARSE 0x0010
#define DTS_RIGHTALIGN 0x0020

#define DTM_FIRST 0x1000
#define DTM_GETSYSTEMTIME (DTM_FIRST + 1)
#define DTM_SETSYSTEMTIME (DTM_FIRST + 2)
#define DTM_GETRANGE (DTM_FIRST + 3)
#define DTM_SETRANGE (DTM_FIRST + 4)
#define DTM_SETMCCOLOR (DTM_FIRST + 6)
#define DTM_GETMCCOLOR (DTM_FIRST + 7)
#define DTM_GETMONTHCAL (DTM_FIRST + 8)
#define DTM_SETMCFONT (DTM_FIRST + 9)
#define DTM_GETMCFONT (DTM_FIRST + 10)
#define DTM_SETFORMATW (DTM_FIRST + 50)
#define DTM_SETFORMAT DTM_SETFORMATW

#define GDT_ERROR (-1)
#define GDT_VALID 0
#define GDT_NONE 1
#define GDTR_MIN 0x0001
#define GDTR_MAX 0x0002

#define DTN_FIRST (0U - 740U)
#define DTN_FIRST2 (0U - 753U)
#define DTN_DATETIMECHANGE (DTN_FIRST2 - 6)
#define DTN_USERSTRINGW (DTN_FIRST - 5)
#define DTN_WMKEYDOWNW (DTN_FIRST - 4)
#define DTN_FORMATW (DTN_FIRST - 3)
#define DTN_FORMATQUERYW (DTN_FIRST - 2)
#define DTN_DROPDOWN (DTN_FIRST2 - 1)
#define DTN_CLOSEUP (DTN_FIRST2)
#define DTN_FORMAT DTN_FORMATW
#define DTN_FORMATQUERY DTN_FORMATQUERYW

struct NMDATETIMECHANGE {
  NMHDR nmhdr;
  DWORD dwFlags;  // GDT_VALID or GDT_NONE
  SYSTEMTIME st;
};
typedef NMDATETIMECHANGE* LPNMDATETIMECHANGE;

struct NMDATETIMEFORMATW {
  NMHDR nmhdr;
  LPCWSTR pszFormat;   // the callback field ("X", "XX", ...)
  SYSTEMTIME st;
  LPCWSTR pszDisplay;  // the text to show; the control points it at szDisplay first
  WCHAR szDisplay[64];
};
typedef NMDATETIMEFORMATW* LPNMDATETIMEFORMATW;
typedef NMDATETIMEFORMATW NMDATETIMEFORMAT;

struct NMDATETIMEFORMATQUERYW {
  NMHDR nmhdr;
  LPCWSTR pszFormat;
  SIZE szMax;
};
typedef NMDATETIMEFORMATQUERYW* LPNMDATETIMEFORMATQUERYW;
typedef NMDATETIMEFORMATQUERYW NMDATETIMEFORMATQUERY;

struct NMDATETIMEWMKEYDOWNW {
  NMHDR nmhdr;
  int nVirtKey;
  LPCWSTR pszFormat;
  SYSTEMTIME st;
};

// ---------------------------------------------------------------- month calendar
#define MCS_DAYSTATE 0x0001
#define MCS_MULTISELECT 0x0002
#define MCS_WEEKNUMBERS 0x0004
#define MCS_NOTODAYCIRCLE 0x0008
#define MCS_NOTODAY 0x0010

#define MCM_FIRST 0x1000
#define MCM_GETCURSEL (MCM_FIRST + 1)
#define MCM_SETCURSEL (MCM_FIRST + 2)
#define MCM_GETMAXSELCOUNT (MCM_FIRST + 3)
#define MCM_SETMAXSELCOUNT (MCM_FIRST + 4)
#define MCM_GETSELRANGE (MCM_FIRST + 5)
#define MCM_SETSELRANGE (MCM_FIRST + 6)
#define MCM_GETMONTHRANGE (MCM_FIRST + 7)
#define MCM_SETDAYSTATE (MCM_FIRST + 8)
#define MCM_GETMINREQRECT (MCM_FIRST + 9)
#define MCM_SETCOLOR (MCM_FIRST + 10)
#define MCM_GETCOLOR (MCM_FIRST + 11)
#define MCM_SETTODAY (MCM_FIRST + 12)
#define MCM_GETTODAY (MCM_FIRST + 13)
#define MCM_HITTEST (MCM_FIRST + 14)
#define MCM_SETFIRSTDAYOFWEEK (MCM_FIRST + 15)
#define MCM_GETFIRSTDAYOFWEEK (MCM_FIRST + 16)
#define MCM_GETRANGE (MCM_FIRST + 17)
#define MCM_SETRANGE (MCM_FIRST + 18)
#define MCM_GETMONTHDELTA (MCM_FIRST + 19)
#define MCM_SETMONTHDELTA (MCM_FIRST + 20)

#define GMR_VISIBLE 0
#define GMR_DAYSTATE 1

#define MCN_FIRST (0U - 746U)
#define MCN_SELECT (MCN_FIRST)
#define MCN_GETDAYSTATE (MCN_FIRST - 1)
#define MCN_SELCHANGE (MCN_FIRST - 3)

#define MCHT_TITLE 0x00010000
#define MCHT_CALENDAR 0x00020000
#define MCHT_TODAYLINK 0x00030000
#define MCHT_NEXT 0x01000000
#define MCHT_PREV 0x02000000
#define MCHT_NOWHERE 0x00000000
#define MCHT_TITLEBK (MCHT_TITLE)
#define MCHT_TITLEMONTH (MCHT_TITLE | 0x0001)
#define MCHT_TITLEYEAR (MCHT_TITLE | 0x0002)
#define MCHT_TITLEBTNNEXT (MCHT_TITLE | MCHT_NEXT | 0x0003)
#define MCHT_TITLEBTNPREV (MCHT_TITLE | MCHT_PREV | 0x0003)
#define MCHT_CALENDARBK (MCHT_CALENDAR)
#define MCHT_CALENDARDATE (MCHT_CALENDAR | 0x0001)
#define MCHT_CALENDARDATENEXT (MCHT_CALENDARDATE | MCHT_NEXT)
#define MCHT_CALENDARDATEPREV (MCHT_CALENDARDATE | MCHT_PREV)
#define MCHT_CALENDARDAY (MCHT_CALENDAR | 0x0002)
#define MCHT_CALENDARWEEKNUM (MCHT_CALENDAR | 0x0003)

typedef DWORD MONTHDAYSTATE;  // bit n-1: day n is bold
typedef MONTHDAYSTATE* LPMONTHDAYSTATE;

struct NMDAYSTATE {
  NMHDR nmhdr;
  SYSTEMTIME stStart;  // the 1st of the first month of the range
  int cDayState;
  LPMONTHDAYSTATE prgDayState;  // the control's buffer, cDayState masks
};
typedef NMDAYSTATE* LPNMDAYSTATE;

struct NMSELCHANGE {
  NMHDR nmhdr;
  SYSTEMTIME stSelStart;
  SYSTEMTIME stSelEnd;
};
typedef NMSELCHANGE NMSELECT;
typedef NMSELCHANGE* LPNMSELCHANGE;

struct MCHITTESTINFO {
  UINT cbSize;
  POINT pt;
  UINT uHit;
  SYSTEMTIME st;
};
typedef MCHITTESTINFO* PMCHITTESTINFO;

namespace kel::win::controls {

LRESULT CALLBACK DateTimePickProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK MonthCalProc(HWND, UINT, WPARAM, LPARAM);

// What the painted widgets show.
struct DatePickView {
  std::u16string text;  // the whole display text
  bool none = false;    // GDT_NONE: shown grey, the check box cleared
  bool showNone = false;
  bool upDown = false;
  bool droppedDown = false;
  int focusStart = -1;  // the focused field's characters in text, -1 none
  int focusEnd = -1;
};
bool GetDatePickView(HWND picker, DatePickView* view);

struct CalendarDayView {
  RECT rc;
  SYSTEMTIME st;
  bool inMonth = true;  // false: a day of a partial month (grey)
  bool bold = false;
  bool selected = false;
  bool today = false;
};
struct CalendarMonthView {
  RECT rc;       // the whole month
  RECT title;    // its title line
  std::u16string caption;  // "January 2026"
  std::u16string dayNames[7];  // the week's days in shown order
  std::vector<CalendarDayView> days;  // 42
};
struct MonthCalView {
  std::vector<CalendarMonthView> months;
  RECT prev{0, 0, 0, 0}, next{0, 0, 0, 0};  // the scroll buttons
  RECT todayLine{0, 0, 0, 0};                // empty with MCS_NOTODAY
  std::u16string todayText;
};
bool GetMonthCalView(HWND calendar, MonthCalView* view);

// Days between 1601-01-01 and a date (0 for that day), and back; used by both
// controls and by the tests.
long DayNumber(int year, int month, int day);
void FromDayNumber(long n, SYSTEMTIME* st);

}  // namespace kel::win::controls
