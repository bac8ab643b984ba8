// The search for lost document files over a real database: a document marked as a
// broken link is found again by size and digest, relinked and unmarked.
#include <gtest/gtest.h>

#include <filesystem>

#include "kelmirshare/datamanager/DocInfo.h"
#include "kelmirshare/datamanager/Document.h"
#include "kelmirshare/services/ManLight.h"
#include "quandel/tasks/BrokenLinkScanner.h"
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
    MDocInfoBase& row = *doc.GetDocInfo();
    row.SetMD5Release(MManagerEx::CalcFileMD5(CString::FromUtf8(path)));
    row.DocSize = static_cast<LONG>(text.size());
    doc.UpdateModDirtyRules();
    return doc.ArtID;
  }
  long Mark(long id) const { return MArticleEx(m.get(), id).GetValueLQuick(propBrokenLink, -7); }
  CString Link(long id) const { return MArticleEx(m.get(), id).GetDocLink(); }
  void MarkBroken(long id) {
    MArticleEx doc(m.get(), id);
    ASSERT_TRUE(CDocument(&doc).MarkBrokenLink());
  }
};

TEST_F(BrokenLinkRepairTest, AFoundFileIsRelinkedAndLosesItsMark) {
  long a = StoreDoc("lost.txt", "the lost text");
  long b = StoreDoc("stays.txt", "another text");
  fs::create_directories(dataDir + "/moved/deeper");
  fs::rename(dataDir + "/lost.txt", dataDir + "/moved/deeper/found.txt");
  MarkBroken(a);
  ASSERT_EQ(Mark(a), 1);

  CVyxManLight light(man);
  BrokenLinkScanner scanner(light, [] { return false; });
  scanner.Collect(light);
  ASSERT_EQ(scanner.Candidates().size(), 1u) << "only the marked document";
  scanner.Scan();
  EXPECT_EQ(scanner.NotFound(), 0);
  EXPECT_EQ(Mark(a), 0);
  MArticleEx reread(m.get(), a);
  EXPECT_EQ(kel::ToPosixPath(CDocument(&reread).GetLink()), dataDir + "/moved/deeper/found.txt") << Link(a);
  EXPECT_EQ(Mark(b), -7) << "an intact document is not touched";
}

class QuietSource : public stilmon::InputSource {
 public:
  bool Open() override { return true; }
  void Run(const std::atomic<bool>& stop) override {
    while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const char* Name() const override { return "quiet"; }
};
std::unique_ptr<stilmon::InputSource> MakeQuiet() { return std::make_unique<QuietSource>(); }

TEST_F(BrokenLinkRepairTest, TheBrokenLinkTaskMarksAndRepairsOnItsOwnInstance) {
  // Texts of their own: the search may meet the other cases' files too.
  long a = StoreDoc("lost.txt", "the text the task finds");
  long b = StoreDoc("gone.txt", "nowhere to be found");
  fs::create_directories(dataDir + "/moved");
  fs::rename(dataDir + "/lost.txt", dataDir + "/moved/lost.txt");
  fs::remove(dataDir + "/gone.txt");
  stilmon::SetSourceFactory(MakeQuiet);
  RecordingTaskHost host;
  {
    CTasksManager manager(host);
    manager.ExecTask(theme, 13, 10, -1, 0);
    manager.StartDueTasks(true);
    ASSERT_TRUE(WaitUntil([&] {
      manager.EndFinishedTasks();
      return manager.RunningCount() == 0;
    }));
    EXPECT_TRUE(manager.StopWithin(5000));
  }
  stilmon::SetSourceFactory(nullptr);
  EXPECT_EQ(Mark(a), 0) << "marked, then found and unmarked";
  EXPECT_EQ(Mark(b), 1) << "marked and not found";
  MArticleEx reread(m.get(), a);
  EXPECT_EQ(kel::ToPosixPath(CDocument(&reread).GetLink()), dataDir + "/moved/lost.txt");
}

}  // namespace
}  // namespace kel::test
