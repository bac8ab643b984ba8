// What the background manager does with the errors it catches: a command the user gave
// that fails shows why and writes nothing; work nobody asked for logs the error under the
// manager's own name and gives the safe answer.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/TaskEvent.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "platform/dao/Dao.h"
#include "platform/ui/MessageBox.h"
#include "quandel/DocumentsOnHold.h"
#include "quandel/NewThemeWizard.h"
#include "quandel/ReminderList.h"
#include "quandel/ReminderThread.h"
#include "tests/datamanager/ArticleTestUtil.h"
#include "tests/client/ClientLogCapture.h"
#include "tests/datamanager/DataManTestUtil.h"

namespace kel::test {
namespace manager_caught_errors {

using namespace QelDataMan;

constexpr double kNow = 46000.5;
constexpr double kMinute = 1.0 / 1440;
constexpr long kPropReminder = 0x20009;

class ManagerCaughtErrorsTest : public ArticleTestBase {
 protected:
  void SetUp() override {
    ArticleTestBase::SetUp();
    ex.Open(CString::FromUtf8(m.path).GetString());
    ReminderThread::TakeRequests();
    oldBoxes = kel::ui::SetMessageBoxService(&boxes);
    log = std::make_unique<ClientLogCapture>();
    SetCaughtErrorProgram("Quandel");
  }
  void TearDown() override {
    SetCaughtErrorProgram(nullptr);
    log.reset();
    kel::ui::SetMessageBoxService(oldBoxes);
    ArticleTestBase::TearDown();
  }
  long Task(const char16_t* title, double reminder) {
    MArticleEx art(m.get());
    art.ArtType = artTask;
    art.SetTitleUser(title);
    CTask task(&art);
    task.SetDueDate(kNow + 1);
    task.SetReminder(reminder);
    task.Update();
    return art.ArtID;
  }
  double StoredReminder(long article) {
    MArticleEx art(m.get(), article);
    return art.GetValueD(kPropReminder);
  }
  // A statement run straight on the manager's database file.
  void Exec(const std::string& sql) {
    ASSERT_EQ(sqlite3_exec(ex.GetDatabase()->GetDatabase()->Handle(), sql.c_str(), nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sql;
  }
  static bool Logged(const std::string& start) {
    for (const std::string& line : ClientLogCapture::Lines())
      if (line.rfind(start, 0) == 0) return true;
    return false;
  }

  MManagerEx ex;
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::MessageBoxService* oldBoxes = nullptr;
  // The lines logged while the test runs (the sink is the client's and the manager's one).
  std::unique_ptr<ClientLogCapture> log;
};

// Snoozing or dismissing a reminder the database refuses to change tells the user; the
// stored reminder and its row stay and the reminders thread hears of no change.
TEST_F(ManagerCaughtErrorsTest, AReminderChangeTheDatabaseRefusesShowsWhyAndKeepsTheReminder) {
  struct Case {
    const char* name;
    std::function<void(CReminderList& list, long key)> run;
  } cases[] = {
      {"snooze", [](CReminderList& list, long key) { list.Snooze(key, 15, kNow); }},
      {"dismiss", [](CReminderList& list, long key) { list.Dismiss(key); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CReminderList list(ex);
    const long task = Task(u"Report", kNow - kMinute);
    const long key = list.RefreshItem(theme, task);
    ASSERT_GT(key, 0);
    Exec("CREATE TRIGGER RefuseReminder BEFORE UPDATE ON ArtPropertyValue BEGIN SELECT RAISE(ABORT, 'refused'); "
         "END");
    boxes.Clear();
    ClientLogCapture::Lines().clear();
    c.run(list, key);
    Exec("DROP TRIGGER RefuseReminder");
    const std::vector<kel::ui::RecordingMessageBoxService::Box> shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u) << "the user learns the reminder did not change";
    EXPECT_EQ(std::u16string(shown[0].text).rfind(u"A database operation failed.", 0), 0u)
        << CString(shown[0].text).ToUtf8();
    EXPECT_TRUE(ClientLogCapture::Lines().empty()) << "shown, not logged";
    EXPECT_NEAR(StoredReminder(task), kNow - kMinute, 1e-9);
    EXPECT_TRUE(ReminderThread::TakeRequests().empty());
    EXPECT_NE(list.Find(key), nullptr) << "the reminder still waits, so its row stays";
    // Allowed again, the same command goes through and the row goes.
    boxes.Clear();
    c.run(list, key);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(list.Find(key), nullptr);
    EXPECT_FALSE(ReminderThread::TakeRequests().empty()) << "the thread hears of the stored change";
  }
}

// Reads nobody asked for that fail are logged under the manager's name and give the
// safe answer: no servers offered, no themes with documents on hold. Whole again, they
// answer without a line.
TEST_F(ManagerCaughtErrorsTest, ReadsNobodyAskedForLogTheirFailureUnderTheManagersName) {
  struct Case {
    const char* name;
    const char* table;
    std::function<void()> run;
    const char* line;
  } cases[] = {
      {"the servers offered", "Servers", [&] { EXPECT_EQ(FillServersCombo(nullptr, ex), 0); },
       "Quandel: servers: listing the servers: "},
      {"documents on hold", "Themes", [&] { EXPECT_TRUE(CollectOnHoldThemes(ex).empty()); },
       "Quandel: documents on hold: collecting the themes: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string table = c.table;
    Exec("ALTER TABLE " + table + " RENAME TO " + table + "Gone");
    ClientLogCapture::Lines().clear();
    boxes.Clear();
    c.run();
    Exec("ALTER TABLE " + table + "Gone RENAME TO " + table);
    EXPECT_TRUE(boxes.Boxes().empty()) << "logged, not shown";
    const std::vector<std::string>& lines = ClientLogCapture::Lines();
    EXPECT_TRUE(Logged(c.line)) << (lines.empty() ? std::string("no line") : lines.front());
  }
  ClientLogCapture::Lines().clear();
  CollectOnHoldThemes(ex);
  EXPECT_TRUE(ClientLogCapture::Lines().empty());
}

}  // namespace manager_caught_errors
}  // namespace kel::test
