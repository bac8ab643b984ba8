// The new-version check against an update site the test starts on loopback.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/services/NewVerCheck.h"
#include "kelmirshare/services/SupportModules.h"
#include "platform/paths/Folders.h"
#include "platform/paths/PathText.h"
#include "platform/text/Codec.h"
#include "platform/time/Clock.h"
#include "platform/ui/MessageBox.h"
#include "tests/platform/RecordingLauncher.h"
#include "tests/support/NetTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using kel::test::HttpRequest;
using kel::test::LoopbackHttpServer;
using kel::test::LoopbackServer;

// A description with the members in the site's form (attribute "name") or the older
// one (a child "name").
std::string Description(const std::vector<std::pair<std::string, std::string>>& members, bool attributeForm) {
  // Names and values go in unescaped, so callers must pass text without markup characters. One
  // member ("Build", "383") becomes <member name="Build"><string>383</string></member> in the
  // attribute form, and <member><name>Build</name><string>383</string></member> in the child form.
  std::string xml = "<kelmir><data><struct>";
  for (const auto& [key, value] : members) {
    if (attributeForm)
      xml += "<member name=\"" + key + "\"><string>" + value + "</string></member>";
    else
      xml += "<member><name>" + key + "</name><string>" + value + "</string></member>";
  }
  return xml + "</struct></data></kelmir>";
}

// A module program carrying a version resource's FileVersion value.
std::string ModuleWithVersion(const char16_t* version) {
  // Key and value are UTF-16 little-endian, as in a real version resource. Four zero bytes
  // separate them and two zero bytes, one UTF-16 null, end the value, so a reader that searches
  // for the key must skip the padding and stop before "rest".
  return "MZ....." + kel::Utf16ToLeBytes(u"FileVersion") + std::string(4, '\0') + kel::Utf16ToLeBytes(version) +
         std::string(2, '\0') + "rest";
}

// Each test runs the real check against its own loopback site, while message boxes and program
// starts are recorded instead of shown or carried out. Settings and the update program path live
// outside the fixture, so SetUp puts them into a known state before every test.
class NewVerCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // These two values switch the check on; the calendar-day test below shows that either one
    // reversed makes it not due. Removing the help version and the last check time keeps earlier
    // tests from influencing what is offered.
    WriteAppLong(u"Initial", u"FirstStart", 0);
    WriteAppLong(u"Initial", u"CheckNewVer", 1);
    DeleteAppKey(u"Initial", u"KelmirHelpVer");
    DeleteAppKey(u"Options", u"LastNewClientVerCheck");
    // The update program is a real executable file because its presence matters: one test below
    // deletes it and expects that nothing is started. Its content is never run, since the launcher
    // only records.
    m_update = kel::test::NewTempDir("upd") + "/KelmirUpdate";
    kel::test::WriteFile(m_update, "#!/bin/sh\n");
    chmod(m_update.c_str(), 0755);
    KelmirSharedStaff::SetUpdateProgramPath(CString::FromUtf8(m_update));
  }
  void TearDown() override {
    // The path is static state of the class and would otherwise still name this test's temporary
    // file in later tests.
    KelmirSharedStaff::SetUpdateProgramPath(CString());
    DeleteAppKey(u"Options", u"VerXmlHttpPath");
  }

  // Serves the description (in chunks when split is given) and runs the check.
  void RunCheck(const std::string& description, size_t split = std::string::npos) {
    // The handler captures description and split by reference. That holds because the server is a
    // local of this function and ends before they do.
    LoopbackHttpServer site([&](const HttpRequest&, LoopbackServer::Connection& c) {
      const std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " +
                               std::to_string(description.size()) + "\r\n\r\n";
      // The default npos is larger than any size, so without a split the head and the whole body
      // leave in one send. A split equal to the size takes this way too and avoids an empty second
      // part.
      if (split >= description.size()) {
        c.Send(head + description);
        return;
      }
      c.Send(head + description.substr(0, split));
      // The pause lets the first part arrive on its own; without it both sends could be picked up
      // by a single read and the test would not exercise reassembly.
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      c.Send(description.substr(split));
    });
    // The address can be written only now, because the server must be running before its URL is
    // known.
    WriteAppString(u"Options", u"VerXmlHttpPath", CString::FromUtf8(site.Url("/kelmir.xml")));
    KelmirSharedStaff::CheckNewVer(nullptr);
    // The check has to be finished when CheckNewVer returns, as the requests are counted at once.
    // A failing ASSERT leaves only this function, not the test that called it.
    ASSERT_EQ(site.Requests().size(), 1u);
    EXPECT_EQ(site.Requests()[0].target, "/kelmir.xml");
  }

  // The recorder is declared before the scope object that holds its address, so it is constructed
  // first and destroyed last.
  kel::ui::RecordingMessageBoxService m_boxes;
  kel::ui::ScopedMessageBoxService m_scoped{&m_boxes};
  kel::test::RecordingLauncher m_launcher;
  std::string m_update;
};

