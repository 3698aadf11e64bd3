#include "sim/AvrFirmware.h"

#include "sim/AvrMcu.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

extern "C" {
#include <sim_elf.h>
}

namespace {

// Closes what libelf and the file descriptor hold, however the reading ends.
class CElfFile {
 public:
  explicit CElfFile(const std::string& path) : m_fd(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (m_fd >= 0 && elf_version(EV_CURRENT) != EV_NONE) m_elf = elf_begin(m_fd, ELF_C_READ, nullptr);
  }
  ~CElfFile() {
    if (m_elf) elf_end(m_elf);
    if (m_fd >= 0) close(m_fd);
  }
  CElfFile(const CElfFile&) = delete;
  CElfFile& operator=(const CElfFile&) = delete;
  int GetFd() const { return m_fd; }
  Elf* Get() const { return m_elf; }

 private:
  int m_fd = -1;
  Elf* m_elf = nullptr;
};

}  // namespace

void CAvrFirmware::ImageDeleter::operator()(elf_firmware_t* image) const {
  // The loader allocates these with malloc and has no function to free them.
  std::free(image->flash);
  std::free(image->eeprom);
  std::free(image->fuse);
  std::free(image->lockbits);
  if (image->symbol) {
    for (std::uint32_t i = 0; i < image->symbolcount; ++i) std::free(image->symbol[i]);
    std::free(image->symbol);
  }
  delete image;
}

CAvrFirmware::~CAvrFirmware() = default;
CAvrFirmware::CAvrFirmware(CAvrFirmware&&) noexcept = default;

bool CAvrFirmware::ReadSymbols(const std::string& path, std::vector<AvrSymbol>& symbols, std::string& error) {
  const CElfFile file(path);
  if (file.GetFd() < 0) {
    error = "cannot open the firmware \"" + path + "\": " + std::strerror(errno);
    return false;
  }
  GElf_Ehdr header;
  if (!file.Get() || elf_kind(file.Get()) != ELF_K_ELF || !gelf_getehdr(file.Get(), &header)) {
    error = "\"" + path + "\" is not an ELF file";
    return false;
  }
  if (header.e_ident[EI_CLASS] != ELFCLASS32 || header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_machine != EM_AVR) {
    error = "\"" + path + "\" is not an AVR ELF file";
    return false;
  }
  Elf_Scn* section = nullptr;
  while ((section = elf_nextscn(file.Get(), section)) != nullptr) {
    GElf_Shdr sectionHeader;
    if (!gelf_getshdr(section, &sectionHeader) || sectionHeader.sh_type != SHT_SYMTAB || sectionHeader.sh_entsize == 0)
      continue;
    Elf_Data* data = elf_getdata(section, nullptr);
    if (!data) continue;
    const std::size_t count = data->d_size / sectionHeader.sh_entsize;
    for (std::size_t i = 0; i < count; ++i) {
      GElf_Sym symbol;
      if (!gelf_getsym(data, static_cast<int>(i), &symbol) || GELF_ST_TYPE(symbol.st_info) != STT_OBJECT) continue;
      if (symbol.st_value < kDataSpaceBase || symbol.st_value >= kDataSpaceBase + 0x10000) continue;
      const char* name = elf_strptr(file.Get(), sectionHeader.sh_link, symbol.st_name);
      if (!name || !*name) continue;
      symbols.push_back({name, static_cast<std::uint16_t>(symbol.st_value - kDataSpaceBase),
                         static_cast<std::uint32_t>(std::min<GElf_Xword>(symbol.st_size, 0x10000))});
    }
  }
  std::sort(symbols.begin(), symbols.end(), [](const AvrSymbol& a, const AvrSymbol& b) {
    return a.wAddress != b.wAddress ? a.wAddress < b.wAddress : a.strName < b.strName;
  });
  return true;
}

std::optional<CAvrFirmware> CAvrFirmware::Load(const std::string& path, std::string& error) {
  CAvrFirmware firmware;
  firmware.m_strPath = path;
  if (!ReadSymbols(path, firmware.m_symbols, error)) return std::nullopt;
  CAvrMcu::InstallLogger();
  firmware.m_image.reset(new elf_firmware_t{});
  if (elf_read_firmware(path.c_str(), firmware.m_image.get()) != 0) {
    error = "cannot read the program in \"" + path + "\"";
    return std::nullopt;
  }
  const elf_firmware_t& image = *firmware.m_image;
  firmware.m_strMcu.assign(image.mmcu, strnlen(image.mmcu, sizeof image.mmcu));
  firmware.m_nFrequency = image.frequency;
  return firmware;
}

const AvrSymbol* CAvrFirmware::FindSymbol(const std::string& name) const {
  const auto found = std::find_if(m_symbols.begin(), m_symbols.end(),
                                  [&](const AvrSymbol& symbol) { return symbol.strName == name; });
  return found == m_symbols.end() ? nullptr : &*found;
}
