/*
 * Computes eased and spring motion directly from elapsed time, so nothing has to be stepped from
 * frame to frame. A Motion turns seconds into progress, or into displacement and velocity for a
 * spring. AnimatedScalar stores a start, a target and an end time and asks its Motion for the
 * value at `now`, so all times given to one scalar must come from the same clock.
 */
#include "core/shell/Motion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zazur {

namespace {

// Cubic Bézier easing through (0,0), (x1,y1), (x2,y2), (1,1), solved for x.
double bezier(double x1, double y1, double x2, double y2, double x) {
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  auto curve = [](double a, double b, double t) {
    const double u = 1 - t;
    return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
  };
  auto slope = [](double a, double b, double t) {
    const double u = 1 - t;
    return 3 * u * u * a + 6 * u * t * (b - a) + 3 * t * t * (1 - b);
  };
  // Newton's method looks for the curve parameter t whose x coordinate is the given x; the same t
  // then yields y. x itself is the first guess.
  double t = x;
  for (int i = 0; i < 8; ++i) {
    const double err = curve(x1, x2, t) - x;
    const double d = slope(x1, x2, t);
    if (std::abs(err) < 1e-7) return curve(y1, y2, t);
    // A nearly flat slope would make the step err / d huge, so the search falls through to
    // bisection.
    if (std::abs(d) < 1e-6) break;
    t = std::clamp(t - err / d, 0.0, 1.0);
  }
  // Bisection relies on x rising with t, which holds while x1 and x2 lie in 0 to 1.
  double lo = 0, hi = 1;
  t = x;
  for (int i = 0; i < 40; ++i) {
    const double v = curve(x1, x2, t);
    if (std::abs(v - x) < 1e-7) break;
    (v < x ? lo : hi) = t;
    t = (lo + hi) / 2;
  }
  return curve(y1, y2, t);
}

}  // namespace

Motion Motion::spring(double response, double dampingFraction, double blendDuration) {
  Motion m(Kind::spring, 0);
  // The floor keeps 2π / response finite.
  m.response_ = std::max(response, 1e-3);
  m.damping_ = std::max(dampingFraction, 0.0);
  m.blend_ = blendDuration;
  // Needs response_ and damping_ to be set already, since it simulates a unit move.
  m.duration_ = m.springSettleTime(1, 0);
  return m;
}

Motion Motion::easeInOut(double duration) { return Motion(Kind::easeInOut, std::max(duration, 0.0)); }
Motion Motion::easeIn(double duration) { return Motion(Kind::easeIn, std::max(duration, 0.0)); }
Motion Motion::easeOut(double duration) { return Motion(Kind::easeOut, std::max(duration, 0.0)); }
Motion Motion::linear(double duration) { return Motion(Kind::linear, std::max(duration, 0.0)); }

Motion Motion::delayed(double seconds) const {
  // Replaces an earlier delay rather than adding to it.
  Motion m = *this;
  m.delay_ = std::max(seconds, 0.0);
  return m;
}

double Motion::duration() const { return duration_; }

double Motion::timingProgress(double u) const {
  switch (kind_) {
    case Kind::easeInOut: return bezier(0.42, 0, 0.58, 1, u);
    case Kind::easeIn: return bezier(0.42, 0, 1, 1, u);
    case Kind::easeOut: return bezier(0, 0, 0.58, 1, u);
    case Kind::linear:
    case Kind::spring: return std::clamp(u, 0.0, 1.0);
  }
  return u;
}

double Motion::progress(double t) const {
  const double local = t - delay_;
  // Tested before the duration, so a motion of zero length gives 0 at t = 0 and 1 just after.
  if (local <= 0) return 0;
  if (local >= duration_) return 1;
  // The spring runs from displacement 1 to 0; a negative displacement is an overshoot and gives
  // progress above 1.
  if (kind_ == Kind::spring) return 1 - springState(1, 0, local).displacement;
  return timingProgress(local / duration_);
}

