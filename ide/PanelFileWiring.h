// CPanelFileWiring: the wiring a panel file records, as the self-test's report names it: each
// picture's name, kind, enabled state, address and bit index(es), in the file's order.
//
// It reads a file the display itself saved (the self-test asks the display for one), so the
// layout is the display's own: the sections "SingleObject" and "MultiObject", one element per
// picture named after it. Elements of any other shape are skipped, and numbers that do not
// read as 0..65535 are taken as they would load: never from memory outside that range.

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct PictureWiring {
  std::string strName;
  bool bDigit = false;
  bool bEnabled = false;
  std::uint16_t wAddress = 0;
  // One bit index for a single picture, seven (segments a..g) for a digit.
  std::vector<std::uint16_t> bitIndexes;
};

class CPanelFileWiring {
 public:
  // Nothing with error set when the file cannot be read or holds neither section.
  static std::optional<std::vector<PictureWiring>> Load(const std::string& path, std::string& error);
  // The entry of that name; null when the file has none.
  static const PictureWiring* Find(const std::vector<PictureWiring>& wiring, const std::string& name);
};
