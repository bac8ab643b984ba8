/*
 * Draws the day and work-week view as a report list view with 48 half-hour rows, a time column and
 * one column for each shown day. Init makes the rows; a new period rebuilds only the day columns
 * and asks the parent for events. Painting runs through custom draw into m_buffer. Painting and
 * mouse handling both read the slots kept in m_showed, so code that changes an event's period has
 * to drop the layouts of its days as well. Clicks and tooltip requests go to the parent as CLN_
 * messages.
 */
#include "kelmirshare/controls/calendar/CalendarList.h"

#include <algorithm>

#include "kelmirshare/controls/graphics/DrawHelpers.h"
#include "kelmirshare/foundation/DateTime.h"

using namespace CalendarData;
using namespace DrawHelpers;

namespace {

constexpr COLORREF kGrey = RGB(128, 128, 128);
constexpr COLORREF kWorkHours = RGB(255, 255, 213);
constexpr COLORREF kOtherHours = RGB(255, 244, 188);
constexpr COLORREF kHalfHourLine = RGB(243, 228, 177);
constexpr COLORREF kHourLine = RGB(234, 208, 152);
constexpr int kBar = 6;  // the colour bar left of each event and each day cell

}  // namespace

CCalendarList::CCalendarList() = default;

CCalendarList::~CCalendarList() {
  // The buffer exists only between the first and last stage of a paint pass, so normally this
  // deletes null. The handles below stay null when Init has not run, hence the tests.
  delete m_buffer;
  if (m_hourFont) DeleteObject(m_hourFont);
  if (m_minuteFont) DeleteObject(m_minuteFont);
  if (m_workBrush) DeleteObject(m_workBrush);
  if (m_otherBrush) DeleteObject(m_otherBrush);
  if (m_images) ImageList_Destroy(m_images);
}

BOOL CCalendarList::SubclassWindow(HWND hwnd) {
  if (!ATL::CWindowImpl<CCalendarList, MListViewCtrl>::SubclassWindow(hwnd)) return FALSE;
  Init();
  return TRUE;
}

LRESULT CCalendarList::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  // The list view has to handle WM_CREATE itself before Init can send it columns and rows.
  const LRESULT result = DefWindowProc();
  Init();
  return result;
}

