/*
 * Carries a search from the find page to its outcome, either a stored search folder or a result
 * list. The frame's handlers do nothing without a theme, and the view's methods do nothing without
 * a navigation pane.
 */
#include "client/views/ClientFindDlg.h"

#include "client/ClientProgram.h"
#include "client/MainFrame.h"
#include "client/MainView.h"
#include "client/views/QueryViews.h"
#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/WaitCursor.h"

using namespace QelDataMan;

void CClientFindDlg::StoreSubmitFolder(const char16_t* xml, unsigned viewId) {
  long folderId = 0;
  {
    // The wait cursor covers the storing alone and ends before the folder is announced.
    CWaitCursorScope wait;
    try {
      MArticleExPtr folder = CFindDlg::StoreSubmitFolder(Manager(), xml, viewId);
      if (folder.get()) folderId = folder->GetID();
    } catch (const mySTL::Error& e) {
      ShowInfo(e);
      return;
    }
  }
  if (folderId <= 0) return;
  // The hint goes out before the message that selects the folder. That message is posted, so it is
  // handled after this call has returned.
  SendRefreshHint(MRefreshHint::Created, folderId, entArticle, m_hWnd);
  if (HWND frame = Kelmir::GetMainFrameWnd()) ::PostMessageW(frame, CMainFrame::kMsgShowFolder, folderId, 0);
}

// ---------------------------------------------------------------- the main view's find page

void CMainView::ShowFindPage(long folderId) {
  if (m_nav && m_man) m_nav->ShowFindPage(folderId);
}

void CMainView::ShowFolderTree() {
  if (m_nav) m_nav->ShowFolderPage();
}

bool CMainView::IsFindPageShown() const { return m_nav && m_nav->GetActiveID() == CNavigationPane::kFind; }

// ---------------------------------------------------------------- the frame

LRESULT CMainFrame::OnFindCommand(WORD, WORD, HWND, BOOL&) {
  if (HasTheme()) m_view.ShowFindPage(0);
  return 0;
}

LRESULT CMainFrame::OnShowFindResult(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  const auto* xml = reinterpret_cast<const char16_t*>(lParam);
  // The text is the sender's and is copied below, so it has to stay valid until this handler
  // returns.
  if (!HasTheme() || !xml) return 0;
  // The results of several kinds also stand in for a kind whose own list this
  // program does not have.
  UINT viewId = static_cast<UINT>(wParam);
  // A view id for which no item can be made falls back to the general results view.
  if (!MakeViewItem(viewId, Kelmir::GetManager())) viewId = kFindResultsView;
  MPageParms page(viewId);
  page[u"FindXML"] = CString(xml);
  if (!m_view.OpenPage(page)) return 0;
  // Whichever list shows the results, an empty one says that nothing was found.
  if (auto* list = dynamic_cast<CMultiLinesListBoxImpl*>(m_view.GetCurrentViewPage())) {
    SetEmptyListText(*list, kEmptyNothingFound);
    if (list->m_hWnd) ::RedrawWindow(list->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
  }
  return 0;
}
