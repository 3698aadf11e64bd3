#pragma once
// CGlassText: the glass read as text, the way a person reads the display. Scripts compare
// against this text, so its format is an interface:
//   - fields joined by one blank, each present only when something of it is lit, in this order:
//     Auto, Round, the number, g, kg, OZ, Sec;
//   - the number: digits 1 to 6 left to right, each as its character (an unlit digit as a
//     blank), and after digit i (1 to 5) ':' when colon i is lit and '.' when point i is lit;
//     then blanks at both ends removed, and '-' put directly in front when the minus is lit;
//   - a digit reads as 0-9, '-' (g alone), one of the letters A b C c d E F H h J L n o P r t U
//     u y, or '?' for any other lit set;
//   - a disabled picture reads as unlit.
// The default panel, everything lit, reads "Auto Round -8:.8:.8:.8:.8:.8 g kg OZ Sec".
//
// Pictures are found by their names ("Auto", "Negative", "Number1", "DoubleDot1", "Dot1" ...);
// a picture the panel lacks reads as unlit.
//
// Threads: any thread. A snapshot loads each picture's state once (a digit's seven segments in
// one load), so a text never mixes two memory reports within one digit; the panel's list must
// not change length meanwhile (it does not between the layout and the window's end).

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class CDigitalObject;

// What one picture shows at one moment.
struct GlassPicture {
  std::u16string strName;
  bool bDigit = false;
  bool bEnabled = true;
  // A single picture: 1 lit, 0 dark. A digit: bit n for segment a + n.
  std::uint8_t nLit = 0;

  // Lit as the screen shows it: a disabled picture shows its grey ghost, never lit.
  std::uint8_t ShownLit() const { return bEnabled ? nLit : 0; }
};

class CGlassText {
public:
  using ObjectList = std::span<const std::unique_ptr<CDigitalObject>>;

  // Every picture of `objects`, in list order.
  static std::vector<GlassPicture> TakeSnapshot(ObjectList objects);
  static std::string Read(std::span<const GlassPicture> pictures);
  static std::string Read(ObjectList objects) { return Read(TakeSnapshot(objects)); }

  // The character a digit shows for its lit segments (bit n = segment a + n): ' ' for none.
  static char DigitCharacter(std::uint8_t segments);
};
