// Sync-need hints against a loopback HTTP peer: the exact address with its pinned
// proof, the answer's form, the per-theme gate, the intervals, offline passes, the
// account of a server row without a login, and a log that never holds the proof.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Server.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/HttpRec.h"
#include "kelmirshare/foundation/MD5.h"
#include "kelmirshare/sync/SyncSession.h"
#include "quandel/SyncNeedThread.h"
#include "quandel/ThreadLog.h"
#include "tests/datamanager/DataManTestUtil.h"
#include "tests/support/NetTestSupport.h"

namespace {

using namespace QelDataMan;

// Checks the helpers in syncneed on fixed input first, then runs whole passes of SyncNeedThread
// against a loopback peer. The fixture's hooks replace the clock, the time stamp, the online state
// and the start of a sync, so a test calls Pass directly, moves the time by hand and waits for
// nothing. A test writes its themes and server row, calls BuildServerList to take the row in, and
// then Pass, which asks the peer, matches the names in the answer to themes and reports a start
// through the startSync hook.
TEST(SyncNeedHints, TheAddressCarriesTheEscapedValuesAndThePinnedProof) {
  const CString digest = u"foloccjeomnaoapaioklhgjanckgoogj";
  EXPECT_EQ(syncneed::KeyText(digest), "Xr4ilOzQ4PCOq3aQ0qbuaQ==");
  EXPECT_EQ(syncneed::Chap(u"ann@example.org", 1700000000000LL, digest), "Nmr50Wu9amNshHUEKuTEZA==");
  SyncNeedServer server{u"http://127.0.0.1:8080", u"ann@example.org", digest};
  // Each value is escaped on its own: unescaped, the "&x=1" in the instance name would read as one
  // more parameter, and the "=" signs ending the proof become %3d.
  EXPECT_EQ(syncneed::HintUrl(server, 1700000000000LL, u"desk one&x=1"),
            CString(u"http://127.0.0.1:8080/kelmir/themes/?login=ann%40example.org&time=1700000000000"
                    u"&chap=Nmr50Wu9amNshHUEKuTEZA%3d%3d&dia=hints&inst=desk%20one%26x%3d1"));
}

TEST(SyncNeedHints, TheServersSchemeAndPortAreKept) {
  struct Case {
    const char16_t* address;
    bool useSsl;
    const char16_t* base;
  };
  const Case cases[] = {
      {u"127.0.0.1:8080", false, u"http://127.0.0.1:8080"},
      {u"127.0.0.1:8080", true, u"https://127.0.0.1:8080"},
      {u"themes.example.org", true, u"https://themes.example.org"},
      {u"https://themes.example.org:8443/kelmir", false, u"https://themes.example.org:8443"},
      {u"http://themes.example.org/", true, u"http://themes.example.org"},
      {u" themes.example.org/ ", false, u"http://themes.example.org"},
  };
  for (const Case& c : cases) EXPECT_EQ(syncneed::BaseOfAddress(c.address, c.useSsl), CString(c.base)) << CString(c.address).ToUtf8();
}

TEST(SyncNeedHints, OnlyAnAnswerEndingWithItsClosingLineCounts) {
  struct Case {
    std::string body;
    bool whole;
    std::vector<std::u16string> names;
  };
  const Case cases[] = {
      {"$$$\r\n", false, {}},
      {"Alpha\r\n$$$\r\n", true, {u"Alpha"}},
      {"Alpha\r\n$$$", false, {}},
      {"Alpha\r\nBeta\r\n$$$\r\n", true, {u"Alpha", u"Beta"}},
      {"<html>error</html>", false, {}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    std::vector<CString> names;
    // The closing line needs its line end, so "Alpha" followed by a bare "$$$" counts as cut short
    // and gives no names at all. A closing line with no name before it is also answered with
    // false.
    EXPECT_EQ(syncneed::ParseAnswer(c.body, &names), c.whole) << c.body;
    std::vector<std::u16string> got;
    for (const CString& n : names) got.emplace_back(n.GetString());
    EXPECT_EQ(got, c.names) << c.body;
  }
}

TEST(SyncNeedHints, IntervalsGrowByHalfUpToFifteenMinutesAndFallBackAfterASync) {
  std::vector<DWORD> seen;
  DWORD interval = syncneed::kFirstInterval;
  for (int i = 0; i < 3; ++i) seen.push_back(interval = syncneed::NextInterval(interval, false));
  EXPECT_EQ(seen, (std::vector<DWORD>{45000, 67500, 101250}));
  // From 101250 the sixth step would pass 900000 (151875, 227812, 341718, 512577, 768865, then
  // over), so twenty steps surely reach the cap and show that it holds.
  for (int i = 0; i < 20; ++i) interval = syncneed::NextInterval(interval, false);
  EXPECT_EQ(interval, 900000u);
  EXPECT_EQ(syncneed::NextInterval(interval, true), 30000u);
  // Half more than 1000 is 1500, which is raised to the lower bound of 30000.
  EXPECT_EQ(syncneed::NextInterval(1000, false), 30000u);
}

class SyncNeedPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    man.Open(CString::FromUtf8(path));
    // The peer speaks plain HTTP and its row holds an address without a scheme, so this setting
    // decides the scheme.
    WriteAppLong(u"Options", u"UseSSL", 0);
    SyncNeedThread::Hooks hooks;
    hooks.now = [this] { return now; };
    // A standing time stamp lets a test work out the expected proof itself.
    hooks.epochMs = [] { return int64_t{1700000000000}; };
    hooks.online = [this] { return online; };
    hooks.startSync = [this](long theme) { started.push_back(theme); };
    thread.SetHooks(hooks);
  }
  // The setting is kept outside the test's own database and would otherwise carry over to later
  // tests.
  void TearDown() override { DeleteAppKey(u"Options", u"UseSSL"); }

