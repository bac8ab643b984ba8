/*
 * Finds the running manager and client programs of a program folder through /proc and groups them
 * into sessions, one for each user and runtime folder. Each session carries the environment of one
 * of its programs, and with it this same executable can be run again as that user, inside that
 * session. The sessions can also be written to a folder, one file each, and read back by a later
 * process, which then needs only the ids and the environment. Reading another user's /proc entries
 * and taking on his ids need the rights of root.
 */
#include "deploy/qelsetup/RunningPrograms.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace Deploy {
namespace {

const char* const kManagerFile = "Quandel";
const char* const kClientFile = "Kelmir";
const char kDeletedMark[] = " (deleted)";

// An empty result stands for a link that cannot be read. readlink adds no NUL, so the text is
// built from the returned length.
std::string ReadLink(const std::string& path) {
  char buffer[4096];
  const ssize_t length = ::readlink(path.c_str(), buffer, sizeof buffer - 1);
  return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

// Reads to the end of the stream instead of asking for a size, since files under /proc report a
// size of 0. An empty file is a success with an empty text.
bool ReadAll(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream out;
  out << in.rdbuf();
  *text = out.str();
  return !in.bad();
}

// The real id of a "Uid:" or "Gid:" line of /proc/<pid>/status.
bool StatusId(const std::string& status, const char* field, unsigned* id) {
  std::istringstream lines(status);
  std::string line;
  const size_t length = std::strlen(field);
  while (std::getline(lines, line)) {
    if (line.compare(0, length, field) != 0) continue;
    std::istringstream values(line.substr(length));
    // The line lists the real, effective, saved and file system ids in that order, so the first
    // number is the real one.
    return static_cast<bool>(values >> *id);
  }
  return false;
}

// The entries of a NUL-separated environment.
std::vector<std::string> Entries(const std::string& environment) {
  std::vector<std::string> entries;
  size_t start = 0;
  while (start < environment.size()) {
    size_t end = environment.find('\0', start);
    if (end == std::string::npos) end = environment.size();
    const std::string entry = environment.substr(start, end - start);
    start = end + 1;
    // Pieces without a "=" are dropped, the empty ones among them.
    if (entry.find('=') != std::string::npos) entries.push_back(entry);
  }
  return entries;
}

// The value of an entry of a NUL-separated environment; "" when it is not there.
std::string EnvironmentValue(const std::string& environment, const std::string& name) {
  // The "=" belongs to the prefix, so that "HOME" does not match "HOMEPAGE=x". The first match
  // wins.
  const std::string prefix = name + "=";
  for (const std::string& entry : Entries(environment))
    if (entry.compare(0, prefix.size(), prefix) == 0) return entry.substr(prefix.size());
  return std::string();
}

// What decides the runtime folder of a program of the user (as the platform's
// RuntimeFolder reads it).
std::string SessionKey(uid_t uid, const std::string& environment) {
  // For user 1000 the key is "1000:root:/srv/k" when KELMIR_ROOT is "/srv/k", whatever
  // XDG_RUNTIME_DIR says, and otherwise for example "1000:runtime:/run/user/1000". Programs with
  // equal keys fall into one session.
  std::string key = std::to_string(uid) + ":";
  const std::string root = EnvironmentValue(environment, "KELMIR_ROOT");
  if (!root.empty()) return key + "root:" + root;
  return key + "runtime:" + EnvironmentValue(environment, "XDG_RUNTIME_DIR");
}

// Gives up the rights of root for those of the user (groups first, then the ids, for
// good); true when the process runs as the user then.
bool BecomeUser(uid_t uid, gid_t gid) {
  // A process that already runs as the user keeps its groups as they are; without root it could
  // not set them.
  if (::getuid() == uid && ::geteuid() == uid) return true;
  if (const passwd* user = ::getpwuid(uid)) {
    if (::initgroups(user->pw_name, gid) != 0) return false;
  } else if (::setgroups(0, nullptr) != 0) {
    // A user id without an account has no group list to load, so root's supplementary groups are
    // cleared instead.
    return false;
  }
  // The user id goes last, because without root's id the group ids could no longer be changed.
  // Setting the saved ids too leaves no way back to root.
  return ::setresgid(gid, gid, gid) == 0 && ::setresuid(uid, uid, uid) == 0 && ::geteuid() == uid;
}

}  // namespace

std::vector<RunningSession> FindRunningSessions(const std::string& programFolder) {
  std::map<std::string, RunningSession> sessions;
  DIR* proc = ::opendir("/proc");
  if (!proc) return {};
  const pid_t self = ::getpid();
  while (dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    // Only entries whose whole name is a number are processes; this process is left out.
    if (pid <= 0 || *end != '\0' || pid == self) continue;
    const std::string base = std::string("/proc/") + entry->d_name;
    std::string file = ReadLink(base + "/exe");
    // A program whose file an upgrade replaced still runs the old one.
    const size_t mark = file.size() >= sizeof kDeletedMark - 1 ? file.size() - (sizeof kDeletedMark - 1) : 0;
    // For "/opt/k/Quandel (deleted)", 24 characters, mark is 14 and the erase leaves
    // "/opt/k/Quandel". A shorter text is compared from 0 and cannot match.
    if (file.compare(mark, std::string::npos, kDeletedMark) == 0) file.erase(mark);
    const bool manager = file == programFolder + "/" + kManagerFile;
    if (!manager && file != programFolder + "/" + kClientFile) continue;
    std::string status;
    std::string environment;
    unsigned uid = 0;
    unsigned gid = 0;
    // A process may end while it is being looked at; its files then cannot be read and it is
    // skipped.
    if (!ReadAll(base + "/status", &status) || !StatusId(status, "Uid:", &uid) || !StatusId(status, "Gid:", &gid) ||
        !ReadAll(base + "/environ", &environment))
      continue;
    RunningSession& session = sessions[SessionKey(uid, environment)];
    session.uid = uid;
    session.gid = gid;
    // The first program found gives the environment, but the first manager found replaces a
    // client's, so that a session with a manager carries the manager's own.
    if (session.environment.empty() || (manager && !session.managerRuns)) session.environment = environment;
    session.programs.push_back(static_cast<pid_t>(pid));
    if (manager) session.managers.push_back(static_cast<pid_t>(pid));
    session.managerRuns = session.managerRuns || manager;
  }
  ::closedir(proc);
  std::vector<RunningSession> found;
  for (auto& [key, session] : sessions) found.push_back(std::move(session));
  return found;
}

bool AnyRunning(const std::vector<pid_t>& processes) {
  for (pid_t pid : processes) {
    // A process that ended but was not yet collected by its parent counts as ended.
    std::string status;
    // No status file means that the process is gone.
    if (!ReadAll("/proc/" + std::to_string(pid) + "/status", &status)) continue;
    if (status.find("\nState:\tZ") == std::string::npos && status.find("\nState:\tX") == std::string::npos)
      return true;
  }
  return false;
}

int RunInSession(const RunningSession& session, const std::string& argument) {
  const std::string self = ReadLink("/proc/self/exe");
  if (self.empty()) return -1;
  std::vector<std::string> entries = Entries(session.environment);
  std::vector<char*> envp;
  // envp points into the strings of entries, which must not change or go away before the execve.
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = self;
  std::string arg = argument;
  char* argv[] = {program.data(), arg.data(), nullptr};
  // Pending output is written out now, so that it comes before the child's.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    // The user's own folder as the working folder: root's may be closed to the user.
    if (!BecomeUser(session.uid, session.gid)) ::_exit(126);
    const std::string home = EnvironmentValue(session.environment, "HOME");
    if (home.empty() || ::chdir(home.c_str()) != 0) (void)::chdir("/");
    ::execve(self.c_str(), argv, envp.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal gives -1, as a failed fork does.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool WriteSessionRecord(const std::string& folder, const std::vector<RunningSession>& sessions) {
  // Its parent (the system's run-time folder) is made when missing, as under a root
  // the package manager was given.
  for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1))
    if (::mkdir(folder.substr(0, slash).c_str(), 0755) != 0 && errno != EEXIST) return false;
  // The folder and its files are open to their owner only, as an environment may hold private
  // values.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  bool written = true;
  int index = 0;
  for (const RunningSession& session : sessions) {
    // A name is user id, group id and a running number, such as "1000.1000.1"; the number keeps
    // two sessions of one user apart.
    const std::string path = folder + "/" + std::to_string(session.uid) + "." + std::to_string(session.gid) + "." +
                             std::to_string(++index);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      // One session that cannot be written makes the result false, but the others are still
      // recorded.
      written = false;
      continue;
    }
    const std::string& bytes = session.environment;
    size_t done = 0;
    while (done < bytes.size()) {
      // write may take only part of the bytes, so the loop goes on from done.
      const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) break;
      done += static_cast<size_t>(wrote);
    }
    if (::close(fd) != 0 || done != bytes.size()) written = false;
  }
  return written;
}

