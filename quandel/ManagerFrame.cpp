#include "quandel/ManagerFrame.h"

#include <atomic>

namespace {
std::atomic<HWND> g_frame{nullptr};
std::atomic<bool> g_visible{false};
}  // namespace

HWND GetFrameWnd() { return g_frame.load(); }

void SetFrameWnd(HWND frame) {
  g_frame.store(frame);
  g_visible.store(false);
}

void ShowManagerFrame(bool show) { g_visible.store(show); }
bool IsManagerFrameVisible() { return g_visible.load(); }
HWND GetFrameLastActivePopup() { return GetFrameWnd(); }
