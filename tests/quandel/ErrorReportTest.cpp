// The error report for support: the settings export leaves out the password digest,
// password-like values and a proxy's user part; a theme's report carries its sync
// traces in order and the database, is zipped and handed to the mail with the support
// address; the export and the picture files do not stay behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <minizip/unzip.h>
#include <utime.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/CompoundFile.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/interchange/mail/MapiSend.h"
#include "platform/paths/PathText.h"
#include "quandel/ErrorReport.h"
#include "tests/datamanager/DataManTestUtil.h"

namespace {

using QelDataMan::MManagerEx;
using QelDataMan::MThemeExPtr;

TEST(ErrorReportSettings, SecretsAndProxyUsersAreLeftOutOfTheExport) {
  struct Case {
    const char* line;
    const char* kept;  // null: the line is left out
  };
  // The value's name decides, not its content: UserID keeps its @ while HTTPProxy loses what
  // stands before it. "serial" shows that case does not matter, SmtpPassword that the word may be
  // part of a name, and the dword and hex lines that the value's type makes no difference. The
  // Note line has escaped quotes, so the name must be read past them to find the word inside.
  const Case cases[] = {
      {"[HKEY_CURRENT_USER\\Software\\Kelmir Ltd\\Kelmir\\Initial]\r\n", "="},
      {"\"UserID\"=\"ann@example.org\"\r\n", "="},
      {"\"Serial\"=\"foloccjeomnaoapaioklhgjanckgoogj\"\r\n", nullptr},
      {"\"serial\"=dword:00000001\r\n", nullptr},
      {"\"Password\"=\"x\"\r\n", nullptr},
      {"\"SmtpPassword\"=hex:01,02\r\n", nullptr},
      {"\"ProxyPwd\"=\"x\"\r\n", nullptr},
      {"\"ClientSecret\"=\"x\"\r\n", nullptr},
      {"\"HTTPProxy\"=\"ann:pw@proxy.example:8080\"\r\n", "\"HTTPProxy\"=\"proxy.example:8080\"\r\n"},
      {"\"KeProxy\"=\"relay.example:443\"\r\n", "="},
      {"\"Note \\\"Password\\\"\"=\"x\"\r\n", nullptr},
      {"\"Login\"=\"ann\"\r\n", "="},
      {"@=\"default\"\r\n", "="},
  };
  for (const Case& c : cases) {
    // The header line goes in front, so a line that is left out must leave exactly the header
    // behind, with no empty line in its place.
    const std::string out = errreport::RedactSettingsExport(std::string("REGEDIT4\r\n") + c.line);
    if (!c.kept)
      EXPECT_EQ(out, "REGEDIT4\r\n") << c.line;
    else
      EXPECT_EQ(out, std::string("REGEDIT4\r\n") + (std::string(c.kept) == "=" ? c.line : c.kept)) << c.line;
  }
}

TEST(ErrorReportSettings, TheExportOfTheUsersHiveHoldsNoSecret) {
  WriteAppString(u"Initial", u"UserID", u"ann@example.org");
  WriteAppString(u"Initial", u"Serial", u"foloccjeomnaoapaioklhgjanckgoogj");
  WriteAppString(u"Initial", u"HTTPProxy", u"ann:topsecret@proxy.example:8080");
  WriteAppString(u"Options", u"SmtpPassword", u"topsecret");
  // The folder may not exist yet when this test runs first.
  std::filesystem::create_directories(kel::ToPosixPath(MakeMyKelmirPath()));
  const CString path = MakeMyKelmirPath(u"ExportTest.reg");
  ASSERT_TRUE(errreport::ExportUserSettings(path));
  std::ifstream in(kel::ToPosixPath(path), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // rfind with position 0 looks at the start alone, so this demands that the file begins with the
  // header.
  EXPECT_EQ(text.rfind("REGEDIT4", 0), 0u);
  EXPECT_NE(text.find("ann@example.org"), std::string::npos);
  EXPECT_NE(text.find("proxy.example:8080"), std::string::npos);
  EXPECT_EQ(text.find("foloccjeomnaoapaioklhgjanckgoogj"), std::string::npos);
  // The word was written both in the proxy's user part and as the SMTP password, so one search
  // covers the cut value and the dropped one.
  EXPECT_EQ(text.find("topsecret"), std::string::npos);
  // No temporary file may stay next to the export, since it would hold settings too.
  EXPECT_FALSE(std::filesystem::exists(kel::ToPosixPath(path) + ".tmp"));
  std::filesystem::remove(kel::ToPosixPath(path));
  DeleteAppKey(u"Initial", u"Serial");
  DeleteAppKey(u"Initial", u"HTTPProxy");
  DeleteAppKey(u"Options", u"SmtpPassword");
}

// Each test runs a real report against a database with one theme, but the mail is caught by a
// replacement mailer that keeps a copy and counts the calls. Tests then open the attached files
// from the paths in that copy.
class ErrorReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteAppString(u"Initial", u"UserID", u"ann@example.org");
    WriteAppString(u"Initial", u"Serial", u"foloccjeomnaoapaioklhgjanckgoogj");
    data = std::filesystem::path(kel::ToPosixPath(MakeMyKelmirPath())) / "reportdata";
    // Traces from an earlier run would otherwise end up in this run's report.
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data / "System");
    man.Open(CString::FromUtf8(path));
    // The theme's data folder is given with a slash at its end; Trace puts its files into the
    // System folder below it.
    id = kel::test::AddThemeRow(*man.GetDatabase()->GetDatabase(), u"Team", CString::FromUtf8(data.string() + "/"));
    // The mailer reports success, so the report code goes on as if the mail had been sent.
    errreport::SetMailer([this](const CMapiSendMailApp& m, const CString& name) {
      mail = m;
      mailName = name;
      ++sent;
      return true;
    });
  }
  void TearDown() override {
    // The mailer holds a pointer to this fixture and must be taken out before the fixture is
    // destroyed.
    errreport::SetMailer(nullptr);
    DeleteAppKey(u"Initial", u"Serial");
  }
  void Trace(const char* name, long when, const char* content) {
    const std::string file = (data / "System" / name).string();
    std::ofstream(file) << content;
    // The time is set after the file is written and closed, because writing would set it to the
    // present again. The traces are put in order by these times, so the tests need exact ones.
    struct utimbuf times {when, when};
    utime(file.c_str(), &times);
  }
  // Returns the content of the first entry and puts its name into entry. An archive that cannot be
  // opened gives an empty string, so callers also check that the original is not empty.
  static std::string Unzipped(const std::string& zip, std::string& entry) {
    unzFile z = unzOpen(zip.c_str());
    if (!z) return "";
    std::string bytes;
    if (unzGoToFirstFile(z) == UNZ_OK) {
      char name[256] = {};
      unz_file_info info{};
      unzGetCurrentFileInfo(z, &info, name, sizeof name, nullptr, 0, nullptr, 0);
      entry = name;
      if (unzOpenCurrentFile(z) == UNZ_OK) {
        char block[4096];
        int n;
        while ((n = unzReadCurrentFile(z, block, sizeof block)) > 0) bytes.append(block, static_cast<size_t>(n));
        unzCloseCurrentFile(z);
      }
      // Moving on must fail, which proves that there is no second entry.
      EXPECT_NE(unzGoToNextFile(z), UNZ_OK) << "one entry";
    }
    unzClose(z);
    return bytes;
  }

  std::string path = kel::test::NewDatabaseFile("report");
  std::filesystem::path data;
  MManagerEx man;
  long id = 0;
  CMapiSendMailApp mail;
  CString mailName;
  int sent = 0;
};

