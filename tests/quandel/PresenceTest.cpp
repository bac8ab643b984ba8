// Presence of team members against the loopback presence peer: the request line, the
// answer's parsing, the intervals, the idle steps, the server notice after five
// minutes of refusals, a split answer read whole, and messages to the main window
// sent without the lock held.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kelmirshare/foundation/AppSettings.h"
#include "quandel/InstThread.h"
#include "quandel/ThreadLog.h"
#include "tests/peers/PresencePeer.h"

namespace {

using presence::BuildRequest;
using presence::ParseReply;

TEST(PresenceProtocol, TheRequestNamesTheAccountItsStateTheMembersInOrderAndEndsWithX) {
  // The members' own states are not sent, only their ids. They go out in ascending order however
  // they were listed, so 31 before 7 becomes Q7 Q31.
  EXPECT_EQ(BuildRequest(12, 1, {{31, 0}, {7, 2}}), "S12 1 Q7 Q31 X");
  EXPECT_EQ(BuildRequest(12, 1, {}), "S12 1 X");
  EXPECT_EQ(BuildRequest(5, 4, {{9, 1}}), "S5 4 Q9 X");
}

TEST(PresenceProtocol, AnswersSetOnlyStatesThatFollowAnIdAboveZero) {
  struct Case {
    const char* reply;
    std::map<long, long> before, after;
    bool changed;
  };
  // A state counts only directly after a usable id, and one digit is read, so "S7 12" gives 1. An
  // id without a state, as S9 in the second case, keeps its old one. Reading ends at the capital
  // X, so the later "S7 1" is ignored, while a small x only spoils its own entry and S8 is still
  // read. An unknown id such as 44 is added to the table. Setting the state already held is no
  // change.
  const Case cases[] = {
      {"S7 1 S31 0 X", {{7, 0}, {31, 0}}, {{7, 1}, {31, 0}}, true},
      {"S7 2 S9 X", {{7, 0}, {9, 1}}, {{7, 2}, {9, 1}}, true},
      {"S7 2 S9 X", {{7, 2}, {9, 1}}, {{7, 2}, {9, 1}}, false},
      {"1 S7", {{7, 0}}, {{7, 0}}, false},
      {"S7 X", {{7, 3}}, {{7, 3}}, false},
      {"S0 1", {}, {}, false},
      {"S-3 1", {}, {}, false},
      {"S44 1", {{7, 0}}, {{7, 0}, {44, 1}}, true},
      {"S7 12", {{7, 0}}, {{7, 1}}, true},
      {"S7   3   X S7 1", {{7, 0}}, {{7, 3}}, true},
      {"S7 x1 S8 2", {{7, 0}, {8, 0}}, {{7, 0}, {8, 2}}, true},
      {"", {{7, 1}}, {{7, 1}}, false},
  };
  for (const Case& c : cases) {
    // ParseReply edits the map in place, so each case works on its own copy and the result can be
    // compared entry by entry.
    std::map<long, long> members = c.before;
    EXPECT_EQ(ParseReply(c.reply, members), c.changed) << c.reply;
    EXPECT_EQ(members, c.after) << c.reply;
  }
}

TEST(PresenceProtocol, IntervalsGrowFromTwentySecondsToNinetyAfterAChange) {
  // A change sets the interval to 20000 whatever it was. Without one it grows by half: 20000,
  // 30000, 45000, 67500, and then 101250 is cut to the ceiling of 90000, where it stays.
  DWORD interval = presence::NextInterval(90000, true);
  std::vector<DWORD> seen{interval};
  for (int i = 0; i < 5; ++i) seen.push_back(interval = presence::NextInterval(interval, false));
  EXPECT_EQ(seen, (std::vector<DWORD>{20000, 30000, 45000, 67500, 90000, 90000}));
}

TEST(PresenceProtocol, IdleStepsMoveOnlyStatesTheyChoseThemselves) {
  struct Case {
    long state;
    bool automatic;
    DWORD idle;
    long stateAfter;
    bool automaticAfter;
  };
  // Both limits are inclusive: 89999 ms leaves state 1 alone, 90000 makes it 2, and 300000 makes 2
  // into 3. The flag records that the step chose the state. Only then does a short idle time bring
  // back 1 and clear the flag; a 2 or 3 chosen by hand stays, and so do 0 and 4.
  const Case cases[] = {
      {1, false, 89999, 1, false}, {1, false, 90000, 2, true},  {2, true, 299999, 2, true},
      {2, true, 300000, 3, true},  {3, true, 1000, 1, false},   {2, true, 10, 1, false},
      {2, false, 400000, 2, false}, {2, false, 10, 2, false},   {3, false, 10, 3, false},
      {4, false, 400000, 4, false}, {0, false, 400000, 0, false}, {3, true, 400000, 3, true},
  };
  for (const Case& c : cases) {
    long state = c.state;
    bool automatic = c.automatic;
    // State and flag are both changed through the references. The return value speaks of the state
    // alone, which the next check confirms against the case's starting state.
    const bool changed = presence::IdleStep(state, automatic, c.idle);
    EXPECT_EQ(changed, state != c.state) << c.state << " " << c.idle;
    EXPECT_EQ(state, c.stateAfter) << c.state << " " << c.idle;
    EXPECT_EQ(automatic, c.automaticAfter) << c.state << " " << c.idle;
  }
  // Each of the five states must survive the way to its command and back. Values outside the range
  // give -1 in both directions.
  for (long s : {0L, 1L, 2L, 3L, 4L}) EXPECT_EQ(presence::InstCommandToState(presence::InstStateToCommand(s)), s);
  EXPECT_EQ(presence::InstStateToCommand(1), 34220);
  EXPECT_EQ(presence::InstStateToCommand(7), -1);
  EXPECT_EQ(presence::InstCommandToState(34225), -1);
}

TEST(PresenceProtocol, TheHostIsTheServersHostWithoutItsPort) {
  // Scheme, port and path are all cut off, and an address that has none of them comes back as it
  // is.
  EXPECT_EQ(presence::HostOfAddress(u"https://themes.example.org:8443/kelmir"), CString(u"themes.example.org"));
  EXPECT_EQ(presence::HostOfAddress(u"themes.example.org:8080"), CString(u"themes.example.org"));
  EXPECT_EQ(presence::HostOfAddress(u"themes.example.org"), CString(u"themes.example.org"));
}

// What the thread sent to the main window and posted to the frame.
struct Heard {
  // Guards both lists, because the hooks that fill them may run on another thread than the test.
  // Sent returns a copy taken under the lock.
  std::mutex m;
  std::vector<std::pair<UINT, std::u16string>> sent;  // text of 1531, "" for 0
  std::vector<int> commands;
  std::vector<std::pair<UINT, std::u16string>> Sent() {
    std::lock_guard<std::mutex> lock(m);
    return sent;
  }
};

class PresenceThreadTest : public ::testing::Test {
 protected:
  // Points the thread at the loopback peer and replaces clock, idle time and network state by
  // members the tests can change. Nothing is started here: most tests call Pass, Exchange or
  // IdleStep themselves and so run each step on their own thread.
  void SetUp() override {
    InstThread::Hooks hooks;
    hooks.now = [this] { return now.load(); };
    hooks.idleMs = [this] { return idle.load(); };
    hooks.online = [this] { return online.load(); };
    hooks.sendToMain = [this](UINT msg, WPARAM wParam) {
      std::lock_guard<std::mutex> lock(heard.m);
      // wParam is taken as a pointer to a zero-ended UTF-16 text and copied at once, so the record
      // does not depend on the sender's buffer. A zero wParam is recorded as an empty text.
      heard.sent.emplace_back(msg, wParam ? std::u16string(reinterpret_cast<const char16_t*>(wParam)) : u"");
    };
    hooks.postCommand = [this](int command) {
      std::lock_guard<std::mutex> lock(heard.m);
      heard.commands.push_back(command);
    };
    hooks.port = peer.Port();
    hooks.accountWaitMs = 10;
    thread.SetHooks(hooks);
    thread.SetHost(u"127.0.0.1");
    thread.SetAccount(12);
    thread.SetMembers({{7, 0}, {31, 0}});
  }
  // Reads the whole log file. The tests search it for their line instead of comparing all of it,
  // so other lines may stand around the expected one.
  std::string LogText() {
    std::ifstream in(CThreadLogPath());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static std::string CThreadLogPath();

  kel::test::PresencePeer peer;
  InstThread thread;
  Heard heard;
  // Days with a fraction, so one minute is 1/1440. Atomic, like the two below, because the hooks
  // may read it from the presence thread.
  std::atomic<double> now{46000.5};
  std::atomic<DWORD> idle{0};
  std::atomic<bool> online{true};
};

std::string PresenceThreadTest::CThreadLogPath() { return CThreadLineLog(u"InstThread.log").Path(); }

TEST_F(PresenceThreadTest, AnExchangeSendsTheLineReadsTheAnswerAndTellsTheWindowOnlyOfChanges) {
  thread.RequestMemberReload();  // not running: nothing to reload
  peer.SetReply({"S7 1 S31 0 X"});
  EXPECT_EQ(thread.Exchange(), InstThread::ExchangeResult::Changed);
  ASSERT_EQ(peer.Requests().size(), 1u);
  EXPECT_EQ(peer.Requests()[0], "S12 1 Q7 Q31 X") << "no CR, LF or zero byte";
  EXPECT_EQ(thread.Members(), (std::map<long, long>{{7, 1}, {31, 0}}));
  // The peer gives the same answer again. The table already holds these states, so the second
  // exchange reports no change.
  EXPECT_EQ(thread.Exchange(), InstThread::ExchangeResult::Unchanged) << "the same states again";
  const std::string log = LogText();
  // The answer is twelve characters long, the figure logged after Recv.
  EXPECT_NE(log.find("ExchData\tConnect:127.0.0.1\tsend:S12 1 Q7 Q31 X\tRecv\t12\tS7 1 S31 0 X\tdone\t\n"),
            std::string::npos)
      << log;
}

TEST_F(PresenceThreadTest, PassesSendStateChangesOnceAndGrowTheIntervalWhileNothingChanges) {
  peer.SetReply({"S7 1 S31 0 X"});
  // The first pass moves 7 from 0 to 1, hence the shortest interval. The four passes after it get
  // the same answer and only lengthen the wait.
  thread.Pass();
  EXPECT_EQ(thread.GetInterval(), 20000u);
  std::vector<DWORD> intervals;
  for (int i = 0; i < 4; ++i) {
    thread.Pass();
    intervals.push_back(thread.GetInterval());
  }
  EXPECT_EQ(intervals, (std::vector<DWORD>{30000, 45000, 67500, 90000}));
  const auto sent = heard.Sent();
  ASSERT_EQ(sent.size(), 1u) << "1530 only on a change";
  EXPECT_EQ(sent[0].first, presence::kMsgStatesChanged);
  peer.SetReply({"S44 3"});
  thread.Pass();
  EXPECT_EQ(thread.Members().at(44), 3) << "an unknown id is added";
  // The request is built from the table before the answer is read, so 44, learned in the previous
  // pass, is first asked for in this one. As the highest id it stands last, right before the X.
  thread.Pass();
  EXPECT_NE(peer.Requests().back().find(" Q44 X"), std::string::npos) << "and asked for later";
}

TEST_F(PresenceThreadTest, OfflineNoConnectionIsMadeAndTheIntervalIsNinetySeconds) {
  online = false;
  // The interval goes straight to the ceiling here instead of growing step by step as it does
  // after a failed exchange.
  thread.Pass();
  EXPECT_TRUE(peer.Requests().empty());
  EXPECT_EQ(thread.GetInterval(), 90000u);
}

TEST_F(PresenceThreadTest, AnAnswerInPiecesIsReadWhole) {
  // Joined, the text is "S7 2 S31 S31 3 X". The first cut falls inside the id, so reading piece by
  // piece would take S3 for account 3 and the following 1 for its state.
  peer.SetReply({"S7 2 S3", "1 S31 ", "3 X"}, 60);
  // 31 is given twice on purpose; the table must still hold it once.
  thread.SetMembers({{7, 0}, {31, 0}, {31, 0}});
  EXPECT_EQ(thread.Exchange(), InstThread::ExchangeResult::Changed);
  EXPECT_EQ(thread.Members(), (std::map<long, long>{{7, 2}, {31, 3}}));
}

TEST_F(PresenceThreadTest, AServerThatClosesWithoutAnsweringIsNoChangeAndNoFailure) {
  // With no pieces the peer sends nothing at all. The log notes the error, but the result is
  // Unchanged, not a failure.
  peer.SetReply({});
  EXPECT_EQ(thread.Exchange(), InstThread::ExchangeResult::Unchanged);
  EXPECT_NE(LogText().find("Recv\terror\tdone"), std::string::npos);
}

TEST_F(PresenceThreadTest, FiveMinutesOfRefusalsGiveOneNoticeAndTheNextSuccessWithdrawsIt) {
  int deadPort = 0;
  {
    // The peer lives just long enough to be given a port. Once it is destroyed nothing listens
    // there, so connecting to that port is refused.
    kel::test::PresencePeer gone;
    deadPort = gone.Port();
  }
  InstThread::Hooks hooks;
  hooks.now = [this] { return now.load(); };
  hooks.idleMs = [] { return DWORD{0}; };
  hooks.online = [] { return true; };
  hooks.sendToMain = [this](UINT msg, WPARAM wParam) {
    std::lock_guard<std::mutex> lock(heard.m);
    heard.sent.emplace_back(msg, wParam ? std::u16string(reinterpret_cast<const char16_t*>(wParam)) : u"");
  };
  hooks.port = deadPort;
  thread.SetHooks(hooks);
  const double start = now.load();
  const double minute = 1.0 / 1440.0;
  // The first failure starts the count, so 4.9 minutes is still under the limit. The clock is
  // moved by hand; no real time has to pass.
  for (double t : {0.0, 1.0, 2.5, 4.9}) {
    now = start + t * minute;
    thread.Pass();
  }
  EXPECT_TRUE(heard.Sent().empty()) << "under five minutes";
  EXPECT_EQ(thread.GetInterval(), 90000u) << "failures grow the interval as no change does: 30, 45, 67.5, 90 s";
  // All three passes lie at or past the five minutes, yet together they may give only one notice.
  for (double t : {5.0, 6.0, 9.0}) {
    now = start + t * minute;
    thread.Pass();
  }
  auto sent = heard.Sent();
  ASSERT_EQ(sent.size(), 1u) << "one notice";
  EXPECT_EQ(sent[0].first, presence::kMsgServerNotice);
  EXPECT_NE(sent[0].second.find(u"127.0.0.1"), std::u16string::npos);
  EXPECT_NE(sent[0].second.find(CString::FromUtf8(std::to_string(deadPort)).GetString()), std::u16string::npos);

  // The changed port takes effect only when the hooks are handed over again.
  hooks.port = peer.Port();
  thread.SetHooks(hooks);
  // A bare X is a successful exchange that carries no state. No change message is sent, so the
  // second entry can only be the empty notice that withdraws the first.
  peer.SetReply({"X"});
  thread.Pass();
  sent = heard.Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1], (std::pair<UINT, std::u16string>{presence::kMsgServerNotice, u""}));
}

