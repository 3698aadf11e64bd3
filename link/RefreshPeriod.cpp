/*
 * Turns text or the environment variable into a refresh period, falling back to the default when
 * the text is unacceptable.
 */
#include "link/RefreshPeriod.h"

#include <charconv>
#include <cstdlib>

std::optional<int> CRefreshPeriod::Parse(std::string_view text) {
  int value = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, status] = std::from_chars(text.data(), end, value);
  // from_chars accepts a leading minus, so it is refused here; stop != end rejects trailing text,
  // e.g. "50ms" stops at 'm' and fails.
  if (text.empty() || text.front() == '-' || status != std::errc{} || stop != end) return std::nullopt;
  if (value < kMinMs || value > kMaxMs) return std::nullopt;
  return value;
}

int CRefreshPeriod::FromEnvironment(std::string& warning) {
  const char* value = std::getenv(kVariable);
  // Unset or empty asks for nothing, so no warning is written.
  if (value == nullptr || *value == '\0') return kDefaultMs;
  if (const auto period = Parse(value)) return *period;
  warning = std::string(kVariable) + "=\"" + value + "\" is not a number of milliseconds from " +
            std::to_string(kMinMs) + " to " + std::to_string(kMaxMs) + "; the panel refreshes every " +
            std::to_string(kDefaultMs) + " ms";
  return kDefaultMs;
}

int CRefreshPeriod::FromEnvironment() {
  std::string ignored;
  return FromEnvironment(ignored);
}
