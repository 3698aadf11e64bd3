#include "python/PythonMcu.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include <pybind11/stl.h>

#include "ide/AddressText.h"
#include "ide/GlassExpectation.h"
#include "ide/WiredGlass.h"
#include "sim/AvrCommandParser.h"
#include "sim/UartText.h"
#include "sim/parts/Hx711Part.h"
#include "sim/parts/PartFactory.h"

namespace py = pybind11;

namespace {

std::uint64_t ToCycles(const CAvrMcu& mcu, double seconds, const char* name) {
  if (!std::isfinite(seconds) || seconds < 0 || seconds > 3600)
    throw py::value_error(std::string(name) + " must be a number of seconds from 0 to 3600");
  return static_cast<std::uint64_t>(std::llround(seconds * mcu.GetFrequency()));
}

std::string DescribeCrash(const CAvrMcu& mcu) {
  return "the firmware crashed at PC " + CAddressText::Format(mcu.GetProgramCounter()) + ": " + mcu.DescribeCrash();
}

std::string FormatSeconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", seconds);
  return text;
}

std::string FormatVolts(double volts) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f V", volts);
  return text;
}

PythonMcuOptions ReadMcuOptions(const std::string& firmware, const py::dict& options) {
  PythonMcuOptions read;
  read.strFirmware = firmware;
  const auto take = [&](const char* key, auto& value) {
    if (options.contains(key)) value = options[key].template cast<std::decay_t<decltype(value)>>();
  };
  take("mcu", read.strMcu);
  take("freq", read.nFrequency);
  take("vcc", read.dVcc);
  take("sample_ms", read.nSampleMs);
  take("parts", read.parts);
  take("eeprom_file", read.strEepromFile);
  if (options.contains("eeprom_bytes") && !options["eeprom_bytes"].is_none()) {
    const std::string raw = options["eeprom_bytes"].cast<py::bytes>();
    read.eepromBytes.assign(raw.begin(), raw.end());
  }
  take("gdb", read.nGdbPort);
  take("vcd", read.strVcd);
  return read;
}

}  // namespace

CPythonMcu::CPythonMcu(PythonSessionOptions session, const PythonMcuOptions& options)
    : CPythonSession(std::move(session)) {
  if (!std::isfinite(options.dVcc) || options.dVcc < 1.0 || options.dVcc > 6.0)
    throw py::value_error("vcc must be from 1.0 to 6.0 volts");
  if (options.nSampleMs < 1 || options.nSampleMs > 60000)
    throw py::value_error("sample_ms must be from 1 to 60000");
  std::string error;
  auto firmware = CAvrFirmware::Load(options.strFirmware, error);
  if (!firmware) throw py::value_error(error);
  AvrMcuOptions mcuOptions{options.strMcu, options.nFrequency,
                           static_cast<std::uint32_t>(std::lround(options.dVcc * 1000)), options.strEepromFile,
                           options.eepromBytes};
  auto mcu = CAvrMcu::Create(std::move(*firmware), mcuOptions, error);
  if (!mcu || !CPartFactory::AddParts(*mcu, options.parts, error)) throw py::value_error(error);
  // A warning, not an error: a test may run a file on a related MCU on purpose.
  if (mcu->GetMcuWarning() && PyErr_WarnEx(PyExc_UserWarning, mcu->GetMcuWarning()->c_str(), 1) != 0)
    throw py::error_already_set();
  if (options.nGdbPort > 65535) throw py::value_error("gdb must be a TCP port from 1 to 65535");
  if (options.nGdbPort && !mcu->StartGdb(static_cast<std::uint16_t>(options.nGdbPort), error))
    throw py::value_error("gdb: " + error);
  m_simulation = std::make_unique<CAvrSimulation>(std::move(mcu), options.nSampleMs);
  m_simulation->SetTracePath(options.strVcd);
}

void CPythonMcu::Prepare() {
  m_simulation->Attach(m_session && m_session->IsDisplayRunning() ? &*m_session : nullptr);
  const CAvrMcu& mcu = m_simulation->GetMcu();
  if (mcu.GetState() == AvrState::Crashed)
    throw CFirmwareCrash(DescribeCrash(mcu));
}

