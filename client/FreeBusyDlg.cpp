/*
 * Shows members' busy times as rows of a time grid beside a list of their names, and lets the user
 * choose an interval in the grid or in the date and time fields. One scale object, shared by the
 * dialog and both lists, turns days and hours into pixel columns; it has to be built before hours
 * or days are marked as off work. The date fields and the grid report their changes to each other
 * through the dialog, and comparisons within a small tolerance stop the echo. Members and entries
 * may be added before the window exists: they are kept and entered again when it opens.
 */
#include "client/FreeBusyDlg.h"

#include <algorithm>
#include <cmath>

#include "kelmirshare/controls/graphics/DrawHelpers.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/gdi/ImageList.h"
#include "platform/win/controls/DateCtrls.h"
#include "platform/win/controls/BasicControls.h"

using namespace DrawHelpers;

namespace {

constexpr COLORREF kBackground = RGB(235, 235, 235);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kSummaryBand = RGB(128, 128, 128);
constexpr COLORREF kBusy = RGB(0, 0, 255);
constexpr COLORREF kOffWork = RGB(128, 0, 128);
constexpr COLORREF kBusyDisabled = RGB(29, 29, 29);
constexpr COLORREF kOffWorkDisabled = RGB(54, 54, 54);
constexpr COLORREF kBorder = RGB(192, 192, 192);
constexpr COLORREF kStartMarker = RGB(140, 188, 118), kStartMarkerDisabled = RGB(166, 166, 166);
constexpr COLORREF kEndMarker = RGB(225, 117, 117), kEndMarkerDisabled = RGB(150, 150, 150);
constexpr int kRow = CFreeBusyListCtrl::kRowHeight;
constexpr int kTipMaxWidth = 300;
constexpr int kMemberTitles = 2108;
constexpr int kApplyDelayMs = 1;

// Dates are day numbers with the time as the fraction, so the floor is today's midnight.
double Today() { return std::floor(static_cast<double>(CDateTime())); }

}  // namespace

CFreeBusyDlg::CFreeBusyDlg() = default;

// The brushes and fonts are null if the window was never opened or painted. The member images set
// through SetImageList are not destroyed here; only the grid's own list is.
CFreeBusyDlg::~CFreeBusyDlg() {
  for (HGDIOBJ o : {static_cast<HGDIOBJ>(m_busyBrush), static_cast<HGDIOBJ>(m_offWorkBrush),
                    static_cast<HGDIOBJ>(m_hatchBrush), static_cast<HGDIOBJ>(m_font), static_cast<HGDIOBJ>(m_boldFont)})
    if (o) DeleteObject(o);
  if (m_gridImages) ImageList_Destroy(m_gridImages);
}

// ---- what the derived dialog fills

void CFreeBusyDlg::SetDays(double first, double last) {
  // The epsilon keeps a midnight stored a hair too low from being floored to the day before.
  m_firstRequested = std::floor(first + QelDataMan::kDateEpsilon);
  m_lastRequested = std::floor(last + QelDataMan::kDateEpsilon);
  // Without a window the days are only remembered; OnInitDialog builds the scale from them later.
  if (!m_hWnd) return;
  RebuildScale();
  PlaceSelection();
}

void CFreeBusyDlg::SetWorkTime(int startHour, int endHour) {
  m_startHour = startHour;
  m_endHour = endHour;
  if (!m_hWnd) return;
  RebuildScale();
  PlaceSelection();
}

// A member's index in m_members is also its row in the member list, and its row in the grid after
// the fixed rows. A second member with the same id is refused, since entries are found by id.
bool CFreeBusyDlg::AddMember(long id, const CString& name, int image) {
  if (Find(id)) return false;
  FreeBusyMember member;
  member.id = id;
  member.name = name;
  member.image = image;
  m_members.push_back(member);
  m_grid.SetMemberCount(static_cast<int>(m_members.size()));
  m_memberList.SetMemberCount(static_cast<int>(m_members.size()));
  if (m_hWnd) {
    HWND list = GetDlgItem(kMemberList);
    LVITEMW it{};
    it.mask = LVIF_IMAGE | LVIF_PARAM | LVIF_TEXT;
    it.iItem = static_cast<int>(m_members.size()) - 1;
    it.iImage = image;
    it.lParam = id;
    // The first column carries only the icon; the name goes into the second one below.
    it.pszText = const_cast<LPWSTR>(u"");
    const int row = static_cast<int>(::SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it)));
    LVITEMW text{};
    text.iSubItem = 1;
    text.pszText = const_cast<LPWSTR>(name.GetString());
    ::SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&text));
    LVITEMW gridRow{};
    gridRow.mask = LVIF_PARAM;
    // The current item count is the index behind the last row, so the member lands after the fixed
    // rows and the earlier members.
    gridRow.iItem = static_cast<int>(::SendMessageW(GetDlgItem(kGrid), LVM_GETITEMCOUNT, 0, 0));
    gridRow.lParam = id;
    ::SendMessageW(GetDlgItem(kGrid), LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&gridRow));
    ::InvalidateRect(GetDlgItem(kGrid), nullptr, FALSE);
  }
  return true;
}

