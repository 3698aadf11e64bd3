#pragma once
// Where a cross-process round trip's two ends run. A round trip between two processes costs
// about 2 us when both share one CPU (a wake-up is a switch on the same core) and tens of
// microseconds when they sit on two (a wake-up crosses cores, often one that went idle), so a
// figure that lets the scheduler choose mixes the two. Every round trip is measured pinned,
// in each placement, against the raw futex floor pinned the same way.
//
//   CCpuPlacement cpus(Placement::kTwoCpus);   // pins this thread to the partners' CPU
//   ... start the partner processes (they inherit the pinning) ...
//   cpus.PinSelf();                            // this thread moves to its own CPU
//
// The destructor gives the thread back the CPUs it had. One object per benchmark run, on the
// thread that runs it; declared before the partners, so they are gone before the pin is lifted.

#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <vector>

enum class Placement { kOneCpu, kTwoCpus };

class CCpuPlacement {
 public:
  explicit CCpuPlacement(Placement placement) {
    CPU_ZERO(&m_original);
    if (sched_getaffinity(0, sizeof m_original, &m_original) != 0)
      return;
    int found = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && found < 2; ++cpu) {
      if (CPU_ISSET(cpu, &m_original))
        m_cpus[found++] = cpu;
    }
    if (found == 0 || (placement == Placement::kTwoCpus && found < 2))
      return;
    if (placement == Placement::kOneCpu)
      m_cpus[1] = m_cpus[0];
    m_bValid = Pin(m_cpus[1]);
  }
  ~CCpuPlacement() { sched_setaffinity(0, sizeof m_original, &m_original); }
  CCpuPlacement(const CCpuPlacement&) = delete;
  CCpuPlacement& operator=(const CCpuPlacement&) = delete;

  // False when the placement cannot be had here (one CPU only, or pinning refused).
  bool IsValid() const { return m_bValid; }
  bool PinSelf() { return Pin(m_cpus[0]); }

 private:
  static bool Pin(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0;
  }

  cpu_set_t m_original;
  int m_cpus[2] = {0, 0};  // this thread's CPU, the partners' CPU
  bool m_bValid = false;
};

// The 90th percentile of the per-repetition values, beside the median Google Benchmark gives.
inline double Percentile90(const std::vector<double>& values) {
  if (values.empty())
    return 0.0;
  std::vector<double> sorted(values);
  std::sort(sorted.begin(), sorted.end());
  const auto rank = static_cast<std::size_t>(std::ceil(0.9 * static_cast<double>(sorted.size())));
  return sorted[std::max<std::size_t>(rank, 1) - 1];
}

// Every pinned comparison: repeated, each placement in its name, median and 90th percentile of
// the repetitions' ratios (and times) reported after the repetitions.
#define VITREL_PINNED_COMPARISON(function)                                                    \
  BENCHMARK_CAPTURE(function, OneCpu, Placement::kOneCpu)                                     \
      ->UseRealTime()                                                                         \
      ->Repetitions(9)                                                                        \
      ->ComputeStatistics("p90", Percentile90);                                               \
  BENCHMARK_CAPTURE(function, TwoCpus, Placement::kTwoCpus)                                   \
      ->UseRealTime()                                                                         \
      ->Repetitions(9)                                                                        \
      ->ComputeStatistics("p90", Percentile90)
