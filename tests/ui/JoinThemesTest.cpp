// Joining themes from a server: the server's list read, local names left out without
// regard to case, the automatic choice that passes over the news theme, the joined
// theme's row, and the dialog against the test theme server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Server.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/MD5.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/controls/CommCtrl.h"
#include "quandel/JoinThemes.h"
#include "quandel/ManagerFrame.h"
#include "tests/datamanager/DataManTestUtil.h"
#include "tests/peers/themeserver/ThemeServer.h"
#include "tests/sync/SyncTestUtil.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// Global because FrameProc is a plain callback with no pointer to the fixture. It outlives each
// test, so SetUp empties it.
std::vector<std::pair<WPARAM, LPARAM>> g_syncRequests;

LRESULT CALLBACK FrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == 1541) g_syncRequests.emplace_back(wParam, lParam);
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

TEST(JoinThemesRules, TheServersLinesNameAndTitleTheThemes) {
  // Each line splits at its first tab, so a second tab stays in the title, as for beta. A line
  // without a tab and a line with nothing before its tab are both dropped: four lines give two
  // themes.
  const auto themes = jointhemes::ParseServerThemes(u"alpha\tAlpha & Co\nno tab here\n\tno name\nbeta\tBeta\twith tab\n");
  ASSERT_EQ(themes.size(), 2u);
  EXPECT_EQ(themes[0], (CServerTheme{u"alpha", u"Alpha & Co"}));
  EXPECT_EQ(themes[1], (CServerTheme{u"beta", u"Beta\twith tab"}));
  EXPECT_TRUE(jointhemes::ParseServerThemes(u"").empty());
}

TEST(JoinThemesRules, TheAutomaticChoicePassesOverTheNewsTheme) {
  struct Case {
    std::vector<const char16_t*> names;
    int servers;
    const char16_t* chosen;
  };
  // A name comes back when exactly one is left after the news theme is passed over, in either
  // letter case: KEL.News and team leave team, while a, b and c leave three and give an empty
  // string. With two servers even a lone team is not chosen, but a server count of 0 does not
  // prevent the choice.
  const Case cases[] = {
      {{u"team"}, 1, u"team"},
      {{u"kel.news"}, 1, u""},
      {{u"KEL.News", u"team"}, 1, u"team"},
      {{u"team", u"kel.news"}, 0, u"team"},
      {{u"a", u"b", u"c"}, 1, u""},
      {{u"team"}, 2, u""},
      {{}, 1, u""},
  };
  for (const Case& c : cases) {
    std::vector<CServerTheme> themes;
    for (const char16_t* n : c.names) themes.push_back({n, u"T"});
    EXPECT_EQ(jointhemes::AutoChoice(themes, c.servers), CString(c.chosen)) << c.names.size() << " " << c.servers;
  }
  EXPECT_EQ(jointhemes::SplitNames(u"a, b ,c").size(), 3u);
}

class JoinThemesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    man.OpenDefaultIfNeeded();
    g_syncRequests.clear();
    oldBoxes = kel::ui::SetMessageBoxService(&boxes);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = FrameProc;
    wc.lpszClassName = u"JoinThemesTestFrame";
    RegisterClassExW(&wc);
    frame = CreateWindowExW(0, wc.lpszClassName, u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    SetFrameWnd(frame);
    peer.AddAccount("jane@example.com", "secret", "Jane");
    MServerEx server(&man);
    // Reuses the default server's row if it can be read and makes a new one otherwise; the lines
    // below fill it the same way. The login must match the account added to the peer above.
    if (!MServerCol(&man).Read(man.GetDefaultServer(), server)) MServerCol(&man).New(server);
    server.SetName(u"Peer");
    server.SetServer(CString::FromUtf8(peer.HostPort()));
    server.GetServIdent().SetLoginPass(u"jane@example.com", PasswordToString(u"secret"));
    server.Update();
    serverId = server.GetServerID();
    man.PutProp(propDefServer, serverId);
  }
  // The frame is unset before its window goes, so no destroyed handle stays set. The old box
  // service must be back before the boxes member is destroyed with the fixture.
  void TearDown() override {
    SetFrameWnd(nullptr);
    DestroyWindow(frame);
    kel::ui::SetMessageBoxService(oldBoxes);
  }
  // Returns 0 when no theme has the name. Letter case counts, which lets a test tell
  // Existing.Theme from existing.theme.
  long ThemeNamed(const CString& name) {
    MThemeEnumPtr themes = man.GetThemes()->GetEnumerator();
    while (themes->MoveNext())
      if (themes->GetCurrent()->GetName() == name) return themes->GetCurrent()->GetThemeID();
    return 0;
  }

  // Declared before the peer and the manager, so it is built first and destroyed last: the setting
  // is in place while both exist.
  ScopedAppLong plain{u"Options", u"UseSSL", 0};
  ThemeServer peer;
  MManagerEx man;
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::MessageBoxService* oldBoxes = nullptr;
  HWND frame = nullptr;
  long serverId = 0;
};

