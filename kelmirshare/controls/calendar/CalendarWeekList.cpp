/*
 * Lays out, paints and hit tests a week or a month of events and turns mouse input into selection
 * messages and tips. SetShowedPeriod reduces any day to the first day of its week or month,
 * m_first; cells are worked out afresh from that, the view type and the client area on every paint
 * and hit test. Both walk a day's events through GetEvents in the same order, one line height
 * apart, so a layout change in one has to be made in the other. In the selection and tip members
 * -1 stands for none.
 */
#include "kelmirshare/controls/calendar/CalendarWeekList.h"

#include <algorithm>
#include <cmath>

#include "kelmirshare/controls/graphics/DrawHelpers.h"
#include "kelmirshare/foundation/DateTime.h"
#include "platform/win/controls/CommCtrl.h"

using namespace CalendarData;
using namespace DrawHelpers;

namespace {

constexpr COLORREF kDayBox = RGB(255, 255, 213);
constexpr COLORREF kOutsideMonth = RGB(255, 244, 188);
constexpr COLORREF kHeaderColour = RGB(236, 233, 216);
constexpr COLORREF kTodayBottom = RGB(249, 204, 96);
const char16_t kNoTime[] = u"     ";

// The day of a date by plain truncation.
LONG TruncDay(double date) { return static_cast<LONG>(std::trunc(date)); }

CString TimeOf(double date) { return CDateTime(date).FormatTimeWithoutSec(); }

// The casts to short keep the sign: a low word of 0xFFFF is x = -1, a point left of the client
// area, and not 65535.
POINT PointOf(LPARAM lParam) {
  return POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
}

}  // namespace

CCalendarWeekList::CCalendarWeekList(CCalendarData& data) : m_data(data), m_today(DayOf(CDateTime())) {}

CCalendarWeekList::~CCalendarWeekList() {
  if (m_weekFont) DeleteObject(m_weekFont);
  if (m_monthFont) DeleteObject(m_monthFont);
}

LRESULT CCalendarWeekList::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  const LRESULT result = DefWindowProc();
  HDC dc = ::GetDC(m_hWnd);
  m_weekFont = MakeFont(dc, 9);
  m_monthFont = MakeFont(dc, 8);
  m_weekLine = LineHeight(dc, m_weekFont) + 2;
  m_monthLine = LineHeight(dc, m_monthFont) + 2;
  ::ReleaseDC(m_hWnd, dc);
  // The tip is a popup owned by this window, so Windows destroys it together with its owner and
  // the destructor has only fonts to delete.
  m_tip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_BALLOON, CW_USEDEFAULT, CW_USEDEFAULT,
                          CW_USEDEFAULT, CW_USEDEFAULT, m_hWnd, nullptr, nullptr, nullptr);
  if (m_tip) ::SetWindowPos(m_tip, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return result;
}

// ---- period and type

