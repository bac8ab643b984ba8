// The client program "Kelmir": the window layer on Qt, then the client's entry. The
// arguments (a theme's title or id, or a theme file) form its command line. Without
// a display it says so and ends with 1.
#include <cstdio>

#include "client/ClientProgram.h"
#include "kelmirshare/services/ProgramStart.h"
#include "platform/qtui/QtUi.h"

int main(int argc, char** argv) {
  CString commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += u" ";
    commandLine += CString::FromUtf8(argv[i]);
  }
  if (!HasDisplay()) {
    std::fputs("Kelmir needs a display: set DISPLAY or WAYLAND_DISPLAY (or QT_QPA_PLATFORM).\n", stderr);
    return 1;
  }
  kel::qtui::InitApplication(argc, argv);
  const int code = Kelmir::KelmirWinMain(commandLine, StartShowCommand());
  if (kel::qtui::HasApplication()) kel::qtui::ShutdownApplication();
  return code;
}
