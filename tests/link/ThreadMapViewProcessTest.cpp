#include "link/ThreadMapViewProcess.h"

#include "link/MainWindowSlot.h"
#include "platform/KernelObjects.h"
#include "tests/support/HexBytes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Stands in for the main window: records every call as one line, answers from its members.
class CFakeMainWindow : public CMainWindowInterface {
 public:
  bool IsWindowAlive() const override { return m_bAlive; }
  std::uint32_t GetWindowHandle() const override { return 0x0002A05C; }
  void PostQuit() override { m_calls += "quit;"; }
  void ApplyMemoryValues(const RamValueMap& values) override {
    m_calls += "memory";
    for (const auto& [wAddress, nValue] : values) m_calls += " " + std::to_string(wAddress) + "=" + std::to_string(nValue);
    m_calls += ";";
  }
  bool IsRealTimeSample() const override { return m_bRealTimeSample; }
  int LoadPanelFile(std::u16string_view path) override {
    m_calls += "load " + Narrow(path) + ";";
    return 0;  // the reply must not depend on it
  }
  void SavePanelFile(std::u16string_view path) override { m_calls += "save " + Narrow(path) + ";"; }
  void CollectAddresses(std::vector<std::uint16_t>& addresses) const override {
    addresses.insert(addresses.end(), m_addresses.begin(), m_addresses.end());
  }

  // Path units shown as ASCII, anything else as {hex}.
  static std::string Narrow(std::u16string_view text) {
    std::string narrow;
    for (const char16_t unit : text) {
      if (unit >= 0x20 && unit < 0x7F) {
        narrow += static_cast<char>(unit);
      } else {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "{%x}", static_cast<unsigned>(unit));
        narrow += buffer;
      }
    }
    return narrow;
  }

  bool m_bAlive = true;
  bool m_bRealTimeSample = false;
  std::vector<std::uint16_t> m_addresses{0x0040, 0x0012, 0x0100};
  std::string m_calls;
};

std::byte HexDigitsToByte(char hi, char lo) {
  const auto value = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  return static_cast<std::byte>(value(hi) * 16 + value(lo));
}

// A packet with the given letter, PayloadLength and payload bytes (hex, blanks ignored); the
// length may lie beyond the bytes given only in the sense that the buffer is the payload's.
MapPacketPtr MakePacket(char cCommand, const std::string& payloadHex) {
  std::vector<std::byte> payload;
  for (std::size_t i = 0; i < payloadHex.size();) {
    if (payloadHex[i] == ' ') {
      ++i;
      continue;
    }
    payload.push_back(HexDigitsToByte(payloadHex[i], payloadHex[i + 1]));
    i += 2;
  }
  MapPacketPtr pPacket = AllocPacket(payload.size());
  pPacket->SetCommand(static_cast<std::uint8_t>(cCommand));
  if (!payload.empty()) std::memcpy(pPacket->GetPayload().data(), payload.data(), payload.size());
  return pPacket;
}

struct CProcessFixture {
  CMainWindowSlot slot;
  CBufferList accessQueue;
  CThreadMapViewProcess process{slot, accessQueue};
  CFakeMainWindow mainWnd;

  // The replies queued so far, each as hex of its whole image, joined by '|'.
  std::string TakeReplies() {
    std::string replies;
    while (MapPacketPtr pReply = accessQueue.Pop()) {
      if (!replies.empty()) replies += "|";
      replies += hex_bytes::ToHex(pReply->GetBytes());
    }
    return replies;
  }
};

// The image of an empty reply: the letter at byte 4, PayloadLength 0, every other byte zero.
std::string EmptyReply(char cCommand) {
  return "00000000" + hex_bytes::ToHex(std::as_bytes(std::span(&cCommand, 1))) + "000000" + "00000000";
}

struct CommandCase {
  const char* szName;
  char cCommand;
  const char* szPayloadHex;
  const char* szCalls;   // what the window was asked, in order
  std::string strReply;  // hex of the reply image, empty when none is due
};

