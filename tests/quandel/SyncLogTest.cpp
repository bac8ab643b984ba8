// The sync log: what reaches the file, the record of the sync in progress and the
// error list, the watcher's answer that stops a sync, and the frame told of a sync's
// begin and end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelmirshare/foundation/File.h"
#include "platform/paths/PathText.h"
#include "quandel/ManagerFrame.h"
#include "quandel/SyncLog.h"
#include "tests/support/TestSupport.h"

namespace {

// Drives one CSyncLog directly through OnMessage, OnSyncError, OnSyncInfo and OnSyncBeginEnd, then
// checks what it leaves in its file, in Progress() and in Errors(), and what it answers. Watcher
// listens on the observer side and FrameProc on the window side; a window procedure is a plain
// function, so it reports through this global list. The fixture gives each test a new log, while
// the watcher and the frame window belong to a single test and are taken off the log's side before
// they go away.
std::vector<std::pair<WPARAM, LPARAM>> g_heard;

LRESULT CALLBACK FrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == CSyncLog::kMsgSyncProgress) g_heard.emplace_back(wParam, lParam);
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

class Watcher : public ISyncLogObserver {
 public:
  void OnNewError(size_t index) override { errors.push_back(index); }
  bool OnProgress(const CSyncProgress& progress) override {
    // The progress comes by reference, so a copy is kept for the test to read after the call.
    last = progress;
    ++progressed;
    return !stop;
  }
  std::vector<size_t> errors;
  CSyncProgress last;
  int progressed = 0;
  bool stop = false;
};

class SyncLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counter gives each test its own file name, so text written by an earlier test of the
    // same run cannot satisfy a search.
    path = MakeMyKelmirPath(CString::FromUtf8("SyncLogTest" + std::to_string(++s_count) + ".log"));
    log = std::make_unique<CSyncLog>(path);
  }
  std::string File() const { return kel::test::ReadFile(kel::ToPosixPath(path)); }
  static inline int s_count = 0;
  CString path;
  std::unique_ptr<CSyncLog> log;
};

TEST_F(SyncLogTest, MessagesGoToTheFileWholeAndToTheRecordWithoutTheirDetails) {
  struct Case {
    long code;
    const char16_t* text;
    bool inRecord;
  } cases[] = {
      {0, u"Connecting#Exten#to srv.example:443", true},
      {16, u"session key", false},
      {10502, u"quiet", false},
      {12005, u"cancelled", false},
      {0, u"Done", true},
  };
  for (const Case& c : cases) log->OnMessage(c.code, c.text);
  const std::string file = File();
  for (const Case& c : cases) EXPECT_NE(file.find(CString(c.text).ToUtf8()), std::string::npos) << c.code;
  // The record keeps a message only up to its #Exten# mark and ends each with CRLF:
  // "Connecting#Exten#to srv.example:443" leaves "Connecting". The codes 16, 10502 and 12005 reach
  // the file but not the record.
  EXPECT_EQ(log->Progress().log, CString(u"Connecting\r\nDone\r\n"));
}

TEST_F(SyncLogTest, ErrorsAndNegativeWarningsAreKeptQuietCodesAreNot) {
  Watcher watcher;
  log->SetObserver(&watcher);
  // Theme 7 is under way from here, and the warnings below name no theme, so their entry takes
  // this one.
  log->OnSyncBeginEnd(0, 7);
  log->OnSyncError(10406, u"Refused#Exten#by the server", 7);
  log->OnSyncError(10503, u"quiet", 7);
  EXPECT_TRUE(log->OnSyncInfo(CSyncLog::kWarning, 0, 3, u"just a warning"));
  EXPECT_TRUE(log->OnSyncInfo(CSyncLog::kWarning, 0, -1, u"a bad warning"));
  const std::vector<CSyncErrorEntry> errors = log->Errors();
  // Of four notices two stay: 10503 is a quiet code and the warning with value 3 is not negative.
  // Both warnings are answered with true all the same.
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].code, 10406);
  EXPECT_EQ(errors[0].main, CString(u"Refused"));
  EXPECT_EQ(errors[0].extended, CString(u"by the server"));
  EXPECT_EQ(errors[0].theme, 7);
  EXPECT_EQ(errors[1].code, CSyncLog::kWarning);
  EXPECT_EQ(errors[1].theme, 7) << "the theme of the sync under way";
  EXPECT_EQ(watcher.errors, (std::vector<size_t>{0})) << "the warning's entry is not announced";
  // The log outlives this local watcher, so its pointer is withdrawn first.
  log->SetObserver(nullptr);
}

