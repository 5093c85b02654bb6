#pragma once
// The motion kit every portal cartoon shapes its frames with: easing, a
// damped spring, a seeded hash for repeatable random-looking values, the
// per-frame cartoon clock, Bézier curves, the received picture's placement
// and landing, and the safe lines under the menu bar and above the Dock.
// Everything is a pure function.

#include "core/portal/PortalMoment.h"

#include <QPointF>
#include <QSizeF>

#include <cstdint>
#include <optional>

namespace zazur {

namespace Toon {
// x limited to 0…1; a NaN gives 1 (unlike portal::unit, where it gives 0).
double clamp(double x);
double smooth(double x);
double easeIn(double x);
double easeOut(double x);
double spring(double t, double response, double damping);
// Deterministic value in [0, 0.999999] from an element index and a salt.
double rand(std::int64_t a, std::int64_t b);
}  // namespace Toon

struct ToonClock {
  double s = -1;  // seconds since release, −1 before it
  bool released = false;
  double cross = 0, land = 0, leave = 0;
  bool reduce = false;

  ToonClock() = default;
  ToonClock(const PortalMoment& moment, bool reduceMotion);
  double presence() const;
  double between(double a, double b) const;
  double rise(double sinkStart, double sinkTime) const;
};

namespace ToonCurve {
QPointF quad(QPointF p0, QPointF p1, QPointF p2, double t);
QPointF cubic(QPointF p0, QPointF p1, QPointF p2, QPointF p3, double t);
QPointF through(QPointF p0, QPointF p1, QPointF p2, double t);
}  // namespace ToonCurve

namespace ToonHero {
QPointF center(QSizeF screen);
PortalCardPlacement placement(QSizeF screen, double aspect, std::optional<QPointF> center = std::nullopt);
PortalCardPlacement landing(const PortalCardPlacement& from, double land, QSizeF screen, bool reduceMotion);
}  // namespace ToonHero

namespace ToonSafeArea {
double top(QSizeF screen, double inset);
double bottom(QSizeF screen, double inset);
}  // namespace ToonSafeArea

}  // namespace zazur
