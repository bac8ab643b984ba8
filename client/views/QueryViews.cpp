/*
 * Fills the article lists that come from a query: search results, folder contents, special
 * selections, stored query codes, problem and broken-link lists, recently used articles and the
 * groups of today. Opening a list stores what its query depends on and then fills the rows, so a
 * derived class sets its own fields before it calls the base Open. A list describes its rows
 * either as query XML or as an enumeration of articles. Refresh hints later update, remove or
 * reload rows. The repair lists also start work elsewhere, and the broken-link search runs on its
 * own thread and asks the list's window for decisions. The factory at the end maps view ids to
 * these classes.
 */
#include <algorithm>

#include "client/views/QueryViews.h"

#include "client/ClientLog.h"
#include "client/ClientProgram.h"
#include "client/views/ListCommandIds.h"
#include "client/views/TypeViews.h"
#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ArticleZD.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/Document.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "platform/atl/AtlDialog.h"
#include "platform/gdi/Gdi.h"
#include "platform/win/controls/BasicControls.h"
#include "kelmirshare/find/SpecialViews.h"
#include "kelmirshare/dialogs/FileDialogEx.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "kelmirshare/foundation/XMLParse.h"
#include "kelmirshare/foundation/FolderList.h"
#include "kelmirshare/controls/progress/ProgressWnd.h"
#include "kelmirshare/services/LinkedFilesCheck.h"
#include "kelmirshare/services/ProgressThread.h"
#include "kelmirshare/services/KelmirOptions.h"
#include "kelmirshare/services/ManLight.h"
#include "kelmirshare/services/OpenedThemeCache.h"
#include "kelmirshare/services/QuandelClient.h"

using namespace QelDataMan;

namespace {

// The context menu of the article lists that have none of their own.
constexpr long kGenericListMenu = 213;

}  // namespace

namespace {

enum : int {
  kEmptyTexts = 2119,
  kResultsTitle = 2211,
  kWarnUnreadDelete = 5036,
  kWarnRecentDelete = 5037,
  kWarnRestoreAll = 2207,
  kProblemTexts = 2237,
  kTodayTitles = 2282,
  kDocumentsTitle = 33205,
  kMessagesTitle = 2098,
};
enum : long {
  kSettingProblemRule = 64,
  kPropSyncProblem = 0x10019,
  kPropProblemA = 0x1001C,
  kPropProblemB = 0x1001D,
  kPropProblemC = 0x1001E,
  kUnreadView = 33105,
  kRecentlyUsedTop = 25,
  kDayOne = 25570,  // 1970-01-02
};
// A COLORREF holds red in its lowest byte, so 255 is pure red. The group colour is 0x6ED2FF: red
// 255, green 210, blue 110, a light orange.
constexpr COLORREF kProblemColour = 255;
constexpr COLORREF kGroupColour = 7262975;

// The cast drops the time of day: 45000.75 gives 45000. The added 1e-8 of a day, just under a
// millisecond, lifts a midnight stored slightly below its whole number to the right day.
long Today() { return static_cast<long>(static_cast<double>(CDateTime()) + 1e-8); }

CString IsoOf(double date) { return CDateTimeISO::ToUTC(date); }

// Nests the range as element, DateRange, then From and Till. The tags are closed in reverse order,
// which the XML needs to stay well formed.
void WriteRange(CXMLQueryBuild& q, const char16_t* element, double from, double till) {
  q.OpenTag(element);
  q.OpenTag(u"DateRange");
  q.WriteElement(u"From", IsoOf(from).GetString());
  q.WriteElement(u"Till", IsoOf(till).GetString());
  q.CloseTag(u"DateRange");
  q.CloseTag(element);
}

}  // namespace

// The enum value is the index of the line within one string resource, so the enum and the lines of
// that resource must keep the same order.
void SetEmptyListText(CMultiLinesListBoxImpl& list, EmptyListText line) {
  list.SetEmptyText(CStringResArray(kEmptyTexts)[line]);
}

void InitQueryListLook(CMultiLinesListBoxImpl& list) {
  list.SetFlatHeader();
  list.ModifyIntStyle(0, 1);
}

// ---------------------------------------------------------------- query results

// The generic article menu until a list brings its own.
CQueryListWnd::CQueryListWnd(MManagerEx* man, long kinds) : CArticleListWnd(kinds, kGenericListMenu, man) {}

// A FindXML parameter marks the list as search results and gives it their title and empty text.
// The sort for a folder is set after the base Open and before FillRows, so that the first filling
// already uses it.
void CQueryListWnd::Open(const MPageParms& parms) {
  const bool results = !parms.GetValue(u"FindXML").IsEmpty();
  if (results) {
    SetTitle(CStringResource(kResultsTitle));
    SetEmptyListText(*this, kEmptyNothingFound);
  }
  CArticleListWnd::Open(parms);
  // A folder's own order: the order its articles were filed in.
  if (parms.GetViewID() == 32782) SetSort(-1, SortAsc);
  FillRows();
}

// Creating an item makes sense only where a plain folder is shown. InitSelectionMenu removes the
// menu item under the same condition, and this check also covers the command arriving without the
// menu.
void CQueryListWnd::NewItemOfView() {
  if (IsPlainFolderShown()) CArticleListWnd::NewItemOfView();
}

void CQueryListWnd::InitSelectionMenu(HMENU menu, const std::vector<long>& ids) {
  CArticleListWnd::InitSelectionMenu(menu, ids);
  if (!IsPlainFolderShown()) ::DeleteMenu(menu, ListCmd::NewOfView, MF_BYCOMMAND);
}

bool CQueryListWnd::CanPasteAsRelation() const {
  return GetShownFolder() > 0 && CArticleListWnd::CanPasteAsRelation();
}

// The base fills the row first, then the title of a document is written again with its file size
// in brackets. A negative m_colTitle means the list has no title column, and the row stays as the
// base left it.
void CQueryListWnd::FillItem(long row, const MListRecord& record) {
  CArticleListWnd::FillItem(row, record);
  MArticleEx& article = record.Item<MArticleEx>();
  if (article.GetType() != artDocument || m_colTitle < 0) return;
  const CString size = CFile::GetFileSizeCaption(static_cast<ULONGLONG>(CDocument(&article).GetSize()));
  SetItemValue(static_cast<int>(row), m_colTitle, article.GetTitleUser() + u" (" + size + u")");
}

// Search XML given at opening wins and is left to the base. Otherwise a shown folder restricts the
// query by its id alone, without a filter on kinds; with no folder the kinds of the list are the
// only restriction.
CString CQueryListWnd::GetXMLQuery() const {
  if (!GetParams().GetValue(u"FindXML").IsEmpty()) return CArticleListWnd::GetXMLQuery();
  CXMLQueryBuild builder(u"Articles");
  const long folder = GetShownFolder();
  if (folder > 0)
    builder.WriteElement(u"LinkFolderID", static_cast<LONG>(folder));
  else
    AddArtTypeXMLQuery(builder);
  AddSortQuery(builder);
  return builder;
}

// ---------------------------------------------------------------- folders and full-text hits

