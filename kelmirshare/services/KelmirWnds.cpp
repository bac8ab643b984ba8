/*
 * Finds, starts and closes client windows across processes. Searches go through CKelmirWnds, which
 * walks the top-level windows of the client's frame class and asks each for its theme with message
 * 2361. A window in another process can answer only if its program has called
 * RegisterRemoteMessages, whose list lets that message and WM_CLOSE in. Both forms of ExecKelmir
 * end in Start, after which KelmirWnds_FindTimeout can wait for the new window.
 */
#include "kelmirshare/services/KelmirWnds.h"

#include <cerrno>
#include <string>
#include <vector>

#include "platform/kernel/Kernel.h"
#include "platform/paths/Folders.h"
#include "platform/shell/ShellOpen.h"
#include "platform/shell/ShellRun.h"
#include "platform/text/Codec.h"

namespace KelmirWnds {

const char16_t* const kMainFrameClass = u"QEL_MainFrame";
const char16_t* const kThemeFrameClass = u"QEL_ThemeFrame";

namespace {

constexpr UINT kAskTheme = 2361;           // WM_USER + 1337: which theme do you show?
constexpr DWORD kAskTimeoutMs = 10000;
constexpr DWORD kCloseTimeoutMs = 1000;
constexpr DWORD kExitWaitMs = 2000;
constexpr DWORD kMaxViewInitBytes = 1u << 20;

// The client program and its folder, worked out once per process.
struct ClientProgram {
  std::string path;
  std::string folder;
};

const ClientProgram& Client() {
  static const ClientProgram client = [] {
    std::string folder = kel::ProgramFolder();
    return ClientProgram{folder + "/Kelmir", folder};
  }();
  return client;
}

bool Start(const std::vector<std::string>& args) {
  const ClientProgram& c = Client();
  kel::shell::StartOptions options;
  options.folder = c.folder;
  kel::shell::StartedProcess started;
  if (!kel::shell::GetLauncher().StartProcess(c.path, args, options, &started)) return false;
  // Closing the handle only gives up this process's hold on the client, which goes on running.
  if (started.process) CloseHandle(started.process);
  return true;
}

}  // namespace

CKelmirWnds::CKelmirWnds(long themeId, HWND exclude) {
  for (HWND h = GetWnd(nullptr); h; h = GetWnd(h)) {
    if (h == exclude) continue;
    // Any window will do, so none is asked, and one that is hung is taken too.
    if (themeId == 0) {
      m_hWnd = h;
      return;
    }
    DWORD_PTR shown = 0;
    if (SendMessageTimeoutW(h, kAskTheme, 0, 0, SMTO_ABORTIFHUNG, kAskTimeoutMs, &shown) &&
        static_cast<long>(static_cast<LRESULT>(shown)) == themeId) {
      m_hWnd = h;
      return;
    }
  }
}

HWND CKelmirWnds::GetWnd(HWND after) { return FindWindowExW(nullptr, after, kMainFrameClass, nullptr); }

HWND KelmirWnds_FindTimeout(long themeId) {
  for (DWORD pause = 100; pause <= 500; pause += 100) {
    // The pause comes before each look, as a client just started has no window yet. A look can add
    // to the time, since it waits for the windows it asks.
    Sleep(pause);
    if (HWND h = CKelmirWnds(themeId, nullptr)) return h;
  }
  return nullptr;
}

bool ExecKelmir(HWND, const char16_t* parameters) {
  std::vector<std::string> args;
  for (const std::u16string& a : kel::SplitCommandLine(parameters ? parameters : u""))
    args.push_back(kel::Utf16ToUtf8(a));
  return Start(args);
}

bool ExecKelmir(HWND owner, long themeId) {
  return ExecKelmir(owner, kel::Utf8ToUtf16(std::to_string(themeId)).c_str());
}

void CloseKelmirWnd(long themeId) {
  HWND h = CKelmirWnds(themeId, nullptr);
  if (!h) return;
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  // Opened before WM_CLOSE is sent, because afterwards the window may be gone and its process id
  // can no longer be asked for. The open handle stays tied to this process even once it has ended.
  HANDLE process = pid ? OpenProcess(SYNCHRONIZE, FALSE, pid) : nullptr;
  // Only the window's own process may destroy it: it is asked to close.
  DWORD_PTR result = 0;
  SendMessageTimeoutW(h, WM_CLOSE, 0, 0, SMTO_NORMAL, kCloseTimeoutMs, &result);
  if (process) {
    WaitForSingleObject(process, kExitWaitMs);
    CloseHandle(process);
  }
}

void RegisterRemoteMessages() {
  using kel::win::RemoteMessage;
  kel::win::SetRemoteAcceptList(kMainFrameClass,
                                {{2342}, {2352}, {2361}, {2362}, {2364}, {2370}, {2376}, {WM_COMMAND, 33005},
                                 {WM_CLOSE}, {WM_COPYDATA, 13}},
                                kMaxViewInitBytes);
  // This list holds no WM_COPYDATA, so its size limit is 0.
  kel::win::SetRemoteAcceptList(kThemeFrameClass, {{WM_CLOSE}, {WM_COMMAND, 32840}}, 0);
}

}  // namespace KelmirWnds
