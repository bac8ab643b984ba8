// Maintenance tasks over a real database: a document marked as a broken link is found
// again by size and digest, relinked and unmarked; old local copies of documents
// others shared go, inside the theme's data folder only.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/time/Clock.h"
#include "tests/support/TestSupport.h"

#include "kelmirshare/datamanager/DocInfo.h"
#include "kelmirshare/datamanager/Document.h"
#include "kelmirshare/services/ManLight.h"
#include "kelmirshare/services/LinkedFilesCheck.h"
#include "tests/datamanager/ManLightTestUtil.h"
#include "platform/paths/PathText.h"
#include "quandel/tasks/TasksManager.h"
#include "stilmon/StilmonSource.h"
#include "tests/quandel/TaskTestSupport.h"

namespace kel::test {
namespace {

using namespace QelDataMan;
namespace fs = std::filesystem;

class BrokenLinkRepairTest : public ManLightTestBase {
 protected:
  // A stored document whose file is in the data folder, with its size and digest
  // registered.
  long StoreDoc(const std::string& file, const std::string& text) {
    MArticleEx doc(m.get());
    doc.ArtType = artDocument;
    doc.SetTitle(CString::FromUtf8(file));
    const std::string path = MakeFile(file, text);
    doc.SetDocLink(CString::FromUtf8(path));
    // The search recognizes a moved file by this digest and size, so both must describe the text
    // just written, and both are set before the document is saved.
    MDocInfoBase& row = *doc.GetDocInfo();
    row.SetMD5Release(MManagerEx::CalcFileMD5(CString::FromUtf8(path)));
    row.DocSize = static_cast<LONG>(text.size());
    doc.UpdateModDirtyRules();
    return doc.ArtID;
  }
  // -7 is the default for a missing value, which keeps a document that was never marked apart from
  // one whose mark was cleared to 0.
  long Mark(long id) const { return MArticleEx(m.get(), id).GetValueLQuick(propBrokenLink, -7); }
  CString Link(long id) const { return MArticleEx(m.get(), id).GetDocLink(); }
  // A failed ASSERT leaves only this helper and not the calling test, so the caller checks the
  // mark again itself.
  void MarkBroken(long id) {
    MArticleEx doc(m.get(), id);
    ASSERT_TRUE(CDocument(&doc).MarkBrokenLink());
  }
};

TEST_F(BrokenLinkRepairTest, AFoundFileIsRelinkedAndLosesItsMark) {
  long a = StoreDoc("lost.txt", "the lost text");
  long b = StoreDoc("stays.txt", "another text");
  fs::create_directories(dataDir + "/moved/deeper");
  // Both the folder and the name change, so neither can lead to the file and only its content
  // identifies it.
  fs::rename(dataDir + "/lost.txt", dataDir + "/moved/deeper/found.txt");
  MarkBroken(a);
  ASSERT_EQ(Mark(a), 1);

  CVyxManLight light(man);
  BrokenLinkScanner scanner(light, [] { return false; });
  // Collect gathers the marked documents and Scan then searches for them, so the mark must be in
  // place before this call.
  scanner.Collect(light);
  ASSERT_EQ(scanner.Candidates().size(), 1u) << "only the marked document";
  scanner.Scan();
  EXPECT_EQ(scanner.NotFound(), 0);
  EXPECT_EQ(Mark(a), 0);
  MArticleEx reread(m.get(), a);
  // The link is brought into the path form that dataDir uses before the two are compared.
  EXPECT_EQ(kel::ToPosixPath(CDocument(&reread).GetLink()), dataDir + "/moved/deeper/found.txt") << Link(a);
  EXPECT_EQ(Mark(b), -7) << "an intact document is not touched";
}

TEST_F(BrokenLinkRepairTest, TheBrokenLinkTaskMarksAndRepairsOnItsOwnInstance) {
  // Texts of their own: the search may meet the other cases' files too.
  long a = StoreDoc("lost.txt", "the text the task finds");
  long b = StoreDoc("gone.txt", "nowhere to be found");
  // Nothing is marked by hand here: one file is moved and one deleted, and the task has to notice
  // both losses before it searches.
  fs::create_directories(dataDir + "/moved");
  fs::rename(dataDir + "/lost.txt", dataDir + "/moved/lost.txt");
  fs::remove(dataDir + "/gone.txt");
  stilmon::SetSourceFactory(stilmon::MakeSilentSource);
  RecordingTaskHost host;
  {
    CTasksManager manager(host);
    manager.ExecTask(theme, 13, 10, -1, 0);
    ASSERT_TRUE(RunDueTasks(manager));
    EXPECT_TRUE(manager.StopWithin(5000));
  }
  stilmon::SetSourceFactory(nullptr);
  EXPECT_EQ(Mark(a), 0) << "marked, then found and unmarked";
  EXPECT_EQ(Mark(b), 1) << "marked and not found";
  MArticleEx reread(m.get(), a);
  EXPECT_EQ(kel::ToPosixPath(CDocument(&reread).GetLink()), dataDir + "/moved/lost.txt");
}

TEST_F(BrokenLinkRepairTest, OldLocalCopiesOfOthersGoOnlyInsideTheDataFolder) {
  const double now = kel::OleNowLocal();
  std::string outsideDir = kel::test::NewTempDir("elsewhere");
  kel::test::WriteFile(outsideDir + "/precious.txt", "not the theme's");
  // A shared document, last changed by a role, with a local copy of the given age.
  auto shared = [&](const std::string& file, long role, double ageDays, const std::string& path = "") {
    MArticleEx doc(m.get());
    doc.ArtType = artDocument;
    doc.SetTitle(CString::FromUtf8(file));
    const std::string p = path.empty() ? MakeFile(file, "copy of " + file) : path;
    doc.SetDocLink(CString::FromUtf8(p));
    // The digest of the downloaded copy matches the file, so the copy counts as unchanged since
    // its download.
    doc.GetDocInfo()->SetMD5Downl(MManagerEx::CalcFileMD5(CString::FromUtf8(p)));
    // These dates count in days, so the age is simply subtracted: 30 gives a date thirty days ago.
    doc.PutValue(0x20010, now - ageDays);
    doc.UpdateModDirtyRules();
    doc.ArtShareState = shrPublished;
    // This is the last save through the object; the role is written into the change records after
    // it, so no later save here can replace it.
    doc.Update();
    // The article's and the document's change records.
    Sql(Fmt(u"UPDATE ModInfo SET ModCreator=%d, ModUpdator=%d WHERE ModEntID=%d", static_cast<int>(role),
            static_cast<int>(role), static_cast<int>(doc.ArtID)));
    return doc.ArtID;
  };
  // Each of the other three documents differs from this one in a single respect: the role that
  // changed it, its age, or the place of its file. Whatever survives the cleaning therefore shows
  // which condition protected it.
  long old = shared("old.txt", other, 30);
  long mine = shared("mine.txt", me, 30);
  long fresh = shared("fresh.txt", other, 2);
  long outside = shared("precious.txt", other, 30, outsideDir + "/precious.txt");
  stilmon::SetSourceFactory(stilmon::MakeSilentSource);
  RecordingTaskHost host;
  // The setting is stored before the manager is created, and each run gets a new manager, so the
  // second run does not depend on the state of the first.
  auto run = [&](long days) {
    man.GetCurrentTheme()->SetSettingL(56, days);
    CTasksManager manager(host);
    manager.ExecTask(theme, 21, 10, -1, 0);
    EXPECT_TRUE(RunDueTasks(manager));
    EXPECT_TRUE(manager.StopWithin(5000));
  };
  // The run with 0 comes first, while the old copy still exists; after the run with 10 this check
  // could no longer be made.
  run(0);
  EXPECT_TRUE(fs::exists(dataDir + "/old.txt")) << "setting 56 at 0: nothing goes";
  // With a limit of ten days the copies aged 30 are old enough to go and the one aged 2 is not.
  run(10);
  stilmon::SetSourceFactory(nullptr);
  EXPECT_FALSE(fs::exists(dataDir + "/old.txt"));
  EXPECT_TRUE(Link(old).IsEmpty());
  EXPECT_TRUE(fs::exists(dataDir + "/mine.txt")) << "changed by the user's own role";
  EXPECT_TRUE(fs::exists(dataDir + "/fresh.txt"));
  // Reading the text proves more than existence: the file outside is still there with its content,
  // and its document keeps the link.
  EXPECT_EQ(kel::test::ReadFile(outsideDir + "/precious.txt"), "not the theme's");
  EXPECT_FALSE(Link(outside).IsEmpty());
  EXPECT_FALSE(Link(mine).IsEmpty());
  EXPECT_FALSE(Link(fresh).IsEmpty());
}

}  // namespace
}  // namespace kel::test
