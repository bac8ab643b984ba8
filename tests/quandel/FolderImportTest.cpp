// The import of a monitored disk folder over a real database: files become documents
// and subfolders folders under the folder article; names a user keeps apart, links and
// special files are left out; a folder that monitors nothing imports nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/services/ManLight.h"
#include "quandel/tasks/MaintenanceTasks.h"
#include "tests/datamanager/ManLightTestUtil.h"
#include "tests/support/TestSupport.h"

namespace kel::test {
namespace {

using namespace QelDataMan;
namespace fs = std::filesystem;

TEST(FolderImportNames, NamesAUserKeepsApartAreSkipped) {
  const struct {
    const char* name;
    bool skipped;
  } cases[] = {{"report.txt", false}, {"~report.txt", true}, {"report.TMP", true}, {"report.tmp", true},
               {".hidden", true},     {".", true},           {"..", true},         {"tmp", false},
               {"a.tmpx", false},     {"x.tmp.txt", false}};
  for (const auto& c : cases) EXPECT_EQ(FolderImportTask::IsSkippedName(c.name), c.skipped) << c.name;
}

class FolderImportTest : public ManLightTestBase {
 protected:
  // A folder article of the front end's data manager watching the disk folder.
  MArticleEx WatchingFolder(const std::string& disk, bool monitoring) {
    MArticleEx folder(&man);
    folder.ArtType = artFolder;
    folder.SetTitleUser(u"Watched");
    folder.PutValue(propFolderDiskPath, CString::FromUtf8(disk));
    CFolder(&folder).SetMonitoring(monitoring);
    folder.Update2(autNoAutoSharing);
    return folder;
  }
  // Reads the result by SQL, not from the objects of the import. Repeated titles stay in the list,
  // so a document imported twice would show as a second entry.
  std::vector<std::string> Titles(long type) const {
    std::vector<std::string> titles;
    auto rs = m.Dao().OpenRecordset(Fmt(u"SELECT ArtTitle FROM Article WHERE ArtType=%d AND ArtHidden=0 ORDER BY ArtTitle",
                                        static_cast<int>(type)));
    for (; !rs->IsEOF(); rs->MoveNext()) titles.push_back(rs->GetValue(0).Text().ToUtf8());
    return titles;
  }
};

TEST_F(FolderImportTest, FilesAndSubfoldersComeInTheRestStaysOut) {
  const std::string disk = NewTempDir("watched");
  for (const char* name : {"a.txt", "~b.txt", "c.TMP", ".hidden", "sub/d.txt"}) {
    fs::create_directories(fs::path(disk + "/" + name).parent_path());
    std::ofstream(disk + "/" + name) << "text of " << name;
  }
  // The link's own name would pass the filter, so only its being a link keeps it out.
  fs::create_symlink(disk + "/a.txt", disk + "/link.txt");
  // A walk that followed this link would come back to the top and meet a.txt again below sub.
  fs::create_directory_symlink(disk, disk + "/sub/loop");
  // Opening a FIFO to read waits for a writer, so an import that tried it would hang.
  ASSERT_EQ(mkfifo((disk + "/pipe").c_str(), 0600), 0);

  MArticleEx folder = WatchingFolder(disk, true);
  CVyxManLight light(man);
  EXPECT_TRUE(FolderImportTask::ImportFolder(light, folder, [] { return false; }));
  EXPECT_EQ(Titles(artDocument), (std::vector<std::string>{"a.txt", "d.txt"}));
  EXPECT_EQ(Titles(artFolder), (std::vector<std::string>{"sub", "Watched"}));  // sorted without case
  // Count gives the query's single value here, the article's id, and relies on one article having
  // this title.
  const long sub = Count(u"SELECT ArtID FROM Article WHERE ArtTitle='sub'");
  EXPECT_EQ(ParentFolder(sub), folder.ArtID);

  // A second run takes the documents already there.
  EXPECT_TRUE(FolderImportTask::ImportFolder(light, folder, [] { return false; }));
  EXPECT_EQ(Titles(artDocument), (std::vector<std::string>{"a.txt", "d.txt"}));
}

TEST_F(FolderImportTest, AFolderThatMonitorsNothingImportsNothing) {
  const std::string disk = NewTempDir("unwatched");
  std::ofstream(disk + "/a.txt") << "text";
  CVyxManLight light(man);
  // Each row breaks one condition and keeps the others; with the switch ignored, the first row
  // would import a.txt.
  struct Case {
    const char* what;
    std::string path;
    bool monitoring;
  } cases[] = {{"monitoring off", disk, false}, {"no path", "", true}, {"missing folder", disk + "/gone", true},
               {"a file", disk + "/a.txt", true}};
  for (const Case& c : cases) {
    MArticleEx folder = WatchingFolder(c.path, c.monitoring);
    EXPECT_FALSE(FolderImportTask::ImportFolder(light, folder, [] { return false; })) << c.what;
  }
  EXPECT_TRUE(Titles(artDocument).empty());
  // Cancelled before it starts: nothing either.
  MArticleEx watching = WatchingFolder(disk, true);
  // This folder exists and is monitored, so the false comes from the callback, which cancels by
  // returning true.
  EXPECT_FALSE(FolderImportTask::ImportFolder(light, watching, [] { return true; }));
  EXPECT_TRUE(Titles(artDocument).empty());
}

}  // namespace
}  // namespace kel::test
