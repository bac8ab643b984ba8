/*
 * Fills the folder tree with fixed rows beside the folders and turns a selection into a message
 * posted to the main frame. The data of a row decides everything: a positive value is a folder id,
 * the named constants mark the fixed rows, and other negative values are view commands with the
 * sign turned. A selection change reaches OnNotify and goes to Apply, at once or, for the
 * keyboard, through a timer. Code that refills the tree or selects quietly sets m_ignoreSel
 * meanwhile, so that the frame does not navigate.
 */
#include "client/FolderTreeView.h"

#include "client/ArticleCmd.h"
#include "client/ClientProgram.h"
#include "client/PasteArticlesCmd.h"
#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/find/SpecialViews.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/StringRes.h"

using namespace QelDataMan;

CFolderTreeView::CFolderTreeView(MManagerEx* man) : MTreeWndBase(man, true) {}

void CFolderTreeView::RefreshFillTreeInsertSpecial() {
  // Each TVI_FIRST insertion lands above the one before, so the calls run bottom up: the rows end
  // as item type views, special views, band. The top page is then appended with TVI_LAST, which
  // puts it before the folders only while no folder has been inserted yet.
  m_ignoreSel = true;
  const CStringResArray groups(2088);
  InsertSpecial(kBand, CString(), -1, TVI_ROOT, -1, TVI_FIRST);
  InsertSpecial(kSpecialViews, groups[1], 12, TVI_ROOT, 12, TVI_FIRST);
  InsertSpecial(kItemTypeViews, groups[0], 12, TVI_ROOT, 12, TVI_FIRST);
  // The band and the top page have no children.
  for (long data : {static_cast<long>(kBand)}) {
    if (HTREEITEM item = SearchItemByData(data, false)) {
      TVITEMW tv{};
      tv.mask = TVIF_CHILDREN;
      tv.hItem = item;
      tv.cChildren = 0;
      SetItem(&tv);
    }
  }
  // The top page follows the band, before the folders.
  InsertSpecial(kTopPage, CString(CStringResource(2065)), 27, TVI_ROOT, 27, TVI_LAST);
  m_ignoreSel = false;
}

// Adds the view rows of a group the first time it is expanded; a group that already has children
// is left alone, so opening it again makes no duplicates.
void CFolderTreeView::FillGroup(HTREEITEM node, long group) {
  if (GetChildItem(node)) return;
  const bool special = group == kSpecialViews;
  const long count = special ? SpecialViewsData::GetSpecialViewsCount() : SpecialViewsData::GetItemTypeViewsCount();
  for (long i = 0; i < count; ++i) {
    if (!special && SpecialViewsData::GetItemTypeViewsIDs(i) == queryBusinessCases) continue;
    const long command = special ? SpecialViewsData::GetSpecialViewsCommand(i) : SpecialViewsData::GetItemTypeViewsCommand(i);
    const CString caption = special ? SpecialViewsData::GetSpecialViewsCaption(i) : SpecialViewsData::GetItemTypeViewsCaption(i);
    const long image = special ? SpecialViewsData::GetSpecialViewsIco(i) : SpecialViewsData::GetItemTypeViewsIco(i);
    // The command is stored negated to keep it apart from folder ids: command 33010 becomes data
    // -33010, and Apply negates it again before posting it.
    HTREEITEM item = InsertSpecial(-command, caption, image, node, image, TVI_LAST);
    TVITEMW tv{};
    tv.mask = TVIF_CHILDREN;
    tv.hItem = item;
    tv.cChildren = 0;
    SetItem(&tv);
  }
}

// Groups are filled here on demand, other rows with negative data have nothing to expand, and
// folders load their children through the base class.
bool CFolderTreeView::ExpandNode(HTREEITEM node, long data, long kinds) {
  if (data == kSpecialViews || data == kItemTypeViews) {
    FillGroup(node, data);
    return true;
  }
  if (data < 0) return false;
  return MTreeWndBase::ExpandNode(node, data, kinds);
}

// Deleting rows can move the selection, and the notifications must not open anything. The earlier
// flag value is put back instead of false, because the caller may already be ignoring selections.
void CFolderTreeView::DeleteAllItems() {
  const bool was = m_ignoreSel;
  m_ignoreSel = true;
  MTreeWndBase::DeleteAllItems();
  m_ignoreSel = was;
}

