#include "client/ThemeTopIconList.h"

#include "client/ArticleListWnd.h"
#include "client/ClientProgram.h"
#include "client/ArticleCmd.h"
#include "kelmirshare/controls/graphics/ArticleIcon.h"
#include "kelmirshare/controls/graphics/GUIPrimitives.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "platform/win/controls/CommCtrl.h"

using namespace QelDataMan;

void CThemeTopIconList::Open(const MPageParms& parms) {
  IViewContainerItem::Open(parms);
  ::SendMessageW(m_hWnd, LVM_SETIMAGELIST, LVSIL_NORMAL,
                 reinterpret_cast<LPARAM>(static_cast<HIMAGELIST>(KelmirGUIPrimitives::GetImlListViewBig())));
  LoadIcons();
}

void CThemeTopIconList::LoadIcons() {
  if (!m_hWnd || !m_man) return;
  ::SendMessageW(m_hWnd, LVM_DELETEALLITEMS, 0, 0);
  try {
    MArticleExPtr top = m_man->GetDefaultThemeTop();
    if (!top.get()) return;
    MArticleEnumPtr items = CFolder(top.get()).GetArticles(queryAll | queryHidden)->GetEnumerator();
    int index = 0;
    while (items->MoveNext()) {
      MArticleEx& article = *items->GetCurrent();
      const CString title = article.GetTitleUser();
      LVITEMW item{};
      item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE;
      item.iItem = index++;
      item.pszText = const_cast<LPWSTR>(title.GetString());
      item.lParam = article.GetID();
      item.iImage = CArticleIcon::GetImage(article, false);
      ::SendMessageW(m_hWnd, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
  } catch (const mySTL::Error&) {
    // What was read stays.
  }
}

int CThemeTopIconList::GetItemCount() const {
  return static_cast<int>(::SendMessageW(m_hWnd, LVM_GETITEMCOUNT, 0, 0));
}

long CThemeTopIconList::GetItemArticle(int index) const {
  LVITEMW item{};
  item.mask = LVIF_PARAM;
  item.iItem = index;
  if (!::SendMessageW(m_hWnd, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return 0;
  return static_cast<long>(item.lParam);
}

void CThemeTopIconList::Refresh(MRefreshHint* hint) {
  if (hint && (hint->action == MRefreshHint::PageChanged || hint->action == MRefreshHint::Used)) return;
  LoadIcons();
}

LRESULT CThemeTopIconList::OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  if (hdr && (hdr->code == NM_DBLCLK || hdr->code == LVN_ITEMACTIVATE)) {
    const int index = reinterpret_cast<NMITEMACTIVATE*>(lParam)->iItem;
    const long id = index >= 0 ? GetItemArticle(index) : 0;
    if (id <= 0) return 0;
    try {
      CArticleCmd cmd(m_man, id);
      if (cmd.GetArticleType() == artFolder)
        ::PostMessageW(Kelmir::GetMainFrameWnd(), 2345, static_cast<WPARAM>(id), 0);
      else if (!cmd.Open(m_hWnd, true, false))
        cmd.ShowProperties(0, true);
    } catch (const mySTL::Error&) {
    }
    return 0;
  }
  handled = FALSE;
  return 0;
}
