/*
 * Downloads, unpacks and starts the online support programs, and sets up meetings with them.
 * EnsureModule fetches a missing program: CDownloadDlg shows the dialog and pumps messages while
 * CDownloadThread loads the archive and reports back through OnDownload. StartModule checks the
 * signature before it launches a program. InitOne2Meet builds on both: it checks the members,
 * starts the host, waits for the meeting number in a temporary file, and then shares an invitation
 * article with the members.
 */
#include "kelmirshare/services/OnlineSupport.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/FilesHooking.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/Paths.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/UnzipFile.h"
#include "kelmirshare/services/QuandelClient.h"
#include "kelmirshare/services/ShareTool.h"
#include "platform/gdi/Gdi.h"
#include "platform/kernel/Kernel.h"
#include "platform/paths/FileIO.h"
#include "platform/paths/Folders.h"
#include "platform/shell/ShellOpen.h"
#include "platform/shell/ShellRun.h"
#include "platform/text/Codec.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/Dialog.h"
#include "platform/win/Message.h"
#include "platform/win/controls/BasicControls.h"

namespace OnlineSupport {

namespace {

constexpr int kPiece = 4096;
// Three minutes for one wait; the loop in StartHostModule starts it anew after a file change, so
// it does not limit the total time.
constexpr DWORD kHandOverWaitMs = 180000;
constexpr UINT kDownloadDialog = 358;
constexpr int kStatusControl = 1002;
constexpr int kStrLanguage = 2058;
constexpr int kStrNotFound = 1567;
constexpr int kStrTempFile = 1534;
constexpr int kStrErrors = 2134;
constexpr int kStrProgress = 2190;
constexpr int kStrNotAMember = 1581;
constexpr int kStrWithOneself = 1582;
constexpr int kStrInviteText = 2293;   // role name, meeting number
constexpr int kStrInviteTitle = 2294;
// The vendor's download server; a setting may name another.
const char16_t kDefaultDownloadSite[] = u"https://download.kelmir.net/support";

CString GeneralError() { return CStringResArray(kStrErrors)[0]; }

// The download dialog as the UI service shows it, and the thread's reports into it.
class CDownloadDlg : public IDownloadNotify {
 public:
  // The thread gets this object as its listener, but does not run until DoModal calls
  // CreateThread.
  explicit CDownloadDlg(int module) : m_thread(module, this) {}

  // True when the module was unpacked.
  bool DoModal(HWND owner) {
    kel::ui::MessageBoxService& ui = kel::ui::GetMessageBoxService();
    kel::ui::ModelessDialog dialog;
    dialog.owner = owner ? owner : ui.ActiveWindow();
    dialog.templateId = kDownloadDialog;
    dialog.icon = MB_ICONINFORMATION;
    m_dialog = ui.CreateModeless(dialog);
    bool quit = false;
    int quitCode = 0;
    if (m_thread.CreateThread()) {
      HANDLE thread = m_threadHandle();
      for (;;) {
        // Wakes for the end of the thread or for messages. The pump has to keep running because
        // OnDownload is called on the worker thread, and a message sent from there to the dialog
        // waits until this thread handles it.
        const DWORD r = MsgWaitForMultipleObjectsEx(1, &thread, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (r != WAIT_OBJECT_0 + 1) break;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
          if (msg.message == WM_QUIT) {
            // WM_QUIT belongs to an outer loop. It is remembered, the download is cancelled and
            // pumping goes on until the thread has ended; the message is posted again after the
            // dialog is gone.
            quit = true;
            quitCode = static_cast<int>(msg.wParam);
            m_thread.Cancel();
            continue;
          }
          TranslateMessage(&msg);
          DispatchMessageW(&msg);
        }
      }
      m_thread.Stop();
    } else {
      m_failure = GeneralError();
    }
    if (m_dialog) ui.DestroyModeless(m_dialog);
    m_dialog = nullptr;
    if (quit) PostQuitMessage(quitCode);
    // Shown after the dialog is destroyed, and not while the application is quitting. A run that
    // ended without a failure text stays silent.
    if (!quit && !m_unpacked && !m_failure.IsEmpty())
      ui.Show(owner, m_failure.Str(), CStringResource(128).Str(), MB_OK | MB_ICONWARNING);
    return m_unpacked;
  }

