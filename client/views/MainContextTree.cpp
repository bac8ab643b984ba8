/*
 * Builds the context menu for the entries of the article tree, carries out the command chosen
 * there and shows a selected entry in the main view. The base class and the article helpers fill
 * the menu first; then items that do not suit the article or the open theme are removed or greyed.
 * The choice comes back as WM_COMMAND and acts on the id the tree holds for its menu. A selection
 * leaves the tree as a short XML document sent to a frame window, so the tree never opens a view
 * itself.
 */
#include "client/views/MainContextTree.h"

#include "client/ArticleCmd.h"
#include "client/ArticleCommands.h"
#include "client/ClientLog.h"
#include "client/ClientProgram.h"
#include "client/MainFrame.h"
#include "client/views/ListCommandIds.h"
#include "kelmirshare/controls/trees/CategoryDlgs.h"
#include "kelmirshare/controls/views/PopupMenu.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Document.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/XMLError.h"
#include "kelmirshare/interchange/Report.h"
#include "kelmirshare/services/DefItemEvents.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "kelmirshare/services/OpenedThemeCache.h"
#include "kelmirshare/services/SharedStaff.h"

using namespace QelDataMan;

namespace {

// The data code of the view-init document of WM_COPYDATA.
constexpr ULONG_PTR kViewInitCode = 13;
// The context tree's document command: a duplicate of the document.
constexpr UINT kDuplicateDocument = 34150;

// The report of the article's type over the article, opened; a template that does not
// load says why.
void ShowDefaultReport(long id, MManagerEx& man) {
  try {
    MArticleEx article(&man);
    // An article that cannot be read ends the call without a message, unlike a template that fails
    // to load.
    if (!man.GetArticles(queryAll)->Read(id, article)) return;
    VyxReport::CVyxReport report;
    report.OpenReport(VyxReport::GetDefReport(static_cast<VyxArticleType>(article.GetType())));
    if (!report.IsReportOpened()) {
      // The template can stay closed without leaving an error text; then nothing is shown at all.
      if (!report.GetLastError().IsEmpty()) ShowInfo(ListCmd::InfoReportTemplate, report.GetLastError().GetString());
      return;
    }
    report.SetArticle(article);
    report.Show(man);
  } catch (const XMLError::XMLError& e) {
    ShowInfo(ListCmd::InfoReportTemplate, CString(e.GetMessage()).GetString());
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
}

}  // namespace

CMainContextTree::CMainContextTree(MManagerEx& man) : MTreeContextImpl(man), m_man(man) { SetContextMenuID(kMenuId); }

// The helpers must run before the deletions below, because DeleteMenu and EnableMenuItem act only
// on items already in the popup. Each test starts from the value that removes its item, so a read
// that throws leaves the menu shorter rather than offering a command that may not work.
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
    // Without a current theme history stays false, and the History item goes even for a document.
    history = theme && (static_cast<long>(theme->GetFlags()) & ListCmd::kThemeFlagHistory) != 0;
  } catch (const mySTL::Error&) {
    LogCaughtError("the article's menu");  // the item keeps its safe state
  }
  if (!document || !history) ::DeleteMenu(popup, ListCmd::History, MF_BYCOMMAND);
  bool fileHere = false, local = true;
  try {
    MArticleEx article(&m_man);
    // The article is read a second time into an object of this block, and only for a document. For
    // other kinds the && stops before the read and fileHere stays false.
    fileHere = document && m_man.GetArticles(queryAll)->Read(id, article) &&
               (CDocument(&article).GetState(dcsExists) & dcsExists) != 0;
    local = OpenedThemeGlobalCache::GetCache().IsLocalThemeMode();
  } catch (const mySTL::Error&) {
    LogCaughtError("the article's menu");  // the item keeps its safe state
  }
  // A message or an e-mail about the article only in a theme that can send them.
  if (!VoxDefEvent::IsPosCreateVOX(m_man, false))
    ::EnableMenuItem(popup, ListCmd::NewLinkedMessage, MF_BYCOMMAND | MF_GRAYED);
  if (!EmailDefEvent::IsPosCreate(m_man, false))
    ::EnableMenuItem(popup, ListCmd::NewLinkedEmail, MF_BYCOMMAND | MF_GRAYED);
  if (!fileHere) ::DeleteMenu(popup, ListCmd::RenameDocumentFile, MF_BYCOMMAND);
  if (local) ::DeleteMenu(popup, ListCmd::WebHistory, MF_BYCOMMAND);
  bool readOnly = true;
  try {
    readOnly = OpenedThemeGlobalCache::GetCache().IsReadOnlyThemeMode();
  } catch (const mySTL::Error&) {
    LogCaughtError("the article's menu");  // the item keeps its safe state
  }
  // Duplicating needs both a document and a theme that can be written. readOnly starts as true, so
  // a failed query of the theme mode also removes the item.
  if (!document || readOnly) ::DeleteMenu(popup, kDuplicateDocument, MF_BYCOMMAND);
}

