// The client's shared article commands, its sharing of selections and its paste and
// drop of articles, over a data manager logged into a theme of the user's: the
// context menu, new items under parents, filing and document files, the large-share
// warning at its limits, the rights a shortcut gets, what each drop type does to the
// folders, and message files, Outlook items and links dropped onto a folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "client/ArticleCommands.h"
#include "client/ArticleDropTarget.h"
#include "client/PictureSaveDlg.h"
#include "client/DropFilesCmd.h"
#include "client/PasteArticlesCmd.h"
#include "kelmirshare/foundation/Paths.h"
#include "platform/win/controls/BasicControls.h"
#include "client/ShareCmd.h"
#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/controls/transfer/KelmirDataObject.h"
#include "kelmirshare/controls/transfer/OleDropTargetOuter.h"
#include "kelmirshare/foundation/StaticTables.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/MailFacades.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/services/OpenedThemeCache.h"
#include "kelmirshare/services/SharedStaff.h"
#include "platform/ole/DropFiles.h"
#include "platform/paths/PathText.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/GlobalMemory.h"
#include "platform/win/Keyboard.h"
#include "tests/client/ClipboardContent.h"
#include "tests/controls/HintRecorder.h"
#include "tests/interchange/fakes/FakeOutlook.h"
#include "tests/quandel/CallChannelTestSupport.h"
#include "platform/win/PropSheet.h"
#include "tests/ui/ModalSteps.h"
#include "client/ShareScope.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "platform/win/Clipboard.h"
#include "tests/datamanager/ManLightTestUtil.h"
#include "tests/support/RecordingMenuService.h"
#include "tests/support/TestSupport.h"
#include "tests/platform/RecordingLauncher.h"
#include "platform/text/Codec.h"

namespace {

using kel::test::Fmt;
using namespace QelDataMan;

bool g_ctrlDown = false;
bool KeyDown(int key) { return key == VK_CONTROL && g_ctrlDown; }

class ArticleTransferTest : public kel::test::ManLightTestBase {
 protected:
  void SetUp() override {
    kel::test::ManLightTestBase::SetUp();
    // The user's role may share in this theme.
    Sql(Fmt(u"UPDATE Role SET IsPersonal=1 WHERE RoleID=%d", static_cast<int>(me)));
    Relog();
    previousKeys = kel::win::SetKeyStateSource(&KeyDown);
    launcher.answer = false;
  }
  void TearDown() override {
    kel::win::SetKeyStateSource(previousKeys);
    g_ctrlDown = false;
    kel::test::ManLightTestBase::TearDown();
  }
  void Relog() {
    LoginTo(theme);
    man.Logout(true);
    man.Open(CString::FromUtf8(m.path));
    man.Login(theme, false);
  }
  std::vector<long> Comments(int n, const char16_t* title = u"C") {
    std::vector<long> ids;
    for (int i = 0; i < n; ++i) ids.push_back(MakeArticle(artComment, title).GetID());
    return ids;
  }
  // A document of the theme whose file has the size (a sparse file).
  long SizedDocument(const char* name, off_t size) {
    const std::string path = MakeFile(name, "");
    EXPECT_EQ(truncate(path.c_str(), size), 0);
    return LinkDocument(CString::FromUtf8(path));
  }
  size_t Warnings(UINT id) const {
    size_t n = 0;
    for (const auto& w : recorder.Warnings()) n += w.warningId == id;
    return n;
  }
  void Answer(int button) { recorder.QueueWarningAnswer({button, false}); }
  // A folder shared by another member, in which the user may only read.
  long ClosedFolder() {
    const long closed = MakeFolder(u"Closed");
    MakeReadOnlyForMe(closed);
    Sql(Fmt(u"UPDATE Article SET ArtShareState=%d WHERE ArtID=%d", static_cast<int>(shrPublished),
            static_cast<int>(closed)));
    Relog();
    return closed;
  }
  long MakeFolder(const char16_t* title) {
    MArticleEx folder(&man, MakeArticle(artFolder, title).GetID());
    man.GetArticles(queryFolders)->Add(folder);
    return folder.GetID();
  }
  long MakeSubfolder(const char16_t* title, long parent) {
    MArticleEx folder(&man, MakeArticle(artFolder, title).GetID());
    CFolder(&*std::make_unique<MArticleEx>(&man, parent)).GetChildren()->Add(folder);
    return folder.GetID();
  }
  void File(long article, long folder) {
    MArticleEx a(&man, article);
    CFolder(&*std::make_unique<MArticleEx>(&man, folder)).GetArticles(queryAll)->Add(a);
  }
  // Drops the articles (taken from folder `from`) of the theme onto the target.
  void Drop(long blockTheme, long from, const std::vector<long>& ids, long target, DWORD keys = MK_LBUTTON) {
    std::unique_ptr<VyxClipboard::CItems> items(CVyxClipboard::GetClipItems(from, ids));
    items->SetThemeID(blockTheme);
    CPasteArticlesCmd(keys, POINTL{10, 10}, *items, man, target).Execute();
    GlobalFree(static_cast<HGLOBAL>(static_cast<void*>(*items)));
  }
  std::vector<MRefreshHint::Action> Actions() const {
    std::vector<MRefreshHint::Action> actions;
    for (const auto& h : hints.hints)
      if (h) actions.push_back(h->action);
    return actions;
  }

