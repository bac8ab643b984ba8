/*
 * Holds the parts of the dialog base that need no template: reading control texts, storing and
 * placing window rectangles, and the keyboard hook of a modeless dialog. The hook's window, table
 * and handle are globals that the install, set and remove functions change and the hook procedure
 * reads on each message.
 */
#include "kelmirshare/dialogs/DialogBase.h"

#include <algorithm>
#include <string>

#include "platform/kernel/Kernel.h"

namespace kel::dialogs {

CString ControlText(HWND dialog, int id) {
  HWND control = ::GetDlgItem(dialog, id);
  if (!control) return CString();
  int n = ::GetWindowTextLengthW(control);
  std::u16string text(static_cast<size_t>(n) + 1, u'\0');
  // The count actually copied replaces the length asked for before, which may be larger.
  n = ::GetWindowTextW(control, text.data(), n + 1);
  return CString(text.c_str(), std::max(0, n));
}

CString TrimmedText(const CString& text) {
  CString out = text;
  out.Trim();
  return out;
}

bool ParseStoredRect(const CString& text, RECT* rect) {
  int l = 0, t = 0, r = 0, b = 0;
  if (text.IsEmpty() || std::sscanf(text.ToUtf8().c_str(), "[%d,%d,%d,%d]", &l, &t, &r, &b) != 4) return false;
  // "[10,20,310,220]" passes as 300 by 200; "[5,5,5,9]" has no width and is refused, leaving *rect
  // untouched.
  if (r - l <= 0 || b - t <= 0) return false;
  *rect = RECT{l, t, r, b};
  return true;
}

CString FormatStoredRect(const RECT& rect) {
  CString s;
  s.Format(u"[%d,%d,%d,%d]", static_cast<int>(rect.left), static_cast<int>(rect.top), static_cast<int>(rect.right),
           static_cast<int>(rect.bottom));
  return s;
}

RECT PlaceStoredRect(const RECT& stored) {
  MONITORINFO mi{sizeof mi, {}, {}, 0};
  // Without monitor data the stored rectangle is used unchanged.
  if (!::GetMonitorInfoW(::MonitorFromRect(&stored, MONITOR_DEFAULTTONEAREST), &mi)) return stored;
  kel::ui::Rect r = kel::ui::KeepInWorkArea({stored.left, stored.top, stored.right, stored.bottom},
                                            {mi.rcWork.left, mi.rcWork.top, mi.rcWork.right, mi.rcWork.bottom});
  return RECT{r.left, r.top, r.right, r.bottom};
}

}  // namespace kel::dialogs

// ---- The modeless dialog's keyboard hook

namespace {

// One process-wide set, used by one thread and one modeless window at a time.
HHOOK g_hook = nullptr;
HWND g_window = nullptr;
HACCEL g_accel = nullptr;

LRESULT CALLBACK DlgKeysHookProc(int code, WPARAM wParam, LPARAM lParam) {
  // TranslateAcceleratorW runs the command's handler at once; if that calls RemoveDlgKeysHook,
  // g_hook is cleared, and this copy still serves CallNextHookEx.
  HHOOK hook = g_hook;
  auto* msg = reinterpret_cast<MSG*>(lParam);
  // Only PM_REMOVE counts: a message that is merely peeked at comes by again and would be handled
  // twice.
  if (code == HC_ACTION && wParam == PM_REMOVE && msg && g_window && ::IsWindow(g_window) &&
      (msg->hwnd == g_window || ::IsChild(g_window, msg->hwnd)) && msg->message >= 0x100 && msg->message <= 0x109) {
    if ((g_accel && ::TranslateAcceleratorW(g_window, g_accel, msg)) || ::IsDialogMessageW(g_window, msg)) {
      // The key has been used up; as WM_NULL without a window it does nothing in the host's own
      // loop.
      msg->hwnd = nullptr;
      msg->message = WM_NULL;
      msg->wParam = 0;
      msg->lParam = 0;
    }
  }
  return ::CallNextHookEx(hook, code, wParam, lParam);
}

}  // namespace

void InstallDlgKeysHook(HWND dialog, HACCEL accel) {
  if (accel) g_accel = accel;
  // A table given without a window is kept for a later call. While a hook is in place the first
  // window stays and only the table changes.
  if (g_hook || !dialog || !g_accel) return;
  g_window = dialog;
  g_hook = ::SetWindowsHookExW(WH_GETMESSAGE, DlgKeysHookProc, ::GetModuleHandleW(nullptr), ::GetCurrentThreadId());
  if (!g_hook) g_window = nullptr;
}

void SetDlgKeysHookAccel(HACCEL accel) { g_accel = accel; }

void RemoveDlgKeysHook() {
  if (!g_hook) return;
  ::UnhookWindowsHookEx(g_hook);
  g_hook = nullptr;
  g_accel = nullptr;
  g_window = nullptr;
}
