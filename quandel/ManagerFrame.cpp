/*
 * Holds the process's frame window, a remembered shown flag and an optional view in atomics, so
 * calls from different threads need no lock. While a view is installed, showing, visibility and
 * the last active pop-up are asked of it; without one the answers come from the stored window and
 * flag.
 */
#include "quandel/ManagerFrame.h"

#include <atomic>

#include "kelmirshare/services/CallChannelRecord.h"
#include "kelmirshare/services/KelmirWnds.h"

namespace {
std::atomic<HWND> g_frameWnd{nullptr};
std::atomic<bool> g_visible{false};
std::atomic<IManagerFrameView*> g_view{nullptr};
}  // namespace

HWND CreateManagerFrame(WNDPROC proc) {
  KelmirWnds::RegisterRemoteMessages();
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.lpszClassName = Quandel::kManagerFrameClass;
  RegisterClassExW(&wc);  // a second frame of the process finds the class registered
  HWND frame = CreateWindowExW(0, Quandel::kManagerFrameClass, u"Quandel", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                               nullptr);
  if (frame) SetFrameWnd(frame);
  return frame;
}

HWND GetFrameWnd() { return g_frameWnd.load(); }

// Registering a window, or null when the frame goes, also clears the remembered flag, so a newly
// registered headless frame starts as hidden.
void SetFrameWnd(HWND frame) {
  g_frameWnd.store(frame);
  g_visible.store(false);
}

void SetManagerFrameView(IManagerFrameView* view) { g_view.store(view); }

void ShowManagerFrame(bool show) {
  if (IManagerFrameView* view = g_view.load()) return view->Show(show);
  g_visible.store(show);
}

bool IsManagerFrameVisible() {
  if (IManagerFrameView* view = g_view.load()) return view->IsVisible();
  return g_visible.load();
}

HWND GetFrameLastActivePopup() {
  if (IManagerFrameView* view = g_view.load()) return view->LastActivePopup();
  return GetFrameWnd();
}
