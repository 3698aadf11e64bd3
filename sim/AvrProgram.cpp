#include "sim/AvrProgram.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "ide/AddressText.h"
#include "ide/NounCount.h"
#include "ide/WiredGlass.h"
#include "sim/DigitsPanelFile.h"
#include "sim/ScalePanelFile.h"
#include "sim/UartText.h"
#include "sim/parts/Hx711Part.h"
#include "sim/parts/PartFactory.h"

namespace {

constexpr const char* kHelp =
    "Usage: vitrel-avr [options] FIRMWARE.elf [SCRIPT | -]   (or -e LINE ... in place of SCRIPT)\n"
    "       vitrel-avr --symbols FIRMWARE.elf\n"
    "       vitrel-avr --wire-scale SYMBOL FIRMWARE.elf OUT\n"
    "       vitrel-avr [--part ...] --wire-digits 'at=WHERE [key=value ...]' FIRMWARE.elf OUT\n"
    "\n"
    "Runs AVR firmware in simavr as the IDE of a Vitrel display: creates the link, starts the\n"
    "display, and reports the memory the display watches as the firmware changes it. Without\n"
    "SCRIPT and -e the firmware runs live, paced to the wall clock, until the window closes or\n"
    "Ctrl-C; with \"-\" the commands come from standard input.\n"
    "\n"
    "Options:\n"
    "  --mcu NAME            MCU (default: the ELF's .mmcu section, else the device avr-gcc\n"
    "                        linked for (its device note), else atmega328p if the ELF's\n"
    "                        architecture is avr5)\n"
    "  --eeprom FILE         preset the EEPROM over the ELF's .eeprom: Intel HEX (a .eep file)\n"
    "                        or raw bytes from address 0 (*.bin, *.raw, or not beginning with ':')\n"
    "  --freq HZ             clock (default: the ELF's, else 16000000)\n"
    "  --vcc MV              VCC, AVCC and AREF in millivolts (default 5000)\n"
    "  --panel FILE          panel file loaded into the display before the firmware starts\n"
    "  --part 'KIND key=value ...'\n"
    "                        put a part on the MCU's pins (repeatable): a display it drives\n"
    "                        (mux7seg, ram, tm1637, max7219, ht1621, gather) or an input it\n"
    "                        reads (hx711); a display part's bytes lie above RAM (at=, from\n"
    "                        0xF000) and are wired like any variable (docs/firmware.md)\n"
    "  --sample-ms MS        with Real Time Sample on: report every MS ms of MCU time (default 10)\n"
    "  --live                keep the MCU's time with the wall clock: `run` is paced, and after\n"
    "                        the script (unless it quits) the firmware runs on until the window\n"
    "                        closes or Ctrl-C; live, the display's tick is 50 ms unless --tick\n"
    "                        or VITREL_REFRESH_MS say otherwise\n"
    "  --gdb PORT            simavr's GDB stub on TCP PORT: the MCU waits for avr-gdb to\n"
    "                        connect (target remote localhost:PORT) and continue; the display\n"
    "                        keeps showing the memory while the firmware is stopped\n"
    "  --vcd FILE            write a VCD trace into FILE (open it in GTKWave): the pins, the\n"
    "                        bytes sent on UART0 and the bytes the display watches, over MCU time\n"
    "  --symbols             list the firmware's data symbols: address (data space), size, name\n"
    "  --wire-scale SYMBOL   write to OUT a panel file that wires the scale to the 9-byte\n"
    "                        display buffer at SYMBOL (Real Time Sample ticked)\n"
    "  --wire-digits 'at=WHERE [digits=N] [order=ltr|rtl] [first=P] [map=a,b,c,d,e,f,g[,dp]]\n"
    "                [auto|round|minus|g|kg|oz|sec|colon1..colon5=ADDR.BIT] ...'\n"
    "                        write to OUT a panel file for N digits (1-6, one byte each) at\n"
    "                        WHERE (an address, SYMBOL[+N] or a part's name): order=rtl when\n"
    "                        the first byte is the rightmost digit; on the rightmost glass\n"
    "                        digits unless first= names the leftmost; map= gives each\n"
    "                        segment's bit (default 0,...,7; with dp the points are wired);\n"
    "                        status pictures and colons only where named, the rest disabled\n"
    "  --report DIR          write a visual report of the run into DIR/index.html\n"
    "  --display PROGRAM, --owner VEVO|RUVORO, --tick MS, -e LINE, --reply-timeout MS,\n"
    "  --start-timeout MS, --quit-timeout MS, --leave-open, -v      as vitrel-ide; -v also\n"
    "                        says where the MCU and the clock came from\n"
    "  -h, --help            show this help and exit\n"
    "\n"
    "Commands: those of vitrel-ide except memory (the firmware owns the memory), plus\n"
    "  run MS                simulate MS ms of MCU time (as fast as possible unless --live),\n"
    "                        then report\n"
    "  adc CH MV             analog input CH at MV millivolts; the firmware reads the chip's\n"
    "                        count, floor(MV x 1024 / Vref) at most 1023, for the reference it\n"
    "                        selected (AREF/AVCC from --vcc, or the internal 1.1 V / 2.56 V)\n"
    "  pin PORTBIT 0|1|z     drive an input pin (e.g. pin D2 0); z releases it, and a pin the\n"
    "                        firmware pulls up then reads 1\n"
    "  press PORTBIT MS      hold the pin low, as a button to ground does, run MS ms of MCU\n"
    "                        time, then let it go back to what it was (e.g. press D2 80)\n"
    "  peek ADDR|SYMBOL[+N] [COUNT]\n"
    "                        print COUNT bytes (default 1) of the data space\n"
    "  peek eeprom:ADDR [COUNT]\n"
    "                        print COUNT bytes of the EEPROM\n"
    "  hx711 [NAME] COUNTS   what the HX711 part (NAME: which, when there are several) measures,\n"
    "                        in counts of channel A at gain 128\n"
    "  run-until \"TEXT\" [within MS]\n"
    "                        run the MCU until the glass reads TEXT (default within 3000 ms of\n"
    "                        MCU time), looking every sample period, then check it on the\n"
    "                        display; print the MCU time it happened; on a miss print the\n"
    "                        readings seen with their MCU times and end the script with status 3\n"
    "  expect-uart \"TEXT\" [within MS]\n"
    "                        run the MCU until UART0 sends the line TEXT (default 3000 ms of MCU\n"
    "                        time) and stop it right after; on a miss end the script with status 3\n"
    "  uart-send \"TEXT\"      queue TEXT for UART0's receiver (escapes \\n \\r \\t \\\\ \\\" \\xHH); the\n"
    "                        bytes go in during the next run, at the firmware's baud rate, while\n"
    "                        its receiver is on and has room\n"
    "What the firmware sends on UART0 is printed as lines \"uart: TEXT\", its control bytes as\n"
    "\\xHH and a backslash as \\\\.\n"
    "\n"
    "Addresses are those of the MCU's data space: avr-nm's number less 0x800000; a part's\n"
    "name stands for its first byte (peek mux7seg 6).\n"
    "Exit status: as vitrel-ide (0 success, 1 link failure, 2 usage or bad input, 3 an expect\n"
    "missed, 4 selftest found faults), and 5 when the firmware crashed. Of several, 1 wins,\n"
    "then 5, 3, 4 and 2.\n";

}  // namespace

