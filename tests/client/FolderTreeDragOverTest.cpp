// Dragging articles over the folder tree: the row under the pointer is highlighted, a
// closed folder held under it opens after a moment, the tree scrolls at its bottom
// edge, and leaving takes the highlight away.
#include "tests/client/ClientViewsFixture.h"

#include <chrono>
#include <thread>

#include "client/FolderTreeView.h"
#include "kelmirshare/controls/transfer/KelmirDataObject.h"
#include "kelmirshare/controls/transfer/VyxClipboard.h"
#include "platform/ole/OleTransfer.h"
#include "platform/win/controls/CommCtrl.h"

namespace kel::test {
namespace {

class FolderTreeDragOverTest : public ClientViewsFixture {
 protected:
  CFolderTreeView& Tree() { return Frame().GetMainView().GetFolderTree(); }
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
    Tree().GetItemRect(item, &rc, TRUE);
    POINT pt{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    ::ClientToScreen(Tree().m_hWnd, &pt);
    return POINTL{pt.x, pt.y};
  }
  bool Expanded(long folder) {
    HTREEITEM item = Tree().SearchItemByData(folder, false);
    return item && (Tree().GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED);
  }
  bool Highlighted(long folder) {
    HTREEITEM item = Tree().GetDropHilightItem();
    return item && static_cast<long>(Tree().GetData(item)) == folder;
  }
  // Pumps until done or the time is over.
  bool PumpFor(const std::function<bool()>& done, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      Pump();
      if (done && done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done && done();
  }
};

TEST_F(FolderTreeDragOverTest, TheRowUnderTheDragIsHighlightedAClosedFolderOpensAndLeavingClearsIt) {
  const Articles a = OpenFixtureTheme();
  const long inner = MakeFolder(u"Inner", a.folder);
  SendRefreshHint(MRefreshHint::Created, {inner}, QelDataMan::entArticle, nullptr);
  Pump();
  ASSERT_TRUE(Tree().SearchItemByData(a.folder, false));
  ASSERT_FALSE(Expanded(a.folder));

  _com_ptr_t<CKelmirDataObject> data(new CKelmirDataObject(), false);
  data->SetVyxMan(*man);
  data->SetData({a.note}, gKelmirArtsClipFrmt, a.folder);
  _com_ptr_t<IDropTarget> target = kel::ole::DropTargetAt(Tree().m_hWnd);
  ASSERT_TRUE(target);

  DWORD effect = DROPEFFECT_MOVE | DROPEFFECT_COPY;
  const POINTL over = RowPoint(a.folder);
  ASSERT_EQ(target->DragEnter(data.GetInterfacePtr(), MK_LBUTTON, over, &effect), S_OK);
  effect = DROPEFFECT_MOVE | DROPEFFECT_COPY;
  target->DragOver(MK_LBUTTON, over, &effect);
  EXPECT_TRUE(Highlighted(a.folder));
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
  for (int i = 1; i < rows; ++i)
    if (HTREEITEM below = tree.GetNextItem(last, TVGN_NEXTVISIBLE)) last = below;
  ASSERT_NE(tree.GetNextItem(last, TVGN_NEXTVISIBLE), nullptr) << "the folders do not fit the page";

  _com_ptr_t<CKelmirDataObject> data(new CKelmirDataObject(), false);
  data->SetVyxMan(*man);
  data->SetData({folders.front()}, gKelmirArtsClipFrmt, 0);
  _com_ptr_t<IDropTarget> target = kel::ole::DropTargetAt(tree.m_hWnd);
  ASSERT_TRUE(target);
  const POINTL bottom = RowPoint(static_cast<long>(tree.GetData(last)));
  DWORD effect = DROPEFFECT_MOVE;
  ASSERT_EQ(target->DragEnter(data.GetInterfacePtr(), MK_LBUTTON, bottom, &effect), S_OK);
  EXPECT_TRUE(PumpFor([&] { return tree.GetNextItem(nullptr, TVGN_FIRSTVISIBLE) != first; }, 2000))
      << "the rows below come into sight";
  target->DragLeave();
}

}  // namespace
}  // namespace kel::test
