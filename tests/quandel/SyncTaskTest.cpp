// The sync tasks over a fake synchroniser that plays a script of notifications, with
// the recording host and the task manager's real task kinds.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/time/Clock.h"
#include "quandel/tasks/LogFile.h"
#include "quandel/tasks/SyncTask.h"
#include "stilmon/StilmonSource.h"
#include "tests/quandel/TaskTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using kel::test::RecordingTaskHost;
using kel::test::WaitUntil;

// Runs real sync tasks without a network: the manager starts a task, the task gets a FakeSyncer
// from the factory set in SetUp, and the fake plays the events of g_script into the task's notify
// sink. The task's answers go back into g_script, and what it tells the windows, the client and
// the sync log is gathered by the recording host. The fake reads the script while the task runs,
// so a test fills it before the run and looks at the results after RunAll, when no task is
// running.
struct Script {
  std::vector<CSyncInfo> events;
  bool result = true;
  int cancelBefore = -1;  // cancels the task before this event
  // One text for each operation called, made of its name, the theme and one argument, such as
  // "SyncArticle 1 7".
  std::vector<std::string> calls;
  // One answer for each event played, so a run that is cut short leaves fewer answers than events.
  std::vector<long> replies;
} g_script;

// Every operation ends in Play and differs only in its name and last argument, which is the item,
// a flag as 1 or 0, or a plain 0 for a join. It keeps the task by reference so that Play can
// cancel it from within its own run.
class FakeSyncer : public ITaskSyncer {
 public:
  explicit FakeSyncer(AutoGroomTask& task) : m_task(task) {}
  void SetNotify(ISyncNotify* sink) override { m_sink = sink; }
  bool SyncTheme(long theme, bool getAll) override { return Play("SyncTheme", theme, getAll ? 1 : 0); }
  bool JoinTheme(long theme) override { return Play("JoinTheme", theme, 0); }
  bool ReleaseMLoc(long theme, long item) override { return Play("ReleaseMLoc", theme, item); }
  bool FetchMLoc(long theme, long item, bool) override { return Play("FetchMLoc", theme, item); }
  bool SyncArticle(long theme, long item) override { return Play("SyncArticle", theme, item); }
  bool RestoreArticle(long theme, long item) override { return Play("RestoreArticle", theme, item); }
  bool SyncOutlAppnts(bool force) override { return Play("SyncOutlAppnts", 0, force ? 1 : 0); }

 private:
  // Notes the call, then plays the events in order until one is answered with syncUserAbort, which
  // ends the operation with false. Otherwise the script's result is returned. SetNotify must have
  // come before, since each event goes straight to the sink.
  bool Play(const char* op, long theme, long arg) {
    g_script.calls.push_back(std::string(op) + " " + std::to_string(theme) + " " + std::to_string(arg));
    for (size_t i = 0; i < g_script.events.size(); ++i) {
      // With cancelBefore at 1, event 0 is still answered normally, the task is cancelled, and
      // event 1 meets a cancelled task. The default of -1 matches no index.
      if (static_cast<int>(i) == g_script.cancelBefore) m_task.Cancel();
      long reply = m_sink->ShowSyncInfo(g_script.events[i]);
      g_script.replies.push_back(reply);
      if (reply == syncUserAbort) return false;
    }
    return g_script.result;
  }
  AutoGroomTask& m_task;
  ISyncNotify* m_sink = nullptr;
};
std::unique_ptr<ITaskSyncer> MakeFake(AutoGroomTask& task) { return std::make_unique<FakeSyncer>(task); }

CSyncInfo Info(VyxSyncNotifyCode code, long value, const char16_t* text = u"") {
  CSyncInfo i;
  i.Init(code, 0, value, CString(text));
  return i;
}

class SyncTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stilmon::SetSourceFactory(stilmon::MakeSilentSource);
    // The clock stands still, so no entry falls due merely because a test takes long.
    kel::SetFixedClock(1781524800LL * 1000000);
    SetCreateSyncObject(MakeFake);
    // The script is global and would otherwise bring the events and calls of the test before.
    g_script = Script();
    manager = std::make_unique<CTasksManager>(host);
  }
  // The manager is stopped first, because a running task may still use the factory, the clock and
  // the sound source that are put back after it.
  void TearDown() override {
    EXPECT_TRUE(manager->StopWithin(5000));
    manager.reset();
    SetCreateSyncObject(nullptr);
    kel::ResetClock();
    stilmon::SetSourceFactory(nullptr);
  }
  // Starts what is due and returns once nothing runs. A failed assertion here leaves only this
  // helper, so the test itself goes on.
  void RunAll() { ASSERT_TRUE(kel::test::RunDueTasks(*manager)); }
  std::string LogText() { return kel::test::ReadFile(AutoGroomLog().GetPath().ToUtf8()); }
  // Picks the sync log calls of one kind in the order they came: SyncLog(3), for instance, gives
  // the code and theme of each error.
  std::vector<std::pair<long, long>> SyncLog(UINT kind) {
    std::vector<std::pair<long, long>> out;
    for (const auto& m : host.MessagesTo("synclog"))
      if (m.message == kind) out.emplace_back(m.wParam, m.lParam);
    return out;
  }
  // Takes sent and posted messages together, so a test that uses it does not tell the two ways
  // apart.
  std::vector<RecordingTaskHost::Message> ToMain(UINT message) {
    std::vector<RecordingTaskHost::Message> out;
    for (const auto& m : host.Messages())
      if ((m.to == "main" || m.to == "main-post") && m.message == message) out.push_back(m);
    return out;
  }

  RecordingTaskHost host;
  // Declared after the host it works with, so it is destroyed before it.
  std::unique_ptr<CTasksManager> manager;
};

TEST_F(SyncTaskTest, AThemeSyncCountsWhatWentOverTheWireAndTellsTheWindows) {
  // Notices of the same kind add up: received entries come as 5 and then 1, which the closing
  // message gives as 6.
  g_script.events = {Info(syncShowThemeStart, 1), Info(syncShowSentEnt, 2), Info(syncShowRecdEnt, 5),
                     Info(syncShowSentDoc, 1),    Info(syncShowRecdDoc, 3), Info(syncShowRecdEnt, 1),
                     Info(syncShowThemeEnd, 0)};
  manager->ExecTask(1, 5, 15, -1, 1);
  RunAll();
  EXPECT_EQ(g_script.calls, std::vector<std::string>{"SyncTheme 1 0"});
  EXPECT_EQ(g_script.replies, std::vector<long>(7, syncContinue));
  std::vector<RecordingTaskHost::Message> frame = host.MessagesTo("frame");
  ASSERT_EQ(frame.size(), 2u);
  EXPECT_EQ(frame[0].message, 1532u);
  EXPECT_EQ(std::make_pair(frame[0].wParam, frame[0].lParam), std::make_pair(5L, 1L));
  EXPECT_EQ(std::make_pair(frame[1].wParam, frame[1].lParam), std::make_pair(0L, 1L));
  // Each pair is the end flag and the theme. An outer begin with -1 and an outer end with 0
  // enclose the begin and end of theme 1 itself.
  std::vector<std::pair<long, long>> beginEnd = {{0, -1}, {0, 1}, {1, 1}, {1, 0}};
  EXPECT_EQ(SyncLog(0), beginEnd);
  std::vector<RecordingTaskHost::Message> messages;
  for (const auto& m : host.MessagesTo("synclog"))
    if (m.message == 1) messages.push_back(m);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "Completed: sent=2, received=6, doc uploaded=1, downloaded=3\n");
  EXPECT_EQ(SyncLog(2).size(), 7u) << "every notification reaches the sync log";
  std::vector<RecordingTaskHost::Message> client = host.MessagesTo("client");
  ASSERT_EQ(client.size(), 1u);
  EXPECT_EQ(client[0].wParam, 5);
  EXPECT_EQ(host.MessagesTo("hint").size(), 1u);
  std::string log = LogText();
  EXPECT_NE(log.find("\tTheme sync\t\tThemeId=1 ArtId=-1\t"), std::string::npos) << log;
  EXPECT_NE(log.find("\tFinished\n"), std::string::npos) << log;
}

