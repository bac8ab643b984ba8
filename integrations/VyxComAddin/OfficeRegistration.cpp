#include "integrations/VyxComAddin/OfficeRegistration.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace OfficeAddin {

namespace {

constexpr int kNotInstalled = 127;

// Runs unopkg with the arguments (found on PATH), for all users (--shared) or for the
// user; its exit code, kNotInstalled when it cannot be started.
int Unopkg(std::vector<std::string> args, bool forAllUsers) {
  args.insert(args.begin(), "unopkg");
  if (forAllUsers) args.insert(args.begin() + 2, "--shared");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "unopkg", nullptr, nullptr, argv.data(), environ) != 0) return kNotInstalled;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

bool RegisterOfficeExtension(const std::string& programFolder, std::string* error) {
  return RegisterOfficeExtension(programFolder, ::geteuid() == 0, error);
}

bool RegisterOfficeExtension(const std::string& programFolder, bool forAllUsers, std::string* error) {
  if (!forAllUsers && Unopkg({"list", kOfficeExtensionId}, true) == 0) {
    // LibreOffice has it for all users already: a copy of the user's would show each
    // entry twice, so it is left out and an earlier one goes.
    Unopkg({"remove", kOfficeExtensionId}, false);
    return true;
  }
  const int code = Unopkg({"add", "--force", programFolder + "/kelmir.oxt"}, forAllUsers);
  if (code == 0 || code == kNotInstalled) return true;
  if (error) *error = "unopkg add failed with exit code " + std::to_string(code);
  return false;
}

bool UnregisterOfficeExtension(std::string* error) {
  const int code = Unopkg({"remove", kOfficeExtensionId}, ::geteuid() == 0);
  if (code == 0 || code == kNotInstalled) return true;
  if (error) *error = "unopkg remove failed with exit code " + std::to_string(code);
  return false;
}

}  // namespace OfficeAddin