// The grid is not left empty: its fixed rows are put back at once, because the next AddMember
// appends behind them.
void CFreeBusyDlg::ClearMembers() {
  m_members.clear();
  m_summary.clear();
  m_grid.SetMemberCount(0);
  m_memberList.SetMemberCount(0);
  if (!m_hWnd) return;
  ::SendMessageW(GetDlgItem(kMemberList), LVM_DELETEALLITEMS, 0, 0);
  HWND grid = GetDlgItem(kGrid);
  ::SendMessageW(grid, LVM_DELETEALLITEMS, 0, 0);
  for (int i = 0; i < CFreeBusyListCtrl::kFixedRows; ++i) {
    LVITEMW it{};
    it.mask = LVIF_PARAM;
    it.iItem = i;
    it.lParam = 0;
    ::SendMessageW(grid, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
  }
  ::InvalidateRect(grid, nullptr, FALSE);
}

// The members stay, but without entries their rows are painted hatched, as having no information.
void CFreeBusyDlg::ClearBusyTimes() {
  m_summary.clear();
  for (FreeBusyMember& m : m_members) m.entries.clear();
  if (m_hWnd) ::InvalidateRect(GetDlgItem(kGrid), nullptr, FALSE);
}

// The pointer goes into a vector and is valid only until a member is added or the members are
// cleared.
FreeBusyMember* CFreeBusyDlg::Find(long id) {
  for (FreeBusyMember& m : m_members)
    if (m.id == id) return &m;
  return nullptr;
}

// Entries for an unknown id are dropped silently. Adding does not repaint the grid.
void CFreeBusyDlg::Add(long id, double from, double until, int kind, const CString& text) {
  FreeBusyMember* member = Find(id);
  if (!member) return;
  FreeBusyEntry entry{from, until, kind, text};
  member->entries.push_back(entry);
  // The summary row gets its own copy of the entry, for whichever member it is. An entry of kind 0
  // stays in the member's row only.
  if (kind != 0) m_summary.push_back(entry);
}

void CFreeBusyDlg::AddBusy(long id, double from, double until, const CString& text) {
  Add(id, from, until, FreeBusyEntry::kBusy, text);
}
void CFreeBusyDlg::AddOffWork(long id, double from, double until) {
  Add(id, from, until, FreeBusyEntry::kOffWork, CString());
}
void CFreeBusyDlg::AddNoInfo(long id, double from, double until) {
  Add(id, from, until, FreeBusyEntry::kNoInfo, CString());
}

// Marks the hours outside work on each day of the scale: with 8 and 17, a day gets one entry from
// midnight to 8:00 and one from 17:00 to the next midnight. A start of 0 or an end of 24 adds
// nothing on that side. The days come from the current scale, so days added to the scale later are
// not marked.
bool CFreeBusyDlg::MarkNonWorkingHours(long id, int startHour, int endHour) {
  if (!Find(id)) return false;
  for (double d = m_scale.firstDay; d < m_scale.endDay - QelDataMan::kDateEpsilon; d += 1) {
    if (startHour > 0) AddOffWork(id, d, d + startHour * CFreeBusyScale::kHour);
    if (endHour < 24) AddOffWork(id, d + endHour * CFreeBusyScale::kHour, d + 1);
  }
  return true;
}

// The argument is a bit mask: a day whose GetDay value shares no bit with it becomes off work from
// midnight to midnight. With a mask of 0 each day is marked.
bool CFreeBusyDlg::MarkNonWorkingDays(long id, long days) {
  if (!Find(id)) return false;
  for (double d = m_scale.firstDay; d < m_scale.endDay - QelDataMan::kDateEpsilon; d += 1) {
    const int weekday = CDateTime(d).GetDay();
    if ((weekday & days) == 0) AddOffWork(id, d, d + 1);
  }
  return true;
}

// The interval is read from the picker, which the grid's selection is copied into by
// OnGridSelChanged.
void CFreeBusyDlg::GetInterval(double& start, double& end) {
  start = m_picker.GetStartDate();
  end = m_picker.GetEndDate();
}

// Before the window exists the list is only stored, and OnInitDialog attaches it. The grid's row
// height is taken from the icons there, and not again on a later call.
void CFreeBusyDlg::SetImageList(HIMAGELIST list) {
  m_images = list;
  if (m_hWnd) ::SendMessageW(GetDlgItem(kMemberList), LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(list));
}

bool CFreeBusyDlg::IsGridEnabled() const { return ::IsWindowEnabled(::GetDlgItem(m_hWnd, kGrid)) != FALSE; }

// ---- the scale and the selection

void CFreeBusyDlg::RebuildScale() {
  m_rangeGiven = m_firstRequested > 0;
  // The scale starts one day before the first selectable day and ends, exclusively, one day after
  // the last. Requested days 100 to 104 give firstDay 99 and endDay 105. Without a first day,
  // today takes its place.
  m_scale.firstDay = m_rangeGiven ? m_firstRequested - 1 : Today() - 1;
  double last = m_lastRequested;
  // A last day that is missing or too early gives a span of 31 days: with firstDay 99 the last day
  // becomes 130 and endDay 131.
  if (last <= m_scale.firstDay) last = m_scale.firstDay + 31;
  m_scale.endDay = last + 1;
  m_scale.startHour = m_startHour;
  m_scale.endHour = m_endHour;
  // The scroll counts pixels of the old columns and means nothing on a new scale.
  m_scale.scroll = 0;
  if (m_rangeGiven) m_picker.SetRange(static_cast<long>(last));
  m_picker.SetWorkTime(m_startHour, m_endHour);
}

void CFreeBusyDlg::PlaceSelection() {
  // The selection starts as the first half hour of work on the first selectable day, which is the
  // scale's second day: 8:00 to 8:30 for a start hour of 8.
  const double start = m_scale.firstDay + 1 + m_scale.startHour * CFreeBusyScale::kHour;
  m_picker.SetStartDate(start);
  m_picker.SetEndDate(start + CFreeBusyScale::kHalfHour);
  if (m_hWnd) {
    // The grid draws again once timer 1 has applied the selection.
    ::SendMessageW(GetDlgItem(kGrid), WM_SETREDRAW, FALSE, 0);
    // A repeated call before the timer fires only restarts it, as the timer id is the same.
    SetTimer(kApplyTimer, kApplyDelayMs);
  }
  m_grid.SetSelection(start, start + CFreeBusyScale::kHalfHour);
}

void CFreeBusyDlg::SelectionFromPicker() {
  // While the fields hold no valid interval, the grid keeps its last selection.
  if (m_picker.IsValid(false) != 0) return;
  const double start = m_picker.GetStartDate(), end = m_picker.GetEndDate();
  // The grid's own changes come back here through the picker; an equal selection ends that round
  // trip.
  if (std::fabs(start - m_grid.GetStart()) < QelDataMan::kDateEpsilon && std::fabs(end - m_grid.GetEnd()) < QelDataMan::kDateEpsilon) return;
  m_grid.SetSelection(start, end);
  // A start outside the shown hours widened the scale: the picker offers those hours.
  m_picker.SetWorkTime(m_scale.startHour, m_scale.endHour);
}

// ---- messages

LRESULT CFreeBusyDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  // The order matters from here on: columns before rows, the scale before the derived dialog's
  // part, and the selection last.
  CenterWindow(GetParent());
  m_busyBrush = CreateSolidBrush(kBusy);
  m_offWorkBrush = CreateSolidBrush(kOffWork);
  m_hatchBrush = CreateHatchBrush(HS_FDIAGONAL, kBlack);
  m_picker.Init(m_hWnd, kSelStartDate, kSelEndDate, kSelStartTime, kSelEndTime);
  m_picker.AllowEmpty(false);
  // The member list.
  HWND list = GetDlgItem(kMemberList);
  m_memberList.SubclassWindow(list);
  ::SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
  const CStringResArray titles(kMemberTitles);
  LVCOLUMNW column{};
  column.mask = LVCF_WIDTH | LVCF_TEXT;
  column.cx = 23;
  column.pszText = const_cast<LPWSTR>(u"");
  ::SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
  RECT listRect{};
  ::GetClientRect(list, &listRect);
  const CString title = titles[0];
  // The name column takes what the 23 pixels of the icon column leave, less 2 more: a client width
  // of 200 gives 175. It never gets narrower than 40.
  column.cx = std::max(40, static_cast<int>(listRect.right - 25));
  column.pszText = const_cast<LPWSTR>(title.GetString());
  ::SendMessageW(list, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&column));
  if (m_images) ::SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(m_images));
  // The grid: one column, the fixed rows, painted by the dialog.
  HWND grid = GetDlgItem(kGrid);
  m_grid.SubclassWindow(grid);
  int iconHeight = 16, iconWidth = 0;
  if (m_images) ImageList_GetIconSize(m_images, &iconWidth, &iconHeight);
  // An empty list one pixel wide, attached only for its height: a report list makes its rows at
  // least as tall as its small images, so the grid's rows can match those with icons.
  m_gridImages = ImageList_Create(1, iconHeight, ILC_COLOR24, 1, 0);
  ::SendMessageW(grid, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(m_gridImages));
  column.cx = m_scale.width;
  column.pszText = const_cast<LPWSTR>(u"");
  ::SendMessageW(grid, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
  ::SendMessageW(grid, LVM_SETBKCOLOR, 0, kBackground);
  // Members added before the window existed are taken out and added again, so that each gets its
  // rows in both lists. They have to leave m_members first, or AddMember would refuse them as
  // duplicates. ClearMembers also empties the summary, which Add then fills again without doubling
  // it.
  const std::vector<FreeBusyMember> members = std::move(m_members);
  m_members.clear();
  ClearMembers();
  for (const FreeBusyMember& m : members) {
    AddMember(m.id, m.name, m.image);
    for (const FreeBusyEntry& e : m.entries) Add(m.id, e.from, e.until, e.kind, e.text);
  }
  // The layout.
  m_layout.Initialize(m_hWnd);
  for (int id : {1278, 1279, 1283, 1275, 1276, 1277, 1282, 1057, 1058, 1044, 1046, 1280, 1281})
    m_layout.AnchorControl(CUILayout::BOTTOM_LEFT, CUILayout::BOTTOM_LEFT, id);
  // The grid takes up both the extra width and the extra height of the dialog; the member list
  // grows only in height.
  m_layout.AnchorControl(CUILayout::TOP_LEFT, CUILayout::BOTTOM_RIGHT, kGrid);
  m_layout.AnchorControl(CUILayout::BOTTOM_LEFT, CUILayout::BOTTOM_RIGHT, 1086);
  m_layout.AnchorControl(CUILayout::TOP_LEFT, CUILayout::BOTTOM_LEFT, kMemberList);
  // The scale and the selection, the zoom steps at 100%.
  m_grid.AttachScale(&m_scale);
  // Both lists hold a pointer to the dialog's one scale, so later changes to it reach them without
  // being copied.
  m_memberList.AttachScale(&m_scale);
  RebuildScale();
  HWND combo = GetDlgItem(kScaleCombo);
  for (int percent : kZoomPercent) {
    CString text;
    text.Format(u"%d%%", percent);
    ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
  }
  ::SendMessageW(combo, CB_SETCURSEL, 4, 0);
  // Has to be the same index as the one selected in the combo box, since OnScaleChange uses the
  // combo's index for the width.
  m_scale.width = kZoomWidth[4];
  // Here the derived dialog can already mark hours and days, because the scale has its range;
  // PlaceSelection follows so that it uses the work hours set there.
  OnInitDialogEx();
  PlaceSelection();
  m_trackTip.Attach(m_hWnd, grid);
  RECT rc{};
  ::GetWindowRect(m_hWnd, &rc);
  // The size the dialog opens with is also the smallest it can be dragged to.
  m_minimum = SIZE{rc.right - rc.left, rc.bottom - rc.top};
  return TRUE;
}

