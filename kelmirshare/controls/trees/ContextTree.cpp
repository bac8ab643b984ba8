/*
 * Shows one article in its context: the chains of parents lead down to it, and its related
 * articles and categories hang below. Show only notes the id and starts a timer; the timer message
 * runs FillTree, which clears the tree, inserts the parent chains from the top down and expands
 * the shown node, whose expanding notification then loads its children. Item data tells the nodes
 * apart: an article carries its id, a category its negated id. The kinds noted while inserting
 * decide captions and later steer drawing and commands, so they are cleared together with the
 * nodes.
 */
#include "kelmirshare/controls/trees/ContextTree.h"

#include <algorithm>

#include "kelmirshare/controls/graphics/ArticleIcon.h"
#include "kelmirshare/controls/graphics/GUIPrimitives.h"
#include "kelmirshare/controls/trees/ShapeImageList.h"
#include "kelmirshare/controls/views/PopupMenu.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Category.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/find/StoredQuery.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/SharedStaff.h"

using namespace QelDataMan;

namespace {

constexpr long kArtMember = 14;
// This mask is kParentKinds without the bits 0x40 and 0x80, so an article of type kArtMember is
// asked for fewer kinds of parents.
constexpr long kParentKindsMember = 0x1F738;
constexpr long kParentKinds = 0x1F7F8;
constexpr long kWithVersions = 0x400000;
constexpr long kWithHiddenAndDeleted = 0x700000;
constexpr long kRelatedAll = 0x11F7F8;
constexpr long kRelatedFolder = 0x1F7F8;
constexpr long kRelatedOther = 0x31F7F8;
constexpr int kStrOriginal = 2276;
constexpr int kStrOriginalDeleted = 2291;
constexpr int kShortcutOverlay = 75;
constexpr int kCategoryImage = 67;
constexpr int kMaxCategoryDepth = 32;

// The static loads the images at first use and keeps them for all context trees; a tree control
// does not destroy the normal image list it was given.
CVariegatedShapeIml& ContextImages() {
  static CVariegatedShapeIml images(ATL::_U_STRINGorID(215u), 0xFF00FF);
  return images;
}

bool ReadArticle(const MManagerEx& man, long id, MArticleEx& article) {
  return man.GetArticles(queryAll)->Read(id, article);
}

}  // namespace

MTreeContextImpl::MTreeContextImpl(const MManagerEx& man)
    : m_man(man), m_fillTimer(m_hWnd, kFillTimer), m_selectTimer(m_hWnd, kSelectTimer) {}

MTreeContextImpl::~MTreeContextImpl() = default;

LRESULT MTreeContextImpl::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  // The control's own WM_CREATE handling has to run first, as the image list message needs a
  // control that is set up.
  const LRESULT result = DefWindowProc();
  SetImageList(ContextImages(), TVSIL_NORMAL);
  return result;
}

// A window of zero height, such as a pane folded shut, counts as not visible.
bool MTreeContextImpl::IsVisible() const {
  if (!m_hWnd || !::IsWindow(m_hWnd) || !::IsWindowVisible(m_hWnd)) return false;
  RECT rc{};
  ::GetClientRect(m_hWnd, &rc);
  return rc.bottom - rc.top > 0;
}

// While the tree is not visible the call is dropped and the id is not kept, so the owner has to
// call again once the tree shows. FillTree reads m_shown when the timer fires, so of several calls
// before that only the last id is loaded.
void MTreeContextImpl::Show(long id) {
  if (!IsVisible()) return;
  m_shown = id > 0 ? id : 0;
  if (m_shown == 0) {
    m_fillTimer.Stop();
    WTL::CTreeViewCtrl::DeleteAllItems();
    return;
  }
  m_fillTimer.Start();
}

void MTreeContextImpl::CleanTimers() {
  m_fillTimer.Stop();
  m_selectTimer.Stop();
}

MTreeContextImpl::ArtType MTreeContextImpl::GetArtType(long id) const {
  auto it = m_kinds.find(id);
  return it == m_kinds.end() ? atNone : it->second;
}

// Gives 0 when nothing is selected, for a deleted article and for a category: category 1200 has
// the data -1200 and fails the test for a positive id.
long MTreeContextImpl::ActionableSelection() const {
  HTREEITEM node = GetSelectedItem();
  if (!node) return 0;
  const long data = GetData(node);
  return data > 0 && !IsDeleted(data) ? data : 0;
}

