#pragma once
// The futex system calls behind events, and the deadline arithmetic of every timed wait.
// Internal to platform/: link code waits through KernelObjects.h.

#include "platform/WinTypes.h"

#include <cstdint>
#include <optional>
#include <span>

#include <time.h>

// An absolute point on CLOCK_MONOTONIC, or none for INFINITE.
using Deadline = std::optional<timespec>;
Deadline MakeDeadline(DWORD dwMilliseconds);
// True once the monotonic clock has reached the deadline (never for none).
bool HasPassed(const Deadline& deadline);

// One word to sleep on; bShared for words in memory shared with other processes.
struct FutexWord {
  std::uint32_t* pWord;
  bool bShared;
};

enum class FutexSleep : std::uint8_t {
  Woken,     // woken, interrupted, or a word was not 0 any more: look again
  TimedOut,  // the deadline has passed
  Failed,    // the system call refused the request
};

// Sleeps while every word holds 0, until a wake-up, a signal or the deadline. Any return may be
// spurious: the caller looks at the words again.
//
// Several words are slept on at once with futex_waitv (Linux 5.16 and later). Where the kernel
// lacks it (found out on the first call that fails, then remembered), or when the environment
// variable VITREL_FORCE_WAIT_FALLBACK is "1" when the program starts, the sleep is on the first word
// alone, in slices of a few milliseconds: a change of another word is seen a slice later at
// most. Deadlines hold either way.
FutexSleep FutexSleepWhileZero(std::span<const FutexWord> words, const Deadline& deadline);
// False once several words are slept on in slices (see above).
bool IsMultiWordSleepAvailable();
// Wakes every thread sleeping on the word.
void FutexWakeAll(std::uint32_t* pWord, bool bShared);
