// CWiringSelfTest: learns the panel's wiring from the running display by driving memory and
// watching the glass, and reports the faults a firmware author would trip over: a bit that
// lights more than one picture or segment, a picture or segment that never lights (its bit
// index is 8 or more) and a disabled picture.
//
// One step per bit would cost a refresh tick per bit (a minute for the whole panel). Instead
// every bit of every watched address gets a code from 1 to 8N, and step k sets exactly the bits
// whose code has bit k set. After ceil(log2(8N + 1)) steps, the steps in which a part lit spell
// the code of the bit that drives it; a part that lit in no step has no bit at all, because no
// code is zero. A disabled part shows as such in every step.
//
// The panel file, saved by the display into a temporary file that is removed again, gives the
// report its wiring for parts the glass cannot show (disabled, never lit) and is checked
// against what was learned. Memory of every watched address is reported as zero at the end;
// no file is changed.

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/WinTypes.h"
#include "ide/IdeSession.h"
#include "ide/PanelFileWiring.h"

// One single picture or one segment of a digit, as the self-test found it.
struct LearnedPart {
  enum class State : std::uint8_t { Wired, NeverLit, Disabled };

  std::string strPicture;
  int nSegment = -1;          // -1 for a single picture, 0..6 for segments a..g
  State state = State::Wired;
  bool bFromGlass = false;    // address and bit learned from the glass, else from the panel file
  bool bKnown = false;        // address and bit are known at all
  std::uint16_t wAddress = 0;
  std::uint16_t wBit = 0;

  // "Auto" or "Number1.c".
  std::string GetName() const;
};

struct SelfTestReport {
  std::vector<LearnedPart> parts;
  std::vector<std::string> faults;
  unsigned nSteps = 0;
  std::uint64_t nTicks = 0;   // refresh ticks from the first step to the last reading
  double dSeconds = 0;

  bool IsClean() const { return faults.empty(); }
  // The map as a table, then the faults, then a summary line.
  std::string Format() const;
};

class CWiringSelfTest {
 public:
  // How long one step may wait for the refresh tick that shows it.
  static constexpr DWORD kStepTimeoutMs = 5000;

  // panelFile empty: the wiring the display has; else that file is loaded first. Nothing with
  // error set when the link fails or the display shows no glass.
  static std::optional<SelfTestReport> Run(CIdeSession& session, const std::string& panelFile, std::string& error);
};
