// The sync window over a sync log of the test's own: the progress page following the
// record step by step (title, status, bar, kilobytes, messages, the stop button and
// the answer it gives the sync), the errors page stepping through the errors with
// their details and reports, and the connection check mailing the route to support.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Server.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/CompoundFile.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/interchange/mail/MapiSend.h"
#include "platform/paths/PathText.h"
#include "platform/win/PropSheet.h"
#include "platform/win/controls/BasicControls.h"
#include "quandel/ErrorReport.h"
#include "quandel/ManagerProgram.h"
#include "quandel/SyncWindow.h"
#include "tests/datamanager/DataManTestUtil.h"
#include "tests/ui/UiTestSupport.h"
#include "tests/platform/RecordingLauncher.h"

namespace {

using kel::test::PumpUiUntil;

// The condition never holds, so messages run until the limit of 30 is up. The log's reports reach
// the pages through the message queue, and a check made without this could read the state from
// before them.
void SyncWndPump() { PumpUiUntil([] { return false; }, 30); }

// Text longer than 4095 characters is cut off, since the buffer also holds the closing null.
CString SyncText(HWND window) {
  char16_t text[4096] = {};
  GetWindowTextW(window, text, 4096);
  return CString(text);
}
CString SyncText(HWND page, int id) { return SyncText(GetDlgItem(page, id)); }
bool SyncEnabled(HWND page, int id) { return IsWindowEnabled(GetDlgItem(page, id)) != FALSE; }
// Sends the page the notification a button would send, so the handler has finished when this
// returns. It also gets through when the button is greyed, which lets a test prove that a click at
// the end of the list changes nothing.
void SyncClick(HWND page, int id) {
  SendMessageW(page, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(page, id)));
}
// Read from the resources, so the expected titles and first message lines follow the program's own
// string.
CString Caption() { return CStringResource(CSyncWindow::kStrCaption); }

// Each test gets its own log, database and theme row, and reports are recorded instead of mailed.
// A test feeds the log, opens the sheet on a page with Open and reads the controls through Page
// and SyncText.
class SyncWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreateManager());
    GetManager()->Open(CString::FromUtf8(kel::test::NewDatabaseFile("syncwindow")));
    team = kel::test::AddThemeRow(*GetManager()->GetDatabase()->GetDatabase(), u"team");
    // The stored title differs on purpose from the name "team" that the tests report at a sync's
    // start. The progress page must show the reported name, the errors page the title from the
    // database.
    GetManager()->GetDatabase()->GetDatabase()->Execute(
        CString(u"UPDATE Themes SET Title='Team work' WHERE ThemeID=") + CString(std::to_string(team).c_str()));
    // The mailer captures the fixture, so TearDown has to take it out again. Answering true makes
    // the mail count as sent; names[i] belongs to mails[i].
    errreport::SetMailer([this](const CMapiSendMailApp& m, const CString& name) {
      mails.push_back(m);
      names.push_back(name);
      return true;
    });
  }
  void TearDown() override {
    // The window goes first, while the manager and its database are still there for the pages.
    Close();
    errreport::SetMailer(nullptr);
    ReleaseManager();
  }
  // The window over the test's log, on a page.
  void Open(int page) {
    window = std::make_unique<CSyncWindow>(log);
    // The page is chosen before Create, so the sheet opens on it and a test can use that page at
    // once.
    window->SetActivePage(page);
    sheet = window->Create(nullptr);
    ASSERT_NE(sheet, nullptr);
    SyncWndPump();
  }
  // Can be called twice: a test may close the window itself and TearDown calls this again. The
  // native window is destroyed before the object behind it is freed.
  void Close() {
    if (sheet && IsWindow(sheet)) DestroyWindow(sheet);
    sheet = nullptr;
    window.reset();
  }
  // The index counts from zero: the tests use 0 for the progress page and 1 for the errors page.
  HWND Page(int i) { return reinterpret_cast<HWND>(SendMessageW(sheet, PSM_INDEXTOHWND, i, 0)); }
  // The report file of a mailed report: its description stream and whether it has an
  // error level (a report about an error, not the plain one).
  static std::pair<CString, bool> Report(const CMapiSendMailApp& mail) {
    // A mail without an attachment gives the same answer as a report without an error level.
    if (mail.GetAttach().empty()) return {CString(), false};
    std::string report = kel::ToPosixPath(mail.GetAttach()[0].first);
    // The compound file is read from beside its archive: for an attachment "report.x.zip" the last
    // four characters are dropped and "report.x" is opened, so the unpacked file must still exist
    // when this runs.
    if (report.size() > 4 && report.substr(report.size() - 4) == ".zip") report.resize(report.size() - 4);
    CompoundFile::CCompoundFileRead file(CString::FromUtf8(report));
    const CString levels = CompoundFile::CCompoundFileRead::ReadTextFileStream(file.OpenStream(u"QelDescr"));
    if (levels.Find(u"<Error>") < 0) return {CString(), false};
    return {CompoundFile::CCompoundFileRead::ReadUniTextStream(file.OpenStream(u"Description")), true};
  }

  // Declared before the window, because members are destroyed in reverse order and the window
  // works on this log.
  CSyncLog log{MakeMyKelmirPath(u"SyncWindowTest.log")};
  std::unique_ptr<CSyncWindow> window;
  HWND sheet = nullptr;
  long team = 0;
  std::vector<CMapiSendMailApp> mails;
  std::vector<CString> names;
};