void CCalendarList::Init() {
  // The brush stands for the whole group of drawing objects: they are made together, once, even if
  // Init runs again.
  if (!m_workBrush) {
    m_workBrush = CreateSolidBrush(kWorkHours);
    m_otherBrush = CreateSolidBrush(kOtherHours);
    // The images are not drawn; a small image list of height 16 keeps the report rows at least
    // that high.
    m_images = ImageList_Create(16, 16, ILC_COLOR24, 1, 1);
    HDC dc = ::GetDC(m_hWnd);
    m_hourFont = MakeFont(dc, 16);
    m_minuteFont = MakeFont(dc, 8);
    SIZE size{};
    HGDIOBJ old = SelectObject(dc, m_hourFont);
    GetTextExtentPoint32W(dc, u"00", 2, &size);
    m_hourWidth = size.cx + 10;
    SelectObject(dc, m_minuteFont);
    GetTextExtentPoint32W(dc, u"00", 2, &size);
    m_minuteWidth = size.cx;
    // The font has to be out of the DC before the DC is released.
    SelectObject(dc, old);
    ::ReleaseDC(m_hWnd, dc);
  }
  for (int h = 0; h < 24; ++h) m_hours[h].Format(u"%02d", h);
  SetImageList(m_images, LVSIL_SMALL);
  SetExtendedListViewStyle(LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  LVCOLUMNW column{};
  column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
  column.fmt = LVCFMT_RIGHT;
  column.pszText = const_cast<LPWSTR>(u"");
  column.cx = GetTimeColumnWidth();
  InsertColumn(0, &column);
  // The time column keeps its width when FitColumns shares out the rest among the days.
  SetNotFitColumn(0);
  for (int row = 0; row < CShowedCellMatrix::kRows; ++row) {
    InsertItem(row, u"");
    SetItemData(row, static_cast<DWORD_PTR>(row));
  }
  // Scrolling to the bottom first makes the next call scroll upwards, which puts the first working
  // hour at the top edge: row 16 for hour 8. The other way round it would appear at the bottom
  // edge.
  EnsureVisible(CShowedCellMatrix::kRows - 1, FALSE);
  EnsureVisible(static_cast<int>(2 * m_data.m_firstHour), FALSE);
}

// ---- the shown period

void CCalendarList::SetShowedPeriod(LONG first, LONG last) {
  // The work week ignores the given last day: a period from Wednesday becomes Monday to Friday. An
  // unchanged period causes no rebuild; Reload calls the Impl method directly to force one.
  if (m_viewType == vtWorkWeek) {
    first = CDateTime(static_cast<double>(first)).GetWeekBegDay();
    last = first + 4;
  }
  if (first != m_first || last != m_last) SetShowedPeriodImpl(first, last);
}

LONG CCalendarList::GetShowedPeriodFrom() const {
  return m_viewType == vtWorkWeek ? CDateTime(static_cast<double>(m_first)).GetWeekBegDay() : m_first;
}

LONG CCalendarList::GetShowedPeriodTill() const {
  // Weeks end on Sunday, so two days less is Friday.
  return m_viewType == vtWorkWeek ? CDateTime(static_cast<double>(m_first)).GetWeekEndDay() - 2 : m_last;
}

void CCalendarList::SetViewType(ViewType type) {
  // Week and month views are drawn by the other list, so this one keeps its type and period.
  if (type > vtWorkWeek) return;
  // The type is set first because GetShowedPeriodFrom depends on it. From Thursday in day view,
  // the work week starts on that week's Monday; going back to day view then shows that Monday, not
  // Thursday.
  m_viewType = type;
  const LONG from = GetShowedPeriodFrom();
  SetShowedPeriod(from, type == vtDay ? from : from + 4);
}

void CCalendarList::SetShowedPeriodImpl(LONG first, LONG last) {
  // Redrawing stays off while columns are removed and added, and the list is invalidated as a
  // whole at the end.
  SendMessage(WM_SETREDRAW, FALSE);
  // Column 1 is deleted until none is left there, which spares the time column 0.
  while (DeleteColumn(1)) {
  }
  ClearOrigColWidth();
  m_first = first;
  // At most seven days are shown: a selection of 31 days is cut to its first seven.
  m_last = last - first > 6 ? first + 6 : last;
  // The message is sent, not posted, so the parent can add its events before the columns are
  // drawn.
  m_data.SendGetData(m_first, m_last, ::GetParent(m_hWnd));
  int index = 1;
  for (LONG day = m_first; day <= m_last; ++day, ++index) {
    const CString header = CDateTime(static_cast<double>(day)).FormatDate();
    LVCOLUMNW column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
    column.fmt = LVCFMT_CENTER;
    column.pszText = const_cast<LPWSTR>(header.GetString());
    // A placeholder width; FitColumns sets the real one once all the days are there.
    column.cx = 1;
    InsertColumn(index, &column);
  }
  FitColumns(-1);
  SendMessage(WM_SETREDRAW, TRUE);
  ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CCalendarList::Reload(bool) {
  // This also forgets the ranges already requested; otherwise the parent would not be asked again
  // and the list would stay empty.
  m_data.Clear();
  // The layouts were made from the events just dropped.
  m_showed.clear();
  SetShowedPeriodImpl(m_first, m_last);
}

// ---- events

CEvent& CCalendarList::SetEvent(LONG id, double begin, double end, const CString& title) {
  // An id names one event: a known id is updated in place, a new one appended.
  auto it = std::find_if(m_data.m_events.begin(), m_data.m_events.end(), [id](const CEvent& e) { return e.GetID() == id; });
  if (it == m_data.m_events.end()) {
    m_data.m_events.emplace_back(id);
    it = m_data.m_events.end() - 1;
  } else {
    // The days the event covered before keep no slot for it.
    m_showed.Clear(it->GetBegin(), it->GetEnd());
  }
  it->SetPeriod(begin, end);
  it->SetTitle(title);
  // The new days are dropped too, so that the next paint places the event in them.
  m_showed.Clear(begin, end);
  // The reference points into the vector and holds only until events are added or removed.
  return *it;
}

void CCalendarList::DeleteEvent(LONG id, bool redraw) {
  auto it = std::find_if(m_data.m_events.begin(), m_data.m_events.end(), [id](const CEvent& e) { return e.GetID() == id; });
  if (it == m_data.m_events.end()) return;
  // Done before the erase, while the iterator can still tell the period.
  m_showed.Clear(it->GetBegin(), it->GetEnd());
  m_data.m_events.erase(it);
  if (redraw && m_hWnd) ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CCalendarList::GetCalendGetDayState(int count, double firstMonthDate, DWORD* states) const {
  GetDayStates(m_data, count, firstMonthDate, states);
}

void CCalendarList::GetCalendGetDayState(NMDAYSTATE* request) const {
  if (!request || !request->prgDayState) return;
  GetCalendGetDayState(request->cDayState, CDateTime(request->stStart), request->prgDayState);
}

bool CCalendarList::IsWorkingDay(LONG day) {
  // The weekday of a day number does not change, so it is worked out once per day. It is a single
  // bit tested against the mask: with 31, Friday (16) is a working day and Sunday (64) is not.
  auto it = m_weekDays.find(day);
  if (it == m_weekDays.end()) it = m_weekDays.emplace(day, CDateTime(static_cast<double>(day)).GetDay()).first;
  return (it->second & m_data.m_workDays) != 0;
}

// ---- painting

LRESULT CCalendarList::OnCustomDraw(int, LPNMHDR hdr, BOOL&) {
  auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(hdr);
  switch (cd->nmcd.dwDrawStage) {
    case CDDS_PREPAINT: {
      if (!m_buffer) {
        RECT client{};
        ::GetClientRect(m_hWnd, &client);
        RECT clip{};
        // The buffer covers only the area to be repainted; with no usable clip box it covers the
        // whole client area.
        if (GetClipBox(cd->nmcd.hdc, &clip) == NULLREGION || clip.right <= clip.left) clip = client;
        m_buffer = new CPaintBuffer(cd->nmcd.hdc, clip);
        // The time cells paint no background of their own and rely on this fill.
        Fill(m_buffer->Dc(), client, GetSysColor(COLOR_MENU));
      }
      // Tells DrawTimeCell that no row of this pass has been finished yet; the post-paint stage of
      // the first item resets it.
      m_firstItem = true;
      return CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT;
    }
    case CDDS_ITEMPREPAINT:
      // The row's top and bottom are taken here because the subitem stage uses them for each cell
      // of the row.
      GetItemRect(static_cast<int>(cd->nmcd.dwItemSpec), &m_rowRect, LVIR_BOUNDS);
      return CDRF_NOTIFYSUBITEMDRAW | CDRF_NOTIFYPOSTPAINT;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
      if (!m_buffer) return CDRF_DODEFAULT;
      const int row = static_cast<int>(cd->nmcd.dwItemSpec);
      const int column = cd->iSubItem;
      RECT cell{cd->nmcd.rc.left, m_rowRect.top, cd->nmcd.rc.right, m_rowRect.bottom};
      if (column == 0) {
        cell.left = m_rowRect.left;
        // The bounds of column 0 are those of the entire row, so the right edge comes from the
        // column width.
        cell.right = cell.left + GetColumnWidth(0);
        DrawTimeCell(m_buffer->Dc(), row, cell);
      } else {
        // LVM_GETSUBITEMRECT reads its input from the rectangle: the kind of bounds in left, the
        // column in top.
        RECT sub{LVIR_BOUNDS, column, 0, 0};
        if (SendMessage(LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&sub))) {
          cell.left = sub.left;
          cell.right = sub.right;
        }
        DrawDayCell(m_buffer->Dc(), row, column, cell, (GetItemState(row, LVIS_FOCUSED) & LVIS_FOCUSED) != 0);
      }
      // The cell is already in the buffer, so the control must not draw its own over it.
      return CDRF_SKIPDEFAULT;
    }
    case CDDS_ITEMPOSTPAINT:
      m_firstItem = false;
      return CDRF_SKIPDEFAULT;
    case CDDS_POSTPAINT:
      if (m_buffer) {
        // Only now does the finished picture reach the screen, in one step and without flicker.
        m_buffer->Flush();
        delete m_buffer;
        m_buffer = nullptr;
      }
      return CDRF_SKIPDEFAULT;
    default:
      return CDRF_DODEFAULT;
  }
}

void CCalendarList::DrawTimeCell(HDC dc, int row, RECT cell) {
  // An hour's label covers both its rows: the odd row is drawn with the even one
  // above it, unless it is the first row of the pass.
  if ((row % 2) && !m_firstItem) return;
  const int height = cell.bottom - cell.top;
  // Both cases give the same two-row rectangle: an odd first row reaches up to its even row, which
  // may be scrolled out of view.
  if (row % 2) cell.top -= height;
  else cell.bottom += height;
  HLine(dc, cell.left + 5, cell.right - 5, cell.top, kGrey);
  const COLORREF text = GetSysColor(COLOR_MENUTEXT);
  Text(dc, m_hours[row / 2], RECT{cell.left, cell.top + 1, cell.left + m_hourWidth, cell.bottom}, m_hourFont, text,
       DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  // The minutes stand in the upper half hour only, above the line that parts the two rows.
  const RECT minutes{cell.left + m_hourWidth, cell.top, cell.right, cell.top + height};
  Text(dc, CString(u"00"), minutes, m_minuteFont, text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  HLine(dc, minutes.left, cell.right - 5, cell.top + height, kGrey);
}

void CCalendarList::DrawDayCell(HDC dc, int row, int column, RECT cell, bool focused) {
  // Column 0 holds the times, so column 1 is m_first.
  const LONG day = m_first + column - 1;
  const CShowedCellMatrix& layout = m_showed.Get(day, m_data);
  Fill(dc, RECT{cell.left, cell.top, cell.left + kBar, cell.bottom}, GetSysColor(COLOR_WINDOW));
  HLine(dc, cell.left + kBar, cell.right, cell.top, (row % 2) ? kHalfHourLine : kHourLine);
  VLine(dc, cell.left + kBar, cell.top, cell.bottom, kBlack);
  VLine(dc, cell.right - 1, cell.top, cell.bottom, kBlack);
  const RECT inside{cell.left + kBar + 1, cell.top + 1, cell.right - 1, cell.bottom};
  const LONG hour = row / 2;
  if (focused)
    Fill(dc, inside, GetSysColor(COLOR_HIGHLIGHT));
  else
    FillRect(dc, &inside,
             IsWorkingDay(day) && m_data.m_firstHour <= hour && hour <= m_data.m_lastHour ? m_workBrush : m_otherBrush);
  const int slots = layout.GetSlotCount();
  // Slots are counted for the day, so a day without events ends here, while a free row on a busy
  // day still passes through the loop.
  if (slots <= 0) return;
  // All rows of a day share the slot count: 150 pixels and 3 slots give 50 each, so an event keeps
  // its place from row to row.
  const int width = (cell.right - cell.left) / slots;
  for (int s = 0; s < slots; ++s) {
    const CShowedCell& slot = layout.Cell(row, s);
    if (slot.id != 0)
      DrawEvent(dc, row, day, slot, RECT{cell.left + s * width, cell.top, cell.left + (s + 1) * width, cell.bottom});
  }
}

void CCalendarList::DrawEvent(HDC dc, int row, LONG day, const CShowedCell& slot, const RECT& rc) {
  auto it = std::find_if(m_data.m_events.begin(), m_data.m_events.end(),
                         [&slot](const CEvent& e) { return e.GetID() == slot.id; });
  // A layout can name an event that is no longer in the list; its slot is then left as background.
  if (it == m_data.m_events.end()) return;
  const CEvent& event = *it;
  const COLORREF window = GetSysColor(COLOR_WINDOW);
  if (slot.end) {
    // Coloured down to where the event ends inside its last row.
    const double rowStart = day + (row / 2) / 24.0 + ((row % 2) ? 30.0 / 1440.0 : 0.0);
    const int height = rc.bottom - rc.top;
    // An event ending at 10:15 fills half of row 20: at a height of 17, 0.5 * 17 is cut to 8
    // pixels. The clamp covers an end before the row starts.
    const int filled = std::clamp(static_cast<int>((event.GetEnd() - rowStart) * 48 * height), 0, height);
    Fill(dc, RECT{rc.left, rc.top, rc.left + kBar, rc.top + filled}, event.GetBorderColor());
    if (rc.top + filled + 1 < rc.bottom) Fill(dc, RECT{rc.left, rc.top + filled + 1, rc.left + kBar, rc.bottom}, window);
    HLine(dc, rc.left, rc.left + kBar, rc.bottom - 1, kBlack);
  } else {
    Fill(dc, RECT{rc.left, rc.top, rc.left + kBar, rc.bottom}, event.GetBorderColor());
  }
  if (slot.begin) HLine(dc, rc.left, rc.left + kBar, rc.top, kBlack);
  VLine(dc, rc.left, rc.top, rc.bottom, kBlack);
  VLine(dc, rc.left + kBar, rc.top, rc.bottom, kBlack);
  Fill(dc, RECT{rc.left + kBar + 1, rc.top, rc.right - 10, rc.bottom}, window);
  const UINT format = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX;
  const RECT label{rc.left + 12, rc.top, rc.right - 10, rc.bottom};
  // The title takes the first row and the text the second, so an event of a single row shows only
  // its title.
  if (slot.begin) Text(dc, event.GetTitle(), label, m_minuteFont, kBlack, format);
  else if (slot.secondRow) Text(dc, event.GetText(), label, m_minuteFont, kBlack, format);
  if (slot.begin) HLine(dc, rc.left + kBar + 1, rc.right - 10, rc.top, kBlack);
  if (slot.end) HLine(dc, rc.left + kBar + 1, rc.right - 10, rc.bottom - 1, kBlack);
  VLine(dc, rc.right - 10, rc.top, rc.bottom, kBlack);
}

// ---- mouse

const CShowedCell* CCalendarList::HitTest(int row, int column, POINT point) {
  // The time column and points outside the 48 rows have no slot.
  if (column < 1 || row < 0 || row >= CShowedCellMatrix::kRows) return nullptr;
  RECT header{};
  if (!::SendMessageW(GetHeader(), HDM_GETITEMRECT, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&header)) ||
      header.right <= header.left)
    return nullptr;
  const CShowedCellMatrix& layout = m_showed.Get(m_first + column - 1, m_data);
  const int slots = layout.GetSlotCount();
  if (slots <= 0 || point.x < header.left) return nullptr;
  // The inverse of the drawing: 70 pixels into a 150-pixel column with 3 slots is 210 / 150, slot
  // 1, drawn from 50 to 100.
  const int slot = slots * (point.x - header.left) / (header.right - header.left);
  if (slot < 0 || slot >= slots) return nullptr;
  // The pointer leads into the kept layout and is valid only until that day is dropped from
  // m_showed.
  return &layout.Cell(row, slot);
}

LRESULT CCalendarList::Parent(UINT message, WPARAM wParam, LPARAM lParam) {
  return ::SendMessageW(::GetParent(m_hWnd), message, wParam, lParam);
}

LRESULT CCalendarList::OnClick(int, LPNMHDR hdr, BOOL&) {
  const auto* a = reinterpret_cast<const NMITEMACTIVATE*>(hdr);
  const CShowedCell* cell = HitTest(a->iItem, a->iSubItem, a->ptAction);
  // A free slot and a miss both report id 0, which tells the parent that nothing is selected.
  Parent(CLN_SEL_CHANGE, static_cast<WPARAM>(cell ? cell->id : 0), 0);
  return 0;
}

LRESULT CCalendarList::OnDblClick(int, LPNMHDR hdr, BOOL&) {
  const auto* a = reinterpret_cast<const NMITEMACTIVATE*>(hdr);
  const CShowedCell* cell = HitTest(a->iItem, a->iSubItem, a->ptAction);
  if (cell && cell->id != 0) {
    // Forgetting the tip makes the next hover ask the parent again, since the event may be changed
    // once it is open.
    m_tipId = -1;
    m_tipText.Empty();
    Parent(CLN_OPEN_EVENT, static_cast<WPARAM>(cell->id), 0);
  } else {
    // Column 3 and row 19 send m_first + 2 and 19, which CLN_NEW_EVENTParamToDat turns into 9:30
    // on the third shown day.
    Parent(CLN_NEW_EVENT, static_cast<WPARAM>(m_first + a->iSubItem - 1), static_cast<LPARAM>(a->iItem));
  }
  return 0;
}

bool CCalendarList::OnToolTip(NMTTDISPINFOW* info) {
  POINT point{};
  ::GetCursorPos(&point);
  ::ScreenToClient(m_hWnd, &point);
  return ToolTipAt(point, info);
}

bool CCalendarList::ToolTipAt(POINT point, NMTTDISPINFOW* info) {
  LVHITTESTINFO ht{};
  ht.pt = point;
  SubItemHitTest(&ht);
  const CShowedCell* cell = ht.iItem >= 0 && ht.iSubItem != 0 ? HitTest(ht.iItem, ht.iSubItem, point) : nullptr;
  if (!cell || cell->id == 0) {
    // Resetting the id here means that coming back to the same event asks for its text anew.
    m_tipId = -1;
    m_tipText.Empty();
    return false;
  }
  // While the pointer stays on one event, its rows share the id and the parent is asked only once.
  if (cell->id != m_tipId) {
    m_tipId = cell->id;
    const auto* text = reinterpret_cast<const char16_t*>(Parent(CLN_GET_TOOLTIP, static_cast<WPARAM>(cell->id), 0));
    // The text is copied into the member, so the parent's buffer is not needed after this; a null
    // answer becomes an empty text.
    m_tipText = text ? text : u"";
  }
  // The tooltip gets a pointer into m_tipText, which therefore has to stay unchanged while the tip
  // uses it.
  if (info) info->lpszText = const_cast<LPWSTR>(m_tipText.GetString());
  return true;
}
