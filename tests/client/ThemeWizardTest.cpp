// The theme wizard over real themes: the pages a theme gets, the folder structure and
// categories taken over from another theme, and the check box that stops the wizard
// from showing after new themes.
#include <gtest/gtest.h>

#include <QTimer>

#include "client/themewizard/ThemeWizard.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Category.h"
#include "kelmirshare/datamanager/Contact.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/PropSheet.h"
#include "tests/datamanager/ManLightTestUtil.h"
#include "tests/client/RecordingManager.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

class ThemeWizardTest : public ManLightTestBase {
 protected:
  void SetUp() override {
    ManLightTestBase::SetUp();
    manager.Up();
  }
  void TearDown() override {
    manager.Down();
    ManLightTestBase::TearDown();
  }
  // The type is written straight into the table, past the manager, so the theme has to be loaded
  // again before a wizard can go by it.
  void SetType(long type) {
    Sql(Fmt(u"UPDATE Themes SET Type=%d WHERE ThemeID=%d", static_cast<int>(type), static_cast<int>(theme)));
    Relog();
  }
  // Logs out, opens the database at the same path and logs in again, so that rows changed by plain
  // SQL take effect in man. Objects fetched from man before this should be fetched anew.
  void Relog() {
    LoginTo(theme);
    man.Logout(true);
    man.Open(CString::FromUtf8(m.path));
    man.Login(theme, false);
  }
  // Another theme with a folder tree and a category.
  long OtherTheme() {
    const long other = AddTheme(u"Source", 0, 0);
    MManagerEx source;
    source.Open(CString::FromUtf8(m.path));
    source.Login(other, false);
    MArticleExPtr top = source.GetArticles(queryFolders)->New();
    top->SetTitleUser(u"Projects");
    top->Update();
    source.GetArticles(queryFolders)->Add(*top);
    MArticleExPtr sub = source.GetArticles(queryFolders)->New();
    sub->SetTitleUser(u"Running");
    sub->Update();
    // Adding through the parent's children is what makes Running a subfolder; Projects was added
    // to the theme's folders directly.
    CFolder(top.get()).GetChildren()->Add(*sub);
    // A theme's categories are reached by its id shifted by ctyThemeShift. The tests read those of
    // man's theme with the same expression.
    MCategoryExPtr category = source.GetCategories(other << ctyThemeShift)->New();
    category->SetName(u"Urgent");
    category->Update();
    source.Logout(true);
    return other;
  }
  // The user's role made personal, with its card as a member article it created.
  long MakeMemberCard(const CString& card) {
    Sql(Fmt(u"UPDATE Role SET IsPersonal=1, RoleFlags=%d WHERE RoleID=%d", static_cast<int>(rflCatAdmin),
            static_cast<int>(me)));
    MArticleEx member = MakeArticle(artMember, u"Jane Doe");
    CContact(&member).SetUserVCard(card);
    member.Update();
    SetCreator(member.GetID(), me);
    Relog();
    return member.GetID();
  }
  // Maps title to id over folders at every level, so subfolders are found as well. Folders with
  // equal titles share one entry, so the size counts distinct titles.
  std::map<CString, long> Folders() {
    std::map<CString, long> folders;
    for (MArticleEnumPtr e = man.GetArticles(queryFolders)->GetEnumerator(); e->MoveNext();)
      folders[e->GetCurrent()->GetTitle()] = e->GetCurrent()->GetID();
    return folders;
  }

  RecordingManager manager;  // a recording frame and call server of this process
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::ScopedMessageBoxService useBoxes{&boxes};
};

