// The Vitrel program as a whole, each measure against its floor in the same run:
//
// BM_MemoryReports_vs_Channel: a memory report of 255 entries sent by the IDE library and
//   answered, through the real program (receive thread, process thread applying the values to
//   all 23 panel objects, access thread), against the same report through the bare channel
//   (channel_bench_display: the same link threads, a stand-in process thread that only
//   answers). Both sessions are open at once and take turns in blocks of 32, so load that
//   drifts weighs on both; pinned to one CPU and to two (bench/link/CpuPlacement.h). Counters:
//   program_ns, channel_ns, program/channel, packets_per_s.
//
// BM_StartToFirstReply_vs_MinimalQt: from spawning the program to the first `t` reply (the IDE
//   library's Start with its default options, as vitrel.Session().start() and vitrel-ide use it:
//   creating the link objects, starting Vitrel, which builds its window and answers), against
//   spawning a minimal Qt Widgets program that shows one window of the same size and exits
//   (MinimalQtWindow.cpp), measured to its exit. Taken in turns. Counters: program_ms,
//   minimal_ms, program/minimal; and quit_after_exit_ms, how long after the display's process
//   ended (seen by a thread waiting on it) the session's Quit returned.
//
// BM_IdeQuit_vs_MinimalQt: `vitrel-ide -e quit` as a whole process (the display found through
//   VITREL_DISPLAY, started, answering, quit, and vitrel-ide's own exit), against the minimal Qt
//   program as a whole process. Taken in turns. Counters: ide_ms, minimal_ms, ide/minimal.
//
// BM_Idle_vs_MinimalQt: resident memory (VmRSS) and CPU time of the program idling with its
//   link open (no commands) against the minimal Qt program idling with its window shown, over
//   the same kIdleSeconds. Counters: program_rss_kb, minimal_rss_kb, rss program/minimal,
//   program_cpu_pct, minimal_cpu_pct.
//
// Everything runs on Qt's offscreen platform, so no display server's work is counted.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "bench/link/CpuPlacement.h"
#include "bench/program/BenchSession.h"
#include "ide/DisplayProcess.h"
#include "ide/IdeSession.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBlock = 32;
constexpr int kIdleSeconds = 5;

std::optional<CIdeSession> StartSession(const std::string& strDisplay, const std::string& strTag, std::string& error) {
  return StartBenchSession(strDisplay, strTag, 0, error);
}

CIdePacket FullMemoryReport() {
  std::vector<MemoryEntry> entries(CIdePacket::kMaxMemoryEntries);
  // The first addresses are the ones the default panel watches, so the report reaches objects.
  for (std::size_t i = 0; i < entries.size(); ++i)
    entries[i] = {static_cast<std::uint16_t>(i), static_cast<std::uint8_t>(i * 7)};
  return *CIdePacket::MakeMemory(entries);
}

// Sends the packet kBlock times; the time taken, or nothing when a reply failed.
std::optional<Clock::duration> SendBlock(CIdeSession& session, const CIdePacket& packet, std::string& error) {
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < kBlock; ++i) {
    if (!session.Send(packet, error)) return std::nullopt;
  }
  return Clock::now() - start;
}

double PerItemNs(Clock::duration total, double nItems) {
  return std::chrono::duration<double, std::nano>(total).count() / nItems;
}

void BM_MemoryReports_vs_Channel(benchmark::State& state, Placement placement) {
  PrepareBenchEnvironment();
  CCpuPlacement cpus(placement);
  if (!cpus.IsValid()) {
    state.SkipWithError("this placement is not available here");
    return;
  }
  std::string error;
  auto program = StartSession(VITREL_PROGRAM_PATH, "program", error);
  auto channel = program ? StartSession(CHANNEL_BENCH_DISPLAY_PATH, "channel", error) : std::nullopt;
  if (!program || !channel || !cpus.PinSelf()) {
    state.SkipWithError(("a display could not be started: " + error).c_str());
    return;
  }
  const CIdePacket packet = FullMemoryReport();
  Clock::duration programTime{};
  Clock::duration channelTime{};
  for (auto _ : state) {
    const auto channelBlock = SendBlock(*channel, packet, error);
    const auto programBlock = channelBlock ? SendBlock(*program, packet, error) : std::nullopt;
    if (!programBlock) {
      state.SkipWithError(error.c_str());
      return;
    }
    channelTime += *channelBlock;
    programTime += *programBlock;
  }
  const double nPackets = static_cast<double>(state.iterations()) * kBlock;
  const double programNs = PerItemNs(programTime, nPackets);
  const double channelNs = PerItemNs(channelTime, nPackets);
  state.counters["program_ns"] = programNs;
  state.counters["channel_ns"] = channelNs;
  state.counters["program/channel"] = programNs / channelNs;
  state.counters["packets_per_s"] = 1e9 / programNs;
  program->Quit(error);
  channel->Quit(error);
}