void CAvrProgram::PrintHelp(std::FILE* out) const { std::fputs(kHelp, out); }

int CAvrProgram::ApplyProgramOption(int argc, char** argv, int i, std::string& error) {
  const std::string name = argv[i];
  if (name == "--live") return m_bLive = true, 1;
  if (name == "--symbols") return m_job = Job::Symbols, 1;
  static const char* const kValueOptions[] = {"--mcu",        "--freq",        "--vcc",    "--panel", "--sample-ms",
                                              "--wire-scale", "--wire-digits", "--eeprom", "--part",  "--gdb",
                                              "--vcd"};
  if (std::find_if(std::begin(kValueOptions), std::end(kValueOptions),
                   [&](const char* option) { return name == option; }) == std::end(kValueOptions))
    return 0;
  if (i + 1 >= argc) {
    error = "option " + name + " needs a value";
    return -1;
  }
  const std::string value = argv[i + 1];
  const auto number = [&](std::uint32_t minimum, std::uint32_t maximum, const char* what) -> std::optional<std::uint32_t> {
    const auto parsed = CIdeCommandParser::ParseNumber(value, maximum);
    if (!parsed || *parsed < minimum) {
      error = "option " + name + ": \"" + value + "\" is not " + what;
      return std::nullopt;
    }
    return parsed;
  };
  if (name == "--mcu") {
    m_mcuOptions.strMcu = value;
  } else if (name == "--eeprom") {
    m_mcuOptions.strEepromFile = value;
  } else if (name == "--part") {
    m_partDescriptions.push_back(value);
  } else if (name == "--panel") {
    m_strPanelPath = value;
  } else if (name == "--wire-scale") {
    m_job = Job::WireScale;
    m_strSymbol = value;
  } else if (name == "--wire-digits") {
    m_job = Job::WireDigits;
    m_strWiring = value;
  } else if (name == "--freq") {
    const auto hz = number(1000, 1000000000, "a clock from 1000 to 1000000000 Hz");
    if (!hz) return -1;
    m_mcuOptions.nFrequency = *hz;
  } else if (name == "--vcd") {
    if (value.empty()) {
      error = "option --vcd: the file name is empty";
      return -1;
    }
    m_strVcdPath = value;
  } else if (name == "--gdb") {
    const auto port = number(1, 65535, "a TCP port from 1 to 65535");
    if (!port) return -1;
    m_nGdbPort = static_cast<std::uint16_t>(*port);
  } else if (name == "--vcc") {
    const auto mv = number(1000, 6000, "a voltage from 1000 to 6000 mV");
    if (!mv) return -1;
    m_mcuOptions.nVccMv = *mv;
  } else {
    const auto ms = number(1, 60000, "a period from 1 to 60000 ms");
    if (!ms) return -1;
    m_nSampleMs = *ms;
  }
  return 2;
}

