#include "platform/Futex.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr long kNanosecondsPerSecond = 1'000'000'000;
constexpr long kNanosecondsPerMillisecond = 1'000'000;
constexpr long kSysFutexWaitv = 449;  // stable x86-64/arm64 number; older headers lack it
constexpr std::uint32_t kFutex2SizeU32 = 0x02;
constexpr std::uint32_t kFutex2Private = 128;  // FUTEX_PRIVATE_FLAG
constexpr std::size_t kFutexWaitvMax = 128;
// Without futex_waitv, a wait for several words sleeps on the first one in slices of this
// length and looks at the others in between.
constexpr long kFallbackSliceMs = 4;
constexpr const char* kForceFallbackVariable = "VITREL_FORCE_WAIT_FALLBACK";

// futex_waitv came with Linux 5.16. ENOSYS says the kernel lacks it; a seccomp filter that
// does not know the call (older container runtimes) answers EPERM, which the call itself never
// gives. Either way every later wait goes the sliced way; the first failure is remembered.
std::atomic<bool> g_bWaitvMissing{false};

bool IsWaitvMissing(int error) { return error == ENOSYS || error == EPERM; }

bool ReadFallbackForced() {
  const char* value = std::getenv(kForceFallbackVariable);
  return value != nullptr && std::strcmp(value, "1") == 0;
}

// Read once, as the program starts and before any thread could be changing the environment:
// a running process does not change the way it waits.
const bool g_bFallbackForced = ReadFallbackForced();

// The kernel's struct futex_waitv, declared here because older C library headers lack it.
struct FutexWaitv {
  std::uint64_t val;
  std::uint64_t uaddr;
  std::uint32_t flags;
  std::uint32_t reserved;
};

FutexSleep ClassifyError(int error) {
  switch (error) {
    case ETIMEDOUT:
      return FutexSleep::TimedOut;
    case EAGAIN:  // a word was not 0 when the kernel looked
    case EINTR:
      return FutexSleep::Woken;
    default:
      return FutexSleep::Failed;
  }
}

FutexSleep SleepOnOneWord(const FutexWord& word, const Deadline& deadline) {
  // FUTEX_WAIT_BITSET takes an absolute CLOCK_MONOTONIC time, unlike FUTEX_WAIT's relative one.
  const int op = FUTEX_WAIT_BITSET | (word.bShared ? 0 : FUTEX_PRIVATE_FLAG);
  const timespec* pTimeout = deadline ? &*deadline : nullptr;
  if (syscall(SYS_futex, word.pWord, op, 0, pTimeout, nullptr, FUTEX_BITSET_MATCH_ANY) == 0)
    return FutexSleep::Woken;
  return ClassifyError(errno);
}

// The earlier of the deadline and one slice from now.
Deadline SliceEnd(const Deadline& deadline) {
  const Deadline slice = MakeDeadline(static_cast<DWORD>(kFallbackSliceMs));
  if (!deadline)
    return slice;
  const bool sliceFirst = slice->tv_sec != deadline->tv_sec ? slice->tv_sec < deadline->tv_sec
                                                             : slice->tv_nsec < deadline->tv_nsec;
  return sliceFirst ? slice : deadline;
}

// Every kernel has the one-word sleep. The first word wakes this sleep at once; a change of
// any other word is seen when the slice ends and the caller looks again. The end of a slice is
// reported as a wake-up, so only the caller's own deadline ends its wait.
FutexSleep SleepOnFirstWordInSlices(std::span<const FutexWord> words, const Deadline& deadline) {
  const FutexSleep result = SleepOnOneWord(words[0], SliceEnd(deadline));
  return result == FutexSleep::TimedOut ? FutexSleep::Woken : result;
}

FutexSleep SleepOnWords(std::span<const FutexWord> words, const Deadline& deadline) {
  if (words.size() > kFutexWaitvMax)
    return FutexSleep::Failed;
  if (!IsMultiWordSleepAvailable())
    return SleepOnFirstWordInSlices(words, deadline);
  FutexWaitv waiters[kFutexWaitvMax] = {};
  for (std::size_t i = 0; i < words.size(); ++i) {
    waiters[i].val = 0;
    waiters[i].uaddr = reinterpret_cast<std::uintptr_t>(words[i].pWord);
    waiters[i].flags = kFutex2SizeU32 | (words[i].bShared ? 0 : kFutex2Private);
  }
  const timespec* pTimeout = deadline ? &*deadline : nullptr;
  if (syscall(kSysFutexWaitv, waiters, words.size(), 0, pTimeout, CLOCK_MONOTONIC) >= 0)
    return FutexSleep::Woken;
  const int error = errno;
  if (IsWaitvMissing(error)) {
    g_bWaitvMissing.store(true, std::memory_order_relaxed);
    return SleepOnFirstWordInSlices(words, deadline);
  }
  return ClassifyError(error);
}

}  // namespace

bool IsMultiWordSleepAvailable() {
  return !g_bFallbackForced && !g_bWaitvMissing.load(std::memory_order_relaxed);
}

Deadline MakeDeadline(DWORD dwMilliseconds) {
  if (dwMilliseconds == INFINITE)
    return std::nullopt;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  long nanoseconds = now.tv_nsec + static_cast<long>(dwMilliseconds % 1000) * kNanosecondsPerMillisecond;
  now.tv_sec += static_cast<time_t>(dwMilliseconds / 1000) + nanoseconds / kNanosecondsPerSecond;
  now.tv_nsec = nanoseconds % kNanosecondsPerSecond;
  return now;
}

bool HasPassed(const Deadline& deadline) {
  if (!deadline)
    return false;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (now.tv_sec != deadline->tv_sec)
    return now.tv_sec > deadline->tv_sec;
  return now.tv_nsec >= deadline->tv_nsec;
}

FutexSleep FutexSleepWhileZero(std::span<const FutexWord> words, const Deadline& deadline) {
  if (words.empty())
    return FutexSleep::Failed;
  FutexSleep result = words.size() == 1 ? SleepOnOneWord(words[0], deadline)
                                        : SleepOnWords(words, deadline);
  // A timeout reported before our own clock agrees is treated as a wake-up, so the caller's
  // look-again loop, not the kernel's rounding, decides when a limit has run out.
  if (result == FutexSleep::TimedOut && !HasPassed(deadline))
    return FutexSleep::Woken;
  return result;
}

void FutexWakeAll(std::uint32_t* pWord, bool bShared) {
  const int op = FUTEX_WAKE | (bShared ? 0 : FUTEX_PRIVATE_FLAG);
  syscall(SYS_futex, pWord, op, INT_MAX, nullptr, nullptr, 0);
}
