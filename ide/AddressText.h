// CAddressText: a data-memory address as every message, table and page of the IDE side shows
// it: "0x" and at least four upper-case hex digits ("0x0020"), the form the property dialog's
// "%04X" box uses, so that what a user reads here is what they type there.

#pragma once

#include <cstdint>
#include <string>

class CAddressText {
 public:
  static std::string Format(std::uint32_t address);
};
