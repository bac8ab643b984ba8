// The sync tasks on one article with the program's own synchroniser (the shared
// library's sync engine) against the test theme server, and the refresh hint the
// manager's host sends after a background sync.
#include <gtest/gtest.h>

#include "kelmirshare/datamanager/MManager.h"
#include "platform/time/Clock.h"
#include "quandel/tasks/SyncTask.h"
#include "quandel/tasks/TaskHost.h"
#include "stilmon/StilmonSource.h"
#include "tests/controls/HintRecorder.h"
#include "tests/peers/themeserver/ThemeServer.h"
#include "tests/quandel/TaskTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/sync/SyncTestClient.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

class SyncTaskOnServer : public SharedThemeTest {
 protected:
  void SetUp() override {
    stilmon::SetSourceFactory(stilmon::MakeSilentSource);
    SetCreateSyncObject(nullptr);
    SharedThemeTest::SetUp();
    manager = std::make_unique<CTasksManager>(host);
  }
  void TearDown() override {
    EXPECT_TRUE(manager->StopWithin(5000));
    manager.reset();
    stilmon::SetSourceFactory(nullptr);
  }
  // Runs one task the user asked for and gives the sync log's errors.
  std::vector<long> Run(long type, long item) {
    host.Clear();
    manager->ExecTask(jane->themeId, type, 15, item, 1);
    EXPECT_TRUE(RunDueTasks(*manager));
    std::vector<long> errors;
    for (const auto& m : host.MessagesTo("synclog"))
      if (m.message == 3) errors.push_back(m.wParam);
    return errors;
  }
  RecordingTaskHost host;
  std::unique_ptr<CTasksManager> manager;
};

TEST_F(SyncTaskOnServer, ArticleTasksSyncRestoreAndMoveTheEditingRight) {
  const long item = jane->AddArticle(u"Invitation", u"meet");
  jane->AddArticle(u"Other", u"not yet");
  // Type 5 with an item: that article alone (a meeting invitation goes this way).
  EXPECT_TRUE(Run(5, item).empty());
  const long serverId = ServerIdOf("Invitation");
  EXPECT_GT(serverId, 0);
  EXPECT_EQ(ServerIdOf("Other"), 0);
  EXPECT_FALSE(host.MessagesTo("hint").empty()) << "the views hear of the sync";
  // Type 7 fetches the editing right, type 6 gives it back.
  EXPECT_TRUE(Run(7, item).empty());
  EXPECT_EQ(peer.MasterOf(group, serverId), "jane@example.com");
  EXPECT_TRUE(Run(6, item).empty());
  EXPECT_EQ(peer.MasterOf(group, serverId), "");
  EXPECT_EQ(jane->Scalar(Fmt(u"SELECT ArtMasterLocation FROM Article WHERE ArtID=%d", item)), 2);
  // Type 19 restores what the server holds over a local change.
  jane->Rename(item, u"Changed here");
  EXPECT_TRUE(Run(19, item).empty());
  EXPECT_EQ(jane->Scalar(Fmt(u"SELECT Count(*) FROM Article WHERE ArtID=%d AND ArtTitle='Invitation'", item)), 1);
}

TEST_F(SyncTaskOnServer, AFailedArticleOperationIsLoggedOnce) {
  const long item = jane->AddArticle(u"Some", u"x");
  jane->SyncUntilQuiet(peer);
  for (const long type : {6L, 7L, 19L}) {
    SCOPED_TRACE(type);
    peer.AddFault(ThemeServerFaultRule{ThemeServerFault::StatusFatal, 0, "Init", 777});
    EXPECT_EQ(Run(type, item), (std::vector<long>{-1})) << "the operation's error, once";
  }
  // The single-article sync reports through the sink: its code, once.
  peer.AddFault(ThemeServerFaultRule{ThemeServerFault::StatusFatal, 0, "Init", 777});
  EXPECT_EQ(Run(5, item), (std::vector<long>{10777}));
}

// After a background sync the manager's host tells the shared main window: a state
// change of the theme, so the views read it again.
TEST(TaskHostRefreshHint, ASyncedThemeIsAStateChangeOfTheTheme) {
  HintRecorder main;
  DataManTaskHost().SendThemeRefreshHint(42);
  ASSERT_EQ(main.hints.size(), 1u);
  ASSERT_TRUE(main.hints[0].has_value());
  EXPECT_EQ(main.hints[0]->action, MRefreshHint::StateChanged);
  EXPECT_EQ(main.hints[0]->entityType, entTheme);
  EXPECT_EQ(main.hints[0]->ids, (std::vector<LONG>{42}));
}

}  // namespace
}  // namespace kel::test