void CFullTextListWnd::Open(const MPageParms& parms) {
  // The type is reset at every opening, so a hit context switched on earlier does not carry over.
  m_findType = kFindText;
  // Without a folder the list shows full-text hits. Text and mode must be stored before the base
  // Open, which fills the rows.
  if (parms.GetValueL(u"FldId") <= 0) {
    if (parms.GetViewID() == 34351) m_findType |= kFindExact;
    m_searchText = parms.GetValue(u"text");
    m_textMode = true;
  }
  CQueryListWnd::Open(parms);
}

// Returns nullptr when the list is not in text mode or the text is empty, and throws when the
// manager or the full-text collection is missing. release() gives up ownership, so the caller must
// free the enumeration.
IEnumerator* CFullTextListWnd::GetCollection() {
  if (!m_textMode || m_searchText.IsEmpty()) return nullptr;
  if (!m_man) mySTL::ThrowNotInitialized();
  CWaitCursorScope wait;
  std::unique_ptr<MArticleColZD> fullText = CVyxManLight::GetFullTextCol(*m_man);
  if (!fullText) mySTL::ThrowNotInitialized();
  return fullText->Find(m_searchText, static_cast<VyxFindType>(m_findType)).release();
}

CString CFullTextListWnd::HitsAsHtml(const CString& text) {
  // The article's own text is shown, never run as markup: only the marks become bold.
  CString html = text;
  // The ampersand has to be replaced first; otherwise the &lt; made from a < would turn into
  // &amp;lt;. The hit marks come last, because their bold tags would be escaped too. So "a<b
  // #hit#x#/hit#" becomes "a&lt;b <b>x</b>".
  html.Replace(u"&", u"&amp;");
  html.Replace(u"<", u"&lt;");
  html.Replace(u">", u"&gt;");
  html.Replace(u"#hit#", u"<b>");
  html.Replace(u"#/hit#", u"</b>");
  return html;
}

// Only a preview value in a search with context is shown as HTML; everything else goes to the
// base. The dynamic_cast also yields null for a null value, so that case takes the base path too.
void CFullTextListWnd::FillColumn(long row, const MColumn* value) {
  const auto* preview = dynamic_cast<const CPreviewValue*>(value);
  if (!preview || (m_findType & kFindContext) == 0) {
    CQueryListWnd::FillColumn(row, value);
    return;
  }
  SetPreviewHTML(static_cast<int>(row), true);
  SetItemText(static_cast<int>(row), HitsAsHtml(preview->m_text), CString());
}

