// Publishing the current theme and inviting people into it through their dialogs,
// against the test theme server: the rules of the name and title fields, a publish
// that reaches the server (and one the server refuses: the dialog stays, the keyboard
// on the name), and invitations sent in lower case.
#include <gtest/gtest.h>

#include <filesystem>

#include "client/PublishInviteDlgs.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Server.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/MD5.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/paths/PathText.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/controls/BasicControls.h"
#include "tests/peers/themeserver/ThemeServer.h"
#include "tests/sync/SyncTestUtil.h"
#include "tests/ui/ModalSteps.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// Each row gives the message and control ids ValidatePublishFields must return, both 0 when the
// fields pass. Rows sit on either side of each limit: a name of 3 or 40 characters passes while 2
// gives 1524 and 41 gives 1523; a title of 250 passes while 251 gives 1525. Leading blanks are
// dropped before the name is judged, but a trailing one counts as a blank inside, so "abc " gives
// 1050.
TEST(PublishThemeFields, TheFirstBrokenRuleIsReportedOnItsField) {
  const CString forty(std::u16string(40, u'a').c_str()), fortyOne(std::u16string(41, u'a').c_str());
  const CString title250(std::u16string(250, u't').c_str()), title251(std::u16string(251, u't').c_str());
  struct Case {
    const char* name;
    CString themeName, title;
    int message, control;
  } cases[] = {
      {"fine", u"team.one-x_2", u"Our work", 0, 0},
      {"three characters", u"abc", u"Our", 0, 0},
      {"forty characters", forty, u"Our work", 0, 0},
      {"leading blanks are not counted", u"   abc", u"  Our", 0, 0},
      {"empty name", u"", u"Our work", 1029, 1031},
      {"only blanks", u"   ", u"Our work", 1029, 1031},
      {"a blank inside", u"a b c", u"Our work", 1050, 1031},
      {"a trailing blank counts", u"abc ", u"Our work", 1050, 1031},
      {"two characters", u"ab", u"Our work", 1524, 1031},
      {"forty-one characters", fortyOne, u"Our work", 1523, 1031},
      {"empty title", u"team", u"", 1053, 1032},
      {"short title", u"team", u"Ou", 1526, 1032},
      {"250 characters of title", u"team", title250, 0, 0},
      {"251 characters of title", u"team", title251, 1525, 1032},
  };
  for (const Case& c : cases) {
    const PublishFieldsError e = ValidatePublishFields(c.themeName, c.title);
    // The row's name is streamed into the failure, since the loop would otherwise not show which
    // case broke.
    EXPECT_EQ(e.message, c.message) << c.name;
    EXPECT_EQ(e.control, c.control) << c.name;
  }
}

