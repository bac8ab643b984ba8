#include "client/views/MainContextTree.h"

#include "client/ArticleCmd.h"
#include "client/ArticleCommands.h"
#include "client/ClientProgram.h"
#include "client/MainFrame.h"
#include "client/views/ListCommandIds.h"
#include "kelmirshare/controls/trees/CategoryDlgs.h"
#include "kelmirshare/controls/views/PopupMenu.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "kelmirshare/services/OpenedThemeCache.h"
#include "kelmirshare/services/SharedStaff.h"

using namespace QelDataMan;

namespace {

// The data code of the view-init document of WM_COPYDATA.
constexpr ULONG_PTR kViewInitCode = 13;

}  // namespace

CMainContextTree::CMainContextTree(MManagerEx& man) : MTreeContextImpl(man), m_man(man) { SetContextMenuID(kMenuId); }

void CMainContextTree::OnContextMenuInit(CPopupMenu& menu, long id) const {
  MTreeContextImpl::OnContextMenuInit(menu, id);
  HMENU popup = menu.GetPopup();
  const std::vector<long> ids{id};
  ArticleCmd_InitContextMenu(popup, ids, m_man);
  ArticleCmd_InitDocumentMenu(popup, ids, m_man);
  bool document = false, history = false;
  try {
    MArticleEx article(&m_man);
    document = m_man.GetArticles(queryAll)->Read(id, article) && article.GetType() == artDocument;
    const MTheme* theme = static_cast<const MManager&>(m_man).GetCurrentTheme();
    history = theme && (static_cast<long>(theme->GetFlags()) & ListCmd::kThemeFlagHistory) != 0;
  } catch (const mySTL::Error&) {
  }
  if (!document || !history) ::DeleteMenu(popup, ListCmd::History, MF_BYCOMMAND);
}

void CMainContextTree::OnOpen(long id) { ArticleCmd_OnSelectArticle(m_hWnd, id, m_man, false); }

void CMainContextTree::OnProperties(long id) {
  try {
    CArticleCmd(&m_man, id).ShowProperties(0, true);
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
}

void CMainContextTree::OnSelect(long id) {
  if (id <= 0) return;
  CWaitCursorScope wait;
  try {
    MArticleEx article(&m_man);
    if (!m_man.GetArticles(queryAll)->Read(id, article)) return;
    HWND target = Kelmir::GetMainFrameWnd();
    if (IsRootShortCut(id))
      if (CMainFrame* frame = Kelmir::GetMainFrame()) target = frame->ActivateThemeWindow(article.MArticleBinderData::GetTheme());
    if (!target) return;
    CString text;
    text.Format(u"<KelmirViewInit><ShowItem>%ld</ShowItem></KelmirViewInit>", id);
    COPYDATASTRUCT data{kViewInitCode, static_cast<DWORD>(text.GetLength() * sizeof(char16_t)),
                        const_cast<char16_t*>(text.GetString())};
    ::SendMessageW(target, WM_COPYDATA, reinterpret_cast<WPARAM>(m_hWnd), reinterpret_cast<LPARAM>(&data));
  } catch (const mySTL::Error&) {
  }
}

LRESULT CMainContextTree::OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  const UINT command = LOWORD(wParam);
  const long id = GetContextMnuItemID();
  if (id <= 0) {
    handled = FALSE;
    return 0;
  }
  const std::vector<long> ids{id};
  try {
    switch (command) {
      case ListCmd::NewLinkedComment: ArticleCmd_NewComment(ids, m_man); return 0;
      case ListCmd::OpenDiscussion: ArticleCmd_OpenComment(id, 2, m_man); return 0;
      case ListCmd::AddToThemeTop: ArticleCmd_AddToThemeTop(ids, m_man); return 0;
      case ListCmd::MoveToFolder: ArticleCmd_MoveToFolder(ids, m_man); return 0;
      case ListCmd::MoveDocumentFile: ArticleCmd_MoveDocumentFile(ids, m_man); return 0;
      case ListCmd::History:
      case ListCmd::WebHistory: ArticleCmd_ShowHistory(command, id, m_man); return 0;
      case ListCmd::SendToTheme: KelmirSharedStaff::SendToDiffTheme(m_hWnd, ids, m_man); return 0;
      case ListCmd::Categories: {
        MArticleEx article(&m_man);
        if (m_man.GetArticles(queryAll)->Read(id, article)) Category::ShowCategoryAssignDlg(article, ctyGeneric);
        return 0;
      }
      default: break;
    }
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
    return 0;
  }
  handled = FALSE;
  return 0;
}
