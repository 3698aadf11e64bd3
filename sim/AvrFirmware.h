// CAvrFirmware: an AVR ELF file as the simulator loads it: the image simavr runs, the MCU and
// clock the file names for itself, and its data symbols.
//
// Everything in the file is untrusted: CAvrElfReader reads and checks it whole, and simavr is
// handed only the firmware description we fill from what was checked (simavr's own ELF reader
// is never used), so that a wrong file is a message, never a crash in the loader.
// Data addresses are those of the MCU's data space (registers, I/O, SRAM): the linker's
// address less 0x800000.
//
// The MCU: the one asked for (--mcu), else the one the file's .mmcu section names, else the one
// avr-gcc wrote into its device note; a file that names none runs on the atmega328p when it was
// built for that MCU's architecture (avr5), and is refused otherwise.

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/AvrElfReader.h"

struct elf_firmware_t;

enum class AvrMcuSource : std::uint8_t { Asked, MmcuSection, DeviceNote, Default };

struct AvrMcuChoice {
  std::string strName;
  AvrMcuSource source = AvrMcuSource::Default;
};

class CAvrFirmware {
 public:
  // The linker puts the data space here in the ELF's address space.
  static constexpr std::uint32_t kDataSpaceBase = CAvrElfReader::kDataSpaceBase;

  ~CAvrFirmware();
  CAvrFirmware(CAvrFirmware&&) noexcept;
  CAvrFirmware& operator=(CAvrFirmware&&) = delete;

  static std::optional<CAvrFirmware> Load(const std::string& path, std::string& error);

  const std::string& GetPath() const { return m_strPath; }
  // The MCU and clock the file's .mmcu section names; empty / 0 when it names none.
  const std::string& GetMcuName() const { return m_elf.strMmcuName; }
  std::uint32_t GetFrequency() const { return m_elf.nMmcuFrequency; }
  // Data objects in address order.
  const std::vector<AvrSymbol>& GetSymbols() const { return m_elf.symbols; }
  const AvrSymbol* FindSymbol(const std::string& name) const;
  const AvrElfImage& GetElf() const { return m_elf; }
  // The MCU to run on (strAsked: --mcu, may be empty); nothing with error set when the file
  // names no MCU and its architecture is not the default MCU's.
  std::optional<AvrMcuChoice> ChooseMcu(const std::string& strAsked, const std::string& strDefault,
                                        std::string& error) const;
  // The MCU the file names for itself (its .mmcu section, else its device note), if any.
  std::optional<AvrMcuChoice> FindNamedMcu() const;
  // Why running on strAsked may go wrong: the file names another MCU. Nothing when it names
  // the same one (case aside) or none.
  std::optional<std::string> DescribeOtherMcu(const std::string& strAsked) const;
  // The description simavr loads: flash and the code's end only. The EEPROM contents are
  // loaded by CAvrMcu, which checks them against the MCU's EEPROM. Its flash points into this
  // object's image.
  elf_firmware_t& GetImage() { return *m_image; }

 private:
  CAvrFirmware() = default;

  std::string m_strPath;
  AvrElfImage m_elf;
  std::unique_ptr<elf_firmware_t> m_image;
};
