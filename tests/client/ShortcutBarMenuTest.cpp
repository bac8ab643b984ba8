// The menu of an article's button on the shortcut bar: the article's context menu for
// that one article, with its sharing items, each of which runs or is greyed.
#include "tests/client/ClientViewsFixture.h"

#include "client/FolderTreeView.h"
#include "client/ShortcutBar.h"
#include "platform/ole/OleTransfer.h"
#include "platform/win/controls/CommCtrl.h"
#include "tests/support/RecordingMenuService.h"

namespace kel::test {
namespace {

class ShortcutBarMenuTest : public ClientViewsFixture {
 protected:
  // The menu of the bar's first own button, answered with the command (0: none).
  const kel::ui::PopupMenuRequest& ButtonMenu(RecordingMenuService& menus, UINT answer) {
    CShortcutBar& bar = Frame().GetShortcutBar();
    RECT rc{};
    ::SendMessageW(bar.GetToolBar(), TB_GETITEMRECT, CShortcutBar::kFixedButtons, reinterpret_cast<LPARAM>(&rc));
    POINT at{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    ::ClientToScreen(bar.GetToolBar(), &at);
    menus.shown.clear();
    menus.Answer(answer);
    ::SendMessageW(Frame().m_hWnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(bar.GetToolBar()), MAKELPARAM(at.x, at.y));
    Pump();
    EXPECT_EQ(menus.shown.size(), 1u);
    static const kel::ui::PopupMenuRequest none{};
    return menus.shown.empty() ? none : menus.shown.back();
  }
  long ShareState(long id) {
    QelDataMan::MArticleEx article(man.get());
    man->GetArticles(QelDataMan::queryAll)->Read(id, article);
    return article.GetSharedState();
  }
};

TEST_F(ShortcutBarMenuTest, AnArticleButtonOffersItsSharingAndTakesItOffHoldOnlyWhileOnHold) {
  const Articles a = OpenFixtureTheme();
  CShortcutBar& bar = Frame().GetShortcutBar();
  ASSERT_GE(bar.AddArticleButton(a.document, -1), 0);
  RecordingMenuService menus;

  // Not on hold: the item that takes it off hold is greyed. This theme lives on this
  // computer only: sharing with others is greyed too, for that reason.
  struct Item {
    UINT id;
    bool greyed;
    const char* why;
  };
  const Item notOnHold[] = {
      {CShortcutBar::kOffHold, true, "the document is not on hold"},
      {CShortcutBar::kShareTheme, true, "a theme of this computer only shares with nobody"},
      {CShortcutBar::kShareEveryone, true, "a theme of this computer only shares with nobody"},
      {CShortcutBar::kShareDialog, true, "a theme of this computer only shares with nobody"},
      {32804, false, "properties"},
      {CShortcutBar::kRemove, false, "the button goes"},
  };
  {
    const kel::ui::PopupMenuRequest& menu = ButtonMenu(menus, 0);
    for (const Item& item : notOnHold) {
      SCOPED_TRACE(item.why);
      const kel::ui::MenuItemSnapshot* found = FindItem(menu.items, item.id);
      ASSERT_NE(found, nullptr) << item.id;
      EXPECT_EQ(found->grayed, item.greyed) << item.id;
    }
  }

  // On hold: offered, and chosen it takes the document off hold.
  CString sql;
  sql.Format(u"UPDATE Article SET ArtShareState=%d WHERE ArtID=%d", static_cast<int>(QelDataMan::shrOnHold),
             static_cast<int>(a.document));
  Sql(sql);
  ASSERT_EQ(ShareState(a.document), QelDataMan::shrOnHold);
  const kel::ui::PopupMenuRequest& held = ButtonMenu(menus, CShortcutBar::kOffHold);
  const kel::ui::MenuItemSnapshot* offHold = FindItem(held.items, CShortcutBar::kOffHold);
  ASSERT_NE(offHold, nullptr);
  EXPECT_FALSE(offHold->grayed);
  EXPECT_NE(ShareState(a.document), QelDataMan::shrOnHold);
}

// A button dragged off the bar takes its article wherever it is dropped: onto a folder
// of the tree, it is filed there; the button stays on the bar.
TEST_F(ShortcutBarMenuTest, AnArticleButtonDraggedOntoAFolderFilesItsArticleThere) {
  const Articles a = OpenFixtureTheme();
  CShortcutBar& bar = Frame().GetShortcutBar();
  ASSERT_GE(bar.AddArticleButton(a.task, -1), 0);
  CFolderTreeView& tree = Frame().GetMainView().GetFolderTree();
  tree.MTreeWndBase::Refresh();
  HTREEITEM plans = tree.SearchItemByData(a.folder, true);
  ASSERT_TRUE(plans);
  RECT row{};
  tree.GetItemRect(plans, &row, TRUE);
  POINT onto{(row.left + row.right) / 2, (row.top + row.bottom) / 2};
  ::ClientToScreen(tree.m_hWnd, &onto);
  kel::ole::DragDropService::QueueSteps({kel::ole::DragStep{tree.m_hWnd, {onto.x, onto.y}, MK_LBUTTON},
                                         kel::ole::DragStep{tree.m_hWnd, {onto.x, onto.y}, 0}});

  RECT button{};
  ::SendMessageW(bar.GetToolBar(), TB_GETITEMRECT, CShortcutBar::kFixedButtons, reinterpret_cast<LPARAM>(&button));
  const int x = (button.left + button.right) / 2, y = (button.top + button.bottom) / 2;
  ::SendMessageW(bar.GetToolBar(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  ::SendMessageW(bar.GetToolBar(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, button.bottom + 40));
  Pump();

  bool filed = false;
  QelDataMan::MArticleEx folder(man.get(), a.folder);
  QelDataMan::MArticleEnumPtr articles = QelDataMan::CFolder(&folder).GetArticles(QelDataMan::queryAll)->GetEnumerator();
  while (articles->MoveNext()) filed = filed || articles->GetCurrent()->GetID() == a.task;
  EXPECT_TRUE(filed) << "the task is filed where its button was dropped";
  using Buttons = std::vector<std::pair<int, long>>;
  EXPECT_EQ(bar.GetButtons(), (Buttons{{CShortcutBar::kindArticle, a.task}}));
  EXPECT_NE(::GetCapture(), bar.GetToolBar()) << "the button is up again";
}

}  // namespace
}  // namespace kel::test
