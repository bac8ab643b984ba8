#include "client/NewItemDlg.h"

#include "client/ArticleCmd.h"
#include "client/ClientLog.h"
#include "client/MainFrame.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/ShareModule.h"

using namespace QelDataMan;

void CNewItemDlg::OnCreateItem(long kind) {
  NewItem::CNewItemInit init = m_init;
  // A folder made from a dialog of the top-level kind goes to the top level.
  if (kind == queryFolders && (m_type & ndtFolderTopLevel) && init.IsParent()) init.ClearParents();
  try {
    CArticleCmd::CreateNew(&m_man, kind)->NewItem(init);
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
}

void CNewItemDlg::OnCreateTicket(long businessCaseId) {
  HWND frame = KelmirShare::GetKelmirShareMainWnd();
  if (!frame) return;
  auto* wnd = reinterpret_cast<CFloatWndBase*>(
      ::SendMessageW(frame, CMainFrame::kMsgNewArticleWnd, static_cast<WPARAM>(businessCaseId), 8));
  if (!wnd) return;
  try {
    wnd->SetNewItemInit(m_init);
    if (m_links) wnd->AddRelatedArticles(*m_links);
    m_ticketWnd = wnd->m_hWnd;
  } catch (const mySTL::Error&) {
    // The window stays as the case made it; the user learns what it lacks.
    ShowCaughtError();
  }
}

void CNewItemDlg::OnDocumentCreated(MArticleEx& article) {
  try {
    CArticleCmd(&m_man, article.GetID()).Open(KelmirShare::GetKelmirShareMainWnd(), true, false);
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
}
