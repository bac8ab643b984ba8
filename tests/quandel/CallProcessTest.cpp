// The call channel between real processes: a server role (the call server on a
// headless manager frame, recording what it is asked into a file), client roles,
// and the stand-in manager program that the client starts.
//
// A client finds the frame of the server in another process and starts no manager;
// only where no manager runs on purpose does a launcher that refuses every start
// keep the stand-in manager from starting.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/services/QuandelClient.h"
#include "kelmirshare/services/KelmirWnds.h"
#include "quandel/CallServer.h"
#include "quandel/ClientWindowList.h"
#include "quandel/ManagerFrame.h"
#include "platform/win/RemoteWindows.h"
#include "tests/platform/KernelTestSupport.h"
#include "tests/platform/RecordingLauncher.h"
#include "tests/quandel/CallChannelTestSupport.h"

using namespace Quandel;
using kel::test::ChildProcess;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const WCHAR* kLockHeldEvent = u"CallTestLockHeld";

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void AppendLine(const std::string& path, const std::string& line) {
  if (FILE* f = std::fopen(path.c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

bool RootExists() {
  struct stat st{};
  const char* root = std::getenv("KELMIR_ROOT");
  return root && stat(root, &st) == 0;
}

std::string g_serverLog;

LRESULT CALLBACK ServerFrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg >= WM_USER && msg != 2337)
    AppendLine(g_serverLog, "Frame " + std::to_string(msg) + " " + std::to_string(static_cast<long>(wParam)) + " " +
                                std::to_string(static_cast<long>(lParam)));
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// The manager side: frame, recording task manager, call server; serves until killed.
// The argument is the file the role records into.
int CallServerRole(const std::string& log) {
  g_serverLog = log;
  if (!CreateManagerFrame(ServerFrameProc)) return 10;
  kel::test::RecordingTaskManager tasks;
  tasks.onCall = [&log](const kel::test::TaskCall& c) { AppendLine(log, kel::test::ToString(c)); };
  SetWorkingState(kwsOnline);
  StartCallServer();
  const auto end = Clock::now() + std::chrono::seconds(120);
  while (Clock::now() < end && RootExists()) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 200, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  return 0;
}
KEL_CHILD_ROLE("call-server", CallServerRole);

// 100 calls of three kinds; every answer must be the one of its own request. The
// argument is the first theme; themes ending in 501 keep the server past the answer
// wait. Exit code: 0 fine, 1 an answer of another request, 2 too many time-outs,
// 3 a manager was started although one runs.
int MixedClientRole(const std::string& arg) {
  kel::test::RecordingLauncher launcher;
  const long base = std::stol(arg);
  int mismatches = 0, timeouts = 0;
  for (int i = 0; i < 100; ++i) {
    const long theme = base + i;
    switch (i % 3) {
      case 0: {
        KelmirWorkingState s = GetState();
        if (s == kwsNone) ++timeouts;
        else if (s != kwsOnline) ++mismatches, std::fprintf(stderr, "GetState gave %d\n", static_cast<int>(s));
        break;
      }
      case 1: {
        bool exists = AGIsExistTask(ietAny, ttSync, theme, -1);
        if (exists && theme % 2 == 0) ++mismatches, std::fprintf(stderr, "theme %ld: exists\n", theme);
        if (!exists && theme % 2 != 0) ++timeouts;
        break;
      }
      default:
        NotifyUpdate(theme, i);
        break;
    }
  }
  std::fprintf(stderr, "client %ld: %d mismatches, %d time-outs\n", base, mismatches, timeouts);
  if (mismatches) return 1;
  if (timeouts > 12) return 2;
  return launcher.started.empty() ? 0 : 3;
}
KEL_CHILD_ROLE("mixed-client", MixedClientRole);

// Takes the call lock and keeps it.
int HoldLockRole(const std::string&) {
  HANDLE lock = CreateMutexW(nullptr, FALSE, kCallLockName);
  if (WaitForSingleObject(lock, 5000) != WAIT_OBJECT_0) return 1;
  HANDLE held = CreateEventW(nullptr, TRUE, FALSE, kLockHeldEvent);
  SetEvent(held);
  ::Sleep(60000);
  return 0;
}
KEL_CHILD_ROLE("hold-lock", HoldLockRole);

// A call that no server answers (the test kills the caller during its wait); no
// manager may be started for it.
int NotifyClientRole(const std::string&) {
  kel::test::RecordingLauncher noStart;
  noStart.answer = false;
  NotifyUpdate(7, 42);
  return 0;
}
KEL_CHILD_ROLE("notify-client", NotifyClientRole);

// Starts the manager with the real launcher. Exit code 0 when the start saw the
// manager's signal (it waits 5 s at most for it) and the manager answered.
int StartManagerRole(const std::string&) {
  auto start = Clock::now();
  bool started = StartQuandel(true);
  long long took = MsSince(start);
  KelmirWorkingState state = GetState();
  std::fprintf(stderr, "start %d after %lld ms, state %d\n", started, took, static_cast<int>(state));
  return started && (state == kwsOnline || state == kwsOffline) ? 0 : 1;
}
KEL_CHILD_ROLE("start-manager", StartManagerRole);

// The manager program is missing: the start fails, and the call fails within the
// answer wait, without the 5 s start wait; a second call does not try to start again.
class MissingProgramLauncher : public kel::test::RecordingLauncher {
 public:
  // Every start ends here: the program really is started, from a folder without it.
  bool StartProcess(const std::string& program, const std::vector<std::string>& args,
                    const kel::shell::StartOptions& options, kel::shell::StartedProcess* out) override {
    started.push_back({program, args, false, options.folder, true, options.showCommand});
    return kel::shell::Launcher::StartProcess(kel::test::Root() + "/no-such-folder/Quandel", args, options, out);
  }
};

int MissingManagerRole(const std::string&) {
  MissingProgramLauncher launcher;
  auto start = Clock::now();
  KelmirWorkingState state = GetState();
  long long took = MsSince(start);
  std::fprintf(stderr, "state %d after %lld ms\n", static_cast<int>(state), took);
  if (state != kwsNone || took < 2900 || took > 4500) return 1;
  if (launcher.started.size() != 1 || launcher.started[0].program.find("/Quandel") == std::string::npos ||
      launcher.started[0].showCommand != SW_HIDE)
    return 2;
  GetState();
  return launcher.started.size() == 1 ? 0 : 3;
}
KEL_CHILD_ROLE("missing-manager", MissingManagerRole);

// A client main window in its own process. arg: "<log>|<theme>|pump" or
// "...|hang" (never looks into its queue once made). Its frame answers 2361 with the
// theme and writes to the log "ready <hwnd>", "<msg> <wParam> <lParam>" for 2342 and
// 2370, "copydata <code> <bytes> <sender> <hex data>" and "foreground".
std::string g_clientLog;
LONG g_clientTheme = 0;

LRESULT CALLBACK ClientFrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == 2361) return g_clientTheme;
  if (msg == 2342 || msg == 2370)
    AppendLine(g_clientLog, std::to_string(msg) + " " + std::to_string(static_cast<long>(wParam)) + " " +
                                std::to_string(static_cast<long>(lParam)));
  if (msg == WM_COPYDATA) {
    auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    AppendLine(g_clientLog, "copydata " + std::to_string(cds->dwData) + " " + std::to_string(cds->cbData) + " " +
                                std::to_string(WndToLong(reinterpret_cast<HWND>(wParam))) + " " +
                                kel::test::ToHex(static_cast<const BYTE*>(cds->lpData), cds->cbData));
    return TRUE;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

int ClientFrameRole(const std::string& arg) {
  size_t a = arg.find('|'), b = arg.rfind('|');
  g_clientLog = arg.substr(0, a);
  g_clientTheme = std::stol(arg.substr(a + 1, b - a - 1));
  kel::win::SetForegroundHandler([](HWND) { AppendLine(g_clientLog, "foreground"); });
  KelmirWnds::RegisterRemoteMessages();
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = ClientFrameProc;
  wc.lpszClassName = KelmirWnds::kMainFrameClass;
  RegisterClassExW(&wc);
  HWND frame = CreateWindowExW(0, KelmirWnds::kMainFrameClass, u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  if (!frame) return 10;
  AppendLine(g_clientLog, "ready " + std::to_string(WndToLong(frame)));
  if (arg.substr(b + 1) == "hang") {
    ::Sleep(60000);
    return 0;
  }
  const auto end = Clock::now() + std::chrono::seconds(120);
  while (Clock::now() < end && RootExists()) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 200, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  return 0;
}
KEL_CHILD_ROLE("client-frame", ClientFrameRole);

class CallProcessTest : public ::testing::Test {
 protected:
  // Starts a server role and waits for its start.
  std::unique_ptr<ChildProcess> StartServerRole(const std::string& log) {
    CEvent started(kCallStartEventName);
    auto server = std::make_unique<ChildProcess>("call-server", log);
    EXPECT_TRUE(server->Started());
    EXPECT_EQ(WaitForSingleObject(started, 10000), WAIT_OBJECT_0);
    return server;
  }
};

TEST_F(CallProcessTest, TwoProcessesEachGetOnlyTheirOwnAnswers) {
  kel::test::Watchdog watchdog("mixed calls", 120);
  auto server = StartServerRole(kel::test::Root() + "/server.txt");
  ChildProcess a("mixed-client", "1449");  // its 52nd call (theme 1501) is slow
  ChildProcess b("mixed-client", "2419");  // its 82nd call (theme 2501) is slow
  EXPECT_EQ(a.Wait(90000), 0);
  EXPECT_EQ(b.Wait(90000), 0);
}

TEST_F(CallProcessTest, MissingManagerFailsWithinTheAnswerWait) {
  ChildProcess client("missing-manager");
  EXPECT_EQ(client.Wait(30000), 0);
}

TEST_F(CallProcessTest, ClientStartsTheManagerAndIsReleasedByItsStart) {
  WriteAppLong(u"Initial", u"FirstStart", 0);  // a user who has been through the first start
  ChildProcess client("start-manager");
  EXPECT_EQ(client.Wait(30000), 0);
  // The manager started by the call keeps serving, its frame hidden (a call starts it
  // with SW_HIDE).
  HWND started = GetQuandelHWND();
  ASSERT_NE(started, nullptr);
  DWORD startedPid = 0;
  GetWindowThreadProcessId(started, &startedPid);
  const int pid = static_cast<int>(startedPid);
  ASSERT_GT(pid, 0);
  // Another process finds the running manager by its frame and starts none.
  kel::test::RecordingLauncher launcher;
  EXPECT_TRUE(StartQuandel(true));
  EXPECT_NE(GetState(), kwsNone);
  EXPECT_TRUE(launcher.started.empty());
  HWND frame = GetQuandelHWND();
  DWORD framePid = 0;
  GetWindowThreadProcessId(frame, &framePid);
  EXPECT_EQ(framePid, static_cast<DWORD>(pid));
  // Its frame takes WM_CLOSE from another process: the manager ends.
  DWORD_PTR result = 0;
  EXPECT_TRUE(SendMessageTimeoutW(frame, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 5000, &result));
  const bool ended = kel::test::PumpUntil([&] { return kill(pid, 0) != 0 || !IsWindow(frame); }, 10000);
  EXPECT_TRUE(ended);
  kill(pid, SIGKILL);
}

TEST_F(CallProcessTest, KilledServerFailsTheCallAndItsRequestIsNeverRun) {
  kel::test::Watchdog watchdog("killed server", 60);
  kel::test::RecordingLauncher noStart;
  noStart.answer = false;
  const std::string firstLog = kel::test::Root() + "/first.txt";
  auto first = StartServerRole(firstLog);
  // A call that keeps the server busy (theme 666 blocks); the server dies meanwhile.
  std::thread killer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    first->Kill();
  });
  auto start = Clock::now();
  EXPECT_FALSE(AGIsExistTask(ietAny, ttSync, 666, -1));
  EXPECT_LT(MsSince(start), 3500);
  killer.join();
  EXPECT_NE(ReadText(firstLog).find("Exists 666"), std::string::npos);

  // A caller dies while its request waits in the block with the call event set.
  {
    ChildProcess caller("notify-client");
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    caller.Kill();
  }
  // The next manager neither runs that request nor answers it.
  const std::string secondLog = kel::test::Root() + "/second.txt";
  auto second = StartServerRole(secondLog);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(ReadText(secondLog).find("1527"), std::string::npos) << ReadText(secondLog);
  EXPECT_EQ(GetState(), kwsOnline);
  EXPECT_TRUE(AGIsExistTask(ietAny, ttSync, 7, -1));
  EXPECT_EQ(ReadText(secondLog).find("1527"), std::string::npos);
}

TEST_F(CallProcessTest, LockHolderThatDiedIsTakenOver) {
  kel::test::Watchdog watchdog("dead lock holder", 60);
  kel::test::RecordingLauncher launcher;  // the running server is found: nothing starts
  auto server = StartServerRole(kel::test::Root() + "/server.txt");
  CEvent held(kLockHeldEvent, true);
  ChildProcess holder("hold-lock");
  ASSERT_EQ(WaitForSingleObject(held, 10000), WAIT_OBJECT_0);
  holder.Kill();
  auto start = Clock::now();
  EXPECT_EQ(GetState(), kwsOnline);
  EXPECT_LT(MsSince(start), 3000);
  EXPECT_TRUE(launcher.started.empty());
}

TEST_F(CallProcessTest, HungLockHolderCostsACallerAboutTenSeconds) {
  kel::test::Watchdog watchdog("hung lock holder", 60);
  kel::test::RecordingLauncher launcher;  // the running server is found: nothing starts
  auto server = StartServerRole(kel::test::Root() + "/server.txt");
  CEvent held(kLockHeldEvent, true);
  ChildProcess holder("hold-lock");
  ASSERT_EQ(WaitForSingleObject(held, 10000), WAIT_OBJECT_0);
  auto start = Clock::now();
  EXPECT_EQ(GetState(), kwsNone);
  long long took = MsSince(start);
  EXPECT_GE(took, 9500);
  EXPECT_LT(took, 13000);
  holder.Kill();
  EXPECT_EQ(GetState(), kwsOnline);
  EXPECT_TRUE(launcher.started.empty());
}

// Client main windows, each in a process of its own, and a manager frame in this one.
class ClientFrameProcessTest : public kel::test::ManagerFrameTest {
 protected:
  struct Client {
    std::unique_ptr<ChildProcess> process;
    std::string log;
    HWND hwnd = nullptr;
  };
  // Starts a client frame showing the theme and waits until its window exists.
  Client StartClient(const std::string& name, long theme, const char* mode = "pump") {
    Client c;
    c.log = kel::test::Root() + "/" + name + ".txt";
    // an earlier case of this program may have left a log of that name
    std::remove(c.log.c_str());
    c.process = std::make_unique<ChildProcess>("client-frame", c.log + "|" + std::to_string(theme) + "|" + mode);
    EXPECT_TRUE(c.process->Started());
    const auto end = Clock::now() + std::chrono::seconds(15);
    while (Clock::now() < end) {
      long wnd = 0;
      if (std::sscanf(ReadText(c.log).c_str(), "ready %ld", &wnd) == 1) {
        c.hwnd = LongToWnd(wnd);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(c.hwnd) << name << " made no window";
    return c;
  }
  // Waits until the client's log has the line.
  static bool Logged(const Client& c, const std::string& line, unsigned ms = 5000) {
    return kel::test::PumpUntil([&] { return ReadText(c.log).find(line + "\n") != std::string::npos; }, ms);
  }
};

TEST_F(ClientFrameProcessTest, ClientFramesOfOtherProcessesThatExistedBeforeAreToldWithoutRegistering) {
  kel::test::Watchdog watchdog("client frames before the list", 60);
  Client first = StartClient("first", 7);
  Client second = StartClient("second", 8);
  ClientWindowList list;  // as the manager makes it when it starts
  EXPECT_EQ(list.GetWindows(), (std::vector<HWND>{second.hwnd, first.hwnd}));
  list.SendToAll(2342, 5, 7);
  list.PostToAll(2370, 0, 0);
  for (const Client* c : {&first, &second}) {
    EXPECT_TRUE(Logged(*c, "2342 5 7")) << ReadText(c->log);
    EXPECT_TRUE(Logged(*c, "2370 0 0")) << ReadText(c->log);
  }
}

TEST_F(ClientFrameProcessTest, SendToAllDropsADeadForeignWindowAndKeepsAHungOne) {
  kel::test::Watchdog watchdog("dead and hung client frames", 60);
  Client dead = StartClient("dead", 1);
  Client hung = StartClient("hung", 2, "hang");
  Client live = StartClient("live", 3);
  ClientWindowList list;
  for (HWND w : list.GetWindows()) list.Remove(w);
  list.Add(dead.hwnd);
  list.Add(hung.hwnd);
  list.Add(live.hwnd);
  dead.process->Kill();
  EXPECT_TRUE(kel::test::PumpUntil([&] { return !IsWindow(dead.hwnd); }, 5000));
  auto start = Clock::now();
  list.SendToAll(2342, 1, 2);
  const long long took = MsSince(start);
  EXPECT_GE(took, 450);
  EXPECT_LT(took, 3000);
  EXPECT_EQ(list.GetWindows(), (std::vector<HWND>{hung.hwnd, live.hwnd}));
  EXPECT_TRUE(Logged(live, "2342 1 2")) << ReadText(live.log);
}

TEST_F(ClientFrameProcessTest, ViewInitArrivesByteExactInAnotherProcess) {
  kel::test::Watchdog watchdog("view-init across processes", 60);
  Client client = StartClient("client", 7);
  kel::test::RecordingWindows::Get().openThemeAnswer = WndToLong(client.hwnd);
  const std::u16string doc = u"<KelmirViewInit theme=\"7\">\u00e9\u20ac\U0001F600 &amp;</KelmirViewInit>";
  EXPECT_EQ(SendViewInitToClient(7, CString(doc.c_str())), client.hwnd);
  std::string hex;
  for (char16_t ch : doc) {
    const BYTE le[2] = {static_cast<BYTE>(ch & 0xFF), static_cast<BYTE>(ch >> 8)};
    hex += kel::test::ToHex(le, 2);
  }
  EXPECT_TRUE(Logged(client, "copydata 13 " + std::to_string(doc.size() * 2) + " " +
                                 std::to_string(WndToLong(frame)) + " " + hex))
      << ReadText(client.log);
}

TEST_F(ClientFrameProcessTest, ShowThemeFindsTheClientOfTheThemeAmongAllClientFrames) {
  kel::test::Watchdog watchdog("show theme across processes", 60);
  StartServer();
  Client eight = StartClient("eight", 8);
  Client seven = StartClient("seven", 7);  // first in window order
  ASSERT_EQ(FindWindowW(KelmirWnds::kMainFrameClass, nullptr), seven.hwnd);
  EXPECT_EQ(ShowTheme(8), eight.hwnd);
  // The window found is brought forward by its own process.
  EXPECT_TRUE(Logged(eight, "foreground")) << ReadText(eight.log);
  EXPECT_EQ(ReadText(seven.log).find("foreground"), std::string::npos);
  EXPECT_EQ(ShowTheme(7), seven.hwnd);
  EXPECT_TRUE(Logged(seven, "foreground")) << ReadText(seven.log);
}

}  // namespace

KEL_CHILD_DISPATCH();
