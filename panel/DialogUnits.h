#pragma once

#include <QRect>
#include <QSize>

// Dialog units of the window templates turned into pixels. A horizontal unit is a quarter of
// the dialog font's average character width and a vertical unit an eighth of its height; the
// templates' fonts give 6 x 13 pixels at 8 points and 7 x 15 at 9. Fixed base units keep every
// window the same size whatever fonts the machine has.
struct CDialogUnits {
  int m_nBaseX;
  int m_nBaseY;

  static constexpr int Scale(int units, int base, int per) {
    // Rounded to the nearest pixel, as MulDiv does.
    return (units * base + per / 2) / per;
  }
  constexpr int ToPixelsX(int units) const { return Scale(units, m_nBaseX, 4); }
  constexpr int ToPixelsY(int units) const { return Scale(units, m_nBaseY, 8); }
  constexpr QSize ToPixels(int cx, int cy) const { return QSize(ToPixelsX(cx), ToPixelsY(cy)); }
  constexpr QRect ToPixels(int x, int y, int cx, int cy) const {
    return QRect(ToPixelsX(x), ToPixelsY(y), ToPixelsX(cx), ToPixelsY(cy));
  }
};

inline constexpr CDialogUnits kDialogUnits8pt{6, 13};
inline constexpr CDialogUnits kDialogUnits9pt{7, 15};