  // A theme by name with its automatic sync, setting 32 and last sync.
  long Theme(const char16_t* name, long autoSync, long setting32, double lastSync) {
    const long id = kel::test::AddThemeRow(*man.GetDatabase()->GetDatabase(), name);
    MThemeExPtr theme = man.GetThemes()->Read(id);
    theme->SetSettingL(19, autoSync);
    theme->SetSettingL(32, setting32);
    MTheme row(&man);
    row.Read(id);
    row.SetLastSyncDate(lastSync);
    return id;
  }
  // The database's one server row, pointed at the peer.
  void Server(const char16_t* login, const char16_t* password) {
    MServerEx server(&man);
    // The default server row is reused when it can be read; otherwise New provides one.
    if (!MServerCol(&man).Read(man.GetDefaultServer(), server)) MServerCol(&man).New(server);
    server.SetName(u"Peer");
    server.SetServer(CString::FromUtf8("127.0.0.1:" + std::to_string(peer.Port())));
    // A null login or password leaves that part of the row empty, which is how a test makes a row
    // without an account. The password is stored as its digest text, not as typed.
    server.GetServIdent().SetLoginPass(login ? login : u"", password ? PasswordToString(password) : CString());
    server.Update();
  }
  void Answer(const std::string& body) {
    std::lock_guard<std::mutex> lock(m);
    reply = body;
  }
  std::vector<std::string> Targets() {
    std::vector<std::string> out;
    for (const auto& r : peer.Requests()) out.push_back(r.target);
    return out;
  }

  std::mutex m;
  std::string reply = "$$$\r\n";
  // The peer's handler runs while the test waits inside Pass, so the reply is copied under the
  // lock and sent after the lock is released. The peer is declared after the mutex and the reply
  // it uses, and so is destroyed before them.
  kel::test::LoopbackHttpServer peer{[this](const kel::test::HttpRequest&, kel::test::LoopbackServer::Connection& c) {
    std::string body;
    {
      std::lock_guard<std::mutex> lock(m);
      body = reply;
    }
    c.Send(kel::test::LoopbackHttpServer::Response(200, body));
  }};
  std::string path = kel::test::NewDatabaseFile("syncneed");
  MManagerEx man;
  SyncNeedThread thread;
  std::vector<long> started;
  // Times count in days: 1.0 / 24 is an hour and 2.0 / 1440 two minutes.
  double now = 46000.5;
  bool online = true;
};

