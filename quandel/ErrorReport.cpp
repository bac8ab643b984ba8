/*
 * Collects diagnostic data into one report file, packs it and mails it to support. The four send
 * functions at the end differ only in what they pass to Build, which creates a CErrorReport, adds
 * the parts its Kind calls for and sends it. Constructing the object already gathers versions,
 * logs and the redacted settings; sending takes the screen picture, closes the writer and only
 * then zips, since the zip step reads the finished file from disk. If packing fails, the unpacked
 * report is attached instead. One replaceable mailer, shared by the whole process, decides how the
 * mail leaves.
 */
#include "quandel/ErrorReport.h"

#include <fcntl.h>
#include <minizip/zip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "kelmirshare/controls/graphics/BitmapSave.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/dialogs/AboutDlg.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/OnWeb.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/interchange/mail/MapiSend.h"
#include "kelmirshare/services/ErrReportFile.h"
#include "kelmirshare/sync/SyncTrace.h"
#include "platform/gdi/Gdi.h"
#include "platform/paths/PathText.h"
#include "platform/registry/Registry.h"
#include "platform/win/WindowUi.h"

namespace {

constexpr int kStrPreparing = 2195;
constexpr int kStrMailError = 1054;
constexpr int kStrMailBody = 1055;
constexpr char16_t kDefaultSupportAddress[] = u"support@kelmir.example";

// The function-local static is built at the first call, so SetMailer works however early it runs.
// An empty function means the mail goes out through its own Send.
std::function<bool(const CMapiSendMailApp&, const CString&)>& Mailer() {
  static std::function<bool(const CMapiSendMailApp&, const CString&)> mailer;
  return mailer;
}

// Folds only A to Z, whatever the locale; bytes of other letters pass unchanged, which is enough
// for the plain ASCII words compared below.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// "serial" has to be the whole name, while the other words match anywhere: "ProxyPassword" is
// secret, "SerialPort" is not. Case never matters, because the name is lowered first.
bool IsSecretName(const std::string& name) {
  const std::string lower = Lower(name);
  if (lower == "serial") return true;
  for (const char* word : {"password", "passwd", "pwd", "secret", "credential"})
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

// Reads the quoted name at the start of a value line; false for any other line.
bool ValueName(const std::string& line, std::string& name, size_t& end) {
  if (line.empty() || line[0] != '"') return false;
  name.clear();
  for (size_t i = 1; i < line.size(); ++i) {
    // A backslash makes the next character part of the name, so an escaped quote does not end it:
    // for "a\"b"=1 the name becomes a"b and end is 6, the index of the equals sign.
    if (line[i] == '\\' && i + 1 < line.size()) {
      name.push_back(line[++i]);
    } else if (line[i] == '"') {
      end = i + 1;
      return true;
    } else {
      name.push_back(line[i]);
    }
  }
  // Without a closing quote the line is no value line, and the caller copies it unchanged.
  return false;
}

// "user:password@host:port" keeps "host:port"; the quoted value after '=' is rewritten.
std::string WithoutProxyUser(const std::string& line, size_t nameEnd) {
  // Only string values qualify; a dword or hex value has no quote after the equals sign. The
  // length test comes first so that both index accesses stay inside the line.
  if (nameEnd + 1 >= line.size() || line[nameEnd] != '=' || line[nameEnd + 1] != '"') return line;
  // For "Proxy"="u:p@h:80" nameEnd is 7, start is 9 and the '@' is at 12, which leaves
  // "Proxy"="h:80".
  const size_t start = nameEnd + 2;
  // The last '@' is taken, so a password that itself contains one is removed whole. A hit before
  // start lies in the value's name, and the line then stays as it is.
  const size_t at = line.rfind('@');
  if (at == std::string::npos || at < start) return line;
  return line.substr(0, start) + line.substr(at + 1);
}

void Remove(const CString& path) { std::remove(kel::ToPosixPath(path).c_str()); }

// The report's files hold traces, logs, settings and the database: readable by the
// user alone. Each is made empty and private before its writer fills it (a writer
// that replaces a file's content keeps its mode), a file left by an older report too.
void MakePrivate(const CString& path) {
  // O_NOFOLLOW makes the open fail on a symbolic link instead of emptying its target. The mode
  // given here counts only for a newly created file, hence the fchmod for one that already exists.
  const int fd = ::open(kel::ToPosixPath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ::fchmod(fd, 0600);
  ::close(fd);
}

// Tests by opening for reading, so a file the user cannot read counts as absent.
bool Exists(const CString& path) {
  FILE* f = std::fopen(kel::ToPosixPath(path).c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

// Each kind adds to the plain report: described brings the text, sync also the theme's traces,
// themeInfo the database on top of both.
enum class Kind { plain = 1, described = 2, sync = 3, themeInfo = 4 };

// One report from start to mail. The add methods may run only between construction and Send,
// because Send gives up the writer they use. If the report file could not be opened, they do
// nothing.
class CErrorReport {
 public:
  CErrorReport() {
    const CString account = ReadAppString(u"Initial", u"UserID", u"");
    // Has to run before the writer is constructed, as it empties the file; both get the same
    // account so that they mean the same report.
    MakePrivate(QelCompoundFile::CQelErrorReportFileCreate::MakeReportPath(account));
    m_writer = std::make_unique<QelCompoundFile::CQelErrorReportFileCreate>(account);
    m_wait.Create(nullptr, CStringResource(kStrPreparing), nullptr);
    if (!m_writer->IsOpened()) return;
    // Sections are opened and closed in pairs under the same name; what is added in between
    // belongs to that section.
    m_writer->OpenDesrcLevel(u"Versions");
    const CString sysInfo = OSVer::GenerateSysInfo32File();
    m_writer->AddFileUni(u"SysInfo", sysInfo.GetString());
    CString version, legal;
    CAboutDlg::GetVersionInfo(&version, &legal);
    m_writer->AddText(u"Kelmir", version + u"\n\r" + legal);
    m_writer->CloseDesrcLevel(u"Versions");
    m_writer->OpenDesrcLevel(u"Logs");
    for (const char16_t* log : {u"Synchronize.log", u"AutoGroom.log", u"Kelmir.log"})
      m_writer->AddFile(log, MakeMyKelmirPath(log).GetString());
    m_writer->CloseDesrcLevel(u"Logs");
    const CString exported = MakeMyKelmirPath(u"UserSettings.reg");
    if (errreport::ExportUserSettings(exported)) {
      m_writer->OpenDesrcLevel(u"Registry");
      m_writer->AddFile(u"UserSettings.reg", exported.GetString());
      m_writer->CloseDesrcLevel(u"Registry");
    }
    // Removed after a failed export too, since ExportUserSettings creates the file before it can
    // fail.
    Remove(exported);
  }

  // Without a theme only the description is written.
  void AddError(const CString& description, QelDataMan::MThemeEx* theme) {
    if (!m_writer->IsOpened()) return;
    m_writer->OpenDesrcLevel(u"Error");
    m_writer->AddText(u"Description", description);
    if (theme) {
      std::vector<CString> traces;
      try {
        SyncTraceLog::GetAllSyncTraceLogsSorted(theme->GetThemeSysDir(), traces);
      } catch (const mySTL::Error&) {
        // Unreadable traces must not cost the user the report: the error is logged and the section
        // goes on.
        LogCaughtError("error report: reading the theme's sync traces");
      }
      for (size_t i = 0; i < traces.size(); ++i) {
        CString name(u"SyncTracer.xml");
        // Keeps the entry names distinct: three traces become SyncTracer.xml, SyncTracer.xml_1 and
        // SyncTracer.xml_2, in the sorted order.
        if (i > 0) name.AppendFormat(u"_%d", static_cast<int>(i));
        m_writer->AddFile(name.GetString(), traces[i].GetString());
      }
    }
    m_writer->CloseDesrcLevel(u"Error");
  }

  void AddDatabase() {
    if (!m_writer->IsOpened()) return;
    m_writer->OpenDesrcLevel(u"DataBase");
    m_writer->AddBinaryFile(u"DataBase.mdb", MakeMyKelmirPath(u"Kelmir.mdb").GetString());
    m_writer->CloseDesrcLevel(u"DataBase");
  }

  // Ends the object's work and may be called once. The picture needs the open writer and the file
  // name has to be read from it, so both come before the reset.
  void Send() {
    if (m_writer->IsOpened()) AddScreenShot();
    const CString report = m_writer->GetFileName();
    m_writer.reset();  // closes the report file before it is zipped
    const CString zipped = errreport::ZipFile(report);

    CMapiSendMailApp mail;
    mail.AddRecipient(errreport::SupportAddress(), u"Kelmir Support");
    mail.SetSubject(u"Kelmir Error Report");
    CString version;
    CAboutDlg::GetVersionInfo(&version, nullptr);
    CString body;
    body.Format(CStringResource(kStrMailBody).GetString(),
                (ReadAppString(u"Initial", u"UserID", u"") + u" " + version).GetString());
    mail.SetText(body);
    // ZipFile answers with an empty path on failure; the report then travels unzipped.
    mail.AddAttach(zipped.IsEmpty() ? report : zipped);
    CString error;
    error.Format(CStringResource(kStrMailError).GetString(), report.GetString());
    mail.SetError(error);
    m_wait.Destroy();
    errreport::MailToSupport(mail, u"KelmirSupport");
  }

 private:
  // Copies the whole desktop window into a bitmap, saves it as JPEG and adds that. The wait window
  // is pushed to x = 10000 for the copy, so that it does not cover what the user wants to show,
  // and is put back afterwards.
  void AddScreenShot() {
    HWND desktop = ::GetDesktopWindow();
    RECT screen{};
    ::GetWindowRect(desktop, &screen);
    const int width = screen.right - screen.left, height = screen.bottom - screen.top;
    if (width <= 0 || height <= 0) return;
    HWND wait = m_wait.GetHwnd();
    RECT waitRect{};
    if (wait) {
      ::GetWindowRect(wait, &waitRect);
      ::SetWindowPos(wait, nullptr, 10000, waitRect.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    HDC screenDc = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screenDc);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screenDc, width, height);
    // The previous bitmap is kept to be selected back before the DC is deleted; ours must be out
    // of the DC before it is saved and deleted.
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, width, height, screenDc, screen.left, screen.top, SRCCOPY);
    ::SelectObject(memory, old);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screenDc);
    if (wait)
      ::SetWindowPos(wait, nullptr, waitRect.left, waitRect.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    const CString picture = MakeMyKelmirPath(u"ErrReportScr.jpg");
    MakePrivate(picture);
    const bool saved = CBitmapSave(bitmap).Save(CBitmapSave::JPEG, picture.GetString());
    ::DeleteObject(bitmap);
    if (!saved) return;
    m_writer->OpenDesrcLevel(u"ScreenShot");
    m_writer->AddJpgFile(u"Screen", picture.GetString());
    m_writer->CloseDesrcLevel(u"ScreenShot");
    Remove(picture);
  }

  std::unique_ptr<QelCompoundFile::CQelErrorReportFileCreate> m_writer;
  CWaitMessageWnd m_wait;
};

// Runs the whole report synchronously: the constructor collects, the kind selects the additions,
// Send finishes.
void Build(Kind kind, const CString& description, QelDataMan::MThemeEx* theme) {
  CErrorReport report;
  if (kind != Kind::plain) report.AddError(description, kind == Kind::described ? nullptr : theme);
  if (kind == Kind::themeInfo) report.AddDatabase();
  report.Send();
}

}  // namespace

namespace errreport {

// Works line by line with the line end kept, so a dropped value takes its newline along and the
// rest stays byte for byte. Key headers, blank lines and the REGEDIT4 line have no quoted name and
// pass through.
std::string RedactSettingsExport(const std::string& exported) {
  std::string out;
  size_t pos = 0;
  while (pos < exported.size()) {
    size_t next = exported.find('\n', pos);
    // A last line without a newline ends at the text's size, which also ends the loop.
    next = next == std::string::npos ? exported.size() : next + 1;
    std::string line = exported.substr(pos, next - pos);
    pos = next;
    std::string name;
    size_t nameEnd = 0;
    if (ValueName(line, name, nameEnd)) {
      if (IsSecretName(name)) continue;
      if (Lower(name).find("proxy") != std::string::npos) line = WithoutProxyUser(line, nameEnd);
    }
    out += line;
  }
  return out;
}

// Exports to a temporary neighbour file, reads it into memory, deletes it and writes only the
// redacted text to the path. The temporary file is removed on success and failure alike.
bool ExportUserSettings(const CString& path) {
  const CString raw = path + u".tmp";
  const std::string rawPath = kel::ToPosixPath(raw);
  MakePrivate(path);
  if (kel::RegExportKey(HKEY_CURRENT_USER, KELMIR_APP_KEY, rawPath, kel::RegExportFormat::Ansi) != ERROR_SUCCESS) {
    std::remove(rawPath.c_str());
    return false;
  }
  std::string text;
  bool read = false;
  if (FILE* in = std::fopen(rawPath.c_str(), "rb")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, n);
    // fread returns 0 at the end of the file as well as on an error; only ferror tells them apart.
    // A half-read export is refused.
    read = !std::ferror(in);
    std::fclose(in);
  }
  std::remove(rawPath.c_str());
  if (!read) return false;
  const std::string redacted = RedactSettingsExport(text);
  FILE* out = std::fopen(kel::ToPosixPath(path).c_str(), "wb");
  if (!out) return false;
  const bool written = std::fwrite(redacted.data(), 1, redacted.size(), out) == redacted.size();
  // fclose flushes the buffer and can fail on a full disk, so its result counts. It stands first
  // so that the file is closed even after a short write.
  return std::fclose(out) == 0 && written;
}

// Any failing step clears ok, but the entry and the archive are still closed, and the incomplete
// zip is then deleted.
CString ZipFile(const CString& path) {
  const CString zipPath = path + u".zip";
  const std::string zipName = kel::ToPosixPath(zipPath);
  MakePrivate(zipPath);
  zipFile zip = zipOpen(zipName.c_str(), APPEND_STATUS_CREATE);
  if (!zip) return CString();
  std::string posix = kel::ToPosixPath(path);
  const size_t slash = posix.rfind('/');
  // Only the last path component names the entry, so the archive does not reveal the user's
  // folders.
  const CString entry = CString::FromUtf8(slash == std::string::npos ? posix : posix.substr(slash + 1));
  zip_fileinfo info{};
  bool ok = zipOpenNewFileInZip(zip, entry.ToAnsi().c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                Z_DEFAULT_COMPRESSION) == ZIP_OK;
  if (ok) {
    FILE* in = std::fopen(kel::ToPosixPath(path).c_str(), "rb");
    ok = in != nullptr;
    if (in) {
      char block[256];
      size_t n;
      while (ok && (n = std::fread(block, 1, sizeof block, in)) > 0)
        ok = zipWriteInFileInZip(zip, block, static_cast<unsigned>(n)) == ZIP_OK;
      ok = ok && !std::ferror(in);
      std::fclose(in);
    }
    // The close call stands left of && so that it runs even when ok is already false; the same
    // holds for zipClose below.
    ok = zipCloseFileInZip(zip) == ZIP_OK && ok;
  }
  ok = zipClose(zip, nullptr) == ZIP_OK && ok;
  if (!ok) {
    std::remove(zipName.c_str());
    return CString();
  }
  return Exists(zipPath) ? zipPath : CString();
}

// Replaces the mailer for all later mails; an empty function brings back the normal way.
void SetMailer(std::function<bool(const CMapiSendMailApp& mail, const CString& name)> mailer) {
  Mailer() = std::move(mailer);
}

bool MailToSupport(const CMapiSendMailApp& mail, const CString& name) {
  if (Mailer()) return Mailer()(mail, name);
  return mail.Send(name);
}

CString SupportAddress() { return ReadAppString(u"Options", u"SupportMail", kDefaultSupportAddress); }

}  // namespace errreport

void SendErrorReport() { Build(Kind::plain, CString(), nullptr); }
void SendErrorReport(const CString& description) { Build(Kind::described, description, nullptr); }
void SendSyncErrorReport(const CString& description, QelDataMan::MThemeEx& theme) {
  Build(Kind::sync, description, &theme);
}
void SendThemeInfoReport(QelDataMan::MThemeEx& theme) { Build(Kind::themeInfo, u"Theme Info", &theme); }
