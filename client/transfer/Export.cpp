/*
 * Exports a theme, or one folder with its subfolders, into a directory on disk, using a two-page
 * wizard and a worker thread. The options page fills the Options structure when the member goes
 * on, and the progress page starts the worker when it becomes active. The worker opens the theme
 * for itself, turns folders into directories and writes an article as a copied file, an internet
 * shortcut or an HTML page. The files it writes get their names from TargetFor, which keeps them
 * apart within one run. Progress comes back as window messages, and the last of them gives the
 * member the Finish button; canceling is a request the worker checks between items.
 */
#include "client/transfer/Export.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

#include "client/ClientLog.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Document.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/datamanager/MailFacades.h"
#include "kelmirshare/dialogs/DialogBase.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/Paths.h"
#include "kelmirshare/foundation/ShellLink.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "kelmirshare/interchange/Report.h"
#include "kelmirshare/services/KelmirOptions.h"
#include "kelmirshare/foundation/FolderList.h"
#include "platform/paths/FileIO.h"
#include "platform/paths/Folders.h"
#include "platform/paths/PathText.h"
#include "platform/shell/ShellFiles.h"
#include "platform/text/Codec.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/win/controls/BasicControls.h"

using namespace QelDataMan;

namespace {

constexpr int kLogTexts = 2225;      // items: 0 cancelled, 1 error, 2 folder, 3-4 and 6-7 errors, 5 finished
constexpr int kNoTarget = 2131;
constexpr int kTargetNotEmpty = 2226;
constexpr int kBrowseTitle = 1564;
constexpr int kMessagesView = 33209;  // item 1: the title of the internal-messages view
constexpr int kUnfiledView = 33104;   // item 1: the title of the view of unfiled articles
constexpr long kKindsMessages = 0x1000;
constexpr long kKindsFiles = 0x420;       // documents and e-mails
constexpr long kKindsOthers = 0x1E3D8;    // every other kind
// The union of the two masks before it: 0x1E3D8 | 0x1000 = 0x1F3D8. kKindsFiles shares no bit with
// it, so a query for files and one for the rest do not overlap.
constexpr long kKindsOthersAndMessages = 0x1F3D8;

CString LogText(size_t item) { return CStringResArray(kLogTexts, true)[item]; }

// Adds a backslash unless the path already ends in a separator. TargetFor relies on that last
// character when it compares a path with its directory.
CString WithSeparator(CString folder) {
  if (folder.IsEmpty() || !kel::IsPathSeparator(folder[folder.GetLength() - 1])) folder += u"\\";
  return folder;
}

bool IsFile(const MArticleEx& article) { return article.GetType() == artDocument || article.GetType() == artEmail; }

// The file of a document or e-mail when it is present.
bool HasFile(MArticleEx& article) { return (CDocument(&article).GetState(dcsExists) & dcsExists) != 0; }

// "a.txt" -> "a (2).txt"
CString Numbered(const CString& name, int n) {
  // The number goes before the last dot, so "a.tar.gz" becomes "a.tar (2).gz". A name whose one
  // dot comes first, such as ".profile", is treated as having no extension and gets the number at
  // its end.
  const int dot = name.ReverseFind(u'.');
  CString number;
  number.Format(u" (%d)", n);
  return dot > 0 ? name.Left(dot) + number + name.Mid(dot) : name + number;
}

// An existing directory holding nothing at all (links and special files count).
bool IsEmptyDirectory(const std::string& path) {
  // These overloads report errors instead of throwing. A directory that cannot be read counts as
  // not empty, so the member is asked before it is used.
  std::error_code error;
  return std::filesystem::is_directory(path, error) && std::filesystem::is_empty(path, error) && !error;
}

}  // namespace

// ---------------------------------------------------------------- the worker

CExportThread::CExportThread(const Options& options, HWND logWindow, HWND progressBar)
    : m_options(options), m_logWindow(logWindow) {
  // Both windows belong to the progress page. Either may be null, in which case the log lines or
  // the steps of the bar are skipped.
  m_progress = progressBar;
}