void CCalendarWeekList::SetShowedPeriod(LONG day) {
  // The day itself is kept, not only the start of its period, so a later change of view starts
  // from it: after asking for the 15th, month view begins on the 1st, yet switching to week view
  // shows the week of the 15th.
  m_requested = day;
  const LONG first = m_viewType == vtWeek ? CDateTime(static_cast<double>(day)).GetWeekBegDay()
                                          : CDateTime(static_cast<double>(day)).GetMonthBegDay();
  if (first == m_first) return;
  m_first = first;
  HideTTip();
  if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

LONG CCalendarWeekList::GetShowedTo() const {
  return m_viewType == vtWeek ? m_first + 6 : CDateTime(static_cast<double>(m_first)).GetMonthEndDay();
}

void CCalendarWeekList::SetViewType(ViewType type) {
  m_viewType = type;
  // Zero defeats the early return in SetShowedPeriod. When the 1st is a Monday, its week and its
  // month begin on the same day, and without this the tip would stay registered with a cell of the
  // old layout.
  m_first = 0;
  SetShowedPeriod(m_requested);
  if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CCalendarWeekList::Reload(bool redraw) {
  // No events are cached here: the next paint reads the shared data again, so a repaint is the
  // whole reload. The tip goes because its event may have gone.
  if (redraw && m_hWnd) ::InvalidateRect(m_hWnd, nullptr, FALSE);
  HideTTip();
}

void CCalendarWeekList::GetEvents(LONG day, std::vector<CEvent>& events) const {
  events.clear();
  for (const CEvent* e : m_data.EventsOfDay(day)) events.push_back(*e);
}

// ---- layout

void CCalendarWeekList::GetItemRect(int index, RECT& rect) const {
  RECT c{};
  ::GetClientRect(m_hWnd, &c);
  ::InflateRect(&c, -2, -2);
  // Three rows in two columns. A client area of 304 by 304 is inset to 2 to 302, so half is 150
  // and third is 100: index 0 gets y 2 to 103 and index 1 starts at 102. The extra pixel makes
  // neighbours share one border line, and a point on it goes to the lower index because HitTest
  // takes the first match.
  const int half = (c.right - c.left) / 2, third = (c.bottom - c.top) / 3;
  const int column = index <= 2 ? 0 : 1;
  // Sunday, index 6, is held to 5 so that it lands in Saturday's row: 5 % 3 = 2, where 6 % 3 would
  // be 0.
  const int row = std::min(index, 5) % 3;
  rect.left = c.left + column * half;
  rect.right = column == 0 ? rect.left + half + 1 : c.right;
  rect.top = c.top + row * third;
  rect.bottom = row < 2 ? c.top + (row + 1) * third + 1 : c.bottom;
  const int height = rect.bottom - rect.top;
  // Saturday and Sunday split their box. With y 202 to 302 the height is 100: Saturday ends at 253
  // and Sunday starts at 252, sharing that line.
  if (index == 5) rect.bottom = rect.top + height / 2 + 1;
  if (index == 6) rect.top = rect.top + height / 2;
}

void CCalendarWeekList::GetMonthPaintRange(LONG& first, LONG& last, int& weeks) const {
  // Widens the month to whole weeks. A month of 31 days that begins on a Wednesday gains two days
  // before and two after, 35 days, so weeks is 5.
  first = CDateTime(static_cast<double>(m_first)).GetWeekBegDay();
  const LONG monthEnd = CDateTime(static_cast<double>(m_first)).GetMonthEndDay();
  last = CDateTime(static_cast<double>(monthEnd)).GetWeekEndDay();
  weeks = static_cast<int>((last - first + 1) / 7);
}

// The client rectangle must already be narrowed by InitWndRectDrawMonthEvents, as DrawMonth and
// HitTest do, or the cells drift away from the headings.
void CCalendarWeekList::GetMonthItemRect(int index, const RECT& client, int weeks, RECT& rect) {
  if (weeks <= 0) weeks = 1;
  const int cellHeight = (client.bottom - client.top - kHeader) / weeks;
  const int columnWidth = (client.right - client.left) / 6;
  const int week = index / 7;
  rect.top = client.top + kHeader + week * cellHeight;
  rect.bottom = week == weeks - 1 ? client.bottom : rect.top + cellHeight;
  const int weekday = index % 7;
  if (weekday < 5) {
    rect.left = client.left + weekday * columnWidth;
    rect.right = rect.left + columnWidth;
    return;
  }
  // The weekend column also takes the width left over by the division. With a cell from y 98 to
  // 178, middle is 138: Saturday ends there and Sunday starts at 139, leaving one line between
  // them that belongs to neither.
  rect.left = client.left + 5 * columnWidth;
  rect.right = client.right;
  const int middle = rect.top + (rect.bottom - rect.top) / 2;
  if (weekday == 5) rect.bottom = middle;
  else rect.top = middle + 1;
}

// ---- hit tests

bool CCalendarWeekList::HitTest(POINT point, LONG& day, LONG& event, RECT* cell) const {
  day = event = -1;
  if (m_viewType == vtWeek) {
    for (int i = 0; i < 7; ++i) {
      RECT box{};
      GetItemRect(i, box);
      if (!::PtInRect(&box, point)) continue;
      day = m_first + i;
      const RECT line{box.left, box.top + kHeader + 1, box.right, box.top + kHeader + 1 + m_weekLine};
      event = HitTestEvent(point, day, line, m_weekLine, box.bottom);
      if (cell) *cell = box;
      return true;
    }
    return false;
  }
  if (m_viewType != vtMonth) return false;
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  InitWndRectDrawMonthEvents(client);
  LONG first = 0, last = 0;
  int weeks = 0;
  GetMonthPaintRange(first, last, weeks);
  for (LONG i = 0; i <= last - first; ++i) {
    RECT r{};
    GetMonthItemRect(static_cast<int>(i), client, weeks, r);
    if (!::PtInRect(&r, point)) continue;
    day = first + i;
    // In a month cell the day number takes one text line, not kHeader, so the first event line is
    // measured from m_monthLine.
    const RECT line{r.left, r.top + m_monthLine + 1, r.right, r.top + 2 * m_monthLine + 1};
    event = HitTestEvent(point, day, line, m_monthLine, r.bottom);
    if (cell) *cell = r;
    return true;
  }
  return false;
}

LONG CCalendarWeekList::HitTestEvent(POINT point, LONG day, RECT line, int step, int bottom) const {
  std::vector<CEvent> events;
  GetEvents(day, events);
  for (const CEvent& e : events) {
    // Lines that start at or below the bottom are not drawn and can't be hit. With a step of 16
    // and the first line at y 119, a point at y 140 misses 119 to 135 and hits the second event,
    // 135 to 151.
    if (line.top >= bottom) break;
    if (::PtInRect(&line, point)) return e.GetID();
    line.top += step;
    line.bottom += step;
  }
  return -1;
}

// ---- painting

LRESULT CCalendarWeekList::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  PaintBuffered(m_hWnd, [this](HDC dc, const RECT& client) { Draw(dc, client); });
  return 0;
}

void CCalendarWeekList::Draw(HDC dc, const RECT& client) {
  Fill(dc, client, GetSysColor(COLOR_MENU));
  if (m_viewType == vtWeek) DrawWeek(dc);
  else DrawMonth(dc, client);
}

void CCalendarWeekList::DrawWeek(HDC dc) {
  for (int i = 0; i < 7; ++i) {
    const LONG day = m_first + i;
    RECT box{};
    GetItemRect(i, box);
    Fill(dc, box, kDayBox);
    HLine(dc, box.left, box.right, box.top, kBlack);
    HLine(dc, box.left, box.right, box.bottom - 1, kBlack);
    VLine(dc, box.left, box.top, box.bottom, kBlack);
    VLine(dc, box.right - 1, box.top, box.bottom, kBlack);
    // The long date, or the short one in a narrow box.
    const CString label = FittingText(dc, m_weekFont, box.right - box.left - 10,
                                      {CDateTime(static_cast<double>(day)).FormatLongDate(),
                                       CDateTime(static_cast<double>(day)).FormatDate()});
    DrawDayHeader(dc, RECT{box.left, box.top, box.right, box.top + kHeader}, day, label, DT_RIGHT);
    DrawEvents(dc, RECT{box.left, box.top + kHeader + 1, box.right, box.bottom}, day, m_weekLine, m_weekFont, false);
  }
}

void CCalendarWeekList::DrawDayHeader(HDC dc, RECT rect, LONG day, const CString& text, UINT align) {
  const bool selected = day == m_selDay;
  ::InflateRect(&rect, -1, -1);
  if (selected) Fill(dc, rect, GetSysColor(COLOR_HIGHLIGHT));
  else if (day == m_today) VGradient(dc, rect, kHeaderColour, kTodayBottom);
  else Fill(dc, rect, kHeaderColour);
  const int inset = m_viewType == vtMonth ? 0 : 2;
  HLine(dc, rect.left + inset, rect.right - inset, rect.bottom - 1, GetSysColor(COLOR_BTNSHADOW));
  RECT label{rect.left + 4, rect.top + 2, rect.right - 4, rect.bottom - 2};
  Text(dc, text, label, m_viewType == vtMonth ? m_monthFont : m_weekFont,
       GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT), align | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
}

void CCalendarWeekList::DrawEvents(HDC dc, RECT rect, LONG day, int lineHeight, HFONT font, bool month) {
  std::vector<CEvent> events;
  GetEvents(day, events);
  RECT line{rect.left, rect.top, rect.right, rect.top + lineHeight};
  const UINT format = DT_SINGLELINE | DT_VCENTER | DT_EXPANDTABS | DT_END_ELLIPSIS | DT_NOPREFIX;
  for (const CEvent& e : events) {
    // A line height of zero, its value before OnCreate, would never move down and would stack all
    // events on one spot.
    if (line.top >= rect.bottom || lineHeight <= 0) break;
    RECT cut = line;
    cut.bottom = std::min(cut.bottom, rect.bottom);
    if (e.IsAllDay()) {
      DrawAllDayEvent(dc, cut, e, day, font);
    } else {
      // A time is shown only on the day it belongs to. In week view an event from 22:00 on day 10
      // to 02:00 on day 11 has its start and a blank on day 10, a blank and its end on day 11.
      // Month cells leave the end out.
      CString text = TruncDay(e.GetBegin()) == day ? TimeOf(e.GetBegin()) : CString(kNoTime);
      if (!month) {
        text += u" ";
        text += TruncDay(e.GetEnd()) == day ? TimeOf(e.GetEnd()) : CString(kNoTime);
        text += u"\t";
      } else {
        text += u" ";
      }
      text += e.GetTitle();
      // An event over several days is listed under each of them; testing the day too highlights
      // just the one that was clicked.
      const bool selected = day == m_selDay && e.GetID() == m_selEvent;
      if (selected) Fill(dc, cut, GetSysColor(COLOR_HIGHLIGHT));
      Text(dc, text, cut, font, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT), format);
    }
    line.top += lineHeight;
    line.bottom += lineHeight;
  }
}

