/*
 * Shows the folders of one theme as a tree, marks in bold those with shortcuts to themes that have
 * new synchronised items, and files shortcuts for themes dropped on a folder. LoadTree collects
 * the names of such themes in m_newItemThemes and then expands the root; InsertItem and UpdateBold
 * consult that set through HasNewItems. Both Refresh methods load the tree first if that has not
 * happened yet. During a drag the drop handler passes the row under the pointer to DragOverItem
 * and DropEffect, and a drop ends in DropThemes. Delayed opening, expanding and scrolling run
 * through OnTimer.
 */
#include "quandel/ThemeTree.h"

#include <cstring>

#include "kelmirshare/controls/views/ViewContainer.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/find/SpecialViews.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/SharedStaff.h"

using namespace QelDataMan;

namespace {

constexpr int kRootImage = 27;

// The "Articles" query of the theme shortcuts naming a theme.
CString ShortcutQuery(const CString& themeName) {
  CXMLQueryBuild query(u"Articles");
  query.WriteElement(u"Type", u"ThemeShortCut");
  query.WriteElement(u"Reference", themeName.GetString());
  return query;
}

}  // namespace

// Themes dragged over the tree.
class CThemeTreeCtrl::CDropHandler : public COleDropTrgtKelmirThemes {
 public:
  explicit CDropHandler(CThemeTreeCtrl& tree) : m_tree(tree) {}
  DWORD DragEnter(IDataObject* data, DWORD keyState, POINTL& point) override {
    m_keys = keyState;
    // The base class decides whether the data can be dropped here at all; if not, 0
    // (DROPEFFECT_NONE) is answered and no row is highlighted.
    return COleDropTrgtKelmirThemes::DragEnter(data, keyState, point) ? DragOver(keyState, point) : 0;
  }
  DWORD DragOver(DWORD keyState, POINTL& point) override {
    HTREEITEM item = ItemAt(point);
    m_tree.DragOverItem(item);
    return m_tree.DropEffect(item, keyState);
  }
  void DragLeave() override {
    m_tree.StopDragTimers();
    m_tree.SelectDropTarget(nullptr);
  }
  bool OnDropItems(DWORD keyState, POINTL& point, VyxClipboard::CItems& items) override {
    // OLE calls either DragLeave or the drop, not both, so the timers and the highlight have to be
    // cleared here too.
    DragLeave();
    HTREEITEM item = ItemAt(point);
    // The effect is worked out again from the row and keys at the moment of the drop, so the
    // folder's write right is checked once more before anything is filed.
    const DWORD effect = m_tree.DropEffect(item, keyState);
    if (effect == DROPEFFECT_NONE) return false;
    std::vector<long> themes;
    items >> themes;
    return m_tree.DropThemes(item, themes, effect == DROPEFFECT_COPY);
  }