long CFolderTreeView::GetSelectedFolder() const {
  HTREEITEM item = GetSelectedItem();
  const long data = item ? GetData(item) : 0;
  return data > 0 ? data : 0;
}

// The tree control sends its selection notifications before SelectItem returns, so the flag is
// needed just around the call.
void CFolderTreeView::SelectQuiet(HTREEITEM item) {
  m_ignoreSel = true;
  SelectItem(item);
  m_ignoreSel = false;
}

// Unlike SelectQuiet, this lets the notification through: when the selection really changes,
// OnNotify calls Apply and the frame opens the folder. False means the folder has no row.
bool CFolderTreeView::SelectFolder(long folderId) {
  HTREEITEM item = SearchItemByData(folderId, true);
  if (!item) return false;
  SelectItem(item);
  EnsureVisible(item);
  return true;
}

// Creates the folder under the selected one, or without a parent when nothing is selected or the
// row's data is 0 or -1. Returns the new id, or 0 when the row takes no folders, the creation did
// not return 1, or an error was shown.
long CFolderTreeView::NewFolder(const CString& title) {
  const long data = GetSelectedItem() ? GetData(GetSelectedItem()) : 0;
  if (data < -1) return 0;  // views and groups take no folders
  try {
    std::unique_ptr<CArticleCmd> cmd = CArticleCmd::CreateNew(&GetManager(), queryFolders);
    cmd->Article().SetTitleUser(title);
    NewItem::CNewItemInit init;
    if (data > 0) init = NewItem::CNewItemInit(std::vector<long>{data});
    if (cmd->NewItem(init) != 1) return 0;
    return cmd->Article().GetID();
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
    return 0;
  }
}

LRESULT CFolderTreeView::OnNewFolder(WORD, WORD, HWND, BOOL&) {
  CString title = CStringResource(32796);
  // Command strings hold a prompt and a short name parted by a line feed: "Makes a folder\nNew
  // folder" gives "New folder". Without a line feed the whole string is the title.
  const int lf = title.Find(u'\n');
  if (lf >= 0) title = title.Mid(lf + 1);
  if (title.IsEmpty()) title = u"New Folder";
  const long id = NewFolder(title);
  if (id > 0)
    if (HTREEITEM item = SearchItemByData(id, true)) EditLabel(item);
  return 0;
}

BOOL CFolderTreeView::PreTranslateMessage(MSG* msg) {
  // Ctrl+N is taken only when the key goes to the tree or a child of it, such as the label editor;
  // elsewhere the key keeps its other meaning.
  if (msg->message == WM_KEYDOWN && msg->wParam == 'N' && KeyState::IsCntrOnly() &&
      (msg->hwnd == m_hWnd || ::IsChild(m_hWnd, msg->hwnd))) {
    BOOL handled = TRUE;
    OnNewFolder(0, ID_NEW_FOLDER, nullptr, handled);
    return TRUE;
  }
  return MTreeWndBase::PreTranslateMessage(msg);
}

// Opens what the row stands for. The messages are posted, not sent, so the tree finishes its own
// notification before the frame reacts. The fixed rows must be tested before the general negative
// case, which would post their data as a command.
void CFolderTreeView::Apply(HTREEITEM item) {
  if (!item) return;
  HWND frame = Kelmir::GetMainFrameWnd();
  if (!frame) return;
  const long data = GetData(item);
  if (data == kTopPage) {
    ::PostMessageW(frame, WM_COMMAND, 33000, 0);
  } else if (data == kSpecialViews || data == kItemTypeViews || data == kBand) {
    return;
  } else if (data < 0) {
    ::PostMessageW(frame, WM_COMMAND, static_cast<WPARAM>(-data), 0);
    // The groups fold up 2.5 seconds after a view was opened; opening another view meanwhile
    // restarts the wait.
    SetTimer(kGroupTimer, 2500);
  } else {
    ::PostMessageW(frame, 2345, static_cast<WPARAM>(data), 0);
  }
}

LRESULT CFolderTreeView::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  // The drag timers share this handler and are offered first. Windows timers repeat, so each one
  // below is killed before it acts.
  if (OnDragTimer(wParam)) return 0;
  if (wParam == kKeyTimer) {
    KillTimer(kKeyTimer);
    // Takes the row selected now, not the one that started the timer.
    Apply(GetSelectedItem());
    return 0;
  }
  if (wParam == kGroupTimer) {
    KillTimer(kGroupTimer);
    for (long group : {static_cast<long>(kSpecialViews), static_cast<long>(kItemTypeViews)})
      if (HTREEITEM item = SearchItemByData(group, false)) Expand(item, TVE_COLLAPSE);
    return 0;
  }
  handled = FALSE;
  return 0;
}