void CPythonMcu::NoteRunInReport() {
  CRunReport* report = GetReport();
  const CAvrMcu& mcu = m_simulation->GetMcu();
  if (!report) return;
  if (const CAvrUart* uart = mcu.GetUart()) {
    CWatchFolder* watch = m_session ? &m_session->GetWatchFolder() : nullptr;
    for (std::size_t n = std::max(m_nUartNoted, uart->GetFirstKeptLine()); n < uart->GetLineEnd(); ++n)
      if (const UartLine* line = uart->GetLine(n)) report->NoteUart(line->strText, mcu.CyclesToSeconds(line->nCycle), watch);
    m_nUartNoted = uart->GetLineEnd();
  }
  report->SetMcuTime(mcu.CyclesToSeconds(mcu.GetCycle()));
}

void CPythonMcu::CheckRunEnd(AvrRunEnd end, const std::string& error) {
  NoteRunInReport();
  if (end == AvrRunEnd::LinkFailed) ThrowLinkError(error);
  if (end == AvrRunEnd::Crashed) NoteInReport("run", DescribeCrash(m_simulation->GetMcu()), false);
  if (end == AvrRunEnd::Stopped && CheckSignals()) ThrowLinkError("interrupted");
  if (end == AvrRunEnd::Crashed) Prepare();
}

double CPythonMcu::Run(double seconds) {
  const py::gil_scoped_release release;
  std::lock_guard lock(m_mutex);
  Prepare();
  std::string error;
  // Between sample periods Python's signal handlers run, so Ctrl-C stops a long run.
  CheckRunEnd(m_simulation->Run(ToCycles(m_simulation->GetMcu(), seconds, "seconds"), false,
                                [this] { return !CheckSignals(); }, error),
              error);
  const CAvrMcu& mcu = m_simulation->GetMcu();
  const double now = mcu.CyclesToSeconds(mcu.GetCycle());
  NoteInReport("run " + FormatSeconds(seconds), "MCU time " + FormatSeconds(now), true);
  return now;
}

void CPythonMcu::Adc(long long channel, double volts) {
  const py::gil_scoped_release release;
  std::lock_guard lock(m_mutex);
  if (!std::isfinite(volts) || volts < 0 || volts > 100) throw py::value_error("volts must be from 0 to 100");
  const bool bSet = channel >= 0 && channel <= UINT_MAX &&
                    m_simulation->GetMcu().SetAnalogInput(static_cast<unsigned>(channel),
                                                          static_cast<std::uint32_t>(std::lround(volts * 1000)));
  if (!bSet)
    throw py::value_error("the " + m_simulation->GetMcu().GetMcuName() + " has no analog input " + std::to_string(channel));
  NoteInReport("adc " + std::to_string(channel) + " " + FormatVolts(volts), "set", true);
}

void CPythonMcu::Pin(const std::string& name, std::optional<bool> level) {
  const py::gil_scoped_release release;
  std::lock_guard lock(m_mutex);
  // The script's grammar, so that a pin means the same in both.
  const IdeCommandLine parsed = CAvrCommandParser::ParseLine("pin " + name + (level ? (*level ? " 1" : " 0") : " z"),
                                                             m_simulation->GetMcu());
  if (parsed.IsError() || !parsed.command || name.find_first_of(" \t") != std::string::npos)
    throw py::value_error(parsed.IsError() ? parsed.strError : "pin: \"" + name + "\" is not a pin name");
  const auto& command = std::any_cast<const AvrCommand&>(parsed.command->program);
  m_simulation->GetMcu().SetPin(command.cPort, command.nBit, command.level);
  NoteInReport("pin " + name + (level ? (*level ? " 1" : " 0") : " z"), "set", true);
}

double CPythonMcu::Press(const std::string& name, double seconds) {
  const py::gil_scoped_release release;
  std::lock_guard lock(m_mutex);
  Prepare();
  const IdeCommandLine parsed = CAvrCommandParser::ParseLine("press " + name + " 0", m_simulation->GetMcu());
  if (parsed.IsError() || !parsed.command || name.find_first_of(" \t") != std::string::npos)
    throw py::value_error(parsed.IsError() ? parsed.strError : "press: \"" + name + "\" is not a pin name");
  const auto& command = std::any_cast<const AvrCommand&>(parsed.command->program);
  std::string error;
  CheckRunEnd(m_simulation->Press({command.cPort, command.nBit}, ToCycles(m_simulation->GetMcu(), seconds, "seconds"),
                                  false, [this] { return !CheckSignals(); }, error),
              error);
  const CAvrMcu& mcu = m_simulation->GetMcu();
  const double now = mcu.CyclesToSeconds(mcu.GetCycle());
  NoteInReport("press " + name + " " + FormatSeconds(seconds), "MCU time " + FormatSeconds(now), true);
  return now;
}