 private:
  // OLE gives screen coordinates and the hit test wants client ones. Beside the rows the result is
  // null, which DragOverItem, DropEffect and DropThemes accept.
  HTREEITEM ItemAt(const POINTL& point) const {
    TVHITTESTINFO hit{};
    hit.pt = {point.x, point.y};
    ::ScreenToClient(m_tree.m_hWnd, &hit.pt);
    return reinterpret_cast<HTREEITEM>(::SendMessageW(m_tree.m_hWnd, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
  }
  CThemeTreeCtrl& m_tree;
  DWORD m_keys = 0;
};

CThemeTreeCtrl::CThemeTreeCtrl(MManagerEx& man) : CTreeAllLoadBase(man, 0), m_manager(man) {}

CThemeTreeCtrl::~CThemeTreeCtrl() {
  // Gives up the tree's reference to the target made in LoadTree. The handler added to it is a
  // member, so it still exists while this body runs.
  if (m_dropTarget) {
    m_dropTarget->UnRegister();
    m_dropTarget->Release();
  }
}

// The property is read once and the result kept, even the 0 of a failed read, until
// ResetTreeTheme. Methods that use m_treeTheme directly rely on this having run before.
long CThemeTreeCtrl::TreeTheme() {
  if (!m_treeThemeRead) {
    try {
      m_treeTheme = m_manager.GetPropL(kPropTreeTheme, 0);
    } catch (const mySTL::Error&) {
      m_treeTheme = 0;
    }
    m_treeThemeRead = true;
  }
  return m_treeTheme;
}

void CThemeTreeCtrl::ResetTreeTheme() {
  m_treeThemeRead = false;
  m_treeTheme = 0;
  m_loaded = false;
  if (m_hWnd) DeleteAllItems();
}

void CThemeTreeCtrl::LoadTree() {
  const long theme = TreeTheme();
  if (theme <= 0 || !m_hWnd) return;
  try {
    // The login object lives to the end of the try block, so the expansion of the root below still
    // reads its folders while logged into the tree's theme.
    CVyxManThemeLoger login(&m_manager, theme);
    m_inserted = 0;
    m_folders->InitFoldersList();
    // The themes with new synchronised items, for the bold folders.
    m_newItemThemes.clear();
    // The set must be complete before the root is expanded, because InsertItem asks it whether a
    // folder is to be bold. With no folders the query is spared.
    if (HasSubFolders(0)) {
      CXMLQueryBuild query(u"Themes");
      query.WriteElement(u"LastSyncItem", static_cast<LONG>(1));
      MThemeEnumPtr themes = m_manager.FindXMLThemesThemeRes(-1, query);
      while (themes.get() && themes->MoveNext()) m_newItemThemes.insert(themes->GetCurrent()->GetName());
    }
    const CString text = CStringResArray(kStrRoot)[1];
    TVINSERTSTRUCTW ins{};
    ins.hParent = TVI_ROOT;
    ins.hInsertAfter = TVI_FIRST;
    ins.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM | TVIF_CHILDREN;
    ins.item.pszText = const_cast<LPWSTR>(text.GetString());
    ins.item.iImage = ins.item.iSelectedImage = kRootImage;
    // -1 marks the root. Folder rows carry their article id, so a test for data <= 0 keeps the
    // root out of opening a folder, storing its expansion and dropping.
    ins.item.lParam = -1;
    ins.item.cChildren = HasSubFolders(0) ? 1 : 0;
    m_root = WTL::CTreeViewCtrl::InsertItem(&ins);
    // While the flag is set, OnNotify does not write expansions back to the folders; only those
    // made by the user are to be stored.
    m_ownExpanding = true;
    if (m_root) Expand(m_root, TVE_EXPAND);
    m_ownExpanding = false;
    m_loaded = true;
  } catch (const mySTL::Error&) {
    // Left set, the flag would keep the user's later expansions from being stored.
    m_ownExpanding = false;  // the tree keeps what it has
  }
  // Made once and kept when the tree is loaded again. It stands outside the try block, so a failed
  // load still leaves a drop target.
  if (!m_dropTarget) {
    m_drop = std::make_unique<CDropHandler>(*this);
    m_dropTarget = new OleDropTarget::COleDropTarget();
    m_dropTarget->Add(m_drop.get());
    m_dropTarget->Register(m_hWnd);
  }
}

bool CThemeTreeCtrl::IsNodeExpandPersist(const MArticleEx& folder) const {
  return const_cast<MArticleEx&>(folder).GetValueL(kPropExpanded, 0) != 0;
}

HTREEITEM CThemeTreeCtrl::InsertItem(const MArticleEx& folder, HTREEITEM parent) {
  // The old value is put back rather than false: during LoadTree the flag is already true and has
  // to stay so for the folders that follow.
  const bool own = m_ownExpanding;
  m_ownExpanding = true;
  HTREEITEM item = CTreeAllLoadBase::InsertItem(folder, parent);
  m_ownExpanding = own;
  if (item && HasNewItems(folder.GetID())) SetBold(item, true);
  return item;
}

// Goes from the folder to the themes its shortcuts refer to and answers true at the first whose
// name is in the set. An empty set saves a query per folder; an error counts as no new items.
bool CThemeTreeCtrl::HasNewItems(long folderId) const {
  if (m_newItemThemes.empty()) return false;
  try {
    MThemeEnumPtr themes = m_manager.FindThemesViaShortCut(folderId);
    while (themes.get() && themes->MoveNext())
      if (m_newItemThemes.count(themes->GetCurrent()->GetName())) return true;
  } catch (const mySTL::Error&) {
    return false;
  }
  return false;
}

void CThemeTreeCtrl::SetBold(HTREEITEM item, bool bold) { SetItemState(item, bold ? TVIS_BOLD : 0, TVIS_BOLD); }

bool CThemeTreeCtrl::IsBold(HTREEITEM item) const { return (GetItemState(item, TVIS_BOLD) & TVIS_BOLD) != 0; }

HTREEITEM CThemeTreeCtrl::FindFolder(long id) const { return SearchItemByData(id, false); }

// Asks HasNewItems again for each folder found instead of passing the theme's state on, since
// another theme may keep the folder bold. If a folder has shortcuts to A and B and only A loses
// its new items, B still makes it bold.
void CThemeTreeCtrl::UpdateBold(const CString& themeName) {
  try {
    MArticleEnumPtr folders = m_manager.FindPimFolders(m_treeTheme, themeName);
    while (folders.get() && folders->MoveNext())
      if (HTREEITEM item = FindFolder(folders->GetCurrent()->GetID()))
        SetBold(item, HasNewItems(folders->GetCurrent()->GetID()));
  } catch (const mySTL::Error&) {
    // the folders keep their look
    LogCaughtError("theme tree: marking folders with new items");
  }
}

// ---- refresh.

void CThemeTreeCtrl::Refresh(MRefreshHint::Action action, long theme, long id) {
  // The order matters: TreeTheme() fills m_treeTheme, which the next condition compares with.
  // Hints about articles of other themes end here.
  if (!m_hWnd || TreeTheme() <= 0 || theme != m_treeTheme || id <= 0) return;
  if (!m_loaded) LoadTree();
  try {
    if (action == MRefreshHint::Changed) {
      CVyxManThemeLoger login(&m_manager, m_treeTheme);
      RefreshUpdate(id);
    } else if (action == MRefreshHint::Deleted) {
      if (HTREEITEM item = FindFolder(id)) DeleteItem(item);
    }
  } catch (const mySTL::Error&) {
    // the tree keeps its items
    LogCaughtError("theme tree: refreshing a folder");
  }
}

void CThemeTreeCtrl::Refresh(const MRefreshHint* hint) {
  if (!hint || !m_hWnd || TreeTheme() <= 0 || hint->entityType != entTheme || hint->ids.empty()) return;
  if (hint->action != MRefreshHint::Changed && hint->action != MRefreshHint::StateChanged) return;
  if (!m_loaded) LoadTree();
  for (LONG id : hint->ids) {
    try {
      MThemeExPtr theme = m_manager.GetThemes()->Read(id);
      if (!theme.get()) continue;
      const CString name = theme->GetName();
      // A setting 12 with content puts the theme in the set, an empty one takes it out, so the set
      // follows changes without repeating LoadTree's query. It must be updated before UpdateBold,
      // which reads it.
      if (theme->GetSetting(12).IsEmpty())
        m_newItemThemes.erase(name);
      else
        m_newItemThemes.insert(name);
      UpdateBold(name);
    } catch (const mySTL::Error&) {
      // the next theme
      LogCaughtError("theme tree: refreshing after a theme changed");
    }
  }
}

// ---- selection and expansion.

void CThemeTreeCtrl::OpenItem(HTREEITEM item) {
  if (!item) return;
  const long data = static_cast<long>(GetItemData(item));
  if (data <= 0) {
    ::PostMessageW(GetParent(), kMsgShowType, 0, 0);
    return;
  }
  MPageParms page(kShortcutsView);
  page[u"FldId"] = data;
  // The page is a local variable passed by address, so the message has to be sent, not posted: it
  // must be handled before this method returns.
  KelmirShare::SendMessageQelShareMainWnd(kMsgOpenView, reinterpret_cast<WPARAM>(&page), 0);
}

LRESULT CThemeTreeCtrl::OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  auto* tv = reinterpret_cast<NMTREEVIEWW*>(lParam);
  if (tv->hdr.code == TVN_SELCHANGEDW && tv->itemNew.hItem != tv->itemOld.hItem) {
    // Moving through the tree with the arrow keys starts the same timer anew at each row, so only
    // the row where the user pauses is opened. Other selection changes open at once.
    if (tv->action == TVC_BYKEYBOARD)
      SetTimer(kSelectTimer, kSelectDelay);
    else
      OpenItem(tv->itemNew.hItem);
    return 0;
  }
  // Expanding stores 1 and collapsing 0 in the folder, which IsNodeExpandPersist reads back. The
  // root has no article to keep it in, and its -1 fails the test.
  if (tv->hdr.code == TVN_ITEMEXPANDEDW && !m_ownExpanding && static_cast<long>(tv->itemNew.lParam) > 0) {
    try {
      CVyxManThemeLoger login(&m_manager, m_treeTheme);
      MArticleEx folder;
      if (m_manager.GetArticles(queryFolders)->Read(static_cast<long>(tv->itemNew.lParam), folder)) {
        folder.PutValue(kPropExpanded, (tv->itemNew.state & TVIS_EXPANDED) ? 1L : 0L);
        folder.UpdateProps();
      }
    } catch (const mySTL::Error&) {
      // the expansion is not kept
      LogCaughtError("theme tree: keeping a folder's expansion");
    }
    return 0;
  }
  handled = FALSE;  // the folder tree's own handling
  return 0;
}

LRESULT CThemeTreeCtrl::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  switch (wParam) {
    case kSelectTimer:
      // Windows timers repeat until killed, so each one is stopped first and acts once. What opens
      // is the row selected now, not the one that started the timer.
      KillTimer(kSelectTimer);
      OpenItem(GetSelectedItem());
      return 0;
    case kExpandTimer:
      KillTimer(kExpandTimer);
      if (HTREEITEM item = GetDropHilightItem()) Expand(item, TVE_EXPAND);
      return 0;
    case kScrollUpTimer:
    case kScrollDownTimer: {
      KillTimer(wParam);
      // Steps one row beyond the one that started the timer and brings it into view. The row then
      // under the pointer can start the next step through DragOverItem.
      HTREEITEM shown = reinterpret_cast<HTREEITEM>(::SendMessageW(
          m_hWnd, TVM_GETNEXTITEM, wParam == kScrollUpTimer ? TVGN_PREVIOUSVISIBLE : TVGN_NEXTVISIBLE,
          reinterpret_cast<LPARAM>(wParam == kScrollUpTimer ? m_lastScrollUp : m_lastScrollDown)));
      if (shown) ::SendMessageW(m_hWnd, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(shown));
      return 0;
    }
    default:
      handled = FALSE;
      return 0;
  }
}

