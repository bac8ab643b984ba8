// Monitors (see Monitor.h).
#include "platform/win/Monitor.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <mutex>

namespace {

struct Monitors {
  // Guards list and generation; the helpers taking a Monitors expect their caller to hold it.
  std::mutex m;
  std::vector<kel::win::MonitorDesc> list;
  uintptr_t generation = 1;  // handles carry it, so that a new list's handles differ
};

Monitors& G() {
  // Never deleted, so it stays usable while static objects are destroyed at exit.
  static Monitors* g = new Monitors;
  return *g;
}

// Handle = generation << 8 | (index + 1): never a pointer, never null.
HMONITOR HandleOf(const Monitors& g, size_t index) {
  return reinterpret_cast<HMONITOR>((g.generation << 8) | (index + 1));
}

bool IndexOf(const Monitors& g, HMONITOR h, size_t* index) {
  uintptr_t v = reinterpret_cast<uintptr_t>(h);
  // With generation 3, the second monitor's handle is 0x302. After the next SetMonitors the
  // generation is 4, so that handle is refused.
  if ((v >> 8) != g.generation || (v & 0xFF) == 0) return false;
  *index = (v & 0xFF) - 1;
  return *index < g.list.size();
}

// Right and bottom are exclusive, so monitors that share an edge don't both hold a point on it.
bool Contains(const RECT& r, POINT pt) { return pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom; }

int64_t DistanceSquared(const RECT& r, POINT pt) {
  // Measured to the last column inside: with right 1920, x 1925 is 6 away. Zero means that x lies
  // within the monitor's span.
  int64_t dx = pt.x < r.left ? r.left - pt.x : pt.x >= r.right ? pt.x - (r.right - 1) : 0;
  int64_t dy = pt.y < r.top ? r.top - pt.y : pt.y >= r.bottom ? pt.y - (r.bottom - 1) : 0;
  return dx * dx + dy * dy;
}

}  // namespace

namespace kel::win {

void SetMonitors(const std::vector<MonitorDesc>& monitors) {
  Monitors& g = G();
  std::lock_guard<std::mutex> lock(g.m);
  // A handle keeps index + 1 in its low byte, so entries beyond 255 are dropped.
  g.list.assign(monitors.begin(), monitors.begin() + static_cast<ptrdiff_t>(std::min<size_t>(monitors.size(), 255)));
  ++g.generation;
}

std::vector<MonitorDesc> GetMonitors() {
  Monitors& g = G();
  std::lock_guard<std::mutex> lock(g.m);
  return g.list;
}

}  // namespace kel::win

HMONITOR MonitorFromPoint(POINT pt, DWORD flags) {
  Monitors& g = G();
  std::lock_guard<std::mutex> lock(g.m);
  for (size_t i = 0; i < g.list.size(); ++i)
    if (Contains(g.list[i].monitor, pt)) return HandleOf(g, i);
  if (g.list.empty() || flags == MONITOR_DEFAULTTONULL) return nullptr;
  // The first monitor is the answer when none is marked primary.
  size_t best = 0;
  if (flags == MONITOR_DEFAULTTOPRIMARY) {
    for (size_t i = 0; i < g.list.size(); ++i)
      if (g.list[i].primary) best = i;
    return HandleOf(g, best);
  }
  int64_t bestDistance = std::numeric_limits<int64_t>::max();
  for (size_t i = 0; i < g.list.size(); ++i) {
    int64_t d = DistanceSquared(g.list[i].monitor, pt);
    // The strict comparison keeps the earlier monitor on a tie.
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return HandleOf(g, best);
}

BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info) {
  // The caller must set cbSize first; a larger size is accepted, but only the MONITORINFO fields
  // are filled.
  if (!info || info->cbSize < sizeof(MONITORINFO)) return FALSE;
  Monitors& g = G();
  std::lock_guard<std::mutex> lock(g.m);
  size_t index;
  if (!IndexOf(g, monitor, &index)) return FALSE;
  info->rcMonitor = g.list[index].monitor;
  info->rcWork = g.list[index].work;
  info->dwFlags = g.list[index].primary ? MONITORINFOF_PRIMARY : 0;
  return TRUE;
}
