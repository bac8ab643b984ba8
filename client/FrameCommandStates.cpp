// Which of the frame's commands are offered, and the frame's tool, import and export
// and help commands beyond views and new items. Every command of the frame's menus,
// toolbar and keys either runs or is greyed through the update-UI map: a command that
// cannot run in the open theme (or a view this program cannot make) is greyed, and
// ignored should it arrive all the same, so nothing is offered in vain.
#include <algorithm>
#include <iterator>

#include "client/ClientLog.h"
#include "client/ClientProgram.h"
#include "client/MainFrame.h"
#include "client/TipOfTheDay.h"
#include "client/ViewFactory.h"
#include "client/WaitDlg.h"
#include "kelmirshare/controls/progress/ProgressWnd.h"
#include "kelmirshare/controls/trees/CategoryDlgs.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/dialogs/AboutDlg.h"
#include "kelmirshare/dialogs/BackupWizard.h"
#include "kelmirshare/find/SpecialViews.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/IEUrlImport.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "kelmirshare/interchange/outlook/LocalSync.h"
#include "kelmirshare/interchange/outlook/LocalSyncDlg.h"
#include "kelmirshare/interchange/outlook/Outlook.h"
#include "kelmirshare/services/OpenedThemeCache.h"
#include "kelmirshare/services/QuandelClient.h"

namespace {

// The new-item commands of the menus (all kinds, the folder of the tree, the dialog).
constexpr UINT kNewItemCommands[] = {32785, 32786, 32787, 32813, 32828, 34121, 34122, 34124, 34278, 32796, 57600, 34207};
// The view commands of the menus; the business views need a workflow theme.
constexpr UINT kViewCommands[] = {33000, 33001, 33002, 33005, 33049, 33100, 33101, 33102, 33103, 33104, 33105, 33109,
                                  33110, 33111, 33112, 33199, 33200, 33201, 33202, 33203, 33204, 33205, 33206, 33207,
                                  33208, 33209, 33220, 33221, 33222, 33223, 33224, 33229, 33600, 34240};
constexpr UINT kWorkflowViews[] = {33220, 33221, 33222};
// The Outlook exports and the kinds they export.
struct OutlookExport {
  UINT command;
  long kinds;
};
constexpr OutlookExport kOutlookExports[] = {{32806, QelDataMan::queryTasks}, {32825, QelDataMan::queryEvents},
                                             {32832, QelDataMan::queryContacts}};
enum : UINT { kExportWaitText = 5024, kExportDoneText = 5098, kWarningsBackText = 2177 };

template <size_t N>
bool IsIn(const UINT (&ids)[N], UINT id) {
  return std::find(std::begin(ids), std::end(ids), id) != std::end(ids);
}

}  // namespace

bool CMainFrame::CanOpenViewCommand(UINT id) const {
  if (!HasTheme() || !Kelmir::GetManager()) return false;
  try {
    if (id >= 33100 && id <= 33199 && id != 33199 && id != kProblemItemsView)
      return MakeViewItem(33199, Kelmir::GetManager()) != nullptr && SpecialViewsData::GetXMLQueryByViewID(id, Kelmir::GetManager()).get() != nullptr;
    return MakeViewItem(id, Kelmir::GetManager()) != nullptr;
  } catch (const mySTL::Error&) {
    return false;
  }
}

void CMainFrame::UpdateCommandStates() {
  OpenedThemeGlobalCache::COpenedThemeGlobalCache& cache = OpenedThemeGlobalCache::GetCache();
  const bool theme = HasTheme();
  const bool writable = theme && !m_readOnly;
  bool local = false, workflow = false;
  try {
    local = theme && cache.IsLocalThemeMode();
    workflow = writable && !local && cache.IsWorkFlow();
  } catch (const mySTL::Error&) {
    LogCaughtError("the theme's mode for the commands");
  }
  for (UINT id : kViewCommands) UIEnable(static_cast<int>(id), CanOpenViewCommand(id) && (workflow || !IsIn(kWorkflowViews, id)));
  for (UINT id : kNewItemCommands) UIEnable(static_cast<int>(id), writable);
  UpdateTicketCommand();
  for (UINT id : {34288u, 34351u, 57636u}) UIEnable(static_cast<int>(id), theme && !m_readOnly);
  UIEnable(34288, theme && !m_readOnly && !local && CanOpenViewCommand(34288));
  // The help information's check mark shows the setting from the start, not only
  // once the command has run.
  UISetCheck(34194, ReadAppLong(u"Options", u"ShowHelpInfo", 1) != 0 ? 1 : 0);
  UIEnable(34237, theme);
  UIEnable(34236, theme);
  // Outlook's exports, its local sync and its category settings need something that
  // answers as Outlook; without one they would do nothing, so they are greyed.
  const bool outlook = writable && COutlook::IsProviderPresent();
  for (const OutlookExport& e : kOutlookExports) UIEnable(static_cast<int>(e.command), outlook);
  UIEnable(34149, outlook);
  UIEnable(34021, outlook && !m_themeFile);
  UIEnable(34105, m_inviteState);
  // The theme's pages on its server and the busy plans of its members.
  for (UINT id : {33599u, 33505u, 33504u, 33507u, 33509u, 34155u}) UIEnable(static_cast<int>(id), theme && !local);
  UIUpdateToolBar();
}

