/*
 * Checks whether a FUSE mount is possible and runs a child process that serves one, relaunching it
 * when it ends until Stop is called. Start launches the child and a timer; each tick finds the
 * object in a map keyed by timer id and calls Check, which drains the child's standard error,
 * reaps it once it has ended and lets Ended decide when the next launch is due. These steps share
 * the members without a lock, so Start, Stop and the ticks belong on one thread. Stop takes the
 * object out of the map before it is destroyed.
 */
#include "kelmirshare/services/ThemesMount.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>
#include <thread>
#include <vector>

#include "kelmirshare/foundation/File.h"
#include "platform/paths/PathText.h"
#include "platform/win/Message.h"

namespace KelmirShare {
namespace {

// How long the mount program has to unmount after it was asked to end.
constexpr auto kEndWait = std::chrono::seconds(10);
constexpr auto kEndPoll = std::chrono::milliseconds(20);

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/bin:/bin";
  size_t at = 0;
  for (;;) {
    const size_t colon = dirs.find(':', at);
    const std::string dir = dirs.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
    if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    if (colon == std::string::npos) return false;
    at = colon + 1;
  }
}

}  // namespace

std::string ThemesMountFolder() { return kel::ToPosixPath(MakeMyKelmirPath(u"Kelmir Themes")); }

bool CanMountThemes(std::string* reason) {
  const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    if (reason) *reason = std::string("/dev/fuse cannot be opened: ") + std::strerror(errno);
    return false;
  }
  ::close(fd);
  if (!OnPath("fusermount3")) {
    if (reason) *reason = "fusermount3 is not installed";
    return false;
  }
  return true;
}

namespace {

// The mounts kept running, by their timers: the timer's procedure finds its mount.
std::map<uintptr_t, CThemesMount*>& Kept() {
  static std::map<uintptr_t, CThemesMount*> kept;
  return kept;
}

// The callback gets only the timer's id, so a tick arriving after Stop erased the entry finds
// nothing and touches no mount.
void CALLBACK OnWatchTimer(HWND, UINT, UINT_PTR id, DWORD) {
  auto found = Kept().find(id);
  if (found != Kept().end()) found->second->Check();
}

// "VyxShell: the reason" -> "the reason".
std::string WithoutProgramName(const std::string& line) {
  const size_t colon = line.find(": ");
  return colon != std::string::npos && line.compare(0, colon, "VyxShell") == 0 ? line.substr(colon + 2) : line;
}

}  // namespace

bool CThemesMount::Start(const std::string& program, const std::string& folder, std::string* reason) {
  // Runs before the checks, so a failed Start also leaves an earlier mount ended.
  Stop();
  if (!CanMountThemes(reason)) return false;
  if (::access(program.c_str(), X_OK) != 0) {
    if (reason) *reason = program + " is missing";
    return false;
  }
  m_program = program;
  m_folder = folder;
  m_pause = std::chrono::seconds(0);
  m_lastTrouble.clear();
  if (!Launch(reason)) return false;
  m_keeping = true;
  m_timer = ::SetTimer(nullptr, 0, static_cast<UINT>(kWatchPeriod.count()), &OnWatchTimer);
  if (m_timer) Kept()[m_timer] = this;
  return true;
}

