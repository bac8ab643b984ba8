// The Office add-in's helper program "VyxComAddin": the office program's extension
// starts it for each question and each click of the Kelmir button and speaks JSON
// lines with it on its standard input and output (integrations/VyxComAddin/OfficeSession.h).
// The dialogs need a display; without one a click is refused at once with a message.
#include <cstdio>

#include "integrations/VyxComAddin/HostStoreUi.h"
#include "integrations/VyxComAddin/ManLightStoreData.h"
#include "integrations/VyxComAddin/OfficeSession.h"
#include <unistd.h>

#include "kelmirshare/services/ProgramStart.h"
#include "platform/qtui/QtUi.h"

int main(int argc, char** argv) {
  // Only the pipe's answers go to the standard output.
  FILE* pipe = ::fdopen(::dup(STDOUT_FILENO), "w");
  if (!pipe) return 1;
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
  const bool display = HasDisplay();
  if (display) kel::qtui::InitApplication(argc, argv);
  OfficeAddin::CManLightStoreData data;
  OfficeAddin::CHostStoreUi ui;
  OfficeAddin::RunOfficeSession(stdin, pipe, data, ui, display);
  if (kel::qtui::HasApplication()) kel::qtui::ShutdownApplication();
  return 0;
}
