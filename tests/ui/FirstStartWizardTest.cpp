// The first-start wizard: its progress in "FirstStart", the account page's fields,
// the address check, the account checked against the test theme server and kept in
// the credential store (never in the registry), and the default server's address.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Server.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/MD5.h"
#include "kelmirshare/sync/SyncSession.h"
#include "platform/paths/PathText.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/PropSheet.h"
#include "platform/win/controls/BasicControls.h"
#include "quandel/FirstStartWizard.h"
#include "quandel/ManagerFrame.h"
#include "quandel/ManagerProgram.h"
#include "tests/peers/themeserver/ThemeServer.h"
#include "tests/sync/SyncTestUtil.h"
#include "tests/ui/UiTestSupport.h"
#include "platform/gdi/Gdi.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// Drives the first-start wizard, a property sheet, against a test theme server and checks what
// going on, being refused, finishing or cancelling leaves in the settings and the credential
// store. The value FirstStart carries the progress: 1 on the welcome page, 2 on the account page,
// 0 when finished. The fixture clears it, and Open creates the sheet; Account writes 2 first so
// that the sheet opens on the account page. Tests press the sheet's buttons by message, then read
// the settings and the recorded message boxes.
CString Text(HWND dialog, int id) {
  char16_t buffer[512] = {};
  GetDlgItemTextW(dialog, id, buffer, 512);
  return CString(buffer);
}

class FirstStartWizardTest : public ::testing::Test {
 protected:
  // The settings outlive a single test, so leftovers of an earlier one are deleted here. The test
  // server becomes the default server, which the account page proposes and the account is checked
  // against.
  void SetUp() override {
    man.OpenDefaultIfNeeded();
    peer.AddAccount("jane@example.com", "secret", "Jane");
    SetDefaultServer(peer.HostPort());
    DeleteAppKey(u"Initial", u"FirstStart");
    DeleteAppKey(u"Initial", u"UserID");
    DeleteAppKey(u"", u"FirstStartDefServer");
    WriteAppLong(u"Options", u"UseSSL", 0);
    // Message boxes are recorded from here on, so that a refusal does not wait for a user. The
    // former service is kept for TearDown.
    oldBoxes = kel::ui::SetMessageBoxService(&boxes);
  }
  void TearDown() override {
    // The sheet goes before the wizard that created it. The IsWindow check covers a sheet that is
    // already gone.
    if (sheet && IsWindow(sheet)) DestroyWindow(sheet);
    wizard.reset();
    // Has to happen before the fixture's boxes member is destroyed, or the service pointer would
    // dangle.
    kel::ui::SetMessageBoxService(oldBoxes);
    DeleteAppKey(u"Options", u"UseSSL");
  }
  HWND Open() {
    wizard = std::make_unique<CFirstStartWizard>(man);
    sheet = wizard->Create(nullptr);
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_NE(sheet, nullptr);
    return Current();
  }
  // Asked anew at each call, since the current page changes with Next and Back.
  HWND Current() { return reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0)); }
  int CurrentIndex() { return static_cast<int>(SendMessageW(sheet, PSM_HWNDTOINDEX, reinterpret_cast<WPARAM>(Current()), 0)); }
  // The buttons belong to the sheet, not to the page, so the command goes there. It is sent and
  // not posted: its effects can be checked on the next line.
  void Press(int id) {
    SendMessageW(sheet, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(sheet, id)));
  }
  // Opens on the account page and types the account.
  HWND Account(const char16_t* mail, const char16_t* password) {
    // Must be written before Open, as the wizard picks its first page from it when it is created.
    WriteAppLong(u"Initial", u"FirstStart", 2);
    HWND page = Open();
    SetDlgItemTextW(page, CAccountPage::kMail, mail);
    SetDlgItemTextW(page, CAccountPage::kPassword, password);
    return page;
  }
  // Reads the record again at each call, so a change the wizard has stored in the meantime shows
  // up.
  MServerExPtr DefaultServer() { return man.GetServers()->Read(man.GetDefaultServer()); }

  ThemeServer peer;
  MManagerEx man;
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::MessageBoxService* oldBoxes = nullptr;
  HWND sheet = nullptr;
  std::unique_ptr<CFirstStartWizard> wizard;
};

