// The status bar's progress bar and the shared facade, over real status bar and
// progress controls.
#include <gtest/gtest.h>

#include "kelmirshare/controls/progress/ProgressBar.h"
#include "platform/ui/MessageBox.h"
#include "tests/controls/Recorder.h"

namespace kel::test {
namespace {

// Runs the progress bar through whole operations on a real status bar and checks the pane text,
// the bar's place and range, and the cursor. The fixture puts the bar inside a status bar whose
// first pane says Ready, so a test can tell whether ending an operation hands that text back.
// Shown reads the bar's own WS_VISIBLE bit, because IsWindowVisible would be false under the
// recorder's window, which is itself created hidden.
bool Shown(HWND h) { return (GetWindowLongW(h, GWL_STYLE) & WS_VISIBLE) != 0; }

struct ProgressFixture : ::testing::Test {
  Recorder rec;
  WTL::CStatusBarCtrl sb;
  CProgressBar bar{CProgressBar::pbStatusBar};
  void SetUp() override {
    sb = rec.Create(STATUSCLASSNAMEW, CCS_NOPARENTALIGN | CCS_NORESIZE, 59393, 400, 22);
    int rights[] = {300, -1};
    sb.SetParts(2, rights);
    sb.SetText(0, u"Ready");
    // The bar starts with no size and without WS_VISIBLE, so the place and visibility checked
    // later come from BeginOperation and not from this call.
    bar = CreateWindowExW(0, PROGRESS_CLASSW, nullptr, WS_CHILD | PBS_SMOOTH, 0, 0, 0, 0, sb, nullptr, nullptr, nullptr);
    ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
  }
  CString PaneText() {
    CString t;
    sb.GetText(0, t);
    return t;
  }
};

TEST_F(ProgressFixture, AnOperationReplacesThePaneTextAndPutsTheBarRightOfIt) {
  bar.BeginOperation(10, CString(u"Importing"));
  EXPECT_EQ(PaneText(), CString(u"Importing"));
  EXPECT_TRUE(Shown(bar));
  PBRANGE range{};
  SendMessageW(bar, PBM_GETRANGE, 0, reinterpret_cast<LPARAM>(&range));
  EXPECT_EQ(range.iHigh, 10);
  EXPECT_EQ(kel::win::controls::GetProgressState(bar).bar, CProgressBar::kBarColour);
  RECT rc{};
  GetWindowRect(bar, &rc);
  RECT sbr{};
  GetWindowRect(sb, &sbr);
  EXPECT_GT(rc.left - sbr.left, 20) << "after the operation's text";
  EXPECT_EQ(rc.right - sbr.left, 300 - 2) << "up to the pane's right less the space between panes";
  EXPECT_EQ(rc.top - sbr.top, 2 + 2);
  EXPECT_EQ(::GetCursor(), ::LoadCursorW(nullptr, IDC_WAIT));

  bar.NextStep(3);
  EXPECT_EQ(bar.GetPos(), 3);
  bar.ShowInfo(CString(u"Item 3"));
  EXPECT_EQ(PaneText(), CString(u"Item 3"));
  // The text that returns is the one from before BeginOperation, not the Importing that ShowInfo
  // replaced in between.
  bar.EndOperation();
  EXPECT_EQ(PaneText(), CString(u"Ready"));
  EXPECT_FALSE(Shown(bar));
  EXPECT_EQ(::GetCursor(), ::LoadCursorW(nullptr, IDC_ARROW));
}

TEST_F(ProgressFixture, TheWaitCursorNestsAndLargeStepCountsAreCutTo16Bits) {
  bar.HourGlassOn();
  bar.HourGlassOn();
  bar.HourGlassOff();
  EXPECT_EQ(::GetCursor(), ::LoadCursorW(nullptr, IDC_WAIT)) << "one more to go";
  bar.HourGlassOff();
  EXPECT_EQ(::GetCursor(), ::LoadCursorW(nullptr, IDC_ARROW));
  bar.HourGlassOff();  // one too many changes nothing
  EXPECT_EQ(::GetCursor(), ::LoadCursorW(nullptr, IDC_ARROW));

  // 70000 - 65536 = 4464, which is the upper limit the control must report.
  bar.BeginOperation(70000, -1);
  PBRANGE range{};
  SendMessageW(bar, PBM_GETRANGE, 0, reinterpret_cast<LPARAM>(&range));
  EXPECT_EQ(range.iHigh, 70000 & 0xFFFF);
  bar.EndOperation();
}

TEST_F(ProgressFixture, ThePlainBarLeavesItsParentAlone) {
  // A second recorder serves as parent, so this bar has no status bar above it while the fixture's
  // pane can still be checked for changes.
  Recorder other;
  CProgressBar plain(CProgressBar::pbPlain);
  plain = other.Create(PROGRESS_CLASSW, 0, 9);
  plain.BeginOperation(5, CString(u"x"));
  plain.EndOperation();
  EXPECT_EQ(PaneText(), CString(u"Ready"));
  EXPECT_TRUE(other.events.empty()) << "no status-bar message reaches a window that is none";
}

TEST_F(ProgressFixture, TheSharedFacadeUsesTheRegisteredBarOrNothing) {
  ASSERT_FALSE(SharedProgressBar::CProgress::IsInit());
  {
    SharedProgressBar::CProgress p(4, CString(u"Nothing"));
    p.NextStep(1);
    SharedProgressBar::CProgress::ShowInfo(CString(u"x"));
  }
  EXPECT_EQ(PaneText(), CString(u"Ready"));
  SharedProgressBar::CProgress::Init(&bar);
  {
    SharedProgressBar::CProgress p(4, CString(u"Converting"));
    EXPECT_EQ(PaneText(), CString(u"Converting"));
    p.NextStep(2);
    EXPECT_EQ(bar.GetPos(), 2);
  }
  EXPECT_EQ(PaneText(), CString(u"Ready")) << "the scope's end ends the operation";
  EXPECT_FALSE(Shown(bar));
  // The registration is static and holds a pointer to a member of the fixture. It has to be
  // withdrawn before the fixture goes, and the next test relies on starting with none.
  SharedProgressBar::CProgress::DeInit();
  EXPECT_FALSE(SharedProgressBar::CProgress::IsInit());
}

}  // namespace
}  // namespace kel::test