bool CThemesMount::Launch(std::string* reason) {
  // The argument list is built before the fork because allocating memory in the child of a
  // threaded program could deadlock; args owns the text argv points to.
  std::vector<std::string> args = {m_program, "--mount", m_folder};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int pipe[2] = {-1, -1};
  // Both ends close on exec; only the copy dup2 places on descriptor 2 survives in the program.
  if (::pipe2(pipe, O_CLOEXEC) != 0) {
    if (reason) *reason = std::string("no pipe: ") + std::strerror(errno);
    return false;
  }
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    if (reason) *reason = std::string("no process: ") + std::strerror(errno);
    ::close(pipe[0]);
    ::close(pipe[1]);
    return false;
  }
  if (pid == 0) {
    // Only what is safe after fork in a program with threads: the mount ends with
    // the process that started it, however that ends; what it writes on its standard
    // error comes to this process.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, no signal would come, but the parent id has
    // then changed.
    if (::getppid() != parent) ::_exit(1);
    ::dup2(pipe[1], 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(pipe[1]);
  ::fcntl(pipe[0], F_SETFL, ::fcntl(pipe[0], F_GETFL) | O_NONBLOCK);
  m_output = pipe[0];
  m_pid = pid;
  m_startedAt = std::chrono::steady_clock::now();
  return true;
}

// Reads until the pipe is empty or closed and passes on complete lines only: "a\nb" logs "a" and
// keeps "b" for the next read, unless all is set, which logs "b" too.
void CThemesMount::TakeOutput(bool all) {
  if (m_output < 0) return;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(m_output, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    m_partial.append(buffer, static_cast<size_t>(n));
  }
  size_t at = 0;
  for (size_t end; (end = m_partial.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = m_partial.substr(at, end - at);
    if (line.empty()) continue;
    m_lastLine = line;
    if (m_hooks.log) m_hooks.log(line);
  }
  m_partial.erase(0, at);
  if (all && !m_partial.empty()) {
    m_lastLine = m_partial;
    if (m_hooks.log) m_hooks.log(m_partial);
    m_partial.clear();
  }
}

void CThemesMount::Check() {
  if (m_pid > 0) {
    TakeOutput(false);
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) != m_pid) return;
    // Zeroed before Ended, which may call Check again and must then reach the launch branch.
    m_pid = 0;
    // The program is gone, so an unfinished last line is final; Ended may need it as the reason.
    TakeOutput(true);
    ::close(m_output);
    m_output = -1;
    Ended(status);
    return;
  }
  if (!m_keeping || std::chrono::steady_clock::now() < m_nextStart) return;
  std::string reason;
  if (!Launch(&reason)) {
    // Tried again after the longest pause.
    m_nextStart = std::chrono::steady_clock::now() + kLongestPause;
    if (reason != m_lastTrouble && m_hooks.log) m_hooks.log("The themes cannot be mounted: " + reason);
    m_lastTrouble = reason;
  }
}

void CThemesMount::Ended(int status) {
  const auto now = std::chrono::steady_clock::now();
  const bool served = now - m_startedAt >= kServedFor;
  // Exit code 1 after 3 seconds is a failure; the same code after 12 seconds, or a signal at any
  // time, counts as a loss.
  const bool failed = WIFEXITED(status) && WEXITSTATUS(status) != 0 && !served;
  if (!failed) {
    // Lost: killed, or unmounted from outside. It is made again at once.
    const std::string how = WIFSIGNALED(status) ? "its program was ended by signal " + std::to_string(WTERMSIG(status))
                                                : std::string("it was unmounted");
    if (m_hooks.log) m_hooks.log("The themes' mount was lost (" + how + "); it is made again");
    m_lastTrouble.clear();
    // A mount lost again and again right after its start (a program that fails on the
    // way) is made again after a growing pause.
    m_quickLosses = served ? 0 : m_quickLosses + 1;
    // Quick losses 1, 2, 3 and 4 give pauses of 0, 1, 2 and 4 seconds; the eighth gives 64, cut to
    // 60. Capping the shift at 6 keeps it from overflowing in a long series.
    m_pause = m_quickLosses <= 1 ? std::chrono::seconds(0)
                                 : std::min<std::chrono::seconds>(kLongestPause, std::chrono::seconds(1 << std::min(m_quickLosses - 2, 6)));
    m_nextStart = now + m_pause;
    if (m_pause.count() == 0) Check();
    return;
  }
  const std::string reason = m_lastLine.empty() ? "the mount program ended with " + std::to_string(WEXITSTATUS(status))
                                                : WithoutProgramName(m_lastLine);
  m_lastLine.clear();
  if (reason != m_lastTrouble && m_hooks.log) m_hooks.log("The themes cannot be mounted: " + reason);
  m_lastTrouble = reason;
  // Start does not reset m_told, so the user hears of one failure per object.
  if (!m_told && m_hooks.tell) {
    m_told = true;
    m_hooks.tell(reason);
  }
  // From no pause, repeated failures wait 1, 2, 4, 8, 16, 32 and then 60 seconds.
  m_pause = std::min<std::chrono::seconds>(kLongestPause, m_pause.count() ? m_pause * 2 : std::chrono::seconds(1));
  m_nextStart = now + m_pause;
}

// The timer goes first so no tick can relaunch what is being ended; a repeated call finds nothing
// left to do, which the destructor relies on.
void CThemesMount::Stop() {
  m_keeping = false;
  if (m_timer) {
    ::KillTimer(nullptr, m_timer);
    Kept().erase(m_timer);
    m_timer = 0;
  }
  if (m_pid > 0) {
    ::kill(m_pid, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + kEndWait;
    while (::waitpid(m_pid, nullptr, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(kEndPoll);
    }
    m_pid = 0;
  }
  TakeOutput(true);
  if (m_output >= 0) ::close(m_output);
  m_output = -1;
}

}  // namespace KelmirShare
