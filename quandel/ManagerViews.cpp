#include "quandel/ManagerViews.h"

#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "quandel/ManagerProgram.h"

CManagerViewContainer::CManagerViewContainer() = default;

CManagerViewContainer::~CManagerViewContainer() = default;

// The view's window is destroyed while its object lives, then the object goes.
LRESULT CManagerViewContainer::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  if (m_themes && m_themes->m_hWnd && ::IsWindow(m_themes->m_hWnd)) ::DestroyWindow(m_themes->m_hWnd);
  m_themes.reset();
  handled = FALSE;
  return 0;
}

bool CManagerViewContainer::OpenView(UINT viewId) {
  if (viewId != kThemesView || !m_hWnd) return false;
  if (!m_themes) {
    RECT rc{};
    ::GetClientRect(m_hWnd, &rc);
    auto view = std::make_unique<CThemesWnd>(GetManager());
    if (!view->Create(m_hWnd, rc, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP, 0, viewId))
      return false;
    m_themes = std::move(view);
  }
  m_viewId = viewId;
  m_themes->Open(MPageParms(viewId));
  Reload();
  return true;
}

void CManagerViewContainer::Reload() {
  if (!m_themes) return;
  m_themes->SetVyxManager(GetManager());
  if (GetManager()) m_themes->FillRows();
  Layout();
}

void CManagerViewContainer::Refresh(MRefreshHint& hint) {
  if (m_themes) m_themes->Refresh(&hint);
}

bool CManagerViewContainer::OnViewCommand(WPARAM wParam, LPARAM lParam) {
  if (!m_themes || !m_themes->m_hWnd) return false;
  LRESULT result = 0;
  return m_themes->ProcessWindowMessage(m_themes->m_hWnd, WM_COMMAND, wParam, lParam, result, 0) != FALSE;
}

BOOL CManagerViewContainer::PreTranslateMessage(MSG* msg) {
  if (!m_themes || !m_themes->m_hWnd) return FALSE;
  if (msg->hwnd != m_themes->m_hWnd && !::IsChild(m_themes->m_hWnd, msg->hwnd)) return FALSE;
  return m_themes->PreTranslateMessage(msg);
}

void CManagerViewContainer::Layout() {
  if (!m_themes || !m_themes->m_hWnd) return;
  RECT rc{};
  ::GetClientRect(m_hWnd, &rc);
  ::MoveWindow(m_themes->m_hWnd, 0, 0, rc.right, rc.bottom, TRUE);
}

LRESULT CManagerViewContainer::OnSize(UINT, WPARAM, LPARAM, BOOL&) {
  Layout();
  return 0;
}
