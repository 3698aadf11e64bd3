#pragma once
// Helpers for the end-to-end suites that drive the real Vitrel program as its IDE: a private link
// namespace per test, the session options, and a raw driver for the packets a well-behaved IDE
// never sends (CIdeSession only builds well-formed ones).

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "link/LinkObjects.h"
#include "tests/platform/LinkTestSupport.h"
#include "ide/DisplayProcess.h"
#include "ide/IdeLink.h"
#include "ide/IdePacket.h"
#include "ide/IdeReply.h"
#include "ide/IdeSession.h"

class DisplayTest : public testing::Test {
 protected:
  static constexpr DWORD kShortTickMs = 20;

  DisplayTest() {
    for (const std::string_view name : CLinkObjects::kNames) m_namespace.Name(std::string(name));
    // The display inherits it: no window on anyone's screen, and no display server needed.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }

  static IdeSessionOptions Options() {
    IdeSessionOptions options;
    options.strDisplayPath = VITREL_PATH;
    // Generous: the display may run under a sanitizer on a loaded machine.
    options.dwStartTimeoutMs = 30000;
    options.dwReplyTimeoutMs = 10000;
    options.dwQuitTimeoutMs = 20000;
    // What the glass shows is tested here, not the length of the tick.
    options.dwTickMs = kShortTickMs;
    return options;
  }

  std::string TempPath(const std::string& name) const { return testing::TempDir() + m_namespace.GetPrefix() + name; }

  CTestNamespace m_namespace;
};

// The IDE's side for packets no real IDE sends: the link made with the given inbound area size,
// the display started beside it, and each step of the handshake under the test's control.
class CRawIde {
 public:
  static constexpr DWORD kTakeWaitMs = 10000;

  static std::optional<CRawIde> Start(std::size_t nInAreaSize, std::string& error) {
    auto link = CIdeLink::Create(error, nInAreaSize);
    if (!link) return std::nullopt;
    auto display = CDisplayProcess::Start(VITREL_PATH, {"Owner", "VEVO"}, error);
    if (!display) return std::nullopt;
    return CRawIde(std::move(*link), std::move(*display));
  }

  // Writes image at the start of the inbound area (up to the area's size) and waits until the
  // display has taken it; false when it did not within kTakeWaitMs.
  bool SendImage(const std::vector<std::byte>& image) {
    if (m_link.LockInbound(2000) != WAIT_OBJECT_0) return false;
    const bool bWritten = m_link.WriteInboundArea(image);
    m_link.UnlockInbound();
    if (!bWritten) return false;
    m_link.SignalInboundCopy();
    return m_link.WaitInboundEmpty(kTakeWaitMs) == WAIT_OBJECT_0;
  }

  // The next reply within dwMilliseconds, or nothing.
  std::optional<std::vector<std::byte>> NextReply(DWORD dwMilliseconds) {
    if (m_link.WaitReply(dwMilliseconds) != WAIT_OBJECT_0) return std::nullopt;
    auto reply = m_link.ReadReply();
    m_link.SignalOutboundEmpty();
    return reply;
  }

  // Sends `t` until the display answers one (it drops commands until its window exists), then
  // reads every late answer to the earlier ones.
  bool AwaitWindow(DWORD dwMilliseconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(dwMilliseconds);
    while (std::chrono::steady_clock::now() < deadline) {
      if (!SendImage(Image('t', {}))) return false;
      if (NextReply(300)) {
        while (NextReply(300)) {
        }
        return true;
      }
    }
    return false;
  }

  static std::vector<std::byte> Image(char cCommand, const std::vector<std::uint8_t>& payload,
                                      std::optional<std::uint16_t> nClaimedLength = std::nullopt) {
    std::vector<std::byte> image(12 + payload.size());
    image[4] = static_cast<std::byte>(cCommand);
    const std::uint16_t nLength = nClaimedLength.value_or(static_cast<std::uint16_t>(payload.size()));
    image[6] = static_cast<std::byte>(nLength & 0xFF);
    image[7] = static_cast<std::byte>(nLength >> 8);
    if (!payload.empty()) std::memcpy(image.data() + 12, payload.data(), payload.size());
    return image;
  }

  CDisplayProcess& GetDisplay() { return m_display; }

 private:
  CRawIde(CIdeLink link, CDisplayProcess display) : m_link(std::move(link)), m_display(std::move(display)) {}

  CIdeLink m_link;
  CDisplayProcess m_display;
};
