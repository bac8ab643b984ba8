/*
 * Shows the folders of the open theme as a tree and turns clicks, label edits and menu commands
 * into changes of the folder data. A refresh removes the folder nodes, keeps the special ones and
 * refills from one flat folder list; branches stored as expanded are filled at once, the others on
 * their first expand. Node data ties the parts together: an article id above 0 for a folder, -1
 * for the special root. Notifications not answered here go on to the simple tree for lazy loading.
 */
#include "kelmirshare/controls/trees/TreeWndBase.h"

#include "kelmirshare/dialogs/DelFldDlg.h"

#include <cstring>

#include "kelmirshare/controls/graphics/GUIPrimitives.h"
#include "kelmirshare/controls/transfer/VyxClipboard.h"
#include "kelmirshare/controls/views/PopupMenu.h"
#include "kelmirshare/controls/views/ViewContainer.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/find/StoredQuery.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/foundation/StaticTables.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "kelmirshare/services/ArticlesToolTip.h"
#include "kelmirshare/services/PermTool.h"
#include "kelmirshare/services/SharedStaff.h"

using namespace QelDataMan;

namespace {

IFolderTreeServices* g_services = nullptr;  // a test's; else the front end's own

IFolderTreeServices& Services() { return g_services ? *g_services : FolderTreeServices::Default(); }

bool ReadArticle(MManagerEx& man, long id, MArticleEx& article) { return man.GetArticles(queryAll)->Read(id, article); }

}  // namespace

MTreeWndBase::MTreeWndBase(MManagerEx* man, bool showQueryFolders)
    : MTreeExpPersistHandle<MTreeWndBase, MTreeWndSimple>(man), m_showQueryFolders(showQueryFolders) {}

// One pointer serves every tree; it is not owned, so the object must stay alive until another
// pointer or null is set. Null brings back the default services.
void MTreeWndBase::SetServices(IFolderTreeServices* services) { g_services = services; }

LRESULT MTreeWndBase::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  LRESULT r = DefWindowProc();
  if (r == 0) SetImageList(KelmirGUIPrimitives::GetImlListView(), TVSIL_NORMAL);
  return r;
}

// ---------------------------------------------------------------- filling

void MTreeWndBase::Refresh() {
  const bool open = m_man && m_man->IsLoggedToTheme();
  // Runs without an open theme too, so the old folders do not stay on show in the disabled tree.
  DeleteAllItems();
  if (open) RefreshFillTree();
  ::EnableWindow(m_hWnd, open ? TRUE : FALSE);
}

void MTreeWndBase::OnDBChanged(long id) {
  Refresh();
  if (id == 0) return;
  if (HTREEITEM node = SearchItemByData(id, false, TVI_ROOT)) SelectItem(node);
}

void MTreeWndBase::DeleteAllItems() {
  for (HTREEITEM node = GetRootItem(); node;) {
    HTREEITEM next = GetNextSiblingItem(node);
    // Only top-level folders are deleted, along with their branches. Nodes with data of 0 or less
    // stay, which is why RefreshFillTree inserts the special ones just once.
    if (GetData(node) > 0) WTL::CTreeViewCtrl::DeleteItem(node);
    node = next;
  }
}

void MTreeWndBase::RefreshFillTree() {
  if (!m_specialInserted) {
    RefreshFillTreeInsertSpecial();
    m_specialInserted = true;
  }
  ExpandNodeAllFolders(TVI_ROOT);
}

void MTreeWndBase::RefreshFillTreeInsertSpecial() { InsertSpecial(-1, 2065, 27, TVI_ROOT); }

HTREEITEM MTreeWndBase::InsertSpecial(long data, const CString& text, long image, HTREEITEM parent, long selImage,
                                      HTREEITEM after) {
  TVINSERTSTRUCTW ins{};
  ins.hParent = parent ? parent : TVI_ROOT;
  ins.hInsertAfter = after;
  ins.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM | TVIF_CHILDREN;
  ins.item.pszText = const_cast<LPWSTR>(text.GetString());
  ins.item.iImage = static_cast<int>(image);
  ins.item.iSelectedImage = static_cast<int>(selImage == -1 ? image : selImage);
  ins.item.lParam = data;
  // Any data but -1 gets an expand button at once, so that its children can be loaded on demand;
  // the -1 node starts without one.
  ins.item.cChildren = data != -1 ? 1 : 0;
  return WTL::CTreeViewCtrl::InsertItem(&ins);
}

HTREEITEM MTreeWndBase::InsertSpecial(long data, long stringId, long image, HTREEITEM parent) {
  // TVI_FIRST puts each new node above its siblings, so several calls end up in reverse order.
  return InsertSpecial(data, CString(CStringResource(static_cast<int>(stringId))), image, parent, image, TVI_FIRST);
}