  kel::ui::RecordingMessageBoxService recorder;
  kel::ui::ScopedMessageBoxService useRecorder{&recorder};
  kel::test::HintRecorder hints;
  kel::test::RecordingMenuService menus;
  kel::test::RecordingLauncher launcher;  // refuses: no background manager is started for index requests
  kel::test::CaptureServer manager;       // takes the index and fetch requests at once
  kel::win::KeyStateSource previousKeys = nullptr;
};

TEST_F(ArticleTransferTest, ALargeShareWarnsFromFiveHundredUnpublishedArticles) {
  std::vector<long> ids = Comments(499);
  ids.push_back(MakeArticle(artComment, u"Published", shrPublished).GetID());  // published ones do not count
  CShareCmd share(man);
  EXPECT_TRUE(share.ConfirmLargeShare(ids));
  EXPECT_TRUE(Warnings(5031) == 0);

  ids.push_back(MakeArticle(artComment, u"One more").GetID());
  Answer(IDNO);
  EXPECT_FALSE(share.ConfirmLargeShare(ids));
  ASSERT_EQ(Warnings(5031), 1u);
  Answer(IDYES);
  EXPECT_TRUE(share.ConfirmLargeShare(ids));
  // The user switched the warning off: nothing is counted or asked.
  SetNeedShowWarning(5031, false);
  EXPECT_TRUE(share.ConfirmLargeShare(ids));
  EXPECT_EQ(Warnings(5031), 2u);
  SetNeedShowWarning(5031, true);
}

TEST_F(ArticleTransferTest, ALargeShareWarnsFromTwentyMebibytesOfDocuments) {
  const long big = SizedDocument("big.bin", 20971519 - 1000);
  const long small = SizedDocument("small.bin", 1000);
  const long oneMore = SizedDocument("one.bin", 1);
  CShareCmd share(man);
  EXPECT_TRUE(share.ConfirmLargeShare({big, small}));
  EXPECT_TRUE(Warnings(5031) == 0);
  Answer(IDNO);
  EXPECT_FALSE(share.ConfirmLargeShare({big, small, oneMore}));
  EXPECT_EQ(Warnings(5031), 1u);
  // Refused: nothing was shared.
  Answer(IDNO);
  EXPECT_FALSE(share.ShareWithTheme({big, small, oneMore}, nullptr, static_cast<VyxPermissionType>(17)));
  EXPECT_NE(MArticleEx(&man, big).GetSharedState(), shrPublished);
}

TEST_F(ArticleTransferTest, AShortcutSharedWithTheThemeGetsTheShortcutsRights) {
  const long article = MakeArticle(artComment, u"Target").GetID();
  const long shortcut = KelmirSharedStaff::AddShortCut(man, article)->GetID();
  const long themeRole = man.GetCurrentTheme()->GetThemeRole()->GetRoleID();
  ASSERT_GT(themeRole, 0);
  ASSERT_TRUE(CShareCmd(man).ShareWithTheme({article, shortcut}, hints.m_hWnd, static_cast<VyxPermissionType>(17)));
  EXPECT_EQ(PermissionOf(article, themeRole), 17);
  EXPECT_EQ(PermissionOf(shortcut, themeRole), 21);
  EXPECT_EQ(MArticleEx(&man, shortcut).GetSharedState(), shrPublished);
  ASSERT_FALSE(hints.hints.empty());
  EXPECT_EQ(hints.hints.back()->action, MRefreshHint::Changed);
  EXPECT_EQ(hints.hints.back()->ids, (std::vector<LONG>{static_cast<LONG>(article), static_cast<LONG>(shortcut)}));
  // The auto-groom role is the one role a shortcut gives what was asked.
  const long other = KelmirSharedStaff::AddShortCut(man, article)->GetID();
  ASSERT_TRUE(CShareCmd(man).ShareWithOneRole(other, ROLE_AUTOGROOM, static_cast<VyxPermissionType>(17)));
  EXPECT_EQ(PermissionOf(other, ROLE_AUTOGROOM), 17);
}

TEST_F(ArticleTransferTest, ShareWithEveryoneDoesNothingWhereTheThemeCannotPublishOnTheWeb) {
  ASSERT_FALSE(CShareCmd(man).IsPossiblePblOnWeb());
  const long article = MakeArticle(artComment, u"C").GetID();
  Answer(IDYES);
  ArticleCmd_ExecShareCommand({article}, 34072, nullptr, man);
  EXPECT_EQ(PermissionOf(article, ROLE_EVERYONE), -1);
  EXPECT_FALSE(CShareCmd(man).ShareGlobally({article}, nullptr));
}

// A folder shared with its content counts what lies below it (nested folders with the
// subfolder scope) towards the limits, and copies its rights there; the folder alone
// is shared without counting or copying.
TEST_F(ArticleTransferTest, AFolderSharedWithItsContentCountsAndCopiesToWhatItHolds) {
  const long top = MakeFolder(u"Top");
  const long sub = MakeSubfolder(u"Sub", top);
  const long inTop = MakeArticle(artComment, u"In top").GetID();
  File(inTop, top);
  const long big = SizedDocument("nested.bin", 20971520);
  File(big, sub);
  const long themeRole = man.GetCurrentTheme()->GetThemeRole()->GetRoleID();
  CShareCmd share(man);

  EXPECT_TRUE(share.ConfirmLargeShareFolder(top, fcpContent)) << "without subfolders the big document is not counted";
  EXPECT_TRUE(Warnings(5031) == 0);
  Answer(IDNO);
  // Without its content the folder alone is shared: nothing is counted or asked.
  for (const long scope : {static_cast<long>(fcpEmpty), static_cast<long>(fcpSubfolders)})
    EXPECT_TRUE(share.ConfirmLargeShareFolder(top, scope)) << scope;
  EXPECT_TRUE(Warnings(5031) == 0);
  EXPECT_FALSE(share.ConfirmLargeShareFolder(top, fcpContent | fcpSubfolders));
  EXPECT_EQ(Warnings(5031), 1u);
  Answer(IDNO);
  EXPECT_FALSE(share.ShareFolder(top, CShareCmd::kWithTheme, nullptr, fcpContent | fcpSubfolders,
                                 static_cast<VyxPermissionType>(17)));
  EXPECT_EQ(PermissionOf(top, themeRole), -1) << "refused: nothing shared";

  // The folder alone: no warning, its content keeps its rights.
  hints.hints.clear();
  ASSERT_TRUE(share.ShareFolder(top, CShareCmd::kWithTheme, nullptr, fcpEmpty, static_cast<VyxPermissionType>(17)));
  EXPECT_EQ(Warnings(5031), 2u);
  EXPECT_EQ(PermissionOf(top, themeRole), 17);
  EXPECT_EQ(PermissionOf(inTop, themeRole), -1);
  ASSERT_FALSE(hints.hints.empty());
  EXPECT_EQ(hints.hints.back()->action, MRefreshHint::Changed);
  EXPECT_EQ(hints.hints.back()->GetID(), top);

  // With its content (the user's answer to the scope question): the rights go down.
  long asked = 0;
  CShareCmd::SetFolderScopeQuestion([&](MArticleEx& folder) {
    asked = folder.GetID();
    return static_cast<long>(fcpContent);
  });
  EXPECT_TRUE(share.ShareFolderWithTheme(top, nullptr, static_cast<VyxPermissionType>(17)));
  EXPECT_EQ(asked, top);
  EXPECT_EQ(PermissionOf(inTop, themeRole), 17);
  // Cancelled: nothing is shared.
  const long myRole = man.GetCurrentTheme()->GetCurrentRoleID();
  const long before = PermissionOf(sub, myRole);
  CShareCmd::SetFolderScopeQuestion([](MArticleEx&) { return -1L; });
  EXPECT_FALSE(share.ShareFolderWithMe(sub, nullptr));
  EXPECT_EQ(PermissionOf(sub, myRole), before);
  CShareCmd::SetFolderScopeQuestion(nullptr);
  // An empty folder is not asked about.
  const long empty = MakeFolder(u"Empty");
  MArticleEx emptyFolder(&man, empty);
  EXPECT_EQ(CheckFolderForDelete(emptyFolder), fcpEmpty);
  // Everyone: only where the theme may publish on the web.
  EXPECT_FALSE(share.ShareFolderGlobally(empty, nullptr));
}

// Sharing a folder asks which of its parts go along (dialog 275): only what the folder
// holds is offered, the items box follows the subfolders box, and the answer decides
// what the folder's new rights reach.
TEST_F(ArticleTransferTest, TheFolderScopeDialogOffersWhatTheFolderHoldsAndItsAnswerIsTheScope) {
  const long themeRole = man.GetCurrentTheme()->GetThemeRole()->GetRoleID();
  struct Case {
    const char* name;
    bool subfolder, item;
    // What the dialog shows, the clicks made, and the button pressed.
    bool subfoldersChecked, subfoldersEnabled, contentEnabled;
    std::vector<int> clicks;
    int button;
    bool shared, itemShared, subfolderShared;
  } cases[] = {
      {"subfolders only, as offered", true, false, true, true, true, {}, IDOK, true, false, true},
      // Unchecking the subfolders disables the items box; its check still counts.
      {"items checked, then subfolders off", true, false, true, true, true, {1002, 1001}, IDOK, true, false, false},
      {"items only: nothing by default", false, true, false, false, true, {}, IDOK, true, false, false},
      {"items only, asked for", false, true, false, false, true, {1002}, IDOK, true, true, false},
      // Sharing the content only reaches no subfolder.
      {"content only", true, true, true, true, true, {1001, 1002}, IDOK, true, true, false},
      {"cancelled", true, true, true, true, true, {}, IDCANCEL, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const long folder = MakeFolder(u"Scope");
    const long sub = c.subfolder ? MakeSubfolder(u"Inner", folder) : 0;
    const long item = c.item ? MakeArticle(artComment, u"Filed").GetID() : 0;
    if (item) File(item, folder);
    bool subfoldersChecked = false, subfoldersEnabled = false, contentEnabled = false, contentCheckedAtStart = true;
    HWND focusAtStart = nullptr, firstOffered = nullptr;
    kel::test::ModalSteps steps([&](HWND d) {
      focusAtStart = ::GetFocus();
      firstOffered = ::GetDlgItem(d, ::IsWindowEnabled(::GetDlgItem(d, 1001)) ? 1001 : 1002);
      subfoldersChecked = ::IsDlgButtonChecked(d, 1001) == BST_CHECKED;
      subfoldersEnabled = ::IsWindowEnabled(::GetDlgItem(d, 1001)) != FALSE;
      contentEnabled = ::IsWindowEnabled(::GetDlgItem(d, 1002)) != FALSE;
      contentCheckedAtStart = ::IsDlgButtonChecked(d, 1002) == BST_CHECKED;
      for (int id : c.clicks) ::SendMessageW(::GetDlgItem(d, id), BM_CLICK, 0, 0);
      if (c.clicks == std::vector<int>{1002, 1001}) {
        EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(d, 1002))) << "the items box follows the subfolders box";
      }
      ::SendMessageW(d, WM_COMMAND, MAKEWPARAM(c.button, BN_CLICKED), 0);
    });
    EXPECT_EQ(CShareCmd(man).ShareFolderWithTheme(folder, nullptr, static_cast<VyxPermissionType>(17)), c.shared);
    ASSERT_TRUE(steps.Ran());
    EXPECT_EQ(subfoldersChecked, c.subfoldersChecked);
    EXPECT_EQ(subfoldersEnabled, c.subfoldersEnabled);
    EXPECT_EQ(contentEnabled, c.contentEnabled);
    EXPECT_FALSE(contentCheckedAtStart);
    EXPECT_EQ(focusAtStart, firstOffered) << "the keyboard starts on the first box offered";
    EXPECT_EQ(PermissionOf(folder, themeRole), c.shared ? 17 : -1);
    if (item) { EXPECT_EQ(PermissionOf(item, themeRole) == 17, c.itemShared); }
    if (sub) { EXPECT_EQ(PermissionOf(sub, themeRole) == 17, c.subfolderShared); }
  }
  // A folder that holds nothing is shared without a question.
  const long empty = MakeFolder(u"Empty");
  kel::test::ModalSteps none([](HWND d) { ::SendMessageW(d, WM_COMMAND, IDCANCEL, 0); });
  EXPECT_TRUE(CShareCmd(man).ShareFolderWithTheme(empty, nullptr, static_cast<VyxPermissionType>(17)));
  EXPECT_FALSE(none.Ran());
  EXPECT_EQ(PermissionOf(empty, themeRole), 17);
}