// Ends a worker that is still running before the members it uses are destroyed.
CExportThread::~CExportThread() { Stop(); }

void CExportThread::Log(LogKind kind, const CString& text) {
  // Sent, not posted: the call returns when the page has handled the message, so the pointer to
  // the text stays valid for as long as the page reads it.
  if (m_logWindow) ::SendMessageW(m_logWindow, kLogMessage, kind, reinterpret_cast<LPARAM>(text.GetString()));
}

// The resource string is the format. Items 3 and 4 are used with one text, items 6 and 7 with two.
void CExportThread::LogError(int item, const CString& first, const CString& second) {
  CString text;
  text.Format(LogText(static_cast<size_t>(item)).GetString(), first.GetString(), second.GetString());
  Log(lkError, text);
}

// The steps after Run are taken whether it succeeds, throws or is canceled: close the theme, end
// the bar, send the final line. That line must come last, because the page enables Finish when it
// arrives.
DWORD CExportThread::Thread() {
  CCoInitialize com;
  try {
    Run();
  } catch (const mySTL::Error& e) {
    // The run ends with the error in the log; the bar and the final line still follow.
    Log(lkError, e.GetText());
  }
  try {
    // The login may have failed, so the manager is tested first. An error in closing goes to the
    // client log and does not change the outcome the member sees.
    if (!m_light.IsNull()) m_light->Logout(ltFullClose);
  } catch (const mySTL::Error&) {
    LogCaughtError("export: closing the theme");
  }
  if (m_progress.m_hWnd) m_progress.EndOperation();
  Log(IsCanceled() ? lkCancelled : lkFinished);
  return 0;
}

void CExportThread::Run() {
  m_light.Login(m_options.themeId);
  const CString root = WithSeparator(m_options.target);
  // A folder ID of 0 or below means the whole theme. The export of a single folder ends inside
  // this block, because the messages and the unfiled articles belong to the export of a whole
  // theme.
  if (m_options.folderId > 0) {
    MArticleExPtr folder = m_light->GetArticles(queryAll)->Read(m_options.folderId);
    if (!folder.get()) return;
    long subfolders = 0;
    for (MArticleEnumPtr e = CFolder(folder.get()).GetChildren()->GetEnumerator(); e->MoveNext();) ++subfolders;
    if (m_progress.m_hWnd) m_progress.BeginOperation(static_cast<int>(subfolders + 1), -1);
    ExportFolder(*folder, root);
    return;
  }
  long folders = 0;
  for (MArticleEnumPtr e = m_light->GetArticles(queryFolders)->GetEnumerator(); e->MoveNext();) ++folders;
  if (m_progress.m_hWnd) m_progress.BeginOperation(static_cast<int>(folders), -1);
  for (MArticleEnumPtr top = m_light.ExecQuery(qcdFolder, queryFolders); !IsCanceled() && top->MoveNext();)
    ExportFolder(*top->GetCurrent(), root);
  if (IsCanceled()) return;
  if (!m_options.documentsOnly) {
    // If this directory cannot be made, just the messages are left out. Without the directory for
    // unfiled articles, by contrast, the run ends, as nothing else follows it.
    const CString messages = MakeFolderDir(root, CStringResArray(kMessagesView, true)[1], 0);
    if (!messages.IsEmpty()) ExportArticles(*m_light.ExecQuery(qcdUnfiled, kKindsMessages), messages);
  }
  const CString unfiled = MakeFolderDir(root, CStringResArray(kUnfiledView, true)[1], 0);
  if (unfiled.IsEmpty()) return;
  if (!m_options.documentsOnly) ExportArticles(*m_light.ExecQuery(qcdUnfiled, kKindsOthers), unfiled);
  if (IsCanceled()) return;
  // The query returns documents and e-mails alone, so they go straight to ExportDocument without
  // the sorting by type in ExportArticles.
  for (MArticleEnumPtr files = m_light.ExecQuery(qcdUnfiled, kKindsFiles); !IsCanceled() && files->MoveNext();)
    ExportDocument(*files->GetCurrent(), unfiled);
}

