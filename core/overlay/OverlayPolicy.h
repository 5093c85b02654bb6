#pragma once
// Whether an overlay event is shown, and for how long.

#include "core/overlay/OverlayEvent.h"
#include "core/overlay/OverlayKind.h"

namespace zazur {

struct OverlayPolicy {
  static constexpr double sliderDisplayDuration = 1.6;
  static constexpr double statusDisplayDuration = 3.0;
  static constexpr double unlockDisplayDuration = 1.2;

  // Only enabled kinds pass; focus, volume and brightness then always pass;
  // other kinds pass during a Focus only when allowed during Focus.
  static bool shouldPresent(const OverlayEvent& event, const OverlayPreferences& preferences, bool isFocusActive);
  // Sliders the sensory duration, battery the battery duration, accessory
  // events the accessory duration, unlocked 1.2 s, every other event 3 s.
  static double displayDuration(const OverlayEvent& event, const OverlayPreferences& preferences);
};

}  // namespace zazur
