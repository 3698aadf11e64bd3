#include "panel/ParseHexAddress.h"

namespace {

std::optional<std::uint32_t> HexDigitValue(char16_t c) {
  if (c >= u'0' && c <= u'9')
    return static_cast<std::uint32_t>(c - u'0');
  if (c >= u'a' && c <= u'f')
    return static_cast<std::uint32_t>(c - u'a' + 10);
  if (c >= u'A' && c <= u'F')
    return static_cast<std::uint32_t>(c - u'A' + 10);
  return std::nullopt;
}

bool HasHexPrefix(std::u16string_view text) {
  // "0x" alone is two characters and so is read as the digits '0' and 'x', and refused.
  return text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X');
}

} // namespace

std::optional<std::uint32_t> ParseHexAddress(std::u16string_view text) {
  if (HasHexPrefix(text))
    text.remove_prefix(2);
  std::uint32_t value = 0;
  for (const char16_t c : text) {
    const auto digit = HexDigitValue(c);
    if (!digit)
      return std::nullopt;
    value = value * 16u + *digit; // unsigned: wraps modulo 2^32
  }
  return value;
}
