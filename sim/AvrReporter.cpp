#include "sim/AvrReporter.h"

#include <algorithm>

void CAvrReporter::SetWatch(const CIdeReply& addresses) {
  m_bRealTimeSample = addresses.IsRealTimeSample();
  std::vector<std::uint16_t> watched = addresses.GetAddresses();
  std::sort(watched.begin(), watched.end());
  watched.erase(std::unique(watched.begin(), watched.end()), watched.end());
  // Bytes the display already knows stay known across a re-wire.
  std::vector<std::optional<std::uint8_t>> reported(watched.size());
  for (std::size_t i = 0; i < watched.size(); ++i) {
    const auto old = std::lower_bound(m_addresses.begin(), m_addresses.end(), watched[i]);
    if (old != m_addresses.end() && *old == watched[i]) reported[i] = m_reported[old - m_addresses.begin()];
  }
  m_addresses = std::move(watched);
  m_reported = std::move(reported);
}

std::vector<MemoryEntry> CAvrReporter::Collect(const CAvrMcu& mcu, bool bAll) {
  std::vector<MemoryEntry> entries;
  for (std::size_t i = 0; i < m_addresses.size(); ++i) {
    const std::uint8_t value = mcu.ReadData(m_addresses[i]).value_or(0);
    if (!bAll && m_reported[i] == value) continue;
    entries.push_back({m_addresses[i], value});
    m_reported[i] = value;
  }
  return entries;
}

bool CAvrReporter::Report(CIdeSession& session, const CAvrMcu& mcu, bool bAll, std::string& error) {
  const std::vector<MemoryEntry> entries = Collect(mcu, bAll);
  // Nothing changed (or nothing is watched): the display has nothing to hear.
  if (entries.empty()) return true;
  // Posted, not sent: an `r` reply says nothing, and waiting for each would make a firmware that
  // simulates far faster than real time wait on the display's threads at every report.
  for (const CIdePacket& packet : CIdePacket::MakeMemoryPackets(entries)) {
    if (!session.Post(packet, error)) {
      // Not known to have arrived: said again next time.
      std::fill(m_reported.begin(), m_reported.end(), std::nullopt);
      return false;
    }
  }
  return true;
}

bool CAvrReporter::Resync(CIdeSession& session, const CAvrMcu& mcu, std::string& error) {
  const auto reply = session.Send(*CIdePacket::Make('u'), error);
  if (!reply) return false;
  SetWatch(*reply);
  return Report(session, mcu, true, error);
}
