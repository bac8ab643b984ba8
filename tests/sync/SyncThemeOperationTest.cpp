// Operations on one theme against the test theme server: the frame they run in (own
// data manager instance, session start, work, Terminate, errors never through the
// sink), the theme's ban on server access, the relay given up after it failed,
// publishing a theme, and readying a joined theme.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Enumerators.h"
#include "kelmirshare/datamanager/MRecord.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/datamanager/Server.h"
#include "kelmirshare/foundation/MD5.h"
#include "kelmirshare/foundation/QelErrDataMan.h"
#include "kelmirshare/sync/SyncError.h"
#include "kelmirshare/sync/SyncEx.h"
#include "kelmirshare/sync/SyncSession.h"
#include "platform/paths/PathText.h"
#include "tests/peers/themeserver/ThemeServer.h"
#include "tests/support/TestSupport.h"
#include "tests/sync/SyncTestUtil.h"

namespace kel::test {
namespace {

using namespace QelDataMan;
using KelmirShare::QelErrDataMan;

// Nothing listens on port 1 of the loopback address.
constexpr char kDeadAddress[] = "127.0.0.1:1";

template <class F>
long OperationDataManErrorOf(F&& f, CString* text = nullptr) {
  try {
    f();
  } catch (const QelErrDataMan& e) {
    if (text) *text = e.GetText();
    return e.GetCode();
  }
  return 0;
}

// What a test's work saw of its session.
struct WorkLog {
  bool mobility = false;
  bool linked = false;
  long themeId = 0;
};

// Work that asks the server for nothing but a Nop.
void NopWork(MSyncSession& session, void* parameter) {
  auto* log = static_cast<WorkLog*>(parameter);
  log->mobility = session.IsMobility();
  log->linked = session.Man().IsPManSet() && session.Man().GetPMan()->IsLoggedToTheme();
  if (log->linked) log->themeId = session.Man().GetPMan()->GetCurrentThemeID();
  session.NewRequest();
  session.WriteTag(seNop, wtStart);
  session.WriteElementLong(seCmdID, 1);
  session.WriteTag(seNop, wtEnd);
  session.Exchange();
  session.ReadStatus(true);
  session.ReadTag(seEnd);
}

long Scalar(const MManager& man, const CString& sql) {
  MRecord rec(DatabaseOf(&man));
  return rec.ExecQuery(sql) ? rec.GetLong(0) : -1;
}

void Sql(const MManager& man, const CString& sql) { MRecord(DatabaseOf(&man)).Execute(sql); }

template <class... Ids>
CString Fmt(const char16_t* format, Ids... ids) {
  CString text;
  text.Format(format, static_cast<int>(ids)...);
  return text;
}

class ThemeOperationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    peer.AddAccount("jane@example.com", "secret", "Jane");
    SetDefaultServer(peer.HostPort());
    man.OpenDefaultIfNeeded();
    themeId = MakeTheme("delta" + std::to_string(++s_round), peer.HostPort());
    man.Login(themeId, false);
  }
  void TearDown() override { EXPECT_EQ(peer.ParseFailures(), 0); }

  long MakeTheme(const std::string& name, const std::string& server) {
    MTheme theme(&man);
    theme.SetName(CString::FromUtf8(name));
    theme.SetTitle(u"Delta");
    theme.SetServer(CString::FromUtf8(server));
    theme.SetLoginPass(u"jane@example.com", u"secret");
    theme.SetDataDir(u".\\");
    theme.Update();
    std::filesystem::create_directories(kel::ToPosixPath(theme.GetThemeSysDir()));
    peer.AddGroup(name, "Delta", {"jane@example.com"});
    return theme.GetThemeID();
  }

  static inline int s_round = 0;
  ScopedAppLong plainHttp{u"Options", u"UseSSL", 0};
  ThemeServer peer;
  MManager man;
  long themeId = 0;
};

