// The frame's own menus and commands beyond opening views: the drop-down menus of the
// main toolbar's buttons, the new-item dialog and the help.
#include "client/MainFrame.h"
#include "client/ArticleCommands.h"
#include "client/ArticleListWnd.h"
#include "client/ClientLog.h"
#include "kelmirshare/datamanager/NewItem.h"
#include "client/ShareCmd.h"
#include "client/themewizard/ThemeWizard.h"
#include "client/transfer/TransferCommands.h"
#include "kelmirshare/services/ManLight.h"
#include "kelmirshare/services/ShareTool.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/controls/bars/ReBarEx.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/KelmirHelp.h"
#include "kelmirshare/foundation/OnWeb.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "client/ClientProgram.h"
#include "kelmirshare/services/OpenedThemeCache.h"
#include "platform/win/Menu.h"

using QelDataMan::MManagerEx;

namespace {

enum : UINT { kSyncMenu = 389, kSearchMenu = 390, kNewItemMenu = 217, kShareMenu = 334 };
enum : UINT { kShareMenuState = 34074, kBarMenu = 279, kOnHoldMenu = 423, kReleaseAll = 34365 };
enum : UINT { kOnHoldText = 2289, kNeedsReleaseText = 2290 };
constexpr UINT kOnHoldItemBase = 10000000;
constexpr int kMaxOnHold = 9, kMaxOnHoldItems = 14;
enum : UINT { kToggleToolbar = 34051, kToggleShortcuts = 34052, kCustomize = 34053 };
constexpr UINT kToolbarCustomize = WM_USER + 27;  // TB_CUSTOMIZE
enum : UINT { kHelpTreeTopic = 33700, kHelpSearchTopic = 33704 };
// The views the new-item dialog commands are offered to.
enum : UINT { kThemeTopView = 33000, kFolderView = 33210, kTasksView = 33200, kEventsView = 33201,
              kWebLinksView = 33202, kCategoryView = 33228 };

bool IsIn(HWND wnd, HWND focus) { return wnd && focus && (focus == wnd || ::IsChild(wnd, focus)); }

void Grey(HMENU menu, UINT id) { ::EnableMenuItem(menu, id, MF_BYCOMMAND | MF_GRAYED); }

int PositionOf(HMENU menu, UINT id) {
  for (int i = 0, n = ::GetMenuItemCount(menu); i < n; ++i)
    if (::GetMenuItemID(menu, i) == id) return i;
  return -1;
}

// The sharing menu as the pane with the focus can use it: its bits (see
// ArticleCmd_GetShareMenuState) grey or remove the items, the role items of the
// theme's groups follow 34268 and read the role bits in menu order.
void PrepareShareMenu(HMENU menu, int bits, QelDataMan::MManagerEx* man) {
  if (!(bits & 0x01)) Grey(menu, 34073);
  if (!(bits & 0x08)) ::DeleteMenu(menu, 34072, MF_BYCOMMAND);
  if (!(bits & 0x02)) Grey(menu, 34071);
  if (!(bits & 0x04)) Grey(menu, 34111);
  if (!(bits & 0x10)) Grey(menu, 34268);
  if (!(bits & 0x20)) {
    Grey(menu, 34011);
    return;
  }
  if (!man) return;
  try {
    ShareTool::ArtOnPopupMnuInit_ShareWithGroup(menu, std::vector<long>(), *man);
  } catch (const mySTL::Error&) {
    LogCaughtError("the sharing menu's roles");
  }
  const int first = PositionOf(menu, 34268), last = PositionOf(menu, 34011);
  if (first < 0 || last < 0) return;
  for (int pos = first + 1, bit = kShareMenuRoleBit; pos < last; ++pos, ++bit)
    if (bit >= 31 || !(bits & (1 << bit))) ::EnableMenuItem(menu, pos, MF_BYPOSITION | MF_GRAYED);
}

// The lower left corner of the toolbar's button, on the screen: where its menu opens.
POINT BelowButton(HWND toolbar, UINT button) {
  RECT rc{};
  ::SendMessageW(toolbar, TB_GETRECT, button, reinterpret_cast<LPARAM>(&rc));
  POINT at{rc.left, rc.bottom};
  ::ClientToScreen(toolbar, &at);
  return at;
}

}  // namespace