TEST_F(ThemeWizardTest, EachThemeGetsThePagesItsKindAndTheCallerAskFor) {
  OtherTheme();
  struct Case {
    const char* what;
    long type;
    // True stands for the opening right after a theme is new, false for a call from the menu. For
    // the same administered theme, true leaves out page 355.
    bool fromCheck;
    // Dialog ids in the order the wizard shows the pages. Read-only drops 352 from the
    // administered theme's list, and a local theme gets 1113 in place of 355 and 353.
    std::vector<int> pages;
  } cases[] = {
      {"a local theme", stLocal, false, {352, 1113}},
      {"a published theme the role administers, from the menu", stIsRoleAdmin, false, {352, 355, 353}},
      {"the same after its first opening", stIsRoleAdmin, true, {352, 353}},
      {"a read-only theme", stIsRoleAdmin | stReadOnly, false, {355, 353}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetType(c.type);
    // The page list is complete once the wizard is constructed, so no window is needed here.
    // SetType() has to come first.
    CThemeWizard wizard(man, c.fromCheck);
    EXPECT_EQ(wizard.PageIds(), c.pages);
  }
}

TEST_F(ThemeWizardTest, FinishTakesOverTheFoldersAndCategoriesOfAnotherThemeOnTheShownPagesOnly) {
  const long other = OtherTheme();
  SetType(stLocal);
  CThemeWizard wizard(man, false);
  HWND sheet = wizard.Create(nullptr);
  ASSERT_NE(sheet, nullptr);
  auto page = [&] { return reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0)); };
  // Selects the row with the given item data on the page now shown; both the folder and the
  // category page use 1049 for their list.
  auto choose = [&](long data) {
    WTL::CListViewCtrl list(GetDlgItem(page(), 1049));
    for (int row = 0; row < list.GetItemCount(); ++row)
      if (static_cast<long>(list.GetItemData(row)) == data) list.SelectItem(row);
  };
  // The folder page keeps a theme as its negative id, while the category page below uses the plain
  // id.
  choose(-other);
  EXPECT_TRUE(wizard.ApplyAll()) << "the categories page was never shown";
  std::map<CString, long> folders = Folders();
  // These two must stop the test, because folders[...] would add a missing title with id 0 and the
  // checks after them would run on that.
  ASSERT_EQ(folders.count(u"Projects"), 1u);
  ASSERT_EQ(folders.count(u"Running"), 1u);
  EXPECT_TRUE(IsRootFolder(folders[u"Projects"]));
  EXPECT_EQ(ParentFolder(folders[u"Running"]), folders[u"Projects"]);
  EXPECT_TRUE(man.GetCategories(theme << ctyThemeShift)->GetEnum()->IsEmpty());

  // Showing the second page is what makes the next ApplyAll() include it.
  SendMessageW(sheet, PSM_SETCURSEL, 1, 0);
  choose(other);
  // The folder page is no longer the current one, so its window is fetched by index. It has been
  // shown and is applied again, so its choice goes back to the first row to keep the folders from
  // being copied twice.
  WTL::CListViewCtrl first(GetDlgItem(reinterpret_cast<HWND>(SendMessageW(sheet, PSM_INDEXTOHWND, 0, 0)), 1049));
  first.SelectItem(0);  // no more folders
  EXPECT_TRUE(wizard.ApplyAll());
  EXPECT_EQ(Folders().size(), 2u);
  EXPECT_FALSE(man.GetCategories(theme << ctyThemeShift)->GetEnum()->IsEmpty()) << "the categories came over";
  DestroyWindow(sheet);
  EXPECT_TRUE(boxes.Boxes().empty());
}

// Where the row beside the buttons is too narrow for the check box, it takes a line of
// its own above them: the sheet grows by it, so no page lies over the box.
TEST_F(ThemeWizardTest, TheCheckBoxTooWideForTheButtonsRowGetsALineOfItsOwn) {
  OtherTheme();
  SetType(stLocal);
  CThemeWizard wizard(man, false);
  HWND sheet = wizard.Create(nullptr);
  ASSERT_NE(sheet, nullptr);
  RECT before{};
  GetWindowRect(sheet, &before);
  // Narrows the sheet to 330 pixels and passes its old height unchanged, so any height gained
  // comes from the sheet's own layout.
  SetWindowPos(sheet, nullptr, 0, 0, 330, before.bottom - before.top, SWP_NOMOVE | SWP_NOZORDER);
  // Lets pending messages run, so the layout has settled before anything is measured.
  kel::test::PumpUi();
  // The box is a child of the sheet and not of a page, which is why one box serves all pages; it
  // is found by its caption.
  HWND box = FindWindowExW(sheet, nullptr, u"Button", CStringResource(CThemeWizard::kNoMoreCheck));
  ASSERT_NE(box, nullptr);
  RECT boxRect{}, back{}, after{};
  GetWindowRect(box, &boxRect);
  GetWindowRect(GetDlgItem(sheet, ID_WIZBACK), &back);
  GetWindowRect(sheet, &after);
  EXPECT_GT(after.bottom - after.top, before.bottom - before.top) << "the sheet grew by the box's line";
  EXPECT_LE(boxRect.bottom, back.top) << "above the buttons";
  // Visits every page, since each has its own window and has to be placed above the box when it is
  // shown.
  for (size_t i = 0; i < wizard.PageIds().size(); ++i) {
    SCOPED_TRACE(wizard.PageIds()[i]);
    SendMessageW(sheet, PSM_SETCURSEL, i, 0);
    RECT page{};
    GetWindowRect(reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0)), &page);
    EXPECT_LE(page.bottom, boxRect.top) << "the page lies above the box";
  }
  DestroyWindow(sheet);
}

