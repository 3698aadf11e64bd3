#include "sim/AvrMcu.h"

#include "ide/AddressText.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <type_traits>

#include "ide/AddressText.h"
#include "sim/EepromFile.h"

extern "C" {
#include <avr_eeprom.h>
#include <avr_extint.h>
#include <avr_ioport.h>
#include <avr_watchdog.h>
#include <sim_avr.h>
#include <sim_elf.h>
#include <sim_gdb.h>
#include <sim_io.h>
}

namespace {

// simavr has one logger for the whole process; each message is handed to the MCU it names.
std::mutex g_registryMutex;
std::vector<std::pair<avr_t*, CAvrMcu*>> g_registry;

void Register(avr_t* avr, CAvrMcu* mcu) {
  const std::lock_guard lock(g_registryMutex);
  g_registry.emplace_back(avr, mcu);
}

void Unregister(avr_t* avr) {
  const std::lock_guard lock(g_registryMutex);
  std::erase_if(g_registry, [avr](const auto& entry) { return entry.first == avr; });
}

void HandToMcu(avr_t* avr, const int level, std::string_view text) {
  // Warnings and below are simavr talking to itself (unimplemented registers and the like);
  // only errors say why a firmware stopped.
  if (!avr || level > LOG_ERROR) return;
  const std::lock_guard lock(g_registryMutex);
  for (const auto& [registered, mcu] : g_registry)
    if (registered == avr) mcu->NoteComplaint(text);
}

void LogToMcu(avr_t* avr, const int level, const char* format, va_list args) {
  char text[512];
  const int length = std::vsnprintf(text, sizeof text, format, args);
  if (length < 0) return;
  // Taken by its length: a %c of a NUL (a port a core lacks) must not cut the message short.
  HandToMcu(avr, level, std::string_view(text, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof text - 1)));
}

std::string CleanComplaint(std::string_view text) {
  // Our output is text: simavr colours some messages for a terminal, and prints a port a core
  // lacks as a NUL ("skipping PORT\0 for core atmega8"); escapes and control bytes go.
  std::string clean;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x1b') {
      while (i < text.size() && text[i] != 'm') ++i;
      continue;
    }
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\t') clean += ' ';
    else if (c >= 0x20 && c != 0x7F) clean += text[i];
  }
  while (!clean.empty() && clean.back() == ' ') clean.pop_back();
  return clean;
}

// simavr prints some of its chatter with printf rather than through its logger ("skipping
// PORT\0 for core atmega8" while it makes an MCU). While it makes and loads one, standard output
// is a memory stream, and what simavr printed goes through the logger's filter like any message.
class CSimavrPrintCapture {
 public:
  explicit CSimavrPrintCapture(avr_t*& avr) : m_avr(avr), m_lock(g_captureMutex) {
    std::fflush(stdout);
    m_stream = open_memstream(&m_pBuffer, &m_nSize);
    if (!m_stream) return;
    m_saved = stdout;
    stdout = m_stream;
  }
  ~CSimavrPrintCapture() {
    if (!m_stream) return;
    stdout = m_saved;
    std::fclose(m_stream);
    std::string_view printed(m_pBuffer, m_nSize);
    while (!printed.empty()) {
      const std::size_t end = std::min(printed.find('\n'), printed.size());
      HandToMcu(m_avr, LOG_WARNING, printed.substr(0, end));
      printed.remove_prefix(std::min(end + 1, printed.size()));
    }
    std::free(m_pBuffer);
  }
  CSimavrPrintCapture(const CSimavrPrintCapture&) = delete;
  CSimavrPrintCapture& operator=(const CSimavrPrintCapture&) = delete;

 private:
  static inline std::mutex g_captureMutex;   // one stdout for the process
  avr_t*& m_avr;                             // the MCU, once simavr has made it
  std::lock_guard<std::mutex> m_lock;
  std::FILE* m_stream = nullptr;
  std::FILE* m_saved = nullptr;
  char* m_pBuffer = nullptr;
  std::size_t m_nSize = 0;
};

}  // namespace

// A peripheral on simavr's I/O list that has no registers: simavr calls every peripheral's
// reset after its own, and that is the one moment to put back what a reset takes away.
struct CAvrMcu::ResetWatch {
  avr_io_t io{};   // first: simavr hands back its address
  CAvrMcu* mcu = nullptr;
};

