// The shared library's file dialog over the recording service, and the common
// dialogs on screen (Qt's own dialogs on the offscreen platform, answered from a timer).
#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaObject>
#include <QTimer>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "kelmirshare/dialogs/FileDialogEx.h"
#include "platform/qtui/QtUi.h"
#include "platform/text/Codec.h"
#include "platform/ui/CommonDialogs.h"
#include "tests/ui/UiTestSupport.h"

namespace {

// The first tests drive CFileDialogEx over a service that records each request and replies from a
// queue, so both the request and the dialog's filled buffers can be checked without a window. The
// ScreenCommonDialogs tests call the Qt service directly. Its calls return only once the dialog is
// answered, so a callback is set up before each call; it returns false until it finds its window
// and true once it has answered. scope_ holds the address of service_ and is declared after it, so
// it is destroyed first.
class FileDialogEx : public ::testing::Test {
 protected:
  kel::ui::RecordingCommonDialogService service_;
  kel::ui::ScopedCommonDialogService scope_{&service_};
};

TEST_F(FileDialogEx, AllFilesIsOneEntryMatchingEveryFileWithItsPatternAsDefaultExtension) {
  CFileDialogEx dialog(TRUE);
  dialog.SetFilter(u"All Files (*.*)|*.*");
  dialog.SetInitialDir(u"/data");
  dialog.SetTitle(u"Choose the document");
  EXPECT_EQ(std::u16string(dialog.m_ofn.lpstrDefExt), u"*.*");
  EXPECT_TRUE(dialog.m_ofn.Flags & OFN_EXPLORER);
  EXPECT_TRUE(dialog.m_ofn.Flags & OFN_ENABLESIZING);
  // The reply is a bare name. The dialog joins it to the initial folder, giving "/data/Makefile",
  // while the file title keeps the name alone.
  service_.QueueFile({true, {u"Makefile"}, 0});
  ASSERT_EQ(dialog.DoModal(nullptr), IDOK);
  EXPECT_EQ(std::u16string(dialog.m_szFileName), u"/data/Makefile");
  EXPECT_EQ(std::u16string(dialog.m_szFileTitle), u"Makefile");
  const kel::ui::FileDialogRequest r = service_.FileRequests().at(0);
  ASSERT_EQ(r.filters.size(), 1u);
  EXPECT_EQ(r.filters[0].name, u"All Files (*.*)");
  EXPECT_EQ(r.title, u"Choose the document");
}

TEST_F(FileDialogEx, OnePatternTwiceOffersOnlyThatType) {
  CFileDialogEx dialog(FALSE);
  // The same text serves as name and pattern, and the request must hold that single entry with no
  // entry for all files added.
  dialog.SetFilter(u"*.docx|*.docx");
  service_.QueueFile({true, {u"/data/report"}, 0});
  ASSERT_EQ(dialog.DoModal(nullptr), IDOK);
  const kel::ui::FileDialogRequest r = service_.FileRequests().at(0);
  ASSERT_EQ(r.filters.size(), 1u);
  EXPECT_EQ(r.filters[0].patterns, std::vector<std::u16string>{u"*.docx"});
  EXPECT_TRUE(r.save);
  // The wildcard default extension adds nothing to the typed name.
  EXPECT_EQ(std::u16string(dialog.m_szFileName), u"/data/report");
}

TEST_F(FileDialogEx, CancelLeavesTheFileNameAndALongNameIsCutToTheBuffer) {
  CFileDialogEx dialog(TRUE);
  dialog.SetFilter(u"Text (*.txt)|*.txt");
  dialog.SetFileName(u"draft.txt");
  // No reply is queued here, and the recorder then answers as a cancel.
  EXPECT_EQ(dialog.DoModal(nullptr), IDCANCEL);
  EXPECT_EQ(std::u16string(dialog.m_szFileName), u"draft.txt");
  EXPECT_EQ(service_.FileRequests().at(0).fileName, u"draft.txt");
  // With MAX_PATH at 260, 259 of the 400 characters are kept and the last place holds the
  // terminator.
  const std::u16string longName(400, u'x');
  dialog.SetFileName(longName.c_str());
  EXPECT_EQ(std::u16string(dialog.m_szFileName), longName.substr(0, MAX_PATH - 1));
}

TEST(ScreenCommonDialogs, TheFileDialogListsEveryFileForStarDotStarAndAnswersTheChoice) {
  kel::ui::CommonDialogService* screen = kel::qtui::ScreenCommonDialogService();
  ASSERT_NE(screen, nullptr);
  const std::string folder = std::string(std::getenv("KELMIR_ROOT")) + "/pick";
  std::system(("mkdir -p '" + folder + "'").c_str());
  std::ofstream(folder + "/README") << "x";
  std::ofstream(folder + "/a.txt") << "x";
  kel::ui::FileDialogRequest r;
  r.folder = kel::Utf8ToUtf16(folder);
  r.filters = kel::ui::ParseFileFilters(u"Text (*.txt)|*.txt|All Files (*.*)|*.*", u'|');
  // The index counts from zero, so 1 selects the all files entry. README has no extension and
  // would not match the *.txt entry.
  r.filterIndex = 1;
  r.fileMustExist = true;
  QStringList filters;
  QString selectedFilter;
  kel::test::AnswerWhenShown([&] {
    QFileDialog* d = qobject_cast<QFileDialog*>(kel::test::ShownTopLevel("QFileDialog"));
    if (!d) return false;
    filters = d->nameFilters();
    selectedFilter = d->selectedNameFilter();
    // Typed into the name field: selectFile leaves a field that has the keyboard alone
    // until the folder's listing has come in.
    auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!name) return false;
    name->setText(QStringLiteral("README"));
    // accept is protected in QFileDialog, so it is invoked by name through the meta-object.
    QMetaObject::invokeMethod(d, "accept");
    return true;
  });
  const kel::ui::FileDialogAnswer answer = screen->ChooseFile(r);
  // In Qt the pattern *.* matches only names with a dot, so the dialog has to offer * for README
  // to be listed.
  EXPECT_EQ(filters, (QStringList{QStringLiteral("Text (*.txt)"), QStringLiteral("All Files (*)")}));
  EXPECT_EQ(selectedFilter, QStringLiteral("All Files (*)"));
  ASSERT_TRUE(answer.ok);
  ASSERT_EQ(answer.paths.size(), 1u);
  EXPECT_EQ(kel::Utf16ToUtf8(answer.paths[0]), folder + "/README");
  EXPECT_EQ(answer.filterIndex, 1);
}

