// CAvrSleepControl: where an MCU keeps its sleep mode (the SM bits), from its datasheet.
//
// simavr 1.6 sleeps on every SLEEP instruction whatever the mode selects. What a mode starts as
// the CPU halts (ADC Noise Reduction mode starts a conversion) is ours to do, and needs the
// mode: SMCR on the newer megas, MCUCR with bits of its own order on the ATmega8, 16, 32 and 128
// and the ATtinys with an ADC. A value type, made for an MCU simavr names.

#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

struct avr_t;

enum class AvrSleepMode : std::uint8_t { Idle = 0, AdcNoiseReduction = 1, Other };

class CAvrSleepControl {
 public:
  // Nothing for an MCU whose sleep control is not known here.
  static std::optional<CAvrSleepControl> ForMcu(std::string_view name);
  // The mode the firmware has selected now.
  AvrSleepMode GetMode(const avr_t* avr) const;

 private:
  static constexpr std::int8_t kNoBit = -1;
  CAvrSleepControl(std::uint16_t wRegister, std::int8_t nSm0, std::int8_t nSm1, std::int8_t nSm2)
      : m_wRegister(wRegister), m_nSmBits{nSm0, nSm1, nSm2} {}

  std::uint16_t m_wRegister;   // in the data space
  std::int8_t m_nSmBits[3];    // SM0, SM1, SM2; kNoBit where the MCU has no such bit
};