TEST_F(ErrorReportTest, AThemesReportCarriesItsTracesInOrderTheDatabaseAndNoSecret) {
  // The names and the times disagree on purpose: the file without a number is the newest. In the
  // report the oldest trace becomes SyncTracer.xml, the next one SyncTracer.xml_1 and the newest
  // SyncTracer.xml_2, so SyncTracer1.xml is found under the first name.
  Trace("SyncTracer.xml", 1700000200, "<third/>");
  Trace("SyncTracer1.xml", 1700000000, "<first/>");
  Trace("SyncTracer2.xml", 1700000100, "<second/>");
  MThemeExPtr theme = man.GetThemes()->Read(id);
  ASSERT_TRUE(theme.get());
  SendThemeInfoReport(*theme);

  ASSERT_EQ(sent, 1);
  EXPECT_EQ(mailName, CString(u"KelmirSupport"));
  EXPECT_EQ(mail.GetSubject(), CString(u"Kelmir Error Report"));
  ASSERT_EQ(mail.GetRecipients().size(), 1u);
  EXPECT_EQ(mail.GetRecipients()[0].second, CString(u"Kelmir Support"));
  EXPECT_NE(mail.GetText().Find(u"ann@example.org"), -1);
  ASSERT_EQ(mail.GetAttach().size(), 1u);
  const std::string zip = kel::ToPosixPath(mail.GetAttach()[0].first);
  // The ending has 17 characters, 13 for .QelErrReport and 4 for .zip. Cutting off those 4 gives
  // the report file, which still lies beside its archive.
  ASSERT_EQ(zip.substr(zip.size() - 17), ".QelErrReport.zip") << zip;
  const std::string report = zip.substr(0, zip.size() - 4);
  EXPECT_NE(mail.GetError().Find(CString::FromUtf8(report.substr(report.rfind('/') + 1))), -1);

  // The zip holds the report file whole under its own name.
  std::string entry;
  const std::string zipped = Unzipped(zip, entry);
  // The entry carries the bare file name without the folder, so the user's path is not in the
  // archive.
  EXPECT_EQ(entry, report.substr(report.rfind('/') + 1));
  std::ifstream in(report, std::ios::binary);
  const std::string original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_FALSE(original.empty());
  EXPECT_EQ(zipped, original);

  // The report is a compound file with one stream for each part: the description, the traces and
  // the settings are read from it by name.
  CompoundFile::CCompoundFileRead file(CString::FromUtf8(report));
  const CString described = CompoundFile::CCompoundFileRead::ReadTextFileStream(file.OpenStream(u"QelDescr"));
  for (const char16_t* level : {u"<Versions>", u"<Logs>", u"<Registry>", u"<Error>", u"<DataBase>"})
    EXPECT_NE(described.Find(level), -1) << CString(level);
  EXPECT_EQ(CompoundFile::CCompoundFileRead::ReadUniTextStream(file.OpenStream(u"Description")), CString(u"Theme Info"));
  EXPECT_EQ(CompoundFile::CCompoundFileRead::ReadTextFileStream(file.OpenStream(u"SyncTracer.xml")),
            CString(u"<first/>"));
  EXPECT_EQ(CompoundFile::CCompoundFileRead::ReadTextFileStream(file.OpenStream(u"SyncTracer.xml_1")),
            CString(u"<second/>"));
  EXPECT_EQ(CompoundFile::CCompoundFileRead::ReadTextFileStream(file.OpenStream(u"SyncTracer.xml_2")),
            CString(u"<third/>"));
  const CString settings = CompoundFile::CCompoundFileRead::ReadTextFileStream(file.OpenStream(u"UserSettings.reg"));
  EXPECT_NE(settings.Find(u"ann@example.org"), -1);
  EXPECT_EQ(settings.Find(u"foloccjeomnaoapaioklhgjanckgoogj"), -1) << "the password digest never leaves";

  EXPECT_FALSE(std::filesystem::exists(kel::ToPosixPath(MakeMyKelmirPath(u"UserSettings.reg"))));
  EXPECT_FALSE(std::filesystem::exists(kel::ToPosixPath(MakeMyKelmirPath(u"ErrReportScr.jpg"))));
}

