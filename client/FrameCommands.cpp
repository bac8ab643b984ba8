// The frame's own menus and commands beyond opening views: the drop-down menus of the
// main toolbar's buttons, the new-item dialog and the help.
#include "client/MainFrame.h"
#include "client/NewItemDlg.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/KelmirHelp.h"
#include "kelmirshare/foundation/OnWeb.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "client/ClientProgram.h"
#include "kelmirshare/services/OpenedThemeCache.h"
#include "platform/win/Menu.h"

namespace {

enum : UINT { kSyncMenu = 389, kSearchMenu = 390, kNewItemMenu = 217 };
enum : UINT { kHelpTreeTopic = 33700, kHelpSearchTopic = 33704 };

bool IsIn(HWND wnd, HWND focus) { return wnd && focus && (focus == wnd || ::IsChild(wnd, focus)); }

}  // namespace

bool CMainFrame::ShowToolbarDropDown(UINT button) {
  UINT menuId = 0;
  switch (button) {
    case 32773: menuId = kSyncMenu; break;
    case 32782: menuId = kSearchMenu; break;
    case 34137: menuId = kNewItemMenu; break;
    default: return false;
  }
  HMENU menu = ::LoadMenuW(GetShareBaseModule().GetResourceInstance(), MAKEINTRESOURCEW(menuId));
  if (!menu) return true;
  HMENU popup = ::GetSubMenu(menu, 0);
  if (button == 32782 && HasTheme() && OpenedThemeGlobalCache::GetCache().IsLocalThemeMode())
    ::EnableMenuItem(popup, 34288, MF_BYCOMMAND | MF_GRAYED);
  RECT rc{};
  ::SendMessageW(m_toolbar.m_hWnd, TB_GETRECT, button, reinterpret_cast<LPARAM>(&rc));
  POINT at{rc.left, rc.bottom};
  ::ClientToScreen(m_toolbar.m_hWnd, &at);
  const UINT chosen = popup ? ::TrackPopupMenu(popup, TPM_RETURNCMD | TPM_VERTICAL | TPM_LEFTALIGN | TPM_TOPALIGN,
                                               at.x, at.y, 0, m_hWnd, nullptr)
                            : 0;
  ::DestroyMenu(menu);
  // The chosen command goes the way of every command.
  if (chosen) SendMessage(WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
  return true;
}

bool CMainFrame::RunMenuCommand(UINT id) {
  if ((id >= 33500 && id <= 33599) || id == 57666) {
    ShowHelp(id);
    return true;
  }
  if (id == 34254) {
    KelmirHelp::Install(m_hWnd);
    UIEnable(34254, FALSE);
    return true;
  }
  if (id == 34137 || id == 34207 || id == 57600) {
    if (!HasTheme() || !Kelmir::GetManager()) return true;
    CNewItemDlg dialog(*Kelmir::GetManager(), id == 34207 ? CNewItemDlg::kTicket : CNewItemDlg::kAnyKind);
    dialog.DoModal(::GetActiveWindow());
    return true;
  }
  return false;
}

void CMainFrame::ShowHelp(UINT command) {
  if (command == 57666 && KelmirHelp::IsLocalKelmirHelpPresent()) {
    const HWND focus = ::GetFocus();
    UINT topic = 0;
    if (IsIn(m_view.GetFolderTree().m_hWnd, focus))
      topic = kHelpTreeTopic;
    else if (IsIn(m_search.m_hWnd, focus))
      topic = kHelpSearchTopic;
    else if (IViewContainerItem* view = m_view.GetCurrentViewPage())
      topic = view->GetViewID();
    KelmirHelp::ShowLocalKelmirHelp(m_hWnd, topic, false);
    return;
  }
  QelDataMan::MThemeExPtr theme;
  try {
    if (HasTheme() && Kelmir::GetManager()) theme = Kelmir::GetManager()->GetCurrentTheme();
  } catch (const mySTL::Error&) {
  }
  KelmirOnWeb::ShowHelpOnWeb(command, QelDataMan::MThemeExP(theme.get()));
}