long MTreeContextImpl::GetContextMnuItemID() const { return ActionableSelection(); }

// ---- filling

void MTreeContextImpl::FillTree() {
  SetRedraw(false);
  // A selection still waiting for its timer would otherwise be reported from the rebuilt tree.
  CleanTimers();
  WTL::CTreeViewCtrl::DeleteAllItems();
  m_kinds.clear();
  m_path.clear();
  m_nodes = 0;
  if (m_shown) {
    // An error ends the filling but keeps the nodes made so far, and redrawing is still switched
    // on again below.
    try {
      std::vector<HTREEITEM> nodes;
      InsertItemsUp(m_shown, nodes, 0);
      if (HTREEITEM shown = SearchItemByData(m_shown, false)) Expand(shown, TVE_EXPAND);
    } catch (const mySTL::Error&) {
      LogCaughtError("context tree: showing the article's context");
    }
  }
  SetRedraw(true);
}

// Climbs to the topmost parents first and inserts on the way back, since a node needs its parent's
// handle. The article gets one node per chain: if A has the parents B and C, both under D, the
// tree gets D-B-A and D-C-A, and nodes returns both A nodes. A parent cut off by the depth limit,
// a cycle or a failed read yields no nodes; when that leaves none at all, the child itself becomes
// a root.
void MTreeContextImpl::InsertItemsUp(long id, std::vector<HTREEITEM>& nodes, int depth) {
  nodes.clear();
  if (depth + 1 > kMaxDepth) return;
  // An article already on this chain: a parent cycle ends here.
  if (std::find(m_path.begin(), m_path.end(), id) != m_path.end()) return;
  MArticleEx article;
  if (!ReadArticle(m_man, id, article)) return;
  // Holds only the chain being climbed, hence the pop after the parents: D may appear under both B
  // and C, but not above itself. An error skips the pop; FillTree clears the path before the next
  // use.
  m_path.push_back(id);
  const long kinds = article.GetType() == kArtMember ? kParentKindsMember : kParentKinds;
  std::vector<long> parents;
  for (MArticleEnumPtr e = ArticleRellation::GetRelation(article, qcdParents, kinds | kWithVersions)->GetEnumerator();
       e->MoveNext();)
    parents.push_back(e->GetCurrent()->GetID());
  // The wider mask, which includes the bit of kWithVersions, is tried only when the first query
  // found no parent.
  if (parents.empty())
    for (MArticleEnumPtr e =
             ArticleRellation::GetRelation(article, qcdParents, kinds | kWithHiddenAndDeleted)->GetEnumerator();
         e->MoveNext();)
      parents.push_back(e->GetCurrent()->GetID());
  std::vector<HTREEITEM> parentNodes;
  for (long parent : parents) {
    std::vector<HTREEITEM> made;
    InsertItemsUp(parent, made, depth + 1);
    parentNodes.insert(parentNodes.end(), made.begin(), made.end());
  }
  m_path.pop_back();
  // Parents go in as already expanded, so OnExpanding leaves them alone and they show only the way
  // to the article. The article itself stays collapsed, so that expanding it loads its children.
  const long type = depth == 0 ? iitCollapsed : iitExpanded;
  if (parentNodes.empty()) {
    if (HTREEITEM node = InsertItem(article, TVI_ROOT, type)) nodes.push_back(node);
  } else {
    for (HTREEITEM parent : parentNodes)
      if (HTREEITEM node = InsertItem(article, parent, type)) nodes.push_back(node);
  }
  if (depth == 0)
    for (HTREEITEM node : nodes) InsertShortcutRoot(article, node);
}