CAvrMcu::CAvrMcu(CAvrFirmware firmware) : m_firmware(std::move(firmware)) {}

void CAvrMcu::InstallLogger() {
  static std::once_flag once;
  std::call_once(once, [] { avr_global_logger_set(&LogToMcu); });
}

void CAvrMcu::NoteComplaint(std::string_view text) {
  std::string complaint = CleanComplaint(text);
  // The crash handler names itself after the message that says why.
  if (!complaint.empty() && complaint != "avr_sadly_crashed") m_strLastComplaint = std::move(complaint);
}

std::unique_ptr<CAvrMcu> CAvrMcu::Create(CAvrFirmware firmware, const AvrMcuOptions& options, std::string& error) {
  InstallLogger();
  std::unique_ptr<CAvrMcu> mcu(new CAvrMcu(std::move(firmware)));
  const CSimavrPrintCapture capture(mcu->m_avr);
  const auto choice = mcu->m_firmware.ChooseMcu(options.strMcu, kDefaultMcu, error);
  if (!choice) return nullptr;
  mcu->m_strMcu = choice->strName;
  mcu->m_mcuSource = choice->source;
  mcu->m_mcuWarning = mcu->m_firmware.DescribeOtherMcu(options.strMcu);
  mcu->m_avr = avr_make_mcu_by_name(mcu->m_strMcu.c_str());
  if (!mcu->m_avr) {
    error = "simavr does not know the MCU \"" + mcu->m_strMcu + "\"";
    return nullptr;
  }
  Register(mcu->m_avr, mcu.get());
  avr_init(mcu->m_avr);
  // simavr filters by this level before its logger sees a message: errors say why a firmware crashed.
  mcu->m_avr->log = LOG_ERROR;
  elf_firmware_t& image = mcu->m_firmware.GetImage();
  mcu->m_bDefaultFrequency = !options.nFrequency && !mcu->m_firmware.GetFrequency();
  image.frequency = options.nFrequency        ? options.nFrequency
                    : mcu->m_firmware.GetFrequency() ? mcu->m_firmware.GetFrequency()
                                                     : kDefaultFrequency;
  image.vcc = image.avcc = image.aref = options.nVccMv;
  // simavr aborts on a program past the flash's end: where it starts counts as much as its size.
  const std::uint64_t flashEnd = std::uint64_t{image.flashbase} + image.flashsize;
  if (flashEnd > mcu->m_avr->flashend + 1u) {
    error = "the firmware (" + std::to_string(image.flashsize) + " bytes at " + CAddressText::Format(image.flashbase) +
            ") does not fit the flash of the " + mcu->m_strMcu + " (" + std::to_string(mcu->m_avr->flashend + 1u) +
            " bytes)";
    return nullptr;
  }
  avr_load_firmware(mcu->m_avr, &image);
  if (!mcu->LoadEeprom(options, error)) return nullptr;
  mcu->m_avr->sleep = &CAvrMcu::OnSleep;
  // Free for the program that makes the MCU (simavr calls nothing with it unless custom.init or
  // custom.deinit is set): the sleep callback has no parameter of its own.
  mcu->m_avr->custom.data = mcu.get();
  mcu->m_sleepControl = CAvrSleepControl::ForMcu(mcu->m_strMcu);
  mcu->ConnectPeripherals();
  mcu->ConnectPorts();
  mcu->WatchResets();
  mcu->FollowLevelInterruptEnables();
  mcu->KeepWatchdogInterruptMode();
  return mcu;
}

