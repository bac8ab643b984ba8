/*
 * Starts programs with posix_spawn, either leaving them to run, waiting for their end or
 * collecting their output. Open finds the desktop's opener, starts it through StartProcess and
 * leaves its end to a detached watcher thread, which reports a failure to the installed handler.
 * Start also builds on StartProcess, while Capture spawns on its own with a pipe. The launcher in
 * force and the failure handler are process-wide: the first is an atomic pointer, the second is
 * guarded by a mutex.
 */
#include "platform/shell/ShellRun.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/kernel/KernelObject.h"

extern char** environ;

namespace kel::shell {
namespace {

constexpr const char* kOpener = "xdg-open";

Launcher g_defaultLauncher;
// Null means g_defaultLauncher; GetLauncher makes that choice at each call.
std::atomic<Launcher*> g_launcher{nullptr};
std::mutex g_failureLock;
OpenFailureHandler g_onOpenFailure = nullptr;

// The program and its arguments as the argument vector a spawn takes.
class ArgumentVector {
 public:
  ArgumentVector(const std::string& program, const std::vector<std::string>& args) {
    m_strings.reserve(args.size() + 1);
    m_strings.push_back(program);
    m_strings.insert(m_strings.end(), args.begin(), args.end());
    // The pointers are taken only after all strings are in place: a vector that grew later would
    // move short strings and leave these dangling. The object must live until the spawn call has
    // returned.
    for (std::string& s : m_strings) m_argv.push_back(s.data());
    m_argv.push_back(nullptr);
  }
  char* const* Data() { return m_argv.data(); }

 private:
  std::vector<std::string> m_strings;
  std::vector<char*> m_argv;
};

}  // namespace

std::string Launcher::FindProgram(const std::string& name) {
  if (name.empty()) return std::string();
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  // The comparison is <= so that an empty last entry is seen too. An empty entry means the current
  // folder: "/bin:" has size 5, and the second round starts at 5, finds end = 5 and takes ".".
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = end > start ? dirs.substr(start, end - start) : std::string(1, '.');
    std::string candidate = dir + "/" + name;
    struct stat st{};
    // Folders usually carry execute permission as well, so the regular file test is needed to pass
    // over them.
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
  StartedProcess started;
  // The target is one argument and no shell is involved, so blanks and special characters in it
  // need no quoting.
  if (!StartProcess(opener, {target}, StartOptions{}, &started)) return false;
  // The target is captured by value because the watcher runs after Open has returned.
  WatchProcessEnd(started.process, [target](int exitCode) {
    if (exitCode == 0) return;
    OpenFailureHandler handler;
    {
      // The handler is copied under the lock and called outside it, so a handler may itself call
      // SetOpenFailureHandler without deadlock.
      std::lock_guard<std::mutex> lock(g_failureLock);
      handler = g_onOpenFailure;
    }
    if (handler) handler(target, exitCode);
  });
  return true;
}

// Takes over the handle: the thread waits, closes it and only then calls onEnd, so onEnd must not
// use it. The thread is detached and cannot be joined, so whatever onEnd refers to must still
// exist when the process ends.
void WatchProcessEnd(HANDLE process, std::function<void(int exitCode)> onEnd) {
  if (!process) return;
  std::thread([process, onEnd = std::move(onEnd)] {
    DWORD code = static_cast<DWORD>(-1);
    const bool ended = WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0 && GetExitCodeProcess(process, &code);
    CloseHandle(process);
    if (onEnd) onEnd(ended ? static_cast<int>(code) : -1);
  }).detach();
}

void SetOpenFailureHandler(OpenFailureHandler handler) {
  std::lock_guard<std::mutex> lock(g_failureLock);
  g_onOpenFailure = handler;
}

bool Launcher::Start(const std::string& program, const std::vector<std::string>& args, bool wait, int* exitCode,
                     const std::string& folder) {
  StartOptions options;
  options.folder = folder;
  StartedProcess started;
  if (!StartProcess(program, args, options, &started)) return false;
  bool ok = true;
  if (wait) {
    DWORD code = 0;
    ok = WaitForSingleObject(started.process, INFINITE) == WAIT_OBJECT_0 &&
         GetExitCodeProcess(started.process, &code);
    // Written only after a successful wait; without wait the caller's variable keeps its value.
    if (ok && exitCode) *exitCode = code == static_cast<DWORD>(-1) ? -1 : static_cast<int>(code);
  }
  CloseHandle(started.process);  // the child's end is still collected without a handle
  return ok;
}

bool Launcher::StartProcess(const std::string& program, const std::vector<std::string>& args,
                            const StartOptions& options, StartedProcess* started) {
  *started = StartedProcess{};
  ArgumentVector argv(program, args);
  // The environment as it is, but with this start's show command only.
  std::string show = "KELMIR_SHOWCMD=";
  // Holds pointers into environ and into show, not copies, so show must not change once its data
  // pointer has been added.
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e)
    if (strncmp(*e, show.c_str(), show.size()) != 0) envp.push_back(*e);
  // Zero is a real value here (SW_HIDE), so only negative values mean that none is given.
  if (options.showCommand >= 0) {
    show += std::to_string(options.showCommand);
    envp.push_back(show.data());
  }
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The folder change happens in the child; this process keeps its own current folder.
  if (!options.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.folder.c_str());
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.Data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    // posix_spawn returns its error and need not set errno, which callers of this method read.
    errno = rc;
    return false;
  }
  started->process = kel::kernel::NewChildProcessHandle(pid);
  started->pid = static_cast<DWORD>(pid);
  return true;
}

Launcher* SetLauncher(Launcher* launcher) { return g_launcher.exchange(launcher); }

Launcher& GetLauncher() {
  Launcher* l = g_launcher.load();
  return l ? *l : g_defaultLauncher;
}

}  // namespace kel::shell

namespace kel::shell {

// Connects the child's standard output to a pipe, reads until end of file and only then collects
// the exit status. Waiting first could hang: a child that fills the pipe blocks until someone
// reads.
bool Launcher::Capture(const std::string& program, const std::vector<std::string>& args, std::string* output,
                       int* exitCode) {
  if (output) output->clear();
  int pipeEnds[2];
  // Close-on-exec keeps both ends out of the started program; the copy that the spawn action makes
  // as descriptor 1 does stay open there.
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return false;
  ArgumentVector argv(program, args);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.Data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must be closed before reading, or read would never report end of file.
  close(pipeEnds[1]);
  if (rc != 0) {
    close(pipeEnds[0]);
    errno = rc;
    return false;
  }
  char block[4096];
  for (;;) {
    const ssize_t n = read(pipeEnds[0], block, sizeof block);
    if (n > 0) {
      // Output is read even when the caller wants none, so that the child can go on writing.
      if (output) output->append(block, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(pipeEnds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return true;
}

}  // namespace kel::shell