void CPythonMcu::Hx711(std::int64_t counts, const std::string& name) {
  const py::gil_scoped_release release;
  std::lock_guard lock(m_mutex);
  const std::string line = "hx711 " + (name.empty() ? "" : name + " ") + std::to_string(counts);
  const IdeCommandLine parsed = CAvrCommandParser::ParseLine(line, m_simulation->GetMcu());
  if (parsed.IsError() || !parsed.command || name.find_first_of(" \t") != std::string::npos)
    throw py::value_error(parsed.IsError() ? parsed.strError : "hx711: \"" + name + "\" is not a part's name");
  const auto& command = std::any_cast<const AvrCommand&>(parsed.command->program);
  // The parser found the part by this name; the kind tells its class.
  static_cast<CHx711Part*>(m_simulation->GetMcu().FindPart(command.strText))->SetCounts(command.nCounts);
  NoteInReport(line, "set", true);
}

std::vector<std::string> CPythonMcu::Uart() {
  const py::gil_scoped_release release;
  std::lock_guard lock(m_mutex);
  CAvrUart* uart = m_simulation->GetMcu().GetUart();
  std::vector<std::string> fresh;
  if (!uart) return fresh;
  // Lines dropped before this call are gone; UartDropped counts them.
  m_nUartRead = std::max(m_nUartRead, uart->GetFirstKeptLine());
  for (; m_nUartRead < uart->GetLineEnd(); ++m_nUartRead) fresh.push_back(uart->GetLine(m_nUartRead)->strText);
  ReleaseUartLines();
  return fresh;
}

void CPythonMcu::ReleaseUartLines() {
  KeepRecentUartLines();
  if (CAvrUart* uart = m_simulation->GetMcu().GetUart()) uart->ReleaseLinesBefore(std::min(m_nUartRead, m_nUartExpected));
}

std::uint64_t CPythonMcu::UartDropped() {
  const py::gil_scoped_release release;
  std::lock_guard lock(m_mutex);
  const CAvrUart* uart = m_simulation->GetMcu().GetUart();
  return uart ? uart->GetDroppedLines() : 0;
}

void CPythonMcu::UartSend(const std::string& bytes) {
  const py::gil_scoped_release release;
  std::lock_guard lock(m_mutex);
  CAvrUart* uart = m_simulation->GetMcu().GetUart();
  if (!uart) throw py::value_error("the " + m_simulation->GetMcu().GetMcuName() + " has no UART0");
  std::string error;
  if (!uart->Send(bytes, error)) throw py::value_error(error);
  NoteInReport("uart-send " + std::to_string(bytes.size()) + (bytes.size() == 1 ? " byte" : " bytes"), "queued", true);
}

void CPythonMcu::KeepRecentUartLines() {
  const CAvrUart* uart = m_simulation->GetMcu().GetUart();
  if (!uart) return;
  const CAvrMcu& mcu = m_simulation->GetMcu();
  for (std::size_t n = std::max(m_nUartRecent, uart->GetFirstKeptLine()); n < uart->GetLineEnd(); ++n) {
    const UartLine* line = uart->GetLine(n);
    if (!line) continue;
    m_recentUart.emplace_back(mcu.CyclesToSeconds(line->nCycle), line->strText);
    if (m_recentUart.size() > kRecentUartLines) m_recentUart.pop_front();
  }
  m_nUartRecent = uart->GetLineEnd();
}

std::vector<std::pair<double, std::string>> CPythonMcu::UartHistory() {
  const py::gil_scoped_release release;
  std::lock_guard lock(m_mutex);
  KeepRecentUartLines();
  return {m_recentUart.begin(), m_recentUart.end()};
}

