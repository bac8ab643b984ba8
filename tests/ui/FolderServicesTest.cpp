// The front-end services of the folder trees: deleting a folder after the question of
// form 308 (cancelled, the folder alone, refused in a theme whose items are not
// deleted) and the sharing items of a context menu.
#include <gtest/gtest.h>

#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/dialogs/DelFldDlg.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/services/OpenedThemeCache.h"
#include "kelmirshare/services/ShareTool.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/controls/BasicControls.h"
#include "tests/controls/HintRecorder.h"
#include "tests/datamanager/ManLightTestUtil.h"
#include "tests/ui/SteppedDialog.h"

namespace {

using kel::test::Fmt;

// The choices of form 308: the folder alone, with its articles, with their files.
constexpr int kFolderOnly = 1090, kWithArticles = 1335, kWithFiles = 1091;

// Answers the folder question that opens next: notes whether the folder alone was
// preselected, picks a choice (0: as preselected) and presses a button.
void Answer(kel::test::NextDialogStep& step, int choice, int button, bool* preselected) {
  step.Then([=](HWND dialog) {
    *preselected = IsDlgButtonChecked(dialog, kFolderOnly) == BST_CHECKED;
    if (choice) {
      CheckDlgButton(dialog, kFolderOnly, BST_UNCHECKED);
      CheckDlgButton(dialog, choice, BST_CHECKED);
    }
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
  });
}

class FolderServicesTest : public kel::test::ManLightTestBase {
 protected:
  void TearDown() override {
    OpenedThemeGlobalCache::GetCache().SetVyxMan(nullptr);
    ManLightTestBase::TearDown();
  }
  long Rows(long id) { return Count(Fmt(u"SELECT Count(*) FROM Article WHERE ArtID=%d", static_cast<int>(id))); }
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::ScopedMessageBoxService useBoxes{&boxes};
  kel::test::NextDialogStep step{kWithArticles};
  bool preselected = false;
};

TEST_F(FolderServicesTest, AFolderIsDeletedOnlyAfterTheQuestion) {
  const long folder = MakeArticle(QelDataMan::artFolder, u"Old papers").GetID();
  const long note = MakeArticle(QelDataMan::artComment, u"Note").GetID();
  EXPECT_EQ(KelmirSharedStaff::Folder_Delete(0, man), 3);
  EXPECT_EQ(KelmirSharedStaff::Folder_DeleteWhenFolder(note, man), 3);

  Answer(step, kWithFiles, IDNO, &preselected);
  EXPECT_EQ(KelmirSharedStaff::Folder_Delete(folder, man), 2);
  EXPECT_TRUE(preselected);  // the folder alone
  EXPECT_EQ(Rows(folder), 1);

  kel::test::HintRecorder hints;
  Answer(step, 0, IDYES, &preselected);
  EXPECT_EQ(KelmirSharedStaff::Folder_DeleteWhenFolder(folder, man), 1);
  EXPECT_EQ(Rows(folder), 0);
  EXPECT_EQ(Rows(note), 1);
  ASSERT_EQ(hints.hints.size(), 1u);
  EXPECT_EQ(hints.hints[0]->action, MRefreshHint::Deleted);
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(FolderServicesTest, AThemeWhoseItemsAreNotDeletedRefusesWithoutAQuestion) {
  const long folder = MakeArticle(QelDataMan::artFolder, u"Kept").GetID();
  Sql(Fmt(u"UPDATE Themes SET Flags=%d WHERE ThemeID=%d", static_cast<int>(QelDataMan::gfItemsAreNotDeleted),
          static_cast<int>(theme)));
  man.Logout(true);
  man.Open(CString::FromUtf8(m.path));
  man.Login(theme, false);
  EXPECT_EQ(FolderTreeServices::Default().Folder_Delete(folder, man), 3);
  EXPECT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(Rows(folder), 1);
}

TEST_F(FolderServicesTest, TheSharingItemsOfAContextMenu) {
  auto state = [](HMENU menu, UINT id) { return GetMenuState(menu, id, MF_BYCOMMAND) & MF_GRAYED; };
  auto makeMenu = [] {
    HMENU menu = CreatePopupMenu();
    for (UINT id : {34072u, 34071u, 34111u, 34011u}) AppendMenuW(menu, MF_STRING, id, u"x");
    return menu;
  };
  // Nothing chosen: read-only, every sharing command greyed, no role items.
  HMENU none = makeMenu();
  ShareTool::ArtOnPopupMnuInit_Sharing(none, {}, man);
  for (UINT id : {34072u, 34071u, 34111u, 34011u}) EXPECT_TRUE(state(none, id)) << id;
  EXPECT_EQ(GetMenuItemCount(none), 4);
  DestroyMenu(none);

  // A private item of the user's: the dialog, the theme's group and the own role are
  // offered; the other group is inserted before the dialog's command.
  // The front end tells the opened-theme cache which data manager it works with.
  OpenedThemeGlobalCache::GetCache().SetVyxMan(&man);
  const long note = MakeArticle(QelDataMan::artComment, u"Mine").GetID();
  HMENU menu = makeMenu();
  FolderTreeServices::Default().ArtOnPopupMnuInit_Sharing(menu, note, man);
  for (UINT id : {34071u, 34111u, 34011u}) EXPECT_FALSE(state(menu, id)) << id;
  const UINT otherItem = static_cast<UINT>(other) + 10000000u;
  EXPECT_NE(GetMenuState(menu, otherItem, MF_BYCOMMAND), 0xFFFFFFFFu);
  EXPECT_EQ(GetMenuState(menu, static_cast<UINT>(me) + 10000000u, MF_BYCOMMAND), 0xFFFFFFFFu);
  const int count = GetMenuItemCount(menu);
  EXPECT_EQ(GetMenuItemID(menu, count - 1), 34011u);
  EXPECT_EQ(GetMenuItemID(menu, count - 2), otherItem);
  char16_t text[128] = {};
  GetMenuStringW(menu, otherItem, text, 128, MF_BYCOMMAND);
  EXPECT_NE(std::u16string(text).find(u"Other"), std::u16string::npos);
  DestroyMenu(menu);

  // The written-out form: once the item is shared with the other group, its entry is
  // greyed for that selection, and stays enabled when no item is named.
  QelDataMan::MArticleEx shared(&man, note);
  ASSERT_TRUE(ShareTool::ShareWithOneRole(shared, other, QelDataMan::prmRead));
  for (bool named : {true, false}) {
    HMENU groups = makeMenu();
    if (named) ShareTool::ArtOnPopupMnuInit_ShareWithGroup(groups, {note}, man);
    else ShareTool::ArtOnPopupMnuInit_ShareWithGroup(groups, {}, man);
    EXPECT_EQ(state(groups, otherItem) != 0, named);
    DestroyMenu(groups);
  }
}

// The folder trees' menu has no sharing dialog: sharing with the theme's group or the
// own role is greyed there too where the theme does not share (a local one).
TEST_F(FolderServicesTest, TheFolderTreesMenuOffersSharingOnlyWhereTheThemeShares) {
  const long folder = MakeArticle(QelDataMan::artFolder, u"Plans").GetID();
  const long type = Count(Fmt(u"SELECT Type FROM Themes WHERE ThemeID=%d", static_cast<int>(theme)));
  struct Case {
    const char* name;
    bool local;
  } cases[] = {{"a theme that shares", false}, {"a local theme", true}, {"sharing again", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sql(Fmt(u"UPDATE Themes SET Type=%d WHERE ThemeID=", static_cast<int>(c.local ? (type | QelDataMan::stLocal)
                                                                                  : (type & ~QelDataMan::stLocal))) +
        Fmt(u"%d", static_cast<int>(theme)));
    man.Logout(true);
    man.Open(CString::FromUtf8(m.path));
    man.Login(theme, false);
    OpenedThemeGlobalCache::GetCache().SetVyxMan(&man);
    OpenedThemeGlobalCache::GetCache().Clean();
    HMENU menu = LoadMenuW(GetShareBaseModule().GetResourceInstance(), MAKEINTRESOURCEW(207));
    ASSERT_NE(menu, nullptr);
    HMENU popup = GetSubMenu(menu, 0);
    ASSERT_EQ(GetMenuState(popup, 34011, MF_BYCOMMAND), 0xFFFFFFFFu) << "the folder menu has no sharing dialog";
    FolderTreeServices::Default().ArtOnPopupMnuInit_Sharing(popup, folder, man);
    for (UINT id : {34071u, 34111u}) {
      SCOPED_TRACE(id);
      EXPECT_EQ((GetMenuState(popup, id, MF_BYCOMMAND) & MF_GRAYED) != 0, c.local);
    }
    EXPECT_TRUE(GetMenuState(popup, 34072, MF_BYCOMMAND) & MF_GRAYED) << "nobody publishes on the web here";
    DestroyMenu(menu);
  }
}

}  // namespace
