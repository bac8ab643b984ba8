// The icon selection dialog run modally: the icons of the given file, the answer text
// for OK, no icon and Cancel, typing a path that empties the list, OK without a
// choice (error 1529, the dialog stays) and browsing for another file.
#include <gtest/gtest.h>

#include "kelmirshare/dialogs/SelectIconDlg.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/Dialog.h"
#include "platform/win/WindowUi.h"
#include "platform/win/controls/BasicControls.h"
#include "platform/win/controls/CommCtrl.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/ModalSteps.h"

namespace kel::test {
namespace {

// Each test builds the dialog, hands Run a step that plays the user inside the modal loop, and
// afterwards checks the values the step captured, the result of DoModal and GetIcon. Every step
// ends with a command meant to close the dialog, so that DoModal can return. SetUp writes the two
// icon files anew for each test, while message boxes and file dialogs go to recording services
// that the tests inspect later.
class SelectIconDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = NewTempDir("icons");
    // No real icon image is needed: the tests expect one list entry for a file that holds just
    // this text.
    WriteFile(folder + "/theme.ico", "icon");
    WriteFile(folder + "/other.ico", "icon");
    icon = CString::FromUtf8(folder + "/theme.ico");
    other = CString::FromUtf8(folder + "/other.ico");
  }
  // Runs the dialog with the step inside its loop; answers DoModal's result.
  INT_PTR Run(MSelectIconDlg& dialog, std::function<void(HWND)> step) {
    // This has to exist before DoModal, which does not return until the dialog is closed.
    ModalSteps steps(std::move(step));
    const INT_PTR result = dialog.DoModal(nullptr);
    // If the step never ran, the captured variables would still hold their starting values and the
    // later checks would mean little.
    EXPECT_TRUE(steps.Ran());
    return result;
  }
  // SendMessageW returns after the dialog has handled the click, so a step can read the effect on
  // its next line.
  static void Command(HWND dialog, int id) {
    ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
  }
  static int Count(HWND dialog) {
    return static_cast<int>(::SendDlgItemMessageW(dialog, MSelectIconDlg::kList, LB_GETCOUNT, 0, 0));
  }
  static CString PathText(HWND dialog) {
    // The buffer is zeroed, so a failed read gives an empty string; a text longer than MAX_PATH -
    // 1 characters is cut.
    WCHAR buffer[MAX_PATH] = {};
    ::GetDlgItemTextW(dialog, MSelectIconDlg::kPath, buffer, MAX_PATH);
    return CString(buffer);
  }

  std::string folder;
  CString icon, other;
  // Each recorder is declared before the scope object that takes its address. Members are
  // destroyed in reverse order, so the scope ends while its recorder still exists.
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::ScopedMessageBoxService scopedBoxes{&boxes};
  kel::ui::RecordingCommonDialogService files;
  kel::ui::ScopedCommonDialogService scopedFiles{&files};
};

