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
// Counters: <first>_ms and <second>_ms, each side's mean wall-clock time per run, and
// "<second>/<first>", the second side's time over the first's (above 1: the first side is the
// faster). On a machine shared with other work, wall-clock time also counts the time a side
// waited for a CPU; the same three figures over the thread's CPU time (user and kernel, page
// faults included) follow as <first>_cpu_ms, <second>_cpu_ms and "<second>/<first>_cpu".

#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <functional>
#include <string>

// The calling thread's CPU time.
inline std::chrono::nanoseconds ThreadCpuTime() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

struct BenchSide {
  std::string name;
  std::function<bool()> run;
  std::function<void()> prepare = {};
};

inline void RunSideBySide(benchmark::State& state, const BenchSide& first, const BenchSide& second) {
  using Clock = std::chrono::steady_clock;
  Clock::duration wall[2] = {};
  std::chrono::nanoseconds cpu[2] = {};
  bool firstLeads = true;
  for (auto _ : state) {
    for (int turn = 0; turn < 2; ++turn) {
      const int k = (turn == 0) == firstLeads ? 0 : 1;
      const BenchSide& side = k == 0 ? first : second;
      if (side.prepare) side.prepare();
      const std::chrono::nanoseconds cpuStart = ThreadCpuTime();
      const Clock::time_point start = Clock::now();
      if (!side.run()) return;
      wall[k] += Clock::now() - start;
      cpu[k] += ThreadCpuTime() - cpuStart;
    }
    firstLeads = !firstLeads;
  }
  const auto runs = static_cast<double>(state.iterations());
  const auto ms = [runs](auto duration) { return std::chrono::duration<double, std::milli>(duration).count() / runs; };
  const std::string ratio = second.name + "/" + first.name;
  state.counters[first.name + "_ms"] = ms(wall[0]);
  state.counters[second.name + "_ms"] = ms(wall[1]);
  state.counters[ratio] = ms(wall[1]) / ms(wall[0]);
  state.counters[first.name + "_cpu_ms"] = ms(cpu[0]);
  state.counters[second.name + "_cpu_ms"] = ms(cpu[1]);
  state.counters[ratio + "_cpu"] = ms(cpu[1]) / ms(cpu[0]);
}