LRESULT CFreeBusyDlg::OnSize(UINT, WPARAM, LPARAM lParam, BOOL&) {
  // Read before the layout moves the grid and set again afterwards, so that the same time stays at
  // the left edge.
  const int scroll = m_scale.scroll;
  m_layout.AdjustControls(LOWORD(lParam), HIWORD(lParam));
  m_grid.ScrollTo(scroll);
  m_grid.RecalcPixels();
  ::InvalidateRect(m_hWnd, nullptr, FALSE);
  return 0;
}

LRESULT CFreeBusyDlg::OnGetMinMaxInfo(UINT, WPARAM, LPARAM lParam, BOOL&) {
  auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
  // Windows asks for the limits before the dialog is initialised; until then the minimum is zero
  // and its defaults stand.
  if (m_minimum.cx > 0) info->ptMinTrackSize = POINT{m_minimum.cx, m_minimum.cy};
  return 0;
}

LRESULT CFreeBusyDlg::OnGridHScrolled(int, LPNMHDR, BOOL&) {
  ::InvalidateRect(GetDlgItem(kGrid), nullptr, FALSE);
  return 0;
}

LRESULT CFreeBusyDlg::OnVScrolled(int, LPNMHDR hdr, BOOL&) {
  // The sender's position is passed to the other list, which keeps each name level with its row of
  // times.
  if (hdr->idFrom == static_cast<UINT_PTR>(kGrid)) {
    m_memberList.SetVerticalPos(m_grid.GetVerticalPos(), false);
    ::SendMessageW(GetDlgItem(kMemberList), LVM_ENSUREVISIBLE, static_cast<WPARAM>(m_grid.GetVerticalPos()), FALSE);
  } else {
    m_grid.SetVerticalPos(m_memberList.GetVerticalPos(), false);
  }
  return 0;
}

