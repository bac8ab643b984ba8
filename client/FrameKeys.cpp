/*
 * Decides whether a key press stays with the focused control: it first filters by key and
 * modifier, then asks the control itself how it handles text.
 */
#include "client/FrameKeys.h"

#include "platform/win/Keyboard.h"
#include "platform/win/WindowUi.h"
#include "platform/win/controls/BasicControls.h"

bool FrameKeys_BelongToTextField(const MSG& msg) {
  if (msg.message != WM_KEYDOWN) return false;
  const bool ctrl = ::GetKeyState(VK_CONTROL) < 0;
  const bool shift = ::GetKeyState(VK_SHIFT) < 0;
  const WPARAM vk = msg.wParam;
  const bool editing = vk == VK_DELETE || vk == VK_INSERT || (ctrl && (vk == 'C' || vk == 'X' || vk == 'V')) ||
                       (shift && vk == VK_INSERT);
  if (!editing) return false;
  HWND focus = ::GetFocus();
  // With no focus window the answer is false.
  return focus && (::SendMessageW(focus, WM_GETDLGCODE, vk, reinterpret_cast<LPARAM>(&msg)) & DLGC_HASSETSEL) != 0;
}
