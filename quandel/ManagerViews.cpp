#include "quandel/ManagerViews.h"

#include <algorithm>
#include <cstdlib>

#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "quandel/ManagerProgram.h"
#include "quandel/MembersPane.h"
#include "quandel/MembersPaneWnd.h"
#include "quandel/ManagerListWnd.h"
#include "quandel/QuandelBar.h"
#include "quandel/ThemeShortcutsWnd.h"

namespace {
constexpr char16_t kRightSplitter[] = u"QuandelRightSplitter";
constexpr char16_t kBarSplitter[] = u"QuandelSplitter2";
}  // namespace

CManagerViewContainer::CManagerViewContainer() = default;

CManagerViewContainer::~CManagerViewContainer() = default;

LRESULT CManagerViewContainer::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  const LRESULT result = DefWindowProc();
  RECT rc{};
  ::GetClientRect(m_hWnd, &rc);
  if (!m_navSplit.Create(m_hWnd, rc, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN)) return -1;
  m_navSplit.m_cxyMin = kMinBarWidth;
  m_navSplit.m_bFullDrag = false;
  m_navSplit.SetSplitterExtendedStyle(0);  // the bar keeps its width
  if (!m_split.Create(m_navSplit.m_hWnd, rc, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN))
    return -1;
  m_split.m_cxyMin = kMinRightWidth;
  m_split.m_bFullDrag = false;
  m_split.SetSplitterExtendedStyle(SPLIT_RIGHTALIGNED);
  auto members = std::make_unique<CMembersPaneWnd>();
  if (members->Create(m_split.m_hWnd, rc, nullptr, WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN)) {
    m_members = std::move(members);
    m_split.SetSplitterPane(SPLIT_PANE_RIGHT, m_members->m_hWnd, false);
  }
  m_split.SetSinglePaneMode(SPLIT_PANE_LEFT);
  m_navSplit.SetSplitterPane(SPLIT_PANE_RIGHT, m_split.m_hWnd, false);
  // The bar last: its page opens the first view.
  auto bar = std::make_unique<CQuandelBar>();
  if (bar->CreateBar(m_navSplit.m_hWnd)) {
    m_navSplit.SetSplitterPane(SPLIT_PANE_LEFT, bar->m_hWnd, false);
    m_bar = std::move(bar);
  } else {
    m_navSplit.SetSinglePaneMode(SPLIT_PANE_RIGHT);
  }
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
  if (m_navSplit.m_hWnd && m_navSplit.m_xySplitterPos > 0)
    WriteAppLong(u"Initial", kBarSplitter, m_navSplit.m_xySplitterPos);
  if (m_bar && m_bar->m_hWnd && ::IsWindow(m_bar->m_hWnd)) ::DestroyWindow(m_bar->m_hWnd);
  m_bar.reset();
  if (m_current && m_current->m_hWnd && ::IsWindow(m_current->m_hWnd)) ::DestroyWindow(m_current->m_hWnd);
  m_current.reset();
  if (m_members && m_members->m_hWnd && ::IsWindow(m_members->m_hWnd)) ::DestroyWindow(m_members->m_hWnd);
  m_members.reset();
  handled = FALSE;
  return 0;
}

std::unique_ptr<MBaseListWnd> CManagerViewContainer::CreateViewById(UINT viewId) const {
  QelDataMan::MManagerEx* man = GetManager();
  switch (viewId) {
    case kThemesView: return std::make_unique<CThemesWnd>(man);
    case CThemeShortcutsWnd::kViewId: return std::make_unique<CThemeShortcutsWnd>(man);
    case CTasksWnd::kViewId: return std::make_unique<CTasksWnd>(man);
    case CMessagesListWnd::kViewId: return std::make_unique<CMessagesListWnd>(man);
    case CQueryResultWnd::kViewId: return std::make_unique<CQueryResultWnd>(man);
    case CSavedQueriesWnd::kViewId: return std::make_unique<CSavedQueriesWnd>(man);
    case CTodayWnd::kViewId: return std::make_unique<CTodayWnd>(man);
    default: return nullptr;
  }
}

