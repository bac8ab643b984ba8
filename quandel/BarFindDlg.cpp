/*
 * Runs the find page in the navigation bar and turns what the user does there into views opened
 * through the main window. A submit goes either to the quick search, which opens a text view, or
 * to the shared dialog, whose slots ShowSubmit and StoreSubmitFolder show or save a query. Saved
 * queries come in from a document or a file path and go out through SaveQuery. m_editedQuery ties
 * these paths together: 0 is a new query, a positive value the document being edited, and -1 a
 * file opened for reading.
 */
#include "quandel/BarFindDlg.h"

#include <cerrno>
#include <cstring>

#include "kelmirshare/controls/views/ViewContainer.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/find/StoredQuery.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/XMLParse.h"
#include "kelmirshare/foundation/XMLWrite.h"
#include "kelmirshare/services/ManLight.h"
#include "kelmirshare/services/NewArticleInit.h"
#include "kelmirshare/services/PermTool.h"
#include "kelmirshare/services/ShareTool.h"
#include "quandel/ManagerFrame.h"
#include "quandel/ManagerProgram.h"

namespace {

constexpr UINT kMsgOpenView = 2372;
constexpr UINT kMsgOpenItem = 2352;
constexpr long kDocumentKind = 32;  // the article collection of documents
constexpr char16_t kQuickForm[] = u"FindZdQuandel";

// The message of a file error: the path, and the system's text for the error (in
// the message's second place, else on a line of its own).
void ShowFileError(int messageId, const CString& path, int error) {
  const CString format = CStringResource(messageId);
  const CString reason(std::strerror(error));
  CString text;
  text.Format(format.GetString(), path.GetString(), reason.GetString());
  // A format with one place ignores the second argument, so the reason is added below it. For
  // "Cannot write %s" first is 13, the search from 14 finds nothing, and the reason gets its own
  // line.
  const int first = format.Find(u"%s");
  if (first < 0 || format.Find(u"%s", first + 1) < 0) text += u"\n" + reason;
  ShowInfo(text.GetString());
}

}  // namespace

CBarFindDlg::CBarFindDlg() : CFindEditDlg(GetManager()) { SetType(kInitialType); }

CString& CBarFindDlg::SearchType() {
  static CString type;
  return type;
}

HWND CBarFindDlg::Create(HWND parent) {
  RECT rc{};
  HWND hwnd = FindDlg::CFindEditDlg::Create(parent, rc, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                                            WS_EX_STATICEDGE);
  if (!hwnd) return nullptr;
  Navigate2(GetHtmlResUrl(kPage));
  OpenPage(MPageParms(kSavedQueriesView));
  return hwnd;
}

// Names the MHtmlWnd base directly, so any handling in the find dialog classes between it and this
// one is passed over.
BOOL CBarFindDlg::PreTranslateMessage(MSG* msg) { return MHtmlWnd<FindDlg::CFindDlg>::PreTranslateMessage(msg); }

CString CBarFindDlg::Serialize() {
  XMLWrite::CXMLWriteString xml;
  xml.OpenTag(u"ExtraInfo");
  const CString& type = SearchType();
  // The simple type is left out because it is the default: without a ZDType element LoadSerialize
  // keeps the type as it is, and an empty type leaves the page's own choice alone.
  if (!type.IsEmpty() && type != CString(u"Simple")) xml.WriteElement(u"ZDType", type.GetString());
  xml.CloseTag(u"ExtraInfo");
  return CString(xml.m_strXML.c_str());
}

void CBarFindDlg::LoadSerialize(const CString& text) {
  try {
    CXMLParseString reader(text.GetString());
    reader.parse();
    const XMLParse::XMLNode& root = reader.m_root.getChild(0);
    if (root.name != u"ExtraInfo") return;
    for (int i = 0; i < root.getChildCount(); ++i)
      if (root.getChild(i).name == u"ZDType") SearchType() = CString(root.getChild(i).value);
  } catch (const XMLError::XMLError&) {
    // an unreadable setting leaves the type as it was
    LogCaughtError("find bar: reading the stored search type");
  }
}

