// The manager frame's commands beyond showing, closing and syncing (ManagerFrameWnd.cpp):
// opening a theme file in a client, the help, the about box, the version check, the
// options, online support; and the notices in the tray and the popup, which the frame
// runs on its timers 21 and 24 to 27.
#include <vector>

#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/controls/bars/ChevronMenu.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/dialogs/AboutDlg.h"
#include "kelmirshare/dialogs/OptionsSheetDlg.h"
#include "kelmirshare/find/SpecialViews.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/KelmirHelp.h"
#include "kelmirshare/foundation/OnWeb.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "kelmirshare/services/ManLight.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/services/NewVerCheck.h"
#include "kelmirshare/services/OnlineSupport.h"
#include "platform/shell/ShellOpen.h"
#include "platform/win/CommDlg.h"
#include "platform/win/Menu.h"
#include "kelmirshare/dialogs/FileDialogEx.h"
#include "quandel/AutoGroom.h"
#include "quandel/CallServer.h"
#include "quandel/DocumentsOnHold.h"
#include "quandel/ManagerFrameWnd.h"
#include "quandel/ManagerListWnd.h"
#include "quandel/ManagerProgram.h"
#include "quandel/ReminderThread.h"
#include "quandel/SyncWindow.h"

namespace {

constexpr int kStrThemeFileFilter = 5095;  // the file dialog's filter pairs, then the default extension
constexpr UINT kHelpTopic = 32795;         // the themes list's topic
constexpr int kStrUpdateSiteUnreachable = 2351;
constexpr long kQueryRestorable = 40;      // stored query of the articles a sync put aside
constexpr long kQueryNewMessages = 8;
constexpr long kKindMessages = 0x1000;
constexpr DWORD kClientStartWait = 300;
// The tasks that follow a theme's sync, on the whole theme.
constexpr long kTasksAfterSync[] = {12, 18, 26};

}  // namespace

// ---- commands.

bool CManagerFrame::IsCommandEnabled(UINT id) {
  switch (id) {
    case 34148:
      return ReadAppLong(u"Initial", u"CheckNewVer", 1) != 0;
    case 34254:
      return !KelmirHelp::IsLocalKelmirHelpPresent();
    case 32838:
      return GetManager() != nullptr;
    case CThemesWndBase::ID_PRINT: {  // the themes list and the item lists print themselves, given a template
      IViewContainerItem* view = m_view.CurrentView();
      if (dynamic_cast<CThemesWndBase*>(view)) return CThemesWndBase::HasReport();
      const auto* list = dynamic_cast<CManagerListWnd*>(view);
      return list && list->CanPrint();
    }
    default:
      return true;
  }
}

bool CManagerFrame::RunCommand(UINT id, LPARAM lParam) {
  switch (id) {
    case 57601:
      OpenThemeFile();
      return true;
    case 57664: {
      CAboutDlg about;
      about.DoModal(::GetActiveWindow());
      return true;
    }
    case 57666:
    case 33500:
    case 33501:
    case 33503:
      ShowHelp(id);
      return true;
    case 34148:
      // Asked for, the check says when the update site could not be reached.
      if (IsCommandEnabled(id) && !KelmirSharedStaff::CheckNewVer(m_hWnd))
        ShowInfo(m_hWnd, kStrUpdateSiteUnreachable, KelmirSharedStaff::GetVersionDescriptionUrl().GetString());
      return true;
    case 34254:
      if (!IsCommandEnabled(id)) return true;
      KelmirHelp::InstallAndShow(m_hWnd);
      UIEnable(34254, FALSE);
      return true;
    case 34265:
      OnlineSupport::ShowOnlineSupport();
      return true;
    case 32838:
      if (QelDataMan::MManagerEx* man = GetManager()) ShowKelmirOptns(*man);
      return true;
    case 34143:
      // A sync error in the tray is cleared and its errors shown; else the progress.
      if (m_tray.IsSet(CManagerTray::kSyncError)) {
        m_tray.ClearSyncError();
        ShowSyncWindow(CSyncWindow::kErrorsPage);
      } else {
        ShowSyncWindow(CSyncWindow::kProgressPage);
      }
      return true;
    case 34323:
      ShowDocumentsOnHold(lParam != 0, m_hWnd);
      return true;
    default:
      return false;
  }
}

// A theme file (a copied database) opens in a client of its own; the frame then steps
// aside, as it does for any theme it opened.
void CManagerFrame::OpenThemeFile() {
  CFileDialogEx dialog(TRUE, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST, m_hWnd);
  dialog.SetFilter(CStringResource(kStrThemeFileFilter).GetString());
  const CString folder = ReadAppString(u"Options", u"ExportThemeLastPath", u"");
  if (!folder.IsEmpty()) dialog.SetInitialDir(folder.GetString());
  if (dialog.DoModal(m_hWnd) != IDOK) return;
  const std::u16string file(dialog.m_szFileName);
  const CString client = MakeAppPath(u"Kelmir");
  const std::u16string parameters = kel::QuoteCommandLineArgument(file);
  if (reinterpret_cast<INT_PTR>(::ShellExecuteW(m_hWnd, nullptr, client.GetString(), parameters.c_str(), nullptr,
                                                SW_SHOWNORMAL)) <= 32)
    return;
  ::Sleep(kClientStartWait);
  if (::IsWindowVisible(m_hWnd)) ShowManagerFrame(true);
}

