#include "client/RelationsListWnd.h"

#include <algorithm>

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/find/StoredQuery.h"
#include "platform/wtl/CtrlWrappers.h"

using namespace QelDataMan;

HWND CRelationsListWnd::CreateAt(HWND dialog, int placeholderId, int afterId) {
  HWND place = ::GetDlgItem(dialog, placeholderId);
  if (!place) return nullptr;
  RECT rc{};
  ::GetWindowRect(place, &rc);
  ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rc), 2);
  ::ShowWindow(place, SW_HIDE);
  if (!Create(dialog, rc, kPaneId + placeholderId)) return nullptr;
  if (HWND after = ::GetDlgItem(dialog, afterId))
    ::SetWindowPos(m_hWnd, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return m_hWnd;
}

HWND CRelationsListWnd::Create(HWND parent, const RECT& rc, int id) {
  m_hWnd = ::CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, u"",
                             WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP | LVS_REPORT |
                                 LVS_NOCOLUMNHEADER | LVS_SHOWSELALWAYS,
                             rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, parent,
                             reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
  if (!m_hWnd) return nullptr;
  WTL::CListViewCtrl list(m_hWnd);
  LVCOLUMNW column{};
  column.mask = LVCF_WIDTH;
  column.cx = std::max<int>(60, rc.right - rc.left - 24);
  list.InsertColumn(0, &column);
  return m_hWnd;
}

void CRelationsListWnd::SetArticle(MManagerEx* man, long articleId, bool refresh) {
  m_man = man;
  m_articleId = articleId;
  if (refresh) Refresh();
}

bool CRelationsListWnd::AppendRow(long id) {
  if (!m_man || id <= 0 || Contains(id)) return false;
  MArticleEx article;
  if (!m_man->GetArticles(-1)->Read(id, article)) return false;
  WTL::CListViewCtrl list(m_hWnd);
  LVITEMW item{};
  item.mask = LVIF_TEXT | LVIF_PARAM;
  item.iItem = list.GetItemCount();
  const CString title = article.GetTitleUser();
  item.pszText = const_cast<LPWSTR>(title.GetString());
  item.lParam = static_cast<LPARAM>(id);
  return list.InsertItem(&item) >= 0;
}

void CRelationsListWnd::Refresh() {
  if (!m_hWnd) return;
  WTL::CListViewCtrl list(m_hWnd);
  list.DeleteAllItems();
  if (!m_man) return;
  try {
    if (m_articleId > 0) {
      MArticleEx article;
      if (m_man->GetArticles(-1)->Read(m_articleId, article)) {
        CQueryPtr query = article.GetRelations(m_kinds);
        MArticleEnumPtr related = MArticleCol(m_man, query.get()).GetEnumerator();
        related->Reset();
        while (related->MoveNext()) AppendRow(related->GetCurrent()->GetID());
      }
    }
    for (long id : m_added) AppendRow(id);
  } catch (const mySTL::Error&) {
  }
}

void CRelationsListWnd::AddArticles(const std::vector<long>& ids) {
  for (long id : ids) {
    if (std::find(m_added.begin(), m_added.end(), id) != m_added.end()) continue;
    m_added.push_back(id);
    if (m_hWnd) {
      try {
        AppendRow(id);
      } catch (const mySTL::Error&) {
      }
    }
  }
}

std::vector<long> CRelationsListWnd::GetArticles() const {
  std::vector<long> ids;
  if (!m_hWnd) return m_added;
  WTL::CListViewCtrl list(m_hWnd);
  for (int i = 0; i < list.GetItemCount(); ++i) ids.push_back(static_cast<long>(list.GetItemData(i)));
  return ids;
}

bool CRelationsListWnd::Contains(long id) const {
  if (!m_hWnd) return false;
  WTL::CListViewCtrl list(m_hWnd);
  for (int i = 0; i < list.GetItemCount(); ++i)
    if (static_cast<long>(list.GetItemData(i)) == id) return true;
  return false;
}

void CRelationsListWnd::Repaint() const {
  if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, TRUE);
}
