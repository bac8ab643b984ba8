// Reminders: the two query documents, the wait before the next due check, the table's
// rules, the reminders loaded from a real database (events, open tasks, a week
// ahead), the requests other threads queue (each handled on its own), the due check
// in theme and article order with one beep per theme, and the reload on a new day.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/TaskEvent.h"
#include "kelmirshare/foundation/DateTime.h"
#include "quandel/ReminderThread.h"
#include "tests/datamanager/ArticleTestUtil.h"
#include "tests/datamanager/DataManTestUtil.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

constexpr double kReminderNow = 46000.5;  // 2025-12-09 12:00
constexpr double kReminderMinute = 1.0 / 1440;

// Both queries share one date range. Its end is a week ahead cut to midnight: 46000.5 plus 7 is
// 46007.5, which becomes 46007.0. A reminder later on that last day is therefore left for the next
// day's load.
TEST(ReminderRules, TheQueriesAskForEventsAndOpenTasksFromDay25570ToAWeekAhead) {
  const std::string events = ReminderThread::EventsQuery(kReminderNow).ToUtf8();
  const std::string tasks = ReminderThread::TasksQuery(kReminderNow).ToUtf8();
  const std::string from = CDateTimeISO(25570.0).FormatISO().ToUtf8();
  const std::string till = CDateTimeISO(46007.0).FormatISO().ToUtf8();
  EXPECT_EQ(from, "1970-01-02 00:00:00");
  EXPECT_EQ(till, "2025-12-16 00:00:00");
  const std::string range = "<DateRange><From>" + from + "</From><Till>" + till + "</Till></DateRange>";
  EXPECT_NE(events.find("<Articles><Type>Event</Type><EventReminder>" + range + "</EventReminder></Articles>"),
            std::string::npos)
      << events;
  // The open states are listed one by one, and Completed is not among them, so finished tasks are
  // never fetched.
  EXPECT_NE(tasks.find("<Articles><Type>Task</Type><TaskState>NotStarted</TaskState><TaskState>InProgress</TaskState>"
                       "<TaskState>Waiting</TaskState><TaskState>Deferred</TaskState><TaskReminder>" +
                       range + "</TaskReminder></Articles>"),
            std::string::npos)
      << tasks;
}

TEST(ReminderRules, TheWaitEndsHalfASecondAfterTheNextReminderOrAtOnceForOneDue) {
  // One minute is 60000 ms, and the added 500 make the wait end just after the reminder, not just
  // before it.
  EXPECT_EQ(ReminderThread::WaitMs(kReminderNow + kReminderMinute, kReminderNow), 60500u);
  // 200 ms late plus the half second would still give 300, but a date already reached gives no
  // wait at all.
  EXPECT_EQ(ReminderThread::WaitMs(kReminderNow - 200.0 / 86400000.0, kReminderNow), 0u);
  EXPECT_EQ(ReminderThread::WaitMs(kReminderNow, kReminderNow), 0u);
  // With no reminder to wait for, the wait has no end of its own and only a queued request can cut
  // it short.
  EXPECT_EQ(ReminderThread::WaitMs(std::nullopt, kReminderNow), INFINITE);
}

// Follows one table through storing, reporting and releasing. An entry that was reported is marked
// as shown and then counts neither for Next nor for TakeDue until the mark is cleared or the entry
// is dropped.
TEST(ReminderRules, TheTableKeepsValidDatesAndReportsEachDueEntryOnce) {
  CReminderTable table;
  table.Store(2, 20, kReminderNow - kReminderMinute);
  table.Store(2, 10, kReminderNow - 2 * kReminderMinute);
  table.Store(1, 30, kReminderNow);
  table.Store(1, 40, kReminderNow + kReminderMinute);
  table.Store(3, 50, 60000.0);  // after 2038: never held
  table.Store(3, 51, 0.0);
  // Both dates were refused, yet theme 3 has a set, only an empty one; at would throw if it were
  // absent.
  EXPECT_EQ(table.Sets().at(3).size(), 0u);
  EXPECT_EQ(table.Next(), kReminderNow - 2 * kReminderMinute);
  std::vector<long> themes;
  const auto due = table.TakeDue(kReminderNow, &themes);
  // Sorted by theme and then article, not by date: 30 comes first though it fell due last. A date
  // equal to now counts as due. Each theme is listed once, however many of its entries are due.
  EXPECT_EQ(due, (std::vector<std::pair<long, long>>{{1, 30}, {2, 10}, {2, 20}}));
  EXPECT_EQ(themes, (std::vector<long>{1, 2}));
  EXPECT_EQ(table.Next(), kReminderNow + kReminderMinute) << "shown entries wait";
  EXPECT_TRUE(table.TakeDue(kReminderNow, nullptr).empty());
  // The date changes but the mark stays, so the entry would not be reported again. Whoever wants
  // that must clear the mark, here for this one entry.
  table.Store(2, 10, kReminderNow - kReminderMinute);
  EXPECT_TRUE(table.Sets().at(2).at(10).shown) << "a new date keeps the shown flag";
  table.ClearShown(2, 10);
  EXPECT_EQ(table.TakeDue(kReminderNow, nullptr), (std::vector<std::pair<long, long>>{{2, 10}}));
  table.ClearShown();
  // Without arguments all marks are cleared, so 30, 10 and 20 come back; 40 is still a minute
  // ahead.
  EXPECT_EQ(table.TakeDue(kReminderNow, nullptr).size(), 3u);
  table.Store(2, 10, 0.0);
  EXPECT_EQ(table.Sets().at(2).count(10), 0u) << "a cleared reminder drops the entry";
}

