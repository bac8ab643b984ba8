/*
 * Turns mouse, keyboard and scroll-bar messages into one selected interval and two scroll
 * positions, all kept in step with a shared scale object. Times are counted in days, so an hour is
 * a fraction of one; the scale must be attached before the selection can change. User changes go
 * through Apply, which stores the interval, recomputes its pixels, repaints and then tells the
 * parent window; SetSelection changes it from outside and sends no selection message. Horizontal
 * scrolling lives in the scale, so every change to it must be followed by RecalcPixels. In
 * pass-through mode only the vertical position matters.
 */
#include "client/FreeBusyListCtrl.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/MessageBox.h"
#include "platform/win/Keyboard.h"
#include "platform/win/Message.h"

namespace {

// Each tick scrolls one column, so a drag held outside the grid moves at most 20 columns a second.
constexpr UINT kAutoScrollMs = 50;
constexpr UINT kResizeMemoryMs = 800;

// The cast to short keeps the sign: with the mouse captured, a point left of or above the window
// has negative coordinates.
int XOf(LPARAM lParam) { return static_cast<short>(LOWORD(lParam)); }
int YOf(LPARAM lParam) { return static_cast<short>(HIWORD(lParam)); }
bool Down(int key) { return (::GetKeyState(key) & 0x8000) != 0; }

}  // namespace

void CFreeBusyListCtrl::AttachScale(CFreeBusyScale* scale) {
  m_scale = scale;
  const double start = scale->firstDay + scale->startHour * CFreeBusyScale::kHour;
  m_start = start;
  m_end = start + 2 * CFreeBusyScale::kHour;
  RecalcPixels();
}

int CFreeBusyListCtrl::ClientWidth() const {
  RECT rc{};
  if (m_hWnd) ::GetClientRect(m_hWnd, &rc);
  return rc.right - rc.left;
}

int CFreeBusyListCtrl::RowsPerPage() const {
  RECT rc{};
  if (m_hWnd) ::GetClientRect(m_hWnd, &rc);
  // Counts the header as rows too (34 pixels are two rows of 17), so the number of member rows is
  // this less kFixedRows. A height of 190 gives 190 / 17 = 11 rows.
  return std::max(1, (rc.bottom - rc.top) / kRowHeight);
}

void CFreeBusyListCtrl::RecalcPixels() {
  if (!m_scale) return;
  // Both pixels are relative to the client area, with the scroll position already taken off, so
  // they go stale on each scroll as well as on each change of the selection.
  m_startPx = m_scale->PixelOf(m_start);
  m_endPx = m_scale->PixelOf(m_end);
}

void CFreeBusyListCtrl::Notify(UINT code) {
  HWND parent = m_hWnd ? ::GetParent(m_hWnd) : nullptr;
  if (!parent) return;
  NMHDR hdr{m_hWnd, static_cast<UINT_PTR>(::GetDlgCtrlID(m_hWnd)), code};
  ::SendMessageW(parent, WM_NOTIFY, hdr.idFrom, reinterpret_cast<LPARAM>(&hdr));
}

void CFreeBusyListCtrl::NotifySelection(bool startChanged, bool endChanged) {
  HWND parent = m_hWnd ? ::GetParent(m_hWnd) : nullptr;
  if (!parent) return;
  // The structure lives on the stack and is valid only while SendMessage runs; a handler that
  // needs the values later must copy them.
  NMFREEBUSYSEL n{};
  n.hdr = NMHDR{m_hWnd, static_cast<UINT_PTR>(::GetDlgCtrlID(m_hWnd)), FBN_SELCHANGED};
  n.start = m_start;
  n.end = m_end;
  n.startChanged = startChanged;
  n.endChanged = endChanged;
  ::SendMessageW(parent, WM_NOTIFY, n.hdr.idFrom, reinterpret_cast<LPARAM>(&n));
}

// ---- the selection set from outside

