// The ADC's counts as the datasheet gives them: floor(V x 1024 / Vref), at most 1023, for the
// reference the firmware selected, on every channel the MCU has (ADC8-15 of an ATmega2560 too).

#include <gtest/gtest.h>

#include "sim/AvrAdc.h"
#include "tests/sim/SimTestSupport.h"

namespace {

void RunMilliseconds(CAvrMcu& mcu, std::uint64_t milliseconds) {
  const std::uint64_t end = mcu.GetCycle() + mcu.MillisecondsToCycles(milliseconds);
  while (mcu.GetCycle() < end && mcu.GetState() == AvrState::Running) mcu.RunUntil(end);
}

std::vector<int> Results(const CAvrMcu& mcu, std::size_t count) {
  const std::vector<int> bytes = ReadBytes(mcu, SymbolAddress(mcu, "results"), 2 * count);
  std::vector<int> results;
  for (std::size_t i = 0; i < count; ++i) results.push_back(bytes[2 * i] | bytes[2 * i + 1] << 8);
  return results;
}

TEST(AvrAdcTest, ConversionIsTheDatasheetsFormula) {
  const struct {
    std::uint32_t millivolts, reference;
    int count;
  } cases[] = {
      {250, 2560, 100},   // one step higher than 1023 / Vref gives
      {1000, 2560, 400},  {2500, 5000, 512}, {4999, 5000, 1023}, {5000, 5000, 1023},
      {70000, 5000, 1023}, {0, 1100, 0},     {1, 1100, 0},       {2, 1100, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.count, CAvrAdc::Convert(c.millivolts, c.reference)) << c.millivolts << " mV on " << c.reference;
}

// The ATmega328P's table: ADC0 and ADC1 on AVCC, ADC2 on 1.1 V, ADC3 on AREF (5 V here), the
// bandgap on AVCC, ADC0 left-adjusted.
TEST(AvrAdcTest, Atmega328pReadsEachReferenceAndClampsAboveIt) {
  auto mcu = LoadMcu(ADC_M328P_ELF);
  ASSERT_TRUE(mcu);
  ASSERT_TRUE(mcu->SetAnalogInput(0, 2500));
  ASSERT_TRUE(mcu->SetAnalogInput(1, 70000));   // past 16 bits: no wrap, past Vref: 1023
  ASSERT_TRUE(mcu->SetAnalogInput(2, 550));
  ASSERT_TRUE(mcu->SetAnalogInput(3, 1000));
  EXPECT_FALSE(mcu->SetAnalogInput(12, 100));
  EXPECT_FALSE(mcu->HasAnalogInput(8));
  EXPECT_EQ(std::optional<unsigned>{7}, mcu->GetLastAnalogInput());
  RunMilliseconds(*mcu, 5);
  ASSERT_EQ(std::vector<int>{1}, ReadBytes(*mcu, SymbolAddress(*mcu, "done"), 1));
  EXPECT_EQ((std::vector<int>{512, 1023, 512, 204, 225, 512 << 6}), Results(*mcu, 6));
}

// The ATmega2560's ADC8-15 (simavr models ADC0-7 only) and its 2.56 V reference: an LM35 at
// 250 mV reads 100 counts, 25.0 degrees at 4 counts a degree.
TEST(AvrAdcTest, Atmega2560ReadsItsUpperChannels) {
  auto mcu = LoadMcu(ADC_M2560_ELF, {.strMcu = "atmega2560"});
  ASSERT_TRUE(mcu);
  ASSERT_EQ("atmega2560", mcu->GetMcuName());
  ASSERT_TRUE(mcu->SetAnalogInput(12, 250));
  ASSERT_TRUE(mcu->SetAnalogInput(8, 1000));
  ASSERT_TRUE(mcu->SetAnalogInput(15, 5000));
  ASSERT_TRUE(mcu->SetAnalogInput(0, 1099));
  EXPECT_EQ(std::optional<unsigned>{15}, mcu->GetLastAnalogInput());
  RunMilliseconds(*mcu, 5);
  ASSERT_EQ(std::vector<int>{1}, ReadBytes(*mcu, SymbolAddress(*mcu, "done"), 1));
  EXPECT_EQ((std::vector<int>{100, 400, 1023, 1023}), Results(*mcu, 4));
}

// Careful firmware reads its ADC asleep in ADC Noise Reduction mode: entering the mode starts
// the conversion (simavr 1.6 never did, and the firmware slept for ever), and each sleep lasts
// its conversion, 25 ADC clocks of 128 cycles for the first and 13 for the others, not until
// some later timer of simavr's (the sample period here).
TEST(AvrAdcTest, SleepInAdcNoiseReductionModeStartsTheConversion) {
  const struct {
    const char* elf;
    const char* mcu;
    int count;
  } cases[] = {
      // 250 mV on the internal 1.1 V, else 2.56 V; the sleep mode in SMCR, else in MCUCR
      {ADC_SLEEP_ATMEGA328P_ELF, "atmega328p", 232},
      {ADC_SLEEP_ATMEGA8_ELF, "atmega8", 100},
      {ADC_SLEEP_ATMEGA16_ELF, "atmega16", 100},
      {ADC_SLEEP_ATMEGA128_ELF, "atmega128", 100},
  };
  constexpr std::uint64_t kConversionsCycles = (25 + 3 * 13) * 128;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mcu);
    auto mcu = LoadMcu(c.elf);
    ASSERT_TRUE(mcu);
    ASSERT_EQ(c.mcu, mcu->GetMcuName());
    mcu->SetSamplePeriod(mcu->MillisecondsToCycles(10));
    ASSERT_TRUE(mcu->SetAnalogInput(0, 250));
    mcu->RunUntil(mcu->MillisecondsToCycles(10));   // the firmware halts once it has read
    ASSERT_EQ(AvrState::Halted, mcu->GetState());
    ASSERT_EQ(std::vector<int>{1}, ReadBytes(*mcu, SymbolAddress(*mcu, "done"), 1));
    EXPECT_GE(mcu->GetCycle(), kConversionsCycles);
    EXPECT_LT(mcu->GetCycle(), kConversionsCycles + 400);   // the start, waking and the ISRs
    EXPECT_EQ((std::vector<int>{c.count, c.count, c.count, c.count}), Results(*mcu, 4));
  }
}

}  // namespace