void CFullTextListWnd::AdjustContextMenu(HMENU menu) {
  if (!m_textMode) {
    CQueryListWnd::AdjustContextMenu(menu);
    return;
  }
  // The low byte of m_findType holds the context choice, and the bits above it are left out of the
  // comparison.
  const bool on = (m_findType & 0xFF) == kFindContext;
  ::CheckMenuItem(menu, kCmdHitContext, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
}

void CFullTextListWnd::ToggleHitContext() {
  CWaitCursorScope wait;
  // Switches the low byte between 0 and kFindContext and keeps the higher bits. The rows are then
  // filled again, because the hits have to be searched anew with or without their context.
  const long low = (m_findType & 0xFF) == kFindContext ? 0L : static_cast<long>(kFindContext);
  m_findType = (m_findType & ~0xFFL) | low;
  FillRows();
}

CFolderContentsWnd::CFolderContentsWnd(MManagerEx* man) : CFullTextListWnd(man) {}

void CFolderContentsWnd::Open(const MPageParms& parms) {
  // The text for no hits is set only when no folder is given; an empty folder keeps the list's
  // usual text.
  if (parms.GetValueL(u"FldId") <= 0) SetEmptyListText(*this, kEmptyNoHits);
  CFullTextListWnd::Open(parms);
  // The row can be looked up only after the base Open has filled the list. An article that is not
  // among the rows leaves the selection alone.
  const long select = parms.GetValueL(u"SelArtId");
  if (select > 1) {
    const int row = FindItemByData(select);
    if (row >= 0) SelectItem(row);
  }
}

// Shows the articles of a folder, or the full-text hits when no folder is given. A folder that
// cannot be read returns nullptr.
IEnumerator* CFolderContentsWnd::GetCollection() {
  const long folderId = GetShownFolder();
  if (folderId <= 0) return CFullTextListWnd::GetCollection();
  if (!m_man) mySTL::ThrowNotInitialized();
  // The enumeration reads through the folder: it is kept as long as the list.
  m_folder = std::make_unique<MArticleEx>();
  if (!m_man->GetArticles(queryFolders)->Read(folderId, *m_folder)) return nullptr;
  // Masking out queryFolders leaves the subfolders out of the list. As in the full-text case,
  // release() passes the enumeration to the caller.
  return CFolder(m_folder.get()).GetArticles(queryAllTypes & ~queryFolders)->GetEnumerator().release();
}

// Hints sent by this window are ignored, since it already shows their effect. Hints about other
// kinds of entity are dropped too, except state changes and hints of undefined kind. A null hint
// passes both tests and reaches the base.
void CFolderContentsWnd::Refresh(MRefreshHint* hint) {
  if (!m_hWnd) return;
  if (hint && hint->sourceWnd == m_hWnd) return;
  if (hint && hint->action != MRefreshHint::StateChanged && hint->entityType != entUndefined &&
      hint->entityType != entArticle)
    return;
  // A change of the shown folder itself may alter which articles it holds, so all rows are read
  // again instead of updating single ones.
  const long folder = GetShownFolder();
  if (hint && folder > 0 && hint->action == MRefreshHint::Changed &&
      std::find(hint->ids.begin(), hint->ids.end(), folder) != hint->ids.end()) {
    FillRows();
    return;
  }
  CFullTextListWnd::Refresh(hint);
}

// ---------------------------------------------------------------- special selections

long CSpecialViewWnd::GetSpecialViewID() const {
  const long type = GetParams().GetValueL(u"type");
  return type > 0 ? type : static_cast<long>(GetViewID());
}

void CSpecialViewWnd::Open(const MPageParms& parms) {
  // The base Open comes first, so a caption found for the selection replaces the title set there
  // for search results.
  CQueryListWnd::Open(parms);
  if (!m_man) return;
  try {
    auto query = SpecialViewsData::GetXMLQueryByViewID(GetSpecialViewID(), m_man);
    if (query.get() && !query->m_strCaption.IsEmpty()) SetTitle(query->m_strCaption);
  } catch (const mySTL::Error&) {
    // Without a current theme the list keeps the title of its command; another failure
    // is logged.
    if (m_man->MManager::GetCurrentTheme()) LogCaughtError("special view: reading its title");
  }
}

// Search XML or a missing manager leaves the query to the base, and so does an id without a stored
// query.
CString CSpecialViewWnd::GetXMLQuery() const {
  if (!GetParams().GetValue(u"FindXML").IsEmpty() || !m_man) return CQueryListWnd::GetXMLQuery();
  auto query = SpecialViewsData::GetXMLQueryByViewID(GetSpecialViewID(), m_man);
  if (!query.get()) return CQueryListWnd::GetXMLQuery();
  CXMLQueryBuild builder(u"Articles");
  // The stored XML is loaded into the builder so that the list's sorting can be added. If it
  // cannot be loaded, the stored text is used unchanged and without that sorting.
  if (!RestoreXMLQuery(builder, query->m_strXMLQuery)) return query->m_strXMLQuery;
  AddSortQuery(builder);
  return builder;
}

bool CSpecialViewWnd::IsUnreadSelection() const { return GetSpecialViewID() == kUnreadView; }

// The unread selection refuses deletion and tells the user why; other special selections allow it.
bool CSpecialViewWnd::CanDelete() {
  if (!IsUnreadSelection()) return true;
  ShowWarning(kWarnUnreadDelete, MB_OK, true, 0, IDOK);
  return false;
}

CSpecialViewMiniWnd::CSpecialViewMiniWnd(MManagerEx* man) : CSpecialViewWnd(man) { InitQueryListLook(*this); }

// The small views have their own id range, 300 above the full ones: 33405 becomes 33105, the
// unread view. Because CanDelete asks through this method, the small unread list refuses deletion
// as well.
long CSpecialViewMiniWnd::GetSpecialViewID() const {
  const long id = static_cast<long>(GetViewID());
  return id >= 33400 && id <= 33499 ? id - 300 : CSpecialViewWnd::GetSpecialViewID();
}

// ---------------------------------------------------------------- stored query codes

CQueryCodeListWnd::CQueryCodeListWnd(MManagerEx* man, long code) : CQueryListWnd(man) { m_query.SetCode(code); }

// The code given to the constructor stays unless QueryCode is set. The other three values are
// replaced at every opening, so nothing of an earlier query remains. All are stored before the
// base Open, because filling the rows reads them.
void CQueryCodeListWnd::Open(const MPageParms& parms) {
  if (parms.IsSetVal(CString(u"QueryCode"))) m_query.SetCode(parms.GetValueL(u"QueryCode"));
  m_query.SetArtType(parms.GetValueL(u"QueryArtTypes"));
  m_query.SetXMLQuery(parms.GetValue(u"QueryXML"));
  m_query.SetParentID(parms.GetValueL(u"QueryParentID"));
  CQueryListWnd::Open(parms);
}

// Without a manager or a current theme the query is empty, since the theme supplies the default
// kinds. Otherwise there are three cases: a code alone, an XML filter, or a code with kinds.
CString CQueryCodeListWnd::GetXMLQuery() const {
  if (!GetParams().GetValue(u"FindXML").IsEmpty()) return CQueryListWnd::GetXMLQuery();
  if (!m_man) return CString();
  MThemeExPtr theme = m_man->GetCurrentTheme();
  if (!theme.get()) return CString();
  CXMLQueryBuild builder(u"Articles");
  const bool codeOnly = m_query.GetArtType() == 0 && m_query.GetXMLQuery().IsEmpty();
  // With only a code known, the kinds come from the theme's options for that code.
  if (codeOnly) {
    AddArtTypeXMLQuery(CThemeOptions(*theme).GetQueryDefArtType(static_cast<VyxQueryCode>(m_query.GetCode())), builder);
    builder.WriteElement(u"QueryCode", static_cast<LONG>(m_query.GetCode()));
  } else if (m_query.IsXMLFilter()) {
    // A filter replaces the whole condition: neither kinds nor the code are added to it, only the
    // sorting below.
    RestoreXMLQuery(builder, m_query.GetXMLQuery());
  } else {
    AddArtTypeXMLQuery(m_query.GetArtType(), builder);
    builder.WriteElement(u"QueryCode", static_cast<LONG>(m_query.GetCode()));
  }
  AddSortQuery(builder);
  return builder;
}

// ---------------------------------------------------------------- problem items

CProblemItemsWnd::CProblemItemsWnd(MManagerEx* man) : CQueryCodeListWnd(man, qcdProblemItems) {}

// OnClosed runs only for a list that was really opened, so creating and destroying the object
// leaves the theme untouched.
CProblemItemsWnd::~CProblemItemsWnd() {
  if (m_man && m_opened) OnClosed(*m_man);
}

void CProblemItemsWnd::Open(const MPageParms& parms) {
  m_opened = true;
  CQueryCodeListWnd::Open(parms);
}

// Closing the list brings the problem items up to date. A nonzero setting hands the work to the
// Quandel call, otherwise the theme cleans them itself. The error is shown here because the
// destructor calls this method, and an exception leaving a destructor ends the program.
void CProblemItemsWnd::OnClosed(MManagerEx& man) {
  try {
    MThemeExPtr theme = man.GetCurrentTheme();
    if (!theme.get()) return;
    if (theme->GetSettingL(kSettingProblemRule) != 0)
      Quandel::AGFindProblematicItems(theme->GetThemeID());
    else
      theme->Clean(tctProblematicItems);
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
}

// One text is chosen in a fixed order when several properties are set: B before A before C. C
// counts only above zero, so a missing value, read as -1, gives no text. The colour is set even if
// the text stays empty.
void CProblemItemsWnd::ReadPreviewText(MArticleEx& article, CString& text, COLORREF& colour) {
  static const CStringResArray texts(kProblemTexts);
  text = CString();
  if (article.GetValueL(kPropProblemB, 0) != 0)
    text = texts[0];
  else if (article.GetValueL(kPropProblemA, 0) != 0)
    text = texts[1];
  else if (article.GetValueL(kPropProblemC, -1) > 0)
    text = texts[2];
  colour = kProblemColour;
}

// ---------------------------------------------------------------- sync problems

CSyncProblemsWnd::CSyncProblemsWnd(MManagerEx* man) : CQueryCodeListWnd(man, qcdSyncProblem) { m_secondId = kMenuId; }

void CSyncProblemsWnd::InitSelectionMenu(HMENU menu, const std::vector<long>& ids) {
  CQueryCodeListWnd::InitSelectionMenu(menu, ids);
  ::EnableMenuItem(menu, kCmdRestore, MF_BYCOMMAND | (ids.empty() ? MF_GRAYED : MF_ENABLED));
}

LRESULT CSyncProblemsWnd::OnCreate() {
  const LRESULT r = CQueryCodeListWnd::OnCreate();
  // The question waits a second, so that creation can finish and the list can appear before a
  // modal box covers it.
  SetTimer(1, 1000);
  return r;
}

LRESULT CSyncProblemsWnd::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  if (wParam != 1) {
    handled = FALSE;
    return 0;
  }
  // The timer is stopped before the question is asked. A message box keeps dispatching messages,
  // so a running timer would fire again and open a second question.
  KillTimer(1);
  AskRestoreAll();
  return 0;
}

void CSyncProblemsWnd::AskRestoreAll() {
  // Switched off, the question answers no: nothing is restored by itself.
  if (ShowWarning(kWarnRestoreAll, MB_YESNO, true, 0, IDNO) != IDYES) return;
  // The ids are gathered before the rows go, because the rows are the only source of them here.
  std::vector<long> ids;
  GetAllItems(ids);
  Restore(ids);
  RemoveAllItems();
  // Posted rather than sent, so this method has returned before the frame switches to another view
  // and possibly closes this list.
  if (GetItemCount() == 0 && Kelmir::GetMainFrameWnd()) ::PostMessageW(Kelmir::GetMainFrameWnd(), WM_COMMAND, 33000, 0);
}

void CSyncProblemsWnd::Restore(const std::vector<long>& ids) {
  if (!m_man) return;
  const long theme = m_man->GetCurrentThemeID();
  for (long id : ids) Quandel::AGRestoreArticle(theme, id);
}

LRESULT CSyncProblemsWnd::OnRestore(WORD, WORD, HWND, BOOL&) {
  // Each article is fetched again by the background manager; the rows stay until the
  // restore's refresh hint tells that the problem went.
  if (!m_man) return 0;
  const long theme = m_man->GetCurrentThemeID();
  ForEachSelectedArticle(
      kCmdRestore,
      [theme](MArticleEx& article) {
        Quandel::AGRestoreArticle(theme, article.GetID());
        return true;
      },
      MRefreshHint::None);
  return 0;
}

void CSyncProblemsWnd::ReadPreviewText(MArticleEx& article, CString& text, COLORREF& colour) {
  text = article.GetValue(kPropSyncProblem);
  colour = kProblemColour;
}

// A state change that names articles is handled row by row. An article that can be read and still
// has a problem text is refreshed; one without the text, or one that cannot be read, leaves the
// list. Other hints, and a null hint, go to the base.
void CSyncProblemsWnd::Refresh(MRefreshHint* hint) {
  if (hint && hint->entityType == entArticle && hint->action == MRefreshHint::StateChanged && hint->IsIDsSet() && m_man) {
    std::vector<long> reread;
    for (long id : hint->ids) {
      MArticleEx article;
      if (m_man->GetArticles(queryAllTypes)->Read(id, article) && !article.GetValue(kPropSyncProblem).IsEmpty())
        reread.push_back(id);
      else
        RemoveItems(id);
    }
    RefreshItems(reread);
  } else {
    CQueryCodeListWnd::Refresh(hint);
  }
  // Whichever way the last row went, an empty list sends the frame to the same command as
  // AskRestoreAll. Without a window of its own the list stays quiet.
  if (m_hWnd && GetItemCount() == 0 && Kelmir::GetMainFrameWnd())
    ::PostMessageW(Kelmir::GetMainFrameWnd(), WM_COMMAND, 33000, 0);
}

// ---------------------------------------------------------------- broken links

namespace {

enum : int {
  kNoticeDialog = 348,
  kChoiceDialog = 1066,
  kIcon = 1061,  // the icon control of both dialogs
  kSearchProgress = 2169,
  kQuestionOtherContent = 1063,
  kInfoNotPublished = 1064,
  kRelinkFilter = 2164,
  kRelinkTitle = 2166,
};
constexpr long kPropBrokenLink = 0x10017;

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// The notice of the ways to repair broken links: its buttons end it with their ids.
class CBrokenLinksNotice : public ATL::CDialogImpl<CBrokenLinksNotice> {
 public:
  static constexpr UINT IDD = kNoticeDialog;
  explicit CBrokenLinksNotice(bool searchAvailable) : m_search(searchAvailable) {}
  BEGIN_MSG_MAP(CBrokenLinksNotice)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_RANGE_HANDLER(IDOK, IDNO, OnEnd)
  END_MSG_MAP()

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
    ::SendDlgItemMessageW(m_hWnd, kIcon, STM_SETICON, reinterpret_cast<WPARAM>(::LoadIconW(nullptr, IDI_INFORMATION)), 0);
    ::SetDlgItemTextW(m_hWnd, 1002, CStringResource(5023));
    ::EnableWindow(GetDlgItem(IDOK), m_search ? TRUE : FALSE);
    ::SetFocus(GetDlgItem(m_search ? IDOK : IDYES));
    // FALSE tells Windows that the focus was set here; TRUE would move it to the first control
    // again.
    return FALSE;
  }
  LRESULT OnEnd(WORD, WORD id, HWND, BOOL&) {
    // The button is disabled when the search is not available, but an IDOK command can also arrive
    // without a click. It is then swallowed and the dialog stays open.
    if (id == IDOK && !m_search) return 0;
    EndDialog(id);
    return 0;
  }
  bool m_search;
};

// What becomes of the documents the search did not find: search every local disk
// (1243), give up their links (1244) or leave them (1245). OK ends it with 1, 2 or 3
// for the checked button, Cancel with 3.
class CBrokenLinksChoice : public ATL::CDialogImpl<CBrokenLinksChoice> {
 public:
  static constexpr UINT IDD = kChoiceDialog;
  enum : int { kDisks = 1243, kGiveUp = 1244, kLeave = 1245 };
  explicit CBrokenLinksChoice(UINT flags) : m_flags(flags) {}
  BEGIN_MSG_MAP(CBrokenLinksChoice)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_ID_HANDLER(IDOK, OnOk)
    COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
  END_MSG_MAP()

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
    ::SendDlgItemMessageW(m_hWnd, kIcon, STM_SETICON, reinterpret_cast<WPARAM>(::LoadIconW(nullptr, IDI_INFORMATION)), 0);
    // Once the disks have been searched, offering them again would lead nowhere. That button is
    // disabled, and giving up the links becomes the checked choice and gets the focus.
    const bool disksSearched = (m_flags & CBrokenLinksListWnd::kChoiceDisksSearched) != 0;
    ::EnableWindow(GetDlgItem(kDisks), disksSearched ? FALSE : TRUE);
    const int checked = disksSearched ? kGiveUp : kDisks;
    ::CheckRadioButton(m_hWnd, kDisks, kLeave, checked);
    ::SetFocus(GetDlgItem(checked));
    return FALSE;
  }
  LRESULT OnOk(WORD, WORD, HWND, BOOL&) {
    // Starts as "leave them", so the links stay unless one of the other two buttons is checked.
    int answer = 3;
    if (::IsDlgButtonChecked(m_hWnd, kDisks) == BST_CHECKED)
      answer = 1;
    else if (::IsDlgButtonChecked(m_hWnd, kGiveUp) == BST_CHECKED)
      answer = 2;
    EndDialog(answer);
    return 0;
  }
  LRESULT OnCancel(WORD, WORD, HWND, BOOL&) {
    EndDialog(3);
    return 0;
  }
  UINT m_flags;
};