// The local help's page of the themes list (installed first from the program's own
// copy when the user agrees), else the help on the web; the web pages
// of the product by their commands.
void CManagerFrame::ShowHelp(UINT command) {
  CWaitCursorScope wait;
  if (command == KelmirOnWeb::cmdWebHelp && KelmirHelp::IsLocalKelmirHelpAvailable()) {
    KelmirHelp::ShowLocalKelmirHelp(m_hWnd, kHelpTopic, true);
    UIEnable(34254, !KelmirHelp::IsLocalKelmirHelpPresent());
    return;
  }
  KelmirOnWeb::ShowHelpOnWeb(command);
}

LRESULT CManagerFrame::OnChevronPushed(int, LPNMHDR header, BOOL& handled) {
  if (header->hwndFrom != m_rebar.m_hWnd) {
    handled = FALSE;
    return 0;
  }
  ToolBarEx::ShowChevronMenu(m_hWnd, reinterpret_cast<NMREBARCHEVRON*>(header));
  return 0;
}

LRESULT CManagerFrame::OnToolbarDropDown(int, LPNMHDR header, BOOL& handled) {
  const auto* down = reinterpret_cast<const NMTOOLBARW*>(header);
  if (!down || header->hwndFrom != m_toolbar.m_hWnd || down->iItem != 32774) {
    handled = FALSE;
    return 0;
  }
  HMENU menu = ::LoadMenuW(GetShareBaseModule().GetResourceInstance(), MAKEINTRESOURCEW(kSyncMenu));
  HMENU popup = menu ? ::GetSubMenu(menu, 0) : nullptr;
  RECT rc{};
  m_toolbar.GetRect(32774, &rc);
  POINT at{rc.left, rc.bottom};
  ::ClientToScreen(m_toolbar.m_hWnd, &at);
  if (popup) ::TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_VERTICAL, at.x, at.y, 0, m_hWnd, nullptr);
  if (menu) ::DestroyMenu(menu);
  return TBDDRET_DEFAULT;
}

// ---- messages.

LRESULT CManagerFrame::OnShowWindow(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  handled = FALSE;
  if (wParam && !m_firstShown) {
    m_firstShown = true;
    StartTimer(kFirstShowTimer, kFirstShowPeriod);
  }
  return 0;
}

LRESULT CManagerFrame::OnSetFocus(UINT, WPARAM, LPARAM, BOOL&) {
  if (m_view.m_hWnd && ::IsWindowVisible(m_view.m_hWnd)) ::SetFocus(m_view.m_hWnd);
  return 0;
}

// A background task started or ended (task type, theme): the status bar names it and
// every client hears of it (2342).
LRESULT CManagerFrame::OnTaskStartEnd(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  const long type = static_cast<long>(wParam);
  const long theme = static_cast<long>(lParam);
  CString name;
  if (theme > 0) {
    try {
      if (QelDataMan::MManagerEx* man = GetManager()) {
        QelDataMan::MThemeExPtr t = man->GetThemes()->Read(theme);
        if (t.get()) name = t->GetName();
      }
    } catch (const mySTL::Error&) {
      name.Empty();
    }
  }
  m_status.SetAutoGroomInfo(type, name);
  BroadcastThemesChanged(wParam, lParam);
  return 0;
}

LRESULT CManagerFrame::OnPopupClosed(UINT, WPARAM, LPARAM, BOOL&) {
  StartTimer(kPopupClosedTimer, kPopupClosedPeriod);
  return 0;
}

// wParam: the page to open (as the shared library's pages send it).
LRESULT CManagerFrame::OnOpenView(UINT, WPARAM wParam, LPARAM, BOOL&) {
  const auto* page = reinterpret_cast<const MPageParms*>(wParam);
  if (!page || !m_view.OpenView(*page)) return 0;
  return reinterpret_cast<LRESULT>(m_view.CurrentView());
}

// ---- the notices.

void CManagerFrame::StartTimer(UINT_PTR id, UINT period, bool restart) {
  if (IsTimerRunning(id)) {
    if (!restart) return;
    KillTimer(id);
  }
  if (SetTimer(id, period)) m_timers |= uint64_t{1} << id;
}

void CManagerFrame::StopTimer(UINT_PTR id) {
  if (!IsTimerRunning(id)) return;
  KillTimer(id);
  m_timers &= ~(uint64_t{1} << id);
}

CNoticePopup* CManagerFrame::NoticePopup() {
  if (!m_notice)
    if (QelDataMan::MManagerEx* man = GetManager()) m_notice = std::make_unique<CNoticePopup>(*man);
  return m_notice.get();
}

