// fake_display: a test fixture that stands in for the display program in end-to-end tests of
// vitrel-ide. It opens the IDE's link exactly as the display does (CLinkObjects, then the access
// and receive threads) and answers each command with a reply of the right kind. It has no
// window: a small model of the panel (FakePanel.h) takes the memory reports, loads and saves
// the wiring, and is written into VITREL_WATCH_DIR at each tick as the display writes its
// glass. Its main thread plays the process thread.
//
// Answers: `t` gives window handle 0x0002A05C; `u` gives "Real Time Sample" on and the panel's
// addresses in its order; `p` loads the wiring from the panel file, `s` saves it, `r` lights
// the pictures; those and `q` give empty replies; other letters none. After `q` it stops its
// threads (access first) and exits with status 0.
//
// Behaviour knobs, from the environment:
//   FAKE_DISPLAY_LOG=PATH        appends "args A B ...", "pid N", "screen PLATFORM runtime
//                                FOLDER", "tick N" and one "command HEX" line per packet
//   FAKE_DISPLAY_NO_WINDOW_MS=N  drops every command of its first N ms, as a display whose
//                                window does not exist yet
//   FAKE_DISPLAY_ANSWER=LETTERS  answers only these letters (default: all it knows)
//   FAKE_DISPLAY_IGNORE_QUIT=1   answers `q` but keeps running
//   FAKE_DISPLAY_EXIT_AT_ONCE=1  exits with status 5 before opening the link
//   FAKE_DISPLAY_TICK_MS=N       a refresh tick outside the display's range (a display that
//                                never writes its glass in time)
// Otherwise the refresh tick follows VITREL_REFRESH_MS as the display's does (logged as
// "tick N").
// Exit status 3: no link (the inbound mutex or another object is missing).

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "link/MapPacket.h"
#include "link/RefreshPeriod.h"
#include "tests/support/DisplayStandIn.h"
#include "tests/support/HexBytes.h"
#include "tests/ide/FakePanel.h"
#include "tests/ide/FakeWatchWriter.h"
#include "xml/TextConverter.h"

namespace {

constexpr std::uint32_t kWindowHandle = 0x0002A05C;

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

void Log(const std::string& line) {
  const std::string path = Environment("FAKE_DISPLAY_LOG");
  if (path.empty()) return;
  if (std::FILE* file = std::fopen(path.c_str(), "a")) {
    std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
  }
}

// The UTF-16LE path of a `p` or `s` payload, up to its zero unit.
std::string ReadPath(std::span<const std::byte> payload) {
  std::u16string units;
  for (std::size_t i = 0; i + 1 < payload.size(); i += 2) {
    const char16_t unit = static_cast<char16_t>(std::to_integer<unsigned>(payload[i]) |
                                                std::to_integer<unsigned>(payload[i + 1]) << 8);
    if (unit == 0) break;
    units += unit;
  }
  return CTextConverter::Utf16ToUtf8(units);
}

MapPacketPtr Execute(fake_panel::CFakePanel& panel, const MapPacket& packet) {
  const std::uint8_t nCommand = packet.GetCommand();
  switch (nCommand) {
    case 'p': panel.Load(ReadPath(packet.GetPayload())); return AllocEmptyReply(nCommand);
    case 's': panel.Save(ReadPath(packet.GetPayload())); return AllocEmptyReply(nCommand);
    case 'r': panel.ApplyMemory(packet.GetPayload()); return AllocEmptyReply(nCommand);
    case 'q': return AllocEmptyReply(nCommand);
    case 't': return AllocWindowHandleReply(kWindowHandle);
    case 'u': return AllocAddressListReply(true, panel.CollectAddresses());
    default: return nullptr;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string args = "args";
  for (int i = 1; i < argc; ++i) args += std::string(" ") + argv[i];
  Log(args);
  Log("pid " + std::to_string(getpid()));
  Log("screen " + Environment("QT_QPA_PLATFORM") + " runtime " + Environment("XDG_RUNTIME_DIR"));

  const auto start = std::chrono::steady_clock::now();
  const auto noWindow = std::chrono::milliseconds(std::atoi(Environment("FAKE_DISPLAY_NO_WINDOW_MS").c_str()));
  const std::string answered = Environment("FAKE_DISPLAY_ANSWER");
  const bool bIgnoreQuit = Environment("FAKE_DISPLAY_IGNORE_QUIT") == "1";
  if (Environment("FAKE_DISPLAY_EXIT_AT_ONCE") == "1") return 5;
  const int tickKnob = std::atoi(Environment("FAKE_DISPLAY_TICK_MS").c_str());
  const int tickMs = tickKnob > 0 ? tickKnob : CRefreshPeriod::FromEnvironment();
  Log("tick " + std::to_string(tickMs));
  fake_panel::CFakePanel panel;
  fake_panel::CFakeWatchWriter watch(panel, Environment("VITREL_WATCH_DIR"), std::chrono::milliseconds(tickMs));
  const bool bLinked = display_stand_in::Serve([&](const MapPacket& packet) -> display_stand_in::Answer {
    if (std::chrono::steady_clock::now() - start < noWindow) return {};
    Log("command " + hex_bytes::ToHex(packet.GetBytes()));
    const std::uint8_t nCommand = packet.GetCommand();
    display_stand_in::Answer answer;
    if (answered.empty() || answered.find(static_cast<char>(nCommand)) != std::string::npos)
      answer.pReply = Execute(panel, packet);
    answer.bQuit = nCommand == 'q' && !bIgnoreQuit;
    return answer;
  });
  return bLinked ? 0 : 3;
}
