#pragma once
// Manual timing for the benchmarks that are judged by a ratio measured in the same run: the
// iteration time of the timed part only, and a table of the reference timings (floors and the
// benchmarks others are compared with) by name and size. Benchmarks register in file order, so a
// reference runs before what is compared with it; without it no ratio is reported.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace tovr::bench {

// Per-iteration wall time, measured around the timed part only. The ratios compare the fastest
// iteration of each side: on a machine shared with other work, the fastest run is the one least
// disturbed, while the Time column shows the mean.
struct Timing {
  double mean = 0;
  double fastest = 0;
};

/// The reference timings of this run, by name and size (state.range(0)).
inline std::map<std::pair<std::string, std::int64_t>, Timing>& reference_timings() {
  static std::map<std::pair<std::string, std::int64_t>, Timing> timings;
  return timings;
}

/// Runs timed() once per iteration under manual timing (setup() untimed).
template <typename Setup, typename Timed>
Timing run_manual(benchmark::State& state, Setup setup, Timed timed) {
  using Clock = std::chrono::steady_clock;
  double total = 0;
  double fastest = 0;
  for (auto _ : state) {
    setup();
    auto start = Clock::now();
    timed();
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    total += seconds;
    if (fastest == 0 || seconds < fastest) fastest = seconds;
  }
  Timing t;
  if (state.iterations() > 0) t = {total / static_cast<double>(state.iterations()), fastest};
  return t;
}

/// Reports own / the reference's fastest iteration as the counter x_<reference> (or x_floor for
/// the floors) beside target_max.
inline void report_ratio(benchmark::State& state, const char* reference, Timing own, double target,
                         const char* counter = "x_floor") {
  auto it = reference_timings().find({reference, state.range(0)});
  if (it == reference_timings().end() || it->second.fastest <= 0) return;
  state.counters[counter] = own.fastest / it->second.fastest;
  state.counters["target_max"] = target;
}

}  // namespace tovr::bench
