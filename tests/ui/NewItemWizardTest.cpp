// The new-item wizard over the user's database: the theme list and the hidden theme,
// the operations offered, the title and folder checks of the first page, the pages
// offered in a local and in a shared theme, the sharing kind, the XML form, and the
// modal entry points (cancel gives nothing).
#include <gtest/gtest.h>

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/dialogs/DialogBase.h"
#include "kelmirshare/dialogs/NewItemWizard.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/SharedStaff.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/controls/BasicControls.h"
#include "platform/win/controls/CommCtrl.h"
#include "tests/controls/FolderFixture.h"
#include "tests/datamanager/DataManTestUtil.h"
#include "tests/datamanager/ManLightTestUtil.h"
#include "tests/platform/RecordingLauncher.h"
#include "tests/support/RunningWizard.h"
#include "tests/ui/ModalSteps.h"

namespace {

namespace W = SendToKelmirWiz;
using W::CNewArticleInitPtr;
using W::CNewItemPlacePage;
using W::CNewItemSharingPage;
using W::CNewItemWizard;
using kel::test::Fmt;

// Runs the wizard without a modal loop: Open builds it and shows its sheet, the test then presses
// buttons and reads pages directly, and TakeResult gives the choices after Finish. One wizard is
// open at a time, held by the two members that Close clears.
class NewItemWizard : public kel::test::ManLightTestBase {
 protected:
  // The wizard goes first, so that no window of it is left while the base fixture is taken down.
  void TearDown() override {
    Close();
    ManLightTestBase::TearDown();
  }
  // The XML is read before the pages are added because it can change the wizard's type, and the
  // type decides which pages and operations there are. A null xml leaves xmlRead and xmlError as
  // they were.
  CNewItemWizard& Open(W::NewItemDlgType type, const CString& title = CString(), const CString* xml = nullptr) {
    wizard = std::make_unique<CNewItemWizard>(type, title);
    if (xml) xmlRead = wizard->ReadXML(*xml, xmlError);
    wizard->AddPages();
    sheet = wizard->Create(nullptr);
    EXPECT_NE(sheet, nullptr);
    return *wizard;
  }
  // The window is destroyed before the wizard object that owns its pages. The handle is tested
  // because the sheet may be gone already, and a second call does nothing, so TearDown can follow
  // a test's own Close.
  void Close() {
    if (sheet && IsWindow(sheet)) DestroyWindow(sheet);
    sheet = nullptr;
    wizard.reset();
  }
  // Asks the sheet anew at each call, so comparing two results shows whether a button press
  // changed the page.
  HWND Page() { return reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0)); }
  // Sends the command straight to the sheet and returns when it has been handled. A disabled
  // button does not hold it back, which is why the tests check Enabled separately.
  void Press(int id) {
    SendMessageW(sheet, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(sheet, id)));
  }
  bool Enabled(int id) { return IsWindowEnabled(GetDlgItem(sheet, id)) != FALSE; }
  // Reads the theme IDs kept as item data in the combo of the current page, so it is meant for the
  // first page; on another page, without that combo, the list is empty.
  std::vector<long> ListedThemes() {
    std::vector<long> ids;
    HWND combo = GetDlgItem(Page(), CNewItemPlacePage::kThemes);
    const int n = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) ids.push_back(static_cast<long>(SendMessageW(combo, CB_GETITEMDATA, i, 0)));
    return ids;
  }
  // Finds the folder by the ID stored in its tree item. It goes through the wizard's own place
  // page, so a wizard must be open.
  void SelectFolder(long id) {
    auto& tree = wizard->m_place.Tree();
    tree.SelectItem(tree.SearchItemByData(id, true));
  }
  long Folder(const char16_t* title) { return kel::test::AddFolder(man, title); }
  // Counts the recorded boxes that contain the first 20 characters of the string. Comparing the
  // start only lets a message match even if its later part is filled in with values.
  size_t BoxesWith(int stringId) const {
    size_t n = 0;
    const std::u16string text = CStringResource(stringId).Str();
    for (const auto& box : boxes.Boxes()) n += box.text.find(text.substr(0, 20)) != std::u16string::npos;
    return n;
  }
  // Makes the fixture's theme a shared one with the flags.
  void Share(long flags) {
    // Written straight to the table; the test calls it before Open, so the wizard is built over a
    // theme that is already shared.
    Sql(Fmt(u"UPDATE Themes SET Type=%d, Flags=%d WHERE ThemeID=%d", static_cast<int>(QelDataMan::stGlobal),
            static_cast<int>(flags), static_cast<int>(theme)));
  }

  std::unique_ptr<CNewItemWizard> wizard;
  HWND sheet = nullptr;
  bool xmlRead = false;
  CString xmlError;
  // Must be declared before useBoxes, which takes its address: members are built in this order and
  // destroyed in reverse, so the recorder outlives its installation.
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::ScopedMessageBoxService useBoxes{&boxes};
  // Applying a choice queues the article's index task with the manager program,
  // which must never start from a test.
  kel::test::RecordingLauncher launcher;
  void SetUp() override {
    ManLightTestBase::SetUp();
    launcher.answer = false;
  }
};

