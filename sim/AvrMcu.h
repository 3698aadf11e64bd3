// CAvrMcu: one simulated AVR (simavr) running a firmware, with the parts of the board an IDE
// drives: analog inputs, input pins, and UART0.
//
// The firmware's view is simavr's own: inputs reach it through the MCU's IRQs (ADC channels,
// port pins, UART0's input), and what it sends on UART0 arrives through the UART's output IRQ.
// Where simavr 1.6 is not the chip, its own classes put the datasheet right: the ADC's counts
// (CAvrAdc), UART0's lines, input and timing (CAvrUart), the SPI's transfer time (CAvrSpi).
// Data-space bytes are read, never written: the firmware owns its memory.
//
// Time: only RunUntil advances the MCU, instruction by instruction, up to a cycle count. A
// cycle timer every sample period ends a run early, so that the caller can report at each one
// (SetSamplePeriod); so does RequestStop, at the end of the instruction during which it came
// (a UART line awaited, say). simavr's own sleep (it waits in real time while the MCU sleeps) is
// replaced: pacing, when wanted, is the caller's. Ours starts what the chip starts as the CPU
// halts: a conversion in ADC Noise Reduction mode, which simavr 1.6 leaves out (a firmware that
// reads its ADC asleep would sleep for ever).
//
// Parts: what sits on the board beside the MCU (sim/parts/). The MCU owns them; the data space
// it reads (ReadData) is one memory map: RAM first, then the regions of the display parts above
// it, so a display watches a part's byte as it watches a variable.
//
// Pins are the chip's: simavr's port raises a pulled-up input to 1 by itself, and a pin nobody
// drives is left alone (it keeps the level it had, as a floating input does), so that no level
// reaches the firmware that is not one: on an unused INT0 a 0 that was never driven is a
// low-level interrupt simavr would poll every cycle and flag. A pin driven from outside
// (SetPin, a part's DrivePin) is held through simavr's external-driver state of the port: it
// reads the driven level whatever the firmware writes to its port, until released; released,
// it reads 1 if the firmware pulls it up, else it floats where it was.
//
// Resets: a watchdog reset (or any other) clears simavr's cycle timers and the I/O registers.
// The MCU sees every reset through a peripheral of its own on simavr's I/O list, and puts back
// what hangs on the chip: the sample-period timer, the levels of the pins it drives, the pins'
// last levels (cleared with the PIN registers), and the parts' timers (CAvrPart::OnMcuReset).
//
// A CAvrMcu is not movable (simavr's callbacks hold its address) and not thread-safe.

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/AvrAdc.h"
#include "sim/AvrFirmware.h"
#include "sim/AvrPin.h"
#include "sim/AvrSleepControl.h"
#include "sim/AvrSpi.h"
#include "sim/AvrUart.h"
#include "sim/parts/AvrPart.h"

struct avr_t;
struct avr_irq_t;
struct avr_io_t;
struct avr_watchdog_t;

// Stopped: held by a debugger (a breakpoint, a step, or waiting for it to continue).
enum class AvrState : std::uint8_t { Running, Halted, Crashed, Stopped };

struct AvrMcuOptions {
  std::string strMcu{};         // empty: the firmware's own (CAvrFirmware::ChooseMcu)
  std::uint32_t nFrequency = 0; // 0: the firmware's own, else 16 MHz
  std::uint32_t nVccMv = 5000;  // VCC, AVCC and AREF
  // EEPROM contents over the firmware's own .eeprom: a file (Intel HEX or raw, CEepromFile),
  // else raw bytes from address 0.
  std::string strEepromFile{};
  std::vector<std::uint8_t> eepromBytes{};
};

class CAvrMcu {
 public:
  static constexpr const char* kDefaultMcu = "atmega328p";
  static constexpr std::uint32_t kDefaultFrequency = 16000000;

  // Nothing with error set when simavr does not know the MCU or cannot load the firmware.
  static std::unique_ptr<CAvrMcu> Create(CAvrFirmware firmware, const AvrMcuOptions& options, std::string& error);
  ~CAvrMcu();
  CAvrMcu(const CAvrMcu&) = delete;
  CAvrMcu& operator=(const CAvrMcu&) = delete;

  // Runs until the cycle count reaches nCycle, a sample period ends, a stop is requested, or the
  // MCU halts, crashes or is stopped by the debugger (then after one look at its connection).
  // True when a sample period ended.
  bool RunUntil(std::uint64_t nCycle);
  // Ends the run in progress after the current instruction (from a callback of simavr's);
  // IsStopRequested tells it until the next RunUntil.
  void RequestStop() { m_bStopRequested = true; }
  bool IsStopRequested() const { return m_bStopRequested; }
  // 0: no sample periods.
  void SetSamplePeriod(std::uint64_t nCycles);

