#pragma once
// The fake display's panel: the 23 pictures of the scale under their names, wired to memory
// bits, lit from memory reports, read as text and written into a watch folder at each tick, so
// that the glass tools (expect, snapshot, selftest, the Python client) can be tested without
// the real window.
//
// Lighting follows the display's rules: every part starts lit, a report changes only parts
// whose address it carries (the first entry for an address wins), a bit index of 8 or more
// never lights, a disabled picture shows "x". The glass text covers what the tests drive:
// digits 0-9, '-' and blanks, '?' for any other set of segments.
//
// Default wiring: Auto, Round, Negative, G, KG, OZ, Second on bits 0..6 of 0x0020; DoubleDot1..5
// on bits 0..4 of 0x0021; Dot1..5 on bits 0..4 of 0x0022; Number1..6 on 0x0023..0x0028, segments
// a..g on bits 0..6. Loading a panel file re-wires the pictures it names.
//
// One lock guards the state: the link's packets and the tick thread both touch it.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "ide/PanelFileWiring.h"

namespace fake_panel {

struct Picture {
  std::string strName;
  bool bDigit = false;
  bool bEnabled = true;
  std::uint16_t wAddress = 0;
  std::vector<std::uint16_t> bits;   // 1 or 7
  std::vector<bool> lit;             // same size, all true at the start
};

inline std::vector<Picture> DefaultPictures() {
  std::vector<Picture> pictures;
  const auto single = [&](const char* name, std::uint16_t address, std::uint16_t bit) {
    pictures.push_back({name, false, true, address, {bit}, {true}});
  };
  const auto digit = [&](int n) {
    pictures.push_back({"Number" + std::to_string(n), true, true, static_cast<std::uint16_t>(0x22 + n),
                        {0, 1, 2, 3, 4, 5, 6}, std::vector<bool>(7, true)});
  };
  const char* words[] = {"Auto", "Round", "Negative", "G", "KG", "OZ", "Second"};
  for (std::uint16_t i = 0; i < 7; ++i) single(words[i], 0x20, i);
  // The panel's own order: digit i, then colon i and point i.
  for (int n = 1; n <= 6; ++n) {
    digit(n);
    if (n == 6) break;
    single(("DoubleDot" + std::to_string(n)).c_str(), 0x21, static_cast<std::uint16_t>(n - 1));
    single(("Dot" + std::to_string(n)).c_str(), 0x22, static_cast<std::uint16_t>(n - 1));
  }
  return pictures;
}

// Segments a..g as bits 0..6.
inline char ReadDigit(unsigned segments) {
  static const std::map<unsigned, char> kDigits = {
      {0x3F, '0'}, {0x06, '1'}, {0x5B, '2'}, {0x4F, '3'}, {0x66, '4'}, {0x6D, '5'},
      {0x7D, '6'}, {0x07, '7'}, {0x7F, '8'}, {0x6F, '9'}, {0x40, '-'}, {0x00, ' '}};
  const auto found = kDigits.find(segments);
  return found == kDigits.end() ? '?' : found->second;
}

inline std::string JsonEscape(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

class CFakePanel {
 public:
  CFakePanel() : m_pictures(DefaultPictures()) {}

  void ApplyMemory(std::span<const std::byte> payload) {
    std::map<std::uint16_t, std::uint8_t> values;
    const std::size_t count = payload.empty() ? 0 : std::to_integer<std::size_t>(payload[0]);
    for (std::size_t i = 0; i < count && 4 + 3 * i <= payload.size(); ++i)
      values.emplace(static_cast<std::uint16_t>(std::to_integer<unsigned>(payload[1 + 3 * i]) |
                                                std::to_integer<unsigned>(payload[2 + 3 * i]) << 8),
                     std::to_integer<std::uint8_t>(payload[3 + 3 * i]));
    std::lock_guard lock(m_mutex);
    for (Picture& picture : m_pictures) {
      const auto found = values.find(picture.wAddress);
      if (found == values.end()) continue;
      for (std::size_t i = 0; i < picture.bits.size(); ++i)
        picture.lit[i] = picture.bits[i] < 8 && (found->second >> picture.bits[i] & 1);
    }
  }

  std::vector<std::uint16_t> CollectAddresses() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::uint16_t> addresses;
    for (const Picture& picture : m_pictures)
      if (std::find(addresses.begin(), addresses.end(), picture.wAddress) == addresses.end())
        addresses.push_back(picture.wAddress);
    return addresses;
  }

  void Load(const std::string& path) {
    std::string error;
    const auto wiring = CPanelFileWiring::Load(path, error);
    if (!wiring) return;
    std::lock_guard lock(m_mutex);
    for (Picture& picture : m_pictures) {
      const PictureWiring* file = CPanelFileWiring::Find(*wiring, picture.strName);
      if (!file || file->bitIndexes.size() != picture.bits.size()) continue;
      picture.bEnabled = file->bEnabled;
      picture.wAddress = file->wAddress;
      picture.bits = file->bitIndexes;
    }
  }

  void Save(const std::string& path) const {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Option>\r\n<RealTimeSample>FALSE</RealTimeSample>\r\n"
                       "</Option>\r\n";
    {
      std::lock_guard lock(m_mutex);
      for (const bool bDigits : {false, true}) {
        text += bDigits ? "<MultiObject>\r\n" : "<SingleObject>\r\n";
        for (const Picture& picture : m_pictures) {
          if (picture.bDigit != bDigits) continue;
          text += "<" + picture.strName + ">\r\n<Enabled>" + (picture.bEnabled ? "TRUE" : "FALSE") + "</Enabled>\r\n";
          text += "<Address>" + std::to_string(picture.wAddress) + "</Address>\r\n";
          for (std::size_t i = 0; i < picture.bits.size(); ++i) {
            const std::string tag = bDigits ? "Seg" + std::to_string(i + 1) + "BitIndex" : "BitIndex";
            text += "<" + tag + ">" + std::to_string(picture.bits[i]) + "</" + tag + ">\r\n";
          }
          text += "</" + picture.strName + ">\r\n";
        }
        text += bDigits ? "</MultiObject>\r\n" : "</SingleObject>\r\n";
      }
    }
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
      std::fwrite(text.data(), 1, text.size(), file);
      std::fclose(file);
    }
  }

