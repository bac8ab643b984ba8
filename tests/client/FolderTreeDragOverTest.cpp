// Dragging articles over the folder tree: the row under the pointer is highlighted, a
// closed folder held under it opens after a moment, the tree scrolls at its bottom
// edge, and leaving takes the highlight away.
#include "tests/client/ClientViewsFixture.h"

#include <chrono>
#include <thread>

#include "client/FolderTreeView.h"
#include "client/ShortcutBar.h"
#include "kelmirshare/controls/transfer/KelmirDataObject.h"
#include "kelmirshare/services/SharedStaff.h"
#include "kelmirshare/controls/transfer/VyxClipboard.h"
#include "platform/ole/OleTransfer.h"
#include "platform/win/controls/CommCtrl.h"

namespace kel::test {
namespace {

// Drives drags over the folder tree in two ways. The first two tests fetch the tree's drop target
// and call it directly, so they can hold the pointer still and watch what time alone brings about.
// The last two go through DragRow, which starts a drag from the tree itself and lets queued steps
// finish it. Folders are made in the data manager first, then announced with a refresh hint and
// pumped, because the helpers find a row by its folder's ID and need it to exist.
class FolderTreeDragOverTest : public ClientViewsFixture {
 protected:
  CFolderTreeView& Tree() { return Frame().GetMainView().GetFolderTree(); }
  // Stores the folder, then links it under the parent, or into the top-level list when parent is
  // 0. The tree is not told; the caller sends the refresh hint.
  long MakeFolder(const CString& title, long parent) {
    QelDataMan::MArticleEx folder(man.get());
    man->GetArticles(QelDataMan::queryFolders)->New(folder);
    folder.SetTitleUser(title);
    folder.Update();
    if (parent) {
      QelDataMan::MArticleEx p(man.get(), parent);
      QelDataMan::CFolder(&p).GetChildren()->Add(folder);
    } else {
      man->GetArticles(QelDataMan::queryFolders)->Add(folder);
    }
    return folder.GetID();
  }
  // The screen point in the middle of the folder's row.
  POINTL RowPoint(long folder) {
    HTREEITEM item = Tree().SearchItemByData(folder, false);
    EXPECT_NE(item, nullptr) << folder;
    RECT rc{};
    // TRUE asks for the label's rectangle, not the whole line, so the middle lies on the text:
    // left 40 and right 100 give x 70. A row hidden in a closed parent has no rectangle, so the
    // folder must be showing.
    Tree().GetItemRect(item, &rc, TRUE);
    POINT pt{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    ::ClientToScreen(Tree().m_hWnd, &pt);
    return POINTL{pt.x, pt.y};
  }
  bool Expanded(long folder) {
    HTREEITEM item = Tree().SearchItemByData(folder, false);
    // A missing row also counts as not expanded, so a test that needs a closed folder has to check
    // first that the row exists.
    return item && (Tree().GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED);
  }
  bool Highlighted(long folder) {
    HTREEITEM item = Tree().GetDropHilightItem();
    return item && static_cast<long>(Tree().GetData(item)) == folder;
  }
  // Drags the tree's row to the point of the window, as the user would.
  void DragRow(HTREEITEM node, HWND onto, POINTL at) {
    // Queued before the notification, since the drag runs while that is being handled. The first
    // step holds the left button over the point; the second has it released at the same point,
    // which is the drop.
    kel::ole::DragDropService::QueueSteps({kel::ole::DragStep{onto, at, MK_LBUTTON}, kel::ole::DragStep{onto, at, 0}});
    NMTREEVIEWW nm{};
    nm.hdr.hwndFrom = Tree().m_hWnd;
    // Sent below with OCM__BASE added, the form in which a parent reflects a notification back to
    // the control.
    nm.hdr.code = TVN_BEGINDRAGW;
    nm.itemNew.hItem = node;
    ::SendMessageW(Tree().m_hWnd, OCM__BASE + WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&nm));
    Pump();
  }
  // Pumps until done or the time is over.
  bool PumpFor(const std::function<bool()>& done, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      Pump();
      if (done && done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Asks once more after the deadline, so a condition met during the last sleep still counts.
    // Without a condition the function just pumps for the whole time and returns false.
    return done && done();
  }
};

TEST_F(FolderTreeDragOverTest, TheRowUnderTheDragIsHighlightedAClosedFolderOpensAndLeavingClearsIt) {
  const Articles a = OpenFixtureTheme();
  // Gives the target folder a child, so that there is something to open.
  const long inner = MakeFolder(u"Inner", a.folder);
  SendRefreshHint(MRefreshHint::Created, {inner}, QelDataMan::entArticle, nullptr);
  Pump();
  ASSERT_TRUE(Tree().SearchItemByData(a.folder, false));
  ASSERT_FALSE(Expanded(a.folder));

  // The false makes the pointer take over the reference that new created instead of adding
  // another.
  _com_ptr_t<CKelmirDataObject> data(new CKelmirDataObject(), false);
  data->SetVyxMan(*man);
  data->SetData({a.note}, gKelmirArtsClipFrmt, a.folder);
  _com_ptr_t<IDropTarget> target = kel::ole::DropTargetAt(Tree().m_hWnd);
  ASSERT_TRUE(target);

  DWORD effect = DROPEFFECT_MOVE | DROPEFFECT_COPY;
  const POINTL over = RowPoint(a.folder);
  ASSERT_EQ(target->DragEnter(data.GetInterfacePtr(), MK_LBUTTON, over, &effect), S_OK);
  // The effect is both input and output: DragEnter has overwritten it with its answer, so the
  // allowed effects are set again.
  effect = DROPEFFECT_MOVE | DROPEFFECT_COPY;
  target->DragOver(MK_LBUTTON, over, &effect);
  EXPECT_TRUE(Highlighted(a.folder));
  // No further DragOver is sent from here on, so the folder has to open through time passing. It
  // must stay closed for the full 500 ms, then has up to 3000 ms more.
  EXPECT_FALSE(PumpFor([&] { return Expanded(a.folder); }, 500)) << "not yet: the drag has to rest there";
  EXPECT_TRUE(PumpFor([&] { return Expanded(a.folder); }, 3000)) << "held over it, the folder opens";
  EXPECT_TRUE(Tree().SearchItemByData(inner, false)) << "its subfolder is there to drop onto";

  target->DragLeave();
  EXPECT_EQ(Tree().GetDropHilightItem(), nullptr);
}

TEST_F(FolderTreeDragOverTest, ADragAtTheBottomRowScrollsTheTree) {
  OpenFixtureTheme();
  std::vector<long> folders;
  for (int i = 0; i < 60; ++i) {
    CString title;
    title.Format(u"Folder %02d", i);
    folders.push_back(MakeFolder(title, 0));
  }
  SendRefreshHint(MRefreshHint::Created, folders, QelDataMan::entArticle, nullptr);
  Pump();
  CFolderTreeView& tree = Tree();
  HTREEITEM first = tree.GetNextItem(nullptr, TVGN_FIRSTVISIBLE);
  ASSERT_NE(first, nullptr);
  // The last whole row of the page.
  HTREEITEM last = first;
  const int rows = static_cast<int>(tree.SendMessage(TVM_GETVISIBLECOUNT, 0, 0));
  // Starts at 1 because the first visible row is already counted: 20 visible rows take 19 steps
  // down.
  for (int i = 1; i < rows; ++i)
    if (HTREEITEM below = tree.GetNextItem(last, TVGN_NEXTVISIBLE)) last = below;
  // With no row below the last one there would be nothing to scroll to, and the wait further down
  // would prove nothing.
  ASSERT_NE(tree.GetNextItem(last, TVGN_NEXTVISIBLE), nullptr) << "the folders do not fit the page";

  _com_ptr_t<CKelmirDataObject> data(new CKelmirDataObject(), false);
  data->SetVyxMan(*man);
  data->SetData({folders.front()}, gKelmirArtsClipFrmt, 0);
  _com_ptr_t<IDropTarget> target = kel::ole::DropTargetAt(tree.m_hWnd);
  ASSERT_TRUE(target);
  const POINTL bottom = RowPoint(static_cast<long>(tree.GetData(last)));
  DWORD effect = DROPEFFECT_MOVE;
  ASSERT_EQ(target->DragEnter(data.GetInterfacePtr(), MK_LBUTTON, bottom, &effect), S_OK);
  // DragEnter alone has to set off the scrolling; a new first visible row shows that it happened.
  EXPECT_TRUE(PumpFor([&] { return tree.GetNextItem(nullptr, TVGN_FIRSTVISIBLE) != first; }, 2000))
      << "the rows below come into sight";
  target->DragLeave();
}

// Folders and views are dragged out of the tree: a folder dropped onto another moves
// under it; a view dropped onto the shortcut bar becomes its button.
TEST_F(FolderTreeDragOverTest, AFolderDraggedOntoAnotherMovesUnderItAndAViewBecomesAShortcut) {
  const Articles a = OpenFixtureTheme();
  // Starts at the top level, so a parent found after the drop can only come from the move.
  const long moved = MakeFolder(u"Moved", 0);
  SendRefreshHint(MRefreshHint::Created, {moved}, QelDataMan::entArticle, nullptr);
  Pump();
  CFolderTreeView& tree = Tree();
  HTREEITEM node = tree.SearchItemByData(moved, false);
  ASSERT_TRUE(node);
  DragRow(node, tree.m_hWnd, RowPoint(a.folder));
  tree.MTreeWndBase::Refresh();
  // Looked up afresh by ID, as the handle taken before the drop need not outlive the refresh.
  HTREEITEM after = tree.SearchItemByData(moved, true);
  ASSERT_TRUE(after);
  HTREEITEM parent = tree.GetParentItem(after);
  EXPECT_TRUE(parent && static_cast<long>(tree.GetData(parent)) == a.folder)
      << "the folder moved under the one it was dropped on";

  // A view of the special views' group onto the shortcut bar.
  HTREEITEM group = tree.SearchItemByData(CFolderTreeView::kSpecialViews, false);
  ASSERT_TRUE(group);
  tree.Expand(group, TVE_EXPAND);
  HTREEITEM view = tree.GetChildItem(group);
  ASSERT_TRUE(view);
  // A view's row carries its command negated: data of -33207 gives command 33207.
  const long command = -static_cast<long>(tree.GetData(view));
  CShortcutBar& bar = Frame().GetShortcutBar();
  ::SendMessageW(Frame().GetReBar(), RB_SHOWBAND, 3, TRUE);
  Pump();
  const int count = static_cast<int>(::SendMessageW(bar.GetToolBar(), TB_BUTTONCOUNT, 0, 0));
  RECT last{};
  ::SendMessageW(bar.GetToolBar(), TB_GETITEMRECT, static_cast<WPARAM>(count - 1), reinterpret_cast<LPARAM>(&last));
  // Aims at the free space 20 pixels past the last button, level with its middle: a right edge of
  // 100 with top 2 and bottom 24 gives (120, 13).
  POINT end{last.right + 20, (last.top + last.bottom) / 2};
  ::ClientToScreen(bar.GetToolBar(), &end);
  DragRow(view, bar.GetToolBar(), POINTL{end.x, end.y});
  using Buttons = std::vector<std::pair<int, long>>;
  // Compares the whole list, so a second button would fail as surely as a missing one.
  EXPECT_EQ(bar.GetButtons(), (Buttons{{CShortcutBar::kindView, command}}));
}

// A view dropped onto a folder becomes a saved view in it: a folder that lists what
// the view lists, named after the view.
TEST_F(FolderTreeDragOverTest, AViewDroppedOntoAFolderBecomesASavedViewInIt) {
  const Articles a = OpenFixtureTheme();
  CFolderTreeView& tree = Tree();
  tree.MTreeWndBase::Refresh();
  HTREEITEM group = tree.SearchItemByData(CFolderTreeView::kItemTypeViews, false);
  ASSERT_TRUE(group);
  tree.Expand(group, TVE_EXPAND);
  HTREEITEM view = tree.GetChildItem(group);
  ASSERT_TRUE(view);
  CString caption;
  tree.GetItemText(view, caption);
  // Takes the views' rows out of sight again before RowPoint measures the folder's row. A plain
  // collapse keeps the child items, so the view's handle remains valid for the drag.
  tree.Expand(group, TVE_COLLAPSE);
  Pump();

  DragRow(view, tree.m_hWnd, RowPoint(a.folder));

  // Reads the result from the data manager, so the check does not depend on what the tree
  // displays.
  QelDataMan::MArticleEx parent(man.get(), a.folder);
  QelDataMan::MArticleEnumPtr children = QelDataMan::CFolder(&parent).GetChildren()->GetEnumerator();
  std::vector<CString> saved;
  while (children->MoveNext()) {
    QelDataMan::MArticleEx& child = *children->GetCurrent();
    EXPECT_TRUE(KelmirSharedStaff::Folder_IsQueryFolder(QelDataMan::CFolder(&child))) << child.GetTitleUser().ToUtf8();
    saved.push_back(child.GetTitleUser());
  }
  // Exactly one child with the view's caption is expected; none, a duplicate or another name
  // fails.
  EXPECT_EQ(saved, std::vector<CString>{caption});
  EXPECT_TRUE(tree.SearchItemByData(a.folder, false)) << "the tree still shows the folder";
}

}  // namespace
}  // namespace kel::test
