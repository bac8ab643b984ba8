/*
 * Fills a themes list with the themes whose shortcuts lie in one folder, and makes or deletes such
 * shortcuts. The shortcuts are articles of the theme that TreeTheme reads from the database, so
 * NewShortcut and RemoveShortcuts log the manager into that theme before they touch articles. The
 * folder comes from the page parameters; with a folder or tree theme of 0 or less the commands do
 * nothing. Rows carry theme ids while a shortcut refers to its theme by name, so deleting goes
 * from id to name to articles.
 */
#include "quandel/ThemeShortcutsWnd.h"

#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/dialogs/ConfirmDlgs.h"
#include "kelmirshare/dialogs/NewItemDlg.h"
#include "kelmirshare/find/SpecialViews.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/XMLError.h"
#include "kelmirshare/services/PermTool.h"
#include "kelmirshare/services/SharedStaff.h"
#include "platform/win/Menu.h"
#include "quandel/ManagerFrame.h"
#include "quandel/ManagerProgram.h"

using namespace QelDataMan;

namespace {
constexpr int kMsgNotDeletable = 12040;  // "%s": the shortcut's title
constexpr UINT kMsgShowTheme = 2352;

// The new-item dialog as the manager shows it: theme shortcuts only, which the dialog
// makes itself, so the kinds a front end would make are never asked for.
class CShortcutNewDlg : public MNewDlgBase {
 public:
  using MNewDlgBase::MNewDlgBase;

 protected:
  void OnCreateItem(long) override {}
  void OnDocumentCreated(MArticleEx&) override {}
  void OnCreateTicket(long) override {}
};
}  // namespace

// 0 stands for a missing manager, an unset property and a failed read alike, so callers test for
// <= 0 and need no error handling of their own.
long CThemeShortcutsWnd::TreeTheme() const {
  MManagerEx* man = GetVyxManager();
  if (!man) return 0;
  try {
    return man->GetPropL(kPropThemeTree, 0);
  } catch (const mySTL::Error&) {
    return 0;
  }
}

IEnumerator* CThemeShortcutsWnd::GetCollection() {
  MManagerEx* man = GetVyxManager();
  if (!man) mySTL::ThrowNotInitialized();
  const long folder = FolderId();
  // Without a folder the list is empty.
  MThemeEnumPtr themes = folder > 0 ? man->FindThemesViaShortCut(folder) : MThemeEnumPtr(new MThemeEnum(man));
  SetSortedQuery(true);
  // release ends the smart pointer's ownership; from here the enumerator belongs to the caller.
  return themes.release();
}

void CThemeShortcutsWnd::PrepareMenu(HMENU menu) {
  CThemesWnd::PrepareMenu(menu);
  std::vector<long> ids;
  GetSelIetms(ids);
  ::EnableMenuItem(menu, 34008, MF_BYCOMMAND | (ids.size() == 1 ? MF_ENABLED : MF_GRAYED));
}

void CThemeShortcutsWnd::Refresh(MRefreshHint* hint) {
  // A new shortcut has no row yet that could be updated, so the rows are filled afresh, without
  // looking at which article was created.
  if (hint && hint->entityType == entArticle && hint->action == MRefreshHint::Created) {
    FillRows();
    return;
  }
  CThemesWnd::Refresh(hint);
}

LRESULT CThemeShortcutsWnd::OnShowTreeTheme(WORD, WORD, HWND, BOOL&) {
  const long theme = TreeTheme();
  if (theme <= 0 || FolderId() <= 0) return 0;
  if (HWND frame = GetFrameWnd()) ::SendMessageW(frame, kMsgShowTheme, 0, static_cast<LPARAM>(theme));
  return 0;
}

LRESULT CThemeShortcutsWnd::OnNewShortcut(WORD, WORD, HWND, BOOL&) {
  NewShortcut();
  return 0;
}

INT_PTR CThemeShortcutsWnd::NewShortcut() {
  MManagerEx* man = GetVyxManager();
  const long treeTheme = TreeTheme();
  const long folderId = FolderId();
  if (!man || treeTheme <= 0 || folderId <= 0) return 0;
  MArticleExPtr folder;
  try {
    // The folder is an article of the tree's theme, so the login has to come before the read. The
    // dialog then works on the same manager.
    man->Login(treeTheme, false);
    folder = man->GetArticles(queryAll)->Read(folderId);
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
    return 0;
  }
  if (!folder.get()) return 0;
  CShortcutNewDlg dialog(*man, *folder, MNewDlgBase::ndtThemeShortcut);
  return dialog.DoModal(m_hWnd);
}

LRESULT CThemeShortcutsWnd::OnRemoveShortcuts(WORD, WORD, HWND, BOOL&) {
  RemoveShortcuts();
  return 0;
}

bool CThemeShortcutsWnd::RemoveShortcuts() {
  MManagerEx* man = GetVyxManager();
  const long treeTheme = TreeTheme();
  const long folder = FolderId();
  std::vector<long> themes;
  GetSelIetms(themes);
  if (!man || treeTheme <= 0 || folder <= 0 || themes.empty()) return false;
  CRemoveDlg ask(CRemoveDlg::rdtFromFolder, nullptr);
  if (ask.DoModal(m_hWnd) != IDYES) return false;
  try {
    man->Login(treeTheme, false);
    if (!PermTool::CanUsereDeleteInTheme(*man, true)) return false;
    for (long themeId : themes) {
      MThemeExPtr theme = man->GetThemes()->Read(themeId);
      if (!theme.get()) continue;
      CString query;
      try {
        CXMLQueryBuild build;
        // Type, theme name and folder together pick what is deleted. Without the folder, a theme
        // with separate shortcuts in folders 12 and 15 would lose both when the list shows 12.
        build.WriteElement(u"Type", u"ThemeShortCut");
        build.WriteElement(u"Reference", theme->GetName().GetString());
        build.WriteElement(u"LinkFolderID", static_cast<LONG>(folder));
        query = build;
      } catch (const XMLError::XMLError&) {
        continue;
      }
      MArticleEnumPtr found = man->FindXMLArtRes(query);
      bool stopped = false;
      while (found.get() && found->MoveNext()) {
        MArticleEx& shortcut = *found->GetCurrent();
        if (!KelmirSharedStaff::Article_IsDeletableArtType(shortcut)) {
          ShowInfo(kMsgNotDeletable, shortcut.GetTitleUser().GetString());
          stopped = true;
          break;
        }
        man->GetArticles(queryAll)->Remove(shortcut.GetID(), true);
      }
      // The row stays while a shortcut that may not be deleted remains, though those before it are
      // already gone. If the query finds nothing, the row is still taken out.
      if (stopped) continue;
      const int row = FindItemByData(themeId);
      if (row >= 0) RemoveItem(row);
    }
  } catch (const mySTL::Error&) {
    // An error also ends the run for the themes still to come; rows taken out before it stay out,
    // and the answer is still true.
    ShowCaughtError();
  }
  return true;
}