bool CAvrMcu::LoadEeprom(const AvrMcuOptions& options, std::string& error) {
  // simavr's AVR_IOCTL_EEPROM_SET refuses a write that reaches the EEPROM's last byte, and
  // reports on standard output; its AVR_IOCTL_EEPROM_GET for no bytes hands over its buffer.
  // Asked at the last address the MCU declares, it succeeds only when the buffer is that large.
  if (m_avr->e2end > 0 && m_avr->e2end < CAvrElfReader::kRegionSize) {
    avr_eeprom_desc_t last{nullptr, static_cast<std::uint16_t>(m_avr->e2end), 0};
    avr_ioctl(m_avr, AVR_IOCTL_EEPROM_GET, &last);
    if (last.ee) {
      m_pEeprom = last.ee - m_avr->e2end;
      m_nEepromSize = m_avr->e2end + 1;
    }
  }
  MaskEepromAddress();
  const AvrElfImage& elf = m_firmware.GetElf();
  if (!elf.eeprom.empty() && !PresetEeprom(elf.nEepromBase, elf.eeprom)) {
    error = "the firmware's EEPROM contents (" + std::to_string(elf.eeprom.size()) + " bytes at " +
            std::to_string(elf.nEepromBase) + ") do not fit the EEPROM of the " + m_strMcu + " (" +
            std::to_string(m_nEepromSize) + " bytes)";
    return false;
  }
  if (!options.strEepromFile.empty()) {
    const auto preset = CEepromFile::Read(options.strEepromFile, m_nEepromSize, m_strMcu, error);
    if (!preset) return false;
    for (const EepromChunk& chunk : *preset) PresetEeprom(chunk.nAddress, chunk.bytes);
  }
  if (options.eepromBytes.empty()) return true;
  if (!PresetEeprom(0, options.eepromBytes)) {
    error = "the EEPROM contents (" + std::to_string(options.eepromBytes.size()) + " bytes) do not fit the EEPROM of the " +
            m_strMcu + " (" + std::to_string(m_nEepromSize) + " bytes)";
    return false;
  }
  return true;
}

void CAvrMcu::MaskEepromAddress() {
  // All AVRs' EEPROMs are a power of two in size; the address bits past it do not exist.
  if (!std::has_single_bit(m_nEepromSize)) return;
  for (avr_io_t* io = m_avr->io_port; io; io = io->next) {
    if (!io->kind || std::strcmp(io->kind, "eeprom") != 0) continue;
    const auto* eeprom = reinterpret_cast<const avr_eeprom_t*>(io);   // its first member
    m_wEepromAddressHigh = eeprom->r_eearh;
    avr_register_io_write(m_avr, eeprom->r_eearl, &CAvrMcu::OnEepromAddress, this);
    if (eeprom->r_eearh) avr_register_io_write(m_avr, eeprom->r_eearh, &CAvrMcu::OnEepromAddress, this);
    return;
  }
}

void CAvrMcu::OnEepromAddress(avr_t* avr, avr_io_addr_t addr, std::uint8_t value, void* param) {
  // The chip's address register has only the bits its EEPROM needs (the rest read as 0); simavr
  // takes EEARH:EEARL whole and would read and write past its buffer.
  const auto* mcu = static_cast<const CAvrMcu*>(param);
  const std::uint32_t mask = mcu->m_nEepromSize - 1;
  const bool bHigh = mcu->m_wEepromAddressHigh && addr == mcu->m_wEepromAddressHigh;
  avr_core_watch_write(avr, addr, static_cast<std::uint8_t>(value & (bHigh ? mask >> 8 : mask & 0xFF)));
}

bool CAvrMcu::ReadEeprom(std::uint32_t nAddress, std::span<std::uint8_t> bytes) const {
  if (nAddress > m_nEepromSize || bytes.size() > m_nEepromSize - nAddress) return false;
  std::copy_n(m_pEeprom + nAddress, bytes.size(), bytes.begin());
  return true;
}

bool CAvrMcu::PresetEeprom(std::uint32_t nAddress, std::span<const std::uint8_t> bytes) {
  if (nAddress > m_nEepromSize || bytes.size() > m_nEepromSize - nAddress) return false;
  std::copy(bytes.begin(), bytes.end(), m_pEeprom + nAddress);
  return true;
}

CAvrMcu::~CAvrMcu() {
  // Parts hold IRQ notifies and cycle timers of this MCU: they go first.
  m_parts.clear();
  if (!m_avr) return;
  Unregister(m_avr);
  avr_terminate(m_avr);
  std::free(m_avr);
}

void CAvrMcu::ConnectPeripherals() {
  m_uart = CAvrUart::Attach(m_avr);
  m_adc = CAvrAdc::Attach(m_avr);
  m_spi = CAvrSpi::Attach(m_avr);
}

void CAvrMcu::ConnectPorts() {
  m_ports.reserve(12);
  for (char name = 'A'; name <= 'L'; ++name) {
    avr_irq_t* pins = avr_io_getirq(m_avr, AVR_IOCTL_IOPORT_GETIRQ(name), 0);
    if (pins) m_ports.push_back(Port{name, pins});
  }
}