bool CManagerFrame::OnNoticeTimer(UINT_PTR id) {
  switch (id) {
    case kFirstShowTimer: {
      StopTimer(kFirstShowTimer);
      const bool active = ::GetActiveWindow() == m_hWnd;
      KelmirSharedStaff::CheckNewVerbyTimeOut(m_hWnd);
      // The check's wait window, when it showed, took the activation and left none
      // behind: the frame it stood over takes it back.
      if (active && !::GetActiveWindow() && ::IsWindowVisible(m_hWnd)) ::SetActiveWindow(m_hWnd);
      ShowNewMessagesNotice(true);
      ShowLastSyncItem();
      // The views came after the frame's activation: the current one gets the keyboard.
      m_view.TakeKeyboardIfAdrift();
      return true;
    }
    case kSyncedTimer:
      StopTimer(kSyncedTimer);
      ShowNewMessagesNotice(true);
      ShowLastSyncItem();
      return true;
    case kNoticeRetryTimer:
      // Retried while the user is away; anything else ends the retries.
      if (CNoticePopup* popup = NoticePopup(); !popup || popup->ShowNotice() != CNoticePopup::kUserAway)
        StopTimer(kNoticeRetryTimer);
      return true;
    case kPopupClosedTimer:
      StopTimer(kPopupClosedTimer);
      if (CNoticePopup* popup = NoticePopup(); popup && popup->ShowNotice() == CNoticePopup::kUserAway)
        StartTimer(kNoticeRetryTimer, kNoticeRetryPeriod);
      return true;
    case kUpdatedTimer:
      StopTimer(kUpdatedTimer);
      ShowLastSyncItem();
      return true;
    default:
      return false;
  }
}

void CManagerFrame::ShowNewMessagesNotice(bool popup) {
  QelDataMan::MManagerEx* man = GetManager();
  if (!man) return;
  try {
    QelDataMan::MArticleEnumPtr messages =
        CVyxManLight::ExecQuery(*man, static_cast<QelDataMan::VyxQueryCode>(kQueryNewMessages), kKindMessages);
    if (!messages.get() || !messages->MoveNext()) {
      m_tray.ClearNewMessages();
      return;
    }
    QelDataMan::MThemeExPtr theme = man->GetThemes()->Read(messages->GetCurrent()->ArtTheme);
    m_tray.SetNewMessages(u"(" + (theme.get() ? theme->GetName() : CString()) + u")");
    if (!popup) return;
    messages->Reset();
    CNoticePopup* notice = NoticePopup();
    if (notice && notice->ShowArticleNotice(*messages) == CNoticePopup::kUserAway)
      StartTimer(kNoticeRetryTimer, kNoticeRetryPeriod);
  } catch (const mySTL::Error&) {
    // the tray keeps what it showed
    LogCaughtError("tray: looking for new messages");
  }
}

void CManagerFrame::ShowLastSyncItem() {
  QelDataMan::MManagerEx* man = GetManager();
  if (!man) return;
  try {
    CXMLQueryBuild query(u"Themes");
    query.WriteElement(u"LastSyncItem", static_cast<LONG>(1));
    query.WriteElement(u"Top", static_cast<LONG>(1));
    QelDataMan::MThemeEnumPtr themes = man->FindXMLThemesThemeRes(-1, query);
    if (themes.get() && themes->MoveNext()) {
      const QelDataMan::MThemeEx* theme = themes->GetCurrent();
      m_tray.SetLastSyncItem(theme->GetName(), theme->GetThemeID());
    } else {
      m_tray.ClearLastSyncItem();
    }
  } catch (const mySTL::Error&) {
    // the tray keeps what it showed
    LogCaughtError("tray: the theme synced last");
  }
}

void CManagerFrame::OnThemesSynced(const std::vector<LONG>& themes) {
  ::Sleep(500);  // the sync's last writes settle
  QelDataMan::MManagerEx* man = GetManager();
  for (LONG theme : themes) {
    ReminderThread::QueueThemeRequest(theme);
    if (m_reminders && m_reminders->IsOpen()) m_reminders->RemoveThemeItems(theme);
    if (!man) continue;
    try {
      man->Login(theme, false);
      QelDataMan::MArticleEnumPtr restorable =
          CVyxManLight::ExecQuery(*man, static_cast<QelDataMan::VyxQueryCode>(kQueryRestorable), 0);
      if (restorable.get() && restorable->GetCount() > 0) m_tray.SetRestorable(theme);
    } catch (const mySTL::Error&) {
      // the restorable articles are looked for again after the next sync
      LogCaughtError("after a sync: looking for articles to restore");
    }
    for (long type : kTasksAfterSync) AutoGroom::ExecTask(theme, type, 10, -1, 0);
  }
  StopTimer(kUpdatedTimer);
  StartTimer(kSyncedTimer, kSyncedPeriod, true);
}
