// The simulated MCU with real firmware: time and sample periods, the ADC, input pins and their
// pull-ups, UART lines, a halt and a crash, and files or MCUs it must refuse.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "tests/sim/SimTestSupport.h"

namespace {

constexpr std::uint16_t kPinD = 0x29;   // PIND in the data space
constexpr int kSegments[] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

void RunMilliseconds(CAvrMcu& mcu, std::uint64_t milliseconds) {
  const std::uint64_t end = mcu.GetCycle() + mcu.MillisecondsToCycles(milliseconds);
  while (mcu.GetCycle() < end && mcu.GetState() == AvrState::Running) mcu.RunUntil(end);
}

TEST(AvrMcuTest, SamplePeriodsEndRunsOnTheirBoundaries) {
  auto mcu = LoadMcu(SCALE_ELF);
  ASSERT_TRUE(mcu);
  EXPECT_EQ("atmega328p", mcu->GetMcuName());
  EXPECT_EQ(16000000u, mcu->GetFrequency());
  const std::uint64_t period = mcu->MillisecondsToCycles(10);
  mcu->SetSamplePeriod(period);
  const std::uint64_t end = mcu->MillisecondsToCycles(35);
  int periods = 0;
  while (mcu->GetCycle() < end) {
    if (mcu->RunUntil(end)) {
      ++periods;
      // An instruction takes a few cycles: the run ends on the first one past the boundary.
      EXPECT_LT(mcu->GetCycle() - periods * period, 8u) << "period " << periods;
    }
  }
  EXPECT_EQ(3, periods);
  EXPECT_GE(mcu->GetCycle(), end);
  EXPECT_LT(mcu->GetCycle(), end + 8);
}

// The scale firmware turns the ADC's millivolts into the digits of its display buffer, and
// reads its buttons through the pull-ups it switches on.
TEST(AvrMcuTest, AnalogInputPinsAndUartReachTheFirmware) {
  auto mcu = LoadMcu(SCALE_ELF);
  ASSERT_TRUE(mcu);
  const std::uint16_t display = SymbolAddress(*mcu, "display");
  // 200 counts of 4.883 mV: 1000 g.
  ASSERT_TRUE(mcu->SetAnalogInput(0, 978));
  RunMilliseconds(*mcu, 30);
  EXPECT_EQ((std::vector<int>{0, 0, kSegments[1], kSegments[0], kSegments[0], kSegments[0], 0x08, 0, 0}),
            ReadBytes(*mcu, display, 9));
  ASSERT_EQ(1u, mcu->GetUartLines().size());
  EXPECT_EQ("scale ready", mcu->GetUartLines()[0].strText);

  // Released, the buttons read high through the firmware's pull-ups; driven low, low.
  EXPECT_EQ(0x0C, *mcu->ReadData(kPinD) & 0x0C);
  ASSERT_TRUE(mcu->SetPin('D', 3, false));
  EXPECT_EQ(0x04, *mcu->ReadData(kPinD) & 0x0C);
  RunMilliseconds(*mcu, 20);
  ASSERT_TRUE(mcu->SetPin('D', 3, std::nullopt));
  EXPECT_EQ(0x0C, *mcu->ReadData(kPinD) & 0x0C);
  RunMilliseconds(*mcu, 20);
  ASSERT_EQ(2u, mcu->GetUartLines().size());
  EXPECT_EQ("unit kg", mcu->GetUartLines()[1].strText);
  EXPECT_GT(mcu->GetUartLines()[1].nCycle, mcu->GetUartLines()[0].nCycle);
  // 1.000 kg: the point after digit 3.
  EXPECT_EQ((std::vector<int>{0, 0, kSegments[1], kSegments[0], kSegments[0], kSegments[0], 0x10, 0, 0x04}),
            ReadBytes(*mcu, display, 9));

  EXPECT_FALSE(mcu->SetPin('Q', 0, true));
  EXPECT_FALSE(mcu->SetPin('D', 8, true));
  EXPECT_FALSE(mcu->SetAnalogInput(16, 100));
  EXPECT_FALSE(mcu->ReadData(static_cast<std::uint16_t>(mcu->GetRamEnd() + 1)));
}

TEST(AvrMcuTest, HaltAndCrashStopTheMcuAndSayWhy) {
  auto halting = LoadMcu(HALT_ELF);
  ASSERT_TRUE(halting);
  RunMilliseconds(*halting, 100);
  EXPECT_EQ(AvrState::Halted, halting->GetState());
  EXPECT_LT(halting->GetCycle(), halting->MillisecondsToCycles(100));
  ASSERT_EQ(1u, halting->GetUartLines().size());
  EXPECT_EQ("halting", halting->GetUartLines()[0].strText);
  // A halted MCU stays where it stopped.
  const std::uint64_t stopped = halting->GetCycle();
  halting->RunUntil(stopped + 1000);
  EXPECT_EQ(stopped, halting->GetCycle());

  auto crashing = LoadMcu(CRASH_ELF);
  ASSERT_TRUE(crashing);
  RunMilliseconds(*crashing, 100);
  EXPECT_EQ(AvrState::Crashed, crashing->GetState());
  EXPECT_NE(std::string::npos, crashing->DescribeCrash().find("address fault")) << crashing->DescribeCrash();
}

TEST(AvrMcuTest, FilesAndMcusThatCannotRunAreRefused) {
  const std::string text = testing::TempDir() + "not-firmware.txt";
  std::ofstream(text) << "not an ELF file\n";
  const struct {
    std::string path;
    const char* message;
  } cases[] = {
      {"/nonexistent/firmware.elf", "cannot open the firmware"},
      {text, "is not an ELF file"},
      {"/proc/self/exe", "is not an AVR ELF file"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(CAvrFirmware::Load(c.path, error)) << c.path;
    EXPECT_NE(std::string::npos, error.find(c.message)) << error;
  }
  std::remove(text.c_str());

  std::string error;
  auto firmware = CAvrFirmware::Load(SCALE_ELF, error);
  ASSERT_TRUE(firmware) << error;
  EXPECT_FALSE(CAvrMcu::Create(std::move(*firmware), {.strMcu = "atmega9999"}, error));
  EXPECT_EQ("simavr does not know the MCU \"atmega9999\"", error);
  // The scale's program and data (over 1 KB) do not fit the 1 KB flash of an ATtiny13.
  auto again = CAvrFirmware::Load(SCALE_ELF, error);
  ASSERT_TRUE(again);
  EXPECT_FALSE(CAvrMcu::Create(std::move(*again), {.strMcu = "attiny13"}, error));
  EXPECT_NE(std::string::npos, error.find("does not fit the flash")) << error;
}

TEST(AvrMcuTest, SymbolsAreTheFirmwaresDataObjectsInTheDataSpace) {
  std::string error;
  const auto firmware = CAvrFirmware::Load(SCALE_ELF, error);
  ASSERT_TRUE(firmware) << error;
  const AvrSymbol* display = firmware->FindSymbol("display");
  ASSERT_TRUE(display);
  EXPECT_EQ(9u, display->nSize);
  EXPECT_GE(display->wAddress, 0x100);   // SRAM starts past the registers and I/O
  EXPECT_FALSE(firmware->FindSymbol("main"));   // code, not data
  EXPECT_TRUE(std::is_sorted(firmware->GetSymbols().begin(), firmware->GetSymbols().end(),
                             [](const AvrSymbol& a, const AvrSymbol& b) { return a.wAddress < b.wAddress; }));
}

}  // namespace