void CAvrMcu::WatchResets() {
  static_assert(std::is_standard_layout_v<ResetWatch>, "simavr's avr_io_t must start the watch");
  m_resetWatch = std::make_unique<ResetWatch>();
  m_resetWatch->io.kind = "vitrel-reset";
  m_resetWatch->io.reset = &CAvrMcu::OnResetIo;
  m_resetWatch->mcu = this;
  // Last on the list, unlike avr_register_io, which puts a module first: simavr resets its
  // peripherals in the list's order, and what we put back must see every one of them reset.
  m_resetWatch->io.avr = m_avr;
  avr_io_t** end = &m_avr->io_port;
  while (*end) end = &(*end)->next;
  *end = &m_resetWatch->io;
}

// simavr polls a level-triggered INT0 or INT1 on every cycle while its pin is low, whether the
// interrupt is enabled or not, and allocates each poll anew (what is polling when the MCU ends
// is lost): a firmware that uses those pins as outputs (LED segments, a bus) runs at a
// fraction of its speed. The poll does something only while the interrupt is enabled, so it
// follows the enable bit (and a reset, which turns the poll on again, puts it back in step).
void CAvrMcu::FollowLevelInterruptEnables() {
  for (avr_io_t* io = m_avr->io_port; io; io = io->next) {
    if (!io->kind || std::strcmp(io->kind, "extint") != 0) continue;
    const auto* extint = reinterpret_cast<const avr_extint_t*>(io);
    m_levelInterrupts.reserve(EXTINT_COUNT);
    for (std::uint8_t i = 0; i < EXTINT_COUNT; ++i) {
      const auto& source = extint->eint[i];
      // Only INT0 and INT1 have a low-level mode (a second sense bit).
      if (!source.port_ioctl || !source.isc[1].reg || !source.vector.enable.reg) continue;
      avr_irq_t* irq = avr_iomem_getirq(m_avr, source.vector.enable.reg, nullptr, AVR_IOMEM_IRQ_ALL);
      if (!irq) continue;
      avr_extint_set_strict_lvl_trig(m_avr, i, avr_regbit_get(m_avr, source.vector.enable));
      m_levelInterrupts.push_back(LevelInterrupt{this, i, static_cast<std::uint8_t>(source.vector.enable.bit),
                                                 static_cast<std::uint16_t>(source.vector.enable.reg)});
      avr_irq_register_notify(irq, &CAvrMcu::OnInterruptEnable, &m_levelInterrupts.back());
    }
  }
}

// simavr clears WDIE whenever the watchdog's interrupt is serviced (or its flag cleared), which
// the chip does only in Interrupt and System Reset mode (WDE set). In Interrupt mode the
// watchdog is a periodic wake-up: battery firmware asleep in power-down woke once and never
// again. simavr clears WDIE only while WDIF is still set, and calls the notify it registered
// first last: in Interrupt mode ours clears WDIF first, as the chip does.
void CAvrMcu::KeepWatchdogInterruptMode() {
  for (avr_io_t* io = m_avr->io_port; io; io = io->next) {
    if (!io->kind || std::strcmp(io->kind, "watchdog") != 0) continue;
    m_pWatchdog = reinterpret_cast<avr_watchdog_t*>(io);   // its first member
    // The ATmega8 and its kind have no watchdog interrupt.
    if (!m_pWatchdog->watchdog.vector || !m_pWatchdog->watchdog.raised.reg) return;
    avr_irq_register_notify(m_pWatchdog->watchdog.irq + AVR_INT_IRQ_PENDING, &CAvrMcu::OnWatchdogInterrupt, this);
    return;
  }
}

void CAvrMcu::OnWatchdogInterrupt(avr_irq_t*, std::uint32_t value, void* param) {
  const auto* mcu = static_cast<const CAvrMcu*>(param);
  if (value || avr_regbit_get(mcu->m_avr, mcu->m_pWatchdog->wde)) return;
  avr_regbit_clear(mcu->m_avr, mcu->m_pWatchdog->watchdog.raised);
}

void CAvrMcu::OnInterruptEnable(avr_irq_t*, std::uint32_t value, void* param) {
  const auto* interrupt = static_cast<const LevelInterrupt*>(param);
  avr_extint_set_strict_lvl_trig(interrupt->mcu->m_avr, interrupt->nIndex, (value >> interrupt->nEnableBit) & 1u);
}

