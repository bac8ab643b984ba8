// Where the update dialog opens and the icon in its caption: centred over an owner
// that shows, in the screen's work area when the owner is hidden or minimised or
// there is none; the program's icon as its small icon. A refused two-version command
// line ends the job at once with an error, which the status observer answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deploy/kelmirupdate/UpdateDlg.h"
#include "deploy/kelmirupdate/UpdateJob.h"
#include "platform/shell/ShellInfo.h"
#include "platform/win/Window.h"
#include "tests/deploy/DeployTestSupport.h"

namespace {

struct Seen {
  RECT dialog{};
  HICON smallIcon = nullptr;
  HICON bigIcon = nullptr;
  bool seen = false;
} g_seen;

void Note(HWND dialog, WPARAM flags) {
  if (!g_seen.seen) {
    g_seen.seen = true;
    ::GetWindowRect(dialog, &g_seen.dialog);
    g_seen.smallIcon = reinterpret_cast<HICON>(::SendMessageW(dialog, WM_GETICON, ICON_SMALL, 0));
    g_seen.bigIcon = reinterpret_cast<HICON>(::SendMessageW(dialog, WM_GETICON, ICON_BIG, 0));
  }
  if (flags & US_ERROR) ::PostMessageW(dialog, WM_COMMAND, (flags & US_OK) ? IDOK : IDCANCEL, 0);
}

class UpdateDlgPlace : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(resources.Loaded());
    CUpdateDlg::SetStatusObserver(&Note);
    texts.language = u"en";
    for (size_t i = 0; i <= utProgressNoLength; ++i) texts.items.emplace_back(CString(u"text"));
  }
  void TearDown() override { CUpdateDlg::SetStatusObserver(nullptr); }
  // Runs the dialog over the owner with a command line the job refuses.
  void Run(HWND owner) {
    g_seen = Seen{};
    CUpdateThread job{CString(u"3.02.382")};
    {
      CUpdateDlg dialog(job, texts);
      dialog.DoModal(owner);
    }
    job.Cancel();
    job.Stop();
  }

  kel::test::ResourceLibraryDialogs resources;
  UpdateTexts texts;
};

POINT Centre(const RECT& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

TEST_F(UpdateDlgPlace, CentredOverAShownOwnerElseInTheWorkAreaWithTheProgramsSmallIcon) {
  RECT work{};
  ASSERT_TRUE(::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  HWND owner = ::CreateWindowExW(0, u"STATIC", u"owner", WS_OVERLAPPEDWINDOW, work.left + 40, work.top + 30, 700, 520,
                                 nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  RECT ownerRect{};
  ::GetWindowRect(owner, &ownerRect);
  ASSERT_NE(Centre(ownerRect).x, Centre(work).x) << "the two places must differ to tell them apart";
  struct Case {
    const char* name;
    HWND owner;
    int show;  // the owner's state
    POINT centre;
  } cases[] = {
      {"a shown owner", owner, SW_SHOWNORMAL, Centre(ownerRect)},
      {"a minimised owner", owner, SW_SHOWMINNOACTIVE, Centre(work)},
      {"a hidden owner", owner, SW_HIDE, Centre(work)},
      {"no owner", nullptr, SW_HIDE, Centre(work)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::ShowWindow(owner, c.show);
    Run(c.owner);
    ASSERT_TRUE(g_seen.seen);
    const POINT centre = Centre(g_seen.dialog);
    EXPECT_NEAR(centre.x, c.centre.x, 1);
    EXPECT_NEAR(centre.y, c.centre.y, 1);
    kel::shell::IconSource source;
    ASSERT_TRUE(kel::shell::GetIconSource(g_seen.smallIcon, &source)) << "the small icon is the program's";
    EXPECT_EQ(source.themeNames, std::vector<std::string>{CUpdateDlg::kProgramIcon});
    EXPECT_EQ(g_seen.bigIcon, nullptr) << "only the small icon is set";
  }
  ::ShowWindow(owner, SW_RESTORE);
  ::DestroyWindow(owner);
}

}  // namespace