// The folder page offers the templates shipped beside the program; a theme set up
// with one gets its folders, subfolders in their places.
TEST_F(ThemeWizardTest, TheFolderPageOffersTheShippedTemplatesAndFinishMakesTheirFolders) {
  SetType(stLocal);
  // No second theme is made here: it would be a further choice in the list, which is compared as a
  // whole below.
  CThemeWizard wizard(man, false);
  HWND sheet = wizard.Create(nullptr);
  ASSERT_NE(sheet, nullptr);
  HWND page = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
  WTL::CListViewCtrl list(GetDlgItem(page, CFolderTemplatePage::kChoices));
  std::vector<CString> rows;
  for (int row = 0; row < list.GetItemCount(); ++row) {
    CString text;
    list.GetItemText(row, 0, text);
    rows.push_back(text);
  }
  // After the "none" entry, the templates by title.
  const std::vector<CString> offered = {CStringResArray(CFolderTemplatePage::kTexts, true)[0], u"Customer",
                                        u"Knowledge base", u"Project", u"Team"};
  // Stops on a mismatch, because the next step picks by position: row 0 is the "none" entry, 1
  // Customer, 2 Knowledge base and 3 Project.
  ASSERT_EQ(rows, offered);
  list.SelectItem(3);
  // The description has to follow the selection just made, without a click or a page change.
  WCHAR buffer[256] = {};
  GetDlgItemTextW(page, CFolderTemplatePage::kDescription, buffer, 256);
  const CString description(buffer);
  EXPECT_NE(description.Find(u"project"), -1) << description.ToUtf8();
  EXPECT_TRUE(wizard.ApplyAll());
  std::map<CString, long> folders = Folders();
  for (const char16_t* title : {u"Planning", u"Milestones", u"Budget", u"Requirements", u"Documents", u"Drafts",
                                u"Released", u"Meetings", u"Archive"})
    EXPECT_EQ(folders.count(title), 1u) << CString(title).ToUtf8();
  EXPECT_EQ(folders.count(u"Project"), 0u) << "the template's folders, not the template";
  // Checks two levels of the template: Planning at the root holds Milestones, and Documents holds
  // Released.
  EXPECT_TRUE(IsRootFolder(folders[u"Planning"]));
  EXPECT_EQ(ParentFolder(folders[u"Milestones"]), folders[u"Planning"]);
  EXPECT_EQ(ParentFolder(folders[u"Released"]), folders[u"Documents"]);
  DestroyWindow(sheet);
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(ThemeWizardTest, TheCheckBoxStopsTheWizardAfterNewThemesAndOnlyTheCreatorSeesIt) {
  SetType(stIsRoleAdmin);
  WriteAppLong(u"Options", u"ShowStartThemeWizard", 1);
  {
    CThemeWizard wizard(man, true);
    HWND sheet = wizard.Create(nullptr);
    ASSERT_NE(sheet, nullptr);
    HWND box = FindWindowExW(sheet, nullptr, u"Button", CStringResource(CThemeWizard::kNoMoreCheck));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    RECT sheetRect{}, boxRect{};
    GetClientRect(sheet, &sheetRect);
    GetWindowRect(box, &boxRect);
    // The box's rectangle is in screen coordinates, so its bottom left corner is converted before
    // it is compared with the sheet's client area.
    POINT corner{boxRect.left, boxRect.bottom};
    ScreenToClient(sheet, &corner);
    EXPECT_LT(corner.x, sheetRect.right / 3) << "at the bottom left";
    EXPECT_GT(corner.y, sheetRect.bottom / 2);
    // BM_SETCHECK sends no click notice, so the choice has to be read from the box itself.
    // Destroying the sheet without Finish is enough to store it.
    SendMessageW(box, BM_SETCHECK, BST_CHECKED, 0);
    DestroyWindow(sheet);
  }
  EXPECT_EQ(ReadAppLong(u"Options", u"ShowStartThemeWizard", 1), 0);
  // Tells whether ShowThemeSettings() brings up a wizard. The call blocks while one is open, so a
  // timer running in its message loop has to close it; if none opens, the call returns and the
  // flag stays false.
  auto shownAfterFirstOpening = [&] {
    bool shown = false;
    // A wizard that shows is cancelled at once.
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&shown] {
      HWND active = GetActiveWindow();
      // The wizard is recognised by its Finish button. Once it has been seen, later ticks do
      // nothing, so Cancel is pressed once.
      if (!active || !GetDlgItem(active, ID_WIZFINISH) || shown) return;
      shown = true;
      // Posted and not sent, so this callback returns before the sheet begins to close.
      PostMessageW(active, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
    });
    timer.start(10);
    ShowThemeSettings(man, true);
    return shown;
  };
  EXPECT_FALSE(shownAfterFirstOpening()) << "switched off";
  WriteAppLong(u"Options", u"ShowStartThemeWizard", 1);
  EXPECT_TRUE(shownAfterFirstOpening()) << "no change record tells who created it: shown";
  // The record of entity type 9 with the theme's id tells who created the theme. Here other is a
  // member of the fixture, not a theme id as in the folder test.
  Sql(Fmt(u"INSERT INTO ModInfo (ModType, ModEntType, ModEntID, ModThemeID, ModCreator, ModUpdator) "
          u"VALUES (1, 9, %d, %d, %d, %d)",
          static_cast<int>(theme), static_cast<int>(theme), static_cast<int>(other), static_cast<int>(other)));
  Relog();
  EXPECT_FALSE(shownAfterFirstOpening()) << "another member created the theme";
  // Just the creator changes and the updater stays the other member, so the result shows that the
  // creator decides.
  Sql(Fmt(u"UPDATE ModInfo SET ModCreator=%d WHERE ModEntType=9 AND ModEntID=%d", static_cast<int>(me),
          static_cast<int>(theme)));
  Relog();
  EXPECT_TRUE(shownAfterFirstOpening()) << "the creator sees it";
}

