// Helpers for tests: each test program runs with KELMIR_ROOT set to a fresh folder
// of its own (removed at exit), TZ=UTC and the C locale unless a test pins others.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace kel::test {

// The KELMIR_ROOT of this test program.
std::string Root();
// A new empty folder under the root, unique in this process.
std::string NewTempDir(const std::string& hint = "t");
// Writes and reads whole files (bytes).
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
// The fixtures of an area ("zddll", "storage", ...): below KELMIR_FIXTURES when set,
// else below the source tree's tests/fixtures (compiled in), wherever the build lies.
std::string FixturesFolder(const std::string& area);
// Path of this test program (to re-run it as a child process).
std::string SelfPath();
// Runs a command line through /bin/sh and returns its exit code; output in *out.
int RunCommand(const std::string& cmd, std::string* out = nullptr);
// The system's Python ("/usr/bin/python3" when it exists, else "python3"): it has the
// Debian modules the project's scripts install, which a python3 found earlier on
// PATH (a version manager's shim, a virtual environment) may lack.
std::string SystemPython();

// Makes a pipe (FIFO) at the path and watches a step that must not wait on it: should
// the step still run after a while, the watch opens the pipe's other end and closes
// it, so that a reader stuck there gets its end, and Waited() then tells the test.
class PipeWatch {
 public:
  explicit PipeWatch(const std::string& path);
  ~PipeWatch();
  // Ends the watch; whether the step had to be freed.
  bool Waited();
  PipeWatch(const PipeWatch&) = delete;
  PipeWatch& operator=(const PipeWatch&) = delete;

 private:
  struct State;
  std::shared_ptr<State> m_state;
};

// Puts, in place of whatever is at the path, a watched pipe (see PipeWatch) or a link to
// /dev/zero, a file that never ends: the two kinds of entry a reader of a file must not
// wait on or read to its end.
std::unique_ptr<PipeWatch> ReplaceWithPipe(const std::string& path);
void ReplaceWithLinkToZero(const std::string& path);

// An environment variable set for a scope, then put back as it was.
class ScopedEnvValue {
 public:
  ScopedEnvValue(const char* name, const std::string& value);
  ~ScopedEnvValue();
  ScopedEnvValue(const ScopedEnvValue&) = delete;
  ScopedEnvValue& operator=(const ScopedEnvValue&) = delete;

 private:
  const char* m_name;
  std::unique_ptr<std::string> m_old;
};

// A desktop of the test's own for a scope: XDG_CONFIG_HOME, XDG_CONFIG_DIRS and
// XDG_DATA_DIRS in a new folder (`root`: "config", "etc", "share"), apart from the
// user's, then put back as they were.
class PrivateDesktop {
 public:
  PrivateDesktop();
  const std::string root;

 private:
  ScopedEnvValue m_config, m_configDirs, m_dataDirs;
};

// Pins the time zone of this process (setenv TZ + tzset); restores it on destruction.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz);
  ~ScopedTimeZone();
 private:
  std::string m_old;
  bool m_had = false;
};

}  // namespace kel::test
