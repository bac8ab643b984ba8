// The manager's first-start step that applies the installed package's setup rules for
// the user, through the setup library of the program folder, and logs its problems.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/File.h"
#include "platform/paths/FileIO.h"
#include "quandel/SetupRulesStart.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(SetupRulesStart, TheShippedRulesPresetNothing) {
  // The program folder's library reads the package's rules beside it.
  EXPECT_TRUE(RunSetupRules(MakeAppPath(u"QelSetup.dll")).empty());
  EXPECT_TRUE(ReadAppString(u"", u"FirstStartDefServer").IsEmpty());
}

TEST(SetupRulesStart, ProblemsGoToTheLogOneLineEach) {
  kel::test::ScopedTimeZone tz("UTC");
  const CString log = CString::FromUtf8(kel::test::Root() + "/logs/Kelmir.log");
  const double when = 45292.5;  // 2024-01-01 12:00
  const std::string date = CString(CDateTime(when).Format()).ToUtf8();
  struct Case {
    const char* name;
    std::vector<CString> problems;
    std::string appended;
  } cases[] = {
      {"none: nothing written", {}, ""},
      {"a missing library", RunSetupRules(CString::FromUtf8(kel::test::Root() + "/nowhere/QelSetup.dll")),
       date + "\tSetupRules\t!!!\tThe setup library cannot be loaded: no setup rules were applied.\n"},
      {"two refusals", {CString(u"first"), CString(u"second")},
       date + "\tSetupRules\t!!!\tfirst\n" + date + "\tSetupRules\t!!!\tsecond\n"},
  };
  std::string expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogSetupProblems(c.problems, log, when);
    expected += c.appended;
    std::string written;
    kel::ReadWholeFile(log.ToUtf8(), &written);
    EXPECT_EQ(written, expected);
  }
}

}  // namespace
