#include "sim/AvrFirmware.h"

#include <algorithm>
#include <cctype>
#include <cstring>

extern "C" {
#include <sim_elf.h>
}

CAvrFirmware::~CAvrFirmware() = default;
// Moving the image's vector keeps its buffer, so the description's flash pointer stays good.
CAvrFirmware::CAvrFirmware(CAvrFirmware&&) noexcept = default;

std::optional<CAvrFirmware> CAvrFirmware::Load(const std::string& path, std::string& error) {
  auto elf = CAvrElfReader::ReadFile(path, error);
  if (!elf) return std::nullopt;
  CAvrFirmware firmware;
  firmware.m_strPath = path;
  firmware.m_elf = std::move(*elf);
  // Only what was checked reaches simavr: no traces, console or command registers, symbols.
  firmware.m_image = std::make_unique<elf_firmware_t>();
  elf_firmware_t& image = *firmware.m_image;
  std::memset(&image, 0, sizeof image);
  const AvrElfImage& checked = firmware.m_elf;
  std::strncpy(image.mmcu, checked.strMmcuName.c_str(), sizeof image.mmcu - 1);
  image.frequency = checked.nMmcuFrequency;
  image.flash = firmware.m_elf.flash.data();
  image.flashbase = checked.nFlashBase;
  image.flashsize = static_cast<std::uint32_t>(checked.flash.size());
  // simavr puts the code's end at flashbase + flashsize - datasize.
  image.datasize = image.flashsize - checked.nCodeSize;
  return firmware;
}

std::optional<AvrMcuChoice> CAvrFirmware::ChooseMcu(const std::string& strAsked, const std::string& strDefault,
                                                    std::string& error) const {
  if (!strAsked.empty()) return AvrMcuChoice{strAsked, AvrMcuSource::Asked};
  if (auto named = FindNamedMcu()) return named;
  // Some tools leave the architecture unsaid (0); the default is then as good a guess as any.
  if (m_elf.nArchitecture != 0 && m_elf.nArchitecture != CAvrElfReader::kArchitectureAvr5) {
    error = "\"" + m_strPath + "\" names no MCU (no .mmcu section, no device note) and is built for the " +
            CAvrElfReader::NameArchitecture(m_elf.nArchitecture) + " architecture, not the " + strDefault +
            "'s (avr5): give the MCU with --mcu NAME";
    return std::nullopt;
  }
  return AvrMcuChoice{strDefault, AvrMcuSource::Default};
}

std::optional<AvrMcuChoice> CAvrFirmware::FindNamedMcu() const {
  if (!m_elf.strMmcuName.empty()) return AvrMcuChoice{m_elf.strMmcuName, AvrMcuSource::MmcuSection};
  if (m_elf.deviceInfo) return AvrMcuChoice{m_elf.deviceInfo->strName, AvrMcuSource::DeviceNote};
  return std::nullopt;
}

std::optional<std::string> CAvrFirmware::DescribeOtherMcu(const std::string& strAsked) const {
  const auto named = FindNamedMcu();
  if (strAsked.empty() || !named) return std::nullopt;
  const auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  if (lower(strAsked) == lower(named->strName)) return std::nullopt;
  return "runs as the " + strAsked + " as asked, though \"" + m_strPath + "\" was built for the " + named->strName +
         (named->source == AvrMcuSource::MmcuSection ? " (its .mmcu section)" : " (its device note)") +
         ": registers, interrupt vectors and memory differ between MCUs";
}

const AvrSymbol* CAvrFirmware::FindSymbol(const std::string& name) const {
  const auto found = std::find_if(m_elf.symbols.begin(), m_elf.symbols.end(),
                                  [&](const AvrSymbol& symbol) { return symbol.strName == name; });
  return found == m_elf.symbols.end() ? nullptr : &*found;
}