TEST_F(SyncLogTest, ProgressFollowsTheNoticesAndTheWatcherStopsTheSync) {
  Watcher watcher;
  EXPECT_TRUE(log->OnSyncInfo(CSyncLog::kSentBytes, 0, 100, u"")) << "no watcher: go on";
  log->SetObserver(&watcher);
  // The begin does not reset the byte count: the 100 sent before it still count, so 1400 more give
  // 1500 in the first case.
  log->OnSyncBeginEnd(0, 0);
  struct Case {
    long code, value;
    const char16_t* text;
    long sent, received;
    const char16_t* status;
  } cases[] = {
      {CSyncLog::kSentBytes, 1400, u"", 1500, 0, u""},
      {CSyncLog::kReceivedBytes, 20, u"", 1500, 20, u""},
      {CSyncLog::kProgressText, 0, u"Sending documents", 1500, 20, u"Sending documents"},
      {10, 55, u"", 1500, 20, u"Sending documents"},  // received percent: code and value only
      {CSyncLog::kSentPercent, 40, u"", 1500, 20, u"Sending documents"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_TRUE(log->OnSyncInfo(c.code, 0, c.value, c.text));
    EXPECT_EQ(watcher.last.code, c.code);
    EXPECT_EQ(watcher.last.value, c.value);
    EXPECT_EQ(watcher.last.sent, c.sent);
    EXPECT_EQ(watcher.last.received, c.received);
    EXPECT_EQ(watcher.last.status, CString(c.status));
    EXPECT_TRUE(watcher.last.running);
  }
  watcher.stop = true;
  EXPECT_FALSE(log->OnSyncInfo(CSyncLog::kSentBytes, 0, 1, u"")) << "the user asked to stop";
  watcher.stop = false;
  log->OnSyncInfo(CSyncLog::kThemeEnd, 0, 0, u"");
  EXPECT_FALSE(watcher.last.running);
  log->SetObserver(nullptr);
}

TEST_F(SyncLogTest, SyncsBegunTogetherShareOneRecordAndTheFrameHearsEachBeginAndEnd) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = FrameProc;
  wc.lpszClassName = u"SyncLogTestFrame";
  RegisterClassExW(&wc);
  HWND frame = CreateWindowExW(0, wc.lpszClassName, u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  SetFrameWnd(frame);
  // The list is global, so whatever was heard earlier is dropped before counting.
  g_heard.clear();
  log->OnSyncBeginEnd(0, 4);
  log->OnMessage(0, u"first");
  log->OnSyncBeginEnd(0, 5);
  log->OnMessage(0, u"second");
  EXPECT_EQ(log->Progress().log, CString(u"first\r\nsecond\r\n")) << "one record for both";
  // Both syncs must end before a new begin clears the record.
  log->OnSyncBeginEnd(1, 4);
  log->OnSyncBeginEnd(1, 5);
  log->OnSyncBeginEnd(0, 6);
  EXPECT_EQ(log->Progress().log, CString()) << "the next sync starts afresh";
  EXPECT_EQ(log->OnSyncBeginEnd(7, 6), 6) << "another what answers what - 1";
  // Each pair is the theme and then 3 for a begin or 2 for an end; the call with 7 adds no pair.
  EXPECT_EQ(g_heard, (std::vector<std::pair<WPARAM, LPARAM>>{{4, 3}, {5, 3}, {4, 2}, {5, 2}, {6, 3}}));
  SetFrameWnd(nullptr);
  DestroyWindow(frame);
}

}  // namespace
