// "KelmirSetup": the setup library's steps for the package's maintainer scripts, which
// run as root while the users' programs run in their own sessions.
//   KelmirSetup close [RECORD]  closes every user's running programs of this program
//                               folder with the library's CloseQuandel, run in each
//                               session; with RECORD, notes there the sessions whose
//                               manager it closed
//   KelmirSetup start RECORD    starts the manager again, hidden in the tray, in every
//                               session noted in RECORD, and removes RECORD
// Both end with 0 (a maintainer script does not fail for a program that stays or does
// not come back); each session that could not be served gets a line on standard
// error. Bad arguments end with 2. The steps run in a session, as its user:
//   KelmirSetup close-session   CloseQuandel of the setup library beside this program
//   KelmirSetup start-session   starts the manager and waits until it runs (0) or not (1)
#include <fcntl.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "deploy/common/ProgramWindows.h"
#include "deploy/qelsetup/RunningPrograms.h"
#include "platform/kernel/Kernel.h"
#include "platform/paths/Folders.h"
#include "platform/text/CString.h"
#include "platform/win/Module.h"
#include "platform/win/RemoteWindows.h"

namespace {

const char kUsage[] = "Usage: KelmirSetup close [RECORD] | start RECORD\n";
enum : int { kExitDone = 0, kExitNotDone = 1, kExitUsage = 2 };
// How long the programs of a session may take to end once they were asked to close
// (the library itself waits for the manager), and how long a manager to start.
constexpr DWORD kProgramsEndWaitMs = 20000;
constexpr DWORD kManagerStartWaitMs = 30000;
constexpr DWORD kLookMs = 100;
// The show command of a manager started in the tray (SW_HIDE).
const char kHiddenStart[] = "KELMIR_SHOWCMD=0";

std::string UserName(uid_t uid) {
  const passwd* user = ::getpwuid(uid);
  return user ? std::string(user->pw_name) : std::to_string(uid);
}

bool WaitForEnd(const std::vector<pid_t>& programs, DWORD waitMs) {
  const ULONGLONG until = ::GetTickCount64() + waitMs;
  while (Deploy::AnyRunning(programs)) {
    if (::GetTickCount64() >= until) return false;
    ::Sleep(kLookMs);
  }
  return true;
}

int CloseAll(const char* record) {
  std::vector<Deploy::RunningSession> closed;
  for (const Deploy::RunningSession& session : Deploy::FindRunningSessions(kel::ProgramFolder())) {
    const int code = Deploy::RunInSession(session, "close-session");
    if (code != kExitDone || !WaitForEnd(session.programs, kProgramsEndWaitMs))
      std::fprintf(stderr, "kelmir: the Kelmir programs of %s did not all end\n", UserName(session.uid).c_str());
    // A manager that ended starts again after an upgrade, whatever a client did.
    if (session.managerRuns && !Deploy::AnyRunning(session.managers)) closed.push_back(session);
  }
  if (record && !closed.empty() && !Deploy::WriteSessionRecord(record, closed))
    std::fprintf(stderr, "kelmir: %s could not be written; Kelmir Manager is not started again\n", record);
  return kExitDone;
}

int StartAll(const char* record) {
  for (const Deploy::RunningSession& session : Deploy::ReadSessionRecord(record)) {
    if (Deploy::RunInSession(session, "start-session") != kExitDone)
      std::fprintf(stderr, "kelmir: Kelmir Manager did not start again for %s\n", UserName(session.uid).c_str());
  }
  Deploy::RemoveSessionRecord(record);
  return kExitDone;
}

// In the session: the installer's close step, through the library by name.
int CloseSession() {
  const CString path = CString::FromUtf8(kel::ProgramFolder() + "/QelSetup.dll");
  HMODULE library = ::LoadLibraryW(path.GetString());
  if (!library) return kExitNotDone;
  auto close = reinterpret_cast<uint32_t (*)(uint32_t)>(::GetProcAddress(library, "CloseQuandel"));
  if (close) close(0);
  ::FreeLibrary(library);
  return close ? kExitDone : kExitNotDone;
}

// In the session: the manager starts in a session of its own, apart from the package
// manager's terminal, and runs on after this step.
int StartSession() {
  if (Deploy::IsManagerRunning()) return kExitDone;
  const std::string program = kel::ProgramFolder() + "/Quandel";
  ::putenv(const_cast<char*>(kHiddenStart));
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return kExitNotDone;
  if (child == 0) {
    ::setsid();
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
      if (null > 2) ::close(null);
    }
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const ULONGLONG until = ::GetTickCount64() + kManagerStartWaitMs;
  bool ended = false;
  for (;;) {
    if (Deploy::IsManagerRunning()) return kExitDone;
    // A start that ended has nothing more to show.
    if (ended || ::GetTickCount64() >= until) return kExitNotDone;
    int status = 0;
    ended = ::waitpid(child, &status, WNOHANG) == child;
    if (!ended) ::Sleep(kLookMs);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string step = argc > 1 ? argv[1] : "";
  if (step == "close" && argc <= 3) return CloseAll(argc == 3 ? argv[2] : nullptr);
  if (step == "start" && argc == 3) return StartAll(argv[2]);
  if (step == "close-session" && argc == 2) return CloseSession();
  if (step == "start-session" && argc == 2) return StartSession();
  std::fputs(kUsage, stderr);
  return kExitUsage;
}
