/*
 * Answers start-up and compaction questions: whether the command line holds a query-file switch,
 * whether a compaction is due, and which task a set of flags selects. It also runs a compaction
 * with its log line. FindQelQmlSwitch scans with FindOneOf, and CompactionGate alone keeps state
 * between calls.
 */
#include "quandel/ManagerStart.h"

#include <cstdio>
#include <string>

#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/Error.h"
#include "platform/text/Codec.h"

const char16_t* FindOneOf(const char16_t* text, const char16_t* set) {
  if (!text || !set) return nullptr;
  for (const char16_t* p = text; *p; ++p)
    for (const char16_t* s = set; *s; ++s)
      if (*p == *s) return p + 1;
  return nullptr;
}

bool FindQelQmlSwitch(const CString& commandLine, CString* path) {
  static constexpr char16_t kSwitch[] = u"QELQML ";
  constexpr int kLength = 7;
  // FindOneOf returns the place behind the marker, so each pass resumes after the last: in "a-b
  // /qelqml x" the try at "b" fails, the next one matches and path becomes "x".
  for (const char16_t* p = FindOneOf(commandLine.GetString(), u"-/"); p; p = FindOneOf(p, u"-/")) {
    int i = 0;
    while (i < kLength && p[i] && kel::ToUpper(p[i]) == kSwitch[i]) ++i;
    if (i == kLength) {
      if (path) *path = CString(p + kLength);
      return true;
    }
  }
  return false;
}

CString JoinCommandLine(int argc, char** argv) {
  std::string line;
  for (int i = 0; i < argc; ++i) {
    if (i) line += ' ';
    line += argv[i];
  }
  return CString::FromUtf8(line);
}

bool CompactionGate::IsDue() {
  if (!m_probes.isIdle(kIdleMilliseconds)) return false;
  if (m_probes.isCompactTaskRunning()) return false;
  if (m_created < 1e-8) {
    try {
      m_created = m_probes.dbaCreateTime();
    } catch (const mySTL::Error&) {
      m_created = 0;
    }
  }
  if (m_created < 1e-8) return false;  // not known yet: never "old enough"
  // The cast drops part days and 1e-8 absorbs rounding: an age of 0.9 gives 0 and is refused, 1.0
  // passes.
  if (static_cast<long long>(m_probes.now() - m_created + 1e-8) < 1) return false;
  return !m_probes.clientWindowExists();
}

bool RunLoggedCompaction(const CString& logPath, double when, const std::function<void()>& compact) {
  FILE* log = std::fopen(logPath.ToUtf8().c_str(), "a");
  auto write = [log](const CString& text) {
    if (!log) return;
    std::string bytes = kel::Utf16ToAnsi(text.View());
    std::fwrite(bytes.data(), 1, bytes.size(), log);
    std::fflush(log);
  };
  // Flushed before the work starts, so a compaction that never returns still leaves its start in
  // the log.
  write(CString(CDateTime(when).Format()) + u"\tTimerCompactDB\t");
  try {
    compact();
    write(u"Ok");
  } catch (const mySTL::Error& e) {
    write(CString(u"!!!\t") + e.GetText());
  }
  write(u"\n");
  if (!log) return false;
  return std::fclose(log) == 0;
}

// Bit 0 wins over bit 1: flags 3 gives type 9, flags 6 gives type 25 with priority 15 and extra 1.
SyncRequestTask SyncTaskForFlags(long flags) {
  SyncRequestTask task{5, 10, (flags & 4) ? 1 : 0};
  if (flags & 1)
    task.type = 9;
  else if (flags & 2)
    task.type = 25;
  if (flags & 4) task.priority = 15;
  return task;
}