// The search on its own thread: the documents gathered, the folders they lay in
// searched, then (when the user asks for it) every local disk; the folder being
// searched is the progress text. Found files are linked at once by the check.
class CBrokenLinksSearchThread : public CProgressThread {
 public:
  CBrokenLinksSearchThread(MManagerEx& man, std::vector<long> ids, HWND list)
      : CProgressThread(man), m_ids(std::move(ids)), m_list(list), m_check(&m_ids, &m_manLight, *this) {
    // The check gets the address of the flag, so a Cancel from the user interface reaches a folder
    // scan that is already running.
    m_check.SetCancelFlag(&m_cancel);
  }
  // The thread must be stopped before the members are destroyed, because Process works with the
  // check, the ids and the flag until its end.
  ~CBrokenLinksSearchThread() override { Stop(); }

  // The flag is raised before the base is told, so the scan can already notice it while the base
  // cancels.
  void Cancel() override {
    m_cancel = true;
    CProgressThread::Cancel();
  }
  void Process() override {
    try {
      // A true result ends the search here, before any folder is scanned, and the answer stays 0.
      if (m_check.CheckArticles()) return;
      m_check.ForEachFolder();
      if (m_cancel || m_check.NotFound() == 0) return;
      // SendMessageW runs the dialog on the thread of the list's window and blocks this one until
      // the user has answered. That works because the progress window keeps dispatching messages
      // there.
      m_answer = static_cast<int>(::SendMessageW(m_list, CBrokenLinksListWnd::kMsgSearchChoice, 0, 0));
      // Only answer 1 continues with the disks. Answers 2 and 3 are kept for Search, which acts on
      // them after the thread has ended. Cancel is tested again because the user may have pressed
      // it meanwhile.
      if (m_answer != 1 || m_cancel) return;
      // The disk roots replace the folders gathered before, so the second pass does not work
      // through the old list.
      m_check.Folders() = CBrokenLinksListWnd::s_diskRoots();
      m_check.SetOneFileSystem(true);
      m_check.ForEachFolder();
    } catch (const mySTL::Error& e) {
      // The error is kept instead of thrown on, since an exception that leaves a thread's function
      // ends the program.
      m_error = e;
      m_failed = true;
    }
  }