void CBarFindDlg::OpenPage(const MPageParms& page) {
  // The receiver gets a pointer to the caller's local object, so the message has to be handled
  // before this call returns; it could not be posted.
  KelmirShare::SendMessageQelShareMainWnd(kMsgOpenView, reinterpret_cast<WPARAM>(&page), 0);
}

// ---- the find dialog's slots.

void CBarFindDlg::MakeSubmit(const CHtmlGetReq& request) {
  if (request.IsObject(kQuickForm)) {
    QuickSearch(request);
    return;
  }
  FindDlg::CFindEditDlg::MakeSubmit(request);
}

void CBarFindDlg::QuickSearch(const CHtmlGetReq& request) {
  CString text = request.GetValue(u"txtZDFind");
  text.Trim();
  // Text of blanks only ends here, before the stored type is touched. Otherwise " tax " with
  // "Exact" opens view 33905 with "tax", and a type that is neither "Server" nor "Exact" opens
  // 33902.
  if (text.IsEmpty()) return;
  SearchType() = request.GetValue(u"optZDType");
  const UINT view = SearchType() == CString(u"Server")  ? 33903u
                    : SearchType() == CString(u"Exact") ? 33905u
                                                        : 33902u;
  MPageParms page(view);
  page[u"text"] = text;
  OpenPage(page);
}

void CBarFindDlg::OnDocCompleteImpl() {
  FindDlg::CFindEditDlg::OnDocCompleteImpl();
  const CString& type = SearchType();
  if (type.IsEmpty()) return;
  m_doc = GetDocument();
  // Puts back the choice on a freshly loaded page. The last argument picks the button among those
  // named optZDType: 0 simple, 1 exact, 2 server.
  Check(u"optZDType", true, type == CString(u"Server") ? 2 : type == CString(u"Exact") ? 1 : 0);
}

void CBarFindDlg::ShowSubmit(const char16_t* xml, unsigned) {
  // A null query counts as an empty one, which leads back to the list of saved queries. The view
  // id passed in is not used.
  const CString query = xml ? CString(xml) : CString();
  m_xmlQuery = query;
  if (query.IsEmpty()) {
    OpenPage(MPageParms(kSavedQueriesView));
    return;
  }
  MPageParms page(kQueryResultView);
  page[u"FindXML"] = query;
  OpenPage(page);
}

void CBarFindDlg::OnShowTop() {
  // Leaving a saved query, also one from a file (-1), lifts the read-only state, so that the next
  // query can be edited and saved as a new document.
  if (m_editedQuery != 0) {
    SetReadOnlyBits(false);
    m_editedQuery = 0;
  }
  OpenPage(MPageParms(kSavedQueriesView));
}

