// Process handles (see Kernel.h): a waitable object per process, signalled by a
// watcher thread when the process ends. A child of this process is watched by
// waitpid (which also collects its end and exit code); any other process of the user
// through a pidfd.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>
#include <unordered_map>

#include "platform/kernel/KernelObject.h"

namespace kel::kernel {
namespace {

class ProcessObject : public EndingObject {
 public:
  ProcessObject(int pid, bool child) : EndingObject(Kind::Process), m_pid(pid), m_child(child) {}

  // False when the process has ended and its exit code is not known here.
  bool ExitCode(DWORD* code) {
    std::lock_guard<std::mutex> lock(LocalLock());
    if (!m_ended) {
      *code = static_cast<DWORD>(STILL_ACTIVE);
      return true;
    }
    if (!m_child) return false;
    *code = m_exitCode;
    return true;
  }
  int Pid() const { return m_pid; }

 private:
  const int m_pid;
  const bool m_child;
};

// The children started here that are still watched, so that OpenProcess on one of
// them shares its object (and its exit code).
struct Children {
  std::mutex m;
  std::unordered_map<int, std::weak_ptr<ProcessObject>> byPid;
};

Children& Kids() {
  static Children* c = new Children;  // watcher threads may outlive static destruction
  return *c;
}

std::shared_ptr<ProcessObject> KnownChild(int pid) {
  Children& c = Kids();
  std::lock_guard<std::mutex> lock(c.m);
  auto it = c.byPid.find(pid);
  return it == c.byPid.end() ? nullptr : it->second.lock();
}

void WatchChild(std::shared_ptr<ProcessObject> p) {
  std::thread([p] {
    int status = 0;
    pid_t r;
    while ((r = waitpid(p->Pid(), &status, 0)) < 0 && errno == EINTR) {
    }
    DWORD code = static_cast<DWORD>(-1);
    if (r == p->Pid() && WIFEXITED(status)) code = static_cast<DWORD>(WEXITSTATUS(status));
    {
      Children& c = Kids();
      std::lock_guard<std::mutex> lock(c.m);
      c.byPid.erase(p->Pid());
    }
    p->End(code);
  }).detach();
}

bool Gone(int pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

void WatchOther(std::shared_ptr<ProcessObject> p, int pidfd) {
  std::thread([p, pidfd] {
    if (pidfd >= 0) {
      pollfd fd{pidfd, POLLIN, 0};
      while (poll(&fd, 1, -1) < 0 && errno == EINTR) {
      }
      close(pidfd);
    } else {
      while (!Gone(p->Pid())) usleep(50 * 1000);
    }
    p->End(static_cast<DWORD>(STILL_ACTIVE));
  }).detach();
}

std::shared_ptr<ProcessObject> AsProcess(HANDLE h) {
  std::shared_ptr<Object> o = Lookup(h);
  if (!o) return nullptr;
  if (o->GetKind() != Kind::Process) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return std::static_pointer_cast<ProcessObject>(o);
}

}  // namespace

HANDLE NewChildProcessHandle(int pid) {
  auto p = std::make_shared<ProcessObject>(pid, true);
  {
    Children& c = Kids();
    std::lock_guard<std::mutex> lock(c.m);
    c.byPid[pid] = p;
  }
  WatchChild(p);
  return NewHandle(p);
}

}  // namespace kel::kernel

using namespace kel::kernel;

HANDLE OpenProcess(DWORD, BOOL, DWORD processId) {
  int pid = static_cast<int>(processId);
  if (pid <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (std::shared_ptr<ProcessObject> known = KnownChild(pid)) return NewHandle(known);
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0 && errno == ESRCH) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Only processes of the same user, as every object of this layer.
  struct stat st{};
  if (stat(("/proc/" + std::to_string(pid)).c_str(), &st) != 0 || st.st_uid != geteuid()) {
    if (pidfd >= 0) close(pidfd);
    SetLastError(Gone(pid) ? ERROR_INVALID_PARAMETER : ERROR_ACCESS_DENIED);
    return nullptr;
  }
  if (pidfd >= 0) fcntl(pidfd, F_SETFD, FD_CLOEXEC);
  auto p = std::make_shared<ProcessObject>(pid, false);
  WatchOther(p, pidfd);
  return NewHandle(p);
}

BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode) {
  std::shared_ptr<ProcessObject> p = AsProcess(process);
  if (!p) return FALSE;
  DWORD code;
  if (!p->ExitCode(&code)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  if (exitCode) *exitCode = code;
  return TRUE;
}

DWORD GetProcessId(HANDLE process) {
  std::shared_ptr<ProcessObject> p = AsProcess(process);
  return p ? static_cast<DWORD>(p->Pid()) : 0;
}

void GetStartupInfoW(LPSTARTUPINFOW info) {
  if (!info) return;
  *info = STARTUPINFOW{};
  info->cb = sizeof(STARTUPINFOW);
  const char* show = std::getenv("KELMIR_SHOWCMD");
  if (!show || !*show) return;
  char* end = nullptr;
  long v = std::strtol(show, &end, 10);
  if (*end != 0 || v < 0 || v > 0xFFFF) return;
  info->dwFlags = STARTF_USESHOWWINDOW;
  info->wShowWindow = static_cast<WORD>(v);
}
