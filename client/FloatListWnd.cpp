/*
 * Two floating windows that each fill their client area with one list belonging to an article: its
 * related articles or its links. CreateContent makes the list and then gives it the article id.
 * Creation can fail, so sizing and focus first check that the list has a window.
 */
#include "client/FloatListWnd.h"

#include "client/ClientLog.h"
#include "client/views/VersionsPane.h"
#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/foundation/StringRes.h"

using namespace QelDataMan;

namespace {

constexpr int kTitles = 2087;
constexpr int kListId = 1008;

// The list's name and, when the article can be read, " - " and its title.
CString ListTitle(int line, MManagerEx* man, long articleId) {
  // The line picks the window's name, 4 for related articles and 5 for links. An id of 0 or an
  // article that cannot be read leaves the name alone.
  CString title = CStringResArray(kTitles, true)[static_cast<size_t>(line)];
  try {
    MArticleEx article;
    if (man && articleId > 0 && man->GetArticles(-1)->Read(articleId, article)) title += u" - " + article.GetTitleUser();
  } catch (const mySTL::Error&) {
    LogCaughtError("list window: reading the article's title");
  }
  return title;
}

void FillClient(HWND wnd, HWND child) {
  // Lets Layout run when the list was not created.
  if (!wnd || !child) return;
  RECT rc{};
  ::GetClientRect(wnd, &rc);
  ::MoveWindow(child, 0, 0, rc.right, rc.bottom, TRUE);
}

}  // namespace

// ---------------------------------------------------------------- related articles

CFloatRelationsWnd::CFloatRelationsWnd(long articleId, MManagerEx* man)
    : CFloatWndBase(1, articleId, man), m_list(queryAllTypes) {}

void CFloatRelationsWnd::CreateContent() {
  RECT rc{};
  ::GetClientRect(m_hWnd, &rc);
  // The article is set only once the list has its window.
  if (m_list.Create(m_hWnd, rc, kListId)) m_list.SetArticle(m_man, m_articleId, true);
}

void CFloatRelationsWnd::Layout() { FillClient(m_hWnd, m_list.GetHwnd()); }

CString CFloatRelationsWnd::GetTitle() const { return ListTitle(4, m_man, m_articleId); }

void CFloatRelationsWnd::OnRefreshHint(const MRefreshHint&) { m_list.Refresh(); }

LRESULT CFloatRelationsWnd::OnSetFocus(UINT, WPARAM, LPARAM, BOOL&) {
  if (m_list.GetHwnd()) ::SetFocus(m_list.GetHwnd());
  return 0;
}

// ---------------------------------------------------------------- links

CFloatLinksWnd::CFloatLinksWnd(long articleId, MManagerEx* man)
    : CFloatWndBase(4, articleId, man), m_list(std::make_unique<CLinksListWnd>(man)) {}

// The window is destroyed while m_list still exists, since its child and its handlers use that
// object.
CFloatLinksWnd::~CFloatLinksWnd() {
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
}

void CFloatLinksWnd::CreateContent() {
  RECT rc{};
  ::GetClientRect(m_hWnd, &rc);
  if (!m_list->Create(m_hWnd, rc, nullptr, WS_CHILD | WS_VISIBLE | WS_TABSTOP, WS_EX_CLIENTEDGE, CLinksListWnd::kViewId))
    return;
  m_list->SetBkColor(RGB(225, 235, 245));
  // The page parameters carry the article id, so Open must come before FillRows.
  MPageParms page(CLinksListWnd::kViewId);
  page[u"ArtId"] = m_articleId;
  m_list->Open(page);
  m_list->FillRows();
}

void CFloatLinksWnd::Layout() { FillClient(m_hWnd, m_list->m_hWnd); }

CString CFloatLinksWnd::GetTitle() const { return ListTitle(5, m_man, m_articleId); }

void CFloatLinksWnd::OnRefreshHint(const MRefreshHint& hint) {
  // Refresh takes a pointer to a hint it may change, while this one is const, so it gets a copy.
  MRefreshHint copy = hint;
  if (m_list->m_hWnd) m_list->Refresh(&copy);
}

LRESULT CFloatLinksWnd::OnSetFocus(UINT, WPARAM, LPARAM, BOOL&) {
  if (m_list->m_hWnd) ::SetFocus(m_list->m_hWnd);
  return 0;
}
