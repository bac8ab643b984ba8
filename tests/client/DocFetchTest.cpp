// Fetching a document or its editing right on a thread with the gauge, against the
// test theme server: the result comes back to the main window that shows the theme as
// article action 2349 with the view refreshed; a failure ends in the gauge's message
// and, for a document, no result; a window that shows another theme hears nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "client/DocFetch.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/Message.h"
#include "tests/platform/RecordingLauncher.h"
#include "tests/quandel/CallChannelTestSupport.h"
#include "tests/sync/SyncTestClient.h"
#include "tests/ui/UiTestSupport.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// The client's main window as the fetch sees it: it answers which theme it shows and
// keeps the article actions and refresh hints it gets.
struct MainWindow {
  static inline long shownTheme = 0;
  static inline std::vector<std::pair<long, long>> actions;
  static inline int hints = 0;
  static LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg == 2361) return shownTheme;
    if (msg == 2349) actions.emplace_back(static_cast<long>(w), static_cast<long>(l));
    if (msg == 2337) ++hints;
    return DefWindowProcW(h, msg, w, l);
  }
  HWND hwnd = nullptr;
  MainWindow() {
    actions.clear();
    hints = 0;
    hwnd = ::CreateWindowExW(0, WindowClass(u"FetchTestMain", &Proc), u"main", WS_POPUP, 0, 0, 10, 10, nullptr,
                             nullptr, nullptr, nullptr);
    KelmirShare::InitKelmirShareMainWnd(&hwnd);
  }
  ~MainWindow() {
    KelmirShare::InitKelmirShareMainWnd(nullptr);
    ::DestroyWindow(hwnd);
  }
};

class DocFetchTest : public SharedThemeTest {
 protected:
  void SetUp() override {
    SharedThemeTest::SetUp();
    launcher.answer = false;
    oldBoxes = kel::ui::SetMessageBoxService(&boxes);
    bytes = Content(4000, 3);
    max->AddDocument("report.bin", bytes);
    max->SyncUntilQuiet(peer);
    jane->SyncUntilQuiet(peer);
    doc = jane->Scalar(Fmt(u"SELECT ArtID FROM Article WHERE ArtTheme=%d AND ArtType=2", jane->themeId));
    jane->man.Login(jane->themeId, false);
    MainWindow::shownTheme = jane->themeId;
  }
  void TearDown() override { kel::ui::SetMessageBoxService(oldBoxes); }
  bool WaitForFetches() {
    for (int i = 0; i < 1000; ++i) {
      PumpUi();
      if (NoFetchRunning()) {
        PumpUi();
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  RecordingLauncher launcher;
  CaptureServer manager;
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::MessageBoxService* oldBoxes = nullptr;
  MainWindow main;
  std::string bytes;
  long doc = 0;
};

TEST_F(DocFetchTest, AFetchedDocumentOrEditingRightComesBackToTheWindowShowingTheTheme) {
  ASSERT_GT(doc, 0);
  ASSERT_TRUE(jane->LinkOf(doc).empty() || !std::filesystem::exists(jane->LinkOf(doc)));
  FetchDocument(jane->man, doc, 0);
  ASSERT_TRUE(WaitForFetches());
  EXPECT_TRUE(FileBytes(jane->LinkOf(doc)) == bytes);
  EXPECT_EQ(MainWindow::actions, (std::vector<std::pair<long, long>>{{doc, 6}})) << "the document result";
  EXPECT_GE(MainWindow::hints, 1);
  // The editing right (mode 1): result 3, the server names Jane.
  MainWindow::actions.clear();
  FetchDocument(jane->man, doc, 1);
  ASSERT_TRUE(WaitForFetches());
  EXPECT_EQ(MainWindow::actions, (std::vector<std::pair<long, long>>{{doc, 3}}));
  long serverId = 0;
  for (const ThemeServerEntity& e : peer.Entities(group))
    if (e.type == entArticle && e.Column("ArtTitle") == "report.bin") serverId = e.id;
  EXPECT_EQ(peer.MasterOf(group, serverId), "jane@example.com");
}

TEST_F(DocFetchTest, AFailureIsShownByTheGaugeAndAnotherThemesWindowHearsNothing) {
  struct Case {
    const char* name;
    bool fail;
    long shown;
    bool told;
  } cases[] = {{"the server fails", true, 0, false}, {"another theme is shown", false, -1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MainWindow::actions.clear();
    MainWindow::shownTheme = c.shown == 0 ? jane->themeId : jane->themeId + 1000;
    const size_t shownBoxes = boxes.Boxes().size();
    if (c.fail) peer.AddFault(ThemeServerFaultRule{ThemeServerFault::StatusFatal, 0, "Init", 777});
    FetchDocument(jane->man, doc, 0);
    ASSERT_TRUE(WaitForFetches());
    EXPECT_EQ(MainWindow::actions.empty(), !c.told);
    EXPECT_EQ(boxes.Boxes().size() > shownBoxes, c.fail) << "the gauge shows the failure";
  }
}

// Cancelling every fetch (as the frame does when it closes) stops a running one before
// it tells the main window; a second cancel does nothing.
TEST_F(DocFetchTest, CancelledFetchesTellNothing) {
  peer.AddFault(ThemeServerFaultRule{ThemeServerFault::Delay, 0, "Init", 1500});
  FetchDocument(jane->man, doc, 0);
  EXPECT_FALSE(NoFetchRunning());
  CancelAllFetches();
  CancelAllFetches();
  ASSERT_TRUE(WaitForFetches());
  EXPECT_TRUE(MainWindow::actions.empty());
  EXPECT_TRUE(jane->LinkOf(doc).empty() || !std::filesystem::exists(jane->LinkOf(doc))) << "nothing fetched";
}

// A large document on a slow line (the whole answer would take half a minute):
// cancelling, as the frame does when it closes, stops the transfer at the next block
// it receives. Nothing is fetched, no box is shown and the main window is not told.
TEST_F(DocFetchTest, CancellingALargeFetchStopsItsTransfer) {
  max->AddDocument("big.bin", Content(2u << 20, 7));
  max->SyncUntilQuiet(peer);
  jane->SyncUntilQuiet(peer);
  const long big = jane->Scalar(
      Fmt(u"SELECT ArtID FROM Article WHERE ArtTheme=%d AND ArtType=2 AND ArtTitle='big.bin'", jane->themeId));
  ASSERT_GT(big, 0);
  peer.AddFault(ThemeServerFaultRule{ThemeServerFault::SlowReply, 0, "", 500, false});
  const size_t requests = peer.RequestCount();
  FetchDocument(jane->man, big, 0);
  // The transfer is under way: the request for the document is in.
  ASSERT_TRUE(PumpUntil([&] { return peer.RequestCount() >= requests + 2; }, 10000));
  PumpUntil([] { return false; }, 600);
  CancelAllFetches();
  ASSERT_TRUE(WaitForFetches()) << "the fetch ends within seconds";
  EXPECT_TRUE(MainWindow::actions.empty());
  EXPECT_TRUE(boxes.Boxes().empty()) << (boxes.Boxes().empty() ? "" : CString(boxes.Boxes()[0].text.c_str()).ToUtf8());
  EXPECT_TRUE(jane->LinkOf(big).empty() || !std::filesystem::exists(jane->LinkOf(big)) ||
              std::filesystem::file_size(jane->LinkOf(big)) == 0)
      << "nothing fetched";
}

}  // namespace
}  // namespace kel::test