HTREEITEM MTreeContextImpl::InsertItem(MArticleEx& article, HTREEITEM parent, long type) {
  // The limit covers article nodes, including those added by later expanding, until FillTree
  // resets the count; categories are not counted. Callers take null as "no node".
  if (m_nodes >= kMaxNodes) return nullptr;
  const long id = article.GetID();
  const bool rootShortcut = GetArtType(id) == atRootShortCut;
  // Applies only to children loaded by expanding: an article whose hidden value is 2 is left out
  // when it has no relations of its own.
  if (!rootShortcut && (type & iitSkipDeletedAlone) && article.GetHidden() == 2) {
    CQueryPtr related = article.GetRelations(kRelatedAll);
    if (MArticleCol(&m_man, related.get()).GetEnumerator()->GetCount() == 0) return nullptr;
  }
  static CString text;
  if (rootShortcut) {
    MThemeExPtr theme = article.GetThemeEx();
    text.Format(CStringResource(article.GetHidden() != 0 ? kStrOriginalDeleted : kStrOriginal).GetString(),
                theme.get() ? theme->GetTitle().GetString() : u"");
  } else {
    text = article.GetTitleUser();
  }
  int image = -1, selected = -1;
  if (article.GetType() == artFolder) {
    CArticleIcon::GetFolderIcons(article, &image, &selected);
  } else {
    image = selected = CArticleIcon::GetImage(article, true);
  }
  // Deleted takes precedence over the other kinds. For the original of a shortcut it replaces
  // atRootShortCut, which is why the caption was chosen from rootShortcut beforehand.
  if (article.GetHidden() != 0) m_kinds[id] = atDeleted;
  else if (!rootShortcut && KelmirSharedStaff::Article_IsShortcut(article)) m_kinds[id] = atShortCut;
  TVINSERTSTRUCTW ins{};
  ins.hParent = parent;
  ins.hInsertAfter = TVI_SORT;
  ins.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM | TVIF_CHILDREN | TVIF_STATE;
  ins.item.pszText = const_cast<LPWSTR>(text.GetString());
  ins.item.iImage = image;
  ins.item.iSelectedImage = selected;
  ins.item.lParam = id;
  // Gives the node an expand button before anyone knows whether it has children; OnExpanding takes
  // the button away when it finds none.
  ins.item.cChildren = type == iitLeaf ? 0 : 1;
  if (type & iitExpanded) {
    ins.item.state = TVIS_EXPANDED | TVIS_EXPANDEDONCE;
    ins.item.stateMask = TVIS_EXPANDED | TVIS_EXPANDEDONCE;
  }
  HTREEITEM node = WTL::CTreeViewCtrl::InsertItem(&ins);
  if (node) ++m_nodes;
  return node;
}

void MTreeContextImpl::InsertShortcutRoot(MArticleEx& article, HTREEITEM parent) {
  const CString guid = article.GetValue(propShortcutGuid);
  if (guid.IsEmpty()) return;
  MArticleEx original;
  if (!m_man.ReadArtGUID(guid, 0, original)) return;
  // Has to be set before the insertion, because InsertItem looks the kind up to choose the caption
  // naming the original's theme.
  m_kinds[original.GetID()] = atRootShortCut;
  InsertItem(original, parent, iitLeaf);
}

// ---- expanding and categories

LRESULT MTreeContextImpl::OnExpanding(NMTREEVIEWW& tv) {
  HTREEITEM node = tv.itemNew.hItem;
  // Children are loaded once; collapsing and later expanding pass through. Returning 0 lets the
  // control go on with the action.
  if (!(tv.action & TVE_EXPAND) || IsExpandedOnce(node)) return 0;
  bool any = false;
  try {
    MArticleEx article;
    const long id = GetData(node);
    if (id > 0 && ReadArticle(m_man, id, article)) {
      const long kinds = article.GetType() == artFolder ? kRelatedFolder : kRelatedOther;
      CQueryPtr related = article.GetRelations(kinds);
      // InsertItem stands before "|| any" on purpose: the other way round, the first child
      // inserted would keep the rest from being inserted at all.
      for (MArticleEnumPtr e = MArticleCol(&m_man, related.get()).GetEnumerator(); e->MoveNext();)
        any = InsertItem(*e->GetCurrent(), node, iitSkipDeletedAlone) != nullptr || any;
      // Only the shown article lists its categories. They are added after the related articles and
      // so stand below them.
      if (id == m_shown) any = AddCategories(article, node) || any;
    }
  } catch (const mySTL::Error&) {
    any = false;
  }
  if (!any) SetChildFlag(node, false);
  SetRedraw(true);
  return 0;
}

bool MTreeContextImpl::AddCategories(MArticleEx& article, HTREEITEM node) {
  bool any = false;
  for (MCategoryEnumPtr e = article.GetCategories(0)->GetEnum(); e->MoveNext();) {
    AddCategoryParents(*e->GetCurrent(), node, 0);
    any = true;
  }
  return any;
}