void CFreeBusyListCtrl::WidenFor(double time, bool isStart) {
  CFreeBusyScale& s = *m_scale;
  // The small tolerances absorb rounding in the day fractions, so that a time a hair under
  // midnight or under a full hour counts as that midnight or hour.
  const double day = std::floor(time + 1e-9);
  const double inDay = (time - day) * 24;
  const int hour = static_cast<int>(std::floor(inDay + 1e-7));
  const bool minutes = inDay - hour > 1e-6;
  bool changed = false;
  if (hour < s.startHour) {
    // A start at midnight opens the whole day: a scale of 8 to 18 becomes 0 to 24, not 0 to 18.
    if (isStart && hour == 0) s.endHour = 24;
    s.startHour = hour;
    changed = true;
  } else if (hour >= s.endHour && !(hour == s.endHour && !minutes)) {
    // The end hour is exclusive, so a broken hour needs the next one. On a scale of 8 to 18, 18:00
    // still fits, 18:30 gives 19 and 19:00 gives 19 as well.
    s.endHour = std::min(24, hour + (minutes ? 1 : 0));
    changed = true;
  }
  // The end day is exclusive too. A time within day 12 makes it 13, while midnight at the start of
  // day 12, which closes day 11, makes it 12 and adds no empty day.
  if (time > s.endDay - 1 + QelDataMan::kDateEpsilon && time - day > QelDataMan::kDateEpsilon) {
    s.endDay = day + 1;
    changed = true;
  } else if (time >= s.endDay - QelDataMan::kDateEpsilon && time - day <= QelDataMan::kDateEpsilon) {
    s.endDay = day;
    changed = true;
  }
  (void)changed;
}

void CFreeBusyListCtrl::SetSelection(double start, double end) {
  if (!m_scale) return;
  if (m_hWnd) ::SendMessageW(m_hWnd, WM_SETREDRAW, FALSE, 0);
  // Must be compared before the swap and before m_start is overwritten. The tolerance of 0.0001
  // day is about 9 seconds.
  const bool onlyEnd = std::fabs(start - m_start) < 0.0001;
  if (start > end) std::swap(start, end);
  // The scale is widened before the pixels are computed, because they depend on its hours and
  // days.
  WidenFor(start, true);
  WidenFor(end, false);
  m_start = start;
  m_end = end;
  RecalcPixels();
  ScrollToSelection(onlyEnd);
  if (m_hWnd) {
    ::SendMessageW(m_hWnd, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
  }
}

// ---- scrolling

void CFreeBusyListCtrl::ScrollTo(int position) {
  if (!m_scale || m_scale->width <= 0) return;
  position = std::clamp(position, 0, m_scale->MaxScroll(ClientWidth()));
  // Rounds down to a whole column: with a width of 60, position 130 becomes 120.
  position = position / m_scale->width * m_scale->width;
  if (position == m_scale->scroll) return;
  m_scale->scroll = position;
  RecalcPixels();
  if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, FALSE);
  Notify(FBN_HSCROLLED);
}

void CFreeBusyListCtrl::ScrollToSelection(bool onlyEndMoved) {
  if (!m_scale) return;
  const int client = ClientWidth();
  // Adding the scroll position gives pixels from the start of the scale, which stay the same
  // wherever the grid is scrolled.
  const int startAbs = m_startPx + m_scale->scroll, endAbs = m_endPx + m_scale->scroll;
  int target;
  if (endAbs - startAbs < client)
    target = (startAbs + endAbs) / 2 - client / 2;
  else if (onlyEndMoved)
    target = endAbs - client;
  else
    target = startAbs - m_scale->width;
  const int w = std::max(1, m_scale->width);
  // Rounds to the nearest column here, since ScrollTo alone would round down: with a width of 60,
  // a target of 100 becomes 120 and not 60.
  target = static_cast<int>(std::lround(static_cast<double>(target) / w)) * w;
  const int before = m_scale->scroll;
  ScrollTo(target);
  if (before == m_scale->scroll) RecalcPixels();
}

void CFreeBusyListCtrl::SetVerticalPos(int position, bool notify) {
  // The fixed rows take no part in scrolling: 12 members in a window of 10 rows leave 7 member
  // rows and a highest position of 5. Until SetMemberCount is called the count is 0 and the list
  // can't scroll.
  const int max = std::max(0, m_members - (RowsPerPage() - kFixedRows));
  position = std::clamp(position, 0, max);
  if (position == m_vpos) return;
  m_vpos = position;
  if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, FALSE);
  // With notify false a caller can bring one list in line with the other without setting off
  // another message.
  if (notify) Notify(FBN_VSCROLLED);
}

