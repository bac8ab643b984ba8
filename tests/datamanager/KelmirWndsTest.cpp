// The client main windows across processes: real client-like child processes with a
// QEL_MainFrame window that answers which theme it shows.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kelmirshare/services/KelmirWnds.h"
#include "platform/paths/Folders.h"
#include "platform/text/Codec.h"
#include "tests/platform/KernelTestSupport.h"
#include "tests/platform/RecordingLauncher.h"
#include "tests/support/TestSupport.h"

namespace {

using KelmirWnds::CKelmirWnds;
using kel::test::ChildProcess;
using Clock = std::chrono::steady_clock;

// The steady clock does not jump when the system time is changed, so the time limits below hold.
// Fractions of a millisecond are cut off.
long long MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// ---------------------------------------------------------------------------
// A client: its frame answers 2361 with its theme and logs WM_CLOSE and WM_DESTROY.

long g_theme = 0;
// Set by ClientRole before the window exists and read by the window procedure, both in the child
// process. The test process keeps its own, unused copies.
bool g_stubborn = false;
std::string g_log;

// Opens and closes the log for each entry, so the test can read it while the client still runs.
// O_APPEND keeps the entries in the order of the messages. A log that cannot be opened is ignored
// and shows up as absent text in the test.
void Append(const char* what) {
  int fd = open(g_log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ssize_t n = write(fd, what, strlen(what));
  (void)n;
  close(fd);
}

// DestroyWindow sends WM_DESTROY before it returns, so a normal close logs "close" and then
// "destroy". A log with "destroy" alone would mean that the window was destroyed without being
// asked.
LRESULT CALLBACK ClientFrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case 2361: return g_theme;
    case WM_DESTROY:
      Append("destroy\n");
      // Makes GetMessageW return 0, which ends the loop in ClientRole and gives the process the
      // exit code 0.
      PostQuitMessage(0);
      return 0;
    case WM_CLOSE:
      Append("close\n");
      // The message is answered here and not passed on, because DefWindowProcW would destroy the
      // window and a stubborn client could not stay open.
      if (!g_stubborn) DestroyWindow(hwnd);
      return 0;
    default: return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

// arg: "<theme>|<mode>|<log>"; mode "pump", "stubborn" (ignores WM_CLOSE) or "hang"
// (stops looking into its queue once shown).
int ClientRole(const std::string& arg) {
  // For "7|pump|/tmp/0.log" a is 1 and b is 6, so the theme is "7", the mode the four characters
  // from 2, and the log path all that follows 6. A further bar in the path does no harm.
  size_t a = arg.find('|'), b = arg.find('|', a + 1);
  g_theme = std::stol(arg.substr(0, a));
  std::string mode = arg.substr(a + 1, b - a - 1);
  g_log = arg.substr(b + 1);
  g_stubborn = mode == "stubborn";
  // Runs before the window is created, so no other process can find the frame before this is done.
  KelmirWnds::RegisterRemoteMessages();
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = ClientFrameProc;
  wc.lpszClassName = KelmirWnds::kMainFrameClass;
  // The exit codes 10 and 11 tell a failed class registration from a failed window creation.
  if (!RegisterClassExW(&wc)) return 10;
  if (!CreateWindowExW(0, KelmirWnds::kMainFrameClass, u"Kelmir", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                       nullptr))
    return 11;
  // The window exists and can be found, but its thread never reads the queue. The sleep ends after
  // a minute, so the process does not stay for good.
  if (mode == "hang") {
    Sleep(60000);
    return 0;
  }
  // Comparing with 0 ends the loop on WM_QUIT (0) and also on an error (-1), which a plain truth
  // test would take for a message.
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
  return 0;
}
// The name must be the one that StartClient passes to ChildProcess.
KEL_CHILD_ROLE("kelmir-client", ClientRole);

// ---------------------------------------------------------------------------

std::vector<HWND> ClientWindows() {
  // GetWnd(nullptr) gives the first client window and GetWnd(h) the one after h, until null. The
  // list keeps that order, which the tests compare with the order of the search.
  std::vector<HWND> all;
  for (HWND h = CKelmirWnds::GetWnd(nullptr); h; h = CKelmirWnds::GetWnd(h)) all.push_back(h);
  return all;
}

class KelmirWndsTest : public ::testing::Test {
 protected:
  void SetUp() override { m_dir = kel::test::NewTempDir("clients"); }
  // Starts a client and waits for its window (null when it did not come).
  HWND StartClient(long theme, const char* mode = "pump", ChildProcess** child = nullptr) {
    // Counted before the start, so the loop looks at owners only once there are more windows than
    // before.
    size_t before = ClientWindows().size();
    // The number is taken before the child is added, so the first client writes 0.log and its path
    // is m_logs[0]. LogOf relies on this match.
    std::string log = m_dir + "/" + std::to_string(m_children.size()) + ".log";
    m_logs.push_back(log);
    m_children.push_back(std::make_unique<ChildProcess>("kelmir-client", std::to_string(theme) + "|" + mode + "|" + log));
    // The vector holds pointers, so this address stays valid when more clients are started; the
    // fixture keeps the ownership.
    if (child) *child = m_children.back().get();
    DWORD pid = static_cast<DWORD>(m_children.back()->Pid());
    auto start = Clock::now();
    while (MsSince(start) < 15000) {
      std::vector<HWND> all = ClientWindows();
      if (all.size() > before)
        for (HWND h : all) {
          // The process ID decides, not the position in the list, so a window of another client is
          // never returned for this one.
          DWORD owner = 0;
          GetWindowThreadProcessId(h, &owner);
          if (owner == pid) return h;
        }
      Sleep(10);
    }
    return nullptr;
  }
  std::string LogOf(size_t i) {
    std::string path = m_logs[i];
    // The log is created by the first entry. A client that has logged nothing has no file, which
    // counts as an empty log.
    return access(path.c_str(), F_OK) == 0 ? kel::test::ReadFile(path) : std::string();
  }

  std::string m_dir;
  std::vector<std::string> m_logs;
  std::vector<std::unique_ptr<ChildProcess>> m_children;
};

TEST_F(KelmirWndsTest, TwoClientsOnOneThemeAreFoundInWindowOrder) {
  kel::test::Watchdog dog("two clients", 90);
  HWND a = StartClient(7), b = StartClient(7), c = StartClient(9);
  ASSERT_TRUE(a && b && c);
  std::vector<HWND> order = ClientWindows();
  std::vector<HWND> onSeven;
  // The expected order is read from the window list and not from the order of the starts, because
  // the system decides how windows are stacked.
  for (HWND h : order)
    if (h == a || h == b) onSeven.push_back(h);
  ASSERT_EQ(onSeven.size(), 2u);
  EXPECT_EQ(CKelmirWnds(7, nullptr).GetHwnd(), onSeven[0]);
  // The second argument is the window after which the search goes on; it is itself left out.
  // Passing the last match therefore gives the next one.
  EXPECT_EQ(CKelmirWnds(7, onSeven[0]).GetHwnd(), onSeven[1]);
  EXPECT_EQ(CKelmirWnds(9, nullptr).GetHwnd(), c);
  // The search does not begin again at the top: after the only window on theme 9 there is no
  // further match.
  EXPECT_EQ(CKelmirWnds(9, c).GetHwnd(), nullptr);
  EXPECT_EQ(CKelmirWnds(5, nullptr).GetHwnd(), nullptr);
  EXPECT_EQ(CKelmirWnds().GetHwnd(), order[0]);  // theme 0: the first other window
  EXPECT_EQ(CKelmirWnds(0, order[0]).GetHwnd(), order[1]);
}

TEST_F(KelmirWndsTest, AHungClientWindowDoesNotMatch) {
  kel::test::Watchdog dog("hung client", 90);
  // The live client is started first, so the search meets the hung window before it. Finding the
  // live one proves that the hung window was passed over and did not end the search.
  HWND live = StartClient(7);
  HWND hung = StartClient(7, "hang");  // newer: asked first
  ASSERT_TRUE(live && hung);
  auto shown = Clock::now();
  // Once its thread has not looked into its queue for 5 s, the question is given up at once.
  Sleep(static_cast<DWORD>(std::max<long long>(0, 5500 - MsSince(shown))));
  auto t = Clock::now();
  EXPECT_EQ(CKelmirWnds(7, nullptr).GetHwnd(), live);
  EXPECT_LT(MsSince(t), 3000);
}

TEST_F(KelmirWndsTest, FindTimeoutLooksForAboutOneAndAHalfSeconds) {
  kel::test::Watchdog dog("find time-out", 60);
  auto t = Clock::now();
  EXPECT_EQ(KelmirWnds::KelmirWnds_FindTimeout(3), nullptr);
  // The bound lies a little below 1.5 s to allow for rounding, and the upper one well above it for
  // a busy machine.
  EXPECT_GE(MsSince(t), 1450);
  EXPECT_LT(MsSince(t), 4000);
  HWND h = StartClient(3);
  ASSERT_NE(h, nullptr);
  t = Clock::now();
  EXPECT_EQ(KelmirWnds::KelmirWnds_FindTimeout(3), h);
  EXPECT_LT(MsSince(t), 1000);  // found at the first look
}

TEST(KelmirWnds, ExecKelmirStartsTheClientWithArgumentsAndNoShell) {
  // The launcher records the requests in place of starting programs, and its answer becomes the
  // result of ExecKelmir.
  kel::test::RecordingLauncher launcher;
  ASSERT_TRUE(KelmirWnds::ExecKelmir(nullptr, 12L));
  // The text is split at blanks, and a quoted part stays one argument without its quotes. The
  // shell characters must arrive unchanged: "$(rm -rf x)" becomes the three arguments "$(rm",
  // "-rf" and "x)".
  ASSERT_TRUE(KelmirWnds::ExecKelmir(nullptr, u"\"My theme\" a;b $(rm -rf x) `id`"));
  ASSERT_EQ(launcher.started.size(), 2u);
  const std::string folder = kel::ProgramFolder();
  for (const auto& s : launcher.started) {
    EXPECT_EQ(s.program, folder + "/Kelmir");
    EXPECT_EQ(s.folder, folder);
    EXPECT_TRUE(s.process);
  }
  EXPECT_EQ(launcher.started[0].args, std::vector<std::string>{"12"});
  EXPECT_EQ(launcher.started[1].args, (std::vector<std::string>{"My theme", "a;b", "$(rm", "-rf", "x)", "`id`"}));
  // A refused start must come back as false and not as an exception.
  launcher.answer = false;
  EXPECT_FALSE(KelmirWnds::ExecKelmir(nullptr, 12L));
}

TEST_F(KelmirWndsTest, CloseKelmirWndAsksTheWindowToCloseAndWaitsForItsProcess) {
  kel::test::Watchdog dog("close", 90);
  ChildProcess* child = nullptr;
  HWND h = StartClient(7, "pump", &child);
  ASSERT_NE(h, nullptr);
  auto t = Clock::now();
  KelmirWnds::CloseKelmirWnd(7);
  // A willing client ends early, so the call returns before its full wait. The bound only catches
  // a call that hangs.
  EXPECT_LT(MsSince(t), 4000);
  // The exit code 0 shows that the client left through its own message loop and was not killed.
  EXPECT_EQ(child->Wait(1000), 0);  // it has ended already
  EXPECT_FALSE(IsWindow(h));
  EXPECT_EQ(LogOf(0), "close\ndestroy\n");

  // A window that does not close is left alone, and the wait ends all the same.
  HWND stubborn = StartClient(8, "stubborn");
  ASSERT_NE(stubborn, nullptr);
  t = Clock::now();
  KelmirWnds::CloseKelmirWnd(8);
  EXPECT_GE(MsSince(t), 1900);  // waited for the process
  // The wait is limited: a client that refuses to close must not block the caller.
  EXPECT_LT(MsSince(t), 4500);
  EXPECT_TRUE(IsWindow(stubborn));
  EXPECT_EQ(LogOf(1), "close\n");  // never destroyed from outside
  KelmirWnds::CloseKelmirWnd(9);    // no window: nothing to do
}

TEST_F(KelmirWndsTest, AClientFrameTakesOnlyItsListedMessagesFromOtherProcesses) {
  kel::test::Watchdog dog("client frame list", 60);
  HWND h = StartClient(4);
  ASSERT_NE(h, nullptr);
  // Exactly 1 MiB (1048576 bytes), the largest block the frame accepts with code 13. The block one
  // byte longer is refused, so the two cases fix the limit from both sides.
  std::string view(1u << 20, 'v');
  COPYDATASTRUCT viewInit{13, static_cast<DWORD>(view.size()), view.data()};
  std::string tooLong(view.size() + 1, 'v');
  COPYDATASTRUCT overCap{13, static_cast<DWORD>(tooLong.size()), tooLong.data()};
  // Only 4 bytes, so the size cannot be the reason for the refusal: code 12 itself is not
  // accepted.
  COPYDATASTRUCT otherCode{12, 4, view.data()};
  // The address is valid in this process alone. The messages that carry it must be refused, since
  // the client would read its own memory at that place.
  char16_t text[] = u"pointer";
  // With post set the message is queued, otherwise it is sent and waited for. The field passes
  // tells whether the frame accepts the message from another process.
  struct Case {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    bool post;
    bool passes;
  } cases[] = {
      {2342, 0, 0, true, true},
      {2361, 0, 0, false, true},
      {2370, 1, 0, true, true},
      {WM_COMMAND, 33005, 0, true, true},
      {WM_COMMAND, 32840, 0, true, false},
      {WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&viewInit), false, true},
      {WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&overCap), false, false},
      {WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&otherCode), false, false},
      {2337, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text), false, false},
      {2358, 0, reinterpret_cast<LPARAM>(text), false, false},
      {1125, 0, reinterpret_cast<LPARAM>(text), false, false},
      {1540, 0, reinterpret_cast<LPARAM>(text), false, false},
      {2363, 0, 0, true, false},
      {2369, 0, 0, true, false},
      {WM_DESTROY, 0, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.msg);
    DWORD_PTR r = 0;
    // The return value tells whether the message was let through, not what the window answered; an
    // answer of 0 in r still counts as passed.
    BOOL ok = c.post ? PostMessageW(h, c.msg, c.wParam, c.lParam)
                     : SendMessageTimeoutW(h, c.msg, c.wParam, c.lParam, SMTO_NORMAL, 5000, &r);
    EXPECT_EQ(ok != FALSE, c.passes);
    if (!c.passes) {
      // The error code tells a refusal from a time-out or a window that is gone, which would also
      // make the call fail.
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
  }
  // The last case sends WM_DESTROY, so a window that still exists shows that none of the refused
  // messages took effect.
  EXPECT_TRUE(IsWindow(h));
}

}  // namespace

KEL_CHILD_DISPATCH();
