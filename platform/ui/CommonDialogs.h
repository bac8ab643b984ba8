// The common dialogs: the one place where the user picks a file, a folder, a font or
// a colour, or prints. The Win32 functions (platform/win/CommDlg.h) and the WTL dialog classes
// hand the service a plain request and copy its answer back into the caller's
// structures. The service is chosen process-wide: the headless service (the default:
// every dialog is cancelled), a recording service for tests, and the window layer's
// real dialogs once it starts.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/win/WinTypes.h"

namespace kel::ui {

// One entry of a file dialog's type list: its name as shown ("Text Files (*.txt)")
// and its patterns ("*.txt"; "*.*" matches every file, with or without a dot).
struct FileFilter {
  std::u16string name;
  std::vector<std::u16string> patterns;
  bool operator==(const FileFilter&) const = default;
};

// The entries of a filter text whose parts are separated by `separator` (name,
// patterns, name, patterns, ...; the patterns separated by ';'). An empty name
// ends the list (a NUL-separated text ends with two NULs); a name without patterns
// is left out.
std::vector<FileFilter> ParseFileFilters(std::u16string_view text, char16_t separator);
// Whether a file name (no folder) matches one of the filter's patterns: '*' any
// run of characters, '?' one character, without case; "*.*" and "*" every name.
bool FilterMatches(const FileFilter& filter, std::u16string_view fileName);

struct FileDialogRequest {
  HWND owner = nullptr;
  bool save = false;
  bool multiple = false;        // several files may be chosen (open only)
  bool fileMustExist = false;
  bool overwritePrompt = false;
  std::u16string title;         // empty: "Open" or "Save As"
  std::u16string folder;        // the folder shown first; empty: the current one
  std::u16string fileName;      // the proposed name (a name or a path)
  std::u16string defaultExt;    // added to a typed name without extension ("" none)
  std::vector<FileFilter> filters;
  int filterIndex = 0;          // the entry chosen first (0-based)
};

// The folder a file dialog opens in, the first of these that is a folder: the folder
// of a path in the proposed file name, the request's folder, the folder of the last
// file chosen through the file functions in this process, the user's documents
// folder, the user's folder. Never the program's working folder.
std::u16string FileDialogStartFolder(const FileDialogRequest& request);
// Remembers the folder of a chosen file for the next dialog without a folder of its own.
void RememberChosenFile(const std::u16string& path);

struct FileDialogAnswer {
  bool ok = false;
  std::vector<std::u16string> paths;  // full paths, at least one when ok
  int filterIndex = 0;                // the entry in force when the dialog closed
};

struct FolderDialogRequest {
  HWND owner = nullptr;
  std::u16string title;
  std::u16string folder;  // the folder selected first
};

struct FolderDialogAnswer {
  bool ok = false;
  std::u16string folder;
};

struct FontDialogRequest {
  HWND owner = nullptr;
  LOGFONTW font{};       // the font selected first (lfFaceName empty: the default)
  COLORREF color = 0;    // with effects
  bool effects = false;  // underline, strike-out and colour offered
};

struct FontDialogAnswer {
  bool ok = false;
  LOGFONTW font{};
  COLORREF color = 0;
  int pointSize = 0;  // tenths of a point
};

struct ColorDialogRequest {
  HWND owner = nullptr;
  COLORREF color = 0;
  std::vector<COLORREF> custom;  // the 16 custom colours
};

struct ColorDialogAnswer {
  bool ok = false;
  COLORREF color = 0;
  std::vector<COLORREF> custom;
};

// A printer and what a job on it uses (the DEVMODEW fields the system reads).
struct PrintSettings {
  std::u16string printer;  // empty: the default printer
  bool landscape = false;
  short paperSize = 9;     // DMPAPER_*: A4
  short copies = 1;
  bool collate = false;
  bool operator==(const PrintSettings&) const = default;
};

struct PrintDialogRequest {
  HWND owner = nullptr;
  PrintSettings settings;
  bool pageRange = true;   // pages may be chosen (PD_NOPAGENUMS off)
  bool selection = false;  // "selection" may be chosen (PD_NOSELECTION off)
  bool printToFile = true; // a file may be chosen (not disabled or hidden)
  enum Range { kAll, kPages, kSelection } range = kAll;
  int minPage = 1, maxPage = 1, fromPage = 1, toPage = 1;
};

struct PrintDialogAnswer {
  bool ok = false;
  PrintSettings settings;
  PrintDialogRequest::Range range = PrintDialogRequest::kAll;
  int fromPage = 1, toPage = 1;
  std::u16string outputFile;  // not empty: the job prints to this PDF file
};

// Margins in hundredths of a millimetre.
struct PageSetupRequest {
  HWND owner = nullptr;
  PrintSettings settings;
  RECT margins{};      // with setMargins
  bool setMargins = false;
};

struct PageSetupAnswer {
  bool ok = false;
  PrintSettings settings;
  RECT margins{};
  POINT paper{};       // the sheet as it lies (landscape: wider than high)
};

// The shell's "open with": the applications offered for a file, by name and icon (a
// theme icon name or a path; "" none); the answer is the index of the one chosen.
struct ApplicationDialogRequest {
  HWND owner = nullptr;
  std::u16string file;                // the file's full path
  std::vector<std::u16string> names;  // the applications, in the order offered
  std::vector<std::string> icons;     // one per name
};

struct ApplicationDialogAnswer {
  bool ok = false;
  int index = -1;  // into the request's names, when ok
};

class CommonDialogService {
 public:
  virtual ~CommonDialogService() = default;
  virtual FileDialogAnswer ChooseFile(const FileDialogRequest& request) = 0;
  virtual FolderDialogAnswer ChooseFolder(const FolderDialogRequest& request) = 0;
  virtual FontDialogAnswer ChooseFont(const FontDialogRequest& request) = 0;
  virtual ColorDialogAnswer ChooseColor(const ColorDialogRequest& request) = 0;
  // Without a screen there is no printer dialog (cancelled) and the default printer
  // is the one named "" on A4.
  virtual PrintDialogAnswer ChoosePrint(const PrintDialogRequest&) { return {}; }
  virtual PageSetupAnswer ChoosePageSetup(const PageSetupRequest&) { return {}; }
  virtual PrintSettings DefaultPrinter() { return {}; }
  // Without a screen there is no choice (cancelled).
  virtual ApplicationDialogAnswer ChooseApplication(const ApplicationDialogRequest&) { return {}; }
};

// Without a screen every dialog is cancelled.
class HeadlessCommonDialogService : public CommonDialogService {
 public:
  FileDialogAnswer ChooseFile(const FileDialogRequest&) override { return {}; }
  FolderDialogAnswer ChooseFolder(const FolderDialogRequest&) override { return {}; }
  FontDialogAnswer ChooseFont(const FontDialogRequest&) override { return {}; }
  ColorDialogAnswer ChooseColor(const ColorDialogRequest&) override { return {}; }
};

// Records every request and answers the queued answers of its kind in order; a
// dialog without a queued answer is cancelled. A queued file answer may name only
// file names: each is taken in the request's folder, and a file of an open dialog
// must then match the filter in force (else the dialog is cancelled).
class RecordingCommonDialogService : public CommonDialogService {
 public:
  FileDialogAnswer ChooseFile(const FileDialogRequest& request) override;
  FolderDialogAnswer ChooseFolder(const FolderDialogRequest& request) override;
  FontDialogAnswer ChooseFont(const FontDialogRequest& request) override;
  ColorDialogAnswer ChooseColor(const ColorDialogRequest& request) override;
  PrintDialogAnswer ChoosePrint(const PrintDialogRequest& request) override;
  PageSetupAnswer ChoosePageSetup(const PageSetupRequest& request) override;
  // A queued answer whose index lies outside the request's names is a cancel.
  ApplicationDialogAnswer ChooseApplication(const ApplicationDialogRequest& request) override;

