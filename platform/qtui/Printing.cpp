// Printer DCs over QPrinter (platform/gdi/Printing.h): a job prints to a PDF file
// when StartDocW names an output file, else to the system's printer of the DC's
// name. The DC's painter is the job's while a page is open.
#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/gdi/Printing.h"
#include "platform/qtui/QtText.h"
#include "platform/win/CommDlg.h"
#include "platform/qtui/GdiInternal.h"

namespace kel::gdi {
namespace {

// Implements printer DCs, print jobs and printer handles on top of QPrinter. CreateDCW makes a
// PrintJob that lives as long as its DC; StartDocW picks the target, StartPage and EndPage lend
// the job's painter to the DC, and EndDoc or AbortDoc closes the job, after which another can
// start on the same DC. Pages may be opened only inside a started job and one at a time. Beside
// the jobs stands a process-wide, mutex-guarded table of file printers and open printer handles.
constexpr int kPrinterDpi = 300;

struct PrintJob {
  std::u16string device;
  std::u16string defaultOutput;  // a file printer's file
  bool landscape = false;        // from the DEVMODEW the DC was made with
  short paper = DMPAPER_A4;
  // Must stay declared before painter: members are destroyed in reverse order, and a QPainter has
  // to end before the device it paints on.
  std::unique_ptr<QPrinter> printer;
  QPainter painter;
  QString outputFile;
  bool started = false;
  bool pageOpen = false;
  int pages = 0;
};

// Gives null for a DC that is not a printer's, which the job functions answer with SP_ERROR.
PrintJob* JobOf(HDC h) {
  Dc* dc = AsDc(h);
  return dc && dc->dcKind == DcKind::Printer ? static_cast<PrintJob*>(dc->printJob) : nullptr;
}

QString ToQ(LPCWSTR s) { return s ? QString::fromUtf16(s) : QString(); }

constexpr struct {
  short paper;
  QPageSize::PageSizeId id;
} kPapers[] = {{DMPAPER_LETTER, QPageSize::Letter}, {DMPAPER_LEGAL, QPageSize::Legal}, {DMPAPER_A3, QPageSize::A3},
               {DMPAPER_A4, QPageSize::A4},         {DMPAPER_A5, QPageSize::A5}};

// Sets up the printer from the job's paper and orientation. With full page off, the painter's
// origin is the corner of the printable area, which matches the sizes and offsets
// PrinterDeviceCaps reports; both must use the same resolution.
void NewPrinter(PrintJob& job) {
  job.printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  job.printer->setResolution(kPrinterDpi);
  job.printer->setFullPage(false);
  job.printer->setPageSize(QPageSize(static_cast<QPageSize::PageSizeId>(PageSizeIdOfPaper(job.paper))));
  job.printer->setPageOrientation(job.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
}

// The printers this process added: name -> PDF file; and the default among them.
struct FilePrinters {
  // Guards the members below. It is not recursive, so a function holding it must not call
  // FilePrinterFile or PrinterExists.
  std::mutex lock;
  std::map<std::u16string, std::u16string> files;
  std::u16string defaultName;
  std::set<void*> handles;  // live OpenPrinterW handles (each a std::u16string name)
};

FilePrinters& Printers() {
  static FilePrinters printers;
  return printers;
}

bool FilePrinterFile(const std::u16string& name, std::u16string* file) {
  FilePrinters& p = Printers();
  std::lock_guard<std::mutex> hold(p.lock);
  auto it = p.files.find(name);
  if (it == p.files.end()) return false;
  // Copied while the lock is held, so the caller's string does not depend on the table.
  if (file) *file = it->second;
  return true;
}

using kel::qtui::FromQ;

bool PrinterExists(const std::u16string& name) {
  if (name.empty()) return false;
  if (FilePrinterFile(name, nullptr)) return true;
  return !QPrinterInfo::printerInfo(QString::fromUtf16(name.data(), static_cast<qsizetype>(name.size()))).isNull();
}

// Ends a running job: the painter ends (the file is written); an aborted job's file
// is removed.
void Finish(HDC h, PrintJob& job, bool aborted) {
  // Ending the painter completes the file, so this comes before the removal of an aborted job's
  // output.
  if (job.painter.isActive()) job.painter.end();
  if (aborted && !job.outputFile.isEmpty()) QFile::remove(job.outputFile);
  // The DC must not keep pointing to a painter that has ended.
  if (Dc* dc = AsDc(h)) dc->painter = nullptr;
  job.started = false;
  job.pageOpen = false;
}

}  // namespace

int PageSizeIdOfPaper(short paper) {
  for (const auto& p : kPapers)
    if (p.paper == paper) return p.id;
  // An unlisted paper falls back to A4, whereas the reverse lookup answers 0 for an unlisted id.
  return QPageSize::A4;
}

short PaperOfPageSizeId(int id) {
  for (const auto& p : kPapers)
    if (p.id == id) return p.paper;
  return 0;
}

// Measures the printer's page layout at kPrinterDpi; the DC must still have its job.
int PrinterDeviceCaps(Dc* dc, int index) {
  auto* job = static_cast<PrintJob*>(dc->printJob);
  const QPageLayout layout = job->printer->pageLayout();
  const QRect full = layout.fullRectPixels(kPrinterDpi);
  const QRect paint = layout.paintRectPixels(kPrinterDpi);
  switch (index) {
    case HORZRES: return paint.width();
    case VERTRES: return paint.height();
    // Pixels to millimetres, as 25.4 / 300 in whole numbers: 2400 pixels give 609600 / 3000 = 203,
    // rounded down.
    case HORZSIZE: return paint.width() * 254 / (kPrinterDpi * 10);
    case VERTSIZE: return paint.height() * 254 / (kPrinterDpi * 10);
    case PHYSICALWIDTH: return full.width();
    case PHYSICALHEIGHT: return full.height();
    case PHYSICALOFFSETX: return paint.left();
    case PHYSICALOFFSETY: return paint.top();
    case LOGPIXELSX:
    case LOGPIXELSY: return kPrinterDpi;
    case BITSPIXEL: return 24;
    case PLANES: return 1;
    // GDI's answer for devices with more than 8 bits per pixel.
    case NUMCOLORS: return -1;
    case RASTERCAPS: return RC_BITBLT | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB;
    default: return 0;
  }
}

// Takes the job from the DC and deletes it. Clearing printJob makes a second call do nothing.
void EndPrinterJob(Dc* dc) {
  auto* job = static_cast<PrintJob*>(dc->printJob);
  if (!job) return;
  if (job->started) {
    if (job->painter.isActive()) job->painter.end();
    if (!job->outputFile.isEmpty()) QFile::remove(job->outputFile);  // never ended: not a finished file
  }
  dc->painter = nullptr;
  dc->printJob = nullptr;
  delete job;
}

}  // namespace kel::gdi

// A known name gets the new path, but DCs made earlier keep the path they copied in CreateDCW.
void kel::gdi::AddFilePrinter(const std::u16string& name, const std::u16string& path, bool makeDefault) {
  FilePrinters& p = Printers();
  std::lock_guard<std::mutex> hold(p.lock);
  p.files[name] = path;
  if (makeDefault) p.defaultName = name;
}

void kel::gdi::RemoveFilePrinters() {
  FilePrinters& p = Printers();
  std::lock_guard<std::mutex> hold(p.lock);
  // Open handles are left alone: each owns its string and is still closed by ClosePrinter.
  p.files.clear();
  p.defaultName.clear();
}

std::u16string kel::gdi::PrinterNameOf(HANDLE printer) {
  FilePrinters& p = Printers();
  std::lock_guard<std::mutex> hold(p.lock);
  // The pointer is looked up before it is read, so a closed or foreign handle gives an empty name.
  return p.handles.count(printer) ? *static_cast<std::u16string*>(printer) : std::u16string();
}

using kel::gdi::PrintJob;

// The default printer: a file printer made default, else the system's default.
BOOL GetDefaultPrinterW(LPWSTR buf, DWORD* size) {
  if (!size) return FALSE;
  std::u16string name;
  {
    kel::gdi::FilePrinters& p = kel::gdi::Printers();
    std::lock_guard<std::mutex> hold(p.lock);
    name = p.defaultName;
  }
  if (name.empty()) name = kel::gdi::FromQ(QPrinterInfo::defaultPrinterName());
  if (name.empty()) return FALSE;
  // The size counts the terminator: "PDF" needs 4. A missing or short buffer gets FALSE with the
  // needed size stored, so a caller can ask first and then allocate.
  const DWORD needed = static_cast<DWORD>(name.size() + 1);
  if (!buf || *size < needed) {
    *size = needed;
    return FALSE;
  }
  std::copy(name.begin(), name.end(), buf);
  buf[name.size()] = u'\0';
  *size = needed;
  return TRUE;
}

BOOL OpenPrinterW(LPWSTR name, HANDLE* printer, void*) {
  if (!printer) return FALSE;
  *printer = nullptr;
  // Must run before the lock is taken below, because PrinterExists takes the same mutex.
  if (!name || !kel::gdi::PrinterExists(name)) return FALSE;
  auto* handle = new std::u16string(name);
  kel::gdi::FilePrinters& p = kel::gdi::Printers();
  std::lock_guard<std::mutex> hold(p.lock);
  p.handles.insert(handle);
  *printer = handle;
  return TRUE;
}

BOOL ClosePrinter(HANDLE printer) {
  kel::gdi::FilePrinters& p = kel::gdi::Printers();
  std::lock_guard<std::mutex> hold(p.lock);
  // Erasing first means that a handle closed twice is refused, not deleted again.
  if (!p.handles.erase(printer)) return FALSE;
  delete static_cast<std::u16string*>(printer);
  return TRUE;
}

LONG DocumentPropertiesW(HWND, HANDLE printer, LPWSTR, DEVMODEW* out, const DEVMODEW* in, DWORD mode) {
  std::u16string name;
  {
    kel::gdi::FilePrinters& p = kel::gdi::Printers();
    std::lock_guard<std::mutex> hold(p.lock);
    if (!p.handles.count(printer)) return -1;
    // The name is copied under the lock, so a ClosePrinter on another thread cannot free it during
    // the rest of the call.
    name = *static_cast<std::u16string*>(printer);
  }
  // Mode 0 asks only for the buffer size; otherwise an output buffer is required.
  if (mode == 0) return sizeof(DEVMODEW);
  if (!(mode & DM_OUT_BUFFER) || !out) return -1;
  DEVMODEW dm{};
  const size_t n = std::min<size_t>(name.size(), CCHDEVICENAME - 1);
  std::copy(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(n), dm.dmDeviceName);
  dm.dmSpecVersion = 0x0401;
  dm.dmSize = sizeof(DEVMODEW);
  dm.dmFields = DM_ORIENTATION | DM_COPIES;
  dm.dmOrientation = DMORIENT_PORTRAIT;
  dm.dmCopies = 1;
  // From the caller's settings only orientation and copies are merged over the defaults, each if
  // its field bit is set.
  if ((mode & DM_IN_BUFFER) && in) {
    if (in->dmFields & DM_ORIENTATION) dm.dmOrientation = in->dmOrientation;
    if (in->dmFields & DM_COPIES) dm.dmCopies = in->dmCopies;
  }
  *out = dm;
  return 1;
}

HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR, const void* devMode) {
  if (driver && std::u16string_view(driver) == u"DISPLAY") return GetDC(nullptr);
  if (!device || !*device) return nullptr;
  auto* job = new PrintJob;
  job->device = device;
  // Leaves defaultOutput empty when the device is not a file printer.
  kel::gdi::FilePrinterFile(job->device, &job->defaultOutput);
  if (const auto* dm = static_cast<const DEVMODEW*>(devMode); dm && dm->dmSize >= sizeof(DEVMODEW)) {
    if (dm->dmFields & DM_ORIENTATION) job->landscape = dm->dmOrientation == DMORIENT_LANDSCAPE;
    if ((dm->dmFields & DM_PAPERSIZE) && dm->dmPaperSize > 0) job->paper = dm->dmPaperSize;
  }
  // The printer exists before any job starts, because PrinterDeviceCaps needs its page layout.
  kel::gdi::NewPrinter(*job);
  return kel::gdi::NewPrinterDc(job);
}

