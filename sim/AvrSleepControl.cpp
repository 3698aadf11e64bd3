#include "sim/AvrSleepControl.h"

#include <algorithm>
#include <array>

extern "C" {
#include <sim_avr.h>
}

namespace {

constexpr std::uint16_t kSmcr = 0x53;    // SMCR: SE on bit 0, SM0..SM2 on bits 1..3
constexpr std::uint16_t kMcucr = 0x55;   // MCUCR of the older megas and the ATtinys

struct McuSleepBits {
  std::string_view name;
  std::int8_t nSm0, nSm1, nSm2;
};

// The MCUs that keep their sleep mode in MCUCR; every other mega has SMCR.
constexpr std::array kMcucrMcus = {
    McuSleepBits{"atmega8", 4, 5, 6},    McuSleepBits{"atmega8l", 4, 5, 6},
    McuSleepBits{"atmega16", 4, 5, 7},   McuSleepBits{"atmega32", 4, 5, 6},
    McuSleepBits{"atmega128", 3, 4, 2},  McuSleepBits{"atmega128L", 3, 4, 2},
    McuSleepBits{"attiny13", 3, 4, -1},  McuSleepBits{"attiny13a", 3, 4, -1},
    McuSleepBits{"attiny24", 3, 4, -1},  McuSleepBits{"attiny44", 3, 4, -1},
    McuSleepBits{"attiny84", 3, 4, -1},  McuSleepBits{"attiny25", 3, 4, -1},
    McuSleepBits{"attiny45", 3, 4, -1},  McuSleepBits{"attiny85", 3, 4, -1},
};

}  // namespace

std::optional<CAvrSleepControl> CAvrSleepControl::ForMcu(std::string_view name) {
  const auto found = std::find_if(kMcucrMcus.begin(), kMcucrMcus.end(),
                                  [name](const McuSleepBits& mcu) { return mcu.name == name; });
  if (found != kMcucrMcus.end()) return CAvrSleepControl(kMcucr, found->nSm0, found->nSm1, found->nSm2);
  if (name.starts_with("atmega") || name.starts_with("at90usb")) return CAvrSleepControl(kSmcr, 1, 2, 3);
  return std::nullopt;
}

AvrSleepMode CAvrSleepControl::GetMode(const avr_t* avr) const {
  const std::uint8_t value = avr->data[m_wRegister];
  unsigned mode = 0;
  for (unsigned i = 0; i < 3; ++i)
    if (m_nSmBits[i] != kNoBit && (value >> m_nSmBits[i]) & 1u) mode |= 1u << i;
  if (mode == 0) return AvrSleepMode::Idle;
  return mode == 1 ? AvrSleepMode::AdcNoiseReduction : AvrSleepMode::Other;
}
