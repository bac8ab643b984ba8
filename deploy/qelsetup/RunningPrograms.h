// The programs of a program folder that run now, for every user, as the package's
// maintainer scripts (which run as root) see them: the manager ("Quandel") and the
// clients ("Kelmir"), grouped by session. A session is one user's set of programs that
// see each other's windows: the same user and the same runtime folder, which their
// environment gives (KELMIR_ROOT, else XDG_RUNTIME_DIR, else one per user). A step of
// the setup library is run in a session by this program again, as the session's user
// and with the environment of one of its programs.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace Deploy {

struct RunningSession {
  uid_t uid = 0;
  gid_t gid = 0;
  // The environment of one of its programs (the manager's when it runs), its entries
  // ending in NUL each.
  std::string environment;
  std::vector<pid_t> programs;  // managers and clients
  std::vector<pid_t> managers;
  bool managerRuns = false;
};

// The sessions in which programs of the folder run. Programs whose environment cannot
// be read (another user's, without root) are left out.
std::vector<RunningSession> FindRunningSessions(const std::string& programFolder);
// Whether one of the processes still runs.
bool AnyRunning(const std::vector<pid_t>& processes);
// Runs this program's own file with the argument as the session's user, in its
// environment, and waits for its end; its exit code, or -1 when it could not be run.
int RunInSession(const RunningSession& session, const std::string& argument);

// A record of sessions (a folder, one file per session), written by the step that
// closes the programs before an upgrade and read by the one that starts the managers
// again after it.
bool WriteSessionRecord(const std::string& folder, const std::vector<RunningSession>& sessions);
std::vector<RunningSession> ReadSessionRecord(const std::string& folder);
void RemoveSessionRecord(const std::string& folder);

}  // namespace Deploy