VITREL_PINNED_COMPARISON(BM_MemoryReports_vs_Channel);

// Spawns a program and waits for its exit; the time taken, or nothing.
std::optional<Clock::duration> RunToExit(const std::string& program, const std::vector<std::string>& args,
                                         std::string& error) {
  const Clock::time_point start = Clock::now();
  auto process = CDisplayProcess::Start(program, args, error);
  if (!process || !process->WaitForExit(30000)) return std::nullopt;
  if (process->DescribeStatus() != "exit status 0") {
    error = program + " ended with " + process->DescribeStatus();
    return std::nullopt;
  }
  return Clock::now() - start;
}

// Counters NAME_ms, minimal_ms and NAME/minimal, per iteration.
void ReportAgainstMinimal(benchmark::State& state, const std::string& name, Clock::duration ours,
                          Clock::duration minimal) {
  const double nRuns = static_cast<double>(state.iterations());
  const double oursMs = PerItemNs(ours, nRuns) / 1e6;
  const double minimalMs = PerItemNs(minimal, nRuns) / 1e6;
  state.counters[name + "_ms"] = oursMs;
  state.counters["minimal_ms"] = minimalMs;
  state.counters[name + "/minimal"] = oursMs / minimalMs;
}

// Whole program runs: few and long, so a fixed count, three repetitions and their 90th percentile.
void AsWholeRuns(benchmark::internal::Benchmark* benchmark) {
  benchmark->UseRealTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(20)
      ->Repetitions(3)
      ->ComputeStatistics("p90", Percentile90);
}

// When a process ends, seen from a thread of its own waiting on it (pidfd), so the time a quit
// takes to notice the end can be measured.
class CExitWatch {
 public:
  explicit CExitWatch(pid_t pid) : m_nPidFd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))) {
    m_thread = std::thread([this] {
      pollfd watch{m_nPidFd, POLLIN, 0};
      if (m_nPidFd >= 0 && poll(&watch, 1, 30000) == 1) m_tExit = Clock::now();
    });
  }
  ~CExitWatch() {
    if (m_thread.joinable()) m_thread.join();
    if (m_nPidFd >= 0) close(m_nPidFd);
  }
  // Waits for the watch to end; the time the process ended, if it did.
  std::optional<Clock::time_point> Join() {
    m_thread.join();
    return m_tExit;
  }

 private:
  int m_nPidFd;
  std::optional<Clock::time_point> m_tExit;
  std::thread m_thread;
};

void BM_StartToFirstReply_vs_MinimalQt(benchmark::State& state) {
  PrepareBenchEnvironment();
  std::string error;
  Clock::duration programTime{};
  Clock::duration minimalTime{};
  Clock::duration quitAfterExit{};
  for (auto _ : state) {
    const auto minimal = RunToExit(MINIMAL_QT_PATH, {}, error);
    const Clock::time_point start = Clock::now();
    auto session = StartSession(VITREL_PROGRAM_PATH, "start", error);
    const Clock::duration started = Clock::now() - start;
    if (!minimal || !session) {
      state.SkipWithError(("a program could not be run: " + error).c_str());
      return;
    }
    // Not timed as part of the start: how long after the display's end Quit returns.
    CExitWatch exitWatch(session->GetDisplay().GetPid());
    session->Quit(error);
    const Clock::time_point quitReturned = Clock::now();
    if (const auto exited = exitWatch.Join()) quitAfterExit += quitReturned - *exited;
    minimalTime += *minimal;
    programTime += started;
  }
  ReportAgainstMinimal(state, "program", programTime, minimalTime);
  state.counters["quit_after_exit_ms"] =
      std::chrono::duration<double, std::milli>(quitAfterExit).count() / static_cast<double>(state.iterations());
}

