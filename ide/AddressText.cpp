#include "ide/AddressText.h"

#include <cstdio>

std::string CAddressText::Format(std::uint32_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(address));
  return text;
}