// In place of simavr's sleep, which waits in real time for as long as the MCU sleeps. simavr
// calls it for each step of a sleep, up to its next cycle timer; a step that does not begin
// where the last one ended begins a new sleep: the CPU has just halted.
void CAvrMcu::OnSleep(avr_t* avr, avr_cycle_count_t howLong) {
  auto* mcu = static_cast<CAvrMcu*>(avr->custom.data);
  const bool bFallingAsleep = avr->cycle != mcu->m_nSleepStepEnd;
  mcu->m_nSleepStepEnd = avr->cycle + 1 + howLong;
  if (!mcu->IsDueBeforeTheStepEnds(bFallingAsleep)) return;
  // simavr chose this step's length before, and adds 1 + howLong to the cycle count when we
  // return: the step ends after one cycle instead (early on, the count wraps below 0 and back).
  mcu->m_nSleepStepEnd = avr->cycle + 1;
  avr->cycle -= howLong;
}

bool CAvrMcu::IsDueBeforeTheStepEnds(bool bFallingAsleep) {
  // simavr's watchdog resets the MCU by swapping its run function for one that resets at the
  // next avr_run: a sleep would carry the reset on to the next cycle timer.
  if (m_avr->run != &avr_callback_run_raw && m_avr->run != &avr_callback_run_gdb) return true;
  // A conversion started as the CPU halts in ADC Noise Reduction mode ends before the next
  // timer simavr knew of.
  return bFallingAsleep && m_adc && m_sleepControl &&
         m_sleepControl->GetMode(m_avr) == AvrSleepMode::AdcNoiseReduction && m_adc->StartOnSleep();
}

void CAvrMcu::OnResetIo(avr_io_t* io) { reinterpret_cast<ResetWatch*>(io)->mcu->OnReset(); }

void CAvrMcu::OnReset() {
  // simavr has dropped every cycle timer and cleared the I/O registers, the PIN registers too.
  if (m_nSamplePeriod) ArmSamplePeriod(m_nNextSample);
  if (m_nRunEnd) ArmRunEnd(m_nRunEnd);
  for (Port& port : m_ports) RestorePinLevels(port);
  if (m_uart) m_uart->OnMcuReset();
  for (const LevelInterrupt& interrupt : m_levelInterrupts)
    avr_extint_set_strict_lvl_trig(m_avr, interrupt.nIndex, (m_avr->data[interrupt.wEnableRegister] >> interrupt.nEnableBit) & 1u);
  for (const auto& part : m_parts) part->OnMcuReset();
}

void CAvrMcu::RestorePinLevels(Port& port) {
  for (unsigned bit = 0; bit < 8; ++bit) {
    avr_irq_t* pin = port.pins + bit;
    const std::uint8_t mask = static_cast<std::uint8_t>(1u << bit);
    if (port.nDriven & mask) {
      // Still held: its PIN bit must read the level again. The IRQ keeps that level, and
      // simavr filters out a raise that changes nothing unless the IRQ is marked unused.
      pin->flags |= IRQ_FLAG_INIT;
      avr_raise_irq(pin, (port.nLevels & mask) ? 1 : 0);
    } else {
      // Undriven, the pin floats with its PIN bit cleared. Its IRQ must agree, or the pull-up
      // the firmware switches on again is filtered out as no change and the pin reads 0 for
      // good. Nothing is notified: a floating pin raises no edge.
      pin->value = 0;
    }
  }
}

std::uint64_t CAvrMcu::OnSamplePeriod(avr_t*, std::uint64_t when, void* param) {
  auto* mcu = static_cast<CAvrMcu*>(param);
  mcu->m_bSampleEnded = true;
  if (!mcu->m_nSamplePeriod) return 0;
  mcu->m_nNextSample = when + mcu->m_nSamplePeriod;
  return mcu->m_nNextSample;
}

void CAvrMcu::ArmSamplePeriod(std::uint64_t nFirstCycle) {
  // simavr counts a timer's first delay from now; one due already runs at the next instruction.
  const std::uint64_t delay = nFirstCycle > m_avr->cycle ? nFirstCycle - m_avr->cycle : 1;
  m_nNextSample = m_avr->cycle + delay;
  avr_cycle_timer_register(m_avr, delay, reinterpret_cast<avr_cycle_timer_t>(&CAvrMcu::OnSamplePeriod), this);
}

