// The vitrel-ide library against a real display process (the fake_display fixture, which opens
// the link with the display's own receive and access threads): start-up while the display
// drops commands, replies matched to their commands, time limits, and the clean-up of the link
// objects and of the display process on every path.

#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include "tests/ide/IdeTestSupport.h"
#include "ide/IdeSession.h"

namespace {

constexpr std::uint32_t kFakeWindowHandle = 0x0002A05C;

class IdeSessionTest : public testing::Test {
 protected:
  IdeSessionOptions Options() const {
    IdeSessionOptions options;
    options.strDisplayPath = FAKE_DISPLAY_PATH;
    return options;
  }

  std::size_t CountLogged(const std::string& prefix) const {
    const auto lines = m_environment.ReadLog();
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(prefix); }));
  }

  CToolsTestEnvironment m_environment;
};

// The display drops everything during its first 700 ms, as before its window exists: start-up
// resends `t` until one is answered, and the late answers to the resent ones never get mistaken
// for the replies of the commands that follow.
TEST_F(IdeSessionTest, StartOutlastsDroppedCommandsAndRepliesMatchTheirCommands) {
  m_environment.SetKnob("FAKE_DISPLAY_NO_WINDOW_MS", "700");
  IdeSessionOptions options = Options();
  options.strOwner = "RUVORO";
  std::string error;
  auto session = CIdeSession::Start(options, error);
  ASSERT_TRUE(session) << error;
  EXPECT_EQ(kFakeWindowHandle, session->GetWindowHandle());
  EXPECT_GT(CountLogged("command 00000000740000"), 0u);
  EXPECT_EQ("args Owner RUVORO", m_environment.ReadLog().front());

  const char* sequence = "utrut";
  for (const char* letter = sequence; *letter; ++letter) {
    SCOPED_TRACE(*letter);
    const auto reply = session->Send(*CIdePacket::Make(*letter), error);
    ASSERT_TRUE(reply) << error;
    EXPECT_EQ(*letter, reply->GetCommand());
  }
  std::vector<MemoryEntry> entries(300, MemoryEntry{0x0040, 0x01});
  for (const CIdePacket& packet : CIdePacket::MakeMemoryPackets(entries)) {
    const auto reply = session->Send(packet, error);
    ASSERT_TRUE(reply) << error;
    EXPECT_EQ('r', reply->GetCommand());
  }
  const auto load = session->Send(*CIdePacket::MakePath('p', "/tmp/a.xml"), error);
  ASSERT_TRUE(load) << error;
  EXPECT_EQ('p', load->GetCommand());
  EXPECT_EQ(1u, CountLogged("command 0000000070001600000000002f0074006d0070002f0061002e0078006d006c000000"));

  ASSERT_TRUE(session->Quit(error)) << error;
  EXPECT_EQ("exit status 0", session->GetDisplay().DescribeStatus());
  session.reset();
  EXPECT_TRUE(CToolsTestEnvironment::AllObjectsRemoved());
}

// Posted reports go out in order without waiting for their replies, more of them than may go
// unanswered at once; their replies are read on the way and never counted as stray, a command
// sent after them gets its own reply, and the glass read afterwards shows the last report.
TEST_F(IdeSessionTest, PostedReportsGoOutInOrderAndTheGlassShowsTheLast) {
  IdeSessionOptions options = Options();
  options.dwTickMs = 20;
  std::string error;
  auto session = CIdeSession::Start(options, error);
  ASSERT_TRUE(session) << error;
  const std::uint8_t kDigits[] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D};   // 0 1 2 3 4 5
  const std::size_t count = 3 * CIdeSession::kMaxPosted + 1;
  for (std::size_t i = 0; i < count; ++i) {
    const std::vector<MemoryEntry> entries{{0x0023, kDigits[i % 6]}};
    ASSERT_TRUE(session->Post(CIdePacket::MakeMemoryPackets(entries).front(), error)) << error;
  }
  const auto reply = session->Send(*CIdePacket::Make('u'), error);
  ASSERT_TRUE(reply) << error;
  EXPECT_EQ('u', reply->GetCommand());
  // Every reply before the `u` reply has been read now. Stray ones are only the late answers to
  // start-up `t`s the display took after answering one (a slow start does that).
  const std::size_t lateStartReplies = CountLogged("command 00000000740000") - 1;
  EXPECT_EQ(lateStartReplies, session->GetDiscardedReplyCount());
  EXPECT_EQ(count, CountLogged("command 0000000072"));

  ASSERT_TRUE(session->Post(CIdePacket::MakeMemoryPackets(std::vector<MemoryEntry>{{0x0023, kDigits[5]}}).front(),
                            error))
      << error;
  const auto glass = session->ReadGlass(2000, error);
  ASSERT_TRUE(glass) << error;
  EXPECT_EQ("1011011", glass->FindPicture("Number1").value_or("absent"));   // segments of 5
  EXPECT_EQ(lateStartReplies, session->GetDiscardedReplyCount());
  ASSERT_TRUE(session->Quit(error)) << error;
}