TEST_F(ThemeWizardTest, TheCardPageStoresTheRolesAddressesAndFinishStoresOnlyThePagesShown) {
  OtherTheme();
  SetType(stIsRoleAdmin);
  MakeMemberCard(u"BEGIN:VCARD\r\nVERSION:2.1\r\nN:Doe;Jane\r\nFN:Jane Doe\r\nEND:VCARD\r\n");
  // A marker value on a setting that belongs to a later page: if that page were stored without
  // having been shown, -45 could be overwritten.
  man.GetCurrentTheme()->SetSettingL(19, -45);
  CThemeWizard wizard(man, false);
  EXPECT_EQ(wizard.PageIds(), (std::vector<int>{351, 352, 1113, 355, 353}));
  HWND sheet = wizard.Create(nullptr);
  ASSERT_NE(sheet, nullptr);
  HWND card = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
  // Back counts as offered when it is both enabled and visible, so hiding it or disabling it
  // satisfies the check.
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(sheet, ID_WIZBACK)) && IsWindowVisible(GetDlgItem(sheet, ID_WIZBACK)))
      << "the card page offers no Back";
  SetDlgItemTextW(card, CMemberCardPage::kAlarm, u"alarm@example.com");
  SetDlgItemTextW(card, CMemberCardPage::kNotify, u"notes@example.com");
  // The card page is the only one shown so far, so the addresses and the name reach the role while
  // setting 19 and the folders stay as they were.
  EXPECT_TRUE(wizard.ApplyAll());
  MRoleExPtr role = man.GetCurrentTheme()->GetCurrentRole();
  EXPECT_EQ(role->GetAlarm(), CString(u"alarm@example.com"));
  EXPECT_EQ(role->GetNotify(), CString(u"notes@example.com"));
  EXPECT_EQ(role->GetName(), CString(u"Jane Doe")) << "the role takes the card's name";
  EXPECT_EQ(man.GetCurrentTheme()->GetSettingL(19), -45) << "a page never shown stores nothing";
  EXPECT_EQ(Folders().size(), 0u);
  DestroyWindow(sheet);
  EXPECT_TRUE(boxes.Boxes().empty());
}

