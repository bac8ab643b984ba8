// Team work from the client's frame on a real X server against the test theme server,
// with the menus and dialogs worked by mouse and keys. Jane's account was stored by the
// background manager started in another folder than the client (from a terminal); the
// client works in the program folder. Max is another member with his own data folder,
// his program started in a folder of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/DocFetch.h"
#include "client/BusyPlanDlg.h"
#include "platform/win/controls/DateCtrls.h"
#include "client/ShareCmd.h"
#include "kelmirshare/datamanager/MRecord.h"
#include "kelmirshare/datamanager/Server.h"
#include "kelmirshare/foundation/MD5.h"
#include "kelmirshare/sync/SyncEx.h"
#include "kelmirshare/sync/SyncSession.h"
#include "tests/peers/themeserver/ThemeServer.h"
#include "tests/support/TestSupport.h"
#include "tests/sync/SyncClientProcess.h"
#include "tests/xclient/ClientOnScreen.h"
#include "tests/xclient/MenuBarOnScreen.h"
#include "tests/xclient/ModalOnScreen.h"

namespace teamwork_on_screen {

using namespace kel::xtest;

enum : UINT { kCmdSyncNow = 32773, kCmdPublish = 34098, kCmdInvite = 34105, kCmdExit = 57665 };

std::string Utf8(const std::u16string& s) { return CString(s.c_str()).ToUtf8(); }

class TeamWorkOnScreen : public ClientOnScreen {
 protected:
  void SetUp() override {
    ClientOnScreen::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    plainHttp = std::make_unique<kel::test::ScopedAppLong>(u"Options", u"UseSSL", 0);
    start = std::filesystem::current_path();
    peer.AddAccount("jane@example.com", "secret", "Jane");
    peer.AddAccount("max@example.com", "other", "Max");
    // The manager, started from a terminal, stored the account ...
    std::filesystem::current_path(kel::test::NewTempDir("terminal"));
    QelDataMan::SetStoredAccount(u"jane@example.com", PasswordToString(u"secret"));
    // ... and started the client in the program folder.
    std::filesystem::current_path(kel::test::NewTempDir("programs"));
    // The default server is the test server, without a login of its own: the stored
    // account is the one that works on it.
    MServerEx server(man.get());
    MServerCol(man.get()).New(server);
    server.SetName(u"Peer");
    server.SetServer(CString::FromUtf8(peer.HostPort()));
    server.Update();
    man->PutProp(propDefServer, server.GetServerID());
    MThemeExPtr theme = man->GetCurrentTheme();
    std::filesystem::create_directories(kel::ToPosixPath(theme->GetThemeSysDir()));
  }
  void TearDown() override {
    if (!start.empty()) std::filesystem::current_path(start);
    plainHttp.reset();
    ClientOnScreen::TearDown();
  }
  // The items of the Tools menu as its popup shows them, by command.
  std::map<UINT, ShownMenuItem> ToolsShown(MenuBarOnScreen& bar) {
    std::map<UINT, ShownMenuItem> shown;
    const int tools = MenuTitled(bar, u"Tools");
    EXPECT_TRUE(bar.LookAt(tools, [&](const std::vector<ShownMenuItem>& items) {
      for (const ShownCommand& c : CommandsShown(items, u"Tools")) shown.emplace(c.item->id, *c.item);
    })) << bar.Problem();
    return shown;
  }
  // Tools > Publish the Theme..., the name and the title typed anew, Publish.
  void PublishByMouse(MenuBarOnScreen& bar, const char* name, const char* title) {
    bool leftOpen = false, chosen = false;
    WorkInModal([&] { chosen = bar.Choose(MenuTitled(bar, u"Tools"), kCmdPublish); },
                [&](HWND dialog) {
                  std::vector<std::vector<std::string>> steps;
                  Retype(steps, ::GetDlgItem(dialog, 1031), name);
                  Retype(steps, ::GetDlgItem(dialog, 1032), title);
                  for (auto& s : ClickCentre(::GetDlgItem(dialog, IDOK))) steps.push_back(s);
                  return steps;
                },
                &leftOpen, frame->m_hWnd);
    EXPECT_TRUE(chosen) << bar.Problem();
    EXPECT_FALSE(leftOpen) << "the publishing dialog stayed open";
    for (const auto& b : boxes.Boxes()) ADD_FAILURE() << "a box: " << Utf8(b.text);
  }
  // Max is made a member of the published group and joins it from a data folder of
  // his own: that folder ("" when something failed).
  std::string MaxJoins(const std::string& group) {
    if (!peer.HasGroup(group)) return {};
    peer.AddGroup(group, peer.GroupTitle(group), {"max@example.com"});
    const std::string max = kel::test::NewTempDir("member-max");
    if (kel::test::RunSyncClient(max, {"setup", peer.HostPort(), group, "max@example.com", "other"}).status != 0 ||
        kel::test::RunSyncClient(max, {"join"}).status != 0)
      return {};
    return max;
  }
  // The field clicked, its text chosen whole and replaced by typing.
  static void Retype(std::vector<std::vector<std::string>>& steps, HWND field, const char* text) {
    for (auto& s : ClickCentre(field)) steps.push_back(s);
    steps.push_back(Key("ctrl+a"));
    steps.push_back(Type(text));
  }

