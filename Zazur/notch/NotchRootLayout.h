#pragma once
// The decisions of the notch's root view for one screen: which content the
// pill carries, its size and corner radius, whether its surface is glass,
// and how tall the black cap over the camera housing is.

#include "Zazur/notch/NotchViewState.h"

#include <QSizeF>

#include <cstdint>
#include <optional>

namespace zazur {

// The screen one root view belongs to.
struct NotchScreen {
  QSizeF notchSize{200, 32};
  bool hasNotch = true;
  std::uint32_t screenID = 1;
};

enum class NotchContent { expanded, slider, collapsed };

struct NotchRootLayout {
  // The area of one panel; the pill hangs from its top edge, centred.
  static constexpr double panelWidth = 640;
  static constexpr double panelHeight = 260;

  bool isExpanded = false;                   // expanded on this screen
  std::optional<OverlayEvent> sliderOverlay;  // the in-notch volume or brightness slider
  bool isShowingExpandedPlayer = false;
  bool isLiquidSurface = false;
  QSizeF pillSize;
  double cornerRadius = 0;
  NotchContent content = NotchContent::collapsed;
  double morphOpacity = 1;  // 0 hides the whole pill
  bool capCoversBelow = false;  // the cap reaches down to the player's glass strip
  double notchHeight = 0;

  // The cap's height for the pill height of the current animation frame.
  double blackCapHeight(double pillHeight) const;

  bool operator==(const NotchRootLayout&) const = default;
};

NotchRootLayout layoutNotchRoot(const NotchViewState& state, const NotchScreen& screen);

// How long the glass stays after the surface stops being liquid.
inline double glassHideDelay(bool reduceMotion) { return reduceMotion ? 0.25 : 0.4; }

}  // namespace zazur
