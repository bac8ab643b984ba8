#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "platform/shell/ShellRun.h"
#include "tests/platform/RecordingLauncher.h"
#include "tests/support/TestSupport.h"

namespace {

using kel::shell::GetLauncher;
using kel::shell::Launcher;

TEST(ShellRun, StartWaitsForTheProgramAndGivesItsExitCode) {
  Launcher launcher;
  int code = -99;
  ASSERT_TRUE(launcher.Start("/bin/sh", {"-c", "exit 7"}, true, &code));
  EXPECT_EQ(code, 7);
  std::string marker = kel::test::NewTempDir("run") + "/done";
  ASSERT_TRUE(launcher.Start("/bin/sh", {"-c", "echo \"$0\" > " + marker, "an argument with blanks"}, true, &code));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(kel::test::ReadFile(marker), "an argument with blanks\n");
  // In the folder given.
  std::string folder = kel::test::NewTempDir("run");
  ASSERT_TRUE(launcher.Start("/bin/sh", {"-c", "pwd -P > where"}, true, &code, folder));
  EXPECT_EQ(kel::test::ReadFile(folder + "/where"), std::filesystem::canonical(folder).string() + "\n");
}

TEST(ShellRun, StartFailsForAMissingProgramAndSearchesNoPath) {
  Launcher launcher;
  std::string missing = kel::test::NewTempDir("run") + "/NoSuchProgram";
  EXPECT_FALSE(launcher.Start(missing, {}, false));
  EXPECT_EQ(errno, ENOENT);
  // A bare name is a path relative to the current folder, never looked up on the PATH.
  EXPECT_FALSE(launcher.Start("sh", {"-c", "exit 0"}, true));
}

TEST(ShellRun, FindProgramLooksOnThePathForBareNamesOnly) {
  Launcher launcher;
  std::string sh = launcher.FindProgram("sh");
  ASSERT_FALSE(sh.empty());
  EXPECT_EQ(sh.front(), '/');
  EXPECT_EQ(launcher.FindProgram("./tool"), "./tool");
  EXPECT_EQ(launcher.FindProgram("kelmir-no-such-program-anywhere"), "");
  EXPECT_EQ(launcher.FindProgram(""), "");
}

TEST(ShellRun, OpenRefusesTargetsThatLookLikeOptions) {
  Launcher launcher;
  EXPECT_FALSE(launcher.Open("--help"));
  EXPECT_FALSE(launcher.Open(""));
}

TEST(ShellRun, TheLauncherInForceCanBeReplaced) {
  Launcher* before = &GetLauncher();
  {
    kel::test::RecordingLauncher recorder;
    EXPECT_EQ(&GetLauncher(), &recorder);
    EXPECT_TRUE(GetLauncher().Open("https://example.org/"));
    ASSERT_EQ(recorder.opened.size(), 1u);
  }
  EXPECT_EQ(&GetLauncher(), before);
}

}  // namespace
