// The reminder dialog's Snooze all and Dismiss all when the database refuses the
// change: the user sees one error box (not one per reminder), every row stays and no
// reminder changes; allowed again, the same button takes all rows away.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>
#include <vector>

#include "kelmirshare/datamanager/ManagerEx.h"
#include "platform/dao/Dao.h"
#include "platform/ui/MessageBox.h"
#include "quandel/ReminderDlg.h"
#include "quandel/ReminderThread.h"
#include "tests/ui/ReminderDlgFixture.h"

namespace kel::test {
namespace {

struct ReminderAllRefusedTest : ReminderDlgFixture {
  // A statement run straight on the database file (a trigger that refuses a change).
  void Raw(const std::string& sql) {
    ASSERT_EQ(sqlite3_exec(ex.GetDatabase()->GetDatabase()->Handle(), sql.c_str(), nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sql;
  }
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
    const std::vector<long> tasks = {Task(u"Report", u""), Task(u"Call", u""), Task(u"Mail", u"")};
    dialog->ShowWindowNormal();
    ASSERT_TRUE(dialog->IsOpen());
    for (long task : tasks) dialog->RefreshItem(theme, task);
    ASSERT_EQ(Rows(), 3);
    SetDlgItemTextW(dialog->m_hWnd, CReminderDlg::kSnooze, u"15");
    std::vector<double> before;
    for (long task : tasks) before.push_back(Reminder(task));

    Raw("CREATE TRIGGER RefuseReminder BEFORE UPDATE ON ArtPropertyValue BEGIN SELECT RAISE(ABORT, 'refused'); "
         "END");
    boxes.Clear();
    ReminderThread::TakeRequests();
    if (c.asks) boxes.QueueWarningAnswer({IDYES, false});
    Press(c.button);
    Raw("DROP TRIGGER RefuseReminder");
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