LRESULT CFreeBusyDlg::OnGridSelChanged(int, LPNMHDR hdr, BOOL&) {
  const auto* n = reinterpret_cast<NMFREEBUSYSEL*>(hdr);
  // Only the end that moved is written, and only if the picker differs, so a change that came from
  // the picker is not written back to it.
  if (n->startChanged && std::fabs(m_picker.GetStartDate() - n->start) >= QelDataMan::kDateEpsilon) m_picker.SetStartDate(n->start);
  if (n->endChanged && std::fabs(m_picker.GetEndDate() - n->end) >= QelDataMan::kDateEpsilon) m_picker.SetEndDate(n->end);
  return 0;
}

LRESULT CFreeBusyDlg::OnPickerNotify(int id, LPNMHDR hdr, BOOL& handled) {
  if (id != kSelStartDate && id != kSelEndDate) {
    handled = FALSE;
    return 0;
  }
  const auto* change = reinterpret_cast<NMDATETIMECHANGE*>(hdr);
  const double day = std::floor(static_cast<double>(CDateTime(change->st)) + QelDataMan::kDateEpsilon);
  // Never before the first selectable day, nor (with a range) on or after its end.
  if (day < m_scale.firstDay + 1 - QelDataMan::kDateEpsilon || (m_rangeGiven && day >= m_scale.endDay - QelDataMan::kDateEpsilon)) {
    // A refused date is replaced by the grid's, which still has the last accepted selection. With
    // requested days 100 to 104, day 99 and day 105 are refused.
    if (id == kSelStartDate)
      m_picker.SetStartDate(m_grid.GetStart());
    else
      m_picker.SetEndDate(m_grid.GetEnd());
    return 0;
  }
  LRESULT ignored = 0;
  // The picker has to process the notification first, because SelectionFromPicker reads the new
  // date from it.
  m_picker.ProcessWindowMessage(m_hWnd, WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(hdr), ignored, 0);
  SelectionFromPicker();
  return 0;
}