bool MTreeWndBase::ExpandNodeAllFolders(HTREEITEM node) {
  try {
    KelmirLoadTree::CFolderInitDatas folders(GetManager());
    folders.InitFoldersList();
    return ExpandNodeAllFolders(folders, node, 0);
  } catch (const mySTL::Error&) {
    SetRedraw(true);
    return false;
  }
}

bool MTreeWndBase::ExpandNodeAllFolders(const KelmirLoadTree::CFolderInitDatas& folders, HTREEITEM node, long parentId) {
  SetRedraw(false);
  bool inserted = false;
  try {
    for (const KelmirLoadTree::CFolderInitData* d = folders.GetNextItem(parentId, nullptr); d;
         d = folders.GetNextItem(parentId, d)) {
      const MArticleEx& folder = *d->GetArtPtr();
      // The search also ends a parent cycle: a folder is inserted before its children are filled,
      // so it is found here when the list leads back to it.
      if (!IsNeedBeShowed(folder) || SearchItemByData(d->GetID(), false, TVI_ROOT)) continue;
      HTREEITEM item = InsertItem(folder, node);
      if (!item) continue;
      inserted = true;
      // With folder 4 below 0 stored as expanded and 6 below 4 stored as collapsed, the call for 0
      // inserts 4, the nested call for 4 inserts 6, and the children of 6 wait for an expand.
      if (folder.GetValueL(kPropExpanded, 0) == 1) {
        ExpandNodeAllFolders(folders, item, d->GetID());
        // Despite its name this sets the bit, so the expand does not ask for children that are
        // already there; it must come first.
        SetNotExpandedOnce(item);
        Expand(item, TVE_EXPAND);
      }
    }
    // A node that got no children loses its button; TVI_ROOT is no real item and has no flag.
    if (!inserted && node && node != TVI_ROOT) SetChildFlag(node, false);
  } catch (const mySTL::Error&) {
    SetRedraw(true);
    return false;
  }
  SetRedraw(true);
  return true;
}

bool MTreeWndBase::ExpandNode(HTREEITEM node, long data, long kinds) {
  if (data == -1 && kinds == queryFolders) {
    try {
      KelmirLoadTree::CFolderInitDatas folders(GetManager());
      folders.InitFoldersList();
      ExpandNodeAllFolders(folders, node, 0);
      // The answer is whether the node has children now, since folders already in the tree are not
      // inserted again.
      return IsHasChild(node);
    } catch (const mySTL::Error&) {
      return false;
    }
  }
  return MTreeWndSimple::ExpandNode(node, data, kinds);
}

bool MTreeWndBase::IsNeedBeShowed(const MArticleEx& article) const {
  if (!m_showHidden && article.GetHidden() != 0) return false;
  if (m_showQueryFolders || article.GetType() != artFolder) return true;
  CQueryPtr query = CFolder(const_cast<MArticleEx*>(&article)).GetQuery();
  // A plain folder has none of the three set; a query code, an article type or XML text alone
  // makes it a query folder, which is left out here.
  return query->GetCode() == qcdUndefined && query->GetArtType() == 0 && query->GetXMLQuery().IsEmpty();
}

bool MTreeWndBase::RefreshUpdate(HTREEITEM node, long kinds) {
  MArticleEnumPtr articles;
  try {
    articles = GetExpnadArticles(node, node ? GetData(node) : 0, kinds);
    for (const MArticleEx& article : articles->GetItems()) {
      if (!IsNeedBeShowed(article)) continue;
      // The whole tree is searched, so a folder shown elsewhere is neither moved nor inserted
      // twice; a known folder is only gone through for new children.
      HTREEITEM found = SearchItemByData(article.GetID(), false, TVI_ROOT);
      if (!found)
        InsertItem(article, node ? node : TVI_ROOT);
      else if (article.GetType() == artFolder)
        RefreshUpdate(found, kinds);
    }
  } catch (const mySTL::Error&) {
    return false;
  }
  return true;
}

bool MTreeWndBase::IsSysFolder(HTREEITEM node) const {
  if (!node || GetData(node) == -1) return false;
  try {
    return KelmirSharedStaff::Folder_IsQueryFolder(GetData(node), GetManager());
  } catch (const mySTL::Error&) {
    return false;
  }
}

MArticleColPtr MTreeWndBase::GetVyxCollectionPtr(long folderId, long kinds) const {
  if (folderId == -1) return GetManager().GetArticles(kinds);
  MArticleEx folder;
  // A folder that cannot be read gives a null pointer, which the caller must check.
  if (!ReadArticle(GetManager(), folderId, folder)) return MArticleColPtr();
  CQueryPtr query = folder.GetRelations(kinds);
  return query->GetCollection();
}

