/*
 * Moves one article between its stored form and the controls of a dialog. Load or SetArticle puts
 * the article in place, ReadPermissions decides whether it can be edited, and Refill writes its
 * values into the controls through the derived page's Exchange. After that, change notices lead to
 * MarkModified, and button clicks go through OnCommand to their actions. Save wraps the derived
 * SavePage and clears m_modified and m_isNew once it succeeds. Printing, sharing and categories
 * call SaveIfNew first, because they work on a stored article.
 */
#include "client/FloatPage.h"

#include "client/ArticleCmd.h"

#include "client/ClientLog.h"
#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/controls/html/HtmlEdit.h"
#include "kelmirshare/controls/Validators.h"
#include "kelmirshare/controls/graphics/GUIPrimitives.h"
#include "kelmirshare/controls/trees/CategoryDlgs.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/dialogs/DialogBase.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "kelmirshare/interchange/Report.h"
#include "kelmirshare/services/QuandelClient.h"
#include "kelmirshare/services/ShareTool.h"
#include "platform/shell/ShellInfo.h"
#include "platform/win/controls/BasicControls.h"

using namespace QelDataMan;

namespace {
constexpr UINT kRefreshDelay = 500;
constexpr long kOutlookLinkProp = 0x10001;
constexpr int kInfoNotValid = 1099;
constexpr int kNewTitles = 2161;
constexpr int kInfoEmptyTitle = 1014;
constexpr UINT kHtmlTextChanged = WM_USER + 1335;  // the HTML editor's change notice
}  // namespace

CFloatPage::CFloatPage(MManagerEx* man, UINT dialogId, long newKinds, const char16_t* reportName)
    : IDD(dialogId), m_man(man), m_newKinds(newKinds), m_reportName(reportName ? reportName : u""),
      m_relations(queryAllTypes) {}

// The window procedure of a live dialog points into this object, so the dialog has to go before
// the object does.
CFloatPage::~CFloatPage() {
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
}

long CFloatPage::GetArticleId() const { return m_article ? m_article->GetID() : 0; }

// The article is built in a local and moved into m_article only after Read or New has returned, so
// the member never holds a half-read one. Before the dialog exists only the data and the
// permissions are set.
void CFloatPage::Load(long articleId) {
  m_isNew = articleId == 0;
  try {
    if (!m_man) return;
    auto article = std::make_unique<MArticleEx>(m_man);
    if (articleId != 0) {
      if (!m_man->GetArticles(-1)->Read(articleId, *article)) return;
    } else {
      m_man->GetArticles(m_newKinds)->New(*article);
      m_modified = true;
    }
    m_article = std::move(article);
    ReadPermissions();
    if (m_hWnd) Refill();
  } catch (const mySTL::Error&) {
    LogCaughtError("float page: reading its article");
  }
}

void CFloatPage::SetArticle(std::unique_ptr<MArticleEx> article) {
  if (!article) return;
  m_article = std::move(article);
  m_isNew = m_article->GetID() <= 0;
  ReadPermissions();
  try {
    if (m_hWnd) Refill();
  } catch (const mySTL::Error&) {
    LogCaughtError("float page: showing its article");
  }
}

// A new article has no stored rights yet, so it is editable as soon as it exists. For a stored one
// the prmWrite bit decides, and a failed query counts as read-only.
void CFloatPage::ReadPermissions() {
  if (m_isNew || !m_article) {
    m_readOnly = !m_article;
    return;
  }
  try {
    m_readOnly = (m_article->GetUserPermission(0) & prmWrite) == 0;
  } catch (const mySTL::Error&) {
    m_readOnly = true;
  }
}