void CPythonMcu::ExpectUart(const std::string& text, double within) {
  const py::gil_scoped_release release;
  std::lock_guard lock(m_mutex);
  Prepare();
  const CAvrMcu& mcu = m_simulation->GetMcu();
  std::string error;
  const UartLineWait wait = m_simulation->RunUntilUartLine(text, m_nUartExpected, ToCycles(mcu, within, "within"),
                                                           [this] { return !CheckSignals(); }, error);
  CheckRunEnd(wait.end, error);
  const std::string line = "expect-uart \"" + text + "\"";
  if (wait.line) {
    m_nUartExpected = *wait.line + 1;
    ReleaseUartLines();
    NoteInReport(line, "the UART sent it", true);
    return;
  }
  const CAvrUart* uart = mcu.GetUart();
  const UartLine* last = uart && uart->GetLineEnd() > 0 ? uart->GetLine(uart->GetLineEnd() - 1) : nullptr;
  std::string miss = "no line \"" + text + "\" within " + FormatSeconds(within) + " of MCU time; " +
                     (!uart || uart->GetLineEnd() == 0 ? std::string("nothing came on the UART")
                      : last                           ? "the last line was \"" + CUartText::Printable(last->strText) + "\""
                                                       : std::string("its lines were dropped"));
  if (uart && uart->GetDroppedLines() > 0)
    miss += " (" + std::to_string(uart->GetDroppedLines()) +
            " earlier lines were dropped before uart() or expect_uart() took them: at most " +
            std::to_string(CAvrUart::kMaxKeptLines) + " are kept)";
  NoteInReport(line, miss, false);
  throw CExpectationMissed("expect_uart: " + miss);
}

double CPythonMcu::RunUntil(const std::string& text, double within) {
  const py::gil_scoped_release release;
  std::lock_guard lock(m_mutex);
  CIdeSession& session = Live();
  Prepare();
  std::string error;
  const auto glass = CWiredGlass::FromDisplay(session, error);
  if (!glass) ThrowLinkError("run_until: " + error);
  const CAvrMcu& mcu = m_simulation->GetMcu();
  const std::uint64_t nCycles = ToCycles(mcu, within, "within");
  const GlassWait wait =
      m_simulation->RunUntilGlass(*glass, text, nCycles, [this] { return !CheckSignals(); }, error);
  CheckRunEnd(wait.end, error);
  const std::string line = "run_until \"" + text + "\"";
  if (!wait.nHitCycle) {
    const std::string miss = CAvrSimulation::DescribeGlassMiss(text, static_cast<std::uint32_t>(std::llround(within * 1000)),
                                                               wait, mcu);
    NoteInReport(line, miss, false);
    throw CExpectationMissed(miss);
  }
  // The reading was computed from the wiring; the display has the last word.
  const ExpectOutcome outcome =
      CGlassExpectation::Check(session, text, CGlassExpectation::kDefaultWithinMs, GlassChange::Settled);
  if (GetReport()) GetReport()->NoteExpectation(line, text, outcome, &session.GetWatchFolder());
  if (outcome.result == ExpectResult::Miss) throw CExpectationMissed(outcome.strMessage);
  if (outcome.result == ExpectResult::LinkFailure) ThrowLinkError(outcome.strMessage);
  return mcu.CyclesToSeconds(*wait.nHitCycle);
}

std::vector<std::uint8_t> CPythonMcu::Peek(const std::string& where, unsigned count) {
  // The script's grammar reads "peek  5" as address 5: an empty name must not turn the count into
  // the address.
  if (where.empty()) throw py::value_error("peek: an address or a symbol is missing");
  const py::gil_scoped_release release;
  std::lock_guard lock(m_mutex);
  const IdeCommandLine parsed =
      CAvrCommandParser::ParseLine("peek " + where + " " + std::to_string(count), m_simulation->GetMcu());
  if (parsed.IsError() || where.find_first_of(" \t") != std::string::npos)
    throw py::value_error(parsed.IsError() ? parsed.strError : "peek: \"" + where + "\" is not an address");
  const auto& command = std::any_cast<const AvrCommand&>(parsed.command->program);
  std::vector<std::uint8_t> bytes;
  if (command.bEeprom) {
    bytes.resize(command.nCount);
    m_simulation->GetMcu().ReadEeprom(command.wAddress, bytes);
    return bytes;
  }
  for (std::uint32_t i = 0; i < command.nCount; ++i)
    bytes.push_back(m_simulation->GetMcu().ReadData(static_cast<std::uint16_t>(command.wAddress + i)).value_or(0));
  return bytes;
}

std::uint16_t CPythonMcu::Symbol(const std::string& name) {
  const py::gil_scoped_release release;
  std::lock_guard lock(m_mutex);
  const AvrSymbol* symbol = m_simulation->GetMcu().GetFirmware().FindSymbol(name);
  if (!symbol) throw py::value_error("the firmware has no data symbol \"" + name + "\"");
  return symbol->wAddress;
}

