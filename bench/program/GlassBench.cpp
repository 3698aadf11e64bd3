// What a test of the glass waits for, through the real program with the defaults users get
// (the display found and started as vitrel-ide starts it, offscreen), each against its comparison
// in the same run:
//
// BM_DemoSelfTest_ShortTick_vs_OneSecond: the `selftest` of the demo panel file (loading it,
//   saving the wiring, the steps of the binary code, memory set back to zero) on a display
//   ticking every 20 ms, against the same self-test on a display with the default one-second
//   tick, run once per repetition because it takes seconds. Session start and quit are not
//   timed on either side. Counters: short_s, second_s, second/short, short_ticks.
//
// BM_ExpectAfterMemoryReport: a memory report that changes the glass, then an `expect` of the
//   text it shows, on a display ticking every 20 ms; the time from sending the report to the
//   expectation's hit, in ticks of the display. Counters: ms, ticks (the comparison: at most 3).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/program/BenchSession.h"
#include "ide/GlassExpectation.h"
#include "ide/WiringSelfTest.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr DWORD kShortTickMs = 20;

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// One self-test of the demo panel on a display ticking every tickMs; the time it took and its
// ticks, or nothing with error set.
std::optional<SelfTestReport> TimeSelfTest(DWORD tickMs, Clock::duration& taken, std::string& error) {
  auto session = StartBenchSession(VITREL_PROGRAM_PATH, "selftest", tickMs, error);
  if (!session) return std::nullopt;
  const Clock::time_point start = Clock::now();
  auto report = CWiringSelfTest::Run(*session, DEMO_PANEL_PATH, error);
  taken = Clock::now() - start;
  session->Quit(error);
  if (report && !report->IsClean()) error = "the demo panel's wiring is not clean";
  return report && report->IsClean() ? report : std::nullopt;
}

void BM_DemoSelfTest_ShortTick_vs_OneSecond(benchmark::State& state) {
  PrepareBenchEnvironment();
  std::string error;
  Clock::duration shortTime{};
  std::uint64_t nShortTicks = 0;
  for (auto _ : state) {
    Clock::duration taken{};
    const auto report = TimeSelfTest(kShortTickMs, taken, error);
    if (!report) {
      state.SkipWithError(error.c_str());
      return;
    }
    shortTime += taken;
    nShortTicks += report->nTicks;
  }
  Clock::duration secondTime{};
  if (!TimeSelfTest(0, secondTime, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const double nRuns = static_cast<double>(state.iterations());
  const double shortSeconds = Seconds(shortTime) / nRuns;
  state.counters["short_s"] = shortSeconds;
  state.counters["second_s"] = Seconds(secondTime);
  state.counters["second/short"] = Seconds(secondTime) / shortSeconds;
  state.counters["short_ticks"] = static_cast<double>(nShortTicks) / nRuns;
}

BENCHMARK(BM_DemoSelfTest_ShortTick_vs_OneSecond)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3);

// The demo panel's wiring: digit 6 at 0x25, segments a..g on bits 0..6.
std::vector<MemoryEntry> ShowDigit(bool bOne) {
  std::vector<MemoryEntry> entries;
  for (std::uint16_t address = 0x20; address < 0x25; ++address) entries.push_back({address, 0});
  entries.push_back({0x25, static_cast<std::uint8_t>(bOne ? 0x06 : 0x5B)});
  for (std::uint16_t address = 0x30; address <= 0x32; ++address) entries.push_back({address, 0});
  return entries;
}

void BM_ExpectAfterMemoryReport(benchmark::State& state) {
  PrepareBenchEnvironment();
  std::string error;
  auto session = StartBenchSession(VITREL_PROGRAM_PATH, "expect", kShortTickMs, error);
  if (!session || !session->Send(*CIdePacket::MakePath('p', DEMO_PANEL_PATH), error)) {
    state.SkipWithError(("the display could not be started: " + error).c_str());
    return;
  }
  bool bOne = false;
  Clock::duration total{};
  for (auto _ : state) {
    bOne = !bOne;
    const Clock::time_point start = Clock::now();
    const auto packet = CIdePacket::MakeMemory(ShowDigit(bOne));
    const auto outcome = session->Send(*packet, error) ? CGlassExpectation::Check(*session, bOne ? "1" : "2", 3000)
                                                       : ExpectOutcome{};
    total += Clock::now() - start;
    if (outcome.result != ExpectResult::Hit) {
      state.SkipWithError(("the expectation missed: " + outcome.strMessage + error).c_str());
      return;
    }
  }
  const double ms = std::chrono::duration<double, std::milli>(total).count() / static_cast<double>(state.iterations());
  state.counters["ms"] = ms;
  state.counters["ticks"] = ms / kShortTickMs;
  session->Quit(error);
}

BENCHMARK(BM_ExpectAfterMemoryReport)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50)
    ->Repetitions(3);

}  // namespace
