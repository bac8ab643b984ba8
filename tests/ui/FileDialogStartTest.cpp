// The file dialog on screen (offscreen platform): the folder it opens in, step by
// step through the Win32 function as the programs call it, and its detail columns,
// which show a size or a date whole.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QTreeView>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>
#include <string>

#include "platform/paths/Folders.h"
#include "platform/qtui/QtUi.h"
#include "platform/text/Codec.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/win/CommDlg.h"
#include "tests/ui/UiTestSupport.h"

namespace {

namespace fs = std::filesystem;

struct Shown {
  std::string folder;    // where the dialog opened
  std::string keyboard;  // the focused control's name
};

// Opens the open-file dialog with the caller's folder and proposed name; picks the file
// of that name in the folder the dialog shows (or cancels when pick is empty).
std::optional<Shown> Open(const std::optional<std::string>& initialDir, const std::string& fileName,
                          const std::string& pick, BOOL* ok) {
  std::optional<Shown> shown;
  int ticks = 0;
  kel::test::AnswerWhenShown([&] {
    auto* d = qobject_cast<QFileDialog*>(kel::test::ShownTopLevel("QFileDialog"));
    if (!d) return false;
    // The keyboard arrives with the dialog's activation, a moment after it shows.
    QWidget* focus = QApplication::focusWidget();
    if ((!focus || !d->isAncestorOf(focus)) && ++ticks < 100) return false;
    shown = Shown{d->directory().absolutePath().toStdString(), focus ? focus->objectName().toStdString() : "(none)"};
    if (pick.empty()) {
      d->reject();
    } else {
      // Typed into the name field, which has the keyboard.
      auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      if (name) name->setText(QString::fromStdString(pick));
      QMetaObject::invokeMethod(d, "accept");
    }
    return true;
  });
  std::u16string buffer = kel::Utf8ToUtf16(fileName);
  buffer.resize(MAX_PATH, u'\0');
  const std::u16string folder = initialDir ? kel::Utf8ToUtf16(*initialDir) : std::u16string();
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.lpstrFilter = u"All Files (*.*)\0*.*\0";
  ofn.lpstrFile = buffer.data();
  ofn.nMaxFile = MAX_PATH;
  ofn.lpstrInitialDir = initialDir ? folder.c_str() : nullptr;
  *ok = GetOpenFileNameW(&ofn);
  return shown;
}

TEST(FileDialogOnScreen, OpensWhereTheCallerSaysElseTheLastFolderElseTheDocuments) {
  kel::ui::ScopedCommonDialogService screen(kel::qtui::ScreenCommonDialogService());
  const std::string root = std::getenv("KELMIR_ROOT");
  const std::string a = root + "/start/first";
  const std::string b = root + "/start/second";
  const std::string user = kel::UserDataFolder();
  const std::string documents = user + "/Documents";
  for (const std::string& f : {a, b, root + "/working"}) fs::create_directories(f);
  std::ofstream(a + "/one.txt") << "1";
  // The program's working folder is never where the dialog opens.
  const fs::path working = fs::current_path();
  fs::current_path(root + "/working");
  struct Step {
    const char* name;
    std::function<void()> before;
    std::optional<std::string> initialDir;
    std::string fileName;
    std::string pick;  // empty: cancel
    std::string opensIn;
  };
  const Step steps[] = {
      {"the caller's folder, a file chosen in it", [] {}, a, "", "one.txt", a},
      {"another folder given, cancelled there", [] {}, b, "", "", b},
      {"no folder given: the folder of the last file chosen", [] {}, std::nullopt, "", "", a},
      {"a given folder that does not exist: the last folder", [] {}, root + "/missing", "", "", a},
      {"a path in the proposed name: its folder first", [] {}, a, b + "/draft.txt", "", b},
      {"a path in the proposed name whose folder is gone: the given folder", [] {}, a, root + "/gone/draft.txt", "",
       a},
      {"the last folder removed: the documents folder", [&] { fs::create_directories(documents); fs::remove_all(a); },
       std::nullopt, "", "", documents},
      {"no documents folder: the user's folder", [&] { fs::remove_all(documents); }, std::nullopt, "", "", user},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.before();
    BOOL ok = FALSE;
    const std::optional<Shown> shown = Open(step.initialDir, step.fileName, step.pick, &ok);
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->folder, step.opensIn);
    EXPECT_EQ(shown->keyboard, "fileNameEdit");
    EXPECT_EQ(ok, !step.pick.empty());
  }
  fs::current_path(working);
}

TEST(FileDialogOnScreen, SizeAndDateColumnsShowTheirTextWhole) {
  kel::ui::ScopedCommonDialogService screen(kel::qtui::ScreenCommonDialogService());
  const std::string folder = std::string(std::getenv("KELMIR_ROOT")) + "/sizes";
  fs::create_directories(folder);
  const std::pair<const char*, size_t> files[] = {
      {"Annual report with a long name.docx", 559104}, {"b.txt", 12}, {"c.bin", 3 * 1024 * 1024 + 17}};
  for (const auto& [name, size] : files) std::ofstream(folder + "/" + name) << std::string(size, 'x');
  std::string cut;
  int stage = 0;
  kel::test::AnswerWhenShown([&] {
    auto* d = qobject_cast<QFileDialog*>(kel::test::ShownTopLevel("QFileDialog"));
    auto* view = d ? d->findChild<QTreeView*>(QStringLiteral("treeView")) : nullptr;
    if (!view || view->model()->rowCount(view->rootIndex()) < 3) return false;
    if (stage++ < 3) return false;  // the columns follow the rows a moment later
    const QFontMetrics metrics(view->font());
    for (int row = 0; row < 3; ++row)
      for (int column = 1; column < view->header()->count(); ++column) {
        if (view->isColumnHidden(column)) continue;
        const QModelIndex index = view->model()->index(row, column, view->rootIndex());
        const QString text = index.data().toString();
        if (view->visualRect(index).width() < metrics.horizontalAdvance(text) + 6) cut += text.toStdString() + "; ";
      }
    d->reject();
    return true;
  });
  kel::ui::FileDialogRequest r;
  r.folder = kel::Utf8ToUtf16(folder);
  kel::ui::GetCommonDialogService().ChooseFile(r);
  EXPECT_EQ(cut, "");
}

}  // namespace