TEST_F(ThemeOperationTest, TheWorkRunsBetweenTheSessionStartAndTheTerminateOnAnInstanceOfItsOwn) {
  man.PutThemeSetting(34, 1L);
  RecordingSink sink;
  SyncEx sync;  // linked to no instance: the frame makes its own
  sync.SetNotify(&sink);
  WorkLog log;
  sync.RunThemeOperation(themeId, &log, NopWork, true);
  EXPECT_EQ(peer.Commands(), (std::vector<std::string>{"Init", "Nop", "Terminate"}));
  EXPECT_EQ(peer.AuthFailures(), 0);
  EXPECT_TRUE(log.linked);
  EXPECT_EQ(log.themeId, themeId);
  EXPECT_TRUE(log.mobility) << "theme setting 34";
  ASSERT_FALSE(sink.notes.empty());
  EXPECT_EQ(sink.notes.front().code, syncShowThemeStart);
  EXPECT_EQ(sink.notes.front().value, themeId);
  EXPECT_EQ(sink.Of(syncShowSessionKey).size(), 1u);
  EXPECT_TRUE(sink.Of(syncShowError).empty());
  EXPECT_TRUE(SyncTempFiles().empty());

  man.PutThemeSetting(34, 0L);
  sync.RunThemeOperation(themeId, &log, NopWork, true);
  EXPECT_FALSE(log.mobility);
}

TEST_F(ThemeOperationTest, ErrorsLeaveAsDataManagerErrorsNeverThroughTheSinkAndTheConversationStillEnds) {
  RecordingSink sink;
  SyncEx sync;
  sync.SetNotify(&sink);
  WorkLog log;
  peer.AddFault(ThemeServerFaultRule{ThemeServerFault::StatusFatal, 0, "Nop", 118});
  CString text;
  EXPECT_EQ(OperationDataManErrorOf([&] { sync.RunThemeOperation(themeId, &log, NopWork, false); }, &text), 10118);
  EXPECT_NE(text.Find(u"Refused by the test server"), -1) << text;
  EXPECT_TRUE(sink.Of(syncShowError).empty());
  EXPECT_EQ(peer.Commands(), (std::vector<std::string>{"Init", "Nop", "Terminate"}));

  // A reply that is no message: the reader's code, and the Terminate is tried.
  peer.AddFault(ThemeServerFaultRule{ThemeServerFault::Garbage, 0, "Nop", 0});
  EXPECT_EQ(OperationDataManErrorOf([&] { sync.RunThemeOperation(themeId, &log, NopWork, false); }), 12502);
  EXPECT_EQ(peer.Commands().back(), "Terminate");
  EXPECT_TRUE(sink.Of(syncShowError).empty());
  EXPECT_TRUE(SyncTempFiles().empty());
}

// Theme setting 23 bans fetching editing rights and documents, not the others.
TEST_F(ThemeOperationTest, AThemeThatForbidsServerAccessStopsDocumentAndEditingRightFetchesBeforeAnyContact) {
  man.PutThemeSetting(23, 1L);
  SyncEx sync;
  struct Case {
    const char* name;
    std::function<void()> call;
    long code;
    bool contacts;
  } cases[] = {
      {"FetchMLoc", [&] { sync.FetchMLoc(themeId, 5, false); }, 12521, false},
      {"GetDocument", [&] { sync.GetDocument(5, themeId); }, 12521, false},
      {"GetDocumentLinkPrav", [&] { sync.GetDocumentLinkPrav(5, themeId); }, 12521, false},
      // These proceed.
      {"ReleaseMLoc", [&] { sync.ReleaseMLoc(themeId, 5); }, 0, true},
      {"RequestOutlAppnts", [&] { sync.RequestOutlAppnts(themeId, u"1;2", 45000, 45001); }, 0, true},
      {"RestoreArticle of article 0", [&] { sync.RestoreArticle(themeId, 0); }, 0, true},
  };
  for (const Case& c : cases) {
    const int before = peer.Connections();
    const size_t requests = peer.Requests().size();
    CString text;
    EXPECT_EQ(OperationDataManErrorOf(c.call, &text), c.code) << c.name;
    if (c.code == 12521) { EXPECT_NE(text.Find(u"does not allow this access"), -1) << c.name << ": " << text.ToUtf8(); }
    EXPECT_EQ(peer.Connections() > before, c.contacts) << c.name;
    if (c.contacts) {
      const auto commands = peer.Commands();
      ASSERT_GE(commands.size(), requests + 2) << c.name;
      EXPECT_EQ(commands[requests], "Init") << c.name;
      EXPECT_EQ(commands.back(), "Terminate") << c.name;
    }
  }
  man.PutThemeSetting(23, 0L);
  EXPECT_EQ(OperationDataManErrorOf([&] { sync.FetchMLoc(themeId, 5, true); }), 12010) << "allowed again: no article 5";
}

