// The mind map in the offscreen client frame with the article commands every view
// offers: its context menu lists them for the selection, and each does its work (a
// comment about the selection, the article's own window, the discussion, the sharing
// commands and role items, a new item in the folder).
#include <gtest/gtest.h>

#include "client/ShareCmd.h"
#include "client/mindmap/MindMapWnd.h"
#include "kelmirshare/dialogs/NewItemDlg.h"
#include "tests/client/ClientViewsFixture.h"
#include "tests/support/RecordingMenuService.h"
#include "tests/ui/ModalSteps.h"

namespace {

using namespace QelDataMan;

class MindMapCommandsTest : public kel::test::ClientViewsFixture {
 protected:
  CMindMapWnd* ShowMap() {
    if (!Frame().GetMainView().OpenPage(MPageParms(33001))) return nullptr;
    Pump();
    return dynamic_cast<CMindMapWnd*>(Frame().GetMainView().GetCurrentViewPage());
  }
  // The item of the article in the folder's node, selected alone.
  bool SelectItem(CMindMapWnd& map, long folder, long article) {
    CMindMapNode* node = map.FindNode(folder);
    EXPECT_NE(node, nullptr) << "the folder's node";
    if (!node) return false;
    map.ReloadNodeItems(node);
    const CMindMapItem* item = node->FindItem(article);
    EXPECT_NE(item, nullptr) << "the article's item among " << node->Items().size();
    if (!item) return false;
    map.SelectOnly(node, static_cast<long>(item->position));
    return true;
  }
  std::vector<kel::ui::MenuItemSnapshot> MenuItems(CMindMapWnd& map) {
    kel::test::RecordingMenuService menus;
    SendMessageW(map.m_hWnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(map.m_hWnd), MAKELPARAM(30, 30));
    Pump();
    return menus.shown.empty() ? std::vector<kel::ui::MenuItemSnapshot>() : menus.shown[0].items;
  }
  CFloatWndBase* WindowOf(long article, long kind) { return Frame().GetFloatWnds().FindWnd(article, kind); }
};

TEST_F(MindMapCommandsTest, TheMenuOffersTheArticleCommandsForTheSelection) {
  const Articles a = OpenFixtureTheme();
  CMindMapWnd* map = ShowMap();
  ASSERT_NE(map, nullptr);
  struct Case {
    const char* what;
    bool item;  // the note's item, else the folder's title
    std::vector<UINT> enabled, greyed;
  } cases[] = {
      {"an article's item", true, {32810, 34033, 34014, 32804}, {34287}},
      {"a folder's title", false, {32810, 34033, 34287, 57600}, {34014}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.item) {
      ASSERT_TRUE(SelectItem(*map, a.folder, a.note));
    } else {
      map->SelectOnly(map->FindNode(a.folder), kMindMapPartTitle);
    }
    const std::vector<kel::ui::MenuItemSnapshot> items = MenuItems(*map);
    ASSERT_FALSE(items.empty());
    for (UINT id : {32810u, 34033u, 34014u, 34287u, 34071u, 34111u, 34072u, 34011u})
      EXPECT_NE(kel::test::FindItem(items, id), nullptr) << id << " is listed";
    for (UINT id : c.enabled) {
      const kel::ui::MenuItemSnapshot* item = kel::test::FindItem(items, id);
      ASSERT_NE(item, nullptr) << id;
      EXPECT_FALSE(item->grayed) << id;
    }
    for (UINT id : c.greyed) {
      const kel::ui::MenuItemSnapshot* item = kel::test::FindItem(items, id);
      ASSERT_NE(item, nullptr) << id;
      EXPECT_TRUE(item->grayed) << id;
    }
  }
}

TEST_F(MindMapCommandsTest, EachArticleCommandDoesItsWork) {
  const Articles a = OpenFixtureTheme();
  CMindMapWnd* map = ShowMap();
  ASSERT_NE(map, nullptr);
  ASSERT_TRUE(SelectItem(*map, a.folder, a.note));
  auto command = [&](UINT id) {
    SendMessageW(map->m_hWnd, WM_COMMAND, id, 0);
    Pump();
  };

  // The article in its own window (kind 1).
  command(34033);
  EXPECT_NE(WindowOf(a.note, 1), nullptr);
  // The comment, outside any discussion, opens in its comment window.
  command(34014);
  EXPECT_NE(WindowOf(a.note, 2), nullptr);
  // A new comment about the selection: a new comment window.
  const size_t before = Frame().GetFloatWnds().Windows().size();
  command(32810);
  ASSERT_EQ(Frame().GetFloatWnds().Windows().size(), before + 1);
  EXPECT_EQ(Frame().GetFloatWnds().Windows().back()->GetKind(), 2);
  EXPECT_EQ(Frame().GetFloatWnds().Windows().back()->GetArticleId(), 0);

  // What the sharing menu may offer for the selection, as the frame asks it.
  EXPECT_EQ(SendMessageW(map->m_hWnd, WM_COMMAND, 34074, 0), ArticleCmd_ShareMenuStateOf({a.note}, *man));
  // A role item shares the selection with that role.
  ASSERT_EQ(MArticleEx(man.get(), a.note).GetOthersPermission() & prmRead, prmEmpty);
  EXPECT_TRUE(map->Command(kShareRoleItemBase + ROLE_EVERYONE));
  EXPECT_NE(MArticleEx(man.get(), a.note).GetOthersPermission() & prmRead, prmEmpty) << "shared with everyone";

  // A new item in the selected folder: the new-item dialog of every kind, for it.
  map->SelectOnly(map->FindNode(a.folder), kMindMapPartTitle);
  int kinds = 0;
  CString caption;
  kel::test::ModalSteps steps([&](HWND d) {
    kinds = MListViewCtrl(GetDlgItem(d, MNewDlgBase::kKinds)).GetItemCount();
    char16_t text[200] = {};
    GetWindowTextW(d, text, 200);
    caption = text;
    SendMessageW(d, WM_COMMAND, IDCANCEL, 0);
  });
  command(34287);
  ASSERT_TRUE(steps.Ran());
  EXPECT_GT(kinds, 5) << "every kind the theme allows";
  EXPECT_NE(caption.Find(u"Plans"), -1) << "the folder is the new item's parent";
}

}  // namespace
