#pragma once
// Two sides of a comparison timed in turn inside every benchmark iteration, so that load from
// other processes that drifts during the run weighs on both alike; the ratio is the figure to
// compare. Each side is a callable run once per iteration; it returns false to end the run
// (having called state.SkipWithError).
//
// Counters: <first>_ms and <second>_ms, each side's mean time per round, and <ratioName>, the
// second side's time over the first's (above 1: the first side is faster).

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

template <typename First, typename Second>
void RunSideBySide(benchmark::State& state, const std::string& first, First&& runFirst, const std::string& second,
                   Second&& runSecond, const std::string& ratioName) {
  using Clock = std::chrono::steady_clock;
  Clock::duration firstTime{};
  Clock::duration secondTime{};
  bool firstLeads = true;
  for (auto _ : state) {
    // The order alternates too, so that neither side always runs on caches the other warmed.
    for (int turn = 0; turn < 2; ++turn) {
      const bool runsFirst = (turn == 0) == firstLeads;
      const Clock::time_point start = Clock::now();
      if (!(runsFirst ? runFirst() : runSecond())) return;
      (runsFirst ? firstTime : secondTime) += Clock::now() - start;
    }
    firstLeads = !firstLeads;
  }
  const auto rounds = static_cast<double>(state.iterations());
  const double firstMs = std::chrono::duration<double, std::milli>(firstTime).count() / rounds;
  const double secondMs = std::chrono::duration<double, std::milli>(secondTime).count() / rounds;
  state.counters[first + "_ms"] = firstMs;
  state.counters[second + "_ms"] = secondMs;
  state.counters[ratioName] = secondMs / firstMs;
}
