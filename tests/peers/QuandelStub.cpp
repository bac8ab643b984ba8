// A stand-in background manager for the tests, installed as "Quandel" in the program
// folder, where the call-channel client starts it. It keeps to one instance per user
// (a named event with the frame's class name), makes a headless QEL_ThemeFrame window,
// starts the call server and serves until its frame is closed, it is killed, or the
// test's KELMIR_ROOT disappears (so it never outlives the test that started it).
// At start it appends "<pid> <show command>" to $KELMIR_ROOT/QuandelStub.txt; the
// show command is the one its starter gave (GetStartupInfoW), "-" when none.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kelmirshare/foundation/ShareModule.h"
#include "quandel/CallServer.h"
#include "quandel/ManagerFrame.h"

namespace {

HWND g_frame = nullptr;

LRESULT CALLBACK FrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

bool RootExists(const char* root) {
  struct stat st{};
  return root && stat(root, &st) == 0;
}

}  // namespace

int main() {
  HANDLE instance = CreateEventW(nullptr, TRUE, FALSE, Quandel::kManagerFrameClass);
  if (!instance || GetLastError() == ERROR_ALREADY_EXISTS) return 0;

  g_frame = CreateManagerFrame(FrameProc);
  if (!g_frame) return 1;
  KelmirShare::InitKelmirShareMainWnd(&g_frame);

  const char* root = std::getenv("KELMIR_ROOT");
  if (root) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    const std::string show =
        startup.dwFlags & STARTF_USESHOWWINDOW ? std::to_string(startup.wShowWindow) : std::string("-");
    std::string path = std::string(root) + "/QuandelStub.txt";
    if (FILE* f = std::fopen(path.c_str(), "a")) {
      std::fprintf(f, "%d %s\n", static_cast<int>(getpid()), show.c_str());
      std::fclose(f);
    }
  }

  StartCallServer();
  for (bool running = true; running && RootExists(root);) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 500, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) running = false;
      DispatchMessageW(&msg);
    }
  }
  StopCallServer();
  CloseHandle(instance);
  return 0;
}