bool CAvrProgram::ApplyOperand(const std::string& arg, std::string& error) {
  if (m_strFirmwarePath.empty()) {
    m_strFirmwarePath = arg;
    return true;
  }
  if ((m_job == Job::WireScale || m_job == Job::WireDigits) && m_strOutputPath.empty()) {
    m_strOutputPath = arg;
    return true;
  }
  return CIdeProgram::ApplyOperand(arg, error);
}

std::optional<int> CAvrProgram::Prepare() {
  const auto usage = [this](const std::string& message) {
    Fail(message);
    return kExitUsage;
  };
  if (m_strFirmwarePath.empty()) return usage("no firmware given (see --help)");
  if (m_job == Job::WireScale && m_strOutputPath.empty()) return usage("--wire-scale: no output file given");
  if (m_job == Job::WireDigits && m_strOutputPath.empty()) return usage("--wire-digits: no output file given");
  if (m_job != Job::Simulate && !m_options.strScriptPath.empty()) return usage("too many arguments");
  if (m_job == Job::Simulate && !m_strPanelPath.empty() && access(m_strPanelPath.c_str(), R_OK) != 0)
    return usage("cannot read the panel file \"" + m_strPanelPath + "\": " + std::strerror(errno));
  std::string error;
  auto firmware = CAvrFirmware::Load(m_strFirmwarePath, error);
  if (!firmware) return usage(error);
  if (m_job == Job::Symbols || m_job == Job::WireScale) {
    // A job on the file alone: no MCU, no display.
    m_simulation.reset();
    const CAvrFirmware& loaded = *firmware;
    if (m_job == Job::Symbols) {
      std::printf("%-8s %6s  %s\n", "address", "size", "name");
      for (const AvrSymbol& symbol : loaded.GetSymbols())
        std::printf("%-8s %6" PRIu32 "  %s\n", CAddressText::Format(symbol.wAddress).c_str(), symbol.nSize, symbol.strName.c_str());
      return kExitOk;
    }
    const AvrSymbol* symbol = loaded.FindSymbol(m_strSymbol);
    if (!symbol) return usage("--wire-scale: the firmware has no data symbol \"" + m_strSymbol + "\"");
    if (symbol->nSize < CScalePanelFile::kBufferSize)
      return usage("--wire-scale: \"" + m_strSymbol + "\" is " + CNounCount::Format(symbol->nSize, "byte", "bytes") +
                   "; the display buffer needs 9");
    if (!CScalePanelFile::Write(m_strOutputPath, symbol->wAddress, error)) return usage(error);
    std::printf("%s: the scale wired at %s (%s)\n", m_strOutputPath.c_str(), m_strSymbol.c_str(),
                CAddressText::Format(symbol->wAddress).c_str());
    return kExitOk;
  }
  ChooseLiveTick();
  auto mcu = CAvrMcu::Create(std::move(*firmware), m_mcuOptions, error);
  if (!mcu) return usage(error);
  if (!CPartFactory::AddParts(*mcu, m_partDescriptions, error)) return usage(error);
  if (mcu->GetMcuWarning()) std::fprintf(stderr, "%s: warning: %s\n", GetProgramName(), mcu->GetMcuWarning()->c_str());
  if (m_options.bVerbose) NoteMcu(*mcu);
  if (m_job == Job::WireDigits) {
    // The parts are placed as a run with the same --part options places them.
    const auto wiring = CDigitsPanelFile::Make(m_strWiring, *mcu, error);
    if (!wiring) return usage("--wire-digits: " + error);
    if (!wiring->Write(m_strOutputPath, error)) return usage(error);
    std::printf("%s: %s\n", m_strOutputPath.c_str(), CDigitsPanelFile::Describe(*wiring).c_str());
    return kExitOk;
  }
  if (m_nGdbPort && !mcu->StartGdb(m_nGdbPort, error)) return usage("--gdb: " + error);
  if (m_nGdbPort) {
    std::printf("gdb: the MCU waits for avr-gdb on port %u: target remote localhost:%u, then continue\n",
                static_cast<unsigned>(m_nGdbPort), static_cast<unsigned>(m_nGdbPort));
    std::fflush(stdout);
  }
  if (m_options.bVerbose)
    for (const auto& part : mcu->GetParts())
      if (part->GetSize() > 0)
        std::fprintf(stderr, "vitrel-avr: the %s's bytes lie at %s-%s\n", part->GetName().c_str(),
                     CAddressText::Format(part->GetBase()).c_str(),
                     CAddressText::Format(part->GetBase() + part->GetSize() - 1u).c_str());
  m_simulation = std::make_unique<CAvrSimulation>(std::move(mcu), m_nSampleMs);
  m_simulation->SetTracePath(m_strVcdPath);
  return std::nullopt;
}