void MTreeWndBase::UpdateFolder(HTREEITEM node) {
  try {
    MArticleEx folder;
    if (!ReadArticle(GetManager(), GetData(node), folder) || !IsNeedBeShowed(folder)) {
      CMyTreeViewCtrl::DeleteItem(node);
      return;
    }
    TVITEMW item{};
    FillTVItem(folder, item);
    item.hItem = node;
    SetItem(&item);
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
}

// ---------------------------------------------------------------- expanded state

void MTreeWndBase::TEPHStore(long id, bool expanded) const {
  if (id <= 0) return;
  try {
    MArticleEx folder;
    if (!ReadArticle(GetManager(), id, folder)) return;
    folder.PutValue(kPropExpanded, expanded ? 1L : 0L);
    folder.UpdateProps();
  } catch (const mySTL::Error&) {
    LogCaughtError("folder tree: keeping a folder's expanded state");
  }
}

// ---------------------------------------------------------------- commands

void MTreeWndBase::OnDelete() { DeleteFolder(GetSelectedItem()); }

bool MTreeWndBase::DeleteFolder(HTREEITEM node) {
  if (!node || GetData(node) <= 0) return false;
  // Only the answer 1 means deleted; with any other the node stays.
  if (Services().Folder_Delete(GetData(node), GetManager()) != 1) return false;
  CMyTreeViewCtrl::DeleteItem(node);
  return true;
}

LRESULT MTreeWndBase::OnCommand(WORD, WORD id, HWND, BOOL&) {
  switch (id) {
    case ID_DELETE:
      OnDelete();
      break;
    case ID_END_EDIT:
      EndEditLabelNow(FALSE);
      break;
    case ID_EXPAND_ALL:
    case ID_COLLAPSE_ALL: {
      CWaitCursorScope wait;
      if (HTREEITEM node = GetSelectedItem()) {
        if (id == ID_EXPAND_ALL)
          ExpandAll(node);
        else
          CollapseAll(node);
      }
      break;
    }
    case ID_MIND_MAP: {
      HTREEITEM node = GetPopupMenuObject();
      if (node && GetData(node) > 0) {
        MPageParms parms(ID_VIEW_MIND_MAP);
        parms[u"FldId"] = GetData(node);
        // The message carries a pointer to a local object, so the receiver must be done with it
        // before the call returns.
        KelmirShare::SendMessageQelShareMainWnd(kMsgOpenPage, reinterpret_cast<WPARAM>(&parms), 0);
      }
      break;
    }
    case ID_RENAME: {
      HTREEITEM node = GetPopupMenuObject();
      // Whether the edit is allowed is decided in TVN_BEGINLABELEDITW, which refuses data of 0 or
      // less.
      if (node && GetData(node) != 0) EditLabel(node);
      break;
    }
    default:
      break;
  }
  return 0;
}

// ---------------------------------------------------------------- context menu

LRESULT MTreeWndBase::OnContextMenuMsg(UINT, WPARAM, LPARAM lParam, BOOL&) {
  OnContextMenu(static_cast<long>(lParam));
  return 0;
}

void MTreeWndBase::OnContextMenu(long position) {
  CPopupMenu menu(IDR_MENU);
  if (!menu.GetPopup()) return;
  if (OnPopupMnuInit(menu.GetPopup())) ShowPopupMenu(menu, position);
}

void MTreeWndBase::ShowPopupMenu(CPopupMenu& menu, long position) {
  POINT pt{};
  GetContextMenuPoint(position, pt);
  // TPM_RETURNCMD hands back the chosen id instead of posting it, and 0 when the menu is
  // dismissed; the id is then sent as a normal command.
  UINT command = static_cast<UINT>(menu.Track(TPM_RETURNCMD | TPM_RIGHTBUTTON, pt.x, pt.y, m_hWnd));
  if (command) SendMessage(WM_COMMAND, command, 0);
}

bool MTreeWndBase::OnPopupMnuInit(HMENU menu) const {
  HTREEITEM node = GetPopupMenuObject();
  if (node && GetData(node) < 0) return false;
  if (m_man) Services().ArtOnPopupMnuInit_Sharing(menu, node ? GetData(node) : 0, *m_man);
  const UINT state = node ? MF_ENABLED : MF_GRAYED;
  for (UINT id : {32798u, 34341u, 32804u, 34238u, 34279u, 57635u, 57634u})
    ::EnableMenuItem(menu, id, MF_BYCOMMAND | state);
  const bool paste = node && CVyxClipboard(gKelmirArtsClipFrmt).IsDataSet();
  ::EnableMenuItem(menu, ID_PASTE, MF_BYCOMMAND | (paste ? MF_ENABLED : MF_GRAYED));
  if (!node || IsSysFolder(node)) {
    ::DeleteMenu(menu, 34311, MF_BYCOMMAND);
    ::DeleteMenu(menu, ID_MIND_MAP, MF_BYCOMMAND);
  }
  return true;
}

void MTreeWndBase::OnRClick(HTREEITEM hit, BOOL& handled) {
  const long before = GetSelectedItemId();
  SelectItem(hit);
  POINT cursor{};
  ::GetCursorPos(&cursor);
  SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_hWnd), MAKELPARAM(cursor.x, cursor.y));
  // After a click beside all nodes the former selection comes back unless the command selected
  // something. It is looked up by data, as its handle may be gone after the command.
  if (!GetSelectedItem() && !hit && before != -1) {
    if (HTREEITEM again = SearchItemByData(before, false, TVI_ROOT)) SelectItem(again);
  }
  handled = TRUE;
}

