/*
 * Supplies the shared motion arithmetic: the easings clamp their input first, and the clock, the
 * card's landing and the curves are built from them. ToonClock copies one PortalMoment, limits its
 * ramps to 0…1 and answers questions about that frame, so a new one is needed for each frame.
 * Nothing is remembered between calls.
 */
#include "core/portal/Toon.h"

#include <algorithm>
#include <cmath>

namespace zazur {

namespace Toon {

double clamp(double x) {
  // Without this test a NaN would fall through min and max to 0.
  if (std::isnan(x)) return 1;
  return std::max(0.0, std::min(x, 1.0));
}

double smooth(double x) {
  const double c = clamp(x);
  return c * c * (3 - 2 * c);
}

double easeIn(double x) {
  const double c = clamp(x);
  return c * c * c;
}

double easeOut(double x) {
  const double c = 1 - clamp(x);
  return 1 - c * c * c;
}

// Starts at 0 with no speed and settles at 1, but may pass it on the way: damping 0.7 peaks near
// 1.046, so callers must allow for values above 1. The floor under the root keeps wd above 0 for a
// damping of 1 or more.
double spring(double t, double response, double damping) {
  if (!(t > 0)) return 0;
  const double w = 2 * M_PI / response;
  const double wd = w * std::sqrt(std::max(1 - damping * damping, 0.000001));
  return 1 - std::exp(-damping * w * t) * (std::cos(wd * t) + (damping * w / wd) * std::sin(wd * t));
}

double rand(std::int64_t a, std::int64_t b) {
  std::uint64_t h = (std::uint64_t(a) * 73856093ull) ^ (std::uint64_t(b) * 19349663ull);
  // Without this offset the pair 0, 0 would stay 0 through all the mixing steps.
  h += 0x9E3779B97F4A7C15ull;
  h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
  h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
  h = h ^ (h >> 31);
  return double(h % 1000000ull) / 1000000.0;
}

}  // namespace Toon

ToonClock::ToonClock(const PortalMoment& moment, bool reduceMotion)
    : s(moment.sinceRelease.value_or(-1)),
      released(moment.sinceRelease.has_value()),
      cross(Toon::clamp(moment.cross)),
      land(Toon::clamp(moment.land)),
      leave(Toon::clamp(moment.leave)),
      reduce(reduceMotion) {}

double ToonClock::presence() const { return (released ? 1 : std::min(1.4 * cross, 1.0)) * (1 - land) * (1 - leave); }

// Needs b greater than a. Before release s is −1, so a window starting at 0 or later gives 0.
double ToonClock::between(double a, double b) const { return Toon::clamp((s - a) / (b - a)); }

double ToonClock::rise(double sinkStart, double sinkTime) const {
  if (reduce) {
    if (released) return 1;
    return cross > 0.2 ? 1 : 5 * cross;
  }
  const double c = 0.4 * cross;
  if (!released) return c * (1 - leave);
  // Takes over from the height c reached before release, as the spring is 0 at s = 0, then rises
  // to 1 and sinks to 0 by sinkStart + sinkTime.
  return (c + (1 - c) * Toon::spring(s, 0.5, 0.75)) * (1 - Toon::easeIn((s - sinkStart) / sinkTime));
}

namespace ToonCurve {

QPointF quad(QPointF p0, QPointF p1, QPointF p2, double t) {
  const double o = 1 - t;
  return o * o * p0 + 2 * o * t * p1 + t * t * p2;
}

QPointF cubic(QPointF p0, QPointF p1, QPointF p2, QPointF p3, double t) {
  const double o = 1 - t;
  return o * o * o * p0 + 3 * o * o * t * p1 + 3 * o * t * t * p2 + t * t * t * p3;
}

// Moves the control point so that the curve meets p1 itself at t = 0.5.
QPointF through(QPointF p0, QPointF p1, QPointF p2, double t) { return quad(p0, 2 * p1 - (p0 + p2) / 2, p2, t); }

}  // namespace ToonCurve

namespace ToonHero {

QPointF center(QSizeF screen) { return {0.72 * screen.width(), 0.47 * screen.height()}; }

PortalCardPlacement placement(QSizeF screen, double aspect, std::optional<QPointF> c) {
  const double h = 0.25 * screen.height();
  const double a = std::isfinite(aspect) && aspect > 0 ? aspect : 1;
  // The cap is applied last and wins over the minimum. On 1440 × 900 the height is 225, and an
  // aspect of 3 asks for 675 but gets 460.8.
  const double width = std::min(std::max(a * h, 0.6 * h), 0.32 * screen.width());
  return {c.value_or(center(screen)), QSizeF(width, h), 1, 1};
}

PortalCardPlacement landing(const PortalCardPlacement& from, double land, QSizeF screen, bool reduceMotion) {
  const double l = Toon::clamp(land);
  if (reduceMotion) return {from.center, from.size, 1, 1 - l};
  // The flight to the top centre is over at land 0.9, while the fade runs from 0.75 to 1. The sine
  // term bows the path upward and is 0 at both ends.
  const double g = Toon::smooth(l / 0.9);
  const double W = screen.width(), H = screen.height();
  PortalCardPlacement p;
  p.center = QPointF(from.center.x() + (W / 2 - from.center.x()) * g,
                     from.center.y() + (14 - from.center.y()) * g - 0.06 * H * std::sin(M_PI * g));
  p.size = from.size;
  p.scale = 1 - 0.9 * g;
  p.opacity = 1 - Toon::smooth((l - 0.75) * 4);
  return p;
}

}  // namespace ToonHero

namespace ToonSafeArea {
double top(QSizeF screen, double inset) { return std::max(inset, 0.04 * screen.height()); }
// Measured up from the lower edge, as y grows downward; the larger margin wins.
double bottom(QSizeF screen, double inset) { return screen.height() - std::max(inset, 0.1 * screen.height()); }
}  // namespace ToonSafeArea

}  // namespace zazur
