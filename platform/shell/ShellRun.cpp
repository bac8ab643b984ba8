#include "platform/shell/ShellRun.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace kel::shell {
namespace {

constexpr const char* kOpener = "xdg-open";

Launcher g_defaultLauncher;
std::atomic<Launcher*> g_launcher{nullptr};

}  // namespace

std::string Launcher::FindProgram(const std::string& name) {
  if (name.empty()) return std::string();
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = end > start ? dirs.substr(start, end - start) : std::string(1, '.');
    std::string candidate = dir + "/" + name;
    struct stat st{};
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = end + 1;
  }
  return std::string();
}

bool Launcher::CanOpen() { return !FindProgram(kOpener).empty(); }

bool Launcher::Open(const std::string& target) {
  if (target.empty() || target[0] == '-') {
    errno = EINVAL;
    return false;
  }
  std::string opener = FindProgram(kOpener);
  if (opener.empty()) {
    errno = ENOENT;
    return false;
  }
  return Start(opener, {target}, false);
}

bool Launcher::Start(const std::string& program, const std::vector<std::string>& args, bool wait, int* exitCode,
                     const std::string& folder) {
  std::vector<std::string> strings;
  strings.reserve(args.size() + 1);
  strings.push_back(program);
  strings.insert(strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    errno = rc;
    return false;
  }
  if (!wait) {
    // Collect the child's end without holding up the caller.
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
    return true;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return true;
}

Launcher* SetLauncher(Launcher* launcher) { return g_launcher.exchange(launcher); }

Launcher& GetLauncher() {
  Launcher* l = g_launcher.load();
  return l ? *l : g_defaultLauncher;
}

}  // namespace kel::shell
