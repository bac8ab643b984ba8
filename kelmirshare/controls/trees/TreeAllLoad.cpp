/*
 * Shows the folder hierarchy in a tree control with check boxes, adding the nodes of a level when
 * its parent is first expanded. Subclassing the window reads all folder records into memory,
 * inserts the root and expands it; the expanding notification that follows fills the level from
 * those records, and folders stored as expanded continue the process downwards. Checked nodes are
 * exchanged with the caller as GUIDs, while the nodes themselves carry folder ids. Database errors
 * while loading, expanding, refreshing or marking are logged here, but those met while collecting
 * the checked GUIDs reach the caller.
 */
#include "kelmirshare/controls/trees/TreeAllLoad.h"

#include "kelmirshare/controls/graphics/ArticleIcon.h"
#include "kelmirshare/controls/graphics/GUIPrimitives.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/SharedStaff.h"

using namespace QelDataMan;

CTreeAllLoadBase::CTreeAllLoadBase(const MManagerEx& man, long type)
    : m_man(man), m_type(type), m_folders(std::make_unique<KelmirLoadTree::CFolderInitDatas>(man)) {}

CTreeAllLoadBase::~CTreeAllLoadBase() = default;

BOOL CTreeAllLoadBase::SubclassWindow(HWND hwnd) {
  if (!ATL::CWindowImpl<CTreeAllLoadBase, CMyTreeViewCtrl>::SubclassWindow(hwnd)) return FALSE;
  Init();
  return TRUE;
}

void CTreeAllLoadBase::Init() {
  SetImageList(KelmirGUIPrimitives::GetImlListView(), TVSIL_NORMAL);
  LoadTree();
  // Must follow LoadTree: with IsAutoSubcChecks on, InsertItem hides the box of a child whose
  // parent has none, so hiding the root's box first would strip the top-level folders of theirs.
  if (m_root) HideCheck(m_root);
}

void CTreeAllLoadBase::DeleteAllItems() {
  WTL::CTreeViewCtrl::DeleteAllItems();
  // The handle died with the items; null makes SelectTopItem do nothing until the next load.
  m_root = nullptr;
}

void CTreeAllLoadBase::SelectTopItem() {
  if (m_root) SelectItem(m_root);
}

bool CTreeAllLoadBase::HasSubFolders(long id) const { return m_folders->GetNextItem(id, nullptr) != nullptr; }

void CTreeAllLoadBase::LoadTree() {
  try {
    m_inserted = 0;
    // Has to come before the root is inserted, because InsertSpecial looks in these records to
    // decide whether the root gets an expand button.
    m_folders->InitFoldersList();
    m_root = InsertSpecial(-1, TVI_ROOT);
    // The first expansion by message also sends the expanding notification, and OnExpanding
    // inserts the top level from there.
    if (m_root) Expand(m_root, TVE_EXPAND);
  } catch (const mySTL::Error&) {
    LogCaughtError("folder tree: loading the folders");
  }
}

HTREEITEM CTreeAllLoadBase::InsertSpecial(int data, HTREEITEM parent) {
  static CString text;
  text = CStringResource(kRootText);
  TVINSERTSTRUCTW ins{};
  ins.hParent = parent;
  ins.hInsertAfter = TVI_FIRST;
  ins.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM | TVIF_CHILDREN;
  ins.item.pszText = const_cast<LPWSTR>(text.GetString());
  ins.item.iImage = ins.item.iSelectedImage = kRootImage;
  ins.item.lParam = data;
  ins.item.cChildren = HasSubFolders(0) ? 1 : 0;
  return WTL::CTreeViewCtrl::InsertItem(&ins);
}

