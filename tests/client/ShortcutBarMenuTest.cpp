// The menu of an article's button on the shortcut bar: the article's context menu for
// that one article, with its sharing items, each of which runs or is greyed.
#include "tests/client/ClientViewsFixture.h"

#include "client/ShortcutBar.h"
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

}  // namespace
}  // namespace kel::test
