// The new-theme wizard over the default database: the name and title rules, the local
// theme made by Finish, publishing against the test theme server (its refusal removes
// the theme again), the published page with its administration link, and the frame's
// command that runs the wizard.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <string>

#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Server.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/MD5.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/PropSheet.h"
#include "quandel/ManagerFrameWnd.h"
#include "quandel/ManagerProgram.h"
#include "quandel/NewThemeWizard.h"
#include "tests/peers/themeserver/ThemeServer.h"
#include "tests/sync/SyncTestUtil.h"
#include "tests/ui/UiTestSupport.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// Up to 511 characters come back; a longer text is cut. The buffer starts zeroed, so a control
// that does not exist reads as an empty string.
CString Text(HWND dialog, int id) {
  char16_t buffer[512] = {};
  GetDlgItemTextW(dialog, id, buffer, 512);
  return CString(buffer);
}

// Looks at the button's own WS_VISIBLE bit. IsWindowVisible would also need the parent windows to
// be visible, so it could not tell a hidden button from a hidden sheet.
bool WizardShown(HWND sheet, int id) { return (GetWindowLongW(GetDlgItem(sheet, id), GWL_STYLE) & WS_VISIBLE) != 0; }

// The sheet is driven by messages sent straight to it and its pages, and message boxes are
// recorded in boxes instead of waiting for a user. Tests that publish call PeerServer before Open,
// so that the page finds the server row when it fills its list.
class NewThemeWizardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    man.OpenDefaultIfNeeded();
    // The earlier service is kept for TearDown: boxes dies with the fixture and must not stay
    // installed after it.
    oldBoxes = kel::ui::SetMessageBoxService(&boxes);
    owner = CreateWindowExW(0, u"Static", u"owner", WS_OVERLAPPEDWINDOW, 0, 0, 600, 400, nullptr, nullptr, nullptr,
                            nullptr);
  }
  void TearDown() override {
    // Both hooks are static, and the test that sets them captures its locals by reference. Left in
    // place, they would point into the stack frame of a finished test.
    CNewThemeWizard::SetPublisher(nullptr);
    CNewThemeWizard::SetAdminPageOpener(nullptr);
    // The sheet's window goes first, while the wizard object behind it still exists; the owner
    // window follows after both. The check covers tests that never call Open and a sheet that is
    // already gone.
    if (sheet && IsWindow(sheet)) DestroyWindow(sheet);
    wizard.reset();
    DestroyWindow(owner);
    kel::ui::SetMessageBoxService(oldBoxes);
  }
  // The wizard shown modelessly; its first page.
  HWND Open() {
    wizard = std::make_unique<CNewThemeWizard>(man);
    sheet = wizard->Create(owner);
    EXPECT_NE(sheet, nullptr);
    return Page(0);
  }
  // The index counts from 0. A null result means that the sheet has no window for that page.
  HWND Page(int index) { return reinterpret_cast<HWND>(SendMessageW(sheet, PSM_INDEXTOHWND, index, 0)); }
  HWND Current() { return reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0)); }
  // The click is sent, not posted, so the sheet has handled it when Press returns and the test can
  // look at the result at once. It does not depend on the button being visible or enabled.
  void Press(int id) {
    SendMessageW(sheet, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(sheet, id)));
  }
  // The page gets the notification without the control being touched. The two kinds are therefore
  // checked here first, as the user's click would do; for a check box such as kMobility the caller
  // has to set the mark with CheckDlgButton.
  void Click(HWND page, int id) {
    for (int radio : {CNewThemePage::kLocal, CNewThemePage::kServer})
      if (id == radio) CheckRadioButton(page, CNewThemePage::kLocal, CNewThemePage::kServer, id);
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(page, id)));
  }
  // The focus does not move, so no EN_KILLFOCUS arises and the name stays as typed until the page
  // normalises it.
  void Type(HWND page, const char16_t* name, const char16_t* title) {
    SetDlgItemTextW(page, CNewThemePage::kName, name);
    SetDlgItemTextW(page, CNewThemePage::kTitle, title);
  }
  // Compares whole names, so callers pass the normalised form, such as "local.finish" for "
  // Local.Finish ". The result 0 means that no theme has the name.
  long ThemeNamed(const CString& name) {
    MThemeEnumPtr themes = man.GetThemes()->GetEnumerator();
    while (themes->MoveNext())
      if (themes->GetCurrent()->GetName() == name) return themes->GetCurrent()->GetThemeID();
    return 0;
  }
  // A server row at the peer with the account's login and digest.
  long PeerServer() {
    peer.AddAccount("jane@example.com", "secret", "Jane");
    MServerEx server(&man);
    MServerCol(&man).New(server);
    server.SetName(u"Peer");
    server.SetServer(CString::FromUtf8(peer.HostPort()));
    // The peer was given the plain password; the row takes the form that PasswordToString makes of
    // it.
    server.GetServIdent().SetLoginPass(u"jane@example.com", PasswordToString(u"secret"));
    server.Update();
    // As the default server, the new row is the one the wizard's list has selected when the page
    // opens. Tests that really publish assert this before they press Next.
    man.PutProp(propDefServer, server.GetServerID());
    return server.GetServerID();
  }
  // With no box recorded the text is empty, so a find on it yields npos and the expectation fails
  // cleanly, where back() on an empty list would be undefined.
  std::u16string LastBox() const { return boxes.Boxes().empty() ? u"" : boxes.Boxes().back().text; }

  ThemeServer peer;
  // Declared before the wizard, which is built on it, so that it outlives the wizard.
  MManagerEx man;
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::MessageBoxService* oldBoxes = nullptr;
  HWND owner = nullptr;
  HWND sheet = nullptr;
  std::unique_ptr<CNewThemeWizard> wizard;
};

