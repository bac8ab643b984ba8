// The browser's native-messaging host "VyxBandObj": the browser starts it for the
// sidebar and speaks JSON frames on its standard input and output. Nothing else may
// reach the browser's pipe, so the pipe is kept aside and the standard output goes to
// the standard error (which the browser logs).
#include <fcntl.h>
#include <unistd.h>

#include "integrations/VyxBandObj/BandHost.h"

int main() {
  const int pipe = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (pipe < 0) return 1;
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
  BandHost::CBandHost host;
  host.Serve(STDIN_FILENO, pipe);
  return 0;
}
