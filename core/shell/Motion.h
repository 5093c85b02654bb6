#pragma once
// The motion of the notch views: named springs and timing curves solved as
// functions of time, so a frame at any instant can be computed (and tested)
// without running an animation.
//
//   auto m = Motion::spring(0.3, 0.86);   // response, damping fraction
//   double p = m.progress(0.1);            // 0 → 1 move, 0.1 s after start
//
// AnimatedScalar drives one number towards a target with a Motion; a spring
// that is retargeted mid-flight keeps its velocity.

#include <optional>

namespace zazur {

class Motion {
 public:
  enum class Kind { spring, easeInOut, easeIn, easeOut, linear };

  // A spring with the given response (seconds for one undamped period) and
  // damping fraction (1 = critically damped). The blend duration is kept for
  // callers that want it; it does not change the curve.
  static Motion spring(double response, double dampingFraction, double blendDuration = 0);
  static Motion easeInOut(double duration);
  static Motion easeIn(double duration);
  static Motion easeOut(double duration);
  static Motion linear(double duration);
  // No animation: the value jumps.
  static Motion none() { return linear(0); }

  Motion delayed(double seconds) const;

  Kind kind() const { return kind_; }
  double delay() const { return delay_; }
  // Timing curves: their duration. Springs: the time they take to settle.
  double duration() const;
  double response() const { return response_; }
  double dampingFraction() const { return damping_; }
  double blendDuration() const { return blend_; }

  // Progress of a move from 0 to 1 at `t` seconds after it started (the delay
  // included): 0 before the delay, 1 once finished; a spring may overshoot.
  double progress(double t) const;
  // Total time until the move is finished, the delay included.
  double totalTime() const { return delay_ + duration(); }
  bool isFinished(double t) const { return t >= totalTime(); }

  // Spring state for a displacement x0 from the target and a velocity v0
  // (units per second), `t` seconds later (no delay). Timing curves ignore v0.
  struct State {
    double displacement;
    double velocity;
  };
  State springState(double x0, double v0, double t) const;
  // Time a spring with (x0, v0) needs until it rests within `epsilon` of its
  // target (and its velocity is small).
  double springSettleTime(double x0, double v0, double epsilon = 0.001) const;

  bool operator==(const Motion&) const = default;

 private:
  Motion(Kind kind, double duration) : kind_(kind), duration_(duration) {}
  double timingProgress(double u) const;

  Kind kind_ = Kind::linear;
  double duration_ = 0;
  double response_ = 0;
  double damping_ = 1;
  double blend_ = 0;
  double delay_ = 0;
};

// One animated number. Times are seconds on any monotonic clock the owner
// chooses (Clock::uptime()).
class AnimatedScalar {
 public:
  explicit AnimatedScalar(double value = 0) : from_(value), to_(value) {}

  // Moves towards `target` from the value shown at `now`.
  void animateTo(double target, const Motion& motion, double now);
  // Shows `value` at once.
  void jumpTo(double value);

  double value(double now) const;
  double velocity(double now) const;
  double target() const { return to_; }
  // When the running animation ends (in the time of `now`).
  double endTime() const { return end_; }
  bool isAnimating(double now) const;

 private:
  double from_;
  double to_;
  double startVelocity_ = 0;
  double start_ = 0;
  Motion motion_ = Motion::none();
  double end_ = 0;
};

}  // namespace zazur
