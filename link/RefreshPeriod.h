// CRefreshPeriod: how often the display's refresh timer repaints the panel.
//
// The timer runs every kDefaultMs unless VITREL_REFRESH_MS asks for another period from kMinMs
// to kMaxMs. A test suite sets a short period so that a check of the glass waits a few
// milliseconds instead of a second; people watching the panel keep the default. The IDE side
// reads the same variable to know the tick of a display that inherits it.

#pragma once

#include <optional>
#include <string>
#include <string_view>

class CRefreshPeriod {
 public:
  static constexpr const char* kVariable = "VITREL_REFRESH_MS";
  static constexpr int kDefaultMs = 1000;
  static constexpr int kMinMs = 10;
  static constexpr int kMaxMs = 1000;

  // The period text asks for: a whole decimal number of milliseconds from kMinMs to kMaxMs,
  // nothing else (no sign, blank or unit).
  static std::optional<int> Parse(std::string_view text);
  // The period the environment asks for. Unset or empty: the default. Any other unacceptable
  // value: the default, with the line to tell the user in warning.
  static int FromEnvironment(std::string& warning);
  static int FromEnvironment();
};
