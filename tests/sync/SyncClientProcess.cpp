/*
 * Starts a child process through posix_spawn, gathers its standard output from a pipe until that
 * ends, and only then collects its exit status. SyncClientUntilQuiet repeats such a run and judges
 * each round by the exit status and the first words printed.
 */
#include "tests/sync/SyncClientProcess.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/paths/Folders.h"

extern char** environ;

namespace kel::test {

SyncClientResult RunSyncClient(const std::string& root, std::vector<std::string> args) {
  SyncClientResult result;
  args.insert(args.begin(), kel::ProgramFolder() + "/SyncClient");
  int fds[2];
  if (pipe(fds) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env;
  // The inherited values are left out so that the child finds just one KELMIR_ROOT and one HOME,
  // those added below.
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("KELMIR_ROOT=", 0) != 0 && std::string(*e).rfind("HOME=", 0) != 0) env.push_back(*e);
  env.push_back("KELMIR_ROOT=" + root);
  env.push_back("HOME=" + root + "/home");
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must go before the loop, else read never reports the end of the output.
  close(fds[1]);
  char buffer[4096];
  ssize_t n;
  while (rc == 0 && (n = read(fds[0], buffer, sizeof buffer)) > 0) result.out.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  // A failed start leaves -1, and a child ended by a signal leaves the raw wait status, which is
  // not 0 either.
  if (rc == 0 && waitpid(pid, &result.status, 0) == pid && WIFEXITED(result.status))
    result.status = WEXITSTATUS(result.status);
  return result;
}

bool SyncClientUntilQuiet(const std::string& root) {
  for (int i = 0; i < 6; ++i) {
    const SyncClientResult r = RunSyncClient(root, {"sync"});
    if (r.status != 0) return false;
    if (r.out.rfind("sent 0 received 0", 0) == 0) return true;
  }
  return false;
}

}  // namespace kel::test