// The version the package carries ("major.minor.build"), as the update program's
// versions are written ("%d.%02d.%d"), and the offer's members of a version.
struct Version {
  // The same three numbers appear in two notations. For 3, 4 and 12, Text() gives "3.04.12", the
  // form of the program arguments, while Members() gives ClientVersion "3.4" and Build "12", the
  // form of the site.
  int major = 0, minor = 0, build = 0;
  std::string Text() const {
    char text[48];
    // Three ints take at most 11 characters each, so with two dots and the terminator 36 of the 48
    // bytes are enough.
    std::snprintf(text, sizeof text, "%d.%02d.%d", major, minor, build);
    return text;
  }
  std::vector<std::pair<std::string, std::string>> Members() const {
    return {{"ClientVersion", std::to_string(major) + "." + std::to_string(minor)}, {"Build", std::to_string(build)}};
  }
};
Version PackageVersion() {
  Version v;
  // A version string that does not hold three numbers fails the test here, but the function still
  // returns, with the unread parts left at 0.
  EXPECT_EQ(std::sscanf(KELMIR_PRODUCT_VERSION, "%d.%d.%d", &v.major, &v.minor, &v.build), 3);
  return v;
}

// The offers are derived from the package's own version, so the cases stay valid when that version
// is raised. Each is tried in both XML forms and must give the same result.
TEST_F(NewVerCheckTest, ANewerBuildStartsTheUpdateProgramWithBothVersions) {
  const Version self = PackageVersion();
  const Version nextBuild{self.major, self.minor, self.build + 1};
  // The build falls back to 0 here, so this offer counts as newer only when the minor number is
  // compared before the build.
  const Version nextMinor{self.major, self.minor + 1, 0};
  struct Case {
    std::vector<std::pair<std::string, std::string>> members;
    std::string started;  // the versions handed over, or empty when nothing is offered
  } cases[] = {
      {self.Members(), ""},
      {nextBuild.Members(), self.Text() + " " + nextBuild.Text()},
      {nextMinor.Members(), self.Text() + " " + nextMinor.Text()},
      {{{"ClientVersion", std::to_string(self.major + 1) + ".0"}}, ""},  // no build: never an update
      {{{"Build", "999"}}, ""},
  };
  for (bool attributeForm : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(Description(c.members, attributeForm));
      m_boxes.Clear();
      m_launcher.started.clear();
      // The answer must be waiting before the check runs, because the box is answered inside
      // CheckNewVer. Yes is queued even where no box is expected, so that a wrong offer would also
      // show up as a started program.
      m_boxes.QueueAnswer(IDYES);
      RunCheck(Description(c.members, attributeForm));
      if (c.started.empty()) {
        EXPECT_TRUE(m_boxes.Boxes().empty());
        EXPECT_TRUE(m_launcher.started.empty());
        continue;
      }
      // ASSERT rather than EXPECT, because the lines below index the first box; the same holds for
      // the launcher's list.
      ASSERT_EQ(m_boxes.Boxes().size(), 1u);
      EXPECT_EQ(m_boxes.Boxes()[0].type & MB_TYPEMASK, static_cast<UINT>(MB_YESNO));
      // The second button of a yes/no box is No, so pressing Enter without reading does not start
      // an update.
      EXPECT_EQ(m_boxes.Boxes()[0].type & MB_DEFMASK, static_cast<UINT>(MB_DEFBUTTON2));
      ASSERT_EQ(m_launcher.started.size(), 1u);
      const auto& started = m_launcher.started[0];
      // Where it is installed, beside its libraries.
      EXPECT_EQ(started.program, m_update);
      // The order of the arguments counts: the running version first, the offered one second.
      EXPECT_EQ(started.args[0] + " " + started.args[1], c.started);
      EXPECT_EQ(started.folder, kel::ProgramFolder());
      EXPECT_FALSE(started.wait);
    }
  }
}

