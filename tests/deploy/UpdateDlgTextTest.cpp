// The update dialog's status box (control 1002 of template 358) as the window layer
// shows it on Qt's offscreen screen: every error text of the jobs, with every reason a
// version update gives, in the resource library's own words, shows whole, without a
// line that must be scrolled to. KELMIR_UPDATE_DIALOG_PICTURE=<file> keeps a picture of
// the dialog with the longest text.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QTextEdit>
#include <QWidget>

#include <cstdlib>
#include <string>
#include <vector>

#include "deploy/kelmirupdate/UpdateDlg.h"
#include "deploy/kelmirupdate/UpdateJob.h"
#include "deploy/kelmirupdate/UpdateProgram.h"
#include "platform/paths/Folders.h"
#include "platform/qtui/Presenter.h"
#include "platform/qtui/QtUi.h"
#include "platform/win/Dialog.h"
#include "platform/win/Module.h"
#include "platform/win/Window.h"

namespace {

// Returns true for WM_INITDIALOG and leaves all other messages to the dialog manager. No update
// job runs behind the dialog, so the status box shows only what the test puts there.
INT_PTR CALLBACK PlainDialog(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG; }

class UpdateDlgText : public ::testing::Test {
 protected:
  void SetUp() override {
    kel::qtui::InitApplication(m_argc, m_argv);
    const CString path = CString::FromUtf8(kel::ProgramFolder() + "/SarvineRes.dll");
    m_resources = ::LoadLibraryW(path.GetString());
    ASSERT_NE(m_resources, nullptr);
  }
  void TearDown() override {
    // TearDown also runs when an ASSERT in SetUp has failed, and the handle is then still null.
    if (m_resources) ::FreeLibrary(m_resources);
    kel::qtui::ShutdownApplication();
  }

  HMODULE m_resources = nullptr;

 private:
  // These are members because QApplication refers to argc and argv for as long as it lives. The
  // array ends with a null pointer, as argv does.
  int m_argc = 1;
  char m_name[16] = "test_deploy";
  char* m_args[2] = {m_name, nullptr};
  char** m_argv = m_args;
};

CString Formatted(const CString& format, int number) {
  CString text;
  text.Format(format.GetString(), number);
  return text;
}

TEST_F(UpdateDlgText, EveryErrorShowsWhole) {
  const UpdateTexts texts = LoadUpdateTexts(m_resources);
  ASSERT_GT(texts.items.size(), size_t{utManagerNotStarted});
  CString wrongPackage;
  // The arguments follow the order of the text: the fetched name and version, then the asked ones.
  // The long name and the version with epoch and revision make this a long reason.
  wrongPackage.Format(texts.Item(utWrongPackage).GetString(), u"kelmir-tools", u"1:5.10.100-1", u"kelmir", u"5.10.100");
  const CString busy = Formatted(texts.Item(utPackageManagerBusy), kPackageLockWaitSeconds);
  const CString notBack = texts.Item(utManagerNotStarted);
  // The empty reason stands for a failure without a known cause. The last three join two reasons
  // by a line break, as when the manager also fails to start again, and so need the most lines.
  const std::vector<CString> reasons = {
      CString(),
      busy,
      wrongPackage,
      texts.Item(utUnreadablePackage),
      texts.Item(utNoAdministratorRights),
      Formatted(texts.Item(utManagerDidNotEnd), 60),
      busy + u"\n" + notBack,
      texts.Item(utNoAdministratorRights) + u"\n" + notBack,
      Formatted(texts.Item(utManagerDidNotEnd), 60) + u"\n" + notBack,
  };
  struct Shown {
    std::string name;
    CString text;
  };
  std::vector<Shown> shown;
  for (const CString& reason : reasons)
    shown.push_back({"version update: " + reason.ToUtf8(), UpdateErrorText(texts, umVersionUpdate, US_ERROR, reason)});
  shown.push_back({"help install", UpdateErrorText(texts, umHelpInstall, US_ERROR, CString())});
  shown.push_back({"help unpacked", UpdateErrorText(texts, umHelpInstall, US_ERROR | US_EXTRACT_FAILED, CString())});
  shown.push_back({"conversion", UpdateErrorText(texts, umDatabaseConversion, US_ERROR, CString())});

  HWND dialog = ::CreateDialogParamW(m_resources, MAKEINTRESOURCEW(CUpdateDlg::IDD), nullptr, PlainDialog, 0);
  ASSERT_NE(dialog, nullptr);
  ::ShowWindow(dialog, SW_SHOWNORMAL);
  HWND status = ::GetDlgItem(dialog, CUpdateDlg::kStatusControl);
  auto* box = qobject_cast<QTextEdit*>(kel::qtui::WidgetOf(status));
  ASSERT_NE(box, nullptr) << "the status box is not on the screen";
  int longest = -1;
  for (size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE(shown[i].name);
    ::SetWindowTextW(status, shown[i].text.GetString());
    // Lets Qt handle the new text and lay it out before the sizes are read.
    QApplication::processEvents();
    // The text as the box lays it out at its own width, against the room it shows.
    const int needed = static_cast<int>(box->document()->size().height() + 0.5);
    EXPECT_LE(needed, box->viewport()->height());
    // A maximum of 0 means that the scroll bar has nowhere to go, so no line is hidden.
    EXPECT_EQ(box->verticalScrollBar()->maximum(), 0);
    // Keeps the index of the text with the most characters; -1 makes the first one count. Only the
    // picture below uses it.
    if (longest < 0 || shown[i].text.GetLength() > shown[static_cast<size_t>(longest)].text.GetLength())
      longest = static_cast<int>(i);
  }
  if (const char* picture = std::getenv("KELMIR_UPDATE_DIALOG_PICTURE")) {
    ::SetWindowTextW(status, shown[static_cast<size_t>(longest)].text.GetString());
    QApplication::processEvents();
    kel::qtui::WidgetOf(dialog)->grab().toImage().save(QString::fromUtf8(picture));
  }
  ::DestroyWindow(dialog);
}

}  // namespace
