// The local sync task (type 16) over a real database and the fake Outlook: a theme
// with an Outlook category mapping takes Outlook's tasks in, and tells the frame when
// it starts and ends.
#include <gtest/gtest.h>

#include "kelmirshare/datamanager/Theme.h"
#include "quandel/tasks/OutlookTasks.h"
#include "quandel/tasks/TasksManager.h"
#include "stilmon/StilmonSource.h"
#include "tests/datamanager/ManLightTestUtil.h"
#include "tests/interchange/fakes/FakeOutlook.h"
#include "tests/quandel/TaskTestSupport.h"

namespace kel::test {
namespace {

class LocalSyncTaskTest : public ManLightTestBase {
 protected:
  void RunTask() {
    stilmon::SetSourceFactory(stilmon::MakeSilentSource);
    {
      CTasksManager manager(host);
      manager.ExecTask(theme, 16, 10, -1, 0);
      ASSERT_TRUE(RunDueTasks(manager));
      EXPECT_TRUE(manager.StopWithin(5000));
    }
    stilmon::SetSourceFactory(nullptr);
  }
  std::vector<std::pair<long, long>> StateMessages() {
    std::vector<std::pair<long, long>> out;
    for (const auto& m : host.MessagesTo("frame"))
      if (m.message == LocalSyncTask::kMsgLocalSyncState) out.emplace_back(m.wParam, m.lParam);
    return out;
  }
  RecordingTaskHost host;
  FakeMapiProvider mapi;
};

TEST_F(LocalSyncTaskTest, AThemeWithAMappingTakesOutlooksTasksIn) {
  man.GetCurrentTheme()->SetSetting(29, CString(u"<categories><category><type>4</type></category></categories>"));
  FakeOutlook outlook(mapi);
  auto item = outlook.AddItem(outlook.Folder(olFolderTasks), olTaskItem);
  item->Set(u"Subject", _variant_t(u"From the task"));
  RunTask();
  EXPECT_EQ(Count(u"SELECT Count(*) FROM Article WHERE ArtType=19 AND ArtTitle='From the task'"), 1);
  EXPECT_EQ(StateMessages(), (std::vector<std::pair<long, long>>{{theme, 1}, {theme, 0}}));
}

TEST_F(LocalSyncTaskTest, WithoutOutlookOrWithoutLocalChangesNothingIsImported) {
  RunTask();
  EXPECT_TRUE(StateMessages().empty()) << "no mapping, no links: no local sync needed";
  man.GetCurrentTheme()->SetSetting(29, CString(u"<categories><category><type>4</type></category></categories>"));
  RunTask();
  EXPECT_EQ(StateMessages(), (std::vector<std::pair<long, long>>{{theme, 1}, {theme, 0}}));
  EXPECT_EQ(Count(u"SELECT Count(*) FROM Article WHERE ArtType=19"), 0);
}

}  // namespace
}  // namespace kel::test