// Writes the folder's own articles first, then goes down into the subfolders with this directory
// as their parent. If the directory cannot be made, the folder and everything below it are
// skipped, while the folders beside it are still exported.
void CExportThread::ExportFolder(MArticleEx& folder, const CString& parentDir) {
  const CString title = folder.GetTitle();
  Log(lkFolder, title);
  const CString dir = MakeFolderDir(parentDir, title, folder.GetID());
  if (dir.IsEmpty()) return;
  CFolder facade(&folder);
  ExportArticles(*facade.GetArticles(queryAll)->GetEnumerator(), dir);
  if (IsCanceled()) return;
  for (MArticleEnumPtr sub = facade.GetChildren()->GetEnumerator(); !IsCanceled() && sub->MoveNext();)
    ExportFolder(*sub->GetCurrent(), dir);
  if (m_progress.m_hWnd) m_progress.NextStep(1);
}

// Returns the directory with a separator at its end, or an empty string once the failure is
// logged, which callers test for. A folder with ID 42 whose title cannot be used becomes "Folder
// 42".
CString CExportThread::MakeFolderDir(const CString& parentDir, const CString& title, long id) {
  CString dir = kel::MakePathInside(parentDir, CFile::CorrectFileName(title));
  if (dir.IsEmpty() || dir == kel::MakePathInside(parentDir, u".")) {
    // A title that is no name, or would lead out of the target: the folder's number.
    CString name;
    name.Format(u"Folder %d", static_cast<int>(id));
    dir = kel::MakePathInside(parentDir, name);
  }
  dir = WithSeparator(dir);
  if (!kel::MakeDirs(kel::ToPosixPath(dir))) {
    LogError(3, dir);
    return CString();
  }
  return dir;
}

// Finds a name not yet used in this run and reserves it before anything is written. Three files
// called "a.txt" in one directory become "a.txt", "a (2).txt" and "a (3).txt". Only names given
// out in this run are compared, not what already lies in the directory.
CString CExportThread::TargetFor(const CString& dir, const CString& name, long id) {
  CString base = CFile::CorrectFileName(name);
  CString path = base.IsEmpty() ? CString() : kel::MakePathInside(dir, base);
  // The directory ends in a separator, so dropping the last character of its path gives the
  // directory itself: "/out/x/" becomes "/out/x". A name that resolves to that is no file name and
  // is replaced by the article's number.
  if (path.IsEmpty() || kel::ToPosixPath(path) == kel::ToPosixPath(dir).substr(0, kel::ToPosixPath(dir).size() - 1)) {
    base.Format(u"Article %d", static_cast<int>(id));
    path = kel::MakePathInside(dir, base);
  }
  // The number is put into the original base name every time, so the third file becomes "a (3)"
  // and not "a (2) (3)".
  for (int n = 2; m_written.count(kel::ToPosixPath(path)) != 0; ++n) path = kel::MakePathInside(dir, Numbered(base, n));
  m_written.insert(kel::ToPosixPath(path));
  return path;
}

void CExportThread::ExportArticles(MArticleEnum& articles, const CString& dir) {
  while (!IsCanceled() && articles.MoveNext()) {
    MArticleEx& article = *articles.GetCurrent();
    // Tested before the documents-only option, since files are exported with either setting.
    if (IsFile(article)) {
      ExportDocument(article, dir);
    } else if (m_options.documentsOnly) {
      continue;
    } else if (article.GetType() == artURL) {
      WriteInternetShortcut(article, dir);
    } else {
      WritePage(article, dir);
    }
  }
}

