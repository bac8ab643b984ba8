/*
 * Starts the client, runs its message loop and takes it down again. KelmirWinMain makes the data
 * manager, then the module, and calls Run, which builds the frame, opens a theme named by the
 * command line and loops until the end. The manager and frame pointers are process-wide atomics
 * that the accessors read; the frame lives on Run's stack, so its pointer is reset before Run
 * returns.
 */
#include "client/ClientProgram.h"

#include <atomic>

#include "client/ClientLog.h"
#include "client/DocWatch.h"
#include "client/MainFrame.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/services/KelmirWnds.h"
#include "kelmirshare/services/OpenedThemeCache.h"
#include "kelmirshare/services/QuandelClient.h"
#include "platform/atl/AtlModule.h"

using QelDataMan::MManagerEx;

namespace Kelmir {

namespace {

std::atomic<MManagerEx*> g_manager{nullptr};
std::atomic<CMainFrame*> g_frame{nullptr};
CAppModule g_module;

}  // namespace

MManagerEx* GetManager() { return g_manager.load(); }
// The opened-theme cache is told of each change, null included, so that it does not keep a manager
// that is about to be deleted.
void SetManager(MManagerEx* man) {
  g_manager.store(man);
  OpenedThemeGlobalCache::GetCache().SetVyxMan(man);
}
CMainFrame* GetMainFrame() { return g_frame.load(); }
HWND GetMainFrameWnd() {
  // Loaded once, so the tests and the result concern the same frame even if the pointer is reset
  // meanwhile.
  CMainFrame* frame = g_frame.load();
  return frame && frame->m_hWnd && ::IsWindow(frame->m_hWnd) ? frame->m_hWnd : nullptr;
}
void SetMainFrame(CMainFrame* frame) { g_frame.store(frame); }

bool CreateDataManager() {
  try {
    SetManager(new MManagerEx());
    return true;
  } catch (...) {
    ::MessageBoxW(::GetActiveWindow(), u"Cannot load Kelmir Manager", u"Error", MB_ICONWARNING | MB_OK);
    return false;
  }
}

void ReleaseDataManager() {
  MManagerEx* man = g_manager.load();
  if (!man) return;
  try {
    man->Logout(QelDataMan::ltFullClose);
  } catch (const mySTL::Error&) {
    LogCaughtError("closing the data manager");
  }
  // The shared pointer is cleared before the delete, so GetManager cannot hand out a deleted
  // object. A failed logout does not stop this.
  SetManager(nullptr);
  delete man;
}

long FindThemeIdByTitle(const CString& title) {
  MManagerEx* man = GetManager();
  if (!man || title.IsEmpty()) return 0;
  try {
    QelDataMan::MThemeEnumPtr found = man->GetThemes()->Find(title, QelDataMan::fndName);
    if (found->MoveNext()) return found->GetCurrent()->GetThemeID();
  } catch (const mySTL::Error&) {
    LogCaughtError("finding a theme by its name");
  }
  return 0;
}

long ParseDecimalLong(const CString& text) {
  const char16_t* p = text.GetString();
  while (*p == u' ' || *p == u'\t' || *p == u'\n' || *p == u'\r' || *p == u'\v' || *p == u'\f') ++p;
  bool negative = false;
  if (*p == u'+' || *p == u'-') negative = *p++ == u'-';
  long long value = 0;
  for (; *p >= u'0' && *p <= u'9'; ++p) {
    value = value * 10 + (*p - u'0');
    // One above the largest long is kept because a minus sign may follow through: "-2147483648"
    // comes out exact, while "99999999999" is cut to 2147483647 below.
    if (value > 0x7FFFFFFFLL) value = 0x80000000LL;  // stays at the edge, as the C reader does
  }
  if (negative) value = -value;
  if (value > 0x7FFFFFFFLL) value = 0x7FFFFFFFLL;
  if (value < -0x80000000LL) value = -0x80000000LL;
  return static_cast<long>(value);
}

long ThemeIdFromCommandLine(const CString& line) {
  if (line.IsEmpty()) return 0;
  // The title goes first, so a theme named "12" wins over the theme with id 12.
  const long byTitle = FindThemeIdByTitle(line);
  return byTitle ? byTitle : ParseDecimalLong(line);
}

HWND FindThemeWindow(long themeId, HWND exclude) {
  if (themeId <= 0) return nullptr;
  return KelmirWnds::CKelmirWnds(themeId, exclude).GetHwnd();
}

int FirstShowCommand(bool storedMaximized, int showCommand) {
  if (storedMaximized && showCommand != SW_MINIMIZE) return SW_SHOWMAXIMIZED;
  return showCommand;
}

int KelmirWinMain(const CString& commandLine, int showCommand) {
  KelmirShare::InitKelmirShare(&g_module, nullptr);
  // A missing setting reads as 1 and therefore counts as a first start.
  if (ReadAppLong(u"Initial", u"FirstStart", 1) != 0) {
    // The first start belongs to the background manager's wizard.
    Quandel::StartQuandel(false);
    return 2;
  }
  if (!CreateDataManager()) return -1;
  if (FAILED(g_module.Init(nullptr, nullptr))) {
    // The module was not initialised, so only the manager is undone here and Term is not called.
    ReleaseDataManager();
    return -1;
  }
  Run(commandLine, showCommand);
  // The watch of documents opened outside ends with the client's windows.
  CDocWatch::Instance().Shutdown();
  ReleaseDataManager();
  g_module.Term();
  return 0;
}

int Run(const CString& commandLine, int showCommand) {
  WTL::CMessageLoop loop;
  g_module.AddMessageLoop(&loop);
  CMainFrame frame;
  SetMainFrame(&frame);
  bool maximized = false;
  const MWindowRect placed = MRegSetting::GetWindowPos(u"WindowPosition", u"[40,20,760,580,0]", &maximized);
  const RECT rc{placed.left, placed.top, placed.right, placed.bottom};
  // The way out before the loop has run: destroys the window while the frame object still exists,
  // then withdraws the pointers to the local frame and loop.
  auto leave = [&](int code) {
    if (frame.m_hWnd && ::IsWindow(frame.m_hWnd)) frame.DestroyWindow();
    KelmirShare::InitKelmirShareMainWnd(nullptr);
    g_module.RemoveMessageLoop();
    SetMainFrame(nullptr);
    return code;
  };
  if (!frame.CreateFrame(rc, &loop)) return leave(0);
  // Hands over the address of the frame's handle, not its value, so it must be withdrawn before
  // the frame goes out of scope.
  KelmirShare::InitKelmirShareMainWnd(&frame.m_hWnd);
  frame.SetStarting(true);

  CString line = commandLine;
  line.Trim();
  // An existing file takes precedence; otherwise the line is read as a theme's title or id. If
  // that theme does not open, Quandel is shown and the client ends with 0.
  if (!line.IsEmpty() && CFile(line).IsFileExists()) {
    frame.OpenThemeFile(line);  // the frame shows in any case, with or without the file's theme
  } else if (frame.OpenTheme(ThemeIdFromCommandLine(line), false) != 1) {
    Quandel::Show();
    return leave(0);
  }
  frame.SetStarting(false);

  ::ShowWindow(frame.m_hWnd, FirstShowCommand(maximized, showCommand));
  TellKeptDamagedFiles();
  Quandel::StartQuandel(true);
  const int result = loop.Run();
  KelmirShare::InitKelmirShareMainWnd(nullptr);
  g_module.RemoveMessageLoop();
  SetMainFrame(nullptr);
  return result;
}

}  // namespace Kelmir
