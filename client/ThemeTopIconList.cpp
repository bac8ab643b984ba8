/*
 * Fills a large-icon list view with the children of the canvas's top folder and keeps their places
 * stored there. LoadIcons reads the children and InsertIcon places them; StorePositions writes the
 * places back, and must run while the items exist and the canvas still has the folder they came
 * from. After the set of icons changes, RaiseZOrder shows or hides the list and makes the page lay
 * itself out again. Refresh hints, notifications reflected by the parent and menu commands drive
 * the rest.
 */
#include "client/ThemeTopIconList.h"

#include "client/ArticleCmd.h"
#include "client/ArticleCommands.h"
#include "client/ClientLog.h"
#include "client/ClientProgram.h"
#include "client/MainFrame.h"
#include "client/ThemeTopView.h"
#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/controls/graphics/ArticleIcon.h"
#include "kelmirshare/controls/graphics/GUIPrimitives.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "platform/win/controls/CommCtrl.h"

using namespace QelDataMan;

namespace {
// Folders (hidden ones too) and every other article of the top folder.
constexpr long kTopFolderArticles = 0x100001;
}  // namespace

// Starts at zero size; the page's WM_SIZE handler gives the list its place. LVS_SHAREIMAGELISTS
// keeps the control from destroying the image list with itself, as that list comes from
// KelmirGUIPrimitives and is used elsewhere too.
HWND CThemeTopIconList::Create(HWND page) {
  RECT rc{0, 0, 0, 0};
  if (!ATL::CWindowImpl<CThemeTopIconList, ATL::CWindow>::Create(
          page, rc, nullptr,
          WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | LVS_ICON | LVS_SHAREIMAGELISTS | LVS_ALIGNLEFT |
              LVS_NOSCROLL))
    return nullptr;
  SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_INFOTIP | LVS_EX_UNDERLINEHOT);
  SendMessage(LVM_SETIMAGELIST, LVSIL_NORMAL,
              reinterpret_cast<LPARAM>(static_cast<HIMAGELIST>(KelmirGUIPrimitives::GetImlListViewBig())));
  SendMessage(LVM_SETBKCOLOR, 0, kBackground);
  SendMessage(LVM_SETTEXTBKCOLOR, 0, kBackground);
  SendMessage(LVM_SETTEXTCOLOR, 0, ::GetSysColor(COLOR_CAPTIONTEXT));
  return m_hWnd;
}

int CThemeTopIconList::GetItemCount() const { return m_hWnd ? static_cast<int>(::SendMessageW(m_hWnd, LVM_GETITEMCOUNT, 0, 0)) : 0; }