int StartDocW(HDC dc, const DOCINFOW* info) {
  PrintJob* job = kel::gdi::JobOf(dc);
  if (!job || job->started) return SP_ERROR;
  kel::gdi::NewPrinter(*job);  // a fresh printer for every job
  job->outputFile = info ? kel::gdi::ToQ(info->lpszOutput) : QString();
  // The caller's file name wins over the file printer's own; with neither, the job goes to the
  // system printer of the device's name.
  if (job->outputFile.isEmpty() && !job->defaultOutput.empty())
    job->outputFile = QString::fromUtf16(job->defaultOutput.data(), static_cast<qsizetype>(job->defaultOutput.size()));
  if (info && info->lpszDocName) job->printer->setDocName(kel::gdi::ToQ(info->lpszDocName));
  if (!job->outputFile.isEmpty()) {
    job->printer->setOutputFormat(QPrinter::PdfFormat);
    job->printer->setOutputFileName(job->outputFile);
  } else {
    job->printer->setOutputFormat(QPrinter::NativeFormat);
    job->printer->setPrinterName(QString::fromUtf16(job->device.c_str()));
    // started is still false here, so StartDocW can be called again on this DC.
    if (!job->printer->isValid()) return SP_ERROR;
  }
  job->started = true;
  job->pages = 0;
  return 1;
}

