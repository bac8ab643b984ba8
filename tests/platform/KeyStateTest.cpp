// The keys' state as the program reads it: GetKeyState follows the input messages as
// they are taken from the queue, GetAsyncKeyState the input as it came. The toolkit
// hands over a quick Ctrl+C whole (Ctrl's release too) before the program reads the
// first message, so a state read when the message arrived said Ctrl was up.
#include <gtest/gtest.h>

#include <vector>

#include "platform/win/Keyboard.h"
#include "platform/win/UiBackend.h"
#include "platform/win/Window.h"
#include "platform/win/WindowUi.h"

namespace {

struct Seen {
  WPARAM key;
  bool ctrl;
};
std::vector<Seen>* g_seen = nullptr;

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_KEYDOWN && g_seen) g_seen->push_back({wParam, GetKeyState(VK_CONTROL) < 0});
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void TakeAll(HWND hwnd) {
  MSG msg;
  while (PeekMessageW(&msg, hwnd, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// An input event as the input layer gives it: the async state first, then the message.
void Input(HWND hwnd, UINT message, int key, DWORD time) {
  const bool down = message == WM_KEYDOWN;
  kel::win::NoteKey(key, down);
  kel::win::PostInputMessage(MSG{hwnd, message, static_cast<WPARAM>(key), down ? 1 : (1L << 30) | 1, time, {}});
}

TEST(KeyState, FollowsTheMessagesAsTheyAreTakenFromTheQueue) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = u"KelKeyStateTarget";
  RegisterClassW(&wc);
  HWND hwnd = CreateWindowExW(0, u"KelKeyStateTarget", u"", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                              nullptr, nullptr);
  std::vector<Seen> seen;
  g_seen = &seen;
  // Ctrl+C, then a plain C, all arrived before any is read.
  Input(hwnd, WM_KEYDOWN, VK_CONTROL, 1);
  Input(hwnd, WM_KEYDOWN, 'C', 2);
  Input(hwnd, WM_KEYUP, 'C', 3);
  Input(hwnd, WM_KEYUP, VK_CONTROL, 4);
  Input(hwnd, WM_KEYDOWN, 'C', 5);
  Input(hwnd, WM_KEYUP, 'C', 6);
  EXPECT_EQ(GetAsyncKeyState(VK_CONTROL), 0) << "as the input came: Ctrl was pressed and released";
  TakeAll(hwnd);
  g_seen = nullptr;
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_TRUE(seen[0].key == VK_CONTROL && seen[0].ctrl);
  EXPECT_TRUE(seen[1].key == 'C' && seen[1].ctrl) << "Ctrl+C";
  EXPECT_TRUE(seen[2].key == 'C' && !seen[2].ctrl) << "a plain C";
  EXPECT_GE(GetKeyState(VK_CONTROL), 0);
  // Ctrl pressed once more: its toggle bit as it was (the process's other cases read it).
  Input(hwnd, WM_KEYDOWN, VK_CONTROL, 7);
  Input(hwnd, WM_KEYUP, VK_CONTROL, 8);
  TakeAll(hwnd);
  DestroyWindow(hwnd);
}

TEST(KeyState, AModifierReleasedInAToolkitLoopIsUpAfterIt) {
  HWND hwnd = CreateWindowExW(0, u"Static", u"", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                              nullptr);
  // Alt went down; its release went to a popup menu of the toolkit, while Shift stays held.
  Input(hwnd, WM_KEYDOWN, VK_MENU, 10);
  Input(hwnd, WM_KEYDOWN, VK_SHIFT, 11);
  TakeAll(hwnd);
  ASSERT_LT(GetKeyState(VK_MENU), 0);
  kel::win::ReleaseModifiersNotHeld(true, false, false);
  EXPECT_GE(GetKeyState(VK_MENU), 0);
  EXPECT_EQ(GetAsyncKeyState(VK_MENU), 0);
  EXPECT_LT(GetKeyState(VK_SHIFT), 0) << "a held modifier stays down";
  Input(hwnd, WM_KEYUP, VK_SHIFT, 12);
  Input(hwnd, WM_KEYDOWN, VK_MENU, 13);  // the toggle bits as they were
  Input(hwnd, WM_KEYUP, VK_MENU, 14);
  Input(hwnd, WM_KEYDOWN, VK_SHIFT, 15);
  Input(hwnd, WM_KEYUP, VK_SHIFT, 16);
  TakeAll(hwnd);
  DestroyWindow(hwnd);
}

}  // namespace
