// The background manager's tray icon on a real X server, with both kinds of tray
// that desktops have, each started by the case itself: an XEmbed tray (trayer), whose
// icons are windows of their programs inside the panel, and a StatusNotifier host
// (xfce4-panel's status tray, on a session bus of the case's own), which draws the
// icon itself, tells of clicks over the bus and shows the menu the program exports.
// The manager starts hidden, as at login: a double click on its icon shows its frame;
// a right click opens its menu at the pointer, the button's release there chooses
// nothing, and an item clicked in the menu runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QSystemTrayIcon>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "platform/shell/ShellRun.h"
#include "tests/support/TestSupport.h"
#include "tests/xserver/XServer.h"

extern char** environ;

namespace {

using namespace kel::xtest;

std::string ProgramPath(const char* name) {
  const std::string self = kel::test::SelfPath();
  return self.substr(0, self.rfind('/')) + "/" + name;
}

bool Installed(const char* program) { return access(program, X_OK) == 0; }

// A helper program of the desktop in a process group of its own, its output in a log
// beside the case's data, the environment the case's with some values changed; the
// whole group goes at the end.
class DesktopProcess {
 public:
  DesktopProcess(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env,
                 const std::string& log) {
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('='));
      bool replaced = false;
      for (const auto& [key, value] : env) replaced = replaced || key == name;
      if (!replaced) entries.push_back(entry);
    }
    for (const auto& [key, value] : env) entries.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (std::string& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    if (posix_spawn(&m_pid, copy[0].c_str(), &files, &attr, argv.data(), envp.data()) != 0) m_pid = 0;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&files);
  }
  ~DesktopProcess() {
    if (m_pid <= 0) return;
    kill(-m_pid, SIGTERM);
    for (int waited = 0; waited < 3000 && waitpid(m_pid, nullptr, WNOHANG) == 0; waited += 20) usleep(20000);
    kill(-m_pid, SIGKILL);
    waitpid(m_pid, nullptr, WNOHANG);
  }
  DesktopProcess(const DesktopProcess&) = delete;
  DesktopProcess& operator=(const DesktopProcess&) = delete;
  bool Started() const { return m_pid > 0; }
  bool Runs() const { return m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) == 0; }

 private:
  pid_t m_pid = 0;
};

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

// Where a window is on the screen (xdotool's answer, in root coordinates).
Geometry GeometryOf(unsigned long xid) {
  Geometry g;
  std::istringstream in(Tool({"xdotool", "getwindowgeometry", "--shell", std::to_string(xid)}));
  std::string line;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const int value = std::atoi(line.c_str() + eq + 1);
    if (key == "X") g.x = value;
    if (key == "Y") g.y = value;
    if (key == "WIDTH") g.width = value;
    if (key == "HEIGHT") g.height = value;
  }
  return g;
}

std::vector<unsigned long> ShownWindowsOf(unsigned long pid) {
  return XWindowIds(Tool({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)}));
}

bool NormalState(unsigned long xid) { return XProperty(xid, "WM_STATE").find("Normal") != std::string::npos; }

