// The simulated MCU with real firmware: time and sample periods, the ADC, input pins and their
// pull-ups, UART lines, a halt and a crash, and files or MCUs it must refuse.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "tests/sim/ElfPatch.h"
#include "tests/sim/SimTestSupport.h"

extern "C" {
#include <avr_extint.h>
#include <sim_avr.h>
#include <sim_cycle_timers.h>
#include <sim_time.h>
#include <sim_elf.h>
#include <sim_io.h>
}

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

// The watchdog in Interrupt mode wakes a firmware asleep in power-down every 16 ms (2048 cycles
// of its 128 kHz oscillator) for as long as it runs: simavr cleared WDIE at the first interrupt,
// as the chip does only in Interrupt and System Reset mode, where the next time-out resets the
// MCU (at 32 ms, not at whatever timer of simavr's came after it while the MCU slept).
TEST(AvrMcuTest, TheWatchdogWakesAgainAndAgainUnlessItIsToReset) {
  constexpr std::uint16_t kWdtcsr = 0x60;
  constexpr std::uint8_t kWdie = 0x40;
  const auto wakes = [](const CAvrMcu& mcu) {
    const std::vector<int> bytes = ReadBytes(mcu, SymbolAddress(mcu, "wakes"), 2);
    return bytes[0] | bytes[1] << 8;
  };
  auto waking = LoadMcu(WDT_SLEEPER_ELF);
  ASSERT_TRUE(waking);
  RunMilliseconds(*waking, 500);
  EXPECT_EQ(31, wakes(*waking));
  EXPECT_EQ(1, *waking->ReadData(SymbolAddress(*waking, "boots")));
  EXPECT_EQ(kWdie, *waking->ReadData(kWdtcsr) & kWdie);

  auto resetting = LoadMcu(WDT_RESET_ELF);
  ASSERT_TRUE(resetting);
  RunMilliseconds(*resetting, 40);
  EXPECT_EQ(2, *resetting->ReadData(SymbolAddress(*resetting, "boots")));
  EXPECT_EQ(1, wakes(*resetting));

  // Asleep with interrupts off, a firmware whose watchdog resets has not halted: it starts
  // again every 16 ms.
  auto waiting = LoadMcu(WDT_HALT_ELF);
  ASSERT_TRUE(waiting);
  RunMilliseconds(*waiting, 40);
  EXPECT_EQ(AvrState::Running, waiting->GetState());
  EXPECT_EQ(3, *waiting->ReadData(SymbolAddress(*waiting, "boots")));
}

// A firmware asleep between its timer's wake-ups (every millisecond) still runs for just the
// time asked: simavr sleeps from one cycle timer to the next, and used to carry a run on to the
// next wake-up or sample period.
TEST(AvrMcuTest, ARunOfASleepingFirmwareEndsWhereItWasAskedTo) {
  auto mcu = LoadMcu(SLEEPER_ELF, {.strMcu = "atmega8", .nFrequency = 8000000});
  ASSERT_TRUE(mcu);
  mcu->SetSamplePeriod(mcu->MillisecondsToCycles(10));
  for (const std::uint64_t microseconds : {250u, 1500u, 3000u, 12300u}) {
    const std::uint64_t end = mcu->GetCycle() + microseconds * 8;
    while (mcu->GetCycle() < end) mcu->RunUntil(end);
    EXPECT_LT(mcu->GetCycle(), end + 8) << microseconds << " us";
  }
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
  EXPECT_EQ(std::vector<std::string>{"scale ready"}, UartTexts(*mcu));

  // Released, the buttons read high through the firmware's pull-ups; driven low, low.
  EXPECT_EQ(0x0C, *mcu->ReadData(kPinD) & 0x0C);
  ASSERT_TRUE(mcu->SetPin('D', 3, false));
  EXPECT_EQ(0x04, *mcu->ReadData(kPinD) & 0x0C);
  RunMilliseconds(*mcu, 20);
  ASSERT_TRUE(mcu->SetPin('D', 3, std::nullopt));
  EXPECT_EQ(0x0C, *mcu->ReadData(kPinD) & 0x0C);
  RunMilliseconds(*mcu, 20);
  EXPECT_EQ((std::vector<std::string>{"scale ready", "unit kg"}), UartTexts(*mcu));
  EXPECT_GT(mcu->GetUart()->GetLine(1)->nCycle, mcu->GetUart()->GetLine(0)->nCycle);
  // 1.000 kg: the point after digit 3.
  EXPECT_EQ((std::vector<int>{0, 0, kSegments[1], kSegments[0], kSegments[0], kSegments[0], 0x10, 0, 0x04}),
            ReadBytes(*mcu, display, 9));

  EXPECT_FALSE(mcu->SetPin('Q', 0, true));
  EXPECT_FALSE(mcu->SetPin('D', 8, true));
  EXPECT_FALSE(mcu->SetAnalogInput(16, 100));
  EXPECT_FALSE(mcu->ReadData(static_cast<std::uint16_t>(mcu->GetRamEnd() + 1)));
}

