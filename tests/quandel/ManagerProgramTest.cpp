// The background manager program: its command-line switch, the daily compaction's
// conditions and log line, the sync requests' tasks, and the program itself started
// as a real child process against a frame of this test. (The frame itself, which
// needs the window layer, is tested in tests/ui/ManagerFrameTest.cpp.)
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/Error.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/services/KelmirWnds.h"
#include "kelmirshare/services/QuandelClient.h"
#include "platform/kernel/Kernel.h"
#include "platform/shell/ShellRun.h"
#include "quandel/ManagerProgram.h"
#include "quandel/ManagerStart.h"
#include "tests/quandel/CallChannelTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(ManagerCommandLine, QueryFileSwitchTakesTheRestOfTheLineUnchanged) {
  struct Case {
    const char16_t* line;
    bool found;
    const char16_t* path;
  };
  const Case cases[] = {
      {u"/opt/kelmir/Quandel /qelqml /tmp/saved query.xml", true, u"/tmp/saved query.xml"},
      {u"Quandel -QELQML x.qml", true, u"x.qml"},
      {u"Quandel -QelQml \"/tmp/q.qml\"", true, u"\"/tmp/q.qml\""},
      {u"Quandel /QELQML ", true, u""},
      {u"Quandel /QELQMLx y", false, nullptr},   // the seventh character must be a blank
      {u"Quandel /QELQML", false, nullptr},      // ends before the blank
      {u"Quandel QELQML y", false, nullptr},     // no switch character before it
      {u"/home/a-qelqml /qelqml z", true, u"/qelqml z"},  // the first match wins
      {u"Quandel", false, nullptr},
  };
  for (const Case& c : cases) {
    CString path(u"unchanged");
    EXPECT_EQ(FindQelQmlSwitch(CString(c.line), &path), c.found) << CString(c.line);
    if (c.found) { EXPECT_EQ(path, CString(c.path)) << CString(c.line); }
  }
}

TEST(ManagerSyncRequest, FlagsChooseTheTaskItsPriorityAndExtraValue) {
  struct Case {
    long flags;
    long type, priority, extra;
  };
  const Case cases[] = {{0, 5, 10, 0}, {4, 5, 15, 1}, {6, 25, 15, 1}, {2, 25, 10, 0}, {1, 9, 10, 0}, {3, 9, 10, 0},
                        {5, 9, 15, 1}};
  for (const Case& c : cases) {
    const SyncRequestTask t = SyncTaskForFlags(c.flags);
    EXPECT_EQ(t.type, c.type) << c.flags;
    EXPECT_EQ(t.priority, c.priority) << c.flags;
    EXPECT_EQ(t.extra, c.extra) << c.flags;
  }
}

// A start that asks for no window hides the frame in the tray. Where no tray shows,
// a hidden frame would be lost: the desktop's own start (no show command: the
// default) shows it, and a start asking for none or a minimized one leaves it
// minimized in the task bar.
TEST(ManagerStartShow, TheFrameHidesOnlyWhereATrayShows) {
  struct Case {
    int start;
    bool tray;
    int shown;
  };
  const Case cases[] = {
      {SW_SHOWDEFAULT, true, SW_HIDE},          {SW_SHOWDEFAULT, false, SW_SHOWNORMAL},
      {SW_SHOWMAXIMIZED, true, SW_HIDE},        {SW_SHOWMAXIMIZED, false, SW_SHOWMAXIMIZED},
      {SW_SHOWMINNOACTIVE, true, SW_HIDE},      {SW_SHOWMINNOACTIVE, false, SW_SHOWMINNOACTIVE},
      {SW_SHOWMINIMIZED, false, SW_SHOWMINNOACTIVE}, {SW_MINIMIZE, false, SW_SHOWMINNOACTIVE},
      {11, false, SW_SHOWMINNOACTIVE},          {SW_HIDE, true, SW_HIDE},
      {SW_HIDE, false, SW_SHOWMINNOACTIVE},     {SW_SHOWNORMAL, true, SW_SHOWNORMAL},
      {SW_SHOWNORMAL, false, SW_SHOWNORMAL},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FrameShowCommand(c.start, c.tray), c.shown) << c.start << (c.tray ? " with" : " without") << " a tray";
  }
}

// A gate whose probes the test sets; counts the reads of the creation time.
struct GateFixture {
  bool idle = true;
  DWORD idleAsked = 0;
  bool compactRunning = false;
  double created = 45000.0;
  bool createdThrows = false;
  int createdReads = 0;
  double now = 45001.0;
  bool client = false;
  CompactionGate gate{CompactionGate::Probes{
      [this](DWORD ms) {
        idleAsked = ms;
        return idle;
      },
      [this] { return compactRunning; },
      [this] {
        ++createdReads;
        if (createdThrows) throw mySTL::Error(1, u"no database");
        return created;
      },
      [this] { return now; },
      [this] { return client; }}};
};