void CAvrMcu::SetSamplePeriod(std::uint64_t nCycles) {
  avr_cycle_timer_cancel(m_avr, reinterpret_cast<avr_cycle_timer_t>(&CAvrMcu::OnSamplePeriod), this);
  m_nSamplePeriod = nCycles;
  if (nCycles) ArmSamplePeriod(m_avr->cycle + nCycles);
}

bool CAvrMcu::RunUntil(std::uint64_t nCycle) {
  m_bSampleEnded = false;
  m_bStopRequested = false;
  ArmRunEnd(nCycle);
  while (m_avr->cycle < nCycle && !m_bSampleEnded && !m_bStopRequested) {
    const int state = avr_run(m_avr);
    if (state == cpu_Done && SleepsUntilTheWatchdogResets()) continue;
    // Held by the debugger: the caller keeps the display going and comes back.
    if (state == cpu_Done || state == cpu_Crashed || state == cpu_Stopped) break;
  }
  m_nRunEnd = 0;
  avr_cycle_timer_cancel(m_avr, &CAvrMcu::OnRunEnd, this);
  return m_bSampleEnded;
}

bool CAvrMcu::SleepsUntilTheWatchdogResets() {
  // simavr ends the run of an MCU asleep with interrupts off for good. With its watchdog in a
  // mode that resets (WDE), the chip is not halted: it sleeps, from one cycle timer to the next,
  // until the watchdog resets it.
  if (!m_pWatchdog || !avr_regbit_get(m_avr, m_pWatchdog->wde)) return false;
  m_avr->state = cpu_Sleeping;
  // The watchdog has bitten already: simavr resets the MCU at the next avr_run.
  if (m_avr->run != &avr_callback_run_raw && m_avr->run != &avr_callback_run_gdb) return true;
  const avr_cycle_timer_slot_t* next = m_avr->cycle_timers.timer;
  if (next && next->when > m_avr->cycle) m_avr->cycle = next->when;
  return true;
}

void CAvrMcu::ArmRunEnd(std::uint64_t nCycle) {
  // A sleeping MCU goes from one cycle timer to the next in a single step: without a timer at
  // the run's end, a run of 3 ms would go on to the next wake-up or sample period.
  m_nRunEnd = nCycle;
  if (nCycle > m_avr->cycle) avr_cycle_timer_register(m_avr, nCycle - m_avr->cycle, &CAvrMcu::OnRunEnd, this);
}

std::uint64_t CAvrMcu::OnRunEnd(avr_t*, std::uint64_t, void*) { return 0; }

std::uint64_t CAvrMcu::GetCycle() const { return m_avr->cycle; }
std::uint32_t CAvrMcu::GetFrequency() const { return m_avr->frequency; }

std::uint64_t CAvrMcu::MillisecondsToCycles(std::uint64_t nMilliseconds) const {
  return nMilliseconds * m_avr->frequency / 1000;
}

double CAvrMcu::CyclesToSeconds(std::uint64_t nCycles) const {
  return static_cast<double>(nCycles) / static_cast<double>(m_avr->frequency);
}

AvrState CAvrMcu::GetState() const {
  if (m_avr->state == cpu_Crashed) return AvrState::Crashed;
  if (m_avr->state == cpu_Done) return AvrState::Halted;
  if (m_avr->state == cpu_Stopped) return AvrState::Stopped;
  return AvrState::Running;
}

std::uint32_t CAvrMcu::GetProgramCounter() const { return m_avr->pc; }

std::string CAvrMcu::DescribeCrash() const {
  // simavr stops the core on the checks below and names none of them; its errors, when it
  // logged any, come first.
  if (!m_strLastComplaint.empty()) return m_strLastComplaint;
  constexpr std::uint16_t kStackPointer = 0x5D;   // SPL, SPH in the data space
  const unsigned sp = m_avr->data[kStackPointer] | (m_avr->data[kStackPointer + 1] << 8);
  char text[160];
  if (sp > m_avr->ramend)
    std::snprintf(text, sizeof text, "stack fault: the stack pointer 0x%04X lies past the end of RAM (0x%04X)", sp,
                  static_cast<unsigned>(m_avr->ramend));
  else if (m_avr->pc >= m_avr->codeend)
    std::snprintf(text, sizeof text, "address fault: the program counter left the program (it ends at 0x%04X)",
                  static_cast<unsigned>(m_avr->codeend));
  else if (m_avr->pc == 0)
    std::snprintf(text, sizeof text, "address fault: execution came back to address 0 without a reset (a jump or "
                                     "return to a bad address)");
  else
    std::snprintf(text, sizeof text, "simavr stopped the core");
  return text;
}
std::uint16_t CAvrMcu::GetRamEnd() const { return m_avr->ramend; }