  // Called on the download thread. It stores the outcome in m_failure and m_unpacked, which
  // DoModal reads after its loop and Stop.
  void OnDownload(int code, const CString& text, long total, long received) override {
    switch (code) {
      case ntfFailed:
        m_failure = text;
        SetStatus(text);
        ShowWarningIcon();
        break;
      case ntfUnpackFailed:
        m_failure = GeneralError();
        SetStatus(m_failure);
        ShowWarningIcon();
        break;
      case ntfUnpacked:
        m_unpacked = true;
        break;
      case ntfProgress: {
        CString line;
        // Widened before the multiplication, since 30000000 bytes times 100 would overflow a 32
        // bit long; of 40000000 that gives 75. An unknown total shows 0 percent.
        const int percent = total > 0 ? static_cast<int>(static_cast<long long>(received) * 100 / total) : 0;
        line.Format(CStringResArray(kStrProgress)[2], static_cast<int>(total), percent);
        SetStatus(line + u" %");
        break;
      }
      default:
        break;
    }
  }

 private:
  void SetStatus(const CString& text) {
    if (m_dialog) kel::ui::GetMessageBoxService().SetDialogText(m_dialog, kStatusControl, text.Str());
  }
  // A failure turns the dialog's information icon into the warning icon.
  void ShowWarningIcon() {
    if (m_dialog)
      ::SendDlgItemMessageW(m_dialog, kel::ui::kIconControl, STM_SETICON,
                            reinterpret_cast<WPARAM>(::LoadIconW(nullptr, IDI_WARNING)), 0);
  }
  HANDLE m_threadHandle() const { return m_thread.Handle(); }