// The shell's "open with" on screen: the applications offered in their order, the
// first chosen at first; a double click on another takes it.
TEST(ScreenCommonDialogs, TheOpenWithChooserListsTheApplicationsAndAnswersTheOneTaken) {
  kel::ui::CommonDialogService* screen = kel::qtui::ScreenCommonDialogService();
  ASSERT_NE(screen, nullptr);
  kel::ui::ApplicationDialogRequest r;
  r.file = u"/data/notes.txt";
  r.names = {u"Viewer", u"Editor"};
  r.icons = {"text-x-generic", ""};
  // Gives null until a visible chooser exists, which keeps the callbacks below waiting. The
  // visibility check also passes over a chooser that has already closed.
  auto chooser = []() -> QDialog* {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == QStringLiteral("KelOpenWithDialog") && w->isVisible()) return qobject_cast<QDialog*>(w);
    return nullptr;
  };
  QStringList shown;
  int first = -1;
  kel::test::AnswerWhenShown([&] {
    QDialog* d = chooser();
    auto* list = d ? d->findChild<QListWidget*>(QStringLiteral("applications")) : nullptr;
    if (!list) return false;
    for (int i = 0; i < list->count(); ++i) shown << list->item(i)->text();
    // Read before the next line moves the selection, as this is the row the dialog chose itself.
    first = list->currentRow();
    list->setCurrentRow(1);
    // Emitting the signal stands in for the double click. Row 1 is "Editor", so the answer's index
    // must be 1.
    emit list->itemActivated(list->item(1));
    return true;
  });
  const kel::ui::ApplicationDialogAnswer answer = screen->ChooseApplication(r);
  EXPECT_EQ(shown, (QStringList{QStringLiteral("Viewer"), QStringLiteral("Editor")}));
  EXPECT_EQ(first, 0);
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(answer.index, 1);

  // Cancelled: no answer.
  kel::test::AnswerWhenShown([&] {
    QDialog* d = chooser();
    if (!d) return false;
    QMetaObject::invokeMethod(d, "reject");
    return true;
  });
  EXPECT_FALSE(screen->ChooseApplication(r).ok);
}

TEST(ScreenCommonDialogs, TheColourDialogStartsAtTheGivenColourAndACancelAnswersNothing) {
  kel::ui::CommonDialogService* screen = kel::qtui::ScreenCommonDialogService();
  ASSERT_NE(screen, nullptr);
  QColor initial;
  kel::test::AnswerWhenShown([&] {
    QColorDialog* d = qobject_cast<QColorDialog*>(kel::test::ShownTopLevel("QColorDialog"));
    if (!d) return false;
    // Taken before the new colour is set, or it would show the test's own choice.
    initial = d->currentColor();
    d->setCurrentColor(QColor(0, 128, 255));
    d->accept();
    return true;
  });
  // The three parts differ, so a mix-up of red and blue would show. RGB keeps red in the lowest
  // byte: the chosen (0, 128, 255) is 0xFF8000, while Qt's own packed form puts red above blue.
  const kel::ui::ColorDialogAnswer answer = screen->ChooseColor({nullptr, RGB(10, 20, 30), {}});
  EXPECT_EQ(initial, QColor(10, 20, 30));
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(answer.color, RGB(0, 128, 255));
  // The first callback finished when it returned true, so the second dialog needs one of its own.
  kel::test::AnswerWhenShown([&] {
    QColorDialog* d = qobject_cast<QColorDialog*>(kel::test::ShownTopLevel("QColorDialog"));
    if (!d) return false;
    d->reject();
    return true;
  });
  EXPECT_FALSE(screen->ChooseColor({nullptr, RGB(10, 20, 30), {}}).ok);
}

}  // namespace