void CExportThread::ExportDocument(MArticleEx& article, const CString& dir) {
  // An article whose file is not present is passed over without a log line.
  if (!HasFile(article)) return;
  const CString source = CDocument(&article).GetLink();
  if (m_exported.count(source)) {
    // The same file went out for another article or folder: a link to it.
    if (!CShellLink().CreateLink(source.GetString(), dir.GetString(), nullptr)) LogError(7, source, dir);
    return;
  }
  const CFile file(source);
  // An e-mail is named after its title, with the extension taken from its file; a document keeps
  // the name of its file.
  const CString name = article.GetType() == artEmail ? CFile::CorrectFileName(article.GetTitle()) + file.GetFileExt()
                                                     : file.GetNameWithouPath();
  const CString target = TargetFor(dir, name, article.GetID());
  if (target.IsEmpty() || !CFile(source).CopyFileW(target.GetString(), false)) {
    LogError(6, source, dir);
    return;
  }
  // The copy takes over the attributes of its source, and a read-only flag among them would hinder
  // the member in changing or deleting it.
  CFile(target).SetNormalAtrib();
  // Recorded after a successful copy. A source that failed is therefore tried again for its next
  // article instead of being linked.
  m_exported[source] = target;
}

void CExportThread::WriteInternetShortcut(MArticleEx& article, const CString& dir) {
  CString title = article.GetTitle();
  const int scheme = title.Find(u"://");
  if (scheme >= 0) title = title.Mid(scheme + 3);
  title.Replace(u"/", u"-");
  const CString target = TargetFor(dir, CFile::CorrectFileName(title) + u".url", article.GetID());
  FILE* out = target.IsEmpty() ? nullptr : std::fopen(kel::ToPosixPath(target).c_str(), "wb");
  if (!out) return;
  const std::string text = "[InternetShortcut]\n\rURL=" + kel::Utf16ToAnsi(CURL(&article).GetURL().Str());
  std::fwrite(text.data(), 1, text.size(), out);
  std::fclose(out);
}

// The report for the article's type is generated as a file elsewhere and then moved into the
// export directory under the article's title. An exception and an empty file name are handled
// alike: one error line with the title, and the export goes on with the next article.
void CExportThread::WritePage(MArticleEx& article, const CString& dir) {
  VyxReport::CVyxReport report;
  CString file;
  try {
    report.OpenReport(VyxReport::GetDefReport(static_cast<VyxArticleType>(article.GetType())));
    report.SetArticle(article);
    file = report.GenerateReport(m_light.GetVyxManager(), true);
  } catch (const mySTL::Error&) {
    file.Empty();
  }
  if (file.IsEmpty()) {
    LogError(4, article.GetTitle());
    return;
  }
  const CString target = TargetFor(dir, CFile::CorrectFileName(article.GetTitle()) + u".html", article.GetID());
  // A page that cannot be moved into place stays where it was made.
  if (!target.IsEmpty() && CFile(file).Rename(target)) CopyLinkedReportFiles(target, dir);
}

namespace {

// A percent-encoded URL part decoded; false for a broken escape.
bool DecodeUrlPart(const std::string& part, std::string* out) {
  // Turns "a%20b" into "a b". A percent sign needs two hex digits after it, so both "x%2" and
  // "%zz" give false; the output may then hold the part decoded before the error, and the caller
  // does not use it.
  out->clear();
  for (size_t i = 0; i < part.size(); ++i) {
    if (part[i] != '%') {
      *out += part[i];
      continue;
    }
    if (i + 2 >= part.size()) return false;
    // The byte goes through unsigned char first, so a value above 127 does not turn into a
    // different character through sign extension.
    const int high = kel::HexDigitValue(static_cast<char16_t>(static_cast<unsigned char>(part[i + 1])));
    const int low = kel::HexDigitValue(static_cast<char16_t>(static_cast<unsigned char>(part[i + 2])));
    if (high < 0 || low < 0) return false;
    *out += static_cast<char>(high * 16 + low);
    // Steps over the two digits; the loop's own increment then passes the last of them.
    i += 2;
  }
  return true;
}

}  // namespace