  // Exposes the inherited thread handle, which DoModal needs for its wait.
  struct Thread : CDownloadThread {
    using CDownloadThread::CDownloadThread;
    HANDLE Handle() const { return m_hThread; }
  } m_thread;
  HWND m_dialog = nullptr;
  CString m_failure;
  bool m_unpacked = false;
};

// Strips trailing slashes but keeps a lone "/" for the root.
std::string ModuleFolderPosix() {
  std::string folder = kel::ToPosixPath(GetModuleFolder());
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace

CString CDownloadThread::GetArchiveUrl(int module) {
  // Trailing slashes are dropped because the archive path is appended without a separator and has
  // to bring its own.
  CString site = ReadAppString(u"Options", u"SupportHttpPath", kDefaultDownloadSite);
  while (site.Right(1) == u"/") site = site.Left(site.GetLength() - 1);
  CString path;
  path.Format(ModuleArchivePath(module), CStringResource(kStrLanguage).GetString());
  return site + path;
}

// Stops at the first entry that is refused or cannot be written; what was extracted before stays
// in the module folder.
bool CDownloadThread::Unpack(const CString& archive) {
  CUnzipFile zip;
  if (!zip.Open(kel::Utf16ToAnsi(archive.View()).c_str())) return false;
  const std::string folder = ModuleFolderPosix();
  bool any = false;
  for (bool more = zip.FindFirstByExt(nullptr); more; more = zip.FindNextByExt(nullptr)) {
    UZ_FileInfo info;
    if (!zip.GetCurrentFileInfo(info) || !CUnzipFile::IsSafeEntryName(info.szFileName)) return false;
    const CString name(kel::AnsiToUtf16(info.szFileName).c_str());
    // An empty target means that no path inside the module folder came out of the entry name, and
    // the whole archive is refused.
    const CString target = kel::MakePathInside(CString::FromUtf8(folder), name);
    if (target.IsEmpty()) return false;
    if (info.bFolder) {
      if (!kel::MakeDirs(kel::ToPosixPath(target), 0700)) return false;
    } else if (!zip.ExtractCurrent(kel::Utf16ToAnsi(target.View()).c_str())) {
      return false;
    }
    any = true;
  }
  zip.Close();
  // An archive without entries counts as a failure.
  if (!any) return false;
  // The module programs are started directly.
  for (int module = 0; module < modCount; ++module)
    ::chmod(kel::ToPosixPath(GetModulePath(module)).c_str(), 0700);
  return true;
}

// The return value is 0 on every path; the outcome travels through OnDownload, and a cancelled
// download ends without a final report.
DWORD CDownloadThread::Thread() {
  try {
    const CString url = GetArchiveUrl(m_module);
    const bool opened = m_http.Open(url);
    // Tested before the result of Open, so a cancelled connection is not reported as an archive
    // that was not found.
    if (IsCanceled()) return 0;
    if (!opened || m_http.GetHttpStatus() != 200) {
      CString text;
      text.Format(CStringResource(kStrNotFound), url.GetString());
      m_notify->OnDownload(IDownloadNotify::ntfFailed, text, 0, 0);
      return 0;
    }
    std::string tempPath;
    // Creates the file under a name of its own, readable and writable by this user alone.
    const int fd = kel::CreateUniqueFile(kel::TempFolder(), "Qel", ".zip", 0600, &tempPath);
    if (fd < 0) {
      CString text;
      text.Format(CStringResource(kStrTempFile), CString::FromUtf8(tempPath.empty() ? kel::TempFolder() : tempPath).GetString());
      m_notify->OnDownload(IDownloadNotify::ntfFailed, text, 0, 0);
      return 0;
    }
    const long total = m_http.GetConentLength();
    long received = 0;
    char piece[kPiece];
    bool written = true;
    for (int got; (got = m_http.Recv(piece, kPiece)) > 0;) {
      written = kel::WriteAll(fd, piece, static_cast<size_t>(got));
      if (!written) break;
      received += got;
      m_notify->OnDownload(IDownloadNotify::ntfProgress, CString(), total, received);
      if (IsCanceled()) break;
    }
    ::close(fd);
    const CString archive = CString::FromUtf8(tempPath);
    // The partial archive is deleted in both cases, but the failed write alone is reported, since
    // the user already knows of a cancellation.
    if (IsCanceled() || !written) {
      ::unlink(tempPath.c_str());
      if (!written) m_notify->OnDownload(IDownloadNotify::ntfUnpackFailed, CString(), 0, 0);
      return 0;
    }
    if (!Unpack(archive)) {
      m_notify->OnDownload(IDownloadNotify::ntfUnpackFailed, CString(), 0, 0);  // the archive stays for a look
      return 0;
    }
    ::unlink(tempPath.c_str());
    m_notify->OnDownload(IDownloadNotify::ntfUnpacked, CString(), 0, 0);
  } catch (...) {
    // Exceptions end here as an ordinary failure report, so none leaves the thread function.
    m_notify->OnDownload(IDownloadNotify::ntfFailed, GeneralError(), 0, 0);
  }
  return 0;
}

// An existing file is enough and its version is not looked at; deleting an outdated one is what
// makes this fetch it again.
bool EnsureModule(int module, HWND owner) {
  if (CFile(GetModulePath(module)).IsFileExists()) return true;
  CDownloadDlg dialog(module);
  if (!dialog.DoModal(owner)) return false;
  // Looked up once more because an archive can unpack without containing this program.
  return CFile(GetModulePath(module)).IsFileExists();
}

bool StartModule(int module, const std::vector<CString>& args, HWND owner, HANDLE* process) {
  const CString path = GetModulePath(module);
  // Checked at each start, so a file that was already in the folder has to pass as well.
  if (!IsModuleSignatureValid(path)) {
    ShowInfo(owner, u"%s", GeneralError().GetString());
    return false;
  }
  std::vector<std::string> argv;
  for (const CString& arg : args) argv.push_back(arg.ToUtf8());
  kel::shell::StartOptions options;
  options.folder = ModuleFolderPosix();
  options.showCommand = SW_SHOWNORMAL;
  kel::shell::StartedProcess started;
  if (!kel::shell::GetLauncher().StartProcess(kel::ToPosixPath(path), argv, options, &started)) return false;
  // With process given, the caller receives the handle and has to close it; otherwise it is closed
  // here, which does not end the program.
  if (process)
    *process = started.process;
  else if (started.process)
    CloseHandle(started.process);
  return true;
}

void ShowOnlineSupport() {
  HWND owner = KelmirShare::GetKelmirShareMainWnd();
  if (EnsureModule(modNetViewer, owner)) StartModule(modNetViewer, {}, owner);
}

void JoinOne2Meet(long meetingNumber) {
  // Meeting number 0 stands for no meeting, so nothing is downloaded or started for it.
  if (meetingNumber == 0 || !EnsureModule(modOne2MeetPart)) return;
  CString arg;
  arg.Format(u"-sinr:%d", static_cast<int>(meetingNumber));
  StartModule(modOne2MeetPart, {arg}, nullptr);
}

void JoinOne2Meet(const char16_t* meetingNumber) {
  const std::string text = meetingNumber ? CString(meetingNumber).ToUtf8() : std::string();
  // strtol reads the leading number: "4711 abc" joins 4711, while a null pointer or text without a
  // number gives 0 and does nothing.
  JoinOne2Meet(std::strtol(text.c_str(), nullptr, 10));
}

// Returns the meeting number that the host program writes into the temporary file named on its
// command line, or 0 when none arrives.
long StartHostModule() {
  if (!EnsureModule(modOne2MeetHost)) return 0;
  const CString handOver = MakeTempFileName();
  if (handOver.IsEmpty()) return 0;
  CString arg;
  arg.Format(u"-idlg:\"%s\"", handOver.GetString());
  HANDLE process = nullptr;
  if (!StartModule(modOne2MeetHost, {arg}, nullptr, &process) || !process) return 0;
  long number = 0;
  CFilesHooking watch(CFile(handOver).GetFullPath());
  if (watch.IsRun()) {
    HANDLE handles[2] = {process, static_cast<HANDLE>(watch)};
    // Index 1 is the file watch, so a change keeps the loop going. The end of the process (index
    // 0), a timeout or a failed wait leaves it.
    while (WaitForMultipleObjects(2, handles, FALSE, kHandOverWaitMs) == WAIT_OBJECT_0 + 1) {
      watch.IsNotify();  // re-arm before reading, so a write during the read is not missed
      // The shared lock taken below waits for a writer that holds an exclusive one, so a half
      // written number is not read from a writer that locks.
      const int fd = ::open(kel::ToPosixPath(handOver).c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      ::flock(fd, LOCK_SH);
      std::string text;
      kel::ReadAll(fd, &text, 64);
      ::flock(fd, LOCK_UN);
      ::close(fd);
      number = std::atol(text.c_str());
      // 0 means that the number is not in the file yet, so the next change is awaited.
      if (number != 0) break;
    }
  }
  CloseHandle(process);
  return number;
}

// Stops at the first id that is not a member article, or whose creator is the current role, which
// would be a meeting with oneself; the user is told which of the two it was.
bool CheckMeetingMembers(const std::vector<long>& memberIds, QelDataMan::MManagerEx& man) {
  using namespace QelDataMan;
  try {
    const long current = man.GetCurrentTheme()->GetCurrentRoleID();
    for (long id : memberIds) {
      MArticleEx member(&man, id);
      if (member.GetID() == 0 || member.GetType() != artMember) {
        ShowInfo(kStrNotAMember);
        return false;
      }
      MModInfoExPtr info = member.GetModifyInfo();
      if (info.get() && info->GetCreator() == current) {
        ShowInfo(kStrWithOneself);
        return false;
      }
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("online support: checking the meeting");
    // the check is a help to the user; the meeting goes on
  }
  return true;
}

// The host has to deliver its number before the invitation is made, because the text contains it.
// An error after that is shown, but the host program keeps running.
void InitOne2Meet(const std::vector<long>& memberIds, QelDataMan::MManagerEx& man) {
  using namespace QelDataMan;
  if (memberIds.empty() || !CheckMeetingMembers(memberIds, man)) return;
  const long meeting = StartHostModule();
  if (meeting == 0) return;
  try {
    MThemeExPtr theme = man.GetCurrentTheme();
    MRoleExPtr role = theme->GetCurrentRole();
    MArticleExPtr invitation = man.GetArticles(queryVOX)->New();
    invitation->SetTitleUser(CStringResource(kStrInviteTitle));
    CString text;
    text.Format(CStringResource(kStrInviteText), role.get() ? role->GetName().GetString() : u"", static_cast<int>(meeting));
    invitation->SetTextUser(text);
    invitation->SetSharedStateUser(shrPublished);
    // Stored before InitSharedArt works on it, and once more afterwards so that fields changed by
    // that call are written too.
    invitation->Update();
    ShareTool::InitSharedArt(*invitation);
    invitation->Update();
    for (long id : memberIds) {
      MArticleEx member(&man, id);
      MModInfoExPtr info = member.GetModifyInfo();
      if (!info.get()) continue;
      MPermissionExPtr permission = invitation->GetPermissions()->New();
      // The permission goes to the role that created the member article, the same id that
      // CheckMeetingMembers compares with the current role.
      permission->InitRole(info->GetCreator(), static_cast<VyxPermissionType>(prmRead | prmReference));
      permission->Update();
    }
    // Comes after the loop so that the permissions are in place when the article is synchronized.
    Quandel::AGSyncArticle(invitation->ArtTheme, invitation->GetID(), true);
    // The hint lives on this stack frame and its address travels in the message, so the message
    // has to be sent and handled before the call returns; a posted one would find the object gone.
    MRefreshHint hint(MRefreshHint::Created, invitation->GetID(), entArticle);
    KelmirShare::SendMessageQelShareMainWnd(kMsgRefreshHint, 0, reinterpret_cast<LPARAM>(&hint));
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
}

}  // namespace OnlineSupport