TEST_F(NewItemWizard, TheXmlFormHidesAThemeAndOffersItsOperations) {
  const long second = kel::test::AddThemeRow(*man.GetDatabase()->GetDatabase(), u"Second");
  // Holds an element the reader does not know, which must be passed over without an error. The
  // name of the root is not checked either: the texts further down use "x".
  const CString xml = Fmt(u"<SendToKelmirWiz><HideTheme>%d</HideTheme><Unknown>7</Unknown>"
                          u"<OperationType><Move>1</Move><Copy>1</Copy></OperationType></SendToKelmirWiz>",
                          static_cast<int>(second));
  Open(W::nidEmpty, CString(), &xml);
  EXPECT_TRUE(xmlRead);
  // The wizard was opened with no type at all; each operation in the XML adds its bit, here giving
  // Move and Copy together.
  EXPECT_EQ(static_cast<long>(wizard->m_type), W::nidMove | W::nidCopy);
  EXPECT_EQ(ListedThemes(), std::vector<long>{theme});
  HWND page = Page();
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, CNewItemPlacePage::kMove)));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, CNewItemPlacePage::kCopy)));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, CNewItemPlacePage::kSmartCopy)));
  // With both on offer, Move is the one chosen at the start.
  EXPECT_EQ(IsDlgButtonChecked(page, CNewItemPlacePage::kMove), static_cast<UINT>(BST_CHECKED));
  Press(ID_WIZFINISH);
  CNewArticleInitPtr result = wizard->TakeResult();
  EXPECT_EQ(result->m_themeId, theme);
  // Zero stands for no folder, as nothing was selected in the tree.
  EXPECT_EQ(result->m_folderId, 0);
  // The result carries the one operation chosen, not the set that was offered.
  EXPECT_EQ(result->GetType(), W::nidMove);
  EXPECT_EQ(result->m_sharing, W::skUndecided);  // the sharing page was never visited
  EXPECT_TRUE(result->GetTitle().IsEmpty());
  // Needed before the next Open, which would otherwise replace the wizard object while its window
  // still exists.
  Close();

  // Copy alone: copy is preselected.
  const CString copyOnly = u"<x><OperationType><Copy>1</Copy></OperationType></x>";
  Open(W::nidEmpty, CString(), &copyOnly);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(Page(), CNewItemPlacePage::kMove)));
  EXPECT_EQ(IsDlgButtonChecked(Page(), CNewItemPlacePage::kCopy), static_cast<UINT>(BST_CHECKED));
  // The hidden theme is listed again, because hiding belongs to the one wizard that read it.
  EXPECT_EQ(ListedThemes().size(), 2u);
  Close();

  // Text that does not parse: the reader's error, and what came before it is kept.
  const CString broken = u"<x><Title>Kept</Title><Type>2</Type></y>";
  Open(W::nidEmpty, CString(), &broken);
  EXPECT_FALSE(xmlRead);
  EXPECT_FALSE(xmlError.IsEmpty());
  // The title element was complete before the wrong closing tag "</y>", so its value has already
  // been taken.
  EXPECT_EQ(wizard->m_title, CString(u"Kept"));
  // The Type element is read as a number: 2 is nidTitle.
  EXPECT_EQ(static_cast<long>(wizard->m_type), W::nidTitle);
}