TEST_F(SelectIconDlgTest, OkAnswersThePathAndTheChosenIndex) {
  MSelectIconDlg dialog(icon.GetString(), false);
  int count = -1;
  CString shown;
  // Starts as the opposite of the expected value, so the check cannot pass unless the step stored
  // something.
  bool noneVisible = true;
  const INT_PTR result = Run(dialog, [&](HWND d) {
    count = Count(d);
    shown = PathText(d);
    noneVisible = ::IsWindowVisible(::GetDlgItem(d, MSelectIconDlg::kNoIcon));
    ::SendDlgItemMessageW(d, MSelectIconDlg::kList, LB_SETCURSEL, 0, 0);
    Command(d, IDOK);
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(shown, icon);
  EXPECT_FALSE(noneVisible);
  // The answer is the path, a comma and the zero-based row: row 0 of theme.ico gives
  // ".../theme.ico,0".
  EXPECT_EQ(dialog.GetIcon(), icon + u",0");
}

TEST_F(SelectIconDlgTest, TypingAPathEmptiesTheListAndOkThenAsksForAnIcon) {
  MSelectIconDlg dialog(icon.GetString(), false);
  int countAfterTyping = -1;
  bool stayedOpen = false;
  const INT_PTR result = Run(dialog, [&](HWND d) {
    ::SetDlgItemTextW(d, MSelectIconDlg::kPath, other.GetString());
    // Read right after the text is set, without pumping messages, so the list has to be emptied
    // during that call.
    countAfterTyping = Count(d);
    Command(d, IDOK);
    // Taken between OK and Cancel, because the window is gone once Cancel has closed it.
    stayedOpen = ::IsWindow(d) && ::IsWindowVisible(d);
    Command(d, IDCANCEL);
  });
  EXPECT_EQ(countAfterTyping, 0);
  EXPECT_TRUE(stayedOpen);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, u"Select an icon from the list.");
  EXPECT_NE(boxes.Boxes()[0].caption.find(u"1529"), std::u16string::npos);
  // Cancel keeps the path the dialog was given.
  EXPECT_EQ(result, IDCANCEL);
  // The path comes back as given, without the ",0" that OK would append.
  EXPECT_EQ(dialog.GetIcon(), icon);
}

TEST_F(SelectIconDlgTest, TheNoIconButtonIsOfferedWhenAskedAndAnswersEmpty) {
  MSelectIconDlg dialog(icon.GetString(), true);
  bool noneVisible = false;
  const INT_PTR result = Run(dialog, [&](HWND d) {
    noneVisible = ::IsWindowVisible(::GetDlgItem(d, MSelectIconDlg::kNoIcon));
    Command(d, MSelectIconDlg::kNoIcon);
  });
  EXPECT_TRUE(noneVisible);
  // The button's own id is the modal result, which lets a caller tell "no icon" from OK and
  // Cancel.
  EXPECT_EQ(result, MSelectIconDlg::kNoIcon);
  EXPECT_TRUE(dialog.GetIcon().IsEmpty());
}

TEST_F(SelectIconDlgTest, BrowsingOffersIconFilesAndLoadsTheChosenFile) {
  MSelectIconDlg dialog;  // no path, the no-icon button shown
  int before = -1, after = -1;
  CString shown;
  // Queued before Run, since the Browse click inside the step asks for its answer at once.
  files.QueueFile({true, {other.Str()}, 0});
  Run(dialog, [&](HWND d) {
    before = Count(d);
    Command(d, MSelectIconDlg::kBrowse);
    after = Count(d);
    shown = PathText(d);
    ::SendDlgItemMessageW(d, MSelectIconDlg::kList, LB_SETCURSEL, 0, 0);
    Command(d, IDOK);
  });
  EXPECT_EQ(before, 0);
  EXPECT_EQ(after, 1);
  EXPECT_EQ(shown, other);
  EXPECT_EQ(dialog.GetIcon(), other + u",0");
  // An assertion that stops the test, because the next line reads element 0.
  ASSERT_EQ(files.FileRequests().size(), 1u);
  const kel::ui::FileDialogRequest request = files.FileRequests()[0];
  EXPECT_FALSE(request.save);
  EXPECT_TRUE(request.fileMustExist);
  ASSERT_EQ(request.filters.size(), 1u);
  EXPECT_EQ(request.filters[0].name, u"Icon Files");
  EXPECT_EQ(request.filters[0].patterns, (std::vector<std::u16string>{u"*.ico", u"*.exe", u"*.dll"}));
}

TEST_F(SelectIconDlgTest, AMissingFileShowsNoIcons) {
  const CString missing = CString::FromUtf8(folder + "/missing.ico");
  MSelectIconDlg dialog(missing.GetString(), false);
  int count = -1;
  Run(dialog, [&](HWND d) {
    count = Count(d);
    Command(d, IDCANCEL);
  });
  EXPECT_EQ(count, 0);
  EXPECT_EQ(dialog.GetIcon(), missing);
}

}  // namespace
}  // namespace kel::test
