// Cross-process round trips through two named auto-reset events (the IDE creates them, a child
// process opens them by name as the display would), against the bare futex floor, both taking
// turns in one run. Each is measured with both processes pinned to one CPU and pinned to two
// different CPUs, the floor pinned the same way (CpuPlacement.h); counters raw_ns, event_ns and
// event/raw, with the median and 90th percentile over the repetitions.
#include "bench/link/CpuPlacement.h"
#include "bench/link/RawFutexPingPong.h"
#include "platform/KernelObjects.h"

#include <benchmark/benchmark.h>

#include <csignal>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

enum class EchoWait { Single, AnyWithStop };

// The parent's ends of the two events and the echoing child; the destructor ends the child and
// removes the objects.
class CEventPingPong {
 public:
  explicit CEventPingPong(EchoWait wait) {
    setenv("VITREL_LINK_NAMESPACE", ("vitrel-bench-" + std::to_string(getpid()) + "-").c_str(), 1);
    RemoveLinkObject("Ping");
    RemoveLinkObject("Pong");
    m_hPing = CEvent::CreateNamed("Ping", EventReset::Auto, false);
    m_hPong = CEvent::CreateNamed("Pong", EventReset::Auto, false);
    if (!m_hPing || !m_hPong)
      return;
    m_child = fork();
    if (m_child == 0)
      _exit(Echo(wait));
  }
  ~CEventPingPong() {
    if (m_child > 0) {
      kill(m_child, SIGKILL);
      waitpid(m_child, nullptr, 0);
    }
    RemoveLinkObject("Ping");
    RemoveLinkObject("Pong");
  }

  bool IsReady() const { return m_child > 0; }
  void RoundTrip() {
    SetEvent(m_hPing);
    WaitForSingleObject(m_hPong, INFINITE);
  }

 private:
  // The display's side: opens by name and answers every ping; with a stop event among the
  // waited objects it waits as the link threads do.
  static int Echo(EchoWait wait) {
    const CEvent ping = CEvent::OpenNamed("Ping");
    const CEvent pong = CEvent::OpenNamed("Pong");
    const CEvent stop = CEvent::CreateUnnamed(EventReset::Manual, false);
    for (;;) {
      const DWORD result = wait == EchoWait::Single ? WaitForSingleObject(ping, INFINITE)
                                                    : WaitForMultipleObjects({&stop, &ping}, INFINITE);
      if (result == WAIT_FAILED)
        return 1;
      SetEvent(pong);
    }
  }

  CEvent m_hPing;
  CEvent m_hPong;
  pid_t m_child = -1;
};

void RunAgainstRawFloorPinned(benchmark::State& state, Placement placement, EchoWait wait) {
  CCpuPlacement cpus(placement);
  if (!cpus.IsValid()) {
    state.SkipWithError("this placement is not available here");
    return;
  }
  CRawFutexPingPong raw;
  CEventPingPong events(wait);
  if (!raw.IsReady() || !events.IsReady() || !cpus.PinSelf()) {
    state.SkipWithError("ping-pong partners could not be started");
    return;
  }
  RunAgainstRawFloor(state, raw, "event", [&] {
    events.RoundTrip();
    return true;
  });
}

void BM_NamedEventRoundTrip_vs_RawFutex(benchmark::State& state, Placement placement) {
  RunAgainstRawFloorPinned(state, placement, EchoWait::Single);
}

// The echo waits as the link threads do: for any of a stop event and the ping.
void BM_NamedEventRoundTripEchoWaitsForAny_vs_RawFutex(benchmark::State& state, Placement placement) {
  RunAgainstRawFloorPinned(state, placement, EchoWait::AnyWithStop);
}

}  // namespace

VITREL_PINNED_COMPARISON(BM_NamedEventRoundTrip_vs_RawFutex);
VITREL_PINNED_COMPARISON(BM_NamedEventRoundTripEchoWaitsForAny_vs_RawFutex);

BENCHMARK_MAIN();