// ---------------------------------------------------------------- notifications

LRESULT MTreeWndBase::OnTreeNotify(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  const bool own = hdr && hdr->hwndFrom == m_hWnd;
  switch (hdr ? hdr->code : 0) {
    case NM_RCLICK: {
      POINT cursor{};
      ::GetCursorPos(&cursor);
      OnRClick(HitTest(cursor), handled);
      return 1;
    }
    case TVN_BEGINLABELEDITW: {
      if (!own) break;
      auto* info = reinterpret_cast<NMTVDISPINFOW*>(lParam);
      const long data = static_cast<long>(info->item.lParam);
      // Stays false when the check fails with an error, so the edit is refused; TRUE is the answer
      // that cancels it.
      bool allowed = false;
      try {
        allowed = data > 0 && PermTool::IsEditPossible(GetManager(), data);
      } catch (const mySTL::Error&) {
        LogCaughtError("folder tree: checking whether a title may be edited");
      }
      return allowed ? FALSE : TRUE;
    }
    case TVN_ENDLABELEDITW:
      if (!own) break;
      return OnEndLabelEdit(*reinterpret_cast<NMTVDISPINFOW*>(lParam));
    case TVN_GETINFOTIPW:
      return OnGetInfoTip(*reinterpret_cast<NMTVGETINFOTIPW*>(lParam));
    case TVN_BEGINDRAGW:
      if (!own) break;
      OnBeginDrag(reinterpret_cast<NMTREEVIEWW*>(lParam)->itemNew.hItem);
      return 0;
    case TVN_ITEMEXPANDEDW: {
      auto* tv = reinterpret_cast<NMTREEVIEWW*>(lParam);
      const long data = static_cast<long>(tv->itemNew.lParam);
      // The state is kept only for folders while m_storeExp is on; a notification with both ptDrag
      // values negative is not stored.
      if (m_storeExp && data > 0 && !(tv->ptDrag.x < 0 && tv->ptDrag.y < 0)) {
        const UINT state = GetItemState(tv->itemNew.hItem, TVIS_EXPANDED);
        TEPHStore(data, (state & TVIS_EXPANDED) != 0);
      }
      break;
    }
    default:
      break;
  }
  // On to the lazy loading of the simple tree.
  return MTreeWndSimple::OnReflectedNotify(msg, wParam, lParam, handled);
}

LRESULT MTreeWndBase::OnEndLabelEdit(NMTVDISPINFOW& info) {
  // The text is null when the edit was cancelled; FALSE leaves the old label, also for an empty
  // title.
  if (!info.item.pszText || info.item.pszText[0] == 0) return FALSE;
  try {
    MArticleEx folder;
    if (!ReadArticle(GetManager(), static_cast<long>(info.item.lParam), folder)) return FALSE;
    folder.SetTitleUser(CString(info.item.pszText));
    folder.Update();
    // Sent only after Update has gone through, so the hint tells of a title that is already
    // stored.
    SendRefreshHint(MRefreshHint::Changed, folder, m_hWnd);
  } catch (const mySTL::Error&) {
    return FALSE;
  }
  return TRUE;
}

LRESULT MTreeWndBase::OnGetInfoTip(NMTVGETINFOTIPW& tip) {
  const long data = static_cast<long>(tip.lParam);
  if (data <= 0 || !tip.pszText || tip.cchTextMax <= 0) return 0;
  try {
    MArticleEx article;
    if (!ReadArticle(GetManager(), data, article)) return 0;
    CComaSepStr text(u"\n", false);
    text.Add(ArticlesToolTip::GetPublishDetailedTip(article));
    text.Add(article.GetTextTransformed(tetPlainText));
    const CString& joined = text;
    // One place is kept for the closing zero: a buffer of 80 takes at most 79 characters.
    const int n = std::min(joined.GetLength(), tip.cchTextMax - 1);
    std::memcpy(tip.pszText, joined.GetString(), static_cast<size_t>(n) * sizeof(char16_t));
    tip.pszText[n] = 0;
  } catch (const mySTL::Error&) {
    LogCaughtError("folder tree: making a tooltip");
  }
  return 0;
}
