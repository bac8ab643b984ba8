/*
 * Shows and removes the single start window, and runs the modal wait that asks the tasks to stop
 * and then polls by timer until they have.
 */
#include "quandel/ManagerWaitDlgs.h"

#include <memory>

#include "kelmirshare/foundation/StringRes.h"
#include "platform/gdi/Gdi.h"
#include "platform/win/controls/BasicControls.h"
#include "quandel/tasks/TasksManager.h"

namespace {

constexpr int kStrManagerTitle = 2285;
constexpr int kStrWaitForTasks = 2135;

std::unique_ptr<CStartWnd> g_startWnd;

}  // namespace

void ShowStartWindow() {
  // An object whose window is already gone does not count; it is replaced below.
  if (g_startWnd && g_startWnd->IsWindow()) return;
  auto window = std::make_unique<CStartWnd>();
  if (!window->Create(nullptr)) return;
  window->CenterWindow();
  ::ShowWindow(window->m_hWnd, SW_SHOWNORMAL);
  // Stored only once the window exists; after a failed Create the local pointer frees the object.
  g_startWnd = std::move(window);
}

void CloseStartWindow() {
  if (!g_startWnd) return;
  if (g_startWnd->IsWindow()) g_startWnd->DestroyWindow();
  g_startWnd.reset();
}

HWND GetStartWindow() { return g_startWnd ? g_startWnd->m_hWnd : nullptr; }

CWaitTasksDlg::Probes CWaitTasksDlg::TaskManagerProbes() {
  return Probes{[] { AutoGroom::Cancel(); }, [] { return AutoGroom::IsRunning(0); }};
}

LRESULT CWaitTasksDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  CenterWindow(GetParent());
  ::SendDlgItemMessageW(m_hWnd, kIcon, STM_SETICON, reinterpret_cast<WPARAM>(::LoadIconW(nullptr, IDI_INFORMATION)), 0);
  ::SetDlgItemTextW(m_hWnd, kText, CStringResource(kStrWaitForTasks));
  SetWindowText(CStringResource(m_titleId == -1 ? kStrManagerTitle : m_titleId));
  // The request goes out once, before polling starts. The first look comes a full period later, so
  // the dialog stays about a second even if nothing was running.
  if (m_probes.cancel) m_probes.cancel();
  SetTimer(kTimer, kTimerPeriod);
  return TRUE;
}

LRESULT CWaitTasksDlg::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  if (wParam != kTimer) {
    handled = FALSE;
    return 0;
  }
  // A missing probe counts as finished, otherwise the dialog could never end.
  if (!m_probes.running || !m_probes.running()) {
    KillTimer(kTimer);
    EndDialog(IDOK);
  }
  return 0;
}