TEST(CompactionGate, EveryConditionMustHold) {
  struct Case {
    const char* name;
    bool idle, compactRunning, client;
    double created, now;
    bool due;
  };
  const Case cases[] = {
      {"all hold", true, false, false, 45000.0, 45001.0, true},
      {"user active in the last 10 minutes", false, false, false, 45000.0, 45001.0, false},
      {"a type-9 task runs", true, true, false, 45000.0, 45001.0, false},
      {"a client window is open", true, false, true, 45000.0, 45001.0, false},
      {"database younger than a day", true, false, false, 45000.5, 45001.49, false},
      {"one day less rounding is a day", true, false, false, 45000.0, 45001.0 - 1e-9, true},
      {"creation time unknown", true, false, false, 0.0, 45001.0, false},
  };
  for (const Case& c : cases) {
    GateFixture f;
    f.idle = c.idle;
    f.compactRunning = c.compactRunning;
    f.client = c.client;
    f.created = c.created;
    f.now = c.now;
    EXPECT_EQ(f.gate.IsDue(), c.due) << c.name;
    EXPECT_EQ(f.idleAsked, CompactionGate::kIdleMilliseconds) << c.name;
  }
}

TEST(CompactionGate, CreationTimeIsReadUntilOneReadSucceedsThenKept) {
  GateFixture f;
  f.createdThrows = true;
  EXPECT_FALSE(f.gate.IsDue());
  EXPECT_FALSE(f.gate.IsDue());
  EXPECT_EQ(f.createdReads, 2);
  f.createdThrows = false;
  EXPECT_TRUE(f.gate.IsDue());
  f.created = 46000.0;  // a later read would make it too young: the kept value counts
  EXPECT_TRUE(f.gate.IsDue());
  EXPECT_EQ(f.createdReads, 3);
  // The time is not read while the user is active.
  f.idle = false;
  EXPECT_FALSE(f.gate.IsDue());
  EXPECT_EQ(f.createdReads, 3);
}

TEST(CompactionLog, OneLinePerCompactionWithItsResult) {
  kel::test::ScopedTimeZone tz("UTC");
  const CString path = CString::FromUtf8(kel::test::Root() + "/Kelmir.log");
  const double when = 45292.5;  // 2024-01-01 12:00
  EXPECT_TRUE(RunLoggedCompaction(path, when, [] {}));
  EXPECT_TRUE(RunLoggedCompaction(path, when, [] { throw mySTL::Error(3, u"Datei gesperrt \u00e9\u4e2d"); }));
  const std::string text = kel::test::ReadFile(path.ToUtf8());
  const std::string date = CString(CDateTime(when).Format()).ToUtf8();
  EXPECT_EQ(text, date + "\tTimerCompactDB\tOk\n" + date + "\tTimerCompactDB\t!!!\tDatei gesperrt \xe9?\n");
}

// ---- the program as a child process, against a recording frame of this test.

std::string ProgramPath() {
  std::string self = kel::test::SelfPath();
  return self.substr(0, self.rfind('/')) + "/Quandel";
}

// Starts the program and waits for its end while this thread answers its messages.
int RunProgram(const std::vector<std::string>& args, int showCommand, unsigned waitMs = 20000) {
  kel::shell::StartOptions options;
  options.showCommand = showCommand;
  kel::shell::StartedProcess started;
  if (!kel::shell::GetLauncher().StartProcess(ProgramPath(), args, options, &started)) return -100;
  const bool ended =
      kel::test::PumpUntil([&] { return WaitForSingleObject(started.process, 0) == WAIT_OBJECT_0; }, waitMs);
  if (!ended) {
    kill(static_cast<pid_t>(started.pid), SIGKILL);
    CloseHandle(started.process);
    return -101;
  }
  DWORD code = 0;
  GetExitCodeProcess(started.process, &code);
  CloseHandle(started.process);
  return static_cast<int>(code);
}

class ManagerProgramTest : public kel::test::ManagerFrameTest {
 protected:
  void SetUp() override {
    kel::test::ManagerFrameTest::SetUp();
    KelmirWnds::RegisterRemoteMessages();  // what the frame takes from other processes
    DeleteAppKey(u"Initial", u"FirstStart");  // a user who never finished the first start
  }
};