void CMainContextTree::OnOpen(long id) { ArticleCmd_OnSelectArticle(m_hWnd, id, m_man, false); }

void CMainContextTree::OnProperties(long id) {
  try {
    CArticleCmd(&m_man, id).ShowProperties(0, true);
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
}

// Ids of zero or less are ignored, as in OnCommand. The article is read before anything is sent,
// so an entry that can no longer be read changes nothing in the main view.
void CMainContextTree::OnSelect(long id) {
  if (id <= 0) return;
  CWaitCursorScope wait;
  try {
    MArticleEx article(&m_man);
    if (!m_man.GetArticles(queryAll)->Read(id, article)) return;
    HWND target = Kelmir::GetMainFrameWnd();
    // A root shortcut belongs to another theme, so the document goes to the window the frame
    // activates for that theme. That window may be null, which the next check catches.
    if (IsRootShortCut(id))
      if (CMainFrame* frame = Kelmir::GetMainFrame()) target = frame->ActivateThemeWindow(article.MArticleBinderData::GetTheme());
    if (!target) return;
    CString text;
    // For id 42 the text has 56 characters, so the size given below is 112 bytes; the closing null
    // is not counted.
    text.Format(u"<KelmirViewInit><ShowItem>%ld</ShowItem></KelmirViewInit>", id);
    // The structure points into the local string. SendMessageW returns only after the receiver has
    // handled the message, so the buffer lives long enough; a posted message would leave the
    // pointer dangling.
    COPYDATASTRUCT data{kViewInitCode, static_cast<DWORD>(text.GetLength() * sizeof(char16_t)),
                        const_cast<char16_t*>(text.GetString())};
    ::SendMessageW(target, WM_COPYDATA, reinterpret_cast<WPARAM>(m_hWnd), reinterpret_cast<LPARAM>(&data));
  } catch (const mySTL::Error& e) {
    ShowInfo(e);  // the user chose the entry to be shown
  }
}

// Setting handled to FALSE passes the message on to the base class through the chained message
// map. That happens when the menu has no article and for commands not listed here. A listed
// command that throws counts as handled: its error is shown and the base does not see it.
LRESULT CMainContextTree::OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  const UINT command = LOWORD(wParam);
  const long id = GetContextMnuItemID();
  if (id <= 0) {
    handled = FALSE;
    return 0;
  }
  // Most helpers take a list of ids, so the single article is wrapped once for all cases.
  const std::vector<long> ids{id};
  try {
    switch (command) {
      case ListCmd::NewLinkedComment: ArticleCmd_NewComment(ids, m_man); return 0;
      case ListCmd::OpenDiscussion: ArticleCmd_OpenComment(id, 2, m_man); return 0;
      case ListCmd::AddToThemeTop: ArticleCmd_AddToThemeTop(ids, m_man); return 0;
      case ListCmd::MoveToFolder: ArticleCmd_MoveToFolder(ids, m_man); return 0;
      case ListCmd::MoveDocumentFile: ArticleCmd_MoveDocumentFile(ids, m_man); return 0;
      // Both history commands share one helper, which gets the command id to tell them apart.
      case ListCmd::History:
      case ListCmd::WebHistory: ArticleCmd_ShowHistory(command, id, m_man); return 0;
      case ListCmd::SendToTheme: KelmirSharedStaff::SendToDiffTheme(m_hWnd, ids, m_man); return 0;
      case kDuplicateDocument: ArticleCmd_DuplicateDocumentById(id, m_hWnd, m_man); return 0;
      case ListCmd::RenameDocumentFile: ArticleCmd_MoveDocumentFilesTo(ids, m_man); return 0;
      case ListCmd::OpenFloat: ArticleCmd_OpenFloatWnd(id); return 0;
      case ListCmd::NewLinkedTask: ArticleCmd_NewTaskFor(ids, m_man); return 0;
      case ListCmd::NewLinkedMessage:
        // About the article, to no one yet: the user chooses the recipients.
        VoxDefEvent::VoxCreate(std::vector<long>(), id);
        return 0;
      case ListCmd::NewLinkedEmail: EmailDefEvent::EMailCreateWithLinks(id); return 0;
      case ListCmd::NewTicketAbout: ArticleCmd_ShowNewItemDlg(ids, m_man); return 0;
      case ListCmd::ShowReport: ShowDefaultReport(id, m_man); return 0;
      // The category dialog works on an article object rather than an id, so the article is read
      // here; if it cannot be read, no dialog opens.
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