void CFloatPage::Refill() {
  // Filling the controls raises the same change notices as typing; this flag makes MarkModified
  // ignore them.
  m_loading = true;
  // This switches the controls as a group, so the ones that must work on a read-only page too,
  // Cancel, Print and the relations pane, are enabled again after it.
  SetDlgItemEditable(m_hWnd, !m_readOnly);
  ::EnableWindow(GetDlgItem(kCancel), TRUE);
  ::EnableWindow(GetDlgItem(kPrint), TRUE);
  bool outlookItem = false;
  // Caught on its own: when the link cannot be read, the button stays hidden and the rest of the
  // page is still filled.
  try {
    outlookItem = !m_isNew && m_article && !m_article->GetValue(kOutlookLinkProp).IsEmpty();
  } catch (const mySTL::Error&) {
    LogCaughtError("float page: reading the article's Outlook link");
  }
  ::ShowWindow(GetDlgItem(kOutlookItem), outlookItem ? SW_SHOW : SW_HIDE);
  if (m_relations.GetHwnd()) ::EnableWindow(m_relations.GetHwnd(), TRUE);
  try {
    if (m_article) Exchange(toControls);
  } catch (const mySTL::Error&) {
    LogCaughtError("float page: showing its article's values");
  }
  m_loading = false;
  m_modified = false;
  // Starts the delay after which OnTimer repaints the relations pane once.
  SetTimer(kRefreshTimer, kRefreshDelay);
}

void CFloatPage::MarkModified() {
  if (m_loading || m_modified) return;
  m_modified = true;
  if (m_titleMarked) return;
  HWND wnd = GetParent();
  if (!wnd) return;
  char16_t text[256] = {};
  ::GetWindowTextW(wnd, text, 256);
  CString title(text);
  // A caption that already ends in a star gets no second one; "Plan" becomes "Plan *", while "Plan
  // *" stays as it is.
  if (title.IsEmpty() || title[title.GetLength() - 1] != u'*') {
    title += u" *";
    ::SetWindowTextW(wnd, title.GetString());
  }
  m_titleMarked = true;
}

bool CFloatPage::Save(bool retitle) {
  // SavePage still sees the old m_isNew. SendSavedHint (Created or Changed) and InitNewItem depend
  // on it, so they have to run inside SavePage, before the flag is cleared below.
  if (!SavePage()) return false;
  m_modified = false;
  m_isNew = false;
  if (retitle && m_hWnd) {
    m_titleMarked = false;
    if (HWND wnd = GetParent()) ::SetWindowTextW(wnd, GetTitle().GetString());
  }
  return true;
}

bool CFloatPage::SaveIfNew() {
  if (m_readOnly || !m_isNew) return true;
  // Validates silently, since one general message is shown here in place of the hint for a single
  // field.
  if (!Validate(false)) {
    ShowInfo(m_hWnd, kInfoNotValid);
    return false;
  }
  return Save(true);
}

bool CFloatPage::CloseQuery(bool retitle) {
  if (m_readOnly || !m_modified) return true;
  switch (ShowQuestionBtnType(m_hWnd, MB_YESNOCANCEL | MB_ICONQUESTION, kQuestionSave)) {
    case IDYES:
      return Save(retitle);
    case IDNO:
      // No lets the caller go on but leaves m_modified set and the typed values in the controls.
      return true;
    default:
      return false;
  }
}

void CFloatPage::SendSavedHint() {
  if (!m_article) return;
  SendRefreshHint(m_isNew ? MRefreshHint::Created : MRefreshHint::Changed, m_article->GetID(), entArticle, nullptr);
}

void CFloatPage::InitNewItem() {
  if (m_isNew && m_article) m_newItemInit.InitItem(*m_article);
}

void CFloatPage::OnOkCancel(UINT id) {
  if (id == kOk) {
    CWaitCursorScope wait;
    if (!Save(false)) return;
    try {
      Quandel::AGRebuildZD(m_article->MArticleBinderData::GetTheme(), m_article->GetID());
    } catch (const mySTL::Error&) {
      LogCaughtError("float page: asking to index the saved article");
    }
  }
  // The parent is fetched first, because it can no longer be asked for once the dialog is
  // destroyed. The close is posted, not sent, so this handler has returned before the window acts
  // on it.
  HWND wnd = GetParent();
  DestroyWindow();
  if (wnd) ::PostMessageW(wnd, WM_CLOSE, 1, 0);
}

