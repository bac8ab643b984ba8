/*
 * Turns clicks, key presses and drops on a category tree into requests to the main window or
 * category assignments. Selection changes and box clicks arrive in OnNotify; mouse selections go
 * straight to ApplyCategory, while keys and box clicks pass through OnTimer first. Requests are
 * posted to the frame as kMsgShowCategory. m_selfSelect mutes the notification while the code
 * itself moves the selection, and m_clicked carries the clicked item from OnNotify to the timer.
 * Create must run before drops can arrive.
 */
#include "client/CategoryTreeView.h"

#include "client/ClientProgram.h"
#include "client/MainFrame.h"
#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/controls/transfer/OleDropTarget.h"
#include "kelmirshare/controls/transfer/VyxClipboard.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"

using namespace QelDataMan;

namespace {
constexpr long kRootData = Category::kTopItemData;
}  // namespace

// Articles dragged onto a category: highlighted where they would go, assigned on the drop.
struct CCategoryTreeView::Drops : COleDropTrgtKelmirArts {
  explicit Drops(CCategoryTreeView& t) : tree(t) {}
  HTREEITEM At(const POINTL& point) const { return tree.HitTest(POINT{point.x, point.y}); }
  DWORD DragOver(DWORD, POINTL& point) override {
    // The highlight follows the pointer onto the root too, but the effect there is none; off the
    // items the null handle clears the highlight.
    const HTREEITEM item = At(point);
    tree.SelectDropTarget(item);
    return item && tree.GetData(item) != kRootData ? DROPEFFECT_LINK : DROPEFFECT_NONE;
  }
  void DragLeave() override { tree.SelectDropTarget(nullptr); }
  bool OnDropItems(DWORD, POINTL& point, VyxClipboard::CItems& items) override {
    tree.SelectDropTarget(nullptr);
    const HTREEITEM item = At(point);
    if (!item) return false;
    std::vector<long> ids;
    // The ids travel with the theme they were dragged from, so that AssignCategory can refuse
    // articles of another theme.
    for (long i = 0; i < items.GetItemsCount(); ++i) ids.push_back(items[i].m_lID);
    return tree.AssignCategory(tree.GetData(item), items.GetThemeID(), ids);
  }
  CCategoryTreeView& tree;
};

CCategoryTreeView::CCategoryTreeView(MManagerEx* man) : MTreeCategory(man) { m_type = ctyGeneric; }

// The body runs before m_drops is destroyed, so the target is given up while the object it was
// handed in Create still exists.
CCategoryTreeView::~CCategoryTreeView() {
  if (m_target) {
    m_target->UnRegister();
    m_target->Release();
  }
}

HWND CCategoryTreeView::Create(HWND parent) {
  RECT rc{0, 0, 0, 0};
  HWND wnd = MTreeCategory::Create(parent, rc, nullptr,
                                   WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | TVS_HASBUTTONS |
                                       TVS_SHOWSELALWAYS | TVS_CHECKBOXES | TVS_INFOTIP);
  if (!wnd) return nullptr;
  Init();
  // The target gets a bare pointer, so m_drops keeps the ownership and has to outlive the
  // registration.
  m_drops = std::make_unique<Drops>(*this);
  m_target = new OleDropTarget::COleDropTarget();
  m_target->Add(m_drops.get());
  m_target->Register(wnd);
  return wnd;
}

// Ends the drop registration while the window handle is still valid, then leaves WM_DESTROY to the
// base class as well.
LRESULT CCategoryTreeView::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  if (m_target) m_target->UnRegister();
  handled = FALSE;
  return 0;
}

long CCategoryTreeView::CategoryOf(HTREEITEM item) const { return item ? GetData(item) : 0; }

// The tree sends TVN_SELCHANGED from inside SelectItem, so a flag held just for the call is enough
// for OnNotify to skip it.
void CCategoryTreeView::SelectItemNoNotify(HTREEITEM item) {
  m_selfSelect = true;
  SelectItem(item);
  m_selfSelect = false;
}

// Starts at the root's children; the root's own box is left as it is.
void CCategoryTreeView::ClearChecks() {
  if (HTREEITEM root = GetCategoryTop())
    for (HTREEITEM child = GetChildItem(root); child; child = GetNextSiblingItem(child)) SetCheckTree(child, kUnchecked);
}

void CCategoryTreeView::SetCheckTree(HTREEITEM item, int state) {
  SetStateImage(item, state);
  for (HTREEITEM child = GetChildItem(item); child; child = GetNextSiblingItem(child)) SetCheckTree(child, state);
}

// Ticking a category ticks its sub-tree too, so several ids can come back; the first one reported
// is the answer.
long CCategoryTreeView::GetCheckedCategory() const {
  std::vector<long> ids;
  GetChecks(ids);
  return ids.empty() ? 0 : ids.front();
}

// The message is posted, not sent, so the frame loads the articles after the tree has finished its
// notification.
void CCategoryTreeView::ApplyCategory(long categoryId, bool checkBox) {
  ClearChecks();
  if (HWND frame = Kelmir::GetMainFrameWnd())
    ::PostMessageW(frame, CMainFrame::kMsgShowCategory, static_cast<WPARAM>(categoryId), checkBox ? 1 : 0);
}

void CCategoryTreeView::SelectRoot() {
  if (HTREEITEM root = GetCategoryTop()) {
    SelectItemNoNotify(root);
    ClearChecks();
  }
}

void CCategoryTreeView::SelectRootIfNone() {
  if (!GetSelectedItem()) SelectRoot();
}

