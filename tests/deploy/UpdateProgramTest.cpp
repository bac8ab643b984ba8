// The update program as a process of its own (tests/peers/UpdateTestProgram: the
// program's entry with the tests' key, trusting the test's certificate authority),
// against the update site of this test: one instance at a time, and its exit code.
#include <gtest/gtest.h>

#include <string>

#include "deploy/kelmirupdate/UpdateJob.h"
#include "platform/kernel/Kernel.h"
#include "platform/paths/FileIO.h"
#include "platform/paths/Folders.h"
#include "tests/deploy/DeployTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

const char kConversionPath[] = "/maker/DataBaseConvert.zip";

class UpdateProgramTest : public ::testing::Test {
 protected:
  // Runs the program with the command line; its exit code.
  int RunProgram(const std::string& commandLine) {
    std::string self = kel::test::SelfPath();
    const std::string program = self.substr(0, self.rfind('/')) + "/UpdateTestProgram";
    const std::string command = "MARKER='" + marker + "' KELMIR_TEST_CA_FILE='" +
                                kel::test::MakeTestCertificates().caCert + "' KELMIR_TEST_UPDATE_SITE='" +
                                site.Url("/maker/") + "' '" + program + "' " + commandLine + " 2>&1";
    std::string out;
    const int code = kel::test::RunCommand(command, &out);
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

}  // namespace
