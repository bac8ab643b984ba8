/*
 * Runs the screen tests on an X server of their own. A global test environment starts Xvfb and
 * openbox, points the process at them, initialises the application and counts the screen as ready
 * only when a probe window gets the X focus; what it finds is kept in g_ready, g_missingTools and
 * g_problem. Tests then act through command line tools: Spawn starts one, RunTool collects its
 * output and Tool does so while pumping messages, so that the program under test keeps answering.
 * Later functions turn the output into window ids and properties to set against the kernel's view.
 */
#include "tests/xserver/XServer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDrag>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "platform/qtui/Presenter.h"
#include "platform/qtui/QtUi.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/Message.h"
#include "platform/win/Module.h"

extern char** environ;

namespace kel::xtest {
namespace {

std::string g_problem = "the X server was not started";
bool g_ready = false;
bool g_missingTools = false;
std::function<bool(MSG*)> g_filter;

std::string FindProgram(const char* name) {
  for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
    std::string p = std::string(dir) + "/" + name;
    if (access(p.c_str(), X_OK) == 0) return p;
  }
  return "";
}

// Starts a program with its standard output on a pipe (readFd) and its errors thrown
// away; 0 on failure.
pid_t Spawn(const std::vector<std::string>& args, int* readFd, int extraFd = -1) {
  // A bare name is looked up in FindProgram's fixed directories and not in PATH; a name with a
  // slash, such as /bin/sh, is used as given.
  const std::string program = args[0].find('/') == std::string::npos ? FindProgram(args[0].c_str()) : args[0];
  if (program.empty()) return 0;
  int fds[2];
  // Close-on-exec keeps both ends out of other children, where a stray write end would hold back
  // end of file. The copy made by dup2 in the child does not carry the flag and stays open.
  if (pipe2(fds, O_CLOEXEC) != 0) return 0;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], extraFd >= 0 ? extraFd : 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  if (extraFd >= 0) posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent must drop its write end, or reads would never see end of file after the child
  // exits.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return 0;
  }
  *readFd = fds[0];
  return pid;
}

// Runs a tool to its end; between reads of its output, idle() runs.
std::string RunTool(const std::vector<std::string>& args, int* status, const std::function<void()>& idle) {
  int fd = -1;
  const pid_t pid = Spawn(args, &fd);
  // -1 stays for a tool that could not start, was killed or died of a signal; only a normal exit
  // replaces it.
  if (status) *status = -1;
  if (!pid) return "";
  // Without O_NONBLOCK the read would sit until the tool wrote something, and idle() could not
  // pump the messages a tool may be waiting for.
  fcntl(fd, F_SETFL, O_NONBLOCK);
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int st = 0;
  for (;;) {
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    if (waitpid(pid, &st, WNOHANG) == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &st, 0);
      break;
    }
    idle();
  }
  ssize_t n;
  char buf[4096];
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fd);
  if (status && WIFEXITED(st)) *status = WEXITSTATUS(st);
  return out;
}

void Nap() { usleep(5000); }

