// The parts of the manager's start-up and daily compaction that decide, apart from
// the windows and threads that carry them out: reading the query-file switch from
// the command line, the conditions of the daily compaction, and the compaction's
// line in "Kelmir.log".
#pragma once

#include <functional>

#include "platform/text/CString.h"
#include "platform/win/WinTypes.h"

// The position just after the first character of text that is in set, or null when
// none is.
const char16_t* FindOneOf(const char16_t* text, const char16_t* set);

// The query-file switch: after a '-' or '/' the seven characters "QELQML " (blank
// included) in any case; the path is the rest of the command line, unchanged
// (quotes stay). False when the command line holds no such switch.
bool FindQelQmlSwitch(const CString& commandLine, CString* path);

// The process's command line as the system would give it: the program path and the
// arguments joined by single blanks.
CString JoinCommandLine(int argc, char** argv);

// The daily compaction's conditions, checked in order; each is asked of a probe so
// that tests can set the clock, the idle time and the rest.
class CompactionGate {
 public:
  struct Probes {
    std::function<bool(DWORD)> isIdle;          // no input for more than the milliseconds
    std::function<bool()> isCompactTaskRunning;  // a background task of type 9 runs
    std::function<double()> dbaCreateTime;       // OLE date; may throw mySTL::Error
    std::function<double()> now;                 // OLE date
    std::function<bool()> clientWindowExists;
  };

  static constexpr DWORD kIdleMilliseconds = 600000;

  explicit CompactionGate(Probes probes) : m_probes(std::move(probes)) {}

  // True when the user has been idle for more than 10 minutes, no type-9 task runs,
  // the database file is at least one day old and no client window is open. The
  // creation time is read until one read succeeds, then kept.
  bool IsDue();

 private:
  Probes m_probes;
  double m_created = 0;
};

// Runs the compaction and appends its line to the log file: the date and time,
// "\tTimerCompactDB\t", then "Ok", or "!!!\t" and the error's text when compact
// throws mySTL::Error; characters without a Windows-1252 form are written as '?'.
// The log file's folder must exist. False when the log file could not be written.
bool RunLoggedCompaction(const CString& logPath, double when, const std::function<void()>& compact);

// The background task a sync request (message 1541) runs on each theme: type 9 with
// flag bit 0, else 25 with bit 1, else 5; bit 2 makes it urgent (priority 15 for one
// theme) and is the task's extra value.
struct SyncRequestTask {
  long type;
  long priority;  // for a single theme; all themes run at the default priority
  long extra;
};
SyncRequestTask SyncTaskForFlags(long flags);