TEST_F(SyncTaskTest, OnlyAutomaticSyncsWaitForTheNetworkAndLocalThemesAreNotSynced) {
  struct Case {
    const char* what;
    bool workingOnline, online;
    // Each case has a theme of its own because the log keeps the lines of earlier cases, and the
    // searched text names the theme.
    long theme;
    bool userAsked;
    const char* logged;  // null: synced
  } cases[] = {
      {"automatic, offline", false, true, 1, false, "Not Online\t"},
      {"automatic, no network", true, false, 2, false, "Not Online\t"},
      {"asked for, offline", false, false, 3, true, nullptr},
      {"automatic, online", true, true, 4, false, nullptr},
      {"a local theme", true, true, 5, true, "non sync a local theme\t"},
  };
  // The last case is online and asked for by the user, so being local is the only reason left not
  // to sync.
  host.localTheme = 5;
  for (const Case& c : cases) {
    g_script.calls.clear();
    host.workingOnline = c.workingOnline;
    host.online = c.online;
    if (c.userAsked)
      manager->ExecTask(c.theme, 5, 15, -1, 1);
    else
      manager->ExecTask(c.theme, 5, 10, -1, 0);
    RunAll();
    EXPECT_EQ(g_script.calls.size(), c.logged ? 0u : 1u) << c.what;
    if (c.logged) {
      std::string expected = "ThemeId=" + std::to_string(c.theme) + " ArtId=-1\t" + c.logged;
      EXPECT_NE(LogText().find(expected), std::string::npos) << c.what;
    }
  }
}

TEST_F(SyncTaskTest, ASuccessfulAutomaticSyncTakesTheThemesIntervalAnew) {
  struct Case {
    long setting19;
    bool fails;
    double interval;  // -2: the entry is gone
  } cases[] = {{2, false, 5.0 / 1440}, {20, false, 20.0 / 1440}, {0, false, -2}, {30, true, 60.0 / 1440}};
  // Every entry starts at 60 minutes, in days. Setting 19 at 2 is raised to 5 minutes, 20 is taken
  // as it is, and 0 removes the entry. The failing case keeps its 60 although the setting says 30.
  long theme = 1;
  for (const Case& c : cases) {
    host.syncTimeOut[theme] = c.setting19;
    g_script.events.clear();
    if (c.fails) g_script.events.push_back(Info(syncShowError, 12345, u"refused"));
    manager->AddTask(theme, 5, 60.0 / 1440, 5);
    RunAll();
    std::vector<TaskEntry> e = manager->Entries();
    if (c.interval == -2) {
      EXPECT_TRUE(e.empty()) << c.setting19;
    } else {
      ASSERT_EQ(e.size(), 1u);
      EXPECT_DOUBLE_EQ(e[0].interval, c.interval) << c.setting19;
    }
    manager->RemoveThemeTasks(theme);
    ++theme;
  }
}

