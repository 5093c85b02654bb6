#pragma once
// Frame-time figures for benchmarks that time each frame themselves: the
// median and the 90th percentile, as counters of the benchmark.

#include <benchmark/benchmark.h>

#include <algorithm>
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

}  // namespace zazur::bench
