// Starting programs for the shell: opening a file or URL with the user's program for
// it (the freedesktop opener, xdg-open) and starting a program, optionally waiting for
// its end. One process-wide launcher does both for everything that opens or starts
// (ShellExecuteW, the dialogs' links, the system's own programs); tests put a
// recording one in its place.
#pragma once

#include <string>
#include <vector>

namespace kel::shell {

class Launcher {
 public:
  virtual ~Launcher() = default;
  // Whether files and URLs can be opened at all: the opener is on the PATH.
  virtual bool CanOpen();
  // Hands a file path or URL (UTF-8) to the opener and returns without waiting; true
  // when the opener was started. A target that starts with '-' is refused, so that it
  // never passes for an option of the opener. False, with errno set, otherwise
  // (ENOENT: no opener).
  virtual bool Open(const std::string& target);
  // Starts the program at this path (no PATH search) with the arguments, in folder
  // ("" for the current one). Without wait it returns once the program runs (its end
  // is collected in the background); with wait it returns when the program has ended,
  // with its exit code (-1 when it was ended by a signal). False, with errno set, when
  // the program could not be started.
  virtual bool Start(const std::string& program, const std::vector<std::string>& args, bool wait,
                     int* exitCode = nullptr, const std::string& folder = std::string());
  // The program a command names: a name with a '/' is that path; any other is looked
  // for on the PATH (an executable file). "" when the PATH has none.
  virtual std::string FindProgram(const std::string& name);
};

// Makes launcher the process-wide one (null: the default) and returns the previous
// one. The caller keeps it alive while it is in force.
Launcher* SetLauncher(Launcher* launcher);
Launcher& GetLauncher();

}  // namespace kel::shell