LRESULT CFreeBusyDlg::OnPickerTime(WORD code, WORD id, HWND, BOOL& handled) {
  if (id != kSelStartTime && id != kSelEndTime) {
    handled = FALSE;
    return 0;
  }
  // As with the dates, the picker takes in the new time before the grid is compared with it.
  LRESULT ignored = 0;
  m_picker.ProcessWindowMessage(m_hWnd, WM_COMMAND, MAKEWPARAM(id, code), 0, ignored, 0);
  SelectionFromPicker();
  return 0;
}

LRESULT CFreeBusyDlg::OnCancel(WORD, WORD, HWND, BOOL&) {
  EndDialog(IDCANCEL);
  return 0;
}

LRESULT CFreeBusyDlg::OnScaleChange(WORD, WORD, HWND, BOOL&) {
  const int at = static_cast<int>(::SendMessageW(GetDlgItem(kScaleCombo), CB_GETCURSEL, 0, 0));
  // The combo box answers -1 when nothing is selected.
  if (at < 0 || at >= static_cast<int>(std::size(kZoomWidth))) return 0;
  m_scale.width = kZoomWidth[at];
  // The old scroll would point to another time at the new width. The selection's pixels are worked
  // out for that width before the grid scrolls to them.
  m_scale.scroll = 0;
  m_grid.RecalcPixels();
  m_grid.ScrollToSelection();
  ::InvalidateRect(GetDlgItem(kGrid), nullptr, FALSE);
  return 0;
}

