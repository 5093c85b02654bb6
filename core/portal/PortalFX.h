#pragma once
// The GPU portal effect's per-frame strengths and the uniform record one
// frame is drawn from (the desktop picture bent and lit where the card
// pushes through the right-hand screen edge, the release's burst ring and
// flash, the landing ripples, the card and its particles).

#include "core/portal/PortalMoment.h"
#include "core/portal/PortalStyle.h"

#include <QList>
#include <QRectF>
#include <QSizeF>

#include <array>
#include <cstdint>

namespace zazur {

struct PortalFXFrame {
  double intensity = 0, approach = 0, burst = 0, ripple = 0, flash = 0, veil = 0, distortion = 0, particles = 0;
  bool operator==(const PortalFXFrame&) const = default;
};

struct PortalFXInput {
  PortalStyle style = PortalStyle::portal;
  QSizeF screen;
  PortalMoment moment;
  double along = 0.5;
  double aspect = 0.75;
  bool reduceMotion = false;
  std::uint64_t seed = 1;
  QList<QRectF> windows;  // unit rectangles, front-most first
  QRectF picture{0, 0, 1, 1};
  bool brief = false;
};

// Ten vectors of four floats, in the order the shader reads them.
struct PortalFXUniforms {
  using Vec4 = std::array<float, 4>;
  Vec4 screen{}, env{}, env2{}, edge{}, card{}, cardFx{}, cardTex{}, picture{}, misc{}, tint{};
  const float* data() const { return screen.data(); }
  static constexpr int vectorCount = 10;
};
static_assert(sizeof(PortalFXUniforms) == 160);

namespace PortalFX {
inline constexpr double maxVeil = 0.32;
inline constexpr double burstDuration = 1;
inline constexpr double flashDuration = 0.35;
inline constexpr int maximumWindows = 16;
inline constexpr int particleCount = 560;

PortalFXFrame frame(const PortalMoment& moment, bool reduceMotion);
bool isAtRest(const PortalFXFrame& frame);
PortalFXUniforms uniforms(const PortalFXInput& input, QSizeF drawableSize, bool hasWallpaper, bool hasCard,
                          double cardAspect);
}  // namespace PortalFX

}  // namespace zazur