void CFloatPage::Print() {
  // The order matters: SaveIfNew stores a new article and clears m_modified, so CloseQuery asks
  // only about changes to an article that was stored before. After No the report is still shown,
  // for it gets nothing but the article's ID.
  if (m_reportName.IsEmpty() || !SaveIfNew() || !CloseQuery(true) || !m_article) return;
  PrintReport(*m_man, m_article->GetID(), m_reportName);
}

void CFloatPage::PrintReport(MManagerEx& man, long articleId, const CString& reportName) {
  try {
    const CString name = VyxReport::GetReport(reportName);
    if (name.IsEmpty()) return;
    VyxReport::CVyxReport report;
    report.OpenReport(name);
    if (!report.IsReportOpened()) return;
    report.SetArtID(articleId);
    report.Show(man);
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
}

void CFloatPage::ShareWithTheme() {
  // SaveIfNew also returns true for a read-only page, so the article and its ID are checked
  // separately.
  if (!SaveIfNew() || !m_article || m_article->GetID() <= 0) return;
  try {
    MThemeEx theme;
    if (!m_man->GetCurrentTheme(theme)) return;
    ShareTool::ShareWithOneRole(*m_article, theme.GetCurrentThemeRoleID(), prmRead);
  } catch (const mySTL::Error&) {
    ShowCaughtError();
  }
}

void CFloatPage::ShowOutlookItem() {
  if (!m_article || m_article->GetID() <= 0 || !m_man) return;
  try {
    CArticleCmd(m_man, m_article->GetID()).ShowOutlookProperties();
  } catch (const mySTL::Error&) {
    ShowCaughtError();
  }
}

void CFloatPage::AssignCategories() {
  if (!SaveIfNew() || !m_article) return;
  try {
    Category::ShowCategoryAssignDlg(*m_article, static_cast<CatType>(0));
  } catch (const mySTL::Error&) {
    ShowCaughtError();
  }
}

void CFloatPage::SetPageIcon(int image) {
  HIMAGELIST list = KelmirGUIPrimitives::GetImlListViewBig();
  if (!list) return;
  if (HICON icon = ImageList_GetIcon(list, image, 0)) {
    // The icon the control held before was made here too.
    if (auto old = reinterpret_cast<HICON>(
            ::SendDlgItemMessageW(m_hWnd, kPageIcon, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0)))
      ::DestroyIcon(old);
  }
}

CString CFloatPage::NewItemTitle(int item) {
  CString prefix = CStringResArray(kNewTitles, true)[static_cast<size_t>(item)];
  const CString parents = m_newItemInit.IsParent() && m_man ? m_newItemInit.GetParentTitle(*m_man) : CString();
  // Without parents the separator is cut off in three steps: a prefix like "Task - " becomes "Task
  // -", then "Task ", then "Task".
  if (!parents.IsEmpty()) return prefix + parents;
  prefix.TrimRight();
  prefix.TrimRight(u'-');
  prefix.TrimRight();
  return prefix;
}

bool CFloatPage::ValidateTitle(bool show) {
  const int field = TitleControl();
  if (!CStringTrim(kel::dialogs::ControlText(m_hWnd, field)).IsEmpty()) return true;
  if (show) {
    ShowInfo(m_hWnd, kInfoEmptyTitle);
    ::SetFocus(GetDlgItem(field));
  }
  return false;
}

void CFloatPage::RelateListedArticles() {
  const long id = m_article->GetID();
  // The query is declared before the collection that uses its raw pointer, so it is destroyed
  // after it.
  CQueryPtr relations = m_article->GetRelations(queryAll);
  const MArticleCol col(m_man, relations.get());
  for (long related : m_relations.GetArticles()) {
    MArticleEx article;
    // The article's rights reach its related articles afterwards (CopyLinksPerm).
    if (related != id && m_man->GetArticles(-1)->Read(related, article)) col.Add(article, MArticleCol::addRelationOnly);
  }
}

int CFloatPage::OfferToEditor(CHtmlEditDlgItem& editor, MSG* msg) const {
  HWND focus = ::GetFocus();
  // The editor's window may be only the container of the one with the keyboard, hence the IsChild
  // test.
  if (!m_hWnd || !editor.m_hWnd || !focus || !(focus == editor.m_hWnd || ::IsChild(editor.m_hWnd, focus))) return 0;
  const BOOL r = editor.PreTranslateMessageImpl(msg, nullptr);
  return r == -1 ? -1 : r ? 1 : 0;
}

void CFloatPage::AddRelatedArticles(const std::vector<long>& ids) {
  if (m_isNew) m_relations.AddArticles(ids);
}

void CFloatPage::OnRefreshHint(const MRefreshHint&) { m_relations.Refresh(); }

int CFloatPage::PreTranslateMessage(MSG* msg) {
  if (!m_hWnd) return 0;
  HWND focus = ::GetFocus();
  HWND pane = m_relations.GetHwnd();
  if (pane && focus && (focus == pane || ::IsChild(pane, focus))) {
    if (m_relations.PreTranslateMessage(msg)) return 1;
    // In the relations pane, key presses other than Tab skip IsDialogMessage, which would take
    // arrows and Enter for dialog navigation; they return 0 and reach the list by normal dispatch.
    // Tab falls through, so the keyboard can leave the pane.
    if (msg->message != WM_KEYDOWN) return ::IsDialogMessageW(m_hWnd, msg) ? 1 : 0;
    if (msg->wParam != VK_TAB) return 0;
  }
  if (msg->message == WM_KEYDOWN && msg->wParam == 'P' && KeyState::IsCntrOnly()) {
    ::PostMessageW(GetDlgItem(kPrint), BM_CLICK, 0, 0);
    return 1;
  }
  return ::IsDialogMessageW(m_hWnd, msg) ? 1 : 0;
}

LRESULT CFloatPage::OnSize(UINT, WPARAM, LPARAM lParam, BOOL&) {
  // For WM_SIZE the low word is the new client width and the high word the height. The common
  // layout runs first, so OnPageSize finds the controls already moved.
  m_layout.AdjustControls(LOWORD(lParam), HIWORD(lParam));
  OnPageSize();
  m_relations.Repaint();
  return 0;
}

LRESULT CFloatPage::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  if (wParam != kRefreshTimer) {
    handled = FALSE;
    return 0;
  }
  // A Windows timer repeats until it is killed; this makes it fire once per Refill.
  KillTimer(kRefreshTimer);
  m_relations.Repaint();
  return 0;
}