bool CMainFrame::ShowToolbarDropDown(UINT button) {
  if (button == 34363) {
    ShowOnHoldMenu();
    return true;
  }
  if (button == 34207) {
    ShowTicketMenu();
    return true;
  }
  UINT menuId = 0;
  switch (button) {
    case 32773: menuId = kSyncMenu; break;
    case 32782: menuId = kSearchMenu; break;
    case 34137: menuId = kNewItemMenu; break;
    case 34260: menuId = kShareMenu; break;
    default: return false;
  }
  HMENU menu = ::LoadMenuW(GetShareBaseModule().GetResourceInstance(), MAKEINTRESOURCEW(menuId));
  if (!menu) return true;
  HMENU popup = ::GetSubMenu(menu, 0);
  if (button == 32782 && HasTheme() && OpenedThemeGlobalCache::GetCache().IsLocalThemeMode())
    ::EnableMenuItem(popup, 34288, MF_BYCOMMAND | MF_GRAYED);
  if (button == 34260 && popup) {
    // The pane that holds the focus says what its selection allows; nobody: nothing.
    LRESULT bits = 0;
    if (!m_view.OnCommand(kShareMenuState, 0, &bits)) bits = 0;
    PrepareShareMenu(popup, static_cast<int>(bits), Kelmir::GetManager());
  }
  const POINT at = BelowButton(m_toolbar.m_hWnd, button);
  const UINT chosen = popup ? ::TrackPopupMenu(popup, TPM_RETURNCMD | TPM_VERTICAL | TPM_LEFTALIGN | TPM_TOPALIGN,
                                               at.x, at.y, 0, m_hWnd, nullptr)
                            : 0;
  ::DestroyMenu(menu);
  // The chosen command goes the way of every command, whole: a role item's id does
  // not fit the low word.
  if (chosen) SendMessage(WM_COMMAND, chosen, 0);
  return true;
}

bool CMainFrame::RunMenuCommand(UINT id) {
  if ((id >= 33500 && id <= 33599) || id == 57666) {
    ShowHelp(id);
    return true;
  }
  if (id == 34254) {
    KelmirHelp::InstallAndShow(m_hWnd);
    UIEnable(34254, FALSE);
    return true;
  }
  if (id == 34192) {
    if (HasTheme() && Kelmir::GetManager()) ShowThemeSettings(*Kelmir::GetManager(), false);
    return true;
  }
  if (TransferCmd_IsCommand(id)) {
    if (!HasTheme() || !Kelmir::GetManager() || (m_readOnly && id != 34255)) return true;
    long imported = 0;
    CString done;
    TransferCmd_Run(id, m_hWnd, *Kelmir::GetManager(), &imported, &done);
    if (!done.IsEmpty()) m_status.ShowIno(done);
    if (imported > 0) {
      Refresh(nullptr, false);
      m_view.GetFolderTree().SelectFolder(imported);
    }
    return true;
  }
  if (id == 34137 || id == 34207 || id == 57600) {
    // What the current view did not take (OfferToCurrentView): the dialog without parent.
    if (!HasTheme() || !Kelmir::GetManager()) return true;
    if (id == 34207) {
      ArticleCmd_NewItemFromRef(0, true, *Kelmir::GetManager());
    } else {
      NewItem::CNewItemInit none;
      ArticleCmd_NewItemOfKind(QelDataMan::queryAll, none, *Kelmir::GetManager());
    }
    return true;
  }
  return false;
}

