// Starting programs for the shell: opening a file or URL with the user's program for
// it (the freedesktop opener, xdg-open) and starting a program, optionally waiting for
// its end. One process-wide launcher does both for everything that opens or starts
// (ShellExecuteW, the dialogs' links, the system's own programs); tests put a
// recording one in its place.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/win/WinTypes.h"

namespace kel::shell {

// How StartProcess starts a program.
struct StartOptions {
  std::string folder;    // its working folder; "" for the current one
  int showCommand = -1;  // SW_ value for its first window (KELMIR_SHOWCMD, see GetStartupInfoW); -1: none
};

// A program StartProcess started: a waitable process handle (signalled at its end;
// GetExitCodeProcess; the caller closes it) and its process id.
struct StartedProcess {
  HANDLE process = nullptr;
  DWORD pid = 0;
};

class Launcher {
 public:
  virtual ~Launcher() = default;
  // Whether files and URLs can be opened at all: the opener is on the PATH.
  virtual bool CanOpen();
  // Hands a file path or URL (UTF-8) to the opener and returns without waiting; true
  // when the opener was started. A target that starts with '-' is refused, so that it
  // never passes for an option of the opener. False, with errno set, otherwise
  // (ENOENT: no opener). The opener's end is watched: when it fails (no program for
  // the file, a file that is gone) the open-failure handler hears of it.
  virtual bool Open(const std::string& target);
  // Starts the program at this path (no PATH search) with the arguments, in folder
  // ("" for the current one). Without wait it returns once the program runs (its end
  // is collected in the background); with wait it returns when the program has ended,
  // with its exit code (-1 when it was ended by a signal). False, with errno set, when
  // the program could not be started.
  virtual bool Start(const std::string& program, const std::vector<std::string>& args, bool wait,
                     int* exitCode = nullptr, const std::string& folder = std::string());
  // Starts the program at this path (no PATH search, no shell: args arrive as they
  // are) and hands back its process. A show command is put into the program's
  // environment; one this process was given is never passed on. False, with errno
  // set and *started left empty, when the program could not be started.
  virtual bool StartProcess(const std::string& program, const std::vector<std::string>& args,
                            const StartOptions& options, StartedProcess* started);
  // Runs the program at this path (no PATH search, no shell) with the arguments, its
  // standard input empty, and collects its whole standard output until it has ended.
  // False, with errno set, when the program could not be started; its exit code (-1:
  // ended by a signal) otherwise.
  virtual bool Capture(const std::string& program, const std::vector<std::string>& args, std::string* output,
                       int* exitCode = nullptr);
  // The program a command names: a name with a '/' is that path; any other is looked
  // for on the PATH (an executable file). "" when the PATH has none.
  virtual std::string FindProgram(const std::string& name);
};

// Calls onEnd with the exit code (-1: ended by a signal, or not waitable) once the
// process has ended, on a thread of its own, and closes the handle. A null handle
// calls nothing.
void WatchProcessEnd(HANDLE process, std::function<void(int exitCode)> onEnd);

// Told, on the watching thread, when an opener that Open started ended with a
// failure: the target and the opener's exit code. The opener's own complaint goes to
// standard error only, where a user of the desktop never looks; the system installs
// a handler that shows it. Null: nothing is told. A plain function: the library that
// installs it may be unloaded before this one.
using OpenFailureHandler = void (*)(const std::string& target, int exitCode);
void SetOpenFailureHandler(OpenFailureHandler handler);

// Makes launcher the process-wide one (null: the default) and returns the previous
// one. The caller keeps it alive while it is in force.
Launcher* SetLauncher(Launcher* launcher);
Launcher& GetLauncher();

}  // namespace kel::shell