Motion::State Motion::springState(double x0, double v0, double t) const {
  if (kind_ != Kind::spring) {
    const double p = duration_ <= 0 ? 1 : timingProgress(t / duration_);
    return {x0 * (1 - p), 0};
  }
  const double w = 2 * std::numbers::pi / response_;
  const double z = damping_;
  if (z < 1) {
    const double wd = w * std::sqrt(1 - z * z);
    const double a = x0;
    // Chosen so that the velocity at t = 0, -z * w * a + b * wd, equals v0.
    const double b = (v0 + z * w * x0) / wd;
    const double e = std::exp(-z * w * t);
    const double c = std::cos(wd * t), s = std::sin(wd * t);
    const double x = e * (a * c + b * s);
    const double v = e * ((-z * w) * (a * c + b * s) + (-a * wd * s + b * wd * c));
    return {x, v};
  }
  // Needs its own branch: at z = 1 both wd and root would be 0, and the other formulas divide by
  // them.
  if (z == 1) {
    const double e = std::exp(-w * t);
    const double b = v0 + w * x0;
    return {e * (x0 + b * t), e * (b - w * (x0 + b * t))};
  }
  const double root = std::sqrt(z * z - 1);
  const double r1 = -w * (z - root), r2 = -w * (z + root);
  // Solves c1 + c2 = x0 and c1 * r1 + c2 * r2 = v0, the state at t = 0.
  const double c2 = (v0 - r1 * x0) / (r2 - r1);
  const double c1 = x0 - c2;
  return {c1 * std::exp(r1 * t) + c2 * std::exp(r2 * t),
          c1 * r1 * std::exp(r1 * t) + c2 * r2 * std::exp(r2 * t)};
}

double Motion::springSettleTime(double x0, double v0, double epsilon) const {
  if (kind_ != Kind::spring) return duration_;
  const double w = 2 * std::numbers::pi / response_;
  // Makes epsilon relative to the size of the move; the 1e-9 floor avoids a zero band.
  const double scale = std::max({std::abs(x0), std::abs(v0) / w, 1e-9});
  const double step = 1.0 / 240;
  // The last instant the spring is still outside the band decides.
  double lastOutside = 0;
  // Samples 240 times a second and stops after more than one response time inside the band. The 20
  // second limit ends the scan for an undamped spring, which never settles.
  for (double t = 0; t <= 20; t += step) {
    const State s = springState(x0, v0, t);
    if (std::abs(s.displacement) > epsilon * scale || std::abs(s.velocity) / w > epsilon * scale) lastOutside = t;
    else if (t - lastOutside > response_) break;
  }
  return lastOutside + step;
}

void AnimatedScalar::animateTo(double target, const Motion& motion, double now) {
  // Value and velocity must be read before the fields below are overwritten, because both derive
  // from the old motion.
  const double current = value(now);
  const double v = velocity(now);
  from_ = current;
  to_ = target;
  start_ = now;
  motion_ = motion;
  startVelocity_ = motion.kind() == Motion::Kind::spring ? v : 0;
  if (current == target && startVelocity_ == 0) {
    end_ = now;
    return;
  }
  if (motion.kind() == Motion::Kind::spring) {
    // The tolerance is multiplied by the move's size again later: for 200 units, 0.001 / 200 * 200
    // leaves 0.001 units, unless the starting velocity sets a larger scale.
    const double x0 = current - target;
    end_ = now + motion.delay() + motion.springSettleTime(x0, startVelocity_, 0.001 / std::max(std::abs(x0), 1.0));
  } else {
    end_ = now + motion.totalTime();
  }
}

void AnimatedScalar::jumpTo(double value) {
  from_ = to_ = value;
  startVelocity_ = 0;
  motion_ = Motion::none();
  end_ = start_ = 0;
}

double AnimatedScalar::value(double now) const {
  // Lands exactly on the target, dropping the spring's small remainder.
  if (now >= end_) return to_;
  const double local = now - start_ - motion_.delay();
  if (local <= 0) return from_;
  if (motion_.kind() == Motion::Kind::spring)
    return to_ + motion_.springState(from_ - to_, startVelocity_, local).displacement;
  // progress() subtracts the delay itself, so it gets the full elapsed time, not `local`.
  return from_ + (to_ - from_) * motion_.progress(now - start_);
}

double AnimatedScalar::velocity(double now) const {
  if (now >= end_ || motion_.kind() != Motion::Kind::spring) return 0;
  const double local = now - start_ - motion_.delay();
  // Retargeting during the delay still carries the starting velocity on, though the value has not
  // moved yet.
  if (local <= 0) return startVelocity_;
  return motion_.springState(from_ - to_, startVelocity_, local).velocity;
}

bool AnimatedScalar::isAnimating(double now) const { return now < end_; }

}  // namespace zazur
