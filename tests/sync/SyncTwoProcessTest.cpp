// Two clients in two processes (each its own KELMIR_ROOT, registry and database, as
// SyncEx opens the default database) with one theme server: publish, invite, join,
// edit and sync until quiet; both end with what the server holds.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/paths/Folders.h"
#include "tests/peers/themeserver/ThemeServer.h"
#include "tests/support/TestSupport.h"

extern char** environ;

namespace kel::test {
namespace {

struct Result {
  int status = -1;
  std::string out;
};

// Runs the client program with its own root; its output and exit status.
Result RunClient(const std::string& root, std::vector<std::string> args) {
  Result result;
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
  close(fds[1]);
  char buffer[4096];
  ssize_t n;
  while (rc == 0 && (n = read(fds[0], buffer, sizeof buffer)) > 0) result.out.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  if (rc == 0 && waitpid(pid, &result.status, 0) == pid && WIFEXITED(result.status))
    result.status = WEXITSTATUS(result.status);
  return result;
}

// Syncs until a sync sends and receives nothing (at most six); false on a failed one.
bool SyncUntilQuiet(const std::string& root) {
  for (int i = 0; i < 6; ++i) {
    const Result r = RunClient(root, {"sync"});
    if (r.status != 0) return false;
    if (r.out.rfind("sent 0 received 0", 0) == 0) return true;
  }
  return false;
}

TEST(SyncTwoProcesses, PublishInviteJoinAndEditsConvergeOnWhatTheServerHolds) {
  ThemeServer peer;
  peer.AddAccount("jane@example.com", "secret", "Jane");
  peer.AddAccount("max@example.com", "other", "Max");
  const std::string a = NewTempDir("client-a"), b = NewTempDir("client-b");
  ASSERT_EQ(RunClient(a, {"setup", peer.HostPort(), "shared", "jane@example.com", "secret"}).status, 0);
  ASSERT_EQ(RunClient(b, {"setup", peer.HostPort(), "shared", "max@example.com", "other"}).status, 0);
  ASSERT_EQ(RunClient(a, {"publish"}).status, 0);
  ASSERT_EQ(RunClient(a, {"invite", "max@example.com"}).status, 0);
  EXPECT_EQ(peer.GroupInvited("shared"), (std::vector<std::string>{"max@example.com"}));
  for (const char* title : {"One", "Two", "Three"}) ASSERT_EQ(RunClient(a, {"add", title, "text"}).status, 0);
  ASSERT_TRUE(SyncUntilQuiet(a));
  const Result joined = RunClient(b, {"join"});
  ASSERT_EQ(joined.status, 0) << joined.out;
  ASSERT_TRUE(SyncUntilQuiet(b));
  const std::string dumpA = RunClient(a, {"dump"}).out;
  EXPECT_EQ(RunClient(b, {"dump"}).out, dumpA);
  EXPECT_EQ(std::count(dumpA.begin(), dumpA.end(), '\n'), 3);
  // Edits on both sides, then two rounds.
  ASSERT_EQ(RunClient(a, {"rename", "One", "One by A"}).status, 0);
  ASSERT_EQ(RunClient(b, {"rename", "Two", "Two by B"}).status, 0);
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(SyncUntilQuiet(a));
    ASSERT_TRUE(SyncUntilQuiet(b));
  }
  const std::string finalA = RunClient(a, {"dump"}).out;
  EXPECT_EQ(RunClient(b, {"dump"}).out, finalA);
  EXPECT_NE(finalA.find("One by A"), std::string::npos);
  EXPECT_NE(finalA.find("Two by B"), std::string::npos);
  size_t serverArticles = 0;
  for (const ThemeServerEntity& e : peer.Entities("shared")) {
    if (e.type != 1 || e.deleted) continue;
    ++serverArticles;
    EXPECT_NE(finalA.find("\t" + e.Column("ArtTitle") + "\t"), std::string::npos) << e.Column("ArtTitle");
  }
  EXPECT_EQ(serverArticles, 3u);
}

// Categories, a travelling property and a 600 KB document reach the second process
// alike; concurrent category and property edits on both sides converge after two
// rounds.
TEST(SyncTwoProcesses, CategoriesPropertiesAndALargeDocumentConverge) {
  ThemeServer peer;
  peer.AddAccount("jane@example.com", "secret", "Jane");
  peer.AddAccount("max@example.com", "other", "Max");
  const std::string a = NewTempDir("client-a"), b = NewTempDir("client-b");
  ASSERT_EQ(RunClient(a, {"setup", peer.HostPort(), "labels", "jane@example.com", "secret"}).status, 0);
  ASSERT_EQ(RunClient(b, {"setup", peer.HostPort(), "labels", "max@example.com", "other"}).status, 0);
  ASSERT_EQ(RunClient(a, {"publish"}).status, 0);
  ASSERT_EQ(RunClient(a, {"invite", "max@example.com"}).status, 0);
  ASSERT_EQ(RunClient(a, {"add", "One", "text"}).status, 0);
  ASSERT_EQ(RunClient(a, {"category", "One", "Red"}).status, 0);
  ASSERT_EQ(RunClient(a, {"status", "One", "2"}).status, 0);
  ASSERT_EQ(RunClient(a, {"attach", "big.bin", std::to_string(600 * 1024), "7"}).status, 0);
  ASSERT_TRUE(SyncUntilQuiet(a));
  const Result joined = RunClient(b, {"join"});
  ASSERT_EQ(joined.status, 0) << joined.out;
  ASSERT_EQ(RunClient(b, {"fetchall"}).status, 0);
  ASSERT_TRUE(SyncUntilQuiet(b));
  const std::string dumpA = RunClient(a, {"dump"}).out;
  EXPECT_EQ(RunClient(b, {"dump"}).out, dumpA);
  EXPECT_EQ(std::count(dumpA.begin(), dumpA.end(), '\n'), 2);
  const size_t big = dumpA.find("\tbig.bin\t");
  ASSERT_NE(big, std::string::npos) << dumpA;
  const std::string bigLine = dumpA.substr(big, dumpA.find('\n', big) - big);
  EXPECT_EQ(bigLine.size() - bigLine.rfind('\t') - 1, 32u) << "the file's MD5 at both: " << bigLine;
  const size_t one = dumpA.find("\tOne\t");
  ASSERT_NE(one, std::string::npos);
  const std::string oneLine = dumpA.substr(one, dumpA.find('\n', one) - one);
  EXPECT_NE(oneLine.find("},"), std::string::npos) << "a category: " << oneLine;
  // Both sides edit different articles (a row travels whole: the later writer of one
  // article wins): B adds a category of its own and changes the status, A renames the
  // document.
  ASSERT_EQ(RunClient(b, {"category", "One", "Blue"}).status, 0);
  ASSERT_EQ(RunClient(b, {"status", "One", "3"}).status, 0);
  ASSERT_EQ(RunClient(a, {"rename", "big.bin", "Big by A"}).status, 0);
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(SyncUntilQuiet(a));
    ASSERT_TRUE(SyncUntilQuiet(b));
  }
  const std::string finalA = RunClient(a, {"dump"}).out;
  EXPECT_EQ(RunClient(b, {"dump"}).out, finalA);
  EXPECT_NE(finalA.find("\tBig by A\t"), std::string::npos) << finalA;
  const size_t edited = finalA.find("\tOne\t");
  ASSERT_NE(edited, std::string::npos);
  const std::string editedLine = finalA.substr(edited, finalA.find('\n', edited) - edited);
  EXPECT_EQ(std::count(editedLine.begin(), editedLine.end(), ','), 2) << "both categories: " << editedLine;
  EXPECT_NE(editedLine.find("<Long>3</Long>"), std::string::npos) << "B's status: " << editedLine;
}

}  // namespace
}  // namespace kel::test