// The relay of Options\KeProxy at a port nobody listens on: the frame gives it up and
// runs once more on the theme's own address; when that fails too, the error stands.
TEST_F(ThemeOperationTest, ADeadRelayIsGivenUpOnceAndTheThemesOwnAddressTried) {
  ScopedAppLong useRelay(u"Options", u"UseKeProxy", 1);
  ScopedAppString relay(u"Options", u"KeProxy", CString::FromUtf8(kDeadAddress).GetString());
  SyncEx sync;
  WorkLog log;
  sync.RunThemeOperation(themeId, &log, NopWork, false);
  EXPECT_EQ(peer.Commands(), (std::vector<std::string>{"Init", "Nop", "Terminate"}));
  EXPECT_TRUE(SyncTempFiles().empty());

  // The next operation tries the relay again first.
  sync.RunThemeOperation(themeId, &log, NopWork, false);
  EXPECT_EQ(peer.Commands().size(), 6u);

  // Flows outside the frame do not retry: the dead relay is their error.
  MThemeEx theme(&man);
  ASSERT_TRUE(MThemeCol(&man).Read(themeId, theme));
  EXPECT_EQ(OperationDataManErrorOf([&] { sync.InviteUser(theme, u"zed@example.com", u"", u"en"); }), 12504);
  EXPECT_EQ(peer.Commands().size(), 6u);

  // Relay and theme address both dead: one retry, then the connection error.
  const long deadTheme = MakeTheme("dead" + std::to_string(s_round), kDeadAddress);
  EXPECT_EQ(OperationDataManErrorOf([&] { sync.RunThemeOperation(deadTheme, &log, NopWork, false); }), 12504);
  EXPECT_TRUE(SyncTempFiles().empty());
}

TEST_F(ThemeOperationTest, PublishingCreatesTheGroupWithTheServersIdentityAndGivesTheCallersSinkBack) {
  const std::string group = "published" + std::to_string(s_round);
  peer.AddAccount("max@example.com", "other", "Max");
  MManagerEx ex;
  ex.OpenDefaultIfNeeded();
  MThemeEx created(&ex);
  created.SetName(u"local name");
  created.SetTitle(u"Epsilon");
  created.Update();
  ASSERT_TRUE(ex.IsLoggedToTheme());
  const long id = ex.GetCurrentThemeID();
  std::filesystem::create_directories(kel::ToPosixPath(created.GetThemeSysDir()));
  MServerEx server(&ex);
  MServerCol(&ex).New(server);
  server.SetName(u"Peer");
  server.SetServer(CString::FromUtf8(peer.HostPort()));
  server.GetServIdent().SetLoginPass(u"max@example.com", PasswordToString(u"other"));
  server.Update();
  MServer row(&ex);
  ASSERT_TRUE(row.Read(server.GetServerID()));

  RecordingSink sink;
  SyncEx sync(&ex);
  sync.SetNotify(&sink);
  MThemeEx theme(&ex);
  ASSERT_TRUE(MThemeCol(&ex).Read(id, theme));
  // The group is made, then the theme's first sync runs in a conversation of its own.
  EXPECT_EQ(OperationDataManErrorOf([&] { sync.PublishTheme(theme, row, CString::FromUtf8(group)); }), 0);
  const std::vector<std::string> commands = peer.Commands();
  ASSERT_GE(commands.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(commands.begin(), commands.begin() + 5),
            (std::vector<std::string>{"Init", "CreateGroup", "Terminate", "Init", "SyncSetup"}));
  EXPECT_EQ(commands.back(), "Terminate");
  ASSERT_TRUE(peer.HasGroup(group));
  EXPECT_EQ(peer.GroupMembers(group), (std::vector<std::string>{"max@example.com"})) << "the server row's login";
  EXPECT_EQ(peer.AuthFailures(), 0);
  EXPECT_EQ(theme.GetName(), CString::FromUtf8(group));
  EXPECT_EQ(theme.GetServer(), CString::FromUtf8(peer.HostPort()));
  EXPECT_EQ(theme.GetUserID(), CString(u"max@example.com"));
  EXPECT_TRUE(theme.IsDoSync());
  // After the sync: global, the user's personal role makes it writable, no member
  // article makes it no mobility theme.
  EXPECT_EQ(static_cast<long>(theme.GetType()), stGlobal | stIsRoleAdmin);
  MTheme stored(&ex);
  ASSERT_TRUE(stored.Read(id));
  EXPECT_EQ(stored.GetName(), CString::FromUtf8(group));
  EXPECT_TRUE(stored.IsDoSync());
  EXPECT_TRUE(sink.Of(syncShowError).empty()) << "the first sync reports to its own recorder";

  // The caller's sink is in place again: the next failure reaches it.
  const size_t notes = sink.notes.size();
  EXPECT_EQ(OperationDataManErrorOf([&] { sync.PublishTheme(theme, row, CString::FromUtf8(group)); }), 0);
  ASSERT_EQ(sink.Of(syncShowError).size(), 1u) << "the group exists: the server's refusal, through the sink";
  EXPECT_EQ(sink.Of(syncShowError)[0].value, 10124);
  EXPECT_GT(sink.notes.size(), notes);
}