TEST_F(NewItemWizard, TheFirstPageWantsATitleAndAFolderTheUserMayFileInto) {
  const long open = Folder(u"Open");
  const long closed = Folder(u"Closed");
  // A shared folder of someone else's that the user may only read.
  const long role = man.GetCurrentTheme()->GetCurrentRoleID();
  QelDataMan::MArticleBase folder(&man, closed);
  // All rights are removed first and reading alone is given back; in the other order the removal
  // would take the new right away too.
  folder.RemovePermission(role);
  folder.GrantPermission(role, QelDataMan::prmRead);
  Sql(Fmt(u"UPDATE Article SET ArtShareState=1 WHERE ArtID=%d", static_cast<int>(closed)));
  Sql(Fmt(u"UPDATE ModInfo SET ModCreator=%d WHERE ModEntID=%d AND ModEntType=1", static_cast<int>(other),
          static_cast<int>(closed)));

  Open(static_cast<W::NewItemDlgType>(W::nidTitle | W::nidDocStates), u"Proposed");
  HWND page = Page();
  EXPECT_EQ(kel::dialogs::ControlText(page, CNewItemPlacePage::kTitle), CString(u"Proposed"));
  SetDlgItemTextW(page, CNewItemPlacePage::kTitle, u"   ");
  Press(ID_WIZFINISH);
  // Blanks alone count as no title, and the page stays in front.
  EXPECT_EQ(BoxesWith(1014), 1u);
  EXPECT_EQ(Page(), page);
  // Nothing of a refused page is taken over: the wizard's theme is still unset.
  EXPECT_EQ(wizard->m_themeId, 0);

  // The title is now good, so Finish gets as far as the folder check, and the message about the
  // folder is the one expected.
  SetDlgItemTextW(page, CNewItemPlacePage::kTitle, u"  Report");
  SelectFolder(closed);
  Press(ID_WIZFINISH);
  EXPECT_EQ(BoxesWith(1518), 1u);
  EXPECT_EQ(Page(), page);

  SelectFolder(open);
  Press(ID_WIZFINISH);
  CNewArticleInitPtr result = wizard->TakeResult();
  // The third try passes both checks. The leading blanks of "  Report" are gone from the title in
  // the result.
  EXPECT_EQ(result->m_folderId, open);
  EXPECT_EQ(result->GetTitle(), CString(u"Report"));
  // Asking for a title or for document states is no operation, so with neither move nor copy on
  // offer the type comes back empty.
  EXPECT_EQ(result->GetType(), W::nidEmpty);
}

TEST_F(NewItemWizard, ALocalThemeOffersNoFurtherPagesWithoutCategories) {
  Sql(Fmt(u"UPDATE Themes SET Type=%d, Flags=0 WHERE ThemeID=%d", static_cast<int>(QelDataMan::stLocal),
          static_cast<int>(theme)));
  Open(W::nidEmpty);
  HWND page = Page();
  CheckDlgButton(page, CNewItemPlacePage::kExtended, BST_CHECKED);
  // CheckDlgButton changes the mark without telling the page, so the click is sent by hand to make
  // the page work out its buttons again.
  SendMessageW(page, WM_COMMAND, MAKEWPARAM(CNewItemPlacePage::kExtended, BN_CLICKED), 0);
  EXPECT_TRUE(wizard->IsLocalTheme());
  EXPECT_FALSE(wizard->HasCategories(QelDataMan::ctyGeneric));
  // The extended box alone is not enough for Next: a local theme has no sharing pages, and without
  // generic categories no page is left to go to.
  EXPECT_FALSE(Enabled(ID_WIZNEXT));
  EXPECT_TRUE(Enabled(ID_WIZFINISH));
}

