// The reminder dialog's Snooze all and Dismiss all when the database refuses the
// change: the user sees one error box (not one per reminder), every row stays and no
// reminder changes; allowed again, the same button takes all rows away.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/TaskEvent.h"
#include "kelmirshare/foundation/DateTime.h"
#include "platform/dao/Dao.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/controls/CommCtrl.h"
#include "quandel/ReminderDlg.h"
#include "quandel/ReminderThread.h"
#include "tests/datamanager/ArticleTestUtil.h"
#include "tests/datamanager/DataManTestUtil.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

constexpr long kPropReminder = 0x20009;

class ReminderAllRefusedTest : public ArticleTestBase {
 protected:
  void SetUp() override {
    ArticleTestBase::SetUp();
    ex.Open(CString::FromUtf8(m.path).GetString());
    ReminderThread::TakeRequests();
    oldBoxes = kel::ui::SetMessageBoxService(&boxes);
    dialog = std::make_unique<CReminderDlg>(ex);
    dialog->SetRecheckDelay(0);
  }
  void TearDown() override {
    if (dialog->IsOpen()) dialog->DestroyWindow();
    dialog.reset();
    kel::ui::SetMessageBoxService(oldBoxes);
  }
  long Task(const char16_t* title) {
    MArticleEx art(m.get());
    art.ArtType = artTask;
    art.SetTitleUser(title);
    CTask task(&art);
    task.SetStatus(tskInProgress);
    task.SetDueDate(static_cast<double>(CDateTime()) + 1);
    task.SetReminder(static_cast<double>(CDateTime()) - 1.0 / 1440);
    task.Update();
    return art.ArtID;
  }
  double Reminder(long article) { return MArticleEx(m.get(), article).GetValueD(kPropReminder); }
  int Rows() {
    return static_cast<int>(
        SendMessageW(GetDlgItem(dialog->m_hWnd, CReminderDlg::kList), LVM_GETITEMCOUNT, 0, 0));
  }
  void Press(int id) { SendMessageW(dialog->m_hWnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
  void Exec(const std::string& sql) {
    ASSERT_EQ(sqlite3_exec(ex.GetDatabase()->GetDatabase()->Handle(), sql.c_str(), nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sql;
  }

  MManagerEx ex;
  std::unique_ptr<CReminderDlg> dialog;
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::MessageBoxService* oldBoxes = nullptr;
};

TEST_F(ReminderAllRefusedTest, ARefusedRoundShowsOneBoxAndKeepsEveryRowAllowedAgainAllGo) {
  struct Case {
    const char* name;
    int button;
    bool asks;  // dismiss all asks first
  } cases[] = {
      {"snooze all", 6, false},
      {"dismiss all", 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<long> tasks = {Task(u"Report"), Task(u"Call"), Task(u"Mail")};
    dialog->ShowWindowNormal();
    ASSERT_TRUE(dialog->IsOpen());
    for (long task : tasks) dialog->RefreshItem(theme, task);
    ASSERT_EQ(Rows(), 3);
    SetDlgItemTextW(dialog->m_hWnd, CReminderDlg::kSnooze, u"15");
    std::vector<double> before;
    for (long task : tasks) before.push_back(Reminder(task));

    Exec("CREATE TRIGGER RefuseReminder BEFORE UPDATE ON ArtPropertyValue BEGIN SELECT RAISE(ABORT, 'refused'); "
         "END");
    boxes.Clear();
    ReminderThread::TakeRequests();
    if (c.asks) boxes.QueueWarningAnswer({IDYES, false});
    Press(c.button);
    Exec("DROP TRIGGER RefuseReminder");
    const std::vector<kel::ui::RecordingMessageBoxService::Box> shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u) << "one box for the round, not one per reminder";
    EXPECT_EQ(std::u16string(shown[0].text).rfind(u"A database operation failed.", 0), 0u)
        << CString(shown[0].text).ToUtf8();
    ASSERT_TRUE(dialog->IsOpen());
    EXPECT_EQ(Rows(), 3) << "every reminder still waits";
    for (size_t i = 0; i < tasks.size(); ++i) EXPECT_DOUBLE_EQ(Reminder(tasks[i]), before[i]) << i;
    EXPECT_TRUE(ReminderThread::TakeRequests().empty()) << "the thread hears of no change";

    boxes.Clear();
    if (c.asks) boxes.QueueWarningAnswer({IDYES, false});
    Press(c.button);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_FALSE(dialog->IsOpen()) << "all rows went and the dialog with them";
    for (size_t i = 0; i < tasks.size(); ++i) EXPECT_NE(Reminder(tasks[i]), before[i]) << i;
  }
}

}  // namespace
}  // namespace kel::test
