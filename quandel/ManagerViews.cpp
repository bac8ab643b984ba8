#include "quandel/ManagerViews.h"

#include <cstdlib>

#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "quandel/ManagerProgram.h"
#include "quandel/MembersPane.h"
#include "quandel/MembersPaneWnd.h"
#include "quandel/ThemeShortcutsWnd.h"

namespace {
constexpr char16_t kRightSplitter[] = u"QuandelRightSplitter";
}  // namespace

CManagerViewContainer::CManagerViewContainer() = default;

CManagerViewContainer::~CManagerViewContainer() = default;

LRESULT CManagerViewContainer::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  const LRESULT result = DefWindowProc();
  RECT rc{};
  ::GetClientRect(m_hWnd, &rc);
  if (!m_split.Create(m_hWnd, rc, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN)) return -1;
  m_split.m_cxyMin = kMinRightWidth;
  m_split.m_bFullDrag = false;
  m_split.SetSplitterExtendedStyle(SPLIT_RIGHTALIGNED);
  auto members = std::make_unique<CMembersPaneWnd>();
  if (members->Create(m_split.m_hWnd, rc, nullptr, WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN)) {
    m_members = std::move(members);
    m_split.SetSplitterPane(SPLIT_PANE_RIGHT, m_members->m_hWnd, false);
  }
  m_split.SetSinglePaneMode(SPLIT_PANE_LEFT);
  return result;
}

// The view's window is destroyed while its object lives, then the object goes; the
// right column's width and the pane's flag are kept once a layout gave them.
LRESULT CManagerViewContainer::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  if (m_split.m_hWnd && m_split.m_xySplitterPos >= 0) {
    RECT rc{};
    ::GetClientRect(m_split.m_hWnd, &rc);
    const LONG width = rc.right - m_split.m_xySplitterPos - m_split.m_cxySplitBar - m_split.m_cxyBarEdge;
    WriteAppLong(u"Initial", kRightSplitter, (width > 0 ? width : kMinRightWidth) * (m_membersShown ? 1 : -1));
  }
  if (m_themes && m_themes->m_hWnd && ::IsWindow(m_themes->m_hWnd)) ::DestroyWindow(m_themes->m_hWnd);
  m_themes.reset();
  if (m_members && m_members->m_hWnd && ::IsWindow(m_members->m_hWnd)) ::DestroyWindow(m_members->m_hWnd);
  m_members.reset();
  handled = FALSE;
  return 0;
}

bool CManagerViewContainer::OpenView(const MPageParms& page) {
  const UINT viewId = page.GetViewID();
  const bool shortcuts = viewId == CThemeShortcutsWnd::kViewId;
  if ((viewId != kThemesView && !shortcuts) || !m_hWnd || !m_split.m_hWnd) return false;
  if (m_themes && m_viewId != viewId) {
    if (m_themes->m_hWnd && ::IsWindow(m_themes->m_hWnd)) ::DestroyWindow(m_themes->m_hWnd);
    m_themes.reset();
  }
  if (!m_themes) {
    RECT rc{};
    ::GetClientRect(m_split.m_hWnd, &rc);
    std::unique_ptr<CThemesWnd> view = shortcuts ? std::make_unique<CThemeShortcutsWnd>(GetManager())
                                                 : std::make_unique<CThemesWnd>(GetManager());
    if (!view->Create(m_split.m_hWnd, rc, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP, 0, viewId))
      return false;
    m_themes = std::move(view);
    m_split.SetSplitterPane(SPLIT_PANE_LEFT, m_themes->m_hWnd);
  }
  m_viewId = viewId;
  m_themes->Open(page);
  Reload();
  return true;
}

void CManagerViewContainer::Reload() {
  if (!m_themes) return;
  m_themes->SetVyxManager(GetManager());
  if (GetManager()) m_themes->FillRows();
  m_split.UpdateSplitterLayout();
}