class PublishInviteTest : public ::testing::Test {
 protected:
  // The login stored in the server record has to match the account added to the peer, and
  // propDefServer can only be set once the record has its id.
  void SetUp() override {
    peer.AddAccount("max@example.com", "other", "Max");
    man.OpenDefaultIfNeeded();
    MServerEx server(&man);
    MServerCol(&man).New(server);
    server.SetName(u"Peer");
    server.SetServer(CString::FromUtf8(peer.HostPort()));
    server.GetServIdent().SetLoginPass(u"max@example.com", PasswordToString(u"other"));
    server.Update();
    man.PutProp(propDefServer, server.GetServerID());
    MThemeEx theme(&man);
    theme.SetName(u"local name");
    theme.SetTitle(u"Local");
    theme.Update();
    std::filesystem::create_directories(kel::ToPosixPath(theme.GetThemeSysDir()));
    // The previous service is kept so TearDown can put it back before the boxes member is
    // destroyed; otherwise the global service would point at a dead object.
    oldBoxes = kel::ui::SetMessageBoxService(&boxes);
  }
  void TearDown() override { kel::ui::SetMessageBoxService(oldBoxes); }
  // SendMessage returns only after the dialog has handled the click, so the steps can check focus
  // and boxes on the next line.
  static void Press(HWND d, int id) { ::SendMessageW(d, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
  static void Type(HWND d, int id, const char16_t* text) { ::SetDlgItemTextW(d, id, text); }
  // GetFocus sees only the calling thread's windows, so this has to be called from the thread that
  // runs the dialog.
  static bool FocusOn(HWND d, int id) { return ::GetFocus() == ::GetDlgItem(d, id); }

  // Members are built in this order and destroyed in reverse: the option is in place before the
  // peer and manager exist, and the peer outlives the manager that talks to it.
  ScopedAppLong plainHttp{u"Options", u"UseSSL", 0};
  ThemeServer peer;
  MManagerEx man;
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::MessageBoxService* oldBoxes = nullptr;
};

TEST_F(PublishInviteTest, APublishReachesTheServerAndARefusalKeepsTheDialogOnTheName) {
  // The fault has to be spent on "taken": nothing removes it before "team.one" is sent, and that
  // publish must succeed.
  peer.AddFault(ThemeServerFaultRule{ThemeServerFault::StatusFatal, 0, "CreateGroup", 228});
  bool refusedFocus = false, invalidFocus = false, stayed = false;
  size_t boxesAfterInvalid = 0;
  CPublishThemeDlg dialog(man);
  // The steps are set up before DoModal because that call blocks until the dialog ends. They only
  // record results in the outer variables, which are checked afterwards.
  ModalSteps steps([&](HWND d) {
    // A name with a blank: the rule's message, the keyboard on the name.
    Type(d, CPublishThemeDlg::kName, u"our team");
    Press(d, IDOK);
    invalidFocus = FocusOn(d, CPublishThemeDlg::kName);
    boxesAfterInvalid = boxes.Boxes().size();
    // A name the server refuses: its message, the dialog stays, the keyboard on the name.
    Type(d, CPublishThemeDlg::kName, u"  taken");
    Type(d, CPublishThemeDlg::kTitle, u"Our team");
    ::CheckRadioButton(d, CPublishThemeDlg::kTeam, CPublishThemeDlg::kMobility, CPublishThemeDlg::kMobility);
    Press(d, IDOK);
    stayed = ::IsWindow(d) != FALSE;
    refusedFocus = FocusOn(d, CPublishThemeDlg::kName);
    // Then a name the server takes: the dialog ends.
    Type(d, CPublishThemeDlg::kName, u"  team.one");
    Press(d, IDOK);
  });
  EXPECT_EQ(dialog.DoModal(nullptr), IDOK);
  // Without this, a script that never ran would show up only as misleading failures on the flags
  // below.
  ASSERT_TRUE(steps.Ran());
  EXPECT_TRUE(invalidFocus);
  // Fatal, because the next line indexes the first box.
  ASSERT_GE(boxesAfterInvalid, 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, std::u16string(CStringResource(1050).GetString()));
  EXPECT_TRUE(stayed);
  EXPECT_TRUE(refusedFocus);
  EXPECT_GT(boxes.Boxes().size(), boxesAfterInvalid) << "the refusal was shown";
  ASSERT_TRUE(peer.HasGroup("team.one")) << "published without the leading blanks";
  // The kMobility button and the title are set once, before the refusal, so this and the title
  // check also show that the dialog kept them for the second attempt.
  EXPECT_NE(peer.GroupFlags("team.one") & 0x8000, 0) << "a theme of the user's devices";
  EXPECT_EQ(peer.GroupTitle("team.one"), "Our team") << "the server got the title as edited";
  MThemeEx stored(&man);
  // SetUp stored "local name" and "Local"; publishing must write the new name and title back to
  // the local record too.
  ASSERT_TRUE(MThemeCol(&man).Read(man.GetCurrentThemeID(), stored));
  EXPECT_EQ(stored.GetTitle(), CString(u"Our team"));
  EXPECT_EQ(stored.GetName(), CString(u"team.one"));

  // Inviting: bad addresses keep the dialog with the keyboard on them; good ones go in
  // lower case.
  bool badFocus = false;
  // Inviting relies on the publish above: the invitations are looked up under "team.one" on the
  // peer.
  CInviteDlg invite(man);
  ModalSteps inviteSteps([&](HWND d) {
    Type(d, CInviteDlg::kAddresses, u"not an address");
    Press(d, IDOK);
    badFocus = FocusOn(d, CInviteDlg::kAddresses);
    // The list is split at the semicolon and the blank after it dropped, giving two lower-case
    // addresses in the order typed.
    Type(d, CInviteDlg::kAddresses, u"Anna@Example.ORG; bob@example.com");
    Type(d, CInviteDlg::kText, u"Join us");
    Press(d, IDOK);
  });
  EXPECT_EQ(invite.DoModal(nullptr), IDOK);
  EXPECT_TRUE(badFocus);
  EXPECT_EQ(boxes.Boxes().back().text.empty(), false);
  EXPECT_EQ(peer.GroupInvited("team.one"), (std::vector<std::string>{"anna@example.org", "bob@example.com"}));

  // A refusal: the server's reason in the box; the dialog stays.
  peer.AddFault(ThemeServerFaultRule{ThemeServerFault::StatusFatal, 0, "Invite", 118});
  CInviteDlg refused(man);
  bool refusedStayed = false;
  ModalSteps refusedSteps([&](HWND d) {
    Type(d, CInviteDlg::kAddresses, u"carl@example.org");
    Press(d, IDOK);
    refusedStayed = ::IsWindow(d) != FALSE;
    // Cancel is what ends this dialog, so the IDCANCEL result below shows that the refused OK did
    // not close it.
    Press(d, IDCANCEL);
  });
  EXPECT_EQ(refused.DoModal(nullptr), IDCANCEL);
  EXPECT_TRUE(refusedStayed);
  // This refusal is read from the link infos, a separate list from Boxes(). Its text comes in
  // segments, joined before the search because the expected phrase may run across two of them.
  const auto infos = boxes.LinkInfos();
  ASSERT_FALSE(infos.empty());
  std::u16string shownText;
  for (const auto& segment : infos.back().segments) shownText += segment.text;
  EXPECT_NE(shownText.find(u"Refused by the test server\n("), std::u16string::npos)
      << "the reason, then the error code on a line of its own";
}

}  // namespace
}  // namespace kel::test
