#pragma once
// The rainbow style's lens model: where the lens sits on the right-hand
// screen edge and how strongly it shows, the rings that spread from the
// landing card, and the dust drifting over the screen. Pure functions.

#include <QList>
#include <QRectF>

#include <cstdint>
#include <vector>

namespace zazur {

struct RainbowLensFrame {
  double centerY = 0.5;  // fraction of the screen height
  double radius = 0.18;  // fraction of the screen height
  double strength = 0;
  double veil = 0;
  double glow = 0;
  double spin = 0;  // hue turns per second
  bool paintsWallpaper = false;
  bool operator==(const RainbowLensFrame&) const = default;
};

struct LandingRing {
  double spread = 0;
  double opacity = 0;
  bool operator==(const LandingRing&) const = default;
};

struct DustMote {
  double x = 0, y = 0;  // fractions of the screen, origin top left
  double size = 0;      // points
  double opacity = 0;
  bool operator==(const DustMote&) const = default;
};

// What one frame of the GPU lens needs.
struct RainbowLensInput {
  RainbowLensFrame frame;
  double time = 0;        // seconds since the presentation started
  QList<QRectF> windows;  // unit rectangles of the Dock and windows
  QRectF picture{0, 0, 1, 1};
};

namespace RainbowLens {
inline constexpr double maxVeil = 0.35;
inline constexpr int dustCount = 40;
inline constexpr int ringCount = 3;

RainbowLensFrame frame(double intensity, double edgeY, bool reduceMotion);
std::vector<double> rings(double land);
std::vector<LandingRing> landingRings(double land, bool reduceMotion);
std::vector<DustMote> dust(std::uint64_t seed, double time, double intensity, bool reduceMotion);
}  // namespace RainbowLens

}  // namespace zazur