TEST_F(ErrorReportTest, ThePlainReportHasNoErrorLevel) {
  SendErrorReport();
  ASSERT_EQ(sent, 1);
  ASSERT_EQ(mail.GetAttach().size(), 1u);
  std::string report = kel::ToPosixPath(mail.GetAttach()[0].first);
  // The attachment may be the archive or the report itself, so the ending is cut off only where it
  // is present.
  if (report.size() > 4 && report.substr(report.size() - 4) == ".zip") report.resize(report.size() - 4);
  CompoundFile::CCompoundFileRead file(CString::FromUtf8(report));
  const CString described = CompoundFile::CCompoundFileRead::ReadTextFileStream(file.OpenStream(u"QelDescr"));
  EXPECT_NE(described.Find(u"<Versions>"), -1);
  // The error and database levels are found in a theme's report and must be missing here, where no
  // theme is given.
  EXPECT_EQ(described.Find(u"<Error>"), -1);
  EXPECT_EQ(described.Find(u"<DataBase>"), -1);
}

// The report holds traces, logs and settings: its files are the user's alone, also
// where an older report left them readable by others.
TEST_F(ErrorReportTest, TheReportFilesAreTheUsersAlone) {
  // The report is named after the user ID that SetUp wrote, so the path can be worked out before
  // the report is made.
  const std::string report = kel::ToPosixPath(MakeMyKelmirPath(u"ann@example.org.QelErrReport"));
  for (const std::string& old : {report, report + ".zip"}) {
    std::ofstream(old) << "older";
    // A mode given when a file is created has no effect on a file that already exists, so the old
    // files have to be narrowed explicitly. chmod sets 0644 whatever the umask is.
    chmod(old.c_str(), 0644);
  }
  SendErrorReport(u"described");
  ASSERT_EQ(sent, 1);
  // Makes sure that the two files prepared above are really the ones that were written; otherwise
  // the mode check would look at the wrong files.
  ASSERT_EQ(kel::ToPosixPath(mail.GetAttach()[0].first), report + ".zip");
  for (const std::string& file : {report, report + ".zip"}) {
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0) << file;
    // st_mode also holds the file type, and the mask leaves just the permission bits: read and
    // write for the owner, nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
  }
  // The export is checked by itself as well, because the copy made during a report is deleted
  // before a test could look at it.
  const CString exported = MakeMyKelmirPath(u"ModeTest.reg");
  ASSERT_TRUE(errreport::ExportUserSettings(exported));
  struct stat st {};
  ASSERT_EQ(stat(kel::ToPosixPath(exported).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::filesystem::remove(kel::ToPosixPath(exported));
}

TEST(ErrorReportZip, AnEmptyFileGivesOneEmptyEntryAndAMissingFileNoArchive) {
  std::filesystem::create_directories(kel::ToPosixPath(MakeMyKelmirPath()));
  const std::string empty = kel::ToPosixPath(MakeMyKelmirPath(u"empty.QelErrReport"));
  // Opening and closing at once leaves a file of zero bytes.
  std::ofstream(empty).close();
  const CString zip = errreport::ZipFile(CString::FromUtf8(empty));
  ASSERT_FALSE(zip.IsEmpty());
  unzFile z = unzOpen(kel::ToPosixPath(zip).c_str());
  ASSERT_NE(z, nullptr);
  unz_global_info global{};
  unzGetGlobalInfo(z, &global);
  // An empty file is still a file to report: the archive has one entry, which is different from
  // having none.
  EXPECT_EQ(global.number_entry, 1u);
  unzClose(z);
  // An empty path is the sign of failure, and no half-made archive may remain under the name it
  // would have had.
  EXPECT_TRUE(errreport::ZipFile(MakeMyKelmirPath(u"missing.QelErrReport")).IsEmpty());
  EXPECT_FALSE(std::filesystem::exists(kel::ToPosixPath(MakeMyKelmirPath(u"missing.QelErrReport.zip"))));
}

}  // namespace