TEST_F(NewItemWizard, TheCategoryPagesTakeTheCheckedCategoriesDocumentStatesFirst) {
  Sql(Fmt(u"UPDATE Themes SET Type=%d, Flags=0 WHERE ThemeID=%d", static_cast<int>(QelDataMan::stLocal),
          static_cast<int>(theme)));
  QelDataMan::MCategoryEx c;
  // Made before the wizard opens, so that the generic page has something to show. New prepares the
  // category, Update stores it, and the ID is read after that.
  man.GetCategories(QelDataMan::ctyGeneric)->New(c);
  c.SetName(u"Urgent");
  c.Update();
  const long generic = c.GetID();
  const long draft = 4;  // a built-in document state
  // Ticks a category by the ID in its tree item. The ASSERT leaves just the lambda, so a missing
  // item is noted and the test goes on.
  auto check = [](W::CNewItemCategoriesPage& page, long id) {
    HTREEITEM item = page.Tree().SearchItemByData(id, true);
    ASSERT_NE(item, nullptr);
    page.Tree().SetCheckState(item, TRUE);
  };

  Open(W::nidDocStates);
  // No click is sent here: Press reaches the sheet whatever the state of the Next button, and the
  // page reads the mark itself.
  CheckDlgButton(Page(), CNewItemPlacePage::kExtended, BST_CHECKED);
  Press(ID_WIZNEXT);
  // This page exists only when document states were asked for; the second half of the test finds
  // it null.
  ASSERT_NE(wizard->m_docStates, nullptr);
  EXPECT_EQ(Page(), wizard->m_docStates->m_hWnd);
  EXPECT_TRUE(Enabled(ID_WIZNEXT));  // the generic page has categories
  check(*wizard->m_docStates, draft);
  Press(ID_WIZNEXT);
  EXPECT_EQ(Page(), wizard->m_generic.m_hWnd);
  EXPECT_FALSE(Enabled(ID_WIZNEXT)) << "a local theme has no sharing pages";
  check(wizard->m_generic, generic);
  // Going back and forward again must not lose the ticks of either page, as the result below
  // contains both.
  Press(ID_WIZBACK);
  EXPECT_EQ(Page(), wizard->m_docStates->m_hWnd);
  Press(ID_WIZNEXT);
  Press(ID_WIZFINISH);
  // The order is that of the pages, not that of the IDs: the document state 4 first, then the
  // generic category.
  EXPECT_EQ(wizard->TakeResult()->m_categories, (std::vector<long>{draft, generic}));
  Close();

  // Without the document states asked for, Next leads to the categories.
  Open(W::nidEmpty);
  CheckDlgButton(Page(), CNewItemPlacePage::kExtended, BST_CHECKED);
  Press(ID_WIZNEXT);
  EXPECT_EQ(wizard->m_docStates, nullptr);
  EXPECT_EQ(Page(), wizard->m_generic.m_hWnd);
}

TEST_F(NewItemWizard, ASharedThemeAsksHowToShareAndTakesTheFoldersWayWithInheritance) {
  Share(QelDataMan::gfInherit);
  const long folder = Folder(u"Team");
  Open(W::nidEmpty);
  HWND place = Page();
  CheckDlgButton(place, CNewItemPlacePage::kExtended, BST_CHECKED);
  SendMessageW(place, WM_COMMAND, MAKEWPARAM(CNewItemPlacePage::kExtended, BN_CLICKED), 0);
  EXPECT_TRUE(Enabled(ID_WIZNEXT));
  // Chosen before Next, because the sharing page offers the folder's own way only when there is a
  // folder.
  SelectFolder(folder);
  Press(ID_WIZNEXT);
  HWND sharing = Page();
  ASSERT_NE(sharing, place);
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(sharing, CNewItemSharingPage::kLikeFolder)));
  // With inheritance on and a folder chosen, this kind is set without any click.
  EXPECT_EQ(wizard->m_sharingPage.CheckedKind(), W::skLikeFolder);
  EXPECT_FALSE(Enabled(ID_WIZNEXT));  // Next only for custom sharing

  // Custom sharing offers the last page.
  CheckRadioButton(sharing, 1016, 1268, CNewItemSharingPage::kCustom);
  // The radio button is switched without a message to the page, so the click follows by hand; it
  // is what turns Next on.
  SendMessageW(sharing, WM_COMMAND, MAKEWPARAM(CNewItemSharingPage::kCustom, BN_CLICKED), 0);
  EXPECT_TRUE(Enabled(ID_WIZNEXT));
  Press(ID_WIZNEXT);
  EXPECT_NE(Page(), sharing);
  // The kind is handed to the wizard when the page is left with Next, and the last page then has
  // its sharing object.
  EXPECT_EQ(wizard->m_sharing, W::skCustom);
  ASSERT_NE(wizard->m_customPage.Sharing(), nullptr);
  Press(ID_WIZBACK);
  EXPECT_EQ(Page(), sharing);

  // Back to the first page and another theme: the choices start again.
  Press(ID_WIZBACK);
  EXPECT_EQ(Page(), place);
  // Called directly in place of choosing in the combo. The folder, the kind and the custom list
  // belong to the former theme, so all three are cleared.
  wizard->m_place.ThemeChanged();
  EXPECT_EQ(wizard->m_folderId, 0);
  EXPECT_EQ(wizard->m_sharing, W::skUndecided);
  EXPECT_TRUE(wizard->m_custom.empty());

  // Without a folder, the folder's way is not offered and private is taken instead.
  Press(ID_WIZNEXT);
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(Page(), CNewItemSharingPage::kLikeFolder)));
  // The same page as before, now without a folder: its earlier choice must not come back, and
  // private takes the place of the hidden kind.
  EXPECT_EQ(wizard->m_sharingPage.CheckedKind(), W::skPrivate);
  Press(ID_WIZFINISH);
  EXPECT_EQ(wizard->TakeResult()->m_sharing, W::skPrivate);
}

