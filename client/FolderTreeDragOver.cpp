// The folder tree's drags: folders and views dragged out of it, and what it shows while
// something is dragged over it: the row under the pointer is highlighted; held over a
// closed folder for a moment the folder opens; over the last two visible rows the tree
// scrolls down, over the first one up, a row at a time.
#include "client/FolderTreeView.h"

#include "client/PasteArticlesCmd.h"
#include "client/ThemeTopView.h"
#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/controls/transfer/DragIds.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/foundation/StaticTables.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/services/OpenedThemeCache.h"
#include "platform/win/controls/CommCtrl.h"

namespace {

// The title of a saved view until its view names it.
constexpr const char16_t* kNewSavedViewTitle = u"A";

HTREEITEM Next(const CFolderTreeView& tree, HTREEITEM item, UINT code) { return tree.GetNextItem(item, code); }

}  // namespace

bool CFolderTreeView::IsPossibleDrag(HTREEITEM node) const {
  if (!node || OpenedThemeGlobalCache::GetCache().IsReadOnlyThemeMode()) return false;
  const long data = static_cast<long>(GetData(node));
  return data > 0 || data < kBand;  // a folder, or a view (its command negated)
}

void CFolderTreeView::OnBeginDragImpl() const {
  const long data = static_cast<long>(GetData(m_dragged));
  if (data > 0) {
    MTreeWndBase::OnBeginDragImpl();
    return;
  }
  const HRESULT hr = DragIds(nullptr, std::vector<long>{-data}, gKelmirViewsClipFrmt, 0);
  if (FAILED(hr)) ShowInfo(_com_error(hr));
}

bool CFolderTreeView::IsPossibleDrop(HTREEITEM node, bool flag) const {
  return flag && node && static_cast<long>(GetData(node)) >= kTopPage;
}

bool CFolderTreeView::DropViews(long target, const std::vector<long>& views) {
  if (!m_man) return false;
  try {
    long folderId = target;
    if (target == CPasteArticlesCmd::kTopLevel) {
      QelDataMan::MArticleExPtr top = m_man->GetDefaultThemeTop();
      folderId = top.get() ? top->GetID() : 0;
    }
    if (folderId <= 0) return false;
    QelDataMan::MArticleEx parent(m_man, folderId);
    for (long view : views) {
      QelDataMan::MArticleColPtr children = QelDataMan::CFolder(&parent).GetChildren();
      QelDataMan::MArticleEx saved(m_man);
      children->New(saved);
      saved.SetTitleUser(kNewSavedViewTitle);
      saved.Update();
      children->Add(saved);
      // The view's query and caption, as the theme top page gives its windows.
      CThemeTopItem(m_man, 0, saved).SetQueryFromView(static_cast<UINT>(view), CString());
      SendRefreshHint(MRefreshHint::Created, saved.GetID(), QelDataMan::artFolder, nullptr);
    }
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
    return false;
  }
  return true;
}

void CFolderTreeView::DragHover(const POINTL* screen) {
  if (!screen) {
    for (UINT timer : {kExpandTimer, kScrollDownTimer, kScrollUpTimer}) KillTimer(timer);
    m_expandItem = m_scrollDownItem = m_scrollUpItem = nullptr;
    SelectDropTarget(nullptr);
    return;
  }
  // The tree's hit test takes the screen point itself.
  HTREEITEM node = HitTest(POINT{screen->x, screen->y});

  // The last whole row on the page and the one before it scroll down while there is
  // more below; the first row scrolls up while there is more above.
  HTREEITEM first = Next(*this, nullptr, TVGN_FIRSTVISIBLE);
  HTREEITEM last = first;
  const int rows = static_cast<int>(SendMessage(TVM_GETVISIBLECOUNT, 0, 0));
  for (int i = 1; last && i < rows; ++i) {
    HTREEITEM below = Next(*this, last, TVGN_NEXTVISIBLE);
    if (!below) break;
    last = below;
  }
  HTREEITEM below = node ? Next(*this, node, TVGN_NEXTVISIBLE) : nullptr;
  // A scroll timer runs while the row stays such a row; it starts again on a new one.
  auto scroll = [&](bool on, HTREEITEM& remembered, UINT timer) {
    if (!on) {
      KillTimer(timer);
      remembered = nullptr;
    } else if (node != remembered) {
      remembered = node;
      SetTimer(timer, kScrollDelay);
    }
  };
  scroll(node && below && (node == last || below == last), m_scrollDownItem, kScrollDownTimer);
  scroll(node && node == first && Next(*this, node, TVGN_PREVIOUSVISIBLE), m_scrollUpItem, kScrollUpTimer);

  SelectDropTarget(node);
  if (node && node != m_expandItem && !(GetItemState(node, TVIS_EXPANDED) & TVIS_EXPANDED)) {
    m_expandItem = node;
    SetTimer(kExpandTimer, kExpandDelay);
  }
}

bool CFolderTreeView::OnDragTimer(UINT_PTR id) {
  switch (id) {
    case kExpandTimer:
      KillTimer(kExpandTimer);
      if (HTREEITEM item = GetDropHilightItem()) Expand(item, TVE_EXPAND);
      m_expandItem = nullptr;
      return true;
    case kScrollDownTimer:
    case kScrollUpTimer: {
      KillTimer(id);
      HTREEITEM& from = id == kScrollDownTimer ? m_scrollDownItem : m_scrollUpItem;
      if (from)
        if (HTREEITEM to = Next(*this, from, id == kScrollDownTimer ? TVGN_NEXTVISIBLE : TVGN_PREVIOUSVISIBLE))
          EnsureVisible(to);
      from = nullptr;
      return true;
    }
    default:
      return false;
  }
}