// The article id travels in the item's lParam. 0 means that the item could not be read, which
// callers take as no article.
long CThemeTopIconList::GetItemArticle(int index) const {
  LVITEMW item{};
  item.mask = LVIF_PARAM;
  item.iItem = index;
  if (!::SendMessageW(m_hWnd, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return 0;
  return static_cast<long>(item.lParam);
}

int CThemeTopIconList::FindArticle(long articleId) const {
  for (int i = 0, n = GetItemCount(); i < n; ++i)
    if (GetItemArticle(i) == articleId) return i;
  return -1;
}

long CThemeTopIconList::SelectedArticle() const {
  if (::SendMessageW(m_hWnd, LVM_GETSELECTEDCOUNT, 0, 0) != 1) return 0;
  const int i = static_cast<int>(::SendMessageW(m_hWnd, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
  return i >= 0 ? GetItemArticle(i) : 0;
}

// An x of -1 means that no place is stored: the control then keeps the spot it chose itself. The
// const_cast is harmless because inserting an item does not write to the text.
void CThemeTopIconList::Append(long articleId, const CString& title, int image, POINT at) {
  LVITEMW item{};
  item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE;
  item.iItem = GetItemCount();
  item.pszText = const_cast<LPWSTR>(title.GetString());
  item.lParam = articleId;
  item.iImage = image;
  const int index = static_cast<int>(SendMessage(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
  if (index >= 0 && at.x != -1) SendMessage(LVM_SETITEMPOSITION32, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&at));
}

void CThemeTopIconList::InsertIcon(const CThemeTopItem& item) {
  const RECT stored = item.GetRect();
  Append(item.GetID(), item.Article().GetTitleUser(), CArticleIcon::GetImage(const_cast<MArticleEx&>(item.Article()), true),
         POINT{stored.left, stored.left == -1 ? -1 : stored.top});
}

// Rebuilds the list from the top folder. Storing has to come before LVM_DELETEALLITEMS, because
// the places are read from the items themselves. Without a canvas, top folder or data manager the
// list ends up empty and RaiseZOrder hides it.
void CThemeTopIconList::LoadIcons(bool storeFirst) {
  if (!m_hWnd) return;
  if (storeFirst) StorePositions();
  SendMessage(LVM_DELETEALLITEMS);
  if (!m_canvas || !m_canvas->HasTopFolder() || !m_man) {
    RaiseZOrder();
    return;
  }
  bool unplaced = false;
  try {
    const MArticleEx& top = m_canvas->GetTopFolder();
    MArticleEnumPtr all = CFolder(const_cast<MArticleEx*>(&top)).GetArticles(kTopFolderArticles)->GetEnumerator();
    while (all->MoveNext()) {
      CThemeTopItem item(m_man, top.GetID(), *all->GetCurrent());
      // Folders kept as windows are the canvas's.
      if (item.Article().GetType() == artFolder && !item.IsIcon()) continue;
      // One child without a stored place is enough to have the icons snapped to the grid after the
      // loop.
      unplaced = unplaced || item.GetRect().left == -1;
      InsertIcon(item);
    }
  } catch (const mySTL::Error&) {
    // The icons read so far stay.
    LogCaughtError("top page: reading its icons");
  }
  if (unplaced) SendMessage(LVM_ARRANGE, LVA_SNAPTOGRID);
  RaiseZOrder();
}

// Writes each icon's place with the icon mark set. This is also what marks a folder just minimised
// from a window as an icon, since its window stored its place with the mark off. Items whose place
// or article cannot be read are passed over.
void CThemeTopIconList::StorePositions() {
  if (!m_hWnd || !m_canvas || !m_canvas->HasTopFolder() || !m_canvas->CanChange()) return;
  try {
    const MArticleEx& top = m_canvas->GetTopFolder();
    for (int i = 0, n = GetItemCount(); i < n; ++i) {
      POINT at{};
      if (!SendMessage(LVM_GETITEMPOSITION, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&at))) continue;
      MArticleEx article(m_man, GetItemArticle(i));
      if (article.GetID() <= 0) continue;
      CThemeTopItem(m_man, top.GetID(), article).SetPoint(at, true);
    }
  } catch (const mySTL::Error&) {
    // The places stored so far stay.
    LogCaughtError("top page: storing the places of its icons");
  }
}

void CThemeTopIconList::Clear(bool storeFirst) {
  if (storeFirst) StorePositions();
  if (m_hWnd) SendMessage(LVM_DELETEALLITEMS);
  RaiseZOrder();
}

// The visibility has to be set before WM_SIZE is sent: the page reserves the icon band by asking
// whether the list is visible. The zero parameters do no harm, as the page's handler reads its
// client area itself.
void CThemeTopIconList::RaiseZOrder() {
  HWND page = m_hWnd ? ::GetParent(m_hWnd) : nullptr;
  if (!page) return;
  // The page lays out the list beside the canvas: it shows while it has icons.
  ::ShowWindow(m_hWnd, GetItemCount() > 0 ? SW_SHOWNA : SW_HIDE);
  ::SendMessageW(page, WM_SIZE, 0, 0);
}

std::vector<RECT> CThemeTopIconList::GetIconRects() const {
  std::vector<RECT> rects;
  if (!m_hWnd || !::IsWindowVisible(m_hWnd)) return rects;
  const HWND page = ::GetParent(m_hWnd);
  for (int i = 0, n = GetItemCount(); i < n; ++i) {
    // LVM_GETITEMRECT takes the kind of rectangle wanted in the left member and overwrites it with
    // the result.
    RECT bounds{LVIR_BOUNDS, 0, 0, 0};
    if (!::SendMessageW(m_hWnd, LVM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&bounds))) continue;
    ::MapWindowPoints(m_hWnd, page, reinterpret_cast<POINT*>(&bounds), 2);
    rects.push_back(bounds);
  }
  return rects;
}

void CThemeTopIconList::Refresh(MRefreshHint* hint) {
  if (!hint) {
    RaiseZOrder();
    return;
  }
  switch (hint->action) {
    case MRefreshHint::PageChanged:
      LoadIcons(true);
      return;
    case MRefreshHint::StateChanged:
      // Nothing is stored here: the page refreshes its canvas first, which may already show
      // another top folder, and the places of the old icons would be written into the new one.
      LoadIcons(false);
      return;
    default:
      break;
  }
  if (!hint->IsIDsSet()) return;
  switch (hint->action) {
    case MRefreshHint::Deleted:
      for (LONG id : hint->ids)
        if (int i = FindArticle(id); i >= 0) SendMessage(LVM_DELETEITEM, static_cast<WPARAM>(i));
      RaiseZOrder();
      return;
    case MRefreshHint::Changed:
      // A change to the top folder itself may concern its children, so the list is read anew
      // rather than patched item by item.
      if (m_canvas && hint->GetID() == m_canvas->GetTopFolder().GetID()) {
        LoadIcons(true);
        return;
      }
      for (LONG id : hint->ids) {
        const int i = FindArticle(id);
        if (i < 0) continue;
        MArticleEx article(m_man, id);
        if (article.GetID() <= 0) continue;
        const CString title = article.GetTitleUser();
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_IMAGE;
        item.iItem = i;
        item.pszText = const_cast<LPWSTR>(title.GetString());
        item.iImage = CArticleIcon::GetImage(article, true);
        SendMessage(LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
      }
      return;
    case MRefreshHint::Created:
      // The parent of the new article is not examined; reading the list again settles whether it
      // belongs here.
      if (hint->entityType == entArticle) LoadIcons(true);
      return;
    case MRefreshHint::AddedTo:
    case MRefreshHint::RemovedFrom:
      // Articles filed into the top folder or taken out of it (a drop on Theme Map).
      if (m_canvas && m_canvas->HasTopFolder() && hint->GetLParam() == m_canvas->GetTopFolder().GetID())
        LoadIcons(true);
      return;
    default:
      return;
  }
}

LRESULT CThemeTopIconList::OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  if (hdr && (hdr->code == NM_DBLCLK || hdr->code == LVN_ITEMACTIVATE)) {
    // A double click on the empty area gives index -1, hence id 0: nothing opens, but the
    // notification counts as handled.
    const int index = reinterpret_cast<NMITEMACTIVATE*>(lParam)->iItem;
    const long id = index >= 0 ? GetItemArticle(index) : 0;
    if (id > 0 && m_man) {
      ArticleCmd_OnSelectArticle(m_hWnd, id, *m_man, false);
      ShowArticleContext(id);
    }
    return 0;
  }
  if (hdr && hdr->code == LVN_ITEMCHANGED) {
    // With none or several icons selected the id is 0, so the context follows a single selection.
    ShowArticleContext(SelectedArticle());
    return 0;
  }
  handled = FALSE;
  return 0;
}

LRESULT CThemeTopIconList::OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  // Opening, properties and the change to a window need one selected icon. With several the id is
  // 0 and these commands are swallowed without effect; copying collects the whole selection
  // itself.
  const long id = SelectedArticle();
  if (!m_man) {
    handled = FALSE;
    return 0;
  }
  switch (LOWORD(wParam)) {
    case kCmdOpen:
      if (id > 0) ArticleCmd_OnSelectArticle(m_hWnd, id, *m_man, false);
      return 0;
    case kCmdProperties:
      if (id > 0) {
        try {
          CArticleCmd(m_man, id).ShowProperties(0, true);
        } catch (const mySTL::Error&) {
          // The sheet shows its own errors; an article that is gone has none and says why here.
          ShowCaughtError();
        }
      }
      return 0;
    case kCmdCopy: {
      std::vector<long> ids;
      for (int i = -1; (i = static_cast<int>(SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(i), LVNI_SELECTED))) >= 0;)
        ids.push_back(GetItemArticle(i));
      ArticleCmd_CopyToClipboard(ids, *m_man);
      return 0;
    }
    case kCmdToWindow: {
      // The icon of a folder becomes a window where it lay.
      const int i = FindArticle(id);
      if (i < 0 || !m_canvas || !m_canvas->HasTopFolder()) return 0;
      POINT at{};
      SendMessage(LVM_GETITEMPOSITION, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&at));
      MArticleEx article(m_man, id);
      if (article.GetID() <= 0 || article.GetType() != artFolder) return 0;
      // The rectangle and the cleared icon mark are stored before OpenWindowOf, because the new
      // window reads its place from there. An icon at (30, 10) gives a window from (30, 10) to
      // (230, 130).
      CThemeTopItem(m_man, m_canvas->GetTopFolder().GetID(), article).SetRect(RECT{at.x, at.y, at.x + 200, at.y + 120}, false);
      SendMessage(LVM_DELETEITEM, static_cast<WPARAM>(i));
      RaiseZOrder();
      m_canvas->OpenWindowOf(id);
      return 0;
    }
    default:
      handled = FALSE;
      return 0;
  }
}

// At WM_DESTROY the items still exist, so their places can be read a last time. Leaving the
// message unhandled lets the list view do its own clean-up.
LRESULT CThemeTopIconList::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  StorePositions();
  handled = FALSE;
  return 0;
}
