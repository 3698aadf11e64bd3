// Waits for several events on a kernel without futex_waitv (before Linux 5.16). A forked child
// gets a seccomp filter that answers that call with ENOSYS, as such a kernel does; the waits
// must find that out and still keep their time limits and the lowest-index rule.

#include "platform/Futex.h"
#include "platform/KernelObjects.h"

#include "tests/platform/LinkTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr long kSysFutexWaitv = 449;

// Every futex_waitv call of this process fails with ENOSYS from now on; all else is allowed.
bool HideFutexWaitv() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kSysFutexWaitv, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// What the child found, as its exit status.
enum ChildResult : int {
  kAllHeld = 0,
  kNoFilter,
  kTimeLimitNotHeld,
  kLaterSignalMissed,
  kLowestIndexLost,
  kMissingCallNotRemembered,
};

const char* Describe(int result) {
  switch (result) {
    case kAllHeld: return "every wait held";
    case kNoFilter: return "no seccomp filter";
    case kTimeLimitNotHeld: return "a wait with nothing set did not time out after its limit";
    case kLaterSignalMissed: return "a signal on the third event did not end the wait";
    case kLowestIndexLost: return "the lowest signalled index did not win, alone";
    case kMissingCallNotRemembered: return "the missing call was not remembered";
    default: return "the child did not end normally";
  }
}

int WaitWithoutFutexWaitv(const std::string& namedEvent) {
  if (!HideFutexWaitv())
    return kNoFilter;
  CEvent first = CEvent::CreateUnnamed(EventReset::Manual, false);
  CEvent second = CEvent::CreateUnnamed(EventReset::Auto, false);
  CEvent named = CEvent::OpenNamed(namedEvent);

  // Nothing is set: the wait lasts its limit and reports a time-out, not a failure.
  const auto start = Clock::now();
  if (WaitForMultipleObjects({&first, &second, &named}, 60) != WAIT_TIMEOUT ||
      Clock::now() - start < std::chrono::milliseconds(60))
    return kTimeLimitNotHeld;

  // A signal on a word other than the first, given while the wait sleeps, ends it.
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    SetEvent(named);
  });
  const DWORD woken = WaitForMultipleObjects({&first, &second, &named}, 5000);
  setter.join();
  if (woken != WAIT_OBJECT_0 + 2)
    return kLaterSignalMissed;

  // Two signalled: the lower index wins, and only its auto-reset signal is taken.
  SetEvent(second);
  SetEvent(named);
  if (WaitForMultipleObjects({&first, &second, &named}, 1000) != WAIT_OBJECT_0 + 1 ||
      WaitForMultipleObjects({&first, &second, &named}, 1000) != WAIT_OBJECT_0 + 2)
    return kLowestIndexLost;
  return IsMultiWordSleepAvailable() ? kMissingCallNotRemembered : kAllHeld;
}

TEST(WaitFallbackTest, WaitsHoldWhereTheKernelLacksFutexWaitv) {
  CTestNamespace space;
  const std::string name = space.Name("Named");
  CEvent named = CEvent::CreateNamed(name, EventReset::Auto, false);
  ASSERT_TRUE(named);
  const int result = WaitForChild(RunInChild([&] { return WaitWithoutFutexWaitv(name); }));
  if (result == kNoFilter)
    GTEST_SKIP() << "this system refuses a seccomp filter, so the missing call cannot be shown";
  EXPECT_EQ(kAllHeld, result) << Describe(result);
}

// The suites run a second time with the variable set (see tests/CMakeLists.txt); this makes
// sure that run really waits the sliced way.
TEST(WaitFallbackTest, EnvironmentVariableForcesTheFallback) {
  const char* value = std::getenv("VITREL_FORCE_WAIT_FALLBACK");
  if (value == nullptr || std::strcmp(value, "1") != 0)
    GTEST_SKIP() << "runs in the forced run only";
  EXPECT_FALSE(IsMultiWordSleepAvailable());
}

}  // namespace