LRESULT CFreeBusyListCtrl::OnHScroll(UINT, WPARAM wParam, LPARAM, BOOL&) {
  if (!m_scale) return 0;
  const int w = m_scale->width;
  switch (LOWORD(wParam)) {
    case SB_LINELEFT: ScrollColumns(-1); break;
    case SB_LINERIGHT: ScrollColumns(1); break;
    // A page is the number of whole columns that fit: 500 pixels at a width of 60 scroll by 8
    // columns, 480 pixels.
    case SB_PAGELEFT: ScrollTo(m_scale->scroll - ClientWidth() / w * w); break;
    case SB_PAGERIGHT: ScrollTo(m_scale->scroll + ClientWidth() / w * w); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
      // Snaps to a whole column (the next one inside the last column).
      const int pos = static_cast<short>(HIWORD(wParam));
      // Rounds up: at a width of 60, position 60 stays and 61 goes to 120.
      ScrollTo((pos + w - 1) / w * w);
      break;
    }
    default: break;
  }
  return 0;
}

LRESULT CFreeBusyListCtrl::OnVScroll(UINT, WPARAM wParam, LPARAM, BOOL&) {
  const int page = std::max(1, RowsPerPage());
  switch (LOWORD(wParam)) {
    case SB_LINEUP: SetVerticalPos(m_vpos - 1, true); break;
    case SB_LINEDOWN: SetVerticalPos(m_vpos + 1, true); break;
    case SB_PAGEUP: SetVerticalPos(m_vpos - page, true); break;
    case SB_PAGEDOWN: SetVerticalPos(m_vpos + page, true); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: SetVerticalPos(static_cast<short>(HIWORD(wParam)), true); break;
    default: break;
  }
  return 0;
}

void CFreeBusyListCtrl::AutoScroll(UINT_PTR timer) {
  ScrollColumns(timer == kScrollLeftTimer ? -1 : 1);
  // The mouse may be at rest while the columns move under it, so its last position is replayed to
  // let the dragged edge follow.
  if (m_dragging) ::SendMessageW(m_hWnd, WM_MOUSEMOVE, MK_LBUTTON, m_lastMove);
}

void CFreeBusyListCtrl::StopAutoScroll() {
  if (!m_autoScroll) return;
  // The timers are set on the parent window, so they must be killed there; the parent passes their
  // ticks to AutoScroll.
  HWND parent = ::GetParent(m_hWnd);
  ::KillTimer(parent, kScrollLeftTimer);
  ::KillTimer(parent, kScrollRightTimer);
  m_autoScroll = false;
}

// ---- hit tests and steps

double CFreeBusyListCtrl::SnapStart(int x) const {
  const CFreeBusyScale& s = *m_scale;
  const int abs = std::max(0, x + s.scroll);
  // A point right of the last column is counted in that column, where its large remainder falls
  // through to the next full hour.
  const int column = std::min(abs / s.width, s.ColumnCount() - 1);
  const int inCell = abs - column * s.width;
  const double hour = s.ColumnStart(column);
  // The quarters of a column decide: at a width of 60, pixels 0 to 14 give the hour, 15 to 44 the
  // half hour and 45 to 59 the next hour.
  if (inCell * 4 < s.width) return hour;
  if (inCell * 4 < 3 * s.width) return hour + CFreeBusyScale::kHalfHour;
  // The next hour; at the day's end hour the next day's start hour.
  const double next = hour + CFreeBusyScale::kHour;
  const double day = std::floor(hour + 1e-9);
  // A start can't lie at closing time. With hours 8 to 18, the last quarter of the 17:00 column
  // gives 8:00 on the next day.
  if (next >= day + s.endHour * CFreeBusyScale::kHour - QelDataMan::kDateEpsilon) return day + 1 + s.startHour * CFreeBusyScale::kHour;
  return next;
}

// Same quarters as SnapStart, but a day boundary is read as the end of the earlier day: with hours
// 8 to 18, the last quarter of the 17:00 column gives 18:00 that day.
double CFreeBusyListCtrl::SnapEnd(int x) const {
  const CFreeBusyScale& s = *m_scale;
  const int abs = std::max(0, x + s.scroll);
  const int column = std::min(abs / s.width, s.ColumnCount() - 1);
  const int inCell = abs - column * s.width;
  const double hour = s.ColumnStart(column);
  const double day = std::floor(hour + 1e-9);
  if (inCell * 4 < s.width) {
    // The first quarter of a day's first column is the previous day's end.
    if (column % std::max(1, s.Hours()) == 0 && column > 0) return day - 1 + s.endHour * CFreeBusyScale::kHour;
    return hour;
  }
  if (inCell * 4 < 3 * s.width) return hour + CFreeBusyScale::kHalfHour;
  return hour + CFreeBusyScale::kHour;
}

