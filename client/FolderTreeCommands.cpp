// The folder tree's commands on the folder its context menu was opened on.
#include "client/ArticleCmd.h"
#include "client/ClientProgram.h"
#include "client/FolderTreeView.h"
#include "client/MainFrame.h"
#include "client/ShareCmd.h"
#include "client/transfer/Export.h"
#include "kelmirshare/controls/trees/CategoryDlgs.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/foundation/MessageBoxes.h"

using namespace QelDataMan;

namespace {
enum : UINT { kProperties = 32804, kCategories = 34238, kExport = 34279, kSearchHere = 34311 };
enum : UINT { kShareTheme = 34071, kShareGlobally = 34072, kShareMe = 34111 };
}  // namespace

// Runs the context menu commands: the fixed ids above, plus the share-with-role items that
// IsShareRoleItem recognizes. For any other command, handled becomes FALSE, so the message map
// passes the message on.
LRESULT CFolderTreeView::OnFolderCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  const UINT id = LOWORD(wParam);
  const bool role = IsShareRoleItem(wParam, lParam);
  if (!role && id != kProperties && id != kCategories && id != kSearchHere && id != kExport && id != kShareTheme &&
      id != kShareGlobally && id != kShareMe) {
    handled = FALSE;
    return 0;
  }
  // The command applies to the row the menu was opened on, which need not be the selected one.
  // Rows that are not folders carry no positive data, so a command on them ends here and still
  // counts as handled.
  const HTREEITEM node = GetPopupMenuObject();
  const long folder = node ? GetData(node) : 0;
  if (folder <= 0 || !m_man) return 0;
  if (id == kExport) {
    // The folder with its subfolders, to a directory tree.
    ShowExportWizard(*m_man, folder);
    return 0;
  }
  if (id == kSearchHere) {
    if (HWND frame = Kelmir::GetMainFrameWnd())
      ::PostMessageW(frame, CMainFrame::kMsgNavigation1, static_cast<WPARAM>(folder), 0);
    return 0;
  }
  try {
    if (role) {
      // The role is the item's distance from kShareRoleItemBase: base + 3 shares with role 3.
      ArticleCmd_ShareWithRole(static_cast<long>(wParam - kShareRoleItemBase), {folder}, m_hWnd, *m_man);
    } else if (id == kShareTheme || id == kShareGlobally || id == kShareMe) {
      ArticleCmd_ExecShareCommand({folder}, id, m_hWnd, *m_man);
    } else if (id == kProperties) {
      CArticleCmd cmd(m_man, folder);
      if (cmd.ShowProperties(0, true) == IDOK) {
        // The dialog may have renamed the folder, so the title is read from a freshly loaded
        // article and put on the row without refilling the tree.
        MArticleEx now(m_man, folder);
        if (now.GetID() > 0) SetItemText(node, now.GetTitleUser());
      }
    } else if (id == kCategories) {
      MArticleEx article(m_man, folder);
      if (article.GetID() > 0) Category::ShowCategoryAssignDlg(article, ctyGeneric);
    }
  } catch (const mySTL::Error& e) {
    // Sharing says why it failed; the dialogs show their own errors.
    if (id != kProperties && id != kCategories) ShowInfo(e);
  }
  return 0;
}
