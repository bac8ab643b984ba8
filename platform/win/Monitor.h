// Monitors as the platform describes them: each with its rectangle and work area
// (the part not taken by panels), one of them primary. The list comes from the
// window layer, which knows the screens; tests set their own. Without a list there
// is no monitor: MonitorFromPoint answers null unless asked for the nearest or the
// primary one, and then null as well.
#pragma once

#include <vector>

#include "platform/win/WinTypes.h"

#define MONITOR_DEFAULTTONULL 0x00000000
#define MONITOR_DEFAULTTOPRIMARY 0x00000001
#define MONITOR_DEFAULTTONEAREST 0x00000002
#define MONITORINFOF_PRIMARY 0x00000001

struct MONITORINFO {
  DWORD cbSize;
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags;
};
typedef MONITORINFO* LPMONITORINFO;

// The monitor holding the point; otherwise by flags: null, the primary one, or the
// one nearest to the point (by distance to its rectangle).
HMONITOR MonitorFromPoint(POINT pt, DWORD flags);
// FALSE for an unknown monitor or a cbSize below sizeof(MONITORINFO).
BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info);
inline BOOL GetMonitorInfo(HMONITOR m, LPMONITORINFO i) { return GetMonitorInfoW(m, i); }

namespace kel::win {

struct MonitorDesc {
  RECT monitor;
  RECT work;
  bool primary;
};

// Replaces the process's monitor list (empty: no monitors). Handles of an earlier
// list stop being valid.
void SetMonitors(const std::vector<MonitorDesc>& monitors);
std::vector<MonitorDesc> GetMonitors();

}  // namespace kel::win