// Both halves use the same newer offer. First the user declines; then the user would accept, but
// the program file is gone, and again nothing may be started.
TEST_F(NewVerCheckTest, NoStartsNothingAndAMissingUpdateProgramEndsTheCheck) {
  const Version self = PackageVersion();
  const auto newer = Description(Version{self.major, self.minor, self.build + 1}.Members(), true);
  m_boxes.QueueAnswer(IDNO);
  RunCheck(newer);
  EXPECT_EQ(m_boxes.Boxes().size(), 1u);
  EXPECT_TRUE(m_launcher.started.empty());
  ::unlink(m_update.c_str());
  m_boxes.QueueAnswer(IDYES);
  RunCheck(newer);
  EXPECT_TRUE(m_launcher.started.empty());
}

// The answer is read to its end, whatever chunks it arrives in, up to 4096 bytes.
TEST_F(NewVerCheckTest, TheAnswerIsReadToItsEndInAnyChunksUpTo4096Bytes) {
  // Newer than any version the package carries.
  const auto newer = Description({{"ClientVersion", "99.2"}, {"Build", "383"}}, true);
  m_boxes.QueueAnswer(IDYES);
  // The cut falls just before the digits of the build. A reader that stopped after the first part
  // would see ClientVersion without a build, which the first test shows is not an offer.
  RunCheck(newer, newer.find("383"));
  EXPECT_EQ(m_launcher.started.size(), 1u);

  m_launcher.started.clear();
  m_boxes.Clear();
  // The opening tags take 27 bytes, so after 4100 filler characters and the closing pad tag the
  // members begin at offset 4133, beyond the limit. Were they read, 99.2 would be offered and a
  // box would appear.
  const std::string padded = "<kelmir><data><struct><pad>" + std::string(4100, 'x') + "</pad>" +
                             "<member name=\"ClientVersion\"><string>99.2</string></member>"
                             "<member name=\"Build\"><string>383</string></member></struct></data></kelmir>";
  RunCheck(padded);
  EXPECT_TRUE(m_boxes.Boxes().empty());
  EXPECT_TRUE(m_launcher.started.empty());
}

// The offered help version 7 is tried against no stored version, an equal 7 and an older 6; only
// the last may ask. Declining then starts nothing.
TEST_F(NewVerCheckTest, NewerHelpFilesAreOfferedOnlyOverAnInstalledHelp) {
  const auto help = Description({{"HelpVersion", "7"}}, false);
  RunCheck(help);  // no help installed
  EXPECT_TRUE(m_boxes.Boxes().empty());
  WriteAppString(u"Initial", u"KelmirHelpVer", u"7");
  RunCheck(help);
  EXPECT_TRUE(m_boxes.Boxes().empty());
  WriteAppString(u"Initial", u"KelmirHelpVer", u"6");
  m_boxes.QueueAnswer(IDNO);
  RunCheck(help);
  ASSERT_EQ(m_boxes.Boxes().size(), 1u);
  EXPECT_NE(m_boxes.Boxes()[0].text.find(u"7"), std::u16string::npos);
  EXPECT_TRUE(m_launcher.started.empty());
}

TEST_F(NewVerCheckTest, OutdatedModulesAreDeletedByTheirFirstSecondAndFourthParts) {
  struct Case {
    const char16_t* offered;
    bool deleted;
  } cases[] = {{u"1.2.0.6", true}, {u"1.2.0.5", false}, {u"1.2.9.5", false}, {u"1.3.0.0", true}, {u"1.1.0.9", false}};
  const std::string module = kel::ToPosixPath(OnlineSupport::GetModulePath(OnlineSupport::modOne2MeetHost));
  const std::string other = kel::ToPosixPath(OnlineSupport::GetModulePath(OnlineSupport::modNetViewer));
  for (const Case& c : cases) {
    SCOPED_TRACE(CString(c.offered).ToUtf8());
    // All files are written again for each case, because an earlier case may have deleted them.
    kel::test::WriteFile(module, ModuleWithVersion(u"1.2.0.5"));
    kel::test::WriteFile(module + ".sig", "sig");
    kel::test::WriteFile(other, ModuleWithVersion(u"1.0.0.0"));
    RunCheck(Description({{"NVone2meetMod", CString(c.offered).ToUtf8()}}, true));
    EXPECT_EQ(access(module.c_str(), F_OK) != 0, c.deleted);
    // The signature file must share the fate of its module, so that no stray signature stays
    // behind.
    EXPECT_EQ(access((module + ".sig").c_str(), F_OK) != 0, c.deleted);
    EXPECT_EQ(access(other.c_str(), F_OK), 0);  // not named by the answer
  }
  // The left part of the module folder, as long as the data home path, must equal that path:
  // modules are kept below the user's data folder.
  EXPECT_EQ(OnlineSupport::GetModuleFolder().Left(static_cast<int>(kel::DataHomeFolder().size())),
            CString::FromUtf8(kel::DataHomeFolder()));
}

