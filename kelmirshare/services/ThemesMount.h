// Where and whether the themes are mounted as a file system (the program VyxShell
// serves the mount: VyxShell --mount FOLDER), and the manager's mount, which lives
// from its start to its end and is made again whenever it is lost.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace KelmirShare {

// "Kelmir Themes" in the user's data folder ("My Kelmir").
std::string ThemesMountFolder();

// Whether mounts can be made here: /dev/fuse opens for reading and writing and
// fusermount3 is on the path. The reason when not.
bool CanMountThemes(std::string* reason);

// The mount program started on the folder and kept running: the thread that started
// it looks at it on a timer (its messages must be dispatched), and when it ended (it
// was killed, or the mount was unmounted from outside) it is started again, at once
// after a mount that served, after a growing pause (up to a minute) after one that
// could not be made. What the program writes on its standard error goes to the log,
// with why it ended; why the themes cannot be mounted is told once. The program ends
// (and unmounts) when Stop asks it to or when the process that started it ends.
class CThemesMount {
 public:
  struct Hooks {
    std::function<void(const std::string& line)> log;     // a line for the log
    std::function<void(const std::string& reason)> tell;  // the first failure, for the user
  };
  static constexpr auto kWatchPeriod = std::chrono::milliseconds(250);
  static constexpr auto kServedFor = std::chrono::seconds(10);  // a mount that served
  static constexpr auto kLongestPause = std::chrono::seconds(60);

  CThemesMount() = default;
  explicit CThemesMount(Hooks hooks) : m_hooks(std::move(hooks)) {}
  ~CThemesMount() { Stop(); }
  CThemesMount(const CThemesMount&) = delete;
  CThemesMount& operator=(const CThemesMount&) = delete;

  // Starts program --mount folder and keeps it running; false with the reason when it
  // cannot (no FUSE here, no program).
  bool Start(const std::string& program, const std::string& folder, std::string* reason);
  // Asks the program to unmount and end, waits for it, and stops keeping it.
  void Stop();
  bool IsRunning() const { return m_pid > 0; }
  pid_t Pid() const { return m_pid; }
  // One look at the program (the timer's work): its lines are logged; when it ended it
  // is started again when its pause is over.
  void Check();

 private:
  bool Launch(std::string* reason);
  void TakeOutput(bool all);
  void Ended(int status);

  Hooks m_hooks;
  std::string m_program, m_folder;
  pid_t m_pid = 0;
  int m_output = -1;  // the read end of the program's standard error
  std::string m_partial, m_lastLine, m_lastTrouble;
  std::chrono::steady_clock::time_point m_startedAt, m_nextStart;
  std::chrono::seconds m_pause{0};
  int m_quickLosses = 0;
  bool m_keeping = false, m_told = false;
  uintptr_t m_timer = 0;
};

}  // namespace KelmirShare
