#pragma once
// What the portal side reads of a style to choose what to draw.

#include "core/portal/PortalStyle.h"

#include <optional>
#include <vector>

namespace zazur {

// An sRGB colour with components 0…1.
struct PortalColor {
  double red = 0, green = 0, blue = 0, alpha = 1;
  bool operator==(const PortalColor&) const = default;
  // Hue, saturation and brightness 0…1; a hue above 1 wraps into [0, 1).
  static PortalColor hsb(double hue, double saturation, double brightness, double alpha = 1);
};

// The edge styles (rainbow, portal) draw their cartoon at the screen edge.
bool isEdgeToon(PortalStyle style);
// The look of the GPU portal effect a style has: only portal has one (0).
std::optional<int> shaderIndex(PortalStyle style);
bool usesWallpaper(PortalStyle style);
// The glow at the phone mock's top edge; four-colour lists close on
// themselves.
std::vector<PortalColor> glowColors(PortalStyle style);

}  // namespace zazur
