// CAvrAdc: the MCU's ADC with the inputs a script sets, converting as the datasheet says:
// the count is floor(Vin x 1024 / Vref), at most 1023, against the reference the firmware
// selected when the conversion started (AREF, AVCC, VCC, or an internal 1.1 V / 2.56 V).
//
// simavr 1.6 scales by 1023 / Vref (a count one step low: 250 mV on 2.56 V reads 99, not 100),
// keeps the input in 16 bits (65536 mV reads 0) and models ADC0-7 only (ADC8-15 of an
// ATmega2560 read garbage). We keep the inputs ourselves, in full, for every channel the MCU's
// multiplexer has; take the input channel and the reference from simavr's conversion-start IRQ;
// and, when the firmware reads ADCL/ADCH of a finished conversion, put our count there before
// simavr's own read handler would compute its own (ADLAR as the firmware has it then).
// Conversions simavr models otherwise (differential channels, the temperature sensor) keep its
// values.
//
// Made by Attach for an MCU with an ADC; lives as long as the MCU (simavr's callbacks hold its
// address). Not thread-safe, like the MCU.

#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

struct avr_t;
struct avr_irq_t;
struct avr_adc_t;

class CAvrAdc {
 public:
  static constexpr unsigned kChannels = 16;
  static constexpr std::uint16_t kMaxCount = 1023;

  // Nothing when the MCU has no ADC.
  static std::unique_ptr<CAvrAdc> Attach(avr_t* avr);
  CAvrAdc(const CAvrAdc&) = delete;
  CAvrAdc& operator=(const CAvrAdc&) = delete;

  // Whether ADCn is an input of the MCU's multiplexer.
  bool HasChannel(unsigned nChannel) const;
  // The highest ADCn the MCU has.
  unsigned GetLastChannel() const;
  // False when the MCU has no such channel.
  bool SetInput(unsigned nChannel, std::uint32_t nMillivolts);
  // The datasheet's single-ended conversion result.
  static std::uint16_t Convert(std::uint32_t nMillivolts, std::uint32_t nReferenceMillivolts);
  // The CPU has just halted in ADC Noise Reduction mode: as the chip does, start a conversion
  // when the ADC is on and not converting. True when one was started.
  bool StartOnSleep();

 private:
  CAvrAdc(avr_t* avr, avr_adc_t* adc) : m_avr(avr), m_adc(adc) {}
  void Hook();
  // The count for a conversion through multiplexer setting nMux against the selected reference;
  // nothing where simavr's own value stands.
  std::optional<std::uint16_t> Count(unsigned nMux) const;
  unsigned GetMux() const;
  std::uint32_t GetReferenceMillivolts() const;
  void PutResult();

  static void OnConversionStart(avr_irq_t* irq, std::uint32_t value, void* param);
  static std::uint8_t OnReadLow(avr_t* avr, std::uint16_t wAddress, void* param);
  static std::uint8_t OnReadHigh(avr_t* avr, std::uint16_t wAddress, void* param);

  avr_t* m_avr;
  avr_adc_t* m_adc;
  std::array<std::uint32_t, kChannels> m_millivolts{};
  // The count of the conversion started last; nothing: simavr's value stands.
  std::optional<std::uint16_t> m_result;
  bool m_bStarted = false;
  // simavr's ADCL and ADCH read handlers, called after ours.
  struct ChainedRead {
    std::uint8_t (*call)(avr_t*, std::uint16_t, void*) = nullptr;
    void* param = nullptr;
  };
  ChainedRead m_readLow;
  ChainedRead m_readHigh;
  static std::uint8_t Chain(const ChainedRead& chained, avr_t* avr, std::uint16_t wAddress);
};