// The switches the client's theme and connection dialogs read.
TEST(ClientOptionSwitches, ReadTheirDefaultsAndWhatIsStored) {
  DeleteAppKey(u"Options", u"UseKeProxy");
  DeleteAppKey(u"Options", u"ShowStartThemeWizard");
  EXPECT_FALSE(IsUseKeProxyClient());
  EXPECT_TRUE(IsShowStartThemeWizard());
  WriteAppLong(u"Options", u"UseKeProxy", 2);
  EXPECT_TRUE(IsUseKeProxyClient()) << "any value but 0";
  SetShowStartThemeWizard(false);
  EXPECT_EQ(ReadAppLong(u"Options", u"ShowStartThemeWizard", 7), 0);
  EXPECT_FALSE(IsShowStartThemeWizard());
  SetShowStartThemeWizard(true);
  EXPECT_EQ(ReadAppLong(u"Options", u"ShowStartThemeWizard", 7), 1);
  DeleteAppKey(u"Options", u"UseKeProxy");
  DeleteAppKey(u"Options", u"ShowStartThemeWizard");
}

// A sharing menu as the views prepare it, read back as bits: the fixed items present and
// enabled, then the enabled role items from bit 10 in menu order, at most 19 of them.
TEST_F(ArticleTransferTest, TheShareMenuStateReadsTheItemsAndUpToNineteenRoles) {
  HMENU menu = ::CreatePopupMenu();
  HMENU sub = ::CreatePopupMenu();
  ::AppendMenuW(menu, MF_STRING, 32804, u"Properties");
  ::AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"Share");
  ::AppendMenuW(sub, MF_STRING, 34071, u"Theme");
  ::AppendMenuW(sub, MF_STRING | MF_GRAYED, 34073, u"Off hold");
  ::AppendMenuW(sub, MF_STRING, 34111, u"Me");
  for (UINT r = 1; r <= 25; ++r) ::AppendMenuW(sub, MF_STRING | (r == 2 ? MF_GRAYED : 0), 10000000 + r, u"Role");
  ::AppendMenuW(sub, MF_STRING, 34011, u"Dialog");
  const int bits = ArticleCmd_GetShareMenuState(menu);
  EXPECT_EQ(bits & 0x3F, (1 << 1) | (1 << 2) | (1 << 5)) << "34073 greyed, 34072 and 34268 missing";
  EXPECT_TRUE(bits & (1 << 10));
  EXPECT_FALSE(bits & (1 << 11)) << "the second role is greyed";
  for (int bit = 12; bit < 10 + 19; ++bit) EXPECT_TRUE(bits & (1 << bit)) << bit;
  EXPECT_FALSE(bits & (1 << 29)) << "the end lies 20 positions after 34111";

  // Without 34011 only the fixed items count.
  ::DeleteMenu(sub, 34011, MF_BYCOMMAND);
  EXPECT_EQ(ArticleCmd_GetShareMenuState(menu), (1 << 1) | (1 << 2));
  ::DestroyMenu(menu);
}

TEST_F(ArticleTransferTest, OnHoldDocumentsAreReleasedAndReadRightsAreChecked) {
  const long a = SizedDocument("held-a.txt", 10), b = SizedDocument("held-b.txt", 10);
  Sql(Fmt(u"UPDATE Article SET ArtShareState=%d WHERE ArtID IN (%d,%d)", static_cast<int>(shrOnHold), static_cast<int>(a),
          static_cast<int>(b)));
  Relog();
  ASSERT_EQ(MArticleEx(&man, a).GetSharedState(), shrOnHold);
  CShareCmd share(man);
  hints.hints.clear();
  ASSERT_TRUE(share.RemoveOnHold({a, b}, hints.m_hWnd, true));
  EXPECT_EQ(MArticleEx(&man, a).GetSharedState(), shrPublished);
  EXPECT_EQ(MArticleEx(&man, b).GetSharedState(), shrPublished);
  ASSERT_EQ(Actions(), (std::vector<MRefreshHint::Action>{MRefreshHint::Changed}));
  EXPECT_FALSE(share.RemoveOnHold({a, 999999}, nullptr, false)) << "an article that is not there";

  // Read rights: an article is denied to a role when neither that role nor the user's
  // own may read it.
  const long c = MakeArticle(artComment, u"C").GetID();
  const long d = MakeArticle(artComment, u"D", shrPublished).GetID();  // shared, not made by this role
  const long themeRole = man.GetCurrentTheme()->GetThemeRole()->GetRoleID();
  EXPECT_FALSE(share.FindFirstDenied({themeRole}, {c, d})) << "the user reads both";
  EXPECT_TRUE(share.CheckPermByID(c));
  SetCreator(d, other);
  Sql(Fmt(u"DELETE FROM Permission WHERE ArtID=%d", static_cast<int>(d)));
  Relog();
  std::unique_ptr<MArticleEx> denied = share.FindFirstDenied({-themeRole}, {c, d});
  ASSERT_TRUE(denied);
  EXPECT_EQ(denied->GetID(), d);
  EXPECT_FALSE(share.CheckPermByID(d));
}