bool CAvrMcu::StartGdb(std::uint16_t nPort, std::string& error) {
  if (nPort == 0 || m_avr->gdb) {
    error = "the GDB port must be 1..65535, given once";
    return false;
  }
  m_strLastComplaint.clear();
  m_avr->gdb_port = nPort;
  if (avr_gdb_init(m_avr) != 0) {
    error = "cannot listen for avr-gdb on port " + std::to_string(nPort) +
            (m_strLastComplaint.empty() ? std::string() : ": " + m_strLastComplaint);
    m_avr->gdb_port = 0;
    return false;
  }
  // The stub's sleep waits in real time while the MCU sleeps; the pace is ours, and the stub
  // is still looked at before every instruction.
  m_avr->sleep = &CAvrMcu::OnSleep;
  // As simavr's own runner does: nothing runs until avr-gdb says continue.
  m_avr->state = cpu_Stopped;
  m_nGdbPort = nPort;
  return true;
}

std::optional<std::uint8_t> CAvrMcu::ReadData(std::uint16_t wAddress) const {
  if (wAddress <= m_avr->ramend) return m_avr->data[wAddress];
  for (const auto& part : m_parts)
    if (wAddress >= part->GetBase() && static_cast<std::size_t>(wAddress - part->GetBase()) < part->GetSize())
      return part->ReadByte(wAddress - part->GetBase());
  return std::nullopt;
}

CAvrPart* CAvrMcu::FindPart(const std::string& name) const {
  for (const auto& part : m_parts)
    if (part->GetName() == name) return part.get();
  return nullptr;
}

namespace {

std::string DescribeRegion(const CAvrPart& part) {
  const unsigned last = part.GetBase() + part.GetSize() - 1u;
  return part.GetName() + " (" + CAddressText::Format(part.GetBase()) + "-" + CAddressText::Format(last) + ")";
}

}  // namespace

bool CAvrMcu::AddPart(std::unique_ptr<CAvrPart> part, std::string& error) {
  const auto fail = [&](const std::string& message) {
    error = "part " + part->GetName() + ": " + message;
    return false;
  };
  if (part->GetName() == part->GetKind()) {
    for (unsigned n = 2; FindPart(part->GetName()); ++n) part->SetName(part->GetKind() + std::to_string(n));
  } else if (FindPart(part->GetName())) {
    return fail("another part has the name \"" + part->GetName() + "\"");
  }
  for (const auto& other : m_parts)
    for (const AvrPin& pin : part->GetPins())
      if (std::find(other->GetPins().begin(), other->GetPins().end(), pin) != other->GetPins().end())
        return fail("the pin " + pin.ToString() + " is wired to " + other->GetName() + " already");
  for (std::size_t i = 0; i < part->GetPins().size(); ++i)
    if (std::find(part->GetPins().begin() + i + 1, part->GetPins().end(), part->GetPins()[i]) != part->GetPins().end())
      return fail("the pin " + part->GetPins()[i].ToString() + " is named twice");
  if (part->GetSize() > 0) {
    if (!part->IsPlaced()) {
      // After every region placed so far, on a 16-byte boundary: easy to read in a dump.
      std::uint32_t next = kFirstPartAddress;
      for (const auto& other : m_parts)
        if (other->GetSize() > 0) next = std::max<std::uint32_t>(next, (other->GetBase() + other->GetSize() + 15u) & ~15u);
      if (next > 0xFFFF) return fail("no room is left for its bytes above the other parts");
      part->SetBase(static_cast<std::uint16_t>(next));
    }
    const std::uint32_t end = part->GetBase() + static_cast<std::uint32_t>(part->GetSize());
    if (end > 0x10000) return fail("its " + std::to_string(part->GetSize()) + " bytes from " + CAddressText::Format(part->GetBase()) + " go past 0xFFFF");
    if (part->GetBase() <= m_avr->ramend)
      return fail("at=" + CAddressText::Format(part->GetBase()) + " lies in the " + m_strMcu + "'s RAM (it ends at " +
                  CAddressText::Format(m_avr->ramend) + ")");
    for (const auto& other : m_parts)
      if (other->GetSize() > 0 && part->GetBase() < other->GetBase() + other->GetSize() && other->GetBase() < end)
        return fail("its bytes " + DescribeRegion(*part) + " overlap those of " + DescribeRegion(*other));
  }
  if (!part->Attach(*this, error)) return fail(error);
  m_parts.push_back(std::move(part));
  return true;
}

