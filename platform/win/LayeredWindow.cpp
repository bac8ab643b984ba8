// Layered windows and the system beep: see LayeredWindow.h.
#include "platform/win/LayeredWindow.h"

#include <map>
#include <mutex>
#include <utility>

#include "platform/win/Window.h"
#include "platform/win/WindowUi.h"

namespace {

// Remembers, for a layered window, the key, alpha and flags last set, and passes the alpha on to
// an installed applier. Setting checks the window and its style, records the values under the
// lock, then calls the applier; getting reads the record back.
struct Layer {
  COLORREF key = 0;
  BYTE alpha = 255;
  DWORD flags = 0;
};
std::mutex g_lock;
std::map<HWND, Layer>& Layers() {
  static std::map<HWND, Layer> layers;
  return layers;
}
kel::win::LayeredApplier g_applier = nullptr;

}  // namespace

BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags) {
  if (!IsWindow(hwnd) || !(GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  kel::win::LayeredApplier applier = nullptr;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    // Handles of destroyed windows are dropped as they are met.
    for (auto it = Layers().begin(); it != Layers().end();) it = IsWindow(it->first) ? std::next(it) : Layers().erase(it);
    Layers()[hwnd] = Layer{key, alpha, flags};
    applier = g_applier;
  }
  // Runs after the lock is released, so an applier may call back into these functions without
  // deadlocking on the mutex. The key is stored but not passed on.
  if (applier && (flags & LWA_ALPHA)) applier(hwnd, alpha);
  return TRUE;
}

BOOL GetLayeredWindowAttributes(HWND hwnd, COLORREF* key, BYTE* alpha, DWORD* flags) {
  std::lock_guard<std::mutex> guard(g_lock);
  auto it = Layers().find(hwnd);
  if (it == Layers().end() || !IsWindow(hwnd)) return FALSE;
  if (key) *key = it->second.key;
  if (alpha) *alpha = it->second.alpha;
  if (flags) *flags = it->second.flags;
  return TRUE;
}

BOOL MessageBeep(UINT) { return TRUE; }

namespace kel::win {

// The former applier is returned so that a caller can put it back later.
LayeredApplier SetLayeredApplier(LayeredApplier applier) {
  std::lock_guard<std::mutex> guard(g_lock);
  return std::exchange(g_applier, applier);
}

}  // namespace kel::win
