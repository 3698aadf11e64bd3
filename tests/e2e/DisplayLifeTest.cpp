// The real Vitrel program's start and end: alone without an IDE, ended by SIGTERM in the middle
// of a stream of memory reports. A clean end is exit status 0; under the sanitizers a leak or a
// fault would change it.

#include "tests/e2e/DisplayTestSupport.h"

#include <csignal>

namespace {

using namespace std::chrono_literals;

// No link objects in this namespace: the display runs on its own, and a close (here SIGTERM,
// which ends it as a close of the window does) ends it at once, with no thread to wait for.
TEST_F(DisplayTest, WithoutTheIdeItRunsAloneAndClosesAtOnce) {
  std::string error;
  auto display = CDisplayProcess::Start(VITREL_PATH, {"Owner", "VEVO"}, error);
  ASSERT_TRUE(display) << error;
  EXPECT_FALSE(display->WaitForExit(1500));  // still running: it does not end for want of a link
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(0, kill(display->GetPid(), SIGTERM));
  ASSERT_TRUE(display->WaitForExit(20000));
  EXPECT_EQ("exit status 0", display->DescribeStatus());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4500ms);
}

// While the IDE streams memory reports, SIGTERM arrives: the display stops its threads and ends
// with status 0 instead of dying of the signal, and the IDE sees the end as the display's.
TEST_F(DisplayTest, SigtermDuringAStreamOfMemoryReportsEndsCleanly) {
  std::string error;
  auto session = CIdeSession::Start(Options(), error);
  ASSERT_TRUE(session) << error;
  std::vector<MemoryEntry> entries;
  for (int i = 0; i < 255; ++i) entries.push_back({static_cast<std::uint16_t>(i % 8), static_cast<std::uint8_t>(i)});
  const CIdePacket packet = *CIdePacket::MakeMemory(entries);
  int nAnswered = 0;
  for (; nAnswered < 20; ++nAnswered) ASSERT_TRUE(session->Send(packet, error)) << error;
  ASSERT_EQ(0, kill(session->GetDisplay().GetPid(), SIGTERM));
  // Keep streaming until the display has gone; every report before that is answered.
  while (session->Send(packet, error)) ++nAnswered;
  EXPECT_NE(std::string::npos, error.find("the display ended")) << error;
  EXPECT_EQ("exit status 0", session->GetDisplay().DescribeStatus());
}

}  // namespace