TEST_F(JoinThemesTest, AJoinedThemeIsBoundToTheServerAndWaitsForItsFirstSync) {
  // The blanks around the name must be trimmed. No message loop runs in this test, so the request
  // has to reach FrameProc before the comparison at the end.
  const long id = CreateJoinedTheme(man, serverId, u"  team.notes ");
  MThemeExPtr theme = man.GetThemes()->Read(id);
  ASSERT_TRUE(theme.get());
  EXPECT_EQ(theme->GetName(), CString(u"team.notes"));
  EXPECT_EQ(theme->GetTitle(), CStringResArray(2147)[0]);
  EXPECT_TRUE(theme->IsDoSync());
  EXPECT_EQ(theme->GetServer(), CString::FromUtf8(peer.HostPort()));
  EXPECT_EQ(theme->GetUserID(), CString(u"jane@example.com"));
  EXPECT_EQ(theme->GetSettingL(72), 2);
  EXPECT_EQ(g_syncRequests, (std::vector<std::pair<WPARAM, LPARAM>>{{static_cast<WPARAM>(id), 5}}));
}

TEST_F(JoinThemesTest, OneServerOfferingOneNewThemeJoinsItWithoutAsking) {
  peer.AddGroup("solo.theme", "Solo", {"jane@example.com"});
  peer.AddGroup("Existing.Theme", "Here already", {"jane@example.com"});
  // Differs from the server's group in letter case alone. Leaving that group out cuts the offer
  // from two themes to one, which lets the automatic choice take solo.theme.
  kel::test::AddThemeRow(*man.GetDatabase()->GetDatabase(), u"existing.theme");
  ShowJoinThemes(man);
  EXPECT_GT(ThemeNamed(u"solo.theme"), 0) << "joined without a choice";
  EXPECT_EQ(ThemeNamed(u"Existing.Theme"), 0) << "a local name in other letter case is not offered";
  EXPECT_EQ(peer.Commands().front(), "Init");
}

TEST_F(JoinThemesTest, TheDialogListsTheOfferAndJoinsTheCheckedThemesInOrder) {
  peer.AddGroup("kel.news", "News", {"jane@example.com"});
  peer.AddGroup("alpha", "Alpha", {"jane@example.com"});
  peer.AddGroup("beta", "Beta", {"jane@example.com"});
  CJoinThemesDlg dialog(man);
  HWND hwnd = dialog.Create(nullptr);
  ASSERT_NE(hwnd, nullptr);
  // Without the news theme two candidates remain, alpha and beta, so the automatic choice stays
  // empty.
  dialog.LoadThemes();
  HWND list = GetDlgItem(hwnd, CJoinThemesDlg::kList);
  ASSERT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 3) << "three themes: nothing chosen by itself";
  char16_t text[256] = {};
  GetDlgItemTextW(hwnd, CJoinThemesDlg::kText, text, 256);
  EXPECT_NE(std::u16string(text).find(u"jane@example.com"), std::u16string::npos) << "the login in the pattern";
  WTL::CListViewCtrl view(list);
  // Rows are recognised by their text, so the test does not depend on where the news theme is
  // listed. Each check must also update the field of chosen names read after the loop.
  for (int row = 0; row < 3; ++row) {
    CString name;
    view.GetItemText(row, 0, name);
    if (name != CString(u"kel.news")) view.SetCheckState(row, TRUE);
  }
  GetDlgItemTextW(hwnd, CJoinThemesDlg::kChosen, text, 256);
  EXPECT_EQ(std::u16string(text), u"alpha, beta");
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(hwnd, IDOK)));
  SendMessageW(hwnd, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(dialog.ChosenNames().size(), 2u);
  EXPECT_EQ(dialog.ChosenServer(), serverId);
  DestroyWindow(hwnd);
}

TEST_F(JoinThemesTest, AServerErrorLeavesTheListEmptyWithItsMessage) {
  // The exact box count below also catches an error that is reported twice.
  peer.AddFault({ThemeServerFault::StatusFatal, 0, "Unconnected", 300});
  CJoinThemesDlg dialog(man);
  HWND hwnd = dialog.Create(nullptr);
  dialog.LoadThemes();
  EXPECT_EQ(SendMessageW(GetDlgItem(hwnd, CJoinThemesDlg::kList), LVM_GETITEMCOUNT, 0, 0), 0);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_NE(boxes.Boxes()[0].text.find(u"Refused by the test server"), std::u16string::npos);
  DestroyWindow(hwnd);
}

}  // namespace
}  // namespace kel::test
