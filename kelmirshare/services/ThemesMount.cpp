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
#include <thread>
#include <vector>

#include "kelmirshare/foundation/File.h"
#include "platform/paths/PathText.h"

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

bool CThemesMount::Start(const std::string& program, const std::string& folder, std::string* reason) {
  Stop();
  if (!CanMountThemes(reason)) return false;
  if (::access(program.c_str(), X_OK) != 0) {
    if (reason) *reason = program + " is missing";
    return false;
  }
  std::vector<std::string> args = {program, "--mount", folder};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    if (reason) *reason = std::string("no process: ") + std::strerror(errno);
    return false;
  }
  if (pid == 0) {
    // Only what is safe after fork in a program with threads: the mount ends with
    // the process that started it, however that ends.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(1);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  m_pid = pid;
  return true;
}

void CThemesMount::Stop() {
  if (m_pid <= 0) return;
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

}  // namespace KelmirShare