struct StartFailureCase {
  const char* szName;
  const char* szDisplay;
  const char* szError;
};

TEST_F(IdeSessionTest, StartFailsWithAReasonAndLeavesNothingBehind) {
  const StartFailureCase cases[] = {
      {"no such program", "/nonexistent/vitrel", "cannot start the display \"/nonexistent/vitrel\""},
      {"display that ends at once", "/bin/false", "the display ended (exit status 1)"},
  };
  for (const StartFailureCase& test : cases) {
    SCOPED_TRACE(test.szName);
    IdeSessionOptions options = Options();
    options.strDisplayPath = test.szDisplay;
    std::string error;
    EXPECT_FALSE(CIdeSession::Start(options, error));
    EXPECT_NE(std::string::npos, error.find(test.szError)) << error;
    EXPECT_TRUE(CToolsTestEnvironment::AllObjectsRemoved());
  }
}

// Objects under the link's names whose IDE is gone (nobody holds the namespace's lock) are
// replaced; a namespace whose lock a live IDE holds is refused, and its objects stay.
TEST_F(IdeSessionTest, StartReplacesADeadLinksObjectsButNeverALiveOnes) {
  {
    CFileMapping leftover = CFileMapping::Create(CLinkObjects::kOutCopyEventName, 16);
    ASSERT_TRUE(leftover);
    std::string error;
    auto session = CIdeSession::Start(Options(), error);
    ASSERT_TRUE(session) << error;
    EXPECT_TRUE(session->Send(*CIdePacket::Make('u'), error)) << error;
    ASSERT_TRUE(session->Quit(error)) << error;
  }
  EXPECT_TRUE(CToolsTestEnvironment::AllObjectsRemoved());

  std::string error;
  auto live = CIdeLink::Create(error);
  ASSERT_TRUE(live) << error;
  m_environment.ClearLog();
  EXPECT_FALSE(CIdeSession::Start(Options(), error));
  EXPECT_NE(std::string::npos, error.find("another IDE link is live in this VITREL_LINK_NAMESPACE")) << error;
  EXPECT_NE(std::string::npos, error.find("to run side by side, give each run a VITREL_LINK_NAMESPACE of its own"))
      << error;
  EXPECT_TRUE(m_environment.ReadLog().empty());  // the display was never started
  EXPECT_TRUE(CFileMapping::Open(CLinkObjects::kInMutexName));
  live.reset();
  EXPECT_TRUE(CToolsTestEnvironment::AllObjectsRemoved());
}

// One program, two links side by side: the namespace variable changes between them (as it does
// for a program that starts a session per namespace). Each link removes its own objects, under
// the namespace it made them in, and never the other's.
TEST_F(IdeSessionTest, EachLinkRemovesItsOwnObjectsWhateverTheNamespaceSaysLater) {
  const std::string first = m_environment.GetPrefix();
  const std::string second = first + "second-";
  std::string error;
  auto firstLink = CIdeLink::Create(error);
  ASSERT_TRUE(firstLink) << error;
  setenv("VITREL_LINK_NAMESPACE", second.c_str(), 1);
  auto secondLink = CIdeLink::Create(error);
  ASSERT_TRUE(secondLink) << error;

  firstLink.reset();  // while the variable names the second namespace
  EXPECT_TRUE(CToolsTestEnvironment::ObjectExists(CLinkObjects::kInMutexName)) << "the second link's objects went";
  EXPECT_TRUE(CToolsTestEnvironment::ObjectExists(CIdeLinkLock::kName));
  setenv("VITREL_LINK_NAMESPACE", first.c_str(), 1);
  EXPECT_TRUE(CToolsTestEnvironment::AllObjectsRemoved()) << "the first link's objects were left";

  secondLink.reset();  // while the variable names the first namespace again
  setenv("VITREL_LINK_NAMESPACE", second.c_str(), 1);
  EXPECT_TRUE(CToolsTestEnvironment::AllObjectsRemoved()) << "the second link's objects were left";
  setenv("VITREL_LINK_NAMESPACE", first.c_str(), 1);
}

