/*
 * Derives one frame's effect strengths from a portal moment and packs them with the card's
 * placement into the shader's uniforms. uniforms takes strengths and placement from the same
 * moment, then scales screen lengths to drawable pixels by a single factor.
 */
#include "core/portal/PortalFX.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zazur::PortalFX {
namespace {
// Clamped to 0…1; non-finite and negative values count as 0.
double ramp(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }
}  // namespace

PortalFXFrame frame(const PortalMoment& m, bool reduceMotion) {
  const double C = ramp(m.cross), A = ramp(m.arrive), G = ramp(m.land), L = ramp(m.leave);
  const std::optional<double> S = m.sinceRelease;
  PortalFXFrame f;
  const double B = !S || std::isnan(*S) ? 0.0 : std::clamp(*S / burstDuration, 0.0, 1.0);
  f.burst = B;
  // Leaving overrides landing, and landing overrides drag and arrival. With cross 0.8 and leave
  // 0.25 the intensity is 0.6.
  f.intensity = L > 0 ? (1 - L) * C : G > 0 ? 1 - G : std::max(C, A);
  f.approach = L > 0 ? (1 - L) * C : !S ? C : 1 - B;
  double F = 0;
  // A negative time since release counts as full flash, while NaN or positive infinity gives none.
  // At 0.175 s, half of flashDuration, the square leaves 0.25.
  if (S && *S < 0) F = 1;
  else if (S && std::isfinite(*S)) F = std::pow(std::max(0.0, 1 - *S / flashDuration), 2);
  f.flash = reduceMotion ? F / 2 : F;
  f.ripple = G;
  f.veil = maxVeil * f.intensity;
  f.distortion = reduceMotion ? 0 : f.intensity;
  // Keeps particles alive while the burst runs, even if the intensity has already fallen lower.
  const double T = B > 0 && B < 1 ? 1 - B : 0;
  f.particles = reduceMotion ? 0 : std::max(f.intensity, T);
  return f;
}

bool isAtRest(const PortalFXFrame& f) {
  // The burst rests at both ends: 0 before it starts and 1 once it has run out.
  return f.intensity == 0 && f.approach == 0 && f.flash == 0 && f.particles == 0 && (f.burst == 0 || f.burst == 1);
}

PortalFXUniforms uniforms(const PortalFXInput& in, QSizeF drawable, bool hasWallpaper, bool hasCard,
                          double cardAspect) {
  const double W = drawable.width(), H = drawable.height();
  // Drawable pixels per screen unit; the lower bound of 1 avoids dividing by an empty screen's
  // width.
  const double s = W / std::max(1.0, in.screen.width());
  const PortalFXFrame f = frame(in.moment, in.reduceMotion);
  const PortalCardPlacement p = PortalCardPath::placement(in.screen, in.aspect, in.along, in.moment, false);
  const std::optional<double> S = in.moment.sinceRelease;
  auto v = [](double a, double b, double c, double d) {
    return PortalFXUniforms::Vec4{float(a), float(b), float(c), float(d)};
  };
  PortalFXUniforms u;
  u.screen = v(W, H, s, in.moment.time);
  u.env = v(f.intensity, f.approach, f.burst, f.ripple);
  u.env2 = v(f.flash, in.brief ? 0 : f.veil, f.distortion, f.particles);
  u.edge = v(W, in.screen.height() * (0.25 + 0.5 * ramp(in.along)) * s, in.along, 0);
  // The card goes out as its center and half extents, hence the division by 2.
  u.card = v(p.center.x() * s, p.center.y() * s, p.size.width() * p.scale * s / 2, p.size.height() * p.scale * s / 2);
  // Half a sine wave after release, peaking at 1 after 0.275 s and back to 0 at 0.55 s.
  const double split = S && *S < 0.55 && !in.reduceMotion ? std::sin(std::numbers::pi * *S / 0.55) : 0;
  u.cardFx = v(p.opacity, 0, split, 0.9 * std::max(f.intensity, f.flash));
  u.cardTex = v(cardAspect, hasCard ? 1 : 0, 18 * p.scale * s, double(in.seed % 997) / 997);
  u.picture = v(in.picture.x(), in.picture.y(), in.picture.width(), in.picture.height());
  // -1 tells the shader that nothing has been released yet.
  u.misc = v(std::min<qsizetype>(maximumWindows, in.windows.size()), hasWallpaper ? 1 : 0, in.reduceMotion ? 1 : 0,
             S ? *S : -1);
  u.tint = v(0.45, 0.8, 1.0, in.moment.land);
  return u;
}

}  // namespace zazur::PortalFX