TEST_F(PresenceThreadTest, TheOwnStateTellsTheFrameAndIdleStepsLeaveAHandChosenStateAlone) {
  thread.SetOwnState(-1, false);
  thread.SetOwnState(1, false);
  EXPECT_TRUE(heard.commands.empty()) << "-1 and the present state change nothing";
  // The thread starts in state 1, so 95 seconds idle reach the first limit only. 310 seconds then
  // lead on to 3.
  idle = 95000;
  thread.IdleStep();
  EXPECT_EQ(thread.GetOwnState(), 2);
  EXPECT_TRUE(thread.IsOwnStateAutomatic());
  idle = 310000;
  thread.IdleStep();
  EXPECT_EQ(thread.GetOwnState(), 3);
  idle = 100;
  thread.IdleStep();
  EXPECT_EQ(thread.GetOwnState(), 1) << "input is back";
  EXPECT_EQ(heard.commands, (std::vector<int>{34223, 34224, 34220}));
  // From here the state is chosen by hand. The idle times in the loop would have moved an
  // automatic 2 to 3 or back to 1, but must leave this one alone.
  thread.SetOwnState(2, false);
  for (DWORD i : {400000u, 10u, 95000u}) {
    idle = i;
    thread.IdleStep();
    EXPECT_EQ(thread.GetOwnState(), 2) << i;
  }
  peer.SetReply({"X"});
  thread.Exchange();
  EXPECT_EQ(peer.Requests().back().rfind("S12 2 ", 0), 0u) << "the chosen state is sent";
}

