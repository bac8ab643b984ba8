// The idle hook library: how long the person at the desk has given no keyboard or
// pointer input, shared by every process of the user.
//
// The state is one record in the named mapping "StilmonShared" (0600, the user's
// runtime folder). The first StilmonInit starts an input-source thread in its process
// (the record's owner): XInput2 raw events on the root window of the X display
// (every key press and release counts; pointer events only when the pointer moved),
// else the XScreenSaver idle time of the display, else a Wayland session's idle time
// over D-Bus; with none of them StilmonInit returns 0, as with a refused hook. Other
// processes only count users and read the record. A record whose owner has ended is
// taken over by the next StilmonInit, so the idle time never freezes.
#pragma once

#include <cstdint>

#if defined(STILMON_BUILD)
#define STILMON_API extern "C" __attribute__((visibility("default")))
#else
#define STILMON_API extern "C"
#endif

// 1 when an input source delivers keys and pointer moves after the call, else 0.
// Counts one user and starts every caller's idle time afresh.
STILMON_API int StilmonInit();
// Counts one user off; the last one stops the input source.
STILMON_API void StilmonTerm();
// True when more than milliseconds have passed since the last input (32-bit tick
// arithmetic, so the wrap of the tick counter gives the true difference).
STILMON_API bool IsIdle(uint32_t milliseconds);
// The tick count (GetTickCount) of the last input; 0 before the first StilmonInit.
STILMON_API uint32_t StilmonGetLastTickCount();