TEST_F(NewThemeWizardTest, LeavingTheNameFieldNormalisesItAndFillsAnEmptyTitle) {
  HWND page = Open();
  // The blanks around the name go and its capitals become small letters. A title of three blanks
  // counts as empty and is filled with the normalised name.
  Type(page, u"  Team.Notes ", u"   ");
  SendMessageW(page, WM_COMMAND, MAKEWPARAM(CNewThemePage::kName, EN_KILLFOCUS),
               reinterpret_cast<LPARAM>(GetDlgItem(page, CNewThemePage::kName)));
  EXPECT_EQ(Text(page, CNewThemePage::kName), CString(u"team.notes"));
  EXPECT_EQ(Text(page, CNewThemePage::kTitle), CString(u"team.notes"));
  SetDlgItemTextW(page, CNewThemePage::kTitle, u"Kept As Typed");
  // The title has text of its own now, so leaving the name field a second time must not overwrite
  // it.
  SendMessageW(page, WM_COMMAND, MAKEWPARAM(CNewThemePage::kName, EN_KILLFOCUS), 0);
  EXPECT_EQ(Text(page, CNewThemePage::kTitle), CString(u"Kept As Typed"));
}

TEST_F(NewThemeWizardTest, TheKindDecidesTheButtonsAndWhichControlsWork) {
  HWND page = Open();
  // The server kind is chosen from the start. It leads on to a second page, hence Next and not
  // Finish.
  EXPECT_EQ(IsDlgButtonChecked(page, CNewThemePage::kServer), static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(IsDlgButtonChecked(page, CNewThemePage::kInvite), static_cast<UINT>(BST_CHECKED));
  EXPECT_TRUE(WizardShown(sheet, ID_WIZNEXT));
  EXPECT_FALSE(WizardShown(sheet, ID_WIZFINISH));
  // The server list's label (the control before it) goes with it, and the list looks
  // greyed (it kept its look, and its label stayed enabled).
  HWND servers = GetDlgItem(page, CNewThemePage::kServers);
  HWND label = GetWindow(servers, GW_HWNDPREV);
  // Taken while the list is still enabled, to be compared with its picture after the switch to the
  // local kind.
  const QImage usable = kel::test::GrabWindow(servers);
  // A local theme needs no second page, so Finish takes the place of Next, and the controls that
  // concern the server are disabled.
  Click(page, CNewThemePage::kLocal);
  EXPECT_TRUE(WizardShown(sheet, ID_WIZFINISH));
  EXPECT_FALSE(WizardShown(sheet, ID_WIZNEXT));
  for (int id : {CNewThemePage::kServers, CNewThemePage::kInvite, CNewThemePage::kMobility})
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, id))) << id;
  EXPECT_FALSE(IsWindowEnabled(label)) << "the server list's label";
  EXPECT_NE(kel::test::GrabWindow(servers), usable) << "the server list looks as usable";
  Click(page, CNewThemePage::kServer);
  for (int id : {CNewThemePage::kServers, CNewThemePage::kInvite, CNewThemePage::kMobility})
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, id))) << id;
  EXPECT_TRUE(IsWindowEnabled(label));
  EXPECT_TRUE(WizardShown(sheet, ID_WIZNEXT));
}