void CTreeAllLoadBase::FillTVItem(const MArticleEx& folder, TVITEMW& item) {
  // Static because item.pszText points into it after this method has returned. The next call
  // overwrites it, so an item must be inserted before another one is filled.
  static CString text;
  text = folder.GetTitleUser();
  item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM | TVIF_CHILDREN;
  item.pszText = const_cast<LPWSTR>(text.GetString());
  item.lParam = folder.GetID();
  int image = -1, selected = -1;
  CArticleIcon::GetFolderIcons(const_cast<MArticleEx&>(folder), &image, &selected);
  item.iImage = image;
  item.iSelectedImage = selected;
  // Counts query folders too, even when IsNeedBeShowed will drop them. A button that leads to
  // nothing is taken away by OnExpanding at the first expansion.
  item.cChildren = HasSubFolders(folder.GetID()) ? 1 : 0;
}

HTREEITEM CTreeAllLoadBase::InsertItem(const MArticleEx& folder, HTREEITEM parent) {
  TVINSERTSTRUCTW ins{};
  FillTVItem(folder, ins.item);
  if (parent && parent != TVI_ROOT && !GetChildFlag(parent)) SetChildFlag(parent, true);
  ins.hParent = parent;
  ins.hInsertAfter = TVI_SORT;
  HTREEITEM node = WTL::CTreeViewCtrl::InsertItem(&ins);
  if (node) ++m_inserted;
  // State image 1 is an unchecked box. Below an unchecked parent the new node keeps its box; below
  // a checked one, or one without a box, it loses it.
  if (node && IsAutoSubcChecks() && parent && parent != TVI_ROOT && (IsHideCheck(parent) || StateImage(parent) != 1))
    HideCheck(node);
  return node;
}

bool CTreeAllLoadBase::IsNodeExpandPersist(const MArticleEx& folder) const {
  return folder.GetValueL(kPropExpanded, 0) != 0;
}

bool CTreeAllLoadBase::IsNeedBeShowed(const MArticleEx& folder) const {
  if (!IsNoQuery()) return true;
  return !KelmirSharedStaff::Folder_IsQueryFolder(CFolder(&const_cast<MArticleEx&>(folder)));
}

// The test includes the node itself. The root carries -1, so it does not match a folder id.
bool CTreeAllLoadBase::IsOnPath(HTREEITEM node, long id) const {
  for (HTREEITEM n = node; n && n != TVI_ROOT; n = GetParentItem(n))
    if (GetData(n) == id) return true;
  return false;
}

bool CTreeAllLoadBase::ExpandNode(HTREEITEM node, long id) {
  // The root node holds -1, while top-level folders are recorded with parent 0.
  if (id == -1) id = 0;
  bool any = false;
  for (const KelmirLoadTree::CFolderInitData* f = m_folders->GetNextItem(id, nullptr); f;
       f = m_folders->GetNextItem(id, f)) {
    const MArticleEx& folder = *f->GetArtPtr();
    if (!IsNeedBeShowed(folder)) continue;
    // Set before the cycle and limit tests, so the result says whether a sub-folder passes the
    // filter, not whether a node was inserted.
    any = true;
    // A folder filed below its own sub-folder: not again inside its own branch.
    if (IsOnPath(node, f->GetID()) || m_inserted >= kMaxNodes) continue;
    HTREEITEM child = InsertItem(folder, node);
    // This leads back into ExpandNode for the child through OnExpanding. The descent ends because
    // a branch never repeats a folder and m_inserted is limited by kMaxNodes.
    if (child && IsNodeExpandPersist(folder)) Expand(child, TVE_EXPAND);
  }
  return any;
}

LRESULT CTreeAllLoadBase::OnExpanding(NMTREEVIEWW& tv) {
  HTREEITEM node = tv.itemNew.hItem;
  // A nonzero answer to this notification forbids the change, so the root cannot be collapsed.
  if (node == m_root && (tv.action & TVE_COLLAPSE)) return 1;
  // Children stay in the control after a collapse; filling again at the next expansion would
  // insert each of them twice.
  if (!(tv.action & TVE_EXPAND) || IsExpandedOnce(node)) return 0;
  try {
    if (!ExpandNode(node, GetData(node))) SetChildFlag(node, false);
  } catch (const mySTL::Error&) {
    LogCaughtError("folder tree: expanding a folder");
  }
  return 0;
}