void CAvrProgram::NoteMcu(const CAvrMcu& mcu) const {
  static constexpr const char* kMcuSources[] = {"--mcu", "the ELF's .mmcu section", "the ELF's device note",
                                                "the default: the ELF names no MCU"};
  std::fprintf(stderr, "%s: the %s (from %s)\n", GetProgramName(), mcu.GetMcuName().c_str(),
               kMcuSources[static_cast<std::size_t>(mcu.GetMcuSource())]);
  std::fprintf(stderr, "%s: clock %" PRIu32 " Hz (%s)\n", GetProgramName(), mcu.GetFrequency(),
               mcu.IsFrequencyDefault() ? "the default: the ELF names no clock; --freq sets it"
               : m_mcuOptions.nFrequency ? "from --freq"
                                          : "from the ELF's .mmcu section");
}

IdeCommandLine CAvrProgram::ParseLine(std::string_view line) const {
  return CAvrCommandParser::ParseLine(line, m_simulation->GetMcu());
}

void CAvrProgram::ChooseLiveTick() {
  // A live view is watched by a person: a one-second tick shows a firmware blinking at 1 Hz
  // as lit or dark at random. --tick and VITREL_REFRESH_MS still decide when given.
  const bool bLive = m_bLive || (m_options.strScriptPath.empty() && m_options.commandLines.empty());
  const char* refresh = std::getenv("VITREL_REFRESH_MS");
  if (bLive && m_options.session.dwTickMs == 0 && !(refresh && *refresh)) m_options.session.dwTickMs = kLiveTickMs;
}

bool CAvrProgram::OnSessionStarted() {
  m_simulation->Attach(&*m_session);
  if (m_report) m_report->SetMcuTime(0);
  if (!m_strPanelPath.empty() && !SendAndPrint(*CIdePacket::MakePath('p', m_strPanelPath))) return false;
  std::string error;
  return m_simulation->Resync(error) || Fail(error);
}

