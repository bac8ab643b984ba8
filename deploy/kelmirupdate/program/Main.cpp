// The update program "KelmirUpdate": the window layer on Qt, then the program's entry.
// Without a display it says so and ends with 1.
#include <cstdio>
#include <string>

#include "deploy/kelmirupdate/UpdateProgram.h"
#include "kelmirshare/services/ProgramStart.h"
#include "platform/qtui/QtUi.h"

int main(int argc, char** argv) {
  if (!HasDisplay()) {
    std::fputs("Kelmir Update needs a display: set DISPLAY or WAYLAND_DISPLAY (or QT_QPA_PLATFORM).\n", stderr);
    return 1;
  }
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  kel::qtui::InitApplication(argc, argv);
  const int code = RunUpdateProgram(CString::FromUtf8(line));
  kel::qtui::ShutdownApplication();
  return code;
}
