#include <gtest/gtest.h>

#include <cerrno>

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
}

TEST(ShellRun, StartFailsForAMissingProgramAndSearchesNoPath) {
  Launcher launcher;
  std::string missing = kel::test::NewTempDir("run") + "/NoSuchProgram";
  EXPECT_FALSE(launcher.Start(missing, {}, false));
  EXPECT_EQ(errno, ENOENT);
  // A bare name is a path relative to the current folder, never looked up on the PATH.
  EXPECT_FALSE(launcher.Start("sh", {"-c", "exit 0"}, true));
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
