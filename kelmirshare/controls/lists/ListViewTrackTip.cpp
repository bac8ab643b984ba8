// The list view's hover tip (see ListViewTrackTip.h).
#include "kelmirshare/controls/lists/ListViewTrackTip.h"

#include "kelmirshare/foundation/ShareModule.h"
#include "platform/win/controls/ControlStore.h"

// Messages of the subclassed list view go to alternate map 1; map 0 holds only WM_TIMER, which
// reaches this object through the owner's chained map.
CListViewTrackTip::CListViewTrackTip() : m_list(this, 1) {}

CListViewTrackTip::CListViewTrackTip(const CListViewTrackTip& other)
    : ATL::CMessageMap(),
      m_owner(other.m_owner),
      m_list(this, 1),
      m_tip(other.m_tip),
      m_tool(other.m_tool),
      m_timerId(other.m_timerId),
      m_timer(other.m_timer),
      m_delay(other.m_delay),
      m_item(other.m_item),
      m_subItem(other.m_subItem),
      m_tracking(other.m_tracking) {}

CListViewTrackTip::~CListViewTrackTip() {
  // IsWindow guards both calls, since either window may already be gone by the time this object is
  // destroyed.
  if (m_tip.m_hWnd && ::IsWindow(m_tip.m_hWnd)) m_tip.DestroyWindow();
  if (m_list.m_hWnd && ::IsWindow(m_list.m_hWnd)) m_list.UnsubclassWindow();
}

void CListViewTrackTip::Attach(HWND owner, HWND listView) {
  m_owner = owner;
  m_list.SubclassWindow(listView);
  m_tip.Create(nullptr, TTS_ALWAYSTIP | TTS_BALLOON, WS_EX_TOPMOST);
  ::SetWindowPos(m_tip.m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  m_tool = TTTOOLINFOW{};
  m_tool.cbSize = sizeof(TTTOOLINFOW);
  // With TTF_TRACK the tip shows only on TrackActivate, not by hovering, and TTF_ABSOLUTE puts it
  // exactly where TrackPosition says. The callback text below makes the tip ask hwnd, the owner,
  // for its words.
  m_tool.uFlags = TTF_IDISHWND | TTF_TRACK | TTF_ABSOLUTE;
  m_tool.hwnd = owner;
  m_tool.uId = reinterpret_cast<UINT_PTR>(listView);
  m_tool.hinst = GetShareBaseModule().GetResourceInstance();
  m_tool.lpszText = LPSTR_TEXTCALLBACKW;
  m_tip.AddTool(&m_tool);
  ShowTip(false);
}

void CListViewTrackTip::KillShowTimer() {
  if (m_timer) ::KillTimer(m_owner, m_timerId);
  m_timer = 0;
}

void CListViewTrackTip::ShowTip(bool show) { m_tip.TrackActivate(&m_tool, show ? TRUE : FALSE); }

LRESULT CListViewTrackTip::OnTimer(UINT, WPARAM id, LPARAM, BOOL& handled) {
  if (id != m_timerId) {
    handled = FALSE;  // the owner's own timers
    return 0;
  }
  // A window timer repeats until it is killed, so stopping it here makes the delay fire once.
  KillShowTimer();
  ShowTip(true);
  return 0;
}

LRESULT CListViewTrackTip::OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  handled = FALSE;  // the list view sees every move too
  KillShowTimer();
  if (!m_tracking) {
    // A TME_LEAVE request is used up by the WM_MOUSELEAVE it brings. m_tracking avoids asking
    // again on each move, and OnMouseLeave clears it so that the next visit asks anew.
    TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, m_list.m_hWnd, 0};
    m_tracking = ::TrackMouseEvent(&track) != FALSE;
  }
  LVHITTESTINFO hit{};
  hit.pt = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  ::SendMessageW(m_list.m_hWnd, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit));
  if (hit.iItem == -1) {
    ShowTip(false);
    return 0;
  }
  POINT at = hit.pt;
  ::ClientToScreen(m_list.m_hWnd, &at);
  // A pointer at screen (100, 200) puts the tip at (112, 216), clear of the hot spot.
  m_tip.TrackPosition(at.x + 12, at.y + 16);
  kel::win::controls::TipView view;
  if (kel::win::controls::GetTipView(m_tip.m_hWnd, &view) && view.visible) {
    if (hit.iItem == m_item && hit.iSubItem == m_subItem) return 0;  // the tip stays, following the pointer
    ShowTip(false);
  }
  // While no tip shows, each move over a cell restarts the full delay, so the tip comes only once
  // the pointer rests.
  m_item = hit.iItem;
  m_subItem = hit.iSubItem;
  KillShowTimer();
  m_delay = m_tip.GetDelayTime(TTDT_INITIAL);
  m_timer = ::SetTimer(m_owner, m_timerId, static_cast<UINT>(m_delay), nullptr);
  return 0;
}

LRESULT CListViewTrackTip::OnMouseLeave(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  m_tracking = false;
  KillShowTimer();
  ShowTip(false);
  return 0;
}
