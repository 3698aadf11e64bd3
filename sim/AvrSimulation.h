// CAvrSimulation: the one run loop that owns simulated time. It advances the MCU one sample
// period at a time, and between periods reports to the display (when one is attached) and
// paces to the wall clock (when asked).
//
// Reporting: with "Real Time Sample" on, the watched bytes that changed go out at the end of
// every sample period; on or off, they go out when a run ends (the simulation stops). The
// display is asked `u` again once a second of wall time, so a re-wire or a ticked box in its
// property dialogs takes effect while the firmware runs.
//
// Pacing never spins: when the MCU is ahead of the wall clock the loop sleeps, in slices of at
// most kSleepSliceMs so that the caller's check between slices (an interrupt, a closed window)
// is never far away. When the MCU is slower than the wall clock it simply runs flat out.

#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ide/IdeSession.h"
#include "ide/WiredGlass.h"
#include "sim/AvrMcu.h"
#include "sim/AvrReporter.h"
#include "sim/AvrTrace.h"

// LinkFailed: the display's link failed, or the trace file could not be written (error says).
enum class AvrRunEnd : std::uint8_t { Done, Halted, Crashed, Stopped, LinkFailed };

// How a wait for a UART line ended: the line's index when it came, and how the run ended
// (Done when the time ran out or the line came).
struct UartLineWait {
  std::optional<std::size_t> line;
  AvrRunEnd end = AvrRunEnd::Done;
};

// How a wait for the glass ended: the MCU cycle of the sample period where the glass first read
// the text, every reading seen on the way with the cycle where it began, and how the run ended.
struct GlassWait {
  struct Reading {
    std::string strGlass;
    std::uint64_t nCycle = 0;
  };
  std::optional<std::uint64_t> nHitCycle;
  std::vector<Reading> readings;
  AvrRunEnd end = AvrRunEnd::Done;
};

class CAvrSimulation {
 public:
  static constexpr std::uint32_t kDefaultSampleMs = 10;
  static constexpr std::uint32_t kSleepSliceMs = 50;
  static constexpr std::chrono::milliseconds kResyncPeriod{1000};
  // While the debugger holds the MCU: how often its connection is looked at, and how often the
  // display is told what changed (memory the debugger wrote, or bytes a breakpoint left).
  static constexpr std::uint32_t kHeldPollMs = 2;
  static constexpr std::uint32_t kHeldReportMs = 50;

  CAvrSimulation(std::unique_ptr<CAvrMcu> mcu, std::uint32_t nSampleMs);

  CAvrMcu& GetMcu() { return *m_mcu; }
  const CAvrMcu& GetMcu() const { return *m_mcu; }
  CAvrReporter& GetReporter() { return m_reporter; }

  // Traces the run into a VCD file from the first run on (the watch as the display has it
  // then); the file is complete when the simulation goes.
  void SetTracePath(std::string path) { m_strTracePath = std::move(path); }
  const CAvrTrace* GetTrace() const { return m_trace.get(); }

  // The display the simulation reports to; null: none (the MCU runs alone).
  void Attach(CIdeSession* session) { m_session = session; }
  // Asks `u` and reports every watched byte (after the display starts, a load, a self-test).
  bool Resync(std::string& error);
  // Asks `u` again when a second of wall time has passed since the last time.
  bool ResyncWhenDue(std::string& error);

  // Runs nCycles more cycles, then reports. onSlice runs after every sample period and every
  // pacing sleep; when it returns false the run stops (Stopped). bPaced: keep time with the
  // wall clock.
  AvrRunEnd Run(std::uint64_t nCycles, bool bPaced, const std::function<bool()>& onSlice, std::string& error);
  // Holds pin low, as a button to ground does, for a Run of nCycles, then lets it go back to
  // what held it before (nothing, or a level SetPin gave it) however the run ended.
  AvrRunEnd Press(const AvrPin& pin, std::uint64_t nCycles, bool bPaced, const std::function<bool()>& onSlice,
                  std::string& error);
  // Runs, unpaced, at most nCycles more cycles until UART0 has sent the line text, looking at
  // the lines from nFirstLine on (those before were seen already); the MCU stops at the end of
  // the instruction that ended the line.
  UartLineWait RunUntilUartLine(const std::string& text, std::size_t nFirstLine, std::uint64_t nCycles,
                                const std::function<bool()>& onSlice, std::string& error);
  // Runs, unpaced, at most nCycles more cycles until the glass, computed from the wiring and the
  // watched bytes at the end of each sample period (and once before the MCU runs), reads text.
  // The run stops at the end of that period, and the display is told the bytes as they stand.
  GlassWait RunUntilGlass(const CWiredGlass& glass, const std::string& text, std::uint64_t nCycles,
                          const std::function<bool()>& onSlice, std::string& error);
  // A miss of RunUntilGlass for people: what was awaited, and the readings seen with their MCU
  // times (the last kMaxReadingsShown of them).
  static constexpr std::size_t kMaxReadingsShown = 12;
  static std::string DescribeGlassMiss(const std::string& text, std::uint32_t nWithinMs, const GlassWait& wait,
                                       const CAvrMcu& mcu);
  // What the glass reads now by the wiring, for the bytes the display is being told.
  std::string ReadGlass(const CWiredGlass& glass) const;

 private:
  bool EndOfPeriod(std::string& error);
  // Starts the trace when one is asked for and none runs yet; false with error set when the file
  // cannot be written.
  bool EnsureTrace(std::string& error);
  bool SleepUntil(std::chrono::steady_clock::time_point until, const std::function<bool()>& onSlice);
  // One pause while the debugger holds the MCU; false when the link failed.
  bool WhileHeld(std::string& error);

  std::unique_ptr<CAvrMcu> m_mcu;
  // Declared after the MCU so that it goes first: it holds the MCU's IRQs and a cycle timer.
  std::unique_ptr<CAvrTrace> m_trace;
  std::string m_strTracePath;
  CAvrReporter m_reporter;
  CIdeSession* m_session = nullptr;
  std::chrono::steady_clock::time_point m_tLastResync;
  std::chrono::steady_clock::time_point m_tLastHeldReport;
};