  const CLinkedFilesCheck& Check() const { return m_check; }
  int Answer() const { return m_answer; }
  // An error of the search, shown by the caller once the progress window is gone.
  bool Failed(mySTL::Error& error) const {
    if (m_failed) error = m_error;
    return m_failed;
  }

 private:
  // Hooks into the scan only to report it: each folder is converted from UTF-8 and shown as the
  // text of the progress window.
  class FolderCheck : public CLinkedFilesCheck {
   public:
    FolderCheck(const std::vector<long>* ids, CVyxManLight* light, CProgressThread& thread)
        : CLinkedFilesCheck(ids, light), m_thread(thread) {}

   protected:
    void OnScanFolder(const std::string& folder) override { m_thread.ShowInfo(CString::FromUtf8(folder)); }

   private:
    CProgressThread& m_thread;
  };

  // Members are built in the order of their declaration. m_check takes the address of m_ids, so it
  // has to stay below it; the flag it watches is declared above it as well.
  std::vector<long> m_ids;
  HWND m_list;
  volatile bool m_cancel = false;
  FolderCheck m_check;
  int m_answer = 0;
  mySTL::Error m_error;
  bool m_failed = false;
};

}  // namespace

// Held in a variable, so the source of the disk roots can be exchanged without touching the
// search.
CBrokenLinksListWnd::DiskRootsFn CBrokenLinksListWnd::s_diskRoots = [] { return kel::LocalDiskRoots(); };

CBrokenLinksListWnd::CBrokenLinksListWnd(MManagerEx* man) : CQueryCodeListWnd(man, qcdBrokenLinks) {
  SetFlatHeader();
  m_secondId = kMenuId;
}

// Other lists hear of the repairs once, when this one closes, and only if a link was changed. As
// in any destructor the error must not escape, so it is shown.
CBrokenLinksListWnd::~CBrokenLinksListWnd() {
  if (!m_changed || !m_man) return;
  try {
    Quandel::AGMarkBrokenLinks(m_man->GetCurrentThemeID());
    SendRefreshHint();
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
}

LRESULT CBrokenLinksListWnd::OnCreate() {
  const LRESULT r = CQueryCodeListWnd::OnCreate();
  SetTimer(kTimerNotice, 1000);
  return r;
}

// Both timers fire once: each is stopped before its action, since both actions open modal windows
// that keep dispatching timer messages. The search goes through WM_COMMAND, so OnCommand applies
// its test for a read-only theme and its check for an empty list.
LRESULT CBrokenLinksListWnd::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  if (wParam == kTimerNotice) {
    KillTimer(kTimerNotice);
    ShowNotice();
  } else if (wParam == kTimerSearch) {
    KillTimer(kTimerSearch);
    SendMessage(WM_COMMAND, kCmdSearch);
  } else {
    handled = FALSE;
  }
  return 0;
}

// In a read-only theme the search button is disabled, since repaired links could not be stored. OK
// starts the search through a second timer, so the notice has closed and the list is painted
// before the progress window opens.
void CBrokenLinksListWnd::ShowNotice() {
  CBrokenLinksNotice notice(!IsReadOnlyTheme());
  const INT_PTR answer = notice.DoModal(m_hWnd);
  if (answer == IDOK) {
    SetTimer(kTimerSearch, 1000);
  } else if (answer == IDCANCEL) {
    if (HWND frame = Kelmir::GetMainFrameWnd()) ::PostMessageW(frame, WM_COMMAND, ListCmd::ThemeTop, 0);
  }
  // IDYES: the user repairs by hand; the list stays.
}

LRESULT CBrokenLinksListWnd::OnSearchChoice(UINT, WPARAM flags, LPARAM, BOOL&) {
  CBrokenLinksChoice choice(static_cast<UINT>(flags));
  // The owner is the active window, which during a search is the progress window, so the dialog
  // appears in front of it. The list serves as owner when no window is active.
  return choice.DoModal(::GetActiveWindow() ? ::GetActiveWindow() : m_hWnd);
}

void CBrokenLinksListWnd::Search() {
  if (!m_man || GetItemCount() == 0) return;
  // A selection limits the search to those documents; without one every row is searched.
  std::vector<long> ids = SelectedIds();
  if (ids.empty())
    for (int row = 0; row < GetItemCount(); ++row) ids.push_back(GetItemData(row));
  CBrokenLinksSearchThread thread(*m_man, ids, m_hWnd);
  {
    // The block ends the progress window before anything else is shown. The thread object is
    // declared outside it, because its results are read afterwards.
    CProgressWnd progress(thread, kSearchProgress);
    progress.DoModal(m_hWnd);
  }
  mySTL::Error error;
  if (thread.Failed(error)) ShowInfo(error);
  const CLinkedFilesCheck& check = thread.Check();
  // One document marked as found is enough to reload the list.
  const bool someFound = std::any_of(check.Candidates().begin(), check.Candidates().end(),
                                     [](const LostDocument& d) { return d.found; });
  if (check.Remaining() != -1 && someFound) {
    // The check has already stored the new links, so the flag is set here for the destructor. The
    // rows are then read again, and if none is left there is nothing more to ask.
    m_changed = true;
    Refresh(nullptr);
    if (GoHomeIfEmpty()) return;
  }
  if (thread.IsCanceled()) return;
  int answer = thread.Answer();
  // Answer 3 leaves the remaining links alone. After answer 1 the disks have been searched too, so
  // the user is asked again about what is still missing, now without that choice. Answer 2, given
  // during or after the search, removes the links.
  if (answer == 3) return;
  if (answer != 2) answer = static_cast<int>(SendMessage(kMsgSearchChoice, kChoiceDisksSearched));
  if (answer == 2) RemoveAllLinks();
}