LRESULT CFreeBusyDlg::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  switch (wParam) {
    case kApplyTimer:
      // Windows timers repeat, so this one is ended at its first tick.
      KillTimer(kApplyTimer);
      // The selection is applied while drawing is still off, so the grid appears once, in its
      // final state.
      SelectionFromPicker();
      ::SendMessageW(GetDlgItem(kGrid), WM_SETREDRAW, TRUE, 0);
      ::InvalidateRect(GetDlgItem(kGrid), nullptr, FALSE);
      return 0;
    case CFreeBusyListCtrl::kScrollLeftTimer:
    case CFreeBusyListCtrl::kScrollRightTimer:
      m_grid.AutoScroll(wParam);
      return 0;
    default:
      handled = FALSE;
      return 0;
  }
}

LRESULT CFreeBusyDlg::OnCtlColorStatic(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  const int id = ::GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
  // Windows paints the control's background with the returned brush and does not take it over,
  // which is why the brushes are members and live as long as the dialog.
  if (id == kBusySwatch) return reinterpret_cast<LRESULT>(m_busyBrush);
  if (id == kOffWorkSwatch) return reinterpret_cast<LRESULT>(m_offWorkBrush);
  if (id == kNoInfoSwatch) return reinterpret_cast<LRESULT>(m_hatchBrush);
  handled = FALSE;
  return 0;
}

LRESULT CFreeBusyDlg::OnGetToolTip(int, LPNMHDR hdr, BOOL& handled) {
  auto* info = reinterpret_cast<NMTTDISPINFOW*>(hdr);
  // The sender may be named by window handle or by control id, depending on how the tool was
  // registered, so both are accepted.
  if (reinterpret_cast<HWND>(info->hdr.idFrom) != GetDlgItem(kGrid) && info->hdr.idFrom != static_cast<UINT_PTR>(kGrid)) {
    handled = FALSE;
    return 0;
  }
  POINT point{};
  ::GetCursorPos(&point);
  ::ScreenToClient(GetDlgItem(kGrid), &point);
  // The tooltip reads the text after this handler has returned, so the string has to outlive the
  // call.
  static CString text;
  text = TipAt(point);
  info->lpszText = const_cast<LPWSTR>(text.GetString());
  ::SendMessageW(info->hdr.hwndFrom, TTM_SETMAXTIPWIDTH, 0, kTipMaxWidth);
  return 0;
}

CString CFreeBusyDlg::TipAt(POINT point) const {
  const int row = point.y / kRow;
  // The vertical position counts members: at position 5, the first row below the fixed ones
  // belongs to member 5.
  const int member = m_grid.GetVerticalPos() + row - CFreeBusyListCtrl::kFixedRows;
  if (row < CFreeBusyListCtrl::kFixedRows || member < 0 || member >= static_cast<int>(m_members.size())) return {};
  const int abs = point.x + m_scale.scroll;
  const int column = abs / std::max(1, m_scale.width);
  if (column < 0 || column >= m_scale.ColumnCount()) return {};
  // The pixels within the column become a fraction of its hour: at a width of 40, pixel 100 lies
  // in column 2 with 20 left over, which is half past that hour.
  const double time = m_scale.ColumnStart(column) +
                      static_cast<double>(abs - column * m_scale.width) / m_scale.width * CFreeBusyScale::kHour;
  CString best;
  // Where entries overlap, the longest text wins. Entries without text, such as off-work time,
  // never give a tip.
  for (const FreeBusyEntry& e : m_members[static_cast<size_t>(member)].entries)
    if (e.from <= time && time <= e.until && e.text.GetLength() > best.GetLength()) best = e.text;
  return best;
}

// ---- painting

LRESULT CFreeBusyDlg::OnCustomDraw(int, LPNMHDR hdr, BOOL&) {
  auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(hdr);
  switch (cd->nmcd.dwDrawStage) {
    case CDDS_PREPAINT: return CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT;
    // The control draws no row itself; the whole grid is painted in one go after its own pass,
    // through a buffer that avoids flicker.
    case CDDS_ITEMPREPAINT: return CDRF_SKIPDEFAULT;
    case CDDS_POSTPAINT: {
      RECT client{};
      ::GetClientRect(GetDlgItem(kGrid), &client);
      CPaintBuffer buffer(cd->nmcd.hdc, client);
      Paint(buffer.Dc(), client);
      buffer.Flush();
      return CDRF_SKIPDEFAULT;
    }
    default: return CDRF_DODEFAULT;
  }
}

