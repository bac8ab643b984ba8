/*
 * Prepares the template's controls in WM_INITDIALOG and then leaves period, selection and tooltip
 * work to m_link, which holds the two lists and the track tip by reference. The notification
 * handlers return the link's answer through handled, so a notification it declines goes on through
 * the message map.
 */
#include "kelmirshare/controls/calendar/CalendarDlg.h"

#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/DateTime.h"

// Members are built in the order the header declares them: m_list has to precede m_weekList, which
// takes its data, and m_link follows all it refers to.
CCalendarDlg::CCalendarDlg(UINT templateId)
    : IDD(templateId), m_weekList(m_list.GetData()), m_link(m_list, m_weekList, m_trackTip) {}

CCalendarDlg::~CCalendarDlg() = default;

LRESULT CCalendarDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  m_link.SetCalendar(GetDlgItem(IDC_CALENDAR));
  if (HWND calendar = m_link.GetCalendar()) {
    ::SendMessageW(calendar, MCM_SETMAXSELCOUNT, 7, 0);
    // The title colours follow the visual style only where the system has one.
    if (OSVer::GetOSVersion() == OSVer::osNT51) m_link.SetTitleColors();
  }
  HWND listView = GetDlgItem(IDC_LIST);
  if (listView) {
    m_list.SubclassWindow(listView);
    m_trackTip.Attach(m_hWnd, listView);
    RECT rc{};
    ::GetWindowRect(listView, &rc);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&rc), 2);
    m_weekList.Create(m_hWnd, rc, nullptr, WS_CHILD | WS_CLIPSIBLINGS);
  }
  // Comes last: showing the period needs the columns and rows made by SubclassWindow, and it can
  // send CLN_GET_DATA to this dialog before OnInitDialog returns.
  InitDefPeriod();
  return TRUE;
}

void CCalendarDlg::InitDefPeriod() {
  const LONG today = CalendarData::DayOf(CDateTime());
  m_link.ShowPeriod(today, today);
}

void CCalendarDlg::Reload(bool redraw) {
  m_list.Reload(redraw);
  m_weekList.Reload(redraw);
}

LRESULT CCalendarDlg::OnGetDayState(int, LPNMHDR hdr, BOOL& handled) {
  handled = m_link.OnGetDayState(hdr) ? TRUE : FALSE;
  return 0;
}

LRESULT CCalendarDlg::OnSelChange(int, LPNMHDR hdr, BOOL& handled) {
  handled = m_link.OnSelChange(hdr) ? TRUE : FALSE;
  return 0;
}

LRESULT CCalendarDlg::OnToolTipText(int, LPNMHDR hdr, BOOL& handled) {
  handled = m_link.OnToolTipText(hdr) ? TRUE : FALSE;
  return 0;
}