// simavr would poll INT0 and INT1 on every cycle their pins are low, enabled or not; the MCU
// lets it poll only while the firmware has the interrupt enabled (EIMSK).
TEST(AvrMcuTest, LevelInterruptsArePolledOnlyWhileEnabled) {
  auto mcu = LoadMcu(TWIN_ELF);
  ASSERT_TRUE(mcu);
  constexpr std::uint16_t kEimsk = 0x3D;   // in the data space
  EXPECT_EQ(0, avr_extint_is_strict_lvl_trig(mcu->GetAvr(), 0));
  EXPECT_EQ(0, avr_extint_is_strict_lvl_trig(mcu->GetAvr(), 1));
  // What the firmware's write of EIMSK raises.
  avr_irq_t* eimsk = avr_iomem_getirq(mcu->GetAvr(), kEimsk, nullptr, AVR_IOMEM_IRQ_ALL);
  avr_raise_irq(eimsk, 0x02);
  EXPECT_EQ(0, avr_extint_is_strict_lvl_trig(mcu->GetAvr(), 0));
  EXPECT_EQ(1, avr_extint_is_strict_lvl_trig(mcu->GetAvr(), 1));
  avr_raise_irq(eimsk, 0x01);
  EXPECT_EQ(1, avr_extint_is_strict_lvl_trig(mcu->GetAvr(), 0));
  EXPECT_EQ(0, avr_extint_is_strict_lvl_trig(mcu->GetAvr(), 1));
}

