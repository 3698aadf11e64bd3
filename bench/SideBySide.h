#pragma once
// Two sides of a comparison timed in turn inside every benchmark iteration, so that load from
// other processes that drifts during the run weighs on both alike; the ratio is the figure to
// compare. The order of the two alternates from one iteration to the next, so that neither
// side always runs on caches the other has just warmed.
//
// A side's `run` is timed; its `prepare`, when given, runs untimed before each run (a copy the
// side consumes, say). `run` returns false to end the benchmark, having called
// state.SkipWithError.
//
// Counters: <first>_ms and <second>_ms, each side's mean time per run, and "<second>/<first>",
// the second side's time over the first's (above 1: the first side is the faster).

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <string>

struct BenchSide {
  std::string name;
  std::function<bool()> run;
  std::function<void()> prepare = {};
};

inline void RunSideBySide(benchmark::State& state, const BenchSide& first, const BenchSide& second) {
  using Clock = std::chrono::steady_clock;
  Clock::duration firstTime{};
  Clock::duration secondTime{};
  bool firstLeads = true;
  for (auto _ : state) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool isFirst = (turn == 0) == firstLeads;
      const BenchSide& side = isFirst ? first : second;
      if (side.prepare) side.prepare();
      const Clock::time_point start = Clock::now();
      if (!side.run()) return;
      (isFirst ? firstTime : secondTime) += Clock::now() - start;
    }
    firstLeads = !firstLeads;
  }
  const auto runs = static_cast<double>(state.iterations());
  const double firstMs = std::chrono::duration<double, std::milli>(firstTime).count() / runs;
  const double secondMs = std::chrono::duration<double, std::milli>(secondTime).count() / runs;
  state.counters[first.name + "_ms"] = firstMs;
  state.counters[second.name + "_ms"] = secondMs;
  state.counters[second.name + "/" + first.name] = secondMs / firstMs;
}