// The drop types: a plain drag in the theme moves (the article leaves every folder, the
// source folder hears of it), Ctrl files it too, another theme imports a copy with its
// document.
TEST_F(ArticleTransferTest, EachDropTypeFilesTheArticlesItsWay) {
  const long a = MakeFolder(u"A"), b = MakeFolder(u"B"), c = MakeFolder(u"C"), d = MakeFolder(u"D");
  const long moved = MakeArticle(artComment, u"Moved").GetID();
  File(moved, a);
  File(moved, c);
  Drop(theme, a, {moved}, b);
  EXPECT_FALSE(IsFiledIn(moved, a));
  EXPECT_FALSE(IsFiledIn(moved, c)) << "a move leaves every folder";
  EXPECT_TRUE(IsFiledIn(moved, b));
  ASSERT_EQ(Actions(), (std::vector<MRefreshHint::Action>{MRefreshHint::RemovedFrom, MRefreshHint::AddedTo}));
  EXPECT_EQ(hints.hints[0]->GetLParam(), a);
  EXPECT_EQ(hints.hints[1]->GetLParam(), b);

  hints.hints.clear();
  g_ctrlDown = true;
  Drop(theme, b, {moved}, d, MK_LBUTTON | MK_CONTROL);
  EXPECT_TRUE(IsFiledIn(moved, b));
  EXPECT_TRUE(IsFiledIn(moved, d)) << "with Ctrl the article is filed as well";
  EXPECT_EQ(Actions(), (std::vector<MRefreshHint::Action>{MRefreshHint::AddedTo}));
  EXPECT_TRUE(menus.shown.empty());

  // From another theme: the copy menu's answer imports the article with its document.
  g_ctrlDown = false;
  long otherTheme = AddTheme(u"Elsewhere", stGlobal, 0);
  LoginTo(otherTheme);
  const std::string file = kel::test::NewTempDir("elsewhere") + "/plan.txt";
  std::ofstream(file) << "the plan";
  MArticleEx doc = MakeArticle(artDocument, u"Plan");
  doc.SetLinkUser(CString::FromUtf8(file));
  doc.Update2(autNoAutoSharing);
  LoginTo(theme);
  const long docs = Articles(artDocument);
  hints.hints.clear();
  menus.Answer(34281);
  Drop(otherTheme, 0, {doc.GetID()}, b);
  ASSERT_EQ(Articles(artDocument), docs + 1);
  const long copy = Count(Fmt(u"SELECT Max(ArtID) FROM Article WHERE ArtType=2 AND ArtTheme=%d", static_cast<int>(theme)));
  EXPECT_TRUE(IsFiledIn(copy, b));
  const std::string copied = kel::ToPosixPath(MArticleEx(&man, copy).GetDocLink());
  EXPECT_NE(copied, file);
  std::ifstream in(copied);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the plan");
  EXPECT_EQ(Actions(), (std::vector<MRefreshHint::Action>{MRefreshHint::AddedTo}));
  EXPECT_EQ(hints.hints[0]->ids, (std::vector<LONG>{static_cast<LONG>(copy)}));

  // Its file gone: nothing is imported.
  std::filesystem::remove(file);
  menus.Answer(34281);
  Drop(otherTheme, 0, {doc.GetID()}, b);
  EXPECT_EQ(Articles(artDocument), docs + 1);
  ASSERT_FALSE(recorder.Boxes().empty());
  EXPECT_NE(recorder.Boxes().back().text.find(u"Plan"), std::u16string::npos) << "box 1536 names the document";
}

TEST_F(ArticleTransferTest, ARefusedFolderStopsTheDropWhereItIsAndTopLevelDropsSendNoAddedHint) {
  const long top = MakeFolder(u"Top");
  const long child = MakeSubfolder(u"Child", top);
  const long after = MakeArticle(artComment, u"After").GetID();
  // The folder into its own child: refused, the comment after it is not filed.
  Drop(theme, 0, {top, after}, child);
  EXPECT_FALSE(IsFiledIn(after, child));
  EXPECT_EQ(ParentFolder(top), 0);

  // A folder moved onto the folder that holds it is refused and stays where it was.
  Drop(theme, top, {child}, top);
  EXPECT_EQ(ParentFolder(child), top);

  hints.hints.clear();
  Drop(theme, top, {child}, CPasteArticlesCmd::kTopLevel);
  EXPECT_TRUE(IsRootFolder(child));
  EXPECT_NE(ParentFolder(child), top);
  EXPECT_EQ(Actions(), (std::vector<MRefreshHint::Action>{MRefreshHint::RemovedFrom}));

  // A comment moved onto the top level (the mind map's theme) has no place there: it
  // stays in its folder rather than being taken out and filed nowhere.
  const long note = MakeArticle(artComment, u"Note").GetID();
  File(note, top);
  hints.hints.clear();
  Drop(theme, top, {note}, CPasteArticlesCmd::kTopLevel);
  EXPECT_TRUE(IsFiledIn(note, top));
  EXPECT_TRUE(Actions().empty());
}

TEST_F(ArticleTransferTest, TheAddCheckLooksAtUpToTwentyFiveItems) {
  const long folder = MakeFolder(u"F");
  const long filed = MakeArticle(artComment, u"In").GetID();
  File(filed, folder);
  std::vector<long> ids = Comments(24);
  ids.push_back(filed);
  std::unique_ptr<VyxClipboard::CItems> items(CVyxClipboard::GetClipItems(0, ids));
  EXPECT_TRUE(ArticleCmd_IsAnyInFolder(man, *items, folder));
  EXPECT_FALSE(ArticleCmd_IsAnyInFolder(man, *items, 0));
  GlobalFree(static_cast<HGLOBAL>(static_cast<void*>(*items)));
  ids.push_back(MakeArticle(artComment, u"26th").GetID());
  items.reset(CVyxClipboard::GetClipItems(0, ids));
  EXPECT_FALSE(ArticleCmd_IsAnyInFolder(man, *items, folder)) << "more than 25 items are not checked";
  GlobalFree(static_cast<HGLOBAL>(static_cast<void*>(*items)));
}

// A dropped file with its content (a copy of an entry would leave its stream behind).
void AddMessageFile(std::list<OleDropTarget::CDropFile>& files, const char16_t* name, const std::string& content) {
  IStream* raw = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &raw), S_OK);
  _com_ptr_t<IStream> stream(raw, false);
  ULONG written = 0;
  stream->Write(content.data(), static_cast<ULONG>(content.size()), &written);
  files.emplace_back(name);
  files.back().SetStream(stream);
}

TEST_F(ArticleTransferTest, AMessageFileDroppedTwiceFilesTheFirstArticleAgain) {
  const long folder = MakeFolder(u"Mail"), other = MakeFolder(u"Other");
  const std::string message =
      "From: Jane Roe <jane@example.com>\r\nTo: max@example.com\r\nCc: eve@example.com\r\nSubject: Quarterly plan\r\n"
      "Content-Type: text/plain; charset=utf-8\r\n\r\nThe plan is ready.\r\nJane\r\n";
  std::list<OleDropTarget::CDropFile> files;
  AddMessageFile(files, u"plan", message);
  std::vector<long> first;
  ArticleCmd_ImportMailItems(files, folder, man, &first);
  ASSERT_EQ(first.size(), 1u);
  MArticleEx mail(&man, first[0]);
  EXPECT_EQ(mail.GetType(), artEmail);
  EXPECT_TRUE(IsFiledIn(first[0], folder));
  CEmail email(&mail);
  EXPECT_EQ(email.GetSubject(), CString(u"Quarterly plan"));
  EXPECT_NE(email.GetSender().Find(u"jane@example.com"), -1);
  EXPECT_NE(email.GetRecipient().Find(u"max@example.com"), -1);
  EXPECT_NE(email.GetCC().Find(u"eve@example.com"), -1);
  EXPECT_NE(email.GetBody().Find(u"The plan is ready.<br />Jane"), -1) << email.GetBody().ToUtf8();
  const long mails = Articles(artEmail);

  std::list<OleDropTarget::CDropFile> again;
  AddMessageFile(again, u"plan copy", message);
  std::vector<long> second;
  ArticleCmd_ImportMailItems(again, other, man, &second);
  EXPECT_EQ(second, first) << "the article of the first drop is filed again";
  EXPECT_EQ(Articles(artEmail), mails);
  EXPECT_TRUE(IsFiledIn(first[0], other));
}

