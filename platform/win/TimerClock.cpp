// The clock of window timers (see WindowUiInternal.h).
#include <mutex>

#include "platform/kernel/KernelObject.h"
#include "platform/time/Clock.h"
#include "platform/win/WindowUiInternal.h"

namespace kel::win {
namespace {

struct PinnedClock {
  std::mutex m;
  bool pinned = false;
  uint64_t anchorTicks = 0;   // tick count when the clock was pinned
  int64_t anchorMicros = 0;   // the pinned clock's value then
  int64_t micros = 0;         // its value now
  uint64_t last = 0;          // the last answer: timer time never runs backwards
};

PinnedClock& P() {
  static PinnedClock* p = new PinnedClock;
  return *p;
}

void OnClockChanged(bool fixed, int64_t micros) {
  {
    PinnedClock& p = P();
    std::lock_guard<std::mutex> lock(p.m);
    if (fixed && !p.pinned) {
      p.anchorTicks = std::max(kel::kernel::Ticks(), p.last);
      p.anchorMicros = micros;
    }
    p.pinned = fixed;
    p.micros = micros;
  }
  WakeAllQueues();  // waiting threads look at their timers again
}

[[maybe_unused]] const bool g_clockHooked = (kel::SetClockChangedHook(&OnClockChanged), true);

}  // namespace

uint64_t TimerTicks() {
  PinnedClock& p = P();
  std::lock_guard<std::mutex> lock(p.m);
  uint64_t now;
  if (p.pinned) {
    int64_t ms = (p.micros - p.anchorMicros) / 1000;
    now = p.anchorTicks + static_cast<uint64_t>(ms > 0 ? ms : 0);
  } else {
    now = kel::kernel::Ticks();
  }
  p.last = std::max(p.last, now);
  return p.last;
}

uint64_t TimerDueAsTicks(uint64_t due) {
  if (due == UINT64_MAX) return due;
  PinnedClock& p = P();
  std::lock_guard<std::mutex> lock(p.m);
  return p.pinned ? UINT64_MAX : due;
}

}  // namespace kel::win