// Makes an exported page independent of the reports directory. File links into that directory are
// found by their common prefix, the files are copied beside the page and the links are rewritten
// as relative names. A link to "img/logo%201.png" copies "logo 1.png" and becomes "logo%201.png".
// Links that cannot be resolved stay as they were.
void CExportThread::CopyLinkedReportFiles(const CString& page, const CString& dir) {
  std::string reports = kel::ToPosixPath(VyxReport::GetReportsDir());
  if (reports.empty()) return;
  if (reports.back() != '/') reports += '/';
  const std::string prefix = kel::FileUrl(reports);
  const std::string pagePath = kel::ToPosixPath(page), dirPath = kel::ToPosixPath(dir);
  std::string html;
  // A page without such links is not rewritten.
  if (!kel::ReadWholeFile(pagePath, &html) || html.find(prefix) == std::string::npos) return;
  std::string out;
  size_t from = 0;
  for (size_t at; (at = html.find(prefix, from)) != std::string::npos;) {
    // The link runs up to a quote, an angle or closing bracket, or white space. A zero byte ends
    // it as well, because strchr also finds the terminator of its list.
    size_t end = at + prefix.size();
    while (end < html.size() && !std::strchr("\"'<> \t\r\n)", html[end])) ++end;
    const std::string encoded = html.substr(at + prefix.size(), end - at - prefix.size());
    out += html.substr(from, at - from);
    from = end;
    std::string relative;
    // A broken escape gives an empty source, and the link is then kept unchanged.
    const CString source = DecodeUrlPart(encoded, &relative)
                               ? kel::MakePathInside(VyxReport::GetReportsDir(), CString::FromUtf8(relative))
                               : CString();
    const std::string sourcePath = kel::ToPosixPath(source);
    // The key holds the page's directory and the source, so a second page in the same directory
    // uses the copy already made, while another directory gets its own. Looking it up creates an
    // empty entry, which is erased below when nothing was copied.
    std::string& name = m_reportCopies[{dirPath, sourcePath}];
    if (name.empty() && !source.IsEmpty() && kel::IsRegularDataFile(sourcePath)) {
      const CString copy = TargetFor(dir, CFile(source).GetNameWithouPath(), 0);
      if (!copy.IsEmpty() && CFile(source).CopyFileW(copy.GetString(), false)) {
        CFile(copy).SetNormalAtrib();
        name = CFile(copy).GetNameWithouPath().ToUtf8();
      }
    }
    if (name.empty()) {
      out += html.substr(at, end - at);  // left as it was: nothing to copy
      m_reportCopies.erase({dirPath, sourcePath});
    } else {
      const std::string url = kel::FileUrl("/" + name);
      out += url.substr(std::string("file:///").size());  // the name, percent-encoded, relative
    }
  }
  out += html.substr(from);
  // Passes on the page's own permission bits, with the file type masked out of st_mode. If they
  // cannot be read, 0600 gives access to the owner alone.
  struct stat st {};
  kel::WriteFileReplacing(pagePath, out, ::stat(pagePath.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0600);
}

// ---------------------------------------------------------------- the options page

LRESULT CExportOptionsPage::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  CheckDlgButton(kDocumentsOnly, BST_CHECKED);
  try {
    ::SetDlgItemTextW(m_hWnd, kTarget, CThemeOptions(m_wizard.Manager()).GetThemeExportPath());
  } catch (const mySTL::Error&) {
    // The folder used last is a convenience: if it cannot be read, the box stays empty and the
    // member fills it in.
    LogCaughtError("export: reading the last export folder");
  }
  return TRUE;
}

int CExportOptionsPage::OnSetActive() {
  GetPropertySheet().SetWizardButtons(PSWIZB_NEXT);
  return 0;
}

LRESULT CExportOptionsPage::OnBrowse(WORD, WORD, HWND, BOOL&) {
  kel::ui::FolderDialogRequest request;
  request.owner = m_hWnd;
  request.title = CStringResource(kBrowseTitle).Str();
  request.folder = kel::dialogs::ControlText(m_hWnd, kTarget).Str();
  const kel::ui::FolderDialogAnswer answer = kel::ui::GetCommonDialogService().ChooseFolder(request);
  // A canceled dialog leaves the typed folder as it is.
  if (answer.ok) ::SetDlgItemTextW(m_hWnd, kTarget, CString(answer.folder.c_str()));
  return 0;
}