// A view's registered drop target files dragged articles into the folder the view
// names under the point; where it names none, the drop is declined.
TEST_F(ArticleTransferTest, AViewsDropTargetFilesDraggedArticlesIntoTheFolderUnderThePoint) {
  const long source = MakeFolder(u"Source"), target = MakeFolder(u"Target");
  const long article = MakeArticle(artComment, u"Dragged").GetID();
  File(article, source);
  HWND view = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 200, 200, nullptr, nullptr, nullptr, nullptr);
  CArticleDropTarget drop(&man, [&](POINTL pt) { return pt.y < 100 ? target : 0; });
  ASSERT_TRUE(drop.Register(view));
  _com_ptr_t<CKelmirDataObject> data(new CKelmirDataObject(), false);
  data->SetVyxMan(man);
  data->SetData({article}, gKelmirArtsClipFrmt, source);

  DWORD effect = DROPEFFECT_MOVE | DROPEFFECT_COPY;
  ASSERT_EQ(drop.Get()->DragEnter(data.GetInterfacePtr(), MK_LBUTTON, POINTL{10, 150}, &effect), S_OK);
  EXPECT_NE(drop.Get()->DragOver(MK_LBUTTON, POINTL{10, 150}, &effect), S_OK) << "no folder there";
  effect = DROPEFFECT_MOVE | DROPEFFECT_COPY;
  ASSERT_EQ(drop.Get()->DragOver(MK_LBUTTON, POINTL{10, 50}, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_MOVE));
  effect = DROPEFFECT_MOVE | DROPEFFECT_COPY;
  ASSERT_EQ(drop.Get()->Drop(data.GetInterfacePtr(), MK_LBUTTON, POINTL{10, 50}, &effect), S_OK);
  EXPECT_TRUE(IsFiledIn(article, target));
  EXPECT_FALSE(IsFiledIn(article, source)) << "a plain drag in the theme moves";
  DestroyWindow(view);
}

// The right-button drop menu offers what fits the items: no shortcut within the theme,
// no add where an item is filed in the target already or across themes; folders are
// copied without asking.
TEST_F(ArticleTransferTest, TheDropMenuOffersWhatFitsTheItems) {
  const long target = MakeFolder(u"Target");
  const long filed = MakeArticle(artComment, u"Filed").GetID();
  const long loose = MakeArticle(artComment, u"Loose").GetID();
  File(filed, target);
  auto drop = [&](long blockTheme, const std::vector<long>& ids, UINT answer) {
    std::unique_ptr<VyxClipboard::CItems> items(CVyxClipboard::GetClipItems(0, ids));
    items->SetThemeID(blockTheme);
    menus.Answer(answer);
    const int chosen = ArticleCmd_ShowDropMenu(hints.m_hWnd, man, *items, target);
    GlobalFree(static_cast<HGLOBAL>(static_cast<void*>(*items)));
    return chosen;
  };
  struct Case {
    const char* what;
    long theme;
    std::vector<long> ids;
    UINT answer;
    int result;
    std::vector<UINT> offered, missing;
  };
  const long elsewhere = theme + 1000;
  const Case cases[] = {
      {"in the theme", theme, {loose}, 34282, 34282, {34281, 34282, 34326}, {34328}},
      {"one already filed", theme, {loose, filed}, 34326, 34326, {34281, 34326}, {34282, 34328}},
      {"another theme", elsewhere, {loose}, 34328, 34328, {34281, 34328}, {34282}},
      {"cancelled", theme, {loose}, 34331, 0, {34331}, {}},
      {"nothing chosen", theme, {loose}, 0, 0, {}, {}},
  };
  for (const Case& c : cases) {
    menus.shown.clear();
    EXPECT_EQ(drop(c.theme, c.ids, c.answer), c.result) << c.what;
    ASSERT_EQ(menus.shown.size(), 1u) << c.what;
    for (UINT id : c.offered) EXPECT_TRUE(kel::test::FindItem(menus.shown[0].items, id)) << c.what << " " << id;
    for (UINT id : c.missing) EXPECT_FALSE(kel::test::FindItem(menus.shown[0].items, id)) << c.what << " " << id;
    EXPECT_TRUE(menus.shown[0].flags & TPM_RIGHTBUTTON);
  }
  menus.shown.clear();
  menus.answers.clear();
  EXPECT_EQ(drop(theme, {loose, MakeFolder(u"Dragged folder")}, 0), 34281);
  EXPECT_TRUE(menus.shown.empty()) << "folders are copied without asking";
}

// Outlook items dropped onto a folder become articles filed there, in order; an item
// that makes no article ends the adding with a message, keeping what was made.
TEST_F(ArticleTransferTest, DroppedOutlookItemsBecomeArticlesUntilOneFails) {
  kel::test::FakeMapiProvider mapi;
  kel::test::FakeOutlook outlook(mapi);
  const long folder = MakeFolder(u"From Outlook");
  auto task = outlook.AddItem(outlook.Folder(olFolderTasks), olTaskItem);
  task->Set(u"Subject", _variant_t(u"Call the printer"));
  auto note = outlook.AddItem(outlook.Folder(olFolderNotes), olNoteItem);
  note->Set(u"Body", _variant_t(u"Paper is out"));
  auto journal = kel::test::NewFake();
  journal->Set(u"Class", _variant_t(42));  // a kind no article is made of
  auto late = outlook.AddItem(outlook.Folder(olFolderTasks), olTaskItem);
  late->Set(u"Subject", _variant_t(u"Never reached"));

  std::vector<_com_ptr_t<IDispatch>> items{IDispatchPtr(task.GetInterfacePtr()), IDispatchPtr(note.GetInterfacePtr()),
                                           IDispatchPtr(journal.GetInterfacePtr()), IDispatchPtr(late.GetInterfacePtr())};
  const size_t boxes = recorder.Boxes().size();
  std::vector<long> ids{12345};
  EXPECT_EQ(ArticleCmd_DropOutlookItems(items, folder, man, &ids), 2);
  ASSERT_EQ(ids.size(), 2u) << "the list is cleared first";
  EXPECT_EQ(MArticleEx(&man, ids[0]).GetTitleUser(), CString(u"Call the printer"));
  EXPECT_EQ(MArticleEx(&man, ids[0]).GetType(), artTask);
  EXPECT_TRUE(IsFiledIn(ids[0], folder));
  EXPECT_TRUE(IsFiledIn(ids[1], folder));
  ASSERT_EQ(recorder.Boxes().size(), boxes + 1);
  EXPECT_NE(recorder.Boxes().back().text.find(u"could not be added"), std::u16string::npos);
  EXPECT_EQ(Count(Fmt(u"SELECT Count(*) FROM Article WHERE ArtTitle='Never reached'")), 0);

  // Without a folder the items are made unfiled; into a folder the user may not file
  // into nothing is made.
  std::vector<_com_ptr_t<IDispatch>> one{IDispatchPtr(late.GetInterfacePtr())};
  EXPECT_EQ(ArticleCmd_DropOutlookItems(one, 0, man, &ids), 1);
  EXPECT_EQ(ParentFolder(ids[0]), 0);
  const long closed = ClosedFolder();
  EXPECT_EQ(ArticleCmd_DropOutlookItems(one, closed, man, &ids), 0);
}