TEST_F(FirstStartWizardTest, ProgressWalksOneTwoAndBackAndAnInterruptedStartResumesOnTheAccountPage) {
  Open();
  EXPECT_EQ(CurrentIndex(), 0);
  // The default of -1 is none of the progress values, so a missing entry cannot be mistaken for
  // one.
  EXPECT_EQ(ReadAppLong(u"Initial", u"FirstStart", -1), 1);
  EXPECT_EQ(wizard->GetJoinFlag(), 1);
  Press(ID_WIZNEXT);
  EXPECT_EQ(CurrentIndex(), 1);
  EXPECT_EQ(ReadAppLong(u"Initial", u"FirstStart", -1), 2);
  Press(ID_WIZBACK);
  EXPECT_EQ(CurrentIndex(), 0);
  EXPECT_EQ(ReadAppLong(u"Initial", u"FirstStart", -1), 1);
  Press(ID_WIZNEXT);
  DestroyWindow(sheet);  // cancelled on the account page
  // Done before the second Open, so the old wizard is gone before the new one is made.
  wizard.reset();

  Open();
  EXPECT_EQ(CurrentIndex(), 1) << "FirstStart 2 opens on the account page";
}

// The welcome page shows the wizards' picture at its left (it has no header), the
// account page, with its header, none; the wizard is titled by its page.
TEST_F(FirstStartWizardTest, TheWelcomePageShowsThePictureAtItsLeft) {
  auto picture = [](HWND page) -> HWND {
    for (HWND c = GetWindow(page, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
      if ((GetWindowLongW(c, GWL_STYLE) & SS_TYPEMASK) == SS_BITMAP) return c;
    return nullptr;
  };
  HWND welcome = Open();
  HWND shown = picture(welcome);
  ASSERT_NE(shown, nullptr) << "no picture on the welcome page";
  auto bitmap = reinterpret_cast<HBITMAP>(SendMessageW(shown, STM_GETIMAGE, IMAGE_BITMAP, 0));
  BITMAP size{};
  ASSERT_TRUE(bitmap && GetObjectW(bitmap, sizeof size, &size));
  RECT at{};
  GetWindowRect(shown, &at);
  // GetWindowRect gives screen coordinates. The rectangle is mapped as two points into the page,
  // where the picture's corner must be 0, 0.
  MapWindowPoints(nullptr, welcome, reinterpret_cast<POINT*>(&at), 2);
  EXPECT_EQ(at.left, 0);
  EXPECT_EQ(at.top, 0);
  // The control is as wide as the bitmap itself, so the picture is shown unscaled in width.
  EXPECT_EQ(at.right - at.left, size.bmWidth);
  EXPECT_EQ(size.bmHeight, 300);
  char16_t caption[64] = {};
  GetWindowTextW(sheet, caption, 64);
  EXPECT_EQ(std::u16string(caption), u"Kelmir");
  ShowWindow(sheet, SW_SHOWNORMAL);
  // Takes the focus away from the controls, so that no caret or focus mark gets into the compared
  // picture.
  SetFocus(nullptr);
  kel::test::ExpectMatchesGolden(kel::test::GrabWindow(welcome), "goldens/firststart_welcome.png");
  Press(ID_WIZNEXT);
  EXPECT_EQ(picture(Current()), nullptr) << "the account page has its header instead";
}

TEST_F(FirstStartWizardTest, TheAccountPageShowsTheStoredChoicesAndTheProposedServer) {
  WriteAppString(u"Initial", u"UserID", u"kim@example.org");
  // SetUp stored a 0 here; without the entry the page has to show its own default.
  DeleteAppKey(u"Options", u"UseSSL");
  HWND page = Account(u"", u"");
  SetDlgItemTextW(page, CAccountPage::kMail, u"");
  // Leaving the page and coming back makes it fill its fields again from the settings. That
  // replaces the empty texts typed by Account with the stored address and the proposed server.
  SendMessageW(sheet, PSM_SETCURSEL, 0, 0);
  SendMessageW(sheet, PSM_SETCURSEL, 1, 0);
  EXPECT_EQ(Text(page, CAccountPage::kMail), CString(u"kim@example.org"));
  EXPECT_EQ(IsDlgButtonChecked(page, CAccountPage::kUseSsl), static_cast<UINT>(BST_CHECKED)) << "HTTPS by default";
  EXPECT_EQ(Text(page, CAccountPage::kServer), CString::FromUtf8(peer.HostPort())) << "the database's default server";
  EXPECT_EQ(Text(page, CAccountPage::kFolder), MManagerEx::GetDataDir());
  // From here on two sources compete, this entry and the database's default server; the entry has
  // to win when the page is shown again.
  WriteAppString(u"", u"FirstStartDefServer", u"themes.example.org");
  SendMessageW(sheet, PSM_SETCURSEL, 0, 0);
  SendMessageW(sheet, PSM_SETCURSEL, 1, 0);
  EXPECT_EQ(Text(page, CAccountPage::kServer), CString(u"themes.example.org")) << "the setup's proposal wins";
}

TEST_F(FirstStartWizardTest, AddressesShorterThanFiveCharactersOrWithoutAtAndDotAreRefusedLocally) {
  struct Case {
    const char16_t* address;
    bool localRefusal;
  };
  // The first address has an at sign and a dot but just 4 characters; the second has 6, but 4 once
  // the blanks are trimmed. The next two are long enough and lack the dot or both signs. The last
  // has exactly 5 characters and both signs, so it passes the local check and is refused by the
  // server.
  const Case cases[] = {{u"a@b.", true}, {u" a@b. ", true}, {u"abcde", true}, {u"ab@cd", true}, {u"a@b.c", false}};
  HWND page = Account(u"", u"wrong");
  for (const Case& c : cases) {
    // The boxes are counted per address, so those of the previous round must go.
    boxes.Clear();
    SetDlgItemTextW(page, CAccountPage::kMail, c.address);
    Press(ID_WIZFINISH);
    EXPECT_TRUE(IsWindowVisible(sheet)) << "not finished";
    // A refusal of the server is followed by the way to work without one.
    ASSERT_EQ(boxes.Boxes().size(), c.localRefusal ? 1u : 2u) << CString(c.address).ToUtf8();
    // Tells the two refusals apart by the first box: the local one speaks of the e-mail address.
    const bool local = boxes.Boxes()[0].text.find(u"e-mail address") != std::u16string::npos;
    EXPECT_EQ(local, c.localRefusal) << CString(c.address).ToUtf8();
    EXPECT_EQ(GetFocus(), GetDlgItem(page, CAccountPage::kMail));
  }
  EXPECT_EQ(ReadAppLong(u"Initial", u"FirstStart", -1), 2);
}

TEST_F(FirstStartWizardTest, ARefusedAccountStoresNothingOfItAndKeepsTheWizardOpen) {
  HWND page = Account(u"jane@example.com", u"wrong");
  Press(ID_WIZFINISH);
  EXPECT_TRUE(IsWindowVisible(sheet));
  // Two boxes, in this order: the reason of the refusal, then the hint at working without a
  // server.
  ASSERT_EQ(boxes.Boxes().size(), 2u);
  EXPECT_NE(boxes.Boxes()[0].text.find(u"Authentication failed"), std::u16string::npos) << "the server's message";
  EXPECT_NE(boxes.Boxes()[1].text.find(u"kelmir-local-user"), std::u16string::npos) << "the way without a server";
  EXPECT_EQ(GetFocus(), GetDlgItem(page, CAccountPage::kMail));
  EXPECT_TRUE(ReadAppString(u"Initial", u"UserID", u"").IsEmpty());
  EXPECT_TRUE(GetStoredAccountPassword().IsEmpty());
  EXPECT_EQ(ReadAppLong(u"Initial", u"FirstStart", -1), 2);
  EXPECT_EQ(ReadAppLong(u"Options", u"UseSSL", -1), 0) << "the server choice is stored before the check";
}

TEST_F(FirstStartWizardTest, WithoutAReachableServerTheAccountIsRefusedWithAMessageAndNothingStored) {
  std::string dead;
  {
    // Lives just long enough to hand out its address. At the end of the block the server is
    // destroyed, and the address has nobody listening.
    ThemeServer gone;
    dead = gone.HostPort();
  }
  SetDefaultServer(dead);
  Account(u"jane@example.com", u"secret");
  Press(ID_WIZFINISH);
  EXPECT_TRUE(IsWindowVisible(sheet));
  ASSERT_EQ(boxes.Boxes().size(), 2u);
  // The wording is left open, since it depends on how the connection fails; it must merely not be
  // empty.
  EXPECT_FALSE(boxes.Boxes()[0].text.empty());
  EXPECT_NE(boxes.Boxes()[1].text.find(u"kelmir-local-user"), std::u16string::npos) << "the way without a server";
  EXPECT_TRUE(ReadAppString(u"Initial", u"UserID", u"").IsEmpty());
  EXPECT_TRUE(GetStoredAccountPassword().IsEmpty());
  EXPECT_EQ(ReadAppLong(u"Initial", u"FirstStart", -1), 2);
}

TEST_F(FirstStartWizardTest, FinishKeepsTheLoginTrimmedInLowerCaseAndTheDigestOnlyInTheCredentialStore) {
  // Noted before the wizard runs, to be compared with the path after finishing.
  const std::filesystem::path database = kel::ToPosixPath(man.GetDefKelmirMdb());
  const std::string folderBefore = database.parent_path().string();
  Account(u"  Jane@Example.COM ", u"secret");
  Press(ID_WIZFINISH);
  EXPECT_FALSE(IsWindowVisible(sheet)) << "finished";
  EXPECT_TRUE(boxes.Boxes().empty());
  EXPECT_EQ(ReadAppLong(u"Initial", u"FirstStart", -1), 0);
  EXPECT_EQ(ReadAppString(u"Initial", u"UserID", u""), CString(u"jane@example.com"));
  EXPECT_TRUE(ReadAppString(u"Initial", u"Serial", u"").IsEmpty()) << "no digest in the registry";
  EXPECT_EQ(GetStoredAccountLogin(), CString(u"jane@example.com"));
  // What is kept is the result of PasswordToString, not the typed password.
  EXPECT_EQ(GetStoredAccountPassword(), PasswordToString(u"secret"));
  // The peer counts refused logins, so 0 shows that the wizard did not first try something the
  // server rejected.
  EXPECT_EQ(peer.AuthFailures(), 0);
  // The data folder was left as shown: the database stays where it is.
  EXPECT_EQ(kel::ToPosixPath(MManagerEx::GetDefKelmirMdb()), database);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folderBefore) / "My Kelmir"));
}