double CFreeBusyListCtrl::Step(double time, int halfHours, bool asEnd) const {
  const CFreeBusyScale& s = *m_scale;
  // Back onto the half-hour grid first (an end shown as 23:59 gets its minute back).
  double offset = std::round(s.WorkOffset(time) / CFreeBusyScale::kHalfHour) * CFreeBusyScale::kHalfHour;
  // Steps are counted in working time, so they skip the hours between two days. On a full-day
  // scale an end of 23:59 first rounds to 24:00, and one step back gives 23:30.
  offset += halfHours * CFreeBusyScale::kHalfHour;
  return s.FromWorkOffset(std::max(0.0, offset), asEnd);
}

void CFreeBusyListCtrl::ClampEnd() {
  const double last = m_scale->LastSelectable();
  if (m_end > last) m_end = last;
  // Midnight shows as a minute before it.
  const double day = std::floor(m_end + 1e-9);
  // The comparison with m_start leaves an empty selection at midnight alone; taking a minute off
  // would put its end before its start.
  if (m_scale->endHour >= 24 && std::fabs(m_end - day) < QelDataMan::kDateEpsilon && m_end > m_start + QelDataMan::kDateEpsilon) {
    m_end -= CFreeBusyScale::kMinute;
    m_minuteBack = true;
  }
}

// A drag may bring both edges to the same half hour. The end then moves out by 30 minutes, or the
// start moves back when there is no selectable time after it.
void CFreeBusyListCtrl::EnsureMinimum() {
  if (m_end - m_start >= CFreeBusyScale::kMinute - QelDataMan::kDateEpsilon) return;
  if (m_start >= m_scale->LastSelectable() - QelDataMan::kDateEpsilon)
    m_start = m_end - CFreeBusyScale::kHalfHour;
  else
    m_end = m_start + CFreeBusyScale::kHalfHour;
}

void CFreeBusyListCtrl::Apply(double start, double end, bool startChanged, bool endChanged) {
  const double first = m_scale->FirstSelectable();
  if (start < first) start = first;
  if (start > end) std::swap(start, end);
  m_start = start;
  m_end = end;
  ClampEnd();
  RecalcPixels();
  if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, FALSE);
  // Sent last, because the parent's handler runs before this returns and may read the selection or
  // its pixels.
  NotifySelection(startChanged, endChanged);
}

// ---- mouse

LRESULT CFreeBusyListCtrl::OnSetCursor(UINT, WPARAM, LPARAM, BOOL&) {
  ::SetCursor(::LoadCursorW(nullptr, m_hoverEdge || m_dragging ? IDC_SIZEWE : IDC_ARROW));
  // TRUE stops further processing, which would otherwise set another cursor.
  return TRUE;
}

LRESULT CFreeBusyListCtrl::OnNcMouseMove(UINT, WPARAM, LPARAM, BOOL& handled) {
  // The pointer has gone to a scroll bar or border, where the sizing cursor must not linger.
  m_hoverEdge = false;
  handled = FALSE;
  return 0;
}

