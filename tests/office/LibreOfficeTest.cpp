// The LibreOffice extension in LibreOffice itself: soffice --headless on a fresh
// profile with the extension added to it, documents clicked into a theme through the
// real helper session, store flow and data store (the user's answers come from a file).
// Skipped when LibreOffice is not installed here; CI installs it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "integrations/VyxComAddin/ManLightStoreData.h"
#include "integrations/VyxComAddin/OfficeSession.h"
#include "kelmirshare/datamanager/ArticleCol.h"

#include "kelmirshare/foundation/AppSettings.h"
#include "platform/paths/Folders.h"
#include "tests/datamanager/ManLightTestUtil.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace OfficeAddin;
using kel::test::Fmt;

namespace {

const std::string kDriver = KEL_SOURCE_DIR "/tests/office/lo_driver.py";

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
std::string Q(const std::string& s) { return "'" + s + "'"; }

class LibreOfficeTest : public kel::test::ManLightTestBase {
 protected:
  void SetUp() override {
    if (Shell("command -v soffice >/dev/null && command -v unopkg >/dev/null && /usr/bin/python3 -c 'import uno'") != 0)
      GTEST_SKIP() << "LibreOffice (soffice, unopkg, python3-uno) is not installed here: "
                      "bash scripts/deps.sh installs it";
    ManLightTestBase::SetUp();
    WriteAppLong(u"Initial", u"FirstStart", 0);
    work = kel::test::NewTempDir("lo");
  }
  void Share(long id) {
    Sql(Fmt(u"UPDATE Article SET ArtShareState=1, ArtShareType=2 WHERE ArtID=%d", static_cast<int>(id)));
  }
  std::string work;
};

TEST_F(LibreOfficeTest, DocumentsClickedInLibreOfficeLandInTheTheme) {
  // A theme file the user may only read, and a shared one the user may write.
  const std::string readOnly = dataDir + "/plan.odt";
  const std::string shared = dataDir + "/shared.odt";
  ASSERT_EQ(Shell("/usr/bin/python3 " + Q(kDriver) + " make-odt " + Q(readOnly) + " plan"), 0);
  ASSERT_EQ(Shell("/usr/bin/python3 " + Q(kDriver) + " make-odt " + Q(shared) + " shared"), 0);
  const long readOnlyId = LinkDocument(CString::FromUtf8(readOnly));
  Share(readOnlyId);
  MakeReadOnlyForMe(readOnlyId);
  ::chmod(readOnly.c_str(), 0444);
  const long sharedId = LinkDocument(CString::FromUtf8(shared));
  Share(sharedId);
  const std::string readOnlyBytes = Bytes(readOnly);
  const std::string sharedBytes = Bytes(shared);
  const long documentsBefore = Articles(QelDataMan::artDocument);

  const std::string log = work + "/ui.log";
  std::ofstream(work + "/answers.json")
      << json{{"newItem", {{"theme", theme}, {"title", "Quarterly: report"}}}, {"comment", "second version"}}.dump();
  const std::string oxt = work + "/kelmir.oxt";
  ASSERT_EQ(Shell("python3 " + Q(KEL_SOURCE_DIR "/integrations/VyxComAddin/libreoffice/make_oxt.py") + " " +
                Q(KEL_SOURCE_DIR "/integrations/VyxComAddin/libreoffice") + " " + Q(oxt) + " " +
                Q(kel::ProgramFolder() + "/OfficeHelperPeer") + " " + Q(work + "/answers.json") + " " + Q(log)),
            0);
  // Added for all users of a throwaway cache of shared extensions, with a fresh profile.
  const std::string profile = work + "/profile";
  const std::string cache = work + "/cache";
  ASSERT_EQ(Shell("unopkg add --shared -env:UNO_SHARED_PACKAGES_CACHE=file://" + cache +
                  " -env:UserInstallation=file://" + profile + " " + Q(oxt) + " >/dev/null 2>&1"),
            0);
  std::ofstream(work + "/plan.json") << json::array({
      {{"open", nullptr}, {"append", "a new report"}},
      {{"open", readOnly}, {"append", " changed"}},
      {{"open", shared}, {"append", " changed"}},
  }).dump();
  ASSERT_EQ(Shell("/usr/bin/python3 " + Q(kDriver) + " run " + Q(profile) + " " + Q(cache) + " " + Q(work + "/plan.json") + " " +
                Q(work + "/result.json")),
            0);
  std::ifstream resultFile(work + "/result.json");
  const json result = json::parse(resultFile);
  ASSERT_EQ(result.size(), 3u);
  for (const json& r : result) EXPECT_TRUE(r["button"].get<bool>()) << result;

  Relog();
  // The unsaved document: saved under the title made a file name, with its format's
  // extension, in the theme's folder; a document article for it; the document closed.
  const std::string report = dataDir + "/Quarterly report.odt";
  ASSERT_TRUE(fs::exists(report)) << Bytes(log);
  EXPECT_EQ(Bytes(report).substr(0, 2), "PK");
  EXPECT_FALSE(result[0]["open"].get<bool>());
  CManLightStoreData data;
  EXPECT_EQ(data.FindDocuments(CString::FromUtf8(report)).size(), 1u);

  // The read-only theme file without the right: untouched; the changes went into a
  // new document, under the title given (the same as the first), in the next free place.
  EXPECT_EQ(Bytes(readOnly), readOnlyBytes);
  const std::string copy = dataDir + "/Slot1/Quarterly report.odt";
  EXPECT_TRUE(fs::exists(copy)) << Bytes(log);
  EXPECT_EQ(data.FindDocuments(CString::FromUtf8(copy)).size(), 1u);

  // The writable shared document: its file and its article updated.
  EXPECT_NE(Bytes(shared), sharedBytes);
  QelDataMan::MArticleExPtr updated = man.GetArticles(QelDataMan::queryAll)->Read(sharedId);
  EXPECT_NE(updated->GetText().Find(u"second version"), -1) << Bytes(log);
  EXPECT_EQ(Articles(QelDataMan::artDocument), documentsBefore + 2);
}

// A click where the helper has no window system: refused at once with the message the
// extension shows (LibreOffice goes on; nothing is stored, the document stays open).
TEST_F(LibreOfficeTest, AClickWithoutADisplayIsRefusedWithItsMessage) {
  const std::string oxt = work + "/kelmir.oxt";
  ASSERT_EQ(Shell("python3 " + Q(KEL_SOURCE_DIR "/integrations/VyxComAddin/libreoffice/make_oxt.py") + " " +
                  Q(KEL_SOURCE_DIR "/integrations/VyxComAddin/libreoffice") + " " + Q(oxt) +
                  " env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + Q(kel::ProgramFolder() + "/VyxComAddin")),
            0);
  const std::string profile = work + "/profile";
  const std::string cache = work + "/cache";
  ASSERT_EQ(Shell("unopkg add --shared -env:UNO_SHARED_PACKAGES_CACHE=file://" + cache +
                  " -env:UserInstallation=file://" + profile + " " + Q(oxt) + " >/dev/null 2>&1"),
            0);
  std::ofstream(work + "/plan.json") << json::array({{{"open", nullptr}, {"append", "no display"}}}).dump();
  const long documentsBefore = Articles(QelDataMan::artDocument);
  ASSERT_EQ(Shell("/usr/bin/python3 " + Q(kDriver) + " run " + Q(profile) + " " + Q(cache) + " " + Q(work + "/plan.json") +
                  " " + Q(work + "/result.json")),
            0);
  std::ifstream resultFile(work + "/result.json");
  const json result = json::parse(resultFile);
  ASSERT_EQ(result.size(), 1u);
  EXPECT_TRUE(result[0]["button"].get<bool>());
  EXPECT_EQ(result[0]["message"], kNoDisplayError);
  EXPECT_TRUE(result[0]["open"].get<bool>());
  Relog();
  EXPECT_EQ(Articles(QelDataMan::artDocument), documentsBefore);
}

}  // namespace
