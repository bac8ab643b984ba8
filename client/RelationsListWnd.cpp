#include "client/RelationsListWnd.h"

#include <algorithm>

#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/controls/transfer/VyxClipboard.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Message.h"
#include "kelmirshare/find/StoredQuery.h"
#include "kelmirshare/foundation/MessageBoxes.h"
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

std::vector<long> CRelationsListWnd::NotRelated(MArticleEx& article) const {
  std::vector<long> ids;
  MArticleEnumPtr others;
  if (article.GetType() == artVOX) {
    others = CMessage(&article).GetSMSRecipients()->GetEnumerator();
  } else if (article.GetType() == artEvent) {
    MArticleCol participants;
    participants.Initialize(m_man, queryContacts | queryMembers, article.GetID(), qcdEventParticips);
    others = participants.GetEnumerator();
  }
  if (others.get())
    for (others->Reset(); others->MoveNext();) ids.push_back(others->GetCurrent()->GetID());
  return ids;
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
        const std::vector<long> leftOut = NotRelated(article);
        CQueryPtr query = article.GetRelations(m_kinds);
        MArticleEnumPtr related = MArticleCol(m_man, query.get()).GetEnumerator();
        related->Reset();
        while (related->MoveNext()) {
          const long id = related->GetCurrent()->GetID();
          if (std::find(leftOut.begin(), leftOut.end(), id) == leftOut.end()) AppendRow(id);
        }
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

std::vector<long> CRelationsListWnd::Relate(const std::vector<long>& ids) {
  std::vector<long> listed;
  if (!m_man) return listed;
  MArticleEx article;
  const bool stored = m_articleId > 0 && m_man->GetArticles(-1)->Read(m_articleId, article);
  CQueryPtr relations;
  if (stored) relations = article.GetRelations(queryAll);
  for (long id : ids) {
    if (id <= 0 || id == m_articleId || Contains(id)) continue;
    MArticleEx other;
    if (!m_man->GetArticles(-1)->Read(id, other)) continue;
    if (stored)
      MArticleCol(m_man, relations.get()).Add(other, MArticleCol::addRelationOnly);
    else
      m_added.push_back(id);
    if (m_hWnd) AppendRow(id);
    listed.push_back(id);
  }
  return listed;
}

void CRelationsListWnd::InsertRelated(const std::vector<long>& ids) {
  if (ids.empty()) return;
  try {
    const std::vector<long> listed = Relate(ids);
    if (!listed.empty()) SendRefreshHint(MRefreshHint::Created, listed, entArticle, m_hWnd);
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
}

void CRelationsListWnd::RelateItems(const VyxClipboard::CItems& items) {
  if (!m_man || items.GetItemsCount() == 0 || items.GetThemeID() != m_man->GetCurrentThemeID()) return;
  try {
    std::vector<long> ids;
    for (long i = 0; i < items.GetItemsCount(); ++i) ids.push_back(items[i].m_lID);
    if (!Relate(ids).empty() && m_articleId > 0)
      SendRefreshHint(MRefreshHint::Changed, m_articleId, entArticle, nullptr);
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
  if (m_hWnd) ::SetFocus(m_hWnd);
}
