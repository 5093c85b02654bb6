/*
 * Computes where things are at a given moment in five portal cartoons, as plain functions of time
 * and screen size that keep no state between calls. Callers pass seconds since release, or a clock
 * or moment that also carries the drag before it, and get back points, scales or opening amounts.
 * Lengths are fractions of the screen, so the paths follow its size. The two black-hole spiral
 * functions share one helper and differ in timing and in how the scale falls.
 */
#include "core/portal/ToonTimelines.h"

#include <cmath>
#include <cstdlib>

namespace zazur {

using Toon::clamp;

namespace GoalToon {

double base(QSizeF screen) { return 0.9 * screen.height(); }

std::optional<QPointF> ball(double t, QSizeF screen) {
  // NaN is tested by name because every comparison with it is false, so it would otherwise slip
  // through to the return flight.
  if (std::isnan(t) || t < kick) return std::nullopt;
  const double W = screen.width(), H = screen.height();
  const QPointF netSpot(0.085 * W, 0.76 * H);
  if (t < net) {
    // Eases out, fast off the kick and slowing into the net: halfway in time, at t = 0.725, q is 1
    // - 0.5^1.6, about 0.67.
    const double q = 1 - std::pow(1 - (t - kick) / (net - kick), 1.6);
    return ToonCurve::cubic(QPointF(0.88 * W, 0.9 * H - 0.06 * H), QPointF(0.74 * W, 0.18 * H),
                            QPointF(0.30 * W, -0.02 * H), netSpot, q);
  }
  if (t < back) return netSpot;
  const double v = Toon::smooth((t - back) / (deliver - back));
  return ToonCurve::cubic(netSpot, QPointF(0.22 * W, 0.30 * H), QPointF(0.52 * W, 0.16 * H), ToonHero::center(screen), v);
}

}  // namespace GoalToon

namespace MeteorToon {

QPointF top(QSizeF screen) { return {0.48 * screen.width(), 0.24 * screen.height()}; }
QPointF puddle(QSizeF screen) { return {0.30 * screen.width(), 0.82 * screen.height()}; }

QPointF rock(double t, QSizeF screen) {
  const double u = clamp((t - enter) / (impact - enter));
  // Speeds up as it falls: the slope grows from 0.3 to 1.7, so half the time covers 0.7 * 0.25 +
  // 0.3 * 0.5 = 0.325 of the path.
  const double v = 0.7 * u * u + 0.3 * u;
  return ToonCurve::quad(top(screen), QPointF(0.24 * screen.width(), 0.40 * screen.height()), puddle(screen), v);
}

QPointF photo(double t, QSizeF screen) {
  const double e = Toon::easeOut((t - jump) / (deliver - jump));
  return ToonCurve::through(puddle(screen), QPointF(0.52 * screen.width(), 0.30 * screen.height()),
                            ToonHero::center(screen), e);
}

}  // namespace MeteorToon

namespace BlackHoleToon {

double radius(QSizeF screen) { return 0.21 * screen.height(); }
QRectF panel(QSizeF screen) {
  return {0.44 * screen.width(), 0.1 * screen.height(), 0.56 * screen.width(), 0.8 * screen.height()};
}

double open(const ToonClock& clock) {
  if (clock.reduce) return clock.released || clock.cross > 0.2 ? 1 : 0;
  if (!clock.released) return 0.35 * Toon::smooth(clock.cross / 0.8);
  // Holds 0.35, the most the drag can reach, until the spring starts, so the hole opens on from
  // there without a jump.
  const double b = clock.s <= 0 ? 0.35 : 0.35 + 0.65 * Toon::spring(clock.s, 0.35, 0.7);
  // The closing factor works from s = 1.8 to 2.4, on top of the spring.
  return b * (1 - Toon::smooth((clock.s - (closed - 0.6)) / 0.6));
}

double objectSize(QSizeF screen) { return 0.07 * screen.height(); }
double objectReach(QSizeF screen) { return 0.07 * screen.height() * 0.75; }
double objectStretch(double x) { return 1 + 0.6 * (1 - x); }

namespace {
// The remainder comes before abs, so even the lowest int cannot overflow; -5 gives 1.
int index4(int n) { return std::abs(n % 4); }

OnSpiral spiralPoint(QPointF start, QPointF c, double u, double turns) {
  // Mixes a cubic with a smoothstep for a slow start: u = 0.5 gives 0.075 + 0.2 = 0.275.
  const double k = 0.6 * u * u * u + 0.4 * u * u * (3 - 2 * u);
  const double r0 = std::hypot(start.x() - c.x(), start.y() - c.y());
  const double a0 = std::atan2(start.y() - c.y(), start.x() - c.x());
  // The floor at 0 keeps rounding from handing pow a negative base, which would give NaN.
  const double r = r0 * std::pow(std::max(1 - k, 0.0), 1.15);
  const double a = a0 + 2 * M_PI * turns * k;
  return {c + r * QPointF(std::cos(a), std::sin(a)), 1 - k};
}
}  // namespace

QPointF objectStart(int n, QSizeF screen) {
  static constexpr double xs[] = {0.95, 0.62, 0.55, 0.84};
  static constexpr double ys[] = {0.30, 0.80, 0.30, 0.78};
  const int i = index4(n);
  return {xs[i] * screen.width(), ys[i] * screen.height()};
}

OnSpiral object(int n, QSizeF screen, double s) {
  const int i = index4(n);
  const double delay = objectDelays[std::size_t(i)];
  const double u = clamp((s - delay) / ((delay + objectFlight) - delay));
  auto result = spiralPoint(objectStart(n, screen), ToonHero::center(screen), u, i % 2 == 0 ? 1.1 : 1.2);
  // The root keeps objects large for longer: 0.25 becomes 0.5.
  result.scale = std::sqrt(std::max(result.scale, 0.0));
  return result;
}

OnSpiral spiral(QPointF from, QPointF center, double s, double delay, double turns, double end) {
  // end must differ from delay, or this divides by zero.
  auto result = spiralPoint(from, center, clamp((s - delay) / (end - delay)), turns);
  result.scale = std::max(result.scale, 0.0);
  return result;
}

}  // namespace BlackHoleToon

namespace PartyToon {

QPointF pinata(QSizeF screen) { return {0.72 * screen.width(), 0.29 * screen.height()}; }

std::optional<double> streamer(int n, double s) {
  // Streamers 0 and 1 start 0.25 s before their hit, so v is 0.5 at the hit itself.
  const double start = n == 0 || n == 1 ? hits[std::size_t(n)] - 0.25 : 1.0;
  const double v = 2 * (s - start);
  if (v > 0 && v < 1.6) return v;
  return std::nullopt;
}

QPointF streamerPoint(int n, double u, QSizeF screen, double entry) {
  return ToonCurve::through(QPointF(1.02 * screen.width(), entry), pinata(screen),
                            QPointF(0.08 * screen.width(), (0.6 - 0.05 * n) * screen.height()), u);
}

Falling photo(double t, QSizeF screen) {
  const double a = clamp((t - burst) / (deliver - burst));
  // One and a half swings that die away, zero at both ends.
  const double w = (1 - a) * std::sin(3 * M_PI * a);
  const double W = screen.width(), H = screen.height();
  return {QPointF(0.72 * W + 0.03 * W * w, 0.29 * H + Toon::easeOut(a) * (0.47 * H - 0.29 * H)), 0.25 * w};
}

}  // namespace PartyToon

namespace EdgeToon {

double open(const PortalMoment& moment, bool reduceMotion) {
  const double c = clamp(moment.cross), l = clamp(moment.land), v = clamp(moment.leave);
  const bool released = moment.sinceRelease.has_value();
  // Landing shuts the edge by land = 0.55, well before it completes.
  const double h = (1 - Toon::smooth(l / 0.55)) * (1 - v);
  if (reduceMotion) return h * (!released && c <= 0.2 ? 5 * c : 1);
  if (!released) return (1 - v) * 0.7 * Toon::smooth(c / 0.9);
  return h * (0.7 + 0.3 * Toon::spring(std::max(*moment.sinceRelease, 0.0), 0.35, 0.55));
}

QPointF gate(QSizeF screen, double along) {
  const double H = screen.height();
  // A non-finite or negative position falls back to the upper limit; otherwise y stays between
  // 0.25 and 0.75 of the height.
  const double y = std::isfinite(along) && along > 0 ? H * (0.25 + 0.5 * std::min(along, 1.0)) : 0.25 * H;
  return {screen.width() - 0.3 * reach * H, y};
}

}  // namespace EdgeToon

}  // namespace zazur
