// The update program as a process of its own (tests/peers/UpdateTestProgram: the
// program's entry with the tests' key, trusting the test's certificate authority),
// against the update site of this test: one instance at a time, its exit code, and a
// version update beside a real manager, installed by a package manager of the test's
// own (an "apt-get" and a "pkexec" first on the PATH) that fails or succeeds.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <string>

#include "deploy/common/ProgramWindows.h"
#include "deploy/common/Settings.h"
#include "deploy/kelmirupdate/UpdateJob.h"
#include "platform/kernel/Kernel.h"
#include "platform/paths/FileIO.h"
#include "platform/paths/Folders.h"
#include "platform/shell/ShellRun.h"
#include "platform/win/Message.h"
#include "platform/win/RemoteWindows.h"
#include "platform/win/Window.h"
#include "tests/deploy/DeployTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

const char kConversionPath[] = "/maker/DataBaseConvert.zip";

class UpdateProgramTest : public ::testing::Test {
 protected:
  // Runs the program with the command line (after the environment's entries given);
  // its exit code.
  int RunProgram(const std::string& commandLine, const std::string& environment = std::string()) {
    std::string self = kel::test::SelfPath();
    const std::string program = self.substr(0, self.rfind('/')) + "/UpdateTestProgram";
    const std::string command = environment + " MARKER='" + marker + "' KELMIR_TEST_CA_FILE='" +
                                kel::test::MakeTestCertificates().caCert + "' KELMIR_TEST_UPDATE_SITE='" +
                                site.Url("/maker/") + "' '" + program + "' " + commandLine + " >'" + output +
                                "' 2>&1";
    // Its output goes to a file: a manager it starts keeps what it was given open.
    const int code = kel::test::RunCommand(command);
    const std::string out = kel::test::ReadFile(output);
    if (!out.empty()) std::cerr << out;
    return code;
  }
  // A conversion program that notes its run and ends with the code given.
  std::string Conversion(int exitCode) {
    return kel::test::MakeZip(
        {{"Convert", "#!/bin/sh\necho ran >> \"$MARKER\"\nexit " + std::to_string(exitCode) + "\n"}});
  }

  kel::test::UpdateSite site;
  std::string marker = kel::test::NewTempDir("marker") + "/ran";
  std::string output = kel::test::NewTempDir("output") + "/out";
};

TEST_F(UpdateProgramTest, ExitCodes) {
  std::string tampered = Conversion(2);
  tampered[tampered.size() / 3] ^= 0x10;
  struct Case {
    const char* name;
    std::string archive;
    bool tamper;
    bool ran;
    int exitCode;
  } cases[] = {
      // Ending with 2, the conversion keeps the manager hidden, so no manager starts.
      {"a signed conversion runs: 0", Conversion(2), false, true, 0},
      {"a tampered conversion never runs: 1", Conversion(2), true, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(marker.c_str());
    site.PutSigned(kConversionPath, c.archive);
    if (c.tamper) site.Put(kConversionPath, tampered);
    EXPECT_EQ(RunProgram("-DbaMigrate"), c.exitCode);
    EXPECT_EQ(kel::EntryExists(marker), c.ran);
    EXPECT_TRUE(kel::test::UpdateLeftovers().empty());
  }
  // A refused command line (the error with its OK button) is a failure too.
  EXPECT_EQ(RunProgram("5.0.0"), 1);
}

TEST_F(UpdateProgramTest, ASecondInstanceEndsAtOnceAndFetchesNothing) {
  site.PutSigned(kConversionPath, Conversion(2));
  HANDLE running = ::CreateMutexW(nullptr, FALSE, u"KelmirUpdateCheckStart");
  ASSERT_NE(running, nullptr);
  EXPECT_EQ(RunProgram("-DbaMigrate"), 1);
  EXPECT_TRUE(site.Requested().empty());
  EXPECT_FALSE(kel::EntryExists(marker));
  ::CloseHandle(running);
  // Once the first has ended, the next one runs.
  EXPECT_EQ(RunProgram("-DbaMigrate"), 0);
  EXPECT_TRUE(kel::EntryExists(marker));
}

// The process of the manager's frame; 0 when there is none.
DWORD ManagerProcess() {
  HWND frame = FindWindowExW(nullptr, nullptr, Deploy::kManagerFrameClass, nullptr);
  DWORD pid = 0;
  if (frame) GetWindowThreadProcessId(frame, &pid);
  return pid;
}

// Starts the manager of the build's program folder, hidden, for a user past the first
// start; its process id once its frame is there (0 when it did not come).
DWORD StartRealManager() {
  Deploy::WriteSettingLong(u"Initial", u"FirstStart", 0);
  Deploy::WriteSettingString(u"Initial", u"UserID", CString(u"ann@kelmir.invalid"));
  kel::shell::StartOptions options;
  options.showCommand = SW_HIDE;
  kel::shell::StartedProcess manager;
  if (!kel::shell::GetLauncher().StartProcess(kel::ProgramFolder() + "/Quandel", {}, options, &manager)) return 0;
  CloseHandle(manager.process);
  for (int i = 0; i < 600; ++i) {
    if (ManagerProcess() == manager.pid) return manager.pid;
    ::Sleep(50);
  }
  return 0;
}

bool Ended(DWORD pid) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (!process) return true;
  const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

// Closes the manager that runs (the test's own) and waits for its end.
void EndManager() {
  const DWORD pid = ManagerProcess();
  if (!pid) return;
  if (!Deploy::CloseManager(30000)) kill(static_cast<pid_t>(pid), SIGKILL);
}

TEST_F(UpdateProgramTest, AVersionUpdateBesideARunningManagerLeavesAManagerRunning) {
  // A package manager of this test: apt-get answers as the case says and notes its
  // call; pkexec (asked when the test does not run as root) consents.
  const std::string tools = kel::test::NewTempDir("tools");
  kel::test::WriteFile(tools + "/apt-get", "#!/bin/sh\necho \"$*\" >> \"$MARKER\"\nexit \"$APT_EXIT\"\n");
  kel::test::WriteFile(tools + "/pkexec", "#!/bin/sh\nexec \"$@\"\n");
  ASSERT_EQ(chmod((tools + "/apt-get").c_str(), 0755), 0);
  ASSERT_EQ(chmod((tools + "/pkexec").c_str(), 0755), 0);
  site.PutSigned("/maker/KelmirUpdatePck5.0.0to5.0.1en.deb", kel::test::MakeDeb("kelmir", "5.0.1", "new"));
  struct Case {
    const char* name;
    int aptExit;
    int exitCode;
  } cases[] = {
      // Nothing was installed: the manager that was closed runs again, in the tray.
      {"the install fails", 100, 1},
      // The new version installed: the program's last step starts the new manager.
      {"the install succeeds", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(marker.c_str());
    const DWORD old = StartRealManager();
    ASSERT_NE(old, 0u) << "the manager did not show its frame";
    const std::string path = std::string("PATH='") + tools + ":" + std::getenv("PATH") + "'";
    EXPECT_EQ(RunProgram("5.0.0 5.0.1", path + " APT_EXIT=" + std::to_string(c.aptExit)), c.exitCode);
    EXPECT_TRUE(kel::EntryExists(marker)) << "the package manager was never asked";
    EXPECT_TRUE(Ended(old)) << "the old manager still runs";
    const DWORD now = ManagerProcess();
    EXPECT_NE(now, 0u) << "no manager runs after the update";
    EXPECT_NE(now, old);
    EXPECT_TRUE(kel::test::UpdateLeftovers().empty());
    EndManager();
  }
}

}  // namespace
