// The update program as the tests run it in a process of its own: the program's entry
// (built with the tests' signing key), trusting the test's certificate authority
// (KELMIR_TEST_CA_FILE), fetching the maker's packages from the test's site
// (KELMIR_TEST_UPDATE_SITE), headless, and with a user who answers an error with
// Cancel (or OK) so that the program ends.
#include <cstdlib>
#include <string>

#include "deploy/common/Settings.h"
#include "deploy/kelmirupdate/UpdateDlg.h"
#include "deploy/kelmirupdate/UpdateJob.h"
#include "deploy/kelmirupdate/UpdateProgram.h"
#include "platform/wininet/WinInet.h"

int main(int argc, char** argv) {
  if (const char* ca = std::getenv("KELMIR_TEST_CA_FILE")) kel::SetInternetTestCaFile(ca);
  if (const char* site = std::getenv("KELMIR_TEST_UPDATE_SITE")) Deploy::SetDefaultUpdateSite(CString::FromUtf8(site));
  CUpdateDlg::SetStatusObserver([](HWND dialog, WPARAM flags) {
    if (flags & US_ERROR) ::PostMessageW(dialog, WM_COMMAND, (flags & US_OK) ? IDOK : IDCANCEL, 0);
  });
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return RunUpdateProgram(CString::FromUtf8(line));
}