TEST_F(FirstStartWizardTest, TheDefaultServerChangesOnlyWhenTheTypedAddressDiffers) {
  MServerExPtr before = DefaultServer();
  // The name serves as a marker: when the wizard stores a server, it sets the name to the address,
  // as the last part shows, so a needless write would erase this one.
  before->SetName(u"Kept name");
  before->Update();
  // This address has 4 characters and fails the local check, so the server choice is stored
  // without any login being tried.
  HWND page = Account(u"a@b.", u"");
  Press(ID_WIZFINISH);  // refused locally, after the server choice is stored
  EXPECT_EQ(DefaultServer()->GetName(), CString(u"Kept name")) << "the same address writes nothing";
  SetDlgItemTextW(page, CAccountPage::kServer, u"other.example.org:8080");
  CheckDlgButton(page, CAccountPage::kUseSsl, BST_CHECKED);
  Press(ID_WIZFINISH);
  EXPECT_EQ(DefaultServer()->GetServer(), CString(u"other.example.org:8080"));
  EXPECT_EQ(DefaultServer()->GetName(), CString(u"other.example.org:8080"));
  EXPECT_EQ(ReadAppLong(u"Options", u"UseSSL", -1), 1);
}

// The program's start with the first start unfinished: the wizard comes first, and
// a cancelled wizard ends the start without a frame.
TEST_F(FirstStartWizardTest, AStartCancelledInTheWizardEndsWithoutAFrame) {
  ASSERT_TRUE(CreateManager());
  // Static because a function without captures is needed as the timer's callback, and such a
  // function cannot reach a local variable.
  static HWND s_shown = nullptr;
  // The static keeps its value when the test is repeated in the same process, hence the reset.
  s_shown = nullptr;
  // ManagerRun blocks while the wizard is open, so the cancelling is left to a timer, whose
  // callback is run by the wizard's message loop.
  UINT_PTR timer = SetTimer(nullptr, 0, 30, [](HWND, UINT, UINT_PTR, DWORD) {
    HWND active = GetActiveWindow();
    // A window that does not answer with a page is no property sheet and is left alone. A sheet
    // already handled is skipped, so Cancel is not posted to it again at the next tick.
    if (!active || active == s_shown || !SendMessageW(active, PSM_GETCURRENTPAGEHWND, 0, 0)) return;
    s_shown = active;
    // Posted and not sent, so the callback has returned before the sheet begins to close.
    PostMessageW(active, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
  });
  ManagerRun(SW_SHOWNORMAL);
  KillTimer(nullptr, timer);
  EXPECT_NE(s_shown, nullptr) << "the wizard was shown";
  EXPECT_EQ(GetFrameWnd(), nullptr) << "no frame was made";
  // SetUp deleted the entry, so the 1 comes from the welcome page; cancelling there leaves it in
  // place, and the next start begins with the wizard again.
  EXPECT_EQ(ReadAppLong(u"Initial", u"FirstStart", -1), 1);
  ReleaseManager();
}

}  // namespace
}  // namespace kel::test
