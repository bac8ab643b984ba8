// Helpers for tests of threads, processes and waits.
//
// Child processes: a test starts its own program again with KEL_TEST_CHILD naming a
// role (and --gtest_filter=-*, so no test runs there). The role, registered with
// KEL_CHILD_ROLE in the test file, runs during that file's static initialisation
// (KEL_CHILD_DISPATCH at the end of the file) and its result becomes the exit code.
// The child inherits KELMIR_ROOT, so it shares the runtime folder, and with it the
// named objects, with the test.
//
// Watchdog: ends the program with a message when a test that could hang has not
// finished in time, instead of leaving it to the runner's time-out.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestSupport.h"

extern char** environ;

namespace kel::test {

using ChildMain = int (*)(const std::string& arg);

inline std::map<std::string, ChildMain>& ChildRoles() {
  static std::map<std::string, ChildMain> roles;
  return roles;
}

struct ChildRoleRegistrar {
  ChildRoleRegistrar(const char* name, ChildMain fn) { ChildRoles()[name] = fn; }
};

// Runs the role this process was started for, if it is one of those registered so far.
inline bool DispatchChildRole() {
  const char* role = std::getenv("KEL_TEST_CHILD");
  if (!role) return false;
  auto it = ChildRoles().find(role);
  if (it == ChildRoles().end()) return false;
  const char* arg = std::getenv("KEL_TEST_CHILD_ARG");
  std::fflush(nullptr);
  _exit(it->second(arg ? arg : ""));
}

#define KEL_CHILD_ROLE(name, fn) static const ::kel::test::ChildRoleRegistrar kChildRole_##fn(name, fn)
// The dispatch's flag has a name of its own in each file, since the test programs are
// compiled in unity batches (several test files in one translation unit).
#define KEL_CHILD_CONCAT2(a, b) a##b
#define KEL_CHILD_CONCAT(a, b) KEL_CHILD_CONCAT2(a, b)
#define KEL_CHILD_DISPATCH() \
  [[maybe_unused]] static const bool KEL_CHILD_CONCAT(kChildDispatched, __COUNTER__) = ::kel::test::DispatchChildRole()

class ChildProcess {
 public:
  ChildProcess(const std::string& role, const std::string& arg = std::string()) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string s = *e;
      if (s.rfind("KEL_TEST_CHILD", 0) != 0) env.push_back(s);
    }
    env.push_back("KEL_TEST_CHILD=" + role);
    env.push_back("KEL_TEST_CHILD_ARG=" + arg);
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string self = SelfPath();
    std::string filter = "--gtest_filter=-*";
    char* argv[] = {self.data(), filter.data(), nullptr};
    if (posix_spawn(&m_pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) m_pid = -1;
  }
  ~ChildProcess() { Kill(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return m_pid > 0; }
  int Pid() const { return m_pid; }

  // The exit code, or -1 when it did not end in time (it is then killed) or died by
  // a signal.
  int Wait(unsigned milliseconds = 20000) {
    if (m_pid <= 0) return -1;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
      int status = 0;
      pid_t r = waitpid(m_pid, &status, WNOHANG);
      if (r == m_pid) {
        m_pid = -1;
        if (WIFSIGNALED(status)) std::fprintf(stderr, "child process died by signal %d\n", WTERMSIG(status));
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (std::chrono::steady_clock::now() >= end) {
        Kill();
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // Ends the child at once, as a crash would.
  void Kill() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGKILL);
    int status;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
  }

 private:
  pid_t m_pid = -1;
};

class Watchdog {
 public:
  explicit Watchdog(const char* what, unsigned seconds = 60) : m_what(what) {
    m_thread = std::thread([this, seconds] {
      std::unique_lock<std::mutex> lock(m_mutex);
      if (!m_cv.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_done; })) {
        std::fprintf(stderr, "watchdog: %s did not finish\n", m_what);
        std::fflush(stderr);
        _exit(3);
      }
    });
  }
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_done = true;
    }
    m_cv.notify_all();
    m_thread.join();
  }

 private:
  const char* m_what;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_done = false;
  std::thread m_thread;
};

}  // namespace kel::test