LRESULT CTreeAllLoadBase::OnClick() {
  if (!IsAutoSubcChecks()) return 0;
  TVHITTESTINFO hit{};
  ::GetCursorPos(&hit.pt);
  ::ScreenToClient(m_hWnd, &hit.pt);
  HTREEITEM node = WTL::CTreeViewCtrl::HitTest(&hit);
  // Clicks on the label or the expand button do not toggle the box, so they leave the boxes below
  // alone.
  if (!node || !(hit.flags & TVHT_ONITEMSTATEICON)) return 0;
  // The box is about to change: below a box being checked no boxes show.
  if (StateImage(node) == 1) HideCheckSubTree(node);
  else ShowCheckSubTree(node);
  return 0;
}

LRESULT CTreeAllLoadBase::OnReflectedNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  if (hdr && hdr->code == TVN_ITEMEXPANDINGW) return OnExpanding(*reinterpret_cast<NMTREEVIEWW*>(lParam));
  if (hdr && hdr->code == static_cast<UINT>(NM_CLICK)) return OnClick();
  // Lets the message go on to the handlers after this one, since only two notifications are dealt
  // with here.
  handled = FALSE;
  return 0;
}

void CTreeAllLoadBase::RefreshUpdate(long articleId) {
  try {
    MArticleEx article;
    if (!m_man.GetArticles(queryAll)->Read(articleId, article) || article.GetType() != artFolder) return;
    // Read again because the records in memory may not yet hold the changed folder or its present
    // parent.
    m_folders->InitFoldersList();
    auto record = m_folders->FindByID(articleId);
    if (record == m_folders->end()) return;
    // A top-level folder's parent is the root node.
    HTREEITEM parent = record->GetParentID() == 0 ? m_root : SearchItemByData(record->GetParentID(), false);
    if (!parent) return;
    // Under a parent that was never expanded only the button is set. Its first expansion takes the
    // folder from the fresh records, and a node inserted now would then appear a second time.
    if (IsExpandedOnce(parent) && !IsOnPath(parent, articleId)) InsertItem(*record->GetArtPtr(), parent);
    SetChildFlag(parent, true);
  } catch (const mySTL::Error&) {
    LogCaughtError("folder tree: showing a changed folder");
  }
}

void CTreeAllLoadBase::ShowSelectedGUID(const std::vector<CString>& guids) {
  // Taken by value, because Trim changes the string and the caller's list is const.
  for (CString guid : guids) {
    guid.Trim();
    if (guid.IsEmpty()) continue;
    // The try block sits inside the loop so that one GUID that fails to read does not stop the
    // remaining ones from being marked.
    try {
      MArticleEx article;
      if (!m_man.ReadArtGUID(guid, -1, article)) continue;
      // State image 2 is the checked box. A folder without a node in the tree is passed over.
      if (HTREEITEM node = SearchItemByData(article.GetID(), true)) SetStateImage(node, 2);
    } catch (const mySTL::Error&) {
      LogCaughtError("folder tree: marking the chosen folders");
    }
  }
}

void CTreeAllLoadBase::ShowSelectedGUID(const CString& guids) {
  std::vector<CString> list;
  CComaSepStr::ComaSepToVStrings(guids, list, CString(u","));
  ShowSelectedGUID(list);
}

void CTreeAllLoadBase::GetSelectedGUID(std::vector<CString>& guids) const {
  std::vector<long> ids;
  GetChecks(ids);
  for (long id : ids) {
    MArticleEx article;
    // Folders that can no longer be read, or that have no modify info, are left out, so the result
    // may be shorter than the list of checks.
    if (!m_man.GetArticles(queryAll)->Read(id, article)) continue;
    MModInfoExPtr info = article.GetModifyInfo();
    if (info.get()) guids.push_back(info->GetGUIDStr());
  }
}

CString CTreeAllLoadBase::GetSelectedGUID() const {
  std::vector<CString> guids;
  GetSelectedGUID(guids);
  return CComaSepStr::CVStringsToComaSep(guids);
}
