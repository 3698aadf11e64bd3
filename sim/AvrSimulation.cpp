#include "sim/AvrSimulation.h"

#include <algorithm>
#include <cstdio>
#include <thread>

using Clock = std::chrono::steady_clock;

CAvrSimulation::CAvrSimulation(std::unique_ptr<CAvrMcu> mcu, std::uint32_t nSampleMs)
    : m_mcu(std::move(mcu)), m_tLastResync(Clock::now()) {
  m_mcu->SetSamplePeriod(std::max<std::uint64_t>(1, m_mcu->MillisecondsToCycles(std::max<std::uint32_t>(1, nSampleMs))));
}

bool CAvrSimulation::Resync(std::string& error) {
  m_tLastResync = Clock::now();
  return !m_session || m_reporter.Resync(*m_session, *m_mcu, error);
}

bool CAvrSimulation::ResyncWhenDue(std::string& error) {
  if (Clock::now() - m_tLastResync < kResyncPeriod) return true;
  return Resync(error);
}

bool CAvrSimulation::EnsureTrace(std::string& error) {
  if (m_strTracePath.empty() || m_trace) return true;
  m_trace = CAvrTrace::Create(*m_mcu, m_strTracePath, m_reporter.GetAddresses(), error);
  return m_trace != nullptr;
}

bool CAvrSimulation::EndOfPeriod(std::string& error) {
  if (m_trace) m_trace->Sample(*m_mcu);
  if (!m_session) return true;
  if (!ResyncWhenDue(error)) return false;
  return !m_reporter.IsRealTimeSample() || m_reporter.Report(*m_session, *m_mcu, false, error);
}

bool CAvrSimulation::WhileHeld(std::string& error) {
  // simavr looks at the debugger's connection in each avr_run; between looks a short pause,
  // so that a held MCU costs no processor.
  std::this_thread::sleep_for(std::chrono::milliseconds(kHeldPollMs));
  if (!m_session) return true;
  if (!ResyncWhenDue(error)) return false;
  if (Clock::now() - m_tLastHeldReport < std::chrono::milliseconds(kHeldReportMs)) return true;
  m_tLastHeldReport = Clock::now();
  return m_reporter.Report(*m_session, *m_mcu, false, error);
}

bool CAvrSimulation::SleepUntil(Clock::time_point until, const std::function<bool()>& onSlice) {
  for (auto now = Clock::now(); now < until; now = Clock::now()) {
    std::this_thread::sleep_for(std::min<Clock::duration>(until - now, std::chrono::milliseconds(kSleepSliceMs)));
    if (onSlice && !onSlice()) return false;
  }
  return true;
}

AvrRunEnd CAvrSimulation::Run(std::uint64_t nCycles, bool bPaced, const std::function<bool()>& onSlice,
                              std::string& error) {
  const std::uint64_t nStart = m_mcu->GetCycle();
  const std::uint64_t nEnd = nStart + nCycles;
  Clock::time_point tStart = Clock::now();
  AvrRunEnd end = AvrRunEnd::Done;
  if (!EnsureTrace(error)) return AvrRunEnd::LinkFailed;
  while (m_mcu->GetCycle() < nEnd) {
    const bool bPeriodEnded = m_mcu->RunUntil(nEnd);
    if (m_mcu->GetState() == AvrState::Stopped) {
      // Held by the debugger: the display goes on showing the memory as it stands, and the
      // time held does not count against the pace.
      const Clock::time_point tHeld = Clock::now();
      if (!WhileHeld(error)) return AvrRunEnd::LinkFailed;
      if (onSlice && !onSlice()) {
        end = AvrRunEnd::Stopped;
        break;
      }
      tStart += Clock::now() - tHeld;
      continue;
    }
    if (m_mcu->GetState() != AvrState::Running) {
      end = m_mcu->GetState() == AvrState::Halted ? AvrRunEnd::Halted : AvrRunEnd::Crashed;
      break;
    }
    // Asked from inside the MCU (a line awaited came): the run ends right there.
    if (m_mcu->IsStopRequested()) break;
    if (!bPeriodEnded) continue;
    if (!EndOfPeriod(error)) return AvrRunEnd::LinkFailed;
    if (bPaced) {
      const auto simulated = std::chrono::duration<double>(m_mcu->CyclesToSeconds(m_mcu->GetCycle() - nStart));
      if (!SleepUntil(tStart + std::chrono::duration_cast<Clock::duration>(simulated), onSlice)) {
        end = AvrRunEnd::Stopped;
        break;
      }
    }
    if (onSlice && !onSlice()) {
      end = AvrRunEnd::Stopped;
      break;
    }
  }
  if (m_trace) {
    m_trace->Sample(*m_mcu);
    m_trace->Flush();
  }
  // The simulation stops here: the display learns where the firmware left its bytes.
  if (m_session && !m_reporter.Report(*m_session, *m_mcu, false, error)) return AvrRunEnd::LinkFailed;
  return end;
}

