// "kelmir-local-user [ADDRESS]": sets up the user who runs it for local themes, so
// that the manager starts without the first-start wizard, which needs a theme server.
// Exit code 0 when the user is set up (now or before), 1 when the settings could not
// be written, 2 for a wrong command line or address.
#include <cstdio>
#include <cstring>
#include <string>

#include "deploy/localuser/LocalUser.h"

namespace {

const char kUsage[] =
    "Usage: kelmir-local-user [ADDRESS]\n"
    "Sets up this user for local themes, without a theme server: Kelmir Manager then\n"
    "starts without the first-start wizard. ADDRESS (an e-mail address) names the user\n"
    "in the themes; without it the login name at local.invalid.\n";

enum : int { kExitDone = 0, kExitNotWritten = 1, kExitUsage = 2 };

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
    const bool help = argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
    std::fputs(kUsage, help ? stdout : stderr);
    return help ? kExitDone : kExitUsage;
  }
  const CString address = argc == 2 ? CString::FromUtf8(argv[1]) : DefaultLocalAddress();
  CString userId;
  switch (SetUpLocalUser(address, &userId)) {
    case LocalUserResult::setUp:
      std::printf("Kelmir is set up for local themes as %s. Start Kelmir Manager from the desktop menu.\n",
                  userId.ToUtf8().c_str());
      return kExitDone;
    case LocalUserResult::alreadySetUp:
      std::printf("Kelmir was set up for this user before (as %s); nothing changed.\n", userId.ToUtf8().c_str());
      return kExitDone;
    case LocalUserResult::badAddress:
      std::fprintf(stderr, "kelmir-local-user: \"%s\" is no e-mail address; nothing changed.\n",
                   address.ToUtf8().c_str());
      return kExitUsage;
    case LocalUserResult::notWritten:
      break;
  }
  std::fputs("kelmir-local-user: the settings could not be written.\n", stderr);
  return kExitNotWritten;
}