// A lock object made in advance by another user, or the user's own opened to others, would let
// a stranger keep every IDE of the namespace from running (or share its lock): it is refused,
// saying whose it is, and no display is started. Another owner needs root to set up.
TEST_F(IdeSessionTest, StartRefusesALinkLockOfAnotherUserOrOpenToOthers) {
  constexpr uid_t kNobody = 65534;
  struct Case {
    mode_t mode;
    bool bOtherUser;
    const char* szShown;
  };
  const Case cases[] = {{0644, false, "mode 0644"}, {0606, false, "mode 0606"}, {0600, true, "(uid 65534)"}};
  const std::string lockName = MakeLinkObjectName(CIdeLinkLock::kName);
  for (const Case& test : cases) {
    if (test.bOtherUser && geteuid() != 0) continue;
    SCOPED_TRACE(test.szShown);
    const int fd = shm_open(lockName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, fchmod(fd, test.mode));
    if (test.bOtherUser) {
      ASSERT_EQ(0, fchown(fd, kNobody, kNobody));
    }
    close(fd);
    std::string error;
    EXPECT_FALSE(CIdeSession::Start(Options(), error));
    EXPECT_NE(std::string::npos, error.find("\"" + lockName + "\" is refused")) << error;
    EXPECT_NE(std::string::npos, error.find(test.szShown)) << error;
    EXPECT_TRUE(m_environment.ReadLog().empty());  // the display was never started
    RemoveLinkObject(CIdeLinkLock::kName);
  }
  if (geteuid() != 0) GTEST_SKIP() << "not root: a lock of another owner was not made";
}

// A display that takes commands but answers only `t`: the next command times out with a clear
// message; a display that ignores `q` is not waited for beyond the quit limit, and is ended
// when the session goes.
TEST_F(IdeSessionTest, TimeLimitsEndWaitsForAnUnresponsiveDisplay) {
  m_environment.SetKnob("FAKE_DISPLAY_ANSWER", "t");
  m_environment.SetKnob("FAKE_DISPLAY_IGNORE_QUIT", "1");
  IdeSessionOptions options = Options();
  options.dwReplyTimeoutMs = 300;
  options.dwQuitTimeoutMs = 300;
  std::string error;
  auto session = CIdeSession::Start(options, error);
  ASSERT_TRUE(session) << error;

  EXPECT_FALSE(session->Send(*CIdePacket::Make('u'), error));
  EXPECT_EQ("no reply to 'u' within 300 ms", error);
  // Posted reports it never answers: the one past the bound waits for the oldest reply, and
  // fails when that does not come.
  const std::vector<MemoryEntry> entries{{0x0023, 0x06}};
  const CIdePacket report = CIdePacket::MakeMemoryPackets(entries).front();
  error.clear();
  for (std::size_t i = 0; i < CIdeSession::kMaxPosted; ++i) ASSERT_TRUE(session->Post(report, error)) << error;
  EXPECT_FALSE(session->Post(report, error));
  EXPECT_EQ("no reply to 'r' within 300 ms", error);
  // The session goes on: the next `t` is still answered.
  EXPECT_TRUE(session->Send(*CIdePacket::Make('t'), error)) << error;

  error.clear();
  EXPECT_FALSE(session->Quit(error));
  EXPECT_EQ("the display did not end within 300 ms of 'q'", error);
  const pid_t pid = session->GetDisplay().GetPid();
  session.reset();
  EXPECT_NE(0, kill(pid, 0));  // ended and reaped
  EXPECT_TRUE(CToolsTestEnvironment::AllObjectsRemoved());
}

}  // namespace
