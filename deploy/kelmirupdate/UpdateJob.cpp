#include "deploy/kelmirupdate/UpdateJob.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <sstream>
#include <vector>

#include "deploy/common/PrivateFolder.h"
#include "deploy/common/ProgramWindows.h"
#include "deploy/common/Settings.h"
#include "deploy/common/Signature.h"
#include "kelmirshare/foundation/Sync.h"
#include "kelmirshare/foundation/UnzipFile.h"
#include "kelmirshare/foundation/XMLParse.h"
#include "kelmirshare/services/CallChannelRecord.h"
#include "platform/kernel/Kernel.h"
#include "platform/paths/FileIO.h"
#include "platform/paths/Folders.h"
#include "platform/shell/ShellRun.h"
#include "platform/text/Codec.h"
#include "platform/win/WindowUi.h"

namespace {

constexpr int kSwitchLength = 11;
constexpr int kDownloadChunk = 8192;
// The exit code of a conversion program after which the manager is not shown.
constexpr int kConversionNoShow = 2;

const char kPackageFile[] = "KelmirUpdatePck.deb";
const char kArchiveFile[] = "KelmirUpdatePck.zip";
const char kConversionProgram[] = "DataBaseConvert";
const char kHelpIndex[] = "index.html";
const char kManagerProgram[] = "Quandel";

// What apt says when another installation keeps the package manager's lock past its
// wait (its messages in the C locale).
const char* const kLockMessages[] = {"Could not get lock", "Unable to acquire the dpkg frontend lock"};
// pkexec's exit codes when the administrator's consent was refused or could not be
// asked (no authentication agent).
constexpr int kPkexecDismissed = 126;
constexpr int kPkexecNotAuthorized = 127;

std::mutex g_pkexecLock;
std::optional<bool> g_throughPkexec;

bool InstallsThroughPkexec() {
  std::lock_guard<std::mutex> lock(g_pkexecLock);
  return g_throughPkexec ? *g_throughPkexec : ::geteuid() != 0;
}

// A version's parts between the dots, without its epoch ("1:") and its Debian
// revision ("-1").
std::vector<std::string> VersionParts(std::string version) {
  const size_t colon = version.find(':');
  if (colon != std::string::npos) version.erase(0, colon + 1);
  const size_t dash = version.rfind('-');
  if (dash != std::string::npos) version.erase(dash);
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t dot = version.find('.', start);
    parts.push_back(version.substr(start, dot - start));
    if (dot == std::string::npos) return parts;
    start = dot + 1;
  }
}

