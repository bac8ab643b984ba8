// Two clients in two processes (each its own KELMIR_ROOT, registry and database, as
// SyncEx opens the default database) with one theme server: publish, invite, join,
// edit and sync until quiet; both end with what the server holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/paths/Folders.h"
#include "tests/peers/themeserver/ThemeServer.h"
#include "tests/support/TestSupport.h"
#include "tests/sync/SyncClientProcess.h"

namespace kel::test {
namespace {

TEST(SyncTwoProcesses, PublishInviteJoinAndEditsConvergeOnWhatTheServerHolds) {
  ThemeServer peer;
  peer.AddAccount("jane@example.com", "secret", "Jane");
  peer.AddAccount("max@example.com", "other", "Max");
  const std::string a = NewTempDir("client-a"), b = NewTempDir("client-b");
  ASSERT_EQ(RunSyncClient(a, {"setup", peer.HostPort(), "shared", "jane@example.com", "secret"}).status, 0);
  ASSERT_EQ(RunSyncClient(b, {"setup", peer.HostPort(), "shared", "max@example.com", "other"}).status, 0);
  ASSERT_EQ(RunSyncClient(a, {"publish"}).status, 0);
  ASSERT_EQ(RunSyncClient(a, {"invite", "max@example.com"}).status, 0);
  EXPECT_EQ(peer.GroupInvited("shared"), (std::vector<std::string>{"max@example.com"}));
  for (const char* title : {"One", "Two", "Three"}) ASSERT_EQ(RunSyncClient(a, {"add", title, "text"}).status, 0);
  ASSERT_TRUE(SyncClientUntilQuiet(a));
  const SyncClientResult joined = RunSyncClient(b, {"join"});
  ASSERT_EQ(joined.status, 0) << joined.out;
  ASSERT_TRUE(SyncClientUntilQuiet(b));
  const std::string dumpA = RunSyncClient(a, {"dump"}).out;
  EXPECT_EQ(RunSyncClient(b, {"dump"}).out, dumpA);
  EXPECT_EQ(std::count(dumpA.begin(), dumpA.end(), '\n'), 3);
  // Edits on both sides, then two rounds.
  ASSERT_EQ(RunSyncClient(a, {"rename", "One", "One by A"}).status, 0);
  ASSERT_EQ(RunSyncClient(b, {"rename", "Two", "Two by B"}).status, 0);
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(SyncClientUntilQuiet(a));
    ASSERT_TRUE(SyncClientUntilQuiet(b));
  }
  const std::string finalA = RunSyncClient(a, {"dump"}).out;
  EXPECT_EQ(RunSyncClient(b, {"dump"}).out, finalA);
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
  ASSERT_EQ(RunSyncClient(a, {"setup", peer.HostPort(), "labels", "jane@example.com", "secret"}).status, 0);
  ASSERT_EQ(RunSyncClient(b, {"setup", peer.HostPort(), "labels", "max@example.com", "other"}).status, 0);
  ASSERT_EQ(RunSyncClient(a, {"publish"}).status, 0);
  ASSERT_EQ(RunSyncClient(a, {"invite", "max@example.com"}).status, 0);
  ASSERT_EQ(RunSyncClient(a, {"add", "One", "text"}).status, 0);
  ASSERT_EQ(RunSyncClient(a, {"category", "One", "Red"}).status, 0);
  ASSERT_EQ(RunSyncClient(a, {"status", "One", "2"}).status, 0);
  ASSERT_EQ(RunSyncClient(a, {"attach", "big.bin", std::to_string(600 * 1024), "7"}).status, 0);
  ASSERT_TRUE(SyncClientUntilQuiet(a));
  const SyncClientResult joined = RunSyncClient(b, {"join"});
  ASSERT_EQ(joined.status, 0) << joined.out;
  ASSERT_EQ(RunSyncClient(b, {"fetchall"}).status, 0);
  ASSERT_TRUE(SyncClientUntilQuiet(b));
  const std::string dumpA = RunSyncClient(a, {"dump"}).out;
  EXPECT_EQ(RunSyncClient(b, {"dump"}).out, dumpA);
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
  ASSERT_EQ(RunSyncClient(b, {"category", "One", "Blue"}).status, 0);
  ASSERT_EQ(RunSyncClient(b, {"status", "One", "3"}).status, 0);
  ASSERT_EQ(RunSyncClient(a, {"rename", "big.bin", "Big by A"}).status, 0);
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(SyncClientUntilQuiet(a));
    ASSERT_TRUE(SyncClientUntilQuiet(b));
  }
  const std::string finalA = RunSyncClient(a, {"dump"}).out;
  EXPECT_EQ(RunSyncClient(b, {"dump"}).out, finalA);
  EXPECT_NE(finalA.find("\tBig by A\t"), std::string::npos) << finalA;
  const size_t edited = finalA.find("\tOne\t");
  ASSERT_NE(edited, std::string::npos);
  const std::string editedLine = finalA.substr(edited, finalA.find('\n', edited) - edited);
  EXPECT_EQ(std::count(editedLine.begin(), editedLine.end(), ','), 2) << "both categories: " << editedLine;
  EXPECT_NE(editedLine.find("<Long>3</Long>"), std::string::npos) << "B's status: " << editedLine;
}

}  // namespace
}  // namespace kel::test