std::vector<RunningSession> ReadSessionRecord(const std::string& folder) {
  std::vector<RunningSession> sessions;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return sessions;
  while (dirent* entry = ::readdir(dir)) {
    unsigned uid = 0;
    unsigned gid = 0;
    unsigned index = 0;
    char rest = 0;
    // The extra %c catches trailing text: "1000.1000.1" converts 3 fields and is taken,
    // "1000.1000.1x" converts 4 and is skipped, as are "." and "..".
    if (std::sscanf(entry->d_name, "%u.%u.%u%c", &uid, &gid, &index, &rest) != 3) continue;
    RunningSession session;
    session.uid = uid;
    session.gid = gid;
    // The record holds no flag for the manager and no process ids: a session read back has
    // managerRuns set, whatever it was when written, and empty process lists.
    session.managerRuns = true;
    if (ReadAll(folder + "/" + entry->d_name, &session.environment)) sessions.push_back(std::move(session));
  }
  ::closedir(dir);
  return sessions;
}

void RemoveSessionRecord(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    // Every name is unlinked, not only those of the record's form, because rmdir removes only an
    // empty folder.
    if (name != "." && name != "..") ::unlink((folder + "/" + name).c_str());
  }
  ::closedir(dir);
  ::rmdir(folder.c_str());
}

}  // namespace Deploy