LRESULT CFreeBusyListCtrl::OnMouseMove(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  if (!m_scale) return 0;
  const int x = XOf(lParam), y = YOf(lParam);
  m_lastMove = lParam;
  m_lastX = x;
  // Without a drag, a move only looks for a marker within kEdgeSlack pixels and leaves the
  // selection as it is.
  if (!(wParam & MK_LBUTTON) || !m_dragging) {
    m_hoverEdge = false;
    if (y >= kHeaderHeight) {
      if (std::abs(x - m_startPx) <= kEdgeSlack) {
        m_hoverEdge = true;
        m_edge = Edge::kStart;
      } else if (std::abs(x - m_endPx) <= kEdgeSlack) {
        m_hoverEdge = true;
        m_edge = Edge::kEnd;
      }
    }
    ::SetCursor(::LoadCursorW(nullptr, m_hoverEdge ? IDC_SIZEWE : IDC_ARROW));
    return 0;
  }
  // Capture keeps the moves coming once the pointer leaves the grid, which the auto-scroll below
  // depends on.
  if (::GetCapture() != m_hWnd) ::SetCapture(m_hWnd);
  // Outside the grid a timer scrolls; inside it stops.
  HWND parent = ::GetParent(m_hWnd);
  if (x < 0 || x > ClientWidth()) {
    // Starting the timer again on each move would restart its countdown, and a moving mouse could
    // hold off the ticks.
    if (!m_autoScroll) {
      ::SetTimer(parent, x < 0 ? kScrollLeftTimer : kScrollRightTimer, kAutoScrollMs, nullptr);
      m_autoScroll = true;
    }
  } else {
    StopAutoScroll();
  }
  double start = m_start, end = m_end;
  if (m_edge == Edge::kStart) {
    start = std::max(SnapStart(x), m_scale->FirstSelectable());
  } else {
    end = std::max(SnapEnd(x), m_scale->FirstSelectable());
  }
  if (start > end) {
    std::swap(start, end);
    // The user goes on dragging the same point, which is now the other edge: with 9:00 to 10:00
    // selected, a start pulled to 11:00 gives 10:00 to 11:00 with the end in hand.
    m_edge = m_edge == Edge::kStart ? Edge::kEnd : Edge::kStart;
  }
  Apply(start, end, m_edge == Edge::kStart, m_edge == Edge::kEnd);
  return 0;
}

LRESULT CFreeBusyListCtrl::OnLButtonDown(UINT, WPARAM, LPARAM lParam, BOOL&) {
  if (!m_scale) return 0;
  const int x = XOf(lParam), y = YOf(lParam);
  if (y < kHeaderHeight) return 0;
  ::SetFocus(m_hWnd);
  m_lastMove = lParam;
  double start = m_start, end = m_end;
  if (x < m_startPx - kEdgeSlack || x > m_endPx + kEdgeSlack) {
    // The selection moves: its working length stays.
    const double length = m_scale->WorkOffset(m_end) - m_scale->WorkOffset(m_start);
    start = SnapStart(x);
    // The length is carried over in working time: with hours 8 to 18, two hours moved to 17:00 end
    // at 9:00 on the next day.
    end = m_scale->FromWorkOffset(m_scale->WorkOffset(start) + length, true);
    m_edge = Edge::kStart;
  } else if (std::abs(x - m_startPx) <= std::abs(x - m_endPx)) {
    // A press between or on the markers moves the nearer edge, and the start when both are equally
    // near.
    start = SnapStart(x);
    m_edge = Edge::kStart;
  } else {
    end = SnapEnd(x);
    m_edge = Edge::kEnd;
  }
  // A press in the first (margin) day changes nothing.
  if (start < m_scale->FirstSelectable() - QelDataMan::kDateEpsilon) return 0;
  // Also catches a start that snapped past the old end, where the difference is negative.
  if (end - start < CFreeBusyScale::kMinute - QelDataMan::kDateEpsilon) end = start + CFreeBusyScale::kHalfHour;
  // Set only after the checks, so that moves following a rejected press don't drag.
  m_dragging = true;
  m_minuteBack = false;
  Apply(start, end, true, true);
  return 0;
}

LRESULT CFreeBusyListCtrl::OnLButtonUp(UINT, WPARAM, LPARAM, BOOL&) {
  if (!m_dragging) return 0;
  m_dragging = false;
  if (::GetCapture() == m_hWnd) ::ReleaseCapture();
  StopAutoScroll();
  // Runs only on release, since a drag has to be free to pass through an empty interval on its way
  // across the other edge.
  EnsureMinimum();
  Apply(m_start, m_end, true, true);
  return 0;
}

// ---- keyboard