int CMainFrame::OfferToCurrentView(UINT id, WPARAM wParam, LPARAM lParam) {
  const bool newItem = ArticleCmd_KindOfCommand(id) != 0;
  if (!newItem && id != 34137 && id != 34207 && id != 57600) return -1;
  IViewContainerItem* view = HasTheme() ? m_view.GetCurrentViewPage() : nullptr;
  if (!view) return -1;
  const UINT viewId = view->GetViewID();
  // The top page and a folder's list make items under their folder, a category's list
  // items of its category; the lists of one kind make items of their kind through the
  // new-item dialog commands.
  const bool underAFolder = viewId == kThemeTopView || viewId == kFolderView || viewId == kCategoryView;
  const bool ofItsKind = viewId == kTasksView || viewId == kEventsView || viewId == kWebLinksView;
  if (!(underAFolder || (ofItsKind && !newItem && id != 34207))) return -1;
  const HWND wnd = view->getWindow().m_hWnd;
  if (!wnd || !::IsWindow(wnd)) return -1;
  return ::SendMessageW(wnd, WM_COMMAND, wParam, lParam) == 1 ? 1 : 0;
}

CArticleListWnd* CMainFrame::CurrentListView() {
  IViewContainerItem* view = HasTheme() ? m_view.GetCurrentViewPage() : nullptr;
  auto* list = dynamic_cast<CArticleListWnd*>(view);
  return list && list->m_hWnd && ::IsWindow(list->m_hWnd) ? list : nullptr;
}

void CMainFrame::ShowHelp(UINT command) {
  // The local help, installed first from the program's own copy when the user agrees.
  if (command == 57666 && KelmirHelp::IsLocalKelmirHelpAvailable()) {
    const HWND focus = ::GetFocus();
    UINT topic = 0;
    if (IsIn(m_view.GetFolderTree().m_hWnd, focus))
      topic = kHelpTreeTopic;
    else if (IsIn(m_search.m_hWnd, focus))
      topic = kHelpSearchTopic;
    else if (IViewContainerItem* view = m_view.GetCurrentViewPage())
      topic = view->GetViewID();
    KelmirHelp::ShowLocalKelmirHelp(m_hWnd, topic, true);
    UIEnable(34254, !KelmirHelp::IsLocalKelmirHelpPresent());
    return;
  }
  QelDataMan::MThemeExPtr theme;
  try {
    if (HasTheme() && Kelmir::GetManager()) theme = Kelmir::GetManager()->GetCurrentTheme();
  } catch (const mySTL::Error&) {
    LogCaughtError("the theme of the help on the web");
  }
  KelmirOnWeb::ShowHelpOnWeb(command, QelDataMan::MThemeExP(theme.get()));
}

void CMainFrame::ShowBarMenu(bool onCommandBar) {
  HMENU menu = ::LoadMenuW(GetShareBaseModule().GetResourceInstance(), MAKEINTRESOURCEW(kBarMenu));
  if (!menu) return;
  HMENU popup = ::GetSubMenu(menu, 0);
  CReBarCtrlEx rebar(m_rebar.m_hWnd);
  const bool toolbar = rebar.m_hWnd && rebar.FindByID(kToolbarBand) >= 0 && rebar.IsVisibleBandByID(kToolbarBand);
  const bool shortcuts = rebar.m_hWnd && rebar.FindByID(kShortcutBand) >= 0 && rebar.IsVisibleBandByID(kShortcutBand);
  ::CheckMenuItem(popup, kToggleToolbar, MF_BYCOMMAND | (toolbar ? MF_CHECKED : MF_UNCHECKED));
  ::CheckMenuItem(popup, kToggleShortcuts, MF_BYCOMMAND | (shortcuts ? MF_CHECKED : MF_UNCHECKED));
  if (onCommandBar) ::EnableMenuItem(popup, kCustomize, MF_BYCOMMAND | MF_GRAYED);
  POINT at{};
  ::GetCursorPos(&at);
  const UINT chosen = popup ? ::TrackPopupMenu(popup, TPM_RETURNCMD, at.x, at.y, 0, m_hWnd, nullptr) : 0;
  ::DestroyMenu(menu);
  switch (chosen) {
    case kToggleToolbar:
      ToggleBand(kToolbarBand, 59392);
      break;
    case kToggleShortcuts:
      ToggleBand(kShortcutBand, 34360);
      break;
    case kCustomize:
      ::SendMessageW(m_toolbar.m_hWnd, kToolbarCustomize, 0, 0);
      break;
    default:
      break;
  }
}