class TrayOnScreen : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    m_root = std::getenv("KELMIR_ROOT");
    WriteAppLong(u"Initial", u"FirstStart", 0);
    // No look for a new version: its wait window would come over the frame as it shows.
    WriteAppLong(u"Initial", u"CheckNewVer", 0);
    WriteAppString(u"Initial", u"UserID", u"desk@kelmir.invalid");
    WriteAppLong(u"Tip", u"StartUp", 1);
  }
  void TearDown() override {
    if (m_manager.process) {
      kill(static_cast<pid_t>(m_manager.pid), SIGTERM);
      WaitForSingleObject(m_manager.process, 10000);
      CloseHandle(m_manager.process);
    }
    m_tray.reset();
    m_bus.reset();
    if (m_busSet) {
      setenv("DBUS_SESSION_BUS_ADDRESS", m_oldBus.c_str(), 1);
      m_busSet = false;
    }
    ScreenTest::TearDown();
  }

  // The XEmbed tray: trayer in the bottom right corner, where trays are, taken as the
  // screen's tray once the X server names it the tray's owner (the toolkit asks so).
  bool StartXEmbedTray() {
    m_tray = std::make_unique<DesktopProcess>(
        std::vector<std::string>{"/usr/bin/trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request",
                                 "--height", "24", "--SetDockType", "true"},
        std::vector<std::pair<std::string, std::string>>{}, m_root + "/trayer.log");
    return m_tray->Started() && PumpUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 15000);
  }

  // A StatusNotifier host: a session bus of the case's own (its programs' settings
  // under the case's data), and on it xfce4-panel with one panel of its status tray
  // at the top left; ready once the panel's watcher has its host.
  bool StartStatusNotifierHost() {
    const std::string session = m_root + "/tray-session";
    std::error_code error;
    for (const char* sub : {"home", "config/xfce4/xfconf/xfce-perchannel-xml", "data", "cache", "run"})
      std::filesystem::create_directories(session + "/" + sub, error);
    chmod((session + "/run").c_str(), 0700);
    std::ofstream(session + "/config/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<channel name=\"xfce4-panel\" version=\"1.0\">\n"
           "  <property name=\"configver\" type=\"int\" value=\"2\"/>\n"
           "  <property name=\"panels\" type=\"array\">\n"
           "    <value type=\"int\" value=\"1\"/>\n"
           "    <property name=\"panel-1\" type=\"empty\">\n"
           "      <property name=\"position\" type=\"string\" value=\"p=6;x=0;y=0\"/>\n"
           "      <property name=\"length\" type=\"uint\" value=\"30\"/>\n"
           "      <property name=\"position-locked\" type=\"bool\" value=\"true\"/>\n"
           "      <property name=\"size\" type=\"uint\" value=\"26\"/>\n"
           "      <property name=\"plugin-ids\" type=\"array\"><value type=\"int\" value=\"1\"/></property>\n"
           "    </property>\n"
           "  </property>\n"
           "  <property name=\"plugins\" type=\"empty\">\n"
           "    <property name=\"plugin-1\" type=\"string\" value=\"systray\"/>\n"
           "  </property>\n"
           "</channel>\n";
    const std::string socket = session + "/run/bus";
    const std::string address = "unix:path=" + socket;
    const std::vector<std::pair<std::string, std::string>> env{
        {"HOME", session + "/home"},          {"XDG_CONFIG_HOME", session + "/config"},
        {"XDG_DATA_HOME", session + "/data"}, {"XDG_CACHE_HOME", session + "/cache"},
        {"XDG_RUNTIME_DIR", session + "/run"}, {"DBUS_SESSION_BUS_ADDRESS", address},
        {"GSETTINGS_BACKEND", "memory"},      {"GIO_USE_VFS", "local"},
        {"NO_AT_BRIDGE", "1"}};
    m_bus = std::make_unique<DesktopProcess>(
        std::vector<std::string>{"/usr/bin/dbus-daemon", "--session", "--nofork", "--address=" + address}, env,
        session + "/bus.log");
    if (!m_bus->Started() || !PumpUntil([&] { return access(socket.c_str(), F_OK) == 0; }, 10000)) return false;
    // The programs of the case (the manager, the tools that look at the bus) take it.
    if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) m_oldBus = old;
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    m_busSet = true;
    m_tray = std::make_unique<DesktopProcess>(std::vector<std::string>{"/usr/bin/xfce4-panel"}, env,
                                              session + "/panel.log");
    return m_tray->Started() && PumpUntil([] {
             return Tool({"gdbus", "call", "--session", "--dest", "org.kde.StatusNotifierWatcher", "--object-path",
                          "/StatusNotifierWatcher", "--method", "org.freedesktop.DBus.Properties.Get",
                          "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"})
                        .find("true") != std::string::npos;
           }, 30000);
  }

  // As the session starts it at login: hidden in the tray.
  bool StartManagerHidden() {
    kel::shell::StartOptions options;
    options.showCommand = SW_HIDE;
    return kel::shell::GetLauncher().StartProcess(ProgramPath("Quandel"), {}, options, &m_manager);
  }
  // The frame: the manager's shown window of that title (the tray icon's window bears
  // its tip as its name too, at the icon's size).
  std::vector<unsigned long> FrameWindow() {
    std::vector<unsigned long> frames;
    for (unsigned long xid : XWindowIds(Tool({"xdotool", "search", "--all", "--onlyvisible", "--pid",
                                       std::to_string(m_manager.pid), "--name", "^Kelmir Manager"})))
      if (GeometryOf(xid).width > 100) frames.push_back(xid);
    return frames;
  }
  bool FrameShown() {
    const std::vector<unsigned long> frame = FrameWindow();
    return frame.size() == 1 && NormalState(frame.front());
  }
  // The manager's windows shown now that are neither its frame nor its tray icon: its
  // popup menu.
  std::vector<unsigned long> ManagerPopups(unsigned long icon) {
    std::vector<unsigned long> popups;
    const std::vector<unsigned long> frame = FrameWindow();
    for (unsigned long xid : ShownWindowsOf(m_manager.pid)) {
      if (xid == icon || std::find(frame.begin(), frame.end(), xid) != frame.end()) continue;
      const Geometry g = GeometryOf(xid);
      if (g.width > 40 && g.height > 40) popups.push_back(xid);
    }
    return popups;
  }
  // The window manager's close (Alt+F4) puts the frame back into the tray. (Right
  // after the frame shows, the window manager now and then lets the key pass without
  // closing anything; then it is pressed again, as a person would.)
  bool HideFrame() {
    const std::vector<unsigned long> frame = FrameWindow();
    if (frame.size() != 1) return false;
    // The pointer passes over the frame on the way, as a person's does: the last
    // place the manager's own windows saw it is there, far from the tray.
    const Geometry g = GeometryOf(frame.front());
    Tool({"xdotool", "mousemove", std::to_string(g.x + g.width / 2), std::to_string(g.y + g.height / 2)});
    Pump(300);
    for (int attempt = 0; attempt < 3; ++attempt) {
      Tool({"xdotool", "windowactivate", "--sync", Hex(frame.front())});
      Tool({"xdotool", "key", "--clearmodifiers", "alt+F4"});
      if (PumpUntil([&] { return FrameWindow().empty(); }, 4000)) return true;
    }
    return false;
  }
  static void Click(int x, int y, int button, int times = 1) {
    Tool({"xdotool", "mousemove", std::to_string(x), std::to_string(y)});
    Pump(200);
    Tool({"xdotool", "click", "--repeat", std::to_string(times), "--delay", "120", std::to_string(button)});
  }

  std::string m_root;
  kel::shell::StartedProcess m_manager;
  std::unique_ptr<DesktopProcess> m_bus;
  std::unique_ptr<DesktopProcess> m_tray;
  std::string m_oldBus;
  bool m_busSet = false;
};

