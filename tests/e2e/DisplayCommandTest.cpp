// The real Vitrel program driven as its IDE drives it: each command's reply, the commands it
// drops, and packets no well-behaved IDE sends. The display runs on the offscreen platform.

#include "tests/e2e/DisplayTestSupport.h"

#include <fstream>


namespace {

std::vector<std::uint8_t> Utf16Units(const std::string& ascii, bool bZeroUnit) {
  std::vector<std::uint8_t> payload;
  for (const char c : ascii) payload.insert(payload.end(), {static_cast<std::uint8_t>(c), 0});
  if (bZeroUnit) payload.insert(payload.end(), {0, 0});
  return payload;
}

bool FileExists(const std::string& path) { return std::ifstream(path).good(); }

// The default panel watches address 0 only; the handle is the window's and stays the same.
TEST_F(DisplayTest, HandleAndAddressListOfTheDefaultPanel) {
  std::string error;
  auto session = CIdeSession::Start(Options(), error);
  ASSERT_TRUE(session) << error;
  EXPECT_NE(0u, session->GetWindowHandle());

  const auto handle = session->Send(*CIdePacket::Make('t'), error);
  ASSERT_TRUE(handle) << error;
  EXPECT_EQ(session->GetWindowHandle(), handle->GetWindowHandle());

  const auto addresses = session->Send(*CIdePacket::Make('u'), error);
  ASSERT_TRUE(addresses) << error;
  EXPECT_FALSE(addresses->IsRealTimeSample());
  EXPECT_EQ(std::vector<std::uint16_t>{0x0000}, addresses->GetAddresses());
  EXPECT_EQ(4u, addresses->GetPayloadLength());

  ASSERT_TRUE(session->Quit(error)) << error;
}

// Every memory report is answered, whatever it names: full packets, none, the same address
// twice, addresses the panel does not watch.
TEST_F(DisplayTest, MemoryReportsAreAnsweredInOrder) {
  std::string error;
  auto session = CIdeSession::Start(Options(), error);
  ASSERT_TRUE(session) << error;
  std::vector<MemoryEntry> entries;
  for (int i = 0; i < 600; ++i) entries.push_back({static_cast<std::uint16_t>(i * 97), static_cast<std::uint8_t>(i)});
  entries.push_back({0x0000, 0x01});
  entries.push_back({0x0000, 0x00});
  std::vector<CIdePacket> packets = CIdePacket::MakeMemoryPackets(entries);
  packets.push_back(*CIdePacket::MakeMemory({}));
  for (const CIdePacket& packet : packets) {
    const auto reply = session->Send(packet, error);
    ASSERT_TRUE(reply) << error;
    EXPECT_EQ('r', reply->GetCommand());
    EXPECT_EQ(0u, reply->GetPayloadLength());
  }
  EXPECT_EQ(0u, session->GetDiscardedReplyCount());
  ASSERT_TRUE(session->Quit(error)) << error;
  EXPECT_EQ("exit status 0", session->GetDisplay().DescribeStatus());
}

// The reply to a load or a save comes whether or not the file could be used.
TEST_F(DisplayTest, LoadAndSaveAreAnsweredEvenWhenTheyFail) {
  std::string error;
  auto session = CIdeSession::Start(Options(), error);
  ASSERT_TRUE(session) << error;
  const struct {
    char cCommand;
    std::string strPath;
  } commands[] = {
      {'p', TempPath("missing.xml")},
      {'s', TempPath("no-such-folder/panel.xml")},
      {'p', ""},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command.strPath);
    const auto reply = session->Send(*CIdePacket::MakePath(command.cCommand, command.strPath), error);
    ASSERT_TRUE(reply) << error;
    EXPECT_EQ(command.cCommand, reply->GetCommand());
  }
  ASSERT_TRUE(session->Quit(error)) << error;
}

TEST_F(DisplayTest, QuitEndsTheProgram) {
  std::string error;
  auto session = CIdeSession::Start(Options(), error);
  ASSERT_TRUE(session) << error;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(session->Quit(error)) << error;
  EXPECT_EQ("exit status 0", session->GetDisplay().DescribeStatus());
  // Shut-down waits for no thread's time limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4500));
}

struct HostileCase {
  const char* szName;
  std::vector<std::byte> image;
  std::optional<char> reply;  // the letter of the reply due, none when the packet is dropped
};

// Packets a misbehaving IDE may write: each is answered or dropped as documented, and the
// display goes on answering afterwards. The inbound area is 64 bytes here, so a length field can
// point beyond it.
TEST_F(DisplayTest, HostilePacketsAreAnsweredOrDroppedNeverFatal) {
  std::string error;
  auto ide = CRawIde::Start(64, error);
  ASSERT_TRUE(ide) << error;
  ASSERT_TRUE(ide->AwaitWindow(30000));
  // A path short enough for the 26 units the area holds.
  const std::string strUnterminated = "/tmp/v" + std::to_string(getpid());
  const HostileCase cases[] = {
      {"unknown letter", CRawIde::Image('x', {1, 2, 3}), std::nullopt},
      {"letter zero", CRawIde::Image('\0', {}), std::nullopt},
      {"upper-case letter", CRawIde::Image('T', {}), std::nullopt},
      {"memory with an empty payload", CRawIde::Image('r', {}), 'r'},
      {"memory announcing 255 entries, holding one", CRawIde::Image('r', {255, 0x00, 0x00, 0x01}), 'r'},
      {"memory with a torn last entry", CRawIde::Image('r', {2, 0x00, 0x00, 0x01, 0x05}), 'r'},
      {"load with an odd payload and no zero unit", CRawIde::Image('p', {'a', 0, 'b'}), 'p'},
      {"load with an empty payload", CRawIde::Image('p', {}), 'p'},
      {"handle with a payload", CRawIde::Image('t', {9, 9, 9, 9, 9}), 't'},
      {"length beyond the area", CRawIde::Image('r', {1, 0, 0, 1}, 0xFFFF), std::nullopt},
      {"length one byte beyond the area", CRawIde::Image('u', {}, 64 - 12 + 1), std::nullopt},
      {"length filling the area exactly", CRawIde::Image('u', std::vector<std::uint8_t>(64 - 12, 0xEE)), 'u'},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.szName);
    ASSERT_TRUE(ide->SendImage(c.image));
    const auto reply = ide->NextReply(c.reply ? 10000 : 1000);
    ASSERT_EQ(c.reply.has_value(), reply.has_value());
    if (reply) {
      ASSERT_GE(reply->size(), 12u);
      EXPECT_EQ(*c.reply, static_cast<char>((*reply)[4]));
    }
  }
  // A save whose path has no zero unit: the whole payload is the path.
  ASSERT_TRUE(ide->SendImage(CRawIde::Image('s', Utf16Units(strUnterminated, false))));
  ASSERT_TRUE(ide->NextReply(10000));
  EXPECT_TRUE(FileExists(strUnterminated));
  std::remove(strUnterminated.c_str());

  ASSERT_TRUE(ide->SendImage(CRawIde::Image('t', {})));
  ASSERT_TRUE(ide->NextReply(10000));  // still serving
  ASSERT_TRUE(ide->SendImage(CRawIde::Image('q', {})));
  ASSERT_TRUE(ide->GetDisplay().WaitForExit(20000));
  EXPECT_EQ("exit status 0", ide->GetDisplay().DescribeStatus());
}

}  // namespace