TEST_F(NewItemWizard, TheModalFormsAnswerNothingWhenCancelled) {
  // Has to be arranged before the call below, which returns only when the wizard has closed.
  kel::test::PressInRunningWizard(IDCANCEL);
  EXPECT_EQ(W::ShowNewItemDlg(nullptr, W::nidTitle, u"T").get(), nullptr);

  // Text that does not parse is reported, and the wizard still opens.
  kel::test::PressInRunningWizard(ID_WIZFINISH);
  CNewArticleInitPtr result = W::ShowNewItemDlgXML(nullptr, u"<x><Title>Kept</Title></y>");
  // The one box is the report of the broken text; Finish then still gives a full result for the
  // fixture's theme.
  EXPECT_EQ(boxes.Boxes().size(), 1u);
  ASSERT_NE(result.get(), nullptr);
  EXPECT_EQ(result->m_themeId, theme);
}

// Sending to another theme: the wizard offers the other themes only, moving is
// chosen first when the user may delete the sources; the copy takes the wizard's
// choices and the source goes.
TEST_F(NewItemWizard, SendingToAnotherThemeMovesTheArticleThroughTheWizard) {
  // The theme of the article itself is not offered, so this one is the only choice and Finish can
  // take it without a selection.
  const long second = kel::test::AddThemeRow(*man.GetDatabase()->GetDatabase(), u"Second");
  const long note = MakeArticle(QelDataMan::artComment, u"Travel note").GetID();
  kel::test::PressInRunningWizard(ID_WIZFINISH);
  KelmirSharedStaff::SendToDiffTheme(nullptr, {note}, man);
  // Looked up by theme and title, since the article in the other theme is a copy with an ID of its
  // own; the source is looked up by its old ID.
  EXPECT_EQ(Count(Fmt(u"SELECT Count(*) FROM Article WHERE ArtTheme=%d AND ArtTitle='Travel note'",
                      static_cast<int>(second))),
            1);
  EXPECT_EQ(Count(Fmt(u"SELECT Count(*) FROM Article WHERE ArtID=%d", static_cast<int>(note))), 0);
  EXPECT_TRUE(boxes.Boxes().empty());

  // Cancelled: nothing is sent.
  const long kept = MakeArticle(QelDataMan::artComment, u"Kept here").GetID();
  kel::test::PressInRunningWizard(IDCANCEL);
  KelmirSharedStaff::SendToDiffTheme(nullptr, {kept}, man);
  // Counted over all themes, so a copy made in spite of the cancel would give 2, and a deleted
  // source without a copy 0.
  EXPECT_EQ(Count(Fmt(u"SELECT Count(*) FROM Article WHERE ArtTitle='Kept here'")), 1);
}

}  // namespace