TEST(AvrMcuTest, HaltAndCrashStopTheMcuAndSayWhy) {
  auto halting = LoadMcu(HALT_ELF);
  ASSERT_TRUE(halting);
  RunMilliseconds(*halting, 100);
  EXPECT_EQ(AvrState::Halted, halting->GetState());
  EXPECT_LT(halting->GetCycle(), halting->MillisecondsToCycles(100));
  EXPECT_EQ(std::vector<std::string>{"halting"}, UartTexts(*halting));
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

// The same firmware in simavr alone, as a board program runs it: made by name, loaded from the
// ELF, its sleep callback a no-op, nothing attached, avr_run in a loop.
class CPlainSimavr {
 public:
  // Read through our loader only so that its allocations are freed; simavr gets its image.
  CPlainSimavr(const char* path, const char* mcu, std::uint32_t nFrequency) : m_firmware(Load(path)) {
    if (!m_firmware) return;
    m_avr = avr_make_mcu_by_name(mcu);
    if (!m_avr) return;
    avr_init(m_avr);
    m_firmware->GetImage().frequency = m_nFrequency = nFrequency;
    avr_load_firmware(m_avr, &m_firmware->GetImage());
    m_avr->sleep = [](avr_t*, avr_cycle_count_t) {};
  }
  CPlainSimavr(const CPlainSimavr&) = delete;
  CPlainSimavr& operator=(const CPlainSimavr&) = delete;
  ~CPlainSimavr() {
    if (!m_avr) return;
    avr_terminate(m_avr);
    std::free(m_avr);
  }
  bool IsMade() const { return m_avr != nullptr; }
  void RunMilliseconds(std::uint64_t milliseconds) {
    const avr_cycle_count_t end = m_avr->cycle + milliseconds * m_nFrequency / 1000;
    while (m_avr->cycle < end) {
      const int state = avr_run(m_avr);
      if (state == cpu_Done || state == cpu_Crashed) return;
    }
  }
  std::uint8_t Read(std::uint16_t wAddress) const { return m_avr->data[wAddress]; }

 private:
  static std::optional<CAvrFirmware> Load(const char* path) {
    std::string error;
    return CAvrFirmware::Load(path, error);
  }
  std::optional<CAvrFirmware> m_firmware;
  std::uint32_t m_nFrequency = 0;
  avr_t* m_avr = nullptr;
};

// A part that keeps its own time, as a sensor part does: a cycle timer every millisecond, armed
// again after a reset, as the MCU asks.
class CTickingPart : public CAvrPart {
 public:
  CTickingPart() : CAvrPart("ticking", {}, 0) {}
  bool Attach(CAvrMcu& mcu, std::string&) override {
    m_avr = mcu.GetAvr();
    Arm();
    return true;
  }
  void OnMcuReset() override {
    ++m_nResets;
    Arm();
  }
  int m_nTicks = 0;
  int m_nResets = 0;

 private:
  void Arm() { avr_cycle_timer_register_usec(m_avr, 1000, &CTickingPart::OnTick, this); }
  static avr_cycle_count_t OnTick(avr_t* avr, avr_cycle_count_t when, void* param) {
    ++static_cast<CTickingPart*>(param)->m_nTicks;
    return when + avr_usec_to_cycles(avr, 1000);
  }
  avr_t* m_avr = nullptr;
};

// Unused INT0/INT1 pins are inputs without pull-ups: nothing drives them, so neither simavr
// alone nor the MCU may see a level on them. A 0 made up for them is a low-level interrupt
// (the reset's setting) that simavr flags and polls every cycle.
TEST(AvrMcuTest, FloatingInterruptPinsRaiseNoFlagsThePlainRunDoesNot) {
  const struct {
    const char* name;
    const char* path;
    const char* mcu;
    std::uint32_t nFrequency;
    std::uint16_t wFlags;   // GIFR or EIFR in the data space
    const char* progress;   // a counter the firmware advances
  } cases[] = {
      {"sleeping ATmega8", SLEEPER_ELF, "atmega8", 8000000, 0x5A, "seconds"},
      {"busy ATmega328P", BUSY_ELF, "atmega328p", 16000000, 0x3C, "count"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CPlainSimavr plain(c.path, c.mcu, c.nFrequency);
    ASSERT_TRUE(plain.IsMade());
    plain.RunMilliseconds(1100);
    auto mcu = LoadMcu(c.path, {.strMcu = c.mcu, .nFrequency = c.nFrequency});
    ASSERT_TRUE(mcu);
    mcu->SetSamplePeriod(mcu->MillisecondsToCycles(10));
    RunMilliseconds(*mcu, 1100);
    EXPECT_EQ(plain.Read(c.wFlags), *mcu->ReadData(c.wFlags));
    const std::uint16_t progress = SymbolAddress(*mcu, c.progress);
    EXPECT_GT(*mcu->ReadData(progress), 0);
    EXPECT_EQ(plain.Read(progress), *mcu->ReadData(progress));
  }
}

// A button held down on D2 reads low through every write the firmware makes to PORTD (it
// blinks an LED there with PORTD ^= _BV(PD7)), and the pull-up takes over again on release.
TEST(AvrMcuTest, AHeldPinReadsItsLevelWhateverTheFirmwareWritesToItsPort) {
  auto mcu = LoadMcu(BUTTON_ELF);
  ASSERT_TRUE(mcu);
  const std::uint16_t up = SymbolAddress(*mcu, "up");
  const std::uint16_t down = SymbolAddress(*mcu, "down");
  const auto read16 = [&](std::uint16_t address) { return *mcu->ReadData(address) | *mcu->ReadData(address + 1) << 8; };
  RunMilliseconds(*mcu, 20);
  EXPECT_EQ(0, read16(down));
  const int upBefore = read16(up);
  EXPECT_GT(upBefore, 5);

  ASSERT_TRUE(mcu->SetPin('D', 2, false));
  EXPECT_EQ(0, *mcu->ReadData(kPinD) & 0x04);
  RunMilliseconds(*mcu, 60);
  EXPECT_EQ(upBefore, read16(up)) << "the pin read high while held low";
  EXPECT_GT(read16(down), 20);
  EXPECT_EQ(false, mcu->GetDrivenLevel({'D', 2}));

  ASSERT_TRUE(mcu->SetPin('D', 2, std::nullopt));
  EXPECT_EQ(0x04, *mcu->ReadData(kPinD) & 0x04);
  EXPECT_FALSE(mcu->GetDrivenLevel({'D', 2}));
  RunMilliseconds(*mcu, 30);
  EXPECT_EQ(1, *mcu->ReadData(SymbolAddress(*mcu, "presses")));
  EXPECT_GT(read16(up), upBefore);
}

// The firmware bites its own watchdog about every 45 ms. Sample periods go on ending every
// 10 ms, a part's timer goes on ticking, the UART still speaks, and the pins read as before:
// the firmware's pull-up on D4 again after each reset, and a level held from outside.
TEST(AvrMcuTest, AWatchdogResetKeepsTheClockworkAndThePins) {
  auto mcu = LoadMcu(WATCHDOG_ELF);
  ASSERT_TRUE(mcu);
  std::string error;
  auto ticking = std::make_unique<CTickingPart>();
  CTickingPart& part = *ticking;
  ASSERT_TRUE(mcu->AddPart(std::move(ticking), error)) << error;
  const std::uint64_t period = mcu->MillisecondsToCycles(10);
  mcu->SetSamplePeriod(period);
  const std::uint16_t down = SymbolAddress(*mcu, "down");
  const auto countPeriods = [&](std::uint64_t milliseconds) {
    const std::uint64_t end = mcu->GetCycle() + mcu->MillisecondsToCycles(milliseconds);
    int periods = 0;
    while (mcu->GetCycle() < end && mcu->GetState() == AvrState::Running) periods += mcu->RunUntil(end);
    return periods;
  };
  EXPECT_EQ(20, countPeriods(200));
  EXPECT_GE(part.m_nResets, 3);
  EXPECT_GT(part.m_nTicks, 190);
  const std::vector<std::string> lines = UartTexts(*mcu);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ("power on", lines.front());
  EXPECT_EQ("watchdog", lines.back());
  EXPECT_EQ(0, *mcu->ReadData(down)) << "the pulled-up pin read low after a reset";

  // Held high, and the reset clears the PIN registers: the level must be put back.
  ASSERT_TRUE(mcu->SetPin('D', 4, true));
  const int resets = part.m_nResets;
  EXPECT_EQ(10, countPeriods(100));
  EXPECT_GT(part.m_nResets, resets);
  EXPECT_EQ(0, *mcu->ReadData(down)) << "the pin held high read low after a reset";
  ASSERT_TRUE(mcu->SetPin('D', 4, false));
  countPeriods(100);
  EXPECT_GT(*mcu->ReadData(down), 0);
}

// simavr prints the ports a core lacks with a NUL for the port's letter; nothing of it may
// reach our output.
TEST(AvrMcuTest, SimavrsChatterNeverReachesStandardOutput) {
  testing::internal::CaptureStdout();
  auto mcu = LoadMcu(SLEEPER_ELF, {.strMcu = "atmega8"});
  const std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(mcu);
  EXPECT_EQ(std::string::npos, printed.find('\0'));
  EXPECT_EQ(std::string::npos, printed.find("skipping")) << printed;
}

}  // namespace

namespace {

std::string UartText(const CAvrMcu& mcu) {
  std::string text;
  for (const std::string& line : UartTexts(mcu)) text += line + "\n";
  return text;
}

// A patched copy of a firmware, as a file that goes when the test ends.
class CPatchedFirmware {
 public:
  CPatchedFirmware(const CElfPatch& patch, const std::string& name) : m_strPath(patch.Write(name)) {}
  ~CPatchedFirmware() { std::remove(m_strPath.c_str()); }
  const std::string& GetPath() const { return m_strPath; }

 private:
  std::string m_strPath;
};

TEST(AvrMcuTest, TheMcuComesFromTheOptionTheMmcuSectionOrTheDeviceNote) {
  const struct {
    const char* name;
    const char* firmware;
    std::string strMcu;
    const char* expected;
    AvrMcuSource source;
    std::uint32_t nFrequency;
    bool bDefaultFrequency;
  } cases[] = {
      {"device note (atmega8, no .mmcu)", CALIBRATED_M8_ELF, "", "atmega8", AvrMcuSource::DeviceNote, 16000000, true},
      {"device note (atmega328p)", TWIN_ELF, "", "atmega328p", AvrMcuSource::DeviceNote, 16000000, true},
      {".mmcu before the device note", MMCU_ELF, "", "atmega328p", AvrMcuSource::MmcuSection, 8000000, false},
      {"--mcu before everything", CALIBRATED_M8_ELF, "atmega328p", "atmega328p", AvrMcuSource::Asked, 16000000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto mcu = LoadMcu(c.firmware, {.strMcu = c.strMcu});
    ASSERT_TRUE(mcu);
    EXPECT_EQ(c.expected, mcu->GetMcuName());
    EXPECT_EQ(c.source, mcu->GetMcuSource());
    EXPECT_EQ(c.nFrequency, mcu->GetFrequency());
    EXPECT_EQ(c.bDefaultFrequency, mcu->IsFrequencyDefault());
  }
  // The ATmega8's firmware works on the MCU its note names: it reads its calibration into RAM,
  // counts its start in the ATmega8's EEPROM and says so through the ATmega8's UART registers.
  auto m8 = LoadMcu(CALIBRATED_M8_ELF);
  ASSERT_TRUE(m8);
  RunMilliseconds(*m8, 50);
  EXPECT_EQ((std::vector<int>{0x00, 0x02, 0xE8, 0x03}), ReadBytes(*m8, SymbolAddress(*m8, "calibration"), 4));
  std::uint8_t starts = 0;
  ASSERT_TRUE(m8->ReadEeprom(0x10, {&starts, 1}));
  EXPECT_EQ(1, starts);
  EXPECT_EQ(512u, m8->GetEepromSize());
  ASSERT_TRUE(m8->ReadEeprom(0x11, {&starts, 1}));   // 0x411 with the ATmega8's nine address bits
  EXPECT_EQ(0xA5, starts);
  EXPECT_EQ("zero 512 span 1000 start 1\n", UartText(*m8));
}

TEST(AvrMcuTest, AFileThatNamesNoMcuRunsOnlyOnTheDefaultsArchitecture) {
  // Without its note (owner renamed), the ATmega8's firmware names nothing, and is built for avr4.
  CElfPatch patch(CALIBRATED_M8_ELF);
  patch.Set<std::uint32_t>(patch.Section(".note.gnu.avr.deviceinfo").sh_offset + 12, 0x00585958);
  const CPatchedFirmware unnamed(patch, "unnamed-m8.elf");
  std::string error;
  auto firmware = CAvrFirmware::Load(unnamed.GetPath(), error);
  ASSERT_TRUE(firmware) << error;
  EXPECT_FALSE(CAvrMcu::Create(std::move(*firmware), {}, error));
  EXPECT_NE(std::string::npos, error.find("built for the avr4 architecture")) << error;
  EXPECT_NE(std::string::npos, error.find("--mcu NAME")) << error;
  auto asked = LoadMcu(unnamed.GetPath(), {.strMcu = "atmega8"});
  ASSERT_TRUE(asked);
  EXPECT_EQ("atmega8", asked->GetMcuName());

  // An avr5 firmware without its note runs on the default as before.
  CElfPatch twin(TWIN_ELF);
  twin.Set<std::uint32_t>(twin.Section(".note.gnu.avr.deviceinfo").sh_offset + 12, 0x00585958);
  const CPatchedFirmware unnamedTwin(twin, "unnamed-twin.elf");
  auto fallback = LoadMcu(unnamedTwin.GetPath());
  ASSERT_TRUE(fallback);
  EXPECT_EQ("atmega328p", fallback->GetMcuName());
  EXPECT_EQ(AvrMcuSource::Default, fallback->GetMcuSource());
}

// Files that simavr's loader aborted on or overran: the flash's end counts where the program
// starts, and trace records (not ours) never reach simavr.
TEST(AvrMcuTest, HostileFilesStopBeforeTheMcuRuns) {
  // The scale's program linked to start at 0x7F00, as a boot loader's would: its code and its
  // data's initial values move together.
  CElfPatch high(SCALE_ELF);
  for (std::size_t i = 0; i < high.Header().e_phnum; ++i) {
    auto segment = high.Segment(i);
    if (segment.p_paddr < 0x800000) segment.p_paddr += 0x7F00;
    high.SetSegment(i, segment);
  }
  const CPatchedFirmware vectors(high, "vectors-0x7f00.elf");
  std::string error;
  auto firmware = CAvrFirmware::Load(vectors.GetPath(), error);
  ASSERT_TRUE(firmware) << error;
  EXPECT_FALSE(CAvrMcu::Create(std::move(*firmware), {}, error));
  EXPECT_NE(std::string::npos, error.find("at 0x7F00) does not fit the flash of the atmega328p (32768 bytes)")) << error;

  CElfPatch traces(MMCU_ELF);
  std::vector<std::uint8_t> records{1, 11, 'a', 't', 'm', 'e', 'g', 'a', '3', '2', '8', 'p', 0};
  for (int i = 0; i < 40; ++i) records.insert(records.end(), {14, 3, 0xFF, 0x25, 0x00});
  traces.OverwriteSection(".mmcu", records);
  const CPatchedFirmware traced(traces, "many-traces.elf");
  auto mcu = LoadMcu(traced.GetPath());
  ASSERT_TRUE(mcu);
  RunMilliseconds(*mcu, 5);
  EXPECT_EQ(AvrState::Running, mcu->GetState());

  CElfPatch late(CALIBRATED_ELF);
  auto eeprom = late.Section(".eeprom");
  eeprom.sh_addr = 0x810000 + 1020;
  late.SetSection(".eeprom", eeprom);
  const CPatchedFirmware overflowing(late, "eeprom-past-the-end.elf");
  auto lateFirmware = CAvrFirmware::Load(overflowing.GetPath(), error);
  ASSERT_TRUE(lateFirmware) << error;
  EXPECT_FALSE(CAvrMcu::Create(std::move(*lateFirmware), {}, error));
  EXPECT_NE(std::string::npos, error.find("EEPROM contents (17 bytes at 1020) do not fit the EEPROM of the atmega328p (1024 bytes)")) << error;
}

// The calibration a firmware keeps in EEPROM: the ELF's .eeprom, then the presets over it.
TEST(AvrMcuTest, TheFirmwareStartsWithItsEepromCalibration) {
  const std::string hex = testing::TempDir() + "vitrel-calibration-" + std::to_string(getpid()) + ".eep";
  std::ofstream(hex) << ":0100100005EA\n:00000001FF\n";   // 5 starts so far
  const struct {
    const char* name;
    AvrMcuOptions options;
    const char* uart;
  } cases[] = {
      {"the ELF's .eeprom", {}, "zero 512 span 1000 start 1\n"},
      {"raw bytes over it", {.eepromBytes = {0x34, 0x12, 0x10, 0x27}}, "zero 4660 span 10000 start 1\n"},
      {"a .eep file over it", {.strEepromFile = hex}, "zero 512 span 1000 start 6\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto mcu = LoadMcu(CALIBRATED_ELF, c.options);
    ASSERT_TRUE(mcu);
    RunMilliseconds(*mcu, 50);
    EXPECT_EQ(c.uart, UartText(*mcu));
    // The firmware counted its start in the EEPROM itself.
    std::uint8_t starts = 0;
    ASSERT_TRUE(mcu->ReadEeprom(0x10, {&starts, 1}));
    EXPECT_EQ(c.uart[std::string(c.uart).size() - 2] - '0', starts);
    // Written at 0x411: the ATmega328P's EEPROM has ten address bits.
    std::uint8_t wrapped = 0;
    ASSERT_TRUE(mcu->ReadEeprom(0x11, {&wrapped, 1}));
    EXPECT_EQ(0xA5, wrapped);
  }
  std::remove(hex.c_str());

  auto mcu = LoadMcu(CALIBRATED_ELF);
  ASSERT_TRUE(mcu);
  EXPECT_EQ(1024u, mcu->GetEepromSize());
  std::uint8_t bytes[2] = {};
  EXPECT_TRUE(mcu->ReadEeprom(1022, bytes));
  EXPECT_EQ(0xFF, bytes[0]);   // erased
  EXPECT_FALSE(mcu->ReadEeprom(1023, bytes));
  EXPECT_FALSE(mcu->PresetEeprom(1023, bytes));

  std::string error;
  auto firmware = CAvrFirmware::Load(CALIBRATED_ELF, error);
  ASSERT_TRUE(firmware);
  EXPECT_FALSE(CAvrMcu::Create(std::move(*firmware), {.eepromBytes = std::vector<std::uint8_t>(1025, 0)}, error));
  EXPECT_NE(std::string::npos, error.find("(1025 bytes) do not fit the EEPROM of the atmega328p (1024 bytes)")) << error;
}

}  // namespace