bool CAvrProgram::BeforeCommand(const IdeCommand&) {
  std::string error;
  return m_simulation->ResyncWhenDue(error) || Fail(error);
}

bool CAvrProgram::AfterCommand(const IdeCommand& command) {
  // A load may re-wire the panel; a self-test leaves the watched bytes at zero.
  if (command.kind != IdeCommandKind::Load && command.kind != IdeCommandKind::SelfTest) return true;
  std::string error;
  return m_simulation->Resync(error) || Fail(error);
}

double CAvrProgram::SimulatedMilliseconds() const {
  const CAvrMcu& mcu = m_simulation->GetMcu();
  return mcu.CyclesToSeconds(mcu.GetCycle()) * 1000.0;
}

void CAvrProgram::PrintUart() {
  CAvrUart* uart = m_simulation->GetMcu().GetUart();
  if (!uart) return;
  if (m_nUartPrinted < uart->GetFirstKeptLine()) {
    std::fprintf(stderr, "vitrel-avr: %zu UART lines were dropped before they were printed (at most %zu are kept)\n",
                 uart->GetFirstKeptLine() - m_nUartPrinted, CAvrUart::kMaxKeptLines);
    m_nUartPrinted = uart->GetFirstKeptLine();
  }
  const CAvrMcu& mcu = m_simulation->GetMcu();
  for (; m_nUartPrinted < uart->GetLineEnd(); ++m_nUartPrinted) {
    const UartLine& line = *uart->GetLine(m_nUartPrinted);
    std::printf("uart: %s\n", CUartText::Printable(line.strText).c_str());
    if (m_report)
      m_report->NoteUart(line.strText, mcu.CyclesToSeconds(line.nCycle), m_session ? &m_session->GetWatchFolder() : nullptr);
  }
  // Printed, and behind the last expect-uart: nobody asks for these again.
  uart->ReleaseLinesBefore(std::min(m_nUartPrinted, m_nUartExpected));
  // A reader gone (`vitrel-avr ... | head -1`) stops the run at once, not at the next command.
  FlushOutput();
}

bool CAvrProgram::NoteRunEnd(AvrRunEnd end, const std::string& error) {
  PrintUart();
  const CAvrMcu& mcu = m_simulation->GetMcu();
  if (m_report) m_report->SetMcuTime(mcu.CyclesToSeconds(mcu.GetCycle()));
  switch (end) {
    case AvrRunEnd::LinkFailed: return Fail(error);
    case AvrRunEnd::Crashed:
      if (!m_bCrashed) {
        m_bCrashed = true;
        char when[32];
        std::snprintf(when, sizeof when, "%.3f", SimulatedMilliseconds());
        m_strCommandOutcome = "the firmware crashed at PC " + CAddressText::Format(mcu.GetProgramCounter()) + " after " +
                              when + " ms of MCU time: " + mcu.DescribeCrash();
        Fail(m_strCommandOutcome);
      }
      return true;
    case AvrRunEnd::Halted:
      if (!m_bHaltReported) {
        m_bHaltReported = true;
        std::printf("the MCU halted (asleep with interrupts off) after %.3f ms\n", SimulatedMilliseconds());
        std::fflush(stdout);
      }
      return true;
    case AvrRunEnd::Done:
    case AvrRunEnd::Stopped: break;
  }
  return true;
}

bool CAvrProgram::RunMcu(std::uint64_t nCycles, bool bPaced, std::optional<AvrPin> pressed) {
  std::string error;
  const auto onSlice = [this] {
    PrintUart();
    return !IsInterrupted();
  };
  const AvrRunEnd end = pressed ? m_simulation->Press(*pressed, nCycles, bPaced, onSlice, error)
                                : m_simulation->Run(nCycles, bPaced, onSlice, error);
  return NoteRunEnd(end, error);
}

