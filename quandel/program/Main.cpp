// The background manager program "Quandel": the window layer on Qt, then the
// manager's entry. Without a display it says so and ends with 1.
#include <cstdio>

#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/interchange/Skype.h"
#include "platform/qtui/QtUi.h"
#include "quandel/ManagerProgram.h"
#include "quandel/MembersPane.h"

int main(int argc, char** argv) {
  // The errors the manager logs are its own.
  SetCaughtErrorProgram("Quandel");
  const CString commandLine = JoinCommandLine(argc, argv);
  CString queryFile;
  // Handing a query file to the running manager needs no window of this process.
  const bool handOver = FindQelQmlSwitch(commandLine, &queryFile);
  if (!handOver) {
    if (!HasDisplay()) {
      std::fputs("Kelmir Manager needs a display: set DISPLAY or WAYLAND_DISPLAY (or QT_QPA_PLATFORM).\n", stderr);
      return 1;
    }
    kel::qtui::InitApplication(argc, argv);
    // The members pane calls through the desktop's calling program, when there is one.
    CMembersPane::Hooks hooks;
    hooks.skypeInstalled = [] { return Skype::CSkype::IsSkypeInstalled(); };
    hooks.skypeCall = [](const CString& name) { Skype::CSkype::ExecCall(name); };
    CMembersPane::SetHooks(hooks);
  }
  const int code = ManagerWinMain(commandLine, StartShowCommand());
  if (kel::qtui::HasApplication()) kel::qtui::ShutdownApplication();
  return code;
}
