// CAvrReporter: which bytes of the MCU's data space the display watches, and what it was last
// told about them.
//
// The display's `u` reply sets the watch: its addresses (repeats counted once) and its "Real
// Time Sample" option. Report sends the watched bytes, all of them or only those that changed
// since the last report, in `r` packets of at most 255 entries. A watched address past the
// MCU's RAM reads as 0: there is no memory there to show.

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ide/IdePacket.h"
#include "ide/IdeReply.h"
#include "ide/IdeSession.h"
#include "sim/AvrMcu.h"

class CAvrReporter {
 public:
  void SetWatch(const CIdeReply& addresses);
  bool IsRealTimeSample() const { return m_bRealTimeSample; }
  const std::vector<std::uint16_t>& GetAddresses() const { return m_addresses; }

  // The entries a report carries now; an empty list when nothing is to be said.
  std::vector<MemoryEntry> Collect(const CAvrMcu& mcu, bool bAll);
  // Posts what Collect gives, when it gives anything (the display's replies are read later, see
  // CIdeSession::Post); false with error set when the link failed.
  bool Report(CIdeSession& session, const CAvrMcu& mcu, bool bAll, std::string& error);
  // Asks `u`, takes its answer as the watch and reports every watched byte.
  bool Resync(CIdeSession& session, const CAvrMcu& mcu, std::string& error);

 private:
  bool m_bRealTimeSample = false;
  std::vector<std::uint16_t> m_addresses;
  // What the display was last told, one per address; nothing before the first report.
  std::vector<std::optional<std::uint8_t>> m_reported;
};