  // The glass as text and the "pictures" member of a watch-folder line.
  std::pair<std::string, std::string> Read() const {
    std::lock_guard lock(m_mutex);
    std::string number, words[7], pictures;
    for (const Picture& picture : m_pictures) {
      std::string shown;
      for (std::size_t i = 0; i < picture.lit.size(); ++i) shown += !picture.bEnabled ? 'x' : picture.lit[i] ? '1' : '0';
      pictures += (pictures.empty() ? "\"" : ",\"") + JsonEscape(picture.strName) + "\":\"" + shown + "\"";
      const bool bLit = picture.bEnabled && picture.lit[0];
      if (picture.bDigit) {
        unsigned segments = 0;
        for (std::size_t i = 0; i < 7 && picture.bEnabled; ++i) segments |= picture.lit[i] ? 1u << i : 0;
        number += ReadDigit(segments);
      } else if (picture.strName.rfind("DoubleDot", 0) == 0) {
        if (bLit) number += ':';
      } else if (picture.strName.rfind("Dot", 0) == 0) {
        if (bLit) number += '.';
      } else {
        static const char* kOrder[] = {"Auto", "Round", "Negative", "G", "KG", "OZ", "Second"};
        static const char* kText[] = {"Auto", "Round", "-", "g", "kg", "OZ", "Sec"};
        for (int i = 0; i < 7; ++i)
          if (bLit && picture.strName == kOrder[i]) words[i] = kText[i];
      }
    }
    const auto first = number.find_first_not_of(' ');
    number = first == std::string::npos ? "" : number.substr(first, number.find_last_not_of(' ') - first + 1);
    if (!words[2].empty()) number = "-" + number;
    std::string glass;
    for (const std::string& field : {words[0], words[1], number, words[3], words[4], words[5], words[6]})
      if (!field.empty()) glass += (glass.empty() ? "" : " ") + field;
    return {glass, "{" + pictures + "}"};
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<Picture> m_pictures;
};

}  // namespace fake_panel