LRESULT CFreeBusyListCtrl::OnKeyDown(UINT msg, WPARAM wParam, LPARAM, BOOL& handled) {
  if (!m_scale) return 0;
  // With Alt held, arrow keys arrive as WM_SYSKEYDOWN, which the message map sends here too.
  const bool alt = msg == WM_SYSKEYDOWN || Down(VK_MENU);
  const bool shift = Down(VK_SHIFT), ctrl = Down(VK_CONTROL);
  const int key = static_cast<int>(wParam);
  const double first = m_scale->FirstSelectable();
  auto startStep = [&](int steps) {
    double s = Step(m_start, steps, false);
    if (s < first) s = first;
    // A step that would leave less than half an hour is dropped, and the edge stays where it was.
    if (s > m_end - CFreeBusyScale::kHalfHour + QelDataMan::kDateEpsilon) return;
    m_start = s;
  };
  auto endStep = [&](int steps) {
    double e = Step(m_end, steps, true);
    if (e < m_start + CFreeBusyScale::kHalfHour - QelDataMan::kDateEpsilon) return;
    m_end = e;
  };
  // Each resize restarts the 800 ms, so quick presses keep to one edge: Shift+Right moves the end
  // out, and Shift+Left soon after takes it back instead of moving the start.
  auto remember = [&](int edge) {
    m_resizeEdge = edge;
    ::SetTimer(m_hWnd, kResizeTimer, kResizeMemoryMs, nullptr);
  };
  auto show = [&](double time) {
    const int px = m_scale->PixelOf(time);
    // A time out of view is brought to about the middle of the grid; one in view causes no scroll.
    if (px < 0 || px >= ClientWidth()) ScrollTo(m_scale->scroll + px - ClientWidth() / 2);
  };
  switch (key) {
    case VK_LEFT:
    case VK_RIGHT: {
      const bool left = key == VK_LEFT;
      if (alt) {
        // Alt with an arrow only scrolls to that edge; the selection stays.
        show(left ? m_start : m_end);
        return 0;
      }
      if (shift) {
        if (left) {
          if (m_resizeEdge == 2) {
            endStep(-1);
            remember(2);
          } else {
            startStep(-1);
            remember(1);
          }
        } else {
          if (m_resizeEdge == 1) {
            startStep(1);
            remember(1);
          } else {
            endStep(1);
            remember(2);
          }
        }
      } else if (ctrl) {
        const double length = m_scale->WorkOffset(m_end) - m_scale->WorkOffset(m_start);
        double s = Step(m_start, left ? -1 : 1, false);
        if (s < first) s = first;
        const double e = m_scale->FromWorkOffset(m_scale->WorkOffset(s) + length, true);
        // The move is refused as a whole, because Apply would cut the end off and so shorten the
        // selection.
        if (e > m_scale->LastSelectable() + QelDataMan::kDateEpsilon) return 0;
        m_start = s;
        m_end = e;
      } else {
        ScrollColumns(left ? -1 : 1);
        return 0;
      }
      Apply(m_start, m_end, true, true);
      show(m_resizeEdge == 2 && shift ? m_end : (left ? m_start : m_end));
      return 0;
    }
    case VK_UP: SetVerticalPos(m_vpos - 1, true); return 0;
    case VK_DOWN: SetVerticalPos(m_vpos + 1, true); return 0;
    // Other keys go on to the default handling, which Alt combinations such as the menu keys rely
    // on.
    default: handled = FALSE; return 0;
  }
}

LRESULT CFreeBusyListCtrl::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  // Timers with other ids may belong to the list view itself and are passed on.
  if (wParam != kResizeTimer) {
    handled = FALSE;
    return 0;
  }
  ::KillTimer(m_hWnd, kResizeTimer);
  // After the pause Shift with an arrow picks its edge afresh: Left the start, Right the end.
  m_resizeEdge = 0;
  return 0;
}

// ---- the member list passing through

LRESULT CFreeBusyListCtrl::OnPassKey(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  switch (static_cast<int>(wParam)) {
    // The key is used up here, so the list view doesn't move by itself; the parent learns the new
    // position through FBN_VSCROLLED.
    case VK_UP: SetVerticalPos(m_vpos - 1, true); return 0;
    case VK_DOWN: SetVerticalPos(m_vpos + 1, true); return 0;
    case VK_LEFT:
    case VK_RIGHT: return 0;
    default: handled = FALSE; return 0;
  }
}

LRESULT CFreeBusyListCtrl::OnPassVScroll(UINT, WPARAM wParam, LPARAM, BOOL&) {
  switch (LOWORD(wParam)) {
    case SB_LINEUP: SetVerticalPos(m_vpos - 1, true); break;
    case SB_LINEDOWN: SetVerticalPos(m_vpos + 1, true); break;
    // Page and thumb requests end here without effect, and the list view doesn't see them.
    default: break;
  }
  return 0;
}
