#include "app/SignalPipe.h"

#include <atomic>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The handler's only state: written once before the handlers are installed.
std::atomic<int> g_nWriteFd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read inside a signal handler");

constexpr int kSignals[] = {SIGINT, SIGTERM};

void OnSignal(int /*nSignal*/) {
  const int nSavedErrno = errno;
  const char byte = 1;
  // A full pipe means a request is waiting already; nothing else can be done here anyway.
  [[maybe_unused]] const ssize_t written = write(g_nWriteFd.load(std::memory_order_relaxed), &byte, 1);
  errno = nSavedErrno;
}

}  // namespace

std::optional<CSignalPipe> CSignalPipe::Install() {
  if (g_nWriteFd.load(std::memory_order_relaxed) != -1) return std::nullopt;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return std::nullopt;
  g_nWriteFd.store(fds[1], std::memory_order_relaxed);

  struct sigaction action {};
  action.sa_handler = &OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // no wait elsewhere in the program ends early with EINTR
  for (const int nSignal : kSignals) {
    if (sigaction(nSignal, &action, nullptr) != 0) return std::nullopt;
  }
  return CSignalPipe(fds[0]);
}

bool CSignalPipe::Drain() const {
  bool bSignalled = false;
  char buffer[64];
  for (;;) {
    const ssize_t nRead = read(m_nReadFd, buffer, sizeof buffer);
    if (nRead > 0) {
      bSignalled = true;
      continue;
    }
    if (nRead < 0 && errno == EINTR) continue;
    return bSignalled;  // EAGAIN: empty now
  }
}