// A click of the user on a kind (the radio checks itself and tells the page) leaves
// only that kind checked, though the two lie in different groups of the form.
TEST_F(NewThemeWizardTest, AClickedKindIsTheOnlyOneChecked) {
  HWND page = Open();
  // The fixture's Click would not do here: its CheckRadioButton clears the other radio by itself,
  // and the checks would pass even if the page did nothing.
  SendMessageW(GetDlgItem(page, CNewThemePage::kLocal), BM_CLICK, 0, 0);
  EXPECT_EQ(IsDlgButtonChecked(page, CNewThemePage::kLocal), static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(IsDlgButtonChecked(page, CNewThemePage::kServer), static_cast<UINT>(BST_UNCHECKED));
  EXPECT_TRUE(WizardShown(sheet, ID_WIZFINISH));
  SendMessageW(GetDlgItem(page, CNewThemePage::kServer), BM_CLICK, 0, 0);
  EXPECT_EQ(IsDlgButtonChecked(page, CNewThemePage::kLocal), static_cast<UINT>(BST_UNCHECKED));
  EXPECT_TRUE(WizardShown(sheet, ID_WIZNEXT));
}

// The cases sit on both sides of each limit: 250 passes and 251 fails, 3 passes and 2 fails.
TEST_F(NewThemeWizardTest, TitlesOfThreeTo250CharactersPassAndOthersAreRefusedWithTheirMessage) {
  struct Case {
    std::u16string title;
    bool passes;
    const char16_t* message;  // a part of the refusal's text
  };
  const Case cases[] = {
      {std::u16string(250, u'x'), true, nullptr},
      {std::u16string(251, u'x'), false, u"at most 250"},
      {u"ab", false, u"at least 3"},
      {u"abc", true, nullptr},
  };
  HWND page = Open();
  int round = 0;
  for (const Case& c : cases) {
    boxes.Clear();
    // Gives each case a name of its own, from titlechecka in round 0 to titlecheckd in round 3, so
    // that the title alone decides the outcome.
    const std::u16string name = u"titlecheck" + std::u16string(1, static_cast<char16_t>(u'a' + round++));
    Type(page, name.c_str(), c.title.c_str());
    // CheckPage is called directly, without Next or Finish, so the same open page can serve all
    // the cases.
    EXPECT_EQ(wizard->FirstPage().CheckPage(), c.passes) << c.title.size();
    if (c.passes) {
      EXPECT_TRUE(boxes.Boxes().empty());
    } else {
      EXPECT_NE(LastBox().find(c.message), std::u16string::npos) << c.title.size();
      // A refusal also puts the focus into the field that has to be corrected.
      EXPECT_EQ(GetFocus(), GetDlgItem(page, CNewThemePage::kTitle));
    }
  }
  boxes.Clear();
  // The title is valid here, so the single box and the focus must come from the blank inside the
  // name.
  Type(page, u"a b", u"Title");
  EXPECT_FALSE(wizard->FirstPage().CheckPage()) << "the name's own check";
  EXPECT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(GetFocus(), GetDlgItem(page, CNewThemePage::kName));
}

TEST_F(NewThemeWizardTest, FinishMakesALocalThemeWithTheNormalisedNameAndTheTitleAsTyped) {
  HWND page = Open();
  Click(page, CNewThemePage::kLocal);
  // Both texts start with a blank: the name loses it, the title keeps it.
  Type(page, u" Local.Finish ", u" Our Notes");
  Press(ID_WIZFINISH);
  EXPECT_FALSE(IsWindowVisible(sheet)) << "the wizard finished";
  const long id = ThemeNamed(u"local.finish");
  ASSERT_GT(id, 0);
  EXPECT_EQ(wizard->GetThemeId(), id);
  MThemeExPtr theme = man.GetThemes()->Read(id);
  EXPECT_EQ(theme->GetTitle(), CString(u" Our Notes"));
  // The type is a set of bits, so only stLocal is masked out and other bits do not disturb the
  // check.
  EXPECT_NE(static_cast<long>(theme->GetType()) & static_cast<long>(stLocal), 0);
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(NewThemeWizardTest, APublishRefusalOfTheNameRemovesTheThemeAndKeepsTheFirstPage) {
  const long server = PeerServer();
  // Has to be in force before Next is pressed, because that is when the sync talks to the peer.
  // The test that sets its own publisher does without it.
  ScopedAppLong plain(u"Options", u"UseSSL", 0);
  // The wizard takes status 228 on CreateGroup as a refusal of the name: it shows the server's
  // text alone and returns the focus to the name. Status 300 in the next test takes the other
  // path, where the text is wrapped in the wizard's own message.
  peer.AddFault({ThemeServerFault::StatusFatal, 0, "CreateGroup", 228});
  HWND page = Open();
  ASSERT_EQ(SelectedServer(GetDlgItem(page, CNewThemePage::kServers)), server);
  Type(page, u"taken.name", u"Taken");
  Press(ID_WIZNEXT);
  EXPECT_EQ(Current(), page) << "the wizard stays on its first page";
  // The local theme is created before the server is asked, so a refusal has to undo it; otherwise
  // a second try would meet the leftover theme.
  EXPECT_EQ(ThemeNamed(u"taken.name"), 0) << "the created theme is gone again";
  // -1 is the id of a wizard that has made no theme.
  EXPECT_EQ(wizard->GetThemeId(), -1);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(LastBox().find(u"could not be published"), std::u16string::npos) << "the server's own text, not 1021: " << CString(LastBox().c_str()).ToUtf8();
  EXPECT_NE(LastBox().find(u"Refused by the test server"), std::u16string::npos);
  EXPECT_EQ(GetFocus(), GetDlgItem(page, CNewThemePage::kName));
  // Shows that a conversation with the peer was begun, so the refusal came from there and not from
  // a check on the page.
  EXPECT_EQ(peer.Commands().front(), "Init");
}

TEST_F(NewThemeWizardTest, OtherPublishErrorsShowTheirTextInsideTheWizardsMessageAndRemoveTheTheme) {
  PeerServer();
  ScopedAppLong plain(u"Options", u"UseSSL", 0);
  HWND page = Open();
  Type(page, u"mobile.team", u"Mobile");
  Click(page, CNewThemePage::kMobility);
  // Click merely notified the page; this sets the mark that is read when Next is pressed.
  CheckDlgButton(page, CNewThemePage::kMobility, BST_CHECKED);
  peer.AddFault({ThemeServerFault::StatusFatal, 0, "CreateGroup", 300});
  Press(ID_WIZNEXT);
  EXPECT_EQ(Current(), page);
  EXPECT_EQ(ThemeNamed(u"mobile.team"), 0);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  // One box carries both parts: the wizard's own sentence and, inside it, the text the server
  // sent.
  EXPECT_NE(LastBox().find(u"could not be published"), std::u16string::npos);
  EXPECT_NE(LastBox().find(u"Refused by the test server"), std::u16string::npos) << "the error's main text";
}

TEST_F(NewThemeWizardTest, APublishedThemeShowsTheDonePageWhoseLinkOpensItsAdministration) {
  struct Published {
    // Flags start at -1 so that a publisher that was never called differs from one called with no
    // flags.
    long theme = 0, server = 0, flags = -1;
    CString name;
  } published;
  // Stands in for the sync, so the peer is not asked to create a group. Returning normally counts
  // as success and lets the wizard move on to its second page.
  CNewThemeWizard::SetPublisher([&](long theme, const CString& name, long server, long flags) {
    // The struct declares its three numbers before the name, so this order differs from that of
    // the parameters.
    published = {theme, server, flags, name};
  });
  long opened = 0;
  CNewThemeWizard::SetAdminPageOpener([&](long theme) { opened = theme; });
  const long server = PeerServer();
  HWND page = Open();
  Type(page, u"Shared.Team", u"Shared");
  Click(page, CNewThemePage::kMobility);
  CheckDlgButton(page, CNewThemePage::kMobility, BST_CHECKED);
  Press(ID_WIZNEXT);
  HWND done = Page(1);
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(Current(), done);
  const long id = ThemeNamed(u"shared.team");
  ASSERT_GT(id, 0);
  EXPECT_EQ(published.theme, id);
  EXPECT_EQ(published.server, server);
  // Compared as a whole, unlike the masked check against the real server: the invite box, left as
  // it was, adds no bit of its own.
  EXPECT_EQ(published.flags, 0x8000) << "a mobility theme";
  EXPECT_EQ(published.name, CString(u"shared.team"));
  EXPECT_TRUE(WizardShown(sheet, ID_WIZFINISH));
  EXPECT_FALSE(WizardShown(sheet, ID_WIZNEXT));
  const CString text = Text(done, CNewThemeDonePage::kText);
  EXPECT_NE(text.Find(u"\"shared.team\""), -1) << text.ToUtf8();
  EXPECT_NE(text.Find(u"administration page"), -1);
  EXPECT_EQ(wizard->DonePage().Text().Links().size(), 1u);
  // The link is named by a string whose address travels in wParam. That works because the message
  // is sent and handled before the call returns.
  SendMessageW(done, WM_RICHEDIT_LINK, reinterpret_cast<WPARAM>(u"ThemeAdmin"), 0);
  EXPECT_EQ(opened, id);
  Press(ID_WIZFINISH);
  EXPECT_FALSE(IsWindowVisible(sheet));
  // Finish on the second page just closes the wizard; the theme was already made by Next.
  EXPECT_EQ(wizard->GetThemeId(), id);
}

// The wizard's own publisher: the theme server gets the group with the account as its
// member and the mobility flag; the local theme is shared afterwards and stays.
TEST_F(NewThemeWizardTest, PublishingThroughTheSyncReachesTheServerAndKeepsTheSharedTheme) {
  const long server = PeerServer();
  ScopedAppLong plain(u"Options", u"UseSSL", 0);
  HWND page = Open();
  ASSERT_EQ(SelectedServer(GetDlgItem(page, CNewThemePage::kServers)), server);
  Type(page, u"Real.Team", u"Real publishing");
  Click(page, CNewThemePage::kMobility);
  CheckDlgButton(page, CNewThemePage::kMobility, BST_CHECKED);
  Press(ID_WIZNEXT);
  // Checked first, with the box's text as output, so that a failed publish shows its reason before
  // the later checks fail.
  EXPECT_TRUE(boxes.Boxes().empty()) << CString(LastBox().c_str()).ToUtf8();
  EXPECT_EQ(Current(), Page(1)) << "the done page";
  const long id = ThemeNamed(u"real.team");
  ASSERT_GT(id, 0);
  EXPECT_EQ(wizard->GetThemeId(), id);
  ASSERT_TRUE(peer.HasGroup("real.team"));
  const std::vector<std::string> members = peer.GroupMembers("real.team");
  EXPECT_NE(std::find(members.begin(), members.end(), "jane@example.com"), members.end());
  // Only the mobility bit is tested, since the server's flags may hold others.
  EXPECT_NE(peer.GroupFlags("real.team") & 0x8000, 0) << "a mobility theme";
  MThemeExPtr theme = man.GetThemes()->Read(id);
  ASSERT_TRUE(theme.get());
  // The theme begins as a local one; publishing clears the bit and records the server's address.
  EXPECT_EQ(theme->GetType() & stLocal, 0) << "the theme is shared now";
  EXPECT_EQ(theme->GetServer(), CString::FromUtf8(peer.HostPort()));
  Press(ID_WIZFINISH);
  EXPECT_EQ(ThemeNamed(u"real.team"), id);
}

// The frame's command 57600 runs the wizard modally; a timer fills it and presses
// Finish from inside its loop.
TEST_F(NewThemeWizardTest, TheFramesNewThemeCommandRunsTheWizard) {
  ASSERT_TRUE(CreateManager());
  CManagerFrame frame;
  ASSERT_NE(frame.CreateFrame(), nullptr);
  // Static because the timer callback is a plain function pointer and its lambda can capture
  // nothing. It is set to null again below, since a static keeps its value when the test is
  // repeated in one process.
  static HWND s_sheet = nullptr;
  s_sheet = nullptr;
  // The timer must run before the command is sent: SendMessageW below does not return until the
  // modal wizard closes, and only the wizard's message loop can deliver the ticks.
  UINT_PTR timer = SetTimer(nullptr, 0, 30, [](HWND, UINT, UINT_PTR, DWORD) {
    HWND active = GetActiveWindow();
    // The timer keeps ticking, so a sheet that was already filled is left alone. With no active
    // window yet, the next tick tries again.
    if (!active || active == s_sheet) return;
    HWND page = reinterpret_cast<HWND>(SendMessageW(active, PSM_GETCURRENTPAGEHWND, 0, 0));
    // A window that is not a property sheet, such as the frame, gives no page here, and the wait
    // goes on.
    if (!page) return;
    s_sheet = active;
    CheckRadioButton(page, CNewThemePage::kLocal, CNewThemePage::kServer, CNewThemePage::kLocal);
    // CheckRadioButton sends no notification, so the page is told here; without it the sheet would
    // still offer Next instead of Finish.
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(CNewThemePage::kLocal, BN_CLICKED), 0);
    SetDlgItemTextW(page, CNewThemePage::kName, u"from.frame");
    SetDlgItemTextW(page, CNewThemePage::kTitle, u"From the frame");
    // Posted, so that the callback has returned before the sheet acts on the button and closes.
    PostMessageW(active, PSM_PRESSBUTTON, PSBTN_FINISH, 0);
  });
  SendMessageW(frame.m_hWnd, WM_COMMAND, 57600, 0);
  KillTimer(nullptr, timer);
  EXPECT_NE(s_sheet, nullptr) << "the wizard was shown";
  EXPECT_GT(ThemeNamed(u"from.frame"), 0);
  DestroyWindow(frame.m_hWnd);
  ReleaseManager();
}

}  // namespace
}  // namespace kel::test