LRESULT CThemeTreeCtrl::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  StopDragTimers();
  KillTimer(kSelectTimer);
  // The registration belongs to the window, so it is ended while the window still exists; the
  // object itself is released in the destructor.
  if (m_dropTarget) m_dropTarget->UnRegister();
  handled = FALSE;
  return 0;
}

// ---- dropping themes.

void CThemeTreeCtrl::StopDragTimers() {
  if (!m_hWnd) return;
  for (UINT_PTR timer : {kExpandTimer, kScrollUpTimer, kScrollDownTimer}) KillTimer(timer);
  // Forgetting the rows lets the next drag start the timers again even on the same row.
  m_lastExpand = m_lastScrollUp = m_lastScrollDown = nullptr;
}

void CThemeTreeCtrl::DragOverItem(HTREEITEM item) {
  auto visible = [this](HTREEITEM from, UINT how) {
    return reinterpret_cast<HTREEITEM>(::SendMessageW(m_hWnd, TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(from)));
  };
  if (!item) {
    SelectDropTarget(nullptr);
    return;
  }
  // On the last two rows shown the tree scrolls down, on the first one up, while
  // there is more to see that way.
  // TVM_GETITEMRECT takes the node in the rectangle it fills.
  RECT row{}, client{};
  std::memcpy(&row, &item, sizeof item);
  ::SendMessageW(m_hWnd, TVM_GETITEMRECT, FALSE, reinterpret_cast<LPARAM>(&row));
  ::GetClientRect(m_hWnd, &client);
  const LONG height = row.bottom - row.top;
  // With rows 16 high and a client bottom of 200, a row ending at 184 gives 184 + 16 = 200 and
  // counts as near the end; one ending at 168 gives 184 and does not.
  const bool nearEnd = visible(item, TVGN_NEXTVISIBLE) && row.bottom + height >= client.bottom;
  // DragOver comes again and again while the pointer rests, and each SetTimer would restart the
  // wait. Remembering the row lets the timer run out; the same holds for scrolling up and
  // expanding.
  if (nearEnd && item != m_lastScrollDown) {
    m_lastScrollDown = item;
    SetTimer(kScrollDownTimer, kScrollDelay);
  } else if (!nearEnd) {
    KillTimer(kScrollDownTimer);
  }
  const bool first = visible(item, TVGN_PREVIOUSVISIBLE) && row.top <= client.top;
  if (first && item != m_lastScrollUp) {
    m_lastScrollUp = item;
    SetTimer(kScrollUpTimer, kScrollDelay);
  } else if (!first) {
    KillTimer(kScrollUpTimer);
  }
  if (item != m_lastExpand && !(GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED)) {
    m_lastExpand = item;
    SetTimer(kExpandTimer, kExpandDelay);
  }
  SelectDropTarget(item);
}