// Dropped web links become URL articles filed into the folder; the views hear of them.
TEST_F(ArticleTransferTest, DroppedLinksBecomeUrlArticlesInTheFolder) {
  const long folder = MakeFolder(u"Links");
  std::list<OleDropTarget::COleDropTargetURL::CURL> urls{{u"https://example.com/plan", u"The plan"},
                                                         {u"https://example.com/other", u""}};
  hints.hints.clear();
  ArticleCmd_StoreOutlookItems(urls, folder, man, true);
  const long plan = Count(u"SELECT Max(ArtID) FROM Article WHERE ArtTitle='The plan'");
  ASSERT_GT(plan, 0);
  EXPECT_EQ(MArticleEx(&man, plan).GetType(), artURL);
  EXPECT_TRUE(IsFiledIn(plan, folder));
  EXPECT_EQ(Articles(artURL), 2);
  ASSERT_EQ(Actions(), (std::vector<MRefreshHint::Action>{MRefreshHint::Created}));
  EXPECT_EQ(hints.hints[0]->ids.size(), 2u);

  // A folder the user may not file into takes nothing.
  const long closed = ClosedFolder();
  std::list<OleDropTarget::COleDropTargetURL::CURL> more{{u"https://example.com/third", u"Third"}};
  ArticleCmd_StoreOutlookItems(more, closed, man, true);
  EXPECT_EQ(Articles(artURL), 2);
}

// ---- shared article commands

TEST_F(ArticleTransferTest, TheContextMenuFollowsTheSelectionSize) {
  const long a = MakeArticle(artComment, u"A").GetID(), b = MakeArticle(artComment, u"B").GetID();
  const UINT oneOnly[] = {32804, 32835, 34034, 34014, 34033};
  const UINT editing[] = {32798, 32810, 34130, 34161, 34277, 34154, 34092, 34139};
  // The export to Outlook also needs something that answers as Outlook.
  constexpr UINT kExportToOutlook = 34023;
  auto build = [&](const std::vector<long>& ids) {
    HMENU menu = ::CreatePopupMenu();
    for (UINT id : oneOnly) ::AppendMenuW(menu, MF_STRING, id, u"x");
    for (UINT id : editing) ::AppendMenuW(menu, MF_STRING, id, u"x");
    ::AppendMenuW(menu, MF_STRING, kExportToOutlook, u"x");
    for (UINT id : {34238u, 34011u, 34212u, 57634u, 57637u}) ::AppendMenuW(menu, MF_STRING, id, u"x");
    ArticleCmd_InitContextMenu(menu, ids, man);
    return menu;
  };
  auto grey = [](HMENU m, UINT id) { return (::GetMenuState(m, id, MF_BYCOMMAND) & MF_GRAYED) != 0; };
  auto present = [](HMENU m, UINT id) { return ::GetMenuState(m, id, MF_BYCOMMAND) != static_cast<UINT>(-1); };

  CVyxClipboard::EmptyClipboard();
  OpenedThemeGlobalCache::GetCache().SetVyxMan(&man);  // the theme's mode: writable
  HMENU none = build({});
  for (UINT id : oneOnly) EXPECT_TRUE(grey(none, id)) << id;
  for (UINT id : editing) EXPECT_TRUE(grey(none, id)) << id;
  EXPECT_TRUE(grey(none, kExportToOutlook));
  EXPECT_TRUE(grey(none, 34011));
  EXPECT_FALSE(present(none, 57634)) << "nothing to copy";
  EXPECT_FALSE(present(none, 34238));
  EXPECT_FALSE(present(none, 34212)) << "not a work-flow theme";
  EXPECT_TRUE(grey(none, 57637)) << "the clipboard holds no articles";
  ::DestroyMenu(none);

  ArticleCmd_CopyToClipboard({a}, man);
  HMENU one = build({a});
  for (UINT id : oneOnly) EXPECT_FALSE(grey(one, id)) << id;
  for (UINT id : editing) EXPECT_FALSE(grey(one, id)) << id;
  EXPECT_TRUE(grey(one, kExportToOutlook)) << "nothing answers as Outlook";
  {
    kel::test::FakeMapiProvider mapi;
    kel::test::FakeOutlook outlook(mapi);
    HMENU offered = build({a});
    EXPECT_FALSE(grey(offered, kExportToOutlook)) << "something answers as Outlook";
    ::DestroyMenu(offered);
  }
  EXPECT_TRUE(present(one, 34238));
  EXPECT_FALSE(grey(one, 57637)) << "articles on the clipboard";
  EXPECT_EQ(::GetMenuDefaultItem(one, FALSE, 0), 32835u);
  ::DestroyMenu(one);

  HMENU two = build({a, b});
  for (UINT id : oneOnly) EXPECT_TRUE(grey(two, id)) << id;
  for (UINT id : editing) EXPECT_FALSE(grey(two, id)) << id;
  EXPECT_FALSE(present(two, 34238));
  EXPECT_TRUE(present(two, 57634));
  ::DestroyMenu(two);
  CVyxClipboard::EmptyClipboard();
  OpenedThemeGlobalCache::GetCache().SetVyxMan(nullptr);
}

TEST_F(ArticleTransferTest, ANewItemUnderAParentTheUserMayNotAddToIsRefusedOrMadeWithoutIt) {
  const long closed = ClosedFolder();
  const long folders = Articles(artFolder);
  const size_t boxes = recorder.Boxes().size();
  ArticleCmd_NewItemByCommand(34124, closed, true, man);
  EXPECT_EQ(Articles(artFolder), folders) << "refused and told";
  ASSERT_EQ(recorder.Boxes().size(), boxes + 1);
  EXPECT_NE(recorder.Boxes().back().text.find(u"Closed"), std::u16string::npos);

  // A folder is made through its property sheet, confirmed here.
  auto confirmed = [&](long parent, bool tell) {
    kel::test::ActiveModalStep ok(
        nullptr,
        [](HWND sheet) {
          SetDlgItemTextW(reinterpret_cast<HWND>(SendMessageW(sheet, PSM_INDEXTOHWND, 0, 0)), 1003, u"Named");
          SendMessageW(sheet, WM_COMMAND, IDOK, 0);
        },
        u"KELMIR_FloatWnd");
    ArticleCmd_NewItemByCommand(34124, parent, tell, man);
    EXPECT_TRUE(ok.Ran());
  };
  confirmed(closed, false);
  ASSERT_EQ(Articles(artFolder), folders + 1) << "made without the parent";
  const long made = Count(Fmt(u"SELECT Max(ArtID) FROM Article WHERE ArtType=%d", static_cast<int>(artFolder)));
  EXPECT_NE(ParentFolder(made), closed);
  EXPECT_EQ(recorder.Boxes().size(), boxes + 1);

  const long open = MakeFolder(u"Open");
  confirmed(open, true);
  const long child = Count(Fmt(u"SELECT Max(ArtID) FROM Article WHERE ArtType=%d", static_cast<int>(artFolder)));
  EXPECT_EQ(ParentFolder(child), open);
  EXPECT_EQ(ArticleCmd_KindOfCommand(32785), queryTasks);
  EXPECT_EQ(ArticleCmd_KindOfCommand(34122), queryComments);
  EXPECT_EQ(ArticleCmd_KindOfCommand(34121), queryVOX);
  EXPECT_EQ(ArticleCmd_KindOfCommand(32804), 0);
}