LRESULT CFloatPage::OnCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  const UINT id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  // BN_CLICKED is 0, the same code a menu command carries; a non-zero lParam, the control's
  // window, tells a real button click apart.
  if (code == BN_CLICKED && lParam) {
    switch (id) {
      case kOk:
      case kCancel:
        OnOkCancel(id);
        return 0;
      case kPrint:
        Print();
        return 0;
      case kShare:
        ShareWithTheme();
        return 0;
      case kCategories:
        AssignCategories();
        return 0;
      case kOutlookItem:
        ShowOutlookItem();
        return 0;
      default:
        break;
    }
  }
  if (code == BN_CLICKED && !lParam && id == kOk) {
    // Enter of the dialog navigation.
    OnOkCancel(id);
    return 0;
  }
  // Only the code is tested, not the kind of control. LBN_SELCHANGE has the same value as
  // CBN_SELCHANGE, so a selection in a notifying list box counts as a change too.
  if (lParam && (code == CBN_SELCHANGE || code == EN_CHANGE || code == CBN_EDITCHANGE)) {
    MarkModified();
    return 0;
  }
  handled = FALSE;
  return 0;
}

LRESULT CFloatPage::OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  if (header && header->code == kHtmlTextChanged) {
    MarkModified();
    return 0;
  }
  // Leaves the notice to the rest of the message map, which reflects it to the control that sent
  // it.
  handled = FALSE;
  return 0;
}