bool CAvrProgram::ExpectUart(const AvrCommand& command) {
  const CAvrMcu& mcu = m_simulation->GetMcu();
  std::string error;
  const UartLineWait wait = m_simulation->RunUntilUartLine(
      command.strText, m_nUartExpected, mcu.MillisecondsToCycles(command.nMilliseconds), [this] {
        PrintUart();
        return !IsInterrupted();
      }, error);
  if (!NoteRunEnd(wait.end, error)) return false;
  const CAvrUart* uart = mcu.GetUart();
  if (wait.line) {
    const UartLine* line = uart->GetLine(*wait.line);
    m_nUartExpected = *wait.line + 1;
    char at[48];
    std::snprintf(at, sizeof at, "at %.3f ms", mcu.CyclesToSeconds(line ? line->nCycle : mcu.GetCycle()) * 1000.0);
    m_strCommandOutcome = std::string("the UART sent it ") + at;
    std::printf("expect-uart: \"%s\" (%s)\n", command.strText.c_str(), at);
    PrintUart();
    return true;
  }
  if (m_bCrashed || wait.end == AvrRunEnd::Stopped) return true;
  std::fflush(stdout);
  std::string message = "expect-uart: no line \"" + command.strText + "\" within " +
                        std::to_string(command.nMilliseconds) + " ms of MCU time";
  const UartLine* last = uart && uart->GetLineEnd() > 0 ? uart->GetLine(uart->GetLineEnd() - 1) : nullptr;
  message += !uart || uart->GetLineEnd() == 0 ? "; nothing came on the UART"
             : last                           ? "; the last line was \"" + CUartText::Printable(last->strText) + "\""
                                              : "";
  if (uart && uart->GetDroppedLines() > 0)
    message += " (" + std::to_string(uart->GetDroppedLines()) +
               " earlier lines were dropped before an expect-uart took them: at most " +
               std::to_string(CAvrUart::kMaxKeptLines) + " are kept)";
  std::fprintf(stderr, "%s\n", message.c_str());
  m_strCommandOutcome = message;
  m_bExpectMissed = true;
  return true;
}

bool CAvrProgram::RunUntilGlass(const AvrCommand& command, const std::string& line) {
  std::string error;
  const auto glass = CWiredGlass::FromDisplay(*m_session, error);
  if (!glass) return Fail("run-until: " + error);
  const CAvrMcu& mcu = m_simulation->GetMcu();
  const GlassWait wait = m_simulation->RunUntilGlass(*glass, command.strText, mcu.MillisecondsToCycles(command.nMilliseconds),
                                                     [this] {
                                                       PrintUart();
                                                       return !IsInterrupted();
                                                     },
                                                     error);
  if (!NoteRunEnd(wait.end, error)) return false;
  if (m_bCrashed || wait.end == AvrRunEnd::Stopped) return true;
  if (!wait.nHitCycle) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", CAvrSimulation::DescribeGlassMiss(command.strText, command.nMilliseconds, wait, mcu).c_str());
    m_bExpectMissed = true;
    return true;
  }
  // The reading was computed from the wiring; the display has the last word.
  const ExpectOutcome outcome =
      CGlassExpectation::Check(*m_session, command.strText, CGlassExpectation::kDefaultWithinMs, GlassChange::Settled);
  char when[48];
  std::snprintf(when, sizeof when, "%.3f ms", mcu.CyclesToSeconds(*wait.nHitCycle) * 1000.0);
  if (m_report) m_report->NoteExpectation(line, command.strText, outcome, &m_session->GetWatchFolder());
  return ConcludeCheck(outcome.result, "run-until: the glass reads \"" + command.strText + "\" at " + when + " of MCU time",
                       outcome.strMessage);
}

void CAvrProgram::Peek(const AvrCommand& command) {
  if (command.bEeprom) {
    std::vector<std::uint8_t> bytes(command.nCount);
    m_simulation->GetMcu().ReadEeprom(command.wAddress, bytes);
    std::printf("peek %s (EEPROM %s):", command.strText.c_str(), CAddressText::Format(command.wAddress).c_str());
    for (const std::uint8_t byte : bytes) std::printf(" %02X", byte);
    std::printf("\n");
    std::fflush(stdout);
    return;
  }
  std::printf("peek %s (%s):", command.strText.c_str(), CAddressText::Format(command.wAddress).c_str());
  for (std::uint32_t i = 0; i < command.nCount; ++i)
    std::printf(" %02X", m_simulation->GetMcu().ReadData(static_cast<std::uint16_t>(command.wAddress + i)).value_or(0));
  std::printf("\n");
  std::fflush(stdout);
}