// Adds up the real sizes of files that are present and 1024 bytes for each other article. Files of
// 3000 and 500 bytes with four notes give 3500 + 4096 = 7596. With documents only, the second part
// is left out.
LRESULT CExportOptionsPage::OnEstimate(WORD, WORD, HWND, BOOL&) {
  CWaitCursorScope wait;
  const bool documentsOnly = IsDlgButtonChecked(kDocumentsOnly) == BST_CHECKED;
  uint32_t sum = 0;  // a 32-bit count, as the page shows it
  auto count = [&](MArticleEnum& articles, bool files) {
    while (articles.MoveNext()) {
      MArticleEx& a = *articles.GetCurrent();
      // An article of a file kind whose file is missing adds nothing, because neither branch takes
      // it.
      if (files && HasFile(a))
        sum += static_cast<uint32_t>(CFile(CDocument(&a).GetLink()).GetFileSize());
      else if (!files)
        sum += 1024;
    }
  };
  try {
    MManagerEx& man = m_wizard.Manager();
    if (m_wizard.FolderId() <= 0) {
      count(*man.GetArticles(kKindsFiles)->GetEnumerator(), true);
      if (!documentsOnly) count(*man.GetArticles(kKindsOthersAndMessages)->GetEnumerator(), false);
    } else {
      // Held in a std::function because the lambda has to call itself for the subfolders. The
      // whole theme needs no such walk, as its articles come from two queries.
      std::function<void(MArticleEx&)> walk = [&](MArticleEx& folder) {
        CFolder facade(&folder);
        count(*facade.GetArticles(kKindsFiles)->GetEnumerator(), true);
        if (!documentsOnly) count(*facade.GetArticles(kKindsOthersAndMessages)->GetEnumerator(), false);
        for (MArticleEnumPtr sub = facade.GetChildren()->GetEnumerator(); sub->MoveNext();) walk(*sub->GetCurrent());
      };
      MArticleExPtr folder = man.GetArticles(queryAll)->Read(m_wizard.FolderId());
      if (folder.get()) walk(*folder);
    }
  } catch (const mySTL::Error&) {
    // What was summed so far is shown.
    ShowCaughtError();
  }
  ::SetDlgItemTextW(m_hWnd, kSize, CFile::GetFileSizeCaption(sum));
  return 0;
}

int CExportOptionsPage::OnWizardNext() {
  CString target = kel::dialogs::ControlText(m_hWnd, kTarget);
  // Trailing blanks go first, so a box holding nothing but spaces counts as empty.
  target.TrimRight();
  if (target.IsEmpty()) {
    ShowInfo(kNoTarget);
    ::SetFocus(GetDlgItem(kTarget));
    return -1;
  }
  const std::string posix = kel::ToPosixPath(target);
  // The question comes up when something other than an empty directory is at the path, which
  // includes a plain file. Any answer but Yes keeps the page open, since -1 refuses the step to
  // the next page.
  if (kel::EntryExists(posix) && !IsEmptyDirectory(posix) && ShowQuestion(kTargetNotEmpty, target.GetString()) != IDYES)
    return -1;
  try {
    CThemeOptions(m_wizard.Manager()).SetThemeExportPath(target);
  } catch (const mySTL::Error&) {
    // Failing to remember the folder does not hold up the export.
    LogCaughtError("export: storing the export folder");
  }
  // Must be filled in before this method returns 0, because the progress page creates the worker
  // from these options as soon as it becomes active.
  m_wizard.m_options.target = target;
  m_wizard.m_options.documentsOnly = IsDlgButtonChecked(kDocumentsOnly) == BST_CHECKED;
  return 0;
}