void CMainFrame::UpdateTicketCommand() {
  bool cases = false;
  try {
    cases = HasTheme() && !m_readOnly && Kelmir::GetManager() &&
            Kelmir::GetManager()->GetArticles(QelDataMan::queryBusinessCases)->GetEnumeratorCount() > 0;
  } catch (const mySTL::Error&) {
    cases = false;
  }
  UIEnable(34207, cases);
  // Its toolbar button shows only then, as the sync buttons show only for a theme on a
  // server.
  if (m_toolbar.m_hWnd && (::SendMessageW(m_toolbar.m_hWnd, TB_ISBUTTONHIDDEN, 34207, 0) != 0) == cases) {
    m_toolbar.HideButton(34207, !cases);
    PlaceSearchBox();
  }
}

void CMainFrame::ExportAllToOutlook(long kinds) {
  if (!Kelmir::GetManager()) return;
  int exported = 0;
  {
    CWaitDlg wait(kExportWaitText, m_hWnd);
    exported = LocalSync::ExportAll(kinds, *Kelmir::GetManager());
  }
  // What went to Outlook stays in the status bar: an export of nothing says so too.
  CString done;
  done.Format(CStringResource(kExportDoneText).GetString(), exported);
  m_status.ShowIno(done);
}

bool CMainFrame::RunShellCommand(UINT id) {
  switch (id) {
    case 57664: {
      CAboutDlg about;
      about.DoModal(::GetActiveWindow());
      return true;
    }
    case 34194: {
      const LONG shown = ReadAppLong(u"Options", u"ShowHelpInfo", 1) == 0 ? 1 : 0;
      WriteAppLong(u"Options", u"ShowHelpInfo", shown);
      UISetCheck(34194, ReadAppLong(u"Options", u"ShowHelpInfo", 1) != 0 ? 1 : 0);
      return true;
    }
    case 34195: {
      // Every warning the user switched off shows again.
      MRegKey app;
      if (app.OpenKey(KELMIR_APP_KEY)) RecursiveDeleteKey(app.GetKey(), u"ShowInfo");
      ShowInfo(m_hWnd, kWarningsBackText);
      return true;
    }
    case 34265:
      Quandel::ShowOnlineSupport();
      return true;
    case 34119:
      ShowTipOfTheDay(CString(), false);
      return true;
    case 34261:
      try {
        Quandel::StateSetOnline(!Quandel::StateIsWorkOnline());
      } catch (const mySTL::Error& e) {
        ShowInfo(e);
      }
      UpdateOnlineState();
      return true;
    default:
      break;
  }
  if (!HasTheme() || !Kelmir::GetManager()) return false;
  for (const OutlookExport& e : kOutlookExports) {
    if (e.command != id) continue;
    if (!m_readOnly) ExportAllToOutlook(e.kinds);
    return true;
  }
  try {
    switch (id) {
      case 32841: {
        if (m_readOnly) return true;
        CIEUrlImport import(*Kelmir::GetManager());
        const bool ran = import.Run(-1, m_hWnd);
        if (ran && import.FoundNoFavorites()) ShowInfo(m_hWnd, CIEUrlImport::kNoFavoritesText);
        if (ran && import.GetFolderID() > 0) {
          CFolderTreeView& tree = m_view.GetFolderTree();
          if (tree.m_hWnd) {
            tree.MTreeWndBase::Refresh();
            tree.SelectFolder(import.GetFolderID());
          }
        }
        return true;
      }
      case 34021:
        if (!m_readOnly && !m_themeFile) Quandel::AGLocalSync(m_themeId);
        return true;
      case 34142:
        if (!m_readOnly) Backup::ShowBackupDlg(*Kelmir::GetManager());
        return true;
      case 34149:
        if (!m_readOnly) LocalSync::ShowLocalSyncSettings(*Kelmir::GetManager());
        return true;
      case 34237:
        Category::ShowCategoryDlg(*Kelmir::GetManager());
        return true;
      case 34260:
      case 34363:
        ShowToolbarDropDown(id);
        return true;
      default:
        return false;
    }
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
    return true;
  }
}
