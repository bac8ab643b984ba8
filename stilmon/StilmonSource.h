// The input sources behind the idle hook and the seams tests use.
//
// An input source runs on a thread of the owner process and reports what it sees
// through the two hook procedures below; a source that only knows an idle time
// reports it with StilmonIdleFor.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "stilmon/Stilmon.h"

namespace stilmon {

class InputSource {
 public:
  virtual ~InputSource() = default;
  // Tries to reach the source (on the caller's thread); false when it is not usable.
  virtual bool Open() = 0;
  // Delivers input until stop becomes true (checked at least every 200 ms).
  virtual void Run(const std::atomic<bool>& stop) = 0;
  virtual const char* Name() const = 0;
};

// The sources in the order StilmonInit tries them; each returns null when its library
// or service is missing.
std::unique_ptr<InputSource> MakeXInput2Source();
std::unique_ptr<InputSource> MakeXScreenSaverSource();
std::unique_ptr<InputSource> MakeWaylandIdleSource();

// ---- Test seams --------------------------------------------------------------------
// A source that opens and delivers nothing: tests and their second processes feed the
// hook procedures themselves.
std::unique_ptr<InputSource> MakeSilentSource();
// Puts a source factory in place of the real chain (null: the real chain again).
using SourceFactory = std::unique_ptr<InputSource> (*)();
STILMON_API void SetSourceFactory(SourceFactory factory);
// Puts a tick source in place of GetTickCount (null: GetTickCount again).
using TickSource = uint32_t (*)();
STILMON_API void SetTickSource(TickSource source);
// The current tick of the tick source in force.
STILMON_API uint32_t CurrentTick();
// The record's fields, for tests and the sources.
struct RecordView {
  uint32_t keyboardHook, mouseHook, lastTick;
  int32_t x, y;
  uint32_t users, ownerPid;
};
STILMON_API RecordView ReadRecord();
// The name of the source the owner runs in this process ("" when none).
STILMON_API const char* RunningSourceName();

}  // namespace stilmon

// The hook procedures: a key event (press, repeat or release) and a pointer event at a
// screen point (counted only when the point differs from the last one seen).
STILMON_API void StilmonKeyboardEvent();
STILMON_API void StilmonMouseEvent(int32_t x, int32_t y);
// A source that knows only the idle time: the last input lies milliseconds back.
STILMON_API void StilmonIdleFor(uint32_t milliseconds);
