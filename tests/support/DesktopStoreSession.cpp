#include "tests/support/DesktopStoreSession.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

namespace kel::test {

namespace {

// Where Debian installs the server's registry and its D-Bus service file.
constexpr char kRegistryProgram[] = "/usr/libexec/evolution-source-registry";
constexpr char kRegistryService[] = "/usr/share/dbus-1/services/org.gnome.evolution.dataserver.Sources5.service";
constexpr char kRunSession[] = "/usr/bin/dbus-run-session";

std::unique_ptr<DesktopStoreSession> g_session;
std::string g_failure;
bool g_tried = false;

bool Exists(const char* path) {
  struct stat st {};
  return stat(path, &st) == 0;
}

}  // namespace

DesktopStoreSession* DesktopStoreSession::Get(std::string& why) {
  if (g_tried) {
    why = g_failure;
    return g_session.get();
  }
  g_tried = true;
  if (!Exists(kRegistryProgram) || !Exists(kRegistryService)) {
    why = g_failure = "Evolution Data Server is not installed (scripts/packages/calendar.txt)";
    return nullptr;
  }
  if (!Exists(kRunSession)) {
    why = g_failure = "dbus-run-session is not installed";
    return nullptr;
  }
  const char* root = std::getenv("KELMIR_ROOT");
  const std::filesystem::path folder = std::filesystem::path(root ? root : "/tmp") / "desktop-store";
  std::error_code error;
  for (const char* sub : {"home", "config", "data", "cache", "run"})
    std::filesystem::create_directories(folder / sub, error);
  ::chmod((folder / "run").c_str(), 0700);
  const std::string addressFile = (folder / "bus-address").string();
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) {
    why = g_failure = "no pipe for the session";
    return nullptr;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipeFds[0], 0);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    // The server's chatter goes to a log beside its folders, out of the test's output.
    const int log = ::open((folder / "session.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (log >= 0) {
      ::dup2(log, 1);
      ::dup2(log, 2);
    }
    setenv("HOME", (folder / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (folder / "run").c_str(), 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    setenv("GIO_USE_VFS", "local", 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // The child writes the bus's address, then lives as long as the test keeps its
    // end of the pipe open.
    const std::string script = "echo \"$DBUS_SESSION_BUS_ADDRESS\" > '" + addressFile + ".part' && mv '" +
                               addressFile + ".part' '" + addressFile + "' && exec cat > /dev/null";
    execl(kRunSession, kRunSession, "--", "/bin/sh", "-c", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(pipeFds[0]);
  if (pid < 0) {
    ::close(pipeFds[1]);
    why = g_failure = "the session could not be started";
    return nullptr;
  }
  ::fcntl(pipeFds[1], F_SETFD, FD_CLOEXEC);
  auto session = std::make_unique<DesktopStoreSession>();
  session->m_pid = pid;
  session->m_keepAlive = pipeFds[1];
  for (int waited = 0; waited < 10000 && !Exists(addressFile.c_str()); waited += 20)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::ifstream in(addressFile);
  std::getline(in, session->m_address);
  if (session->m_address.empty()) {
    why = g_failure = "the private session bus did not come up";
    return nullptr;  // the session ends with its object
  }
  g_session = std::move(session);
  return g_session.get();
}

DesktopStoreSession::~DesktopStoreSession() {
  if (m_pid <= 0) return;
  // The program is ending: a bus connection of the server's client libraries that
  // GLib ends the process with once the bus goes must not turn a passed run into a
  // killed one.
  ::signal(SIGTERM, SIG_IGN);
  // The child's input ends: dbus-run-session ends its bus, and the server's processes
  // leave with it.
  ::close(m_keepAlive);
  for (int waited = 0; waited < 5000; waited += 20) {
    if (::waitpid(m_pid, nullptr, WNOHANG) != 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(m_pid, SIGTERM);
  ::waitpid(m_pid, nullptr, 0);
}

ScopedSessionBus::ScopedSessionBus(const std::string& address) {
  if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
    m_had = true;
    m_old = old;
  }
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
}

ScopedSessionBus::~ScopedSessionBus() {
  if (m_had)
    setenv("DBUS_SESSION_BUS_ADDRESS", m_old.c_str(), 1);
  else
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace kel::test
