// A sync the manager's task manager runs against the test theme server, with the
// program's own task host: the sync window follows it and "Synchronize.log" keeps
// it; a new internal message that the sync brings is announced in the tray and by
// the notice popup once the frame's timer after the sync comes.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/paths/PathText.h"
#include "platform/win/PropSheet.h"
#include "quandel/AutoGroom.h"
#include "quandel/ManagerFrameWnd.h"
#include "quandel/ManagerProgram.h"
#include "quandel/NoticePopup.h"
#include "quandel/SyncWindow.h"
#include "quandel/tasks/SyncTask.h"
#include "quandel/tasks/TaskHost.h"
#include "quandel/tasks/TasksManager.h"
#include "stilmon/StilmonSource.h"
#include "tests/sync/SyncTestClient.h"
#include "tests/ui/UiTestSupport.h"

namespace kel::test {
namespace {


CString Text(HWND window) {
  char16_t text[8192] = {};
  GetWindowTextW(window, text, 8192);
  return CString(text);
}

std::string FileText(const CString& path) {
  std::ifstream in(kel::ToPosixPath(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SyncOnServerTest : public SharedThemeTest {
 protected:
  void SetUp() override {
    stilmon::SetSourceFactory(stilmon::MakeSilentSource);
    SetCreateSyncObject(nullptr);
    SharedThemeTest::SetUp();
    tasks = std::make_unique<CTasksManager>(host);
    previous = AutoGroom::SetLocalInterface(tasks.get());
  }
  void TearDown() override {
    AutoGroom::SetLocalInterface(previous);
    EXPECT_TRUE(tasks->StopWithin(5000));
    tasks.reset();
    stilmon::SetSourceFactory(nullptr);
  }
  // The theme's sync as the user asks for it, run by the task manager on its threads
  // while this thread answers the windows.
  bool SyncJane() {
    tasks->ExecTask(jane->themeId, 5, 15, 0, 1);
    tasks->StartDueTasks(true);
    return PumpUiUntil(
        [&] {
          tasks->EndFinishedTasks();
          return tasks->RunningCount() == 0;
        },
        30000);
  }

  DataManTaskHost host;
  std::unique_ptr<CTasksManager> tasks;
  AutoGroom::ILocalInterface* previous = nullptr;
};

TEST_F(SyncOnServerTest, TheSyncWindowFollowsASyncOfTheServerAndTheLogKeepsIt) {
  jane->AddArticle(u"Agenda", u"for Monday");
  max->AddArticle(u"Minutes", u"of Friday");
  max->SyncUntilQuiet(peer);
  const std::string before = FileText(GetSyncTraceLog().GetPath());

  CSyncWindow window;
  HWND sheet = window.Create(nullptr);
  ASSERT_NE(sheet, nullptr);
  HWND page = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_INDEXTOHWND, 0, 0));
  HWND messages = GetDlgItem(page, CSyncProgressPage::kMessages);
  ASSERT_TRUE(SyncJane());
  // The last report reaches the page through its queue.
  EXPECT_TRUE(PumpUiUntil([&] { return Text(messages).Find(u"Completed: sent=") >= 0; }, 5000)) << Text(messages).ToUtf8();

  const CString shown = Text(messages);
  const CString started = CString(CStringResource(CSyncWindow::kStrCaption)) + u": ";
  EXPECT_EQ(shown.Find(started), 0) << "the theme's start comes first: " << shown.ToUtf8();
  EXPECT_GT(std::stoi("0" + Text(GetDlgItem(page, CSyncProgressPage::kSent)).ToUtf8()), 0);
  EXPECT_GT(std::stoi("0" + Text(GetDlgItem(page, CSyncProgressPage::kReceived)).ToUtf8()), 0);
  EXPECT_EQ(Text(sheet), CString(CStringResource(CSyncWindow::kStrCaption))) << "no sync runs any more";
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, CSyncProgressPage::kStop)));
  EXPECT_GT(ServerIdOf("Agenda"), 0) << "the sync really ran";
  EXPECT_EQ(jane->Scalar(u"SELECT Count(*) FROM Article WHERE ArtTitle='Minutes'"), 1);

  // The log file holds the same sync after what it held before.
  const std::string after = FileText(GetSyncTraceLog().GetPath());
  ASSERT_GT(after.size(), before.size());
  const std::string added = after.substr(before.size());
  EXPECT_NE(added.find(started.ToUtf8()), std::string::npos) << added;
  EXPECT_NE(added.find("Completed: sent="), std::string::npos) << added;
  DestroyWindow(sheet);
}

TEST_F(SyncOnServerTest, AMessageTheSyncBringsIsAnnouncedInTheTrayAndThePopup) {
  ASSERT_TRUE(CreateManager());
  GetManager()->OpenDefaultIfNeeded();  // Jane's database
  CNoticePopup::SetIdleProbe([](DWORD) { return false; });  // the user is at the desk
  CManagerFrame frame;
  ASSERT_NE(frame.CreateFrame(), nullptr);
  HWND main = frame.m_hWnd;
  KelmirShare::InitKelmirShareMainWnd(&main);

  max->AddMessage(u"Lunch today?", u"At noon, downstairs.");
  max->SyncUntilQuiet(peer);
  ASSERT_TRUE(SyncJane());
  const long arrived = jane->Scalar(u"SELECT ArtID FROM Article WHERE ArtTitle='Lunch today?'");
  ASSERT_GT(arrived, 0);
  // The synced theme's hint started the notices' timer; its tick shows them.
  EXPECT_TRUE(PumpUiUntil([&] { return frame.IsTimerRunning(CManagerFrame::kSyncedTimer); }, 5000));
  SendMessageW(frame.m_hWnd, WM_TIMER, CManagerFrame::kSyncedTimer, 0);
  EXPECT_TRUE(frame.GetTray().IsSet(CManagerTray::kNewMessages));
  CNoticePopup* popup = frame.GetNoticePopup();
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->GetArticleId(), arrived);
  EXPECT_TRUE(popup->m_hWnd && IsWindowVisible(popup->m_hWnd));

  KelmirShare::InitKelmirShareMainWnd(nullptr);
  DestroyWindow(frame.m_hWnd);
  CNoticePopup::SetIdleProbe(nullptr);
  ReleaseManager();
}

}  // namespace
}  // namespace kel::test
