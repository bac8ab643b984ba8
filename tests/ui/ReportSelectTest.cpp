// The report chooser (dialog 382 of SarvineRes) run modally as GetReport runs it: a
// thread timer acts on the active dialog step by step, as a user would.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "kelmirshare/dialogs/ReportSelect.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/interchange/Report.h"
#include "platform/paths/PathText.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/Keyboard.h"
#include "platform/win/controls/BasicControls.h"
#include "platform/wtl/CtrlWrappers.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"

namespace {

using Step = std::function<void(HWND)>;
// Plays a list of steps against the modal report chooser. Choose starts the timer and calls
// GetReport, whose message loop delivers the ticks, and each tick runs one step on the active
// window. Steps copy what they see into the test's locals, to be checked with the returned file
// name and the stored default afterwards. The last step must close the dialog, or GetReport would
// not return. The list is global because a timer callback has no parameter to carry it.
std::vector<Step> g_steps;
size_t g_next = 0;

void CALLBACK RunStep(HWND, UINT, UINT_PTR id, DWORD) {
  HWND dialog = GetActiveWindow();
  // Before the dialog is up no step is used; the same one waits for the next tick.
  if (!dialog) return;
  if (g_next < g_steps.size()) {
    // The index moves on before the step runs, so a tick that arrives during a step takes the
    // following one and does not repeat it.
    g_steps[g_next++](dialog);
  } else {
    // Reached only if the dialog outlives its steps. Usually the last step closes it first, and
    // Choose stops the timer.
    KillTimer(nullptr, id);
  }
}

struct RowsSeen {
  std::vector<std::string> titles, files;
  int selected = -1;
  bool checked = false;
};

// Copies everything at once, because the controls no longer exist when GetReport returns.
RowsSeen Read(HWND dialog) {
  RowsSeen seen;
  WTL::CListViewCtrl list(GetDlgItem(dialog, VyxReport::CReportSelect::kList));
  for (int i = 0; i < list.GetItemCount(); ++i) {
    CString title, file;
    list.GetItemText(i, 0, title);
    list.GetItemText(i, 1, file);
    seen.titles.push_back(title.ToUtf8());
    seen.files.push_back(file.ToUtf8());
  }
  // Searching from -1 includes row 0; the result is -1 when no row is selected.
  seen.selected = list.GetNextItem(-1, LVNI_SELECTED);
  seen.checked = IsDlgButtonChecked(dialog, VyxReport::CReportSelect::kDefaultCheck) == BST_CHECKED;
  return seen;
}

void Select(HWND dialog, int row) {
  WTL::CListViewCtrl list(GetDlgItem(dialog, VyxReport::CReportSelect::kList));
  // Index -1 applies to every row, so no earlier selection remains. A negative row then leaves the
  // list with none.
  list.SetItemState(-1, 0, LVIS_SELECTED);
  if (row >= 0) list.SelectItem(row);
}

void ReportClick(HWND dialog, int id) {
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

class ReportSelectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldBoxes = kel::ui::SetMessageBoxService(&boxes);
    const std::string dir = kel::ToPosixPath(VyxReport::GetReportsDir());
    ::mkdir(dir.c_str(), 0755);
    // The reports folder sits beside the programs, shared by every test process: each
    // case holds this lock while its templates exist, so a case running at the same
    // time in another process never sees them half written or already removed.
    lock = ::open((dir + ".zqpick.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(lock, 0);
    // Waits here while another process holds the lock; no template is written before it is
    // granted.
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    Write(dir + "zqpick-a.xml", "<report><title lang=\"en\">Alpha</title><script><![CDATA[x]]></script><style/></report>");
    Write(dir + "zqpick-b.xml", "<report><title lang=\"en\">Beta</title><script><![CDATA[x]]></script><style/></report>");
    // Titles after the script: the chooser does not offer it.
    Write(dir + "zqpick-c.xml", "<report><script><![CDATA[x]]></script><title lang=\"en\">Gamma</title><style/></report>");
    g_steps.clear();
    g_next = 0;
  }
  void TearDown() override {
    // Deleted while the lock is still held. Closing it first would let another process write the
    // same names and lose them to this loop.
    for (const auto& f : files) ::unlink(f.c_str());
    DeleteAppKey(u"Reports\\Default", u"zqpick");
    kel::ui::SetMessageBoxService(oldBoxes);
    // Takes back the Ctrl key that some tests simulate, so the next test does not start with it
    // held.
    kel::win::SetKeyStateSource(nullptr);
    if (lock >= 0) ::close(lock);  // releases the lock
  }
  void Write(const std::string& path, const std::string& text) {
    ::mkdir(kel::ToPosixPath(VyxReport::GetReportsDir()).c_str(), 0755);
    kel::test::WriteFile(path, text);
    // Remembered so that TearDown can delete it.
    files.push_back(path);
  }
  CString Choose(const CString& kind = u"zqpick") {
    // With no window this is a thread timer, delivered by whichever loop runs on this thread, here
    // the dialog's. The system picks the id, so the returned value is needed to stop it.
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, RunStep);
    const CString chosen = VyxReport::GetReport(kind);
    KillTimer(nullptr, timer);
    return chosen;
  }
  std::vector<std::string> files;
  int lock = -1;
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::MessageBoxService* oldBoxes = nullptr;
};

TEST_F(ReportSelectTest, ListsTitledTemplatesAndRemembersNothingWhenUnchecked) {
  WriteAppString(u"Reports\\Default", u"zqpick", u"zqpick-gone.xml");  // a default that no longer exists
  RowsSeen seen;
  g_steps = {[&](HWND d) { seen = Read(d); },
             [](HWND d) {
               Select(d, 1);
               ReportClick(d, IDOK);
             }};
  EXPECT_EQ(Choose().ToUtf8(), "zqpick-b.xml");
  EXPECT_EQ(seen.titles, (std::vector<std::string>{"Alpha", "Beta"}));
  EXPECT_EQ(seen.files, (std::vector<std::string>{"zqpick-a.xml", "zqpick-b.xml"}));
  // The stored default matches no listed file, so the first row is selected and the box stays
  // clear.
  EXPECT_EQ(seen.selected, 0);
  EXPECT_FALSE(seen.checked);
  // Taken with the check box clear: the kind's default is cleared.
  EXPECT_EQ(ReadAppString(u"Reports\\Default", u"zqpick", u"unset").ToUtf8(), "");
}

TEST_F(ReportSelectTest, TheDefaultIsSelectedAndADoubleClickTakesARow) {
  // With Ctrl held the remembered default is not taken without asking.
  WriteAppString(u"Reports\\Default", u"zqpick", u"zqpick-b.xml");
  kel::win::SetKeyStateSource([](int key) { return key == VK_CONTROL; });
  RowsSeen seen;
  g_steps = {[&](HWND d) { seen = Read(d); },
             [](HWND d) {
               Select(d, 0);
               NMHDR nm{GetDlgItem(d, VyxReport::CReportSelect::kList), VyxReport::CReportSelect::kList,
                        static_cast<UINT>(NM_DBLCLK)};
               // The header names no row; row 0 comes from the selection made just above.
               SendMessageW(d, WM_NOTIFY, nm.idFrom, reinterpret_cast<LPARAM>(&nm));
             }};
  EXPECT_EQ(Choose().ToUtf8(), "zqpick-a.xml");
  EXPECT_EQ(seen.selected, 1);
  EXPECT_TRUE(seen.checked);
  // The box was already ticked because Beta was the default, so taking Alpha moves the default to
  // zqpick-a.xml.
  EXPECT_EQ(ReadAppString(u"Reports\\Default", u"zqpick").ToUtf8(), "zqpick-a.xml");
}

TEST_F(ReportSelectTest, OkWithoutASelectionAsksAgainAndCancelChoosesNothing) {
  WriteAppString(u"Reports\\Default", u"zqpick", u"zqpick-gone.xml");
  bool stillOpen = false;
  g_steps = {[](HWND d) {
               Select(d, -1);
               ReportClick(d, IDOK);
             },
             [&](HWND d) {
               // Finding the list shows that the active window is still the chooser, not merely
               // some live window.
               stillOpen = IsWindow(d) && GetDlgItem(d, VyxReport::CReportSelect::kList) != nullptr;
               ReportClick(d, IDCANCEL);
             }};
  EXPECT_TRUE(Choose().IsEmpty());
  EXPECT_TRUE(stillOpen);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  // Cancel leaves even a stale default as it was, whereas OK with the box clear empties it.
  EXPECT_EQ(ReadAppString(u"Reports\\Default", u"zqpick").ToUtf8(), "zqpick-gone.xml");
}

TEST_F(ReportSelectTest, WithCtrlHeldEvenTheOnlyTemplateOfAKindIsOffered) {
  kel::win::SetKeyStateSource([](int key) { return key == VK_CONTROL; });
  RowsSeen seen;
  bool asked = false;
  g_steps = {[&](HWND d) {
    asked = true;
    seen = Read(d);
    ReportClick(d, IDOK);
  }};
  // The longer kind narrows the match: "zqpick" finds two templates, "zqpick-a" just one.
  EXPECT_EQ(Choose(u"zqpick-a").ToUtf8(), "zqpick-a.xml");
  EXPECT_TRUE(asked);
  EXPECT_EQ(seen.files, std::vector<std::string>{"zqpick-a.xml"});
  // Each kind has its own default, and TearDown removes only the one for "zqpick".
  DeleteAppKey(u"Reports\\Default", u"zqpick-a");
}

TEST_F(ReportSelectTest, TheChooserAsItIsShown) {
  WriteAppString(u"Reports\\Default", u"zqpick", u"zqpick-b.xml");
  // Without Ctrl the stored default would be taken unasked and there would be no window to
  // compare.
  kel::win::SetKeyStateSource([](int key) { return key == VK_CONTROL; });
  g_steps = {[](HWND d) {
    kel::test::ExpectWindowMatchesGolden(d, "goldens/dialog382.png");
    ReportClick(d, IDCANCEL);
  }};
  EXPECT_TRUE(Choose().IsEmpty());
}

}  // namespace