void CCalendarWeekList::DrawAllDayEvent(HDC dc, RECT rect, const CEvent& event, LONG day, HFONT font) {
  const bool selected = day == m_selDay && event.GetID() == m_selEvent;
  ::InflateRect(&rect, -2, -1);
  Fill(dc, rect, GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  HLine(dc, rect.left, rect.right, rect.top, kBlack);
  HLine(dc, rect.left, rect.right, rect.bottom - 1, kBlack);
  // The upright ends mark where the event begins and ends: from day 10 to day 12 the left edge is
  // drawn on 10, the right on 12 and neither on 11.
  if (TruncDay(event.GetBegin()) == day) VLine(dc, rect.left, rect.top, rect.bottom, kBlack);
  if (TruncDay(event.GetEnd()) == day) VLine(dc, rect.right - 1, rect.top, rect.bottom, kBlack);
  ::InflateRect(&rect, -2, 0);
  Text(dc, event.GetTitle(), rect, font, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT),
       DT_CENTER | DT_SINGLELINE | DT_VCENTER | DT_EXPANDTABS | DT_END_ELLIPSIS | DT_NOPREFIX);
}

void CCalendarWeekList::DrawMonth(HDC dc, const RECT& clientRect) {
  RECT client = clientRect;
  InitWndRectDrawMonthEvents(client);
  // Must be the same division as in GetMonthItemRect, or the headings no longer stand over their
  // columns.
  const int columnWidth = (client.right - client.left) / 6;
  const COLORREF text = GetSysColor(COLOR_MENUTEXT);
  for (int n = 1; n <= 5; ++n) {
    const RECT h{client.left + (n - 1) * columnWidth, client.top, client.left + n * columnWidth, client.top + kHeader};
    Fill(dc, h, kHeaderColour);
    Text(dc, FittingText(dc, m_monthFont, h.right - h.left - 4, {CDateTime::GetDayWeekName(n, false), CDateTime::GetDayWeekName(n, true)}),
         h, m_monthFont, text, DT_CENTER | DT_SINGLELINE | DT_VCENTER);
    VLine(dc, h.right - 1, h.top + 2, h.bottom - 2, GetSysColor(COLOR_BTNSHADOW));
    VLine(dc, h.right, h.top + 2, h.bottom - 2, GetSysColor(COLOR_BTNHIGHLIGHT));
  }
  const RECT weekend{client.left + 5 * columnWidth, client.top, client.right, client.top + kHeader};
  Fill(dc, weekend, kHeaderColour);
  Text(dc, CDateTime::GetDayWeekName(6, true) + u"/" + CDateTime::GetDayWeekName(7, true), weekend, m_monthFont, text,
       DT_CENTER | DT_SINGLELINE | DT_VCENTER);
  LONG first = 0, last = 0;
  int weeks = 0;
  GetMonthPaintRange(first, last, weeks);
  const LONG to = GetShowedTo();
  for (LONG i = 0; i <= last - first; ++i) {
    RECT cell{};
    GetMonthItemRect(static_cast<int>(i), client, weeks, cell);
    const LONG day = first + i;
    DrawMonthItem(dc, cell, day, m_first <= day && day <= to, i == 0);
  }
}

