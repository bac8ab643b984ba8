#include "quandel/ManagerViews.h"

#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "quandel/ManagerProgram.h"

bool CManagerViewContainer::OpenView(UINT viewId) {
  if (viewId != kThemesView || !m_hWnd) return false;
  if (!m_themes.m_hWnd) {
    RECT rc{};
    ::GetClientRect(m_hWnd, &rc);
    HWND list = ::CreateWindowExW(0, WC_LISTVIEWW, u"",
                                  WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS |
                                      LVS_NOCOLUMNHEADER,
                                  0, 0, rc.right, rc.bottom, m_hWnd, reinterpret_cast<HMENU>(static_cast<intptr_t>(viewId)),
                                  nullptr, nullptr);
    if (!list) return false;
    m_themes = list;
  }
  m_viewId = viewId;
  Reload();
  return true;
}

void CManagerViewContainer::Reload() {
  if (!m_themes.m_hWnd) return;
  m_themes.DeleteAllItems();
  if (QelDataMan::MManagerEx* man = GetManager()) m_themes.AddAllThemes(*man);
  Layout();
}

void CManagerViewContainer::Refresh(const MRefreshHint& hint) {
  if (hint.entityType == QelDataMan::entTheme || hint.action == MRefreshHint::Deleted ||
      hint.action == MRefreshHint::None)
    Reload();
}

void CManagerViewContainer::Layout() {
  if (!m_themes.m_hWnd) return;
  RECT rc{};
  ::GetClientRect(m_hWnd, &rc);
  ::MoveWindow(m_themes.m_hWnd, 0, 0, rc.right, rc.bottom, TRUE);
  m_themes.SetColumnWidth(0, rc.right > 4 ? rc.right - 4 : rc.right);
}

LRESULT CManagerViewContainer::OnSize(UINT, WPARAM, LPARAM, BOOL&) {
  Layout();
  return 0;
}

LRESULT CManagerViewContainer::OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  if (hdr && hdr->hwndFrom == m_themes.m_hWnd && (hdr->code == NM_DBLCLK || hdr->code == NM_RETURN)) {
    int row = m_themes.GetNextItem(-1, LVNI_SELECTED);
    if (row >= 0) ShowThemeWindow(static_cast<long>(m_themes.GetItemData(row)), false);
    return 0;
  }
  handled = FALSE;
  return 0;
}