// RemoveLinks works on the selection, so every row is selected first. Note that this covers the
// whole list, not only the documents that were searched.
void CBrokenLinksListWnd::RemoveAllLinks() {
  std::vector<long> all;
  for (int row = 0; row < GetItemCount(); ++row) all.push_back(GetItemData(row));
  SelectItems(all);
  RemoveLinks();
}

// Returns true when the list is empty, even if no frame was there to be told, so a caller can stop
// working on rows. The command is posted, which lets the caller finish before the view changes.
bool CBrokenLinksListWnd::GoHomeIfEmpty() {
  if (!m_hWnd || GetItemCount() > 0) return false;
  if (HWND frame = Kelmir::GetMainFrameWnd()) ::PostMessageW(frame, WM_COMMAND, ListCmd::ThemeTop, 0);
  return true;
}

// Removing links needs a selection, relinking exactly one document, and searching any row at all,
// since it can run without a selection. The default item is the command a double click sends.
void CBrokenLinksListWnd::InitSelectionMenu(HMENU menu, const std::vector<long>& ids) {
  CQueryCodeListWnd::InitSelectionMenu(menu, ids);
  ::EnableMenuItem(menu, kCmdRemoveLinks, MF_BYCOMMAND | (ids.empty() ? MF_GRAYED : MF_ENABLED));
  ::EnableMenuItem(menu, kCmdRelink, MF_BYCOMMAND | (ids.size() == 1 ? MF_ENABLED : MF_GRAYED));
  ::EnableMenuItem(menu, kCmdSearch, MF_BYCOMMAND | (GetItemCount() > 0 ? MF_ENABLED : MF_GRAYED));
  ::SetMenuDefaultItem(menu, kCmdRelink, FALSE);
}

void CBrokenLinksListWnd::DeleteSelected() {
  CQueryCodeListWnd::DeleteSelected();
  GoHomeIfEmpty();
}

// Sent as a command, so that a double click passes the same read-only test as the menu.
void CBrokenLinksListWnd::OnDoubleClickItem(const NOTIFYPOSITION&) { SendMessage(WM_COMMAND, kCmdRelink); }

// Any command that is neither removing nor searching is taken as relinking, so a new command
// routed here needs its own branch. All three can empty the list, hence the common check at the
// end.
LRESULT CBrokenLinksListWnd::OnCommand(WORD, WORD id, HWND, BOOL&) {
  if (IsReadOnlyTheme()) return 0;
  if (id == kCmdRemoveLinks)
    RemoveLinks();
  else if (id == kCmdSearch)
    Search();
  else
    RelinkByHand();
  GoHomeIfEmpty();
  return 0;
}