void CMainFrame::ShowOnHoldMenu() {
  MManagerEx* man = Kelmir::GetManager();
  if (!HasTheme() || !man) return;
  HMENU menu = ::LoadMenuW(GetShareBaseModule().GetResourceInstance(), MAKEINTRESOURCEW(kOnHoldMenu));
  if (!menu) return;
  HMENU popup = ::GetSubMenu(menu, 0);
  bool mobile = false;
  try {
    QelDataMan::MThemeExPtr theme = man->GetCurrentTheme();
    mobile = theme->IsMobilitySync();
    // The documents go after the menu's first item, in the order of their queries.
    UINT position = 1;
    int count = 0;
    auto add = [&](QelDataMan::MArticleEnumPtr docs, UINT textId, int limit) {
      const CString format = CStringResource(textId);
      for (; count < limit && docs->MoveNext(); ++count) {
        const QelDataMan::MArticleEx* doc = docs->GetCurrent();
        CString text;
        text.Format(format.GetString(), doc->GetTitleUser().GetString());
        ::InsertMenuW(popup, position++, MF_BYPOSITION | MF_STRING,
                      static_cast<UINT_PTR>(doc->GetID()) + kOnHoldItemBase, text.GetString());
      }
    };
    add(CVyxManLight::ExecQuery(*man, QelDataMan::qcdOnHold, QelDataMan::queryDocuments), kOnHoldText, kMaxOnHold);
    if (!(theme->GetFlags() & QelDataMan::gfSuspend))
      add(CVyxManLight::ExecQueryTheme(*man, theme->GetThemeID(),
                                       mobile ? QelDataMan::qcdMasterNeedReleaseMobTheme : QelDataMan::qcdMasterNeedRelease,
                                       QelDataMan::queryDocuments),
          kNeedsReleaseText, kMaxOnHoldItems);
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
  // Nothing held and nothing waiting for release: releasing all would do nothing.
  if (::GetMenuItemCount(popup) <= 1) Grey(popup, kReleaseAll);
  const POINT at = BelowButton(m_toolbar.m_hWnd, 34363);
  const UINT chosen = popup ? ::TrackPopupMenu(popup, TPM_RETURNCMD | TPM_VERTICAL, at.x, at.y, 0, m_hWnd, nullptr) : 0;
  ::DestroyMenu(menu);
  try {
    if (chosen == kReleaseAll)
      CVyxManLight(*man).RemoveMLOnHoldAll(mobile, true);
    else if (chosen > kOnHoldItemBase)
      CShareCmd(*man).RemoveOnHold({static_cast<long>(chosen - kOnHoldItemBase)}, m_hWnd, true);
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
}

void CMainFrame::ShowTicketMenu() {
  MManagerEx* man = Kelmir::GetManager();
  if (!HasTheme() || !man) return;
  HMENU popup = ::CreatePopupMenu();
  if (!popup) return;
  try {
    // One item per business case of the theme, in the collection's order.
    for (QelDataMan::MArticleEnumPtr cases = man->GetArticles(QelDataMan::queryBusinessCases)->GetEnumerator();
         cases->MoveNext();) {
      const QelDataMan::MArticleEx* businessCase = cases->GetCurrent();
      ::AppendMenuW(popup, MF_STRING, static_cast<UINT_PTR>(businessCase->GetID()),
                    businessCase->GetTitleUser().GetString());
    }
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
  const POINT at = BelowButton(m_toolbar.m_hWnd, 34207);
  const UINT chosen = ::GetMenuItemCount(popup) > 0
                          ? ::TrackPopupMenu(popup, TPM_RETURNCMD | TPM_VERTICAL, at.x, at.y, 0, m_hWnd, nullptr)
                          : 0;
  ::DestroyMenu(popup);
  // A new ticket of the chosen case, as a ticket window is opened for any case.
  constexpr LPARAM kTicketWindow = 8;
  if (chosen) SendMessage(kMsgNewArticleWnd, static_cast<WPARAM>(chosen), kTicketWindow);
}