  std::uint64_t GetCycle() const;
  std::uint32_t GetFrequency() const;
  std::uint64_t MillisecondsToCycles(std::uint64_t nMilliseconds) const;
  double CyclesToSeconds(std::uint64_t nCycles) const;
  AvrState GetState() const;
  // Neither halted nor crashed: it runs, or will once the debugger lets it.
  bool IsAlive() const { return GetState() == AvrState::Running || GetState() == AvrState::Stopped; }
  // The program counter (a byte address), and why simavr stopped a crashed MCU.
  std::uint32_t GetProgramCounter() const;
  std::string DescribeCrash() const;
  const std::string& GetMcuName() const { return m_strMcu; }
  // Where the MCU and the clock came from, for -v.
  AvrMcuSource GetMcuSource() const { return m_mcuSource; }
  // When the MCU asked for is not the one the file was built for: a warning saying so.
  const std::optional<std::string>& GetMcuWarning() const { return m_mcuWarning; }
  bool IsFrequencyDefault() const { return m_bDefaultFrequency; }
  // Routes simavr's messages to the MCUs they name (and drops the rest, such as the loader's
  // chatter on standard output). Once per process, before simavr is used.
  static void InstallLogger();
  // simavr's logger hands over each error it reports about this MCU.
  void NoteComplaint(std::string_view text);

  // simavr's GDB stub on a TCP port: the MCU stops until avr-gdb connects and continues it.
  // False with error set when the port cannot be listened on. Once only, before the first run.
  bool StartGdb(std::uint16_t nPort, std::string& error);
  std::uint16_t GetGdbPort() const { return m_nGdbPort; }

  // The byte at a data-space address (RAM, else a part's region); nothing where neither is.
  std::optional<std::uint8_t> ReadData(std::uint16_t wAddress) const;
  std::uint16_t GetRamEnd() const;
  // The EEPROM as the firmware sees it (0 bytes on an MCU without one). Reads and presets
  // outside it return false and change nothing.
  std::uint32_t GetEepromSize() const { return m_nEepromSize; }
  bool ReadEeprom(std::uint32_t nAddress, std::span<std::uint8_t> bytes) const;
  bool PresetEeprom(std::uint32_t nAddress, std::span<const std::uint8_t> bytes);

  // An analog input in millivolts; false when the MCU has no such channel.
  bool SetAnalogInput(unsigned nChannel, std::uint32_t nMillivolts);
  bool HasAnalogInput(unsigned nChannel) const { return m_adc && m_adc->HasChannel(nChannel); }
  // The highest ADCn the MCU has; nothing without an ADC.
  std::optional<unsigned> GetLastAnalogInput() const;
  // Drives an input pin ("D2": port D, bit 2) to 0 or 1, or releases it (nothing). False when
  // the MCU has no such pin.
  bool SetPin(char cPort, unsigned nBit, std::optional<bool> level);
  // The level driven on a pin from outside; nothing while nobody drives it.
  std::optional<bool> GetDrivenLevel(const AvrPin& pin) const;
  bool HasPin(char cPort, unsigned nBit) const;

  // Puts a part on the board: names it (kind, kind2, ... unless it has a name), places its
  // region (after the parts before it, from kFirstPartAddress on, unless at= placed it),
  // refuses a region that overlaps RAM or another part, a pin another part uses or a name
  // taken, then attaches it. False with error set (nothing attached).
  static constexpr std::uint16_t kFirstPartAddress = 0xF000;
  bool AddPart(std::unique_ptr<CAvrPart> part, std::string& error);
  const std::vector<std::unique_ptr<CAvrPart>>& GetParts() const { return m_parts; }
  CAvrPart* FindPart(const std::string& name) const;

  // For parts: simavr's MCU (cycle count, cycle timers), a pin's IRQ (its level as the port
  // drives it), whether the firmware made the pin an output (its DDR bit now), and driving a
  // pin from outside as SetPin does.
  avr_t* GetAvr() const { return m_avr; }
  avr_irq_t* GetPinIrq(const AvrPin& pin) const;
  bool IsPinOutput(const AvrPin& pin) const;
  bool DrivePin(const AvrPin& pin, std::optional<bool> level) { return SetPin(pin.cPort, pin.nBit, level); }

