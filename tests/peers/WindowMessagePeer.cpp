// Another program of the user, for the window tests:
// - "WindowMessagePeer send <class> <message> <wParam> <lParam>" sends one message to
//   the first window of the class and prints the answer; ends with 0 when the message
//   was delivered, 1 when not.
// - "WindowMessagePeer window <class> <answer>" shows a window of the class that
//   answers message 2361 with the number and takes WM_CLOSE from other processes;
//   prints "ready" once it exists and ends when the window is closed.
// - "WindowMessagePeer find <class>" prints the process id of the first window of the
//   class; ends with 0 when there is one, 1 when not.
// Bad arguments end with 2.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/text/Codec.h"
#include "platform/win/RemoteWindows.h"
#include "platform/win/Window.h"

namespace {

LRESULT g_answer = 0;

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == 2361) return g_answer;
  if (msg == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

int Send(char** argv) {
  const std::u16string cls = kel::Utf8ToUtf16(argv[2]);
  HWND target = FindWindowExW(nullptr, nullptr, cls.c_str(), nullptr);
  if (!target) {
    std::fprintf(stderr, "no window of class %s\n", argv[2]);
    return 1;
  }
  DWORD_PTR answer = 0;
  const UINT msg = static_cast<UINT>(std::strtoul(argv[3], nullptr, 10));
  const WPARAM w = static_cast<WPARAM>(std::strtoll(argv[4], nullptr, 10));
  const LPARAM l = static_cast<LPARAM>(std::strtoll(argv[5], nullptr, 10));
  if (!SendMessageTimeoutW(target, msg, w, l, SMTO_NORMAL, 10000, &answer)) return 1;
  std::printf("%lld\n", static_cast<long long>(answer));
  return 0;
}

int Find(char** argv) {
  const std::u16string cls = kel::Utf8ToUtf16(argv[2]);
  HWND found = FindWindowExW(nullptr, nullptr, cls.c_str(), nullptr);
  if (!found) return 1;
  DWORD pid = 0;
  GetWindowThreadProcessId(found, &pid);
  std::printf("%lu\n", static_cast<unsigned long>(pid));
  return 0;
}

int Window(char** argv) {
  const std::u16string cls = kel::Utf8ToUtf16(argv[2]);
  g_answer = static_cast<LRESULT>(std::strtoll(argv[3], nullptr, 10));
  kel::win::SetRemoteAcceptList(cls.c_str(), {{2361}, {WM_CLOSE}}, 0);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = cls.c_str();
  if (!RegisterClassExW(&wc)) return 1;
  HWND hwnd = CreateWindowExW(0, cls.c_str(), u"peer", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  if (!hwnd) return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "send") == 0) return Send(argv);
  if (argc == 4 && std::strcmp(argv[1], "window") == 0) return Window(argv);
  if (argc == 3 && std::strcmp(argv[1], "find") == 0) return Find(argv);
  std::fprintf(stderr, "usage: WindowMessagePeer send <class> <message> <wParam> <lParam>\n"
                       "       WindowMessagePeer window <class> <answer>\n"
                       "       WindowMessagePeer find <class>\n");
  return 2;
}
