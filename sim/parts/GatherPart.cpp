#include "sim/parts/GatherPart.h"

#include "ide/AddressText.h"
#include "ide/IdeCommandParser.h"
#include "sim/AvrCommandParser.h"
#include "sim/AvrMcu.h"
#include "sim/parts/PartDescription.h"

namespace {

// "ADDR.BIT": the address as the user wrote it and the bit; nothing when there is no ".BIT".
std::optional<std::pair<std::string, unsigned>> SplitBit(std::string_view text) {
  const auto dot = text.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const auto bit = CIdeCommandParser::ParseNumber(text.substr(dot + 1), 7);
  if (!bit || dot == 0) return std::nullopt;
  return std::make_pair(std::string(text.substr(0, dot)), static_cast<unsigned>(*bit));
}

}  // namespace

std::unique_ptr<CAvrPart> CGatherPart::Create(CPartDescription& description, const CAvrMcu& mcu) {
  const auto bits = description.TakeText("bits", true);
  if (description.Failed()) return nullptr;
  std::vector<Source> sources;
  std::string_view rest = *bits;
  for (;;) {
    const auto comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    const auto split = SplitBit(item);
    if (!split) {
      description.Fail("bits", "\"" + std::string(item) + "\" is not ADDR.BIT (an address, symbol or part, a dot, a bit 0..7)");
      return nullptr;
    }
    // A plain address is checked once the gather has its own place (Attach); a name now.
    std::string error;
    auto address = CIdeCommandParser::ParseNumber(split->first, 0xFFFF);
    if (!address) address = CAvrCommandParser::ResolveAddress(split->first, mcu, error);
    if (!address) {
      description.Fail("bits", error);
      return nullptr;
    }
    // Both ways of reading the address stop at 0xFFFF.
    sources.push_back(Source{static_cast<std::uint16_t>(*address), split->second, std::string(item)});
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (sources.size() > kMaxSources) {
    description.Fail("bits", "at most 8 sources, one for each bit of the byte; " + std::to_string(sources.size()) + " given");
    return nullptr;
  }
  return std::unique_ptr<CAvrPart>(new CGatherPart(std::move(sources)));
}

bool CGatherPart::Attach(CAvrMcu& mcu, std::string& error) {
  // Placed now: a source in its own byte would read itself, and one where nothing is mapped
  // yet would read 0 for ever.
  for (const Source& source : m_sources) {
    if (source.wAddress == GetBase()) {
      error = "bits=: \"" + source.strText + "\" is this gather's own byte (" + CAddressText::Format(GetBase()) + ")";
      return false;
    }
    if (!mcu.ReadData(source.wAddress)) {
      error = "bits=: \"" + source.strText + "\" lies in neither RAM nor a part's bytes (a gather goes after the parts it reads)";
      return false;
    }
  }
  m_mcu = &mcu;
  return true;
}

std::uint8_t CGatherPart::ReadByte(std::size_t) const {
  std::uint8_t value = 0;
  for (std::size_t i = 0; i < m_sources.size(); ++i) {
    const std::uint8_t source = m_mcu->ReadData(m_sources[i].wAddress).value_or(0);
    if ((source >> m_sources[i].nBit) & 1u) value |= static_cast<std::uint8_t>(1u << i);
  }
  return value;
}