// Runs one sync from start to end on the test's own thread. The steps share the log and the page,
// so their order matters.
TEST_F(SyncWindowTest, TheProgressPageFollowsTheRecordAndItsStopButtonStopsTheSync) {
  Open(CSyncWindow::kProgressPage);
  HWND page = Page(0);
  ASSERT_NE(page, nullptr);
  auto bar = [&] { return static_cast<long>(SendDlgItemMessageW(page, CSyncProgressPage::kProgress, PBM_GETPOS, 0, 0)); };
  EXPECT_EQ(SyncText(sheet), Caption());
  EXPECT_FALSE(SyncEnabled(page, CSyncProgressPage::kStop)) << "no sync runs";

  struct Step {
    const char* what;
    std::function<bool()> act;  // the answer the sync gets
    bool goOn;
    std::function<void()> check;
  };
  // Each step starts from what the one before it left. The received percentage, for example, is
  // checked against the 40 that the sent percentage set, and the later message line is expected
  // below the theme's line.
  const Step steps[] = {
      {"a sync begins with its theme: the title names it, its line is the first message",
       [&] {
         // The first argument tells the begin (0) from the end (1); the matching end call stands
         // after the loop.
         log.OnSyncBeginEnd(0, -1);
         return log.OnSyncInfo(CSyncLog::kThemeStart, team, team, u"team");
       },
       true,
       [&] {
         EXPECT_EQ(SyncText(sheet), Caption() + u" - team");
         EXPECT_EQ(SyncText(page, CSyncProgressPage::kMessages), Caption() + u": team\r\n");
         EXPECT_TRUE(SyncEnabled(page, CSyncProgressPage::kStop));
       }},
      {"1500 bytes sent show as 2 kilobytes, nothing received as 0",
       [&] { return log.OnSyncInfo(CSyncLog::kSentBytes, team, 1500, u""); }, true,
       [&] {
         // Dropping the fraction would give 1 for 1500 bytes, so the expected 2 shows that a part
         // of a kilobyte still counts.
         EXPECT_EQ(SyncText(page, CSyncProgressPage::kSent), CString(u"2"));
         EXPECT_EQ(SyncText(page, CSyncProgressPage::kReceived), CString(u"0"));
       }},
      {"the sent percentage moves the bar", [&] { return log.OnSyncInfo(CSyncLog::kSentPercent, team, 40, u""); },
       true, [&] { EXPECT_EQ(bar(), 40); }},
      {"a progress text shows as the status",
       [&] { return log.OnSyncInfo(CSyncLog::kProgressText, team, 0, u"Sending plan.doc"); }, true,
       [&] { EXPECT_EQ(SyncText(page, CSyncProgressPage::kStatus), CString(u"Sending plan.doc")); }},
      {"the received percentage leaves the bar where it was",
       [&] { return log.OnSyncInfo(10, team, 90, u""); }, true, [&] { EXPECT_EQ(bar(), 40); }},
      {"a negative percentage empties the bar and the status",
       [&] { return log.OnSyncInfo(CSyncLog::kSentPercent, team, -1, u""); }, true,
       [&] {
         EXPECT_EQ(bar(), 0);
         // The status still held "Sending plan.doc" from an earlier step, so an empty text proves
         // that it was cleared.
         EXPECT_EQ(SyncText(page, CSyncProgressPage::kStatus), CString());
       }},
      {"a message adds its main part as a line", [&] {
         // The part before "#Exten#" is the line to show; "12 rows" must not appear in the
         // messages. The byte report that follows supplies the answer this step has to return.
         log.OnMessage(CSyncLog::kText, u"Articles sent#Exten#12 rows");
         return log.OnSyncInfo(CSyncLog::kReceivedBytes, team, 3000, u"");
       },
       true,
       [&] {
         EXPECT_EQ(SyncText(page, CSyncProgressPage::kMessages), Caption() + u": team\r\nArticles sent\r\n");
         EXPECT_EQ(SyncText(page, CSyncProgressPage::kReceived), CString(u"3"));
       }},
      {"Stop greys its button, and the next report asks the sync to stop",
       [&] {
         SyncClick(page, CSyncProgressPage::kStop);
         // Checked before any message is run: the click itself greys the button, without waiting
         // for the sync's next report.
         EXPECT_FALSE(SyncEnabled(page, CSyncProgressPage::kStop));
         return log.OnSyncInfo(CSyncLog::kSentBytes, team, 10, u"");
       },
       false, [&] { EXPECT_FALSE(SyncEnabled(page, CSyncProgressPage::kStop)) << "a stop asked stays asked"; }},
      {"the sync's end forgets the stop: the title is the caption alone",
       [&] { return log.OnSyncInfo(CSyncLog::kThemeEnd, team, 0, u""); }, true,
       [&] {
         EXPECT_EQ(SyncText(sheet), Caption());
         EXPECT_FALSE(SyncEnabled(page, CSyncProgressPage::kStop));
         // A stop left standing here would make the first report of the next sync answer false.
         EXPECT_FALSE(window->m_progress.StopRequested());
       }},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(s.act(), s.goOn);
    // The report is answered at once, but the page shows it only after its queue has run, so the
    // pump has to stand between the action and the check.
    SyncWndPump();
    s.check();
  }
  log.OnSyncBeginEnd(1, team);
}

