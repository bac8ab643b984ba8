// What the first-window benchmark's started programs share (Qt alone, so that the
// plain Qt peer links nothing else): the memory figures of the process, a filter that
// acts once the first paint is over, and the figures line each prints.
#pragma once

#include <time.h>

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

namespace kel::bench {

inline double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The resident set and its peak, in MB, from /proc/self/status.
inline void Memory(double* rss, double* peak) {
  *rss = *peak = 0;
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return;
  char line[256];
  while (std::fgets(line, sizeof line, f)) {
    long kb = 0;
    if (std::sscanf(line, "VmRSS: %ld kB", &kb) == 1) *rss = kb / 1024.0;
    if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) *peak = kb / 1024.0;
  }
  std::fclose(f);
}

// Calls the job once, after the first paint event of any widget has been handled.
class FirstPaint : public QObject {
 public:
  explicit FirstPaint(std::function<void()> job) : m_job(std::move(job)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!m_seen && event->type() == QEvent::Paint) {
      m_seen = true;
      // Queued: runs once the paint of the whole window (this event) is over.
      QTimer::singleShot(0, qApp, m_job);
    }
    return false;
  }

 private:
  std::function<void()> m_job;
  bool m_seen = false;
};

// A figures line on the standard output: "<what> <wall s> cpu <s> rss <MB> peak <MB>"
// and what the process showed, when it says.
inline void Report(const char* what, std::chrono::steady_clock::time_point start, const std::string& shown = {}) {
  double rss = 0, peak = 0;
  Memory(&rss, &peak);
  timespec cpu{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
  std::printf("%s %.4f cpu %.3f rss %.1f peak %.1f%s\n", what, Seconds(start), cpu.tv_sec + cpu.tv_nsec / 1e9, rss,
              peak, shown.c_str());
  std::fflush(stdout);
}

}  // namespace kel::bench