// Xvfb and openbox for the whole test program, and the application on them.
class XServerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* root = std::getenv("KELMIR_ROOT");
    const std::string runtime = std::string(root ? root : "/tmp") + "/xdg-runtime";
    mkdir(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    if (FindProgram("Xvfb").empty() || FindProgram("openbox").empty() || FindProgram("xdotool").empty() ||
        FindProgram("xprop").empty() || FindProgram("xclip").empty()) {
      g_problem = "Xvfb, openbox, xdotool, xprop or xclip is not installed (scripts/packages/desktop.txt)";
      g_missingTools = true;
      return;
    }
    int fd = -1;
    // Xvfb picks a free display and writes its number and a newline to descriptor 3, which Spawn
    // ties to the pipe. Should it die first, the read ends with nothing and number stays empty.
    m_xvfb = Spawn({"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1024x768x24"}, &fd, 3);
    if (!m_xvfb) {
      g_problem = "Xvfb did not start";
      return;
    }
    std::string number;
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n') number += c;
    close(fd);
    if (number.empty()) {
      g_problem = "Xvfb gave no display";
      return;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // The window manager writes nowhere (a closed pipe would end it).
    // (Started again should it end at once, as it may when the server is slow.)
    bool managed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!managed && std::chrono::steady_clock::now() < deadline) {
      if (m_wm <= 0 || waitpid(m_wm, nullptr, WNOHANG) == m_wm) {
        int wmOut = -1;
        // exec makes the shell become openbox, so m_wm is the manager's own process id for waitpid
        // here and kill in TearDown.
        m_wm = Spawn({"/bin/sh", "-c", "exec openbox --sm-disable >/dev/null 2>&1"}, &wmOut);
        if (wmOut >= 0) close(wmOut);
      }
      // A running window manager sets this property on the root window; before that xprop's answer
      // has no window id.
      managed = RunTool({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, nullptr, Nap).find("window id") !=
                std::string::npos;
      if (!managed) usleep(20000);
    }
    if (!managed) {
      g_problem = "the window manager did not start on " + std::string(std::getenv("DISPLAY"));
      return;
    }
    // Only now, since Qt reads QT_QPA_PLATFORM and DISPLAY when the application is created.
    kel::qtui::InitApplication(m_argc, m_argv);
    kel::ui::SetMessageBoxService(nullptr);
    kel::ui::SetCommonDialogService(nullptr);
    // The window manager takes windows as new ones (focusing them) only once its
    // start is over: a first window shows that it is.
    for (int attempt = 0; attempt < 20 && !g_ready; ++attempt) {
      HWND probe = CreateWindowExW(0, u"Static", u"probe", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                   nullptr, nullptr);
      ShowWindow(probe, SW_SHOWNORMAL);
      g_ready = PumpUntil([probe] { return XFocusWindow() == XWindowOf(probe); }, 3000);
      DestroyWindow(probe);
      Pump(50);
    }
    g_problem = g_ready ? "" : "the window manager gives new windows no focus";
  }
  void TearDown() override {
    // The application goes before the server, because Qt's xcb connection does not survive the
    // loss of its display.
    if (kel::qtui::HasApplication()) kel::qtui::ShutdownApplication();
    for (pid_t pid : {m_wm, m_xvfb}) {
      if (pid <= 0) continue;
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }

 private:
  pid_t m_xvfb = 0;
  pid_t m_wm = 0;
  int m_argc = 1;
  char m_name[16] = "test_xserver";
  char* m_args[2] = {m_name, nullptr};
  char** m_argv = m_args;
};

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new XServerEnvironment);

}  // namespace

ScreenState GetScreenState() {
  return g_missingTools ? ScreenState::ToolsMissing : g_ready ? ScreenState::Ready : ScreenState::Broken;
}
const std::string& ScreenProblem() { return g_problem; }

void ScreenTest::SetUp() { KEL_REQUIRE_SCREEN(); }

void ScreenTest::TearDown() {
  // Handles are collected first, because destroying windows changes the list being walked.
  // Destroying an owner takes its owned windows along, hence IsWindow before each call.
  std::vector<HWND> left;
  for (HWND h = GetTopWindow(nullptr); h; h = GetWindow(h, GW_HWNDNEXT))
    if (GetWindowThreadProcessId(h, nullptr) == GetCurrentThreadId()) left.push_back(h);
  for (HWND h : left)
    if (IsWindow(h)) DestroyWindow(h);
  Pump(50);
}


void RegisterTestClass(const char16_t* name, WNDPROC proc) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = proc;
  wc.lpszClassName = name;
  RegisterClassW(&wc);
}

HMODULE TestResources() {
  static HMODULE res = [] {
    RegisterTestClass(u"KelTestPane", DefWindowProcW);
    return LoadLibraryW(u"KelTestRes.dll");
  }();
  return res;
}

std::u16string TextOf(HWND hwnd) {
  char16_t buf[256] = {};
  GetWindowTextW(hwnd, buf, 255);
  return buf;
}

void SetMessageFilter(std::function<bool(MSG*)> filter) { g_filter = std::move(filter); }