class ReminderThreadTest : public ArticleTestBase {
 protected:
  void SetUp() override {
    ArticleTestBase::SetUp();
    ex.Open(CString::FromUtf8(m.path).GetString());
    // The request queue is shared by the whole class, so leftovers of an earlier test must not
    // reach this one.
    ReminderThread::TakeRequests();
    ReminderThread::Hooks hooks;
    // Reads the fixture's clock each time it is called, so a test moves time by setting now.
    hooks.now = [this] { return now; };
    hooks.due = [this](long theme, long article) { posted.emplace_back(theme, article); };
    // Beeps go into the same list as the reports, so one comparison shows both what was reported
    // and that the beep follows the theme's articles.
    hooks.beep = [this] { posted.emplace_back(-1, -1); };
    hooks.articleDelayMs = 0;
    thread.SetHooks(hooks);
  }
  // Stores an event that starts an hour after its reminder and lasts an hour, and returns its id.
  long Event(const char16_t* title, double reminder) {
    MArticleEx art(m.get());
    art.ArtType = artEvent;
    art.SetTitleUser(title);
    QelDataMan::CEvent event(&art);
    event.SetStartTime(reminder + 1.0 / 24);
    event.SetEndTime(reminder + 2.0 / 24);
    event.SetReminder(reminder);
    event.Update();
    return art.ArtID;
  }
  long Task(const char16_t* title, double reminder, VyxTaskStatus status) {
    MArticleEx art(m.get());
    art.ArtType = artTask;
    art.SetTitleUser(title);
    CTask task(&art);
    task.SetStatus(status);
    task.SetReminder(reminder);
    task.Update();
    return art.ArtID;
  }
  // The thread's reminders for the fixture's theme. A theme without a set gives an empty one, so
  // callers need not tell the two apart.
  CReminderTable::Set Held() {
    const auto table = thread.Table();
    auto it = table.Sets().find(theme);
    return it == table.Sets().end() ? CReminderTable::Set{} : it->second;
  }
  bool Holds(long article) { return Held().count(article) > 0; }

  MManagerEx ex;
  ReminderThread thread;
  std::vector<std::pair<long, long>> posted;  // (-1, -1): a beep
  double now = kReminderNow;
};

TEST_F(ReminderThreadTest, EventsAndOpenTasksOfTheWeekAheadAreLoaded) {
  const long soon = Event(u"Soon", kReminderNow + 60 * kReminderMinute);
  const long past = Event(u"Past", kReminderNow - 200.0 / 86400000.0);
  const long open = Task(u"Open", kReminderNow + 2, tskInProgress);
  const long done = Task(u"Done", kReminderNow + 2, tskCompleted);
  const long later = Event(u"Later", kReminderNow + 8);
  // With -1 the fixture's theme is loaded without its id being given.
  thread.Load(ex, -1);
  EXPECT_TRUE(Holds(soon));
  EXPECT_TRUE(Holds(past));
  EXPECT_TRUE(Holds(open));
  EXPECT_FALSE(Holds(done)) << "a completed task";
  EXPECT_FALSE(Holds(later)) << "more than seven days ahead";
  thread.CheckDue();
  EXPECT_EQ(posted, (std::vector<std::pair<long, long>>{{theme, past}, {-1, -1}})) << "the one in the past at once";

  // Each new day the week ahead is loaded again: the far reminder comes in and falls
  // due without a restart.
  now = kReminderNow + 1.0;
  thread.ReloadOnNewDay(ex);
  EXPECT_FALSE(Holds(later)) << "still a week and a half day ahead";
  now = kReminderNow + 2.0;
  thread.ReloadOnNewDay(ex);
  EXPECT_TRUE(Holds(later));
  // Exactly the date of the far reminder, which already counts as due.
  now = kReminderNow + 8.0;
  thread.ReloadOnNewDay(ex);
  posted.clear();
  thread.CheckDue();
  // The other events and the open task have fallen due by now as well, so the list is searched for
  // the one entry instead of compared whole.
  EXPECT_NE(std::find(posted.begin(), posted.end(), std::pair<long, long>{theme, later}), posted.end());
}