LRESULT CFolderTreeView::OnNotify(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  if (hdr && hdr->hwndFrom == m_hWnd) {
    if (hdr->code == TVN_SELCHANGINGW) {
      auto* tv = reinterpret_cast<NMTREEVIEWW*>(lParam);
      const long data = static_cast<long>(tv->itemNew.lParam);
      if (data == kSpecialViews || data == kItemTypeViews) {
        // A group is never selected: a click opens or closes it, and closes the other.
        const long other = data == kSpecialViews ? kItemTypeViews : kSpecialViews;
        if (HTREEITEM o = SearchItemByData(other, false)) Expand(o, TVE_COLLAPSE);
        Expand(tv->itemNew.hItem, TVE_TOGGLE);
        // TRUE in answer to TVN_SELCHANGING forbids the change, so the earlier selection stays.
        return TRUE;
      }
      if (data == kBand) return TRUE;
    } else if (hdr->code == TVN_SELCHANGEDW) {
      auto* tv = reinterpret_cast<NMTREEVIEWW*>(lParam);
      if (m_ignoreSel || !tv->itemNew.hItem || tv->itemNew.hItem == tv->itemOld.hItem) return 0;
      if (tv->action == TVC_BYKEYBOARD) {
        // Each key press restarts the second: moving down five rows quickly opens just the last,
        // not the four passed on the way.
        SetTimer(kKeyTimer, 1000);
        return 0;
      }
      Apply(tv->itemNew.hItem);
      return 0;
    }
  }
  handled = FALSE;  // on to the base tree's handling
  return 0;
}

// Refills the tree, without a hint always, with one only for article changes that concern folders
// or name no article type (0). Hints sent by this tree itself are skipped.
void CFolderTreeView::Refresh(MRefreshHint* hint) {
  if (hint) {
    if (hint->sourceWnd == m_hWnd || hint->action == MRefreshHint::PageChanged) return;
    if (hint->articleType != 0 && hint->articleType != artFolder) return;
    if (hint->entityType != entArticle) return;
  }
  // Refilling replaces the rows, so the selection is remembered by its data, not by its handle,
  // and restored quietly to keep the frame where it is.
  const long selected = GetSelectedItem() ? GetData(GetSelectedItem()) : 0;
  SetRedraw(FALSE);
  MTreeWndBase::Refresh();
  SetRedraw(TRUE);
  if (HTREEITEM item = selected ? SearchItemByData(selected, true) : nullptr) {
    SelectQuiet(item);
    EnsureVisible(item);
  }
}

void CFolderTreeView::AcceptDrops() {
  // The drop target is built once and kept; later calls just register the window again. Its
  // callbacks hold a pointer to this tree, so it must not outlive the tree.
  if (!m_drop) {
    m_drop = std::make_unique<CArticleDropTarget>(m_man, [this](POINTL pt) { return DropTargetAt(pt); });
    m_drop->SetHover([this](const POINTL* pt) { DragHover(pt); });
    // A folder dragged within the tree moves (or is copied) under the folder it is
    // dropped on, as the tree itself does it.
    m_drop->SetOwnDrop([this](POINTL& pt) {
      if (!IsDragging()) return false;
      MTreeWndBase::OnDrop(pt);
      return true;
    });
    m_drop->SetViewDrop([this](long target, const std::vector<long>& views) { return DropViews(target, views); });
    // Theme Map is the start page: what is dropped there is filed into its folder.
    m_drop->SetTopLevelIsStartPage();
  }
  m_drop->Register(m_hWnd);
}

// Gives the folder id under the pointer, or kTopLevel on the top page, which DropViews resolves to
// the top article of the default theme. Empty space, groups, views and the band give 0, no target.
long CFolderTreeView::DropTargetAt(POINTL screen) const {
  // The tree's hit test takes the screen point itself.
  HTREEITEM node = HitTest(POINT{screen.x, screen.y});
  if (!node) return 0;
  const long data = static_cast<long>(GetData(node));
  if (data == kTopPage) return CPasteArticlesCmd::kTopLevel;
  return data > 0 ? data : 0;
}