void CPythonMcu::Resync() {
  const py::gil_scoped_release release;
  std::lock_guard lock(m_mutex);
  m_simulation->Attach(&Live());
  std::string error;
  if (!m_simulation->Resync(error)) ThrowLinkError(error);
  if (CRunReport* report = GetReport()) report->SetMcuTime(m_simulation->GetMcu().CyclesToSeconds(m_simulation->GetMcu().GetCycle()));
}

double CPythonMcu::Time() {
  const py::gil_scoped_release release;
  std::lock_guard lock(m_mutex);
  const CAvrMcu& mcu = m_simulation->GetMcu();
  return mcu.CyclesToSeconds(mcu.GetCycle());
}

bool CPythonMcu::IsHalted() {
  const py::gil_scoped_release release;
  std::lock_guard lock(m_mutex);
  return m_simulation->GetMcu().GetState() == AvrState::Halted;
}

std::string CPythonMcu::GetMcuName() {
  const py::gil_scoped_release release;
  std::lock_guard lock(m_mutex);
  return m_simulation->GetMcu().GetMcuName();
}

std::uint32_t CPythonMcu::GetFrequency() {
  const py::gil_scoped_release release;
  std::lock_guard lock(m_mutex);
  return m_simulation->GetMcu().GetFrequency();
}

void BindPythonMcu(py::module_& module) {
  py::register_exception<CFirmwareCrash>(module, "FirmwareCrash", PyExc_RuntimeError);
  py::class_<CPythonMcu, CPythonSession>(module, "_Mcu")
      // The MCU's own options come as one dictionary (mcu, freq, vcc, sample_ms, parts, eeprom_file,
      // eeprom_bytes), so that mcu.py alone decides their Python names and defaults.
      .def(py::init([](const std::string& firmware, const py::dict& mcuOptions, const std::string& display,
                       const std::string& owner, double startTimeout, double replyTimeout, double quitTimeout,
                       const std::string& watchDir, std::optional<double> tick,
                       std::vector<std::string> displayFolders, std::shared_ptr<CRunReport> report) {
             PythonSessionOptions options = MakePythonSessionOptions(
                 display, owner, startTimeout, replyTimeout, quitTimeout, watchDir, tick, std::move(displayFolders));
             options.report = std::move(report);
             return std::make_unique<CPythonMcu>(std::move(options), ReadMcuOptions(firmware, mcuOptions));
           }),
           py::arg("firmware"), py::arg("mcu_options"), py::arg("display"), py::arg("owner"),
           py::arg("start_timeout"), py::arg("reply_timeout"), py::arg("quit_timeout"), py::arg("watch_dir"),
           py::arg("tick"), py::arg("display_folders"), py::arg("report") = nullptr)
      .def("run", &CPythonMcu::Run, py::arg("seconds"))
      // Any int: one out of range is a channel the MCU lacks (ValueError), not a type error.
      .def("adc",
           [](CPythonMcu& mcu, const py::int_& channel, double volts) {
             int overflow = 0;
             const long long number = PyLong_AsLongLongAndOverflow(channel.ptr(), &overflow);
             if (overflow != 0)
               throw py::value_error("the " + mcu.GetMcuName() + " has no analog input " + std::string(py::repr(channel)));
             mcu.Adc(number, volts);
           },
           py::arg("channel"), py::arg("volts"))
      .def("pin", &CPythonMcu::Pin, py::arg("name"), py::arg("level"))
      .def("press", &CPythonMcu::Press, py::arg("name"), py::arg("seconds"))
      .def("hx711", &CPythonMcu::Hx711, py::arg("counts"), py::arg("name"))
      .def("uart", &CPythonMcu::Uart)
      .def("uart_history", &CPythonMcu::UartHistory)
      .def("expect_uart", &CPythonMcu::ExpectUart, py::arg("text"), py::arg("within"))
      .def("uart_send", [](CPythonMcu& mcu, const py::bytes& data) { mcu.UartSend(std::string(data)); }, py::arg("data"))
      .def("uart_dropped", &CPythonMcu::UartDropped)
      .def("run_until", &CPythonMcu::RunUntil, py::arg("text"), py::arg("within"))
      .def("peek", &CPythonMcu::Peek, py::arg("where"), py::arg("count"))
      .def("symbol", &CPythonMcu::Symbol, py::arg("name"))
      .def("resync", &CPythonMcu::Resync)
      .def("time", &CPythonMcu::Time)
      .def("halted", &CPythonMcu::IsHalted)
      .def("mcu_name", &CPythonMcu::GetMcuName)
      .def("frequency", &CPythonMcu::GetFrequency);
}