void CManagerViewContainer::Refresh(MRefreshHint& hint) {
  if (m_themes) m_themes->Refresh(&hint);
}

HWND CManagerViewContainer::GetMembersPaneWnd() const { return m_members ? m_members->m_hWnd : nullptr; }

HWND CManagerViewContainer::GetMembersDialog() const { return m_members ? m_members->GetDialog() : nullptr; }

bool CManagerViewContainer::OnViewCommand(WPARAM wParam, LPARAM lParam) {
  // The members pane first, but only while the user works in it: its 32798 removes a
  // member, the list's removes a theme.
  HWND dialog = GetMembersDialog();
  HWND focus = ::GetFocus();
  if (dialog && m_membersShown && focus && (focus == dialog || ::IsChild(dialog, focus))) {
    LRESULT result = 0;
    if (m_members->Pane()->ProcessWindowMessage(dialog, WM_COMMAND, wParam, lParam, result, 0)) return true;
  }
  if (!m_themes || !m_themes->m_hWnd) return false;
  LRESULT result = 0;
  return m_themes->ProcessWindowMessage(m_themes->m_hWnd, WM_COMMAND, wParam, lParam, result, 0) != FALSE;
}

BOOL CManagerViewContainer::PreTranslateMessage(MSG* msg) {
  if (m_themes && m_themes->m_hWnd &&
      (msg->hwnd == m_themes->m_hWnd || ::IsChild(m_themes->m_hWnd, msg->hwnd)))
    return m_themes->PreTranslateMessage(msg);
  HWND dialog = GetMembersDialog();
  if (dialog && m_membersShown && ::IsChild(dialog, msg->hwnd)) {
    // The Delete key goes to the control; the rest of the dialog keys to the dialog.
    if ((msg->message == WM_KEYDOWN || msg->message == WM_KEYUP) && msg->wParam == VK_DELETE) return FALSE;
    return ::IsDialogMessageW(dialog, msg);
  }
  return FALSE;
}

void CManagerViewContainer::ToggleMembersPane() {
  m_membersShown = !m_membersShown;
  ApplyPaneModes();
}

void CManagerViewContainer::ReloadMembersMode() {
  if (m_members && m_members->Pane() && m_members->Pane()->m_hWnd) m_members->Pane()->ShowMode();
}

void CManagerViewContainer::ApplyPaneModes() {
  if (!m_members) return;
  // There is no events pane beside it: without the members pane the view has the
  // whole width.
  ::ShowWindow(m_members->m_hWnd, m_membersShown ? SW_SHOW : SW_HIDE);
  m_split.SetSinglePaneMode(m_membersShown ? SPLIT_PANE_NONE : SPLIT_PANE_LEFT);
}

LRESULT CManagerViewContainer::OnPresence(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
  HWND pane = GetMembersPaneWnd();
  return pane ? ::SendMessageW(pane, message, wParam, lParam) : 0;
}

LRESULT CManagerViewContainer::OnSize(UINT, WPARAM, LPARAM, BOOL&) {
  if (!m_split.m_hWnd) return 0;
  RECT rc{};
  ::GetClientRect(m_hWnd, &rc);
  ::MoveWindow(m_split.m_hWnd, 0, 0, rc.right, rc.bottom, TRUE);
  m_split.SetSplitterRect();
  if (m_split.m_xySplitterPos == -1 && rc.right > 0 && rc.bottom > 0) {
    // First layout: the stored width of the right column and whether the pane shows.
    const LONG stored = ReadAppLong(u"Initial", kRightSplitter, -kMinRightWidth);
    LONG width = std::labs(stored);
    if (width < kMinRightWidth) width = kMinRightWidth;
    m_membersShown = stored > 0;
    m_split.SetSplitterPos(rc.right - width - m_split.m_cxySplitBar - m_split.m_cxyBarEdge);
    ApplyPaneModes();
  }
  return 0;
}
