// The program VyxShell, started by the file managers' entries with the selected paths
// as arguments of their own (see Arguments.h). Storing and showing need a display;
// registering does not.
#include <unistd.h>

#include <climits>
#include <cstdio>

#include "integrations/vyxshell/ShellProgram.h"
#include "kelmirshare/services/ProgramStart.h"
#include "platform/qtui/QtUi.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  char cwd[PATH_MAX] = {};
  const VyxShell::Arguments arguments = VyxShell::ParseArguments(args, getcwd(cwd, sizeof cwd) ? cwd : "");
  // The mount shows no window: its questions and errors go to standard error.
  const bool windows = arguments.mode != VyxShell::Mode::Register && arguments.mode != VyxShell::Mode::Unregister &&
                       arguments.mode != VyxShell::Mode::Mount;
  if (arguments.mode == VyxShell::Mode::None && args.empty()) {
    std::fputs("usage: VyxShell --store PATH... | --show PATH | --properties PATH | --view THEME [FOLDER [ARTICLE]] | --mount [FOLDER] | --register | --unregister\n", stderr);
    return 2;
  }
  if (windows && !HasDisplay()) {
    if (!arguments.error.empty()) std::fprintf(stderr, "VyxShell: %s\n", arguments.error.c_str());
    std::fputs("VyxShell needs a display: set DISPLAY or WAYLAND_DISPLAY (or QT_QPA_PLATFORM).\n", stderr);
    return 1;
  }
  if (windows) kel::qtui::InitApplication(argc, argv);
  VyxShell::StartModule();
  const int code = VyxShell::RunCommand(arguments, nullptr);
  VyxShell::EndModule();
  if (kel::qtui::HasApplication()) kel::qtui::ShutdownApplication();
  return code;
}