// XEmbed (trayer): the icon is the manager's own window in the panel.
TEST_F(TrayOnScreen, InAnXEmbedTrayADoubleClickShowsTheManagerAndARightClickOpensItsMenuAtThePointer) {
  if (!Installed("/usr/bin/trayer")) GTEST_SKIP() << "trayer is not installed (scripts/packages/desktop.txt)";
  ASSERT_TRUE(StartXEmbedTray()) << "trayer did not take the tray";
  ASSERT_TRUE(StartManagerHidden());
  unsigned long icon = 0;
  Geometry at;
  ASSERT_TRUE(PumpUntil([&] {
    for (unsigned long xid : ShownWindowsOf(m_manager.pid)) {
      const Geometry g = GeometryOf(xid);
      if (g.width > 0 && g.width <= 48 && g.height > 0 && g.height <= 48 && g.y > 700) {
        icon = xid;
        at = g;
        return true;
      }
    }
    return false;
  }, 30000)) << "no icon of the manager in the tray";
  Pump(1000);
  EXPECT_FALSE(FrameShown()) << "the manager started shown";
  const int cx = at.x + at.width / 2, cy = at.y + at.height / 2;

  Click(cx, cy, 1, 2);
  ASSERT_TRUE(PumpUntil([&] { return FrameShown(); }, 10000)) << "a double click did not show the manager";
  ASSERT_TRUE(HideFrame()) << "the frame did not go back into the tray";

  // The right button: the menu at the pointer, away from where the pointer was last
  // over a window of the manager (its frame, closed from the middle of the screen).
  Click(cx, cy, 3);
  std::vector<unsigned long> menus;
  ASSERT_TRUE(PumpUntil([&] { return !(menus = ManagerPopups(icon)).empty(); }, 10000)) << "no menu";
  // At the pointer: in the screen's corner the menu opens above and to the left of
  // it, its corner at the pointer, which lies over none of its items.
  const Geometry menu = GeometryOf(menus.front());
  EXPECT_TRUE(std::abs(menu.x + menu.width - cx) <= 3 && std::abs(menu.y + menu.height - cy) <= 3)
      << "the menu at " << menu.x << "," << menu.y << " " << menu.width << "x" << menu.height << ", the pointer at "
      << cx << "," << cy;
  Pump(800);
  EXPECT_FALSE(ManagerPopups(icon).empty()) << "the release closed the menu";
  EXPECT_FALSE(FrameShown()) << "the release chose an item";
  // Its first item: Show Kelmir Manager.
  Click(menu.x + menu.width / 2, menu.y + 12, 1);
  EXPECT_TRUE(PumpUntil([&] { return FrameShown(); }, 10000)) << "the menu's item did not show the manager";
}