bool IsNumber(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// A number's digits without its leading zeros ("02" is "2", "00" is "0").
std::string NumberValue(const std::string& digits) {
  const size_t first = digits.find_first_not_of('0');
  return first == std::string::npos ? std::string("0") : digits.substr(first);
}

bool IsSafeName(const std::string& ansi) { return CUnzipFile::IsSafeEntryName(ansi.c_str()); }

// The archive's entry name as a relative POSIX path in UTF-8.
std::string EntryPath(const char* ansiName) {
  std::string path = CString(kel::AnsiToUtf16(ansiName).c_str()).ToUtf8();
  for (char& c : path)
    if (c == '\\') c = '/';
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

// Unpacks every entry of the archive below folder (which exists and is ours); false at
// the first entry whose name would leave the folder or that cannot be written, or
// when the archive holds no file.
bool UnpackAll(const std::string& archive, const std::string& folder) {
  CUnzipFile zip;
  if (!zip.Open(kel::Utf16ToAnsi(kel::Utf8ToUtf16(archive)).c_str())) return false;
  bool any = false;
  for (bool more = zip.FindFirstByExt(nullptr); more; more = zip.FindNextByExt(nullptr)) {
    UZ_FileInfo info;
    if (!zip.GetCurrentFileInfo(info) || !IsSafeName(info.szFileName)) return false;
    const std::string target = folder + "/" + EntryPath(info.szFileName);
    if (info.bFolder) {
      if (!kel::MakeDirs(target, 0755)) return false;
      continue;
    }
    if (!zip.ExtractCurrent(kel::Utf16ToAnsi(kel::Utf8ToUtf16(target)).c_str())) return false;
    ::chmod(target.c_str(), 0644);
    any = true;
  }
  return zip.Close() && any;
}

// Unpacks the archive's first file as target.
bool UnpackFirst(const std::string& archive, const std::string& target) {
  CUnzipFile zip;
  if (!zip.Open(kel::Utf16ToAnsi(kel::Utf8ToUtf16(archive)).c_str())) return false;
  for (bool more = zip.FindFirstByExt(nullptr); more; more = zip.FindNextByExt(nullptr)) {
    UZ_FileInfo info;
    if (!zip.GetCurrentFileInfo(info)) return false;
    if (info.bFolder) continue;
    return zip.ExtractCurrent(kel::Utf16ToAnsi(kel::Utf8ToUtf16(target)).c_str()) && zip.Close();
  }
  return false;
}

// Puts the folder staged in place of the user's help folder: the old pages go only
// once the new ones are there.
bool ReplaceFolder(const std::string& staged, const std::string& target) {
  const std::string old = target + ".old";
  Deploy::RemoveTree(old);
  const bool hadOld = kel::EntryExists(target);
  if (hadOld && ::rename(target.c_str(), old.c_str()) != 0) return false;
  if (::rename(staged.c_str(), target.c_str()) != 0) {
    if (hadOld) ::rename(old.c_str(), target.c_str());
    return false;
  }
  Deploy::RemoveTree(old);
  return true;
}

}  // namespace

UpdateCommandLine ParseUpdateCommandLine(const CString& text) {
  UpdateCommandLine line;
  if (text.Left(1) == u"-") {
    line.isSwitch = true;
    const CString name = text.Left(kSwitchLength);
    if (name == u"-KelmirHelp") {
      line.mode = umHelpInstall;
      line.accepted = true;
    } else if (name == u"-DbaMigrate") {
      line.mode = umDatabaseConversion;
      line.accepted = true;
    }
    return line;
  }
  const int blank = text.Find(u' ');
  if (blank <= 0 || blank == text.GetLength() - 1) return line;
  line.from = text.Left(blank);
  line.to = text.Mid(blank + 1);
  line.accepted = true;
  return line;
}

CString GetInstHttpPath() {
  CString base = Deploy::ReadSettingString(u"Options", u"InstHttpPath", Deploy::DefaultUpdateSite().GetString());
  if (base.Right(1) != u"/" && base.Right(1) != u"\\") base += u"/";
  return base;
}

CString GetVerXmlHttpPath() {
  const CString url = Deploy::ReadSettingString(u"Options", u"VerXmlHttpPath");
  return url.IsEmpty() ? GetInstHttpPath() + u"kelmir.xml" : url;
}

void SetKelmirHelpVer(const CString& version) { Deploy::WriteSettingString(u"Initial", u"KelmirHelpVer", version); }

std::string UserHelpFolder() { return kel::DataHomeFolder() + "/Kelmir/KelmirHelp"; }

bool ReadHelpVersion(const std::string& description, CString* version) {
  try {
    CXMLParseString reader(kel::AnsiToUtf16(description).c_str());
    reader.parse();
    if (reader.m_root.getChildCount() == 0) return false;
    const XMLParse::XMLNode& members = reader.m_root.getChild(0).getChild(u"data").getChild(u"struct");
    for (const XMLParse::XMLNode& member : members.children) {
      const auto name = member.attributes.find(u"name");
      if (name == member.attributes.end()) return false;
      if (name->second != u"HelpVersion") continue;
      *version = CString(member.getChild(u"string").value.c_str());
      return true;
    }
  } catch (const XMLError::XMLError&) {
  }
  return false;
}

bool ReadPackageIdentity(const std::string& package, PackageIdentity* identity) {
  kel::shell::Launcher& launcher = kel::shell::GetLauncher();
  const std::string dpkgDeb = launcher.FindProgram("dpkg-deb");
  std::string output;
  int exitCode = -1;
  if (dpkgDeb.empty() ||
      !launcher.Capture(dpkgDeb, {"--show", "--showformat=${Package}\\n${Version}\\n", package}, &output, &exitCode) ||
      exitCode != 0)
    return false;
  std::istringstream lines(output);
  PackageIdentity read;
  if (!std::getline(lines, read.name) || !std::getline(lines, read.version) || read.name.empty() ||
      read.version.empty())
    return false;
  *identity = read;
  return true;
}

bool IsAskedVersion(const std::string& debianVersion, const std::string& asked) {
  const std::vector<std::string> have = VersionParts(debianVersion);
  const std::vector<std::string> want = VersionParts(asked);
  if (have.size() != want.size()) return false;
  for (size_t i = 0; i < have.size(); ++i) {
    if (IsNumber(have[i]) && IsNumber(want[i])) {
      if (NumberValue(have[i]) != NumberValue(want[i])) return false;
    } else if (have[i] != want[i]) {
      return false;
    }
  }
  return true;
}

void SetInstallThroughPkexec(std::optional<bool> through) {
  std::lock_guard<std::mutex> lock(g_pkexecLock);
  g_throughPkexec = through;
}

bool StartManager(int showCommand, kel::shell::StartedProcess* process) {
  kel::shell::StartOptions options;
  options.showCommand = showCommand;
  return kel::shell::GetLauncher().StartProcess(kel::ProgramFolder() + "/" + kManagerProgram, {}, options, process);
}

bool StartManagerAndWait(int showCommand, DWORD waitMs) {
  if (Deploy::IsManagerRunning()) return true;
  // Made before the start, so that the manager's signal cannot come while no one
  // holds the event.
  CEvent started(Quandel::kCallStartEventName);
  kel::shell::StartedProcess process;
  if (!StartManager(showCommand, &process)) return false;
  bool runs = false;
  if (process.process) {
    // A start that ends at once found another manager (which it asked to show).
    const HANDLE handles[2] = {started, process.process};
    runs = ::WaitForMultipleObjects(2, handles, FALSE, waitMs) == WAIT_OBJECT_0;
    ::CloseHandle(process.process);
  } else {
    runs = ::WaitForSingleObject(started, waitMs) == WAIT_OBJECT_0;
  }
  return runs || Deploy::IsManagerRunning();
}

CUpdateThread::CUpdateThread(const CString& commandLine) : CHttpRec(nullptr, true), m_commandLine(commandLine) {}

CUpdateThread::~CUpdateThread() = default;

void CUpdateThread::Cancel() {
  MThreadBase::Cancel();
  NotifyCancel();
}

DWORD CUpdateThread::Thread() {
  Run();
  CHttpRec::Close();
  return 0;
}

void CUpdateThread::SendStatus(WPARAM flags, UpdateProgress* progress) {
  if (m_statusWnd) ::SendMessageW(m_statusWnd, UM_UPDATE_STATUS, flags, reinterpret_cast<LPARAM>(progress));
}

CString CUpdateThread::FailureReason() const {
  std::lock_guard<std::mutex> lock(m_reasonLock);
  return m_reason;
}

void CUpdateThread::Fail(WPARAM extra, const CString& reason) {
  {
    std::lock_guard<std::mutex> lock(m_reasonLock);
    m_reason = reason;
  }
  m_failed = true;
  m_finalShow = false;
  SendStatus(US_ERROR | US_CANCEL | extra);
  MThreadBase::Cancel();
}

CUpdateThread::Fetched CUpdateThread::Download(const CString& url, const std::string& path) {
  if (!Deploy::IsHttpsUrl(url)) return Fetched::failed;
  const bool opened = Open(url.GetString());
  if (IsCanceled()) return Fetched::cancelled;
  if (!opened) return Fetched::failed;
  const int status = GetHttpStatus();
  if (status != 200) return status < 0 ? Fetched::failed : Fetched::notFound;
  UpdateProgress progress{GetConentLength(), 0};
  if (progress.length > kMaxPackageBytes) return Fetched::failed;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Fetched::failed;
  Fetched result = Fetched::ok;
  std::vector<char> buffer(kDownloadChunk);
  for (;;) {
    const int got = Recv(buffer.data(), kDownloadChunk);
    if (IsCanceled()) {
      result = Fetched::cancelled;
      break;
    }
    if (got < 0) {
      result = Fetched::failed;
      break;
    }
    if (got == 0) break;
    if (progress.received + int64_t{got} > kMaxPackageBytes || !kel::WriteAll(fd, buffer.data(), got)) {
      result = Fetched::failed;
      break;
    }
    progress.received += got;
    SendStatus(US_CANCEL | US_PROGRESS, &progress);
  }
  if (::close(fd) != 0 && result == Fetched::ok) result = Fetched::failed;
  // A body shorter (or longer) than the server said broke off on the way.
  if (result == Fetched::ok && progress.length >= 0 && progress.received != progress.length) result = Fetched::failed;
  if (result != Fetched::ok) ::unlink(path.c_str());
  return result;
}

bool CUpdateThread::CheckSignature(const CString& url, const std::string& path) {
  std::string signature;
  if (Deploy::FetchFile(url + Deploy::kSignatureSuffix, Deploy::kMaxSignatureBytes, &signature) !=
      Deploy::FetchResult::ok)
    return false;
  std::string bytes;
  return kel::ReadWholeFile(path, &bytes, static_cast<size_t>(kMaxPackageBytes)) &&
         Deploy::VerifySignature(bytes, signature);
}

CUpdateThread::Fetched CUpdateThread::FetchPackage(const CString& url, const std::string& path) {
  const Fetched got = Download(url, path);
  if (got != Fetched::ok) return got;
  const bool valid = CheckSignature(url, path);
  if (IsCanceled()) {
    ::unlink(path.c_str());
    return Fetched::cancelled;
  }
  if (!valid) {
    ::unlink(path.c_str());
    return Fetched::failed;
  }
  return Fetched::ok;
}

bool CUpdateThread::InstallHelp(const std::string& archive) {
  // The version first: without it nothing is installed and nothing recorded.
  std::string description;
  CString version;
  if (Deploy::FetchFile(GetVerXmlHttpPath(), kMaxDescriptionBytes, &description) != Deploy::FetchResult::ok ||
      !ReadHelpVersion(description, &version)) {
    Fail();
    return false;
  }
  const std::string target = UserHelpFolder();
  const std::string parent = kel::ParentFolder(target);
  std::vector<char> staged;
  if (kel::MakeDirs(parent, 0700)) {
    const std::string pattern = target + ".new-XXXXXX";
    staged.assign(pattern.begin(), pattern.end());
    staged.push_back('\0');
  }
  if (staged.empty() || !::mkdtemp(staged.data())) {
    Fail();
    return false;
  }
  const std::string folder = staged.data();
  ::chmod(folder.c_str(), 0755);
  if (!UnpackAll(archive, folder) || !kel::EntryExists(folder + "/" + kHelpIndex)) {
    Deploy::RemoveTree(folder);
    Fail(US_EXTRACT_FAILED);
    return false;
  }
  if (IsCanceled() || !ReplaceFolder(folder, target)) {
    Deploy::RemoveTree(folder);
    if (!IsCanceled()) Fail();
    return false;
  }
  SetKelmirHelpVer(version);
  kel::shell::GetLauncher().Open(target + "/" + kHelpIndex);
  return true;
}

bool CUpdateThread::IsAskedPackage(const std::string& package, const CString& version) {
  // A package signed by the maker may still be another one than the update asked
  // for: another of the maker's packages, or an older version of this one.
  PackageIdentity identity;
  if (!ReadPackageIdentity(package, &identity)) {
    Fail(0, m_texts.Item(utUnreadablePackage));
    return false;
  }
  if (identity.name == kPackageName && IsAskedVersion(identity.version, version.ToUtf8())) return true;
  CString reason;
  reason.Format(m_texts.Item(utWrongPackage).GetString(), CString::FromUtf8(identity.name).GetString(),
                CString::FromUtf8(identity.version).GetString(), CString::FromUtf8(kPackageName).GetString(),
                version.GetString());
  Fail(0, reason);
  return false;
}

bool CUpdateThread::InstallPackage(const std::string& package, CString* reason) {
  // The package is installed by the package manager, with the administrator's consent
  // asked by pkexec (a root user needs no one's). While another installation holds
  // the package manager's lock, apt waits for it a while before it gives up. apt
  // speaks in the C locale and its errors come with its output, so that what it says
  // of a lock is understood.
  kel::shell::Launcher& launcher = kel::shell::GetLauncher();
  const std::string shell = launcher.FindProgram("sh");
  const std::string aptGet = launcher.FindProgram("apt-get");
  const bool throughPkexec = InstallsThroughPkexec();
  const std::string pkexec = throughPkexec ? launcher.FindProgram("pkexec") : std::string();
  if (shell.empty() || aptGet.empty()) return false;
  // Without pkexec no one can give the rights.
  if (throughPkexec && pkexec.empty()) {
    *reason = m_texts.Item(utNoAdministratorRights);
    return false;
  }
  std::vector<std::string> args = {"-c", "LC_ALL=C exec \"$@\" 2>&1", "sh"};
  if (throughPkexec) args.push_back(pkexec);
  args.insert(args.end(), {aptGet, "-o", "DPkg::Lock::Timeout=" + std::to_string(kPackageLockWaitSeconds), "install",
                           "--yes", "--no-remove", package});
  std::string output;
  int exitCode = -1;
  if (!launcher.Capture(shell, args, &output, &exitCode)) return false;
  if (exitCode == 0) return true;
  if (throughPkexec && (exitCode == kPkexecDismissed || exitCode == kPkexecNotAuthorized)) {
    *reason = m_texts.Item(utNoAdministratorRights);
  } else {
    for (const char* message : kLockMessages) {
      if (output.find(message) == std::string::npos) continue;
      reason->Format(m_texts.Item(utPackageManagerBusy).GetString(), kPackageLockWaitSeconds);
      break;
    }
  }
  return false;
}

bool CUpdateThread::RunConversion(const std::string& archive, const std::string& folder) {
  const std::string program = folder + "/" + kConversionProgram;
  if (!UnpackFirst(archive, program) || ::chmod(program.c_str(), 0700) != 0) {
    Fail(US_EXTRACT_FAILED);
    return false;
  }
  ::unlink(archive.c_str());
  SendStatus(US_INSTALL);
  Deploy::CloseClientWindows();
  int exitCode = -1;
  if (!kel::shell::GetLauncher().Start(program, {}, true, &exitCode, folder)) {
    Fail();
    return false;
  }
  if (exitCode == kConversionNoShow) m_finalShow = false;
  return true;
}

void CUpdateThread::Run() {
  const UpdateCommandLine line = ParseUpdateCommandLine(m_commandLine);
  if (!line.accepted) {
    m_failed = true;
    m_finalShow = false;
    if (!line.isSwitch) SendStatus(US_ERROR | US_OK);
    return;
  }
  m_mode = line.mode;
  SendStatus(US_START | US_CANCEL);

  Deploy::CPrivateFolder temp("KelmirUpdate");
  if (temp.Path().empty()) return Fail();
  Fetched got = Fetched::failed;
  std::string file;
  switch (line.mode) {
    case umVersionUpdate: {
      file = temp.File(kPackageFile);
      CString patch;
      patch.Format(u"KelmirUpdatePck%sto%s%s.deb", line.from.GetString(), line.to.GetString(),
                   m_texts.language.GetString());
      got = FetchPackage(GetInstHttpPath() + patch, file);
      // No package for this step of versions: the full package of the new version.
      if (got == Fetched::notFound) got = FetchPackage(m_texts.Item(utFullPackage), file);
      break;
    }
    case umHelpInstall: {
      file = temp.File(kArchiveFile);
      CString name;
      name.Format(u"htmlhelp-%s.zip", m_texts.language.GetString());
      got = FetchPackage(Deploy::DefaultUpdateSite() + name, file);
      break;
    }
    case umDatabaseConversion:
      file = temp.File(kArchiveFile);
      got = FetchPackage(Deploy::DefaultUpdateSite() + u"DataBaseConvert.zip", file);
      break;
  }
  if (got == Fetched::cancelled || IsCanceled()) return;
  if (got != Fetched::ok) return Fail();

  bool done = false;
  switch (line.mode) {
    case umVersionUpdate: {
      if (!IsAskedPackage(file, line.to)) return;
      SendStatus(US_INSTALL);
      // The package replaces the programs' files: the clients and the manager end
      // first, and the manager starts again from the new files at the end. A manager
      // that is still ending would take the new start for a second one.
      const bool managerRan = Deploy::IsManagerRunning();
      Deploy::CloseClientWindows();
      CString reason;
      if (Deploy::CloseManager())
        done = InstallPackage(file, &reason);
      else
        reason.Format(m_texts.Item(utManagerDidNotEnd).GetString(), static_cast<int>(Deploy::kManagerEndWaitMs / 1000));
      if (!done) {
        // Nothing was installed: the manager that ran before runs again, in the tray,
        // since a failure shows no manager; when it does not come, the error says so.
        if (managerRan && !StartManagerAndWait(SW_HIDE, kManagerStartWaitMs)) {
          if (!reason.IsEmpty()) reason += u"\n";
          reason += m_texts.Item(utManagerNotStarted);
        }
        return Fail(0, reason);
      }
      break;
    }
    case umHelpInstall:
      done = InstallHelp(file);
      break;
    case umDatabaseConversion:
      done = RunConversion(file, temp.Path());
      break;
  }
  if (done && !IsCanceled()) {
    m_succeeded = true;
    SendStatus(US_DONE);
  }
}