void CFreeBusyDlg::EnsureFonts(HDC dc) {
  // The fonts are made at the first paint, when a device context gives the resolution, and then
  // kept.
  if (m_font) return;
  // 8 points in pixels, rounded by the added 36: at 96 dpi this is 804 / 72, so -11. A negative
  // height asks for the character height without the internal leading.
  const int height = -((8 * GetDeviceCaps(dc, LOGPIXELSY) + 36) / 72);
  for (int weight : {FW_NORMAL, FW_BOLD}) {
    HFONT font = CreateFontW(height, 0, 0, 0, weight, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, u"Arial");
    (weight == FW_BOLD ? m_boldFont : m_font) = font;
  }
}

// Paints the part of each entry that falls into one hour column. An entry from 9:15 to 10:30 at a
// width of 40 covers pixels 10 to 40 of the 9:00 column and 0 to 20 of the next. Where entries
// overlap, the later one in the list covers the earlier.
void CFreeBusyDlg::PaintEntries(HDC dc, const std::vector<FreeBusyEntry>& entries, int column, const RECT& cell,
                                bool enabled) {
  const double hourStart = m_scale.ColumnStart(column), hourEnd = hourStart + CFreeBusyScale::kHour;
  const bool lastOfDay = m_scale.Hours() > 0 && column % m_scale.Hours() == m_scale.Hours() - 1;
  // The day's last column ends in a white separator, which the bars must leave free.
  const int right = lastOfDay ? cell.right - 4 : cell.right;
  for (const FreeBusyEntry& e : entries) {
    // An entry that merely touches the hour's edge is not part of it.
    if (e.until <= hourStart + QelDataMan::kDateEpsilon || e.from >= hourEnd - QelDataMan::kDateEpsilon) continue;
    const double f0 = std::max(e.from, hourStart), f1 = std::min(e.until, hourEnd);
    RECT bar{cell.left + static_cast<int>(std::lround((f0 - hourStart) / CFreeBusyScale::kHour * m_scale.width)),
             cell.top + 3,
             cell.left + static_cast<int>(std::lround((f1 - hourStart) / CFreeBusyScale::kHour * m_scale.width)),
             cell.bottom - 2};
    bar.right = std::min<LONG>(bar.right, right);
    if (bar.right <= bar.left) continue;
    switch (e.kind) {
      case FreeBusyEntry::kBusy: Fill(dc, bar, enabled ? kBusy : kBusyDisabled); break;
      case FreeBusyEntry::kOffWork: Fill(dc, bar, enabled ? kOffWork : kOffWorkDisabled); break;
      // Any other kind is drawn as missing information, in the same hatching as a member without
      // entries.
      default:
        Fill(dc, bar, kWhite);
        FillRect(dc, &bar, m_hatchBrush);
        break;
    }
  }
}