// The task threads tell the page; it shows what they told on its own thread.
TEST_F(SyncWindowTest, OpenedDuringASyncItShowsItsThemeAndMessagesAndFollowsOtherThreads) {
  // These reports come before there is a window, so the page can get the theme and both message
  // lines only from what the log has kept.
  log.OnSyncBeginEnd(0, -1);
  log.OnSyncInfo(CSyncLog::kThemeStart, team, team, u"team");
  log.OnMessage(CSyncLog::kText, u"Connected");
  Open(CSyncWindow::kProgressPage);
  HWND page = Page(0);
  EXPECT_EQ(SyncText(sheet), Caption() + u" - team");
  EXPECT_EQ(SyncText(page, CSyncProgressPage::kMessages), Caption() + u": team\r\nConnected\r\n");
  EXPECT_TRUE(SyncEnabled(page, CSyncProgressPage::kStop));
  bool answer = false;
  std::thread worker([&] {
    // Byte reports add up: 20 reports of 1024 bytes make 20480, which the page must show as 20.
    for (int i = 0; i < 20; ++i) log.OnSyncInfo(CSyncLog::kSentBytes, team, 1024, u"");
    answer = log.OnSyncInfo(CSyncLog::kSentPercent, team, 75, u"");
  });
  // No messages run during the join, so a report that waited for the page's thread would hang
  // here. The join also makes it correct to read the answer without a lock.
  worker.join();
  EXPECT_TRUE(answer);
  // The bar and the kilobytes are waited for together, as the worker's reports are shown only
  // while this thread pumps.
  EXPECT_TRUE(PumpUiUntil([&] {
    return SendDlgItemMessageW(page, CSyncProgressPage::kProgress, PBM_GETPOS, 0, 0) == 75 &&
           SyncText(page, CSyncProgressPage::kSent) == CString(u"20");
  }));
  log.OnSyncInfo(CSyncLog::kThemeEnd, team, 0, u"");
  log.OnSyncBeginEnd(1, team);
}

// With an empty log there is nothing to step to and no details to open, but the report button
// still has to produce a mail.
TEST_F(SyncWindowTest, WithoutErrorsTheErrorsPageShowsNothingAndReportsPlainly) {
  Open(CSyncWindow::kErrorsPage);
  HWND page = Page(1);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(SyncText(page, CSyncErrorsPage::kText), CString());
  EXPECT_FALSE(SyncEnabled(page, CSyncErrorsPage::kNewer));
  EXPECT_FALSE(SyncEnabled(page, CSyncErrorsPage::kOlder));
  EXPECT_FALSE(SyncEnabled(page, CSyncErrorsPage::kDetails));
  SyncWndPump();
  EXPECT_EQ(GetFocus(), GetDlgItem(page, CSyncErrorsPage::kText)) << "the keyboard is in the text";
  SyncClick(page, CSyncErrorsPage::kReport);
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_FALSE(Report(mails[0]).second) << "the plain report: no error in it";
}

