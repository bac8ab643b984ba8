// Timing shared by the benchmarks that compare one way of doing a job with another:
// the mean processor time per run of each named benchmark, so the ratios stay
// readable on a busy machine.
#pragma once

#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdint>
#include <map>
#include <string>

namespace kel::bench {

// Mean processor nanoseconds per run, by benchmark name (the last run of each).
inline std::map<std::string, double>& Nanos() {
  static std::map<std::string, double> nanos;
  return nanos;
}

// Processor time of the process.
inline int64_t CpuNanos() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

inline void Record(benchmark::State& state, const char* name, int64_t nanos) {
  Nanos()[name] = static_cast<double>(nanos) / static_cast<double>(state.iterations());
}

}  // namespace kel::bench