avr_irq_t* CAvrMcu::GetPinIrq(const AvrPin& pin) const {
  const Port* port = pin.nBit < 8 ? FindPort(pin.cPort) : nullptr;
  return port ? port->pins + pin.nBit : nullptr;
}

bool CAvrMcu::IsPinOutput(const AvrPin& pin) const {
  const Port* port = pin.nBit < 8 ? FindPort(pin.cPort) : nullptr;
  const auto state = port ? ReadPortState(*port) : std::nullopt;
  return state && (state->nDirection >> pin.nBit) & 1u;
}

std::optional<CAvrMcu::PortState> CAvrMcu::ReadPortState(const Port& port) const {
  avr_ioport_state_t state{};
  if (avr_ioctl(m_avr, AVR_IOCTL_IOPORT_GETSTATE(port.cName), &state) != 0) return std::nullopt;
  return PortState{static_cast<std::uint8_t>(state.port), static_cast<std::uint8_t>(state.ddr)};
}

bool CAvrMcu::SetAnalogInput(unsigned nChannel, std::uint32_t nMillivolts) {
  return m_adc && m_adc->SetInput(nChannel, nMillivolts);
}

std::optional<unsigned> CAvrMcu::GetLastAnalogInput() const {
  if (!m_adc) return std::nullopt;
  return m_adc->GetLastChannel();
}

CAvrMcu::Port* CAvrMcu::FindPort(char cName) {
  const auto found = std::find_if(m_ports.begin(), m_ports.end(), [cName](const Port& port) { return port.cName == cName; });
  return found == m_ports.end() ? nullptr : &*found;
}

const CAvrMcu::Port* CAvrMcu::FindPort(char cName) const { return const_cast<CAvrMcu*>(this)->FindPort(cName); }

bool CAvrMcu::HasPin(char cPort, unsigned nBit) const { return nBit < 8 && FindPort(cPort); }

void CAvrMcu::SetExternalDrivers(const Port& port) {
  // simavr's port raises these levels in place of the pull-ups on every PORT and DDR write.
  avr_ioport_external_t external{};
  external.name = static_cast<unsigned char>(port.cName);
  external.mask = port.nDriven;
  external.value = port.nLevels & port.nDriven;
  avr_ioctl(m_avr, AVR_IOCTL_IOPORT_SET_EXTERNAL(port.cName), &external);
}

bool CAvrMcu::SetPin(char cPort, unsigned nBit, std::optional<bool> level) {
  Port* port = nBit < 8 ? FindPort(cPort) : nullptr;
  if (!port) return false;
  const std::uint8_t mask = static_cast<std::uint8_t>(1u << nBit);
  port->nLevels = static_cast<std::uint8_t>(level.value_or(false) ? port->nLevels | mask : port->nLevels & ~mask);
  port->nDriven = static_cast<std::uint8_t>(level ? port->nDriven | mask : port->nDriven & ~mask);
  SetExternalDrivers(*port);
  if (level) {
    avr_raise_irq(port->pins + nBit, *level ? 1 : 0);
    return true;
  }
  // Released: an input the firmware pulls up goes high; any other pin stays where it was, as a
  // floating input does (an output reads its PORT bit anyway).
  const auto state = ReadPortState(*port);
  if (state && !(state->nDirection & mask) && (state->nPort & mask)) avr_raise_irq(port->pins + nBit, 1);
  return true;
}

std::optional<bool> CAvrMcu::GetDrivenLevel(const AvrPin& pin) const {
  const Port* port = pin.nBit < 8 ? FindPort(pin.cPort) : nullptr;
  if (!port || !((port->nDriven >> pin.nBit) & 1u)) return std::nullopt;
  return ((port->nLevels >> pin.nBit) & 1u) != 0;
}