  const CAvrFirmware& GetFirmware() const { return m_firmware; }
  // UART0: its lines and its input; null when the MCU has none.
  CAvrUart* GetUart() const { return m_uart.get(); }

 private:
  struct Port {
    char cName = 0;
    avr_irq_t* pins = nullptr;   // the port's IRQs, simavr's order (pins, then the registers)
    std::uint8_t nDriven = 0;    // pins held from outside (SetPin)
    std::uint8_t nLevels = 0;    // their levels
  };
  // simavr's I/O module that only watches resets.
  struct ResetWatch;
  struct PortState {
    std::uint8_t nPort = 0, nDirection = 0;
  };

  explicit CAvrMcu(CAvrFirmware firmware);
  bool LoadEeprom(const AvrMcuOptions& options, std::string& error);
  void MaskEepromAddress();
  static void OnEepromAddress(avr_t* avr, std::uint16_t addr, std::uint8_t value, void* param);
  // A level-triggered external interrupt the MCU has (INT0, INT1), and its place in it.
  struct LevelInterrupt {
    CAvrMcu* mcu = nullptr;
    std::uint8_t nIndex = 0;
    std::uint8_t nEnableBit = 0;
    std::uint16_t wEnableRegister = 0;   // in the data space
  };

  void ConnectPeripherals();
  void ConnectPorts();
  void WatchResets();
  void FollowLevelInterruptEnables();
  void KeepWatchdogInterruptMode();
  Port* FindPort(char cName);
  const Port* FindPort(char cName) const;
  // The port's registers as the firmware left them (simavr's port state).
  std::optional<PortState> ReadPortState(const Port& port) const;
  // Tells the port which pins are held from outside and at which levels.
  void SetExternalDrivers(const Port& port);
  void ArmSamplePeriod(std::uint64_t nFirstCycle);
  void ArmRunEnd(std::uint64_t nCycle);
  // After simavr ended the run of an MCU asleep with interrupts off: true when its watchdog will
  // reset it, and it sleeps on until then.
  bool SleepsUntilTheWatchdogResets();
  void OnReset();
  void RestorePinLevels(Port& port);

  static void OnInterruptEnable(avr_irq_t* irq, std::uint32_t value, void* param);
  static void OnWatchdogInterrupt(avr_irq_t* irq, std::uint32_t value, void* param);
  static std::uint64_t OnSamplePeriod(avr_t* avr, std::uint64_t when, void* param);
  static std::uint64_t OnRunEnd(avr_t* avr, std::uint64_t when, void* param);
  static void OnResetIo(avr_io_t* io);
  static void OnSleep(avr_t* avr, std::uint64_t howLong);
  // Whether something the chip does now comes before the sleep step simavr chose ends.
  bool IsDueBeforeTheStepEnds(bool bFallingAsleep);

  CAvrFirmware m_firmware;
  avr_t* m_avr = nullptr;
  std::string m_strMcu;
  AvrMcuSource m_mcuSource = AvrMcuSource::Default;
  std::optional<std::string> m_mcuWarning;
  bool m_bDefaultFrequency = false;
  std::uint8_t* m_pEeprom = nullptr;   // simavr's own bytes
  std::uint32_t m_nEepromSize = 0;
  std::uint16_t m_wEepromAddressHigh = 0;   // EEARH in the data space; 0 when the MCU has none
  std::vector<Port> m_ports;
  std::vector<LevelInterrupt> m_levelInterrupts;
  avr_watchdog_t* m_pWatchdog = nullptr;   // simavr's watchdog module; null when the MCU has none
  std::uint64_t m_nSamplePeriod = 0;
  std::uint64_t m_nNextSample = 0;   // the cycle the sample-period timer is due at
  std::uint64_t m_nRunEnd = 0;       // the cycle the run in progress ends at; 0 between runs
  bool m_bSampleEnded = false;
  bool m_bStopRequested = false;
  std::unique_ptr<CAvrUart> m_uart;
  std::unique_ptr<CAvrAdc> m_adc;
  std::unique_ptr<CAvrSpi> m_spi;
  std::unique_ptr<ResetWatch> m_resetWatch;
  std::optional<CAvrSleepControl> m_sleepControl;   // nothing: the MCU's sleep modes are not known
  std::uint64_t m_nSleepStepEnd = UINT64_MAX;        // the cycle a sleep's step ends at
  std::string m_strLastComplaint;
  std::uint16_t m_nGdbPort = 0;
  std::vector<std::unique_ptr<CAvrPart>> m_parts;
};