// ---------------------------------------------------------------- the progress page

int CExportProgressPage::OnSetActive() {
  // Shows Finish disabled and no Back, so the member stays on this page until the worker has sent
  // its final line.
  GetPropertySheet().SetWizardButtons(PSWIZB_DISABLEDFINISH);
  ::SetDlgItemTextW(m_hWnd, kLog, u"");
  m_wizard.m_thread = std::make_unique<CExportThread>(m_wizard.m_options, m_hWnd, GetDlgItem(kProgress));
  m_running = m_wizard.m_thread->CreateThread();
  // A worker that did not start sends no final message, so the error line and the Finish button
  // have to come from here.
  if (!m_running) {
    Append(u"\n" + LogText(1));
    GetPropertySheet().SetWizardButtons(PSWIZB_FINISH);
  }
  return 0;
}

// Existing line ends are first reduced to "\n" and then widened to the "\r\n" an edit control
// needs. Without the first step a "\r\n" already in the box would become "\r\r\n" at the next
// line.
void CExportProgressPage::Append(const CString& text) {
  CString all = kel::dialogs::ControlText(m_hWnd, kLog) + text;
  all.Replace(u"\r\n", u"\n");
  all.Replace(u"\n", u"\r\n");
  ::SetDlgItemTextW(m_hWnd, kLog, all);
}

// Runs on the page's thread while the worker waits in SendMessage. The text is copied at once, as
// its buffer belongs to the worker.
LRESULT CExportProgressPage::OnLog(UINT, WPARAM kind, LPARAM lParam, BOOL&) {
  const CString text(reinterpret_cast<LPCWSTR>(lParam));
  switch (kind) {
    // Both endings take the same path and differ in the text alone: item 5 for a finished run,
    // item 0 for a canceled one.
    case CExportThread::lkFinished:
    case CExportThread::lkCancelled:
      Append(u"\n" + LogText(kind == CExportThread::lkFinished ? 5 : 0) + u"\n");
      m_running = false;
      ::SendMessageW(::GetParent(m_hWnd), PSM_CANCELTOCLOSE, 0, 0);
      GetPropertySheet().SetWizardButtons(PSWIZB_FINISH);
      break;
    case CExportThread::lkError:
      Append(u"\n\t" + LogText(1) + text);
      break;
    case CExportThread::lkFolder: {
      CString line;
      line.Format(LogText(2).GetString(), text.GetString());
      Append(u"\n" + line);
      break;
    }
    default:
      break;
  }
  return 0;
}

BOOL CExportProgressPage::OnQueryCancel() {
  // Cancel (later Close) only asks the worker to stop; Finish closes the wizard.
  if (m_wizard.m_thread) m_wizard.m_thread->Cancel();
  // TRUE refuses to close the sheet, so the page is still there when the worker reports that it
  // has stopped.
  return TRUE;
}

// ---------------------------------------------------------------- the wizard

CExportWizard::CExportWizard(MManagerEx& man, long folderId)
    : m_optionsPage(*this), m_progressPage(*this), m_man(man), m_folderId(folderId) {
  // The theme is fixed when the wizard opens. The worker gets its ID, not this manager, and logs
  // in for itself.
  m_options.themeId = man.GetCurrentThemeID();
  m_options.folderId = folderId;
  SetWizardMode();
  m_psh.dwFlags |= PSH_WIZARD97;
  AddPage(static_cast<PROPSHEETPAGEW*>(m_optionsPage));
  AddPage(static_cast<PROPSHEETPAGEW*>(m_progressPage));
}

CExportWizard::~CExportWizard() {
  // A worker still running ends before the page it reports to.
  if (m_thread) m_thread->Stop();
}

void ShowExportWizard(MManagerEx& man, long folderId) {
  try {
    // The wizard lives in this scope, so its destructor stops a running worker before control goes
    // back to the caller, also when an exception ends the dialog.
    CExportWizard wizard(man, folderId);
    wizard.DoModal(::GetActiveWindow());
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
}