TEST_F(SyncTaskTest, ErrorsAreShownOnlyForRequestsAndNeverTheSilentOnes) {
  struct Case {
    long type;
    bool asked;
    long code;
    bool shown;
    bool posted;
  } cases[] = {
      {5, true, 12345, true, false},  {5, false, 12345, false, false}, {5, true, 10325, false, false},
      {9, true, 10325, true, false},  {5, true, 10406, false, true},   {5, true, 10444, false, true},
      {5, true, 10502, false, false}, {5, true, 10503, false, false},  {5, true, 12005, false, false},
      {9, true, 12005, true, false},
  };
  // Codes 10325 and 12005 are silent for type 5 but shown for a join, type 9. Codes 10406 and
  // 10444 are not shown but posted as 2366 with the code, and 10502 and 10503 do neither. Code
  // 12345 is shown only when the user asked.
  for (const Case& c : cases) {
    host.Clear();
    g_script.events = {Info(syncShowError, c.code, u"it failed")};
    if (c.asked)
      manager->ExecTask(1, c.type, 15, -1, 1);
    else
      manager->AddTask(1, c.type, 1.0, 5);
    RunAll();
    std::string what = std::to_string(c.type) + "/" + std::to_string(c.code);
    std::vector<RecordingTaskHost::Message> shown = ToMain(2367);
    ASSERT_EQ(shown.size(), c.shown ? 1u : 0u) << what;
    if (c.shown) {
      EXPECT_EQ(shown[0].wParam, 1);
      EXPECT_EQ(shown[0].text, "it failed");
    }
    std::vector<RecordingTaskHost::Message> posted = ToMain(2366);
    ASSERT_EQ(posted.size(), c.posted ? 1u : 0u) << what;
    if (c.posted) {
      EXPECT_EQ(posted[0].wParam, c.code);
    }
    // A join sends 1533 and no refresh hint, while the other type gives the hint even after an
    // error.
    EXPECT_EQ(ToMain(1533).size(), c.type == 9 ? 1u : 0u) << what;
    EXPECT_EQ(host.MessagesTo("hint").size(), c.type == 9 ? 0u : 1u) << what;
    std::vector<std::pair<long, long>> errors = SyncLog(3);
    // Whether shown, posted or silent, the error enters the sync log once.
    ASSERT_EQ(errors.size(), 1u) << what;
    EXPECT_EQ(errors[0].first, c.code);
    // An automatic entry outlives its failed run and would still be scheduled in the next case.
    manager->RemoveThemeTasks(1);
  }
}

TEST_F(SyncTaskTest, TheOperationFollowsTypeAndItem) {
  struct Case {
    long type, item;
    const char* call;
  } cases[] = {
      {5, -1, "SyncTheme 1 0"},   {25, 0, "SyncTheme 1 1"}, {9, -1, "JoinTheme 1 0"},      {6, 7, "ReleaseMLoc 1 7"},
      {7, 7, "FetchMLoc 1 7"},    {5, 7, "SyncArticle 1 7"}, {19, 7, "RestoreArticle 1 7"},
  };
  // Type 5 depends on the item: -1 syncs the whole theme and 7 that article alone. Type 25 also
  // syncs the theme, but with the get-all flag set.
  for (const Case& c : cases) {
    g_script.calls.clear();
    manager->ExecTask(1, c.type, 15, c.item, 1);
    RunAll();
    EXPECT_EQ(g_script.calls, std::vector<std::string>{c.call}) << c.type << " " << c.item;
  }
  // A join that ends opens the theme in a client when the server says so.
  g_script.events = {Info(syncShowThemeStart, 1), Info(syncShowThemeEnd, 1)};
  manager->ExecTask(1, 9, 15, -1, 1);
  RunAll();
  EXPECT_EQ(ToMain(1534).size(), 1u);
  EXPECT_EQ(host.MessagesTo("show").size(), 1u);
}

TEST_F(SyncTaskTest, ACancelledSyncStopsAndKeepsItsLastRun) {
  g_script.events = {Info(syncShowThemeStart, 1), Info(syncShowSentEnt, 1), Info(syncShowThemeEnd, 0)};
  g_script.cancelBefore = 1;
  manager->AddTask(1, 5, 1.0, 5);
  RunAll();
  EXPECT_EQ(g_script.replies, (std::vector<long>{syncContinue, syncUserAbort}));
  // The host has no interval for theme 1 and answers 0, which after a successful sync would remove
  // the entry. That it is still here shows the cancelled run skipped that step.
  std::vector<TaskEntry> e = manager->Entries();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].lastRun, 0.0) << "a cancelled task leaves its entry due";
  EXPECT_DOUBLE_EQ(e[0].interval, 1.0);
  EXPECT_NE(LogText().find("\tCanceled\n"), std::string::npos);
}

}  // namespace
