#include "quandel/ManagerProgram.h"

#include <atomic>
#include <cstdlib>

#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/OnWeb.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "kelmirshare/interchange/ThemesReport.h"
#include "kelmirshare/services/KelmirWnds.h"
#include "kelmirshare/services/QuandelClient.h"
#include "kelmirshare/services/ThemesMount.h"
#include "platform/paths/Folders.h"
#include "quandel/tasks/LogFile.h"
#include "platform/kernel/Kernel.h"
#include "platform/shell/ShellRun.h"
#include "platform/win/Module.h"
#include "quandel/CallServer.h"
#include "quandel/FirstStartWizard.h"
#include "quandel/InstThread.h"
#include "quandel/JoinThemes.h"
#include "quandel/ManagerWaitDlgs.h"
#include "quandel/ReminderThread.h"
#include "quandel/SetupRulesStart.h"
#include "quandel/SyncNeedThread.h"
#include "platform/shell/Tray.h"
#include "quandel/ManagerFrameWnd.h"
#include "quandel/tasks/TaskHost.h"
#include "quandel/tasks/TasksManager.h"
#include "stilmon/Stilmon.h"

using QelDataMan::MManagerEx;

namespace {

constexpr int kStrManagerTitle = 2285;
// "The themes cannot be shown in the folder %s: %s"
constexpr int kStrThemesNotMounted = 2393;
constexpr int kStrCompacting = 2286;

std::atomic<MManagerEx*> g_manager{nullptr};
std::atomic<CManagerFrame*> g_frame{nullptr};
std::atomic<bool> g_restart{false};
std::unique_ptr<CompactionGate> g_gate;
CAppModule g_module;

// The task manager's view of the program: the data manager and the windows.
DataManTaskHost& TaskHost() {
  static DataManTaskHost host;
  return host;
}

std::unique_ptr<CompactionGate> MakeProgramGate() {
  CompactionGate::Probes probes;
  probes.isIdle = [](DWORD ms) { return IsIdle(ms); };
  probes.isCompactTaskRunning = [] { return AutoGroom::IsTaskTypeRunning(9); };
  probes.dbaCreateTime = [] {
    MManagerEx* man = GetManager();
    return man ? man->GetDbaCreateTime() : 0.0;
  };
  probes.now = [] { return static_cast<double>(CDateTime()); };
  probes.clientWindowExists = [] { return KelmirWnds::CKelmirWnds::GetWnd(nullptr) != nullptr; };
  return std::make_unique<CompactionGate>(std::move(probes));
}

// Restores the stored placement, or shows the frame with the start's command.
void PlaceFrame(CManagerFrame& frame, int show) {
  bool maximized = false;
  MWindowRect rc = MRegSetting::GetWindowPos(u"QuandelWndPos", u"[-1,-1,-1,-1,0]", &maximized);
  if (rc.right == -1 || rc.bottom == -1) {
    ::ShowWindow(frame.m_hWnd, show);
    return;
  }
  ::MoveWindow(frame.m_hWnd, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, FALSE);
  if (maximized && show != SW_HIDE && show != SW_SHOWMINNOACTIVE)
    ::ShowWindow(frame.m_hWnd, SW_SHOWMAXIMIZED);
  else
    ::ShowWindow(frame.m_hWnd, show);
}

// The program's own file, to start it again.
std::string OwnProgram() {
  char16_t path[4096] = {};
  GetModuleFileNameW(nullptr, path, 4096);
  return CString(path).ToUtf8();
}


// A client started for a theme whose window did not come within the short wait (a busy
// machine starts it slowly). A timer goes on looking for it, so the manager's window
// thread stays free, and finishes the show when it comes.
struct LateClient {
  long theme;
  bool restorable;
  DWORD since;
};
constexpr DWORD kLateClientLookMs = 250;
constexpr DWORD kLateClientWaitMs = 60000;
std::vector<LateClient> g_lateClients;
UINT_PTR g_lateClientTimer = 0;

// The steps that follow once the theme's client window is there: the theme's new-items
// caption cleared, the frame out of the way, and for a restorable show the client's view
// of the articles a sync put aside.
void FinishShow(long themeId, HWND client, bool restorable) {
  try {
    if (MManagerEx* man = GetManager()) {
      QelDataMan::MThemeExPtr theme = man->GetThemes()->Read(themeId);
      theme->SetSetting(12, CString());
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("clearing a theme's mark of new items");
  }
  if (HWND frame = GetFrameWnd()) ::SendMessageW(frame, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  if (restorable) ::PostMessageW(client, WM_COMMAND, 33005, 0);
}

void CALLBACK LookForLateClients(HWND, UINT, UINT_PTR, DWORD) {
  // Taken out first: the steps below may dispatch messages and come back here.
  std::vector<LateClient> waiting;
  waiting.swap(g_lateClients);
  std::vector<std::pair<LateClient, HWND>> found;
  const DWORD now = ::GetTickCount();
  for (const LateClient& late : waiting) {
    if (HWND client = KelmirWnds::CKelmirWnds(late.theme, nullptr))
      found.emplace_back(late, client);
    else if (now - late.since < kLateClientWaitMs)
      g_lateClients.push_back(late);
  }
  if (g_lateClients.empty() && g_lateClientTimer) {
    ::KillTimer(nullptr, g_lateClientTimer);
    g_lateClientTimer = 0;
  }
  for (const auto& [late, client] : found) FinishShow(late.theme, client, late.restorable);
}

void WaitForLateClient(long themeId, bool restorable) {
  for (LateClient& late : g_lateClients)
    if (late.theme == themeId) {
      late.restorable = late.restorable || restorable;
      late.since = ::GetTickCount();
      return;
    }
  g_lateClients.push_back(LateClient{themeId, restorable, ::GetTickCount()});
  if (!g_lateClientTimer) g_lateClientTimer = ::SetTimer(nullptr, 0, kLateClientLookMs, LookForLateClients);
}

// Starts a client for the theme and waits a little for its window; *started is set when
// the client started but its window did not come.
HWND StartThemeClient(long themeId, bool* started) {
  *started = false;
  if (!KelmirWnds::ExecKelmir(GetFrameWnd(), themeId)) return nullptr;
  HWND client = KelmirWnds::KelmirWnds_FindTimeout(themeId);
  *started = client == nullptr;
  return client;
}

// Finds the theme's client window, asks an open client to show the theme, or starts a
// client; *started tells whether a client was started whose window did not come yet.
HWND FindOrStartThemeWindow(long themeId, bool* started) {
  *started = false;
  CWaitCursorScope wait;
  if (HWND shown = KelmirWnds::CKelmirWnds(themeId, nullptr)) {
    if (::IsIconic(shown)) ::ShowWindow(shown, SW_RESTORE);
    ::SetForegroundWindow(shown);
    return shown;
  }
  if (ReadAppLong(u"Options", u"NewThemeWindow", 0) == 0) {
    HWND any = KelmirWnds::CKelmirWnds::GetWnd(nullptr);
    if (any && ::IsWindowEnabled(any)) {
      ::SetForegroundWindow(any);
      ::PostMessageW(any, 2362, static_cast<WPARAM>(themeId), 0);
      ::Sleep(300);
      if (::IsWindow(any)) return any;
    }
  }
  return StartThemeClient(themeId, started);
}

HWND ShowTheme(long themeId, bool newWindow, bool restorable) {
  if (themeId <= 0) return nullptr;
  bool started = false;
  HWND client = newWindow ? StartThemeClient(themeId, &started) : FindOrStartThemeWindow(themeId, &started);
  if (client)
    FinishShow(themeId, client, restorable);
  else if (started)
    WaitForLateClient(themeId, restorable);
  return client;
}

// How long a start waits for a manager that holds the single-instance event but shows
// no frame: one that is ending (its frame goes early in its shutdown, the event only
// with its last step) or one that has not made its frame yet.
constexpr DWORD kInstanceWaitMs = 60000;
constexpr DWORD kInstanceLookMs = 100;

// Takes the single-instance event for this process; null when another manager runs,
// which has then been asked to show itself.
HANDLE TakeSingleInstance() {
  const ULONGLONG until = ::GetTickCount64() + kInstanceWaitMs;
  for (;;) {
    HANDLE instance = ::CreateEventW(nullptr, FALSE, FALSE, u"QEL_ThemeFrame");
    if (!instance) return nullptr;
    if (::GetLastError() != ERROR_ALREADY_EXISTS) return instance;
    // Not held while this start looks around, so that an ending manager's event goes.
    ::CloseHandle(instance);
    // Another manager runs: ask its frame to show itself through the one command it
    // takes from other processes for that.
    if (HWND other = Quandel::GetQuandelHWND()) {
      ::PostMessageW(other, WM_COMMAND, 32840, 0);
      return nullptr;
    }
    // Without its frame the other one ends or starts: this start waits for the one or
    // the other (an update that closed the manager starts it again at once).
    if (::GetTickCount64() >= until) return nullptr;
    ::Sleep(kInstanceLookMs);
  }
}

}  // namespace

MManagerEx* GetManager() { return g_manager.load(); }
CManagerFrame* GetFrame() { return g_frame.load(); }
void SetRestartFlag() { g_restart.store(true); }
bool GetRestartFlag() { return g_restart.load(); }

bool CreateManager() {
  try {
    g_manager.store(new MManagerEx());
    return true;
  } catch (const mySTL::Error&) {
    ::MessageBoxW(::GetActiveWindow(), u"Cannot load Kelmir Manager", u"Error", MB_ICONWARNING | MB_OK);
    return false;
  }
}

void ReleaseManager() {
  MManagerEx* man = g_manager.load();
  if (!man) return;
  try {
    man->Logout(1);
    delete man;
    g_manager.store(nullptr);
  } catch (const mySTL::Error&) {
    LogCaughtError("closing the data manager");
  }
}

void StopThreads() {
  if (ReminderThread* reminders = ReminderThread::Get()) reminders->Stop();
  if (SyncNeedThread* poller = SyncNeedThread::Get()) poller->Stop();
  if (AutoGroom::GetTasksManager()) AutoGroom::Stop();
  StopCallServer();
}

void DeleteThreadObjects() {
  // The task manager is ended and freed by AutoGroom::Stop; the presence thread ends
  // when its object goes.
  try {
    ReminderThread::Delete();
    InstThread::Delete();
    SyncNeedThread::Delete();
  } catch (const mySTL::Error&) {
    LogCaughtError("ending the manager's threads");
  }
}

int ManagerWinMain(const CString& commandLine, int showCommand) {
  KelmirShare::InitKelmirShare(&g_module, nullptr);
  g_module.Init(nullptr, nullptr);

  CString queryFile;
  if (FindQelQmlSwitch(commandLine, &queryFile)) {
    CWaitCursorScope wait;
    try {
      Quandel::ShowQelQmlFile(queryFile);
    } catch (const mySTL::Error&) {
      LogCaughtError("showing a query file");
    }
    return 0;
  }

  HANDLE instance = TakeSingleInstance();
  if (!instance) return 0;

  if (!CreateManager()) {
    ::CloseHandle(instance);
    return -1;
  }
  ManagerRun(showCommand);
  DeleteThreadObjects();
  ReleaseManager();
  g_module.Term();
  ::CloseHandle(instance);

  if (GetRestartFlag()) kel::shell::GetLauncher().Start(OwnProgram(), {}, false);
  return 0;
}

void ManagerRun(int showCommand) {
  WTL::CMessageLoop loop;
  g_module.AddMessageLoop(&loop);
  if (showCommand != SW_SHOWMINIMIZED && showCommand != SW_SHOWMINNOACTIVE) ShowStartWindow();
  CManagerFrame frame;
  g_frame.store(&frame);

  bool joinAfterStart = false;
  if (ReadAppLong(u"Initial", u"FirstStart", 1) != 0) {
    ApplySetupRulesAtFirstStart(CDateTime());
    // The first-start wizard waits for a start that is not minimized; the program
    // goes on only once it was finished.
    bool finished = false;
    if (showCommand != SW_SHOWMINNOACTIVE && GetManager()) {
      CFirstStartWizard wizard(*GetManager());
      CloseStartWindow();
      finished = wizard.DoModal(::GetActiveWindow()) == 1;
      joinAfterStart = finished && wizard.GetJoinFlag() == 1;
    }
    if (!finished) {
      CloseStartWindow();
      g_module.RemoveMessageLoop();
      g_frame.store(nullptr);
      return;
    }
  }

  KelmirShare::InitKelmirShareMainWnd(&frame.m_hWnd);
  CThemesWndBase::SetReport(&VyxReport::ThemesReport());
  if (frame.CreateFrame(&loop)) {
    AutoGroom::StartTasksManager(TaskHost());
    StartCallServer();
    ReminderThread::Create();
    ReminderThread::Get()->CreateThread();
    InstThread::Create();
    InstThread::Get()->StartIfEnabled();
    SyncNeedThread::Create();
    SyncNeedThread::Get()->CreateThread();
    PlaceFrame(frame, FrameShowCommand(showCommand, kel::shell::TrayIsShown()));
    CloseStartWindow();
    TellKeptDamagedFiles();
    if (joinAfterStart) ShowJoinThemes();
    // The themes as a file system in the user's data folder while the manager runs,
    // made again when it is lost; where that cannot be, the log says why (and the user
    // is told once) and the manager goes on.
    const std::string mountFolder = KelmirShare::ThemesMountFolder();
    KelmirShare::CThemesMount::Hooks hooks;
    hooks.log = [](const std::string& line) {
      CLogFile log(MakeMyKelmirPath(u"Kelmir.log"));
      log.Write(CString::FromUtf8(line) + u"\n");
    };
    hooks.tell = [&frame, mountFolder](const std::string& reason) {
      CString text;
      text.Format(CStringResource(kStrThemesNotMounted).GetString(), CString::FromUtf8(mountFolder).GetString(),
                  CString::FromUtf8(reason).GetString());
      if (!frame.GetTray().ShowWarning(text)) ShowInfo(text.GetString());
    };
    KelmirShare::CThemesMount mount(hooks);
    std::string reason;
    if (!mount.Start(kel::ProgramFolder() + "/VyxShell", mountFolder, &reason)) {
      CLogFile startLog(MakeMyKelmirPath(u"Kelmir.log"));
      startLog.Write(u"The themes are not mounted: " + CString::FromUtf8(reason) + u"\n");
    }
    loop.Run();
    mount.Stop();
    StopThreads();
  }
  CloseStartWindow();
  g_module.RemoveMessageLoop();
  CThemesWndBase::SetReport(nullptr);
  KelmirShare::InitKelmirShareMainWnd(nullptr);
  g_frame.store(nullptr);
}

int FrameShowCommand(int startShow, bool trayShown) {
  // With a tray, a start whose show command has the bit of value 2 (the desktop's
  // default start among them) leaves the frame hidden in the tray.
  if (trayShown) return (startShow & 2) ? SW_HIDE : startShow;
  // Without one a hidden frame could be found by nobody: a start that asks for no
  // window or a minimized one waits minimized in the task bar, the desktop's default
  // start shows the frame, and the others show it as they ask.
  constexpr int kForceMinimize = 11;
  switch (startShow) {
    case SW_HIDE:
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
    case kForceMinimize:
      return SW_SHOWMINNOACTIVE;
    case SW_SHOWDEFAULT:
      return SW_SHOWNORMAL;
    default:
      return startShow;
  }
}

void SetCompactionGate(std::unique_ptr<CompactionGate> gate) { g_gate = std::move(gate); }

void CompactAndRestart() {
  if (!g_gate) g_gate = MakeProgramGate();
  if (!g_gate->IsDue()) return;
  HWND frame = GetFrameWnd();
  if (frame) {
    ::KillTimer(frame, CManagerFrame::kCompactTimer);
    ::ShowWindow(frame, SW_HIDE);
  }
  WaitForTasksDialog(-1);
  CompactDatabaseLogged();
  SetRestartFlag();
  if (frame) ::PostMessageW(frame, WM_CLOSE, 0, 0);
}

void CompactDatabaseLogged() {
  if (!GetManager()) return;
  CWaitMessageWnd wait;
  wait.Create(CStringResource(kStrManagerTitle), CStringResource(kStrCompacting), nullptr);
  RunLoggedCompaction(MakeMyKelmirPath(u"Kelmir.log"), CDateTime(), [] {
    StopThreads();
    MManagerEx* man = GetManager();
    man->Logout(2);
    delete man;
    g_manager.store(nullptr);
  });
}

void WaitForTasksDialog(int titleId) {
  // With no task manager running there is nothing to wait for and nothing to show.
  if (!AutoGroom::IsRunning(0)) return;
  CWaitTasksDlg dialog(titleId, CWaitTasksDlg::TaskManagerProbes());
  if (dialog.DoModal(::GetActiveWindow()) != -1) return;
  // Without its template the wait goes on all the same, only unseen.
  AutoGroom::Cancel();
  while (AutoGroom::IsRunning(0)) {
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 1000, QS_ALLINPUT);
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        ::PostQuitMessage(static_cast<int>(msg.wParam));
        return;
      }
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
}

HWND OpenThemeWindow(long themeId) {
  bool started = false;
  return FindOrStartThemeWindow(themeId, &started);
}

HWND ShowThemeWindow(long themeId, bool newWindow) { return ShowTheme(themeId, newWindow, false); }

void ShowThemeRestorable(long themeId) { ShowTheme(themeId, false, true); }

CString ReadInitialUserID() { return ReadAppString(u"Initial", u"UserID", u""); }