// Keeps the id, not the item handle, because loading builds the items anew. The selection is
// restored silently, so the main window is not asked for the same articles again.
void CCategoryTreeView::Reload() {
  const long selected = CategoryOf(GetSelectedItem());
  LoadData();
  if (HTREEITEM item = selected ? SearchItemByData(selected, true) : nullptr) SelectItemNoNotify(item);
}

// No hint, or StateChanged, reloads the tree whatever the entity or sender. A change without ids
// also reloads, whereas creations and deletions without ids are ignored.
void CCategoryTreeView::Refresh(MRefreshHint* hint) {
  if (!m_hWnd) return;
  if (!hint || hint->action == MRefreshHint::StateChanged) {
    Reload();
    return;
  }
  // Only other windows' news of categories; the tree knows its own changes.
  if (hint->entityType != entCategory || hint->sourceWnd == m_hWnd) return;
  switch (hint->action) {
    case MRefreshHint::Created:
      if (hint->IsIDsSet()) InsertCategory(hint->GetID());
      break;
    case MRefreshHint::Changed:
      if (hint->IsIDsSet())
        UpdateCategory(hint->GetID());
      else
        Reload();
      break;
    case MRefreshHint::Deleted:
      if (hint->IsIDsSet()) DeleteCategory(hint->GetID());
      break;
    default:
      break;
  }
}

LRESULT CCategoryTreeView::OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  handled = FALSE;
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  if (!hdr) return 0;
  if (hdr->code == TVN_SELCHANGEDW) {
    auto* nm = reinterpret_cast<NMTREEVIEWW*>(lParam);
    if (m_selfSelect || !nm->itemNew.hItem || nm->itemNew.hItem == nm->itemOld.hItem) return 0;
    // Each key restarts the delay, so moving through the tree loads one list: keys at 0, 400 and
    // 800 ms lead to a single request at about 1800 ms.
    if (nm->action == TVC_BYKEYBOARD) {
      KillTimer(kSelectTimer);
      SetTimer(kSelectTimer, kSelectDelay);
    } else {
      ApplyCategory(CategoryOf(nm->itemNew.hItem), false);
    }
    return 0;
  }
  if (hdr->code == NM_CLICK) {
    // NM_CLICK brings no position, so the cursor's is taken and converted to the client
    // coordinates the hit test needs.
    POINT pt{};
    ::GetCursorPos(&pt);
    ::ScreenToClient(m_hWnd, &pt);
    TVHITTESTINFO info{};
    info.pt = pt;
    WTL::CTreeViewCtrl::HitTest(&info);
    if (info.hItem && (info.flags & TVHT_ONITEMSTATEICON)) {
      // The tree toggles the box first; the timer looks at it afterwards.
      m_clicked = info.hItem;
      SetTimer(kCheckTimer, 1);
    } else {
      KillTimer(kCheckTimer);
    }
  }
  return 0;
}

// The state is read before ClearChecks wipes it. Unticking leaves no box set but still shows the
// category. ApplyCategory is not used here, since it would clear the boxes just ticked.
void CCategoryTreeView::OnCheckBoxClicked(HTREEITEM item) {
  if (!item) return;
  const int state = StateImage(item);
  ClearChecks();
  SelectItemNoNotify(item);
  if (state != kUnchecked) SetCheckTree(item, kChecked);
  if (HWND frame = Kelmir::GetMainFrameWnd())
    ::PostMessageW(frame, CMainFrame::kMsgShowCategory, static_cast<WPARAM>(CategoryOf(item)), 1);
}

LRESULT CCategoryTreeView::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  switch (wParam) {
    case kSelectTimer:
      // A window timer repeats until it is killed, so both of these are stopped before their work
      // starts.
      KillTimer(kSelectTimer);
      ApplyCategory(CategoryOf(GetSelectedItem()), false);
      return 0;
    case kCheckTimer: {
      KillTimer(kCheckTimer);
      const HTREEITEM item = m_clicked;
      m_clicked = nullptr;
      OnCheckBoxClicked(item);
      return 0;
    }
    default:
      handled = FALSE;
      return 0;
  }
}

LRESULT CCategoryTreeView::OnNewCategory(WORD, WORD, HWND, BOOL&) {
  LRESULT result = 0;
  // Calls the base's message map directly, with its own command id; result stays 0 if the base
  // does not set it.
  MTreeCategory::ProcessWindowMessage(m_hWnd, WM_COMMAND, kCmdNew, 0, result, 0);
  return result;
}

// Refuses ids of 0 or below and themes other than the current one. Articles that cannot be read
// are skipped: with three ids and one unreadable, two are assigned, the hint names those two, and
// the answer is true.
bool CCategoryTreeView::AssignCategory(long categoryId, long themeId, const std::vector<long>& articles) {
  if (categoryId <= 0 || !m_man) return false;
  try {
    MThemeExPtr theme = m_man->GetCurrentTheme();
    if (!theme.get() || theme->GetThemeID() != themeId) return false;
    MCategoryExPtr category = m_man->GetCategories(ctyGeneric)->Read(categoryId);
    if (!category.get()) return false;
    std::vector<long> assigned;
    for (long id : articles) {
      MArticleEx article;
      if (!m_man->GetArticles(-1)->Read(id, article)) continue;
      article.GetCategories(ctyGeneric)->Add(*category);
      assigned.push_back(id);
    }
    SendRefreshHint(MRefreshHint::Changed, assigned, entArticle, m_hWnd);
    return !assigned.empty();
  } catch (const mySTL::Error&) {
    // A drop that cannot be assigned leaves the articles as they were.
    return false;
  }
}