TEST_F(SyncNeedPeerTest, ANamedThemeSyncsOnceWithinTheGateAndTheIntervalsFollow) {
  const long alpha = Theme(u"Alpha", 60, 1, now - 1.0 / 24);
  Server(u"ann@example.org", u"secret");
  thread.BuildServerList(man);
  ASSERT_EQ(thread.Servers().size(), 1u);
  Answer("Alpha\r\n$$$\r\n");
  thread.Pass(man);
  EXPECT_EQ(started, std::vector<long>{alpha});
  EXPECT_EQ(thread.GetInterval(), 30000u);
  // The hook only records the start, so no sync has run and it is the earlier start that holds
  // this pass back. The gate is still shut after two minutes and open again after six.
  now += 2.0 / 1440;  // two minutes later: the same answer starts nothing
  thread.Pass(man);
  EXPECT_EQ(started.size(), 1u);
  EXPECT_EQ(thread.GetInterval(), 45000u);
  now += 4.0 / 1440;  // six minutes after the start
  thread.Pass(man);
  EXPECT_EQ(started.size(), 2u);

  const auto targets = Targets();
  ASSERT_EQ(targets.size(), 3u);
  const std::string chap = syncneed::Chap(u"ann@example.org", 1700000000000LL, PasswordToString(u"secret"));
  EXPECT_EQ(targets[0], "/kelmir/themes/?login=ann%40example.org&time=1700000000000&chap=" +
                            URLEscape(CString::FromUtf8(chap).GetString()).ToUtf8() + "&dia=hints&inst=" +
                            URLEscape(MRegSetting::SyncDBInstance().GetString()).ToUtf8());
  std::ifstream in(CThreadLineLog(u"SyncNeedThread.log").Path());
  std::stringstream log;
  log << in.rdbuf();
  // This line must be present first; an empty or unread log would pass the next check for nothing.
  EXPECT_NE(log.str().find("Sync:" + std::to_string(alpha)), std::string::npos);
  EXPECT_EQ(log.str().find(URLEscape(CString::FromUtf8(chap).GetString()).ToUtf8()), std::string::npos)
      << "the proof is never logged";
}

TEST_F(SyncNeedPeerTest, AnswersThatCallForNoSyncStartNothing) {
  // Each of the other themes fails one condition: Manual has no automatic sync, NoHints has
  // setting 32 off and Fresh was synced a minute ago. Alpha would qualify, but only the answer
  // without its full closing line names it.
  Theme(u"Alpha", 60, 1, now - 1.0 / 24);
  Theme(u"Manual", 0, 1, now - 1.0 / 24);
  Theme(u"NoHints", 60, 0, now - 1.0 / 24);
  Theme(u"Fresh", 60, 1, now - 1.0 / 1440);
  Server(u"ann@example.org", u"secret");
  thread.BuildServerList(man);
  for (const char* body : {"$$$\r\n", "Alpha\r\n$$$", "Manual\r\nNoHints\r\nFresh\r\nUnknown\r\n$$$\r\n"}) {
    Answer(body);
    thread.Pass(man);
    EXPECT_TRUE(started.empty()) << body;
  }
  // Three passes without a start: 30000 grows to 45000, 67500 and 101250.
  EXPECT_EQ(thread.GetInterval(), 101250u);
}

TEST_F(SyncNeedPeerTest, OfflinePassesAskNothing) {
  Server(u"ann@example.org", u"secret");
  thread.BuildServerList(man);
  online = false;
  for (int i = 0; i < 3; ++i) thread.Pass(man);
  EXPECT_TRUE(peer.Requests().empty());
  // An offline pass lengthens the interval just as an answer without a start does.
  EXPECT_EQ(thread.GetInterval(), 101250u);
}

TEST_F(SyncNeedPeerTest, AServerRowWithoutLoginUsesTheStoredAccount) {
  SetStoredAccount(u"Kim@Example.org", PasswordToString(u"other"));
  Server(nullptr, nullptr);
  thread.BuildServerList(man);
  ASSERT_EQ(thread.Servers().size(), 1u);
  // The stored account's login comes out in lower case, and the address below carries it that way.
  EXPECT_EQ(thread.Servers()[0].login, CString(u"kim@example.org"));
  EXPECT_EQ(thread.Servers()[0].digest, PasswordToString(u"other"));
  EXPECT_EQ(thread.Servers()[0].base, CString::FromUtf8("http://127.0.0.1:" + std::to_string(peer.Port())));
  thread.Pass(man);
  ASSERT_EQ(peer.Requests().size(), 1u);
  EXPECT_EQ(peer.Requests()[0].target.rfind("/kelmir/themes/?login=kim%40example.org&", 0), 0u);
}

}  // namespace