TEST_F(SyncWindowTest, TheErrorsPageStepsThroughTheErrorsWithDetailsAndReportsTheShownOne) {
  // Four errors are reported but three become entries: 10777 gets index 0, the server's request 1
  // and 10100 index 2. The quiet 12005 takes no index.
  log.OnSyncError(10777, u"The server refused the data#Exten#HTTP 500 at /kelmir/sync", team);
  log.OnSyncError(CSyncErrorsPage::kCodeServerAsked, u"Session ended by the server", 0);
  log.OnSyncError(12005, u"quiet: not an entry", team);
  log.OnSyncError(10100, u"See http://help.example/e for help", 9999);  // a theme that is gone
  Open(CSyncWindow::kErrorsPage);
  HWND page = Page(1);
  struct Step {
    const char* what;
    int click;  // 0: none
    long index;
    const char16_t* theme;
    const char16_t* shown;  // the text after the time
    bool newer, older, details;
  };
  // The page shows this resource text for the server's request instead of the logged "Session
  // ended by the server".
  const CString asked = CStringResource(2145);
  // The rows form one walk through the entries, 2, 1, 0, 0, 0, 1, so a row inserted in the middle
  // changes where the later ones start. Opened details stay open while the same entry is shown.
  const Step steps[] = {
      {"the newest error first; a theme that is gone shows no title", 0, 2, u"", u"See http://help.example/e for help",
       false, true, false},
      {"older: the server's request shows its own explanation", CSyncErrorsPage::kOlder, 1, u"", asked.GetString(),
       true, true, false},
      {"older: the first error, with details to show", CSyncErrorsPage::kOlder, 0, u"Team work",
       u"The server refused the data", true, false, true},
      {"details: the extended text follows, the button greys", CSyncErrorsPage::kDetails, 0, u"Team work",
       u"The server refused the data\n\nHTTP 500 at /kelmir/sync", true, false, false},
      {"older at the oldest changes nothing", CSyncErrorsPage::kOlder, 0, u"Team work",
       u"The server refused the data\n\nHTTP 500 at /kelmir/sync", true, false, false},
      {"newer again", CSyncErrorsPage::kNewer, 1, u"", asked.GetString(), true, true, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    // The first row has no click and checks the page as it was opened.
    if (s.click) SyncClick(page, s.click);
    EXPECT_EQ(window->m_errors.ShownIndex(), s.index);
    EXPECT_EQ(SyncText(page, CSyncErrorsPage::kTheme), CString(s.theme));
    CString text = SyncText(page, CSyncErrorsPage::kText);
    // The pairs have to be replaced first; otherwise the second call would leave two line feeds
    // for each pair.
    text.Replace(u"\r\n", u"\n");
    text.Replace(u"\r", u"\n");
    // The text begins with a date and a time, each followed by a space, so the second space ends
    // the time. In "D T See", the spaces are at 1 and 3 and Mid(4) gives "See". This relies on
    // neither of the two containing a space.
    const int blank = text.Find(u' ', text.Find(u' ') + 1);  // after the date and the time
    EXPECT_EQ(text.Mid(blank + 1), CString(s.shown)) << text.ToUtf8();
    EXPECT_EQ(SyncEnabled(page, CSyncErrorsPage::kNewer), s.newer);
    EXPECT_EQ(SyncEnabled(page, CSyncErrorsPage::kOlder), s.older);
    EXPECT_EQ(SyncEnabled(page, CSyncErrorsPage::kDetails), s.details);
  }

  // The server's request is reported with its own text and no theme.
  SyncClick(page, CSyncErrorsPage::kReport);
  ASSERT_EQ(mails.size(), 1u);
  auto [described, isError] = Report(mails[0]);
  EXPECT_TRUE(isError);
  // The walk ended on index 1, so this is the server's request. It was logged with theme 0 and
  // without an "#Exten#" part, hence the two zeros.
  EXPECT_NE(described.Find(u" Session ended by the server\n\nTheme: 0\tErCode: 10406\tIsExtended: 0"), -1)
      << described.ToUtf8();

  // A new error from a sync thread lets the page step to it.
  SyncClick(page, CSyncErrorsPage::kNewer);
  // One step from index 1 reaches 2, the newest entry so far, so there is nothing newer until the
  // thread below adds one.
  EXPECT_FALSE(SyncEnabled(page, CSyncErrorsPage::kNewer));
  std::thread([&] { log.OnSyncError(10200, u"Later", team); }).join();
  // The thread has already ended, but the page learns of the new entry from its queue, so the
  // button comes alive only while messages run.
  EXPECT_TRUE(PumpUiUntil([&] { return SyncEnabled(page, CSyncErrorsPage::kNewer); }));
  SyncClick(page, CSyncErrorsPage::kNewer);
  EXPECT_EQ(window->m_errors.ShownIndex(), 3);
  EXPECT_FALSE(SyncEnabled(page, CSyncErrorsPage::kNewer));

  // The first error's report carries its theme's traces and its details.
  for (int i = 0; i < 3; ++i) SyncClick(page, CSyncErrorsPage::kOlder);
  // Three steps back from index 3 have reached 0, the 10777 error, so this report differs from the
  // first in theme, code and details.
  SyncClick(page, CSyncErrorsPage::kReport);
  ASSERT_EQ(mails.size(), 2u);
  std::tie(described, isError) = Report(mails[1]);
  // IsExtended is 1 because this error was logged with an "#Exten#" part, and that part stands
  // between the text and the theme line.
  EXPECT_NE(described.Find(u"\n\nHTTP 500 at /kelmir/sync\n\nTheme: " + CString(std::to_string(team).c_str()) +
                           u"\tErCode: 10777\tIsExtended: 1"),
            -1)
      << described.ToUtf8();
}

TEST_F(SyncWindowTest, TheConnectionCheckIsOfferedForTheSupportServerAndMailsTheRoute) {
  QelDataMan::MManagerEx& man = *GetManager();
  // Stores a server row, with the address also as its name, and returns the id that
  // SetDefaultServer takes.
  auto server = [&](const char16_t* address) {
    QelDataMan::MServerEx s(&man);
    man.GetServers()->New(s);
    s.SetName(address);
    s.SetServer(address);
    s.Update();
    return s.GetServerID();
  };
  // Written with capitals and without a closing slash; the check must still be offered for it.
  const long support = server(u"https://Kelmir.Example");
  const long other = server(u"https://themes.example.org/");
  kel::test::RecordingLauncher launcher;
  launcher.captureOutput = "traceroute to mail.kelmir.example\n 1  gateway (10.0.0.1)  0.4 ms\n";
  struct Case {
    long server;
    bool traceProgram;
    // One row offers the check. The recorded starts and mails are not cleared between rows, so a
    // second such row would find two of each and fail the counts below.
    bool offered;
  } cases[] = {{support, true, true}, {other, true, false}, {support, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server == support ? (c.traceProgram ? "support" : "no trace program") : "another server");
    man.SetDefaultServer(c.server);
    // The trace program's answer and the default server are set before the page opens, because the
    // button is checked right after opening.
    launcher.findAnswer = c.traceProgram;
    Open(CSyncWindow::kErrorsPage);
    HWND page = Page(1);
    EXPECT_EQ(SyncEnabled(page, CSyncErrorsPage::kCheck), c.offered);
    if (c.offered) {
      SyncClick(page, CSyncErrorsPage::kCheck);
      ASSERT_EQ(launcher.started.size(), 1u);
      EXPECT_EQ(launcher.started[0].program, "traceroute");
      // The route is traced to the mail host, not to the host in the server's address.
      EXPECT_EQ(launcher.started[0].args, (std::vector<std::string>{"mail.kelmir.example", "-w", "1"}));
      ASSERT_EQ(mails.size(), 1u);
      EXPECT_EQ(mails[0].GetSubject(), CString(u"Quandel: Check Connection"));
      // The program's output becomes the mail's text unchanged.
      EXPECT_EQ(mails[0].GetText(), CString(launcher.captureOutput.c_str()));
      ASSERT_EQ(mails[0].GetRecipients().size(), 1u);
      EXPECT_EQ(mails[0].GetRecipients()[0].second, CString(u"Kelmir Support"));
      EXPECT_EQ(names[0], CString(u"KelmirSupport"));
    }
    // Closed in each round, so the next case opens a new window under its own server and trace
    // answer.
    Close();
  }
  // A trace program that cannot be started mails nothing.
  man.SetDefaultServer(support);
  launcher.answer = false;
  CheckConnection();
  EXPECT_EQ(mails.size(), 1u);
}

}  // namespace
