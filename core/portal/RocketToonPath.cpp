/*
 * Plans the rocket's flight as a table of curve points with the distance travelled at each. The
 * constructor fills both tables once; rocket() then maps time to distance through cruise() and
 * looks the pose up with at(), while the glide before launch and the exit after arrival use
 * formulas of their own that meet the curve at its ends. The portal's opening and the trail's fade
 * depend only on their arguments.
 */
#include "core/portal/RocketToonPath.h"

#include "core/portal/Toon.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace zazur {

namespace {
double distance(QPointF a, QPointF b) { return std::hypot(b.x() - a.x(), b.y() - a.y()); }
}  // namespace

std::optional<RocketToonPath::Variant> RocketToonPath::variant(const QString& raw) {
  if (raw == QLatin1String("tour")) return Variant::tour;
  if (raw == QLatin1String("eight")) return Variant::eight;
  return std::nullopt;
}

QString RocketToonPath::rawValue(Variant v) {
  return v == Variant::tour ? QStringLiteral("tour") : QStringLiteral("eight");
}

RocketToonPath::RocketToonPath(QSizeF screen, QPointF start, QPointF rest, Variant variant)
    : screen_(screen), start_(start), rest_(rest), variant_(variant) {
  const double W = screen.width(), H = screen.height();
  const std::array<QPointF, 5> shape =
      variant == Variant::tour
          ? std::array<QPointF, 5>{QPointF(0.6 * W, 0.2 * H), QPointF(0.3 * W, 0.2 * H), QPointF(0.13 * W, 0.42 * H),
                                   QPointF(0.3 * W, 0.62 * H), QPointF(0.55 * W, 0.6 * H)}
          : std::array<QPointF, 5>{QPointF(0.6 * W, 0.3 * H), QPointF(0.38 * W, 0.58 * H), QPointF(0.13 * W, 0.45 * H),
                                   QPointF(0.34 * W, 0.26 * H), QPointF(0.56 * W, 0.62 * H)};
  // The first and last points are never flown through; they only shape the curve at its ends. The
  // one 120 points right of start makes the rocket set off from the side it slid in from.
  std::array<QPointF, 9> q{start + QPointF(120, 0), start, shape[0], shape[1], shape[2],
                           shape[3],               shape[4], rest,   rest + QPointF(140, -60)};
  samples_.reserve(541);
  for (int k = 1; k <= 6; ++k) {
    const QPointF p0 = q[std::size_t(k - 1)], p1 = q[std::size_t(k)], p2 = q[std::size_t(k + 1)],
                  p3 = q[std::size_t(k + 2)];
    // Knot steps are the square roots of the distances, so points 400 apart are 20 apart in the
    // parameter. The floor keeps the divisions below from dividing by zero when two points
    // coincide.
    const double d0 = std::max(std::sqrt(distance(p0, p1)), 0.0001);
    const double d1 = std::max(std::sqrt(distance(p1, p2)), 0.0001);
    const double d2 = std::max(std::sqrt(distance(p2, p3)), 0.0001);
    const double t0 = 0, t1 = d0, t2 = d0 + d1, t3 = t2 + d2;
    // Each span stops short of its end point, which the next span supplies as its first sample;
    // the last one is added after the loop. That makes 6 × 90 + 1 = 541 samples.
    for (int i = 0; i < 90; ++i) {
      const double tau = t1 + (i / 90.0) * (t2 - t1);
      const QPointF A1 = p0 + (p1 - p0) * ((tau - t0) / (t1 - t0));
      const QPointF A2 = p1 + (p2 - p1) * ((tau - t1) / (t2 - t1));
      const QPointF A3 = p2 + (p3 - p2) * ((tau - t2) / (t3 - t2));
      const QPointF B1 = A1 + (A2 - A1) * ((tau - t0) / (t2 - t0));
      const QPointF B2 = A2 + (A3 - A2) * ((tau - t1) / (t3 - t1));
      samples_.push_back(B1 + (B2 - B1) * ((tau - t1) / (t2 - t1)));
    }
  }
  samples_.push_back(rest);
  lengths_.reserve(samples_.size());
  lengths_.push_back(0);
  for (std::size_t k = 1; k < samples_.size(); ++k)
    lengths_.push_back(lengths_.back() + distance(samples_[k - 1], samples_[k]));
}