void CBarFindDlg::StoreSubmitFolder(const char16_t* xml, unsigned) {
  const CString query = xml ? CString(xml) : CString();
  m_xmlQuery = query;
  try {
    SaveQuery(query);
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
}

void CBarFindDlg::SetReadOnlyBits(bool on) {
  if (on)
    AddType(SubmitHidden | ReadOnly);
  else
    RemoveType(SubmitHidden | ReadOnly);
}

void CBarFindDlg::ShowQuery(const CString& query) {
  LoadQuery(query);
  MPageParms page(kQueryResultView);
  page[u"FindXML"] = query;
  OpenPage(page);
}

// ---- saved query files.

CString CBarFindDlg::SavedQueryPath(const CString& folder, const CString& title) {
  // Only the title is corrected; the extension is added afterwards and so stays exactly as the
  // constant has it.
  const CString name = CFile::CorrectFileName(title.GetString()) + u"." + kExtension;
  return CFile::GetNewFilePos(folder.GetString(), name.GetString());
}

bool CBarFindDlg::WriteQueryFile(const CString& path, const CString& query) {
  // Cleared first so that an error left by an earlier call is not reported as this one's. If the
  // write fails without setting errno, EIO stands in.
  errno = 0;
  if (QelDataMan::WriteSavedQueryFile(path, query)) return true;
  ShowFileError(kStrCannotWrite, path, errno ? errno : EIO);
  return false;
}

// Shows no message itself, because the callers react differently: LoadSavedQuery opens the
// document in its client, LoadSavedQueryFile reports the error.
bool CBarFindDlg::ReadQueryFile(const CString& path, CString& query) {
  errno = 0;
  return QelDataMan::ReadSavedQueryFile(path, query);
}

void CBarFindDlg::LoadSavedQuery(long articleId) {
  QelDataMan::MManagerEx* man = GetManager();
  if (!man || articleId <= 0) return;
  try {
    QelDataMan::MArticleEx article;
    if (!man->GetArticles(-1)->Read(articleId, article)) return;
    const CString link = article.GetDocLink();
    CString query;
    if (link.IsEmpty() || !ReadQueryFile(link, query)) {
      KelmirShare::SendMessageQelShareMainWnd(kMsgOpenItem, static_cast<WPARAM>(articleId), 0);
      return;
    }
    // The login comes before the role is read, since the role is taken from the current theme and
    // the permission check needs the one for the article's theme.
    man->Login(article.ArtTheme, false);
    const long role = man->GetCurrentTheme()->GetCurrentRoleID();
    SetReadOnlyBits(!PermTool::CheckPerm(article, QelDataMan::prmWrite, role));
    ShowQuery(query);
    // Set last, so a failure on the way leaves the earlier value and a later save does not go to
    // this document.
    m_editedQuery = articleId;
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
}

bool CBarFindDlg::LoadSavedQueryFile(const CString& path) {
  CString query;
  errno = 0;
  if (!ReadQueryFile(path, query)) {
    ShowFileError(kStrCannotRead, path, errno ? errno : ENOENT);
    return false;
  }
  SetReadOnlyBits(true);
  ShowQuery(query);
  // No document stands behind a plain file. The value is not 0, so OnShowTop lifts the read-only
  // state, and not positive, so SaveQuery would create a new document.
  m_editedQuery = -1;
  return true;
}

void CBarFindDlg::SaveQuery(const CString& query) {
  QelDataMan::MManagerEx* man = GetManager();
  if (!man) return;
  if (m_editedQuery > 0) {
    // The shown document's file is written anew in its place.
    QelDataMan::MArticleEx article;
    if (!man->GetArticles(-1)->Read(m_editedQuery, article)) return;
    const CString link = article.GetDocLink();
    if (link.IsEmpty()) return;
    // The on-hold state is touched only after the file was written; RemoveMLOnHold runs only if
    // the switch to on hold reported true.
    if (WriteQueryFile(link, query) && ShareTool::SwitchDocToOnHold(article)) CVyxManLight(*man).RemoveMLOnHold(article);
    ShowSubmit(query.GetString(), kQueryResultView);
    return;
  }
  SendToKelmirWiz::CNewArticleInitPtr init =
      SendToKelmirWiz::ShowNewItemDlg(GetFrameWnd(), SendToKelmirWiz::nidTitle);
  if (!init.get()) return;
  man->Login(init->m_themeId, false);
  init->SetManager(*man);
  const CString path = SavedQueryPath(man->GetCurrentTheme()->GetDataDir(), init->GetTitle());
  // The file is written before the article is created, so a failed write leaves no document that
  // points to a missing file. WriteQueryFile has already shown the error.
  if (!WriteQueryFile(path, query)) return;
  QelDataMan::MArticleEx article;
  QelDataMan::MArticleCol(man, kDocumentKind, 0).New(article);
  article.SetTitleUser(init->GetTitle());
  article.SetLinkUser(path);
  article.Update();
  init->Init(article);
  // From here on the query counts as this document, and the next save overwrites its file instead
  // of asking for a title again.
  m_editedQuery = article.ArtID;
  ShowSubmit(query.GetString(), kQueryResultView);
}