void CFreeBusyDlg::Paint(HDC dc, const RECT& client) {
  EnsureFonts(dc);
  Fill(dc, client, kBackground);
  const bool enabled = IsGridEnabled();
  const int startPx = m_grid.StartPixel(), endPx = m_grid.EndPixel();
  const int hours = std::max(1, m_scale.Hours());
  // Rounded up, so that a row cut off by the lower edge is painted too.
  const int rows = (client.bottom - client.top + kRow - 1) / kRow;
  // Rows 0 and 1 belong to the header and row 2 is the summary. The member index means something
  // only below that, so the end of the members is not tested for row 2.
  for (int r = 2; r < rows; ++r) {
    const int member = m_grid.GetVerticalPos() + r - CFreeBusyListCtrl::kFixedRows;
    if (r > 2 && member >= static_cast<int>(m_members.size())) break;
    const RECT rowRect{client.left, r * kRow, client.right, r * kRow + kRow};
    for (int c = 0; c < m_scale.ColumnCount(); ++c) {
      const RECT cell{m_scale.ColumnLeft(c), rowRect.top, m_scale.ColumnLeft(c) + m_scale.width, rowRect.bottom};
      if (cell.right <= client.left || cell.left >= client.right) continue;
      // The selected part of this cell; right is not greater than left when the selection lies
      // elsewhere.
      const RECT inSelection{std::max<LONG>(cell.left, startPx), cell.top + 2, std::min<LONG>(cell.right, endPx),
                             cell.bottom - 2};
      if (r == 2) {
        Fill(dc, RECT{cell.left, cell.top + 2, cell.right, cell.bottom - 2}, kSummaryBand);
        if (inSelection.right > inSelection.left) Fill(dc, inSelection, kWhite);
        PaintEntries(dc, m_summary, c, cell, enabled);
      } else {
        const FreeBusyMember& m = m_members[static_cast<size_t>(member)];
        if (m.entries.empty()) {
          const RECT inside{cell.left, cell.top + 2, cell.right, cell.bottom - 2};
          Fill(dc, inside, kWhite);
          FillRect(dc, &inside, m_hatchBrush);
        } else {
          // The white of the selection goes down first, as the bars have to stay visible on top of
          // it.
          if (inSelection.right > inSelection.left) Fill(dc, inSelection, kWhite);
          PaintEntries(dc, m.entries, c, cell, enabled);
        }
      }
      HLine(dc, cell.left, cell.right, cell.top, kBorder);
      HLine(dc, cell.left, cell.right, cell.bottom - 1, kBorder);
      if (c % hours == hours - 1)
        Fill(dc, RECT{cell.right - 3, cell.top, cell.right, cell.bottom}, kWhite);
      else
        VLine(dc, cell.right - 1, cell.top, cell.bottom, kBorder);
    }
  }
  PaintHeader(dc, client);
  // The markers of the selection.
  const int top = CFreeBusyListCtrl::kHeaderHeight;
  // The markers come last, over cells and grid lines. Start covers 4 pixels and end 3, each with a
  // black line on its outer side, and the line above joins the two.
  Fill(dc, RECT{startPx - 1, top, startPx + 3, client.bottom}, enabled ? kStartMarker : kStartMarkerDisabled);
  Fill(dc, RECT{endPx - 1, top, endPx + 2, client.bottom}, enabled ? kEndMarker : kEndMarkerDisabled);
  VLine(dc, startPx - 2, top, client.bottom, kBlack);
  VLine(dc, endPx + 2, top, client.bottom, kBlack);
  HLine(dc, startPx - 2, endPx + 3, top - 1, kBlack);
}

// Dates go into the upper row at each day's first column, hours into the lower row at each column.
void CFreeBusyDlg::PaintHeader(HDC dc, const RECT& client) {
  const RECT band{client.left, 0, client.right, CFreeBusyListCtrl::kHeaderHeight};
  Fill(dc, band, kWhite);
  const int hours = std::max(1, m_scale.Hours());
  bool dayShown = false;
  int firstFull = -1;
  for (int c = 0; c < m_scale.ColumnCount(); ++c) {
    const int left = m_scale.ColumnLeft(c);
    if (left + m_scale.width <= client.left || left >= client.right) continue;
    // The first column whose left edge is visible; it carries the date if no day starts in view.
    if (firstFull < 0 && left >= client.left) firstFull = c;
    const bool dayStart = c % hours == 0;
    const double start = m_scale.ColumnStart(c);
    if (dayStart) {
      // The date gets 400 pixels and may run across the following hours, since one column is too
      // narrow for it.
      Text(dc, CDateTime(start).FormatLongDate(), RECT{left + 2, 1, left + 2 + 400, kRow}, m_boldFont, kBlack,
           DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
      dayShown = true;
    }
    if (dayStart && left <= client.left) continue;  // the leftmost day start: its date only
    CString hour;
    // With a start hour of 8 and 10 hours a day, column 12 is the third of the second day and
    // reads 10:00. The remainder by 24 turns an hour 24 into 0.
    hour.Format(u"%d:00", (m_scale.startHour + c % hours) % 24);
    Text(dc, hour, RECT{left + 2, kRow, left + m_scale.width, 2 * kRow}, m_font, kBlack,
         DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  }
  // When the view lies in the middle of a day, that day's date would be scrolled out to the left,
  // so it is written over the first full column instead.
  if (!dayShown && firstFull >= 0) {
    const int left = m_scale.ColumnLeft(firstFull);
    Text(dc, CDateTime(m_scale.ColumnStart(firstFull)).FormatLongDate(), RECT{left + 2, 1, left + 402, kRow},
         m_boldFont, kBlack, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  }
}