// Inserts the category below its parents, creating those not yet under the node. With category
// 1300 under 1200, the search for -1200 fails at first, so 1200 is inserted and 1300 goes below
// it; a later 1301 with the same parent finds 1200 and joins it. A parent that cannot be read, or
// a chain reaching kMaxCategoryDepth, puts the category directly under the node, which also ends a
// cycle of parents.
HTREEITEM MTreeContextImpl::AddCategoryParents(const MCategoryEx& category, HTREEITEM node, int depth) {
  HTREEITEM under = node;
  const long parentId = category.MCategoryBinder::GetParentID();
  if (parentId > 0 && depth < kMaxCategoryDepth && parentId != category.GetID()) {
    under = SearchItemByData(-parentId, false, node);
    if (!under) {
      MCategoryEx parent;
      if (m_man.GetCategories(0)->Read(parentId, parent)) {
        under = AddCategoryParents(parent, node, depth + 1);
        if (under) {
          // InsertCategory marks its node as childless, so a new parent needs the flag. The
          // expanded-once state keeps OnExpanding away, which would find no article for a negative
          // id and clear the flag again.
          SetChildFlag(under, true);
          SetItemState(under, TVIS_EXPANDED | TVIS_EXPANDEDONCE, TVIS_EXPANDED | TVIS_EXPANDEDONCE);
        }
      }
      if (!under) under = node;
    }
  }
  return InsertCategory(category, under);
}

HTREEITEM MTreeContextImpl::InsertCategory(const MCategoryEx& category, HTREEITEM parent) {
  int image = ContextImages().GetIcon(category);
  if (image == -1) image = kCategoryImage;
  const CString name = category.GetName();
  TVINSERTSTRUCTW ins{};
  ins.hParent = parent;
  ins.hInsertAfter = TVI_LAST;
  ins.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM | TVIF_CHILDREN;
  ins.item.pszText = const_cast<LPWSTR>(name.GetString());
  ins.item.iImage = ins.item.iSelectedImage = image;
  // The negated id keeps categories apart from articles with the same number, for searching,
  // drawing and commands alike.
  ins.item.lParam = -category.GetID();
  ins.item.cChildren = 0;
  return WTL::CTreeViewCtrl::InsertItem(&ins);
}

// ---- messages

LRESULT MTreeContextImpl::OnTimer(UINT, WPARAM id, LPARAM, BOOL& handled) {
  if (id == kFillTimer) {
    // Stopping first makes the timer fire once per start. Timers with other ids are passed on,
    // since the tree control runs its own.
    m_fillTimer.Stop();
    FillTree();
  } else if (id == kSelectTimer) {
    m_selectTimer.Stop();
    if (HTREEITEM node = GetSelectedItem()) OnSelect(GetData(node));
  } else {
    handled = FALSE;
  }
  return 0;
}

LRESULT MTreeContextImpl::OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  const WORD id = LOWORD(wParam);
  switch (id) {
    case ID_PROPERTIES:
    case ID_OPEN:
    case 34011:
    case 34071:
    case 34072:
    case 34111: {
      // Without a usable selection the command still counts as handled and goes no further.
      const long data = ActionableSelection();
      if (!data) return 0;
      if (id == ID_PROPERTIES) OnProperties(data);
      else if (id == ID_OPEN) OnOpen(data);
      else OnSharing(data, id);
      return 0;
    }
    default:
      handled = FALSE;
      return 0;
  }
}

void MTreeContextImpl::OnContextMenuInit(CPopupMenu& menu, long) const {
  ::SetMenuDefaultItem(menu.GetPopup(), ID_OPEN, FALSE);
}

LRESULT MTreeContextImpl::OnContextMenu(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  if (!GetSelectedItem()) {
    handled = FALSE;
    return 0;
  }
  if (m_menuId == 0) return 0;
  const long data = ActionableSelection();
  if (!data) return 0;
  CPopupMenu menu(m_menuId);
  if (!menu.GetPopup()) return 0;
  OnContextMenuInit(menu, data);
  POINT pt{};
  GetContextMenuPoint(static_cast<long>(lParam), pt);
  // TPM_RETURNCMD hands the choice back instead of posting it. It is then sent, not posted, so the
  // command runs while the right-clicked node is still selected; NM_RCLICK restores the old
  // selection afterwards.
  const UINT command = static_cast<UINT>(menu.Track(TPM_RETURNCMD | TPM_RIGHTBUTTON, pt.x, pt.y, m_hWnd));
  if (command) SendMessage(WM_COMMAND, command, 0);
  return 0;
}

