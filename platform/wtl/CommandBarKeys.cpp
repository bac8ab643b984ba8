// The command bars' keyboard (see AtlCtrlw.h): a message hook of the thread watches
// the keys that reach the windows of a bar's top-level window, as the platform's menu
// bar does. Alt with a letter opens the menu of that mnemonic; Alt alone or F10 gives
// the bar the keyboard (its first menu marked), where Left and Right move the mark,
// Down, Up or Enter open the marked menu, a letter opens its menu and Escape, a click
// or Alt again leave. The popup itself opens through a message posted to the bar, so
// that its loop never runs inside the hook.
#include <algorithm>
#include <cwctype>
#include <vector>

#include "platform/win/Keyboard.h"
#include "platform/wtl/AtlCtrlw.h"

namespace WTL::detail {
namespace {

struct BarKeys {
  HWND bar = nullptr;
  int marked = -1;       // the marked menu while the bar has the keyboard, else -1
  bool altDown = false;  // Alt is down ...
  bool altUsed = false;  // ... and another key or a button came with it
};

thread_local std::vector<BarKeys> t_bars;
thread_local HHOOK t_hook = nullptr;

int MenuCount(HWND bar) { return static_cast<int>(::SendMessageW(bar, TB_BUTTONCOUNT, 0, 0)); }

void Mark(BarKeys& k, int index) {
  k.marked = index;
  ::SendMessageW(k.bar, TB_SETHOTITEM, static_cast<WPARAM>(index), 0);
}

void Open(BarKeys& k, int index) {
  Mark(k, -1);
  ::PostMessageW(k.bar, CBRM_OPENPOPUP, static_cast<WPARAM>(index), TRUE);
}

// The top-level menu whose mnemonic is c, or -1.
int MenuOfMnemonic(HWND bar, char16_t c) {
  HMENU menu = reinterpret_cast<HMENU>(::SendMessageW(bar, CBRM_GETMENU, 0, 0));
  const int n = menu ? ::GetMenuItemCount(menu) : 0;
  const wint_t want = std::towlower(static_cast<wint_t>(c));
  for (int i = 0; i < n; ++i) {
    char16_t text[256] = {};
    if (::GetMenuStringW(menu, static_cast<UINT>(i), text, 255, MF_BYPOSITION) <= 0) continue;
    for (const char16_t* p = text; *p && p[1]; ++p) {
      if (*p != u'&') continue;
      if (p[1] == u'&') {
        ++p;
        continue;
      }
      if (std::towlower(static_cast<wint_t>(p[1])) == want) return i;
      break;
    }
  }
  return -1;
}

bool IsKey(UINT m) { return m == WM_KEYDOWN || m == WM_SYSKEYDOWN; }
bool IsKeyUp(UINT m) { return m == WM_KEYUP || m == WM_SYSKEYUP; }

// True when the message is the bar's and is to be dropped.
bool Filter(BarKeys& k, MSG& msg) {
  const UINT m = msg.message;
  if (m >= WM_LBUTTONDOWN && m <= WM_MBUTTONDBLCLK && m != WM_LBUTTONUP && m != WM_RBUTTONUP) {
    k.altUsed = k.altDown;
    if (k.marked >= 0) Mark(k, -1);
    return false;
  }
  const WPARAM vk = msg.wParam;
  if (IsKey(m) && vk == VK_MENU) {
    if (!(msg.lParam & (1L << 30))) {  // not a repeat
      k.altDown = true;
      k.altUsed = false;
    }
    return k.marked >= 0;
  }
  if (IsKeyUp(m) && vk == VK_MENU) {
    const bool alone = k.altDown && !k.altUsed;
    k.altDown = false;
    if (!alone) return false;
    Mark(k, k.marked >= 0 ? -1 : 0);
    return true;
  }
  if (IsKey(m)) k.altUsed = k.altDown;
  if (IsKey(m) && vk == VK_F10 && ::GetKeyState(VK_SHIFT) >= 0 && ::GetKeyState(VK_CONTROL) >= 0) {
    Mark(k, k.marked >= 0 ? -1 : 0);
    return true;
  }
  if (m == WM_SYSCHAR) {
    const int index = MenuOfMnemonic(k.bar, static_cast<char16_t>(msg.wParam));
    if (index < 0) return false;
    Open(k, index);
    return true;
  }
  if (k.marked < 0) return false;
  // The bar has the keyboard.
  const int n = MenuCount(k.bar);
  if (n <= 0) {
    Mark(k, -1);
    return false;
  }
  if (IsKey(m)) {
    switch (vk) {
      case VK_LEFT: Mark(k, (k.marked + n - 1) % n); break;
      case VK_RIGHT: Mark(k, (k.marked + 1) % n); break;
      case VK_DOWN:
      case VK_UP:
      case VK_RETURN: Open(k, k.marked); break;
      case VK_ESCAPE: Mark(k, -1); break;
      default:
        // A letter or digit opens the menu it is the mnemonic of (the key is dropped
        // here, so it gives no character).
        if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) {
          const int index = MenuOfMnemonic(k.bar, static_cast<char16_t>(vk));
          if (index >= 0) Open(k, index);
        }
        break;
    }
    return true;
  }
  if (m == WM_CHAR) {
    const int index = MenuOfMnemonic(k.bar, static_cast<char16_t>(msg.wParam));
    if (index >= 0) Open(k, index);
    return true;
  }
  return IsKeyUp(m);
}

LRESULT CALLBACK GetMessageHook(int code, WPARAM wParam, LPARAM lParam) {
  auto* msg = reinterpret_cast<MSG*>(lParam);
  if (code == HC_ACTION && wParam == PM_REMOVE && msg && msg->hwnd) {
    HWND root = ::GetAncestor(msg->hwnd, GA_ROOT);
    for (BarKeys& k : t_bars) {
      if (!::IsWindow(k.bar) || ::GetAncestor(k.bar, GA_ROOT) != root || !::IsWindowVisible(k.bar) ||
          !::IsWindowEnabled(root))
        continue;
      if (Filter(k, *msg)) msg->message = WM_NULL;
      break;
    }
  }
  return ::CallNextHookEx(t_hook, code, wParam, lParam);
}

}  // namespace

void AddCommandBarKeys(HWND bar) {
  if (!bar) return;
  if (std::none_of(t_bars.begin(), t_bars.end(), [bar](const BarKeys& k) { return k.bar == bar; }))
    t_bars.push_back(BarKeys{bar});
  if (!t_hook) t_hook = ::SetWindowsHookExW(WH_GETMESSAGE, &GetMessageHook, nullptr, ::GetCurrentThreadId());
}

void RemoveCommandBarKeys(HWND bar) {
  t_bars.erase(std::remove_if(t_bars.begin(), t_bars.end(), [bar](const BarKeys& k) { return k.bar == bar; }),
               t_bars.end());
  if (t_bars.empty() && t_hook) {
    ::UnhookWindowsHookEx(t_hook);
    t_hook = nullptr;
  }
}

}  // namespace WTL::detail
