// GlassReading: one tick of the display's glass as the display writes it into the watch folder
// (latest.json, and each line of glass.jsonl): one JSON object
//   {"tick":N,"ms":M,"changed":true|false,"glass":"TEXT","png":"tick-NNNNNN.png","pictures":{...}}
// where "pictures" maps every picture's name, in the panel's order, to what the screen shows:
// "1"/"0" for a single picture, seven such characters (segments a..g) for a digit, "x" for
// each part of a disabled picture.
//
// The file comes from another process and is untrusted: parsing checks every character, keeps
// nesting shallow, and returns nothing for text that is not such an object. Members it does not
// know are skipped, so a display that writes more still reads.

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct GlassReading {
  std::uint64_t nTick = 0;
  std::uint64_t nMs = 0;
  bool bChanged = false;
  std::string strGlass;   // UTF-8
  std::string strPng;
  // (name, state) in the panel's order.
  std::vector<std::pair<std::string, std::string>> pictures;

  // The state of the named picture; nothing when the glass has no picture of that name.
  std::optional<std::string_view> FindPicture(std::string_view name) const;
};

std::optional<GlassReading> ParseGlassReading(std::string_view json);