// A StatusNotifier host (xfce4-panel): the panel draws the icon and tells the manager
// of its activation over the bus; it shows the manager's exported menu itself, at the
// icon (it asks the item for no menu at a point).
TEST_F(TrayOnScreen, UnderAStatusNotifierHostADoubleClickShowsTheManagerAndARightClickOpensItsMenuAtThePointer) {
  if (!Installed("/usr/bin/xfce4-panel") || !Installed("/usr/bin/dbus-daemon") || !Installed("/usr/bin/gdbus"))
    GTEST_SKIP() << "xfce4-panel, dbus-daemon or gdbus is not installed (scripts/packages/desktop.txt)";
  ASSERT_TRUE(StartStatusNotifierHost()) << "the panel's status tray did not come up";
  ASSERT_TRUE(StartManagerHidden());
  ASSERT_TRUE(PumpUntil([] {
    return Tool({"gdbus", "call", "--session", "--dest", "org.kde.StatusNotifierWatcher", "--object-path",
                 "/StatusNotifierWatcher", "--method", "org.freedesktop.DBus.Properties.Get",
                 "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"})
               .find("StatusNotifierItem") != std::string::npos;
  }, 30000)) << "the manager's item is not in the panel";
  std::vector<unsigned long> panels;
  ASSERT_TRUE(PumpUntil([&] {
    panels = XWindowIds(Tool({"xdotool", "search", "--onlyvisible", "--class", "xfce4-panel"}));
    return !panels.empty();
  }, 10000));
  const Geometry panel = GeometryOf(panels.front());
  Pump(1500);  // the panel draws the item it was told of
  EXPECT_FALSE(FrameShown()) << "the manager started shown";
  // The panel's one item, at its left end.
  const int cx = panel.x + 13, cy = panel.y + panel.height / 2;

  Click(cx, cy, 1, 2);
  ASSERT_TRUE(PumpUntil([&] { return FrameShown(); }, 10000)) << "a double click did not show the manager";
  ASSERT_TRUE(HideFrame()) << "the frame did not go back into the tray";

  const std::vector<unsigned long> before = XWindowIds(Tool({"xdotool", "search", "--onlyvisible", "--name", ""}));
  Click(cx, cy, 3);
  unsigned long menuId = 0;
  ASSERT_TRUE(PumpUntil([&] {
    for (unsigned long xid : XWindowIds(Tool({"xdotool", "search", "--onlyvisible", "--name", ""}))) {
      if (std::find(before.begin(), before.end(), xid) != before.end()) continue;
      const Geometry g = GeometryOf(xid);
      if (g.width > 40 && g.height > 40) menuId = xid;
    }
    return menuId != 0;
  }, 10000)) << "the panel showed no menu";
  // The panel puts the menus of its items at the item, against its own edge: under
  // the pointer's column, from the panel's bottom.
  const Geometry menu = GeometryOf(menuId);
  EXPECT_TRUE(cx >= menu.x && cx < menu.x + menu.width && std::abs(menu.y - (panel.y + panel.height)) <= 4)
      << "the menu at " << menu.x << "," << menu.y << " " << menu.width << "x" << menu.height << ", the pointer at "
      << cx << "," << cy << ", the panel's bottom at " << panel.y + panel.height;
  Pump(800);
  EXPECT_FALSE(FrameShown()) << "the release chose an item";
  // Its first item: Show Kelmir Manager, the manager's own menu exported.
  Click(menu.x + menu.width / 2, menu.y + 14, 1);
  EXPECT_TRUE(PumpUntil([&] { return FrameShown(); }, 10000)) << "the menu's item did not show the manager";
}

}  // namespace