AvrRunEnd CAvrSimulation::Press(const AvrPin& pin, std::uint64_t nCycles, bool bPaced,
                                const std::function<bool()>& onSlice, std::string& error) {
  // Let go, the pin goes back to what held it before: nothing, or a level `pin` set, such as
  // the external pull-up of a button.
  const std::optional<bool> before = m_mcu->GetDrivenLevel(pin);
  m_mcu->DrivePin(pin, false);
  const AvrRunEnd end = Run(nCycles, bPaced, onSlice, error);
  m_mcu->DrivePin(pin, before);
  return end;
}

UartLineWait CAvrSimulation::RunUntilUartLine(const std::string& text, std::size_t nFirstLine, std::uint64_t nCycles,
                                              const std::function<bool()>& onSlice, std::string& error) {
  UartLineWait wait;
  CAvrUart* uart = m_mcu->GetUart();
  if (uart) {
    for (std::size_t n = std::max(nFirstLine, uart->GetFirstKeptLine()); n < uart->GetLineEnd(); ++n)
      if (uart->GetLine(n)->strText == text) {
        wait.line = n;
        return wait;
      }
    // Heard inside the instruction that ends the line: the MCU stops after it, not a sample
    // period later.
    uart->SetLineListener([&](std::size_t nLine, const UartLine& line) {
      if (wait.line || line.strText != text) return;
      wait.line = nLine;
      m_mcu->RequestStop();
    });
  }
  wait.end = Run(nCycles, false, [&] { return !wait.line && (!onSlice || onSlice()); }, error);
  if (uart) uart->SetLineListener({});
  if (wait.line && wait.end == AvrRunEnd::Stopped) wait.end = AvrRunEnd::Done;
  return wait;
}

std::string CAvrSimulation::ReadGlass(const CWiredGlass& glass) const {
  // An address with no memory behind it reads as 0, as the reporter tells the display.
  return glass.Read([this](std::uint16_t wAddress) { return m_mcu->ReadData(wAddress).value_or(0); });
}

GlassWait CAvrSimulation::RunUntilGlass(const CWiredGlass& glass, const std::string& text, std::uint64_t nCycles,
                                        const std::function<bool()>& onSlice, std::string& error) {
  GlassWait wait;
  const auto look = [&] {
    std::string reading = ReadGlass(glass);
    if (wait.readings.empty() || wait.readings.back().strGlass != reading)
      wait.readings.push_back({std::move(reading), m_mcu->GetCycle()});
    if (wait.readings.back().strGlass == text) wait.nHitCycle = m_mcu->GetCycle();
    return wait.nHitCycle.has_value();
  };
  if (look()) return wait;
  const std::uint64_t nDeadline = m_mcu->GetCycle() + nCycles;
  while (!wait.nHitCycle && m_mcu->GetCycle() < nDeadline && m_mcu->IsAlive()) {
    wait.end = Run(nDeadline - m_mcu->GetCycle(), false, [&] { return !look() && (!onSlice || onSlice()); }, error);
    if (wait.nHitCycle) wait.end = AvrRunEnd::Done;
    if (wait.end != AvrRunEnd::Done) break;
  }
  // The last period may have ended at the deadline, after the last look.
  if (!wait.nHitCycle && wait.end == AvrRunEnd::Done) look();
  return wait;
}

std::string CAvrSimulation::DescribeGlassMiss(const std::string& text, std::uint32_t nWithinMs, const GlassWait& wait,
                                              const CAvrMcu& mcu) {
  std::string message = "run-until: the glass did not read \"" + text + "\" within " + std::to_string(nWithinMs) +
                        " ms of MCU time; it read:";
  const std::size_t first = wait.readings.size() > kMaxReadingsShown ? wait.readings.size() - kMaxReadingsShown : 0;
  if (first > 0) message += "\n  (" + std::to_string(first) + " earlier readings left out)";
  for (std::size_t i = first; i < wait.readings.size(); ++i) {
    char when[48];
    std::snprintf(when, sizeof when, "%12.3f ms", mcu.CyclesToSeconds(wait.readings[i].nCycle) * 1000.0);
    message += "\n  " + std::string(when) + "  \"" + wait.readings[i].strGlass + "\"";
  }
  return message;
}