void CCalendarWeekList::DrawMonthItem(HDC dc, const RECT& cell, LONG day, bool inMonth, bool firstCell) {
  Fill(dc, cell, inMonth ? kDayBox : kOutsideMonth);
  RECT inner = cell;
  ::InflateRect(&inner, -1, -1);
  const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
  HLine(dc, inner.left, inner.right + 1, inner.bottom, shadow);
  VLine(dc, inner.right, inner.top, inner.bottom + 1, shadow);
  const RECT band{inner.left, inner.top, inner.right, std::min(inner.top + m_monthLine, inner.bottom)};
  COLORREF textColour = GetSysColor(COLOR_MENUTEXT);
  if (day == m_selDay) {
    Fill(dc, band, GetSysColor(COLOR_HIGHLIGHT));
    textColour = GetSysColor(COLOR_HIGHLIGHTTEXT);
  } else if (day == m_today) {
    VGradient(dc, band, kHeaderColour, kTodayBottom);
  }
  const SYSTEMTIME st = *static_cast<SYSTEMTIME*>(CDateTime(static_cast<double>(day)));
  CString label;
  label.Format(u"%d", static_cast<int>(st.wDay));
  // The month's name before its first day (and the view's first), short or left out
  // in a narrow cell.
  if (firstCell || st.wDay == 1)
    label = FittingText(dc, m_monthFont, band.right - band.left - 2,
                        {CDateTime::GetMonthName(st.wMonth, false) + u" " + label,
                         CDateTime::GetMonthName(st.wMonth, true) + u" " + label, label});
  Text(dc, label, band, m_monthFont, textColour, DT_RIGHT | DT_SINGLELINE | DT_NOPREFIX);
  DrawEvents(dc, RECT{inner.left, inner.top + m_monthLine + 1, inner.right, inner.bottom}, day, m_monthLine,
             m_monthFont, true);
}