bool CAvrProgram::ExecuteProgramCommand(const IdeCommand& ideCommand) {
  const auto& command = std::any_cast<const AvrCommand&>(ideCommand.program);
  CAvrMcu& mcu = m_simulation->GetMcu();
  switch (command.kind) {
    // Live, a run keeps time with the wall clock, so that a script can be watched.
    case AvrCommandKind::Run: return RunMcu(mcu.MillisecondsToCycles(command.nMilliseconds), m_bLive);
    case AvrCommandKind::Adc:
      if (!mcu.SetAnalogInput(command.nChannel, command.nMillivolts))
        return Fail("adc: the " + mcu.GetMcuName() + " has no analog input " + std::to_string(command.nChannel));
      return true;
    case AvrCommandKind::Pin: mcu.SetPin(command.cPort, command.nBit, command.level); return true;
    case AvrCommandKind::Press:
      return RunMcu(mcu.MillisecondsToCycles(command.nMilliseconds), m_bLive, AvrPin{command.cPort, command.nBit});
    case AvrCommandKind::Peek: Peek(command); return true;
    case AvrCommandKind::ExpectUart: return ExpectUart(command);
    case AvrCommandKind::UartSend: {
      std::string error;
      return mcu.GetUart()->Send(command.strText, error) || Fail(error);
    }
    case AvrCommandKind::Hx711:
      // The parser found the part by this name; the kind tells its class.
      static_cast<CHx711Part*>(mcu.FindPart(command.strText))->SetCounts(command.nCounts);
      return true;
    case AvrCommandKind::RunUntil: return RunUntilGlass(command, ideCommand.strLine);
  }
  return true;
}

bool CAvrProgram::OnCommandsEnd() { return !m_bLive || GoLive(); }

int CAvrProgram::RunWithoutScript() {
  if (!GoLive()) return kExitLinkFailure;
  return OutcomeStatus(Finish());
}

bool CAvrProgram::GoLive() {
  if (!EnsureSession()) return false;
  const CAvrMcu& mcu = m_simulation->GetMcu();
  std::printf("live: %s on the %s at %" PRIu32 " Hz; close the display or press Ctrl-C to stop\n",
              mcu.GetFirmware().GetPath().c_str(), mcu.GetMcuName().c_str(), mcu.GetFrequency());
  std::fflush(stdout);
  bool bDisplayEnded = false;
  const auto keepGoing = [&] {
    PrintUart();
    bDisplayEnded = !m_session->IsDisplayRunning();
    return !bDisplayEnded && !IsInterrupted();
  };
  std::string error;
  while (!m_bCrashed && keepGoing()) {
    if (!mcu.IsAlive()) {
      // Halted: the glass keeps what it showed until the user is done with it.
      SleepUnlessInterrupted(CAvrSimulation::kSleepSliceMs);
      continue;
    }
    const AvrRunEnd end = m_simulation->Run(std::numeric_limits<std::uint32_t>::max(), true, keepGoing, error);
    // A report the display did not take because its window was just closed is no failure.
    if (end == AvrRunEnd::LinkFailed && !m_session->IsDisplayRunning()) {
      bDisplayEnded = true;
      break;
    }
    if (!NoteRunEnd(end, error)) return false;
  }
  if (bDisplayEnded) {
    m_session->WaitForDisplayEnd();
    std::printf("display ended (%s)\n", m_session->GetDisplay().DescribeStatus().c_str());
    m_bQuit = true;
  } else if (IsInterrupted() && !m_bCrashed) {
    // Ctrl-C is how a live run ends: quit the display the ordinary way.
    std::string quitError;
    m_bQuit = true;
    if (!m_session->Quit(quitError)) return Fail(quitError);
    std::printf("display ended (%s)\n", m_session->GetDisplay().DescribeStatus().c_str());
  }
  std::fflush(stdout);
  return true;
}

int CAvrProgram::OutcomeStatus(int fallback) const {
  if (fallback == kExitLinkFailure) return fallback;
  if (m_bCrashed) return kExitFirmwareCrashed;
  return CIdeProgram::OutcomeStatus(fallback);
}

std::string CAvrProgram::DescribeExitStatus(int status) const {
  if (status == kExitFirmwareCrashed) return "exit status 5: the firmware crashed";
  return CIdeProgram::DescribeExitStatus(status);
}
