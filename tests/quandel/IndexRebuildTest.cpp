// An index left unfinished by a process killed while it indexed is emptied by the
// next indexer; the theme's articles are then queued again and the manager's index
// task refills the whole index, so that no article is lost to search, and a search
// meanwhile can tell that the index is being rebuilt.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "kelmirshare/datamanager/Theme.h"
#include "Zendex/zddll/zddll.h"
#include "kelmirshare/find/SpecialViews.h"
#include "kelmirshare/foundation/File.h"
#include "platform/paths/PathText.h"
#include "quandel/tasks/TasksManager.h"
#include "stilmon/StilmonSource.h"
#include "tests/datamanager/ManLightTestUtil.h"
#include "tests/quandel/TaskTestSupport.h"
#include "tests/support/TestSupport.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

constexpr long kArticles = 1500;

class IndexRebuildTest : public ManLightTestBase {
 protected:
  // Runs the manager's index task for the theme (item -1) or for one article.
  void RunIndexTask(long type, long item) {
    stilmon::SetSourceFactory(stilmon::MakeSilentSource);
    RecordingTaskHost host;
    {
      CTasksManager manager(host);
      manager.ExecTask(theme, type, 10, item, 0);
      EXPECT_TRUE(RunDueTasks(manager));
      EXPECT_TRUE(manager.StopWithin(5000));
    }
    stilmon::SetSourceFactory(nullptr);
  }
  long Stamped() const {
    return Count(Fmt(u"SELECT Count(*) FROM ArtPropertyValue INNER JOIN Article ON ArtPropertyValue.ArtID=Article.ArtID "
                     u"WHERE ArtTheme=%d AND PropID=%d AND PropValueD>25570",
                     static_cast<int>(theme), static_cast<int>(propLastIndexed)));
  }
  long Found(const char16_t* word) { return FoundByText(man, word); }
  bool Rebuilding() { return man.MManager::GetCurrentTheme()->IsZDIndexRebuilding(); }
  // Starts a process of this program that indexes the theme until it is killed, and
  // kills it (SIGKILL) once it has changed the index.
  void IndexInAnotherProcessAndKillIt() {
    const std::string ready = NewTempDir("child") + "/ready";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      setenv("KELMIR_TEST_INDEX_READY", ready.c_str(), 1);
      setenv("KELMIR_TEST_INDEX_THEME", std::to_string(theme).c_str(), 1);
      execl(SelfPath().c_str(), SelfPath().c_str(), "--gtest_also_run_disabled_tests",
            "--gtest_filter=ChildProcess.DISABLED_IndexUntilKilled", static_cast<char*>(nullptr));
      _exit(127);
    }
    const bool started = WaitUntil([&] { return std::filesystem::exists(ready); });
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(started) << "the other process indexed";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  }
};

// Child: empties the theme's index (written at once, so the files are left half
// done until the index object closes) and indexes every article of the theme over
// and over, on its own data manager; tells the parent through a file once it has
// changed the index. (Changes an indexer holds only in memory would die with it and
// leave the last complete index.)
TEST(ChildProcess, DISABLED_IndexUntilKilled) {
  const char* ready = std::getenv("KELMIR_TEST_INDEX_READY");
  if (!ready) GTEST_SKIP();
  MManagerEx man;
  man.Open(MManager::GetDefKelmirMdb());
  man.Login(std::atol(std::getenv("KELMIR_TEST_INDEX_THEME")), false);
  man.MManager::GetCurrentTheme()->GetZDIndexer()->Clear();
  for (long indexed = 0;;) {
    MArticleEnumPtr all = man.GetArticles(queryAll)->GetEnumerator();
    while (all->MoveNext()) {
      all->GetCurrent()->BuildSearchIndex();
      if (++indexed == 50) WriteFile(ready, "indexing");
    }
  }
}

TEST_F(IndexRebuildTest, AnIndexLeftByAKilledIndexerIsRefilledWholeByTheNextIndexTask) {
  for (long i = 0; i < kArticles; ++i)
    MakeArticle(artTask, Fmt(u"Keeper %d", static_cast<int>(i)), 0, u"The lighthouse log of the night.");
  RunIndexTask(26, -1);
  ASSERT_EQ(Stamped(), kArticles);
  ASSERT_EQ(Found(u"lighthouse"), kArticles);
  EXPECT_FALSE(Rebuilding());

  IndexInAnotherProcessAndKillIt();
  EXPECT_TRUE(Rebuilding()) << "a search can tell the user";
  EXPECT_EQ(Found(u"lighthouse"), 0) << "the unfinished index is not trusted";

  // One article changes and is indexed on request: its indexer finds the index left
  // unfinished and empties it, and the task refills the theme.
  MArticleEx changed = MArticleEx(m.get(), MakeArticle(artTask, u"Keeper new", 0, u"lighthouse and beacon").ArtID);
  RunIndexTask(4, changed.ArtID);
  EXPECT_EQ(Stamped(), kArticles + 1);
  EXPECT_EQ(Found(u"lighthouse"), kArticles + 1) << "nothing is silently lost";
  EXPECT_EQ(Found(u"beacon"), 1);
  EXPECT_FALSE(Rebuilding());
  const std::string log = ReadFile(MakeMyKelmirPath(u"AutoGroom.log").ToUtf8());
  size_t reports = 0;
  for (size_t at = log.find("has been emptied"); at != std::string::npos; at = log.find("has been emptied", at + 1))
    ++reports;
  EXPECT_EQ(reports, 1u) << "the rebuild is reported once\n" << log;
}

TEST_F(IndexRebuildTest, ARebuildMetByAnotherIndexerLeavesEveryArticleQueuedForTheScheduledRefresh) {
  // A common mask, under which a file made without a mode of its own is readable by all.
  const mode_t mask = ::umask(022);
  struct RestoreMask {
    mode_t mask;
    ~RestoreMask() { ::umask(mask); }
  } restore{mask};
  const long a = MakeArticle(artTask, u"First", 0, u"harbour").ArtID;
  MakeArticle(artTask, u"Second", 0, u"harbour");
  RunIndexTask(26, -1);
  ASSERT_EQ(Stamped(), 2);
  IndexInAnotherProcessAndKillIt();
  // An indexer other than the task (a script indexing one article) meets the rebuild.
  MArticleEx(m.get(), a).BuildSearchIndex();
  m->MManager::GetCurrentTheme()->CloseZDIndexer();
  EXPECT_EQ(Stamped(), 1) << "only the article indexed since keeps its stamp";
  EXPECT_TRUE(Rebuilding()) << "emptied, not yet refilled";
  // The marker of the refill is as private as the index files beside it.
  const std::string system = kel::ToPosixPath(man.MManager::GetCurrentTheme()->GetThemeSysDir());
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(system)) {
    if (!e.is_regular_file()) continue;
    ++files;
    const auto others = std::filesystem::perms::group_all | std::filesystem::perms::others_all;
    EXPECT_EQ(e.status().permissions() & others, std::filesystem::perms::none) << e.path();
  }
  EXPECT_GT(files, 1u);
  EXPECT_EQ(Found(u"harbour"), 1);
  RunIndexTask(26, -1);
  EXPECT_EQ(Stamped(), 2);
  EXPECT_EQ(Found(u"harbour"), 2);
  EXPECT_FALSE(Rebuilding());
}

}  // namespace
}  // namespace kel::test