void PumpOnce() {
  // PeekMessage runs the toolkit's events as the program's loop does, so that the
  // messages they bring come here, through the filter, and not to the toolkit's pump.
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) continue;
    if (g_filter && g_filter(&msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void Pump(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    PumpOnce();
    Nap();
  }
}

// pred is asked at least once, even with ms at 0. The time is checked only between rounds, so a
// pred that itself runs a tool, as the one in Settled does, can exceed ms.
bool PumpUntil(const std::function<bool()>& pred, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    PumpOnce();
    if (pred()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    Nap();
  }
}

std::string Tool(const std::vector<std::string>& args, int* status) {
  return RunTool(args, status, [] {
    PumpOnce();
    Nap();
  });
}

// For a thread without the windows: it only naps between reads, since PeekMessageW would serve the
// calling thread's queue and not that of the GUI thread.
std::string ToolOffGuiThread(const std::vector<std::string>& args, int* status) { return RunTool(args, status, Nap); }

ToolScript::ToolScript(std::vector<std::vector<std::string>> steps) {
  m_thread = std::thread([this, steps = std::move(steps)] {
    for (const auto& step : steps) {
      int status = -1;
      m_outputs.push_back(RunTool(step, &status, Nap));
      if (status != 0) m_ok = false;
    }
    // Released last, so a thread that sees true with an acquiring load also sees the finished
    // m_outputs and m_ok.
    __atomic_store_n(&m_done, true, __ATOMIC_RELEASE);
  });
}

ToolScript::~ToolScript() {
  if (m_thread.joinable()) m_thread.join();
}

PopupGuard::PopupGuard(std::function<bool()> done, int graceMs) : m_done(std::move(done)), m_graceMs(graceMs) {
  auto* timer = new QTimer;
  timer->setInterval(200);
  QObject::connect(timer, &QTimer::timeout, [this] {
    using namespace std::chrono;
    const long long now = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    if (!m_done()) return;
    if (m_doneSince < 0) m_doneSince = now;
    // The grace runs from the first tick that finds m_done true. With graceMs 500 and ticks every
    // 200 ms, the ticks at 0, 200 and 400 return and the one at 600 acts.
    if (now - m_doneSince < m_graceMs) return;
    if (QWidget* popup = QApplication::activePopupWidget()) {
      m_closed = true;
      popup->close();
      return;
    }
    // A message box's loop (the program's boxes on the screen).
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      m_closed = true;
      box->reject();
      return;
    }
    // A drag's loop: its object hangs under the window it started from (or the
    // application) until the loop ends.
    bool dragging = !qApp->findChildren<QDrag*>().isEmpty();
    for (QWidget* top : QApplication::topLevelWidgets()) dragging = dragging || !top->findChildren<QDrag*>().isEmpty();
    if (dragging && !m_closed) {
      m_closed = true;
      QDrag::cancel();
    }
  });
  timer->start();
  m_timer = timer;
}

// Deleting the timer ends its connection, so the lambda, which holds this, cannot run after the
// guard is gone.
PopupGuard::~PopupGuard() { delete static_cast<QTimer*>(m_timer); }

bool Settled(HWND hwnd) {
  auto active = [hwnd] { return GetActiveWindow() == hwnd && XFocusWindow() == XWindowOf(hwnd); };
  if (!PumpUntil(active, 15000)) return false;
  // Focus can still move while the window manager finishes, so the state is asked for again after
  // 300 ms.
  Pump(300);
  return PumpUntil(active, 15000);
}

unsigned long XWindowOf(HWND hwnd) {
  QWidget* w = kel::qtui::WidgetOf(hwnd);
  if (!w || !w->window()->windowHandle()) return 0;
  return static_cast<unsigned long>(w->window()->windowHandle()->winId());
}

// Matches the way xprop prints ids, so callers can search its output: 4194311 becomes 0x400007.
std::string Hex(unsigned long xid) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%lx", xid);
  return buf;
}

std::vector<unsigned long> XWindowIds(const std::string& toolOutput) {
  std::vector<unsigned long> ids;
  std::istringstream in(toolOutput);
  std::string token;
  while (in >> token) ids.push_back(std::strtoul(token.c_str(), nullptr, 10));
  return ids;
}

unsigned long XFocusWindow() {
  // Without -f xdotool climbs from a focused window that has no WM_CLASS to a parent that has one,
  // and the id would not be the focused window's.
  const std::string out = Tool({"xdotool", "getwindowfocus", "-f"});
  return std::strtoul(out.c_str(), nullptr, 10);
}

std::vector<unsigned long> XStacking() {
  const std::string out = Tool({"xprop", "-root", "_NET_CLIENT_LIST_STACKING"});
  std::vector<unsigned long> ids;
  const size_t hash = out.find('#');
  if (hash == std::string::npos) return ids;
  // xprop separates the ids with commas; strtoul stops at the comma, so it needs no stripping.
  std::istringstream in(out.substr(hash + 1));
  std::string token;
  while (in >> token) ids.push_back(std::strtoul(token.c_str(), nullptr, 16));
  return ids;
}

bool ScreenKeyboardIn(HWND hwnd) {
  QWidget* w = kel::qtui::WidgetOf(hwnd);
  QWidget* f = QApplication::focusWidget();
  if (!w || !f) return false;
  // A control may hand its focus to a proxy widget outside its own subtree, which then counts as
  // inside.
  QWidget* proxy = w->focusProxy();
  const bool inside = f == w || w->isAncestorOf(f) || (proxy && (f == proxy || proxy->isAncestorOf(f)));
  return inside && XFocusWindow() == XWindowOf(GetAncestor(hwnd, GA_ROOT));
}

std::string XProperty(unsigned long xid, const char* name) {
  const std::string out = Tool({"xprop", "-id", Hex(xid), name});
  // xprop reports a missing property or atom as text, which becomes an empty string here so that
  // no caller finds a match in it.
  if (out.find("not found") != std::string::npos || out.find("no such atom") != std::string::npos) return "";
  return out;
}

}  // namespace kel::xtest
