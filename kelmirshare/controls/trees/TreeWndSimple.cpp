/*
 * Fills a folder tree one level at a time from the theme's database. Refresh clears the tree and
 * loads the top level; deeper levels are loaded when the control announces a node's first
 * expansion and OnExpanding passes the node's id to ExpandNode. The ExpandNode overloads lead from
 * query to result set to single article, and the last may expand the node it inserted, which
 * starts the same path one level down.
 */
#include "kelmirshare/controls/trees/TreeWndSimple.h"

#include "kelmirshare/controls/graphics/ArticleIcon.h"
#include "kelmirshare/controls/graphics/GUIPrimitives.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/find/SpecialViews.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/services/ManLight.h"

using namespace QelDataMan;

MManagerEx& MTreeWndSimple::GetManager() const {
  if (!m_man) mySTL::ThrowNotInitialized();
  return *m_man;
}

int MTreeWndSimple::SubclassWindow(HWND hwnd) {
  if (!ATL::CWindowImpl<MTreeWndSimple, CMyTreeViewCtrl>::SubclassWindow(hwnd)) return 0;
  SetImageList(KelmirGUIPrimitives::GetImlListView(), TVSIL_NORMAL);
  return 1;
}

void MTreeWndSimple::Refresh() {
  SetRedraw(false);
  DeleteAllItems();
  ExpandNode(TVI_ROOT, 0, queryFolders);
  SetRedraw(true);
}

MArticleEnumPtr MTreeWndSimple::GetExpnadArticles(HTREEITEM node, long data, long kinds) const {
  // Data 0 counts as the top level only together with the tree's root; other nodes are queried by
  // their folder id.
  if (data == 0 && (!node || node == TVI_ROOT)) return CVyxManLight::ExecQuery(GetManager(), qcdFolder, 0);
  CXMLQueryBuild query(u"Articles");
  query.WriteElement(u"LinkFolderID", static_cast<LONG>(data));
  query.AddArtType(kinds);
  query.AddSorting(u"ArtTitle", true);
  return GetManager().FindXMLArtRes(query);
}

bool MTreeWndSimple::ExpandNode(HTREEITEM node, long data, long kinds) {
  MArticleEnumPtr articles;
  try {
    articles = GetExpnadArticles(node, data, kinds);
  } catch (const mySTL::Error&) {
    return false;
  }
  return articles.get() && ExpandNode(node, *articles);
}

bool MTreeWndSimple::ExpandNode(HTREEITEM node, MArticleEnum& articles) {
  bool any = false;
  try {
    articles.Reset();
    while (articles.MoveNext()) {
      const MArticleEx& article = *articles.GetCurrent();
      if (!IsNeedBeShowed(article)) continue;
      ExpandNode(node, article);
      any = true;
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("tree: expanding a folder");
  }
  return any;
}

bool MTreeWndSimple::ExpandNode(HTREEITEM node, const MArticleEx& article) {
  HTREEITEM item = SearchItemByData(article.GetID(), false, TVI_ROOT);
  if (!item) item = InsertItem(article, node);
  if (!item) return false;
  // The first expansion sends TVN_ITEMEXPANDING, so OnExpanding loads the next level before this
  // call returns, and a chain of folders stored as expanded opens in one go.
  if (article.GetValueL(kPropExpanded, 0) != 0) Expand(item, TVE_EXPAND);
  return true;
}

bool MTreeWndSimple::HasChildren(const CFolder& folder) const { return folder.IsHasChildren(); }

void MTreeWndSimple::FillTVItem(const MArticleEx& article, TVITEMW& item) {
  // Static because item.pszText points into this text after the method has returned. The next call
  // overwrites it, so an item must be inserted before another one is filled.
  static CString caption;
  caption = GetFolderCaption(article);
  item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_PARAM | TVIF_SELECTEDIMAGE | TVIF_CHILDREN;
  item.lParam = article.GetID();
  item.pszText = const_cast<LPWSTR>(caption.GetString());
  MArticleEx& a = const_cast<MArticleEx&>(article);
  item.cChildren = HasChildren(CFolder(&a)) ? 1 : 0;
  int image = -1, selected = -1;
  CArticleIcon::GetFolderIcons(a, &image, &selected);
  item.iImage = image;
  item.iSelectedImage = selected;
}

HTREEITEM MTreeWndSimple::InsertFolder(const MArticleEx& article, HTREEITEM parent) {
  TVINSERTSTRUCTW ins{};
  FillTVItem(article, ins.item);
  // A parent that was inserted without children, or lost its button after an empty load, gets the
  // button back here.
  if (parent && parent != TVI_ROOT && !GetChildFlag(parent)) SetChildFlag(parent, true);
  ins.hParent = parent ? parent : TVI_ROOT;
  ins.hInsertAfter = TVI_LAST;
  return WTL::CTreeViewCtrl::InsertItem(&ins);
}

LRESULT MTreeWndSimple::OnReflectedNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  if (!hdr || hdr->code != TVN_ITEMEXPANDINGW) {
    handled = FALSE;
    return 0;
  }
  return OnExpanding(*reinterpret_cast<NMTREEVIEWW*>(lParam));
}

LRESULT MTreeWndSimple::OnExpanding(NMTREEVIEWW& tv) {
  // The control sets this flag once a node has been expanded, so later expansions do not query
  // again.
  if (tv.itemNew.state & TVIS_EXPANDEDONCE) return 0;
  HTREEITEM node = tv.itemNew.hItem;
  if (!ExpandNode(node, GetData(node), queryFolders)) SetChildFlag(node, false);
  return 0;
}