RocketToonPath::Pose RocketToonPath::at(double distanceAlong) const {
  const std::size_t n = lengths_.size();
  // The argument order matters: a NaN distance falls through min and max to 0, the start of the
  // curve.
  const double d = std::max(0.0, std::min(distanceAlong, lengths_[n - 1]));
  std::size_t lo = 0, hi = n - 1;
  // Halves the range while lengths_[lo] ≤ d ≤ lengths_[hi] holds, until the two are neighbours.
  // This needs lengths_ never to decrease, which sums of distances ensure.
  if (n >= 3)
    while (hi - lo >= 2) {
      const std::size_t mid = (lo + hi) / 2;
      if (d > lengths_[mid])
        lo = mid;
      else
        hi = mid;
    }
  const double f = (d - lengths_[lo]) / std::max(lengths_[hi] - lengths_[lo], 0.000001);
  const QPointF point = samples_[lo] + (samples_[hi] - samples_[lo]) * f;
  // The heading comes from a chord reaching three samples beyond each side, fewer near the ends,
  // so it turns more evenly than single segments would.
  const QPointF chord = samples_[std::min(hi + 3, n - 1)] - samples_[lo >= 3 ? lo - 3 : 0];
  return {point, std::atan2(chord.y(), chord.x())};
}

double RocketToonPath::cruise(double u) {
  // Speed ramps up until 0.2, holds v until 0.75 and ramps down to 0 at 1. The area under it is v
  // × (0.1 + 0.55 + 0.125), so v = 1 / 0.775 makes the whole trip exactly 1.
  constexpr double v = 1 / 0.775;
  if (u < 0) return 0;
  if (u >= 1) return 1;
  if (u < 0.2) return v * u * u / 0.4;
  if (u <= 0.75) return v * (u - 0.1);
  return 1 - 2 * v * (1 - u) * (1 - u);
}

RocketToonPath::Pose RocketToonPath::rocket(double t) const {
  const double L = size * screen_.height();
  // Negated so that a NaN time also takes this branch, where it counts as 0. The rocket glides in
  // from 1.1 lengths to the right, facing left, and reaches start at launch.
  if (!(t > launch)) {
    const double b = std::clamp(t / launch, 0.0, 1.0);
    return {QPointF(start_.x() + (1 - Toon::easeOut(std::isnan(b) ? 0 : b)) * 1.1 * L, start_.y()), M_PI};
  }
  if (t < arrive) return at(cruise((t - launch) / (arrive - launch)) * length());
  const double s = std::clamp((t - arrive) / (exitEnd - arrive), 0.0, 1.0);
  // Squaring makes the exit begin at rest, matching the zero speed at which cruise() ends.
  const double u = s * s;
  const QPointF P = rest_;
  const QPointF C(rest_.x() + 0.12 * screen_.width(), rest_.y() - 0.04 * screen_.height());
  const QPointF E(screen_.width() + std::max(L, 160.0), 0.18 * screen_.height());
  const QPointF point = (1 - u) * (1 - u) * P + 2 * u * (1 - u) * C + u * u * E;
  const QPointF d = 2 * (1 - u) * (C - P) + 2 * u * (E - C);
  return {point, std::atan2(d.y(), d.x())};
}

double RocketToonPath::portal(std::optional<double> sinceRelease, double cross, bool reduceMotion) {
  if (reduceMotion) return 0;
  const double o = 0.8 * Toon::smooth(cross / 0.6);
  if (!sinceRelease) return o;
  const double r = *sinceRelease;
  const double spring = r > 0 ? Toon::spring(r, 0.3, 0.7) : 0;
  const double opened = o + (1 - o) * spring;
  // Closing runs from 0.44 s to 0.85 s, slowly at first: at 0.645 s k is 0.5³ = 0.125, so 87.5 %
  // of the opening is left.
  const double k = Toon::easeIn((r - 0.44) / 0.41);
  return std::max(0.0, opened * (1 - k));
}

double RocketToonPath::trailAlpha(double t) { return 1 - Toon::smooth((t - arrive) / 0.4); }

}  // namespace zazur