LRESULT MTreeContextImpl::OnCustomDraw(NMTVCUSTOMDRAW& cd) {
  switch (cd.nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
      return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT: {
      // A selected item keeps the system's selection colours, but still asks for the postpaint
      // stage that draws the shortcut overlay.
      if (cd.nmcd.uItemState & CDIS_SELECTED) return CDRF_NOTIFYPOSTPAINT;
      const long data = static_cast<long>(cd.nmcd.lItemlParam);
      bool changed = false;
      if (data == m_shown && data > 0) {
        cd.clrTextBk = kShownBackground;
        changed = true;
      }
      if (data > 0 && (IsDeleted(data) || IsRootShortCut(data))) {
        cd.clrText = GetSysColor(COLOR_GRAYTEXT);
        changed = true;
      }
      return changed ? (CDRF_NEWFONT | CDRF_NOTIFYPOSTPAINT) : CDRF_NOTIFYPOSTPAINT;
    }
    case CDDS_ITEMPOSTPAINT: {
      const long data = static_cast<long>(cd.nmcd.lItemlParam);
      if (data > 0 && IsShortCut(data)) {
        // The overlay moves right with the item's level, counted from 0: with an indent of 19,
        // level 2 and a left edge of 0 it is drawn at 42.
        const int indent = static_cast<int>(SendMessage(TVM_GETINDENT));
        KelmirGUIPrimitives::GetImlListView().Draw(cd.nmcd.hdc, kShortcutOverlay, indent * cd.iLevel + cd.nmcd.rc.left + 4,
                                                   cd.nmcd.rc.top, ILD_TRANSPARENT);
      }
      return CDRF_SKIPDEFAULT;
    }
    default:
      return CDRF_DODEFAULT;
  }
}

LRESULT MTreeContextImpl::OnReflectedNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  if (!hdr) {
    handled = FALSE;
    return 0;
  }
  switch (hdr->code) {
    case static_cast<UINT>(NM_CUSTOMDRAW):
      if (hdr->hwndFrom != m_hWnd) break;
      return OnCustomDraw(*reinterpret_cast<NMTVCUSTOMDRAW*>(lParam));
    case TVN_ITEMEXPANDINGW:
      return OnExpanding(*reinterpret_cast<NMTREEVIEWW*>(lParam));
    case static_cast<UINT>(NM_DBLCLK): {
      POINT cursor{};
      ::GetCursorPos(&cursor);
      // The notification carries no position, so the cursor is tested; a double click beside the
      // items is left to the control. Returning 1 keeps the control from also expanding or
      // collapsing the node.
      if (!HitTest(cursor)) return 0;
      if (const long data = ActionableSelection()) OnOpen(data);
      return 1;
    }
    case static_cast<UINT>(NM_RCLICK): {
      POINT cursor{};
      ::GetCursorPos(&cursor);
      HTREEITEM hit = HitTest(cursor);
      if (!hit) return 0;
      HTREEITEM selected = GetSelectedItem();
      // The old selection is remembered by its data, not its handle, because a menu command may
      // rebuild the tree and make handles invalid. 0 means there is nothing to restore.
      const long remembered = selected ? GetData(selected) : 0;
      SelectItem(hit);
      SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_hWnd), MAKELPARAM(cursor.x, cursor.y));
      if (HTREEITEM again = remembered ? SearchItemByData(remembered, false) : nullptr) SelectItem(again);
      return 1;
    }
    case TVN_SELCHANGEDW: {
      auto* tv = reinterpret_cast<NMTREEVIEWW*>(lParam);
      if (!tv->itemNew.hItem || tv->itemNew.hItem == tv->itemOld.hItem) return 0;
      // Moving by keyboard waits for the timer, which reports the node selected when it fires
      // rather than each one passed. Mouse clicks and selections made by code are reported at
      // once.
      if (tv->action == TVC_BYKEYBOARD) m_selectTimer.Start();
      else OnSelect(GetData(tv->itemNew.hItem));
      return 0;
    }
    default:
      break;
  }
  handled = FALSE;
  return 0;
}