// A double click on a folder selects it in the main window and marks it read; a
// comment outside a discussion opens, one inside goes to the discussion view.
TEST_F(ArticleTransferTest, SelectingAFolderShowsItAndACommentInADiscussionGoesToItsView) {
  const long folder = MakeFolder(u"Read me");
  Sql(Fmt(u"UPDATE Article SET ArtShareState=0 WHERE ArtID=%d", static_cast<int>(folder)));
  MArticleEx f(&man, folder);
  f.PutValue(0x20007, 1L);
  f.Update();
  hints.requests.clear();
  ArticleCmd_OnSelectArticle(nullptr, folder, man, false);
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  ASSERT_EQ(hints.requests.size(), 1u);
  EXPECT_EQ(hints.requests[0].msg, 2345u);
  EXPECT_EQ(static_cast<long>(hints.requests[0].wParam), folder);
  EXPECT_EQ(MArticleEx(&man, folder).GetValueL(0x20007, 0), 0) << "marked read";

  MArticleEx topic = MakeArticle(artComment, u"Topic");
  topic.PutValue(56, 1L);
  topic.Update();
  hints.requests.clear();
  EXPECT_EQ(ArticleCmd_OpenComment(topic.GetID(), 3, man), 1);
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  ASSERT_EQ(hints.requests.size(), 1u);
  EXPECT_EQ(hints.requests[0].msg, 2346u);
  EXPECT_EQ(hints.requests[0].lParam, 3);
  EXPECT_EQ(ArticleCmd_OpenComment(999999, 0, man), 0);
}

TEST_F(ArticleTransferTest, ArticlesGoIntoTheThemeTopAndSearchFoldersTakeNothing) {
  const long top = MakeFolder(u"Top page");
  man.SetDefaultThemeTop(MArticleEx(&man, top));
  const long a = MakeArticle(artComment, u"A").GetID(), b = MakeArticle(artComment, u"B").GetID();
  hints.hints.clear();
  ArticleCmd_AddToThemeTop({a, b}, man);
  EXPECT_TRUE(IsFiledIn(a, top));
  EXPECT_TRUE(IsFiledIn(b, top));
  ASSERT_EQ(Actions(), (std::vector<MRefreshHint::Action>{MRefreshHint::Changed}));

  EXPECT_TRUE(ArticleCmd_CanAddToFolderByID(top, man));
  EXPECT_FALSE(ArticleCmd_CanAddToFolderByID(ClosedFolder(), man));
}

// Document files moved into the theme's data folder get a free name there; the
// article follows its file.
// What other programs get of copied articles: their titles as text, one a line, and
// the files of the documents whose file is here; the articles' own block as ever.
TEST_F(ArticleTransferTest, CopiedArticlesOfferTheirTitlesAndTheirDocumentsFiles) {
  const long comment = MakeArticle(artComment, u"Plans").GetID();
  const std::string here = MakeFile("report.txt", "numbers");
  const long doc = LinkDocument(CString::FromUtf8(here));
  const std::string gone = MakeFile("gone.txt", "x");
  const long missing = LinkDocument(CString::FromUtf8(gone));
  std::filesystem::remove(gone);
  struct Case {
    const char* name;
    std::vector<long> ids;
    std::u16string text;
    std::vector<std::u16string> files;
  };
  const Case cases[] = {
      {"a comment", {comment}, u"Plans", {}},
      {"a comment and a document", {comment, doc}, u"Plans\r\ndoc", {kel::Utf8ToUtf16(here)}},
      {"a document whose file is gone", {missing}, u"doc", {}},
  };
  auto bytesOf = [](UINT format) {
    HGLOBAL block = GetClipboardData(format);
    if (!block) return std::string();
    std::string bytes(static_cast<const char*>(GlobalLock(block)), GlobalSize(block));
    GlobalUnlock(block);
    return bytes;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVyxClipboard::EmptyClipboard();
    ArticleCmd_CopyToClipboard(c.ids, man);
    VyxClipboard::CRetItems items;
    ASSERT_TRUE(CVyxClipboard().GetArticles(items));
    std::vector<long> ids;
    items >> ids;
    EXPECT_EQ(ids, c.ids);
    ASSERT_TRUE(OpenClipboard(nullptr));
    std::u16string text = kel::LeBytesToUtf16(bytesOf(CF_UNICODETEXT));
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    const std::string drop = bytesOf(CF_HDROP);
    CloseClipboard();
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(kel::ole::ReadDropFiles(reinterpret_cast<const unsigned char*>(drop.data()), drop.size()), c.files);
  }
  CVyxClipboard::EmptyClipboard();
}

TEST_F(ArticleTransferTest, ADocumentsFileMovesIntoTheDataFolderUnderAFreeName) {
  const std::string outside = kel::test::NewTempDir("outside") + "/report.txt";
  std::ofstream(outside) << "numbers";
  const long doc = LinkDocument(CString::FromUtf8(outside));
  const std::string again = kel::test::NewTempDir("outside-again") + "/report.txt";
  std::ofstream(again) << "more numbers";
  const long second = LinkDocument(CString::FromUtf8(again));
  const std::string dataDir = kel::ToPosixPath(man.GetCurrentTheme()->GetDataDir());
  ArticleCmd_MoveDocumentFile({doc, second}, man);
  const std::string moved = kel::ToPosixPath(MArticleEx(&man, doc).GetDocLink());
  const std::string movedAgain = kel::ToPosixPath(MArticleEx(&man, second).GetDocLink());
  EXPECT_EQ(moved.rfind(dataDir, 0), 0u) << moved;
  EXPECT_EQ(movedAgain.rfind(dataDir, 0), 0u) << movedAgain;
  EXPECT_NE(moved, movedAgain) << "the second file gets a free name";
  EXPECT_FALSE(std::filesystem::exists(outside));
  EXPECT_FALSE(std::filesystem::exists(again));
  std::ifstream in(moved);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "numbers");
}

// ---- pictures from the clipboard


