/*
 * Puts the store flow's questions and messages before the user and turns the answers into plain
 * results. A choice of nullopt or a false return means that there is nothing to go on with, and
 * the output parameters are then left unset. The new-item dialog's own object travels on inside
 * the choice, for AddFileArticle to use later. The client window is told about a stored article by
 * a message, and the wait window lives from BeginWait to EndWait.
 */
#include "integrations/VyxComAddin/HostStoreUi.h"

#include "integrations/VyxComAddin/DocCommentDlg.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/find/StoredQuery.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/OnWeb.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/KelmirWnds.h"
#include "kelmirshare/services/ManLight.h"
#include "kelmirshare/services/NewArticleInit.h"
#include "kelmirshare/services/QuandelClient.h"
#include "platform/kernel/Kernel.h"

using namespace QelDataMan;

namespace OfficeAddin {

// Constructor and destructor are defined here because the header only declares CWaitMessageWnd,
// and its unique_ptr needs the full type to delete it.
CHostStoreUi::CHostStoreUi() = default;
CHostStoreUi::~CHostStoreUi() = default;

namespace {

std::optional<NewItemChoice> RunNewItemDialog(SendToKelmirWiz::NewItemDlgType type, const CString& proposedTitle) {
  SendToKelmirWiz::CNewArticleInitPtr init = SendToKelmirWiz::ShowNewItemDlg(::GetActiveWindow(), type, proposedTitle);
  if (!init.get()) return std::nullopt;
  NewItemChoice choice;
  MManagerEx& man = init->GetManager();
  choice.themeId = man.GetCurrentThemeID();
  choice.title = init->GetTitle();
  choice.dataFolder = man.GetCurrentTheme()->GetDataDir();
  // Ownership moves from the dialog's pointer to the choice, so this comes last: init is empty
  // afterwards. AddFileArticle casts the context back to this same class.
  choice.context = std::shared_ptr<SendToKelmirWiz::CNewArticleInit>(init.release());
  return choice;
}

}  // namespace

std::optional<NewItemChoice> CHostStoreUi::NewItem(const CString& proposedTitle) {
  return RunNewItemDialog(
      static_cast<SendToKelmirWiz::NewItemDlgType>(SendToKelmirWiz::nidDocStates | SendToKelmirWiz::nidTitle),
      proposedTitle);
}

std::optional<NewItemChoice> CHostStoreUi::NewItemForItems() {
  return RunNewItemDialog(SendToKelmirWiz::nidEmpty, CString());
}

bool CHostStoreUi::AskComment(const StoredDoc& doc, CString& comment, bool& keepComments) {
  CVyxManLight light(doc.theme);
  MArticleExPtr article = light->GetArticles(queryAll)->Read(doc.id);
  // A vanished article ends like a cancelled dialog: false, with comment and keepComments
  // untouched.
  if (!article.get()) return false;
  MArticleCol comments(&light.GetVyxManager(), article->GetRelations(queryComments).get());
  CDocCommentDlg dialog(article->GetText(), comments.GetEnumeratorCount() > 0);
  if (dialog.DoModal(::GetActiveWindow()) != IDOK) return false;
  comment = dialog.m_text;
  keepComments = dialog.m_keepComments;
  return true;
}

void CHostStoreUi::ShowStoredArticle(long theme, long article, long flag) {
  if (theme <= 0) return;
  HWND client = Quandel::ShowTheme(theme);
  // With theme 5 and article 0 the window is shown at the theme and no message follows.
  if (!client || article <= 0) return;
  ::Sleep(kClientStartPause);
  ::SendMessageW(client, kMsgArticleStored, static_cast<WPARAM>(article), flag);
}

// Unlike ShowStoredArticle this opens no window: without a client for the theme nothing happens.
// The flag is 0, as the article is not new.
void CHostStoreUi::RefreshClient(long theme, long article) {
  if (HWND client = KelmirWnds::CKelmirWnds(theme, nullptr))
    ::SendMessageW(client, kMsgArticleStored, static_cast<WPARAM>(article), 0);
}

void CHostStoreUi::Info(int id, const CString& a, const CString& b) { ShowInfo(id, a.GetString(), b.GetString()); }

void CHostStoreUi::ShowError(const CString& text) { ShowInfo(text.GetString()); }

void CHostStoreUi::BeginWait(const CString& text) {
  // A second BeginWait replaces the earlier window, and EndWait without one does nothing.
  m_wait = std::make_unique<CWaitMessageWnd>();
  m_wait->Create(nullptr, text, nullptr);
}

void CHostStoreUi::EndWait() { m_wait.reset(); }

}  // namespace OfficeAddin