// Each command, its reply and its effect on the window; malformed payloads as decided: paths
// without a zero unit taken whole, r entries only as far as the payload holds them.
TEST(ThreadMapViewProcessTest, EachCommandHasItsEffectAndItsReply) {
  const CommandCase cases[] = {
      {"load", 'p', "2f00 6100 0000", "load /a;", EmptyReply('p')},
      {"load stops at the first zero unit", 'p', "6100 0000 6200 0000", "load a;", EmptyReply('p')},
      {"load without a zero unit takes every whole unit", 'p', "6100 6200 63", "load ab;", EmptyReply('p')},
      {"load with an empty payload", 'p', "", "load ;", EmptyReply('p')},
      {"load keeps units beyond ASCII", 'p', "3d26 0000", "load {263d};", EmptyReply('p')},
      {"save", 's', "7800 2e00 7800 6d00 6c00 0000", "save x.xml;", EmptyReply('s')},
      {"save without a zero unit", 's', "7800", "save x;", EmptyReply('s')},
      {"quit posts the quit request, then replies", 'q', "", "quit;", EmptyReply('q')},
      {"memory with no entries", 'r', "00", "memory;", EmptyReply('r')},
      {"memory, first entry of an address wins", 'r', "03 4000 01 4000 80 0100 ff", "memory 1=255 64=1;",
       EmptyReply('r')},
      {"memory announcing more entries than it holds", 'r', "03 0100 05 0200 06 03", "memory 1=5 2=6;",
       EmptyReply('r')},
      {"memory holding more entries than it announces", 'r', "01 0100 05 0200 06", "memory 1=5;",
       EmptyReply('r')},
      {"memory with an empty payload", 'r', "", "memory;", EmptyReply('r')},
      {"window handle", 't', "", "", "00000000" "74" "00" "0400" "00000000" "5ca00200"},
      {"addresses, box cleared", 'u', "", "", "00000000" "75" "00" "0800" "00000000" "0003" "4000" "1200" "0001"},
      {"unknown letter", 'x', "01 02", "", ""},
      {"letter just below p", 'o', "", "", ""},
      {"letter just above u", 'v', "", "", ""},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.szName);
    CProcessFixture f;
    f.slot.Publish(&f.mainWnd);
    const MapPacketPtr pPacket = MakePacket(c.cCommand, c.szPayloadHex);
    f.process.ExecutePacket(*pPacket);
    EXPECT_EQ(c.szCalls, f.mainWnd.m_calls);
    EXPECT_EQ(c.strReply, f.TakeReplies());
  }
}

TEST(ThreadMapViewProcessTest, AddressReplyCarriesTheCheckBoxAndTheLowByteOfTheCount) {
  CProcessFixture f;
  f.slot.Publish(&f.mainWnd);
  f.mainWnd.m_bRealTimeSample = true;
  f.mainWnd.m_addresses.assign(300, 0x0007);
  f.process.ExecutePacket(*MakePacket('u', ""));
  const MapPacketPtr pReply = f.accessQueue.Pop();
  ASSERT_TRUE(pReply);
  ASSERT_EQ(2u + 600u, pReply->GetPayloadLength());
  const auto payload = pReply->GetPayload();
  EXPECT_EQ(std::byte{1}, payload[0]);
  EXPECT_EQ(std::byte{300 & 0xFF}, payload[1]);
  EXPECT_EQ(std::byte{0x07}, payload[2 + 2 * 299]);  // all 300 addresses follow
}

TEST(ThreadMapViewProcessTest, PathIsKeptUntilTheNextPathCommand) {
  CProcessFixture f;
  f.slot.Publish(&f.mainWnd);
  f.process.ExecutePacket(*MakePacket('p', "6100 0000"));
  f.process.ExecutePacket(*MakePacket('t', ""));
  EXPECT_EQ(u"a", f.process.GetPacketPath());
  f.process.ExecutePacket(*MakePacket('s', "6200"));
  EXPECT_EQ(u"b", f.process.GetPacketPath());
}

// Before the window exists, after it is withdrawn, and while it is being destroyed, commands
// are dropped without a reply and the window is not touched.
TEST(ThreadMapViewProcessTest, CommandsWithoutALiveWindowAreDropped) {
  CProcessFixture f;
  f.process.ExecutePacket(*MakePacket('t', ""));
  EXPECT_EQ("", f.TakeReplies());

  f.slot.Publish(&f.mainWnd);
  f.mainWnd.m_bAlive = false;
  f.process.ExecutePacket(*MakePacket('q', ""));
  EXPECT_EQ("", f.mainWnd.m_calls);
  EXPECT_EQ("", f.TakeReplies());

  f.mainWnd.m_bAlive = true;
  ASSERT_TRUE(f.slot.Withdraw(0));
  f.process.ExecutePacket(*MakePacket('r', "01 0100 01"));
  EXPECT_EQ("", f.mainWnd.m_calls);
  EXPECT_EQ("", f.TakeReplies());
}

