// The backup wizard: the folder page's checks (no folder, a backup already there),
// and the progress page running the backup to its end with the log and the buttons
// it leaves.
#include <gtest/gtest.h>

#include <filesystem>

#include "kelmirshare/dialogs/BackupWizard.h"
#include "kelmirshare/dialogs/DialogBase.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/KelmirOptions.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/controls/BasicControls.h"
#include "tests/datamanager/ManLightTestUtil.h"
#include "tests/support/TestSupport.h"

namespace {

using Backup::CBackupFolderPage;
using Backup::CBackupProgressPage;

// The wizard runs without a modal loop: the tests send it button commands and read its controls,
// while message boxes are recorded and answered from a queue.
class BackupWizardTest : public kel::test::ManLightTestBase {
 protected:
  void SetUp() override {
    ManLightTestBase::SetUp();
    parent = kel::test::NewTempDir("wizard");
    // Only the parent folder exists at this point; a test that needs the target itself has to
    // create it.
    target = parent + "/Work";
    // The backup folder is a stored option, so it is cleared before the wizard is built and again
    // in TearDown, or one test's path would show up in the next.
    CThemeOptions(man).SetBackup(CString());
    wizard = std::make_unique<Backup::CBackupWizard>(man);
    hwnd = wizard->Create(nullptr);
    ASSERT_NE(hwnd, nullptr);
  }
  void TearDown() override {
    // The window goes before the wizard object that serves it.
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
    wizard.reset();
    CThemeOptions(man).SetBackup(CString());
    ManLightTestBase::TearDown();
  }
  HWND Current() { return reinterpret_cast<HWND>(SendMessageW(hwnd, PSM_GETCURRENTPAGEHWND, 0, 0)); }
  // The command is sent, not posted, so the page's checks and their message boxes are over when
  // this returns. It does not look at whether the button is enabled.
  void Press(int id) {
    SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(hwnd, id)));
  }
  // Answers the worker's reports until the page has stopped running (30 s at most).
  void PumpUntilDone() {
    // The loop also ends quietly when its rounds run out, so the caller must check IsRunning
    // afterwards.
    for (int i = 0; i < 3000 && wizard->m_progressPage.IsRunning(); ++i) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      // Waits up to 10 ms but wakes for a new message, so the worker's reports are answered
      // without a busy loop.
      MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_ALLINPUT, 0);
    }
  }

  std::string parent, target;
  std::unique_ptr<Backup::CBackupWizard> wizard;
  HWND hwnd = nullptr;
  kel::ui::RecordingMessageBoxService boxes;
  // Declared after boxes, so it is destroyed first and the service it points to is still alive
  // then.
  kel::ui::ScopedMessageBoxService useBoxes{&boxes};
};

TEST_F(BackupWizardTest, TheFolderPageWantsAFolderAndAsksBeforeReplacing) {
  HWND page = Current();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(IsDlgButtonChecked(page, CBackupFolderPage::kAllDocs), static_cast<UINT>(BST_CHECKED));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, CBackupFolderPage::kMailsVersions)));
  // A folder of blanks alone counts as no folder: Next stays on the page and shows one box.
  SetDlgItemTextW(page, CBackupFolderPage::kFolder, u"   ");
  Press(ID_WIZNEXT);
  EXPECT_EQ(Current(), page);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, std::u16string(CString(CStringResource(2131)).Str()));

  // A database copy already there: No keeps the page.
  std::filesystem::create_directories(target);
  // The file is named after the current theme, the same name the progress test expects the backup
  // to write.
  kel::test::WriteFile(target + "/" + man.GetCurrentTheme()->Name.ToUtf8() + ".mdb", "old");
  SetDlgItemTextW(page, CBackupFolderPage::kFolder, CString::FromUtf8(target));
  // The answer must be queued before Next, because the box comes up while the command is being
  // handled.
  boxes.QueueAnswer(IDNO);
  Press(ID_WIZNEXT);
  EXPECT_EQ(Current(), page);
  // The count includes the box from the blank folder above, so the second is the question about
  // replacing.
  EXPECT_EQ(boxes.Boxes().size(), 2u);
}

TEST_F(BackupWizardTest, BrowsingAddsTheThemesNameToTheChosenFolder) {
  kel::ui::RecordingCommonDialogService dialogs;
  kel::ui::ScopedCommonDialogService useDialogs(&dialogs);
  HWND page = Current();
  const std::u16string name = man.GetCurrentTheme()->Name.Str();
  struct Case {
    // The three outcomes: a backslash and the name are added, only the name is added after an
    // existing separator, and a folder already ending in the name stays as it is.
    std::u16string chosen, shown;
  } cases[] = {{u"/backups", u"/backups\\" + name}, {u"/backups/", u"/backups/" + name}, {u"/b/" + name, u"/b/" + name}};
  for (const Case& c : cases) {
    dialogs.QueueFolder({true, c.chosen});
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(CBackupFolderPage::kBrowse, BN_CLICKED), 0);
    EXPECT_EQ(kel::dialogs::ControlText(page, CBackupFolderPage::kFolder).Str(), c.shown);
  }
}

TEST_F(BackupWizardTest, TheProgressPageRunsTheBackupAndLogsItsSteps) {
  HWND page = Current();
  // The blanks round the path are there to be trimmed; the stored option is compared with the bare
  // path below.
  SetDlgItemTextW(page, CBackupFolderPage::kFolder, CString::FromUtf8("  " + target + "  "));
  Press(ID_WIZNEXT);
  HWND progress = Current();
  // Next alone starts the backup. The target does not exist yet, so no answer is queued for a
  // question.
  ASSERT_NE(progress, page);
  PumpUntilDone();
  ASSERT_FALSE(wizard->m_progressPage.IsRunning());
  const CString log = kel::dialogs::ControlText(progress, CBackupProgressPage::kLog);
  const CStringResArray texts(2133, true);
  EXPECT_NE(log.Find(texts[0]), -1) << log.ToUtf8();  // the database step
  EXPECT_NE(log.Find(texts[8]), -1) << log.ToUtf8();  // complete
  EXPECT_TRUE(std::filesystem::exists(target + "/" + man.GetCurrentTheme()->Name.ToUtf8() + ".mdb"));
  EXPECT_EQ(CThemeOptions(man).GetBackUp(), CString::FromUtf8(target));
  // The export path remembers the folder above the target, not the target: for ".../Work" it is
  // the part before "/Work".
  EXPECT_EQ(ReadAppString(u"Options", u"ExportThemeLastPath"), CString::FromUtf8(parent));
  EXPECT_EQ(kel::dialogs::ControlText(hwnd, IDCANCEL), CString(u"Close"));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(hwnd, ID_WIZFINISH)));
}

}  // namespace
