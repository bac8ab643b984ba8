#include "quandel/ManagerFrame.h"

#include <atomic>

#include "kelmirshare/services/CallChannelRecord.h"
#include "kelmirshare/services/KelmirWnds.h"

namespace {
std::atomic<HWND> g_frame{nullptr};
std::atomic<bool> g_visible{false};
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

HWND GetFrameWnd() { return g_frame.load(); }

void SetFrameWnd(HWND frame) {
  g_frame.store(frame);
  g_visible.store(false);
}

void ShowManagerFrame(bool show) { g_visible.store(show); }
bool IsManagerFrameVisible() { return g_visible.load(); }
HWND GetFrameLastActivePopup() { return GetFrameWnd(); }
