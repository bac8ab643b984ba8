// The reminder dialog's list over a real database: rows rewritten rather than doubled,
// the columns (an overdue task's elapsed days), snooze and dismiss written to the
// article and reported to the reminders thread, and the re-check that drops future,
// cleared and completed reminders.
#include <gtest/gtest.h>

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/TaskEvent.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/StringRes.h"
#include "quandel/ReminderList.h"
#include "quandel/ReminderThread.h"
#include "tests/datamanager/ArticleTestUtil.h"
#include "tests/datamanager/DataManTestUtil.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// Dates are days with the time as fraction, so .5 is noon and a minute is 1/1440.
constexpr double kNow = 46000.5;
constexpr double kMinute = 1.0 / 1440;

class ReminderListTest : public ArticleTestBase {
 protected:
  void SetUp() override {
    ArticleTestBase::SetUp();
    // A second manager on the same database file: the list works through ex, while the tests
    // create and read articles through m.
    ex.Open(CString::FromUtf8(m.path).GetString());
    // The request queue belongs to the class, not to an object, so anything an earlier test left
    // there is thrown away first.
    ReminderThread::TakeRequests();
  }
  // Stores a task and returns its id, which is read after Update has written the article. Due date
  // and reminder are separate: most tests put the reminder a minute in the past so that it is due.
  long Task(const char16_t* title, double due, double reminder, VyxTaskStatus status = tskInProgress) {
    MArticleEx art(m.get());
    art.ArtType = artTask;
    art.SetTitleUser(title);
    art.ArtText = u"Task text";
    CTask task(&art);
    task.SetStatus(status);
    task.SetDueDate(due);
    task.SetReminder(reminder);
    task.Update();
    return art.ArtID;
  }
  long Event(const char16_t* title, double start, double reminder) {
    MArticleEx art(m.get());
    art.ArtType = artEvent;
    art.SetTitleUser(title);
    QelDataMan::CEvent event(&art);
    event.SetStartTime(start);
    event.SetEndTime(start + 1.0 / 24);
    event.SetReminder(reminder);
    event.Update();
    return art.ArtID;
  }
  // Loads the article anew, so the value comes from the database and not from the list's row.
  // 0x20009 is the property in which the reminder is kept.
  double StoredReminder(long article) {
    MArticleEx art(m.get(), article);
    return art.GetValueD(0x20009);
  }
  MManagerEx ex;
};

TEST_F(ReminderListTest, ARefreshedArticleKeepsItsRowAndTheColumnsShowDatesAndTheTheme) {
  CReminderList list(ex);
  // Due three days before now, so its date column shows the elapsed 3.0 days with the overdue
  // text. The next task is due later the same day and shows a plain date, and the event shows its
  // start, 09:00 on the following day, without seconds.
  const long overdue = Task(u"Report", kNow - 3, kNow - kMinute);
  const long today = Task(u"Call", kNow + 0.2, kNow - kMinute);
  const long meeting = Event(u"Meeting", 46001.375, kNow - kMinute);
  const long a = list.RefreshItem(theme, overdue);
  const long b = list.RefreshItem(theme, today);
  const long c = list.RefreshItem(theme, meeting);
  // Refreshing goes by theme and article: a known pair gets its existing key back and its row is
  // rewritten.
  EXPECT_EQ(list.RefreshItem(theme, overdue), a) << "no second row";
  EXPECT_EQ(list.Keys(), (std::vector<long>{a, b, c}));
  EXPECT_EQ(list.Find(a)->text, CString(u"Task text"));
  EXPECT_EQ(list.Cell(a, 0, kNow), CString(u"Report"));
  EXPECT_EQ(list.Cell(a, 1, kNow), CDateTime(3.0).FormatDuration() + CStringResArray(2182)[6]);
  EXPECT_NE(list.Cell(a, 1, kNow).Find(u"overdue"), -1) << list.Cell(a, 1, kNow).ToUtf8();
  EXPECT_EQ(list.Cell(b, 1, kNow), CDateTime(kNow + 0.2).FormatDate());
  EXPECT_EQ(list.Cell(c, 1, kNow), CDateTime(46001.375).FormatWithoutSec());
  EXPECT_EQ(list.Cell(c, 2, kNow), m->GetCurrentTheme()->GetTitle());
  EXPECT_EQ(list.RefreshItem(theme, 999999), 0) << "an article that cannot be read";
}

TEST_F(ReminderListTest, SnoozeAndDismissWriteTheReminderAndTellTheThread) {
  CReminderList list(ex);
  const long task = Task(u"Report", kNow + 1, kNow - kMinute);
  const long event = Event(u"Meeting", kNow + 1, kNow - kMinute);
  const long a = list.RefreshItem(theme, task);
  const long b = list.RefreshItem(theme, event);
  // Snoozing counts from the time passed in, not from the old reminder: 15 minutes after noon. The
  // row also leaves the list, which is why the list is empty once b is dismissed.
  list.Snooze(a, 15, kNow);
  EXPECT_NEAR(StoredReminder(task), kNow + 15 * kMinute, 1e-9);
  list.Dismiss(b);
  EXPECT_EQ(StoredReminder(event), 0.0);
  EXPECT_TRUE(list.IsEmpty());
  // Taking the requests empties the queue. SetUp emptied it before, so these two come from the
  // snooze and the dismissal, in that order.
  const auto requests = ReminderThread::TakeRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].kind, ReminderThread::Request::ArticleDate);
  EXPECT_EQ(requests[0].item, task);
  EXPECT_NEAR(requests[0].date, kNow + 15 * kMinute, 1e-9);
  EXPECT_EQ(requests[1], (ReminderThread::Request{ReminderThread::Request::ArticleDate, theme, event, 0.0}));
  // The list is empty by now, yet the counter goes on from the last key given out, so an old key
  // cannot come to mean another row.
  EXPECT_EQ(list.RefreshItem(theme, task), b + 1) << "keys are never reused";
}

TEST_F(ReminderListTest, TheRecheckKeepsOnlyRemindersStillDue) {
  CReminderList list(ex);
  const long due = Task(u"Due", kNow + 1, kNow - kMinute);
  const long future = Task(u"Future", kNow + 1, kNow - kMinute);
  const long cleared = Event(u"Cleared", kNow + 1, kNow - kMinute);
  const long completed = Task(u"Done", kNow + 1, kNow - kMinute);
  // All four are due when added. The blocks below then change three of them in the database
  // without telling the list.
  for (long id : {due, future, cleared, completed}) list.RefreshItem(theme, id);
  {
    MArticleEx art(m.get(), future);
    art.PutValue(0x20009, kNow + 10 * kMinute);
    art.Update();
  }
  {
    MArticleEx art(m.get(), cleared);
    art.PutValue(0x20009, 0.0);
    art.Update();
  }
  {
    MArticleEx art(m.get(), completed);
    // Only the status is set here, through the task view of the article; the article's own Update
    // then writes it.
    CTask(&art).SetStatus(tskCompleted);
    art.Update();
  }
  // Reads the articles again: the one moved ten minutes ahead, the one with reminder 0 and the
  // completed one lose their rows.
  list.RecheckTheme(theme, kNow);
  ASSERT_EQ(list.Keys().size(), 1u);
  EXPECT_EQ(list.Find(list.Keys()[0])->article, due);
  // Removal goes by theme and article, unlike Snooze and Dismiss, which take the row's key.
  list.RemoveItem(theme, due);
  EXPECT_TRUE(list.IsEmpty());
}

}  // namespace
}  // namespace kel::test
