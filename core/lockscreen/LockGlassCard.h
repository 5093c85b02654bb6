#pragma once

#include <algorithm>

namespace zazur {

// The glass card behind the lock-screen player.
struct LockGlassCard {
  static constexpr double transparencyMin = 0, transparencyMax = 1;  // lockGlassTransparency
  static constexpr double defaultTransparency = 0.35;
  static constexpr double offsetMin = -1, offsetMax = 1;  // lockCardOffset

  // 0 for no transparency, else up to 0.6 (0.35 gives 0.21).
  static constexpr double tintOpacity(double transparency) {
    if (!(transparency > 0)) return 0;
    return std::min(transparency, 1.0) * 0.6;
  }

  // Moves the card by up to half the free room of its band, either way; no
  // shift when the card does not fit.
  static constexpr double verticalShift(double offset, double bandHeight, double cardHeight) {
    const double room = bandHeight - cardHeight;
    if (!(room >= 0)) return 0;
    const double clamped = offset != offset ? 0 : std::clamp(offset, offsetMin, offsetMax);
    return room * 0.5 * clamped;
  }
};

}  // namespace zazur
