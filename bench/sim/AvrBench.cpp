// vitrel-avr's simulation against simavr alone, each measure against its comparison in the same
// run, over three firmware files: the example scale firmware (ATmega328P at 16 MHz), a clock
// that sleeps in its main loop (ATmega8 at 8 MHz, IDLE, woken by Timer1 every millisecond) and
// a busy display loop with a Timer0 clock (ATmega328P at 16 MHz); both of the latter leave
// INT0/INT1 floating, as real projects do (tests/sim/firmware/sleeper.c and busy.c).
//
// BM_Simulation_vs_SimavrLoop/<firmware>: kRunMs of MCU time per run (the sleeping clock: a
//   whole second). "simavr": a plain libsimavr loop (avr_run until the cycle count is reached)
//   on an MCU made as simavr's own board programs make it (avr_make_mcu_by_name, avr_init,
//   avr_load_firmware), its sleep callback a no-op, nothing attached. "vitrel_avr": the
//   simulation as vitrel-avr runs it by default (CAvrSimulation: 10 ms sample-period cycle
//   timer, UART and reset hooks) with a real Vitrel display attached through the link, its panel
//   wired to the firmware's display buffer with Real Time Sample on, so that every changed byte
//   is reported and answered. For the scale, the load cell's voltage changes before every run
//   on both sides, so the firmware redraws its display in each. Timed in turns
//   (bench/SideBySide.h); the figure is "speed vitrel_avr/simavr" = simavr_ms / vitrel_avr_ms
//   (the goal: at least 0.9). The display process's own CPU is not counted (it is the display's
//   work, not the IDE's, and runs on the other core as it would for a user); reports are posted
//   as vitrel-avr posts them, so the IDE side pays for writing each one into the link and for
//   reading its reply, and waits only when the display has not yet taken the previous one.
//
// BM_Mcu_vs_SimavrLoop/<firmware>: the same without a display, as vitrel.Mcu runs when none
//   was started (CAvrSimulation with its sample periods, UART and reset hooks): what the
//   simulation itself costs beside simavr.
//
// BM_Live_vs_SimavrLoop: kLiveSeconds of MCU time paced to the wall clock, as --live runs it
//   (display attached, Real Time Sample on), against simavr's run loop over the same MCU time
//   unpaced, half before the live run and half after. Counters: "sim/wall", MCU time over wall
//   time of the paced run (goal 1.00 +- 0.02); live_cpu_ms and simavr_cpu_ms, the thread's CPU
//   time of each; "cpu live/simavr" (goal at most 1.1). The weight steps once a second on both
//   sides.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/SideBySide.h"
#include "sim/AvrSimulation.h"
#include "sim/ScalePanelFile.h"

extern "C" {
#include <sim_avr.h>
#include <sim_elf.h>
}

namespace {

constexpr std::uint64_t kLiveSeconds = 10;

// A firmware the benchmarks run: its file, the MCU and clock it was built for, the symbol of
// its display buffer, and how much MCU time one run takes.
struct BenchFirmware {
  const char* path;
  const char* mcu;
  std::uint32_t nFrequency;
  const char* display;
  std::uint64_t nRunMs;
  bool bScale;   // the scale: its load cell's voltage changes before every run
};

const BenchFirmware kScale{SCALE_ELF, "atmega328p", 16000000, "display", 200, true};
const BenchFirmware kSleeper{SLEEPER_ELF, "atmega8", 8000000, "display", 1000, false};
const BenchFirmware kBusy{BUSY_ELF, "atmega328p", 16000000, "display", 200, false};

// An MCU as simavr's own board programs make it, run by a plain avr_run loop.
class CSimavrAlone {
 public:
  explicit CSimavrAlone(const BenchFirmware& firmware) {
    CAvrMcu::InstallLogger();   // the same silence on both sides
    // What simavr prints with printf goes nowhere: a NUL in it ("skipping PORT\0 for core
    // atmega8") would make the benchmark's output binary to grep.
    std::fflush(stdout);
    char* printed = nullptr;
    std::size_t printedSize = 0;
    std::FILE* const console = stdout;
    std::FILE* const sink = open_memstream(&printed, &printedSize);
    if (sink) stdout = sink;
    elf_read_firmware(firmware.path, &m_image);
    m_avr = avr_make_mcu_by_name(firmware.mcu);
    avr_init(m_avr);
    m_image.frequency = firmware.nFrequency;
    m_image.vcc = m_image.avcc = m_image.aref = 5000;
    avr_load_firmware(m_avr, &m_image);
    if (sink) {
      stdout = console;
      std::fclose(sink);
      std::free(printed);
    }
    // simavr's own sleep waits in real time; a board program that wants speed does nothing.
    m_avr->sleep = [](avr_t*, avr_cycle_count_t) {};
  }
  CSimavrAlone(const CSimavrAlone&) = delete;
  CSimavrAlone& operator=(const CSimavrAlone&) = delete;
  ~CSimavrAlone() {
    avr_terminate(m_avr);
    std::free(m_avr);
  }
  void SetLoad(std::uint32_t millivolts) {
    avr_raise_irq(avr_io_getirq(m_avr, AVR_IOCTL_DEF('a', 'd', 'c', ' '), 0), millivolts);
  }
  bool Run(std::uint64_t cycles) {
    const avr_cycle_count_t end = m_avr->cycle + cycles;
    while (m_avr->cycle < end) {
      const int state = avr_run(m_avr);
      if (state == cpu_Done || state == cpu_Crashed) return false;
    }
    return true;
  }