// A command finishing after the access thread has stopped and its queue was closed: its reply is
// refused and freed by the process thread (the leak checker sees it otherwise).
TEST(ThreadMapViewProcessTest, ReplyAfterTheAccessQueueClosedIsFreed) {
  CProcessFixture f;
  f.slot.Publish(&f.mainWnd);
  f.accessQueue.Close();
  f.process.ExecutePacket(*MakePacket('r', "01 0100 01"));
  EXPECT_EQ("memory 1=1;", f.mainWnd.m_calls);  // the command still took effect
  EXPECT_EQ("", f.TakeReplies());
}

// The thread: packets pushed by another thread are executed in order, each answered in order,
// and a stop request ends Run while packets are still coming.
TEST(ThreadMapViewProcessTest, RunExecutesQueuedPacketsInOrderUntilStopped) {
  CProcessFixture f;
  f.slot.Publish(&f.mainWnd);
  ASSERT_TRUE(f.process.Start(THREAD_PRIORITY_NORMAL, 0));
  for (int i = 0; i < 50; ++i) {
    MapPacketPtr pPacket = MakePacket(i % 2 ? 't' : 'r', i % 2 ? "" : "00");
    ASSERT_TRUE(f.process.m_queue.Push(pPacket));
  }
  std::string letters;
  while (letters.size() < 50) {
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(f.accessQueue.GetNotEmptyEvent(), 10000)) << letters;
    while (MapPacketPtr pReply = f.accessQueue.Pop()) letters += static_cast<char>(pReply->GetCommand());
  }
  std::string expected;
  for (int i = 0; i < 50; ++i) expected += i % 2 ? 't' : 'r';
  EXPECT_EQ(expected, letters);

  SetEvent(f.process.m_hStopEvent);
  EXPECT_EQ(WAIT_OBJECT_0, f.process.WaitForThread(5000));
}

// A window whose load blocks until released stands for a command in flight during shut-down.
class CBlockingMainWindow : public CFakeMainWindow {
 public:
  int LoadPanelFile(std::u16string_view) override {
    m_bEntered.store(true, std::memory_order_release);
    while (!m_bRelease.load(std::memory_order_acquire)) std::this_thread::yield();
    m_bDone.store(true, std::memory_order_release);
    return 1;
  }
  std::atomic<bool> m_bEntered{false};
  std::atomic<bool> m_bRelease{false};
  std::atomic<bool> m_bDone{false};
};

// The process thread is inside the window (a load) while the window's thread withdraws it:
// Withdraw gives up after its time limit while the load runs, and succeeds once it has
// returned; the load is never cut short and nothing after the withdrawal reaches the window.
TEST(ThreadMapViewProcessTest, WithdrawWaitsForTheCommandInFlight) {
  CMainWindowSlot slot;
  CBufferList accessQueue;
  CThreadMapViewProcess process(slot, accessQueue);
  CBlockingMainWindow mainWnd;
  slot.Publish(&mainWnd);
  std::thread command([&] { process.ExecutePacket(*MakePacket('p', "6100 0000")); });
  while (!mainWnd.m_bEntered.load(std::memory_order_acquire)) std::this_thread::yield();

  EXPECT_FALSE(slot.Withdraw(50));
  EXPECT_FALSE(mainWnd.m_bDone.load(std::memory_order_acquire));
  mainWnd.m_bRelease.store(true, std::memory_order_release);
  EXPECT_TRUE(slot.Withdraw(10000));
  EXPECT_TRUE(mainWnd.m_bDone.load(std::memory_order_acquire));
  command.join();

  process.ExecutePacket(*MakePacket('t', ""));
  MapPacketPtr pReply = accessQueue.Pop();
  ASSERT_TRUE(pReply);
  EXPECT_EQ('p', pReply->GetCommand());  // the load's reply, and no reply to the later t
  EXPECT_FALSE(accessQueue.Pop());
}

}  // namespace