int StartPage(HDC dc) {
  PrintJob* job = kel::gdi::JobOf(dc);
  if (!job || !job->started || job->pageOpen) return SP_ERROR;
  // The painter starts with the first page (beginning it makes the first page).
  if (job->pages == 0) {
    // If the painter cannot begin, the job counts as not started and needs a new StartDocW.
    if (!job->painter.begin(job->printer.get())) {
      job->started = false;
      return SP_ERROR;
    }
  } else if (!job->printer->newPage()) {
    return SP_ERROR;
  }
  job->pageOpen = true;
  ++job->pages;
  // The DC has the painter only while a page is open; EndPage takes it away again.
  kel::gdi::AsDc(dc)->painter = &job->painter;
  return 1;
}

// Does not advance the printer: the next StartPage calls newPage, so no blank page follows the
// last one.
int EndPage(HDC dc) {
  PrintJob* job = kel::gdi::JobOf(dc);
  if (!job || !job->pageOpen) return SP_ERROR;
  job->pageOpen = false;
  kel::gdi::AsDc(dc)->painter = nullptr;
  return 1;
}

int EndDoc(HDC dc) {
  PrintJob* job = kel::gdi::JobOf(dc);
  if (!job || !job->started || job->pageOpen) return SP_ERROR;
  // A file job without pages is finished as an aborted one, so no file stays at its output path.
  kel::gdi::Finish(dc, *job, job->pages == 0 && !job->outputFile.isEmpty());
  return 1;
}

// Unlike EndDoc this is allowed while a page is open.
int AbortDoc(HDC dc) {
  PrintJob* job = kel::gdi::JobOf(dc);
  if (!job || !job->started) return SP_ERROR;
  kel::gdi::Finish(dc, *job, true);
  return 1;
}