 private:
  elf_firmware_t m_image{};
  avr_t* m_avr = nullptr;
};

// vitrel-avr's simulation with a display attached and its panel wired to the firmware.
struct AttachedSimulation {
  std::optional<CIdeSession> session;
  std::unique_ptr<CAvrSimulation> simulation;
  std::string strPanel;

  bool Start(benchmark::State& state, const BenchFirmware& bench) {
    setenv("VITREL_LINK_NAMESPACE", ("bench-sim-" + std::to_string(getpid()) + "-").c_str(), 1);
    std::string error;
    auto firmware = CAvrFirmware::Load(bench.path, error);
    AvrMcuOptions mcuOptions;
    mcuOptions.strMcu = bench.mcu;
    mcuOptions.nFrequency = bench.nFrequency;
    auto mcu = firmware ? CAvrMcu::Create(std::move(*firmware), mcuOptions, error) : nullptr;
    if (!mcu) return state.SkipWithError(error.c_str()), false;
    const AvrSymbol* display = mcu->GetFirmware().FindSymbol(bench.display);
    strPanel = "/tmp/bench-sim-" + std::to_string(getpid()) + ".panel.xml";
    if (!display || !CScalePanelFile::Write(strPanel, display->wAddress, error))
      return state.SkipWithError("cannot wire the panel"), false;
    simulation = std::make_unique<CAvrSimulation>(std::move(mcu), CAvrSimulation::kDefaultSampleMs);
    IdeSessionOptions options;
    options.strDisplayPath = VITREL_PROGRAM_PATH;
    auto started = CIdeSession::Start(options, error);
    if (!started) return state.SkipWithError(error.c_str()), false;
    session.emplace(std::move(*started));
    if (!session->Send(*CIdePacket::MakePath('p', strPanel), error)) return state.SkipWithError(error.c_str()), false;
    simulation->Attach(&*session);
    if (!simulation->Resync(error) || !simulation->GetReporter().IsRealTimeSample())
      return state.SkipWithError("the display does not watch the buffer with Real Time Sample on"), false;
    return true;
  }
  ~AttachedSimulation() {
    std::string error;
    if (session) session->Quit(error);
    if (!strPanel.empty()) std::remove(strPanel.c_str());
  }
};

void CompareWithSimavrLoop(benchmark::State& state, const BenchFirmware& bench, bool bDisplay) {
  AttachedSimulation attached;
  if (!attached.Start(state, bench)) return;
  if (!bDisplay) attached.simulation->Attach(nullptr);
  CSimavrAlone alone(bench);
  CAvrMcu& mcu = attached.simulation->GetMcu();
  const std::uint64_t cycles = mcu.MillisecondsToCycles(bench.nRunMs);
  std::uint32_t load = 500;
  const auto nextLoad = [&load] { return load = load == 500 ? 2500 : 500; };
  RunSideBySide(
      state,
      {"simavr", [&] { return alone.Run(cycles) || (state.SkipWithError("simavr stopped"), false); },
       [&] {
         if (bench.bScale) alone.SetLoad(nextLoad());
       }},
      {"vitrel_avr",
       [&] {
         std::string error;
         if (attached.simulation->Run(cycles, false, {}, error) == AvrRunEnd::Done) return true;
         state.SkipWithError(("the simulation stopped: " + error).c_str());
         return false;
       },
       [&] {
         if (bench.bScale) mcu.SetAnalogInput(0, load);
       }});
  state.counters["speed vitrel_avr/simavr"] = state.counters["simavr_ms"] / state.counters["vitrel_avr_ms"];
  state.counters["mcu_ms_per_run"] = static_cast<double>(bench.nRunMs);
}
void BM_Simulation_vs_SimavrLoop(benchmark::State& state, const BenchFirmware& bench) {
  CompareWithSimavrLoop(state, bench, true);
}
void BM_Mcu_vs_SimavrLoop(benchmark::State& state, const BenchFirmware& bench) { CompareWithSimavrLoop(state, bench, false); }
BENCHMARK_CAPTURE(BM_Simulation_vs_SimavrLoop, scale, kScale)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK_CAPTURE(BM_Simulation_vs_SimavrLoop, sleeping_atmega8, kSleeper)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK_CAPTURE(BM_Simulation_vs_SimavrLoop, busy_floating_int, kBusy)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK_CAPTURE(BM_Mcu_vs_SimavrLoop, sleeping_atmega8, kSleeper)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK_CAPTURE(BM_Mcu_vs_SimavrLoop, busy_floating_int, kBusy)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_Live_vs_SimavrLoop(benchmark::State& state) {
  AttachedSimulation attached;
  if (!attached.Start(state, kScale)) return;
  CSimavrAlone alone(kScale);
  CAvrMcu& mcu = attached.simulation->GetMcu();
  const std::uint64_t cycles = mcu.MillisecondsToCycles(kLiveSeconds * 1000);
  double wallSeconds = 0, liveCpu = 0, aloneCpu = 0;
  // simavr alone runs half its MCU time before the live run and half after, so that load that
  // drifts during the run weighs on both sides alike.
  const auto runAlone = [&](std::uint32_t firstSecond, std::uint32_t seconds) {
    const auto aloneStart = ThreadCpuTime();
    for (std::uint32_t second = firstSecond; second < firstSecond + seconds; ++second) {
      alone.SetLoad(500 + 400 * ((second + 1) % 5));
      alone.Run(mcu.MillisecondsToCycles(1000));
    }
    aloneCpu += std::chrono::duration<double, std::milli>(ThreadCpuTime() - aloneStart).count();
  };
  for (auto _ : state) {
    runAlone(0, kLiveSeconds / 2);
    // The weight steps every second of wall time, as a user at the scale would change it.
    std::uint32_t step = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto cpuStart = ThreadCpuTime();
    std::string error;
    const AvrRunEnd end = attached.simulation->Run(cycles, true, [&] {
      const auto elapsed = std::chrono::steady_clock::now() - start;
      if (elapsed >= std::chrono::seconds(step + 1)) mcu.SetAnalogInput(0, 500 + 400 * (++step % 5));
      return true;
    }, error);
    liveCpu += std::chrono::duration<double, std::milli>(ThreadCpuTime() - cpuStart).count();
    wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (end != AvrRunEnd::Done) return state.SkipWithError(("the live run stopped: " + error).c_str());
    runAlone(kLiveSeconds / 2, kLiveSeconds - kLiveSeconds / 2);
  }
  const auto runs = static_cast<double>(state.iterations());
  state.counters["sim/wall"] = static_cast<double>(kLiveSeconds) * runs / wallSeconds;
  state.counters["live_cpu_ms"] = liveCpu / runs;
  state.counters["simavr_cpu_ms"] = aloneCpu / runs;
  state.counters["cpu live/simavr"] = liveCpu / aloneCpu;
}
BENCHMARK(BM_Live_vs_SimavrLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