  void QueueFile(FileDialogAnswer answer);
  void QueueApplication(ApplicationDialogAnswer answer);
  void QueuePrint(PrintDialogAnswer answer);
  void QueuePageSetup(PageSetupAnswer answer);
  void QueueFolder(FolderDialogAnswer answer);
  void QueueFont(FontDialogAnswer answer);
  void QueueColor(ColorDialogAnswer answer);

  std::vector<FileDialogRequest> FileRequests() const;
  std::vector<FolderDialogRequest> FolderRequests() const;
  std::vector<FontDialogRequest> FontRequests() const;
  std::vector<ColorDialogRequest> ColorRequests() const;
  std::vector<PrintDialogRequest> PrintRequests() const;
  std::vector<PageSetupRequest> PageSetupRequests() const;
  std::vector<ApplicationDialogRequest> ApplicationRequests() const;

 private:
  mutable std::mutex m_lock;
  std::vector<FileDialogRequest> m_fileRequests;
  std::vector<FolderDialogRequest> m_folderRequests;
  std::vector<FontDialogRequest> m_fontRequests;
  std::vector<ColorDialogRequest> m_colorRequests;
  std::vector<FileDialogAnswer> m_files;
  std::vector<FolderDialogAnswer> m_folders;
  std::vector<FontDialogAnswer> m_fonts;
  std::vector<ColorDialogAnswer> m_colors;
  std::vector<PrintDialogRequest> m_printRequests;
  std::vector<PageSetupRequest> m_pageSetupRequests;
  std::vector<PrintDialogAnswer> m_prints;
  std::vector<PageSetupAnswer> m_pageSetups;
  std::vector<ApplicationDialogRequest> m_applicationRequests;
  std::vector<ApplicationDialogAnswer> m_applications;
};

// Makes service the process-wide one (null: the headless service) and returns the
// previous one. The caller keeps the service alive while it is in force.
CommonDialogService* SetCommonDialogService(CommonDialogService* service);
CommonDialogService& GetCommonDialogService();

// Installs a service for the lifetime of this object and restores the previous one.
class ScopedCommonDialogService {
 public:
  explicit ScopedCommonDialogService(CommonDialogService* service) : m_previous(SetCommonDialogService(service)) {}
  ~ScopedCommonDialogService() { SetCommonDialogService(m_previous); }
  ScopedCommonDialogService(const ScopedCommonDialogService&) = delete;
  ScopedCommonDialogService& operator=(const ScopedCommonDialogService&) = delete;

 private:
  CommonDialogService* m_previous;
};

}  // namespace kel::ui
