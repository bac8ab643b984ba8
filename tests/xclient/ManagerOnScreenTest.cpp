// The background manager program "Quandel" on a real X server whose desktop has no
// system tray (a window manager and no panel), started as the desktop's menu entry
// starts it (no show command) and driven by keyboard and by the desktop's tools as a
// person and a task bar would: the frame shows at the start; a theme opened from the
// themes list starts its client and puts the manager aside; once the client is closed
// the manager is still within reach, from the task bar or by a second start. The
// window manager's close puts the manager aside too and ends nothing. Help -> About
// and Tools -> Options open their windows. The New Theme wizard makes a local theme by
// keys alone.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "platform/kernel/Kernel.h"
#include "platform/shell/ShellRun.h"
#include "tests/support/TestSupport.h"
#include "tests/xserver/XServer.h"

namespace {

using namespace kel::xtest;

std::string ProgramPath(const char* name) {
  const std::string self = kel::test::SelfPath();
  return self.substr(0, self.rfind('/')) + "/" + name;
}

// The shown top-level windows of a process whose title matches the pattern.
std::vector<unsigned long> ShownWindows(DWORD pid, const char* title) {
  return XWindowIds(Tool({"xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string(pid), "--name", title}));
}
// The shown windows of any program with that title.
std::vector<unsigned long> ShownWindows(const char* title) {
  return XWindowIds(Tool({"xdotool", "search", "--onlyvisible", "--name", title}));
}

// What the window manager says of a top-level window.
bool Iconic(unsigned long xid) { return XProperty(xid, "WM_STATE").find("Iconic") != std::string::npos; }
bool NormalState(unsigned long xid) { return XProperty(xid, "WM_STATE").find("Normal") != std::string::npos; }
// A task bar lists the managed windows that do not ask to be left out.
bool InTaskBar(unsigned long xid) {
  const std::string list = Tool({"xprop", "-root", "_NET_CLIENT_LIST"});
  if (list.find(Hex(xid)) == std::string::npos) return false;
  return XProperty(xid, "_NET_WM_STATE").find("SKIP_TASKBAR") == std::string::npos;
}
unsigned long ProcessOf(unsigned long xid) {
  const std::string out = XProperty(xid, "_NET_WM_PID");
  const size_t eq = out.find('=');
  return eq == std::string::npos ? 0 : std::strtoul(out.c_str() + eq + 1, nullptr, 10);
}

class ManagerOnScreen : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    WriteAppLong(u"Initial", u"FirstStart", 0);
    // The daily look for a new version asks a closed port of this machine: its wait
    // window comes and goes over the frame at the start.
    WriteAppString(u"Options", u"VerXmlHttpPath", u"http://127.0.0.1:9/kelmir.xml");
    WriteAppString(u"Initial", u"UserID", u"desk@kelmir.invalid");
    // No tip of the day: a modal window at the client's start would take the close the
    // test gives the client.
    WriteAppLong(u"Tip", u"StartUp", 1);
    {
      // One theme in the database, which the manager's themes list shows.
      QelDataMan::MManagerEx man;
      if (!man.GetThemes()->Find(u"Desk", QelDataMan::fndName)->MoveNext()) {
        QelDataMan::MThemeExPtr theme = man.GetThemes()->New();
        theme->SetName(u"Desk");
        theme->Update();
      }
      man.Logout(QelDataMan::ltFullClose);
    }
    ASSERT_TRUE(StartManager(&manager));
    // The start window bears the manager's name too, until the frame is placed: the
    // frame is the one window of that name that stays. Without a tray to hide in, a
    // start from the desktop's entry shows it.
    ASSERT_TRUE(PumpUntil([&] {
      frame = FrameWindow();
      if (frame.size() != 1 || !NormalState(frame.front())) return false;
      Pump(700);
      return FrameWindow() == frame;
    }, 30000)) << "the start from the desktop's entry shows no manager window";
  }
  void TearDown() override {
    // The clients this manager started, then the manager, by their process ids.
    for (unsigned long xid : ShownWindows("Desk"))
      if (const unsigned long pid = ProcessOf(xid); pid && pid != manager.pid) kill(static_cast<pid_t>(pid), SIGTERM);
    if (manager.process) {
      kill(static_cast<pid_t>(manager.pid), SIGTERM);
      WaitForSingleObject(manager.process, 10000);
      CloseHandle(manager.process);
    }
    ScreenTest::TearDown();
  }

  // As the desktop's menu entry starts it: no show command.
  static bool StartManager(kel::shell::StartedProcess* started) {
    return kel::shell::GetLauncher().StartProcess(ProgramPath("Quandel"), {}, kel::shell::StartOptions{}, started);
  }
  bool ManagerRuns() const { return WaitForSingleObject(manager.process, 0) == WAIT_TIMEOUT; }
  std::vector<unsigned long> FrameWindow() {
    return XWindowIds(Tool({"xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string(manager.pid), "--name",
                     "^Kelmir Manager"}));
  }
  unsigned long Frame() const { return frame.empty() ? 0 : frame.front(); }
  // Activates the frame as a task bar does (_NET_ACTIVE_WINDOW) and waits for the focus.
  bool ActivateFrame() {
    Tool({"xdotool", "windowactivate", Hex(Frame())});
    return PumpUntil([&] { return NormalState(Frame()) && XFocusWindow() == Frame(); }, 10000);
  }
  // The theme opened from the themes list by keyboard (its first row, then Enter): the
  // client's windows, once the manager has stepped aside (minimized) or some seconds
  // passed; none when no client came.
  std::vector<unsigned long> OpenThemeInClient() {
    std::vector<unsigned long> clients;
    if (!ActivateFrame()) return clients;
    Keys({"Down", "Return"});
    PumpUntil([&] {
      clients.clear();
      for (unsigned long xid : ShownWindows("Desk"))
        if (ProcessOf(xid) != manager.pid) clients.push_back(xid);
      return !clients.empty();
    }, 30000);
    // The manager steps aside once the client has told it that it runs, which on a busy
    // machine comes some seconds after the client's window.
    if (!clients.empty()) PumpUntil([&] { return Iconic(Frame()); }, 30000);
    return clients;
  }
  void Keys(std::initializer_list<const char*> keys) {
    for (const char* k : keys) {
      Tool({"xdotool", "key", "--clearmodifiers", k});
      Pump(300);
    }
  }

  kel::shell::StartedProcess manager;
  std::vector<unsigned long> frame;
};

// The theme opens from the themes list by keyboard alone (the list has the keyboard
// once the manager shows, also after the new-version check's wait window came and
// went); its client comes and the manager, with no tray to hide in, waits minimized in
// the task bar. Closing the client leaves it there: the task bar brings it back, and so
// does a second start of the program (which ends at once).
TEST_F(ManagerOnScreen, WithoutATrayTheManagerStaysInTheTaskBarAndComesBack) {
  const std::vector<unsigned long> clients = OpenThemeInClient();
  ASSERT_FALSE(clients.empty()) << "no client window for the theme";
  EXPECT_TRUE(Iconic(Frame())) << "the manager did not step aside";
  EXPECT_TRUE(InTaskBar(Frame()));

  // The client closes from its window manager's close (Alt+F4). The wait window of the
  // client's daily look for a new version can come over it as the key goes and take
  // the close: then, as a person would, the test gives the client the keyboard and
  // presses again.
  auto clientGone = [&] {
    const std::vector<unsigned long> left = ShownWindows("Desk");
    return std::find(left.begin(), left.end(), clients.front()) == left.end();
  };
  for (int attempt = 0; attempt < 3 && !clientGone(); ++attempt) {
    Tool({"xdotool", "windowactivate", "--sync", Hex(clients.front())});
    Keys({"alt+F4"});
    PumpUntil(clientGone, 10000);
  }
  EXPECT_TRUE(clientGone()) << "the client did not close";
  ASSERT_TRUE(Iconic(Frame()));
  EXPECT_TRUE(InTaskBar(Frame())) << "the manager cannot be found";

  // From the task bar.
  EXPECT_TRUE(ActivateFrame()) << "the task bar did not bring the manager back";

  // Minimized again, then a second start of the program.
  Tool({"xdotool", "windowminimize", "--sync", Hex(Frame())});
  ASSERT_TRUE(PumpUntil([&] { return Iconic(Frame()); }, 10000));
  EXPECT_TRUE(InTaskBar(Frame()));
  kel::shell::StartedProcess second;
  ASSERT_TRUE(StartManager(&second));
  EXPECT_TRUE(PumpUntil([&] { return WaitForSingleObject(second.process, 0) == WAIT_OBJECT_0; }, 20000));
  DWORD code = 99;
  GetExitCodeProcess(second.process, &code);
  CloseHandle(second.process);
  EXPECT_EQ(code, 0u);
  EXPECT_TRUE(PumpUntil([&] { return NormalState(Frame()); }, 10000)) << "a second start did not show the manager";
  EXPECT_EQ(FrameWindow(), frame) << "one manager only";
}

// The client's File > Themes shows the manager: minimized (as it put itself aside when
// the client opened, with no tray to hide in) it comes back restored. (Minimized, it
// counted as shown, and the client's request to bring it forward left it in the task
// bar.)
TEST_F(ManagerOnScreen, FileThemesInTheClientBringsBackTheMinimizedManager) {
  const std::vector<unsigned long> clients = OpenThemeInClient();
  ASSERT_FALSE(clients.empty()) << "no client window for the theme";
  ASSERT_TRUE(Iconic(Frame())) << "the manager did not step aside";
  // File > Themes: File's "&Themes" shares its letter with "New &Task", so the letter
  // twice, then Enter. (The client's daily look for a new version may take the first
  // keys: then again.)
  for (int attempt = 0; attempt < 3 && Iconic(Frame()); ++attempt) {
    Tool({"xdotool", "windowactivate", "--sync", Hex(clients.front())});
    Pump(500);
    Keys({"alt+f", "t", "t", "Return"});
    PumpUntil([&] { return NormalState(Frame()); }, 10000);
  }
  EXPECT_TRUE(NormalState(Frame())) << "the manager stayed minimized";
  EXPECT_EQ(FrameWindow(), frame) << "the same frame";
}

// The window manager's close (Alt+F4: openbox sends the frame WM_DELETE_WINDOW, as its
// title bar's close button does) is the title bar's close: with no tray the manager
// waits minimized in the task bar, its process (the reminders, the background tasks)
// goes on, and the task bar brings it back. Twice, since the first close of a frame
// once shown is the one a user makes.
TEST_F(ManagerOnScreen, TheWindowManagersCloseKeepsTheManagerRunning) {
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(ActivateFrame()) << "round " << round;
    Keys({"alt+F4"});
    if (round == 0 && !PumpUntil([&] { return Iconic(Frame()); }, 10000)) {
      // On a slow machine the start's wait window (the daily look for a new version)
      // can come over the frame just then and take the close: the frame again.
      ASSERT_TRUE(ActivateFrame()) << "round " << round;
      Keys({"alt+F4"});
    }
    EXPECT_TRUE(PumpUntil([&] { return Iconic(Frame()); }, 10000)) << "round " << round << ": the frame stays";
    Pump(1000);
    ASSERT_TRUE(ManagerRuns()) << "round " << round << ": the close ended the manager";
    EXPECT_TRUE(InTaskBar(Frame())) << "round " << round << ": the manager cannot be found";
  }
  EXPECT_TRUE(ActivateFrame()) << "the task bar did not bring the manager back";
  EXPECT_EQ(FrameWindow(), frame) << "the same frame";
}

// Help -> About and Tools -> Options by their mnemonics: each window shows over the
// manager and has the keyboard; Escape closes it and gives the keyboard back.
TEST_F(ManagerOnScreen, HelpAboutAndToolsOptionsOpenTheirWindows) {
  struct Case {
    std::vector<const char*> keys;
    const char* title;
  } cases[] = {
      {{"alt+h", "a"}, "^About Kelmir$"},
      {{"alt+t", "o"}, "^Options$"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(ActivateFrame()) << c.title;
    for (const char* k : c.keys) Keys({k});
    std::vector<unsigned long> shown;
    ASSERT_TRUE(PumpUntil([&] { return !(shown = ShownWindows(static_cast<DWORD>(manager.pid), c.title)).empty(); },
                          10000))
        << c.title << " did not show";
    EXPECT_TRUE(PumpUntil([&] { return XFocusWindow() == shown.front(); }, 5000)) << c.title << ": no keyboard";
    Keys({"Escape"});
    EXPECT_TRUE(PumpUntil([&] { return ShownWindows(static_cast<DWORD>(manager.pid), c.title).empty(); }, 10000))
        << c.title << " stayed";
    EXPECT_TRUE(PumpUntil([&] { return XFocusWindow() == Frame(); }, 5000)) << c.title << ": keyboard not back";
  }
}

// File -> New Theme (Ctrl+N) by keyboard alone makes a local theme: Alt+L chooses the
// local kind (and the wizard then finishes instead of publishing), Alt+N goes to the
// name; Tab from the name goes to the title, which the name filled, chosen whole, so
// the title typed there replaces it; Enter finishes.
TEST_F(ManagerOnScreen, ALocalThemeIsMadeInTheNewThemeWizardByKeysAlone) {
  ASSERT_TRUE(ActivateFrame());
  Keys({"ctrl+n"});
  unsigned long wizard = 0;
  ASSERT_TRUE(PumpUntil([&] {
    wizard = XFocusWindow();
    return wizard && wizard != Frame() && ProcessOf(wizard) == manager.pid;
  }, 10000)) << "the wizard did not take the keyboard";
  Keys({"alt+l", "alt+n"});
  Tool({"xdotool", "type", "--delay", "30", "garden"});
  Keys({"Tab"});
  Tool({"xdotool", "type", "--delay", "30", "Garden plans"});
  Keys({"Return"});
  EXPECT_TRUE(PumpUntil([&] { return XFocusWindow() == Frame(); }, 10000)) << "the wizard ended";
  QelDataMan::MManagerEx man;
  QelDataMan::MThemeEnumPtr found = man.GetThemes()->Find(u"garden", QelDataMan::fndName);
  ASSERT_TRUE(found.get() && found->MoveNext()) << "a local theme, not a publication that failed";
  EXPECT_EQ(found->GetCurrent()->GetTitle(), CString(u"Garden plans"));
  man.Logout(QelDataMan::ltFullClose);
}

}  // namespace