TEST_F(ReminderThreadTest, RequestsChangeTheTableEachOnItsOwn) {
  const long a = Event(u"A", kReminderNow + 60 * kReminderMinute);
  const long b = Task(u"B", kReminderNow + 60 * kReminderMinute, tskNotStarted);
  thread.Load(ex, -1);
  ASSERT_TRUE(Holds(b));
  // The task is completed elsewhere: its update drops it.
  {
    MArticleEx art(m.get(), b);
    CTask task(&art);
    task.SetStatus(tskCompleted);
    task.Update();
  }
  // Queueing alone changes nothing in the table; that happens when ProcessRequests takes the
  // request and reads the article again.
  ReminderThread::QueueArticleRequest(theme, b);
  thread.ProcessRequests(ex);
  EXPECT_FALSE(Holds(b));
  // A request that fails (the reminders cannot be read) before another one.
  Trigger("ALTER TABLE ArtPropertyValue RENAME TO ArtPropertyValueAway");
  EXPECT_ANY_THROW(thread.Load(ex, 987654)) << "loading fails now";
  ReminderThread::QueueThemeRequest(theme);
  // This request brings its date along, so it can be carried out while the reminders cannot be
  // read.
  ReminderThread::QueueArticleDateRequest(theme, a, kReminderNow - kReminderMinute);  // snoozed into the past
  thread.ProcessRequests(ex);
  Trigger("ALTER TABLE ArtPropertyValueAway RENAME TO ArtPropertyValue");
  ASSERT_TRUE(Holds(a)) << "the request after the failing one was handled";
  EXPECT_DOUBLE_EQ(Held().at(a).date, kReminderNow - kReminderMinute);

  thread.CheckDue();
  thread.CheckDue();
  // One report and one beep; the second check adds nothing because the entry is marked as shown.
  EXPECT_EQ(posted.size(), 2u) << "reported once";
  ReminderThread::QueueDialogClosed();
  thread.ProcessRequests(ex);
  thread.CheckDue();
  EXPECT_EQ(posted.size(), 4u) << "reported again after the dialog closed";

  // Changes the table only. The stored event keeps its reminder an hour ahead, which is why
  // reading the theme again brings it back below.
  ReminderThread::QueueArticleDateRequest(theme, a, 0.0);  // dismissed
  thread.ProcessRequests(ex);
  EXPECT_FALSE(Holds(a));
  ReminderThread::QueueThemeRequest(theme);
  thread.ProcessRequests(ex);
  EXPECT_TRUE(Holds(a)) << "the theme's reminders read again";
  ReminderThread::QueueRemoveRequest(theme, a);
  thread.ProcessRequests(ex);
  EXPECT_FALSE(Holds(a));
  // Article 0 stands for the theme as a whole, not for a single entry.
  ReminderThread::QueueRemoveRequest(987654, 0);
  thread.ProcessRequests(ex);
  EXPECT_EQ(thread.Table().Sets().count(987654), 0u) << "a theme that is gone loses its set";
}

TEST_F(ReminderThreadTest, TheThreadReportsADueReminderAndWakesForQueuedRequests) {
  const long a = Event(u"A", kReminderNow - kReminderMinute);
  // The due hook runs on the reminder thread here, while the test polls the same list.
  std::mutex seenLock;
  std::vector<long> seen;
  ReminderThread::Hooks hooks;
  hooks.now = [] { return kReminderNow; };
  hooks.due = [&](long, long article) {
    std::lock_guard<std::mutex> lock(seenLock);
    seen.push_back(article);
  };
  hooks.beep = [] {};
  const std::string path = m.path;
  // The thread opens a manager of its own on the same file. The path is captured as a copy, so the
  // hook does not reach into the fixture from the other thread.
  hooks.open = [path](MManagerEx& man) { man.Open(CString::FromUtf8(path).GetString()); };
  thread.SetHooks(hooks);
  ReminderThread::QueueThemeRequest(theme);  // cuts the first wait short
  ASSERT_TRUE(thread.CreateThread());
  auto count = [&] {
    std::lock_guard<std::mutex> lock(seenLock);
    return seen.size();
  };
  // One deadline for both waits. They end early on success; on failure the final comparison
  // reports what was missing.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (count() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Queued only after the first report has been seen. Clearing the mark earlier could come before
  // the entry was shown, and then there would be no second report.
  ReminderThread::QueueDialogClosed();  // wakes the waiting thread: reported again
  while (count() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The hooks refer to locals of this test, so the thread has to end before they go out of scope.
  // After this the list no longer changes, and the comparison also shows that there was no third
  // report.
  thread.Stop();
  std::lock_guard<std::mutex> lock(seenLock);
  EXPECT_EQ(seen, (std::vector<long>{a, a}));
}

}  // namespace
}  // namespace kel::test