bool CManagerViewContainer::OpenView(const MPageParms& page) {
  const UINT viewId = page.GetViewID();
  if (!m_hWnd || !m_split.m_hWnd) return false;
  if (m_current && m_viewId == viewId) {
    if (m_current->GetParams() == page) return false;  // the same page: nothing changes
    m_current->Open(page);
    Reload();
    return false;
  }
  std::unique_ptr<MBaseListWnd> view = CreateViewById(viewId);
  if (!view) return false;
  RECT rc{};
  ::GetClientRect(m_split.m_hWnd, &rc);
  if (!view->Create(m_split.m_hWnd, rc, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP,
                    WS_EX_STATICEDGE, viewId))
    return false;
  if (m_current && m_current->m_hWnd && ::IsWindow(m_current->m_hWnd)) ::DestroyWindow(m_current->m_hWnd);
  m_current = std::move(view);
  m_split.SetSplitterPane(SPLIT_PANE_LEFT, m_current->m_hWnd);
  m_viewId = viewId;
  m_current->Open(page);
  Reload();
  return true;
}

void CManagerViewContainer::Reload() {
  if (!m_current) return;
  m_current->SetVyxManager(GetManager());
  if (GetManager()) m_current->FillRows();
  m_split.UpdateSplitterLayout();
}

void CManagerViewContainer::Refresh(MRefreshHint& hint) {
  if (m_current) m_current->Refresh(&hint);
}

void CManagerViewContainer::RefreshItem(MRefreshHint::Action action, long theme, long item) {
  if (m_current) m_current->Refresh(action, theme, item);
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
  if (!m_current || !m_current->m_hWnd) return false;
  LRESULT result = 0;
  if (m_current->ProcessWindowMessage(m_current->m_hWnd, WM_COMMAND, wParam, lParam, result, 0)) return true;
  // The navigation bar's page (its type buttons come as commands of the page itself).
  return false;
}

BOOL CManagerViewContainer::PreTranslateMessage(MSG* msg) {
  if (m_current && m_current->m_hWnd &&
      (msg->hwnd == m_current->m_hWnd || ::IsChild(m_current->m_hWnd, msg->hwnd)))
    return m_current->PreTranslateMessage(msg);
  if (m_bar && m_bar->Page() && m_bar->Page()->IsWindow() && ::IsChild(m_bar->m_hWnd, msg->hwnd))
    if (m_bar->Page()->PreTranslateMessage(msg)) return TRUE;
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
  if (!m_split.m_hWnd || !m_navSplit.m_hWnd) return 0;
  RECT rc{};
  ::GetClientRect(m_hWnd, &rc);
  ::MoveWindow(m_navSplit.m_hWnd, 0, 0, rc.right, rc.bottom, TRUE);
  m_navSplit.SetSplitterRect();
  if (m_navSplit.m_xySplitterPos == -1 && rc.right > 0 && rc.bottom > 0) {
    // First layout: the stored width of the navigation bar.
    LONG width = ReadAppLong(u"Initial", kBarSplitter, kMinBarWidth);
    if (width < kMinBarWidth) width = kMinBarWidth;
    m_navSplit.SetSplitterPos(width);
  }
  ::GetClientRect(m_split.m_hWnd, &rc);
  m_split.SetSplitterRect();
  // The right column's first layout waits until the view has room beside it (the
  // frame may start smaller than its placed size).
  const LONG stored = ReadAppLong(u"Initial", kRightSplitter, -kMinRightWidth);
  const LONG wanted = std::max<LONG>(std::labs(stored), kMinRightWidth);
  if (m_split.m_xySplitterPos == -1 && rc.right >= wanted + kMinRightWidth && rc.bottom > 0) {
    // First layout: the stored width of the right column and whether the pane shows.
    m_membersShown = stored > 0;
    m_split.SetSplitterPos(rc.right - wanted - m_split.m_cxySplitBar - m_split.m_cxyBarEdge);
    ApplyPaneModes();
  }
  return 0;
}