// Answers what a drop would do: nothing on the root, on a folder without write right or after an
// error, otherwise a move, or a copy with Ctrl held. It runs at each DragOver, so it reads the
// folder every time.
DWORD CThemeTreeCtrl::DropEffect(HTREEITEM item, DWORD keyState) {
  if (!item || m_treeTheme <= 0) return DROPEFFECT_NONE;
  const long folderId = static_cast<long>(GetItemData(item));
  if (folderId <= 0) return DROPEFFECT_NONE;
  try {
    CVyxManThemeLoger login(&m_manager, m_treeTheme);
    MArticleExPtr folder = m_manager.GetArticles(queryAll)->Read(folderId);
    if (!folder.get() || !(folder->GetUserPermission(0) & kWriteRight)) return DROPEFFECT_NONE;
  } catch (const mySTL::Error&) {
    return DROPEFFECT_NONE;
  }
  return (keyState & MK_CONTROL) ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
}

bool CThemeTreeCtrl::DropThemes(HTREEITEM item, const std::vector<long>& themes, bool copy) {
  if (!item || m_treeTheme <= 0) return false;
  const long folderId = static_cast<long>(GetItemData(item));
  if (folderId <= 0) return false;
  try {
    CVyxManThemeLoger login(&m_manager, m_treeTheme);
    MArticleExPtr folder = m_manager.GetArticles(queryAll)->Read(folderId);
    if (!folder.get()) return false;
    MArticleColPtr filed = CFolder(folder.get()).GetArticles(queryAll);
    for (long id : themes) {
      MThemeExPtr theme = m_manager.GetThemes()->Read(id);
      if (!theme.get()) continue;
      const CString name = theme->GetName();
      MArticleExPtr shortcut;
      MArticleEnumPtr found = m_manager.FindXMLArtRes(ShortcutQuery(name));
      // Takes the first shortcut to the theme that the user may write to; others are passed over,
      // and if none is left a new one is made below.
      while (!shortcut.get() && found.get() && found->MoveNext())
        if (found->GetCurrent()->GetUserPermission(0) & kWriteRight) {
          shortcut.Renew();
          *shortcut = *found->GetCurrent();
        }
      if (shortcut.get()) {
        // A move takes the shortcut out of its folders before it is filed; the other way round it
        // would lose the new folder too. A copy adds the same article to one more folder.
        if (!copy) KelmirSharedStaff::Article_RemoveFromAllFolders(*shortcut);
        filed->Add(*shortcut, MArticleCol::addShare);
        continue;
      }
      MArticleEx fresh(&m_manager);
      MArticleCol(&m_manager, queryThemeShortCuts, 0).New(fresh);
      fresh.SetTitleUser(name);
      // The reference is what ShortcutQuery searches by, so a later drop of the same theme finds
      // this shortcut instead of making another.
      fresh.SetArtRef(name);
      fresh.Update();
      filed->Add(fresh, MArticleCol::addShare);
    }
  } catch (const mySTL::Error&) {
    // Themes filed before the error stay filed.
    return false;
  }
  RefreshUpdate(folderId);
  return true;
}