// Links a document to a file and takes it out of the list; false means nothing was changed. The
// file must exist, and its MD5 is compared with the release value, or with the server value when
// the release one is empty. If they differ, the answer is no without mayAsk, a document on hold is
// linked without a question, and otherwise the user decides, with No as the default.
bool CBrokenLinksListWnd::Relink(MArticleEx& document, const CString& path, bool mayAsk) {
  if (path.IsEmpty() || !CFile(path).IsFileExists()) return false;
  CDocument doc(&document);
  const CString stored = doc.GetMD5Release().IsEmpty() ? doc.GetMD5Server() : doc.GetMD5Release();
  if (MManagerEx::CalcFileMD5(path) != stored) {
    if (!mayAsk) return false;
    if (document.GetSharedState() != shrOnHold) {
      const CStringResArray lines(kQuestionOtherContent);
      CString question;
      question.Format((lines[0] + u"\n" + lines[1]).GetString(), path.GetString());
      if (ShowQuestion(m_hWnd, question.GetString(), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) return false;
    }
  }
  // The row is removed only after Update has succeeded; if it throws, the document stays listed
  // and can be tried again.
  document.SetLinkUser(path);
  document.PutValue(kPropBrokenLink, 0L);
  document.Update();
  RemoveItems(document.GetID());
  m_changed = true;
  return true;
}

void CBrokenLinksListWnd::MovedPrefixes(const CString& oldPath, const CString& newPath, CString& oldPrefix,
                                        CString& newPrefix) {
  CString a = oldPath, b = newPath;
  // The comparison ignores case, as Windows paths do. Only the copies are changed; the prefixes
  // are cut from the original texts and keep their spelling.
  a.MakeUpper();
  b.MakeUpper();
  int i = a.GetLength() - 1, j = b.GetLength() - 1;
  while (i >= 0 && j >= 0 && a[i] == b[j]) {
    --i;
    --j;
  }
  // Moves to the next separator so that a prefix ends with a whole folder name; in the example
  // above it would otherwise stop at C:\Old. An index of -1, when one path is the tail of the
  // other, starts at 0. Where no separator follows, the index is returned unchanged.
  auto forward = [](const CString& text, int at) {
    for (int k = at < 0 ? 0 : at; k < text.GetLength(); ++k)
      if (IsSeparator(text[k])) return k;
    return at;
  };
  i = forward(oldPath, i);
  j = forward(newPath, j);
  oldPrefix = oldPath.Left(i + 1);
  newPrefix = newPath.Left(j + 1);
}

void CBrokenLinksListWnd::RelinkByHand() {
  if (!m_man || GetSelCount() != 1) return;
  try {
    MArticleEx document(m_man);
    if (!m_man->GetArticles(queryDocuments)->Read(GetSingleSelItemData(), document)) return;
    CDocument doc(&document);
    const CString oldLink = document.GetDocLink();
    // A document without a link still has its name, which then supplies the extension and the
    // suggested file name for the dialog.
    const CFile old(oldLink.IsEmpty() ? doc.GetDocName() : oldLink);
    CFileDialogEx dialog(TRUE, OFN_PATHMUSTEXIST | OFN_HIDEREADONLY, m_hWnd);
    const CString pattern = u"*" + old.GetFileExt();
    CString filter, title;
    filter.Format(CStringResource(kRelinkFilter).GetString(), pattern.GetString(), pattern.GetString());
    title.Format(CStringResource(kRelinkTitle).GetString(), document.GetTitleUser().GetString());
    dialog.SetFilter(filter.GetString());
    dialog.SetTitle(title.GetString());
    dialog.SetFileName(old.GetNameWithouPath().GetString());
    dialog.SetInitialDir(old.GetFullPath().GetString());
    if (dialog.DoModal(::GetActiveWindow()) != IDOK) return;
    const CString chosen(dialog.m_szFileName);
    if (!Relink(document, chosen, true)) return;
    // Without an old link no moved prefix can be worked out, so only the chosen document is
    // repaired.
    if (GetItemCount() == 0 || oldLink.IsEmpty()) return;
    // The other documents of the folder the file was moved from.
    CWaitCursorScope wait;
    CString oldPrefix, newPrefix;
    MovedPrefixes(oldLink, chosen, oldPrefix, newPrefix);
    // The row advances only when nothing was relinked. A successful Relink removes its row and the
    // next document moves up to the same index; advancing then would skip it, and GetItemCount is
    // read afresh in each round.
    for (int row = 0; row < GetItemCount();) {
      MArticleEx other(m_man);
      if (!m_man->GetArticles(queryDocuments)->Read(GetItemData(row), other)) {
        ++row;
        continue;
      }
      const CString link = other.GetDocLink();
      CString moved;
      // A document without a link is tried by name in the new place, and one below the old prefix
      // keeps the rest of its path. Others get an empty path and are passed over.
      if (link.IsEmpty())
        moved = newPrefix + CDocument(&other).GetDocName();
      else if (link.Left(oldPrefix.GetLength()).CompareNoCase(oldPrefix) == 0)
        moved = newPrefix + link.Mid(oldPrefix.GetLength());
      // With mayAsk false only a file with the expected MD5 is linked, so a guessed path with
      // other content is turned down without troubling the user.
      if (moved.IsEmpty() || !Relink(other, moved, false)) ++row;
    }
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
}

void CBrokenLinksListWnd::RemoveLinks() {
  ForEachSelectedArticle(
      kCmdRemoveLinks,
      [this](MArticleEx& document) {
        // A document that is not published keeps its link, and the user is told so by its title.
        if (document.GetSharedState() == shrNotPublished) {
          ShowInfo(kInfoNotPublished, document.GetTitleUser().GetString());
          return false;
        }
        document.SetLinkUser(CString());
        document.Update();
        RemoveItems(document.GetID());
        // Tells the destructor to announce the change when the list closes.
        m_changed = true;
        return true;
      },
      MRefreshHint::Changed);
}

// ---------------------------------------------------------------- recently used

CRecentlyUsedWnd::CRecentlyUsedWnd(MManagerEx* man) : CQueryListWnd(man) {
  m_secondId = kMenuId;
  SetSort(false);
  if (!man) return;
  try {
    SetQueryArtType(CThemeOptions(*man).GetRecentlyUsedType());
  } catch (const mySTL::Error&) {
    // Without the theme's choice every kind is listed; a failure other than a missing
    // theme is logged.
    if (man->MManager::GetCurrentTheme()) LogCaughtError("recently used: reading the kinds listed");
  }
}

CString CRecentlyUsedWnd::GetXMLQuery() const {
  if (!GetParams().GetValue(u"FindXML").IsEmpty()) return CQueryListWnd::GetXMLQuery();
  CXMLQueryBuild builder(u"Articles");
  AddArtTypeXMLQuery(builder);
  builder.WriteElement(u"Top", static_cast<LONG>(kRecentlyUsedTop));
  // An article taken out of the list keeps its property with the date 0: only real
  // dates of use count.
  builder.OpenTag(u"RecentUsed");
  builder.OpenTag(u"DateRange");
  // RemoveFromList writes the date 0, which lies before this lower bound, so such articles drop
  // out of the query while their property still exists.
  builder.WriteElement(u"From", CDateTimeISO::ToUTC(kDayOne).GetString());
  builder.CloseTag(u"DateRange");
  builder.CloseTag(u"RecentUsed");
  builder.AddSorting(u"RecentUsed", false);
  return builder;
}

// Using an article changes the order and can push another past the limit of 25, so the rows are
// read again with the selection kept. A new article also causes a full reading; other hints are
// left to the base.
void CRecentlyUsedWnd::Refresh(MRefreshHint* hint) {
  if (hint && hint->action == MRefreshHint::Used) {
    FillRowsKeepSelection();
    return;
  }
  if (hint && hint->action == MRefreshHint::Created) {
    FillRows();
    return;
  }
  CQueryListWnd::Refresh(hint);
}

void CRecentlyUsedWnd::InitSelectionMenu(HMENU menu, const std::vector<long>& ids) {
  CQueryListWnd::InitSelectionMenu(menu, ids);
  if (IsReadOnlyTheme() || ids.empty()) ::DeleteMenu(menu, kCmdRemove, MF_BYCOMMAND);
}

// Deletion is refused with a warning, because an entry here stands for the article itself. Taking
// it off the list is a separate command, handled by OnRemove.
bool CRecentlyUsedWnd::CanDelete() {
  ShowWarning(kWarnRecentDelete, MB_OK, true, 0, IDOK);
  return false;
}

// Ids that cannot be read are skipped. An error ends the loop, but the articles finished before it
// are still announced, because done holds only those whose Update succeeded and whose row is gone.
void CRecentlyUsedWnd::RemoveFromList(const std::vector<long>& ids) {
  if (!m_man || ids.empty()) return;
  std::vector<long> done;
  CWaitCursorScope wait;
  try {
    for (long id : ids) {
      MArticleEx article;
      if (!m_man->GetArticles(queryAllTypes)->Read(id, article)) continue;
      article.PutValue(propLastUsed, 0.0);
      article.Update();
      RemoveItems(id);
      done.push_back(id);
    }
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
  if (!done.empty()) SendRefreshHint(MRefreshHint::Changed, done, entArticle, m_hWnd);
}

// The menu item is removed in a read-only theme, and the test is repeated here for a command that
// arrives another way.
LRESULT CRecentlyUsedWnd::OnRemove(WORD, WORD, HWND, BOOL&) {
  if (!OpenedThemeGlobalCache::GetCache().IsReadOnlyThemeMode()) RemoveFromList(SelectedIds());
  return 0;
}

// ---------------------------------------------------------------- today

CTodayListWnd::CTodayListWnd(MManagerEx* man) : CArticleListWnd(queryAllTypes, man), m_today(Today()) {
  SetSingleSelMode();
  SetSort(false);
}

void CTodayListWnd::Open(const MPageParms& parms) {
  CArticleListWnd::Open(parms);
  const CString xml = parms.GetValue(u"ParamXML");
  if (!xml.IsEmpty()) {
    try {
      CXMLParseString reader(xml.GetString());
      reader.parse();
      const XMLParse::XMLNode& root = reader.m_root.getChild(0);
      // The order of these names is the numbering of the groups: index 0 to 3 is the slot in
      // m_modes and the number GroupQuery expects. A name missing from the XML gives mode 0, which
      // hides its group.
      const char16_t* names[] = {u"Event", u"Task", u"Document", u"Vox"};
      for (int i = 0; i < 4; ++i) {
        LONG mode = 0;
        if (root.hasChild(names[i])) root.getChild(names[i]) >> mode;
        m_modes[i] = mode;
      }
    } catch (const XMLParse::XMLError&) {
      // A malformed choice keeps the groups as they were.
      LogCaughtError("today list: reading the groups chosen");
    }
  }
  FillRows();
}

// Builds the query of one group. Mode 0 yields an empty string, which AddGroup takes as "leave
// this group out". A nonzero mode that no branch names adds no restriction of its own, so the
// group then shows all its articles within the fixed conditions.
CString CTodayListWnd::GroupQuery(int group, long mode) const {
  if (mode == 0) return CString();
  CXMLQueryBuild q(u"Articles");
  switch (group) {
    case 0:
      q.WriteElement(u"Type", u"Event");
      WriteRange(q, u"EventWithinPeriodStrictOrEq", m_today, m_today + 1);
      if (mode == 1368) q.WriteElement(u"EventInvited", u"CurrentUser");
      q.AddSorting(u"EventTime", true);
      break;
    case 1:
      q.WriteElement(u"Type", u"Task");
      for (const char16_t* state : {u"NotStarted", u"InProgress", u"Waiting"}) q.WriteElement(u"TaskState", state);
      // The range starts at kDayOne and not today, so open tasks that are already overdue are
      // listed together with those due today.
      WriteRange(q, u"TaskDueDate", kDayOne, m_today + 1);
      if (mode == 1395) {
        // The Or element lets a task match when the user is responsible for it or has it assigned;
        // the two modes below ask for one of these alone.
        q.OpenTag(u"Or");
        q.WriteElement(u"TaskResponsible", u"CurrentUser");
        q.WriteElement(u"TaskAssignedTo", u"CurrentUser");
        q.CloseTag(u"Or");
      } else if (mode == 1397) {
        q.WriteElement(u"TaskResponsible", u"CurrentUser");
      } else if (mode == 1398) {
        q.WriteElement(u"TaskAssignedTo", u"CurrentUser");
      }
      q.AddSorting(u"TaskDueDate", true);
      break;
    case 2: {
      q.WriteElement(u"Type", u"Document");
      // The And element keeps user and date together as one condition, which matters when it
      // stands inside the Or below. The range covers seven days with today: for day 45000 it runs
      // from 44994 to 45001.
      auto modifiedByMe = [&] {
        q.OpenTag(u"And");
        q.WriteElement(u"Modifier", u"CurrentUser");
        WriteRange(q, u"Modified", m_today - 6, m_today + 1);
        q.CloseTag(u"And");
      };
      if (mode == 1369) {
        modifiedByMe();
      } else if (mode == 1370) {
        q.WriteElement(u"OnHold", u"OnHold");
      } else if (mode == 1371) {
        q.OpenTag(u"Or");
        modifiedByMe();
        q.WriteElement(u"OnHold", u"OnHold");
        q.CloseTag(u"Or");
      }
      break;
    }
    // Group 3 lands here. Mode 1372 asks for unread messages, 1373 for those created today and
    // 1374 for those of the last week.
    default:
      q.WriteElement(u"Type", u"Vox");
      if (mode == 1372) {
        q.WriteElement(u"ArtRead", u"Unread");
      } else if (mode == 1373 || mode == 1374) {
        q.OpenTag(u"Created");
        q.WriteElement(mode == 1373 ? u"Today" : u"LastWeek", u"1");
        q.CloseTag(u"Created");
      }
      q.AddSorting(u"ArtCreated", false);
      break;
  }
  return q;
}

// The calls fix the order of the groups on screen. Each passes its title, the image of its header
// row and its query; the group number must match the index into m_modes.
void CTodayListWnd::FillRowsImpl() {
  m_sortedQuery = false;
  const CStringResArray titles(kTodayTitles);
  AddGroup(titles[0], 1, GroupQuery(0, m_modes[0]));
  AddGroup(titles[1], 0, GroupQuery(1, m_modes[1]));
  AddGroup(CStringResArray(kDocumentsTitle)[1], 8, GroupQuery(2, m_modes[2]));
  AddGroup(CStringResource(kMessagesTitle), 26, GroupQuery(3, m_modes[3]));
}

void CTodayListWnd::AddGroup(const CString& title, int image, const CString& query) {
  if (query.IsEmpty() || !m_man) return;
  MArticleEnumPtr found = m_man->FindXMLArtRes(query);
  // Tested before the header is added, so a group without articles leaves no title behind.
  if (!found.get() || found->GetCount() == 0) return;
  if (!title.IsEmpty()) {
    const int header = CMultiLinesListBoxImpl::AddItem(CString(), 0L);
    // Header rows carry the negated image number, here -1, 0, -8 and -26. Article ids are above
    // zero, so looking up an article never finds a header.
    SetItemData(header, -image);
    if (m_colTitle >= 0) SetItemValue(header, m_colTitle, title);
    if (auto* item = GetItemP(header)) item->SetBkColor(kGroupColour);
    SetItemTextType(header, true, false);
    if (image >= 0 && m_colTitle >= 0) AddImage(header, m_colTitle, CMLImage(image, -1));
  }
  // Starts the enumeration from its beginning, so that MoveNext delivers the first article too.
  found->Reset();
  while (found->MoveNext()) {
    const MListRecord record = GetCurrent(*found);
    // An article that already has a row is not added again, which keeps the lookup by id
    // unambiguous.
    if (FindItemByData(record.GetEntID()) >= 0) continue;
    AddItemFull(record, -1);
  }
}

// ---------------------------------------------------------------- the theme server's search

void CServerFindWnd::Open(const MPageParms& parms) {
  SetEmptyListText(*this, kEmptyNoHits);
  CFullTextListWnd::Open(parms);
}

// The text is read from the parameters here, but the context choice comes from m_findType, so the
// toggle inherited from the full-text list works for the server search as well. Empty text returns
// nullptr; a missing manager throws.
IEnumerator* CServerFindWnd::GetCollection() {
  if (!m_man) mySTL::ThrowNotInitialized();
  const CString text = GetParams().GetValue(u"text");
  if (text.IsEmpty()) return nullptr;
  CWaitCursorScope wait;
  const long findType = (m_findType & 0xFF) == kFindContext ? fndZDServerWithContext : fndZDServer;
  return m_man->GetArticles(GetQueryArtType())->Find(text, findType).release();
}

// ---------------------------------------------------------------- the factory

std::unique_ptr<IViewContainerItem> MakeQueryViewItem(UINT viewId, MManagerEx* man) {
  if (viewId >= 33400 && viewId <= 33499) return std::make_unique<CSpecialViewMiniWnd>(man);
  switch (viewId) {
    case kFindResultsView:
      return std::make_unique<CQueryListWnd>(man);
    case 33199:
      return std::make_unique<CSpecialViewWnd>(man);
    case 33112:
      return std::make_unique<CProblemItemsWnd>(man);
    case 33005:
      return std::make_unique<CSyncProblemsWnd>(man);
    case 33600:
      return std::make_unique<CBrokenLinksListWnd>(man);
    case 33049:
      return std::make_unique<CRecentlyUsedWnd>(man);
    case 33099: {
      // The same class as 33049; only the look differs, and it is set before the list is handed
      // out.
      auto mini = std::make_unique<CRecentlyUsedWnd>(man);
      InitQueryListLook(*mini);
      return mini;
    }
    case 33229:
      return std::make_unique<CTodayListWnd>(man);
    case 34288:
      return std::make_unique<CServerFindWnd>(man);
    default:
      return MakeTypeViewItem(viewId, man);
  }
}