BENCHMARK(BM_StartToFirstReply_vs_MinimalQt)->Apply(AsWholeRuns);

void BM_IdeQuit_vs_MinimalQt(benchmark::State& state) {
  PrepareBenchEnvironment();
  setenv("VITREL_DISPLAY", VITREL_PROGRAM_PATH, 1);
  setenv("VITREL_LINK_NAMESPACE", ("vitrel-bench-quit-" + std::to_string(getpid()) + "-").c_str(), 1);
  std::string error;
  Clock::duration ideTime{};
  Clock::duration minimalTime{};
  // vitrel-ide's "display ended" lines go nowhere, not between the benchmark's results.
  const int savedOut = dup(STDOUT_FILENO);
  const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
  dup2(nowhere, STDOUT_FILENO);
  for (auto _ : state) {
    const auto minimal = RunToExit(MINIMAL_QT_PATH, {}, error);
    const auto ide = minimal ? RunToExit(VITREL_IDE_PATH, {"-e", "quit"}, error) : std::nullopt;
    if (!ide) {
      state.SkipWithError(("a program could not be run: " + error).c_str());
      break;
    }
    minimalTime += *minimal;
    ideTime += *ide;
  }
  dup2(savedOut, STDOUT_FILENO);
  close(savedOut);
  close(nowhere);
  if (!state.error_occurred()) ReportAgainstMinimal(state, "ide", ideTime, minimalTime);
}

BENCHMARK(BM_IdeQuit_vs_MinimalQt)->Apply(AsWholeRuns);

// VmRSS in kB, and user plus system CPU time in clock ticks, of a process.
struct ProcessUse {
  long nRssKb = -1;
  long nCpuTicks = -1;
};

ProcessUse ReadUse(pid_t pid) {
  ProcessUse use;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) use.nRssKb = std::atol(line.c_str() + 6);
  }
  std::ifstream statFile("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(statFile)), {});
  // Fields after the command name, which is in parentheses and may hold blanks.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return use;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::atol(field.c_str());
    if (i == 15) {
      stime = std::atol(field.c_str());
      use.nCpuTicks = utime + stime;
      break;
    }
  }
  return use;
}

void BM_Idle_vs_MinimalQt(benchmark::State& state) {
  PrepareBenchEnvironment();
  std::string error;
  const double ticksPerSecond = static_cast<double>(sysconf(_SC_CLK_TCK));
  for (auto _ : state) {
    auto session = StartSession(VITREL_PROGRAM_PATH, "idle", error);
    auto minimal = CDisplayProcess::Start(MINIMAL_QT_PATH, {"--stay"}, error);
    if (!session || !minimal) {
      state.SkipWithError(("a program could not be run: " + error).c_str());
      return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));  // both settle after start-up
    const ProcessUse programBefore = ReadUse(session->GetDisplay().GetPid());
    const ProcessUse minimalBefore = ReadUse(minimal->GetPid());
    std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
    const ProcessUse programAfter = ReadUse(session->GetDisplay().GetPid());
    const ProcessUse minimalAfter = ReadUse(minimal->GetPid());
    const double seconds = kIdleSeconds;
    state.counters["program_rss_kb"] = static_cast<double>(programAfter.nRssKb);
    state.counters["minimal_rss_kb"] = static_cast<double>(minimalAfter.nRssKb);
    state.counters["rss program/minimal"] =
        static_cast<double>(programAfter.nRssKb) / static_cast<double>(minimalAfter.nRssKb);
    state.counters["program_cpu_pct"] =
        100.0 * static_cast<double>(programAfter.nCpuTicks - programBefore.nCpuTicks) / ticksPerSecond / seconds;
    state.counters["minimal_cpu_pct"] =
        100.0 * static_cast<double>(minimalAfter.nCpuTicks - minimalBefore.nCpuTicks) / ticksPerSecond / seconds;
    session->Quit(error);
    minimal->Terminate();
  }
}

BENCHMARK(BM_Idle_vs_MinimalQt)->UseRealTime()->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
