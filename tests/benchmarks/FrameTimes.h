#pragma once
// Frame-time figures for benchmarks that time each frame themselves: the
// median and the 90th percentile, as counters of the benchmark, and the
// whole process's processor time per frame.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <vector>

namespace zazur::bench {

inline double percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, std::size_t(q * double(v.size() - 1) + 0.5))];
}

inline void reportFrameTimes(benchmark::State& state, const std::vector<double>& milliseconds) {
  state.counters["p50_ms"] = percentile(milliseconds, 0.5);
  state.counters["p90_ms"] = percentile(milliseconds, 0.9);
}

// The whole process's processor time: the raster engine hands large fills
// and blits to its pool threads, which the benchmark's own CPU column misses.
inline double processCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

inline void reportProcessCpu(benchmark::State& state, double cpuMs) {
  if (state.iterations() == 0) return;
  state.counters["process_cpu_ms_per_frame"] = cpuMs / double(state.iterations());
}

}  // namespace zazur::bench