// ---- mouse and tip

LRESULT CCalendarWeekList::Parent(UINT message, WPARAM wParam, LPARAM lParam) {
  return ::SendMessageW(::GetParent(m_hWnd), message, wParam, lParam);
}

void CCalendarWeekList::Relay(UINT message, WPARAM wParam, LPARAM lParam) {
  if (!m_tip) return;
  // The tool is registered without TTF_SUBCLASS, so the tip learns of mouse messages only through
  // this relay.
  MSG msg{};
  msg.hwnd = m_hWnd;
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  ::SendMessageW(m_tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&msg));
}

void CCalendarWeekList::ClearSelectionRedraw() {
  if (m_selDay != -1 && m_hWnd) ::InvalidateRect(m_hWnd, nullptr, FALSE);
  m_selDay = m_selEvent = -1;
}

void CCalendarWeekList::HideTTip() {
  if (m_tip) {
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof(tool);
    tool.hwnd = m_hWnd;
    tool.uId = kToolId;
    ::SendMessageW(m_tip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
  m_tipDay = m_tipEvent = -1;
}

LRESULT CCalendarWeekList::OnLButtonDown(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
  if (IsListType()) {
    LONG day = -1, event = -1;
    RECT cell{};
    const bool hit = HitTest(PointOf(lParam), day, event, &cell);
    if (hit && day == m_selDay && event == m_selEvent) return 0;
    if (hit) {
      ClearSelectionRedraw();
      // Stored before the message goes out, so the parent can already read the new selection. A
      // day hit beside its events sends -1 as the event.
      m_selDay = day;
      m_selEvent = event;
      ::InvalidateRect(m_hWnd, &cell, FALSE);
      Parent(CLN_SEL_CHANGE, static_cast<WPARAM>(event), static_cast<LPARAM>(day));
      return 0;
    }
    ClearSelectionRedraw();
    Parent(CLN_SEL_CHANGE, 0, 0);
  }
  Relay(message, wParam, lParam);
  return 0;
}

LRESULT CCalendarWeekList::OnLButtonDblClk(UINT, WPARAM, LPARAM lParam, BOOL&) {
  if (!IsListType()) return 0;
  LONG day = -1, event = -1;
  if (!HitTest(PointOf(lParam), day, event)) return 0;
  // A new event is offered at the start of the working day, counted in half hours like the day
  // list's rows: a first hour of 9 gives row 18.
  if (event == -1)
    Parent(CLN_NEW_EVENT, static_cast<WPARAM>(day), static_cast<LPARAM>(2 * m_data.m_firstHour));
  else
    Parent(CLN_OPEN_EVENT, static_cast<WPARAM>(event), 0);
  return 0;
}

LRESULT CCalendarWeekList::OnMouseMove(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  LONG day = -1, event = -1;
  RECT cell{};
  if (!HitTest(PointOf(lParam), day, event, &cell) || event == -1) {
    HideTTip();
  } else if (event != m_tipEvent) {
    HideTTip();
    m_tipDay = day;
    m_tipEvent = event;
    if (m_tip) {
      TTTOOLINFOW tool{};
      tool.cbSize = sizeof(tool);
      tool.hwnd = m_hWnd;
      tool.uId = kToolId;
      tool.rect = cell;
      // The tip asks for the text through TTN_GETDISPINFOW when it needs it, so moving the pointer
      // alone does not fetch any.
      tool.lpszText = LPSTR_TEXTCALLBACKW;
      ::SendMessageW(m_tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
  }
  Relay(message, wParam, lParam);
  handled = FALSE;
  return 0;
}

LRESULT CCalendarWeekList::OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  if (!hdr || hdr->hwndFrom != m_tip || hdr->code != TTN_GETDISPINFOW || m_tipEvent == -1) {
    handled = FALSE;
    return 0;
  }
  ::SendMessageW(m_tip, TTM_SETMAXTIPWIDTH, 0, 300);
  auto* info = reinterpret_cast<NMTTDISPINFOW*>(lParam);
  // The parent returns a pointer to its own buffer, which has to stay valid after this handler
  // returns because the tip reads it then.
  info->lpszText = reinterpret_cast<LPWSTR>(Parent(CLN_GET_TOOLTIP, static_cast<WPARAM>(m_tipEvent), 0));
  return 0;
}