// The dialog proposes the first free "ImageNNN.jpg" of the data folder; the format
// changes only the extension; the picture is written there and becomes the document.
TEST_F(ArticleTransferTest, APastedPictureBecomesADocumentWhereTheDialogSays) {
  const long folder = MakeFolder(u"Pictures");
  CVyxClipboard::EmptyClipboard();
  EXPECT_FALSE(ArticleCmd_SaveClipboardBitmap(folder, man)) << "no picture on the clipboard";
  kel::test::PutPicture();
  ASSERT_TRUE(ArticleCmd_IsClipboardBitmap());
  CString proposed, afterBmp, afterJpeg, title;
  kel::test::ModalSteps steps([&](HWND dlg) {
    proposed = kel::dialogs::ControlText(dlg, CPictureSaveDlg::kPath);
    title = kel::dialogs::ControlText(dlg, CPictureSaveDlg::kTitle);
    HWND combo = GetDlgItem(dlg, CPictureSaveDlg::kFormat);
    auto choose = [&](long format) {
      for (int i = 0; i < 2; ++i)
        if (SendMessageW(combo, CB_GETITEMDATA, i, 0) == format) SendMessageW(combo, CB_SETCURSEL, i, 0);
      SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(CPictureSaveDlg::kFormat, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
    };
    choose(CPictureSaveDlg::kBmp);
    afterBmp = kel::dialogs::ControlText(dlg, CPictureSaveDlg::kPath);
    choose(CPictureSaveDlg::kJpeg);
    afterJpeg = kel::dialogs::ControlText(dlg, CPictureSaveDlg::kPath);
    choose(CPictureSaveDlg::kBmp);
    SetDlgItemTextW(dlg, CPictureSaveDlg::kTitle, u"  Whiteboard  ");
    SendMessageW(dlg, WM_COMMAND, IDOK, 0);
  });
  hints.hints.clear();
  ASSERT_TRUE(ArticleCmd_SaveClipboardBitmap(folder, man));
  ASSERT_TRUE(steps.Ran());
  EXPECT_EQ(proposed.Right(12), CString(u"Image001.jpg"));
  EXPECT_EQ(title, CString(u"Image001"));
  EXPECT_EQ(afterBmp, proposed.Left(proposed.GetLength() - 4) + u".bmp");
  EXPECT_EQ(afterJpeg, proposed);

  const long doc = Count(Fmt(u"SELECT Max(ArtID) FROM Article WHERE ArtType=%d", static_cast<int>(artDocument)));
  MArticleEx picture(&man, doc);
  EXPECT_EQ(picture.GetTitleUser(), CString(u"Whiteboard"));
  EXPECT_TRUE(IsFiledIn(doc, folder));
  const std::string file = kel::ToPosixPath(picture.GetDocLink());
  std::ifstream in(file, std::ios::binary);
  char magic[2] = {};
  in.read(magic, 2);
  EXPECT_EQ(std::string(magic, 2), "BM") << file;
  EXPECT_EQ(Actions(), (std::vector<MRefreshHint::Action>{MRefreshHint::Created}));
  CVyxClipboard::EmptyClipboard();
}

TEST_F(ArticleTransferTest, APictureRelatedToThreeArticlesIsOneDocument) {
  const long a = MakeArticle(artComment, u"A").GetID(), b = MakeArticle(artComment, u"B").GetID(),
             c = MakeArticle(artComment, u"C").GetID();
  kel::test::PutPicture();
  const long docs = Articles(artDocument);
  kel::test::ModalSteps steps([&](HWND dlg) { SendMessageW(dlg, WM_COMMAND, IDOK, 0); });
  std::vector<long> made{42};
  ASSERT_TRUE(ArticleCmd_PasteBitmapAsRelated({a, b, c}, man, &made));
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(Articles(artDocument), docs + 1);
  for (long id : {a, b, c}) {
    std::vector<long> related;
    ArticleRellation::GetRelationIDs(MArticleEx(&man, id), related, queryAll);
    EXPECT_NE(std::find(related.begin(), related.end(), made[0]), related.end()) << id;
  }
  CVyxClipboard::EmptyClipboard();
}

// With Image001 to Image100 taken the path starts empty and OK asks for one; a title
// of blanks counts as empty; an existing file is replaced only on Yes; Cancel makes
// nothing.
TEST_F(ArticleTransferTest, ThePictureDialogWantsATitleAndAPath) {
  const std::string dataDir = kel::ToPosixPath(man.GetCurrentTheme()->GetDataDir());
  std::filesystem::create_directories(dataDir);
  for (int n = 1; n <= 100; ++n) std::ofstream(dataDir + "/" + Fmt(u"Image%03d.jpg", n).ToUtf8());
  kel::test::PutPicture();
  const size_t boxes = recorder.Boxes().size();
  CString proposed;
  bool replaceKept = false;
  kel::test::ModalSteps steps([&](HWND dlg) {
    proposed = kel::dialogs::ControlText(dlg, CPictureSaveDlg::kPath);
    SetDlgItemTextW(dlg, CPictureSaveDlg::kTitle, u"   ");
    SendMessageW(dlg, WM_COMMAND, IDOK, 0);  // no title: stays
    SetDlgItemTextW(dlg, CPictureSaveDlg::kTitle, u"Chart");
    SendMessageW(dlg, WM_COMMAND, IDOK, 0);  // no path: stays
    SetDlgItemTextW(dlg, CPictureSaveDlg::kPath, CString::FromUtf8(dataDir + "/Image001.jpg").GetString());
    recorder.QueueAnswer(IDNO);
    SendMessageW(dlg, WM_COMMAND, IDOK, 0);  // not replaced: stays
    replaceKept = IsWindow(dlg) && kel::dialogs::ControlText(dlg, CPictureSaveDlg::kTitle) == CString(u"Chart");
    SendMessageW(dlg, WM_COMMAND, IDCANCEL, 0);
  });
  const long docs = Articles(artDocument);
  EXPECT_FALSE(ArticleCmd_SaveClipboardBitmap(0, man));
  EXPECT_TRUE(proposed.IsEmpty());
  EXPECT_EQ(recorder.Boxes().size(), boxes + 3) << "no title, no path, replace?";
  EXPECT_TRUE(replaceKept);
  EXPECT_EQ(Articles(artDocument), docs);
  CVyxClipboard::EmptyClipboard();
}

// Files dropped from a file manager onto a folder become documents filed there: a
// left-button drop refers to the files where they are; a right-button drop asks first,
// and its copy takes the file into the theme's data folder; cancelling makes nothing.
TEST_F(ArticleTransferTest, DroppedFilesBecomeDocumentsOfTheFolder) {
  const long folder = MakeFolder(u"Dropped files");
  struct Case {
    const char* name;
    DWORD keys;
    int answer;            // the drop dialog's button (0: no dialog); 1385 copies
    bool made;
    bool copiedIntoTheme;
  } cases[] = {{"left.txt", MK_LBUTTON, 0, true, false},
               {"cancelled.txt", MK_RBUTTON, IDCANCEL, false, false},
               {"copied.txt", MK_RBUTTON, 1385, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = MakeFile(c.name, "dropped text");
    std::list<OleDropTarget::CDropFile> files{OleDropTarget::CDropFile(CString::FromUtf8(path))};
    // The drop dialog, when it comes, is the first modal window (the import's progress
    // window follows).
    bool asked = false;
    std::optional<kel::test::ModalSteps> steps;
    if (c.answer != 0)
      steps.emplace([&](HWND dlg) {
        asked = GetDlgItem(dlg, 1385) != nullptr;
        if (c.answer == 1385) {
          SendDlgItemMessageW(dlg, 1006, BM_SETCHECK, 0, 0);
          SendDlgItemMessageW(dlg, 1385, BM_SETCHECK, 1, 0);
        }
        SendMessageW(dlg, WM_COMMAND, c.answer == 1385 ? IDOK : c.answer, 0);
      });
    const std::vector<long> ids = ArticleCmd_DropFiles(files, c.keys, folder, man);
    EXPECT_EQ(asked, c.answer != 0);
    ASSERT_EQ(ids.size(), c.made ? 1u : 0u);
    if (!c.made) continue;
    MArticleEx doc(&man, ids[0]);
    EXPECT_EQ(doc.GetType(), artDocument);
    EXPECT_TRUE(IsFiledIn(ids[0], folder));
    EXPECT_EQ(doc.GetDocLink() == CString::FromUtf8(path), !c.copiedIntoTheme) << doc.GetDocLink().ToUtf8();
    EXPECT_EQ(kel::test::ReadFile(kel::ToPosixPath(doc.GetDocLink())), "dropped text");
  }
  // A dropped folder comes in as a folder under the target with its files.
  const std::string disk = kel::test::NewTempDir("dropped-folder");
  std::filesystem::create_directories(disk + "/Minutes");
  kel::test::WriteFile(disk + "/Minutes/monday.txt", "what was said");
  std::list<OleDropTarget::CDropFile> files{OleDropTarget::CDropFile(CString::FromUtf8(disk + "/Minutes"))};
  kel::test::ModalSteps question([](HWND dialog) { SendMessageW(dialog, WM_COMMAND, IDOK, 0); });
  const std::vector<long> ids = ArticleCmd_DropFiles(files, MK_LBUTTON, folder, man);
  ASSERT_EQ(ids.size(), 1u);
  MArticleEx made(&man, ids[0]);
  EXPECT_EQ(made.GetType(), artFolder);
  EXPECT_EQ(made.GetTitle(), CString(u"Minutes"));
  EXPECT_EQ(CFolder(&made).GetParentID(), folder);
  long documents = 0;
  for (MArticleEnumPtr e = CFolder(&made).GetArticles(queryDocuments)->GetEnumerator(); e->MoveNext();) ++documents;
  EXPECT_EQ(documents, 1);
}

}  // namespace
