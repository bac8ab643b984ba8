// The idle hook: the shared record with a test input source and a tick seam, a second
// process reading and taking over the record, and a real X server (Xvfb) driven by
// xdotool.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "stilmon/StilmonSource.h"
#include "tests/support/TestSupport.h"

// Tests idle detection in three settings: inside this process with a hand-set clock, together with
// a helper program that opens the same shared record, and against a real X server. StilmonInit
// adds a user to the record and starts an input source if none runs, StilmonTerm takes a user
// away, and IsIdle compares the clock with the tick of the last input. The fixture's source
// delivers no events, so its tests call the keyboard and mouse functions themselves. The record
// outlives a single test, so every Init must be matched by a Term before the next test starts.
extern char** environ;

namespace {

// The clock of the fixture tests. It stands still until a test sets it, so elapsed times are
// exact.
std::atomic<uint32_t> g_tick{1000};
uint32_t TestTick() { return g_tick.load(); }

// Atomic because Run counts on a thread of its own, looping until it is told to stop long after
// StilmonInit has returned.
std::atomic<int> g_opened{0}, g_running{0};

class FeedSource : public stilmon::InputSource {
 public:
  bool Open() override {
    ++g_opened;
    return true;
  }
  // Looks at the stop flag every 5 ms. g_running drops back only when the loop has ended, so it
  // tells whether the thread is really done.
  void Run(const std::atomic<bool>& stop) override {
    ++g_running;
    while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    --g_running;
  }
  const char* Name() const override { return "feed"; }
};
std::unique_ptr<stilmon::InputSource> MakeFeed() { return std::make_unique<FeedSource>(); }

class Stilmon : public ::testing::Test {
 protected:
  void SetUp() override {
    stilmon::SetTickSource(TestTick);
    stilmon::SetSourceFactory(MakeFeed);
    g_tick = 1000;
    g_opened = 0;
  }
  // Takes away whatever users a failed test left behind. The clock and the factory are reset only
  // afterwards, when no source uses them any more.
  void TearDown() override {
    while (stilmon::ReadRecord().users > 0) StilmonTerm();
    StilmonTerm();
    stilmon::SetTickSource(nullptr);
    stilmon::SetSourceFactory(nullptr);
  }
};

// The helper program StilmonPeer is expected in the same folder as the test program.
std::string ProgramFolder() {
  std::string self = kel::test::SelfPath();
  return self.substr(0, self.rfind('/'));
}

// Runs a program with the given environment additions; its standard output.
std::string RunPeer(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {},
                    int* status = nullptr) {
  int fds[2];
  if (pipe(fds) != 0) return "";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The child's standard output becomes the write end of the pipe.
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  for (const std::string& e : extraEnv) {
    // The name keeps its '=', so KELMIR_ROOT= does not match a longer name that begins alike. Each
    // addition must contain a '=': without one the name would be empty and every inherited
    // variable would be erased.
    std::string name = e.substr(0, e.find('=') + 1);
    std::erase_if(env, [&](const std::string& x) { return x.rfind(name, 0) == 0; });
    env.push_back(e);
  }
  // These pointers lead into the strings of env, so env must not change from here until the spawn.
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // The parent must close its write end before it reads, or read would never see the end of the
  // output.
  close(fds[1]);
  std::string out;
  char buf[256];
  ssize_t n;
  while (rc == 0 && (n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int st = -1;
  // Waits only after the output is read to its end. A child blocked on a full pipe would otherwise
  // never exit. If the spawn failed, the status stays -1.
  if (rc == 0) waitpid(pid, &st, 0);
  if (status) *status = st;
  return out;
}

TEST_F(Stilmon, IdleOnlyAfterMoreThanTheGivenTimeAlsoAcrossTheTickWrap) {
  struct Case {
    uint32_t initAt;
    uint32_t ms;
  } cases[] = {{1000, 0}, {1000, 59000}, {0xFFFFFF00u, 0x200}, {0xFFFFFFFFu, 1}, {0xFFFF0000u, 0x10000}};
  for (const Case& c : cases) {
    g_tick = c.initAt;
    StilmonInit();
    EXPECT_EQ(StilmonGetLastTickCount(), c.initAt);
    // With 0xFFFFFF00 and 0x200 the clock wraps to 0x100, and the unsigned difference is still
    // 0x200. That equals the limit, so it is not idle yet; one tick more is.
    g_tick = c.initAt + c.ms;  // wraps where the case says so
    EXPECT_FALSE(IsIdle(c.ms)) << c.initAt << " " << c.ms;
    g_tick = c.initAt + c.ms + 1;
    EXPECT_TRUE(IsIdle(c.ms)) << c.initAt << " " << c.ms;
    // Leaves no user, so the Init of the next case starts afresh with its own tick.
    StilmonTerm();
  }
}

TEST_F(Stilmon, TheSourceStaysUntilTheLastUserHasGone) {
  EXPECT_EQ(StilmonInit(), 1);
  EXPECT_EQ(StilmonInit(), 1);
  EXPECT_EQ(StilmonInit(), 1);
  EXPECT_EQ(g_opened.load(), 1) << "further users install nothing";
  StilmonTerm();
  StilmonTerm();
  stilmon::RecordView r = stilmon::ReadRecord();
  EXPECT_EQ(r.users, 1u);
  EXPECT_EQ(r.keyboardHook, 1u);
  EXPECT_EQ(r.mouseHook, 1u);
  EXPECT_STREQ(stilmon::RunningSourceName(), "feed");
  StilmonTerm();
  r = stilmon::ReadRecord();
  EXPECT_EQ(r.users, 0u);
  EXPECT_EQ(r.keyboardHook, 0u);
  EXPECT_EQ(r.mouseHook, 0u);
  EXPECT_EQ(r.ownerPid, 0u);
  // Read right after the last Term, so Term must have waited for the source's thread to end.
  EXPECT_EQ(g_running.load(), 0);
  // A Term with no user left removes nothing more and keeps the count at 0.
  StilmonTerm();
  EXPECT_EQ(stilmon::ReadRecord().users, 0u);
  // The next Init installs the source again and resets the idle time.
  g_tick = 5000;
  EXPECT_EQ(StilmonInit(), 1);
  EXPECT_EQ(g_opened.load(), 2);
  EXPECT_EQ(StilmonGetLastTickCount(), 5000u);
}

TEST_F(Stilmon, PointerEventsCountOnlyWhenThePointerMoved) {
  StilmonInit();
  // Gives the pointer a known position, so that the first step is a move by one pixel.
  StilmonMouseEvent(10, 20);
  struct Step {
    const char* what;
    bool key;
    int x, y;
    bool counts;
  } steps[] = {
      {"move", false, 11, 20, true},          {"click in place", false, 11, 20, false},
      {"wheel in place", false, 11, 20, false}, {"key press", true, 0, 0, true},
      {"key release", true, 0, 0, true},      {"move back", false, 10, 20, true},
  };
  for (const Step& s : steps) {
    uint32_t before = StilmonGetLastTickCount();
    // The clock moves on before each event, so an event that counts must change the last tick.
    g_tick = g_tick + 100;
    if (s.key)
      StilmonKeyboardEvent();
    else
      StilmonMouseEvent(s.x, s.y);
    EXPECT_EQ(StilmonGetLastTickCount() != before, s.counts) << s.what;
  }
}

TEST_F(Stilmon, AnotherProcessReadsTheSameRecord) {
  // A fresh record (a root of its own) holds 0 until the first Init or input.
  std::string fresh = kel::test::NewTempDir("stilmon");
  // The peer gets a different root and therefore a different record. The later calls inherit this
  // process's environment and so open the same record.
  EXPECT_EQ(RunPeer({ProgramFolder() + "/StilmonPeer", "tick"}, {"KELMIR_ROOT=" + fresh}), "0\n");
  g_tick = 123456;
  StilmonInit();
  EXPECT_EQ(RunPeer({ProgramFolder() + "/StilmonPeer", "tick"}), "123456\n");
  g_tick = 200000;
  StilmonKeyboardEvent();
  EXPECT_EQ(RunPeer({ProgramFolder() + "/StilmonPeer", "tick"}), "200000\n");
}

TEST_F(Stilmon, ARecordWhoseOwnerEndedIsTakenOver) {
  stilmon::ReadRecord();  // maps the record, so it outlives the peer
  int status = -1;
  // The peer calls Init, prints its process id and ends without Term, so the record still names it
  // as owner.
  std::string pid = RunPeer({ProgramFolder() + "/StilmonPeer", "own"}, {}, &status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  stilmon::RecordView r = stilmon::ReadRecord();
  EXPECT_EQ(std::to_string(r.ownerPid) + "\n", pid);
  EXPECT_EQ(r.users, 1u) << "the dead owner never called Term";
  EXPECT_EQ(r.keyboardHook, 1u);
  EXPECT_EQ(StilmonInit(), 1);
  r = stilmon::ReadRecord();
  EXPECT_EQ(r.ownerPid, static_cast<uint32_t>(getpid()));
  // The dead owner's user is dropped and not added to, so the count is 1 and not 2.
  EXPECT_EQ(r.users, 1u);
  EXPECT_EQ(g_opened.load(), 1) << "the source runs here now";
  g_tick = 99999;
  StilmonKeyboardEvent();
  EXPECT_FALSE(IsIdle(0));
}

// ---- A real X server -------------------------------------------------------------------

std::string FindProgram(const char* name) {
  // Searches fixed folders, not PATH. An empty result makes the callers skip the test.
  for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
    std::string p = std::string(dir) + "/" + name;
    if (access(p.c_str(), X_OK) == 0) return p;
  }
  return "";
}

// Xvfb on a display number it picks itself (-displayfd).
class Xvfb {
 public:
  bool Start() {
    std::string xvfb = FindProgram("Xvfb");
    if (xvfb.empty()) return false;
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Descriptor 3 is the one named after -displayfd below, and the server writes its display
    // number there.
    posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    std::string devnull = "/dev/null";
    posix_spawn_file_actions_addopen(&fa, 2, devnull.c_str(), O_WRONLY, 0);
    const char* argv[] = {xvfb.c_str(), "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1024x768x24", nullptr};
    int rc = posix_spawn(&m_pid, xvfb.c_str(), &fa, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (rc != 0) {
      close(fds[0]);
      // posix_spawn leaves the id undefined on failure, and 0 keeps the destructor from signalling
      // anything.
      m_pid = 0;
      return false;
    }
    // Reading up to the line break also waits for the server, which writes the number once it is
    // ready. If it ends early, the read stops and the number stays empty.
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return false;
    m_display = ":" + number;
    return true;
  }
  ~Xvfb() {
    // The check matters: kill with 0 would signal the test's own process group. Waiting afterwards
    // makes sure the server is gone and leaves no zombie.
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
    }
  }
  const std::string& Display() const { return m_display; }

 private:
  pid_t m_pid = 0;
  std::string m_display;
};

// Waits up to 3 s for the last input tick to differ from before.
bool TickMoves(uint32_t before) {
  // Polls, because input from the server arrives on its own time.
  for (int i = 0; i < 300; ++i) {
    if (StilmonGetLastTickCount() != before) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Sets a variable for the length of a scope, or removes it when value is nullptr. m_had tells a
// variable that was empty from one that was not set, so that the destructor restores the right
// state.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : m_name(name) {
    // The old value is copied at once, since setenv may invalidate the pointer from getenv.
    if (const char* old = std::getenv(name)) m_old = old, m_had = true;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (m_had)
      setenv(m_name.c_str(), m_old.c_str(), 1);
    else
      unsetenv(m_name.c_str());
  }

 private:
  std::string m_name, m_old;
  bool m_had = false;
};

TEST(StilmonX, KeysAndPointerMovesOfARealServerCountClicksInPlaceDoNot) {
  Xvfb x;
  if (!x.Start()) GTEST_SKIP() << "Xvfb is not installed";
  std::string xdotool = FindProgram("xdotool");
  if (xdotool.empty()) GTEST_SKIP() << "xdotool is not installed";
  // Both variables must be set before StilmonInit, because the source is chosen and opened from
  // them. xdotool inherits the display too.
  ScopedEnv display("DISPLAY", x.Display().c_str());
  ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  stilmon::SetSourceFactory(nullptr);
  stilmon::SetTickSource(nullptr);
  ASSERT_EQ(StilmonInit(), 1);
  EXPECT_STREQ(stilmon::RunningSourceName(), "xinput2");
  auto xdo = [&](std::vector<std::string> args) {
    args.insert(args.begin(), xdotool);
    int status = -1;
    RunPeer(args, {}, &status);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  struct Step {
    std::vector<std::string> args;
    bool counts;
  } steps[] = {
      {{"key", "a"}, true},
      {{"mousemove", "100", "100"}, true},
      {{"click", "1"}, false},
      {{"mousemove", "300", "200"}, true},
  };
  for (const Step& s : steps) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the tick must be able to move
    uint32_t before = StilmonGetLastTickCount();
    ASSERT_TRUE(xdo(s.args)) << s.args[0];
    if (s.counts) {
      EXPECT_TRUE(TickMoves(before)) << s.args[0];
    } else {
      // That nothing happens cannot be polled for, so the test gives a late event half a second to
      // show up.
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      EXPECT_EQ(StilmonGetLastTickCount(), before) << s.args[0];
    }
  }
  StilmonTerm();
  EXPECT_STREQ(stilmon::RunningSourceName(), "");
}

TEST(StilmonX, WithoutADisplayInitReturnsZero) {
  ScopedEnv display("DISPLAY", nullptr);
  ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  stilmon::SetSourceFactory(nullptr);
  EXPECT_EQ(StilmonInit(), 0);
  stilmon::RecordView r = stilmon::ReadRecord();
  EXPECT_EQ(r.keyboardHook, 0u);
  EXPECT_EQ(r.users, 1u) << "the user counts even without a source";
  // Still needed after a failed Init, because the user was counted all the same.
  StilmonTerm();
  EXPECT_EQ(stilmon::ReadRecord().users, 0u);
}

}  // namespace
