// Where and whether the themes are mounted as a file system (the program VyxShell
// serves the mount: VyxShell --mount FOLDER), and the manager's mount, which lives
// from its start to its end.
#pragma once

#include <sys/types.h>

#include <string>

namespace KelmirShare {

// "Kelmir Themes" in the user's data folder ("My Kelmir").
std::string ThemesMountFolder();

// Whether mounts can be made here: /dev/fuse opens for reading and writing and
// fusermount3 is on the path. The reason when not.
bool CanMountThemes(std::string* reason);

// The mount program started on the folder; it ends (and unmounts) when Stop asks it
// to or when the process that started it ends.
class CThemesMount {
 public:
  CThemesMount() = default;
  ~CThemesMount() { Stop(); }
  CThemesMount(const CThemesMount&) = delete;
  CThemesMount& operator=(const CThemesMount&) = delete;

  // Starts program --mount folder; false with the reason when it cannot (no FUSE
  // here, no program).
  bool Start(const std::string& program, const std::string& folder, std::string* reason);
  // Asks the program to unmount and end, and waits for it.
  void Stop();
  bool IsRunning() const { return m_pid > 0; }

 private:
  pid_t m_pid = 0;
};

}  // namespace KelmirShare