// Joining: the user's earlier role of this theme goes with its changes here; a theme
// without a role of its own has the built-in role 2, which stays with every change
// other themes recorded for it.
TEST_F(ThemeOperationTest, ReadyingAJoinedThemeRemovesOnlyTheThemesOwnRoleAndItsChangesHere) {
  const long other = MakeTheme("other" + std::to_string(s_round), peer.HostPort());
  auto addRecord = [&](long theme, long role, long entType, long entId) {
    Sql(man, Fmt(u"INSERT INTO ModInfo (ModThemeID, ModType, ModEntID, ModEntType, ModCreator, ModUpdator, "
                 u"ModDirty) VALUES (%d, 1, %d, %d, %d, %d, 0)",
                 theme, entId, entType, role, role));
  };
  auto recordsBy = [&](long theme, long role) {
    return Scalar(man, Fmt(u"SELECT Count(*) FROM ModInfo WHERE ModThemeID=%d AND (ModCreator=%d OR ModUpdator=%d)",
                           theme, role, role));
  };
  auto themeRecords = [&](long theme) {
    return Scalar(man, Fmt(u"SELECT Count(*) FROM ModInfo WHERE ModThemeID=%d AND ModEntType=9 AND ModEntID=%d",
                           theme, theme));
  };

  // No role of its own: role 2, which the theme shares with all others.
  Sql(man, Fmt(u"DELETE FROM Role WHERE RoleTheme=%d", themeId));
  addRecord(themeId, 2, 1, 900001);
  addRecord(other, 2, 1, 900002);
  Sql(man, Fmt(u"DELETE FROM ModInfo WHERE ModThemeID=%d AND ModEntType=9", themeId));
  addRecord(themeId, 0, 9, themeId);
  {
    MManager joining;
    joining.OpenDefaultIfNeeded();
    joining.Login(themeId, false);
    MSyncSession session(&joining);
    session.PrepareJoinedTheme();
    EXPECT_EQ(joining.GetThemeSettingL(72, 0), 2);
  }
  EXPECT_EQ(Scalar(man, u"SELECT Count(*) FROM Role WHERE RoleID=2"), 1) << "the built-in role stays";
  EXPECT_EQ(recordsBy(other, 2), 1) << "another theme's changes stay";
  EXPECT_EQ(recordsBy(themeId, 2), 1);
  EXPECT_EQ(themeRecords(themeId), 0) << "the theme's own change record goes";

  // A role of the theme's own: it goes, with its changes in this theme only.
  Sql(man, Fmt(u"INSERT INTO Role (RoleTheme, RoleName, IsYours, IsPersonal) VALUES (%d, 'me', 1, 1)", themeId));
  const long role = Scalar(man, Fmt(u"SELECT Max(RoleID) FROM Role WHERE RoleTheme=%d", themeId));
  ASSERT_GE(role, 100);
  addRecord(themeId, role, 1, 900003);
  addRecord(themeId, role, 8, role);
  addRecord(other, role, 1, 900004);
  {
    MManager joining;
    joining.OpenDefaultIfNeeded();
    joining.Login(themeId, false);
    ASSERT_EQ(joining.GetCurrentTheme()->GetCurrentRoleID(), role);
    MSyncSession session(&joining);
    session.PrepareJoinedTheme();
    EXPECT_EQ(joining.GetCurrentTheme()->GetCurrentRoleID(), 2) << "the theme's role cache was emptied";
  }
  EXPECT_EQ(Scalar(man, Fmt(u"SELECT Count(*) FROM Role WHERE RoleID=%d", role)), 0);
  EXPECT_EQ(recordsBy(themeId, role), 0);
  EXPECT_EQ(recordsBy(other, role), 1) << "records of another theme are not this theme's";
  EXPECT_EQ(recordsBy(themeId, 2), 1);
}

}  // namespace
}  // namespace kel::test