TEST_F(ManagerProgramTest, QueryFileSwitchHandsTheExactPathToTheRunningManager) {
  StartServer();
  EXPECT_EQ(RunProgram({"/qelqml", "/tmp/saved  query.qml"}, SW_SHOWNORMAL), 0);
  std::vector<kel::test::Received> got;
  EXPECT_TRUE(kel::test::PumpUntil([&] {
    got = kel::test::RecordingWindows::Get().Of(frame, 1540);
    return !got.empty();
  }, 5000));
  ASSERT_EQ(got.size(), 1u);
  // Arguments arrive joined by single blanks, as one command line.
  EXPECT_EQ(got[0].text, u"/tmp/saved  query.qml");
}

TEST_F(ManagerProgramTest, SwitchWithoutItsBlankIsANormalStart) {
  StartServer();
  // A normal start of a user who never finished the first start, asked to start
  // minimized: it ends without any window and hands nothing over.
  EXPECT_EQ(RunProgram({"/QELQMLx", "y.qml"}, SW_SHOWMINNOACTIVE), 0);
  kel::test::PumpUntil([] { return false; }, 300);
  EXPECT_TRUE(kel::test::RecordingWindows::Get().Of(frame, 1540).empty());
  EXPECT_EQ(ReadAppLong(u"Initial", u"FirstStart", 1), 1);
}

TEST_F(ManagerProgramTest, SecondStartAsksTheRunningFrameToShowAndEnds) {
  HANDLE running = CreateEventW(nullptr, FALSE, FALSE, u"QEL_ThemeFrame");
  ASSERT_NE(running, nullptr);
  EXPECT_EQ(RunProgram({}, SW_SHOWNORMAL), 0);
  std::vector<kel::test::Received> shows;
  EXPECT_TRUE(kel::test::PumpUntil([&] {
    shows.clear();
    for (auto& r : kel::test::RecordingWindows::Get().Of(frame, WM_COMMAND))
      if (LOWORD(r.wParam) == 32840) shows.push_back(r);
    return !shows.empty();
  }, 5000));
  EXPECT_EQ(shows.size(), 1u);
  CloseHandle(running);
}

// A start while the last manager is still ending (it holds the single-instance event
// to the last step of its shutdown, its frame already gone), as an update starts it
// right after closing it: the start waits and runs as the manager once that one has
// ended, instead of ending as a second one.
TEST(ManagerProgram, AStartWhileTheLastManagerEndsRunsOnceThatHasEnded) {
  WriteAppLong(u"Initial", u"FirstStart", 0);
  WriteAppString(u"Initial", u"UserID", u"ann@kelmir.invalid");
  HANDLE ending = CreateEventW(nullptr, FALSE, FALSE, u"QEL_ThemeFrame");
  ASSERT_NE(ending, nullptr);
  kel::shell::StartOptions options;
  options.showCommand = SW_HIDE;
  kel::shell::StartedProcess started;
  ASSERT_TRUE(kel::shell::GetLauncher().StartProcess(ProgramPath(), {}, options, &started));
  EXPECT_FALSE(kel::test::PumpUntil([&] { return WaitForSingleObject(started.process, 0) == WAIT_OBJECT_0; }, 1500))
      << "the start ended while the last manager was ending";
  EXPECT_EQ(FindWindowExW(nullptr, nullptr, u"QEL_ThemeFrame", nullptr), nullptr);
  CloseHandle(ending);
  HWND frame = nullptr;
  DWORD pid = 0;
  EXPECT_TRUE(kel::test::PumpUntil([&] {
    frame = FindWindowExW(nullptr, nullptr, u"QEL_ThemeFrame", nullptr);
    if (frame) GetWindowThreadProcessId(frame, &pid);
    return frame != nullptr;
  }, 30000)) << "no manager came";
  EXPECT_EQ(pid, started.pid);
  if (frame) {
    DWORD_PTR answer = 0;
    SendMessageTimeoutW(frame, WM_CLOSE, 0, 0, SMTO_NORMAL, 15000, &answer);
  }
  const bool ended =
      kel::test::PumpUntil([&] { return WaitForSingleObject(started.process, 0) == WAIT_OBJECT_0; }, 30000);
  if (!ended) kill(static_cast<pid_t>(started.pid), SIGKILL);
  EXPECT_TRUE(ended);
  CloseHandle(started.process);
}

TEST(ManagerProgram, WithoutADisplayItSaysSoAndEnds) {
  std::string out;
  const int rc = kel::test::RunCommand(
      "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" + ProgramPath() + "' 2>&1", &out);
  EXPECT_NE(rc, 0);
  EXPECT_NE(out.find("needs a display"), std::string::npos) << out;
}

}  // namespace
