// The themes' mount in the desktop's real file managers (Nautilus and Nemo) on an X
// server of the test's own (Xvfb with openbox), as a user meets it: the program
// registered for the user, the mount served, the file manager opened on a folder of the
// mount with a link article's entry selected, Enter pressed; the article's property
// sheet must show (this program's window), and a picture of the screen is kept in the
// build folder (screens/FileManagersOnScreen). Skipped where a file manager or the X tools are not installed (the
// file managers are not among the packages CI installs: scripts/packages-tools).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <thread>

#include "integrations/vyxshell/Registration.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/MailFacades.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/services/ThemesMount.h"
#include "platform/paths/Folders.h"
#include "tests/controls/FolderFixture.h"
#include "tests/datamanager/ManLightTestUtil.h"
#include "tests/support/TestSupport.h"

extern char** environ;

namespace kel::test {
namespace {

namespace fs = std::filesystem;

bool ScreenToolInstalled(const std::string& tool) { return RunCommand("command -v " + tool + " >/dev/null 2>&1") == 0; }

// A program started in the background with extra environment; its process group is
// ended at the end.
class StartedOnScreen {
 public:
  StartedOnScreen(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& log) {
    // The test's environment, with the values given in place of its own.
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e) {
      const std::string text = *e;
      const std::string name = text.substr(0, text.find('=') + 1);
      bool replaced = false;
      for (const std::string& given : env) replaced = replaced || given.rfind(name, 0) == 0;
      if (!replaced) envStore.push_back(text);
    }
    for (const std::string& e : env) envStore.push_back(e);
    std::vector<char*> envp, argv;
    for (std::string& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStore = args;
    for (std::string& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    if (posix_spawnp(&m_pid, argv[0], &actions, &attr, argv.data(), envp.data()) != 0) m_pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  ~StartedOnScreen() {
    if (m_pid <= 0) return;
    ::kill(-m_pid, SIGTERM);
    for (int i = 0; i < 100 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::kill(-m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
  }
  StartedOnScreen(const StartedOnScreen&) = delete;
  StartedOnScreen& operator=(const StartedOnScreen&) = delete;
  pid_t Pid() const { return m_pid; }

 private:
  pid_t m_pid = 0;
};

bool WaitSeconds(const std::function<bool()>& done, int seconds) {
  for (int i = 0; i < seconds * 10; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

std::string ScreenShellWord(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

class FileManagersOnScreen : public ManLightTestBase {};

TEST_F(FileManagersOnScreen, OpeningALinkArticlesEntryInTheMountShowsItsPropertySheet) {
  for (const char* tool : {"Xvfb", "openbox", "xdotool", "dbus-run-session", "nautilus", "nemo", "fusermount3"})
    if (!ScreenToolInstalled(tool)) GTEST_SKIP() << tool << " is not installed (scripts/packages-tools/filemanager.txt)";
  std::string reason;
  if (!KelmirShare::CanMountThemes(&reason)) GTEST_SKIP() << "no mount here: " << reason;

  // The data: a link filed in the folder "Links" of the theme "T".
  const long links = AddFolder(man, u"Links");
  QelDataMan::MArticleExPtr link = man.GetArticles(QelDataMan::queryUrls)->New();
  QelDataMan::CURL(link.get()).SetURL(u"https://example.org/");
  link->SetTitleUser(u"Example site");
  link->Update();
  QelDataMan::MArticleCol(&man, QelDataMan::queryAll, links).Add(*link);
  {
    QelDataMan::MThemeExPtr row = man.GetThemes()->Read(theme);
    row->SetTitle(u"T");
    row->Update();
  }
  const std::string log = NewTempDir("screen") + "/programs.log";
  const std::string mount = NewTempDir("mnt");
  // Registered for the user as VyxShell --register does it.
  const std::string program = ProgramFolder() + "/VyxShell";
  std::string error;
  ASSERT_TRUE(VyxShell::Register(DataHomeFolder(), program, VyxShell::MenuTexts(), &error)) << error;

  const std::string display = ":" + std::to_string(120 + ::getpid() % 300);
  StartedOnScreen x({"Xvfb", display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, {}, log);
  ASSERT_TRUE(WaitSeconds([&] { return RunCommand("DISPLAY=" + display + " xdotool getdisplaygeometry >/dev/null 2>&1") == 0; }, 10));
  const std::vector<std::string> desktop = {"DISPLAY=" + display, "XDG_DATA_HOME=" + DataHomeFolder(),
                                            "XDG_DATA_DIRS=/usr/local/share:/usr/share", "GTK_A11Y=none",
                                            "NO_AT_BRIDGE=1", "QT_QPA_PLATFORM=xcb"};
  StartedOnScreen wm({"openbox"}, desktop, log);
  StartedOnScreen served({program, "--mount", mount}, desktop, log);
  const std::string entry = mount + "/T/Links/Example site.kelmir";
  ASSERT_TRUE(WaitSeconds([&] { return fs::exists(entry); }, 10)) << ReadFile(log);

  const std::string xdo = "DISPLAY=" + display + " xdotool ";
  // The pictures of the screen stay beside the test programs.
  const std::string screens = ProgramFolder() + "/../screens/FileManagersOnScreen";
  fs::create_directories(screens);
  auto sheetWindow = [&]() {
    std::string out;
    RunCommand(xdo + "search --onlyvisible --class VyxShell 2>/dev/null", &out);
    return out;
  };
  struct Manager {
    const char* name;
    std::vector<std::string> args;  // opens the folder with the entry selected
    int x, y;                       // where the entry's icon lies in its window
  };
  const Manager managers[] = {
      {"nemo", {"dbus-run-session", "--", "nemo", "--no-desktop", entry}, 236, 150},
      {"nautilus", {"dbus-run-session", "--", "nautilus", "--new-window", "--select", entry}, 336, 120},
  };
  for (const Manager& m : managers) {
    SCOPED_TRACE(m.name);
    StartedOnScreen manager(m.args, desktop, log);
    // Its window shows the folder of the entry.
    std::string window;
    ASSERT_TRUE(WaitSeconds([&] {
      window.clear();
      RunCommand(xdo + "search --onlyvisible --name " + ScreenShellWord("^Links") + " 2>/dev/null | head -1", &window);
      return !window.empty();
    }, 30)) << ReadFile(log);
    window.erase(window.find_last_not_of("\n") + 1);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    RunCommand(xdo + "windowactivate --sync " + window + " 2>/dev/null");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // A double click on the entry, as a person opens it (the place of its icon in the
    // window, which the file manager puts at the top left of its view); once more when
    // the first came before the view took clicks.
    bool shown = false;
    for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
      std::string geometry;
      RunCommand(xdo + "getwindowgeometry --shell " + window, &geometry);
      auto value = [&](const char* key) {
        const size_t at = geometry.find(std::string(key) + "=");
        return at == std::string::npos ? 0 : std::atoi(geometry.c_str() + at + std::strlen(key) + 1);
      };
      const int x = value("X") + m.x, y = value("Y") + m.y;
      RunCommand(xdo + "mousemove " + std::to_string(x) + " " + std::to_string(y) + " click --repeat 2 --delay 120 1");
      shown = WaitSeconds([&] { return !sheetWindow().empty(); }, 15);
    }
    const std::string picture = screens + "/" + m.name + ".png";
    RunCommand("QT_QPA_PLATFORM=xcb DISPLAY=" + display + " " + ScreenShellWord(ProgramFolder() + "/ScreenGrab") + " " + ScreenShellWord(picture) + " 2>/dev/null");
    std::string title;
    if (shown) RunCommand(xdo + "getwindowname " + sheetWindow().substr(0, sheetWindow().find('\n')), &title);
    std::printf("%s: the sheet %s (%s), the screen in %s\n", m.name, shown ? "shows" : "did not show",
                title.c_str(), picture.c_str());
    EXPECT_TRUE(shown) << "no property sheet; the screen in " << picture << "\n" << ReadFile(log);
    // The sheet closes; the next file manager starts from a clean screen.
    std::string pid;
    if (shown) RunCommand(xdo + "getwindowpid " + sheetWindow().substr(0, sheetWindow().find('\n')), &pid);
    if (!pid.empty()) ::kill(std::stoi(pid), SIGTERM);
    WaitSeconds([&] { return sheetWindow().empty(); }, 10);
  }
  VyxShell::Unregister(DataHomeFolder(), &error);
}

}  // namespace
}  // namespace kel::test