// The window that hears 1530 reads the member table from its own thread while the
// presence thread waits for the send to return: the lock must be free then.
TEST_F(PresenceThreadTest, TheWindowCanReadTheTableWhileItHandlesTheChangeNotice) {
  std::atomic<bool> read{false};
  InstThread::Hooks hooks;
  hooks.now = [this] { return now.load(); };
  hooks.idleMs = [] { return DWORD{0}; };
  hooks.online = [] { return true; };
  hooks.sendToMain = [&](UINT msg, WPARAM) {
    if (msg != presence::kMsgStatesChanged) return;
    // The read needs the table's lock from another thread while this callback holds up the
    // presence thread. If the lock were kept during the send, the read could not finish within ten
    // seconds and the flag would stay false. The future of std::async also waits for its task when
    // destroyed, so the reader has ended before the callback returns.
    auto other = std::async(std::launch::async, [&] { return thread.Members().size(); });
    read = other.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  };
  hooks.port = peer.Port();
  hooks.accountWaitMs = 10;
  thread.SetHooks(hooks);
  // Moves 7 from 0 to 4, which is what makes the running thread send the change notice.
  peer.SetReply({"S7 4 X"});
  // StartIfEnabled goes by this setting: 1 starts the thread here, and 0 makes the second call
  // below cancel it.
  WriteAppLong(u"Options", u"Instant", 1);
  thread.StartIfEnabled();
  // Longer than the ten seconds the callback may wait, so a read that fails is seen as such and
  // does not hang the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!read && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  WriteAppLong(u"Options", u"Instant", 0);
  thread.StartIfEnabled();  // cancels
  thread.Stop();
  EXPECT_TRUE(read) << "the table was read while the notice was handled";
}

}  // namespace
