// CAvrFirmware: an AVR ELF file as the simulator loads it: the image simavr runs, the MCU and
// clock the file names for itself (simavr's .mmcu section), and its data symbols.
//
// Everything in the file is untrusted: Load checks that it is a 32-bit little-endian ELF for
// the AVR before simavr reads it, so a wrong file is a message, never a crash in the loader.
// Data addresses are those of the MCU's data space (registers, I/O, SRAM): the linker's
// address less 0x800000.

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct elf_firmware_t;

struct AvrSymbol {
  std::string strName;
  std::uint16_t wAddress = 0;   // in the data space
  std::uint32_t nSize = 0;
};

class CAvrFirmware {
 public:
  // The linker puts the data space here in the ELF's address space.
  static constexpr std::uint32_t kDataSpaceBase = 0x800000;

  ~CAvrFirmware();
  CAvrFirmware(CAvrFirmware&&) noexcept;
  CAvrFirmware& operator=(CAvrFirmware&&) = delete;

  static std::optional<CAvrFirmware> Load(const std::string& path, std::string& error);

  const std::string& GetPath() const { return m_strPath; }
  // The MCU and clock the file names itself; empty / 0 when it names none.
  const std::string& GetMcuName() const { return m_strMcu; }
  std::uint32_t GetFrequency() const { return m_nFrequency; }
  // Data objects in address order.
  const std::vector<AvrSymbol>& GetSymbols() const { return m_symbols; }
  const AvrSymbol* FindSymbol(const std::string& name) const;
  elf_firmware_t& GetImage() { return *m_image; }

 private:
  CAvrFirmware() = default;
  static bool ReadSymbols(const std::string& path, std::vector<AvrSymbol>& symbols, std::string& error);

  struct ImageDeleter {
    void operator()(elf_firmware_t* image) const;
  };
  std::string m_strPath;
  std::string m_strMcu;
  std::uint32_t m_nFrequency = 0;
  std::vector<AvrSymbol> m_symbols;
  std::unique_ptr<elf_firmware_t, ImageDeleter> m_image;
};
