#pragma once
// The ring of 80 ticks around the enrolment preview: eight sectors, one per
// outer pose, that fill as the poses are captured; pending ticks near the
// head turn grow and turn blue; the centre pose makes the whole ring pulse;
// completion fades the ticks out clockwise behind a solid circle.

#include "VizelFaceID/onboarding/EnrollmentPose.h"

#include "core/shell/FrameTicker.h"
#include "core/shell/Motion.h"
#include "core/shell/Subscription.h"

#include <QColor>
#include <QImage>
#include <QWidget>

#include <array>
#include <optional>
#include <vector>
#include <set>

namespace vizel {

class OnboardingController;

namespace EnrollmentRing {

inline constexpr int tickCount = 80;
inline constexpr double tickStep = 4.5;  // degrees
inline constexpr double innerRadius = 100;
inline constexpr double tickWidth = 2.4;
inline constexpr double completeTickWidth = 3 * 3.14159265358979323846;
inline constexpr double pulseDuration = 0.22;
// The completion circle: 210 points across, stroked 14 wide on that circle.
inline constexpr double circleRadius = 105;
inline constexpr double circleStroke = 14;

EnrollmentPose sectorPose(int tick);
// 0…1; 0 for a filled tick or no turn.
double turnIntensity(int tick, const std::optional<HeadTurn>& turn, bool filled);
double length(bool filled, bool pulseActive, double intensity);
QColor color(bool filled, double intensity);

}  // namespace EnrollmentRing

// How one tick is drawn at an instant.
struct RingTick {
  double length = 12, width = EnrollmentRing::tickWidth, opacity = 1;
  QColor color;
};

// Each tick animates its filled state (ease-out 0.3 s, staggered by 8 ms
// within its ten), its head-turn response (ease-out 0.15 s), the pulse
// (ease-out 0.22 s) and the completion (ease-in-out 0.45 s, tick i starting
// i × 4 ms after tick 0); the circle scales from 0.92 and fades in over
// 0.45 s. Frames are drawn only while one of these runs.
class EnrollmentRingView : public QWidget {
 public:
  explicit EnrollmentRingView(OnboardingController& controller, QWidget* parent = nullptr);
  bool pulseActive() const { return pulseActive_; }
  RingTick tick(int index) const;
  double circleOpacity() const;
  double circleScale() const;
  bool isTicking() const { return ticker_.isTicking(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void follow(bool animated);
  bool animating(double now) const;

  struct TickState {
    zazur::AnimatedScalar fill, intensity, complete;
  };
  OnboardingController& controller_;
  zazur::Clock& clock_;
  zazur::FrameTicker ticker_;
  bool pulseActive_ = false;
  int lastPulseTick_ = 0;
  std::vector<zazur::Subscription> pulses_;
  std::array<TickState, EnrollmentRing::tickCount> ticks_;
  zazur::AnimatedScalar pulse_, circle_;
  QImage fadeLayer_;  // where fading ticks are drawn before they are laid on
};

}  // namespace vizel