// Every page looks as drawn: its header above it (title and subtitle from the string
// of its dialog id, the header picture), and no control of it over the check box.
TEST_F(ThemeWizardTest, ThePagesLookAsDrawn) {
  OtherTheme();
  SetType(stIsRoleAdmin);
  MakeMemberCard(u"BEGIN:VCARD\r\nVERSION:2.1\r\nN:Doe;Jane\r\nFN:Jane Doe\r\nTEL;WORK:+41 44 000 00 00\r\nEND:VCARD\r\n");
  CThemeWizard wizard(man, false);
  HWND sheet = wizard.Create(nullptr);
  ASSERT_NE(sheet, nullptr);
  // The sheet has to be really visible, as the checks below ask for visible windows and each page
  // is compared with a picture.
  ShowWindow(sheet, SW_SHOW);
  ClearFocusOnceActive(sheet);
  HWND box = FindWindowExW(sheet, nullptr, u"Button", CStringResource(CThemeWizard::kNoMoreCheck));
  ASSERT_NE(box, nullptr);
  RECT boxRect{};
  GetWindowRect(box, &boxRect);
  for (size_t i = 0; i < wizard.PageIds().size(); ++i) {
    SCOPED_TRACE(wizard.PageIds()[i]);
    SendMessageW(sheet, PSM_SETCURSEL, i, 0);
    // Switching pages moves the focus, so it is cleared again for each page before the picture is
    // compared.
    ClearFocusOnceActive(sheet);
    const CString text = CStringResource(wizard.PageIds()[i]);
    // The string holds title and subtitle separated by a line break; the part before the break is
    // the title looked for.
    const CString title = text.Left(text.Find(u'\n'));
    ASSERT_FALSE(title.IsEmpty());
    HWND page = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
    HWND header = nullptr;
    // Looks through the sheet's direct children for one showing the title. The page is left out,
    // since its own window text could be the same.
    for (HWND child = GetWindow(sheet, GW_CHILD); child && !header; child = GetWindow(child, GW_HWNDNEXT)) {
      WCHAR shown[128] = {};
      GetWindowTextW(child, shown, 128);
      if (child != page && title == shown) header = child;
    }
    ASSERT_NE(header, nullptr) << "no header titled " << title.ToUtf8();
    EXPECT_TRUE(IsWindowVisible(header));
    RECT headerRect{}, pageRect{};
    GetWindowRect(header, &headerRect);
    GetWindowRect(page, &pageRect);
    EXPECT_LE(headerRect.bottom, pageRect.top) << "the page lies below its header";
    for (HWND child = GetWindow(page, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      // Hidden controls cover nothing, so they are skipped. The others are compared in screen
      // coordinates, and merely touching the box is no overlap.
      if (!IsWindowVisible(child)) continue;
      RECT r{}, both{};
      GetWindowRect(child, &r);
      EXPECT_FALSE(IntersectRect(&both, &r, &boxRect)) << "control " << GetDlgCtrlID(child) << " covers the check box";
    }
    if (wizard.PageIds()[i] == CSyncPage::IDD) {
      EXPECT_FALSE(IsWindowEnabled(GetDlgItem(reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0)),
                                              CSyncPage::kProxy)))
          << "no own proxy chosen";
    }
    // One picture for each dialog id, for example goldens/theme_wizard352.png, so adding or
    // reordering pages leaves the other names unchanged.
    const std::string name = "goldens/theme_wizard" + std::to_string(wizard.PageIds()[i]) + ".png";
    ExpectWindowMatchesGolden(sheet, name.c_str());
  }
  DestroyWindow(sheet);
}

}  // namespace
}  // namespace kel::test
