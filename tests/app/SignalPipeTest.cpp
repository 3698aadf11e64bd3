#include "app/SignalPipe.h"

#include <gtest/gtest.h>

#include <csignal>

#include <poll.h>

namespace {

bool IsReadable(int fd) {
  pollfd watched{fd, POLLIN, 0};
  return poll(&watched, 1, 0) == 1 && (watched.revents & POLLIN) != 0;
}

// SIGINT and SIGTERM become bytes on the pipe instead of ending the process; a burst of them is
// one wake-up for the window's thread, and the pipe is empty again after Drain. The handlers stay
// for the rest of this test program, so every case lives in this one test.
TEST(SignalPipeTest, SignalsBecomeReadableBytesUntilDrained) {
  auto pipe = CSignalPipe::Install();
  ASSERT_TRUE(pipe);
  EXPECT_FALSE(CSignalPipe::Install()) << "a second pipe would leave the first one deaf";

  EXPECT_FALSE(IsReadable(pipe->GetReadFd()));
  EXPECT_FALSE(pipe->Drain());

  for (const int nSignal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(nSignal);
    ASSERT_EQ(0, raise(nSignal));  // delivered to this thread before raise returns
    EXPECT_TRUE(IsReadable(pipe->GetReadFd()));
    EXPECT_TRUE(pipe->Drain());
    EXPECT_FALSE(IsReadable(pipe->GetReadFd()));
  }

  for (int i = 0; i < 100000; ++i) raise(SIGTERM);  // far more than the pipe holds: never blocks
  EXPECT_TRUE(pipe->Drain());
  EXPECT_FALSE(pipe->Drain());
}

}  // namespace
