// Round trip of a memory report with 255 entries through the whole link, as an IDE sees it:
// the vitrel-ide library writes the packet into the inbound area, the display's receive thread
// copies it into the process queue, a stand-in process thread queues the empty reply, the
// access thread writes it into the outbound area, and the library reads it. The display runs
// in its own process (channel_bench_display). The bare cross-process futex ping-pong runs in
// the same program as the floor to compare against, both taking turns in short blocks, so load
// that drifts during the run weighs on both alike. Each is measured with the IDE's side and the
// display's process pinned to one CPU and pinned to two different CPUs, the floor pinned the
// same way (CpuPlacement.h); counters raw_ns, channel_ns and channel/raw, with the median and
// 90th percentile over the repetitions.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/link/CpuPlacement.h"
#include "bench/link/RawFutexPingPong.h"
#include "ide/IdeSession.h"

namespace {

// The IDE's end of a link to a started channel_bench_display, and the memory report it sends.
class CChannelClient {
 public:
  CChannelClient() {
    setenv("VITREL_LINK_NAMESPACE", ("vitrel-bench-channel-" + std::to_string(getpid()) + "-").c_str(), 1);
    IdeSessionOptions options;
    options.strDisplayPath = CHANNEL_BENCH_DISPLAY_PATH;
    auto session = CIdeSession::Start(options, m_strError);
    if (session) m_session.emplace(std::move(*session));
    std::vector<MemoryEntry> entries(CIdePacket::kMaxMemoryEntries);
    for (std::size_t i = 0; i < entries.size(); ++i)
      entries[i] = {static_cast<std::uint16_t>(0x40 + i), static_cast<std::uint8_t>(i)};
    m_packet = CIdePacket::MakeMemory(entries);
  }
  ~CChannelClient() {
    std::string ignored;
    if (m_session) m_session->Quit(ignored);
  }

  bool IsReady() const { return m_session.has_value(); }
  const std::string& GetError() const { return m_strError; }

  bool RoundTrip() {
    const auto reply = m_session->Send(*m_packet, m_strError);
    benchmark::DoNotOptimize(reply);
    return reply.has_value();
  }

 private:
  std::string m_strError;
  std::optional<CIdeSession> m_session;
  std::optional<CIdePacket> m_packet;
};

void BM_ChannelMemoryRoundTrip_vs_RawFutex(benchmark::State& state, Placement placement) {
  CCpuPlacement cpus(placement);
  if (!cpus.IsValid()) {
    state.SkipWithError("this placement is not available here");
    return;
  }
  CRawFutexPingPong raw;
  CChannelClient channel;
  if (!raw.IsReady() || !channel.IsReady() || !cpus.PinSelf()) {
    state.SkipWithError("ping-pong partner or display could not be started");
    return;
  }
  const auto channelNs = RunAgainstRawFloor(state, raw, "channel", [&] {
    if (channel.RoundTrip()) return true;
    state.SkipWithError(channel.GetError().c_str());
    return false;
  });
  if (channelNs) state.counters["packets_per_s"] = 1e9 / *channelNs;
}

}  // namespace

VITREL_PINNED_COMPARISON(BM_ChannelMemoryRoundTrip_vs_RawFutex);

BENCHMARK_MAIN();
