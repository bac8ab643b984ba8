// The common dialogs on screen: Qt's own (non-native) file dialog, the folder
// dialog, QFontDialog, QColorDialog, QPrintDialog and QPageSetupDialog, shown modally
// on the GUI thread (a caller on another thread waits). The printing dialogs work on a
// QPrinter made from the request's settings and answer what it holds afterwards; a
// printer set to print to a file answers that (PDF) file. A file filter's patterns go to the dialog as Qt reads
// them: "*.*" becomes "*", so that it lists every file, also those without a dot.
// A file dialog opens in kel::ui::FileDialogStartFolder's folder, never the working one.
// The shell's "open with" is a list of the applications offered (double click or OK
// chooses), named "KelOpenWithDialog".
#include <QColor>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <QColorDialog>
#include <QFileDialog>
#include <QFont>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QHeaderView>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStringList>
#include <QTreeView>
#include <algorithm>
#include <cmath>

#include "platform/qtui/GdiInternal.h"
#include "platform/qtui/GuiThread.h"
#include "platform/qtui/Presenter.h"
#include "platform/qtui/QtText.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/win/WindowUi.h"

namespace kel::qtui {
namespace {

// The owner's top-level widget, so that the dialog sits over it.
QWidget* OwnerWidget(HWND owner) {
  QWidget* w = owner ? WidgetOf(GetAncestor(owner, GA_ROOT)) : nullptr;
  return w ? w->window() : nullptr;
}

// "Text Files (*.txt)" with "*.txt;*.text" -> "Text Files (*.txt *.text)".
QString QtFilter(const kel::ui::FileFilter& filter) {
  QString name = ToQ(filter.name).trimmed();
  if (name.endsWith(u')')) {
    const qsizetype open = name.lastIndexOf(u'(');
    if (open > 0) name = name.left(open).trimmed();
  }
  QStringList patterns;
  for (const std::u16string& p : filter.patterns) patterns << (p == u"*.*" ? QStringLiteral("*") : ToQ(p));
  return name + QStringLiteral(" (") + patterns.join(u' ') + u')';
}

// The detail view's columns: the name takes the room the others leave, which are as
// wide as their contents (a size or a date is never cut short).
void SizeColumnsToContents(QFileDialog& dialog) {
  auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  if (!view) return;
  QHeaderView* header = view->header();
  header->setStretchLastSection(false);
  header->setSectionResizeMode(0, QHeaderView::Stretch);
  for (int column = 1; column < header->count(); ++column)
    header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
}

kel::ui::FileDialogAnswer RunFileDialog(const kel::ui::FileDialogRequest& r) {
  QFileDialog dialog(OwnerWidget(r.owner), ToQ(r.title), ToQ(kel::ui::FileDialogStartFolder(r)));
  dialog.setObjectName(QStringLiteral("KelFileDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(r.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(r.save ? QFileDialog::AnyFile
                     : r.multiple ? QFileDialog::ExistingFiles
                     : r.fileMustExist ? QFileDialog::ExistingFile
                                       : QFileDialog::AnyFile);
  if (r.save && !r.overwritePrompt) dialog.setOption(QFileDialog::DontConfirmOverwrite);
  if (r.title.empty()) dialog.setWindowTitle(r.save ? QStringLiteral("Save As") : QStringLiteral("Open"));
  QStringList filters;
  for (const kel::ui::FileFilter& f : r.filters) filters << QtFilter(f);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.value(std::clamp(r.filterIndex, 0, static_cast<int>(filters.size()) - 1)));
  }
  // The name alone: a path's folder is where the dialog opened, when it exists.
  if (!r.fileName.empty()) dialog.selectFile(ToQ(r.fileName.substr(r.fileName.rfind(u'/') + 1)));
  SizeColumnsToContents(dialog);
  // Wide enough for a name beside its size, type and date.
  dialog.resize(dialog.sizeHint().expandedTo(QSize(780, 460)));
  dialog.setWindowModality(Qt::ApplicationModal);
  if (dialog.exec() != QDialog::Accepted) return {};
  kel::ui::FileDialogAnswer answer;
  for (const QString& path : dialog.selectedFiles()) answer.paths.push_back(FromQ(path));
  answer.ok = !answer.paths.empty();
  answer.filterIndex = std::max<int>(0, static_cast<int>(filters.indexOf(dialog.selectedNameFilter())));
  return answer;
}

kel::ui::FolderDialogAnswer RunFolderDialog(const kel::ui::FolderDialogRequest& r) {
  QFileDialog dialog(OwnerWidget(r.owner), ToQ(r.title), ToQ(r.folder));
  dialog.setObjectName(QStringLiteral("KelFolderDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setWindowModality(Qt::ApplicationModal);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return {true, FromQ(dialog.selectedFiles().front())};
}

// LOGFONTW <-> QFont at 96 pixels to the inch: a negative height is the character
// height in pixels.
QFont FontOf(const LOGFONTW& lf) {
  QFont font;
  if (lf.lfFaceName[0]) font.setFamily(QString::fromUtf16(lf.lfFaceName));
  if (lf.lfHeight != 0) font.setPointSizeF(std::abs(lf.lfHeight) * 72.0 / 96.0);
  if (lf.lfWeight) font.setWeight(static_cast<QFont::Weight>(std::clamp<int>(lf.lfWeight, 100, 900)));
  font.setItalic(lf.lfItalic != 0);
  font.setUnderline(lf.lfUnderline != 0);
  font.setStrikeOut(lf.lfStrikeOut != 0);
  return font;
}

// The font dialog starts on the style its font names. Without a name it looks for the
// font's style by words ("Normal", "Italic"), and a family whose upright style has
// another name (DejaVu Sans: "Book") started on the family's first style, "Oblique", so
// OK made an upright font italic. So the family's own style nearest the font is named:
// the same slant first, then the nearest weight.
void NameStyle(QFont& font) {
  const QString family = QFontInfo(font).family();
  QString best;
  int bestScore = 0;
  for (const QString& style : QFontDatabase::styles(family)) {
    const int score = (QFontDatabase::italic(family, style) != font.italic() ? 10000 : 0) +
                      std::abs(QFontDatabase::weight(family, style) - static_cast<int>(font.weight()));
    if (best.isEmpty() || score < bestScore) {
      best = style;
      bestScore = score;
    }
  }
  if (best.isEmpty()) return;
  // The family the screen has for the font's name: the dialog's list holds only those.
  font.setFamily(family);
  font.setStyleName(best);
}

LOGFONTW LogFontOf(const QFont& font, const LOGFONTW& base) {
  LOGFONTW lf = base;
  lf.lfHeight = -static_cast<LONG>(std::lround(font.pointSizeF() * 96.0 / 72.0));
  lf.lfWidth = 0;
  lf.lfWeight = font.weight();
  lf.lfItalic = font.italic();
  lf.lfUnderline = font.underline();
  lf.lfStrikeOut = font.strikeOut();
  const std::u16string face = FromQ(font.family());
  const size_t n = std::min<size_t>(face.size(), LF_FACESIZE - 1);
  std::copy_n(face.begin(), n, lf.lfFaceName);
  lf.lfFaceName[n] = u'\0';
  return lf;
}

kel::ui::FontDialogAnswer RunFontDialog(const kel::ui::FontDialogRequest& r) {
  QFont start = FontOf(r.font);
  const QString asked = start.family();
  NameStyle(start);
  const QString shown = start.family();
  QFontDialog dialog(start, OwnerWidget(r.owner));
  dialog.setObjectName(QStringLiteral("KelFontDialog"));
  dialog.setOption(QFontDialog::DontUseNativeDialog);
  dialog.setWindowModality(Qt::ApplicationModal);
  if (dialog.exec() != QDialog::Accepted) return {};
  QFont font = dialog.selectedFont();
  // A face the user left as it was keeps the name it was asked by: the screen's
  // substitute for it is this machine's, not the document's.
  if (font.family() == shown) font.setFamily(asked);
  return {true, LogFontOf(font, r.font), r.color, static_cast<int>(std::lround(font.pointSizeF() * 10))};
}

COLORREF FromQColor(const QColor& c) { return RGB(c.red(), c.green(), c.blue()); }

kel::ui::ColorDialogAnswer RunColorDialog(const kel::ui::ColorDialogRequest& r) {
  for (size_t i = 0; i < r.custom.size() && i < 16; ++i)
    QColorDialog::setCustomColor(static_cast<int>(i), ToQColor(r.custom[i]));
  QColorDialog dialog(ToQColor(r.color), OwnerWidget(r.owner));
  dialog.setObjectName(QStringLiteral("KelColorDialog"));
  dialog.setOption(QColorDialog::DontUseNativeDialog);
  dialog.setWindowModality(Qt::ApplicationModal);
  if (dialog.exec() != QDialog::Accepted) return {};
  kel::ui::ColorDialogAnswer answer{true, FromQColor(dialog.selectedColor()), {}};
  for (int i = 0; i < 16; ++i) answer.custom.push_back(FromQColor(QColorDialog::customColor(i)));
  return answer;
}

// A printer of the settings (the system's default printer when none is named).
void ApplySettings(QPrinter& printer, const kel::ui::PrintSettings& s) {
  if (!s.printer.empty()) printer.setPrinterName(ToQ(s.printer));
  printer.setPageSize(QPageSize(static_cast<QPageSize::PageSizeId>(kel::gdi::PageSizeIdOfPaper(s.paperSize))));
  printer.setPageOrientation(s.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
  printer.setCopyCount(std::max<int>(s.copies, 1));
  printer.setCollateCopies(s.collate);
}

kel::ui::PrintSettings SettingsOf(const QPrinter& printer, const kel::ui::PrintSettings& base) {
  kel::ui::PrintSettings s = base;
  s.printer = printer.outputFileName().isEmpty() ? FromQ(printer.printerName()) : std::u16string();
  s.landscape = printer.pageLayout().orientation() == QPageLayout::Landscape;
  if (const short paper = kel::gdi::PaperOfPageSizeId(printer.pageLayout().pageSize().id())) s.paperSize = paper;
  s.copies = static_cast<short>(std::clamp(printer.copyCount(), 1, 9999));
  s.collate = printer.collateCopies();
  return s;
}

kel::ui::PrintDialogAnswer RunPrintDialog(const kel::ui::PrintDialogRequest& r) {
  QPrinter printer(QPrinter::HighResolution);
  ApplySettings(printer, r.settings);
  QPrintDialog dialog(&printer, OwnerWidget(r.owner));
  dialog.setObjectName(QStringLiteral("KelPrintDialog"));
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, r.pageRange);
  dialog.setOption(QAbstractPrintDialog::PrintSelection, r.selection);
  dialog.setOption(QAbstractPrintDialog::PrintToFile, r.printToFile);
  dialog.setOption(QAbstractPrintDialog::PrintCollateCopies, true);
  dialog.setMinMax(r.minPage, r.maxPage);
  dialog.setFromTo(r.fromPage, r.toPage);
  dialog.setPrintRange(r.range == kel::ui::PrintDialogRequest::kPages       ? QAbstractPrintDialog::PageRange
                       : r.range == kel::ui::PrintDialogRequest::kSelection ? QAbstractPrintDialog::Selection
                                                                            : QAbstractPrintDialog::AllPages);
  dialog.setWindowModality(Qt::ApplicationModal);
  if (dialog.exec() != QDialog::Accepted) return {};
  kel::ui::PrintDialogAnswer answer;
  answer.ok = true;
  answer.settings = SettingsOf(printer, r.settings);
  switch (dialog.printRange()) {
    case QAbstractPrintDialog::PageRange:
      answer.range = kel::ui::PrintDialogRequest::kPages;
      answer.fromPage = printer.fromPage();
      answer.toPage = printer.toPage();
      break;
    case QAbstractPrintDialog::Selection: answer.range = kel::ui::PrintDialogRequest::kSelection; break;
    default: answer.range = kel::ui::PrintDialogRequest::kAll; break;
  }
  answer.outputFile = FromQ(printer.outputFileName());
  return answer;
}

RECT MarginsOf(const QMarginsF& mm) {
  auto h = [](qreal v) { return static_cast<LONG>(std::lround(v * 100)); };
  return {h(mm.left()), h(mm.top()), h(mm.right()), h(mm.bottom())};
}

kel::ui::PageSetupAnswer RunPageSetupDialog(const kel::ui::PageSetupRequest& r) {
  QPrinter printer(QPrinter::HighResolution);
  ApplySettings(printer, r.settings);
  if (r.setMargins)
    printer.setPageMargins(QMarginsF(r.margins.left / 100.0, r.margins.top / 100.0, r.margins.right / 100.0,
                                     r.margins.bottom / 100.0),
                           QPageLayout::Millimeter);
  QPageSetupDialog dialog(&printer, OwnerWidget(r.owner));
  dialog.setObjectName(QStringLiteral("KelPageSetupDialog"));
  dialog.setWindowModality(Qt::ApplicationModal);
  if (dialog.exec() != QDialog::Accepted) return {};
  kel::ui::PageSetupAnswer answer;
  answer.ok = true;
  answer.settings = SettingsOf(printer, r.settings);
  const QPageLayout layout = printer.pageLayout();
  answer.margins = MarginsOf(layout.margins(QPageLayout::Millimeter));
  const QRectF sheet = layout.fullRect(QPageLayout::Millimeter);
  answer.paper = {static_cast<LONG>(std::lround(sheet.width() * 100)), static_cast<LONG>(std::lround(sheet.height() * 100))};
  return answer;
}

kel::ui::ApplicationDialogAnswer RunApplicationDialog(const kel::ui::ApplicationDialogRequest& r) {
  QDialog dialog(OwnerWidget(r.owner));
  dialog.setObjectName(QStringLiteral("KelOpenWithDialog"));
  dialog.setWindowTitle(QStringLiteral("Open With"));
  auto* layout = new QVBoxLayout(&dialog);
  const QString file = QFileInfo(ToQ(r.file)).fileName();
  layout->addWidget(new QLabel(QStringLiteral("Open %1 with:").arg(file), &dialog));
  auto* list = new QListWidget(&dialog);
  list->setObjectName(QStringLiteral("applications"));
  for (size_t i = 0; i < r.names.size(); ++i) {
    const std::string icon = i < r.icons.size() ? r.icons[i] : std::string();
    QIcon image;
    if (!icon.empty())
      image = icon[0] == '/' ? QIcon(QString::fromStdString(icon)) : QIcon::fromTheme(QString::fromStdString(icon));
    list->addItem(new QListWidgetItem(image, ToQ(r.names[i])));
  }
  layout->addWidget(list);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  layout->addWidget(buttons);
  QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
  if (list->count() > 0) list->setCurrentRow(0);
  ok->setEnabled(list->currentRow() >= 0);
  QObject::connect(list, &QListWidget::currentRowChanged, ok, [ok](int row) { ok->setEnabled(row >= 0); });
  QObject::connect(list, &QListWidget::itemActivated, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  dialog.resize(360, 320);
  kel::ui::ApplicationDialogAnswer answer;
  if (dialog.exec() == QDialog::Accepted && list->currentRow() >= 0) {
    answer.ok = true;
    answer.index = list->currentRow();
  }
  return answer;
}

template <typename Answer, typename Fn>
Answer OnGui(Fn fn) {
  Answer answer{};
  RunOnGuiThread([&] { answer = fn(); });
  return answer;
}

class QtCommonDialogService : public kel::ui::CommonDialogService {
 public:
  kel::ui::FileDialogAnswer ChooseFile(const kel::ui::FileDialogRequest& r) override {
    return OnGui<kel::ui::FileDialogAnswer>([&] { return RunFileDialog(r); });
  }
  kel::ui::FolderDialogAnswer ChooseFolder(const kel::ui::FolderDialogRequest& r) override {
    return OnGui<kel::ui::FolderDialogAnswer>([&] { return RunFolderDialog(r); });
  }
  kel::ui::FontDialogAnswer ChooseFont(const kel::ui::FontDialogRequest& r) override {
    return OnGui<kel::ui::FontDialogAnswer>([&] { return RunFontDialog(r); });
  }
  kel::ui::ColorDialogAnswer ChooseColor(const kel::ui::ColorDialogRequest& r) override {
    return OnGui<kel::ui::ColorDialogAnswer>([&] { return RunColorDialog(r); });
  }
  kel::ui::PrintDialogAnswer ChoosePrint(const kel::ui::PrintDialogRequest& r) override {
    return OnGui<kel::ui::PrintDialogAnswer>([&] { return RunPrintDialog(r); });
  }
  kel::ui::PageSetupAnswer ChoosePageSetup(const kel::ui::PageSetupRequest& r) override {
    return OnGui<kel::ui::PageSetupAnswer>([&] { return RunPageSetupDialog(r); });
  }
  kel::ui::ApplicationDialogAnswer ChooseApplication(const kel::ui::ApplicationDialogRequest& r) override {
    return OnGui<kel::ui::ApplicationDialogAnswer>([&] { return RunApplicationDialog(r); });
  }
  kel::ui::PrintSettings DefaultPrinter() override {
    kel::ui::PrintSettings s;
    RunOnGuiThread([&] { s.printer = FromQ(QPrinterInfo::defaultPrinterName()); });
    return s;
  }
};

QtCommonDialogService* g_dialogs = nullptr;
kel::ui::CommonDialogService* g_previousDialogs = nullptr;

}  // namespace

// Called when the application starts and ends (QtBackend.cpp).
void InstallCommonDialogService() {
  if (g_dialogs) return;
  g_dialogs = new QtCommonDialogService;
  g_previousDialogs = kel::ui::SetCommonDialogService(g_dialogs);
}

void RemoveCommonDialogService() {
  if (!g_dialogs) return;
  kel::ui::CommonDialogService* current = kel::ui::SetCommonDialogService(g_previousDialogs);
  if (current != g_dialogs) kel::ui::SetCommonDialogService(current);  // someone else's is in force: keep it
  delete g_dialogs;
  g_dialogs = nullptr;
}

kel::ui::CommonDialogService* ScreenCommonDialogService() { return g_dialogs; }

}  // namespace kel::qtui