// The calendar date in local time decides, not the hours that have passed. A fixed time zone and
// fixed clocks make the result independent of the machine and the moment of the run.
TEST(NewVerCheck, RunsAtMostOncePerCalendarDay) {
  kel::test::ScopedTimeZone zone("Europe/Berlin");
  WriteAppLong(u"Initial", u"FirstStart", 0);
  WriteAppLong(u"Initial", u"CheckNewVer", 1);
  // 2026-03-10 00:01 and 23:59 local (CET, UTC+1) as UTC microseconds.
  const int64_t dayStart = (int64_t{1773100860} - 3600) * 1000000;
  // 23 hours and 58 minutes after 00:01 is 23:59 on the same day.
  const int64_t dayEnd = dayStart + int64_t{(23 * 60 + 58) * 60} * 1000000;
  // The time is stored as CDateTime formats it under a fixed clock. That clock ends with the
  // lambda, before the case sets its own.
  auto storeCheckAt = [](int64_t micros) {
    kel::ScopedFixedClock clock(micros);
    WriteAppString(u"Options", u"LastNewClientVerCheck", CDateTime().Format());
  };
  struct Case {
    const char* what;
    int64_t lastCheck;  // 0: none stored
    int64_t now;
    bool due;
  } cases[] = {
      {"never checked", 0, dayStart, true},
      {"23:59 then 00:01", dayEnd - int64_t{86400} * 1000000, dayStart, true},
      {"00:01 then 23:59", dayStart, dayEnd, false},
      {"same minute", dayStart, dayStart, false},
  };
  // In the second case the last check lies only two minutes back, 23:59 the day before, and yet a
  // new one is due. In the third almost a whole day has passed, but the date is the same, so none
  // is.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.lastCheck)
      storeCheckAt(c.lastCheck);
    else
      DeleteAppKey(u"Options", u"LastNewClientVerCheck");
    kel::ScopedFixedClock clock(c.now);
    EXPECT_EQ(KelmirSharedStaff::IsNewVerCheckDue(), c.due);
  }
  kel::ScopedFixedClock clock(dayStart);
  // With no stored check the day alone would make it due, so each refusal below comes from the one
  // setting that was changed.
  DeleteAppKey(u"Options", u"LastNewClientVerCheck");
  WriteAppLong(u"Initial", u"CheckNewVer", 0);
  EXPECT_FALSE(KelmirSharedStaff::IsNewVerCheckDue());
  WriteAppLong(u"Initial", u"CheckNewVer", 1);
  WriteAppLong(u"Initial", u"FirstStart", 1);
  EXPECT_FALSE(KelmirSharedStaff::IsNewVerCheckDue());
}

// The steps build on each other: first no setting, then a base address, then a full address that
// takes precedence over the base still stored.
TEST(NewVerCheck, DescriptionAddressFromTheSettings) {
  DeleteAppKey(u"Options", u"VerXmlHttpPath");
  DeleteAppKey(u"Options", u"InstHttpPath");
  EXPECT_EQ(KelmirSharedStaff::GetVersionDescriptionUrl().Left(8), CString(u"https://"));
  WriteAppString(u"Options", u"InstHttpPath", u"https://up.example/k");
  EXPECT_EQ(KelmirSharedStaff::GetVersionDescriptionUrl(), CString(u"https://up.example/k/kelmir.xml"));
  // A trailing backslash already counts as a separator, so no slash is added after it.
  WriteAppString(u"Options", u"InstHttpPath", u"https://up.example/k\\");
  EXPECT_EQ(KelmirSharedStaff::GetVersionDescriptionUrl(), CString(u"https://up.example/k\\kelmir.xml"));
  WriteAppString(u"Options", u"VerXmlHttpPath", u"https://other.example/v.xml");
  EXPECT_EQ(KelmirSharedStaff::GetVersionDescriptionUrl(), CString(u"https://other.example/v.xml"));
  DeleteAppKey(u"Options", u"VerXmlHttpPath");
  DeleteAppKey(u"Options", u"InstHttpPath");
}

}  // namespace
