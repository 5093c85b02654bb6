#pragma once
// Measuring the camera housing, choosing the screens that get a notch panel,
// and the small sizing constants the notch views and the settings share.
// Geometry is in points, y up, origin at the bottom-left of the first screen.

#include "core/notch/NotchEnums.h"

#include <QSizeF>

#include <cstdint>
#include <vector>

namespace zazur {

// What the screen-selection rule needs to know of one screen.
struct ScreenDescriptor {
  std::uint32_t id = 0;   // display number; 0 when the screen has none
  bool hasNotch = false;  // top safe-area inset > 0
  bool isMain = false;    // first in the system's screen list
  bool operator==(const ScreenDescriptor&) const = default;
};

struct PillScreens {
  // The display numbers of the screens that get a panel, in panel order.
  static std::vector<std::uint32_t> select(const std::vector<ScreenDescriptor>& screens, PillDisplayMode mode);
};

struct NotchSizing {
  // The part of the gap between the two top auxiliary areas not drawn as notch.
  static constexpr double hardwareWidthInset = 10;
  // A screen without a notch is drawn with a notch this wide.
  static constexpr double fallbackWidth = 190;

  // Detected size less the inset (with a notch) plus the adjustment; never
  // below 1 × 1, NaN becomes 1.
  static QSizeF drawnSize(QSizeF detected, bool hasNotch, QSizeF adjustment);
};

struct NotchCap {
  static constexpr double padding = 16;
  static constexpr double playerGlassStripHeight = 52;
  static double height(double notchHeight, double pillHeight, bool coverBelow);
};

struct Adjustment {
  struct Range {
    double lower, upper;
  };
  static constexpr Range notchSize{-24, 24};     // points
  static constexpr Range lyricsOffset{-15, 15};  // seconds
  // Infinite or NaN gives 0; anything else is clamped into the range.
  static double clamped(double value, Range range);
};

}  // namespace zazur
