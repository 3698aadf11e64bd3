// main() of the XML comparisons. glibc hands large freed blocks back to the kernel (blocks it
// mapped on their own, above its mmap threshold, and the top of the heap above its trim
// threshold), so a side that frees and allocates again every round would pay page faults for
// all of its memory each time, depending on which side's blocks happen to cross the
// thresholds. Before anything runs, large blocks are taken from the heap too and the heap is
// not trimmed: every side reuses the memory it freed, the same for both.

#include <benchmark/benchmark.h>
#include <malloc.h>

int main(int argc, char** argv) {
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
