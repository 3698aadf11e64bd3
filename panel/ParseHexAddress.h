#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The address typed into a property dialog: hexadecimal digits in either case, after an
// optional "0x" or "0X" prefix that only counts when something follows it. Digits beyond eight
// wrap the 32-bit value; the dialogs keep its low 16 bits. Any other character, a blank or a
// sign included, refuses the whole text. An empty text is address 0.
std::optional<std::uint32_t> ParseHexAddress(std::u16string_view text);
