/*
 * Runs real /bin/sh children through Launcher and checks them with Windows-style process calls.
 * The children work in fresh temporary folders and answer through exit codes or small files: a
 * script waits for "go", or writes "out", which the test reads after the process handle signals,
 * since before that it may be missing or half written. The last test swaps the launcher that
 * GetLauncher() returns and checks what the replacement recorded.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/kernel/Kernel.h"
#include "platform/shell/ShellOpen.h"
#include "platform/shell/ShellRun.h"
#include "tests/platform/RecordingLauncher.h"
#include "tests/support/TestSupport.h"

namespace {

using kel::shell::GetLauncher;
using kel::shell::Launcher;
using kel::shell::StartedProcess;
using kel::shell::StartOptions;

// Sets an environment variable for the scope of a test.
struct ScopedEnv {
  // A null value removes the variable, so the unset case goes through the same type. Only the
  // pointer to the name is kept, so that string must outlive the object. The destructor removes
  // the variable and does not bring back an earlier value.
  ScopedEnv(const char* name, const char* value) : name(name) {
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() { unsetenv(name); }
  const char* name;
};

// The programs below wait for a file "go" (20 s at most, so nothing outlives a failed test).
TEST(ShellRun, StartProcessGivesAWaitableHandleThatSignalsAtTheEnd) {
  Launcher launcher;
  std::string dir = kel::test::NewTempDir("proc");
  StartedProcess p;
  // The relative name "go" resolves in dir because StartOptions makes it the child's working
  // folder. Until the test creates that file the child keeps looping, so the checks in between see
  // a running process.
  ASSERT_TRUE(launcher.StartProcess("/bin/sh", {"-c", "n=0; while [ ! -e go ] && [ $n -lt 2000 ]; do sleep 0.01; n=$((n+1)); done; exit 7"},
                                    StartOptions{dir, -1}, &p));
  ASSERT_NE(p.process, nullptr);
  EXPECT_GT(p.pid, 0u);
  EXPECT_EQ(GetProcessId(p.process), p.pid);
  EXPECT_EQ(WaitForSingleObject(p.process, 50), static_cast<DWORD>(WAIT_TIMEOUT));
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(p.process, &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  // A second handle to the same child shares its end and exit code.
  HANDLE again = OpenProcess(SYNCHRONIZE, FALSE, p.pid);
  ASSERT_NE(again, nullptr);
  kel::test::WriteFile(dir + "/go", "");
  EXPECT_EQ(WaitForSingleObject(again, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  // A zero timeout only polls: once one handle has reported the end, the other must show it
  // without further waiting.
  EXPECT_EQ(WaitForSingleObject(p.process, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  ASSERT_TRUE(GetExitCodeProcess(p.process, &code));
  EXPECT_EQ(code, 7u);
  ASSERT_TRUE(GetExitCodeProcess(again, &code));
  EXPECT_EQ(code, 7u);
  CloseHandle(again);
  CloseHandle(p.process);
}

TEST(ShellRun, StartProcessPassesTheArgumentsAsGivenWithoutAShell) {
  Launcher launcher;
  std::string dir = kel::test::NewTempDir("proc");
  // After -c and the script, sh takes the next argument as $0 and the rest as "$@", hence the
  // extra "sh". printf repeats its format for each argument, giving one line apiece; the empty
  // last argument becomes the blank line that ends the expected text.
  std::vector<std::string> args = {"-c", "printf '%s\\n' \"$@\" > out", "sh", "two words", "$HOME", "; echo injected",
                                   "*", "\"quoted\"", ""};
  StartedProcess p;
  ASSERT_TRUE(launcher.StartProcess("/bin/sh", args, StartOptions{dir, -1}, &p));
  ASSERT_EQ(WaitForSingleObject(p.process, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  CloseHandle(p.process);
  EXPECT_EQ(kel::test::ReadFile(dir + "/out"), "two words\n$HOME\n; echo injected\n*\n\"quoted\"\n\n");
}

TEST(ShellRun, TheShowCommandReachesOnlyTheProgramItIsGivenTo) {
  Launcher launcher;
  std::string dir = kel::test::NewTempDir("proc");
  ScopedEnv inherited("KELMIR_SHOWCMD", "3");  // this process's own is never passed on
  for (int show : {SW_HIDE, -1}) {
    SCOPED_TRACE(show);
    StartedProcess p;
    // The expansion prints "unset" only when the variable is absent; an empty value would print
    // "[]" and fail. SW_HIDE is 0 and must arrive as 0, while -1 must leave the variable out
    // although the parent has it set to 3.
    ASSERT_TRUE(launcher.StartProcess("/bin/sh", {"-c", "echo \"[${KELMIR_SHOWCMD-unset}]\" > out"},
                                      StartOptions{dir, show}, &p));
    ASSERT_EQ(WaitForSingleObject(p.process, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(p.process);
    EXPECT_EQ(kel::test::ReadFile(dir + "/out"), show == SW_HIDE ? "[0]\n" : "[unset]\n");
  }
}

TEST(ShellRun, GetStartupInfoTellsTheShowCommandTheProgramWasGiven) {
  struct Case {
    const char* value;
    DWORD flags;
    WORD show;
  } cases[] = {{"0", STARTF_USESHOWWINDOW, 0}, {"7", STARTF_USESHOWWINDOW, 7}, {"x", 0, 0}, {"", 0, 0}, {nullptr, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    ScopedEnv env("KELMIR_SHOWCMD", c.value);
    // Left uninitialised, so GetStartupInfoW has to fill the checked fields itself, zeros
    // included.
    STARTUPINFOW si;
    GetStartupInfoW(&si);
    EXPECT_EQ(si.cb, sizeof si);
    EXPECT_EQ(si.dwFlags, c.flags);
    EXPECT_EQ(si.wShowWindow, c.show);
  }
}

TEST(ShellRun, StartProcessOfAMissingProgramGivesNoProcess) {
  Launcher launcher;
  StartedProcess p;
  EXPECT_FALSE(launcher.StartProcess(kel::test::NewTempDir("run") + "/NoSuchProgram", {}, StartOptions{}, &p));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(p.process, nullptr);
  EXPECT_EQ(p.pid, 0u);
}

TEST(ShellRun, OpenProcessWaitsForAProcessThisOneDidNotStart) {
  Launcher launcher;
  std::string dir = kel::test::NewTempDir("proc");
  // The shell's child is no child of ours.
  StartedProcess shell;
  // The subshell runs in the background, $! is its pid, and wait keeps the shell alive until the
  // subshell has ended and been collected.
  ASSERT_TRUE(launcher.StartProcess(
      "/bin/sh", {"-c", "(n=0; while [ ! -e go ] && [ $n -lt 2000 ]; do sleep 0.01; n=$((n+1)); done) & echo $! > pid; wait"}, StartOptions{dir, -1},
      &shell));
  std::string pidText;
  // Polls for at most 1000 times 10 ms, or 10 s. The redirection creates the pid file before echo
  // writes to it, so an empty read means try again.
  for (int i = 0; i < 1000 && pidText.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (std::filesystem::exists(dir + "/pid")) pidText = kel::test::ReadFile(dir + "/pid");
  }
  ASSERT_FALSE(pidText.empty());
  DWORD pid = static_cast<DWORD>(std::stoul(pidText));
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
  ASSERT_NE(h, nullptr);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(h, &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_EQ(WaitForSingleObject(h, 50), static_cast<DWORD>(WAIT_TIMEOUT));
  kel::test::WriteFile(dir + "/go", "");
  EXPECT_EQ(WaitForSingleObject(h, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_FALSE(GetExitCodeProcess(h, &code));  // not ours: its exit code is not known here
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  CloseHandle(h);
  // The shell ends after collecting the subshell. Without this wait the subshell's pid could still
  // exist as a zombie when OpenProcess below expects it to be gone.
  EXPECT_EQ(WaitForSingleObject(shell.process, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  CloseHandle(shell.process);
  EXPECT_EQ(OpenProcess(SYNCHRONIZE, FALSE, pid), nullptr);  // gone (the pid is not reused this soon)
  EXPECT_EQ(OpenProcess(SYNCHRONIZE, FALSE, 0), nullptr);
}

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
  // pwd -P prints the path with symbolic links resolved, so the expected side goes through
  // canonical too; a temporary folder reached through a link would otherwise differ.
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
    // The recorder is in force for as long as it lives: GetLauncher() returns it inside this block
    // and the earlier launcher again once it is destroyed.
    kel::test::RecordingLauncher recorder;
    EXPECT_EQ(&GetLauncher(), &recorder);
    EXPECT_TRUE(GetLauncher().Open("https://example.org/"));
    ASSERT_EQ(recorder.opened.size(), 1u);
    StartedProcess p;
    EXPECT_TRUE(GetLauncher().StartProcess("/opt/x/Quandel", {"a"}, StartOptions{"/opt/x", SW_HIDE}, &p));
    ASSERT_EQ(recorder.started.size(), 1u);
    EXPECT_TRUE(recorder.started[0].process);
    EXPECT_EQ(recorder.started[0].showCommand, SW_HIDE);
    EXPECT_EQ(recorder.started[0].args, std::vector<std::string>{"a"});
  }
  EXPECT_EQ(&GetLauncher(), before);
}

}  // namespace