  std::unique_ptr<kel::test::ScopedAppLong> plainHttp;
  kel::test::ThemeServer peer;
  std::filesystem::path start;
};

// Tools > Publish the Theme..., the name and the title typed anew, Publish: the server
// gets the title as edited and a team theme's flags; the frame offers Sync Now and
// Invite at once and Publish no more. Tools > Invite..., an address typed, OK: the
// invitation reaches the server with the stored account. Max, joining from his own
// folder, sees the title as edited.
TEST_F(TeamWorkOnScreen, APublishedThemeGoesWithItsEditedTitleAndInvitesAtOnce) {
  MenuBarOnScreen bar(frame->GetCommandBar());
  const int tools = MenuTitled(bar, u"Tools");
  ASSERT_GE(tools, 0);
  PublishByMouse(bar, "localwork", "Local work");
  ASSERT_TRUE(peer.HasGroup("localwork"));
  EXPECT_EQ(peer.GroupTitle("localwork"), "Local work") << "the title as edited";
  EXPECT_EQ(peer.GroupFlags("localwork"), 0x100000) << "a team theme";
  EXPECT_EQ(man->GetCurrentTheme()->GetTitle(), CString(u"Local work"));

  PumpOnce();
  frame->OnIdle();
  const std::map<UINT, ShownMenuItem> shown = ToolsShown(bar);
  for (const auto& [command, enabled] : std::map<UINT, bool>{{kCmdPublish, false}, {kCmdSyncNow, true}, {kCmdInvite, true}}) {
    ASSERT_TRUE(shown.count(command)) << command;
    EXPECT_EQ(shown.at(command).enabled, enabled) << Utf8(shown.at(command).text);
  }

  bool leftOpen = false, chosen = false;
  WorkInModal([&] { chosen = bar.Choose(tools, kCmdInvite); },
              [](HWND dialog) {
                std::vector<std::vector<std::string>> steps;
                Retype(steps, ::GetDlgItem(dialog, 1006), "Max@Example.com");
                for (auto& s : ClickCentre(::GetDlgItem(dialog, IDOK))) steps.push_back(s);
                return steps;
              },
              &leftOpen, frame->m_hWnd);
  ASSERT_TRUE(chosen) << bar.Problem();
  EXPECT_FALSE(leftOpen) << "the invitation dialog stayed open";
  const auto refusals = boxes.LinkInfos();
  for (const auto& info : refusals)
    for (const auto& segment : info.segments) ADD_FAILURE() << "a refusal: " << Utf8(segment.text);
  EXPECT_EQ(peer.GroupInvited("localwork"), std::vector<std::string>{"max@example.com"});
  EXPECT_EQ(peer.AuthFailures(), 0);

  // Max joins from his own data folder, his program started in another folder.
  std::filesystem::current_path(kel::test::NewTempDir("elsewhere"));
  const std::string max = kel::test::NewTempDir("member-max");
  ASSERT_EQ(kel::test::RunSyncClient(max, {"setup", peer.HostPort(), "localwork", "max@example.com", "other"}).status, 0);
  ASSERT_EQ(kel::test::RunSyncClient(max, {"join"}).status, 0);
  EXPECT_EQ(kel::test::RunSyncClient(max, {"title"}).out, "Local work\n");
}

// After publishing and Max's joining, Jane's next sync brings the theme's own role
// with both members in it: a comment's Share menu offers "Share with the Theme".
TEST_F(TeamWorkOnScreen, TheShareMenuOffersTheThemesRoleOnceTheMembersHaveSynced) {
  // A note filed while the theme is still private.
  const long folder = ChosenFolder(u"Plans");
  MArticleEx note(man.get());
  note.SetType(artComment);
  note.SetTitleUser(u"Note");
  note.Update2(autNoAutoSharing);
  MArticleEx filed(man.get());
  man->GetArticles(queryFolders)->Read(folder, filed);
  CFolder(&filed).GetArticles(queryAllTypes)->Add(note);
  MenuBarOnScreen bar(frame->GetCommandBar());
  PublishByMouse(bar, "sharing", "Sharing work");
  const std::string max = MaxJoins("sharing");
  ASSERT_FALSE(max.empty());
  const long themeId = man->GetCurrentThemeID();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(QelDataMan::SyncEx().SyncTheme(themeId, QelDataMan::stStanard));
  ASSERT_TRUE(kel::test::SyncClientUntilQuiet(max));
  // Max's database holds the theme's role with both members in it.
  const std::string roles = kel::test::RunSyncClient(max, {"roles"}).out;
  EXPECT_NE(roles.find("\tSharing work\t0\t0\t"), std::string::npos) << roles;
  size_t memberships = 0;
  for (size_t at = roles.find("group "); at != std::string::npos; at = roles.find("group ", at + 1)) ++memberships;
  EXPECT_EQ(memberships, 2u) << roles;

  // Shared with Jane alone (as "Share with Me" does): listed, not shared with the theme.
  ASSERT_TRUE(CShareCmd(*man).ShareWithMe({folder, note.GetID()}, frame->m_hWnd));
  CArticleListWnd* list = ShowFolder(folder, 1);
  ASSERT_NE(list, nullptr);
  MenuBarOnScreen menus(nullptr);
  std::vector<ShownMenuItem> shown;
  ASSERT_TRUE(menus.LookAtContextMenu(RowPoint(*list, note.GetID()), [&](const auto& items) { shown = items; }))
      << menus.Problem();
  const ShownMenuItem* theme = nullptr;
  for (const ShownCommand& c : CommandsShown(shown, u""))
    if (c.item->id == 34071) theme = c.item;
  ASSERT_NE(theme, nullptr) << "Share with the Theme is in the menu";
  EXPECT_TRUE(theme->enabled) << "the theme has its role";
}

// Max's large document is being fetched on a slow line (the whole of it would take
// some twenty seconds) when Jane closes the client by File > Exit: the please-wait
// window shows, the fetch stops at once and the frame closes within seconds, with no
// box.
TEST_F(TeamWorkOnScreen, ClosingDuringALargeFetchEndsWithinSecondsWithoutABox) {
  // The test's background manager answers that a theme of an odd id is being synced
  // (no fetch then): the theme fetched from has an even id.
  while (man->GetCurrentThemeID() % 2 != 0) {
    MThemeExPtr other = man->GetThemes()->New();
    other->SetName(u"Work");
    other->Update();
    std::filesystem::create_directories(kel::ToPosixPath(other->GetThemeSysDir()));
    ASSERT_EQ(frame->OpenTheme(other->GetThemeID(), false), 1);
  }
  MenuBarOnScreen bar(frame->GetCommandBar());
  PublishByMouse(bar, "bigfetch", "Big fetch");
  const std::string max = MaxJoins("bigfetch");
  ASSERT_FALSE(max.empty());
  ASSERT_EQ(kel::test::RunSyncClient(max, {"attach", "big.bin", std::to_string(2 << 20), "5"}).status, 0);
  ASSERT_TRUE(kel::test::SyncClientUntilQuiet(max));
  const long themeId = man->GetCurrentThemeID();
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(QelDataMan::SyncEx().SyncTheme(themeId, QelDataMan::stStanard));
  long doc = 0;
  {
    MRecord rec(DatabaseOf(man.get()));
    if (rec.ExecQuery(CString(u"SELECT ArtID FROM Article WHERE ArtTitle='big.bin'"))) doc = rec.GetLong(0);
  }
  ASSERT_GT(doc, 0);

  peer.AddFault(kel::test::ThemeServerFaultRule{kel::test::ThemeServerFault::SlowReply, 0, "", 500, false});
  const size_t requests = peer.RequestCount();
  FetchDocument(*man, doc, 1);  // the editing right with the newer document, as opening it to edit asks
  const bool running = PumpUntil([&] { return peer.RequestCount() >= requests + 3; }, 10000);
  ASSERT_TRUE(running) << "the transfer runs";
  const HWND closing = frame->m_hWnd;
  ASSERT_TRUE(bar.Choose(MenuTitled(bar, u"File"), kCmdExit)) << bar.Problem();
  EXPECT_TRUE(PumpUntil([&] { return !::IsWindow(closing); }, 10000)) << "the frame closes within seconds";
  EXPECT_TRUE(PumpUntil([] { return NoFetchRunning(); }, 5000));
  for (const auto& b : boxes.Boxes()) ADD_FAILURE() << "a box: " << Utf8(b.text);
}

// Tools > Busy Plans: "Request busy times" pressed by mouse asks for the days chosen,
// and the Days fields and the selection's dates still show their dates afterwards
// (they showed empty once the keyboard had left them: their texts come back to them
// from the dialog as notifications, which it did not pass on).
TEST_F(TeamWorkOnScreen, TheBusyPlanKeepsShowingItsDaysAfterARequest) {
  double asked = 0;
  CBusyPlanDlg::SetBusyTimesSource([&](long, const CString& members, double from, double) {
    asked = from;
    return CString(u"<BusyPlan><Member><ID>") + members + CString(u"</ID><WorkFrom>2026-12-14 08:00:00</WorkFrom></Member></BusyPlan>");
  });
  auto dlg = std::make_unique<CBusyPlanDlg>(*man, nullptr);
  ASSERT_TRUE(dlg->Create(frame->m_hWnd));
  ::ShowWindow(dlg->m_hWnd, SW_SHOWNORMAL);
  ASSERT_TRUE(Settled(dlg->m_hWnd));
  Steps(ClickCentre(::GetDlgItem(dlg->m_hWnd, CBusyPlanDlg::kRequest)));
  EXPECT_TRUE(PumpUntil([&] { return asked > 0; })) << "the busy times were asked for";
  PumpOnce();
  for (int id : {1055, 1056, 1057, 1058}) {
    kel::win::controls::DatePickView shown;
    ASSERT_TRUE(kel::win::controls::GetDatePickView(::GetDlgItem(dlg->m_hWnd, id), &shown)) << id;
    EXPECT_FALSE(shown.text.empty()) << id << ": the field shows its date";
  }
  CBusyPlanDlg::SetBusyTimesSource(nullptr);
  dlg->DestroyWindow();
}

}  // namespace teamwork_on_screen
