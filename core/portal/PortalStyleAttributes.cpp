/*
 * Answers what to draw for a style from fixed tables, and builds colours from hue, saturation and
 * brightness. usesWallpaper builds on shaderIndex and on the declaration order of PortalStyle, so
 * reordering the enum can change its answer.
 */
#include "core/portal/PortalStyleAttributes.h"

#include <cmath>

namespace zazur {

PortalColor PortalColor::hsb(double hue, double saturation, double brightness, double alpha) {
  double h = std::fmod(hue, 1.0);
  // fmod keeps the sign of its input: a hue of −0.25 stays −0.25 here and becomes 0.75.
  if (h < 0) h += 1;
  if (!std::isfinite(h)) h = 0;
  const double scaled = h * 6;
  // A tiny negative hue can round to exactly 1 above, which makes scaled 6; the remainder returns
  // it to sector 0.
  const int sector = int(std::floor(scaled)) % 6;
  const double f = scaled - std::floor(scaled);
  const double v = brightness, s = saturation;
  // Across a sector q falls and t rises, while p is the lowest channel. Hue 0.25 gives sector 1
  // and f 0.5, so full saturation and brightness yield (0.5, 1, 0).
  const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  switch (sector) {
    case 0: return {v, t, p, alpha};
    case 1: return {q, v, p, alpha};
    case 2: return {p, v, t, alpha};
    case 3: return {p, q, v, alpha};
    case 4: return {t, p, v, alpha};
    default: return {v, p, q, alpha};
  }
}

bool isEdgeToon(PortalStyle style) { return style == PortalStyle::rainbow || style == PortalStyle::portal; }

std::optional<int> shaderIndex(PortalStyle style) {
  if (style == PortalStyle::portal) return 0;
  return std::nullopt;
}

bool usesWallpaper(PortalStyle style) {
  return style == PortalStyle::rainbow || shaderIndex(style).has_value() || int(style) >= int(PortalStyle::rocket);
}

std::vector<PortalColor> glowColors(PortalStyle style) {
  // The toolkit's standard colours.
  const PortalColor cyan{0.2, 0.78, 0.95}, white{1, 1, 1}, orange{1, 0.58, 0}, yellow{1, 0.8, 0},
      red{1, 0.23, 0.19}, green{0.2, 0.78, 0.35};
  const PortalColor violet{0.55, 0.4, 1}, purple{0.6, 0.3, 1};
  const auto hues = [] {
    std::vector<PortalColor> list;
    for (int k = 0; k < 6; ++k) list.push_back(PortalColor::hsb(k / 6.0, 0.8, 1));
    return list;
  };
  switch (style) {
    case PortalStyle::rainbow:
    case PortalStyle::confetti: return hues();
    case PortalStyle::portal: return {cyan, white, violet, cyan};
    case PortalStyle::rocket: return {orange, yellow, red, orange};
    case PortalStyle::volcano: return {orange, red, yellow, orange};
    case PortalStyle::goal: return {green, white, yellow, green};
    case PortalStyle::meteor: return {orange, white, violet, orange};
    case PortalStyle::blackhole: return {purple, orange, cyan, purple};
  }
  return {};
}

}  // namespace zazur
